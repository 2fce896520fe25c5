#include "Bss_Dbg/BSS_DBG_ThreadInfo.h"

#include "Bss_Os/BSS_OS_Sync.h"

#include <unistd.h>

namespace BSS::DBG {

ThreadInfoT CurrentThreadInfo() {
    ThreadInfoT info;
    info.id = OS::CurrentThreadId();
    info.priority = OS::CurrentThreadPriority();
    // The first thread of a process carries the process id.
    info.name = info.id == static_cast<uint32_t>(::getpid()) ? "Main Thread" : "UnknownThread";
    return info;
}

}  // namespace BSS::DBG
