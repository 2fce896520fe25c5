// The feature insert: the id rule per geometry type, the geometry buffer (long curves in
// segment parts, terrain models in the geometry data file) and the feature's quad-tree item.
#include "access/KS7_InsertFeature.h"

#include "access/KS7_FeatureRead.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PrivateRecord.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"

#include "GMP_Envelope.h"
#include "GMP_Multipoint.h"
#include "GMP_Polyline.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"
#include "GMP_Terrain.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace ks7detail;

namespace {

constexpr uint8_t kNoSlot = 5;
constexpr uint8_t kFeatureTag = 50;

// The stored size of a curve's segments behind their flag byte, or false.
bool SectionSize(GMP::PolycurveC& curve, uint64_t* size) {
    uint32_t n = 0;
    if (curve.GetSegmentsSize(&n) < 0) return false;
    *size += uint64_t(n) + 1;
    return true;
}

// Stores the segments of one curve in segment parts of a new manager bound to the
// project's geometry data file.
int32_t StoreInParts(GMP::PolycurveC& curve, GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& manager) {
    GMP::SegmentsPartManagerKS7C* m = nullptr;
    try {
        m = new GMP::SegmentsPartManagerKS7C();
    } catch (const std::bad_alloc&) {
        return KS7_RC_NO_MEMORY;
    }
    manager = m;
    GMP::DataFileC* file = KS7_CurrentContext()->geometryFile;
    if (!file) return KS7_RC_NOT_FOUND;
    if (m->SetDataFile(file) < 0) return KS7_RC_INVALID;
    m->SetSpatialReference(curve.GetSpatialReferenceRef());
    // The segments go into the manager's parts; the caller's curve keeps its own (a curve
    // is attached to a store only while it has no segments, the reading direction).
    if (curve.CommitSegments(m) < 0) return KS7_RC_INVALID;
    return 0;
}

// The curves of a geometry of type 4, 5 or 6 and their stored size (object block and
// segment sections with their flags), or 3334.
int32_t CurvesOf(GMP::GeometryC& g, GMP::PolycurveC* (&curves)[2], uint64_t* size) {
    auto* curve = dynamic_cast<GMP::PolycurveC*>(&g);
    if (!curve) return KS7_RC_INVALID;
    curves[0] = curve;
    *size = g.GetSizeMax();
    if (!SectionSize(*curve, size)) return KS7_RC_INVALID;
    if (g.GetType() == GMP::GMP_POLYLINE3D) {
        auto* line = dynamic_cast<GMP::Polyline3DC*>(&g);
        if (!line || !line->GetSecondPolyline()) return KS7_RC_INVALID;
        curves[1] = line->GetSecondPolyline();
        if (!SectionSize(*curves[1], size)) return KS7_RC_INVALID;
    }
    return 0;
}


// Is record number key used by any record of the table?
bool NumberTaken(KS7_TABLE* t, uint32_t key) {
    if (key > uint32_t(INT32_MAX)) return true;
    t->curRecord = int32_t(key);
    bool taken = KS7_TblRefreshCurrent(t) == 0;
    t->curRecord = -1;
    return taken;
}

}  // namespace

int32_t KS7_DeleteSegmentParts(const GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& mainManager,
                               const GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& heightManager) {
    int32_t answer = 0;
    for (const auto* m : {&mainManager, &heightManager})
        if (*m && (*m)->Clear() < 0) answer = KS7_RC_INVALID;
    return answer;
}

KS7_FEATURE& KS7_TakeFeatureRecord(const KS7_FEATURE& record) {
    KS7_FEATURE& f = KS7_CurrentContext()->feature;
    f = record;
    // The feature's own block is written from the caller's structure, not from a copy.
    std::free(f.dataBlock);
    f.dataBlock = nullptr;
    f.dataBlockLength = 0;
    return f;
}

void KS7_LetGoOfFeatureRecord() {
    KS7_FEATUREGEOMETRY* h = KS7_CurrentContext()->feature.geometryHolder;
    if (!h) return;
    h->poGeometry.Reset();
    h->poSegmentParts.Reset();
    h->poSegmentParts2.Reset();
}

int32_t KS7_FeatureIdTaken(KS7_TABLE* t, const char* id, int32_t geometryType, uint32_t self) {
    if (KS7_TblFind(t, 1, id, 'N', 1) != 0) return 0;
    // The feature's id and geometry type only, through a private copy of the list.
    constexpr int32_t kTypeField = 16;
    const int32_t n = int32_t(std::size(KS7_FORMAT_FEATURE));
    const size_t size = BufferSizeOf(KS7_FORMAT_FEATURE, n, sizeof(KS7_FEATURE));
    for (int32_t guard = 0; guard < 1 << 24; ++guard) {
        if (KS7_TblRefreshCurrent(t) == 0 && t->recKind == kFeatureTag) {
            PrivateRecordT rec(KS7_FORMAT_FEATURE, n);
            if (rec.Read(t, size, [](int32_t i) { return i == 0 || i == kTypeField; }) != 0) return KS7_RC_INVALID;
            const auto* got = reinterpret_cast<const KS7_FEATURE*>(rec.bytes.data());
            if (std::strncmp(got->id, id, sizeof got->id) != 0) return 0;
            if (int32_t(got->geometryType) == geometryType && uint32_t(t->curRecord) != self) return KS7_RC_TAKEN;
        }
        if (KS7_TblStep(t, 1, 1) != 0) return 0;
    }
    return 0;
}

KS7_FEATUREITEM KS7_FeatureItemOf(const GMP::GeometryC* g) {
    KS7_FEATUREITEM item;
    if (!g) return item;
    GMP::EnvelopeC e;
    if (g->GetEnvelope(e) < 0 || e.IsEmpty()) return item;
    const GMP::RefPtrC<GMP::SpatialReferenceC>& ref = g->GetSpatialReferenceRef();
    if (!ref) return item;
    const uint32_t kind = ref->GetSystemKind(), subKind = ref->GetDatumKind();
    item.slot = KS7_FeatureIndexSlot(&kind, &subKind);
    item.minX = e.GetMinX();
    item.minY = e.GetMinY();
    item.maxX = e.GetMaxX();
    item.maxY = e.GetMaxY();
    switch (g->GetType()) {
    case 0: item.itemClass = 0; break;
    case 1: item.itemClass = 1; break;
    case 2: item.itemClass = 2; break;
    case 4: case 5: item.itemClass = 4; break;
    case 6: case 7: item.itemClass = 8; break;
    default: break;
    }
    return item;
}

namespace {

GMP::QuadTreeRectC RectOf(const KS7_FEATUREITEM& item, uint32_t key) {
    GMP::QuadTreeRectC r(item.minX, item.minY, item.maxX, item.maxY);
    // Classes the rectangle does not take (0, 1) leave its own.
    if (item.itemClass >= 0) r.SetType(item.itemClass);
    r.m_ulKey1 = key;
    return r;
}

}  // namespace

int32_t KS7_InsertFeatureItem(const KS7_FEATUREITEM& item, uint32_t key) {
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(item.slot);
    if (!tree) return KS7_RC_INVALID;
    GMP::QuadTreeRectC r = RectOf(item, key);
    return tree->Insert(r) == GMP::S_OK ? 0 : int32_t(KS7_RC_INVALID);
}

int32_t KS7_RemoveFeatureItem(const KS7_FEATUREITEM& item, uint32_t key) {
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(item.slot);
    if (!tree) return KS7_RC_INVALID;
    GMP::QuadTreeRectC r = RectOf(item, key);
    return tree->Remove(r) == GMP::S_OK ? 0 : int32_t(KS7_RC_INVALID);
}

int32_t KS7_PrepareFeatureGeometry(KS7_FEATURE* record, GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& mainManager,
                                   GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& heightManager) {
    if (!record || !record->geometryHolder) return KS7_RC_INVALID;
    KS7_FEATUREGEOMETRY& h = *record->geometryHolder;
    GMP::RefPtrC<GMP::GeometryC> g;
    if (h.poGeometry || h.pBuffer) {
        // A stored buffer that cannot be decoded is no geometry to write (5 stays: a kind
        // the store does not provide).
        if (uint16_t r = record->GetGeometry(g))
            return r == KS7_RC_NOT_PROVIDED || r == KS7_RC_NO_MEMORY ? int32_t(r) : int32_t(KS7_RC_INVALID);
    }
    if (g) {
        switch (g->GetType()) {
        case GMP::GMP_MULTIPOINT:
            if (!dynamic_cast<GMP::MultipointC*>(g.Get())) return KS7_RC_INVALID;
            break;
        case GMP::GMP_POLYLINE2D:
        case GMP::GMP_POLYLINE3D:
        case GMP::GMP_AREA2D: {
            GMP::PolycurveC* curves[2] = {};
            uint64_t size = 0;
            if (int32_t r = CurvesOf(*g, curves, &size)) return r;
            if (size < KS7_DATA_OBJECT_CAPACITY) break;   // written inline
            if (int32_t r = StoreInParts(*curves[0], mainManager)) return r;
            if (curves[1])
                if (int32_t r = StoreInParts(*curves[1], heightManager)) return r;
            break;
        }
        case 7:
            return KS7_RC_NOT_PROVIDED;
        case GMP::GMP_TERRAINMODEL: {
            auto* terrain = dynamic_cast<GMP::TerrainModelC*>(g.Get());
            if (!terrain) return KS7_RC_INVALID;
            GMP::DataFileC* file = KS7_CurrentContext()->geometryFile;
            if (!file) return KS7_RC_NOT_FOUND;
            if (terrain->SaveToDataFile(file, nullptr) < 0) return KS7_RC_INVALID;
            break;
        }
        default:
            return KS7_RC_INVALID;
        }
    }
    if (uint16_t r = KS7_WriteFeatureGeometry(g, mainManager, heightManager, &h.usBufferLength, &h.pBuffer))
        return r;
    h.poSegmentParts = mainManager;
    h.poSegmentParts2 = heightManager;
    KS7_FIELD* list = KS7_FieldList(9);
    list[KS7_FEATURE_GEOMETRY_FIELD].value = h.pBuffer;
    list[KS7_FEATURE_GEOMETRY_FIELD].length = h.pBuffer ? h.usBufferLength : 0;
    return 0;
}

int32_t KS7_AddFeature(uint16_t handle, KS7_FEATURE* record) {
    if (!record) return KS7_RC_NULL;
    record->geometryType = 0;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (KS7_OpenTable(16) != 0 && (r = KS7_CreateTable(16)) != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[16];
    if (KS7_ValidateRecord(9, record) != 0) return KS7_RC_INVALID;
    uint32_t key = record->key;
    if (key != 0 && NumberTaken(t, key)) return KS7_RC_TAKEN;
    // A feature id is unique per geometry type.
    const int32_t geometryType = record->GetGeometryType();
    if (int32_t q = KS7_FeatureIdTaken(t, record->id, geometryType, 0)) return q;
    if (KS7_CheckReferences(9, record, 1) != 0) return KS7_RC_RELATIONS;

    KS7_FEATURE& f = KS7_TakeFeatureRecord(*record);
    KS7_FIELD* list = KS7_FieldList(9);
    list[KS7_FEATURE_BLOCK_FIELD].value = record->dataBlockLength ? record->dataBlock : nullptr;
    list[KS7_FEATURE_BLOCK_FIELD].length = record->dataBlock ? record->dataBlockLength : 0;
    list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr;
    list[KS7_FEATURE_GEOMETRY_FIELD].length = 0;
    t->recKind = kFeatureTag;

    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> mainManager, heightManager;
    int32_t w = KS7_PrepareFeatureGeometry(&f, mainManager, heightManager);
    KS7_FEATUREITEM item;
    if (w == 0) {
        record->geometryType = uint32_t(geometryType);
        f.geometryType = uint32_t(geometryType);
        if (c->pointOption == 1) {
            GMP::RefPtrC<GMP::GeometryC> g;
            if (f.GetGeometry(g) == 0) item = KS7_FeatureItemOf(g.Get());
            w = KS7_ReadySpatialIndex(item.slot);
            // The item carries the number the write will use: a feature without a
            // reserved key takes the table's next number first.
            if (w == 0 && item.slot != kNoSlot && key == 0) {
                int32_t s = KS7_TblNextRecordNumber(t);
                if (s != 0) w = KS7_MapWriteStatus(s < 0 ? s : -s);
                else key = uint32_t(t->recNo);
            }
            if (w == 0 && item.slot != kNoSlot) w = KS7_InsertFeatureItem(item, key);
        }
    }
    if (w == 0) {
        if (key != 0) t->requestedRecNo = int32_t(key);
        w = KS7_InsertRecord(16, list);
        t->requestedRecNo = -1;
        // The index never names a record that does not exist.
        if (w != 0 && item.slot != kNoSlot) KS7_RemoveFeatureItem(item, key);
    }
    list[KS7_FEATURE_BLOCK_FIELD].value = nullptr;
    list[KS7_FEATURE_BLOCK_FIELD].length = 0;
    list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr;
    list[KS7_FEATURE_GEOMETRY_FIELD].length = 0;
    int32_t answer = w;
    if (w != 0) {
        KS7_DeleteSegmentParts(mainManager, heightManager);
    } else {
        const uint32_t stored = uint32_t(t->curRecord);
        f.key = stored;
        record->key = stored;
        for (auto* m : {&mainManager, &heightManager})
            if (*m) (*m)->SetKey(stored);
        KS7_TABLEINFO info;
        answer = KS7_ReadTableInfo(t, &info, 1);
        if (answer == 0) {
            ++info.counts[0];
            answer = KS7_WriteTableInfo(t, &info, 1);
        }
    }
    KS7_LetGoOfFeatureRecord();
    return answer;
}

int32_t KS7_LoadStoredFeature(uint32_t key, KS7_FEATURE& out) {
    if (!out.geometryHolder) return KS7_RC_INVALID;
    // The find makes the feature current; the load with members fills the context's
    // feature, and the assignment duplicates its block and geometry buffer.
    uint32_t k = key;
    if (KS7_FindByKey(9, &k) != 0) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t r = KS7_LoadFeatureRecord(1)) return r;
    out = KS7_CurrentContext()->feature;
    if (KS7_CurrentContext()->feature.dataBlock && !out.dataBlock) return KS7_RC_NO_MEMORY;
    return 0;
}
