// The common write worker, the reference check and the insert family, driven by the
// member table of the inserts and the reference table.
#include "access/KS7_Insert.h"

#include "access/KS7_Delete.h"
#include "access/KS7_PrivateRecord.h"
#include "access/KS7_Update.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"
#include "table/KS7_FileSys.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// ---------------------------------------------------------------------------------------
// References.
enum class REF : uint8_t {
    RECORD,     // a record of `target` (its lookup by key, or its table and tag)
    TECHPOINT,  // a point record with bit 15 (a technical point)
    ABSPOINT,   // a point record with bit 14 (an abstract point)
    BY_KIND,    // the image instance's owner by the kind byte at `kindOffset`
    PARENT,     // the code instance's parent by the kind byte at `kindOffset`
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

constexpr REFROW kRefs[] = {
    KS7_REF(7, KS7_TECHPOINT, abstractPointKey, ABSPOINT, 6, true),
    KS7_REF(7, KS7_TECHPOINT, applicationKey, RECORD, 42, false),
    KS7_REF16(7, KS7_TECHPOINT, word6, OWN_SET, 20),
    KS7_REF16(7, KS7_TECHPOINT, word5, RECORD, 5),
    KS7_REF(28, KS7_POINTCOMBI, techPoint.applicationKey, RECORD, 42, false),
    KS7_REF16(28, KS7_POINTCOMBI, techPoint.word6, OWN_SET, 20),
    KS7_REF16(28, KS7_POINTCOMBI, techPoint.word5, RECORD, 5),
    KS7_REF(9, KS7_FEATURE, applicationKey, RECORD, 42, false),
    KS7_REF(11, KS7_FEATURERELATION, field0, RECORD, 9, true),
    KS7_REF(11, KS7_FEATURERELATION, field1, RECORD, 9, true),
    KS7_REF(12, KS7_FEATURERESULT, applicationKey, RECORD, 42, true),
    KS7_REF(12, KS7_FEATURERESULT, featureKey, RECORD, 9, true),
    KS7_REF(15, KS7_CODEDESCRIPTOR, groupKey, RECORD, 14, false),
    KS7_REF(17, KS7_CODEATTRIBUTEDESCRIPTOR, descriptorKey, RECORD, 15, true),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey1, RECORD, 23, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey2, RECORD, 22, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey3, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey5, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey4, RECORD, 21, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey6, RECORD, 32, false),
    KS7_REF(20, KS7_TRANSFORMATIONSET, refKey7, RECORD, 40, false),
    // Kind 5 only: the two u32 of its parameters (offsets 0 and 4 of the kind's layout)
    // name transformations.
    REFROW{21, offsetof(KS7_TRANSFORMATION, parameters), REF::RECORD, 21, false},
    REFROW{21, offsetof(KS7_TRANSFORMATION, parameters) + 4, REF::RECORD, 21, false},
    KS7_REF(33, KS7_FREECODE, field0, RECORD, 42, false),
    KS7_REF(36, KS7_CONTROLPOINTPAIR, ownerKey, RECORD, 21, true),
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
    REFROW{49, offsetof(KS7_CODEINSTANCE, parentKey), REF::PARENT, 0, true, offsetof(KS7_CODEINSTANCE, parentKind)},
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

// The rows of each type lie together in kRefs: its first row and how many, found without a
// walk over the whole table on every check.
struct RefSpanT {
    uint8_t first = 0, count = 0;
};
struct RefSpansT {
    RefSpanT of[81] = {};
    bool together = true;
    constexpr RefSpansT() {
        for (size_t i = 0; i < std::size(kRefs); ++i) {
            RefSpanT& s = of[kRefs[i].type];
            if (s.count == 0) s.first = uint8_t(i);
            together = together && s.first + s.count == i;
            ++s.count;
        }
    }
};
constexpr RefSpansT kRefSpans;
static_assert(kRefSpans.together, "the rows of a type lie together");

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
    case REF::PARENT:
        // An abstract point, a free code or a feature; another kind is not checked.
        switch (static_cast<const uint8_t*>(record)[r.kindOffset]) {
        case 1: return KS7_FindByKey(6, &key) == 0;
        case 2: return RecordExists(33, key);
        case 3: return RecordExists(9, key);
        default: return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The member table of the inserts.
enum class UNIQUE : uint8_t { NONE, VECTOR_ID, LINK };
struct INSERTROW {
    uint8_t type;
    bool version;      // registers the type's version first
    UNIQUE unique;
    bool refs;         // runs the reference check
    bool blocks;       // stores the structure's blocks
    int8_t count;      // table-info count slot, -1 none
};
constexpr INSERTROW kInserts[] = {
    {11, false, UNIQUE::LINK, true, true, 1},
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
    {49, false, UNIQUE::LINK, true, false, 0},
    {50, false, UNIQUE::LINK, true, true, 1},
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

// The member blocks of a type's list get no pointer and length 0; reserved blocks stay
// bound to the zero byte.
void ClearMemberBlocks(int32_t type, KS7_FIELD* list) {
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    for (int32_t i = 0; a && i < a->n; ++i)
        if (IsBlock(a->rows[i])) list[i].value = nullptr, list[i].length = 0;
}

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
// transformation set, transformation, projection, ellipsoid, geoid and LGRM models in the
// coordinate-system table; the control-point pair goes with them, keyed by its owner.
enum class NAMED : uint8_t {
    PLAIN,
    TRANSFORMATION,   // the parameter area is stored coded by kind (field 3)
    PROJECTION,
    OWNER_KEY,        // no name: the owner key's text feeds key 1, no uniqueness
    CODE_DESCRIPTOR,  // name and code kind unique, and the use kind unless 0x7FFFFFFF
    ATTRIBUTE,        // name unique within its code descriptor; the caller's block stored
};
struct NAMEDROW {
    uint8_t type;
    NAMED special;
    bool codeList;       // else a coordinate-system type
    bool version;
    bool stampRule;      // names may repeat in a project's table 18 with other stamps
    int8_t count;        // table-info count slot
    size_t size;         // bytes of the caller's structure
    size_t name, stamp;  // offsets of the name and the f64 stamp in the structure
    void* (*buffer)(KS7_PROJECT* c);
};
#define KS7_NAMED_(type, special, cl, ver, stampRule, count, S, nameOffset, stampOffset, member) \
    NAMEDROW{type, NAMED::special, cl, ver, stampRule, count, sizeof(S), nameOffset, stampOffset,     \
             [](KS7_PROJECT* c) -> void* { return &c->member; }}
#define KS7_NAMED(type, cl, ver, stampRule, count, S, stampMember, member) \
    KS7_NAMED_(type, PLAIN, cl, ver, stampRule, count, S, offsetof(S, name), offsetof(S, stampMember), member)
const NAMEDROW kNamed[] = {
    KS7_NAMED(14, true, true, false, 0, KS7_CODEGROUP, key, codeGroupRow),   // no stamp
    KS7_NAMED_(15, CODE_DESCRIPTOR, true, true, false, 1, KS7_CODEDESCRIPTOR, offsetof(KS7_CODEDESCRIPTOR, name),
               SIZE_MAX, codeDescriptorRow),
    KS7_NAMED_(17, ATTRIBUTE, true, true, false, 2, KS7_CODEATTRIBUTEDESCRIPTOR,
               offsetof(KS7_CODEATTRIBUTEDESCRIPTOR, name), SIZE_MAX, codeAttributeDescriptorRow),
    KS7_NAMED(20, false, true, true, 3, KS7_TRANSFORMATIONSET, stamp, transformationSetRow),
    KS7_NAMED_(21, TRANSFORMATION, false, false, true, 2, KS7_TRANSFORMATION, offsetof(KS7_TRANSFORMATION, name),
               offsetof(KS7_TRANSFORMATION, stamp), transformationRow),
    KS7_NAMED_(22, PROJECTION, false, false, true, 1, KS7_PROJECTION, offsetof(KS7_PROJECTION, name),
               offsetof(KS7_PROJECTION, stamp), projectionRow),
    KS7_NAMED(23, false, false, true, 0, KS7_ELLIPSOID, stamp, ellipsoidRow),
    KS7_NAMED(32, false, false, true, 4, KS7_GEOIDMODEL, stamp, geoidModelRow),
    KS7_NAMED(40, false, false, true, 6, KS7_LGRMMODEL, stamp, lgrmModelRow),
    KS7_NAMED_(36, OWNER_KEY, false, true, false, 5, KS7_CONTROLPOINTPAIR, SIZE_MAX, SIZE_MAX, controlPointPairRow),
};
#undef KS7_NAMED
#undef KS7_NAMED_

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
// type may share a name while their stamps differ. The name lookup finds the first record
// of the name; the others follow it along key 1.
int32_t NameTaken(const NAMEDROW& row, KS7_TABLE* t, KS7_FIELD* list, const char* nameKey, void* record,
                  const void* buffer, bool unique, uint32_t self) {
    uint16_t found = KS7_FindByName(row.type, record, 1);
    if (found == KS7_RC_RECORD_NOT_FOUND) return 0;
    if (found != 0) return found;
    const KS7_RECORDTYPE* rt = KS7_RecordType(row.type);
    double stamp = 0;
    if (row.stampRule) std::memcpy(&stamp, static_cast<const uint8_t*>(record) + row.stamp, sizeof stamp);
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        // The record being updated is no clash with itself.
        double other = 0;
        if (row.stampRule) std::memcpy(&other, static_cast<const uint8_t*>(buffer) + row.stamp, sizeof other);
        if (uint32_t(t->curRecord) != self && (unique || !row.stampRule || other == stamp)) return KS7_RC_TAKEN;
        for (;;) {
            if (KS7_TblStep(t, 1, 1) != 0) return 0;
            const char* on = KeyTextOn(t);
            if (!on || std::strcmp(on, nameKey) != 0) return 0;
            if (KS7_TblRefreshCurrent(t) == 0 && rt && t->recKind == uint8_t(rt->tag)) break;
        }
        ClearMemberBlocks(row.type, list);
        if (KS7_TblReadCurrent(t, list) != 0) return KS7_RC_INVALID;
    }
    return 0;
}

// A code descriptor's use kind (unless 0x7FFFFFFF) on key 2, and its name with its code
// kind: 3340 taken, 0 free, another failure of the lookup as it came.
int32_t CodeDescriptorTaken(KS7_TABLE* t, void* record, uint32_t self) {
    const auto* d = static_cast<const KS7_CODEDESCRIPTOR*>(record);
    if (d->useKind != 0x7FFFFFFFu && KS7_TblFind(t, 2, &d->useKind, 'N', 1) == 0 && KS7_TblRefreshCurrent(t) == 0 &&
        t->recKind == uint8_t(KS7_RecordType(15)->tag) && uint32_t(t->curRecord) != self)
        return KS7_RC_TAKEN;
    uint16_t f = KS7_FindByName(15, record, 1);
    if (f == 0) return uint32_t(t->curRecord) != self ? KS7_RC_TAKEN : 0;
    return f == KS7_RC_RECORD_NOT_FOUND ? 0 : f;
}

// The insert (update false) or update of a name-keyed type.
int32_t WriteNamed(const NAMEDROW& row, uint16_t handle, void* record, bool update) {
    if (KS7_ValidateRecord(row.type, record) != 0) return KS7_RC_INVALID;
    uint16_t r = row.codeList ? KS7_SelectCodelist(handle, nullptr) : KS7_SelectProjectOrWorkDb(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (!update && row.version && (r = KS7_RegisterTypeVersion(row.type)) != 0) return r;
    int32_t n = row.codeList ? int32_t(c->codeListTable) : int32_t(c->coordTable);
    if (n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    uint16_t open = KS7_OpenTable(n);
    if (open != 0 && update) return row.codeList ? int32_t(KS7_RC_RECORD_NOT_FOUND) : int32_t(open);
    if (open != 0) {
        bool create = row.codeList ? n == 6 : open == KS7_RC_NOT_FOUND;
        if (!create && !row.codeList) return open;
        if (create && (r = KS7_CreateTable(n)) != 0) return r;
        if (!create) return open;
    }
    KS7_TABLE* t = &c->tables[n];
    const int form = row.codeList ? 0 : 1;
    if (row.type == 20 && !update) {
        // A project holds at most one transformation set; the work database any number.
        KS7_TABLEINFO info;
        if (KS7_ReadTableInfo(t, &info, 1) != 0) return KS7_RC_INVALID;
        if (n == 18 && info.counts[3] > 0) return KS7_RC_TAKEN;
    }
    // The descriptors check what they name before the key.
    const bool refsFirst = row.special == NAMED::CODE_DESCRIPTOR || row.special == NAMED::ATTRIBUTE;
    if (refsFirst && KS7_CheckReferences(row.type, record, 1) > KS7_RC_NOT_PROVIDED) return KS7_RC_RELATIONS;
    uint32_t key;
    std::memcpy(&key, record, sizeof key);
    if (key > uint32_t(INT32_MAX)) return KS7_RC_INVALID;
    if (update) {
        uint16_t f = KS7_FindByKey(uint32_t(row.type), &key);
        if (f != 0) return row.codeList ? int32_t(KS7_RC_RECORD_NOT_FOUND) : int32_t(f);
    } else if (key != 0 && NumberTaken(t, key)) {
        return KS7_RC_TAKEN;
    }
    const uint32_t self = update ? key : 0;

    const KS7_ACCESSTYPE* a = KS7_AccessType(row.type);
    if (!a) return KS7_RC_BAD_PARAM;
    void* buf = a->buffer(c);   // the buffer the type's list is bound to
    KS7_FIELD* list = KS7_FieldList(row.type);
    if (!list) return KS7_RC_BAD_PARAM;
    char keyText[KS7_KEYTEXT_SIZE] = {};
    if (row.special == NAMED::OWNER_KEY) {
        KS7_OwnerKeyToText(static_cast<const KS7_CONTROLPOINTPAIR*>(record)->ownerKey, keyText);
    } else {
        const char* name = static_cast<const char*>(record) + row.name;
        if (row.codeList) {
            const auto* d = static_cast<const KS7_CODEDESCRIPTOR*>(record);
            const bool descriptor = row.special == NAMED::CODE_DESCRIPTOR;
            if (KS7_MakeCodeListName(keyText, KS7_KEYTEXT_SIZE, KS7_RecordType(row.type)->tag, name,
                                     descriptor ? d->groupKey : 0, descriptor ? d->codeKind : 0) != 0)
                return KS7_RC_INVALID;
        } else {
            KS7_CopyBounded(keyText, sizeof keyText, name);
        }
        int32_t taken = row.special == NAMED::CODE_DESCRIPTOR ? CodeDescriptorTaken(t, record, self)
                        : row.special == NAMED::ATTRIBUTE
                            ? KS7_FindCodeAttributeDescriptorByName(handle, static_cast<const KS7_CODEATTRIBUTEDESCRIPTOR*>(record))
                            : NameTaken(row, t, list, keyText, record, buf, n == 19, self);
        if (row.special == NAMED::ATTRIBUTE)
            taken = taken == 0 ? (uint32_t(t->curRecord) != self ? KS7_RC_TAKEN : 0)
                               : taken == KS7_RC_RECORD_NOT_FOUND ? 0 : taken;
        if (taken != 0) return taken;
    }
    if (!refsFirst && KS7_CheckReferences(row.type, record, 1) > KS7_RC_NOT_PROVIDED) return KS7_RC_RELATIONS;

    std::memcpy(buf, record, row.size);
    // Each code-list buffer has its key text at its own place (after its own record).
    if (row.type == 14) std::memcpy(static_cast<KS7_CODEGROUP_BUFFER*>(buf)->keyText, keyText, sizeof keyText);
    if (row.special == NAMED::OWNER_KEY)
        std::memcpy(static_cast<KS7_CONTROLPOINTPAIR_BUFFER*>(buf)->keyText, keyText, sizeof keyText);
    if (row.special == NAMED::CODE_DESCRIPTOR) {
        auto* d = static_cast<KS7_CODEDESCRIPTOR_BUFFER*>(buf);
        std::memcpy(d->keyText, keyText, sizeof keyText);
        d->field0 = 0;
        d->byte6 = 0;
    }
    if (row.special == NAMED::ATTRIBUTE)
        std::memcpy(static_cast<KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER*>(buf)->keyText, keyText, sizeof keyText);
    BindBlocks(*a, list, record, row.special == NAMED::ATTRIBUTE);
    // The parameters go coded by kind into field 3; a kind without a layout stores none.
    uint8_t* params = nullptr;
    uint16_t paramsLength = 0;
    if (row.special == NAMED::TRANSFORMATION || row.special == NAMED::PROJECTION) {
        const auto* tr = static_cast<const KS7_TRANSFORMATION*>(record);
        const auto* pr = static_cast<const KS7_PROJECTION*>(record);
        uint16_t e = row.special == NAMED::TRANSFORMATION
                         ? KS7_EncodeTransformationParams(tr->parameters, &params, &paramsLength, tr->kind)
                         : KS7_EncodeProjectionParams(pr->parameters, &params, &paramsLength, pr->kind);
        if (e == KS7_RC_NO_MEMORY) return e;
        if (e != 0) params = nullptr, paramsLength = 0;
        list[3].value = params;
        list[3].length = paramsLength;
    }
    const KS7_RECORDTYPE* rt = KS7_RecordType(row.type);
    t->recKind = rt && rt->tag != KS7_NO_TAG ? uint8_t(rt->tag) : 0;
    int32_t w;
    if (update) {
        t->curRecord = int32_t(key);
        w = KS7_UpdateRecord(n, list);
    } else {
        if (key != 0) t->requestedRecNo = int32_t(key);
        w = KS7_InsertRecord(n, list);
        t->requestedRecNo = -1;
    }
    if (params || row.special == NAMED::TRANSFORMATION || row.special == NAMED::PROJECTION) {
        std::free(params);
        list[3].value = nullptr;
        list[3].length = 0;
    }
    ReleaseBlocks(*a, list, buf);
    if (w != 0 || update) return w;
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
    // The point-id key orders records as their key texts (key 1) mostly do: the entry goes
    // where the entry of a record beside it in key 1 went.
    return list[0].dup == 'D' ? KS7_TblAddKeyAfter(t, 1) : KS7_TblAddUniqueKey(t);
}

namespace {
// The point-id entry of a record insert, written inside the insert (KS7_EXTRAENTRY).
struct PointIdT {
    const char* text;
    const KS7_FIELD* list;
};
int32_t WritePointId(KS7_TABLE* t, const void* arg) {
    const auto* p = static_cast<const PointIdT*>(arg);
    const int32_t recNo = t->curRecord;
    const int32_t r = KS7_PointIdEntry(t, p->text, recNo, true, p->list);
    // A failed entry leaves the record current for the delete that takes it out again.
    if (r != 0) t->curRecord = recNo;
    return r;
}
}  // namespace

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
    // The record lists of the store keep their descriptors' shapes: a list that passed the
    // table's descriptor check last passes again without the walk over its descriptors.
    // The point-id key (5) is kept beside the record, its entry written with the record's
    // entries; without it no find by point id reaches the record, so the record goes again
    // when the entry fails.
    const PointIdT pointId{c->point.pointKeyText, list};
    KS7_EXTRAENTRY entry{WritePointId, &pointId};
    const bool withId = table == 1 && c->projectMode == 5;
    int32_t s = KS7_TblInsert(t, list, true, withId ? &entry : nullptr);
    if (s != 0 && entry.recordIn) {
        KS7_TblDelete(t, list);
        t->curRecord = -1;
        // The table changed all the same (its record-number counters, the number given back
        // to the free ones), the project entry not: the close of an unchanged project writes
        // no header and drops the cached blocks, so they go to the file now.
        KS7_TblFlush(t);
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
        case REF::PARENT:
            // Abstract points have their own referrer list (their records are points).
            if (target == 33 || target == 9) put(r, r.kindOffset, uint8_t(target == 33 ? 2 : 3));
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

int32_t KS7_UpdateNamed(int32_t type, uint16_t handle, void* record) {
    const NAMEDROW* named = NamedRow(type);
    if (!named) return KS7_RC_BAD_PARAM;
    return record ? WriteNamed(*named, handle, record, true) : KS7_RC_NULL;
}

bool KS7_NamedType(int32_t type, KS7_NAMEDTYPE* out) {
    const NAMEDROW* r = NamedRow(type);
    if (!r) return false;
    if (out) *out = KS7_NAMEDTYPE{r->codeList, r->count, r->size};
    return true;
}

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

namespace {

// The linking values of the types unique per link: the members found on `keyNo` (their
// record's group) and the one that completes the link; u8 or u32 members.
struct LINKMEMBER {
    size_t offset;
    uint8_t width;
};
struct LINKROW {
    uint8_t type;
    int32_t keyNo;
    uint8_t groupCount;   // the leading members: the key entry's value
    LINKMEMBER members[3];
};
#define KS7_LINK(S, m) LINKMEMBER{offsetof(S, m), uint8_t(sizeof(S::m))}
const LINKROW kLinks[] = {
    {11, 5, 1, {KS7_LINK(KS7_FEATURERELATION, field1), KS7_LINK(KS7_FEATURERELATION, field0)}},
    {49, 2, 2,
     {KS7_LINK(KS7_CODEINSTANCE, parentKind), KS7_LINK(KS7_CODEINSTANCE, parentKey),
      KS7_LINK(KS7_CODEINSTANCE, field3)}},
    {50, 1, 1, {KS7_LINK(KS7_CODEATTRIBUTEINSTANCE, field0), KS7_LINK(KS7_CODEATTRIBUTEINSTANCE, field1)}},
};
#undef KS7_LINK

uint32_t MemberAt(const void* base, const LINKMEMBER& m) {
    return m.width == 1 ? static_cast<const uint8_t*>(base)[m.offset] : U32At(base, m.offset);
}

}  // namespace

int32_t KS7_FindDuplicateLink(int32_t type, const void* record) {
    const LINKROW* row = nullptr;
    for (const LINKROW& l : kLinks)
        if (l.type == type) row = &l;
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!row || !a) return KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    const int32_t n = KS7_TableOfTypeInContext(type);
    if (!t) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t open = KS7_OpenTableForLookup(n, KS7_RC_RECORD_NOT_FOUND)) return open;
    const uint32_t self = a->getKey(record);
    const size_t memberCount = row->type == 49 ? 3 : 2;
    // The key value of the group, built by the table layer from the caller's members in a
    // private copy of the type's list (compound keys included).
    ks7detail::PrivateRecordT probe(a->rows, a->n);
    probe.bytes.assign(ks7detail::BufferSizeOf(a->rows, a->n, a->callerSize), 0);
    KS7_BuildFieldList(a->rows, a->n, probe.bytes.data(), probe.list.data());
    a->fromCaller(record, probe.bytes.data());
    uint8_t keyValue[256] = {};
    if (KS7_TblGetField(t, row->keyNo, probe.list.data(), -1, keyValue) != 0) return KS7_RC_RECORD_NOT_FOUND;
    if (KS7_TblFind(t, row->keyNo, keyValue, 'N', 1) != 0) return KS7_RC_RECORD_NOT_FOUND;
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    const size_t size = ks7detail::BufferSizeOf(a->rows, a->n, a->callerSize);
    for (int32_t guard = 0; guard < 1 << 24; ++guard) {
        if (KS7_TblRefreshCurrent(t) == 0 && rt && t->recKind == uint8_t(rt->tag)) {
            ks7detail::PrivateRecordT rec(a->rows, a->n);
            if (rec.Read(t, size, [](int32_t) { return true; }) != 0) return KS7_RC_RECORD_NOT_FOUND;
            for (size_t i = 0; i < row->groupCount; ++i)
                if (MemberAt(rec.bytes.data(), row->members[i]) != MemberAt(record, row->members[i]))
                    return KS7_RC_RECORD_NOT_FOUND;   // past the group along the key
            bool same = true;
            for (size_t i = row->groupCount; i < memberCount; ++i)
                same = same && MemberAt(rec.bytes.data(), row->members[i]) == MemberAt(record, row->members[i]);
            if (same && uint32_t(t->curRecord) != self) return 0;
        }
        if (KS7_TblStep(t, row->keyNo, 1) != 0) return KS7_RC_RECORD_NOT_FOUND;
    }
    return KS7_RC_RECORD_NOT_FOUND;
}

int32_t KS7_UniqueValueTaken(int32_t type, KS7_TABLE* t, const void* record, uint32_t self) {
    const INSERTROW* row = InsertRow(type);
    if (!row) return 0;
    switch (row->unique) {
    case UNIQUE::VECTOR_ID: return KS7_VectorIdTaken(t, static_cast<const KS7_VECTOR*>(record), self);
    case UNIQUE::LINK: return KS7_FindDuplicateLink(type, record) == 0 ? KS7_RC_TAKEN : 0;
    case UNIQUE::NONE: break;
    }
    return 0;
}

uint16_t KS7_CheckReferences(int32_t type, const void* record, uint8_t mode) {
    if (type < 1 || type > 80) return KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    if (WithoutReferences(type)) return 0;
    if (type == 21 && static_cast<const KS7_TRANSFORMATION*>(record)->kind != 5) return 0;
    const RefSpanT span = kRefSpans.of[type];
    for (uint32_t i = span.first; i < uint32_t(span.first) + span.count; ++i)
        if (!RefHolds(kRefs[i], record, mode)) return KS7_RC_RECORD_NOT_FOUND;
    return span.count > 0 ? 0 : KS7_RC_NOT_PROVIDED;
}

int32_t KS7_AddRecord(int32_t type, uint16_t handle, void* record) {
    if (const NAMEDROW* named = NamedRow(type)) return record ? WriteNamed(*named, handle, record, false) : KS7_RC_NULL;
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

    if (KS7_UniqueValueTaken(type, t, record, 0) != 0) return KS7_RC_TAKEN;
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

int32_t KS7_FindCodeAttributeDescriptorByName(uint16_t handle, const KS7_CODEATTRIBUTEDESCRIPTOR* record) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectCodelist(handle, nullptr);
    if (r != 0) return r;
    KS7_TABLE* t = KS7_TableOfTypeHandle(17);
    if (!t) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t open = KS7_OpenTableForLookup(KS7_TableOfTypeInContext(17), KS7_RC_RECORD_NOT_FOUND)) return open;
    char name[sizeof record->name];
    KS7_CopyBounded(name, sizeof name, record->name);
    if (KS7_TblFind(t, 2, &record->descriptorKey, 'N', 1) != 0) return KS7_RC_RECORD_NOT_FOUND;
    // Along key 2 the attribute descriptors of the descriptor; code descriptors whose use
    // kind has the same value share the key and are passed over.
    const uint8_t tag = uint8_t(KS7_RecordType(17)->tag);
    const KS7_ACCESSTYPE* a = KS7_AccessType(17);
    ks7detail::PrivateRecordT rec(a->rows, a->n);
    const size_t size = ks7detail::BufferSizeOf(a->rows, a->n, a->callerSize);
    for (int32_t guard = 0; guard < 1 << 24; ++guard) {
        if (KS7_TblRefreshCurrent(t) == 0 && t->recKind == tag) {
            if (rec.Read(t, size, [](int32_t i) { return i < 2; }) != 0) return KS7_RC_RECORD_NOT_FOUND;
            const auto* got = reinterpret_cast<const KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER*>(rec.bytes.data());
            if (got->rec.descriptorKey != record->descriptorKey) return KS7_RC_RECORD_NOT_FOUND;
            if (got->keyText[0] != 0 && std::strcmp(got->keyText + 1, name) == 0) return 0;
        }
        if (KS7_TblStep(t, 2, 1) != 0) return KS7_RC_RECORD_NOT_FOUND;
    }
    return KS7_RC_RECORD_NOT_FOUND;
}

int32_t KS7_AddProjectInfo(uint16_t handle, KS7_PROJECTINFO* record) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (KS7_OpenTable(0) != 0 && (r = KS7_CreateTable(0)) != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[0];
    c->projectInfo = KS7_PROJECTINFOBUF{};
    c->projectInfo.rec = *record;
    // Stored texts always end within their arrays.
    for (char* text : {c->projectInfo.rec.name, c->projectInfo.rec.text0, c->projectInfo.rec.text2})
        text[sizeof record->name - 1] = 0;
    t->recKind = 20;
    int32_t w = KS7_InsertRecord(0, KS7_FieldList(5));
    if (w != 0) return w;
    if (t->curRecord > 0xFFFF) {
        // A record no 16-bit key can name would be unreachable: it goes again.
        KS7_DeleteRecord(0, KS7_FieldList(5));
        return KS7_RC_INVALID;
    }
    c->projectInfo.rec.key = uint16_t(t->curRecord);
    record->key = uint16_t(t->curRecord);
    return 0;
}
