/*
 * Converts positions between the WGS84 geodetic and Cartesian systems with closed ellipsoid
 * formulas alone. Each conversion takes its point through GlobalPoint, which refuses systems it
 * cannot treat as global, then applies a formula or a plain copy, and Finish writes the result.
 */
#include "conversion/CVT_PositionConversion.h"

#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"

namespace CVT {

namespace {
// The point of the source in the global datum, as (system kind, triple).
void GlobalPoint(const ODM::PositionC& in, uint32_t& system, double p[3]) {
    const ODM::CoordinateReferenceSystemC& crs = in.m_oCrs;
    p[0] = in.m_oPoint.m_dX;
    p[1] = in.m_oPoint.m_dY;
    p[2] = in.m_oPoint.m_dZ;
    system = crs.m_ulSystemKind;
    const bool global = crs.m_ulDatumKind == 0 && (system == 1 || system == 2);
    const bool localCartesian = crs.m_ulDatumKind == 1 && system == 1;
    // Geodetic points outside the global datum and grid points of either datum end here, because
    // both need an ellipsoid or projection to become global.
    if (!global && !localCartesian) ThrowError(10, "No local ellipsoid -> Calc not possible", 0);
}

void Finish(const ODM::PositionC& in, ODM::PositionC& out, uint32_t system, const double p[3]) {
    // The full copy comes first, so what the position carries besides system and point is kept.
    // The point arrives in p, so in and out may be one object.
    out = in;
    // Height kind 0 stays 0 and any other becomes 1.
    out.m_oCrs = ODM::CoordinateReferenceSystemC(system, 0, in.m_oCrs.m_ulHeightKind == 0 ? 0 : 1);
    out.m_oPoint = ODM::CoordinatePointC(p[0], p[1], p[2]);
}
}  // namespace

void GlobalDatumConversionC::ConvertToWgs84Geodetic(const ODM::PositionC& in, ODM::PositionC& out) {
    uint32_t system;
    double p[3], r[3];
    GlobalPoint(in, system, p);
    if (system == 1)
        CartesianToGeodetic(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), p, r);
    else
        r[0] = p[0], r[1] = p[1], r[2] = p[2];
    Finish(in, out, 2, r);
}

void GlobalDatumConversionC::ConvertToWgs84Cartesian(const ODM::PositionC& in, ODM::PositionC& out) {
    uint32_t system;
    double p[3], r[3];
    GlobalPoint(in, system, p);
    if (system == 2)
        GeodeticToCartesian(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), p, r);
    else
        r[0] = p[0], r[1] = p[1], r[2] = p[2];
    Finish(in, out, 1, r);
}

void GlobalDatumConversionC::ConvertToLocalGridWithoutTransformation2(const ODM::PositionC&,
                                                                      ODM::PositionC&) {
    ThrowError(10, "No local ellipsoid -> Calc not possible", 0);
}

}  // namespace CVT
