#include "Bss_Uti/BSS_UTI_Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BSS::UTI;

TEST(Codec, LittleEndianGoldenBytes) {
    ByteVectorT b;
    PutU16(b, 0x1234);
    PutU32(b, 0xA1B2C3D4u);
    PutI16(b, -2);
    PutF64(b, 1.0);
    const uint8_t golden[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF,
                              0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    ASSERT_EQ(b.size(), sizeof golden);
    for (std::size_t i = 0; i < sizeof golden; ++i) EXPECT_EQ(b[i], golden[i]) << i;
}

TEST(Codec, RoundTripAndNaN) {
    ByteVectorT b;
    PutU64(b, 0x0102030405060708ull);
    PutI32(b, std::numeric_limits<int32_t>::min());
    PutF32(b, -0.5f);
    PutF64(b, std::numeric_limits<double>::quiet_NaN());
    PutI8(b, -128);
    const char16_t text[] = u"Aé";
    PutUtf16(b, text, 2);
    ByteReaderC r(b);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.i32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.f32(), -0.5f);
    EXPECT_TRUE(std::isnan(r.f64()));
    EXPECT_EQ(r.i8(), -128);
    char16_t out[2];
    EXPECT_TRUE(r.utf16(out, 2));
    EXPECT_EQ(out[1], u'é');
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Codec, ReaderFailsAtLimitAndStaysFailed) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReaderC r(data, sizeof data);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u16(), 0);  // one byte left: fails
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // stays failed even though a byte remains
    uint8_t buf[8];
    EXPECT_FALSE(r.bytes(buf, 1));
}
