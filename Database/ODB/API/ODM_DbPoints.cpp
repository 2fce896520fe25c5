#include "ODM_DbEntities.h"
#include "ODM_DbPointResultSet.h"

namespace ODM {

DbGenericResultC* resultWrapperOf(GenericResultC* result) {
    if (!result) return nullptr;
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<DbGenericResultC*>(result->GetApiObject())) return w;
    return new DbGenericResultC(result);  // the result takes it
}

DbPointResultSetC::DbPointResultSetC(DbApplicationC* application) : API::BaseC(nullptr) {
    ensureApiWrappersRegistered();
    if (application) SetImpl(new PointResultSetC(application->GetImpl()));
}

DbPointResultSetC::DbPointResultSetC(PointResultSetC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

PointResultSetC* DbPointResultSetC::GetImpl() const {
    return checkedImpl<PointResultSetC>(impl, SOURCE, __LINE__);
}

uint32_t DbPointResultSetC::count() const { return GetImpl()->count(); }

bool DbPointResultSetC::isEmpty() const { return GetImpl()->isEmpty(); }

DbApplicationC* DbPointResultSetC::getApplication() const {
    auto* application = static_cast<ApplicationC*>(GetImpl()->getOwner());
    if (!application) return nullptr;
    if (auto* w = dynamic_cast<DbApplicationC*>(application->GetApiObject())) return w;
    return new DbApplicationC(application);  // the application takes it
}

}  // namespace ODM
