// Applications (class 3) as KS7_APPLICATION records (type 42): the id, the numbers, the
// instrument and set-up keys and the two generic results, each serialised into one of the
// record's variable-length members.
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<3>;
// These names go with each codec call below, so a codec can tell which member of which source it
// was working on.
constexpr codec::TextNameT kApplId{RowT::SOURCE, "ApplicationC::m_wstrApplId"};
constexpr codec::TextNameT kResult{RowT::SOURCE, "ApplicationC::m_oResult"};
constexpr codec::TextNameT kSecondResult{RowT::SOURCE, "ApplicationC::m_oSecondResult"};
// Shared by writing and reading, so both apply the same limit to the id.
constexpr uint32_t kApplIdCharacters = 32;
}  // namespace

void RowT::writeRecord(KS7StorageC&, ApplicationC& a, KS7_APPLICATION& record) {
    // The id is encoded into a local buffer before the record is cleared, so an exception raised
    // for it leaves the record as it was.
    char applId[sizeof record.applId] = {};
    codec::putWText(applId, a.getApplId(), kApplIdCharacters, kApplId);
    // Must run before the two putRef calls, which take their keys from the references.
    a.prepareReferences();
    // Starts both results at length 0 and every field not assigned below at zero.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = a.peekOid().getKey();
    codec::putRef(record.instrumentInfoKey, a.getInstrumentInfo());
    codec::putRef(record.setupKey, a.getOTSInstrumentSetup());
    std::memcpy(record.applId, applId, sizeof applId);
    record.applType = a.getApplNumber();
    codec::putInt(record.domainKind, a.getDomainKind());
    record.applKind = a.getApplType();
    record.field4 = a.getStatus();
    record.field5 = a.getFlags();
    record.time = a.getTime();
    record.field7 = a.getSecondTime();
    codec::putResult(record.resultsLength, record.results, a.peekGenericResult(), kResult);
    codec::putResult(record.results2Length, record.results2, a.peekSecondGenericResult(), kSecondResult);
}

// Counterpart of the two putResult calls in writeRecord, to be run once the record has been handed
// to the store.
void RowT::releaseWritten(KS7_APPLICATION& record) {
    codec::freeBlob(record.resultsLength, record.results);
    codec::freeBlob(record.results2Length, record.results2);
}

ApplicationC* RowT::readRecord(KS7StorageC& storage, const KS7_APPLICATION& record, const ObjectIdC& id) {
    const auto applId = codec::getWText<kApplIdCharacters>(record.applId, kApplId);
    // Held by unique_ptr until the constructor call, so the first result is freed if decoding the
    // second or resolving a reference throws.
    std::unique_ptr<GenericResultC> first(codec::getResult(storage, record.resultsLength, record.results));
    std::unique_ptr<GenericResultC> second(codec::getResult(storage, record.results2Length, record.results2));
    const auto instrument = codec::getRef<InstrumentInfoC>(storage, record.instrumentInfoKey);
    const auto setup = codec::getRef<OTSInstrumentSetupC>(storage, record.setupKey);
    // The application takes both results over, also when it raises.
    return new ApplicationC(id, applId.c_str(), record.applType, codec::getInt<uint32_t>(record.domainKind),
                            record.applKind, record.field4, record.field5, record.time, record.field7,
                            first.release(), second.release(), instrument, setup);
}

// This class offers no extent; callers get null and must expect it.
ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
