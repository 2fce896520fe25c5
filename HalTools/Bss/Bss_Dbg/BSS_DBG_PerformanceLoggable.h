// A buffering channel: it formats each line at once (line format 1) into one of its n
// slots and hands the lines to the outputs when the slots are full and at destruction.
// With capacity 0 it writes like a plain channel.
#pragma once

#include "Bss_Dbg/BSS_DBG_LogFile.h"

#include <cstdint>
#include <memory>

namespace BSS::DBG {

class PerformanceLoggableC : public DbgLogFileC {
public:
    PerformanceLoggableC(const char* name, uint16_t capacity);
    // Flushes first.
    ~PerformanceLoggableC() override;

    void Log(int32_t level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Hands every buffered line, in order, with its level to WriteRaw.
    void Flush();
    uint16_t Buffered() const { return m_count; }
    uint16_t Capacity() const { return m_capacity; }

private:
    void VLogBuffered(int32_t level, const char* format, va_list args);

    uint16_t m_count = 0;
    uint16_t m_capacity;
    std::unique_ptr<char[]> m_slots;  // m_capacity slots of kLineSize bytes
    std::unique_ptr<int32_t[]> m_levels;
};

}  // namespace BSS::DBG
