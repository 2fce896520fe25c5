// The quadratic parabola: the worked curve, lengths against the closed form, points at
// stations against a root of the closed-form length, feet against a brute-force nearest
// point, the stored form and the refused operations.
#include <gtest/gtest.h>

#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Parabola2.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;
using Bytes = std::vector<uint8_t>;

namespace {


// Grades are passed as slopes and stored as angles, hence the atan. The stored length is set to 0
// so that the curve works out its own length from the geometry.
Parabola2C Make(double x0, double y0, double x1, double y1, double g0, double g1) {
    Parabola2C c(Proj());
    EXPECT_EQ(c.SetStartPoint(P(x0, y0)), S_OK);
    EXPECT_EQ(c.SetEndPoint(P(x1, y1)), S_OK);
    c.SetGradeAngles(std::atan(g0), std::atan(g1));
    c.SetStoredLength(0.0);
    return c;
}

// The closed-form length of y = a u^2 + b u from 0 to u.
double ClosedLength(double a, double b, double u) {
    // With a = 0 the general formula would divide by zero. The curve is then a straight line, for
    // example b = 0.75 and u = 4 give 5.
    if (a == 0) return u * std::sqrt(1 + b * b);
    // F is twice the antiderivative of sqrt(1 + s^2). Substituting the slope s = 2 a u + b brings
    // in another factor 2 a, which together make the divisor 4 a.
    auto F = [](double s) { return s * std::sqrt(1 + s * s) + std::asinh(s); };
    return (F(2 * a * u + b) - F(b)) / (4 * a);
}

// The bytes keep the machine's own order, so the stored form is compared with doubles exactly as
// they lie in memory.
Bytes F64(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

}  // namespace

TEST(Parabola2, WorkedCurve) {
    Parabola2C c = Make(0, 100, 100, 101, -0.01, 0.03);
    EXPECT_FALSE(c.IsEmpty());
    ASSERT_EQ(c.Calculate(), S_OK);
    double a = 0, b = 0, cc = 0;
    c.GetCoefficients(&a, &b, &cc);
    // a is the change of grade over twice the length, 0.04 / 200 = 0.0002, and the parameter is 1
    // / (2 a) = 2500.
    EXPECT_NEAR(a, 0.0002, 1e-15);
    EXPECT_NEAR(c.GetParameter(), 2500, 1e-9);
    Point3DC p;
    double dir = 0, rad = 0;
    ASSERT_EQ(c.GetPointAt(50, 0, &p, 0, 0, &dir, &rad), S_OK);
    // At u = 50 the fall of 0.5 from the start grade and the rise of 0.0002 * 2500 = 0.5 cancel,
    // so the height is 100 again. The slope there is -0.01 + 0.02 = 0.01.
    EXPECT_NEAR(p.GetY(), 100.0, 1e-12);
    EXPECT_NEAR(dir, std::atan(0.01), 1e-15);
    double u = 0, y = 0;
    bool crest = true;
    // The slope is zero at u = 0.01 / 0.0004 = 25, where y = 100 - 0.25 + 0.125 = 99.875. crest
    // starts true, so false shows that it was written.
    EXPECT_TRUE(c.GetVertex(&u, &y, &crest));
    EXPECT_NEAR(u, 25, 1e-12);
    EXPECT_NEAR(y, 99.875, 1e-12);
    EXPECT_FALSE(crest);
    EnvelopeC env;
    ASSERT_EQ(c.GetEnvelope(env), S_OK);
    // The lowest point is the vertex, below both ends, so an envelope built from the end points
    // alone would miss it.
    EXPECT_NEAR(env.GetMinY(), 99.875, 1e-12);
    EXPECT_EQ(env.GetMaxY(), 101.0);
    // The sign of the radius follows the turn: negative where the grade increases, positive for
    // the swapped grades below.
    EXPECT_NEAR(c.GetStartRadius(), -std::pow(1.0001, 1.5) / 0.0004, 1e-9);
    Parabola2C swapped = Make(0, 100, 100, 101, 0.03, -0.01);
    EXPECT_GT(swapped.GetStartRadius(), 0);
    EXPECT_GT(swapped.GetEndRadius(), 0);
    // The tangent point: where the end tangents meet.
    EXPECT_NEAR(c.GetTangentPoint()->GetX(), 50, 1e-9);
    EXPECT_NEAR(c.GetTangentPoint()->GetY(), 99.5, 1e-9);
    // The full length reaches the end point; an offset moves to the right of the tangent.
    ASSERT_EQ(c.GetPointAt(c.GetLength(), 1, &p, 2, 0, &dir, nullptr), S_OK);
    EXPECT_NEAR(p.GetX(), 100 + std::sin(dir), 1e-4);
    EXPECT_NEAR(p.GetY(), 101 - std::cos(dir), 1e-4);
    // Measure 0 station and offset of a point 2 above the curve at u = 50.
    Point3DC q = P(50, 102), foot;
    double st = 0, off = 0;
    ASSERT_EQ(c.GetStationOffset(&q, 0, &foot, 0, &st, &off, &dir), S_OK);
    // In measure 0 the offset is vertical, exactly 2 here; measured square to the curve it would
    // be about 1.9999. The station is still a length along the curve.
    EXPECT_NEAR(off, 2, 1e-12);
    EXPECT_EQ(foot.GetX(), 50.0);
    EXPECT_NEAR(st, ClosedLength(a, b, 50), 1e-5);
    EXPECT_EQ(c.GetStationOffset(&q, 1, &foot, 0, &st, &off, &dir), E_NOTIMPL);
    Point3DC far = P(150, 0);
    EXPECT_EQ(c.GetStationOffset(&far, 0, &foot, 0, &st, &off, &dir), GMP_E_OUTOFRANGE);
}

TEST(Parabola2, LengthsAgainstClosedForm) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> g(-0.45, 0.45), steep(-3, 3), dx(1, 400);
    for (int it = 0; it < 200; ++it) {
        // The slope lies between the two end grades, so even runs stay within 0.45, where the
        // length series applies. Odd runs reach 3, far past the series limit of 0.999.
        const bool bSeries = it % 2 == 0;
        const double g0 = bSeries ? g(rng) : steep(rng), g1 = bSeries ? g(rng) : steep(rng);
        const double d = dx(rng);
        // The end height 0 generally disagrees with the grades. That does no harm, since the
        // oracle uses the coefficients which the curve itself reports.
        Parabola2C c = Make(0, 0, d, 0, g0, g1);
        double a = 0, b = 0;
        c.GetCoefficients(&a, &b, nullptr);
        EXPECT_NEAR(c.GetLength(), ClosedLength(a, b, d), 1e-5) << g0 << " " << g1 << " " << d;
    }
    // Equal grades: a straight line; the series keeps the sign of u before the start.
    double v = 0;
    ASSERT_TRUE(GetParabolaLengthSeries(0, 0.3, -3, &v, 1e-5));
    EXPECT_NEAR(v, -3 * std::sqrt(1.09), 1e-15);
    ASSERT_TRUE(GetParabolaLength(-4, 5, 0, 0.3, &v));
    EXPECT_NEAR(v, 9 * std::sqrt(1.09), 1e-12);
    // The slope at u = 3 is 2 * 0.1 * 3 + 0.5 = 1.1, so the series declines and the caller has to
    // take another way.
    EXPECT_FALSE(GetParabolaLengthSeries(0.1, 0.5, 3, &v, 1e-5));  // slope beyond 0.999
    Parabola2C straight = Make(0, 0, 10, 2, 0.2, 0.2);
    EXPECT_NEAR(straight.GetLength(), 10 * std::sqrt(1.04), 1e-12);
    // A stored length of 0 is recomputed on a projected reference.
    Parabola2C geo = Make(0, 0, 10, 2, 0.1, 0.3);
    // On a geographic reference the stored 0 is returned as it is.
    geo.SetSpatialReference(GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC));
    EXPECT_EQ(geo.GetLength(), 0.0);
}

TEST(Parabola2, PointsAndFeetAgainstOracles) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> g(-1.5, 1.5), dx(20, 300), f(0.02, 0.98), off(-5, 5);
    // Repeating the runs with the start at x = 1e5 shows that large coordinates do not spoil the
    // accuracy of the local solution.
    for (double x0 : {0.0, 1e5}) {
        for (int it = 0; it < 60; ++it) {
            const double g0 = g(rng), g1 = g(rng), d = dx(rng), y0 = off(rng);
            if (std::fabs(g1 - g0) < 1e-3) continue;
            // A parabola climbs by its mean grade times the length, so this end height makes the
            // end points and the two grades agree.
            Parabola2C c = Make(x0, y0, x0 + d, y0 + (g0 + g1) / 2 * d, g0, g1);
            double a = 0, b = 0;
            c.GetCoefficients(&a, &b, nullptr);
            auto Y = [&](double u) { return a * u * u + b * u + y0; };
            // Measure 2: the local x where the closed-form length reaches the station.
            const double s = f(rng) * c.GetLength();
            // The solver overwrites this limit with the number of iterations it used, so it is set
            // to 100 again before the second solve.
            boost::uintmax_t iters = 100;
            const auto r = boost::math::tools::toms748_solve(
                [&](double u) { return ClosedLength(a, b, u) - s; }, 0.0, d,
                boost::math::tools::eps_tolerance<double>(50), iters);
            const double ur = (r.first + r.second) / 2;
            Point3DC p;
            double dir = 0;
            ASSERT_EQ(c.GetPointAt(s, 0, &p, 2, 0, &dir, nullptr), S_OK);
            EXPECT_NEAR(p.GetX(), x0 + ur, 2e-5);
            EXPECT_NEAR(p.GetY(), Y(ur), 4e-5);
            // Measure 2 feet of a point near the curve against a brute-force nearest point.
            const double uq = f(rng) * d, o = off(rng);
            const double th = std::atan(2 * a * uq + b);
            // The query point is o to the right of the tangent at uq. On a strongly bent curve
            // another point may be nearer, so uq itself is not taken as the expected foot.
            const double qx = x0 + uq + o * std::sin(th), qy = Y(uq) - o * std::cos(th);
            auto dist2 = [&](double u) { return (x0 + u - qx) * (x0 + u - qx) + (Y(u) - qy) * (Y(u) - qy); };
            double best = 0, bestD = 1e300;
            // The coarse scan picks the right valley first, because the squared distance can have
            // more than one minimum and Brent's method finds only a local one.
            for (int k = 0; k <= 4000; ++k) {
                const double uk = d * k / 4000;
                if (dist2(uk) < bestD) bestD = dist2(uk), best = uk;
            }
            const auto m = boost::math::tools::brent_find_minima(dist2, std::fmax(0.0, best - d / 4000),
                                                                 std::fmin(d, best + d / 4000), 50);
            if (m.first < 1e-3 || m.first > d - 1e-3) continue;  // the nearest point is an end
            // Refine to a root of the squared distance's derivative.
            auto slope = [&](double u) { return (x0 + u - qx) + (Y(u) - qy) * (2 * a * u + b); };
            iters = 100;
            const double lo = m.first - 1e-3, hi = m.first + 1e-3;
            // Without a change of sign the window does not bracket a root and the solver cannot
            // start, so the sample is skipped.
            if (slope(lo) * slope(hi) > 0) continue;
            const auto fr = boost::math::tools::toms748_solve(slope, lo, hi,
                                                              boost::math::tools::eps_tolerance<double>(50), iters);
            const double um = (fr.first + fr.second) / 2;
            Point3DC q = P(qx, qy), foot;
            double st = 0, of = 0;
            ASSERT_EQ(c.GetStationOffset(&q, 2, &foot, 0, &st, &of, &dir), S_OK);
            EXPECT_NEAR(foot.GetX(), x0 + um, 1e-6) << x0;
            EXPECT_NEAR(foot.GetY(), Y(um), 1e-6) << x0;
            EXPECT_NEAR(std::fabs(of), std::sqrt(dist2(um)), 1e-6);
            EXPECT_NEAR(st, ClosedLength(a, b, um), 1e-4);
        }
    }
}

TEST(Parabola2, StoredFormAndRefusals) {
    Parabola2C c = Make(0, 100, 100, 101, -0.01, 0.03);
    c.SetDefinitionCode(3);
    const double L = c.GetLength();
    StreamC s(100);
    ASSERT_EQ(c.Save(s, true, true), S_OK);
    // Eight leading bytes are followed by three doubles: the start angle, the end angle and the
    // length.
    Bytes expected = {0x00, 0x01, 0x20, 0x00, 0x00, 0x00, 0x03, 0x00};
    for (double v : {std::atan(-0.01), std::atan(0.03), L}) {
        const Bytes f = F64(v);
        expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength()), expected);
    s.Seek(0, 0);
    Parabola2C d(Proj());
    // The stream holds no coordinates, so the end points must be supplied separately to the curve
    // that is loaded.
    d.SetStartPoint(P(0, 100));
    d.SetEndPoint(P(100, 101));
    ASSERT_EQ(d.Load(s), S_OK);
    EXPECT_EQ(d.GetDefinitionCode(), 3);
    // Loading does not calculate the curve, yet the length is at once the stored one, bit for bit.
    EXPECT_FALSE(d.IsCalculated());
    EXPECT_EQ(d.GetLength(), L);

    Point3DCollectionC pts;
    // The collection and the line are filled beforehand so that the checks below prove that a
    // refused operation empties its outputs.
    pts.Add(P(1, 1));
    LineC l(Proj());
    l.SetPoints(P(0, 0), P(100, 200));
    double st = 0;
    EXPECT_EQ(c.Intersect(&l, &pts, 0, &st), E_NOTIMPL);
    EXPECT_EQ(pts.GetCount(), 0u);
    EXPECT_TRUE(IsUndefined(st));
    EXPECT_EQ(c.GetTangent(10, 5, &l, 0), E_NOTIMPL);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(c.Rotate(RotationC(), nullptr), E_NOTIMPL);
    EXPECT_EQ(c.Scale(TranslationC(1, 1, 1)), E_NOTIMPL);
    ASSERT_EQ(c.Translate(TranslationC(10, 5, 0)), S_OK);
    EXPECT_NEAR(c.GetTangentPoint()->GetX(), 60, 1e-9);
    EXPECT_NEAR(c.GetTangentPoint()->GetY(), 104.5, 1e-9);
    EXPECT_EQ(Parabola2C(Proj()).Translate(TranslationC(1, 1, 0)), GMP_E_EMPTY);
    // A vertical step (dx = 0) measures without crashing.
    Parabola2C z = Make(5, 0, 5, 10, 0.1, 0.2);
    Point3DC p;
    // Only failure is required, not a particular code; failing HRESULT values are negative.
    EXPECT_LT(z.GetPointAt(1, 0, &p, 2, 0, nullptr, nullptr), 0);
}
