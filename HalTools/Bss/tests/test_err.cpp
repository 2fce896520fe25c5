/*
 * Covers the error classes, the assert and panic reports and the registry that forwards to a panic
 * handler. Asserts write a line to the SystemErrorLogger channel and let the program go on, so a
 * captured output can check them in place. A panic ends the process, so those cases run as death
 * tests and are judged by exit status and stderr. The switch for error messages is global; a test
 * that turns it on has to turn it off again.
 */
#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Err/BSS_ERR_Error.h"
#include "Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ErrorLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // Format 0 adds no prefix, so the tests can compare whole lines. Members are destroyed in
    // reverse order, hence the output has to be declared before the scope that refers to it.
    CaptureOutput out{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &out};
};

TEST(ErrorBase, CodeOnlyWhileTheMessageSwitchIsOff) {
    ERR::ErrorBaseC e(0x1234u, "some text");
    EXPECT_EQ(e.GetCode(), 0x1234u);
    ASSERT_NE(e.what(), nullptr);
    // With the switch off the text is dropped, but what() still returns an empty string and not
    // null, so callers can print it unchecked.
    EXPECT_STREQ(e.what(), "");
    e.AppendHex(0xABu).AppendText("more");
    EXPECT_STREQ(e.what(), "");
    ERR::ErrorBaseC copy(e);
    EXPECT_EQ(copy.GetCode(), 0x1234u);
    EXPECT_STREQ(copy.what(), "");
}

TEST(ErrorBase, MessageSwitchOnKeepsAndCutsTheText) {
    ERR::ErrorBaseC::SetMessageSwitch(true);
    ERR::ErrorBaseC e(7u, "open");
    e.AppendText(" failed ").AppendHex(0x1F);
    // The hex value is padded to at least eight digits, so 0x1F becomes 0x0000001f; a larger
    // value, as in the next case, prints as many digits as it needs.
    EXPECT_STREQ(e.what(), "open failed 0x0000001f");
    // Pointer-sized values keep all their digits.
    ERR::ErrorBaseC wide(1u);
    wide.AppendHex(0x123456789ABCull);
    EXPECT_STREQ(wide.what(), "0x123456789abc");
    // A copy owns a buffer of its own.
    ERR::ErrorBaseC copy(e);
    e.AppendText("!");
    EXPECT_STREQ(copy.what(), "open failed 0x0000001f");
    // 239 characters at most.
    ERR::ErrorBaseC longer(2u, std::string(300, 'x').c_str());
    EXPECT_EQ(std::strlen(longer.what()), 239u);
    longer.AppendText("y");
    EXPECT_EQ(std::strlen(longer.what()), 239u);
    // Other tests here expect empty messages, so the switch must not stay on.
    ERR::ErrorBaseC::SetMessageSwitch(false);
}

TEST(ErrorBase, LockingExceptionHasItsCodeAndNoText) {
    BSS::TSK::LockingExceptionC e;
    EXPECT_EQ(e.GetCode(), 0x03101001u);
    EXPECT_STREQ(e.what(), "");
    const BSS::SysServiceErrorC& asService = e;
    const std::exception& asStd = asService;
    EXPECT_STREQ(asStd.what(), "");
}

TEST_F(ErrorLoggerTest, AssertLogsOneLineAtErrAndReturnsTrue) {
    EXPECT_TRUE(BSS::ERR::Assert("iDynamicSize < (100 * 1024)", 0, 0, "BSS_UTI_String", 628));
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "<<ASSERT at BSS_UTI_String(628): iDynamicSize < (100 * 1024)>>\n");
    EXPECT_EQ(lines[0].second, 6);
}

TEST_F(ErrorLoggerTest, AssertExpressionDirectivesTakeTheValues) {
    // Both values arrive as 64-bit integers, and the directive decides how they are read: -5 cast
    // to uint64_t prints as -5 again under %d. Only two values exist, so a third directive stays
    // as written. A doubled percent sign becomes one, even though no value is used for it.
    struct Case {
        const char* expr;
        uint64_t p1, p2;
        const char* shown;
    } cases[] = {
        {"n = %d, m = 0x%lx", static_cast<uint64_t>(-5), 0xDEADBEEFCAFEull, "n = -5, m = 0xdeadbeefcafe"},
        {"0x%08x", 0x1F, 0, "0x0000001f"},
        // Texts that are no valid directives, and non-integer ones, stay as written.
        {"a % 2 == 0", 9, 9, "a % 2 == 0"},
        {"%s and %n and %%", 1, 2, "%s and %n and %"},
        {"%u %u %u", 1, 2, "1 2 %u"},
        {"trailing %", 1, 2, "trailing %"},
    };
    for (const Case& c : cases) {
        BSS::ERR::Assert(c.expr, c.p1, c.p2, "F", 1);
        auto lines = out.Take();
        ASSERT_EQ(lines.size(), 1u) << c.expr;
        EXPECT_EQ(lines[0].first, std::string("<<ASSERT at F(1): ") + c.shown + ">>\n");
    }
}

TEST_F(ErrorLoggerTest, AssertMacroReportsOnlyWhenFalseAndYieldsTheCondition) {
    int a = 3;
    EXPECT_TRUE(BSS_ASSERT(a == 3));
    EXPECT_TRUE(out.Take().empty());
    // 3 % 2 is 1, so the condition is false and the macro yields false, although Assert itself
    // returns true. The condition's own text passes through the directive scan and has to come out
    // unchanged.
    EXPECT_FALSE(BSS_ASSERT(a % 2 == 0));
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].first.find("): a % 2 == 0>>\n"), std::string::npos);
    EXPECT_NE(lines[0].first.find("test_err.cpp("), std::string::npos);
}

TEST(PanicHandlerRegistry, DefaultsWithoutHandler) {
    auto& registry = BSS::ERR::PanicHandlerRegistryC::Instance();
    EXPECT_EQ(&registry, &BSS::ERR::PanicHandlerRegistryC::Instance());
    // With no handler an assert answers true, a question answers false and the flag reads false.
    EXPECT_TRUE(registry.OnAssert("x", 0, 0, "f", 1));
    EXPECT_FALSE(registry.Ask(1, 2));
    registry.OnFlag(true);  // nothing to tell
    EXPECT_FALSE(registry.GetFlag());
}

TEST(PanicHandlerRegistry, ForwardsToAHandlerAndReportsOneLeftAtDestruction) {
    struct Handler : BSS::ERR::SysPanicHandlerI {
        void OnPanic(const char*, uint32_t, uint64_t, uint64_t, const char*, int) override {}
        bool OnAssert(const char*, uint64_t, uint64_t, const char*, int) override { return false; }
        bool Ask(uint32_t a, uint32_t b) override { return a == b; }
        void OnFlag(bool f) override { flagged = f; }
        bool flagged = false;
    } handler;
    // Passes a handler to the base constructor, which gives the test a registry of its own and
    // leaves the shared instance without a handler.
    struct Registry : BSS::ERR::PanicHandlerRegistryC {
        explicit Registry(SysPanicHandlerI* h) : PanicHandlerRegistryC(h) {}
    };
    CaptureOutput out{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &out};
    {
        Registry registry(&handler);
        // The handler answers false where the default would be true, which proves that the call
        // was forwarded.
        EXPECT_FALSE(registry.OnAssert("x", 0, 0, "f", 1));
        EXPECT_TRUE(registry.Ask(4, 4));
        registry.OnFlag(true);
        EXPECT_TRUE(handler.flagged);
        // Handler does not override GetFlag, so this result comes from its base class and shows
        // that the flag was kept there as well.
        EXPECT_TRUE(handler.GetFlag());
    }
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "<<ASSERT at BSS_ERR_PanicHandlerRegistry(56): false>>\n");
}

// Panics run in a child process; the test output echoes the line to stderr there.
void PanicWith(const char* msg, uint64_t p1, uint64_t p2) {
    // Static, because the framework keeps using the output until the process ends and no scope
    // removes it.
    static CaptureOutput echo{0, true};
    BSS::DBG::LogFramework::Instance()->AddOutput("SystemErrorLogger", 0, &echo);
    BSS::ERR::Panic(msg, BSS::ERR::kPanicType, p1, p2, "BSS_TSK_TskMgr", 368);
}

TEST(PanicDeathTest, EndsTheProcessWithStatus255AfterTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so the parentheses of the message are escaped.
    EXPECT_EXIT(PanicWith("TlsAlloc() failed", 0, 0), ::testing::ExitedWithCode(255),
                "<<PANIC at BSS_TSK_TskMgr\\(368\\): TlsAlloc\\(\\) failed - type 0x1200001>>");
    EXPECT_EXIT(PanicWith("a = 0x%lx, b = 0x%lx", 0xAB, 0x123456789ull), ::testing::ExitedWithCode(255),
                "a = 0xab, b = 0x123456789 - type 0x1200001>>");
}

TEST(PanicDeathTest, NoExitHandlersRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern demands an empty stderr: the registered exit handler must not run. The panic
    // line does not appear either, because no echoing output is attached in this test.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran", stderr); });
            BSS_PANIC("stop", 0, 0);
        },
        ::testing::ExitedWithCode(255), "^$");
}

}  // namespace
