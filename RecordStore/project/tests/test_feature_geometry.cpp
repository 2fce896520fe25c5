// The feature record's geometry: buffer bytes of points, write and read back through an
// open project, shared references of copies, the geometry setter's refusals, damaged
// buffers, and the coordinate-system records that complete a decoded reference.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_FeatureCoordSys.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_Envelope.h"
#include "GMP_Multipoint.h"
#include "GMP_Point.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"
#include "GMP_Terrain.h"
#include "fuzz/terrain_probe.h"
#include "project/KS7_ProjectTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

// Stands for "no coordinate". Points built with it for x and y, for z, or for all three give
// shorter vertex records than a full point does.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Adds nothing to the base. It gives these tests a suite name of their own with project "P" open,
// whose context supplies the geometry data file and the record rows that decoding uses.
struct FeatureF : OpenProjectF {};

// The new object goes straight into a counted pointer, so the caller holds the single reference;
// the reference counts expected further down start from that 1. An id of 0 means the point has no
// id, and the writer then leaves the id out of the buffer.
GMP::RefPtrC<GMP::GeometryC> MakePoint(double x, double y, double z, uint32_t id) {
    auto* p = new GMP::Point3DC();
    p->SetXYZ(x, y, z);
    p->SetId(id);
    return GMP::RefPtrC<GMP::GeometryC>(p);
}

// The buffer the writer makes of g (sections of curves in the managers given).
std::vector<uint8_t> Bytes(const GMP::RefPtrC<GMP::GeometryC>& g, const GMP::RefPtrC<GMP::SegmentsPartManagerC>& m1 = {},
                           const GMP::RefPtrC<GMP::SegmentsPartManagerC>& m2 = {}) {
    // The length is 16 bits wide, so one buffer holds at most 65535 bytes. Both outputs start
    // empty, because the writer is also handed buffers that are already in use, and a pointer
    // passed in must be null or come from malloc.
    uint16_t n = 0;
    uint8_t* b = nullptr;
    EXPECT_EQ(KS7_WriteFeatureGeometry(g, m1, m2, &n, &b), 0);
    // Copies the bytes so that the malloc'd block can be freed here. If the write fails and leaves
    // the outputs as they were, the range is null to null and the result an empty vector, which
    // the size checks of the callers then report.
    std::vector<uint8_t> out(b, b + n);
    std::free(b);
    return out;
}

// Reads a little-endian value byte by byte, so neither alignment nor the byte order of the machine
// matters: 18 00 00 00 gives 24. Nothing checks the range; the caller must know that o + 3 lies
// inside the buffer.
uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

// A stand-in of a geometry kind that features do not carry.
struct Type7 : GMP::Point3DC {
    // Only the type code differs; the object still is a Point3DC by class. A setter that went by
    // dynamic_cast would accept it, so the refusal proves that the code returned here decides.
    uint32_t GetType() const override { return 7; }
};

}  // namespace

// Pins the byte layout of a point: a 6-byte head, a 24-byte block at 6 to 29 that includes the
// type code, the vertex from 30 on, and two zero bytes. Other tests patch bytes at these fixed
// offsets, so a change of layout breaks them too.
TEST(FeatureGeometry, PointBuffersByVertexKind) {
    // The vertex length follows from the flags: 1 byte for the flags, 16 for x and y (bit 0), 8
    // for z (bit 1), 4 for the id (bit 2). Flags 0x05 give 1 + 16 + 4 = 21, flags 0x07 give 1 + 16
    // + 8 + 4 = 29. A lone NaN x already drops the x, y pair.
    struct Case {
        double x, y, z;
        uint32_t id;
        uint8_t flags;
        uint32_t vertex;
    } cases[] = {
        {1, 2, 3, 0, 0x03, 25},
        {1, 2, NaN, 17, 0x05, 21},
        {NaN, 2, 3, 0, 0x02, 9},
        {NaN, NaN, NaN, 0, 0x00, 1},
        {1, 2, 3, 9, 0x07, 29},
    };
    for (const Case& c : cases) {
        auto b = Bytes(MakePoint(c.x, c.y, c.z, c.id));
        ASSERT_EQ(b.size(), 6 + 24 + c.vertex + 2) << int(c.flags);
        EXPECT_EQ(b[0], 0x00);
        EXPECT_EQ(b[1], 0x01);
        // The length field counts its own head but not the two closing zero bytes. For a vertex of
        // 25 bytes it reads 55, while the whole buffer has 57.
        EXPECT_EQ(U32(b, 2), 30 + c.vertex);
        EXPECT_EQ(b[6], 0x00);
        EXPECT_EQ(b[7], 0x01);
        // The inner block counts its own 6-byte head as well: it starts at 6 and is 24 long, so
        // the vertex flags follow at 30.
        EXPECT_EQ(U32(b, 8), 24u);
        EXPECT_EQ(b[12], 0x01);
        EXPECT_EQ(b[13], 0x00);
        EXPECT_EQ(b[30], c.flags);
        EXPECT_EQ(b[b.size() - 1], 0);
        EXPECT_EQ(b[b.size() - 2], 0);
    }
    // The format's own example: x, y, id 17, no z: 53 bytes.
    EXPECT_EQ(Bytes(MakePoint(1, 2, NaN, 17)).size(), 53u);
    // No geometry: no buffer.
    uint16_t n = 5;
    // Both outputs go in with old contents, a length of 5 and a live block, so the checks below
    // prove that the writer resets them for a null geometry and does not merely leave them alone.
    uint8_t* b = static_cast<uint8_t*>(std::malloc(5));
    EXPECT_EQ(KS7_WriteFeatureGeometry(nullptr, nullptr, nullptr, &n, &b), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(b, nullptr);
}

TEST_F(FeatureF, WrittenPointReadsBackEqualOnce) {
    // One point of each sort: complete with id, without z, and with z only.
    for (auto g : {MakePoint(10.5, -3.25, 7, 17), MakePoint(1, 2, NaN, 0), MakePoint(NaN, NaN, 4, 0)}) {
        KS7_FEATURE f;
        auto bytes = Bytes(g);
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, bytes.data(), uint16_t(bytes.size())), 0);
        // Asked before anything is decoded, so the answer comes from the type code in the buffer,
        // not from an object.
        EXPECT_EQ(f.GetGeometryType(), 1);
        GMP::RefPtrC<GMP::GeometryC> got;
        ASSERT_EQ(f.GetGeometry(got), 0);
        ASSERT_TRUE(got);
        // Holds for the points with missing coordinates as well, so this comparison must count two
        // absent values as equal. Plain double comparison would not, since NaN differs from
        // itself.
        EXPECT_TRUE(*dynamic_cast<GMP::Point3DC*>(got.Get()) == *dynamic_cast<GMP::Point3DC*>(g.Get()));
        // A successful decode drops the buffer, and from then on the holder keeps the object
        // alone. After a failed decode the buffer stays.
        EXPECT_EQ(f.geometryHolder->pBuffer, nullptr);
        // The second read hands out the same object with one more count.
        GMP::RefPtrC<GMP::GeometryC> again;
        ASSERT_EQ(f.GetGeometry(again), 0);
        EXPECT_EQ(again.Get(), got.Get());
        // The three references are the holder's, got and again. g is a separate object, the one
        // the bytes were written from, and does not count here.
        EXPECT_EQ(got->GetRefCount(), 3u);
    }
}

TEST_F(FeatureF, MultipointReadsBackWithItsPointsAndFlags) {
    // m is a plain pointer into the object that g owns; it is good for as long as g lives and must
    // not be deleted.
    auto* m = new GMP::MultipointC();
    GMP::RefPtrC<GMP::GeometryC> g(m);
    // The three points lack different coordinates, so reading one point wrongly would also show in
    // those after it.
    const double xyz[3][3] = {{1, 2, 3}, {4, 5, NaN}, {NaN, NaN, 6}};
    for (int i = 0; i < 3; ++i) {
        GMP::Point3DC p(xyz[i][0], xyz[i][1], xyz[i][2]);
        p.SetId(uint32_t(10 + i));
        ASSERT_EQ(m->Add(p), GMP::S_OK);
    }
    auto bytes = Bytes(g);
    // Object block, then the two zero bytes; the type code at 12.
    EXPECT_EQ(bytes.size(), size_t(U32(bytes, 2)) + 2);
    EXPECT_EQ(bytes[12], 0x02);
    EXPECT_EQ(bytes[13], 0x00);
    KS7_FEATURE f;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, bytes.data(), uint16_t(bytes.size())), 0);
    EXPECT_EQ(f.GetGeometryType(), 2);
    GMP::RefPtrC<GMP::GeometryC> got;
    ASSERT_EQ(f.GetGeometry(got), 0);
    auto* back = dynamic_cast<GMP::MultipointC*>(got.Get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(*back->GetAt(i) == *m->GetAt(i)) << i;
        EXPECT_EQ(back->GetFlag(i), 1u);
    }
    // A count larger than the bytes left is refused before anything is reserved.
    auto bad = bytes;
    // Bytes 36 to 39 hold the point count, low byte first. FF FF FF 0F makes it 268435455, far
    // more than a buffer with a 16-bit length can contain.
    bad[36] = 0xFF;
    bad[37] = 0xFF;
    bad[38] = 0xFF;
    bad[39] = 0x0F;
    KS7_FEATURE h;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(h, bad.data(), uint16_t(bad.size())), 0);
    EXPECT_EQ(h.GetGeometry(got), 3334);
}

TEST_F(FeatureF, CopiesShareGeometryAndDataFile) {
    auto g = MakePoint(1, 2, 3, 4);
    KS7_FEATURE a;
    auto bytes = Bytes(g);
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(a, bytes.data(), uint16_t(bytes.size())), 0);
    // Setting the object does not discard the buffer, so this record carries both at once, and the
    // copies below can be checked for each of them.
    ASSERT_EQ(a.SetGeometry(g.Get()), 0);
    a.dataBlock = static_cast<uint8_t*>(std::malloc(3));
    std::memcpy(a.dataBlock, "abc", 3);
    a.dataBlockLength = 3;
    GMP::DataFileC* file = C()->geometryFile;
    // Taken after the record was filled, so the count already includes the reference of its
    // holder. Each copy then adds exactly one.
    const uint32_t fileCount = file->GetRefCount();
    {
        KS7_FEATURE b(a);
        KS7_FEATURE c;
        c = a;
        // b comes from the copy constructor and c from assignment onto an existing record; both
        // have to give the same result. The geometry and the data file are shared by reference,
        // while the buffer and the data block are duplicated.
        for (KS7_FEATURE* x : {&b, &c}) {
            EXPECT_EQ(x->geometryHolder->poGeometry.Get(), g.Get());
            EXPECT_EQ(x->geometryHolder->poDataFile.Get(), file);
            ASSERT_NE(x->geometryHolder->pBuffer, a.geometryHolder->pBuffer);
            EXPECT_EQ(std::memcmp(x->geometryHolder->pBuffer, a.geometryHolder->pBuffer, bytes.size()), 0);
            ASSERT_NE(x->dataBlock, a.dataBlock);
            EXPECT_EQ(std::memcmp(x->dataBlock, "abc", 3), 0);
        }
        // g itself plus the holders of a, b and c. When the block ends, b and c give theirs back
        // and 2 remain.
        EXPECT_EQ(g->GetRefCount(), 4u);
        EXPECT_EQ(file->GetRefCount(), fileCount + 2);
        // The blob is the caller's to release.
        std::free(b.dataBlock);
        std::free(c.dataBlock);
    }
    EXPECT_EQ(g->GetRefCount(), 2u);
    EXPECT_EQ(file->GetRefCount(), fileCount);
    // Has to be freed by hand, since a record does not release its data block. It is done while
    // the pointer is still at hand, before reset().
    std::free(a.dataBlock);
    a.reset();
    // After reset() the record has no holder at all, unlike a newly constructed one. Reading the
    // type still works and gives 0, but setting a geometry answers 3334 because there is nowhere
    // to put it.
    EXPECT_EQ(a.geometryHolder, nullptr);
    EXPECT_EQ(g->GetRefCount(), 1u);
    EXPECT_EQ(a.GetGeometryType(), 0);
    EXPECT_EQ(a.SetGeometry(g.Get()), 3334);
}

TEST_F(FeatureF, PolylinesReadBackWithTheirInlineSegments) {
    ASSERT_EQ(KS7_CreateTable(24), 0);   // where a flag 1 would find segment parts
    auto line = [](double x0, double y0, double x1, double y1) {
        return GMP::RefPtrC<GMP::LineC>(new GMP::LineC(GMP::Point3DC(x0, y0, 0), GMP::Point3DC(x1, y1, 0)));
    };
    GMP::RefPtrC<GMP::Polyline2DC> plane(new GMP::Polyline2DC());
    // The lengths are easy to follow: 3-4-5 gives 5, the next segment adds 6, so the plane
    // polyline is 11 long.
    ASSERT_EQ(plane->AppendSegment(line(0, 0, 3, 4).Get()), GMP::S_OK);
    ASSERT_EQ(plane->AppendSegment(line(3, 4, 3, 10).Get()), GMP::S_OK);
    GMP::RefPtrC<GMP::Polyline3DC> spatial(new GMP::Polyline3DC());
    ASSERT_EQ(spatial->AppendSegment(line(0, 0, 30, 40).Get()), GMP::S_OK);
    // The second polyline covers x from 0 to 50, the same as the length of the first one
    // (30-40-50). Its own length is hypot(50, 2), which is checked after reading.
    ASSERT_EQ(spatial->GetSecondPolyline()->AppendSegment(line(0, 5, 50, 7).Get()), GMP::S_OK);
    for (GMP::Polyline2DC* src : {plane.Get(), static_cast<GMP::Polyline2DC*>(spatial.Get())}) {
        SCOPED_TRACE(src->GetType());
        KS7_FEATURE f;
        GMP::RefPtrC<GMP::GeometryC> g(src);
        // Writes straight into the holder of a new record, which exists from construction and
        // starts without a buffer. The holder then owns the block, so nothing is freed here.
        ASSERT_EQ(KS7_WriteFeatureGeometry(g, {}, {}, &f.geometryHolder->usBufferLength, &f.geometryHolder->pBuffer), 0);
        const std::vector<uint8_t> b(f.geometryHolder->pBuffer, f.geometryHolder->pBuffer + f.geometryHolder->usBufferLength);
        EXPECT_EQ(b[12], src->GetType());
        EXPECT_EQ(b[src->GetSizeMax()], 0);   // the inline flag right after the block
        KS7_FEATURE back;
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, b.data(), uint16_t(b.size())), 0);
        GMP::RefPtrC<GMP::GeometryC> out;
        ASSERT_EQ(back.GetGeometry(out), 0);
        ASSERT_EQ(out->GetType(), src->GetType());
        auto* read = static_cast<GMP::Polyline2DC*>(out.Get());
        EXPECT_EQ(read->GetSegmentCount(), src->GetSegmentCount());
        EXPECT_DOUBLE_EQ(read->GetLength(), src->GetLength());
        // The type code guards the cast: only type 5 has a second polyline, and casting a plane
        // polyline this way would be undefined.
        if (src->GetType() == 5) {
            auto* h = static_cast<GMP::Polyline3DC*>(read)->GetSecondPolyline();
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->GetSegmentCount(), 1u);
            EXPECT_DOUBLE_EQ(h->GetLength(), std::hypot(50.0, 2.0));
        }
        // Flag 1 before an inline section (no manager block there) and a cut section.
        std::vector<uint8_t> parts = b;
        parts[src->GetSizeMax()] = 1;
        KS7_FEATURE p;
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(p, parts.data(), uint16_t(parts.size())), 0);
        EXPECT_EQ(p.GetGeometry(out), 3334);
        KS7_FEATURE cut;
        // Keeps the block whole and leaves 8 bytes of what follows, the inline flag included, so
        // the decoder gets past the block and runs out of data inside the segment section.
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(cut, b.data(), uint16_t(src->GetSizeMax() + 8)), 0);
        EXPECT_EQ(cut.GetGeometry(out), 3334);
        // Damaged sections answer a code, never more.
        std::mt19937 rng(src->GetType());
        for (int it = 0; it < 200; ++it) {
            std::vector<uint8_t> m = b;
            // Changes up to three bytes, all behind the block, so the type code and the block
            // lengths stay valid and the damage reaches the segment reader. Answer 0 is allowed
            // too, because a changed byte may simply be another valid coordinate.
            for (int k = 0; k < 3; ++k) m[src->GetSizeMax() + rng() % (m.size() - src->GetSizeMax())] = uint8_t(rng());
            KS7_FEATURE d;
            ASSERT_EQ(KS7_FillFeatureGeometryHolder(d, m.data(), uint16_t(m.size())), 0);
            const uint16_t r = d.GetGeometry(out);
            EXPECT_TRUE(r == 0 || r == 5 || r == 3334) << r;
        }
    }
    // Only curves and areas take segment-part managers.
    KS7_FEATURE f;
    GMP::RefPtrC<GMP::SegmentsPartManagerC> manager(new GMP::SegmentsPartManagerKS7C());
    EXPECT_EQ(KS7_WriteFeatureGeometry(MakePoint(1, 2, 3, 0), manager, {}, &f.geometryHolder->usBufferLength,
                                       &f.geometryHolder->pBuffer),
              3334);
}

// Lines along y = row, one path per row, of n unit segments each.
template <class T>
void AddRows(T& curve, int rows, int n, double z = 0) {
    // Row p starts at x = 10p and y = p. With n = 40, row 0 ends at (40, 0) and row 1 starts at
    // (10, 1), so the rows never join and each opens a path. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    for (int p = 0; p < rows; ++p)
        for (int i = 0; i < n; ++i) {
            GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(10.0 * p + i, p, z), GMP::Point3DC(10.0 * p + i + 1, p, z)));
            ASSERT_EQ(curve.AppendSegment(l.Get()), GMP::S_OK);
        }
}

GMP::RefPtrC<GMP::RingC> Square(double x, double y, double s, uint32_t kind) {
    // In the calls below kind 2 makes an outer ring and kind 1 a hole. Both are drawn in the same
    // direction, so the direction does not tell them apart. The fifth corner repeats the first to
    // close the ring.
    GMP::RefPtrC<GMP::RingC> r(new GMP::RingC());
    // EXPECT, not ASSERT, since gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_EQ(r->SetKind(kind), GMP::S_OK);
    const double v[5][2] = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
    for (int i = 0; i < 4; ++i) {
        GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(v[i][0], v[i][1], 0), GMP::Point3DC(v[i + 1][0], v[i + 1][1], 0)));
        EXPECT_EQ(r->AppendSegment(l.Get()), GMP::S_OK);
    }
    return r;
}

// A segment-part manager bound to the project's geometry data file, with the curve's
// segments committed into its parts.
GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> Commit(GMP::PolycurveC& curve, GMP::DataFileC* file) {
    // The data file has to be set before the commit, which writes the parts into it. The caller
    // must keep the returned manager and pass it to the writer; without a manager the segments are
    // written inline.
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> m(new GMP::SegmentsPartManagerKS7C());
    EXPECT_EQ(m->SetDataFile(file), GMP::S_OK);
    EXPECT_EQ(curve.CommitSegments(m.Get()), GMP::S_OK);
    return m;
}

TEST_F(FeatureF, SegmentPartsAreasAndTerrainModels) {
    // Segment parts are kept in table 24, so it must exist before the first commit.
    ASSERT_EQ(KS7_CreateTable(24), 0);
    GMP::DataFileC* file = C()->geometryFile;
    GMP::RefPtrC<GMP::Polyline2DC> plane(new GMP::Polyline2DC());
    AddRows(*plane, 3, 40);
    GMP::RefPtrC<GMP::Polyline3DC> spatial(new GMP::Polyline3DC());
    AddRows(*spatial, 2, 30);
    AddRows(*spatial->GetSecondPolyline(), 1, 25);
    // An outer square with a hole, and a second outer square.
    GMP::RefPtrC<GMP::Area2DC> area(new GMP::Area2DC());
    GMP::RefPtrC<GMP::RingC> outer = Square(0, 0, 10, 2);
    ASSERT_EQ(outer->AddRing(Square(2, 2, 3, 1)), GMP::S_OK);
    ASSERT_EQ(area->AddRing(outer), GMP::S_OK);
    ASSERT_EQ(area->AddRing(Square(20, 0, 2, 2)), GMP::S_OK);
    const double areaSize = area->GetArea();
    // The outer square of 10 by 10 less the hole of 3 by 3, plus the second square of 2 by 2: 100
    // - 9 + 4 = 95.
    EXPECT_NEAR(areaSize, 100 - 9 + 4, 1e-9);
    // The inline round comes first because both rounds use the same three curves, and the second
    // one commits their segments into parts.
    for (bool parts : {false, true})
        for (GMP::PolycurveC* src : {static_cast<GMP::PolycurveC*>(plane.Get()), static_cast<GMP::PolycurveC*>(spatial.Get()),
                                     static_cast<GMP::PolycurveC*>(area.Get())}) {
            SCOPED_TRACE(testing::Message() << src->GetType() << (parts ? " in parts" : " inline"));
            const uint32_t type = src->GetType();
            // Length and segment count are taken before the commit, so the curve read back is
            // compared with its state before any storing.
            const double length = src->GetLength();
            const uint32_t segments = src->GetSegmentCount();
            GMP::PolycurveC* height = type == 5 ? static_cast<GMP::Polyline3DC*>(src)->GetSecondPolyline() : nullptr;
            GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> m1, m2;
            if (parts) {
                m1 = Commit(*src, file);
                if (height) m2 = Commit(*height, file);
            }
            const std::vector<uint8_t> b = Bytes(GMP::RefPtrC<GMP::GeometryC>(src), m1, m2);
            // Besides checking the size, this protects the damage loop further down: its random
            // offset is taken modulo the number of bytes behind the flag, which therefore must not
            // be zero.
            ASSERT_GT(b.size(), src->GetSizeMax() + 1);
            EXPECT_EQ(b[src->GetSizeMax()], parts ? 1 : 0);
            if (type != 5) {
                EXPECT_EQ(b.back(), 0);
            }
            KS7_FEATURE back;
            // Set before decoding, because the segment-part manager that GetGeometry creates takes
            // over the key of the record.
            back.key = 77;
            ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, b.data(), uint16_t(b.size())), 0);
            GMP::RefPtrC<GMP::GeometryC> out;
            ASSERT_EQ(back.GetGeometry(out), 0);
            ASSERT_EQ(out->GetType(), type);
            auto* read = dynamic_cast<GMP::PolycurveC*>(out.Get());
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetSegmentCount(), segments);
            EXPECT_NEAR(read->GetLength(), length, 1e-9);
            if (type == 6) {
                EXPECT_NEAR(read->GetArea(), areaSize, 1e-9);
            }
            if (height) {
                GMP::PolycurveC* h = static_cast<GMP::Polyline3DC*>(read)->GetSecondPolyline();
                EXPECT_EQ(h->GetSegmentCount(), 25u);
            }
            KS7_FEATUREGEOMETRY& holder = *back.geometryHolder;
            EXPECT_EQ(bool(holder.poSegmentParts), parts);
            // The second manager belongs to the second polyline, so it exists for type 5 stored in
            // parts and in no other case.
            EXPECT_EQ(bool(holder.poSegmentParts2), parts && height);
            if (parts) {
                EXPECT_EQ(holder.poSegmentParts->GetKey(), 77u);
                EXPECT_EQ(holder.poSegmentParts->GetDataFile(), file);
                // The curve works on the manager in the holder itself, not on a copy.
                EXPECT_EQ(read->GetSegmentStore(), holder.poSegmentParts.Get());
                // Without the data file the parts cannot be reached.
                KS7_FEATURE bare;
                ASSERT_EQ(KS7_FillFeatureGeometryHolder(bare, b.data(), uint16_t(b.size())), 0);
                bare.geometryHolder->poDataFile.Reset();
                EXPECT_EQ(bare.GetGeometry(out), 3331);
                // The refusal leaves the buffer in place, so the record can still be decoded once
                // it has a data file.
                EXPECT_NE(bare.geometryHolder->pBuffer, nullptr);
                // A damaged manager block answers a code.
                std::mt19937 rng(type);
                for (int it = 0; it < 100; ++it) {
                    std::vector<uint8_t> m = b;
                    // Starts one byte behind the flag, which therefore stays 1, and the bytes are
                    // always read as a manager block. Unlike in the inline case, answer 5 is not
                    // accepted here.
                    for (int k = 0; k < 2; ++k) m[src->GetSizeMax() + 1 + rng() % (m.size() - src->GetSizeMax() - 1)] = uint8_t(rng());
                    KS7_FEATURE d;
                    ASSERT_EQ(KS7_FillFeatureGeometryHolder(d, m.data(), uint16_t(m.size())), 0);
                    const uint16_t r = d.GetGeometry(out);
                    EXPECT_TRUE(r == 0 || r == 3334) << r;
                }
            }
        }
    // A terrain model: triangles and index in the data file, its block in the buffer.
    GMP::RefPtrC<GMP::TerrainModelC> terrain(new GMP::TerrainModelC(file));
    ASSERT_EQ(gmpfuzz::FillTerrain(*terrain, 2, 3, gmpfuzz::GridTriangle), 6u);
    // Must come before the buffer is made: the buffer carries only the model's block, and its
    // triangles are found through the data file when it is read back.
    ASSERT_EQ(terrain->SaveToDataFile(file, nullptr), GMP::S_OK);
    const std::vector<uint8_t> b = Bytes(GMP::RefPtrC<GMP::GeometryC>(terrain.Get()), {}, {});
    EXPECT_EQ(b.size(), terrain->GetSizeMax() + 2);
    EXPECT_EQ(b[12], 15);
    KS7_FEATURE back;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, b.data(), uint16_t(b.size())), 0);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(back.GetGeometry(out), 0);
    ASSERT_EQ(out->GetType(), 15u);
    auto* t = static_cast<GMP::TerrainModelC*>(out.Get());
    EXPECT_EQ(t->GetTriangles()->GetCount(), 6u);
    GMP::EnvelopeC env;
    ASSERT_EQ(t->GetEnvelope(env), GMP::S_OK);
    EXPECT_EQ(env.GetMaxX(), 60);
    // The data file is opened when it is closed; a holder without one answers 3331.
    ASSERT_EQ(file->Close(), GMP::S_OK);
    KS7_FEATURE again;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(again, b.data(), uint16_t(b.size())), 0);
    ASSERT_EQ(again.GetGeometry(out), 0);
    EXPECT_TRUE(file->IsOpen());
    KS7_FEATURE bare;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(bare, b.data(), uint16_t(b.size())), 0);
    bare.geometryHolder->poDataFile.Reset();
    EXPECT_EQ(bare.GetGeometry(out), 3331);
}

TEST(FeatureGeometry, SetGeometryRefusals) {
    KS7_FEATURE f;
    auto p = MakePoint(1, 2, 3, 0);
    ASSERT_EQ(f.SetGeometry(p.Get()), 0);
    GMP::RefPtrC<GMP::GeometryC> seven(new Type7());
    // Two different refusals: type code 7 is answered with 5, an envelope with 3334. Neither
    // touches the geometry set before.
    EXPECT_EQ(f.SetGeometry(seven.Get()), 5);
    GMP::RefPtrC<GMP::GeometryC> envelope(new GMP::EnvelopeC());
    EXPECT_EQ(f.SetGeometry(envelope.Get()), 3334);
    EXPECT_EQ(f.geometryHolder->poGeometry.Get(), p.Get());
    EXPECT_EQ(f.GetGeometryType(), 1);
    // Null is a valid argument. It clears the geometry and gives back the reference of the holder,
    // so that only p's own remains.
    EXPECT_EQ(f.SetGeometry(nullptr), 0);
    EXPECT_EQ(f.GetGeometryType(), 0);
    EXPECT_EQ(p->GetRefCount(), 1u);
}

TEST_F(FeatureF, DamagedBuffersAndClosedProjects) {
    ASSERT_EQ(KS7_CreateTable(24), 0);
    auto good = Bytes(MakePoint(1, 2, 3, 0));
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t type;
        uint16_t answer;
    };
    // Replaces the type code of a sound point buffer, low byte first. -1 becomes FF FF and reads
    // back as -1, so the code is signed.
    auto withType = [&](int16_t t) {
        auto b = good;
        b[12] = uint8_t(t);
        b[13] = uint8_t(uint16_t(t) >> 8);
        return b;
    };
    // The type is reported as it stands in the buffer, even when no geometry has that code, and 0
    // when the buffer ends before byte 14. A buffer of 13 bytes holds half the code and gives 0;
    // one of 20 bytes gives 1, yet cannot be decoded.
    std::vector<Case> cases = {
        {{0x00, 0x01, 5, 0, 0, 0}, 0, 3334},                          // no type code
        {std::vector<uint8_t>(good.begin(), good.begin() + 13), 0, 3334},
        {std::vector<uint8_t>(good.begin(), good.begin() + 20), 1, 3334},   // cut inside
        {withType(3), 3, 3334},
        {withType(7), 7, 5},
        {withType(0), 0, 3334},
        {withType(16), 16, 3334},
        {withType(-1), -1, 3334},
        {withType(15), 15, 3334},   // a point's block under the terrain model's code
        {withType(4), 4, 3334},   // a point's block under the polyline's code
        {withType(6), 6, 3334},   // ... and under the area's
        {withType(2), 2, 3334},   // a point's block under the multipoint's code
    };
    for (const Case& c : cases) {
        KS7_FEATURE f;
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, c.bytes.data(), uint16_t(c.bytes.size())), 0);
        EXPECT_EQ(f.GetGeometryType(), c.type);
        GMP::RefPtrC<GMP::GeometryC> out;
        EXPECT_EQ(f.GetGeometry(out), c.answer) << c.type << " " << c.bytes.size();
        EXPECT_FALSE(out);
        // The buffer stays for a later try.
        EXPECT_EQ(f.geometryHolder->usBufferLength, c.bytes.size());
    }
    // A terrain model needs the data file.
    {
        KS7_FEATURE f;
        auto b = withType(15);
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, b.data(), uint16_t(b.size())), 0);
        f.geometryHolder->poDataFile.Reset();
        GMP::RefPtrC<GMP::GeometryC> out;
        // The same bytes answered 3334 above, with the data file present. So the file is looked
        // for before the block is examined.
        EXPECT_EQ(f.GetGeometry(out), 3331);
    }
    KS7_FEATURE none;
    GMP::RefPtrC<GMP::GeometryC> out;
    // A record that was never filled names no project, which gives the same answer as a project
    // that has been closed.
    EXPECT_EQ(none.GetGeometry(out), 3346);
    // A record of a project that has been closed since.
    KS7_FEATURE f;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, good.data(), uint16_t(good.size())), 0);
    // The project is looked up when the geometry is asked for, not when the record is filled, so
    // closing it in between makes an undecoded record unreadable. Its buffer is kept.
    ASSERT_EQ(KS7_Close(handle), 0);
    EXPECT_EQ(f.GetGeometry(out), 3346);
    EXPECT_EQ(f.geometryHolder->usBufferLength, good.size());
}

TEST_F(FeatureF, SubFolderPathFindsTheProject) {
    KS7_FEATURE f;
    // No bytes are needed here; the call is made for the project name and folder that it enters in
    // the holder.
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, nullptr, 0), 0);
    std::string path = std::string(C()->workDbFolder) + "P/";
    KS7_CopyBounded(f.geometryHolder->szDatabasePath, sizeof f.geometryHolder->szDatabasePath, path.c_str());
    int16_t h = 0;
    // The stored path is now a folder below the work database instead of the database folder
    // itself, and the project must be found all the same.
    EXPECT_TRUE(f.geometryHolder->FindProjectHandle(&h));
    EXPECT_EQ(h, int16_t(handle));
    std::strcpy(f.geometryHolder->szProjectName, "p");   // names compare case-sensitively
    EXPECT_FALSE(f.geometryHolder->FindProjectHandle(&h));
    // A failed search overwrites the handle with -1, so the caller does not go on with the one
    // found before.
    EXPECT_EQ(h, -1);
}

// ---------------------------------------------------------------------------------------
TEST(FeatureCoordSys, RecordsToConversionObjects) {
    KS7_ELLIPSOID e{};
    CVT::EllipsoidC ce;
    // A key of 0 marks an absent record, and nothing can be made from it.
    EXPECT_FALSE(KS7_MakeEllipsoid(e, ce));
    e.key = 3;
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the "f" would become part of it. \xE8 needs no split, as "r" is not a hex digit.
    std::string forty = "Ellipsoid de r\xE9" "f\xE9rence, quarante caract\xE8res!";
    forty.resize(40, 'x');
    std::strcpy(e.name, forty.c_str());
    e.semiMajorAxis = 6378137.0;
    e.flattening = 1 / 298.257223563;
    ASSERT_TRUE(KS7_MakeEllipsoid(e, ce));
    EXPECT_EQ(ce.GetSemiMajorAxis(), 6378137.0);
    EXPECT_EQ(ce.GetFlattening(), 1 / 298.257223563);
    std::u16string name = ce.GetName();
    // The 40 characters are cut to 32. Byte E9 at index 14, right after "Ellipsoid de r", widens
    // to the UTF-16 unit of the same value.
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name[14], char16_t(0xE9));

    // Projection kinds 0 to 13.
    for (int kind = 0; kind <= 13; ++kind) {
        KS7_PROJECTION p{};
        p.key = 1;
        p.kind = uint8_t(kind);
        std::strcpy(p.name, "Proj");
        for (int i = 0; i < 10; ++i) BSS::UTI::EncodeF64(p.parameters + 8 * i, 100.0 + i);
        CVT::ProjectionC cp;
        // Kind 13 is the first one refused. The name is filled in even then, so success must be
        // judged by the return value.
        EXPECT_EQ(KS7_MakeProjection(p, cp), kind <= 12) << kind;
        EXPECT_EQ(std::u16string(cp.GetName()), u"Proj") << kind;
        if (kind <= 12) {
            EXPECT_EQ(cp.GetProjectionType(), kind);
        }
    }
    // Runs one projection record through the conversion: fill writes the raw parameter bytes,
    // check gets the parameter object as a base pointer and casts it to the class expected for the
    // kind.
    auto param = [](uint8_t kind, auto fill, auto check) {
        KS7_PROJECTION p{};
        p.key = 1;
        p.kind = kind;
        fill(p.parameters);
        CVT::ProjectionC cp;
        ASSERT_TRUE(KS7_MakeProjection(p, cp));
        check(cp.GetImpl()->GetProjectionParam());
    };
    auto doubles = [](uint8_t* b) {
        // Slot i holds 100 + i, so a value read back names its slot: 104 comes from p4, at bytes
        // 32 to 39.
        for (int i = 0; i < 10; ++i) BSS::UTI::EncodeF64(b + 8 * i, 100.0 + i);
    };
    // Transverse Mercator and its extended form: p0 to p5 (and p6 to p9).
    param(12, doubles, [](auto* q) {
        auto* t = dynamic_cast<CVT::TransverseMercatorXXPrjParamImplC*>(q);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetFalseEasting(), 100.0);
        EXPECT_EQ(t->GetScaleFactor(), 104.0);
        EXPECT_EQ(t->GetZoneWidth(), 105.0);
        EXPECT_EQ(t->GetExtraParam4(), 109.0);
    });
    // UTM: zone u16 at 0, hemisphere byte at 2 (2 leaves the default).
    for (uint8_t hemi : {0, 1, 2}) {
        param(2, [&](uint8_t* b) { b[0] = 33; b[1] = 0; b[2] = hemi; }, [&](auto* q) {
            auto* u = dynamic_cast<CVT::UtmPrjParamImplC*>(q);
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->GetZoneNumber(), 33);
            EXPECT_EQ(u->GetHemisphere(), hemi == 1 ? 1 : 0);
        });
    }
    // Customised: selector 0 to 17, larger values leave 0.
    for (uint16_t v : {uint16_t(5), uint16_t(17), uint16_t(18)}) {
        param(4, [&](uint8_t* b) { BSS::UTI::EncodeU16(b, v); }, [&](auto* q) {
            EXPECT_EQ(dynamic_cast<CVT::CustomizedPrjParamImplC*>(q)->GetCustomizedType(), v <= 17 ? v : 0);
        });
    }
    // Oblique Mercator: p5 scale, p4 angle, type byte at 48.
    param(5, [&](uint8_t* b) { doubles(b); b[48] = 1; }, [](auto* q) {
        auto* o = dynamic_cast<CVT::ObliqueMercatorPrjParamImplC*>(q);
        EXPECT_EQ(o->GetAngle(), 104.0);
        EXPECT_EQ(o->GetScaleFactor(), 105.0);
        EXPECT_EQ(o->GetObliqueMercatorType(), 1);
    });
    // Rectified skew: bytes 48 (type) and 49 (flag); 7 leaves the flag at its default.
    param(10, [&](uint8_t* b) { doubles(b); b[48] = 1; b[49] = 0; }, [](auto* q) {
        auto* r = dynamic_cast<CVT::RectifiedSkewedOrthoPrjParamImplC*>(q);
        EXPECT_EQ(r->GetRectifyType(), 1);
        EXPECT_EQ(r->GetRectifyFlag(), 0);
    });
    param(10, [&](uint8_t* b) { doubles(b); b[48] = 7; b[49] = 7; }, [](auto* q) {
        auto* r = dynamic_cast<CVT::RectifiedSkewedOrthoPrjParamImplC*>(q);
        EXPECT_EQ(r->GetRectifyType(), 0);
        EXPECT_EQ(r->GetRectifyFlag(), 1);
    });
    param(7, doubles, [](auto* q) {
        auto* m = dynamic_cast<CVT::MercatorPrjParamImplC*>(q);
        EXPECT_EQ(m->GetCentralMeridian(), 102.0);
    });

    // Geoid models: datum kind 3 counts as absent, coordinate type above 4 gives 0.
    KS7_GEOIDMODEL g{};
    g.key = 2;
    std::strcpy(g.name, "G");
    std::strcpy(g.fileName, "geoid.ggf");
    g.kind1 = 9;
    g.kind2 = 3;
    CVT::GeoidModelC cg;
    EXPECT_FALSE(KS7_MakeGeoidModel(g, cg));
    // The model is filled although the call answered false, so a caller must go by the answer and
    // not by whether the object has contents.
    EXPECT_STREQ(cg.GetImpl()->GetFileName(), "geoid.ggf");
    EXPECT_EQ(cg.GetImpl()->GetCoordinateType(), 0u);
    g.kind1 = 2;
    g.kind2 = 1;
    EXPECT_TRUE(KS7_MakeGeoidModel(g, cg));
    EXPECT_EQ(cg.GetImpl()->GetDatumKind(), 1u);
    // LGRM models: method 1 to 4, else 0.
    KS7_LGRMMODEL l{};
    l.key = 4;
    std::strcpy(l.sourceFileName, "orig.lgr");
    // Values on both sides of each limit. A method out of range becomes 0 but does not make the
    // model count as absent.
    for (uint8_t m : {0, 1, 4, 5}) {
        l.byte3 = m;
        CVT::LGRMModelC cl;
        EXPECT_TRUE(KS7_MakeLGRMModel(l, cl));
        EXPECT_EQ(cl.GetImpl()->GetMethod(), m >= 1 && m <= 4 ? m : 0u);
        EXPECT_STREQ(cl.GetImpl()->GetOriginalFileName(), "orig.lgr");
    }
}

TEST_F(FeatureF, DecodedReferenceByRecordsPresent) {
    // reference class, kinds, ellipsoid key, projection key, geoid key and datum kind, LGRM
    // key -> class and kinds of the result and the objects it carries
    struct Case {
        uint8_t cls, system, datum, height;
        uint32_t ellipsoid, projection, geoid;
        uint8_t geoidDatum;
        uint32_t lgrm;
        uint32_t wantClass, wantSystem;
        bool wantEllipsoid, wantGeoid, wantLgrm;
    } cases[] = {
        {1, 2, 0, 1, 0, 0, 0, 0, 0, GMP::SpatialReferenceC::GEOGRAPHIC, 2, false, false, false},   // global datum
        {1, 2, 1, 1, 5, 0, 0, 0, 0, GMP::SpatialReferenceC::GEOGRAPHIC, 2, true, false, false},
        {1, 2, 1, 1, 0, 0, 0, 0, 0, GMP::SpatialReferenceC::UNKNOWN, 2, false, false, false},
        {2, 3, 1, 2, 5, 6, 7, 1, 8, GMP::SpatialReferenceC::PROJECTED, 3, true, true, true},
        {2, 3, 1, 2, 5, 6, 7, 3, 0, GMP::SpatialReferenceC::PROJECTED, 3, true, false, false},   // geoid datum 3: absent
        {2, 3, 1, 2, 5, 0, 7, 1, 8, GMP::SpatialReferenceC::UNKNOWN, 3, false, false, false},    // no projection record
        {0, 3, 1, 2, 5, 6, 0, 0, 8, GMP::SpatialReferenceC::PROJECTED, 3, true, false, true},
        {0, 3, 1, 2, 0, 6, 7, 1, 8, GMP::SpatialReferenceC::UNKNOWN, 3, false, false, false},
        {0, 2, 1, 1, 5, 0, 0, 0, 0, GMP::SpatialReferenceC::GEOGRAPHIC, 2, true, false, false},
    };
    // Class 0 leaves the choice to the system kind: 3 gives a projected reference and 2 a
    // geographic one. A missing ellipsoid record makes the result UNKNOWN, except with datum kind
    // 0, which needs none; a projected reference also needs its projection record.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        // The decoder takes the records from the row buffers of the project's context. They keep
        // their contents between rounds, so each row is cleared first, and a key of 0 then stands
        // for a missing record.
        C()->ellipsoidRow = KS7_ELLIPSOID{};
        C()->ellipsoidRow.key = c.ellipsoid;
        C()->ellipsoidRow.semiMajorAxis = 6377397.155;
        C()->ellipsoidRow.flattening = 1 / 299.1528128;
        C()->projectionRow = KS7_PROJECTION{};
        C()->projectionRow.key = c.projection;
        C()->projectionRow.kind = 2;
        C()->geoidModelRow = KS7_GEOIDMODEL{};
        C()->geoidModelRow.key = c.geoid;
        C()->geoidModelRow.kind2 = c.geoidDatum;
        std::strcpy(C()->geoidModelRow.fileName, "geoid.ggf");
        C()->lgrmModelRow = KS7_LGRMMODEL{};
        C()->lgrmModelRow.key = c.lgrm;
        std::strcpy(C()->lgrmModelRow.fileName, "local.lgm");
        auto b = Bytes(MakePoint(1, 2, 3, 0));
        // Byte 14 is the class and bytes 27 to 29 are the system, datum and height kinds, all
        // inside the block that precedes the vertex. Patching them gives combinations that a plain
        // point would not be written with.
        b[14] = c.cls;
        b[27] = c.system;
        b[28] = c.datum;
        b[29] = c.height;
        KS7_FEATURE f;
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(f, b.data(), uint16_t(b.size())), 0);
        GMP::RefPtrC<GMP::GeometryC> g;
        ASSERT_EQ(f.GetGeometry(g), 0) << int(c.cls);
        const auto& r = g->GetSpatialReferenceRef();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetType(), c.wantClass) << int(c.cls) << " " << c.ellipsoid << " " << c.projection;
        EXPECT_EQ(r->GetSystemKind(), c.wantSystem);
        EXPECT_EQ(r->GetDatumKind(), c.datum);
        EXPECT_EQ(r->GetHeightKind(), c.height);
        // Never the process-wide instance: a later load cannot change it.
        EXPECT_NE(r.Get(), GMP::GetSharedSpatialReference(c.cls).Get());
        // The job's objects: the project's ellipsoid in place of the default one, and for a
        // projected reference its projection and the models that are present.
        const CVT::EllipsoidC* e = r->GetEllipsoid();
        if (c.wantEllipsoid) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->GetSemiMajorAxis(), 6377397.155);
        } else if (e) {
            // An ellipsoid may be present even where none is wanted, but it must not be the one
            // from the project's row, which the axis value gives away.
            EXPECT_NE(e->GetSemiMajorAxis(), 6377397.155);
        }
        // Only a reference of class PROJECTED may be cast to ProjectedCoordinateSystemC, so the
        // other classes have to leave the loop body before the cast.
        if (c.wantClass != GMP::SpatialReferenceC::PROJECTED) continue;
        const auto* p = static_cast<const GMP::ProjectedCoordinateSystemC*>(r.Get());
        EXPECT_NE(p->GetProjection(), nullptr);
        // A geoid record with datum kind 3 counts as missing even though its key is set: the row
        // with key 7 and datum 3 expects no geoid model.
        ASSERT_EQ(p->GetGeoidModel() != nullptr, c.wantGeoid);
        if (c.wantGeoid) {
            EXPECT_STREQ(p->GetGeoidModel()->GetImpl()->GetFileName(), "geoid.ggf");
        }
        ASSERT_EQ(p->GetLgrmModel() != nullptr, c.wantLgrm);
        if (c.wantLgrm) {
            EXPECT_STREQ(p->GetLgrmModel()->GetImpl()->GetFileName(), "local.lgm");
        }
    }
}
