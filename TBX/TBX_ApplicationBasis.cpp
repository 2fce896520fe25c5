/*
 * Copies values stored in a job's database objects into numbered format variables, each with a
 * validity byte beside its value. A table row goes through applyKeyRow, which has readRow fetch
 * the key with the reader that the row names and then derives partner variables from the stored
 * value. The walk is separate: first opens the point results, and next has fillApplicationData
 * fill one line before it advances. fillPointData uses no rows and copies what a technical point
 * and its measurement hold. A database error while a key is read leaves the variable invalid,
 * unless isStoreDamage claims it; then the caller gets it.
 */
#include "TBX_ApplicationBasis.h"

#include "TBX_StoreDamage.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_DbVariant.h"
#include "TBX_FormatterSupport.h"
#include "UnitConv.h"

namespace TBX {
namespace {

constexpr double kPi = std::numbers::pi;

// The variant kinds the readers take (the variant's type codes).
enum : uint32_t {
    kKindChar = 2, kKindShort = 3, kKindUShort = 4, kKindLong = 5, kKindULong = 6,
    kKindFloat = 7, kKindDouble = 8, kKindWideText = 9, kKindText = 10, kKindBool = 11,
};

// Looks the key up: true with the value when it is present with the kind. Database errors
// of the look-up are the reader's to swallow.
bool lookUp(ODM::DbGenericResultC* result, const char* key, uint32_t kind, ODM::DbVariantC& value) {
    if (!result || !key) return false;
    if (!result->getVariant(key, value)) return false;
    // The kind must match exactly, without conversion: a stored short (3) asked for as a long (5)
    // counts as missing. On false, value may already hold the other kind, so callers must not use
    // it.
    return value.getType() == kind;
}

// The shared body of the number readers: flag 0, then the getter's value converted.
template <class FieldT, class GetT>
void readNumber(ODM::DbGenericResultC* result, const char* key, FieldT* field, uint8_t* flag,
                uint32_t kind, GetT get) {
    // Cleared before the other arguments are checked, so a null result or an absent key also
    // invalidates the variable. The field itself is left alone then, and only the flag tells that
    // its content is old.
    if (flag) *flag = 0;
    if (!result || !field || !flag) return;
    try {
        ODM::DbVariantC value;
        if (!lookUp(result, key, kind, value)) return;
        *field = static_cast<FieldT>(get(value));
        *flag = 1;
    } catch (const ODM::DbErrorC& e) {
        // Damage to the store is passed on; any other database error ends here with the flag still
        // 0, and the fill goes on with the next key.
        if (isStoreDamage(e)) throw;
        // A value of another kind or a failed read: the variable stays invalid.
    }
}

// Writes a number into a variable's field of the given type code.
void storeNumber(void* field, uint32_t type, double real, int64_t integer, bool isReal) {
    // memcpy writes exactly the variable's width through the untyped pointer. Integer types take
    // the low bits of integer and ignore real: 70000 stored into kTypeU16 becomes 4464. A type
    // without a case, such as text, is left untouched.
    switch (type) {
        case kTypeU16: { const auto v = static_cast<uint16_t>(integer); std::memcpy(field, &v, sizeof v); break; }
        case kTypeI16: { const auto v = static_cast<int16_t>(integer); std::memcpy(field, &v, sizeof v); break; }
        case kTypeU32: { const auto v = static_cast<uint32_t>(integer); std::memcpy(field, &v, sizeof v); break; }
        case kTypeI32: { const auto v = static_cast<int32_t>(integer); std::memcpy(field, &v, sizeof v); break; }
        case kTypeF64: {
            const double v = isReal ? real : static_cast<double>(integer);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        default: break;
    }
}

// Where a variable lives and how wide it is. fieldOf fills all members or none, so testing either
// pointer is enough to know whether there is anything to write.
struct FieldT {
    void* value = nullptr;
    uint8_t* flag = nullptr;
    uint32_t type = 0;
    uint32_t size = 0;
};

FieldT fieldOf(uint32_t number) {
    FieldT f;
    if (!isFormatVariable(number)) return f;
    const VariableEntryT* e = findVariableEntry(number);
    if (!e || !e->value || !e->flag) return f;
    const VariableSpecT& spec = kVariableLayout.specs[variableIndex(number)];
    f.value = e->value;
    f.flag = e->flag;
    f.type = spec.type;
    f.size = spec.size;
    return f;
}

double readF64(const FieldT& f) {
    double v = 0.0;
    if (f.type == kTypeF64) std::memcpy(&v, f.value, sizeof v);
    return v;
}

}  // namespace

void zenithToGradeAngle(double x, double* out) {
    if (!out) return;
    *out = 0.0;
    // In units of pi: 0.5 gives 0, 1 gives -0.5, 1.75 gives 0.75 by the second branch and -0.75
    // gives -0.75 by the third. At 1.5 the second branch yields 1, where the first would give -1.
    // An x outside the branches, NaN included, keeps the 0 set above.
    if (x > -kPi / 2 && x < 1.5 * kPi) *out = kPi / 2 - x;
    else if (x >= 1.5 * kPi && x <= 2 * kPi) *out = 2.5 * kPi - x;
    else if (x > -kPi && x < -kPi / 2) *out = -1.5 * kPi - x;
}

void verticalAngleToPercent(double a, double* out) {
    if (!out) return;
    computeSlopePercent(a, *out);
}

ApplicationBasisC::~ApplicationBasisC() = default;

// --- readers ---------------------------------------------------------------------------------

void ApplicationBasisC::readCharAsText(ODM::DbGenericResultC* r, const char* key, char* field,
                                       uint8_t* flag) {
    if (flag) *flag = 0;
    if (!r || !field || !flag) return;
    try {
        ODM::DbVariantC value;
        if (!lookUp(r, key, kKindChar, value)) return;
        charToNarrow(field, static_cast<char16_t>(value.getUChar()));
        *flag = 1;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    }
}

void ApplicationBasisC::readText(ODM::DbGenericResultC* r, const char* key, char* field,
                                 uint8_t* flag, uint16_t capacity) {
    if (flag) *flag = 0;
    if (!r || !field || !flag || capacity == 0) return;
    try {
        ODM::DbVariantC value;
        if (!lookUp(r, key, kKindWideText, value)) return;
        uint32_t length = 0;
        const char16_t* text = value.getWStringPtr(&length);
        // A null text pointer becomes an empty text whatever length was reported, and it still
        // counts as valid: the key was there with the right kind.
        toNarrow(field, std::u16string_view(text ? text : u"", text ? length : 0), capacity);
        *flag = 1;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    }
}

void ApplicationBasisC::readByteText(ODM::DbGenericResultC* r, const char* key, char* field,
                                     uint8_t* flag, uint16_t capacity) {
    if (flag) *flag = 0;
    // Capacity 0 has to be turned away: capacity - 1 would wrap in the memcpy length and index the
    // byte before the field.
    if (!r || !field || !flag || capacity == 0) return;
    try {
        ODM::DbVariantC value;
        if (!lookUp(r, key, kKindText, value)) return;
        uint32_t length = 0;
        const char* text = value.getStringPtr(&length);
        // strncpy over the capacity, the last byte then 0.
        std::memset(field, 0, capacity);
        // With capacity 8 and 12 stored bytes, 7 are copied and byte 7 is 0; with 3 stored bytes
        // the other 5 are 0 from the memset, so nothing of an older text remains.
        if (text) std::memcpy(field, text, std::min<uint32_t>(length, capacity - 1u));
        field[capacity - 1] = 0;
        *flag = 1;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    }
}

void ApplicationBasisC::readBool(ODM::DbGenericResultC* r, const char* key, uint8_t* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindBool, [](const ODM::DbVariantC& v) { return v.getBool() ? 1 : 0; });
}
void ApplicationBasisC::readDouble(ODM::DbGenericResultC* r, const char* key, double* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindDouble, [](const ODM::DbVariantC& v) { return v.getDouble(); });
}
void ApplicationBasisC::readFloat(ODM::DbGenericResultC* r, const char* key, double* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindFloat,
               [](const ODM::DbVariantC& v) { return static_cast<double>(v.getFloat()); });
}
// Go by the kind, not the name: this reader takes the signed kind 5, and readLong the unsigned
// kind 6. A stored -1 arrives as 4294967295, and readRow turns it back into -1 for an i32
// variable.
void ApplicationBasisC::readULong(ODM::DbGenericResultC* r, const char* key, uint32_t* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindLong,
               [](const ODM::DbVariantC& v) { return static_cast<uint32_t>(v.getLong()); });
}
void ApplicationBasisC::readShort(ODM::DbGenericResultC* r, const char* key, int16_t* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindShort, [](const ODM::DbVariantC& v) { return v.getShort(); });
}
void ApplicationBasisC::readShortAsLong(ODM::DbGenericResultC* r, const char* key, int32_t* field,
                                        uint8_t* flag) {
    readNumber(r, key, field, flag, kKindShort,
               [](const ODM::DbVariantC& v) { return static_cast<int32_t>(v.getShort()); });
}
void ApplicationBasisC::readChar(ODM::DbGenericResultC* r, const char* key, uint8_t* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindChar, [](const ODM::DbVariantC& v) { return v.getUChar(); });
}
void ApplicationBasisC::readLong(ODM::DbGenericResultC* r, const char* key, uint32_t* field, uint8_t* flag) {
    readNumber(r, key, field, flag, kKindULong, [](const ODM::DbVariantC& v) { return v.getULong(); });
}
void ApplicationBasisC::readUShortAsULong(ODM::DbGenericResultC* r, const char* key, uint32_t* field,
                                          uint8_t* flag) {
    readNumber(r, key, field, flag, kKindUShort,
               [](const ODM::DbVariantC& v) { return static_cast<uint32_t>(v.getUShort()); });
}

// --- key rows --------------------------------------------------------------------------------

bool ApplicationBasisC::readRow(const KeyReadRowT& row, const char* key, ODM::DbGenericResultC* result) {
    // Variable 0 means the value has no place in the table: it is parked in m_temporary for the
    // DateTime and Through steps. The row's reader is not consulted; the key is read as a double.
    if (row.variable == 0) {
        readDouble(result, key, &m_temporary, &m_temporaryFlag);
        return m_temporaryFlag != 0;
    }
    const FieldT f = fieldOf(row.variable);
    if (!f.value) return false;
    char* text = static_cast<char*>(f.value);
    const auto capacity = static_cast<uint16_t>(f.size);
    uint8_t local = 0;
    double real = 0.0;
    int64_t integer = 0;
    bool isReal = false;
    switch (row.reader) {
        // Text readers write straight into the variable. Numbers go through locals and
        // storeNumber, because a reader's width can differ from the variable's: a Bool byte
        // written directly into a 32-bit variable would leave three old bytes beside it.
        case ResultReaderT::CharAsText: readCharAsText(result, key, text, f.flag); return *f.flag != 0;
        case ResultReaderT::Text: readText(result, key, text, f.flag, capacity); return *f.flag != 0;
        case ResultReaderT::ByteText: readByteText(result, key, text, f.flag, capacity); return *f.flag != 0;
        case ResultReaderT::Double: readDouble(result, key, &real, f.flag); isReal = true; break;
        case ResultReaderT::Float: readFloat(result, key, &real, f.flag); isReal = true; break;
        case ResultReaderT::Bool: readBool(result, key, &local, f.flag); integer = local; break;
        case ResultReaderT::Char: readChar(result, key, &local, f.flag); integer = local; break;
        case ResultReaderT::Short: {
            int16_t v = 0;
            readShort(result, key, &v, f.flag);
            integer = v;
            break;
        }
        case ResultReaderT::ShortAsLong: {
            int32_t v = 0;
            readShortAsLong(result, key, &v, f.flag);
            integer = v;
            break;
        }
        case ResultReaderT::ULong:
        case ResultReaderT::Long:
        case ResultReaderT::UShortAsULong: {
            uint32_t v = 0;
            if (row.reader == ResultReaderT::ULong) readULong(result, key, &v, f.flag);
            else if (row.reader == ResultReaderT::Long) readLong(result, key, &v, f.flag);
            else readUShortAsULong(result, key, &v, f.flag);
            integer = f.type == kTypeI32 ? static_cast<int64_t>(static_cast<int32_t>(v)) : v;
            break;
        }
    }
    if (*f.flag == 0) return false;
    storeNumber(f.value, f.type, real, integer, isReal);
    return true;
}

// Reads first and derives afterwards. Copy, DateTime and Through finish early; the other steps
// take the value back out of the variable, so they see it as it was stored. row.key must not be
// null, which checkKeyRows ensures for the tables it has passed.
void ApplicationBasisC::applyKeyRow(const KeyReadRowT& row, ODM::DbGenericResultC* result) {
    bool valid;
    if (row.step == KeyStepT::Fallback) {
        const std::string ref = std::string("_REF_") + row.key;
        valid = readRow(row, ref.c_str(), result);
        // The second read clears the flag itself, so two misses leave the variable invalid. For a
        // key Hz the names tried are _REF_Hz and then _SAO_Hz; the bare key is not looked up.
        if (!valid) {
            const std::string sao = std::string("_SAO_") + row.key;
            valid = readRow(row, sao.c_str(), result);
        }
    } else {
        valid = readRow(row, row.key, result);
    }

    if (row.step == KeyStepT::Copy) {
        const FieldT from = fieldOf(row.variable);
        const FieldT to = fieldOf(row.partner);
        if (!from.value || !to.value) return;
        *to.flag = 0;
        if (!valid) return;
        // min keeps the copy inside both fields. If a text target were smaller than its source,
        // the copied bytes could lack a terminator, so the last byte is then set to 0.
        std::memcpy(to.value, from.value, std::min(from.size, to.size));
        if (to.type == kTypeText) static_cast<char*>(to.value)[to.size - 1] = 0;
        *to.flag = 1;
        return;
    }
    if (row.step == KeyStepT::DateTime) {
        // A missing key leaves the date variables as they were, unlike the partners of Negated or
        // Dms, which are invalidated.
        if (valid) fillRecordDate(m_temporary);
        return;
    }
    if (row.step == KeyStepT::Through) {
        // The hook is not told of a missing key, so whatever it fills keeps its former value and
        // flag.
        if (valid && row.hook) row.hook(*this, m_temporary);
        return;
    }

    const FieldT f = fieldOf(row.variable);
    if (!f.value) return;
    const double value = readF64(f);
    auto putF64 = [](uint32_t number, double v) {
        const FieldT p = fieldOf(number);
        if (!p.value) return;
        storeNumber(p.value, p.type, v, 0, true);
        *p.flag = 1;
    };
    auto invalidateVariable = [](uint32_t number) {
        const FieldT p = fieldOf(number);
        if (p.flag) *p.flag = 0;
    };
    switch (row.step) {
        case KeyStepT::Negated:
            // An invalid source must take its partner with it; otherwise the partner would keep
            // the value and flag of an earlier fill.
            if (valid) putF64(row.partner, -value);
            else invalidateVariable(row.partner);
            break;
        case KeyStepT::Grade:
            if (valid) {
                double g = 0.0;
                zenithToGradeAngle(value, &g);
                putF64(row.partner, g);
            } else {
                invalidateVariable(row.partner);
            }
            break;
        case KeyStepT::Percent:
            if (valid) {
                double p = 0.0;
                verticalAngleToPercent(value, &p);
                putF64(row.partner, p);
            } else {
                invalidateVariable(row.partner);
            }
            break;
        case KeyStepT::Absolute:
            if (valid) putF64(row.variable, std::fabs(value));
            break;
        case KeyStepT::Dms:
        case KeyStepT::DmsUnsigned: {
            if (!valid) {
                for (uint32_t i = 0; i < 3; ++i) invalidateVariable(row.partner + i);
                break;
            }
            int32_t sign = 1, degrees = 0, minutes = 0, seconds = 0;
            UTL::RadToDMSInt(value, sign, degrees, minutes, seconds, -1, 0);
            // Only the degrees carry the sign. If the split gives sign -1 with 12, 30 and 15, Dms
            // stores -12, 30, 15 and DmsUnsigned stores 12, 30, 15.
            const int32_t parts[3] = {row.step == KeyStepT::Dms ? sign * degrees : degrees, minutes,
                                      seconds};
            for (uint32_t i = 0; i < 3; ++i) {
                const FieldT p = fieldOf(row.partner + i);
                if (!p.value) continue;
                storeNumber(p.value, p.type, static_cast<double>(parts[i]), parts[i], false);
                *p.flag = 1;
            }
            break;
        }
        default: break;
    }
}

// Order counts when two rows name the same variable: the later one clears the flag before it
// reads, so a miss there also discards what the earlier row found.
void ApplicationBasisC::applyKeyRows(std::span<const KeyReadRowT> rows, ODM::DbGenericResultC* result) {
    for (const KeyReadRowT& row : rows) applyKeyRow(row, result);
}

KeyStateT ApplicationBasisC::probeKey(ODM::DbGenericResultC* result, const KeyReadRowT& row) {
    if (!result || !row.key) return KeyStateT::Absent;
    uint32_t kind = 0;
    // These kinds repeat those that the readers above ask for and must change with them; otherwise
    // Fits could be reported for a key that the reader then refuses.
    switch (row.reader) {
        case ResultReaderT::CharAsText:
        case ResultReaderT::Char: kind = kKindChar; break;
        case ResultReaderT::Text: kind = kKindWideText; break;
        case ResultReaderT::ByteText: kind = kKindText; break;
        case ResultReaderT::Bool: kind = kKindBool; break;
        case ResultReaderT::Double: kind = kKindDouble; break;
        case ResultReaderT::Float: kind = kKindFloat; break;
        case ResultReaderT::ULong: kind = kKindLong; break;
        case ResultReaderT::Short:
        case ResultReaderT::ShortAsLong: kind = kKindShort; break;
        case ResultReaderT::Long: kind = kKindULong; break;
        case ResultReaderT::UShortAsULong: kind = kKindUShort; break;
    }
    try {
        ODM::DbVariantC value;
        if (!result->getVariant(row.key, value)) return KeyStateT::Absent;
        return value.getType() == kind ? KeyStateT::Fits : KeyStateT::OtherKind;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // A failed look-up does not prove that the key is absent, so it is reported as present but
        // unusable.
        return KeyStateT::OtherKind;
    }
}

ODM::DbGenericResultC* ApplicationBasisC::resultOf(const ODM::DbApplicationRefC& application,
                                                   ResultSourceT source) {
    if (application.is_null()) return nullptr;
    const ODM::DbApplicationC* a = application.operator->();
    if (!a) return nullptr;
    return source == ResultSourceT::First ? a->peekGenericResult() : a->peekSecondGenericResult();
}

ODM::DbGenericResultC* ApplicationBasisC::resultOf(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return nullptr;
    const ODM::DbPointResultC* r = result.operator->();
    return r ? r->peekGenericResult() : nullptr;
}

// --- the walk --------------------------------------------------------------------------------

int32_t ApplicationBasisC::fillApplicationData(const ODM::DbApplicationRefC&) { return 0; }

void ApplicationBasisC::first(const ODM::DbApplicationRefC& application) {
    m_end = false;
    m_application = application;
    // Closed until select has run, so after a null application next and currentPointResult do not
    // touch results left over from the former one.
    m_resultsOpen = false;
    if (application.is_null()) {
        m_end = true;
        return;
    }
    const ODM::DbApplicationC* a = application.operator->();
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    a->getPointResultSet()->select(&sort, m_results);
    m_resultsOpen = true;
    if (!a->hasPointResults()) m_end = true;
}

void ApplicationBasisC::next() {
    m_end = true;
    if (!m_resultsOpen || !m_results.not_done()) return;
    m_end = false;
    // Fills before advancing, because currentPointResult, which an override of fillApplicationData
    // can call, must still give this line's result. Looking ahead afterwards lets hasData turn
    // false right after the last line: with two results the first call leaves m_end false and the
    // second sets it.
    fillApplicationData(m_application);
    m_results.advance();
    if (!m_results.not_done()) m_end = true;
}

void ApplicationBasisC::firstSingleLine(const ODM::DbApplicationRefC& application) {
    m_end = false;
    m_application = application;
    if (resultOf(application, ResultSourceT::Second) == nullptr) m_end = true;
}

void ApplicationBasisC::nextSingleLine() {
    // Set before the fill, so that hasData is false after this one line even if the fill throws.
    m_end = true;
    fillApplicationData(m_application);
}

ODM::DbPointResultRefC ApplicationBasisC::currentPointResult() {
    if (!m_resultsOpen || !m_results.not_done()) return ODM::DbPointResultRefC();
    return m_results.get_element();
}

bool ApplicationBasisC::isDeletedPoint(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return true;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (point.is_null()) return true;
    // Bit 0 alone is the mark: an attribute of 5 means deleted, 4 does not. The null cases above
    // answer true as well, so one call tells whether to skip a result.
    return (point->getIntAttr() & 1u) != 0;
}

ODM::DbOTSMeasurementRefC ApplicationBasisC::findMeasurement(const ODM::DbApplicationRefC& application,
                                                            const ODM::DbTechnicalPointRefC& point) {
    // The first of the measurement order of kind 1 whose application and point are these
    // (selected by the point, so the cost per line does not grow with the job).
    return detail::firstMeasurement(getDatabase(), application, point);
}

int32_t ApplicationBasisC::fillPointData(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return 0;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (point.is_null()) return 0;
    const ODM::DbTechnicalPointC* tp = point.operator->();
    if ((tp->getIntAttr() & 1u) != 0) return 0;

    fillRecordDate(tp->getDoubleAttr());
    fillGnssAntennaAndDops(point);
    fillCoordinateQuality(tp->getPosition());
    const ODM::DbAbstractPointRefC abstract = tp->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        fillPointCode(abstract);
    }
    fillLocalGrid(point);

    // The OTS measurement that the point's application recorded of it.
    const ODM::DbOTSMeasurementRefC measurement = findMeasurement(tp->getApplication(), point);
    // A point without an OTS measurement ends here: the groups above are filled, and the
    // measurement variables keep what they held before the call.
    if (measurement.is_null()) return 0;
    fillOtsMeasurement(measurement->getMeasData());
    const ODM::DbOTSInstrumentSetupRefC setup = measurement->getOTSInstrumentSetup();
    if (!setup.is_null()) put<1231>(static_cast<double>(setup->getSetupData().GetOrientationCorrection()));
    return 0;
}

}  // namespace TBX
