// Technical points (class 2) in the technical-point part of a combined record. A technical
// point whose abstract point is still queued is written with it as one combined record in
// which both parts carry the technical point's key; otherwise it is written alone.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7GPSMeasDataContainer.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<2>;
constexpr codec::TextNameT kResult{RowT::SOURCE, "TechnicalPointC::m_oResult"};
constexpr uint32_t ABSTRACT_POINT = 1;
uint16_t handleOf(KS7StorageC& storage) { return static_cast<uint16_t>(storage.getProjectHandle()); }

// The bag bytes of a written record are the writer's; released however the write ends.
struct WrittenRecordT {
    KS7_POINTCOMBI value;
    WrittenRecordT() { std::memset(static_cast<void*>(&value), 0, sizeof value); }
    ~WrittenRecordT() { codec::freeBlob(value.techPoint.dataBlockLength, value.techPoint.dataBlock); }
    WrittenRecordT(const WrittenRecordT&) = delete;
    WrittenRecordT& operator=(const WrittenRecordT&) = delete;
};

ObjectIdC idOf(KS7StorageC& storage, uint32_t classId, uint32_t key) {
    return codec::objectIdOf(storage, classId, key);
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, TechnicalPointC& point, KS7_POINTCOMBI& record) {
    KS7_TECHPOINT& r = record.techPoint;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    point.prepareReferences();
    r.key = point.peekOid().getKey();
    codec::putRef(r.abstractPointKey, point.getAbstractPoint());
    codec::putRef(r.applicationKey, point.getApplication());
    if (auto* gps = dynamic_cast<KS7GPSMeasDataContainerC*>(point.peekGPSMeasDataContainer())) {
        r.value32 = gps->getReference().offset;
        std::memcpy(r.code33, gps->getReference().extension, sizeof r.code33);
    }
    r.status = point.getStatus();
    const PositionC position = point.getPosition();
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

TechnicalPointC* RowT::readRecord(KS7StorageC& storage, const KS7_POINTCOMBI& record, const ObjectIdC& id) {
    const KS7_TECHPOINT& r = record.techPoint;
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, r.dataBlockLength, r.dataBlock));
    PositionC position;
    position.setCRS(codec::getCrs(r.classB, r.positionType, r.heightFlag));
    position.setCoordinatePoint(codec::readCoordinateBlock(r.coordY, r.coordX, r.coordZ));
    position.setCoordinateQuality(codec::readQualityBlock(r.byte22, r.quality1, r.quality2, r.quality3, r.quality4,
                                                          r.quality5, r.quality6, r.quality7));
    position.setUndulationMemento(codec::readUndulationMemento(r.float20, r.byte21, r.flags9));
    position.setCoordinateClass(r.classA);
    position.setPositionType(r.byte30);
    position.setSourceKind(r.byte13);
    position.setReserve(r.byte31);
    position.setSourceFlag(r.byte12);
    GpsMeasReferenceT reference;
    reference.offset = r.value32;
    std::memcpy(reference.extension, r.code33, sizeof r.code33);
    reference.extension[3] = 0;
    GPSMeasDataContainerC* gps = nullptr;
    if (!reference.isNull()) {
        DbHandleC* handle = storage.getDbHandle();
        gps = new KS7GPSMeasDataContainerC(handle, &reference, nullptr);
        if (handle) handle->release();
    }
    return new TechnicalPointC(id, codec::getRef<AbstractPointC>(storage, r.abstractPointKey), position, r.time,
                               codec::getRef<ApplicationC>(storage, r.applicationKey), r.status,
                               codec::getInt<uint32_t>(r.byte11), bag.release(), gps);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

void RowT::add(KS7StorageC& storage, TechnicalPointC& point) {
    const uint32_t key = point.peekOid().getKey();
    WrittenRecordT record;
    auto* abstractPoint = dynamic_cast<AbstractPointC*>(point.getAbstractPoint().peekObject());
    const bool combined = storage.removePendingAbstractPoint(abstractPoint);
    if (combined) KS7MapperRowT<ABSTRACT_POINT>::writeRecord(storage, *abstractPoint, record.value);
    writeRecord(storage, point, record.value);
    int32_t rc = 0;
    if (combined) {
        // The abstract point takes the technical point's key; its own goes back to the reserve.
        storage.releaseReservedPrimaryKey(static_cast<int32_t>(ABSTRACT_POINT), abstractPoint->peekOid().getKey());
        record.value.abstractPoint.key = key;
        record.value.techPoint.abstractPointKey = key;
        abstractPoint->setOid(idOf(storage, ABSTRACT_POINT, key));
        point.takeAbstractPoint(d_RefC<AbstractPointC>(d_Ref_AnyC(abstractPoint)));
        rc = KS7_AddPointCombi(handleOf(storage), &record.value, 0, 0);
    } else {
        auto& changed = storage.getChangedAbstractPointKeys();
        auto moved = changed.find(record.value.techPoint.abstractPointKey);
        if (moved != changed.end()) {
            record.value.techPoint.abstractPointKey = moved->second;
            point.takeAbstractPoint(
                d_RefC<AbstractPointC>(d_Ref_AnyC(idOf(storage, ABSTRACT_POINT, moved->second))));
        }
        rc = KS7_AddTechPoint(handleOf(storage), &record.value.techPoint, 0, 0);
        if (rc == 0 && record.value.techPoint.key != key) {
            storage.releaseReservedPrimaryKey(static_cast<int32_t>(CLASS_ID), key);
            point.setOid(idOf(storage, CLASS_ID, record.value.techPoint.key));
        }
    }
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(rc, "KS7_Add()", rc == 3370 ? 20100 : 40001, SOURCE, __LINE__,
                                       point.peekOid());
}

d_ObjectC* RowT::find(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_POINTCOMBI record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const uint16_t handle = handleOf(storage);
    bool fromStore = false;
    if (const KS7StorageCacheEntryC* cached = storage.getCache().find(id)) {
        if (cached->getSize() == sizeof(KS7_POINTCOMBI))
            std::memcpy(static_cast<void*>(&record), cached->getData(), sizeof record);
        else if (cached->getSize() == sizeof(KS7_TECHPOINT))
            std::memcpy(static_cast<void*>(&record.techPoint), cached->getData(), sizeof record.techPoint);
        else
            raiseError(20005, MapperCheckerC::keyText("", id) + "The cache returned an object of wrong size.\n", "",
                       SOURCE, __LINE__);
    } else {
        record.techPoint.key = id.getKey();
        KS7_SetReadOptionTechPoint(handle, 0);
        KS7_POSITION position{};
        const uint32_t rc = KS7_FindTechPoint(handle, &record.techPoint, &position, SELECTOR, 1, 0);
        if (rc != 0)
            KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc), "KS7_Find()", 30002, SOURCE, __LINE__, id);
        fromStore = true;
    }
    try {
        TechnicalPointC* point = readRecord(storage, record, id);
        if (fromStore) KS7_FreeBlobTechPoint(handle, &record.techPoint);
        return point;
    } catch (const DbErrorC& e) {
        if (fromStore) KS7_FreeBlobTechPoint(handle, &record.techPoint);
        throw DbErrorC(e);
    }
}

// A technical point with bit 0 of its status set is deleted logically; a failed delete
// leaves the record and the container untouched. The record layer has no other
// technical-point update: 20001.
void RowT::update(KS7StorageC& storage, TechnicalPointC& point) {
    WrittenRecordT record;
    writeRecord(storage, point, record.value);
    if ((record.value.techPoint.status & 1u) == 0) raiseError(20001, "", "", SOURCE, __LINE__);
    const int32_t rc = KS7_DeleteTechnicalPoint(handleOf(storage), &record.value.techPoint);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(rc, "KS7_DeleteTechnicalPoint()", 40002, SOURCE, __LINE__, point.peekOid());
}

void RowT::delByKey(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_TECHPOINT record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = id.getKey();
    const int32_t rc = KS7_DelByKeyTechPoint(handleOf(storage), &record);
    KS7_FreeBlobTechPoint(handleOf(storage), &record);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_DelByKey()", 40003, SOURCE, __LINE__, id);
}

}  // namespace ODM
