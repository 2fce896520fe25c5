// The map projection object: geodetic (latitude, longitude) on the local ellipsoid to grid
// (northing, easting) and back for whichever kind the projection's parameter record names,
// plus meridian convergence, point scale factor and height scale factor at a point.
//
// The kind is dispatched by type code through one table (CVT_MapProjectionKinds.cpp); each
// kind lives in its own file as set-up, forward and inverse. The object refers to the
// projection and the ellipsoid without owning them and is cheap to build (no allocation).
// Convergence and point scale are reported only when the forward formula just run produced
// them; a kind that produces none is refused rather than answered with an old value.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_SinCos.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

class MapProjectionImplC : public API::ImplObjectC {
public:
    MapProjectionImplC(const ProjectionImplC* projection, const EllipsoidImplC* ellipsoid)
        : m_poProjection(projection), m_poEllipsoid(ellipsoid) {}
    MapProjectionImplC(const MapProjectionImplC& o);
    MapProjectionImplC& operator=(const MapProjectionImplC& o);
    ~MapProjectionImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Points the object at another projection and ellipsoid (an object kept for many
    // points); with a memo the forward formulas take the latitude's sine and cosine from it.
    void Bind(const ProjectionImplC* projection, const EllipsoidImplC* ellipsoid, SinCosMemoC* memo) {
        m_poProjection = projection;
        m_poEllipsoid = ellipsoid;
        m_poMemo = memo;
        m_bConvergenceStored = m_bScaleStored = false;
    }

    void Geo2Grid(double lat, double lon, double& northing, double& easting);
    void Grid2Geo(double northing, double easting, double& lat, double& lon);
    double GetConvergenceAngle(bool grid, double first, double second);
    double GetScaleFactor(bool grid, double first, double second);
    double GetHgtScaleFactor(bool grid, double first, double second, double height);

    // Forward and inverse of the kinds, as the dispatch table reaches them.
    void Geo2TM(double lat, double lon, double& northing, double& easting);
    void TM2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2Lambert(double lat, double lon, double& northing, double& easting);
    void Lambert2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2PolarStereographic(double lat, double lon, double& northing, double& easting);
    void PolarStereographic2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2OM(double lat, double lon, double& northing, double& easting);
    void OM2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2CassiniSoldner(double lat, double lon, double& northing, double& easting);
    void CassiniSoldner2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2Mercator(double lat, double lon, double& northing, double& easting);
    void Mercator2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2DoubleStereographic(double lat, double lon, double& northing, double& easting);
    void DoubleStereographic2Geo(double northing, double easting, double& lat, double& lon);
    void Geo2Customized(double lat, double lon, double& northing, double& easting);
    void Customized2Geo(double northing, double easting, double& lat, double& lon);

    const ProjectionImplC* GetProjection() const { return m_poProjection; }
    const EllipsoidImplC* GetEllipsoid() const { return m_poEllipsoid; }
    const ProjectionParamImplC& Record() const { return *m_poProjection->GetProjectionParam(); }

    // Used by the forward formulas of the kinds.
    void StoreConvergence(double v) {
        m_dConvergence = v;
        m_bConvergenceStored = true;
    }
    void StoreScaleFactor(double v) {
        m_dScaleFactor = v;
        m_bScaleStored = true;
    }

private:
    void ToGeodetic(bool grid, double first, double second, double& lat, double& lon);

    const ProjectionImplC* m_poProjection;
    const EllipsoidImplC* m_poEllipsoid;
    SinCosMemoC* m_poMemo = nullptr;
    double m_dConvergence = 0.0;
    double m_dScaleFactor = 1.0;
    double m_dHgtScaleFactor = 1.0;
    bool m_bConvergenceStored = false;
    bool m_bScaleStored = false;
};

// One row per type code: forward, inverse and whether convergence and point scale factor
// may be asked for.
struct MapProjectionKindS {
    void (MapProjectionImplC::*forward)(double, double, double&, double&);
    void (MapProjectionImplC::*inverse)(double, double, double&, double&);
    bool convergence;
    bool scaleFactor;
};
// The row of a type code, or null outside 1 to 12.
const MapProjectionKindS* FindMapProjectionKind(int32_t type);

class ProjectionC;
class EllipsoidC;

class MapProjectionC : public API::BaseC {
public:
    MapProjectionC(const ProjectionC& projection, const EllipsoidC& ellipsoid);
    MapProjectionC(const MapProjectionC& o);
    explicit MapProjectionC(MapProjectionImplC* impl);
    MapProjectionC& operator=(const MapProjectionC& o);
    ~MapProjectionC() override = default;

    MapProjectionImplC* GetImpl() const { return CheckedImpl<MapProjectionImplC>(impl); }
    void Geo2Grid(double lat, double lon, double& northing, double& easting) {
        GetImpl()->Geo2Grid(lat, lon, northing, easting);
    }
    void Grid2Geo(double northing, double easting, double& lat, double& lon) {
        GetImpl()->Grid2Geo(northing, easting, lat, lon);
    }
    double GetConvergenceAngle(bool grid, double first, double second) {
        return GetImpl()->GetConvergenceAngle(grid, first, second);
    }
    double GetScaleFactor(bool grid, double first, double second) {
        return GetImpl()->GetScaleFactor(grid, first, second);
    }
    double GetHgtScaleFactor(bool grid, double first, double second, double height) {
        return GetImpl()->GetHgtScaleFactor(grid, first, second, height);
    }
};

}  // namespace CVT
