/*
 * Closes registry keys for the shared handles: SharedHandleTraits passes this function to
 * shared_ptr as its deleter.
 */
#include "Bss_Os/BSS_OS_Handle.h"

#include "Bss_Err/BSS_ERR_Assert.h"

#include <cerrno>

namespace BSS::OS {

void CheckedRegKeyClose(HKEY key) {
    if (!key) return;
    if (RegCloseKey(key) != kErrorSuccess)
        BSS::ERR::Assert("::RegCloseKey failed! lasterr=%d", static_cast<uint64_t>(errno), 0, "BSS_OS_Handle", 0);
}

}  // namespace BSS::OS
