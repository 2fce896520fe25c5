// Transverse Mercator on the ellipsoid for type codes 1 (Transverse Mercator), 2 (UTM) and
// 12 (Transverse Mercator XX, of which only the first six fields are read here).
//
// Set-up reads and checks the record and derives the constants once (Helmert's meridian arc
// series in n to the fourth power). Forward and inverse answer with the Gauss-Krueger series
// where they hold to a millimetre: the forward (to the sixth power of the longitude
// difference) within 4 degrees of the central meridian, the inverse (footpoint latitude,
// capped iteration) where its answer lies within 3.35 degrees. Beyond, they answer with
// Krueger's series of sixth order in n (GeographicLib's TransverseMercator, 0.02 mm out to
// 60 degrees on the ground). Both directions refuse (id 21) a point farther than 60 degrees
// from the central meridian on the ground (tested on the easting offset), and a point outside
// the zone width: the inverse refuses an answer that the forward would refuse. Point scale
// factor and convergence come from the same method as the coordinates.
#pragma once

#include <GeographicLib/TransverseMercator.hpp>

#include <optional>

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
    // The series hold to a millimetre on this ellipsoid at this scale (flattening 0 to
    // 1/280, a times |k0| up to 7.04e6 m); outside, only the Krueger series answers.
    bool series = false;
    // Krueger's series (scale 1; the record's k0 is applied here, so a negative one mirrors
    // as in the series), absent where they lose the millimetre (|f| > 1/200, a times |k0|
    // beyond 7.04e6 m, a not a positive number). krugerM0: their northing of the latitude of
    // origin.
    std::optional<GeographicLib::TransverseMercator> kruger;
    double krugerM0 = 0.0;
    double reach = 0.0;  // largest |easting - FE| answered (60 degrees on the ground)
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
