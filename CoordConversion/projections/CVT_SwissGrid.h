// Swiss oblique cylindrical grid on Bessel 1841 (customized selectors 1 and 8): ellipsoid to
// sphere, rotation of the pole, Mercator on the rotated sphere. LV95 is LV03 shifted by
// (1000000, 2000000). The inverse latitude iteration is capped; the area test of the
// inverse refuses non-finite coordinates, and the inverse refuses an answer outside the
// forward's area, so a point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2Swiss(double lat, double lon, double& north, double& east);
void Swiss2Geo(double north, double east, double& lat, double& lon);
void Geo2SwissLV95(double lat, double lon, double& north, double& east);
void SwissLV952Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
