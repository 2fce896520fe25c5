// Reference counting: heap ownership, Release at zero, smart-pointer assignment rules.
#include <utility>
#include <gtest/gtest.h>

#include <new>

#include "GMP_Envelope.h"
#include "GMP_Point.h"
#include "GMP_RefCount.h"

using namespace GMP;

namespace {

int g_iAlive = 0;

class CountedC : public RefCountC {
public:
    CountedC() { ++g_iAlive; }
    CountedC(const CountedC& o) : RefCountC(o) { ++g_iAlive; }
    ~CountedC() override { --g_iAlive; }
};

class OtherC : public RefCountC {};

// Takes a counted temporary in its constructor's arguments.
class HolderC : public RefCountC {
public:
    explicit HolderC(const CountedC& c) : m_bTempHeap(c.IsHeapOwned()) {}
    bool m_bTempHeap;
};

}  // namespace

TEST(RefCount, HeapObjectDiesWithLastReferenceStackObjectNever) {
    g_iAlive = 0;
    {
        RefPtrC<CountedC> p(new CountedC);
        EXPECT_TRUE(p->IsHeapOwned());
        EXPECT_EQ(p->GetRefCount(), 1u);
        RefPtrC<CountedC> q = p;
        EXPECT_EQ(p->GetRefCount(), 2u);
        q.Reset();
        EXPECT_EQ(g_iAlive, 1);
        p.Reset();
        EXPECT_EQ(g_iAlive, 0);
    }
    CountedC onStack;
    EXPECT_FALSE(onStack.IsHeapOwned());
    {
        RefPtrC<CountedC> p(&onStack);
        EXPECT_EQ(onStack.GetRefCount(), 1u);
    }
    EXPECT_EQ(onStack.GetRefCount(), 0u);
    EXPECT_EQ(g_iAlive, 1);
    // Release at 0 does nothing.
    EXPECT_EQ(onStack.Release(), 0u);
    EXPECT_EQ(g_iAlive, 1);

    // Members and array elements are never heap-owned, nor copies made on the stack.
    CountedC arr[3];
    for (auto& c : arr) EXPECT_FALSE(c.IsHeapOwned());
    CountedC* heap = new CountedC;
    CountedC copy(*heap);
    EXPECT_FALSE(copy.IsHeapOwned());
    heap->AddRef();
    heap->Release();
    EXPECT_EQ(RefCountC::GetPendingHeapCount(), 0u);
}

TEST(RefCount, SelfAssignmentKeepsOnlyReferenceAlive) {
    g_iAlive = 0;
    RefPtrC<CountedC> p(new CountedC);
    p = std::as_const(p);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(g_iAlive, 1);
    p.Attach(p.Get());
    EXPECT_EQ(g_iAlive, 1);
    EXPECT_EQ(p->GetRefCount(), 1u);
    p = nullptr;
    EXPECT_EQ(g_iAlive, 0);
}

// A temporary built while the new-expression's arguments are evaluated must not take the
// heap mark of the object being allocated (which then would leak, and the temporary would
// be deleted from the stack).
TEST(RefCount, TemporaryInConstructorArgumentsIsNotHeapOwned) {
    g_iAlive = 0;
    RefPtrC<HolderC> p(new HolderC(CountedC()));
    EXPECT_FALSE(p->m_bTempHeap);
    EXPECT_TRUE(p->IsHeapOwned());
    EXPECT_EQ(RefCountC::GetPendingHeapCount(), 0u);

    // Nested heap objects in the arguments each keep their own mark.
    RefPtrC<Point3DC> pt(new Point3DC(RefPtrC<SpatialReferenceC>(new ProjectedCoordinateSystemC)));
    EXPECT_TRUE(pt->IsHeapOwned());
    EXPECT_TRUE(pt->GetSpatialReferenceRef()->IsHeapOwned());
    EXPECT_EQ(pt->GetSpatialReferenceRef()->GetRefCount(), 1u);
    EXPECT_EQ(RefCountC::GetPendingHeapCount(), 0u);
}

TEST(RefCount, FailedAllocationMarksNothing) {
    bool thrown = false;
    try {
        void* p = RefCountC::operator new(static_cast<std::size_t>(-1) / 2);
        RefCountC::operator delete(p);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(RefCountC::GetPendingHeapCount(), 0u);
    CountedC after;
    EXPECT_FALSE(after.IsHeapOwned());
}

namespace {
class ThrowingC : public RefCountC {
public:
    ThrowingC() { throw 1; }
};
}  // namespace

TEST(RefCount, ConstructorThatThrowsLeavesNothingPending) {
    EXPECT_THROW(new ThrowingC, int);
    EXPECT_EQ(RefCountC::GetPendingHeapCount(), 0u);
    CountedC after;
    EXPECT_FALSE(after.IsHeapOwned());
}

TEST(RefCount, CheckedDowncastFromOtherType) {
    RefPtrC<RefCountC> base(new CountedC);
    RefPtrC<CountedC> ok(base.Get());
    RefPtrC<OtherC> none(base.Get());
    EXPECT_TRUE(ok);
    EXPECT_FALSE(none);
    EXPECT_EQ(base->GetRefCount(), 2u);

    RefPtrC<GeometryC> g(new EnvelopeC);
    RefPtrC<EnvelopeC> e(g.Get());
    RefPtrC<Point3DC> pt(g.Get());
    EXPECT_TRUE(e);
    EXPECT_FALSE(pt);
}

// Allocation-size errors become std::bad_alloc instead of a sanitizer abort.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
