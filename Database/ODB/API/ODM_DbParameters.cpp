#include "ODM_DbEntities.h"

namespace ODM {

DbProjectionParamC* DbProjectionC::getProjectionParam() const {
    ProjectionParamC* param = GetImpl()->getProjectionParam();
    ensureApiWrappersRegistered();
    auto* w = dynamic_cast<DbProjectionParamC*>(param->GetApiObject());
    if (!w) raiseGetImplError(DbProjectionParamC::SOURCE, __LINE__);
    return w;
}

DbTransformationParamC* DbTransformationC::getTransformationParam() const {
    TransformationParamC* param = GetImpl()->getTransformationParam();
    ensureApiWrappersRegistered();
    auto* w = dynamic_cast<DbTransformationParamC*>(param->GetApiObject());
    if (!w) raiseGetImplError(DbTransformationParamC::SOURCE, __LINE__);
    return w;
}

DbControlPointPairSetC* DbTransformationC::getControlPointPairSet() const {
    ControlPointPairSetC& set = GetImpl()->getControlPointPairSet();
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<DbControlPointPairSetC*>(set.GetApiObject())) return w;
    return new DbControlPointPairSetC(&set);  // the set takes it
}

}  // namespace ODM
