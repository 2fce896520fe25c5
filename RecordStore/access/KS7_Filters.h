// Record store, record layer: read options, filter blocks and the filter tests of the
// filtered record types (points and features join with their reads).
#pragma once

#include "access/KS7_Access.h"
#include "records/KS7_FilterBlocks.h"

#include <algorithm>
#include <cstring>

// A list criterion on the first count (at most capacity) values of width bytes. Inline: the
// point filter tests several byte lists on every record a read loads, most of them off.
inline uint16_t KS7_InList(uint32_t mode, uint32_t count, const void* values, uint32_t width, uint32_t capacity,
                           uint32_t value) {
    if (mode == 0) return 0;
    bool found = false;
    const auto* v = static_cast<const uint8_t*>(values);
    if (width == 1) {
        // The byte lists of the point block: each value compared as it is, no copy per value.
        for (uint32_t i = 0, n = std::min(count, capacity); i < n && !found; ++i) found = v[i] == value;
        return (mode == 1) == found ? 0 : KS7_RC_RECORD_NOT_FOUND;
    }
    for (uint32_t i = 0; i < std::min(count, capacity) && !found; ++i) {
        uint32_t x = 0;
        std::memcpy(&x, v + i * width, width);
        found = x == value;
    }
    return (mode == 1) == found ? 0 : KS7_RC_RECORD_NOT_FOUND;
}
// Inclusion then exclusion mask on a word: 0 passes, 3347 rejects.
inline uint16_t KS7_TestMasks(uint32_t incMode, uint32_t incMask, uint32_t excMode, uint32_t excMask, uint32_t word) {
    auto hit = [&](uint32_t mode, uint32_t mask) { return mode == 1 ? (word & mask) == mask : (word & mask) != 0; };
    if (incMode && !hit(incMode, incMask)) return KS7_RC_RECORD_NOT_FOUND;
    if (excMode && hit(excMode, excMask)) return KS7_RC_RECORD_NOT_FOUND;
    return 0;
}

uint16_t KS7_TestApplication(const KS7_APPLICATION& r, bool keyOnly);
// Point (41) or feature (12) result: part 0 all, 1 owner key, 2 application key, 3 name.
uint16_t KS7_TestResult(int32_t type, uint32_t applicationKey, uint32_t ownerKey, const char* roleName,
                        uint16_t status, int32_t part);
uint16_t KS7_TestOtsMeasurement(const KS7_OTSMEASUREMENT& r, int32_t part);
// Code descriptor: the group-key list (withList) and the code-kind list (withKind).
uint16_t KS7_TestCodeDescriptor(const KS7_CODEDESCRIPTOR& r, bool withList, bool withKind);
// The code lists of the point and feature blocks on the code instances of one owner
// (parent kind 1 an abstract point, 3 a feature), walked along key 2 of table 14: with
// descriptor keys an instance must name a listed descriptor; with group keys alone, a
// descriptor of a listed group. 0 passes (also with both lists empty), 3347 rejects, 3334
// when code instances or descriptors on the way cannot be read (damage is not "no code").
uint16_t KS7_WalkCodeLists(uint8_t parentKind, uint32_t parentKey, uint32_t groupCount, const uint32_t* groupKeys,
                           uint32_t descriptorCount, const uint32_t* descriptorKeys);
// Both lists empty pass here, before the walk (the point filter asks on every record).
inline uint16_t KS7_TestCodeLists(uint8_t parentKind, uint32_t parentKey, uint32_t groupCount,
                                  const uint32_t* groupKeys, uint32_t descriptorCount,
                                  const uint32_t* descriptorKeys) {
    if (!(descriptorCount && descriptorKeys) && !(groupCount && groupKeys)) return 0;
    return KS7_WalkCodeLists(parentKind, parentKey, groupCount, groupKeys, descriptorCount, descriptorKeys);
}
uint16_t KS7_TestImage(const KS7_IMGIMAGE& r);
uint16_t KS7_TestImageInstance(const KS7_IMGIMAGEINSTANCE& r);
uint16_t KS7_TestScan(const KS7_SCAN& r);
uint16_t KS7_TestScanDefinition(const KS7_SCANDEFINITION& r);

uint16_t KS7_SetReadOption(int32_t type, uint16_t handle, uint16_t option);
uint16_t KS7_GetReadOption(int32_t type, uint16_t handle, uint16_t* option);
uint16_t KS7_ClearFilter(uint16_t handle, int32_t type);
// The filter blocks KS7_SetFilter* installed since the process started, on any project: a
// block a reader cleared is still clear while this count stands where it stood at the clear.
uint64_t KS7_FilterInstalls();
uint16_t KS7_SetReadOptionTechPoint(uint16_t handle, uint16_t option);
uint16_t KS7_GetReadOptionTechPoint(uint16_t handle, uint16_t* option);

#define KS7_X_DECLARE_FILTER_OPS(code, Block, member, Name)                 \
    uint16_t KS7_SetFilter##Name(uint16_t handle, const Block* block);      \
    uint16_t KS7_GetFilter##Name(uint16_t handle, Block* block);            \
    uint16_t KS7_SetReadOption##Name(uint16_t handle, uint16_t option);     \
    uint16_t KS7_GetReadOption##Name(uint16_t handle, uint16_t* option);
KS7_FILTER_BLOCKS(KS7_X_DECLARE_FILTER_OPS)
#undef KS7_X_DECLARE_FILTER_OPS
