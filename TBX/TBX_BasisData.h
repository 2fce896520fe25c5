// The base of every data block: the tie to the process-wide variable table, value record and
// flag record, the writers and the one read access of the format variables, the record
// counters and the shared job context.
//
// Writing a variable (the only way blocks and formatters write values):
//
//   put<1048>(x);                 // x must be exactly the variable's type (here double);
//                                 // any other number or type does not compile
//   putText<213>(u"text");        // UTF-16, narrowed (units above 255 become blanks) and cut
//   putText<213>("literal"sv);    // 8-bit, cut; both cut to the variable's capacity
//   putTextAt<1648>(1, u"x");     // element 2 of the array whose element 1 is 1648 (1659)
//   putTextAt(array, i, text);    // the same with a TextArrayT (made by textArray<1648>())
//                                 // passed at run time, e.g. to a shared formatter
//   putUnnumberedText(u"...");    // the 33-byte text without a number (GNSS formatter)
//   invalidate<1048>();           // the value stays, the variable reads as missing
//
// Every writer stores the value and then sets the validity byte. A fill begins with
// clearFlags, so a variable the record does not provide is never printed stale. The value
// types: U16 uint16_t, I16 int16_t, U32 uint32_t, I32 int32_t, F64 double (VariableTypeT<N>).
//
// Reading: fetchVariable(number) answers 0 with the value in the fetch result (an f64, or
// the address of a text field, valid until the next fetch), or kVariableMissing. get<N>,
// getText<N> and isValid<N> read the record directly (for blocks and tests).
//
// Lifetime: the records belong to the process and are destroyed only by the controller's
// teardown (TBX_Controller.h); a block never outlives it (blocks live inside the driver, which
// the teardown destroys first). Single-threaded.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "TBX_Helpers.h"
#include "TBX_Variables.h"

namespace CVT {
class ConverterC;
class ConverterImplC;
class TransformationSetC;
}  // namespace CVT
namespace ODM {
class DbDatabaseC;
class DbAbstractPointRefC;
class DbCodeDescriptorRefC;
class DbCodeGroupRefC;
class DbCodeInstanceRefC;
class DbImgImageRefC;
class DbImgInteriorOrientationRefC;
class DbJobRefC;
class DbOTSCalibrationRefC;
class DbOTSCorrectionRefC;
class DbOTSInstrumentSetupRefC;
class DbOTSMeasurementRefC;
class DbTechnicalPointRefC;
class AbstractPointC;
class PositionC;
class TechnicalPointC;
}  // namespace ODM
namespace SDI {
class OTSMeasDataC;
class OTSSetupDataC;
class PositionC;
}  // namespace SDI

namespace TBX {

// Answer of fetchVariable for a number that is no variable, not valid or of no servable type.
inline constexpr uint32_t kVariableMissing = 0x200001Bu;

template <uint32_t Code>
struct VariableFieldType;
template <> struct VariableFieldType<kTypeU16> { using type = uint16_t; };
template <> struct VariableFieldType<kTypeI16> { using type = int16_t; };
template <> struct VariableFieldType<kTypeU32> { using type = uint32_t; };
template <> struct VariableFieldType<kTypeI32> { using type = int32_t; };
template <> struct VariableFieldType<kTypeF64> { using type = double; };

template <uint32_t N>
concept FormatVariable = isFormatVariable(N);

template <uint32_t N>
inline constexpr const VariableSpecT& kVariableSpec = kVariableLayout.specs[variableIndex(N)];

template <uint32_t N>
concept NumberVariable = FormatVariable<N> && kVariableSpec<N>.type != kTypeText;

template <uint32_t N>
concept TextVariable = FormatVariable<N> && kVariableSpec<N>.type == kTypeText;

template <uint32_t N>
    requires NumberVariable<N>
using VariableTypeT = typename VariableFieldType<kVariableSpec<N>.type>::type;

// An array of 20 texts, made only from an array's element 1 (textArray<First>()).
class TextArrayT {
public:
    constexpr const TextArrayDefT& def() const { return m_def; }

private:
    explicit constexpr TextArrayT(const TextArrayDefT& d) : m_def(d) {}
    template <uint32_t First>
    friend constexpr TextArrayT textArray();
    TextArrayDefT m_def;
};

template <uint32_t First>
constexpr TextArrayT textArray() {
    static_assert(findTextArray(First) >= 0, "not the first element of a text array");
    return TextArrayT(kTextArrays[findTextArray(First)]);
}

// Comparator of the variable lookup: the number in the first 32 bits at `a` minus that at
// `b` (an entry, or a key whose first word is a number). For std::bsearch.
int32_t compareVariableNumbers(const void* a, const void* b);

// The entry of a number (entry 0 for 0), or null when the number is no variable.
const VariableEntryT* findVariableEntry(uint32_t number);

// The groups of values a fill leaves out when the run's format prints none of them: the
// global position with its quality (a conversion each), the local cartesian and the local
// geodetic positions (a conversion each; the local geodetic one also gives the heights it
// finds missing), the ellipsoidal height 702 and the orthometric 1049 (the undulation 703
// belongs to both), and the record date's calendar parts.
enum class PrintGroupT : uint8_t {
    GlobalPosition,
    LocalCartesian,
    LocalGeodetic,
    EllipsoidalHeight,
    OrthometricHeight,
    RecordDate,
};

class BasisDataC {
public:
    // Takes the value record, the flag record and the table, creating each that does not
    // exist yet (in this order).
    BasisDataC();
    // Forgets the records; frees nothing.
    virtual ~BasisDataC();

    // --- per record ---
    void clearFlags();
    // 311 = the current record number.
    void fillRecordNumber();
    // 312 = count.
    void fillBlockCount(uint32_t count);
    // Record number + 1, stored into 311 at once (the driver, after it fetched 311).
    void advanceRecordCounter();

    // --- job context (process-wide) ---
    // No transformation set, no database, record number 1 (start of every run).
    static void resetCounters();
    // Stores the set (may be null); a set is also installed into the shared converter, null
    // leaves the converter as it was. Returns 0.
    static int32_t setJob(const CVT::TransformationSetC* set);
    static int32_t setDatabase(ODM::DbDatabaseC* database);
    static const CVT::TransformationSetC* getJob();
    static ODM::DbDatabaseC* getDatabase();
    // The number the next 311 shows; 0 before the first run.
    static uint32_t getRecordNumber();
    // The converter of the position formatters: made on first use, kept to exit.
    static CVT::ConverterC& getConverter();
    // Its implementation (a plain converter's, never replaced), for the per-point work.
    static CVT::ConverterImplC& getConverterEngine();

    // --- what the run prints (process-wide) ---
    // The numbers of the variables the run's format prints (null: every variable, as outside
    // a run). A fill leaves out the values that cost work and read nothing of the job when
    // the format prints none of their group (PrintGroupT). A variable that shares its field
    // or validity with a printed one counts as printed.
    static void setPrintedVariables(const std::vector<uint16_t>* numbers);
    static bool prints(PrintGroupT group);

    // --- reading ---
    // 0 with the value in the fetch result, or kVariableMissing (result untouched, except
    // that an unservable type code sets it to 0.0). Reads *number once; null is missing.
    uint32_t fetchVariable(const uint16_t* number);
    static double getFetchedNumber();
    static const char* getFetchedText();

    template <uint32_t N>
        requires FormatVariable<N>
    bool isValid() const {
        return m_flags->data()[variableIndex(N) - 1] != 0;
    }
    template <uint32_t N>
        requires NumberVariable<N>
    VariableTypeT<N> get() const {
        VariableTypeT<N> v;
        std::memcpy(&v, m_values->data() + kVariableSpec<N>.offset, sizeof v);
        return v;
    }
    template <uint32_t N>
        requires TextVariable<N>
    const char* getText() const {
        return reinterpret_cast<const char*>(m_values->data() + kVariableSpec<N>.offset);
    }
    const char* getUnnumberedText() const {
        return reinterpret_cast<const char*>(m_values->data() + kVariableLayout.unnumberedOffset);
    }
    bool isUnnumberedTextValid() const {
        return m_flags->data()[VariableFlagsC::kUnnumberedFlag] != 0;
    }

    // --- writing ---
    template <uint32_t N, class T>
        requires NumberVariable<N> && std::same_as<T, VariableTypeT<N>>
    void put(T value) {
        std::memcpy(m_values->data() + kVariableSpec<N>.offset, &value, sizeof value);
        m_flags->data()[variableIndex(N) - 1] = 1;
    }
    template <uint32_t N>
        requires TextVariable<N>
    void putText(const char16_t* text) {
        storeText<N>(text);
    }
    template <uint32_t N>
        requires TextVariable<N>
    void putText(std::u16string_view text) {
        storeText<N>(text);
    }
    template <uint32_t N>
        requires TextVariable<N>
    void putText(std::string_view text) {
        storeText<N>(text);
    }
    template <uint32_t N>
        requires FormatVariable<N>
    void invalidate() {
        m_flags->data()[variableIndex(N) - 1] = 0;
    }

    // Element `index` (0 to 19; 0 is element 1) of a text array; false (nothing written) for
    // an index beyond the array.
    bool putTextAt(TextArrayT array, uint32_t index, std::u16string_view text) {
        return storeTextAt(array, index, text);
    }
    bool putTextAt(TextArrayT array, uint32_t index, std::string_view text) {
        return storeTextAt(array, index, text);
    }
    template <uint32_t First>
    bool putTextAt(uint32_t index, std::u16string_view text) {
        return putTextAt(textArray<First>(), index, text);
    }
    template <uint32_t First>
    bool putTextAt(uint32_t index, std::string_view text) {
        return putTextAt(textArray<First>(), index, text);
    }

    void putUnnumberedText(std::u16string_view text);
    // Clears the validity byte of element `index` of an array (false beyond it).
    bool invalidateAt(TextArrayT array, uint32_t index);
    bool isValidAt(TextArrayT array, uint32_t index);

    // --- shared value formatters (TBX_Formatters*.cpp) ---
    // Each derives a fixed group of variables from one object or value, writes their values
    // and sets their validity bytes; it never clears a byte it did not write. A formatter
    // taking a reference writes nothing for a null one unless said otherwise. Database
    // errors leave the formatter (the block's caller handles them) unless said otherwise;
    // conversion errors are caught inside the position formatters.

    // Set-ups, corrections, code attributes, dates and images.
    void fillOrientedDirection(const SDI::OTSMeasDataC& meas, const SDI::OTSSetupDataC& setup);
    void fillSecondOrientedDirection(const SDI::OTSSetupDataC& setup);
    void fillGnssAntennaAndDops(const ODM::DbTechnicalPointRefC& point);
    void fillGnssAntennaAndDops(const ODM::TechnicalPointC& point);
    // names/values: a pair of the attribute arrays (textArray<First>()).
    void fillAttributeArrays(const ODM::DbCodeInstanceRefC& code, TextArrayT names,
                             TextArrayT values);
    void fillDistanceAveraging(const ODM::DbOTSMeasurementRefC& meas);
    void fillRemoteHeightAndTwoFace(const ODM::DbOTSMeasurementRefC& meas);
    void fillOtsCalibration(const ODM::DbOTSCalibrationRefC& calibration);
    void fillOtsCorrection(const ODM::DbOTSCorrectionRefC& correction);
    void fillPositionType(const ODM::DbTechnicalPointRefC& point);
    void fillPositionType(const ODM::TechnicalPointC& point);
    void fillRecordDate(double date);
    void fillEdmType(const SDI::OTSMeasDataC& meas);
    void fillEdmMode(const SDI::OTSMeasDataC& meas);
    void computeLocalGrid(const ODM::DbTechnicalPointRefC& point, double& x, bool& xValid,
                          double& y, bool& yValid, double& orthometric, bool& orthometricValid,
                          double& ellipsoidal, bool& ellipsoidalValid);
    void fillImageDate(double date);
    void fillImageName(const ODM::DbImgImageRefC& image);
    void fillCameraKind(const ODM::DbImgImageRefC& image);
    void fillImageAngles(const ODM::DbImgImageRefC& image);
    void fillInstrumentTexts(const ODM::DbOTSInstrumentSetupRefC& setup);
    void fillInteriorOrientationKey(const ODM::DbImgInteriorOrientationRefC& orientation);
    // "%d" of entry n of a counted list of 16-bit numbers into buffer (33 bytes) when
    // n < 31 and n < count (valid = count > n); n >= 31 writes nothing, valid included.
    static void formatListNumber(bool& valid, char* buffer, int32_t n, uint8_t count,
                                 const uint16_t* numbers);

    // Positions, quality, codes, measurements and job texts.
    void fillJobHeader(const ODM::DbJobRefC& job);
    // The point's coordinate quality (fillCoordinateQuality) and its positions.
    void fillPointPosition(const ODM::DbTechnicalPointRefC& point);
    void fillPointPosition(const ODM::TechnicalPointC& point);
    void fillCoordinateQuality(const SDI::PositionC& position);
    void fillLocalGrid(const ODM::DbTechnicalPointRefC& point);
    void fillLocalCartesian(const ODM::DbTechnicalPointRefC& point);
    void fillLocalGeodetic(const ODM::DbTechnicalPointRefC& point);
    void fillWgs84Geodetic(const ODM::DbTechnicalPointRefC& point);
    void fillWgs84Cartesian(const ODM::DbTechnicalPointRefC& point);
    void fillReferencePoint(const ODM::DbTechnicalPointRefC& point);
    void fillPointId(const ODM::DbAbstractPointRefC& point);
    void fillPointId(const ODM::AbstractPointC& point);
    void fillPointCode(const ODM::DbAbstractPointRefC& point);
    void fillPointCodeWithAttributes(const ODM::DbAbstractPointRefC& point);
    void fillPointCodeWithAttributes(ODM::AbstractPointC& point);
    void fillReferencePointCode(const ODM::DbAbstractPointRefC& point);
    void fillCodeTexts(const ODM::DbCodeGroupRefC& group, const ODM::DbCodeDescriptorRefC& code);
    void fillCodeAttributes(const ODM::DbCodeInstanceRefC& code);
    void fillPointAnnotations(const ODM::DbTechnicalPointRefC& point);
    void fillPointAnnotations(const ODM::TechnicalPointC& point);
    void fillLineworkFlag(const ODM::DbTechnicalPointRefC& point);
    void fillLineworkFlag(const ODM::TechnicalPointC& point);
    void fillOtsMeasurement(const SDI::OTSMeasDataC& meas);
    void fillPrism(const SDI::OTSMeasDataC& meas);
    void fillSetupMethod(const ODM::DbOTSInstrumentSetupRefC& setup);
    void fillSetupValues(const ODM::DbOTSInstrumentSetupRefC& setup);
    void fillGnssRtkInfo(const ODM::DbTechnicalPointRefC& point);
    void fillGnssRtkInfo(const ODM::TechnicalPointC& point);
    void fillProjectionCentre(const ODM::DbImgImageRefC& image);
    void fillImageSize(const ODM::DbImgImageRefC& image);
    void fillImage(const ODM::DbImgImageRefC& image);

protected:
    // The positions are the object layer's values, converted by the converter's engine
    // directly: no value wrappers are made per point.
    // The position in WGS84 (geodetic or Cartesian) into out; false (out undefined) where
    // the job's system cannot convert it.
    bool toWgs84(const ODM::PositionC& position, uint32_t system, ODM::PositionC& out);
    // The quality figures of both WGS84 forms, and with values the forms themselves (one
    // conversion each).
    void putGlobalPosition(const ODM::PositionC& position, bool withValues);
    void putWgs84Geodetic(const ODM::PositionC& geodetic);
    void putWgs84Cartesian(const ODM::PositionC& cartesian);
    void putScaleAndCq(const ODM::PositionC& position);
    void putCoordinateQuality(const ODM::PositionC& position);
    void putPositionType(const ODM::TechnicalPointC& point, const ODM::PositionC& position);
    // The fill*s of the point's position, given the position (a job's set is installed).
    void putLocalGridFrom(const ODM::PositionC& position);
    void putLocalCartesianFrom(const ODM::PositionC& position);
    void putLocalGeodeticFrom(const ODM::PositionC& position);

    // Scratch of the degree/minute/second splits of one formatter call.
    int32_t m_degrees = 0;
    int32_t m_sign = 0;
    int32_t m_minutes = 0;
    int32_t m_wholeSeconds = 0;
    double m_seconds = 0.0;

private:
    // A text into a field of `size` bytes: UTF-16 narrowed, 8-bit copied, both cut to
    // size - 1 characters and terminated.
    static void copyText(char* out, const char16_t* text, uint32_t size) {
        toNarrow(out, text, size);
    }
    static void copyText(char* out, std::u16string_view text, uint32_t size) {
        toNarrow(out, text, size);
    }
    static void copyText(char* out, std::string_view text, uint32_t size);

    template <uint32_t N, class TextT>
    void storeText(TextT text) {
        copyText(reinterpret_cast<char*>(m_values->data() + kVariableSpec<N>.offset), text,
                 kVariableSpec<N>.size);
        m_flags->data()[variableIndex(N) - 1] = 1;
    }
    template <class TextT>
    bool storeTextAt(TextArrayT array, uint32_t index, TextT text) {
        char* field = nullptr;
        uint8_t* flag = nullptr;
        if (!arrayElement(array, index, field, flag)) return false;
        copyText(field, text, kArrayTextSize);
        *flag = 1;
        return true;
    }
    // Field and validity byte of element `index` of an array, or false beyond it.
    bool arrayElement(TextArrayT array, uint32_t index, char*& field, uint8_t*& flag);

    VariableValuesC* m_values;
    VariableFlagsC* m_flags;
    VariableIDC* m_table;
};

}  // namespace TBX
