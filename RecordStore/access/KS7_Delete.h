// Record store, record layer: the delete worker, the relation check and the deletes of the
// types with an insert here.
#pragma once

#include "access/KS7_Insert.h"

#include <cstdint>

// Removes the current record of table n: 0; 3344 the record lock; the table layer's
// negative status. In project mode 5 a point record's point-id entry goes first and comes
// back when the record cannot be removed.
int32_t KS7_DeleteRecord(int32_t table, KS7_FIELD* list);

// 0 when nothing refers to the record of the type whose key is the structure's first u32;
// 3350 when something does; 3353 for a type outside 6..68; a referring table that exists
// but cannot be opened or read refuses the delete with that failure.
int32_t KS7_CheckRelationsBeforeDelete(int32_t type, const void* record, uint8_t mode);

// The delete of one type: 0; 3347 no record of the type with the key; 3350 referred to;
// 3334 the removal failed; the table info's failure after the removal; 5 for a type
// without a delete here.
int32_t KS7_DelByKeyRecord(int32_t type, uint16_t handle, void* record);

#define KS7_X_DECLARE_DELETE(Name, type, Struct)                        \
    inline int32_t KS7_DelByKey##Name(uint16_t handle, Struct* record) { \
        return KS7_DelByKeyRecord(type, handle, record);                 \
    }
KS7_INSERT_OPERATIONS(KS7_X_DECLARE_DELETE)
#undef KS7_X_DECLARE_DELETE

// The project information delete: refused (3350) while either of its counts is at least 1;
// the stored record comes back to the caller. 0; 3347; 3350; the removal's failure.
int32_t KS7_DelByKeyProjectInfo(uint16_t handle, KS7_PROJECTINFO* record);
