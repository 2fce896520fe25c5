// Record store, record layer: the point inserts (abstract, technical and combined points
// in the combined records of table 1) with their spatial-index items.
#pragma once

#include "access/KS7_Insert.h"

#include <cstddef>
#include <cstdint>

// The spatial-index slot of a technical point (0 to 2), 5 for none.
uint8_t KS7_PointIndexSlot(const KS7_TECHPOINT* point);
// The slot of a feature's geometry from its spatial reference's kind and sub-kind (kind 2
// with sub-kind 0 -> 0, kind 3 with 1 -> 1, kind 3 with 2 -> 2), else 5 (none).
uint8_t KS7_FeatureIndexSlot(const uint32_t* kind, const uint32_t* subKind);
// The point list's blocks: the technical point's data block (none for null), the extra
// block empty; the clear also lets go of the point buffer's data block pointer.
void KS7_BindPointBlocks(KS7_FIELD* list, const KS7_TECHPOINT* tp);
void KS7_ClearPointBlocks(KS7_FIELD* list);
// Makes sure the tree of a slot is loaded (created when it cannot be loaded): 0 (also for
// slot 5, none), or the creation's or the second load's failure.
int32_t KS7_ReadySpatialIndex(uint8_t slot);
// The id part of a point's key text (up to its first line feed) into out, cut to fit size.
void KS7_PointIdOf(const char* keyText, char* out, size_t size);
// The text a search along key 1 starts from to reach the key texts of a point's id: its id
// part and a line feed (a longer id whose next byte lies below the line feed, "A\x01" beside
// "A", sorts before every key text of the id, and a search for the bare id stood on it).
// The id part is cut to leave room for the line feed; returns its length.
size_t KS7_PointIdSearchText(const char* keyText, char* out, size_t size);
// KS7_PointIdSearchText(id, out, sizeof out) of a point's id, read eight bytes at a time
// over its first 48 (an id ValidId passed ends within them); the bytes of out behind the
// line feed's NUL may hold the id's. Never reads outside id.
size_t KS7_PointIdSearchTextOfId(const char (&id)[sizeof KS7_ABSTRACTPOINT::pointId], char (&out)[KS7_POINT_KEY_SIZE]);
// 0 when the point id has a live technical point of classA, else 3347.
uint16_t KS7_FindTechPointOfClass(const char* pointId, uint8_t classB, uint8_t classA);

// 0; 3334; 3340; 3350; 3370 the quad tree refused the item (its cell too small); the
// table, selection and index failures. Measurement data (not null, or byte30 6) go to the
// store callback with the context, its locator into the record; a stored locator is put to
// the check callback; a missing or failing callback answers 3334.
int32_t KS7_AddAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record);
int32_t KS7_AddTechPoint(uint16_t handle, KS7_TECHPOINT* record, const void* measurementData,
                         const void* measurementContext);
int32_t KS7_AddPointCombi(uint16_t handle, KS7_POINTCOMBI* record, const void* measurementData,
                          const void* measurementContext);
// What the combined inserts of this thread did about their record numbers: numbers known
// free without a search (above the greatest record, none inserted there since), and the
// descents to the greatest record that made them known.
struct KS7_FRESHSTATS {
    uint64_t knownFree = 0, searches = 0;
};
KS7_FRESHSTATS& KS7_FreshNumberCounters();

// The physical delete of a technical point: its spatial item, then its own record or its
// half of the abstract point's record, then the technical-point count. 0; 3347; 3350
// referred to; 3334 the item or the write failed (the item is back then); the index's
// loading failure.
int32_t KS7_DelByKeyTechPoint(uint16_t handle, KS7_TECHPOINT* record);

// The physical delete of an abstract point: the whole record goes (the caller receives the
// stored abstract point). 0; 3347; 3350 a technical point, code or image instance names
// it; 3334 the removal failed.
int32_t KS7_DelByKeyAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record);

// The logical deletes: the point stays in table 1 with bit 0 of the abstract point's
// `flags` or of the technical point's `status` set (also in the caller's structure). The
// stored point is rewritten with only that bit changed, data blocks kept; the abstract
// point's bit goes into every record that carries it. The abstract point is refused
// (3350) while a live technical point, a code or image instance names it. 0; 3347; 3350;
// the update worker's failure.
int32_t KS7_DeleteAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record);
int32_t KS7_DeleteTechnicalPoint(uint16_t handle, KS7_TECHPOINT* record);
// The physical delete by type: 6 abstract point, 7 technical point, 28 nothing (0), other
// types 3353.
int32_t KS7_DelByKeyPoint(uint16_t handle, uint32_t type, void* record);

// The point item of record recNo at (y, x) into the loaded tree of slot: 0, 3370, 3334.
int32_t KS7_InsertPointItem(int32_t slot, uint32_t recNo, double y, double x);
// Takes the item out again (a write that failed after the item went in).
void KS7_RemovePointItem(int32_t slot, uint32_t recNo, double y, double x);
