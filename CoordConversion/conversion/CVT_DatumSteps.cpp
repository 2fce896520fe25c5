// The converter's steps that change datum: global Cartesian to and from the local Cartesian
// system by transformation 1 (with LGRM methods 1 and 2), global Cartesian to and from the
// local grid by an affine transformation with collocation, and the local grid to and from
// the secondary grid by transformation 3.
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "conversion/CVT_StepState.h"
#include "transformations/CVT_Transformer.h"

namespace CVT {

using detail::Copy3;
using detail::HeightKindOfFlag;
using detail::ToEllipsoidal;
using detail::ToOrthometric;

// Applies transformation 1 forward, then any LGRM correction, and finally re-expresses the
// undulation on the local datum. The result is built in r and copied to out last, so an error
// raised on the way leaves out unwritten. Without transformation 1 the coordinates pass through
// unchanged up to the LGRM step.
void ConverterImplC::TransformWgs84ToLocal(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() != TRF_Helmert3d)
        ThrowError(10, "Wrong Transformation Type -> Calc not possible", 0);
    const double src[3] = {in[0], in[1], in[2]};
    int32_t heightKind = 1;  // that of a default Helmert 3D record
    double r[3];
    if (!m_poTransformation1) {
        Copy3(src, r);
    } else {
        heightKind = TransformationHeightKind(*m_poTransformation1);
        Apply(*m_poTransformation1, false, m_ulKind == 2, src, r);
    }
    // LGRM methods 1 and 2, the grid's lock held for all look-ups.
    if (LgrmMethod(1) || LgrmMethod(2)) {
        LgrmGridI& grid = LgrmGridOrThrow();
        BSS::TSK::GuardC guard(grid.GetLock());
        const bool global = (grid.GetCoordinateType() & 4) != 0;
        double d[3], g[3];
        // In all LGRM branches here and in TransformLocalToWgs84 a first argument of true goes
        // with subtracting the correction and false with adding it. Change one without the other
        // and the shift is applied in the wrong direction.
        if (LgrmMethod(1) && global) {
            // The conversion works on a copy of the flag, because this look-up must not alter the
            // height kind the caller sees.
            bool f = *flag;
            ConvertWgs84CartesianToGeodetic(src, &f, N, valid, g);
            LgrmCorrection(false, g, d);
            r[0] += d[0], r[1] += d[1], r[2] += d[2];
        } else if (LgrmMethod(1)) {
            LgrmCorrection(true, r, d);
            r[0] -= d[0], r[1] -= d[1], r[2] -= d[2];
        } else {
            const EllipsoidImplC& e = LocalEllipsoid();
            // Method 2 corrects geodetic coordinates rather than Cartesian ones, so the point
            // returns to Cartesian on the local ellipsoid afterwards.
            ConvertWgs84CartesianToGeodetic(src, flag, N, valid, g);
            LgrmCorrection(!global, g, d);
            const double sign = global ? 1.0 : -1.0;
            g[0] += sign * d[0], g[1] += sign * d[1], g[2] += sign * d[2];
            CVT::GeodeticToCartesian(e.GetSemiMajorAxis(), e.GetFlattening(), g, r, &m_oTrig);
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
        // Tested again because the conversion above received N and valid by pointer.
        if (*valid) {
            const double H = g[2] - *N;
            double h;
            if (m_poGeoidModel && (m_ulKind == 3 || m_ulKind == 4)) {
                // This state is for the grid conversion alone, so that the trial run for its
                // height leaves the caller's flag, N and valid untouched.
                bool gf = false;
                float gn = 0;
                bool gv = false;
                double grid[3];
                ConvertLocalCartesianToGrid(r, &gf, &gn, &gv, grid);
                h = grid[2];
            } else {
                double l[3];
                CVT::CartesianToGeodetic(m_poEllipsoid->GetSemiMajorAxis(), m_poEllipsoid->GetFlattening(), r, l,
                                         &m_oTrig);
                h = l[2];
            }
            *N = static_cast<float>(h - H);
            *valid = true;
        }
    }
    // The transformation record decides the height kind of the result: kind 2 sets the flag, any
    // other clears it. Without a record the flag is not touched here.
    if (m_poTransformation1) *flag = heightKind == 2;
    Copy3(r, out);
}

// Runs the opposite way to TransformWgs84ToLocal: the LGRM correction comes off first, then
// transformation 1 is applied inversely, and the undulation is moved to the global datum last.
void ConverterImplC::TransformLocalToWgs84(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    if (m_poTransformation1 && m_poTransformation1->GetTransformationKind() != TRF_Helmert3d)
        ThrowError(10, "Wrong Transformation Type. Calculation not possible", 0);
    double q[3];
    Copy3(in, q);
    // LGRM methods 1 and 2, the grid's lock held for all look-ups.
    if (LgrmMethod(1) || LgrmMethod(2)) {
        LgrmGridI& grid = LgrmGridOrThrow();
        BSS::TSK::GuardC guard(grid.GetLock());
        const bool global = (grid.GetCoordinateType() & 4) != 0;
        double d[3], g[3];
        if (LgrmMethod(1) && global) {
            LgrmCorrection(true, q, d);
            q[0] -= d[0], q[1] -= d[1], q[2] -= d[2];
        } else if (LgrmMethod(1)) {
            bool f = *flag;
            ConvertLocalCartesianToGeodetic(q, &f, N, valid, g);
            LgrmCorrection(false, g, d);
            q[0] += d[0], q[1] += d[1], q[2] += d[2];
        } else {
            ConvertLocalCartesianToGeodetic(q, flag, N, valid, g);
            LgrmCorrection(global, g, d);
            const double sign = global ? -1.0 : 1.0;
            g[0] += sign * d[0], g[1] += sign * d[1], g[2] += sign * d[2];
            ConvertWgs84GeodeticToCartesian(g, N, valid, q);
        }
    }
    int32_t heightKind = 1;
    double r[3];
    if (!m_poTransformation1) {
        Copy3(q, r);
    } else {
        heightKind = TransformationHeightKind(*m_poTransformation1);
        // A record of height kind 2 works on orthometric heights, so an ellipsoidal height with a
        // valid undulation is lowered by N first: 53.5 with N = 1.5 enters as 52. Without a valid
        // N the point goes in as it is.
        if (heightKind == 2 && !*flag && *valid) {
            // Rebuilt from the orthometric height.
            const EllipsoidImplC& e = LocalEllipsoid();
            double g[3];
            CVT::CartesianToGeodetic(e.GetSemiMajorAxis(), e.GetFlattening(), q, g, &m_oTrig);
            g[2] -= *N;
            CVT::GeodeticToCartesian(e.GetSemiMajorAxis(), e.GetFlattening(), g, q, &m_oTrig);
        }
        Apply(*m_poTransformation1, true, m_ulKind == 2 || m_ulKind == 6, q, r);
    }
    // The undulation relative to the global datum.
    if (m_poGeoidModel && !*valid && m_poGeoidModel->GetDatumKind() == 1) {
        const bool matches = (*flag && heightKind == 2) || (!*flag && heightKind == 1);
        GetGeoidUndulation(in, CrsT(1, 1, HeightKindOfFlag(*flag)), N, valid, !matches);
    }
    // The difference l[2] - N is held constant across the datum change. A local height of 53.5
    // with N = 1.5 gives 52, and a global height of 100 then gives N = 48. Without an ellipsoid N
    // is left as it was.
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

// False also when there is no transformation 1, which sends the grid conversions along the
// stepwise path.
bool ConverterImplC::AffineFirst() const {
    return m_poTransformation1 && m_poTransformation1->GetTransformationKind() == TRF_AffineCol3d;
}

void ConverterImplC::TransformWgs84ToLocalGrid(const double in[3], bool* flag, float* N, bool* valid,
                                               double out[3]) {
    // This test has to come first, since TransformWgs84ToLocal raises error 10 for an affine
    // record.
    if (AffineFirst()) return AffineToGrid(in, flag, N, valid, out);
    double t[3], u[3];
    TransformWgs84ToLocal(in, flag, N, valid, t);
    ConvertLocalCartesianToGeodetic(t, flag, N, valid, u);
    ConvertLocalGeodeticToGrid(u, flag, N, valid, out);
}

// Undoes the projection, goes to Cartesian and then changes datum, with flag, N and valid handed
// from step to step. An affine record skips all three steps.
void ConverterImplC::TransformLocalGridToWgs84(const double in[3], bool* flag, float* N, bool* valid,
                                               double out[3]) {
    if (AffineFirst()) return AffineFromGrid(in, flag, N, valid, out);
    double geodetic[3], cartesian[3];
    ConvertLocalGridToGeodetic(in, flag, N, valid, geodetic);
    ConvertLocalGeodeticToCartesian(geodetic, flag, N, valid, cartesian);
    TransformLocalToWgs84(cartesian, flag, N, valid, out);
}

// The affine transformation with collocation reaches the grid directly. Without a collocation
// of its own the converter applies an empty one, which only a record without observations
// accepts (id 30 otherwise).
void ConverterImplC::AffineToGrid(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    double r[3];
    Apply(*m_poTransformation1, false, m_ulKind == 6, in, r, m_poCollocation);
    *flag = TransformationHeightKind(*m_poTransformation1) != 1;
    if (m_poGeoidModel) GetGeoidUndulation(r, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
    ToOrthometric(flag, N, valid, r);
    Copy3(r, out);
}

void ConverterImplC::AffineFromGrid(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {
    // Done before the height is adjusted, as that adjustment uses the N and valid obtained here.
    RefreshAt(in, 3, 1, *flag, N, valid);
    double q[3];
    Copy3(in, q);
    // The height as the transformation takes it.
    if (TransformationHeightKind(*m_poTransformation1) != 1)
        ToOrthometric(flag, N, valid, q);
    else
        ToEllipsoidal(flag, N, valid, q);
    Apply(*m_poTransformation1, true, m_ulKind == 6, q, out, m_poCollocation);
    *flag = false;
}

// Takes the state by value, so changes the inner step makes to flag, N and valid are lost to the
// caller. Chains that need the updated state use the InState variant.
void ConverterImplC::TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid,
                                                    double out[3]) {
    TransformLocalGridToGridDatum2InState(in, &flag, &N, &valid, out);
}

void ConverterImplC::TransformLocalGridToGridDatum2InState(const double in[3], bool* flag, float* N, bool* valid,
                                                           double out[3]) {
    double q[3];
    Copy3(in, q);
    // The undulation is brought up to date at the local grid point first, since ToOrthometric
    // relies on it and transformation 3 then receives the adjusted height.
    RefreshAt(q, 3, 1, *flag, N, valid);
    ToOrthometric(flag, N, valid, q);
    if (m_poTransformation3)
        Apply(*m_poTransformation3, false, true, q, out);
    else
        Copy3(q, out);
}

// Takes no height state, so the caller must label the height itself; the engine's chains pair this
// step with FlagSet. Without transformation 3 the two grids coincide and the point is copied.
void ConverterImplC::TransformGridDatum2ToLocalGrid(const double in[3], double out[3]) {
    if (m_poTransformation3)
        Apply(*m_poTransformation3, true, true, in, out);
    else
        Copy3(in, out);
}

}  // namespace CVT
