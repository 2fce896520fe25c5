/*
 * Stores image texts within fixed capacities and compares the five kinds of image value exactly. A
 * text setter measures its text before touching the member, then either stores it whole or leaves
 * the old text in place, so the caller has to look at the returned bool. The comparisons stop at
 * the first member that differs, and the wrappers' own equality in the header ends up here. The
 * macro lists at the end pair each implementation type with its wrapper type.
 */
#include "SDI_ImgData.h"

namespace SDI {

namespace {

// Stores text when it fits the capacity; a null text counts as empty.
template <uint32_t N>
bool StoreText(BSS::FixedWStringC<N>& member, const char16_t* text) {
    size_t len = 0;
    // The scan gives up at N + 1 units, so a long text is not read to its end. With N = 10, a text
    // of 10 units ends at len 10 and is stored; one of 11 or more ends at len 11 and is refused.
    if (text)
        while (len <= N && text[len]) ++len;
    if (len > N) return false;
    // Reached only with at most N units, so the member never receives a shortened text.
    member = BSS::FixedWStringC<N>(text);
    return true;
}

}  // namespace

bool ImgImageImplC::SetAttr14(const char16_t* text) { return StoreText(m_wstrImageFileName, text); }
bool ImgImageImplC::SetAttr13(const char16_t* text) {
    return StoreText(m_wstrImageFileExtension, text);
}
bool ImgImageImplC::SetAttr12(const char16_t* text) {
    return StoreText(m_wstrImageDescription, text);
}

// Exact comparison in member order; doubles compare as numbers (NaN never equal).
bool ImgImageImplC::operator==(const ImgImageImplC& o) const {
    // All 19 members take part. A member added to the class but not here would let two different
    // images compare equal. As numbers, 0.0 and -0.0 are equal.
    return m_ulCode == o.m_ulCode && m_ulImageKind == o.m_ulImageKind &&
           m_ulCameraType == o.m_ulCameraType && m_ulCode08 == o.m_ulCode08 &&
           m_ulCode19 == o.m_ulCode19 && m_ulAngleFlags == o.m_ulAngleFlags &&
           m_dHzAngle == o.m_dHzAngle && m_dVAngle == o.m_dVAngle &&
           m_dValue18 == o.m_dValue18 && m_dThirdAngle == o.m_dThirdAngle &&
           m_ulCode05 == o.m_ulCode05 && m_usSize1 == o.m_usSize1 && m_usSize2 == o.m_usSize2 &&
           m_wstrImageFileName == o.m_wstrImageFileName &&
           m_wstrImageFileExtension == o.m_wstrImageFileExtension &&
           m_wstrImageDescription == o.m_wstrImageDescription && m_dTime == o.m_dTime &&
           m_ulCode10 == o.m_ulCode10 && m_ulCode09 == o.m_ulCode09;
}

bool ImgCameraInfoImplC::operator==(const ImgCameraInfoImplC& o) const {
    return m_ulCode1 == o.m_ulCode1 && m_ulCameraCode == o.m_ulCameraCode &&
           m_ulCode3 == o.m_ulCode3 && m_dPixelSize == o.m_dPixelSize &&
           m_dPixelAspect == o.m_dPixelAspect && m_usSmallCode1 == o.m_usSmallCode1 &&
           m_usSmallCode2 == o.m_usSmallCode2 && m_dValue1 == o.m_dValue1 &&
           m_dValue2 == o.m_dValue2 && m_ulCode4 == o.m_ulCode4 && m_ulCode5 == o.m_ulCode5;
}

bool ImgInteriorOrientationImplC::operator==(const ImgInteriorOrientationImplC& o) const {
    if (m_ulCode != o.m_ulCode) return false;
    // One NaN among the eight values is enough to give false, even when an object is compared with
    // itself.
    for (int i = 0; i < PARAM_COUNT; ++i)
        if (!(m_adParam[i] == o.m_adParam[i])) return false;
    return true;
}

bool ImgExteriorOrientationImplC::operator==(const ImgExteriorOrientationImplC& o) const {
    return m_dOffset1 == o.m_dOffset1 && m_dOffset2 == o.m_dOffset2 &&
           m_dOffset3 == o.m_dOffset3 && m_dAngle1 == o.m_dAngle1 && m_dAngle2 == o.m_dAngle2 &&
           m_dAngle3 == o.m_dAngle3;
}

bool ImgChipWindowInfoImplC::operator==(const ImgChipWindowInfoImplC& o) const {
    return m_dX == o.m_dX && m_dY == o.m_dY && m_dWidth == o.m_dWidth &&
           m_dHeight == o.m_dHeight;
}

// The implementation type comes first and the wrapper second; the list below names the same five
// pairs the other way round.
SDI_IMPL_API_OBJECT(ImgImageImplC, ImgImageC)
SDI_IMPL_API_OBJECT(ImgCameraInfoImplC, ImgCameraInfoC)
SDI_IMPL_API_OBJECT(ImgInteriorOrientationImplC, ImgInteriorOrientationC)
SDI_IMPL_API_OBJECT(ImgExteriorOrientationImplC, ImgExteriorOrientationC)
SDI_IMPL_API_OBJECT(ImgChipWindowInfoImplC, ImgChipWindowInfoC)

SDI_VALUE_WRAPPER_DEFINE(ImgImageC, ImgImageImplC)
SDI_VALUE_WRAPPER_DEFINE(ImgCameraInfoC, ImgCameraInfoImplC)
SDI_VALUE_WRAPPER_DEFINE(ImgInteriorOrientationC, ImgInteriorOrientationImplC)
SDI_VALUE_WRAPPER_DEFINE(ImgExteriorOrientationC, ImgExteriorOrientationImplC)
SDI_VALUE_WRAPPER_DEFINE(ImgChipWindowInfoC, ImgChipWindowInfoImplC)

}  // namespace SDI
