// The base of the application blocks: one block serves the applications of one type (its
// block id, the five-digit application type); the application iterator calls `first` with an
// application, then `next` while `hasData`, and prints the format block that
// `getApplicationId` names after each step (0 prints nothing).
//
// What a block reads of an application's generic results is data: rows {key, reader,
// variable, step} run by applyKeyRows. A block's own code is only what its rows cannot say.
//
//   inline constexpr KeyReadRowT kRows[] = {
//       {"_CalcAz", ResultReaderT::Double, 1784, KeyStepT::Dms, 1785},
//       {"_DesignPtNorh", ResultReaderT::Double, 1237, KeyStepT::Negated, 1610},
//       {"_DataAndTime", ResultReaderT::Double, 0, KeyStepT::DateTime},
//   };
//   static_assert(checkKeyRows(kRows) == 0);    // every row against the variable table
//   applyKeyRows(kRows, secondResult);           // in the block's fill
//
// The result readers copy one value: the validity byte is cleared first and set only when the
// key is present with the reader's exact variant kind; a database error inside a reader
// leaves the variable invalid and the fill goes on.
#pragma once

#include <cstdint>
#include <span>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbRefs.h"
#include "TBX_BasisData.h"

namespace ODM {
class DbGenericResultC;
class DbApplicationC;
}  // namespace ODM

namespace TBX {

// The stored kind that each reader takes (the variant's type code) and what it writes.
enum class ResultReaderT : uint8_t {
    CharAsText,     // kind 2, one character into a text
    Text,           // kind 9 (wide text) into a text, narrowed and cut
    ByteText,       // kind 10 (narrow text) into a text, cut
    Bool,           // kind 11
    Double,         // kind 8 into f64
    Float,          // kind 7, widened into f64
    ULong,          // kind 5 into a 32-bit integer
    Short,          // kind 3 into a 16-bit integer
    ShortAsLong,    // kind 3, sign-extended into i32
    Char,           // kind 2 into an integer
    Long,           // kind 6 into a 32-bit integer
    UShortAsULong,  // kind 4, zero-extended into u32
};

// What a row does after its read (or, for Fallback and DateTime, how it reads).
enum class KeyStepT : uint8_t {
    None,
    Negated,      // partner (f64) = -value, valid exactly when the value is
    Dms,          // partner, +1, +2 (i32) = sign x degrees, minutes, seconds (whole seconds)
    DmsUnsigned,  // partner, +1, +2 (f64) = degrees, minutes, seconds without the sign
    Grade,        // partner (f64) = zenithToGradeAngle(value)
    Percent,      // partner (f64) = verticalAngleToPercent(value)
    Absolute,     // the variable holds |value|
    Fallback,     // key "_REF_" + key, then "_SAO_" + key when the first left it invalid
    Copy,         // partner (same type) = value: one key into two variables
    DateTime,     // read as f64 into a temporary (variable 0): 436 to 442 from it
    Through,      // read as f64 into a temporary (variable 0): the row's hook takes it
};

class ApplicationBasisC;
using KeyHookT = void (*)(ApplicationBasisC& block, double value);

struct KeyReadRowT {
    const char* key;
    ResultReaderT reader;
    uint16_t variable;  // 0 only for DateTime and Through
    KeyStepT step = KeyStepT::None;
    uint16_t partner = 0;
    KeyHookT hook = nullptr;
};

// The generic result a row set reads from.
enum class ResultSourceT : uint8_t { First, Second, Point };

// What a generic result holds under a row's key: nothing, a value the row's reader takes, or
// a value of another kind (which the reader refuses).
enum class KeyStateT : uint8_t { Absent, Fits, OtherKind };

// 0 when every row fits the variable table (reader kind against the variable's type, text
// capacity, partners of the step's type), else the 1-based index of the first row that does
// not. Usable in static_assert.
consteval uint32_t checkKeyRows(std::span<const KeyReadRowT> rows);

// pi/2 - x for -pi/2 < x < 1.5 pi, 2.5 pi - x for 1.5 pi <= x <= 2 pi, -1.5 pi - x for
// -pi < x < -pi/2, otherwise 0: the elevation of a zenith angle, in -pi .. pi.
void zenithToGradeAngle(double x, double* out);
// 100 tan(a); beyond +-300: 1000.
void verticalAngleToPercent(double a, double* out);

class ApplicationBasisC : public BasisDataC {
public:
    static constexpr uint32_t kNoBlock = 65000;

    explicit ApplicationBasisC(uint32_t blockId = kNoBlock, uint32_t applicationId = 0,
                               uint32_t headerId = 0, uint32_t footerId = 0)
        : m_blockId(blockId), m_applicationId(applicationId), m_headerId(headerId),
          m_footerId(footerId) {}
    ~ApplicationBasisC() override;

    // Fills one line; the base writes nothing.
    virtual int32_t fillApplicationData(const ODM::DbApplicationRefC& application);
    // The point-level variables of one point result (dates, GNSS, quality, id and code, grid
    // position, the OTS measurement of the point's application). Nothing for a null result,
    // a null technical point or a point marked deleted. Does not clear the flags.
    virtual int32_t fillPointData(const ODM::DbPointResultRefC& result);
    virtual uint32_t getBlockId() const { return m_blockId; }
    virtual uint32_t getApplicationId() const { return m_applicationId; }
    virtual uint32_t getHeaderBlockId() const { return m_headerId; }
    virtual uint32_t getFooterBlockId() const { return m_footerId; }
    // Opens the walk over the application's point results (database order).
    virtual void first(const ODM::DbApplicationRefC& application);
    virtual bool hasData() const { return !m_end; }
    // Fills the current point result's line and advances.
    virtual void next();

    void setBlockId(uint32_t blockId) { m_blockId = blockId; }

    // --- result readers: the validity byte at 0, then the value of the exact kind ---
    static void readCharAsText(ODM::DbGenericResultC* r, const char* key, char* field, uint8_t* flag);
    static void readText(ODM::DbGenericResultC* r, const char* key, char* field, uint8_t* flag,
                         uint16_t capacity);
    static void readByteText(ODM::DbGenericResultC* r, const char* key, char* field, uint8_t* flag,
                             uint16_t capacity);
    static void readBool(ODM::DbGenericResultC* r, const char* key, uint8_t* field, uint8_t* flag);
    static void readDouble(ODM::DbGenericResultC* r, const char* key, double* field, uint8_t* flag);
    static void readFloat(ODM::DbGenericResultC* r, const char* key, double* field, uint8_t* flag);
    static void readULong(ODM::DbGenericResultC* r, const char* key, uint32_t* field, uint8_t* flag);
    static void readShort(ODM::DbGenericResultC* r, const char* key, int16_t* field, uint8_t* flag);
    static void readShortAsLong(ODM::DbGenericResultC* r, const char* key, int32_t* field, uint8_t* flag);
    static void readChar(ODM::DbGenericResultC* r, const char* key, uint8_t* field, uint8_t* flag);
    static void readLong(ODM::DbGenericResultC* r, const char* key, uint32_t* field, uint8_t* flag);
    static void readUShortAsULong(ODM::DbGenericResultC* r, const char* key, uint32_t* field,
                                  uint8_t* flag);

    // Runs the rows in order against one generic result (null: every row's variable invalid).
    void applyKeyRows(std::span<const KeyReadRowT> rows, ODM::DbGenericResultC* result);
    // One row (the applier's step).
    void applyKeyRow(const KeyReadRowT& row, ODM::DbGenericResultC* result);

    // What the result holds under the row's key (the Fallback prefixes are not tried).
    static KeyStateT probeKey(ODM::DbGenericResultC* result, const KeyReadRowT& row);

    // The generic results the rows read.
    static ODM::DbGenericResultC* resultOf(const ODM::DbApplicationRefC& application,
                                           ResultSourceT source);
    static ODM::DbGenericResultC* resultOf(const ODM::DbPointResultRefC& result);

protected:
    // The current point result of the walk (null when the walk is done).
    ODM::DbPointResultRefC currentPointResult();
    // The OTS measurement that the application recorded of the point (the first under the
    // measurement order of kind 1), or null.
    static ODM::DbOTSMeasurementRefC findMeasurement(const ODM::DbApplicationRefC& application,
                                                     const ODM::DbTechnicalPointRefC& point);
    // True when the point result's technical point is null or marked deleted (bit 0).
    static bool isDeletedPoint(const ODM::DbPointResultRefC& result);

    // The single-line pair: one line per application when it has a second generic result.
    void firstSingleLine(const ODM::DbApplicationRefC& application);
    void nextSingleLine();

    ODM::DbApplicationRefC m_application;
    ODM::DbPointResultIteratorC m_results;
    bool m_resultsOpen = false;  // the iterator was filled by first
    uint32_t m_blockId;
    bool m_end = false;
    uint32_t m_applicationId;
    uint32_t m_headerId;
    uint32_t m_footerId;

private:
    // Reads one key into the row's variable (or the temporary); true when it is valid.
    bool readRow(const KeyReadRowT& row, const char* key, ODM::DbGenericResultC* result);
    double m_temporary = 0.0;
    uint8_t m_temporaryFlag = 0;
};

// A block of one line per application, filled from the application's own results: its
// first and next are the single-line pair.
class SingleLineBlockC : public ApplicationBasisC {
public:
    using ApplicationBasisC::ApplicationBasisC;
    void first(const ODM::DbApplicationRefC& application) override { firstSingleLine(application); }
    void next() override { nextSingleLine(); }
};

// --- the table check ---

namespace detail {
constexpr bool readerFits(ResultReaderT reader, uint32_t type) {
    switch (reader) {
        case ResultReaderT::CharAsText:
        case ResultReaderT::Text:
        case ResultReaderT::ByteText: return type == kTypeText;
        case ResultReaderT::Double:
        case ResultReaderT::Float: return type == kTypeF64;
        case ResultReaderT::ULong:
        case ResultReaderT::Long: return type == kTypeU32 || type == kTypeI32;
        case ResultReaderT::UShortAsULong: return type == kTypeU32;
        case ResultReaderT::ShortAsLong: return type == kTypeI32;
        case ResultReaderT::Short: return type == kTypeI16 || type == kTypeU16;
        case ResultReaderT::Bool:
        case ResultReaderT::Char: return type != kTypeText && type != kTypeF64;
    }
    return false;
}
constexpr bool isVariableOfType(uint32_t n, uint32_t type) {
    return isFormatVariable(n) && kVariableLayout.specs[variableIndex(n)].type == type;
}
constexpr bool rowFits(const KeyReadRowT& row) {
    if (!row.key || !row.key[0]) return false;
    const bool temporary = row.step == KeyStepT::DateTime || row.step == KeyStepT::Through;
    if (temporary) return row.variable == 0 && row.reader == ResultReaderT::Double &&
                          (row.step != KeyStepT::Through || row.hook != nullptr);
    if (!isFormatVariable(row.variable)) return false;
    const VariableSpecT& spec = kVariableLayout.specs[variableIndex(row.variable)];
    if (!readerFits(row.reader, spec.type)) return false;
    if (spec.type == kTypeText && spec.size < 2) return false;
    switch (row.step) {
        case KeyStepT::None:
        case KeyStepT::Fallback: return row.partner == 0;
        case KeyStepT::Absolute: return row.partner == 0 && spec.type == kTypeF64;
        case KeyStepT::Negated:
        case KeyStepT::Grade:
        case KeyStepT::Percent:
            return spec.type == kTypeF64 && isVariableOfType(row.partner, kTypeF64);
        case KeyStepT::Dms:
            return spec.type == kTypeF64 && isVariableOfType(row.partner, kTypeI32) &&
                   isVariableOfType(row.partner + 1u, kTypeI32) &&
                   isVariableOfType(row.partner + 2u, kTypeI32);
        case KeyStepT::DmsUnsigned:
            return spec.type == kTypeF64 && isVariableOfType(row.partner, kTypeF64) &&
                   isVariableOfType(row.partner + 1u, kTypeF64) &&
                   isVariableOfType(row.partner + 2u, kTypeF64);
        case KeyStepT::Copy:
            return isVariableOfType(row.partner, spec.type) &&
                   (spec.type != kTypeText ||
                    kVariableLayout.specs[variableIndex(row.partner)].size >= spec.size);
        default: return false;
    }
}
}  // namespace detail

consteval uint32_t checkKeyRows(std::span<const KeyReadRowT> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (!detail::rowFits(rows[i])) return static_cast<uint32_t>(i + 1);
    return 0;
}

}  // namespace TBX
