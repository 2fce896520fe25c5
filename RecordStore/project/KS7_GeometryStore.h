// Record store: the spatial indexes of a project (up to three quad trees in the
// spatial-index file X22, each described by a 9-byte header object whose id the project
// entry keeps) and the context's spatial search list, filled by the spatial finds.
#pragma once

#include "project/KS7_Context.h"

#include <cstdint>
#include <vector>

constexpr uint32_t KS7_INDEX_HEADER_SIZE = 9;

// The results of a spatial find: list position (four times the index of the group's
// first entry) and tag 9 (the spatial key).
struct KS7_GEOMETRYREF {
    uint32_t position = 0;
    uint16_t tag = 0;
};
constexpr uint16_t KS7_GEOMETRY_REF_TAG = 9;

// Index kind and parameter of a slot; false for a slot without a header (not 0 to 2).
bool KS7_IndexSlotKind(int32_t slot, uint8_t* kind, uint8_t* parameter);

// Header bytes: u32 root position, version low, version high, kind, parameter, reserved.
void KS7_EncodeIndexHeader(const KS7_INDEXHEADER& header, uint8_t (&bytes)[KS7_INDEX_HEADER_SIZE]);
// 0, or 3331 when fewer than 9 bytes are given (nothing is read then).
uint16_t KS7_DecodeIndexHeader(KS7_INDEXHEADER* header, const uint8_t* bytes, uint32_t length);

// The spatial index of slot k of the current context. Create: 0, 3334 (slot), 3328, or
// the answer of opening or creating table 22. Load: 0 (also when loaded already), 3331
// (no X22, no readable header, a foreign version), 3328 (the tree does not load).
uint16_t KS7_CreateSpatialIndex(int32_t slot);
uint16_t KS7_LoadSpatialIndex(int32_t slot);
// Saves and unloads a loaded tree and rewrites its header object: 0, or 3349 when the
// tree or its header could not be saved (the tree is unloaded all the same).
uint16_t KS7_SaveSpatialIndex(int32_t slot);
// Saves every loaded tree of a context (slots 0 to 4) as the close paths do; false when
// one could not be saved.
bool KS7_SaveSpatialIndexes(KS7_PROJECT* ctx);
// Every loaded tree of a context defers its saves while a journal epoch runs (the commit
// saves them), and saves as its write mode says otherwise.
void KS7_DeferSpatialIndexSaves(KS7_PROJECT* ctx);
// A loaded tree of the context holds changes that no save has written.
bool KS7_SpatialIndexesChanged(const KS7_PROJECT* ctx);
// The loaded tree of slot k of the current context, or nullptr.
GMP::QuadTreeIndexC* KS7_SpatialIndex(int32_t slot);

// The quad-tree option (setting 30 of every tree created or loaded; 0 leaves it).
void KS7_SetGeometryStoreOption(uint32_t value);
uint32_t KS7_GetGeometryStoreOption();

// Releases the group of searches at the reference's position (types 7, 9 and 28; else
// 3353; a tag other than 9: 3334).
uint16_t KS7_FreeFeatureGeometryCache(uint16_t handle, int32_t type, const KS7_GEOMETRYREF& ref);
// Deletes the three searches from entry `first` when the list holds them all, then drops
// trailing groups whose three entries are null (never the first group). Returns the
// searches deleted.
uint32_t KS7_FreeGeometryCacheSlot(std::vector<KS7_SPATIALSEARCH>& cache, uint32_t first);
// Deletes every search and leaves one group of three null entries.
void KS7_ResetGeometryCache(std::vector<KS7_SPATIALSEARCH>& cache);
