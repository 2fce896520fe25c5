// Shared helpers of the curve tests: the shared spatial references and points in them.
#pragma once

#include "GMP_Point.h"

namespace GMP::Test {

inline RefPtrC<SpatialReferenceC> Proj() {
    return GetSharedSpatialReference(SpatialReferenceC::PROJECTED);
}
inline RefPtrC<SpatialReferenceC> Geo() {
    return GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC);
}
inline Point3DC P(double x, double y, RefPtrC<SpatialReferenceC> r = Proj()) {
    Point3DC p(r);
    p.SetXYZ(x, y, kUndefined);
    return p;
}
inline Point3DC P(double x, double y, double z, RefPtrC<SpatialReferenceC> r = Proj()) {
    Point3DC p(r);
    p.SetXYZ(x, y, z);
    return p;
}

}  // namespace GMP::Test
