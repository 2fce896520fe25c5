// Reads of the files that fail in the middle of a point walk: the Nth read after the
// project's open fails (the system call answers EIO), alone or with every read after it,
// for N across the reads a clean walk makes. A walk answers an error there, never the end of
// the points, and what it delivered before is the first points of the walk in order; a fresh
// open then reads every point. Walks of several projects in turn each deliver their own
// points. A feature walk of a job opened shared (as a conversion opens it) answers an error
// at a failed read as well. The failing reads come from this program's own pread, which
// passes every other call on.
#include "access/KS7_Access.h"
#include "access/KS7_FeatureRead.h"
#include "access/KS7_Filters.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/tests/project_test_util.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
// The reads left before the one that fails (0: none fails), whether every read after it
// fails too, and the reads made.
thread_local int64_t g_readsBeforeFailure = 0;
thread_local bool g_failuresLast = false;
thread_local uint64_t g_reads = 0;

ssize_t CountedRead(int fd, void* buf, size_t n, off_t offset) {
    ++g_reads;
    if (g_readsBeforeFailure > 0 && --g_readsBeforeFailure == 0) {
        if (g_failuresLast) g_readsBeforeFailure = 1;
        errno = EIO;
        return -1;
    }
    return ssize_t(::syscall(SYS_pread64, fd, buf, n, offset));
}
}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) { return CountedRead(fd, buf, n, offset); }
extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t offset) { return CountedRead(fd, buf, n, offset); }

using namespace prjtest;

namespace {

// The verdict on a walk whose read failed at `at`: what it delivered, its answer r, the
// clean walk's order. It delivered the first of the order, in order; unless it delivered
// all and answered the end, it answers an error (neither 0 nor the end); *midway counts the
// failures met after a first record. False when it delivered more than the order holds.
template <class T>
bool JudgeFailedWalk(const std::vector<T>& seen, const std::vector<T>& order, uint32_t r, const std::string& at,
                     int* midway) {
    EXPECT_LE(seen.size(), order.size()) << at;
    if (seen.size() > order.size()) return false;
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), order.begin())) << at;
    if (seen.size() == order.size() && r == KS7_RC_NO_RECORD) return true;   // failed nothing it needed
    EXPECT_NE(r, uint32_t(KS7_RC_NO_RECORD)) << at << ": the failure ended the walk as its end, after "
                                             << seen.size() << " records";
    EXPECT_NE(r, 0u) << at;
    if (!seen.empty()) ++*midway;
    return true;
}

struct ReadFaultF : OpenProjectF {
    static constexpr int kPoints = 3000;
    std::vector<std::string> byNumber;   // the model: the ids in record-number order

    void SetUp() override {
        // A leaf holds some six records, and a read ahead of the file some 32 blocks: the
        // points span many of both along either key.
        for (int i = 0; i < kPoints; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06d", (i * 7919) % kPoints);
            p.techPoint.coordY = 1000.0 + i;
            uint8_t block[3] = {1, 2, uint8_t(i)};
            if (i % 5 == 0) {
                p.techPoint.dataBlock = block;
                p.techPoint.dataBlockLength = sizeof block;
            }
            ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            byNumber.push_back(p.abstractPoint.pointId);
        }
        ASSERT_EQ(KS7_Close(handle), 0);
    }

    std::vector<std::string> Order(uint16_t key) const {
        std::vector<std::string> o = byNumber;
        if (key == 1) std::sort(o.begin(), o.end());
        return o;
    }

    // A walk as type along key from a fresh open, the read `failing` failing (0: none), and
    // every read after it when lasting; read one by one or in runs of 8 (combined points):
    // what it delivered and its answer. filter (may be null): the point block of the walk.
    // again: a read that answers an error is made again, as the caller gave it, up to three
    // times, and the walk goes on from what it delivers.
    uint32_t Walk(int32_t type, uint16_t key, bool runs, int64_t failing, bool lasting, std::vector<std::string>& seen,
                  const KS7_POINTFILTER* filter = nullptr, bool again = false) {
        seen.clear();
        if (KS7_Open(&entry, &handle, 'E') != 0) return 1;
        if (filter && KS7_SetFilterPoint(handle, filter) != 0) return 1;
        // Every read, failed or not, gives back the read bracket of the points' table it took.
        const auto read = [again](auto&& f) {
            uint32_t r = f();
            for (int i = 0; again && i < 3 && r != 0 && r != KS7_RC_NO_RECORD; ++i) r = f();
            const KS7_TABLE* t = KS7_TableOfTypeHandle(28);
            EXPECT_TRUE(t && t->readDepth == 0) << "a read bracket left open, answer " << r;
            return r;
        };
        g_reads = 0;
        g_readsBeforeFailure = failing;
        g_failuresLast = lasting;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, key};
        KS7_POINTCOMBI records[8];
        KS7_POSITION positions[8];
        const auto take = [&](KS7_POINTCOMBI& r) {
            seen.push_back(type == 7 ? std::to_string(r.techPoint.coordY) : std::string(r.abstractPoint.pointId));
            KS7_FreeBlobPointCombi(handle, &r);
        };
        uint32_t r = read([&] { return KS7_ReadPoint(type, handle, &rec, &pos, 3, 0); });
        while (r == 0) {
            take(rec);
            if (!runs) {
                r = read([&] { return KS7_ReadPoint(type, handle, &rec, &pos, 1, 0); });
                continue;
            }
            KS7_POINTRUN run{records, positions, 8};
            r = read([&] {
                run.count = 0;
                return KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
            });
            if (r != 0 || run.count == 0) continue;
            take(rec);
            for (uint32_t i = 0; i + 1 < run.count; ++i) take(records[i]);
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
        }
        g_readsBeforeFailure = 0;
        EXPECT_EQ(KS7_Close(handle), 0);
        return r;
    }
};

}  // namespace

TEST_F(ReadFaultF, AFailedReadInAWalkAnswersAnErrorNeverTheEnd) {
    if (HasFailure()) return;
    // Every failing read is tried with TABRIX_READ_FAULTS_ALL set; else some 12 a walk.
    const bool all = std::getenv("TABRIX_READ_FAULTS_ALL") != nullptr;
    struct CaseT {
        int32_t type;
        uint16_t key;
        bool runs;
    } cases[] = {{28, 19, false}, {28, 1, false}, {28, 19, true}, {28, 1, true}, {7, 19, false}, {6, 1, false}};
    for (const CaseT& c : cases) {
        const std::string what = "type " + std::to_string(c.type) + ", key " + std::to_string(c.key) +
                                 (c.runs ? ", in runs" : "");
        std::vector<std::string> clean;
        ASSERT_EQ(Walk(c.type, c.key, c.runs, 0, false, clean), uint32_t(KS7_RC_NO_RECORD)) << what;
        const uint64_t reads = g_reads;
        ASSERT_GE(reads, 5u) << what << ": the walk reads the file";
        std::vector<std::string> order = Order(c.key);
        if (c.type == 7) {
            // A technical point shows its y; the model's y of the record i is 1000 + i.
            order.clear();
            for (size_t i = 0; i < byNumber.size(); ++i) order.push_back(std::to_string(1000.0 + double(i)));
        }
        ASSERT_EQ(clean, order) << what;
        const uint64_t stride = all ? 1 : std::max<uint64_t>(1, reads / 12);
        int failures = 0, midway = 0;   // failures met, and those after the first point
        for (const bool lasting : {false, true})
        for (uint64_t n = 1; n <= reads; n += stride) {
            std::vector<std::string> seen;
            const uint32_t r = Walk(c.type, c.key, c.runs, int64_t(n), lasting, seen);
            const std::string at = what + ", read " + std::to_string(n) + " of " + std::to_string(reads) +
                                   (lasting ? " and every read after it" : "");
            if (!JudgeFailedWalk(seen, order, r, at, &midway)) return;
            if (seen.size() != order.size() || r != KS7_RC_NO_RECORD) ++failures;
        }
        EXPECT_GT(midway, 0) << what << ": " << failures << " failures, none in the middle of the walk";
        // Nothing was written: a fresh open reads every point.
        std::vector<std::string> after;
        EXPECT_EQ(Walk(c.type, c.key, c.runs, 0, false, after), uint32_t(KS7_RC_NO_RECORD)) << what;
        EXPECT_EQ(after, order) << what;
    }
}

// A class walk (a class list on the point ids) read in runs, whose steps and loads share one
// read bracket of the table, and read one by one: a read of the file that fails once ends
// the read that met it with an error, and that read made again goes on as if nothing had
// failed, so that the walk delivers every point in order once; a failure that lasts ends the
// walk with an error after a part of the points in order.
TEST_F(ReadFaultF, AClassWalkInRunsGoesOnFromAFailedReadAsOneByOne) {
    if (HasFailure()) return;
    KS7_POINTFILTER classes;
    classes.classAMode = 2;   // exclusion of a class no point has: every point passes on its text
    classes.classACount = 1;
    classes.classA[0] = 7;
    const std::vector<std::string> order = Order(1);
    for (const bool runs : {false, true}) {
        const std::string what = runs ? "in runs" : "one by one";
        std::vector<std::string> clean;
        const uint64_t runReads = KS7_PointReadCounters().classRunReads;
        ASSERT_EQ(Walk(28, 1, runs, 0, false, clean, &classes), uint32_t(KS7_RC_NO_RECORD)) << what;
        ASSERT_EQ(clean, order) << what;
        // In runs, all but a few points a read are read by class runs.
        if (runs) EXPECT_GE(KS7_PointReadCounters().classRunReads - runReads, order.size() / 2) << what;
        const uint64_t reads = g_reads;
        ASSERT_GE(reads, 5u) << what;
        const uint64_t stride = std::max<uint64_t>(1, reads / 24);
        for (uint64_t n = 1; n <= reads; n += stride) {
            const std::string at = what + ", read " + std::to_string(n) + " of " + std::to_string(reads);
            std::vector<std::string> seen;
            EXPECT_EQ(Walk(28, 1, runs, int64_t(n), false, seen, &classes, true), uint32_t(KS7_RC_NO_RECORD)) << at;
            EXPECT_EQ(seen, order) << at;
            const uint32_t r = Walk(28, 1, runs, int64_t(n), true, seen, &classes);
            EXPECT_NE(r, 0u) << at << " and every read after it";
            EXPECT_NE(r, uint32_t(KS7_RC_NO_RECORD)) << at << " and every read after it";
            ASSERT_LE(seen.size(), order.size()) << at;
            EXPECT_TRUE(std::equal(seen.begin(), seen.end(), order.begin())) << at << " and every read after it";
        }
    }
}

// Walks of two projects in turn, one read of each at a time, each project the other's
// context between two of its reads; halfway the second project is closed and a third opened
// (it may take the second's context), and the first is closed and opened again: every walk
// delivers its own project's points in order.
TEST_F(ReadFaultF, WalksOfProjectsInTurnDeliverTheirOwnPoints) {
    if (HasFailure()) return;
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    // A project named name with n points <name>0.. (y -i), open: its handle.
    const auto other = [this](const char* name, int n) {
        KS7_JOB job;
        const uint16_t h = CreateAndOpen(job, name);
        for (int i = 0; i < n; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s%04d", name, i);
            p.techPoint.coordY = -double(i);
            EXPECT_EQ(KS7_AddPointCombi(h, &p, 0, 0), 0);
        }
        return std::pair<uint16_t, KS7_JOB>(h, job);
    };
    struct WalkT {
        uint16_t handle;
        std::string name;   // "" for the fixture's project
        int n;
        int at = 0;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        bool ended = false;
    };
    const auto step = [&](WalkT& w, int32_t type) {
        if (w.ended) return;
        const uint32_t r = KS7_ReadPoint(type, w.handle, &w.rec, &w.pos, w.at == 0 ? 3 : 1, 0);
        const std::string what = "walk of " + (w.name.empty() ? std::string("P") : w.name) + ", read " +
                                 std::to_string(w.at) + ", type " + std::to_string(type);
        if (w.at == w.n) {
            EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
            w.ended = true;
            return;
        }
        ASSERT_EQ(r, 0u) << what;
        char id[32];
        std::snprintf(id, sizeof id, "%s%04d", w.name.c_str(), w.at);
        const std::string want = w.name.empty() ? byNumber[size_t(w.at)] : std::string(id);
        const double y = w.name.empty() ? 1000.0 + w.at : -double(w.at);
        if (type != 7) {
            EXPECT_EQ(std::string(w.rec.abstractPoint.pointId), want) << what;
        }
        if (type != 6) {
            EXPECT_EQ(w.rec.techPoint.coordY, y) << what;
        }
        EXPECT_EQ(w.pos.recNo, uint32_t(w.at + 1)) << what;
        KS7_FreeBlobPointCombi(w.handle, &w.rec);
        ++w.at;
    };
    for (const int32_t type : {28, 6, 7}) {
        auto [q, qJob] = other(type == 28 ? "Q" : type == 6 ? "S" : "U", 120);
        WalkT p{handle, "", int(byNumber.size())}, w{q, qJob.name, 120};
        for (int i = 0; i < 60; ++i) {
            step(p, type);
            step(w, type);
        }
        ASSERT_EQ(KS7_Close(q), 0);
        auto [r, rJob] = other(type == 28 ? "R" : type == 6 ? "T" : "V", 80);
        WalkT v{r, rJob.name, 80};
        for (int i = 0; i < 40; ++i) {
            step(v, type);
            step(p, type);
        }
        // The first project closed and opened again goes on from its position.
        ASSERT_EQ(KS7_Close(handle), 0);
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        p.handle = handle;
        while (!p.ended || !v.ended) {
            step(p, type);
            step(v, type);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(KS7_Close(r), 0);
        // The next type's walk starts over.
    }
    EXPECT_EQ(KS7_Close(handle), 0);
}

namespace {

// Features of one tag in the feature table, read in shared mode (as a conversion opens a
// job, each read checking the table's count of updates in its header first).
struct FeatureReadFaultF : OpenProjectF {
    static constexpr int kFeatures = 400;

    void SetUp() override {
        ASSERT_EQ(KS7_SelectProject(handle), 0);
        ASSERT_EQ(KS7_CreateTable(16), 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        KS7_TABLE* t = &c->tables[16];
        for (int i = 0; i < kFeatures; ++i) {
            c->feature.copyFields(KS7_FEATURE());
            std::snprintf(c->feature.id, sizeof c->feature.id, "F%03d", (i * 7) % kFeatures);
            c->feature.value1 = i;
            c->feature.geometryType = 2;
            t->recKind = 50;
            ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(9)), 0);
        }
        ASSERT_EQ(KS7_Close(handle), 0);
    }

    // A walk along key from a fresh shared open, the read `failing` failing (0: none), and
    // every read after it when lasting: the values delivered and the walk's answer.
    uint32_t Walk(uint16_t key, int64_t failing, bool lasting, std::vector<int>& seen) {
        seen.clear();
        if (KS7_Open(&entry, &handle, 'S') != 0) return 1;
        g_reads = 0;
        g_readsBeforeFailure = failing;
        g_failuresLast = lasting;
        KS7_FEATURE f;
        KS7_POSITION pos{0, key};
        uint32_t r;
        for (uint32_t mode = 3; (r = KS7_ReadFeature(handle, &f, &pos, mode, 0)) == 0; mode = 1)
            seen.push_back(int(f.value1));
        g_readsBeforeFailure = 0;
        EXPECT_EQ(KS7_Close(handle), 0);
        return r;
    }
};

}  // namespace

// A read of the feature table that fails, once or from then on, at any of the reads of a
// walk: the walk answers an error there, after the first features in order, and never ends
// as if it had read them all.
TEST_F(FeatureReadFaultF, AFailedReadInAFeatureWalkAnswersAnErrorNeverTheEnd) {
    if (HasFailure()) return;
    for (const uint16_t key : {uint16_t(KS7_KEY_RECORDS), uint16_t(1)}) {
        std::vector<int> order;
        ASSERT_EQ(Walk(key, 0, false, order), uint32_t(KS7_RC_NO_RECORD)) << "key " << key;
        ASSERT_EQ(order.size(), size_t(kFeatures)) << "key " << key;
        const uint64_t reads = g_reads;
        ASSERT_GE(reads, 5u) << "key " << key;
        int midway = 0;
        for (const bool lasting : {false, true})
        for (uint64_t n = 1; n <= reads; n += std::max<uint64_t>(1, reads / 40)) {
            std::vector<int> seen;
            const uint32_t r = Walk(key, int64_t(n), lasting, seen);
            const std::string at = "key " + std::to_string(key) + ", read " + std::to_string(n) + " of " +
                                   std::to_string(reads) + (lasting ? " and every read after it" : "");
            if (!JudgeFailedWalk(seen, order, r, at, &midway)) return;
        }
        EXPECT_GT(midway, 0) << "key " << key << ": no failure in the middle of the walk";
    }
}
