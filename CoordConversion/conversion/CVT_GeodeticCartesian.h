// Closed formulas between geodetic and Cartesian coordinates on an ellipsoid, and the WGS84
// constants of the library's global datum.
#pragma once

#include "conversion/CVT_SinCos.h"

namespace CVT {

constexpr double WGS84_SEMI_MAJOR_AXIS = 6378137.0;
inline double Wgs84Flattening() { return 1.0 / 298.257223563; }

// (latitude, longitude, height) to (X, Y, Z); a NaN height counts as 0. With a memo the
// sines and cosines of latitude and longitude come from it.
void GeodeticToCartesian(double a, double f, const double in[3], double out[3], SinCosMemoC* memo = nullptr);

// (X, Y, Z) to (latitude, longitude, height) by Bowring's closed form (one evaluation) more
// than a degree from the polar axis and within 40 km of the ellipsoid, where it holds to
// 0.03 mm; elsewhere by GeographicLib's geocentric solution, which holds to a few nanometres
// from the axis out to far above the ellipsoid (and the closed form again for an ellipsoid
// that solution does not take). On the polar axis the latitude is +pi/2 above and -pi/2 below the equatorial plane,
// 0 at the centre; the height is |Z| - b. With a memo the sine and cosine of the latitude
// found go into it.
void CartesianToGeodetic(double a, double f, const double in[3], double out[3], SinCosMemoC* memo = nullptr);

}  // namespace CVT
