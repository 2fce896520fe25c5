// Total-station values: instrument identification, measurement, station set-up, correction
// set and calibration. Wrappers in SDI, implementation objects in ODM (plain values; copy
// and assignment copy every member). Angles in radians; times are Modified Julian Dates in
// days, 0 when not set.
#pragma once

#include <cstdint>
#include <string>

#include "Bss_Hal/API_Base.h"
#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "SDI_WrapperSupport.h"

namespace ODM {

// Instrument identification: a wide name of at most 16 units, a number, four narrow texts
// (type, family, serial number, EDM serial number), a value and four codes.
class InstrumentInfoDataC : public API::ImplObjectC {
public:
    // Gives empty texts and zero numbers, so an empty serial number can mean that nothing was
    // filled in.
    InstrumentInfoDataC() = default;
    // A name longer than 16 units leaves the name empty; null texts are empty.
    InstrumentInfoDataC(const char16_t* name, uint32_t number, const char* type,
                        const char* family, const char* serialNum, const char* edmSerialNum,
                        float value, uint32_t code1, uint32_t code2, uint32_t code3,
                        uint32_t code4);
    // The strings are copied too, so text pointers taken from the source object do not refer to
    // the copy.
    InstrumentInfoDataC(const InstrumentInfoDataC&) = default;
    InstrumentInfoDataC& operator=(const InstrumentInfoDataC&) = default;
    ~InstrumentInfoDataC() override = default;

    API::BaseC* GetApiObject() override;

    // Empty both when no name was given and when the name was too long; the object does not record
    // which of the two happened.
    const char16_t* getInstrumentName() const { return m_wstrInstrumentName.c_str(); }
    uint32_t getNumber() const { return m_ulNumber; }
    // The pointer belongs to the string member. It ends with this object and may become invalid
    // when the member is assigned; the same holds for the next three getters.
    const char* getInstrumentType() const { return m_wstrInstrumentType.c_str(); }
    const char* getInstrumentFamily() const { return m_strInstrumentFamily.c_str(); }
    const char* getInstrumentSerialNum() const { return m_wstrInstrumentSerialNum.c_str(); }
    const char* getEDMSerialNum() const { return m_strEDMSerialNum.c_str(); }
    // Widens the stored float, so the result has float accuracy only: a value given as 0.1 reads
    // back as about 0.100000001. Do not compare it with a double literal by ==.
    double getValue() const { return m_fValue; }
    uint32_t getCode1() const { return m_ulCode1; }
    uint32_t getCode2() const { return m_ulCode2; }
    uint32_t getCode3() const { return m_ulCode3; }
    uint32_t getCode4() const { return m_ulCode4; }

    // Room for 16 char16_t units; a longer name is dropped as a whole rather than cut.
    BSS::FixedWStringC<16> m_wstrInstrumentName;
    uint32_t m_ulNumber = 0;
    // Narrow texts despite the historical member names.
    std::string m_wstrInstrumentType;
    // The prefixes of these four members differ, but all of them hold narrow char text.
    std::string m_strInstrumentFamily;
    std::string m_wstrInstrumentSerialNum;
    std::string m_strEDMSerialNum;
    float m_fValue = 0.0f;
    uint32_t m_ulCode1 = 0;
    uint32_t m_ulCode2 = 0;
    uint32_t m_ulCode3 = 0;
    uint32_t m_ulCode4 = 0;
};

// One total-station measurement. The validity mask tells which angles and values hold:
// 1 horizontal angle, 2 vertical angle, 4/8/16 the values of those bits, 32 the triple.
// The float value, the two double values and the codes are valid whatever the mask.
class OTSMeasDataC : public API::ImplObjectC {
public:
    // Each constant is a single bit, so a mask is their sum: 7 marks both angles and the value of
    // bit 4, and 35 (32 + 2 + 1) marks both angles and the triple.
    enum : uint32_t {
        MASK_HZ = 1,
        MASK_V = 2,
        MASK_VALUE4 = 4,
        MASK_VALUE8 = 8,
        MASK_VALUE16 = 16,
        MASK_TRIPLE = 32,
    };

    // The mask starts at 0, so none of the angles and masked values holds, although they all read
    // 0.0.
    OTSMeasDataC() = default;
    // All members in member order; a reflector name longer than 16 units leaves it empty.
    OTSMeasDataC(const char16_t* reflectorName, double time, double hzAngle, double vAngle,
                 double value4, double value8, double value16, float floatValue,
                 double triple1, double triple2, double triple3, double double1,
                 double double2, float prismConstant, uint32_t furtherValue,
                 float furtherFloat1, float furtherFloat2, float furtherFloat3,
                 uint32_t furtherCode1, uint32_t furtherCode2, uint32_t furtherCode3,
                 uint32_t furtherCode4, uint32_t edmType, uint32_t prismType,
                 uint32_t edmMode, uint32_t lockMode, uint32_t validityMask, uint32_t face);
    OTSMeasDataC(const OTSMeasDataC&) = default;
    OTSMeasDataC& operator=(const OTSMeasDataC&) = default;
    ~OTSMeasDataC() override = default;

    API::BaseC* GetApiObject() override;

    // Points into the fixed string of this object; copy the text if it has to outlive the
    // measurement.
    const char16_t* GetReflectorName() const { return m_wstrReflectorName.c_str(); }
    // Test for 0 before using it as a date, since 0 stands for a time that was not set.
    double GetTime() const { return m_dTime; }
    // Gives the stored number whatever the mask says. Check GetValidityMask() & MASK_HZ first, or
    // an unset 0.0 passes for a real direction.
    double GetHzAngle() const { return m_dHzAngle; }
    // Depends on MASK_V alone; one angle can hold without the other.
    double GetVAngle() const { return m_dVAngle; }
    // The number in the name is the mask bit, not a position: this value holds with MASK_VALUE4,
    // the next two with MASK_VALUE8 and MASK_VALUE16.
    double GetValueBit4() const { return m_dValueBit4; }
    double GetValueBit8() const { return m_dValueBit8; }
    double GetValueBit16() const { return m_dValueBit16; }
    float GetFloatValue() const { return m_fFloatValue; }
    // One bit, MASK_TRIPLE, covers all three values, so they hold together or not at all.
    double GetTripleValue1() const { return m_dTripleValue1; }
    double GetTripleValue2() const { return m_dTripleValue2; }
    double GetTripleValue3() const { return m_dTripleValue3; }
    double GetDoubleValue1() const { return m_dDoubleValue1; }
    double GetDoubleValue2() const { return m_dDoubleValue2; }
    float GetPrismConstant() const { return m_fPrismConstant; }
    uint32_t GetFurtherValue() const { return m_ulFurtherValue; }
    float GetFurtherFloat1() const { return m_fFurtherFloat1; }
    float GetFurtherFloat2() const { return m_fFurtherFloat2; }
    float GetFurtherFloat3() const { return m_fFurtherFloat3; }
    uint32_t GetFurtherCode1() const { return m_ulFurtherCode1; }
    uint32_t GetFurtherCode2() const { return m_ulFurtherCode2; }
    uint32_t GetFurtherCode3() const { return m_ulFurtherCode3; }
    uint32_t GetFurtherCode4() const { return m_ulFurtherCode4; }
    uint32_t GetEdmType() const { return m_ulEdmType; }
    uint32_t GetPrismType() const { return m_ulPrismType; }
    uint32_t GetEdmMode() const { return m_ulEdmMode; }
    uint32_t GetLockMode() const { return m_ulLockMode; }
    // Test single bits with &. A mask of 3 is not equal to MASK_HZ, yet the horizontal angle
    // holds.
    uint32_t GetValidityMask() const { return m_ulValidityMask; }
    uint32_t GetFace() const { return m_ulFace; }

    // Same limit as the instrument name: 16 units, and a longer text leaves it empty.
    BSS::FixedWStringC<16> m_wstrReflectorName;
    double m_dTime = 0.0;
    double m_dHzAngle = 0.0;
    double m_dVAngle = 0.0;
    double m_dValueBit4 = 0.0;
    double m_dValueBit8 = 0.0;
    double m_dValueBit16 = 0.0;
    float m_fFloatValue = 0.0f;
    double m_dTripleValue1 = 0.0;
    double m_dTripleValue2 = 0.0;
    double m_dTripleValue3 = 0.0;
    double m_dDoubleValue1 = 0.0;
    double m_dDoubleValue2 = 0.0;
    float m_fPrismConstant = 0.0f;
    uint32_t m_ulFurtherValue = 0;
    float m_fFurtherFloat1 = 0.0f;
    float m_fFurtherFloat2 = 0.0f;
    float m_fFurtherFloat3 = 0.0f;
    uint32_t m_ulFurtherCode1 = 0;
    uint32_t m_ulFurtherCode2 = 0;
    uint32_t m_ulFurtherCode3 = 0;
    uint32_t m_ulFurtherCode4 = 0;
    uint32_t m_ulEdmType = 0;
    uint32_t m_ulPrismType = 0;
    uint32_t m_ulEdmMode = 0;
    uint32_t m_ulLockMode = 0;
    // Nothing keeps the mask in step with the members above. Code that writes an angle or a masked
    // value directly has to set its bit as well.
    uint32_t m_ulValidityMask = 0;
    uint32_t m_ulFace = 0;
};

// One station set-up. Set-up methods: 1 known azimuth, 2 known back sight, 3 resection,
// 4 Helmert resection, 5 orientation and height transfer, 6 local coordinates, 7 system,
// 8 local resection, 9 a further method.
class OTSSetupDataC : public API::ImplObjectC {
public:
    // Leaves the set-up method at 0, which is none of the listed methods and so tells an unfilled
    // set-up from a real one.
    OTSSetupDataC() = default;
    // Four doubles and then three floats follow the method, and C++ converts silently between
    // number types. Arguments in the wrong order still compile, so compare each call with this
    // list.
    OTSSetupDataC(double time, uint32_t code, uint8_t setupMethod, double value1,
                  double orientationCorrection, double secondOrientation, double extraDouble,
                  float instrumentHeight, float furtherHeight1, float furtherHeight2,
                  uint32_t furtherCode1, uint32_t furtherCode2, uint32_t furtherCode3);
    OTSSetupDataC(const OTSSetupDataC&) = default;
    OTSSetupDataC& operator=(const OTSSetupDataC&) = default;
    ~OTSSetupDataC() override = default;

    API::BaseC* GetApiObject() override;

    double GetTime() const { return m_dTime; }
    uint32_t GetCode() const { return m_ulCode; }
    // An 8-bit type: standard streams print it as a character, so convert it to unsigned before
    // writing it out as a number.
    uint8_t GetSetupMethod() const { return m_ucSetupMethod; }
    double GetValue1() const { return m_dValue1; }
    // Added to a horizontal direction to give an azimuth.
    double GetOrientationCorrection() const { return m_dOrientationCorrection; }
    // Replaces the correction and does not add to the earlier one. A direction of 6.0 with a
    // correction of 0.5 gives 6.5, and the user of the sum has to take off a full circle to get
    // the azimuth 0.2168.
    void SetOrientationCorrection(double v) { m_dOrientationCorrection = v; }
    double GetSecondOrientation() const { return m_dSecondOrientation; }
    double GetExtraDouble() const { return m_dExtraDouble; }
    // Height of the instrument above the station point.
    float GetInstrumentHeight() const { return m_fInstrumentHeight; }
    float GetFurtherHeight1() const { return m_fFurtherHeight1; }
    float GetFurtherHeight2() const { return m_fFurtherHeight2; }
    uint32_t GetFurtherCode1() const { return m_ulFurtherCode1; }
    uint32_t GetFurtherCode2() const { return m_ulFurtherCode2; }
    uint32_t GetFurtherCode3() const { return m_ulFurtherCode3; }

    double m_dTime = 0.0;
    uint32_t m_ulCode = 0;
    uint8_t m_ucSetupMethod = 0;
    double m_dValue1 = 0.0;
    // With the default 0 a horizontal direction is taken as the azimuth unchanged.
    double m_dOrientationCorrection = 0.0;
    double m_dSecondOrientation = 0.0;
    double m_dExtraDouble = 0.0;
    float m_fInstrumentHeight = 0.0f;
    float m_fFurtherHeight1 = 0.0f;
    float m_fFurtherHeight2 = 0.0f;
    uint32_t m_ulFurtherCode1 = 0;
    uint32_t m_ulFurtherCode2 = 0;
    uint32_t m_ulFurtherCode3 = 0;
};

// The correction set in force: values 5 to 7 are dry temperature, wet temperature and air
// pressure; the four ppm values combine multiplicatively. The factor defaults to 1.
class OTSCorrectionDataC : public API::ImplObjectC {
public:
    // Neutral by default: a factor of 1 and ppm values of 0 leave a distance as it is when they
    // are applied.
    OTSCorrectionDataC() = default;
    OTSCorrectionDataC(double time, double value2, double value3, double factor, double value5,
                       double value6, double value7, double value8, float ppm1, float ppm2,
                       float ppm3, float ppm4, uint32_t code);
    OTSCorrectionDataC(const OTSCorrectionDataC&) = default;
    OTSCorrectionDataC& operator=(const OTSCorrectionDataC&) = default;
    ~OTSCorrectionDataC() override = default;

    API::BaseC* GetApiObject() override;

    double GetTime() const { return m_dTime; }
    double GetValue2() const { return m_dValue2; }
    double GetValue3() const { return m_dValue3; }
    double GetFactor() const { return m_dFactor; }
    // Values 5 to 7 are easily mixed up by number: dry temperature here, then wet temperature,
    // then air pressure.
    double GetValue5() const { return m_dValue5; }
    double GetValue6() const { return m_dValue6; }
    double GetValue7() const { return m_dValue7; }
    double GetValue8() const { return m_dValue8; }
    // A ppm value p stands for the factor 1 + p / 1000000. Values of 10 and 20 combine to 1.00001
    // * 1.00002 = 1.0000300002, slightly more than their sum of 30 would give. The class only
    // stores the four values; the product is up to the caller.
    float GetPpm1() const { return m_fPpm1; }
    float GetPpm2() const { return m_fPpm2; }
    float GetPpm3() const { return m_fPpm3; }
    float GetPpm4() const { return m_fPpm4; }
    uint32_t GetCode() const { return m_ulCode; }

    double m_dTime = 0.0;
    double m_dValue2 = 0.0;
    double m_dValue3 = 0.0;
    // The one number here that does not start at 0, since a factor of 0 would wipe out whatever it
    // multiplies.
    double m_dFactor = 1.0;
    double m_dValue5 = 0.0;
    double m_dValue6 = 0.0;
    double m_dValue7 = 0.0;
    double m_dValue8 = 0.0;
    float m_fPpm1 = 0.0f;
    float m_fPpm2 = 0.0f;
    float m_fPpm3 = 0.0f;
    float m_fPpm4 = 0.0f;
    uint32_t m_ulCode = 0;
};

// The instrument calibration: the time and calibration values 2 to 10.
class OTSCalibrationDataC : public API::ImplObjectC {
public:
    // Counts the time as well, so it stands for nine calibration values and not ten.
    static constexpr int VALUE_COUNT = 10;

    OTSCalibrationDataC() = default;
    // Ten doubles in a row, of which the first is the time. A call that leaves out the time does
    // not compile, but one that puts it elsewhere does.
    OTSCalibrationDataC(double time, double v2, double v3, double v4, double v5, double v6,
                        double v7, double v8, double v9, double v10);
    OTSCalibrationDataC(const OTSCalibrationDataC&) = default;
    OTSCalibrationDataC& operator=(const OTSCalibrationDataC&) = default;
    ~OTSCalibrationDataC() override = default;

    API::BaseC* GetApiObject() override;

    // The time is element 0, and the getter for value n reads element n - 1: value 2 is element 1,
    // value 10 is element 9.
    double GetTime() const { return m_adValue[0]; }
    double GetValue2() const { return m_adValue[1]; }
    double GetValue3() const { return m_adValue[2]; }
    double GetValue4() const { return m_adValue[3]; }
    double GetValue5() const { return m_adValue[4]; }
    double GetValue6() const { return m_adValue[5]; }
    double GetValue7() const { return m_adValue[6]; }
    double GetValue8() const { return m_adValue[7]; }
    double GetValue9() const { return m_adValue[8]; }
    double GetValue10() const { return m_adValue[9]; }

    // Member 1 is the time, members 2 to 10 the calibration values.
    double m_adValue[VALUE_COUNT] = {};
};

}  // namespace ODM

namespace SDI {

// Wrapper half of the instrument data. Of the texts it passes on only the type and the instrument
// serial number; the name, family and EDM serial number are read from the ODM object.
class InstrumentInfoDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(InstrumentInfoDataC, ODM::InstrumentInfoDataC)
    // The instrument type and the instrument serial number, owned by the implementation.
    const char* GetNarrowString1() const { return Impl().getInstrumentType(); }
    // The 3 counts the narrow texts in member order: type, family, serial number. The pointer is
    // good only as long as the string in the implementation is unchanged.
    const char* GetNarrowString3() const { return Impl().getInstrumentSerialNum(); }
};

// Wrapper half of a measurement. It reads the public members of the ODM object directly and
// applies no mask, so users have to test the mask themselves. The reflector name and the further
// values and codes have no getter here.
class OTSMeasDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(OTSMeasDataC, ODM::OTSMeasDataC)
    double GetTime() const { return Impl().m_dTime; }
    // Holds only with MASK_HZ, and the vertical angle below only with MASK_V.
    double GetHzAngle() const { return Impl().m_dHzAngle; }
    double GetVAngle() const { return Impl().m_dVAngle; }
    double GetValueBit4() const { return Impl().m_dValueBit4; }
    double GetValueBit8() const { return Impl().m_dValueBit8; }
    double GetValueBit16() const { return Impl().m_dValueBit16; }
    // Can be read without looking at the mask, unlike the three values before it.
    float GetFloatValue() const { return Impl().m_fFloatValue; }
    double GetTripleValue1() const { return Impl().m_dTripleValue1; }
    double GetTripleValue2() const { return Impl().m_dTripleValue2; }
    double GetTripleValue3() const { return Impl().m_dTripleValue3; }
    double GetDoubleValue1() const { return Impl().m_dDoubleValue1; }
    double GetDoubleValue2() const { return Impl().m_dDoubleValue2; }
    float GetPrismConstant() const { return Impl().m_fPrismConstant; }
    uint32_t GetEdmType() const { return Impl().m_ulEdmType; }
    uint32_t GetPrismType() const { return Impl().m_ulPrismType; }
    uint32_t GetEdmMode() const { return Impl().m_ulEdmMode; }
    uint32_t GetLockMode() const { return Impl().m_ulLockMode; }
    // Read this before the angles, the bit values and the triple; the bit names are in
    // ODM::OTSMeasDataC.
    uint32_t GetValidityMask() const { return Impl().m_ulValidityMask; }
    uint32_t GetFace() const { return Impl().m_ulFace; }
};

// Wrapper half of a station set-up. It leaves out the codes, value 1 and the two further heights,
// which are read from the ODM object.
class OTSSetupDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(OTSSetupDataC, ODM::OTSSetupDataC)
    double GetTime() const { return Impl().m_dTime; }
    double GetOrientationCorrection() const { return Impl().m_dOrientationCorrection; }
    double GetSecondOrientation() const { return Impl().m_dSecondOrientation; }
    double GetExtraDouble() const { return Impl().m_dExtraDouble; }
    float GetInstrumentHeight() const { return Impl().m_fInstrumentHeight; }
    uint8_t GetSetupMethod() const { return Impl().m_ucSetupMethod; }
    // Writes into the implementation object, so GetOrientationCorrection on this wrapper returns
    // the new value at once.
    void SetOrientationCorrection(double v) { Impl().m_dOrientationCorrection = v; }
};

// Wrapper half of the correction set, with neither value 2 nor the code. The temperatures and the
// pressure keep their plain numbers 5 to 7.
class OTSCorrectionDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(OTSCorrectionDataC, ODM::OTSCorrectionDataC)
    double GetTime() const { return Impl().m_dTime; }
    double GetValue3() const { return Impl().m_dValue3; }
    double GetFactor() const { return Impl().m_dFactor; }
    double GetValue5() const { return Impl().m_dValue5; }
    double GetValue6() const { return Impl().m_dValue6; }
    double GetValue7() const { return Impl().m_dValue7; }
    double GetValue8() const { return Impl().m_dValue8; }
    // The four ppm values are handed out singly; they are to be multiplied as factors, not added.
    float GetPpm1() const { return Impl().m_fPpm1; }
    float GetPpm2() const { return Impl().m_fPpm2; }
    float GetPpm3() const { return Impl().m_fPpm3; }
    float GetPpm4() const { return Impl().m_fPpm4; }
};

// Wrapper half of the calibration. It uses the getters of the ODM object because the values sit in
// one array without names. Values 9 and 10 are not offered here.
class OTSCalibrationDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(OTSCalibrationDataC, ODM::OTSCalibrationDataC)
    double GetTime() const { return Impl().GetTime(); }
    double GetValue2() const { return Impl().GetValue2(); }
    double GetValue3() const { return Impl().GetValue3(); }
    double GetValue4() const { return Impl().GetValue4(); }
    double GetValue5() const { return Impl().GetValue5(); }
    double GetValue6() const { return Impl().GetValue6(); }
    double GetValue7() const { return Impl().GetValue7(); }
    double GetValue8() const { return Impl().GetValue8(); }
};

}  // namespace SDI
