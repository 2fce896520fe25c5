// Hungarian EOV grid (customized selector 4): the Swiss scheme with a short power series in
// arc seconds between ellipsoid and sphere and a truncated series for the forward northing.
// No iteration in either direction; forward then inverse agrees to about a millimetre.
#pragma once

namespace CVT {

void Geo2Hungarian(double lat, double lon, double& north, double& east);
void Hungarian2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
