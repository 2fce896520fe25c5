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

}  // namespace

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
    // A kind without parameters keeps a cleared area; a short area is a damaged record.
    if (d == KS7_RC_BAD_PARAM) {
        std::memset(type == 21 ? c->transformationRow.parameters : c->projectionRow.parameters, 0,
                    type == 21 ? sizeof c->transformationRow.parameters : sizeof c->projectionRow.parameters);
        return 0;
    }
    return d == 0 ? 0 : KS7_RC_INVALID;
}

uint16_t KS7_FindByName(uint32_t type, void* record, uint32_t mode) {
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
            if (KS7_ReadCoordSysRecord(int32_t(type)) != 0) return KS7_RC_INVALID;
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
    auto missed = [&] {
        c->readKeys[type] = c->readKeys[40] = rememberedKey;
        pos->recNo = 0;
        block.recNo = 0;
        return uint32_t(KS7_RC_RECORD_NOT_FOUND);
    };

    void* buf = a->buffer(c);
    char key[KS7_KEYTEXT_SIZE] = {};
    if (byKey) {
        const KS7_RECORDTYPE* rt = KS7_RecordType(type);
        uint32_t recNo = a->getKey(record);
        if (!rt || recNo > uint32_t(INT32_MAX) || KS7_PutOnRecord(t, int32_t(recNo)) != 0 ||
            KS7_TblRefreshCurrent(t) != 0 || t->recKind != uint8_t(rt->tag) || KS7_ReadCoordSysRecord(type) != 0)
            return missed();
    } else {
        NameKey(*cs, record, key);
        if (KS7_FindByName(uint32_t(type), record, mode) != 0) return missed();
        // Name and stamp: along the name's entries of the type to the first equal stamp.
        while (byStamp && StampOf(*cs, buf) != StampOf(*cs, record)) {
            if (KS7_StepRecordOfType(t, 1, type) != 0 || KS7_ReadCoordSysRecord(type) != 0 ||
                std::strcmp(NameOf(*cs, buf), key) != 0)
                return missed();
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
