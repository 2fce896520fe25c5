// The converter's steps that change datum: global Cartesian to and from the local Cartesian
// system by transformation 1 (with LGRM methods 1 and 2), global Cartesian to and from the
// local grid by an affine transformation with collocation, and the local grid to and from
// the secondary grid by transformation 3.
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "transformations/CVT_Transformer.h"

namespace CVT {

namespace {
uint32_t HeightKindOfFlag(bool flag) { return flag ? 2u : 1u; }
void Copy3(const double in[3], double out[3]) { out[0] = in[0], out[1] = in[1], out[2] = in[2]; }

int32_t RecordHeightKind(const TransformationImplC& t) {
    const TransformationParamImplC* r = t.GetTransformationParam();
    if (const auto* p = dynamic_cast<const Helmert3dTrfParamImplC*>(r)) return p->GetHeightKind();
    if (const auto* p = dynamic_cast<const AffineCol3dTrfParamImplC*>(r)) return p->GetHeightKind();
    if (const auto* p = dynamic_cast<const Approx1dTrfParamImplC*>(r)) return p->GetHeightKind();
    if (const auto* p = dynamic_cast<const Hybrid3dTrfParamImplC*>(r)) return p->GetHeightKind();
    return 1;
}
}  // namespace

void ConverterImplC::TransformWgs84ToLocal(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() != TRF_Helmert3d)
        ThrowError(10, "Wrong Transformation Type -> Calc not possible", 0);
    const double src[3] = {in[0], in[1], in[2]};
    int32_t heightKind = 1;  // that of a default Helmert 3D record
    double r[3];
    if (!m_poTransformation1) {
        Copy3(src, r);
    } else {
        heightKind = RecordHeightKind(*m_poTransformation1);
        TransformerImplC t(*m_poTransformation1);
        if (m_ulKind == 2 && UseResiduals(*m_poTransformation1))
            t.TransformWithResiduals(src, *m_poResidualDistribution, r);
        else
            t.Transform(src, r);
    }
    if (m_poLGRMModel && (m_poLGRMModel->GetMethod() == 1 || m_poLGRMModel->GetMethod() == 2)) {
        LgrmGridI& grid = LgrmGridOrThrow();
        BSS::TSK::GuardC guard(grid.GetLock());
        const bool globalGrid = (grid.GetCoordinateType() & 4) != 0;
        double d[3], g[3];
        if (m_poLGRMModel->GetMethod() == 1) {
            if (globalGrid) {
                bool f = *flag;
                ConvertWgs84CartesianToGeodetic(src, &f, N, valid, g);
                grid.GetCorrection(g, d);
                r[0] += d[0], r[1] += d[1], r[2] += d[2];
            } else {
                grid.GetInverseCorrection(r, d);
                r[0] -= d[0], r[1] -= d[1], r[2] -= d[2];
            }
        } else {
            const EllipsoidImplC& e = LocalEllipsoid();
            ConvertWgs84CartesianToGeodetic(src, flag, N, valid, g);
            if (globalGrid) {
                grid.GetCorrection(g, d);
                g[0] += d[0], g[1] += d[1], g[2] += d[2];
            } else {
                grid.GetInverseCorrection(g, d);
                g[0] -= d[0], g[1] -= d[1], g[2] -= d[2];
            }
            CVT::GeodeticToCartesian(e.GetSemiMajorAxis(), e.GetFlattening(), g, r);
        }
    }
    // The undulation relative to the local datum.
    if (m_poGeoidModel && m_poGeoidModel->GetDatumKind() == 1) {
        GetGeoidUndulation(r, CrsT(1, 1, static_cast<uint32_t>(heightKind)), N, valid, false);
    } else if ((m_poGeoidModel || heightKind == 1) && *valid && m_poEllipsoid &&
               !(m_poGeoidModel && m_poGeoidModel->GetCoordinateType() == 3)) {
        bool f = *flag;
        double g[3];
        ConvertWgs84CartesianToGeodetic(src, &f, N, valid, g);
        if (*valid) {
            const double H = g[2] - *N;
            double h;
            if (m_poGeoidModel && (m_ulKind == 3 || m_ulKind == 4)) {
                bool gf = false;
                float gn = 0;
                bool gv = false;
                double grid[3];
                ConvertLocalCartesianToGrid(r, &gf, &gn, &gv, grid);
                h = grid[2];
            } else {
                double l[3];
                CVT::CartesianToGeodetic(m_poEllipsoid->GetSemiMajorAxis(), m_poEllipsoid->GetFlattening(), r, l);
                h = l[2];
            }
            *N = static_cast<float>(h - H);
            *valid = true;
        }
    }
    if (m_poTransformation1) *flag = heightKind == 2;
    Copy3(r, out);
}

void ConverterImplC::TransformLocalToWgs84(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() != TRF_Helmert3d)
        ThrowError(10, "Wrong Transformation Type. Calculation not possible", 0);
    double q[3];
    Copy3(in, q);
    if (m_poLGRMModel && (m_poLGRMModel->GetMethod() == 1 || m_poLGRMModel->GetMethod() == 2)) {
        LgrmGridI& grid = LgrmGridOrThrow();
        BSS::TSK::GuardC guard(grid.GetLock());
        const bool globalGrid = (grid.GetCoordinateType() & 4) != 0;
        double d[3], g[3];
        if (m_poLGRMModel->GetMethod() == 1) {
            if (globalGrid) {
                grid.GetInverseCorrection(q, d);
                q[0] -= d[0], q[1] -= d[1], q[2] -= d[2];
            } else {
                bool f = *flag;
                ConvertLocalCartesianToGeodetic(q, &f, N, valid, g);
                grid.GetCorrection(g, d);
                q[0] += d[0], q[1] += d[1], q[2] += d[2];
            }
        } else {
            ConvertLocalCartesianToGeodetic(q, flag, N, valid, g);
            if (globalGrid) {
                grid.GetInverseCorrection(g, d);
                g[0] -= d[0], g[1] -= d[1], g[2] -= d[2];
            } else {
                grid.GetCorrection(g, d);
                g[0] += d[0], g[1] += d[1], g[2] += d[2];
            }
            ConvertWgs84GeodeticToCartesian(g, N, valid, q);
        }
    }
    int32_t heightKind = 1;
    double r[3];
    if (!m_poTransformation1) {
        Copy3(q, r);
    } else {
        heightKind = RecordHeightKind(*m_poTransformation1);
        if (heightKind == 2 && !*flag && *valid) {
            // Rebuilt from the orthometric height.
            const EllipsoidImplC& e = LocalEllipsoid();
            double g[3];
            CVT::CartesianToGeodetic(e.GetSemiMajorAxis(), e.GetFlattening(), q, g);
            g[2] -= *N;
            CVT::GeodeticToCartesian(e.GetSemiMajorAxis(), e.GetFlattening(), g, q);
        }
        TransformerImplC t(*m_poTransformation1);
        if ((m_ulKind == 2 || m_ulKind == 6) && UseResiduals(*m_poTransformation1))
            t.InverseTransformWithResiduals(q, *m_poResidualDistribution, r);
        else
            t.InverseTransform(q, r);
    }
    // The undulation relative to the global datum.
    if (m_poGeoidModel && !*valid && m_poGeoidModel->GetDatumKind() == 1) {
        const bool matches = (*flag && heightKind == 2) || (!*flag && heightKind == 1);
        GetGeoidUndulation(in, CrsT(1, 1, HeightKindOfFlag(*flag)), N, valid, !matches);
    }
    if (*valid && m_poEllipsoid) {
        double l[3], g[3];
        ConvertLocalCartesianToGeodetic(q, flag, N, valid, l);
        const double H = l[2] - *N;
        ConvertWgs84CartesianToGeodetic(r, flag, N, valid, g);
        *N = static_cast<float>(g[2] - H);
        *valid = true;
    }
    Copy3(r, out);
}

void ConverterImplC::TransformWgs84ToLocalGrid(const double in[3], bool* flag, float* N, bool* valid,
                                               double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() == TRF_AffineCol3d) {
        // Without a collocation of its own the transformer has an empty one, which only a
        // record without observations accepts (id 30 otherwise).
        TransformerImplC t(*m_poTransformation1);
        if (m_poCollocation) t.SetCollocation(*m_poCollocation);
        double r[3];
        if (m_ulKind == 6 && UseResiduals(*m_poTransformation1))
            t.TransformWithResiduals(in, *m_poResidualDistribution, r);
        else
            t.Transform(in, r);
        *flag = RecordHeightKind(*m_poTransformation1) != 1;
        GetGeoidUndulation(r, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
        if (*valid && !*flag) {
            r[2] -= *N;
            *flag = true;
        }
        Copy3(r, out);
        return;
    }
    double t[3], u[3];
    TransformWgs84ToLocal(in, flag, N, valid, t);
    ConvertLocalCartesianToGeodetic(t, flag, N, valid, u);
    ConvertLocalGeodeticToGrid(u, flag, N, valid, out);
}

void ConverterImplC::TransformLocalGridToWgs84(const double in[3], bool* flag, float* N, bool* valid,
                                               double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() == TRF_AffineCol3d) {
        TransformerImplC t(*m_poTransformation1);
        if (m_poCollocation) t.SetCollocation(*m_poCollocation);
        RefreshUndulation(in, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
        double q[3];
        Copy3(in, q);
        if (*valid) {
            const int32_t hk = RecordHeightKind(*m_poTransformation1);
            if (hk != 1 && !*flag) {
                q[2] -= *N;
                *flag = true;
            } else if (hk == 1 && *flag) {
                q[2] += *N;
                *flag = false;
            }
        }
        double r[3];
        if (m_ulKind == 6 && UseResiduals(*m_poTransformation1))
            t.InverseTransformWithResiduals(q, *m_poResidualDistribution, r);
        else
            t.InverseTransform(q, r);
        *flag = false;
        Copy3(r, out);
        return;
    }
    double t[3], u[3];
    ConvertLocalGridToGeodetic(in, flag, N, valid, t);
    ConvertLocalGeodeticToCartesian(t, flag, N, valid, u);
    TransformLocalToWgs84(u, flag, N, valid, out);
}

void ConverterImplC::TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid,
                                                    double out[3]) {
    TransformLocalGridToGridDatum2InState(in, &flag, &N, &valid, out);
}

void ConverterImplC::TransformLocalGridToGridDatum2InState(const double in[3], bool* flag, float* N, bool* valid,
                                                           double out[3]) {
    double q[3];
    Copy3(in, q);
    RefreshUndulation(q, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
    if (*valid && !*flag) {
        q[2] -= *N;
        *flag = true;
    }
    if (!m_poTransformation3) {
        Copy3(q, out);
        return;
    }
    TransformerImplC t(*m_poTransformation3);
    if (UseResiduals(*m_poTransformation3))
        t.TransformWithResiduals(q, *m_poResidualDistribution, out);
    else
        t.Transform(q, out);
}

void ConverterImplC::TransformGridDatum2ToLocalGrid(const double in[3], double out[3]) {
    if (!m_poTransformation3) {
        Copy3(in, out);
        return;
    }
    TransformerImplC t(*m_poTransformation3);
    if (UseResiduals(*m_poTransformation3))
        t.InverseTransformWithResiduals(in, *m_poResidualDistribution, out);
    else
        t.InverseTransform(in, out);
}

}  // namespace CVT
