// Coverage-guided fuzzing of the reader of a rename's marker: the input is a whole marker,
// decoded from an exact-size buffer and, when it decodes, written and decoded again to the
// same plan.
#include "project/KS7_Rename.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    KS7_RENAMEPLAN plan;
    if (!KS7_DecodeRenameMarker(exact.data(), exact.size(), plan)) return 0;
    const std::vector<uint8_t> again = KS7_EncodeRenameMarker(plan);
    KS7_RENAMEPLAN back;
    if (!KS7_DecodeRenameMarker(again.data(), again.size(), back)) std::abort();
    if (back.oldSub != plan.oldSub || back.oldBase != plan.oldBase || back.newSub != plan.newSub ||
        back.newBase != plan.newBase || back.files != plan.files || back.entry != plan.entry)
        std::abort();
    return 0;
}
