// Alaska zone 1 of the State Plane system: the Hotine oblique Mercator written with
// isometric latitudes and hyperbolic functions, longitudes positive west, grid rotated by
// the azimuth arctan(-3/4). A code-5 record holding the zone's values is routed here; the
// record's angle is not read. The inverse is a closed series and needs no iteration. The
// longitude from the natural origin is reduced to [-180, 180] degrees, so an eastern
// longitude is the point across the antimeridian; the inverse gives longitudes in that range.
#pragma once

namespace CVT {

struct AlaskaZoneOneParamS {
    double falseEasting = 0.0;
    double falseNorthing = 0.0;
    double latitudeOfOrigin = 0.0;
    double centralMeridian = 0.0;
    double scaleFactor = 0.0;
};

struct AlaskaZoneOneConstS {
    double a = 0.0, e = 0.0, e2 = 0.0;
    double A = 0.0, B = 0.0, C = 0.0, H = 0.0, k0 = 0.0;
    double alphaC = 0.0, sinAlphaC = 0.0, cosAlphaC = 0.0;
    double gamma0 = 0.0, sinGamma0 = 0.0, cosGamma0 = 0.0;
    double lambda0West = 0.0;  // natural origin, positive west
    double falseEasting = 0.0, falseNorthing = 0.0;
};

// forward selects the wording of the latitude message (the two directions differ).
AlaskaZoneOneConstS SetUpAlaskaZoneOne(const AlaskaZoneOneParamS& p, double a, double f,
                                       bool forward);

// Writes the grid outputs first, then the point scale factor and the convergence; a failure
// in either result leaves the outputs (and an earlier result) written.
void AlaskaZoneOneForward(const AlaskaZoneOneConstS& c, double lat, double lon,
                          double& northing, double& easting, double& pointScale,
                          double& convergence);

void AlaskaZoneOneInverse(const AlaskaZoneOneConstS& c, double northing, double easting,
                          double& lat, double& lon);

}  // namespace CVT
