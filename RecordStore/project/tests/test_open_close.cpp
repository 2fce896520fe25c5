// Opening and closing projects across processes; what a close writes; format checks;
// renaming and removing a project's files; the size estimate of transformation sets.
#include "project_test_util.h"

#include "project/KS7_Commit.h"
#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_DataFile.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace prjtest;

namespace {

// Fixture for a runtime folder and a work folder of its own. The destructor body runs before the
// members are destroyed, so the process is shut down while both folders still exist. The
// constructor uses EXPECT because the fatal ASSERT macros cannot be used in a constructor.
struct OpenCloseF : ::testing::Test {
    RuntimeDirC runtime;
    TempDirC work;
    OpenCloseF() {
        EXPECT_TRUE(KS7_InitProcess(true));
        EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    }
    ~OpenCloseF() override { KS7_InitProcess(false); }

    // Creates the project but does not open it; tests pass the returned entry, or a copy, to
    // KS7_Open. It returns a value, so a failed create is reported by EXPECT and the test runs on.
    KS7_JOB Make(const char* base) {
        KS7_JOB e{};
        std::snprintf(e.name, sizeof e.name, "%s", base);
        std::snprintf(e.baseName, sizeof e.baseName, "%s", base);
        e.attrB = 1;
        EXPECT_EQ(KS7_Create(&e), 0);
        return e;
    }
    // Creates a few tables of an open project.
    void MakeTables(uint16_t h) {
        // A failing ASSERT here leaves this helper alone, not the calling test. With the project
        // file, the four tables make the five files that a snapshot of P holds.
        ASSERT_EQ(KS7_SelectProject(h), 0);
        for (int n : {0, 3, 9, 23}) ASSERT_EQ(KS7_CreateTable(n), 0) << n;
    }
    // Maps full path to content for the files of project P, so two snapshots can be compared by
    // file name as well as by bytes.
    std::map<std::string, std::vector<uint8_t>> Snapshot() {
        std::map<std::string, std::vector<uint8_t>> m;
        for (const auto& f : KS7_ProjectFiles(work.Dir() + "/", "P")) m[f] = ReadFile(f);
        return m;
    }
};

}  // namespace

TEST_F(OpenCloseF, AProjectOpenInAnotherProcessIsRefusedUntilThatProcessIsGone) {
    // Created before the fork, so that both processes hold the same entry and compete for the same
    // project.
    KS7_JOB p = Make("P");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint16_t h = 0;
        KS7_JOB e = p;
        // The child reports through the pipe, since a gtest assertion failing in a forked child
        // would not reach the parent's result.
        char c = KS7_Open(&e, &h, 'S') == 0 ? '1' : '0';
        // _exit skips the fixture's destructor and the inherited exit handlers, so the child does
        // not tear down what the parent still uses.
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        // Keeps the project open until SIGKILL ends the process, which therefore never gets to
        // call KS7_Close.
        for (;;) ::pause();
    }
    char c = 0;
    // Blocks until the child has tried its open; without this wait the parent could open the
    // project first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    uint16_t h = 0;
    KS7_JOB e = p;
    EXPECT_EQ(KS7_Open(&e, &h, 'S'), 3330);
    EXPECT_EQ(KS7_Open(&e, &h, 'X'), 3334);   // the mode is checked first
    KS7_JOB missing = p;
    std::strcpy(missing.baseName, "NOPE");
    // A base name without a project file gives 3331, even while another project is held elsewhere.
    EXPECT_EQ(KS7_Open(&missing, &h, 'S'), 3331);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now but never closed the project, so this open has to get past
    // the registration of a dead process. The count of 1 that follows shows that no stale entry
    // stays beside the new one.
    EXPECT_EQ(KS7_Open(&e, &h, 'S'), 0);
    EXPECT_EQ(KS7_SharedTableCount(), 1);
    EXPECT_EQ(KS7_Close(h), 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(OpenCloseF, TwoProcessesOpeningInALoopNeverHoldTheProjectAtOnce) {
    KS7_JOB p = Make("P");
    // The marker file exists while a process holds the project, so finding it already there means
    // two holders at once.
    const std::string marker = work.Path("held");
    pid_t kids[2];
    for (pid_t& k : kids) {
        k = ::fork();
        ASSERT_GE(k, 0);
        if (k == 0) {
            int bad = 0, opened = 0;
            // Each child wants 15 successful opens. The limit of 20000 attempts ends the loop if
            // the project never becomes free; refused attempts count towards it.
            for (int i = 0; i < 20000 && opened < 15; ++i) {
                uint16_t h = 0;
                KS7_JOB e = p;
                uint16_t r = KS7_Open(&e, &h, 'E');
                // 3330 means that the other process holds the project, which is expected here:
                // wait briefly and retry. Any other error counts as bad.
                if (r == 3330) {
                    ::usleep(100);
                    continue;
                }
                if (r != 0) {
                    ++bad;
                    continue;
                }
                ++opened;
                // O_CREAT with O_EXCL tests and creates in one atomic step, so two simultaneous
                // holders cannot both succeed.
                int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0) ++bad;   // the other one holds it too
                else ::close(fd);
                ::usleep(200);
                ::unlink(marker.c_str());
                // The marker is unlinked before the close. In the reverse order the other process
                // could open the project and still find the marker, a false alarm.
                if (KS7_Close(h) != 0) ++bad;
            }
            ::_exit(bad ? 1 : (opened == 15 ? 0 : 3));
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        // A child killed by a signal fails here. Otherwise its exit code tells the outcome: 0 for
        // 15 clean opens, 1 for a bad result, 3 for too few opens.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(KS7_SharedTableCount(), 0);
}

TEST_F(OpenCloseF, ACloseWithAnUnchangedEntryWritesNothing) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    MakeTables(h);
    ASSERT_EQ(KS7_Close(h), 0);
    KS7_JOB e = p;
    ASSERT_EQ(KS7_Open(&e, &h, 'E'), 0);
    for (int n : {0, 3, 9, 23}) ASSERT_EQ(KS7_OpenTable(n), 0) << n;
    // Taken after the tables are open, so that changes made by opening them are not blamed on the
    // close.
    auto before = Snapshot();
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(KS7_Close(h), 0);
    auto after = Snapshot();
    for (const auto& [f, bytes] : before) {
        ASSERT_TRUE(after.count(f));
        // The project file is compared over its whole former length, a table file over its first
        // 496 bytes. What a close does to a table file from byte 496 on does not affect this test.
        size_t n = f.size() > 4 && f.substr(f.size() - 4) == ".XCF" ? bytes.size() : 496;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(n), after[f].begin())) << f;
    }
}

TEST_F(OpenCloseF, AChangedEntryRewritesOnlyTheTailOfTheProjectFile) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    const std::string xcf = work.Path("P.XCF");
    auto before = ReadFile(xcf);
    ASSERT_EQ(KS7_SelectProject(h), 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    // Changes two fields that the tail carries and one that it does not, then sets entryChanged,
    // the flag that makes the close write the entry.
    c->entry.timeStamp += 1.25;
    c->entry.attrM = 0x7777;
    std::strcpy(c->entry.comment, "not in the tail");
    c->entry.entryChanged = 1;
    ASSERT_EQ(KS7_Close(h), 0);
    auto after = ReadFile(xcf);
    ASSERT_EQ(after.size(), before.size());
    // Bytes 14 and 15 hold a little-endian 16-bit length: 0x00 and 0x02 would give 512.
    size_t L = size_t(before[14] | (before[15] << 8));
    for (size_t i = 0; i < before.size(); ++i) {
        // The 78 bytes from L - 64 up to L + 13 may change; with L = 512 these are bytes 448 to
        // 525. A byte outside that window must match.
        if (i >= L - 64 && i < L + 14) continue;
        ASSERT_EQ(before[i], after[i]) << i;
    }
    EXPECT_NE(before, after);
    KS7_JOB back;
    ASSERT_EQ(KS7_ReadProjectListEntry(xcf.c_str(), &back), 0);
    EXPECT_EQ(back.attrM, 0x7777);
    // Still empty, as Make left it: the comment set in the open context is not part of the tail,
    // whereas attrM came back changed.
    EXPECT_STREQ(back.comment, "");
    // A project file that fails the header test is left as it is.
    after[5] = 9;
    WriteFile(xcf, after);
    KS7_JOB e = p;
    // The refusal must come before any write, which the unchanged bytes confirm.
    EXPECT_EQ(KS7_WriteBackProjectEntry(&e), 3328);
    EXPECT_EQ(ReadFile(xcf), after);
}

// A changed entry that cannot be written back fails what writes it: the close (the
// project stays registered until a close succeeds), the checkpoint and the commit of a
// transaction (whose epoch then stays, to be rolled back).
TEST_F(OpenCloseF, AnEntryNotWrittenBackFailsTheCloseAndTheCommit) {
    KS7_JOB p = Make("P");
    const std::string xcf = work.Path("P.XCF");
    // Kept to repair the project file later, since the test damages it while the project is open.
    const auto good = ReadFile(xcf);
    auto damaged = good;
    damaged[5] = 9;   // the header test fails: the tail is not written
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(h), 0);
    KS7_CurrentContext()->entry.attrM = 0x1234;
    KS7_CurrentContext()->entry.entryChanged = 1;
    // Damaged only after the open, which would otherwise run into the bad header itself.
    WriteFile(xcf, damaged);
    EXPECT_EQ(KS7_Close(h), 3349);
    EXPECT_EQ(ReadFile(xcf), damaged);
    EXPECT_EQ(KS7_SharedTableCount(), 1);
    // The file is still damaged, yet this close succeeds and removes the registration: one failed
    // write-back does not keep the project open for good.
    EXPECT_EQ(KS7_Close(h), 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);

    WriteFile(xcf, good);
    KS7_JOB e = p;
    ASSERT_EQ(KS7_Open(&e, &h, 'E'), 0);
    int32_t table = 8;
    // Runs the same scenario with the checkpoint and then with the commit. Each pass has its own
    // transaction and its own table, 8 and then 10, so the create always meets a table that does
    // not exist yet.
    for (auto step : {KS7_OnCheckPointTransaction, KS7_OnCommitTransaction}) {
        ASSERT_EQ(KS7_OnStartTransaction(h, 0), 0);
        ASSERT_EQ(KS7_SelectProject(h), 0);
        ASSERT_EQ(KS7_CreateTable(table), 0);   // the epoch changes a file
        char made[8];
        std::snprintf(made, sizeof made, "P.X%02d", int(table));
        ASSERT_TRUE(FileExists(work.Path(made)));
        KS7_CurrentContext()->entry.attrM = 0x4321;
        KS7_CurrentContext()->entry.entryChanged = 1;
        // The damage has to follow the create, because KS7_CreateTable writes the entry back too
        // and would meet the bad header first.
        WriteFile(xcf, damaged);
        // Both steps pass on 3328, the code of KS7_WriteBackProjectEntry, whereas a close reports
        // 3349 for the same failure.
        EXPECT_EQ(step(h, 0), 3328);
        // The rollback has to work while the project file is still damaged. It removes the journal
        // P.XJN and the table file made in this epoch.
        EXPECT_EQ(KS7_OnAbortTransaction(h, 0), 0);
        EXPECT_FALSE(FileExists(work.Path("P.XJN")));
        char name[8];
        std::snprintf(name, sizeof name, "P.X%02d", int(table));
        EXPECT_FALSE(FileExists(work.Path(name)));   // undone
        // Repairs the header for the next pass, whose create needs a valid project file.
        WriteFile(xcf, good);
        table += 2;
    }
    ASSERT_EQ(KS7_SelectProject(h), 0);
    // Drops the pending change, so that the last close has no entry to write.
    KS7_CurrentContext()->entry.entryChanged = 0;
    EXPECT_EQ(KS7_Close(h), 0);
}

TEST_F(OpenCloseF, AnotherMinorFormatByteIsRefusedAndLeavesNoEntry) {
    KS7_JOB p = Make("P");
    auto bytes = ReadFile(work.Path("P.XCF"));
    // Byte 4 alone decides this refusal: 3352 with formatDiffers set.
    bytes[4] = 3;
    WriteFile(work.Path("P.XCF"), bytes);
    uint16_t h = 0;
    KS7_JOB e = p;
    EXPECT_EQ(KS7_Open(&e, &h, 'E'), 3352);
    EXPECT_EQ(e.formatDiffers, 1);
    EXPECT_EQ(e.versionDiffers, 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);
    // Byte 4 goes back to the accepted value 4, so that byte 6 is the sole difference and gives
    // 3369 with versionDiffers.
    bytes[4] = 4;
    bytes[6] = 2;
    WriteFile(work.Path("P.XCF"), bytes);
    // A fresh copy clears the formatDiffers flag that the first refused open set.
    e = p;
    EXPECT_EQ(KS7_Open(&e, &h, 'E'), 3369);
    EXPECT_EQ(e.versionDiffers, 1);
    EXPECT_EQ(e.formatDiffers, 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);
}

TEST_F(OpenCloseF, RenamingToTheOwnBaseNameRewritesOnlyTheProjectFile) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    MakeTables(h);
    ASSERT_EQ(KS7_Close(h), 0);
    auto before = Snapshot();
    KS7_JOB e = p;
    std::strcpy(e.comment, "renamed");
    // The base name is still P, so source and target are the same files; they must survive, and
    // the project file takes the new entry.
    ASSERT_EQ(renameProjectFiles(&e), 0);
    auto after = Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [f, bytes] : before) {
        bool isXcf = f.substr(f.size() - 4) == ".XCF";
        // Expects equality for the table files and a difference for the project file.
        EXPECT_EQ(after[f] == bytes, !isXcf) << f;
    }
    KS7_JOB back;
    ASSERT_EQ(KS7_ReadProjectListEntry(work.Path("P.XCF").c_str(), &back), 0);
    // A rename stores the comment, unlike the write-back of a changed entry at close.
    EXPECT_STREQ(back.comment, "renamed");
}

TEST_F(OpenCloseF, RenamingAndRemovingTouchOnlyTheFilesOfTheProject) {
    KS7_JOB a = Make("A");
    // The name A.B begins with "A.", so matching files by that prefix alone would wrongly take
    // A.B.XCF for a file of A.
    KS7_JOB ab = Make("A.B");
    KS7_JOB c = Make("C");
    for (KS7_JOB* j : {&a, &ab}) {
        uint16_t h = 0;
        ASSERT_EQ(KS7_Open(j, &h, 'E'), 0);
        ASSERT_EQ(KS7_SelectProject(h), 0);
        ASSERT_EQ(KS7_CreateTable(2), 0);
        ASSERT_EQ(KS7_Close(h), 0);
    }
    WriteFile(work.Path("victim"), {1});
    const auto abXcf = ReadFile(work.Path("A.B.XCF"));
    const auto abX02 = ReadFile(work.Path("A.B.X02"));
    // Renaming A to D leaves A.B alone and does not overwrite C.
    KS7_JOB d = a;
    // Only the base name changes; the rest of the entry still describes A.
    std::strcpy(d.baseName, "D");
    ASSERT_EQ(renameProjectFiles(&d), 0);
    EXPECT_TRUE(FileExists(work.Path("D.XCF")));
    EXPECT_TRUE(FileExists(work.Path("D.X02")));
    EXPECT_FALSE(FileExists(work.Path("A.XCF")));
    EXPECT_FALSE(FileExists(work.Path("A.X02")));
    EXPECT_EQ(ReadFile(work.Path("A.B.XCF")), abXcf);
    EXPECT_TRUE(FileExists(work.Path("C.XCF")));
    // Removing D leaves A.B whole.
    KS7_JOB rm = d;
    ASSERT_EQ(KS7_Remove(&rm, 1), 0);
    EXPECT_FALSE(FileExists(work.Path("D.XCF")));
    EXPECT_FALSE(FileExists(work.Path("D.X02")));
    EXPECT_EQ(ReadFile(work.Path("A.B.XCF")), abXcf);
    EXPECT_EQ(ReadFile(work.Path("A.B.X02")), abX02);
    EXPECT_TRUE(FileExists(work.Path("victim")));
    KS7_JOB again = d;
    // With the project file gone, a second removal gives 3331, like opening a missing project.
    EXPECT_EQ(KS7_Remove(&again, 0), 3331);
    KS7_JOB bad = c;
    // A base name that leads out of the work folder is refused with 3343.
    std::strcpy(bad.baseName, "../C");
    EXPECT_EQ(renameProjectFiles(&bad), 3343);
    uint32_t size = 0;
    KS7_JOB sz = ab;
    EXPECT_EQ(KS7_GetSizeOfProject(&sz, &size, 0), 0);
    // A last argument of 0 leaves attachments out, so the size is the sum of the project file and
    // its single table file.
    EXPECT_EQ(size, uint32_t(abXcf.size() + abX02.size()));
    uint8_t find[KS7_FINDDATA_SIZE];
    // The bound of 10 stops the loop if the enumeration never reports its end. Two files are
    // expected, A.B.XCF and A.B.X02.
    int files = 0;
    while (KS7_GetSizeOfProjectFlat(&ab, find, 0) == 0 && files < 10) ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(OpenCloseF, AttachmentFilesAreRemovedAndCountedOnlyInsideTheProjectFolder) {
    // The work database lies one level down, so that "..\\victim" names a file beside it.
    ASSERT_EQ(KS7_SetWorkDB(work.Path("db").c_str()), 0);
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(h), 0);
    ASSERT_EQ(KS7_CreateTable(2), 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    struct Row {
        const char* file;
        uint8_t kind;
    };
    // Stored files (kind 1), a name out of the folder each way, a link (kind 2), and a
    // stored file after the link.
    const Row rows[] = {{"photo.jpg", 1}, {"..\\victim", 1}, {"../victim", 1},
                        {"link.jpg", 2},  {"later.jpg", 1}};
    for (const Row& r : rows) {
        // Resets the record buffer of the context, so nothing from the previous row is carried
        // into the next insert.
        c->jobAttachment = KS7_JOBATTACHMENT{};
        std::snprintf(c->jobAttachment.name, sizeof c->jobAttachment.name, "%s", r.file);
        std::snprintf(c->jobAttachment.fileName, sizeof c->jobAttachment.fileName, "%s", r.file);
        c->jobAttachment.kind = r.kind;
        c->tables[2].recKind = 29;
        ASSERT_EQ(KS7_TblInsert(&c->tables[2], KS7_FieldList(55)), 0) << r.file;
    }
    WriteFile(work.Path("db/photo.jpg"), {1, 2, 3});
    WriteFile(work.Path("db/link.jpg"), {1, 2});
    WriteFile(work.Path("db/later.jpg"), {1, 2, 3, 4, 5});
    // Large enough to stand out: photo and later give 3 + 5 = 8 bytes, the link would make it 10,
    // and one counted victim would add 1000.
    WriteFile(work.Path("victim"), std::vector<uint8_t>(1000, 7));
    uint32_t plain = 0, with = 0;
    // Measuring without and with attachments and taking the difference keeps the test independent
    // of the size of the project's own files.
    ASSERT_EQ(KS7_GetSizeOfOpenProject(h, &plain, 0), 0);
    ASSERT_EQ(KS7_GetSizeOfOpenProject(h, &with, 1), 0);
    EXPECT_EQ(with - plain, 8u);   // photo and later; not the link, not the victim
    ASSERT_EQ(KS7_Close(h), 0);

    KS7_JOB q = p;
    // The same measurement on the closed project must agree with the one on the open project.
    ASSERT_EQ(KS7_GetSizeOfProject(&q, &plain, 0), 0);
    ASSERT_EQ(KS7_GetSizeOfProject(&q, &with, 1), 0);
    EXPECT_EQ(with - plain, 8u);
    // The enumeration hands out the project's files, then the stored attachment files.
    std::vector<std::string> listed;
    uint8_t find[KS7_FINDDATA_SIZE];
    while (KS7_GetSizeOfProjectFlat(&q, find, 1) == 0 && listed.size() < 20)
        listed.push_back(reinterpret_cast<const char*>(find));
    // At least P.XCF, P.X02 and the two stored attachments.
    ASSERT_GE(listed.size(), 4u);
    // The two victim rows and the link lie between these files in the table, so the enumeration
    // skips unsuitable rows and goes on.
    EXPECT_EQ(listed[listed.size() - 2], work.Path("db/photo.jpg"));
    EXPECT_EQ(listed.back(), work.Path("db/later.jpg"));
    // Offset 244 of the find data holds the file size, 5 for later.jpg. It is read after the call
    // that ended the loop, so that call must leave the last entry in place.
    EXPECT_EQ(BSS::UTI::DecodeU32(find + 244), 5u);

    // The removal stops at the first attachment that is no stored file.
    KS7_JOB rm = p;
    // Unlike counting, removal does not skip: photo.jpg goes, the row "..\\victim" stops the run,
    // and so link.jpg and later.jpg stay.
    ASSERT_EQ(KS7_Remove(&rm, 1), 0);
    EXPECT_FALSE(FileExists(work.Path("db/P.XCF")));
    EXPECT_FALSE(FileExists(work.Path("db/P.X02")));
    EXPECT_FALSE(FileExists(work.Path("db/photo.jpg")));
    EXPECT_TRUE(FileExists(work.Path("db/link.jpg")));
    EXPECT_TRUE(FileExists(work.Path("db/later.jpg")));
    EXPECT_TRUE(FileExists(work.Path("victim")));
}

TEST_F(OpenCloseF, SecurityLevelsAndClosingAllFilesOfAnOpenProject) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    MakeTables(h);
    KS7_PROJECT* c = KS7_CurrentContext();
    ASSERT_EQ(KS7_SetSecurityLevel(h, 2), 0);
    // Project level 2 shows up as write mode 0 in a table that is already open.
    EXPECT_EQ(c->tables[3].writeMode, 0);
    int32_t level = -1;
    ASSERT_EQ(KS7_GetSecurityLevel(h, &level), 0);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(KS7_SetSecurityLevel(h, 3), 3339);
    // No project is open under h + 1. The call fails and also sets the output to 0, overwriting
    // the 2 read before.
    EXPECT_EQ(KS7_GetSecurityLevel(uint16_t(h + 1), &level), 3329);
    EXPECT_EQ(level, 0);
    // Sets the level of this one table, apart from the project's level; the write mode follows to
    // 1.
    EXPECT_EQ(KS7_SetTableSecurityLevel(&c->tables[3], 1), 0);
    EXPECT_EQ(c->tables[3].writeMode, 1);
    EXPECT_EQ(KS7_SetTableSecurityLevel(&c->tables[3], 5), 3339);
    // Closes the files but not the project: the handle and the context pointer c stay in use
    // below.
    ASSERT_EQ(KS7_CloseAllPrjFiles(h), 0);
    EXPECT_NE(c->tables[3].state, 'O');
    EXPECT_EQ(c->entry.tableStates[3], KS7_STATE_CLOSED);
    ASSERT_EQ(KS7_GetSecurityLevel(h, &level), 0);
    EXPECT_EQ(level, 2);                    // restored
    ASSERT_EQ(KS7_OpenTable(3), 0);         // reopened on demand
    // The reopened table takes the project's level 2 again, not the level 1 it was given by itself
    // before the files were closed.
    EXPECT_EQ(c->tables[3].writeMode, 0);
    EXPECT_EQ(KS7_Close(h), 0);
    EXPECT_EQ(KS7_SelectProject(h), 3329);
}

// A project opened for reading opens its geometry files (the geometry stream X24 and the
// spatial index X22) for reading only, as it opens its tables; letting it write reopens
// them for writing, and making it read-only again (its last writer left) reopens them for
// reading only, with every table create refused again. The files stay byte-identical
// through the first read-only open.
TEST_F(OpenCloseF, AReadOnlyProjectOpensItsGeometryFilesForReadingOnly) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    MakeTables(h);
    for (int n : {24, 22}) ASSERT_EQ(KS7_CreateTable(n), 0) << n;
    ASSERT_EQ(KS7_Close(h), 0);
    const auto before = Snapshot();
    // Gives the access value of an open file, 1 for reading and 2 for writing, or -1 if there is
    // no open file.
    auto access = [](GMP::DataFileC* f) { return f && f->IsOpen() ? f->GetState()->m_pTable->access : -1; };
    // Selects the project and fetches the file pointers afresh on each call, since a change of
    // access reopens the files.
    auto openGeometry = [&] {
        EXPECT_EQ(KS7_SelectProject(h), 0);
        EXPECT_EQ(KS7_OpenTable(24), 0);
        EXPECT_EQ(KS7_OpenTable(22), 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        return std::make_pair(access(c->geometryFile), access(c->spatialIndexFile));
    };
    ASSERT_EQ(KS7_OpenForReading(&p, &h, 'E'), 0);
    EXPECT_EQ(openGeometry(), std::make_pair(1, 1));
    // Table 5 does not exist yet, so the refusal comes from the read-only state and not from a
    // duplicate.
    EXPECT_EQ(KS7_CreateTable(5), KS7_RC_CREATE_FAILED);
    // Compares the set of files as well as their bytes, so a file left behind by the refused
    // create would show too.
    EXPECT_TRUE(before == Snapshot());
    ASSERT_EQ(KS7_AllowProjectWrites(h), 0);
    EXPECT_EQ(openGeometry(), std::make_pair(2, 2));
    ASSERT_EQ(KS7_ForbidProjectWrites(h), 0);
    EXPECT_EQ(openGeometry(), std::make_pair(1, 1));
    EXPECT_EQ(KS7_CreateTable(5), KS7_RC_CREATE_FAILED);
    ASSERT_EQ(KS7_Close(h), 0);
}

TEST_F(OpenCloseF, AnOpenProjectWritesBackIntoItsOwnWorkDatabase) {
    KS7_JOB p = Make("P");
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&p, &h, 'E'), 0);
    TempDirC other;
    ASSERT_EQ(KS7_SetWorkDB(other.Dir().c_str()), 0);   // the current folder moves on
    ASSERT_EQ(KS7_SelectProject(h), 0);
    ASSERT_EQ(KS7_CreateTable(9), 0);                     // writes the entry back
    KS7_JOB back;
    // Read from the original folder while the project is still open: table 9 must be marked open
    // there, although the current work database is now another folder.
    ASSERT_EQ(KS7_ReadProjectListEntry(work.Path("P.XCF").c_str(), &back), 0);
    EXPECT_EQ(back.tableStates[9], KS7_STATE_OPEN);
    char folder[171];
    ASSERT_EQ(KS7_GetWorkDB(folder), 0);
    // KS7_GetWorkDB returns the folder with a backslash appended, and the open project has not
    // changed which folder is current.
    EXPECT_EQ(std::string(folder), other.Dir() + "\\");
    ASSERT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    EXPECT_EQ(KS7_Close(h), 0);
}

TEST(TrafoSetEstimate, Boundaries) {
    // Pairs of transformation count and expected size, taken on both sides of each step. The upper
    // bound belongs to its step: 20 still gives 21000, 21 gives 31000. Above 500 the size grows by
    // 410 for each one: 501 * 410 = 205410 and 600 * 410 = 246000.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 11264},   {1, 21000},    {20, 21000},   {21, 31000},   {50, 31000},
        {51, 52000},  {100, 52000},  {101, 82000},  {200, 82000},  {201, 134000},
        {300, 134000}, {301, 205000}, {500, 205000}, {501, 205410}, {600, 246000},
    };
    for (const auto& [pairs, size] : cases) EXPECT_EQ(KS7_TrafoSetEstimate(pairs), size) << pairs;
}
