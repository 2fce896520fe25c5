/*
 * Checks that value objects start with the right defaults, copy independently, compare exactly and
 * refuse text that is too long. Most tests work on a pair: an SDI wrapper and the implementation
 * object behind it, reached through GetImpl. A test fills the implementation, in place or by
 * handing a heap object to the wrapper's constructor, and reads it back through the getters.
 * Copying a wrapper must give the target its own implementation. The tests share no changing
 * state, so their order does not matter.
 */
#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "SDI_DisplayAttributes.h"
#include "SDI_ImgData.h"
#include "SDI_OTSData.h"

namespace {

// The pair straddles the limit for names: 16 units are carried whole, while 17 leave the name
// empty instead of cut to 16.
const char16_t* kName17 = u"ABCDEFGHIJKLMNOPQ";  // 17 units
const char16_t* kName16 = u"ABCDEFGHIJKLMNOP";

TEST(DisplayAttributes, DefaultsAndCopy) {
    SDI::DisplayAttributesC a;
    EXPECT_EQ(a.GetLineColor(), 0u);
    EXPECT_EQ(a.GetFillPattern(), 0u);
    ODM::DisplayAttributesC& ia = *a.GetImpl();
    ia.setLineColor(0xFF00AA);
    ia.setLineWidth(3);
    ia.setLineStyle(4);
    ia.setFillPattern(16);
    ia.setFillColor(0x123456);
    ia.setAttribute2(77);
    // The copy is taken before the source's line colour changes to 1. If both wrappers shared one
    // implementation, b would read 1 instead of 0xFF00AA.
    SDI::DisplayAttributesC b(a);
    ia.setLineColor(1);
    EXPECT_EQ(b.GetLineColor(), 0xFF00AAu);
    EXPECT_EQ(b.GetLineWidth(), 3u);
    EXPECT_EQ(b.GetLineStyle(), 4u);
    EXPECT_EQ(b.GetFillPattern(), 16u);
    EXPECT_EQ(b.GetFillColor(), 0x123456u);
    EXPECT_EQ(b.GetImpl()->getAttribute2(), 77u);
}

TEST(OTSValues, Defaults) {
    SDI::OTSSetupDataC setup;
    const ODM::OTSSetupDataC& s = *setup.GetImpl();
    EXPECT_EQ(s.GetTime(), 0.0);
    EXPECT_EQ(s.GetCode(), 0u);
    EXPECT_EQ(s.GetSetupMethod(), 0u);
    EXPECT_EQ(s.GetOrientationCorrection(), 0.0);
    EXPECT_EQ(s.GetInstrumentHeight(), 0.0f);
    EXPECT_EQ(s.GetFurtherCode3(), 0u);

    SDI::OTSCorrectionDataC corr;
    EXPECT_EQ(corr.GetFactor(), 1.0);
    EXPECT_EQ(corr.GetTime(), 0.0);
    EXPECT_EQ(corr.GetValue7(), 0.0);
    EXPECT_EQ(corr.GetPpm4(), 0.0f);

    SDI::OTSCalibrationDataC cal;
    EXPECT_EQ(cal.GetValue8(), 0.0);
    ODM::OTSCalibrationDataC c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    // The wrapper takes ownership of the pointer it is given, so it needs a heap object; the
    // address of the local c would be destroyed twice.
    SDI::OTSCalibrationDataC cal2(new ODM::OTSCalibrationDataC(c));
    EXPECT_EQ(cal2.GetTime(), 1.0);
    EXPECT_EQ(cal2.GetValue8(), 8.0);
    EXPECT_EQ(cal2.GetImpl()->GetValue10(), 10.0);
}

ODM::OTSMeasDataC MakeMeasurement(const char16_t* reflector, uint32_t mask) {
    return ODM::OTSMeasDataC(reflector, 60000.5, 1.1, 1.2, 4, 8, 16, 2.5f, 31, 32, 33, 41, 42,
                             -0.0344f, 5, 6, 7, 8, 9, 10, 11, 12, 2, 3, 4, 1, mask, 2);
}

TEST(OTSValues, MeasurementCarriesUnmaskedValuesAndItsReflector) {
    SDI::OTSMeasDataC m(new ODM::OTSMeasDataC(MakeMeasurement(kName16, 0)));
    // The mask is stored beside the values and does not filter them: with mask 0 the getters below
    // still return what was passed in.
    EXPECT_EQ(m.GetValidityMask(), 0u);
    EXPECT_EQ(m.GetFloatValue(), 2.5f);
    EXPECT_EQ(m.GetDoubleValue1(), 41.0);
    EXPECT_EQ(m.GetDoubleValue2(), 42.0);
    // The f suffix matters: -0.0344 has no exact binary form, so the stored float would not equal
    // the double literal. 2.5 and 41 are exact.
    EXPECT_EQ(m.GetPrismConstant(), -0.0344f);
    EXPECT_EQ(m.GetEdmType(), 2u);
    EXPECT_EQ(m.GetPrismType(), 3u);
    EXPECT_EQ(m.GetEdmMode(), 4u);
    EXPECT_EQ(m.GetLockMode(), 1u);
    EXPECT_EQ(m.GetFace(), 2u);
    EXPECT_EQ(m.GetTripleValue3(), 33.0);
    EXPECT_EQ(m.GetImpl()->GetFurtherCode4(), 12u);
    EXPECT_EQ(m.GetImpl()->GetFurtherFloat3(), 8.0f);

    SDI::OTSMeasDataC copy(m);
    EXPECT_EQ(std::u16string(copy.GetImpl()->GetReflectorName()), kName16);
    EXPECT_EQ(copy.GetTime(), 60000.5);

    const ODM::OTSMeasDataC tooLong = MakeMeasurement(kName17, 63);
    EXPECT_EQ(std::u16string(tooLong.GetReflectorName()), u"");
    EXPECT_EQ(tooLong.GetHzAngle(), 1.1);  // the rest is stored
}

TEST(OTSValues, SetupAssignment) {
    SDI::OTSSetupDataC a(new ODM::OTSSetupDataC(60001.0, 7, 3, 0.5, 0.25, 0.125, 9.0, 1.55f,
                                                0.1f, 0.2f, 1, 2, 3));
    a = std::as_const(a);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(a.GetSetupMethod(), 3u);
    EXPECT_EQ(a.GetInstrumentHeight(), 1.55f);
    SDI::OTSSetupDataC b;
    b = a;
    a.SetOrientationCorrection(2.0);
    EXPECT_EQ(b.GetOrientationCorrection(), 0.25);
    EXPECT_EQ(a.GetOrientationCorrection(), 2.0);
    EXPECT_EQ(b.GetImpl()->GetFurtherCode2(), 2u);
}

TEST(OTSValues, InstrumentInfoTexts) {
    ODM::InstrumentInfoDataC d(u"TPS-1", 4, "TYPE", "FAM", "SN123", "EDM9", 1.5f, 1, 2, 3, 4);
    SDI::InstrumentInfoDataC w(new ODM::InstrumentInfoDataC(d));
    EXPECT_STREQ(w.GetNarrowString1(), "TYPE");
    EXPECT_STREQ(w.GetNarrowString3(), "SN123");
    SDI::InstrumentInfoDataC copy(w);
    EXPECT_STREQ(copy.GetImpl()->getEDMSerialNum(), "EDM9");
    EXPECT_STREQ(copy.GetImpl()->getInstrumentFamily(), "FAM");
    EXPECT_EQ(copy.GetImpl()->getValue(), 1.5);
    EXPECT_EQ(copy.GetImpl()->getCode4(), 4u);
    // EXPECT_NE on char pointers compares addresses, not characters, so this fails if the copy
    // points at the source's texts.
    EXPECT_NE(copy.GetNarrowString1(), w.GetNarrowString1());  // its own texts

    ODM::InstrumentInfoDataC longName(kName17, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                                      0, 0);
    EXPECT_EQ(std::u16string(longName.getInstrumentName()), u"");
    EXPECT_STREQ(longName.getInstrumentType(), "");
}

TEST(OTSValues, ImplementationCreatesItsWrapperOnce) {
    auto* d = new ODM::OTSSetupDataC;
    API::BaseC* w = d->GetApiObject();
    EXPECT_EQ(w, d->GetApiObject());
    // ASSERT rather than EXPECT, because the next line casts w without a check and calls through
    // it, which needs an object of that class.
    ASSERT_NE(dynamic_cast<SDI::OTSSetupDataC*>(w), nullptr);
    EXPECT_EQ(static_cast<SDI::OTSSetupDataC*>(w)->GetImpl(), d);
    delete w;  // destroys the implementation too
}

TEST(ImageValues, TextSettersRefuseWhatDoesNotFit) {
    SDI::ImgImageC img;
    EXPECT_TRUE(img.SetAttr13(u"JPEGJPEGJP"));  // 10
    // A refused text returns false and leaves the former one in place: after this 11-unit attempt
    // the getter still gives the 10 units.
    EXPECT_FALSE(img.SetAttr13(u"JPEGJPEGJPX"));  // 11
    EXPECT_EQ(std::u16string(img.GetAttr13()), u"JPEGJPEGJP");
    const std::u16string name64(64, u'n'), name65(65, u'n');
    EXPECT_TRUE(img.SetAttr14(name64.c_str()));
    EXPECT_FALSE(img.SetAttr14(name65.c_str()));
    EXPECT_EQ(std::u16string(img.GetAttr14()), name64);
    EXPECT_TRUE(img.SetAttr12(u"desc"));
    EXPECT_FALSE(img.SetAttr12(name65.c_str()));
    EXPECT_EQ(std::u16string(img.GetAttr12()), u"desc");
    EXPECT_TRUE(img.SetAttr12(nullptr));
    EXPECT_EQ(std::u16string(img.GetAttr12()), u"");
}

TEST(ImageValues, ExactEquality) {
    SDI::ImgImageC a, b;
    EXPECT_TRUE(a == b);
    a.SetAttr03(3);
    a.SetAttr11(1.25);
    a.SetAttr13(u"jpg");
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    b.SetAttr09(1);  // the last member counts
    EXPECT_FALSE(a == b);
    b = a;
    b.SetAttr14(u"x");
    EXPECT_FALSE(a == b);

    SDI::ImgImageC nan;
    // NaN differs from itself, so even a copy of the same value is unequal. With the -0.0 case
    // below this shows that members are compared as numbers, not bytes.
    nan.SetAttr04(std::numeric_limits<double>::quiet_NaN());
    SDI::ImgImageC nanCopy(nan);
    EXPECT_FALSE(nan == nanCopy);

    SDI::ImgCameraInfoC c1, c2;
    EXPECT_TRUE(c1 == c2);
    c2.GetImpl()->SetCode5(1);
    EXPECT_FALSE(c1 == c2);
    SDI::ImgInteriorOrientationC i1, i2;
    i2.GetImpl()->SetParam(8, 1e-300);
    EXPECT_FALSE(i1 == i2);
    SDI::ImgExteriorOrientationC e1, e2;
    e2.GetImpl()->SetAngle3(-0.0);  // -0 equals 0 as a number
    EXPECT_TRUE(e1 == e2);
    SDI::ImgChipWindowInfoC w1, w2;
    w2.GetImpl()->SetHeight(480);
    EXPECT_FALSE(w1 == w2);
}

TEST(ImageValues, DefaultsAndGetters) {
    SDI::ImgChipWindowInfoC w;
    EXPECT_EQ(w.GetX(), 0.0);
    EXPECT_EQ(w.GetY(), 0.0);
    SDI::ImgInteriorOrientationImplC io;
    // Parameters are numbered from 1 to 8 and number n gets n * 1.5, so parameter 3, which
    // GetFocalLength returns, is 4.5. Number 9 stores nothing and reads as 0.
    for (int n = 1; n <= 8; ++n) io.SetParam(n, n * 1.5);
    io.SetParam(9, 99.0);  // ignored
    SDI::ImgInteriorOrientationC wio(new SDI::ImgInteriorOrientationImplC(io));
    EXPECT_EQ(wio.GetParam1(), 1.5);
    EXPECT_EQ(wio.GetParam2(), 3.0);
    EXPECT_EQ(wio.GetFocalLength(), 4.5);
    EXPECT_EQ(wio.GetParam4(), 6.0);
    EXPECT_EQ(wio.GetParam5(), 7.5);
    EXPECT_EQ(io.GetParam(9), 0.0);
    SDI::ImgCameraInfoImplC ci;
    ci.SetPixelSize(0.005);
    ci.SetPixelAspect(1.25);
    ci.SetCameraCode(7);
    SDI::ImgCameraInfoC wci(new SDI::ImgCameraInfoImplC(ci));
    EXPECT_EQ(wci.GetPixelSize(), 0.005);
    EXPECT_EQ(wci.GetPixelAspect(), 1.25);
    EXPECT_EQ(wci.GetCameraCode(), 7u);
}

TEST(Wrappers, GetImplIsNullOnAnotherClass) {
    SDI::ImgChipWindowInfoC w;
    API::ImplObjectC* own = w.impl;
    // Once detached, the old implementation belongs to the test, hence the delete at the end.
    // SetImpl takes an object of another class, but GetImpl then answers null rather than a
    // wrongly typed pointer.
    own->DetachOwner();
    w.SetImpl(new SDI::ImgCameraInfoImplC);
    EXPECT_EQ(w.GetImpl(), nullptr);
    delete own;
}

}  // namespace
