// Stream-item parts, their manager and the stream-item collection, over real data files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_StreamItems.h"
#include "storage_test_util.h"

using namespace GMP;
using gmptest::TempDirC;

namespace {

// A persistent test item whose record size varies: header, u32 key, u16 length, payload.
class VarItemC final : public PersistStreamC {
public:
    VarItemC() = default;
    VarItemC(uint32_t key, uint32_t len, uint8_t fill) : m_ulKey(key), m_aData(len, fill) {}
    void GetClassVersion(uint8_t& a, uint8_t& b) const override { a = 1, b = 0; }
    // The 12 bytes are the 6-byte record header, the u32 key and the u16 length, so a payload of
    // 28 bytes makes a record of 40. The offsets and lengths expected in the tests are built on
    // this sum.
    uint32_t GetSizeMax() const override { return 12 + static_cast<uint32_t>(m_aData.size()); }
    // The payload length is stored as a u16, so an item must stay at or below 65,535 payload bytes
    // for Load to get the same data back.
    StatusT Save(StreamC& s, bool bNew, bool bClear) override {
        uint32_t r = 0;
        if (WriteHeader(s, bNew, &r) < 0 || s.WriteU32(m_ulKey) < 0 ||
            s.WriteU16(static_cast<uint16_t>(m_aData.size())) < 0)
            return E_FAIL;
        // An empty payload is skipped because data() of an empty vector may be null.
        if (!m_aData.empty() && s.Write(m_aData.data(), static_cast<uint32_t>(m_aData.size())) < 0)
            return E_FAIL;
        return PersistStreamC::Save(s, bNew, bClear);
    }
    // Reads in the order Save writes. A failure part way leaves the item with the fields read so
    // far, so a caller must not use it after a negative status. The version numbers are not asked
    // for, hence the two null arguments.
    StatusT Load(StreamC& s) override {
        uint32_t r = 0;
        uint16_t n = 0;
        StatusT hr = ReadHeader(s, nullptr, nullptr, &r);
        if (hr < 0 || (hr = s.ReadU32(m_ulKey)) < 0 || (hr = s.ReadU16(n)) < 0) return hr < 0 ? hr : E_FAIL;
        // The buffer gets its full size first, since Read fills raw memory. A damaged length can
        // ask for 65,535 bytes at most.
        m_aData.assign(n, 0);
        return n ? s.Read(m_aData.data(), n) : S_OK;
    }
    bool operator==(const VarItemC& o) const { return m_ulKey == o.m_ulKey && m_aData == o.m_aData; }

    uint32_t m_ulKey = 0;
    std::vector<uint8_t> m_aData;
};

// Goes through Seek and Read, so it moves the part's cursor. The checks are EXPECT because the
// ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> Image(StreamItemsPartC& part) {
    std::vector<uint8_t> out(part.GetLength());
    EXPECT_NE(part.Seek(0, 0), nullptr);
    EXPECT_EQ(part.Read(out.data(), static_cast<uint32_t>(out.size())), S_OK);
    return out;
}

// Appends the low byte first whatever the host's byte order: 40 becomes 28 00 00 00 in hex.
void Le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

struct StreamItemsTest : ::testing::Test {
    // Declaration order matters: path is built from dir, and file, declared last, is destroyed
    // before the directory object.
    TempDirC dir;
    std::string path = dir.Path("items.gdf");
    DataFileC file;
    // A fatal failure here keeps the test body from running without a data file.
    void SetUp() override { ASSERT_EQ(file.Create(path.c_str()), S_OK); }
};

}  // namespace

TEST(StreamItemsPart, GoldenImageAndEdgeCases) {
    StreamItemsPartC part;
    // The image of an empty part is the count word alone.
    EXPECT_EQ(part.GetLength(), 4u);
    EXPECT_EQ(part.GetItemCount(), 0u);
    // An empty part also answers 0 here, so the last index does not show that an item exists; the
    // count does.
    EXPECT_EQ(part.GetLastIndex(), 0u);
    VarItemC a(7, 28, 0xAA), b(9, 3, 0xBB);  // records of 40 and 15 bytes
    ASSERT_EQ(part.AddItem(a), S_OK);
    StreamItemEntryT e;
    ASSERT_EQ(part.GetEntry(0, e), S_OK);
    // Offsets count from the start of the item data, not of the image, so the growing table does
    // not change them.
    EXPECT_EQ(e.ulOffset, 0u);
    EXPECT_EQ(e.ulSize, 40u);
    // 4 bytes of count, 8 for one table entry and 40 for the record.
    EXPECT_EQ(part.GetLength(), 52u);
    ASSERT_EQ(part.AddItem(b), S_OK);
    ASSERT_EQ(part.GetEntry(1, e), S_OK);
    EXPECT_EQ(e.ulOffset, 40u);

    std::vector<uint8_t> want;
    // Count 2, then the pairs (0, 40) and (40, 15): a table of 20 bytes. With 40 + 15 bytes of
    // records the whole image has 75.
    Le32(want, 2), Le32(want, 0), Le32(want, 40), Le32(want, 40), Le32(want, 15);
    for (const VarItemC* it : {&a, &b}) {
        StreamC s(100);
        // Save is not const, hence the cast. The records are written by the item itself, so the
        // comparison covers how the part lays them out, not their inner format.
        const_cast<VarItemC*>(it)->Save(s, true, true);
        want.insert(want.end(), s.GetBuffer(), s.GetBuffer() + s.GetLength());
    }
    EXPECT_EQ(Image(part), want);

    // Seek: origin 0 up to GetLength - 1, origin 2 reaches the end and into the table.
    EXPECT_EQ(part.Seek(static_cast<int32_t>(part.GetLength()), 0), nullptr);
    EXPECT_NE(part.Seek(0, 0), nullptr);
    EXPECT_NE(part.Seek(0, 2), nullptr);
    // 75 - 57 is image position 18, so the read that follows crosses from the last two table bytes
    // into the item data.
    uint8_t* p = part.Seek(-55 - 2, 2);  // two bytes before the end of the table
    ASSERT_NE(p, nullptr);
    uint8_t two[2 + 55];
    ASSERT_EQ(part.Read(two, sizeof two), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(two, two + sizeof two),
              std::vector<uint8_t>(want.begin() + 18, want.end()));
    EXPECT_EQ(part.Seek(1, 2), nullptr);

    // An image back into a fresh part gives the same items.
    StreamItemsPartC copy;
    ASSERT_NE(copy.Seek(0, 0), nullptr);
    // Write takes table and records together and checks the table before the items can be loaded.
    ASSERT_EQ(copy.Write(want.data(), static_cast<uint32_t>(want.size())), S_OK);
    VarItemC got;
    ASSERT_EQ(copy.LoadItem(1, got), S_OK);
    EXPECT_EQ(got, b);
    EXPECT_EQ(copy.LoadItem(2, got), E_FAIL);

    // No room for a record and its entry: GMP_E_NOSPACE, part unchanged.
    StreamItemsPartC small(52 + 40 + 7);
    ASSERT_EQ(small.AddItem(a), S_OK);
    // One more item takes 40 bytes and an 8-byte entry, 52 + 48 = 100, one byte above the limit of
    // 99 given to the constructor.
    EXPECT_EQ(small.AddItem(a), GMP_E_NOSPACE);
    EXPECT_EQ(small.GetItemCount(), 1u);
    EXPECT_EQ(small.GetLength(), 52u);
}

TEST(StreamItemsPart, ImagesAreCheckedOnWrite) {
    struct Row {
        std::vector<uint32_t> table;  // count, then (offset, size) pairs
        uint32_t data;
        StatusT expected;
    } rows[] = {
        {{2, 0, 10, 10, 5}, 15, S_OK},
        {{0}, 0, S_OK},
        {{2, 0, 10, 11, 5}, 16, E_INVALIDARG},           // a gap
        {{2, 0, 10, 0xFFFFFFF6u, 5}, 15, E_INVALIDARG},  // an offset that wraps
        {{2, 0, 10, 10, 5}, 14, E_INVALIDARG},           // sizes beyond the data
        {{1, 0, 0xFFFFFFFFu}, 8, E_INVALIDARG},
        {{1875, 0}, 0, E_INVALIDARG},                     // the table alone is 15,004 bytes
        {{0x20000000u}, 0, E_INVALIDARG},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> img;
        for (uint32_t v : r.table) Le32(img, v);
        // Ordinary counts get a table of full length, 4 + 8 * count bytes, with zeros for entries
        // not listed. The huge counts keep just the words listed, so the test itself does not
        // allocate what they claim: 8 * 0x20000000 is 2^32, which is 0 in 32-bit arithmetic.
        if (r.table[0] < 1000) img.resize(4 + 8 * size_t{r.table[0]}, 0);
        for (size_t k = 1; k < r.table.size() && r.table[0] < 1000; ++k) {
            std::memcpy(&img[4 * k], &r.table[k], 4);
        }
        // The item data is plain filler and not valid records, yet the first row expects S_OK:
        // Write judges the table against the size, not what the records contain.
        img.resize(img.size() + r.data, 0x5A);
        StreamItemsPartC part;
        ASSERT_NE(part.Seek(0, 0), nullptr);
        EXPECT_EQ(part.Write(img.data(), static_cast<uint32_t>(img.size())), r.expected)
            << r.table[0] << " " << r.data;
    }
}

TEST(StreamItemsPart, RemoveAndReplaceShiftOffsets) {
    StreamItemsPartC part;
    VarItemC a(1, 0, 1), b(2, 8, 2), c(3, 18, 3);  // record sizes 12, 20, 30
    ASSERT_EQ(part.AddItem(a), S_OK);
    ASSERT_EQ(part.AddItem(b), S_OK);
    ASSERT_EQ(part.AddItem(c), S_OK);
    ASSERT_EQ(part.RemoveItems(1, 1), S_OK);
    StreamItemEntryT e0, e1;
    part.GetEntry(0, e0), part.GetEntry(1, e1);
    EXPECT_EQ(e0.ulOffset, 0u);
    EXPECT_EQ(e0.ulSize, 12u);
    // Without the 20 bytes of b, c moves down from offset 32 to 12.
    EXPECT_EQ(e1.ulOffset, 12u);
    EXPECT_EQ(e1.ulSize, 30u);
    VarItemC got;
    ASSERT_EQ(part.LoadItem(1, got), S_OK);
    EXPECT_EQ(got, c);
    // The arguments are first index and number. Two items are left, so two from index 1 run past
    // the end; a number of 0 is refused as well.
    EXPECT_EQ(part.RemoveItems(1, 2), E_INVALIDARG);
    EXPECT_EQ(part.RemoveItems(0, 0), E_INVALIDARG);

    // 4 bytes longer, then 4 bytes shorter than before.
    StreamItemsPartC over;
    // Starts as true so that the check below proves ReplaceItem sets it when everything still fits
    // into the part.
    bool moved = true;
    VarItemC longer(1, 4, 9);
    ASSERT_EQ(part.ReplaceItem(0, longer, over, moved), S_OK);
    EXPECT_FALSE(moved);
    part.GetEntry(0, e0), part.GetEntry(1, e1);
    EXPECT_EQ(e0.ulSize, 16u);
    EXPECT_EQ(e1.ulOffset, 16u);
    ASSERT_EQ(part.LoadItem(1, got), S_OK);
    EXPECT_EQ(got, c);
    VarItemC shorter(3, 14, 4);
    ASSERT_EQ(part.ReplaceItem(1, shorter, over, moved), S_OK);
    part.GetEntry(1, e1);
    EXPECT_EQ(e1.ulSize, 26u);
    // Count word, two 8-byte entries, then records of 16 and 26 bytes: 62 in all.
    EXPECT_EQ(part.GetLength(), 4 + 16 + 16 + 26u);
    ASSERT_EQ(part.LoadItem(1, got), S_OK);
    EXPECT_EQ(got, shorter);
    EXPECT_EQ(part.ReplaceItem(2, shorter, over, moved), E_INVALIDARG);
}

TEST_F(StreamItemsTest, ManagerPartsAndRecord) {
    StreamItemsPartManagerC mgr;
    StreamItemsPartC part;
    // Appending stores the part in the data file, so a manager without one refuses.
    EXPECT_EQ(mgr.AppendPart(part), E_UNEXPECTED);
    ASSERT_EQ(mgr.SetDataFile(&file), S_OK);
    for (uint32_t n : {5u, 7u}) {
        StreamItemsPartC p;
        for (uint32_t k = 0; k < n; ++k) {
            VarItemC it(k, 4, 1);
            ASSERT_EQ(p.AddItem(it), S_OK);
        }
        ASSERT_EQ(mgr.AppendPart(p), S_OK);
    }
    // Binding a file a second time is refused, even when it is the same file.
    EXPECT_EQ(mgr.SetDataFile(&file), E_FAIL);
    EXPECT_EQ(mgr.GetItemCount(), 12u);
    EXPECT_EQ(mgr.GetLastIndex(), 11u);
    // Items are numbered through all parts: 0 to 4 lie in the first and 5 to 11 in the second, so
    // item 5 is the first of its part.
    ASSERT_EQ(mgr.LoadPartOfItem(5, part), S_OK);
    EXPECT_EQ(part.GetFirstIndex(), 5u);
    EXPECT_EQ(part.GetItemCount(), 7u);
    EXPECT_EQ(mgr.LoadPartOfItem(12, part), E_FAIL);

    // Golden record: header, format 1, table size 20, count 2, the two entries.
    StreamItemsPartInfoT i0, i1;
    ASSERT_EQ(mgr.GetPartInfo(0, i0), S_OK);
    ASSERT_EQ(mgr.GetPartInfo(1, i1), S_OK);
    // i1 is used again for the golden record, so the failing call has to leave it as it was.
    EXPECT_EQ(mgr.GetPartInfo(2, i1), E_FAIL);
    StreamC rec(1000);
    ASSERT_EQ(mgr.Save(rec, true, true), S_OK);
    // The length 32 covers the header (6), format (2), table size (4) and table (20), the table
    // being a count word and two entries of 8 bytes.
    std::vector<uint8_t> want = {0x00, 0x01, 32, 0, 0, 0, 1, 0};
    Le32(want, 20), Le32(want, 2), Le32(want, i0.ulDataObjectId), Le32(want, 5);
    Le32(want, i1.ulDataObjectId), Le32(want, 7);
    EXPECT_EQ(std::vector<uint8_t>(rec.GetBuffer(), rec.GetBuffer() + rec.GetLength()), want);

    StreamItemsPartManagerC loaded;
    StreamC in(want.data(), static_cast<uint32_t>(want.size()), false);
    // No data file is bound here: loading the record reads just the part table, which is enough
    // for the counts.
    ASSERT_EQ(loaded.Load(in), S_OK);
    EXPECT_EQ(loaded.GetItemCount(), 12u);
    EXPECT_EQ(loaded.GetPartCount(), 2u);

    // Damaged records: every one a status, nothing large allocated.
    auto load = [](std::vector<uint8_t> bytes) {
        StreamItemsPartManagerC m;
        StreamC s(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
        return m.Load(s);
    };
    std::vector<uint8_t> bad = want;
    bad[6] = 2;  // format 2
    EXPECT_EQ(load(bad), E_FAIL);
    bad = want;
    bad[8] = 28;  // table size not 8m + 4
    EXPECT_EQ(load(bad), E_FAIL);
    bad = want;
    // Table size 0x7FFFFFFC is 4 + 8 * 0x0FFFFFFF, and the count is set to that same 0x0FFFFFFF.
    // The two agree with each other, so the record has to be refused for the bytes it lacks.
    bad[8] = 0xFC, bad[9] = 0xFF, bad[10] = 0xFF, bad[11] = 0x7F;  // 8m + 4 for a huge m
    bad[12] = 0xFF, bad[13] = 0xFF, bad[14] = 0xFF, bad[15] = 0x0F;
    EXPECT_EQ(load(bad), E_FAIL);
    bad = want;
    // These are the item counts of the two entries. A 32-bit sum would wrap to 0xFFFFFFFE and look
    // like a possible total.
    bad[20] = bad[21] = bad[22] = bad[23] = 0xFF;  // counts above 2^32 - 1 together
    bad[28] = bad[29] = bad[30] = bad[31] = 0xFF;
    EXPECT_EQ(load(bad), E_FAIL);
    // With no parts the table size is 0 and even the count word is absent, which leaves 12 bytes.
    std::vector<uint8_t> empty = {0x00, 0x01, 12, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    StreamItemsPartManagerC none;
    StreamC se(empty.data(), 12, false);
    ASSERT_EQ(none.Load(se), S_OK);
    EXPECT_EQ(none.GetPartCount(), 0u);
}

namespace {

// A collection with parts nearly full, built into the collection's own manager.
void Fill(StreamItemCollectionC& coll, DataFileC& file, std::vector<VarItemC>& model,
          std::mt19937& rng, int nParts) {
    ASSERT_EQ(coll.GetPartManager()->SetDataFile(&file), S_OK);
    std::uniform_int_distribution<uint32_t> len(150, 400);
    for (int q = 0; q < nParts; ++q) {
        StreamItemsPartC part;
        for (;;) {
            VarItemC it(static_cast<uint32_t>(model.size()), len(rng), static_cast<uint8_t>(rng()));
            // The loop ends with the first item that does not fit. That item stays out of the
            // model, so the model matches what is stored and each key equals the item's index.
            if (part.AddItem(it) != S_OK) break;
            model.push_back(it);
        }
        ASSERT_EQ(coll.GetPartManager()->AppendPart(part), S_OK);
    }
    // The parts went straight to the manager, past the collection, so its own count has to be
    // brought up to date.
    coll.RefreshCount();
}

// Compares the collection with the model in two ways: the manager's total against the sum over its
// part table, then each item by index. The reads change which part the collection holds as
// current.
void Check(StreamItemCollectionC& coll, const std::vector<VarItemC>& model) {
    StreamItemsPartManagerC& mgr = *coll.GetPartManager();
    ASSERT_EQ(mgr.GetItemCount(), model.size());
    uint64_t sum = 0;
    for (uint32_t q = 0; q < mgr.GetPartCount(); ++q) {
        StreamItemsPartInfoT info;
        ASSERT_EQ(mgr.GetPartInfo(q, info), S_OK);
        sum += info.ulItemCount;
    }
    EXPECT_EQ(sum, model.size());
    for (uint32_t i = 0; i < model.size(); ++i) {
        VarItemC got;
        ASSERT_EQ(coll.GetItem(i, got), S_OK) << i;
        ASSERT_EQ(got, model[i]) << i;
    }
    EXPECT_LE(coll.GetCurrentPart().GetLength(), kDataObjectMaxSize);
}

}  // namespace

TEST_F(StreamItemsTest, CollectionAgainstModelAndReopened) {
    std::mt19937 rng(20261215);
    std::vector<VarItemC> model;
    std::vector<uint8_t> record;
    {
        StreamItemCollectionC coll;
        // The status 1 is a success other than S_OK, so callers of SaveTo should test for a
        // negative value, as is done further down.
        EXPECT_EQ(coll.SaveTo(coll.GetPartManager()), 1);  // nothing modified
        Fill(coll, file, model, rng, 4);
        ASSERT_EQ(coll.GetCount(), model.size());
        VarItemC past;
        EXPECT_EQ(coll.GetItem(coll.GetCount(), past), E_FAIL);
        const uint32_t parts0 = coll.GetPartManager()->GetPartCount();
        // The filled items have 150 to 400 payload bytes, so these lengths both shrink and grow
        // them; growth in a nearly full part forces the overflow this test is after.
        std::uniform_int_distribution<uint32_t> len(20, 900);
        for (int step = 0; step < 120; ++step) {
            const uint32_t i = rng() % model.size();
            VarItemC it(model[i].m_ulKey, len(rng), static_cast<uint8_t>(step));
            ASSERT_EQ(coll.ReplaceItem(i, it), S_OK) << step;
            model[i] = it;
            if (step % 10 == 0) Check(coll, model);
            // No stored part beyond one data object.
            StreamItemsPartC scratch;
            // Loads into a separate part and looks at what is stored; the collection may still
            // hold changes of its own until SaveTo.
            for (uint32_t q = 0; q < coll.GetPartManager()->GetPartCount(); ++q) {
                ASSERT_EQ(coll.GetPartManager()->LoadPart(q, scratch), S_OK);
                ASSERT_LE(scratch.GetLength(), kDataObjectMaxSize);
            }
        }
        Check(coll, model);
        EXPECT_TRUE(coll.IsDirty());
        EXPECT_GT(coll.GetPartManager()->GetPartCount(), parts0);  // overflows made parts
        // SaveTo comes before the manager's record is taken, so that the record describes the
        // parts as finally stored. The record is kept in memory, and the collection is gone before
        // the file is closed.
        ASSERT_GE(coll.SaveTo(coll.GetPartManager()), 0);
        StreamC rec(100000);
        ASSERT_EQ(coll.GetPartManager()->Save(rec, true, true), S_OK);
        record.assign(rec.GetBuffer(), rec.GetBuffer() + rec.GetLength());
    }
    ASSERT_EQ(file.Close(), S_OK);
    DataFileC again;
    ASSERT_EQ(again.Open(path.c_str()), S_OK);
    StreamItemCollectionC coll;
    ASSERT_EQ(coll.GetPartManager()->SetDataFile(&again), S_OK);
    StreamC in(record.data(), static_cast<uint32_t>(record.size()), false);
    ASSERT_EQ(coll.GetPartManager()->Load(in), S_OK);
    coll.RefreshCount();
    Check(coll, model);

    // Reading forwards, then backwards, loads each part once.
    StreamItemCollectionC fresh;
    ASSERT_EQ(fresh.GetPartManager()->SetDataFile(&again), S_OK);
    StreamC in2(record.data(), static_cast<uint32_t>(record.size()), false);
    ASSERT_EQ(fresh.GetPartManager()->Load(in2), S_OK);
    fresh.RefreshCount();
    // A part without items is not the home of any index, so reading items does not load it.
    uint32_t nonEmpty = 0;
    for (uint32_t q = 0; q < fresh.GetPartManager()->GetPartCount(); ++q) {
        StreamItemsPartInfoT info;
        fresh.GetPartManager()->GetPartInfo(q, info);
        nonEmpty += info.ulItemCount != 0;
    }
    VarItemC got;
    // The load counter is static and shared by all managers, so just the difference between two
    // readings means anything.
    uint64_t before = StreamItemsPartManagerC::GetPartLoadCount();
    for (uint32_t i = 0; i < fresh.GetCount(); ++i) ASSERT_EQ(fresh.GetItem(i, got), S_OK);
    EXPECT_EQ(StreamItemsPartManagerC::GetPartLoadCount() - before, nonEmpty);
    before = StreamItemsPartManagerC::GetPartLoadCount();
    // The test before the decrement lets the unsigned index run from count - 1 down to 0 without
    // wrapping.
    for (uint32_t i = fresh.GetCount(); i-- > 0;) ASSERT_EQ(fresh.GetItem(i, got), S_OK);
    // One load fewer, because the last part is still the current one from the forward pass.
    EXPECT_EQ(StreamItemsPartManagerC::GetPartLoadCount() - before, nonEmpty - 1);
}

TEST_F(StreamItemsTest, SameSizeReplacementAndOverflowOfTheLastPart) {
    std::mt19937 rng(7);
    std::vector<VarItemC> model;
    StreamItemCollectionC coll;
    Fill(coll, file, model, rng, 2);
    const uint32_t parts = coll.GetPartManager()->GetPartCount();
    VarItemC same(model[3].m_ulKey, static_cast<uint32_t>(model[3].m_aData.size()), 0x11);
    ASSERT_EQ(coll.ReplaceItem(3, same), S_OK);
    model[3] = same;
    // Equal size does not mean unchanged: new payload bytes alone make the collection dirty.
    EXPECT_TRUE(coll.IsDirty());
    EXPECT_EQ(coll.GetPartManager()->GetItemCount(), model.size());
    EXPECT_EQ(coll.GetPartManager()->GetPartCount(), parts);
    // Growing an item of the last (full) part appends one part.
    const uint32_t last = static_cast<uint32_t>(model.size()) - 3;
    // Fill stopped at an item needing at most 400 + 12 + 8 = 420 bytes, so less than that is free.
    // The record grows from at most 412 bytes to 2012, by 1600 or more, and cannot fit.
    VarItemC big(model[last].m_ulKey, 2000, 0x22);
    ASSERT_EQ(coll.ReplaceItem(last, big), S_OK);
    model[last] = big;
    EXPECT_EQ(coll.GetPartManager()->GetPartCount(), parts + 1);
    Check(coll, model);
}

// Seeded mutations of part images and manager records: every result a status.
TEST(StreamItemsPart, MutatedImagesAndRecords) {
    std::mt19937 rng(99);
    StreamItemsPartC src;
    for (uint32_t k = 0; k < 6; ++k) {
        VarItemC it(k, 10 + 7 * k, static_cast<uint8_t>(k));
        ASSERT_EQ(src.AddItem(it), S_OK);
    }
    const std::vector<uint8_t> good = Image(src);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> img = good;
        // Overwrites one to six bytes. A position may be hit twice or get its old value, so some
        // images stay good.
        for (int f = 0, nf = 1 + rng() % 6; f < nf; ++f) img[rng() % img.size()] = static_cast<uint8_t>(rng());
        // Each seventh round also cuts the image, possibly to nothing.
        if (round % 7 == 0) img.resize(rng() % img.size());
        StreamItemsPartC part;
        part.Seek(0, 0);
        // A refused image ends the round, so the calls below work on images that Write accepted.
        if (part.Write(img.data(), static_cast<uint32_t>(img.size())) < 0) continue;
        StreamItemsPartC over;
        for (uint32_t i = 0; i < part.GetItemCount(); ++i) {
            VarItemC got;
            (void)part.LoadItem(i, got);
            // Records of 12 to 311 bytes replace ones of 22 to 57, so the following items shift
            // both ways. Statuses are ignored, as the records themselves may be damaged.
            VarItemC repl(i, rng() % 300, 1);
            bool moved = false;
            (void)part.ReplaceItem(i, repl, over, moved);
        }
        if (part.GetItemCount()) (void)part.RemoveItems(0, 1);
        StreamItemsPartManagerC mgr;
        StreamC s(img.data(), static_cast<uint32_t>(img.size()), false);
        (void)mgr.Load(s);
    }
}

// Seek over an image of table 20 and item data 55 bytes: where the cursor lands is checked
// by reading the rest of the image from it.
TEST(StreamItemsPart, SeekTable) {
    StreamItemsPartC part;
    VarItemC a(7, 28, 0xAA), b(9, 3, 0xBB);
    ASSERT_EQ(part.AddItem(a), S_OK);
    ASSERT_EQ(part.AddItem(b), S_OK);
    const std::vector<uint8_t> image = Image(part);
    ASSERT_EQ(image.size(), 75u);
    constexpr int kNull = -1;
    // Origin 0 reaches 74, origin 2 also the end at 75. With origin 1 the start matters: 75 is
    // reached from 30, in the item data, but not from 5, in the table. Moves back to 0 or 20 work,
    // while those to 2 or 10, inside the table, are refused.
    struct Row {
        int32_t start;  // image position set first with origin 0 (-1: none)
        int32_t offset;
        uint32_t origin;
        int expected;  // image position, or kNull
    } rows[] = {
        {-1, 0, 0, 0},    {-1, 19, 0, 19},  {-1, 20, 0, 20},  {-1, 74, 0, 74},
        {-1, 75, 0, kNull}, {-1, -1, 0, kNull},
        {5, 10, 1, 15},   {5, 15, 1, 20},   {5, 69, 1, 74},   {5, 70, 1, kNull},
        {5, -5, 1, 0},    {5, -3, 1, kNull},
        {30, 5, 1, 35},   {30, -10, 1, 20}, {30, -30, 1, 0},  {30, -20, 1, kNull},
        {30, 45, 1, 75},  {30, 46, 1, kNull},
        {-1, 0, 2, 75},   {-1, -55, 2, 20}, {-1, -57, 2, 18}, {-1, -75, 2, 0},
        {-1, -76, 2, kNull}, {-1, 1, 2, kNull}, {-1, 0, 3, kNull},
    };
    for (const Row& r : rows) {
        // Rows without a start leave the cursor where the row before put it, which does not matter
        // for origins 0 and 2.
        if (r.start >= 0) {
            ASSERT_NE(part.Seek(r.start, 0), nullptr);
        }
        const bool ok = part.Seek(r.offset, r.origin) != nullptr;
        ASSERT_EQ(ok, r.expected != kNull) << r.start << " " << r.offset << " " << r.origin;
        // At 75 nothing is left to read, so the non-null result is the whole check.
        if (!ok || r.expected == 75) continue;
        // Reads up to the end of the image, 57 bytes from position 18 for instance; a cursor off
        // by one would show as shifted bytes.
        std::vector<uint8_t> rest(image.size() - r.expected);
        ASSERT_EQ(part.Read(rest.data(), static_cast<uint32_t>(rest.size())), S_OK);
        EXPECT_EQ(rest, std::vector<uint8_t>(image.begin() + r.expected, image.end()))
            << r.start << " " << r.offset << " " << r.origin;
    }
}
