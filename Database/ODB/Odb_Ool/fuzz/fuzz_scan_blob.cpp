// libFuzzer target: bytes through a generic-result block into the storage constructors of
// scans and scan definitions.
#include "fuzz/ScanBlobInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ODM::consumeScanBlobInput(data, size);
    return 0;
}
