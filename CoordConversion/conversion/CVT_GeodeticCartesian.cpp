#include "conversion/CVT_GeodeticCartesian.h"

#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <optional>

namespace CVT {

namespace {

// The solution objects of the last two ellipsoids this thread met: a chain of steps meets
// the WGS84 and the local one.
const GeographicLib::Geocentric& EarthOf(double a, double f) {
    struct SlotS {
        double a = 0, f = 0;
        std::optional<GeographicLib::Geocentric> earth;
    };
    thread_local SlotS slots[2];
    thread_local int next = 0;
    for (SlotS& s : slots)
        if (s.earth && s.a == a && s.f == f) return *s.earth;
    SlotS& s = slots[next];
    next = 1 - next;
    s.earth.emplace(a, f);
    s.a = a;
    s.f = f;
    return *s.earth;
}

}  // namespace

void GeodeticToCartesian(double a, double f, const double in[3], double out[3], SinCosMemoC* memo) {
    const double phi = in[0], lam = in[1], h = std::isnan(in[2]) ? 0.0 : in[2];
    const double e2 = 2 * f - f * f;
    double s, cphi, slam, clam;
    SinCos(memo, phi, s, cphi);
    SinCos(memo, lam, slam, clam);
    const double N = a / std::sqrt(1 - e2 * s * s);
    out[0] = (N + h) * cphi * clam;
    out[1] = (N + h) * cphi * slam;
    out[2] = ((1 - e2) * N + h) * s;
}

void CartesianToGeodetic(double a, double f, const double in[3], double out[3], SinCosMemoC* memo) {
    const double X = in[0], Y = in[1], Z = in[2];
    const double b = (1 - f) * a;
    const double e2 = 2 * f - f * f;
    if (X == 0 && Y == 0) {
        // The south polar axis belongs to the south pole.
        out[0] = Z == 0 ? 0.0 : (Z > 0 ? 1.5707963267948966 : -1.5707963267948966);
        out[1] = 0.0;
        out[2] = std::fabs(Z) - b;
        return;
    }
    const double p2 = X * X + Y * Y, p = std::sqrt(p2);
    // Bowring's closed form holds to 0.03 mm more than a degree from the polar axis and within
    // 40 km of the ellipsoid. Nearer the axis its height p / cos(phi) - N loses metres (0.3 m at
    // 1 cm from the axis), and far above the ellipsoid its one evaluation drifts (0.16 m at
    // 10,000 km): there GeographicLib's solution, which holds to a few nanometres everywhere.
    // The tests on the squares of the distances from the axis and the centre.
    const double r2 = p2 + Z * Z;
    const bool closedHolds = p2 >= 0.0004 * r2 && (b <= 20000 || r2 >= (b - 20000) * (b - 20000)) &&
                             r2 <= (a + 20000) * (a + 20000);
    if (!closedHolds && std::isfinite(a) && a > 0 && std::isfinite(f) && f < 1) {
        double latD, lonD, h;
        EarthOf(a, f).Reverse(X, Y, Z, latD, lonD, h);
        const double phi = latD * (3.141592653589793 / 180);
        if (memo) {
            double s, c;
            memo->Get(phi, s, c);
        }
        out[0] = phi;
        out[1] = std::atan2(Y, X);
        out[2] = h;
        return;
    }
    const double theta = std::atan2(Z * a, p * b);
    const double st = std::sin(theta), ct = std::cos(theta);
    const double phi = std::atan2(Z + (a * a * e2 / b) * st * st * st, p - e2 * a * ct * ct * ct);
    double s, c;
    SinCos(memo, phi, s, c);
    out[0] = phi;
    out[1] = std::atan2(Y, X);
    out[2] = p / c - a / std::sqrt(1 - e2 * s * s);
}

}  // namespace CVT
