/*
 * Places points on a straight segment by station and offset, does the reverse, and intersects the
 * segment with other curves. GetPointAt and GetStationOffset undo each other for MEASURE_CURVE;
 * both take the bearing from GetDirection and leave the range to CheckStation. Intersect picks a
 * helper by the other curve's type, and the line and arc helpers first solve for the unbounded
 * line, then sort out hits by lExtension. Edits go the other way: SetPoints and TransformPoints
 * test or compute both ends before storing either, so a failed call leaves the line as it was.
 */
#include "GMP_Line.h"

#include <cmath>
#include <numbers>

#include "GMP_CircularArc.h"
#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_MultipointCurve.h"
#include "GMP_TransitionCurve.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;
// Beyond this station two lines count as parallel.
constexpr double kParallelStation = 20000000.0;
// Closer candidates of a line and a circle count once.
constexpr double kMinSeparation = 0.0001;


}  // namespace

LineC::LineC(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

LineC::LineC(const Point3DC& oStart, const Point3DC& oEnd) { SetPoints(oStart, oEnd); }

// Both points pass both tests before the first one is stored; storing the start earlier could
// leave a line mixing old and new ends. Success also resets the class word to 1, even if Load had
// read another value.
StatusT LineC::SetPoints(const Point3DC& oStart, const Point3DC& oEnd) {
    if (!HasSameSpatialReference(oStart) || !HasSameSpatialReference(oEnd))
        return GMP_E_SRMISMATCH;
    if (!oStart.HasXY() || !oEnd.HasXY()) return E_INVALIDARG;
    SetStartPoint(oStart);
    SetEndPoint(oEnd);
    m_usClassWord = 1;
    return S_OK;
}

// GetDistanceDirection takes the target first and the origin second, so swapping the two points
// here would turn the result by half a circle.
double LineC::GetDirection() const {
    if (!IsProjected()) return kUndefined;
    double a = kUndefined;
    GetDistanceDirection(&m_oEnd, &m_oStart, &a, nullptr);
    return a;
}

double LineC::GetStartStation() const {
    return !IsEmpty() && IsProjected() ? 0.0 : kUndefined;
}

// No path delivers a distance, and the output argument is left untouched. A failed argument check
// comes back first, then E_NOTIMPL for a dimension other than 1, and for dimension 1 a point
// without x or y gives E_INVALIDARG.
StatusT LineC::GetDistance(const Point3DC& oPoint, double*, uint32_t ulDimension) const {
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension != 1) return E_NOTIMPL;
    // The distance of a point from a line is the offset of GetStationOffset.
    return oPoint.HasXY() ? E_NOTIMPL : E_INVALIDARG;
}

StatusT LineC::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    if (IsEmpty()) return E_FAIL;
    if (m_oStart.HasXY() && m_oEnd.HasXY())
        oEnvelope.Set2D(m_oStart.GetX(), m_oStart.GetY(), m_oEnd.GetX(), m_oEnd.GetY());
    // Height is handled apart from x and y: if just one end has z, the envelope gets its plane
    // extent but no z range.
    if (m_oStart.HasZ() && m_oEnd.HasZ()) oEnvelope.SetZ(m_oStart.GetZ(), m_oEnd.GetZ());
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

double LineC::GetLength() const {
    if (!IsProjected()) return kUndefined;
    return GetDistanceDirection(&m_oEnd, &m_oStart, nullptr, nullptr);
}

// GetPointAt and GetStationOffset both rely on this for the range. MEASURE_Y gets through here,
// but those two still answer it with E_NOTIMPL.
StatusT LineC::CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const {
    if (lMeasure != MEASURE_X && lMeasure != MEASURE_Y && lMeasure != MEASURE_CURVE)
        return E_NOTIMPL;
    if (lExtension >= 1 && lExtension <= 3) lExtension += 3;
    return CheckStationRange(dValue, GetExtent(lMeasure), lExtension);
}

// The direction output is filled only on success and the radius stays undefined, as a straight
// line has none. The station is tested before the pointer, so a station out of range is reported
// even when pPoint is null. For MEASURE_X the station is a signed x difference from the start
// point: with a start at x = 100, station 5 gives x = 105.
StatusT LineC::GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,
                          int32_t lExtension, double* pdDirection, double* pdRadius) const {
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    StatusT hr = CheckStation(dStation, lMeasure, lExtension);
    if (hr < 0) return hr;
    if (!pPoint) return E_POINTER;
    pPoint->SetSpatialReference(m_pSpatialRef);
    const double a = GetDirection();
    if (lMeasure == MEASURE_X) {
        double y = kUndefined;
        hr = PointAtX(&m_oStart, &m_oEnd, &dStation, &y, nullptr, nullptr, nullptr);
        if (hr < 0) return hr;
        // The offset moves the point along y, not at right angles to the line.
        pPoint->SetXYZ(m_oStart.GetX() + dStation, y + dOffset, kUndefined);
    } else if (lMeasure == MEASURE_CURVE) {
        PolarPoint(pPoint, &m_oStart, &a, &dStation, &dOffset);
    } else {
        return E_NOTIMPL;
    }
    if (pdDirection) *pdDirection = a;
    return S_OK;
}

// The range status is returned last, after the outputs are written, so a caller still gets foot,
// station and offset for a point beyond the ends. Only the argument checks at the top return with
// the outputs untouched.
StatusT LineC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                int32_t lExtension, double* pdStation, double* pdOffset,
                                double* pdDirection) const {
    if (StatusT hrCheck = CheckQueryPoint(pPoint); hrCheck < 0) return hrCheck;
    if (lMeasure != MEASURE_X && lMeasure != MEASURE_CURVE) return E_NOTIMPL;
    Point3DC oFoot(m_pSpatialRef);
    double dStation = 0.0, dOffset = 0.0, dDirection = 0.0;
    StatusT hr = S_OK;
    const double a = GetDirection();
    if (lMeasure == MEASURE_CURVE) {
        double b = 0.0;
        const double r = GetDistanceDirection(pPoint, &m_oStart, &b, nullptr);
        // Turns the polar position seen from the start point into a part along the line and a part
        // across it. Angles run from +x towards +y, so a point left of the line has a negative
        // offset. For a line from (0,0) to (10,0) and the point (3,4), r is 5, the station 3 and
        // the offset -4.
        dStation = r * std::cos(b - a);
        dOffset = -r * std::sin(b - a);
        const double dZero = 0.0;
        PolarPoint(&oFoot, &m_oStart, &a, &dStation, &dZero);
        dDirection = a;
        hr = CheckStation(dStation, MEASURE_CURVE, lExtension);
    } else {
        // The foot lies straight below or above the point (parallel to the y axis).
        const double dUp = kHalfPi;
        // The offset is now a difference in y, positive above the line, so its sign can differ
        // from the curve measure. The station is still a length along the line, although the range
        // is tested in x. For a line from (0,0) to (30,40) and the point (15,50), the foot is
        // (15,20), the station 25, the offset 30, and 15 is the value tested.
        IntersectDirections(&oFoot, &m_oEnd, &a, pPoint, &dUp, nullptr, nullptr);
        double dToFoot = 0.0;
        dStation = GetDistanceDirection(&oFoot, &m_oStart, &dToFoot, nullptr);
        double dTurn = dToFoot - a;
        // The distance to the foot has no sign, so the turn supplies it: about 0 ahead of the
        // start point, about half a circle behind it. Without normalizing, two equal directions a
        // full turn apart would count as behind.
        NormalizeAngleSigned(&dTurn);
        if (std::fabs(dTurn) > 0.0001) dStation = -dStation;
        dOffset = pPoint->GetY() - oFoot.GetY();
        hr = CheckStation(pPoint->GetX() - m_oStart.GetX(), MEASURE_X, lExtension);
    }
    if (pFoot) *pFoot = oFoot;
    if (pdStation) *pdStation = dStation;
    if (pdOffset) *pdOffset = dOffset;
    if (pdDirection) *pdDirection = dDirection;
    return hr;
}

StatusT LineC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,
                         double* pdStation) const {
    if (StatusT hr = StartIntersect(pOther, pPoints); hr < 0) return hr;
    switch (pOther->GetType()) {
        case GMP_LINE: {
            // The cast backs up the type number: an object that reports GMP_LINE but is no LineC
            // ends in E_UNEXPECTED instead of being misread. The other cases do the same.
            const auto* pLine = dynamic_cast<const LineC*>(pOther);
            if (!pLine) return E_UNEXPECTED;
            pPoints->RemoveAll();
            return IntersectLine(*pLine, pPoints, lExtension, pdStation);
        }
        case GMP_CIRCULARARC: {
            const auto* pArc = dynamic_cast<const CircularArcC*>(pOther);
            if (!pArc) return E_UNEXPECTED;
            pPoints->RemoveAll();
            return IntersectArc(*pArc, pPoints, lExtension, pdStation);
        }
        case GMP_MULTIPOINTCURVE: {
            const auto* pCurve = dynamic_cast<const MultipointCurveC*>(pOther);
            if (!pCurve) return E_UNEXPECTED;
            pPoints->RemoveAll();
            // The roles are swapped here, and a station from that call would belong to the other
            // curve. Null is passed for it, and the station is measured afterwards from this
            // line's start point to the first hit.
            StatusT hr = pCurve->Intersect(this, pPoints, lExtension, nullptr);
            if (hr >= 0 && pdStation)
                *pdStation = GetDistanceDirection(pPoints->GetAt(0), &m_oStart, nullptr, nullptr);
            return hr;
        }
        case GMP_CLOTHOID:
        case GMP_PARABOLA3:
        case GMP_BLOSS: {
            const auto* pCurve = dynamic_cast<const TransitionCurveC*>(pOther);
            if (!pCurve) return E_UNEXPECTED;
            pPoints->RemoveAll();
            return IntersectTransition(*pCurve, pPoints, lExtension, pdStation);
        }
        default: return UnsupportedCurveType(pOther->GetType());
    }
}

StatusT LineC::IntersectLine(const LineC& oOther, Point3DCollectionC* pPoints,
                             int32_t lExtension, double* pdStation) const {
    if (pdStation) *pdStation = kUndefined;
    const double a = GetDirection(), b = oOther.GetDirection();
    Point3DC oHit(m_pSpatialRef);
    StatusT hr = IntersectLines(&oHit, &m_oStart, &m_oEnd, &a, oOther.GetStartPoint(),
                                oOther.GetEndPoint(), &b, pdStation, nullptr);
    if (hr < 0) return hr;
    oHit.SetSpatialReference(m_pSpatialRef);
    // The hit must be acceptable on both lines, so each one projects it and applies the extension
    // rule. The parallel test follows the range test: nearly parallel lines meet so far away that
    // the station passes 20000000, which shows only when the extension lets such a station
    // through.
    for (const LineC* pLine : {this, &oOther}) {
        double dStation = 0.0;
        hr = pLine->GetStationOffset(&oHit, MEASURE_CURVE, nullptr, lExtension, &dStation, nullptr,
                                     nullptr);
        if (hr < 0) return hr;
        if (std::fabs(dStation) > kParallelStation) return GMP_E_PARALLEL;
    }
    hr = pPoints->Add(oHit);
    return hr < 0 ? hr : S_OK;
}

StatusT LineC::IntersectArc(const CircularArcC& oArc, Point3DCollectionC* pPoints,
                            int32_t lExtension, double* pdStation) const {
    // The arc's circle as its definition gives it now; the copy judges the candidates.
    CircularArcC oCopy(oArc);
    StatusT hr = oCopy.EnsureCalculated();
    if (hr < 0) return hr;
    Point3DC c1(m_pSpatialRef), c2(m_pSpatialRef);
    // The line enters as a point and a direction, without its ends, so up to two candidates come
    // back that may lie outside the segment or the arc. AddCandidates makes the choice, and oCopy
    // has to live until then.
    hr = IntersectLineCircle(&c1, &c2, &m_oStart, GetDirection(), oCopy.GetCentre(),
                             oCopy.GetRadius(), kMinSeparation);
    if (hr < 0) return hr;
    return AddCandidates({&c1, &c2}, &oCopy, pPoints, lExtension, pdStation);
}

StatusT LineC::IntersectTransition(const TransitionCurveC& oCurve, Point3DCollectionC* pPoints,
                                   int32_t lExtension, double* pdStation) const {
    // A copy brought up to date: the candidates come from its tangent polygon.
    RefPtrC<SegmentC> pCopy(oCurve.Clone());
    auto* pCurve = dynamic_cast<TransitionCurveC*>(pCopy.Get());
    if (!pCurve) return E_OUTOFMEMORY;
    StatusT hr = pCurve->EnsureCalculated();
    // Only a Bloss curve stops on a failed calculation. For the other types that status is
    // overwritten by the one from IntersectLineTransition.
    if (hr < 0 && oCurve.GetType() == GMP_BLOSS) return hr;
    Point3DC c1(m_pSpatialRef), c2(m_pSpatialRef);
    if ((hr = IntersectLineTransition(&c1, &c2, this, pCurve)) < 0) return hr;
    return AddCandidates({&c1, &c2}, nullptr, pPoints, lExtension, pdStation);
}


// Shared by Translate, Rotate and Scale; only Rotate hands over a rotation for CheckTransformable
// to judge. If the start point fails, the end point is not tried. The status returned on success
// is the one from the end point.
template <class F>
StatusT LineC::TransformPoints(const RotationC* pRotation, F&& fnTransform) {
    StatusT hr = CheckTransformable(pRotation);
    if (hr < 0) return hr;
    Point3DC oStart(m_oStart), oEnd(m_oEnd);
    if ((hr = fnTransform(oStart)) < 0 || (hr = fnTransform(oEnd)) < 0) return hr;
    SetStartPoint(oStart);
    SetEndPoint(oEnd);
    return hr;
}

StatusT LineC::Translate(const TranslationC& t) {
    return TransformPoints(nullptr, [&](Point3DC& p) { return p.Translate(t); });
}

StatusT LineC::Rotate(const RotationC& r, const Point3DC* pCentre) {
    return TransformPoints(&r, [&](Point3DC& p) { return p.Rotate(r, pCentre); });
}

StatusT LineC::Scale(const TranslationC& f) {
    return TransformPoints(nullptr, [&](Point3DC& p) { return p.Scale(f); });
}

// The callback writes the class word only, and the callback in Load must read the same fields in
// the same order. GetSizeMax counts 6 header bytes and 2 for this word, so a new field has to
// change all three.
StatusT LineC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    return SaveRecord(oStream, bNewRecord, bClearDirty, [&] { return oStream.WriteU16(m_usClassWord); });
}

StatusT LineC::Load(StreamC& oStream) {
    return LoadRecord(oStream, [&](uint8_t) { return oStream.ReadU16(m_usClassWord); });
}

}  // namespace GMP
