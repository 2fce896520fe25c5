// Collocation of the affine transformation with collocation (type 6): the signal weights
// and plane points of the observations, recomputed from the parameter record and the
// control-point pairs, from which the transformer predicts the signal at any point.
//
// Observations: position pairs (usage 1 or 3) give a first coordinate at index k and a
// second at m/2 + k; height pairs (usage 2 or 3) give a height at m + k. The covariance is
// Gaussian in the plane distance, the diagonal holds the source points' cofactors.
// Guarantees: Init never writes past the record's counts (pairs that would overrun them
// are refused with id 30) and refuses a singular covariance matrix (id 30).
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_PositionConversion.h"
#include "determination/CVT_MatrixOps.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

// Plane coordinates (u, v) of a WGS84 point about the origin (phi0, lam0).
void CollocationPlanePoint(double phi0, double lam0, const double geodetic[3],
                           const double cartesian[3], double& u, double& v);

// The observations of the collocation model, pair by pair: plane points Q, observations l,
// design A (coefficients a11, a12, a21, a22, a31, a32, t1, t2, t3) and the Gaussian covariance
// C. With a noise matrix D the diagonal goes into both C and D and the covariances between
// observations into C only.
class CollocationObservationsC {
public:
    CollocationObservationsC(int32_t n, int32_t m, double positionSigma, double heightSigma,
                             double correlationLength, bool withNoise);
    // Whether the pair's observations fit the counts.
    bool Fits(bool position, bool height) const {
        return !((position && m_kx >= m_half) || (height && m_kh >= m_n));
    }
    // target: the observed (x, y, z); sourceHeight: the source's height for the height observation.
    void Add(bool position, bool height, double u, double v, const double target[3], double sourceHeight,
             const ODM::QMatrixC& q);

    MatrixT A, l, Q, C, D;

private:
    int32_t m_n, m_m, m_half;
    double m_sp2, m_sh2, m_L2;
    bool m_withNoise;
    int32_t m_kx = 0, m_ky, m_kh;
};

class CollocationParameterImplC : public API::ImplObjectC {
public:
    CollocationParameterImplC() = default;
    CollocationParameterImplC(const CollocationParameterImplC& o);
    CollocationParameterImplC& operator=(const CollocationParameterImplC& o);
    ~CollocationParameterImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Rebuilds counts, plane points and weights from a type-6 record and the pairs, with
    // the source points converted by the given converter (an empty converter by default).
    void Init(const TransformationImplC& transformation, const ControlPointPairSetImplC& pairs);
    void Init(const TransformationImplC& transformation, const ControlPointPairSetImplC& pairs,
              PositionConversionI& converter);

    uint32_t GetObservationCount() const { return m_ulObservationCount; }
    uint32_t GetPositionObservationCount() const { return m_ulPositionObservationCount; }
    const MatrixT& GetWeights() const { return m_oWeights; }
    const MatrixT& GetPlanePoints() const { return m_oPlanePoints; }
    // Filled directly by the affine-with-collocation determination.
    void Set(uint32_t n, uint32_t m, const MatrixT& weights, const MatrixT& planePoints);

private:
    uint32_t m_ulObservationCount = 0;
    uint32_t m_ulPositionObservationCount = 0;
    MatrixT m_oWeights;
    MatrixT m_oPlanePoints;
};

class CollocationParameterC : public API::BaseC {
public:
    CollocationParameterC();
    CollocationParameterC(const CollocationParameterC& o);
    explicit CollocationParameterC(CollocationParameterImplC* impl);
    CollocationParameterC& operator=(const CollocationParameterC& o);
    ~CollocationParameterC() override = default;

    CollocationParameterImplC* GetImpl() const { return CheckedImpl<CollocationParameterImplC>(impl); }
    // Nothing for a null transformation.
    void Init(const TransformationC* transformation, const ControlPointPairSetC& pairs);
};

}  // namespace CVT
