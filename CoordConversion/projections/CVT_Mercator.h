// Mercator, variant A with latitude of natural origin 0 and scale factor 1 (type code 7).
// The inverse starts from the series in the conformal latitude and refines it by a capped
// fixed-point iteration; non-finite grid coordinates are refused with id 21.
#pragma once

namespace CVT {

struct MercatorParamS {
    double falseEasting = 0.0;
    double falseNorthing = 0.0;
    double centralMeridian = 0.0;
};

struct MercatorConstS {
    double a = 0.0, e = 0.0, e2 = 0.0;
    double falseEasting = 0.0, falseNorthing = 0.0, lambda0 = 0.0;
};

MercatorConstS SetUpMercator(const MercatorParamS& p, double a, double f);
void MercatorForward(const MercatorConstS& c, double lat, double lon, double& northing, double& easting);
void MercatorInverse(const MercatorConstS& c, double northing, double easting, double& lat, double& lon);

}  // namespace CVT
