// Record store, record layer: the update write workers and the updates of the types with
// an insert here.
#pragma once

#include "access/KS7_Insert.h"

#include <cstdint>

// Rewrites the current record of table n from list: 0; 3344 the record lock; 3340, 3348,
// 3354 or another negative table-layer status. In project mode 5 a point record of table 1
// and its point-id entry change together or not at all.
int32_t KS7_UpdateRecord(int32_t table, KS7_FIELD* list);
// The member-keeping writes: the type's extra member (never exchanged with callers) is
// read back from the stored record alone and written with it, unless bit 0 of the type's
// flag byte is set. 0 for a type without a case.
int32_t KS7_UpdateRecordFields(int32_t type);
int32_t KS7_UpdatePointRecord();
// The stored point record as the rewrite's caller found it (KS7_FindPointByKey) just before:
// the key text the find decoded and the stored lengths of its member rows.
struct KS7_FOUNDPOINT {
    const char* keyText;
    const uint16_t* lengths;
};
// KS7_UpdatePointRecord of the record found: a stored extra member the find measured empty
// is not read back, and the key text the point-id entry follows is the one found.
int32_t KS7_UpdatePointRecordFound(const KS7_FOUNDPOINT& found);

// The update of one type: 0; 3334 invalid data; 3347 no record of the type with the key;
// 3340 a unique value another record holds; 3350 a referred record is missing; the
// write's failure; 5 for a type without an update here.
int32_t KS7_UpdateRecordOfType(int32_t type, uint16_t handle, void* record);

#define KS7_X_DECLARE_UPDATE(Name, type, Struct)                                    \
    inline int32_t KS7_Update##Name(uint16_t handle, Struct* record) {             \
        return KS7_UpdateRecordOfType(type, handle, record);                       \
    }
KS7_INSERT_OPERATIONS(KS7_X_DECLARE_UPDATE)
#undef KS7_X_DECLARE_UPDATE

// Selects the project and loads the project information record of the structure's key
// into the context's buffer: 0, 3347, 3351 or the selection's failure.
int32_t KS7_SelectProjectInfo(uint16_t handle, const KS7_PROJECTINFO* record);
// The project information update: the caller's structure over the stored record, whose
// counts stay. 0; 3347; the write's failure.
int32_t KS7_UpdateProjectInfo(uint16_t handle, KS7_PROJECTINFO* record);
