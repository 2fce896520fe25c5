// Determination of the affine transformation with collocation, and the entry methods of the
// set kinds 5 and 6 that run it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conversion/CVT_Error.h"
#include "determination/CVT_Determination.h"
#include "determination/CVT_LeastSquares.h"
#include "transformations/CVT_Collocation.h"
#include "transformations/CVT_Transformer.h"

namespace CVT {

namespace {

const char* const kTooFew = "not enough observations -> no determination possible";
const char* const kSingular = "singular normal equations -> no determination possible";

// One control-point pair that takes part. Its flags come from the two low usage bits, and the
// pointer refers into the caller's set, which must outlive the list. The geodetic source position
// is filled in the first pass; u, v and h need the origin, so they stay zero until the second.
struct WorkingPairT {
    bool position, height;
    const ControlPointPairImplC* pair;
    ODM::PositionC geodetic;
    double u = 0, v = 0, h = 0;
};

double Distance2d(const ODM::CoordinatePointC& a, const ODM::CoordinatePointC& b) {
    return std::hypot(a.m_dX - b.m_dX, a.m_dY - b.m_dY);
}

// The median of the couples' plane distances by the class walk, with classes laid over the
// range of their target distances.
double MedianDistance(const std::vector<WorkingPairT>& work, uint32_t positionPairs, uint32_t classes) {
    // The classes are laid out from target distances, but the distances counted below come from
    // the source points' plane coordinates u and v. Both loops skip the same couples, so K is also
    // the sum of all class counts.
    double largest = 0, smallest = 10000000;
    uint32_t K = 0;
    for (size_t i = 0; i < work.size(); ++i)
        for (size_t j = i + 1; j < work.size(); ++j) {
            if (!work[i].position || !work[j].position) continue;
            const double d = Distance2d(work[i].pair->Target().Coordinates(), work[j].pair->Target().Coordinates());
            largest = std::max(largest, d);
            smallest = std::min(smallest, d);
            ++K;
        }
    // Without a couple there is no distance to take the median of.
    if (K == 0) ThrowError(51, kTooFew, 0);
    // The subtracted 0.2 makes the classes a little wider than the range needs, and the start lies
    // a tenth of a class below the smallest distance. The largest target distance therefore falls
    // at class position positionPairs - 0.1, inside the last of positionPairs classes and not on
    // an edge.
    const double w = (largest - smallest) / (positionPairs - 0.2);
    // All couples equally far apart (always so with two position pairs): that distance.
    if (!(w > 0)) return largest;
    const double start = smallest - 0.1 * w;
    const uint32_t half = K / 2;
    std::vector<uint32_t> count(classes, 0);
    for (size_t i = 0; i < work.size(); ++i)
        for (size_t j = i + 1; j < work.size(); ++j) {
            if (!work[i].position || !work[j].position) continue;
            const double d = std::hypot(work[i].u - work[j].u, work[i].v - work[j].v);
            const double x = (d - start) / w;
            // Below the first class counts in the first; beyond the last in the last.
            const uint32_t c = x < 0 ? 0 : static_cast<uint32_t>(std::min<double>(x, classes - 1));
            ++count[c];
        }
    // Adds up classes until more than half the couples are passed, then steps back from that
    // class's upper edge in proportion to the surplus. The class that ends the walk holds at least
    // one couple, so the divisor is not zero. For target and source distances 100, 200 and 300
    // with three pairs, w is 71.43, start 92.86 and half 1; the walk stops after two classes with
    // c = 2 and returns about 164.29.
    uint32_t c = 0, i = 0;
    while (half >= c && i < classes) c += count[i++];
    const double last = count[i - 1];
    return start + i * w - ((c - static_cast<double>(half)) / last) * w;
}

}  // namespace

// Reduces the source points to plane coordinates about their mean position, derives the signal's
// size and reach from their spacing, solves nine coefficients by collocation and then computes
// residuals by running the finished transformation. The caller must set the record's height kind
// beforehand, because it decides which height the targets are brought to.
void DeterminationImplC::DetermineAffineCol3d(ControlPointPairSetImplC& pairs, AffineCol3dTrfParamImplC& r,
                                              double sd[9], double* variance) {
    CountPairs(pairs);
    const uint32_t c1 = m_ulPositionPairs, c2 = m_ulHeightPairs, c3 = m_ulBothPairs;
    const uint32_t P = c1 + c3, T = c1 + c2 + c3;
    // A position gives two observations and a height one, m being the position part of n. Three
    // full pairs, one position-only and two height-only give m = 8 and n = 13.
    const int32_t m = static_cast<int32_t>(2 * P), n = static_cast<int32_t>(3 * c3 + 2 * c1 + c2);
    r.SetObservationCount(n);
    r.SetPositionObservationCount(m);

    std::vector<WorkingPairT> work;
    double sumLat = 0, sumLon = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        const uint32_t usage = pair.GetUsage() & 3;
        if (usage == 0) continue;
        WorkingPairT w{(usage & 1) != 0, (usage & 2) != 0, &pair, {}};
        const TransformationControlPointImplC& s = pair.Source();
        m_oConverter.ConvertToWgs84Geodetic(
            ODM::PositionC(s.Crs(), s.Coordinates(), s.Quality(), ODM::UndulationMementoC(), 50, 0, 0, 0, 0),
            &w.geodetic);
        sumLat += w.geodetic.m_oPoint.m_dX;
        sumLon += w.geodetic.m_oPoint.m_dY;
        work.push_back(w);
    }
    // Nine coefficients need at least nine observations. Passing this check also means T is not
    // zero in the divisions below.
    if (n < 9) ThrowError(51, kTooFew, 0);
    const double phi0 = sumLat / T, lam0 = sumLon / T;
    r.SetOriginLatitude(phi0);
    r.SetOriginLongitude(lam0);
    for (WorkingPairT& w : work) {
        ODM::PositionC cart;
        m_oConverter.ConvertToWgs84Cartesian(w.geodetic, &cart);
        const double g[3] = {w.geodetic.m_oPoint.m_dX, w.geodetic.m_oPoint.m_dY, w.geodetic.m_oPoint.m_dZ};
        const double c[3] = {cart.m_oPoint.m_dX, cart.m_oPoint.m_dY, cart.m_oPoint.m_dZ};
        CollocationPlanePoint(phi0, lam0, g, c, w.u, w.v);
        w.h = g[2];
    }

    // The median needs u and v of every position pair, so it can only follow the loop above. With
    // L = 20000, s is 2, sigmaP 0.348 and sigmaH 0.424.
    const double L = 1.5 * MedianDistance(work, P, T);
    const double s = L / 10000;
    const double sigmaP = 3 * 0.029 * s * s, sigmaH = 0.036 * s * s * s + 0.034 * s * s;
    r.SetCorrelationLength(L);
    r.SetPositionSigma(sigmaP);
    r.SetHeightSigma(sigmaH);

    const bool orthometric = r.GetHeightKind() == 2;
    CollocationObservationsC obs(n, m, sigmaP, sigmaH, L, true);
    for (const WorkingPairT& w : work) {
        const TransformationControlPointImplC& t = w.pair->Target();
        ODM::PositionC target(t.Crs(), t.Coordinates(), t.Quality(), ODM::UndulationMementoC(), 50, 0, 0, 0, 0);
        try {
            m_oConverter.ConvertToLocalGrid(target, &target);
            if (orthometric && target.m_oCrs.m_ulHeightKind != 2)
                m_oConverter.ComputeUndulationEllipsoidal(&target);
            else if (!orthometric && target.m_oCrs.m_ulHeightKind == 2)
                m_oConverter.ComputeUndulationOrthometric(&target);
        } catch (const ErrorC& e) {
            const bool wanted = orthometric ? target.m_oCrs.m_ulHeightKind == 2 : target.m_oCrs.m_ulHeightKind != 2;
            // Cases 21 and 71 have no break and rely on RaiseWithPointId throwing. Error 61 is
            // tolerated only if the target already carries the wanted height kind when the error
            // arrives.
            switch (e.GetId()) {
                case 21: RaiseWithPointId(52, t);
                case 71: RaiseWithPointId(55, t);
                case 61:
                    if (!wanted) RaiseWithPointId(54, t);
                    break;  // passed over: the pair is used
                default: ThrowError(e.GetId(), e.what(), 1);
            }
        }
        if (!obs.Fits(w.position, w.height)) ThrowError(50, "Wrong Transformation Control Point Set", 0);
        const double z[3] = {target.m_oPoint.m_dX, target.m_oPoint.m_dY, target.m_oPoint.m_dZ};
        obs.Add(w.position, w.height, w.u, w.v, z, w.h, w.pair->Source().Quality().m_oQMatrix);
    }

    // Least-squares collocation.
    MatrixT Ci = obs.C;
    // Ci is a copy inverted in place, so obs.C keeps its values.
    if (!MatrixInvert(Ci)) ThrowError(50, kSingular, 0);
    MatrixT At, AtCi, N, AtCil, p, Ap, v, Civ, e;
    At.transpose(obs.A);
    AtCi.multiply(At, Ci);
    N.multiply(AtCi, obs.A);
    // From here on N holds the inverse of the normal matrix, whose diagonal later scales the
    // standard deviations.
    if (!MatrixInvert(N)) ThrowError(50, kSingular, 0);
    AtCil.multiply(AtCi, obs.l);
    p.multiply(N, AtCil);
    Ap.multiply(obs.A, p);
    MatrixDifference(v, obs.l, Ap);
    // The weighted residuals serve twice: for the noise estimate below and as the vector from
    // which the transformer computes its signal.
    Civ.multiply(Ci, v);
    e.multiply(obs.D, Civ);
    double ee = 0;
    // The variance rests on e, not on v, because v still contains the signal. With exactly nine
    // observations nothing is redundant, so the variance and all standard deviations become zero.
    for (int32_t i = 0; i < n; ++i) ee += e(i, 0) * e(i, 0);
    *variance = n > 9 ? ee / (n - 9) : 0;
    // The index order of p is also that of sd, so a change to one must be made to the other.
    r.SetA11(p(0, 0)), r.SetA12(p(1, 0)), r.SetA21(p(2, 0)), r.SetA22(p(3, 0));
    r.SetA31(p(4, 0)), r.SetA32(p(5, 0));
    r.SetTranslationX(p(6, 0)), r.SetTranslationY(p(7, 0)), r.SetTranslationZ(p(8, 0));
    for (int32_t k = 0; k < 9; ++k) sd[k] = N(k, k) > 0 ? std::sqrt(*variance) * std::sqrt(N(k, k)) : 0;

    // Residuals through the finished transformation with its signal.
    CollocationParameterImplC collocation;
    collocation.Set(static_cast<uint32_t>(n), static_cast<uint32_t>(m), Civ, obs.Q);
    // Must come after the setters above, since the transformation is built from the record's
    // origin, correlation length, signal deviations and coefficients.
    const TransformationImplC finished(u"", &r, ControlPointPairSetImplC());
    TransformerImplC transformer(finished);
    transformer.SetCollocation(collocation);
    // For any kind other than 6 the plane residuals already in the pair stay as they are, which
    // lets kind 5 keep those of its Helmert step.
    const bool positions = m_oConverter.GetKind() == 6;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        ControlPointPairImplC& pair = pairs.At(i);
        const uint32_t usage = pair.GetUsage() & 3;
        if (usage == 0) continue;
        // Starts from the stored residuals so that components the pair's usage does not cover
        // survive the write-back.
        ODM::CoordinatePointC res = pair.Residuals();
        const TransformationControlPointImplC& src = pair.Source();
        ODM::PositionC cart;
        m_oConverter.ConvertToWgs84Cartesian(
            ODM::PositionC(src.Crs(), src.Coordinates(), src.Quality(), ODM::UndulationMementoC(), 50, 0, 0, 0, 0),
            &cart);
        const double in[3] = {cart.m_oPoint.m_dX, cart.m_oPoint.m_dY, cart.m_oPoint.m_dZ};
        double out[3];
        transformer.Transform(in, out);
        const ODM::CoordinatePointC& t = pair.Target().Coordinates();
        if (positions && (usage & 1)) res.m_dX = out[0] - t.m_dX, res.m_dY = out[1] - t.m_dY;
        if (usage & 2) res.m_dZ = out[2] - t.m_dZ;
        pair.SetResiduals(res);
    }
}

// The changed set has to be installed before the estimator runs, because the estimator converts
// through this converter and writes plane residuals only when its kind is 6. The converter keeps
// the changed set afterwards.
void DeterminationImplC::DetermineKind6(ControlPointPairSetImplC& pairs, AffineCol3dTrfParamImplC& record, double sd[9],
                                        double* variance) {
    TransformationSetImplC set;
    m_oConverter.GetTransformationSet(set);
    set.SetKind(6);
    const EllipsoidImplC wgs(u"WGS 84", 6378137.0, 1 / 298.257223563);
    set.SetEllipsoid(&wgs);
    m_oConverter.SetTransformationSet(set);
    DetermineAffineCol3d(pairs, record, sd, variance);
}

void DeterminationImplC::DetermineKind5(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                        AffineCol3dTrfParamImplC& affine, double positionSd[4],
                                        double* positionVariance, double affineSd[9], double* affineVariance) {
    // A missing geoid model is not refused here; only these three members are required.
    if (!m_oConverter.GetEllipsoid() || !m_oConverter.GetProjection() || !m_oConverter.GetTransformation1())
        ThrowError(50, "not initialisized -> no determination possible", 0);
    // The Helmert step must run first: both estimators work on the same pairs, and the second then
    // replaces just the height residuals. If the first raises, the affine record is left
    // untouched.
    DetermineHelmert2d(pairs, helmert, positionSd, positionVariance);
    DetermineAffineCol3d(pairs, affine, affineSd, affineVariance);
}

}  // namespace CVT
