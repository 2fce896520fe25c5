// The display-attribute block: golden bytes and a round trip bit for bit; it lies over a
// code descriptor's record fields 8-15.
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "ODM_KS7DisplayAttributes.h"
#include "records/KS7_CodeRecords.h"

using namespace ODM;

namespace {

// Writes an attribute set into its 20-byte block, compares it with fixed bytes, then reads it back
// and writes it again. Comparing the second block covers all fields at once.
TEST(DisplayAttributes, GoldenBytesAndRoundTrip) {
    DisplayAttributesC a;
    a.setLineColor(0xFF00A1B2);
    a.setAttribute1(0x0102);
    a.setAttribute2(0xFFFF);
    a.setAttribute3(0x8000);
    a.setLineWidth(7);
    a.setLineStyle(4);
    a.setFillPattern(16);
    a.setFillColor(0x00C0FFEE);
    uint8_t block[DISPLAY_ATTRIBUTES_SIZE];
    // A filler that is not zero makes bytes the writer skips show up as differences.
    std::memset(block, 0xAA, sizeof block);
    writeDisplayAttributes(a, block);
    // Numbers lie low byte first: 0xFF00A1B2 becomes B2 A1 00 FF and 0x0102 becomes 02 01.
    const uint8_t golden[DISPLAY_ATTRIBUTES_SIZE] = {0xB2, 0xA1, 0x00, 0xFF, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0x80,
                                                     0x07, 0x00, 0x04, 0x00, 0x10, 0x00, 0xEE, 0xFF, 0xC0, 0x00};
    EXPECT_EQ(0, std::memcmp(golden, block, sizeof block));
    DisplayAttributesC b;
    readDisplayAttributes(block, b);
    uint8_t again[DISPLAY_ATTRIBUTES_SIZE];
    writeDisplayAttributes(b, again);
    EXPECT_EQ(0, std::memcmp(block, again, sizeof block));
    EXPECT_EQ(0xFF00A1B2u, b.getLineColor());
    EXPECT_EQ(0x00C0FFEEu, b.getFillColor());
}

// The descriptor record's fields 8-15 are the block, contiguous.
static_assert(offsetof(KS7_CODEDESCRIPTOR, field15) - offsetof(KS7_CODEDESCRIPTOR, field8) + 4 ==
              DISPLAY_ATTRIBUTES_SIZE);
// Six two-byte values run from offset 4 to 16, between the two four-byte colors, so field14 must
// start at 14.
static_assert(offsetof(KS7_CODEDESCRIPTOR, field9) == offsetof(KS7_CODEDESCRIPTOR, field8) + 4);
static_assert(offsetof(KS7_CODEDESCRIPTOR, field14) == offsetof(KS7_CODEDESCRIPTOR, field8) + 14);

}  // namespace
