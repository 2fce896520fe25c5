// The multipoint: distances and envelopes against GEOS, the stored record byte for byte,
// the size limit of a data object, and all-or-nothing additions.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Multipoint.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;
using Bytes = std::vector<uint8_t>;

namespace {


// The reference is set before any point is added, as additions with a different reference are
// refused.
MultipointC Make() {
    MultipointC m;
    m.SetSpatialReference(Proj());
    return m;
}

Bytes Saved(PersistStreamC& o) {
    StreamC s(100000);
    EXPECT_EQ(o.Save(s, true, true), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// Copies the double in the byte order of the host, so the expected records presume a little-endian
// machine. U32 shifts its bytes out and doesn't depend on that.
Bytes F64(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSr = {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
// Nine bytes plus the 15 of kSr make 24, which is the 0x18 in the size field. A change to either
// part has to be carried into that size and into the sums further down.
Bytes Geom(uint8_t type) { return Cat({{0x00, 0x01, 0x18, 0x00, 0x00, 0x00, type, 0x00, 0x02}, kSr}); }
// 6 bytes of header, 24 of geometry, 1 byte and two doubles of 8 add up to the 47 in the size
// field.
Bytes PointRecord(double x, double y) {
    return Cat({{0x00, 0x01, 47, 0x00, 0x00, 0x00}, Geom(1), {0x01}, F64(x), F64(y)});
}

}  // namespace

TEST(Multipoint, DistanceAndEnvelopeAgainstGeos) {
    GEOSContextHandle_t h = GEOS_init_r();
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-500, 500);
    for (int it = 0; it < 100; ++it) {
        MultipointC m = Make();
        std::vector<GEOSGeometry*> parts;
        std::vector<Point3DC> pts;
        // The bound is drawn again on every pass. It is at least 1, so the set is never empty, and
        // at most 20, which caps the number of points.
        for (size_t i = 0; i < 1 + rng() % 20; ++i) {
            pts.push_back(P(u(rng), u(rng), u(rng)));
            ASSERT_EQ(m.Add(pts.back()), S_OK);
            parts.push_back(GEOSGeom_createPointFromXY_r(h, pts.back().GetX(), pts.back().GetY()));
        }
        // The collection takes over the part geometries, so destroying it frees them too;
        // destroying them one by one as well would free them twice.
        GEOSGeometry* g = GEOSGeom_createCollection_r(h, GEOS_MULTIPOINT, parts.data(),
                                                       static_cast<unsigned>(parts.size()));
        const Point3DC q = P(u(rng), u(rng), u(rng));
        GEOSGeometry* gq = GEOSGeom_createPointFromXY_r(h, q.GetX(), q.GetY());
        double expected = 0, d = 0;
        GEOSDistance_r(h, g, gq, &expected);
        // Mode 1 ignores z and can be compared with GEOS, whose distance is planar. Mode 2
        // includes z, so its expected value is the minimum found by brute force below.
        ASSERT_EQ(m.GetDistance(q, &d, 1), S_OK);
        EXPECT_NEAR(d, expected, 1e-9);
        double d3 = 1e300;
        for (const auto& p : pts)
            d3 = std::fmin(d3, std::sqrt(std::pow(p.GetX() - q.GetX(), 2) + std::pow(p.GetY() - q.GetY(), 2) +
                                         std::pow(p.GetZ() - q.GetZ(), 2)));
        ASSERT_EQ(m.GetDistance(q, &d, 2), S_OK);
        EXPECT_NEAR(d, d3, 1e-9);
        EnvelopeC e;
        ASSERT_EQ(m.GetEnvelope(e), S_OK);
        double x0, x1, y0, y1;
        GEOSGeom_getXMin_r(h, g, &x0);
        GEOSGeom_getXMax_r(h, g, &x1);
        GEOSGeom_getYMin_r(h, g, &y0);
        GEOSGeom_getYMax_r(h, g, &y1);
        EXPECT_EQ(e.GetMinX(), x0);
        EXPECT_EQ(e.GetMaxX(), x1);
        EXPECT_EQ(e.GetMinY(), y0);
        EXPECT_EQ(e.GetMaxY(), y1);
        GEOSGeom_destroy_r(h, gq);
        GEOSGeom_destroy_r(h, g);
    }
    GEOS_finish_r(h);
    MultipointC m = Make();
    double d = 0;
    EXPECT_EQ(m.GetDistance(P(0, 0), &d, 1), E_FAIL);
    m.Add(P(1, 1));
    EXPECT_EQ(m.GetDistance(P(0, kUndefined), &d, 1), E_INVALIDARG);
    // Mode 2 needs z, and a query point built from two coordinates is refused.
    EXPECT_EQ(m.GetDistance(P(0, 0), &d, 2), E_INVALIDARG);
}

TEST(Multipoint, StoredRecordWithFlags) {
    // The collection counts its own 6-byte header and the 4-byte count: 10 + 3 * 47 = 151, which
    // still fits in the single size byte written here.
    const Bytes coll = Cat({{0x00, 0x01, uint8_t(10 + 3 * 47), 0x00, 0x00, 0x00}, U32(3), PointRecord(1, 2),
                            PointRecord(3, 4), PointRecord(5, 6)});
    // Header 6, geometry 24, collection 151 and three flags of 4 bytes each: 193 bytes in total.
    const uint32_t ulSize = 6 + 24 + static_cast<uint32_t>(coll.size()) + 12;
    const Bytes record = Cat({{0x00, 0x01}, U32(ulSize), Geom(2), coll, U32(0), U32(1), U32(1)});
    ASSERT_EQ(record.size(), ulSize);
    MultipointC m;
    StreamC s(1000);
    s.Write(record.data(), static_cast<uint32_t>(record.size()));
    s.Seek(0, 0);
    ASSERT_EQ(m.Load(s), S_OK);
    EXPECT_EQ(m.GetCount(), 3u);
    EXPECT_EQ(m.GetFlaggedCount(), 2u);
    EXPECT_EQ(m.GetSizeMax(), ulSize);
    // The first flag is 0 and must come back as 0; a save that flagged every point would differ in
    // these bytes.
    EXPECT_EQ(Saved(m), record);
    // Flags cut short or a count beyond the bytes: a status, and no half-loaded state.
    for (size_t cut : {record.size() - 2, record.size() - 40}) {
        // Cutting 2 bytes ends the data inside the last flag. Cutting 40 removes the 12 flag bytes
        // and 28 more, which ends it inside the third point record.
        MultipointC c;
        StreamC t(1000);
        t.Write(record.data(), static_cast<uint32_t>(cut));
        t.Seek(0, 0);
        EXPECT_LT(c.Load(t), 0);
        EXPECT_EQ(c.GetCount(), 0u);
        EXPECT_TRUE(c.IsEmpty());
    }
    Bytes big = record;
    // Offset 36 skips the outer header, the geometry and the collection header, and so lands on
    // the low byte of the count.
    big[6 + 24 + 6] = 0xFF;  // count 255 with 3 records behind it
    MultipointC c;
    StreamC t(1000);
    t.Write(big.data(), static_cast<uint32_t>(big.size()));
    t.Seek(0, 0);
    EXPECT_LT(c.Load(t), 0);
    EXPECT_EQ(c.GetCount(), 0u);
}

TEST(Multipoint, SizeLimitOfADataObject) {
    MultipointC m = Make();
    for (int i = 0; i < 587; ++i) ASSERT_EQ(m.Add(P(i, i)), S_OK) << i;
    // Each point costs 47 bytes for its record and 4 for its flag, on top of 40 fixed bytes. With
    // 587 points that is 29977; the next one would make it 30028 and is refused.
    EXPECT_EQ(m.GetSizeMax(), 40u + 51u * 587u);
    EXPECT_EQ(m.Add(P(1, 1)), E_FAIL);
    EXPECT_EQ(m.GetCount(), 587u);
    EXPECT_EQ(m.GetFlaggedCount(), 587u);
    // Leaves 586 points, and the one with x = 586 moves down to index 585.
    ASSERT_EQ(m.RemoveRange(585, 1), S_OK);
    const Point3DC two[2] = {P(-1, -1), P(-2, -2)};
    // One more point would fit but two would not. The limit has to be checked for the whole array
    // first, otherwise one of them would be left behind at index 1.
    EXPECT_EQ(m.InsertArray(2, two, 1), E_FAIL);
    ASSERT_EQ(m.GetCount(), 586u);
    EXPECT_EQ(m.GetAt(0)->GetX(), 0.0);
    EXPECT_EQ(m.GetAt(1)->GetX(), 1.0);
    EXPECT_EQ(m.GetAt(585)->GetX(), 586.0);
    EXPECT_EQ(m.InsertArray(2, two, 586), E_INVALIDARG);  // an index equal to the count
    EXPECT_EQ(m.RemoveRange(1, 0), E_INVALIDARG);
    EXPECT_EQ(m.RemoveRange(585, 2), E_INVALIDARG);
}

TEST(Multipoint, AdditionsAreAllOrNothing) {
    MultipointC m = Make();
    ASSERT_EQ(m.Add(P(1, 2)), S_OK);
    ASSERT_EQ(m.Add(P(3, 4)), S_OK);
    const Bytes before = Saved(m);
    // The first point is good and the second has the wrong reference, so adding one by one would
    // leave three points behind. Comparing the saved bytes also catches changes to the flags.
    const Point3DC mixed[3] = {P(5, 6), P(7, 8, kUndefined, Geo()), P(9, 9)};
    EXPECT_EQ(m.AddArray(3, mixed), GMP_E_SRMISMATCH);
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m.GetFlaggedCount(), 2u);
    EXPECT_EQ(Saved(m), before);
    EXPECT_EQ(m.InsertArray(3, mixed, 1), GMP_E_SRMISMATCH);
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(Saved(m), before);
    EXPECT_EQ(m.Add(P(1, 1, kUndefined, Geo())), GMP_E_SRMISMATCH);
    // The reference matches but the point has no coordinates, which gives a different status from
    // a mismatch.
    EXPECT_EQ(m.Add(Point3DC(Proj())), E_FAIL);
    EXPECT_EQ(m.SetAt(2, P(0, 0)), E_INVALIDARG);
    ASSERT_EQ(m.SetAt(1, P(0, 0)), S_OK);
    // Transforms: scaling only.
    ASSERT_EQ(m.Scale(TranslationC(2, 3, 1)), S_OK);
    // The point (1, 2) times the factors (2, 3) is (2, 6).
    EXPECT_EQ(m.GetAt(0)->GetX(), 2.0);
    EXPECT_EQ(m.GetAt(0)->GetY(), 6.0);
    EXPECT_EQ(m.Translate(TranslationC(1, 1, 1)), E_NOTIMPL);
    EXPECT_EQ(m.Rotate(RotationC(), nullptr), E_NOTIMPL);
    EXPECT_EQ(m.Transform(CompositeTransformC()), E_NOTIMPL);
    MultipointC empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetFlaggedCount(), 0u);
    // Scaling nothing succeeds here, while a line or a multipoint curve without points answers a
    // transform with GMP_E_EMPTY.
    EXPECT_EQ(empty.Scale(TranslationC(2, 2, 2)), S_OK);
}
