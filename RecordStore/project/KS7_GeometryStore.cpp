// Spatial indexes of a project and the geometry cache of its context.
#include "project/KS7_GeometryStore.h"

#include "project/KS7_ProjectTables.h"

#include "table/KS7_Journal.h"

#include "GMP_DataFile.h"
#include "GMP_Geometry.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"

#include <new>

namespace {

uint32_t g_option = 0;

// Quad-tree setting 30: the rectangle-set capacity.
constexpr uint32_t kOptionSetting = 30;

// The geometry storage's write mode for the project's table write mode (3, 1, 0).
uint32_t DataFileMode(const KS7_PROJECT* c) {
    return c->securityMode == 3 ? 2 : c->securityMode == 1 ? 1 : 0;
}

void Configure(const KS7_PROJECT* c, GMP::QuadTreeIndexC& t) {
    if (g_option) t.SetCapacity(kOptionSetting, g_option);
    t.SetWriteMode(DataFileMode(c));
    // Within a journal epoch nothing reaches the files before the commit: the tree keeps
    // its changes in memory and the commit saves them once.
    t.SetDeferredSave(KS7_JournalActive(c->journal));
}

// Writes header k into the data object of header-object id k (a new object when the id is
// 0, whose id the entry then keeps). False when the write fails.
bool WriteHeaderObject(KS7_PROJECT* c, int32_t k) {
    uint8_t bytes[KS7_INDEX_HEADER_SIZE];
    KS7_EncodeIndexHeader(c->indexHeaders[k], bytes);
    GMP::DataObjectC obj(c->spatialIndexFile, int32_t(c->entry.indexHeaderIds[k]));
    if (obj.Write(bytes, KS7_INDEX_HEADER_SIZE) < 0 || obj.Save(nullptr, nullptr) < 0) return false;
    if (c->entry.indexHeaderIds[k] != uint32_t(obj.GetId())) {
        c->entry.indexHeaderIds[k] = uint32_t(obj.GetId());
        c->entry.entryChanged = 1;
    }
    return true;
}

// Flushes the tree of slot k, takes its root position into the header, destroys it and
// rewrites the header object. False when the tree or its header could not be saved (the
// header then keeps the root of the last save that succeeded).
bool SaveSlot(KS7_PROJECT* c, int32_t k) {
    GMP::QuadTreeIndexC*& t = c->quadTrees[k];
    if (!t) return true;
    int32_t root = 0;
    const bool saved = c->spatialIndexFile && t->Save(nullptr, &root) >= 0;
    delete t;
    t = nullptr;
    if (!saved) return false;
    if (k >= KS7_INDEX_SLOTS) return true;
    c->indexHeaders[k].rootPosition = uint32_t(root);
    return WriteHeaderObject(c, k);
}

void ForgetSlot(KS7_PROJECT* c, int32_t k) {
    c->indexHeaders[k] = KS7_INDEXHEADER{};
    c->entry.indexHeaderIds[k] = 0;
    delete c->quadTrees[k];
    c->quadTrees[k] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
bool KS7_IndexSlotKind(int32_t slot, uint8_t* kind, uint8_t* parameter) {
    static constexpr uint8_t kKinds[KS7_INDEX_SLOTS][2] = {{0, 2}, {1, 3}, {2, 3}};
    if (slot < 0 || slot >= KS7_INDEX_SLOTS) return false;
    *kind = kKinds[slot][0];
    *parameter = kKinds[slot][1];
    return true;
}

void KS7_EncodeIndexHeader(const KS7_INDEXHEADER& h, uint8_t (&b)[KS7_INDEX_HEADER_SIZE]) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(h.rootPosition >> (8 * i));
    b[4] = h.versionLow;
    b[5] = h.versionHigh;
    b[6] = h.kind;
    b[7] = h.parameter;
    b[8] = h.reserved;
}

uint16_t KS7_DecodeIndexHeader(KS7_INDEXHEADER* h, const uint8_t* b, uint32_t length) {
    if (!h || !b || length < KS7_INDEX_HEADER_SIZE) return KS7_RC_NOT_FOUND;
    h->rootPosition = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    h->versionLow = b[4];
    h->versionHigh = b[5];
    h->kind = b[6];
    h->parameter = b[7];
    h->reserved = b[8];
    return 0;
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_CreateSpatialIndex(int32_t slot) {
    KS7_PROJECT* c = KS7_CurrentContext();
    uint8_t kind = 0, parameter = 0;
    if (!c || !KS7_IndexSlotKind(slot, &kind, &parameter)) return KS7_RC_INVALID;
    uint16_t r = KS7_OpenTable(22);
    if (r == KS7_RC_NOT_FOUND) r = KS7_CreateTable(22);
    if (r != 0) return r;
    if (!c->spatialIndexFile) return KS7_RC_NOT_FOUND;
    KS7_INDEXHEADER& h = c->indexHeaders[slot];
    const uint8_t* version = KS7_VersionRecord(1);
    h = KS7_INDEXHEADER{};
    h.kind = kind;
    h.parameter = parameter;
    h.versionLow = version[0];
    h.versionHigh = version[1];
    // A tree already loaded in the slot is replaced by the new one.
    delete c->quadTrees[slot];
    c->quadTrees[slot] = nullptr;
    auto* t = new (std::nothrow) GMP::QuadTreeIndexC;
    if (!t || GMP::QuadTreeIndexC::Create(*t, c->spatialIndexFile) < 0) {
        delete t;
        ForgetSlot(c, slot);
        return KS7_RC_CREATE_FAILED;
    }
    Configure(c, *t);
    int32_t root = 0;
    if (t->Save(nullptr, &root) < 0) {
        delete t;
        ForgetSlot(c, slot);
        return KS7_RC_CREATE_FAILED;
    }
    c->quadTrees[slot] = t;
    h.rootPosition = uint32_t(root);
    // A new header object: its id goes into the entry, which the close writes back.
    c->entry.indexHeaderIds[slot] = 0;
    if (!WriteHeaderObject(c, slot)) {
        ForgetSlot(c, slot);
        return KS7_RC_CREATE_FAILED;
    }
    c->entry.entryChanged = 1;
    return 0;
}

uint16_t KS7_LoadSpatialIndex(int32_t slot) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (!c || slot < 0 || slot >= KS7_INDEX_SLOTS) return KS7_RC_NOT_FOUND;
    if (c->quadTrees[slot]) return 0;
    uint16_t r = KS7_OpenTable(22);
    if (r != 0) return r;
    if (!c->spatialIndexFile) return KS7_RC_NOT_FOUND;
    const int32_t id = int32_t(c->entry.indexHeaderIds[slot]);
    if (id <= 0) return KS7_RC_NOT_FOUND;
    KS7_INDEXHEADER h;
    {
        GMP::DataObjectC obj;
        if (obj.Load(id, c->spatialIndexFile) < 0) return KS7_RC_NOT_FOUND;
        if (KS7_DecodeIndexHeader(&h, obj.GetData(), obj.GetLength()) != 0) return KS7_RC_NOT_FOUND;
    }
    // Foreign only when both version bytes differ.
    const uint8_t* version = KS7_VersionRecord(1);
    if (h.versionLow != version[0] && h.versionHigh != version[1]) return KS7_RC_NOT_FOUND;
    auto* t = new (std::nothrow) GMP::QuadTreeIndexC;
    if (!t || GMP::QuadTreeIndexC::Create(*t, c->spatialIndexFile) < 0 ||
        t->Load(int32_t(h.rootPosition), c->spatialIndexFile) < 0) {
        delete t;
        ForgetSlot(c, slot);
        return KS7_RC_CREATE_FAILED;
    }
    Configure(c, *t);
    c->quadTrees[slot] = t;
    c->indexHeaders[slot] = h;
    return 0;
}

uint16_t KS7_SaveSpatialIndex(int32_t slot) {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (c && slot >= 0 && slot < KS7_INDEX_TREE_SLOTS && !SaveSlot(c, slot)) return KS7_RC_CLOSE_FAILED;
    return 0;
}

bool KS7_SaveSpatialIndexes(KS7_PROJECT* c) {
    if (!c) return true;
    bool ok = true;
    for (int32_t k = 0; k < 5; ++k) ok = SaveSlot(c, k) && ok;
    return ok;
}

void KS7_DeferSpatialIndexSaves(KS7_PROJECT* c) {
    if (!c) return;
    for (GMP::QuadTreeIndexC* t : c->quadTrees)
        if (t) t->SetDeferredSave(KS7_JournalActive(c->journal));
}

bool KS7_SpatialIndexesChanged(const KS7_PROJECT* c) {
    if (!c) return false;
    for (const GMP::QuadTreeIndexC* t : c->quadTrees)
        if (t && t->HasUnsavedChanges()) return true;
    return false;
}

GMP::QuadTreeIndexC* KS7_SpatialIndex(int32_t slot) {
    KS7_PROJECT* c = KS7_CurrentContext();
    return c && slot >= 0 && slot < KS7_INDEX_TREE_SLOTS ? c->quadTrees[slot] : nullptr;
}

void KS7_SetGeometryStoreOption(uint32_t value) { g_option = value; }
uint32_t KS7_GetGeometryStoreOption() { return g_option; }

// ---------------------------------------------------------------------------------------
void KS7_SPATIALSEARCHDELETE::operator()(GMP::QuadTreeSearchC* search) const {
    if (!search) return;
    GMP::QuadTreeSearchC::Delete(*search);
    delete search;
}

uint32_t KS7_FreeGeometryCacheSlot(std::vector<KS7_SPATIALSEARCH>& cache, uint32_t first) {
    uint32_t released = 0;
    if (cache.size() >= uint64_t(first) + 3) {
        for (uint64_t i = first; i < uint64_t(first) + 3; ++i) {
            if (!cache[i]) continue;
            cache[i].reset();
            ++released;
        }
    }
    while (cache.size() > 3 && cache.size() % 3 == 0 && !cache[cache.size() - 1] &&
           !cache[cache.size() - 2] && !cache[cache.size() - 3])
        cache.resize(cache.size() - 3);
    return released;
}

void KS7_ResetGeometryCache(std::vector<KS7_SPATIALSEARCH>& cache) {
    cache.clear();
    cache.resize(3);
}

uint16_t KS7_FreeFeatureGeometryCache(uint16_t handle, int32_t type, const KS7_GEOMETRYREF& ref) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (type != 7 && type != 9 && type != 28) return KS7_RC_BAD_PARAM;
    if (ref.tag != KS7_GEOMETRY_REF_TAG) return KS7_RC_INVALID;
    KS7_FreeGeometryCacheSlot(KS7_CurrentContext()->geometryCache, ref.position / 4);
    return 0;
}
