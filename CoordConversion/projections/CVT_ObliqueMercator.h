// Hotine oblique Mercator on the ellipsoid: type code 5 (grid along and across the central
// line, centred on the projection centre) and type code 10 (rectified skewed orthomorphic,
// grid turned back towards north, origin at the natural origin).
//
// Set-up checks the parameters and derives the constants once; forward and inverse are
// functions of the point and those constants. The forward gives the point scale factor and,
// separately, the meridian convergence of the grid. The inverse latitude iteration is capped and
// refuses non-finite grid coordinates (id 21) instead of looping.
#pragma once

#include <cstdint>

namespace CVT {

// Reach across the central line, for the Hotine formulas here and Alaska zone 1's: 89 degrees
// on the conformal sphere, where B v / A = atanh(sin 89 degrees). v grows as atanh U, and the
// rounding of U moves it by (A / B) ulp / (1 - U^2): some micrometres at the reach, a
// millimetre within a tenth of a degree of the sphere's pole.
inline constexpr double kObliqueMercatorReach = 4.741348760364793;

// Values of a code-5 or code-10 parameter record, as the formulas read them.
struct ObliqueMercatorParamS {
    double falseEasting = 0.0;
    double falseNorthing = 0.0;
    double latitudeOfOrigin = 0.0;  // latitude of the projection centre
    double centralMeridian = 0.0;   // longitude of the projection centre
    double angle = 0.0;
    double scaleFactor = 0.0;
    int32_t angleKind = 0;      // 1: angle is the azimuth at the centre; else the rectified grid angle
    bool rectified = false;     // code 10
    bool rectifyFlag = true;    // code 10: rotate by the azimuth at the centre (else by gamma0)
};

struct ObliqueMercatorConstS {
    double a = 0.0, e = 0.0, e2 = 0.0;
    double A = 0.0, B = 0.0, E = 0.0;
    double gamma0 = 0.0, alphaC = 0.0;
    double sinGamma0 = 0.0, cosGamma0 = 0.0;
    double lambda0 = 0.0;  // longitude of the natural origin
    double uc = 0.0;       // u of the projection centre
    double rot = 0.0, sinRot = 0.0, cosRot = 1.0;
    double falseEasting = 0.0, falseNorthing = 0.0;
    bool rectified = false;
};

// The four range checks of the record (id 20), in the order latitude, meridian, scale, angle.
void CheckObliqueMercatorParam(const ObliqueMercatorParamS& p);

// Checks and derives the constants. forward selects the wording of the latitude message.
ObliqueMercatorConstS SetUpObliqueMercator(const ObliqueMercatorParamS& p, double a, double f,
                                           bool forward);

// (latitude, longitude) to (northing, easting); pointScale receives the point scale factor.
void ObliqueMercatorForward(const ObliqueMercatorConstS& c, double lat, double lon,
                            double& northing, double& easting, double& pointScale);

// The same without the point scale factor.
void ObliqueMercatorForward(const ObliqueMercatorConstS& c, double lat, double lon,
                            double& northing, double& easting);

// Meridian convergence of the grid at (latitude, longitude): the angle of the meridian
// against the u axis, less the rotation of the grid (none for code 5).
double ObliqueMercatorConvergence(const ObliqueMercatorConstS& c, double lat, double lon);

// (northing, easting) to (latitude, longitude in [-pi, pi]).
void ObliqueMercatorInverse(const ObliqueMercatorConstS& c, double northing, double easting,
                            double& lat, double& lon);

// True when a code-5 record holds the Alaska zone 1 values (handed to the Alaska formulas).
bool IsAlaskaZoneOne(const ObliqueMercatorParamS& p);

}  // namespace CVT
