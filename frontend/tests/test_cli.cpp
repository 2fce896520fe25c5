// The built program as a user runs it: standard output and exit code for help, version,
// each option error and the failed check of each mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the built program in a child process and compares its whole standard output and exit code
// with fixed texts. RunProgram forks, execs and collects both into a RunResult; the fixture gives
// each test a fresh temporary folder with a database folder, format files, a geoid model and a
// project. Most tests are tables of argument lists with the expected text and code. Where several
// checks could apply, a row breaks one and keeps the earlier ones satisfied, so the tables also
// pin down the order of the checks.
struct RunResult {
    std::string out;
    int code = -1;
};

// Runs the program in `cwd` with standard input not a terminal, with `env` set.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd = "/",
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int pipeFd[2];
    // A non-fatal check, because gtest's ASSERT macros need a function returning void and this one
    // returns a result.
    EXPECT_EQ(pipe(pipeFd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes into the pipe; standard error stays that of the test run, so
        // its text never enters the comparison. Both original descriptors are closed after the
        // copy, which leaves the child with descriptor 1 as its one write end.
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        // Reading /dev/null gives end of file at once, so a program that asks for a key cannot
        // hang the test.
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // Set after the fork, so the variables reach this child only and later runs start from the
        // unchanged environment. The last argument 1 replaces a value already set.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // execv wants writable char pointers, while args is const, hence the copies. The pointers
        // stay valid because neither program nor copy changes between here and execv, and the list
        // must end with a null pointer.
        std::vector<char*> argv;
        std::string program = TABRIXPC_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stream buffers inherited
        // from the test process, which would otherwise run or print twice; 127 is none of the
        // program's own codes.
        _exit(127);
    }
    // The parent has to drop its write end before reading: read returns 0 only when every write
    // end is closed, so the loop would otherwise never finish.
    close(pipeFd[1]);
    RunResult r;
    char buf[4096];
    // The output is drained before waitpid. In the other order a child that fills the pipe would
    // block in write while the parent waits for it to exit.
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which no expected code equals.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Compared byte for byte, so spaces, blank lines and the final line end all count.
const char* const kHelp =
    "\n"
    "----------------------------------\n"
    " Tabrix-PC - Vorla Kelvaro\n"
    " Version: 3.47\n"
    " Date:    01.04.2011\n"
    "----------------------------------\n"
    "\n"
    "Tabrix-PC creates an ASCII file from a JOX database\n"
    "\n"
    "\n"
    "\n"
    "possible options:\n"
    "\n"
    " /a Append/Overwrite Output\n"
    "                             0: Overwrite (default)\n"
    "                             1: Append\n"
    " /c \"LGRMLocation\"         The location (path) of the LGRM file\n"
    " /f \"FormatFile\"           The format file (path and filename) to be used\n"
    "                             in conversion\n"
    " /g \"GeoidLocation\"        The location (path) of the geoid file\n"
    " /k PointClassFilter         Filter for specific point class combinations\n"
    "                             1  : NONE\n"
    "                             2  : CTRL\n"
    "                             4  : ADJ\n"
    "                             8  : REF\n"
    "                             16 : AVGE\n"
    "                             32 : MEAS\n"
    "                             64 : NAV\n"
    "                             128: EST\n"
    " /l \"JoblistFile\"          A temporary file (path and filename), which contains\n"
    "                             a list of jobs from the location of the databases\n"
    " /j \"JobName\"              The name of the job\n"
    " /o \"OutputFile\"           The output file (path and filename) to be created\n"
    " /p \"DatabaseLocation\"     The location (path) of the databases\n"
    " /r HighestPointClassFilter  Filter for highest point class\n"
    "                             0: Highest point class (default)\n"
    "                             1: All point classes\n"
    " /s Sorting                  The type of sorting used\n"
    "                             0: Forward time (default)\n"
    "                             1: Database Id\n"
    " /t SetupMeasurements        Kind of Setup measurements output\n"
    "                             0: All Blocks (default)\n"
    "                             1: Setup only\n"
    " /v Version                  Shows the Tabrix-PC version number\n"
    " /? Information\n"
    "\n"
    "\n"
    "return codes:\n"
    "\n"
    " 0:  Conversion OK\n"
    " 1:  Conversion failed\n"
    " 2:  Invalid or too much options\n"
    " 3:  File generation failed\n"
    " 4:  Wrong job type\n"
    " 5:  Database could not be accessed\n"
    " 6:  Format file could not be found\n"
    " 7:  Job path does not exist\n"
    " 8:  Location for output file does not exist\n"
    " 9:  Location for joblist file does not exist\n"
    " 10: Job not found\n"
    " 11: Geoid file not found\n"
    " 12: LGRM file not found\n"
    " 13: Wrong Geoid model\n"
    " 14: Wrong LGRM model\n"
    " 15: Path for JOX-Folder is too long (more than 169 characters)\n"
    " 16: No Jobs found\n"
    "\n"
    "Press any key to continue!\n";

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the six X characters in place. If it fails, the
        // assertion leaves SetUp and gtest skips the test body.
        char tmpl[] = "/tmp/tabrixcliXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        db = dir + "/jobs";
        mkdir(db.c_str(), 0700);
        format = dir + "/format.frt";
        Touch(format);
        // Inputs for the format check: one name with no extension at all, and one whose whole name
        // is four characters.
        Touch(dir + "/noext");
        Touch(dir + "/a.ft");
        mkdir((dir + "/geoidfolder").c_str(), 0700);
        Touch(dir + "/model.ggf");
        mkdir((dir + "/proj").c_str(), 0700);
        mkdir((dir + "/proj/CONVERT").c_str(), 0700);
        Touch(dir + "/proj/CONVERT/f.frt");
    }
    // gtest calls this after a failed assertion too, so whatever a test adds under dir goes with
    // it.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Leaves a file of one byte, replacing earlier content; the temporary stream is closed at the
    // end of the statement, before the program can look at the file.
    static void Touch(const std::string& p) { std::ofstream(p) << "x"; }

    // Builds a complete conversion call. The positions matter: ConversionModeChecks prints
    // args[3], the format file, and args[5], the output file, when a row fails, and extra options
    // are therefore appended at the end.
    std::vector<std::string> Mode2(const std::string& dbArg, const std::string& fmt,
                                   const std::string& out) {
        return {"/j", "job", "/f", fmt, "/o", out, "/p", dbArg};
    }

    std::string dir, db, format;
};

// Two spaces follow the colon here, whereas the message for a bad option value has one space and
// ends with a blank before the line end.
const char* const kInvalid = "Error 2:  Invalid or too much options\n";

TEST_F(Cli, HelpAndVersion) {
    RunResult none = RunProgram({});
    EXPECT_EQ(none.out, kHelp);
    EXPECT_EQ(none.code, 0);
    // Help wins over the other options given with it, even though "/p" alone fits no mode.
    RunResult q = RunProgram({"/p", "x", "/?"});
    EXPECT_EQ(q.out, kHelp);
    EXPECT_EQ(q.code, 0);
    // The capital letter shows that option letters are accepted in either case.
    RunResult v = RunProgram({"/V"});
    EXPECT_EQ(v.out, "\nVersion= 3.47\nPress any key to continue!\n");
    EXPECT_EQ(v.code, 0);
}

TEST_F(Cli, OptionErrors) {
    // The /k rows sit on the edges of the filter: its eight flags 1 to 128 add up to 255, so 0 and
    // 256 are refused as values, while 255 is read and fails only later. "/r" as the last argument
    // has no value and gets the value error.
    struct Case {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"-p", "x"}, kInvalid},
        {{"/q"}, kInvalid},
        {{"/p", "x", "/s", "1", "y"}, kInvalid},
        {{"/k", "0"}, "Error 2: invalid value for option /k \n"},
        {{"/k", "256"}, "Error 2: invalid value for option /k \n"},
        {{"/a", "2"}, "Error 2: invalid value for option /a \n"},
        {{"/p", "x", "/r"}, "Error 2: invalid value for option /r \n"},
        // Parsed, but no mode fits.
        {{"/k", "255"}, kInvalid},
        {{"/a", "x"}, "Error 2: invalid value for option /a \n"},  // refused, not read as 0
        {{"/j", "j", "/f", "f", "/o", "o", "/p", "p", "/l", "l"}, kInvalid},
        {{"/p", "p", "/d", "dev"}, kInvalid},
    };
    for (const Case& c : cases) {
        RunResult r = RunProgram(c.args);
        // The argument count tells apart rows starting alike: the "/p" rows have 5, 3 and 4
        // arguments.
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(r.code, 2);
    }
}

TEST_F(Cli, JobListMode) {
    // The two sides of the limit. Neither folder exists, so code 15 for 170 characters shows that
    // the length is checked before existence, and code 7 for 169 shows that this length still
    // passes.
    const std::string p169(169, 'p');
    const std::string p170(170, 'p');
    RunResult longPath = RunProgram({"/p", p170, "/l", "list.txt"});
    EXPECT_EQ(longPath.out, "Error 15: Path for JOX-Folder is too long (more than 169 characters)\n");
    EXPECT_EQ(longPath.code, 15);
    // Past its checks the job list needs the folder to exist.
    RunResult ok = RunProgram({"/p", p169, "/l", "list.txt"});
    EXPECT_EQ(ok.out, "Error 7:  Job path does not exist\n");
    EXPECT_EQ(ok.code, 7);
}

TEST_F(Cli, ConversionModeChecks) {
    const std::string out = dir + "/out.txt";
    struct Case {
        std::vector<std::string> args;
        const char* out;
        int code;
    } cases[] = {
        {Mode2(dir + "/missing", format, out), "Error 7:  Job path does not exist\n", 7},
        {Mode2(db, dir + "/missing.frt", out), "Error 6:  Format file could not be found\n", 6},
        {Mode2(db, dir + "/noext", out), "Error 6:  Format file could not be found\n", 6},
        {[&] {
             // The geoid path exists but is a folder, which must count as not found just like the
             // absent file in the next row.
             auto a = Mode2(db, format, out);
             a.insert(a.end(), {"/g", dir + "/geoidfolder"});
             return a;
         }(),
         "Error 11: Geoid file not found\n", 11},
        {[&] {
             auto a = Mode2(db, format, out);
             a.insert(a.end(), {"/g", dir + "/missing.ggf"});
             return a;
         }(),
         "Error 11: Geoid file not found\n", 11},
        {[&] {
             // The geoid file is a valid path here, so the run gets past that check and fails on
             // the LGRM path, again a folder.
             auto a = Mode2(db, format, out);
             a.insert(a.end(), {"/g", dir + "/model.ggf", "/c", dir + "/geoidfolder"});
             return a;
         }(),
         "Error 12: LGRM file not found\n", 12},
        {Mode2(db, format, dir + "/nofolder/out.txt"),
         "Error 8:  Location for output file does not exist\n", 8},
        {Mode2(db, format, dir + "\\nofolder\\out.txt"),
         "Error 8:  Location for output file does not exist\n", 8},
        // Past its checks the conversion looks the job up: the folder holds none.
        {Mode2(db, format, out), "Error 10: Job not found\n", 10},
        {Mode2(db, format, dir + "\\out.txt"), "Error 10: Job not found\n", 10},
        {[&] {
             // One existing file serves for both options; the run then goes on to the job lookup.
             auto a = Mode2(db, format, out);
             a.insert(a.end(), {"/g", dir + "/model.ggf", "/c", dir + "/model.ggf"});
             return a;
         }(),
         "Error 10: Job not found\n", 10},
    };
    for (const Case& c : cases) {
        RunResult r = RunProgram(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[3] << " " << c.args[5];
        EXPECT_EQ(r.code, c.code);
    }
    // Relative names: a four-character format file passes the extension check; an output
    // name without a separator lies in the current folder (whether it exists or not).
    RunResult rel = RunProgram({"/j", "j", "/f", "a.ft", "/o", "jobs", "/p", "jobs"}, dir);
    EXPECT_EQ(rel.out, "Error 10: Job not found\n");
    RunResult relOut = RunProgram({"/j", "j", "/f", "a.ft", "/o", "out.txt", "/p", "jobs"}, dir);
    EXPECT_EQ(relOut.out, "Error 10: Job not found\n");
    EXPECT_EQ(relOut.code, 10);
}

// Without its process set-up (here: no private runtime folder for its shared table) the
// store would answer every call with 3356: each mode that reaches the store ends with 5
// after its own checks, and help and the checks before the store still answer as usual.
TEST_F(Cli, StoreSetUpFailure) {
    Touch(dir + "/runtime");  // a file where the runtime folder should be
    // Handed to the child through RunProgram; the test process keeps its own runtime folder.
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", dir + "/runtime"}};
    const char* const kNoStore = "Error 5:  Database could not be accessed\n";
    const struct {
        std::vector<std::string> args;
        const char* out;
        int code;
    } cases[] = {
        {Mode2(db, format, dir + "/out.txt"), kNoStore, 5},
        {{"/p", db, "/l", dir + "/list.txt"}, kNoStore, 5},
        {{"/p", dir + "/proj", "/d", "Dev"}, kNoStore, 5},
        {Mode2(dir + "/missing", format, dir + "/out.txt"), "Error 7:  Job path does not exist\n", 7},
    };
    for (const auto& c : cases) {
        const RunResult r = RunProgram(c.args, "/", env);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.code, c.code) << c.args[1];
    }
    // The failed job-list run must not leave an output file behind.
    EXPECT_FALSE(std::ifstream(dir + "/list.txt").good());
    EXPECT_EQ(RunProgram({"/?"}, "/", env).code, 0);
}

TEST_F(Cli, DeveloperModeChecks) {
    RunResult missing = RunProgram({"/p", dir + "/nothere", "/d", "Dev"});
    // This mode prints the path and its own sentence instead of the usual "Error 7:" text, yet
    // keeps code 7.
    EXPECT_EQ(missing.out, dir + "/nothere\nProjectpath does not exist!\n");
    EXPECT_EQ(missing.code, 7);
    RunResult fmt = RunProgram({"/p", dir + "/proj", "/d", "Dev", "/f", "g.frt"});
    // The program prints the path it built with backslashes, though the folder on disk was made
    // with a slash; the expected text must keep that mix.
    EXPECT_EQ(fmt.out, dir + "/proj\\CONVERT\\g.frt\nError 6:  Format file could not be found\n");
    EXPECT_EQ(fmt.code, 6);
    // The folder is really created, so the length is the one reason left to refuse it. The name
    // alone has 170 characters, over the limit whatever dir adds.
    const std::string longProject = dir + "/" + std::string(170, 'x');
    mkdir(longProject.c_str(), 0700);
    RunResult tooLong = RunProgram({"/p", longProject, "/d", "Dev"});
    EXPECT_EQ(tooLong.out, "Error 15: Path for JOX-Folder is too long (more than 169 characters)\n");
    EXPECT_EQ(tooLong.code, 15);
    // The project has no job folder: the job list fails, and mode 3 ends with its code.
    RunResult ok = RunProgram({"/p", dir + "/proj", "/d", "Dev", "/f", "f.frt"});
    // The format file f.frt exists in CONVERT, so the run passes the check that stopped g.frt and
    // gets as far as announcing the job list.
    EXPECT_EQ(ok.out, "Writing Joblist: " + dir + "/proj\\DATA\\JobList.txt\nError 7:  Job path does not "
                      "exist\nWriting Joblist failed, cannot continue!\n");
    EXPECT_EQ(ok.code, 7);
}

}  // namespace
