/*
 * Applies translation, scaling and rotation to arrays of points and chains the three in the
 * composite. Each operation checks its arguments, then writes its results point by point through
 * SetXYZ. The rotation rebuilds its cached matrix from the angles first, so the cache holds the
 * forward or inverse matrix of the latest call. Because const methods write that cache, one
 * rotation object must not be used by two threads at once.
 */
#include "GMP_Transform.h"

#include <cfloat>
#include <cmath>

#include "GMP_Point.h"

namespace GMP {

namespace {

constexpr double kTiny = DBL_MIN;  // smallest positive normal double

// Compares only the datum and system kinds, not the whole reference. Two points without a
// reference match; one with and one without do not.
bool SameKinds(const Point3DC& a, const Point3DC& b) {
    const auto& ra = a.GetSpatialReferenceRef();
    const auto& rb = b.GetSpatialReferenceRef();
    if (!ra || !rb) return !ra && !rb;
    return ra->GetDatumKind() == rb->GetDatumKind() && ra->GetSystemKind() == rb->GetSystemKind();
}

}  // namespace

StatusT TranslationC::Transform(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                                bool bInverse) const {
    if (n == 0 || !pSource || !pTarget) return E_INVALIDARG;
    const double s = bInverse ? -1.0 : 1.0;
    for (uint32_t i = 0; i < n; ++i) {
        const Point3DC& p = pSource[i];
        pTarget[i].SetXYZ(p.GetX() + s * m_adV[0], p.GetY() + s * m_adV[1], p.GetZ() + s * m_adV[2]);
    }
    return S_OK;
}

StatusT TranslationC::Scale(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                            bool bInverse) const {
    if (n == 0 || !pSource || !pTarget) return E_INVALIDARG;
    // Tested before the loop, so a zero factor fails while the target is still untouched. All
    // three factors count, even for points whose Z is undefined.
    if (bInverse && (m_adV[0] == 0.0 || m_adV[1] == 0.0 || m_adV[2] == 0.0)) return E_FAIL;
    for (uint32_t i = 0; i < n; ++i) {
        const Point3DC& p = pSource[i];
        if (bInverse)
            pTarget[i].SetXYZ(p.GetX() / m_adV[0], p.GetY() / m_adV[1], p.GetZ() / m_adV[2]);
        else
            pTarget[i].SetXYZ(p.GetX() * m_adV[0], p.GetY() * m_adV[1], p.GetZ() * m_adV[2]);
    }
    return S_OK;
}

// The inverse is the transpose of the forward matrix, written out with the negated angles in
// radians. With only kappa set, x' = x cos k + y sin k and y' = -x sin k + y cos k, so 90 degrees
// takes (1, 0) to (0, -1).
void RotationC::ComputeMatrix(bool bInverse) const {
    auto& m = m_adMatrix;
    if (!bInverse) {
        const double so = std::sin(m_adAngle[0]), co = std::cos(m_adAngle[0]);
        const double sp = std::sin(m_adAngle[1]), cp = std::cos(m_adAngle[1]);
        const double sk = std::sin(m_adAngle[2]), ck = std::cos(m_adAngle[2]);
        m[0] = cp * ck;
        m[1] = co * sk + so * sp * ck;
        m[2] = so * sk - co * sp * ck;
        m[3] = -cp * sk;
        m[4] = co * ck - so * sp * sk;
        m[5] = so * ck + co * sp * sk;
        m[6] = sp;
        m[7] = -so * cp;
        m[8] = co * cp;
    } else {
        const double a = -m_adAngle[0], b = -m_adAngle[1], c = -m_adAngle[2];
        const double sa = std::sin(a), ca = std::cos(a);
        const double sb = std::sin(b), cb = std::cos(b);
        const double sc = std::sin(c), cc = std::cos(c);
        m[0] = cb * cc;
        m[1] = cb * sc;
        m[2] = -sb;
        m[3] = sa * sb * cc - ca * sc;
        m[4] = ca * cc + sa * sb * sc;
        m[5] = sa * cb;
        m[6] = sa * sc + ca * sb * cc;
        m[7] = ca * sb * sc - sa * cc;
        m[8] = ca * cb;
    }
}

StatusT RotationC::Transform(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                             const Point3DC* pCentre, bool bInverse) const {
    if (n == 0 || !pSource || !pTarget) return E_INVALIDARG;
    // A rotation that tilts the horizontal plane needs every coordinate.
    if (std::fabs(m_adAngle[0]) >= kTiny || std::fabs(m_adAngle[1]) >= kTiny) {
        auto full = [](const Point3DC& p) {
            return !IsUndefined(p.GetX()) && !IsUndefined(p.GetY()) && !IsUndefined(p.GetZ());
        };
        if (pCentre && !full(*pCentre)) return GMP_E_NOTPROJECTED;
        for (uint32_t i = 0; i < n; ++i)
            if (!full(pSource[i])) return GMP_E_NOTPROJECTED;
    }
    const double cx = pCentre ? pCentre->GetX() : 0.0;
    const double cy = pCentre ? pCentre->GetY() : 0.0;
    const double cz = pCentre ? pCentre->GetZ() : 0.0;
    ComputeMatrix(bInverse);
    const auto& m = m_adMatrix;
    // Coordinate k enters the other axes through column k: m[3] and m[6] carry X into Y and Z. A
    // pure kappa rotation leaves Z uncoupled, so points without Z can still be turned.
    const bool bCoupleX = std::fabs(m[3]) >= kTiny || std::fabs(m[6]) >= kTiny;
    const bool bCoupleY = std::fabs(m[1]) >= kTiny || std::fabs(m[7]) >= kTiny;
    const bool bCoupleZ = std::fabs(m[2]) >= kTiny || std::fabs(m[5]) >= kTiny;
    for (uint32_t i = 0; i < n; ++i) {
        const Point3DC& p = pSource[i];
        // A failure inside this loop leaves the points before i already written.
        if (pCentre && !SameKinds(*pCentre, p)) return GMP_E_SRMISMATCH;
        double d[3] = {p.GetX() - cx, p.GetY() - cy, p.GetZ() - cz};
        const bool couples[3] = {bCoupleX, bCoupleY, bCoupleZ};
        for (int k = 0; k < 3; ++k) {
            // An undefined coordinate that feeds no other axis is calculated as 0 and written back
            // as undefined; one that does ends the call.
            if (!IsUndefined(d[k])) continue;
            if (couples[k]) return GMP_E_EMPTY;
            d[k] = 0.0;
        }
        const double x = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
        const double y = m[3] * d[0] + m[4] * d[1] + m[5] * d[2];
        const double z = m[6] * d[0] + m[7] * d[1] + m[8] * d[2];
        pTarget[i].SetXYZ(IsUndefined(p.GetX()) ? kUndefined : x + cx,
                          IsUndefined(p.GetY()) ? kUndefined : y + cy,
                          IsUndefined(p.GetZ()) ? kUndefined : z + cz);
    }
    return S_OK;
}

StatusT CompositeTransformC::Transform(uint32_t n, const Point3DC* pSource,
                                       Point3DC* pTarget) const {
    // The order matters: with kappa 90 degrees, factors 2 and translation (10, 0, 0), the point
    // (1, 0, 0) becomes (0, -1, 0), (0, -2, 0), then (10, -2, 0).
    StatusT hr = m_oRotation.Transform(n, pSource, pTarget, nullptr, false);
    if (hr < 0) return hr;
    if ((hr = m_oScale.Scale(n, pTarget, pTarget, false)) < 0) return hr;
    return m_oTranslation.Transform(n, pTarget, pTarget, false);
}

}  // namespace GMP
