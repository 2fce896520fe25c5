/*
 * Converts between geodetic and grid coordinates for one projection record on one ellipsoid,
 * choosing the formulas from a table of kinds by the record's type code. Geo2Grid and Grid2Geo are
 * the gates: they check the input, call the kind's member through the table's pointer and check
 * its answer. The members for each kind fetch derived constants, run the formulas and, going
 * forward, leave scale and convergence in the object. The getters depend on that side effect,
 * clearing a flag, running Geo2Grid and reading the stored value back, so each such query
 * overwrites what an earlier one left.
 */
#include "projections/CVT_MapProjection.h"

#include <algorithm>
#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_LambertConformalConic.h"
#include "projections/CVT_PolarStereographic.h"
#include "projections/CVT_ProjectionConstants.h"
#include "projections/CVT_TransverseMercator.h"

namespace CVT {

namespace {
// A kind listed in the table without a forward is refused with the same id 20 as a type code that
// is not listed.
const MapProjectionKindS& KindOrThrow(int32_t type) {
    const MapProjectionKindS* k = FindMapProjectionKind(type);
    if (!k || !k->forward) ThrowError(20, "Wrong Projection Type", 0);
    return *k;
}
}  // namespace

// The stored factors travel together with their flags, so a copied value stays marked as stored or
// not. The memo that Geo2TM hands to the forward is not named here and so is not taken over from
// the source.
MapProjectionImplC::MapProjectionImplC(const MapProjectionImplC& o)
    : API::ImplObjectC(o),
      m_poProjection(o.m_poProjection),
      m_poEllipsoid(o.m_poEllipsoid),
      m_dConvergence(o.m_dConvergence),
      m_dScaleFactor(o.m_dScaleFactor),
      m_dHgtScaleFactor(o.m_dHgtScaleFactor),
      m_bConvergenceStored(o.m_bConvergenceStored),
      m_bScaleStored(o.m_bScaleStored) {}

MapProjectionImplC& MapProjectionImplC::operator=(const MapProjectionImplC& o) {
    if (this != &o) {
        m_poProjection = o.m_poProjection;
        m_poEllipsoid = o.m_poEllipsoid;
        m_dConvergence = o.m_dConvergence;
        m_dScaleFactor = o.m_dScaleFactor;
        m_dHgtScaleFactor = o.m_dHgtScaleFactor;
        m_bConvergenceStored = o.m_bConvergenceStored;
        m_bScaleStored = o.m_bScaleStored;
    }
    return *this;
}

API::BaseC* MapProjectionImplC::GetApiObject() { return WrapperOf<MapProjectionC>(this); }

// Every kind's answer is checked here, once: a grid coordinate that is not a finite number,
// or a latitude beyond a pole, is a point the projection cannot map (id 21), never a result.
// The longitude of an inverse is brought into [-pi, pi].
void MapProjectionImplC::Geo2Grid(double lat, double lon, double& northing, double& easting) {
    northing = 0.0;
    easting = 0.0;
    // The kind is looked up before the coordinates are tested, so an unusable type gives id 20
    // even when the coordinates are bad too.
    const MapProjectionKindS& k = KindOrThrow(m_poProjection->GetProjectionType());
    // This must come before the pole test: a comparison with NaN is false, so NaN would pass that
    // test and the clamp as well.
    if (!std::isfinite(lat) || !std::isfinite(lon)) ThrowError(21, "Geodetic coordinates not a finite number", 0);
    // A latitude beyond a pole is no point of the ellipsoid (the series of some kinds would
    // answer it); a pole's rounding is let through as the pole.
    constexpr double kHalfPi = 1.5707963267948966, kPoleSlack = 1e-12;
    if (std::fabs(lat) > kHalfPi + kPoleSlack) ThrowError(21, "Geodetic coordinates beyond a pole", 0);
    // Formulas further on compare the latitude with pi/2 exactly, as the Lambert forward does for
    // its apex. An input of pi/2 + 5e-13 passes the slack and becomes exactly pi/2 here.
    lat = std::clamp(lat, -kHalfPi, kHalfPi);
    (this->*k.forward)(lat, lon, northing, easting);
    if (!std::isfinite(northing) || !std::isfinite(easting)) {
        northing = easting = 0.0;
        // The kind may have stored its factors before the grid point proved unusable, so both are
        // marked as not stored.
        m_bConvergenceStored = m_bScaleStored = false;
        ThrowError(21, "Grid coordinates not a finite number", 0);
    }
}

void MapProjectionImplC::Grid2Geo(double northing, double easting, double& lat, double& lon) {
    lat = 0.0;
    lon = 0.0;
    const MapProjectionKindS& k = KindOrThrow(m_poProjection->GetProjectionType());
    if (!std::isfinite(northing) || !std::isfinite(easting)) ThrowError(21, "Grid coordinates not a finite number", 0);
    (this->*k.inverse)(northing, easting, lat, lon);
    // Rounding may leave a pole's latitude a few units of the last place beyond it.
    constexpr double kPi = 3.141592653589793, kHalfPi = kPi / 2, kPoleSlack = 1e-12;
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > kHalfPi + kPoleSlack) {
        lat = lon = 0.0;
        ThrowError(21, "Geodetic coordinates not within the projection", 0);
    }
    lat = std::clamp(lat, -kHalfPi, kHalfPi);
    // A longitude of 3.5 becomes 3.5 - 2 pi, about -2.783; exactly pi or -pi is left as it is.
    if (lon < -kPi || lon > kPi) lon = std::remainder(lon, 2 * kPi);
}

void MapProjectionImplC::ToGeodetic(bool grid, double first, double second, double& lat,
                                    double& lon) {
    // The pair is northing and easting for a grid point, latitude and longitude otherwise.
    // Geodetic input is passed on unchecked, since the getters hand it to Geo2Grid, which tests
    // it.
    if (grid) {
        Grid2Geo(first, second, lat, lon);
    } else {
        lat = first;
        lon = second;
    }
}

double MapProjectionImplC::GetConvergenceAngle(bool grid, double first, double second) {
    const MapProjectionKindS* k = FindMapProjectionKind(m_poProjection->GetProjectionType());
    if (!k || !k->convergence) ThrowError(20, "Not implemented for thease projections", 0);
    double lat, lon, n, e;
    ToGeodetic(grid, first, second, lat, lon);
    // Cleared immediately before the forward runs, so a flag found set afterwards can only belong
    // to this point.
    m_bConvergenceStored = false;
    Geo2Grid(lat, lon, n, e);
    // A kind whose forward formula gives no convergence is refused, never answered with the
    // value of an earlier computation.
    if (!m_bConvergenceStored) ThrowError(20, "Not implemented for thease projections", 0);
    if (!std::isfinite(m_dConvergence)) ThrowError(21, "Convergence not a finite number", 0);
    return m_dConvergence;
}

double MapProjectionImplC::GetScaleFactor(bool grid, double first, double second) {
    const MapProjectionKindS* k = FindMapProjectionKind(m_poProjection->GetProjectionType());
    if (!k || !k->scaleFactor) ThrowError(20, "Not implemented for thease projections", 0);
    double lat, lon, n, e;
    ToGeodetic(grid, first, second, lat, lon);
    m_bScaleStored = false;
    Geo2Grid(lat, lon, n, e);
    if (!m_bScaleStored) ThrowError(20, "Not implemented for thease projections", 0);
    // The Lambert forward gives NaN as the scale at the cone's apex, so the pole there ends in
    // this refusal, while its convergence, n times the longitude difference, is still answered.
    if (!std::isfinite(m_dScaleFactor)) ThrowError(21, "Scale factor not a finite number", 0);
    return m_dScaleFactor;
}

double MapProjectionImplC::GetHgtScaleFactor(bool grid, double first, double second, double h) {
    double lat = first, lon = second;
    if (grid) Grid2Geo(first, second, lat, lon);
    m_dHgtScaleFactor = 1.0;
    const double a = m_poEllipsoid->GetSemiMajorAxis(), f = m_poEllipsoid->GetFlattening();
    const double e2 = 2 * f - f * f;
    const double s = std::sin(lat);
    const double W2 = 1 - e2 * s * s;
    const double Nr = a / std::sqrt(W2);
    const double Mr = a * (1 - e2) / std::pow(W2, 1.5);
    // The geometric mean of the meridian radius Mr and the prime vertical radius Nr at this
    // latitude; with zero flattening it is simply a.
    const double R = std::sqrt(Mr * Nr);
    // The height is no divisor: h = 0 gives 1. Only the vanishing denominators (h = -R,
    // h = -R/2) and a degenerate ellipsoid are refused.
    if (!(R + h != 0) || !(R + 2 * h != 0) || !std::isfinite(R))
        ThrowError(20, "division by zero in GetHgtScaleFactor", 0);
    // Equal to (R + h) / (R + 2h), which is why both sums are tested above. With R = 6371000 and h
    // = 1000 the result is about 0.999843.
    m_dHgtScaleFactor = 1 / (1 + h / (R + h));
    return m_dHgtScaleFactor;
}

// --- Transverse Mercator (codes 1, 2, 12)

void MapProjectionImplC::Geo2TM(double lat, double lon, double& northing, double& easting) {
    const TransverseMercatorConstS& c = DerivedConstants<TransverseMercatorConstS>(
        Record(), *m_poEllipsoid,
        [&](double a, double f) { return SetUpTransverseMercator(Record(), a, f, true); });
    double k, gamma;
    TransverseMercatorForward(c, lat, lon, northing, easting, k, gamma, m_poMemo);
    // Reached only if the forward has not thrown, so a refused point stores neither value.
    StoreScaleFactor(k);
    StoreConvergence(gamma);
}

void MapProjectionImplC::TM2Geo(double northing, double easting, double& lat, double& lon) {
    const TransverseMercatorConstS& c = DerivedConstants<TransverseMercatorConstS>(
        Record(), *m_poEllipsoid,
        [&](double a, double f) { return SetUpTransverseMercator(Record(), a, f, false); });
    TransverseMercatorInverse(c, northing, easting, lat, lon);
}

// --- Lambert conformal conic (codes 3, 8)

void MapProjectionImplC::Geo2Lambert(double lat, double lon, double& northing, double& easting) {
    // One member serves both codes: SetUpLambert tells the one-parallel record from the
    // two-parallel one by its dynamic type and reduces both to the same constants. A bad record
    // raises id 20 there, a bad point id 21 in the forward.
    const LambertConstS& c = DerivedConstants<LambertConstS>(
        Record(), *m_poEllipsoid, [&](double a, double f) { return SetUpLambert(Record(), a, f); });
    double k, gamma;
    LambertForward(c, lat, lon, northing, easting, k, gamma);
    StoreScaleFactor(k);
    StoreConvergence(gamma);
}

void MapProjectionImplC::Lambert2Geo(double northing, double easting, double& lat, double& lon) {
    const LambertConstS& c = DerivedConstants<LambertConstS>(
        Record(), *m_poEllipsoid, [&](double a, double f) { return SetUpLambert(Record(), a, f); });
    LambertInverse(c, northing, easting, lat, lon);
}

// --- Polar stereographic (code 9)

void MapProjectionImplC::Geo2PolarStereographic(double lat, double lon, double& northing,
                                                double& easting) {
    const PolarStereographicConstS& c = DerivedConstants<PolarStereographicConstS>(
        Record(), *m_poEllipsoid,
        [&](double a, double f) { return SetUpPolarStereographic(Record(), a, f); });
    double k;
    PolarStereographicForward(c, lat, lon, northing, easting, k);
    // No convergence is stored for this kind, so GetConvergenceAngle cannot return a value for it
    // and refuses with id 20.
    StoreScaleFactor(k);
}

void MapProjectionImplC::PolarStereographic2Geo(double northing, double easting, double& lat,
                                                double& lon) {
    const PolarStereographicConstS& c = DerivedConstants<PolarStereographicConstS>(
        Record(), *m_poEllipsoid,
        [&](double a, double f) { return SetUpPolarStereographic(Record(), a, f); });
    PolarStereographicInverse(c, northing, easting, lat, lon);
}

// --- MapProjectionC

MapProjectionC::MapProjectionC(const ProjectionC& projection, const EllipsoidC& ellipsoid)
    : API::BaseC(new MapProjectionImplC(projection.GetImpl(), ellipsoid.GetImpl())) {}
// Builds a new implementation from the other's, so factors stored later through one wrapper do not
// appear in the other.
MapProjectionC::MapProjectionC(const MapProjectionC& o)
    : API::BaseC(new MapProjectionImplC(*o.GetImpl())) {}
MapProjectionC::MapProjectionC(MapProjectionImplC* p) : API::BaseC(p) {}
MapProjectionC& MapProjectionC::operator=(const MapProjectionC& o) {
    // Assigns into the existing implementation instead of replacing it, so this wrapper keeps the
    // same implementation object.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
