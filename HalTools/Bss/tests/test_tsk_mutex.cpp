/*
 * Checks the BSS::TSK locks, the guards over them and an intrusive list that carries its own
 * reader/writer lock. Locks are probed with tryLock, so a lock that is held shows as a false
 * result and not as a hung test, and a probe that succeeds is followed by an unlock. The list
 * tests put ItemC nodes on the stack and read their order back through Values. Reports of misuse
 * are compared as text, so a changed message in the library needs the same change here.
 */
#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace BSS::TSK;

namespace {

TEST(CriticalSection, IsReentrantForItsOwnerOnly) {
    CriticalSectionC cs;
    cs.lock();
    cs.lock();
    // Starts true, so the first expectation can hold only if tryLock really returned false.
    bool otherGot = true;
    // The probe needs another thread, because the owner would simply enter again. join orders the
    // write before the read, so a plain bool is enough.
    std::thread([&] { otherGot = cs.tryLock(); }).join();
    EXPECT_FALSE(otherGot);
    cs.unlock();
    cs.unlock();
    std::thread([&] {
        otherGot = cs.tryLock();
        // Given back by the thread that took it, before that thread ends.
        if (otherGot) cs.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(ReaderWriterLock, TwoReadersBlockWritersUntilBothLeave) {
    ReaderWriterLockC rw;
    rw.ReadLock().lock();
    rw.GetLock().lock();  // the read view again: two readers
    EXPECT_EQ(rw.ReaderCount(), 2);
    EXPECT_FALSE(rw.TryWriteLock().tryLock());
    rw.ReadLock().unlock();
    // One of two readers has left, and the count of 1 must still keep the writer out.
    EXPECT_FALSE(rw.TryWriteLock().tryLock());
    rw.ReadLock().unlock();
    EXPECT_EQ(rw.ReaderCount(), 0);
    ASSERT_TRUE(rw.TryWriteLock().tryLock());
    rw.TryWriteLock().unlock();
}

TEST(ReaderWriterLock, ReadTryLockUnderAWriterFailsAndLeavesTheCount) {
    ReaderWriterLockC rw;
    rw.WriteLock().lock();
    EXPECT_FALSE(rw.TryReadLock().tryLock());
    EXPECT_EQ(rw.ReaderCount(), 0);
    rw.WriteLock().unlock();
    ASSERT_TRUE(rw.TryReadLock().tryLock());
    // A count of 1, not 2, shows that the refused attempt above left nothing behind.
    EXPECT_EQ(rw.ReaderCount(), 1);
    EXPECT_TRUE(rw.TryReadLock().tryLock());  // a second reader joins without the writer
    rw.TryReadLock().unlock();
    rw.TryReadLock().unlock();
    EXPECT_TRUE(rw.TryWriteLock().tryLock());
    // Taken through TryWriteLock and released through WriteLock: both are views of one lock.
    rw.WriteLock().unlock();
}

// 4 threads times 2000 increments make 8000. counter is a plain integer, so two writers inside at
// once could lose updates and end below that.
TEST(ReaderWriterLock, WritersExcludeEachOtherAcrossThreads) {
    ReaderWriterLockC rw;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                GuardC guard(rw.WriteLock());
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 8000);
}

TEST(CondGuard, AttachLocksAndTheDestructorUnlocks) {
    ReaderWriterLockC rw;
    {
        CondGuardC guard;
        EXPECT_FALSE(guard.IsAttached());
        guard.Attach(rw.WriteLock());
        // Refused even to the thread that holds it: unlike CriticalSectionC, the writer side is
        // not re-entrant.
        EXPECT_FALSE(rw.TryWriteLock().tryLock());
    }
    EXPECT_TRUE(rw.TryWriteLock().tryLock());
    rw.WriteLock().unlock();
    { CondGuardC empty; }  // nothing to unlock
}

TEST(CondGuard, SecondAttachIsReportedAndReleasesTheFirst) {
    CaptureOutput out{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &out};
    ReaderWriterLockC a, b;
    {
        CondGuardC guard;
        guard.Attach(a.WriteLock());
        // The report does not stop the call: the guard lets go of a and then holds b.
        guard.Attach(b.WriteLock());
        EXPECT_TRUE(a.TryWriteLock().tryLock());
        a.WriteLock().unlock();
        EXPECT_FALSE(b.TryWriteLock().tryLock());
    }
    EXPECT_TRUE(b.TryWriteLock().tryLock());
    b.WriteLock().unlock();
    // Read after the guard is gone, so an additional report from its destructor would break the
    // count of one.
    auto lines = out.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "<<ASSERT at BSS_TSK_Mutex(269): 0 == m_poLock>>\n");
}

struct ItemC : NodeC {
    explicit ItemC(int v = 0) : value(v) {}
    int value;
};

// The limit of 100 ends the walk if broken links form a ring, which then fails the comparison
// instead of looping for ever. The cast requires that the list holds nothing but ItemC nodes.
std::vector<int> Values(const ListC& list) {
    std::vector<int> v;
    for (NodeC* n = list.First(); n && v.size() < 100; n = list.Next(n)) v.push_back(static_cast<ItemC*>(n)->value);
    return v;
}

TEST(List, InsertionsWalksAndRemoval) {
    ListC list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    ItemC a(1), b(2), c(3), d(4);
    // The order grows from 2 to 1 2, then 1 2 4, then 1 2 3 4, which covers inserting at the
    // front, at the end and in the middle.
    list.Append(&b);
    list.InsertBefore(&b, &a);
    list.InsertAfter(&b, &d);
    list.InsertBefore(&d, &c);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Last(), &d);
    EXPECT_EQ(list.Prev(&a), nullptr);
    EXPECT_EQ(list.Prev(&c), &b);
    EXPECT_EQ(list.Next(&d), nullptr);
    EXPECT_EQ(a.GetList(), &list);

    list.Append(&c);  // already in this list: nothing changes
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));

    list.Remove(&b);
    EXPECT_EQ(b.GetList(), nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 4}));
    list.Remove(&b);        // in no list
    list.Remove(nullptr);
    EXPECT_EQ(list.Count(), 3);
    ListC other;
    other.Remove(&a);       // a node of another list, count 0
    EXPECT_EQ(a.GetList(), &list);
    EXPECT_EQ(list.Count(), 3);
    a.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{3, 4}));
}

TEST(List, AcceptCallsTheVisitorWithTheNode) {
    struct Visitor : NodeVisitorI {
        void Visit(NodeC& n) override { sum += static_cast<ItemC&>(n).value; }
        int sum = 0;
    } visitor;
    ListC list;
    ItemC a(5), b(7);
    list.Append(&a);
    list.Append(&b);
    // Accept passes the node on to Visit, which adds its value: 5 + 7 = 12.
    for (NodeC* n = list.First(); n; n = list.Next(n)) n->Accept(visitor);
    EXPECT_EQ(visitor.sum, 12);
}

TEST(List, DestroyingANodeRemovesItDestroyingTheListLeavesNodesWithoutList) {
    ItemC keep(1), gone(2);
    {
        ListC list;
        list.Append(&keep);
        {
            // temp stands between keep and gone, so its destructor has to join its neighbours: 1 9
            // 2 becomes 1 2.
            ItemC temp(9);
            list.Append(&temp);
            list.Append(&gone);
            EXPECT_EQ(list.Count(), 3);
        }
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
        EXPECT_EQ(list.Count(), 2);
    }
    EXPECT_EQ(keep.GetList(), nullptr);
    EXPECT_EQ(gone.GetList(), nullptr);
    // Such a node can join another list.
    ListC next;
    next.Append(&gone);
    EXPECT_EQ(Values(next), (std::vector<int>{2}));
}

TEST(List, RemoveWhileReadingKeepsTheReadLock) {
    ListC list;
    ItemC a(1), b(2), c(3);
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    // Sole reader.
    list.ReadLock().lock();
    // The caller holds the read lock before and after the call, hence the reader count of 1 and
    // the refused writer.
    list.RemoveWhileReading(&b);
    EXPECT_EQ(list.ReaderCount(), 1);
    EXPECT_FALSE(list.TryWriteLock().tryLock());
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // Two readers: the other one leaves while this one waits for the writer semaphore.
    std::atomic<bool> otherIn{false};
    std::thread other([&] {
        list.ReadLock().lock();
        // Set once the read lock is held, so the main thread goes on with two readers inside.
        otherIn = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list.ReadLock().unlock();
    });
    while (!otherIn) std::this_thread::yield();
    list.RemoveWhileReading(&a);
    other.join();
    EXPECT_EQ(list.ReaderCount(), 1);
    EXPECT_FALSE(list.TryWriteLock().tryLock());
    list.ReadLock().unlock();
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    EXPECT_EQ(a.GetList(), nullptr);
    ASSERT_TRUE(list.TryWriteLock().tryLock());
    list.WriteLock().unlock();
}

// Runs in the child process of the death test. The output is static because the framework keeps
// its address and nothing removes it here.
void AppendToSecondList() {
    static CaptureOutput echo{0, true};
    BSS::DBG::LogFramework::Instance()->AddOutput("SystemErrorLogger", 0, &echo);
    ListC first, second;
    ItemC node;
    first.Append(&node);
    second.Append(&node);
    std::fputs("survived", stderr);
}

TEST(ListDeathTest, NodeInTwoListsPanics) {
    // The threadsafe style runs the test binary anew for the child instead of continuing from a
    // fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AppendToSecondList(), ::testing::ExitedWithCode(255),
                "<<PANIC at BSS_TSK_Mutex\\(700\\): W: ~ListC\\(this = 0x[0-9a-f]+, newnode = "
                "0x[0-9a-f]+\\): node in two lists\\?.. - type 0x1200001>>");
}

}  // namespace
