// Conformal stereographic projection on the ellipsoid, type code 9. The latitude of origin
// selects the aspect: a pole the polar formulas (scale factor at the pole), 0 the
// equatorial ones, anything else the oblique ones. Southern origins are computed in a
// frame with all signs reversed.
//
// Set-up checks the record (id 20) and derives the constants once; both inverse latitude
// iterations are capped and refuse non-finite grid coordinates (id 21).
#pragma once

#include "projections/CVT_ProjectionParam.h"

namespace CVT {

struct PolarStereographicConstS {
    enum AspectT { POLAR, EQUATORIAL, OBLIQUE };
    double a = 0.0, e = 0.0, e2 = 0.0;
    double falseEasting = 0.0, falseNorthing = 0.0, k0 = 0.0;
    double phi0 = 0.0, lambda0 = 0.0;  // in the frame (signs reversed for southern origins)
    bool reversed = false;
    AspectT aspect = POLAR;
    double chi1 = 0.0, sinChi1 = 0.0, cosChi1 = 1.0, m1 = 0.0;
    double P = 1.0;  // polar constant
};

PolarStereographicConstS SetUpPolarStereographic(const ProjectionParamImplC& record, double a,
                                                 double f);

void PolarStereographicForward(const PolarStereographicConstS& c, double lat, double lon,
                               double& northing, double& easting, double& pointScale);
void PolarStereographicInverse(const PolarStereographicConstS& c, double northing,
                               double easting, double& lat, double& lon);

}  // namespace CVT
