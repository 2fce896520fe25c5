// Ellipsoids (class 12), geoid models (13) and LGRM models (14) as KS7_ELLIPSOID (type 23),
// KS7_GEOIDMODEL (32) and KS7_LGRMMODEL (40) records: plain rows of the mapper frame, found
// in the work database when no job is open. Every length check runs before the record is
// cleared, so a failing writer leaves the record and the store untouched.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using EllipsoidRowT = KS7MapperRowT<12>;
using GeoidRowT = KS7MapperRowT<13>;
using LgrmRowT = KS7MapperRowT<14>;
constexpr codec::TextNameT kEllipsoidName{EllipsoidRowT::SOURCE, "EllipsoidC::m_wstrName"};
constexpr codec::TextNameT kGeoidName{GeoidRowT::SOURCE, "GeoidModelC::m_wstrName"};
constexpr codec::TextNameT kGeoidFile{GeoidRowT::SOURCE, "GeoidModelC::m_strFileName"};
constexpr codec::TextNameT kLgrmName{LgrmRowT::SOURCE, "LGRMModelC::m_wstrName"};
constexpr codec::TextNameT kLgrmFile{LgrmRowT::SOURCE, "LGRMModelC::m_strFileName"};
constexpr codec::TextNameT kLgrmOriginal{LgrmRowT::SOURCE, "LGRMModelC::m_strOriginalFileName"};

// The geoid record's constant byte.
constexpr uint8_t kGeoidConstant = 2;

// Takes the record by reference so that sizeof gives the full record size, not a pointer's. The
// cast to void* tells the compiler that overwriting the raw bytes is intended.
template <class Record>
void clear(Record& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}
}  // namespace

void EllipsoidRowT::writeRecord(KS7StorageC&, EllipsoidC& e, KS7_ELLIPSOID& record) {
    // Sized from the record's own field and zero-filled, so the later memcpy of sizeof name covers
    // the field exactly and leaves zeros behind a short name.
    char name[sizeof record.name] = {};
    codec::putWText(name, e.getName(), EllipsoidC::MAX_ELLIPSOID_NAME_SIZE, kEllipsoidName);
    clear(record);
    record.key = e.peekOid().getKey();
    // The stamp carries the third value, which readRecord hands back as the constructor's fifth
    // argument after the id; changing one side alone would mix up values.
    record.stamp = e.getThirdValue();
    codec::putInt(record.flag, e.getStatus());
    std::memcpy(record.name, name, sizeof name);
    record.semiMajorAxis = e.getSemiMajorAxis();
    record.flattening = e.getFlattening();
}

// The object's identity comes from the id parameter; record.key is written by writeRecord but not
// consulted here.
EllipsoidC* EllipsoidRowT::readRecord(KS7StorageC&, const KS7_ELLIPSOID& record, const ObjectIdC& id) {
    const auto name = codec::getWText<EllipsoidC::MAX_ELLIPSOID_NAME_SIZE>(record.name, kEllipsoidName);
    return new EllipsoidC(id, name.c_str(), record.semiMajorAxis, record.flattening, record.stamp,
                          codec::getInt<uint32_t>(record.flag));
}

// The row supplies no extent object of its own; the other two rows here answer the same way.
ExtentImplI* EllipsoidRowT::createExtent(KS7StorageC&) { return nullptr; }

void GeoidRowT::writeRecord(KS7StorageC&, GeoidModelC& g, KS7_GEOIDMODEL& record) {
    char name[sizeof record.name] = {};
    char file[sizeof record.fileName] = {};
    // Name and file name go through different codec calls: the name has an explicit maximum
    // length, the file name is passed with its buffer only. Both are finished in local buffers
    // before the clear.
    codec::putWText(name, g.getName(), GeoidModelC::MAX_GEOIDMODEL_NAME_SIZE, kGeoidName);
    codec::putNTextChecked(file, g.getFileName(), kGeoidFile);
    clear(record);
    record.key = g.peekOid().getKey();
    record.stamp = g.getValue();
    // The datum kind belongs in kind2 and the coordinate type in kind1. With datum kind 3 and
    // coordinate type 1 the record holds kind2 = 3 and kind1 = 1, and readRecord passes 1, then 3,
    // to the constructor.
    codec::putInt(record.kind2, g.getDatumKind());
    codec::putInt(record.kind1, g.getCoordinateType());
    // Must follow the clear, which would wipe it. readRecord ignores this byte, so a change to it
    // does not show in a loaded model.
    record.byte2 = kGeoidConstant;
    std::memcpy(record.name, name, sizeof name);
    std::memcpy(record.fileName, file, sizeof file);
}

GeoidModelC* GeoidRowT::readRecord(KS7StorageC&, const KS7_GEOIDMODEL& record, const ObjectIdC& id) {
    const auto name = codec::getWText<GeoidModelC::MAX_GEOIDMODEL_NAME_SIZE>(record.name, kGeoidName);
    const std::string file = codec::getNTextChecked(record.fileName, kGeoidFile);
    // The c_str pointers refer to locals that end with this function, so the constructor may use
    // them only during the call.
    return new GeoidModelC(id, name.c_str(), file.c_str(), codec::getInt<uint32_t>(record.kind1),
                           codec::getInt<uint32_t>(record.kind2), record.stamp);
}

ExtentImplI* GeoidRowT::createExtent(KS7StorageC&) { return nullptr; }

void LgrmRowT::writeRecord(KS7StorageC&, LGRMModelC& m, KS7_LGRMMODEL& record) {
    char name[sizeof record.name] = {};
    char file[sizeof record.fileName] = {};
    char original[sizeof record.sourceFileName] = {};
    codec::putWText(name, m.getName(), LGRMModelC::MAX_LGRMMODEL_NAME_SIZE, kLgrmName);
    codec::putNTextChecked(file, m.getFileName(), kLgrmFile);
    // The last of the three conversions; a new text member needs its own buffer and has to be
    // converted above the clear as well.
    codec::putNTextChecked(original, m.getOriginalFileName(), kLgrmOriginal);
    clear(record);
    record.key = m.peekOid().getKey();
    record.stamp = m.getValue();
    std::memcpy(record.name, name, sizeof name);
    std::memcpy(record.fileName, file, sizeof file);
    std::memcpy(record.sourceFileName, original, sizeof original);
    // The method goes into byte3 through putInt and is widened to uint32_t again on reading.
    codec::putInt(record.byte3, m.getMethod());
}

LGRMModelC* LgrmRowT::readRecord(KS7StorageC&, const KS7_LGRMMODEL& record, const ObjectIdC& id) {
    const auto name = codec::getWText<LGRMModelC::MAX_LGRMMODEL_NAME_SIZE>(record.name, kLgrmName);
    const std::string file = codec::getNTextChecked(record.fileName, kLgrmFile);
    const std::string original = codec::getNTextChecked(record.sourceFileName, kLgrmOriginal);
    // File name and original file name are both plain strings, so the compiler would not notice if
    // they were swapped; their order here has to match the constructor.
    return new LGRMModelC(id, name.c_str(), file.c_str(), original.c_str(), codec::getInt<uint32_t>(record.byte3),
                          record.stamp);
}

ExtentImplI* LgrmRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
