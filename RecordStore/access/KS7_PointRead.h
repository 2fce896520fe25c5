// Record store, record layer: the point reads (types 6, 7 and 28 over one combined record
// of table 1).
#pragma once

#include "access/KS7_Access.h"

// One step within table 1 to the next record that carries the type's part: 0, 3346, or the
// step's 3347.
uint16_t KS7_StepPointOfType(int32_t mode, int32_t type);

uint32_t KS7_ReadPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                       uint32_t scanLimit);
uint32_t KS7_ReadPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                            uint32_t scanLimit);
// The combined record's read under the name the storage adapter uses for it.
inline uint32_t KS7_ReadPointCoord(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                                   uint32_t scanLimit) {
    return KS7_ReadPointCombi(handle, record, pos, mode, scanLimit);
}
uint32_t KS7_ReadAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t mode,
                               uint32_t scanLimit);
uint32_t KS7_ReadTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t mode,
                           uint32_t scanLimit);

// The point finds (selectors 6 point id, 7 record number, 8 the spatial search of the
// point filter's areas, 41 time, 74 application and time).
uint32_t KS7_FindPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                       uint32_t mode, uint32_t scanLimit);
uint32_t KS7_FindPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                            uint32_t mode, uint32_t scanLimit);
// The combined record's find under the name the storage adapter uses for it.
inline uint32_t KS7_FindPointCoord(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                                   uint32_t mode, uint32_t scanLimit) {
    return KS7_FindPointCombi(handle, record, pos, selector, mode, scanLimit);
}
uint32_t KS7_FindAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t selector,
                               uint32_t mode, uint32_t scanLimit);
uint32_t KS7_FindTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t selector,
                           uint32_t mode, uint32_t scanLimit);
