// Further content of the sample job "Sample" beside its grid points: points of the other
// record types and kinds (source flags 1 and 3, a WGS84 geodetic point, annotations, status
// bit 512, coded points with attribute values, a GNSS point), total-station set-up and
// measurements, and the job's "AVG_METHOD" attachment.
//
// Manifest lines (job "Sample"), beside those of the grid points:
//   Sample point <i> id|class|north|east|height|time|status|source|system <value>
//     (north, east: the stored X and Y, a grid point's northing and easting; of a geodetic
//     point its latitude and longitude in radians)
//   Sample point <i> an<k> <text>        annotation k of the point
//   Sample point <i> code <code id>      the code of the point's first code instance
//   Sample point <i> attr<k>tag <tag>, attr<k> <value>   its value of the code's attribute k
//   Sample codeattr <k> name <name>      the code's attribute descriptors, in the order made
//   Sample point <i> antenna|hdop|vdop|tdop <value>   a GNSS point's vertical antenna height
//                                        and dilutions (in tenths)
//   Sample attachment 0 name|weighted <value>
//   Sample system 0 ellipsoid|a|f|zone|kind <value>   the job's WGS84 / UTM 32 N set
//                                        (writeUtm32System, SampleCoords.h)
#pragma once

#include <cstdint>
#include <cstdio>

namespace ODM {
class DbCodeDescriptorC;
class DbDatabaseC;
}  // namespace ODM

namespace SAMPLE {

// Writes the further points from manifest index `firstIndex` on and answers the next index;
// `code` (with its id) codes one of them.
uint64_t writeSamplePointKinds(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t firstIndex,
                           ODM::DbCodeDescriptorC* code, const char16_t* codeId);
// Writes a total-station station and two targets from manifest index `firstIndex` on, the
// instrument, a set-up with its correction and calibration, an application and measurements
// of faces 1 and 2 with "DistAvgMeasResults" and "TwoFaceMeasResults" (lines of
// tools/sample/SampleOts.h under the job "Sample"); answers the next index.
uint64_t writeSampleOts(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t firstIndex);
// Writes a GNSS point (vertical antenna height, dilutions) at manifest index `index`;
// answers the next index.
uint64_t writeSampleGnss(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t index);
void writeSampleAttachment(ODM::DbDatabaseC& db, std::FILE* manifest);

}  // namespace SAMPLE
