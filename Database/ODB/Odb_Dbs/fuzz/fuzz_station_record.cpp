// libFuzzer target: bytes as a stored GNSS reference-station record (outside input) through
// the station mapper's reader; bad texts must end in a database error, never a read past
// the record.
#include <cstdint>
#include <cstring>
#include <memory>

#include "ODM_DbError.h"
#include "ODM_KS7MapperFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ODM::KS7StorageC* storage = new ODM::KS7StorageC();
    KS7_GPSREFERENCESTATION record{};
    std::memcpy(static_cast<void*>(&record), data, size < sizeof record ? size : sizeof record);
    try {
        std::unique_ptr<ODM::GpsReferenceStationC> station(
            ODM::KS7MapperRowT<41>::readRecord(*storage, record, ODM::ObjectIdC(nullptr, 41, record.key)));
    } catch (const ODM::DbErrorC&) {
    }
    return 0;
}
