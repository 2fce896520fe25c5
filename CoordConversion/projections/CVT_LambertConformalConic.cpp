#include "projections/CVT_LambertConformalConic.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr int kMaxLatitudeSteps = 100;
// The farthest grid point from the false origin either direction answers (25 times the moon's
// distance): the rounding of the constants and of q, some 1e-14 of the radius, and PROJ's
// rigorous cone part there by up to 0.5 mm (1 mm at 1.6e10 m).
constexpr double kMaxRadius = 1e10;
// Below this cone constant the forward's northing is taken by expm1 (r0 above 1e8 m).
constexpr double kFlatCone = 1.0 / 16;
// A grid point within 1 micrometre of the apex is the apex; one within 1 micrometre of an edge
// of the cut (half that, in the inverse, which so answers every grid point of the forward) is
// refused. Either is nearer than the rounding of the grid (a nanometre at ten thousand
// kilometres) can place it beside the cut.
constexpr double kApex = 1e-6;
// Likewise a point whose angle at the apex lies within 1e-14 of an edge (the rounding of a
// longitude difference near a half turn is 4e-16).
constexpr double kCutAngle = 1e-14;

double Psi(double e, double phi) {
    const double es = e * std::sin(phi);
    return std::log(std::tan(kPi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2));
}
double Nu(double a, double e2, double phi) {
    const double s = std::sin(phi);
    return a / std::sqrt(1 - e2 * s * s);
}
double M(double a, double e2, double phi) { return Nu(a, e2, phi) * std::cos(phi); }

// Psi from the sine and cosine of the latitude, without the tangent and the power:
// ln tan(pi/4 + phi/2) = ln((1 + sin phi) / cos phi), taken at |sin phi| so that nothing
// cancels near either pole; the cosine keeps the digits where the sine has rounded to +-1.
// Where the cosine is not positive (beyond the poles, or not a number) the direct form gives
// what it always gave.
double PsiOf(double e, double phi, double s, double c) {
    if (!(c > 0)) return Psi(e, phi);
    const double iso = std::log((1 + std::fabs(s)) / c);
    return (s < 0 ? -iso : iso) - e * std::atanh(e * s);
}

// Psi of a set-up latitude. Within 0.2 rad of a pole the tangent form loses digits (its
// argument's rounding, 1e-16, over the small angle to the pole: 9e-12 of psi at 89.999 degrees,
// which the cone constant of two parallels there and the q of a parallel carry to 1e-10 of
// every radius); there the sine-cosine form, elsewhere the tangent form as it always was.
double SetUpPsi(double e, double phi) {
    if (!(kPi / 2 - std::fabs(phi) < 0.2)) return Psi(e, phi);
    return PsiOf(e, phi, std::sin(phi), std::cos(phi));
}

// 1 - cos(theta) without the cancellation near theta = 0: sin^2 / (1 + cos) there.
double Versine(double s, double c) { return c >= 0 ? s * s / (1 + c) : 1 - c; }

// Sine of a latitude within about 1e-11 of the one whose X is iterated below: the conformal
// latitude chi (X = exp(psi) gives sin chi = 1 - 2 / (X^2 + 1), cos chi = 2 X / (X^2 + 1))
// moved by the series in e^2 to the fourth power (sine and cosine of the small move as
// polynomials). At the poles, beyond them or not a number: 1 - 2 / (X^2 + 1) (+-1 or NaN).
double StartingSine(const LambertConstS& c, double ex) {
    if (!(ex > 1e-150 && ex < 1e150)) return 1 - 2 / (ex * ex + 1);
    const double d = ex * ex + 1, sChi = 1 - 2 / d, cChi = 2 * ex / d;
    const double s2 = 2 * sChi * cChi, c2 = (cChi - sChi) * (cChi + sChi);
    const double s4 = 2 * s2 * c2, c4 = (c2 - s2) * (c2 + s2);
    const double s6 = s4 * c2 + c4 * s2, s8 = 2 * s4 * c4;
    const double m = c.chiSeries[0] * s2 + c.chiSeries[1] * s4 + c.chiSeries[2] * s6 +
                     c.chiSeries[3] * s8;
    const double m2 = m * m;
    const double sinM = m * (1 - m2 / 6 * (1 - m2 / 20)), cosM = 1 - m2 / 2 * (1 - m2 / 12);
    return sChi * cosM + cChi * sinM;
}
}  // namespace

LambertConstS SetUpLambert(const ProjectionParamImplC& record, double a, double f) {
    LambertConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    if (const auto* l1 = dynamic_cast<const LambertPrjParamImplC*>(&record)) {
        const double phi0 = l1->GetLatitudeOfOrigin(), lam0 = l1->GetCentralMeridian();
        const double phis = l1->GetStandardParallel(), k = l1->GetScaleFactor();
        if (phi0 < -kPi / 2 || phi0 > kPi / 2)
            ThrowError(20, "Invalid Lambert Projection Parameter: Latitude of Origin", 0);
        if (lam0 < -kPi || lam0 > kPi)
            ThrowError(20, "Invalid Lambert Projection Parameter: Central Meridian", 0);
        if (phis < -kPi / 2 || phis > kPi / 2 || phis == 0)
            ThrowError(20, "Invalid Lambert Projection Parameter: Standard Parallel", 0);
        if (k < 0.9 || k > 1.1)
            ThrowError(20, "Invalid Lambert Projection Parameter: Scale Factor", 0);
        c.falseEasting = l1->GetFalseEasting();
        c.falseNorthing = l1->GetFalseNorthing();
        c.phi0 = phi0;
        c.lambda0 = lam0;
        c.phi1 = phis;
        c.n = std::sin(phis);
        c.psi1 = SetUpPsi(c.e, phis);
        c.nu1 = Nu(a, c.e2, phis);
        c.k0 = k;
    } else if (const auto* l2 = dynamic_cast<const Lambert2PrjParamImplC*>(&record)) {
        const double phi0 = l2->GetLatitudeOfOrigin(), lam0 = l2->GetCentralMeridian();
        const double phiA = l2->GetFirstStandardParallel(), phiB = l2->GetSecondStandardParallel();
        if (phi0 < -kPi / 2 || phi0 > kPi / 2)
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Latitude of Origin", 0);
        if (lam0 < -kPi || lam0 > kPi)
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Central Meridian", 0);
        if (phiA < -kPi / 2 || phiA > kPi / 2)
            ThrowError(20, "Invalid Lambert2 Projection Parameter: First Standard Parallel", 0);
        if (phiB < -kPi / 2 || phiB > kPi / 2)
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Second Standard Parallel", 0);
        if (phiA == phiB)
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Standard Parallel are identical", 0);
        // Both at one pole give no cone (the cone constant is 0 / 0 there).
        if (std::fabs(phiA) > kPi / 2 - 1e-9 && std::fabs(phiB) > kPi / 2 - 1e-9 && (phiA > 0) == (phiB > 0))
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Standard Parallel are identical", 0);
        c.falseEasting = l2->GetFalseEasting();
        c.falseNorthing = l2->GetFalseNorthing();
        c.phi0 = phi0;
        c.lambda0 = lam0;
        const double mA = M(a, c.e2, phiA), mB = M(a, c.e2, phiB);
        const double psiA = SetUpPsi(c.e, phiA), psiB = SetUpPsi(c.e, phiB);
        c.phi1 = std::asin((std::log(mA) - std::log(mB)) / (psiB - psiA));
        c.n = std::sin(c.phi1);
        c.psi1 = SetUpPsi(c.e, c.phi1);
        c.nu1 = Nu(a, c.e2, c.phi1);
        c.k0 = std::exp(c.n * (psiA - c.psi1)) * mA / (c.nu1 * std::cos(c.phi1));
        // Parallels symmetric about the equator (or at the poles) give no cone.
        if (!(c.n != 0) || !std::isfinite(c.k0) || !std::isfinite(c.psi1))
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Standard Parallel give no cone", 0);
    } else {
        ThrowError(20, "Wrong Projection Type", 0);
    }
    c.r0 = c.k0 * c.nu1 / std::tan(c.phi1);
    c.psi0 = SetUpPsi(c.e, c.phi0);
    c.q0 = std::exp(-c.n * (c.psi0 - c.psi1));
    if (!std::isfinite(c.r0) || !std::isfinite(c.q0) || !(c.n != 0))
        ThrowError(20, "Invalid Lambert Projection Parameter: no finite constants", 0);
    // The common point's bounds: |dl| below pi less 2e-6 of angle at the apex, q between a
    // metre from the apex and where 2 |r0| q + |r0 q0| (more than the distance from the false
    // origin) reaches kMaxRadius. A nearly flat cone has none.
    if (std::fabs(c.n) >= kFlatCone) {
        c.plainLongitude = kPi - 2e-6 / std::fabs(c.n);
        c.plainQ[0] = 1 / std::fabs(c.r0);
        c.plainQ[1] = (kMaxRadius - std::fabs(c.r0 * c.q0)) / (2 * std::fabs(c.r0));
    }
    c.scale1 = c.k0 * c.nu1 * std::cos(c.phi1);
    c.cc = c.nu1 / std::tan(c.phi1);
    const double e2 = c.e2, e4 = e2 * e2, e6 = e4 * e2, e8 = e6 * e2;
    c.chiSeries[0] = e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
    c.chiSeries[1] = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
    c.chiSeries[2] = 7 * e6 / 120 + 81 * e8 / 1120;
    c.chiSeries[3] = 4279 * e8 / 161280;
    return c;
}

namespace {

// The forward everywhere, its singular points too: the pole and the apex, the cut, the reach
// and the nearly flat cones. Kept out of line, so that the common point's path stays as short
// as it was.
[[gnu::noinline]] void LambertForwardEverywhere(const LambertConstS& c, double phi, double dl, double& northing,
                                                double& easting, double& pointScale, double& convergence) {
    // The pole given (its latitude is the double nearest pi/2, which the map projection's
    // check brings a pole's rounding to) is the cone's apex on every meridian, or on the
    // other side no point of the map. Any other latitude is mapped by the formulas, however
    // near the pole: its psi from the cosine keeps its digits.
    const bool pole = OnEveryMeridian(phi);
    if (pole && (phi > 0) != (c.n > 0)) ThrowError(21, "Invalid Lambert Coordinates: pole opposite the apex", 0);
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    // A nearly flat cone (r0 q0 above 1e8 m, some 16 times the earth's radius) takes
    // q / q0 - 1 by expm1 of psi's difference from the latitude of origin's, so that its
    // northing r0 (q0 - q cos theta) = r0 (q (1 - cos theta) - q0 (q / q0 - 1)) keeps its
    // digits (the difference of two vast products lost them: 26.8 m at a standard parallel
    // 1e-9 degrees from the equator); any other takes q as it always did.
    const bool flat = std::fabs(c.n) < kFlatCone;
    const double psi = pole ? 0.0 : PsiOf(c.e, phi, sinPhi, cosPhi);
    double rel = pole ? -1.0 : flat ? std::expm1(-c.n * (psi - c.psi0)) : 0.0;
    double q = pole ? 0.0 : flat ? c.q0 + c.q0 * rel : std::exp(-c.n * (psi - c.psi1));
    // A point within kApex of the apex on the grid (and so nearer still on the ground) is
    // the apex, as the inverse answers it.
    const bool apex = pole || std::fabs(c.r0) * q <= kApex;
    if (apex) rel = -1.0, q = 0.0;
    // The cut: both of its edges are images of the meridian half a turn from the central
    // one. A point within kApex of either edge on the grid is refused, as the inverse
    // refuses the grid point: their rounding cannot tell the edges apart.
    const double gap = std::fabs(c.n) * (kPi - std::fabs(dl));
    if (gap < kPi / 2 && !apex && (gap < kCutAngle || std::fabs(c.r0) * q * std::sin(gap) < kApex))
        ThrowError(21, "Invalid Lambert Coordinates: on the cut of the cone", 0);
    const double theta = apex ? 0.0 : c.n * dl;
    const double sinT = std::sin(theta), cosT = std::cos(theta);
    const double dE = c.r0 * q * sinT;
    const double n = flat || apex ? c.falseNorthing + c.r0 * (q * Versine(sinT, cosT) - c.q0 * rel)
                                  : c.falseNorthing + c.r0 * (1 - q * cosT) - c.r0 * (1 - c.q0);
    const double dN = n - c.falseNorthing;
    // Near the pole opposite the apex the grid grows without bound (and a nearly flat cone's
    // apex lies out there too); beyond kMaxRadius from the false origin its rounding passes a
    // millimetre.
    if (!(std::fabs(dE) + std::fabs(dN) <= kMaxRadius) && !(dE * dE + dN * dN <= kMaxRadius * kMaxRadius))
        ThrowError(21, "Invalid Lambert Coordinates: beyond the reach of the cone, near the pole opposite the apex", 0);
    easting = c.falseEasting + c.r0 * q * sinT;
    northing = n;
    // No point scale at the apex (GetScaleFactor refuses it).
    pointScale = apex ? std::nan("") : c.scale1 * q / (c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi) * cosPhi);
    convergence = c.n * dl;  // n is the sine of phi1
}

}  // namespace

// The common point (not the pole, a cone not nearly flat, a metre and more from the apex, away
// from the cut and the reach: the bounds worked out at set-up) takes the formulas as they
// always were, to the bit; every other point the general path.
void LambertForward(const LambertConstS& c, double phi, double lam, double& northing,
                    double& easting, double& pointScale, double& convergence) {
    if (!(std::fabs(phi) <= kPi / 2)) ThrowError(21, "Invalid Lambert Coordinates: latitude beyond a pole", 0);
    const double dl = LongitudeDifference(lam, c.lambda0);
    if (std::fabs(phi) != kPi / 2 && std::fabs(dl) < c.plainLongitude) {
        const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
        const double q = std::exp(-c.n * (PsiOf(c.e, phi, sinPhi, cosPhi) - c.psi1));
        if (q > c.plainQ[0] && q < c.plainQ[1]) {
            const double theta = c.n * dl;
            easting = c.falseEasting + c.r0 * q * std::sin(theta);
            northing = c.falseNorthing + c.r0 * (1 - q * std::cos(theta)) - c.r0 * (1 - c.q0);
            pointScale = c.scale1 * q / (c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi) * cosPhi);
            convergence = c.n * dl;  // n is the sine of phi1
            return;
        }
    }
    LambertForwardEverywhere(c, phi, dl, northing, easting, pointScale, convergence);
}

void LambertInverse(const LambertConstS& c, double N, double E, double& lat, double& lon) {
    if (!std::isfinite(N) || !std::isfinite(E))
        ThrowError(21, "Invalid Lambert Coordinates: not a finite number", 0);
    // The point's legs from the apex, (dx, dy) = r0 q (sin theta, cos theta), the radius
    // r0 q0 of the parallel of origin less the northing.
    const double R = c.r0 * c.q0, dx = E - c.falseEasting, dn = N - c.falseNorthing, dy = R - dn;
    if (!(dx * dx + dn * dn <= kMaxRadius * kMaxRadius))
        ThrowError(21, "Invalid Lambert Coordinates: beyond the reach of the cone, near the pole opposite the apex", 0);
    const double rho = std::sqrt(dx * dx + dy * dy);  // |r0| q, from both legs (either may vanish)
    if (rho <= kApex) {
        lat = c.n > 0 ? kPi / 2 : -kPi / 2;
        lon = c.lambda0;
        return;
    }
    const double theta = c.r0 >= 0 ? std::atan2(dx, dy) : std::atan2(-dx, -dy);
    // The cone spans n pi either side of the central meridian; on and beyond its edges lies
    // the cut, onto which the forward maps no point, nor within kApex of it.
    const double gap = std::fabs(c.n) * kPi - std::fabs(theta);
    if (!(gap > kCutAngle / 2) || (gap < kPi / 2 && rho * std::sin(gap) < kApex / 2))
        ThrowError(21, "Invalid Lambert Coordinates: beyond the cut of the cone", 0);
    lon = c.lambda0 + theta / c.n;
    if (lon < -kPi || lon > kPi) lon = std::remainder(lon, 2 * kPi);
    if (std::fabs(LongitudeDifference(lon, c.lambda0)) >= kPi)
        ThrowError(21, "Invalid Lambert Coordinates: beyond the cut of the cone", 0);
    // psi from (q / q0)^2 = 1 + w, w = (dx^2 + dn^2) / R^2 - 2 dn / R, by log1p where w is
    // small (every point of a nearly flat cone, whose n would magnify the rounding of q);
    // elsewhere, and towards the apex where 1 + w vanishes, from q itself.
    const double w = (dx / R) * (dx / R) + (dn / R) * (dn / R) - 2 * (dn / R);
    const double psi = std::fabs(w) <= 0.5 ? c.psi0 - std::log1p(w) / (2 * c.n)
                                           : c.psi1 - std::log(rho / std::fabs(c.r0)) / c.n;

    // The latitude is the fixed point of phi = 2 atan(X) - pi/2 with
    // X = exp(psi) ((1 + e sin phi) / (1 - e sin phi))^(e/2), started near it. It
    // is iterated on X alone: sin(2 atan(X) - pi/2) = 1 - 2 / (X^2 + 1) (1 for X infinite),
    // and two latitudes differ by 2 atan((X' - X) / (1 + X X')), which is that argument
    // times 2 wherever it decides the 1e-10 test; one arc tangent at the end gives phi.
    double x = std::exp(psi + c.e * std::atanh(c.e * StartingSine(c, std::exp(psi))));
    for (int step = 0;; ++step) {
        if (step == kMaxLatitudeSteps || std::isnan(x))
            ThrowError(21, "Invalid Lambert Coordinates: latitude does not converge", 0);
        const double s = 1 - 2 / (x * x + 1);
        const double next = std::exp(psi + c.e * std::atanh(c.e * s));
        const double change = next == x ? 0.0 : std::fabs(2 * (next - x) / (1 + x * next));
        x = next;
        if (change <= 1e-10) break;
    }
    lat = 2 * std::atan(x) - kPi / 2;
}

}  // namespace CVT
