// The blocks of freed objects that a thread keeps for its next objects: counted through
// d_ObjectC::allocationCounts on transient objects, each case on a thread of its own, which
// starts with no kept block and frees what it kept when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ODM_Object.h"

using namespace ODM;

namespace {

// What a thread keeps in all, in bytes.
constexpr uint64_t kBound = uint64_t(12) << 20;

// A transient object of exactly Bytes bytes.
template <std::size_t Bytes>
struct ProbeT : d_ObjectC {
    ProbeT() : d_ObjectC(0) {}
    char pad[Bytes - sizeof(d_ObjectC)];
};
static_assert(sizeof(ProbeT<400>) == 400 && sizeof(ProbeT<504>) == 504 && sizeof(ProbeT<528>) == 528);

struct CountsT {
    uint64_t heap = 0, reused = 0;
};

// What fn took from the heap and from the kept blocks.
CountsT counted(const std::function<void()>& fn) {
    const d_ObjectC::AllocationCountsT before = d_ObjectC::allocationCounts();
    fn();
    const d_ObjectC::AllocationCountsT after = d_ObjectC::allocationCounts();
    return {after.heap - before.heap, after.reused - before.reused};
}

template <class T>
std::vector<T*> make(uint64_t n) {
    std::vector<T*> objects;
    for (uint64_t i = 0; i < n; ++i) {
        objects.push_back(new T());
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(objects.back()) % alignof(std::max_align_t));
    }
    return objects;
}

template <class T>
void drop(std::vector<T*>& objects) {
    for (T* p : objects) delete p;
    objects.clear();
}

// Without AddressSanitizer the second round takes `reused` blocks again and the rest from
// the heap; under it (nothing kept, so that a use of a freed object is reported) everything
// comes from the heap.
void expectCounts(const CountsT& got, uint64_t total, uint64_t reused) {
    if (!d_ObjectC::keepsFreedBlocks()) reused = 0;
    EXPECT_EQ(reused, got.reused);
    EXPECT_EQ(total - reused, got.heap);
}

void onOwnThread(const std::function<void()>& fn) { std::thread(fn).join(); }

}  // namespace

// Freed blocks are taken again by objects of their size, up to the bound in bytes; the
// blocks freed beyond it go back to the heap.
TEST(ObjectBlocks, FreedBlocksAreTakenAgainUpToTheBound) {
    struct CaseT {
        const char* name;
        uint64_t count;
    } cases[] = {{"within the bound", 1000}, {"beyond the bound", kBound / 512 + 500}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        onOwnThread([&] {
            std::vector<ProbeT<512>*> objects = make<ProbeT<512>>(c.count);
            drop(objects);
            expectCounts(counted([&] { objects = make<ProbeT<512>>(c.count); }), c.count,
                         std::min(c.count, kBound / 512));
            drop(objects);
        });
    }
}

// The bound holds for all sizes together: once the thread keeps what it may of one size,
// the blocks of another size go back to the heap.
TEST(ObjectBlocks, TheBoundCoversEverySizeTogether) {
    onOwnThread([] {
        std::vector<ProbeT<1024>*> large = make<ProbeT<1024>>(kBound / 1024);
        std::vector<ProbeT<256>*> small = make<ProbeT<256>>(100);
        drop(large);
        drop(small);
        expectCounts(counted([&] { small = make<ProbeT<256>>(100); }), 100, 0);
        expectCounts(counted([&] { large = make<ProbeT<1024>>(kBound / 1024); }), kBound / 1024,
                     kBound / 1024);
        drop(small);
        drop(large);
    });
}

// A block goes only to an object of its own size class (16-byte steps), never to a larger
// object; objects freed on another thread than theirs go to the freeing thread's blocks.
TEST(ObjectBlocks, ABlockServesOnlyItsSizeClass) {
    onOwnThread([] {
        std::vector<ProbeT<512>*> objects = make<ProbeT<512>>(10);
        drop(objects);
        std::vector<ProbeT<528>*> larger;
        expectCounts(counted([&] { larger = make<ProbeT<528>>(10); }), 10, 0);
        std::vector<ProbeT<400>*> smaller;
        expectCounts(counted([&] { smaller = make<ProbeT<400>>(10); }), 10, 0);
        std::vector<ProbeT<504>*> same;
        expectCounts(counted([&] { same = make<ProbeT<504>>(10); }), 10, 10);
        // Freed on a thread of their own, which keeps them and frees them when it ends.
        onOwnThread([&] {
            drop(larger);
            expectCounts(counted([&] { larger = make<ProbeT<528>>(10); }), 10, 10);
            drop(larger);
        });
        drop(smaller);
        drop(same);
    });
}

// ---------------------------------------------------------------------------------------
// Spares: a storage reader's object let go of stays as its thread's spare of the class
// while the thread keeps spares and has taken one before, and the next read writes it anew.

namespace {

std::atomic<uint64_t> g_readersFreed{0};

// A storage reader's object of a class; a read of key 0 fails while it writes the object.
template <uint32_t ClassId>
struct ClassReaderT : d_ObjectC {
    static constexpr uint32_t CLASS_ID = ClassId;
    ClassReaderT() : d_ObjectC(CLASS_ID) {}
    ~ClassReaderT() override { ++g_readersFreed; }
    static ClassReaderT* read(uint32_t key) {
        auto write = [key](ClassReaderT& r) {
            if (key == 0) throw std::runtime_error("no such record");
            r.takeStoredId(ObjectIdC(nullptr, CLASS_ID, key));
        };
        return makeStoredObject<ClassReaderT>(write, [&write] {
            std::unique_ptr<ClassReaderT> r(new ClassReaderT());
            write(*r);
            return r.release();
        });
    }
};
using ReaderT = ClassReaderT<CID_APPLICATION>;

uint64_t sparesWritten() { return d_ObjectC::allocationCounts().spares; }

// Destroyed on the thread's exit after the blocks' release ran (it was made before the
// first read armed that release).
struct HeldAtExitT {
    ReaderT* object = nullptr;
    ~HeldAtExitT() { d_ObjectC::destroy(object); }
};
thread_local HeldAtExitT t_heldAtExit;

}  // namespace

// Each step on one thread: whether the read after it wrote a spare anew (and which object),
// through every switch of keepSpares and a read that fails while it writes the spare.
TEST(ObjectSpares, KeptWhileTheThreadKeepsThemAndCountedOnlyWhenWritten) {
    onOwnThread([] {
        // Off at the thread's first read (which arms its exit): the object let go of is freed.
        const bool was = d_ObjectC::keepSpares(false);
        uint64_t freed = g_readersFreed;
        d_ObjectC::destroy(ReaderT::read(1));
        EXPECT_EQ(g_readersFreed - freed, 1u);

        d_ObjectC::keepSpares(true);
        ReaderT* first = ReaderT::read(1);
        d_ObjectC::destroy(first);
        uint64_t before = sparesWritten();
        ReaderT* again = ReaderT::read(2);
        EXPECT_EQ(sparesWritten() - before, 1u);
        EXPECT_EQ(again, first);
        EXPECT_EQ(again->getOid(), ObjectIdC(nullptr, ReaderT::CLASS_ID, 2));

        // Switched off after the thread armed: the object let go of is freed.
        d_ObjectC::keepSpares(false);
        freed = g_readersFreed;
        d_ObjectC::destroy(again);
        EXPECT_EQ(g_readersFreed - freed, 1u);
        before = sparesWritten();
        ReaderT* fresh = ReaderT::read(3);
        EXPECT_EQ(sparesWritten(), before);

        // On again: kept, then taken by a read that fails, which counts no spare written;
        // the failed object has no id and is freed.
        d_ObjectC::keepSpares(true);
        d_ObjectC::destroy(fresh);
        before = sparesWritten();
        freed = g_readersFreed;
        EXPECT_THROW(ReaderT::read(0), std::runtime_error);
        EXPECT_EQ(sparesWritten(), before);
        EXPECT_EQ(g_readersFreed - freed, 1u);
        ReaderT* afterFailure = ReaderT::read(4);
        EXPECT_EQ(sparesWritten(), before);
        d_ObjectC::destroy(afterFailure);
        d_ObjectC::keepSpares(was);
    });
}

// The first and the last class keep a spare as every class between.
TEST(ObjectSpares, TheFirstAndTheLastClassKeepASpare) {
    onOwnThread([] {
        const bool was = d_ObjectC::keepSpares(true);
        auto readTwice = [](auto read) {
            d_ObjectC::destroy(read(1));
            const uint64_t before = sparesWritten();
            d_ObjectC::destroy(read(2));
            return sparesWritten() - before;
        };
        EXPECT_EQ(readTwice(ClassReaderT<1>::read), 1u);
        EXPECT_EQ(readTwice(ClassReaderT<CID_COUNT>::read), 1u);
        d_ObjectC::keepSpares(was);
    });
}

namespace {
// A reader's object of a type derived from ReaderT, of ReaderT's class.
struct DerivedReaderT : ReaderT {
    double extra = 0;
    static DerivedReaderT* read(uint32_t key) {
        auto write = [key](DerivedReaderT& r) { r.takeStoredId(ObjectIdC(nullptr, CLASS_ID, key)); };
        return makeStoredObject<DerivedReaderT>(write, [&write] {
            auto* r = new DerivedReaderT();
            write(*r);
            return r;
        });
    }
};
}  // namespace

// The spare of a class is taken only by a read of exactly its type: a read of another type of
// the class frees it and makes an object of its own, counting no spare written; each type
// then takes its own spare again, once.
TEST(ObjectSpares, ASpareOfAnotherTypeOfTheClassIsFreedNotTaken) {
    onOwnThread([] {
        const bool was = d_ObjectC::keepSpares(true);
        struct CaseT {
            const char* name;
            bool derivedFirst;
        } cases[] = {{"a derived spare, a base read", true}, {"a base spare, a derived read", false}};
        for (const CaseT& c : cases) {
            SCOPED_TRACE(c.name);
            d_ObjectC* kept = c.derivedFirst ? static_cast<d_ObjectC*>(DerivedReaderT::read(1)) : ReaderT::read(1);
            d_ObjectC::destroy(kept);
            uint64_t before = sparesWritten();
            const uint64_t freed = g_readersFreed;
            d_ObjectC* other = c.derivedFirst ? static_cast<d_ObjectC*>(ReaderT::read(2)) : DerivedReaderT::read(2);
            EXPECT_EQ(sparesWritten(), before);
            EXPECT_EQ(g_readersFreed - freed, 1u);
            EXPECT_EQ(&typeid(*other), c.derivedFirst ? &typeid(ReaderT) : &typeid(DerivedReaderT));
            EXPECT_EQ(other->getOid(), ObjectIdC(nullptr, ReaderT::CLASS_ID, 2));
            d_ObjectC::destroy(other);
            before = sparesWritten();
            d_ObjectC* same = c.derivedFirst ? static_cast<d_ObjectC*>(ReaderT::read(3)) : DerivedReaderT::read(3);
            EXPECT_EQ(sparesWritten() - before, 1u);
            EXPECT_EQ(same, other);
            // Taken once: the next read of the type, while that one lives, makes its own.
            d_ObjectC* next = c.derivedFirst ? static_cast<d_ObjectC*>(ReaderT::read(4)) : DerivedReaderT::read(4);
            EXPECT_NE(next, same);
            d_ObjectC::destroy(next);
            d_ObjectC::destroy(same);
        }
        d_ObjectC::keepSpares(was);
    });
}

// An object let go of on another thread than the one that read it becomes that thread's
// spare when that thread has read before (its exit then frees it), else it is freed at once;
// the reading thread's own spare stays as it was.
TEST(ObjectSpares, AnObjectLetGoOfOnAnotherThreadGoesToThatThread) {
    struct CaseT {
        const char* name;
        bool otherHasRead;
    } cases[] = {{"the other thread has read", true}, {"the other thread has not read", false}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        onOwnThread([&c] {
            const bool was = d_ObjectC::keepSpares(true);
            ReaderT* made = ReaderT::read(1);
            uint64_t freedThere = 0, takenThere = 0;
            std::thread([&] {
                const bool kept = d_ObjectC::keepSpares(true);
                if (c.otherHasRead) d_ObjectC::destroy(ClassReaderT<1>::read(1));  // another class
                const uint64_t freed = g_readersFreed;
                d_ObjectC::destroy(made);
                freedThere = g_readersFreed - freed;
                const uint64_t before = sparesWritten();
                ReaderT* again = ReaderT::read(2);
                takenThere = sparesWritten() - before;
                d_ObjectC::destroy(again);
                d_ObjectC::keepSpares(kept);
            }).join();
            EXPECT_EQ(freedThere, c.otherHasRead ? 0u : 1u);
            EXPECT_EQ(takenThere, c.otherHasRead ? 1u : 0u);
            const uint64_t before = sparesWritten();
            ReaderT* mine = ReaderT::read(3);
            EXPECT_EQ(sparesWritten(), before);
            d_ObjectC::destroy(mine);
            d_ObjectC::keepSpares(was);
        });
    }
}

// An object let go of while the thread ends, after its spares were freed, is freed too:
// nothing is left to free a spare kept then.
TEST(ObjectSpares, AnObjectLetGoOfAtTheThreadsExitIsFreed) {
    const uint64_t freed = g_readersFreed;
    onOwnThread([] {
        t_heldAtExit.object = nullptr;  // made before the read arms the thread's exit
        d_ObjectC::keepSpares(true);
        d_ObjectC::destroy(ReaderT::read(1));  // the thread's spare, freed at its exit
        t_heldAtExit.object = ReaderT::read(2);
    });
    EXPECT_EQ(g_readersFreed - freed, 1u);
}

// A size class keeps at most 2^15 blocks, however few bytes they are together, and every
// kept block goes to one object at a time (all the objects alive together have blocks of
// their own).
TEST(ObjectBlocks, AClassKeepsAtMostItsCountAndHandsEachBlockOutOnce) {
    constexpr uint64_t kPerClass = uint64_t(1) << 15;
    static_assert((kPerClass + 5000) * 256 < kBound, "the count binds before the bytes");
    struct CaseT {
        const char* name;
        uint64_t count;
    } cases[] = {{"a few", 3}, {"some", 65}, {"up to the count", kPerClass},
                 {"beyond the count", kPerClass + 5000}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        onOwnThread([&] {
            std::vector<ProbeT<256>*> objects = make<ProbeT<256>>(c.count);
            drop(objects);
            expectCounts(counted([&] { objects = make<ProbeT<256>>(c.count); }), c.count,
                         std::min(c.count, kPerClass));
            std::vector<ProbeT<256>*> sorted = objects;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
            // Freed and taken again half at a time: the blocks freed last go first.
            const size_t half = objects.size() / 2;
            std::vector<ProbeT<256>*> rest(objects.begin() + static_cast<std::ptrdiff_t>(half), objects.end());
            objects.resize(half);
            drop(rest);
            expectCounts(counted([&] { rest = make<ProbeT<256>>(c.count - half); }), c.count - half,
                         std::min(c.count - half, kPerClass));
            drop(rest);
            drop(objects);
        });
    }
}
