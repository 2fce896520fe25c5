/*
 * Checks that a wrapper and its implementation object keep pointers to each other and die together
 * unless they are detached first. ValueC and ValueImplC are a minimal pair built on the API base
 * classes, and both count their live objects in two globals. PairTest zeroes those counters before
 * each test and expects zero again afterwards, so a leaked or twice destroyed half fails the test
 * that caused it.
 */
#include "Bss_Hal/API_Base.h"

#include <gtest/gtest.h>

namespace {

int g_wrappersAlive = 0;
int g_implsAlive = 0;

struct ValueImplC : API::ImplObjectC {
    ValueImplC() { ++g_implsAlive; }
    // Copies must be counted too, because the destructor counts down for every object however it
    // was made.
    ValueImplC(const ValueImplC& o) : API::ImplObjectC(o), value(o.value) { ++g_implsAlive; }
    ValueImplC& operator=(const ValueImplC& o) {
        API::ImplObjectC::operator=(o);
        value = o.value;
        return *this;
    }
    ~ValueImplC() override { --g_implsAlive; }
    API::BaseC* GetApiObject() override;
    int value = 0;
};

struct ValueC : API::BaseC {
    ValueC() { ++g_wrappersAlive; SetImpl(new ValueImplC); }
    explicit ValueC(ValueImplC* p) : API::BaseC(p) { ++g_wrappersAlive; }
    ValueC(const ValueC& o) : API::BaseC(o) {
        ++g_wrappersAlive;
        // The copy gets a fresh implementation and then takes over the value, so two wrappers do
        // not share one implementation.
        SetImpl(new ValueImplC);
        *GetImpl() = *o.GetImpl();
    }
    ValueC& operator=(const ValueC& o) {
        if (this != &o) *GetImpl() = *o.GetImpl();
        return *this;
    }
    ~ValueC() override { --g_wrappersAlive; }
    ValueImplC* GetImpl() const { return dynamic_cast<ValueImplC*>(impl); }
};

API::BaseC* ValueImplC::GetApiObject() {
    // The result of new is not lost: the constructor links the wrapper to this object, which sets
    // owner. A second call finds owner set and creates nothing.
    if (!owner) new ValueC(this);
    return owner;
}

class PairTest : public ::testing::Test {
protected:
    void SetUp() override { g_wrappersAlive = g_implsAlive = 0; }
    void TearDown() override {
        EXPECT_EQ(g_wrappersAlive, 0);
        EXPECT_EQ(g_implsAlive, 0);
    }
};

TEST_F(PairTest, DestroyingEitherHalfDestroysThePair) {
    auto* w = new ValueC;
    ASSERT_NE(w->impl, nullptr);
    EXPECT_EQ(w->impl->owner, w);
    delete w;  // wrapper first

    auto* w2 = new ValueC;
    delete w2->GetImpl();  // implementation first
}

TEST_F(PairTest, EmptyHalvesDestroyNothingElse) {
    delete new API::BaseC;
    delete new API::ImplObjectC;
}

TEST_F(PairTest, SetImplSameOrNull) {
    ValueC w;
    auto* p = w.impl;
    w.SetImpl(p);
    EXPECT_EQ(w.impl, p);
    EXPECT_EQ(p->owner, &w);
    w.SetImpl(nullptr);  // only clears; the implementation keeps its owner pointer
    EXPECT_EQ(w.impl, nullptr);
    // Needed before the delete: p still names w as its owner, and destroying an implementation
    // destroys its wrapper, here an object on the stack.
    p->DetachOwner();  // owner's impl is already null
    delete p;
}

TEST_F(PairTest, SetOwnerReplacesAndDestroysEarlierWrapper) {
    auto* p = new ValueImplC;
    auto* first = new ValueC(p);
    p->SetOwner(first);  // same owner: nothing happens
    EXPECT_EQ(p->owner, first);
    EXPECT_EQ(g_wrappersAlive, 1);
    auto* second = new ValueC(p);  // links through SetOwner, destroying the first
    EXPECT_EQ(g_wrappersAlive, 1);
    EXPECT_EQ(p->owner, second);
    EXPECT_EQ(g_implsAlive, 1);
    delete second;
}

TEST_F(PairTest, CopiesOwnTheirImplementation) {
    ValueC a;
    a.GetImpl()->value = 7;
    {
        ValueC b(a);
        EXPECT_NE(b.impl, a.impl);
        EXPECT_EQ(b.GetImpl()->value, 7);
        b.GetImpl()->value = 9;
        EXPECT_EQ(a.GetImpl()->value, 7);
        ValueC c;
        c = b;
        EXPECT_EQ(c.GetImpl()->value, 9);
        EXPECT_NE(c.impl, b.impl);
    }
    EXPECT_EQ(a.GetImpl()->value, 7);
}

TEST_F(PairTest, DetachLetsBothHalvesLiveOn) {
    auto* w = new ValueC;
    API::ImplObjectC* p = w->impl;
    p->DetachOwner();
    EXPECT_EQ(w->impl, nullptr);
    delete w;
    EXPECT_EQ(g_implsAlive, 1);
    // The qualified call bypasses the override in ValueImplC, which would create a new wrapper
    // instead of returning null.
    EXPECT_EQ(p->API::ImplObjectC::GetApiObject(), nullptr);
    delete p;
}

TEST_F(PairTest, WrapperCreatedOnDemandOnce) {
    auto* p = new ValueImplC;
    API::BaseC* w1 = p->GetApiObject();
    API::BaseC* w2 = p->GetApiObject();
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(g_wrappersAlive, 1);
    delete w1;
}

}  // namespace
