// A writer killed in the middle of its updates (fork + SIGKILL): the table opens and passes
// the tree checker, or reports the damage with a status code. In write mode 4 a table
// left inside an update is refused with -40 and an open one is always whole.
#include "ks7_test_util.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ks7test;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

struct Rec {
    int32_t code;
    char name[32];
    char note[200];
};

void Fields(Rec& r, KS7_FIELD* f) {
    f[0] = {'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name};
    f[1] = {'I', 3, 'U', 0, 4, 2, 0, &r.code};
    f[2] = {'S', 'N', 'N', 0, sizeof r.note, 0, 0, r.note};
    f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
}

[[noreturn]] void Writer(const std::string& p, int32_t mode, int readyFd) {
    KS7_TABLE t;
    uint8_t buf[1024];
    if (KS7_TblOpenWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 2, kDefs) != 0) ::_exit(1);
    if (KS7_TblSetWriteMode(&t, mode) != 0) ::_exit(2);
    std::mt19937 g{uint32_t(::getpid())};
    Rec r{};
    KS7_FIELD f[4];
    Fields(r, f);
    bool told = false;
    for (int32_t i = 1;; ++i) {
        r.code = i;
        std::snprintf(r.name, sizeof r.name, "P%u", unsigned(g() % 100000));
        std::memset(r.note, 'n', 40 + g() % 150);
        r.note[40 + g() % 150] = 0;
        if (KS7_TblInsert(&t, f) != 0) ::_exit(3);
        if (i % 7 == 0) {
            int32_t code = i - 3;
            if (KS7_TblFind(&t, 2, &code, 3, 1) == 0 && KS7_TblDelete(&t, f) != 0) ::_exit(4);
        }
        if (!told && i == 50) {
            told = true;
            if (::write(readyFd, "x", 1) != 1) ::_exit(5);
        }
    }
}

}  // namespace

TEST(Crash, KilledWriterLeavesAReadableTable) {
    std::mt19937 g(99);
    int whole = 0, refused = 0, damaged = 0;
    for (int32_t mode : {4, 3, 1}) {
        for (int round = 0; round < 5; ++round) {
            TempDirC dir;
            std::string p = dir.Path("C.X01");
            {
                KS7_TABLE t;
                ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, kDefs), 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
            }
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                Writer(p, mode, fds[1]);
            }
            ::close(fds[1]);
            char c;
            ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not start";
            ::close(fds[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + g() % 60));
            ::kill(pid, SIGKILL);
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended by itself: " << st;

            KS7_TABLE t;
            int32_t r = KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs);
            if (mode == 4) {
                ASSERT_TRUE(r == 0 || r == KS7_ERR_MARKER) << r;
            } else {
                ASSERT_TRUE(r == 0 || r == KS7_ERR_NOT_TABLE) << r;
            }
            if (r != 0) {
                ++refused;
                continue;
            }
            KS7_CHECKREPORT rep;
            int32_t c2 = KS7_TblCheck(&t, &rep);
            if (mode == 4) {
                EXPECT_EQ(c2, 0) << rep.message;
            }
            SCOPED_TRACE(testing::Message() << "write mode " << mode);
            if (c2 == 0) {
                ++whole;
                // Whole updates only in mode 4; the other modes may lose the last record's
                // key entries or image (each block is its own write).
                if (mode == 4) {
                    EXPECT_EQ(rep.entries[1], rep.entries[19]);
                    EXPECT_EQ(rep.entries[2], rep.entries[19]);
                }
            } else {
                ++damaged;
                EXPECT_LT(c2, 0);
            }
            // Reading along a key ends, whatever the state.
            int steps = 0;
            for (int32_t s = First(&t, 1); s == 0 && steps < 1000000; s = Next(&t, 1)) ++steps;
            EXPECT_LT(steps, 1000000);
            EXPECT_EQ(KS7_TblClose(&t), 0);
        }
    }
    std::printf("whole %d, refused %d, damaged %d\n", whole, refused, damaged);
    RecordProperty("whole", whole);
    RecordProperty("refused", refused);
    RecordProperty("damaged", damaged);
}
