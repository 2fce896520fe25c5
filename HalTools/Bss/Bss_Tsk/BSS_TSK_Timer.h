// The timer engine. It exists (one process-wide object) but is never started: no timer is
// added, no thread or event is created.
#pragma once

#include <cstdint>
#include <map>

namespace BSS::TSK::Timer {

class TimerEngineC {
public:
    static TimerEngineC& Instance();

    TimerEngineC() = default;
    TimerEngineC(const TimerEngineC&) = delete;
    TimerEngineC& operator=(const TimerEngineC&) = delete;
    // Reports each piece of state that is not empty, then clears it.
    virtual ~TimerEngineC();

    bool IsStarted() const { return m_hTimerThread != nullptr; }
    uint32_t ActiveTimers() const { return m_ulNbActiveTimers; }

protected:
    std::map<uint32_t, uint32_t> m_ID2IdxMap;  // timer id -> index
    void* m_hTimerEvent = nullptr;
    void* m_hTimerThread = nullptr;
    void* m_lpTimerList = nullptr;
    uint32_t m_ulNbActiveTimers = 0;
};

}  // namespace BSS::TSK::Timer
