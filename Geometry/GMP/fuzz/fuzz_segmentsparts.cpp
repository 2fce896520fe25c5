// libFuzzer entry for stored segment parts and segment-part manager records (built only
// with clang and TABRIX_FUZZ=ON).
#include <cstddef>
#include <cstdint>

#include "GMP_SpatialReference.h"
#include "segmentsparts_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GMP::Probe::ProbeSegmentsPartBytes(data, size);
    return 0;
}
