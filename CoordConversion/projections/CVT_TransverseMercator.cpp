#include "projections/CVT_TransverseMercator.h"

#include <algorithm>
#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_InverseOnForward.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 0.017453292519943295;
// Allowance beyond half the zone width (just below one degree).
constexpr double kZoneAllowance = 0.01745329251994;
// How far inside the zone's edge the inverse brings an answer that lies just beyond it (the
// forward must then map it within kOwnForwardMetres of the grid point).
constexpr double kZoneInside = 1e-13;
// Where the Gauss-Krueger series hold to a millimetre (measured beside an exact transverse
// Mercator at every latitude, for a times |k0| up to 7.04e6 m): the forward's error grows
// as the seventh power of the longitude difference, 0.71 mm at 4 degrees; the inverse's as
// the seventh power of its answer's, 0.88 mm at 3.35 degrees (2.8 mm at 4).
constexpr double kSeriesForwardReach = 4 * kDeg;
constexpr double kSeriesInverseReach = 3.35 * kDeg;
constexpr double kMaxScaledAxis = 7.04e6, kSeriesMaxFlattening = 1.0 / 280;
// Krueger's series of sixth order hold to 10 nm within 35 degrees of the central meridian
// on the ground and to 0.02 mm within 60 (measured beside an exact transverse Mercator); their
// error grows as the seventh power of the flattening, so that at 60 degrees they keep the
// millimetre up to a flattening of 1/200 (a times |k0| up to 7.04e6 m). At 60 degrees a
// sphere's transverse Mercator has x = R atanh(sin 60).
const double kReachOverAxis = std::atanh(std::sin(60 * kDeg));
constexpr double kKrugerMaxFlattening = 1.0 / 200;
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
    const bool axis = std::isfinite(a) && a > 0;
    const bool scaledAxis = axis && a * std::fabs(v.k0) <= kMaxScaledAxis;
    c.series = scaledAxis && f >= 0 && f <= kSeriesMaxFlattening;
    if (scaledAxis && std::fabs(f) <= kKrugerMaxFlattening) {
        c.kruger.emplace(a, f, 1.0);
        double x, gamma, k;
        if (v.phi0 != 0.0) c.kruger->Forward(0, v.phi0 / kDeg, 0, x, c.krugerM0, gamma, k);
    }
    c.reach = std::fabs(v.k0) * a * kReachOverAxis;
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

namespace {
// The Gauss-Krueger series of the forward, with point scale and convergence.
void SeriesForward(const TransverseMercatorConstS& c, double phi, double dl, double& northing,
                   double& easting, double& pointScale, double& convergence, SinCosMemoC* memo) {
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

// Krueger's series at scale 1, the record's false origin and k0 applied here.
void KrugerForward(const TransverseMercatorConstS& c, double phi, double dl, double& northing,
                   double& easting, double& pointScale, double& convergence) {
    double x, y, gamma, k;
    c.kruger->Forward(0, phi / kDeg, dl / kDeg, x, y, gamma, k);
    easting = c.falseEasting + c.k0 * x;
    northing = c.falseNorthing + c.k0 * (y - c.krugerM0);
    pointScale = c.k0 * k;
    convergence = gamma * kDeg;
}
}  // namespace

void TransverseMercatorForward(const TransverseMercatorConstS& c, double phi, double lam,
                               double& northing, double& easting, double& pointScale,
                               double& convergence, SinCosMemoC* memo) {
    double dl = lam - c.lambda0;
    if (dl > kPi)
        dl -= kTwoPi;
    else if (dl < -kPi)
        dl += kTwoPi;
    // The pole lies on every meridian: it is the central meridian's, whatever its longitude.
    if (OnEveryMeridian(phi)) dl = 0;
    if (std::fabs(dl) - kZoneAllowance > c.zoneWidth / 2)
        ThrowError(21, "Point outside zone width", 0);
    if (c.series && std::fabs(dl) <= kSeriesForwardReach) {
        SeriesForward(c, phi, dl, northing, easting, pointScale, convergence, memo);
    } else {
        // More than a quarter turn from the central meridian a point lies beyond the pole,
        // where the inverse answers no northing; the pole itself is one point of the map.
        if (std::fabs(dl) > kPi / 2) {
            if (std::fabs(phi) < kPi / 2)
                ThrowError(21, "Point beyond the pole, on the far side of the central meridian", 0);
            dl = 0;
        }
        if (!c.kruger)
            ThrowError(21,
                       "Point beyond the reach of the TM series, and no other method holds on this "
                       "ellipsoid",
                       0);
        KrugerForward(c, phi, dl, northing, easting, pointScale, convergence);
    }
    if (!(std::fabs(easting - c.falseEasting) <= c.reach))
        ThrowError(21, "Point farther than 60 degrees from the central meridian", 0);
}

namespace {
// The footpoint latitude and the Gauss-Krueger series of the inverse, giving latitude and
// longitude difference; false where the answer lies beyond the series' millimetre. The
// longitude series, d (1 - (1 + 2T) d^2/6 + (5 + 28T + 24T^2) d^4/120) / cos phi1 and its
// small terms, has no zero but d = 0: a grid point far out never comes back as a small
// longitude difference, so its answer alone decides.
bool SeriesInverse(const TransverseMercatorConstS& c, double mu, double E, double& lat,
                   double& dl) {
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
    dl = (d - (1 + 2 * T1 + eta2) * d3 / 6 +
          (5 + 28 * T1 + 24 * T1 * T1 + 6 * eta2 + 8 * T1 * eta2) * d5 / 120) /
         cs;
    return std::fabs(dl) <= kSeriesInverseReach;
}
}  // namespace

namespace {
// Whether the easting alone puts the series' answer beyond their reach, so that the inverse
// need not run them. The factor of d in the longitude series, as a polynomial in d^2, stays
// above 0.83 (above 0.8 with its eta^2 terms) wherever it is taken; nu1 cos phi1 is at most
// a cos phi1 / sqrt(1 - e^2), and phi1 lies within 0.003 of mu where the series apply (their
// largest term, 3n/2 at a flattening of 1/280, is 0.0027). So the series' |dl| is at least
// r / cos(|mu| - 0.003) times their reach, r = 0.8 |x| sqrt(1 - e^2) / (|k0| a reach),
// compared here squared. Below r = 1/2 only a point beyond 60 degrees of latitude could be
// told so: the series decide there, and a point within them costs no cosine.
bool EastingBeyondSeries(const TransverseMercatorConstS& c, double mu, double E) {
    const double x = 0.8 * (E - c.falseEasting), reach = c.k0 * c.a * kSeriesInverseReach;
    const double r2 = x * x * (1 - c.e2), one = reach * reach;
    if (r2 > one) return true;
    if (4 * r2 < one) return false;
    const double cosFoot = std::cos(std::max(0.0, std::fabs(mu) - 0.003));
    return r2 > one * cosFoot * cosFoot;
}
}  // namespace

// The inverse's answer (phi, dl) beyond the zone's edge brought just inside it, where the
// forward maps that point within kOwnForwardMetres of the grid point (N, E); refused otherwise.
// Out of line: the common point never comes here.
[[gnu::noinline]] double OntoTheZoneEdge(const TransverseMercatorConstS& c, double N, double E, double phi,
                                         double dl) {
    const double edge = std::copysign(c.zoneWidth / 2 + kZoneAllowance - kZoneInside, dl);
    double n = NAN, e = NAN, k, gamma;
    try {
        TransverseMercatorForward(c, phi, c.lambda0 + edge, n, e, k, gamma, nullptr);
    } catch (const ErrorC&) {
    }
    if (!(std::hypot(n - N, e - E) <= kOwnForwardMetres))
        ThrowError(21, "Invalid TM Coordinates: point outside zone width", 0);
    return edge;
}

void TransverseMercatorInverse(const TransverseMercatorConstS& c, double N, double E,
                               double& lat, double& lon) {
    if (!std::isfinite(N) || !std::isfinite(E))
        ThrowError(21, "Invalid TM Coordinates: not a finite number", 0);
    const double mu = (1 + c.n) * (N - c.falseNorthing + c.k0 * c.M0) / (c.A0 * c.a * c.k0);
    if (mu >= kPi / 2 || mu <= -kPi / 2) {
        // The pole's own grid point (to its rounding) is the pole, on the central meridian.
        if (std::fabs(mu) <= kPi / 2 + 1e-12 && std::fabs(E - c.falseEasting) <= 1e-6) {
            lat = mu > 0 ? kPi / 2 : -kPi / 2;
            lon = c.lambda0;
            return;
        }
        ThrowError(21, "Invalid TM Coordinates: northing not within projection", 0);
    }

    if (!(std::fabs(E - c.falseEasting) <= c.reach))
        ThrowError(21, "Invalid TM Coordinates: farther than 60 degrees from the central meridian",
                   0);

    double phi, dl;  // dl within [-pi, pi] from either method
    if (!(c.series && !EastingBeyondSeries(c, mu, E) && SeriesInverse(c, mu, E, phi, dl))) {
        if (!c.kruger)
            ThrowError(21,
                       "Invalid TM Coordinates: beyond the reach of the series, and no other method "
                       "holds on this ellipsoid",
                       0);
        double gamma, k;
        c.kruger->Reverse(0, (E - c.falseEasting) / c.k0, (N - c.falseNorthing) / c.k0 + c.krugerM0,
                          phi, dl, gamma, k);
        phi *= kDeg;
        dl *= kDeg;
    }
    // What the forward refuses is no answer of the inverse. At the zone's edge the forward's
    // own grid point of an edge point comes back beyond it by the forward's error there (the
    // series', up to 0.71 mm on the ground at 4 degrees, 1.3e-10 of longitude at 33 degrees of
    // latitude) and by the rounding of both directions: an answer beyond the edge is brought
    // just inside it where the forward maps that point within a millimetre of the grid point,
    // and refused otherwise.
    if (std::fabs(dl) - kZoneAllowance > c.zoneWidth / 2) dl = OntoTheZoneEdge(c, N, E, phi, dl);
    lat = phi;
    lon = c.lambda0 + dl;
}

}  // namespace CVT
