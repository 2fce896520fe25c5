#include "projections/CVT_MalayanGrid.h"

#include "conversion/CVT_Error.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;

// Ellipsoid, projection and map projection of one call; destroyed when the call ends.
struct MalayanProjectionS {
    EllipsoidImplC ellipsoid{nullptr, 6377304.063181056, 1 / 300.8017};
    ProjectionImplC projection;
    MapProjectionImplC map{&projection, &ellipsoid};

    MalayanProjectionS() {
        RectifiedSkewedOrthoPrjParamImplC rso;
        rso.SetFalseEasting(804671.299784);
        rso.SetFalseNorthing(0);
        rso.SetLatitudeOfOrigin(kPi * 4 / 180);
        rso.SetCentralMeridian(kPi * 102.25 / 180);
        rso.SetAngle(kPi * 323.130102354156 / 180);
        rso.SetScaleFactor(0.99984);
        rso.SetRectifyType(0);
        rso.SetRectifyFlag(1);
        projection.SetProjectionParam(&rso);
    }
};

[[noreturn]] void Outside() { ThrowError(21, "Outside of Malayan projection", 0); }

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
bool OutsideArea(double lat, double lon) {
    return lat < 0.0 || lat > kPi * 8.15 / 180 || lon < kPi * 97.9 / 180 || lon > kPi * 105.25 / 180;
}

}  // namespace

void Geo2Malayan(double lat, double lon, double& north, double& east) {
    if (OutsideArea(lat, lon)) Outside();
    MalayanProjectionS p;
    p.map.Geo2Grid(lat, lon, north, east);
}

void Malayan2Geo(double north, double east, double& lat, double& lon) {
    // A first test of the grid point that holds the forward's image of the whole area
    // (northings -0.7 to 903 km, eastings -13 to 808 km).
    if (!(north >= -10000 && north <= 910000)) Outside();
    if (!(east >= -20000 && east <= 815000)) Outside();
    MalayanProjectionS p;
    double phi, lambda;
    p.map.Grid2Geo(north, east, phi, lambda);
    if (OutsideArea(phi, lambda)) Outside();
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
