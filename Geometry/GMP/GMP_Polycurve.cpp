/*
 * Curves built from an ordered list of shared paths, seen from outside as one run of segments. A
 * global segment index is resolved by walking the paths and adding up their segment counts; what
 * remains is the position inside the path found. Edits forwarded to a path mark the owning curve
 * dirty once the path reports success. The default methods rely on the path list, so a class that
 * keeps its segments itself must override segment access and the end points. Station lookup scans
 * segments and hit testing scans paths, both in collection order.
 */
#include "GMP_Polycurve.h"

#include <cfloat>

namespace GMP {

// ---------------------------------------------------------------------------------------
// Path collection

void PathCollectionC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    for (auto& p : m_aPaths) p->SetSpatialReference(pRef);
    // The fallback point needs the reference too, since GetStartPoint and GetEndPoint hand it out
    // while there are no paths.
    m_oPoint.SetSpatialReference(pRef);
}

// Applies no CanAddPath check; that happens in PolycurveC::AddPath. Nothing rejects a path that is
// already in the list: added twice, its segments are numbered twice.
StatusT PathCollectionC::Add(const RefPtrC<PolycurveC>& pPath) {
    if (!pPath) return E_INVALIDARG;
    m_aPaths.push_back(pPath);
    return S_OK;
}

StatusT PathCollectionC::GetAt(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath) const {
    if (ulIndex >= m_aPaths.size()) return E_INVALIDARG;
    pPath = m_aPaths[ulIndex];
    return S_OK;
}

StatusT PathCollectionC::RemoveAt(uint32_t ulIndex) {
    if (ulIndex >= m_aPaths.size()) return E_INVALIDARG;
    // Later paths move down by one, so path indices and global segment indices that a caller holds
    // for them go stale.
    m_aPaths.erase(m_aPaths.begin() + ulIndex);
    return S_OK;
}

Point3DC* PathCollectionC::GetStartPoint() {
    return m_aPaths.empty() ? &m_oPoint : m_aPaths.front()->GetStartPoint();
}

Point3DC* PathCollectionC::GetEndPoint() {
    return m_aPaths.empty() ? &m_oPoint : m_aPaths.back()->GetEndPoint();
}

const Point3DC* PathCollectionC::GetStartPoint() const {
    // The cast selects the const overload of the path's GetStartPoint.
    return m_aPaths.empty() ? &m_oPoint : static_cast<const PolycurveC&>(*m_aPaths.front()).GetStartPoint();
}

const Point3DC* PathCollectionC::GetEndPoint() const {
    return m_aPaths.empty() ? &m_oPoint : static_cast<const PolycurveC&>(*m_aPaths.back()).GetEndPoint();
}

uint32_t PathCollectionC::GetSegmentCount() const {
    uint64_t n = 0;
    for (const auto& p : m_aPaths) n += p->GetSegmentCount();
    // Saturates instead of wrapping, so a huge total cannot pass for a small or zero count.
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// Tests the half-open range [start, start + n) of each path in turn. With paths of 3 and 4
// segments, index 5 misses [0, 3), hits [3, 7) and reports start 3. A path without segments has an
// empty range and is passed over. If no range matches, pPath is left on the last path tried, so
// callers must test the result and not the pointer.
StatusT PathCollectionC::FindPathOfSegment(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath,
                                           uint32_t* pulPathStart) const {
    if (m_aPaths.empty()) return E_INVALIDARG;
    uint64_t ullStart = 0;
    for (const auto& p : m_aPaths) {
        pPath = p;
        const uint32_t n = p->GetSegmentCount();
        if (ulIndex >= ullStart && ulIndex < ullStart + n) {
            // The narrowing loses nothing: the start is at most ulIndex, which is itself 32-bit.
            if (pulPathStart) *pulPathStart = static_cast<uint32_t>(ullStart);
            return S_OK;
        }
        ullStart += n;
    }
    return E_INVALIDARG;
}

StatusT PathCollectionC::GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const {
    RefPtrC<PolycurveC> pPath;
    uint32_t ulStart = 0;
    StatusT hr = FindPathOfSegment(ulIndex, pPath, &ulStart);
    if (hr < 0) return hr;
    // The path counts its segments from 0: global index 5 with path start 3 asks for local segment
    // 2.
    return pPath->GetSegment(ulIndex - ulStart, pSegment);
}

double PathCollectionC::GetTotalArea() const {
    double dArea = 0.0;
    for (const auto& p : m_aPaths) {
        const double a = p->GetArea();
        if (!IsUndefined(a)) dArea += a;
    }
    return dArea;
}

// ---------------------------------------------------------------------------------------
// Polycurve

StatusT PolycurveC::AddPath(const RefPtrC<PolycurveC>& pPath) {
    if (!pPath || !CanAddPath(pPath)) return E_INVALIDARG;
    return m_oPaths.Add(pPath);
}

bool PolycurveC::IsEmpty() const {
    if (GetSegmentCount() != 0) return false;
    for (uint32_t i = 0; i < m_oPaths.GetCount(); ++i) {
        RefPtrC<PolycurveC> p;
        if (m_oPaths.GetAt(i, p) >= 0 && !p->IsEmpty()) return false;
    }
    return true;
}

void PolycurveC::SetEmpty() {
    SetDirty(false);
    RemoveAllSegments();
    m_oPaths.Clear();
}

void PolycurveC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    m_oPaths.SetSpatialReference(pRef);
    GeometryC::SetSpatialReference(pRef);
}

StatusT PolycurveC::GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const {
    return m_oPaths.GetSegment(ulIndex, pSegment);
}

namespace {

template <class F>
double FirstSegmentValue(const PolycurveC& c, F&& fn) {
    RefPtrC<SegmentC> p;
    return c.GetSegment(0, p) >= 0 && p ? fn(*p) : kUndefined;
}

template <class F>
double LastSegmentValue(const PolycurveC& c, F&& fn) {
    const uint32_t n = c.GetSegmentCount();
    RefPtrC<SegmentC> p;
    // The n > 0 test has to come first, because on a curve without segments n - 1 would wrap to
    // 0xFFFFFFFF.
    return n > 0 && c.GetSegment(n - 1, p) == S_OK && p ? fn(*p) : kUndefined;
}

}  // namespace

double PolycurveC::GetStartDirection() const {
    return FirstSegmentValue(*this, [](const SegmentC& s) { return s.GetStartDirection(); });
}

double PolycurveC::GetStartRadius() const {
    return FirstSegmentValue(*this, [](const SegmentC& s) { return s.GetStartRadius(); });
}

double PolycurveC::GetEndDirection() const {
    return LastSegmentValue(*this, [](const SegmentC& s) { return s.GetEndDirection(); });
}

double PolycurveC::GetEndRadius() const {
    return LastSegmentValue(*this, [](const SegmentC& s) { return s.GetEndRadius(); });
}

// Hands back the path's own result code, so a success code other than S_OK reaches the caller;
// AtGlobalIndex turns each success into S_OK. A failed edit leaves this curve's dirty flag as it
// was.
template <class F>
StatusT PolycurveC::AtPath(uint32_t ulPath, F&& fn) {
    RefPtrC<PolycurveC> pPath;
    StatusT hr = m_oPaths.GetAt(ulPath, pPath);
    if (hr < 0) return E_INVALIDARG;
    if ((hr = fn(*pPath)) >= 0) SetDirty(true);
    return hr;
}

template <class F>
StatusT PolycurveC::AtGlobalIndex(uint32_t ulIndex, F&& fn) {
    RefPtrC<PolycurveC> pPath;
    uint32_t ulStart = 0;
    // An index equal to the segment count lies in no path, so nothing can be appended through this
    // helper.
    if (m_oPaths.FindPathOfSegment(ulIndex, pPath, &ulStart) < 0) return E_INVALIDARG;
    StatusT hr = fn(*pPath, ulIndex - ulStart);
    if (hr < 0) return hr;
    SetDirty(true);
    return S_OK;
}

StatusT PolycurveC::InsertSegmentInPath(SegmentC* pSegment, uint32_t ulPath, uint32_t ulPosition) {
    return AtPath(ulPath, [&](PolycurveC& p) { return p.InsertSegment(pSegment, ulPosition); });
}

StatusT PolycurveC::RemoveSegmentInPath(uint32_t ulPath, uint32_t ulPosition) {
    return AtPath(ulPath, [&](PolycurveC& p) { return p.RemoveSegment(ulPosition); });
}

StatusT PolycurveC::ReplaceSegmentInPath(uint32_t ulPath, uint32_t ulPosition, SegmentC* pSegment) {
    return AtPath(ulPath, [&](PolycurveC& p) { return p.ReplaceSegment(ulPosition, pSegment); });
}

StatusT PolycurveC::ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment) {
    return AtGlobalIndex(ulIndex, [&](PolycurveC& p, uint32_t ulLocal) {
        return p.ReplaceSegment(ulLocal, pSegment);
    });
}

StatusT PolycurveC::HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                            double* pdDistance) const {
    // Outputs are reset before the input checks, so a failed call leaves an empty point and an
    // undefined distance instead of stale values.
    if (pHit) pHit->SetEmpty();
    if (pdDistance) *pdDistance = kUndefined;
    if (oPoint.IsEmpty() || IsUndefined(dTolerance) || dTolerance < 0.0) return E_INVALIDARG;
    // Without outputs the test still runs: the answer is its real result.
    double dBest = DBL_MAX;
    bool bHave = false;
    Point3DC oBest;
    for (uint32_t i = 0; i < m_oPaths.GetCount(); ++i) {
        RefPtrC<PolycurveC> p;
        if (m_oPaths.GetAt(i, p) < 0) continue;
        Point3DC oCandidate;
        double d = kUndefined;
        // The comparison with dBest must stay strict: with <= a later path at the same distance
        // would replace the earlier one.
        if (p->HitTest(oPoint, dTolerance, &oCandidate, &d) >= 0 && !IsUndefined(d) && d >= 0 &&
            d < dBest) {
            dBest = d;
            oBest = oCandidate;
            bHave = true;
        }
    }
    if (!bHave) return E_FAIL;
    if (pHit) *pHit = oBest;
    if (pdDistance) *pdDistance = dBest;
    return S_OK;
}

StatusT PolycurveC::FindSegmentAtStation(double dStation, RefPtrC<SegmentC>& pSegment,
                                         uint32_t* pulIndex, double* pdStartStation) const {
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    // The negated form also refuses NaN, which a plain dStation < 0 would let through.
    if (!(dStation >= 0)) return E_INVALIDARG;
    const uint32_t n = GetSegmentCount();
    double a = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        RefPtrC<SegmentC> p;
        if (GetSegment(i, p) < 0 || !p) return E_FAIL;
        const double L = p->GetLength();
        // With segment lengths 10 and 20, station 10 fails 10 < 10 and moves on to the second
        // segment with start station 10. Station 30 fails 20 < 20 there, but the last segment also
        // accepts equality. Station 31 matches nothing and ends in E_FAIL with the outputs
        // untouched.
        if (dStation - a < L || (i + 1 == n && dStation - a <= L)) {
            pSegment = p;
            if (pulIndex) *pulIndex = i;
            if (pdStartStation) *pdStartStation = a;
            return S_OK;
        }
        a += L;
    }
    return E_FAIL;
}

}  // namespace GMP
