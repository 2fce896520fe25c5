/*
 * Covers the task manager, the component container, the exception handlers and the timer engine of
 * BSS::TSK. Container tests add Part objects that note their calls in a shared log, so the order
 * of a walk can be compared as a list of strings. init, start, stop and cleanup move a container
 * between the states EXIST, READY and RUNNING, and its components follow as far as their target
 * state allows. The task manager is one shared instance that keeps a pointer to the current task,
 * so tests in this process set it back to null before their TaskC goes out of scope.
 */
#include "Bss_Dbg/BSS_DBG_Channels.h"
#include "Bss_Err/BSS_ERR_Error.h"
#include "Bss_Os/BSS_OS_Sync.h"
#include "Bss_Tsk/BSS_TSK_SysTask.h"
#include "Bss_Tsk/BSS_TSK_Timer.h"
#include "Bss_Tsk/BSS_TSK_TskMgr.h"
#include "BSS_TestLogCapture.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <exception>
#include <set>
#include <thread>
#include <unistd.h>

using namespace BSS::TSK;

namespace {

// Keeps the text of the captured lines in order and drops their levels.
std::vector<std::string> Lines(CaptureOutput& out) {
    std::vector<std::string> v;
    for (auto& [line, level] : out.Take()) v.push_back(line);
    return v;
}

TEST(TaskManager, CurrentTaskOnlyForItsOwnThread) {
    TaskManagerC& mgr = TaskManagerC::Instance();
    EXPECT_EQ(&mgr, &TaskManagerC::Instance());
    // A new thread has no current task yet, which gives the null result a clear start.
    std::thread([&] {
        EXPECT_EQ(mgr.GetCurrentTask(), nullptr);
        TaskC mine("tMine", TaskManagerC::GetCurrentThreadId());
        mgr.SetCurrentTask(&mine);
        EXPECT_EQ(mgr.GetCurrentTask(), &mine);
        // The id differs from that of the calling thread by one, so the manager must answer null
        // although a task was set.
        TaskC foreign("tForeign", TaskManagerC::GetCurrentThreadId() + 1);
        mgr.SetCurrentTask(&foreign);
        EXPECT_EQ(mgr.GetCurrentTask(), nullptr);
        // Cleared before mine and foreign are destroyed, as the manager would otherwise keep a
        // dangling pointer.
        mgr.SetCurrentTask(nullptr);
    }).join();
    EXPECT_EQ(mgr.GetCurrentTask(), nullptr);
}

TEST(TaskManager, MainThreadIsTheEarliestThreadFromAnyThread) {
    TaskManagerC& mgr = TaskManagerC::Instance();
    const uint32_t mainId = mgr.GetMainThreadId();
    // On Linux the id of the main thread equals the process id.
    EXPECT_EQ(mainId, static_cast<uint32_t>(::getpid()));
    uint32_t seen = 0;
    std::thread([&] { seen = mgr.GetMainThreadId(); }).join();
    EXPECT_EQ(seen, mainId);
}

TEST(TaskManager, TaskTableCoversIds0To52) {
    TaskManagerC& mgr = TaskManagerC::Instance();
    // 99 stands in neither column of the rows below, so a value left unwritten would fail the
    // comparison.
    int32_t prio = 99;
    uint32_t stack = 99;
    for (uint32_t id = 0; id < TaskManagerC::kTaskIdCount; ++id) EXPECT_TRUE(mgr.GetTaskInfo(id, prio, stack)) << id;
    EXPECT_FALSE(mgr.GetTaskInfo(53, prio, stack));
    // Samples from the table as id, priority and stack size: id 50, for example, has priority -1
    // and a stack of 50000.
    const struct { uint32_t id; int32_t prio; uint32_t stack; } rows[] = {
        {18, 15, 0}, {0, 15, 80000}, {14, 1, 132000}, {32, 0, 70000}, {50, -1, 50000}, {5, -15, 100000}, {52, -15, 50000}};
    for (auto r : rows) {
        // ASSERT ends the test on a failed lookup, so values of the previous row are not compared
        // by mistake.
        ASSERT_TRUE(mgr.GetTaskInfo(r.id, prio, stack));
        EXPECT_EQ(prio, r.prio) << r.id;
        EXPECT_EQ(stack, r.stack) << r.id;
    }
}

struct Probe : SysComponentC {};
TEST(TaskManager, TypeNamesAreReadable) {
    Probe p;
    // Asked through the base reference, so the name must come from the dynamic type of the object
    // and not from the static one.
    SysComponentC& base = p;
    EXPECT_EQ(TaskManagerC::GetTypeName(base), "(anonymous namespace)::Probe");
}

// A component that records calls and can skip its base call or delay its stop.
struct Part : SysComponentC {
    // Without a log the calls still run but leave no notes.
    explicit Part(std::vector<std::string>* log = nullptr, const char* name = "p") : log(log), name(name) {}
    void init(uint32_t v) override { Note("init"); SysComponentC::init(v); }
    void start(uint32_t v) override {
        Note("start");
        // The base call is what moves the component to RUNNING. Leaving it out lets a test see how
        // the container reacts.
        if (!skipStartBase) SysComponentC::start(v);
    }
    void stop(uint32_t v) override { Note("stop"); SysComponentC::stop(v); }
    // Does not call the base: it stores the time it was given, sleeps if told to and returns the
    // preset answer.
    bool waitForStop(int32_t t) override {
        given = t;
        Note("wait");
        if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return stopsInTime;
    }
    void kill(uint32_t v) override { Note("kill"); SysComponentC::kill(v); }
    void cleanup(uint32_t v) override { Note("cleanup"); SysComponentC::cleanup(v); }
    // An entry is the name, a colon and the call, such as "a:init".
    void Note(const char* what) {
        if (log) log->push_back(name + std::string(":") + what);
    }
    std::vector<std::string>* log;
    std::string name;
    bool skipStartBase = false;
    int delayMs = 0;
    bool stopsInTime = true;
    // A mark for "not asked yet"; no test passes -99 as a time-out.
    int32_t given = -99;
};

TEST(Container, EmptyContainerStates) {
    SysComponentContainerC c;
    EXPECT_EQ(c.GetState(), COMPCONT_STATE_EXIST);
    c.init(0);
    EXPECT_EQ(c.GetState(), COMPCONT_STATE_READY);
    c.start(0);
    EXPECT_EQ(c.GetState(), COMPCONT_STATE_RUNNING);
    c.stop(0);
    // stop leads back to READY, not to EXIST; that last step down takes cleanup.
    EXPECT_EQ(c.GetState(), COMPCONT_STATE_READY);
    // With no components there is nothing to wait for, so the answer is true.
    EXPECT_TRUE(c.waitForStop(100));
    c.cleanup(0);
    EXPECT_EQ(c.GetState(), COMPCONT_STATE_EXIST);
    EXPECT_EQ(c.GetDefaultTimeout(), 3000);
}

TEST(Container, WalksInOrderAndRespectTargetStates) {
    std::vector<std::string> log;
    Part a(&log, "a"), b(&log, "b"), onlyReady(&log, "r");
    onlyReady.SetTargetState(COMPCONT_STATE_READY);
    SysComponentContainerC c;
    // With a null position AddBefore adds at the end and AddAfter at the start, so the three calls
    // give the order r, a, b.
    c.AddBefore(nullptr, &a);
    c.AddAfter(&a, &b);
    c.AddAfter(nullptr, &onlyReady);  // at the start
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(a.GetContainer(), &c);
    c.init(0);
    c.start(0);
    EXPECT_EQ(onlyReady.GetState(), COMPCONT_STATE_READY);
    EXPECT_EQ(a.GetState(), COMPCONT_STATE_RUNNING);
    c.stop(0);
    c.kill(0);
    c.cleanup(0);
    // init and start walk from first to last; stop, kill and cleanup walk back from last to first.
    // r stays at READY, so it gets neither start nor stop, but kill and cleanup still reach it.
    EXPECT_EQ(log, (std::vector<std::string>{"r:init", "a:init", "b:init", "a:start", "b:start", "b:stop", "a:stop",
                                             "b:kill", "a:kill", "r:kill", "b:cleanup", "a:cleanup", "r:cleanup"}));
}

TEST(Container, ComponentsAddedLaterAreBroughtUpToTheContainer) {
    SysComponentContainerC c;
    c.init(0);
    c.start(0);
    Part full, readyOnly;
    readyOnly.SetTargetState(COMPCONT_STATE_READY);
    // The container is already RUNNING, so adding a component makes up the missed steps, up to the
    // component's own target state.
    c.AddBefore(nullptr, &full);
    c.AddBefore(nullptr, &readyOnly);
    EXPECT_EQ(full.GetState(), COMPCONT_STATE_RUNNING);
    EXPECT_EQ(readyOnly.GetState(), COMPCONT_STATE_READY);
    SysComponentContainerC idle;
    idle.SetAdjust(false);
    Part untouched;
    idle.AddBefore(nullptr, &untouched);
    EXPECT_EQ(untouched.GetState(), COMPCONT_STATE_EXIST);
}

TEST(Container, ReportsAMissingBaseCallAndLogsTheWalk) {
    CaptureOutput component{0}, errors{0};
    ScopedOutput a{"Component", 0, &component};
    ScopedOutput b{"SystemErrorLogger", 0, &errors};
    SysComponentContainerC c;
    Part lazy;
    lazy.skipStartBase = true;
    c.AddBefore(nullptr, &lazy);
    // Drops what adding the component has logged, so the comparison below sees the lines of start
    // alone.
    component.Take();
    c.start(0);
    const std::string self = "BSS::TSK::SysComponentContainerC";
    const std::string part = "(anonymous namespace)::Part";
    EXPECT_EQ(Lines(component), (std::vector<std::string>{
                                    "SysComponentContainerC::start() begin " + self + "\r\n",
                                    "SysComponentContainerC::start() start component " + part + "\r\n",
                                    "SysComponentContainerC::start() start component " + part + ", base class call missing!\r\n",
                                    "SysComponentContainerC::start() end " + self + "\r\n"}));
    // The container looks at the component's state after start returns; without the base call it
    // is not RUNNING. The walk still reaches its end line after the report.
    EXPECT_EQ(Lines(errors), (std::vector<std::string>{
                                 "<<ASSERT at BSS_TSK_SysTask(1335): pAct->m_eCompContState == COMPCONT_STATE_RUNNING>>\n"}));
}

TEST(Container, WaitForStopSharesTheTimeOut) {
    SysComponentContainerC c;
    Part first, last;
    c.AddBefore(nullptr, &first);
    c.AddBefore(nullptr, &last);  // asked first
    // Components share one budget. If last gets 100 and uses 60 ms, at most 40 is left for first.
    last.delayMs = 60;
    EXPECT_TRUE(c.waitForStop(100));
    // The first asked gets what is left at its turn (a loaded machine may let a tick pass
    // before it); the second gets at least 60 ms less, and never less than 0.
    EXPECT_LE(last.given, 100);
    EXPECT_GE(last.given, 0);
    EXPECT_GE(first.given, 0);
    // The lower limit of 0 covers a slow machine on which last takes longer than the whole budget.
    EXPECT_LE(first.given, std::max(0, last.given - 60));
    // -1 and 0 pass unchanged.
    EXPECT_TRUE(c.waitForStop(-1));
    // last slept 60 ms here as well, yet first still gets -1: nothing is subtracted from this
    // value.
    EXPECT_EQ(first.given, -1);
    EXPECT_TRUE(c.waitForStop(0));
    EXPECT_EQ(first.given, 0);
    last.delayMs = 0;
    // boost::numeric_cast throws negative_overflow for a value below the range of its target type,
    // so -5 ends in an exception and not in a wait.
    EXPECT_THROW(c.waitForStop(-5), boost::numeric::negative_overflow);
}

TEST(Container, WaitForStopEndsAtTheFirstComponentThatFails) {
    CaptureOutput out{0};
    ScopedOutput scope{"Component", 6, &out};
    SysComponentContainerC c;
    Part first, last;
    c.AddBefore(nullptr, &first);
    c.AddBefore(nullptr, &last);
    // last is asked first, and its refusal ends the walk, so first keeps its -99.
    last.stopsInTime = false;
    EXPECT_FALSE(c.waitForStop(50));
    EXPECT_EQ(first.given, -99);  // never asked
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              "SysComponentContainerC::waitForStop() waitForStop-timeout (50) for component "
                              "(anonymous namespace)::Part\r\n"}));
}

TEST(Container, AddingDuringATraversalOrANullComponentIsRefused) {
    CaptureOutput errors{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
    SysComponentContainerC c;
    Part a, late;
    c.AddBefore(nullptr, &a);
    // Tries to add a component from inside the walk, and counts the calls to show that the walk
    // itself goes on normally.
    struct Adder : ComponentVisitorI {
        Adder(SysComponentContainerC& c, SysComponentC& late) : c(c), late(late) {}
        void Begin(SysComponentContainerC&) override { ++begins; }
        void Visit(BSS::TSK::NodeC&) override {
            ++visits;
            c.AddBefore(nullptr, &late);
        }
        void End(SysComponentContainerC& which) override { ended = &which; }
        SysComponentContainerC& c;
        SysComponentC& late;
        int begins = 0, visits = 0;
        SysComponentContainerC* ended = nullptr;
    } adder(c, late);
    c.Traverse(adder);
    EXPECT_EQ(adder.begins, 1);
    EXPECT_EQ(adder.visits, 1);
    EXPECT_EQ(adder.ended, &c);
    // Still 1: the refused component was not put in the list, neither at once nor after the walk.
    EXPECT_EQ(c.Count(), 1);
    c.AddAfter(&a, nullptr);
    EXPECT_EQ(Lines(errors), (std::vector<std::string>{
                                 "<<ASSERT at BSS_TSK_SysTask(1661): !\"Container is traversing at the moment, add\">>\n",
                                 "<<ASSERT at BSS_TSK_SysTask(1693): !\"component pointer is null\">>\n"}));
}

TEST(Container, ATaskAddingAComponentIsLogged) {
    CaptureOutput out{0};
    ScopedOutput scope{"SysComponentContainer", 0, &out};
    SysComponentContainerC c;
    Part a, b;
    // The task must carry the id of the thread that adds, or the manager would report no current
    // task.
    std::thread([&] {
        TaskC task("tLoader", TaskManagerC::GetCurrentThreadId());
        TaskManagerC::Instance().SetCurrentTask(&task);
        c.AddBefore(nullptr, &a);
        // Changing the name is enough, since the manager holds a pointer to this same object.
        // Under this name the second add is not logged, which leaves one line.
        task.name = "tC_ApplicationMain";
        c.AddBefore(nullptr, &b);
        TaskManagerC::Instance().SetCurrentTask(nullptr);
    }).join();
    auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u);
    char expected[128];
    std::snprintf(expected, sizeof expected, "Task tLoader is adding component with address 0x%lx.\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_EQ(lines[0], expected);
}

TEST(Handlers, UnexpectedExceptionIsAnnotatedRecordedAndThrownOn) {
    // A static switch that outlives this test, so it is turned off again at the end.
    ERR::ErrorBaseC::SetMessageSwitch(true);
    TaskC task("tWorker", TaskManagerC::GetCurrentThreadId());
    TaskManagerC::Instance().SetCurrentTask(&task);
    try {
        // The handler throws the current exception on, so it must be called within a catch block;
        // the outer try receives what leaves it.
        try {
            throw ERR::ErrorBaseC(5u, "bad");
        } catch (...) {
            UnexpectedExceptionHandler();
        }
    } catch (const ERR::ErrorBaseC& e) {
        EXPECT_STREQ(e.what(), "bad(Unexpected exception at address 0x00000000)");
    }
    // The record is set after an ErrorBaseC.
    EXPECT_TRUE(task.lastException);
    try {
        try {
            throw 7;
        } catch (...) {
            UnexpectedExceptionHandler();
        }
    } catch (int v) {
        EXPECT_EQ(v, 7);
    }
    // An int has no message to extend and passes unchanged. The record left by the first exception
    // is cleared by this second call.
    EXPECT_FALSE(task.lastException);
    TaskManagerC::Instance().SetCurrentTask(nullptr);
    ERR::ErrorBaseC::SetMessageSwitch(false);
}

TEST(Handlers, InvalidParameterReportsAnAssertionAndReturns) {
    CaptureOutput errors{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
    InvalidParameterHandler();
    // Reaching this comparison shows that the handler returned after its report.
    EXPECT_EQ(Lines(errors), (std::vector<std::string>{
                                 "<<ASSERT at BSS_TSK_SysTask(978): !\"Invalid parameter handler called!\">>\n"}));
}

// Runs in the child process of the death test. The objects are static because the process ends
// inside std::terminate, while the framework and the manager still hold their addresses.
void TerminateAsATask() {
    static CaptureOutput echo{0, true};
    BSS::DBG::LogFramework::Instance()->AddOutput("SystemErrorLogger", 0, &echo);
    static auto sem = BSS::OS::SemaphoreC::Create(0, 1);
    static TaskC task("tDoomed", TaskManagerC::GetCurrentThreadId());
    task.semaphore = sem.get();
    TaskManagerC::Instance().SetCurrentTask(&task);
    std::terminate();
}

TEST(HandlersDeathTest, TerminatePanics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a handler of its own std::terminate would abort with a signal, so exit code 255 also
    // shows that the library's handler was in place.
    EXPECT_EXIT(TerminateAsATask(), ::testing::ExitedWithCode(255),
                "<<PANIC at BSS_TSK_SysTask\\(963\\): task terminate.pr=00000000.r14=00000000 - type 0x1200001>>");
}

TEST(TimerEngine, ExistsButIsNotStartedAndReportsLeftoverState) {
    auto& engine = Timer::TimerEngineC::Instance();
    EXPECT_FALSE(engine.IsStarted());
    EXPECT_EQ(engine.ActiveTimers(), 0u);
    CaptureOutput errors{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
    // Leaves one map entry and a timer count of 1 behind, so both checks at destruction fail. The
    // clean engine after it must add no line.
    struct Busy : Timer::TimerEngineC {
        Busy() {
            m_ID2IdxMap[1] = 0;
            m_ulNbActiveTimers = 1;
        }
    };
    { Busy busy; }
    { Timer::TimerEngineC clean; }
    EXPECT_EQ(Lines(errors), (std::vector<std::string>{"<<ASSERT at BSS_TSK_Timer(373): m_ID2IdxMap.empty()>>\n",
                                                       "<<ASSERT at BSS_TSK_Timer(376): m_ulNbActiveTimers == 0>>\n"}));
}

}  // namespace
