// Transformation sets (class 17) as KS7_TRANSFORMATIONSET records (type 20): the name, the
// value, three bytes and the keys of the seven objects the set ties together.
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<17>;
constexpr codec::TextNameT kName{RowT::SOURCE, "TransformationSetC::m_wstrName"};
constexpr uint32_t kNameCharacters = 255;  // the reader's bound
constexpr size_t kNameKept = 32;
}  // namespace

void RowT::writeRecord(KS7StorageC&, TransformationSetC& set, KS7_TRANSFORMATIONSET& record) {
    char name[sizeof record.name] = {};
    codec::putWText(name, set.getName(), 32, kName);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = set.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    record.stamp = set.getValue();
    codec::putInt(record.byte6, set.getKind());
    codec::putInt(record.byte7, set.getStatus());
    codec::putInt(record.byte5, set.getFirstSetting());
    codec::putInt(record.byte13, set.getSecondSetting());
    // Objects created in the same transaction give their keys to the references first.
    set.prepareReferences();
    codec::putRef(record.refKey1, set.getEllipsoid());
    codec::putRef(record.refKey2, set.getProjection());
    codec::putRef(record.refKey3, set.getTransformation1());
    codec::putRef(record.refKey4, set.getTransformation2());
    codec::putRef(record.refKey5, set.getTransformation3());
    codec::putRef(record.refKey6, set.getGeoidModel());
    codec::putRef(record.refKey7, set.getLGRMModel());
}

TransformationSetC* RowT::readRecord(KS7StorageC& storage, const KS7_TRANSFORMATIONSET& record, const ObjectIdC&) {
    // The id from the storage's handle and the record's own key.
    const ObjectIdC id = codec::objectIdOf(storage, CLASS_ID, record.key);
    // A longer stored name keeps its first 32 characters, without an error.
    const std::u16string name =
        std::u16string(codec::getWText<kNameCharacters>(record.name, kName).c_str()).substr(0, kNameKept);
    return new TransformationSetC(
        id, codec::getInt<uint32_t>(record.byte6), codec::getRef<EllipsoidC>(storage, record.refKey1),
        codec::getRef<GeoidModelC>(storage, record.refKey6), codec::getRef<LGRMModelC>(storage, record.refKey7),
        codec::getRef<ProjectionC>(storage, record.refKey2), codec::getRef<TransformationC>(storage, record.refKey3),
        codec::getRef<TransformationC>(storage, record.refKey4),
        codec::getRef<TransformationC>(storage, record.refKey5), name.c_str(), codec::getInt<uint32_t>(record.byte7),
        codec::getInt<uint32_t>(record.byte5), record.stamp, codec::getInt<uint32_t>(record.byte13));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
