// Record store, record layer: the spatial find (selector 8 of the point and feature finds)
// and the walk of the reads along key 9 over the searches it prepared.
//
// A spatial find queries the project's spatial indexes with the areas of the type's filter
// block and appends one group of three entries to the context's spatial search list: the
// searches of the areas whose query succeeded, in slot order, then null entries. Positions
// along key 9 name an entry of a group: record number = 4 x (index of the group's first
// entry) + entry (0 to 2).
#pragma once

#include "access/KS7_Access.h"

#include <cstdint>

// Key number of the spatial searches (not an index of the table).
constexpr uint16_t KS7_KEY_SPATIAL = 9;

// The spatial index an area's kind and sub-kind choose: kind 2 with sub-kind 0 -> 0, kind
// 3 with 1 -> 1, kind 3 with 2 -> 2; -1 for none.
int32_t KS7_SpatialIndexOfKind(uint8_t kind, uint8_t subKind);

// The spatial find of type 9 (features) or 6, 7, 28 (points) on the current context: 0
// (pos names the new group, key 9); 3334 slot 0 chooses no index, or in point area mode
// 1 slot 1 or 2 is set; 3347 no area query succeeded (pos record number 0, the read key
// put back); the failure of an index that could be created but not loaded; 3337 for
// abstract points.
uint32_t KS7_SpatialFind(int32_t type, KS7_POSITION* pos);

// Walks the results of the group a key-9 position names. Start: false when the list
// holds no such group (index + 3 beyond its end, or a null first entry).
struct KS7_SPATIALWALK {
    uint32_t first = 0;   // entry index of the group's first entry
    uint32_t entry = 0;   // 0 to 2; 3 once the group is exhausted
    bool Start(const KS7_POSITION& pos);
    // The next result: its record number and item kind (the quad-tree item's type), 0; or
    // 3346 after the last result of entry 2. restart begins the current entry anew.
    uint16_t Next(bool restart, uint32_t* recNo, int32_t* kind);
    // The position of the entry being read.
    uint32_t Position() const { return 4 * first + (entry < 3 ? entry : 2); }
};
