// The cubic parabola against an independent local curve y = a x^3: arc length by
// Gauss-Kronrod, radius in closed form, points mapped through the origin and the axis;
// the solvers, the worked cases, both station mappings, the closing test, station and
// offset against a brute-force nearest point, and the envelope.
#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/roots.hpp>

#include <cmath>
#include <numbers>
#include <random>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Parabola3.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;

namespace {

constexpr double kPi = std::numbers::pi;

// NormalizeAngle works in place, so this takes a copy and allows expressions as arguments.
double Norm(double a) {
    NormalizeAngle(&a);
    return a;
}

// Length of y = a x^3 from the origin to x. The slope is 3 a x^2, which gives the 9 a^2 t^4 under
// the root. A negative x gives a negative length, which AbscissaOf needs.
double Ell(double x, double a) {
    using boost::math::quadrature::gauss_kronrod;
    return static_cast<double>(gauss_kronrod<long double, 61>::integrate(
        [&](long double t) { return std::sqrt(1 + 9 * (long double)a * a * t * t * t * t); }, 0.0L,
        (long double)x, 5, 1e-17L));
}

// Closed form (1 + y'^2)^1.5 / |y''| with y'' = 6 a x. It is unsigned and meant for x > 0, since
// the curvature vanishes at the origin.
double RadiusAt(double x, double a) {
    const double s = 3 * a * x * x;
    return std::pow(1 + s * s, 1.5) / (6 * std::fabs(a) * x);
}

// Inverts Ell by root finding. A curve is at least as long as its abscissa, so |x| <= |u| and the
// bracket always holds the root; the added 1 keeps it from collapsing at u = 0.
double AbscissaOf(double u, double a) {
    boost::uintmax_t it = 100;
    const auto r = boost::math::tools::toms748_solve([&](double x) { return Ell(x, a) - u; }, -2 * std::fabs(u) - 1,
                                                     2 * std::fabs(u) + 1, boost::math::tools::eps_tolerance<double>(50), it);
    return (r.first + r.second) / 2;
}

// A curve of the kind from the library's solution placed at an origin and axis.
Parabola3C Make(uint32_t kind, double rBig, double rSmall, double L, bool cw, double ox, double oy, double th) {
    double xn = 0, xf = 0, a = 0;
    if (kind <= 2)
        EXPECT_TRUE(SolveCubicTransition(rSmall, L, &xf, &a, 1e-8));
    else
        EXPECT_TRUE(SolvePartialCubicTransition(rSmall, rBig, L, &xn, &xf, &a, 1e-8));
    const bool entry = kind == 1 || kind == 3;
    // Positive local y lies to the right of the axis, so a clockwise entry needs a > 0. An exit is
    // travelled against the axis, which swaps the sides and therefore the sign.
    if ((entry && !cw) || (!entry && cw)) a = -a;
    Point3DC o = P(ox, oy), pn, pf;
    const double yn = a * xn * xn * xn, yf = a * xf * xf * xf;
    PolarPoint(&pn, &o, &th, &xn, &yn);
    PolarPoint(&pf, &o, &th, &xf, &yf);
    const double sg = cw ? 1 : -1;
    // A radius left undefined stands for the straight end at the origin. The others carry the turn
    // in their sign, positive for clockwise.
    double r1 = kUndefined, r2 = kUndefined;
    switch (kind) {
        case 1: r2 = sg * rSmall; break;
        case 2: r1 = sg * rSmall; break;
        case 3: r1 = sg * rBig, r2 = sg * rSmall; break;
        default: r1 = sg * rSmall, r2 = sg * rBig;
    }
    Parabola3C c(Proj());
    const Point3DC& s = entry ? pn : pf;
    const Point3DC& e = entry ? pf : pn;
    // The last argument is the closing tolerance; undefined leaves that test out, so the given end
    // points are accepted as they are.
    EXPECT_EQ(c.Define(P(s.GetX(), s.GetY()), P(e.GetX(), e.GetY()), r1, r2, L, cw, kUndefined), S_OK) << kind;
    return c;
}

}  // namespace

TEST(Parabola3, SolversAndWorkedCases) {
    double x = 0, a = 0;
    ASSERT_TRUE(SolveCubicTransition(500, 100, &x, &a, 1e-8));
    EXPECT_GT(a, 0);
    // The solver's result is put back into the independent length and radius formulas, so the
    // solver is not checked against itself.
    EXPECT_NEAR(Ell(x, a), 100, 1e-7);
    EXPECT_NEAR(RadiusAt(x, a), 500, 1e-6);
    // Radii 1000 and 500 over 50: q = 10.
    EXPECT_NEAR(EstimateCubicStartAbscissa(1000, 500, 50), 500.0 * 50 / 500 / ((22 - 10) / 2.128 + 1.03), 1e-12);
    double xn = 0, xf = 0;
    ASSERT_TRUE(SolvePartialCubicTransition(500, 1000, 50, &xn, &xf, &a, 1e-8));
    // For a partial transition the 50 is the length between the two abscissas, not from the
    // origin, hence the difference of two lengths.
    EXPECT_NEAR(Ell(xf, a) - Ell(xn, a), 50, 1e-7);
    EXPECT_NEAR(RadiusAt(xn, a), 1000, 1e-5);
    EXPECT_NEAR(RadiusAt(xf, a), 500, 1e-5);
    EXPECT_NEAR(xf - xn, 50, 0.5);
    // No cubic of radius R at an abscissa beyond 4/(3 sqrt 3) R.
    EXPECT_FALSE(GetCubicCoefficient(100, 4 / (3 * std::sqrt(3.0)) * 100 * 1.01, &a));
    EXPECT_TRUE(GetCubicCoefficient(100, 4 / (3 * std::sqrt(3.0)) * 100 * 0.99, &a));
    Parabola3C bad(Proj());
    // No cubic is found for length 90 at radius 100, and the failed definition must leave the
    // curve empty.
    EXPECT_EQ(bad.Define(P(0, 0), P(80, 30), kUndefined, 100, 90, true, kUndefined), GMP_E_NOCONVERGENCE);
    EXPECT_TRUE(bad.IsEmpty());

    for (bool cw : {true, false}) {
        Parabola3C c = Make(1, 0, 500, 100, cw, 10, 20, 0.3);
        const Parabola3DataC& d = c.GetParabolaData();
        EXPECT_EQ(d.dCoefficient > 0, cw);
        EXPECT_NEAR(c.GetEndRadius(), cw ? 500 : -500, 1e-12);
        EXPECT_EQ(d.oOrigin.GetX(), 10.0);
        double dir = 0, rad = 0;
        ASSERT_EQ(c.GetDirectionAt(&dir, 100, &rad), S_OK);
        EXPECT_NEAR(rad, cw ? 500 : -500, 1e-5);
        // The exit of the same values is its mirror image: origin at the end point.
        Parabola3C x2 = Make(2, 0, 500, 100, cw, 10, 20, 0.3);
        EXPECT_NEAR(x2.GetParabolaData().oOrigin.GetX(), 10, 1e-9);
        EXPECT_NEAR(x2.GetEndPoint()->GetX(), 10, 1e-9);
        double xe = 0;
        ASSERT_TRUE(SolveCubicTransition(500, 100, &xe, &a, 1e-8));
        // The start of an exit is its far end, travelled towards the origin, hence the added pi.
        // The slope angle is subtracted because positive local y is on the right, while directions
        // grow to the left.
        const double expected = Norm(x2.GetParabolaData().dAxis + kPi -
                                     std::atan(3 * x2.GetParabolaData().dCoefficient * xe * xe));
        // The shift by 1 keeps a tiny negative difference from wrapping to nearly 2 pi: -1e-9
        // becomes 1 - 1e-9 and then -1e-9 again.
        EXPECT_NEAR(Norm(x2.GetStartDirection() - expected + 1) - 1, 0, 1e-7);
    }
}

// Kinds 1 to 4, both turns: radii, length, points and directions against the oracle; both
// station mappings; station and offset against the nearest point.
TEST(Parabola3, AgainstLocalCubic) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-500, 500), th(0, 2 * kPi), f(0.05, 0.95), off(-4, 4);
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        for (bool cw : {true, false}) {
            for (int it = 0; it < 3; ++it) {
                const double rs = 300 + 100 * it, rb = 2.2 * rs, L = 60 + 10 * it;
                Parabola3C c = Make(kind, rb, rs, L, cw, u(rng), u(rng), th(rng));
                ASSERT_EQ(c.EnsureCalculated(), S_OK);
                EXPECT_EQ(c.GetTransitionKind(), kind);
                const Parabola3DataC& d = c.GetParabolaData();
                const double a = d.dCoefficient;
                double r0 = 0, rL = 0, dir = 0;
                c.GetDirectionAt(&dir, 0, &r0);
                c.GetDirectionAt(&dir, L, &rL);
                // Kind 1 starts straight and kind 2 ends straight, so they have no finite radius
                // to compare at that end.
                if (kind != 1) {
                    EXPECT_NEAR(r0, c.GetStartRadius(), 1e-4 * std::fabs(c.GetStartRadius()));
                }
                if (kind != 2) {
                    EXPECT_NEAR(rL, c.GetEndRadius(), 1e-4 * std::fabs(c.GetEndRadius()));
                }
                for (int k = 0; k < 3; ++k) {
                    const double s = f(rng) * L, o = off(rng);
                    Point3DC p;
                    double pd = 0;
                    ASSERT_EQ(c.GetPointAt(s, o, &p, 2, 0, &pd, nullptr), S_OK);
                    // GetLengthFromOrigin turns the station into a length along the cubic from its
                    // origin. The oracle finds the abscissa from that length alone and so stays
                    // independent of the curve's own point calculation.
                    const double x = AbscissaOf(c.GetLengthFromOrigin(s), a), y = a * x * x * x;
                    Point3DC q;
                    PolarPoint(&q, &d.oOrigin, &d.dAxis, &x, &y);
                    const bool entry = kind == 1 || kind == 3;
                    const double od = Norm(d.dAxis - std::atan(3 * a * x * x) + (entry ? 0 : kPi));
                    EXPECT_NEAR(Norm(pd - od + 1) - 1, 0, 1e-9);
                    const double zero = 0;
                    Point3DC qo;
                    // The offset is applied square to the travel direction od, not to the axis, so
                    // a positive o is on the right for entries and exits alike.
                    PolarPoint(&qo, &q, &od, &zero, &o);
                    EXPECT_NEAR(p.GetX(), qo.GetX(), 1e-6);
                    EXPECT_NEAR(p.GetY(), qo.GetY(), 1e-6);
                    // The other station mapping gives the same point.
                    Parabola3C m(c);
                    Parabola3DataC& md = m.GetParabolaData();
                    md.ucReference = 1;
                    // Reference 1 needs an offset that fits it: L alone for kinds 1 and 2, the
                    // former offset plus L for 3 and 4. Changing the reference without the offset
                    // would shift the points along the curve.
                    md.dStartOffset = (kind <= 2) ? L : d.dStartOffset + L;
                    Point3DC pm;
                    ASSERT_EQ(m.GetPointAt(s, o, &pm, 2, 0, nullptr, nullptr), S_OK);
                    EXPECT_NEAR(pm.GetX(), p.GetX(), 1e-9);
                    EXPECT_NEAR(pm.GetY(), p.GetY(), 1e-9);
                    // Station and offset of that point.
                    const double sn = NearestStation(c, p);
                    // The point projects inside the curve, so allowing an extension must not
                    // change the answer.
                    for (int32_t ext : {0, 4}) {
                        double st = 0, so = 0;
                        ASSERT_EQ(c.GetStationOffset(&p, 2, nullptr, ext, &st, &so, nullptr), S_OK) << ext;
                        EXPECT_NEAR(st, sn, 1e-5);
                        EXPECT_NEAR(so, o, 1e-5);
                    }
                }
                // Extension 5 may pass the start, 6 the end.
                const double de = c.GetEndDirection(), ds = c.GetStartDirection();
                // Both points lie one unit outside the curve on the end tangents, so each
                // extension code can be tested on either side.
                Point3DC beyond = P(c.GetEndPoint()->GetX() + std::cos(de), c.GetEndPoint()->GetY() + std::sin(de));
                Point3DC before = P(c.GetStartPoint()->GetX() - std::cos(ds), c.GetStartPoint()->GetY() - std::sin(ds));
                double st = 0;
                EXPECT_EQ(c.GetStationOffset(&beyond, 2, nullptr, 0, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                EXPECT_EQ(c.GetStationOffset(&beyond, 2, nullptr, 5, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                EXPECT_EQ(c.GetStationOffset(&before, 2, nullptr, 6, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
                ASSERT_EQ(c.GetStationOffset(&before, 2, nullptr, 4, &st, nullptr, nullptr), S_OK);
                // A station before the start is negative and counts back along the tangent.
                EXPECT_NEAR(st, -1, 1e-3);
                // The envelope holds a dense sampling (to the solvers' 1e-8 on lengths: the
                // point at the full length lies that close to the given end point).
                EnvelopeC env;
                ASSERT_EQ(c.GetEnvelope(env), S_OK);
                for (int k = 0; k <= 200; ++k) {
                    Point3DC p;
                    ASSERT_EQ(c.GetPointAt(L * k / 200, 0, &p, 2, 0, nullptr, nullptr), S_OK);
                    EXPECT_TRUE(p.GetX() >= env.GetMinX() - 1e-7 && p.GetX() <= env.GetMaxX() + 1e-7 &&
                                p.GetY() >= env.GetMinY() - 1e-7 && p.GetY() <= env.GetMaxY() + 1e-7);
                }
            }
        }
    }
}

TEST(Parabola3, ClosingTestAndLine) {
    Parabola3C c = Make(1, 0, 500, 100, true, 0, 0, 0.1);
    const Point3DC s = *c.GetStartPoint(), e = *c.GetEndPoint();
    const double dx = e.GetX() - s.GetX(), dy = e.GetY() - s.GetY(), d = std::hypot(dx, dy);
    Parabola3C far(Proj());
    // The end point is pushed 0.01 along the chord, ten times the closing tolerance of 0.001, so
    // the definition is refused. The same points pass below when the tolerance is undefined.
    EXPECT_EQ(far.Define(s, P(e.GetX() + 0.01 * dx / d, e.GetY() + 0.01 * dy / d), kUndefined, 500, 100, true, 0.001),
              GMP_E_NOTCLOSED);
    EXPECT_TRUE(far.IsEmpty());
    EXPECT_EQ(far.Define(s, P(e.GetX() + 0.01 * dx / d, e.GetY() + 0.01 * dy / d), kUndefined, 500, 100, true,
                         kUndefined),
              S_OK);
    Point3DC p;
    double dir = 0;
    ASSERT_EQ(c.GetPointAt(50, 0, &p, 2, 0, &dir, nullptr), S_OK);
    // The line crosses the tangent at 1.2 radians, well away from parallel. It is 40 long with p
    // in the middle, so the crossing lies at station 20 on the line.
    const double a = dir + 1.2;
    LineC l(Proj());
    ASSERT_EQ(l.SetPoints(P(p.GetX() - 20 * std::cos(a), p.GetY() - 20 * std::sin(a)),
                          P(p.GetX() + 20 * std::cos(a), p.GetY() + 20 * std::sin(a))),
              S_OK);
    Point3DCollectionC pts;
    double st = 0;
    ASSERT_EQ(l.Intersect(&c, &pts, 0, &st), S_OK);
    ASSERT_EQ(pts.GetCount(), 1u);
    EXPECT_NEAR(pts.GetAt(0)->GetX(), p.GetX(), 1e-3);
    EXPECT_NEAR(st, 20, 1e-3);
    RotationC r;
    // A turn about the vertical axis keeps the curve in the plane and is accepted. The first angle
    // of 0.2 further down tilts it out of the plane, where this form cannot represent it.
    r.SetAngles(0, 0, 0.3);
    EXPECT_EQ(c.Rotate(r, &s), S_OK);
    r.SetAngles(0.2, 0, 0.3);
    EXPECT_EQ(c.Rotate(r, &s), GMP_E_NOTPROJECTED);
}
