/*
 * Implements a counting semaphore on a mutex and condition variable, looks up the calling thread's
 * id and priority, and reads a single key from the terminal. The semaphore's takers and Release
 * meet in one count, which changes under the mutex and stays between 0 and the highest count. The
 * key wait publishes the terminal's saved settings in globals, so that RestoreTerminalOnSignal can
 * put them back from a signal handler.
 */
#include "Bss_Os/BSS_OS_Sync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace BSS::OS {

std::unique_ptr<SemaphoreC> SemaphoreC::Create(uint32_t initial, uint32_t highest) {
    if (highest == 0 || initial > highest) return nullptr;
    return std::unique_ptr<SemaphoreC>(new SemaphoreC(initial, highest));
}

void SemaphoreC::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool SemaphoreC::TryWait() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0) return false;
    --m_count;
    return true;
}

bool SemaphoreC::WaitFor(uint32_t timeoutMs) {
    if (timeoutMs == kInfinite) {
        Wait();
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

bool SemaphoreC::Release(uint32_t count) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compares with the free room instead of adding first, which could wrap: with m_highest 5
        // and m_count 3, a count of 3 exceeds the room of 2 and is refused.
        if (count == 0 || count > m_highest - m_count) return false;
        m_count += count;
    }
    if (count == 1)
        m_cond.notify_one();
    else
        m_cond.notify_all();
    return true;
}

uint32_t SemaphoreC::Value() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::gettid()); }

int32_t CurrentThreadPriority() {
    // -1 is also a valid nice value, so errno must be cleared first to tell it from a failure,
    // which gives 0.
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (nice == -1 && errno != 0) return 0;
    return -nice;
}

namespace {
// The terminal's settings while a key wait has them changed, for a stop by a signal.
termios g_keyWaitSaved{};
std::atomic<bool> g_keyWaitRaw{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
}  // namespace

void RestoreTerminalOnSignal() {
    if (g_keyWaitRaw.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_keyWaitSaved);
}

int32_t WaitForKey() {
    if (!::isatty(STDIN_FILENO)) return -1;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
    // The copy must be complete before the flag is set, because the handler uses it as soon as it
    // sees true.
    g_keyWaitSaved = saved;
    g_keyWaitRaw.store(true);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        g_keyWaitRaw.store(false);
        return -1;
    }
    unsigned char c = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    g_keyWaitRaw.store(false);
    return n == 1 ? static_cast<int32_t>(c) : -1;
}

}  // namespace BSS::OS
