// A writer of combined points and features killed at a random moment (fork + SIGKILL):
// the project opens again, every table passes the tree checker or reports its damage with
// a code, and full reads of the points (read key and record numbers) and features end with
// codes.
#include "access/KS7_InsertFeature.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"

#include "project/KS7_Projects.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_SharedTable.h"
#include "project/tests/project_test_util.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include "GMP_Line.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace prjtest;

namespace {

KS7_JOB Entry() {
    KS7_JOB e{};
    std::strcpy(e.name, "C");
    std::strcpy(e.baseName, "C");
    e.attrB = 1;
    return e;
}

GMP::RefPtrC<GMP::GeometryC> Line(double x) {
    GMP::RefPtrC<GMP::Polyline2DC> p(new GMP::Polyline2DC());
    GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(x, 0, 0), GMP::Point3DC(x + 1, 1, 0)));
    p->AppendSegment(l.Get());
    p->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::GeographicCoordinateSystemC()));
    return GMP::RefPtrC<GMP::GeometryC>(p.Get());
}

[[noreturn]] void Writer(const std::string& folder, int readyFd) {
    if (!KS7_InitProcess(true) || KS7_SetWorkDB(folder.c_str()) != 0) ::_exit(1);
    KS7_JOB e = Entry();
    uint16_t h = 0;
    if (KS7_Create(&e) != 0 || KS7_Open(&e, &h, 'E') != 0) ::_exit(2);
    if (KS7_SetPointOption(h, 1) != 0) ::_exit(3);
    std::mt19937 g{uint32_t(::getpid())};
    for (int32_t i = 1;; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%d", i);
        p.techPoint.classA = uint8_t(g() % 4);
        p.techPoint.positionType = 2;
        p.techPoint.coordY = double(g() % 10000);
        p.techPoint.coordX = double(g() % 10000);
        if (KS7_AddPointCombi(h, &p, 0, 0) != 0) ::_exit(4);
        if (i % 3 == 0) {
            KS7_FEATURE f;
            std::snprintf(f.id, sizeof f.id, "F%d", i);
            f.SetGeometry(Line(double(i)).Get());
            if (KS7_AddFeature(h, &f) != 0) ::_exit(5);
        }
        if (i == 30 && ::write(readyFd, "x", 1) != 1) ::_exit(6);
    }
}

}  // namespace

TEST(RecordCrash, AKilledWriterLeavesAProjectThatOpensAndReads) {
    std::mt19937 g(7);
    int whole = 0, damaged = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RuntimeDirC runtime;
        TempDirC work;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            Writer(work.Dir(), fds[1]);
        }
        ::close(fds[1]);
        char c;
        ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not start";
        ::close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + g() % 80));
        ::kill(pid, SIGKILL);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended by itself: " << st;

        ASSERT_TRUE(KS7_InitProcess(true));
        ASSERT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
        KS7_JOB e = Entry();
        uint16_t h = 0;
        const uint16_t opened = KS7_Open(&e, &h, 'E');
        // The dead writer's registration is purged; a damaged project file answers a code.
        EXPECT_NE(opened, 3330);
        if (opened == 0) {
            ASSERT_EQ(KS7_SelectProject(h), 0);
            KS7_PROJECT* ctx = KS7_CurrentContext();
            bool allWhole = true;
            for (int32_t n : {0, 1, 16}) {
                if (KS7_OpenTable(n) != 0) continue;
                KS7_CHECKREPORT rep;
                const int32_t check = KS7_TblCheck(&ctx->tables[n], &rep);
                if (check != 0) {
                    allWhole = false;
                    EXPECT_LT(check, 0) << n << ": " << rep.message;
                }
            }
            allWhole ? ++whole : ++damaged;
            // Points along the read key, every record of tables 1 and 16 by number.
            KS7_POINTCOMBI p{};
            KS7_POSITION pos{};
            int steps = 0;
            uint32_t r = KS7_ReadPointCombi(h, &p, &pos, 3, 0);
            for (; r == 0 && steps < 100000; r = KS7_ReadPointCombi(h, &p, &pos, 1, 0)) {
                KS7_FreeBlobPointCombi(h, &p);
                ++steps;
            }
            EXPECT_LT(steps, 100000);
            EXPECT_NE(r, 0u);
            ASSERT_EQ(KS7_SelectProject(h), 0);
            for (int32_t n : {1, 16}) {
                if (KS7_OpenTable(n) != 0) continue;
                KS7_TABLE* t = &ctx->tables[n];
                steps = 0;
                for (int32_t s = KS7_TblStep(t, 19, 3); s == 0 && steps < 100000; s = KS7_TblStep(t, 19, 1)) {
                    const int32_t recNo = t->curRecord;
                    if (n == 1) {
                        KS7_LoadRecordBuffer(nullptr, 28, 0);
                    } else {
                        KS7_FEATURE f;
                        KS7_LoadStoredFeature(uint32_t(recNo), f);
                        std::free(f.dataBlock);
                        f.dataBlock = nullptr;
                    }
                    t->curRecord = recNo;
                    ++steps;
                }
                EXPECT_LT(steps, 100000);
            }
            EXPECT_EQ(KS7_Close(h), 0);
        }
        KS7_InitProcess(false);
    }
    std::printf("whole %d, damaged %d\n", whole, damaged);
    RecordProperty("whole", whole);
    RecordProperty("damaged", damaged);
}

// A writer killed between two of its calls (here it ends without running anything more, as
// a kill leaves it) at any security level: the header of each table names only blocks that
// reached the file as it describes them, whether the writer's blocks were kept in memory
// until the close (the lowest level), went out at each update's end (the middle one) or at
// each block (the highest), and also where the process's bounds on the pages and images it
// keeps sent some of them to the file early. A fresh process finds the tables whole, adds
// points to them and reads them all back.
TEST(RecordCrash, AWriterKilledAfterItsFirstPointsLeavesItsNewTablesWhole) {
    struct CaseT {
        int32_t level, points;
        size_t pendingPages;   // the bound on the pages kept in memory (0: as built)
        uint64_t imageBytes;   // the bound on the kept block images (0: as built)
        bool sizeAsked = false;   // the writer asks the open project's size last
    };
    const CaseT cases[] = {
        {0, 1, 0, 0},     {0, 300, 0, 0},     {0, 3000, 0, 0},          //
        {1, 1, 0, 0},     {1, 300, 0, 0},     {1, 3000, 0, 0},          //
        {2, 1, 0, 0},     {2, 300, 0, 0},     {2, 3000, 0, 0},          //
        {2, 3000, 64, 0}, {2, 3000, 0, 256 << 10}, {2, 3000, 64, 256 << 10},
        {2, 300, 0, 0, true}, {2, 3000, 0, 0, true}, {1, 300, 0, 0, true},
    };
    for (const CaseT c : cases) {
        const int32_t points = c.points;
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << points << " points, bounds "
                                        << c.pendingPages << " pages, " << c.imageBytes << " image bytes"
                                        << (c.sizeAsked ? ", size asked" : ""));
        RuntimeDirC runtime;
        TempDirC work;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (c.pendingPages) KS7_IoSetPendingLimit(c.pendingPages);
            if (c.imageBytes) KS7_ImageStoreSetBound(c.imageBytes);
            if (!KS7_InitProcess(true) || KS7_SetWorkDB(work.Dir().c_str()) != 0) ::_exit(1);
            KS7_JOB e = Entry();
            uint16_t h = 0;
            if (KS7_Create(&e) != 0 || KS7_Open(&e, &h, 'E') != 0) ::_exit(2);
            if (KS7_SetSecurityLevel(h, c.level) != 0) ::_exit(3);
            for (int32_t i = 0; i < points; ++i) {
                KS7_POINTCOMBI p{};
                std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "A%d", i);
                p.techPoint.coordY = double(i);
                if (KS7_AddPointCombi(h, &p, 0, 0) != 0) ::_exit(4);
            }
            // A small bound on the pages sends some of them to the file before the close.
            const KS7_PENDINGSTATS drains = KS7_IoPendingStats();
            if (c.pendingPages && drains.boundDrains + drains.takeBackDrains == 0) ::_exit(5);
            // The size counts the pages still kept in memory.
            uint32_t size = 0;
            if (c.sizeAsked && (KS7_GetSizeOfOpenProject(h, &size, 0) != 0 || size == 0)) ::_exit(6);
            ::_exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

        ASSERT_TRUE(KS7_InitProcess(true));
        ASSERT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
        KS7_JOB e = Entry();
        uint16_t h = 0;
        ASSERT_EQ(KS7_Open(&e, &h, 'E'), 0);
        ASSERT_EQ(KS7_SelectProject(h), 0);
        KS7_PROJECT* ctx = KS7_CurrentContext();
        ASSERT_EQ(KS7_OpenTable(1), 0);
        for (int32_t n : {0, 1, 16}) {
            if (KS7_OpenTable(n) != 0) continue;
            KS7_CHECKREPORT rep;
            EXPECT_EQ(KS7_TblCheck(&ctx->tables[n], &rep), 0) << "table " << n << ": " << rep.message;
        }
        constexpr int32_t kAdded = 40;
        if (c.sizeAsked) ASSERT_EQ(KS7_SetSecurityLevel(h, c.level), 0);
        for (int32_t i = 0; i < kAdded; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "B%d", i);
            p.techPoint.coordY = double(i);
            EXPECT_EQ(KS7_AddPointCombi(h, &p, 0, 0), 0) << i;
        }
        if (c.sizeAsked) {
            // The size asked while pages are kept is the one the files have with all written.
            uint32_t asked = 0, written = 0;
            if (c.level == 2) EXPECT_GT(KS7_IoPendingBounded(&ctx->tables[1]), 0u);
            ASSERT_EQ(KS7_GetSizeOfOpenProject(h, &asked, 0), 0);
            ASSERT_EQ(KS7_IoDrainAll(), 0);
            ASSERT_EQ(KS7_GetSizeOfOpenProject(h, &written, 0), 0);
            EXPECT_EQ(asked, written);
        }
        ASSERT_EQ(KS7_Close(h), 0);
        ASSERT_EQ(KS7_Open(&e, &h, 'E'), 0);
        std::set<std::string> read;
        KS7_POINTCOMBI p{};
        KS7_POSITION pos{};
        for (uint32_t r = KS7_ReadPointCombi(h, &p, &pos, 3, 0); r == 0 && read.size() < 100000;
             r = KS7_ReadPointCombi(h, &p, &pos, 1, 0)) {
            read.insert(p.abstractPoint.pointId);
            KS7_FreeBlobPointCombi(h, &p);
        }
        std::set<std::string> added;
        for (int32_t i = 0; i < kAdded; ++i) added.insert("B" + std::to_string(i));
        for (const std::string& id : read)
            if (id[0] == 'A') added.insert(id);   // a point of the killed writer that reached the file
        EXPECT_EQ(read, added) << "the fresh process's points are all kept";
        EXPECT_EQ(KS7_Close(h), 0);
        KS7_InitProcess(false);
    }
}
