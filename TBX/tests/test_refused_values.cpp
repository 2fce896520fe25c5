// The tally of values the conversion refused in a run: each cause once, in the order first
// met, with the number of positions it left out; a position refused again at once for the
// same cause (asked in another system) is one value; past the bound of causes the rest are
// "other causes"; a take starts the count anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TBX_RefusedValues.h"
#include "conversion/CVT_Error.h"

namespace {

CVT::ErrorC Refusal(const std::string& text) {
    try {
        CVT::ThrowError(21, text.c_str(), 1);
    } catch (const CVT::ErrorC& e) {
        return e;
    }
    return CVT::ErrorC();
}

TEST(RefusedValues, EachCauseOnceWithItsValues) {
    (void)TBX::TakeRefusedValues();
    const CVT::ErrorC outside = Refusal("Outside of the grid"), far = Refusal("Too far");
    TBX::NoteRefusedValue(outside, 1, 2, 3);
    TBX::NoteRefusedValue(outside, 1, 2, 3);   // its other systems: the same value
    TBX::NoteRefusedValue(far, 1, 2, 3);
    TBX::NoteRefusedValue(outside, 1, 2, 3);   // again after another cause: a further value
    TBX::NoteRefusedValue(outside, 4, 5, 6);
    const std::vector<TBX::RefusedValuesT> got = TBX::TakeRefusedValues();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cause, outside.what());
    EXPECT_EQ(got[0].values, 3u);
    EXPECT_EQ(got[1].cause, far.what());
    EXPECT_EQ(got[1].values, 1u);
    EXPECT_TRUE(TBX::TakeRefusedValues().empty());
    // After a take, the last position is no longer the same value.
    TBX::NoteRefusedValue(outside, 4, 5, 6);
    EXPECT_EQ(TBX::TakeRefusedValues().at(0).values, 1u);
}

TEST(RefusedValues, CausesPastTheBoundAreOtherCauses) {
    (void)TBX::TakeRefusedValues();
    const size_t many = TBX::kMaxRefusalCauses + 8;
    for (size_t i = 0; i < many; ++i) TBX::NoteRefusedValue(Refusal("cause " + std::to_string(i)), double(i), 0, 0);
    const std::vector<TBX::RefusedValuesT> got = TBX::TakeRefusedValues();
    ASSERT_EQ(got.size(), TBX::kMaxRefusalCauses);
    uint64_t total = 0;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].cause, "cause " + std::to_string(i));
        total += got[i].values;
    }
    EXPECT_EQ(got.back().cause, "other causes");
    EXPECT_EQ(total + got.back().values, many);
}

}  // namespace
