/*
 * Prepares least-squares collocation for an affine transformation: it turns control point pairs
 * into observation rows and reduces them to one weight per observation. Init reads the affine
 * record, converts each source point to WGS 84, projects it to plane coordinates u, v and passes
 * it to the observation collector. When the rows are filled, it inverts their covariance matrix
 * and multiplies it by what the affine part leaves unexplained. Rows are ordered x, then y, then
 * heights, and the matrices all depend on that order.
 */
#include "transformations/CVT_Collocation.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

// Turns the cartesian vector c into north and east parts along the axes at phi0, lam0, then takes
// off the angular offset times the height g[2]. Angles are in radians. With phi0 and lam0 both 0,
// u is c[2] - g[0] * g[2] and v is c[1] - g[1] * g[2]. The origin's own vector is not subtracted
// from c.
void CollocationPlanePoint(double phi0, double lam0, const double g[3], const double c[3],
                           double& u, double& v) {
    const double sp = std::sin(phi0), cp = std::cos(phi0), sl = std::sin(lam0), cl = std::cos(lam0);
    const double N = -sp * cl * c[0] - sp * sl * c[1] + cp * c[2];
    const double E = -sl * c[0] + cl * c[1];
    u = N - (g[0] - phi0) * g[2];
    v = E - (g[1] - lam0) * g[2];
}

// Of the n rows, the first m belong to positions, half x and half y, and the rest to heights. With
// n = 7 and m = 4, x has rows 0 and 1, y has 2 and 3, heights have 4 to 6. Sigmas and correlation
// length are stored squared, as the covariance formula needs them.
CollocationObservationsC::CollocationObservationsC(int32_t n, int32_t m, double positionSigma, double heightSigma,
                                                   double correlationLength, bool withNoise)
    : A(n, 9), l(n, 1), Q(n, 2), C(n, n), D(withNoise ? n : 0, withNoise ? n : 0), m_n(n), m_m(m), m_half(m / 2),
      m_sp2(positionSigma * positionSigma), m_sh2(heightSigma * heightSigma),
      m_L2(correlationLength * correlationLength), m_withNoise(withNoise), m_ky(m / 2), m_kh(m) {}

// Writes up to three rows for one pair. It does not check bounds itself, so the caller must ask
// Fits first.
void CollocationObservationsC::Add(bool position, bool height, double u, double v, const double target[3],
                                   double sourceHeight, const ODM::QMatrixC& q) {
    auto diagonal = [this](int32_t k, double value) {
        C(k, k) = value;
        // D has no elements when built without noise, so this write must stay behind the flag.
        if (m_withNoise) D(k, k) = value;
    };
    if (position) {
        const int32_t kx = m_kx, ky = m_ky;
        Q(kx, 0) = u, Q(kx, 1) = v;
        Q(ky, 0) = u, Q(ky, 1) = v;
        l(kx, 0) = target[0];
        l(ky, 0) = target[1];
        // The columns follow the coefficient vector built in Init: this row reads A11 * u + A12 *
        // v + translation X, and the y row uses columns 2, 3 and 7.
        A(kx, 0) = u, A(kx, 1) = v, A(kx, 6) = 1;
        A(ky, 2) = u, A(ky, 3) = v, A(ky, 7) = 1;
        diagonal(kx, q.m_fQxx);
        diagonal(ky, q.m_fQyy);
        // Covariance with earlier points falls off with distance: sigma 2 gives 4 at distance zero
        // and about 1.47 at one correlation length. The x and y rows share the value because they
        // share the point, and both triangles are written to keep C symmetric.
        for (int32_t j = 0; j < kx; ++j) {
            const double du = Q(j, 0) - u, dv = Q(j, 1) - v;
            const double cv = m_sp2 * std::exp(-(du * du + dv * dv) / m_L2);
            C(j, kx) = C(kx, j) = cv;
            C(m_half + j, ky) = C(ky, m_half + j) = cv;
        }
        // Both counters must advance together, since the loop above finds the y row of point j at
        // m_half + j.
        ++m_kx;
        ++m_ky;
    }
    if (height) {
        const int32_t kh = m_kh;
        Q(kh, 0) = u, Q(kh, 1) = v;
        // Heights are observed as target minus source, so the affine part models a height shift,
        // whereas x and y are taken whole.
        l(kh, 0) = target[2] - sourceHeight;
        A(kh, 4) = u, A(kh, 5) = v, A(kh, 8) = 1;
        diagonal(kh, q.m_fQzz);
        // Starts at the first height row, so no covariance is written between heights and
        // positions.
        for (int32_t j = m_m; j < kh; ++j) {
            const double du = Q(j, 0) - u, dv = Q(j, 1) - v;
            const double cv = m_sh2 * std::exp(-(du * du + dv * dv) / m_L2);
            C(j, kh) = C(kh, j) = cv;
        }
        ++m_kh;
    }
}

CollocationParameterImplC::CollocationParameterImplC(const CollocationParameterImplC& o)
    : API::ImplObjectC(o),
      m_ulObservationCount(o.m_ulObservationCount),
      m_ulPositionObservationCount(o.m_ulPositionObservationCount),
      m_oWeights(o.m_oWeights),
      m_oPlanePoints(o.m_oPlanePoints) {}

CollocationParameterImplC& CollocationParameterImplC::operator=(const CollocationParameterImplC& o) {
    if (this != &o) {
        m_ulObservationCount = o.m_ulObservationCount;
        m_ulPositionObservationCount = o.m_ulPositionObservationCount;
        m_oWeights = o.m_oWeights;
        m_oPlanePoints = o.m_oPlanePoints;
    }
    return *this;
}

API::BaseC* CollocationParameterImplC::GetApiObject() { return WrapperOf<CollocationParameterC>(this); }

// Stores the values as given. The caller must pass matrices that match n, in the row order that
// Init produces.
void CollocationParameterImplC::Set(uint32_t n, uint32_t m, const MatrixT& weights,
                                    const MatrixT& planePoints) {
    m_ulObservationCount = n;
    m_ulPositionObservationCount = m;
    m_oWeights = weights;
    m_oPlanePoints = planePoints;
}

void CollocationParameterImplC::Init(const TransformationImplC& transformation,
                                     const ControlPointPairSetImplC& pairs) {
    GlobalDatumConversionC empty;
    Init(transformation, pairs, empty);
}

void CollocationParameterImplC::Init(const TransformationImplC& transformation,
                                     const ControlPointPairSetImplC& pairs,
                                     PositionConversionI& converter) {
    // The cast also gives null when the transformation has no record, so that case is refused here
    // too.
    const auto* rec = dynamic_cast<const AffineCol3dTrfParamImplC*>(transformation.GetTransformationParam());
    if (!rec) ThrowError(30, "Wrong Transformation Type", 0);
    const int32_t nRec = rec->GetObservationCount(), mRec = rec->GetPositionObservationCount();
    // The position count must be even because x and y each take half of those rows.
    if (nRec < 0 || mRec < 0 || mRec > nRec || mRec % 2 != 0)
        ThrowError(30, "Control Point Pair Set in initializaition of collocation", 0);
    const int32_t n = nRec, m = mRec;
    // The refusals above leave the object unchanged; from here on its counts and matrices are
    // overwritten.
    m_ulObservationCount = static_cast<uint32_t>(n);
    m_ulPositionObservationCount = static_cast<uint32_t>(m);
    m_oWeights.resize(n, 1, 3);
    m_oPlanePoints.resize(n, 2, 3);

    MatrixT p(9, 1);
    const double coeff[9] = {rec->GetA11(), rec->GetA12(), rec->GetA21(), rec->GetA22(), rec->GetA31(),
                             rec->GetA32(), rec->GetTranslationX(), rec->GetTranslationY(), rec->GetTranslationZ()};
    for (int32_t i = 0; i < 9; ++i) p(i, 0) = coeff[i];
    const double phi0 = rec->GetOriginLatitude(), lam0 = rec->GetOriginLongitude();
    CollocationObservationsC obs(n, m, rec->GetPositionSigma(), rec->GetHeightSigma(), rec->GetCorrelationLength(),
                                 false);
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        const uint32_t usage = pair.GetUsage();
        // Usage is compared as a whole number, so a pair with any value other than 1, 2 or 3 is
        // skipped.
        const bool position = usage == 1 || usage == 3, height = usage == 2 || usage == 3;
        if (!position && !height) continue;
        // A pair whose observations would not fit the record's counts is refused before
        // anything is written for it.
        if (!obs.Fits(position, height))
            ThrowError(30, "Control Point Pair Set in initializaition of collocation", 0);

        const TransformationControlPointImplC& src = pair.Source();
        ODM::PositionC pos(src.Crs(), src.Coordinates(), src.Quality(), ODM::UndulationMementoC(), 50, 0, 0, 0, 0);
        ODM::PositionC geo, cart;
        converter.ConvertToWgs84Geodetic(pos, geo);
        // The cartesian point is derived from the geodetic result, so g and c describe the same
        // WGS 84 position.
        converter.ConvertToWgs84Cartesian(geo, cart);
        const double g[3] = {geo.m_oPoint.m_dX, geo.m_oPoint.m_dY, geo.m_oPoint.m_dZ};
        const double c[3] = {cart.m_oPoint.m_dX, cart.m_oPoint.m_dY, cart.m_oPoint.m_dZ};
        double u, v;
        CollocationPlanePoint(phi0, lam0, g, c, u, v);
        const ODM::CoordinatePointC& target = pair.Target().Coordinates();
        const double t[3] = {target.m_dX, target.m_dY, target.m_dZ};
        obs.Add(position, height, u, v, t, g[2], src.Quality().m_oQMatrix);
    }
    m_oPlanePoints = obs.Q;
    MatrixT& A = obs.A;
    MatrixT& l = obs.l;
    MatrixT& C = obs.C;
    // Inverts in place: after this line C holds the inverse that the last product needs.
    if (!MatrixInvert(C))
        ThrowError(30, "singular covariance matrix in initializaition of collocation", 0);
    MatrixT Ap, r;
    Ap.multiply(A, p);
    MatrixDifference(r, l, Ap);
    // The weights are the inverse covariance times the residuals l - A * p. A single observation
    // with variance 4 and residual 2 gets weight 0.5.
    m_oWeights.multiply(C, r);
}

CollocationParameterC::CollocationParameterC() : API::BaseC(new CollocationParameterImplC) {}
CollocationParameterC::CollocationParameterC(const CollocationParameterC& o)
    : API::BaseC(new CollocationParameterImplC(*o.GetImpl())) {}
// A null pointer is replaced by a fresh object, so GetImpl has something to return.
CollocationParameterC::CollocationParameterC(CollocationParameterImplC* p)
    : API::BaseC(p ? p : new CollocationParameterImplC) {}
CollocationParameterC& CollocationParameterC::operator=(const CollocationParameterC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// Without a transformation nothing happens, and earlier weights and counts stay in place.
void CollocationParameterC::Init(const TransformationC* transformation, const ControlPointPairSetC& pairs) {
    if (transformation) GetImpl()->Init(*transformation->GetImpl(), *pairs.GetImpl());
}

}  // namespace CVT
