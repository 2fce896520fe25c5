// The map projection object's members for oblique Mercator (codes 5, 10, with Alaska zone 1),
// Cassini-Soldner (6), Mercator (7), double stereographic (11) and the customized national
// grids (4): each reads its record and the ellipsoid, sets the kind up (or finds its
// constants kept from an earlier call) and runs it.
#include <cmath>

#include "projections/CVT_AlaskaZoneOne.h"
#include "projections/CVT_CassiniSoldner.h"
#include "projections/CVT_CustProjection.h"
#include "projections/CVT_DoubleStereographic.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_Mercator.h"
#include "projections/CVT_ObliqueMercator.h"
#include "projections/CVT_ProjectionConstants.h"

namespace CVT {

namespace {

// Brings the records of codes 5 and 10 into one parameter struct, so that the forward and inverse
// need a single path for both. Whatever is not code 5 is taken as the rectified skewed record, and
// the casts are unchecked: the function must be reached through rows 5 and 10 of the dispatch
// table.
ObliqueMercatorParamS ObliqueMercatorParamOf(const ProjectionParamImplC& record) {
    ObliqueMercatorParamS p;
    if (record.GetType() == PRJ_ObliqueMercator) {
        const auto& r = static_cast<const ObliqueMercatorPrjParamImplC&>(record);
        // The last two values are constants for code 5; code 10 passes true and its own rectify
        // flag, where any nonzero value counts as set. The order here must match the other branch.
        p = {r.GetFalseEasting(), r.GetFalseNorthing(), r.GetLatitudeOfOrigin(), r.GetCentralMeridian(),
             r.GetAngle(),        r.GetScaleFactor(),   r.GetObliqueMercatorType(), false, true};
    } else {
        const auto& r = static_cast<const RectifiedSkewedOrthoPrjParamImplC&>(record);
        p = {r.GetFalseEasting(), r.GetFalseNorthing(), r.GetLatitudeOfOrigin(), r.GetCentralMeridian(),
             r.GetAngle(),        r.GetScaleFactor(),   r.GetRectifyType(),       true, r.GetRectifyFlag() != 0};
    }
    return p;
}

AlaskaZoneOneParamS AlaskaParamOf(const ObliqueMercatorParamS& p) {
    return {p.falseEasting, p.falseNorthing, p.latitudeOfOrigin, p.centralMeridian, p.scaleFactor};
}

// Returns a reference to constants held by DerivedConstants, not a copy. The direction goes to the
// set-up callback and is not among the arguments DerivedConstants itself receives.
const AlaskaZoneOneConstS& AlaskaConstants(const ProjectionParamImplC& record, const EllipsoidImplC& ell,
                                           const ObliqueMercatorParamS& p, bool forward) {
    return DerivedConstants<AlaskaZoneOneConstS>(record, ell, [&](double a, double f) {
        // The check comes before the set-up, so bad parameters throw before any Alaska constants
        // are computed.
        CheckObliqueMercatorParam(p);
        return SetUpAlaskaZoneOne(AlaskaParamOf(p), a, f, forward);
    });
}

const ObliqueMercatorConstS& ObliqueMercatorConstants(const ProjectionParamImplC& record,
                                                      const EllipsoidImplC& ell, const ObliqueMercatorParamS& p,
                                                      bool forward) {
    return DerivedConstants<ObliqueMercatorConstS>(
        record, ell, [&](double a, double f) { return SetUpObliqueMercator(p, a, f, forward); });
}

}  // namespace

// --- Oblique Mercator and rectified skewed orthomorphic (codes 5, 10)

void MapProjectionImplC::Geo2OM(double lat, double lon, double& northing, double& easting) {
    const ObliqueMercatorParamS p = ObliqueMercatorParamOf(Record());
    if (IsAlaskaZoneOne(p)) {
        const AlaskaZoneOneConstS& c = AlaskaConstants(Record(), *m_poEllipsoid, p, true);
        // NaN marks "not yet written": if the forward throws, the handler can tell from k whether
        // the scale had been reached, and no made-up value is stored.
        double k = NAN, gamma = NAN;
        try {
            AlaskaZoneOneForward(c, lat, lon, northing, easting, k, gamma);
        } catch (...) {
            if (!std::isnan(k)) StoreScaleFactor(k);  // the convergence failed after the scale
            throw;
        }
        StoreScaleFactor(k);
        StoreConvergence(gamma);
        return;
    }
    const ObliqueMercatorConstS& c = ObliqueMercatorConstants(Record(), *m_poEllipsoid, p, true);
    double k;
    ObliqueMercatorForward(c, lat, lon, northing, easting, k);
    // Stored before the convergence is computed, so that a throw from the convergence still leaves
    // this point's scale factor available, as in the Alaska branch.
    StoreScaleFactor(k);
    // The convergence query accepts codes 5 and 10, so their forward provides one.
    StoreConvergence(ObliqueMercatorConvergence(c, lat, lon));
}

// Chooses between the Alaska and general formulas by the same test as the forward, so a point goes
// out and comes back through the same pair. No scale factor or convergence is stored here; those
// come from the forward.
void MapProjectionImplC::OM2Geo(double northing, double easting, double& lat, double& lon) {
    const ObliqueMercatorParamS p = ObliqueMercatorParamOf(Record());
    if (IsAlaskaZoneOne(p)) {
        AlaskaZoneOneInverse(AlaskaConstants(Record(), *m_poEllipsoid, p, false), northing, easting, lat, lon);
        return;
    }
    ObliqueMercatorInverse(ObliqueMercatorConstants(Record(), *m_poEllipsoid, p, false), northing, easting, lat, lon);
}

// --- Cassini-Soldner (code 6)

namespace {
const CassiniSoldnerConstS& CassiniOf(const ProjectionParamImplC& record, const EllipsoidImplC& ell) {
    const auto& r = static_cast<const CassiniSoldnerPrjParamImplC&>(record);
    return DerivedConstants<CassiniSoldnerConstS>(record, ell, [&](double a, double f) {
        return SetUpCassiniSoldner(
            {r.GetFalseEasting(), r.GetFalseNorthing(), r.GetLatitudeOfOrigin(), r.GetCentralMeridian()}, a, f);
    });
}
}  // namespace

// Calls neither store member, so this kind's forward yields no scale factor or convergence.
void MapProjectionImplC::Geo2CassiniSoldner(double lat, double lon, double& northing, double& easting) {
    CassiniSoldnerForward(CassiniOf(Record(), *m_poEllipsoid), lat, lon, northing, easting);
}

void MapProjectionImplC::CassiniSoldner2Geo(double northing, double easting, double& lat, double& lon) {
    CassiniSoldnerInverse(CassiniOf(Record(), *m_poEllipsoid), northing, easting, lat, lon);
}

// --- Mercator (code 7)

namespace {
// A central meridian outside -pi to pi is refused with id 20 in the set-up. The object's
// constructor just keeps pointers, so that error appears on a conversion call, not when the object
// is built.
const MercatorConstS& MercatorOf(const ProjectionParamImplC& record, const EllipsoidImplC& ell) {
    const auto& r = static_cast<const MercatorPrjParamImplC&>(record);
    return DerivedConstants<MercatorConstS>(record, ell, [&](double a, double f) {
        return SetUpMercator({r.GetFalseEasting(), r.GetFalseNorthing(), r.GetCentralMeridian()}, a, f);
    });
}
}  // namespace

// With a = 6378137, zero false origin and a longitude difference of 0.1 rad, the easting is
// 637813.7; at latitude 0 the logarithm vanishes and the northing is the false northing. Nothing
// is stored, in line with row 7, which allows neither query.
void MapProjectionImplC::Geo2Mercator(double lat, double lon, double& northing, double& easting) {
    MercatorForward(MercatorOf(Record(), *m_poEllipsoid), lat, lon, northing, easting);
}

// An easting more than pi times a from the false easting is refused with id 21, about 20037508 m
// for a = 6378137. The latitude and longitude are assigned after the last check, so a refused
// point leaves the caller's variables as they were.
void MapProjectionImplC::Mercator2Geo(double northing, double easting, double& lat, double& lon) {
    MercatorInverse(MercatorOf(Record(), *m_poEllipsoid), northing, easting, lat, lon);
}

// --- Double stereographic (code 11)

namespace {
const DoubleStereographicConstS& DoubleStereographicOf(const ProjectionParamImplC& record,
                                                       const EllipsoidImplC& ell) {
    const auto& r = static_cast<const DoubleStereographicPrjParamImplC&>(record);
    return DerivedConstants<DoubleStereographicConstS>(record, ell, [&](double a, double f) {
        return SetUpDoubleStereographic({r.GetFalseEasting(), r.GetFalseNorthing(), r.GetLatitudeOfOrigin(),
                                         r.GetCentralMeridian(), r.GetScaleFactor()},
                                        a, f);
    });
}
}  // namespace

void MapProjectionImplC::Geo2DoubleStereographic(double lat, double lon, double& northing, double& easting) {
    // Both are left unset because the forward fills them. They are stored after it returns, so a
    // throw there stores nothing for this point.
    double k, gamma;
    DoubleStereographicForward(DoubleStereographicOf(Record(), *m_poEllipsoid), lat, lon, northing, easting, k,
                               gamma);
    StoreScaleFactor(k);
    StoreConvergence(gamma);
}

void MapProjectionImplC::DoubleStereographic2Geo(double northing, double easting, double& lat, double& lon) {
    DoubleStereographicInverse(DoubleStereographicOf(Record(), *m_poEllipsoid), northing, easting, lat, lon);
}

// --- Customized national grids (code 4): a temporary object for the one call, no ellipsoid

void MapProjectionImplC::Geo2Customized(double lat, double lon, double& northing, double& easting) {
    // The grid object lives on the stack and takes the record alone, so the bound ellipsoid has no
    // effect on the result. No scale factor or convergence is stored, which agrees with row 4.
    const CustProjectionImplC grid(static_cast<const CustomizedPrjParamImplC&>(Record()));
    grid.Geo2Grid(lat, lon, northing, easting);
}

// Builds its own object from the same record as the forward; nothing is carried from one call to
// the next, so the construction is paid for on every conversion.
void MapProjectionImplC::Customized2Geo(double northing, double easting, double& lat, double& lon) {
    const CustProjectionImplC grid(static_cast<const CustomizedPrjParamImplC&>(Record()));
    grid.Grid2Geo(northing, easting, lat, lon);
}

}  // namespace CVT
