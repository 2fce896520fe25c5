/*
 * Implements an axis-aligned box held as six bounds that may each be undefined, along with its
 * projection between spatial references. The setters put each pair of bounds in order and mark the
 * object dirty, while the size, corner and test methods read the bounds as they stand. Project
 * converts four corners. If some fail, it shrinks the box until all convert and rebuilds the full
 * size in the target. For a geographic target that rebuilding runs in a local plane, reached
 * through ProjectCornerBox, which calls Project again on a working envelope. Save and Load use one
 * flag byte to tell which axes are in the stream, so their layouts must stay in step.
 */
#include "GMP_Envelope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "GMP_CoordSysDef.h"
#include "GMP_Point.h"
#include "GMP_Projection.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

// Two undefined bounds match without their values being compared, and an undefined bound never
// matches a defined one.
bool SameBound(double a, double b) {
    const bool ua = IsUndefined(a), ub = IsUndefined(b);
    return ua == ub && (ua || a == b);
}

// A pair with an undefined side is left alone, since there is no order to restore.
void OrderPair(double& dMin, double& dMax) {
    if (!IsUndefined(dMin) && !IsUndefined(dMax) && dMin > dMax) std::swap(dMin, dMax);
}

// Sets one bound; an undefined partner takes the same value.
void SetBound(double& dBound, double& dPartner, double d) {
    dBound = d;
    if (IsUndefined(dPartner)) dPartner = d;
}

// The size is undefined, not zero, when either bound is missing, so a flat box (size 0) can be
// told from an unset axis.
double SizeOf(double dMin, double dMax) {
    return IsUndefined(dMin) || IsUndefined(dMax) ? kUndefined : std::fabs(dMax - dMin);
}

}  // namespace

EnvelopeC::EnvelopeC(RefPtrC<SpatialReferenceC> pRef) { SetSpatialReference(pRef); }

EnvelopeC::EnvelopeC(const EnvelopeC& o)
    : GeometryC(o), HitTestC(o), m_dMinX(o.m_dMinX), m_dMinY(o.m_dMinY), m_dMinZ(o.m_dMinZ),
      m_dMaxX(o.m_dMaxX), m_dMaxY(o.m_dMaxY), m_dMaxZ(o.m_dMaxZ) {}

// The object is marked dirty even on self-assignment, because the call sits outside the check.
EnvelopeC& EnvelopeC::operator=(const EnvelopeC& o) {
    if (this != &o) {
        GeometryC::operator=(o);
        m_dMinX = o.m_dMinX;
        m_dMinY = o.m_dMinY;
        m_dMinZ = o.m_dMinZ;
        m_dMaxX = o.m_dMaxX;
        m_dMaxY = o.m_dMaxY;
        m_dMaxZ = o.m_dMaxZ;
    }
    SetDirty(true);
    return *this;
}

// Compares the six bounds exactly, with no tolerance, and does not look at the spatial reference.
bool EnvelopeC::operator==(const EnvelopeC& o) const {
    return SameBound(m_dMinX, o.m_dMinX) && SameBound(m_dMinY, o.m_dMinY) &&
           SameBound(m_dMinZ, o.m_dMinZ) && SameBound(m_dMaxX, o.m_dMaxX) &&
           SameBound(m_dMaxY, o.m_dMaxY) && SameBound(m_dMaxZ, o.m_dMaxZ);
}

bool EnvelopeC::HasXYBox() const {
    return !IsUndefined(m_dMinX) && !IsUndefined(m_dMinY) && !IsUndefined(m_dMaxX) &&
           !IsUndefined(m_dMaxY);
}

bool EnvelopeC::HasZRange() const { return !IsUndefined(m_dMinZ) && !IsUndefined(m_dMaxZ); }

// A box with just a height range is not empty, but one with only X bounds is. Setting X alone
// therefore leaves the envelope empty until Y bounds follow, and SetCorner or Merge would still
// replace it as a whole.
bool EnvelopeC::IsEmpty() const { return !HasXYBox() && !HasZRange(); }

// Leaves the spatial reference in place and clears the dirty flag, unlike the setters, which raise
// it.
void EnvelopeC::SetEmpty() {
    m_dMinX = m_dMinY = m_dMinZ = m_dMaxX = m_dMaxY = m_dMaxZ = kUndefined;
    SetDirty(false);
}

void EnvelopeC::Normalize() {
    OrderPair(m_dMinX, m_dMaxX);
    OrderPair(m_dMinY, m_dMaxY);
    OrderPair(m_dMinZ, m_dMaxZ);
}

StatusT EnvelopeC::GetDistance(const Point3DC& oPoint, double* pdDistance,
                               uint32_t ulDimension) const {
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension != 1) return E_NOTIMPL;
    if (!oPoint.HasXY()) return E_INVALIDARG;
    if (pdDistance) *pdDistance = kUndefined;
    return E_NOTIMPL;
}

StatusT EnvelopeC::GetEnvelope(EnvelopeC& oEnvelope) const {
    if (IsEmpty()) return E_FAIL;
    // An envelope may be handed to itself, in which case nothing is copied.
    if (&oEnvelope != this) oEnvelope = *this;  // assignment sets the dirty flag
    return S_OK;
}

namespace {

// Corners of a box, numbered anticlockwise from the minimum: 0 (-, -), 1 (-, +), 2 (+, +),
// 3 (+, -); corners 0 and 1 take the lower height, 2 and 3 the upper.
using CornersT = std::array<Point3DC, 4>;
constexpr double kCornerSignX[4] = {-1, -1, 1, 1};
constexpr double kCornerSignY[4] = {-1, 1, 1, -1};

struct BoxT {
    double cx, cy, cz, hx, hy, hz;
};

// Converts the four corners of the box; returns the mask of the corners that converted.
unsigned ConvertCorners(const ProjectionContextC& oContext, const BoxT& box, CornersT& aCorner) {
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i) {
        // The height goes with the corner number, so corners 0 and 2 together carry both ends of
        // the Z range.
        const double dZ = i < 2 ? box.cz - box.hz : box.cz + box.hz;
        // ConvertPoint replaces the coordinates in place, so each attempt starts from a fresh
        // point in the source reference.
        aCorner[i] = Point3DC(oContext.GetSource());
        aCorner[i].SetXYZ(box.cx + kCornerSignX[i] * box.hx, box.cy + kCornerSignY[i] * box.hy,
                          dZ);
        // Bit i stands for corner i: if only corners 0 and 2 convert, the mask is 1 + 4 = 5, and
        // 0xF means that all four did.
        if (oContext.ConvertPoint(aCorner[i]) >= 0) mask |= 1u << i;
    }
    return mask;
}

// Projects the box of corners 0 (minimum) and 2 (maximum) into the target with a default
// transformation set; corners 0 and 2 become the result's minimum and maximum points and
// corners 1 and 3 the mixed points.
// Nesting depth of those projections: a box that shrinks again inside them would otherwise
// recurse without end.
int g_nCornerBoxDepth = 0;
constexpr int kMaxCornerBoxDepth = 4;

StatusT ProjectCornerBox(CornersT& aCorner, const RefPtrC<SpatialReferenceC>& pBoxRef,
                         const RefPtrC<SpatialReferenceC>& pTarget) {
    // Project can reach this function again through its own call below. The fifth nested entry is
    // refused, which ends the recursion with a failure.
    if (g_nCornerBoxDepth >= kMaxCornerBoxDepth) return E_FAIL;
    EnvelopeC oWork(pBoxRef);
    if (oWork.SetMinCorner(aCorner[0]) < 0 || oWork.SetMaxCorner(aCorner[2]) < 0) return E_FAIL;
    GeoTransformationSetC oDefaultSet;
    ++g_nCornerBoxDepth;
    const StatusT hr = oWork.Project(pTarget, &oDefaultSet);
    // Lowered before the status is looked at, so a failed projection does not leave the depth
    // raised for later calls.
    --g_nCornerBoxDepth;
    if (hr < 0) return E_FAIL;
    if (oWork.GetMinPoint(aCorner[0]) < 0 || oWork.GetMaxPoint(aCorner[2]) < 0) return E_FAIL;
    aCorner[1] = aCorner[0];
    aCorner[1].SetY(aCorner[2].GetY());
    aCorner[3] = aCorner[2];
    aCorner[3].SetY(aCorner[0].GetY());
    return S_OK;
}

double HorizontalDistance(const Point3DC& a, const Point3DC& b) {
    return std::hypot(b.GetX() - a.GetX(), b.GetY() - a.GetY());
}

// With one side undefined the other is returned, and the result is undefined only when both are.
double MinDefined(double a, double b) { return IsUndefined(a) ? b : IsUndefined(b) ? a : std::min(a, b); }
double MaxDefined(double a, double b) { return IsUndefined(a) ? b : IsUndefined(b) ? a : std::max(a, b); }

}  // namespace

StatusT EnvelopeC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                           GeoTransformationSetC* pTransformationSet) {
    StatusT hr = ProjectPrecheck(pTarget);
    // A status that is neither an error nor S_OK means there is nothing to convert, so the call
    // succeeds and the bounds stay as they are.
    if (hr != S_OK) return hr < 0 ? hr : S_OK;
    ProjectionContextC oContext;
    hr = oContext.Prepare(m_pSpatialRef, pTarget, pTransformationSet);
    if (hr < 0) return hr;
    Point3DC oCentre;
    if (GetCenter(oCentre) < 0) return E_FAIL;
    BoxT box{oCentre.GetX(), oCentre.GetY(), oCentre.GetZ(),
             GetSizeX() / 2, GetSizeY() / 2, GetSizeZ() / 2};
    CornersT aCorner;
    unsigned mask = ConvertCorners(oContext, box, aCorner);
    if (mask != 0xF) {
        // Shrink the box towards a corner that converted (or, when none did, from the
        // minimum corner on) until all four convert, then grow it back in the target.
        int anchor = 0;
        bool bCentreAnchor = false;
        if (mask == 0) {
            Point3DC oConverted = oCentre;
            // When no corner converts, the centre is the last candidate for a fixed point. If it
            // fails too, there is nothing to shrink towards.
            if (oContext.ConvertPoint(oConverted) < 0) return E_FAIL;
            aCorner[2] = oConverted;
            anchor = 2;
            bCentreAnchor = true;
            // Moving the box centre to the minimum corner makes the loop below keep corner 2 on
            // the real centre. For X from 0 to 8, cx = 0 and hx = 4. One halving gives hx = 2 and
            // cx = 2, so the box is 0 to 4, and the next gives 2 to 4.
            box.cx = m_dMinX;
            box.cy = m_dMinY;
        } else {
            while (!(mask & (1u << anchor))) ++anchor;
        }
        // These signs point from the box centre to the anchor and must agree with kCornerSignX and
        // kCornerSignY. Shifting the centre by the halved extent keeps the anchor in place: with
        // anchor 0 and X from 0 to 8, the box becomes 0 to 4, then 0 to 2.
        const double sx = anchor <= 1 ? -1 : 1;
        const double sy = anchor == 0 || anchor == 3 ? -1 : 1;
        int k = 0;
        for (mask = 0; mask != 0xF;) {
            // Gives up after 32 halvings, so a box that never converts cannot loop forever.
            if (k == 32) return E_FAIL;
            ++k;
            // Only X and Y shrink. The height range stays whole, so it needs no growing back
            // later.
            box.hx /= 2;
            box.hy /= 2;
            box.cx += sx * box.hx;
            box.cy += sy * box.hy;
            mask = ConvertCorners(oContext, box, aCorner);
        }
        const bool bGeographic = RefPtrC<GeographicCoordinateSystemC>(pTarget) != nullptr;
        RefPtrC<SpatialReferenceC> pLocal;
        // The growing below uses plane distances and angles, which do not fit longitude and
        // latitude, so a geographic target goes through a projected plane first.
        if (bGeographic) {
            // Carry the small box into a local plane around it.
            EnvelopeC oWork(pTarget);
            if (oWork.SetMinCorner(aCorner[0]) < 0 || oWork.SetMaxCorner(aCorner[2]) < 0)
                return E_FAIL;
            if (CreateLocalTransverseMercator(oWork, pLocal) < 0) return E_FAIL;
            if (ProjectCornerBox(aCorner, pTarget, pLocal) < 0) return E_FAIL;
        }
        // Each halving is undone by a factor of two: after k = 3 the scale is 8, and a small side
        // of 5 becomes 40. Both lengths must be taken before the loop below overwrites the
        // corners.
        const double dScale = std::ldexp(1.0, k);
        const double a = HorizontalDistance(aCorner[1], aCorner[2]) * dScale;
        const double b = HorizontalDistance(aCorner[0], aCorner[1]) * dScale;
        const Point3DC& oNextOfAnchor = aCorner[(anchor + 1) % 4];
        const double dx = oNextOfAnchor.GetX() - aCorner[anchor].GetX();
        const double dy = oNextOfAnchor.GetY() - aCorner[anchor].GetY();
        // The direction of the side that leaves the anchor gives the box its rotation in the
        // target. When dx is 0, the sign of dy picks straight down or straight up, and coincident
        // corners count as up.
        double theta = dx == 0 ? (dy < 0 ? 1.5 * std::numbers::pi : 0.5 * std::numbers::pi)
                               : std::atan2(dy, dx);
        if (theta < 0) theta += 2 * std::numbers::pi;
        // Walks from the anchor, which stays fixed, and places each corner from the one just
        // placed, turning a quarter clockwise each time. With anchor 0 and theta = pi/2, corner 1
        // lies b above it, corner 2 lies a to the right of that, and corner 3 lies b below corner
        // 2.
        for (int step = 0, cur = anchor; step < 3; ++step, cur = (cur + 1) % 4) {
            if (step > 0) theta -= std::numbers::pi / 2;
            const int next = (cur + 1) % 4;
            const double d = cur == 1 || cur == 3 ? a : b;
            const double dZ = aCorner[next].GetZ();
            aCorner[next].SetXYZ(aCorner[cur].GetX() + d * std::cos(theta),
                                 aCorner[cur].GetY() + d * std::sin(theta), dZ);
            aCorner[next].SetSpatialReference(aCorner[cur].GetSpatialReferenceRef());
        }
        // Corner 2 was the centre of the source box, so the grown box lies wholly to one side of
        // it. Half a width and half a height bring the centre back to the middle.
        if (bCentreAnchor)
            for (Point3DC& p : aCorner) p.SetXYZ(p.GetX() + a / 2, p.GetY() + b / 2, p.GetZ());
        // The corners must be back in the target before their extremes are taken, as the local
        // plane's coordinates mean nothing there.
        if (bGeographic && ProjectCornerBox(aCorner, pLocal, pTarget) < 0) return E_FAIL;
    }
    double dMinX = aCorner[0].GetX(), dMaxX = dMinX, dMinY = aCorner[0].GetY(), dMaxY = dMinY;
    for (const Point3DC& p : aCorner) {
        dMinX = std::min(dMinX, p.GetX());
        dMaxX = std::max(dMaxX, p.GetX());
        dMinY = std::min(dMinY, p.GetY());
        dMaxY = std::max(dMaxY, p.GetY());
    }
    const double z0 = aCorner[0].GetZ(), z2 = aCorner[2].GetZ();
    // The bounds are replaced only here, after the last step that can fail, so a failed conversion
    // does not leave them half projected.
    SetSpatialReference(pTarget);
    Set2D(dMinX, dMinY, dMaxX, dMaxY);
    SetZ(MinDefined(z0, z2), MaxDefined(z0, z2));
    return S_OK;
}

// Both bounds of an axis move by the same amount, so their order holds and Normalize is not
// needed.
StatusT EnvelopeC::Translate(const TranslationC& t) {
    if (IsEmpty()) return E_FAIL;
    m_dMinX += t.GetX();
    m_dMaxX += t.GetX();
    m_dMinY += t.GetY();
    m_dMaxY += t.GetY();
    m_dMinZ += t.GetZ();
    m_dMaxZ += t.GetZ();
    SetDirty(true);
    return S_OK;
}

// Scales about the coordinate origin, not the centre of the box. A negative factor reverses a
// pair, which Normalize puts right: 2 to 4 times -1 gives -2 and -4, stored as -4 to -2.
StatusT EnvelopeC::Scale(const TranslationC& f) {
    if (IsEmpty()) return E_FAIL;
    m_dMinX *= f.GetX();
    m_dMaxX *= f.GetX();
    m_dMinY *= f.GetY();
    m_dMaxY *= f.GetY();
    m_dMinZ *= f.GetZ();
    m_dMaxZ *= f.GetZ();
    Normalize();
    SetDirty(true);
    return S_OK;
}

StatusT EnvelopeC::Rotate(const RotationC&, const Point3DC*) { return E_NOTIMPL; }

StatusT EnvelopeC::Transform(const CompositeTransformC&) { return E_NOTIMPL; }

StatusT EnvelopeC::HitTest(const Point3DC& oPoint, double, Point3DC*, double*) const {
    return HasSameSpatialReference(oPoint) ? E_NOTIMPL : GMP_E_SRMISMATCH;
}

// Opposite corners may be given in either order.
void EnvelopeC::Set2D(double dMinX, double dMinY, double dMaxX, double dMaxY) {
    m_dMinX = dMinX;
    m_dMinY = dMinY;
    m_dMaxX = dMaxX;
    m_dMaxY = dMaxY;
    Normalize();
    SetDirty(true);
}

void EnvelopeC::SetZ(double dMinZ, double dMaxZ) {
    m_dMinZ = dMinZ;
    m_dMaxZ = dMaxZ;
    Normalize();
    SetDirty(true);
}

// A minimum above the current maximum is accepted and the two change places: on 0 to 10,
// SetMinX(15) gives 10 to 15. The other single-bound setters work the same way.
void EnvelopeC::SetMinX(double d) { SetBound(m_dMinX, m_dMaxX, d); Normalize(); SetDirty(true); }
void EnvelopeC::SetMaxX(double d) { SetBound(m_dMaxX, m_dMinX, d); Normalize(); SetDirty(true); }
void EnvelopeC::SetMinY(double d) { SetBound(m_dMinY, m_dMaxY, d); Normalize(); SetDirty(true); }
void EnvelopeC::SetMaxY(double d) { SetBound(m_dMaxY, m_dMinY, d); Normalize(); SetDirty(true); }
void EnvelopeC::SetMinZ(double d) { SetBound(m_dMinZ, m_dMaxZ, d); Normalize(); SetDirty(true); }
void EnvelopeC::SetMaxZ(double d) { SetBound(m_dMaxZ, m_dMinZ, d); Normalize(); SetDirty(true); }

// dX, dY and dZ refer to this object's own minimum or maximum members, as chosen by SetMinCorner
// and SetMaxCorner. The first corner given to an empty envelope fills both ends and brings its
// spatial reference, and later corners must match that reference.
StatusT EnvelopeC::SetCorner(const Point3DC& p, double& dX, double& dY, double& dZ) {
    if (IsEmpty()) {
        m_dMinX = m_dMaxX = p.GetX();
        m_dMinY = m_dMaxY = p.GetY();
        m_dMinZ = m_dMaxZ = p.GetZ();
        SetSpatialReference(p.GetSpatialReferenceRef());
    } else {
        if (!HasSameSpatialReference(p)) return GMP_E_SRMISMATCH;
        dX = p.GetX();
        dY = p.GetY();
        dZ = p.GetZ();
        Normalize();
    }
    SetDirty(true);
    return S_OK;
}

StatusT EnvelopeC::SetMinCorner(const Point3DC& p) { return SetCorner(p, m_dMinX, m_dMinY, m_dMinZ); }

StatusT EnvelopeC::SetMaxCorner(const Point3DC& p) { return SetCorner(p, m_dMaxX, m_dMaxY, m_dMaxZ); }

// Null pointers are skipped. Success does not mean that X and Y are defined, since an envelope
// with only a height range is not empty.
StatusT EnvelopeC::Get2D(double* pdMinX, double* pdMinY, double* pdMaxX, double* pdMaxY) const {
    if (IsEmpty()) return E_FAIL;
    if (pdMinX) *pdMinX = m_dMinX;
    if (pdMinY) *pdMinY = m_dMinY;
    if (pdMaxX) *pdMaxX = m_dMaxX;
    if (pdMaxY) *pdMaxY = m_dMaxY;
    return S_OK;
}

StatusT EnvelopeC::GetZ(double* pdMinZ, double* pdMaxZ) const {
    if (IsEmpty()) return E_FAIL;
    if (pdMinZ) *pdMinZ = m_dMinZ;
    if (pdMaxZ) *pdMaxZ = m_dMaxZ;
    return S_OK;
}

StatusT EnvelopeC::GetMinPoint(Point3DC& p) const {
    if (IsEmpty()) return E_FAIL;
    p.SetXYZ(m_dMinX, m_dMinY, m_dMinZ);
    p.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT EnvelopeC::GetMaxPoint(Point3DC& p) const {
    if (IsEmpty()) return E_FAIL;
    p.SetXYZ(m_dMaxX, m_dMaxY, m_dMaxZ);
    p.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT EnvelopeC::GetCenter(Point3DC& p) const {
    if (IsEmpty()) return E_FAIL;
    // The height is averaged only when both of its bounds exist, so a flat XY box yields a centre
    // with undefined Z.
    p.SetXYZ((m_dMinX + m_dMaxX) / 2, (m_dMinY + m_dMaxY) / 2,
             HasZRange() ? (m_dMinZ + m_dMaxZ) / 2 : kUndefined);
    p.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

double EnvelopeC::GetSizeX() const { return SizeOf(m_dMinX, m_dMaxX); }
double EnvelopeC::GetSizeY() const { return SizeOf(m_dMinY, m_dMaxY); }
double EnvelopeC::GetSizeZ() const { return SizeOf(m_dMinZ, m_dMaxZ); }

StatusT EnvelopeC::Merge(const EnvelopeC& o) {
    // An empty envelope takes over the other one entirely. If that one is empty too, the merge
    // reports an invalid argument, whereas merging an empty one into a filled one succeeds and
    // changes nothing.
    if (IsEmpty()) {
        if (&o != this) *this = o;
        SetDirty(true);
        return IsEmpty() ? E_INVALIDARG : S_OK;
    }
    if (!HasSameSpatialReference(o)) return GMP_E_SRMISMATCH;
    if (o.IsEmpty()) return S_OK;
    // Each bound is widened on its own, and an undefined one takes the other's value: 0 to 5
    // merged with 3 to 9 gives 0 to 9.
    auto lower = [](double& mine, double other) {
        if (!IsUndefined(other) && (IsUndefined(mine) || other < mine)) mine = other;
    };
    auto upper = [](double& mine, double other) {
        if (!IsUndefined(other) && (IsUndefined(mine) || other > mine)) mine = other;
    };
    lower(m_dMinX, o.m_dMinX);
    lower(m_dMinY, o.m_dMinY);
    lower(m_dMinZ, o.m_dMinZ);
    upper(m_dMaxX, o.m_dMaxX);
    upper(m_dMaxY, o.m_dMaxY);
    upper(m_dMaxZ, o.m_dMaxZ);
    SetDirty(true);
    return S_OK;
}

// The other geometry is judged by its envelope. Mode 0 tests height, 1 tests X and Y, and 2 tests
// both; edges count as inside, so a box contains an equal one. A null result pointer is reported
// only after the other checks pass.
StatusT EnvelopeC::Contains(const GeometryC& g, bool* pbResult, uint32_t ulMode) const {
    if (pbResult) *pbResult = false;
    if (IsEmpty() || g.IsEmpty()) return E_FAIL;
    if (!HasSameSpatialReference(g)) return GMP_E_SRMISMATCH;
    const uint32_t t = g.GetType();
    if (t == 2 || t == 4 || t == 5 || t == 6 || t == 7) return E_NOTIMPL;
    if (t != GMP_POINT3D && t != GMP_ENVELOPE && t != GMP_TERRAINMODEL) return E_INVALIDARG;
    EnvelopeC o;
    if (g.GetEnvelope(o) < 0) return E_FAIL;
    const bool bZ = !(o.m_dMinZ < m_dMinZ || o.m_dMaxZ > m_dMaxZ);
    const bool bXY = m_dMinX <= o.m_dMinX && o.m_dMaxX <= m_dMaxX && m_dMinY <= o.m_dMinY &&
                     o.m_dMaxY <= m_dMaxY;
    bool b;
    switch (ulMode) {
        case 0: b = bZ; break;
        case 1: b = bXY; break;
        case 2: b = bZ && bXY; break;
        default: return E_INVALIDARG;
    }
    if (!pbResult) return E_POINTER;
    *pbResult = b;
    return S_OK;
}

StatusT EnvelopeC::Intersects(const GeometryC& g, bool* pbResult, uint32_t ulMode) const {
    // This check comes before the result is reset, so on a mismatch the caller's variable is left
    // untouched.
    if (!HasSameSpatialReference(g)) return GMP_E_SRMISMATCH;
    if (pbResult) *pbResult = false;
    if (IsEmpty() || g.IsEmpty()) return E_FAIL;
    if (ulMode != 1 || g.GetType() != GMP_ENVELOPE) return E_NOTIMPL;
    EnvelopeC o;
    if (g.GetEnvelope(o) < 0) return E_FAIL;
    if (!pbResult) return E_POINTER;
    // Without a horizontal box on either side there is nothing to overlap.
    if (!HasXYBox() || !o.HasXYBox()) return S_OK;
    *pbResult = !(o.m_dMaxX < m_dMinX || o.m_dMinX > m_dMaxX || o.m_dMaxY < m_dMinY ||
                  o.m_dMinY > m_dMaxY);
    return S_OK;
}

// Bits 1, 2 and 4 mark X, Y and Z. An axis needs both bounds to be marked, so a half-defined pair
// is not written to the stream.
uint8_t EnvelopeC::GetStoredFlags() const {
    uint8_t f = 0;
    if (!IsUndefined(m_dMinX) && !IsUndefined(m_dMaxX)) f |= 1;
    if (!IsUndefined(m_dMinY) && !IsUndefined(m_dMaxY)) f |= 2;
    if (HasZRange()) f |= 4;
    return f;
}

uint32_t EnvelopeC::GetSizeMax() const {
    const uint8_t f = GetStoredFlags();
    // Every marked axis adds 16 bytes, two doubles of 8 each, so a change to what Save writes has
    // to be made here too.
    return GeometryC::GetSizeMax() + 7 + ((f & 1) ? 16 : 0) + ((f & 2) ? 16 : 0) +
           ((f & 4) ? 16 : 0);
}

StatusT EnvelopeC::Save(StreamC& s, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(s, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Save(s, true, bClearDirty)) < 0) return hr;
    const uint8_t f = GetStoredFlags();
    if ((hr = s.WriteU8(f)) < 0) return hr;
    const double pairs[3][2] = {{m_dMinX, m_dMaxX}, {m_dMinY, m_dMaxY}, {m_dMinZ, m_dMaxZ}};
    for (int i = 0; i < 3; ++i) {
        // Axes without a flag take no space in the stream, and Load skips them by the same bit
        // test.
        if (!(f & (1 << i))) continue;
        if ((hr = s.WriteF64(pairs[i][0])) < 0) return hr;
        if ((hr = s.WriteF64(pairs[i][1])) < 0) return hr;
    }
    // Runs only when no new record was asked for, using the value that WriteHeader filled in.
    if (!bNewRecord) SkipRest(s, ulReserved);
    return PersistStreamC::Save(s, bNewRecord, bClearDirty);
}

StatusT EnvelopeC::Load(StreamC& s) {
    // Axes missing from the stream are not touched below, so the old bounds must be cleared first
    // or they would survive the load.
    SetEmpty();
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(s, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = GeometryC::Load(s)) < 0) return hr;
    uint8_t f = 0;
    if ((hr = s.ReadU8(f)) < 0) return hr;
    // The X, Y, Z order and minimum before maximum must mirror the pairs in Save, as the stream
    // holds no other labels than the flag byte.
    double* pairs[3][2] = {{&m_dMinX, &m_dMaxX}, {&m_dMinY, &m_dMaxY}, {&m_dMinZ, &m_dMaxZ}};
    for (int i = 0; i < 3; ++i) {
        if (!(f & (1 << i))) continue;
        if ((hr = s.ReadF64(*pairs[i][0])) < 0) return hr;
        if ((hr = s.ReadF64(*pairs[i][1])) < 0) return hr;
    }
    SetDirty(false);
    SkipRest(s, ulReserved);
    return S_OK;
}

}  // namespace GMP
