// libFuzzer target: bytes as stored job, application, point-result, vector, instrument and
// OTS records (outside input) through their mappers' readers. The first byte chooses the
// record; the next bytes fill it; the rest is the record's variable-length member (split in
// two for the application's two results). Bad texts and damaged bags must end in a
// database error, never a read past the record or the member.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_KS7MapperFrame.h"

namespace {

template <uint32_t ClassId, class Bind>
void readOne(ODM::KS7StorageC& storage, const uint8_t* data, size_t size, Bind bind) {
    using RowT = ODM::KS7MapperRowT<ClassId>;
    typename RowT::RecordT record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const size_t n = std::min(size, sizeof record);
    std::memcpy(static_cast<void*>(&record), data, n);
    const std::vector<uint8_t> member(data + n, data + size);
    bind(record, member);
    try {
        const ODM::ObjectIdC id(nullptr, ClassId, 1);
        std::unique_ptr<typename RowT::EntityT> entity(RowT::readRecord(storage, record, id));
    } catch (const ODM::DbErrorC&) {
    }
}

// A member over the given bytes (at most what a u16 length describes).
void point(uint16_t& length, uint8_t*& buffer, const uint8_t* bytes, size_t size) {
    length = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
    buffer = length ? const_cast<uint8_t*>(bytes) : nullptr;
}
constexpr auto kNoMember = [](auto&, const std::vector<uint8_t>&) {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ODM::KS7StorageC* storage = new ODM::KS7StorageC();
    if (size == 0) return 0;
    const uint8_t which = data[0] % 9;
    ++data;
    --size;
    switch (which) {
    case 0:
        readOne<3>(*storage, data, size, [](KS7_APPLICATION& r, const std::vector<uint8_t>& m) {
            const size_t half = m.size() / 2;
            point(r.resultsLength, r.results, m.data(), half);
            point(r.results2Length, r.results2, m.data() + half, m.size() - half);
        });
        break;
    case 1:
        readOne<4>(*storage, data, size, [](KS7_JOB& r, const std::vector<uint8_t>&) { r.next = nullptr; });
        break;
    case 2:
        readOne<5>(*storage, data, size, [](KS7_POINTRESULT& r, const std::vector<uint8_t>& m) {
            point(r.resultsLength, r.results, m.data(), m.size());
        });
        break;
    case 3: readOne<6>(*storage, data, size, kNoMember); break;
    case 4:
        readOne<7>(*storage, data, size, [](KS7_OTSMEASUREMENT& r, const std::vector<uint8_t>& m) {
            point(r.dataBlockLength, r.dataBlock, m.data(), m.size());
        });
        break;
    case 5: readOne<8>(*storage, data, size, kNoMember); break;
    case 6: readOne<9>(*storage, data, size, kNoMember); break;
    case 7:
        readOne<10>(*storage, data, size, [](KS7_OTSCALIBRATION& r, const std::vector<uint8_t>& m) {
            point(r.dataBlockLength, r.dataBlock, m.data(), m.size());
        });
        break;
    default: readOne<11>(*storage, data, size, kNoMember); break;
    }
    return 0;
}
