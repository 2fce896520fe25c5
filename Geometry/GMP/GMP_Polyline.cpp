/*
 * Builds and edits lines whose segments are grouped into paths, and moves them to and from streams
 * and segment stores. AppendSegment decides the grouping, and Translate, Rotate and Scale rely on
 * it: RebuildFrom changes the segments, clears the paths and appends everything again.
 * CommitSegments and AttachSegmentStore share one layout, the manager itself for the first path
 * and its children for the later ones. The 3D class reuses the 2D code for its plan part and
 * passes on to its second polyline what concerns that one too.
 */
#include "GMP_Polyline.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "GMP_PolycurveWalk.h"
#include "GMP_SpatialReference.h"
#include "GMP_Transform.h"

namespace GMP {

Polyline2DC::Polyline2DC(RefPtrC<SpatialReferenceC> pRef) : PathsCurveC(GMP_PATH) {
    if (pRef) SetSpatialReference(pRef);
}

Polyline2DC::~Polyline2DC() = default;

// Gate for Rotate and Scale; a curve without a spatial reference does not pass, so both refuse it.
bool Polyline2DC::IsPlane() const {
    return m_pSpatialRef && m_pSpatialRef->GetDatumKind() == 1 && m_pSpatialRef->GetSystemKind() == 3;
}

StatusT Polyline2DC::AppendSegment(SegmentC* pSegment) {
    // The skip test is always false, so the last non-empty path is the one candidate to be
    // continued. A new path joins the collection before it gets its segment; if AddPath refuses
    // it, nothing is appended.
    return Walk::AppendByConnection(
        *this, pSegment,
        [&](RefPtrC<PolycurveC>& pNew) {
            pNew = new PathC(m_pSpatialRef);
            return AddPath(pNew);
        },
        [](const PolycurveC&) { return false; });
}

StatusT Polyline2DC::RemoveAllSegments() {
    RemoveAllPaths();
    SetDirty(true);
    return S_OK;
}

StatusT Polyline2DC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,
                               double*) const {
    if (StatusT hr = CheckOtherCurve(pOther); hr < 0) return hr;
    if (pPoints) pPoints->SetSpatialReference(m_pSpatialRef);
    switch (pOther->GetType()) {
        case GMP_LINE: {
            StatusT hr = E_FAIL;
            // The first segment that answers S_OK ends the search. Without a hit the caller gets
            // the status of the last segment tried.
            for (uint32_t i = 0; i < GetSegmentCount(); ++i) {
                RefPtrC<SegmentC> s;
                if (GetSegment(i, s) < 0 || !s) return E_UNEXPECTED;
                if ((hr = s->Intersect(pOther, pPoints, lExtension, nullptr)) == S_OK) return S_OK;
            }
            return hr;
        }
        case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 19:
            return E_NOTIMPL;
        default: return E_INVALIDARG;
    }
}

StatusT Polyline2DC::GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                                      int32_t lExtension) const {
    RefPtrC<SegmentC> s;
    uint32_t ulIndex = 0;
    double a = 0.0;
    if (FindSegmentAtStation(dStation, s, &ulIndex, &a) < 0 || !s || s->IsEmpty()) return E_FAIL;
    // The segment counts stations from its own start, so the start station found is taken off:
    // with segments of length 10 and 5, station 12 becomes station 2 of the second.
    return s->GetPerpendicular(dStation - a, dLength, pLine, lExtension);
}

template <class F>
StatusT Polyline2DC::RebuildFrom(F&& fnTransform) {
    // These references keep the segments alive once the paths are cleared.
    std::vector<RefPtrC<SegmentC>> aSegments;
    for (uint32_t i = 0;; ++i) {
        RefPtrC<SegmentC> s;
        if (GetSegment(i, s) < 0 || !s) break;
        aSegments.push_back(s);
    }
    // Every segment is transformed before anything is cleared, so a failure returns with the paths
    // still in place.
    for (const RefPtrC<SegmentC>& s : aSegments) {
        const StatusT hr = fnTransform(*s);
        if (hr < 0) return hr;
    }
    const bool bDirty = IsDirty();
    // The plan part only: a 3D polyline's second polyline is not rebuilt here.
    PolycurveC::SetEmpty();
    // The division into paths is worked out afresh, not restored: two paths of which the second
    // starts exactly where the first ends come back as one.
    for (const RefPtrC<SegmentC>& s : aSegments) {
        if (!s) return E_FAIL;
        const StatusT hr = AppendSegment(s.Get());
        if (hr < 0) return hr;
    }
    // Each append has already set the flag, so this matters for a curve that had no segments.
    if (bDirty) SetDirty(true);
    return S_OK;
}

StatusT Polyline2DC::Translate(const TranslationC& oTranslation) {
    return RebuildFrom([&](SegmentC& s) { return s.Translate(oTranslation); });
}

StatusT Polyline2DC::Rotate(const RotationC& oRotation, const Point3DC* pCentre) {
    // Only a turn within the plane is taken. The negated comparisons also refuse NaN angles.
    if (!IsPlane() || !(std::fabs(oRotation.GetOmega()) < DBL_MIN) ||
        !(std::fabs(oRotation.GetPhi()) < DBL_MIN))
        return GMP_E_NOTPROJECTED;
    return RebuildFrom([&](SegmentC& s) { return s.Rotate(oRotation, pCentre); });
}

StatusT Polyline2DC::Scale(const TranslationC& oFactors) {
    if (!IsPlane()) return GMP_E_NOTPROJECTED;
    return RebuildFrom([&](SegmentC& s) { return s.Scale(oFactors); });
}

StatusT Polyline2DC::ReadSegments(StreamC& oStream) {
    // The old paths go first, so a failed read leaves only the paths read up to then. With 10
    // bytes as the least per path, a count of 5 needs 50 bytes left in the stream.
    RemoveAllPaths();
    // Each path takes at least its record and its part count.
    return Walk::ReadSegmentsOfPaths(
        oStream, 10, [&] { return RefPtrC<PolycurveC>(new PathC(m_pSpatialRef)); },
        [&](const RefPtrC<PolycurveC>& p) { AddPath(p); });
}

StatusT Polyline2DC::CommitSegments(SegmentsPartManagerC* pManager) {
    if (!pManager) return E_INVALIDARG;
    const uint32_t ulChildren = pManager->GetChildCount();
    for (uint32_t k = 0; k < GetPathCount(); ++k) {
        RefPtrC<SegmentsPartManagerC> pTarget(pManager);
        StatusT hr = S_OK;
        // Path 0 uses the manager itself and path k its child k - 1. With three paths and one
        // child, path 1 takes that child and path 2 a newly created one.
        if (k >= 1) hr = k <= ulChildren ? pManager->GetChild(k - 1, pTarget) : pManager->CreateChild(pTarget);
        if (hr < 0) return hr;
        RefPtrC<PolycurveC> p;
        if ((hr = GetPath(k, p)) < 0) return hr;
        if ((hr = p->CommitSegments(pTarget.Get())) < 0) return hr;
    }
    return S_OK;
}

StatusT Polyline2DC::AttachSegmentStore(SegmentsPartManagerC* pManager) {
    // Only a curve without segments can change its store. A null manager detaches the store and
    // leaves any empty paths alone.
    if (GetSegmentCount() != 0) return E_FAIL;
    m_pStore = pManager;
    if (!pManager) return S_OK;
    RemoveAllPaths();
    auto attach = [&](SegmentsPartManagerC* pTarget) -> StatusT {
        RefPtrC<PolycurveC> p(new PathC(m_pSpatialRef));
        const StatusT hr = AddPath(p);
        if (hr < 0) return hr;
        return p->AttachSegmentStore(pTarget) < 0 ? E_FAIL : S_OK;
    };
    StatusT hr = attach(pManager);
    if (hr < 0) return hr;
    // Paths are added in child order, so path k again belongs to child k - 1 as in CommitSegments.
    for (uint32_t i = 0; i < pManager->GetChildCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pChild;
        if (pManager->GetChild(i, pChild) < 0 || !pChild) return E_FAIL;
        if ((hr = attach(pChild.Get())) < 0) return hr;
    }
    return S_OK;
}

// The 3D polyline.

Polyline3DC::Polyline3DC() : m_pSecond(new Polyline2DC()) {}

Polyline3DC::~Polyline3DC() = default;

bool Polyline3DC::IsEmpty() const { return Polyline2DC::IsEmpty() && m_pSecond->IsEmpty(); }

void Polyline3DC::SetEmpty() {
    Polyline2DC::SetEmpty();
    SetDirty(false);
    m_pSecond->SetEmpty();
}

void Polyline3DC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    Polyline2DC::SetSpatialReference(pRef);
    // A reference the second polyline already has is kept.
    if (m_pSecond && !m_pSecond->GetSpatialReferenceRef()) m_pSecond->SetSpatialReference(pRef);
}

StatusT Polyline3DC::Translate(const TranslationC& oTranslation) {
    StatusT hr = Polyline2DC::Translate(oTranslation);
    if (hr < 0) return hr;
    // A move by (5, 3, 2) shifts the plan part by all three values and the second polyline by (0,
    // 0, 2).
    return m_pSecond->Translate(TranslationC(0.0, 0.0, oTranslation.GetZ()));
}

StatusT Polyline3DC::Scale(const TranslationC& oFactors) {
    // Only mirroring passes, since the second polyline is left as it is: (-1, 1, 1) is accepted,
    // (2, 1, 1) refused.
    if (oFactors.GetZ() != 1.0 || std::fabs(oFactors.GetX()) != 1.0 || std::fabs(oFactors.GetY()) != 1.0)
        return GMP_E_NOTPROJECTED;
    return Polyline2DC::Scale(oFactors);
}

uint32_t Polyline3DC::GetSizeMax() const {
    return 2 * (GeometryC::GetSizeMax() + 6) + m_pSecond->GetSizeMax();
}

StatusT Polyline3DC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Save(oStream, true, bClearDirty)) < 0) return hr;
    // The inner records are always written as new ones; only the outer record, when rewritten in
    // place, has reserved space to skip. Load must read the parts in this same order.
    if ((hr = Polyline2DC::Save(oStream, true, bClearDirty)) < 0) return hr;
    if ((hr = m_pSecond->Save(oStream, true, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT Polyline3DC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(oStream, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Load(oStream)) < 0) return hr;
    if ((hr = Polyline2DC::Load(oStream)) < 0) return hr;
    if ((hr = m_pSecond->Load(oStream)) < 0) return hr;
    SetDirty(false);
    SkipRest(oStream, ulReserved);
    return S_OK;
}

bool Polyline3DC::IsDirty() const { return Polyline2DC::IsDirty() || m_pSecond->IsDirty(); }

}  // namespace GMP
