// The Bloss curve: the series against quadrature of cos tau and sin tau, the law in closed
// form, placement and its fit, station and offset of both kinds against a brute-force
// nearest point, the bisection, the envelope of a bulging curve and a line crossing.
#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <cmath>
#include <numbers>
#include <random>

#include "GMP_Bloss.h"
#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;

namespace {

constexpr double kPi = std::numbers::pi;

// The raw difference is folded by NormalizeAngleSigned, so two directions on either side of the
// full-turn seam compare as close instead of about 2 pi apart.
double Deviation(double a, double b) {
    double d = a - b;
    NormalizeAngleSigned(&d);
    return d;
}

// The law: tau(s) for a run of length L from curvature k1 to k2.
long double Tau(long double s, double L, double k1, double k2) {
    // Integral of the curvature k1 + (k2 - k1)(3u^2 - 2u^3) with u = s / L. At s = L it comes to
    // (k1 + k2) L / 2, so a run of 60 from a straight to radius 200 turns by 0.15. A straight must
    // arrive as curvature 0, because a NaN would spread through the whole sum.
    return k1 * s + (k2 - k1) * s * s * s / (L * L) - (k2 - k1) * s * s * s * s / (2 * L * L * L);
}

// Integrates in a local frame that starts at the origin heading along +x, with positive curvature
// bending towards +y. The series is compared in this frame directly, while Entry has to mirror it
// to get a placed curve.
void QuadraturePoint(double s, double L, double k1, double k2, double* px, double* py) {
    using boost::math::quadrature::gauss_kronrod;
    *px = static_cast<double>(gauss_kronrod<long double, 61>::integrate(
        [&](long double t) { return std::cos(Tau(t, L, k1, k2)); }, 0.0L, (long double)s, 5, 1e-17L));
    *py = static_cast<double>(gauss_kronrod<long double, 61>::integrate(
        [&](long double t) { return std::sin(Tau(t, L, k1, k2)); }, 0.0L, (long double)s, 5, 1e-17L));
}

// An entry (r1 undefined or finite, r2) from the origin along direction a0.
BlossC Entry(double a0, double r1, double r2, double L, double dMiss = 0) {
    const double k1 = std::isnan(r1) ? 0 : 1 / r1;
    double x = 0, y = 0;
    QuadraturePoint(L, L, k1, 1 / r2, &x, &y);
    // A placed curve turns clockwise for a positive radius, but the local frame bends to +y, so y
    // changes sign before the rotation by a0. With a0 = 0 the end point lands at (x, -y).
    const double ex = x * std::cos(a0) + y * std::sin(a0), ey = x * std::sin(a0) - y * std::cos(a0);
    const double d = std::hypot(ex, ey);
    BlossC b(Proj());
    EXPECT_EQ(b.SetStartPoint(P(0, 0)), S_OK);
    // The factor 1 + dMiss / d pushes the end point outward along the chord by dMiss and keeps the
    // chord's direction. With dMiss = 0 the end points fit the law.
    EXPECT_EQ(b.SetEndPoint(P(ex * (1 + dMiss / d), ey * (1 + dMiss / d))), S_OK);
    // Radii and length are written straight into the data, so callers must run EnsureCalculated
    // before they ask for directions or points.
    b.GetData()->dStartRadius = r1;
    b.GetData()->dEndRadius = r2;
    b.GetData()->dLength = L;
    return b;
}

}  // namespace

TEST(Bloss, SeriesAgainstQuadratureAndClosedForms) {
    EXPECT_EQ(IntPower(2.5, 1), 2.5);
    EXPECT_EQ(IntPower(3.0, 3), 27.0);
    // The nonzero presets prove that the zeros expected at s = 0 were written by the call.
    double x = 1, y = 1, tau = 1, r = 0;
    ASSERT_EQ(BlossC::EvaluateSeries(0, 60, kUndefined, 200, &x, &y, &tau, nullptr), S_OK);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(tau, 0.0);
    ASSERT_EQ(BlossC::EvaluateSeries(60, 60, kUndefined, 200, &x, &y, &tau, &r), S_OK);
    EXPECT_NEAR(tau, 0.15, 1e-15);
    EXPECT_NEAR(r, 200, 1e-9);
    r = 0;
    // Each output may be null on its own. Halfway along, the curvature has reached 3/4 - 2/8 = 1/2
    // of its final value, so the radius is 2 * 200 = 400.
    ASSERT_EQ(BlossC::EvaluateSeries(30, 60, kUndefined, 200, nullptr, nullptr, nullptr, &r), S_OK);
    EXPECT_NEAR(r, 400, 1e-9);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> rad(150, 2000), len(20, 150), f(0, 1);
    for (int it = 0; it < 100; ++it) {
        const double L = len(rng), R2 = (it % 2 ? 1 : -1) * rad(rng);
        // A finite start radius has the sign of R2 and 2.5 times its size, so the curvature grows
        // along the run without passing through zero.
        const double R1 = it % 3 ? kUndefined : R2 * 2.5;
        const double s = f(rng) * L;
        ASSERT_EQ(BlossC::EvaluateSeries(s, L, R1, R2, &x, &y, &tau, nullptr), S_OK);
        double qx = 0, qy = 0;
        QuadraturePoint(s, L, std::isnan(R1) ? 0 : 1 / R1, 1 / R2, &qx, &qy);
        EXPECT_NEAR(x, qx, 1e-6);
        EXPECT_NEAR(y, qy, 1e-6);
        EXPECT_NEAR(tau, static_cast<double>(Tau(s, L, std::isnan(R1) ? 0 : 1 / R1, 1 / R2)), 1e-12);
    }
    // A curve far beyond what twelve powers resolve.
    EXPECT_EQ(BlossC::EvaluateSeries(100, 100, kUndefined, 5, &x, &y, nullptr, nullptr), GMP_E_NOCONVERGENCE);
}

TEST(Bloss, PlacementFitAndPoints) {
    BlossC e = Entry(0.4, kUndefined, 300, 80);
    ASSERT_EQ(e.EnsureCalculated(), S_OK);
    EXPECT_NEAR(Deviation(e.GetStartDirection(), 0.4), 0, 1e-9);
    // A positive radius turns clockwise, so the direction falls by L / (2R) = 80 / 600.
    EXPECT_NEAR(Deviation(e.GetEndDirection(), 0.4 - 80.0 / 600), 0, 1e-9);
    EXPECT_TRUE(IsUndefined(e.GetData()->dClosingTolerance));
    // The exit: the same curve run the other way, evaluated from its end point.
    BlossC x(Proj());
    // Running the curve backwards swaps the end points and the radii and turns a clockwise bend
    // into a counterclockwise one, hence -300 and the turn flag false. The closing tolerance of
    // 0.5 passed here is not kept: it must read as undefined afterwards.
    ASSERT_EQ(x.Define(*e.GetEndPoint(), *e.GetStartPoint(), -300, kUndefined, 80, false, 0.5), S_OK);
    EXPECT_EQ(x.GetTransitionKind(), 2u);
    EXPECT_TRUE(IsUndefined(x.GetData()->dClosingTolerance));
    Point3DC p;
    ASSERT_EQ(x.GetPointAt(80, 0, &p, 2, 0, nullptr, nullptr), S_OK);
    // Equality is exact because evaluation begins at the end point. What remains of the closing
    // error shows up at the start, which is therefore only held to 0.003.
    EXPECT_EQ(p.GetX(), x.GetEndPoint()->GetX());
    EXPECT_EQ(p.GetY(), x.GetEndPoint()->GetY());
    ASSERT_EQ(x.GetPointAt(0, 0, &p, 2, 0, nullptr, nullptr), S_OK);
    EXPECT_LT(std::hypot(p.GetX() - x.GetStartPoint()->GetX(), p.GetY() - x.GetStartPoint()->GetY()), 0.003);
    // Points of the exit retrace the entry.
    for (double s : {10.0, 40.0, 70.0}) {
        Point3DC a, b;
        double da = 0, db = 0, ra = 0, rb = 0;
        ASSERT_EQ(e.GetPointAt(80 - s, 0, &a, 2, 0, &da, &ra), S_OK);
        ASSERT_EQ(x.GetPointAt(s, 0, &b, 2, 0, &db, &rb), S_OK);
        EXPECT_NEAR(a.GetX(), b.GetX(), 1e-6);
        EXPECT_NEAR(a.GetY(), b.GetY(), 1e-6);
        // At the same place the two runs head in opposite directions, half a turn apart, and see
        // the bend with opposite signs.
        EXPECT_NEAR(std::fabs(Deviation(da, db)), kPi, 1e-9);
        EXPECT_NEAR(ra, -rb, 1e-6);
    }
    // End points 0.01 farther apart than the law allows.
    BlossC far = Entry(0.4, kUndefined, 300, 80, 0.01);
    // A tolerance of 1.0 is a hundred times the miss, yet the curve is still refused, so this
    // field does not loosen the closing check.
    far.GetData()->dClosingTolerance = 1.0;
    EXPECT_EQ(far.EnsureCalculated(), GMP_E_NOTCLOSED);
    EXPECT_TRUE(far.IsEmpty());
}

TEST(Bloss, StationOffsetAgainstNearestPoint) {
    std::mt19937_64 rng(21);
    // Stations stay off the ends and offsets of at most 6 are small beside radii of 300 and more,
    // so each point has one clear foot inside the curve.
    std::uniform_real_distribution<double> f(0.05, 0.95), off(-6, 6), a(0, 2 * kPi);
    for (int it = 0; it < 24; ++it) {
        const double r = (it % 2 ? 1 : -1) * (300 + 40 * it);
        BlossC b = Entry(a(rng), it % 4 < 2 ? kUndefined : 2.5 * r, r, 60 + 3 * it);
        ASSERT_EQ(b.EnsureCalculated(), S_OK);
        if (it % 3 == 0) {  // run it as an exit
            BlossC x(Proj());
            const double r1 = b.GetEndRadius(), r2 = b.GetStartRadius();
            // The new start radius -r1 is positive exactly when r1 < 0, which keeps the turn flag
            // in step with the sign. An undefined radius is passed on as it is.
            ASSERT_EQ(x.Define(*b.GetEndPoint(), *b.GetStartPoint(), -r1, IsUndefined(r2) ? r2 : -r2,
                               b.GetLength(), r1 < 0, kUndefined),
                      S_OK);
            b = x;
        }
        const double s = f(rng) * b.GetLength(), o = off(rng);
        Point3DC q;
        ASSERT_EQ(b.GetPointAt(s, o, &q, 2, 0, nullptr, nullptr), S_OK);
        const double sn = NearestStation(b, q);
        // The codes differ only in what they accept past the ends, so for a foot inside the curve
        // all four must give the same station and offset.
        for (int32_t ext : {0, 4, 5, 6}) {
            double st = 0, so = 0;
            Point3DC foot;
            ASSERT_EQ(b.GetStationOffset(&q, 2, &foot, ext, &st, &so, nullptr), S_OK) << ext;
            EXPECT_NEAR(st, sn, 1e-6);
            EXPECT_NEAR(so, o, 1e-6);
        }
        // Beyond the end: refused by 0 and 5; before the start: by 0 and 6.
        const double L = b.GetLength();
        const double de = b.GetEndDirection(), ds = b.GetStartDirection();
        Point3DC beyond = P(b.GetEndPoint()->GetX() + std::cos(de), b.GetEndPoint()->GetY() + std::sin(de));
        Point3DC before = P(-std::cos(ds) + b.GetStartPoint()->GetX(), -std::sin(ds) + b.GetStartPoint()->GetY());
        double st = 0;
        EXPECT_EQ(b.GetStationOffset(&beyond, 2, nullptr, 0, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
        EXPECT_EQ(b.GetStationOffset(&beyond, 2, nullptr, 5, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
        EXPECT_EQ(b.GetStationOffset(&before, 2, nullptr, 6, &st, nullptr, nullptr), GMP_E_OUTOFRANGE);
        ASSERT_EQ(b.GetStationOffset(&beyond, 2, nullptr, 6, &st, nullptr, nullptr), S_OK);
        // The station runs on past the end instead of being clamped to L, and before the start it
        // goes negative.
        EXPECT_NEAR(st, L + 1, 1e-3);
        ASSERT_EQ(b.GetStationOffset(&before, 2, nullptr, 5, &st, nullptr, nullptr), S_OK);
        EXPECT_NEAR(st, -1, 1e-3);
        // The bisection: from the nearest station, also for a point just behind the start.
        Point3DC foot;
        double bo = 0;
        ASSERT_EQ(BlossC::BisectStationOffset(b, q, &foot, &st, &bo, nullptr), S_OK);
        EXPECT_NEAR(st, sn, 1e-6);
        EXPECT_NEAR(bo, o, 1e-6);
        Point3DC behind = P(b.GetStartPoint()->GetX() - 0.0001 * std::cos(ds),
                            b.GetStartPoint()->GetY() - 0.0001 * std::sin(ds));
        ASSERT_EQ(BlossC::BisectStationOffset(b, behind, &foot, &st, nullptr, nullptr), S_OK);
        // A point 0.0001 behind the start still succeeds here, and its station must not land
        // noticeably inside the curve.
        EXPECT_LT(st, 1e-6);
    }
}

TEST(Bloss, EnvelopeOfABulgingCurve) {
    // R = 500, L = 300: the tangent passes pi/2 near s = 175 and bulges beyond the box.
    const double t175 = 175.0 * 175 * 175 / (300.0 * 300) - 175.0 * 175 * 175 * 175 / (2 * 300.0 * 300 * 300);
    // The start heading is pi/2 plus the turn made by s = 175, about 42.2 / 500 = 0.084. Turning
    // clockwise, the curve first drifts to smaller x, runs parallel to the y axis at 175 and then
    // comes back, so its least x lies between the end points.
    BlossC b = Entry(kPi / 2 + t175 / 500, kUndefined, 500, 300);
    ASSERT_EQ(b.EnsureCalculated(), S_OK);
    EnvelopeC env;
    ASSERT_EQ(b.GetEnvelope(env), S_OK);
    const double boxMinX = std::fmin(b.GetStartPoint()->GetX(), b.GetEndPoint()->GetX());
    double minX = 1e300;
    // Samples are 0.1 apart and k = 1750 falls on station 175, the extreme itself, so the sampled
    // minimum can be compared with the envelope to 1e-6.
    for (int k = 0; k <= 3000; ++k) {
        Point3DC p;
        ASSERT_EQ(b.GetPointAt(300.0 * k / 3000, 0, &p, 2, 0, nullptr, nullptr), S_OK);
        minX = std::fmin(minX, p.GetX());
        EXPECT_TRUE(p.GetX() >= env.GetMinX() - 1e-9 && p.GetX() <= env.GetMaxX() + 1e-9 &&
                    p.GetY() >= env.GetMinY() - 1e-9 && p.GetY() <= env.GetMaxY() + 1e-9);
    }
    EXPECT_GT(boxMinX - minX, 5.0);  // farther than the fixed widening
    EXPECT_NEAR(env.GetMinX(), minX, 1e-6);
}

TEST(Bloss, LineCrossing) {
    BlossC b = Entry(0.2, kUndefined, 400, 90);
    ASSERT_EQ(b.EnsureCalculated(), S_OK);
    Point3DC p;
    double dir = 0;
    ASSERT_EQ(b.GetPointAt(45, 0, &p, 2, 0, &dir, nullptr), S_OK);
    // Crossing at one radian to the tangent keeps the intersection sharply defined.
    const double a = dir + 1.0;
    LineC l(Proj());
    ASSERT_EQ(l.SetPoints(P(p.GetX() - 20 * std::cos(a), p.GetY() - 20 * std::sin(a)),
                          P(p.GetX() + 20 * std::cos(a), p.GetY() + 20 * std::sin(a))),
              S_OK);
    Point3DCollectionC pts;
    double st = 0;
    ASSERT_EQ(l.Intersect(&b, &pts, 0, &st), S_OK);
    ASSERT_EQ(pts.GetCount(), 1u);
    EXPECT_NEAR(pts.GetAt(0)->GetX(), p.GetX(), 1e-3);
    EXPECT_NEAR(pts.GetAt(0)->GetY(), p.GetY(), 1e-3);
    // The station belongs to the line that makes the call: the crossing is the midpoint of its 40
    // units.
    EXPECT_NEAR(st, 20, 1e-3);
}
