// Position blocks, the restore of a caller's read position, and the sequential reads.
#include "access/KS7_Access.h"
#include "access/KS7_FeatureRead.h"
#include "access/KS7_Filters.h"
#include "access/KS7_FindByName.h"

#include "project/KS7_ProjectTables.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }

uint8_t ExpectedTag(int32_t type) {
    const KS7_RECORDTYPE* r = KS7_RecordType(type);
    return r && r->tag != KS7_NO_TAG ? uint8_t(r->tag) : 0;
}

// The types of the table a type lives in (the coordinate-system and code-list tables by
// their kinds).
int32_t TypesBeside(int32_t type, uint8_t* types) {
    const KS7_RECORDTYPE* r = KS7_RecordType(type);
    if (!r) return 0;
    if (r->table == KS7_TABLE_COORDSYS) return KS7_TypesOfTable(18, types);
    if (r->table == KS7_TABLE_CODELIST) return KS7_TypesOfTable(6, types);
    return r->table >= 0 ? KS7_TypesOfTable(r->table, types) : 0;
}

// The key value of a caller's record on keyNo (out: 256 bytes); its key type in *kt. 0,
// or 3347 when no field of the type feeds that key.
uint16_t KeyValueOf(const KS7_ACCESSTYPE& a, const void* record, int32_t keyNo, KS7_TABLE* t,
                    uint8_t* out, uint8_t* kt) {
    std::memset(out, 0, 256);
    if (keyNo == KS7_KEY_RECORDS) {
        uint32_t k = a.getKey(record);
        std::memcpy(out, &k, 4);
        *kt = 5;
        return 0;
    }
    int32_t pos = -1;
    for (int32_t i = 0; i < a.n; ++i)
        if (a.rows[i].keyNo == keyNo && a.rows[i].keyType != 'N') pos = i;
    if (pos < 0 || keyNo < 1 || keyNo > 21) return KS7_RC_RECORD_NOT_FOUND;
    *kt = t->keyTypes[keyNo];
    // Place the record in the record buffer, extract the key, put the buffer back.
    void* buf = a.buffer(Ctx());
    std::vector<uint8_t> saved(a.callerSize);
    std::memcpy(saved.data(), buf, a.callerSize);
    a.fromCaller(record, buf);
    int32_t r = KS7_KeyFromRecord(t, KS7_FieldList(a.type), pos, out);
    std::memcpy(buf, saved.data(), a.callerSize);
    return r == 0 ? 0 : KS7_RC_RECORD_NOT_FOUND;
}

bool KeyEqual(uint8_t kt, const uint8_t* saved, const uint8_t* value) {
    switch (kt & 31) {
    case 7: {
        double x, y;
        std::memcpy(&x, saved, 8);
        std::memcpy(&y, value, 8);
        return std::fabs(x - y) < 1e-6;
    }
    case 0:
    case 24: {
        size_t n = strnlen(reinterpret_cast<const char*>(value), 255);
        return std::strncmp(reinterpret_cast<const char*>(saved), reinterpret_cast<const char*>(value), n) == 0;
    }
    case 8: return std::memcmp(saved, value, size_t(value[0]) + 1) == 0;
    default: {
        int32_t n = KS7_FieldSize(kt, value);
        return std::memcmp(saved, value, size_t(n > 0 && n <= 256 ? n : 4)) == 0;
    }
    }
}

}  // namespace

int32_t KS7_PutOnEntry(KS7_TABLE* t, int32_t keyNo, const void* key, int32_t recNo) {
    if (recNo < 0) return KS7_ERR_NOT_FOUND;
    t->keyNo = keyNo;
    t->keyPtr = key;
    t->recNo = recNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t r = KS7_TblKeyFind(t);
    t->curRecord = r == 0 ? recNo : -1;
    return r == 0 ? 0 : KS7_ERR_NOT_FOUND;
}

int32_t KS7_PutOnCursor(KS7_TABLE* t, int32_t keyNo, int32_t recNo) {
    if (recNo < 0 || keyNo < 1 || keyNo > 21) return KS7_ERR_NOT_FOUND;
    const KS7_CURSOR* c = t->cursors[keyNo].get();
    // A record lock held through the key is released by a find, not here: that case finds.
    if (!c || c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != keyNo || c->recNo != recNo ||
        t->keyLock[keyNo] == 'L')
        return KS7_ERR_NOT_FOUND;
    t->keyNo = keyNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    const int32_t r = KS7_TblKeyCurrent(t);
    t->curRecord = r == 0 ? recNo : -1;
    return r == 0 ? 0 : KS7_ERR_NOT_FOUND;
}

int32_t KS7_PutOnRecord(KS7_TABLE* t, int32_t recNo) {
    // Record-number entries have an empty key; the number alone picks the entry.
    static const uint8_t empty[1] = {0};
    return KS7_PutOnEntry(t, KS7_KEY_RECORDS, empty, recNo);
}

KS7_POSITIONBLOCK& KS7_PositionBlockOf(KS7_PROJECT* ctx, int32_t type) {
    const KS7_RECORDTYPE* r = KS7_RecordType(type);
    return ctx->positions[r ? r->posBlock : 0];
}

void KS7_ShareTablePosition(KS7_PROJECT* ctx, int32_t type, uint32_t recNo, uint16_t keyNo,
                            bool withKey, bool setReadKeys) {
    uint8_t types[8];
    int32_t n = TypesBeside(type, types);
    const KS7_POSITIONBLOCK& own = KS7_PositionBlockOf(ctx, type);
    for (int32_t i = 0; i < n; ++i) {
        KS7_POSITIONBLOCK& b = KS7_PositionBlockOf(ctx, types[i]);
        if (&b != &own) {
            b.recNo = recNo;
            b.keyNo = keyNo;
            if (withKey) std::memcpy(b.key, own.key, sizeof b.key);
        }
        if (setReadKeys) ctx->readKeys[types[i]] = keyNo;
    }
    if (KS7_IsCoordSysType(type)) ctx->readKeys[40] = keyNo;
}

uint32_t KS7_RestorePosition(uint32_t type, const void* record, const KS7_POSITION* pos) {
    if (!pos) return 0;
    const KS7_ACCESSTYPE* a = KS7_AccessType(int32_t(type));
    if (!a || !a->fromCaller || !record) return KS7_RC_BAD_PARAM;
    KS7_PROJECT* c = Ctx();
    if (pos->recNo == 0) {
        if (pos->keyNo != 0) c->readKeys[type] = pos->keyNo;
        return 0;
    }
    int32_t table = KS7_TableOfTypeInContext(int32_t(type));
    if (table < 0) return KS7_RC_BAD_PARAM;
    KS7_TABLE* t = &c->tables[table];
    KS7_POSITIONBLOCK& block = KS7_PositionBlockOf(c, int32_t(type));
    uint8_t kv[256];
    uint8_t kt = 0;
    uint16_t fed = KeyValueOf(*a, record, pos->keyNo, t, kv, &kt);
    // Current: the block names the caller's record and key, and the table still stands on
    // it (a lookup by key moves the current record without touching the blocks).
    if (fed == 0 && block.recNo == pos->recNo && block.keyNo == pos->keyNo && KeyEqual(kt, block.key, kv) &&
        t->curRecord == int32_t(pos->recNo))
        return 0;
    uint16_t r = KS7_OpenTable(table);
    if (r != 0) return r == KS7_RC_NOT_FOUND ? uint32_t(KS7_RC_INVALID) : r;
    uint32_t result = fed;
    if (fed == 0) {
        int32_t s;
        if (pos->keyNo == KS7_KEY_RECORDS) {
            s = KS7_PutOnRecord(t, int32_t(pos->recNo));
        } else {
            s = KS7_TblFind(t, pos->keyNo, kv, 'N', 3);
            // Several records may hold the key value: walk them to the caller's.
            while ((s == 0 || s == KS7_FOUND_GREATER_KEY) && uint32_t(t->recNo) != pos->recNo)
                s = KS7_TblStep(t, pos->keyNo, 1);
            if (s == KS7_FOUND_GREATER_KEY) s = 0;
        }
        if (s != 0 || uint32_t(t->curRecord) != pos->recNo) return KS7_RC_INVALID;
        result = KS7_LoadRecordBuffer(nullptr, int32_t(type), 0);
    }
    block.recNo = pos->recNo;
    block.keyNo = pos->keyNo;
    if (fed == 0) std::memcpy(block.key, kv, sizeof block.key);
    KS7_ShareTablePosition(c, int32_t(type), pos->recNo, pos->keyNo, pos->keyNo == KS7_KEY_RECORDS, false);
    c->readKeys[type] = pos->keyNo;
    if (KS7_IsCoordSysType(int32_t(type))) c->readKeys[40] = pos->keyNo;
    return result;
}

// ---------------------------------------------------------------------------------------
bool KS7_ForeignRecordLacksEntryKey(KS7_TABLE* t, int32_t type) {
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    if (!rt) return false;
    uint8_t types[8] = {};
    // A code list's or coordinate system's table is the one the context gives its type.
    const int32_t n = KS7_TypesOfTable(rt->table >= 0 ? rt->table : KS7_TableOfTypeInContext(type), types);
    for (int32_t i = 0; i < n && i < 8; ++i) {
        const KS7_RECORDTYPE* other = KS7_RecordType(types[i]);
        if (!other || other->tag == KS7_NO_TAG || uint8_t(other->tag) != t->recKind) continue;
        const KS7_FIELD* d = KS7_FieldList(types[i]);
        return d && KS7_TblImageHoldsEntryKey(t, d) != 0;
    }
    return false;
}

bool KS7_NumberedMissIsDamage(KS7_TABLE* t, int32_t type, int32_t recNo) {
    if (recNo < 1) return false;
    KS7_RECORDREF ref;
    const int32_t r = KS7_TblRecordImage(t, recNo, nullptr, KS7_MAX_RECORD, &ref);
    if (r != 0 || ref.len < 5) return r == 0 || KS7_IsDamageStatus(r);
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    if (rt && rt->tag != KS7_NO_TAG && ref.image[4] == uint8_t(rt->tag)) return true;
    // The list of the kind the record has, among the table's types.
    uint8_t types[8] = {};
    const int32_t n = KS7_TypesOfTable(rt && rt->table >= 0 ? rt->table : KS7_TableOfTypeInContext(type), types);
    const KS7_FIELD* d = nullptr;
    for (int32_t i = 0; i < n && i < 8 && !d; ++i) {
        const KS7_RECORDTYPE* other = KS7_RecordType(types[i]);
        if (other && other->tag != KS7_NO_TAG && uint8_t(other->tag) == ref.image[4]) d = KS7_FieldList(types[i]);
    }
    if (!d) return true;
    // The entries' finds change the cache: the image is kept apart.
    const std::vector<uint8_t> image(ref.image, ref.image + ref.len);
    const int32_t present = KS7_RecordEntriesPresent(t, d, image.data(), int32_t(image.size()), recNo);
    return present != 1;
}

uint16_t KS7_SkipForeignRecords(KS7_TABLE* t, int32_t type, int32_t mode) {
    uint8_t tag = ExpectedTag(type);
    int32_t key = int32_t(Ctx()->readKeys[type]);
    // Along the code list's name key the kind digit that begins the key text tells the
    // type; along its other keys the records' tags do.
    int32_t step = mode == 3 ? 1 : mode == 4 ? 2 : mode;
    if (KS7_IsCodeListType(type) && key == 1) {
        // The first or last entry of the shared name key may be another type's: those moves
        // step over such entries; a step past the type's own entries is the end.
        auto own = [&] { return t->keyBuf[0] >= '0' && t->keyBuf[0] - '0' == tag; };
        if (own()) return 0;
        if (mode == 3 || mode == 4)
            while (KS7_TblStep(t, key, step) == 0)
                if (own()) return 0;
        return KS7_RC_RECORD_NOT_FOUND;
    }
    while (KS7_TblRefreshCurrent(t) == 0) {
        if (t->recKind == tag) return 0;
        if (KS7_ForeignRecordLacksEntryKey(t, type) || KS7_TblStep(t, key, step) != 0) break;
    }
    return KS7_RC_RECORD_NOT_FOUND;
}

uint16_t KS7_ReturnToRecord(KS7_TABLE* t, int32_t mode, int32_t type, int32_t recNo) {
    int32_t key = int32_t(Ctx()->readKeys[type]);
    while (t->curRecord != recNo)
        if (KS7_TblStep(t, key, mode == 1 ? 2 : 1) != 0) break;
    return 0;
}

uint16_t KS7_StepRecordOfType(KS7_TABLE* t, int32_t mode, int32_t type) {
    int32_t remembered = t->curRecord;
    const int32_t key = int32_t(Ctx()->readKeys[type]);
    // The walk's place: the entry of its record that the key's cursor stands on, else the
    // place its last step left (the cursor moved off it meanwhile).
    KS7_TblMarkWalk(t, key, remembered);
    if (KS7_TblStep(t, key, mode) != 0) return KS7_RC_RECORD_NOT_FOUND;
    // A step next or back that does not move beyond the walk's place along the key's order
    // would deliver a record again (a damaged entry that sends the cursor back): damage.
    if ((mode == 1 || mode == 2) && !KS7_TblWalkAdvanced(t, key, remembered, mode == 1 ? 1 : -1)) {
        KS7_NoteStatus(t, KS7_ERR_NODE);
        return KS7_RC_RECORD_NOT_FOUND;
    }
    uint16_t r = ExpectedTag(type) == 0 ? 0 : KS7_SkipForeignRecords(t, type, mode);
    if (r == 0) KS7_TblMarkWalk(t, key);
    if (r != KS7_RC_RECORD_NOT_FOUND) return r;
    KS7_ReturnToRecord(t, mode, type, remembered);
    return KS7_RC_RECORD_NOT_FOUND;
}

// One step back and forth, or to the first entry when there is none before (a step back
// that met damage goes nowhere: the table counted it, and the read that asked fails).
void KS7_RefreshKeyBuffer(KS7_TABLE* t, uint32_t key) {
    const int32_t cur = t->curRecord;
    const int32_t back = KS7_TblStep(t, int32_t(key), 2);
    if (back == 0)
        KS7_TblStep(t, int32_t(key), 1);
    else if (!KS7_IsDamageStatus(back))
        KS7_TblStep(t, int32_t(key), 3);
    if (t->curRecord != cur) KS7_PutOnRecord(t, cur);
}

// ---------------------------------------------------------------------------------------
namespace {

// Key pre-tests take the key of the current index entry into the record buffer and test
// the criteria on it, so that a record rejected on its key is never loaded.
uint32_t U32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
bool FilterOn(int32_t type) { return Ctx()->filters.readOption[type] != 0; }

// Along key 2 of table 10: [u32 application][name NUL][u32 kind].
bool SplitResultKey(const uint8_t* k, uint32_t* app, const char** name) {
    uint32_t len = k[0];
    if (len < 4 + 1 + 4 || len > 242) return false;
    *app = U32At(k + 1);
    const char* s = reinterpret_cast<const char*>(k + 5);
    if (!memchr(s, 0, len - 4)) return false;
    *name = s;
    return true;
}

template <int Type, class Rec, uint32_t Rec::*Owner>
uint16_t PreResult(KS7_TABLE* t, void* buf, uint32_t key) {
    if (!FilterOn(Type) || (key != 1 && key != 2)) return 0;
    KS7_RefreshKeyBuffer(t, key);
    auto& r = *static_cast<Rec*>(buf);
    if (key == 1) {
        r.*Owner = U32At(t->keyBuf);
        return KS7_TestResult(Type, 0, r.*Owner, "", 0, 1);
    }
    const char* name = "";
    if (!SplitResultKey(t->keyBuf, &r.applicationKey, &name)) return 0;
    if (KS7_TestResult(Type, r.applicationKey, 0, name, 0, 2)) return KS7_RC_RECORD_NOT_FOUND;
    return KS7_TestResult(Type, 0, 0, name, 0, 3);
}
uint16_t PreApplication(KS7_TABLE* t, void* buf, uint32_t key) {
    if (key != 1) return 0;
    auto& r = static_cast<KS7_APPLICATIONBUF*>(buf)->rec;
    r.applKind = U32At(t->keyBuf);
    return KS7_TestApplication(r, true);
}
uint16_t PreMeasurement(KS7_TABLE* t, void* buf, uint32_t key) {
    if (!FilterOn(48)) return 0;
    auto& r = static_cast<KS7_OTSMEASUREMENTBUF*>(buf)->rec;
    if (key == 1) {
        r.field4 = U32At(t->keyBuf);
        return KS7_TestOtsMeasurement(r, 1);
    }
    if (key == 2 && t->keyBuf[0] >= 4) {
        r.field0 = U32At(t->keyBuf + 1);
        return KS7_TestOtsMeasurement(r, 2);
    }
    return 0;
}

// Along key 6 the code descriptor's group key is the index entry's value.
uint16_t PreCodeDescriptor(KS7_TABLE* t, void* buf, uint32_t key) {
    if (key != 6 || !FilterOn(15)) return 0;
    KS7_RefreshKeyBuffer(t, key);
    auto& r = static_cast<KS7_CODEDESCRIPTOR_BUFFER*>(buf)->rec;
    r.groupKey = U32At(t->keyBuf);
    return KS7_TestCodeDescriptor(r, true, false);
}

struct FilterHookT {
    uint8_t type;
    bool limited;   // the scan limit applies
    uint16_t (*pre)(KS7_TABLE*, void* buffer, uint32_t readKey);
    uint16_t (*full)(const void* buffer);
};
const FilterHookT kHooks[] = {
    {12, true, &PreResult<12, KS7_FEATURERESULT, &KS7_FEATURERESULT::featureKey>,
     [](const void* b) {
         auto& r = *static_cast<const KS7_FEATURERESULT*>(b);
         return KS7_TestResult(12, r.applicationKey, r.featureKey, r.roleName, r.status, 0);
     }},
    {41, true, &PreResult<41, KS7_POINTRESULT, &KS7_POINTRESULT::pointKey>,
     [](const void* b) {
         auto& r = static_cast<const KS7_POINTRESULTBUF*>(b)->rec;
         return KS7_TestResult(41, r.applicationKey, r.pointKey, r.roleName, r.status, 0);
     }},
    {42, true, &PreApplication,
     [](const void* b) { return KS7_TestApplication(static_cast<const KS7_APPLICATIONBUF*>(b)->rec, false); }},
    {15, true, &PreCodeDescriptor,
     [](const void* b) {
         // The code kind is kept in the key text only.
         KS7_CODEDESCRIPTOR r = static_cast<const KS7_CODEDESCRIPTOR_BUFFER*>(b)->rec;
         KS7_CodeListNameToCaller(15, b, &r);
         return KS7_TestCodeDescriptor(r, true, true);
     }},
    {48, true, &PreMeasurement,
     [](const void* b) { return KS7_TestOtsMeasurement(static_cast<const KS7_OTSMEASUREMENTBUF*>(b)->rec, 0); }},
    {64, false, nullptr, [](const void* b) { return KS7_TestImage(*static_cast<const KS7_IMGIMAGE*>(b)); }},
    {65, false, nullptr,
     [](const void* b) { return KS7_TestImageInstance(*static_cast<const KS7_IMGIMAGEINSTANCE*>(b)); }},
    {67, false, nullptr, [](const void* b) { return KS7_TestScan(*static_cast<const KS7_SCAN*>(b)); }},
    {68, false, nullptr,
     [](const void* b) { return KS7_TestScanDefinition(*static_cast<const KS7_SCANDEFINITION*>(b)); }},
};
const FilterHookT* HookOf(int32_t type) {
    for (const FilterHookT& h : kHooks)
        if (h.type == type) return &h;
    return nullptr;
}

}  // namespace

uint32_t KS7_ReadRecord(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos,
                        uint32_t mode, uint32_t scanLimit) {
    // The feature's structure owns its block and holder: it has a read of its own.
    if (type == 9) return KS7_ReadFeature(handle, static_cast<KS7_FEATURE*>(record), pos, mode, scanLimit);
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a || !a->toCaller) return KS7_RC_NOT_PROVIDED;
    if (!record || !pos) return KS7_RC_NULL;
    if (mode > 4) return KS7_RC_BAD_PARAM;
    // A record the read cannot reach for damaged bytes is damage (3334), not the end.
    const KS7_DamageWatchT damage;
    std::vector<uint8_t> keptRecord(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + a->callerSize);
    const KS7_POSITION keptPos = *pos;
    // The coordinate-system types read the project's table 18, or with handle 0 the work
    // folder's transformation-set database (as their find does).
    uint16_t r = KS7_IsCoordSysType(type) ? KS7_SelectProjectOrWorkDb(handle) : KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = Ctx();
    if (a->registers) KS7_RegisterTypeVersion(type);
    int32_t table = KS7_TableOfTypeInContext(type);
    if (table < 0) return KS7_RC_NO_RECORD;
    if (uint16_t open = KS7_OpenTableForLookup(table, KS7_RC_NO_RECORD)) return open;
    KS7_TABLE* t = &c->tables[table];
    auto fail = [&]() -> uint32_t {
        std::memcpy(record, keptRecord.data(), keptRecord.size());
        uint8_t types[8];
        int32_t n = TypesBeside(type, types);
        for (int32_t i = 0; i < n; ++i) KS7_PositionBlockOf(c, types[i]).recNo = 0;
        *pos = keptPos;
        KS7_RestorePosition(uint32_t(type), keptRecord.data(), &keptPos);
        return damage.miss(uint32_t(KS7_RC_NO_RECORD));
    };
    uint32_t status = KS7_RestorePosition(uint32_t(type), record, pos);
    if (status != 0) return fail();
    if (mode != 0) {
        status = KS7_StepRecordOfType(t, int32_t(mode), type);
    } else {
        if (t->curRecord < 0 && KS7_TblStep(t, KS7_KEY_RECORDS, 3) != 0) return fail();
        uint8_t tag = ExpectedTag(type);
        if (tag && (KS7_TblRefreshCurrent(t) != 0 || t->recKind != tag)) {
            KS7_ForeignRecordLacksEntryKey(t, type);   // damage noted for fail() to tell
            return fail();
        }
    }
    if (status != 0) return fail();
    void* buf = a->buffer(c);
    const FilterHookT* hook = HookOf(type);
    const uint16_t members = a->readMembers ? 1 : 0;
    if (!hook) {
        if (KS7_LoadRecordBuffer(nullptr, type, members) != 0) return fail();
    } else {
        // One record per pass; a rejected one is released and stepped over in the mode's
        // direction. A limited read examines scanLimit x 100 records and one more.
        const uint64_t budget = hook->limited && scanLimit ? uint64_t(scanLimit) * 100 : 0;
        const int32_t skip = mode == 3 ? 1 : mode == 4 ? 2 : int32_t(mode);
        uint64_t passes = 0;
        for (;;) {
            a->setKey(buf, uint32_t(t->curRecord));
            uint16_t test = hook->pre ? hook->pre(t, buf, c->readKeys[type]) : 0;
            if (damage.seen()) return fail();   // the pre-test's steps met damage
            bool loaded = false;
            if (test == 0) {
                if (KS7_LoadRecordBuffer(nullptr, type, members) != 0) return fail();
                loaded = true;
                test = hook->full(buf);
                if (test != 0 && members) KS7_ReleaseMembersOfType(handle, type, buf, 1);
            }
            if (test == 0) break;
            if (budget && ++passes > budget) {
                // The last examined record goes to the caller (the application without
                // its members, the others with them).
                if (!loaded || (members && type != 42))
                    if (KS7_LoadRecordBuffer(nullptr, type, type == 42 ? 0 : members) != 0) return fail();
                status = KS7_RC_SCAN_LIMIT;
                break;
            }
            if (skip == 0 || KS7_StepRecordOfType(t, skip, type) != 0) return fail();
        }
    }
    uint32_t recNo = uint32_t(t->curRecord);
    a->setKey(buf, recNo);
    // A control-point pair's transformation key lives only in its key text (its find takes
    // it from there too).
    if (type == 36) {
        auto* pair = static_cast<KS7_CONTROLPOINTPAIR_BUFFER*>(buf);
        pair->rec.ownerKey = KS7_OwnerKeyFromText(pair->keyText);
    }
    a->toCaller(buf, record);
    if (KS7_IsCodeListType(type)) KS7_CodeListNameToCaller(type, buf, record);
    KS7_RecordReadPosition(type, record, pos, mode, recNo, uint16_t(c->readKeys[type]));
    return status;
}

void KS7_RecordReadPosition(int32_t type, const void* record, KS7_POSITION* pos, uint32_t mode, uint32_t recNo,
                            uint16_t keyNo) {
    KS7_PROJECT* c = Ctx();
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    KS7_TABLE* t = KS7_TableOfTypeHandle(type);
    KS7_POSITIONBLOCK& block = KS7_PositionBlockOf(c, type);
    uint8_t kt = 0;
    uint8_t kv[256];
    if (keyNo == 9) {
        std::memset(block.key, 0, sizeof block.key);
        std::memcpy(block.key, &recNo, 4);
    } else if (a && t && KeyValueOf(*a, record, keyNo, t, kv, &kt) == 0) {
        std::memcpy(block.key, kv, sizeof block.key);
    }
    block.recNo = recNo;
    block.keyNo = keyNo;
    block.direction = mode;
    KS7_ShareTablePosition(c, type, recNo, keyNo, false, true);
    pos->recNo = recNo;
    pos->keyNo = keyNo;
}

uint16_t KS7_ReadProjectInfo(uint16_t handle, KS7_PROJECTINFO* record, uint32_t mode) {
    if (!record) return KS7_RC_NULL;
    if (mode > 4) return KS7_RC_BAD_PARAM;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (uint16_t open = KS7_OpenTableForLookup(0, KS7_RC_NO_RECORD)) return open;
    KS7_PROJECT* c = Ctx();
    KS7_TABLE* t = &c->tables[0];
    int32_t s = 0;
    if (mode != 0)
        s = KS7_TblStep(t, KS7_KEY_RECORDS, int32_t(mode));
    else if (t->curRecord < 0)
        s = KS7_TblStep(t, KS7_KEY_RECORDS, 3);
    if (s != 0) return KS7_RC_NO_RECORD;
    int32_t l = KS7_TblReadCurrent(t, KS7_FieldList(5));
    if (l != 0) return l == KS7_ERR_NO_CURRENT ? KS7_RC_NO_RECORD : KS7_RC_INVALID;
    c->projectInfo.rec.key = uint16_t(t->curRecord);
    *record = c->projectInfo.rec;
    return 0;
}
