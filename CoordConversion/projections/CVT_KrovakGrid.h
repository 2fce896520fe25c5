// Czech and Slovak Krovak grids on Bessel 1841. Selector 12: power series between ellipsoid
// and Gaussian sphere, with an area of validity; the inverse series (34 mm from its forward)
// is corrected once on the forward, within 0.0001 mm of the point the forward maps onto the
// grid point, and an answer outside the area is refused, so a point is answered both ways or
// refused both ways. Selector 17: the rigorous oblique conformal conic followed by the
// modified-Krovak correction polynomial, no area test but a reach both ways (the plane within
// 1,000 km of the polynomial's centre); its inverse answers only where the forward maps its
// answer within a millimetre of the grid point. Axes: X south, Y west, both positive
// in the country.
#pragma once

namespace CVT {

void Geo2Krovak(double lat, double lon, double& X, double& Y);
void Krovak2Geo(double X, double Y, double& lat, double& lon);
void Geo2KrovakModified(double lat, double lon, double& X, double& Y);
void KrovakModified2Geo(double X, double Y, double& lat, double& lon);
void KrovakModifiedCorrection(double Xp, double Yp, double& dX, double& dY);

}  // namespace CVT
