// Cassini-Soldner (type code 6): the forward series of EPSG method 9806; the inverse starts
// from that method's inverse series and refines it by Newton steps on the forward, so that it
// returns the point the forward maps onto the grid point. Both directions answer within 10
// degrees of longitude of the central meridian and refuse beyond (id 21).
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
