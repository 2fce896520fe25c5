/*
 * Keeps one heap-allocated manager that ties a thread to its task through a pthread key. Instance
 * creates it and registers DestroyManager for exit; the constructor installs the terminate
 * handler, creates the key and fills the id table from kTaskTable. What SetCurrentTask stores,
 * GetCurrentTask reads back on the same thread, and the terminate and unexpected-exception
 * handlers use it to find the task to update. One lock covers table lookups and the cached main
 * thread id.
 */
#include "Bss_Tsk/BSS_TSK_TskMgr.h"

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Os/BSS_OS_Sync.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace BSS::TSK {

namespace {

TaskManagerC* g_manager = nullptr;
// Instance does not look at this flag, so code that may run during exit has to go through
// InstanceIfAlive.
bool g_managerDestroyed = false;

// The pointer is cleared before the delete, so a handler that runs during destruction finds no
// manager and skips the task lookup.
void DestroyManager() {
    g_managerDestroyed = true;
    TaskManagerC* mgr = g_manager;
    g_manager = nullptr;
    delete mgr;
}

// One row serves all ids with the same priority and stack size: {2, 30000, {23, 29}} becomes two
// entries in m_tasks.
struct TaskRowT {
    int32_t priority;
    uint32_t stackSize;
    std::initializer_list<uint32_t> ids;
};

// Priorities: 15 time-critical, 2 highest, 1 above normal, 0 normal, -1 below normal,
// -2 lowest, -15 idle.
const TaskRowT kTaskTable[] = {
    {15, 0, {18}},
    {15, 30000, {20, 24, 25, 28, 30}},
    {15, 50000, {1, 6, 9, 46}},
    {15, 76800, {10, 44}},
    {15, 80000, {0}},
    {2, 30000, {23, 29}},
    {2, 50000, {43, 47}},
    {1, 50000, {48}},
    {1, 132000, {14}},
    {0, 30000, {31}},
    {0, 70000, {32}},
    {0, 80000, {49}},
    {-1, 30000, {21, 22, 26, 27, 35}},
    {-1, 50000, {50}},
    {-2, 30000, {34, 40}},
    {-2, 50000, {51}},
    {-15, 30000, {11, 16, 17, 37, 45}},
    {-15, 50000, {3, 7, 8, 13, 15, 19, 33, 36, 38, 39, 41, 42, 52}},
    {-15, 100000, {2, 4, 5, 12}},
};

// Start time (clock ticks since boot) of a thread of this process; 0 when unreadable.
unsigned long long ThreadStartTime(const char* tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
    FILE* f = std::fopen(path, "r");
    // A thread may end between the directory read and this open; the 0 makes GetMainThreadId pass
    // over it.
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // Fields after the command name (which may hold blanks and parentheses): the state is
    // field 3, the start time field 22.
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    ++p;
    // Starts right behind the parenthesis, where the next word is field 3. Each round skips one
    // word, so fields 3 to 21 are passed and the 20th word is parsed.
    for (int field = 3; field <= 22 && *p; ++field) {
        while (*p == ' ') ++p;
        if (field == 22) return std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    return 0;
}

}  // namespace

TaskManagerC& TaskManagerC::Instance() {
    if (!g_manager) {
        g_manager = new TaskManagerC();
        std::atexit(DestroyManager);
    }
    return *g_manager;
}

TaskManagerC* TaskManagerC::InstanceIfAlive() {
    // Creates the manager if there is none yet; null is returned only after DestroyManager has
    // begun.
    return g_managerDestroyed ? nullptr : &Instance();
}

TaskManagerC::TaskManagerC() {
    std::set_terminate(TerminateHandler);
    pthread_key_t key;
    // The key has no destructor, so a thread that ends does not delete the TaskC in its slot.
    if (::pthread_key_create(&key, nullptr) != 0)
        BSS::ERR::Panic("TlsAlloc() failed", BSS::ERR::kPanicType, 0, 0, "BSS_TSK_TskMgr", 368);
    m_tlsIndex = key;
    // An id listed twice would silently take the later row; the table now lists each of 0 to 52
    // once.
    for (const TaskRowT& row : kTaskTable)
        for (uint32_t id : row.ids) m_tasks[id] = {row.priority, row.stackSize};
}

TaskManagerC::~TaskManagerC() {
    if (::pthread_key_delete(static_cast<pthread_key_t>(m_tlsIndex)) != 0)
        BSS::ERR::Panic("TlsFree() failed", BSS::ERR::kPanicType, 0, 0, "BSS_TSK_TskMgr", 388);
}

TaskC* TaskManagerC::GetCurrentTask() const {
    auto* task = static_cast<TaskC*>(::pthread_getspecific(static_cast<pthread_key_t>(m_tlsIndex)));
    // SetCurrentTask stores a task without checking its id, so the match is tested here: threadId
    // must hold the thread's own id before the task becomes visible.
    if (task && task->threadId == GetCurrentThreadId()) return task;
    return nullptr;
}

void TaskManagerC::SetCurrentTask(TaskC* task) {
    ::pthread_setspecific(static_cast<pthread_key_t>(m_tlsIndex), task);
}

uint32_t TaskManagerC::GetCurrentThreadId() { return OS::CurrentThreadId(); }

uint32_t TaskManagerC::GetMainThreadId() {
    GuardC guard(m_lock);
    if (m_mainThreadId != 0) return m_mainThreadId;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) {
        BSS::ERR::Assert("((HANDLE)(LONG_PTR)-1) != hThreadSnap", 0, 0, "BSS_TSK_TskMgr", 410);
        return 0;
    }
    // Example: process 500 has threads 500 and 501, both started at 9000. If 501 is read first it
    // becomes the candidate and 500 then replaces it; in the other order 500 stays.
    unsigned long long best = 0;
    uint32_t candidate = 0;
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    // Bounded walk: a process has far fewer threads than this.
    int cap = 1 << 16;
    while (dirent* entry = ::readdir(dir)) {
        if (--cap < 0) break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        unsigned long long start = ThreadStartTime(entry->d_name);
        uint32_t tid = static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
        // Threads started within one clock tick share a start time: the process's first
        // thread (whose id is the process id) wins such a tie.
        if (start != 0 && (best == 0 || start < best || (start == best && tid == pid))) {
            best = start;
            candidate = tid;
        }
    }
    ::closedir(dir);
    // If no start time could be read this stores 0, and the next call searches again.
    m_mainThreadId = candidate;
    return m_mainThreadId;
}

bool TaskManagerC::GetTaskInfo(uint32_t taskId, int32_t& priority, uint32_t& stackSize) const {
    GuardC guard(m_lock);
    auto it = m_tasks.find(taskId);
    // Both output arguments keep their old values for an unknown id.
    if (it == m_tasks.end()) return false;
    priority = it->second.first;
    stackSize = it->second.second;
    return true;
}

std::string TaskManagerC::Demangle(const char* mangled) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    // __cxa_demangle allocates its result with malloc, so it is freed here, after the copy into
    // name; on failure the pointer is null and free does nothing.
    std::free(readable);
    return name;
}

void TerminateHandler() {
    // Reads g_manager directly, because Instance would create a manager in the middle of
    // termination.
    if (g_manager) {
        if (TaskC* task = g_manager->GetCurrentTask()) {
            // Cleared before the release, so a thread woken by the semaphore finds the task
            // already marked as ended.
            task->threadId = 0;
            if (task->semaphore) task->semaphore->Release();
            task->threadHandleOpen = false;
        }
    }
    // The platform defines no register values for the two fields.
    BSS::ERR::Panic("task terminate\npr=%08X\nr14=%08X", BSS::ERR::kPanicType, 0, 0,
                    "BSS_TSK_SysTask", 963);
}

void UnexpectedExceptionHandler() {
    // A stand-in address: the platform gives none.
    const uint32_t address = 0;
    TaskC* task = g_manager ? g_manager->GetCurrentTask() : nullptr;
    try {
        // Rethrows the exception being handled in order to sort it by type; with none active, this
        // calls std::terminate.
        throw;
    } catch (::ERR::ErrorBaseC& e) {
        // The exception is caught by reference and thrown on as the same object, so outer handlers
        // see the added text.
        e.AppendText("(Unexpected exception at address ").AppendHex(address).AppendText(")");
        if (task) {
            task->lastException = std::current_exception();
            task->lastExceptionAddress = address;
        }
        throw;
    } catch (std::exception&) {
        if (task) {
            task->lastException = std::current_exception();
            task->lastExceptionAddress = address;
        }
        throw;
    } catch (...) {
        if (task) {
            // Clears what an earlier call may have stored, so an old exception is not paired with
            // this address.
            task->lastException = nullptr;
            task->lastExceptionAddress = address;
        }
        throw;
    }
}

void InvalidParameterHandler() {
    BSS::ERR::Assert("!\"Invalid parameter handler called!\"", 0, 0, "BSS_TSK_SysTask", 978);
}

}  // namespace BSS::TSK
