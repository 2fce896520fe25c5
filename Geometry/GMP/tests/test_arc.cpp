// The circular arc: definers and worked values as tables, seeded random arcs against the
// closed forms of the circle (points, stations, line and circle intersections, envelopes),
// stored records byte for byte, transforms and the lazy state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "GMP_CircularArc.h"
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


// The gtest ASSERT macros return without a value, so the helpers that return one can only use
// EXPECT.
LineC L(double x0, double y0, double x1, double y1) {
    LineC l(Proj());
    EXPECT_EQ(l.SetPoints(P(x0, y0), P(x1, y1)), S_OK);
    return l;
}

// NormalizeAngle works in place on the local copy. The checks here count on a result within one
// turn from 0.
double Norm(double a) {
    NormalizeAngle(&a);
    return a;
}

// An arc about (cx, cy) of radius R from the angle t0 through the sweep phi, clockwise for
// turn 1, with its closed forms.
struct ClosedArc {
    // R stays positive for both turns, while the class reports a negative radius for a
    // counter-clockwise arc; the checks convert with c.turn ? c.R : -c.R.
    double cx, cy, R, t0, phi;
    uint8_t turn;
    // A station is an arc length, so s / R is the angle travelled. With R = 10, t0 = pi and turn
    // 1, the station 5 pi gives pi / 2, the top of the circle.
    double Angle(double s) const { return turn ? t0 - s / R : t0 + s / R; }
    // A positive offset lies to the right of the direction of travel. That is towards the centre
    // on a clockwise arc (R - o) and away from it on a counter-clockwise one (R + o).
    double X(double s, double o) const { return cx + (turn ? R - o : R + o) * std::cos(Angle(s)); }
    double Y(double s, double o) const { return cy + (turn ? R - o : R + o) * std::sin(Angle(s)); }
    // The direction is the tangent, a quarter turn from the radius: a counter-clockwise arc at
    // angle 0 heads along pi / 2.
    double Direction(double s) const { return Norm(Angle(s) + (turn ? -kPi / 2 : kPi / 2)); }
    double Length() const { return R * phi; }
    // The angular position of a point on the arc, in [0, phi] when it lies on it.
    double Along(double x, double y) const {
        const double a = std::atan2(y - cy, x - cx);
        // A point just behind the start comes out just below 2 pi, not as a small negative value,
        // so callers that look for points near the ends must test both sides of 0.
        return Norm(turn ? t0 - a : a - t0);
    }
    CircularArcC Make() const {
        CircularArcC a(Proj());
        // The two end points are computed with rounding, so their distances from the centre may
        // differ slightly; the tolerance 1e-6 takes that up.
        EXPECT_EQ(a.SetByCentre(P(X(0, 0), Y(0, 0)), P(X(Length(), 0), Y(Length(), 0)),
                                P(cx, cy), turn, 1e-6),
                  S_OK);
        return a;
    }
};

ClosedArc RandomArc(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-500, 500), r(1, 300), a(0, 2 * kPi),
        sweep(0.05, 2 * kPi - 0.05);
    // The braces fix the order of the draws from left to right, so a given seed yields the same
    // sequence of arcs. The sweep keeps 0.05 away from both zero and a full circle.
    return {u(rng), u(rng), r(rng), a(rng), sweep(rng), static_cast<uint8_t>(rng() % 2)};
}

Bytes Saved(PersistStreamC& o) {
    StreamC s(1000);
    EXPECT_EQ(o.Save(s, true, true), S_OK);
    // The bytes are copied because the stream's buffer ends with this function.
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

Bytes F64(double d) {
    Bytes b(8);
    uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    // Shifting the integer puts the lowest byte first on any host: 10.0, which is
    // 0x4024000000000000, becomes six zero bytes, then 0x24 and 0x40.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSrProjected = {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01,
                            0x0F, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
// The record is 31 bytes long for a point without coordinates and 47 with them, two doubles more.
// The z value is not part of it.
Bytes PointRecord(const Point3DC& p) {
    const Bytes geom = Cat({{0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02}, kSrProjected});
    if (!p.HasXY()) return Cat({{0x00, 0x01, 0x1F, 0x00, 0x00, 0x00}, geom, {0x00}});
    return Cat({{0x00, 0x01, 0x2F, 0x00, 0x00, 0x00}, geom, {0x01}, F64(p.GetX()), F64(p.GetY())});
}

StatusT LoadBytes(PersistStreamC& o, const Bytes& b) {
    // The extra byte keeps the capacity above zero for an empty record. After the write the
    // position must go back to 0, or Load would start behind the data.
    StreamC s(static_cast<uint32_t>(b.size() + 1));
    s.Write(b.data(), static_cast<uint32_t>(b.size()));
    s.Seek(0, 0);
    return o.Load(s);
}

}  // namespace

// One arc object goes through all the definers, so the order of the blocks matters: several checks
// look at what an earlier or a refused call left behind.
TEST(Arc, DefinersWorkedValues) {
    CircularArcC a(Proj());
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.EnsureCalculated(), GMP_E_NOTPROJECTED);  // mode 0

    ASSERT_EQ(a.SetByRadius(P(0, 0), P(20, 0), 10, 1), S_OK);
    // Each definer leaves its own mode: SetByCentre 1, SetByRadius 2, SetByThreePoints 4. Stored
    // records and transforms below depend on it.
    EXPECT_EQ(a.GetDefinitionMode(), 2);
    // The chord of 20 is twice the radius, so the centre is its midpoint. The arc leaves straight
    // up and arrives straight down.
    EXPECT_NEAR(a.GetCentre()->GetX(), 10, 1e-9);
    EXPECT_NEAR(a.GetCentre()->GetY(), 0, 1e-9);
    EXPECT_EQ(a.GetRadius(), 10.0);
    EXPECT_NEAR(a.GetStartDirection(), kPi / 2, 1e-12);
    EXPECT_NEAR(a.GetEndDirection(), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(a.GetLength(), 10 * kPi, 1e-9);
    EXPECT_TRUE(a.GetTangentPoint()->IsEmpty());  // parallel end tangents
    EXPECT_EQ(a.GetThirdPoint(), nullptr);
    // The same radius below half the chord fails after the end points were set.
    EXPECT_EQ(a.SetByRadius(P(0, 0), P(30, 0), 9.99, 1), GMP_E_RADIUSTOOSMALL);
    EXPECT_EQ(a.GetEndPoint()->GetX(), 30.0);
    EXPECT_FALSE(a.IsCalculated());
    EXPECT_EQ(a.GetDefinitionMode(), 2);
    // The sign of a given radius is ignored: the turn flag decides.
    ASSERT_EQ(a.SetByRadius(P(0, 0), P(10, 10), -10, 1), S_OK);
    EXPECT_EQ(a.GetRadius(), 10.0);
    // Circles about (10, 0) and (0, 10) both fit this chord and radius; the clockwise turn picks
    // (10, 0). The tangents x = 0 at the start and y = 10 at the end then meet in (0, 10).
    EXPECT_NEAR(a.GetCentre()->GetX(), 10, 1e-9);
    EXPECT_NEAR(a.GetCentre()->GetY(), 0, 1e-9);
    EXPECT_NEAR(a.GetTangentPoint()->GetX(), 0, 1e-9);
    EXPECT_NEAR(a.GetTangentPoint()->GetY(), 10, 1e-9);

    ASSERT_EQ(a.SetByThreePoints(P(10, 0), P(0, 10), P(-10, 0)), S_OK);
    EXPECT_EQ(a.GetDefinitionMode(), 4);
    EXPECT_NEAR(a.GetCentre()->GetX(), 0, 1e-12);
    EXPECT_NEAR(a.GetCentre()->GetY(), 0, 1e-12);
    EXPECT_FALSE(a.GetTurnFlag());
    // The three points run counter-clockwise, which shows as a negative radius.
    EXPECT_NEAR(a.GetRadius(), -10, 1e-12);
    EXPECT_NEAR(a.GetStartDirection(), kPi / 2, 1e-12);
    EXPECT_NEAR(a.GetEndDirection(), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(a.GetLength(), 10 * kPi, 1e-9);
    EXPECT_NEAR(a.GetSweepAngle(), kPi, 1e-12);
    ASSERT_NE(a.GetThirdPoint(), nullptr);
    EXPECT_EQ(a.SetByThreePoints(P(0, 0), P(1, 1), P(2, 2)), GMP_E_COLLINEAR);

    const double d = 10.0005 / std::sqrt(2.0);
    ASSERT_EQ(a.SetByCentre(P(10, 0), P(d, d), P(0, 0), 1, 0.001), S_OK);
    // The end points lie 10 and 10.0005 from the centre. The difference 0.0005 is within the
    // tolerance 0.001, and the radius becomes their mean. Below, 10.002 differs by 0.002 and is
    // refused.
    EXPECT_NEAR(a.GetRadius(), 10.00025, 1e-12);
    EXPECT_EQ(a.GetDefinitionMode(), 1);
    const double e = 10.002 / std::sqrt(2.0);
    EXPECT_EQ(a.SetByCentre(P(10, 0), P(e, e), P(0, 0), 0, 0.001), GMP_E_RADIUSMISMATCH);
    // Refusals before anything changes.
    Point3DC geo(GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC));
    geo.SetXYZ(1, 1, kUndefined);
    EXPECT_EQ(a.SetByRadius(geo, P(5, 5), 10, 1), GMP_E_SRMISMATCH);
    EXPECT_EQ(a.SetByRadius(P(kUndefined, 0), P(5, 5), 10, 1), E_INVALIDARG);
    EXPECT_EQ(a.SetByRadius(P(0, 0), P(5, 5), kUndefined, 1), E_INVALIDARG);
    // SetByCentre had left the start at x = 10. The 0 comes from the call just above, which takes
    // over its end points before it refuses the undefined radius.
    EXPECT_EQ(a.GetStartPoint()->GetX(), 0.0);
}

TEST(Arc, QuarterArcWorkedValues) {
    CircularArcC a(Proj());
    ASSERT_EQ(a.SetByCentre(P(10, 0), P(0, 10), P(0, 0), 0, 0.001), S_OK);
    EXPECT_EQ(a.GetRadius(), -10.0);
    EXPECT_NEAR(a.GetStartDirection(), kPi / 2, 1e-12);
    EXPECT_NEAR(a.GetEndDirection(), kPi, 1e-12);
    EXPECT_NEAR(a.GetLength(), 5 * kPi, 1e-12);
    Point3DC p;
    double dir = 0, rad = 0;
    // The station is half of the length 5 pi, so the point lies at the angle pi / 4. The offset 1
    // points outwards on this counter-clockwise arc: 10 + 1 = 11 from the centre.
    ASSERT_EQ(a.GetPointAt(2.5 * kPi, 1, &p, 2, 0, &dir, &rad), S_OK);
    EXPECT_NEAR(p.GetX(), 11 * std::cos(kPi / 4), 1e-12);
    EXPECT_NEAR(p.GetY(), 11 * std::sin(kPi / 4), 1e-12);
    EXPECT_NEAR(dir, 3 * kPi / 4, 1e-12);
    EXPECT_EQ(rad, -10.0);
    Point3DC q = P(5, 5), foot;
    double st = 0, off = 0;
    ASSERT_EQ(a.GetStationOffset(&q, 2, &foot, 0, &st, &off, &dir), S_OK);
    EXPECT_NEAR(st, 2.5 * kPi, 1e-12);
    // (5, 5) is about 7.07 from the centre, inside the circle and so left of the travel: the
    // offset is about -2.93.
    EXPECT_NEAR(off, std::sqrt(50.0) - 10, 1e-12);
    EXPECT_NEAR(dir, 3 * kPi / 4, 1e-12);
    EXPECT_NEAR(foot.GetX(), 7.0710678118654755, 1e-12);
    EnvelopeC env;
    ASSERT_EQ(a.GetEnvelope(env), S_OK);
    // Exact comparison: a quarter arc has its extremes at its end points, so no rounded cosine may
    // slip into the box.
    EXPECT_EQ(env.GetMinX(), 0.0);
    EXPECT_EQ(env.GetMaxX(), 10.0);
    EXPECT_EQ(env.GetMinY(), 0.0);
    EXPECT_EQ(env.GetMaxY(), 10.0);
    // Measure 0: the branch of the circle below the centre for a negative radius.
    ASSERT_EQ(a.GetPointAt(-4, 0, &p, 0, 0, &dir, nullptr), GMP_E_OUTOFRANGE);
    EXPECT_EQ(a.CheckStation(-4, 1, 0), E_NOTIMPL);
    EXPECT_EQ(a.CheckStation(1, 2, 2), E_NOTIMPL);
    // A closed arc counts as a full circle in the envelope.
    CircularArcC full(Proj());
    // Equal start and end points make the closed arc, whose box must span the whole circle and not
    // just the one point.
    ASSERT_EQ(full.SetByCentre(P(10, 0), P(10, 0), P(0, 0), 1, 0.001), S_OK);
    ASSERT_EQ(full.GetEnvelope(env), S_OK);
    EXPECT_EQ(env.GetMinX(), -10.0);
    EXPECT_EQ(env.GetMinY(), -10.0);
    EXPECT_EQ(env.GetMaxY(), 10.0);
}

TEST(Arc, RandomArcsAgainstClosedForms) {
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> unit(0.02, 0.98), off(-20, 20);
    for (int it = 0; it < 300; ++it) {
        const ClosedArc c = RandomArc(rng);
        CircularArcC a = c.Make();
        EXPECT_NEAR(a.GetRadius(), c.turn ? c.R : -c.R, 1e-9);
        EXPECT_NEAR(a.GetLength(), c.Length(), 1e-7);
        EXPECT_NEAR(a.GetSweepAngle(), c.phi, 1e-9);
        // The offset is held to 0.9 R because a larger one could carry the point across the
        // centre. Its nearest arc point would then be on the opposite side, and the station would
        // not come back as s. With R = 1 a raw offset could be 20.
        const double s = unit(rng) * c.Length(), o = std::clamp(off(rng), -0.9 * c.R, 0.9 * c.R);
        Point3DC p;
        double dir = 0;
        ASSERT_EQ(a.GetPointAt(s, o, &p, 2, 0, &dir, nullptr), S_OK);
        EXPECT_NEAR(p.GetX(), c.X(s, o), 1e-7);
        EXPECT_NEAR(p.GetY(), c.Y(s, o), 1e-7);
        EXPECT_NEAR(dir, c.Direction(s), 1e-9);
        // Station and offset of that point, under every extension.
        Point3DC q = P(c.X(s, o), c.Y(s, o)), foot;
        // The point projects well inside the arc, so the extension must make no difference.
        for (int32_t ext : {0, 4, 5, 6}) {
            double st = 0, of = 0;
            ASSERT_EQ(a.GetStationOffset(&q, 2, &foot, ext, &st, &of, &dir), S_OK);
            EXPECT_NEAR(st, s, 1e-7);
            EXPECT_NEAR(of, o, 1e-7);
            EXPECT_NEAR(foot.GetX(), c.X(s, 0), 1e-7);
        }
        // Beyond the end by a small angle (when the circle leaves room behind the start).
        if (c.phi < 2 * kPi - 0.1) {
            // The gap between end and start is more than 0.1 rad, so a point 0.02 beyond one end
            // is off the arc and clearly nearer to that end than to the other.
            const double eps = 0.02;
            const double sb = c.Length() + eps * c.R;
            Point3DC b = P(c.X(sb, 0), c.Y(sb, 0));
            double st = 0;
            EXPECT_EQ(a.GetStationOffset(&b, 2, nullptr, 0, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
            // The station is filled in even though the status is out of range.
            EXPECT_NEAR(st, sb, 1e-7);
            EXPECT_EQ(a.GetStationOffset(&b, 2, nullptr, 6, &st, nullptr, nullptr), S_OK);
            EXPECT_NEAR(st, sb, 1e-7);
            EXPECT_EQ(a.GetStationOffset(&b, 4, nullptr, 4, &st, nullptr, nullptr), E_NOTIMPL);
            EXPECT_EQ(a.GetStationOffset(&b, 2, nullptr, 4, &st, nullptr, nullptr), S_OK);
            EXPECT_NEAR(st, sb, 1e-7);
            EXPECT_EQ(a.GetStationOffset(&b, 2, nullptr, 5, &st, nullptr, nullptr), S_OK);
            // Extension 5 counts the same point backwards from the start, a full circle less. For
            // a half circle with R = 10, sb is about 31.62 and the result about -31.22.
            EXPECT_NEAR(st, sb - 2 * kPi * c.R, 1e-7);
            // Behind the start: a negative station under extensions 4 and 5; extension 6
            // reaches it by running on past the end around the circle.
            const double sf = -eps * c.R;
            Point3DC f = P(c.X(sf, 0), c.Y(sf, 0));
            EXPECT_EQ(a.GetStationOffset(&f, 2, nullptr, 4, &st, nullptr, nullptr), S_OK);
            EXPECT_NEAR(st, sf, 1e-7);
            EXPECT_EQ(a.GetStationOffset(&f, 2, nullptr, 5, &st, nullptr, nullptr), S_OK);
            EXPECT_NEAR(st, sf, 1e-7);
            EXPECT_EQ(a.GetStationOffset(&f, 2, nullptr, 6, &st, nullptr, nullptr), S_OK);
            // With R = 10, sf is -0.2, and going round past the end reaches the same point at
            // about 62.63.
            EXPECT_NEAR(st, 2 * kPi * c.R + sf, 1e-7);
        }
        // The other definers agree with the closed form.
        CircularArcC t(Proj());
        ASSERT_EQ(t.SetByThreePoints(P(c.X(0, 0), c.Y(0, 0)), P(c.X(c.Length() / 2, 0), c.Y(c.Length() / 2, 0)),
                                     P(c.X(c.Length(), 0), c.Y(c.Length(), 0))),
                  S_OK);
        EXPECT_EQ(t.GetTurnFlag(), c.turn != 0);
        EXPECT_NEAR(t.GetRadius(), c.turn ? c.R : -c.R, 1e-6);
        EXPECT_NEAR(t.GetLength(), c.Length(), 1e-5);
        // Two arcs share the same end points, radius and turn, one below half a circle and one
        // above, so the comparison is limited to the smaller one. Close to a half circle the
        // centre reacts strongly to rounding, hence the margin of 0.01.
        if (c.phi < kPi - 0.01) {
            CircularArcC r(Proj());
            ASSERT_EQ(r.SetByRadius(P(c.X(0, 0), c.Y(0, 0)), P(c.X(c.Length(), 0), c.Y(c.Length(), 0)), c.R,
                                    c.turn),
                      S_OK);
            EXPECT_NEAR(r.GetCentre()->GetX(), c.cx, 1e-6);
            EXPECT_NEAR(r.GetCentre()->GetY(), c.cy, 1e-6);
        }
        // The envelope holds a dense sampling and reaches its extremes.
        EnvelopeC env;
        ASSERT_EQ(a.GetEnvelope(env), S_OK);
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        const int n = 20000;
        for (int k = 0; k <= n; ++k) {
            const double sk = c.Length() * k / n;
            const double x = c.X(sk, 0), y = c.Y(sk, 0);
            EXPECT_TRUE(x >= env.GetMinX() - 1e-9 && x <= env.GetMaxX() + 1e-9 &&
                        y >= env.GetMinY() - 1e-9 && y <= env.GetMaxY() + 1e-9);
            x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
        }
        // The true extreme may fall between two samples, which are phi / n apart in angle. With R
        // = 300 and phi = 6.2 the shortfall is at most about 1.4e-5.
        const double sag = c.R * (1 - std::cos(c.phi / n));  // what a sampling may miss
        EXPECT_NEAR(env.GetMinX(), x0, 1e-9 + sag);
        EXPECT_NEAR(env.GetMaxX(), x1, 1e-9 + sag);
        EXPECT_NEAR(env.GetMinY(), y0, 1e-9 + sag);
        EXPECT_NEAR(env.GetMaxY(), y1, 1e-9 + sag);
    }
}

TEST(Arc, IntersectionsAgainstClosedForms) {
    // The worked case: only (6, 8) of the two circle points lies on the upper half arc.
    CircularArcC half(Proj());
    ASSERT_EQ(half.SetByCentre(P(10, 0), P(-10, 0), P(0, 0), 0, 0.001), S_OK);
    LineC v = L(6, -20, 6, 20);
    Point3DCollectionC pts;
    double st = 0;
    ASSERT_EQ(v.Intersect(&half, &pts, 0, &st), S_OK);
    ASSERT_EQ(pts.GetCount(), 1u);
    EXPECT_NEAR(pts.GetAt(0)->GetX(), 6, 1e-9);
    EXPECT_NEAR(pts.GetAt(0)->GetY(), 8, 1e-9);
    // The line starts at y = -20 and meets the arc at y = 8, so its station is 28.
    EXPECT_NEAR(st, 28, 1e-9);
    // Arc x line gives the arc's station of the point that was added, not of the rejected one.
    ASSERT_EQ(half.Intersect(&v, &pts, 0, &st), S_OK);
    ASSERT_EQ(pts.GetCount(), 1u);
    // The same point seen from the arc: its angle is acos(6 / 10), times the radius 10, about
    // 9.27.
    EXPECT_NEAR(st, 10 * std::acos(0.6), 1e-9);
    // A tangent line touches once.
    LineC t = L(-20, 10, 20, 10);
    ASSERT_EQ(t.Intersect(&half, &pts, 0, &st), S_OK);
    EXPECT_EQ(pts.GetCount(), 1u);
    LineC miss = L(-20, -5, 20, -5);
    // The line cuts the full circle at x of about -8.66 and 8.66, but both points lie below the
    // half arc. The collection still held the tangent point and must come back empty.
    EXPECT_EQ(miss.Intersect(&half, &pts, 0, &st), GMP_E_NOINTERSECTION);
    EXPECT_EQ(pts.GetCount(), 0u);

    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-600, 600);
    int found = 0;
    for (int it = 0; it < 300; ++it) {
        const ClosedArc c = RandomArc(rng);
        CircularArcC a = c.Make();
        // A line through a random point near the circle.
        const double px = c.cx + (u(rng) / 600) * c.R, py = c.cy + (u(rng) / 600) * c.R;
        const double ang = u(rng);
        // The chosen point is at most about 1.41 R from the centre, so the circle is no further
        // than 2.41 R from it. Reaching 4 R both ways keeps both crossings on the line segment.
        LineC l = L(px - 4 * c.R * std::cos(ang), py - 4 * c.R * std::sin(ang),
                    px + 4 * c.R * std::cos(ang), py + 4 * c.R * std::sin(ang));
        // Closed form: the roots of |p + t d - c| = R along the line.
        const double dx = std::cos(ang), dy = std::sin(ang);
        const double sx = l.GetStartPoint()->GetX() - c.cx, sy = l.GetStartPoint()->GetY() - c.cy;
        // The direction has length 1, so the equation is t * t + 2 b t + k = 0. For the worked
        // case above, b = -20 and k = 336 give disc = 64 and the roots 12 and 28, that is y = -8
        // and y = 8.
        const double b = sx * dx + sy * dy, k = sx * sx + sy * sy - c.R * c.R;
        const double disc = b * b - k;
        std::vector<std::pair<double, double>> expected;
        // Near-tangent lines and crossings close to an arc end are left out, since there rounding
        // alone decides how many points count.
        bool nearEdge = disc > 0 && disc < 1e-3;
        if (disc > 0) {
            for (double tt : {-b - std::sqrt(disc), -b + std::sqrt(disc)}) {
                const double x = l.GetStartPoint()->GetX() + tt * dx, y = l.GetStartPoint()->GetY() + tt * dy;
                const double along = c.Along(x, y);
                if (std::fabs(along - c.phi) < 1e-6 || along < 1e-6 || 2 * kPi - along < 1e-6) nearEdge = true;
                if (along <= c.phi) expected.push_back({x, y});
            }
        }
        // Skipping here, or at an empty expectation below, also passes over the arc and arc check
        // of this round.
        if (nearEdge) continue;
        Point3DCollectionC got;
        const StatusT hr = l.Intersect(&a, &got, 0, &st);
        if (expected.empty()) {
            EXPECT_EQ(hr, disc > 0 ? GMP_E_NOINTERSECTION : GMP_E_NOINTERSECTION);
            continue;
        }
        ++found;
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(got.GetCount(), expected.size());
        // The points are matched in any order, since the order of the results is not what is
        // tested.
        for (uint32_t i = 0; i < got.GetCount(); ++i) {
            bool match = false;
            for (const auto& e : expected)
                match |= std::hypot(got.GetAt(i)->GetX() - e.first, got.GetAt(i)->GetY() - e.second) < 1e-6;
            EXPECT_TRUE(match);
        }
        // Arc x arc: the circle-circle points on this arc (the other arc does not judge).
        const ClosedArc o = RandomArc(rng);
        CircularArcC b2 = o.Make();
        const double d = std::hypot(o.cx - c.cx, o.cy - c.cy);
        // Circles that are apart, touching or one inside the other have no two clear crossings;
        // leaving them out also keeps the root below real.
        if (d >= c.R + o.R - 1e-6 || d <= std::fabs(c.R - o.R) + 1e-6) continue;
        // aa is the distance from c's centre to the common chord and h is half of that chord.
        // Radii 5 and 5 at a distance of 6 give aa = 3 and h = 4.
        const double aa = (c.R * c.R - o.R * o.R + d * d) / (2 * d), h = std::sqrt(c.R * c.R - aa * aa);
        const double mx = c.cx + aa * (o.cx - c.cx) / d, my = c.cy + aa * (o.cy - c.cy) / d;
        std::vector<std::pair<double, double>> circ = {{mx + h * (o.cy - c.cy) / d, my - h * (o.cx - c.cx) / d},
                                                       {mx - h * (o.cy - c.cy) / d, my + h * (o.cx - c.cx) / d}};
        size_t onArc = 0;
        bool edge = false;
        for (const auto& e : circ) {
            const double along = c.Along(e.first, e.second);
            if (std::fabs(along - c.phi) < 1e-6 || along < 1e-6 || 2 * kPi - along < 1e-6) edge = true;
            onArc += along <= c.phi;
        }
        if (edge) continue;
        Point3DCollectionC cc;
        const StatusT ahr = a.Intersect(&b2, &cc, 0, &st);
        if (onArc == 0) {
            EXPECT_EQ(ahr, GMP_E_NOINTERSECTION);
        } else {
            ASSERT_EQ(ahr, S_OK);
            EXPECT_EQ(cc.GetCount(), onArc);
        }
    }
    // Guards against the skips above leaving too few real comparisons.
    EXPECT_GT(found, 50);
}

TEST(Arc, StaleOtherArcIsBroughtUpToDate) {
    CircularArcC a(Proj()), b(Proj());
    ASSERT_EQ(a.SetByCentre(P(10, 0), P(-10, 0), P(0, 0), 0, 0.001), S_OK);
    ASSERT_EQ(b.SetByRadius(P(0, -20), P(0, 20), 20, 1), S_OK);  // the circle about (0, 0), r 20
    // Move b's end point: its stored centre and radius are stale until recalculated.
    ASSERT_EQ(b.SetEndPoint(P(0, 12)), S_OK);  // now the chord is 32: centre (0, -4) for r 20
    Point3DCollectionC pts;
    double st = 0;
    // Before the move b's circle shared its centre with a's, so the stale values would give no
    // crossing at all. The new chord has half length 16, which puts the centre sqrt(400 - 256) =
    // 12 away from its midpoint (0, -4), and the circles now meet.
    ASSERT_EQ(a.Intersect(&b, &pts, 0, &st), S_OK);
    // The recalculation runs on a copy, because b itself must remain uncalculated for the last
    // check.
    CircularArcC fresh(b);
    ASSERT_EQ(fresh.EnsureCalculated(), S_OK);
    for (uint32_t i = 0; i < pts.GetCount(); ++i) {
        const Point3DC* p = pts.GetAt(i);
        EXPECT_NEAR(std::hypot(p->GetX(), p->GetY()), 10, 1e-9);
        EXPECT_NEAR(std::hypot(p->GetX() - fresh.GetCentre()->GetX(), p->GetY() - fresh.GetCentre()->GetY()),
                    20, 1e-9);
    }
    EXPECT_FALSE(b.IsCalculated());  // the caller's arc is left as it was
}

TEST(Arc, StoredRecords) {
    CircularArcC a(Proj());
    ASSERT_EQ(a.SetByRadius(P(0, 0), P(20, 0), 10, 1), S_OK);
    const Bytes mode2 = Cat({{0x01, 0x01, 95, 0x00, 0x00, 0x00, 0x02, 0x00}, PointRecord(*a.GetCentre()),
                             F64(10.0), {0x01}, PointRecord(Point3DC())});
    // 8 leading bytes, 47 for the centre, 8 for the radius, 1 for the turn flag and 31 for the
    // empty third point. The end points are not in the record.
    ASSERT_EQ(mode2.size(), 95u);
    EXPECT_EQ(a.GetSizeMax(), 95u);
    EXPECT_EQ(Saved(a), mode2);
    ASSERT_EQ(a.SetByThreePoints(P(10, 0), P(0, 10), P(-10, 0)), S_OK);
    // A third point with coordinates takes 47 bytes instead of 31, hence 111.
    const Bytes mode4 = Cat({{0x01, 0x01, 111, 0x00, 0x00, 0x00, 0x04, 0x00}, PointRecord(*a.GetCentre()),
                             F64(a.GetRadius()), {0x00}, PointRecord(P(0, 10))});
    EXPECT_EQ(Saved(a), mode4);
    // Round trip of the mode-4 arc.
    CircularArcC b(Proj());
    ASSERT_EQ(LoadBytes(b, mode4), S_OK);
    EXPECT_EQ(b.GetDefinitionMode(), 4);
    EXPECT_EQ(b.GetRadius(), a.GetRadius());
    ASSERT_NE(b.GetThirdPoint(), nullptr);
    EXPECT_EQ(b.GetThirdPoint()->GetY(), 10.0);
    EXPECT_FALSE(b.IsCalculated());
    // A 1.0 record ends after the turn flag and leaves the third point.
    Bytes v10 = Cat({{0x00, 0x01, 64, 0x00, 0x00, 0x00, 0x02, 0x00}, PointRecord(P(5, 5)), F64(7.0), {0x01}});
    // The load goes into the same b on purpose: the third point checked below is the one left by
    // the mode-4 record.
    ASSERT_EQ(LoadBytes(b, v10), S_OK);
    EXPECT_EQ(b.GetDefinitionMode(), 2);
    EXPECT_EQ(b.GetRadius(), 7.0);
    ASSERT_NE(b.GetThirdPoint(), nullptr);
    EXPECT_EQ(b.GetThirdPoint()->GetY(), 10.0);
    // Mode 3 comes back as mode 2 after a measured call.
    Bytes m3 = mode2;
    m3[6] = 3;
    CircularArcC c(Proj());
    ASSERT_EQ(LoadBytes(c, m3), S_OK);
    // The end points have to be set after the load, since the record does not carry them; only
    // then can the arc be calculated.
    c.SetStartPoint(P(0, 0));
    c.SetEndPoint(P(20, 0));
    EXPECT_EQ(c.GetDefinitionMode(), 3);
    // Asking for the length triggers the calculation, and that is what turns mode 3 into 2.
    EXPECT_NEAR(c.GetLength(), 10 * kPi, 1e-9);
    EXPECT_EQ(c.GetDefinitionMode(), 2);
    // Modes that cannot be recomputed, and a cut record.
    for (uint8_t mode : {0, 7, 0xFF}) {
        Bytes m = mode2;
        m[6] = mode;
        // The mode takes two bytes, so for 0xFF both are filled.
        m[7] = mode == 0xFF ? 0xFF : 0;
        CircularArcC d(Proj());
        ASSERT_EQ(LoadBytes(d, m), S_OK);
        d.SetStartPoint(P(0, 0));
        d.SetEndPoint(P(20, 0));
        EXPECT_EQ(d.EnsureCalculated(), GMP_E_NOTPROJECTED);
        EXPECT_TRUE(IsUndefined(d.GetLength()));
    }
    // The cut falls inside the radius, which occupies bytes 55 to 62.
    Bytes cut(mode2.begin(), mode2.begin() + 60);
    EXPECT_LT(LoadBytes(c, cut), 0);
}

TEST(Arc, Transforms) {
    CircularArcC a(Proj());
    ASSERT_EQ(a.SetByRadius(P(0, 0), P(20, 0), 10, 1), S_OK);
    ASSERT_EQ(a.Translate(TranslationC(5, 5, 0)), S_OK);
    EXPECT_NEAR(a.GetCentre()->GetX(), 15, 1e-9);
    EXPECT_NEAR(a.GetCentre()->GetY(), 5, 1e-9);
    EXPECT_EQ(a.GetDefinitionMode(), 2);
    RotationC r;
    r.SetAngles(0, 0, kPi / 2);
    // The pivot is a copy, so it does not move with the arc's own start point. The centre, rotated
    // separately as a plain point, gives the expected position.
    Point3DC pivot(*a.GetStartPoint()), centre(*a.GetCentre());
    ASSERT_EQ(centre.Rotate(r, &pivot), S_OK);
    ASSERT_EQ(a.Rotate(r, &pivot), S_OK);
    EXPECT_NEAR(a.GetCentre()->GetX(), centre.GetX(), 1e-9);
    EXPECT_NEAR(a.GetCentre()->GetY(), centre.GetY(), 1e-9);
    EXPECT_NEAR(a.GetRadius(), 10, 1e-9);
    // This rotation is no longer about the z axis alone and would tilt the arc out of the plane.
    r.SetAngles(0.1, 0, 0);
    EXPECT_EQ(a.Rotate(r, nullptr), GMP_E_NOTPROJECTED);
    EXPECT_EQ(a.Scale(TranslationC(2, 3, 1)), GMP_E_NONUNIFORMSCALE);
    ASSERT_EQ(a.Scale(TranslationC(2, 2, 1)), S_OK);
    // After scaling, the arc is defined by its centre, whatever mode it had before.
    EXPECT_EQ(a.GetDefinitionMode(), 1);
    EXPECT_NEAR(a.GetRadius(), 20, 1e-9);
    // A mirror reverses the turn.
    ASSERT_EQ(a.Scale(TranslationC(-1, 1, 1)), S_OK);
    EXPECT_FALSE(a.GetTurnFlag());
    EXPECT_NEAR(a.GetRadius(), -20, 1e-9);
    // Still a half circle, now with the radius 20; the length stays positive although the radius
    // is negative.
    EXPECT_NEAR(a.GetLength(), 20 * kPi, 1e-9);
    // Mode 4 moves its third point along.
    ASSERT_EQ(a.SetByThreePoints(P(10, 0), P(0, 10), P(-10, 0)), S_OK);
    ASSERT_EQ(a.Translate(TranslationC(1, 2, 0)), S_OK);
    EXPECT_EQ(a.GetDefinitionMode(), 4);
    EXPECT_NEAR(a.GetThirdPoint()->GetX(), 1, 1e-12);
    EXPECT_NEAR(a.GetCentre()->GetY(), 2, 1e-12);
    EXPECT_EQ(CircularArcC(Proj()).Translate(TranslationC(1, 1, 0)), GMP_E_EMPTY);
    EXPECT_EQ(a.Transform(CompositeTransformC()), E_NOTIMPL);
}

TEST(Arc, PerpendicularTangentAndHitTest) {
    CircularArcC a(Proj());
    ASSERT_EQ(a.SetByCentre(P(10, 0), P(0, 10), P(0, 0), 0, 0.001), S_OK);
    LineC out(Proj());
    ASSERT_EQ(a.GetPerpendicular(0, 3, &out, 0), S_OK);  // at (10, 0) heading +y: right is +x
    EXPECT_NEAR(out.GetEndPoint()->GetX(), 13, 1e-12);
    EXPECT_NEAR(out.GetEndPoint()->GetY(), 0, 1e-12);
    ASSERT_EQ(a.GetTangent(0, 3, &out, 0), S_OK);
    // The tangent runs forward along the travel, from (10, 0) up to (10, 3).
    EXPECT_NEAR(out.GetEndPoint()->GetY(), 3, 1e-12);
    Point3DC hit;
    double d = 0;
    EXPECT_EQ(a.HitTest(P(7, 7), 0.2, &hit, &d), S_OK);
    // (7, 7) is about 9.9 from the centre, so 0.1 from the arc and within the tolerance 0.2. (5,
    // 5) below is about 2.93 away and misses with a tolerance of 1.
    EXPECT_NEAR(d, 10 - std::hypot(7, 7), 1e-12);
    EXPECT_EQ(a.HitTest(P(5, 5), 1, nullptr, nullptr), E_FAIL);
    double dc = 0;
    EXPECT_EQ(a.GetDistance(P(3, 4), &dc, 1), S_OK);
    // (3, 4) is 5 from the centre, and the ray through it meets the quarter arc, so 10 - 5 = 5
    // remains.
    EXPECT_NEAR(dc, 5, 1e-12);
}
