// Record store, record layer: the point updates (abstract points over every record that
// carries them, technical points in their records, moves between abstract points), the
// spatial-index move of a technical point and the code instances that follow a holder.
#pragma once

#include "access/KS7_Insert.h"

#include <cstdint>

// The body of both point updates: type 6 abstract point, 7 technical point; 28 answers 5,
// other types 3353. 0; 3334 (an id of 0 or more than 48 characters, stored observations
// that would have to be dropped, a spatial-index failure); 3340 (the new id is carried by a
// live abstract point, or a class clash); 3347; 3350; the write's failure. New
// measurement data (not null) of a technical point without a locator go to the store
// callback with the context; its answered locator goes into the record. A missing or
// failing callback leaves the locator as it was and the update goes on.
int32_t KS7_UpdatePoint(uint32_t type, uint16_t handle, void* record, const void* measurementData,
                        const void* measurementContext);
inline int32_t KS7_UpdateAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record) {
    return KS7_UpdatePoint(6, handle, record, nullptr, nullptr);
}
inline int32_t KS7_UpdateTechPoint(uint16_t handle, KS7_TECHPOINT* record, const void* measurementData,
                                   const void* measurementContext) {
    return KS7_UpdatePoint(7, handle, record, measurementData, measurementContext);
}

// Moves the item of a technical point from index i to index j (5: none): old item at the
// old position and key, new item at the new. 0, 3334 (the index is as before then), or the
// index's loading failure.
int32_t KS7_MovePointInSpatialIndex(const KS7_TECHPOINT* old, const KS7_TECHPOINT* now, uint8_t i, uint8_t j);
// Code instances of owner kind 1 naming oldKey are made to name newKey. 0, or the first
// failed rewrite's answer (that instance and the later ones stay).
int32_t KS7_MovePointCodeInstances(uint32_t oldKey, uint32_t newKey);

// The stored point with only one value changed, in every record that carries it (data
// blocks kept): the abstract point's flags (bits 14 and 15 stay each record's), a technical
// point's status. 0; 3347; the write's failure.
int32_t KS7_RewriteAbstractPointFlags(uint32_t key, uint16_t flags);
int32_t KS7_RewriteTechPointStatus(uint32_t key, uint32_t status);
