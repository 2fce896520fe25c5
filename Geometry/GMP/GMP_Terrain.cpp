/*
 * Keeps a terrain surface as numbered triangles, together with a quad-tree index over their
 * envelopes. Triangles are read from a part-based collection through ReadTriangle; changes go
 * through ReplaceTriangle, which updates the stored record and the index entry and then drops the
 * cached model envelope. Scale is built on these two. Index and triangle parts live in one data
 * file, which has to be attached before Load can fetch a stored index. SaveToDataFile writes index
 * and parts first, because the model's own record holds just the index id and the part table that
 * lead back to them.
 */
#include "GMP_Terrain.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GMP_CurveNumerics.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

// Signed distance of p from the line from a through b: positive on its left.
double SignedDistance(const Point3DC& a, const Point3DC& b, const Point3DC& p) {
    double dAB = 0.0, dAP = 0.0, sAP = 0.0;
    // Both directions are taken with a as the second point, so a reversed sense would turn both by
    // half a circle and cancel in the difference. With a = (0,0), b = (1,0), p = (0,2) the angle
    // between them is a quarter circle and sAP is 2, giving +2.
    GetDistanceDirection(&b, &a, &dAB, nullptr);
    GetDistanceDirection(&p, &a, &dAP, &sAP);
    return std::sin(dAP - dAB) * sAP;
}

bool AllDefined(const VertexC& v) {
    return !IsUndefined(v.GetX()) && !IsUndefined(v.GetY()) && !IsUndefined(v.GetZ());
}

constexpr uint32_t kTerrainIndexCapacityKind = 30;
constexpr uint32_t kTerrainIndexCapacity = 500;

}  // namespace

// ---------------------------------------------------------------------------------------
// Triangle

TriangleC::TriangleC() : PersistStreamC(), RefCountC(), m_pData(std::make_unique<DataT>()) {}

TriangleC::~TriangleC() = default;

uint32_t TriangleC::GetSizeMax() const {
    const auto& v = m_pData->aoVertex;
    // Size, Save and Load all name VertexC's version explicitly, bypassing overrides in the stored
    // vertex type. Change the three together, or the size and the record layout no longer agree.
    return 23 + v[0].VertexC::GetSizeMax() + v[1].VertexC::GetSizeMax() + v[2].VertexC::GetSizeMax();
}

// The first vertex can stand for all three because SetVertices fills and SetEmpty clears them
// together.
bool TriangleC::IsEmpty() const { return m_pData->aoVertex[0].IsEmpty(); }

void TriangleC::SetEmpty() {
    for (auto& v : m_pData->aoVertex) v.SetEmpty();
}

StatusT TriangleC::GetEnvelope(EnvelopeC& oEnvelope) const {
    if (IsEmpty()) return E_FAIL;
    oEnvelope.SetEmpty();
    EnvelopeC oScratch;
    for (const auto& v : m_pData->aoVertex) {
        if (v.GetEnvelope(oScratch) != S_OK) return E_FAIL;
        oEnvelope.Merge(oScratch);
    }
    return S_OK;
}

StatusT TriangleC::GetDistance(const Point3DC& oPoint, double* pdDistance,
                               uint32_t ulDimension) const {
    if (IsEmpty()) return E_FAIL;
    if (ulDimension != 1) return E_NOTIMPL;
    if (!oPoint.HasXY()) return E_INVALIDARG;
    const auto& v = m_pData->aoVertex;
    double d = 0.0;
    if (oPoint != v[0] && oPoint != v[1] && oPoint != v[2])
        d = std::min({SignedDistance(v[0], v[1], oPoint), SignedDistance(v[0], v[2], oPoint),
                      SignedDistance(v[1], v[2], oPoint)});
    if (pdDistance) *pdDistance = d;
    return S_OK;
}

StatusT TriangleC::SetVertices(const VertexC& oA, const VertexC& oB, const VertexC& oC) {
    // Checked before anything is assigned, so a refused call leaves the old vertices in place.
    if (!AllDefined(oA) || !AllDefined(oB) || !AllDefined(oC)) return E_INVALIDARG;
    auto& v = m_pData->aoVertex;
    v[0] = Point3DC(oA);
    v[1] = Point3DC(oB);
    v[2] = Point3DC(oC);
    // Vertices are kept clockwise. For A (0,0), B (1,0), C (0,1) the third lies left of A-B at
    // distance +1, so A, C, B is stored. Collinear points give 0 and keep the caller's order.
    if (SignedDistance(v[0], v[1], v[2]) > 0.0) {
        v[1] = Point3DC(oC);
        v[2] = Point3DC(oB);
    }
    return S_OK;
}

StatusT TriangleC::GetVertices(VertexC* pA, VertexC* pB, VertexC* pC) const {
    if (IsEmpty()) return E_FAIL;
    const auto& v = m_pData->aoVertex;
    if (pA) *pA = v[0];
    if (pB) *pB = v[1];
    if (pC) *pC = v[2];
    return S_OK;
}

StatusT TriangleC::Save(StreamC& s, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(s, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    for (auto& v : m_pData->aoVertex)
        if ((hr = v.VertexC::Save(s, true)) < 0) return hr;
    if ((hr = s.WriteU8(m_pData->ucFlag)) < 0) return hr;
    if ((hr = s.WriteU32(m_pData->ulId)) < 0) return hr;
    for (uint32_t w : m_pData->aulWords)
        if ((hr = s.WriteU32(w)) < 0) return hr;
    // When an existing record is overwritten, its reserved size can exceed what was written; the
    // remainder is skipped so that the stream stands behind the record.
    if (!bNewRecord && (hr = SkipRest(s, ulReserved)) < 0) return hr;
    return PersistStreamC::Save(s, bNewRecord, bClearDirty);
}

StatusT TriangleC::Load(StreamC& s) {
    uint8_t ucMajor = 0, ucMinor = 0;
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(s, &ucMajor, &ucMinor, &ulReserved);
    if (hr < 0) return hr;
    for (auto& v : m_pData->aoVertex)
        if ((hr = v.VertexC::Load(s)) < 0) return hr;
    // Version 1.0 gives 1000 and its record ends after the vertices; flag, id and words are read
    // from 1.1 (1001) on.
    if (ucMajor * 1000u + ucMinor > 1000u) {
        if ((hr = s.ReadU8(m_pData->ucFlag)) < 0) return hr;
        if ((hr = s.ReadU32(m_pData->ulId)) < 0) return hr;
        for (uint32_t& w : m_pData->aulWords)
            if ((hr = s.ReadU32(w)) < 0) return hr;
    }
    SetDirty(false);
    SkipRest(s, ulReserved);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Terrain model

TerrainModelC::TerrainModelC(DataFileC* pFile) : GeometryC() {
    m_pData.reset(new (std::nothrow) DataT());
    // After a failed allocation the object exists without data, which is why the public methods
    // test m_pData.
    if (!m_pData) return;
    QuadTreeIndexC& oIndex = m_pData->oIndex;
    QuadTreeIndexC::Create(oIndex, nullptr);
    // The triangle parts get the file only if the index accepted it, so the two do not end up on
    // different files.
    if (oIndex.AttachFile(pFile) >= 0) m_pData->oTriangles.GetPartManager()->SetDataFile(pFile);
    oIndex.SetCapacity(kTerrainIndexCapacityKind, kTerrainIndexCapacity);
}

TerrainModelC::~TerrainModelC() {
    // Pairs with Create in the constructor and must run here, while m_pData still owns the index.
    if (m_pData) QuadTreeIndexC::Destroy(m_pData->oIndex);
}

bool TerrainModelC::IsEmpty() const { return !m_pData || m_pData->oTriangles.GetCount() == 0; }

StatusT TerrainModelC::GetDistance(const Point3DC& oPoint, double*, uint32_t ulDimension) const {
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension == 1 && !oPoint.HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

// Callers must have checked m_pData. A triangle stored with id 0 is numbered in the caller's copy
// only: the one at index 4 comes back as 5, and its record stays as it is.
StatusT TerrainModelC::ReadTriangle(uint32_t ulIndex, TriangleC& oTriangle) const {
    StatusT hr = m_pData->oTriangles.GetItem(ulIndex, oTriangle);
    if (hr < 0) return hr;
    if (oTriangle.GetId() == 0) oTriangle.SetId(ulIndex + 1);
    return hr;
}

StatusT TerrainModelC::GetEnvelope(EnvelopeC& oEnvelope) const {
    if (!m_pData) return E_FAIL;
    EnvelopeC& oCache = m_pData->oEnvelope;
    // The union is built on first use and kept in the model's data, even though the method is
    // const. A model without triangles returns S_OK with an empty envelope.
    if (oCache.IsEmpty()) {
        const uint32_t n = m_pData->oTriangles.GetCount();
        TriangleC oTriangle;
        EnvelopeC oScratch;
        for (uint32_t i = 0; i < n; ++i) {
            // A partial union is never kept: the next call starts again.
            if (ReadTriangle(i, oTriangle) < 0 || oTriangle.GetEnvelope(oScratch) != S_OK ||
                oCache.Merge(oScratch) != S_OK) {
                oCache.SetEmpty();
                return E_FAIL;
            }
        }
    }
    oEnvelope = oCache;
    return S_OK;
}

StatusT TerrainModelC::ReplaceTriangle(uint32_t ulIndex, TriangleC& oTriangle) {
    if (!m_pData) return E_FAIL;
    TriangleCollectionC& oTriangles = m_pData->oTriangles;
    TriangleC oOld;
    if (oTriangles.GetItem(ulIndex, oOld) < 0) return E_FAIL;
    // A triangle keeps its number, also one stored with id 0, which the model numbers i + 1.
    const uint32_t ulNumber = oOld.GetId() != 0 ? oOld.GetId() : ulIndex + 1;
    // This changes the caller's object: any id it brought along is overwritten.
    if (oTriangle.GetId() != ulNumber) oTriangle.SetId(ulNumber);
    if (oTriangles.ReplaceItem(ulIndex, oTriangle) < 0) return E_FAIL;

    EnvelopeC oOldEnvelope, oNewEnvelope;
    oOld.GetEnvelope(oOldEnvelope);
    oTriangle.GetEnvelope(oNewEnvelope);
    // An unchanged envelope means the index entry still fits, so the index is left alone.
    if (!(oOldEnvelope == oNewEnvelope)) {
        QuadTreeRectC oOldRect, oNewRect;
        oOldRect.SetFromEnvelope(oOldEnvelope);
        oNewRect.SetFromEnvelope(oNewEnvelope);
        // Both rectangles carry the triangle's index as key, so the entry is moved for this
        // triangle and not for another with the same envelope.
        oOldRect.m_ulKey1 = oNewRect.m_ulKey1 = ulIndex;
        oOldRect.SetType(QT_RECT16);
        oNewRect.SetType(QT_RECT16);
        if (m_pData->oIndex.Move(oOldRect, oNewRect) < 0) {
            // The index refused the move, so the old triangle is put back to keep collection and
            // index in agreement.
            oTriangles.ReplaceItem(ulIndex, oOld);
            return E_FAIL;
        }
    }
    SetDirty(true);
    m_pData->ucFlag = 0;
    // Merging the new envelope would not do, since the union may have shrunk; the next GetEnvelope
    // rebuilds it.
    m_pData->oEnvelope.SetEmpty();
    return S_OK;
}

StatusT TerrainModelC::Scale(const TranslationC& oFactors) {
    if (!m_pData) return E_FAIL;
    const uint32_t n = m_pData->oTriangles.GetCount();
    // All scaled triangles are computed in memory first, so a failure to read or scale one returns
    // before the model is touched. This needs room for n triangles at once.
    std::vector<RefPtrC<TriangleC>> aScaled;
    aScaled.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        RefPtrC<TriangleC> pTriangle(new TriangleC());
        aScaled.push_back(pTriangle);
        StatusT hr = ReadTriangle(i, *pTriangle);
        if (hr < 0) return hr;
        Point3DC aoIn[3], aoOut[3];
        if ((hr = pTriangle->GetVertices(&aoIn[0], &aoIn[1], &aoIn[2])) < 0) return hr;
        if ((hr = oFactors.Scale(3, aoIn, aoOut, false)) < 0) return hr;
        // If the factors mirror a triangle, SetVertices restores its clockwise order.
        if ((hr = pTriangle->SetVertices(aoOut[0], aoOut[1], aoOut[2])) < 0) return hr;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const StatusT hr = ReplaceTriangle(i, *aScaled[i]);
        if (hr < 0) return hr;
    }
    return S_OK;
}

StatusT TerrainModelC::AttachDataFile(DataFileC* pFile) {
    if (!m_pData) return E_FAIL;
    if (m_pData->oIndex.AttachFile(pFile) < 0) return E_FAIL;
    return m_pData->oTriangles.GetPartManager()->SetDataFile(pFile);
}

StatusT TerrainModelC::SaveToDataFile(DataFileC* pFile, StreamC* pStream) {
    if (!m_pData) return E_FAIL;
    QuadTreeIndexC& oIndex = m_pData->oIndex;
    DataFileC* pOwn = oIndex.GetFile();
    if (!pOwn) return E_FAIL;
    if (pFile && *pFile != *pOwn) return E_NOTIMPL;
    // Must be read before the index is saved, because an id of 0 is what marks a model not stored
    // yet.
    const bool bNewRecord = oIndex.GetId() == 0;
    if (oIndex.Save(nullptr, nullptr) < 0) return E_FAIL;
    TriangleCollectionC& oTriangles = m_pData->oTriangles;
    if (oTriangles.SaveTo(oTriangles.GetPartManager()) < 0) return E_FAIL;
    // Comes last, since the record takes the index id and part table as the two saves above left
    // them. Without a stream only the data file is written.
    if (pStream) return Save(*pStream, bNewRecord, true);
    return S_OK;
}

uint32_t TerrainModelC::GetSizeMax() const {
    if (!m_pData) return GeometryC::GetSizeMax();
    // The 11 bytes are the 6-byte record header, the index id (4) and the flag (1).
    return GeometryC::GetSizeMax() + m_pData->oTriangles.GetPartManager()->GetSizeMax() +
           m_pData->oBoundary.GetSizeMax() + 11;
}

StatusT TerrainModelC::Save(StreamC& s, bool bNewRecord, bool bClearDirty) {
    if (!m_pData) return E_FAIL;
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(s, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Save(s, bNewRecord, bClearDirty)) < 0) return hr;
    if ((hr = s.WriteU32(static_cast<uint32_t>(m_pData->oIndex.GetId()))) < 0) return hr;
    if ((hr = m_pData->oTriangles.GetPartManager()->Save(s, bNewRecord, bClearDirty)) < 0) return hr;
    if ((hr = s.WriteU8(m_pData->ucFlag)) < 0) return hr;
    if ((hr = m_pData->oBoundary.Save(s, bNewRecord, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(s, ulReserved);
    return S_OK;
}

StatusT TerrainModelC::Load(StreamC& s) {
    if (!m_pData) return E_FAIL;
    uint8_t ucMajor = 0, ucMinor = 0;
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(s, &ucMajor, &ucMinor, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Load(s)) < 0) return hr;
    uint32_t ulIndexId = 0;
    if ((hr = s.ReadU32(ulIndexId)) < 0) return hr;
    QuadTreeIndexC& oIndex = m_pData->oIndex;
    // Id 0 means no index was stored. Otherwise it is loaded from the file the index is already
    // attached to.
    if (ulIndexId != 0 && oIndex.Load(static_cast<int32_t>(ulIndexId), oIndex.GetFile()) < 0)
        return E_FAIL;
    TriangleCollectionC& oTriangles = m_pData->oTriangles;
    if (oTriangles.GetPartManager()->Load(s) < 0) return E_FAIL;
    // The collection holds its own copy of the item count, which loading the manager does not
    // change; without this GetCount would return the old number.
    oTriangles.RefreshCount();
    if (ucMajor * 1000u + ucMinor > 1000u) {
        if ((hr = s.ReadU8(m_pData->ucFlag)) < 0) return hr;
        if ((hr = m_pData->oBoundary.Load(s)) < 0) return hr;
    }
    SetDirty(false);
    SkipRest(s, ulReserved);
    return S_OK;
}

}  // namespace GMP
