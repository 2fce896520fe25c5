// The total-station context and measurements: set-ups (class 9, KS7_OTSINSTRUMENTSETUP,
// type 46), calibrations (10, KS7_OTSCALIBRATION, 47, values 9 and 10 in the 18-byte
// extension member), corrections (11, KS7_OTSCORRECTION, 44) and measurements (7,
// KS7_OTSMEASUREMENT, 48, with the generic result in the variable-length member). Values
// stored in byte or u16 fields keep their low bits.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using SetupRowT = KS7MapperRowT<9>;
using CalibrationRowT = KS7MapperRowT<10>;
using CorrectionRowT = KS7MapperRowT<11>;
using MeasurementRowT = KS7MapperRowT<7>;
constexpr codec::TextNameT kReflectorName{MeasurementRowT::SOURCE, "OTSMeasDataC::m_wstrReflectorName"};
constexpr codec::TextNameT kMeasurementResult{MeasurementRowT::SOURCE, "OTSMeasurementC::m_oResult"};
// Used as the limit by putWText when writing and as the template argument of getWText when
// reading, so both directions agree on the length. A new value has to fit field24 of the record
// too.
constexpr uint32_t kReflectorCharacters = 16;

template <class Record>
void clear(Record& record) {
    // Zeroes the whole record, padding and pointer members included, so a field that a writer does
    // not set reaches the store as 0. Because a block pointer is wiped as well, this must run
    // before anything is allocated into the record.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// The set-up and calibration records keep their reference keys in signed fields.
int32_t keyOf(const d_Ref_AnyC& ref) { return static_cast<int32_t>(ref.peekOid().getKey()); }
template <class T>
d_RefC<T> refOf(KS7StorageC& storage, int32_t key) {
    // Undoes the cast of keyOf without loss: key 4294967295 is stored as -1 and becomes 4294967295
    // again here.
    return codec::getRef<T>(storage, static_cast<uint32_t>(key));
}

// Measurement value 14 is a u32 that the record keeps in an f32 field; a stored value
// outside the u32 range (or NaN) reads back as 0.
uint32_t u32OfFloat(float f) {
    // The range test comes first because converting a float outside the u32 range is undefined in
    // C++. NaN fails both comparisons, so it takes the 0 branch like -1.0 does; 3.7 is cut to 3.
    // The upper bound is 2 to the power 32, which a float holds exactly.
    return (f >= 0.0f && f < 4294967296.0f) ? static_cast<uint32_t>(f) : 0u;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Set-ups.

void SetupRowT::writeRecord(KS7StorageC&, OTSInstrumentSetupC& setup, KS7_OTSINSTRUMENTSETUP& record) {
    // Runs before the reference getters below, so the keys are taken from the references as this
    // call leaves them.
    setup.prepareReferences();
    clear(record);
    const OTSSetupDataC d = setup.getSetupData();
    record.key = setup.peekOid().getKey();
    // The four references are spread over field0, field1, field12 and field13. readRecord must
    // pick them from the same places, and its constructor call takes the instrument last although
    // it is stored first.
    record.field0 = keyOf(setup.getInstrumentInfo());
    record.field1 = keyOf(setup.getStationPoint());
    record.field12 = keyOf(setup.getSecondPoint());
    record.field13 = keyOf(setup.getThirdPoint());
    record.field14 = d.m_ucSetupMethod;
    // The field's own type decides how much of the code is kept: a value of 300 leaves 44 in a
    // byte field.
    codec::putInt(record.field2, d.m_ulCode);
    record.field3 = d.m_dTime;
    // This value comes from the set-up itself, not from its data block, which is why readRecord
    // hands field4 to the entity's constructor and not to OTSSetupDataC.
    record.field4 = setup.getValue();
    record.field5 = d.m_dValue1;
    codec::putInt(record.field6, d.m_ulFurtherCode1);
    record.field15 = d.m_dOrientationCorrection;
    codec::putInt(record.field17, d.m_ulFurtherCode2);
    record.field16 = d.m_dSecondOrientation;
    record.field7 = d.m_dExtraDouble;
    record.field8 = d.m_fInstrumentHeight;
    codec::putInt(record.field9, d.m_ulFurtherCode3);
    record.field10 = d.m_fFurtherHeight1;
    record.field11 = d.m_fFurtherHeight2;
}

OTSInstrumentSetupC* SetupRowT::readRecord(KS7StorageC& storage, const KS7_OTSINSTRUMENTSETUP& r,
                                           const ObjectIdC& id) {
    // The arguments are positional and do not follow the field numbers: the three further codes
    // come last, from field6, field17 and field9. Many neighbours share a type, so a swapped pair
    // would still compile; check any change against writeRecord.
    const OTSSetupDataC d(r.field3, codec::getInt<uint32_t>(r.field2), r.field14, r.field5, r.field15, r.field16,
                          r.field7, r.field8, r.field10, r.field11, codec::getInt<uint32_t>(r.field6),
                          codec::getInt<uint32_t>(r.field17), codec::getInt<uint32_t>(r.field9));
    return new OTSInstrumentSetupC(id, d, r.field4, refOf<TechnicalPointC>(storage, r.field1),
                                   refOf<TechnicalPointC>(storage, r.field12),
                                   refOf<TechnicalPointC>(storage, r.field13),
                                   refOf<InstrumentInfoC>(storage, r.field0));
}

// The frame calls this only after makeStorageExtent has returned null, so createExtentImpl then
// returns null to its caller as well.
ExtentImplI* SetupRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Calibrations: values 1 to 8 in the record, 9 and 10 in the extension member, which the
// writer allocates (released after the store call by releaseWritten) and the frame
// releases for a record read from the store; a cached record keeps its buffer.

void CalibrationRowT::writeRecord(KS7StorageC&, OTSCalibrationC& calibration, KS7_OTSCALIBRATION& record) {
    calibration.prepareReferences();
    // Has to stay ahead of the malloc below, since clearing later would lose the pointer to the
    // buffer.
    clear(record);
    const OTSCalibrationDataC d = calibration.getCalibrationData();
    record.key = calibration.peekOid().getKey();
    record.field0 = keyOf(calibration.getInstrumentInfo());
    // Maps array index to field: index 0 goes to field1 and index 7 to field8, because field0
    // already holds the instrument key. Indexes 8 and 9 go to the extension.
    double* values[8] = {&record.field1, &record.field2, &record.field3, &record.field4,
                         &record.field5, &record.field6, &record.field7, &record.field8};
    for (int i = 0; i < 8; ++i) *values[i] = d.m_adValue[i];
    record.dataBlock = static_cast<uint8_t*>(std::malloc(codec::CALIBRATION_EXTENSION_SIZE));
    // At this point the cleared record still has length 0 and a null pointer, and that is what
    // releaseWritten receives when the frame's record holder is destroyed by the error.
    if (!record.dataBlock) raiseError(10001, "", "", SOURCE, __LINE__);
    // Set before the extension is written, because writeCalibrationExtension receives the address
    // of this length along with the buffer.
    record.dataBlockLength = codec::CALIBRATION_EXTENSION_SIZE;
    codec::writeCalibrationExtension(d.m_adValue[8], d.m_adValue[9], &record.dataBlockLength, record.dataBlock);
}

void CalibrationRowT::releaseWritten(KS7_OTSCALIBRATION& record) {
    // Called from the destructor of the frame's record holder, so the buffer is released after a
    // successful store call and also when the store call or a conversion raises an error. Records
    // read from the store do not come here; the frame releases those with KS7_FreeBlobOfType.
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}

OTSCalibrationC* CalibrationRowT::readRecord(KS7StorageC& storage, const KS7_OTSCALIBRATION& r,
                                             const ObjectIdC& id) {
    // Start at 0 so that a value the extension reader leaves untouched is defined. The block is
    // only read here: it belongs to the frame's holder or to the cache entry, so no pointer to it
    // may be kept in the new entity.
    double value9 = 0, value10 = 0;
    codec::readCalibrationExtension(r.dataBlockLength, r.dataBlock, &value9, &value10);
    const OTSCalibrationDataC d(r.field1, r.field2, r.field3, r.field4, r.field5, r.field6, r.field7, r.field8,
                                value9, value10);
    return new OTSCalibrationC(id, d, refOf<InstrumentInfoC>(storage, r.field0));
}

ExtentImplI* CalibrationRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Corrections.

void CorrectionRowT::writeRecord(KS7StorageC&, OTSCorrectionC& correction, KS7_OTSCORRECTION& record) {
    correction.prepareReferences();
    clear(record);
    const OTSCorrectionDataC d = correction.getCorrectionData();
    record.key = correction.peekOid().getKey();
    codec::putInt(record.field0, d.m_ulCode);
    record.field1 = d.m_dTime;
    // A second time value, held by the correction itself and separate from the m_dTime of its data
    // in field1. The reader therefore skips field2 when it builds the data and passes it to the
    // entity.
    record.field2 = correction.getTime();
    record.field3 = d.m_dValue2;
    record.field4 = d.m_dValue3;
    record.field5 = d.m_dFactor;
    record.field6 = d.m_dValue5;
    record.field7 = d.m_dValue6;
    record.field8 = d.m_dValue7;
    record.field9 = d.m_dValue8;
    record.field10 = d.m_fPpm1;
    record.field11 = d.m_fPpm2;
    record.field12 = d.m_fPpm3;
    record.field13 = d.m_fPpm4;
}

OTSCorrectionC* CorrectionRowT::readRecord(KS7StorageC&, const KS7_OTSCORRECTION& r, const ObjectIdC& id) {
    // The code is stored first but passed last; the doubles and the four ppm floats keep their
    // record order, apart from the skipped field2.
    const OTSCorrectionDataC d(r.field1, r.field3, r.field4, r.field5, r.field6, r.field7, r.field8, r.field9,
                               r.field10, r.field11, r.field12, r.field13, codec::getInt<uint32_t>(r.field0));
    return new OTSCorrectionC(id, d, r.field2);
}

ExtentImplI* CorrectionRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Measurements. The reflector name is converted last: its error leaves after the record
// (and its result member) has been filled, before any store call.

void MeasurementRowT::writeRecord(KS7StorageC&, OTSMeasurementC& m, KS7_OTSMEASUREMENT& record) {
    m.prepareReferences();
    clear(record);
    record.key = m.peekOid().getKey();
    // Fills the variable-length member, so it must follow clear. From here on, an error in a later
    // conversion relies on the frame's holder calling releaseWritten.
    codec::putResult(record.dataBlockLength, record.dataBlock, m.peekGenericResult(), kMeasurementResult);
    const OTSMeasDataC d = m.getMeasData();
    codec::putRef(record.field0, m.getApplication());
    codec::putRef(record.field1, m.getOTSInstrumentSetup());
    // Correction is field2 and calibration field3, while the entity's constructor takes
    // calibration before correction; readRecord uses named locals to keep the two apart.
    codec::putRef(record.field2, m.getOTSCorrection());
    codec::putRef(record.field3, m.getOTSCalibration());
    codec::putRef(record.field4, m.getTechnicalPoint());
    record.field5 = d.m_ulValidityMask;
    record.field6 = d.m_dTime;
    record.field8 = d.m_dHzAngle;
    record.field9 = d.m_dVAngle;
    codec::putInt(record.field32, d.m_ulFace);
    record.field10 = d.m_dValueBit4;
    codec::putInt(record.field11, d.m_ulFurtherCode2);
    // Numbering follows the record and not the order of the data: field29 to field32 are filled
    // between lower-numbered fields, and field7 is used by neither writer nor reader.
    record.field29 = d.m_dValueBit8;
    codec::putInt(record.field31, d.m_ulFurtherCode3);
    record.field30 = d.m_dValueBit16;
    record.field12 = d.m_fFloatValue;
    codec::putInt(record.field13, d.m_ulFurtherCode1);
    record.field14 = d.m_fPrismConstant;
    record.field15 = d.m_dTripleValue1;
    record.field16 = d.m_dTripleValue2;
    record.field17 = d.m_dTripleValue3;
    codec::putInt(record.field18, d.m_ulFurtherCode4);
    record.field19 = d.m_dDoubleValue1;
    record.field20 = d.m_dDoubleValue2;
    // A float holds whole numbers exactly up to 16777216; 16777217 is stored as 16777216.
    // u32OfFloat turns the field back into an integer on reading.
    record.field35 = static_cast<float>(d.m_ulFurtherValue);
    record.field36 = d.m_fFurtherFloat1;
    record.field21 = d.m_fFurtherFloat2;
    record.field22 = d.m_fFurtherFloat3;
    codec::putInt(record.field23, d.m_ulPrismType);
    // The status belongs to the measurement and not to its data, so it returns through the
    // entity's constructor.
    codec::putInt(record.field25, m.getStatus());
    codec::putInt(record.field26, d.m_ulEdmType);
    codec::putInt(record.field27, d.m_ulEdmMode);
    codec::putInt(record.field28, d.m_ulLockMode);
    // field33 and field34 are the six reserved bytes: 0.
    codec::putWText(record.field24, d.GetReflectorName(), kReflectorCharacters, kReflectorName);
}

void MeasurementRowT::releaseWritten(KS7_OTSMEASUREMENT& record) {
    // Also covers the case where the reflector name is refused: the result member is already
    // filled by then and no store call has been made.
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}

OTSMeasurementC* MeasurementRowT::readRecord(KS7StorageC& storage, const KS7_OTSMEASUREMENT& r,
                                             const ObjectIdC& id) {
    // Owns the result while the conversions below can still raise errors, so leaving early deletes
    // it. The release in the final constructor call hands over the raw pointer, after which this
    // function no longer frees it.
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, r.dataBlockLength, r.dataBlock));
    const auto point = codec::getRef<TechnicalPointC>(storage, r.field4);
    const auto setup = codec::getRef<OTSInstrumentSetupC>(storage, r.field1);
    const auto calibration = codec::getRef<OTSCalibrationC>(storage, r.field3);
    const auto application = codec::getRef<ApplicationC>(storage, r.field0);
    const auto correction = codec::getRef<OTSCorrectionC>(storage, r.field2);
    const auto name = codec::getWText<kReflectorCharacters>(r.field24, kReflectorName);
    using codec::getInt;
    // The integers follow in the order further codes 1 to 4 (field13, field11, field31, field18),
    // EDM type, prism type, EDM mode, lock mode, validity mask and face. All are passed as plain
    // integers, so the compiler would not notice an exchange.
    const OTSMeasDataC d(name.c_str(), r.field6, r.field8, r.field9, r.field10, r.field29, r.field30, r.field12,
                         r.field15, r.field16, r.field17, r.field19, r.field20, r.field14, u32OfFloat(r.field35),
                         r.field36, r.field21, r.field22, getInt<uint32_t>(r.field13), getInt<uint32_t>(r.field11),
                         getInt<uint32_t>(r.field31), getInt<uint32_t>(r.field18), getInt<uint32_t>(r.field26),
                         getInt<uint32_t>(r.field23), getInt<uint32_t>(r.field27), getInt<uint32_t>(r.field28),
                         r.field5, getInt<uint32_t>(r.field32));
    return new OTSMeasurementC(id, point, setup, calibration, application, correction, d,
                               getInt<uint32_t>(r.field25), bag.release());
}

ExtentImplI* MeasurementRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
