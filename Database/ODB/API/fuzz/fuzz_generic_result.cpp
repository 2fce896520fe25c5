// libFuzzer target: bytes as a stored generic-result block, then a walk and the annotations.
#include "fuzz/GenericResultInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ODM::consumeGenericResultInput(data, size);
    return 0;
}
