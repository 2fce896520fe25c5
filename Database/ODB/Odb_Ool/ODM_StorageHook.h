// The storage's lock-wait hook: a lock that never waits. The object layer only passes it on;
// the storage iterators try it during long scans and end the scan when they get it.
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

namespace ODM {

using StorageHookI = BSS::TSK::TryLockI;

}  // namespace ODM
