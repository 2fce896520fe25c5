// The features of the sample job "Sample": a 3D polyline of four vertices (a straight segment
// and an arc through a third point) and an area of one four-segment ring, each with display
// attributes, on technical points of their own (the vertices).
//
// Manifest lines (job "Sample"):
//   Sample point <i> ... vertex 1                 (a vertex point, beside the point lines)
//   Sample feature <f> id|kind|time1|time2|color|style|width|fill|pattern <value>
//   Sample feature <f> segment<k> line <a> <b> | arc <a> <through> <b>
//     (kind "line" or "area"; color and fill as numbers; segments by the positions of their
//     vertices in the feature)
//   Sample vertex <v> feature|point <index>      (the feature's vertices in walk order)
#pragma once

#include <cstdint>
#include <cstdio>

namespace ODM {
class DbDatabaseC;
class d_TransactionC;
}  // namespace ODM

namespace SAMPLE {

// Writes the vertex points from manifest index `firstIndex` on and the two features (the
// transaction is checkpointed to learn the points' keys); answers the next point index.
uint64_t writeSampleFeatures(ODM::DbDatabaseC& db, ODM::d_TransactionC& transaction, std::FILE* manifest,
                             uint64_t firstIndex);

}  // namespace SAMPLE
