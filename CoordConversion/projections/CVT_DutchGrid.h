// Dutch RD grid (customized selector 6): Bessel 1841 mapped conformally onto the Gaussian
// sphere, then stereographically onto the plane. No area test; the inverse latitude
// iteration is capped and refuses non-finite coordinates (id 21).
#pragma once

namespace CVT {

void Geo2Dutch(double lat, double lon, double& north, double& east);
void Dutch2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
