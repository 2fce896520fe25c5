/*
 * Applies a datum transformation to a point, forward or inverse, by choosing the formula from the
 * type code of the parameter record. The transformer's methods pass their transformation and
 * collocation data to two free functions, which run the plain formula or combine it with a
 * residual correction. Hybrid records recurse into their two parts. The correction is evaluated at
 * the source point, so the forward direction subtracts it once while the inverse has to iterate.
 * Collocation records also need the data they were determined with, and a differing observation
 * count is refused. Impossible inverses and undefined records end in error 30.
 */
#include "transformations/CVT_Transformer.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"

namespace CVT {

namespace {
// The two limits act differently: reaching this one is an error, whereas the residual iteration
// stops after its last pass and uses the value it has.
constexpr int kMaxCollocationPasses = 100;
constexpr int kMaxResidualPasses = 8;

// Declared noreturn so that the switches below can end in it, and so that code after a failed cast
// check may rely on a valid pointer.
[[noreturn]] void WrongType() { ThrowError(30, "Wrong Transformation Type", 0); }

// R = R3(rz) R2(ry) R1(rx), the coordinate frame rotation.
void ComputeRotation(double rx, double ry, double rz, double R[3][3]) {
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // A positive angle turns the axes, not the point. With rx = ry = 0 and rz = 90 degrees the
    // first column is (0, -1, 0), so the point (1, 0, 0) becomes (0, -1, 0).
    R[0][0] = cy * cz, R[0][1] = cx * sz + sx * sy * cz, R[0][2] = sx * sz - cx * sy * cz;
    R[1][0] = -cy * sz, R[1][1] = cx * cz - sx * sy * sz, R[1][2] = sx * cz + cx * sy * sz;
    R[2][0] = sy, R[2][1] = -sx * cy, R[2][2] = cx * cy;
}

// The rotation of a record, kept for the last few angle triples (found by their exact bits):
// a datum step on every point of a job meets the same three angles each time.
void Rotation(const Helmert3dTrfParamImplC& p, double R[3][3]) {
    // The used flag is needed because the angles 0, 0, 0 have all-zero bits, the same as an entry
    // not yet filled. Without it such an entry would match and return an unset matrix.
    struct EntryS {
        uint64_t x = 0, y = 0, z = 0;
        bool used = false;
        double R[3][3];
    };
    constexpr unsigned kEntries = 2;
    // Each thread has its own entries, so no lock is needed.
    thread_local EntryS entries[kEntries];
    thread_local unsigned next = 0;
    const double rx = p.GetRotationX(), ry = p.GetRotationY(), rz = p.GetRotationZ();
    // Comparing bits avoids floating-point equality: 0.0 and -0.0 count as different, which costs
    // only a recomputation, and a NaN matches itself.
    const uint64_t bx = std::bit_cast<uint64_t>(rx), by = std::bit_cast<uint64_t>(ry),
                   bz = std::bit_cast<uint64_t>(rz);
    EntryS* e = nullptr;
    for (EntryS& k : entries)
        if (k.used && k.x == bx && k.y == by && k.z == bz) e = &k;
    if (!e) {
        // The entries are overwritten in turn, whichever was used last. Work that alternates
        // between two angle triples still finds both; with three in rotation each call computes
        // afresh.
        e = &entries[next];
        next = (next + 1) % kEntries;
        ComputeRotation(rx, ry, rz, e->R);
        e->x = bx, e->y = by, e->z = bz, e->used = true;
    }
    // The caller gets its own copy, because a later call may overwrite the entry.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = e->R[i][j];
}

// Only the value 1 switches the centre off; with any other value the centre fields are used.
void Centre(const Helmert3dTrfParamImplC& p, double C[3]) {
    const bool none = p.GetNoRotationCenter() == 1;
    C[0] = none ? 0 : p.GetRotationCenterX();
    C[1] = none ? 0 : p.GetRotationCenterY();
    C[2] = none ? 0 : p.GetRotationCenterZ();
}

// Computes C + T + m * R * (in - C), or with the transpose of R when transposed is set. Without
// rotation, with C = 0, T = (10, 0, 0) and m = 1.000001, the point (1000000, 0, 0) becomes 1000001
// + 10 = 1000011 in the first component. The result is gathered in r first, so in and out may be
// the same array.
void Helmert3dForward(const Helmert3dTrfParamImplC& p, bool transposed, const double in[3], double out[3]) {
    double R[3][3], C[3];
    Rotation(p, R);
    Centre(p, C);
    const double T[3] = {p.GetTranslationX(), p.GetTranslationY(), p.GetTranslationZ()};
    const double d[3] = {in[0] - C[0], in[1] - C[1], in[2] - C[2]};
    const double m = p.GetScaleFactor();
    double r[3];
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += (transposed ? R[j][i] : R[i][j]) * d[j];
        r[i] = (C[i] + T[i]) + m * s;
    }
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// Undoes Helmert3dForward called with the same transposed flag. A rotation matrix is orthogonal,
// so its transpose is its inverse and no matrix has to be inverted.
void Helmert3dInverse(const Helmert3dTrfParamImplC& p, bool transposed, const double in[3], double out[3]) {
    const double m = p.GetScaleFactor();
    // The second test also catches NaN and factors so small that the reciprocal overflows.
    if (!(m != 0) || !std::isfinite(1 / m)) ThrowError(30, "scale factor 0 -> inverse not possible", 0);
    double R[3][3], C[3];
    Rotation(p, R);
    Centre(p, C);
    const double T[3] = {p.GetTranslationX(), p.GetTranslationY(), p.GetTranslationZ()};
    const double d[3] = {in[0] - T[0] - C[0], in[1] - T[1] - C[1], in[2] - T[2] - C[2]};
    double r[3];
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        // The index order is the reverse of that in the forward function; the two must be changed
        // together.
        for (int j = 0; j < 3; ++j) s += (transposed ? R[i][j] : R[j][i]) * d[j];
        r[i] = C[i] + (1 / m) * s;
    }
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// Rotates by the angle and scales about the centre, then shifts. With angle 90 degrees, scale 2
// and no centre or shift, p = 0 and q = 2, so (1, 0) becomes (0, 2). Going back, s = 1/4 and the
// first component is 2 * (1/4 * 2) = 1.
void Helmert2d(const Helmert2dTrfParamImplC& h, bool inverse, const double in[3], double out[3]) {
    const bool none = h.GetNoRotationCenter() == 1;
    const double x0 = none ? 0 : h.GetRotationCenterX(), y0 = none ? 0 : h.GetRotationCenterY();
    const double m = h.GetScaleFactor();
    const double p = m * std::cos(h.GetRotationAngle()), q = m * std::sin(h.GetRotationAngle());
    // Read before anything is written, so out may be the same array as in.
    const double x = in[0], y = in[1], z = in[2];
    if (!inverse) {
        out[0] = h.GetTranslationX() + x0 + p * (x - x0) - q * (y - y0);
        out[1] = h.GetTranslationY() + y0 + q * (x - x0) + p * (y - y0);
    } else {
        // Tests the reciprocal of the square, since that is the factor used: a scale can be
        // nonzero and still have a square that underflows to 0.
        if (!(m != 0) || !std::isfinite(1 / (m * m))) ThrowError(30, "scale factor 0 -> inverse not possible", 0);
        const double s = 1 / (m * m);
        const double ex = x - (h.GetTranslationX() + x0), ey = y - (h.GetTranslationY() + y0);
        // Multiplies by the transposed matrix and by 1 / m². As p and q each already contain m,
        // one division by m undoes that and the other undoes the scale.
        out[0] = ex * (s * p) + ey * (s * q) + x0;
        out[1] = ey * (s * p) - ex * (s * q) + y0;
    }
    out[2] = z;
}

// Forward multiplies the offset from the origin by the 2x2 matrix and adds the translation; the
// origin is not added back. The inverse therefore subtracts only the translation, applies the
// inverse matrix and then adds the origin.
void Affine2d(const Affine2dTrfParamImplC& a, bool inverse, const double in[3], double out[3]) {
    const double x = in[0], y = in[1], z = in[2];
    if (!inverse) {
        const double dx = x - a.GetOriginX(), dy = y - a.GetOriginY();
        out[0] = a.GetA11() * dx + a.GetTranslationX() + a.GetA12() * dy;
        out[1] = a.GetA21() * dx + a.GetTranslationY() + a.GetA22() * dy;
    } else {
        // The inverse uses the closed 2x2 formula. With A11 = 2, A22 = 4 and zeros elsewhere, D =
        // 8, and the reduced point (2, 4) gives (4 * 2 / 8, 2 * 4 / 8) = (1, 1).
        const double D = a.GetA11() * a.GetA22() - a.GetA21() * a.GetA12();
        // Also rejects NaN and a determinant so close to 0 that its reciprocal overflows.
        if (!(D != 0) || !std::isfinite(1 / D)) ThrowError(30, "singular affine matrix -> inverse not possible", 0);
        const double ex = x - a.GetTranslationX(), ey = y - a.GetTranslationY();
        out[0] = (a.GetA22() * ex - a.GetA12() * ey) / D + a.GetOriginX();
        out[1] = (a.GetA11() * ey - a.GetA21() * ex) / D + a.GetOriginY();
    }
    out[2] = z;
}

// Writes only the height. The caller must already have a position in out, and the hybrid case
// relies on this to keep the position its first part wrote. Both directions take the plane's value
// at the position in in, so the inverse returns the original height only if it is given the same
// position as the forward call.
void Approx1d(const Approx1dTrfParamImplC& a, bool inverse, const double in[3], double out[3]) {
    const double k = a.GetSlopeX() * (in[0] - a.GetOriginX()) + a.GetSlopeY() * (in[1] - a.GetOriginY()) +
                     a.GetHeightShift();
    out[2] = inverse ? in[2] - k : in[2] + k;
}

// Signal of the collocation at the plane point (u, v), added into s.
void Signal(const AffineCol3dTrfParamImplC& p, const CollocationParameterImplC& c, double u, double v,
            double s[3]) {
    // The first m observations belong to the position, half to each component, and the rest to the
    // height. With n = 5 and m = 4, rows 0 and 1 feed s[0], rows 2 and 3 feed s[1], and row 4
    // feeds s[2].
    const int32_t n = static_cast<int32_t>(c.GetObservationCount());
    const int32_t m = static_cast<int32_t>(c.GetPositionObservationCount());
    const double L2 = p.GetCorrelationLength() * p.GetCorrelationLength();
    const double sp2 = p.GetPositionSigma() * p.GetPositionSigma(), sh2 = p.GetHeightSigma() * p.GetHeightSigma();
    const MatrixT& pts = c.GetPlanePoints();
    const MatrixT& w = c.GetWeights();
    // Keeps the loop below within the matrices when the count and the stored data disagree.
    if (pts.rows() < n || w.rows() < n) ThrowError(30, "diffrent Control Point Pair Set as in initializaition of collocation", 0);
    for (int32_t j = 0; j < n; ++j) {
        const double du = pts(j, 0) - u, dv = pts(j, 1) - v;
        // The influence falls off as a Gaussian: 1 at the observation itself and about 0.37 at a
        // distance of one correlation length.
        const double g = std::exp(-(du * du + dv * dv) / L2);
        if (j < m)
            s[j < m / 2 ? 0 : 1] += g * sp2 * w(j, 0);
        else
            s[2] += g * sh2 * w(j, 0);
    }
}

// The negative test comes first because the cast would turn -1 into 4294967295. Only the counts
// are compared, so different data with an equal count passes.
void CheckCollocation(const AffineCol3dTrfParamImplC& p, const CollocationParameterImplC& c) {
    if (p.GetObservationCount() < 0 || static_cast<uint32_t>(p.GetObservationCount()) != c.GetObservationCount())
        ThrowError(30, "diffrent Control Point Pair Set as in initializaition of collocation", 0);
}

void AffineColForward(const AffineCol3dTrfParamImplC& p, const CollocationParameterImplC& c, const double in[3],
                      double out[3]) {
    // Checked before any computation, so out is untouched when the data do not match.
    CheckCollocation(p, c);
    double g[3];
    CartesianToGeodetic(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), in, g);
    double u, v;
    CollocationPlanePoint(p.GetOriginLatitude(), p.GetOriginLongitude(), g, in, u, v);
    // The input is Cartesian but the result is plane position and height. The height starts from
    // the ellipsoidal height g[2] and the plane terms are added to it.
    double r[3] = {p.GetA11() * u + p.GetTranslationX() + p.GetA12() * v,
                   p.GetA21() * u + p.GetTranslationY() + p.GetA22() * v,
                   g[2] + (p.GetA31() * u + p.GetTranslationZ() + p.GetA32() * v)};
    // Adds to r in place. The signal is taken at the plane point (u, v) before the affine step,
    // not at the transformed position.
    Signal(p, c, u, v, r);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

void AffineColInverse(const AffineCol3dTrfParamImplC& p, const CollocationParameterImplC& c, const double in[3],
                      double out[3]) {
    CheckCollocation(p, c);
    MatrixT A(3, 3);
    A(0, 0) = p.GetA11(), A(0, 1) = p.GetA12();
    A(1, 0) = p.GetA21(), A(1, 1) = p.GetA22();
    // The 1 is the height's own coefficient, which the record does not store and the forward
    // function applies implicitly.
    A(2, 0) = p.GetA31(), A(2, 1) = p.GetA32(), A(2, 2) = 1;
    if (!MatrixInvert(A)) ThrowError(30, "singular affine matrix -> inverse not possible", 0);
    const double b[3] = {in[0] - p.GetTranslationX(), in[1] - p.GetTranslationY(), in[2] - p.GetTranslationZ()};
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = A(i, 0) * b[0] + A(i, 1) * b[1] + A(i, 2) * b[2];

    // The previous value starts at 1 so that the first comparison, 1 against 0, fails and at least
    // one signal is computed.
    double s[3] = {0, 0, 0}, prev[3] = {1, 1, 1};
    for (int pass = 0;; ++pass) {
        // Settled when no component changed by more than 0.01 in the last pass. The test precedes
        // the limit, so a value that settles on the hundredth pass is still accepted.
        if (std::fabs(prev[0] - s[0]) <= 0.01 && std::fabs(prev[1] - s[1]) <= 0.01 && std::fabs(prev[2] - s[2]) <= 0.01)
            break;
        // A NaN fails the comparisons above and would otherwise keep the loop running up to the
        // limit.
        if (pass == kMaxCollocationPasses || !std::isfinite(s[0] + s[1] + s[2]))
            ThrowError(30, "collocation signal does not converge", 0);
        prev[0] = s[0], prev[1] = s[1], prev[2] = s[2];
        double next[3] = {0, 0, 0};
        // The signal depends on the point being sought, so it is evaluated at the position reduced
        // by the previous estimate.
        Signal(p, c, r[0] - s[0], r[1] - s[1], next);
        s[0] = next[0], s[1] = next[1], s[2] = next[2];
    }
    r[0] -= s[0], r[1] -= s[1], r[2] -= s[2];

    // From here the plane position is turned back into Cartesian coordinates, starting from the
    // collocation origin raised to the height just found.
    const double phi0 = p.GetOriginLatitude(), lam0 = p.GetOriginLongitude();
    const double g0[3] = {phi0, lam0, r[2]};
    double P0[3];
    GeodeticToCartesian(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), g0, P0);
    const double sp = std::sin(phi0), cp = std::cos(phi0), sl = std::sin(lam0), cl = std::cos(lam0);
    // Unit vectors pointing north and east at the origin.
    const double nv[3] = {-sp * cl, -sp * sl, cp}, ev[3] = {-sl, cl, 0};
    const double a = nv[0] * P0[0] + nv[1] * P0[1] + nv[2] * P0[2];
    const double bb = ev[0] * P0[0] + ev[1] * P0[1] + ev[2] * P0[2];
    MatrixT M(3, 3);
    // The first two rows, together with the right-hand side below, ask for a point G whose
    // projections on the north and east vectors are r[0] and r[1].
    for (int j = 0; j < 3; ++j) M(0, j) = nv[j], M(1, j) = ev[j];
    M(2, 2) = 1;
    // The determinant of M is -sin(phi0), so a collocation origin on the equator leads to this
    // error.
    if (!MatrixInvert(M)) ThrowError(30, "singular affine matrix -> inverse not possible", 0);
    const double rhs[3] = {r[0] - a, r[1] - bb, r[2]};
    double G[3];
    for (int i = 0; i < 3; ++i) G[i] = P0[i] + M(i, 0) * rhs[0] + M(i, 1) * rhs[1] + M(i, 2) * rhs[2];
    double geo[3];
    CartesianToGeodetic(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), G, geo);
    // Only latitude and longitude are taken from G; its height is replaced by the one already
    // found, before the final conversion.
    geo[2] = r[2];
    GeodeticToCartesian(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), geo, out);
}
}  // namespace

// The transformation pointer is copied, so both transformers refer to the same transformation,
// while each has its own collocation member.
TransformerImplC::TransformerImplC(const TransformerImplC& o)
    : API::ImplObjectC(o), m_poTransformation(o.m_poTransformation), m_oCollocation(o.m_oCollocation) {}

TransformerImplC& TransformerImplC::operator=(const TransformerImplC& o) {
    if (this != &o) {
        m_poTransformation = o.m_poTransformation;
        m_oCollocation = o.m_oCollocation;
    }
    return *this;
}

API::BaseC* TransformerImplC::GetApiObject() { return WrapperOf<TransformerC>(this); }

namespace {
// Supplies a default object where the caller has no collocation data, as for the parts of a
// hybrid; the count check then decides whether the record accepts it. The object is created once
// and never deleted, so the reference stays valid even while other static objects are being
// destroyed.
const CollocationParameterImplC& CollocationOrEmpty(const CollocationParameterImplC* c) {
    static const CollocationParameterImplC* const empty = new CollocationParameterImplC;
    return c ? *c : *empty;
}

// The type code decides the static cast, so it must match the record's real class. The undefined
// record and unknown codes throw.
void Forward(const TransformationImplC& t, const CollocationParameterImplC* collocation, const double in[3],
             double out[3]) {
    const TransformationParamImplC* rec = t.GetTransformationParam();
    switch (rec->GetType()) {
        case TRF_Helmert3d: return Helmert3dForward(static_cast<const Helmert3dTrfParamImplC&>(*rec), false, in, out);
        case TRF_Helmert2d: return Helmert2d(static_cast<const Helmert2dTrfParamImplC&>(*rec), false, in, out);
        case TRF_Affine2d: return Affine2d(static_cast<const Affine2dTrfParamImplC&>(*rec), false, in, out);
        case TRF_Approx1d: return Approx1d(static_cast<const Approx1dTrfParamImplC&>(*rec), false, in, out);
        case TRF_Hybrid3d: {
            const auto& h = static_cast<const Hybrid3dTrfParamImplC&>(*rec);
            // Both parts read the operation's input.
            const double copy[3] = {in[0], in[1], in[2]};
            Forward(h.Transformation1(), nullptr, copy, out);
            // Runs second so that its result wins where both parts write. With a plane
            // transformation first and a height shift second, the position comes from the first
            // part and only the height is replaced.
            Forward(h.Transformation2(), nullptr, copy, out);
            return;
        }
        case TRF_AffineCol3d:
            return AffineColForward(static_cast<const AffineCol3dTrfParamImplC&>(*rec), CollocationOrEmpty(collocation),
                                    in, out);
        default: WrongType();
    }
}

// Mirrors Forward case by case; a kind added to one needs a case in the other.
void Inverse(const TransformationImplC& t, const CollocationParameterImplC* collocation, const double in[3],
             double out[3]) {
    const TransformationParamImplC* rec = t.GetTransformationParam();
    switch (rec->GetType()) {
        case TRF_Helmert3d: return Helmert3dInverse(static_cast<const Helmert3dTrfParamImplC&>(*rec), false, in, out);
        case TRF_Helmert2d: return Helmert2d(static_cast<const Helmert2dTrfParamImplC&>(*rec), true, in, out);
        case TRF_Affine2d: return Affine2d(static_cast<const Affine2dTrfParamImplC&>(*rec), true, in, out);
        case TRF_Approx1d: return Approx1d(static_cast<const Approx1dTrfParamImplC&>(*rec), true, in, out);
        case TRF_Hybrid3d: {
            const auto& h = static_cast<const Hybrid3dTrfParamImplC&>(*rec);
            // The position must be restored first. Going forward, a height part read the
            // untransformed position, so its inverse needs that same position, which is what the
            // first call has just put in out.
            Inverse(h.Transformation1(), nullptr, in, out);
            Inverse(h.Transformation2(), nullptr, out, out);
            return;
        }
        case TRF_AffineCol3d:
            return AffineColInverse(static_cast<const AffineCol3dTrfParamImplC&>(*rec), CollocationOrEmpty(collocation),
                                    in, out);
        default: WrongType();
    }
}
}  // namespace

// The residual correction is taken at the input point and subtracted from the transformed one:
// with a transformed value of 100.05 and a correction of 0.05 the result is 100.00. Null residuals
// give the plain transformation.
void TransformPoint(const TransformationImplC& t, const CollocationParameterImplC* collocation,
                    const ResidualDistributionImplC* residuals, const double in[3], double out[3]) {
    if (!residuals) return Forward(t, collocation, in, out);
    // Kept because out may be the same array as in, and the correction needs the original point
    // after out has been written.
    const double copy[3] = {in[0], in[1], in[2]};
    Forward(t, collocation, copy, out);
    double c[3];
    residuals->Distribute(copy, c);
    out[0] -= c[0], out[1] -= c[1], out[2] -= c[2];
}

// Solves for the x that TransformPoint would map to in. As that subtracts c(x), the target has to
// be raised by c(x) before the plain inverse, but x is not yet known.
void InverseTransformPoint(const TransformationImplC& t, const CollocationParameterImplC* collocation,
                           const ResidualDistributionImplC* residuals, const double in[3], double out[3]) {
    if (!residuals) return Inverse(t, collocation, in, out);
    // Fixed point x = T^-1(in + c(x)): iterated until every component has settled, and the
    // correction of the last pass is applied.
    const double target[3] = {in[0], in[1], in[2]};
    // Started from the input, so that a height-only kind keeps the input's position.
    double x[3] = {in[0], in[1], in[2]}, c[3] = {0, 0, 0};
    // The uncorrected inverse is the first estimate; it is off only by the effect of the
    // correction.
    Inverse(t, collocation, target, x);
    for (int pass = 0; pass < kMaxResidualPasses; ++pass) {
        residuals->Distribute(x, c);
        const double shifted[3] = {target[0] + c[0], target[1] + c[1], target[2] + c[2]};
        // Seeded with the current estimate because a height-only kind does not write the first two
        // components.
        double next[3] = {x[0], x[1], x[2]};
        Inverse(t, collocation, shifted, next);
        // Compares successive estimates, not the error against the target. If eight passes do not
        // settle, the last estimate is returned without an error.
        const bool settled = std::fabs(next[0] - x[0]) <= 0.0001 && std::fabs(next[1] - x[1]) <= 0.0001 &&
                             std::fabs(next[2] - x[2]) <= 0.0001;
        x[0] = next[0], x[1] = next[1], x[2] = next[2];
        if (settled) break;
    }
    out[0] = x[0], out[1] = x[1], out[2] = x[2];
}

// Kinds whose record has no height kind field, the undefined one included, report 1. A hybrid
// reports its own field and its parts are not consulted.
int32_t TransformationHeightKind(const TransformationImplC& t) {
    const TransformationParamImplC* r = t.GetTransformationParam();
    switch (r->GetType()) {
        case TRF_Helmert3d: return static_cast<const Helmert3dTrfParamImplC*>(r)->GetHeightKind();
        case TRF_Approx1d: return static_cast<const Approx1dTrfParamImplC*>(r)->GetHeightKind();
        case TRF_Hybrid3d: return static_cast<const Hybrid3dTrfParamImplC*>(r)->GetHeightKind();
        case TRF_AffineCol3d: return static_cast<const AffineCol3dTrfParamImplC*>(r)->GetHeightKind();
        default: return 1;
    }
}

// Passes null for the residuals, so no correction is applied. With a height-only kind, only out[2]
// is written.
void TransformerImplC::Transform(const double in[3], double out[3]) const {
    TransformPoint(*m_poTransformation, &m_oCollocation, nullptr, in, out);
}

void TransformerImplC::InverseTransform(const double in[3], double out[3]) const {
    InverseTransformPoint(*m_poTransformation, &m_oCollocation, nullptr, in, out);
}

// The distribution is supplied per call and only read. It should be built from the pairs of the
// same transformation, since nothing here checks that they belong together.
void TransformerImplC::TransformWithResiduals(const double in[3], const ResidualDistributionImplC& dist,
                                              double out[3]) const {
    TransformPoint(*m_poTransformation, &m_oCollocation, &dist, in, out);
}

void TransformerImplC::InverseTransformWithResiduals(const double in[3], const ResidualDistributionImplC& dist,
                                                     double out[3]) const {
    InverseTransformPoint(*m_poTransformation, &m_oCollocation, &dist, in, out);
}

// Applies the rotation transposed, that is, with the opposite sense of turning to Transform. The
// two give different results for the same record unless the rotation is trivial, so a point sent
// through this function must come back through InverseTransformHelmert3d.
void TransformerImplC::TransformHelmert3d(const double in[3], double out[3]) const {
    // The cast checks the record's real class, so any other kind, a hybrid containing such a part
    // included, ends in the wrong-type error.
    const auto* p = dynamic_cast<const Helmert3dTrfParamImplC*>(m_poTransformation->GetTransformationParam());
    if (!p) WrongType();
    Helmert3dForward(*p, true, in, out);
}

// Counterpart of TransformHelmert3d with the same transposed rotation. It also throws when the
// scale factor cannot be inverted.
void TransformerImplC::InverseTransformHelmert3d(const double in[3], double out[3]) const {
    const auto* p = dynamic_cast<const Helmert3dTrfParamImplC*>(m_poTransformation->GetTransformationParam());
    if (!p) WrongType();
    Helmert3dInverse(*p, true, in, out);
}

TransformerC::TransformerC(const TransformationC& t) : API::BaseC(new TransformerImplC(*t.GetImpl())) {}
TransformerC::TransformerC(const TransformerC& o) : API::BaseC(new TransformerImplC(*o.GetImpl())) {}
// Passes p on as it is; no default object replaces a null pointer here, unlike in the
// transformation and set wrappers.
TransformerC::TransformerC(TransformerImplC* p) : API::BaseC(p) {}
TransformerC& TransformerC::operator=(const TransformerC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
