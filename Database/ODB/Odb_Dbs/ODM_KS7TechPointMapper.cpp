// Technical points (class 2) in the technical-point part of a combined record. A technical
// point whose abstract point is still queued is written with it as one combined record in
// which both parts carry the technical point's key; otherwise it is written alone.
#include <cstddef>
#include <optional>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7GPSMeasDataContainer.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7PointMappers.h"
#include "ODM_KS7RecordCodec.h"
#include "ODM_Transaction.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<2>;
constexpr codec::TextNameT kResult{RowT::SOURCE, "TechnicalPointC::m_oResult"};
constexpr uint32_t ABSTRACT_POINT = 1;
uint16_t handleOf(KS7StorageC& storage) { return static_cast<uint16_t>(storage.getProjectHandle()); }

// The bag bytes of a written record are the writer's; released however the write ends.
// The writers clear the part they fill (writeRecord), so that the record clears only what
// no writer does: the bag, which it releases even when no writer ran, and the bytes between
// the parts.
struct WrittenRecordT {
    KS7_POINTCOMBI value;
    WrittenRecordT() {
        constexpr size_t gap = offsetof(KS7_POINTCOMBI, techPoint) - sizeof(KS7_ABSTRACTPOINT);
        std::memset(reinterpret_cast<char*>(&value) + sizeof(KS7_ABSTRACTPOINT), 0, gap);
        value.techPoint.dataBlockLength = 0;
        value.techPoint.dataBlock = nullptr;
    }
    ~WrittenRecordT() { codec::freeBlob(value.techPoint.dataBlockLength, value.techPoint.dataBlock); }
    WrittenRecordT(const WrittenRecordT&) = delete;
    WrittenRecordT& operator=(const WrittenRecordT&) = delete;
};

ObjectIdC idOf(KS7StorageC& storage, uint32_t classId, uint32_t key) {
    return codec::objectIdOf(storage, classId, key);
}

// The GNSS data a write hands to the store: those of a container of the storage's kind
// that holds data, when the record has no raw record for them yet (or, on an update, when
// the data or the position changed).
struct MeasurementT {
    KS7GPSMeasDataContainerC* container = nullptr;
    // Made only for data that go to the store (most points carry none).
    std::optional<SDI::GPSMeasDataImplC> data;
    bool passed = false;
    bool newRecord = false;

    MeasurementT(TechnicalPointC& point, bool update) {
        container = dynamic_cast<KS7GPSMeasDataContainerC*>(point.peekGPSMeasDataContainer());
        if (!container || !container->hasData()) return;
        const bool unstored = container->getReference().isNull();
        newRecord = unstored || (update && container->isModified());
        passed = newRecord || (update && point.isPositionModified());
        if (passed) container->getData(&data.emplace());
    }
    const void* argument() const { return passed ? &*data : nullptr; }
    // Changed data get a raw record of their own: the record's old reference is dropped
    // so the store asks for a new one.
    void prepare(KS7_TECHPOINT& record) const {
        if (!newRecord) return;
        record.value32 = 0;
        std::memset(record.code33, 0, sizeof record.code33);
    }
    // The reference the store gave the data.
    void takeReference(const KS7_TECHPOINT& record) const {
        if (!newRecord) return;
        GpsMeasReferenceT reference;
        reference.offset = record.value32;
        std::memcpy(reference.extension, record.code33, 3);
        container->setReference(reference);
    }
};

// The object a reference names when it is in memory: its own, or the transaction's.
d_ObjectC* loadedObject(const d_Ref_AnyC& ref) {
    if (d_ObjectC* object = ref.peekObject()) return object;
    d_TransactionC* transaction = d_TransactionC::current();
    return transaction && !ref.is_null() ? transaction->findInMap(ref.peekOid()) : nullptr;
}

// The key of an abstract point after the moves of its technical points.
uint32_t redirected(KS7StorageC& storage, uint32_t key) {
    auto& changed = storage.getChangedAbstractPointKeys();
    auto moved = changed.find(key);
    return moved == changed.end() ? key : moved->second;
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, TechnicalPointC& point, KS7_POINTCOMBI& record) {
    KS7_TECHPOINT& r = record.techPoint;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    point.prepareReferences();
    r.key = point.peekOid().getKey();
    codec::putRef(r.abstractPointKey, point.peekAbstractPoint());
    codec::putRef(r.applicationKey, point.peekApplication());
    if (auto* gps = dynamic_cast<KS7GPSMeasDataContainerC*>(point.peekGPSMeasDataContainer())) {
        r.value32 = gps->getReference().offset;
        std::memcpy(r.code33, gps->getReference().extension, sizeof r.code33);
    }
    r.status = point.getStatus();
    const PositionC& position = point.getPosition();
    r.flags9 = codec::undulationFlag(position);
    codec::putInt(r.classA, position.getCoordinateClass());
    codec::putInt(r.byte30, position.getPositionType());
    codec::putInt(r.byte11, point.getFlags());
    codec::putInt(r.byte13, position.getSourceKind());
    codec::putInt(r.byte31, position.getReserve());
    codec::putInt(r.byte12, position.getSourceFlag());
    codec::putCrs(r.classB, r.positionType, r.heightFlag, position.getCRS());
    r.time = point.getTime();
    codec::writeCoordinateBlock({r.coordY, r.coordX, r.coordZ, r.float20, r.byte21}, position);
    codec::writeQualityBlock(
        {r.byte22, r.quality1, r.quality2, r.quality3, r.quality4, r.quality5, r.quality6, r.quality7},
        position.getCoordinateQuality());
    codec::putResult(r.dataBlockLength, r.dataBlock, point.peekGenericResult(), kResult);
}

namespace {
// The stored position of a technical part, written into a point's own position field by
// field (the codec's blocks, without their temporaries).
void readPosition(const KS7_TECHPOINT& r, PositionC& position) {
    CoordinateReferenceSystemC& crs = position.getCRS();
    crs.setSystemKind(r.positionType);
    crs.setDatumKind(r.classB);
    crs.setHeightKind(r.heightFlag);
    position.getCoordinatePoint().set(r.coordY, r.coordX, r.coordZ);
    CoordinateQualityC& quality = position.getCoordinateQuality();
    quality.setScaleFactor(r.quality1);
    quality.getQMatrix().set(r.quality2, r.quality3, r.quality4, r.quality5, r.quality6, r.quality7);
    quality.setComponentMask(r.byte22);
    UndulationMementoC& undulation = position.getUndulationMemento();
    undulation.setUndulation(r.float20);
    undulation.setDatumKind(r.byte21);
    undulation.setValid((r.flags9 & codec::UNDULATION_VALID) ? 1 : 0);
    position.setCoordinateClass(r.classA);
    position.setPositionType(r.byte30);
    position.setSourceKind(r.byte13);
    position.setReserve(r.byte31);
    position.setSourceFlag(r.byte12);
}

// The reference of the GNSS data a technical part names (null for none).
GpsMeasReferenceT gpsReferenceOf(const KS7_TECHPOINT& r) {
    GpsMeasReferenceT reference;
    reference.offset = r.value32;
    std::memcpy(reference.extension, r.code33, sizeof r.code33);
    reference.extension[3] = 0;
    return reference;
}

// The point of a technical part with the parts given (a bag, GNSS data, or none): inline
// in both callers, so that the plain one writes no parts.
[[gnu::always_inline]] inline TechnicalPointC* pointWith(KS7StorageC& storage, const KS7_TECHPOINT& r,
                                                         const ObjectIdC& id, GenericResultC* result,
                                                         GPSMeasDataContainerC* gps) {
    static_assert(EntityTraitsC<ApplicationC>::classId == CID_APPLICATION && ABSTRACT_POINT == CID_ABSTRACT_POINT);
    return TechnicalPointC::makeStored(id, {storage.peekDbHandle(), r.abstractPointKey, r.applicationKey}, r.time,
                                       r.status, codec::getInt<uint32_t>(r.byte11), result, gps,
                                       [&r](PositionC& position) { readPosition(r, position); });
}

// pointOf of a part with a bag or GNSS data: those parts made first, out of the plain path.
[[gnu::noinline]] TechnicalPointC* pointWithParts(KS7StorageC& storage, const KS7_TECHPOINT& r, const ObjectIdC& id) {
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, r.dataBlockLength, r.dataBlock));
    const GpsMeasReferenceT reference = gpsReferenceOf(r);
    GPSMeasDataContainerC* gps =
        reference.isNull() ? nullptr : new KS7GPSMeasDataContainerC(storage.peekDbHandle(), &reference, nullptr);
    return pointWith(storage, r, id, bag.release(), gps);
}

// The point of a record's technical part (the thread's spare point when it has one); the
// position is built in place and the references from the keys under the storage's handle.
// A part without bag and GNSS data (most points) takes neither.
TechnicalPointC* pointOf(KS7StorageC& storage, const KS7_TECHPOINT& r, const ObjectIdC& id) {
    if ((r.dataBlockLength != 0 && r.dataBlock) || !gpsReferenceOf(r).isNull()) return pointWithParts(storage, r, id);
    return pointWith(storage, r, id, nullptr, nullptr);
}
}  // namespace

TechnicalPointC* RowT::readRecord(KS7StorageC& storage, const KS7_POINTCOMBI& record, const ObjectIdC& id) {
    return pointOf(storage, record.techPoint, id);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

void RowT::add(KS7StorageC& storage, TechnicalPointC& point) {
    const uint32_t key = point.peekOid().getKey();
    WrittenRecordT record;
    auto* abstractPoint = pointCast<AbstractPointC>(point.peekAbstractPoint().peekObject());
    const bool combined = storage.removePendingAbstractPoint(abstractPoint);
    if (combined) KS7MapperRowT<ABSTRACT_POINT>::writeRecord(storage, *abstractPoint, record.value);
    writeRecord(storage, point, record.value);
    const MeasurementT gps(point, false);
    gps.prepare(record.value.techPoint);
    const PositionC& position = point.getPosition();
    int32_t rc = 0;
    if (combined) {
        // The abstract point takes the technical point's key; its own goes back to the reserve.
        // A queued point is a new one, written clean by its run and in no object map under
        // the key it was reserved (the map takes new objects only after their commit), so it
        // takes the key as written, without asking the transaction to re-key it.
        storage.releaseReservedPrimaryKey(static_cast<int32_t>(ABSTRACT_POINT), abstractPoint->peekOid().getKey());
        record.value.abstractPoint.key = key;
        record.value.techPoint.abstractPointKey = key;
        abstractPoint->takeStoredId(idOf(storage, ABSTRACT_POINT, key));
        if (!point.retakeAbstractPointId(abstractPoint))
            point.takeAbstractPoint(d_RefC<AbstractPointC>(d_Ref_AnyC(abstractPoint)));
        rc = KS7_AddPointCombi(handleOf(storage), &record.value, gps.argument(), &position);
    } else {
        auto& changed = storage.getChangedAbstractPointKeys();
        auto moved = changed.find(record.value.techPoint.abstractPointKey);
        if (moved != changed.end()) {
            record.value.techPoint.abstractPointKey = moved->second;
            point.takeAbstractPoint(
                d_RefC<AbstractPointC>(d_Ref_AnyC(idOf(storage, ABSTRACT_POINT, moved->second))));
        }
        rc = KS7_AddTechPoint(handleOf(storage), &record.value.techPoint, gps.argument(), &position);
        if (rc == 0 && record.value.techPoint.key != key) {
            storage.releaseReservedPrimaryKey(static_cast<int32_t>(CLASS_ID), key);
            point.setOid(idOf(storage, CLASS_ID, record.value.techPoint.key));
        }
    }
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(rc, "KS7_Add()", rc == 3370 ? 20100 : 40001, SOURCE, __LINE__,
                                       point.peekOid());
    gps.takeReference(record.value.techPoint);
}

void KS7PointMappersC::addCombined(KS7StorageC& storage, AbstractPointC* abstractPoint, TechnicalPointC* techPoint) {
    MapperCheckerC::checkAdd("", storage, RowT::CLASS_ID, techPoint);
    if (!abstractPoint || !techPoint) raiseError(20003, "AP or TP is NULL\n", "", RowT::SOURCE, __LINE__);
    WrittenRecordT record;
    KS7MapperRowT<ABSTRACT_POINT>::writeRecord(storage, *abstractPoint, record.value);
    RowT::writeRecord(storage, *techPoint, record.value);
    const uint32_t key = techPoint->peekOid().getKey();
    record.value.abstractPoint.key = key;
    record.value.techPoint.abstractPointKey = key;
    const int32_t rc = KS7_AddPointCombi(handleOf(storage), &record.value, nullptr, nullptr);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(rc, "KS7_Add( AP + TP: combi-record )", 40001, RowT::SOURCE, __LINE__,
                                       techPoint->peekOid());
}

namespace {
// The point of id read from the store (the cache has none): its own frame, out of the cached
// path.
[[gnu::noinline]] d_ObjectC* findStored(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_TECHPOINT record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const uint16_t handle = handleOf(storage);
    record.key = id.getKey();
    KS7_SetReadOptionTechPoint(handle, 0);
    KS7_POSITION position{};
    const uint32_t rc = KS7_FindTechPoint(handle, &record, &position, RowT::SELECTOR, 1, 0);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc), "KS7_Find()", 30002, RowT::SOURCE, __LINE__, id);
    try {
        TechnicalPointC* point = pointOf(storage, record, id);
        KS7_FreeBlobTechPoint(handle, &record);
        return point;
    } catch (const DbErrorC& e) {
        KS7_FreeBlobTechPoint(handle, &record);
        throw DbErrorC(e);
    }
}
}  // namespace

// A cached record is read where it lies (its block stays the entry's).
d_ObjectC* RowT::find(KS7StorageC& storage, const ObjectIdC& id) {
    const KS7StorageCacheEntryC* cached = storage.getCache().find(id);
    if (!cached) return findStored(storage, id);
    const KS7_TECHPOINT* part = nullptr;
    if (cached->getSize() == sizeof(KS7_POINTCOMBI))
        part = &static_cast<const KS7_POINTCOMBI*>(cached->getData())->techPoint;
    else if (cached->getSize() == sizeof(KS7_TECHPOINT))
        part = static_cast<const KS7_TECHPOINT*>(cached->getData());
    else
        MapperCheckerC::refuseCachedSize(id, RowT::SOURCE, __LINE__);
    try {
        return pointOf(storage, *part, id);
    } catch (const DbErrorC& e) {
        throw DbErrorC(e);
    }
}

// An update: a queued abstract point is stored first (alone); bit 0 of the status deletes
// the point logically (a failed delete leaves record and container untouched); otherwise
// the record is rewritten. A point moved away from the abstract point whose key it carried
// leaves that abstract point with a new key, found by its point id afterwards and entered
// in the table of changed keys for later writes.
void RowT::update(KS7StorageC& storage, TechnicalPointC& point) {
    const uint16_t handle = handleOf(storage);
    auto* abstractPoint = dynamic_cast<AbstractPointC*>(point.peekAbstractPoint().peekObject());
    if (abstractPoint && storage.removePendingAbstractPoint(abstractPoint)) {
        KS7PointMappersC::insertRecord(storage, abstractPoint);
        point.prepareReferences();
    }
    const bool moved = point.hasAbstractPointChanged();
    const d_RefC<AbstractPointC> previous = point.getPreviousAbstractPoint();
    KS7_ABSTRACTPOINT old;
    std::memset(static_cast<void*>(&old), 0, sizeof old);
    uint32_t previousKey = 0;
    if (moved) {
        previousKey = redirected(storage, previous.getKey());
        old.key = previousKey;
        KS7_SetReadOptionTechPoint(handle, 0);
        KS7_POSITION position{};
        const uint32_t rc = KS7_FindAbstractPoint(handle, &old, &position, SELECTOR, 1, 0);
        if (rc != 0)
            KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc),
                                           "KS7_Find( OldAP ) : Cannot change pkey of AP after move of TP.", 30002,
                                           SOURCE, __LINE__, previous.peekOid());
    }
    WrittenRecordT record;
    writeRecord(storage, point, record.value);
    KS7_TECHPOINT& part = record.value.techPoint;
    if ((part.status & 1u) != 0) {
        const int32_t rc = KS7_DeleteTechnicalPoint(handle, &part);
        if (rc != 0)
            KS7ReturnCodeTextC::throwError(rc, "KS7_DeleteTechnicalPoint()", 40002, SOURCE, __LINE__, point.peekOid());
        return;
    }
    const MeasurementT gps(point, true);
    gps.prepare(part);
    const PositionC& position = point.getPosition();
    const uint32_t target = redirected(storage, part.abstractPointKey);
    if (target != part.abstractPointKey) {
        part.abstractPointKey = target;
        point.takeAbstractPoint(d_RefC<AbstractPointC>(d_Ref_AnyC(idOf(storage, ABSTRACT_POINT, target))));
    }
    const int32_t rc = KS7_UpdateTechPoint(handle, &part, gps.argument(), &position);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_Update()", 40002, SOURCE, __LINE__, point.peekOid());
    gps.takeReference(part);
    if (!moved) return;
    // The old abstract point by its point id: its key now.
    KS7_ABSTRACTPOINT found;
    std::memset(static_cast<void*>(&found), 0, sizeof found);
    std::memcpy(found.pointId, old.pointId, 48);
    KS7_SetReadOptionTechPoint(handle, 0);
    KS7_POSITION position2{};
    const uint32_t frc = KS7_FindAbstractPoint(handle, &found, &position2, 6, 1, 0);
    if (frc != 0)
        KS7ReturnCodeTextC::throwError(static_cast<int32_t>(frc),
                                       "KS7_Find( OldAP ) : The previous AP of the moved TP cannot be found.", 30002,
                                       SOURCE, __LINE__, ObjectIdC());
    if (auto* inMemory = dynamic_cast<AbstractPointC*>(loadedObject(previous)))
        inMemory->setOid(idOf(storage, ABSTRACT_POINT, found.key));
    storage.getChangedAbstractPointKeys()[previousKey] = found.key;
}

// The class's mapper is made in this file, beside the row's find, so that its Find and that
// find compile as one function.
ClassMapperI* RowT::makeMapper(KS7StorageC& storage) { return new KS7MapperC<RowT::CLASS_ID>(storage); }

void RowT::delByKey(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_TECHPOINT record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = id.getKey();
    const int32_t rc = KS7_DelByKeyTechPoint(handleOf(storage), &record);
    KS7_FreeBlobTechPoint(handleOf(storage), &record);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_DelByKey()", 40003, SOURCE, __LINE__, id);
}

}  // namespace ODM
