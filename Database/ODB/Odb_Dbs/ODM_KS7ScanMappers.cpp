// Scans (class 33, record type 67) and scan definitions (34, 68), each with its property
// bag as the variable-length member. A record read from the store hands its bag buffer to
// the mapper, which releases it after the read (also when the read fails).
#include <memory>
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using ScanRowT = KS7MapperRowT<33>;
using DefinitionRowT = KS7MapperRowT<34>;
constexpr codec::TextNameT kScanName{ScanRowT::SOURCE, "ScanC::m_wstrScanName"};
constexpr codec::TextNameT kScanDescription{ScanRowT::SOURCE, "ScanC::m_wstrScanDescription"};
constexpr codec::TextNameT kScanFileName{ScanRowT::SOURCE, "ScanC::m_wstrScanFileName"};
constexpr codec::TextNameT kScanBag{ScanRowT::SOURCE, "ScanC::m_oSet"};
constexpr codec::TextNameT kDefinitionBag{DefinitionRowT::SOURCE, "ScanDefinitionC::m_oSet"};
constexpr uint32_t NAME_CHARACTERS = 32;
constexpr uint32_t TEXT_CHARACTERS = 64;

// The scan value's numbers in the order it keeps them, with their record fields: four
// doubles, six integers (the state first), eight doubles.
#define ODM_SCAN_NUMBERS(X)                                                                    \
    X(field7, ValueA1) X(field8, ValueA2) X(field9, ValueA3) X(field10, ValueA4)                \
    X(field11, CodeB1) X(field12, CodeB2) X(field13, CodeB3) X(field14, CodeB4)                 \
    X(field15, CodeB5) X(field16, CodeB6)                                                       \
    X(field17, ValueC1) X(field18, ValueC2) X(field19, ValueC3) X(field20, ValueC4)             \
    X(field21, ValueC5) X(field22, ValueC6) X(field23, ValueC7) X(field24, ValueC8)

// A read bag: empty (no type, 15,000 bytes) for length 0, else the stored one.
std::unique_ptr<GenericResultC> readBag(KS7StorageC& storage, uint16_t length, const uint8_t* buffer) {
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, length, buffer));
    if (!bag) bag = std::make_unique<GenericResultC>(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    return bag;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Scans: three texts, four references, the eighteen numbers of the scan value (its further
// text, byte flag and two more values are not stored), the own value and the bag.

void ScanRowT::writeRecord(KS7StorageC&, ScanC& scan, KS7_SCAN& record) {
    const SDI::ScanC value = scan.getScan();
    char name[sizeof record.scanName] = {};
    char fileName[sizeof record.fileName] = {};
    char description[sizeof record.description] = {};
    codec::putWText(name, value.GetScanName(), NAME_CHARACTERS, kScanName);
    codec::putWText(fileName, value.GetScanFileName(), TEXT_CHARACTERS, kScanFileName);
    codec::putWText(description, value.GetScanDescription(), TEXT_CHARACTERS, kScanDescription);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = scan.peekOid().getKey();
    scan.prepareReferences();
    std::memcpy(record.scanName, name, sizeof name);
    std::memcpy(record.fileName, fileName, sizeof fileName);
    std::memcpy(record.description, description, sizeof description);
    codec::putRef(record.field0, scan.getScanDefinition());
    codec::putRef(record.field1, scan.getOTSInstrumentSetup());
    codec::putRef(record.field2, scan.getImgPanorama());
    codec::putRef(record.field3, scan.getImage());
#define ODM_X_PUT(field, number) record.field = value.Get##number();
    ODM_SCAN_NUMBERS(ODM_X_PUT)
#undef ODM_X_PUT
    record.field25 = scan.getFirstValue();
    codec::putResult(record.dataBlockLength, record.dataBlock, scan.getGenericResult(), kScanBag);
}

void ScanRowT::releaseWritten(KS7_SCAN& record) { codec::freeBlob(record.dataBlockLength, record.dataBlock); }

ScanC* ScanRowT::readRecord(KS7StorageC& storage, const KS7_SCAN& record, const ObjectIdC& id) {
    const auto fileName = codec::getWText<TEXT_CHARACTERS>(record.fileName, kScanFileName);
    const auto name = codec::getWText<NAME_CHARACTERS>(record.scanName, kScanName);
    const auto description = codec::getWText<TEXT_CHARACTERS>(record.description, kScanDescription);
    SDI::ScanC value;
    if (!value.SetScanName(name.c_str()) || !value.SetScanFileName(fileName.c_str()))
        raiseError(20027, "", "", SOURCE, __LINE__);
    value.SetScanDescription(description.c_str());
#define ODM_X_GET(field, number) value.Set##number(record.field);
    ODM_SCAN_NUMBERS(ODM_X_GET)
#undef ODM_X_GET
    const auto bag = readBag(storage, record.dataBlockLength, record.dataBlock);
    // The scan copies the bag.
    return new ScanC(id, codec::getRef<ImgPanoramaC>(storage, record.field2),
                     codec::getRef<ImgImageC>(storage, record.field3),
                     codec::getRef<OTSInstrumentSetupC>(storage, record.field1),
                     codec::getRef<ScanDefinitionC>(storage, record.field0), value, record.field25, bag.get());
}

ExtentImplI* ScanRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Scan definitions: the area's three values in the area's order (minimum filter distance,
// maximum, object distance; 0 without an area), the two further values and the bag of the
// parameters.

void DefinitionRowT::writeRecord(KS7StorageC&, ScanDefinitionC& definition, KS7_SCANDEFINITION& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = definition.peekOid().getKey();
    definition.prepareReferences();
    record.field0 = definition.getDefinitionType();
    record.field1 = definition.getFirstValue();
    record.field2 = definition.getMinFilterDist();
    record.field3 = definition.getMaxFilterDist();
    record.field4 = definition.getObjectDist();
    record.field5 = definition.getSecondValue();
    codec::putResult(record.dataBlockLength, record.dataBlock, definition.getGenericResult(), kDefinitionBag);
}

void DefinitionRowT::releaseWritten(KS7_SCANDEFINITION& record) {
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}

ScanDefinitionC* DefinitionRowT::readRecord(KS7StorageC& storage, const KS7_SCANDEFINITION& record,
                                            const ObjectIdC& id) {
    const auto bag = readBag(storage, record.dataBlockLength, record.dataBlock);
    // The constructor takes the area's second, first and third value; it copies the bag.
    return new ScanDefinitionC(id, record.field0, record.field1, record.field3, record.field2, record.field4,
                               record.field5, bag.get());
}

ExtentImplI* DefinitionRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
