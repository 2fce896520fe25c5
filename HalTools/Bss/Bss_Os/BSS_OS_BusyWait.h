// The pauses of a wait for a lock another process holds, under one deadline.
//
// Every wait of the store for another process (the locks on a job's project file, the
// runtime folder's mutexes) tries without blocking and pauses between tries. The deadline
// is fixed when the wait begins, so that whatever the wait meets on the way (a file
// replaced under its name, a lock let go and taken again by another process) it ends by the
// busy time; the last pause is cut to the deadline.
//
// The schedule is this store's own, from two figures:
// - what the locks are held for in the short cases: a reader takes its lock in two calls
//   (the pending byte is held some 3 microseconds, measured: take and release of both bytes
//   2.6 to 2.8 us; the runtime folder's mutex is held for a look-up of the shared table, its
//   own open, flock and close 3.5 to 3.7 us). The first pause, 1 ms, is hundreds of such
//   holds, so that the second try finds such a moment over without spinning.
// - the busy time B: the pauses double from 1 ms up to a ceiling of B / 16 (at least 1 ms,
//   at most 100 ms), so that a lock let go during a long wait is seen within a sixteenth of
//   the busy time (within 100 ms at the default 5 s), and a wait to the end of B costs some
//   log2(B / 16 ms) + 17 tries: 23 at 1 s, 57 at the default 5 s (the 100 ms ceiling), each
//   a few system calls.
#pragma once

#include <chrono>
#include <cstdint>

namespace BSS::OS {

class BusyWaitC {
public:
    // A wait of at most `busyMs` from now (0: one try, no pause).
    explicit BusyWaitC(int32_t busyMs);
    // Pauses before the next try: false (and no pause) once the deadline has passed.
    bool Pause();
    // The milliseconds left before the deadline (0 once it has passed).
    int32_t LeftMs() const;
    int32_t BusyMs() const { return m_busyMs; }
    // The pause before try n + 1 (n from 0) for a busy time: the schedule itself.
    static int32_t PauseMs(uint32_t n, int32_t busyMs);
    // The pauses made by every wait of the process so far (tests count work with it).
    static uint64_t Pauses();

private:
    std::chrono::steady_clock::time_point m_deadline;
    int32_t m_busyMs;
    uint32_t m_round = 0;
};

}  // namespace BSS::OS
