// Spatial-reference kinds and equality, points, collections and envelopes; distances,
// containment and overlap checked against GEOS.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <random>

#include "GMP_Envelope.h"
#include "GMP_Point.h"
#include "GMP_Transform.h"

using namespace GMP;

namespace {

// Checks the value types of the geometry library in two ways: fixed cases pin the status codes and
// the treatment of undefined coordinates, and seeded random cases compare planar results with
// GEOS. Points, collections and envelopes carry a spatial reference, and operations that combine
// two of them are expected to refuse differing references. The references handed out by this
// helper are shared instances, so a test that changes one has to put it back. GEOS geometries are
// made and freed through a small context holder that must outlive them.
RefPtrC<SpatialReferenceC> Shared(uint32_t k) { return GetSharedSpatialReference(k); }

// Owns one GEOS context for the reentrant (_r) calls. Geometries from Box and Pt belong to the
// caller and must go through Free before this object ends, because destroying them needs the
// context.
class GeosC {
public:
    GeosC() : m_h(GEOS_init_r()) {}
    ~GeosC() { GEOS_finish_r(m_h); }
    GEOSGeometry* Box(double x0, double y0, double x1, double y1) {
        GEOSGeometry* g = GEOSGeom_createRectangle_r(m_h, x0, y0, x1, y1);
        return g;
    }
    GEOSGeometry* Pt(double x, double y) { return GEOSGeom_createPointFromXY_r(m_h, x, y); }
    void Free(GEOSGeometry* g) { GEOSGeom_destroy_r(m_h, g); }
    // Public because the tests pass it straight to GEOS functions that have no wrapper here.
    GEOSContextHandle_t m_h;
};

}  // namespace

TEST(SpatialReference, KindsValidityAndEquality) {
    GeographicCoordinateSystemC geo;
    EXPECT_EQ(geo.SetSystemKind(3), E_INVALIDARG);
    EXPECT_EQ(geo.SetSystemKind(1), S_OK);
    EXPECT_EQ(geo.SetHeightKind(2), E_INVALIDARG);
    UnknownCoordinateSystemC u3(3), u1(1);
    EXPECT_EQ(u3.GetCRS(), (CrsKindsT{3, 1, 2}));
    EXPECT_EQ(u1.GetCRS(), (CrsKindsT{1, 0, 1}));
    EXPECT_EQ(u3.SetDatumKind(3), E_INVALIDARG);
    // An unknown system of kind 3 accepts a triple that differs from its own {3, 1, 2} in all
    // three kinds, while a projected one refuses {3, 0, 1}.
    EXPECT_TRUE(u3.IsCompatible({4, 2, 0}));
    EXPECT_FALSE(ProjectedCoordinateSystemC().IsCompatible({3, 0, 1}));

    RefPtrC<SpatialReferenceC> a(new ProjectedCoordinateSystemC), b(new ProjectedCoordinateSystemC);
    b->SetHeightKind(1);
    // The second argument sets how much is compared: the changed height kind goes unnoticed at 2
    // and makes the references unequal at 3. Even at 0, null and the shared reference 1 are
    // unequal.
    EXPECT_TRUE(a->IsEqual(b, 2));
    EXPECT_FALSE(a->IsEqual(b, 3));
    EXPECT_FALSE(a->IsEqual(nullptr, 0));
    EXPECT_FALSE(a->IsEqual(Shared(1), 0));
    // Unknown against projected: the kind triples decide.
    RefPtrC<SpatialReferenceC> u(new UnknownCoordinateSystemC(3));
    // The triple of u is {3, 1, 2}. It matches the untouched a but not b, whose height kind was
    // set to 1 above.
    EXPECT_TRUE(IsSameSpatialReference(u, a));
    EXPECT_FALSE(IsSameSpatialReference(u, b));
    EXPECT_FALSE(IsSameSpatialReference(u, nullptr));
}

TEST(SpatialReference, SharedInstanceChangedByLoadStillLoads) {
    RefPtrC<SpatialReferenceC> proj = Shared(2);
    // Twelve points hold the reference besides proj itself, which brings its count past the 10
    // asserted below before Load runs.
    std::vector<Point3DC> holders(12, Point3DC(proj));
    const uint8_t rec[15] = {0, 1, 15, 0, 0, 0, 0, 1, 15, 0, 0, 0, 4, 1, 2};
    StreamC s(15);
    s.Write(rec, 15);
    // Load reads from the cursor, so the stream goes back to its start after the write.
    s.Seek(0, 0);
    ASSERT_GE(proj->GetRefCount(), 10u);
    EXPECT_EQ(proj->Load(s), S_OK);  // reported through the assertion, not refused
    EXPECT_EQ(proj->GetSystemKind(), 4u);
    // Load changed the shared instance in place. Without this step, later users of Shared(2) in
    // the same process would see system kind 4.
    proj->SetSystemKind(3);
}

TEST(Point, BasicsEqualityAndEmptiness) {
    Point3DC p;
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_TRUE(p.IsProjected());
    // One defined coordinate is enough to make a point non-empty; an id alone, as set below, is
    // not.
    Point3DC z(kUndefined, kUndefined, 5);
    EXPECT_FALSE(z.IsEmpty());
    Point3DC id;
    id.SetId(7);
    EXPECT_TRUE(id.IsEmpty());
    Point3DC a(1, 2, kUndefined), b(1, 2, kUndefined);
    // Two undefined z values count as equal here, although a NaN is unequal to itself under plain
    // floating-point comparison. The id takes part in equality, and a z of 0 differs from an
    // undefined one.
    EXPECT_TRUE(a == b);
    a.SetId(1);
    b.SetId(2);
    EXPECT_TRUE(a != b);
    b.SetId(1);
    b.SetZ(0);
    EXPECT_TRUE(a != b);

    p.SetSpatialReference(Shared(1));
    EXPECT_FALSE(p.IsProjected());
    // Setting null leaves the present reference in place rather than clearing it or going back to
    // the default.
    p.SetSpatialReference(nullptr);
    EXPECT_EQ(p.GetSpatialReferenceRef().Get(), Shared(1).Get());

    double x, y, zz;
    EXPECT_EQ(Point3DC().GetXYZ(&x, &y, &zz), E_FAIL);
    // Success does not mean that all three values are defined: x comes out undefined and z is 5.
    ASSERT_EQ(z.GetXYZ(&x, &y, &zz), S_OK);
    EXPECT_TRUE(IsUndefined(x));
    EXPECT_EQ(zz, 5);
    // A NaN with another payload is undefined too.
    uint64_t bits = 0x7FF8000000001234ull;
    double other;
    std::memcpy(&other, &bits, 8);
    EXPECT_TRUE(IsUndefined(other));
    EXPECT_TRUE(IsUndefined(-GetUndefinedValue()));
    EXPECT_FALSE(IsUndefined(INFINITY));
}

// Mode 1 is the distance in the plane, which GEOS gives directly. Mode 2 adds the height
// difference, so its expected value is the root of ref² + dz². The fixed seed repeats the same 200
// pairs in each run.
TEST(Point, DistancesAgainstGeos) {
    GeosC geos;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1000, 1000);
    for (int i = 0; i < 200; ++i) {
        Point3DC a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng));
        double h = 0, s = 0;
        ASSERT_EQ(a.GetDistance(b, &h, 1), S_OK);
        ASSERT_EQ(a.GetDistance(b, &s, 2), S_OK);
        GEOSGeometry* ga = geos.Pt(a.GetX(), a.GetY());
        GEOSGeometry* gb = geos.Pt(b.GetX(), b.GetY());
        double ref = 0;
        // GEOS returns 1 for success here and writes the distance through the pointer.
        ASSERT_EQ(GEOSDistance_r(geos.m_h, ga, gb, &ref), 1);
        geos.Free(ga);
        geos.Free(gb);
        // The tolerance grows with the distance, about 1e-6 at 1000; the added 1 keeps it above
        // zero for points that nearly coincide.
        EXPECT_NEAR(h, ref, 1e-9 * (1 + ref));
        const double dz = b.GetZ() - a.GetZ();
        EXPECT_NEAR(s, std::sqrt(ref * ref + dz * dz), 1e-9 * (1 + s));
    }
}

TEST(Point, DistanceAndHitTestRules) {
    // b has no height, so mode 2 is refused, while mode 1 gives sqrt(9 + 16) = 5. Mode 0 is known
    // but not implemented, and 3 is out of range.
    Point3DC a(0, 0, 0), b(3, 4, kUndefined);
    double dist = -1;
    EXPECT_EQ(a.GetDistance(b, &dist, 2), E_INVALIDARG);
    EXPECT_EQ(a.GetDistance(b, &dist, 0), E_NOTIMPL);
    EXPECT_EQ(a.GetDistance(b, &dist, 3), E_INVALIDARG);
    ASSERT_EQ(a.GetDistance(b, &dist, 1), S_OK);
    EXPECT_DOUBLE_EQ(dist, 5);
    EXPECT_EQ(Point3DC().GetDistance(b, &dist, 1), E_FAIL);
    Point3DC g(0, 0, 0);
    g.SetSpatialReference(Shared(1));
    // The references of g and b differ as well, but the missing projection is what gets reported.
    EXPECT_EQ(g.GetDistance(b, &dist, 1), GMP_E_NOTPROJECTED);
    Point3DC other(1, 1, 1);
    other.SetSpatialReference(RefPtrC<SpatialReferenceC>(new UnknownCoordinateSystemC(1)));
    EXPECT_EQ(a.GetDistance(other, &dist, 1), GMP_E_SRMISMATCH);

    Point3DC hit(9, 9, 9);
    double hd = 0;
    // The tolerance is inclusive: a point hits itself at 0, and b at distance 5 is hit with 5.0
    // but not with 4.999. A miss empties the hit point and makes the distance undefined, so old
    // values do not survive. Both outputs may be null.
    EXPECT_EQ(a.HitTest(a, 0.0, &hit, &hd), S_OK);
    EXPECT_TRUE(hit == a);
    EXPECT_EQ(hd, 0);
    EXPECT_EQ(a.HitTest(Point3DC(0, 1e-12, 0), 0.0, &hit, &hd), E_FAIL);
    EXPECT_TRUE(hit.IsEmpty());
    EXPECT_TRUE(IsUndefined(hd));
    EXPECT_EQ(a.HitTest(b, 5.0, nullptr, &hd), S_OK);
    EXPECT_EQ(a.HitTest(b, 4.999, nullptr, nullptr), E_FAIL);
}

TEST(Point, EnvelopeAndProjectBoundaries) {
    Point3DC p(1, 2, kUndefined);
    EnvelopeC e;
    ASSERT_EQ(p.GetEnvelope(e), S_OK);
    EXPECT_EQ(e.GetMinX(), 1);
    EXPECT_EQ(e.GetMaxY(), 2);
    // An undefined z gives the envelope no height range, though the call succeeds.
    EXPECT_FALSE(e.HasZRange());
    EXPECT_EQ(Point3DC().GetEnvelope(e), E_FAIL);
    // Same reference or empty point: nothing to convert.
    EXPECT_EQ(p.Project(p.GetSpatialReferenceRef(), nullptr), S_OK);
    EXPECT_EQ(Point3DC().Project(Shared(1), nullptr), S_OK);
}

TEST(Collection, AddSetInsertRemove) {
    Point3DCollectionC c;
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.Add(Point3DC()), E_FAIL);
    Point3DC geo(1, 1, 1);
    geo.SetSpatialReference(Shared(1));
    EXPECT_EQ(c.Add(geo), GMP_E_SRMISMATCH);
    Point3DC pts[5] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    ASSERT_EQ(c.AddArray(5, pts), S_OK);
    EXPECT_EQ(c.AddArray(0, pts), E_INVALIDARG);
    EXPECT_EQ(c.SetAt(5, pts[0]), E_INVALIDARG);
    EXPECT_EQ(c.SetAt(0, Point3DC()), S_OK);  // empty points are accepted here
    EXPECT_EQ(c.GetAt(5), nullptr);
    // The arguments are first index and count: 2 + 4 passes the end of five points, while 2 + 3
    // just reaches it and leaves two.
    EXPECT_EQ(c.RemoveRange(2, 4), E_INVALIDARG);
    ASSERT_EQ(c.RemoveRange(2, 3), S_OK);
    EXPECT_EQ(c.GetCount(), 2u);

    Point3DC mixed[2] = {{7, 7, 7}, geo};
    EXPECT_EQ(c.InsertArray(2, mixed, 3), E_INVALIDARG);
    // Room for both points is opened before they are checked one by one. The second is refused,
    // yet the count stays at 4: the emptied first point, mixed[0], an empty place, then pts[1].
    EXPECT_EQ(c.InsertArray(2, mixed, 1), GMP_E_SRMISMATCH);
    ASSERT_EQ(c.GetCount(), 4u);
    EXPECT_TRUE(*c.GetAt(1) == mixed[0]);
    EXPECT_TRUE(c.GetAt(2)->IsEmpty());  // not yet assigned
    EXPECT_TRUE(*c.GetAt(3) == pts[1]);

    // A new reference passes on to every point.
    RefPtrC<SpatialReferenceC> u(new UnknownCoordinateSystemC(2));
    c.SetSpatialReference(u);
    for (uint32_t i = 0; i < c.GetCount(); ++i)
        EXPECT_EQ(c.GetAt(i)->GetSpatialReferenceRef().Get(), u.Get());
    EXPECT_EQ(c.RemoveAll(), S_OK);
    EXPECT_EQ(c.GetCount(), 0u);
}

TEST(Envelope, BoundsAndNormalOrder) {
    EnvelopeC e;
    EXPECT_TRUE(e.IsEmpty());
    // Bounds are put in order on entry, so x runs from 5 to 10. With y undefined the envelope
    // still counts as empty.
    e.Set2D(10, kUndefined, 5, kUndefined);
    EXPECT_EQ(e.GetMinX(), 5);
    EXPECT_EQ(e.GetMaxX(), 10);
    EXPECT_TRUE(e.IsEmpty());
    EnvelopeC f;
    // The first bound set on an axis serves as both ends, giving 3 to 3. A maximum of 1 then falls
    // below the minimum, and the ends swap to 1 and 3.
    f.SetMinX(3);
    EXPECT_EQ(f.GetMaxX(), 3);
    f.SetMaxX(1);
    EXPECT_EQ(f.GetMinX(), 1);
    EXPECT_EQ(f.GetMaxX(), 3);
    EnvelopeC z;
    // A height range alone makes an envelope non-empty. Its centre is (1 + 2) / 2 = 1.5 in z and
    // stays undefined in x.
    z.SetZ(1, 2);
    EXPECT_FALSE(z.IsEmpty());
    Point3DC c;
    ASSERT_EQ(z.GetCenter(c), S_OK);
    EXPECT_EQ(c.GetZ(), 1.5);
    EXPECT_TRUE(IsUndefined(c.GetX()));
    EXPECT_TRUE(IsUndefined(z.GetSizeX()));
    EXPECT_EQ(z.GetSizeZ(), 1);

    EnvelopeC g;
    Point3DC lo(4, 5, 6), hi(1, 2, 3);
    // The corners arrive the wrong way round and are sorted axis by axis: x ends as 1 to 4, z as 3
    // to 6.
    ASSERT_EQ(g.SetMinCorner(lo), S_OK);
    ASSERT_EQ(g.SetMaxCorner(hi), S_OK);
    EXPECT_EQ(g.GetMinX(), 1);
    EXPECT_EQ(g.GetMaxZ(), 6);
    Point3DC geo(1, 1, 1);
    geo.SetSpatialReference(Shared(1));
    EXPECT_EQ(g.SetMinCorner(geo), GMP_E_SRMISMATCH);

    TranslationC minus(-1, -1, -1);
    EnvelopeC s;
    s.Set2D(1, 0, 2, 0);
    // A negative factor turns x from 1..2 into -1..-2, which must be reordered to -2..-1. The
    // undefined z range stays undefined.
    ASSERT_EQ(s.Scale(minus), S_OK);
    EXPECT_EQ(s.GetMinX(), -2);
    EXPECT_EQ(s.GetMaxX(), -1);
    EXPECT_TRUE(IsUndefined(s.GetMinZ()));
    ASSERT_EQ(s.Translate(TranslationC(1, 2, 3)), S_OK);
    EXPECT_EQ(s.GetMaxY(), 2);
    EXPECT_EQ(EnvelopeC().Translate(minus), E_FAIL);
    EXPECT_EQ(s.Rotate(RotationC(), nullptr), E_NOTIMPL);
    EXPECT_EQ(s.HitTest(Point3DC(0, 0, 0), 1, nullptr, nullptr), E_NOTIMPL);
    // The reference is checked before the call reports that it is not implemented.
    EXPECT_EQ(s.HitTest(geo, 1, nullptr, nullptr), GMP_E_SRMISMATCH);
    double dist;
    EXPECT_EQ(s.GetDistance(Point3DC(0, 0, 0), &dist, 1), E_NOTIMPL);
}

TEST(Envelope, MergeContainsIntersectsAgainstGeos) {
    GeosC geos;
    std::mt19937 rng(99);
    // Small whole numbers make shared edges and corners frequent, and let the merged bounds be
    // compared exactly.
    std::uniform_int_distribution<int> d(-5, 5);
    for (int i = 0; i < 400; ++i) {
        double c[8];
        for (double& v : c) v = d(rng);
        // GEOS wants proper rectangles.
        if (c[0] == c[2] || c[1] == c[3] || c[4] == c[6] || c[5] == c[7]) continue;
        EnvelopeC a, b;
        a.Set2D(c[0], c[1], c[2], c[3]);
        b.Set2D(c[4], c[5], c[6], c[7]);
        GEOSGeometry* ga = geos.Box(a.GetMinX(), a.GetMinY(), a.GetMaxX(), a.GetMaxY());
        GEOSGeometry* gb = geos.Box(b.GetMinX(), b.GetMinY(), b.GetMaxX(), b.GetMaxY());
        ASSERT_NE(ga, nullptr);
        ASSERT_NE(gb, nullptr);

        bool inside = false, overlap = false;
        ASSERT_EQ(a.Contains(b, &inside, 1), S_OK);
        ASSERT_EQ(a.Intersects(b, &overlap, 1), S_OK);
        // Covers is the GEOS predicate that counts the boundary as inside, as Contains does;
        // GEOSContains would refuse a point lying on an edge. Comparing with 1 keeps the GEOS
        // error value 2 from passing as true.
        EXPECT_EQ(inside, GEOSCovers_r(geos.m_h, ga, gb) == 1) << i;
        EXPECT_EQ(overlap, GEOSIntersects_r(geos.m_h, ga, gb) == 1) << i;

        // A point of b: containment against GEOS covering.
        Point3DC p(b.GetMinX(), b.GetMaxY(), 0);
        GEOSGeometry* gp = geos.Pt(p.GetX(), p.GetY());
        ASSERT_EQ(a.Contains(p, &inside, 1), S_OK);
        EXPECT_EQ(inside, GEOSCovers_r(geos.m_h, ga, gp) == 1) << i;

        EnvelopeC m = a;
        ASSERT_EQ(m.Merge(b), S_OK);
        // The union's extremes equal the merged envelope even when the boxes lie apart, since the
        // union then keeps both parts.
        GEOSGeometry* u = GEOSUnion_r(geos.m_h, ga, gb);
        double x0, y0, x1, y1;
        ASSERT_EQ(GEOSGeom_getXMin_r(geos.m_h, u, &x0), 1);
        ASSERT_EQ(GEOSGeom_getYMin_r(geos.m_h, u, &y0), 1);
        ASSERT_EQ(GEOSGeom_getXMax_r(geos.m_h, u, &x1), 1);
        ASSERT_EQ(GEOSGeom_getYMax_r(geos.m_h, u, &y1), 1);
        EXPECT_EQ(m.GetMinX(), x0);
        EXPECT_EQ(m.GetMinY(), y0);
        EXPECT_EQ(m.GetMaxX(), x1);
        EXPECT_EQ(m.GetMaxY(), y1);
        for (GEOSGeometry* g : {ga, gb, gp, u}) geos.Free(g);
    }
}

TEST(Envelope, RelationRules) {
    EnvelopeC a, b, empty;
    a.Set2D(0, 0, 1, 1);
    b.Set2D(-1, 0, 0.5, 1);
    EXPECT_EQ(empty.Merge(empty), E_INVALIDARG);
    // Merging into an empty envelope takes over the other one; only two empty ones are an error.
    ASSERT_EQ(empty.Merge(a), S_OK);
    EXPECT_TRUE(empty == a);
    ASSERT_EQ(a.Merge(b), S_OK);
    EXPECT_EQ(a.GetMinX(), -1);
    EXPECT_EQ(a.GetMaxX(), 1);

    bool r = true;
    EXPECT_EQ(a.Contains(b, &r, 0), S_OK);  // no height ranges: contained in height
    EXPECT_TRUE(r);
    EXPECT_EQ(a.Contains(b, &r, 3), E_INVALIDARG);
    // The failed call still writes the result: r was true before it and is false after.
    EXPECT_EQ(a.Contains(EnvelopeC(), &r, 1), E_FAIL);
    EXPECT_FALSE(r);
    EnvelopeC zb;
    zb.Set2D(0, 0, 1, 1);
    zb.SetZ(0, 10);
    // In the plane, zb lies within a, so the heights alone decide mode 2: 0..10 does not fit in
    // 1..2.
    a.SetZ(1, 2);
    EXPECT_EQ(a.Contains(zb, &r, 2), S_OK);
    EXPECT_FALSE(r);
    EXPECT_EQ(zb.Contains(Point3DC(0.5, 0.5, 5), &r, 2), S_OK);
    EXPECT_TRUE(r);
    EXPECT_EQ(a.Intersects(Point3DC(0, 0, 0), &r, 1), E_NOTIMPL);
    EXPECT_EQ(a.Intersects(b, &r, 0), E_NOTIMPL);
    // This box overlaps a by its numbers, but the differing reference is refused before any bounds
    // count.
    EnvelopeC geo(GetSharedSpatialReference(1));
    geo.Set2D(0, 0, 1, 1);
    EXPECT_EQ(a.Intersects(geo, &r, 1), GMP_E_SRMISMATCH);
    EXPECT_EQ(a.Merge(geo), GMP_E_SRMISMATCH);
    EXPECT_EQ(a.Contains(geo, &r, 1), GMP_E_SRMISMATCH);
    // Boxes that share an edge intersect.
    EnvelopeC left, right;
    left.Set2D(0, 0, 1, 1);
    right.Set2D(1, 0, 2, 1);
    // The right edge of one box and the left edge of the other are both at x = 1.
    EXPECT_EQ(left.Intersects(right, &r, 1), S_OK);
    EXPECT_TRUE(r);
    // Height ranges alone have no horizontal overlap.
    EnvelopeC h1, h2;
    h1.SetZ(0, 1);
    h2.SetZ(0, 1);
    // Undefined x and y are no error: the call succeeds and sets r, still true from the boxes
    // above, to false.
    EXPECT_EQ(h1.Intersects(h2, &r, 1), S_OK);
    EXPECT_FALSE(r);
}
