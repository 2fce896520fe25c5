// Record store, record layer: the find operations of this layer's record types and the
// project-list reads.
#pragma once

#include "access/KS7_Access.h"

// Key number of a type's selector, 0 when the type does not accept it.
uint8_t KS7_KeyOfSelector(int32_t type, uint32_t selector);
// The find of one type: 0; 3337 a selector of another type; 3347 nothing found; 3334 a
// record that cannot be read (or a miss the type answers so); 3368 the filtered read's
// scan limit; 5 for a type without a find here; the selection's failure.
uint32_t KS7_FindRecord(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos, uint32_t selector,
                        uint32_t mode, uint32_t scanLimit);

#define KS7_X_DECLARE_FIND(Name, type, Struct)                                                     \
    inline uint32_t KS7_Find##Name(uint16_t handle, Struct* record, KS7_POSITION* pos, uint32_t selector, \
                                   uint32_t mode, uint32_t scanLimit = 0) {                         \
        return KS7_FindRecord(type, handle, record, pos, selector, mode, scanLimit);               \
    }
KS7_READ_OPERATIONS(KS7_X_DECLARE_FIND)
// The code-list types: names by the name lookup, the other keys as above.
#define KS7_CODELIST_FINDS(X)                    \
    X(CodeGroup, 14, KS7_CODEGROUP)              \
    X(CodeDescriptor, 15, KS7_CODEDESCRIPTOR)    \
    X(CodeAttributeDescriptor, 17, KS7_CODEATTRIBUTEDESCRIPTOR)
KS7_CODELIST_FINDS(KS7_X_DECLARE_FIND)
#undef KS7_X_DECLARE_FIND

// The project list of the current work database: the entry by id (selector 0) or base name
// (1) in the search mode; it becomes the list's cursor. 0, 3337, 3347.
uint32_t KS7_ReadJob(KS7_JOB* record, uint32_t selector, uint32_t mode);
// Moves the process-wide cursor (0 current, 1 next, 2 previous, 3 first, 4 last) and
// copies the first 1,320 bytes of its entry. 0, 3346, or the lookup's failure.
uint32_t KS7_Read(void* entry, uint32_t mode);
// The project information record: selector 4 by name (key 1) in the search mode, 5 by the
// 16-bit record number in the first field. 0, 3337, 3347, 3334.
uint32_t KS7_FindProjectInfo(uint16_t handle, KS7_PROJECTINFO* record, uint32_t selector, uint32_t mode);
