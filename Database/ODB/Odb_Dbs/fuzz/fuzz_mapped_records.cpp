// libFuzzer target: bytes as a stored record (outside input) through the readers of the
// code, feature-link, road, picture, scan, attachment and control-point-pair mappers. The
// first byte picks the class; the record's bytes follow, and what remains is the record's
// variable-length member (a property bag or a variant). Bad texts and members must end in a
// database error, never a read past the record or the member.
#include <cstdint>
#include <cstring>
#include <memory>

#include "ODM_DbError.h"
#include "ODM_KS7MapperFrame.h"

namespace {

template <class R>
concept HasMember = requires(R r) {
    r.dataBlock;
    r.dataBlockLength;
};
template <class R>
concept HasResults = requires(R r) {
    r.results;
    r.resultsLength;
};

template <uint32_t ClassId>
void readOne(ODM::KS7StorageC& storage, const uint8_t* data, size_t size) {
    using RowT = ODM::KS7MapperRowT<ClassId>;
    typename RowT::RecordT record{};
    const size_t head = size < sizeof record ? size : sizeof record;
    std::memcpy(static_cast<void*>(&record), data, head);
    // Pointers in the bytes mean nothing: the member is the rest of the input or none.
    const uint8_t* rest = data + head;
    const uint16_t restSize = static_cast<uint16_t>(size - head > 0xFFFF ? 0xFFFF : size - head);
    if constexpr (HasMember<typename RowT::RecordT>) {
        record.dataBlock = restSize ? const_cast<uint8_t*>(rest) : nullptr;
        record.dataBlockLength = restSize;
    }
    if constexpr (HasResults<typename RowT::RecordT>) {
        record.results = restSize ? const_cast<uint8_t*>(rest) : nullptr;
        record.resultsLength = restSize;
    }
    try {
        std::unique_ptr<ODM::d_ObjectC> entity(RowT::readRecord(storage, record, ODM::ObjectIdC(nullptr, ClassId, 1)));
    } catch (const ODM::DbErrorC&) {
    }
}

using ReaderT = void (*)(ODM::KS7StorageC&, const uint8_t*, size_t);
constexpr ReaderT kReaders[] = {&readOne<15>, &readOne<20>, &readOne<21>, &readOne<22>, &readOne<23>,
                                &readOne<24>, &readOne<25>, &readOne<26>, &readOne<27>, &readOne<28>,
                                &readOne<29>, &readOne<30>, &readOne<31>, &readOne<32>, &readOne<33>,
                                &readOne<34>, &readOne<35>, &readOne<36>, &readOne<37>, &readOne<38>,
                                &readOne<39>, &readOne<42>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ODM::KS7StorageC* storage = new ODM::KS7StorageC();
    if (size == 0) return 0;
    kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])](*storage, data + 1, size - 1);
    return 0;
}
