/*
 * Compares the total-station value objects, builds the entities from stored values, and looks
 * after the result set that a measurement holds. The comparisons go through tuples of references,
 * apart from the calibration values, which are an array. The constructors that take an id first
 * fill the attributes through the generated take functions and take the stored id last. A
 * measurement also has to bind its result slot whenever it is constructed or copied, and it resets
 * the slot's owner-told state after a copy, an assignment or a markClean.
 */
#include "ODM_OTS.h"

#include "ODM_ErrorSources.h"

#include <tuple>

namespace ODM {

namespace {

// Ties references to the fields, so nothing is copied and the tuple must not outlive d. The
// instrument name is not in it; attributeEqual compares that separately. A field added to the data
// but neither here nor there would be ignored by the comparison.
auto fields(const InstrumentInfoDataC& d) {
    return std::tie(d.m_ulNumber, d.m_wstrInstrumentType, d.m_strInstrumentFamily, d.m_wstrInstrumentSerialNum,
                    d.m_strEDMSerialNum, d.m_fValue, d.m_ulCode1, d.m_ulCode2, d.m_ulCode3, d.m_ulCode4);
}
// The reflector name is left out here and compared in attributeEqual.
auto fields(const OTSMeasDataC& d) {
    return std::tie(d.m_dTime, d.m_dHzAngle, d.m_dVAngle, d.m_dValueBit4, d.m_dValueBit8, d.m_dValueBit16,
                    d.m_fFloatValue, d.m_dTripleValue1, d.m_dTripleValue2, d.m_dTripleValue3, d.m_dDoubleValue1,
                    d.m_dDoubleValue2, d.m_fPrismConstant, d.m_ulFurtherValue, d.m_fFurtherFloat1,
                    d.m_fFurtherFloat2, d.m_fFurtherFloat3, d.m_ulFurtherCode1, d.m_ulFurtherCode2,
                    d.m_ulFurtherCode3, d.m_ulFurtherCode4, d.m_ulEdmType, d.m_ulPrismType, d.m_ulEdmMode,
                    d.m_ulLockMode, d.m_ulValidityMask, d.m_ulFace);
}
// This tuple is the whole comparison of the set-up data, so a field missing here is compared
// nowhere.
auto fields(const OTSSetupDataC& d) {
    return std::tie(d.m_dTime, d.m_ulCode, d.m_ucSetupMethod, d.m_dValue1, d.m_dOrientationCorrection,
                    d.m_dSecondOrientation, d.m_dExtraDouble, d.m_fInstrumentHeight, d.m_fFurtherHeight1,
                    d.m_fFurtherHeight2, d.m_ulFurtherCode1, d.m_ulFurtherCode2, d.m_ulFurtherCode3);
}
auto fields(const OTSCorrectionDataC& d) {
    return std::tie(d.m_dTime, d.m_dValue2, d.m_dValue3, d.m_dFactor, d.m_dValue5, d.m_dValue6, d.m_dValue7,
                    d.m_dValue8, d.m_fPpm1, d.m_fPpm2, d.m_fPpm3, d.m_fPpm4, d.m_ulCode);
}

}  // namespace

// The tuples compare field by field and stop at the first difference. Floating-point fields use
// plain ==, without tolerance: 0.1 + 0.2 and 0.3 as doubles count as different, and a NaN makes an
// object unequal even to its own copy.
bool attributeEqual(const InstrumentInfoDataC& a, const InstrumentInfoDataC& b) {
    return a.m_wstrInstrumentName == b.m_wstrInstrumentName && fields(a) == fields(b);
}
bool attributeEqual(const OTSMeasDataC& a, const OTSMeasDataC& b) {
    return a.m_wstrReflectorName == b.m_wstrReflectorName && fields(a) == fields(b);
}
bool attributeEqual(const OTSSetupDataC& a, const OTSSetupDataC& b) { return fields(a) == fields(b); }
bool attributeEqual(const OTSCorrectionDataC& a, const OTSCorrectionDataC& b) { return fields(a) == fields(b); }
bool attributeEqual(const OTSCalibrationDataC& a, const OTSCalibrationDataC& b) {
    // The values are compared one by one, since == on two arrays would compare their addresses.
    for (int i = 0; i < OTSCalibrationDataC::VALUE_COUNT; ++i)
        if (a.m_adValue[i] != b.m_adValue[i]) return false;
    return true;
}

// The number argument sets the entity's own attribute, which is separate from the m_ulNumber
// inside data; the two are not compared here.
InstrumentInfoC::InstrumentInfoC(const ObjectIdC& id, const InstrumentInfoDataC& data, uint32_t number) {
    takeInstrumentInfoData(data);
    takeNumber(number);
    takeStoredId(id);
}

OTSInstrumentSetupC::OTSInstrumentSetupC(const ObjectIdC& id, const OTSSetupDataC& data, double value,
                                         const d_RefC<TechnicalPointC>& stationPoint,
                                         const d_RefC<TechnicalPointC>& secondPoint,
                                         const d_RefC<TechnicalPointC>& thirdPoint,
                                         const d_RefC<InstrumentInfoC>& instrumentInfo) {
    // Values come first, then the references, and the id last.
    takeSetupData(data);
    takeValue(value);
    takeStationPoint(stationPoint);
    takeSecondPoint(secondPoint);
    takeThirdPoint(thirdPoint);
    takeInstrumentInfo(instrumentInfo);
    takeStoredId(id);
}

OTSCalibrationC::OTSCalibrationC(const ObjectIdC& id, const OTSCalibrationDataC& data,
                                 const d_RefC<InstrumentInfoC>& instrumentInfo) {
    takeCalibrationData(data);
    takeInstrumentInfo(instrumentInfo);
    takeStoredId(id);
}

OTSCorrectionC::OTSCorrectionC(const ObjectIdC& id, const OTSCorrectionDataC& data, double time) {
    takeCorrectionData(data);
    takeTime(time);
    takeStoredId(id);
}

OTSMeasurementC::OTSMeasurementC(const ObjectIdC& id, const d_RefC<TechnicalPointC>& technicalPoint,
                                 const d_RefC<OTSInstrumentSetupC>& setup,
                                 const d_RefC<OTSCalibrationC>& calibration,
                                 const d_RefC<ApplicationC>& application,
                                 const d_RefC<OTSCorrectionC>& correction, const OTSMeasDataC& data,
                                 uint32_t status, GenericResultC* result) {
    // The slot is bound to this measurement before it takes over the result set.
    bindResult();
    m_a.m_oResult.take(result);
    takeTechnicalPoint(technicalPoint);
    takeOTSInstrumentSetup(setup);
    takeOTSCalibration(calibration);
    takeApplication(application);
    takeOTSCorrection(correction);
    takeMeasData(data);
    takeStatus(status);
    takeStoredId(id);
}

// Runs once the frame has copied the attributes: the new slot is bound to this object instead of
// the source, and its owner-told state starts afresh.
void OTSMeasurementC::afterCopy() {
    bindResult();
    m_a.m_oResult.resetOwnerTold();
}

OTSMeasurementC& OTSMeasurementC::operator=(const OTSMeasurementC& o) {
    // Without this test a self-assignment would drop the held set before copying from it.
    if (this == &o) return *this;
    // The slot drops the held set with its observer cleared before it takes the copy.
    FrameT::operator=(o);
    // No bindResult is needed here, because each constructor has already bound this object's slot.
    m_a.m_oResult.resetOwnerTold();
    return *this;
}

// The slot's state is reset together with the object's, so that both start over from the clean
// state.
void OTSMeasurementC::markClean() {
    m_a.m_oResult.resetOwnerTold();
    d_ObjectC::markClean();
}

// The frame prepares the measurement's own references first; the held set, if there is one, then
// refreshes its own with this measurement's id. peek gives null when no set is held.
void OTSMeasurementC::prepareReferences() {
    FrameT::prepareReferences();
    if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
}

bool OTSMeasParentFilterC::meets_condition(const OTSMeasurementC* m) const {
    if (!m) ODM_RAISE_FROM(OTS_MEASUREMENT_FILTER, 20003, "OTSMeasParentFilterC::meets_condition(const OTSMeasurementC*)\n");
    // Only the object ids are compared, so neither application has to be fetched through its
    // reference for the test.
    return m->getApplication().peekOid() == m_oParent.peekOid();
}

}  // namespace ODM
