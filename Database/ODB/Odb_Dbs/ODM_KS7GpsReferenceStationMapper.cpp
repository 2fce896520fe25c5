// GNSS reference stations (class 41) as KS7_GPSREFERENCESTATION records (type 54): the plain
// member of the mapper frame.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<41>;
constexpr codec::TextNameT kAntennaName{RowT::SOURCE, "GpsReferenceStationC::m_wstrAntennaName"};
}  // namespace

void RowT::writeRecord(KS7StorageC&, GpsReferenceStationC& station, KS7_GPSREFERENCESTATION& record) {
    // The name first: a name that does not fit leaves the record and the store untouched.
    char name[sizeof record.antennaName] = {};
    // The length limit is the same constant that readRecord gives to getWText, so both directions
    // agree on the longest name.
    codec::putWText(name, station.getAntennaName(), GpsReferenceStationC::MAX_LEN_ANTENNA_NAME, kAntennaName);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = station.peekOid().getKey();
    // Has to run before getTechnicalPoint is stored: a point created in the same transaction
    // carries its key only after this refresh.
    station.prepareReferences();
    codec::putRef(record.field0, station.getTechnicalPoint());
    codec::putInt(record.field14, station.getFlags());
    // The second value goes to field1 and the first to field2; readRecord undoes this by passing
    // field2 ahead of field1.
    codec::putInt(record.field1, station.getSecondValue());
    codec::putInt(record.field2, station.getFirstValue());
    codec::putCrs(record.field3, record.field4, record.field5, station.getCoordinateReferenceSystem());
    // One copy of the position supplies all three coordinates.
    const CoordinatePointC position = station.getPosition();
    record.field7 = position.getX();
    record.field8 = position.getY();
    record.field9 = position.getZ();
    codec::putInt(record.field10, station.getFourthValue());
    // Stored in float precision, about seven significant digits: a height of 1.8 comes back as
    // roughly 1.79999995.
    record.field6 = static_cast<float>(station.getAntennaHeight());
    record.field15 = static_cast<float>(station.getSecondFloat());
    std::memcpy(record.antennaName, name, sizeof name);
    codec::putInt(record.field12, station.getAntennaHeightFlag());
    codec::putInt(record.field13, station.getThirdValue());
}

GpsReferenceStationC* RowT::readRecord(KS7StorageC& storage, const KS7_GPSREFERENCESTATION& record,
                                       const ObjectIdC& id) {
    const auto name = codec::getWText<GpsReferenceStationC::MAX_LEN_ANTENNA_NAME>(record.antennaName, kAntennaName);
    // The arguments follow the constructor's order, not the record's field numbers, so each one
    // must be checked against the matching line in writeRecord. The technical point is last
    // although it is field0.
    return new GpsReferenceStationC(
        id, codec::getInt<uint16_t>(record.field2), codec::getInt<uint32_t>(record.field1),
        codec::getCrs(record.field3, record.field4, record.field5),
        CoordinatePointC(record.field7, record.field8, record.field9), record.field6, record.field15, name.c_str(),
        record.field13, record.field12, codec::getInt<uint8_t>(record.field14),
        codec::getInt<uint32_t>(record.field10), codec::getRef<TechnicalPointC>(storage, record.field0));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
