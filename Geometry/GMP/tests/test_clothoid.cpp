// The transition curve base and the clothoid against an independent clothoid: curvature
// linear in the arc length, integrated by Gauss-Kronrod in long double from a chosen start
// point, start direction, radii and length. Also the kinds, Define's refusals, the stored
// form, the transforms and the line intersections.
#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/roots.hpp>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Clothoid.h"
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


double Norm(double a) {
    NormalizeAngle(&a);
    return a;
}

// Folding the difference to a signed angle keeps directions near the full-turn seam from appearing
// 2 pi apart.
double AngleDiff(double a, double b) {
    double d = a - b;
    NormalizeAngleSigned(&d);
    return d;
}

// The oracle: direction phi(s) = a0 - (k1 s + (k2 - k1) s^2 / (2 L)), k = 1/R (0 for a
// straight), positive radii turning clockwise.
struct Oracle {
    // Start point, start direction, signed start and end radii (NaN for a straight) and length.
    // The end point is not stored; it follows from these by integration.
    double x0, y0, a0, r1, r2, L;
    // A NaN radius has to become curvature 0 here, or each direction and point derived from it
    // would be NaN too.
    long double K(double r) const { return std::isnan(r) ? 0.0L : 1.0L / r; }
    long double Phi(long double s) const {
        const long double k1 = K(r1), k2 = K(r2);
        // With k1 = 0, k2 = 1/250 and L = 100, the direction at the end is a0 - 100 / 500, that is
        // a0 - 0.2.
        return a0 - (k1 * s + (k2 - k1) * s * s / (2 * L));
    }
    // Integrates the unit tangent from the start to s, then steps sideways by o along (sin phi,
    // -cos phi). A positive offset is thus to the right of travel: heading along +x, o = 2 gives y
    // = -2. A negative s integrates backwards, which the origin of a partial clothoid needs.
    void Point(double s, double o, double* px, double* py) const {
        using boost::math::quadrature::gauss_kronrod;
        auto fx = [&](long double t) { return std::cos(Phi(t)); };
        auto fy = [&](long double t) { return std::sin(Phi(t)); };
        const long double x = gauss_kronrod<long double, 61>::integrate(fx, 0.0L, (long double)s, 5, 1e-17L);
        const long double y = gauss_kronrod<long double, 61>::integrate(fy, 0.0L, (long double)s, 5, 1e-17L);
        const long double phi = Phi(s);
        *px = static_cast<double>(x0 + x + o * std::sin(phi));
        *py = static_cast<double>(y0 + y - o * std::cos(phi));
    }
    double Direction(double s) const { return Norm(static_cast<double>(Phi(s))); }
    // Arc length where the curvature is 0.
    double OriginStation() const {
        const long double k1 = K(r1), k2 = K(r2);
        // Solves k1 + (k2 - k1) s / L = 0. Radii 1000 and 500 over 100 give -0.001 * 100 / 0.001 =
        // -100, a point before the start; when the curve flattens, the result lies past the end.
        // Equal radii would divide by zero, and RandomOracle does not produce them.
        return static_cast<double>(-k1 * L / (k2 - k1));
    }
};

// Takes the end point from the oracle, so the curve must recover the start direction from the two
// points, radii and length alone. The data is filled in directly, and the caller has to run
// EnsureCalculated before using the result.
ClothoidC Make(const Oracle& o, double tol = kUndefined) {
    ClothoidC c(Proj());
    double ex = 0, ey = 0;
    o.Point(o.L, 0, &ex, &ey);
    EXPECT_EQ(c.SetStartPoint(P(o.x0, o.y0)), S_OK);
    EXPECT_EQ(c.SetEndPoint(P(ex, ey)), S_OK);
    TransitionCurveDataC* d = c.GetData();
    d->dStartRadius = o.r1;
    d->dEndRadius = o.r2;
    d->dLength = o.L;
    d->dClosingTolerance = tol;
    return c;
}

Oracle RandomOracle(std::mt19937_64& rng, uint32_t kind, bool cw) {
    std::uniform_real_distribution<double> u(-1000, 1000), a(0, 2 * kPi), r(150, 900), len(20, 120);
    const double sgn = cw ? 1 : -1;
    double r1 = kUndefined, r2 = kUndefined;
    // R2 is at least 1.3 times R, so kinds 3 and 4 stay clearly apart and the curvature difference
    // does not come near zero.
    const double R = r(rng), R2 = R * (1.3 + 0.5 * (rng() % 100) / 100.0);
    switch (kind) {
        case 1: r2 = sgn * R; break;
        case 2: r1 = sgn * R; break;
        // Kind 3 tightens from the larger radius to the smaller one; the default case, kind 4,
        // flattens the other way. Both radii share one sign, so neither has an inflection.
        case 3: r1 = sgn * R2, r2 = sgn * R; break;
        default: r1 = sgn * R, r2 = sgn * R2;
    }
    // Braces evaluate from left to right, so the order of the random draws is fixed; ordinary call
    // arguments would not guarantee that.
    return {u(rng), u(rng), a(rng), r1, r2, len(rng)};
}

}  // namespace

TEST(Clothoid, KindsAndDefineRefusals) {
    // Kind 1 leaves a straight, 2 runs into one, 3 tightens and 4 flattens. A radius as small as
    // 0.00005 counts as no radius, which makes that row kind 1. Equal radii, or none at all, give
    // 0 because no transition is left.
    struct {
        double r1, r2;
        uint32_t kind;
    } kinds[] = {{kUndefined, 500, 1}, {500, kUndefined, 2}, {1000, 500, 3}, {500, 1000, 4},
                 {0.00005, 500, 1}, {500, 500, 0},       {kUndefined, kUndefined, 0}};
    for (const auto& k : kinds) {
        ClothoidC c(Proj());
        c.GetData()->dStartRadius = k.r1;
        c.GetData()->dEndRadius = k.r2;
        EXPECT_EQ(c.GetTransitionKind(), k.kind) << k.r1 << " " << k.r2;
        EXPECT_EQ(c.GetData()->ulKind, k.kind);  // 0 is not cached, the others are
    }
    ClothoidC c(Proj());
    const Point3DC a = P(0, 0), b = P(50, 1);
    // The shortest length let through is bracketed from both sides: 0.00009 is an invalid
    // argument, while 0.0001 gets past that check. The second call may still fail for another
    // reason, so only E_INVALIDARG is excluded.
    EXPECT_EQ(c.Define(a, b, kUndefined, 500, 0.00009, true, kUndefined), E_INVALIDARG);
    EXPECT_NE(c.Define(a, P(0.0001, 0), kUndefined, 500, 0.0001, true, kUndefined), E_INVALIDARG);
    // Each of these calls spoils one thing: equal radii, coincident end points, no radius at all,
    // and an undefined coordinate.
    EXPECT_EQ(c.Define(a, b, 500, 500, 50, true, kUndefined), E_INVALIDARG);
    EXPECT_EQ(c.Define(a, a, kUndefined, 500, 50, true, kUndefined), E_INVALIDARG);
    EXPECT_EQ(c.Define(a, b, kUndefined, kUndefined, 50, true, kUndefined), E_INVALIDARG);
    EXPECT_EQ(c.Define(P(kUndefined, 0), b, kUndefined, 500, 50, true, kUndefined), E_INVALIDARG);
    // A negative length is stored as its absolute value; the turn flag signs the radius.
    ASSERT_EQ(c.Define(a, b, kUndefined, 500, -50.005, false, kUndefined), S_OK);
    EXPECT_NEAR(c.GetLength(), 50.005, 1e-12);
    EXPECT_EQ(c.GetEndRadius(), -500.0);
    EXPECT_FALSE(c.GetTurnFlag());
    // EnsureCalculated rebuilds the turn from the signs.
    ClothoidC e(Proj());
    e.SetStartPoint(a);
    e.SetEndPoint(P(99.9, -5));
    e.GetData()->dStartRadius = -300;
    e.GetData()->dLength = 100;
    ASSERT_EQ(e.EnsureCalculated(), S_OK);
    EXPECT_FALSE(e.GetTurnFlag());
    EXPECT_EQ(e.GetStartRadius(), -300.0);
    EXPECT_TRUE(e.IsExit());
    // More than a quarter turn: refused, and the curve is emptied.
    ClothoidC q(Proj());
    // The turn would be 400 / (2 * 100) = 2 radians, more than pi/2.
    EXPECT_FALSE(ClothoidC::IsValidClothoid(kUndefined, 100, 400));
    EXPECT_EQ(q.Define(a, P(300, 100), kUndefined, 100, 400, true, kUndefined), GMP_E_NOTPROJECTED);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.GetStartPoint()->IsEmpty());
    // A negative closing tolerance.
    EXPECT_EQ(q.Define(a, b, kUndefined, 500, 50, true, -1), E_INVALIDARG);
}

TEST(Clothoid, WorkedValues) {
    const Oracle o{0, 0, 0.3, kUndefined, 250, 100};
    ClothoidC c = Make(o);
    ASSERT_EQ(c.EnsureCalculated(), S_OK);
    // The turn is -100 / (2 * 250) = -0.2, clockwise for a positive radius.
    EXPECT_NEAR(AngleDiff(c.GetEndDirection(), c.GetStartDirection()), -0.2, 1e-9);
    const ClothoidDataC& d = c.GetClothoidData();
    EXPECT_EQ(d.oOrigin.GetX(), 0.0);
    // For a full entry the origin is the start point, so the origin length is the whole length and
    // the scale radius is the end radius.
    EXPECT_EQ(d.dOriginLength, 100.0);
    EXPECT_EQ(d.dScaleRadius, 250.0);
    double dir = 0, rad = 0;
    ASSERT_EQ(c.GetDirectionAt(&dir, 0, &rad), S_OK);
    // At the straight end the curvature is 0, and the radius is reported as the finite value
    // 1000000 instead of infinity or undefined.
    EXPECT_EQ(rad, 1000000.0);
    ASSERT_EQ(c.GetDirectionAt(&dir, 100, &rad), S_OK);
    EXPECT_NEAR(rad, 250, 1e-9);
    // Partial entry: L0 = 200, the origin 100 before the start, the start radius 1000.
    const Oracle p{0, 0, 0, 1000, 500, 100};
    ClothoidC cp = Make(p);
    ASSERT_EQ(cp.EnsureCalculated(), S_OK);
    // The curvature grows from 1/1000 to 1/500 over 100, so it was zero another 100 earlier; the
    // origin length runs from there to the tighter end.
    EXPECT_NEAR(cp.GetClothoidData().dOriginLength, 200, 1e-9);
    ASSERT_EQ(cp.GetDirectionAt(&dir, 0, &rad), S_OK);
    EXPECT_NEAR(rad, 1000, 1e-9);
    // The closing tolerance against end points farther apart than the curve reaches.
    double ex = 0, ey = 0;
    o.Point(o.L, 0, &ex, &ey);
    ClothoidC far(Proj());
    // Stretching a chord of nearly 100 by 1.001 opens a gap of about 0.1, ten times the tolerance
    // of 0.01. With an undefined tolerance the same points are accepted below, and the end point
    // stays exactly as given.
    ASSERT_EQ(far.Define(P(0, 0), P(ex * 1.001, ey * 1.001), kUndefined, 250, 100, true, 0.01), E_FAIL);
    EXPECT_TRUE(far.IsEmpty());
    ASSERT_EQ(far.Define(P(0, 0), P(ex * 1.001, ey * 1.001), kUndefined, 250, 100, true, kUndefined), S_OK);
    EXPECT_NEAR(far.GetEndPoint()->GetX(), ex * 1.001, 0);
    // Measures other than 2, and an extension code outside the contract.
    Point3DC pt;
    EXPECT_EQ(c.GetPointAt(10, 0, &pt, 0, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(c.GetPointAt(10, 0, &pt, 2, 3, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(c.GetStartStation(), 0.0);
    // A calculated curve starts at station 0, but a fresh one has no start station yet.
    EXPECT_TRUE(IsUndefined(ClothoidC(Proj()).GetStartStation()));
}

// Kinds 1 to 4, both turns: directions, origin, points and directions at stations with
// offsets, and the station and offset of points near the curve (both methods).
TEST(Clothoid, AgainstIndependentClothoid) {
    std::mt19937_64 rng(1234);
    // Offsets up to 8 are far below the smallest radius of 150 and stations keep away from the
    // ends, so the foot of each point is unique and inside the curve.
    std::uniform_real_distribution<double> f(0.02, 0.98), off(-8, 8);
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        for (bool cw : {true, false}) {
            for (int it = 0; it < 6; ++it) {
                const Oracle o = RandomOracle(rng, kind, cw);
                ClothoidC c = Make(o);
                ASSERT_EQ(c.EnsureCalculated(), S_OK) << kind;
                EXPECT_EQ(c.GetTransitionKind(), kind);
                EXPECT_NEAR(AngleDiff(c.GetStartDirection(), o.Direction(0)), 0, 1e-9);
                EXPECT_NEAR(AngleDiff(c.GetEndDirection(), o.Direction(o.L)), 0, 1e-9);
                double ox = 0, oy = 0;
                // An exit has its origin at its end and an entry at its start. For kinds 3 and 4
                // the origin lies outside the curve, so the oracle's law is extended to a station
                // below 0 or above L.
                o.Point(kind == 2 ? o.L : (kind == 1 ? 0 : o.OriginStation()), 0, &ox, &oy);
                EXPECT_NEAR(c.GetClothoidData().oOrigin.GetX(), ox, 1e-9);
                EXPECT_NEAR(c.GetClothoidData().oOrigin.GetY(), oy, 1e-9);
                for (int k = 0; k < 4; ++k) {
                    const double s = f(rng) * o.L, of = off(rng);
                    double x = 0, y = 0, dir = 0, rad = 0;
                    o.Point(s, of, &x, &y);
                    Point3DC p;
                    ASSERT_EQ(c.GetPointAt(s, of, &p, 2, 0, &dir, &rad), S_OK);
                    EXPECT_NEAR(p.GetX(), x, 1e-9);
                    EXPECT_NEAR(p.GetY(), y, 1e-9);
                    EXPECT_NEAR(AngleDiff(dir, o.Direction(s)), 0, 1e-9);
                    const double k1 = std::isnan(o.r1) ? 0 : 1 / o.r1, k2 = std::isnan(o.r2) ? 0 : 1 / o.r2;
                    // Curvature is compared instead of radius, because near a straight end the
                    // radius grows so large that an absolute tolerance on it would mean nothing.
                    EXPECT_NEAR(1 / rad, k1 + (k2 - k1) * s / o.L, 1e-9);
                    Point3DC q = P(x, y), foot;
                    for (int32_t ext : {0, 4}) {
                        double st = 0, so = 0, sd = 0;
                        ASSERT_EQ(c.GetStationOffset(&q, 2, &foot, ext, &st, &so, &sd), S_OK) << ext;
                        EXPECT_NEAR(st, s, 1e-6) << "extension " << ext;
                        EXPECT_NEAR(so, of, 1e-6) << "extension " << ext;
                    }
                }
                // A point beyond either end along its tangent: refused under extension 0;
                // extension 5 may pass the start only, 6 the end only.
                double ax = 0, ay = 0;
                o.Point(o.L, 0, &ax, &ay);
                const double de = o.Direction(o.L), ds = o.Direction(0);
                Point3DC beyond = P(ax + std::cos(de), ay + std::sin(de));
                Point3DC before = P(o.x0 - std::cos(ds), o.y0 - std::sin(ds));
                double st = 0;
                EXPECT_EQ(c.GetStationOffset(&beyond, 2, nullptr, 0, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                EXPECT_EQ(c.GetStationOffset(&beyond, 2, nullptr, 5, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                EXPECT_EQ(c.GetStationOffset(&before, 2, nullptr, 6, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                ASSERT_EQ(c.GetStationOffset(&beyond, 2, nullptr, 6, &st, nullptr, nullptr), S_OK);
                // One unit along the end tangent must add one unit to the station; likewise the
                // point before the start reads as -1.
                EXPECT_NEAR(st, o.L + 1, 1e-3);
                ASSERT_EQ(c.GetStationOffset(&before, 2, nullptr, 5, &st, nullptr, nullptr), S_OK);
                EXPECT_NEAR(st, -1, 1e-3);
                // The envelope holds a dense sampling.
                EnvelopeC env;
                ASSERT_EQ(c.GetEnvelope(env), S_OK);
                for (int k = 0; k <= 200; ++k) {
                    double x = 0, y = 0;
                    o.Point(o.L * k / 200, 0, &x, &y);
                    EXPECT_TRUE(x >= env.GetMinX() - 1e-9 && x <= env.GetMaxX() + 1e-9 &&
                                y >= env.GetMinY() - 1e-9 && y <= env.GetMaxY() + 1e-9);
                }
            }
        }
    }
}

TEST(Clothoid, LineIntersections) {
    std::mt19937_64 rng(77);
    // The line meets the tangent at 10 to 170 degrees, never close to parallel, so the crossing is
    // well defined.
    std::uniform_real_distribution<double> f(0.1, 0.9), ang(10 * kPi / 180, 170 * kPi / 180);
    int found = 0;
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        for (bool cw : {true, false}) {
            for (int it = 0; it < 4; ++it) {
                const Oracle o = RandomOracle(rng, kind, cw);
                ClothoidC c = Make(o);
                ASSERT_EQ(c.EnsureCalculated(), S_OK);
                const double s = f(rng) * o.L, a = o.Direction(s) + ang(rng);
                double x = 0, y = 0;
                o.Point(s, 0, &x, &y);
                LineC l(Proj());
                ASSERT_EQ(l.SetPoints(P(x - 30 * std::cos(a), y - 30 * std::sin(a)),
                                      P(x + 30 * std::cos(a), y + 30 * std::sin(a))),
                          S_OK);
                // The oracle's crossing: a root of the signed distance from the line.
                auto dist = [&](double t) {
                    double px = 0, py = 0;
                    o.Point(t, 0, &px, &py);
                    return (px - x) * std::sin(a) - (py - y) * std::cos(a);
                };
                // The solver takes this as its limit and overwrites it with the number of steps
                // used, so it has to be set afresh for each curve.
                boost::uintmax_t iters = 100;
                // The bracket reaches 10 to each side of s, cut off at the curve's ends. Over 10
                // units a radius of at least 150 turns by less than 4 degrees, under the 10 degree
                // minimum, so the distance changes sign once and the solver gets the opposite
                // signs it requires.
                const auto r = boost::math::tools::toms748_solve(dist, std::fmax(0.0, s - 10), std::fmin(o.L, s + 10),
                                                                 boost::math::tools::eps_tolerance<double>(40), iters);
                double rx = 0, ry = 0;
                o.Point((r.first + r.second) / 2, 0, &rx, &ry);
                Point3DCollectionC pts;
                double st = 0;
                ASSERT_EQ(l.Intersect(&c, &pts, 0, &st), S_OK) << kind << cw;
                ASSERT_GE(pts.GetCount(), 1u);
                bool match = false;
                // The line may meet the curve more than once, so one returned point near the
                // oracle's crossing is enough.
                for (uint32_t i = 0; i < pts.GetCount(); ++i)
                    match |= std::hypot(pts.GetAt(i)->GetX() - rx, pts.GetAt(i)->GetY() - ry) < 1e-3;
                EXPECT_TRUE(match);
                ASSERT_EQ(c.Intersect(&l, &pts, 0, &st), S_OK);
                // With the clothoid as the caller, the station is measured along the clothoid and
                // not along the line.
                EXPECT_NEAR(st, (r.first + r.second) / 2, 1e-3);
                ++found;
            }
        }
    }
    // Four kinds, two turns and four rounds make 32 curves that ran to the end of the loop body.
    EXPECT_EQ(found, 32);
    // A line that misses both tangent legs.
    const Oracle o{0, 0, 0, kUndefined, 300, 80};
    ClothoidC c = Make(o);
    ASSERT_EQ(c.EnsureCalculated(), S_OK);
    LineC far(Proj());
    // The curve starts at the origin along +x and bends towards negative y, so a line at y = 500
    // stays well away from it.
    far.SetPoints(P(-50, 500), P(50, 500));
    Point3DCollectionC pts;
    double st = 0;
    EXPECT_EQ(far.Intersect(&c, &pts, 0, &st), GMP_E_NOINTERSECTION);
    EXPECT_EQ(pts.GetCount(), 0u);
}

TEST(Clothoid, StoredFormAndTransforms) {
    const Oracle o{10, 20, 0.5, kUndefined, 400, 60};
    ClothoidC c = Make(o, 0.5);
    ASSERT_EQ(c.EnsureCalculated(), S_OK);
    StreamC s(200);
    ASSERT_EQ(c.Save(s, true, true), S_OK);
    // Eight header bytes and six doubles make 8 + 48 = 56, which is 0x38 in the header. The
    // doubles are the two directions, two radii, length and closing tolerance; the end points are
    // not among them.
    ASSERT_EQ(s.GetLength(), 56u);
    Bytes expected = {0x01, 0x01, 0x38, 0x00, 0x00, 0x00, 0x01, 0x00};
    for (double v : {c.GetStartDirection(), c.GetEndDirection(), c.GetStartRadius(), c.GetEndRadius(),
                     c.GetLength(), 0.5}) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        expected.insert(expected.end(), b, b + 8);
    }
    EXPECT_EQ(Bytes(s.GetBuffer(), s.GetBuffer() + 56), expected);
    // Version 1.0 ends after the length; major 2 is refused.
    Bytes v10(expected.begin(), expected.begin() + 48);
    // Byte 0 is the minor version, byte 1 the major and byte 2 the low byte of the total size.
    // Dropping the tolerance leaves 8 + 5 * 8 = 48 bytes, so the size has to change along with the
    // version.
    v10[0] = 0x00;
    v10[2] = 48;
    ClothoidC d(Proj());
    StreamC s10(100);
    s10.Write(v10.data(), 48);
    // Writing leaves the stream at its end, so it must be rewound before Load.
    s10.Seek(0, 0);
    ASSERT_EQ(d.Load(s10), S_OK);
    // A form without the tolerance must load it as undefined, not as 0, which would be a real
    // limit.
    EXPECT_TRUE(IsUndefined(d.GetData()->dClosingTolerance));
    EXPECT_EQ(d.GetStartDirection(), c.GetStartDirection());
    Bytes v2 = expected;
    v2[1] = 0x02;
    StreamC s2(100);
    s2.Write(v2.data(), 56);
    s2.Seek(0, 0);
    EXPECT_EQ(d.Load(s2), E_FAIL);

    // Translate moves; a rotation about z recomputes; tilts and scales are refused.
    ASSERT_EQ(c.Translate(TranslationC(5, -5, 0)), S_OK);
    EXPECT_EQ(c.GetStartPoint()->GetX(), 15.0);
    // The origin of an entry coincides with its start, so it has to move along with the start
    // point.
    EXPECT_NEAR(c.GetClothoidData().oOrigin.GetX(), 15, 1e-12);
    RotationC r;
    r.SetAngles(0, 0, 0.25);
    const double before = c.GetStartDirection();
    ASSERT_EQ(c.Rotate(r, c.GetStartPoint()), S_OK);
    // Only the size of the change is checked, not the sense in which a positive angle rotates.
    EXPECT_NEAR(std::fabs(AngleDiff(c.GetStartDirection(), before)), 0.25, 1e-9);
    // Rotation must leave the shape alone: the turn stays 60 / (2 * 400), clockwise.
    EXPECT_NEAR(AngleDiff(c.GetEndDirection(), c.GetStartDirection()), -60.0 / 800, 1e-9);
    r.SetAngles(0.1, 0, 0);
    const double x = c.GetEndPoint()->GetX();
    EXPECT_EQ(c.Rotate(r, nullptr), GMP_E_NOTPROJECTED);
    // The refused tilt must leave the end point exactly as it was, so the equality has no
    // tolerance.
    EXPECT_EQ(c.GetEndPoint()->GetX(), x);
    EXPECT_EQ(c.Scale(TranslationC(2, 2, 1)), GMP_E_NOTPROJECTED);
    // A factor of -1 mirrors without changing any length and is accepted, unlike the factor 2
    // above.
    EXPECT_EQ(c.Scale(TranslationC(-1, 1, 1)), S_OK);
    EXPECT_EQ(c.Transform(CompositeTransformC()), E_NOTIMPL);
    // Other curve types in Intersect.
    Point3DCollectionC pts;
    CircularArcC arc(Proj());
    ASSERT_EQ(arc.SetByRadius(P(0, 0), P(50, 0), 100, 1), S_OK);
    EXPECT_EQ(c.Intersect(&arc, &pts, 0, nullptr), E_NOTIMPL);
}
