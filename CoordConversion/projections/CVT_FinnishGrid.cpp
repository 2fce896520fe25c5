#include "projections/CVT_FinnishGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMaxIsometricSteps = 50;

struct KkjConstS {
    double e, A1, hf[4], hi[4];
};

KkjConstS MakeConstants() {
    const double a = 6378388.0, f = 1.0 / 297;
    const double b = a * (1 - f);
    const double n = (a - b) / (a + b);
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    KkjConstS c{};
    c.e = std::sqrt((a * a - b * b) / (a * a));
    c.A1 = a / (1 + n) * (1 + n2 / 4 + n4 / 64);
    c.hf[0] = n / 2 - (2.0 / 3) * n2 + (5.0 / 16) * n3 + (41.0 / 180) * n4;
    c.hf[1] = (13.0 / 48) * n2 - (3.0 / 5) * n3 + (557.0 / 1440) * n4;
    c.hf[2] = (61.0 / 240) * n3 - (103.0 / 140) * n4;
    c.hf[3] = (49561.0 / 161280) * n4;
    c.hi[0] = n / 2 - (2.0 / 3) * n2 + (37.0 / 96) * n3 - (1.0 / 360) * n4;
    c.hi[1] = (1.0 / 48) * n2 + (3.0 / 45) * n3 - (437.0 / 1440) * n4;
    c.hi[2] = (17.0 / 480) * n3 - (37.0 / 840) * n4;
    c.hi[3] = (4397.0 / 161280) * n4;
    return c;
}

const KkjConstS kC = MakeConstants();

double Asinh(double t) { return std::log(t + std::sqrt(t * t + 1)); }
double Atanh(double x) { return 0.5 * std::log((1 + x) / (1 - x)); }

double CentralMeridian(int zone) { return (18.0 + 3 * zone) * kPi / 180; }

// Northing and easting without false easting at central meridian lambdaC.
void TmForward(double phi, double lambda, double lambdaC, double& northing, double& easting) {
    const double Q = Asinh(std::tan(phi)) - kC.e * Atanh(kC.e * std::sin(phi));
    const double beta = std::atan(std::sinh(Q));
    const double l = lambda - lambdaC;
    const double etap = Atanh(std::cos(beta) * std::sin(l));
    const double xip = std::asin(std::sin(beta) * std::cosh(etap));
    double xi = xip, eta = etap;
    for (int i = 1; i <= 4; ++i) {
        xi += kC.hf[i - 1] * std::sin(2 * i * xip) * std::cosh(2 * i * etap);
        eta += kC.hf[i - 1] * std::cos(2 * i * xip) * std::sinh(2 * i * etap);
    }
    northing = kC.A1 * xi;
    easting = kC.A1 * eta;
}

void TmInverse(double northing, double easting, double lambdaC, double& phi, double& lambda) {
    const double xi = northing / kC.A1, eta = easting / kC.A1;
    double xip = xi, etap = eta;
    for (int i = 1; i <= 4; ++i) {
        xip -= kC.hi[i - 1] * std::sin(2 * i * xi) * std::cosh(2 * i * eta);
        etap -= kC.hi[i - 1] * std::cos(2 * i * xi) * std::sinh(2 * i * eta);
    }
    const double beta = std::asin(std::sin(xip) / std::cosh(etap));
    const double l = std::asin(std::tanh(etap) / std::cos(beta));
    const double Q = Asinh(std::tan(beta));
    double Qp = Q;
    for (int step = 0;; ++step) {
        if (step == kMaxIsometricSteps || !std::isfinite(Qp))
            ThrowError(21, "Outside of Finish projection: latitude does not converge", 0);
        const double next = Q + kC.e * Atanh(kC.e * std::tanh(Qp));
        const double change = std::fabs(next - Qp);
        Qp = next;
        if (!(change > 1e-10)) break;
    }
    phi = std::atan(std::sinh(Qp));
    lambda = lambdaC + l;
}

[[noreturn]] void Outside() { ThrowError(21, "Outside of Finish projection", 0); }

// The longitudes where the forward's zones meet: zone z holds [edge z - 1, edge z).
const double kZoneEdges[4] = {19.5 / (180 / kPi), 22.5 / (180 / kPi), 25.5 / (180 / kPi), 28.5 / (180 / kPi)};

// The zone the forward gives a longitude.
int ZoneOf(double lambda) {
    return lambda < kZoneEdges[0] ? 0 : lambda < kZoneEdges[1] ? 1 : lambda < kZoneEdges[2] ? 2 : lambda < kZoneEdges[3] ? 3 : 4;
}

// An answer of a zone's grid point within kAreaSlack of the zone's longitudes is brought into
// them, like an answer beside the area (the forward's own grid point of a point on the edge of
// a zone comes back on either side of it); false farther off.
bool TakeZone(double& lambda, int zone) {
    if (ZoneOf(lambda) == zone) return true;
    if (zone > 0 && lambda < kZoneEdges[zone - 1] && lambda >= kZoneEdges[zone - 1] - kAreaSlack)
        lambda = kZoneEdges[zone - 1];
    else if (zone < 4 && lambda >= kZoneEdges[zone] && lambda < kZoneEdges[zone] + kAreaSlack)
        lambda = std::nextafter(kZoneEdges[zone], 0.0);
    return ZoneOf(lambda) == zone;
}

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
constexpr GridAreaS kArea{58.9 * kPi / 180, 71.1 * kPi / 180, 19.0 * kPi / 180, 33.0 * kPi / 180};

}  // namespace

void Geo2Finnish(double phi, double lambda, double& north, double& east) {
    if (kArea.Outside(phi, lambda)) Outside();
    double N, E;
    TmForward(phi, lambda, CentralMeridian(3), N, E);
    E += 500000;
    const double Np = (N - 6000000) * 1.00000075 - 57.0718 - 4.39e-6 * E + 6000000;
    const double Ep = 1.00000075 * E + 122.0325 + 4.39e-6 * (N - 6000000);
    const int zone = ZoneOf(lambda);
    if (zone == 3) {
        north = Np;
        east = Ep + 3000000;
        return;
    }
    double phiC, lamC, n, e;
    TmInverse(Np, Ep - 500000, CentralMeridian(3), phiC, lamC);
    TmForward(phiC, lamC, CentralMeridian(zone), n, e);
    north = n;
    east = zone * 1000000.0 + e + 500000;
}

// The inverse takes the forward's plane affine correction back exactly (the correction's own
// inverse figures, 0.99999925, 57.0708 and 122.0335, put the answer 0.9 mm from the point the
// forward maps onto the grid point); an answer outside the forward's area, or outside the
// longitudes of the grid point's zone, is refused, so that a point is answered both ways or
// refused both ways. The first test of the grid point holds the forward's image of the whole
// area.
void Finnish2Geo(double north, double east, double& lat, double& lon) {
    if (!(north >= 6525000 && north <= 7900000)) Outside();
    if (!(east >= 530000 && east <= 4675000)) Outside();
    const int zone = static_cast<int>(east / 1000000);
    const double El = east - zone * 1000000.0;
    double Np, Ep;
    if (zone == 3) {
        Np = north;
        Ep = El;
    } else {
        double phiZ, lamZ, n, e;
        TmInverse(north, El - 500000, CentralMeridian(zone), phiZ, lamZ);
        TmForward(phiZ, lamZ, CentralMeridian(3), n, e);
        Np = n;
        Ep = e + 500000;
    }
    constexpr double s = 1.00000075, r = 4.39e-6;
    const double dn = Np - 6000000 + 57.0718, de = Ep - 122.0325, det = s * s + r * r;
    const double N = (s * dn + r * de) / det + 6000000;
    const double E = (s * de - r * dn) / det;
    double phi, lambda;
    TmInverse(N, E - 500000, CentralMeridian(3), phi, lambda);
    // A zone's coordinates of a point the forward puts in another zone are no image of it.
    if (!kArea.TakeAnswer(phi, lambda) || !TakeZone(lambda, zone)) Outside();
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
