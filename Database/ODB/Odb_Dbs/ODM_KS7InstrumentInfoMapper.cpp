// Instrument information (class 8) as KS7_INSTRUMENTINFO records (type 45): the wide
// instrument name, four narrow texts of at most 16 bytes copied byte for byte, and the
// numbers of the instrument data. A wrong-sized cache entry's text is the last sentence
// alone (the row's MAP_SHORT_CACHE).
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<8>;
constexpr codec::TextNameT kName{RowT::SOURCE, "InstrumentInfoC::m_wstrInstrumentName"};
constexpr codec::TextNameT kType{RowT::SOURCE, "InstrumentInfoC::m_wstrInstrumentType"};
constexpr codec::TextNameT kFamily{RowT::SOURCE, "InstrumentInfoC::m_strInstrumentFamily"};
constexpr codec::TextNameT kSerial{RowT::SOURCE, "InstrumentInfoC::m_wstrInstrumentSerialNum"};
constexpr codec::TextNameT kEdmSerial{RowT::SOURCE, "InstrumentInfoC::m_strEDMSerialNum"};
// Bounds the name in both directions: writeRecord encodes with this count and readRecord decodes
// with it, so a change here affects records already stored.
constexpr uint32_t kNameCharacters = 16;
}  // namespace

// Works from a copy of the info's data. The texts are encoded into local buffers first, and the
// record is cleared and filled only once they have all passed.
void RowT::writeRecord(KS7StorageC&, InstrumentInfoC& info, KS7_INSTRUMENTINFO& record) {
    const InstrumentInfoDataC data = info.getInstrumentInfoData();
    // Every check before the record is touched.
    char name[sizeof record.field2] = {};
    // Each buffer has the size of its record field and starts zeroed, so the memcpy below can copy
    // the whole field without leaving stray bytes behind a short text.
    char type[sizeof record.field3] = {};
    char family[sizeof record.field4] = {};
    char serial[sizeof record.field5] = {};
    char edmSerial[sizeof record.field7] = {};
    codec::putWText(name, data.getInstrumentName(), kNameCharacters, kName);
    codec::putNTextChecked(type, data.getInstrumentType(), kType);
    codec::putNTextChecked(family, data.getInstrumentFamily(), kFamily);
    codec::putNTextChecked(serial, data.getInstrumentSerialNum(), kSerial);
    codec::putNTextChecked(edmSerial, data.getEDMSerialNum(), kEdmSerial);
    info.prepareReferences();
    // Has to come before the assignments below, which it would otherwise wipe.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = info.peekOid().getKey();
    record.field0 = data.getNumber();
    // This is the info's own number; field0 above holds the number of its data. readRecord hands
    // the two back separately.
    codec::putInt(record.kindByte, info.getNumber());
    std::memcpy(record.field2, name, sizeof name);
    std::memcpy(record.field3, type, sizeof type);
    std::memcpy(record.field4, family, sizeof family);
    std::memcpy(record.field5, serial, sizeof serial);
    // The codes do not lie together: code 1 is in field6, codes 2 to 4 in field9 to field11, with
    // the serial text and the value between.
    record.field6 = data.getCode1();
    std::memcpy(record.field7, edmSerial, sizeof edmSerial);
    record.field8 = data.m_fValue;
    record.field9 = data.getCode2();
    record.field10 = data.getCode3();
    record.field11 = data.getCode4();
}

// Decodes the texts into locals that outlive the constructor calls, because the data object is
// built from their c_str() pointers. The caller receives a newly allocated object.
InstrumentInfoC* RowT::readRecord(KS7StorageC&, const KS7_INSTRUMENTINFO& record, const ObjectIdC& id) {
    const auto name = codec::getWText<kNameCharacters>(record.field2, kName);
    const std::string type = codec::getNTextChecked(record.field3, kType);
    const std::string family = codec::getNTextChecked(record.field4, kFamily);
    const std::string serial = codec::getNTextChecked(record.field5, kSerial);
    const std::string edmSerial = codec::getNTextChecked(record.field7, kEdmSerial);
    // The argument order is not the field order: the value (field8) precedes code 1 (field6).
    const InstrumentInfoDataC data(name.c_str(), record.field0, type.c_str(), family.c_str(), serial.c_str(),
                                   edmSerial.c_str(), record.field8, record.field6, record.field9, record.field10,
                                   record.field11);
    return new InstrumentInfoC(id, data, codec::getInt<uint32_t>(record.kindByte));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
