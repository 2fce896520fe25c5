// Lookup of one record by its primary key (the record number of its table).
#include "access/KS7_Access.h"
#include "access/KS7_FindByName.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"

namespace {

uint16_t FindByKey(uint32_t type, const uint32_t* key, uint16_t* lengths = nullptr) {
    if (type == 0 || type > 80) return KS7_RC_BAD_PARAM;
    if (type == 1 || type >= 69) return KS7_RC_NOT_PROVIDED;
    if (!key) return KS7_RC_NULL;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (type == 2) {
        KS7_JOB* found = nullptr;
        if (KS7_FindProjectEntry(reinterpret_cast<const KS7_JOB*>(key), &found) != 0 || !found)
            return KS7_RC_RECORD_NOT_FOUND;
        uint8_t keep = c->entry.tableStates[19];
        KS7_JOB* next = c->entry.next;
        c->entry = *found;
        c->entry.tableStates[19] = keep;
        c->entry.next = next;
        return 0;
    }
    const KS7_ACCESSTYPE* a = KS7_AccessType(int32_t(type));
    if (!a || a->lookup == KS7_LOOKUP::NONE) return KS7_RC_NOT_PROVIDED;
    int32_t table = KS7_TableOfTypeInContext(int32_t(type));
    uint16_t open = KS7_OpenTable(table);
    if (open == KS7_RC_UNKNOWN_FORMAT && KS7_IsCoordSysType(int32_t(type))) return open;
    KS7_TABLE* t = &c->tables[table];
    uint32_t number = type == 5 ? (*key & 0xFFFFu) : *key;
    if (open != 0 || number > uint32_t(INT32_MAX)) {
        // An unopened table reads as no record.
        return a->lookup == KS7_LOOKUP::FIELDS || a->lookup == KS7_LOOKUP::POINT ? KS7_RC_RECORD_NOT_FOUND
                                                                                : KS7_RC_NO_RECORD;
    }
    t->curRecord = int32_t(number);
    void* buf = a->buffer(c);
    // A record of another type of a shared table is not the record looked for; its tag is
    // tested before it is decoded with this type's list.
    const KS7_RECORDTYPE* rt = KS7_RecordType(int32_t(type));
    bool tagged = a->lookupTag && rt && rt->tag != KS7_NO_TAG;
    if (tagged && KS7_TblRefreshCurrent(t) == 0 && t->recKind != uint8_t(rt->tag))
        return KS7_RC_RECORD_NOT_FOUND;
    switch (a->lookup) {
    case KS7_LOOKUP::FIELDS:
        // Transformations and projections carry their parameters coded in a member: decode
        // them too, or the buffer would keep the previous record's parameters.
        if (type == 21 || type == 22) {
            // A kind without a decoder answers 3353, as its load does.
            if (const uint16_t r = KS7_ReadCoordSysRecord(int32_t(type)); r != 0)
                return r == KS7_RC_BAD_PARAM ? r : uint16_t(KS7_RC_RECORD_NOT_FOUND);
        } else if (KS7_TblReadCurrent(t, KS7_FieldList(int32_t(type))) != 0) {
            return KS7_RC_RECORD_NOT_FOUND;
        }
        break;
    case KS7_LOOKUP::POINT: {
        uint16_t unused[KS7_MEMBER_ROWS_MAX] = {};
        if (KS7_LoadRecordFields(28, lengths ? lengths : unused) != 0) return KS7_RC_RECORD_NOT_FOUND;
        uint16_t need = type == 6 ? KS7_POINT_ABSTRACT : type == 7 ? KS7_POINT_TECHNICAL : 0;
        if ((c->point.flags & need) != need) return KS7_RC_RECORD_NOT_FOUND;
        if (type == 7) c->point.techPointKey = number;
        break;
    }
    case KS7_LOOKUP::MEMBERS:
    case KS7_LOOKUP::WITH_MEMBERS: {
        uint16_t r = KS7_LoadRecordBuffer(nullptr, int32_t(type), a->lookup == KS7_LOOKUP::WITH_MEMBERS);
        if (r != 0) return a->lookup == KS7_LOOKUP::WITH_MEMBERS ? uint16_t(KS7_RC_RECORD_NOT_FOUND) : r;
        break;
    }
    case KS7_LOOKUP::NONE:
        return KS7_RC_NOT_PROVIDED;
    }
    if (tagged && t->recKind != uint8_t(rt->tag)) return KS7_RC_RECORD_NOT_FOUND;
    a->setKey(buf, number);
    return 0;
}

// FindByKey where a record the lookup cannot read for damaged bytes is damage (3334), not
// "no such key".
uint16_t FindOrDamage(uint32_t type, const uint32_t* key, uint16_t* lengths = nullptr) {
    const KS7_DamageWatchT damage;
    const uint16_t r = FindByKey(type, key, lengths);
    return r == KS7_RC_RECORD_NOT_FOUND || r == KS7_RC_NO_RECORD ? damage.miss(r) : r;
}

}  // namespace

uint16_t KS7_FindByKey(uint32_t type, const uint32_t* key) { return FindOrDamage(type, key); }

uint16_t KS7_FindPointByKey(uint32_t type, const uint32_t* key, uint16_t* lengths) {
    const KS7_ACCESSTYPE* a = type <= 80 ? KS7_AccessType(int32_t(type)) : nullptr;
    if (!a || a->lookup != KS7_LOOKUP::POINT || !lengths) return KS7_RC_BAD_PARAM;
    return FindOrDamage(type, key, lengths);
}
