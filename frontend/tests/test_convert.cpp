// The conversion of one job in process, on real job folders of the record store in a
// temporary folder: the exit codes of the look-up and the coordinate-system checks, the
// append option (never a half-written output), and the job folder left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_DbParameters.h"
#include "ODM_DbPoints.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "FrontendTestSupport.h"
#include "TabrixPC.h"
#include "table/KS7_Table.h"
#include "testsupport/ODM_TestStorage.h"

namespace {

namespace fs = std::filesystem;

using namespace frontendtest;
const std::string kFormat = kFormatHeadFoot;

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path().string());
    return out;
}

class ConvertJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        jobs = dir.path + "/JOX";
        fs::create_directory(jobs);
        ODM::KS7StorageFactoryC::ensureRegistered();
        ODM::DbConnectionC connection;
        ASSERT_TRUE(connection.selectStorage("Vorla_StoreKS7"));
        connection.connect(jobs.c_str());
        connection.createDatabase("JOB1");
        ODM::DbDatabaseInfoC typed;
        typed.setName("JOB2");
        typed.setJobType(3);
        connection.createDatabase(typed);
        format = dir.path + "/f.frt";
        WriteFile(format, kFormat);
        output = dir.path + "/out.txt";
    }

    int32_t convert(const char* job, const std::string& out, int16_t append = 0,
                    const std::string& geoid = "", const std::string& lgrm = "",
                    const std::string& formatFile = "") {
        return converter.convertJob(job, (formatFile.empty() ? format : formatFile).c_str(),
                                    out.c_str(), jobs.c_str(), geoid.c_str(), lgrm.c_str(), -1, -1,
                                    -1, append, 0);
    }

    TempDirT dir;
    std::string jobs, format, output;
    TabrixPC converter;
};

// On the record store's job files: the look-up. The job folder stays byte-identical and the
// output untouched.
TEST_F(ConvertJobTest, LookUpOnJobFiles) {
    const auto before = Snapshot(jobs);
    WriteFile(output, "old\r\n");
    const struct {
        const char* job;
        int32_t code;
    } rows[] = {{"MISSING", 10}, {"job1", 10}, {"JOB2", 4}};
    for (const auto& r : rows) {
        EXPECT_EQ(convert(r.job, output), r.code) << r.job;
        EXPECT_EQ(ReadFile(output), "old\r\n") << r.job;
    }
    EXPECT_EQ(Snapshot(jobs), before);
}

// A found job on the record store's files: its first transformation set (by name) is read
// through the store's extent and copied; the job folder stays as it was, but for the version
// table (".X23"), where the store registers a record type on its first read.
TEST_F(ConvertJobTest, ConvertsAJobWithItsTransformationSet) {
    {
        ODM::DbConnectionC connection;
        ASSERT_TRUE(connection.selectStorage("Vorla_StoreKS7"));
        connection.connect(jobs.c_str());
        ODM::DbDatabaseC database;
        database.setConnection(&connection);
        ODM::d_TransactionC t;
        t.begin();
        database.open("JOB1", 2);
        ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(*database.GetImpl());
        set->setName(u"Stored");
        set->setKind(2);
        t.commit();
        database.close();
    }
    const auto before = Snapshot(jobs);
    EXPECT_EQ(convert("JOB1", output), 0);
    EXPECT_EQ(ReadFile(output), "head\r\nfoot\r\n");
    EXPECT_EQ(std::u16string(converter.coordinateSystem().GetName()), u"Stored");
    EXPECT_EQ(converter.coordinateSystem().GetKind(), 3u);
    const auto after = Snapshot(jobs);
    for (const auto& [file, bytes] : before) {
        if (file.ends_with(".X23")) continue;
        const auto it = after.find(file);
        EXPECT_TRUE(it != after.end() && it->second == bytes) << file << " changed";
    }
    EXPECT_EQ(after.size(), before.size());
}

// A job whose files hold well over the streaming bound of block images converts with
// the record store's image store at or below that bound (counted by the store itself), and
// the store replaced images to stay there; the output has a line for every point.
TEST(ConvertStreaming, ImageStoreStaysWithinTheStreamingBound) {
    constexpr int kPoints = 8000;
    TempDirT dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string points = std::to_string(kPoints);
    const char* argv[] = {TABRIX_SAMPLE_JOB, dir.path.c_str(), "--points", points.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TABRIX_SAMPLE_JOB, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    uintmax_t fileBytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path + "/JOX"))
        if (e.is_regular_file()) fileBytes += e.file_size();
    ASSERT_GT(fileBytes, 3 * KS7_IMAGE_STORE_STREAM_BYTES / 2);

    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    const uint64_t evictionsBefore = KS7_ImageStoreStats().evictions;
    TabrixPC converter;
    const std::string output = dir.path + "/points.txt";
    ASSERT_EQ(converter.convertJob("Sample", TABRIX_POINTS_FORMAT, output.c_str(), (dir.path + "/JOX").c_str(),
                                   "", "", -1, -1, -1, 0, 0),
              0);
    const KS7_IMAGESTORESTATS st = KS7_ImageStoreStats();
    EXPECT_EQ(st.bound, KS7_IMAGE_STORE_BYTES) << "the run gives the bound of before back";
    EXPECT_LE(st.bytesPeak, KS7_IMAGE_STORE_STREAM_BYTES);
    EXPECT_GT(st.evictions, evictionsBefore) << st.bytesPeak << " " << st.imagesHeld;
    size_t lines = 0;
    for (char c : ReadFile(output)) lines += c == '\n';
    EXPECT_GE(lines, static_cast<size_t>(kPoints));
}

// --- on the in-memory storage ----------------------------------------------------------------

class MemoryJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ODM::ensureApiWrappersRegistered();
        if (ODM::KS7StorageFactoryC* f = ODM::KS7StorageFactoryC::getInstance(); f && f->isRegistered())
            f->unregisterFactory();
        env = std::make_unique<ODM::TEST::TestStorageEnvC>();
        format = dir.path + "/f.frt";
        WriteFile(format, kFormat);
        output = dir.path + "/out.txt";
    }
    void TearDown() override {
        env.reset();
        ODM::KS7StorageFactoryC::ensureRegistered();
    }
    // A job; `build` makes its objects in a transaction that is committed.
    template <class Build>
    void job(const char* name, Build&& build) {
        ODM::TEST::TestDbC db(name);
        ODM::d_TransactionC t;
        t.begin();
        build(*db.database);
        t.commit();
    }
    void job(const char* name) {
        job(name, [](ODM::d_DatabaseC&) {});
    }
    int32_t convert(const char* name, const std::string& out, int16_t append = 0,
                    const std::string& geoid = "", const std::string& lgrm = "",
                    const std::string& formatFile = "") {
        return converter.convertJob(name, (formatFile.empty() ? format : formatFile).c_str(),
                                    out.c_str(), "mem", geoid.c_str(), lgrm.c_str(), -1, -1, -1,
                                    append, 0);
    }

    TempDirT dir;
    std::unique_ptr<ODM::TEST::TestStorageEnvC> env;
    std::string format, output;
    TabrixPC converter;
};

// A set named `name` (its members would be references, which this storage does not
// resolve across databases).
void CoordinateSystem(ODM::d_DatabaseC& db, const char16_t* name, bool) {
    ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(db);
    set->setName(name);
    set->setKind(2);
}

TEST_F(MemoryJobTest, NoCoordinateSystem) {
    job("JOB1");
    WriteFile(output, "old\r\n");
    EXPECT_EQ(convert("JOB1", output, 0, dir.path + "/g.ggf"), 13);
    EXPECT_EQ(convert("JOB1", output, 0, "", dir.path + "/c.lgr"), 14);
    EXPECT_EQ(ReadFile(output), "old\r\n");
    EXPECT_EQ(convert("JOB1", output), 0);
    EXPECT_EQ(ReadFile(output), "head\r\nfoot\r\n");
    EXPECT_EQ(std::u16string(converter.coordinateSystem().GetName()), u"<None>");
    EXPECT_EQ(convert("NOPE", output), 10);
}

// The use-defaults flag of one job (a geoid model converted without /g) does not carry over
// to the next conversion of the same object.
TEST_F(MemoryJobTest, UseDefaultsDoesNotCarryOver) {
    job("B", [](ODM::d_DatabaseC& db) { CoordinateSystem(db, u"Plain", false); });
    const CVT::GeoidModelC model(new CVT::GeoidModelImplC(u"G", "model.ggf", 2, 0));
    converter.coordinateSystem().SetGeoidModel(&model);
    EXPECT_EQ(converter.checkGeoidModel(""), 0);
    EXPECT_TRUE(converter.usesDefaults());
    EXPECT_EQ(convert("B", output), 0);
    EXPECT_FALSE(converter.usesDefaults());
    EXPECT_EQ(std::u16string(converter.coordinateSystem().GetName()), u"Plain");
    EXPECT_EQ(converter.coordinateSystem().GetKind(), 3u);
}

// A database error while the set is copied gives 5 and leaves the output: here the set's
// reference to its transformation, which this storage cannot resolve once the job was
// reopened (the copy's own stop for a self-referring hybrid is tested with the copy).
TEST_F(MemoryJobTest, DatabaseErrorWhileCopyingTheSet) {
    job("H", [](ODM::d_DatabaseC& db) {
        ODM::DbTransformationC* t = ODM::DbTransformationC::create(db);
        ODM::d_TransactionC::current()->checkpoint();
        ODM::DbHybrid3dTrfParamC loop;
        loop.setTransformation1(ODM::DbTransformationRefC(t));
        t->setTransformationParam(&loop);
        ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(db);
        set->setTransformation1(ODM::DbTransformationRefC(t));
    });
    WriteFile(output, "old\r\n");
    EXPECT_EQ(convert("H", output), 5);
    EXPECT_EQ(ReadFile(output), "old\r\n");
}

// A record that cannot be read in the middle of the walk (a damaged table): the conversion
// fails with 1 and leaves the old output, instead of a truncated output with 0.
TEST_F(MemoryJobTest, DamagedRecordFailsTheConversion) {
    job("P", [](ODM::d_DatabaseC& db) {
        for (int i = 0; i < 3; ++i) ODM::DbTechnicalPointC::create(db)->setDoubleAttr(i);
    });
    WriteFile(dir.path + "/points.frt", std::string(kFormatHead) + "$1114000\"p\x12\"\n");
    // Every point of every class (/r 1): the points have no abstract point to be main points of.
    auto run = [&] {
        return converter.convertJob("P", (dir.path + "/points.frt").c_str(), output.c_str(), "mem",
                                    "", "", 1, 1, -1, 0, 0);
    };
    WriteFile(output, "old\r\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ReadFile(output), "head\r\np\r\np\r\np\r\n");
    WriteFile(output, "old\r\n");
    for (const char* op : {"find", "Find"})
        ODM::TEST::TestBackendC::instance().injectFault(op, "", 30003, 1000);
    EXPECT_EQ(run(), 1);
    ODM::TEST::TestBackendC::instance().clearFaults();
    EXPECT_EQ(ReadFile(output), "old\r\n");
}

TEST_F(MemoryJobTest, AppendOnlyACompleteOutput) {
    job("JOB1");
    WriteFile(output, "old\r\n");
    EXPECT_EQ(convert("JOB1", output, 1), 0);
    // The run's lines follow the old output as the run wrote them, with no empty line
    // after them.
    EXPECT_EQ(ReadFile(output), "old\r\nhead\r\nfoot\r\n");
    EXPECT_EQ(convert("JOB1", output, 1), 0);
    EXPECT_EQ(ReadFile(output), "old\r\nhead\r\nfoot\r\nhead\r\nfoot\r\n");
    // A missing output is written directly.
    const std::string fresh = dir.path + "/fresh.txt";
    EXPECT_EQ(convert("JOB1", fresh, 1), 0);
    EXPECT_EQ(ReadFile(fresh), "head\r\nfoot\r\n");
    // A failing run appends nothing.
    WriteFile(dir.path + "/bad.frt", "@t:FRT\nbad\n");
    const std::string kept = ReadFile(output);
    EXPECT_EQ(convert("JOB1", output, 1, "", "", dir.path + "/bad.frt"), 1);
    EXPECT_EQ(ReadFile(output), kept);
    // No temporary output is left anywhere of ours.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_EQ(e.path().filename().string().rfind("tabrix_append_", 0), std::string::npos)
            << e.path();
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string().rfind(".", 0), 0u) << e.path();
}

TEST(AppendTempOutput, LinesWhole) {
    TempDirT dir;
    const std::string temp = dir.path + "/t.out";
    const std::string out = dir.path + "/o.txt";
    const std::string longLine(5000, 'x');
    WriteFile(out, "A\r\n");
    WriteFile(temp, longLine + "\r\nlast");
    EXPECT_EQ(TabrixPC::appendTempOutput(temp.c_str(), out.c_str()), 0);
    EXPECT_EQ(ReadFile(out), "A\r\n" + longLine + "\r\nlast\r\n");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(TabrixPC::appendTempOutput(temp.c_str(), out.c_str()), 3);
    WriteFile(temp, "x\n");
    EXPECT_EQ(TabrixPC::appendTempOutput(temp.c_str(), (dir.path + "/none/o.txt").c_str()), 3);
    EXPECT_TRUE(fs::exists(temp));
}

}  // namespace
