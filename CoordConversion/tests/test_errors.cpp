// Error table, throw functions and formatting operators of the conversion error type.
#include <gtest/gtest.h>

#include <string>

#include "conversion/CVT_Error.h"
#include "CvtTestSupport.h"

namespace {

using cvttest::Caught;

// Checks how a conversion error gets its text. GetErrorText maps an id to a fixed text, ThrowError
// and its S and W forms put the caller's detail behind that text, and the stream operators append
// formatted values to an existing error. Most tests run a throwing lambda through Caught, which
// hands back the error for its id and text to be compared. Spelling, trailing blanks and empty
// texts are compared exactly, so changing a table text breaks tests here.
TEST(CvtErrors, TableTextsVerbatim) {
    const struct {
        uint32_t id;
        const char* text;
    } cases[] = {
        {0, "No Error has occured"},
        {10, "A severe conversion failure has occured. "},
        {11, "No coordinate system -> Calculation not possible! "},
        {12, "No map projection -> Calculation not possible"},
        {13, "The datum kind for the target could not be reached"},
        {14, "The system kind for the target could not be reached"},
        {15, "The height kind for the target could not be reached"},
        {16, "The position has an not valid undulation"},
        {20, "A severe projection failure has occured. "},
        {21, "Point is outside the projection! "},
        {30, "A severe transformation failure has occured. "},
        {40, "A severe residual failure has occured. "},
        {50, "A severe determination failure has occured. "},
        {51, ""},
        {55, ""},
        {60, "A severe geoid failure has occured. "},
        {61, "Point is outside of field file! "},
        {70, "A severe lgrm failure has occured. "},
        {71, "Point is outside of field file! "},
        {72, ""},
        {9999, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(CVT::GetErrorText(c.id), c.text) << c.id;
}

TEST(CvtErrors, ThrowErrorComposesText) {
    auto e = Caught([] { CVT::ThrowError(10, "", 0); });
    EXPECT_EQ(e.GetId(), 10u);
    EXPECT_STREQ(e.what(), "A severe conversion failure has occured. ");
    // A null detail is accepted and, even with 1 as the last argument, leaves the table text
    // standing.
    e = Caught([] { CVT::ThrowError(10, nullptr, 1); });
    EXPECT_STREQ(e.what(), "A severe conversion failure has occured. ");
    e = Caught([] { CVT::ThrowError(60, "No Geoid File", 0); });
    EXPECT_STREQ(e.what(), "A severe geoid failure has occured. No Geoid File");
    // No separator is inserted: text 13 has no trailing blank, so the words run together as
    // "reachedWrong".
    e = Caught([] { CVT::ThrowError(13, "Wrong datum kind", 0); });
    EXPECT_STREQ(e.what(), "The datum kind for the target could not be reachedWrong datum kind");
    // An id without a table text is kept, and the message is the detail alone.
    e = Caught([] { CVT::ThrowError(99, "detail", 0); });
    EXPECT_EQ(e.GetId(), 99u);
    EXPECT_STREQ(e.what(), "detail");
    e = Caught([] { CVT::ThrowErrorS(21, std::string("x"), 0); });
    EXPECT_STREQ(e.what(), "Point is outside the projection! x");
}

TEST(CvtErrors, RaisedAgainWithReplaceKeepsIdAndText) {
    const auto first = Caught([] { CVT::ThrowError(30, "Wrong Transformation Type", 0); });
    // The 1 makes the passed text replace the table text; with 0, text 30 would appear twice,
    // since first.what() already begins with it.
    const auto again = Caught([&] { CVT::ThrowError(first.GetId(), first.what(), 1); });
    EXPECT_EQ(again.GetId(), 30u);
    EXPECT_STREQ(again.what(), first.what());
}

TEST(CvtErrors, WideTextKeepsThirtyOneCharacters) {
    const char16_t* forty = u"0123456789012345678901234567890123456789";
    const auto e = Caught([&] { CVT::ThrowErrorW(20, forty, 0); });
    // Of the 40 characters 31 remain, and the narrow text does not receive the wide detail.
    EXPECT_EQ(std::u16string(e.GetWideText()), std::u16string(forty).substr(0, 31));
    EXPECT_STREQ(e.what(), "A severe projection failure has occured. ");
    CVT::ErrorC copy(e);
    EXPECT_EQ(std::u16string(copy.GetWideText()), std::u16string(forty).substr(0, 31));
}

TEST(CvtErrors, StreamOperatorsFormat) {
    CVT::ErrorC e(9999);
    e << static_cast<short>(-1) << ' ' << static_cast<unsigned short>(65535) << ' ' << 0.5f << ' '
      << 1e20 << ' ' << int32_t(-7) << ' ' << uint32_t(7) << ' ' << "t" << std::string("s");
    // Numbers follow a fixed format: 1e20 becomes "1E+20", and the unsigned short stays 65535
    // instead of turning into -1.
    EXPECT_STREQ(e.what(), "-1 65535 0.5 1E+20 -7 7 ts");
    CVT::ErrorC f(21);
    f << e;
    EXPECT_EQ(std::string(f.what()), std::string(CVT::GetErrorText(21)) + e.what());
    // SetId discards everything streamed so far and starts again from the table text of the new
    // id.
    f.SetId(12);
    EXPECT_STREQ(f.what(), "No map projection -> Calculation not possible");
}

TEST(CvtErrors, CatchableThroughEveryBaseAndClonable) {
    try {
        CVT::ThrowError(40, "wrong distribution kind", 0);
    } catch (const BSS::UTI::CloneableI& c) {
        // The clone belongs to the caller and is deleted through the interface below.
        BSS::UTI::CloneableI* copy = c.clone();
        auto* err = dynamic_cast<CVT::ErrorC*>(copy);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->GetId(), 40u);
        delete copy;
    }
    EXPECT_THROW(CVT::ThrowError(40, "", 0), std::exception);
}

}  // namespace
