/*
 * Formats each line into a slot when it is logged and passes it to WriteRaw later, so the outputs
 * are picked at flush time. VLogBuffered and Flush share the slots, levels and count under m_lock.
 */
#include "Bss_Dbg/BSS_DBG_PerformanceLoggable.h"

namespace BSS::DBG {

PerformanceLoggableC::PerformanceLoggableC(const char* name, uint16_t capacity)
    : DbgLogFileC(name), m_capacity(capacity) {
    if (m_capacity > 0) {
        m_slots.reset(new char[static_cast<size_t>(m_capacity) * kLineSize]);
        m_levels.reset(new int32_t[m_capacity]);
    }
}

// The slots are members of this class and are gone once the base destructor runs, so the flush has
// to happen here.
PerformanceLoggableC::~PerformanceLoggableC() { Flush(); }

void PerformanceLoggableC::VLogBuffered(int32_t level, const char* format, va_list args) {
    if (m_capacity == 0) {
        VLog(level, format, args);
        return;
    }
    TSK::GuardC guard(*m_lock);
    char* slot = m_slots.get() + static_cast<size_t>(m_count) * kLineSize;
    FormatLine(level, 1, slot, format, args);
    m_levels[m_count] = level;
    // With capacity 4 the fourth line makes the count 4 and flushes it back to 0, so the slot
    // index stays below the capacity. Flush takes m_lock again, which needs a recursive lock.
    if (++m_count >= m_capacity) Flush();
}

void PerformanceLoggableC::Log(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLogBuffered(level, format, args);
    va_end(args);
}

void PerformanceLoggableC::Log(const char* format, ...) {
    if (!IsEnabled(0)) return;
    va_list args;
    va_start(args, format);
    VLogBuffered(0, format, args);
    va_end(args);
}

void PerformanceLoggableC::Flush() {
    TSK::GuardC guard(*m_lock);
    for (uint16_t i = 0; i < m_count; ++i)
        WriteRaw(m_levels[i], m_slots.get() + static_cast<size_t>(i) * kLineSize);
    m_count = 0;
}

}  // namespace BSS::DBG
