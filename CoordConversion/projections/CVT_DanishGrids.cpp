// Bornholm, Jylland and Sjelland: UTM on International 1924 through a map projection object
// of the zone's, then the grid's polynomial (and the reverse in the inverse).
#include "projections/CVT_DanishGrids.h"

#include <algorithm>
#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

namespace {

struct DanishGridS {
    uint16_t utmZone;
    double north0, north1, east0, east1;  // the area: the UTM point, strict, both ways
    const DanishPolynomialS& (*forward)();
    const DanishPolynomialS& (*inverse)();
    const char* outside;
    // The reach of the forward polynomial across its area, both ways: the UTM easting within
    // this of the table's centre (0: the whole area). Sjelland's table (4 of its 78 entries a
    // block, see docs/coordinates.md) has a y^11 term of 1.8e-54 whose slope passes the linear
    // terms' beyond about 190 km east and west of the centre: farther out the polynomial folds
    // over (its Jacobian's determinant, -1 at the centre, changes sign near 265 km) and maps
    // points kilometres to thousands of kilometres from where it maps their neighbours. Within
    // 190 km the slope of the y^11 term stays below 1.5, the symmetric part of the Jacobian
    // (its second row's sign reversed) stays positive definite over the whole strip, which is
    // convex, so there the polynomial is one to one and its inverse well conditioned.
    double reachEast;
    const char* beyondReach;
};

const DanishGridS kBornholm{33, 6000000, 6200000, 400000, 600000, BornholmForwardPolynomial,
                            BornholmInversePolynomial, "Outside of Bornholm projection", 0, ""};
const DanishGridS kJylland{32, 5900000, 6500000, 300000, 900000, JyllandForwardPolynomial, JyllandInversePolynomial,
                           "Outside of Jylland projection", 0, ""};
const DanishGridS kSjelland{32, 5900000, 6400000, 400000, 1000000, SjellandForwardPolynomial,
                            SjellandInversePolynomial, "Outside of Sjelland projection", 190000,
                            "Outside of Sjelland projection: beyond the reach of its polynomial, 190 km east or west "
                            "of its centre"};

// Ellipsoid, projection and map projection of a zone.
struct UtmProjectionS {
    EllipsoidImplC ellipsoid{nullptr, 6378388.0, 1 / 297.0};
    ProjectionImplC projection;
    MapProjectionImplC map{&projection, &ellipsoid};

    explicit UtmProjectionS(uint16_t zone) {
        UtmPrjParamImplC utm;
        utm.SetZoneNumber(zone);
        utm.SetHemisphere(0);
        projection.SetProjectionParam(&utm);
    }
};

// The zone's map projection, built once for each thread: its record keeps its stamp, so the
// projection constants are derived once (and found again by the stamp), not for every point.
MapProjectionImplC& UtmOf(uint16_t zone) {
    thread_local UtmProjectionS zone32(32), zone33(33);
    return zone == 33 ? zone33.map : zone32.map;
}

bool Strictly(double v, double lo, double hi) { return v > lo && v < hi; }

bool BeyondTheReach(const DanishGridS& g, double east, double room) {
    return g.reachEast > 0 && !(std::fabs(east - g.forward().c2) < g.reachEast + room);
}

void Forward(const DanishGridS& g, double lat, double lon, double& first, double& second) {
    double north, east;
    UtmOf(g.utmZone).Geo2Grid(lat, lon, north, east);
    if (!Strictly(north, g.north0, g.north1) || !Strictly(east, g.east0, g.east1)) ThrowError(21, g.outside, 0);
    if (BeyondTheReach(g, east, 0)) ThrowError(21, g.beyondReach, 0);
    EvaluateDanishPolynomial(g.forward(), north, east, first, second);
}

// An answer whose forward lies within this (metres) of the grid point is the inverse
// polynomial's own (which keeps its bytes where the pair of polynomials agrees, within about
// 10 km of the table's centre); farther, Newton's method on the forward polynomial refines it.
constexpr double kSeriesAgrees = 1e-6;
// Newton's method stops below this change (metres), or after kNewtonSteps evaluations.
constexpr double kNewtonDone = 1e-7;
constexpr int kNewtonSteps = 80;
// Room for the rounding of both directions at the area's edges (metres of UTM): an answer this
// near the edge, inside or out, is brought this far inside it, so that the forward's own grid
// point of an edge point is answered and the answer is one the forward maps.
constexpr double kEdgeRoom = 1e-6;

// Newton's method on the forward polynomial from (north, east) towards (first, second), each
// step halved until it lowers the residual (the Sjelland table's y^11 and x^11 terms throw a
// full step far off); false if it does not settle.
bool SolveOnForward(const DanishPolynomialS& poly, double first, double second, double& north, double& east) {
    double f, s, j[2][2];
    EvaluateDanishJacobian(poly, north, east, f, s, j);
    double residual = std::hypot(first - f, second - s);
    double dn = 0, de = 0;
    bool fresh = true;  // the step is a full one from the Jacobian at (north, east)
    for (int step = 0; step < kNewtonSteps; ++step) {
        if (fresh) {
            const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
            if (!(std::fabs(det) > 1e-12)) return false;
            const double rf = first - f, rs = second - s;
            dn = (j[1][1] * rf - j[0][1] * rs) / det, de = (j[0][0] * rs - j[1][0] * rf) / det;
            if (!std::isfinite(dn) || !std::isfinite(de)) return false;
            if (std::fabs(dn) + std::fabs(de) <= kNewtonDone) {
                north += dn;
                east += de;
                return true;
            }
        }
        double f2, s2, j2[2][2];
        EvaluateDanishJacobian(poly, north + dn, east + de, f2, s2, j2);
        const double r2 = std::hypot(first - f2, second - s2);
        if (r2 < residual || residual == 0) {
            north += dn, east += de, f = f2, s = s2, residual = r2;
            for (int r = 0; r < 2; ++r) j[r][0] = j2[r][0], j[r][1] = j2[r][1];
            fresh = true;
        } else {
            dn /= 2, de /= 2;
            fresh = false;
            if (std::fabs(dn) + std::fabs(de) <= kNewtonDone) return residual < 1e-6;
        }
    }
    return false;
}

bool InTheArea(const DanishGridS& g, double north, double east, double room) {
    return north > g.north0 - room && north < g.north1 + room && east > g.east0 - room && east < g.east1 + room;
}

// The UTM point of a local grid point: the inverse polynomial's answer where the forward maps
// it within kSeriesAgrees of the grid point, else that answer refined on the forward (or, where
// it lies outside the area or the refinement settles there, Newton's method from the table's
// centre). False where Newton's method settles nowhere.
bool UtmOfLocal(const DanishGridS& g, double first, double second, double& north, double& east) {
    const DanishPolynomialS& fwd = g.forward();
    EvaluateDanishPolynomial(g.inverse(), first, second, north, east);
    double f, s;
    EvaluateDanishPolynomial(fwd, north, east, f, s);
    if (std::hypot(f - first, s - second) <= kSeriesAgrees) return true;
    const auto within = [&](double n, double e) { return InTheArea(g, n, e, kEdgeRoom) && !BeyondTheReach(g, e, kEdgeRoom); };
    double n = north, e = east;
    bool solved = within(n, e) && SolveOnForward(fwd, first, second, n, e);
    if (!solved || !within(n, e)) {
        double n2 = fwd.c1, e2 = fwd.c2;
        if (SolveOnForward(fwd, first, second, n2, e2)) n = n2, e = e2, solved = true;
    }
    north = n, east = e;
    return solved;
}

// (north, east) brought kEdgeRoom inside the area's and the reach's edges.
void Inside(const DanishGridS& g, double& north, double& east) {
    north = std::clamp(north, g.north0 + kEdgeRoom, g.north1 - kEdgeRoom);
    east = std::clamp(east, g.east0 + kEdgeRoom, g.east1 - kEdgeRoom);
    if (g.reachEast > 0)
        east = std::clamp(east, g.forward().c2 - g.reachEast + kEdgeRoom, g.forward().c2 + g.reachEast - kEdgeRoom);
}

// Within a centimetre of an edge of the area or the reach.
bool NearAnEdge(const DanishGridS& g, double north, double east) {
    constexpr double kNear = 0.01;
    const double c = g.forward().c2;
    return std::fabs(north - g.north0) < kNear || std::fabs(north - g.north1) < kNear ||
           std::fabs(east - g.east0) < kNear || std::fabs(east - g.east1) < kNear ||
           (g.reachEast > 0 && std::fabs(std::fabs(east - c) - g.reachEast) < kNear);
}

// The inverse answers the point its forward maps within a millimetre of the grid point (its
// own polynomial where the pair agrees, else refined on the forward), within the forward's area
// and reach, which it brings kEdgeRoom inside their edges; any other grid point it refuses, so
// that a point is answered both ways or refused both ways.
void Inverse(const DanishGridS& g, double first, double second, double& lat, double& lon) {
    double north, east;
    if (!std::isfinite(first) || !std::isfinite(second) || !UtmOfLocal(g, first, second, north, east) ||
        !InTheArea(g, north, east, kEdgeRoom))
        ThrowError(21, g.outside, 0);
    if (BeyondTheReach(g, east, kEdgeRoom)) ThrowError(21, g.beyondReach, 0);
    Inside(g, north, east);
    double f, s;
    EvaluateDanishPolynomial(g.forward(), north, east, f, s);
    if (!(std::hypot(f - first, s - second) <= 1e-3)) ThrowError(21, g.outside, 0);
    MapProjectionImplC& utm = UtmOf(g.utmZone);
    utm.Grid2Geo(north, east, lat, lon);
    if (!NearAnEdge(g, north, east)) return;
    // Near an edge the forward's UTM point of the answer, which lies up to the UTM series'
    // round trip (0.79 mm at 3.3 degrees from the central meridian) from (north, east), must
    // lie inside too: where it does not, the answer is moved in by as much (once or twice).
    for (int step = 0; step < 3; ++step) {
        double n2, e2;
        utm.Geo2Grid(lat, lon, n2, e2);
        if (Strictly(n2, g.north0, g.north1) && Strictly(e2, g.east0, g.east1) && !BeyondTheReach(g, e2, 0)) return;
        double in = n2, ie = e2;
        Inside(g, in, ie);
        north += in - n2, east += ie - e2;
        utm.Grid2Geo(north, east, lat, lon);
    }
    ThrowError(21, g.outside, 0);
}

}  // namespace

void Geo2Bornholm(double lat, double lon, double& first, double& second) { Forward(kBornholm, lat, lon, first, second); }
void Bornholm2Geo(double first, double second, double& lat, double& lon) { Inverse(kBornholm, first, second, lat, lon); }
void Geo2Jylland(double lat, double lon, double& first, double& second) { Forward(kJylland, lat, lon, first, second); }
void Jylland2Geo(double first, double second, double& lat, double& lon) { Inverse(kJylland, first, second, lat, lon); }
void Geo2Sjelland(double lat, double lon, double& first, double& second) { Forward(kSjelland, lat, lon, first, second); }
void Sjelland2Geo(double first, double second, double& lat, double& lon) { Inverse(kSjelland, first, second, lat, lon); }

}  // namespace CVT
