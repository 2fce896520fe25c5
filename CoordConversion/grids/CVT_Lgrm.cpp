/*
 * Gives the correction of an LGRM field file at a point, forward by interpolating between grid
 * nodes and inverse by iterating the forward one. LgrmImplC::Correct brings the position into the
 * grid's units, checks it against the area, makes sure a window of nodes around it is loaded, and
 * picks the main grid or a subgrid. LgrmInterpolationImplC then finds the stencil in that window
 * and weighs its nodes. A notice that the file has changed drops the cached windows, at once or,
 * during a correction, when that ends.
 */
#include "grids/CVT_Lgrm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_GridKernels.h"
#include "grids/CVT_ResidualsUpdateManager.h"
#include "projections/CVT_Ellipsoid.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

namespace {

constexpr double PI = 3.141592653589793;
// Degree grids take radians as v x 180 / pi and give them back as v x pi / 180, in this
// order of operations: a position made from whole degrees then lands on the grid line.
double ToDegrees(double v) { return v * 180 / PI; }
double ToRadians(double v) { return v * PI / 180; }

int64_t TruncIndex(double q) {
    // The negated test also catches NaN, and the limits keep the quotient within 32-bit range.
    // Truncation is toward zero, so 1.4 gives 1 and -0.4 gives 0.
    if (!(q > -2147483000.0 && q < 2147483000.0)) ThrowError(70, "Lgrm stencil outside of the window", 0);
    return static_cast<int64_t>(std::trunc(q));
}

// Components a kind interpolates, 0 for kinds outside the table.
uint32_t KindComponents(uint32_t kind) {
    // The kinds come in pairs of two and three components: 1 and 2 are bilinear, 4 and 16 bicubic,
    // 8 and 32 biquadratic.
    switch (kind) {
        case 1: case 4: case 8: return 2;
        case 2: case 16: case 32: return 3;
        default: return 0;
    }
}

// The converter of an inverse through the grid's ellipsoid and transformation.
std::unique_ptr<ConverterImplC> MakeConverter(const EllipsoidImplC* e, const TransformationImplC* t) {
    if (!e) ThrowError(70, "No ellipsoid is set!", 0);
    auto c = std::make_unique<ConverterImplC>();
    c->SetEllipsoid(e);
    c->SetTransformation1(t);
    return c;
}

// The converter also reports flag, n and valid; here only the coordinates are passed on. The
// global argument chooses between WGS84 and local geodetic coordinates, and GeodeticToCartesian
// must be given the same choice for the two to undo each other.
void CartesianToGeodetic(ConverterImplC& c, bool global, const double in[3], double out[3]) {
    bool flag = false, valid = false;
    float n = 0;
    if (global)
        c.ConvertLocalCartesianToWgs84Geodetic(in, &flag, &n, &valid, out);
    else
        c.ConvertLocalCartesianToGeodetic(in, &flag, &n, &valid, out);
}

void GeodeticToCartesian(ConverterImplC& c, bool global, const double in[3], double out[3]) {
    bool flag = false, valid = false;
    float n = 0;
    if (global)
        c.ConvertWgs84GeodeticToLocalCartesian(in, &flag, &n, &valid, out);
    else
        c.ConvertLocalGeodeticToCartesian(in, &flag, &n, &valid, out);
}

}  // namespace

// ---- interpolation --------------------------------------------------------------------------

const LgrmRasterPntDiffValueImplC& LgrmInterpolationImplC::Node(int64_t a, int64_t b) const {
    // Indices are signed so that a stencil starting before the window shows up as negative instead
    // of wrapping to a large number.
    if (a < 0 || b < 0 || a >= m_poCache->GetWindowRows() || b >= m_poCache->GetWindowColumns())
        ThrowError(70, "Lgrm stencil outside of the window", 0);
    return m_poCache->At(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

// Decodes component k of a node and applies the header's base value. The components are packed
// without gaps, so the widths of the earlier ones are added up first: after widths of 2 and 4
// bytes, the third component starts at byte 6.
double LgrmInterpolationImplC::Value(const LgrmRasterPntDiffValueImplC& p, uint32_t k) const {
    const LgrmFileBodyImplC& h = m_poCache->Header();
    uint32_t at = 0;
    for (uint32_t m = 0; m < k; ++m) at += LgrmTypeWidth(h.baseValues[m].type);
    const LgrmFileBaseValueImplC& bv = h.baseValues[k];
    // Checked before decoding, so that a node with fewer bytes than the header declares is never
    // read past its values.
    if (at + LgrmTypeWidth(bv.type) > p.values.byteSize) ThrowError(70, "Lgrm conv factor is invalid", 0);
    const uint8_t* s = p.values.bytes + at;
    double raw = 0, limit = 0;
    switch (bv.type) {
        case 1: raw = BSS::UTI::DecodeI16(s), limit = 32767.0; break;
        case 2: raw = BSS::UTI::DecodeI32(s), limit = 2147483647.0; break;
        case 4: {
            uint32_t bits = 0x60AD78ECu;
            float f;
            std::memcpy(&f, &bits, 4);
            raw = BSS::UTI::DecodeF32(s), limit = f;
            break;
        }
        case 8: raw = BSS::UTI::DecodeF64(s), limit = 1e100; break;
        default: ThrowError(70, "Lgrm conv factor is invalid", 0);
    }
    // Written so that NaN is invalid too.
    if (m_poCache->Header().gridFlags & LGRM_FLAG_FACTORS) {
        // With factors the stored number itself is checked, before the base multiplies it. The
        // limit is strict: a 16-bit 32767 is refused, and so are -32767 and -32768.
        if (!(std::fabs(raw) < limit && raw >= bv.minimum && raw <= bv.maximum))
            ThrowError(70, "Lgrm conv factor is invalid", 0);
        return bv.base * raw;
    }
    // Without factors the base is added and the sum is checked. Base 100 and stored value 5 give
    // 105, tested against minimum and maximum as 105; with factors they would give 500, with 5
    // being tested.
    const double v = bv.base + raw;
    if (!(std::fabs(v) < limit && v >= bv.minimum && v <= bv.maximum))
        ThrowError(70, "Lgrm conv factor is invalid", 0);
    return v;
}

// Turns the position into window indices whose meaning depends on the kind: the lower node of the
// cell for bilinear and bicubic, the first node of the stencil for biquadratic. With a loaded
// minimum of 10 and spacing 0.5, position 10.7 gives 0.7 / 0.5 = 1.4, so index 1.
void LgrmInterpolationImplC::Index(int64_t& i, int64_t& j) const {
    const LgrmFileAreaImplC& a = m_poCache->Header().area;
    i = TruncIndex((m_x - m_poCache->LoadedMin1()) / a.sp1);
    j = TruncIndex((m_y - m_poCache->LoadedMin2()) / a.sp2);
    const uint32_t kind = m_poCache->Header().interpolationKind;
    if (kind == 8 || kind == 32) {
        // The node nearer than half a spacing is the centre: the stencil starts one before.
        if (i >= 0 && j >= 0 && i < m_poCache->GetWindowRows() && j < m_poCache->GetWindowColumns()) {
            const LgrmRasterPntDiffValueImplC& n = m_poCache->At(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
            // Continuing with biquadratic: 10.7 is 0.2 past node 1 at 10.5, within half a spacing,
            // so the stencil is nodes 0 to 2 around node 1. Position 10.9 is 0.4 past it, so the
            // index stays 1 and node 2 is the centre.
            if (m_x - n.c1 <= a.sp1 / 2) --i;
            if (m_y - n.c2 <= a.sp2 / 2) --j;
        } else {
            // This value fails Fits, which makes LocatePoint load another window; should it come
            // up again after that, Node raises the error.
            i = j = INT32_MIN;  // outside the window: does not fit
            return;
        }
    }
    // On the raster's last grid line the stencil ends on that line (t or u = 1) instead of
    // reaching a node beyond the raster.
    const int64_t extent = (kind == 1 || kind == 2) ? 1 : 2;
    // In a raster of 5 rows a bilinear point exactly on row 4 would need row 5, so the index goes
    // back to 3 and t becomes 1. The comparison is exact: a position just short of the line keeps
    // its index.
    if (a.rows > 0 && m_x == a.min1 + (a.rows - 1.0) * a.sp1 &&
        m_poCache->GetOriginRow() + i + extent > int64_t{a.rows} - 1)
        --i;
    if (a.columns > 0 && m_y == a.min2 + (a.columns - 1.0) * a.sp2 &&
        m_poCache->GetOriginColumn() + j + extent > int64_t{a.columns} - 1)
        --j;
}

// Tells whether the whole stencil lies in the window. Bicubic needs nodes i - 1 to i + 2,
// biquadratic i to i + 2, bilinear i and i + 1. In a window of 6 rows the accepted i are therefore
// 1 to 3, 0 to 3 and 0 to 4.
bool LgrmInterpolationImplC::Fits(int64_t i, int64_t j) const {
    const int64_t rows = m_poCache->GetWindowRows(), columns = m_poCache->GetWindowColumns();
    switch (m_poCache->Header().interpolationKind) {
        case 4: case 16: return i > 0 && i <= rows - 3 && j > 0 && j <= columns - 3;
        case 8: case 32: return i >= 0 && i <= rows - 3 && j >= 0 && j <= columns - 3;
        default: return i >= 0 && i <= rows - 2 && j >= 0 && j <= columns - 2;
    }
}

// Finds the stencil in the present window first and loads another one only when it does not fit.
// The stencil methods rely on the m_i and m_j set here, so this has to run before each of them.
void LgrmInterpolationImplC::LocatePoint() {
    if (!m_poCache) ThrowError(70, "No Diff values available", 0);
    if (!m_poCache->HasWindow()) ThrowError(70, "Lgrm window could not be loaded", 0);
    Index(m_i, m_j);
    if (Fits(m_i, m_j)) return;
    const LgrmFileAreaImplC& a = m_poCache->Header().area;
    const uint32_t kind = m_poCache->Header().interpolationKind;
    const int64_t rows = m_poCache->GetWindowRows(), columns = m_poCache->GetWindowColumns();
    m_poCache->SetQuery(m_x, m_y);
    const bool cubic = kind == 4 || kind == 16, quadratic = kind == 8 || kind == 32;
    if (cubic || quadratic) {
        const int64_t first = cubic ? 0 : -1;
        // In these cases the stencil misses the window by one node: a bicubic index of 0 needs
        // node -1, and in a window of 6 rows index 4 needs node 6. The loaded bound on that side
        // is shifted by one spacing before LoadAround runs.
        if (m_i == first) m_poCache->NudgeLoadedMin1(a.sp1);
        if (m_i == rows - 2) m_poCache->NudgeLoadedMax1(-a.sp1);
        if (m_j == first) m_poCache->NudgeLoadedMin2(a.sp2);
        if (m_j == columns - 2) m_poCache->NudgeLoadedMax2(-a.sp2);
    }
    m_poCache->LoadAround();
    if (!m_poCache->HasWindow()) ThrowError(70, "Lgrm window could not be loaded", 0);
    // Not checked again: the stencil is used as located (Node refuses one leaving the window).
    Index(m_i, m_j);
}

API::BaseC* LgrmInterpolationImplC::GetApiObject() { return WrapperOf<LgrmInterpolationC>(this); }

LgrmInterpolationC::LgrmInterpolationC() : API::BaseC(new LgrmInterpolationImplC) {}
LgrmInterpolationC::LgrmInterpolationC(double x, double y, double z, LgrmDiffValueCacheC& cache)
    : API::BaseC(new LgrmInterpolationImplC(x, y, z, cache.GetImpl(), nullptr, nullptr)) {}
LgrmInterpolationC::LgrmInterpolationC(const LgrmInterpolationC& o)
    : API::BaseC(new LgrmInterpolationImplC(*o.GetImpl())) {}
LgrmInterpolationC::LgrmInterpolationC(LgrmInterpolationImplC* p) : API::BaseC(p ? p : new LgrmInterpolationImplC) {}
LgrmInterpolationC& LgrmInterpolationC::operator=(const LgrmInterpolationC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

void LgrmInterpolationImplC::Bilinear(double v[3], uint32_t n) {
    const LgrmRasterPntDiffValueImplC &n1 = Node(m_i, m_j), &n2 = Node(m_i, m_j + 1), &n3 = Node(m_i + 1, m_j),
                         &n4 = Node(m_i + 1, m_j + 1);
    const LgrmFileAreaImplC& a = m_poCache->Header().area;
    // t and u are the fractions of a cell from the lower node. For t = 0.25 and u = 0.5 the
    // weights of n1 to n4 are 0.375, 0.375, 0.125 and 0.125, which add up to 1.
    const double t = (m_x - n1.c1) / a.sp1, u = (m_y - n1.c2) / a.sp2;
    for (uint32_t k = 0; k < n; ++k)
        v[k] = (1 - t) * (1 - u) * Value(n1, k) + (1 - t) * u * Value(n2, k) +
               t * (1 - u) * Value(n3, k) + t * u * Value(n4, k);
}

void LgrmInterpolationImplC::Bicubic(double v[3], uint32_t n) {
    // Moves from the cell's lower node to the first of four nodes. This changes the members, so a
    // second call without LocatePoint in between would use a stencil shifted by one.
    --m_i, --m_j;
    const LgrmFileAreaImplC& a = m_poCache->Header().area;
    const LgrmRasterPntDiffValueImplC& ref = Node(m_i + 1, m_j + 1);
    double wt[4], wu[4];
    // Measured from the second node of the stencil, node 0 of the weights. Halfway through a cell
    // they are -0.0625, 0.5625, 0.5625 and -0.0625.
    ConvolutionWeights((m_x - ref.c1) / a.sp1, wt);
    ConvolutionWeights((m_y - ref.c2) / a.sp2, wu);
    for (uint32_t k = 0; k < n; ++k) v[k] = 0;
    for (int a4 = 0; a4 < 4; ++a4)
        for (int b4 = 0; b4 < 4; ++b4) {
            const LgrmRasterPntDiffValueImplC& p = Node(m_i + a4, m_j + b4);
            for (uint32_t k = 0; k < n; ++k) v[k] += wt[a4] * wu[b4] * Value(p, k);
        }
}

void LgrmInterpolationImplC::Biquadratic(double v[3], uint32_t n) {
    const LgrmFileAreaImplC& a = m_poCache->Header().area;
    const LgrmRasterPntDiffValueImplC& centre = Node(m_i + 1, m_j + 1);
    double wt[3], wu[3];
    QuadraticWeights((m_x - centre.c1) / a.sp1, wt);
    QuadraticWeights((m_y - centre.c2) / a.sp2, wu);
    for (uint32_t k = 0; k < n; ++k) v[k] = 0;
    for (int a3 = 0; a3 < 3; ++a3)
        for (int b3 = 0; b3 < 3; ++b3) {
            const LgrmRasterPntDiffValueImplC& p = Node(m_i + a3, m_j + b3);
            for (uint32_t k = 0; k < n; ++k) v[k] += wt[a3] * wu[b3] * Value(p, k);
        }
}

// Locates the point, then lets the header's kind choose the stencil. The component count is
// checked against the file because a header may name a three-component kind while storing fewer
// values.
void LgrmInterpolationImplC::Forward(double d[3]) {
    LocatePoint();
    const LgrmFileBodyImplC& h = m_poCache->Header();
    const uint32_t kind = h.interpolationKind, n = KindComponents(kind);
    if (n == 0) ThrowError(70, "Wrong Interpolation Method", 0);
    if (n > h.ValueComponents()) ThrowError(70, "Too few Lgrm components for the interpolation", 0);
    switch (kind) {
        case 1: InterpolateBilinear2(d); break;
        case 2: InterpolateBilinear3(d); break;
        case 4: InterpolateBicubic2(d); break;
        case 16: InterpolateBicubic3(d); break;
        case 8: InterpolateBiquadratic2(d); break;
        default: InterpolateBiquadratic3(d); break;  // 32
    }
}

// Runs one stencil and maps its result to d by order and sign. The values go to v first, so d
// keeps its old content when a node is refused, and with two components d[2] is not touched.
void LgrmInterpolationImplC::Correction(StencilT stencil, uint32_t n, bool swapped, double sign, double d[3]) {
    if (!m_poCache) ThrowError(70, "No Diff values available", 0);
    if (n > m_poCache->Header().ValueComponents())
        ThrowError(70, "Too few Lgrm components for the interpolation", 0);
    double v[3] = {0, 0, 0};
    {
        // Held while the stencil reads, since it works on references to nodes inside the cache.
        BSS::TSK::CondGuardC guard;
        guard.Attach(m_poCache->GetLock());
        (this->*stencil)(v, n);
    }
    d[0] = sign * v[swapped ? 1 : 0];
    d[1] = sign * v[swapped ? 0 : 1];
    if (n == 3) d[2] = sign * v[2];
}

// Order and sign differ by kind and must stay as the table below has them. Interpolated values (2,
// 3, 4) come out as (3, 2) for bilinear 2, (-2, -3, -4) for bilinear 3, (-3, -2) and (-3, -2, -4)
// for bicubic, and (3, 2) and (3, 2, 4) for biquadratic.
void LgrmInterpolationImplC::InterpolateBilinear2(double d[3]) { Correction(&LgrmInterpolationImplC::Bilinear, 2, true, 1, d); }
void LgrmInterpolationImplC::InterpolateBilinear3(double d[3]) { Correction(&LgrmInterpolationImplC::Bilinear, 3, false, -1, d); }
void LgrmInterpolationImplC::InterpolateBicubic2(double d[3]) { Correction(&LgrmInterpolationImplC::Bicubic, 2, true, -1, d); }
void LgrmInterpolationImplC::InterpolateBicubic3(double d[3]) { Correction(&LgrmInterpolationImplC::Bicubic, 3, true, -1, d); }
void LgrmInterpolationImplC::InterpolateBiquadratic2(double d[3]) {
    Correction(&LgrmInterpolationImplC::Biquadratic, 2, true, 1, d);
}
void LgrmInterpolationImplC::InterpolateBiquadratic3(double d[3]) {
    Correction(&LgrmInterpolationImplC::Biquadratic, 3, true, 1, d);
}

void LgrmInterpolationImplC::Interpolate(double d[3]) {
    if (!m_poCache) ThrowError(70, "No Diff values available", 0);
    Forward(d);
}

// Finds the correction whose forward application lands on the given position. With d starting at
// zero, each round leaves the trial position at the given one minus the latest correction. For a
// correction of 0.1 x and a target of 10, the trials are 9, 9.1, 9.09 and so on towards 9.0909,
// where the correction is 0.909. The result is d; the position members are changed on the way.
void LgrmInterpolationImplC::InterpolateInverse(double d[3]) {
    if (!m_poCache) ThrowError(70, "No Diff values available", 0);
    const LgrmFileBodyImplC& h = m_poCache->Header();
    const uint32_t n = KindComponents(h.interpolationKind);
    if (n == 0) ThrowError(70, "Wrong Interpolation Method", 0);
    const uint8_t method = h.method;
    // The tolerance goes by the exact method value. For other methods it is 0, which no difference
    // can undercut, so the loop runs to its round limit and is judged there.
    const double tau = (method == 1 || method == 4) ? 1e-4 : (method == 2 || method == 8) ? 1e-10 : 0.0;
    const bool cartesian = n == 3 && method == 1;
    const bool global = (h.coordinateType & 4) != 0;
    // The grid's converter when it lends one, else one for this call.
    std::unique_ptr<ConverterImplC> own;
    ConverterImplC* converter = m_poConverter;
    if (cartesian && !converter) {
        own = MakeConverter(m_poEllipsoid, m_poTransformation);
        converter = own.get();
    }

    // The previous correction starts at 1.0, so the zeros that LgrmImplC::Correct passes in differ
    // from it by more than any tolerance and the first round takes place.
    double q[3] = {0, 1.0, 1.0};
    if (std::fabs(d[0] - 1.0) < tau) return;
    for (int round = 1;; ++round) {
        // From the second round on, d is the latest correction and q the one before. One component
        // that has settled within the tolerance is enough to end the loop.
        if (std::fabs(d[1] - q[1]) < tau) return;
        if (n == 3 && std::fabs(d[2] - q[2]) < tau) return;
        q[0] = d[0], q[1] = d[1];
        if (n == 3) q[2] = d[2];
        Forward(d);
        // Only the change since the last round is subtracted, because the position already carries
        // the earlier correction.
        const double c[3] = {d[0] - q[0], d[1] - q[1], n == 3 ? d[2] - q[2] : 0.0};
        if (cartesian) {
            // The correction is in Cartesian axes while the trial position is in degrees, so it
            // goes to radians, then to Cartesian for the subtraction, and back again for the next
            // look-up.
            double g[3] = {ToRadians(m_x), ToRadians(m_y), m_z}, xyz[3];
            GeodeticToCartesian(*converter, global, g, xyz);
            for (int k = 0; k < 3; ++k) xyz[k] -= c[k];
            CartesianToGeodetic(*converter, global, xyz, g);
            m_x = ToDegrees(g[0]), m_y = ToDegrees(g[1]), m_z = g[2];
        } else {
            m_x -= c[0], m_y -= c[1];
            if (n == 3) m_z -= c[2];
        }
        if (std::fabs(c[0]) < tau) return;
        if (round >= MAX_INVERSE_ROUNDS) {
            // A tolerance of 0 is never met: accept an iterate that has stopped moving.
            double change = 0, size = 0;
            for (uint32_t k = 0; k < n; ++k) {
                change = std::max(change, std::fabs(c[k]));
                size = std::max(size, std::fabs(d[k]));
            }
            // The bound is relative: a largest correction of 50 allows a last change of 5e-11. A
            // correction of all zeros that no longer changes passes too.
            if (change <= 1e-12 * size) return;
            ThrowError(70, "Lgrm inverse correction does not converge", 0);
        }
    }
}

// ---- grid -----------------------------------------------------------------------------------

void LgrmUpdateObserverC::Update(uint32_t, const char* text) {
    if (m_poOwner) m_poOwner->OnFileUpdated(text);
}

// From here on the grid hears of updated field files; OnFileUpdated sorts out those that concern
// it.
LgrmImplC::LgrmImplC() { m_oObserver.Attach(ResidualsUpdateManagerImplC::Instance().GetSubject()); }

// A close error is swallowed because an exception leaving a destructor ends the program. The lock
// is released before Detach, as a notification that is under way needs the same lock in
// OnFileUpdated.
LgrmImplC::~LgrmImplC() {
    {
        BSS::TSK::GuardC g(m_oLock);
        try {
            m_oReader.Close();
        } catch (const ErrorC&) {
        }
    }
    m_oObserver.Detach();
}

API::BaseC* LgrmImplC::GetApiObject() { return WrapperOf<LgrmC>(this); }

void LgrmImplC::SetFieldFile(const char* path, const char* mode) {
    BSS::TSK::GuardC g(m_oLock);
    m_oReader.SetPath(path);
    m_oReader.SetOpenMode(mode);
}

LgrmFileBodyImplC& LgrmImplC::ReadHeader() {
    BSS::TSK::GuardC g(m_oLock);
    return m_oReader.ReadHeader();
}

void LgrmImplC::ReadHeaderOf(const char* path, LgrmFileBodyImplC& out) {
    m_oReader.SetPath(path);
    out = m_oReader.ReadHeader();
}

void LgrmImplC::Close() {
    BSS::TSK::GuardC g(m_oLock);
    m_oReader.Close();
}

void LgrmImplC::SetEllipsoid(const EllipsoidImplC* e) {
    BSS::TSK::GuardC g(m_oLock);
    // The grid keeps a copy of its own, and null clears it. The inverse converter was built from
    // the old ellipsoid, so it is dropped and InverseConverter builds another when needed;
    // SetTransformation does the same.
    m_poEllipsoid.reset(e ? new EllipsoidImplC(*e) : nullptr);
    m_poInverseConverter.reset();
}

void LgrmImplC::SetTransformation(const TransformationImplC* t) {
    BSS::TSK::GuardC g(m_oLock);
    m_poTransformation.reset(t ? new TransformationImplC(*t) : nullptr);
    m_poInverseConverter.reset();
}

void LgrmImplC::SetCacheSize(uint32_t n) {
    BSS::TSK::GuardC g(m_oLock);
    m_oMain.SetWindowSize(n);
}

void LgrmImplC::SetGrowMode(bool grow) {
    BSS::TSK::GuardC g(m_oLock);
    // Remembered for SubgridCache, which keeps the earlier subgrid windows only while growing is
    // on.
    m_bSubgridGrow = grow;
    m_oMain.SetGrowWindow(grow);
    if (!m_aSubgrids.empty()) m_aSubgrids.front()->SetGrowWindow(grow);
}

bool LgrmImplC::Outside(double x, double y) const {
    const LgrmFileAreaImplC& a = m_oReader.GetBody().area;
    // Written so that NaN is outside.
    return !(x >= a.min1 && x <= a.max1 && y >= a.min2 && y <= a.max2);
}

// Reports a point outside the area by returning 71 instead of raising it. The header must have
// been read before, since this method does not read it; points on the area's edges count as
// inside.
uint32_t LgrmImplC::CheckInside(const double p[3]) {
    BSS::TSK::GuardC g(m_oLock);
    double x = p[0], y = p[1];
    if (m_oReader.GetBody().method & 1) x = ToDegrees(x), y = ToDegrees(y);
    return Outside(x, y) ? 71 : 0;
}

void LgrmImplC::GetCorrection(const double p[3], double d[3]) {
    BSS::TSK::GuardC g(m_oLock);
    Correct(p, d, false);
}

void LgrmImplC::GetInverseCorrection(const double p[3], double d[3]) {
    BSS::TSK::GuardC g(m_oLock);
    Correct(p, d, true);
}

// Turns a raised ErrorC into its id, with 0 for success; exceptions of other types still pass
// through.
uint32_t LgrmImplC::Interpolate(const double p[3], double d[3]) {
    try {
        GetCorrection(p, d);
        return 0;
    } catch (const ErrorC& e) {
        return e.GetId();
    }
}

uint32_t LgrmImplC::InterpolateInverse(const double p[3], double d[3]) {
    try {
        GetInverseCorrection(p, d);
        return 0;
    } catch (const ErrorC& e) {
        return e.GetId();
    }
}

// The common path of both directions; the caller must hold m_oLock. Forward input for a degree
// grid is geodetic in radians, inverse input is Cartesian, and for other grids the position is
// used as it comes.
void LgrmImplC::Correct(const double p[3], double d[3], bool inverse) {
    // Every way out clears in use and runs a reset that arrived meanwhile.
    struct InUseT {
        LgrmImplC& g;
        explicit InUseT(LgrmImplC& o) : g(o) { g.m_bInUse = true; }
        ~InUseT() {
            // This object is declared first and so destroyed last, when nothing in the method uses
            // the caches any more. An earlier reset would clear m_aSubgrids while serving may
            // still point into it.
            g.m_bInUse = false;
            if (g.m_bReloadPending) g.Reset();
        }
    } inUse(*this);
    // Callers may pass the correction uninitialised; the inverse starts from zero.
    d[0] = d[1] = d[2] = 0;
    // Also the way back after a reset that could not read the changed file's header.
    if (!m_oReader.IsHeaderRead()) m_oReader.ReadHeader();
    const LgrmFileBodyImplC& h = m_oReader.GetBody();
    double x = p[0], y = p[1], z = p[2];
    if (h.method & 1) {
        if (inverse) {
            // A grid in degrees; the position is Cartesian.
            CartesianToGeodetic(InverseConverter(), (h.coordinateType & 4) != 0, p, d);
            x = ToDegrees(d[0]), y = ToDegrees(d[1]), z = d[2];
            // d only served as scratch space for the geodetic position; the inverse takes d as its
            // starting correction, so it has to be zero again.
            d[0] = d[1] = d[2] = 0;
        } else {
            x = ToDegrees(x), y = ToDegrees(y);
        }
    }
    if (Outside(x, y)) ThrowError(71, "", 0);
    if (const uint32_t r = EnsureWindow(x, y)) ThrowError(r, "", 0);
    LgrmDiffValueCacheImplC* serving = &m_oMain;
    if (h.gridFlags & LGRM_FLAG_SUBGRIDS) {
        // SelectSubgrid reads the position from the main cache's query. It stands outside the try
        // block below, so an error in loading a subgrid reaches the caller and only a failed
        // interpolation falls back to the main grid.
        m_oMain.SetQuery(x, y);
        if (SelectSubgrid()) serving = m_aSubgrids[m_ulCurrent].get();
    }
    try {
        Interpolate(*serving, x, y, z, d, inverse);
    } catch (const ErrorC&) {
        if (serving == &m_oMain) throw;
        // A failed inverse may leave the correction of its last round in d, and the second attempt
        // must start from zero. The position was passed by value and is still the original one.
        d[0] = d[1] = d[2] = 0;
        Interpolate(m_oMain, x, y, z, d, inverse);
    }
}

// Built at first use and kept, so that a run of inverse corrections does not set up a converter
// for each point. Without an ellipsoid this raises error 70.
ConverterImplC& LgrmImplC::InverseConverter() {
    if (!m_poInverseConverter) m_poInverseConverter = MakeConverter(m_poEllipsoid.get(), m_poTransformation.get());
    return *m_poInverseConverter;
}

void LgrmImplC::Interpolate(LgrmDiffValueCacheImplC& cache, double x, double y, double z, double d[3],
                            bool inverse) {
    LgrmInterpolationImplC interpolation(x, y, z, &cache, m_poEllipsoid.get(), m_poTransformation.get());
    // The Cartesian inverse of a degree grid converts through the grid's ellipsoid.
    if (inverse && m_poEllipsoid && (m_oReader.GetBody().method == 1)) interpolation.SetConverter(&InverseConverter());
    if (inverse)
        interpolation.InterpolateInverse(d);
    else
        interpolation.Interpolate(d);
}

// Keeps the loaded window as long as the point is at least one spacing inside it, which leaves
// neighbouring nodes for the stencil. With bounds 10 to 20 and spacing 0.5, positions from 10.5 to
// 19.5 need no reading. Returns 0 or an error id, which Correct raises.
uint32_t LgrmImplC::EnsureWindow(double x, double y) {
    const LgrmFileAreaImplC& a = m_oReader.GetBody().area;
    if (m_oMain.IsLoaded() && m_oMain.LoadedMin1() + a.sp1 <= x && x <= m_oMain.LoadedMax1() - a.sp1 &&
        m_oMain.LoadedMin2() + a.sp2 <= y && y <= m_oMain.LoadedMax2() - a.sp2)
        return 0;
    m_oMain.SetLoaded(false);
    m_oMain.SetQuery(x, y);
    // The cache reads through its own copy of the reader, renewed here so that a changed path or
    // header takes effect.
    m_oMain.GetReader() = m_oReader;
    try {
        m_oMain.LoadAround();
    } catch (const ErrorC& e) {
        return e.GetId();
    }
    return m_oMain.IsLoaded() ? 0 : 70;
}

// Returns the cache of one subgrid, made on first request, and leaves its index in m_ulCurrent,
// where Correct picks it up. Without growing, a later call for another subgrid destroys the
// returned cache.
LgrmDiffValueCacheImplC& LgrmImplC::SubgridCache(int32_t reference) {
    for (size_t k = 0; k < m_aSubgrids.size(); ++k)
        if (m_aSubgrids[k]->tag == reference) {
            m_ulCurrent = k;
            return *m_aSubgrids[k];
        }
    auto fresh = std::make_unique<LgrmDiffValueCacheImplC>();
    fresh->GetReader() = m_oMain.GetReader();
    fresh->GetReader().SetSubgridPosition(reference);
    // After this the cache's header describes the subgrid's own area and spacings. A failure here
    // leaves the list of caches as it was.
    fresh->GetReader().ReadSubgridHeader();
    fresh->tag = reference;
    if (m_aSubgrids.empty() || m_bSubgridGrow) {
        m_aSubgrids.push_back(std::move(fresh));
    } else {
        // Without growing, the earlier subgrid windows are dropped.
        const size_t count = m_aSubgrids.size();
        m_aSubgrids.clear();
        // The list keeps its length: of three caches, two become blank and the third is the new
        // one. The blank ones carry LGRM_NO_SUBGRID, a tag that both callers sort out before
        // asking, so they are not found by the search above.
        for (size_t k = 0; k + 1 < count; ++k) m_aSubgrids.push_back(std::make_unique<LgrmDiffValueCacheImplC>());
        for (auto& c : m_aSubgrids) c->tag = LGRM_NO_SUBGRID;
        m_aSubgrids.push_back(std::move(fresh));
    }
    m_ulCurrent = m_aSubgrids.size() - 1;
    return *m_aSubgrids.back();
}

// Decides whether a subgrid serves the main cache's query, and loads it if so. The reference is
// taken from the lower node of the cell that holds the point; false means that the main grid
// serves it.
bool LgrmImplC::SelectSubgrid() {
    const LgrmFileAreaImplC& a = m_oReader.GetBody().area;
    const double q1 = m_oMain.GetQuery1(), q2 = m_oMain.GetQuery2();
    const int64_t i = TruncIndex((q1 - m_oMain.LoadedMin1()) / a.sp1);
    const int64_t j = TruncIndex((q2 - m_oMain.LoadedMin2()) / a.sp2);
    if (!m_oMain.HasWindow() || i < 0 || j < 0 || i >= m_oMain.GetWindowRows() || j >= m_oMain.GetWindowColumns())
        ThrowError(70, "Lgrm stencil outside of the window", 0);
    int32_t reference = 0;
    {
        BSS::TSK::GuardC g(m_oMain.GetLock());
        const LgrmRasterPntDiffValueImplC& p = m_oMain.At(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
        if (!p.referenceValid || p.reference == LGRM_NO_SUBGRID) return false;
        // Copied out so that the main cache's lock is free again before the subgrid is read from
        // the file.
        reference = p.reference;
    }
    LgrmDiffValueCacheImplC& c = SubgridCache(reference);
    const LgrmFileAreaImplC& s = c.Header().area;
    // The same margin as in EnsureWindow, in the subgrid's own spacings: closer than one spacing
    // to a loaded bound, the window is loaded afresh.
    if (c.IsLoaded() && (q1 < c.LoadedMin1() + s.sp1 || q1 > c.LoadedMax1() - s.sp1 ||
                         q2 < c.LoadedMin2() + s.sp2 || q2 > c.LoadedMax2() - s.sp2))
        c.SetLoaded(false);
    if (!c.IsLoaded()) {
        c.SetQuery(q1, q2);
        c.LoadAround();
    }
    if (!c.IsLoaded()) ThrowError(70, "Subgrid is not loaded", 0);
    // A position on the subgrid's upper edge is served by the main grid.
    return std::fabs(q1 - s.max1) >= 1e-10 && std::fabs(q2 - s.max2) >= 1e-10;
}

void LgrmImplC::LoadSubgrid(int32_t reference) {
    if (reference == LGRM_NO_SUBGRID) return;
    LgrmDiffValueCacheImplC& c = SubgridCache(reference);
    if (c.IsLoaded()) return;
    const LgrmFileAreaImplC& s = c.Header().area;
    // The query doubles as the upper corner of the rectangle and the area minimum is the lower
    // one, so the whole subgrid is loaded.
    c.SetQuery(s.max1, s.max2);
    c.SetAreaMinimum(s.min1, s.min2);
    c.LoadArea();
}

// Loads a rectangle ahead of its use, together with the subgrids its nodes refer to. The corners
// come in the same units as positions, radians for a degree grid, and lower must not exceed upper
// in either axis.
void LgrmImplC::LoadArea(const double lower[3], const double upper[3]) {
    BSS::TSK::GuardC g(m_oLock);
    if (!m_oReader.IsHeaderRead()) m_oReader.ReadHeader();
    const LgrmFileBodyImplC& h = m_oReader.GetBody();
    double a1 = lower[0], a2 = lower[1], b1 = upper[0], b2 = upper[1];
    if (h.method & 1) a1 = ToDegrees(a1), a2 = ToDegrees(a2), b1 = ToDegrees(b1), b2 = ToDegrees(b2);
    if (Outside(a1, a2) || Outside(b1, b2) || !(a1 <= b1 && a2 <= b2))
        ThrowError(71, "Point is outside of the grid", 0);
    m_oMain.SetQuery(b1, b2);
    m_oMain.SetAreaMinimum(a1, a2);
    m_oMain.GetReader() = m_oReader;
    m_oMain.LoadArea();
    if (!m_oMain.IsLoaded()) ThrowError(70, "The fieldfile is not open", 0);
    if (!(h.gridFlags & LGRM_FLAG_SUBGRIDS)) return;
    // References are gathered first and followed afterwards, so the main cache is not locked while
    // subgrids are read.
    std::vector<std::pair<int32_t, std::pair<double, double>>> references;
    {
        BSS::TSK::GuardC lock(m_oMain.GetLock());
        for (uint32_t i = 0; i < m_oMain.GetWindowRows(); ++i)
            for (uint32_t j = 0; j < m_oMain.GetWindowColumns(); ++j) {
                const LgrmRasterPntDiffValueImplC& p = m_oMain.At(i, j);
                if (p.referenceValid) references.push_back({p.reference, {p.c1, p.c2}});
            }
    }
    // Many nodes may share a reference; LoadSubgrid returns at once when that subgrid is still
    // cached and loaded. Without growing, each new subgrid replaces the one before, so only the
    // last stays loaded.
    for (const auto& [reference, at] : references) {
        m_oMain.SetQuery(at.first, at.second);
        LoadSubgrid(reference);
    }
}

// Files other than the grid's own are ignored. While a correction is running the reset is only
// noted, and the guard object in Correct carries it out at the end.
void LgrmImplC::OnFileUpdated(const char* path) {
    BSS::TSK::GuardC g(m_oLock);
    if (!SameFieldFilePath(path, m_oReader.GetPath())) return;
    if (m_bInUse)
        m_bReloadPending = true;
    else
        Reset();
}

void LgrmImplC::Reset() {
    m_bReloadPending = false;
    if (m_oReader.IsHeaderRead()) {
        // Marked unread before the attempt, so that a failure leaves the grid without a valid
        // header instead of with the old file's.
        m_oReader.SetHeaderRead(false);
        try {
            m_oReader.ReadHeader();
        } catch (const ErrorC&) {
            // The header stays unread: the next correction reads it again and reports.
        }
    }
    // Subgrid references are positions in the old file and mean nothing in the new one.
    m_aSubgrids.clear();
    m_ulCurrent = 0;
    // Points cached from the old file are dropped whether or not a window was loaded.
    m_oMain.Clear();
    m_oMain.SetLoaded(false);
}

LgrmC::LgrmC() : API::BaseC(new LgrmImplC) {}
LgrmC::LgrmC(LgrmImplC* p) : API::BaseC(p ? p : new LgrmImplC) {}

LgrmFileBodyC* LgrmC::ReadHeader() {
    return static_cast<LgrmFileBodyC*>(GetImpl()->ReadHeader().GetApiObject());
}

// Until release the grid belongs to the unique_ptr, so an error raised by ReadHeader frees it;
// afterwards the caller owns it. The ellipsoid and transformation are copied and need not outlive
// the call.
LgrmImplC* CreateLgrmGridFromFile(const char* path, const EllipsoidImplC* ellipsoid,
                                  const TransformationImplC* transformation) {
    auto grid = std::make_unique<LgrmImplC>();
    grid->SetFieldFile(path, "rb");
    grid->ReadHeader();
    grid->SetEllipsoid(ellipsoid);
    grid->SetTransformation(transformation);
    return grid.release();
}

}  // namespace CVT
