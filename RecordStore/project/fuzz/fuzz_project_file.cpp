// Coverage-guided fuzzing of the project-file reader: the input is a whole project file,
// decoded from an exact-size buffer and, when it decodes, written and decoded again.
#include "project/KS7_Projects.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    KS7_JOB e;
    if (KS7_DecodeProjectFile(exact.data(), exact.size(), &e) != 0) return 0;
    std::vector<uint8_t> again = KS7_EncodeProjectFile(e);
    KS7_JOB f;
    if (KS7_DecodeProjectFile(again.data(), again.size(), &f) != 0) std::abort();
    if (KS7_EncodeProjectFile(f) != again) std::abort();
    return 0;
}
