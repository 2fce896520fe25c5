// Abstract points (class 1). A new abstract point is only queued: it is written with its
// technical point as one combined record (type 28), or alone by the unit of work. Reads go
// through the combined record of the point's key.
#include <cstddef>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7PointMappers.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<1>;
constexpr codec::TextNameT kPointId{RowT::SOURCE, "AbstractPointC::m_wstrPointId"};
constexpr uint16_t ATTRIBUTE_MASK = 0x3FFF;  // bits 14 and 15 are the record store's
uint16_t handleOf(KS7StorageC& storage) { return static_cast<uint16_t>(storage.getProjectHandle()); }

// The cache entry of the point: its own, else the whole record of both parts that a walk
// of the technical points left under the same key.
const KS7StorageCacheEntryC* cachedPoint(KS7StorageC& storage, const ObjectIdC& id) {
    const KS7StorageCacheEntryC* entry = storage.getCache().findOr(id, 2);
    if (!entry || entry->getObjectId().getClassId() == id.getClassId()) return entry;
    if (entry->getSize() != sizeof(KS7_POINTCOMBI)) return nullptr;
    constexpr uint16_t both = KS7_POINT_TECHNICAL | KS7_POINT_ABSTRACT;
    const auto* point = static_cast<const KS7_POINTCOMBI*>(entry->getData());
    return (point->abstractPoint.flags & both) == both ? entry : nullptr;
}

// The point of an abstract part: at most 49 bytes of its id are read, decoded where the point
// holds it. Inline in the finds, as the technical point's.
[[gnu::always_inline]] inline AbstractPointC* pointOf(const KS7_ABSTRACTPOINT& part, const ObjectIdC& id) {
    const auto& pointId = reinterpret_cast<const char(&)[49]>(part.pointId);
    return AbstractPointC::makeStored(id, part.flags & ATTRIBUTE_MASK,
                                      [&pointId](auto& text) { codec::readWText(text, pointId, kPointId); });
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, AbstractPointC& point, KS7_POINTCOMBI& record) {
    // At most 48 bytes of UTF-8 and a NUL; a longer id leaves the record untouched.
    char pointId[49] = {};
    codec::putWText(pointId, point.getPointId(), AbstractPointC::MAX_POINT_ID_SIZE, kPointId);
    KS7_ABSTRACTPOINT& part = record.abstractPoint;
    std::memset(static_cast<void*>(&part), 0, sizeof part);
    part.key = point.peekOid().getKey();
    std::memcpy(part.pointId, pointId, sizeof pointId);
    codec::putInt(part.flags, point.getStatus());
}

AbstractPointC* RowT::readRecord(KS7StorageC&, const KS7_POINTCOMBI& record, const ObjectIdC& id) {
    return pointOf(record.abstractPoint, id);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

void RowT::add(KS7StorageC& storage, AbstractPointC& point) { storage.addPendingAbstractPoint(&point); }

namespace {
// The point of id read from the store (the cache has none): its own frame, out of the cached
// path.
[[gnu::noinline]] d_ObjectC* findStored(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_POINTCOMBI record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const uint16_t handle = handleOf(storage);
    record.abstractPoint.key = id.getKey();
    record.techPoint.key = id.getKey();
    KS7_SetReadOptionTechPoint(handle, 0);
    KS7_POSITION position{};
    const uint32_t rc = KS7_FindPointCoord(handle, &record, &position, RowT::SELECTOR, 1, 0);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc),
                                       "\nd_ObjectC::ObjectIdC.UniqueId   = " + std::to_string(id.getKey()) +
                                           " \nKS7_Find()",
                                       30002, RowT::SOURCE, __LINE__, id);
    KS7_FreeBlobTechPoint(handle, &record.techPoint);
    try {
        return pointOf(record.abstractPoint, id);
    } catch (const DbErrorC& e) {
        throw DbErrorC(e);
    }
}
}  // namespace

// A cached record is read where it lies: both sizes begin with the abstract part. Inline in
// the mapper's Find (the class's mapper is made in this file, below), its only caller.
[[gnu::always_inline]] inline d_ObjectC* RowT::find(KS7StorageC& storage, const ObjectIdC& id) {
    const KS7StorageCacheEntryC* cached = cachedPoint(storage, id);
    if (!cached) return findStored(storage, id);
    if (cached->getSize() != sizeof(KS7_POINTCOMBI) && cached->getSize() != sizeof(KS7_ABSTRACTPOINT))
        MapperCheckerC::refuseCachedSize(id, RowT::SOURCE, __LINE__);
    static_assert(offsetof(KS7_POINTCOMBI, abstractPoint) == 0);
    try {
        return pointOf(*static_cast<const KS7_ABSTRACTPOINT*>(cached->getData()), id);
    } catch (const DbErrorC& e) {
        throw DbErrorC(e);
    }
}

// An update rewrites the point in every record that carries it; bit 0 of the attribute
// deletes it logically (the record stays with its deleted bit).
void RowT::update(KS7StorageC& storage, AbstractPointC& point) {
    KS7_POINTCOMBI record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    writeRecord(storage, point, record);
    const bool deleted = (record.abstractPoint.flags & 1u) != 0;
    const int32_t rc = deleted ? KS7_DeleteAbstractPoint(handleOf(storage), &record.abstractPoint)
                               : KS7_UpdateAbstractPoint(handleOf(storage), &record.abstractPoint);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(
            rc, MapperCheckerC::keyText("", point.peekOid()) + (deleted ? "KS7_DeleteAbstractPoint()" : "KS7_Update()"),
            40002, SOURCE, __LINE__, point.peekOid());
}

void KS7PointMappersC::insertRecord(KS7StorageC& storage, AbstractPointC* point) {
    MapperCheckerC::checkAdd("", storage, RowT::CLASS_ID, point);
    KS7_POINTCOMBI record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    RowT::writeRecord(storage, *point, record);
    const int32_t rc = KS7_AddAbstractPoint(handleOf(storage), &record.abstractPoint);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_Add()", 40001, RowT::SOURCE, __LINE__, point->peekOid());
    // The store may give the point another key than the reserved one.
    if (record.abstractPoint.key != 0 && record.abstractPoint.key != point->peekOid().getKey())
        point->setOid(codec::objectIdOf(storage, RowT::CLASS_ID, record.abstractPoint.key));
}

// The class's mapper is made in this file, beside the row's find, so that its Find and that
// find compile as one function.
ClassMapperI* RowT::makeMapper(KS7StorageC& storage) { return new KS7MapperC<RowT::CLASS_ID>(storage); }

void RowT::delByKey(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_ABSTRACTPOINT record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = id.getKey();
    const int32_t rc = KS7_DelByKeyAbstractPoint(handleOf(storage), &record);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_DelByKey()", 40003, SOURCE, __LINE__, id);
}

}  // namespace ODM
