// The feature delete and update: the spatial item, the segment parts of the stored curves
// and the image instances attached to a feature follow its record.
#include "access/KS7_Delete.h"
#include "access/KS7_InsertFeature.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PrivateRecord.h"
#include "access/KS7_Update.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_ProjectTables.h"

#include "GMP_SegmentsPartManager.h"

#include <cstdlib>
#include <cstring>

using namespace ks7detail;

namespace {

constexpr uint8_t kNoSlot = 5;
constexpr uint8_t kFeatureTag = 50;

// A feature loaded from its record, released on every path.
struct StoredFeatureT {
    KS7_FEATURE f;
    GMP::RefPtrC<GMP::GeometryC> geometry;
    ~StoredFeatureT() {
        std::free(f.dataBlock);
        f.dataBlock = nullptr;
        f.dataBlockLength = 0;
    }
    // Loads record key and decodes its geometry with the point link off (as stored).
    int32_t Load(uint32_t key) {
        if (int32_t r = KS7_LoadStoredFeature(key, f)) return r;
        f.flags &= ~KS7_FEATURE_POINT_LINKED;
        if (!f.geometryHolder->pBuffer) return 0;   // no geometry
        return f.GetGeometry(geometry);
    }
};


// The image instance attached to feature key (owner kind 2), into out: 0, or 3347 none.
int32_t FindAttachedInstance(uint32_t key, KS7_IMGIMAGEINSTANCE* out) {
    const KS7_ACCESSTYPE* a = KS7_AccessType(65);
    const int32_t table = KS7_TableOfTypeInContext(65);
    if (!a) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t open = KS7_OpenTableForLookup(table, KS7_RC_RECORD_NOT_FOUND)) return open;
    KS7_TABLE* t = &KS7_CurrentContext()->tables[table];
    const uint8_t tag = uint8_t(KS7_RecordType(65)->tag);
    const size_t size = BufferSizeOf(a->rows, a->n, a->callerSize);
    for (int32_t s = KS7_TblStep(t, 19, 3); s == 0; s = KS7_TblStep(t, 19, 1)) {
        if (KS7_TblRefreshCurrent(t) != 0 || t->recKind != tag) continue;
        PrivateRecordT rec(a->rows, a->n);
        if (rec.Read(t, size, [](int32_t) { return true; }) != 0) continue;
        a->toCaller(rec.bytes.data(), out);
        if (out->field0 == 2 && out->field2 == key) {
            out->key = uint32_t(t->curRecord);
            return 0;
        }
    }
    return KS7_RC_RECORD_NOT_FOUND;
}

int32_t LowerFeatureCount(KS7_TABLE* t) {
    KS7_TABLEINFO info;
    if (uint16_t r = KS7_ReadTableInfo(t, &info, 1)) return r;
    if (info.counts[0] > 0) --info.counts[0];
    return KS7_WriteTableInfo(t, &info, 1);
}

// The item of a geometry when indexing is on (slot 5 otherwise), its tree made ready.
int32_t ItemOf(const GMP::GeometryC* g, KS7_FEATUREITEM* item) {
    *item = KS7_FEATUREITEM{};
    if (KS7_CurrentContext()->pointOption != 1) return 0;
    *item = KS7_FeatureItemOf(g);
    return KS7_ReadySpatialIndex(item->slot);
}

void ClearFeatureFields(KS7_FIELD* list) {
    for (int32_t i : {KS7_FEATURE_BLOCK_FIELD, KS7_FEATURE_GEOMETRY_FIELD}) {
        list[i].value = nullptr;
        list[i].length = 0;
    }
}

}  // namespace

int32_t KS7_DelByKeyFeature(uint16_t handle, KS7_FEATURE* record) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    const uint32_t key = record->key;
    StoredFeatureT old;
    const int32_t loaded = old.Load(key);
    if (loaded == KS7_RC_RECORD_NOT_FOUND) return loaded;
    uint32_t keyOnly[1] = {key};
    if (int32_t q = KS7_CheckRelationsBeforeDelete(9, keyOnly, 2)) return q;
    if (!record->geometryHolder) return KS7_RC_INVALID;
    if (loaded != 0) return loaded;   // a stored geometry that cannot be decoded
    KS7_FEATUREITEM item;
    if (int32_t q = ItemOf(old.geometry.Get(), &item)) return q;
    if (item.slot != kNoSlot && KS7_RemoveFeatureItem(item, key) != 0) return KS7_RC_INVALID;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[16];
    t->curRecord = int32_t(key);
    KS7_FIELD* list = KS7_FieldList(9);
    ClearFeatureFields(list);
    if (KS7_DeleteRecord(16, list) != 0) {
        // The index never loses the item of a feature that stays.
        if (item.slot != kNoSlot) KS7_InsertFeatureItem(item, key);
        return KS7_RC_INVALID;
    }
    // The managers of the caller's holder, else those the stored record decoded with.
    const KS7_FEATUREGEOMETRY& h = record->geometryHolder->poSegmentParts ? *record->geometryHolder : *old.f.geometryHolder;
    const int32_t parts = KS7_DeleteSegmentParts(h.poSegmentParts, h.poSegmentParts2);
    // Attached image instances and the count go even when the parts could not: the record
    // is gone.
    KS7_IMGIMAGEINSTANCE inst{};
    for (int32_t guard = 0; guard < 1 << 20 && FindAttachedInstance(key, &inst) == 0; ++guard)
        if (KS7_DelByKeyImgImageInstance(handle, &inst) != 0) break;
    KS7_SelectProject(handle);
    const int32_t counted = LowerFeatureCount(t);
    return parts != 0 ? parts : counted;
}

int32_t KS7_UpdateFeature(uint16_t handle, KS7_FEATURE* record) {
    if (!record || !record->geometryHolder) return KS7_RC_INVALID;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (KS7_ValidateRecord(9, record) != 0) return KS7_RC_INVALID;
    const uint32_t key = record->key;
    StoredFeatureT old;
    if (int32_t q = old.Load(key)) return q;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[16];
    const int32_t geometryType = record->GetGeometryType();
    if (int32_t q = KS7_FeatureIdTaken(t, record->id, geometryType, key)) return q;
    if (KS7_CheckReferences(9, record, 1) != 0) return KS7_RC_RELATIONS;
    KS7_FEATUREITEM oldItem;
    if (int32_t q = ItemOf(old.geometry.Get(), &oldItem)) return q;

    KS7_FEATURE& f = KS7_TakeFeatureRecord(*record);
    KS7_FIELD* list = KS7_FieldList(9);
    ClearFeatureFields(list);
    // The new geometry goes into new segment parts; the old ones stay until the record no
    // longer names them.
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> mainManager, heightManager;
    int32_t w = KS7_PrepareFeatureGeometry(&f, mainManager, heightManager);
    KS7_FEATUREITEM newItem;
    bool moved = false;
    if (w == 0) {
        GMP::RefPtrC<GMP::GeometryC> g;
        if (f.GetGeometry(g) != 0) g.Reset();
        w = ItemOf(g.Get(), &newItem);
    }
    if (w == 0 && (oldItem.slot != kNoSlot || newItem.slot != kNoSlot)) {
        if (oldItem.slot != kNoSlot && KS7_RemoveFeatureItem(oldItem, key) != 0) w = KS7_RC_INVALID;
        if (w == 0 && newItem.slot != kNoSlot && KS7_InsertFeatureItem(newItem, key) != 0) {
            if (oldItem.slot != kNoSlot) KS7_InsertFeatureItem(oldItem, key);
            w = KS7_RC_INVALID;
        }
        moved = w == 0;
    }
    if (w == 0) {
        f.geometryType = uint32_t(geometryType);
        list[KS7_FEATURE_BLOCK_FIELD].value = record->dataBlockLength ? record->dataBlock : nullptr;
        list[KS7_FEATURE_BLOCK_FIELD].length = record->dataBlock ? record->dataBlockLength : 0;
        t->recKind = kFeatureTag;
        t->curRecord = int32_t(key);
        w = KS7_UpdateRecord(16, list);
        if (w != 0 && moved) {
            // The index keeps naming what the record still holds.
            if (newItem.slot != kNoSlot) KS7_RemoveFeatureItem(newItem, key);
            if (oldItem.slot != kNoSlot) KS7_InsertFeatureItem(oldItem, key);
        }
    }
    ClearFeatureFields(list);
    if (w != 0) {
        KS7_DeleteSegmentParts(mainManager, heightManager);
    } else {
        record->geometryType = uint32_t(geometryType);
        for (auto* m : {&mainManager, &heightManager})
            if (*m) (*m)->SetKey(key);
        // The old parts are no longer named by the record.
        w = KS7_DeleteSegmentParts(old.f.geometryHolder->poSegmentParts, old.f.geometryHolder->poSegmentParts2);
    }
    KS7_LetGoOfFeatureRecord();
    return w;
}
