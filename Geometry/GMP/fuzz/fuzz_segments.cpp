// libFuzzer entry for stored segments (built only with clang and TABRIX_FUZZ=ON).
#include <cstddef>
#include <cstdint>

#include "GMP_SpatialReference.h"
#include "segment_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GMP::Probe::ProbeSegmentBytes(data, size);
    // Loaded records may change the kinds of the shared spatial references.
    GMP::GetSharedSpatialReference(0)->SetCRS({3, 1, 2});
    GMP::GetSharedSpatialReference(1)->SetCRS({2, 0, 1});
    GMP::GetSharedSpatialReference(2)->SetCRS({3, 1, 2});
    return 0;
}
