// Position comparison and the inverse problem between two positions, both on the positions
// as the active coordinate system converts them.
#include <algorithm>
#include <cmath>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "MAT_Compare.h"
#include "MAT_Geo.h"
#include "SDI_Position.h"
#include "conversion/CVT_ActiveCoordSys.h"
#include "conversion/CVT_Error.h"

namespace MAT {

namespace {

using CrsT = ODM::CoordinateReferenceSystemC;
using ConvertT = void (CVT::ConverterImplC::*)(ODM::PositionC, ODM::PositionC*);

constexpr double kPi = 3.14159265358979323846;
constexpr double kWgsA = 6378137.0;
// Flattening of WGS84; with kWgsA it is the ellipsoid used wherever no local one applies.
constexpr double kWgsF = 1 / 298.257223563;

// A conversion of the converter paired with the system and datum kinds its result carries, so that
// callers can tell after an error whether a position was on the target already.
struct TargetT {
    ConvertT convert;
    uint32_t system, datum;
};

// The kinds here must match what each conversion produces, since Carries decides by them whether
// an error may be passed over. The system numbers are 1 Cartesian, 2 geodetic and 3 grid; the
// datum is 0 for WGS84 and 1 for local.
constexpr TargetT kLocalGrid{&CVT::ConverterImplC::ConvertToLocalGrid, 3, 1};
constexpr TargetT kWgsGeodetic{&CVT::ConverterImplC::ConvertToWgs84Geodetic, 2, 0};
constexpr TargetT kLocalGeodetic{&CVT::ConverterImplC::ConvertToLocalGeodetic, 2, 1};
constexpr TargetT kWgsCartesian{&CVT::ConverterImplC::ConvertToWgs84Cartesian, 1, 0};
constexpr TargetT kLocalCartesian{&CVT::ConverterImplC::ConvertToLocalCartesian, 1, 1};

// The height kind is left out on purpose of the comparison: a position that fails to convert
// merely because of its height still counts as being on the target.
bool Carries(const ODM::PositionC& p, const TargetT& t) {
    return p.m_oCrs.m_ulSystemKind == t.system && p.m_oCrs.m_ulDatumKind == t.datum;
}

// Converts in place; false (the position left as it was) on a conversion error.
bool TryConvert(CVT::ConverterImplC& c, const TargetT& t, ODM::PositionC& p) {
    // The source goes in by value, so p can serve as input and output of the same call. Exceptions
    // other than CVT::ErrorC pass through.
    try {
        (c.*t.convert)(p, &p);
        return true;
    } catch (const CVT::ErrorC&) {
        return false;
    }
}

// The flag names the height wanted, while the converter's methods are named after the opposite
// kind: true, towards orthometric, calls the Ellipsoidal one. An error and a false result look the
// same to the caller.
bool TryUndulation(CVT::ConverterImplC& c, bool toOrthometric, ODM::PositionC& p) {
    try {
        return toOrthometric ? c.ComputeUndulationEllipsoidal(&p) : c.ComputeUndulationOrthometric(&p);
    } catch (const CVT::ErrorC&) {
        return false;
    }
}

// Converts in place; an error passes unless the position already carries the target's
// system and datum kinds.
void ConvertOrKeep(CVT::ConverterImplC& c, const TargetT& t, ODM::PositionC& p) {
    try {
        (c.*t.convert)(p, &p);
    } catch (const CVT::ErrorC&) {
        // The bare throw keeps the original error, whose id ComputeInverse turns into its result
        // code.
        if (!Carries(p, t)) throw;
    }
}

// Inside ComputeInverse a Cartesian position without height kind counts as position only.
int32_t InverseDimension(const ODM::PositionC& p) {
    // The dimension is 1 for a height alone, 2 for a position alone and 3 for both. A Cartesian
    // triple without height kind would give 3 and ask for zenith and slope, so it is lowered to 2.
    const int32_t d = p.getDimension();
    return d == 3 && p.m_oCrs.m_ulSystemKind == 1 && p.m_oCrs.m_ulHeightKind == 0 ? 2 : d;
}

// What the inverse can deliver. ComputeInverse picks it from the poorer of the two positions, and
// OnGrid and OnEllipsoid may still lower Full to Position when a height cannot be converted.
enum class KindE { Height, Position, Full };

// The state of one inverse computation: the converter, the reduction mode and the ellipsoid a, f
// that the distances refer to. conv has to stay declared before c, because members are initialised
// in that order and c refers into conv.
struct InverseC {
    CVT::ActiveCoordSysC conv;
    CVT::ConverterImplC& c = *conv.GetImpl();
    uint32_t mode;
    bool local, raised;
    double a = kWgsA, f = kWgsF;

    explicit InverseC(uint32_t m) : mode(m), local(m == REDUCTION_LOCAL || m == REDUCTION_LOCAL_RAISED),
                                     raised(m == REDUCTION_WGS84_RAISED || m == REDUCTION_LOCAL_RAISED) {
        // A local mode without a local ellipsoid keeps the WGS84 values set above.
        if (local && c.GetEllipsoid()) {
            a = c.GetEllipsoid()->GetSemiMajorAxis();
            f = c.GetEllipsoid()->GetFlattening();
        }
    }
    const TargetT& Geodetic() const { return local ? kLocalGeodetic : kWgsGeodetic; }
    const TargetT& Cartesian() const { return local ? kLocalCartesian : kWgsCartesian; }

    // The radius of the ellipsoid raised to the mean height of A and B.
    double RaisedRadius(const ODM::PositionC& A, const ODM::PositionC& B, const double* radius) {
        // A radius from the caller takes precedence over the heights and has to be positive.
        if (radius) {
            BSS_ASSERT(0.0 < *radius);
            return *radius;
        }
        const bool hA = A.m_oCrs.m_ulHeightKind != 0, hB = B.m_oCrs.m_ulHeightKind != 0;
        // Two heights give their mean, a single one counts for both, and none means 0: 400 and 600
        // give 500, while 400 and no height give 400.
        const double z = hA && hB ? (A.m_oPoint.m_dZ + B.m_oPoint.m_dZ) / 2 : hA ? A.m_oPoint.m_dZ : hB ? B.m_oPoint.m_dZ : 0;
        // The midpoint takes its system and datum from A, so A and B must be geodetic in the same
        // datum. Height kind 1 makes z count as an ellipsoidal height even where A has none.
        ODM::PositionC mid = A;
        mid.m_oCrs.m_ulHeightKind = 1;
        mid.m_oPoint = ODM::CoordinatePointC((A.m_oPoint.m_dX + B.m_oPoint.m_dX) / 2,
                                             (A.m_oPoint.m_dY + B.m_oPoint.m_dY) / 2, z);
        ConvertOrKeep(c, Cartesian(), mid);
        // Dividing Z by 1 - f stretches the ellipsoid into a sphere of radius a, so a midpoint at
        // height 0 yields a itself. On the equator at height 500 the result is 6378137 + 500 =
        // 6378637 for WGS84.
        const double X = mid.m_oPoint.m_dX, Y = mid.m_oPoint.m_dY, Z = mid.m_oPoint.m_dZ / (1 - f);
        return std::sqrt(X * X + Y * Y + Z * Z);
    }

    int32_t OnGrid(double& azimuth, double& zenith, double& slope, double& horizontal, double& heightDiff,
                   ODM::PositionC& A, ODM::PositionC& B, KindE kind, double hA, double hB, const double* radius);
    int32_t OnEllipsoid(double& azimuth, double& zenith, double& slope, double& horizontal, double& heightDiff,
                        ODM::PositionC& A, ODM::PositionC& B, KindE kind, double hA, double hB,
                        const double* radius);
};

// Brings both positions onto the local grid, solves the plane problem there, and then replaces
// single results: horizontal by a geodesic length if a reduction is asked for, slope by a straight
// Cartesian length if both heights exist. Azimuth and zenith stay those of the grid solution. A
// and B are overwritten with their grid form.
int32_t InverseC::OnGrid(double& azimuth, double& zenith, double& slope, double& horizontal, double& heightDiff,
                         ODM::PositionC& A, ODM::PositionC& B, KindE kind, double hA, double hB,
                         const double* radius) {
    for (ODM::PositionC* p : {&A, &B}) {
        // Already on the local grid with height kind 2, which is the form the plane solution works
        // on.
        if (p->m_oCrs == CrsT(3, 1, 2)) continue;
        // A height-only position has nothing to project, so just its height is converted. This
        // call stands outside the try, so its errors go straight to ComputeInverse.
        if (p->m_oCrs.m_ulSystemKind == 4) {
            c.ComputeUndulationEllipsoidal(p);
            continue;
        }
        try {
            c.ConvertToLocalGrid(*p, p);
        } catch (const CVT::ErrorC& e) {
            // A position already on the local grid can fail because of its height alone, and its
            // plane coordinates are still usable. Result code 19 then drops the height: a Full
            // request goes on as Position, while a Height request has nothing left and ends with
            // 19.
            if (!Carries(*p, kLocalGrid)) throw;
            if (kind != KindE::Position && GeoHelperC::MapConversionError(static_cast<int32_t>(e.GetId())) == 19) {
                if (kind == KindE::Height) return 19;
                kind = KindE::Position;
            }
        }
    }
    // Components outside the kind stay undefined, so a height that could not be converted does not
    // enter the solution.
    double pa[3] = {kUndefinedCoord, kUndefinedCoord, kUndefinedCoord}, pb[3] = {kUndefinedCoord, kUndefinedCoord, kUndefinedCoord};
    if (kind != KindE::Height) {
        pa[0] = A.m_oPoint.m_dX, pa[1] = A.m_oPoint.m_dY;
        pb[0] = B.m_oPoint.m_dX, pb[1] = B.m_oPoint.m_dY;
    }
    if (kind != KindE::Position) pa[2] = A.m_oPoint.m_dZ, pb[2] = B.m_oPoint.m_dZ;
    // The heights hA and hB are handed over separately and are not yet part of A and B. The code
    // from this call is what the method finally returns, whatever is replaced below.
    const int32_t code = GeoHelperC::GridInverse(azimuth, zenith, slope, horizontal, heightDiff, pa, pb, hA, hB);

    if (mode != REDUCTION_NONE && kind != KindE::Height) {
        // Copies, because the Cartesian step below starts again from the grid positions.
        ODM::PositionC GA = A, GB = B;
        ConvertOrKeep(c, Geodetic(), GA);
        ConvertOrKeep(c, Geodetic(), GB);
        const double ellA = raised ? RaisedRadius(GA, GB, radius) : a;
        // On geodetic positions m_dX is the latitude and m_dY the longitude.
        const double lat[2] = {GA.m_oPoint.m_dX, GB.m_oPoint.m_dX}, lon[2] = {GA.m_oPoint.m_dY, GB.m_oPoint.m_dY};
        double d, az1, az2;
        // Only the length is taken over; the geodesic azimuths are dropped in favour of the grid
        // azimuth.
        if (!GeoHelperC::GeodesicInverse(lat, lon, ellA, f, d, az1, az2)) return GEO_NOT_COMPUTABLE;
        horizontal = d;
    }
    if (kind == KindE::Full && A.m_oCrs.m_ulHeightKind != 0 && B.m_oCrs.m_ulHeightKind != 0) {
        ODM::PositionC CA = A, CB = B;
        // The heights above the points go in before the conversion, so slope joins the raised end
        // points and not the ground marks.
        CA.m_oPoint.m_dZ += hA;
        CB.m_oPoint.m_dZ += hB;
        ConvertOrKeep(c, Cartesian(), CA);
        ConvertOrKeep(c, Cartesian(), CB);
        const double dx = CB.m_oPoint.m_dX - CA.m_oPoint.m_dX, dy = CB.m_oPoint.m_dY - CA.m_oPoint.m_dY,
                     dz = CB.m_oPoint.m_dZ - CA.m_oPoint.m_dZ;
        slope = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (CVT::ActiveCoordSysC::IsValid()) azimuth = -azimuth;
    if (!AdjustAngle(azimuth, 0, 2 * kPi)) BSS_ASSERT_TEXT("AdjustAngle(dAzimuth)", 0, 0);
    return code;
}

// Solves the problem on the ellipsoid: distance and azimuth come from the geodesic, zenith and
// slope from Cartesian coordinates. A and B are overwritten, first with geodetic and for a Full
// result with Cartesian values, so the order of the steps below matters.
int32_t InverseC::OnEllipsoid(double& azimuth, double& zenith, double& slope, double& horizontal,
                              double& heightDiff, ODM::PositionC& A, ODM::PositionC& B, KindE kind, double hA,
                              double hB, const double* radius) {
    // The local datum needs both a local mode and an ellipsoid; otherwise the targets are WGS84,
    // in step with the a and f chosen by the constructor.
    const bool localDatum = local && c.GetEllipsoid();
    const TargetT& geodetic = localDatum ? kLocalGeodetic : kWgsGeodetic;
    const TargetT& cartesian = localDatum ? kLocalCartesian : kWgsCartesian;
    // Height kind 1, since heights are counted from the ellipsoid here, unlike the kind 2 of
    // OnGrid.
    const CrsT target(2, localDatum ? 1 : 0, 1);
    for (ODM::PositionC* p : {&A, &B}) {
        if (p->m_oCrs == target) continue;
        if (p->m_oCrs.m_ulSystemKind == 4) {
            c.ComputeUndulationOrthometric(p);
            continue;
        }
        try {
            (c.*geodetic.convert)(*p, p);
        } catch (const CVT::ErrorC&) {
            if (!Carries(*p, geodetic)) throw;
            // The position was geodetic in the right datum before the error, so latitude and
            // longitude still serve, but Full loses its height part.
            if (kind != KindE::Height) kind = KindE::Position;
        }
    }
    // Added ahead of everything else, so these heights count in the height difference, the raised
    // radius, the zenith and the slope.
    A.m_oPoint.m_dZ += hA;
    B.m_oPoint.m_dZ += hB;
    // The raised radius affects the geodesic alone; the zenith further down uses a.
    const double ellA = raised && kind != KindE::Height ? RaisedRadius(A, B, radius) : a;
    if (kind == KindE::Height) {
        heightDiff = B.m_oPoint.m_dZ - A.m_oPoint.m_dZ;
        return GEO_HEIGHT_ONLY;
    }
    const double lat[2] = {A.m_oPoint.m_dX, B.m_oPoint.m_dX}, lon[2] = {A.m_oPoint.m_dY, B.m_oPoint.m_dY};
    double az2 = 0;
    if (!GeoHelperC::GeodesicInverse(lat, lon, ellA, f, horizontal, azimuth, az2)) return GEO_NOT_COMPUTABLE;
    // The geodesic gives 0 for the distance and both azimuths when the points coincide, which is
    // reported as its own code.
    if (kind == KindE::Position)
        return IsEqual(horizontal, 0.0) && IsEqual(azimuth, 0.0) && IsEqual(az2, 0.0) ? GEO_SAME_POINT : GEO_POSITION_ONLY;

    heightDiff = B.m_oPoint.m_dZ - A.m_oPoint.m_dZ;
    // Saved now because the loop below overwrites A with Cartesian values, while the normal still
    // needs its latitude and height.
    const double latA = A.m_oPoint.m_dX, heightA = A.m_oPoint.m_dZ;
    for (ODM::PositionC* p : {&A, &B}) {
        try {
            (c.*cartesian.convert)(*p, p);
        } catch (const CVT::ErrorC&) {
            if (Carries(*p, cartesian) && p->m_oCrs.m_ulHeightKind == 0) return GEO_POSITION_ONLY;
            throw;
        }
    }
    // The ellipsoid normal through A, taken from the polar axis up to A, has length N + h and the
    // horizontal part X, Y. Its vertical part follows by Pythagoras, which avoids needing the
    // longitude.
    const double r = GeoHelperC::PrimeVerticalRadius(latA, a, f) + heightA;
    const double X = A.m_oPoint.m_dX, Y = A.m_oPoint.m_dY;
    // Rounding can take the radicand below 0 on the equator.
    double n[3] = {X, Y, std::sqrt(std::max(0.0, r * r - X * X - Y * Y))};
    // The root has lost the sign; south of the equator the normal points down.
    if (latA < 0) n[2] = -n[2];
    const double d[3] = {B.m_oPoint.m_dX - X, B.m_oPoint.m_dY - Y, B.m_oPoint.m_dZ - A.m_oPoint.m_dZ};
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Cosine of the angle between the line to B and the normal. Rounding can push it just beyond 1
    // for a point straight above, where acos would give NaN, hence the clamp.
    const double cosZ = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / (dn * nn);
    zenith = std::acos(std::clamp(cosZ, -1.0, 1.0));
    // Written as a negation so that a NaN is caught too.
    if (!(zenith >= 0.0 && zenith < kPi)) BSS_ASSERT_TEXT("dVertAngle >= 0.0 && dVertAngle < UnitConst::PI", 0, 0);
    slope = dn;
    return GEO_FULL;
}

}  // namespace

// Chooses the kind from the dimensions of the two positions, ends early if they coincide, and
// hands over to OnEllipsoid or OnGrid. The positions are converted in place, so a caller who needs
// them again has to keep its own.
int32_t GeoHelperC::ComputeInverse(double& azimuth, double& zenith, double& slope, double& horizontal,
                                   double& heightDiff, SDI::PositionC& from, SDI::PositionC& to,
                                   uint32_t reductionMode, double heightAtFrom, double heightAtTo,
                                   uint32_t onEllipsoid, const double* radius) {
    ODM::PositionC& A = *from.GetImpl();
    ODM::PositionC& B = *to.GetImpl();
    // Without a reduction the choice of the ellipsoid has no effect and the grid solution is used.
    const bool ellipsoid = reductionMode != REDUCTION_NONE && onEllipsoid != 0;
    // Cleared first, so that the early returns leave 0 in each result.
    azimuth = zenith = slope = horizontal = heightDiff = 0;
    const int32_t dA = InverseDimension(A), dB = InverseDimension(B), m = std::min(dA, dB);
    KindE kind;
    switch (m) {
        case 0: return GEO_NOT_COMPUTABLE;
        case 1:
            // Dimensions 1 and 2 are a height against a bare position, which have nothing in
            // common. With 1 and 3 the sum is 4 and the height difference can be formed.
            if (dA + dB == 3) return GEO_NOT_COMPUTABLE;
            kind = KindE::Height;
            break;
        case 2: kind = KindE::Position; break;
        case 3: kind = KindE::Full; break;
        default: BSS_ASSERT(false); return GEO_NOT_COMPUTABLE;
    }
    if (kind != KindE::Height) {
        // Points closer than 0.0001 per axis have no meaningful direction. Height requests skip
        // this, so two equal heights still give a height difference of 0.
        const int32_t r = ComparePositions(from, to, kind == KindE::Position ? DIM_2D : DIM_3D, NORM_COMPONENT, 0.0001,
                                           0.0001);
        if (r == GEO_WITHIN) return GEO_SAME_POINT;
        // If the heights cannot be brought together, coinciding in position is enough.
        if (r == GEO_NOT_COMPARABLE && kind == KindE::Full &&
            ComparePositions(from, to, DIM_2D, NORM_COMPONENT, 0.0001, 0.0001) == GEO_WITHIN)
            return GEO_SAME_POINT;
    }
    try {
        // Built inside the try, so a converter error while setting up also becomes a result code.
        InverseC inv(reductionMode);
        return ellipsoid ? inv.OnEllipsoid(azimuth, zenith, slope, horizontal, heightDiff, A, B, kind, heightAtFrom,
                                           heightAtTo, radius)
                         : inv.OnGrid(azimuth, zenith, slope, horizontal, heightDiff, A, B, kind, heightAtFrom,
                                      heightAtTo, radius);
    } catch (const CVT::ErrorC& e) {
        return MapConversionError(static_cast<int32_t>(e.GetId()));
    }
}

// Here the in-place conversions act on this overload's own parameters. Without a radius, the
// raised modes derive it from the heights.
int32_t GeoHelperC::ComputeInverse(double& azimuth, double& zenith, double& slope, double& horizontal,
                                   double& heightDiff, SDI::PositionC from, SDI::PositionC to,
                                   uint32_t reductionMode, double heightAtFrom, double heightAtTo,
                                   uint32_t onEllipsoid) {
    return ComputeInverse(azimuth, zenith, slope, horizontal, heightDiff, from, to, reductionMode, heightAtFrom,
                          heightAtTo, onEllipsoid, nullptr);
}

// Looks for the first target system both positions can be converted to, brings their heights to
// one kind, turns angles into lengths and then tests the differences against the tolerances.
int32_t ComparePositions(const SDI::PositionC& a, const SDI::PositionC& b, int32_t mode, int32_t norm,
                         double tolH, double tolV) {
    const ODM::PositionC& A = *a.GetImpl();
    const ODM::PositionC& B = *b.GetImpl();
    const CrsT &ca = A.m_oCrs, &cb = B.m_oCrs;
    // These checks look at the positions as given: a mode with height needs a height kind on both,
    // and a mode with position excludes system kinds 0 and 4.
    if (mode != DIM_2D && (ca.m_ulHeightKind == 0 || cb.m_ulHeightKind == 0)) return GEO_NOT_COMPARABLE;
    if (mode != DIM_HEIGHT && (ca.m_ulSystemKind == 0 || ca.m_ulSystemKind == 4 || cb.m_ulSystemKind == 0 ||
                               cb.m_ulSystemKind == 4))
        return GEO_NOT_COMPARABLE;
    if (mode < 0 || mode > 3 || (norm != NORM_COMPONENT && norm != NORM_RADIAL)) {
        BSS_ASSERT(false);
        return GEO_NOT_COMPARABLE;
    }
    CVT::ActiveCoordSysC conv;
    CVT::ConverterImplC& c = *conv.GetImpl();
    const TargetT* planar[] = {&kLocalGrid, &kWgsGeodetic, &kLocalGeodetic};
    const TargetT* spatial[] = {&kLocalGrid, &kWgsGeodetic, &kLocalGeodetic, &kWgsCartesian, &kLocalCartesian};
    // Only DIM_3D may fall back to Cartesian systems, whose axes do not separate height from
    // position. The other modes stop after the first three entries, which are the same in both
    // lists.
    const int targets = mode == DIM_2D ? 3 : mode == DIM_3D ? 5 : 3;
    const TargetT* const* list = mode == DIM_2D ? planar : spatial;
    ODM::PositionC pa, pb;
    bool reached = false;
    for (int i = 0; i < targets && !reached; ++i) {
        // Each round starts from the original positions, since the round before may have converted
        // just one of them.
        pa = A, pb = B;
        const bool okA = TryConvert(c, *list[i], pa), okB = TryConvert(c, *list[i], pb);
        // In 2D a failed conversion is accepted if both positions carry the target's kinds
        // already, because the height that may have caused it is not compared.
        reached = (okA && okB) || (mode == DIM_2D && Carries(pa, *list[i]) && Carries(pb, *list[i]));
    }
    if (!reached) return GEO_NOT_COMPARABLE;
    if (mode != DIM_2D && pa.m_oCrs.m_ulHeightKind != pb.m_oCrs.m_ulHeightKind) {
        // Ellipsoidal heights are tried first, then orthometric ones. Both attempts work on copies
        // and have to succeed for both positions, so a half-converted pair is not compared.
        ODM::PositionC oa = pa, ob = pb;
        if (!(TryUndulation(c, false, oa) && TryUndulation(c, false, ob))) {
            oa = pa, ob = pb;
            if (!(TryUndulation(c, true, oa) && TryUndulation(c, true, ob))) return GEO_NOT_COMPARABLE;
        }
        pa = oa, pb = ob;
    }
    const uint32_t S = pa.m_oCrs.m_ulSystemKind, D = pa.m_oCrs.m_ulDatumKind;
    if (pb.m_oCrs.m_ulSystemKind != S) BSS_ASSERT_TEXT("oPoint2Out.GetCRS().GetSystemKind() == eCSKind", 0, 0);
    if (pb.m_oCrs.m_ulDatumKind != D) BSS_ASSERT_TEXT("oPoint2Out.GetCRS().GetDatumKind() == eGDKind", 0, 0);
    if (pb.m_oCrs.m_ulHeightKind != pa.m_oCrs.m_ulHeightKind && mode != DIM_2D)
        BSS_ASSERT_TEXT("oPoint2Out.GetCRS().GetHeightKind() == eHKind || DIM_2D == eDim", 0, 0);
    double dx = pb.m_oPoint.m_dX - pa.m_oPoint.m_dX, dy = pb.m_oPoint.m_dY - pa.m_oPoint.m_dY,
           dz = pb.m_oPoint.m_dZ - pa.m_oPoint.m_dZ;
    // Geodetic differences are in radians and are scaled by the radius N at the mean latitude, so
    // that the tolerances are lengths in this system as well. At latitude 0.8 a difference of
    // 3e-11 becomes about 0.00019.
    if (S == 2) {
        double ea = kWgsA, ef = kWgsF;
        if (D == 1 && c.GetEllipsoid()) ea = c.GetEllipsoid()->GetSemiMajorAxis(), ef = c.GetEllipsoid()->GetFlattening();
        const double N = GeoHelperC::PrimeVerticalRadius((pa.m_oPoint.m_dX + pb.m_oPoint.m_dX) / 2, ea, ef);
        dx *= N;
        dy *= N;
    }
    auto verdict = [](bool within) { return within ? GEO_WITHIN : GEO_OUTSIDE; };
    if (norm == NORM_COMPONENT) {
        switch (mode) {
            case DIM_HEIGHT:
                if (S == 1) BSS_ASSERT_TEXT("SDI::CrsC::CS_Cartesian != eCSKind", 0, 0);
                return verdict(std::fabs(dz) <= tolV);
            case DIM_2D: return verdict(!(std::fabs(dx) > tolH) && std::fabs(dy) <= tolH);
            default:
                // Along Cartesian axes dz is not a height, so the horizontal tolerance covers all
                // three axes.
                if (mode == DIM_3D && S == 1)
                    return verdict(!(std::fabs(dx) > tolH || std::fabs(dy) > tolH) && std::fabs(dz) <= tolH);
                return verdict(!(std::fabs(dz) > tolV) && !(std::fabs(dx) > tolH) && std::fabs(dy) <= tolH);
        }
    }
    // Squares are compared, which saves the roots; a difference equal to the tolerance counts as
    // within.
    const double h2 = dx * dx + dy * dy, v2 = dz * dz;
    switch (mode) {
        case DIM_HEIGHT: return verdict(v2 <= tolV * tolV);
        case DIM_2D: return verdict(h2 <= tolH * tolH);
        case DIM_2D_AND_HEIGHT: return verdict(h2 <= tolH * tolH && v2 <= tolV * tolV);
        // DIM_3D takes the full spatial distance against tolH and ignores tolV. Offsets of 0.00005
        // on three axes give 7.5e-9, within 1e-8; offsets of 0.00006 give 1.08e-8, outside.
        default: return verdict(h2 + v2 <= tolH * tolH);
    }
}

}  // namespace MAT
