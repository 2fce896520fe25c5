#include "ODM_DbEntities.h"

namespace ODM {

namespace {
// The one wrapper of an entity's parameter object, made on first request.
template <class Family, class Impl>
Family* paramWrapperOf(Impl* param) {
    ensureApiWrappersRegistered();
    auto* w = dynamic_cast<Family*>(param->GetApiObject());
    if (!w) raiseGetImplError(Family::SOURCE, __LINE__);
    return w;
}
}  // namespace

DbProjectionParamC* DbProjectionC::getProjectionParam() const {
    return paramWrapperOf<DbProjectionParamC>(GetImpl()->getProjectionParam());
}

DbTransformationParamC* DbTransformationC::getTransformationParam() const {
    return paramWrapperOf<DbTransformationParamC>(GetImpl()->getTransformationParam());
}

DbControlPointPairSetC* DbTransformationC::getControlPointPairSet() const {
    ControlPointPairSetC& set = GetImpl()->getControlPointPairSet();
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<DbControlPointPairSetC*>(set.GetApiObject())) return w;
    return new DbControlPointPairSetC(&set);  // the set takes it
}

}  // namespace ODM
