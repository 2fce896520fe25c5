#include "projections/CVT_ObliqueMercator.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_IsometricLatitude.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxLatitudeSteps = 50;
constexpr double kReachV = kObliqueMercatorReach;

// Below this sine the arc sine of the natural origin's distance from the centre loses less
// than three bits.
constexpr double kWellConditionedSine = 0.99;
// Below this cosine of B dl the point scale's two cosines are taken as their quotient; above
// it each keeps twelve digits or more.
constexpr double kScaleCosineFloor = 1e-3;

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
    // The natural origin lies asin(G tan gamma0) from the centre on the sphere. Near an
    // azimuth of +-90 degrees that sine nears 1, where the arc sine turns the rounding of its
    // argument into the square root of it (0.3 m on the ground at 90 degrees): there the angle
    // is taken by its sine and cosine, G sin alphaC and D |cos alphaC| (over a common factor),
    // the cosine from the azimuth itself (kind 1) or as sqrt((1 - s)(1 + s)), which keep their
    // digits. Elsewhere the arc sine is kept, bit for bit.
    const double sinDl0 = G * std::tan(c.gamma0);
    const double cosAlphaC = p.angleKind == 1 ? std::fabs(std::cos(c.alphaC)) : std::sqrt((1 - s) * (1 + s));
    if (std::fabs(sinDl0) < kWellConditionedSine)
        c.lambda0 = p.centralMeridian - std::asin(sinDl0) / c.B;
    else
        c.lambda0 = p.centralMeridian -
                    std::atan2(std::copysign(std::sqrt(D * D - 1), G) * std::sin(c.alphaC), D * cosAlphaC) / c.B;
    // The centre's u as the forward gives it: the natural origin lies within a quarter turn
    // of the centre, so the forward sees the cosine of the azimuth only by its size (an
    // azimuth and its supplement give the same line, and the same centre).
    const double cosU = p.angleKind == 1 || std::fabs(sinDl0) < kWellConditionedSine ? std::fabs(std::cos(c.alphaC))
                                                                                    : cosAlphaC;
    c.uc = (c.A / c.B) * std::atan2(std::sqrt(D * D - 1), cosU);
    if (phiC < 0) c.uc = -c.uc;

    c.rot = p.rectifyFlag ? c.alphaC : c.gamma0;
    c.sinRot = std::sin(c.rot);
    c.cosRot = std::cos(c.rot);
    return c;
}

namespace {

// The forward; the point scale is worked out where pointScale is given.
void Forward(const ObliqueMercatorConstS& c, double phi, double lam, double& northing, double& easting,
             double* pointScale) {
    const double Q = c.E / std::pow(Tfunc(phi, c.e), c.B);
    const double S = (Q - 1 / Q) / 2;
    const double T = (Q + 1 / Q) / 2;
    const double d = LongitudeDifference(lam, c.lambda0);
    const double dl = c.B * d;
    // Beyond a half turn on the sphere the point would take the place of one on the other side.
    if (std::fabs(dl) > kPi && !OnEveryMeridian(phi))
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
    else if (OnEveryMeridian(phi))
        u = c.A * phi / c.B;
    else
        u = (c.A / c.B) * std::atan2(S * c.cosGamma0 + V * c.sinGamma0, cdl);

    if (pointScale) {
        const double sinPhi = std::sin(phi);
        // Near the meridian a quarter turn from the natural origin (the centre's at an azimuth
        // of +-90 degrees) cos(B u / A) and cos(B dl) vanish together; there the scale is taken
        // as the sphere's scale over the oblique Mercator's, 1 / (T sqrt(1 - U^2)), which
        // equals their quotient and has no zero to divide by.
        const double W = std::sqrt(1 - c.e2 * sinPhi * sinPhi);
        // At the north pole T is infinite. The ellipsoid's pole maps onto the sphere's with a
        // scale that vanishes as cos(phi)^(B - 1): the limit, 0, is the pole's.
        if (OnEveryMeridian(phi))
            *pointScale = 0.0;
        else if (std::fabs(cdl) >= kScaleCosineFloor)
            *pointScale = c.A * std::cos(c.B * u / c.A) * W / (c.a * std::cos(phi) * cdl);
        else
            *pointScale = c.A * W / (c.a * std::cos(phi) * T * std::sqrt((1 - U) * (1 + U)));
    }
    if (!c.rectified) {
        easting = c.falseEasting + v;
        northing = c.falseNorthing + (u - c.uc);
    } else {
        easting = c.falseEasting + v * c.cosRot + u * c.sinRot;
        northing = c.falseNorthing + u * c.cosRot - v * c.sinRot;
    }
}

}  // namespace

void ObliqueMercatorForward(const ObliqueMercatorConstS& c, double phi, double lam, double& northing,
                            double& easting, double& pointScale) {
    Forward(c, phi, lam, northing, easting, &pointScale);
}

void ObliqueMercatorForward(const ObliqueMercatorConstS& c, double phi, double lam, double& northing,
                            double& easting) {
    Forward(c, phi, lam, northing, easting, nullptr);
}

double ObliqueMercatorConvergence(const ObliqueMercatorConstS& c, double phi, double lam) {
    const double Q = c.E / std::pow(Tfunc(phi, c.e), c.B);
    const double S = (Q - 1 / Q) / 2;
    const double T = (Q + 1 / Q) / 2;
    const double dl = c.B * LongitudeDifference(lam, c.lambda0);
    // By sine and cosine: where cos(dl) is negative the arc tangent of the quotient alone is
    // half a turn off.
    // At a pole (where S = T is infinite in the north) the quotient's limit along the
    // point's meridian: S / T is +-1 there.
    const bool pole = OnEveryMeridian(phi);
    const double num = pole ? std::sin(dl) * (phi > 0 ? 1 : -1) : c.sinGamma0 + std::sin(dl) * S * c.cosGamma0;
    const double den = pole ? std::cos(dl) : std::cos(dl) * T * c.cosGamma0;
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
    const double Vp = std::sin(c.B * u / c.A), cosBu = std::cos(c.B * u / c.A);
    // U' is the sine of the sphere's latitude: the point's unit vector o on the sphere, in the
    // frame of the central line, against the pole's P = (0, cos gamma0, sin gamma0). Near a
    // pole 1 -+ U' would lose the digits of the rounding of U' (half of them at a millimetre
    // from it); as |o -+ P|^2 / 2 they keep them, and they are never below 0.
    const double ox = cosBu / Tp, oy = Vp / Tp, oz = Sp / Tp;
    const double dmy = oy - c.cosGamma0, dmz = oz - c.sinGamma0, dpy = oy + c.cosGamma0, dpz = oz + c.sinGamma0;
    const double oneMinusU = (ox * ox + dmy * dmy + dmz * dmz) / 2;
    const double onePlusU = (ox * ox + dpy * dpy + dpz * dpz) / 2;

    double phi, lam;
    if (oneMinusU == 0.0) {
        phi = kPi / 2;
        lam = c.lambda0;
    } else if (onePlusU == 0.0) {
        phi = -kPi / 2;
        lam = c.lambda0;
    } else {
        const double t = std::pow(c.E * std::sqrt(oneMinusU / onePlusU), 1 / c.B);
        // t is tan(pi/4 - chi/2) of the conformal latitude chi: the series of the geodetic
        // latitude in chi starts the iteration within 1e-12 radians, so that one step ends it.
        const double t2 = t * t;
        phi = GeodeticOfConformal(kPi / 2 - 2 * std::atan(t), (1 - t2) / (1 + t2), 2 * t / (1 + t2), c.e2);
        for (int step = 0;; ++step) {
            if (step == kMaxLatitudeSteps || !std::isfinite(phi))
                ThrowError(21, "Invalid Oblique Mercator Coordinates: latitude does not converge", 0);
            const double es = c.e * std::sin(phi);
            const double next = kPi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), c.e / 2));
            const double change = std::fabs(next - phi);
            phi = next;
            if (change <= 1e-11) break;
        }
        lam = c.lambda0 - std::atan2(Sp * c.cosGamma0 - Vp * c.sinGamma0, cosBu) / c.B;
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
