// Finnish KKJ grid of 3-degree Gauss-Krueger zones on International 1924 (customized
// selector 7). Every conversion passes through zone 3 (27 degrees), where a fixed plane
// affine correction applies; other zones are re-projected from there. Transverse Mercator
// by the Krueger n-series to n^4. The inverse iteration is capped; the inverse area test
// refuses non-finite coordinates. The inverse takes the forward's affine correction back
// exactly; an answer outside the forward's area, or outside the longitudes of the grid
// point's zone, is refused, so a point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2Finnish(double lat, double lon, double& north, double& east);
void Finnish2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
