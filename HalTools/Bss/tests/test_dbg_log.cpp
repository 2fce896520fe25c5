/*
 * Drives log channels end to end and inspects the lines that reach the outputs. A test creates a
 * channel, attaches a capturing output to its name with a ScopedOutput that gives the lowest level
 * wanted, logs, and then takes the captured pairs of text and level. The fixture pins the log
 * clock, so time stamps can be compared literally. Thread id and priority are read at run time and
 * built into the expected text.
 */
#include "Bss_Dbg/BSS_DBG_Channels.h"
#include "Bss_Dbg/BSS_DBG_LogFramework.h"
#include "Bss_Dbg/BSS_DBG_PerformanceLoggable.h"
#include "Bss_Os/BSS_OS_Sync.h"
#include "Bss_Tsk/BSS_TSK_TskMgr.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace BSS::DBG;

namespace {

// 7 March 2026 09:05:04.567 UTC.
constexpr int64_t kPinnedMs = 1772874304567LL;
int64_t PinnedClock() { return kPinnedMs; }

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogClock(PinnedClock); }
    // Clears the pinned clock, so that it does not carry over into tests that run later in the
    // same process.
    void TearDown() override { SetLogClock(nullptr); }
    static std::string Fmt(const char* format, auto... args) {
        char buf[512];
        std::snprintf(buf, sizeof buf, format, args...);
        return buf;
    }
};

TEST_F(LogTest, LevelNames) {
    // Level 0 has an empty name, while values outside 0 to 7, such as 9 and -3, are named like the
    // fatal level 7.
    const std::pair<int32_t, const char*> table[] = {{0, ""},    {1, "FST"}, {2, "FER"}, {3, "FNE"},
                                                     {4, "INF"}, {5, "WRN"}, {6, "ERR"}, {7, "FAT"},
                                                     {9, "FAT"}, {-3, "FAT"}};
    for (auto [level, name] : table) EXPECT_STREQ(LevelName(level), name) << level;
}

TEST_F(LogTest, TheFourLineFormatsWithAPinnedClock) {
    DbgLogFileC channel("FormatTest");
    const uint32_t tid = BSS::OS::CurrentThreadId();
    const int32_t prio = BSS::OS::CurrentThreadPriority();
    // Formats 1 and 4 show the time in steps of 10 ms (567 becomes 560), format 3 shows full
    // milliseconds, and format 2 prints the low 32 bits of the millisecond count, here 3347778615.
    // Level 0 appears as blanks in format 1 but as dashes in format 4. Formats 0 and 5 add no
    // prefix.
    struct Case {
        int32_t format, level;
        std::string prefix;
    } cases[] = {
        {1, 6, Fmt("[07/03/2026 09:05:04.560 UTC] %-20s(0x%08x)/%4d ERR FormatTest ", "Main Thread", tid, prio)},
        {1, 0, Fmt("[07/03/2026 09:05:04.560 UTC] %-20s(0x%08x)/%4d     FormatTest ", "Main Thread", tid, prio)},
        {2, 4, Fmt("%u ", static_cast<uint32_t>(kPinnedMs))},
        {3, 4, "[07/03/2026 09:05:04.567 UTC] "},
        {4, 7, Fmt("[07/03/2026 09:05:04.560] Main Thread 0x%08x %d FAT UNKNOWN_DEVICE.FormatTest ", tid, prio)},
        {4, 0, Fmt("[07/03/2026 09:05:04.560] Main Thread 0x%08x %d --- UNKNOWN_DEVICE.FormatTest ", tid, prio)},
        {0, 4, ""},
        {5, 4, ""},
    };
    for (const Case& c : cases) {
        // The output is declared before the scope that points to it, so the scope is destroyed
        // first, while the output still exists. The other tests keep this order too.
        CaptureOutput out{c.format};
        ScopedOutput scope{"FormatTest", 0, &out};
        channel.Log(c.level, "value %d", 42);
        auto lines = out.Take();
        ASSERT_EQ(lines.size(), 1u) << c.format;
        EXPECT_EQ(lines[0].first, c.prefix + "value 42") << c.format;
        EXPECT_EQ(lines[0].second, c.level);
    }
}

TEST_F(LogTest, ATaskIsNamedOtherThreadsAreUnknown) {
    DbgLogFileC channel("ThreadNames");
    CaptureOutput out{4};
    ScopedOutput scope{"ThreadNames", 0, &out};
    std::thread([&] {
        channel.Log(4, "x");
        BSS::TSK::TaskC task("tWorker", BSS::OS::CurrentThreadId());
        // The name is found through the current task of the logging thread, and it is used only
        // while the thread id in the task matches the caller.
        BSS::TSK::TaskManagerC::Instance().SetCurrentTask(&task);
        channel.Log(4, "y");
        // A slot that holds a task of another thread id does not count.
        task.threadId += 1;
        channel.Log(4, "z");
        // The task is a local of this thread, so the slot is cleared before the task goes out of
        // scope.
        BSS::TSK::TaskManagerC::Instance().SetCurrentTask(nullptr);
    }).join();
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].first.find("] UnknownThread 0x"), std::string::npos) << lines[0].first;
    EXPECT_NE(lines[1].first.find("] tWorker 0x"), std::string::npos) << lines[1].first;
    EXPECT_NE(lines[2].first.find("] UnknownThread 0x"), std::string::npos) << lines[2].first;
}

TEST_F(LogTest, AChannelWithoutOutputsGetsThreshold8) {
    DbgLogFileC channel("NobodyListens");
    // The threshold is -1 until the first Log call works it out from the outputs. With no output
    // it becomes 8, one above the highest level, so each level test fails.
    EXPECT_EQ(channel.GetThreshold(), -1);
    channel.Log(7, "nothing");
    EXPECT_EQ(channel.GetThreshold(), 8);
    for (int32_t level = 0; level <= 7; ++level) EXPECT_FALSE(channel.IsEnabled(level));
}

TEST_F(LogTest, PatternsServeNamesAndPrefixesCaseSensitively) {
    CaptureOutput sys{0}, time{0};
    // What follows the star plays no part: the pattern serves names that begin with Sys. Without a
    // star the whole name must match, so Time does not serve Timer.
    ScopedOutput a{"Sys*ignored", 0, &sys};
    ScopedOutput b{"Time", 0, &time};
    LogFramework::Instance()->GetSystemErrorLogger()->Log(6, "e");
    Channels::SysComponentContainer().Log(3, "c");
    Channels::Time().Log(1, "t");
    Channels::Timer().Log(1, "not for Time");
    Channels::Component().Log(1, "not for Sys");
    auto sysLines = sys.Take();
    ASSERT_EQ(sysLines.size(), 2u);
    EXPECT_EQ(sysLines[0].first, "e");
    EXPECT_EQ(sysLines[1].first, "c");
    auto timeLines = time.Take();
    ASSERT_EQ(timeLines.size(), 1u);
    EXPECT_EQ(timeLines[0].first, "t");
}

TEST_F(LogTest, OutputLevelsSelectAndOrderTheOutputs) {
    DbgLogFileC channel("TwoOutputs");
    std::vector<std::string> order;
    struct Ordered : LogOutputI {
        Ordered(const char* n, std::vector<std::string>& o) : name(n), order(o) {}
        void Write(const char* line, int32_t) override { order.push_back(name + ":" + line); }
        std::string name;
        std::vector<std::string>& order;
    } low("low", order), high("high", order);
    ScopedOutput a{"TwoOutputs", 2, &low};
    ScopedOutput b{"TwoOutputs", 6, &high};
    channel.Log(4, "four");
    channel.Log(6, "six");
    channel.Log(1, "one");
    // For one message the output with the higher level is written first, although it was added
    // last. The message at level 4 reaches only the low output, and the one at level 1 reaches
    // neither. The channel's threshold is the lower of the two levels, 2.
    EXPECT_EQ(order, (std::vector<std::string>{"low:four", "high:six", "low:six"}));
    EXPECT_EQ(channel.GetThreshold(), 2);
    EXPECT_FALSE(channel.IsEnabled(1));
    EXPECT_TRUE(channel.IsEnabled(2));
}

TEST_F(LogTest, ATooLongMessageIsCutAndMarked) {
    DbgLogFileC channel("Overflow");
    CaptureOutput out{3};
    ScopedOutput scope{"Overflow", 0, &out};
    std::string longText(5000, 'a');
    longText.replace(0, 26, "abcdefghijklmnopqrstuvwxyz");
    channel.Log(4, "%s", longText.c_str());
    // A message that just fits is kept whole.
    const std::string prefix = "[07/03/2026 09:05:04.567 UTC] ";
    // The longest message that fits: prefix, text and terminating NUL together take exactly
    // kLineSize characters.
    std::string fits(kLineSize - 1 - prefix.size(), 'b');
    channel.Log(4, "%s", fits.c_str());
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 2u);
    // An oversized message keeps only its first 20 characters, a to t, followed by the marker.
    EXPECT_EQ(lines[0].first, prefix + "abcdefghijklmnopqrst\tBuffer overflow!\n");
    EXPECT_EQ(lines[1].first, prefix + fits);
}

TEST_F(LogTest, WriteRawPassesTheTextUnchanged) {
    DbgLogFileC channel("Raw");
    CaptureOutput out{1};
    ScopedOutput scope{"Raw", 3, &out};
    // Level 2 is under the output's level 3 and is dropped. The next text arrives without the
    // prefix of format 1, and its percent directive is not interpreted.
    channel.WriteRaw(2, "below");
    channel.WriteRaw(5, "%d kept as is");
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "%d kept as is");
}

TEST_F(LogTest, ABufferingChannelWritesWhenFullAndAtDestruction) {
    CaptureOutput out{4};
    ScopedOutput scope{"Buffered", 0, &out};
    const uint32_t tid = BSS::OS::CurrentThreadId();
    const int32_t prio = BSS::OS::CurrentThreadPriority();
    {
        // Holds up to three lines; the third Log call writes them all out at once.
        PerformanceLoggableC channel("Buffered", 3);
        channel.Log(4, "one");
        channel.Log(5, "two");
        EXPECT_TRUE(out.lines.empty());
        channel.Log(6, "three");
        auto full = out.Take();
        ASSERT_EQ(full.size(), 3u);
        // Buffered lines carry line format 1, whatever the output asks for.
        EXPECT_EQ(full[0].first,
                  Fmt("[07/03/2026 09:05:04.560 UTC] %-20s(0x%08x)/%4d INF Buffered one", "Main Thread", tid, prio));
        EXPECT_EQ(full[2].second, 6);
        // The overload without a level logs at level 0. This line stays buffered until the inner
        // block ends and the channel's destructor writes it.
        channel.Log("four");
        EXPECT_EQ(channel.Buffered(), 1u);
    }
    auto rest = out.Take();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_NE(rest[0].first.find("Buffered four"), std::string::npos);
    EXPECT_EQ(rest[0].second, 0);
}

TEST_F(LogTest, FrameworkBasics) {
    DbgLogMgrC* mgr = LogFramework::Instance();
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(LogFramework::IsDestroyed());
    EXPECT_EQ(mgr->GetComponentName(), "UNKNOWN_DEVICE");
    ASSERT_NE(mgr->GetSystemErrorLogger(), nullptr);
    EXPECT_EQ(mgr->GetSystemErrorLogger()->GetName(), "SystemErrorLogger");
    EXPECT_EQ(Channels::PerfLogTest().Capacity(), 0u);
}

}  // namespace
