// The multipoint curve: worked values as tables, seeded random chains against a GEOS
// line string, the profile reading against linear interpolation, stored records and
// all-or-nothing transforms.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;

namespace {

constexpr double kPi = std::numbers::pi;


// The first and last pairs become the end points and those between are added in order as interior
// points. The list must not be empty; with two pairs the chain has no interior points.
MultipointCurveC Chain(const std::vector<std::pair<double, double>>& v) {
    MultipointCurveC c(Proj());
    EXPECT_EQ(c.SetStartPoint(P(v.front().first, v.front().second)), S_OK);
    EXPECT_EQ(c.SetEndPoint(P(v.back().first, v.back().second)), S_OK);
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        Point3DC p = P(v[i].first, v[i].second);
        EXPECT_EQ(c.AddPoints(1, &p), S_OK);
    }
    return c;
}

class GeosC {
public:
    GeosC() : m_h(GEOS_init_r()) {}
    ~GeosC() { GEOS_finish_r(m_h); }
    // The line string takes over the coordinate sequence, so releasing the returned geometry
    // through Free is enough.
    GEOSGeometry* Line(const std::vector<std::pair<double, double>>& v) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(m_h, static_cast<unsigned>(v.size()), 2);
        for (size_t i = 0; i < v.size(); ++i)
            GEOSCoordSeq_setXY_r(m_h, s, static_cast<unsigned>(i), v[i].first, v[i].second);
        return GEOSGeom_createLineString_r(m_h, s);
    }
    GEOSGeometry* Pt(double x, double y) { return GEOSGeom_createPointFromXY_r(m_h, x, y); }
    void Free(GEOSGeometry* g) { GEOSGeom_destroy_r(m_h, g); }
    GEOSContextHandle_t m_h;
};

}  // namespace

TEST(MultipointCurve, PointsAtStationsTable) {
    // Station 15 on the corner chain is 5 units up the second leg at (10, 5). That leg points up,
    // so +1 to the right gives (11, 5). At station 5 an offset of -1 goes to the left, which is y
    // = 1.
    const MultipointCurveC corner = Chain({{0, 0}, {10, 0}, {10, 10}});
    // With a single chord, even -0.0001 is out of range, a value that CheckStation of a line still
    // accepts.
    const MultipointCurveC single = Chain({{0, 0}, {10, 0}});
    // With measure 0 the station is a distance in x and the offset is added to y. Under extension
    // 4 the outer chords are prolonged: -2 on the slope 0.5 gives y = -1, and 25 on the flat last
    // chord gives y = 5.
    const MultipointCurveC profile = Chain({{0, 0}, {10, 5}, {20, 5}});
    // The first chord is vertical, so it can't be prolonged to an x before the start, and
    // extension 4 still ends in a range failure.
    const MultipointCurveC step = Chain({{0, 0}, {0, 3}, {10, 3}});
    EXPECT_EQ(corner.GetLength(), 20.0);
    struct Row {
        const MultipointCurveC* c;
        double station, offset;
        int32_t measure, extension;
        StatusT result;
        double x, y, direction;
    } rows[] = {
        {&corner, 15, 1, 2, 0, S_OK, 11, 5, kPi / 2},
        {&corner, 20, 0, 2, 0, S_OK, 10, 10, kPi / 2},
        {&corner, 5, -1, 2, 0, S_OK, 5, 1, 0},
        {&corner, 20.001, 0, 2, 0, GMP_E_OUTOFRANGE, 0, 0, 0},
        {&single, 10, 0, 2, 0, S_OK, 10, 0, 0},
        {&single, -0.0001, 0, 2, 0, GMP_E_OUTOFRANGE, 0, 0, 0},
        {&profile, 5, 0, 0, 0, S_OK, 5, 2.5, std::atan2(5.0, 10.0)},
        {&profile, 15, 1, 0, 0, S_OK, 15, 6, 0},
        {&profile, -2, 0, 0, 4, S_OK, -2, -1, std::atan2(5.0, 10.0)},
        {&profile, 25, 0, 0, 4, S_OK, 25, 5, 0},
        {&profile, 25, 0, 0, 0, GMP_E_OUTOFRANGE, 0, 0, 0},
        {&step, -1, 0, 0, 4, GMP_E_OUTOFRANGE, 0, 0, 0},
        {&corner, 5, 0, 1, 0, E_NOTIMPL, 0, 0, 0},
        {&corner, 5, 0, 2, 4, E_NOTIMPL, 0, 0, 0},
        {&corner, 5, 0, 2, 5, E_NOTIMPL, 0, 0, 0},
        {&corner, 5, 0, 0, 6, E_NOTIMPL, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Point3DC p;
        double dir = -1, rad = 0;
        EXPECT_EQ(r.c->GetPointAt(r.station, r.offset, &p, r.measure, r.extension, &dir, &rad), r.result)
            << r.station << " measure " << r.measure;
        // Rows with a failure carry zeros as placeholders for point and direction, so there is
        // nothing to compare.
        if (r.result != S_OK) continue;
        EXPECT_NEAR(p.GetX(), r.x, 1e-12);
        EXPECT_NEAR(p.GetY(), r.y, 1e-12);
        EXPECT_NEAR(dir, r.direction, 1e-12);
        EXPECT_TRUE(IsUndefined(rad));
    }
    EXPECT_TRUE(IsUndefined(corner.GetStartRadius()));
    EXPECT_EQ(corner.GetStartStation(), 0.0);
}

TEST(MultipointCurve, StationOffsetAndCorners) {
    const MultipointCurveC c = Chain({{0, 0}, {10, 0}, {10, 10}});
    Point3DC foot;
    double st = 0, off = 0, dir = 0;
    Point3DC q = P(5, 2);
    ASSERT_EQ(c.GetStationOffset(&q, 2, &foot, 0, &st, &off, &dir), S_OK);
    EXPECT_NEAR(st, 5, 1e-12);
    EXPECT_NEAR(off, -2, 1e-12);
    EXPECT_NEAR(dir, 0, 1e-12);
    EXPECT_NEAR(foot.GetX(), 5, 1e-12);
    // The point projects beyond the end of the first leg and before the start of the second, so
    // the corner (10, 0) is the foot. The offset sqrt(2) is positive on the right, and the
    // direction is halfway between 0 and pi / 2.
    Point3DC outer = P(11, -1);
    ASSERT_EQ(c.GetStationOffset(&outer, 2, &foot, 0, &st, &off, &dir), S_OK);
    EXPECT_EQ(foot.GetX(), 10.0);
    EXPECT_EQ(foot.GetY(), 0.0);
    EXPECT_NEAR(st, 10, 1e-12);
    EXPECT_NEAR(off, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(dir, kPi / 4, 1e-12);
    // Unlike a line, the chain offers no station and offset for measure 0.
    EXPECT_EQ(c.GetStationOffset(&q, 0, &foot, 0, &st, &off, &dir), E_NOTIMPL);
    // Directions skip vertices that coincide with the end.
    const MultipointCurveC d = Chain({{0, 0}, {0, 0}, {0, 5}, {3, 5}, {3, 5}});
    // The first chord has no length, so the direction comes from (0, 0) to (0, 5). At the other
    // end the doubled (3, 5) is skipped in the same way.
    EXPECT_DOUBLE_EQ(d.GetStartDirection(), kPi / 2);
    EXPECT_DOUBLE_EQ(d.GetEndDirection(), 0.0);
    // When all vertices coincide there is no chord to take a direction from, and the result is
    // undefined rather than a default angle.
    EXPECT_TRUE(IsUndefined(Chain({{1, 1}, {1, 1}, {1, 1}}).GetStartDirection()));
    // The hit test lets the end points compete with the foot.
    Point3DC hit;
    double dist = 0;
    ASSERT_EQ(c.HitTest(P(10.2, -0.1), 1, &hit, &dist), S_OK);
    EXPECT_NEAR(dist, std::hypot(0.2, 0.1), 1e-12);
}

TEST(MultipointCurve, RandomChainsAgainstGeos) {
    GeosC geos;
    std::mt19937_64 rng(31337);
    std::uniform_real_distribution<double> u(-100, 100);
    int measured = 0, hits = 0;
    for (int it = 0; it < 200; ++it) {
        // Between 2 and 7 vertices, so chains without interior points are covered as well.
        std::vector<std::pair<double, double>> v(2 + rng() % 6);
        for (auto& p : v) p = {u(rng), u(rng)};
        const MultipointCurveC c = Chain(v);
        GEOSGeometry* g = geos.Line(v);
        double len = 0;
        GEOSLength_r(geos.m_h, g, &len);
        EXPECT_NEAR(c.GetLength(), len, 1e-9);
        EnvelopeC env;
        ASSERT_EQ(c.GetEnvelope(env), S_OK);
        double x0, x1, y0, y1;
        GEOSGeom_getXMin_r(geos.m_h, g, &x0);
        GEOSGeom_getXMax_r(geos.m_h, g, &x1);
        GEOSGeom_getYMin_r(geos.m_h, g, &y0);
        GEOSGeom_getYMax_r(geos.m_h, g, &y1);
        EXPECT_EQ(env.GetMinX(), x0);
        EXPECT_EQ(env.GetMaxX(), x1);
        EXPECT_EQ(env.GetMinY(), y0);
        EXPECT_EQ(env.GetMaxY(), y1);
        // Points at stations along the chords.
        for (double f : {0.0, 0.3, 0.77, 1.0}) {
            Point3DC p;
            // The fractions 0 and 1 are included, so the stations of both end points have to be
            // accepted as in range.
            ASSERT_EQ(c.GetPointAt(f * len, 0, &p, 2, 0, nullptr, nullptr), S_OK);
            GEOSGeometry* gp = GEOSInterpolate_r(geos.m_h, g, f * len);
            double gx, gy;
            GEOSGeomGetX_r(geos.m_h, gp, &gx);
            GEOSGeomGetY_r(geos.m_h, gp, &gy);
            EXPECT_NEAR(p.GetX(), gx, 1e-9);
            EXPECT_NEAR(p.GetY(), gy, 1e-9);
            geos.Free(gp);
        }
        // Station and |offset| of points whose nearest point is not an end point.
        for (int k = 0; k < 5; ++k) {
            const double qx = u(rng), qy = u(rng);
            GEOSGeometry* gq = geos.Pt(qx, qy);
            const double proj = GEOSProject_r(geos.m_h, g, gq);
            double dist = 0;
            GEOSDistance_r(geos.m_h, g, gq, &dist);
            geos.Free(gq);
            // Points whose nearest place is an end of the chain are skipped, since their
            // perpendicular foot may lie beyond the end.
            if (proj < 1e-6 || proj > len - 1e-6) continue;
            Point3DC q = P(qx, qy), foot;
            double st = 0, off = 0;
            ASSERT_EQ(c.GetStationOffset(&q, 2, &foot, 0, &st, &off, nullptr), S_OK);
            ++measured;
            EXPECT_NEAR(std::fabs(off), dist, 1e-9);
            // Two chords may be equally near; then the stations may differ.
            Point3DC atStation;
            ASSERT_EQ(c.GetPointAt(st, 0, &atStation, 2, 0, nullptr, nullptr), S_OK);
            // Where two chords are equally near, the station may differ from the one GEOS picks.
            // Going back from the station to a point and measuring its distance holds for either
            // choice.
            EXPECT_NEAR(std::hypot(atStation.GetX() - qx, atStation.GetY() - qy), dist, 1e-7);
            if (std::fabs(st - proj) > 1e-7) {
                EXPECT_NEAR(std::hypot(foot.GetX() - qx, foot.GetY() - qy), dist, 1e-9);
            }
        }
        // Line hits: lines kept off the vertices.
        const double lx0 = u(rng), ly0 = u(rng), lx1 = u(rng), ly1 = u(rng);
        LineC l(Proj());
        ASSERT_EQ(l.SetPoints(P(lx0, ly0), P(lx1, ly1)), S_OK);
        GEOSGeometry* gl = geos.Line({{lx0, ly0}, {lx1, ly1}});
        // Starts far above any distance possible here, so the first vertex always replaces it.
        double nearVertex = 1e300;
        for (const auto& p : v) {
            GEOSGeometry* gp = geos.Pt(p.first, p.second);
            double d = 0;
            GEOSDistance_r(geos.m_h, gl, gp, &d);
            nearVertex = std::fmin(nearVertex, d);
            geos.Free(gp);
        }
        // When the line passes closer than 1e-3 to a vertex, rounding could decide whether one,
        // two or no chords are hit, and the counts would not be comparable.
        if (nearVertex > 1e-3) {
            GEOSGeometry* gi = GEOSIntersection_r(geos.m_h, g, gl);
            // A single point counts as one geometry and a multipoint as its number of points, so n
            // is the number of crossings.
            const int n = GEOSisEmpty_r(geos.m_h, gi) ? 0 : GEOSGetNumGeometries_r(geos.m_h, gi);
            Point3DCollectionC pts;
            double st = 0;
            const StatusT hr = l.Intersect(&c, &pts, 0, &st);
            if (n == 0) {
                // A miss against a chain has its own status, unlike two lines, which answer with
                // out of range or parallel.
                EXPECT_EQ(hr, GMP_E_NOINTERSECTION);
            } else {
                ++hits;
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(pts.GetCount(), static_cast<uint32_t>(n));
                for (uint32_t i = 0; i < pts.GetCount(); ++i) {
                    GEOSGeometry* gp = geos.Pt(pts.GetAt(i)->GetX(), pts.GetAt(i)->GetY());
                    double d = 1;
                    // The two libraries may list the crossings in different orders, so each point
                    // is measured against the whole GEOS result; the equal counts above complete
                    // the comparison.
                    GEOSDistance_r(geos.m_h, gi, gp, &d);
                    EXPECT_LT(d, 1e-7);
                    geos.Free(gp);
                }
                // With several crossings the station belongs to the first one returned and is
                // measured from the start of the line.
                EXPECT_NEAR(st, std::hypot(pts.GetAt(0)->GetX() - lx0, pts.GetAt(0)->GetY() - ly0), 1e-9);
            }
            geos.Free(gi);
        }
        geos.Free(gl);
        geos.Free(g);
    }
    // Skipped points and lines lower these counts; the minimums make sure that enough cases were
    // really compared.
    EXPECT_GT(measured, 100);
    EXPECT_GT(hits, 20);
}

TEST(MultipointCurve, ProfileAgainstLinearInterpolation) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> step(0.5, 20), h(-50, 50), f(0, 1);
    for (int it = 0; it < 100; ++it) {
        std::vector<std::pair<double, double>> v;
        double x = h(rng);
        // Steps of at least 0.5 keep x strictly rising, so there is one height for each x and the
        // division below never meets a zero width. The bound is drawn anew on each pass but is at
        // least 2, which guarantees two vertices.
        for (size_t i = 0; i < 2 + rng() % 6; ++i, x += step(rng)) v.push_back({x, h(rng)});
        const MultipointCurveC c = Chain(v);
        // The station counts from the x of the first vertex, not from x = 0, which is why the
        // start is added back in the next line.
        const double s = f(rng) * (v.back().first - v.front().first);
        const double gx = v.front().first + s;
        // Moves to the chord that contains gx. The bound k + 2 stops at the last chord, so v[k +
        // 1] stays a valid index.
        size_t k = 0;
        while (k + 2 < v.size() && v[k + 1].first < gx) ++k;
        const double t = (gx - v[k].first) / (v[k + 1].first - v[k].first);
        Point3DC p;
        ASSERT_EQ(c.GetPointAt(s, 0, &p, 0, 0, nullptr, nullptr), S_OK);
        EXPECT_NEAR(p.GetY(), v[k].second + t * (v[k + 1].second - v[k].second), 1e-9);
    }
}

TEST(MultipointCurve, RecordsAndTransforms) {
    MultipointCurveC c = Chain({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    c.SetCurveCode(-7);
    StreamC s(10000);
    ASSERT_EQ(c.Save(s, true, true), S_OK);
    EXPECT_EQ(s.GetLength(), c.GetSizeMax());
    const uint8_t* b = s.GetBuffer();
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x01);
    // The size is 159 for three interior points: 151 for the collection, laid out as in the
    // multipoint record, and 8 more bytes. It fits in one byte, so the shortened record below can
    // lower b[2] alone.
    EXPECT_EQ(b[2] | (b[3] << 8), static_cast<int>(10 + 3 * 47 + 8));
    // As a 16-bit two's complement number -7 is 0xFFF9, stored with the low byte first at the very
    // end of the record.
    EXPECT_EQ(b[s.GetLength() - 2], 0xF9);  // -7
    EXPECT_EQ(b[s.GetLength() - 1], 0xFF);
    s.Seek(0, 0);
    MultipointCurveC d(Proj());
    ASSERT_EQ(d.Load(s), S_OK);
    EXPECT_EQ(d.GetPointCount(), 3u);
    EXPECT_EQ(d.GetCurveCode(), -7);
    Point3DC p;
    // The index is zero-based and runs over the interior points alone, so 2 is the vertex (3, 1)
    // and 3 is already out of range.
    ASSERT_EQ(d.GetPoint(2, &p), S_OK);
    EXPECT_EQ(p.GetX(), 3.0);
    EXPECT_EQ(d.GetPoint(3, &p), E_FAIL);
    // Version 1.0: the points, not the code.
    std::vector<uint8_t> v10(s.GetBuffer(), s.GetBuffer() + s.GetLength() - 2);
    // The first byte is the minor version. The two code bytes were cut off above, so the size has
    // to drop by 2 as well to match the data.
    v10[0] = 0x00;
    v10[2] -= 2;
    StreamC s10(1000);
    s10.Write(v10.data(), static_cast<uint32_t>(v10.size()));
    s10.Seek(0, 0);
    MultipointCurveC e(Proj());
    ASSERT_EQ(e.Load(s10), S_OK);
    EXPECT_EQ(e.GetPointCount(), 3u);
    EXPECT_EQ(e.GetCurveCode(), 0);

    // Transforms move every point or none.
    ASSERT_EQ(c.Translate(TranslationC(10, 0, 0)), S_OK);
    ASSERT_EQ(c.GetPoint(0, &p), S_OK);
    EXPECT_EQ(p.GetX(), 11.0);
    EXPECT_EQ(c.GetEndPoint()->GetX(), 14.0);
    // SetPoint accepts a point without coordinates, which leaves a chain that can't be transformed
    // as a whole. It sits behind the start and the first interior point, so a point-by-point
    // transform would already have moved those.
    ASSERT_EQ(c.SetPoint(1, Point3DC(Proj())), S_OK);  // an interior point without coordinates
    // Both calls run while the list is being built, before the first pass of the loop, so the
    // checks see the chain after both refusals. Start 10 and interior 11 must be unchanged by
    // either.
    for (StatusT hr : {c.Translate(TranslationC(1, 1, 0)), c.Scale(TranslationC(2, 2, 1))}) {
        EXPECT_EQ(hr, GMP_E_EMPTY);
        EXPECT_EQ(c.GetStartPoint()->GetX(), 10.0);
        ASSERT_EQ(c.GetPoint(0, &p), S_OK);
        EXPECT_EQ(p.GetX(), 11.0);
    }
    RotationC r;
    r.SetAngles(0, 0, kPi);
    EXPECT_EQ(c.Rotate(r, nullptr), GMP_E_EMPTY);
    // A half turn would have changed the sign of this x, so 14 shows that the end point was not
    // moved before the empty point was found.
    EXPECT_EQ(c.GetEndPoint()->GetX(), 14.0);
    EXPECT_EQ(MultipointCurveC(Proj()).Translate(TranslationC(1, 1, 0)), GMP_E_EMPTY);
    EXPECT_EQ(c.Transform(CompositeTransformC()), E_NOTIMPL);
}
