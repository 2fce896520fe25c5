// The sample job "Polar" (TabrixSampleJob --polar): a coordinate system near the north pole
// (Bessel 1841, polar stereographic with the scale factor at the pole, and a datum shift from
// WGS84 along the polar axis as transformation 1) and grid points from on the pole out to 50 km from it, for the
// end-to-end test of conversions near the polar axis.
//
// Manifest lines (job "Polar"):
//   Polar system 0 a|f|k0|fe|fn|tx|ty|tz|scale <value>
//   Polar point <i> id|x|y|z <value>     x, y, z as stored: northing, easting, ellipsoidal height
#pragma once

#include <cstdio>

namespace ODM {
class DbConnectionC;
}

namespace SAMPLE {

void writePolarJob(ODM::DbConnectionC& connection, std::FILE* manifest);

}  // namespace SAMPLE
