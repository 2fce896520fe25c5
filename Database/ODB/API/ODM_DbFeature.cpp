/*
 * Holds the feature wrapper's geometry getter and the application filter's test, which unwraps the
 * feature and treats null as no match.
 */
#include "ODM_DbEntities.h"
#include "ODM_DbFeatureFilters.h"
#include "GMP_Geometry.h"

namespace ODM {

GMP::RefPtrC<GMP::GeometryC> DbFeatureC::getGeometry() const {
    GMP::GeometryC* geometry = GetImpl()->getGeometry();  // carries the caller's reference
    GMP::RefPtrC<GMP::GeometryC> shared(geometry);
    // Gives back the reference that came with the raw pointer. It must follow the construction of
    // shared, which holds its own, or the geometry could be destroyed first.
    if (geometry) geometry->Release();
    return shared;
}

bool DbFeatureApplicationFilterC::meets_condition(const DbFeatureC* feature) const {
    if (!feature) return false;
    const FeatureC* object = feature->GetImpl();
    return GetImpl()->meets_condition(object);
}

}  // namespace ODM
