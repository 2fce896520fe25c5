/*
 * Answers curve queries on a polyline, kept as two end points plus a list of interior points, by
 * walking its straight chords. Vertex and GetChainSize present both stores as one numbered chain,
 * over which the length, station, offset and line intersection code loops; LineC does the geometry
 * of a single chord in the last two. GetPointAt passes a station through CheckStation, then on to
 * ProfilePoint or ChordPoint depending on the measure. Moves go through TransformAll, which works
 * on copies. Save and Load must keep the same field order.
 */
#include "GMP_MultipointCurve.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

double Distance(const Point3DC& oTo, const Point3DC& oFrom) {
    return GetDistanceDirection(&oTo, &oFrom, nullptr, nullptr);
}

}  // namespace

// The list is created in the initialiser because SetSpatialReference dereferences it. The methods
// use m_pVertices without a check, so it must not become null.
MultipointCurveC::MultipointCurveC(RefPtrC<SpatialReferenceC> pRef)
    : m_pVertices(std::make_unique<Point3DCollectionC>()) {
    if (pRef) SetSpatialReference(pRef);
}

MultipointCurveC::MultipointCurveC(const MultipointCurveC& o)
    : SegmentKindT(o),
      m_pVertices(std::make_unique<Point3DCollectionC>(*o.m_pVertices)),
      m_sCurveCode(o.m_sCurveCode) {}

MultipointCurveC& MultipointCurveC::operator=(const MultipointCurveC& o) {
    if (this == &o) return *this;
    SegmentKindT::operator=(o);
    m_pVertices = std::make_unique<Point3DCollectionC>(*o.m_pVertices);
    m_sCurveCode = o.m_sCurveCode;
    return *this;
}

const Point3DC* MultipointCurveC::Vertex(uint32_t k) const {
    // With n = 3 interior points, k = 1 to 3 read list indices 0 to 2 and k = 4 is the end point.
    // With n = 0, k = 1 is already the end point, so a chain has at least one chord.
    const uint32_t n = GetPointCount();
    if (k == 0) return &m_oStart;
    if (k == n + 1) return &m_oEnd;
    return k <= n ? m_pVertices->GetAt(k - 1) : nullptr;
}

StatusT MultipointCurveC::GetPoint(uint32_t ulIndex, Point3DC* pPoint) const {
    if (!pPoint) return E_POINTER;
    pPoint->SetEmpty();
    const Point3DC* p = m_pVertices->GetAt(ulIndex);
    if (!p) return E_FAIL;
    *pPoint = *p;
    return S_OK;
}

StatusT MultipointCurveC::AddPoints(uint32_t ulCount, const Point3DC* pPoints) {
    return m_pVertices->AddArray(ulCount, pPoints);
}

StatusT MultipointCurveC::InsertPoints(uint32_t ulCount, const Point3DC* pPoints,
                                       uint32_t ulIndex) {
    return m_pVertices->InsertArray(ulCount, pPoints, ulIndex);
}

StatusT MultipointCurveC::RemovePoints(uint32_t ulIndex, uint32_t ulCount) {
    return m_pVertices->RemoveRange(ulIndex, ulCount);
}

StatusT MultipointCurveC::SetPoint(uint32_t ulIndex, const Point3DC& oPoint) {
    return m_pVertices->SetAt(ulIndex, oPoint);
}

double MultipointCurveC::GetStartStation() const {
    return !IsEmpty() && IsProjected() ? 0.0 : kUndefined;
}

void MultipointCurveC::SetEmpty() {
    SegmentC::SetEmpty();
    m_pVertices->RemoveAll();
    m_sCurveCode = 0;
}

void MultipointCurveC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    m_pVertices->SetSpatialReference(pRef);
    SegmentC::SetSpatialReference(pRef);
}

StatusT MultipointCurveC::GetDistance(const Point3DC& oPoint, double*, uint32_t ulDimension) const {
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension == 1 && !oPoint.HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

// A straight chord has its extremes at its ends, so the box over the vertices bounds the whole
// curve.
StatusT MultipointCurveC::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    double x0 = std::fmin(m_oStart.GetX(), m_oEnd.GetX()), x1 = std::fmax(m_oStart.GetX(), m_oEnd.GetX());
    double y0 = std::fmin(m_oStart.GetY(), m_oEnd.GetY()), y1 = std::fmax(m_oStart.GetY(), m_oEnd.GetY());
    double z0 = std::fmin(m_oStart.GetZ(), m_oEnd.GetZ()), z1 = std::fmax(m_oStart.GetZ(), m_oEnd.GetZ());
    for (uint32_t i = 0; i < GetPointCount(); ++i) {
        const Point3DC* p = m_pVertices->GetAt(i);
        if (!p) return E_FAIL;
        x0 = std::fmin(x0, p->GetX()), x1 = std::fmax(x1, p->GetX());
        y0 = std::fmin(y0, p->GetY()), y1 = std::fmax(y1, p->GetY());
        z0 = std::fmin(z0, p->GetZ()), z1 = std::fmax(z1, p->GetZ());
    }
    oEnvelope.Set2D(x0, y0, x1, y1);
    oEnvelope.SetZ(z0, z1);
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT MultipointCurveC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                                  GeoTransformationSetC* pTransformationSet) {
    std::vector<Point3DC*> aInterior;
    for (uint32_t i = 0; i < GetPointCount(); ++i) aInterior.push_back(m_pVertices->GetAt(i));
    StatusT hr = ProjectPoints(aInterior, pTarget, pTransformationSet);
    // The list's own reference changes only after success, otherwise it would name a system its
    // points are not in.
    if (hr >= 0 && pTarget) m_pVertices->SetSpatialReference(pTarget);
    return hr;
}

// Sums the chord lengths: (0,0), (3,4), (3,10) gives 5 + 6 = 11. A missing vertex makes the length
// undefined rather than partial.
double MultipointCurveC::GetLength() const {
    if (!IsProjected()) return kUndefined;
    double dLength = 0.0;
    for (uint32_t k = 0; k + 1 < GetChainSize(); ++k) {
        const Point3DC *a = Vertex(k), *b = Vertex(k + 1);
        if (!a || !b) return kUndefined;
        dLength += Distance(*b, *a);
    }
    return dLength;
}

// Aims at the first vertex that does not coincide with the start point, because a chord of zero
// length has no direction. An empty vertex ends the search and the end point is used instead.
double MultipointCurveC::GetStartDirection() const {
    if (!IsProjected() || m_oStart.IsEmpty()) return kUndefined;
    for (uint32_t i = 0; i < GetPointCount(); ++i) {
        const Point3DC* p = m_pVertices->GetAt(i);
        if (!p || p->IsEmpty()) break;
        if (Distance(*p, m_oStart) > 0) return DirectionBetween(*p, m_oStart);
    }
    return Distance(m_oEnd, m_oStart) > 0 ? DirectionBetween(m_oEnd, m_oStart) : kUndefined;
}

double MultipointCurveC::GetEndDirection() const {
    if (!IsProjected() || m_oEnd.IsEmpty()) return kUndefined;
    // Mirrors GetStartDirection from the other end; the test i-- > 0 visits n - 1 down to 0
    // without using a wrapped index.
    for (uint32_t i = GetPointCount(); i-- > 0;) {
        const Point3DC* p = m_pVertices->GetAt(i);
        if (!p || p->IsEmpty()) break;
        if (Distance(m_oEnd, *p) > 0) return DirectionBetween(m_oEnd, *p);
    }
    return Distance(m_oEnd, m_oStart) > 0 ? DirectionBetween(m_oEnd, m_oStart) : kUndefined;
}

StatusT MultipointCurveC::CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const {
    const double dExtent = GetExtent(lMeasure);
    if (lMeasure != MEASURE_X && lMeasure != MEASURE_Y && lMeasure != MEASURE_CURVE)
        return E_NOTIMPL;
    if (lExtension == EXTEND_NONE) return CheckStationRange(dValue, dExtent, EXTEND_NONE);
    // Free extension suits the x profile only, where ProfilePoint can prolong the outer chords;
    // ChordPoint has no such step.
    if (lExtension == EXTEND_BOTH && lMeasure == MEASURE_X) return S_OK;
    return E_NOTIMPL;
}

// Picks a chord a-b that advances in x, then has PointAtX find y on it, beyond its ends if s lies
// outside the curve. s counts in x from the start point. dOffset is added to y, so it is vertical
// and not square to the chord.
StatusT MultipointCurveC::ProfilePoint(double s, double dOffset, Point3DC* pPoint,
                                       double* pdDirection) const {
    const uint32_t nLast = GetChainSize() - 1;
    const double x0 = m_oStart.GetX(), E = m_oEnd.GetX() - x0;
    const Point3DC *a = nullptr, *b = nullptr;
    // At or before the start, the first chord that gains x is prolonged backwards. Vertices passed
    // over on the way must share the start's y; otherwise the profile has no single y there and
    // the station is refused.
    if (s <= 0) {
        a = &m_oStart;
        for (uint32_t k = 1; k <= nLast && !b; ++k) {
            const Point3DC* v = Vertex(k);
            if (!v) return E_UNEXPECTED;
            if (v->GetX() - a->GetX() > 0) b = v;
            else if (v->GetY() != a->GetY()) return GMP_E_OUTOFRANGE;
        }
    } else if (s > E) {
        b = &m_oEnd;
        for (uint32_t k = nLast; k-- > 0 && !a;) {
            const Point3DC* v = Vertex(k);
            if (!v) return E_UNEXPECTED;
            if (b->GetX() - v->GetX() > 0) a = v;
            else if (v->GetY() != b->GetY()) return GMP_E_OUTOFRANGE;
        }
    } else {
        // At each test dSum is still below s, so a vertical chord (dx = 0) cannot meet the
        // condition. For x values 0, 10, 30, s = 10 stops on the first chord and s = 15 on the
        // second, 5 past its start. If rounding keeps the sum short of s, the last chord is used.
        double dSum = 0.0;
        for (uint32_t k = 0; k < nLast; ++k) {
            a = Vertex(k);
            b = Vertex(k + 1);
            if (!a || !b) return E_UNEXPECTED;
            const double dx = b->GetX() - a->GetX();
            if (dSum + dx >= s) break;
            dSum += dx;
        }
    }
    if (!a || !b) return GMP_E_NOXEXTENT;
    const double dx = x0 + s - a->GetX();
    double y = kUndefined;
    StatusT hr = PointAtX(a, b, &dx, &y, nullptr, nullptr, nullptr);
    if (hr < 0) return hr;
    pPoint->SetXYZ(x0 + s, y + dOffset, kUndefined);
    if (pdDirection) *pdDirection = DirectionBetween(*b, *a);
    return S_OK;
}

// Walks the chords until their summed length reaches s. An interior vertex belongs to the chord
// that starts there, unlike in ProfilePoint, and only the last chord includes its end. With chord
// lengths 5 and 6, s = 5 gives the start of the second chord and s = 11 the end point.
StatusT MultipointCurveC::ChordPoint(double s, double dOffset, Point3DC* pPoint,
                                     double* pdDirection) const {
    const uint32_t nChords = GetChainSize() - 1;
    uint32_t k = 0;
    double dBefore = 0.0;
    if (nChords == 1) {
        if (!(s >= 0 && s <= Distance(m_oEnd, m_oStart))) return GMP_E_OUTOFRANGE;
    } else if (!(s < Distance(*Vertex(1), m_oStart))) {
        double dSum = Distance(*Vertex(1), m_oStart);
        bool bFound = false;
        for (k = 1; k < nChords; ++k) {
            const Point3DC *a = Vertex(k), *b = Vertex(k + 1);
            if (!a || !b) return E_UNEXPECTED;
            const double d = Distance(*b, *a);
            const bool bLast = k + 1 == nChords;
            // The strict comparison also passes over zero-length chords in the middle: they add
            // nothing to dSum, which is not above s at this point.
            if ((!bLast && dSum + d > s) || (bLast && dSum + d >= s)) {
                bFound = true;
                break;
            }
            dSum += d;
        }
        if (!bFound) return GMP_E_OUTOFRANGE;
        dBefore = dSum;
    }
    const Point3DC *a = Vertex(k), *b = Vertex(k + 1);
    if (!a || !b) return E_UNEXPECTED;
    const double dDirection = DirectionBetween(*b, *a), dAlong = s - dBefore;
    PolarPoint(pPoint, a, &dDirection, &dAlong, &dOffset);
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT MultipointCurveC::GetPointAt(double dStation, double dOffset, Point3DC* pPoint,
                                     int32_t lMeasure, int32_t lExtension, double* pdDirection,
                                     double* pdRadius) const {
    // Resetting the outputs first leaves no stale values on an early return. pdRadius stays
    // undefined on success too, since a straight chord has no radius.
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!pPoint) return E_POINTER;
    pPoint->SetEmpty();
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    StatusT hr = CheckStation(dStation, lMeasure, lExtension);
    if (hr < 0) return hr;
    pPoint->SetSpatialReference(m_pSpatialRef);
    if (IsEmpty()) return E_FAIL;
    if (lMeasure == MEASURE_X) return ProfilePoint(dStation, dOffset, pPoint, pdDirection);
    if (lMeasure == MEASURE_CURVE) return ChordPoint(dStation, dOffset, pPoint, pdDirection);
    return E_NOTIMPL;
}

// Measures the point against each chord and keeps the foot with the smallest absolute offset. A
// foot's station is its station on the chord plus the lengths of the chords before it.
StatusT MultipointCurveC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure,
                                           Point3DC* pFoot, int32_t lExtension,
                                           double* pdStation, double* pdOffset,
                                           double* pdDirection) const {
    if (pFoot) pFoot->SetEmpty();
    if (pdStation) *pdStation = kUndefined;
    if (pdOffset) *pdOffset = kUndefined;
    if (pdDirection) *pdDirection = kUndefined;
    if (StatusT hr = StartStationOffset(pPoint, pFoot); hr < 0) return hr;
    if (lMeasure != MEASURE_CURVE) return E_NOTIMPL;

    LineC oChord(m_pSpatialRef);
    Point3DC oFoot(m_pSpatialRef);
    double t = 0.0, o = 0.0, d = 0.0;
    // Without interior points LineC answers directly. Its foot is passed on even with an error,
    // the numbers only on success.
    if (GetPointCount() == 0) {
        StatusT hr = oChord.SetPoints(m_oStart, m_oEnd);
        if (hr < 0) return hr;
        hr = oChord.GetStationOffset(pPoint, MEASURE_CURVE, &oFoot, lExtension, &t, &o, &d);
        if (pFoot) *pFoot = oFoot;
        if (hr >= 0) {
            if (pdStation) *pdStation = t;
            if (pdOffset) *pdOffset = o;
            if (pdDirection) *pdDirection = d;
        }
        return hr;
    }

    struct CandidateT {
        double dStation, dOffset, dDirection;
        Point3DC oFoot;
    };
    bool bHave = false;
    CandidateT oBest{0.0, 1e10, 0.0, Point3DC(m_pSpatialRef)};
    StatusT hrLast = S_OK;
    bool bPrevious = false;
    double dPrevT = 0.0, dPrevLength = 0.0, dSum = 0.0;
    for (uint32_t k = 0; k + 1 < GetChainSize(); ++k) {
        const Point3DC *a = Vertex(k), *b = Vertex(k + 1);
        if (!a || !b) return E_UNEXPECTED;
        if (oChord.SetPoints(*a, *b) < 0) continue;
        const double dLength = oChord.GetLength();
        // A zero-length chord is skipped before bPrevious and dPrevT are updated, so the corner
        // test below still compares the real chords on both sides of a duplicated vertex.
        if (!(dLength != 0.0)) continue;
        StatusT hr = oChord.GetStationOffset(pPoint, MEASURE_CURVE, &oFoot, lExtension, &t, &o, &d);
        hrLast = hr;
        bool bCandidate = false;
        CandidateT oThis{0.0, 0.0, 0.0, Point3DC(m_pSpatialRef)};
        // True when the foot falls past the end of the previous chord and before the start of this
        // one. For (0,0), (10,0), (10,-10) and the point (13,4), the first chord gives station 13
        // against length 10 and the second gives -4. The vertex (10,0) becomes the foot, at
        // station 10 and distance 5.
        if (k > 0 && bPrevious && t < 0 && dPrevT - dPrevLength > 0) {
            // The point lies in the outer corner at the chord's start vertex.
            double dToPoint = 0.0;
            const double r = GetDistanceDirection(pPoint, a, &dToPoint, nullptr);
            oThis = {dSum, o < 0 ? -r : r, 0.0, *a};
            // The direction is square to the line from vertex to point, turned to match the sign
            // of the offset, as if the curve rounded the corner.
            double dDir = dToPoint + (o >= 0 ? kHalfPi : -kHalfPi);
            NormalizeAngle(&dDir);
            oThis.dDirection = dDir;
            oThis.oFoot.SetSpatialReference(m_pSpatialRef);
            bCandidate = true;
            hrLast = S_OK;
        } else if (hr >= 0) {
            oThis = {dSum + t, o, d, oFoot};
            bCandidate = true;
        }
        // The strict comparison keeps the earlier chord when two are equally near.
        if (bCandidate && std::fabs(oThis.dOffset) < std::fabs(oBest.dOffset)) {
            oBest = oThis;
            bHave = true;
        }
        bPrevious = true;
        dPrevT = t;
        dPrevLength = dLength;
        dSum += dLength;
    }
    if (!bHave) {
        if (pFoot && bPrevious) *pFoot = oFoot;
        return hrLast;
    }
    if (pFoot) *pFoot = oBest.oFoot;
    if (pdStation) *pdStation = oBest.dStation;
    if (pdOffset) *pdOffset = oBest.dOffset;
    if (pdDirection) *pdDirection = oBest.dDirection;
    return S_OK;
}

StatusT MultipointCurveC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints,
                                    int32_t lExtension, double* pdStation) const {
    if (StatusT hr = StartIntersect(pOther, pPoints); hr < 0) return hr;
    // Type numbers 1 to 19 other than a line are answered as not implemented and the rest as an
    // invalid argument, so a caller can tell the two apart.
    const uint32_t ulType = pOther->GetType();
    if (ulType == GMP_LINE) {
        const auto* pLine = dynamic_cast<const LineC*>(pOther);
        if (!pLine) return E_NOTIMPL;
        return IntersectWithLine(*pLine, pPoints, lExtension, pdStation);
    }
    return ulType >= 1 && ulType <= 19 ? E_NOTIMPL : E_INVALIDARG;
}

StatusT MultipointCurveC::IntersectWithLine(const LineC& oLine, Point3DCollectionC* pPoints,
                                            int32_t lExtension, double* pdStation) const {
    if (!pPoints) return E_POINTER;
    pPoints->RemoveAll();
    if (pdStation) *pdStation = kUndefined;
    if (oLine.IsEmpty()) return GMP_E_NOINTERSECTION;
    LineC oChord(m_pSpatialRef);
    Point3DCollectionC oHits;
    double dSum = 0.0, dFirst = kUndefined;
    for (uint32_t k = 0; k + 1 < GetChainSize(); ++k) {
        const Point3DC *a = Vertex(k), *b = Vertex(k + 1);
        if (!a || !b) return E_UNEXPECTED;
        if (oChord.SetPoints(*a, *b) < 0) continue;
        const double dLength = oChord.GetLength();
        if (!(dLength != 0.0)) continue;
        if (oChord.Intersect(&oLine, &oHits, lExtension, nullptr) >= 0 && oHits.GetCount() > 0) {
            const bool bFirst = pPoints->GetCount() == 0;
            // Only the first point of a chord's hits is kept. The station is fixed by the first
            // hit on the curve: with chords of 5 and 6, a hit 2 into the second gives 5 + 2 = 7.
            if (pPoints->AddArray(1, oHits.GetAt(0)) >= 0 && bFirst)
                dFirst = dSum + Distance(*oHits.GetAt(0), *a);
        }
        // dSum serves only as the length before the first hit, so it stops growing once a point
        // has been collected.
        if (pPoints->GetCount() == 0) dSum += dLength;
    }
    if (pPoints->GetCount() == 0) return GMP_E_NOINTERSECTION;
    if (pdStation) *pdStation = dFirst;
    return S_OK;
}

StatusT MultipointCurveC::GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                                           int32_t lExtension) const {
    if (!pLine) return E_POINTER;
    pLine->SetEmpty();
    return SegmentC::GetPerpendicular(dStation, dLength, pLine, lExtension);
}

StatusT MultipointCurveC::GetTangent(double dStation, double dLength, SegmentC* pLine,
                                     int32_t lExtension) const {
    if (!pLine) return E_POINTER;
    pLine->SetEmpty();
    return SegmentC::GetTangent(dStation, dLength, pLine, lExtension);
}

StatusT MultipointCurveC::HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                                  double* pdDistance) const {
    return HitTestSegment(oPoint, dTolerance, pHit, pdDistance, true);
}

// Applies fnTransform to copies of the end points and the vertex list and stores them only at the
// end, so that a failure part way leaves the curve as it was.
template <class F>
StatusT MultipointCurveC::TransformAll(F&& fnTransform) {
    if (IsEmpty()) return GMP_E_EMPTY;
    Point3DC oStart(m_oStart), oEnd(m_oEnd);
    StatusT hr = S_OK;
    if ((hr = fnTransform(oStart)) < 0 || (hr = fnTransform(oEnd)) < 0) return hr;
    auto pVertices = std::make_unique<Point3DCollectionC>(*m_pVertices);
    for (uint32_t i = 0; i < pVertices->GetCount(); ++i) {
        Point3DC* p = pVertices->GetAt(i);
        if (!p) return E_UNEXPECTED;
        if ((hr = fnTransform(*p)) < 0) return hr;
    }
    SetStartPoint(oStart);
    SetEndPoint(oEnd);
    // This frees the old list, so pointers obtained from its GetAt are no longer valid after a
    // move.
    m_pVertices = std::move(pVertices);
    SetDirty(true);
    return S_OK;
}

StatusT MultipointCurveC::Translate(const TranslationC& t) {
    return TransformAll([&](Point3DC& p) { return p.Translate(t); });
}

StatusT MultipointCurveC::Rotate(const RotationC& r, const Point3DC* pCentre) {
    return TransformAll([&](Point3DC& p) { return p.Rotate(r, pCentre); });
}

StatusT MultipointCurveC::Scale(const TranslationC& f) {
    return TransformAll([&](Point3DC& p) { return p.Scale(f); });
}

uint32_t MultipointCurveC::GetSizeMax() const {
    // The 8 bytes are the version word (2), the size field (4) and the curve code (2). The sum is
    // formed in 64 bits and capped, because 0xFFFFFFFC + 8 would wrap to 4 in 32 bits.
    const uint64_t n = static_cast<uint64_t>(m_pVertices->GetSizeMax()) + 8;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

StatusT MultipointCurveC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    return SaveRecord(oStream, bNewRecord, bClearDirty, [&] {
        // Records nested in a rewritten record are written whole (see GMP_Stream.h).
        StatusT hr = m_pVertices->Save(oStream, true, bClearDirty);
        // The cast keeps the bit pattern: -1 is written as 0xFFFF, and Load's cast to int16_t
        // turns it back into -1.
        if (hr >= 0) hr = oStream.WriteU16(static_cast<uint16_t>(m_sCurveCode));
        return hr;
    });
}

StatusT MultipointCurveC::Load(StreamC& oStream) {
    return LoadRecord(oStream, [&](uint8_t ucMinor) {
        StatusT hr = m_pVertices->Load(oStream);
        // A record of minor version 0 ends after the vertex list, so reading a code would run into
        // whatever follows it.
        if (hr < 0 || ucMinor == 0) return hr;
        uint16_t usCode = 0;
        if ((hr = oStream.ReadU16(usCode)) >= 0) m_sCurveCode = static_cast<int16_t>(usCode);
        return hr;
    });
}

}  // namespace GMP
