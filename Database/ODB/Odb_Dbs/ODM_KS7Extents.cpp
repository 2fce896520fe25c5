#include "ODM_KS7Extents.h"

#include "ODM_KS7ExtentTable.h"

namespace ODM {

ExtentImplI* makeStorageExtent(KS7StorageC& storage, uint32_t classId) {
    DbHandleC* handle = storage.getDbHandle();  // one use for this call
    const auto project = static_cast<uint16_t>(storage.getProjectHandle());
    ExtentImplI* extent = nullptr;
    switch (classId) {
#define ODM_KS7_X_EXTENT(ID_, Row)                               \
    case ID_:                                                    \
        extent = new KS7ExtentImplT<Row>(handle, project);       \
        break;
        ODM_KS7_EXTENT_TABLE(ODM_KS7_X_EXTENT)
#undef ODM_KS7_X_EXTENT
        default:
            break;
    }
    if (handle) handle->release();
    return extent;
}

}  // namespace ODM
