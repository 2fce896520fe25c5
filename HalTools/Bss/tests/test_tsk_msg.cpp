/*
 * Checks how subjects and observers stay linked: attaching, notifying, detaching and the
 * destruction of either side. A subject lists its observers and each observer points back to its
 * subject, so both ends have to change together. Broken rules are reported as assertion lines,
 * which the fixture captures from the log and the tests compare word for word. Observers that
 * belong to a group are represented at the subject by that group.
 */
#include "Bss_Tsk/BSS_TSK_Msg.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace BSS::TSK;

namespace {

// Stores the sum of the three arguments, so Notify(1, 2, 3) is recorded as 6, and then runs the
// optional hook. The hook comes last so that a call is on record even if the hook detaches the
// observer.
struct Recorder : ObserverC {
    explicit Recorder(bool synchron = false) : synchron(synchron) {}
    void Notify(uint32_t a, uint32_t b, uint32_t c) override {
        calls.push_back(a + b + c);
        // An empty std::function would throw when called.
        if (onNotify) onNotify();
    }
    bool isSynchron() const override { return synchron; }
    bool synchron;
    std::vector<uint32_t> calls;
    std::function<void()> onNotify;
};

class SubjectTest : public ::testing::Test {
protected:
    // Taking the lines also removes them, so each call returns what was reported since the
    // previous one.
    std::vector<std::string> Asserts() {
        std::vector<std::string> v;
        for (auto& [line, level] : out.Take()) v.push_back(line);
        return v;
    }
    // Declared before the scope that holds its address, and therefore destroyed after it.
    CaptureOutput out{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &out};
};

TEST_F(SubjectTest, FlagsNeededImpliesAllowed) {
    // The result 5 contains bit 1, the Allowed flag, although the caller passed Needed alone.
    EXPECT_EQ(SubjectC(SubjectC::SP_SynchronObserverNeeded).GetPropertyFlags(), 5u);
    EXPECT_EQ(SubjectC(SubjectC::SP_SynchronObserverAllowed).GetPropertyFlags(), 1u);
    EXPECT_EQ(SubjectC().GetPropertyFlags(), 0u);
}

TEST_F(SubjectTest, SynchronChecksReportAndAttachAllTheSame) {
    SubjectC needs(SubjectC::SP_SynchronObserverNeeded);
    Recorder plain(false);
    needs.Attach(&plain);
    EXPECT_TRUE(needs.IsAttached(&plain));
    EXPECT_EQ(Asserts(), std::vector<std::string>{
                             "<<ASSERT at BSS_TSK_Msg(1981): (m_ulSubjectPropertyFlags & "
                             "SP_SynchronObserverNeeded) == 0 || pObserver->isSynchron()>>\n"});
    SubjectC refuses(0);
    Recorder sync(true);
    refuses.Attach(&sync);
    EXPECT_TRUE(refuses.IsAttached(&sync));
    EXPECT_EQ(Asserts(), std::vector<std::string>{
                             "<<ASSERT at BSS_TSK_Msg(1980): (m_ulSubjectPropertyFlags & "
                             "SP_SynchronObserverAllowed) > 0 || !pObserver->isSynchron()>>\n"});
    needs.Detach(&plain);
    refuses.Detach(&sync);
}

TEST_F(SubjectTest, AttachTwiceKeepsOneEntryDetachClearsTheSubject) {
    SubjectC subject;
    Recorder a, b;
    subject.Attach(&a);
    subject.Attach(&b);
    // The repeated attach adds no entry, so the single Notify below reaches this observer once.
    subject.Attach(&a);
    EXPECT_EQ(subject.ObserverCount(), 2u);
    EXPECT_EQ(a.GetSubject(), &subject);
    subject.Notify(1, 2, 3);
    EXPECT_EQ(a.calls, std::vector<uint32_t>{6});
    EXPECT_EQ(b.calls, std::vector<uint32_t>{6});
    subject.Detach(&a);
    EXPECT_EQ(a.GetSubject(), nullptr);
    EXPECT_EQ(subject.ObserverCount(), 1u);
    EXPECT_TRUE(Asserts().empty());
    subject.Detach(&b);
}

TEST_F(SubjectTest, NullObserversAndASecondSubjectAreReported) {
    SubjectC first, second;
    first.Attach(nullptr);
    first.Detach(nullptr);
    Recorder a;
    first.Attach(&a);
    // Attaching to a second subject is reported but carried out: the observer moves over, and its
    // back pointer follows.
    second.Attach(&a);
    EXPECT_EQ(a.GetSubject(), &second);
    // It leaves the first subject, which would otherwise keep a pointer it cannot clear.
    EXPECT_FALSE(first.IsAttached(&a));
    EXPECT_EQ(Asserts(), (std::vector<std::string>{
                             "<<ASSERT at BSS_TSK_Msg(1976): false>>\n",
                             "<<ASSERT at BSS_TSK_Msg(2022): false>>\n",
                             "<<ASSERT at BSS_TSK_Msg(2154): !m_pSubject || pSubject == m_pSubject>>\n"}));
    first.Detach(&a);
    EXPECT_EQ(a.GetSubject(), &second);  // only the first subject's entry went
    second.Detach(&a);
}

TEST_F(SubjectTest, AnObserverMayDetachItselfDuringNotify) {
    SubjectC subject;
    Recorder a, b;
    // The entry disappears while the subject is still going through its observers. The one behind
    // it must not be skipped, so b expects both calls.
    a.onNotify = [&] { subject.Detach(&a); };
    subject.Attach(&a);
    subject.Attach(&b);
    subject.Notify(1, 0, 0);
    subject.Notify(2, 0, 0);
    EXPECT_EQ(a.calls, std::vector<uint32_t>{1});
    EXPECT_EQ(b.calls, (std::vector<uint32_t>{1, 2}));
    subject.Detach(&b);
}

TEST_F(SubjectTest, DestroyingEitherSideLeavesNoDanglingLink) {
    Recorder survivor;
    {
        SubjectC subject;
        subject.Attach(&survivor);
        {
            // Goes out of scope while attached; its destruction has to take the entry out of the
            // subject before the Notify below.
            Recorder shortLived;
            subject.Attach(&shortLived);
        }
        EXPECT_EQ(subject.ObserverCount(), 1u);
        subject.Notify(1, 1, 1);
    }
    EXPECT_EQ(survivor.GetSubject(), nullptr);
    EXPECT_EQ(survivor.calls, std::vector<uint32_t>{3});
}

struct Group;
struct Member : ObserverC, GroupableObserverI {
    explicit Member(Group* g) : group(g) {}
    void Notify(uint32_t, uint32_t, uint32_t) override {}
    GroupObserverI* GetGroup() override;
    Group* group;
};
struct Group : ObserverC, GroupObserverI {
    void Notify(uint32_t a, uint32_t, uint32_t) override { notified += a; }
    void Add(ObserverC* o) override { members.push_back(o); }
    // The flag tells the subject whether the last member has gone, and with it the reason to keep
    // the group attached.
    void Remove(ObserverC* o, bool& empty) override {
        std::erase(members, o);
        empty = members.empty();
    }
    void OnSubjectDestroyed() override { destroyed = true; }
    std::vector<ObserverC*> members;
    uint32_t notified = 0;
    bool destroyed = false;
};
// Defined down here because converting Group* to its base GroupObserverI* needs the complete type.
GroupObserverI* Member::GetGroup() { return group; }

TEST_F(SubjectTest, GroupedObserversAttachTheirGroup) {
    Group group;
    Member m1(&group), m2(&group);
    {
        SubjectC subject;
        subject.Attach(&m1);
        subject.Attach(&m2);
        // Two members give one entry, the group itself. Notify(4, 0, 0) therefore adds 4 once, not
        // 8.
        EXPECT_EQ(subject.ObserverCount(), 1u);
        EXPECT_TRUE(subject.IsAttached(&group));
        EXPECT_EQ(group.members.size(), 2u);
        subject.Notify(4, 0, 0);
        EXPECT_EQ(group.notified, 4u);
        subject.Detach(&m1);
        EXPECT_TRUE(subject.IsAttached(&group));
        subject.Detach(&m2);
        EXPECT_FALSE(subject.IsAttached(&group));
        // Attached again so that the subject is destroyed with the group still in its list, which
        // must call OnSubjectDestroyed and clear the back pointer.
        subject.Attach(&m1);
    }
    EXPECT_TRUE(group.destroyed);
    EXPECT_EQ(group.GetSubject(), nullptr);
}

}  // namespace
