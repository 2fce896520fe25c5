// Record store, record layer: the feature insert (table 16) with its geometry preparation
// and its spatial-index item, and the pieces the feature delete and update share with it.
#pragma once

#include "access/KS7_Insert.h"

#include "GMP_RefCount.h"

#include <cstdint>

namespace GMP {
class GeometryC;
class SegmentsPartManagerKS7C;
}  // namespace GMP

// Bytes of one data object of the geometry data file: a curve whose stored size reaches
// it keeps its segments in segment parts.
constexpr uint32_t KS7_DATA_OBJECT_CAPACITY = 30000;
// Fields of the feature list: the feature's own block and the geometry buffer.
constexpr int32_t KS7_FEATURE_BLOCK_FIELD = 18;

// Puts long curves into segment parts (main curve; the height curve of a 3D polyline),
// saves terrain models into the project's geometry data file and writes the geometry
// buffer into the record's holder (the feature list's geometry field then carries it).
// 0; 5 geometry type 7; 3334 no holder, an unsupported geometry or a failed segment-part
// step; 3331 no geometry data file; 3354 no memory; the buffer writer's failure.
int32_t KS7_PrepareFeatureGeometry(KS7_FEATURE* record, GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& mainManager,
                                   GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& heightManager);

// 3340 when a feature of the id and geometry type other than record `self` is stored in
// table 16 (every feature of the id is walked along key 1), 0 when none, 3334 a record
// that cannot be read.
int32_t KS7_FeatureIdTaken(KS7_TABLE* t, const char* id, int32_t geometryType, uint32_t self);

// The feature insert: 0; 3334; 3340 key taken, or the id taken for the same geometry type;
// 3350 the application is missing; 5 geometry type 7; 3331, 3354 from the geometry
// preparation; the table's, selection's and write's failures; the table info's failure
// after the record was written.
int32_t KS7_AddFeature(uint16_t handle, KS7_FEATURE* record);

// The spatial item of a feature: the slot its geometry's spatial reference chooses (5 none:
// no geometry, an empty envelope or no index for the reference) with the rectangle and the
// item class of its type.
struct KS7_FEATUREITEM {
    uint8_t slot = 5;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t itemClass = -1;   // -1: the rectangle's own
};
KS7_FEATUREITEM KS7_FeatureItemOf(const GMP::GeometryC* geometry);
// Inserts or removes the item of record key into its loaded tree: 0, or 3334.
int32_t KS7_InsertFeatureItem(const KS7_FEATUREITEM& item, uint32_t key);
int32_t KS7_RemoveFeatureItem(const KS7_FEATUREITEM& item, uint32_t key);

// Deletes the stored segment parts of both managers (either may be null): 0, or 3334 when
// one could not delete them.
int32_t KS7_DeleteSegmentParts(const GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& mainManager,
                               const GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& heightManager);

// The caller's feature copied into the context's feature record for a write (its own
// block is bound from the caller's structure, not copied), and the context letting go of
// its geometry and managers afterwards.
KS7_FEATURE& KS7_TakeFeatureRecord(const KS7_FEATURE& record);
void KS7_LetGoOfFeatureRecord();

// Loads the stored feature `key` of table 16 (tag 50) into out with its own block (malloc,
// out's to release) and its geometry buffer in out's holder; the table's current record is
// the feature then. 0; 3347 no such feature; 3334 a read failure or no holder; 3354.
int32_t KS7_LoadStoredFeature(uint32_t key, KS7_FEATURE& out);

// The feature delete: the spatial item, the record, the segment parts of its curves, the
// image instances attached to it, the count. 0; 3347; 3350 referred to; 5 geometry type 7;
// 3334 no holder, a load, item or removal failure (the item is back then), or segment parts
// that could not be deleted (the instances and the count are done first); the table info's
// failure.
int32_t KS7_DelByKeyFeature(uint16_t handle, KS7_FEATURE* record);
// The feature update: new geometry prepared, the item moved, the record rewritten, and only
// then the old segment parts deleted. 0; 3334; 3340 the id taken for the geometry type by
// another feature; 3347; 3350; 5; the write's failure (item back, new parts dropped).
int32_t KS7_UpdateFeature(uint16_t handle, KS7_FEATURE* record);
