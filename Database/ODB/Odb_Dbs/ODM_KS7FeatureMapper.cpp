// Features (class 19) as KS7_FEATURE records (type 9). The record is the record layer's
// class with a geometry holder: one is constructed per operation, never cleared by hand.
// The geometry is written with the record and loaded on demand: Find builds the feature
// without it, and the feature's first request comes back through the transaction to this
// mapper's loadGeometry.
#include <string>

#include "GMP_Geometry.h"
#include "ODM_KS7DisplayAttributes.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"
#include "access/KS7_FeatureRead.h"
#include "access/KS7_InsertFeature.h"
#include "table/KS7_Table.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<19>;
constexpr codec::TextNameT kId{RowT::SOURCE, "FeatureC::wstrId"};
constexpr codec::TextNameT kBag{RowT::SOURCE, "FeatureC::m_oResult"};
// The further integer attribute of a read feature has no record field.
constexpr uint32_t NO_FIXED_NUMBER = static_cast<uint32_t>(-1);

uint16_t handleOf(KS7StorageC& storage) { return static_cast<uint16_t>(storage.getProjectHandle()); }

// A feature record and who owns its bag buffer: the writer's malloc buffer is freed here,
// a record from the store or the cache (whose assignment copies the bag) by the store's
// release; every way out of an operation releases it.
struct FeatureRecordT {
    enum class OwnerT { NONE, WRITER, STORE };
    KS7_FEATURE value;
    OwnerT owner = OwnerT::NONE;
    uint16_t handle = 0;
    FeatureRecordT() = default;
    FeatureRecordT(const FeatureRecordT&) = delete;
    FeatureRecordT& operator=(const FeatureRecordT&) = delete;
    ~FeatureRecordT() { release(); }
    void release() {
        if (owner == OwnerT::WRITER) codec::freeBlob(value.dataBlockLength, value.dataBlock);
        else if (owner == OwnerT::STORE) KS7_FreeBlobFeature(handle, &value);
        owner = OwnerT::NONE;
    }
};

// The record of an id: a cache entry of the record's size (copied by the record's
// assignment), else the store's record. 20005 for a cache entry of another size.
void fetch(KS7StorageC& storage, const ObjectIdC& id, FeatureRecordT& record) {
    record.handle = handleOf(storage);
    if (const KS7StorageCacheEntryC* cached = storage.getCache().find(id)) {
        if (cached->getSize() != sizeof(KS7_FEATURE))
            MapperCheckerC::refuseCachedSize(id, RowT::SOURCE, __LINE__);
        record.value = *static_cast<const KS7_FEATURE*>(cached->getData());
        record.owner = FeatureRecordT::OwnerT::STORE;
        return;
    }
    record.value.key = id.getKey();
    KS7_SetReadOption(RowT::RECORD_TYPE, record.handle, 0);
    KS7_POSITION position{};
    const uint32_t rc = KS7_FindFeature(record.handle, &record.value, &position, RowT::SELECTOR, 1);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc), "KS7_Find()", 30002, RowT::SOURCE, __LINE__, id);
    record.owner = FeatureRecordT::OwnerT::STORE;
}

// The frame's mapper of class 19, which also loads a feature's geometry for the transaction.
class KS7FeatureMapperC final : public KS7MapperC<19>, public FeatureGeometryLoaderI {
public:
    explicit KS7FeatureMapperC(KS7StorageC& storage) : KS7MapperC<19>(storage), m_oStorage(storage) {}

    // The stored geometry of a feature with one reference for the caller, or null when the
    // record holds none.
    GMP::GeometryC* loadGeometry(const ObjectIdC& id) override {
        ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
        MapperCheckerC::checkFind("", m_oStorage, RowT::CLASS_ID, id);
        FeatureRecordT record;
        fetch(m_oStorage, id, record);
        GMP::RefPtrC<GMP::GeometryC> geometry;
        const uint16_t rc = record.value.GetGeometry(geometry);
        if (rc == KS7_RC_NO_RECORD) return nullptr;  // no geometry: no error
        if (rc != 0) {
            try {
                // Damage, or a failed read or write of the geometry's file (the job's X24, the
                // scratch file), is said as such, with the file, not as a reference that is
                // wrong.
                if (rc == KS7_RC_INVALID && (KS7_LastDamagedFile()[0] || KS7_LastWriteFailure(nullptr, nullptr)))
                    KS7ReturnCodeTextC::throwError(rc, "Cannot read geometry; KS7_FEATURE.GetGeometry()", 20013,
                                                   RowT::SOURCE, __LINE__, id);
                raiseError(20013,
                           "Cannot read geometry reference; KS7_FEATURE.GetGeometry() returns " +
                               std::to_string(static_cast<int32_t>(rc)) + " \n",
                           "", RowT::SOURCE, __LINE__);
            } catch (const DbErrorC& e) {
                record.release();
                throw DbErrorC(e);
            }
        }
        GMP::GeometryC* out = geometry.Get();
        if (out) out->AddRef();
        return out;
    }

private:
    KS7StorageC& m_oStorage;
};
}  // namespace

ClassMapperI* RowT::makeMapper(KS7StorageC& storage) { return new KS7FeatureMapperC(storage); }

// Fills a freshly constructed record: the geometry goes into the record's holder (an
// unloaded geometry of a stored feature is loaded first, so it is written back unchanged).
void RowT::writeRecord(KS7StorageC&, FeatureC& feature, KS7_FEATURE& record) {
    feature.prepareReferences();
    record.key = feature.peekOid().getKey();
    GMP::RefPtrC<GMP::GeometryC> geometry;
    geometry.Attach(feature.getGeometry());
    if (GMP::GeometryC* g = geometry.Get()) g->Release();  // getGeometry's reference, now the RefPtrC's
    const uint16_t rc = record.SetGeometry(geometry.Get());
    if (rc != 0)
        raiseError(20013,
                   "Cannot store geometry reference; KS7_FEATURE.SetGeometry() returns " +
                       std::to_string(static_cast<int32_t>(rc)) + " \n",
                   "", SOURCE, __LINE__);
    char id[sizeof record.id] = {};
    codec::putWText(id, feature.getId(), FeatureC::MAX_ID_SIZE, kId);
    codec::putResult(record.dataBlockLength, record.dataBlock, feature.peekGenericResult(), kBag);
    writeDisplayFields(feature.getDisplayAttributes(), record);
    codec::putRef(record.applicationKey, feature.getApplication());
    std::memcpy(record.id, id, sizeof id);
    record.value1 = feature.getFirstValue();
    record.value2 = feature.getSecondValue();
    record.byteAttribute = feature.getByteAttribute();
    record.geometryType = feature.getGeometryKey();
    codec::putInt(record.kind, feature.getFirstKind());
    record.flags = feature.getFlags();
}

// The feature without its geometry, marked to load it on first request.
FeatureC* RowT::readRecord(KS7StorageC& storage, const KS7_FEATURE& record, const ObjectIdC& id) {
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, record.dataBlockLength, record.dataBlock));
    const auto featureId = codec::getWText<FeatureC::MAX_ID_SIZE>(record.id, kId);
    return new FeatureC(id, featureId.c_str(), codec::getRef<ApplicationC>(storage, record.applicationKey),
                        record.value1, record.value2, record.byteAttribute, codec::getInt<uint32_t>(record.kind),
                        record.flags, readDisplayFields(record), bag.release(), NO_FIXED_NUMBER,
                        record.geometryType);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

namespace {
// Add and Update: the record written, the store call, the bag buffer freed whatever the call
// answered; a failure raises with the operation's text and default code. Returns the
// geometry type the store wrote.
uint32_t writeFeature(KS7StorageC& storage, FeatureC& feature, int32_t (*store)(uint16_t, KS7_FEATURE*),
                      const char* text, int32_t defaultCode) {
    FeatureRecordT record;
    record.owner = FeatureRecordT::OwnerT::WRITER;
    RowT::writeRecord(storage, feature, record.value);
    const int32_t rc = store(handleOf(storage), &record.value);
    record.release();
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, text, defaultCode, RowT::SOURCE, __LINE__, feature.peekOid());
    return record.value.geometryType;
}
}  // namespace

void RowT::add(KS7StorageC& storage, FeatureC& feature) {
    // What the store wrote: the feature learns its geometry type without being marked.
    feature.setGeometryKey(writeFeature(storage, feature, &KS7_AddFeature, "KS7_Add()", 40001));
}

// The feature keeps the geometry type it had.
void RowT::update(KS7StorageC& storage, FeatureC& feature) {
    writeFeature(storage, feature, &KS7_UpdateFeature, "KS7_Update()", 40002);
}

d_ObjectC* RowT::find(KS7StorageC& storage, const ObjectIdC& id) {
    FeatureRecordT record;
    fetch(storage, id, record);
    try {
        return readRecord(storage, record.value, id);
    } catch (const DbErrorC& e) {
        record.release();
        throw DbErrorC(e);  // a plain database error, whatever kind the reader raised
    }
}

void RowT::delByKey(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_FEATURE record;
    record.key = id.getKey();
    const int32_t rc = KS7_DelByKeyFeature(handleOf(storage), &record);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_DelByKey()", 40003, SOURCE, __LINE__, id);
}

}  // namespace ODM
