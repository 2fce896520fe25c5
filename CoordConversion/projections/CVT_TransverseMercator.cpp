#include "projections/CVT_TransverseMercator.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Allowance beyond half the zone width (just below one degree).
constexpr double kZoneAllowance = 0.01745329251994;
// The series below hold to a metre within 9 degrees of the central meridian (to a millimetre
// within about 4); beyond, whatever the zone width, their answer is no point of the map
// (kilometres off at 30 degrees) and is refused.
constexpr double kSeriesReach = 9 * 0.017453292519943295;
// The footpoint map contracts by about 3n per step; a few steps suffice.
constexpr int kMaxFootpointSteps = 100;

struct TmValuesS {
    double fe, fn, phi0, lam0, k0, w;
};

TmValuesS CheckedTmValues(double fe, double fn, double phi0, double lam0, double k0, double w,
                          bool forward) {
    if (phi0 < -kPi / 2 || phi0 > kPi / 2)
        ThrowError(20, "Invalid Transverse Mercator Projection Parameter: Latitude of Origin", 0);
    if (lam0 < -kPi || lam0 > kPi)
        ThrowError(20,
                   forward ? "Invalid Transverse Mercator Projection Parameter:Central Meridian"
                           : "Invalid Transverse Mercator Projection Parameter: Central Meridian",
                   0);
    if (std::fabs(k0) < 0.9 || std::fabs(k0) > 1.1)
        ThrowError(20,
                   forward ? "Invalid Transverse Mercator Projection Parameter:Scale Factor"
                           : "Invalid Transverse Mercator Projection Parameter: Scale Factor",
                   0);
    if (w <= 0 || w > 2.001 * kPi)
        ThrowError(20,
                   forward ? "Invalid Transverse Mercator Projection Parameter:zone width"
                           : "Invalid Transverse Mercator Projection Parameter: zone width",
                   0);
    return {fe, fn, phi0, lam0, k0, w};
}

TmValuesS TmValuesOf(const ProjectionParamImplC& record, bool forward) {
    if (const auto* tm = dynamic_cast<const TransverseMercatorPrjParamImplC*>(&record))
        return CheckedTmValues(tm->GetFalseEasting(), tm->GetFalseNorthing(),
                               tm->GetLatitudeOfOrigin(), tm->GetCentralMeridian(),
                               tm->GetScaleFactor(), tm->GetZoneWidth(), forward);
    if (const auto* xx = dynamic_cast<const TransverseMercatorXXPrjParamImplC*>(&record))
        return CheckedTmValues(xx->GetFalseEasting(), xx->GetFalseNorthing(),
                               xx->GetLatitudeOfOrigin(), xx->GetCentralMeridian(),
                               xx->GetScaleFactor(), xx->GetZoneWidth(), forward);
    if (const auto* utm = dynamic_cast<const UtmPrjParamImplC*>(&record)) {
        const uint16_t zone = utm->GetZoneNumber();
        if (zone < 1 || zone > 60)
            ThrowError(20,
                       forward
                           ? "Invalid Universe Transverse Mercator Projection Parameter: zone number"
                           : "Invalid Universal Transverse Mercator Projection Parameter",
                       0);
        return {500000.0, utm->GetHemisphere() == 0 ? 0.0 : 10000000.0, 0.0,
                (6.0 * zone - 183.0) * kPi / 180.0, 0.9996, 6.0 * kPi / 180.0};
    }
    ThrowError(20, "Wrong Projection Type", 0);
}
}  // namespace

TransverseMercatorConstS SetUpTransverseMercator(const ProjectionParamImplC& record, double a,
                                                 double f, bool forward) {
    const TmValuesS v = TmValuesOf(record, forward);
    TransverseMercatorConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.ep2 = c.e2 / (1 - c.e2);
    c.n = f / (2 - f);
    const double n = c.n, n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    c.A0 = 1 + n2 / 4 + n4 / 64;
    c.B2 = 1.5 * (n - n3 / 8);
    c.B4 = (15.0 / 16.0) * (n2 - n4 / 4);
    c.B6 = (35.0 / 48.0) * n3;
    c.B8 = (315.0 / 512.0) * n4;
    c.D2 = 1.5 * n - (27.0 / 32.0) * n3;
    c.D4 = (21.0 / 16.0) * n2 - (55.0 / 32.0) * n4;
    c.D6 = (151.0 / 96.0) * n3;
    c.D8 = (1097.0 / 512.0) * n4;
    c.falseEasting = v.fe;
    c.falseNorthing = v.fn;
    c.phi0 = v.phi0;
    c.lambda0 = v.lam0;
    c.k0 = v.k0;
    c.zoneWidth = v.w;
    c.M0 = v.phi0 == 0.0 ? 0.0 : MeridianArc(c, v.phi0);
    return c;
}

namespace {
// Sines of 2x, 4x, 6x and 8x from the sine and cosine of 2x (double-angle and sum
// formulas): one sine and cosine in place of four sines.
struct MultipleSinesS {
    double s2, s4, s6, s8;
};
MultipleSinesS MultipleSines(double s2, double c2) {
    const double s4 = 2 * s2 * c2, c4 = (c2 - s2) * (c2 + s2);
    return {s2, s4, s4 * c2 + c4 * s2, 2 * s4 * c4};
}

double MeridianArcOf(const TransverseMercatorConstS& c, double phi, const MultipleSinesS& m) {
    return c.a / (1 + c.n) * (c.A0 * phi - c.B2 * m.s2 + c.B4 * m.s4 - c.B6 * m.s6 + c.B8 * m.s8);
}
}  // namespace

double MeridianArc(const TransverseMercatorConstS& c, double phi) {
    return MeridianArcOf(c, phi, MultipleSines(std::sin(2 * phi), std::cos(2 * phi)));
}

void TransverseMercatorForward(const TransverseMercatorConstS& c, double phi, double lam,
                               double& northing, double& easting, double& pointScale,
                               double& convergence, SinCosMemoC* memo) {
    double dl = lam - c.lambda0;
    if (dl > kPi)
        dl -= kTwoPi;
    else if (dl < -kPi)
        dl += kTwoPi;
    if (std::fabs(dl) - kZoneAllowance > c.zoneWidth / 2)
        ThrowError(21, "Point outside zone width", 0);
    if (std::fabs(dl) > kSeriesReach) ThrowError(21, "Point beyond the reach of the TM series", 0);

    double sinPhi, cosPhi;
    SinCos(memo, phi, sinPhi, cosPhi);
    const double t = std::tan(phi), T = t * t;
    const double eta2 = c.ep2 * cosPhi * cosPhi, eta4 = eta2 * eta2;
    const double nu = c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi);
    const double A = dl * cosPhi, A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A,
                 A6 = A5 * A;

    easting = c.falseEasting +
              c.k0 * nu *
                  (A + (1 - T + eta2) * A3 / 6 +
                   (5 - 18 * T + T * T + 14 * eta2 - 58 * T * eta2) * A5 / 120);
    northing = c.falseNorthing +
               c.k0 * (MeridianArcOf(c, phi, MultipleSines(2 * sinPhi * cosPhi,
                                                           (cosPhi - sinPhi) * (cosPhi + sinPhi))) -
                       c.M0 +
                       nu * t *
                           (A2 / 2 + (5 - T + 9 * eta2 + 4 * eta4) * A4 / 24 +
                            (61 - 58 * T + T * T + 270 * eta2 - 330 * T * eta2) * A6 / 720));
    pointScale = c.k0 * (1 + (1 + eta2) * A2 / 2 +
                         (5 - 4 * T + 42 * eta2 + 13 * eta4 - 28 * c.ep2) * A4 / 24 +
                         (61 - 148 * T + 16 * T * T) * A6 / 720);
    convergence = dl * sinPhi * (1 + (A2 / 3) * (1 + 3 * eta2 + 2 * eta4) + (A4 / 15) * (2 - T));
}

void TransverseMercatorInverse(const TransverseMercatorConstS& c, double N, double E,
                               double& lat, double& lon) {
    if (!std::isfinite(N) || !std::isfinite(E))
        ThrowError(21, "Invalid TM Coordinates: not a finite number", 0);
    const double mu = (1 + c.n) * (N - c.falseNorthing + c.k0 * c.M0) / (c.A0 * c.a * c.k0);
    if (mu >= kPi / 2 || mu <= -kPi / 2)
        ThrowError(21, "Invalid TM Coordinates: northing not within projection", 0);

    // The footpoint latitude is the fixed point of the arc series solved for phi; the
    // inverse series in n (to n^4) starts it within about 1e-13, so that one step
    // usually meets the 1e-10 test.
    const MultipleSinesS m0 = MultipleSines(std::sin(2 * mu), std::cos(2 * mu));
    double phi1 = mu + c.D2 * m0.s2 + c.D4 * m0.s4 + c.D6 * m0.s6 + c.D8 * m0.s8;
    for (int step = 0;; ++step) {
        if (step == kMaxFootpointSteps)
            ThrowError(21, "Invalid TM Coordinates: footpoint latitude does not converge", 0);
        const MultipleSinesS m = MultipleSines(std::sin(2 * phi1), std::cos(2 * phi1));
        const double next = mu + (c.B2 * m.s2 - c.B4 * m.s4 + c.B6 * m.s6 - c.B8 * m.s8) / c.A0;
        const double change = std::fabs(next - phi1);
        phi1 = next;
        if (change <= 1e-10) break;
    }

    const double cs = std::cos(phi1), sn = std::sin(phi1);
    const double t1 = sn / cs, T1 = t1 * t1;
    const double eta2 = c.ep2 * cs * cs, eta4 = eta2 * eta2;
    const double nu1 = c.a / std::sqrt(1 - c.e2 * sn * sn);
    const double d = (E - c.falseEasting) / (nu1 * c.k0);
    const double d2 = d * d, d3 = d2 * d, d4 = d3 * d, d5 = d4 * d, d6 = d5 * d;

    lat = phi1 - (1 + eta2) * t1 / 2 * d2 +
          (5 + 3 * T1 + 6 * eta2 - 6 * eta2 * T1 - 3 * eta4 - 9 * T1 * eta4) * t1 / 24 * d4 -
          (61 + 90 * T1 + 45 * T1 * T1 + 107 * eta2 - 162 * T1 * eta2 - 45 * T1 * T1 * eta2) *
              t1 / 720 * d6;
    lon = c.lambda0 +
          (d - (1 + 2 * T1 + eta2) * d3 / 6 +
           (5 + 28 * T1 + 24 * T1 * T1 + 6 * eta2 + 8 * T1 * eta2) * d5 / 120) /
              cs;
    // The inverse series answer a grid point mapped at the reach a little beyond it (1.6e-7
    // radians at 9 degrees): the allowance keeps every point the forward maps invertible.
    constexpr double kInverseAllowance = 1e-5;
    if (!(std::fabs(std::remainder(lon - c.lambda0, kTwoPi)) <= kSeriesReach + kInverseAllowance) ||
        !(std::fabs(lat) <= kPi / 2))
        ThrowError(21, "Invalid TM Coordinates: beyond the reach of the series", 0);
}

}  // namespace CVT
