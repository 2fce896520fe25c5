// GNSS vectors (class 6) as KS7_VECTOR records (type 43): the id, the two point keys, the
// kind, the values and the value group. The record layer's struct has no reserved bytes
// after the second point, so the kind follows it directly.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<6>;
// Passed to both the write and the read conversion, so trouble with the text names the same field
// either way.
constexpr codec::TextNameT kVectorId{RowT::SOURCE, "VectorC::m_wstrVectorId"};
}  // namespace

// The id text is converted into a local buffer before the record is cleared, so a conversion that
// throws leaves the caller's record as it was.
void RowT::writeRecord(KS7StorageC&, VectorC& vector, KS7_VECTOR& record) {
    char vectorId[sizeof record.vectorId] = {};
    codec::putWText(vectorId, vector.getVectorId(), VectorC::MAX_VECTOR_ID_SIZE, kVectorId);
    // Clearing first matters for the fields set conditionally below: a vector without a first or
    // second point keeps zero in field3 or field5.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = vector.peekOid().getKey();
    std::memcpy(record.vectorId, vectorId, sizeof vectorId);
    record.field2 = vector.getFourthValue();
    // References are refreshed only when one is read.
    if (vector.hasFirstPoint()) {
        vector.prepareReferences();
        codec::putRef(record.field3, vector.getFirstPoint());
    }
    codec::putInt(record.field4, vector.getNumber());
    if (vector.hasSecondPoint()) {
        vector.prepareReferences();
        codec::putRef(record.field5, vector.getSecondPoint());
    }
    // field6 is written whether or not a kind is set, so field1 alone records its presence.
    record.field1 = vector.hasKind() ? 1 : 0;
    codec::putInt(record.field6, vector.getKind());
    record.field7 = vector.getFirstValue();
    const VectorValueRecordT group = vector.getValueRecord();
    codec::putInt(record.field8, group.m_ulFirst);
    record.field9 = group.m_dValue;
    // Only zero or non-zero survives: a value of 5 is stored as 1 and reads back as 1.
    record.field10 = group.m_ulSecond ? 1 : 0;
    record.field11 = group.m_fValue;
    record.field12 = vector.getThirdValue();
    // These three values are narrowed to single precision, so 16777217.0 would be stored as
    // 16777216.
    record.field13 = static_cast<float>(vector.getFloatValue1());
    record.field14 = static_cast<float>(vector.getFloatValue2());
    record.field15 = static_cast<float>(vector.getFloatValue3());
    record.field16 = vector.getSecondValue();
}

// Builds a new object that the caller must delete.
VectorC* RowT::readRecord(KS7StorageC& storage, const KS7_VECTOR& record, const ObjectIdC& id) {
    const auto first = codec::getRef<TechnicalPointC>(storage, record.field3);
    const auto second = codec::getRef<TechnicalPointC>(storage, record.field5);
    const auto vectorId = codec::getWText<VectorC::MAX_VECTOR_ID_SIZE>(record.vectorId, kVectorId);
    VectorValueRecordT group;
    group.m_ulFirst = codec::getInt<uint32_t>(record.field8);
    group.m_dValue = record.field9;
    // Only the lowest bit counts, so a stored 3 gives 1 and a stored 2 gives 0.
    group.m_ulSecond = record.field10 & 1u;
    group.m_fValue = record.field11;
    // The arguments go by position, not by field number: field7, field16, field12 and field2 carry
    // the first to fourth values that writeRecord took from the getters.
    return new VectorC(id, vectorId.c_str(), first, second, codec::getInt<uint32_t>(record.field6), record.field7,
                       group, codec::getInt<uint32_t>(record.field4), record.field13, record.field14, record.field15,
                       record.field16, record.field12, record.field2);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
