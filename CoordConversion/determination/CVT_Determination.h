// Parameter determination: least-squares fits of datum-transformation parameters from
// control-point pairs. A set-up method installs a transformation set of one kind in the
// determination's own converter; the entry method of the same kind converts the pairs' source
// points with it and runs the estimators of that kind: the 2D Helmert, the height correction
// (a tilted plane) and the 2D affine transformation.
//
// Guarantees: every estimator either completes or raises a CVT::ErrorC (50 set-up, fixed
// parameters, singular equations, iteration limit; 51 too few observations; 53 and 55 with the
// failing point's id as wide text); the pairs' residuals are written only on success; the
// converter's geoid model is removed for each grid conversion of a source point and put back
// on every way out.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Converter.h"

namespace CVT {

class DeterminationImplC : public API::ImplObjectC {
public:
    DeterminationImplC() = default;
    DeterminationImplC(const DeterminationImplC& o);
    DeterminationImplC& operator=(const DeterminationImplC& o);
    ~DeterminationImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Set-up: a fresh set of the kind with copies of the given members (null: left empty),
    // installed in the converter. A required member that is null raises 50 first.
    void InitKind2(const EllipsoidImplC* e, const ProjectionImplC* p, const GeoidModelImplC* g,
                   const LGRMModelImplC* l);
    void InitKind3(const GeoidModelImplC* g);
    void InitKind4(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t,
                   const GeoidModelImplC* g);
    void InitKind5(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t,
                   const GeoidModelImplC* g);
    void InitKind6(const GeoidModelImplC* g);
    void InitKind7(const GeoidModelImplC* g);
    void InitKind8(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t1,
                   const TransformationImplC* t2, const GeoidModelImplC* g, const LGRMModelImplC* l);

    // Entry methods: 2D Helmert, then the height step (the height fit when a pair has usage
    // bit 2, otherwise a reset record). Kind 3 first computes its local Transverse Mercator
    // projection about the mean of the position pairs' WGS84 positions.
    void DetermineKind3(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, Approx1dTrfParamImplC& height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance,
                        TransverseMercatorPrjParamImplC& projection);
    void DetermineKind4(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, Approx1dTrfParamImplC& height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);
    void DetermineKind7(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, Approx1dTrfParamImplC& height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);
    void DetermineKind8(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, Approx1dTrfParamImplC& height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);

    // Estimators. Standard deviations: Helmert 2D (translation x, y, angle, scale), height
    // (slope x, slope y, shift), affine (translation x, A11, A12, translation y, A21, A22).
    void DetermineHelmert2d(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& record, double sd[4],
                            double* variance);
    void DetermineApprox1d(ControlPointPairSetImplC& pairs, Approx1dTrfParamImplC& record, double sd[3],
                           double* variance);
    void DetermineAffine2d(ControlPointPairSetImplC& pairs, Affine2dTrfParamImplC& record, double sd[6],
                           double* variance);
    // 3D Helmert on the stored coordinates of the usage-3 pairs (the transposed rotation of
    // TransformHelmert3d, exact derivatives, at most 25 passes) and on the sources converted to
    // WGS84 Cartesian and the targets to local Cartesian (the kind-1 forward transformation,
    // linearised columns, at most 15 iterations). Standard deviations: translations x, y, z,
    // rotations x, y, z, scale.
    void DetermineHelmert3dDirect(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& record, double sd[7],
                                  double* variance);
    void DetermineHelmert3d(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& record, double sd[7],
                            double* variance);
    // Affine transformation with collocation: origin, correlation length and signal
    // deviations from the control points' spacing, nine coefficients by least-squares
    // collocation. Standard deviations in the order a11, a12, a21, a22, a31, a32, t1, t2, t3.
    void DetermineAffineCol3d(ControlPointPairSetImplC& pairs, AffineCol3dTrfParamImplC& record, double sd[9],
                              double* variance);
    // Kind 6: the current set with kind 6 and the WGS84 ellipsoid installed, then the affine
    // with collocation. Kind 5: the 2D Helmert, then the affine with collocation on the same
    // pairs (only its height residuals are kept).
    void DetermineKind6(ControlPointPairSetImplC& pairs, AffineCol3dTrfParamImplC& record, double sd[9],
                        double* variance);
    void DetermineKind5(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, AffineCol3dTrfParamImplC& affine,
                        double positionSd[4], double* positionVariance, double affineSd[9], double* affineVariance);
    // Kind 2: the 3D Helmert on converted coordinates, once ellipsoid and projection are set.
    void DetermineKind2(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& record, double sd[7],
                        double* variance);

    // Counts the pairs by the two low bits of their usage.
    void CountPairs(const ControlPointPairSetImplC& pairs);
    uint32_t GetBothPairs() const { return m_ulBothPairs; }
    uint32_t GetPositionPairs() const { return m_ulPositionPairs; }
    uint32_t GetHeightPairs() const { return m_ulHeightPairs; }
    ConverterImplC& GetConverter() { return m_oConverter; }

private:
    void Install(uint32_t kind, const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t1,
                 const TransformationImplC* t2, const GeoidModelImplC* g, const LGRMModelImplC* l);
    // The point converted to the local grid without the geoid model.
    void ToLocalGridWithoutGeoid(const ODM::PositionC& in, ODM::PositionC& out);
    void HeightStep(ControlPointPairSetImplC& pairs, Approx1dTrfParamImplC& height, double heightSd[3],
                    double* heightVariance);
    void RunKind4Steps(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert, Approx1dTrfParamImplC& height,
                       double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);

    uint32_t m_ulBothPairs = 0;
    uint32_t m_ulPositionPairs = 0;
    uint32_t m_ulHeightPairs = 0;
    ConverterImplC m_oConverter;
};

class DeterminationC : public API::BaseC {
public:
    DeterminationC();
    DeterminationC(const DeterminationC& o);
    explicit DeterminationC(DeterminationImplC* impl);
    DeterminationC& operator=(const DeterminationC& o);
    ~DeterminationC() override = default;

    DeterminationImplC* GetImpl() const { return CheckedImpl<DeterminationImplC>(impl); }

    void InitKind2(const EllipsoidC* e, const ProjectionC* p, const GeoidModelC* g, const LGRMModelC* l);
    void InitKind3(const GeoidModelC* g);
    void InitKind4(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t, const GeoidModelC* g);
    void InitKind5(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t, const GeoidModelC* g);
    void InitKind6(const GeoidModelC* g);
    void InitKind7(const GeoidModelC* g);
    void InitKind8(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t1, const TransformationC* t2,
                   const GeoidModelC* g, const LGRMModelC* l);

    // Every wrapper argument must be present (null: id 50).
    void DetermineKind3(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance,
                        TransverseMercatorPrjParamC* projection);
    void DetermineKind4(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);
    void DetermineKind7(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);
    void DetermineKind8(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height,
                        double positionSd[4], double* positionVariance, double heightSd[3], double* heightVariance);
    void DetermineHelmert2d(ControlPointPairSetC* pairs, Helmert2dTrfParamC* record, double sd[4], double* variance);
    void DetermineApprox1d(ControlPointPairSetC* pairs, Approx1dTrfParamC* record, double sd[3], double* variance);
    void DetermineAffine2d(ControlPointPairSetC* pairs, Affine2dTrfParamC* record, double sd[6], double* variance);
    void DetermineHelmert3dDirect(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7],
                                  double* variance);
    void DetermineHelmert3d(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7], double* variance);
    void DetermineKind2(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7], double* variance);
    void DetermineKind6(ControlPointPairSetC* pairs, AffineCol3dTrfParamC* record, double sd[9], double* variance);
    void DetermineKind5(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, AffineCol3dTrfParamC* affine,
                        double positionSd[4], double* positionVariance, double affineSd[9], double* affineVariance);
};

}  // namespace CVT
