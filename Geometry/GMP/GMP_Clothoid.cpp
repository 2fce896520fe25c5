/*
 * Derives the shape of a clothoid segment from its radii, length and start direction or end
 * points, then answers point, direction, radius and envelope queries from the stored result.
 * Calculate fixes the origin length, the axis, the end point, the origin and the scale radius in
 * that order, each step reading what earlier ones left in m_oData. Meanwhile points come from the
 * start frame, as the origin may not be known yet; ComputePointAt later works from the origin.
 * GetDirectionAt and ComputePointAt do not recalculate, so Calculate must have succeeded first,
 * while GetEnvelope refreshes by itself.
 */
#include "GMP_Clothoid.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kIntegralTolerance = 1e-7;
constexpr uint16_t kIntegralRows = 20;
// Replaces the unbounded radius at the origin, where Rs * L0 / u has no finite value.
constexpr double kMaxRadius = 1000000.0;

// Entry kinds travel away from the origin, so u grows with the station; for kinds 2 and 4 it
// shrinks.
bool IsEntry(uint32_t k) { return k == 1 || k == 3; }

// Both Fresnel integrals of t^2/c over [a, b].
StatusT Fresnel(double c, double a, double b, double* pdX, double* pdY) {
    // The finest row's step must follow the phase t^2/c (under a radian per step), else
    // the rows cannot converge: fail at once instead of after 2^20 evaluations.
    const double dFinestStep = std::fabs(b - a) / (1u << (kIntegralRows - 1));
    // The phase changes at the rate 2t/c, fastest at the limit of larger magnitude. For [0, 100]
    // and c = 120000 the step is 100/2^19 = 0.00019 and the phase step about 3.2e-7.
    const double dPhaseStep = 2 * std::fmax(std::fabs(a), std::fabs(b)) * dFinestStep / std::fabs(c);
    // Negated so that a NaN, as from c = 0 with both limits 0, fails too.
    if (!(dPhaseStep < 1.0)) return GMP_E_NOCONVERGENCE;
    XCalculatorC oX(c);
    YCalculatorC oY(c);
    double x = kUndefined, y = kUndefined;
    const bool bX = oX.Integrate(x, a, b, kIntegralTolerance, kIntegralRows);
    const bool bY = oY.Integrate(y, a, b, kIntegralTolerance, kIntegralRows);
    if (!bX || !bY || !std::isfinite(x) || !std::isfinite(y)) return GMP_E_NOCONVERGENCE;
    *pdX = x;
    *pdY = y;
    return S_OK;
}

}  // namespace

double XCalculatorC::Evaluate(double t) {
    if (m_dFactor == 0 || IsUndefined(m_dFactor)) return kUndefined;
    return std::cos(t * t / m_dFactor);
}

double YCalculatorC::Evaluate(double t) {
    if (m_dFactor == 0 || IsUndefined(m_dFactor)) return kUndefined;
    return std::sin(t * t / m_dFactor);
}

StatusT ClothoidDataC::Reset() {
    dOriginLength = dScaleRadius = kUndefined;
    return OriginDataC::Reset();
}

StatusT ClothoidDataC::GetLocalPointFromStart(double* pdX, double* pdY, double s) const {
    *pdX = *pdY = kUndefined;
    const double L0 = dOriginLength, L = dLength;
    // The negative scale sends a positive end radius to negative y, a right turn, since y points
    // left here.
    if (IsEntry(ulKind)) return Fresnel(-2 * L0 * dEndRadius, L0 - L, L0 - L + s, pdX, pdY);
    // The limits run backwards from L0, so x comes out negative: the axis points against the
    // travel.
    if (ulKind == 2 || ulKind == 4) return Fresnel(2 * L0 * dStartRadius, L0, L0 - s, pdX, pdY);
    return E_FAIL;
}

StatusT ClothoidDataC::GetLocalPointFromOrigin(double* pdX, double* pdY, double u) const {
    *pdX = *pdY = kUndefined;
    if (ulKind < 1 || ulKind > 4) return E_FAIL;
    const double R = IsEntry(ulKind) ? dEndRadius : dStartRadius;
    StatusT hr = Fresnel(std::fabs(2 * dOriginLength * R), 0.0, u, pdX, pdY);
    if (hr < 0) return hr;
    // The integral used the magnitude of the scale, so for u > 0 its y is not negative and the
    // scale radius supplies the side.
    if (dScaleRadius * u < 0) *pdY = -*pdY;
    return S_OK;
}

ClothoidC::ClothoidC(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

bool ClothoidC::IsValidClothoid(double dStartRadius, double dEndRadius, double dLength) {
    const double a = std::fabs(dStartRadius), b = std::fabs(dEndRadius), l = std::fabs(dLength);
    // Magnitudes are compared, so radii 300 and -300 are refused as well; this also keeps R1 - R2
    // from being zero in GetOriginLength.
    if ((IsUndefined(a) && IsUndefined(b)) || IsUndefined(l) || a == b || !(l > 0)) return false;
    if (!IsUndefined(a) && !IsUndefined(b)) return (l / 2) * (1 / a + 1 / b) <= kHalfPi;
    const double r = IsUndefined(a) ? b : a;
    return l / (2 * r) <= kHalfPi;
}

double ClothoidC::GetOriginLength() {
    // The cached value wins over the current length and radii, so it must be cleared, as Reset
    // does, when they change.
    if (!IsUndefined(m_oData.dOriginLength)) return m_oData.dOriginLength;
    const double L = m_oData.dLength, R1 = m_oData.dStartRadius, R2 = m_oData.dEndRadius;
    double L0 = kUndefined;
    switch (m_oData.ulKind) {
        case 1:
        case 2: L0 = L; break;
        // For R1 = 600, R2 = 300, L = 100 this gives 100 * 600 / 300 = 200: the start lies at u =
        // 100, the end at u = 200.
        case 3: L0 = std::fabs(L * R1 / (R1 - R2)); break;
        case 4: L0 = std::fabs(L * R2 / (R2 - R1)); break;
        default: return kUndefined;
    }
    m_oData.dOriginLength = L0;
    return L0;
}

double ClothoidC::OriginArc(double s) const {
    const ClothoidDataC& d = m_oData;
    if (IsEntry(d.ulKind)) return d.dOriginLength - d.dLength + s;
    if (d.ulKind == 2 || d.ulKind == 4) return d.dOriginLength - s;
    return kUndefined;
}

// Needs only the start point, dAxis and the origin length, so Calculate can use it before the
// origin is set.
StatusT ClothoidC::StartFramePoint(double s, Point3DC* pPoint) const {
    double x = kUndefined, y = kUndefined;
    StatusT hr = m_oData.GetLocalPointFromStart(&x, &y, s);
    if (hr < 0) return hr;
    const double t = m_oData.dAxis;
    pPoint->SetSpatialReference(m_pSpatialRef);
    pPoint->SetXYZ(m_oStart.GetX() + x * std::cos(t) - y * std::sin(t),
                   m_oStart.GetY() + x * std::sin(t) + y * std::cos(t), kUndefined);
    return S_OK;
}

StatusT ClothoidC::Calculate() {
    ClothoidDataC& d = m_oData;
    if (!IsUndefined(d.dClosingTolerance) && d.dClosingTolerance < 0) return Fail(E_INVALIDARG);
    if (!IsValidClothoid(d.dStartRadius, d.dEndRadius, d.dLength)) return Fail(GMP_E_NOTPROJECTED);
    const uint32_t k = GetTransitionKind();
    const double L0 = GetOriginLength();
    if (k < 1 || k > 4 || IsUndefined(L0)) return Fail(E_FAIL);
    const double L = d.dLength, R1 = d.dStartRadius, R2 = d.dEndRadius;
    // The local start tangent of the kind.
    double dStartTangent = 0.0;
    switch (k) {
        case 1: dStartTangent = 0.0; break;
        // Equals -u^2 / (2 R2 L0) at u = L0 - L, because R2 * L0 = R1 * (L0 - L). With R1 = 600,
        // R2 = 300, L = 100: -0.5 * 100 / 600 = -0.083.
        case 3: dStartTangent = -0.5 * (L0 - L) / R1; break;
        default: dStartTangent = 0.5 * L0 / R1 + kPi;
    }
    const bool bFromChord = IsUndefined(d.dStartDirection);
    double delta = 0.0, tau0 = 0.0;
    StatusT hr = S_OK;
    // Without a start direction, the axis is the rotation that lays the local chord onto the chord
    // between the given end points.
    if (bFromChord) {
        delta = DirectionBetween(m_oEnd, m_oStart);
        double x = 0.0, y = 0.0;
        hr = d.GetLocalPointFromStart(&x, &y, L);
        tau0 = std::atan2(y, x);
    } else {
        delta = d.dStartDirection;
        tau0 = dStartTangent;
    }
    const double rho = NormalizedAngle(delta - tau0);
    // A failed chord integral is caught here, before the rho built from it is stored.
    if (hr < 0) return Fail(hr);
    if (bFromChord) d.dStartDirection = NormalizedAngle(dStartTangent + rho);
    // StartFramePoint reads the axis, so it must be stored before the end point is computed.
    d.dAxis = rho;

    Point3DC oEnd(m_pSpatialRef);
    if ((hr = StartFramePoint(L, &oEnd)) < 0) return Fail(hr);
    // An empty end point is filled in; a given one is kept, and compared only if a closing
    // tolerance is defined.
    if (m_oEnd.IsEmpty()) {
        if ((hr = SetEndPoint(oEnd)) < 0) return Fail(hr);
    } else if (!IsUndefined(d.dClosingTolerance) &&
               GetDistanceDirection(&oEnd, &m_oEnd, nullptr, nullptr) > d.dClosingTolerance) {
        return Fail(E_FAIL);
    }
    if (k == 1) {
        d.oOrigin = m_oStart;
    } else if (k == 2) {
        d.oOrigin = m_oEnd;
    } else if (d.oOrigin.IsEmpty()) {
        // Both stations bring the integration limit to u = 0. For kind 3 with L = 100 and L0 = 200
        // that is station -100, before the start.
        if ((hr = StartFramePoint(k == 3 ? L - L0 : L0, &d.oOrigin)) < 0) return Fail(hr);
    }
    double dEndTangent = 0.0;
    switch (k) {
        case 1:
        case 3: dEndTangent = -0.5 * L0 / R2; break;
        case 2: dEndTangent = kPi; break;
        default: dEndTangent = 0.5 * (L0 - L) / R2 + kPi;
    }
    d.dEndDirection = NormalizedAngle(dEndTangent + rho);
    // Negated for exit kinds because u runs against the travel, which swaps left and right.
    d.dScaleRadius = IsEntry(k) ? R2 : -R1;
    if ((hr = UpdateTangentPoint()) < 0) return Fail(hr);
    d.ucCalculated = 1;
    return S_OK;
}

StatusT ClothoidC::GetDirectionAt(double* pdDirection, double s, double* pdRadius) const {
    const ClothoidDataC& d = m_oData;
    if (IsUndefined(d.dLength) || IsUndefined(d.dAxis) || IsUndefined(d.dOriginLength) ||
        IsUndefined(d.dScaleRadius))
        return E_FAIL;
    if (d.ulKind < 1 || d.ulKind > 4) return E_NOTIMPL;
    const double u = OriginArc(s), Rs = d.dScaleRadius, L0 = d.dOriginLength;
    double tau = std::fabs(u * u / (2 * Rs * L0));
    if (Rs > 0) tau = -tau;
    if (pdDirection) *pdDirection = NormalizedAngle(d.dAxis + tau + (IsEntry(d.ulKind) ? 0.0 : kPi));
    if (pdRadius) {
        // With Rs = 300 and L0 = 200, u = 150 gives radius 400. At or below 1e-6 the signed limit
        // is returned instead.
        double r = u > 1e-6 ? Rs * L0 / u : (Rs > 0 ? kMaxRadius : -kMaxRadius);
        if (!IsEntry(d.ulKind)) r = -r;
        *pdRadius = r;
    }
    return S_OK;
}

StatusT ClothoidC::ComputePointAt(double s, double dOffset, Point3DC* pPoint, double* pdDirection,
                                  double* pdRadius) const {
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!pPoint) return E_POINTER;
    pPoint->SetEmpty();
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!HasSameSpatialReference(*pPoint)) return GMP_E_SRMISMATCH;
    if (m_oData.ulKind < 1 || m_oData.ulKind > 4) return E_NOTIMPL;
    double x = kUndefined, y = kUndefined;
    StatusT hr = m_oData.GetLocalPointFromOrigin(&x, &y, OriginArc(s));
    if (hr < 0) return hr;
    Point3DC oOn(m_pSpatialRef);
    PolarPoint(&oOn, &m_oData.oOrigin, &m_oData.dAxis, &x, &y);
    double dDirection = kUndefined;
    GetDirectionAt(&dDirection, s, pdRadius);
    const double dZero = 0.0;
    // Zero along the tangent and dOffset across it shift the point at right angles to the curve.
    PolarPoint(pPoint, &oOn, &dDirection, &dZero, &dOffset);
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT ClothoidC::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    if (IsEmpty()) return E_FAIL;
    StatusT hr = Refresh();
    if (hr < 0) return hr;
    const ClothoidDataC& d = m_oData;
    double x0 = std::fmin(m_oStart.GetX(), m_oEnd.GetX()), x1 = std::fmax(m_oStart.GetX(), m_oEnd.GetX());
    double y0 = std::fmin(m_oStart.GetY(), m_oEnd.GetY()), y1 = std::fmax(m_oStart.GetY(), m_oEnd.GetY());
    // The end points bound the curve unless its tangent passes an axis-parallel direction in
    // between; the quarter-turn limit of IsValidClothoid leaves one such extreme to add.
    const uint32_t q = GetQuadrantCrossing(d.dStartDirection, d.dEndDirection);
    if (q >= 1 && q <= 4) {
        const double adEntry[4] = {0.0, kHalfPi, kPi, 3 * kHalfPi};
        const double adExit[4] = {kPi, 3 * kHalfPi, 0.0, kHalfPi};
        const double dAxisDir = (IsEntry(d.ulKind) ? adEntry : adExit)[q - 1];
        const double dDelta = SignedAngle(d.dAxis - dAxisDir);
        // Solves the tangent formula of GetDirectionAt for u. Rs and dDelta share their sign at a
        // real crossing, so the root exists: Rs = 300, L0 = 200, dDelta = 0.1 give u = 109.5.
        const double u = std::sqrt(2 * d.dScaleRadius * d.dOriginLength * dDelta);
        // Inverts OriginArc: with L = 100 that u is station 9.5 of an entry curve.
        const double s = IsEntry(d.ulKind) ? u - (d.dOriginLength - d.dLength) : d.dOriginLength - u;
        Point3DC oExtreme(m_pSpatialRef);
        if ((hr = ComputePointAt(s, 0.0, &oExtreme, nullptr, nullptr)) < 0) return hr;
        x0 = std::fmin(x0, oExtreme.GetX()), x1 = std::fmax(x1, oExtreme.GetX());
        y0 = std::fmin(y0, oExtreme.GetY()), y1 = std::fmax(y1, oExtreme.GetY());
    }
    oEnvelope.Set2D(x0, y0, x1, y1);
    if (m_oStart.HasZ() && m_oEnd.HasZ()) oEnvelope.SetZ(m_oStart.GetZ(), m_oEnd.GetZ());
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

}  // namespace GMP
