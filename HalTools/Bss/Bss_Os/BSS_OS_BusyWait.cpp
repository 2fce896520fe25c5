/*
 * Spaces out the tries for a lock with sleeps that double up to a ceiling and end at a deadline
 * fixed in the constructor. Callers try, call Pause, and give up when it returns false.
 */
#include "Bss_Os/BSS_OS_BusyWait.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace BSS::OS {

namespace {
std::atomic<uint64_t> g_pauses{0};
}  // namespace

BusyWaitC::BusyWaitC(int32_t busyMs)
    : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(busyMs, 0))),
      m_busyMs(std::max(busyMs, 0)) {}

int32_t BusyWaitC::PauseMs(uint32_t n, int32_t busyMs) {
    const int32_t ceiling = std::clamp(busyMs / 16, 1, 100);
    // At n = 7 doubling would give 128, above the highest ceiling of 100, so the shift stays small
    // for any n. For 1000 ms: 1, 2, 4, 8, 16, 32, then 62.
    return n >= 7 ? ceiling : std::min(ceiling, int32_t(1) << n);
}

int32_t BusyWaitC::LeftMs() const {
    const auto left = m_deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up: a wait with a fraction of a millisecond left still pauses for it.
    return int32_t(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool BusyWaitC::Pause() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_deadline) return false;
    const auto pause = std::chrono::milliseconds(PauseMs(m_round++, m_busyMs));
    std::this_thread::sleep_until(std::min(now + pause, m_deadline));
    g_pauses.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t BusyWaitC::Pauses() { return g_pauses.load(std::memory_order_relaxed); }

}  // namespace BSS::OS
