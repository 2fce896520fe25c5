// Plane numerics against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "GMP_CurveNumerics.h"
#include "GMP_Point.h"

using namespace GMP;
constexpr double kPi = std::numbers::pi;

// The direction runs counterclockwise from the positive x axis and is reported in 0 to 2 pi, so
// (1, -1) gives 7 pi / 4 rather than -pi / 4. Coincident points have distance 0 and still get a
// fixed direction, 3 pi / 2.
TEST(Numerics, DistanceDirectionTable) {
    struct {
        double x, y, dir, dist;
    } cases[] = {
        {0, 0, 3 * kPi / 2, 0}, {0, -1, 3 * kPi / 2, 1}, {0, 1, kPi / 2, 1},
        {-1, 0, kPi, 1},        {1, -1, 7 * kPi / 4, std::sqrt(2.0)}, {3, 4, std::atan2(4, 3), 5},
    };
    Point3DC origin(0, 0, kUndefined);
    for (const auto& c : cases) {
        Point3DC to(c.x, c.y, kUndefined);
        // The distance comes back both as the return value and through the last pointer. Starting
        // both at -1, which no row expects, makes an output left unwritten fail.
        double dir = -1, dist = -1;
        EXPECT_DOUBLE_EQ(GetDistanceDirection(&to, &origin, &dir, &dist), c.dist);
        EXPECT_NEAR(dir, c.dir, 1e-15) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(dist, c.dist);
    }
}

// A positive offset lies to the right of the direction: heading along +x, 2 along and 1 off lands
// on (2, -1). The backward form negates both terms and lands on (-2, 1).
TEST(Numerics, PolarPointsAndLocalFrame) {
    Point3DC base(0, 0, kUndefined), out, back;
    const double dir = 0, along = 2, off = 1;
    PolarPoint(&out, &base, &dir, &along, &off);
    EXPECT_DOUBLE_EQ(out.GetX(), 2);
    EXPECT_DOUBLE_EQ(out.GetY(), -1);
    PolarPointBackward(&back, &base, &dir, &along, &off);
    EXPECT_DOUBLE_EQ(back.GetX(), -2);
    EXPECT_DOUBLE_EQ(back.GetY(), 1);
    // At this point out still holds (2, -1), so finding it empty shows that a null base clears the
    // result instead of leaving the old point behind.
    PolarPoint(&out, nullptr, &dir, &along, &off);
    EXPECT_TRUE(out.IsEmpty());

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-50, 50), a(0, 2 * kPi);
    for (int i = 0; i < 100; ++i) {
        Point3DC o(u(rng), u(rng), kUndefined), p;
        const double d = a(rng), s = u(rng), t = u(rng);
        PolarPoint(&p, &o, &d, &s, &t);
        double s2, t2;
        // ToLocal undoes PolarPoint, so along and offset must survive the round trip for negative
        // values and for directions all round the circle.
        ToLocal(&o, &d, &p, &s2, &t2);
        EXPECT_NEAR(s2, s, 1e-9);
        EXPECT_NEAR(t2, t, 1e-9);
        // Both directions round exactly as their formulas written out.
        EXPECT_EQ(p.GetX(), o.GetX() + s * std::cos(d) + t * std::sin(d));
        // The comparison is exact, not near. Regrouping the terms inside PolarPoint could change
        // the last bit and fail here even though the geometry stays the same.
        EXPECT_EQ(p.GetY(), o.GetY() + s * std::sin(d) - t * std::cos(d));
        PolarPointBackward(&p, &o, &d, &s, &t);
        EXPECT_EQ(p.GetX(), o.GetX() - s * std::cos(d) - t * std::sin(d));
        EXPECT_EQ(p.GetY(), o.GetY() - s * std::sin(d) + t * std::cos(d));
    }
}

TEST(Numerics, AnglesAndSmallHelpers) {
    struct {
        // The unsigned form maps into 0 to 2 pi and the signed form into -pi to pi. 5 pi loses two
        // full turns and becomes pi in both, so the signed form reports a half turn as +pi, not
        // -pi.
        double in, out, outSigned;
    } cases[] = {{-kPi / 2, 3 * kPi / 2, -kPi / 2}, {5 * kPi, kPi, kPi},
                 {3 * kPi / 2, 3 * kPi / 2, -kPi / 2}, {0, 0, 0}};
    for (const auto& c : cases) {
        double a = c.in, b = c.in;
        NormalizeAngle(&a);
        NormalizeAngleSigned(&b);
        EXPECT_NEAR(a, c.out, 1e-12);
        EXPECT_NEAR(b, c.outSigned, 1e-12);
    }
    // An undefined angle has to pass through normalising still undefined; it is used again below
    // as an operand of IsAbove.
    double u = kUndefined;
    NormalizeAngle(&u);
    EXPECT_TRUE(IsUndefined(u));
    double x = 1, y = 2;
    Swap(&x, &y);
    EXPECT_EQ(x, 2);
    const double lim = 1, neg = -2;
    // With the last argument 1 the magnitude is compared, so -2 is above 1; with 0 the sign counts
    // and it is not. An undefined value is not above the limit.
    EXPECT_TRUE(IsAbove(&neg, &lim, 1));
    EXPECT_FALSE(IsAbove(&neg, &lim, 0));
    EXPECT_FALSE(IsAbove(&u, &lim, 1));

    double r = 0;
    // Radii 10 and 10.001 agree within 0.001 and average to 10.0005, while 10.0011 is 0.0011 away
    // and is refused as a mismatch.
    const double r1 = 10, r2 = 10.001, r3 = 10.0011, tol = 0.001;
    EXPECT_EQ(MeanRadius(&r, &r1, &r2, &tol), S_OK);
    EXPECT_DOUBLE_EQ(r, 10.0005);
    EXPECT_EQ(MeanRadius(&r, &r1, &r3, &tol), GMP_E_RADIUSMISMATCH);

    Point3DC a(0, 0, kUndefined), b(0, 5, kUndefined), c(4, 8, kUndefined);
    const double dx = 1;
    double py, da, db;
    Point3DC p;
    // Both points have x = 0, so the line has no y to give for another x. The distance and point
    // outputs are optional and may be null.
    EXPECT_EQ(PointAtX(&a, &b, &dx, &py, nullptr, nullptr, nullptr), GMP_E_NOXEXTENT);
    // The line from (0, 0) to (4, 8) rises 2 for each unit of x, so dx = 1 gives y = 2. The two
    // distances run from that point to the two ends and add up to the whole length, sqrt(80).
    ASSERT_EQ(PointAtX(&a, &c, &dx, &py, &da, &db, &p), S_OK);
    EXPECT_DOUBLE_EQ(py, 2);
    EXPECT_DOUBLE_EQ(p.GetX(), 1);
    EXPECT_NEAR(da + db, std::sqrt(80.0), 1e-12);
    const double L = 100, g1 = 0.02, g2 = -0.01, h0 = 5, xx = 100;
    double slope;
    // The height is h0 + g1 x + (g2 - g1) x^2 / (2 L) = 5 + 2 - 1.5 = 5.5. At x = L the slope has
    // changed fully from g1 to g2.
    EXPECT_NEAR(EvaluateParabola2(&xx, &g1, &g2, &L, &h0, &slope), 5 + 0.5, 1e-12);
    EXPECT_NEAR(slope, g2, 1e-15);
}

TEST(Numerics, LineIntersections) {
    Point3DC out, p0(0, 0, kUndefined), p5(5, -5, kUndefined);
    double s1, s2;
    const double d0 = 0, d90 = kPi / 2, d45 = kPi / 4, d225 = 5 * kPi / 4, d180 = kPi;
    // The x axis meets the vertical through (5, -5) at (5, 0), which is 5 along each direction
    // from its own base point.
    ASSERT_EQ(IntersectDirections(&out, &p0, &d0, &p5, &d90, &s1, &s2), S_OK);
    EXPECT_NEAR(out.GetX(), 5, 1e-12);
    EXPECT_NEAR(out.GetY(), 0, 1e-12);
    EXPECT_NEAR(s1, 5, 1e-12);
    EXPECT_NEAR(s2, 5, 1e-12);
    Point3DC p1(1, 0, kUndefined), p31(3, 1, kUndefined);
    // 45 and 225 degrees are opposite senses of one direction and count as parallel. The failure
    // also resets the outputs: the point is emptied and the distance becomes undefined, so no
    // earlier result survives.
    EXPECT_EQ(IntersectDirections(&out, &p0, &d45, &p1, &d225, &s1, nullptr), GMP_E_PARALLEL);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(IsUndefined(s1));
    ASSERT_EQ(IntersectDirections(&out, &p0, &d90, &p31, &d180, nullptr, nullptr), S_OK);
    EXPECT_NEAR(out.GetX(), 0, 1e-12);
    EXPECT_NEAR(out.GetY(), 1, 1e-12);
    Point3DC bad(kUndefined, 1, 1);
    EXPECT_EQ(IntersectDirections(&out, &bad, &d0, &p1, &d90, nullptr, nullptr), E_UNEXPECTED);

    const double q0[2] = {0, 0}, q1[2] = {1, 1}, q2[2] = {0, 1}, q3[2] = {1, 0}, q4[2] = {1, 2};
    double xy[2];
    // The start value 9 is neither of the expected flags, so the later check for 0 proves that the
    // flag was written.
    uint8_t par = 9;
    ASSERT_TRUE(IntersectLines2D(q0, q1, q2, q3, xy, &par));
    EXPECT_DOUBLE_EQ(xy[0], 0.5);
    EXPECT_DOUBLE_EQ(xy[1], 0.5);
    EXPECT_EQ(par, 0);
    EXPECT_FALSE(IntersectLines2D(q0, q1, q2, q4, xy, &par));
    EXPECT_EQ(par, 1);
    // The first line has two equal points and no direction. That fails with the flag at 0, which
    // lets a caller tell a degenerate line from a parallel pair, where the flag is 1.
    EXPECT_FALSE(IntersectLines2D(q0, q0, q2, q4, xy, &par));
    EXPECT_EQ(par, 0);

    // The first line has z = 1 and the second an undefined z, and the crossing at (1, 1) comes
    // back with an undefined z. It is the midpoint of both segments, hence sqrt(2) for each
    // distance.
    Point3DC a1(0, 0, 1), a2(2, 2, 1), b1(0, 2, kUndefined), b2(2, 0, kUndefined);
    double sa, sb;
    const double da = kPi / 4, db = 7 * kPi / 4;
    ASSERT_EQ(IntersectLines(&out, &a1, &a2, &da, &b1, &b2, &db, &sa, &sb), S_OK);
    EXPECT_DOUBLE_EQ(out.GetX(), 1);
    EXPECT_TRUE(IsUndefined(out.GetZ()));
    EXPECT_NEAR(sa, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(sb, std::sqrt(2.0), 1e-12);
    Point3DC c1(0, 1, 0), c2(2, 3, 0);
    EXPECT_EQ(IntersectLines(&out, &a1, &a2, &da, &c1, &c2, &da, nullptr, nullptr), GMP_E_PARALLEL);
    // A line given by two equal points is reported as unexpected input even though the two
    // directions passed are equal, so this check wins over the parallel one.
    EXPECT_EQ(IntersectLines(&out, &a1, &a1, &da, &c1, &c2, &da, nullptr, nullptr), E_UNEXPECTED);
}

TEST(Numerics, CircleIntersections) {
    Point3DC o(0, 0, kUndefined), out1, out2;
    Point3DC l0(-20, 0, kUndefined), l10(-20, 10, kUndefined), lfar(-20, 10.001, kUndefined);
    // The points come in the order in which the direction meets them: heading along +x from x =
    // -20, first x = -10, then x = 10.
    ASSERT_EQ(IntersectLineCircle(&out1, &out2, &l0, 0, &o, 10, 1e-6), S_OK);
    EXPECT_NEAR(out1.GetX(), -10, 1e-9);
    EXPECT_NEAR(out2.GetX(), 10, 1e-9);
    EXPECT_NEAR(out2.GetY(), 0, 1e-9);
    ASSERT_EQ(IntersectLineCircle(&out1, &out2, &l10, 0, &o, 10, 1e-3), S_OK);
    EXPECT_NEAR(out1.GetX(), 0, 1e-4);
    EXPECT_NEAR(out1.GetY(), 10, 1e-9);
    // A tangent line fills only the first point and empties the second, so callers can count the
    // solutions by testing out2.
    EXPECT_TRUE(out2.IsEmpty());
    EXPECT_EQ(IntersectLineCircle(&out1, &out2, &lfar, 0, &o, 10, 1e-3), GMP_E_NOINTERSECTION);
    EXPECT_EQ(IntersectLineCircle(&out1, nullptr, &l0, 0, &o, 10, 0), E_INVALIDARG);
    // A line that misses by less than the tolerance touches once, at the foot of the
    // centre, rather than giving undefined points.
    for (double miss : {1e-11, 5e-11, 8e-11}) {
        Point3DC lnear(-20, 10 + miss, kUndefined);
        ASSERT_EQ(IntersectLineCircle(&out1, &out2, &lnear, 0, &o, 10, 1e-3), S_OK) << miss;
        EXPECT_NEAR(out1.GetX(), 0, 1e-4) << miss;
        EXPECT_NEAR(out1.GetY(), 10, 1e-9) << miss;
        EXPECT_TRUE(out2.IsEmpty()) << miss;
    }

    // Random secants: both points lie on the circle and on the line.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-10, 10), a(0, 2 * kPi);
    for (int i = 0; i < 100; ++i) {
        Point3DC c(u(rng), u(rng), kUndefined);
        // The line's base point is at most 7 from the centre in each axis, so under 10 in all,
        // while the radius is at least 15. It lies inside the circle, and a line in any direction
        // must cut twice.
        Point3DC lp(c.GetX() + 0.7 * u(rng), c.GetY() + 0.7 * u(rng), kUndefined);
        const double t = a(rng), r = 15 + std::fabs(u(rng));
        ASSERT_EQ(IntersectLineCircle(&out1, &out2, &lp, t, &c, r, 1e-9), S_OK);
        for (Point3DC* p : {&out1, &out2}) {
            EXPECT_NEAR(GetDistanceDirection(p, &c, nullptr, nullptr), r, 1e-6);
            double along, across;
            ToLocal(&lp, &t, p, &along, &across);
            EXPECT_NEAR(across, 0, 1e-9);
        }
    }

    Point3DC c8(8, 0, kUndefined), c11(11, 0, kUndefined);
    // The sign of a radius, used elsewhere for the turn, is ignored here. Centres 8 apart with
    // radii 5 meet at x = 4 and y = -3 and 3, the negative y first.
    ASSERT_EQ(IntersectCircles(&out1, &out2, &o, 5, &c8, -5), S_OK);
    EXPECT_NEAR(out1.GetX(), 4, 1e-12);
    EXPECT_NEAR(out1.GetY(), -3, 1e-12);
    EXPECT_NEAR(out2.GetY(), 3, 1e-12);
    // Centres 11 apart are out of reach for radii that sum to 10, and the point left from the
    // previous call has to be cleared.
    EXPECT_EQ(IntersectCircles(&out1, &out2, &o, 5, &c11, 5), GMP_E_NOINTERSECTION);
    EXPECT_TRUE(out1.IsEmpty());
    // Touching circles whose cosine rounds just past 1 give the touching point twice.
    const Point3DC t1(93.0960277796406, -12.767626674514148, kUndefined);
    const Point3DC t2(46.653205467634585, -14.882653844510362, kUndefined);
    const double tr1 = 31.36974971425352, tr2 = 15.121207301432717;
    ASSERT_EQ(IntersectCircles(&out1, &out2, &t1, tr1, &t2, tr2), S_OK);
    for (Point3DC* p : {&out1, &out2}) {
        ASSERT_FALSE(p->IsEmpty());
        EXPECT_NEAR(GetDistanceDirection(p, &t1, nullptr, nullptr), tr1, 1e-9);
        EXPECT_NEAR(GetDistanceDirection(p, &t2, nullptr, nullptr), tr2, 1e-9);
    }
}

TEST(Numerics, ArcsAndCircles) {
    Point3DC s(0, 0, kUndefined), e(10, 0, kUndefined), centre;
    double len, dir, sweep, cdir, clen;
    const double rHalf = 5.0000005, rNeg = -10, rSmall = 4.9999;
    ASSERT_EQ(ArcFromChord(&s, &e, &rHalf, &len, &dir, &sweep, &centre, &cdir, &clen), S_OK);
    // A radius just above half the chord is taken as an exact half circle. Without that the sweep
    // would be 2 asin(5 / 5.0000005), about 0.0009 short of pi, and this comparison would fail.
    EXPECT_DOUBLE_EQ(sweep, kPi);
    ASSERT_EQ(ArcFromChord(&s, &e, &rNeg, &len, &dir, &sweep, &centre, &cdir, &clen), S_OK);
    // A negative radius turns counterclockwise and gives a negative sweep: -2 asin(5 / 10) = -pi /
    // 3. The arc leaves at -pi / 6, half the sweep from the chord, and its centre lies to the left
    // of the chord.
    EXPECT_NEAR(sweep, -kPi / 3, 1e-12);
    EXPECT_NEAR(dir, -kPi / 6, 1e-12);
    EXPECT_NEAR(centre.GetX(), 5, 1e-12);
    EXPECT_NEAR(centre.GetY(), 5 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(len, 10 * kPi / 3, 1e-12);
    EXPECT_DOUBLE_EQ(clen, 10);
    // No circle of radius 4.9999 can span a chord of 10. Each output may be null.
    EXPECT_EQ(ArcFromChord(&s, &e, &rSmall, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              GMP_E_RADIUSTOOSMALL);
    // Random chords: the centre lies at the radius from both ends.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-100, 100);
    for (int i = 0; i < 100; ++i) {
        Point3DC a(u(rng), u(rng), kUndefined), b(u(rng), u(rng), kUndefined);
        const double c = GetDistanceDirection(&b, &a, nullptr, nullptr);
        // The radius exceeds half the chord by at least 1, which keeps it clear of both the
        // refusal and the half-circle case. Its sign alternates to cover both turns.
        const double r = (i % 2 ? 1 : -1) * (c / 2 + 1 + std::fabs(u(rng)));
        ASSERT_EQ(ArcFromChord(&a, &b, &r, nullptr, nullptr, nullptr, &centre, nullptr, nullptr), S_OK);
        EXPECT_NEAR(GetDistanceDirection(&a, &centre, nullptr, nullptr), std::fabs(r), 1e-8);
        EXPECT_NEAR(GetDistanceDirection(&b, &centre, nullptr, nullptr), std::fabs(r), 1e-8);
    }

    Point3DC cc(1, 1, kUndefined);
    double y;
    const double x4 = 4, x7 = 7, rp = 5, rm = -5;
    // The sign of the radius picks the upper or lower half of the circle. At x = 4 the centre is 3
    // away, so y is 1 + 4 = 5 or 1 - 4 = -3; x = 7 is 6 away and has no point.
    ASSERT_EQ(CircleYAtX(&y, &x4, &cc, &rp), S_OK);
    EXPECT_DOUBLE_EQ(y, 5);
    ASSERT_EQ(CircleYAtX(&y, &x4, &cc, &rm), S_OK);
    EXPECT_DOUBLE_EQ(y, -3);
    EXPECT_EQ(CircleYAtX(&y, &x7, &cc, &rp), GMP_E_OUTOFRANGE);
    // From x = -2 to 2 on a circle of radius 2 centred at x = 0 the arc is half the circumference,
    // 2 pi. An end at 2.1 lies off the circle and is refused.
    ASSERT_EQ(ArcLengthBetweenX(&len, 0, 2, -2, 2), S_OK);
    EXPECT_DOUBLE_EQ(len, 2 * kPi);
    EXPECT_EQ(ArcLengthBetweenX(&len, 0, 2, -2, 2.1), GMP_E_OUTSIDECIRCLE);
    EXPECT_DOUBLE_EQ(GetCircumference(&rm), 10 * kPi);
}

TEST(Numerics, ArcExtremesAndQuadrants) {
    uint8_t f[4];
    // The flags tell which multiples of pi / 2 the arc touches, its ends included. With -1 it runs
    // counterclockwise from 0 to pi / 2 and touches those two; with 1 it goes the long way round
    // and touches all four.
    GetArcExtremes(0, kPi / 2, -1, &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), (std::vector<int>{1, 1, 0, 0}));
    GetArcExtremes(0, kPi / 2, 1, &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), (std::vector<int>{1, 1, 1, 1}));
    // Equal start and end angles mean a full circle, not an empty arc.
    GetArcExtremes(1, 1, 1, &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), (std::vector<int>{1, 1, 1, 1}));
    GetArcExtremes(3, 2, 1, &f[0], &f[1], &f[2], &f[3]);  // clockwise through nothing
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), (std::vector<int>{0, 0, 0, 0}));
    GetArcExtremes(kUndefined, 2, 1, &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), (std::vector<int>{0, 0, 0, 0}));

    struct {
        double a1, a2;
        // q is 1, 2, 3 or 4 when the only axis passed is at 0, pi / 2, pi or 3 pi / 2. Order does
        // not matter: 0.1 and 6.0 pass 0 either way. From 0.1 to 3.5 two axes are passed, so the
        // answer is 0, as it is for none.
        uint32_t q;
    } cases[] = {{0.1, 6.0, 1}, {6.0, 0.1, 1}, {0.1, 2.0, 2}, {2.0, 3.5, 3}, {3.5, 5.0, 4},
                 {0.1, 0.2, 0}, {0.1, 3.5, 0}, {kUndefined, 1, 0}, {-0.1, 0.1, 1},
                 {kPi / 2, kPi, 2}, {0, kPi / 2, 2}};
    for (const auto& c : cases) EXPECT_EQ(GetQuadrantCrossing(c.a1, c.a2), c.q) << c.a1 << " " << c.a2;
}

TEST(Numerics, SolveCubicClosedForms) {
    struct {
        double a, b, c, d;
        // Real roots are listed once each, so a triple root counts as one. Zero leading
        // coefficients step down to a quadratic, a linear or a constant equation, and an undefined
        // coefficient gives no roots.
        std::vector<double> roots;
    } cases[] = {
        {1, -6, 11, -6, {1, 2, 3}},
        {1, 0, 0, -8, {2}},
        {0, 1, -3, 2, {1, 2}},
        {0, 0, 0, 5, {}},
        {0, 0, 2, -3, {1.5}},
        {0, 1, 2, 5, {}},
        {0, 1, -2, 1, {1}},
        {2, -4, -22, 24, {-3, 1, 4}},
        {1, -3, 3, -1, {1}},          // triple root
        {1, -6, 9, 0, {0, 3}},        // double root at 3
        {-1, 0, 0, 27, {3}},
        {kUndefined, 1, 1, 1, {}},
    };
    for (const auto& c : cases) {
        double r[3];
        const uint32_t n = SolveCubic(c.a, c.b, c.c, c.d, r);
        ASSERT_EQ(n, c.roots.size()) << c.a << " " << c.b << " " << c.c << " " << c.d;
        std::vector<double> got(r, r + n);
        // The expected roots are ascending, so the results are sorted before they are compared and
        // the solver stays free to return them in another order.
        std::sort(got.begin(), got.end());
        for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], c.roots[i], 1e-6) << i;
        // Slots past the returned count must be set to undefined; r starts uninitialised.
        for (uint32_t i = n; i < 3; ++i) EXPECT_TRUE(IsUndefined(r[i]));
    }
    // A negative argument needs its sign handled apart, because std::pow gives NaN for a negative
    // base with a fractional exponent.
    EXPECT_DOUBLE_EQ(CubeRoot(-27), -3);
    EXPECT_DOUBLE_EQ(CubeRoot(0), 0);
    EXPECT_TRUE(IsUndefined(CubeRoot(kUndefined)));
}
