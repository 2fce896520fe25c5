// The road entities of a job, plain rows of the mapper frame: stationings (class 22,
// record type 52), station equations (23, 53), superelevations (24, 56) and path stations
// (25, 57). Each refers to one or two features by key; every other field is copied.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using StationingRowT = KS7MapperRowT<22>;
using EquationRowT = KS7MapperRowT<23>;
using SuperElevationRowT = KS7MapperRowT<24>;
using PathStationRowT = KS7MapperRowT<25>;

// The common head of the four writers: cleared record, key, references refreshed.
template <class Entity, class Record>
void begin(Entity& entity, Record& record) {
    // Clearing comes first because it would wipe anything set earlier. Members that a writer does
    // not set, and any padding, therefore stay zero.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = entity.peekOid().getKey();
    // The writers call begin before their first putRef so that the keys are taken from refreshed
    // references.
    entity.prepareReferences();
}
}  // namespace

// Writer and reader form a pair: the constructor in readRecord takes the values in the order of
// the getters here, so a change of a field on one side needs the same change on the other. The
// numbering jumps from field4 to field7.
void StationingRowT::writeRecord(KS7StorageC&, RoadStationingC& s, KS7_ROADSTATIONING& record) {
    begin(s, record);
    codec::putRef(record.field0, s.getFirstFeature());
    codec::putRef(record.field1, s.getSecondFeature());
    codec::putInt(record.field2, s.getFirstAttribute());
    record.field3 = s.getSecondAttribute();
    record.field4 = s.getThirdAttribute();
    record.field7 = s.getFourthAttribute();
}
RoadStationingC* StationingRowT::readRecord(KS7StorageC& storage, const KS7_ROADSTATIONING& record,
                                            const ObjectIdC& id) {
    // The identity comes from the id passed in; record.key is not read. The two feature keys
    // become references bound to this storage, and field2 is read back as a signed number.
    return new RoadStationingC(id, codec::getRef<FeatureC>(storage, record.field0),
                               codec::getRef<FeatureC>(storage, record.field1), codec::getInt<int32_t>(record.field2),
                               record.field3, record.field4, record.field7);
}
ExtentImplI* StationingRowT::createExtent(KS7StorageC&) { return nullptr; }

// Only one feature is referenced here, so field1 already holds the first value, whereas in a
// stationing it holds the second feature's key.
void EquationRowT::writeRecord(KS7StorageC&, RoadStationEquationC& e, KS7_ROADSTATIONEQUATION& record) {
    begin(e, record);
    codec::putRef(record.field0, e.getFeature());
    record.field1 = e.getFirstAttribute();
    record.field2 = e.getSecondAttribute();
    record.field3 = e.getThirdAttribute();
}
RoadStationEquationC* EquationRowT::readRecord(KS7StorageC& storage, const KS7_ROADSTATIONEQUATION& record,
                                               const ObjectIdC& id) {
    return new RoadStationEquationC(id, codec::getRef<FeatureC>(storage, record.field0), record.field1,
                                    record.field2, record.field3);
}
ExtentImplI* EquationRowT::createExtent(KS7StorageC&) { return nullptr; }

// The values skip field2: the first goes to field1 and the second to field3. Nothing sets field2,
// so it keeps the zero from begin.
void SuperElevationRowT::writeRecord(KS7StorageC&, RoadSuperElevationC& e, KS7_ROADSUPERELEVATION& record) {
    begin(e, record);
    codec::putRef(record.field0, e.getFeature());
    record.field1 = e.getFirstValue();
    record.field3 = e.getSecondValue();
    record.field4 = e.getThirdValue();
    record.field5 = e.getFourthValue();
}
RoadSuperElevationC* SuperElevationRowT::readRecord(KS7StorageC& storage, const KS7_ROADSUPERELEVATION& record,
                                                    const ObjectIdC& id) {
    // Repeats the gap of the writer: field1 is followed by field3.
    return new RoadSuperElevationC(id, codec::getRef<FeatureC>(storage, record.field0), record.field1, record.field3,
                                   record.field4, record.field5);
}
ExtentImplI* SuperElevationRowT::createExtent(KS7StorageC&) { return nullptr; }

// field1 is an integer attribute here and goes through putInt, unlike the directly assigned field1
// of equations and superelevations. field2 is again left at zero.
void PathStationRowT::writeRecord(KS7StorageC&, RoadPathStationC& p, KS7_ROADPATHSTATION& record) {
    begin(p, record);
    codec::putRef(record.field0, p.getFeature());
    codec::putInt(record.field1, p.getAttribute());
    record.field3 = p.getFirstValue();
    record.field4 = p.getSecondValue();
}
RoadPathStationC* PathStationRowT::readRecord(KS7StorageC& storage, const KS7_ROADPATHSTATION& record,
                                              const ObjectIdC& id) {
    // The int32_t must stay in step with the constructor's attribute, so that a negative value
    // stored by putInt is read as signed.
    return new RoadPathStationC(id, codec::getRef<FeatureC>(storage, record.field0),
                                codec::getInt<int32_t>(record.field1), record.field3, record.field4);
}
// Like the other three road classes, path stations supply no extent object; the caller gets null.
ExtentImplI* PathStationRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
