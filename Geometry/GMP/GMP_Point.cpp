/*
 * Implements the vertex, the single point and the point collection, with measuring, transforming
 * and stream storage. A coordinate may be undefined, and measuring carries that through instead of
 * treating it as zero. The point adds a spatial reference and geometry behaviour to the vertex's
 * coordinates, id and dirty flag, and its Save and Load nest the geometry part and then the vertex
 * part inside one record. The collection holds its points by value, checks each added or replaced
 * point against its own spatial reference, and stores a count followed by one whole point record
 * per entry.
 */
#include "GMP_Point.h"

#include <cmath>

#include "GMP_Envelope.h"
#include "GMP_Projection.h"
#include "GMP_Transform.h"

namespace GMP {

// ---------------------------------------------------------------------------------------
// Vector and vertex

double Vector3DC::GetLength(uint32_t ulDimension) const {
    // Dimension 1 gives the length in the XY plane and 2 the length in space; any other value
    // gives kUndefined. For (3, 4, 12), l is 5 and the spatial length is sqrt(144 + 25) = 13. An
    // undefined Z spoils only the spatial length.
    if (ulDimension != 1 && ulDimension != 2) return kUndefined;
    if (IsUndefined(m_dX) || IsUndefined(m_dY)) return kUndefined;
    const double l = std::sqrt(m_dX * m_dX + m_dY * m_dY);
    if (ulDimension == 1) return l;
    if (IsUndefined(m_dZ)) return kUndefined;
    return std::sqrt(m_dZ * m_dZ + l * l);
}

VertexC& VertexC::operator=(const VertexC& o) {
    m_ulId = o.m_ulId;
    m_dX = o.m_dX;
    m_dY = o.m_dY;
    m_dZ = o.m_dZ;
    m_bVertexDirty = o.m_bVertexDirty;
    return *this;
}

StatusT VertexC::GetXYZ(double* pdX, double* pdY, double* pdZ) const {
    if (!HasXY() && !HasZ()) return E_FAIL;
    if (pdX) *pdX = m_dX;
    if (pdY) *pdY = m_dY;
    if (pdZ) *pdZ = m_dZ;
    return S_OK;
}

StatusT VertexC::Difference(const VertexC& o, Vector3DC& v) const {
    // Each vertex needs at least XY or Z, but the two need not have the same ones: a component
    // missing on either side comes out undefined and the call still succeeds.
    if ((!HasXY() && !HasZ()) || (!o.HasXY() && !o.HasZ())) return E_FAIL;
    auto diff = [](double a, double b) {
        // The vector runs from this vertex to o: from (1, 2) to (4, 6) it is (3, 4).
        return IsUndefined(a) || IsUndefined(b) ? kUndefined : b - a;
    };
    v.SetDX(diff(m_dX, o.m_dX));
    v.SetDY(diff(m_dY, o.m_dY));
    v.SetDZ(diff(m_dZ, o.m_dZ));
    return S_OK;
}

// The flag byte tells Load which fields follow. An id of 0 counts as no id and takes no room in
// the stream.
uint8_t VertexC::GetStoredFlags() const {
    uint8_t f = 0;
    if (HasXY()) f |= kVertexHasXY;
    if (HasZ()) f |= kVertexHasZ;
    if (m_ulId != 0) f |= kVertexHasId;
    return f;
}

uint32_t VertexC::GetSizeMax() const {
    const uint8_t f = GetStoredFlags();
    // Must stay in step with Save: one flag byte, 16 for X and Y, 8 for Z, 4 for the id. A vertex
    // with everything takes 29 bytes, one with only XY takes 17.
    return 1 + ((f & kVertexHasXY) ? 16 : 0) + ((f & kVertexHasZ) ? 8 : 0) +
           ((f & kVertexHasId) ? 4 : 0);
}

StatusT VertexC::Save(StreamC& s, bool bClearDirty) {
    const uint8_t f = GetStoredFlags();
    StatusT hr = s.WriteU8(f);
    if (hr < 0) return hr;
    // X, Y, Z, id is the stored order, and Load reads by position, so a change here needs the same
    // change there.
    if (f & kVertexHasXY) {
        if ((hr = s.WriteF64(m_dX)) < 0) return hr;
        if ((hr = s.WriteF64(m_dY)) < 0) return hr;
    }
    if ((f & kVertexHasZ) && (hr = s.WriteF64(m_dZ)) < 0) return hr;
    if ((f & kVertexHasId) && (hr = s.WriteU32(m_ulId)) < 0) return hr;
    // Reached only when every write succeeded, so a failed save leaves the vertex marked dirty.
    if (bClearDirty) m_bVertexDirty = 0;
    return S_OK;
}

StatusT VertexC::Load(StreamC& s) {
    // Fields whose flag is not set are never read, so old values must be cleared first or they
    // would survive the load.
    ClearVertex();
    uint8_t f = 0;
    StatusT hr = s.ReadU8(f);
    if (hr < 0) return hr;
    if (f & kVertexHasXY) {
        if ((hr = s.ReadF64(m_dX)) < 0) return hr;
        if ((hr = s.ReadF64(m_dY)) < 0) return hr;
    }
    if ((f & kVertexHasZ) && (hr = s.ReadF64(m_dZ)) < 0) return hr;
    if ((f & kVertexHasId) && (hr = s.ReadU32(m_ulId)) < 0) return hr;
    m_bVertexDirty = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Point

Point3DC::Point3DC(double dX, double dY, double dZ) {
    m_dX = dX;
    m_dY = dY;
    m_dZ = dZ;
}

Point3DC::Point3DC(RefPtrC<SpatialReferenceC> pRef) { SetSpatialReference(pRef); }

Point3DC::Point3DC(const VertexC& oVertex) : GeometryC(), VertexC(oVertex), HitTestC() {}

Point3DC::Point3DC(const Point3DC& o) : GeometryC(o), VertexC(o), HitTestC(o) {}

Point3DC& Point3DC::operator=(const Point3DC& o) {
    if (this == &o) return *this;
    GeometryC::operator=(o);
    VertexC::operator=(o);
    return *this;
}

// Two undefined coordinates count as equal, an undefined and a defined one do not. Defined values
// are compared exactly, without tolerance, and the id takes part. The spatial reference and dirty
// flag do not.
bool Point3DC::operator==(const Point3DC& o) const {
    auto same = [](double a, double b) {
        const bool ua = IsUndefined(a), ub = IsUndefined(b);
        return ua == ub && (ua || a == b);
    };
    return m_ulId == o.m_ulId && same(m_dX, o.m_dX) && same(m_dY, o.m_dY) && same(m_dZ, o.m_dZ);
}

bool Point3DC::IsEmpty() const { return !HasXY() && !HasZ(); }

void Point3DC::SetEmpty() { ClearVertex(); }

StatusT Point3DC::GetDistance(const Point3DC& o, double* pdDistance, uint32_t ulDim) const {
    StatusT hr = CheckDistanceArgs(o);
    if (hr < 0) return hr;
    if (ulDim == 0) return E_NOTIMPL;
    if (ulDim == 1) {
        // These checks cover the coordinates of o only; the result can still be kUndefined, as
        // GetLength returns it for a missing component.
        if (!o.HasXY()) return E_INVALIDARG;
    } else if (ulDim == 2) {
        if (!o.HasXY() || !o.HasZ()) return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }
    if (!pdDistance) return E_POINTER;
    Vector3DC v;
    if (Difference(o, v) < 0) return E_FAIL;
    *pdDistance = v.GetLength(ulDim);
    return S_OK;
}

StatusT Point3DC::GetEnvelope(EnvelopeC& oEnvelope) const {
    if (!HasXY() && !HasZ()) return E_FAIL;
    // The box has no extent: minimum and maximum are both the point itself.
    oEnvelope.Set2D(m_dX, m_dY, m_dX, m_dY);
    oEnvelope.SetZ(m_dZ, m_dZ);
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT Point3DC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                          GeoTransformationSetC* pTransformationSet) {
    StatusT hr = ProjectPrecheck(pTarget);
    // A precheck result other than S_OK ends the call: failures are passed on, while a positive
    // code means success with nothing left to convert and is reported as S_OK.
    if (hr != S_OK) return hr < 0 ? hr : S_OK;
    ProjectionContextC oContext;
    hr = oContext.Prepare(m_pSpatialRef, pTarget, pTransformationSet);
    if (hr < 0) return hr;
    return oContext.ConvertPoint(*this);
}

// Shared by the four transforms below. The functor works on copies, and only the vertex part of
// the target is taken back, and only on success, so a failed transform leaves the point as it was
// and the spatial reference is never touched.
template <class F>
StatusT Point3DC::ApplyTransform(F&& fn) {
    if (IsEmpty()) return GMP_E_EMPTY;
    Point3DC aSource[1] = {*this};
    Point3DC aTarget[1] = {*this};
    StatusT hr = fn(aSource, aTarget);
    if (hr >= 0) VertexC::operator=(aTarget[0]);
    return hr;
}

StatusT Point3DC::Translate(const TranslationC& t) {
    return ApplyTransform([&](Point3DC* s, Point3DC* d) { return t.Transform(1, s, d); });
}

StatusT Point3DC::Rotate(const RotationC& r, const Point3DC* pCentre) {
    return ApplyTransform([&](Point3DC* s, Point3DC* d) { return r.Transform(1, s, d, pCentre); });
}

StatusT Point3DC::Scale(const TranslationC& f) {
    return ApplyTransform([&](Point3DC* s, Point3DC* d) { return f.Scale(1, s, d); });
}

StatusT Point3DC::Transform(const CompositeTransformC& c) {
    return ApplyTransform([&](Point3DC* s, Point3DC* d) { return c.Transform(1, s, d); });
}

StatusT Point3DC::HitTest(const Point3DC& o, double dTolerance, Point3DC* pHit,
                          double* pdDistance) const {
    // The outputs are reset first, so after a miss the caller finds an empty point and an
    // undefined distance.
    if (pHit) pHit->SetEmpty();
    if (pdDistance) *pdDistance = kUndefined;
    double d = kUndefined;
    // The distance is measured in XY only. The tolerance is inclusive: for points (0, 0) and (3,
    // 4), 5 hits and 4.9 misses. Writing the test as !(d <= dTolerance) also turns a NaN tolerance
    // into a miss.
    if (GetDistance(o, &d, 1) < 0 || IsUndefined(d) || d < 0.0 || !(d <= dTolerance))
        return E_FAIL;
    if (pHit) *pHit = *this;
    if (pdDistance) *pdDistance = d;
    return S_OK;
}

uint32_t Point3DC::GetSizeMax() const { return 6 + GeometryC::GetSizeMax() + VertexC::GetSizeMax(); }

StatusT Point3DC::Save(StreamC& s, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(s, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    // Records nested in a rewritten record are written whole: the outer header decides
    // the room, and the nested ones are packed inside it.
    if ((hr = GeometryC::Save(s, true, bClearDirty)) < 0) return hr;
    if ((hr = VertexC::Save(s, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(s, ulReserved);
    return PersistStreamC::Save(s, bNewRecord, bClearDirty);
}

StatusT Point3DC::Load(StreamC& s) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(s, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    // Same order as in Save: geometry part, then vertex part.
    if ((hr = GeometryC::Load(s)) < 0) return hr;
    if ((hr = VertexC::Load(s)) < 0) return hr;
    SetDirty(false);
    SkipRest(s, ulReserved);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Point collection

StatusT Point3DCollectionC::RemoveAll() {
    m_aPoints.clear();
    return S_OK;
}

// Never set means UNKNOWN, filled in on first use. Add, SetAt and AddArray rely on this: their
// check calls it, so m_pSpatialRef is set by the time they hand it to the stored point.
const RefPtrC<SpatialReferenceC>& Point3DCollectionC::GetSpatialReference() {
    if (!m_pSpatialRef) m_pSpatialRef = GetSharedSpatialReference(SpatialReferenceC::UNKNOWN);
    return m_pSpatialRef;
}

void Point3DCollectionC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef || (m_pSpatialRef && pRef->IsEqual(m_pSpatialRef, 3))) return;
    for (auto& p : m_aPoints) p.SetSpatialReference(pRef);
    m_pSpatialRef = pRef;
}

// The pointer leads into the vector's storage, so adding, inserting, removing, Project or Load can
// invalidate it.
Point3DC* Point3DCollectionC::GetAt(uint32_t ulIndex) {
    return ulIndex < m_aPoints.size() ? &m_aPoints[ulIndex] : nullptr;
}

StatusT Point3DCollectionC::Add(const Point3DC& oPoint) {
    // Only this way in refuses an empty point; SetAt and AddArray do not test for it.
    if (oPoint.IsEmpty()) return E_FAIL;
    if (!IsSameSpatialReference(oPoint.GetSpatialReferenceRef(), GetSpatialReference()))
        return GMP_E_SRMISMATCH;
    m_aPoints.push_back(oPoint);
    m_aPoints.back().SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT Point3DCollectionC::SetAt(uint32_t ulIndex, const Point3DC& oPoint) {
    if (ulIndex >= m_aPoints.size()) return E_INVALIDARG;
    if (!IsSameSpatialReference(oPoint.GetSpatialReferenceRef(), GetSpatialReference()))
        return GMP_E_SRMISMATCH;
    m_aPoints[ulIndex] = oPoint;
    m_aPoints[ulIndex].SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT Point3DCollectionC::AddArray(uint32_t ulCount, const Point3DC* pPoints) {
    if (ulCount == 0 || !pPoints) return E_INVALIDARG;
    for (uint32_t i = 0; i < ulCount; ++i) {
        if (!IsSameSpatialReference(pPoints[i].GetSpatialReferenceRef(), GetSpatialReference()))
            return GMP_E_SRMISMATCH;
        m_aPoints.push_back(pPoints[i]);
        m_aPoints.back().SetSpatialReference(m_pSpatialRef);
    }
    return S_OK;
}

StatusT Point3DCollectionC::InsertArray(uint32_t ulCount, const Point3DC* pPoints,
                                        uint32_t ulIndex) {
    if (ulCount == 0 || !pPoints || ulIndex > m_aPoints.size()) return E_INVALIDARG;
    // The gap is opened in one step, so the tail moves once, and SetAt then checks and fills each
    // slot. Inserting 2 points at index 3 fills slots 3 and 4, and the old point 3 becomes point
    // 5. An index equal to the size appends.
    m_aPoints.insert(m_aPoints.begin() + ulIndex, ulCount, Point3DC());
    for (uint32_t i = 0; i < ulCount; ++i) {
        StatusT hr = SetAt(ulIndex + i, pPoints[i]);
        if (hr < 0) return hr;
    }
    return S_OK;
}

StatusT Point3DCollectionC::RemoveRange(uint32_t ulIndex, uint32_t ulCount) {
    // The sum is taken in 64 bits: index 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass the check.
    if (ulCount == 0 || static_cast<uint64_t>(ulIndex) + ulCount > m_aPoints.size())
        return E_INVALIDARG;
    m_aPoints.erase(m_aPoints.begin() + ulIndex, m_aPoints.begin() + ulIndex + ulCount);
    return S_OK;
}

StatusT Point3DCollectionC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                                    GeoTransformationSetC* pSet) {
    // Converted copies are committed only when every point converted, so that the points
    // never lie in two systems.
    std::vector<Point3DC> aConverted(m_aPoints);
    for (auto& p : aConverted) {
        StatusT hr = p.Project(pTarget, pSet);
        if (hr < 0) return hr;
    }
    m_aPoints.swap(aConverted);
    // An empty collection converts nothing but still takes on the target reference; a null target
    // leaves the current one.
    if (pTarget) m_pSpatialRef = pTarget;
    return S_OK;
}

uint32_t Point3DCollectionC::GetSizeMax() const {
    uint64_t n = 10;
    for (const auto& p : m_aPoints) n += p.GetSizeMax();
    // The total is summed in 64 bits and capped, so a huge collection reports the largest 32-bit
    // value instead of a small wrapped one.
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

StatusT Point3DCollectionC::Save(StreamC& s, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(s, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = s.WriteU32(static_cast<uint32_t>(m_aPoints.size()))) < 0) return hr;
    for (auto& p : m_aPoints)
        if ((hr = p.Save(s, true, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(s, ulReserved);
    return PersistStreamC::Save(s, bNewRecord, bClearDirty);
}

StatusT Point3DCollectionC::Load(StreamC& s) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(s, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    // The old points are dropped only once the header has been read, so a bad header leaves the
    // collection unchanged. A later failure leaves the points read so far.
    RemoveAll();
    uint32_t ulCount = 0;
    if ((hr = s.ReadU32(ulCount)) < 0) return hr;
    // The count is checked against what remains before any room is reserved.
    const uint64_t ullRemaining = s.GetLength() - s.GetPosition();
    // The product is formed in 64 bits so that a large count cannot wrap to a small size and slip
    // past the check.
    if (static_cast<uint64_t>(ulCount) * kMinPointRecordSize > ullRemaining) return E_FAIL;
    m_aPoints.reserve(ulCount);
    for (uint32_t i = 0; i < ulCount; ++i) {
        Point3DC p;
        if ((hr = p.Load(s)) < 0) return hr;
        m_aPoints.push_back(p);
    }
    SetDirty(false);
    SkipRest(s, ulReserved);
    return S_OK;
}

}  // namespace GMP
