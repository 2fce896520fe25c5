/*
 * Turns log calls into text lines and hands them to the outputs configured for a channel. A call
 * first passes IsEnabled, which compares the level with the channel's threshold and reloads the
 * configuration when the manager's generation has moved on. VLog then takes the channel lock and,
 * for each output that accepts the level, builds prefix and message in the channel's single line
 * buffer before writing it. The lock guards both that buffer and the output list, while threshold
 * and generation are atomics that can be read without it.
 */
#include "Bss_Dbg/BSS_DBG_LogFile.h"

#include "Bss_Dbg/BSS_DBG_LogFramework.h"
#include "Bss_Dbg/BSS_DBG_ThreadInfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace BSS::DBG {

namespace {

// Indexed by level. Level 0 has no name of its own.
const char* const kLevelNames[8] = {"", "FST", "FER", "FNE", "INF", "WRN", "ERR", "FAT"};

// Null selects the system clock.
std::atomic<LogClockFn> g_clock{nullptr};

int64_t SystemClockMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t NowMs() {
    LogClockFn fn = g_clock.load(std::memory_order_acquire);
    return fn ? fn() : SystemClockMs();
}

struct UtcFieldsT {
    unsigned short day, month, hour, minute, second, ms;
    unsigned year;
};

UtcFieldsT BreakDown(int64_t epochMs) {
    int64_t sec = epochMs / 1000;
    int64_t ms = epochMs % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives second 0 and
    // ms -1, corrected to second -1 and ms 999.
    if (ms < 0) {
        ms += 1000;
        --sec;
    }
    time_t t = static_cast<time_t>(sec);
    tm parts{};
    ::gmtime_r(&t, &parts);
    UtcFieldsT f{};
    f.day = static_cast<unsigned short>(parts.tm_mday);
    // The C library counts months from 0 and years from 1900.
    f.month = static_cast<unsigned short>(parts.tm_mon + 1);
    f.year = static_cast<unsigned>(parts.tm_year + 1900);
    f.hour = static_cast<unsigned short>(parts.tm_hour);
    f.minute = static_cast<unsigned short>(parts.tm_min);
    f.second = static_cast<unsigned short>(parts.tm_sec);
    f.ms = static_cast<unsigned short>(ms);
    return f;
}

// The clock of formats 1 and 4 keeps hundredths of a second.
unsigned short Hundredths(unsigned short ms) { return static_cast<unsigned short>(ms / 10 * 10); }

uint32_t Clamp(int written, uint32_t size) {
    // snprintf returns the length the full text would have needed, so 150 for a buffer of 100 must
    // become 99, the characters really stored.
    if (written < 0 || size == 0) return 0;
    return static_cast<uint32_t>(written) < size ? static_cast<uint32_t>(written) : size - 1;
}

}  // namespace

const char* LevelName(int32_t level) {
    // The unsigned cast turns a negative level into a huge index, so it ends up as the last name,
    // just like levels above 7.
    uint32_t index = static_cast<uint32_t>(level);
    return kLevelNames[index > 7 ? 7 : index];
}

void SetLogClock(LogClockFn clock) { g_clock.store(clock, std::memory_order_release); }

int32_t LogOutputI::GetLineFormat() {
    TSK::GuardC guard(m_lock);
    return m_lineFormat;
}

void LogOutputI::SetLineFormat(int32_t lineFormat) {
    TSK::GuardC guard(m_lock);
    m_lineFormat = lineFormat;
}

uint32_t FormatPrefix(int32_t level, int32_t lineFormat, const std::string& channel, char* dst,
                      uint32_t size) {
    if (size == 0) return 0;
    // An unknown line format writes nothing more, which leaves an empty prefix and a length of 0.
    dst[0] = '\0';
    int written = 0;
    switch (lineFormat) {
    case 1: {
        UtcFieldsT f = BreakDown(NowMs());
        ThreadInfoT th = CurrentThreadInfo();
        written = std::snprintf(dst, size,
                                "[%02hu/%02hu/%04u %02hu:%02hu:%02hu.%03hu UTC] %-20s(0x%08x)/%4d %3s %s ",
                                f.day, f.month, f.year, f.hour, f.minute, f.second, Hundredths(f.ms),
                                th.name.c_str(), th.id, th.priority, LevelName(level),
                                channel.c_str());
        break;
    }
    case 2: {
        // Milliseconds since 1970 as a 32-bit number that wraps.
        uint32_t ms = static_cast<uint32_t>(static_cast<uint64_t>(NowMs()));
        // The number starts again from 0 after 4294967296 ms, about 49.7 days.
        written = std::snprintf(dst, size, "%u ", ms);
        break;
    }
    case 3: {
        UtcFieldsT f = BreakDown(NowMs());
        written = std::snprintf(dst, size, "[%02hu/%02hu/%04hu %02hu:%02hu:%02hu.%03hu UTC] ", f.day,
                                f.month, static_cast<unsigned short>(f.year), f.hour, f.minute,
                                f.second, f.ms);
        break;
    }
    case 4: {
        UtcFieldsT f = BreakDown(NowMs());
        ThreadInfoT th = CurrentThreadInfo();
        DbgLogMgrC* mgr = LogFramework::Instance();
        std::string component = mgr ? mgr->GetComponentName() : std::string("UNKNOWN_DEVICE");
        written = std::snprintf(dst, size, "[%02hu/%02hu/%04u %02hu:%02hu:%02hu.%03hu] %s 0x%08x %d %s %s.%s ",
                                f.day, f.month, f.year, f.hour, f.minute, f.second, Hundredths(f.ms),
                                th.name.c_str(), th.id, th.priority,
                                level == 0 ? "---" : LevelName(level), component.c_str(),
                                channel.c_str());
        break;
    }
    default:
        break;
    }
    return Clamp(written, size);
}

// The target must hold kLineSize bytes, with the prefix already in its first prefixLen. Returns
// the length of the whole line.
uint32_t AppendMessage(char* dst, uint32_t prefixLen, const char* format, va_list args) {
    if (prefixLen >= kLineSize - 1) {
        dst[kLineSize - 1] = '\0';
        return kLineSize - 1;
    }
    uint32_t room = kLineSize - prefixLen;
    va_list copy;
    // vsnprintf uses up the list it is given, and VLog passes the same arguments again for the
    // next output, so the work is done on a copy.
    va_copy(copy, args);
    int written = std::vsnprintf(dst + prefixLen, room, format, copy);
    va_end(copy);
    if (written >= 0 && static_cast<uint32_t>(written) < room) return prefixLen + static_cast<uint32_t>(written);
    // Does not fit: keep the first 20 characters of the message and mark the cut.
    static const char kMarker[] = "\tBuffer overflow!\n";
    // After a formatting failure the message counts as empty, and the marker follows the prefix
    // directly.
    if (written < 0) dst[prefixLen] = '\0';
    uint32_t keep = 20;
    // The prefix leaves no space for 20 characters and a marker, so the text stays as vsnprintf
    // cut it.
    if (prefixLen + keep >= kLineSize - 1) {
        dst[kLineSize - 1] = '\0';
        return static_cast<uint32_t>(std::strlen(dst));
    }
    uint32_t kept = static_cast<uint32_t>(std::strlen(dst + prefixLen));
    if (kept > keep) kept = keep;
    uint32_t at = prefixLen + kept;
    // With 20 characters kept, this bound ends exactly at the end of the buffer. After a prefix of
    // 60, the marker starts at 80.
    int m = std::snprintf(dst + at, (kLineSize - 20) - prefixLen, "%s", kMarker);
    return at + Clamp(m, (kLineSize - 20) - prefixLen);
}

DbgLogFileC::DbgLogFileC(const char* name)
    : m_line(new char[kLineSize]), m_name(name ? name : ""), m_lock(new TSK::CriticalSectionC()) {
    m_line[0] = '\0';
    // Without a manager the channel stays unregistered but can still be used.
    if (DbgLogMgrC* mgr = LogFramework::Instance()) mgr->Register(this);
}

DbgLogFileC::~DbgLogFileC() {
    // A static channel may outlive the framework, so the manager is asked for only while it is not
    // marked as destroyed.
    if (!LogFramework::IsDestroyed())
        if (DbgLogMgrC* mgr = LogFramework::Instance()) mgr->Unregister(this);
}

bool DbgLogFileC::IsConfiguredNow() const {
    // A threshold of -1 stands for a channel that has not been configured. Without a manager, any
    // other value counts as up to date.
    if (m_threshold.load(std::memory_order_acquire) == -1) return false;
    DbgLogMgrC* mgr = LogFramework::IsDestroyed() ? nullptr : LogFramework::Instance();
    return !mgr || m_generation.load(std::memory_order_acquire) == mgr->Generation();
}

bool DbgLogFileC::IsEnabled(int32_t level) {
    // At most two rounds: the second always finds the channel configured.
    for (int round = 0; round < 2; ++round) {
        int32_t threshold = m_threshold.load(std::memory_order_acquire);
        bool current = IsConfiguredNow();
        // A threshold from an older generation is not trusted for either answer and leads to the
        // reload below.
        if (current || threshold == -1) {
            if (level < threshold) return false;
            if (current) return true;
        }
        TSK::GuardC guard(*m_lock);
        // Another thread may have finished the reload while this one waited for the lock.
        if (!IsConfiguredNow()) {
            DbgLogMgrC* mgr = LogFramework::IsDestroyed() ? nullptr : LogFramework::Instance();
            if (mgr) {
                // Read before Configure, so that a change arriving meanwhile leaves an older
                // number stored and the next check reloads again.
                uint32_t generation = mgr->Generation();
                mgr->Configure(m_name, m_outputs, m_threshold);
                m_generation.store(generation, std::memory_order_release);
            } else {
                m_outputs.clear();
                // 8 lies above the named levels 0 to 7, so these are all rejected while there is
                // no manager.
                m_threshold.store(8, std::memory_order_release);
            }
        }
    }
    // Reached when neither round found the channel up to date, in which case the latest threshold
    // decides.
    return level >= m_threshold.load(std::memory_order_acquire);
}

uint32_t DbgLogFileC::FormatLine(int32_t level, int32_t lineFormat, char* dst, const char* format,
                                 va_list args) const {
    uint32_t prefix = FormatPrefix(level, lineFormat, m_name, dst, kLineSize);
    return AppendMessage(dst, prefix, format, args);
}

void DbgLogFileC::VLog(int32_t level, const char* format, va_list args) {
    if (!IsEnabled(level)) return;
    // IsEnabled takes this same lock and has released it by now. It is held through Write because
    // the outputs read from the shared line buffer.
    TSK::GuardC guard(*m_lock);
    for (auto it = m_outputs.rbegin(); it != m_outputs.rend(); ++it) {
        // The key is the lowest level an output accepts: with keys 2 and 5, a message of level 4
        // goes only to the first.
        if (it->first > level) continue;
        // Built anew for each output, since line formats can differ.
        FormatLine(level, it->second->GetLineFormat(), m_line.get(), format, args);
        it->second->Write(m_line.get(), level);
    }
}

void DbgLogFileC::Log(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLog(level, format, args);
    va_end(args);
}

void DbgLogFileC::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Level 0 passes only if the threshold is 0 or lower.
    VLog(0, format, args);
    va_end(args);
}

void DbgLogFileC::WriteRaw(int32_t level, const char* text) {
    // Also brings the outputs up to date with the configuration table.
    if (!text || !IsEnabled(level)) return;
    TSK::GuardC guard(*m_lock);
    // The text goes out without a prefix and without passing through the line buffer, so kLineSize
    // does not limit it here.
    for (auto it = m_outputs.rbegin(); it != m_outputs.rend(); ++it)
        if (it->first <= level) it->second->Write(text, level);
}

}  // namespace BSS::DBG
