// Segment-part managers: edge cases, golden record bytes, a seeded model run
// against a vector of entries, bound trees saved and reloaded through a real data file,
// and damaged records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../fuzz/segmentsparts_probe.h"
#include "GMP_Line.h"
#include "GMP_SegmentsPart.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"
#include "storage_test_util.h"

using namespace GMP;
using Bytes = std::vector<uint8_t>;

namespace {

// Returns one shared instance, which lets the tests compare spatial references by pointer.
RefPtrC<SpatialReferenceC> Proj() { return GetSharedSpatialReference(SpatialReferenceC::PROJECTED); }

Point3DC P(double x, double y) {
    Point3DC p(Proj());
    p.SetXYZ(x, y, kUndefined);
    return p;
}

// A part of n unit lines along y = row starting at x0.
void FillPart(SegmentsPartC& part, uint32_t n, double row, double x0 = 0.0) {
    // Clearing first lets a part be filled again. Line i runs from x0 + i to x0 + i + 1, so
    // neighbours join and the total length equals n: n = 3 with x0 = 2 covers x from 2 to 5. A
    // failed ASSERT leaves this helper, not the calling test.
    part.Clear();
    part.SetSpatialReference(Proj());
    for (uint32_t i = 0; i < n; ++i) {
        LineC l(Proj());
        ASSERT_EQ(l.SetPoints(P(x0 + i, row), P(x0 + i + 1, row)), S_OK);
        ASSERT_EQ(part.AddSegment(l), S_OK);
    }
}

// Returns the bytes written, not the whole megabyte of the stream. A failed save is reported but
// the function still returns, as EXPECT does not leave it.
Bytes Record(SegmentsPartManagerC& m) {
    StreamC s(1 << 20);
    EXPECT_EQ(m.Save(s, true, true), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// The stream gets a capacity of at least 1 even for an empty record. Writing moves the position,
// so it must be set back to the start before the load.
StatusT LoadRecord(SegmentsPartManagerC& m, const Bytes& b) {
    StreamC s(uint32_t(b.size() ? b.size() : 1));
    if (!b.empty()) s.Write(b.data(), uint32_t(b.size()));
    s.Seek(0, 0);
    return m.Load(s);
}

// Existence is tested by loading the object into a temporary, so a deleted id shows up as a load
// that does not return S_OK.
bool ObjectExists(DataFileC* f, uint32_t id) {
    DataObjectC o(f);
    return o.Load(int32_t(id), f) == S_OK;
}

}  // namespace

// Follows one manager from empty through append, insert and removal to Clear. First indices are
// global: they count the segments of the parts in front, so each change to the table shifts the
// parts behind it.
TEST(SegmentsPartManager, EdgeCases) {
    RefPtrC<SegmentsPartManagerC> m(new SegmentsPartManagerC());
    m->SetSpatialReference(Proj());
    EXPECT_EQ(m->GetPartCount(), 0u);
    EXPECT_EQ(m->GetSegmentCount(), 0u);
    EXPECT_EQ(m->GetTotalLength(), 0.0);
    EXPECT_EQ(m->GetLastIndex(), 0u);
    EnvelopeC env;
    EXPECT_EQ(m->GetEnvelope(env), E_FAIL);

    SegmentsPartC a, b, c, out;
    FillPart(a, 40, 0);
    FillPart(b, 25, 1);
    ASSERT_EQ(m->AppendPart(a), S_OK);
    ASSERT_EQ(m->AppendPart(b), S_OK);
    // AppendPart writes back into the caller's part: its first index here, and the data object id
    // used further down.
    EXPECT_EQ(a.GetFirstIndex(), 0u);
    EXPECT_EQ(b.GetFirstIndex(), 40u);
    // Both sides of the boundary: segment 39 is the last of a, 40 the first of b. With 40 + 25 =
    // 65 segments, index 65 is one past the end and must fail.
    ASSERT_EQ(m->LoadPartOfSegment(39, out), S_OK);
    EXPECT_EQ(out.GetFirstIndex(), 0u);
    EXPECT_EQ(out.GetItemCount(), 40u);
    ASSERT_EQ(m->LoadPartOfSegment(40, out), S_OK);
    EXPECT_EQ(out.GetFirstIndex(), 40u);
    EXPECT_EQ(out.GetDataObjectId(), b.GetDataObjectId());
    EXPECT_EQ(m->LoadPartOfSegment(65, out), E_FAIL);

    FillPart(c, 10, 2);
    // The new part takes over first index 40 and pushes b from 40 to 50, giving 40 + 10 + 25 = 75
    // segments. As the lines have unit length, the total length is 75 too.
    ASSERT_EQ(m->InsertPart(c, 1), S_OK);
    EXPECT_EQ(c.GetFirstIndex(), 40u);
    ASSERT_EQ(m->LoadPart(2, out), S_OK);
    EXPECT_EQ(out.GetFirstIndex(), 50u);
    EXPECT_EQ(out.GetItemCount(), 25u);
    EXPECT_EQ(m->GetSegmentCount(), 75u);
    EXPECT_DOUBLE_EQ(m->GetTotalLength(), 75.0);
    ASSERT_EQ(m->GetEnvelope(env), S_OK);
    // The x range comes from the longest part, 0 to 40; the upper y comes from the inserted part
    // on row 2.
    EXPECT_EQ(env.GetMinX(), 0.0);
    EXPECT_EQ(env.GetMaxX(), 40.0);
    EXPECT_EQ(env.GetMaxY(), 2.0);

    // Removing the first of three parts deletes its data object.
    DataFileC* f = m->GetDataFile();
    ASSERT_NE(f, nullptr);
    const uint32_t firstId = a.GetDataObjectId();
    // Checked before the removal, so that the later negative result proves a deletion and not an
    // id that was never stored.
    ASSERT_TRUE(ObjectExists(f, firstId));
    ASSERT_EQ(m->RemovePart(firstId), S_OK);
    EXPECT_FALSE(ObjectExists(f, firstId));
    EXPECT_EQ(m->GetPartCount(), 2u);
    EXPECT_EQ(m->GetSegmentCount(), 35u);
    EXPECT_DOUBLE_EQ(m->GetTotalLength(), 35.0);
    SegmentsPartInfoT info;
    ASSERT_EQ(m->GetPartInfo(0, info), S_OK);
    EXPECT_EQ(info.ulId, c.GetDataObjectId());
    // The id has left the table, so removing it a second time fails instead of touching another
    // part.
    EXPECT_EQ(m->RemovePart(firstId), E_FAIL);

    // RemoveParts(0, 2) on three parts leaves the third at position 0.
    SegmentsPartC d;
    FillPart(d, 5, 3);
    ASSERT_EQ(m->AppendPart(d), S_OK);
    // The range must lie within the three parts, and a count of 0 is refused as well. Both calls
    // must leave the table as it is, since the next removal still expects three parts.
    EXPECT_EQ(m->RemoveParts(0, 4), E_INVALIDARG);
    EXPECT_EQ(m->RemoveParts(0, 0), E_INVALIDARG);
    ASSERT_EQ(m->RemoveParts(0, 2), S_OK);
    ASSERT_EQ(m->GetPartInfo(0, info), S_OK);
    EXPECT_EQ(info.ulId, d.GetDataObjectId());
    EXPECT_EQ(m->GetSegmentCount(), 5u);
    EXPECT_FALSE(ObjectExists(f, c.GetDataObjectId()));
    EXPECT_FALSE(m->IsDirty());  // only Clear and SetDirty set it
    ASSERT_EQ(m->Clear(), S_OK);
    EXPECT_TRUE(m->IsDirty());
    // Clear deletes the stored objects too, not just the table entries.
    EXPECT_FALSE(ObjectExists(f, d.GetDataObjectId()));
    EXPECT_EQ(m->GetPartCount(), 0u);
}

// The scratch file of plain managers lies in a private folder under TMPDIR.
TEST(SegmentsPartManager, PlainManagerUsesScratchInTmpdir) {
    // No data file is set here, yet GetDataFile must supply one. The bound class differs: without
    // a file its part operations fail.
    SegmentsPartManagerC m;
    DataFileC* f = m.GetDataFile();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->GetPath(), nullptr);
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(std::string(f->GetPath()).rfind(base, 0), 0u) << f->GetPath();
}

// A part that grows in place keeps its count; the table must still take its new size.
TEST(SegmentsPartManager, UpdateRewritesSizeAndLength) {
    SegmentsPartManagerC m;
    m.SetSpatialReference(Proj());
    SegmentsPartC part, out, over;
    FillPart(part, 3, 0);
    ASSERT_EQ(m.AppendPart(part), S_OK);
    bool moved = false;
    LineC longer(Proj());
    // The line being replaced ran from (1, 0) to (2, 0) with length 1. The new one has the same
    // start and is 50 long, so an update that looked at the count alone would keep a stale length.
    longer.SetPoints(P(1, 0), P(1, 50));
    ASSERT_EQ(part.ReplaceSegment(1, longer, over, moved), S_OK);
    ASSERT_EQ(part.GetItemCount(), 3u);
    ASSERT_EQ(m.UpdatePart(part), S_OK);
    SegmentsPartInfoT info;
    ASSERT_EQ(m.GetPartInfo(0, info), S_OK);
    EXPECT_EQ(info.ulSize, part.GetLength());
    EXPECT_DOUBLE_EQ(info.dLength, part.GetTotalLength());
    EXPECT_DOUBLE_EQ(m.GetTotalLength(), part.GetTotalLength());
    ASSERT_EQ(m.LoadPart(0, out), S_OK);
    EXPECT_EQ(out.GetLength(), part.GetLength());
}

// Fixes the stored layout byte by byte, then patches the same record to check an older minor
// version, refusals and a record without a table. The offsets used for patching follow from the
// order of the put calls.
TEST(SegmentsPartManager, GoldenRecordAndVersions) {
    SegmentsPartManagerC m;
    m.SetSpatialReference(Proj());
    SegmentsPartC a, b;
    FillPart(a, 2, 0);
    FillPart(b, 3, 0, 2);
    ASSERT_EQ(m.AppendPart(a), S_OK);
    ASSERT_EQ(m.AppendPart(b), S_OK);
    const Bytes rec = Record(m);
    EnvelopeC env;
    ASSERT_EQ(m.GetEnvelope(env), S_OK);
    // The fixed fields take 2 + 4 + 2 + 8 + 4 + 4 = 24 bytes and the child count 2 more, making
    // 26. Two entries of 24 bytes add 48, so the envelope starts at byte 74.
    ASSERT_EQ(rec.size(), 26 + 48 + env.GetSizeMax());
    EXPECT_EQ(rec.size(), m.GetSizeMax());
    // The minor version comes first, then the major version.
    Bytes want = {0x01, 0x01};
    // This field holds the size of the whole record, envelope included. A record that is cut or
    // extended needs it patched at offset 2.
    const uint32_t reserved = uint32_t(rec.size());
    auto put = [&](const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        want.insert(want.end(), q, q + n);
    };
    put(&reserved, 4);
    const uint16_t format = 1;
    put(&format, 2);
    const double total = 5.0;
    put(&total, 8);
    // The table size includes the count field itself: 4 + 2 x 24 = 52.
    const uint32_t tableSize = 52, count = 2;
    put(&tableSize, 4);
    put(&count, 4);
    for (SegmentsPartC* p : {&a, &b}) {
        // An entry is the id, the segment count, the byte size and a zero, 16 bytes, followed by
        // the length as a double, 8 bytes.
        const uint32_t e[4] = {p->GetDataObjectId(), p->GetItemCount(), p->GetLength(), 0};
        put(e, 16);
        const double len = p->GetTotalLength();
        put(&len, 8);
    }
    const uint16_t children = 0;
    put(&children, 2);
    ASSERT_EQ(want.size(), 74u);
    // The bytes from 74 on belong to the envelope; they are checked by reading the record back.
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 74), want);

    // Read back: the same table, envelope exact.
    SegmentsPartManagerC r;
    ASSERT_EQ(LoadRecord(r, rec), S_OK);
    EXPECT_TRUE(r.IsEqual(&m)) << r.GetTotalLength() << " " << m.GetTotalLength() << " "
                               << r.GetTableCapacity() << " " << m.GetTableCapacity() << " "
                               << r.GetSegmentCount() << " " << m.GetSegmentCount();
    EXPECT_FALSE(r.IsEnvelopeStale());

    // Minor version 0: no envelope stored, rebuilt from the parts on first use.
    Bytes old(rec.begin(), rec.begin() + 74);
    // Cutting at 74 drops the envelope. The minor version must drop to 0 with it, or the reader
    // would expect an envelope that is not there.
    old[0] = 0x00;
    const uint32_t oldSize = 74;
    std::memcpy(old.data() + 2, &oldSize, 4);
    SegmentsPartManagerC o;
    ASSERT_EQ(LoadRecord(o, old), S_OK);
    EXPECT_TRUE(o.IsEnvelopeStale());
    EnvelopeC rebuilt;
    // The rebuild has to load the parts by id. This manager was given no file, so it relies on
    // finding the parts that m stored in the scratch file.
    ASSERT_EQ(o.GetEnvelope(rebuilt), S_OK);
    EXPECT_FALSE(o.IsEnvelopeStale());
    EXPECT_EQ(rebuilt.GetMinX(), 0.0);
    EXPECT_EQ(rebuilt.GetMaxX(), 5.0);

    // Refusals, each before anything is allocated.
    struct CaseT {
        const char* what;
        // Byte offset into the good record, where the first width bytes of value are written: 1 is
        // the major version, 6 the table format, 16 the table size and 20 the count.
        size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"table format 2", 6, 2, 2},
        {"major version 2", 1, 2, 1},
        {"table size not 4 + 24 x count", 16, 51, 4},
        {"count beyond the stream", 20, 1000000, 4},
        {"count with matching size beyond the stream", 20, 0x0AAAAAAA, 4},
    };
    for (const CaseT& c : cases) {
        Bytes b = rec;
        std::memcpy(b.data() + c.at, &c.value, size_t(c.width));
        // Here the table size is made to agree with the count, so the size check passes and the
        // stream's length must cause the refusal. The count 0x0AAAAAAA is the largest whose size
        // still fits 32 bits: 4 + 24 x 178956970 = 4294967284.
        if (std::string(c.what).find("matching") != std::string::npos) {
            const uint32_t size = 4 + 24u * c.value;
            std::memcpy(b.data() + 16, &size, 4);
        }
        SegmentsPartManagerC x;
        EXPECT_EQ(LoadRecord(x, b), E_FAIL) << c.what;
    }
    // Table size 0: no table.
    Bytes none(rec.begin(), rec.begin() + 20);
    // The first 20 bytes end with the table size, now 0, and the count field is absent. Two zero
    // bytes for the child count follow, so the record is 22 bytes long; minor version 0 means no
    // envelope is expected.
    std::memset(none.data() + 16, 0, 4);
    none.push_back(0);
    none.push_back(0);
    const uint32_t noneSize = uint32_t(none.size());
    none[0] = 0;
    std::memcpy(none.data() + 2, &noneSize, 4);
    SegmentsPartManagerC n;
    ASSERT_EQ(LoadRecord(n, none), S_OK);
    EXPECT_FALSE(n.HasTable());
    EXPECT_EQ(n.GetPartCount(), 0u);
}

// Builds a root with two children and a grandchild, binds them to a real file, and loads the tree
// again into new objects. The record carries the tables and the tree, while the parts themselves
// lie in the data file, so both are needed to get the segments back.
TEST(SegmentsPartManager, BoundTreeSavedAndReloaded) {
    gmptest::TempDirC dir;
    const std::string path = dir.Path("geometry.gdf");
    RefPtrC<DataFileC> file(new DataFileC());
    ASSERT_EQ(file->Create(path.c_str()), S_OK);

    RefPtrC<SegmentsPartManagerKS7C> root(new SegmentsPartManagerKS7C());
    root->SetSpatialReference(Proj());
    root->SetKey(17);
    RefPtrC<SegmentsPartManagerC> c1, c2, g1;
    ASSERT_EQ(root->CreateChild(c1), S_OK);
    ASSERT_EQ(root->CreateChild(c2), S_OK);
    ASSERT_EQ(c1->CreateChild(g1), S_OK);
    const uint32_t before = file->GetRefCount();
    ASSERT_EQ(root->SetDataFile(file.Get()), S_OK);
    // One call on the root reaches the whole tree, and each of the four managers holds its own
    // reference to the file.
    EXPECT_EQ(file->GetRefCount(), before + 4);
    for (SegmentsPartManagerC* m : {static_cast<SegmentsPartManagerC*>(root.Get()), c1.Get(), c2.Get(), g1.Get()}) {
        EXPECT_EQ(m->GetDataFile(), file.Get());
        EXPECT_EQ(m->GetSpatialReference().Get(), Proj().Get());
    }
    // Parts in each manager.
    SegmentsPartManagerC* all[] = {root.Get(), c1.Get(), c2.Get(), g1.Get()};
    // Manager i gets 3 + i lines on row i. Count and row differ between managers, so a mix-up
    // after the reload would show.
    for (int i = 0; i < 4; ++i) {
        SegmentsPartC p;
        FillPart(p, uint32_t(3 + i), double(i));
        ASSERT_EQ(all[i]->AppendPart(p), S_OK);
    }
    const Bytes rec = Record(*root);
    ASSERT_EQ(file->Close(), S_OK);

    RefPtrC<DataFileC> reopened(new DataFileC());
    ASSERT_EQ(reopened->Open(path.c_str()), S_OK);
    RefPtrC<SegmentsPartManagerKS7C> back(new SegmentsPartManagerKS7C());
    back->SetSpatialReference(Proj());
    back->SetKey(17);
    // Loading creates the children; the single SetDataFile on the root that follows then has to
    // bind them as well.
    ASSERT_EQ(LoadRecord(*back, rec), S_OK);
    ASSERT_EQ(back->SetDataFile(reopened.Get()), S_OK);
    ASSERT_EQ(back->GetChildCount(), 2u);
    RefPtrC<SegmentsPartManagerC> b1, b2, bg;
    ASSERT_EQ(back->GetChild(0, b1), S_OK);
    ASSERT_EQ(back->GetChild(1, b2), S_OK);
    ASSERT_EQ(b1->GetChild(0, bg), S_OK);
    SegmentsPartManagerC* loaded[] = {back.Get(), b1.Get(), b2.Get(), bg.Get()};
    for (int i = 0; i < 4; ++i) {
        // Children read from a record must have the root's class, not the plain one.
        EXPECT_NE(dynamic_cast<SegmentsPartManagerKS7C*>(loaded[i]), nullptr);
        EXPECT_EQ(loaded[i]->GetDataFile(), reopened.Get());
        EXPECT_EQ(loaded[i]->GetSpatialReference().Get(), Proj().Get());
        EXPECT_EQ(loaded[i]->GetSegmentCount(), uint32_t(3 + i));
        SegmentsPartC p;
        ASSERT_EQ(loaded[i]->LoadPart(0, p), S_OK);
        EXPECT_EQ(p.GetItemCount(), uint32_t(3 + i));
        RefPtrC<SegmentC> s;
        ASSERT_EQ(p.CreateSegment(0, s), S_OK);
        // The row proves that the part's content, not just its table entry, came from the right
        // manager.
        EXPECT_EQ(s->GetStartPoint()->GetY(), double(i));
    }
    EXPECT_TRUE(back->IsEqual(root.Get()));  // same key, another data-file object on the same path
    EXPECT_TRUE(std::string(back->GetDataFile()->GetPath()) == path);

    // Equality of bound managers: key and data-file path only.
    SegmentsPartManagerKS7C x, y;
    x.SetKey(5);
    y.SetKey(5);
    SegmentsPartC p;
    FillPart(p, 2, 0);
    EXPECT_TRUE(x.IsEqual(&y));
    // Neither Create nor Open is called on these objects: the comparison needs just their paths.
    // f1 and f3 are separate objects with the same path and must count as equal.
    RefPtrC<DataFileC> f1(new DataFileC(path.c_str())), f2(new DataFileC(dir.Path("other.gdf").c_str())),
        f3(new DataFileC(path.c_str()));
    x.SetDataFile(f1.Get());
    EXPECT_FALSE(x.IsEqual(&y));
    y.SetDataFile(f2.Get());
    EXPECT_FALSE(x.IsEqual(&y));
    y.SetDataFile(f3.Get());
    EXPECT_TRUE(x.IsEqual(&y));
    y.SetKey(6);
    EXPECT_FALSE(x.IsEqual(&y));
    SegmentsPartManagerC plain;
    EXPECT_FALSE(x.IsEqual(&plain));
    // Without a data file the part operations fail.
    SegmentsPartManagerKS7C unbound;
    // The two calls report a missing file with different codes: E_UNEXPECTED for the append,
    // E_FAIL for the load.
    EXPECT_EQ(unbound.AppendPart(p), E_UNEXPECTED);
    EXPECT_EQ(unbound.LoadPart(0, p), E_FAIL);
}

// Seeded appends, inserts, updates and removals against a vector of entries.
TEST(SegmentsPartManager, SeededModelRun) {
    // The expected table entry. First indices are not kept but summed up again at each check; row
    // is the y of the part's lines, used to test the envelope.
    struct EntryT {
        uint32_t id, count;
        double length;
        double row;
    };
    std::vector<EntryT> model;
    // Ids of removed parts. The later check that they no longer exist also requires that an id is
    // not given to a new part.
    std::vector<uint32_t> deleted;
    SegmentsPartManagerC m;
    m.SetSpatialReference(Proj());
    DataFileC* f = m.GetDataFile();
    std::mt19937 rng(2024);
    for (int it = 0; it < 120; ++it) {
        // An empty model forces an append, because the update and removal branches take a
        // remainder by its size. Otherwise 0 appends, 1 inserts at a random position, 2 updates
        // and 3 removes.
        const int op = model.empty() ? 0 : int(rng() % 4);
        SegmentsPartC part;
        const uint32_t n = 1 + uint32_t(rng() % 60);
        const double row = double(rng() % 1000) - 500.0;
        if (op <= 1) {
            FillPart(part, n, row);
            // Position equal to the number of parts is valid and appends.
            const uint32_t pos = op == 0 ? uint32_t(model.size()) : uint32_t(rng() % (model.size() + 1));
            ASSERT_EQ(m.InsertPart(part, pos), S_OK);
            model.insert(model.begin() + pos, {part.GetDataObjectId(), n, double(n), row});
        } else if (op == 2) {
            const uint32_t pos = uint32_t(rng() % model.size());
            ASSERT_EQ(m.LoadPart(pos, part), S_OK);
            // Grow or shrink it in place.
            if (part.GetItemCount() > 1 && rng() % 2) {
                // Segment numbers are global, so the part's first segment is addressed by its
                // first index. The count check above keeps the part from becoming empty.
                ASSERT_EQ(part.RemoveSegments(part.GetFirstIndex(), 1), S_OK);
            } else {
                LineC l(Proj());
                const Point3DC end = [&] {
                    RefPtrC<SegmentC> s;
                    part.CreateSegment(part.GetLastIndex(), s);
                    return *s->GetEndPoint();
                }();
                // The new line starts where the last one ends and keeps its y, so the part stays
                // connected and the model's row stays true.
                l.SetPoints(end, P(end.GetX() + 1, end.GetY()));
                ASSERT_EQ(part.AddSegment(l), S_OK);
            }
            ASSERT_EQ(m.UpdatePart(part), S_OK);
            model[pos].count = part.GetItemCount();
            model[pos].length = part.GetTotalLength();
        } else {
            const uint32_t pos = uint32_t(rng() % model.size());
            // Covers both ways of removal: a single part by id, or one to three parts by position.
            // The count is capped by what is left, so at the last position it is 1 + rng() % 1 =
            // 1.
            if (rng() % 2) {
                ASSERT_EQ(m.RemovePart(model[pos].id), S_OK);
                deleted.push_back(model[pos].id);
                model.erase(model.begin() + pos);
            } else {
                const uint32_t c = 1 + uint32_t(rng() % std::min<size_t>(3, model.size() - pos));
                ASSERT_EQ(m.RemoveParts(pos, c), S_OK);
                // The ids must be collected before the erase moves the entries.
                for (uint32_t i = 0; i < c; ++i) deleted.push_back(model[pos + i].id);
                model.erase(model.begin() + pos, model.begin() + pos + c);
            }
        }
        // Table, totals and boundaries.
        ASSERT_EQ(m.GetPartCount(), model.size());
        uint32_t first = 0;
        double total = 0.0;
        for (size_t i = 0; i < model.size(); ++i) {
            SegmentsPartInfoT info;
            ASSERT_EQ(m.GetPartInfo(uint32_t(i), info), S_OK);
            EXPECT_EQ(info.ulId, model[i].id);
            EXPECT_EQ(info.ulCount, model[i].count);
            SegmentsPartC out;
            // Probes the first and last segment of each part: counts of 40 and 25 give 0 and 39,
            // then 40 and 64. Parts hold at least one segment, so the subtraction cannot wrap.
            for (uint32_t g : {first, first + model[i].count - 1}) {
                ASSERT_EQ(m.LoadPartOfSegment(g, out), S_OK);
                EXPECT_EQ(out.GetDataObjectId(), model[i].id);
                EXPECT_EQ(out.GetFirstIndex(), first);
                EXPECT_EQ(out.GetLength(), info.ulSize);
            }
            first += model[i].count;
            total += model[i].length;
        }
        EXPECT_EQ(m.GetSegmentCount(), first);
        // The tolerance grows with the total, as sums of doubles can round differently; the lower
        // limit of 1 keeps it above zero when the model is empty.
        EXPECT_NEAR(m.GetTotalLength(), total, 1e-9 * std::max(1.0, total));
        SegmentsPartC out;
        EXPECT_EQ(m.LoadPartOfSegment(first, out), E_FAIL);
        // The costlier checks, which load parts and deleted ids and save a whole record, run on
        // every twentieth step.
        if (it % 20 == 0 && !model.empty()) {
            EnvelopeC env;
            ASSERT_EQ(m.GetEnvelope(env), S_OK);
            for (const EntryT& e : model) {
                // Asks for containment, not a tight fit: a box wider than the remaining rows
                // passes too.
                EXPECT_LE(env.GetMinY(), e.row);
                EXPECT_GE(env.GetMaxY(), e.row);
            }
            for (uint32_t id : deleted) EXPECT_FALSE(ObjectExists(f, id)) << id;
            // A record round trip reproduces the table.
            SegmentsPartManagerC r;
            ASSERT_EQ(LoadRecord(r, Record(m)), S_OK);
            ASSERT_EQ(r.GetPartCount(), m.GetPartCount());
            EXPECT_EQ(r.GetSegmentCount(), m.GetSegmentCount());
            for (uint32_t i = 0; i < r.GetPartCount(); ++i) {
                SegmentsPartInfoT x, y;
                ASSERT_EQ(r.GetPartInfo(i, x), S_OK);
                ASSERT_EQ(m.GetPartInfo(i, y), S_OK);
                // Field by field (the struct's padding holds no value); the length bit for bit.
                EXPECT_EQ(std::tie(x.ulPosition, x.ulId, x.ulSize, x.ulReserved, x.ulCount),
                          std::tie(y.ulPosition, y.ulId, y.ulSize, y.ulReserved, y.ulCount));
                // Comparing bits also tells 0.0 from -0.0, which == does not.
                EXPECT_EQ(std::bit_cast<uint64_t>(x.dLength), std::bit_cast<uint64_t>(y.dLength));
            }
        }
    }
    ASSERT_EQ(m.Clear(), S_OK);
}

// Damaged records of both classes: every result is a status code.
TEST(SegmentsPartManager, MutatedRecordsAreStatusCodes) {
    // Three nested levels put child records inside the seed, so edits can also hit the nested
    // headers and child counts.
    SegmentsPartManagerC m;
    m.SetSpatialReference(Proj());
    RefPtrC<SegmentsPartManagerC> child, grandchild;
    ASSERT_EQ(m.CreateChild(child), S_OK);
    ASSERT_EQ(child->CreateChild(grandchild), S_OK);
    SegmentsPartC a, b;
    FillPart(a, 4, 0);
    FillPart(b, 2, 1);
    ASSERT_EQ(m.AppendPart(a), S_OK);
    ASSERT_EQ(child->AppendPart(b), S_OK);
    const Bytes seed = Record(m);
    std::mt19937 rng(31);
    for (int it = 0; it < 2000; ++it) {
        Bytes x = seed;
        const int edits = 1 + int(rng() % 3);
        for (int k = 0; k < edits; ++k) {
            // A truncation can leave the record empty, and the next edit takes a remainder by its
            // size.
            if (x.empty()) x.push_back(0);
            switch (rng() % 4) {
                case 0: x[rng() % x.size()] = uint8_t(rng()); break;
                case 1: x.resize(rng() % (x.size() + 1)); break;
                case 2: {
                    if (x.size() < 4) break;
                    // 4, 28 and 52 are the table sizes for zero, one and two entries, 4 + 24 x
                    // count, so some edits produce a plausible size that disagrees with the rest.
                    const uint32_t v[] = {0, 1, 2, 4, 28, 52, 0xFFFF, 0xFFFFFFFF};
                    std::memcpy(x.data() + rng() % (x.size() - 3), &v[rng() % 8], 4);
                    break;
                }
                default: x.insert(x.begin() + rng() % (x.size() + 1), uint8_t(rng()));
            }
        }
        // The selector byte goes in front after the edits, so it is never damaged itself and
        // alternates between 1 and 2. It also makes an emptied record a valid call.
        x.insert(x.begin(), uint8_t(1 + it % 2));
        Probe::ProbeSegmentsPartBytes(x.data(), x.size());
    }
    // Deep nesting: each level claims one child; the reader stops at its bound.
    Bytes deep;
    for (int i = 0; i < 400; ++i) {
        // One level is 22 bytes: minor 0 and major 1, a zero size field, table format 1, a zero
        // total length, table size 0 and a child count of 1. The next level then stands where the
        // child's record is expected.
        const uint8_t level[] = {0x00, 0x01, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        deep.insert(deep.end(), std::begin(level), std::end(level));
    }
    SegmentsPartManagerC d;
    EXPECT_EQ(LoadRecord(d, deep), E_FAIL);
}
