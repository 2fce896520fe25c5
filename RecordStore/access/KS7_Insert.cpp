// The common write worker, the reference check and the insert family, driven by the
// member table of the inserts and the reference table.
#include "access/KS7_Insert.h"

#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"
#include "table/KS7_FileSys.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------
// References.
enum class REF : uint8_t {
    RECORD,     // a record of `target` (its lookup by key, or its table and tag)
    TECHPOINT,  // a point record with bit 15 (a technical point)
    ABSPOINT,   // a point record with bit 14 (an abstract point)
    BY_KIND,    // the image instance's owner by the kind byte at `kindOffset`
    OWN_SET,    // a transformation set in the project's own coordinate-system table (18)
};
struct REFROW {
    uint8_t type;
    size_t offset;       // u32 member holding the referred key
    REF kind;
    uint8_t target;      // referred record type (RECORD)
    bool required;
    size_t kindOffset = 0;
    uint8_t width = 4;   // bytes of the key member (u32, or u16)
};
#define KS7_REF(type, S, m, kind, target, req) REFROW{type, offsetof(S, m), REF::kind, target, req}
#define KS7_REF16(type, S, m, kind, target) REFROW{type, offsetof(S, m), REF::kind, target, false, 0, 2}

const REFROW kRefs[] = {
    KS7_REF(7, KS7_TECHPOINT, abstractPointKey, ABSPOINT, 6, true),
    KS7_REF(7, KS7_TECHPOINT, applicationKey, RECORD, 42, false),
    KS7_REF16(7, KS7_TECHPOINT, word6, OWN_SET, 20),
    KS7_REF16(7, KS7_TECHPOINT, word5, RECORD, 5),
    KS7_REF(28, KS7_POINTCOMBI, techPoint.applicationKey, RECORD, 42, false),
    KS7_REF16(28, KS7_POINTCOMBI, techPoint.word6, OWN_SET, 20),
    KS7_REF16(28, KS7_POINTCOMBI, techPoint.word5, RECORD, 5),
    KS7_REF(12, KS7_FEATURERESULT, applicationKey, RECORD, 42, true),
    KS7_REF(12, KS7_FEATURERESULT, featureKey, RECORD, 9, true),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey1, RECORD, 23, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey2, RECORD, 22, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey3, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey5, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey4, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey6, RECORD, 32, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey7, RECORD, 40, false),
    KS7_REF(33, KS7_FREECODE, field0, RECORD, 42, false),
    KS7_REF(41, KS7_POINTRESULT, applicationKey, RECORD, 42, true),
    KS7_REF(41, KS7_POINTRESULT, pointKey, TECHPOINT, 7, false),
    KS7_REF(42, KS7_APPLICATION, instrumentInfoKey, RECORD, 45, false),
    KS7_REF(42, KS7_APPLICATION, setupKey, RECORD, 46, false),
    KS7_REF(43, KS7_VECTOR, field3, TECHPOINT, 7, false),
    KS7_REF(43, KS7_VECTOR, field5, TECHPOINT, 7, false),
    KS7_REF(46, KS7_OTSINSTRUMENTSETUP, field1, TECHPOINT, 7, true),
    KS7_REF(46, KS7_OTSINSTRUMENTSETUP, field0, RECORD, 45, true),
    KS7_REF(46, KS7_OTSINSTRUMENTSETUP, field12, TECHPOINT, 7, false),
    KS7_REF(46, KS7_OTSINSTRUMENTSETUP, field13, TECHPOINT, 7, false),
    KS7_REF(47, KS7_OTSCALIBRATION, field0, RECORD, 45, true),
    KS7_REF(48, KS7_OTSMEASUREMENT, field0, RECORD, 42, true),
    KS7_REF(48, KS7_OTSMEASUREMENT, field2, RECORD, 44, true),
    KS7_REF(48, KS7_OTSMEASUREMENT, field3, RECORD, 47, true),
    KS7_REF(48, KS7_OTSMEASUREMENT, field4, TECHPOINT, 7, true),
    KS7_REF(48, KS7_OTSMEASUREMENT, field1, RECORD, 46, true),
    KS7_REF(49, KS7_CODEINSTANCE, field3, RECORD, 15, true),
    KS7_REF(50, KS7_CODEATTRIBUTEINSTANCE, field0, RECORD, 49, true),
    KS7_REF(50, KS7_CODEATTRIBUTEINSTANCE, field1, RECORD, 17, true),
    KS7_REF(52, KS7_ROADSTATIONING, field0, RECORD, 9, true),
    KS7_REF(52, KS7_ROADSTATIONING, field1, RECORD, 9, true),
    KS7_REF(53, KS7_ROADSTATIONEQUATION, field0, RECORD, 9, true),
    KS7_REF(54, KS7_GPSREFERENCESTATION, field0, TECHPOINT, 7, false),
    KS7_REF(56, KS7_ROADSUPERELEVATION, field0, RECORD, 9, true),
    KS7_REF(57, KS7_ROADPATHSTATION, field0, RECORD, 9, true),
    KS7_REF(62, KS7_IMGINTERIORORIENTATION, field0, RECORD, 63, true),
    KS7_REF(63, KS7_IMGCAMERACALIBRATION, field0, RECORD, 61, false),
    KS7_REF(64, KS7_IMGIMAGE, field0, RECORD, 62, false),
    KS7_REF(64, KS7_IMGIMAGE, field2, RECORD, 61, false),
    KS7_REF(64, KS7_IMGIMAGE, field1, RECORD, 46, false),
    KS7_REF(65, KS7_IMGIMAGEINSTANCE, field4, RECORD, 64, true),
    REFROW{65, offsetof(KS7_IMGIMAGEINSTANCE, field2), REF::BY_KIND, 0, true,
           offsetof(KS7_IMGIMAGEINSTANCE, field0)},
    KS7_REF(66, KS7_IMGPANORAMAINSTANCE, field1, RECORD, 64, true),
    KS7_REF(66, KS7_IMGPANORAMAINSTANCE, field0, RECORD, 60, true),
    KS7_REF(67, KS7_SCAN, field3, RECORD, 64, false),
    KS7_REF(67, KS7_SCAN, field2, RECORD, 60, false),
    KS7_REF(67, KS7_SCAN, field1, RECORD, 46, false),
    KS7_REF(67, KS7_SCAN, field0, RECORD, 68, false),
};
#undef KS7_REF

// Types whose structures name no record (answer 0).
bool WithoutReferences(int32_t type) {
    switch (type) {
    case 6: case 14: case 44: case 45: case 55: case 60: case 61: case 68:
        return true;
    default:
        return false;
    }
}

uint32_t U32At(const void* record, size_t offset, uint8_t width = 4) {
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// The record `key` of type `target` exists with the type's tag. Types with a lookup by key
// are loaded through it; the others are tested by table and tag.
bool RecordExists(int32_t target, uint32_t key) {
    const KS7_ACCESSTYPE* a = KS7_AccessType(target);
    if (a && a->lookup != KS7_LOOKUP::NONE) return KS7_FindByKey(uint32_t(target), &key) == 0;
    if (key > uint32_t(INT32_MAX)) return false;
    int32_t n = KS7_TableOfTypeInContext(target);
    if (n < 0 || n >= 24 || KS7_OpenTable(n) != 0) return false;
    KS7_TABLE* t = &KS7_CurrentContext()->tables[n];
    t->curRecord = int32_t(key);
    if (KS7_TblRefreshCurrent(t) != 0) return false;
    const KS7_RECORDTYPE* rt = KS7_RecordType(target);
    return !rt || rt->tag == KS7_NO_TAG || t->recKind == uint8_t(rt->tag);
}

bool RefHolds(const REFROW& r, const void* record, uint8_t mode) {
    uint32_t key = U32At(record, r.offset, r.width);
    if (key == 0) return !r.required || (r.kind == REF::ABSPOINT && mode != 1);
    switch (r.kind) {
    case REF::RECORD:
        return RecordExists(r.target, key);
    case REF::TECHPOINT:
        return KS7_FindByKey(7, &key) == 0;
    case REF::ABSPOINT:
        // A live abstract point (bit 0 clear).
        return KS7_FindByKey(6, &key) == 0 && (KS7_CurrentContext()->point.flags & KS7_POINT_DELETED) == 0;
    case REF::OWN_SET: {
        // Looked up in the project's own table 18, whatever table the context names.
        KS7_PROJECT* c = KS7_CurrentContext();
        uint32_t keep = c->coordTable;
        c->coordTable = 18;
        bool found = RecordExists(20, key);
        c->coordTable = keep;
        return found;
    }
    case REF::BY_KIND:
        switch (static_cast<const uint8_t*>(record)[r.kindOffset]) {
        case 1: return KS7_FindByKey(7, &key) == 0;
        case 2: return RecordExists(9, key);
        case 3: return RecordExists(60, key);
        default: return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The member table of the inserts.
enum class UNIQUE : uint8_t { NONE, VECTOR_ID };
struct INSERTROW {
    uint8_t type;
    bool version;      // registers the type's version first
    UNIQUE unique;
    bool refs;         // runs the reference check
    bool blocks;       // stores the structure's blocks
    int8_t count;      // table-info count slot, -1 none
};
constexpr INSERTROW kInserts[] = {
    {12, false, UNIQUE::NONE, true, true, 1},
    {33, false, UNIQUE::NONE, true, false, 0},
    {41, true, UNIQUE::NONE, true, true, 0},
    {42, true, UNIQUE::NONE, true, true, -1},
    {43, false, UNIQUE::VECTOR_ID, true, false, -1},
    {44, true, UNIQUE::NONE, true, false, -1},
    {45, true, UNIQUE::NONE, true, false, 0},
    {46, true, UNIQUE::NONE, true, false, 1},
    {47, true, UNIQUE::NONE, true, true, 2},
    {48, true, UNIQUE::NONE, true, true, -1},
    {52, true, UNIQUE::NONE, true, false, 0},
    {53, false, UNIQUE::NONE, true, false, 1},
    {54, true, UNIQUE::NONE, true, false, 3},
    {55, false, UNIQUE::NONE, true, true, -1},
    {56, false, UNIQUE::NONE, true, false, 0},
    {57, false, UNIQUE::NONE, true, false, 1},
    {60, false, UNIQUE::NONE, false, false, 0},
    {61, false, UNIQUE::NONE, false, false, 1},
    {62, false, UNIQUE::NONE, true, false, 2},
    // The camera calibration's and the image's blocks are never filled by the storage
    // adapter; their inserts store none.
    {63, false, UNIQUE::NONE, true, false, 3},
    {64, false, UNIQUE::NONE, true, false, 4},
    {65, false, UNIQUE::NONE, true, false, 0},
    {66, false, UNIQUE::NONE, true, false, 1},
    {67, false, UNIQUE::NONE, true, true, 0},
    {68, false, UNIQUE::NONE, true, true, 1},
};

const INSERTROW* InsertRow(int32_t type) {
    for (const INSERTROW& r : kInserts)
        if (r.type == type) return &r;
    return nullptr;
}

bool IsBlock(const KS7_FORMATROW& r) { return r.letter == 'B' && r.offset != KS7_NO_MEMBER; }

// Points the list's block fields at the caller's blocks (when the type stores them) and
// gives every other block field no pointer and length 0.
void BindBlocks(const KS7_ACCESSTYPE& a, KS7_FIELD* list, const void* record, bool store) {
    for (int32_t i = 0; i < a.n; ++i) {
        const KS7_FORMATROW& row = a.rows[i];
        if (!IsBlock(row)) continue;
        list[i].value = nullptr;
        list[i].length = 0;
        if (!store || row.offset >= a.callerSize) continue;
        const auto* base = static_cast<const uint8_t*>(record);
        uint8_t* p;
        uint16_t len;
        std::memcpy(&p, base + row.offset, sizeof p);
        std::memcpy(&len, base + row.lengthOffset, sizeof len);
        if (p && len) {
            list[i].value = p;
            list[i].length = len;
        }
    }
}

// After the write the blocks belong to the caller again: the list and the buffer let go.
void ReleaseBlocks(const KS7_ACCESSTYPE& a, KS7_FIELD* list, void* buffer) {
    for (int32_t i = 0; i < a.n; ++i) {
        const KS7_FORMATROW& row = a.rows[i];
        if (!IsBlock(row)) continue;
        list[i].value = nullptr;
        list[i].length = 0;
        auto* base = static_cast<uint8_t*>(buffer);
        uint8_t* none = nullptr;
        uint16_t zero = 0;
        std::memcpy(base + row.offset, &none, sizeof none);
        std::memcpy(base + row.lengthOffset, &zero, sizeof zero);
    }
}

// Is record number `key` used by any record of the table, whatever its type?
bool NumberTaken(KS7_TABLE* t, uint32_t key) {
    if (key > uint32_t(INT32_MAX)) return false;
    int32_t keep = t->curRecord;
    t->curRecord = int32_t(key);
    bool taken = KS7_TblRefreshCurrent(t) == 0;
    if (!taken) t->curRecord = keep;
    return taken;
}

int32_t AddToCount(KS7_TABLE* t, int32_t slot) {
    KS7_TABLEINFO info;
    uint16_t r = KS7_ReadTableInfo(t, &info, 1);
    if (r != 0) return r;
    ++info.counts[slot];
    return KS7_WriteTableInfo(t, &info, 1);
}


// ---------------------------------------------------------------------------------------
// The inserts of the name-keyed types: the code group in the code list, and the
// transformation set, ellipsoid, geoid and LGRM models in the coordinate-system table.
struct NAMEDROW {
    uint8_t type;
    bool codeList;       // else a coordinate-system type
    bool version;
    bool stampRule;      // names may repeat in a project's table 18 with other stamps
    int8_t count;        // table-info count slot
    size_t size;         // bytes of the caller's structure
    size_t name, stamp;  // offsets of the name and the f64 stamp in the structure
    void* (*buffer)(KS7_PROJECT* c);
};
#define KS7_NAMED(type, cl, ver, stampRule, count, S, stampMember, member)                     \
    NAMEDROW{type, cl, ver, stampRule, count, sizeof(S), offsetof(S, name), offsetof(S, stampMember), \
             [](KS7_PROJECT* c) -> void* { return &c->member; }}
const NAMEDROW kNamed[] = {
    KS7_NAMED(14, true, true, false, 0, KS7_CODEGROUP, key, codeGroupRow),   // no stamp
    KS7_NAMED(20, false, true, true, 3, KS7_TRANSFORMATIONSET, stamp, transformationSetRow),
    KS7_NAMED(23, false, false, true, 0, KS7_ELLIPSOID, stamp, ellipsoidRow),
    KS7_NAMED(32, false, false, true, 4, KS7_GEOIDMODEL, stamp, geoidModelRow),
    KS7_NAMED(40, false, false, true, 6, KS7_LGRMMODEL, stamp, lgrmModelRow),
};
#undef KS7_NAMED

const NAMEDROW* NamedRow(int32_t type) {
    for (const NAMEDROW& r : kNamed)
        if (r.type == type) return &r;
    return nullptr;
}

// The key text of the entry the cursor of key 1 stands on, or nullptr.
const char* KeyTextOn(KS7_TABLE* t) {
    const auto& cur = t->cursors[1];
    return cur && cur->relation == KS7_CURSOR::ON ? reinterpret_cast<const char*>(cur->key) : nullptr;
}

// The name rule: 0 free, 3340 taken, 3334 a record that cannot be read. In the work
// database and in the code list a name is unique; in a project's table 18 records of one
// type may share a name while their stamps differ.
int32_t NameTaken(const NAMEDROW& row, KS7_TABLE* t, KS7_FIELD* list, const char* nameKey, const void* record,
                  const void* buffer, bool unique) {
    if (KS7_TblFind(t, 1, nameKey, 'N', 1) != 0) return 0;
    const KS7_RECORDTYPE* rt = KS7_RecordType(row.type);
    double stamp;
    std::memcpy(&stamp, static_cast<const uint8_t*>(record) + row.stamp, sizeof stamp);
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        const char* on = KeyTextOn(t);
        if (!on || std::strcmp(on, nameKey) != 0) return 0;
        if (KS7_TblRefreshCurrent(t) == 0 && rt && t->recKind == uint8_t(rt->tag)) {
            if (unique || !row.stampRule) return KS7_RC_TAKEN;
            for (KS7_FIELD* f = list; f->type != 'E'; ++f)
                if (f->type == 'B') f->value = nullptr, f->length = 0;
            if (KS7_TblReadCurrent(t, list) != 0) return KS7_RC_INVALID;
            double other;
            std::memcpy(&other, static_cast<const uint8_t*>(buffer) + row.stamp, sizeof other);
            if (other == stamp) return KS7_RC_TAKEN;
        }
        if (row.codeList || KS7_TblStep(t, 1, 1) != 0) return 0;
    }
    return 0;
}

int32_t AddNamed(const NAMEDROW& row, uint16_t handle, void* record) {
    if (KS7_ValidateRecord(row.type, record) != 0) return KS7_RC_INVALID;
    uint16_t r = row.codeList ? KS7_SelectCodelist(handle, nullptr) : KS7_SelectProjectOrWorkDb(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (row.version && (r = KS7_RegisterTypeVersion(row.type)) != 0) return r;
    int32_t n = row.codeList ? int32_t(c->codeListTable) : int32_t(c->coordTable);
    if (n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    uint16_t open = KS7_OpenTable(n);
    if (open != 0) {
        bool create = row.codeList ? n == 6 : open == KS7_RC_NOT_FOUND;
        if (!create && !row.codeList) return open;
        if (create && (r = KS7_CreateTable(n)) != 0) return r;
        if (!create) return open;
    }
    KS7_TABLE* t = &c->tables[n];
    const int form = row.codeList ? 0 : 1;
    if (row.type == 20) {
        // A project holds at most one transformation set; the work database any number.
        KS7_TABLEINFO info;
        if (KS7_ReadTableInfo(t, &info, 1) != 0) return KS7_RC_INVALID;
        if (n == 18 && info.counts[3] > 0) return KS7_RC_TAKEN;
    }
    uint32_t key;
    std::memcpy(&key, record, sizeof key);
    if (key > uint32_t(INT32_MAX)) return KS7_RC_INVALID;
    if (key != 0 && NumberTaken(t, key)) return KS7_RC_TAKEN;

    void* buf = row.buffer(c);
    KS7_FIELD* list = KS7_FieldList(row.type);
    if (!list) return KS7_RC_BAD_PARAM;
    const char* name = static_cast<const char*>(record) + row.name;
    char keyText[KS7_KEYTEXT_SIZE] = {};
    if (row.codeList) {
        if (KS7_MakeCodeListName(keyText, KS7_KEYTEXT_SIZE, 3, name, 0, 0) != 0) return KS7_RC_INVALID;
    } else {
        KS7_CopyBounded(keyText, sizeof keyText, name);
    }
    int32_t taken = NameTaken(row, t, list, keyText, record, buf, n == 19);
    if (taken != 0) return taken;
    if (KS7_CheckReferences(row.type, record, 1) > KS7_RC_NOT_PROVIDED) return KS7_RC_RELATIONS;

    std::memcpy(buf, record, row.size);
    if (row.codeList) std::memcpy(static_cast<KS7_CODEGROUP_BUFFER*>(buf)->keyText, keyText, sizeof keyText);
    for (KS7_FIELD* f = list; f->type != 'E'; ++f)
        if (f->type == 'B') f->value = nullptr, f->length = 0;
    const KS7_RECORDTYPE* rt = KS7_RecordType(row.type);
    t->recKind = rt && rt->tag != KS7_NO_TAG ? uint8_t(rt->tag) : 0;
    if (key != 0) t->requestedRecNo = int32_t(key);
    int32_t w = KS7_InsertRecord(n, list);
    t->requestedRecNo = -1;
    if (w != 0) return w;
    uint32_t stored = uint32_t(t->curRecord);
    std::memcpy(buf, &stored, sizeof stored);
    std::memcpy(record, &stored, sizeof stored);
    if (row.codeList) {
        KS7_CODELISTINFO info;
        if ((r = KS7_ReadTableInfo(t, &info, form)) != 0) return r;
        ++info.counts[row.count];
        return KS7_WriteTableInfo(t, &info, form);
    }
    return AddToCount(t, row.count);
}

}  // namespace

int32_t KS7_MapWriteStatus(int32_t status) {
    switch (int16_t(status)) {
    case 0: return 0;
    case -26: return KS7_RC_BAD_STRING;
    case -8: return KS7_RC_DISK_FULL;
    case -34: return KS7_RC_NO_MEMORY;
    case -1: return KS7_RC_TAKEN;
    default: return status < 0 ? status : -status;
    }
}

int32_t KS7_PointIdEntry(KS7_TABLE* t, const char* text, int32_t recNo, bool add, const KS7_FIELD* list) {
    t->keyNo = 5;
    t->keyPtr = text;
    t->recNo = recNo;
    if (!add) return KS7_TblDeleteKey(t);
    return list[0].dup == 'D' ? KS7_TblAddKey(t) : KS7_TblAddUniqueKey(t);
}

int32_t KS7_LockForWrite(KS7_TABLE* t, bool* locked) {
    *locked = false;
    if (t->mode != 'S') return 0;
    if (KS7_TblLockRecord(t) != 0) return KS7_RC_RECORD_LOCK;
    *locked = true;
    return 0;
}

int32_t KS7_InsertRecord(int32_t table, KS7_FIELD* list) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (table < 0 || table >= 24 || !list) return KS7_RC_BAD_PARAM;
    if (c->entry.tableStates[table] != KS7_STATE_OPEN) {
        uint16_t r = KS7_OpenTable(table);
        if (r != 0) return r;
    }
    KS7_TABLE* t = &c->tables[table];
    // A read of another record may have left its byte or count in a reserved block.
    KS7_ResetReservedBlocks(list);
    int32_t s = KS7_TblInsert(t, list);
    if (s == 0 && table == 1 && c->projectMode == 5) {
        // The point-id key (5) is kept beside the record; without it no find by point id
        // reaches the record, so the record goes again when the entry fails.
        int32_t recNo = t->curRecord;
        s = KS7_PointIdEntry(t, c->point.pointKeyText, recNo, true, list);
        if (s != 0) {
            t->curRecord = recNo;
            KS7_TblDelete(t, list);
            t->curRecord = -1;
        }
    }
    if (s != 0) return KS7_MapWriteStatus(s);
    KS7_StampProjectEntry();
    return 0;
}

void KS7_StampProjectEntry() {
    // The stamp of the last write never goes back, even when the clock does.
    KS7_PROJECT* c = KS7_CurrentContext();
    c->entry.timeStamp = std::max(c->entry.timeStamp, KS7_GetLocalTimeMJD());
    c->entry.entryChanged = 1;
}

int32_t KS7_ReferrersOf(int32_t target, KS7_REFERRER* out, int32_t max) {
    int32_t n = 0;
    auto put = [&](const REFROW& r, size_t kindOffset, uint8_t kind) {
        if (n < max) out[n++] = KS7_REFERRER{r.type, r.offset, kindOffset, kind, r.width};
    };
    for (const REFROW& r : kRefs) {
        switch (r.kind) {
        case REF::RECORD:
            if (r.target == target) put(r, SIZE_MAX, 0);
            break;
        case REF::TECHPOINT:
            if (target == 7) put(r, SIZE_MAX, 0);
            break;
        case REF::ABSPOINT:
            if (target == 6) put(r, SIZE_MAX, 0);
            break;
        case REF::OWN_SET:
            if (target == 20) put(r, SIZE_MAX, 0);
            break;
        case REF::BY_KIND:
            if (target == 7 || target == 9 || target == 60)
                put(r, r.kindOffset, uint8_t(target == 7 ? 1 : target == 9 ? 2 : 3));
            break;
        }
    }
    return n;
}

int32_t KS7_CountSlotOfType(int32_t type) {
    const INSERTROW* r = InsertRow(type);
    return r ? r->count : -1;
}

bool KS7_HasInsertRow(int32_t type) { return InsertRow(type) != nullptr; }

bool KS7_StoresCallerBlocks(int32_t type) {
    const INSERTROW* r = InsertRow(type);
    return r && r->blocks;
}

int32_t KS7_VectorIdTaken(KS7_TABLE* t, const KS7_VECTOR* v, uint32_t self) {
    if (KS7_TblFind(t, 1, v->vectorId, 'N', 1) != 0) return 0;
    // Every record of the id, the record itself passed over.
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        const char* on = KeyTextOn(t);
        if (!on || std::strcmp(on, v->vectorId) != 0) return 0;
        if (uint32_t(t->curRecord) != self) return KS7_RC_TAKEN;
        if (KS7_TblStep(t, 1, 1) != 0) return 0;
    }
    return 0;
}

uint16_t KS7_CheckReferences(int32_t type, const void* record, uint8_t mode) {
    if (type < 1 || type > 80) return KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    if (WithoutReferences(type)) return 0;
    bool any = false;
    for (const REFROW& r : kRefs) {
        if (r.type != type) continue;
        any = true;
        if (!RefHolds(r, record, mode)) return KS7_RC_RECORD_NOT_FOUND;
    }
    return any ? 0 : KS7_RC_NOT_PROVIDED;
}

int32_t KS7_AddRecord(int32_t type, uint16_t handle, void* record) {
    if (const NAMEDROW* named = NamedRow(type)) return record ? AddNamed(*named, handle, record) : KS7_RC_NULL;
    const INSERTROW* row = InsertRow(type);
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!row || !a) return type >= 1 && type <= 80 ? KS7_RC_NOT_PROVIDED : KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (row->version && (r = KS7_RegisterTypeVersion(type)) != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    int32_t n = KS7_TableOfTypeInContext(type);
    if (n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    if (KS7_OpenTable(n) != 0 && (r = KS7_CreateTable(n)) != 0) return r;
    KS7_TABLE* t = &c->tables[n];
    if (KS7_ValidateRecord(type, record) != 0) return KS7_RC_INVALID;

    uint32_t key = a->getKey(record);
    if (key > uint32_t(INT32_MAX)) return KS7_RC_INVALID;
    if (key != 0 && NumberTaken(t, key)) return KS7_RC_TAKEN;

    if (row->unique == UNIQUE::VECTOR_ID && KS7_VectorIdTaken(t, static_cast<const KS7_VECTOR*>(record), 0) != 0)
        return KS7_RC_TAKEN;
    if (row->refs && KS7_CheckReferences(type, record, 1) != 0) return KS7_RC_RELATIONS;

    void* buf = a->buffer(c);
    KS7_FIELD* list = KS7_FieldList(type);
    if (!list) return KS7_RC_BAD_PARAM;
    a->fromCaller(record, buf);
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    t->recKind = rt && rt->tag != KS7_NO_TAG ? uint8_t(rt->tag) : 0;
    if (key != 0) t->requestedRecNo = int32_t(key);
    BindBlocks(*a, list, record, row->blocks);
    int32_t w = KS7_InsertRecord(n, list);
    ReleaseBlocks(*a, list, buf);
    t->requestedRecNo = -1;
    if (w != 0) return w;

    uint32_t stored = uint32_t(t->curRecord);
    a->setKey(buf, stored);
    std::memcpy(record, &stored, sizeof stored);
    return row->count >= 0 ? AddToCount(t, row->count) : 0;
}
