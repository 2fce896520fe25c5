/*
 * Checks the semaphore, the atomic counter, the thread calls and the key wait by their results.
 * Semaphore and counter are first stepped through on one thread, where each count can be foretold,
 * and then used across threads, which are joined before the last value is read.
 */
#include "Bss_Os/BSS_OS_Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace BSS::OS;

namespace {

TEST(Semaphore, CountsAreCheckedAtCreationAndRelease) {
    EXPECT_EQ(SemaphoreC::Create(0, 0), nullptr);
    EXPECT_EQ(SemaphoreC::Create(2, 1), nullptr);
    auto binary = SemaphoreC::Create(1, 1);
    ASSERT_NE(binary, nullptr);
    EXPECT_TRUE(binary->TryWait());
    EXPECT_FALSE(binary->TryWait());
    EXPECT_FALSE(binary->WaitFor(5));
    EXPECT_TRUE(binary->Release());
    EXPECT_FALSE(binary->Release());  // above the highest count
    EXPECT_EQ(binary->Value(), 1u);

    auto counting = SemaphoreC::Create(0, 3);
    // The count goes from 0 to its highest, 3, so one more is refused, as is a release of none.
    // Three waits of different kinds then use it up and the fourth fails.
    EXPECT_TRUE(counting->Release(3));
    EXPECT_FALSE(counting->Release(1));
    EXPECT_FALSE(counting->Release(0));
    EXPECT_TRUE(counting->TryWait());
    EXPECT_TRUE(counting->WaitFor(SemaphoreC::kInfinite));
    EXPECT_TRUE(counting->WaitFor(0));
    EXPECT_FALSE(counting->TryWait());
}

TEST(Semaphore, WaitIsWokenByAReleaseOfAnotherThread) {
    auto sem = SemaphoreC::Create(0, 1);
    std::thread releaser([&] {
        // The pause lets the main thread reach its wait first. The result does not hang on it: an
        // earlier release would leave the count at 1 for the wait to take.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sem->Release();
    });
    sem->Wait();
    releaser.join();
    EXPECT_EQ(sem->Value(), 0u);
}

TEST(AtomicCounter, InterlockedResults) {
    AtomicCounterC c(5);
    EXPECT_EQ(c.Increment(), 6);
    EXPECT_EQ(c.Decrement(), 5);
    EXPECT_EQ(c.Exchange(9), 5);
    // The new value comes first, the compared one second. Both calls return the 9 held before, so
    // only Get shows that the second stored 1.
    EXPECT_EQ(c.CompareExchange(1, 8), 9);  // no match: unchanged
    EXPECT_EQ(c.CompareExchange(1, 9), 9);
    EXPECT_EQ(c.Get(), 1);
    AtomicCounterC shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) shared.Increment();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.Get(), 40000);
}

TEST(ThreadId, MainThreadCarriesTheProcessIdOthersDiffer) {
    // gtest runs the test body on the main thread.
    EXPECT_EQ(CurrentThreadId(), static_cast<uint32_t>(::getpid()));
    uint32_t other = 0;
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, CurrentThreadId());
    // The priority is the negated nice value: nice 5 gives -5.
    EXPECT_EQ(CurrentThreadPriority(), -::getpriority(PRIO_PROCESS, 0));
}

TEST(WaitForKey, ReturnsAtOnceWithoutATerminal) {
    if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
    EXPECT_EQ(WaitForKey(), -1);
}

}  // namespace
