/*
 * Identifies the calling thread, preferring the name and id of its current task over what the OS
 * reports.
 */
#include "Bss_Dbg/BSS_DBG_ThreadInfo.h"

#include "Bss_Os/BSS_OS_Sync.h"
#include "Bss_Tsk/BSS_TSK_TskMgr.h"

namespace BSS::DBG {

ThreadInfoT CurrentThreadInfo() {
    ThreadInfoT info;
    info.priority = OS::CurrentThreadPriority();
    TSK::TaskManagerC* mgr = TSK::TaskManagerC::InstanceIfAlive();
    // Without a task manager there is no main thread id to compare with, so even the main thread
    // gets "UnknownThread".
    if (!mgr) {
        info.id = OS::CurrentThreadId();
        info.name = "UnknownThread";
        return info;
    }
    if (TSK::TaskC* task = mgr->GetCurrentTask()) {
        info.name = task->name;
        info.id = task->threadId;
        return info;
    }
    info.id = OS::CurrentThreadId();
    info.name = info.id == mgr->GetMainThreadId() ? "Main Thread" : "UnknownThread";
    return info;
}

}  // namespace BSS::DBG
