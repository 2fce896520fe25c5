// Record store, record layer: the refresh of a decoded feature geometry from the point
// records its vertices are linked to (vertex id = the point record's key). Linked
// vertices take their point's current coordinates; vertices whose point is gone are left
// out and the geometry is rebuilt around them. Only the decoded object changes.
//
// Results are the geometry library's status codes: S_OK, E_FAIL, E_INVALIDARG.
#pragma once

#include "access/KS7_Access.h"

#include "GMP_Geometry.h"
#include "GMP_Point.h"
#include "GMP_Polycurve.h"

#include <cstdint>

namespace GMP {
class Area2DC;
class MultipointC;
class Polyline2DC;
class RingC;
}  // namespace GMP

// Refreshes by type: 1 point, 2 multipoint, 4 and 5 polyline (a 3D polyline's plane curve),
// 6 area; an empty reference is E_INVALIDARG, any other type E_FAIL.
GMP::StatusT KS7_RefreshFeatureGeometry(uint16_t handle, const GMP::RefPtrC<GMP::GeometryC>& geometry);

// The point a vertex id links to, as its best point of the same point id: the vertex id,
// the plane coordinates unless the point has none, the height when it has one, and the
// geographic reference (class B 0) or the coordinate-system definition's. E_FAIL for id 0,
// a missing or deleted point, an over-long point id.
GMP::StatusT KS7_ResolvePointLink(uint16_t handle, uint32_t id, GMP::Point3DC& point);

// Whether some linked vertex of the path (or ring) would change: one that does not resolve,
// does not convert into the path's reference, or differs.
bool KS7_PathNeedsRefresh(uint16_t handle, const GMP::PolycurveC& path);

GMP::StatusT KS7_RefreshMultipoint(uint16_t handle, GMP::MultipointC& multipoint);
GMP::StatusT KS7_RefreshRing(uint16_t handle, GMP::RingC& ring);
GMP::StatusT KS7_RefreshArea(uint16_t handle, GMP::Area2DC& area);
GMP::StatusT KS7_RefreshPolyline(uint16_t handle, GMP::Polyline2DC& polyline);
