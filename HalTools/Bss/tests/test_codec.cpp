/*
 * Pins down the byte format of the codec and the failure behaviour of its reader. Values are
 * appended to a byte vector with the Put functions and read back in the same order through
 * ByteReaderC, or encoded and decoded directly in a raw buffer. Fixed expected bytes guard the
 * format itself, since a round trip alone would also pass if writer and reader shared the same
 * wrong byte order.
 */
#include "Bss_Uti/BSS_UTI_Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace BSS::UTI;

TEST(Codec, LittleEndianGoldenBytes) {
    ByteVectorT b;
    PutU16(b, 0x1234);
    PutU32(b, 0xA1B2C3D4u);
    PutI16(b, -2);
    PutF64(b, 1.0);
    // The groups are 0x1234, 0xA1B2C3D4, -2 as 0xFFFE and 1.0 as 0x3FF0000000000000, each with its
    // lowest byte first: 2 + 4 + 2 + 8 = 16 bytes.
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
    // A NaN compares unequal even to itself, so the class of the value is tested instead of
    // equality.
    EXPECT_TRUE(std::isnan(r.f64()));
    EXPECT_EQ(r.i8(), -128);
    char16_t out[2];
    EXPECT_TRUE(r.utf16(out, 2));
    EXPECT_EQ(out[1], u'é');
    EXPECT_TRUE(r.ok());
    // Nothing may be left over; a reader that took fewer bytes than the writer put would show
    // here.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Codec, ReaderFailsAtLimitAndStaysFailed) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReaderC r(data, sizeof data);
    EXPECT_EQ(r.u16(), 0x0201);
    // A two-byte read with one byte left yields 0 and marks the reader as failed. The 0 alone
    // proves nothing, as it is also a valid value, so callers have to ask ok().
    EXPECT_EQ(r.u16(), 0);  // one byte left: fails
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // stays failed even though a byte remains
    uint8_t buf[8];
    EXPECT_FALSE(r.bytes(buf, 1));
}

// 32- and 64-bit values against the byte-by-byte definition of little-endian order (byte i
// holds bits 8i..8i+7), written and read at every alignment, signed and real values
// through the same bits (negative zero, a NaN with payload, the smallest subnormal).
TEST(Codec, WideValuesMatchTheByteDefinitionAtEveryAlignment) {
    const uint64_t cases[] = {0u,
                              1u,
                              0x7Fu,
                              0x80u,
                              0xFFu,
                              0x100u,
                              0x01020304u,
                              0x7FFFFFFFu,
                              0x80000000u,
                              0xFFFFFFFFu,
                              0x100000000ull,
                              0x0102030405060708ull,
                              0x7FFFFFFFFFFFFFFFull,
                              0xFFFFFFFFFFFFFFFFull,
                              0x8000000000000000ull,                 // -0.0
                              0x7FF8000000000001ull,                 // NaN with payload
                              0x0000000000000001ull,                 // smallest subnormal
                              0xDEADBEEFCAFEF00Dull};
    for (const uint64_t v : cases) {
        // Keeps the low half, so 0x0102030405060708 also tests the 32-bit functions with
        // 0x05060708.
        const uint32_t v32 = static_cast<uint32_t>(v);
        uint8_t want32[4], want64[8];
        for (int i = 0; i < 4; ++i) want32[i] = static_cast<uint8_t>(v32 >> (8 * i));
        for (int i = 0; i < 8; ++i) want64[i] = static_cast<uint8_t>(v >> (8 * i));
        // Offsets 0 to 7 cover each position relative to an 8-byte boundary. At offset 7 a 64-bit
        // value fills bytes 7 to 14, which leaves byte 15 of the buffer for the check behind it.
        for (int at = 0; at < 8; ++at) {
            uint8_t buf[16] = {};
            EncodeU32(buf + at, v32);
            EXPECT_EQ(std::memcmp(buf + at, want32, 4), 0) << std::hex << v << " at " << at;
            EXPECT_EQ(DecodeU32(buf + at), v32) << std::hex << v << " at " << at;
            EXPECT_EQ(DecodeI32(buf + at), static_cast<int32_t>(v32)) << std::hex << v;
            float f;
            // Bits are moved with memcpy and compared as integers, because a comparison of real
            // values would reject equal NaNs and accept 0.0 for -0.0.
            std::memcpy(&f, &v32, 4);
            uint32_t fbits;
            const float back = DecodeF32(buf + at);
            std::memcpy(&fbits, &back, 4);
            EXPECT_EQ(fbits, v32) << std::hex << v;
            // The fill pattern makes a stray write beside the value visible, and it removes the
            // bytes of the previous encoding, so the next comparison cannot pass on old content.
            std::memset(buf, 0xAA, sizeof buf);
            EncodeF32(buf + at, f);
            EXPECT_EQ(std::memcmp(buf + at, want32, 4), 0) << std::hex << v;
            EXPECT_EQ(buf[at + 4], 0xAA) << "no byte written behind the value";

            std::memset(buf, 0, sizeof buf);
            EncodeU64(buf + at, v);
            EXPECT_EQ(std::memcmp(buf + at, want64, 8), 0) << std::hex << v << " at " << at;
            EXPECT_EQ(DecodeU64(buf + at), v) << std::hex << v << " at " << at;
            EXPECT_EQ(DecodeI64(buf + at), static_cast<int64_t>(v)) << std::hex << v;
            double d;
            std::memcpy(&d, &v, 8);
            uint64_t dbits;
            const double dback = DecodeF64(buf + at);
            std::memcpy(&dbits, &dback, 8);
            EXPECT_EQ(dbits, v) << std::hex << v;
            std::memset(buf, 0xAA, sizeof buf);
            EncodeI64(buf + at, static_cast<int64_t>(v));
            EXPECT_EQ(std::memcmp(buf + at, want64, 8), 0) << std::hex << v;
            EXPECT_EQ(buf[at + 8], 0xAA) << "no byte written behind the value";
            // At offset 0 there is no byte in front of the value to look at.
            if (at > 0) {
                EXPECT_EQ(buf[at - 1], 0xAA) << "no byte written before the value";
            }
        }
    }
}
