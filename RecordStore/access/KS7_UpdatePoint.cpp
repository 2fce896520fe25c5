// The point updates: renames and flag changes of abstract points over every record that
// carries them, technical-point changes of class, position and data, moves of technical
// points between abstract points (the old abstract point keeps a holder record), the
// spatial-index moves and the code instances that follow an abstract point's holder.
#include "access/KS7_UpdatePoint.h"

#include "access/KS7_Delete.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_MeasurementData.h"
#include "access/KS7_Update.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include "GMP_QuadTreeIndex.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kNoSlot = 5;
constexpr uint8_t kCodeInstanceTag = 46;

bool ExemptClass(uint8_t classA) { return classA == 35 || classA == 40 || classA == 50; }
bool HasLocator(const KS7_TECHPOINT& tp) { return tp.value32 != 0 && tp.code33[0] != 0; }

std::string IdOf(const char* keyText) {
    std::string id(keyText, ::strnlen(keyText, KS7_POINT_KEY_SIZE - 1));
    return id.substr(0, id.find('\n'));
}

KS7_TABLE* Table1() { return &KS7_CurrentContext()->tables[1]; }

// Loads record recNo of table 1 into the point buffer with its data block, which the
// loaded point owns until it is written back (or goes out of scope).
struct LoadedPointT {
    uint8_t* block = nullptr;
    ~LoadedPointT() { Drop(); }
    void Drop() {
        std::free(block);
        block = nullptr;
    }
    int32_t Load(uint32_t recNo) {
        Drop();
        if (recNo == 0 || recNo > uint32_t(INT32_MAX)) return KS7_RC_RECORD_NOT_FOUND;
        Table1()->curRecord = int32_t(recNo);
        if (uint16_t r = KS7_LoadRecordBuffer(nullptr, 28, 1)) return r;
        block = KS7_CurrentContext()->point.dataBlock;
        return 0;
    }
    // Rewrites the point buffer as record recNo with the loaded data block.
    int32_t Write(uint32_t recNo) {
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        KS7_TECHPOINT blocks{};
        blocks.dataBlock = block;
        blocks.dataBlockLength = block ? b.dataBlockLength : 0;
        KS7_FIELD* list = KS7_FieldList(28);
        KS7_BindPointBlocks(list, &blocks);
        KS7_TABLE* t = Table1();
        t->curRecord = int32_t(recNo);
        t->recKind = 0;
        int32_t w = KS7_UpdatePointRecord();
        KS7_ClearPointBlocks(list);
        return w;
    }
};

// The record numbers along key 1 whose key text's id is `id`, in key order.
std::vector<uint32_t> RecordsOfId(const std::string& id) {
    std::vector<uint32_t> out;
    KS7_TABLE* t = Table1();
    char from[KS7_POINT_KEY_SIZE + 1];
    KS7_PointIdSearchText(id.c_str(), from, sizeof from);
    if (KS7_TblFind(t, 1, from, 'N', 3) < 0 || t->curRecord < 0) return out;
    KS7_PROJECT* c = KS7_CurrentContext();
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) break;
        if (IdOf(c->point.pointKeyText) != id) break;
        out.push_back(uint32_t(t->curRecord));
        if (KS7_TblStep(t, 1, 1) != 0) break;
    }
    return out;
}

// Does the loaded record carry abstract point `key` (its holder, or one of its technical
// points)?
bool CarriesAbstractPoint(const KS7_POINTBUFFER& b, uint32_t key) {
    if ((b.flags & KS7_POINT_ABSTRACT) && b.key == key) return true;
    return (b.flags & KS7_POINT_TECHNICAL) && b.abstractPointKey == key;
}

// Writes the abstract half `half` (its flags beside bits 14 and 15, which stay each
// record's) with the id `id` into every record of the old id that carries abstract point
// `key`. The answer is the first failure; records rewritten before it stay rewritten.
int32_t RewriteAbstractPoint(uint32_t key, const std::string& oldId, const std::string& id, uint16_t flags) {
    KS7_PROJECT* c = KS7_CurrentContext();
    LoadedPointT p;
    const uint16_t structural = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
    for (uint32_t recNo : RecordsOfId(oldId)) {
        if (int32_t r = p.Load(recNo)) return r;
        if (!CarriesAbstractPoint(c->point, key)) continue;
        c->point.flags = uint16_t((flags & ~structural) | (c->point.flags & structural));
        if (KS7_MakePointKey(c->point.pointKeyText, id.c_str(), c->point.classB, c->point.classA) != 0)
            return KS7_RC_INVALID;
        if (int32_t w = p.Write(recNo)) return w;
    }
    return 0;
}

// The class test under an id for the technical point's classes.
bool ClassTaken(const std::string& id, const KS7_TECHPOINT& tp) {
    return !ExemptClass(tp.classA) && KS7_FindTechPointOfClass(id.c_str(), tp.classB, tp.classA) == 0;
}

uint8_t SlotOf(const KS7_TECHPOINT& tp) {
    return KS7_CurrentContext()->pointOption == 1 ? KS7_PointIndexSlot(&tp) : kNoSlot;
}

// The rewrite of a technical point's record with its spatial move; the item goes back
// when the write fails.
template <class Write>
int32_t MoveAndWrite(const KS7_TECHPOINT& old, const KS7_TECHPOINT& now, uint8_t i, uint8_t j, Write write) {
    if (int32_t m = KS7_MovePointInSpatialIndex(&old, &now, i, j)) return m;
    int32_t w = write();
    if (w != 0) KS7_MovePointInSpatialIndex(&now, &old, j, i);
    return w;
}

// Record tp.key rewritten from the halves with the caller's data block, its item moved
// from the stored point's index to the new one first (and back when the write fails).
// found: the stored record as the caller's find left it (null: read back what the write needs).
int32_t WriteTechRecord(const KS7_ABSTRACTPOINT& half, const KS7_TECHPOINT& tp, const KS7_TECHPOINT& stored,
                        uint8_t oldSlot, uint8_t newSlot, const KS7_FOUNDPOINT* found = nullptr) {
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_ABSTRACTPOINT a = half;
    KS7_TECHPOINT t = tp;
    c->point = KS7_POINTBUFFER{};
    KS7_TransferAbstractPointPart(&a, &c->point, 1);
    if (KS7_TransferTechPointPart(&t, &c->point, 1) != 0) return KS7_RC_INVALID;
    KS7_FIELD* list = KS7_FieldList(28);
    KS7_BindPointBlocks(list, &t);
    int32_t w = MoveAndWrite(stored, t, oldSlot, newSlot, [&] {
        Table1()->curRecord = int32_t(t.key);
        Table1()->recKind = 0;
        return found ? KS7_UpdatePointRecordFound(*found) : KS7_UpdatePointRecord();
    });
    KS7_ClearPointBlocks(list);
    return w;
}

int32_t UpdateAbstract(KS7_ABSTRACTPOINT* A) {
    const std::string id = IdOf(A->pointId);
    if (id.empty() || id.size() > 48) return KS7_RC_INVALID;
    uint32_t key = A->key;
    if (KS7_FindByKey(6, &key) != 0) return KS7_RC_RECORD_NOT_FOUND;
    KS7_PROJECT* c = KS7_CurrentContext();
    const std::string oldId = IdOf(c->point.pointKeyText);
    if (KS7_CheckReferences(6, A, 1) > KS7_RC_NOT_PROVIDED) return KS7_RC_RELATIONS;
    if (id != oldId) {
        // The new id is free unless only logically deleted abstract points carry it.
        LoadedPointT p;
        for (uint32_t recNo : RecordsOfId(id)) {
            if (p.Load(recNo) != 0) continue;
            if ((c->point.flags & KS7_POINT_DELETED) == 0) return KS7_RC_TAKEN;
        }
    }
    int32_t r = RewriteAbstractPoint(key, oldId, id, A->flags);
    KS7_CopyBounded(A->pointId, sizeof A->pointId, id.c_str());
    // The caller's flags take the holder's structural bits.
    if (r == 0 && KS7_FindByKey(6, &key) == 0)
        A->flags = uint16_t((A->flags & ~(KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL)) |
                            (c->point.flags & (KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL)));
    return r;
}

// The old abstract point `key` loses its holder record to a move: the first record of its
// id that holds one of its technical points becomes the holder (the others point to it),
// else a record that holds only the abstract point is added. *holder: the new key.
int32_t NewHolder(uint32_t key, const std::string& id, const KS7_ABSTRACTPOINT& half, uint32_t* holder) {
    KS7_PROJECT* c = KS7_CurrentContext();
    LoadedPointT p;
    std::vector<uint32_t> others;
    for (uint32_t recNo : RecordsOfId(id))
        if (recNo != key && p.Load(recNo) == 0 && (c->point.flags & KS7_POINT_TECHNICAL) &&
            c->point.abstractPointKey == key)
            others.push_back(recNo);
    if (!others.empty()) {
        *holder = others.front();
        for (uint32_t recNo : others) {
            if (int32_t r = p.Load(recNo)) return r;
            c->point.abstractPointKey = *holder;
            if (recNo == *holder) c->point.flags |= KS7_POINT_ABSTRACT;
            if (int32_t w = p.Write(recNo)) return w;
        }
        return 0;
    }
    KS7_ABSTRACTPOINT a = half;
    a.key = 0;
    a.flags = uint16_t((half.flags & ~KS7_POINT_TECHNICAL) | KS7_POINT_ABSTRACT);
    if (KS7_MakePointKey(a.pointId, id.c_str(), 0, 0) != 0) return KS7_RC_INVALID;
    c->point = KS7_POINTBUFFER{};
    KS7_TransferAbstractPointPart(&a, &c->point, 1);
    KS7_FIELD* list = KS7_FieldList(28);
    KS7_BindPointBlocks(list, nullptr);
    Table1()->recKind = 0;
    int32_t w = KS7_InsertRecord(1, list);
    if (w != 0) return w;
    *holder = uint32_t(Table1()->curRecord);
    c->point.key = *holder;
    return 0;
}

// New observations of a point without a locator go to the store callback; its answer
// becomes the locator. Without a callback, or when it fails, the locator stays.
void HandOverMeasurementData(KS7_TECHPOINT& tp, const std::string& id, const void* data, const void* context) {
    if (!data || HasLocator(tp)) return;
    KS7_TECHPOINT out = tp;
    if (KS7_StoreMeasurementData(context, data, tp.key, id.c_str(), &out) == 0) {
        tp.value32 = out.value32;
        std::memcpy(tp.code33, out.code33, sizeof tp.code33);
    }
}

int32_t UpdateTech(KS7_TECHPOINT* T, const void* measurementData, const void* measurementContext) {
    KS7_PROJECT* c = KS7_CurrentContext();
    const bool involved = measurementData != nullptr || T->value32 != 0 || T->code33[0] != 0;
    uint32_t key = T->key;
    uint16_t storedLengths[KS7_MEMBER_ROWS_MAX] = {};
    if (KS7_FindPointByKey(7, &key, storedLengths) != 0) return KS7_RC_RECORD_NOT_FOUND;
    KS7_TECHPOINT stored{};
    KS7_TransferTechPointPart(&stored, &c->point, 2);
    stored.key = key;
    // The record's abstract half, id and flags as found: the checks below load other records
    // into the point buffer, and the rewrite takes these instead of finding the record again.
    KS7_ABSTRACTPOINT storedHalf{};
    KS7_TransferAbstractPointPart(&storedHalf, &c->point, 2);
    const std::string storedId = IdOf(c->point.pointKeyText);
    char storedText[sizeof c->point.pointKeyText];
    std::memcpy(storedText, c->point.pointKeyText, sizeof storedText);
    const uint16_t storedFlags = c->point.flags;
    if (!involved && HasLocator(stored)) {
        // The stored observations would be handed to the reader for dropping; no reader
        // that drops them is registered here.
        return KS7_RC_INVALID;
    }
    if (involved && HasLocator(*T)) {
        // A point with stored observations keeps its measured values.
        KS7_TECHPOINT keep = *T;
        *T = stored;
        T->key = keep.key;
        T->abstractPointKey = keep.abstractPointKey;
        T->applicationKey = keep.applicationKey;
        T->status = keep.status;
        T->byte11 = keep.byte11;
        T->dataBlock = keep.dataBlock;
        T->dataBlockLength = keep.dataBlockLength;
    }
    const bool classChanged = stored.classA != T->classA;
    const uint8_t oldSlot = SlotOf(stored), newSlot = SlotOf(*T);
    // A point that names its own record as its abstract point, which the find above met live
    // as the holder, needs no look-up of that reference.
    const bool ownHolder = T->abstractPointKey == key && (storedFlags & KS7_POINT_ABSTRACT) != 0 &&
                           (storedFlags & KS7_POINT_DELETED) == 0;
    KS7_TECHPOINT checked = *T;
    if (ownHolder) checked.abstractPointKey = 0;
    if (KS7_CheckReferences(7, &checked, 2) != 0) return KS7_RC_RELATIONS;
    if (T->abstractPointKey == 0 || T->abstractPointKey == stored.abstractPointKey) {
        // The technical point stays with its abstract point.
        const std::string& id = storedId;
        if (classChanged && ClassTaken(id, *T)) return KS7_RC_TAKEN;
        KS7_ABSTRACTPOINT half = storedHalf;
        KS7_TECHPOINT tp = *T;
        tp.key = key;
        tp.abstractPointKey = stored.abstractPointKey ? stored.abstractPointKey : half.key;
        KS7_CopyBounded(half.pointId, sizeof half.pointId, id.c_str());
        half.key = key;
        half.flags |= KS7_POINT_TECHNICAL;
        if (tp.abstractPointKey != tp.key) half.flags &= uint16_t(~KS7_POINT_ABSTRACT);
        HandOverMeasurementData(tp, id, measurementData, measurementContext);
        const KS7_FOUNDPOINT found{storedText, storedLengths};
        int32_t w = WriteTechRecord(half, tp, stored, oldSlot, newSlot, &found);
        if (w == 0) {
            T->abstractPointKey = tp.abstractPointKey;
            T->value32 = tp.value32;
            std::memcpy(T->code33, tp.code33, sizeof T->code33);
        }
        return w;
    }

    // The technical point moves to another abstract point; the record keeps its key.
    uint32_t target = T->abstractPointKey;
    if (KS7_FindByKey(6, &target) != 0) return KS7_RC_RELATIONS;
    KS7_ABSTRACTPOINT to{};
    KS7_TransferAbstractPointPart(&to, &c->point, 2);
    const std::string newId = IdOf(c->point.pointKeyText);
    if (ClassTaken(newId, *T)) return KS7_RC_TAKEN;
    if (KS7_FindByKey(7, &key) != 0) return KS7_RC_RECORD_NOT_FOUND;
    KS7_ABSTRACTPOINT from{};
    KS7_TransferAbstractPointPart(&from, &c->point, 2);
    const std::string oldId = IdOf(c->point.pointKeyText);
    const bool wasHolder = (c->point.flags & KS7_POINT_ABSTRACT) != 0;
    // The caller's technical values go with the move in the same rewrite.
    KS7_ABSTRACTPOINT half = to;
    half.key = key;
    half.flags = uint16_t((to.flags & ~KS7_POINT_ABSTRACT) | KS7_POINT_TECHNICAL);
    KS7_CopyBounded(half.pointId, sizeof half.pointId, newId.c_str());
    KS7_TECHPOINT tp = *T;
    tp.key = key;
    tp.abstractPointKey = target;
    HandOverMeasurementData(tp, newId, measurementData, measurementContext);
    int32_t w = WriteTechRecord(half, tp, stored, oldSlot, newSlot);
    if (w == 0) {
        T->value32 = tp.value32;
        std::memcpy(T->code33, tp.code33, sizeof T->code33);
    }
    if (w != 0 || !wasHolder) return w;
    // The old abstract point keeps a holder; its code instances follow it.
    uint32_t holder = 0;
    if (int32_t r = NewHolder(key, oldId, from, &holder)) return r;
    return KS7_MovePointCodeInstances(key, holder);
}

}  // namespace

int32_t KS7_MovePointInSpatialIndex(const KS7_TECHPOINT* old, const KS7_TECHPOINT* now, uint8_t i, uint8_t j) {
    if (!old || !now) return KS7_RC_NULL;
    if (i == kNoSlot && j == kNoSlot) return 0;
    if (i != kNoSlot)
        if (uint16_t r = KS7_LoadSpatialIndex(i)) return r;
    if (j != kNoSlot)
        if (int32_t r = KS7_ReadySpatialIndex(j)) return r;
    // The same index: the old item out and the new one in (the old back on failure).
    GMP::QuadTreePointC was(old->coordY, old->coordX);
    was.m_ulKey1 = old->key;
    if (i != kNoSlot) {
        GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(i);
        if (!tree || tree->Remove(was) != GMP::S_OK) return KS7_RC_INVALID;
    }
    if (j != kNoSlot && KS7_InsertPointItem(j, now->key, now->coordY, now->coordX) != 0) {
        if (i != kNoSlot) KS7_InsertPointItem(i, old->key, old->coordY, old->coordX);
        return KS7_RC_INVALID;
    }
    return 0;
}

int32_t KS7_MovePointCodeInstances(uint32_t oldKey, uint32_t newKey) {
    if (oldKey == newKey) return 0;
    const int32_t n = KS7_TableOfTypeInContext(49);
    if (n < 0 || n >= 24 || KS7_OpenTable(n) != 0) return 0;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[n];
    KS7_FIELD* list = KS7_FieldList(49);
    // Along the record-number index; a rewrite changes key 2 only.
    for (int32_t s = KS7_TblStep(t, 19, 3); s == 0; s = KS7_TblStep(t, 19, 1)) {
        if (KS7_TblRefreshCurrent(t) != 0 || t->recKind != kCodeInstanceTag) continue;
        if (KS7_TblReadCurrent(t, list) != 0) continue;
        KS7_CODEINSTANCE& ci = c->codeInstanceRow;
        if (ci.parentKind != 1 || ci.parentKey != oldKey) continue;
        ci.parentKey = newKey;
        const int32_t recNo = t->curRecord;
        t->recKind = kCodeInstanceTag;
        // A rewrite that fails ends the move with its answer; the instance stays.
        if (int32_t w = KS7_UpdateRecord(n, list)) return w;
        t->curRecord = recNo;
    }
    return 0;
}

int32_t KS7_UpdatePoint(uint32_t type, uint16_t handle, void* record, const void* measurementData,
                        const void* measurementContext) {
    if (type == 28) return KS7_RC_NOT_PROVIDED;
    if (type != 6 && type != 7) return KS7_RC_BAD_PARAM;
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (uint16_t open = KS7_OpenTableForLookup(1, KS7_RC_RECORD_NOT_FOUND)) return open;
    return type == 6 ? UpdateAbstract(static_cast<KS7_ABSTRACTPOINT*>(record))
                     : UpdateTech(static_cast<KS7_TECHPOINT*>(record), measurementData, measurementContext);
}

int32_t KS7_RewriteAbstractPointFlags(uint32_t key, uint16_t flags) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (KS7_FindByKey(6, &key) != 0) return KS7_RC_RECORD_NOT_FOUND;
    const std::string id = IdOf(c->point.pointKeyText);
    return RewriteAbstractPoint(key, id, id, flags);
}

int32_t KS7_RewriteTechPointStatus(uint32_t key, uint32_t status) {
    LoadedPointT p;
    if (int32_t r = p.Load(key)) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if ((c->point.flags & KS7_POINT_TECHNICAL) == 0) return KS7_RC_RECORD_NOT_FOUND;
    c->point.status = status;
    return p.Write(key);
}
