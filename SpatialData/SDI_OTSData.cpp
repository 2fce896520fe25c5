/*
 * Builds the total-station value objects from complete argument lists and ties each one to its
 * wrapper. The data classes live in ODM and the wrappers in SDI under the same names, so the
 * namespace decides which half a name means. The constructors copy their arguments into the
 * members without checking ranges or comparing one value with another; only texts get special
 * treatment. Afterwards the values are read through the getters in the header, either on the data
 * object or through the wrapper.
 */
#include "SDI_OTSData.h"

namespace ODM {

// The four narrow texts go into std::string, which must not be built from a null pointer, so each
// is replaced by an empty text first. The name is passed on as it is, because its fixed string
// type deals with null and with excess length. Type, family and the two serial numbers are
// neighbouring arguments of one type: the compiler accepts them in any order, so check the order
// at each call.
InstrumentInfoDataC::InstrumentInfoDataC(const char16_t* name, uint32_t number,
                                         const char* type, const char* family,
                                         const char* serialNum, const char* edmSerialNum,
                                         float value, uint32_t code1, uint32_t code2,
                                         uint32_t code3, uint32_t code4)
    : m_wstrInstrumentName(name),
      m_ulNumber(number),
      m_wstrInstrumentType(type ? type : ""),
      m_strInstrumentFamily(family ? family : ""),
      m_wstrInstrumentSerialNum(serialNum ? serialNum : ""),
      m_strEDMSerialNum(edmSerialNum ? edmSerialNum : ""),
      m_fValue(value),
      m_ulCode1(code1),
      m_ulCode2(code2),
      m_ulCode3(code3),
      m_ulCode4(code4) {}

// Inside ODM the bare name means the data class, so the wrapper needs its SDI qualifier. Without
// it both arguments would name the same class.
SDI_IMPL_API_OBJECT(InstrumentInfoDataC, SDI::InstrumentInfoDataC)

OTSMeasDataC::OTSMeasDataC(const char16_t* reflectorName, double time, double hzAngle,
                           double vAngle, double value4, double value8, double value16,
                           float floatValue, double triple1, double triple2, double triple3,
                           double double1, double double2, float prismConstant,
                           uint32_t furtherValue, float furtherFloat1, float furtherFloat2,
                           float furtherFloat3, uint32_t furtherCode1, uint32_t furtherCode2,
                           uint32_t furtherCode3, uint32_t furtherCode4, uint32_t edmType,
                           uint32_t prismType, uint32_t edmMode, uint32_t lockMode,
                           uint32_t validityMask, uint32_t face)
    : m_wstrReflectorName(reflectorName),
      m_dTime(time),
      m_dHzAngle(hzAngle),
      m_dVAngle(vAngle),
      m_dValueBit4(value4),
      m_dValueBit8(value8),
      m_dValueBit16(value16),
      m_fFloatValue(floatValue),
      m_dTripleValue1(triple1),
      m_dTripleValue2(triple2),
      m_dTripleValue3(triple3),
      m_dDoubleValue1(double1),
      m_dDoubleValue2(double2),
      m_fPrismConstant(prismConstant),
      m_ulFurtherValue(furtherValue),
      m_fFurtherFloat1(furtherFloat1),
      m_fFurtherFloat2(furtherFloat2),
      m_fFurtherFloat3(furtherFloat3),
      m_ulFurtherCode1(furtherCode1),
      m_ulFurtherCode2(furtherCode2),
      m_ulFurtherCode3(furtherCode3),
      m_ulFurtherCode4(furtherCode4),
      m_ulEdmType(edmType),
      m_ulPrismType(prismType),
      m_ulEdmMode(edmMode),
      m_ulLockMode(lockMode),
      m_ulValidityMask(validityMask),
      m_ulFace(face) {}

// Data class first, wrapper second, as for the instrument data above. The mask given to the
// constructor is stored as it comes; no bit is derived from the angles or values passed with it.
SDI_IMPL_API_OBJECT(OTSMeasDataC, SDI::OTSMeasDataC)

OTSSetupDataC::OTSSetupDataC(double time, uint32_t code, uint8_t setupMethod, double value1,
                             double orientationCorrection, double secondOrientation,
                             double extraDouble, float instrumentHeight, float furtherHeight1,
                             float furtherHeight2, uint32_t furtherCode1, uint32_t furtherCode2,
                             uint32_t furtherCode3)
    : m_dTime(time),
      m_ulCode(code),
      m_ucSetupMethod(setupMethod),
      m_dValue1(value1),
      m_dOrientationCorrection(orientationCorrection),
      m_dSecondOrientation(secondOrientation),
      m_dExtraDouble(extraDouble),
      m_fInstrumentHeight(instrumentHeight),
      m_fFurtherHeight1(furtherHeight1),
      m_fFurtherHeight2(furtherHeight2),
      m_ulFurtherCode1(furtherCode1),
      m_ulFurtherCode2(furtherCode2),
      m_ulFurtherCode3(furtherCode3) {}

// The set-up method is stored without a check against the list in the header, so a number outside
// that list is kept as well.
SDI_IMPL_API_OBJECT(OTSSetupDataC, SDI::OTSSetupDataC)

OTSCorrectionDataC::OTSCorrectionDataC(double time, double value2, double value3, double factor,
                                       double value5, double value6, double value7,
                                       double value8, float ppm1, float ppm2, float ppm3,
                                       float ppm4, uint32_t code)
    : m_dTime(time),
      m_dValue2(value2),
      m_dValue3(value3),
      m_dFactor(factor),
      m_dValue5(value5),
      m_dValue6(value6),
      m_dValue7(value7),
      m_dValue8(value8),
      m_fPpm1(ppm1),
      m_fPpm2(ppm2),
      m_fPpm3(ppm3),
      m_fPpm4(ppm4),
      m_ulCode(code) {}

// The factor default of 1 applies only to a default-constructed object; the constructor above
// stores the factor it is given, 0 included.
SDI_IMPL_API_OBJECT(OTSCorrectionDataC, SDI::OTSCorrectionDataC)

OTSCalibrationDataC::OTSCalibrationDataC(double time, double v2, double v3, double v4,
                                         double v5, double v6, double v7, double v8, double v9,
                                         double v10)
    : m_adValue{time, v2, v3, v4, v5, v6, v7, v8, v9, v10} {}

// The time shares the array with the calibration values and takes its first place, which is why
// value 2 stands at index 1.
SDI_IMPL_API_OBJECT(OTSCalibrationDataC, SDI::OTSCalibrationDataC)

}  // namespace ODM

namespace SDI {

// Here the order is wrapper first and data class second. In SDI the bare name is the wrapper, so
// now the data class carries the qualifier.
SDI_VALUE_WRAPPER_DEFINE(InstrumentInfoDataC, ODM::InstrumentInfoDataC)
SDI_VALUE_WRAPPER_DEFINE(OTSMeasDataC, ODM::OTSMeasDataC)
SDI_VALUE_WRAPPER_DEFINE(OTSSetupDataC, ODM::OTSSetupDataC)
SDI_VALUE_WRAPPER_DEFINE(OTSCorrectionDataC, ODM::OTSCorrectionDataC)
SDI_VALUE_WRAPPER_DEFINE(OTSCalibrationDataC, ODM::OTSCalibrationDataC)

}  // namespace SDI
