// Free codes (class 40) as KS7_FREECODE records (type 33): a plain row of the mapper frame.
// The code instances of a free code are code-instance records of their own.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<40>;
}  // namespace

void RowT::writeRecord(KS7StorageC&, FreeCodeC& code, KS7_FREECODE& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = code.peekOid().getKey();
    // An application created in the same transaction carries its key after the refresh.
    code.prepareReferences();
    codec::putRef(record.field0, code.getApplication());
    record.time = code.getTime();
}

FreeCodeC* RowT::readRecord(KS7StorageC& storage, const KS7_FREECODE& record, const ObjectIdC& id) {
    return new FreeCodeC(id, record.time, codec::getRef<ApplicationC>(storage, record.field0));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
