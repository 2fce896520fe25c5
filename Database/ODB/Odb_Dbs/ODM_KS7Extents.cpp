/*
 * Turns a combined point object into the record used for key searches and maps a class id to a
 * newly allocated storage extent, with a factory for the filtered feature iterator between them.
 * The extent switch is generated from two row tables, so an id found in neither gives null.
 */
#include "ODM_KS7Extents.h"

#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FeatureIterator.h"
#include "ODM_KS7RoadScanRows.h"

namespace ODM {

void KS7TechPointRowC::keyRecord(KS7StorageC& storage, const d_ObjectC& object, RecordT& record) {
    auto& point = const_cast<TechnicalPointC&>(static_cast<const TechnicalPointC&>(object));
    KS7MapperRowT<2>::writeRecord(storage, point, record);
    d_RefC<AbstractPointC> abstractPoint = point.getAbstractPoint();
    AbstractPointC* resolved = nullptr;
    // A null reference, or one whose load throws DbErrorC, leaves resolved null, and then only the
    // technical part is written.
    if (!abstractPoint.is_null()) {
        try {
            resolved = abstractPoint.ptr();
        } catch (const DbErrorC&) {
            resolved = nullptr;  // a reference that does not resolve: the technical part alone
        }
    }
    if (resolved) KS7MapperRowT<1>::writeRecord(storage, *resolved, record);
    // The combined record's key is the technical point's.
    if (record.abstractPoint.key == 0) record.abstractPoint.key = record.techPoint.key;
}

KS7IteratorBaseImplC* KS7FeatureRowC::makeFilteredImpl(DbHandleC* handle, uint32_t direction, StorageHookI* hook,
                                                       uint32_t kind, AnyFilterC* rest) {
    return new KS7FeatureFilteredIteratorImplC(handle, direction, hook, kind, rest);
}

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
        ODM_KS7_ROAD_SCAN_EXTENT_TABLE(ODM_KS7_X_EXTENT)
#undef ODM_KS7_X_EXTENT
        default:
            break;
    }
    // The use taken by getDbHandle is given back after the extent's constructor has had the
    // handle, and also when no case matched.
    if (handle) handle->release();
    return extent;
}

}  // namespace ODM
