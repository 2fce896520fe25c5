// The sample job "Coords": a coordinate system (the WGS84 ellipsoid and UTM zone 32 north, no
// datum transformation) and points stored in several reference systems with coordinate
// qualities, one with GNSS data, for the converted values of samples/formats/coords_v1.frt.
//
// Manifest lines (job "Coords"):
//   Coords system 0 ellipsoid|a|f|zone|kind <value>   (writeUtm32System)
//   Coords point <i> id|system|datum|heightkind|x|y|z|time|scale|mask|qxx|qxy|qxz|qyy|qyz|qzz <value>
//   Coords point <i> antenna|hdop|vdop|tdop <value>   a GNSS point's vertical antenna height
//     and dilutions (in tenths)
// x, y, z as stored: a grid point's northing, easting and height; a geodetic point's
// latitude, longitude (radians) and height.
#pragma once

#include <cstdio>

namespace ODM {
class DbConnectionC;
class DbDatabaseC;
}

namespace SAMPLE {

// The coordinate system of "Coords" and "Sample", written into an open job inside a
// transaction: the WGS84 ellipsoid, the projection "UTM 32 N" and a set of stored kind 1
// joining them; manifest lines "<job> system 0 ellipsoid|a|f|zone|kind <value>".
void writeUtm32System(ODM::DbDatabaseC& db, std::FILE* manifest, const char* job);

void writeCoordsJob(ODM::DbConnectionC& connection, std::FILE* manifest);

}  // namespace SAMPLE
