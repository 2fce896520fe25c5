// Dutch RD grid (customized selector 6): Bessel 1841 mapped conformally onto the Gaussian
// sphere, then stereographically onto the plane. No area test, but a reach both ways: within
// a half turn of the sphere's longitude from the central meridian and 90 degrees of the
// origin. The inverse answers only where the forward maps its answer within a millimetre of
// the grid point; its latitude iteration is capped and it refuses non-finite coordinates
// (id 21).
#pragma once

namespace CVT {

void Geo2Dutch(double lat, double lon, double& north, double& east);
void Dutch2Geo(double north, double east, double& lat, double& lon);

}  // namespace CVT
