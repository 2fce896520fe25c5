/*
 * Hands out the wrapper that a projection's parameter object answers, raising 20003 when it is not
 * a DbProjectionParamC.
 */
#include "ODM_DbEntities.h"

namespace ODM {

DbProjectionParamC* DbProjectionC::getProjectionParam() const {
    ProjectionParamC* param = GetImpl()->getProjectionParam();
    ensureApiWrappersRegistered();
    auto* w = dynamic_cast<DbProjectionParamC*>(param->GetApiObject());
    if (!w) raiseGetImplError(DbProjectionParamC::SOURCE, __LINE__);
    return w;
}

}  // namespace ODM
