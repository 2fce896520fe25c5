// The feature record's load, filter test, read and find.
#include "access/KS7_FeatureRead.h"

#include "access/KS7_FeatureRefresh.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_SpatialFind.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_ProjectTables.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }
constexpr int32_t kFeatureTable = 16;
constexpr uint8_t kFeatureTag = 50;
constexpr int32_t kBlockField = 18;

bool FilterOn() { return Ctx()->filters.readOption[9] != 0; }

// The geometry read refreshes linked vertices through the point reads of this layer.
const bool kRefresherSet = [] {
    KS7_SetGeometryRefresher([](uint16_t handle, const GMP::RefPtrC<GMP::GeometryC>& g) -> int32_t {
        return KS7_RefreshFeatureGeometry(handle, g);
    });
    return true;
}();

}  // namespace

uint16_t KS7_LoadFeatureRecord(uint16_t loadMembers) {
    KS7_PROJECT* c = Ctx();
    KS7_TABLE* t = &c->tables[kFeatureTable];
    KS7_FIELD* list = KS7_FieldList(9);
    if (!list) return KS7_RC_BAD_PARAM;
    KS7_FEATURE& f = c->feature;
    // The previous record's block went to its receivers as copies.
    KS7_ReleaseFeatureBlock(&f);
    KS7_FIELD& block = list[kBlockField];
    KS7_FIELD& geometry = list[KS7_FEATURE_GEOMETRY_FIELD];
    auto unbind = [&] {
        block.value = nullptr, block.length = 0;
        geometry.value = nullptr, geometry.length = 0;
    };
    unbind();
    int32_t r = KS7_TblReadCurrent(t, list);
    if (r != 0) {
        unbind();
        return r == KS7_ERR_NO_CURRENT ? KS7_RC_NO_RECORD : KS7_RC_INVALID;
    }
    f.key = uint32_t(t->curRecord);
    const uint16_t blockLength = block.length, geometryLength = geometry.length;
    unbind();
    if (loadMembers != 1) return 0;
    // Measured by the first read, read into blocks of their own by the second.
    uint8_t* own = blockLength ? static_cast<uint8_t*>(std::malloc(blockLength)) : nullptr;
    uint8_t* bytes = geometryLength ? static_cast<uint8_t*>(std::malloc(geometryLength)) : nullptr;
    if ((blockLength && !own) || (geometryLength && !bytes)) {
        std::free(own);
        std::free(bytes);
        return KS7_RC_NO_MEMORY;
    }
    block.value = own, block.length = blockLength;
    geometry.value = bytes, geometry.length = geometryLength;
    r = (own || bytes) ? KS7_TblReadCurrent(t, list) : 0;
    const uint16_t readBlock = block.length, readGeometry = geometry.length;
    unbind();
    uint16_t answer = r == 0 ? 0 : r == KS7_ERR_NO_CURRENT ? KS7_RC_NO_RECORD : KS7_RC_INVALID;
    if (answer == 0) {
        f.dataBlock = readBlock ? own : nullptr;
        f.dataBlockLength = f.dataBlock ? readBlock : 0;
        if (!f.dataBlock) std::free(own);
        answer = KS7_FillFeatureGeometryHolder(f, bytes, bytes ? readGeometry : 0);
    } else {
        std::free(own);
    }
    std::free(bytes);
    f.key = uint32_t(t->curRecord);
    return answer;
}

uint16_t KS7_ReleaseFeatureBlock(KS7_FEATURE* record) {
    if (!record || !record->dataBlock || !record->dataBlockLength) return KS7_RC_INVALID;
    std::free(record->dataBlock);
    record->dataBlock = nullptr;
    record->dataBlockLength = 0;
    return 0;
}

uint16_t KS7_FreeBlobFeature(uint16_t handle, KS7_FEATURE* record) {
    if (uint16_t r = KS7_SelectProject(handle)) return r;
    return KS7_ReleaseFeatureBlock(record);
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_TestFeature(const KS7_FEATURE& f) {
    if (!FilterOn()) return 0;
    const KS7_FEATUREFILTER& b = Ctx()->filters.feature;
    if (b.selectionCount) {
        bool in = false;
        for (uint16_t i = 0; i < b.selectionCount && !in; ++i) {
            if (b.selectionKeys)
                in = b.selectionKeys[i] == f.key;
            else if (b.selectionIds)
                in = std::strncmp(b.selectionIds[i], f.id, sizeof f.id) == 0;
        }
        if (!in) return KS7_RC_RECORD_NOT_FOUND;
    }
    if (KS7_TestCodeLists(3, f.key, b.groupCount, b.groupKeys, b.descriptorCount, b.descriptorKeys) != 0)
        return KS7_RC_RECORD_NOT_FOUND;
    if (KS7_TestMasks(b.flagsIncMode, b.flagsIncMask, b.flagsExcMode, b.flagsExcMask, f.flags))
        return KS7_RC_RECORD_NOT_FOUND;
    if (KS7_InList(b.geometryTypeMode, b.geometryTypeCount, b.geometryTypes, 4, 20, f.geometryType))
        return KS7_RC_RECORD_NOT_FOUND;
    if (KS7_InList(b.byteMode, b.byteCount, b.bytes, 1, 18, f.byteAttribute)) return KS7_RC_RECORD_NOT_FOUND;
    return 0;
}

uint16_t KS7_PreTestFeature(uint32_t direction, bool* end) {
    if (end) *end = false;
    if (!FilterOn()) return 0;
    const KS7_FEATUREFILTER& b = Ctx()->filters.feature;
    if (b.selectionCount == 0) return 0;
    KS7_TABLE* t = &Ctx()->tables[kFeatureTable];
    const uint32_t key = Ctx()->readKeys[9];
    // The entry against each listed value: in the list, or how it lies to all of them.
    bool in = false, belowAll = true, aboveAll = true;
    if (key == KS7_KEY_RECORDS && b.selectionKeys) {
        const uint32_t recNo = uint32_t(t->curRecord);
        for (uint16_t i = 0; i < b.selectionCount; ++i) {
            in = in || b.selectionKeys[i] == recNo;
            belowAll = belowAll && recNo < b.selectionKeys[i];
            aboveAll = aboveAll && recNo > b.selectionKeys[i];
        }
    } else if (key == 1 && !b.selectionKeys && b.selectionIds) {
        KS7_RefreshKeyBuffer(t, 1);
        char id[sizeof b.selectionIds[0]] = {};
        std::memcpy(id, t->keyBuf, sizeof id - 1);
        for (uint16_t i = 0; i < b.selectionCount; ++i) {
            char listed[sizeof b.selectionIds[0]] = {};
            std::memcpy(listed, b.selectionIds[i], sizeof listed - 1);
            const int32_t order = KS7_KeyCompare(t, 1, t->keyTypes[1], id, listed);
            in = in || order == 0;
            belowAll = belowAll && order < 0;
            aboveAll = aboveAll && order > 0;
        }
    } else {
        return 0;
    }
    if (in) return 0;
    if (end) *end = (direction == 1 && aboveAll) || (direction == 2 && belowAll);
    return KS7_RC_RECORD_NOT_FOUND;
}

uint16_t KS7_TestFeatureItemKind(int32_t kind) {
    const KS7_FEATUREFILTER& b = Ctx()->filters.feature;
    if (!FilterOn() || b.geometryTypeCount == 0 || b.geometryTypeMode == 0) return 0;
    // Item kinds to geometry types; a curve matches both polylines, an area 6 and 7.
    const int32_t type = kind == 8 ? 6 : kind;
    bool found = false;
    for (uint32_t i = 0; i < b.geometryTypeCount && i < 20 && !found; ++i) {
        const uint32_t v = b.geometryTypes[i];
        found = int64_t(v) == type || (type == 4 && v == 5) || (type == 6 && v == 7);
    }
    return (b.geometryTypeMode == 1) == found ? 0 : KS7_RC_RECORD_NOT_FOUND;
}

// ---------------------------------------------------------------------------------------
uint32_t KS7_ReadFeature(uint16_t handle, KS7_FEATURE* record, KS7_POSITION* pos, uint32_t mode,
                         uint32_t scanLimit) {
    if (!record || !pos) return KS7_RC_NULL;
    if (mode > 4) return KS7_RC_BAD_PARAM;
    const KS7_POSITION keptPos = *pos;
    if (uint16_t r = KS7_SelectProject(handle)) return r;
    KS7_PROJECT* c = Ctx();
    if (uint16_t open = KS7_OpenTableForLookup(kFeatureTable, KS7_RC_NO_RECORD)) return open;
    KS7_TABLE* t = &c->tables[kFeatureTable];
    KS7_FEATURE& f = c->feature;
    // The caller's feature is written only on success, so a failed read leaves it as it
    // was passed.
    auto fail = [&]() -> uint32_t {
        if (mode == 1 || mode == 2) {
            f.copyFields(*record);
            if (f.geometryHolder) f.geometryHolder->poGeometry.Reset();
        }
        KS7_PositionBlockOf(c, 9).recNo = 0;
        KS7_PositionBlockOf(c, 11).recNo = 0;
        *pos = keptPos;
        if (keptPos.keyNo != KS7_KEY_SPATIAL) KS7_RestorePosition(9, record, &keptPos);
        return KS7_RC_NO_RECORD;
    };
    const bool spatial = pos->keyNo == KS7_KEY_SPATIAL;
    if (spatial) {
        c->readKeys[9] = c->readKeys[11] = KS7_KEY_SPATIAL;
    } else if (KS7_RestorePosition(9, record, pos) != 0) {
        return fail();
    }
    const bool filter = FilterOn();
    const uint64_t budget = scanLimit ? uint64_t(scanLimit) * 100 : 0;
    uint64_t passes = 0;
    uint32_t status = 0;
    auto test = [&]() -> uint16_t {
        const uint16_t rejected = filter ? KS7_TestFeature(f) : 0;
        if (rejected) KS7_ReleaseFeatureBlock(&f);
        return rejected;
    };
    KS7_SPATIALWALK walk;
    if (spatial) {
        if (!walk.Start(*pos)) return fail();
        for (bool restart = mode == 3;; restart = false) {
            uint32_t recNo = 0;
            int32_t kind = 0;
            if (walk.Next(restart, &recNo, &kind) != 0) return fail();
            // Only rectangles of the feature kinds (2, 4, 8, 16) name features.
            uint16_t rejected = (kind & 30) == 0 ? uint16_t(KS7_RC_RECORD_NOT_FOUND) : KS7_TestFeatureItemKind(kind);
            bool loaded = false;
            if (rejected == 0) {
                if (recNo > uint32_t(INT32_MAX) || KS7_PutOnRecord(t, int32_t(recNo)) != 0 ||
                    KS7_TblRefreshCurrent(t) != 0 || t->recKind != kFeatureTag)
                    return fail();
                if (KS7_LoadFeatureRecord(1) != 0) return fail();
                loaded = true;
                rejected = test();
            }
            if (rejected == 0) break;
            if (budget && ++passes > budget) {
                // The last result examined goes to the caller.
                if (!loaded && (KS7_PutOnRecord(t, int32_t(recNo)) != 0 || KS7_LoadFeatureRecord(1) != 0))
                    return fail();
                status = KS7_RC_SCAN_LIMIT;
                break;
            }
            if (mode == 0) return fail();
        }
    } else {
        if (mode != 0) {
            if (KS7_StepRecordOfType(t, int32_t(mode), 9) != 0) return fail();
        } else {
            if (t->curRecord < 0 && KS7_TblStep(t, KS7_KEY_RECORDS, 3) != 0) return fail();
            if (KS7_TblRefreshCurrent(t) != 0 || t->recKind != kFeatureTag) return fail();
        }
        const int32_t skip = mode == 3 ? 1 : mode == 4 ? 2 : int32_t(mode);
        for (;;) {
            // The key pre-test decides on the index entry; only an entry it passes is loaded.
            // (Mode 0 has no fresh entry: the record test alone judges it.)
            bool end = false;
            uint16_t rejected = skip ? KS7_PreTestFeature(uint32_t(skip), &end) : 0;
            if (rejected == 0) {
                if (KS7_LoadFeatureRecord(1) != 0) return fail();
                rejected = test();
            }
            if (rejected == 0) break;
            if (end) return fail();
            if (budget && ++passes > budget) {
                if (KS7_LoadFeatureRecord(1) != 0) return fail();
                status = KS7_RC_SCAN_LIMIT;
                break;
            }
            if (skip == 0 || KS7_StepRecordOfType(t, skip, 9) != 0) return fail();
        }
    }
    const uint32_t recNo = spatial ? walk.Position() : uint32_t(t->curRecord);
    f.key = uint32_t(t->curRecord);
    *record = f;
    KS7_RecordReadPosition(9, record, pos, mode, recNo, uint16_t(c->readKeys[9]));
    return status;
}

// ---------------------------------------------------------------------------------------
uint32_t KS7_FindFeature(uint16_t handle, KS7_FEATURE* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t scanLimit) {
    if (selector == 8) {
        if (!record || !pos) return KS7_RC_NULL;
        if (uint16_t r = KS7_SelectProject(handle)) return r;
        if (uint16_t open = KS7_OpenTableForLookup(kFeatureTable, KS7_RC_RECORD_NOT_FOUND)) return open;
        KS7_PROJECT* c = Ctx();
        bool anyArea = false;
        for (const KS7_AREASLOT& a : c->filters.feature.areas) anyArea = anyArea || a.set;
        if (!FilterOn() || anyArea) return KS7_SpatialFind(9, pos);
        selector = 120;
    }
    return KS7_FindRecord(9, handle, record, pos, selector, mode, scanLimit);
}
