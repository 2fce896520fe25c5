/*
 * Wraps a code-instance set for the API; GetImpl passes the stored pointer through checkedImpl on
 * each call.
 */
#include "ODM_DbCodeInstanceSet.h"

#include "ODM_DbRefAny.h"

namespace ODM {

DbCodeInstanceSetC::DbCodeInstanceSetC(CodeInstanceSetC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

CodeInstanceSetC* DbCodeInstanceSetC::GetImpl() const {
    return checkedImpl<CodeInstanceSetC>(impl, SOURCE, __LINE__);
}

}  // namespace ODM
