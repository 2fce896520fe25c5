// The update write workers (plain, member-keeping, table 1 with its point-id entries) and
// the update family of the types with an insert here.
#include "access/KS7_Update.h"

#include "access/KS7_PrivateRecord.h"

#include "project/KS7_ProjectTables.h"
#include "records/KS7_CoordSysRecords.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ks7detail;

int32_t MapUpdateStatus(int32_t s) {
    if (s == 0) {
        KS7_StampProjectEntry();
        return 0;
    }
    // An update maps no bad-string status (-26): it is answered as the table layer gave it.
    int32_t m = KS7_MapWriteStatus(s);
    return m == KS7_RC_BAD_STRING ? s : m;
}

// Table 1 in project mode 5: the record and its point-id entry change together.
// storedText (when given): the stored record's key text, which the caller read; a rewrite
// that keeps it changes no entry and needs no copy of the old record for an undo.
// fixedShapes: list is the type's own (KS7_TblUpdate).
int32_t UpdatePointWithKey5(KS7_TABLE* t, KS7_FIELD* list, const char* storedText, bool fixedShapes) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (storedText && std::strcmp(storedText, c->point.pointKeyText) == 0) return KS7_TblUpdate(t, list, fixedShapes);
    const KS7_ACCESSTYPE* a = KS7_AccessType(28);
    int32_t recNo = t->curRecord;
    PrivateRecordT old(a->rows, a->n);
    int32_t r = old.Read(t, BufferSizeOf(a->rows, a->n, a->callerSize), [](int32_t) { return true; });
    if (r != 0) return r;
    const char* oldText = reinterpret_cast<const char*>(old.bytes.data() + a->rows[0].offset);
    if ((r = KS7_TblUpdate(t, list, fixedShapes)) != 0) return r;
    if (std::strcmp(oldText, c->point.pointKeyText) == 0) return 0;
    auto entry = [&](const char* text, bool add) { return KS7_PointIdEntry(t, text, recNo, add, list); };
    r = entry(c->point.pointKeyText, true);
    if (r == 0 && (r = entry(oldText, false)) == 0) return 0;
    // Undo: the old record, and no entry of the new text for it.
    t->curRecord = recNo;
    KS7_TblUpdate(t, old.list.data());
    entry(c->point.pointKeyText, false);
    t->curRecord = recNo;
    return r;
}

// KS7_UpdateRecord; storedText and fixedShapes as UpdatePointWithKey5 takes them.
int32_t UpdateRecord(int32_t table, KS7_FIELD* list, const char* storedText, bool fixedShapes = false) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (table < 0 || table >= 24 || !list) return KS7_RC_BAD_PARAM;
    KS7_TABLE* t = &c->tables[table];
    // A read of another record may have left its byte or count in a reserved block.
    KS7_ResetReservedBlocks(list);
    bool locked = false;
    if (KS7_LockForWrite(t, &locked) != 0) return KS7_RC_RECORD_LOCK;
    int32_t s = table == 1 && c->projectMode == 5 ? UpdatePointWithKey5(t, list, storedText, fixedShapes)
                                                  : KS7_TblUpdate(t, list, fixedShapes);
    int32_t answer = MapUpdateStatus(s);
    if (locked && KS7_TblUnlockRecord(t) != 0 && answer == 0) answer = KS7_RC_RECORD_LOCK;
    return answer;
}

}  // namespace

int32_t KS7_UpdateRecord(int32_t table, KS7_FIELD* list) { return UpdateRecord(table, list, nullptr); }

namespace {

// The extra member of a type: a block of the buffer outside the caller's structure (its
// row, -1 for none), and its slot among the member rows, as a load gives their lengths.
// Formats are constant: worked out once for every type.
struct ExtraMemberT {
    int32_t row = -1, slot = -1;
};
ExtraMemberT ExtraMemberOf(int32_t type) {
    static const auto members = [] {
        std::array<ExtraMemberT, KS7_TYPE_COUNT> m{};
        for (int32_t t = 0; t < KS7_TYPE_COUNT; ++t)
            if (const KS7_ACCESSTYPE* a = KS7_AccessType(t))
                for (int32_t i = 0, slot = 0; i < a->n; ++i)
                    if (KS7_IsBlockRow(a->rows[i])) {
                        if (a->rows[i].offset >= a->callerSize) m[size_t(t)] = {i, slot};
                        ++slot;
                    }
        return m;
    }();
    return type >= 0 && type < KS7_TYPE_COUNT ? members[size_t(type)] : ExtraMemberT{};
}

// KS7_UpdateRecordFields; found (type 28 only, may be null) as KS7_UpdatePointRecordFound
// takes it.
int32_t UpdateRecordFields(int32_t type, const KS7_FOUNDPOINT* found) {
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    KS7_FIELD* list = KS7_FieldList(type);
    if (!a || !t || !list) return 0;
    int32_t n = KS7_TableOfTypeInContext(type);
    const ExtraMemberT member = ExtraMemberOf(type);
    const int32_t extra = member.row, extraSlot = member.slot;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (extra < 0 || (c->typeFlags[type] & 1) != 0) return KS7_UpdateRecord(n, list);
    const bool withText = type == 28 && n == 1 && c->projectMode == 5;
    if (found && extraSlot < int32_t(KS7_MEMBER_ROWS_MAX) && found->lengths[extraSlot] == 0) {
        // The find measured no stored extra member: none is read back or written.
        list[extra].value = nullptr;
        list[extra].length = 0;
        return UpdateRecord(n, list, withText ? found->keyText : nullptr, true);
    }
    // Only the stored extra member is read back (and, for a point whose point-id entry
    // follows its key text, that text in the same read); the caller's new values stay in
    // the record buffer.
    PrivateRecordT stored(a->rows, a->n);
    int32_t r = stored.Read(t, BufferSizeOf(a->rows, a->n, a->callerSize),
                            [extra, withText](int32_t i) { return i == extra || (withText && i == 0); });
    if (r != 0) return KS7_MapWriteStatus(r);
    list[extra].value = stored.list[size_t(extra)].value;
    list[extra].length = stored.list[size_t(extra)].length;
    if (list[extra].length == 0) list[extra].value = nullptr;
    const char* storedText = withText ? reinterpret_cast<const char*>(stored.bytes.data() + a->rows[0].offset) : nullptr;
    r = UpdateRecord(n, list, storedText, true);
    list[extra].value = nullptr;
    list[extra].length = 0;
    return r;
}

}  // namespace

int32_t KS7_UpdateRecordFields(int32_t type) { return UpdateRecordFields(type, nullptr); }

int32_t KS7_UpdatePointRecordFound(const KS7_FOUNDPOINT& found) { return UpdateRecordFields(28, &found); }

int32_t KS7_UpdatePointRecord() { return KS7_UpdateRecordFields(28); }

int32_t KS7_UpdateRecordOfType(int32_t type, uint16_t handle, void* record) {
    if (KS7_NamedType(type, nullptr)) return KS7_UpdateNamed(type, handle, record);
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a || !KS7_HasInsertRow(type) || !a->fromCaller)
        return type >= 1 && type <= 80 ? KS7_RC_NOT_PROVIDED : KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (KS7_ValidateRecord(type, record) != 0) return KS7_RC_INVALID;
    uint32_t key = a->getKey(record);
    // The find loads the stored record (block lengths measured) and makes it current.
    if (KS7_FindByKey(uint32_t(type), &key) != 0) return KS7_RC_RECORD_NOT_FOUND;
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    if (KS7_UniqueValueTaken(type, t, record, key) != 0) return KS7_RC_TAKEN;
    uint16_t refs = KS7_CheckReferences(type, record, 1);
    if (refs != 0 && refs != KS7_RC_NOT_PROVIDED) return KS7_RC_RELATIONS;

    KS7_PROJECT* c = KS7_CurrentContext();
    void* buf = a->buffer(c);
    KS7_FIELD* list = KS7_FieldList(type);
    a->fromCaller(record, buf);
    const bool store = KS7_StoresCallerBlocks(type);
    for (int32_t i = 0; i < a->n; ++i) {
        const KS7_FORMATROW& row = a->rows[i];
        if (!KS7_IsBlockRow(row)) continue;
        list[i].value = nullptr;
        list[i].length = 0;
        if (!store || row.offset >= a->callerSize) continue;
        uint8_t* p;
        uint16_t len;
        std::memcpy(&p, static_cast<const uint8_t*>(record) + row.offset, sizeof p);
        std::memcpy(&len, static_cast<const uint8_t*>(record) + row.lengthOffset, sizeof len);
        if (p && len) {
            list[i].value = p;
            list[i].length = len;
        }
    }
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    if (rt && rt->tag != KS7_NO_TAG) t->recKind = uint8_t(rt->tag);
    t->curRecord = int32_t(key);
    int32_t w = KS7_UpdateRecordFields(type);
    for (int32_t i = 0; i < a->n; ++i)
        if (KS7_IsBlockRow(a->rows[i])) {
            list[i].value = nullptr;
            list[i].length = 0;
            uint8_t* none = nullptr;
            uint16_t zero = 0;
            std::memcpy(static_cast<uint8_t*>(buf) + a->rows[i].offset, &none, sizeof none);
            std::memcpy(static_cast<uint8_t*>(buf) + a->rows[i].lengthOffset, &zero, sizeof zero);
        }
    return w;
}

int32_t KS7_SelectProjectInfo(uint16_t handle, const KS7_PROJECTINFO* record) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    uint32_t key = record->key;
    return KS7_FindByKey(5, &key) == 0 ? 0 : int32_t(KS7_RC_RECORD_NOT_FOUND);
}

int32_t KS7_UpdateProjectInfo(uint16_t handle, KS7_PROJECTINFO* record) {
    if (int32_t r = KS7_SelectProjectInfo(handle, record)) return r;
    // The stored counts stay; only the caller's structure is written.
    KS7_PROJECT* c = KS7_CurrentContext();
    c->projectInfo.rec = *record;
    for (char* text : {c->projectInfo.rec.name, c->projectInfo.rec.text0, c->projectInfo.rec.text2})
        text[sizeof record->name - 1] = 0;
    c->tables[0].curRecord = int32_t(record->key);
    return KS7_UpdateRecord(0, KS7_FieldList(5));
}
