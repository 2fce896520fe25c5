// Points per second of the Transverse Mercator, Lambert and Cassini-Soldner formulas, forward and inverse,
// beside proj_trans on the same points, with the ratio printed at the end. Before timing,
// each of our runs checks its outputs on the sample against the formulas as first written
// (below, on the same constants): equal, or within 1e-12 relative. TM_Beyond_* are points
// of a wide zone 4.5 to 9 degrees from the central meridian, beyond the Gauss-Krueger
// series, where the TM answers with Krueger's series: checked against PROJ to a millimetre.
// Cassini_* are points within 2.5 degrees of a Cassini-Soldner zone's meridian: the forward
// checked against PROJ to a millimetre, the inverse (Newton steps on the forward after the
// series) against the points themselves.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "projections/CVT_LambertConformalConic.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_TransverseMercator.h"

namespace {

// Registers benchmark pairs that take their points from one shared store: Get builds a Setup per
// projection kind on first use and hands back the same one afterwards. Own compares our outputs
// with the references stored there and then times our conversion; Proj times proj_trans on the
// same inputs. Either may be the first to call Get, so the setup cost falls outside both timed
// loops. The rates reach RatioReporter through the items_per_second counter and are paired by
// benchmark name in Finalize. Angles are in radians and grid coordinates in metres throughout.
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr int kPoints = 4096;
constexpr double kTolerance = 1e-12;

// --- The per-point formulas as first written: four sines per arc, the footpoint iterated
// from the rectifying latitude, Lambert's psi through tangent, power and logarithm.

namespace first {
// Gives the unscaled distance along the meridian from the equator (0 at phi = 0). The signs of the
// B terms alternate here, and TmInverse relies on the same signs when it solves this sum for phi.
double MeridianArc(const CVT::TransverseMercatorConstS& c, double phi) {
    return c.a / (1 + c.n) *
           (c.A0 * phi - c.B2 * std::sin(2 * phi) + c.B4 * std::sin(4 * phi) - c.B6 * std::sin(6 * phi) +
            c.B8 * std::sin(8 * phi));
}
// Expands in A, the longitude difference times cos(phi). On the central meridian A is 0, which
// leaves easting = falseEasting and northing = falseNorthing + k0 * (arc - M0). Even powers of A
// go to the northing and odd ones to the easting, so points mirrored about the meridian share a
// northing.
void TmForward(const CVT::TransverseMercatorConstS& c, double phi, double lam, double& northing,
               double& easting) {
    const double dl = lam - c.lambda0;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    const double t = std::tan(phi), T = t * t;
    const double eta2 = c.ep2 * cosPhi * cosPhi, eta4 = eta2 * eta2;
    const double nu = c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi);
    const double A = dl * cosPhi, A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;
    easting = c.falseEasting +
              c.k0 * nu * (A + (1 - T + eta2) * A3 / 6 + (5 - 18 * T + T * T + 14 * eta2 - 58 * T * eta2) * A5 / 120);
    northing = c.falseNorthing +
               c.k0 * (first::MeridianArc(c, phi) - c.M0 +
                       nu * t *
                           (A2 / 2 + (5 - T + 9 * eta2 + 4 * eta4) * A4 / 24 +
                            (61 - 58 * T + T * T + 270 * eta2 - 330 * T * eta2) * A6 / 720));
}
// Works in two stages: it finds the latitude phi1 on the central meridian whose arc matches the
// northing, then corrects for the distance from that meridian with powers of d. With E =
// falseEasting, d is 0 and the result is phi1 and lambda0 unchanged.
void TmInverse(const CVT::TransverseMercatorConstS& c, double N, double E, double& lat, double& lon) {
    const double mu = (1 + c.n) * (N - c.falseNorthing + c.k0 * c.M0) / (c.A0 * c.a * c.k0);
    double phi1 = mu;
    // Fixed-point form of MeridianArc solved for phi: the sine terms move to the other side and
    // are divided by A0. The 1e-10 limit applies to the last step, about 0.6 mm on the ground;
    // because the sine terms are small beside A0 * phi, the error left after that step is much
    // smaller.
    for (;;) {
        const double next = mu + (c.B2 * std::sin(2 * phi1) - c.B4 * std::sin(4 * phi1) +
                                  c.B6 * std::sin(6 * phi1) - c.B8 * std::sin(8 * phi1)) /
                                     c.A0;
        const double change = std::fabs(next - phi1);
        phi1 = next;
        if (change <= 1e-10) break;
    }
    const double cs = std::cos(phi1), sn = std::sin(phi1);
    const double t1 = sn / cs, T1 = t1 * t1;
    const double eta2 = c.ep2 * cs * cs, eta4 = eta2 * eta2;
    const double nu1 = c.a / std::sqrt(1 - c.e2 * sn * sn);
    // Easting offset divided by the scaled radius of curvature at phi1, so d has no unit and its
    // powers can be summed directly below.
    const double d = (E - c.falseEasting) / (nu1 * c.k0);
    const double d2 = d * d, d3 = d2 * d, d4 = d3 * d, d5 = d4 * d, d6 = d5 * d;
    lat = phi1 - (1 + eta2) * t1 / 2 * d2 +
          (5 + 3 * T1 + 6 * eta2 - 6 * eta2 * T1 - 3 * eta4 - 9 * T1 * eta4) * t1 / 24 * d4 -
          (61 + 90 * T1 + 45 * T1 * T1 + 107 * eta2 - 162 * T1 * eta2 - 45 * T1 * T1 * eta2) * t1 / 720 * d6;
    lon = c.lambda0 +
          (d - (1 + 2 * T1 + eta2) * d3 / 6 + (5 + 28 * T1 + 24 * T1 * T1 + 6 * eta2 + 8 * T1 * eta2) * d5 / 120) /
              cs;
}
// Isometric latitude: about 0 at the equator and growing without bound towards the north pole.
// LambertForward uses only its difference from psi1, and LambertInverse undoes it by iteration.
double Psi(double e, double phi) {
    const double es = e * std::sin(phi);
    return std::log(std::tan(kPi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2));
}
// q is the point's distance from the cone's apex relative to r0, so it is 1 where Psi equals psi1.
// The two r0 terms of the northing combine to r0 * (q0 - q * cos(theta)), which makes the northing
// equal falseNorthing at theta = 0 and q = q0.
void LambertForward(const CVT::LambertConstS& c, double phi, double lam, double& northing, double& easting) {
    const double theta = c.n * (lam - c.lambda0);
    const double q = std::exp(-c.n * (Psi(c.e, phi) - c.psi1));
    easting = c.falseEasting + c.r0 * q * std::sin(theta);
    northing = c.falseNorthing + c.r0 * (1 - q * std::cos(theta)) - c.r0 * (1 - c.q0);
}
// Rebuilds the polar coordinates around the cone's apex, then latitude from the radius and
// longitude from the angle. cc takes the sign of phi1, so a southern cone has a negative radius; s
// and the sign put on thetaP let one atan2 serve both cases.
void LambertInverse(const CVT::LambertConstS& c, double N, double E, double& lat, double& lon) {
    const double cc = c.nu1 / std::tan(c.phi1);
    const double y = (N - c.falseNorthing) + c.k0 * cc * (1 - c.q0);
    const double s = cc >= 0 ? y : -y;
    const double thetaP = std::atan2(E - c.falseEasting, std::fabs(cc) * c.k0 - s);
    lon = c.lambda0 + (cc >= 0 ? thetaP : -thetaP) / c.n;
    const double rho = (cc * c.k0 - y) / std::cos(thetaP);
    double q = rho / (cc * c.k0);
    if (rho / cc <= 0) q = -q;
    const double psi = c.psi1 - std::log(q) / c.n;
    const double ex = std::exp(psi);
    // The first guess takes sin(phi) as 1 in the eccentricity factor. The loop then puts in the
    // sine of the latest phi until the step is at most 1e-10 radians.
    double phi = 2 * std::atan(ex * std::pow((1 + c.e) / (1 - c.e), c.e / 2)) - kPi / 2;
    for (;;) {
        const double es = c.e * std::sin(phi);
        const double next = 2 * std::atan(ex * std::pow((1 + es) / (1 - es), c.e / 2)) - kPi / 2;
        const double change = std::fabs(next - phi);
        phi = next;
        if (change <= 1e-10) break;
    }
    lat = phi;
}
}  // namespace first

enum KindT { kUtm, kLambert, kTmBeyond, kCassini };

// One projection case with its sample and references. The vectors run in parallel: index i is the
// same point in each. For kTmBeyond and kCassini the first* vectors hold PROJ's results, or the
// sample points themselves for the Cassini inverse, instead of the formulas above.
struct Setup {
    CVT::EllipsoidImplC ellipsoid{u"WGS 1984", 6378137.0, 1 / 298.257223563};
    CVT::ProjectionImplC projection;
    std::string projDef;
    std::vector<double> lat, lon, north, east;
    // The formulas as first written on each point: forward (north, east), inverse of the
    // grid coordinates (lat, lon).
    std::vector<double> firstNorth, firstEast, firstLat, firstLon;
};

// The equality test comes first so that two zeros give 0 and not 0/0. If only the reference is 0
// the result is infinite and fails the tolerance. At an easting of 500000 m, 1e-12 allows a
// difference of 0.0000005 m.
double Relative(double own, double first) { return own == first ? 0.0 : std::fabs(own - first) / std::fabs(first); }

Setup& Get(KindT kind) {
    // Callers keep references into this map while other kinds are added; std::map does not move
    // its elements on insertion, so those references stay valid.
    static std::map<KindT, Setup> setups;
    auto it = setups.find(kind);
    if (it != setups.end()) return it->second;
    Setup& s = setups[kind];
    const bool lambert = kind == kLambert;
    if (lambert) {
        CVT::Lambert2PrjParamImplC r;
        r.SetLatitudeOfOrigin(46.5 * kDeg);
        r.SetCentralMeridian(3 * kDeg);
        r.SetFirstStandardParallel(44 * kDeg);
        r.SetSecondStandardParallel(49 * kDeg);
        r.SetFalseEasting(700000);
        r.SetFalseNorthing(6600000);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=44 +lat_2=49 +x_0=700000 +y_0=6600000 +ellps=WGS84";
    } else if (kind == kCassini) {
        CVT::CassiniSoldnerPrjParamImplC r;
        r.SetLatitudeOfOrigin(46.5 * kDeg);
        r.SetCentralMeridian(9 * kDeg);
        r.SetFalseEasting(200000);
        r.SetFalseNorthing(100000);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=cass +lat_0=46.5 +lon_0=9 +x_0=200000 +y_0=100000 +ellps=WGS84";
    } else if (kind == kTmBeyond) {
        CVT::TransverseMercatorPrjParamImplC r;
        r.SetCentralMeridian(9 * kDeg);
        r.SetScaleFactor(0.9996);
        r.SetFalseEasting(500000);
        // Just over a full turn in radians, far wider than the 9 degrees either side of the
        // meridian that the sample reaches.
        r.SetZoneWidth(2.001 * kPi);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=tmerc +lon_0=9 +k_0=0.9996 +x_0=500000 +ellps=WGS84";
    } else {
        CVT::UtmPrjParamImplC r;
        // Zone 32 has its central meridian at 9 degrees (32 * 6 - 183), so longitudes from 6.5 to
        // 11.5 lie within 2.5 degrees of it.
        r.SetZoneNumber(32);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=utm +zone=32 +ellps=WGS84";
    }
    // The fixed seed makes runs repeatable, and as the generator starts anew per kind, kUtm,
    // kLambert and kCassini get identical points.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> la(40 * kDeg, 55 * kDeg), lo(6.5 * kDeg, 11.5 * kDeg),
        beyond(4.5 * kDeg, 9 * kDeg);
    CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
    for (int i = 0; i < kPoints; ++i) {
        const double phi = la(rng);
        // Odd indexes go east of the meridian and even ones west: an offset of 6 degrees gives 15
        // or 3 degrees.
        const double lam = kind == kTmBeyond ? 9 * kDeg + (i % 2 ? 1 : -1) * beyond(rng) : lo(rng);
        double n, e;
        // The inverse benchmarks start from these outputs of our own forward, so both libraries
        // invert the same grid points.
        map.Geo2Grid(phi, lam, n, e);
        s.lat.push_back(phi);
        s.lon.push_back(lam);
        s.north.push_back(n);
        s.east.push_back(e);
    }
    const double a = s.ellipsoid.GetSemiMajorAxis(), f = s.ellipsoid.GetFlattening();
    const CVT::ProjectionParamImplC& record = *s.projection.GetProjectionParam();
    if (kind == kTmBeyond || kind == kCassini) {
        PJ_CONTEXT* ctx = proj_context_create();
        PJ* pj = proj_create(ctx, s.projDef.c_str());
        for (int i = 0; i < kPoints; ++i) {
            // PROJ takes longitude before latitude and easting before northing, the reverse of
            // Geo2Grid and Grid2Geo; hence the swapped arguments here and xy.y for the northing.
            const PJ_COORD g = proj_trans(pj, PJ_FWD, proj_coord(s.lon[i], s.lat[i], 0, 0));
            const PJ_COORD l = proj_trans(pj, PJ_INV, proj_coord(s.east[i], s.north[i], 0, 0));
            s.firstNorth.push_back(g.xy.y);
            s.firstEast.push_back(g.xy.x);
            // Cassini-Soldner's inverse returns what its forward maps onto the grid point, the
            // point itself (PROJ's inverse is the series, millimetres off its forward here).
            s.firstLat.push_back(kind == kCassini ? s.lat[i] : l.lp.phi);
            s.firstLon.push_back(kind == kCassini ? s.lon[i] : l.lp.lam);
        }
        proj_destroy(pj);
        proj_context_destroy(ctx);
        return s;
    }
    for (int i = 0; i < kPoints; ++i) {
        double n, e, la, lo;
        if (lambert) {
            const CVT::LambertConstS c = CVT::SetUpLambert(record, a, f);
            first::LambertForward(c, s.lat[i], s.lon[i], n, e);
            first::LambertInverse(c, s.north[i], s.east[i], la, lo);
        } else {
            const CVT::TransverseMercatorConstS c = CVT::SetUpTransverseMercator(record, a, f, true);
            first::TmForward(c, s.lat[i], s.lon[i], n, e);
            first::TmInverse(c, s.north[i], s.east[i], la, lo);
        }
        s.firstNorth.push_back(n);
        s.firstEast.push_back(e);
        s.firstLat.push_back(la);
        s.firstLon.push_back(lo);
    }
    return s;
}

void Own(benchmark::State& state, KindT kind, bool forward) {
    Setup& s = Get(kind);
    // Beyond the series the reference is PROJ: a millimetre, in metres and in radians.
    const bool absolute = kind == kTmBeyond || kind == kCassini;
    // The inverse limit is about 1.6e-10 radians, a millimetre along a meridian. In longitude it
    // is a little less on the ground, about 0.77 mm at latitude 40.
    const double tolerance = absolute ? (forward ? 1e-3 : 1e-3 / 6.4e6) : kTolerance;
    const auto off = [&](double own, double ref) { return absolute ? std::fabs(own - ref) : Relative(own, ref); };
    double deviation = 0;
    for (int i = 0; i < kPoints; ++i) {
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        double a, b;
        if (forward) {
            map.Geo2Grid(s.lat[i], s.lon[i], a, b);
            deviation = std::max({deviation, off(a, s.firstNorth[i]), off(b, s.firstEast[i])});
        } else {
            map.Grid2Geo(s.north[i], s.east[i], a, b);
            deviation = std::max({deviation, off(a, s.firstLat[i]), off(b, s.firstLon[i])});
        }
    }
    state.counters[absolute ? "max_deviation" : "max_rel_deviation"] = deviation;
    // This does not leave the function, but the benchmark library then runs no iterations of the
    // loop below, so wrong outputs never yield a rate.
    if (deviation > tolerance) state.SkipWithError("outputs differ from the reference");
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);  // one per step, as the engine does
            double a, b;
            if (forward)
                map.Geo2Grid(s.lat[i], s.lon[i], a, b);
            else
                map.Grid2Geo(s.north[i], s.east[i], a, b);
            sink += a;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The transformation is created once outside the timed loop, whereas Own constructs a map object
// for each point, so the printed ratio includes that construction.
void Proj(benchmark::State& state, KindT kind, bool forward) {
    Setup& s = Get(kind);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, s.projDef.c_str());
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            PJ_COORD c = forward ? proj_coord(s.lon[i], s.lat[i], 0, 0) : proj_coord(s.east[i], s.north[i], 0, 0);
            PJ_COORD r = proj_trans(pj, forward ? PJ_FWD : PJ_INV, c);
            // The sum only keeps the calls from being optimised away, so it does not matter that
            // Own adds up the other coordinate.
            sink += r.v[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// Collects points per second per benchmark and prints our/PROJ ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            // If a name is reported more than once, the last rate stays.
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* k : {"TM_Forward", "TM_Inverse", "TM_Beyond_Forward", "TM_Beyond_Inverse",
                              "Lambert_Forward", "Lambert_Inverse", "Cassini_Forward", "Cassini_Inverse"}) {
            // A benchmark left out by a filter reads as 0 here: without the PROJ rate the line is
            // skipped, and without ours the ratio prints as 0.00.
            const double own = rate_[std::string("Own_") + k], proj = rate_[std::string("Proj_") + k];
            if (proj > 0) std::printf("%-16s own/PROJ points per second: %.2f\n", k, own / proj);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

// Name replaces the default "Own/TM_Forward" form. Finalize builds its keys from the prefixes Own_
// and Proj_ plus the case name, so a renamed or added case must be changed there too.
BENCHMARK_CAPTURE(Own, TM_Forward, kUtm, true)->Name("Own_TM_Forward");
BENCHMARK_CAPTURE(Proj, TM_Forward, kUtm, true)->Name("Proj_TM_Forward");
BENCHMARK_CAPTURE(Own, TM_Inverse, kUtm, false)->Name("Own_TM_Inverse");
BENCHMARK_CAPTURE(Proj, TM_Inverse, kUtm, false)->Name("Proj_TM_Inverse");
BENCHMARK_CAPTURE(Own, TM_Beyond_Forward, kTmBeyond, true)->Name("Own_TM_Beyond_Forward");
BENCHMARK_CAPTURE(Proj, TM_Beyond_Forward, kTmBeyond, true)->Name("Proj_TM_Beyond_Forward");
BENCHMARK_CAPTURE(Own, TM_Beyond_Inverse, kTmBeyond, false)->Name("Own_TM_Beyond_Inverse");
BENCHMARK_CAPTURE(Proj, TM_Beyond_Inverse, kTmBeyond, false)->Name("Proj_TM_Beyond_Inverse");
BENCHMARK_CAPTURE(Own, Lambert_Forward, kLambert, true)->Name("Own_Lambert_Forward");
BENCHMARK_CAPTURE(Proj, Lambert_Forward, kLambert, true)->Name("Proj_Lambert_Forward");
BENCHMARK_CAPTURE(Own, Lambert_Inverse, kLambert, false)->Name("Own_Lambert_Inverse");
BENCHMARK_CAPTURE(Proj, Lambert_Inverse, kLambert, false)->Name("Proj_Lambert_Inverse");
BENCHMARK_CAPTURE(Own, Cassini_Forward, kCassini, true)->Name("Own_Cassini_Forward");
BENCHMARK_CAPTURE(Proj, Cassini_Forward, kCassini, true)->Name("Proj_Cassini_Forward");
BENCHMARK_CAPTURE(Own, Cassini_Inverse, kCassini, false)->Name("Own_Cassini_Inverse");
BENCHMARK_CAPTURE(Proj, Cassini_Inverse, kCassini, false)->Name("Proj_Cassini_Inverse");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter makes the library call its ReportRuns and Finalize, which print the
    // ratios.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
