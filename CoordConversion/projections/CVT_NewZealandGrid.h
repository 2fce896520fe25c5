// New Zealand Map Grid (customized selector 2): a real power series from latitude to
// isometric latitude and a complex power series to the grid, on International 1924. The
// inverse makes exactly two Newton steps on the complex series, which puts its answer within
// 0.34 mm of the point the forward maps onto the grid point over the whole area; an answer
// outside the forward's area is refused, so a point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2NewZealand(double lat, double lon, double& north, double& east);
void NewZealand2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
