// What hangs off features: feature relations (class 20, record type 11) and feature results
// (class 21, record type 12), each with an optional property bag as its variable-length
// member. The record layer's result names status and kind the other way round: its `kind`
// (u32) is the result's status and its `status` (u16) the result's kind.
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using RelationRowT = KS7MapperRowT<20>;
using ResultRowT = KS7MapperRowT<21>;
constexpr codec::TextNameT kRelationBag{RelationRowT::SOURCE, "FeatureRelationC::m_oResult"};
constexpr codec::TextNameT kResultBag{ResultRowT::SOURCE, "FeatureResultC::m_oResult"};
}  // namespace

// ---------------------------------------------------------------------------------------
// Feature relations

void RelationRowT::writeRecord(KS7StorageC&, FeatureRelationC& relation, KS7_FEATURERELATION& record) {
    // Features and bag references of the same transaction carry their keys after the refresh.
    relation.prepareReferences();
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = relation.peekOid().getKey();
    codec::putRef(record.field0, relation.getFirstFeature());
    codec::putRef(record.field1, relation.getSecondFeature());
    record.field2 = relation.getRelationKind();
    record.field4 = relation.getFlags();
    codec::putResult(record.dataBlockLength, record.dataBlock, relation.peekGenericResult(), kRelationBag);
}

void RelationRowT::releaseWritten(KS7_FEATURERELATION& record) { codec::freeBlob(record.dataBlockLength, record.dataBlock); }

FeatureRelationC* RelationRowT::readRecord(KS7StorageC& storage, const KS7_FEATURERELATION& record,
                                           const ObjectIdC& id) {
    // The relation takes the bag over.
    return new FeatureRelationC(id, codec::getRef<FeatureC>(storage, record.field0),
                                codec::getRef<FeatureC>(storage, record.field1), record.field2,
                                codec::getResult(storage, record.dataBlockLength, record.dataBlock),
                                record.field4);
}

ExtentImplI* RelationRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Feature results

void ResultRowT::writeRecord(KS7StorageC&, FeatureResultC& result, KS7_FEATURERESULT& record) {
    // The role name is checked before the record is touched.
    const char* role = result.getRoleName();
    if (std::strlen(role) >= sizeof record.roleName)
        raiseError(20027,
                   "FeatureResultC::m_strRoleName: String length must be less than " +
                       std::to_string(sizeof record.roleName) + " \n",
                   "", SOURCE, __LINE__);
    result.prepareReferences();
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = result.peekOid().getKey();
    codec::putRef(record.applicationKey, result.getApplication());
    codec::putRef(record.featureKey, result.getFeature());
    record.kind = result.getStatus();
    codec::putInt(record.status, result.getFlags());
    record.time = result.getTime();
    codec::putNText(record.roleName, role);
    codec::putResult(record.resultsLength, record.results, result.peekGenericResult(), kResultBag);
}

void ResultRowT::releaseWritten(KS7_FEATURERESULT& record) { codec::freeBlob(record.resultsLength, record.results); }

FeatureResultC* ResultRowT::readRecord(KS7StorageC& storage, const KS7_FEATURERESULT& record, const ObjectIdC& id) {
    // A stored role name that fills its field is taken as far as the field goes.
    const std::string role = codec::getNText(record.roleName);
    return new FeatureResultC(id, role.c_str(), record.kind,
                              codec::getResult(storage, record.resultsLength, record.results),
                              codec::getInt<uint32_t>(record.status), codec::getRef<FeatureC>(storage, record.featureKey),
                              codec::getRef<ApplicationC>(storage, record.applicationKey), record.time);
}

ExtentImplI* ResultRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
