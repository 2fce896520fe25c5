// Coverage-guided fuzzing of the table-info decoders: the input is a custom header of up
// to 243 bytes, decoded in both forms from an exact-size buffer and encoded again.
#include "project/KS7_ProjectTables.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    int32_t len = int32_t(size > 243 ? 243 : size);
    KS7_TABLEINFO a;
    KS7_DecodeTableInfo(exact.data(), len, &a);
    if (std::strlen(a.text) >= sizeof a.text) std::abort();
    uint8_t out[300];
    if (KS7_EncodeTableInfo(a, out, sizeof out) > 74) std::abort();
    KS7_CODELISTINFO b;
    KS7_DecodeCodeListInfo(exact.data(), len, &b);
    if (KS7_EncodeCodeListInfo(b, out, sizeof out) > 43 + 96 + 98) std::abort();
    return 0;
}
