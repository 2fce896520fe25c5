/*
 * Evaluates a parabolic arc given by its end points and the tangent angles there, as y = a*u*u +
 * b*u + y0 with u counted in x from the start point. GetCoefficients turns the angles into a and b
 * for the point, offset and radius queries. Arc lengths come from GetParabolaLength, by a series
 * for gentle slopes and by numerical integration otherwise. Calculate derives the length, tangent
 * point and parameter once and marks them with m_ucCalculated, which SetEmpty and Project clear.
 */
#include "GMP_Parabola2.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

constexpr double kLengthTolerance = 1e-5;
constexpr uint16_t kLengthRows = 20;
constexpr int kStationIterations = 151;

}  // namespace

// Integrand of the arc length, sqrt(1 + y'^2), where the slope y' is 2ax + b.
double ParabolaLengthCalculatorC::Evaluate(double x) {
    if (IsUndefined(m_dA) || IsUndefined(m_dB)) return kUndefined;
    const double s = 2 * m_dA * x + m_dB;
    return std::sqrt(s * s + 1);
}

// Expands sqrt(1 + s*s) in powers of the slope s and integrates term by term, which needs |s|
// below 1. For a other than 0 the constant b / (2a) is left out, so the value at u = 0 need not be
// 0; only the difference of two values with the same a and b is a length.
bool GetParabolaLengthSeries(double a, double b, double u, double* pdValue, double dTolerance) {
    const double s = 2 * a * u + b;
    if (!(std::fabs(s) <= 0.999)) return false;
    if (a == 0) {
        // Signed: a length before the start (u < 0) is negative.
        *pdValue = u * std::sqrt(1 + b * b);
        return true;
    }
    double t = s * s * s / (12 * a);
    double dValue = u + t;
    // The terms shrink at least like s^(2k); the bound only guards against a tolerance of 0.
    for (int k = 0; std::fabs(t) > dTolerance && k < 10000; ++k) {
        const double kk = k + 1;
        // The first pass multiplies t by -0.15 * s * s, which leads from s^3 / (12a) to -s^5 /
        // (80a).
        t = t * (2 * kk + 1) * (0.5 - kk) * s * s / ((2 * kk + 3) * (kk + 1));
        dValue += t;
    }
    *pdValue = dValue;
    return true;
}

bool GetParabolaLength(double u0, double u1, double a, double b, double* pdLength) {
    // Undefined or infinite input has no length (and would run the integration to its
    // row limit).
    if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(a) || !std::isfinite(b)) {
        *pdLength = kUndefined;
        return false;
    }
    // The slope is linear in u, so gentle slopes at both ends mean gentle slopes in between. With
    // a = 0.001, b = 0 and u from 0 to 100 the end slopes are 0 and 0.2, and the series gives 100
    // + 0.66667 - 0.004 + 0.00006, about 100.6627.
    if (std::fabs(2 * a * u0 + b) <= 0.5 && std::fabs(2 * a * u1 + b) <= 0.5) {
        double f0 = 0.0, f1 = 0.0;
        if (!GetParabolaLengthSeries(a, b, u0, &f0, kLengthTolerance) ||
            !GetParabolaLengthSeries(a, b, u1, &f1, kLengthTolerance))
            return false;
        *pdLength = f1 - f0;
        return true;
    }
    ParabolaLengthCalculatorC oIntegrand(a, b);
    double dLength = kUndefined;
    // The value is stored even when the tolerance was not met; the result tells the two cases
    // apart.
    const bool bMet = oIntegrand.Integrate(dLength, u0, u1, kLengthTolerance, kLengthRows);
    *pdLength = dLength;
    return bMet;
}

Parabola2C::Parabola2C(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

bool Parabola2C::IsEmpty() const {
    return SegmentC::IsEmpty() || IsUndefined(m_dStartAngle) || IsUndefined(m_dEndAngle) ||
           IsUndefined(m_dLength);
}

void Parabola2C::SetEmpty() {
    SegmentC::SetEmpty();
    m_dStartAngle = m_dEndAngle = m_dLength = m_dParameter = kUndefined;
    m_oTangent.SetEmpty();
    m_usCode = 0;
    m_ucCalculated = 0;
}

double Parabola2C::GetStartStation() const {
    return !IsEmpty() && IsProjected() ? 0.0 : kUndefined;
}

void Parabola2C::GetCoefficients(double* pdA, double* pdB, double* pdC) const {
    const double g0 = std::tan(m_dStartAngle), g1 = std::tan(m_dEndAngle);
    if (pdA) *pdA = (g1 - g0) / (2 * DeltaX());
    if (pdB) *pdB = g0;
    if (pdC) *pdC = m_oStart.GetY();
}

// The flag is set only after the last step succeeds, so a failed calculation is tried again next
// time. m_dLength is already updated when the tangent point fails.
StatusT Parabola2C::Calculate() {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (m_ucCalculated) return S_OK;
    double a = 0.0, b = 0.0;
    GetCoefficients(&a, &b, nullptr);
    GetParabolaLength(0.0, DeltaX(), a, b, &m_dLength);
    StatusT hr = UpdateTangentPoint();
    if (hr < 0) return hr;
    hr = ComputeParameter();
    if (hr >= 0) m_ucCalculated = 1;
    return hr;
}

// Intersects the tangents at the two ends. Slopes 0.04 and -0.02 over 300 meet 150 from the start
// and 6 above it.
StatusT Parabola2C::UpdateTangentPoint() {
    if (IsUndefined(m_dStartAngle) || IsUndefined(m_dEndAngle)) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    Point3DC oPoint(m_pSpatialRef);
    StatusT hr = IntersectDirections(&oPoint, &m_oStart, &m_dStartAngle, &m_oEnd, &m_dEndAngle,
                                     nullptr, nullptr);
    if (hr < 0) return hr;
    return SetTangentPoint(oPoint);
}

StatusT Parabola2C::SetTangentPoint(const Point3DC& oPoint) {
    if (!HasSameSpatialReference(oPoint)) return GMP_E_SRMISMATCH;
    m_oTangent = oPoint;
    m_oTangent.SetSpatialReference(m_pSpatialRef);
    SetDirty(true);
    return S_OK;
}

// The parameter is DeltaX over the change of slope, equal to 1 / (2a): 300 / -0.06 = -5000. When
// IsAbove rejects the change, 1e10 with the sign of t stands in for the quotient.
StatusT Parabola2C::ComputeParameter() {
    const double t = std::tan(m_dEndAngle) - std::tan(m_dStartAngle);
    const double dLimit = 1e-10;
    if (IsAbove(&t, &dLimit, 1))
        m_dParameter = DeltaX() / t;
    else
        m_dParameter = t >= 0 ? 1e10 : -1e10;
    return S_OK;
}

// Recovers both slopes from the parameter and the end points, the reverse of ComputeParameter.
// With p = -5000, dx = 300 and dy = 3, the start slope is (3 + 9) / 300 = 0.04 and the end slope
// (-200 + 300) / -5000 = -0.02.
StatusT Parabola2C::ComputeAngles() {
    const double p = m_dParameter, dx = DeltaX(), dy = m_oEnd.GetY() - m_oStart.GetY();
    if (!(std::fabs(p) > 1e-10) || !(std::fabs(dx) > 1e-5)) return GMP_E_EMPTY;
    m_dStartAngle = std::atan((dy - 0.5 * dx * dx / p) / dx);
    m_dEndAngle = std::atan((std::tan(m_dStartAngle) * p + dx) / p);
    return S_OK;
}

// Finds the point of zero slope; slopes 0.04 and -0.02 over 300 put it at u = 200. The outputs are
// filled even when it lies outside the arc, which the result reports. Equal slopes make u infinite
// or NaN, and the range test then returns false.
bool Parabola2C::GetVertex(double* pdU, double* pdY, bool* pbCrest) const {
    const double g0 = std::tan(m_dStartAngle), g1 = std::tan(m_dEndAngle), dx = DeltaX();
    const double u = -g0 * dx / (g1 - g0), y0 = m_oStart.GetY();
    const double y = EvaluateParabola2(&u, &g0, &g1, &dx, &y0, nullptr);
    if (pdU) *pdU = u;
    if (pdY) *pdY = y;
    if (pbCrest) *pbCrest = g1 - g0 < 0;
    return u >= 0 && u <= dx;
}

// Signed radius of curvature; the minus sign makes a crest (a < 0) positive. With a = -0.0001 the
// radius where the slope is 0 is 1 / 0.0002 = 5000.
double Parabola2C::RadiusAt(double u) const {
    double a = 0.0, b = 0.0;
    GetCoefficients(&a, &b, nullptr);
    const double s = 2 * a * u + b;
    return -std::pow(1 + s * s, 1.5) / (2 * a);
}

double Parabola2C::GetStartRadius() const { return RadiusAt(0.0); }

double Parabola2C::GetEndRadius() const { return RadiusAt(DeltaX()); }

double Parabola2C::GetLength() const {
    // The length is a cache of the definition: a const query may bring it up to date.
    const_cast<Parabola2C*>(this)->Calculate();
    // Calculate's status is dropped, so after a failure this is whatever m_dLength holds.
    return m_dLength;
}

StatusT Parabola2C::CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const {
    return CheckStationAlong(dValue, lMeasure, lExtension, false);
}

// The offset depends on the measure: for MEASURE_X it is added to y, for MEASURE_CURVE it is laid
// off square to the tangent.
StatusT Parabola2C::GetPointAt(double dStation, double dOffset, Point3DC* pPoint,
                               int32_t lMeasure, int32_t lExtension, double* pdDirection,
                               double* pdRadius) const {
    StatusT hr = StartPointAt(pdDirection, pdRadius);
    if (hr >= 0) hr = CheckStation(dStation, lMeasure, lExtension);
    if (hr < 0) return hr;
    if (!pPoint) return E_POINTER;
    pPoint->SetSpatialReference(m_pSpatialRef);
    double a = 0.0, b = 0.0;
    GetCoefficients(&a, &b, nullptr);
    const double g0 = std::tan(m_dStartAngle), g1 = std::tan(m_dEndAngle), dx = DeltaX();
    const double y0 = m_oStart.GetY();
    double u = dStation;
    if (lMeasure == MEASURE_X) {
        pPoint->SetX(m_oStart.GetX() + u);
        pPoint->SetY(EvaluateParabola2(&u, &g0, &g1, &dx, &y0, nullptr) + dOffset);
        if (pdDirection) *pdDirection = std::atan(2 * a * u + b);
    } else if (lMeasure == MEASURE_CURVE) {
        // The local x whose arc length from the start is the station, by Newton steps on
        // the length (its derivative, the integrand, is at least 1), from the chord's share
        // of the station. A length that missed its own tolerance ends the search.
        const double L = GetLength();
        u = dStation * dx / L;
        ParabolaLengthCalculatorC oIntegrand(a, b);
        bool bMet = false;
        for (int i = 0; i < kStationIterations; ++i) {
            double l = kUndefined;
            if (!GetParabolaLength(0.0, u, a, b, &l) || !std::isfinite(l)) break;
            if (std::fabs(dStation - l) <= kLengthTolerance) {
                bMet = true;
                break;
            }
            u += (dStation - l) / oIntegrand.Evaluate(u);
        }
        if (!bMet) return GMP_E_NOCONVERGENCE;
        Point3DC oOn(m_pSpatialRef);
        double d = kUndefined;
        // The MEASURE_X branch supplies the curve point and tangent, and checks u against the
        // range in x.
        if ((hr = GetPointAt(u, 0.0, &oOn, MEASURE_X, lExtension, &d, nullptr)) < 0) return hr;
        const double dZero = 0.0;
        PolarPoint(pPoint, &oOn, &d, &dZero, &dOffset);
        if (pdDirection) *pdDirection = d;
    } else {
        return E_NOTIMPL;
    }
    if (pdRadius) *pdRadius = RadiusAt(u);
    return S_OK;
}

StatusT Parabola2C::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                     int32_t lExtension, double* pdStation, double* pdOffset,
                                     double* pdDirection) const {
    if (pFoot) pFoot->SetEmpty();
    if (pdStation) *pdStation = kUndefined;
    if (pdOffset) *pdOffset = kUndefined;
    if (pdDirection) *pdDirection = kUndefined;
    if (StatusT hrCheck = CheckQueryPoint(pPoint); hrCheck < 0) return hrCheck;
    double a = 0.0, b = 0.0;
    GetCoefficients(&a, &b, nullptr);
    const double g0 = std::tan(m_dStartAngle), g1 = std::tan(m_dEndAngle), dx = DeltaX();
    const double x0 = m_oStart.GetX(), y0 = m_oStart.GetY();
    Point3DC oFoot(m_pSpatialRef);
    double dStation = kUndefined, dOffset = kUndefined, dDirection = kUndefined;
    if (lMeasure == MEASURE_X) {
        const double u = pPoint->GetX() - x0;
        if (CheckStation(u, MEASURE_X, lExtension) < 0) return GMP_E_OUTOFRANGE;
        const double y = EvaluateParabola2(&u, &g0, &g1, &dx, &y0, nullptr);
        oFoot.SetXYZ(pPoint->GetX(), y, kUndefined);
        dOffset = pPoint->GetY() - y;
        // The station returned is the arc length to the foot, although the range check above works
        // in local x.
        GetParabolaLength(0.0, u, a, b, &dStation);
        dDirection = std::atan(2 * a * u + b);
    } else if (lMeasure == MEASURE_CURVE) {
        // The feet are the roots of the derivative of the squared distance. They are solved
        // in local x: in global x the cubic's coefficients grow with x0 and the roots lose
        // about log10(x0) digits (1e-5 m at x0 = 1e5).
        const double qu = pPoint->GetX() - x0, qy = pPoint->GetY();
        double adRoots[3];
        // With c = y0 - qy, half the derivative of (u - qu)^2 + (a*u*u + b*u + c)^2 has the
        // coefficients 2a^2, 3ab, 2ac + b^2 + 1 and bc - qu.
        const uint32_t n = SolveCubic(2 * a * a, 3 * a * b, 2 * a * (y0 - qy) + b * b + 1,
                                      b * (y0 - qy) - qu, adRoots);
        if (n == 0) return E_UNEXPECTED;
        bool bHave = false;
        double dBest = 0.0, dToPoint = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            const double u = adRoots[i];
            // Feet outside the permitted range are dropped and the end points do not replace them;
            // if no foot remains, the result is GMP_E_OUTOFRANGE.
            if (CheckStation(u, MEASURE_X, lExtension) < 0) continue;
            Point3DC oCandidate(m_pSpatialRef);
            oCandidate.SetXYZ(x0 + u, a * u * u + b * u + y0, kUndefined);
            double dDir = 0.0;
            const double d = GetDistanceDirection(pPoint, &oCandidate, &dDir, nullptr);
            if (bHave && !(d < dBest)) continue;
            bHave = true;
            dBest = d;
            dToPoint = dDir;
            oFoot = oCandidate;
            GetParabolaLength(0.0, u, a, b, &dStation);
        }
        if (!bHave) return GMP_E_OUTOFRANGE;
        dDirection = std::atan(2 * a * (oFoot.GetX() - x0) + b);
        NormalizeAngle(&dDirection);
        // The signed angle from tangent to point gives the side. A tangent of 0 and a point
        // direction of pi/2 make dSide positive, so a distance of 2 becomes offset -2.
        double dSide = dToPoint - dDirection;
        NormalizeAngleSigned(&dSide);
        dOffset = dSide > 0 ? -dBest : dBest;
    } else {
        return E_NOTIMPL;
    }
    if (pFoot) *pFoot = oFoot;
    if (pdStation) *pdStation = dStation;
    if (pdOffset) *pdOffset = dOffset;
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT Parabola2C::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t,
                              double* pdStation) const {
    if (pPoints) pPoints->RemoveAll();
    if (pdStation) *pdStation = kUndefined;
    if (StatusT hrCheck = CheckOtherCurve(pOther); hrCheck < 0) return hrCheck;
    return UnsupportedCurveType(pOther->GetType());
}

StatusT Parabola2C::NotComputedLine(SegmentC* pLine) const {
    if (pLine) pLine->SetEmpty();
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    return E_NOTIMPL;
}

StatusT Parabola2C::GetPerpendicular(double, double, SegmentC* pLine, int32_t) const {
    return NotComputedLine(pLine);
}

StatusT Parabola2C::GetTangent(double, double, SegmentC* pLine, int32_t) const {
    return NotComputedLine(pLine);
}

StatusT Parabola2C::GetDistance(const Point3DC& oPoint, double* pdDistance,
                                uint32_t ulDimension) const {
    if (pdDistance) *pdDistance = kUndefined;
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension == 1 && !oPoint.HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

StatusT Parabola2C::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    if (IsEmpty()) return E_FAIL;
    double y0 = std::fmin(m_oStart.GetY(), m_oEnd.GetY());
    double y1 = std::fmax(m_oStart.GetY(), m_oEnd.GetY());
    double yv = kUndefined;
    // Inside the arc the vertex is the extreme in y: with ends at 0 and 3 and a crest at 4, y runs
    // from 0 to 4.
    if (GetVertex(nullptr, &yv, nullptr)) {
        y0 = std::fmin(y0, yv);
        y1 = std::fmax(y1, yv);
    }
    oEnvelope.Set2D(m_oStart.GetX(), y0, m_oEnd.GetX(), y1);
    if (m_oStart.HasZ() && m_oEnd.HasZ()) oEnvelope.SetZ(m_oStart.GetZ(), m_oEnd.GetZ());
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT Parabola2C::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                            GeoTransformationSetC* pTransformationSet) {
    const bool bSame = m_pSpatialRef && pTarget && m_pSpatialRef->IsEqual(pTarget, 3);
    // p carries the shape across; a curve that was never measured has none yet.
    const double dParameter = m_dParameter;
    // This must precede the projection, since it needs the old DeltaX and angles. The earlier
    // value is put back below if the projection fails or the system stays the same.
    if (IsUndefined(m_dParameter)) ComputeParameter();
    StatusT hr = ProjectPoints(GetFurtherPoints(), pTarget, pTransformationSet);
    if (hr < 0 || bSame) {
        m_dParameter = dParameter;
        return hr;
    }
    // The end points have changed, so the cached length and tangent point are stale; the angles
    // follow from the parameter and the new end points.
    m_ucCalculated = 0;
    return ComputeAngles();
}

// A shift changes neither slopes, length nor parameter, so only the end points and the tangent
// point are updated. Both copies are moved before either is stored, so a failed move leaves the
// curve unchanged.
StatusT Parabola2C::Translate(const TranslationC& t) {
    StatusT hr = CheckTransformable(nullptr);
    if (hr < 0) return hr;
    Point3DC oStart(m_oStart), oEnd(m_oEnd);
    if ((hr = oStart.Translate(t)) < 0 || (hr = oEnd.Translate(t)) < 0) return hr;
    SetStartPoint(oStart);
    SetEndPoint(oEnd);
    if (UpdateTangentPoint() < 0) m_oTangent.SetEmpty();
    return S_OK;
}

StatusT Parabola2C::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    return SaveRecord(oStream, bNewRecord, bClearDirty, [&] {
        StatusT hr = oStream.WriteU16(m_usCode);
        // m_dLength is written as it stands, without a call to Calculate. The tangent point and
        // the parameter are not written here, as they can be derived from the angles and end
        // points.
        for (double d : {m_dStartAngle, m_dEndAngle, m_dLength})
            if (hr >= 0) hr = oStream.WriteF64(d);
        return hr;
    });
}

StatusT Parabola2C::Load(StreamC& oStream) {
    return LoadRecord(oStream, [&](uint8_t) {
        StatusT hr = oStream.ReadU16(m_usCode);
        for (double* p : {&m_dStartAngle, &m_dEndAngle, &m_dLength})
            if (hr >= 0) hr = oStream.ReadF64(*p);
        return hr;
    });
}


}  // namespace GMP
