// Double (oblique) stereographic (type code 11): the ellipsoid mapped conformally onto the
// Gaussian sphere of radius sqrt(rho0 nu0) at the latitude of origin, the sphere
// stereographically onto the plane. The forward also yields the point scale factor and the
// meridian convergence; the inverse latitude comes from a capped Newton iteration.
#pragma once

namespace CVT {

struct DoubleStereographicParamS {
    double falseEasting = 0.0;
    double falseNorthing = 0.0;
    double latitudeOfOrigin = 0.0;
    double centralMeridian = 0.0;
    double scaleFactor = 0.0;
};

struct DoubleStereographicConstS {
    double e = 0.0, e2 = 0.0, R = 0.0, n = 0.0, K = 0.0, k0 = 0.0;
    double chi0 = 0.0, sinChi0 = 0.0, cosChi0 = 0.0;
    double falseEasting = 0.0, falseNorthing = 0.0, lambda0 = 0.0;
};

DoubleStereographicConstS SetUpDoubleStereographic(const DoubleStereographicParamS& p, double a, double f);
void DoubleStereographicForward(const DoubleStereographicConstS& c, double lat, double lon, double& northing,
                                double& easting, double& pointScale, double& convergence);
void DoubleStereographicInverse(const DoubleStereographicConstS& c, double northing, double easting,
                                double& lat, double& lon);

}  // namespace CVT
