// Record store, record layer: the feature record's load, filter test, sequential read and
// find (type 9, table 16, tag 50).
//
// The context's feature (its record buffer) owns the own block it loaded and keeps the
// stored geometry buffer in its holder; the caller receives both by assignment
// (`KS7_FEATURE::operator=`: the block and the buffer duplicated, the decoded geometry,
// the data file and the segment-part managers shared).
#pragma once

#include "access/KS7_Access.h"
#include "records/KS7_Feature.h"

#include <cstdint>

// Loads table 16's current record into the context's feature. With members the own block
// and the geometry buffer come too (the holder then names the project and its geometry
// data file, and holds no decoded geometry); the context's previous block is released
// first. 0; 3346 no current record; 3334 a failed read; 3354 no memory.
uint16_t KS7_LoadFeatureRecord(uint16_t loadMembers);

// The record test of the feature filter on a feature: selection (keys, else ids), codes
// (a code instance of the feature naming a listed descriptor, or one of a listed group),
// the flag masks, the geometry-type list and the byte list. 0 passes, 3347 rejects; 0 with
// the read option off.
uint16_t KS7_TestFeature(const KS7_FEATURE& feature);
// The key pre-test of the feature filter on the table's current index entry, before the
// record is loaded: along the record numbers with selection keys, or along key 1 with
// selection ids, an entry not in the list is rejected (3347). *end is set when, walking in
// direction (1 next, 2 previous), no later entry can be in the list (past the list's
// largest, or before its smallest, value). 0 with the read option off or along other keys.
uint16_t KS7_PreTestFeature(uint32_t direction, bool* end);
// The geometry-kind list of the feature filter on a spatial result's kind (1 point, 2
// multipoint, 4 curve, 8 area): 0 passes, 3347 rejects.
uint16_t KS7_TestFeatureItemKind(int32_t kind);

// The sequential read (modes 0 to 4, one of the read family), along the table's keys or
// along key 9 over the searches of a spatial find. 0; 3368; 3346 (the caller's feature and
// position are left as they were); the selection's failure.
uint32_t KS7_ReadFeature(uint16_t handle, KS7_FEATURE* record, KS7_POSITION* pos, uint32_t mode,
                         uint32_t scanLimit);

// The find: selectors 120 (record number), 121 (id), 122, 123 (values), 124, 125
// (composite keys) and 8 (the spatial search; with the read option on and no area set it
// runs as 120). Results as the other finds'.
uint32_t KS7_FindFeature(uint16_t handle, KS7_FEATURE* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t scanLimit = 0);

// Releases the feature's own block: 0, or 3334 when it has none.
uint16_t KS7_FreeBlobFeature(uint16_t handle, KS7_FEATURE* record);
uint16_t KS7_ReleaseFeatureBlock(KS7_FEATURE* record);
