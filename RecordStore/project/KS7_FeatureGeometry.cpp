// The feature geometry buffer and the feature's geometry read.
#include "project/KS7_FeatureGeometry.h"

#include "project/KS7_Context.h"
#include "project/KS7_FeatureCoordSys.h"

#include "GMP_Multipoint.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_Stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTypeOffset = 12;
constexpr uint32_t kMaxBuffer = 0xFFFF;

template <class T>
uint16_t Make(GMP::RefPtrC<GMP::GeometryC>& out) {
    try {
        out = new T();
    } catch (const std::bad_alloc&) {
        return KS7_RC_NO_MEMORY;
    }
    return 0;
}

// An empty object of a stored type code, or the answer why there is none.
uint16_t CreateByType(int32_t type, const KS7_FEATUREGEOMETRY& h, GMP::RefPtrC<GMP::GeometryC>& out) {
    switch (type) {
    case 1: return Make<GMP::Point3DC>(out);
    case 2: return Make<GMP::MultipointC>(out);
    case 7: return KS7_RC_NOT_PROVIDED;
    case 15:
        if (!h.poDataFile) return KS7_RC_NOT_FOUND;
        return KS7_RC_NOT_PROVIDED;   // terrain models are not in the geometry library yet
    case 4: return Make<GMP::Polyline2DC>(out);
    case 5: return Make<GMP::Polyline3DC>(out);
    case 6: return KS7_RC_NOT_PROVIDED;   // areas are not in the geometry library yet
    default: return KS7_RC_INVALID;
    }
}

// The curves whose segment sections follow a polyline's block: the polyline itself and,
// for a 3D polyline, its height curve. 0 curves for other kinds; -1 for a 3D polyline
// without height curve.
int32_t SectionCurves(GMP::GeometryC& g, GMP::Polyline2DC* (&curves)[2]) {
    const uint32_t type = g.GetType();
    if (type != 4 && type != 5) return 0;
    auto* line = static_cast<GMP::Polyline2DC*>(&g);
    curves[0] = line;
    if (type == 4) return 1;
    curves[1] = static_cast<GMP::Polyline3DC*>(line)->GetSecondPolyline();
    return curves[1] ? 2 : -1;
}

}  // namespace

uint16_t KS7_WriteFeatureGeometry(const GMP::RefPtrC<GMP::GeometryC>& geometry,
                                  const GMP::RefPtrC<GMP::RefCountC>& segmentParts,
                                  const GMP::RefPtrC<GMP::RefCountC>& segmentParts2,
                                  uint16_t* length, uint8_t** buffer) {
    if (!length || !buffer) return KS7_RC_INVALID;
    if (!geometry) {
        std::free(*buffer);
        *buffer = nullptr;
        *length = 0;
        return 0;
    }
    const uint32_t type = geometry->GetType();
    // Polylines carry their segment sections after the block, written inline here (flag
    // 0); sections in segment parts and areas are not written yet.
    if (type != 1 && type != 2 && type != 4 && type != 5 && type != 15) return KS7_RC_INVALID;
    if (segmentParts || segmentParts2) return KS7_RC_INVALID;
    GMP::Polyline2DC* curves[2] = {};
    const int32_t nCurves = SectionCurves(*geometry, curves);
    if (nCurves < 0) return KS7_RC_INVALID;
    // Counted in 64 bits and refused before the buffer is touched: the stored length is
    // a u16. The flag bytes take the two spare bytes of a 3D polyline, one of a 2D one.
    uint64_t total = uint64_t(geometry->GetSizeMax()) + 2;
    for (int32_t i = 0; i < nCurves; ++i) {
        uint32_t size = 0;
        if (curves[i]->GetSegmentsSize(&size) < 0) return KS7_RC_INVALID;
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
    // Each section is written into a stream of its own size (the buffer's stream counts as
    // full), then copied behind its flag.
    for (int32_t i = 0; i < nCurves; ++i) {
        uint32_t size = 0;
        if (curves[i]->GetSegmentsSize(&size) < 0) return KS7_RC_INVALID;
        GMP::StreamC section(size);
        if (stream.WriteU8(0) < 0 || curves[i]->WriteSegments(section) < 0 || section.GetLength() != size ||
            stream.Write(section.GetBuffer(), size) < 0)
            return KS7_RC_INVALID;
    }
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
            // Segment sections: inline segments (flag 0); sections kept in segment parts
            // (flag 1) are not read yet.
            GMP::Polyline2DC* curves[2] = {};
            const int32_t nCurves = SectionCurves(*g, curves);
            if (nCurves < 0) return KS7_RC_INVALID;
            for (int32_t i = 0; i < nCurves; ++i) {
                uint8_t flag = 0;
                if (stream.Read(&flag, 1) < 0) return KS7_RC_INVALID;
                if (flag == 1) return KS7_RC_NOT_PROVIDED;
                if (flag != 0 || curves[i]->ReadSegments(stream) < 0) return KS7_RC_INVALID;
            }
        }
        if (uint16_t r = KS7_CompleteFeatureReference(*g)) return r;
        h->freeBuffer();
        // The refresh from linked points (flag bit 2, or the refresh-all flag) joins here
        // with the point finds.
        h->poGeometry = g;
    }
    out = h->poGeometry;
    return 0;
}
