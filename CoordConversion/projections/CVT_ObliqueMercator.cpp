#include "projections/CVT_ObliqueMercator.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxLatitudeSteps = 50;
// Reach: 89 degrees from the central line on the conformal sphere, where B v / A = atanh(sin 89
// degrees). Nearer its poles v grows as atanh U, whose rounding there outgrows a millimetre.
constexpr double kReachV = 4.741348760364793;

// The natural origin's distance from the centre along the equator of the sphere: its sine
// is 1 in theory at an azimuth of +-90 degrees, where rounding may leave it a unit beyond.
double ClampedUnit(double x) { return x > 1 ? 1 : x < -1 ? -1 : x; }

double Tfunc(double phi, double e) {
    const double es = e * std::sin(phi);
    return std::tan(kPi / 4 - phi / 2) / std::pow((1 - es) / (1 + es), e / 2);
}

}  // namespace

void CheckObliqueMercatorParam(const ObliqueMercatorParamS& p) {
    if (p.latitudeOfOrigin < -kPi / 2 || p.latitudeOfOrigin > kPi / 2)
        ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Latitude of Origin", 0);
    if (p.centralMeridian < -kPi || p.centralMeridian > kPi)
        ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Central Meridian", 0);
    if (p.scaleFactor < 0.9 || p.scaleFactor > 1.1)
        ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Scale Factor", 0);
    if (p.angle < -kTwoPi || p.angle > kTwoPi)
        ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Angle", 0);
}

ObliqueMercatorConstS SetUpObliqueMercator(const ObliqueMercatorParamS& p, double a, double f,
                                           bool forward) {
    CheckObliqueMercatorParam(p);
    const double phiC = p.latitudeOfOrigin;
    if (phiC == 0.0 || std::fabs(phiC) == kPi / 2)
        ThrowError(20,
                   forward ? "Invalid Oblique Mercator Projection Parameter: Latitude of Origin"
                           : "Invalid Oblique Mercator Projection Parameter: Latitude Of Origin",
                   0);
    ObliqueMercatorConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.rectified = p.rectified;

    const double sinC = std::sin(phiC), cosC = std::cos(phiC);
    c.B = std::sqrt(1 + c.e2 * std::pow(cosC, 4) / (1 - c.e2));
    c.A = a * c.B * p.scaleFactor * std::sqrt(1 - c.e2) / (1 - c.e2 * sinC * sinC);
    const double t0 = Tfunc(phiC, c.e);
    double D = c.B * std::sqrt(1 - c.e2) / (cosC * std::sqrt(1 - c.e2 * sinC * sinC));
    if (D * D < 1) D = 1;
    const double F = phiC >= 0 ? D + std::sqrt(D * D - 1) : D - std::sqrt(D * D - 1);
    c.E = F * std::pow(t0, c.B);

    double s;
    if (p.angleKind == 1) {
        c.alphaC = p.angle;
        s = std::sin(c.alphaC) / D;
    } else {
        c.gamma0 = p.angle;
        s = D * std::sin(c.gamma0);
    }
    if (std::fabs(s) > 1) ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Angle", 0);
    if (p.angleKind == 1)
        c.gamma0 = std::asin(s);
    else
        c.alphaC = std::asin(s);
    c.sinGamma0 = std::sin(c.gamma0);
    c.cosGamma0 = std::cos(c.gamma0);

    const double G = (F - 1 / F) / 2;
    c.lambda0 = p.centralMeridian - std::asin(ClampedUnit(G * std::tan(c.gamma0))) / c.B;
    c.uc = (c.A / c.B) * std::atan2(std::sqrt(D * D - 1), std::cos(c.alphaC));
    if (phiC < 0) c.uc = -c.uc;
    // At an azimuth of +-90 degrees (or 270) the central line's u axis may run either way from
    // the natural origin, which the sign above cannot tell: there the centre's u is taken from
    // the forward itself, so that the centre maps onto the false origin.
    {
        const double Q = c.E / std::pow(t0, c.B), S = (Q - 1 / Q) / 2;
        const double dl = c.B * (p.centralMeridian - c.lambda0);
        const double uCentre = (c.A / c.B) * std::atan2(S * c.cosGamma0 + std::sin(dl) * c.sinGamma0, std::cos(dl));
        if (std::fabs(uCentre - c.uc) > 1) c.uc = uCentre;
    }

    c.rot = p.rectifyFlag ? c.alphaC : c.gamma0;
    c.sinRot = std::sin(c.rot);
    c.cosRot = std::cos(c.rot);
    return c;
}

void ObliqueMercatorForward(const ObliqueMercatorConstS& c, double phi, double lam,
                            double& northing, double& easting, double& pointScale) {
    const double Q = c.E / std::pow(Tfunc(phi, c.e), c.B);
    const double S = (Q - 1 / Q) / 2;
    const double T = (Q + 1 / Q) / 2;
    const double d = LongitudeDifference(lam, c.lambda0);
    const double dl = c.B * d;
    // Beyond a half turn on the sphere the point would take the place of one on the other side.
    if (std::fabs(dl) > kPi)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: beyond half a turn of the sphere from the natural origin", 0);
    const double V = std::sin(dl);
    const double U = (S * c.sinGamma0 - V * c.cosGamma0) / T;
    if (std::fabs(U) == 1.0) ThrowError(20, "divide by zero in Geo2OM", 0);

    double v;
    if (phi == kPi / 2)
        v = (c.A / c.B) * std::log(std::tan(kPi / 4 - c.gamma0 / 2));
    else if (phi == -kPi / 2)
        v = (c.A / c.B) * std::log(std::tan(kPi / 4 + c.gamma0 / 2));
    else
        v = c.A * std::log((1 - U) / (1 + U)) / (2 * c.B);
    if (std::fabs(c.B * v / c.A) > kReachV)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: farther than 89 degrees from the central line", 0);

    const double cdl = std::cos(dl);
    double u;
    if (cdl == 0.0)
        u = c.A * c.B * d;
    else if (std::fabs(phi) == kPi / 2)
        u = c.A * phi / c.B;
    else
        u = (c.A / c.B) * std::atan2(S * c.cosGamma0 + V * c.sinGamma0, cdl);

    const double sinPhi = std::sin(phi);
    pointScale = c.A * std::cos(c.B * u / c.A) * std::sqrt(1 - c.e2 * sinPhi * sinPhi) /
                 (c.a * std::cos(phi) * cdl);

    if (!c.rectified) {
        easting = c.falseEasting + v;
        northing = c.falseNorthing + (u - c.uc);
    } else {
        easting = c.falseEasting + v * c.cosRot + u * c.sinRot;
        northing = c.falseNorthing + u * c.cosRot - v * c.sinRot;
    }
}

double ObliqueMercatorConvergence(const ObliqueMercatorConstS& c, double phi, double lam) {
    const double Q = c.E / std::pow(Tfunc(phi, c.e), c.B);
    const double S = (Q - 1 / Q) / 2;
    const double T = (Q + 1 / Q) / 2;
    const double dl = c.B * LongitudeDifference(lam, c.lambda0);
    // By sine and cosine: where cos(dl) is negative the arc tangent of the quotient alone is
    // half a turn off.
    const double num = c.sinGamma0 + std::sin(dl) * S * c.cosGamma0, den = std::cos(dl) * T * c.cosGamma0;
    const double theta = den > 0 ? std::atan(num / den) : std::atan2(num, den);
    return c.rectified ? theta - c.rot : theta;
}

void ObliqueMercatorInverse(const ObliqueMercatorConstS& c, double northing, double easting,
                            double& lat, double& lon) {
    if (!std::isfinite(northing) || !std::isfinite(easting))
        ThrowError(21, "Invalid Oblique Mercator Coordinates: not a finite number", 0);
    const double dE = easting - c.falseEasting, dN = northing - c.falseNorthing;
    double v, u;
    if (!c.rectified) {
        v = dE;
        u = dN + c.uc;
    } else {
        v = dE * c.cosRot - dN * c.sinRot;
        u = dE * c.sinRot + dN * c.cosRot;
    }
    // Outside the image of the forward: beyond its reach across the central line, or beyond
    // the half turn of the sphere along it.
    if (std::fabs(c.B * v / c.A) > kReachV)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: farther than 89 degrees from the central line", 0);
    if (std::fabs(c.B * u / c.A) > kPi)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: beyond half a turn of the sphere along the central line", 0);
    const double Qp = std::exp(-c.B * v / c.A);
    const double Sp = (Qp - 1 / Qp) / 2;
    const double Tp = (Qp + 1 / Qp) / 2;
    const double Vp = std::sin(c.B * u / c.A);
    const double Up = (Vp * c.cosGamma0 + Sp * c.sinGamma0) / Tp;

    double phi, lam;
    if (Up == 1.0) {
        phi = kPi / 2;
        lam = c.lambda0;
    } else if (Up == -1.0) {
        phi = -kPi / 2;
        lam = c.lambda0;
    } else {
        const double t = std::pow(c.E / std::sqrt((1 + Up) / (1 - Up)), 1 / c.B);
        phi = kPi / 2 - 2 * std::atan(t);
        for (int step = 0;; ++step) {
            if (step == kMaxLatitudeSteps || !std::isfinite(phi))
                ThrowError(21, "Invalid Oblique Mercator Coordinates: latitude does not converge", 0);
            const double es = c.e * std::sin(phi);
            const double next = kPi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), c.e / 2));
            const double change = std::fabs(next - phi);
            phi = next;
            if (change <= 1e-11) break;
        }
        lam = c.lambda0 - std::atan2(Sp * c.cosGamma0 - Vp * c.sinGamma0, std::cos(c.B * u / c.A)) / c.B;
    }
    while (lam > kPi) lam -= kTwoPi;
    while (lam < -kPi) lam += kTwoPi;
    lat = phi;
    lon = lam;
}

bool IsAlaskaZoneOne(const ObliqueMercatorParamS& p) {
    return !p.rectified && p.falseNorthing == -5000000.0 && p.falseEasting == 5000000.0 &&
           p.scaleFactor == 0.9999 && p.angleKind == 1 &&
           std::fabs(p.centralMeridian - (-133.66666666666666) * kPi / 180) < 1e-7 &&
           std::fabs(p.latitudeOfOrigin - 57 * kPi / 180) < 1e-7 &&
           std::fabs(p.angle - (-36.86989777777) * kPi / 180) < 1e-6;
}

}  // namespace CVT
