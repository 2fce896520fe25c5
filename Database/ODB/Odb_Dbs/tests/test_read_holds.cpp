// What a transaction keeps in memory while it walks stored points on real job files: a
// read-only one keeps the objects something holds and a bounded number of the others, a
// read-write one keeps everything. Counted through the transaction's own counters and the
// class mapper's finds, never through time or RSS.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7ExtentFrame.h"
#include "ODM_KS7StorageCache.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"
#include "extent_support.h"
#include "access/KS7_Access.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"
#include "table/KS7_Table.h"

using namespace ODM;

namespace {

constexpr int kPoints = 120;

class ReadHoldsTest : public extent_test::JobTest {
protected:
    void SetUp() override {
        // The technical points' mapper counts its finds: reads from the storage.
        KS7StorageC::setMapperMaker(CID_TECHNICAL_POINT, &extent_test::makeCountingMapper<CID_TECHNICAL_POINT>);
        openNewJob("Holds");
        d_TransactionC t;
        t.begin();
        std::vector<TechnicalPointC*> made;
        for (int i = 0; i < kPoints; ++i) {
            const std::u16string id = u"H" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                      std::u16string(1, char16_t(u'0' + i / 26 % 10)) +
                                      std::u16string(1, char16_t(u'0' + i / 260));
            auto* ap = new (db.get()) AbstractPointC(id.c_str());
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            PositionC position;
            position.setCRS(CoordinateReferenceSystemC(3, 1, 2));
            position.setCoordinatePoint(CoordinatePointC(1000.0 + i, 2000.0 + 2 * i, 10.0));
            position.setCoordinateClass(35);
            tp->setPosition(position);
            tp->setTime(60000.0 + i);
            made.push_back(tp);
            ids.push_back(id);
        }
        t.checkpoint();
        for (TechnicalPointC* tp : made) keys.push_back(tp->peekOid().getKey());
        t.commit();
    }
    void TearDown() override {
        KS7StorageC::setMapperMaker(CID_TECHNICAL_POINT, nullptr);
        db.reset();
    }

    d_RefC<TechnicalPointC> point(int i) const { return d_RefC<TechnicalPointC>(ref(CID_TECHNICAL_POINT, keys[i])); }

    // Walks every point in key order as the conversion does: the element, its time and its
    // abstract point's id, through references that live for one step. Point `changed` has
    // the time `changedTime`.
    void walk(int changed = -1, double changedTime = 0.0) {
        std::unique_ptr<ExtentImplI> e = extent(CID_TECHNICAL_POINT);
        extent_test::KindC byKey(0, 0);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &byKey, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        int i = 0;
        for (; it->not_done(); it->advance(), ++i) {
            d_Ref_AnyC element;
            it->get_element(element);
            const d_RefC<TechnicalPointC> p(element);
            EXPECT_DOUBLE_EQ(p->getTime(), i == changed ? changedTime : 60000.0 + i);
            EXPECT_EQ(std::u16string(p->getAbstractPoint()->getPointId()), ids[i]);
        }
        EXPECT_EQ(i, kPoints);
    }

    std::vector<uint32_t> keys;
    std::vector<std::u16string> ids;
};

// Per kind of transaction: what stays in memory after a walk of every point (a technical
// and an abstract point each) with an unheld limit of 16.
struct KeepCaseT {
    const char* name;
    bool readOnly;
    bool bounded;  // at most the limit plus the held objects stay in the map
};
const KeepCaseT kKeepCases[] = {
    {"read-only: lets go of what lies behind the walk", true, true},
    {"read-write: keeps every object until it ends", false, false},
};

TEST_F(ReadHoldsTest, WhatAWalkKeeps) {
    constexpr size_t kLimit = 16;
    for (const KeepCaseT& c : kKeepCases) {
        SCOPED_TRACE(c.name);
        d_TransactionC t;
        t.begin(false, c.readOnly);
        t.setUnheldLimit(kLimit);
        walk();
        if (c.bounded) {
            EXPECT_LE(t.getObjectMapSize(), kLimit + 2);
            EXPECT_LE(t.getPeakObjectMapSize(), kLimit + 4);
            EXPECT_GE(t.getDroppedCount(), 2u * kPoints - kLimit - 4);
            // The limit holds while loading; what the last step let go of joins after it.
            EXPECT_LE(t.getUnheldCount(), kLimit + 2);
        } else {
            EXPECT_EQ(t.getObjectMapSize(), 2u * kPoints);
            EXPECT_EQ(t.getDroppedCount(), 0u);
        }
        EXPECT_EQ(t.getLoadedCount(), 2u * kPoints);
        t.abort();
        EXPECT_EQ(t.getObjectMapSize(), 0u);
    }
}

// The record cache that every reached element goes into (once per point: the abstract
// point takes its part from the technical point's whole record, and is read from no table)
// allocates nothing per element once its eight slots have buffers, and hands no copy to the
// record store's release call: these points carry no data block. Each record goes into the
// cache from where the record iterator read it, copied out to no caller's record first.
TEST_F(ReadHoldsTest, AWalkCachesWithoutAllocatingPerElement) {
    d_TransactionC t;
    t.begin(false, true);
    const KS7StorageCacheCountsT before = storageCacheCounts();
    const uint64_t descents = KS7_TreeCounters().descents;
    const uint64_t copiesOut = g_ullRecordCopiesOut.load();
    walk();
    EXPECT_EQ(g_ullRecordCopiesOut.load() - copiesOut, 0u);
    EXPECT_LT(KS7_TreeCounters().descents - descents, uint64_t(kPoints) / 4);  // a read of each would descend
    const KS7StorageCacheCountsT& after = storageCacheCounts();
    EXPECT_EQ(after.inserts - before.inserts, uint64_t(kPoints));
    EXPECT_LE(after.bufferAllocations - before.bufferAllocations, KS7StorageCacheC::CAPACITY);
    EXPECT_EQ(after.releaseCalls - before.releaseCalls, 0u);
    t.abort();
}

// The ids a walk makes and drops (the element, the record cache's entries, the points and
// their references) give the database handle back every use they took: after the walk's
// transaction the count is where it was, in either kind of transaction.
TEST_F(ReadHoldsTest, AWalkGivesTheHandleBackEveryUseItTook) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        DbHandleC* handle = db->peekDbHandle();
        ASSERT_NE(handle, nullptr);
        storage->getCache().clear();
        const uint32_t before = handle->getUseCount();
        {
            d_TransactionC t;
            t.begin(false, readOnly);
            walk();
            t.abort();
        }
        storage->getCache().clear();
        EXPECT_EQ(handle->getUseCount(), before);
    }
}

// An element handed into a reference that still holds the element before it (a walk that
// keeps one reference for all its steps) ends that hold: the reference names the element by
// its id alone, as a new reference given the element does, and the object before is held
// only by what else holds it. In either kind of transaction.
TEST_F(ReadHoldsTest, AnElementEndsTheHoldOfTheReferenceItIsHandedInto) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        d_TransactionC t;
        t.begin(false, readOnly);
        std::unique_ptr<ExtentImplI> e = extent(CID_TECHNICAL_POINT);
        extent_test::KindC byKey(0, 0);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &byKey, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        d_Ref_AnyC kept;
        int i = 0;
        for (; it->not_done(); it->advance(), ++i) {
            d_ObjectC* before = kept.peekHeld();
            d_Ref_AnyC witness(kept);  // keeps the object before in memory
            d_Ref_AnyC fresh;
            it->get_element(fresh);
            it->get_element(kept);
            EXPECT_EQ(kept.peekHeld(), nullptr);
            EXPECT_EQ(kept.peekObject(), nullptr);
            EXPECT_EQ(kept.peekOid(), fresh.peekOid());
            EXPECT_EQ(kept.peekOid().getKey(), keys[size_t(i)]);
            if (before) {
                EXPECT_EQ(witness.peekHeld(), before);
                witness.clear();
                if (!readOnly) EXPECT_FALSE(before->isHeld());  // a read-write walk keeps it in memory
            }
            ASSERT_NE(kept.ptr(), nullptr);  // held for the next step
            EXPECT_NE(kept.peekHeld(), nullptr);
        }
        EXPECT_EQ(i, kPoints);
        kept.clear();
        it.reset();
        t.abort();
    }
}

// The objects a read-only walk lets go of give their blocks back to the thread (or stay as
// the thread's spare of their class), and the objects loaded after them take those blocks
// (or the spare) again: with an unheld limit of 16 the heap is asked for about as many
// blocks as the transaction keeps, not for two per point.
TEST_F(ReadHoldsTest, AWalkTakesTheBlocksOfTheObjectsItLetGoOf) {
    if (!d_ObjectC::keepsFreedBlocks())
        GTEST_SKIP() << "under AddressSanitizer every object block comes from the heap";
    constexpr size_t kLimit = 16;
    d_TransactionC t;
    t.begin(false, true);
    t.setUnheldLimit(kLimit);
    const d_ObjectC::AllocationCountsT before = d_ObjectC::allocationCounts();
    walk();
    const d_ObjectC::AllocationCountsT after = d_ObjectC::allocationCounts();
    const uint64_t taken = (after.heap - before.heap) + (after.reused - before.reused);
    EXPECT_EQ(taken + (after.spares - before.spares), t.getLoadedCount());
    EXPECT_GT(after.spares - before.spares, 0u);
    EXPECT_LE(after.heap - before.heap, 2 * (kLimit + 4));
    t.abort();
}

// How a transaction that wrote nothing ends, and whether the next one walks the points
// from the blocks the first one left (no block is read from the file again): the end of
// such a transaction has nothing to undo, so the tables keep what they hold.
// A transaction that allows dirty reads starts no storage transaction; the others start
// one, which the record store guards with a journal epoch.
struct EndCaseT {
    const char* name;
    bool allowDirtyReadOnly;
    bool commit;
};
const EndCaseT kEndCases[] = {
    {"storage transaction without a change, committed", false, true},
    {"storage transaction without a change, aborted", false, false},
    {"dirty-read transaction, committed", true, true},
    {"dirty-read transaction, aborted", true, false},
};

TEST_F(ReadHoldsTest, AWalkAfterATransactionThatWroteNothingReadsNoBlockAgain) {
    for (const EndCaseT& c : kEndCases) {
        SCOPED_TRACE(c.name);
        {
            d_TransactionC first;
            first.begin(false, c.allowDirtyReadOnly);
            walk();
            if (c.commit) first.commit();
            else first.abort();
        }
        d_TransactionC second;
        second.begin(false, true);
        const uint64_t reads = KS7_BlockCacheStats(nullptr).fileReads;
        walk();
        EXPECT_EQ(KS7_BlockCacheStats(nullptr).fileReads - reads, 0u);
        second.abort();
    }
}

// A record changed inside a storage transaction that is then aborted is undone: the walk
// of the next transaction sees the stored point again, not a cached block of the change.
TEST_F(ReadHoldsTest, AnAbortedWriteIsNotSeenByTheNextWalk) {
    {
        d_TransactionC t;
        t.begin();
        walk();  // joins the storage: its transaction runs
        KS7_TECHPOINT record{};
        record.key = keys[3];
        KS7_POSITION position{};
        ASSERT_EQ(KS7_FindTechPoint(handle(), &record, &position, 7, 1, 0), 0u);
        record.time = 1.5;
        ASSERT_EQ(KS7_UpdateTechPoint(handle(), &record, nullptr, nullptr), 0);
        KS7_TECHPOINT changed{};
        changed.key = keys[3];
        ASSERT_EQ(KS7_FindTechPoint(handle(), &changed, &position, 7, 1, 0), 0u);
        EXPECT_DOUBLE_EQ(changed.time, 1.5);
        KS7_FreeBlobTechPoint(handle(), &changed);
        KS7_FreeBlobTechPoint(handle(), &record);
        t.abort();
    }
    d_TransactionC next;
    next.begin(false, true);
    walk();
    next.abort();
}

// A held object is the same object however many others come and go; a second reference
// of its id finds it without a storage read; an unheld one is read again when asked for.
TEST_F(ReadHoldsTest, IdentityHoldsForEveryReferencedObject) {
    KS7StorageC::setMapperMaker(CID_TECHNICAL_POINT, &extent_test::makeCountingMapper<CID_TECHNICAL_POINT>);
    d_TransactionC t;
    t.begin(false, true);
    t.setUnheldLimit(8);
    const d_RefC<TechnicalPointC> first = point(0);
    TechnicalPointC* const held = first.ptr();
    ASSERT_NE(held, nullptr);
    d_RefC<TechnicalPointC> copy;
    copy = first;  // a copy holds it too
    walk();
    extent_test::g_finds = 0;
    EXPECT_EQ(first.ptr(), held);
    EXPECT_EQ(point(0).ptr(), held);
    EXPECT_EQ(copy.ptr(), held);
    EXPECT_TRUE(first.isLoaded());
    EXPECT_EQ(extent_test::g_finds, 0);
    // The point in the middle of the walk was let go of and dropped: asking reads it again,
    // with its stored values.
    const d_RefC<TechnicalPointC> middle = point(kPoints / 2);
    EXPECT_FALSE(middle.isLoaded());
    ASSERT_NE(middle.ptr(), nullptr);
    EXPECT_EQ(extent_test::g_finds, 1);
    EXPECT_DOUBLE_EQ(middle->getTime(), 60000.0 + kPoints / 2);
    // Once every holder has let go the object may go too.
    copy.clear();
    EXPECT_EQ(first.ptr(), held);
    t.abort();
}

// A changed object is never dropped before the transaction ends, even with nothing holding
// it: its change is still there after the walk (a dropped one would come back as stored).
TEST_F(ReadHoldsTest, AChangedObjectStaysUntilTheEnd) {
    d_TransactionC t;
    t.begin(false, true);
    t.setUnheldLimit(4);
    {
        const d_RefC<TechnicalPointC> p = point(3);
        p->setTime(1.5);
        EXPECT_EQ(p->getState(), d_ObjectC::STATE_MODIFIED);
    }
    walk(3, 1.5);
    EXPECT_DOUBLE_EQ(point(3)->getTime(), 1.5);
    EXPECT_TRUE(point(3).isLoaded());
    t.abort();
}

// References outlive the objects they held: the end of the transaction and the drop of an
// object unlink them, so destroying, copying or resolving them later is safe (ASan watches).
TEST_F(ReadHoldsTest, ReferencesOutliveTheirObjects) {
    auto late = std::make_unique<d_RefC<TechnicalPointC>>();
    d_RefC<AbstractPointC> abstractLate;
    {
        d_TransactionC t;
        t.begin(false, true);
        t.setUnheldLimit(2);
        *late = point(1);
        ASSERT_NE(late->ptr(), nullptr);
        abstractLate = (*late)->getAbstractPoint();
        ASSERT_NE(abstractLate.ptr(), nullptr);
        EXPECT_TRUE(abstractLate.ptr()->isHeld());
        t.abort();
    }
    d_RefC<TechnicalPointC> copied(*late);
    late.reset();
    abstractLate = d_RefC<AbstractPointC>();
    d_TransactionC again;
    again.begin(false, true);
    EXPECT_DOUBLE_EQ(copied->getTime(), 60001.0);
    again.abort();
}

}  // namespace
