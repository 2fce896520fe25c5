// The spatial find and the walk over its searches.
#include "access/KS7_SpatialFind.h"

#include "project/KS7_GeometryStore.h"

#include "GMP_Envelope.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_QuadTreeSearch.h"

#include <new>

namespace {

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }

// Item classes of the quad-tree queries.
constexpr uint32_t kPointItems = 1;
constexpr uint32_t kFeatureItems = 30;

// The types whose read keys change with the type's (points 6, 7, 28; features 9, 11).
int32_t ReadKeyTypes(int32_t type, int32_t (&out)[3]) {
    if (type == 9) {
        out[0] = 9, out[1] = 11;
        return 2;
    }
    out[0] = 6, out[1] = 7, out[2] = 28;
    return 3;
}

// Loads index k, creating it when it cannot be loaded: 0; the second load's failure; -1
// when the index can be neither loaded nor created (the area then chooses no index).
int32_t ReadyIndex(int32_t k) {
    if (KS7_LoadSpatialIndex(k) == 0) return 0;
    if (KS7_CreateSpatialIndex(k) != 0) return -1;
    return KS7_LoadSpatialIndex(k);
}

}  // namespace

int32_t KS7_SpatialIndexOfKind(uint8_t kind, uint8_t subKind) {
    if (kind == 2 && subKind == 0) return 0;
    if (kind == 3 && subKind == 1) return 1;
    if (kind == 3 && subKind == 2) return 2;
    return -1;
}

uint32_t KS7_SpatialFind(int32_t type, KS7_POSITION* pos) {
    if (!pos) return KS7_RC_NULL;
    if (type == 6) return KS7_RC_BAD_SELECTOR;
    if (type != 7 && type != 9 && type != 28) return KS7_RC_BAD_PARAM;
    KS7_PROJECT* c = Ctx();
    const bool points = type != 9;
    const KS7_AREASLOT* areas = points ? c->filters.point.areas : c->filters.feature.areas;
    const KS7_REFERENCEAREA& reference = c->filters.point.reference;
    const bool referenceMode = points && c->filters.point.areaMode == 1;
    int32_t types[3];
    const int32_t nTypes = ReadKeyTypes(type, types);
    const uint32_t remembered = c->readKeys[type];
    for (int32_t i = 0; i < nTypes; ++i) c->readKeys[types[i]] = KS7_KEY_SPATIAL;
    pos->keyNo = KS7_KEY_SPATIAL;
    auto clearBlocks = [&] {
        pos->recNo = 0;
        KS7_PositionBlockOf(c, type).recNo = 0;
        if (points) KS7_PositionBlockOf(c, 28).recNo = 0;
    };
    auto end = [&](uint32_t answer) {
        for (int32_t i = 0; i < nTypes; ++i) c->readKeys[types[i]] = remembered;
        clearBlocks();
        return answer;
    };

    KS7_SPATIALSEARCH found[3];
    int32_t nFound = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const KS7_AREASLOT& slot = areas[k];
        int32_t index = -1;
        if (slot.set) {
            index = KS7_SpatialIndexOfKind(slot.kind, slot.subKind);
            if (referenceMode && (slot.kind != reference.kind || slot.subKind != reference.subKind)) index = -1;
        } else if (referenceMode) {
            index = KS7_SpatialIndexOfKind(reference.kind, reference.subKind);
        }
        if (index >= 0) {
            const int32_t ready = ReadyIndex(index);
            if (ready > 0) return end(uint32_t(ready));
            if (ready < 0) index = -1;
        }
        if (index < 0) {
            if (k == 0) return end(KS7_RC_INVALID);
        } else if (slot.set || referenceMode) {
            // The nearest search from the reference point takes no window (the library's
            // nearest search walks the whole index outwards).
            GMP::EnvelopeC window;
            if (slot.set && !referenceMode) {
                // Feature areas hold each corner's two values the other way round.
                if (points)
                    window.Set2D(slot.x1, slot.y1, slot.x2, slot.y2);
                else
                    window.Set2D(slot.y1, slot.x1, slot.y2, slot.x2);
            }
            GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(index);
            KS7_SPATIALSEARCH search(new (std::nothrow) GMP::QuadTreeSearchC());
            if (!search || GMP::QuadTreeSearchC::Create(*search) < 0) return end(KS7_RC_NO_MEMORY);
            GMP::StatusT hr;
            if (referenceMode) {
                const GMP::Point3DC at(reference.x, reference.y, GMP::GetUndefinedValue());
                hr = tree->SearchNearest(points ? kPointItems : kFeatureItems, window, at, *search);
            } else {
                hr = tree->Search(points ? kPointItems : kFeatureItems, window, *search);
            }
            if (hr == GMP::S_OK) found[nFound++] = std::move(search);
        }
        // In area mode 1 only the first slot is queried; a second area is refused.
        if (referenceMode) {
            if (areas[1].set || areas[2].set) return end(KS7_RC_INVALID);
            break;
        }
    }
    if (nFound == 0) return end(KS7_RC_RECORD_NOT_FOUND);
    std::vector<KS7_SPATIALSEARCH>& list = c->geometryCache;
    pos->recNo = uint32_t(4 * list.size());
    for (KS7_SPATIALSEARCH& s : found) list.push_back(std::move(s));
    KS7_PositionBlockOf(c, type).recNo = pos->recNo;
    KS7_PositionBlockOf(c, type).keyNo = KS7_KEY_SPATIAL;
    return 0;
}

// ---------------------------------------------------------------------------------------
bool KS7_SPATIALWALK::Start(const KS7_POSITION& pos) {
    const std::vector<KS7_SPATIALSEARCH>& list = Ctx()->geometryCache;
    first = pos.recNo / 4;
    entry = pos.recNo % 4;
    return uint64_t(first) + 3 <= list.size() && list[first] && entry < 3;
}

uint16_t KS7_SPATIALWALK::Next(bool restart, uint32_t* recNo, int32_t* kind) {
    std::vector<KS7_SPATIALSEARCH>& list = Ctx()->geometryCache;
    if (uint64_t(first) + 3 > list.size()) return KS7_RC_NO_RECORD;
    GMP::RefPtrC<GMP::QuadTreeObjectC> item;
    while (entry < 3) {
        GMP::QuadTreeSearchC* s = list[first + entry].get();
        if (s && restart && s->First() < 0) s = nullptr;
        restart = false;
        if (s && s->Next(item, 0, false) == GMP::S_OK && item) {
            *recNo = item->m_ulKey1;
            *kind = item->GetType();
            return 0;
        }
        // The next entry of the group from its first result.
        ++entry;
        restart = true;
    }
    return KS7_RC_NO_RECORD;
}
