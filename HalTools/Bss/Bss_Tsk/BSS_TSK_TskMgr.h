// The task manager: the thread-local slot of the current task, the process-wide terminate
// handler, the main thread id and the table of task priorities and stack sizes.
//
// A task is a thread. The system starts none, so the calling thread is never a task unless
// a task is stored in its slot (SetCurrentTask). The manager comes into being on first use
// (the first GetCurrentTask, or a log line prefix that names the thread) and installs the
// terminate handler then.
#pragma once

#include "Bss_Err/BSS_ERR_Error.h"
#include "Bss_Hal/BSS_HAL_RTTITypeInfoGuard.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace BSS::OS {
class SemaphoreC;
}

namespace BSS::TSK {

// What the base services read of a task.
class TaskC {
public:
    explicit TaskC(std::string name, uint32_t threadId = 0) : name(std::move(name)), threadId(threadId) {}
    virtual ~TaskC() = default;

    std::string name;
    uint32_t threadId = 0;                 // 0 once the task has ended abnormally
    OS::SemaphoreC* semaphore = nullptr;   // released once when the task terminates
    bool threadHandleOpen = false;         // the task's thread handle (closed on terminate)
    std::exception_ptr lastException;      // the last unexpected exception ...
    uint32_t lastExceptionAddress = 0;     // ... and where it was seen
};

class TaskManagerC {
public:
    static constexpr uint32_t kTaskIdCount = 53;  // ids 0 to 52

    // Created on first use; destroyed by an exit handler.
    static TaskManagerC& Instance();
    // As Instance, but null once the manager has been destroyed (exit handlers).
    static TaskManagerC* InstanceIfAlive();

    // The task stored in the calling thread's slot when its thread id is the caller's.
    TaskC* GetCurrentTask() const;
    // Stores a task in (or, with null, clears) the calling thread's slot.
    void SetCurrentTask(TaskC* task);

    // The id of the earliest-created thread of the process, searched for while it is 0.
    uint32_t GetMainThreadId();
    static uint32_t GetCurrentThreadId();

    // Priority and stack size of a task id; false for an unknown id.
    bool GetTaskInfo(uint32_t taskId, int32_t& priority, uint32_t& stackSize) const;

    // The readable class name of the object's run-time type.
    template <class T>
    static std::string GetTypeName(const T& object) {
        HAL::RTTITypeInfoGuardC guard;
        return Demangle(typeid(object).name());
    }

    ~TaskManagerC();

private:
    TaskManagerC();
    TaskManagerC(const TaskManagerC&) = delete;
    TaskManagerC& operator=(const TaskManagerC&) = delete;
    static std::string Demangle(const char* mangled);

    std::map<uint32_t, std::pair<int32_t, uint32_t>> m_tasks;
    unsigned int m_tlsIndex = 0;  // a pthread key
    mutable CriticalSectionC m_lock;
    uint32_t m_mainThreadId = 0;
};

// The handlers of the task manager. The terminate handler is installed with
// std::set_terminate. C++20 has no unexpected-exception hook and the C runtime here has no
// invalid-parameter hook, so those two are offered for callers to invoke: the first from a
// catch block (it records the exception and throws it on), the second where a runtime
// function reports an invalid parameter.
[[noreturn]] void TerminateHandler();
[[noreturn]] void UnexpectedExceptionHandler();
void InvalidParameterHandler();

}  // namespace BSS::TSK
