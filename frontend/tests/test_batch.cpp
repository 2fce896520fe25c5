// The job list and the developer batch in process: a project folder (JOX, CONVERT, DATA)
// whose jobs live on the in-memory storage under the JOX folder's name, and the job list's
// codes on real folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbFactory.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "FrontendTestSupport.h"
#include "TabrixPC.h"
#include "TabrixPC_Dev.h"
#include "testsupport/ODM_TestStorage.h"

namespace {

namespace fs = std::filesystem;

using namespace frontendtest;
const char* const kFormat = kFormatHead;

// The days since 1858-11-17 as DD/MM/YYYY, by the standard calendar.
std::string Calendar(int days) {
    using namespace std::chrono;
    // Counts on from day 0, 17/11/1858, with the std::chrono calendar, so the expected dates do
    // not come from the code under test; Calendar(51544) is 01/01/2000.
    const year_month_day d{sys_days{year{1858} / November / 17} + std::chrono::days{days}};
    char out[16];
    std::snprintf(out, sizeof out, "%02u/%02u/%d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
    return out;
}

// Checks the field order: job, date, creator, comment, geoid file, LGRM file, database name. The
// euro sign comes out as a space, hence the two spaces in "Job  1". The line break inside the
// comment becomes a space, the one at its end vanishes, and the fraction .75 of the day is
// dropped.
TEST(JobList, LineFieldByField) {
    ODM::DbDatabaseInfoC info;
    info.setName("db_name");
    info.setJobName(u"Job \u20ac1");
    info.setCreator(u"Text one");
    info.setComment(u"Line1\nLine2\n");
    info.setDate(55627.75);
    EXPECT_EQ(TabrixPC::jobListLine(info, "g.ggf", "c.lgr"),
              "\"Job  1\";\"" + Calendar(55627) + "\";\"Text one\";\"Line1 Line2\";\"g.ggf\";\"c.lgr\";\"db_name\";\r\n");
    info.setComment(u"\n");
    info.setDate(0.0);
    EXPECT_EQ(TabrixPC::jobListLine(info, "", ""),
              "\"Job  1\";\"\";\"Text one\";\"\";\"\";\"\";\"db_name\";\r\n");
    info.setDate(2973484.0);  // beyond 9999-12-31: refused, an empty field
    EXPECT_NE(TabrixPC::jobListLine(info, "", "").find("\"Job  1\";\"\";"), std::string::npos);
    // The quarter day matters for 0: 0.25 is printed as 17/11/1858, whereas exactly 0.0 gave an
    // empty field above. 2973482 is 30/12/9999, just under the upper limit.
    for (int days : {0, 51544, 60000, 2973482}) {
        info.setDate(days + 0.25);
        const std::string line = TabrixPC::jobListLine(info, "", "");
        EXPECT_NE(line.find("\"" + Calendar(days) + "\""), std::string::npos) << days << line;
    }
}

// Description texts are free text: a ";", a double quote or a line break in them must not
// shift the fields the batch reads back (the job would be skipped or get another model).
TEST(JobList, DescriptionTextsKeepTheFields) {
    ODM::DbDatabaseInfoC info;
    info.setName("db");
    info.setJobName(u"J1");
    info.setCreator(u"north; east \"x\";\"y\r\nz");
    info.setComment(u"a;\"b\";\"c\r");
    const std::string line = TabrixPC::jobListLine(info, "g.ggf", "c.lgr");
    // The first line-break character must belong to the closing pair, so none from the creator or
    // comment got through.
    ASSERT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
    TabrixPCDev batch("/nonexistent_out", "/p");
    // Feeds the line back without its closing line break, so writer and reader are checked against
    // each other: a quote or semicolon that split a field would move the geoid and LGRM names to
    // other places.
    ASSERT_EQ(batch.parseJobListLine(line.substr(0, line.size() - 2)), 0) << line;
    EXPECT_EQ(batch.jobName(), "J1");
    EXPECT_EQ(batch.geoidFile(), "/p\\DATA\\GPS\\GEOID\\g.ggf");
    EXPECT_EQ(batch.lgrmFile(), "/p\\DATA\\GPS\\LGRM\\c.lgr");
}

TEST(JobList, CodesOnFolders) {
    ODM::KS7StorageFactoryC::ensureRegistered();
    TempDirT dir;
    fs::create_directory(dir.path + "/JOX");
    TabrixPC converter;
    const std::string list = dir.path + "/JobList.txt";
    // Three failures in turn: a missing job folder gives 7, a list path in a missing folder 9, and
    // a list path that is itself a directory 3.
    EXPECT_EQ(converter.writeJobList((dir.path + "/none").c_str(), list.c_str()), 7);
    EXPECT_EQ(converter.writeJobList((dir.path + "/JOX").c_str(), (dir.path + "/no/l.txt").c_str()), 9);
    fs::create_directory(dir.path + "/adir");
    EXPECT_EQ(converter.writeJobList((dir.path + "/JOX").c_str(), (dir.path + "/adir").c_str()), 3);
    // An empty folder: an empty list and 16.
    EXPECT_EQ(converter.writeJobList((dir.path + "/JOX").c_str(), list.c_str()), 16);
    EXPECT_TRUE(fs::exists(list));
    EXPECT_EQ(ReadFile(list), "");
}

// Runs the batch on a real project folder whose jobs live in memory. SetUp takes the KS7 storage
// out of registration and TearDown puts it back once the in-memory one is gone, so later tests
// that need real folders find it again.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        project = dir.path;
        // create_directory makes one level at a time, so parents stand before children. x.frt is a
        // folder with a format file's name, there to be passed over by collectFormatFiles.
        for (const char* f : {"/JOX", "/CONVERT", "/CONVERT/x.frt", "/DATA", "/DATA/GPS",
                              "/DATA/GPS/GEOID"})
            fs::create_directory(project + f);
        WriteFile(project + "/CONVERT/b.frt", kFormat);
        WriteFile(project + "/CONVERT/A.FRT", kFormat);
        WriteFile(project + "/CONVERT/notes.txt", "x");
        ODM::ensureApiWrappersRegistered();
        if (ODM::KS7StorageFactoryC* f = ODM::KS7StorageFactoryC::getInstance(); f && f->isRegistered())
            f->unregisterFactory();
        env = std::make_unique<ODM::TEST::TestStorageEnvC>();
        // The in-memory storage keeps its jobs under the folder's address.
        for (const char* job : {"J1", "J2"})
            ODM::TEST::TestBackendC::instance().createDatabase(project + "/JOX", job);
    }
    void TearDown() override {
        env.reset();
        ODM::KS7StorageFactoryC::ensureRegistered();
    }
    std::string data(const std::string& name) const { return project + "/DATA/" + name; }

    TempDirT dir;
    std::string project;
    std::unique_ptr<ODM::TEST::TestStorageEnvC> env;
};

TEST_F(BatchTest, JobListLines) {
    TabrixPC converter;
    ASSERT_EQ(converter.writeJobList((project + "/JOX").c_str(), data("JobList.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(data("JobList.txt")),
              "\"J1\";\"\";\"\";\"\";\"\";\"\";\"J1\";\r\n"
              "\"J2\";\"\";\"\";\"\";\"\";\"\";\"J2\";\r\n");
}

// The list goes into place whole or not at all: a listing that fails part-way (here its
// write, past a file-size limit) keeps the old list and leaves no temporary file beside it.
TEST_F(BatchTest, AFailedListingKeepsTheOldList) {
    const std::string list = data("JobList.txt");
    WriteFile(list, "old list\r\n");
    // The lowered hard limit would stay with the process, so it is set in a child and the parent
    // can still write in full afterwards.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process on a write past the limit; ignored, it lets the
        // write fail with an error that writeJobList can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The line for J1 takes 27 bytes and the whole list 54, so 24 bytes cut it short within
        // the first line.
        const rlimit lim{24, 24};
        setrlimit(RLIMIT_FSIZE, &lim);
        TabrixPC converter;
        // _exit hands the code to the parent without running static destructors, which would
        // delete the runtime folder the parent still uses.
        _exit(converter.writeJobList((project + "/JOX").c_str(), list.c_str()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(list), "old list\r\n");
    for (const auto& e : fs::directory_iterator(project + "/DATA"))
        EXPECT_TRUE(e.path().filename() == "JobList.txt" || e.path().filename() == "GPS") << e.path();
    // Without the limit the new list replaces the old one.
    TabrixPC converter;
    ASSERT_EQ(converter.writeJobList((project + "/JOX").c_str(), list.c_str()), 0);
    EXPECT_EQ(ReadFile(list).rfind("\"J1\";", 0), 0u);
}

TEST_F(BatchTest, EveryJobWithEveryFormat) {
    TabrixPC converter;
    ASSERT_EQ(converter.writeJobList((project + "/JOX").c_str(), data("JobList.txt").c_str()), 0);
    {
        TabrixPCDev batch(project + "/DATA", project);
        batch.collectFormatFiles();
        // A comes before b, the extension matches in either case, and the folder x.frt and
        // notes.txt are left out.
        EXPECT_EQ(batch.formatFiles(),
                  (std::vector<std::string>{project + "\\CONVERT\\A.FRT", project + "\\CONVERT\\b.frt"}));
        // An empty format name takes the formats of the project, and -1 for sorting and point
        // class runs both values of each: 2 jobs, 2 formats and 4 runs give 16 files.
        EXPECT_EQ(batch.convertAllJobs("", -1, -1, -1, 0), 0);
    }
    for (const char* job : {"J1", "J2"})
        for (const char* format : {"A", "b"})
            for (const char* run : {"Main_ID", "ALL_ID", "ALL_Time", "Main_Time"}) {
                const std::string out = data(std::string(job) + "_" + format + "_" + run + "_SUAll.txt");
                EXPECT_EQ(ReadFile(out), "head\r\n") << out;
            }
    EXPECT_EQ(ReadFile(data("TabrixPC_overview.log")), "No Error occured!");
}

TEST_F(BatchTest, RunTableOfSortingAndPointClass) {
    WriteFile(data("JobList.txt"), "\"J1\";\"\";\"\";\"\";\"\";\"\";\"J1\";\r\n");
    struct RowT {
        int16_t s, r;
        std::vector<std::string> runs;
    } rows[] = {
        {-1, 1, {"ALL_Time", "ALL_ID"}},
        {1, -1, {"Main_ID", "ALL_ID"}},
        {0, 0, {"Main_Time"}},
    };
    // Sorting 0 puts Time in the file name and 1 puts ID; point class 0 gives Main and 1 gives
    // ALL; -1 stands for both values. Old outputs are removed first so that the count below
    // belongs to one row.
    for (const RowT& row : rows) {
        for (const auto& e : fs::directory_iterator(project + "/DATA"))
            if (e.path().extension() == ".txt" && e.path().filename() != "JobList.txt")
                fs::remove(e.path());
        {
            TabrixPCDev batch(project + "/DATA", project);
            batch.convertAllJobs((project + "\\CONVERT\\b.frt").c_str(), row.s, row.r, -1, 1);
        }
        size_t outputs = 0;
        for (const auto& e : fs::directory_iterator(project + "/DATA"))
            if (e.path().extension() == ".txt" && e.path().filename() != "JobList.txt") ++outputs;
        // The count catches an extra run that the name checks below would miss.
        EXPECT_EQ(outputs, row.runs.size()) << row.s << row.r;
        for (const std::string& run : row.runs)
            EXPECT_TRUE(fs::exists(data("J1_b_" + run + "_SUOnly.txt"))) << run;
    }
}

TEST_F(BatchTest, FailuresAreLogged) {
    WriteFile(project + "/CONVERT/bad.frt", "@t:FRT\nbad\n");
    // Sorting 1 and class 1 give a single run per job, ALL_ID, so the log counts follow from these
    // eight lines: four are skipped or not read and four reach a run. The first job reports 11 and
    // "../J1" reports 8 although bad.frt would fail for them too, so those checks win over the
    // format's failure.
    WriteFile(data("JobList.txt"),
              "\"J1\";\"\";\"\";\"\";\"missing.ggf\";\"\";\"J1\";\r\n"  // 11 for every run
              "no quotes at all\r\n"                                   // skipped
              "\"J2\";\"\";\"\";\r\n"                                  // skipped: 3 fields
              "\"../J1\";\"\";\"\";\"\";\"\";\"\";\"J1\";\r\n"         // 8: leaves its folder
              "\"J2\";\"\";\"\";\"\";\"../g.ggf\";\"\";\"J2\";\r\n"     // 11: leaves its folder
              "\"J2\";\"\";\"\";\"\";\"\";\"\";\"J2\";\r\n"             // 1: the format fails
              + std::string(5000, 'x') + "\r\n"                        // skipped
              "\"J1\";\"\";\"\";\"\";\"\";\"\";\"J1\";");               // no line break: not read
    {
        TabrixPCDev batch(project + "/DATA", project);
        batch.convertAllJobs((project + "\\CONVERT\\bad.frt").c_str(), 1, 1, -1, 0);
    }
    const std::string log = ReadFile(data("TabrixPC_overview.log"));
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(std::string(95, '-') + "\r\nJobname:"), 4u);
    EXPECT_EQ(count("Error 11: Geoid file not found\r\n"), 2u);
    EXPECT_EQ(count("SUAll\r\n\r\n"), 1u);  // code 8 has no text: an empty result line
    EXPECT_EQ(count("Error 1:  Conversion failed\r\n"), 1u);
    EXPECT_EQ(count("Jobname:         ../J1\r\n"), 1u);
    EXPECT_NE(log.find("Geoidfile:       " + project + "\\DATA\\GPS\\GEOID\\missing.ggf\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Outfilename:     " + project + "/DATA\\J2_bad_ALL_ID_SUAll.txt\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("No Error occured!"), std::string::npos);
    // Resolved from DATA, "../J1" would have put its output here, in the project folder.
    EXPECT_FALSE(fs::exists(project + "/J1_bad_ALL_ID_SUAll.txt"));
}

}  // namespace
