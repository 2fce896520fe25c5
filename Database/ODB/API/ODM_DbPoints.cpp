/*
 * Connects object-layer objects with their API wrappers in both directions and builds the result
 * sets over unwrapped implementations. Going up, the object is asked for its wrapper once the
 * factories are registered; going down, a null parent stays null, while a parent wrapper without
 * an implementation raises 20003.
 */
#include "ODM_DbEntities.h"
#include "ODM_DbResultSets.h"

namespace ODM {

DbGenericResultC* resultWrapperOf(GenericResultC* result) {
    if (!result) return nullptr;
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<DbGenericResultC*>(result->GetApiObject())) return w;
    return new DbGenericResultC(result);  // the result takes it
}

DbObjectC* parentWrapperOf(d_ObjectC* parent) {
    if (!parent) return nullptr;
    ensureApiWrappersRegistered();
    return dynamic_cast<DbObjectC*>(parent->GetApiObject());
}

d_ObjectC* parentImplOf(DbObjectC* parent) {
    if (!parent) return nullptr;
    d_ObjectC* object = parent->GetImpl();
    if (!object) raiseGetImplError(DbObjectC::SOURCE, __LINE__);
    return object;
}

DbPointResultSetC::DbPointResultSetC(DbApplicationC* application)
    : DbSetT(application ? new PointResultSetC(application->GetImpl()) : nullptr) {}

DbApplicationC* DbPointResultSetC::getApplication() const {
    return dynamic_cast<DbApplicationC*>(parent());
}

DbFeatureResultSetC::DbFeatureResultSetC(DbObjectC* parent)
    : DbSetT(parent ? new FeatureResultSetC(parentImplOf(parent)) : nullptr) {}

// Unlike the two sets above, a null parent still gets an implementation here; the side becomes end
// 1 for true and 0 for false.
DbFeatureRelationSetC::DbFeatureRelationSetC(DbObjectC* parent, bool parentIsFirst)
    : DbSetT(new FeatureRelationSetC(parentImplOf(parent), parentIsFirst ? 1 : 0)) {}

}  // namespace ODM
