/*
 * Holds the process-wide timer engine as a function-local static and, when that object is
 * destroyed at exit, asserts on state that is still set before resetting it.
 */
#include "Bss_Tsk/BSS_TSK_Timer.h"

#include "Bss_Err/BSS_ERR_Assert.h"

namespace BSS::TSK::Timer {

TimerEngineC& TimerEngineC::Instance() {
    static TimerEngineC engine;
    return engine;
}

namespace {
// The engine is created during start-up, on the main thread.
const bool g_engineCreated = (TimerEngineC::Instance(), true);
}  // namespace

TimerEngineC::~TimerEngineC() {
    (void)g_engineCreated;
    const char kSource[] = "BSS_TSK_Timer";
    if (!m_ID2IdxMap.empty()) BSS::ERR::Assert("m_ID2IdxMap.empty()", 0, 0, kSource, 373);
    // One non-null handle is enough to trigger this assertion, since both must be null to pass.
    if (!(m_hTimerEvent == nullptr && m_hTimerThread == nullptr))
        BSS::ERR::Assert("m_hTimerEvent == 0 && m_hTimerThread == 0", 0, 0, kSource, 374);
    if (m_lpTimerList != nullptr) BSS::ERR::Assert("m_lpTimerList == 0", 0, 0, kSource, 375);
    if (m_ulNbActiveTimers != 0) BSS::ERR::Assert("m_ulNbActiveTimers == 0", 0, 0, kSource, 376);
    m_hTimerEvent = m_hTimerThread = nullptr;
    m_lpTimerList = nullptr;
    m_ID2IdxMap.clear();
}

}  // namespace BSS::TSK::Timer
