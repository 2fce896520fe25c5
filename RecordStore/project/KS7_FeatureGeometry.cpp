// The feature geometry buffer and the feature's geometry read.
#include "project/KS7_FeatureGeometry.h"

#include "project/KS7_Context.h"
#include "project/KS7_FeatureCoordSys.h"
#include "project/KS7_ProjectTables.h"

#include "GMP_Multipoint.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_Terrain.h"
#include "GMP_Stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTypeOffset = 12;
KS7_GEOMETRYREFRESHER g_refresher = nullptr;
constexpr uint32_t kMaxBuffer = 0xFFFF;

template <class T, class... A>
uint16_t Make(GMP::RefPtrC<GMP::GeometryC>& out, A... args) {
    try {
        out = new T(args...);
    } catch (const std::bad_alloc&) {
        return KS7_RC_NO_MEMORY;
    }
    return 0;
}

// The data file that terrain models and segment parts read from, opened when it is not
// (the project's geometry file through the project's own open, which knows its path).
uint16_t OpenDataFile(const KS7_FEATUREGEOMETRY& h) {
    if (!h.poDataFile) return KS7_RC_NOT_FOUND;
    if (h.poDataFile->IsOpen()) return 0;
    const KS7_PROJECT* c = KS7_CurrentContext();
    if (c && c->geometryFile == h.poDataFile.Get()) return KS7_OpenTable(24) == 0 ? 0 : KS7_RC_NOT_FOUND;
    return h.poDataFile->Open() < 0 ? KS7_RC_NOT_FOUND : 0;
}

// An empty object of a stored type code, or the answer why there is none.
uint16_t CreateByType(int32_t type, const KS7_FEATUREGEOMETRY& h, GMP::RefPtrC<GMP::GeometryC>& out) {
    switch (type) {
    case 1: return Make<GMP::Point3DC>(out);
    case 2: return Make<GMP::MultipointC>(out);
    case 4: return Make<GMP::Polyline2DC>(out);
    case 5: return Make<GMP::Polyline3DC>(out);
    case 6: return Make<GMP::Area2DC>(out);
    case 7: return KS7_RC_NOT_PROVIDED;
    case 15: {
        // The triangles and their index lie in the data file, which the model needs before
        // its block is loaded.
        if (uint16_t r = OpenDataFile(h)) return r;
        return Make<GMP::TerrainModelC>(out, h.poDataFile.Get());
    }
    default: return KS7_RC_INVALID;
    }
}

// The curves whose segment sections follow the object block: the polyline or area
// itself and, for a 3D polyline, its height curve. 0 curves for other kinds; -1 for a
// curve kind that is not a polycurve or a 3D polyline without height curve.
int32_t SectionCurves(GMP::GeometryC& g, GMP::PolycurveC* (&curves)[2]) {
    const uint32_t type = g.GetType();
    if (type != 4 && type != 5 && type != 6) return 0;
    curves[0] = dynamic_cast<GMP::PolycurveC*>(&g);
    if (!curves[0]) return -1;
    if (type != 5) return 1;
    auto* line = dynamic_cast<GMP::Polyline3DC*>(&g);
    curves[1] = line ? line->GetSecondPolyline() : nullptr;
    return curves[1] ? 2 : -1;
}

// Byte size of one section: the manager's block when a manager keeps the curve's
// segments, else the curve's inline segments.
bool SectionSize(GMP::PolycurveC& curve, GMP::SegmentsPartManagerC* manager, uint32_t* size) {
    if (manager) {
        *size = manager->GetSizeMax();
        return true;
    }
    return curve.GetSegmentsSize(size) >= 0;
}

// Writes one section into a stream of its own size and appends it behind its flag (a
// stream over a fixed buffer counts as full, so the library cannot write into it).
bool WriteSection(GMP::StreamC& out, GMP::PolycurveC& curve, GMP::SegmentsPartManagerC* manager) {
    uint32_t size = 0;
    if (!SectionSize(curve, manager, &size)) return false;
    GMP::StreamC section(size ? size : 1);
    const GMP::StatusT hr = manager ? manager->Save(section, true, true) : curve.WriteSegments(section);
    return hr >= 0 && section.GetLength() == size && out.WriteU8(manager ? 1 : 0) >= 0 &&
           (size == 0 || out.Write(section.GetBuffer(), size) >= 0);
}

// Reads one section. Segments kept in segment parts: the manager block is loaded into a
// new manager bound to the feature's key and the holder's data file, kept in the
// holder's slot even when attaching it then fails.
uint16_t ReadSection(GMP::StreamC& in, GMP::PolycurveC& curve, uint32_t key, const KS7_FEATUREGEOMETRY& h,
                     GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>& slot) {
    uint8_t flag = 0;
    if (in.Read(&flag, 1) < 0) return KS7_RC_INVALID;
    if (flag == 0) return curve.ReadSegments(in) < 0 ? KS7_RC_INVALID : 0;
    if (flag != 1) return KS7_RC_INVALID;
    if (uint16_t r = OpenDataFile(h)) return r;
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> manager;
    try {
        manager = new GMP::SegmentsPartManagerKS7C();
    } catch (const std::bad_alloc&) {
        return KS7_RC_NO_MEMORY;
    }
    if (manager->Load(in) < 0) return KS7_RC_INVALID;
    manager->SetKey(key);
    if (manager->SetDataFile(h.poDataFile.Get()) < 0) return KS7_RC_INVALID;
    slot = manager;
    return curve.AttachSegmentStore(manager.Get()) < 0 ? KS7_RC_INVALID : 0;
}

}  // namespace

uint16_t KS7_WriteFeatureGeometry(const GMP::RefPtrC<GMP::GeometryC>& geometry,
                                  const GMP::RefPtrC<GMP::SegmentsPartManagerC>& segmentParts,
                                  const GMP::RefPtrC<GMP::SegmentsPartManagerC>& segmentParts2,
                                  uint16_t* length, uint8_t** buffer) {
    if (!length || !buffer) return KS7_RC_INVALID;
    if (!geometry) {
        std::free(*buffer);
        *buffer = nullptr;
        *length = 0;
        return 0;
    }
    const uint32_t type = geometry->GetType();
    if (type != 1 && type != 2 && type != 4 && type != 5 && type != 6 && type != 15) return KS7_RC_INVALID;
    GMP::PolycurveC* curves[2] = {};
    GMP::SegmentsPartManagerC* managers[2] = {segmentParts.Get(), segmentParts2.Get()};
    const int32_t nCurves = SectionCurves(*geometry, curves);
    if (nCurves < 0) return KS7_RC_INVALID;
    if (nCurves == 0 && (managers[0] || managers[1])) return KS7_RC_INVALID;
    // Counted in 64 bits and refused before the buffer is touched: the stored length is
    // a u16. The flag bytes take the two spare bytes of a 3D polyline, one of the others.
    uint64_t total = uint64_t(geometry->GetSizeMax()) + 2;
    for (int32_t i = 0; i < nCurves; ++i) {
        uint32_t size = 0;
        if (!SectionSize(*curves[i], managers[i], &size)) return KS7_RC_INVALID;
        total += size;
    }
    if (total > kMaxBuffer) return KS7_RC_INVALID;
    auto* grown = static_cast<uint8_t*>(std::realloc(*buffer, size_t(total)));
    if (!grown) {
        std::free(*buffer);
        *buffer = nullptr;
        *length = 0;
        return KS7_RC_NO_MEMORY;
    }
    *buffer = grown;
    *length = uint16_t(total);
    std::memset(grown, 0, size_t(total));
    GMP::StreamC stream(grown, uint32_t(total), false);
    stream.Seek(0, 0);
    if (geometry->Save(stream, true, true) < 0) return KS7_RC_INVALID;
    for (int32_t i = 0; i < nCurves; ++i)
        if (!WriteSection(stream, *curves[i], managers[i])) return KS7_RC_INVALID;
    return 0;
}

uint16_t KS7_FillFeatureGeometryHolder(KS7_FEATURE& feature, const uint8_t* bytes, uint16_t n) {
    KS7_FEATUREGEOMETRY* h = feature.geometryHolder;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (!h || !c) return KS7_RC_INVALID;
    h->poGeometry.Reset();
    if (!h->setBuffer(bytes, n)) return KS7_RC_NO_MEMORY;
    std::string path = c->workDbFolder;
    if (c->subFolderFlag && c->subFolderName[0]) {
        const char sep = path.empty() ? '/' : path.back();
        path += c->subFolderName;
        path += sep == '\\' ? '\\' : '/';
    }
    KS7_CopyBounded(h->szDatabasePath, sizeof h->szDatabasePath, path.c_str());
    KS7_CopyBounded(h->szProjectName, sizeof h->szProjectName, c->baseName);
    h->poDataFile = c->geometryFile;
    return 0;
}

void KS7_SetGeometryRefresher(KS7_GEOMETRYREFRESHER refresher) { g_refresher = refresher; }

// ---------------------------------------------------------------------------------------
bool KS7_FEATUREGEOMETRY::FindProjectHandle(int16_t* handle) const {
    if (handle) *handle = -1;
    if (!handle || !KS7_IsInitialised()) return false;
    for (KS7_PROJECT* c = KS7_WorkDb()->contexts; c; c = c->next) {
        if (!c->openFlag) continue;
        const size_t n = std::strlen(c->workDbFolder);
        if (std::strncmp(szDatabasePath, c->workDbFolder, n) != 0) continue;
        if (std::strcmp(szProjectName, c->baseName) != 0) continue;
        *handle = int16_t(c->handle);
        break;
    }
    return *handle >= 0;
}

uint16_t KS7_FEATURE::GetGeometry(GMP::RefPtrC<GMP::GeometryC>& out) {
    KS7_FEATUREGEOMETRY* h = geometryHolder;
    if (!h) return KS7_RC_INVALID;
    if (!h->poGeometry) {
        if (!h->pBuffer || h->usBufferLength == 0) return KS7_RC_NO_RECORD;
        int16_t handle = -1;
        if (!h->FindProjectHandle(&handle) || KS7_SelectProject(uint16_t(handle)) != 0)
            return KS7_RC_NO_RECORD;
        // A buffer too short for its type code holds no geometry.
        if (h->usBufferLength < kTypeOffset + 2) return KS7_RC_INVALID;
        const int32_t type = int16_t(uint16_t(h->pBuffer[kTypeOffset] | h->pBuffer[kTypeOffset + 1] << 8));
        GMP::RefPtrC<GMP::GeometryC> g;
        if (uint16_t r = CreateByType(type, *h, g)) return r;
        {
            GMP::StreamC stream(h->pBuffer, h->usBufferLength, false);
            stream.Seek(0, 0);
            if (g->Load(stream) < 0) return KS7_RC_INVALID;
            GMP::PolycurveC* curves[2] = {};
            const int32_t nCurves = SectionCurves(*g, curves);
            if (nCurves < 0) return KS7_RC_INVALID;
            GMP::RefPtrC<GMP::SegmentsPartManagerKS7C>* slots[2] = {&h->poSegmentParts, &h->poSegmentParts2};
            for (int32_t i = 0; i < nCurves; ++i)
                if (uint16_t r = ReadSection(stream, *curves[i], key, *h, *slots[i])) return r;
        }
        if (uint16_t r = KS7_CompleteFeatureReference(*g)) return r;
        // Segments loaded from parts later take the completed reference too.
        for (GMP::SegmentsPartManagerKS7C* m : {h->poSegmentParts.Get(), h->poSegmentParts2.Get()})
            if (m) m->SetSpatialReference(g->GetSpatialReferenceRef());
        // Linked vertices take their points' coordinates, read without the point filter.
        const bool linked = KS7_GetGeometryRefresh() == 0 && (flags & KS7_FEATURE_POINT_LINKED);
        if (linked || KS7_GetGeometryRefreshAll() != 0) {
            if (!g_refresher) return KS7_RC_INVALID;
            KS7_PROJECT* c = KS7_CurrentContext();
            const uint16_t option = c->filters.readOption[7];
            c->filters.readOption[7] = 0;
            ++c->filters.changes;
            const int32_t refreshed = g_refresher(uint16_t(handle), g);
            c->filters.readOption[7] = option;
            ++c->filters.changes;
            if (refreshed < 0) return KS7_RC_INVALID;
        }
        h->freeBuffer();
        h->poGeometry = g;
    }
    out = h->poGeometry;
    return 0;
}
