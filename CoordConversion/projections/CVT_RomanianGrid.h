// Romanian Stereo 70 grid (customized selector 13): two pairs of bivariate polynomials in
// scaled differences from 46 N, 25 E, one pair per direction (independent approximations:
// forward then inverse agrees to a few centimetres).
#pragma once

namespace CVT {

void Geo2Romania(double lat, double lon, double& north, double& east);
void Romania2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
