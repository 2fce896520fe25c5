// Memory stream: growth steps, bounds of every operation, caller buffers, the header
// protocol with its in-place rewrite and skip-rest rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "GMP_Stream.h"

using namespace GMP;

namespace {

// Copies the bytes from the start of the buffer up to the length, wherever the cursor stands, and
// leaves out allocated but unused room. The result is a snapshot that later stream operations do
// not change.
std::vector<uint8_t> Content(const StreamC& s) {
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// A stored object of a chosen size filled with one byte value.
class BlobC : public PersistStreamC {
public:
    BlobC(uint32_t ulSize, uint8_t ucFill) : m_ulSize(ulSize), m_ucFill(ucFill) {}
    void GetClassVersion(uint8_t& a, uint8_t& b) const override { a = 1, b = 0; }
    uint32_t GetSizeMax() const override { return m_ulSize; }
    // Writes the header, then the fill bytes, and passes on the first failing status. The stream
    // must stand where the record begins: at the old record when bNew is false, otherwise where
    // the new one is to go.
    StatusT Save(StreamC& s, bool bNew, bool bClear) override {
        uint32_t r = 0;
        StatusT hr = WriteHeader(s, bNew, &r);
        if (hr < 0) return hr;
        // The header takes 6 of the m_ulSize bytes, so a 40-byte record carries 34 fill bytes. A
        // size below 6 would wrap the unsigned subtraction to a huge count.
        std::vector<uint8_t> v(m_ulSize - 6, m_ucFill);
        if ((hr = s.Write(v.data(), static_cast<uint32_t>(v.size()))) < 0) return hr;
        // Only a rewrite can leave old bytes behind the new fields. SkipRest takes the value that
        // WriteHeader stored in r and moves the cursor to the end of the reserved area, so that
        // the next record can be read or written from there.
        if (!bNew) SkipRest(s, r);
        return PersistStreamC::Save(s, bNew, bClear);
    }
    // Size of the whole record, header included; it must be at least 6.
    uint32_t m_ulSize;
    uint8_t m_ucFill;
};

}  // namespace

// Each case makes one write into an empty stream and compares the allocation. Above 2048 the steps
// are 4096 apart, and a need of exactly 6144 already takes the next one, 10240. The maximum caps
// these larger steps, so 9000 of 9000 allocates 9000 and not 10240, but it does not cap the first
// step: a maximum of 100 still allocates 1024.
TEST(Stream, GrowthSteps) {
    struct {
        uint32_t ulNeeded, ulMax, ulAllocated;
    } cases[] = {
        {1, 100000, 1024},    {1024, 100000, 1024},  {1025, 100000, 2048},
        {2048, 100000, 2048}, {2049, 100000, 6144},  {6144, 100000, 10240},
        {6145, 100000, 10240}, {100, 100, 1024},     {9000, 9000, 9000},
    };
    for (const auto& c : cases) {
        StreamC s(c.ulMax);
        std::vector<uint8_t> v(c.ulNeeded, 0xAB);
        ASSERT_EQ(s.Write(v.data(), c.ulNeeded), S_OK) << c.ulNeeded;
        EXPECT_EQ(s.GetAllocatedSize(), c.ulAllocated) << c.ulNeeded;
        EXPECT_EQ(s.GetLength(), c.ulNeeded);
    }
    StreamC s(100);
    std::vector<uint8_t> v(100, 1);
    ASSERT_EQ(s.Write(v.data(), 100), S_OK);
    // The allocation has 1024 bytes, yet the maximum of 100 decides, both for the write and for
    // the free size.
    EXPECT_EQ(s.Write(v.data(), 1), E_FAIL);
    EXPECT_EQ(s.GetFreeSize(), 0u);
}

TEST(Stream, ReadSeekAndArgumentErrors) {
    StreamC s(64);
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(s.Write(data, 10), S_OK);
    uint8_t b[16];
    EXPECT_EQ(s.Read(b, 0), S_OK);  // at the end
    EXPECT_EQ(s.Read(b, 1), E_FAIL);
    // The cursor is still at the end, where a one-byte read gives E_FAIL, so this also shows that
    // the null pointer is reported ahead of the range error.
    EXPECT_EQ(s.Read(nullptr, 1), E_POINTER);
    EXPECT_EQ(s.Write(nullptr, 1), E_POINTER);

    // Origin 0 counts from the start, 1 from the cursor and 2 from the end. A target outside 0 to
    // the length gives null and leaves the cursor alone, which the later relative seeks rely on:
    // from 4, an offset of -5 would land at -1 and fails, then 6 reaches 10.
    EXPECT_NE(s.Seek(0, 2), nullptr);
    EXPECT_EQ(s.GetPosition(), 10u);
    EXPECT_EQ(s.Seek(1, 2), nullptr);
    EXPECT_EQ(s.GetPosition(), 10u);
    EXPECT_NE(s.Seek(-6, 2), nullptr);
    EXPECT_EQ(s.GetPosition(), 4u);
    EXPECT_EQ(s.Seek(-11, 2), nullptr);
    EXPECT_EQ(s.Seek(11, 0), nullptr);
    EXPECT_EQ(s.Seek(-5, 1), nullptr);
    EXPECT_NE(s.Seek(6, 1), nullptr);
    EXPECT_EQ(s.GetPosition(), 10u);
    EXPECT_EQ(s.Seek(0, 3), nullptr);
    ASSERT_NE(s.Seek(3, 0), nullptr);
    ASSERT_EQ(s.Read(b, 4), S_OK);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[3], 6);
    // The write set the flag; the seeks and reads since then have not cleared it.
    EXPECT_TRUE(s.IsModified());
}

TEST(Stream, InsertRemoveAndOverflow) {
    StreamC s(20);
    const uint8_t data[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(s.Write(data, 16), S_OK);  // free size 4
    // Clears the flag set by the write, so that the check after InsertWrite shows that this call
    // does not set it.
    s.SetModified(false);
    ASSERT_NE(s.Seek(2, 0), nullptr);
    const uint8_t ins[10] = {90, 91, 92, 93, 94, 95, 96, 97, 98, 99};
    StreamC overflow(100);
    // Ten bytes go in where four are free, so the last six of the old content, 10 to 15, move to
    // the overflow stream and the length stops at 20. The cursor stays at the insert position
    // instead of advancing as it does after Write.
    ASSERT_EQ(s.InsertWrite(ins, 10, overflow), S_OK);
    EXPECT_EQ(s.GetLength(), 20u);
    EXPECT_EQ(s.GetPosition(), 2u);
    EXPECT_FALSE(s.IsModified());
    EXPECT_EQ(Content(overflow), (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0, 1, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 2,
                                                3, 4, 5, 6, 7, 8, 9}));
    // Cursor plus count beyond the maximum.
    ASSERT_NE(s.Seek(15, 0), nullptr);
    // Bytes at the cursor and beyond can be pushed out, but the inserted ones must fit themselves:
    // 15 + 10 is 25, over 20. InsertSpace fails here too, at 15 + 6 = 21.
    EXPECT_EQ(s.InsertWrite(ins, 10, overflow), E_FAIL);
    EXPECT_EQ(s.InsertSpace(6), E_FAIL);

    ASSERT_NE(s.Seek(2, 0), nullptr);
    ASSERT_EQ(s.RemoveBytes(10), S_OK);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Only 8 bytes lie behind cursor 2 in a content of 10, and a request for 9 is refused as a
    // whole instead of being shortened.
    EXPECT_EQ(s.RemoveBytes(9), E_FAIL);
    ASSERT_EQ(s.InsertSpace(3), S_OK);
    EXPECT_EQ(s.GetLength(), 13u);
    EXPECT_EQ(Content(s)[5], 2);  // content moved behind the gap
    // The length would pass the maximum, although the allocation (1024) has the room.
    EXPECT_EQ(s.InsertSpace(8), E_FAIL);
    EXPECT_EQ(s.GetLength(), 13u);
}

TEST(Stream, SetLengthClearAndCopy) {
    StreamC s(50);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(s.Write(data, 8), S_OK);
    EXPECT_EQ(s.SetLength(51, 0), nullptr);
    // Origin 2 counts from the current end, so 8 - 3 gives 5. The same origin with -6 then asks
    // for -1 and is refused.
    ASSERT_NE(s.SetLength(-3, 2), nullptr);
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(s.GetPosition(), 0u);  // the cursor was beyond the new length
    EXPECT_EQ(s.SetLength(-6, 2), nullptr);
    ASSERT_NE(s.SetLength(30, 0), nullptr);
    EXPECT_EQ(s.GetLength(), 30u);

    StreamC copy(4);
    const uint8_t junk[40] = {};
    // The stream was built with a maximum of 4, so it must be raised before the 40 bytes can go
    // in.
    ASSERT_EQ(copy.SetMaxSize(100), S_OK);
    ASSERT_EQ(copy.Write(junk, 40), S_OK);
    ASSERT_NE(s.Seek(3, 0), nullptr);
    ASSERT_EQ(copy.CopyFrom(s), S_OK);
    EXPECT_EQ(Content(copy), Content(s));  // no stale tail of the longer old content
    EXPECT_EQ(copy.GetPosition(), 3u);
    EXPECT_EQ(s.GetPosition(), 3u);

    ASSERT_EQ(s.Clear(), S_OK);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_TRUE(s.IsModified());
    ASSERT_EQ(copy.CopyFrom(s), S_OK);
    EXPECT_EQ(copy.GetLength(), 0u);
}

// A stream over a caller's buffer reads and writes it in place, but never reallocates or
// frees it, even when its maximum is raised and it has to grow.
TEST(Stream, CallerBufferIsNeverReallocated) {
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // The 8 bytes count as content from the start: the seek to 6 works without any write, and
        // appending 3000 later gives a length of 3008.
        StreamC s(buffer, 8, false);
        EXPECT_EQ(s.GetMaxSize(), 8u);
        const uint8_t w[2] = {0xEE, 0xEF};
        ASSERT_NE(s.Seek(6, 0), nullptr);
        ASSERT_EQ(s.Write(w, 2), S_OK);
        EXPECT_EQ(buffer[6], 0xEE);
        EXPECT_EQ(s.Write(w, 1), E_FAIL);  // cannot grow past its bytes
        ASSERT_EQ(s.SetMaxSize(4096), S_OK);
        ASSERT_NE(s.Seek(0, 2), nullptr);
        std::vector<uint8_t> more(3000, 0x55);
        ASSERT_EQ(s.Write(more.data(), 3000), S_OK);
        // Growing moved the content into an allocation of the stream's own, with the earlier
        // in-place change at byte 6 carried along.
        EXPECT_NE(s.GetBuffer(), buffer);
        EXPECT_TRUE(s.OwnsBuffer());
        EXPECT_EQ(s.GetLength(), 3008u);
        EXPECT_EQ(s.GetBuffer()[6], 0xEE);
    }
    // The inner scope has ended, so this also covers the stream's destruction.
    EXPECT_EQ(buffer[0], 1);  // still ours, untouched by the grown stream
    StreamC empty(nullptr, 0, false);
    EXPECT_EQ(empty.GetMaxSize(), 0u);
    uint8_t b;
    // With no buffer at all the read gives E_UNEXPECTED, unlike the E_FAIL of a read past the end.
    // Raising the maximum makes the same stream writable.
    EXPECT_EQ(empty.Read(&b, 1), E_UNEXPECTED);
    ASSERT_EQ(empty.SetMaxSize(10), S_OK);
    EXPECT_EQ(empty.WriteU8(7), S_OK);
}

TEST(Stream, HeaderBytesAndInPlaceRewrite) {
    // New record: version word 0x100 (minor first), reserved size.
    StreamC s(1000);
    BlobC a(40, 0xAA);
    ASSERT_EQ(a.Save(s, true, true), S_OK);
    const std::vector<uint8_t> head = {0x00, 0x01, 0x28, 0x00, 0x00, 0x00};
    // Kept in a named vector because begin and end must come from the same object; two calls of
    // Content would give iterators into different copies.
    const auto saved = Content(s);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 6), head);

    // A 40-byte record over one that reserved 60: old header kept, 34 field bytes written,
    // the cursor skips to the end of the reserved area.
    StreamC t(1000);
    BlobC big(60, 0x11), after(10, 0x22);
    ASSERT_EQ(big.Save(t, true, true), S_OK);
    ASSERT_EQ(after.Save(t, true, true), S_OK);
    ASSERT_NE(t.Seek(0, 0), nullptr);
    ASSERT_EQ(a.Save(t, false, true), S_OK);
    EXPECT_EQ(t.GetPosition(), 60u);
    auto c = Content(t);
    // The size field still says 60, so a reader can find the next record. Byte 39 is the last one
    // of the 40-byte record, and byte 66 is the first fill byte of the record at 60, behind its 6
    // header bytes.
    EXPECT_EQ(c[2], 60);
    EXPECT_EQ(c[6], 0xAA);
    EXPECT_EQ(c[39], 0xAA);
    EXPECT_EQ(c[40], 0x11);  // the rest of the old area stays
    EXPECT_EQ(c[66], 0x22);
    EXPECT_EQ(t.GetLength(), 70u);

    // A 60-byte record over one that reserved 40: 20 bytes inserted behind the header,
    // header rewritten, cursor at the record's end, the next record intact behind it.
    StreamC u(1000);
    BlobC small(40, 0x33);
    ASSERT_EQ(small.Save(u, true, true), S_OK);
    ASSERT_EQ(after.Save(u, true, true), S_OK);
    ASSERT_NE(u.Seek(0, 0), nullptr);
    ASSERT_EQ(big.Save(u, false, true), S_OK);
    EXPECT_EQ(u.GetPosition(), 60u);
    auto d = Content(u);
    EXPECT_EQ(u.GetLength(), 70u);
    EXPECT_EQ(d[2], 60);
    EXPECT_EQ(d[59], 0x11);
    // Bytes 60 to 65 are the second record's header, moved from 40 to 60 by the insertion: version
    // word, then size 10.
    EXPECT_EQ(d[60], 0x00);
    EXPECT_EQ(d[61], 0x01);
    EXPECT_EQ(d[62], 10);
    EXPECT_EQ(d[66], 0x22);

    // Rewriting in place at the end of the content fails like any short read.
    ASSERT_NE(u.Seek(0, 2), nullptr);
    EXPECT_EQ(big.Save(u, false, true), E_FAIL);
}

// Random operation sequences against a plain byte-vector model of the stream.
TEST(Stream, RandomOperationsMatchModel) {
    // The small maximum makes refusals and overflow frequent, while the larger one leaves room for
    // the allocation to grow in steps. The maximum is also the seed, so a failure repeats at the
    // same iteration.
    for (uint32_t ulMax : {700u, 9000u}) {
        std::mt19937 rng(ulMax);
        StreamC s(ulMax), overflow(100000);
        std::vector<uint8_t> model;
        size_t cursor = 0;
        uint8_t next = 1;
        auto bytes = [&](uint32_t n) {
            std::vector<uint8_t> v(n);
            for (auto& b : v) b = next++;
            return v;
        };
        for (int it = 0; it < 3000; ++it) {
            // About a third of the counts range up to 2000, the rest up to 40, so that small edits
            // mix with ones that exceed the smaller maximum outright.
            const uint32_t n = 1 + (rng() % 3 == 0 ? rng() % 2000 : rng() % 40);
            switch (rng() % 6) {
                case 0: {  // Write
                    auto v = bytes(n);
                    const StatusT hr = s.Write(v.data(), n);
                    if (cursor + n > ulMax) {
                        EXPECT_EQ(hr, E_FAIL);
                    } else {
                        ASSERT_EQ(hr, S_OK);
                        // A write overwrites from the cursor and lengthens the content only by the
                        // part that passes the end.
                        if (cursor + n > model.size()) model.resize(cursor + n);
                        std::copy(v.begin(), v.end(), model.begin() + cursor);
                        cursor += n;
                    }
                    break;
                }
                case 1: {  // InsertSpace, then fill the gap
                    const StatusT hr = s.InsertSpace(n);
                    if (cursor + n > ulMax || model.size() + n > ulMax) {
                        EXPECT_EQ(hr, E_FAIL);
                    } else {
                        ASSERT_EQ(hr, S_OK);
                        auto v = bytes(n);
                        // The test assumes nothing about the bytes in a fresh gap, so it fills
                        // them before the comparison. InsertSpace leaves the cursor at the gap's
                        // start, and this write carries it to the gap's end.
                        ASSERT_EQ(s.Write(v.data(), n), S_OK);
                        model.insert(model.begin() + cursor, v.begin(), v.end());
                        cursor += n;
                    }
                    break;
                }
                case 2: {  // RemoveBytes
                    const StatusT hr = s.RemoveBytes(n);
                    if (cursor + n > model.size()) {
                        EXPECT_EQ(hr, E_FAIL);
                    } else {
                        ASSERT_EQ(hr, S_OK);
                        model.erase(model.begin() + cursor, model.begin() + cursor + n);
                    }
                    break;
                }
                case 3: {  // Seek
                    const uint32_t origin = rng() % 3;
                    const int32_t off = static_cast<int32_t>(rng() % 200) - 100;
                    // Signed 64-bit arithmetic lets a negative offset give a negative position,
                    // which the range check can then reject; unsigned values would wrap.
                    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(cursor) : int64_t(model.size());
                    const int64_t pos = base + off;
                    const bool ok = pos >= 0 && pos <= int64_t(model.size()) && !(origin == 2 && off > 0);
                    EXPECT_EQ(s.Seek(off, origin) != nullptr, ok);
                    if (ok) cursor = static_cast<size_t>(pos);
                    break;
                }
                case 4: {  // InsertWrite with overflow
                    auto v = bytes(n);
                    const StatusT hr = s.InsertWrite(v.data(), n, overflow);
                    if (cursor + n > ulMax) {
                        EXPECT_EQ(hr, E_FAIL);
                    } else {
                        ASSERT_EQ(hr, S_OK);
                        const size_t freeSize = ulMax - model.size();
                        if (n > freeSize) {
                            // With maximum 700, length 690, cursor 100 and n 50, 10 bytes are free
                            // and the last 40 move out. Since cursor + n is within the maximum,
                            // the cut never reaches below the cursor, so the insert position below
                            // stays valid.
                            const size_t out = n - freeSize;
                            std::vector<uint8_t> moved(model.end() - out, model.end());
                            EXPECT_EQ(Content(overflow), moved);
                            model.resize(model.size() - out);
                        }
                        model.insert(model.begin() + cursor, v.begin(), v.end());
                    }
                    break;
                }
                default: {  // SetLength, shrinking only
                    // The modulus is the length plus one, so the current length itself, which
                    // changes nothing, can be drawn too.
                    const uint32_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
                    ASSERT_NE(s.SetLength(static_cast<int32_t>(pos), 0), nullptr);
                    model.resize(pos);
                    // A cursor beyond the new end goes back to 0, not to the new end; one exactly
                    // at the new end stays.
                    if (cursor > pos) cursor = 0;
                }
            }
            // These checks run after refused operations too, so a failing call must leave length,
            // cursor and content as they were.
            ASSERT_EQ(s.GetLength(), model.size()) << it;
            ASSERT_EQ(s.GetPosition(), cursor) << it;
            ASSERT_LE(s.GetLength(), ulMax);
            ASSERT_EQ(Content(s), model) << it;
        }
    }
}
