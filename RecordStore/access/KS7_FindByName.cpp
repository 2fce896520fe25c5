// The name lookup of the coordinate-system types and their finds by record number, name and
// name-and-stamp, over the project's (or the work database's) coordinate-system table.
#include "access/KS7_FindByName.h"

#include "access/KS7_Find.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_Params.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kNone = size_t(-1);

// Per type: where the caller's structure keeps its name and stamp (control-point pairs are
// looked up by the decimal text of their owner key and have no stamp), its selectors and
// whether its finds register the type's version.
struct CoordSysT {
    uint8_t type;
    size_t nameOffset;
    size_t stampOffset;
    bool registers;
    uint16_t byKey, byName, byNameAndStamp;
};
constexpr CoordSysT kCoordSys[] = {
    {20, offsetof(KS7_TRANSFORMATIONSET, name), offsetof(KS7_TRANSFORMATIONSET, stamp), true, 36, 37, 38},
    {21, offsetof(KS7_TRANSFORMATION, name), offsetof(KS7_TRANSFORMATION, stamp), false, 33, 34, 35},
    {22, offsetof(KS7_PROJECTION, name), offsetof(KS7_PROJECTION, stamp), false, 30, 31, 32},
    {23, offsetof(KS7_ELLIPSOID, name), offsetof(KS7_ELLIPSOID, stamp), false, 27, 28, 29},
    {32, offsetof(KS7_GEOIDMODEL, name), offsetof(KS7_GEOIDMODEL, stamp), false, 52, 53, 0},
    {36, kNone, kNone, true, 54, 33, 0},
    {40, offsetof(KS7_LGRMMODEL, name), offsetof(KS7_LGRMMODEL, stamp), false, 57, 58, 0},
};

const CoordSysT* CoordSys(int32_t type) {
    for (const CoordSysT& t : kCoordSys)
        if (t.type == type) return &t;
    return nullptr;
}

char* NameOf(const CoordSysT& cs, void* record) { return static_cast<char*>(record) + cs.nameOffset; }
double StampOf(const CoordSysT& cs, const void* record) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + cs.stampOffset, sizeof v);
    return v;
}

// The name key of a record structure: its name cut to the member's length, or the owner
// key's decimal text.
void NameKey(const CoordSysT& cs, void* record, char (&key)[KS7_KEYTEXT_SIZE]) {
    if (cs.nameOffset == kNone) {
        std::snprintf(key, sizeof key, "%u", static_cast<KS7_CONTROLPOINTPAIR*>(record)->ownerKey);
        return;
    }
    char* name = NameOf(cs, record);
    name[KS7_NAME_SIZE - 1] = 0;
    std::snprintf(key, sizeof key, "%s", name);
}

const char* KeyText(const KS7_TABLE* t) { return reinterpret_cast<const char*>(t->keyBuf); }

// The code-list types: the kind digit of their key texts, where the caller's structure
// keeps the name (stored only in the key text) and where the buffer keeps the key text.
struct CodeListT {
    uint8_t type;
    size_t nameOffset, nameSize, keyTextOffset;
};
constexpr CodeListT kCodeList[] = {
    {14, offsetof(KS7_CODEGROUP, name), sizeof(KS7_CODEGROUP::name), offsetof(KS7_CODEGROUP_BUFFER, keyText)},
    {15, offsetof(KS7_CODEDESCRIPTOR, name), sizeof(KS7_CODEDESCRIPTOR::name),
     offsetof(KS7_CODEDESCRIPTOR_BUFFER, keyText)},
    {17, offsetof(KS7_CODEATTRIBUTEDESCRIPTOR, name), sizeof(KS7_CODEATTRIBUTEDESCRIPTOR::name),
     offsetof(KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, keyText)},
};
const CodeListT* CodeList(int32_t type) {
    for (const CodeListT& t : kCodeList)
        if (t.type == type) return &t;
    return nullptr;
}

// The key text of the index entry the table stands on, copied before a read replaces it.
struct EntryText {
    char text[sizeof(KS7_TABLE::keyBuf) + 1] = {};
    explicit EntryText(const KS7_TABLE* t) { std::memcpy(text, t->keyBuf, sizeof t->keyBuf); }
    // The part up to the first line feed equals s.
    bool HeadIs(const char* s) const {
        const char* lf = std::strchr(text, '\n');
        size_t n = lf ? size_t(lf - text) : std::strlen(text);
        return std::strlen(s) == n && std::strncmp(text, s, n) == 0;
    }
};

constexpr uint16_t kMiss = KS7_RC_RECORD_NOT_FOUND;

// Reads the code-list record the table stands on when it carries the type's tag.
uint16_t ReadCodeListRecord(KS7_TABLE* t, int32_t type) {
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    if (!rt || KS7_TblRefreshCurrent(t) != 0 || t->recKind != uint8_t(rt->tag)) return KS7_RC_RECORD_NOT_FOUND;
    uint16_t r = type == 17 ? KS7_LoadRecordBuffer(nullptr, 17, 0)
                            : (KS7_TblReadCurrent(t, KS7_FieldList(type)) == 0 ? 0 : KS7_RC_INVALID);
    if (r != 0) return KS7_RC_INVALID;
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    a->setKey(a->buffer(KS7_CurrentContext()), uint32_t(t->curRecord));
    return 0;
}

// The name lookup of the code-list types: only the entry reached is examined, except for
// the code descriptors' mode rules.
uint16_t FindCodeListByName(const CodeListT& cl, void* record, uint32_t mode) {
    KS7_TABLE* t = KS7_TableOfTypeHandle(cl.type);
    if (!t) return KS7_RC_BAD_PARAM;
    char* name = static_cast<char*>(record) + cl.nameOffset;
    name[cl.nameSize - 1] = 0;
    const int32_t digit = KS7_RecordType(cl.type)->tag;
    char key[KS7_KEYTEXT_SIZE];
    std::snprintf(key, sizeof key, "%d%s", digit, name);
    const uint8_t codeKind = cl.type == 15 ? static_cast<KS7_CODEDESCRIPTOR*>(record)->codeKind : 0;
    const uint32_t searchMode = cl.type == 15 && mode != 4 ? 3 : mode;
    int32_t s = KS7_TblFind(t, 1, key, 'N', int32_t(searchMode));
    auto beginsWithDigit = [&](const EntryText& e) { return e.text[0] == '0' + digit; };
    if (cl.type != 15) {
        if (s == -1) return KS7_RC_RECORD_NOT_FOUND;
        if (s < 0) return KS7_RC_INVALID;
        if (mode == 1 && std::strcmp(KeyText(t), key) != 0) return KS7_RC_RECORD_NOT_FOUND;
        return ReadCodeListRecord(t, cl.type);
    }
    // Code descriptors: key texts "4name\n<group><kind>", searched at or after "4name".
    if (s < -1) return KS7_RC_INVALID;
    if (s == -1) {
        if (mode != 5 || KS7_TblStep(t, 1, 2) != 0) return KS7_RC_RECORD_NOT_FOUND;
        return beginsWithDigit(EntryText(t)) ? ReadCodeListRecord(t, 15) : kMiss;
    }
    EntryText e(t);
    const bool matches = KS7_MatchCodeKeyText(key, codeKind, e.text) == 0;
    if (matches && mode == 2) {
        for (;;) {
            if (KS7_TblStep(t, 1, 1) != 0) return KS7_RC_RECORD_NOT_FOUND;
            EntryText next(t);
            if (next.HeadIs(key)) continue;
            return beginsWithDigit(next) ? ReadCodeListRecord(t, 15) : kMiss;
        }
    }
    if (!matches && mode == 1) {
        // Among the descriptors of the name, the first of the noted code kind.
        if (codeKind == 0) return KS7_RC_RECORD_NOT_FOUND;
        for (EntryText cur = e; cur.HeadIs(key); cur = EntryText(t)) {
            size_t n = std::strlen(cur.text);
            if (n && cur.text[n - 1] - '0' == codeKind) return ReadCodeListRecord(t, 15);
            if (KS7_TblStep(t, 1, 1) != 0) break;
        }
        return KS7_RC_RECORD_NOT_FOUND;
    }
    if (!matches && mode == 5) {
        if (KS7_TblStep(t, 1, 2) != 0) return KS7_RC_RECORD_NOT_FOUND;
        return beginsWithDigit(EntryText(t)) ? ReadCodeListRecord(t, 15) : kMiss;
    }
    return beginsWithDigit(e) ? ReadCodeListRecord(t, 15) : kMiss;
}

}  // namespace

const char* KS7_CodeListCallerName(int32_t type, const void* record) {
    const CodeListT* cl = CodeList(type);
    return cl && record ? static_cast<const char*>(record) + cl->nameOffset : "";
}

void KS7_CodeListNameToCaller(int32_t type, const void* buffer, void* record) {
    const CodeListT* cl = CodeList(type);
    if (!cl || !buffer || !record) return;
    int32_t kind = 0;
    uint8_t codeKind = 0;
    char* name = static_cast<char*>(record) + cl->nameOffset;
    if (KS7_SplitCodeListName(static_cast<const char*>(buffer) + cl->keyTextOffset, name, int32_t(cl->nameSize),
                              &kind, &codeKind) != 0)
        name[0] = 0;
    if (type == 15) static_cast<KS7_CODEDESCRIPTOR*>(record)->codeKind = codeKind;
}

uint16_t KS7_ReadCoordSysRecord(int32_t type) {
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    KS7_FIELD* list = KS7_FieldList(type);
    if (!t || !list) return KS7_RC_BAD_PARAM;
    if (type != 21 && type != 22) return KS7_TblReadCurrent(t, list) == 0 ? 0 : KS7_RC_INVALID;
    // The parameter area is stored coded by kind: read it into a scratch block and decode.
    uint8_t blob[1024];
    list[3].value = blob;
    list[3].length = sizeof blob;
    int32_t r = KS7_TblReadCurrent(t, list);
    uint16_t length = list[3].length;
    list[3].value = nullptr;
    list[3].length = 0;
    if (r != 0) return KS7_RC_INVALID;
    KS7_PROJECT* c = KS7_CurrentContext();
    uint16_t d = type == 21 ? KS7_DecodeTransformationParams(c->transformationRow.parameters, blob, length,
                                                             c->transformationRow.kind)
                            : KS7_DecodeProjectionParams(c->projectionRow.parameters, blob, length,
                                                         c->projectionRow.kind);
    // Kind 0 has no parameters: a cleared area. Any other kind the decoder does not know
    // answers 3353, with no parameters left behind from an earlier record; a short area is
    // a damaged record.
    if (d == KS7_RC_BAD_PARAM) {
        std::memset(type == 21 ? c->transformationRow.parameters : c->projectionRow.parameters, 0,
                    type == 21 ? sizeof c->transformationRow.parameters : sizeof c->projectionRow.parameters);
        const uint8_t kind = type == 21 ? c->transformationRow.kind : c->projectionRow.kind;
        return kind == 0 ? uint16_t(0) : uint16_t(KS7_RC_BAD_PARAM);
    }
    // An area the decoder cannot take (cut short in the record) is damage of the table's bytes.
    if (d != 0) KS7_NoteDamage(t);
    return d == 0 ? 0 : KS7_RC_INVALID;
}

uint16_t KS7_FindByName(uint32_t type, void* record, uint32_t mode) {
    if (const CodeListT* cl = CodeList(int32_t(type))) {
        if (!record) return KS7_RC_NULL;
        if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
        return FindCodeListByName(*cl, record, mode);
    }
    const CoordSysT* cs = CoordSys(int32_t(type));
    if (!cs) return type >= 1 && type <= 80 ? KS7_RC_NOT_PROVIDED : KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
    KS7_TABLE* t = KS7_TableOfTypeHandle(int32_t(type));
    const KS7_RECORDTYPE* rt = KS7_RecordType(int32_t(type));
    if (!t || !rt) return KS7_RC_BAD_PARAM;
    char key[KS7_KEYTEXT_SIZE];
    NameKey(*cs, record, key);
    int32_t s = KS7_TblFind(t, 1, key, 'N', int32_t(mode));
    if (s == -1) return KS7_RC_RECORD_NOT_FOUND;
    if (s < 0) return KS7_RC_INVALID;
    // Walk from the entry found to the first record of the type; in exact mode only along
    // entries of the name.
    const int32_t direction = mode == 4 || mode == 5 ? 2 : 1;
    for (;;) {
        if (mode == 1 && std::strcmp(KeyText(t), key) != 0) return KS7_RC_RECORD_NOT_FOUND;
        if (KS7_TblRefreshCurrent(t) == 0 && t->recKind == uint8_t(rt->tag)) {
            if (const uint16_t r = KS7_ReadCoordSysRecord(int32_t(type)); r != 0)
                return r == KS7_RC_BAD_PARAM ? r : uint16_t(KS7_RC_INVALID);
            const KS7_ACCESSTYPE* a = KS7_AccessType(int32_t(type));
            if (a) a->setKey(a->buffer(KS7_CurrentContext()), uint32_t(t->curRecord));
            return 0;
        }
        if (KS7_TblStep(t, 1, direction) != 0) return KS7_RC_RECORD_NOT_FOUND;
    }
}

uint32_t KS7_FindCoordSys(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos, uint32_t selector,
                          uint32_t mode) {
    const CoordSysT* cs = CoordSys(type);
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!cs || !a) return KS7_RC_BAD_PARAM;
    if (!record || !pos) return KS7_RC_NULL;
    // A record the find cannot reach for damaged bytes is damage (3334), not "no such key".
    const KS7_DamageWatchT damage;
    uint16_t r = KS7_SelectProjectOrWorkDb(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (cs->registers) KS7_RegisterTypeVersion(type);
    uint16_t open = KS7_OpenTable(int32_t(c->coordTable));
    if (open == KS7_RC_NOT_FOUND) return KS7_RC_RECORD_NOT_FOUND;
    if (open != 0) return open;
    KS7_TABLE* t = &c->tables[c->coordTable];
    const uint32_t rememberedKey = c->readKeys[type];
    const bool byKey = selector == cs->byKey;
    const bool byStamp = cs->byNameAndStamp && selector == cs->byNameAndStamp;
    if (!byKey && !byStamp && selector != cs->byName) return KS7_RC_BAD_SELECTOR;
    if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
    const uint16_t keyNo = byKey ? KS7_KEY_RECORDS : 1;
    c->readKeys[type] = c->readKeys[40] = keyNo;
    pos->keyNo = keyNo;
    KS7_POSITIONBLOCK& block = KS7_PositionBlockOf(c, 40);
    // A record whose kind has no parameter decoder is not a miss: it answers 3353.
    auto missed = [&](uint32_t code = KS7_RC_RECORD_NOT_FOUND) {
        c->readKeys[type] = c->readKeys[40] = rememberedKey;
        pos->recNo = 0;
        block.recNo = 0;
        return code == KS7_RC_BAD_PARAM ? code : damage.miss(uint32_t(KS7_RC_RECORD_NOT_FOUND));
    };

    void* buf = a->buffer(c);
    char key[KS7_KEYTEXT_SIZE] = {};
    if (byKey) {
        const KS7_RECORDTYPE* rt = KS7_RecordType(type);
        uint32_t recNo = a->getKey(record);
        if (!rt || recNo > uint32_t(INT32_MAX) || KS7_PutOnRecord(t, int32_t(recNo)) != 0 ||
            KS7_TblRefreshCurrent(t) != 0 || t->recKind != uint8_t(rt->tag)) {
            // As KS7_FindRecord's exact find by number: a record there that fails its checks
            // is damage, not a miss.
            if (mode == 1 && recNo <= uint32_t(INT32_MAX) && KS7_NumberedMissIsDamage(t, type, int32_t(recNo)))
                KS7_NoteDamage(t);
            return missed();
        }
        if (const uint16_t r = KS7_ReadCoordSysRecord(type); r != 0) return missed(r);
    } else {
        NameKey(*cs, record, key);
        if (const uint16_t r = KS7_FindByName(uint32_t(type), record, mode); r != 0) return missed(r);
        // Name and stamp: along the name's entries of the type to the first equal stamp.
        while (byStamp && StampOf(*cs, buf) != StampOf(*cs, record)) {
            if (KS7_StepRecordOfType(t, 1, type) != 0) return missed();
            if (const uint16_t r = KS7_ReadCoordSysRecord(type); r != 0) return missed(r);
            if (std::strcmp(NameOf(*cs, buf), key) != 0) return missed();
        }
    }
    const uint32_t recNo = uint32_t(t->curRecord);
    a->setKey(buf, recNo);
    if (type == 36) {
        auto* pair = static_cast<KS7_CONTROLPOINTPAIR_BUFFER*>(buf);
        pair->rec.ownerKey = KS7_OwnerKeyFromText(pair->keyText);
    }
    a->toCaller(buf, record);
    pos->recNo = recNo;
    std::memset(block.key, 0, sizeof block.key);
    if (byKey)
        std::memcpy(block.key, &recNo, sizeof recNo);
    else
        std::memcpy(block.key, key, std::strlen(key));
    block.recNo = recNo;
    block.keyNo = keyNo;
    block.direction = 0;
    return 0;
}
