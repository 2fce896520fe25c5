#include "projections/CVT_LambertConformalConic.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxLatitudeSteps = 100;

double Psi(double e, double phi) {
    const double es = e * std::sin(phi);
    return std::log(std::tan(kPi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2));
}
double Nu(double a, double e2, double phi) {
    const double s = std::sin(phi);
    return a / std::sqrt(1 - e2 * s * s);
}
double M(double a, double e2, double phi) { return Nu(a, e2, phi) * std::cos(phi); }
double Q(const LambertConstS& c, double phi) { return std::exp(-c.n * (Psi(c.e, phi) - c.psi1)); }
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
        c.psi1 = Psi(c.e, phis);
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
        c.falseEasting = l2->GetFalseEasting();
        c.falseNorthing = l2->GetFalseNorthing();
        c.phi0 = phi0;
        c.lambda0 = lam0;
        const double mA = M(a, c.e2, phiA), mB = M(a, c.e2, phiB);
        const double psiA = Psi(c.e, phiA), psiB = Psi(c.e, phiB);
        c.phi1 = std::asin((std::log(mA) - std::log(mB)) / (psiB - psiA));
        c.n = std::sin(c.phi1);
        c.psi1 = Psi(c.e, c.phi1);
        c.nu1 = Nu(a, c.e2, c.phi1);
        c.k0 = std::exp(c.n * (psiA - c.psi1)) * mA / (c.nu1 * std::cos(c.phi1));
        // Parallels symmetric about the equator (or at the poles) give no cone.
        if (!(c.n != 0) || !std::isfinite(c.k0) || !std::isfinite(c.psi1))
            ThrowError(20, "Invalid Lambert2 Projection Parameter: Standard Parallel give no cone", 0);
    } else {
        ThrowError(20, "Wrong Projection Type", 0);
    }
    c.r0 = c.k0 * c.nu1 / std::tan(c.phi1);
    c.q0 = Q(c, c.phi0);
    return c;
}

void LambertForward(const LambertConstS& c, double phi, double lam, double& northing,
                    double& easting, double& pointScale, double& convergence) {
    double dl = lam - c.lambda0;
    if (dl > kPi)
        dl -= kTwoPi;
    else if (dl < -kPi)
        dl += kTwoPi;
    const double theta = c.n * dl;
    const double q = Q(c, phi);
    easting = c.falseEasting + c.r0 * q * std::sin(theta);
    northing = c.falseNorthing + c.r0 * (1 - q * std::cos(theta)) - c.r0 * (1 - c.q0);
    pointScale = c.k0 * c.nu1 * std::cos(c.phi1) * q / (Nu(c.a, c.e2, phi) * std::cos(phi));
    convergence = std::sin(c.phi1) * dl;
}

void LambertInverse(const LambertConstS& c, double N, double E, double& lat, double& lon) {
    if (!std::isfinite(N) || !std::isfinite(E))
        ThrowError(21, "Invalid Lambert Coordinates: not a finite number", 0);
    const double cc = c.nu1 / std::tan(c.phi1);
    const double y = (N - c.falseNorthing) + c.k0 * cc * (1 - c.q0);
    const double s = cc >= 0 ? y : -y;
    const double thetaP = std::atan2(E - c.falseEasting, std::fabs(cc) * c.k0 - s);
    const double theta = cc >= 0 ? thetaP : -thetaP;
    lon = c.lambda0 + theta / c.n;
    const double rho = (cc * c.k0 - y) / std::cos(thetaP);
    double q = rho / (cc * c.k0);
    if (rho / cc <= 0) q = -q;
    const double psi = c.psi1 - std::log(q) / c.n;

    const double ex = std::exp(psi);
    double phi = 2 * std::atan(ex * std::pow((1 + c.e) / (1 - c.e), c.e / 2)) - kPi / 2;
    for (int step = 0;; ++step) {
        if (step == kMaxLatitudeSteps || !std::isfinite(phi))
            ThrowError(21, "Invalid Lambert Coordinates: latitude does not converge", 0);
        const double es = c.e * std::sin(phi);
        const double next = 2 * std::atan(ex * std::pow((1 + es) / (1 - es), c.e / 2)) - kPi / 2;
        const double change = std::fabs(next - phi);
        phi = next;
        if (change <= 1e-10) break;
    }
    lat = phi;
}

}  // namespace CVT
