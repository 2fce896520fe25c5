// Lambert conformal conic on the ellipsoid: type code 3 (one standard parallel with a scale
// factor, the false northing on a separate latitude of origin) and code 8 (two standard
// parallels, reduced to the one-parallel form at set-up).
//
// Set-up checks the record (id 20) and derives the one-parallel constants once; the
// inverse latitude iteration is capped and refuses non-finite grid coordinates (id 21).
// Both ways answer the pole of the apex at every longitude and refuse the cut and the
// grid beyond 1e10 m from the false origin (near the other pole).
#pragma once

#include "projections/CVT_ProjectionParam.h"

namespace CVT {

struct LambertConstS {
    double a = 0.0, e = 0.0, e2 = 0.0;
    double falseEasting = 0.0, falseNorthing = 0.0, phi0 = 0.0, lambda0 = 0.0;
    double phi1 = 0.0, n = 0.0, psi1 = 0.0, nu1 = 0.0, k0 = 0.0;
    double r0 = 0.0;  // grid radius of the parallel phi1
    double psi0 = 0.0;  // psi of the latitude of origin
    double q0 = 0.0;    // q of the latitude of origin
    double scale1 = 0.0;  // k0 nu1 cos(phi1), the point scale's numerator without q
    double cc = 0.0;      // nu1 / tan(phi1)
    double chiSeries[4] = {};  // latitude from the conformal one: sin 2chi to sin 8chi
    // The forward's common points, which take the formulas without their singular points:
    // |dl| below plainLongitude and q within plainQ (none for a nearly flat cone).
    double plainLongitude = -1.0, plainQ[2] = {};
};

LambertConstS SetUpLambert(const ProjectionParamImplC& record, double a, double f);

void LambertForward(const LambertConstS& c, double lat, double lon, double& northing,
                    double& easting, double& pointScale, double& convergence);
void LambertInverse(const LambertConstS& c, double northing, double easting, double& lat,
                    double& lon);

}  // namespace CVT
