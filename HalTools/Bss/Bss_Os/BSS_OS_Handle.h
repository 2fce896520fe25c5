// Shared handles: a registry key kept in a reference-counted handle is closed on every
// path out of the operation that opened it.
#pragma once

#include "Bss_Os/BSS_OS_Registry.h"

#include <memory>

namespace BSS::OS {

// A null key is ignored; a failed close is reported as "::RegCloseKey failed! lasterr=%d"
// with the thread's last error (errno).
void CheckedRegKeyClose(HKEY key);

template <class HandleT>
struct SharedHandleTraits;

template <>
struct SharedHandleTraits<HKEY> {
    using SharedT = std::shared_ptr<RegKeyC>;
    static SharedT Make(HKEY key) { return SharedT(key, &CheckedRegKeyClose); }
};

using SharedRegKeyT = SharedHandleTraits<HKEY>::SharedT;

}  // namespace BSS::OS
