// The segment base and the line: the worked values as tables, seeded random lines against
// GEOS, transforms against closed forms, the stored form and a mutation run over stored
// segments.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr double kPi = std::numbers::pi;


// Points and line share the reference r, because SetPoints refuses a point whose reference differs
// from the line's. A failed setup is reported here, but the line is still returned and the test
// goes on.
LineC L(double x0, double y0, double x1, double y1, RefPtrC<SpatialReferenceC> r = Proj()) {
    LineC l(r);
    EXPECT_EQ(l.SetPoints(P(x0, y0, r), P(x1, y1, r)), S_OK);
    return l;
}

// Owns one GEOS context for a test. Geometries made through it have to go back through Free before
// the object is destroyed, since the destructor finishes the context they belong to.
class GeosC {
public:
    GeosC() : m_h(GEOS_init_r()) {}
    ~GeosC() { GEOS_finish_r(m_h); }
    // createLineString takes over the coordinate sequence, so the caller frees the returned
    // geometry and nothing else. The coordinates are read back from the line, which gives GEOS the
    // very doubles the line holds.
    GEOSGeometry* Segment(const LineC& l) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(m_h, 2, 2);
        GEOSCoordSeq_setXY_r(m_h, s, 0, l.GetStartPoint()->GetX(), l.GetStartPoint()->GetY());
        GEOSCoordSeq_setXY_r(m_h, s, 1, l.GetEndPoint()->GetX(), l.GetEndPoint()->GetY());
        return GEOSGeom_createLineString_r(m_h, s);
    }
    GEOSGeometry* Pt(double x, double y) { return GEOSGeom_createPointFromXY_r(m_h, x, y); }
    void Free(GEOSGeometry* g) { GEOSGeom_destroy_r(m_h, g); }
    GEOSContextHandle_t m_h;
};

// Returns the bytes written up to the stream's length, not its whole capacity, so that results can
// be compared with literal records.
Bytes Saved(PersistStreamC& o) {
    StreamC s(1000);
    EXPECT_EQ(o.Save(s, true, true), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// Writing leaves the position behind the data, hence the Seek back to the start before Load. The
// extra byte of capacity keeps the stream size above zero even for an empty record.
void LoadFrom(PersistStreamC& o, const Bytes& b, StatusT expected) {
    StreamC s(static_cast<uint32_t>(b.size() + 1));
    s.Write(b.data(), static_cast<uint32_t>(b.size()));
    s.Seek(0, 0);
    EXPECT_EQ(o.Load(s), expected);
}

}  // namespace

TEST(Segment, EmptinessEndPointsAndReferences) {
    LineC l(Proj());
    EXPECT_TRUE(l.IsEmpty());
    // One point is not enough: the line counts as empty until both ends are set.
    EXPECT_EQ(l.SetStartPoint(P(1, 2)), S_OK);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.SetEndPoint(P(3, 4)), S_OK);
    EXPECT_FALSE(l.IsEmpty());
    EXPECT_TRUE(l.IsDirty());
    // Another reference: refused, the old point stays.
    EXPECT_EQ(l.SetEndPoint(P(9, 9, Geo())), GMP_E_SRMISMATCH);
    EXPECT_EQ(l.GetEndPoint()->GetX(), 3.0);
    // The two new points agree with each other but not with the line, and that is enough for a
    // refusal.
    EXPECT_EQ(l.SetPoints(P(0, 0, Geo()), P(1, 1, Geo())), GMP_E_SRMISMATCH);
    EXPECT_EQ(l.SetPoints(P(0, 0), P(kUndefined, 1)), E_INVALIDARG);
    // A null reference changes nothing; a real one reaches both points.
    l.SetSpatialReference(nullptr);
    EXPECT_EQ(l.GetSpatialReferenceRef(), Proj());
    l.SetSpatialReference(Geo());
    EXPECT_EQ(l.GetStartPoint()->GetSpatialReferenceRef(), Geo());
    EXPECT_EQ(l.GetEndPoint()->GetSpatialReferenceRef(), Geo());
    l.SetSpatialReference(Proj());
    l.SetDirty(true);
    l.SetEmpty();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_FALSE(l.IsDirty());
    // A line from unusable points stays empty; a clone copies points and class word.
    EXPECT_TRUE(LineC(P(0, 0), P(kUndefined, 1)).IsEmpty());
    // The clone is taken over by a smart pointer, and the count of 1 below shows that this pointer
    // holds the sole reference. A higher count would mean that the object outlives it.
    LineC k = L(0, 0, 3, 4);
    RefPtrC<SegmentC> c(k.Clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetType(), GMP_LINE);
    EXPECT_EQ(c->GetEndPoint()->GetY(), 4.0);
    EXPECT_EQ(c->GetRefCount(), 1u);
}

TEST(Line, WorkedValues) {
    LineC l = L(0, 0, 3, 4);
    EXPECT_DOUBLE_EQ(l.GetLength(), 5.0);
    EXPECT_NEAR(l.GetStartDirection(), std::atan2(4.0, 3.0), 1e-15);
    EXPECT_NEAR(l.GetEndDirection(), 0.9273, 1e-4);
    EXPECT_TRUE(IsUndefined(l.GetStartRadius()));
    EXPECT_TRUE(IsUndefined(l.GetEndRadius()));
    EXPECT_EQ(l.GetStartStation(), 0.0);
    Point3DC p;
    double dir = 0, rad = 0;
    // Station 2.5 is the middle of the 3-4-5 line, (1.5, 2). The unit direction is (0.6, 0.8) and
    // its right-hand normal (0.8, -0.6), so an offset of +1 gives (2.3, 1.4).
    ASSERT_EQ(l.GetPointAt(2.5, 1, &p, 2, 0, &dir, &rad), S_OK);
    EXPECT_NEAR(p.GetX(), 2.3, 1e-12);
    EXPECT_NEAR(p.GetY(), 1.4, 1e-12);
    // A tolerance of 0 asks for the identical value, not a close one.
    EXPECT_NEAR(dir, l.GetDirection(), 0);
    EXPECT_TRUE(IsUndefined(rad));
    EXPECT_EQ(p.GetSpatialReferenceRef(), Proj());

    EXPECT_DOUBLE_EQ(L(0, 0, 0, 5).GetDirection(), kPi / 2);
    // Straight down is reported as 3 pi / 2 and not as the -pi / 2 that atan2 gives.
    EXPECT_DOUBLE_EQ(L(0, 5, 0, 0).GetDirection(), 3 * kPi / 2);
    // A line whose ends coincide still reports a direction, the same 3 pi / 2 as a line pointing
    // down. Callers can't recognise the degenerate case from the direction; the zero length below
    // does tell them.
    EXPECT_DOUBLE_EQ(L(2, 2, 2, 2).GetDirection(), 3 * kPi / 2);
    EXPECT_EQ(L(2, 2, 2, 2).GetLength(), 0.0);

    // A geographic line measures nothing.
    LineC g = L(0, 0, 3, 4, Geo());
    EXPECT_TRUE(IsUndefined(g.GetLength()));
    EXPECT_TRUE(IsUndefined(g.GetStartDirection()));
    EXPECT_TRUE(IsUndefined(g.GetStartStation()));
    EXPECT_EQ(g.GetPointAt(1, 0, &p, 2, 0, nullptr, nullptr), GMP_E_NOTPROJECTED);

    // Measure 0: y on the line at start x + station, the offset added to y.
    ASSERT_EQ(l.GetPointAt(1.5, 0.5, &p, 0, 0, &dir, nullptr), S_OK);
    // At x = 1.5 the line has y = 1.5 * 4 / 3 = 2, and the offset of 0.5 lifts the result to 2.5.
    // With measure 2 the same offset would move the point sideways instead.
    EXPECT_NEAR(p.GetX(), 1.5, 1e-15);
    EXPECT_NEAR(p.GetY(), 2.5, 1e-15);
    // With measure 0 the station is a distance in x, so a vertical line has no y to offer for it
    // and gets a status of its own.
    EXPECT_EQ(L(1, 0, 1, 5).GetPointAt(0, 0, &p, 0, 0, nullptr, nullptr), GMP_E_NOXEXTENT);
    EXPECT_EQ(l.GetPointAt(1, 0, &p, 1, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(l.GetPointAt(1, 0, &p, 2, 7, nullptr, nullptr), E_NOTIMPL);
}

// Station checks of lines of length 10 along +x, +y and -x (measure 0 counts along +x only).
TEST(Line, CheckStationTable) {
    // The rows fit one rule: a value must not lie below 0 nor above the line's extent, each with a
    // slack of about 0.0002. For measure 0 the extent is end x minus start x, so it is 0 for north
    // and -10 for west. That is why no station of west passes under extension 0, not even 0
    // itself.
    const LineC east = L(0, 0, 10, 0), north = L(0, 0, 0, 10), west = L(10, 0, 0, 0);
    // Extensions lift one or both limits. The values -5 and 15 on the line of length 10 show that
    // 4 opens both ends, 5 the start and 6 the end. For west under 5 just the upper limit of -10
    // plus slack remains: -9.9998 would meet it, -9.9997 fails and -20 passes.
    struct Row {
        const LineC* line;
        double value;
        int32_t measure, extension;
        StatusT result;
    } rows[] = {
        {&east, 10.0001, 2, 0, S_OK},        {&east, -0.0001, 2, 0, S_OK},
        {&east, 10.0002, 2, 0, S_OK},        {&east, -0.0002, 2, 0, S_OK},
        {&east, 10.0003, 2, 0, GMP_E_OUTOFRANGE}, {&east, -0.0003, 2, 0, GMP_E_OUTOFRANGE},
        {&east, -5, 2, 1, S_OK},             {&east, -5, 2, 2, S_OK},
        {&east, -5, 2, 4, S_OK},             {&east, -5, 2, 5, S_OK},
        {&east, -5, 2, 3, GMP_E_OUTOFRANGE}, {&east, -5, 2, 6, GMP_E_OUTOFRANGE},
        {&east, 15, 2, 6, S_OK},             {&east, 15, 2, 5, GMP_E_OUTOFRANGE},
        {&east, 1e9, 2, 4, S_OK},            {&east, 5, 2, 7, E_NOTIMPL},
        {&east, 5, 3, 0, E_NOTIMPL},         {&east, 5, 0, 0, S_OK},
        {&north, 5, 1, 0, S_OK},             {&north, 5, 0, 0, GMP_E_OUTOFRANGE},
        {&west, -5, 0, 0, GMP_E_OUTOFRANGE}, {&west, 0, 0, 0, GMP_E_OUTOFRANGE},
        {&west, -9.9998, 0, 2, S_OK},        {&west, -9.9997, 0, 5, GMP_E_OUTOFRANGE},
        {&west, -20, 0, 5, S_OK},            {&west, 5, 2, 0, S_OK},
    };
    // The inputs are streamed into the message because a failure inside the loop would otherwise
    // not tell which row it came from.
    for (const Row& r : rows)
        EXPECT_EQ(r.line->CheckStation(r.value, r.measure, r.extension), r.result)
            << r.value << " measure " << r.measure << " extension " << r.extension;
}

TEST(Line, StationOffsetWorkedValues) {
    LineC l = L(0, 0, 4, 0);
    Point3DC foot;
    // The direction starts at 7 so that the 0 expected below has to be written by the call.
    double st = 0, off = 0, dir = 7;
    Point3DC q = P(1, 2);
    // The line runs along +x and (1, 2) lies to the left of travel. The foot is (1, 0), the
    // station 1, and the offset is negative on the left, hence -2.
    ASSERT_EQ(l.GetStationOffset(&q, 2, &foot, 0, &st, &off, &dir), S_OK);
    EXPECT_NEAR(st, 1, 1e-15);
    EXPECT_NEAR(off, -2, 1e-15);
    EXPECT_NEAR(foot.GetX(), 1, 1e-15);
    EXPECT_NEAR(foot.GetY(), 0, 1e-15);
    EXPECT_EQ(dir, 0.0);
    EXPECT_EQ(foot.GetSpatialReferenceRef(), Proj());
    // Beyond the end: the outputs are written with the range failure.
    Point3DC e = P(5, 0);
    // Cleared first, so the 5 checked below must come from the failing call itself.
    st = 0;
    EXPECT_EQ(l.GetStationOffset(&e, 2, &foot, 0, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
    EXPECT_NEAR(st, 5, 1e-15);
    EXPECT_EQ(l.GetStationOffset(&e, 2, &foot, 4, &st, nullptr, nullptr), S_OK);
    EXPECT_EQ(l.GetStationOffset(&e, 2, &foot, 6, &st, nullptr, nullptr), S_OK);
    // Measure 0: the foot below the point, the offset along y, the station along the line.
    LineC d = L(0, 0, 4, 4);
    // The line is y = x, so the foot of (1, 3) is (1, 1), the offset 3 - 1 = 2 and the station
    // sqrt(2). A perpendicular foot would have been (2, 2).
    Point3DC m = P(1, 3);
    ASSERT_EQ(d.GetStationOffset(&m, 0, &foot, 0, &st, &off, &dir), S_OK);
    EXPECT_NEAR(foot.GetX(), 1, 1e-12);
    EXPECT_NEAR(foot.GetY(), 1, 1e-12);
    EXPECT_NEAR(st, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(off, 2, 1e-12);
    // The direction reported for measure 0 is 0, although the line itself climbs at pi / 4.
    EXPECT_EQ(dir, 0.0);
    Point3DC behind = P(-1, 0);
    // The foot is (-1, -1), which lies sqrt(2) before the start. The signed station is written
    // even though the range check fails.
    EXPECT_EQ(d.GetStationOffset(&behind, 0, &foot, 0, &st, &off, nullptr), GMP_E_OUTOFRANGE);
    EXPECT_NEAR(st, -std::sqrt(2.0), 1e-12);
    // Refusals.
    Point3DC nx = P(kUndefined, 1), g = P(1, 1, Geo());
    EXPECT_EQ(l.GetStationOffset(&nx, 2, &foot, 0, &st, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(l.GetStationOffset(&g, 2, &foot, 0, &st, nullptr, nullptr), GMP_E_SRMISMATCH);
    EXPECT_EQ(l.GetStationOffset(&q, 1, &foot, 0, &st, nullptr, nullptr), E_NOTIMPL);
    // An empty line answers E_FAIL, while an unusable query point on a good line answers
    // E_INVALIDARG, so the status tells which side was at fault.
    EXPECT_EQ(LineC(Proj()).GetStationOffset(&q, 2, &foot, 0, &st, nullptr, nullptr), E_FAIL);
}

TEST(Line, HitTest) {
    LineC l = L(0, 0, 10, 0);
    Point3DC hit;
    double d = 0;
    Point3DC on = P(5, 0), near = P(5, 0.5), off = P(5, 2), past = P(10.5, 0.3);
    // Zero is a valid tolerance and finds a point exactly on the line; negative and undefined
    // tolerances are refused below.
    EXPECT_EQ(l.HitTest(on, 0.0, &hit, &d), S_OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(l.HitTest(on, -1.0, &hit, &d), E_INVALIDARG);
    EXPECT_EQ(l.HitTest(on, kUndefined, &hit, &d), E_INVALIDARG);
    // The limit is inclusive: the point is 0.5 away and the tolerance is 0.5.
    EXPECT_EQ(l.HitTest(near, 0.5, &hit, &d), S_OK);
    EXPECT_NEAR(hit.GetX(), 5, 1e-15);
    EXPECT_EQ(l.HitTest(off, 1.0, &hit, &d), E_FAIL);
    // A miss resets both outputs. The point and distance left over from the previous hit must not
    // survive, or a caller that ignores the status would use them.
    EXPECT_TRUE(hit.IsEmpty());
    EXPECT_TRUE(IsUndefined(d));
    // Without outputs the answer is still the real result.
    EXPECT_EQ(l.HitTest(near, 1.0, nullptr, nullptr), S_OK);
    EXPECT_EQ(l.HitTest(off, 1.0, nullptr, nullptr), E_FAIL);
    // Beyond the end the end point is the candidate.
    ASSERT_EQ(l.HitTest(past, 1.0, &hit, &d), S_OK);
    EXPECT_EQ(hit.GetX(), 10.0);
    // From (10.5, 0.3) to the end point (10, 0) the distance is hypot(0.5, 0.3), about 0.583.
    // Measured to the endless line it would be just 0.3.
    EXPECT_NEAR(d, std::hypot(0.5, 0.3), 1e-15);
}

TEST(Line, PerpendicularAndTangent) {
    LineC l = L(0, 0, 3, 4), out(Proj());
    // Starts at station 2.5, the point (1.5, 2), and runs 2 units along the right-hand normal
    // (0.8, -0.6), which adds (1.6, -1.2).
    ASSERT_EQ(l.GetPerpendicular(2.5, 2, &out, 0), S_OK);
    EXPECT_NEAR(out.GetStartPoint()->GetX(), 1.5, 1e-12);
    EXPECT_NEAR(out.GetStartPoint()->GetY(), 2.0, 1e-12);
    EXPECT_NEAR(out.GetEndPoint()->GetX(), 1.5 + 1.6, 1e-12);  // to the right
    EXPECT_NEAR(out.GetEndPoint()->GetY(), 2.0 - 1.2, 1e-12);
    // Station 5 is the end point (3, 4); going on for 5 units along (0.6, 0.8) reaches (6, 8).
    ASSERT_EQ(l.GetTangent(5, 5, &out, 0), S_OK);
    EXPECT_NEAR(out.GetEndPoint()->GetX(), 6, 1e-12);
    EXPECT_NEAR(out.GetEndPoint()->GetY(), 8, 1e-12);
    // Station 6 lies past the length of 5. The output line must keep the previous tangent, so the
    // result is to be written after the station has been accepted.
    EXPECT_EQ(l.GetTangent(6, 5, &out, 0), GMP_E_OUTOFRANGE);
    EXPECT_NEAR(out.GetEndPoint()->GetX(), 6, 1e-12);  // unchanged
}

TEST(Line, IntersectWorkedValues) {
    LineC a = L(0, 0, 4, 4), b = L(0, 4, 4, 0);
    Point3DCollectionC pts;
    double st = 0;
    // The diagonals cross at (2, 2). The station is measured along the line the call is made on,
    // here sqrt(8) from the start of a.
    ASSERT_EQ(a.Intersect(&b, &pts, 0, &st), S_OK);
    ASSERT_EQ(pts.GetCount(), 1u);
    EXPECT_NEAR(pts.GetAt(0)->GetX(), 2, 1e-12);
    EXPECT_NEAR(pts.GetAt(0)->GetY(), 2, 1e-12);
    EXPECT_NEAR(st, std::sqrt(8.0), 1e-12);
    LineC c = L(0, 1, 4, 5);
    EXPECT_EQ(a.Intersect(&c, &pts, 0, &st), GMP_E_PARALLEL);
    // The collection still held the crossing of the previous call, so a count of 0 proves that a
    // failing call empties it.
    EXPECT_EQ(pts.GetCount(), 0u);
    LineC far = L(10, 0, 12, -2);  // meets a at (5, 5), beyond both ends
    EXPECT_EQ(a.Intersect(&far, &pts, 0, &st), GMP_E_OUTOFRANGE);
    EXPECT_EQ(pts.GetCount(), 0u);
    ASSERT_EQ(a.Intersect(&far, &pts, 4, &st), S_OK);
    EXPECT_NEAR(pts.GetAt(0)->GetX(), 5, 1e-12);
    // Nearly parallel lines meet too far away.
    LineC almost = L(0, 1e-3, 4, 4 + 1e-3 + 1e-10);  // they meet near x = -4e7
    // The slopes differ by 2.5e-11 and the lines are 1e-3 apart, so they meet at x = -1e-3 /
    // 2.5e-11 = -4e7. That counts as parallel even under extension 4, which lifts the range
    // limits.
    EXPECT_EQ(a.Intersect(&almost, &pts, 4, &st), GMP_E_PARALLEL);
    // Refusals by state and type.
    LineC empty(Proj());
    // The same empty line gives E_FAIL when the call is made on it and E_INVALIDARG when it is the
    // argument.
    EXPECT_EQ(empty.Intersect(&a, &pts, 0, &st), E_FAIL);
    EXPECT_EQ(a.Intersect(&empty, &pts, 0, &st), E_INVALIDARG);
    LineC g = L(0, 0, 1, 1, Geo());
    EXPECT_EQ(a.Intersect(&g, &pts, 0, &st), GMP_E_SRMISMATCH);
    // Both sides share the geographic reference, so the mismatch check passes and the refusal for
    // not being projected shows.
    EXPECT_EQ(g.Intersect(&g, &pts, 0, &st), GMP_E_NOTPROJECTED);
}

TEST(Line, RandomLinesAgainstGeos) {
    GeosC geos;
    // The fixed seed makes a failing case come back on the next run with the same toolchain.
    std::mt19937_64 rng(2025);
    std::uniform_real_distribution<double> u(-1000, 1000);
    int onSegment = 0, crossings = 0;
    for (int it = 0; it < 400; ++it) {
        LineC l = L(u(rng), u(rng), u(rng), u(rng));
        GEOSGeometry* g = geos.Segment(l);
        double len = 0;
        GEOSLength_r(geos.m_h, g, &len);
        EXPECT_NEAR(l.GetLength(), len, 1e-9);
        EnvelopeC env;
        ASSERT_EQ(l.GetEnvelope(env), S_OK);
        double x0, y0, x1, y1;
        GEOSGeom_getXMin_r(geos.m_h, g, &x0);
        GEOSGeom_getYMin_r(geos.m_h, g, &y0);
        GEOSGeom_getXMax_r(geos.m_h, g, &x1);
        GEOSGeom_getYMax_r(geos.m_h, g, &y1);
        // The box of a segment is made of its own coordinates without any arithmetic, so the
        // comparison with GEOS is exact.
        EXPECT_EQ(env.GetMinX(), x0);
        EXPECT_EQ(env.GetMinY(), y0);
        EXPECT_EQ(env.GetMaxX(), x1);
        EXPECT_EQ(env.GetMaxY(), y1);
        EXPECT_TRUE(env.HasXYBox() && !env.HasZRange());

        // Station and offset of points whose foot lies on the segment.
        const double qx = u(rng), qy = u(rng);
        Point3DC q = P(qx, qy);
        double st = 0, off = 0;
        Point3DC foot;
        const StatusT hr = l.GetStationOffset(&q, 2, &foot, 0, &st, &off, nullptr);
        const Point3DC& s = *l.GetStartPoint();
        const Point3DC& e = *l.GetEndPoint();
        const double dx = e.GetX() - s.GetX(), dy = e.GetY() - s.GetY();
        // Position of the perpendicular foot as a fraction of the segment, 0 at the start and 1 at
        // the end. It is worked out here independently of the code under test to decide which
        // result to expect.
        const double t = ((qx - s.GetX()) * dx + (qy - s.GetY()) * dy) / (dx * dx + dy * dy);
        // Narrow bands around 0 and 1 are left unchecked, because close to the ends the slack of
        // the station check may decide the status.
        if (t > 0.001 && t < 0.999) {
            ++onSegment;
            ASSERT_EQ(hr, S_OK);
            GEOSGeometry* gq = geos.Pt(qx, qy);
            double proj = 0, dist = 0;
            proj = GEOSProject_r(geos.m_h, g, gq);
            GEOSDistance_r(geos.m_h, g, gq, &dist);
            EXPECT_NEAR(st, proj, 1e-9);
            EXPECT_NEAR(std::fabs(off), dist, 1e-9);
            // The cross product of direction and query vector is negative on the right. For a line
            // along +x and a point at y = -1 it is below 0, and the offset has to be positive.
            const double cross = dx * (qy - s.GetY()) - dy * (qx - s.GetX());
            EXPECT_EQ(off > 0, cross < 0) << "right of travel is positive";
            // The hit test at and just beyond that distance.
            double hd = 0;
            // The slack of 1e-9 absorbs rounding between the two distance computations; the call
            // after next shrinks the tolerance by a millionth and has to miss.
            EXPECT_EQ(l.HitTest(q, dist + 1e-9, nullptr, &hd), S_OK);
            EXPECT_NEAR(hd, dist, 1e-9);
            EXPECT_EQ(l.HitTest(q, dist * (1 - 1e-6), nullptr, nullptr), E_FAIL);
            geos.Free(gq);
        } else if (t < -0.001 || t > 1.001) {
            EXPECT_EQ(hr, GMP_E_OUTOFRANGE);
        }

        // Line x line under extension 0 against the intersection of the two segments.
        LineC m = L(u(rng), u(rng), u(rng), u(rng));
        GEOSGeometry* gm = geos.Segment(m);
        GEOSGeometry* gi = GEOSIntersection_r(geos.m_h, g, gm);
        Point3DCollectionC pts;
        double ist = 0;
        const StatusT ihr = l.Intersect(&m, &pts, 0, &ist);
        if (GEOSisEmpty_r(geos.m_h, gi)) {
            // The segments don't touch, so either the endless lines meet outside at least one of
            // them or they count as parallel.
            EXPECT_TRUE(ihr == GMP_E_OUTOFRANGE || ihr == GMP_E_PARALLEL) << ihr;
            EXPECT_EQ(pts.GetCount(), 0u);
            // Extending both lines finds the point of the infinite lines.
            if (l.Intersect(&m, &pts, 4, &ist) == S_OK) {
                Point3DC foot2;
                // Both offsets start at 1, so an output that is not written fails the check.
                // Extension 4 keeps the range check out of the way, as the common point lies
                // beyond an end.
                double o1 = 1, o2 = 1;
                l.GetStationOffset(pts.GetAt(0), 2, &foot2, 4, nullptr, &o1, nullptr);
                m.GetStationOffset(pts.GetAt(0), 2, &foot2, 4, nullptr, &o2, nullptr);
                EXPECT_NEAR(o1, 0, 1e-6);
                EXPECT_NEAR(o2, 0, 1e-6);
            }
        } else if (GEOSGeomTypeId_r(geos.m_h, gi) == GEOS_POINT) {
            ++crossings;
            ASSERT_EQ(ihr, S_OK);
            ASSERT_EQ(pts.GetCount(), 1u);
            double gx = 0, gy = 0;
            GEOSGeomGetX_r(geos.m_h, gi, &gx);
            GEOSGeomGetY_r(geos.m_h, gi, &gy);
            EXPECT_NEAR(pts.GetAt(0)->GetX(), gx, 1e-7);
            EXPECT_NEAR(pts.GetAt(0)->GetY(), gy, 1e-7);
            // The station has to equal the distance from the start of l, the line the call was
            // made on, and not from the start of m.
            EXPECT_NEAR(ist, std::hypot(gx - s.GetX(), gy - s.GetY()), 1e-7);
        }
        geos.Free(gi);
        geos.Free(gm);
        geos.Free(g);
    }
    // The random draws decide which branches run. These minimums keep the test from passing with
    // hardly any case compared.
    EXPECT_GT(onSegment, 50);
    EXPECT_GT(crossings, 20);
}

TEST(Line, TransformsAgainstClosedForms) {
    LineC l = L(1, 2, 4, 6);
    EXPECT_EQ(l.Translate(TranslationC(10, -1, 0)), S_OK);
    EXPECT_EQ(l.GetStartPoint()->GetX(), 11.0);
    EXPECT_EQ(l.GetEndPoint()->GetY(), 5.0);
    l = L(1, 0, 3, 0);
    RotationC r;
    r.SetAngles(0, 0, kPi / 2);
    Point3DC c = P(1, 0);
    ASSERT_EQ(l.Rotate(r, &c), S_OK);
    // A quarter turn about the start point keeps the length and turns the direction.
    EXPECT_NEAR(l.GetLength(), 2, 1e-12);
    EXPECT_NEAR(l.GetStartPoint()->GetX(), 1, 1e-12);
    double turned = l.GetDirection() - 0.0;
    // Brought into the signed range, pi / 2 and 3 pi / 2 both have the magnitude pi / 2, so the
    // check accepts a quarter turn in either sense.
    NormalizeAngleSigned(&turned);
    EXPECT_NEAR(std::fabs(turned), kPi / 2, 1e-12);
    l = L(1, 2, 3, 4);
    // The translation object carries the factors here: (3, 4) times (2, 3) gives (6, 12).
    EXPECT_EQ(l.Scale(TranslationC(2, 3, 1)), S_OK);
    EXPECT_EQ(l.GetEndPoint()->GetX(), 6.0);
    EXPECT_EQ(l.GetEndPoint()->GetY(), 12.0);
    // Refusals: tilts, geographic references, empty lines, the composite transform.
    r.SetAngles(1e-300, 0, 0.1);
    EXPECT_EQ(l.Rotate(r, nullptr), GMP_E_NOTPROJECTED);
    r.SetAngles(0, -1e-300, 0.1);
    EXPECT_EQ(l.Rotate(r, nullptr), GMP_E_NOTPROJECTED);
    EXPECT_EQ(l.GetEndPoint()->GetX(), 6.0);
    // Half of DBL_MIN is subnormal and passes as no tilt, whereas 1e-300, a normal number, was
    // refused above. The limit is therefore tiny but not exactly zero.
    r.SetAngles(DBL_MIN / 2, 0, 0.0);
    EXPECT_EQ(l.Rotate(r, nullptr), S_OK);
    LineC g = L(0, 0, 1, 1, Geo());
    EXPECT_EQ(g.Translate(TranslationC(1, 1, 0)), GMP_E_NOTPROJECTED);
    EXPECT_EQ(LineC(Proj()).Translate(TranslationC(1, 1, 0)), GMP_E_EMPTY);
    EXPECT_EQ(l.Transform(CompositeTransformC()), E_NOTIMPL);
}

TEST(Line, StoredForm) {
    LineC l = L(0, 0, 1, 1);
    EXPECT_EQ(l.GetSizeMax(), 8u);
    // Two version bytes, the record size 8 as a little-endian 32-bit value that counts the whole
    // record, then the class word. The end points are not part of this record.
    EXPECT_EQ(Saved(l), (Bytes{0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00}));
    // Setting the points had marked the line dirty; the save clears the mark.
    EXPECT_FALSE(l.IsDirty());
    // A class word read from a record stays as read and is written back.
    LineC k(Proj());
    LoadFrom(k, {0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x07, 0x00}, S_OK);
    EXPECT_EQ(k.GetClassWord(), 7u);
    EXPECT_EQ(Saved(k), (Bytes{0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x07, 0x00}));
    // Another major version or a cut record leaves the word unchanged.
    LoadFrom(k, {0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00}, E_FAIL);
    EXPECT_EQ(k.GetClassWord(), 7u);
    StreamC s(16);
    // The length is passed explicitly because the literal contains zero bytes. Seven bytes cut the
    // record in the middle of the class word.
    s.Write("\x00\x01\x08\x00\x00\x00\x01", 7);
    s.Seek(0, 0);
    EXPECT_LT(k.Load(s), 0);
    EXPECT_EQ(k.GetClassWord(), 7u);
    // A larger reserved size is skipped.
    StreamC t(32);
    // The size says 10: the 8 known bytes plus two of 0xEE. The final 0x42 belongs to whatever
    // follows, so Load must stop at position 10 and leave it unread.
    const Bytes big = {0x00, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0xEE, 0xEE, 0x42};
    t.Write(big.data(), static_cast<uint32_t>(big.size()));
    t.Seek(0, 0);
    ASSERT_EQ(k.Load(t), S_OK);
    EXPECT_EQ(t.GetPosition(), 10u);
}
