// Write-outs of a long transaction of new points on real job files (d_TransactionC::writeOut):
// the job a transaction writes with write-outs holds what one commit of the same points
// holds (under other keys); the transaction holds no more objects than one batch; an object something can
// still reach stays in memory, one nothing reaches is read again when asked for, changed
// and deleted within the transaction; an abort, a failed write and a kill of the writer
// after write-outs leave the job as it was. The oracle is a std::map of what was written,
// read back through a fresh connection (or a fresh process).
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "ODM_Transformations.h"
#include "dbs_fixture.h"
#include "project/KS7_Projects.h"
#include "table/KS7_Journal.h"

using namespace ODM;

namespace {

const char* const kJob = "WriteOut";

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// What a technical point holds (its time and its abstract point's id), by its key; and the
// key of its abstract point, which shares the point's record and key.
struct PointT {
    double time;
    std::string id;
    uint32_t abstractKey;
    bool operator==(const PointT&) const = default;
};
using ReadT = std::map<uint32_t, PointT>;
// The content without the keys: point id -> time.
using ModelT = std::map<std::string, double>;

std::string idOf(int i) { return "P" + std::to_string(i); }
double timeOf(int i) { return 1000.0 + i * 0.25; }

// A new point that nothing holds: the bare pointer is the caller's only link to it.
TechnicalPointC* newPoint(d_DatabaseC* db, int i) {
    auto* ap = new (db) AbstractPointC(wide(idOf(i)).c_str());
    auto* tp = new (db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    tp->setTime(timeOf(i));
    return tp;
}

void makeEmptyJob(const std::string& folder, const char* name = kJob) {
    KS7StorageC s;
    dbs_test::connectStorage(s, folder);
    dbs_test::createJob(s, name);
}

// Hands each technical point of keys 1..last of job `name`, as a fresh connection reads it,
// to visit with its key, the id of its abstract point and that point (null when missing).
template <typename Visit>
void walkPoints(const std::string& folder, const char* name, uint32_t last, Visit visit) {
    dbs_test::ObjectLayerDatabase db(folder.c_str(), name, 1);
    d_TransactionC t;
    t.begin();
    for (uint32_t k = 1; k <= last; ++k) {
        TechnicalPointC* p = nullptr;
        try {
            p = d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, k))).ptr();
        } catch (const DbErrorC& e) {
            if (e.getCode() != 30002) throw;  // not found
        }
        if (!p) continue;
        const ObjectIdC a = p->getAbstractPoint().getOid();
        visit(k, *p, a, d_RefC<AbstractPointC>(d_Ref_AnyC(a)).ptr());
    }
    t.abort();
}

std::string pointIdOf(const AbstractPointC* ap) { return ap ? narrow(ap->getPointId()) : "missing"; }

// The technical points of keys 1..last as a fresh connection reads them.
ReadT readPoints(const std::string& folder, uint32_t last) {
    ReadT read;
    walkPoints(folder, kJob, last, [&](uint32_t k, TechnicalPointC& p, const ObjectIdC& a, AbstractPointC* ap) {
        read[k] = {p.getTime(), pointIdOf(ap), a.getKey()};
    });
    return read;
}

// The content of what was read; every point shares its abstract point's key, and the keys
// ascend with the points' numbers.
ModelT contentOf(const ReadT& read) {
    ModelT content;
    int last = -1;
    for (const auto& [k, p] : read) {
        content[p.id] = p.time;
        EXPECT_EQ(p.abstractKey, k) << p.id;
        const int number = p.id.size() > 1 ? std::atoi(p.id.c_str() + 1) : -1;
        EXPECT_GT(number, last) << p.id;
        last = number;
    }
    return content;
}

// Points 0..n-1 in one transaction on db, written out after every `every` points (0: never),
// the rest by the commit; the transaction's counts go to `counts` when given.
struct CountsT {
    size_t peakHeld = 0;
    uint64_t released = 0;
};
ModelT writePoints(d_DatabaseC* db, int n, int every, CountsT* counts = nullptr) {
    ModelT model;
    d_TransactionC t;
    t.begin();
    for (int i = 0; i < n; ++i) {
        newPoint(db, i);
        model[idOf(i)] = timeOf(i);
        if (every > 0 && (i + 1) % every == 0) t.writeOut();
    }
    t.commit();
    if (counts) *counts = {t.getPeakHeldObjects(), t.getReleasedCount()};
    return model;
}

}  // namespace

// A job written with write-outs holds what one commit of the same points holds. The keys
// differ: a write of new points reserves the keys of all its abstract points first and then
// those of its technical points, whose keys the points' records take, so that the first
// point of a write of n points takes the key n after the first free one; a batch of b points
// starts b keys on instead.
TEST(WriteOut, AJobWrittenInBatchesHoldsWhatOneCommitHolds) {
    dbs_test::WorkFolder whole, batched;
    ModelT expected;
    ReadT read[2];
    for (int k = 0; k < 2; ++k) {
        const std::string& folder = (k == 0 ? whole : batched).path();
        makeEmptyJob(folder);
        {
            dbs_test::ObjectLayerDatabase db(folder.c_str(), kJob, 2);
            expected = writePoints(db.database(), 3000, k == 0 ? 0 : 700);
        }
        read[k] = readPoints(folder, 7000);
        EXPECT_EQ(contentOf(read[k]), expected);
    }
    ASSERT_EQ(expected.size(), 3000u);
    EXPECT_EQ(read[0].begin()->first, 3001u);
    EXPECT_EQ(read[1].begin()->first, 701u);
}

// A transaction of 50,000 new points written out every 2,048 holds one batch of objects (an
// abstract and a technical point each) at most, and every point arrives.
TEST(WriteOut, ObjectsHeldStayUnderTheBatch) {
    constexpr int kPoints = 50000, kEvery = 2048;
    dbs_test::WorkFolder folder;
    makeEmptyJob(folder.path());
    CountsT counts;
    ModelT model;
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        model = writePoints(db.database(), kPoints, kEvery, &counts);
    }
    EXPECT_EQ(counts.peakHeld, size_t(2 * kEvery));
    // Every written-out object left memory.
    EXPECT_EQ(counts.released, uint64_t(2 * (kPoints / kEvery) * kEvery));
    ASSERT_EQ(model.size(), size_t(kPoints));
    EXPECT_EQ(contentOf(readPoints(folder.path(), kPoints + 2 * kEvery)), model);
}

// What something reaches stays: an object a reference holds (the very object, as its
// reference resolves it) and one with a wrapper; both changed after the write-out are
// written at commit. What nothing reaches is read again under its key, changed or deleted
// in the same transaction.
TEST(WriteOut, ReachableObjectsStayAndReleasedOnesAreReadAgain) {
    dbs_test::WorkFolder folder;
    makeEmptyJob(folder.path());
    uint32_t first = 0, second = 0;  // the keys of points 0 and 40 (the keys ascend by one in a batch)
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_TransactionC t;
        t.begin();
        TechnicalPointC* held = newPoint(db.database(), 0);
        d_RefC<TechnicalPointC> holder(held);
        TechnicalPointC* wrapped = newPoint(db.database(), 1);
        new API::BaseC(wrapped);  // the object's wrapper: the transaction deletes it at the end
        for (int i = 2; i < 40; ++i) newPoint(db.database(), i);
        t.writeOut();
        // All but the two points and the abstract points they hold.
        EXPECT_EQ(t.getReleasedCount(), 76u);
        EXPECT_EQ(holder.ptr(), held);
        first = held->peekOid().getKey();
        EXPECT_NE(held->getAbstractPoint().peekObject(), nullptr);
        EXPECT_EQ(wrapped->peekOid().getKey(), first + 1);
        wrapped->setTime(42.0);
        held->setTime(41.0);
        TechnicalPointC* secondHeld = newPoint(db.database(), 40);
        d_RefC<TechnicalPointC> secondHolder(secondHeld);
        for (int i = 41; i < 80; ++i) newPoint(db.database(), i);
        t.writeOut();
        EXPECT_EQ(t.getReleasedCount(), 154u);
        second = secondHeld->peekOid().getKey();
        // Written-out points of both batches, read again by key, changed and deleted.
        const uint64_t loaded = t.getLoadedCount();
        TechnicalPointC* again = d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, second + 1))).ptr();
        ASSERT_NE(again, nullptr);
        EXPECT_GT(t.getLoadedCount(), loaded);
        EXPECT_EQ(again->getTime(), timeOf(41));
        EXPECT_EQ(narrow(again->getAbstractPoint().ptr()->getPointId()), idOf(41));
        again->setTime(43.0);
        d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, first + 2))).ptr()->setTime(44.0);
        d_Ref_AnyC(db.id(2, first + 3)).delete_object();
        d_Ref_AnyC(db.id(1, first + 3)).delete_object();
        for (int i = 80; i < 100; ++i) newPoint(db.database(), i);
        t.commit();
    }
    ModelT expected;
    for (int i = 0; i < 100; ++i) expected[idOf(i)] = timeOf(i);
    expected.erase(idOf(3));
    expected[idOf(0)] = 41.0;
    expected[idOf(1)] = 42.0;
    expected[idOf(2)] = 44.0;
    expected[idOf(41)] = 43.0;
    EXPECT_EQ(contentOf(readPoints(folder.path(), 300)), expected);
}

// A database with an observer is not written out: its objects stay, and its observer gets
// the events of every new object at commit.
TEST(WriteOut, ADatabaseWithAnObserverWaitsForTheCommit) {
    struct CountingObserverT : DatabaseObserverI {
        uint32_t created = 0;
        void notify(DatabaseEventC& event) override { created += event.m_lKind == DatabaseEventC::CREATED; }
    } observer;
    dbs_test::WorkFolder folder;
    makeEmptyJob(folder.path());
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        ASSERT_TRUE(db.database()->addObserver(&observer));
        d_TransactionC t;
        t.begin();
        for (int i = 0; i < 50; ++i) newPoint(db.database(), i);
        t.writeOut();
        EXPECT_EQ(t.getReleasedCount(), 0u);
        EXPECT_EQ(observer.created, 0u);
        t.commit();
        EXPECT_EQ(observer.created, 100u);
        db.database()->removeObserver(&observer);
    }
    EXPECT_EQ(readPoints(folder.path(), 200).size(), 50u);
}

namespace {

// A job with points 0..19 committed; the hashes of its files.
std::map<std::string, uint64_t> committedJob(const std::string& folder) {
    makeEmptyJob(folder);
    {
        dbs_test::ObjectLayerDatabase db(folder.c_str(), kJob, 2);
        writePoints(db.database(), 20, 0);
    }
    return dbs_test::hashFolder(folder);
}

}  // namespace

// An abort after write-outs leaves every file of the job as it was; so does a write-out
// whose write fails (a geometry the store refuses, behind a written-out batch): the error
// reaches the caller and the transaction has ended.
TEST(WriteOut, AnAbortOrAFailedWriteOutLeavesEveryFileAsItWas) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed write-out" : "abort");
        dbs_test::WorkFolder folder;
        const auto before = committedJob(folder.path());
        {
            dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
            d_TransactionC t;
            t.begin();
            for (int i = 100; i < 400; ++i) newPoint(db.database(), i);
            t.writeOut();
            for (int i = 400; i < 700; ++i) newPoint(db.database(), i);
            t.writeOut();
            EXPECT_EQ(t.getReleasedCount(), 1200u);
            if (fail) {
                for (int i = 700; i < 800; ++i) newPoint(db.database(), i);
                dbs_test::newRefusedFeature(db.database());
                EXPECT_THROW(t.writeOut(), DbErrorC);
                EXPECT_FALSE(t.isActive());
                EXPECT_EQ(t.getObjectMapSize(), 0u);
            } else {
                t.abort();
            }
        }
        EXPECT_EQ(dbs_test::hashFolder(folder.path()), before);
        EXPECT_EQ(readPoints(folder.path(), 3000).size(), 20u);
    }
}

// The writer: points written out in batches that reach the files before the commit (the
// epoch keeps few pages in memory), then killed before its commit.
TEST(WriteOutChild, KilledBeforeCommit) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    if (!dir) GTEST_SKIP() << "helper of the crash test";
    KS7_JournalSetSpillLimit(8);
    KS7_IoSetPendingLimit(8);
    {
        dbs_test::ObjectLayerDatabase db(dir, kJob, 2);
        d_TransactionC t;
        t.begin();
        for (int i = 100; i < 2100; ++i) {
            newPoint(db.database(), i);
            if ((i + 1) % 500 == 0) t.writeOut();
        }
        // The journal beside the job says that the files took the batches already.
        const bool journal = dbs_test::fileSizes(dir).count(std::string(kJob) + ".XJN") != 0;
        dbs_test::writeChildOutput(journal ? "journal\n" : "no journal\n");
        ::kill(::getpid(), SIGKILL);
    }
    std::_Exit(3);
}

// A kill of the writer after write-outs and before its commit: the next open puts the job
// back from the journal, every file as it was.
TEST(WriteOut, AKillAfterWriteOutsLeavesTheJobAsItWas) {
    dbs_test::WorkFolder folder;
    const auto before = committedJob(folder.path());
    const std::string out = folder.path() + "/out.txt";
    const int status = dbs_test::waitChild(dbs_test::spawnSelf(
        "WriteOutChild.KilledBeforeCommit", {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_OUT", out}}));
    EXPECT_EQ(status, -SIGKILL);
    std::string said;
    {
        std::FILE* f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char line[64] = {};
        if (std::fgets(line, sizeof line, f)) said = line;
        std::fclose(f);
        std::remove(out.c_str());
    }
    EXPECT_EQ(said, "journal\n");
    EXPECT_NE(dbs_test::hashFolder(folder.path()), before);
    // The open for writing applies the journal.
    { dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2); }
    EXPECT_EQ(dbs_test::hashFolder(folder.path()), before);
    EXPECT_EQ(readPoints(folder.path(), 3000).size(), 20u);
}

namespace {

// The technical points of keys 1..last of job `name`, by point id, as a fresh connection reads them.
ModelT readJob(const std::string& folder, const char* name, uint32_t last) {
    ModelT read;
    walkPoints(folder, name, last, [&](uint32_t, TechnicalPointC& p, const ObjectIdC&, AbstractPointC* ap) {
        read[pointIdOf(ap)] = p.getTime();
    });
    return read;
}

}  // namespace

// Two jobs in one transaction, both written out between batches: the commit holds every
// point in each, an abort leaves both as they were.
TEST(WriteOut, TwoJobsInOneTransaction) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        dbs_test::WorkFolder folder;
        makeEmptyJob(folder.path(), "JobA");
        makeEmptyJob(folder.path(), "JobB");
        const auto before = dbs_test::hashFolder(folder.path());
        ModelT a, b;
        {
            dbs_test::ObjectLayerDatabase dbA(folder.path().c_str(), "JobA", 2);
            dbs_test::ObjectLayerDatabase dbB(folder.path().c_str(), "JobB", 2);
            d_TransactionC t;
            t.begin();
            for (int i = 0; i < 600; ++i) {
                newPoint(i % 2 ? dbA.database() : dbB.database(), i);
                (i % 2 ? a : b)[idOf(i)] = timeOf(i);
                if ((i + 1) % 128 == 0) t.writeOut();
            }
            if (commit) t.commit();
            else t.abort();
        }
        if (commit) {
            EXPECT_EQ(readJob(folder.path(), "JobA", 2000), a);
            EXPECT_EQ(readJob(folder.path(), "JobB", 2000), b);
        } else {
            EXPECT_EQ(dbs_test::hashFolder(folder.path()), before);
        }
    }
}

// A stored point loaded, changed, written out, changed again and written out again: the
// commit holds the last change; an abort leaves every file as it was.
TEST(WriteOut, AChangedStoredPointWrittenOutTwice) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        dbs_test::WorkFolder folder;
        const auto before = committedJob(folder.path());
        {
            dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
            d_TransactionC t;
            t.begin();
            d_RefC<TechnicalPointC> p(d_Ref_AnyC(db.id(2, 25)));
            ASSERT_NE(p.ptr(), nullptr);
            const std::string id = narrow(p.ptr()->getAbstractPoint().ptr()->getPointId());
            p.ptr()->setTime(7.0);
            for (int i = 100; i < 150; ++i) newPoint(db.database(), i);
            t.writeOut();
            p.ptr()->setTime(8.0);
            t.writeOut();
            // Read again from the store within the transaction: the last write.
            EXPECT_EQ(d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, 25))).ptr()->getTime(), 8.0);
            if (commit) t.commit();
            else t.abort();
            if (commit) {
                const ModelT read = readJob(folder.path(), kJob, 500);
                EXPECT_EQ(read.size(), 70u);
                EXPECT_EQ(read.at(id), 8.0);
            }
        }
        if (!commit) EXPECT_EQ(dbs_test::hashFolder(folder.path()), before);
    }
}

// A reference held across a write-out and an abort names no stored object afterwards, as
// after an aborted commit: the key the write gave was rolled back, and the next
// transaction's first new point takes it. A checkpoint after the write-out makes the key
// the point's for good.
TEST(WriteOut, AReferenceHeldAcrossAnAbortNamesNoOtherPoint) {
    enum { ONE_COMMIT, WRITTEN_OUT, CHECKPOINTED };
    for (const int mode : {ONE_COMMIT, WRITTEN_OUT, CHECKPOINTED}) {
        SCOPED_TRACE(mode);
        dbs_test::WorkFolder folder;
        committedJob(folder.path());
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_RefC<TechnicalPointC> kept;
        {
            d_TransactionC t;
            t.begin();
            kept = d_RefC<TechnicalPointC>(newPoint(db.database(), 500));
            for (int i = 501; i < 510; ++i) newPoint(db.database(), i);
            if (mode != ONE_COMMIT) t.writeOut();
            if (mode == CHECKPOINTED) t.checkpoint();
            for (int i = 510; i < 520; ++i) newPoint(db.database(), i);
            if (mode != ONE_COMMIT) t.writeOut();
            t.abort();
        }
        {
            d_TransactionC t;
            t.begin();
            for (int i = 600; i < 610; ++i) newPoint(db.database(), i);
            t.commit();
        }
        d_TransactionC t;
        t.begin();
        TechnicalPointC* p = nullptr;
        try {
            p = kept.ptr();
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 30002);
        }
        if (mode == CHECKPOINTED) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(narrow(p->getAbstractPoint().ptr()->getPointId()), idOf(500));
        } else {
            EXPECT_EQ(p, nullptr) << narrow(p->getAbstractPoint().ptr()->getPointId());
        }
        t.abort();
    }
}

// The transformation sets of the work folder are written outside any journal: a write-out
// leaves their new objects for the commit, so that after an abort a fresh connection finds
// none of them, as without the write-out.
TEST(WriteOut, TheWorkFoldersTransformationSetsWaitForTheCommit) {
    for (const bool writeOut : {false, true}) {
        SCOPED_TRACE(writeOut ? "written out" : "one commit");
        dbs_test::WorkFolder folder;
        {
            KS7StorageC s;
            dbs_test::connectStorage(s, folder.path());
            ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
        }
        {
            dbs_test::ObjectLayerDatabase db(folder.path().c_str(), KS7StorageC::GLOBAL_TRAFO_SET, 2);
            d_TransactionC t;
            t.begin();
            Helmert2dTrfParamC h;
            for (int i = 0; i < 5; ++i) new (db.database()) TransformationC(wide(idOf(i)).c_str(), 0.0, 0, &h);
            if (writeOut) t.writeOut();
            t.abort();
        }
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), KS7StorageC::GLOBAL_TRAFO_SET, 1);
        d_TransactionC t;
        t.begin();
        int found = 0;
        for (uint32_t k = 1; k <= 50; ++k) {
            try {
                found += d_RefC<TransformationC>(d_Ref_AnyC(db.id(CID_TRANSFORMATION, k))).ptr() != nullptr;
            } catch (const DbErrorC& e) {
                EXPECT_EQ(e.getCode(), 30002);
            }
        }
        EXPECT_EQ(found, 0);
        t.abort();
    }
}

// A write-out asks what a commit asks: an active transaction (20047), and one begun for
// reading writes nothing (20049, after which it has ended).
TEST(WriteOut, StatesOfTheTransaction) {
    dbs_test::WorkFolder folder;
    committedJob(folder.path());
    dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
    d_TransactionC t;
    EXPECT_DB_ERROR(20047, t.writeOut());
    t.begin(true, true);
    t.writeOut();  // nothing to write
    EXPECT_TRUE(t.isActive());
    d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, 23))).ptr()->setTime(1.0);
    EXPECT_DB_ERROR(20049, t.writeOut());
    EXPECT_FALSE(t.isActive());
    EXPECT_DB_ERROR(20047, t.writeOut());
}

// An abstract point a reference holds stays through a write-out; a technical point made
// after it refers to it through that reference and is stored with its key. A held point
// deleted after its write-out is gone at commit, with its abstract point.
TEST(WriteOut, APointMadeAfterTheWriteOutRefersToAHeldAbstractPoint) {
    dbs_test::WorkFolder folder;
    makeEmptyJob(folder.path());
    uint32_t sharedKey = 0;
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_TransactionC t;
        t.begin();
        TechnicalPointC* first = newPoint(db.database(), 0);
        d_RefC<AbstractPointC> shared(first->getAbstractPoint());
        d_RefC<TechnicalPointC> doomed(newPoint(db.database(), 1));
        for (int i = 2; i < 30; ++i) newPoint(db.database(), i);
        t.writeOut();
        ASSERT_NE(shared.ptr(), nullptr);
        sharedKey = shared.ptr()->peekOid().getKey();
        EXPECT_NE(sharedKey, 0u);
        auto* second = new (db.database()) TechnicalPointC();
        second->setAbstractPoint(shared);
        second->setTime(5.0);
        ObjectIdC doomedAbstract = doomed.ptr()->getAbstractPoint().getOid();
        d_Ref_AnyC(doomedAbstract).delete_object();
        doomed.delete_object();
        for (int i = 30; i < 40; ++i) newPoint(db.database(), i);
        t.writeOut();
        t.commit();
    }
    ModelT expected;
    for (int i = 0; i < 40; ++i) expected[idOf(i)] = timeOf(i);
    expected.erase(idOf(1));
    // Every technical point with its abstract point's id, keyed by the technical point.
    dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 1);
    d_TransactionC t;
    t.begin();
    std::multimap<std::string, double> read;
    for (uint32_t k = 1; k <= 200; ++k) {
        TechnicalPointC* p = nullptr;
        try {
            p = d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, k))).ptr();
        } catch (const DbErrorC& e) {
            if (e.getCode() != 30002) throw;
        }
        if (!p) continue;
        const ObjectIdC a = p->getAbstractPoint().getOid();
        AbstractPointC* ap = d_RefC<AbstractPointC>(d_Ref_AnyC(a)).ptr();
        ASSERT_NE(ap, nullptr);
        read.emplace(narrow(ap->getPointId()), p->getTime());
        if (p->getTime() == 5.0) EXPECT_EQ(a.getKey(), sharedKey);
    }
    t.abort();
    std::multimap<std::string, double> want(expected.begin(), expected.end());
    want.emplace(idOf(0), 5.0);
    EXPECT_EQ(read, want);
}
