// Bornholm, Jylland and Sjelland: UTM on International 1924 through a map projection object
// of the zone's, then the grid's polynomial (and the reverse in the inverse).
#include "projections/CVT_DanishGrids.h"

#include "conversion/CVT_Error.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

namespace {

struct DanishGridS {
    uint16_t utmZone;
    double north0, north1, east0, east1;  // forward test on the UTM point, strict
    double first0, first1, second0, second1;  // inverse test on the local point, strict
    const DanishPolynomialS& (*forward)();
    const DanishPolynomialS& (*inverse)();
    const char* outside;
};

const DanishGridS kBornholm{33, 6000000, 6200000, 400000, 600000, -50000, 150000, -50000, 150000,
                            BornholmForwardPolynomial, BornholmInversePolynomial, "Outside of Bornholm projection"};
const DanishGridS kJylland{32, 5900000, 6500000, 300000, 900000, -100000, 500000, -100000, 500000,
                           JyllandForwardPolynomial, JyllandInversePolynomial, "Outside of Jylland projection"};
const DanishGridS kSjelland{32, 5900000, 6400000, 400000, 1000000, -100000, 400000, -100000, 400000,
                            SjellandForwardPolynomial, SjellandInversePolynomial, "Outside of Sjelland projection"};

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

void Forward(const DanishGridS& g, double lat, double lon, double& first, double& second) {
    double north, east;
    UtmOf(g.utmZone).Geo2Grid(lat, lon, north, east);
    if (!Strictly(north, g.north0, g.north1) || !Strictly(east, g.east0, g.east1)) ThrowError(21, g.outside, 0);
    EvaluateDanishPolynomial(g.forward(), north, east, first, second);
}

void Inverse(const DanishGridS& g, double first, double second, double& lat, double& lon) {
    if (!Strictly(first, g.first0, g.first1) || !Strictly(second, g.second0, g.second1)) ThrowError(21, g.outside, 0);
    double north, east;
    EvaluateDanishPolynomial(g.inverse(), first, second, north, east);
    UtmOf(g.utmZone).Grid2Geo(north, east, lat, lon);
}

}  // namespace

void Geo2Bornholm(double lat, double lon, double& first, double& second) { Forward(kBornholm, lat, lon, first, second); }
void Bornholm2Geo(double first, double second, double& lat, double& lon) { Inverse(kBornholm, first, second, lat, lon); }
void Geo2Jylland(double lat, double lon, double& first, double& second) { Forward(kJylland, lat, lon, first, second); }
void Jylland2Geo(double first, double second, double& lat, double& lon) { Inverse(kJylland, first, second, lat, lon); }
void Geo2Sjelland(double lat, double lon, double& first, double& second) { Forward(kSjelland, lat, lon, first, second); }
void Sjelland2Geo(double first, double second, double& lat, double& lon) { Inverse(kSjelland, first, second, lat, lon); }

}  // namespace CVT
