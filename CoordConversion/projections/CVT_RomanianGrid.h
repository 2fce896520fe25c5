// Romanian Stereo 70 grid (customized selector 13): two pairs of bivariate polynomials in
// scaled differences from 46 N, 25 E, one pair per direction (independent approximations,
// 77 mm apart at worst). The inverse pair's answer is corrected once on the forward pair,
// within 0.0001 mm of the point the forward maps onto the grid point; an answer outside the
// forward's area is refused, so a point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2Romania(double lat, double lon, double& north, double& east);
void Romania2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
