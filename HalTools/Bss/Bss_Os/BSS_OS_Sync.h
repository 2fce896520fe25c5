// Synchronisation side of the platform layer: recursive critical sections, binary and
// counting semaphores with try-wait, atomic counters and 32-bit thread ids.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace BSS::OS {

// Re-entrant for the owning thread (a Windows critical section).
class RecursiveMutexC {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// A counting semaphore with a highest count (binary when the highest count is 1).
class SemaphoreC {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    // Null when the counts are invalid (highest count 0, or initial above highest).
    static std::unique_ptr<SemaphoreC> Create(uint32_t initial, uint32_t highest);

    // Waits without limit.
    void Wait();
    // Takes a unit without waiting; false when none is free.
    bool TryWait();
    // Waits at most timeoutMs milliseconds (kInfinite: without limit).
    bool WaitFor(uint32_t timeoutMs);
    // Gives back count units; false (and nothing changes) when the highest count would be
    // exceeded.
    bool Release(uint32_t count = 1);
    uint32_t Value() const;

private:
    SemaphoreC(uint32_t initial, uint32_t highest) : m_count(initial), m_highest(highest) {}
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    uint32_t m_count;
    uint32_t m_highest;
};

// 32-bit counter with the Windows interlocked semantics (results are the new value).
class AtomicCounterC {
public:
    explicit AtomicCounterC(int32_t value = 0) : m_value(value) {}
    int32_t Increment() { return m_value.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Decrement() { return m_value.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // Returns the previous value.
    int32_t Exchange(int32_t value) { return m_value.exchange(value, std::memory_order_acq_rel); }
    // Stores value when the counter equals expected; returns the previous value.
    int32_t CompareExchange(int32_t value, int32_t expected) {
        m_value.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
        return expected;
    }
    int32_t Get() const { return m_value.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_value;
};

// The kernel's id of the calling thread (gettid), as 32 bits.
uint32_t CurrentThreadId();
// The scheduling priority of the calling thread in the Windows sense (0 normal, higher is
// more urgent): the negated nice value.
int32_t CurrentThreadPriority();

// Waits for one key without echo when standard input is a terminal and returns it;
// otherwise returns -1 at once.
int32_t WaitForKey();
// Gives the terminal back the settings a key wait under way changed (echo, line mode); nothing
// when no key wait is under way. Calls only tcsetattr: safe in a signal handler.
void RestoreTerminalOnSignal();

}  // namespace BSS::OS
