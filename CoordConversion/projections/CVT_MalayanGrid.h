// Malayan rectified skew orthomorphic grid (customized selector 3): the code-10 oblique
// Mercator with built-in constants on the Everest 1830 Modified ellipsoid, its projection
// constants derived once. The inverse refuses an answer outside the forward's area, so a
// point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2Malayan(double lat, double lon, double& north, double& east);
void Malayan2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
