// Log channels and outputs.
//
// A channel (DbgLogFileC) has a name, a level threshold and a set of outputs that the log
// framework gives it from its configuration table at the channel's first IsEnabled call. A
// line is formatted once per output, with the prefix of the output's line format (1 to 4;
// any other number gives no prefix), and handed to each output whose level the line
// reaches, from the highest output level down. A channel without outputs gets the
// threshold 8 and writes nothing.
//
// Levels: 0 (no name), 1 FST, 2 FER, 3 FNE, 4 INF, 5 WRN, 6 ERR, 7 FAT; a level compared as
// unsigned above 7 shows FAT.
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace BSS::DBG {

inline constexpr uint32_t kLineSize = 4096;

// The name of a level ("" for 0).
const char* LevelName(int32_t level);

// Where lines go. Nothing in the system supplies one; tests and tools do.
class LogOutputI {
public:
    explicit LogOutputI(int32_t lineFormat = 0) : m_lineFormat(lineFormat) {}
    virtual ~LogOutputI() = default;

    int32_t GetLineFormat();
    void SetLineFormat(int32_t lineFormat);

    // Takes one finished narrow line.
    virtual void Write(const char* line, int32_t level) = 0;

private:
    TSK::CriticalSectionC m_lock;  // guards the line format
    int32_t m_lineFormat;
};

class DbgLogFileC {
public:
    using OutputMapT = std::multimap<int32_t, LogOutputI*>;

    // Registers the channel with the framework (creating it when needed).
    explicit DbgLogFileC(const char* name);
    DbgLogFileC(const DbgLogFileC&) = delete;
    DbgLogFileC& operator=(const DbgLogFileC&) = delete;
    // Unregisters, unless the framework is gone already.
    virtual ~DbgLogFileC();

    virtual void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VLog(int32_t level, const char* format, va_list args);

    // True when a line of the level would reach an output; configures the channel first
    // when it is not configured yet (or when the configuration table changed since).
    bool IsEnabled(int32_t level);

    // Hands the text unchanged to every output whose level is at most the given level.
    void WriteRaw(int32_t level, const char* text);

    // Writes the prefix of the line format into dst (kLineSize bytes) and appends the
    // message; returns the length of the line.
    uint32_t FormatLine(int32_t level, int32_t lineFormat, char* dst, const char* format,
                        va_list args) const;

    const std::string& GetName() const { return m_name; }
    int32_t GetThreshold() const { return m_threshold.load(std::memory_order_acquire); }

protected:
    bool IsConfiguredNow() const;

    std::unique_ptr<char[]> m_line;
    std::string m_name;
    std::atomic<int32_t> m_threshold{-1};
    std::atomic<uint32_t> m_generation{0};
    std::unique_ptr<TSK::CriticalSectionC> m_lock;
    OutputMapT m_outputs;
};

// Writes the prefix of a line format into dst (size bytes); returns its length (0 for an
// unknown format). Exposed for the buffering channel and tests.
uint32_t FormatPrefix(int32_t level, int32_t lineFormat, const std::string& channel, char* dst,
                      uint32_t size);

// Appends the message after a prefix of prefixLen characters in a kLineSize buffer: a
// message that does not fit leaves its first 20 characters and "\tBuffer overflow!\n".
uint32_t AppendMessage(char* dst, uint32_t prefixLen, const char* format, va_list args);

// Clock of the line prefixes: milliseconds since 1 January 1970 UTC. Tests pin it; null
// restores the system clock.
using LogClockFn = int64_t (*)();
void SetLogClock(LogClockFn clock);

}  // namespace BSS::DBG
