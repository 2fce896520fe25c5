// Find operations of the record types of this layer: one generic find driven by a table of
// selectors, read kinds, tags, equal keys, miss outcomes, filters, versions and blocks.
#include "access/KS7_Find.h"

#include "access/KS7_Filters.h"
#include "access/KS7_FindByName.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum : uint8_t { MISS_3347, MISS_3334, MISS_SEQ, MISS_SEQ_3347 };

struct SelectorT {
    uint16_t selector;
    uint8_t keyNo;
};
struct FindTypeT {
    uint8_t type;
    bool members;       // M: member read with the members; else a field read
    uint8_t equalKey;   // key on which stepping stops at another value, 0 none
    uint8_t keyMiss;    // outcome of a key-19 miss in modes 2..5
    uint8_t typeMiss;   // outcome of a type miss
    bool registers;
    bool shareBlocks;   // the find also sets the other types of its table
    SelectorT selectors[7];
};

constexpr FindTypeT kFinds[] = {
    {9, true, 0, MISS_3334, MISS_3334, false, true, {{120, 19}, {121, 1}, {122, 2}, {123, 3}, {124, 4}, {125, 7}}},
    {11, true, 5, MISS_SEQ, MISS_SEQ, false, true, {{126, 19}, {127, 5}, {128, 6}}},
    {12, true, 1, MISS_3334, MISS_3334, false, true, {{130, 19}, {131, 1}, {132, 2}, {74, 3}}},
    {33, false, 0, MISS_3347, MISS_3347, false, false, {{47, 19}, {48, 3}, {49, 2}}},
    {14, false, 0, MISS_3347, MISS_3347, true, true, {{20, 19}, {21, 1}}},
    {15, false, 2, MISS_3347, MISS_3347, true, true, {{22, 19}, {23, 1}, {24, 4}, {25, 5}, {26, 2}, {110, 6}}},
    {17, true, 2, MISS_3347, MISS_3347, true, true, {{90, 19}, {91, 2}}},
    {49, false, 1, MISS_SEQ_3347, MISS_SEQ_3347, false, true, {{80, 19}, {81, 1}, {82, 2}, {83, 3}}},
    {50, true, 1, MISS_SEQ_3347, MISS_SEQ_3347, false, true, {{100, 19}, {101, 1}}},
    {41, true, 1, MISS_3334, MISS_3334, true, true, {{62, 19}, {63, 1}, {64, 2}, {74, 3}}},
    {42, true, 0, MISS_3347, MISS_3334, true, false, {{59, 19}, {60, 1}, {61, 2}}},
    {43, false, 0, MISS_3347, MISS_3334, false, false, {{65, 19}, {66, 1}}},
    {44, false, 0, MISS_SEQ, MISS_3334, true, false, {{67, 19}}},
    {45, false, 0, MISS_SEQ, MISS_3334, true, true, {{69, 19}}},
    {46, false, 0, MISS_SEQ, MISS_3334, true, true, {{70, 19}}},
    {47, true, 0, MISS_SEQ, MISS_3334, true, true, {{71, 19}}},
    {48, true, 0, MISS_3347, MISS_3334, true, false, {{72, 19}, {73, 1}, {74, 2}}},
    {52, false, 0, MISS_SEQ, MISS_SEQ, true, true, {{135, 19}, {136, 2}, {137, 1}}},
    {53, false, 3, MISS_3334, MISS_3334, false, true, {{140, 19}, {141, 3}}},
    {54, false, 0, MISS_SEQ, MISS_SEQ, true, true, {{150, 19}, {151, 1}}},
    {55, true, 0, MISS_SEQ, MISS_SEQ, false, false, {{160, 19}, {161, 1}}},
    {56, true, 0, MISS_SEQ, MISS_SEQ, false, false, {{142, 19}, {143, 1}}},
    {57, true, 0, MISS_SEQ, MISS_SEQ, false, false, {{144, 19}, {145, 8}}},
    {60, false, 0, MISS_3347, MISS_3334, false, true, {{165, 19}, {166, 1}}},
    {61, false, 0, MISS_3347, MISS_3334, false, true, {{167, 19}}},
    {62, false, 0, MISS_3347, MISS_3334, false, true, {{168, 19}, {169, 2}}},
    {63, false, 0, MISS_3347, MISS_3334, false, true, {{170, 19}, {171, 3}}},
    {64, false, 0, MISS_3347, MISS_3334, false, true, {{172, 19}, {173, 4}, {174, 5}}},
    {65, false, 0, MISS_3347, MISS_3334, false, true, {{175, 19}, {176, 1}, {177, 2}}},
    {66, false, 0, MISS_3347, MISS_3334, false, true, {{178, 19}, {179, 3}}},
    {67, true, 0, MISS_3347, MISS_3334, false, true,
     {{180, 19}, {181, 1}, {182, 2}, {183, 3}, {184, 4}, {185, 5}, {186, 6}}},
    {68, true, 0, MISS_3334, MISS_3334, false, true, {{187, 19}, {188, 7}}},
};

const FindTypeT* FindType(int32_t type) {
    for (const FindTypeT& f : kFinds)
        if (f.type == type) return &f;
    return nullptr;
}

// The types whose read keys and blocks a find of type sets (itself first).
int32_t BlockTypes(const FindTypeT& f, uint8_t* out) {
    if (!f.shareBlocks) {
        out[0] = f.type;
        return 1;
    }
    return KS7_TypesOfTable(KS7_TableOfTypeInContext(f.type), out);
}

bool HasFilter(int32_t type) {
    switch (type) {
    case 9: case 12: case 15: case 41: case 42: case 48: case 64: case 65: case 67: case 68: return true;
    default: return false;
    }
}

// Whether a code descriptor delivered still holds the value its selector searched.
bool SameCodeDescriptorValue(uint32_t selector, const KS7_CODEDESCRIPTOR& want, const KS7_CODEDESCRIPTOR& got) {
    switch (selector) {
    case 24: return std::strncmp(want.text5, got.text5, sizeof want.text5) == 0;
    case 25: return std::fabs(want.value4 - got.value4) < 1e-6;
    case 26: return want.useKind == got.useKind;
    case 110: return want.groupKey == got.groupKey;
    default: return true;
    }
}

}  // namespace

uint8_t KS7_KeyOfSelector(int32_t type, uint32_t selector) {
    const FindTypeT* f = FindType(type);
    if (!f) return 0;
    for (const SelectorT& s : f->selectors)
        if (s.selector && s.selector == selector) return s.keyNo;
    return 0;
}

uint32_t KS7_FindRecord(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos, uint32_t selector,
                        uint32_t mode, uint32_t scanLimit) {
    const FindTypeT* f = FindType(type);
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!f || !a || !a->toCaller) return KS7_RC_NOT_PROVIDED;
    if (!record || !pos) return KS7_RC_NULL;
    // A record the find cannot reach for damaged bytes is damage (3334), not "no such key".
    const KS7_DamageWatchT damage;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (f->registers) KS7_RegisterTypeVersion(type);
    int32_t table = KS7_TableOfTypeInContext(type);
    if (table < 0) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t open = KS7_OpenTableForLookup(table, KS7_RC_RECORD_NOT_FOUND)) return open;
    KS7_TABLE* t = &c->tables[table];
    uint8_t blocks[8];
    int32_t nb = BlockTypes(*f, blocks);
    // Step 4: the read keys of the table's types are made equal first.
    const uint32_t rememberedKey = c->readKeys[type];
    for (int32_t i = 0; i < nb; ++i) c->readKeys[blocks[i]] = rememberedKey;
    const uint8_t keyNo = KS7_KeyOfSelector(type, selector);
    if (!keyNo) return KS7_RC_BAD_SELECTOR;
    if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
    for (int32_t i = 0; i < nb; ++i) c->readKeys[blocks[i]] = keyNo;
    pos->keyNo = keyNo;

    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    const uint8_t tag = rt && rt->tag != KS7_NO_TAG ? uint8_t(rt->tag) : 0;
    // The searched value of a code descriptor, checked again after a filtered read.
    KS7_CODEDESCRIPTOR searched{};
    if (type == 15) searched = *static_cast<const KS7_CODEDESCRIPTOR*>(record);
    auto clear = [&] {
        pos->recNo = 0;
        for (int32_t i = 0; i < nb; ++i) KS7_PositionBlockOf(c, blocks[i]).recNo = 0;
    };
    const bool filterOn = HasFilter(type) && c->filters.readOption[type];
    // The type's filtered read decides, from wherever the table stands: the record there
    // (read mode 0), else on in the search's direction (the feature and code-descriptor
    // finds step on in mode 1 as well).
    auto filtered = [&]() -> uint32_t {
        pos->recNo = 0;
        void* buf = a->buffer(c);
        if (a->readMembers) KS7_ReleaseMembersOfType(handle, type, buf, 1);
        KS7_POSITION here{0, keyNo};
        uint32_t s = KS7_ReadRecord(type, handle, record, &here, 0, scanLimit);
        // Damage met there (3334) ends the find; a record there that is not delivered sends
        // the read on.
        if (s != 0 && s != KS7_RC_SCAN_LIMIT && s != KS7_RC_INVALID) {
            here = {0, keyNo};
            const bool next = mode == 2 || mode == 3 || (mode == 1 && (type == 9 || type == 15));
            s = KS7_ReadRecord(type, handle, record, &here, next ? 1 : 2, scanLimit);
        }
        // An exact code-descriptor find must still hold the searched value.
        auto* got = static_cast<KS7_CODEDESCRIPTOR*>(record);
        if ((s == 0 || s == KS7_RC_SCAN_LIMIT) && type == 15 && mode == 1 &&
            !SameCodeDescriptorValue(selector, searched, *got)) {
            *got = searched;
            s = KS7_RC_NO_RECORD;
        }
        if (s == 0 || s == KS7_RC_SCAN_LIMIT) {
            *pos = here;
            return s;
        }
        clear();
        return damage.miss(uint32_t(KS7_RC_RECORD_NOT_FOUND));
    };
    auto missed = [&](uint8_t outcome) -> uint32_t {
        if (mode == 1 || outcome == MISS_3347) {
            for (int32_t i = 0; i < nb; ++i) c->readKeys[blocks[i]] = rememberedKey;
            clear();
            return damage.miss(uint32_t(KS7_RC_RECORD_NOT_FOUND));
        }
        if (outcome == MISS_3334) {
            clear();
            return KS7_RC_INVALID;
        }
        // The sequential read of the type from where the table stands.
        uint32_t readMode = mode <= 3 ? (a->getKey(record) == 0 && mode == 3 ? 3 : 1) : 2;
        KS7_POSITION here{0, keyNo};
        uint32_t s = KS7_ReadRecord(type, handle, record, &here, readMode, scanLimit);
        if (s == 0) {
            *pos = here;
            return 0;
        }
        clear();
        return outcome == MISS_SEQ_3347 ? damage.miss(uint32_t(KS7_RC_RECORD_NOT_FOUND)) : uint32_t(KS7_RC_INVALID);
    };
    // A key-19 miss or a type miss: with its filter on, the code descriptor's filtered
    // read starts from wherever the table stands (in every mode), the feature's in modes
    // 2 to 5.
    auto notReached = [&](uint8_t outcome) -> uint32_t {
        if (filterOn && (type == 15 || (type == 9 && mode != 1))) return filtered();
        return missed(outcome);
    };
    auto load = [&]() -> bool {
        if (f->members) return KS7_LoadRecordBuffer(nullptr, type, a->readMembers ? 1 : 0) == 0;
        return KS7_TblReadCurrent(t, KS7_FieldList(type)) == 0;
    };

    uint8_t kv[256] = {};
    if (keyNo == 1 && KS7_IsCodeListType(type)) {
        // The name key: the name lookup reads the record; the block keeps the caller's name.
        const uint16_t n = KS7_FindByName(uint32_t(type), record, mode);
        if (n != 0) return n == KS7_RC_INVALID ? (clear(), uint32_t(n)) : missed(MISS_3347);
        std::snprintf(reinterpret_cast<char*>(kv), sizeof kv, "%s", KS7_CodeListCallerName(type, record));
    } else if (keyNo == KS7_KEY_RECORDS) {
        uint32_t recNo = a->getKey(record);
        std::memcpy(kv, &recNo, 4);
        const bool there = recNo <= uint32_t(INT32_MAX) && KS7_PutOnRecord(t, int32_t(recNo)) == 0 &&
                           KS7_TblRefreshCurrent(t) == 0;
        const bool ofType = there && (!tag || t->recKind == tag);
        if (!ofType || !load()) {
            // An exact find that reaches no record of the type: damage where the record there
            // fails its checks (KS7_NumberedMissIsDamage), not a miss.
            if (!ofType && mode == 1 && recNo <= uint32_t(INT32_MAX) &&
                KS7_NumberedMissIsDamage(t, type, int32_t(recNo)))
                KS7_NoteDamage(t);
            return notReached(f->keyMiss);
        }
    } else {
        // Field or composite key: the key value of the caller's record (placed in the
        // record buffer and put back), searched in the caller's mode.
        void* buf = a->buffer(c);
        std::vector<uint8_t> saved(a->callerSize);
        std::memcpy(saved.data(), buf, a->callerSize);
        a->fromCaller(record, buf);
        int32_t pos0 = -1;
        for (int32_t i = 0; i < a->n; ++i)
            if (a->rows[i].keyNo == keyNo && a->rows[i].keyType != 'N') pos0 = i;
        int32_t built = pos0 >= 0 ? KS7_KeyFromRecord(t, KS7_FieldList(type), pos0, kv) : -1;
        std::memcpy(buf, saved.data(), a->callerSize);
        if (built != 0) return missed(MISS_3347);
        int32_t s = KS7_TblFind(t, keyNo, kv, 'N', int32_t(mode));
        if (s < 0) return missed(MISS_3347);
        // Reach a record of the type.
        bool reached = true;
        if (tag) {
            for (int guard = 0;; ++guard) {
                if (KS7_TblRefreshCurrent(t) != 0) {
                    reached = false;
                    break;
                }
                if (t->recKind == tag) break;
                if (KS7_ForeignRecordLacksEntryKey(t, type) || KS7_TblStep(t, keyNo, 1) != 0 ||
                    (f->equalKey == keyNo && KS7_KeyCompare(t, keyNo, t->keyTypes[keyNo], t->keyBuf, kv) != 0)) {
                    reached = false;
                    break;
                }
            }
        }
        if (!reached) return notReached(mode == 1 ? uint8_t(MISS_3347) : f->typeMiss);
        if (!load()) {
            clear();
            return KS7_RC_INVALID;
        }
    }
    // Filtered types with the option on: the type's read decides, from the record reached.
    if (filterOn) return filtered();
    // Deliver.
    void* buf = a->buffer(c);
    uint32_t recNo = uint32_t(t->curRecord);
    a->setKey(buf, recNo);
    a->toCaller(buf, record);
    if (KS7_IsCodeListType(type)) KS7_CodeListNameToCaller(type, buf, record);
    pos->recNo = recNo;
    for (int32_t i = 0; i < nb; ++i) {
        KS7_POSITIONBLOCK& b = KS7_PositionBlockOf(c, blocks[i]);
        if (keyNo == KS7_KEY_RECORDS)
            std::memcpy(b.key, &recNo, 4);
        else
            std::memcpy(b.key, kv, sizeof b.key);
        b.recNo = recNo;
        b.keyNo = keyNo;
        b.direction = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The project list.
namespace {
KS7_JOB* g_cursor = nullptr;
KS7_JOB* g_cursorList = nullptr;   // the list the cursor belongs to

uint16_t List(KS7_JOB** head) {
    uint32_t count = 0;
    uint16_t r = KS7_LookupWorkDb(head, &count);
    if (r != 0) return r;
    if (*head != g_cursorList) {   // another list: start again at its head
        g_cursorList = *head;
        g_cursor = *head;
    }
    return 0;
}
}  // namespace

uint32_t KS7_ReadJob(KS7_JOB* record, uint32_t selector, uint32_t mode) {
    if (!record) return KS7_RC_NULL;
    KS7_JOB* head = nullptr;
    uint16_t r = List(&head);
    if (r != 0) return r;
    KS7_JOB* found = nullptr;
    if (selector == 0) {
        for (KS7_JOB* e = head; e && !found; e = e->next)
            if (e->id == record->id) found = e;
    } else if (selector == 1) {
        if (mode == 1 || mode == 3 || mode == 5)
            for (KS7_JOB* e = head; e && !found; e = e->next)
                if (KS7_StrICmp(e->baseName, record->baseName) == 0) found = e;
        if (!found && mode != 1)
            for (KS7_JOB* e = head; e && !found; e = e->next) {
                int32_t cmp = KS7_StrCmp(e->baseName, record->baseName);
                if ((mode == 2 || mode == 3) ? cmp > 0 : cmp < 0) found = e;
            }
    } else {
        return KS7_RC_BAD_SELECTOR;
    }
    if (!found) return KS7_RC_RECORD_NOT_FOUND;
    g_cursor = found;
    std::memcpy(static_cast<void*>(record), found, KS7_JOB_PUBLIC_SIZE);
    return 0;
}

uint32_t KS7_Read(void* entry, uint32_t mode) {
    if (!entry) return KS7_RC_NULL;
    KS7_JOB* head = nullptr;
    uint16_t r = List(&head);
    if (r != 0) return r;
    if (!head) return KS7_RC_NO_RECORD;
    switch (mode) {
    case 1:
        if (!g_cursor || !g_cursor->next) return KS7_RC_NO_RECORD;
        g_cursor = g_cursor->next;
        break;
    case 2: {
        KS7_JOB* e = head;
        while (e && e->next != g_cursor) e = e->next;
        if (!e || !g_cursor) return KS7_RC_NO_RECORD;
        g_cursor = e;
        break;
    }
    case 3: g_cursor = head; break;
    case 4:
        g_cursor = head;
        while (g_cursor->next) g_cursor = g_cursor->next;
        break;
    default:
        if (!g_cursor) return KS7_RC_NO_RECORD;
        break;
    }
    std::memcpy(entry, g_cursor, KS7_JOB_PUBLIC_SIZE);
    return 0;
}

// ---------------------------------------------------------------------------------------
uint32_t KS7_FindProjectInfo(uint16_t handle, KS7_PROJECTINFO* record, uint32_t selector, uint32_t mode) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (selector != 4 && selector != 5) return KS7_RC_BAD_SELECTOR;
    if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
    if (uint16_t open = KS7_OpenTableForLookup(0, KS7_RC_RECORD_NOT_FOUND)) return open;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[0];
    if (selector == 5) {
        if (KS7_PutOnRecord(t, int32_t(record->key)) != 0) return KS7_RC_RECORD_NOT_FOUND;
        if (KS7_TblReadCurrent(t, KS7_FieldList(5)) != 0) return KS7_RC_RECORD_NOT_FOUND;
    } else {
        char name[sizeof record->name];
        std::memcpy(name, record->name, sizeof name);
        name[sizeof name - 1] = 0;
        if (KS7_TblFind(t, 1, name, 'N', int32_t(mode)) < 0) return KS7_RC_RECORD_NOT_FOUND;
        if (KS7_TblReadCurrent(t, KS7_FieldList(5)) != 0) return KS7_RC_INVALID;
    }
    c->projectInfo.rec.key = uint16_t(t->curRecord);
    *record = c->projectInfo.rec;
    c->readKeys[5] = selector == 5 ? KS7_KEY_RECORDS : 1;
    return 0;
}
