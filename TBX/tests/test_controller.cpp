// The controller's lifecycle and run, and the three output devices; the runs go through a
// job written by the job builder.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DriverTestSupport.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbTransaction.h"
#include "TBX_Controller.h"
#include "TBX_ControllerDevices.h"
#include "TBX_Driver.h"
#include "TBX_Variables.h"
#include "testsupport/TBX_JobBuilder.h"

namespace TBX::TEST {
namespace {

// Runs the controller over a job of two points, with format and output files in a temporary
// folder, and also drives the output devices directly. The fixture commits the job before it opens
// it for reading and makes the controller. A run is judged by its result code, the bytes of the
// output file and the failure the controller recorded. The process-wide driver comes and goes with
// the controller, and some tests plant a scripted record walk in it. Wide turns each byte into one
// character, through unsigned char so that bytes above 127 are not sign-extended.
std::u16string Wide(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        job.beginWrite();
        // These two points are the two records that NullDeviceRunsInFull counts.
        for (const char16_t* id : {u"A", u"B"})
            job.technicalPoint(job.abstractPoint(id), TBX::TEST::makePosition(2, 0, 1, 0.8, 0.1, 1), 1.0);
        job.commit();
        job.beginRead();
        database = &job.database();
        controller = std::make_unique<ControllerC>(boost::shared_ptr<BridgeTargetI>(), 1, -1, 1);
        // The \x12 that ends a block's text comes out as CR LF, so this format yields "H\r\nF\r\n"
        // whatever the job holds.
        WriteFile(dir.file("f.frt"), Format(Block(4, 0, "H\x12") + Block(5, 0, "F\x12")));
        WriteFile(dir.file("out.txt"), kOld);
    }
    // The controller, and with it the process-wide driver, goes first, while the job is still open
    // for reading.
    void TearDown() override {
        controller.reset();
        job.endRead();
    }

    // An empty output name selects a run without an output file. The sort mode is fixed at 1, the
    // database order.
    int32_t run(const std::string& format, const std::string& output) {
        return controller->run(database, Wide(format), Wide(output), 1);
    }
    // The output folder holds nothing but the format and the output.
    void expectNoTemporary() {
        // Other names in the folder fail here, so a test that makes further files, such as
        // new.txt, has to call this before it makes them.
        for (const std::string& e : dir.entries())
            EXPECT_TRUE(e == "f.frt" || e == "out.txt" || e == "big.frt") << e;
    }

    // No run here produces this text, so finding it byte for byte shows that the output was not
    // replaced.
    static constexpr const char* kOld = "old bytes\r\n";
    // Members are destroyed in reverse order, so the folder, declared first, outlasts the job and
    // the controller.
    TempDirT dir;
    JobBuilderC job;
    ODM::DbDatabaseC* database = nullptr;
    std::unique_ptr<ControllerC> controller;
};

TEST_F(ControllerTest, RunReplacesTheOutputWithTheOldMode) {
    // 0640 differs from the 0644 that a new file gets under umask 022, so the mode seen after the
    // run points to the old file as its source.
    ASSERT_EQ(::chmod(dir.file("out.txt").c_str(), 0640), 0);
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("out.txt")), 0);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "H\r\nF\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    expectNoTemporary();
    // A new output gets 0666 less the umask.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("new.txt")), 0);
    ::umask(mask);
    ASSERT_EQ(::stat(dir.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The driver holds the output name the run was given (not the file device's temporary
// file); a run without an output file leaves it empty.
TEST_F(ControllerTest, DriverHoldsTheGivenOutputName) {
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("out.txt")), 0);
    EXPECT_STREQ(DriverC::instance()->getOutputFileName(), dir.file("out.txt").c_str());
    EXPECT_EQ(run(dir.file("f.frt"), ""), 0);
    EXPECT_STREQ(DriverC::instance()->getOutputFileName(), "");
}

TEST_F(ControllerTest, NullDeviceRunsInFull) {
    // The added block is for record type 14, the points, so the run has to walk them although
    // nothing is written.
    WriteFile(dir.file("f.frt"), Format(Block(4, 0, "H\x12") + Block(1, 14, "p\x12")));
    EXPECT_EQ(run(dir.file("f.frt"), ""), 0);
    ODM::DbErrorC e;
    // Both walks must have ended without a database error; the run's result and the record count
    // are checked apart from that.
    DriverC::instance()->recordWalk().getLastError(e);
    EXPECT_EQ(e.getCode(), 0) << e.what();
    DriverC::instance()->applicationWalk().getLastError(e);
    EXPECT_EQ(e.getCode(), 0) << e.what();
    EXPECT_EQ(controller->getRecordCount(), 2u);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
}

TEST_F(ControllerTest, RefusedRuns) {
    EXPECT_EQ(run("", dir.file("x.txt")), 1);
    EXPECT_EQ(controller->run(nullptr, Wide(dir.file("f.frt")), u"", 1), 1);
    // A default-constructed database is not open. The refusal has to come before an output is
    // created, which the check for x.txt shows.
    ODM::DbDatabaseC closed;
    EXPECT_EQ(controller->run(&closed, Wide(dir.file("f.frt")), Wide(dir.file("x.txt")), 1), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
}

// A name of 239 characters is used as it is; one of 240 would be cut and name another file.
TEST_F(ControllerTest, NameLengths) {
    for (size_t length : {239u, 240u}) {
        std::string name = dir.path + "/";
        // The padding makes the whole path, folder included, exactly as long as wanted, because
        // the limit counts the path and not just the last part.
        name += std::string(length - name.size(), 'n');
        ASSERT_EQ(name.size(), length);
        EXPECT_EQ(run(dir.file("f.frt"), name), length == 239 ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(name), length == 239);
        // The first 239 characters are the file a cut name would hit. In the round with 239 they
        // are the name itself, which does exist, so the check counts for 240 only.
        EXPECT_FALSE(std::filesystem::exists(name.substr(0, 239)) && length == 240);
        // Both rounds share their first 239 characters, so a file left by the first would look
        // like a cut name in the second.
        std::filesystem::remove(name);
    }
}

TEST_F(ControllerTest, Utf8NameSurvivesWidenAndNarrow) {
    // The three characters take 2, 2 and 3 bytes in UTF-8. Wide makes seven separate characters of
    // them, and the run has to bring each back as the same single byte to reach this file.
    const std::string name = dir.file("\xc3\xbc\xc3\xa9\xe2\x82\xac.txt");  // üé€
    EXPECT_EQ(run(dir.file("f.frt"), name), 0);
    EXPECT_EQ(ReadFile(name), "H\r\nF\r\n");
}

// Failed runs leave the old output byte for byte and no temporary file.
TEST_F(ControllerTest, NeverHalfWritten) {
    // A format error.
    WriteFile(dir.file("big.frt"), "@t:FRT\nbad\n");
    // The result 3 stands for a format file that cannot be read, 1 for an output that cannot be
    // made.
    EXPECT_EQ(run(dir.file("big.frt"), dir.file("out.txt")), 3);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    expectNoTemporary();

    // An output folder that cannot be written.
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("missing/out.txt")), 1);
    // Here out.txt is a file used as a folder, so the path fails although its first part exists.
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("out.txt/x.txt")), 1);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    expectNoTemporary();

    // A database error escaping the driver.
    StepT step;
    step.type = 14;
    auto walk = std::make_unique<ScriptedRecordWalkC>(std::vector<StepT>{step, step});
    // The walk throws while the run is under way, so the exception passes through the driver and
    // run() to the caller, and the temporary output has to be removed on that way out too.
    walk->onNext = [] { throw ODM::DbErrorC(20003); };
    DriverC::instance()->setRecordWalk(std::move(walk));
    EXPECT_THROW(run(dir.file("f.frt"), dir.file("out.txt")), ODM::DbErrorC);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    expectNoTemporary();
}

// Each failed run says where it failed and why, as the layer that met it tells it; a run
// that succeeds clears the record.
TEST_F(ControllerTest, FailedRunsNameTheirCause) {
    WriteFile(dir.file("bad.frt"), "@t:FRT\nbad\n");
    WriteFile(dir.file("empty.frt"), "");
    WriteFile(dir.file("incomplete.frt"), "@t:FRT\n@i:SYS7400\nf\nf\nf\nf\nf\n@l:System 7400_Field\n#W G\n");
    ::mkdir(dir.file("folder").c_str(), 0700);
    const std::string longName(240, 'n');
    // The names and the kind of file must match exactly, while the cause need only contain the
    // text given. A named format file that cannot be read gives 3; an unusable output, or no
    // format name at all, gives 1.
    const struct {
        std::string format, output;
        int32_t result;
        const char* what;
        std::string file;
        std::string cause;
    } rows[] = {
        {dir.file("none.frt"), dir.file("out.txt"), 3, "format file", dir.file("none.frt"), std::strerror(ENOENT)},
        {dir.file("folder"), dir.file("out.txt"), 3, "format file", dir.file("folder"), std::strerror(EISDIR)},
        {dir.file("empty.frt"), dir.file("out.txt"), 3, "format file", dir.file("empty.frt"), "line 1: not a format file"},
        {dir.file("bad.frt"), dir.file("out.txt"), 3, "format file", dir.file("bad.frt"), "line 8"},
        {dir.file("incomplete.frt"), dir.file("out.txt"), 3, "format file", dir.file("incomplete.frt"), "incomplete"},
        {dir.file("f.frt"), dir.file("folder"), 1, "output file", dir.file("folder"),
         std::string("cannot be created: ") + std::strerror(EISDIR)},
        {dir.file("f.frt"), dir.file("missing/out.txt"), 1, "output file", dir.file("missing/out.txt"),
         std::string("cannot be created: ") + std::strerror(ENOENT)},
        {dir.file("f.frt"), "/dev/null", 1, "output file", "/dev/null", "not a regular file"},
        {dir.file("f.frt"), longName, 1, "output file", longName, "240 characters, more than 239"},
        {"", dir.file("out.txt"), 1, "format file", "", "no format file named"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format + " " + row.output);
        EXPECT_EQ(run(row.format, row.output), row.result);
        const ControllerC::RunFailureT& f = controller->getRunFailure();
        EXPECT_EQ(f.what, row.what);
        EXPECT_EQ(f.file, row.file);
        EXPECT_NE(f.cause.find(row.cause), std::string::npos) << f.cause;
        EXPECT_FALSE(f.placing);
    }
    // The rows that fail on their format file name out.txt as the output, so it must come through
    // all of them unchanged.
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    // A run that succeeds leaves no failure.
    EXPECT_EQ(run(dir.file("f.frt"), dir.file("new.txt")), 0);
    // An empty what is the sign that no failure is recorded.
    EXPECT_EQ(controller->getRunFailure().what, "");
    ::unlink(dir.file("new.txt").c_str());
    // A walk that ends with a database error names it with its code.
    StepT step;
    step.type = 14;
    auto walk = std::make_unique<ScriptedRecordWalkC>(std::vector<StepT>{step});
    // The error is not thrown here but left as the walk's last error, so the run returns a
    // non-zero result instead of throwing as in NeverHalfWritten.
    walk->lastError = ODM::DbErrorC(30003);
    DriverC::instance()->setRecordWalk(std::move(walk));
    EXPECT_NE(run(dir.file("f.frt"), dir.file("out.txt")), 0);
    EXPECT_EQ(controller->getRunFailure().what, "database");
    EXPECT_NE(controller->getRunFailure().cause.find("30003"), std::string::npos) << controller->getRunFailure().cause;
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    // The folder now holds more names than expectNoTemporary allows, so this looks only for names
    // that begin with a dot.
    for (const std::string& e : dir.entries()) EXPECT_NE(e[0], '.') << e;
}

// A disk that fills: the file size limit lies below the output's size (in a child process).
TEST_F(ControllerTest, FailingWriteKeepsTheOldOutput) {
    // Each line comes to 1902 bytes with its CR LF, so the output needs 3804 against the limit of
    // 2000: the first line would fit, the second would not.
    const std::string text(1900, 'x');
    WriteFile(dir.file("big.frt"),
              Format(Block(4, 0, text + "\x12") + Block(5, 0, text + "\x12")));
    // The limit holds for the whole process, and an unprivileged process cannot raise a lowered
    // hard limit again, so only the child takes it on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
        // the device can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The result travels to the parent as the exit status. Leaving through _exit runs no
        // destructors, so the child does not tear down the fixture while the parent still needs
        // the folder.
        const int32_t r = run(dir.file("big.frt"), dir.file("out.txt"));
        ::_exit(r);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to compare, so this has to hold first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), kOld);
    expectNoTemporary();
}

TEST_F(ControllerTest, LifecycleTearsDownTheProcessWideState) {
    // The name marks the first driver; the empty name found at the end shows that the second
    // controller did not inherit it.
    DriverC::instance()->setFormatFileName("marker");
    BasisDataC block;  // makes the records
    EXPECT_NE(VariableValuesC::instance(), nullptr);
    controller.reset();
    EXPECT_EQ(DriverC::instance(), nullptr);
    EXPECT_EQ(VariableValuesC::instance(), nullptr);
    EXPECT_EQ(VariableFlagsC::instance(), nullptr);
    EXPECT_EQ(VariableIDC::instance(), nullptr);

    // The callback called without a driver makes one.
    CFormatItem item;
    item.variable = 7;
    item.valueType = 8;
    const void* value = nullptr;
    EXPECT_EQ(lookupVariableCallback(&item, &value, 8), 3);
    EXPECT_NE(DriverC::instance(), nullptr);
    // The driver made by the callback belongs to no controller, so it is destroyed by hand before
    // the next controller is made.
    ControllerC::destroyDriver();

    // A second controller gets a fresh driver.
    controller = std::make_unique<ControllerC>(boost::shared_ptr<BridgeTargetI>(), 0, -1, 1);
    ASSERT_NE(DriverC::instance(), nullptr);
    EXPECT_STREQ(DriverC::instance()->getFormatFileName(), "");
}

// --- devices ------------------------------------------------------------------------------

class CountedTargetC : public BridgeTargetI {
public:
    // Counts the living targets through alive, which must outlast them. The answer is returned by
    // open, writeLine and close alike: the bridge takes 0 as success and turns it into 1, and
    // turns another value, such as 5, into 0.
    explicit CountedTargetC(int* alive, int32_t answer = 0) : m_alive(alive), m_answer(answer) {
        ++*m_alive;
    }
    ~CountedTargetC() override { --*m_alive; }
    int32_t open() override { return m_answer; }
    int32_t writeLine(const char16_t* text) override {
        lines.push_back(Narrow(text));
        return m_answer;
    }
    int32_t close() override { return m_answer; }
    std::vector<std::string> lines;

private:
    int* m_alive;
    int32_t m_answer;
};

TEST(OutputBridge, AnswersAndLifetime) {
    int alive = 0;
    auto controller = std::make_unique<ControllerC>(
        boost::shared_ptr<BridgeTargetI>(new CountedTargetC(&alive)), 0, -1, 1);
    EXPECT_EQ(alive, 1);
    // The bridge takes its own share of the target from the device holder, so the target lives
    // until both the controller and the bridge are gone.
    auto bridge = std::make_unique<OutputBridgeC>(ControllerC::getDeviceHolder()->getTarget());
    EXPECT_EQ(bridge->open(), 1);
    EXPECT_EQ(bridge->writeLine(u"a\n"), 1);
    EXPECT_EQ(bridge->close(), 1);
    controller.reset();
    EXPECT_EQ(alive, 1);  // the bridge still holds it
    bridge.reset();
    EXPECT_EQ(alive, 0);

    controller = std::make_unique<ControllerC>(
        boost::shared_ptr<BridgeTargetI>(new CountedTargetC(&alive, 5)), 0, -1, 1);
    // This bridge still holds its target after the controller is reset; alive is declared earlier
    // and so outlasts it when the target counts itself out.
    OutputBridgeC failing(ControllerC::getDeviceHolder()->getTarget());
    EXPECT_EQ(failing.open(), 0);
    EXPECT_EQ(failing.writeLine(u"a"), 0);
    // A bridge without a target answers 0, as a failing one does, instead of reaching through the
    // empty pointer.
    OutputBridgeC none{boost::shared_ptr<BridgeTargetI>()};
    EXPECT_EQ(none.open(), 0);
    controller.reset();
}

TEST(FileOutput, BytesOfALine) {
    TempDirT dir;
    FileOutputC file;
    file.setFileName(dir.file("o.txt").c_str());
    ASSERT_EQ(file.open(), 1);
    // Of the 5000 characters 4094 are written and the rest dropped; no line break is added, so the
    // next call goes on in the same line.
    std::u16string longText(5000, u'a');
    EXPECT_EQ(file.writeLine(longText.c_str()), 1);
    EXPECT_EQ(file.writeLine(u"\nx\ry\r\n\u20ac\u00e9"), 1);
    EXPECT_EQ(file.close(), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(ReadFile(dir.file("o.txt")),
              std::string(4094, 'a') + "\r\nx\ry\r\r\n \xe9");
    EXPECT_EQ(file.writeLine(u"late"), 0);  // closed
    EXPECT_EQ(file.close(), 0);
}

// Lines that cross the device's buffer many times over, with line feeds, wide characters
// and lines beyond the limit: the file holds the bytes a character-by-character model gives.
TEST(FileOutput, LinesAcrossTheBufferKeepTheirBytes) {
    TempDirT dir;
    FileOutputC file;
    file.setFileName(dir.file("o.txt").c_str());
    ASSERT_EQ(file.open(), 1);
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::string expected;
    for (int line = 0; line < 400; ++line) {
        // Lengths run from 1 to 4200, so a few lines pass the limit and are cut.
        std::u16string text(rng() % 4200 + 1, u'x');
        for (char16_t& c : text) {
            const uint32_t r = rng() % 16;
            c = r == 0 ? u'\n' : r == 1 ? u'\u20ac' : static_cast<char16_t>(u'a' + r);
        }
        // The limit counts the characters given, before a line feed grows into two bytes, so a cut
        // line can still give more bytes than the limit.
        for (size_t i = 0; i < text.size() && i < FileOutputC::kMaxLineCharacters; ++i)
            expected += text[i] == u'\n' ? std::string("\r\n") : text[i] > 255 ? std::string(" ") : std::string(1, char(text[i]));
        ASSERT_EQ(file.writeLine(text.c_str()), 1);
    }
    // 3 << 16 is 196608 bytes; with much less text the lines would not cross the buffer often
    // enough for the comparison to mean anything.
    ASSERT_GT(expected.size(), 3u << 16);
    EXPECT_EQ(file.close(), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(ReadFile(dir.file("o.txt")), expected);
}

// Closing alone puts nothing in place. The inner scope destroys the device before the folder is
// looked at, and then neither o.txt nor a temporary file may be there.
TEST(FileOutput, UncommittedDeviceRemovesItsTemporaryFile) {
    TempDirT dir;
    {
        FileOutputC file;
        file.setFileName(dir.file("o.txt").c_str());
        ASSERT_EQ(file.open(), 1);
        EXPECT_EQ(file.writeLine(u"x"), 1);
        EXPECT_EQ(file.close(), 1);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(FileOutput, AppendKeepsTheOldContentFirst) {
    TempDirT dir;
    WriteFile(dir.file("o.txt"), "old\r\n");
    FileOutputC file;
    file.setFileName(dir.file("o.txt").c_str());
    // The setting stays over the following rounds of open, close and commit on the same device,
    // until it is switched off below.
    file.setAppend(1);
    ASSERT_EQ(file.open(), 1);
    EXPECT_EQ(file.writeLine(u"new\n"), 1);
    EXPECT_EQ(file.close(), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(ReadFile(dir.file("o.txt")), "old\r\nnew\r\n");
    // A run whose last line has no line break: appended, it gets one, so that the next
    // appended run starts a line of its own; written anew, it stays as the run wrote it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(file.open(), 1);
        EXPECT_EQ(file.writeLine(u"a\nb"), 1);
        EXPECT_EQ(file.close(), 1);
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(ReadFile(dir.file("o.txt")), "old\r\nnew\r\na\r\nb\r\na\r\nb\r\n");
    // A run that writes nothing adds nothing.
    ASSERT_EQ(file.open(), 1);
    EXPECT_EQ(file.close(), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(ReadFile(dir.file("o.txt")), "old\r\nnew\r\na\r\nb\r\na\r\nb\r\n");
    // From the next open on, the output is written anew: the old lines are gone, and the last line
    // keeps its missing line break.
    file.setAppend(0);
    ASSERT_EQ(file.open(), 1);
    EXPECT_EQ(file.writeLine(u"a\nb"), 1);
    EXPECT_EQ(file.close(), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(ReadFile(dir.file("o.txt")), "a\r\nb");
}

}  // namespace
}  // namespace TBX::TEST
