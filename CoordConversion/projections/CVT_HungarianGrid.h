// Hungarian EOV grid (customized selector 4): the Swiss scheme with a short power series in
// arc seconds between ellipsoid and sphere and a truncated series for the forward northing.
// The inverse series (1.6 mm from its own forward) takes one Newton step on the forward, which
// puts the answer within 0.002 mm of the point the forward maps onto the grid point; an answer
// outside the forward's area is refused, so a point is answered both ways or refused both ways.
#pragma once

namespace CVT {

void Geo2Hungarian(double lat, double lon, double& north, double& east);
void Hungarian2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
