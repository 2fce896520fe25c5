/*
 * Holds points and flags in two parallel arrays and keeps them in step through edits, saving and
 * loading. An edit changes the point collection first and touches the flags only if that worked;
 * additions then go through AcceptAdded, which measures the record and may take them back.
 * Distance and envelope walk the points and skip those that cannot contribute. Save and Load must
 * handle the parts in the same order, since the flag count is not stored but taken from the
 * points.
 */
#include "GMP_Multipoint.h"

#include <cmath>

#include "GMP_Envelope.h"
#include "GMP_Transform.h"

namespace GMP {

// Expects the points to be in the collection already and their flags not yet. The flags go in
// before the size is measured because each adds 4 bytes: 100 new points would otherwise be judged
// 400 bytes too small.
StatusT MultipointC::AcceptAdded(uint32_t ulIndex, uint32_t ulCount) {
    m_aFlags.insert(m_aFlags.begin() + ulIndex, ulCount, 1u);
    if (GetSizeMax() <= kDataObjectMaxSize) return S_OK;
    m_oPoints.RemoveRange(ulIndex, ulCount);
    m_aFlags.erase(m_aFlags.begin() + ulIndex, m_aFlags.begin() + ulIndex + ulCount);
    return E_FAIL;
}

// Runs before flags are added, so only points are removed. The surplus is taken to sit together
// from ulIndex on: with 10 points before and 13 now, three are removed there.
void MultipointC::UndoPartial(uint32_t ulIndex, uint32_t ulCountBefore) {
    const uint32_t ulNow = m_oPoints.GetCount();
    if (ulNow > ulCountBefore) m_oPoints.RemoveRange(ulIndex, ulNow - ulCountBefore);
}

StatusT MultipointC::Add(const Point3DC& oPoint) {
    StatusT hr = m_oPoints.Add(oPoint);
    if (hr < 0) return hr;
    return AcceptAdded(GetCount() - 1, 1);
}

StatusT MultipointC::SetAt(uint32_t ulIndex, const Point3DC& oPoint) {
    if (ulIndex >= m_aFlags.size()) return E_INVALIDARG;
    StatusT hr = m_oPoints.SetAt(ulIndex, oPoint);
    // A flag that Load read with another value becomes 1 once its point is replaced.
    if (hr >= 0) m_aFlags[ulIndex] = 1;
    return hr;
}

StatusT MultipointC::AddArray(uint32_t ulCount, const Point3DC* pPoints) {
    const uint32_t ulBefore = GetCount();
    StatusT hr = m_oPoints.AddArray(ulCount, pPoints);
    if (hr < 0) {
        UndoPartial(ulBefore, ulBefore);
        return hr;
    }
    return AcceptAdded(ulBefore, ulCount);
}

StatusT MultipointC::InsertArray(uint32_t ulCount, const Point3DC* pPoints, uint32_t ulIndex) {
    // An empty multipoint refuses even index 0; Add or AddArray must supply the first points.
    if (ulIndex >= m_aFlags.size()) return E_INVALIDARG;
    const uint32_t ulBefore = GetCount();
    StatusT hr = m_oPoints.InsertArray(ulCount, pPoints, ulIndex);
    if (hr < 0) {
        UndoPartial(ulIndex, ulBefore);
        return hr;
    }
    return AcceptAdded(ulIndex, ulCount);
}

StatusT MultipointC::RemoveRange(uint32_t ulIndex, uint32_t ulCount) {
    // The sum is formed in 64 bits. In 32 bits, index 0xFFFFFFFF with count 2 would wrap to 1 and
    // pass as a valid range.
    if (ulCount == 0 || static_cast<uint64_t>(ulIndex) + ulCount > m_aFlags.size()) return E_INVALIDARG;
    StatusT hr = m_oPoints.RemoveRange(ulIndex, ulCount);
    if (hr >= 0) m_aFlags.erase(m_aFlags.begin() + ulIndex, m_aFlags.begin() + ulIndex + ulCount);
    return hr;
}

uint32_t MultipointC::GetFlaggedCount() const {
    uint32_t n = 0;
    // Counts flags equal to 1, not merely nonzero ones; a record may have brought in other values.
    for (uint32_t f : m_aFlags) n += f == 1;
    return n;
}

// If the collection cannot be emptied, the flags stay too, so the pairing holds.
void MultipointC::SetEmpty() {
    if (m_oPoints.RemoveAll() >= 0) m_aFlags.clear();
}

// A null reference is ignored, so this call cannot clear one already set.
void MultipointC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    GeometryC::SetSpatialReference(pRef);
    m_oPoints.SetSpatialReference(pRef);
}

StatusT MultipointC::GetDistance(const Point3DC& oPoint, double* pdDistance,
                                 uint32_t ulDimension) const {
    double d = kUndefined;
    if (pdDistance) *pdDistance = kUndefined;
    if (IsEmpty()) return E_FAIL;
    if ((ulDimension == 0 && !oPoint.HasZ()) || (ulDimension == 1 && !oPoint.HasXY()) ||
        (ulDimension == 2 && (!oPoint.HasXY() || !oPoint.HasZ())))
        return E_INVALIDARG;
    auto& oPoints = const_cast<Point3DCollectionC&>(m_oPoints);
    for (uint32_t i = 0; i < GetCount(); ++i) {
        const Point3DC* p = oPoints.GetAt(i);
        double dLocal = kUndefined;
        if (!p) continue;
        if (ulDimension == 0) {
            // Heights only.
            if (p->HasZ()) dLocal = std::fabs(p->GetZ() - oPoint.GetZ());
        } else if (p->GetDistance(oPoint, &dLocal, ulDimension) < 0) {
            continue;
        }
        // The first usable value is taken without comparing, because kUndefined is a marker and
        // not a distance. Heights 5, none and 9 against 8 give 3, nothing and 1, so the result is
        // 1. If no point yields a value, the call ends in E_FAIL.
        if (!IsUndefined(dLocal) && (IsUndefined(d) || dLocal < d)) d = dLocal;
    }
    if (pdDistance) *pdDistance = d;
    return IsUndefined(d) ? E_FAIL : S_OK;
}

// Having no points is not an error here: the result is S_OK with an empty envelope.
StatusT MultipointC::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    auto& oPoints = const_cast<Point3DCollectionC&>(m_oPoints);
    for (uint32_t i = 0; i < GetCount(); ++i) {
        const Point3DC* p = oPoints.GetAt(i);
        EnvelopeC oPart(m_pSpatialRef);
        if (p && p->GetEnvelope(oPart) >= 0) {
            oPart.SetSpatialReference(m_pSpatialRef);
            oEnvelope.Merge(oPart);
        }
    }
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT MultipointC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                             GeoTransformationSetC* pTransformationSet) {
    StatusT hr = m_oPoints.Project(pTarget, pTransformationSet);
    if (hr < 0) return hr;
    // The base version is called on purpose: the points are already in the target reference, and
    // only this object's own one is left to update.
    GeometryC::SetSpatialReference(pTarget);
    return S_OK;
}

StatusT MultipointC::Scale(const TranslationC& oFactors) {
    if (GetCount() == 0) return S_OK;
    // All scaling happens in this copy, so a failure midway leaves the real points alone. The
    // commit writes to m_oPoints directly, which keeps the flags; this class's SetAt would reset
    // them to 1.
    Point3DCollectionC oScaled(m_oPoints);
    for (uint32_t i = 0; i < oScaled.GetCount(); ++i) {
        Point3DC* p = oScaled.GetAt(i);
        if (!p) return E_UNEXPECTED;
        Point3DC oCopy(*p);
        StatusT hr = oCopy.Scale(oFactors);
        if (hr < 0) return hr;
        if ((hr = oScaled.SetAt(i, oCopy)) < 0) return hr;
    }
    // Commit point by point: the copy holds the same references.
    for (uint32_t i = 0; i < oScaled.GetCount(); ++i) m_oPoints.SetAt(i, *oScaled.GetAt(i));
    return S_OK;
}

uint32_t MultipointC::GetSizeMax() const {
    const uint64_t n = static_cast<uint64_t>(GeometryC::GetSizeMax()) + 6 + m_oPoints.GetSizeMax() +
                       4ull * m_aFlags.size();
    // Capping keeps a huge total above the limit tested in AcceptAdded; a plain cast could wrap it
    // to a small number that passes.
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

StatusT MultipointC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    // Records nested in a rewritten record are written whole (see GMP_Stream.h).
    if ((hr = GeometryC::Save(oStream, true, bClearDirty)) < 0) return hr;
    if ((hr = m_oPoints.Save(oStream, true, bClearDirty)) < 0) return hr;
    for (uint32_t f : m_aFlags)
        if ((hr = oStream.WriteU32(f)) < 0) return hr;
    // A record rewritten in place may need less than its reserved size, so the stream is moved
    // past the remainder.
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT MultipointC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(oStream, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Load(oStream)) < 0) return hr;
    if ((hr = m_oPoints.Load(oStream)) < 0) {
        SetEmpty();
        return hr;
    }
    m_oPoints.SetSpatialReference(m_pSpatialRef);
    // Flags are read into a local array sized by the points just loaded and replace the old ones
    // only when complete.
    std::vector<uint32_t> aFlags(GetCount());
    for (uint32_t& f : aFlags) {
        if ((hr = oStream.ReadU32(f)) < 0) {
            // A flag array cut short: the points and flags would fall out of step.
            SetEmpty();
            return hr;
        }
    }
    m_aFlags = std::move(aFlags);
    SetDirty(false);
    SkipRest(oStream, ulReserved);
    return S_OK;
}

}  // namespace GMP
