#include "ODM_DbEntities.h"
#include "GMP_Geometry.h"

namespace ODM {

GMP::RefPtrC<GMP::GeometryC> DbFeatureC::getGeometry() const {
    GMP::GeometryC* geometry = GetImpl()->getGeometry();  // carries the caller's reference
    GMP::RefPtrC<GMP::GeometryC> shared(geometry);
    if (geometry) geometry->Release();
    return shared;
}

}  // namespace ODM
