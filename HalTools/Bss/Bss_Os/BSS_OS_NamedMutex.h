// Named mutex between processes: a lock file per name in the per-user runtime folder,
// held with flock. A holder that dies frees it, like an abandoned Windows mutex.
//
// Each Lock opens the lock file anew and Unlock closes it, so a forked child never shares
// the parent's open file description (with which flock would not exclude it). flock does
// not exclude threads of one process, and one process must never nest two holds of the
// same name: the second would wait for itself.
//
// A Lock with a time-out waits as BusyWaitC spaces the tries, up to that time: a holder
// that lives but does not go on (stopped by SIGSTOP, traced) keeps nobody beyond it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace BSS::OS {

class NamedMutexC {
public:
    // name must be a plain name (BSS::OS::IsPlainName); otherwise every Lock fails.
    explicit NamedMutexC(std::string_view name);
    ~NamedMutexC();
    NamedMutexC(const NamedMutexC&) = delete;
    NamedMutexC& operator=(const NamedMutexC&) = delete;

    // Waits up to timeoutMs (negative: without end); false when the lock file cannot be
    // opened or locked, or another process still holds it then (TimedOut, Holder).
    bool Lock(int32_t timeoutMs = -1);
    void Unlock();
    bool Held() const { return m_fd >= 0; }
    // The lock file's path, empty when there is no runtime folder or the name is bad.
    const std::string& Path() const { return m_path; }
    // Why the last Lock failed, naming the file or folder (empty after a success).
    const std::string& Why() const { return m_why; }
    // Whether the last Lock failed because another process held the file to its time-out,
    // and that process as the system tells it (0 when it does not say).
    bool TimedOut() const { return m_timedOut; }
    int32_t Holder() const { return m_holder; }

private:
    std::string m_path;
    std::string m_why;
    int m_fd = -1;
    bool m_timedOut = false;
    int32_t m_holder = 0;
};

// Holds a named mutex for one scope (waiting up to timeoutMs; negative: without end).
class NamedMutexGuardC {
public:
    explicit NamedMutexGuardC(std::string_view name, int32_t timeoutMs = -1) : m_mutex(name) {
        m_ok = m_mutex.Lock(timeoutMs);
    }
    bool Ok() const { return m_ok; }
    const NamedMutexC& Mutex() const { return m_mutex; }

private:
    NamedMutexC m_mutex;
    bool m_ok = false;
};

}  // namespace BSS::OS
