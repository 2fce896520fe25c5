// Residual distribution: the correction at a point interpolated from the residuals of the
// control-point pairs of one transformation, by inverse-distance weights (kinds 1 to 3) or
// a linear radial basis function (kind 4). Kind 0 gives no correction.
//
// Position pairs correct the first two components, height pairs the third. Distances are
// three-dimensional in the distribution's frame (WGS84 Cartesian for set kinds 2 and 6, the
// local grid for set kinds 3, 4, 5, 7 and 8) and bounded below by 1e-6.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_PositionConversion.h"
#include "determination/CVT_MatrixOps.h"
#include "transformations/CVT_TransformationSet.h"

namespace CVT {

class ResidualDistributionImplC : public API::ImplObjectC {
public:
    ResidualDistributionImplC() = default;
    // Built from the pairs of the transformation that the set's kind designates, converted
    // by the given converter (which holds the set installed).
    ResidualDistributionImplC(const TransformationSetImplC& set, PositionConversionI& converter);
    ResidualDistributionImplC(const ResidualDistributionImplC& o);
    ResidualDistributionImplC& operator=(const ResidualDistributionImplC& o);
    ~ResidualDistributionImplC() override = default;

    API::BaseC* GetApiObject() override;

    void Init(const TransformationSetImplC& set, PositionConversionI& converter,
              const ControlPointPairSetImplC& pairs);
    // out = the correction at point.
    void Distribute(const double point[3], double out[3]) const;

    uint32_t GetDistributionKind() const { return m_ulKind; }
    uint32_t GetPositionCount() const { return m_ulPositionCount; }
    uint32_t GetHeightCount() const { return m_ulHeightCount; }

    // The pairs of the transformation that feeds the distribution of a set kind, or null.
    static const TransformationImplC* FeedingTransformation(const TransformationSetImplC& set);

private:
    uint32_t m_ulPositionCount = 0;
    uint32_t m_ulHeightCount = 0;
    uint32_t m_ulKind = 0;
    MatrixT m_oPositionPoints;
    MatrixT m_oHeightPoints;
    MatrixT m_oFirstResiduals;
    MatrixT m_oSecondResiduals;
    MatrixT m_oHeightResiduals;
};

class ResidualDistributionC : public API::BaseC {
public:
    ResidualDistributionC(const ResidualDistributionC& o);
    explicit ResidualDistributionC(ResidualDistributionImplC* impl);
    ResidualDistributionC& operator=(const ResidualDistributionC& o);
    ~ResidualDistributionC() override = default;

    ResidualDistributionImplC* GetImpl() const { return CheckedImpl<ResidualDistributionImplC>(impl); }
    void Distribute(const double point[3], double out[3]) const { GetImpl()->Distribute(point, out); }
};

}  // namespace CVT
