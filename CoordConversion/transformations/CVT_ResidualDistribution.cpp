/*
 * Spreads the residuals left at the control points over other points by distance. Init converts
 * each pair's source point to the system of the set kind and stores points and residuals,
 * separately for position and height. Distribute then weighs the stored residuals by their
 * distance from a given point. Kinds 1 to 3 form a weighted mean; for kind 4 Init first replaces
 * the residuals by coefficients from a linear system, so Distribute must treat them as a plain
 * sum. The counts tell Distribute how many matrix rows to read.
 */
#include "transformations/CVT_ResidualDistribution.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {
// Lower limit for distances, so that a point lying on a control point does not divide by zero. For
// kind 1 the weight there becomes 1000000, which lets that control point's residual dominate the
// mean.
constexpr double kMinDistance = 0.000001;

// Spatial distance over all three coordinates, also for height points. Both points must be in the
// same system.
double Distance(const MatrixT& points, int32_t row, const double p[3]) {
    const double dx = points(row, 0) - p[0], dy = points(row, 1) - p[1], dz = points(row, 2) - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Appends a row of three coordinates (and, for kind 4, the distance row and column).
void AppendPoint(MatrixT& points, MatrixT* distances, int32_t count, const double p[3]) {
    // Each call adds a single row, so the resize must keep the rows written before.
    points.resize(count + 1, 3, 2);
    for (int32_t j = 0; j < 3; ++j) points(count, j) = p[j];
    if (distances) {
        distances->resize(count + 1, count + 1, 2);
        for (int32_t i = 0; i < count; ++i) {
            const double d = Distance(points, i, p);
            (*distances)(i, count) = d;
            (*distances)(count, i) = d;
        }
    }
}

// count has to equal the number of values already stored; Init passes the index it uses for the
// point, which keeps row k of points and residuals together.
void AppendValue(MatrixT& m, int32_t count, double v) {
    m.resize(count + 1, 1, 2);
    m(count, 0) = v;
}

// Replaces the residuals by coefficients c with D * c = residuals. D is inverted in a copy because
// Init uses D1 twice, and the product goes to a separate matrix because values is still being
// read.
void Solve(const MatrixT& D, MatrixT& values) {
    MatrixT inverse(D);
    if (!MatrixInvert(inverse))
        ThrowError(40, "control points share a position -> distribution not possible", 0);
    MatrixT solved;
    solved.multiply(inverse, values);
    values = solved;
}
}  // namespace

// Picks the transformation whose control-point pairs supply the residuals. Other set kinds give
// null, which the constructor treats as having no pairs.
const TransformationImplC* ResidualDistributionImplC::FeedingTransformation(const TransformationSetImplC& set) {
    switch (set.GetKind()) {
        case 2:
        case 6: return set.GetTransformation1();
        case 3:
        case 4:
        case 5: return set.GetTransformation2();
        case 7:
        case 8: return set.GetTransformation3();
        default: return nullptr;
    }
}

ResidualDistributionImplC::ResidualDistributionImplC(const TransformationSetImplC& set,
                                                     PositionConversionI& converter) {
    // Without a distribution the pairs are neither fetched nor converted.
    if (set.GetDistributionKind() == 0) return;
    ControlPointPairSetImplC pairs;
    if (const TransformationImplC* t = FeedingTransformation(set)) pairs = t->GetControlPointPairSet();
    Init(set, converter, pairs);
}

ResidualDistributionImplC::ResidualDistributionImplC(const ResidualDistributionImplC& o)
    : API::ImplObjectC(o) {
    *this = o;
}

// Kind, counts and matrices belong together: Distribute reads as many rows as the counts say and
// interprets the values by the kind.
ResidualDistributionImplC& ResidualDistributionImplC::operator=(const ResidualDistributionImplC& o) {
    if (this != &o) {
        m_ulPositionCount = o.m_ulPositionCount;
        m_ulHeightCount = o.m_ulHeightCount;
        m_ulKind = o.m_ulKind;
        m_oPositionPoints = o.m_oPositionPoints;
        m_oHeightPoints = o.m_oHeightPoints;
        m_oFirstResiduals = o.m_oFirstResiduals;
        m_oSecondResiduals = o.m_oSecondResiduals;
        m_oHeightResiduals = o.m_oHeightResiduals;
    }
    return *this;
}

API::BaseC* ResidualDistributionImplC::GetApiObject() { return WrapperOf<ResidualDistributionC>(this); }

void ResidualDistributionImplC::Init(const TransformationSetImplC& set, PositionConversionI& converter,
                                     const ControlPointPairSetImplC& pairs) {
    m_ulPositionCount = 0;
    m_ulHeightCount = 0;
    m_ulKind = set.GetDistributionKind();
    const uint32_t n = pairs.Size();
    // Fewer than two pairs are no error: the counts stay 0 and Distribute returns zeros. This exit
    // comes before the check of the set kind, so an empty pair set is accepted for any kind.
    if (m_ulKind == 0 || n < 2) {
        for (MatrixT* m : {&m_oPositionPoints, &m_oHeightPoints, &m_oFirstResiduals, &m_oSecondResiduals,
                           &m_oHeightResiduals})
            m->resize(0, 0, 2);
        return;
    }
    const uint32_t setKind = set.GetKind();
    if (setKind < 2 || setKind > 8) ThrowError(40, "wrong trfset in initialization", 0);
    const bool radial = m_ulKind == 4;
    MatrixT D1, D2;
    for (uint32_t i = 0; i < n; ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        const TransformationControlPointImplC& src = pair.Source();
        ODM::PositionC pos(src.Crs(), src.Coordinates(), src.Quality(), ODM::UndulationMementoC(), 50, 0, 0, 0, 0);
        ODM::PositionC out;
        // Decides the system in which distances are measured. The point later given to Distribute
        // must be in this same system.
        if (setKind == 2 || setKind == 6)
            converter.ConvertToWgs84Cartesian(pos, out);
        else
            converter.ConvertToLocalGridWithoutTransformation2(pos, out);
        const double p[3] = {out.m_oPoint.m_dX, out.m_oPoint.m_dY, out.m_oPoint.m_dZ};
        const ODM::CoordinatePointC& r = pair.Residuals();
        const uint32_t usage = pair.GetUsage();
        // Position and height points are numbered independently. Pairs with usages 3, 1 and 2 give
        // two position points (first and second pair) and two height points (first and third).
        if (usage == 1 || usage == 3) {
            const auto k = static_cast<int32_t>(m_ulPositionCount);
            AppendPoint(m_oPositionPoints, radial ? &D1 : nullptr, k, p);
            AppendValue(m_oFirstResiduals, k, r.m_dX);
            AppendValue(m_oSecondResiduals, k, r.m_dY);
            ++m_ulPositionCount;
        }
        if (usage == 2 || usage == 3) {
            const auto k = static_cast<int32_t>(m_ulHeightCount);
            AppendPoint(m_oHeightPoints, radial ? &D2 : nullptr, k, p);
            AppendValue(m_oHeightResiduals, k, r.m_dZ);
            ++m_ulHeightCount;
        }
    }
    // Reached when there are pairs but none has usage 1, 2 or 3.
    if (m_ulPositionCount == 0 && m_ulHeightCount == 0)
        ThrowError(40, "no control point pairs -> distribution not possible", 0);
    if (radial) {
        // Two pairs of one usage at one position leave no coefficients: refused.
        if (m_ulPositionCount > 0) {
            Solve(D1, m_oFirstResiduals);
            Solve(D1, m_oSecondResiduals);
        }
        if (m_ulHeightCount > 0) Solve(D2, m_oHeightResiduals);
    }
}

// Interpolates the residuals at p and keeps their sign, transformed minus target. p and out must
// be different arrays, since out is zeroed before p is read.
void ResidualDistributionImplC::Distribute(const double p[3], double out[3]) const {
    out[0] = out[1] = out[2] = 0.0;
    if (m_ulKind == 0) return;
    // For d = 4 the weights of kinds 1 to 4 are 0.25, 0.0625, 0.125 and 4. An unknown kind is
    // refused here, once there is a point to weigh.
    auto weight = [this](double d) {
        switch (m_ulKind) {
            case 1: return 1 / d;
            case 2: return 1 / (d * d);
            case 3: return 1 / std::sqrt(d * d * d);
            case 4: return d;
            default: ThrowError(40, "wrong distribution kind", 0);
        }
    };
    double sx = 0, sy = 0, w = 0, sh = 0, wh = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(m_ulPositionCount); ++i) {
        const double wi = weight(std::max(Distance(m_oPositionPoints, i, p), kMinDistance));
        sx += wi * m_oFirstResiduals(i, 0);
        sy += wi * m_oSecondResiduals(i, 0);
        w += wi;
    }
    for (int32_t j = 0; j < static_cast<int32_t>(m_ulHeightCount); ++j) {
        const double wj = weight(std::max(Distance(m_oHeightPoints, j, p), kMinDistance));
        sh += wj * m_oHeightResiduals(j, 0);
        wh += wj;
    }
    // Kinds 1 to 3 divide by the sum of weights. With kind 2, residuals 3 and 8 at distances 1 and
    // 2 give (3 + 0.25 * 8) / 1.25 = 4. The tests for 0 cover a usage without points, whose result
    // stays 0. Kind 4 is not divided, as its coefficients already reproduce the residuals: for
    // points 10 apart with residuals 2 and 4 they are 0.4 and 0.2, and halfway the sum is 5 * 0.4
    // + 5 * 0.2 = 3.
    if (m_ulKind != 4) {
        if (w != 0) sx /= w, sy /= w;
        if (wh != 0) sh /= wh;
    }
    out[0] = sx;
    out[1] = sy;
    out[2] = sh;
}

ResidualDistributionC::ResidualDistributionC(const ResidualDistributionC& o)
    : API::BaseC(new ResidualDistributionImplC(*o.GetImpl())) {}
// Wraps the given object itself; null is replaced by a default distribution.
ResidualDistributionC::ResidualDistributionC(ResidualDistributionImplC* p)
    : API::BaseC(p ? p : new ResidualDistributionImplC) {}
ResidualDistributionC& ResidualDistributionC::operator=(const ResidualDistributionC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
