// The delete worker, the relation check as the inverse of the inserts' reference table,
// and the deletes of the types with an insert here.
#include "access/KS7_Delete.h"
#include "access/KS7_InsertPoint.h"

#include "access/KS7_PrivateRecord.h"
#include "access/KS7_Update.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include <cstring>

using namespace ks7detail;

namespace {

// A referring member of a type: the rows of its format locate it in the stored record.
struct REFERRINGT {
    int32_t type;          // referring record type (28: any point record)
    size_t offset;         // u32 member in the type's record buffer
    size_t kindOffset;     // owner-kind byte, SIZE_MAX none
    uint8_t kind;
    uint8_t width = 4;     // bytes of the member
};

// The point records name applications from their buffer, which the reference table's
// point structures do not lead.
const REFERRINGT kMoreReferrers[] = {
    {28, offsetof(KS7_POINTBUFFER, applicationKey), SIZE_MAX, 0},
};

// What names an abstract point besides its technical points: code instances and image
// instances of owner kind 1.
const REFERRINGT kAbstractPointReferrers[] = {
    {49, offsetof(KS7_CODEINSTANCE, parentKey), offsetof(KS7_CODEINSTANCE, parentKind), 1},
    {65, offsetof(KS7_IMGIMAGEINSTANCE, field2), offsetof(KS7_IMGIMAGEINSTANCE, field0), 1},
};

bool Rows(int32_t type, const KS7_FORMATROW** rows, int32_t* n, size_t* callerSize) {
    if (const KS7_ACCESSTYPE* a = KS7_AccessType(type)) {
        *rows = a->rows;
        *n = a->n;
        *callerSize = a->callerSize;
        return true;
    }
    switch (type) {
#define KS7_X_ROWS(code, Struct, member, format) \
    case code:                                   \
        *rows = format;                          \
        *n = int32_t(std::size(format));         \
        *callerSize = sizeof(Struct);            \
        return true;
        KS7_CODE_BUFFERS(KS7_X_ROWS)
#undef KS7_X_ROWS
    default:
        return false;
    }
}

// Does a record of `r.type` name key K? Every record of the referring table is stepped
// through along the record-number index; records of other types are passed over.
int32_t Refers(const REFERRINGT& r, uint32_t key) {
    const KS7_FORMATROW* rows;
    int32_t n;
    size_t callerSize;
    if (!Rows(r.type, &rows, &n, &callerSize)) return 0;
    int32_t table = KS7_TableOfTypeInContext(r.type);
    if (table < 0 || table >= 24) return 0;
    uint16_t open = KS7_OpenTable(table);
    if (open == KS7_RC_NOT_FOUND) return 0;   // no table: nothing refers from it
    if (open != 0) return open;
    KS7_TABLE* t = &KS7_CurrentContext()->tables[table];
    const KS7_RECORDTYPE* rt = KS7_RecordType(r.type);
    const int16_t tag = r.type == 28 || !rt ? KS7_NO_TAG : rt->tag;
    // Only the referring member and the owner kind are read.
    int32_t field = -1, kindField = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (rows[i].offset == r.offset) field = i;
        if (r.kindOffset != SIZE_MAX && rows[i].offset == r.kindOffset) kindField = i;
    }
    if (field < 0) return 0;
    const size_t size = BufferSizeOf(rows, n, callerSize);
    for (int32_t s = KS7_TblStep(t, 19, 3); s == 0; s = KS7_TblStep(t, 19, 1)) {
        if (tag != KS7_NO_TAG) {
            int32_t q = KS7_TblRefreshCurrent(t);
            if (q != 0) return KS7_MapWriteStatus(q);
            if (t->recKind != uint8_t(tag)) continue;
        }
        PrivateRecordT rec(rows, n);
        int32_t q = rec.Read(t, size, [&](int32_t i) { return i == field || i == kindField; });
        if (q != 0) return KS7_RC_INVALID;
        uint32_t v = 0;
        std::memcpy(&v, rec.bytes.data() + r.offset, r.width == 2 ? 2 : 4);
        if (v != key) continue;
        if (kindField >= 0 && rec.bytes[r.kindOffset] != r.kind) continue;
        return KS7_RC_RELATIONS;
    }
    return 0;
}

// A technical point of the abstract point K (its id's records along key 1): in mode 1 only
// a live one (status bit 0 clear) counts.
int32_t TechPointOf(uint32_t key, uint8_t mode) {
    if (KS7_OpenTable(1) != 0) return 0;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    t->curRecord = int32_t(key);
    if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) return 0;
    char id[KS7_POINT_KEY_SIZE];
    KS7_PointIdOf(c->point.pointKeyText, id, sizeof id);
    char from[KS7_POINT_KEY_SIZE + 1];
    KS7_PointIdSearchText(id, from, sizeof from);
    if (KS7_TblFind(t, 1, from, 'N', 3) < 0 || t->curRecord < 0) return 0;
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) return 0;   // the walk stops there
        char got[KS7_POINT_KEY_SIZE];
        KS7_PointIdOf(c->point.pointKeyText, got, sizeof got);
        if (std::strcmp(got, id) != 0) return 0;
        if ((c->point.flags & KS7_POINT_TECHNICAL) && c->point.abstractPointKey == key &&
            (mode != 1 || (c->point.status & 1) == 0))
            return KS7_RC_RELATIONS;
        if (KS7_TblStep(t, 1, 1) != 0) return 0;
    }
    return 0;
}

}  // namespace

int32_t KS7_DeleteRecord(int32_t table, KS7_FIELD* list) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (table < 0 || table >= 24 || !list) return KS7_RC_BAD_PARAM;
    KS7_TABLE* t = &c->tables[table];
    bool locked = false;
    if (KS7_LockForWrite(t, &locked) != 0) return KS7_RC_RECORD_LOCK;
    int32_t recNo = t->curRecord;
    int32_t s;
    if (table == 1 && c->projectMode == 5) {
        // The point-id entry goes first and comes back when the record stays: an entry
        // left behind would name a number the table reuses for another point.
        const KS7_ACCESSTYPE* a = KS7_AccessType(28);
        PrivateRecordT old(a->rows, a->n);
        s = old.Read(t, BufferSizeOf(a->rows, a->n, a->callerSize), [](int32_t i) { return i == 0; });
        const char* text = reinterpret_cast<const char*>(old.bytes.data() + a->rows[0].offset);
        if (s == 0) s = KS7_PointIdEntry(t, text, recNo, false, list);
        if (s == 0) {
            t->curRecord = recNo;
            s = KS7_TblDelete(t, list);
            if (s != 0) {
                KS7_PointIdEntry(t, text, recNo, true, list);
                t->curRecord = recNo;
            }
        }
    } else {
        s = KS7_TblDelete(t, list);
    }
    if (s == 0) {
        KS7_StampProjectEntry();
        return 0;
    }
    if (locked) KS7_TblUnlockRecord(t);
    return s;
}

int32_t KS7_CheckRelationsBeforeDelete(int32_t type, const void* record, uint8_t mode) {
    if (type < 6 || type > 68) return KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    uint32_t key;
    std::memcpy(&key, record, sizeof key);
    KS7_REFERRER refs[32];
    int32_t count = KS7_ReferrersOf(type, refs, 32);
    for (int32_t i = 0; i < count; ++i) {
        // The reference table names members of the caller's structures, which lead the
        // record buffers; the point structures do not (their records come below).
        if (refs[i].type == 6 || refs[i].type == 7 || refs[i].type == 28) continue;
        // The image instances of a feature go with it (the feature delete's cascade).
        if (type == 9 && refs[i].type == 65) continue;
        REFERRINGT r{refs[i].type, refs[i].offset, refs[i].kindOffset, refs[i].kind, refs[i].width};
        if (int32_t q = Refers(r, key); q != 0) return q;
    }
    if (type == 6) {
        if (int32_t q = TechPointOf(key, mode); q != 0) return q;
        for (const REFERRINGT& r : kAbstractPointReferrers)
            if (int32_t q = Refers(r, key); q != 0) return q;
    }
    if (type == 42)
        for (const REFERRINGT& r : kMoreReferrers)
            if (int32_t q = Refers(r, key); q != 0) return q;
    return 0;
}

namespace {

// The deletes of the code-list and coordinate-system types: the stored record comes back
// to the caller; control-point pairs and transformation sets are named by nothing.
int32_t DelNamed(int32_t type, const KS7_NAMEDTYPE& nt, uint16_t handle, void* record) {
    uint16_t r = nt.codeList ? KS7_SelectCodelist(handle, nullptr) : KS7_SelectProjectOrWorkDb(handle);
    if (r != 0) return r;
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a) return KS7_RC_BAD_PARAM;
    uint32_t key;
    std::memcpy(&key, record, sizeof key);
    uint16_t found = KS7_FindByKey(uint32_t(type), &key);
    if (found != 0) return nt.codeList ? int32_t(KS7_RC_RECORD_NOT_FOUND) : int32_t(found);
    KS7_PROJECT* c = KS7_CurrentContext();
    const void* buf = a->buffer(c);
    std::memcpy(record, buf, nt.size);
    if (nt.codeList) KS7_CodeListNameToCaller(type, buf, record);
    if (type == 36) static_cast<KS7_CONTROLPOINTPAIR*>(record)->ownerKey =
                        KS7_OwnerKeyFromText(static_cast<const KS7_CONTROLPOINTPAIR_BUFFER*>(buf)->keyText);
    if (type != 20 && type != 36) {
        uint32_t keyOnly[1] = {key};
        if (int32_t q = KS7_CheckRelationsBeforeDelete(type, keyOnly, 2); q != 0) return q;
    }
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    const int32_t n = nt.codeList ? int32_t(c->codeListTable) : int32_t(c->coordTable);
    if (!t || n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    t = &c->tables[n];
    t->curRecord = int32_t(key);
    if (KS7_DeleteRecord(n, KS7_FieldList(type)) != 0) return KS7_RC_INVALID;
    if (nt.codeList) {
        KS7_CODELISTINFO info;
        if ((r = KS7_ReadTableInfo(t, &info, 0)) != 0) return r;
        if (info.counts[nt.count] > 0) --info.counts[nt.count];
        return KS7_WriteTableInfo(t, &info, 0);
    }
    KS7_TABLEINFO info;
    if ((r = KS7_ReadTableInfo(t, &info, 1)) != 0) return r;
    if (info.counts[nt.count] > 0) --info.counts[nt.count];
    return KS7_WriteTableInfo(t, &info, 1);
}

}  // namespace

int32_t KS7_DelByKeyRecord(int32_t type, uint16_t handle, void* record) {
    KS7_NAMEDTYPE nt;
    if (KS7_NamedType(type, &nt)) return record ? DelNamed(type, nt, handle, record) : KS7_RC_NULL;
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a || !KS7_HasInsertRow(type) || !a->getKey)
        return type >= 1 && type <= 80 ? KS7_RC_NOT_PROVIDED : KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    uint32_t key = a->getKey(record);
    if (KS7_FindByKey(uint32_t(type), &key) != 0) return KS7_RC_RECORD_NOT_FOUND;
    uint32_t keyOnly[1] = {key};
    if (int32_t q = KS7_CheckRelationsBeforeDelete(type, keyOnly, 2); q != 0) return q;
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    int32_t n = KS7_TableOfTypeInContext(type);
    t->curRecord = int32_t(key);
    if (KS7_DeleteRecord(n, KS7_FieldList(type)) != 0) return KS7_RC_INVALID;
    int32_t slot = KS7_CountSlotOfType(type);
    if (slot < 0) return 0;
    KS7_TABLEINFO info;
    if ((r = KS7_ReadTableInfo(t, &info, 1)) != 0) return r;
    if (info.counts[slot] > 0) --info.counts[slot];
    return KS7_WriteTableInfo(t, &info, 1);
}

int32_t KS7_DelByKeyProjectInfo(uint16_t handle, KS7_PROJECTINFO* record) {
    if (int32_t r = KS7_SelectProjectInfo(handle, record)) return r;
    const uint32_t key = record->key;
    KS7_PROJECT* c = KS7_CurrentContext();
    // Technical points still counted under the record hold it.
    if (c->projectInfo.field5 >= 1 || c->projectInfo.field6 >= 1) return KS7_RC_RELATIONS;
    *record = c->projectInfo.rec;
    c->tables[0].curRecord = int32_t(key & 0xFFFFu);
    return KS7_DeleteRecord(0, KS7_FieldList(5));
}
