// Fuzzing of the spatial-index header decoder: a stored header object of any length is
// decoded from an exact-size buffer; a decoded header encodes to the same nine bytes.
#include "project/KS7_GeometryStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    KS7_INDEXHEADER h;
    const uint16_t r = KS7_DecodeIndexHeader(&h, exact.data(), uint32_t(size));
    if ((r == 0) != (size >= KS7_INDEX_HEADER_SIZE)) std::abort();
    if (r != 0) return 0;
    uint8_t back[KS7_INDEX_HEADER_SIZE];
    KS7_EncodeIndexHeader(h, back);
    if (std::memcmp(back, exact.data(), sizeof back) != 0) std::abort();
    return 0;
}
