// libFuzzer target: bytes through a generic-result block into the attribute descriptor's
// storage constructor.
#include "fuzz/AttributeDescriptorInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ODM::consumeAttributeDescriptorInput(data, size);
    return 0;
}
