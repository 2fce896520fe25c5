// Named mutex between processes: a lock file per name in the per-user runtime folder,
// held with flock. A holder that dies frees it, like an abandoned Windows mutex.
//
// Each Lock opens the lock file anew and Unlock closes it, so a forked child never shares
// the parent's open file description (with which flock would not exclude it). flock does
// not exclude threads of one process, and one process must never nest two holds of the
// same name: the second would wait for itself.
#pragma once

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

    // Waits without time-out; false when the lock file cannot be opened or locked.
    bool Lock();
    void Unlock();
    bool Held() const { return m_fd >= 0; }
    // The lock file's path, empty when there is no runtime folder or the name is bad.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// Holds a named mutex for one scope.
class NamedMutexGuardC {
public:
    explicit NamedMutexGuardC(std::string_view name) : m_mutex(name) { m_ok = m_mutex.Lock(); }
    bool Ok() const { return m_ok; }

private:
    NamedMutexC m_mutex;
    bool m_ok = false;
};

}  // namespace BSS::OS
