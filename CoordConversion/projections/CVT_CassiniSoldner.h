// Cassini-Soldner (type code 6): the series of EPSG method 9806 in both directions. No
// iteration; the footpoint latitude comes from a closed series in e1.
#pragma once

namespace CVT {

struct CassiniSoldnerParamS {
    double falseEasting = 0.0;
    double falseNorthing = 0.0;
    double latitudeOfOrigin = 0.0;
    double centralMeridian = 0.0;
};

struct CassiniSoldnerConstS {
    double a = 0.0, e2 = 0.0;
    double falseEasting = 0.0, falseNorthing = 0.0, phi0 = 0.0, lambda0 = 0.0;
    double M0 = 0.0;  // meridian arc of the latitude of origin
};

CassiniSoldnerConstS SetUpCassiniSoldner(const CassiniSoldnerParamS& p, double a, double f);
void CassiniSoldnerForward(const CassiniSoldnerConstS& c, double lat, double lon, double& northing, double& easting);
void CassiniSoldnerInverse(const CassiniSoldnerConstS& c, double northing, double easting, double& lat, double& lon);

}  // namespace CVT
