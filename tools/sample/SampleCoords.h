// The sample job "Coords": a coordinate system (the WGS84 ellipsoid and UTM zone 32 north, no
// datum transformation) and points stored in several reference systems with coordinate
// qualities, one with GNSS data, for the converted values of samples/formats/coords_v1.frt.
//
// Manifest lines (job "Coords"):
//   Coords system 0 ellipsoid|a|f|zone|kind <value>
//   Coords point <i> id|system|datum|heightkind|x|y|z|time|scale|mask|qxx|qxy|qxz|qyy|qyz|qzz <value>
//   Coords point <i> antenna|hdop|vdop|tdop <value>   a GNSS point's vertical antenna height
//     and dilutions (in tenths)
// x, y, z as stored: a grid point's northing, easting and height; a geodetic point's
// latitude, longitude (radians) and height.
#pragma once

#include <cstdio>

namespace ODM {
class DbConnectionC;
}

namespace SAMPLE {

void writeCoordsJob(ODM::DbConnectionC& connection, std::FILE* manifest);

}  // namespace SAMPLE
