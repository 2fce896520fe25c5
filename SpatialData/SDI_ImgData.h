// Image values: one image (kind, camera, instrument angles at the exposure, time, names),
// the camera (pixel size and aspect), its interior orientation (focal length), its exterior
// orientation relative to the instrument, and the chip window read out of the sensor.
// Both halves in SDI. Equality is exact, member by member; a NaN equals nothing, so a value
// holding NaN is not equal to its own copy. Angles in radians; the time is a Modified
// Julian Date in days.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "SDI_WrapperSupport.h"

namespace SDI {

// Data half of an image. Apart from the three texts, whose length is limited, the setters store
// what they are given: an unknown kind, an unlisted camera type or a NaN angle is accepted. The
// members are public as well, so code that writes a text member directly bypasses the check and
// its bool result.
class ImgImageImplC : public API::ImplObjectC {
public:
    // Capacities count char16_t units, not characters: a character outside the basic plane takes
    // two. A name of exactly 64 units is accepted, one of 65 is refused.
    static constexpr uint32_t FILE_NAME_SIZE = 64;
    static constexpr uint32_t FILE_EXTENSION_SIZE = 10;
    static constexpr uint32_t DESCRIPTION_SIZE = 64;

    // Image kinds (GetAttr15) and camera types (GetAttr03, for a camera image).
    enum : uint32_t { KIND_CAMERA = 0, KIND_SCREENSHOT = 1, KIND_FIELD_SKETCH = 3 };
    // No camera type has the value 0, so the default 0 of the member means none of these three.
    enum : uint32_t { CAMERA_WIDE_ANGLE = 1, CAMERA_DATALOGGER = 2, CAMERA_TELE = 3 };
    // Angle flags (GetAttr02).
    enum : uint32_t { ANGLE_HZ_VALID = 1, ANGLE_V_VALID = 2 };

    ImgImageImplC() = default;
    ImgImageImplC(const ImgImageImplC&) = default;
    ImgImageImplC& operator=(const ImgImageImplC&) = default;
    ~ImgImageImplC() override = default;

    API::BaseC* GetApiObject() override;
    // Compares the stored values only; the angle flags do not excuse a difference in an angle
    // marked as not valid.
    bool operator==(const ImgImageImplC& o) const;

    uint32_t GetAttr16() const { return m_ulCode; }
    uint32_t GetAttr15() const { return m_ulImageKind; }
    uint32_t GetAttr03() const { return m_ulCameraType; }
    uint32_t GetAttr08() const { return m_ulCode08; }
    uint32_t GetAttr19() const { return m_ulCode19; }
    // The flags are bits and combine: 1 means only the horizontal angle holds, 2 only the vertical
    // one, 3 both. Test with &, not with ==.
    uint32_t GetAttr02() const { return m_ulAngleFlags; }
    // Returned whether or not ANGLE_HZ_VALID is set, so read the flags from GetAttr02 first.
    double GetAttr11() const { return m_dHzAngle; }
    // Holds only when ANGLE_V_VALID is set in GetAttr02; the getter itself does not check.
    double GetAttr20() const { return m_dVAngle; }
    double GetAttr18() const { return m_dValue18; }
    // The angle flags have no bit for this angle, so the image cannot tell an unset 0.0 from a
    // real one.
    double GetAttr17() const { return m_dThirdAngle; }
    uint32_t GetAttr05() const { return m_ulCode05; }
    // The attribute numbers run against the member order here: attribute 07 is size 1 and
    // attribute 06 is size 2.
    uint16_t GetAttr07() const { return m_usSize1; }
    uint16_t GetAttr06() const { return m_usSize2; }
    // The pointer comes from the member, so do not keep it past the next change of the name or the
    // end of this object. The same goes for the two texts below.
    const char16_t* GetAttr14() const { return m_wstrImageFileName.c_str(); }
    const char16_t* GetAttr13() const { return m_wstrImageFileExtension.c_str(); }
    const char16_t* GetAttr12() const { return m_wstrImageDescription.c_str(); }
    // The whole part counts days and the fraction is the time of day: 51544.5 is noon on 1 January
    // 2000.
    double GetAttr04() const { return m_dTime; }
    uint32_t GetAttr10() const { return m_ulCode10; }
    uint32_t GetAttr09() const { return m_ulCode09; }

    void SetAttr16(uint32_t v) { m_ulCode = v; }
    // Leaves the camera type alone; a change away from KIND_CAMERA does not reset it.
    void SetAttr15(uint32_t v) { m_ulImageKind = v; }
    void SetAttr03(uint32_t v) { m_ulCameraType = v; }
    void SetAttr08(uint32_t v) { m_ulCode08 = v; }
    void SetAttr19(uint32_t v) { m_ulCode19 = v; }
    // Replaces the whole mask. To add the vertical flag to a mask of 1, pass GetAttr02() |
    // ANGLE_V_VALID, which is 3; passing 2 alone would drop the horizontal flag.
    void SetAttr02(uint32_t v) { m_ulAngleFlags = v; }
    // Does not set ANGLE_HZ_VALID; the caller has to do that through SetAttr02, and likewise for
    // the vertical angle below.
    void SetAttr11(double v) { m_dHzAngle = v; }
    void SetAttr20(double v) { m_dVAngle = v; }
    void SetAttr18(double v) { m_dValue18 = v; }
    void SetAttr17(double v) { m_dThirdAngle = v; }
    void SetAttr05(uint32_t v) { m_ulCode05 = v; }
    void SetAttr07(uint16_t v) { m_usSize1 = v; }
    void SetAttr06(uint16_t v) { m_usSize2 = v; }
    // Text setters: false, text unchanged, when longer than the member's capacity.
    bool SetAttr14(const char16_t* text);
    // The shortest capacity of the three, 10 units, with a leading dot counted like any other
    // unit.
    bool SetAttr13(const char16_t* text);
    bool SetAttr12(const char16_t* text);
    void SetAttr04(double v) { m_dTime = v; }
    void SetAttr10(uint32_t v) { m_ulCode10 = v; }
    void SetAttr09(uint32_t v) { m_ulCode09 = v; }

    uint32_t m_ulCode = 0;
    // The default 0 is KIND_CAMERA, so a fresh image already counts as a camera image although its
    // camera type is still 0.
    uint32_t m_ulImageKind = 0;
    uint32_t m_ulCameraType = 0;
    uint32_t m_ulCode08 = 0;
    uint32_t m_ulCode19 = 0;
    // With no flag set, the two 0.0 angles of a fresh image are not to be taken as measured
    // directions.
    uint32_t m_ulAngleFlags = 0;
    double m_dHzAngle = 0.0;
    double m_dVAngle = 0.0;
    double m_dValue18 = 0.0;
    double m_dThirdAngle = 0.0;
    uint32_t m_ulCode05 = 0;
    uint16_t m_usSize1 = 0;
    uint16_t m_usSize2 = 0;
    BSS::FixedWStringC<FILE_NAME_SIZE> m_wstrImageFileName;
    BSS::FixedWStringC<FILE_EXTENSION_SIZE> m_wstrImageFileExtension;
    BSS::FixedWStringC<DESCRIPTION_SIZE> m_wstrImageDescription;
    // Zero is itself a date in this count, midnight at the start of 17 November 1858.
    double m_dTime = 0.0;
    uint32_t m_ulCode10 = 0;
    uint32_t m_ulCode09 = 0;
};

// Data half of the camera description. Pixel size and focal length share a unit, so their quotient
// is a pure number: a focal length of 12 and a pixel size of 0.002 make 6000 pixels.
class ImgCameraInfoImplC : public API::ImplObjectC {
public:
    ImgCameraInfoImplC() = default;
    ImgCameraInfoImplC(const ImgCameraInfoImplC&) = default;
    ImgCameraInfoImplC& operator=(const ImgCameraInfoImplC&) = default;
    ~ImgCameraInfoImplC() override = default;

    API::BaseC* GetApiObject() override;
    bool operator==(const ImgCameraInfoImplC& o) const;

    uint32_t GetCode1() const { return m_ulCode1; }
    uint32_t GetCameraCode() const { return m_ulCameraCode; }
    uint32_t GetCode3() const { return m_ulCode3; }
    // Size of one pixel in x, in the unit of the focal length.
    double GetPixelSize() const { return m_dPixelSize; }
    // Pixel height divided by pixel width.
    double GetPixelAspect() const { return m_dPixelAspect; }
    uint16_t GetSmallCode1() const { return m_usSmallCode1; }
    uint16_t GetSmallCode2() const { return m_usSmallCode2; }
    double GetValue1() const { return m_dValue1; }
    double GetValue2() const { return m_dValue2; }
    uint32_t GetCode4() const { return m_ulCode4; }
    uint32_t GetCode5() const { return m_ulCode5; }
    void SetCode1(uint32_t v) { m_ulCode1 = v; }
    void SetCameraCode(uint32_t v) { m_ulCameraCode = v; }
    void SetCode3(uint32_t v) { m_ulCode3 = v; }
    // Stored unchecked; zero and negative sizes are accepted, so code that divides by the size has
    // to test it.
    void SetPixelSize(double v) { m_dPixelSize = v; }
    // Height over width, not the reverse: with a pixel size of 0.002 and an aspect of 1.5 the
    // pixel is 0.003 high.
    void SetPixelAspect(double v) { m_dPixelAspect = v; }
    void SetSmallCode1(uint16_t v) { m_usSmallCode1 = v; }
    void SetSmallCode2(uint16_t v) { m_usSmallCode2 = v; }
    void SetValue1(double v) { m_dValue1 = v; }
    void SetValue2(double v) { m_dValue2 = v; }
    void SetCode4(uint32_t v) { m_ulCode4 = v; }
    void SetCode5(uint32_t v) { m_ulCode5 = v; }

    uint32_t m_ulCode1 = 0;
    uint32_t m_ulCameraCode = 0;
    uint32_t m_ulCode3 = 0;
    double m_dPixelSize = 0.0;
    // The default is 0 and not the 1 of a square pixel, so a default object gives a pixel height
    // of 0 until the aspect is set.
    double m_dPixelAspect = 0.0;
    uint16_t m_usSmallCode1 = 0;
    uint16_t m_usSmallCode2 = 0;
    double m_dValue1 = 0.0;
    double m_dValue2 = 0.0;
    uint32_t m_ulCode4 = 0;
    uint32_t m_ulCode5 = 0;
};

// A code and eight values; value 3 is the focal length.
class ImgInteriorOrientationImplC : public API::ImplObjectC {
public:
    // Sizes the array, limits GetParam and SetParam and drives the loop of the comparison, so
    // these stay in step when it changes.
    static constexpr int PARAM_COUNT = 8;

    ImgInteriorOrientationImplC() = default;
    ImgInteriorOrientationImplC(const ImgInteriorOrientationImplC&) = default;
    ImgInteriorOrientationImplC& operator=(const ImgInteriorOrientationImplC&) = default;
    ~ImgInteriorOrientationImplC() override = default;

    API::BaseC* GetApiObject() override;
    bool operator==(const ImgInteriorOrientationImplC& o) const;

    uint32_t GetCode() const { return m_ulCode; }
    void SetCode(uint32_t v) { m_ulCode = v; }
    // Values by number 1 to 8; other numbers read 0 and write nothing.
    double GetParam(int n) const { return n >= 1 && n <= PARAM_COUNT ? m_adParam[n - 1] : 0.0; }
    // Numbers start at 1: n = 3 writes index 2, the focal length. With n = 0 or n = 9 nothing is
    // stored and the caller gets no sign of it.
    void SetParam(int n, double v) {
        if (n >= 1 && n <= PARAM_COUNT) m_adParam[n - 1] = v;
    }
    // The named getters follow the same numbering, one above the array index. Values 6 to 8 have
    // no named getter and are reached through GetParam.
    double GetParam1() const { return m_adParam[0]; }
    double GetParam2() const { return m_adParam[1]; }
    // Same element as GetParam(3), so a value written with SetParam(3, v) is read back here.
    double GetFocalLength() const { return m_adParam[2]; }
    double GetParam4() const { return m_adParam[3]; }
    double GetParam5() const { return m_adParam[4]; }
    void SetFocalLength(double v) { m_adParam[2] = v; }

    uint32_t m_ulCode = 0;
    // The empty braces set all eight values to 0. A default object thus has focal length 0, which
    // must not be used as a divisor.
    double m_adParam[PARAM_COUNT] = {};
};

// Offsets 1 to 3 (the projection centre relative to the instrument centre, in the camera's
// frame) and angles 1 to 3 (the rotation of the camera relative to the telescope).
class ImgExteriorOrientationImplC : public API::ImplObjectC {
public:
    ImgExteriorOrientationImplC() = default;
    ImgExteriorOrientationImplC(const ImgExteriorOrientationImplC&) = default;
    ImgExteriorOrientationImplC& operator=(const ImgExteriorOrientationImplC&) = default;
    ~ImgExteriorOrientationImplC() override = default;

    API::BaseC* GetApiObject() override;
    bool operator==(const ImgExteriorOrientationImplC& o) const;

    double GetOffset1() const { return m_dOffset1; }
    double GetOffset2() const { return m_dOffset2; }
    double GetOffset3() const { return m_dOffset3; }
    // The angles are kept by number only. The class applies no rotation and does not record an
    // axis or an order for them.
    double GetAngle1() const { return m_dAngle1; }
    double GetAngle2() const { return m_dAngle2; }
    double GetAngle3() const { return m_dAngle3; }
    void SetOffset1(double v) { m_dOffset1 = v; }
    void SetOffset2(double v) { m_dOffset2 = v; }
    void SetOffset3(double v) { m_dOffset3 = v; }
    void SetAngle1(double v) { m_dAngle1 = v; }
    void SetAngle2(double v) { m_dAngle2 = v; }
    void SetAngle3(double v) { m_dAngle3 = v; }

    // All six values start at 0, which describes a projection centre at the instrument centre and
    // a camera aligned with the telescope.
    double m_dOffset1 = 0.0;
    double m_dOffset2 = 0.0;
    double m_dOffset3 = 0.0;
    double m_dAngle1 = 0.0;
    double m_dAngle2 = 0.0;
    double m_dAngle3 = 0.0;
};

// Origin of the window on the sensor (x, y) and its width and height in pixels.
class ImgChipWindowInfoImplC : public API::ImplObjectC {
public:
    ImgChipWindowInfoImplC() = default;
    ImgChipWindowInfoImplC(const ImgChipWindowInfoImplC&) = default;
    ImgChipWindowInfoImplC& operator=(const ImgChipWindowInfoImplC&) = default;
    ~ImgChipWindowInfoImplC() override = default;

    API::BaseC* GetApiObject() override;
    bool operator==(const ImgChipWindowInfoImplC& o) const;

    // The origin is measured on the sensor, so the far edge in x is x plus width: an origin of 100
    // and a width of 640 end at 740.
    double GetX() const { return m_dX; }
    double GetY() const { return m_dY; }
    double GetWidth() const { return m_dWidth; }
    double GetHeight() const { return m_dHeight; }
    void SetX(double v) { m_dX = v; }
    void SetY(double v) { m_dY = v; }
    // Neither the sign nor the sensor size is checked, here or in the other setters of the window.
    void SetWidth(double v) { m_dWidth = v; }
    void SetHeight(double v) { m_dHeight = v; }

    // Kept as doubles, so fractions of a pixel are possible. The default is a window of zero size
    // at the sensor origin.
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
};

// Wrapper half of an image. Its accessors keep no values of their own but go through Impl(), so
// the rules of ImgImageImplC hold here too: flags are not checked on reading, and texts can be
// refused on writing.
class ImgImageC : public API::BaseC {
    // The methods that follow have no access label, so they take the access the macro leaves in
    // force. The macro has to stay ahead of them.
    SDI_VALUE_WRAPPER(ImgImageC, ImgImageImplC)
    bool operator==(const ImgImageC& o) const { return Impl() == o.Impl(); }

    uint32_t GetAttr16() const { return Impl().GetAttr16(); }
    uint32_t GetAttr15() const { return Impl().GetAttr15(); }
    uint32_t GetAttr03() const { return Impl().GetAttr03(); }
    uint32_t GetAttr08() const { return Impl().GetAttr08(); }
    uint32_t GetAttr19() const { return Impl().GetAttr19(); }
    uint32_t GetAttr02() const { return Impl().GetAttr02(); }
    double GetAttr11() const { return Impl().GetAttr11(); }
    double GetAttr20() const { return Impl().GetAttr20(); }
    double GetAttr18() const { return Impl().GetAttr18(); }
    double GetAttr17() const { return Impl().GetAttr17(); }
    uint32_t GetAttr05() const { return Impl().GetAttr05(); }
    uint16_t GetAttr07() const { return Impl().GetAttr07(); }
    uint16_t GetAttr06() const { return Impl().GetAttr06(); }
    const char16_t* GetAttr14() const { return Impl().GetAttr14(); }
    const char16_t* GetAttr13() const { return Impl().GetAttr13(); }
    const char16_t* GetAttr12() const { return Impl().GetAttr12(); }
    double GetAttr04() const { return Impl().GetAttr04(); }
    uint32_t GetAttr10() const { return Impl().GetAttr10(); }
    uint32_t GetAttr09() const { return Impl().GetAttr09(); }

    void SetAttr16(uint32_t v) { Impl().SetAttr16(v); }
    void SetAttr15(uint32_t v) { Impl().SetAttr15(v); }
    void SetAttr03(uint32_t v) { Impl().SetAttr03(v); }
    void SetAttr08(uint32_t v) { Impl().SetAttr08(v); }
    void SetAttr19(uint32_t v) { Impl().SetAttr19(v); }
    void SetAttr02(uint32_t v) { Impl().SetAttr02(v); }
    void SetAttr11(double v) { Impl().SetAttr11(v); }
    void SetAttr20(double v) { Impl().SetAttr20(v); }
    void SetAttr18(double v) { Impl().SetAttr18(v); }
    void SetAttr17(double v) { Impl().SetAttr17(v); }
    void SetAttr05(uint32_t v) { Impl().SetAttr05(v); }
    void SetAttr07(uint16_t v) { Impl().SetAttr07(v); }
    void SetAttr06(uint16_t v) { Impl().SetAttr06(v); }
    // On false the earlier name is still in place, so an ignored result can leave an image
    // carrying the wrong file name.
    bool SetAttr14(const char16_t* text) { return Impl().SetAttr14(text); }
    bool SetAttr13(const char16_t* text) { return Impl().SetAttr13(text); }
    bool SetAttr12(const char16_t* text) { return Impl().SetAttr12(text); }
    void SetAttr04(double v) { Impl().SetAttr04(v); }
    void SetAttr10(uint32_t v) { Impl().SetAttr10(v); }
    void SetAttr09(uint32_t v) { Impl().SetAttr09(v); }
};

// Offers three of the eleven camera values, while equality compares all eleven. Two cameras can
// therefore agree in every getter here and still be unequal.
class ImgCameraInfoC : public API::BaseC {
    SDI_VALUE_WRAPPER(ImgCameraInfoC, ImgCameraInfoImplC)
    bool operator==(const ImgCameraInfoC& o) const { return Impl() == o.Impl(); }
    uint32_t GetCameraCode() const { return Impl().m_ulCameraCode; }
    double GetPixelSize() const { return Impl().m_dPixelSize; }
    double GetPixelAspect() const { return Impl().m_dPixelAspect; }
};

// Offers values 1 to 5; the code and values 6 to 8 have no getter here but still count in the
// comparison.
class ImgInteriorOrientationC : public API::BaseC {
    SDI_VALUE_WRAPPER(ImgInteriorOrientationC, ImgInteriorOrientationImplC)
    bool operator==(const ImgInteriorOrientationC& o) const { return Impl() == o.Impl(); }
    double GetParam1() const { return Impl().GetParam1(); }
    double GetParam2() const { return Impl().GetParam2(); }
    double GetFocalLength() const { return Impl().GetFocalLength(); }
    double GetParam4() const { return Impl().GetParam4(); }
    double GetParam5() const { return Impl().GetParam5(); }
};

// Reads all six members of the implementation directly, so everything the comparison looks at can
// also be seen here.
class ImgExteriorOrientationC : public API::BaseC {
    SDI_VALUE_WRAPPER(ImgExteriorOrientationC, ImgExteriorOrientationImplC)
    bool operator==(const ImgExteriorOrientationC& o) const { return Impl() == o.Impl(); }
    double GetOffset1() const { return Impl().m_dOffset1; }
    double GetOffset2() const { return Impl().m_dOffset2; }
    double GetOffset3() const { return Impl().m_dOffset3; }
    double GetAngle1() const { return Impl().m_dAngle1; }
    double GetAngle2() const { return Impl().m_dAngle2; }
    double GetAngle3() const { return Impl().m_dAngle3; }
};

// Reads the four window members; unlike the implementation class, it declares no setters below.
class ImgChipWindowInfoC : public API::BaseC {
    SDI_VALUE_WRAPPER(ImgChipWindowInfoC, ImgChipWindowInfoImplC)
    bool operator==(const ImgChipWindowInfoC& o) const { return Impl() == o.Impl(); }
    double GetX() const { return Impl().m_dX; }
    double GetY() const { return Impl().m_dY; }
    double GetWidth() const { return Impl().m_dWidth; }
    double GetHeight() const { return Impl().m_dHeight; }
};

}  // namespace SDI
