// Transverse Mercator on the ellipsoid for type codes 1 (Transverse Mercator), 2 (UTM) and
// 12 (Transverse Mercator XX, of which only the first six fields are read here).
//
// Set-up reads and checks the record and derives the constants once (Helmert's meridian arc
// series in n to the fourth power); forward is the Gauss-Krueger series to the sixth power
// of the longitude difference with the point scale and convergence series; the inverse
// footpoint iteration is capped and refuses non-finite grid coordinates (id 21).
#pragma once

#include "conversion/CVT_SinCos.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

struct TransverseMercatorConstS {
    double a = 0.0, e2 = 0.0, ep2 = 0.0, n = 0.0;
    double A0 = 0.0, B2 = 0.0, B4 = 0.0, B6 = 0.0, B8 = 0.0;
    double D2 = 0.0, D4 = 0.0, D6 = 0.0, D8 = 0.0;  // footpoint series from the rectifying latitude
    double falseEasting = 0.0, falseNorthing = 0.0;
    double phi0 = 0.0, lambda0 = 0.0, k0 = 0.0, zoneWidth = 0.0;
    double M0 = 0.0;  // meridian arc of the latitude of origin
};

// Reads a code-1, code-2 or code-12 record, checks it (id 20, the texts differ by
// direction) and derives the constants.
TransverseMercatorConstS SetUpTransverseMercator(const ProjectionParamImplC& record, double a,
                                                 double f, bool forward);

// Meridian arc from the equator to latitude phi.
double MeridianArc(const TransverseMercatorConstS& c, double phi);

// (latitude, longitude) to (northing, easting), with point scale factor and convergence;
// with a memo the latitude's sine and cosine come from it.
void TransverseMercatorForward(const TransverseMercatorConstS& c, double lat, double lon,
                               double& northing, double& easting, double& pointScale,
                               double& convergence, SinCosMemoC* memo = nullptr);

// (northing, easting) to (latitude, longitude); the longitude is not brought into a range.
void TransverseMercatorInverse(const TransverseMercatorConstS& c, double northing,
                               double easting, double& lat, double& lon);

}  // namespace CVT
