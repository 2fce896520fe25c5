// The transformer: applies one datum transformation to a point, forward or inverse, by the
// kind of its parameter record (Helmert 3D and 2D, affine 2D, approximate 1D height,
// hybrid, affine with collocation), optionally with the residual distribution laid over it.
//
// Each operation reads its whole input before writing, so in and out may be one array.
// Guarantees: a singular inverse (scale 0, affine determinant 0, singular kind-6 matrix)
// is refused with id 30 instead of giving non-finite coordinates; every iteration is
// capped (the kind-6 inverse with id 30).
#pragma once

#include "Bss_Hal/API_Base.h"
#include "transformations/CVT_Collocation.h"
#include "transformations/CVT_ResidualDistribution.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

// The transformer's operations on a transformation without building a transformer object:
// the conversion steps apply their transformations through these on every point. The
// affine-with-collocation kind uses the given collocation (an empty one when null); with a
// residual distribution the residuals are laid over the transformation (the forms
// ...WithResiduals of the transformer), without one it is applied alone.
void TransformPoint(const TransformationImplC& t, const CollocationParameterImplC* collocation,
                    const ResidualDistributionImplC* residuals, const double in[3], double out[3]);
void InverseTransformPoint(const TransformationImplC& t, const CollocationParameterImplC* collocation,
                           const ResidualDistributionImplC* residuals, const double in[3], double out[3]);

// The HeightKind of a transformation's record (1 ellipsoidal, 2 orthometric); the kinds
// without one count as ellipsoidal.
int32_t TransformationHeightKind(const TransformationImplC& t);

class TransformerImplC : public API::ImplObjectC {
public:
    explicit TransformerImplC(const TransformationImplC& transformation) : m_poTransformation(&transformation) {}
    TransformerImplC(const TransformerImplC& o);
    TransformerImplC& operator=(const TransformerImplC& o);
    ~TransformerImplC() override = default;

    API::BaseC* GetApiObject() override;

    void Transform(const double in[3], double out[3]) const;
    void InverseTransform(const double in[3], double out[3]) const;
    void TransformWithResiduals(const double in[3], const ResidualDistributionImplC& distribution,
                                double out[3]) const;
    void InverseTransformWithResiduals(const double in[3], const ResidualDistributionImplC& distribution,
                                       double out[3]) const;
    void SetCollocation(const CollocationParameterImplC& collocation) { m_oCollocation = collocation; }
    // Helmert 3D with the transposed rotation (position vector convention); the record must
    // be of kind 1, any other fails with id 30 "Wrong Transformation Type".
    void TransformHelmert3d(const double in[3], double out[3]) const;
    void InverseTransformHelmert3d(const double in[3], double out[3]) const;

    const TransformationImplC& GetTransformation() const { return *m_poTransformation; }

private:
    const TransformationImplC* m_poTransformation;
    CollocationParameterImplC m_oCollocation;
};

class TransformerC : public API::BaseC {
public:
    explicit TransformerC(const TransformationC& transformation);
    TransformerC(const TransformerC& o);
    explicit TransformerC(TransformerImplC* impl);
    TransformerC& operator=(const TransformerC& o);
    ~TransformerC() override = default;

    TransformerImplC* GetImpl() const { return CheckedImpl<TransformerImplC>(impl); }
    void Transform(const double in[3], double out[3]) const { GetImpl()->Transform(in, out); }
    void InverseTransform(const double in[3], double out[3]) const { GetImpl()->InverseTransform(in, out); }
    void TransformHelmert3d(const double in[3], double out[3]) const { GetImpl()->TransformHelmert3d(in, out); }
    void InverseTransformHelmert3d(const double in[3], double out[3]) const {
        GetImpl()->InverseTransformHelmert3d(in, out);
    }
    void SetCollocation(CollocationParameterC collocation) { GetImpl()->SetCollocation(*collocation.GetImpl()); }
};

}  // namespace CVT
