#include "projections/CVT_MalayanGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_ObliqueMercator.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;

// The grid's code-10 oblique Mercator on the Everest 1830 Modified ellipsoid, its constants
// derived once (on first use, by any thread) instead of for every point.
const ObliqueMercatorConstS& Constants() {
    static const ObliqueMercatorConstS c = [] {
        ObliqueMercatorParamS p;
        p.falseEasting = 804671.299784;
        p.falseNorthing = 0;
        p.latitudeOfOrigin = kPi * 4 / 180;
        p.centralMeridian = kPi * 102.25 / 180;
        p.angle = kPi * 323.130102354156 / 180;
        p.scaleFactor = 0.99984;
        p.angleKind = 0;
        p.rectified = true;
        p.rectifyFlag = true;
        return SetUpObliqueMercator(p, 6377304.063181056, 1 / 300.8017, true);
    }();
    return c;
}

[[noreturn]] void Outside() { ThrowError(21, "Outside of Malayan projection", 0); }

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
bool OutsideArea(double lat, double lon) {
    return lat < 0.0 || lat > kPi * 8.15 / 180 || lon < kPi * 97.9 / 180 || lon > kPi * 105.25 / 180;
}

}  // namespace

void Geo2Malayan(double lat, double lon, double& north, double& east) {
    if (OutsideArea(lat, lon)) Outside();
    // The map projection object's test of its input (a value that is no number passes the
    // area test above).
    if (!std::isfinite(lat) || !std::isfinite(lon)) ThrowError(21, "Geodetic coordinates not a finite number", 0);
    ObliqueMercatorForward(Constants(), lat, lon, north, east);
}

void Malayan2Geo(double north, double east, double& lat, double& lon) {
    // A first test of the grid point that holds the forward's image of the whole area
    // (northings -0.7 to 903 km, eastings -13 to 808 km).
    if (!(north >= -10000 && north <= 910000)) Outside();
    if (!(east >= -20000 && east <= 815000)) Outside();
    double phi, lambda;
    ObliqueMercatorInverse(Constants(), north, east, phi, lambda);
    if (OutsideArea(phi, lambda)) Outside();
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
