#include "TabrixPC_Main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "Bss_Os/BSS_OS_Sync.h"
#include "TabrixPC.h"
#include "TabrixPC_Dev.h"
#include "TabrixPC_Failure.h"
#include "TabrixPC_Options.h"
#include "TabrixPC_Texts.h"
#include "project/KS7_JobLock.h"
#include "project/KS7_SharedTable.h"

namespace {

constexpr size_t kMaxJobFolder = 169;

bool g_storeReady = false;
// The system's error of the failed set-up (0 when it gave none).
int g_storeErrno = 0;

// Whether the record store was set up; otherwise prints the error of code 5. A mode asks
// where it first needs the store, after the checks of its options.
bool StoreReady() {
    if (g_storeReady) return true;
    printText(std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::CodeText(5) + "\n");
    std::string cause = "the process set-up of the record store failed";
    if (g_storeErrno == EFBIG)
        // The process's file-size limit, not the runtime folder, is in the way.
        cause += ": " + TabrixFailure::ErrnoText(EFBIG) + " (its shared table " + KS7_SharedTableName() +
                 " is larger than the file-size limit, ulimit -f)";
    else if (!KS7_SharedTableFailure().empty())
        // The table's own failure names its file and the system's cause.
        cause += ": " + KS7_SharedTableFailure();
    else if (g_storeErrno != 0)
        cause += ": " + TabrixFailure::ErrnoText(g_storeErrno) + " (its shared table " + KS7_SharedTableName() +
                 " or a file of the runtime folder could not be made, opened or written; see XDG_RUNTIME_DIR)";
    else
        cause += " (its shared table could not be created or opened; see XDG_RUNTIME_DIR)";
    TabrixFailure::Note("record store", BSS::OS::PrivateRuntimeDir().empty() ? "the runtime folder"
                                                                            : BSS::OS::PrivateRuntimeDir(),
                        cause);
    return false;
}

void PrintError(int32_t code) {
    printText(std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::CodeText(code) + "\n");
}

// PathFileExistsA: true for an existing file or folder.
bool PathExists(const std::string& path) { return !path.empty() && BSS::OS::Exists(path); }

// The folder of a file name: everything before its last separator ("\" or "/"); a bare
// name lies in the current folder.
std::string FolderOf(const std::string& file) {
    const size_t sep = file.find_last_of("\\/");
    if (sep == std::string::npos) return ".";
    return sep == 0 ? file.substr(0, 1) : file.substr(0, sep);
}

// Why a path is not there: errno's text of the look-up.
std::string MissingCause(const std::string& path) {
    if (path.empty()) return "no name given";
    return TabrixFailure::ErrnoText(ENOENT);
}

constexpr const char* kNoExtension = "the name does not end in a three-character extension";
const std::string kNoFormatExtension = std::string(kNoExtension) + " such as \".frt\"";

// An optional location (geoid, LGRM): when it exists it must end in an extension; when it
// does not exist it must be empty.
bool OptionalLocationOk(const std::string& location, const char* what) {
    if (PathExists(location)) {
        if (checkFileExtension(location)) return true;
        TabrixFailure::Note(what, location, kNoExtension);
        return false;
    }
    if (location.empty()) return true;
    TabrixFailure::Note(what, location, MissingCause(location));
    return false;
}

// The job folder as the store names it must fit the store's 169 characters.
bool JobFolderFits(const std::string& location) {
    const std::string folder = TabrixPC::storeFolder(location.c_str());
    if (location.size() <= kMaxJobFolder && folder.size() <= kMaxJobFolder) return true;
    TabrixFailure::Note("job folder", folder,
                        "the path has " + std::to_string(std::max(folder.size(), location.size())) +
                            " characters; the record store takes at most " + std::to_string(kMaxJobFolder));
    return false;
}

int32_t RunJobList(const CommandLineOptionsC& o) {
    TabrixPC converter;
    if (!JobFolderFits(o.databaseLocation)) {
        PrintError(15);
        waitForKey();
        return 15;
    }
    if (!StoreReady()) return 5;
    const int32_t r = converter.writeJobList(o.databaseLocation.c_str(), o.jobListFile.c_str());
    if (r == 1 || r == 3 || r == 7 || r == 9 || r == 16) {
        PrintError(r);
        return r;
    }
    printText(std::string(TabrixTexts::kExitCodeTexts[0]) + "\n");
    return 0;
}

int32_t RunConversion(const CommandLineOptionsC& o) {
    // The store names the job folder in at most 169 characters, as in mode 1: a longer one
    // is refused with 15 before anything else, not left to fail as a database error.
    if (!JobFolderFits(o.databaseLocation)) {
        PrintError(15);
        return 15;
    }
    if (!PathExists(o.databaseLocation)) {
        PrintError(7);
        TabrixFailure::Note("job folder", o.databaseLocation, MissingCause(o.databaseLocation));
        return 7;
    }
    if (!PathExists(o.formatFile) || !checkFileExtension(o.formatFile)) {
        PrintError(6);
        TabrixFailure::Note("format file", o.formatFile,
                            PathExists(o.formatFile) ? kNoFormatExtension : MissingCause(o.formatFile));
        return 6;
    }
    if (!OptionalLocationOk(o.geoidLocation, "geoid file")) {
        PrintError(11);
        return 11;
    }
    if (!OptionalLocationOk(o.lgrmLocation, "LGRM file")) {
        PrintError(12);
        return 12;
    }
    if (const std::string folder = FolderOf(o.outputFile); !PathExists(folder)) {
        PrintError(8);
        TabrixFailure::Note("output folder", folder, MissingCause(folder));
        return 8;
    }
    if (!StoreReady()) return 5;
    TabrixPC converter;
    const int32_t r = converter.convertJob(
        o.jobName.c_str(), o.formatFile.c_str(), o.outputFile.c_str(), o.databaseLocation.c_str(),
        o.geoidLocation.c_str(), o.lgrmLocation.c_str(), o.sorting, o.highestPointClass,
        o.pointClassFilter, o.append, o.setupMeasurements);
    if (r == 1 || r == 3 || r == 4 || r == 5 || r == 10 || r == 13 || r == 14) {
        PrintError(r);
        return r;
    }
    printText(std::string(TabrixTexts::kExitCodeTexts[0]) + "\n");
    return 0;
}

int32_t RunDeveloperBatch(const CommandLineOptionsC& o) {
    const std::string& project = o.databaseLocation;
    if (!PathExists(project)) {
        printText(project + "\n" + "Projectpath does not exist!\n");
        TabrixFailure::Note("project folder", project, MissingCause(project));
        waitForKey();
        return 7;
    }
    std::string outputFolder = o.outputFile;
    if (outputFolder.empty()) outputFolder = project + TabrixTexts::kOutputFolder;
    if (!o.formatFile.empty()) {
        const std::string format = project + TabrixTexts::kFormatFolder + "\\" + o.formatFile;
        if (!PathExists(format) || !checkFileExtension(format)) {
            printText(format + "\n");
            PrintError(6);
            TabrixFailure::Note("format file", format, PathExists(format) ? kNoFormatExtension : MissingCause(format));
            waitForKey();
            return 6;
        }
    }
    const std::string jobFolder = project + TabrixTexts::kJobFolder;
    if (jobFolder.size() > kMaxJobFolder) {
        PrintError(15);
        TabrixFailure::Note("job folder", jobFolder,
                            "the path has " + std::to_string(jobFolder.size()) +
                                " characters; the record store takes at most " + std::to_string(kMaxJobFolder));
        waitForKey();
        return 15;
    }
    if (!StoreReady()) return 5;
    // A batch that cannot log its failed runs is refused before it writes anything: the job
    // list and the outputs stay as they were.
    if (const std::string why = TabrixPCDev::LogOpenProblem(outputFolder, project); !why.empty()) {
        printText(TabrixPCDev::LogFileIn(outputFolder) + "\n");
        PrintError(3);
        TabrixFailure::Note("batch log", TabrixPCDev::LogFileIn(outputFolder),
                            "cannot be opened: " + why + ": refused, nothing was written");
        waitForKey();
        return 3;
    }
    // The job list of the project, then every job with every format file.
    const std::string jobList = outputFolder + TabrixTexts::kJobListFile;
    printText("Writing Joblist: " + jobList + "\n");
    int32_t listed = 0;
    int32_t notRead = 0;
    {
        auto lister = std::make_unique<TabrixPC>();
        listed = lister->writeJobList(jobFolder.c_str(), jobList.c_str());
        notRead = lister->jobsNotRead();
    }
    printText(exitCodeText(listed) + "\n");
    TabrixPCDev batch(outputFolder, project);
    // The exit status says whether everything asked for was done: the job list's code when
    // it failed, 1 when a conversion failed (each named on standard error as it failed).
    if (listed != 0) {
        printText("Writing Joblist failed, cannot continue!\n");
        waitForKey();
        return listed;
    }
    // Jobs the list could not read (named above) are not all done either: the batch goes on
    // with the others, logs them and ends with 1.
    if (notRead != 0) batch.logJobsNotRead(notRead);
    const std::string format =
        o.formatFile.empty() ? std::string() : project + TabrixTexts::kFormatFolder + "\\" + o.formatFile;
    const int32_t failed = batch.convertAllJobs(format.c_str(), o.sorting, o.highestPointClass,
                                                o.pointClassFilter, o.setupMeasurements);
    printText("\nGeneration finished!\n");
    if (failed == 0 && notRead == 0 && !batch.logRefused() && batch.logOpenError().empty()) return 0;
    std::string why;
    if (failed != 0) why = std::to_string(failed) + (failed == 1 ? " conversion" : " conversions") + " failed";
    if (notRead != 0)
        why += (why.empty() ? "" : "; ") + std::to_string(notRead) + (notRead == 1 ? " job" : " jobs") +
               " of the job list could not be read";
    if (batch.logRefused()) why += (why.empty() ? "" : "; ") + std::string("its log was refused");
    if (!batch.logOpenError().empty())
        why += (why.empty() ? "" : "; ") + std::string("its log could not be opened (") + batch.logOpenError() + ")";
    TabrixFailure::Note("batch", project, why + " (named above; logged in " + batch.logFile() + ")");
    return 1;
}

// The line a stop prints on standard error, as every status but 0 has one: fixed bytes in
// static storage, written with one write(2). Nothing here allocates, locks or reads the
// locale, whatever the other threads hold (the heap's lock, stdio's) and whatever the
// process's end has already destroyed.
struct StopLineT {
    int signal;
    const char* line;
    size_t size;
};
template <size_t N>
constexpr StopLineT StopLine(int signal, const char (&line)[N]) {
    return {signal, line, N - 1};
}
constexpr StopLineT kStopLines[] = {
    StopLine(SIGINT, "TabrixPC: stopped: SIGINT: the run was stopped by the signal (exit 130)\n"),
    StopLine(SIGTERM, "TabrixPC: stopped: SIGTERM: the run was stopped by the signal (exit 143)\n"),
    StopLine(SIGHUP, "TabrixPC: stopped: SIGHUP: the run was stopped by the signal (exit 129)\n"),
};
static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1, "the lines name 128 plus the signal's number");

void WriteStopLine(int signal) {
    for (const StopLineT& s : kStopLines)
        if (s.signal == signal) (void)!::write(STDERR_FILENO, s.line, s.size);
}

// A stop by SIGINT, SIGTERM or SIGHUP removes the run's private temporary files (the output
// in the making, a job list in the making: the old files stay as they were), gives up the
// record store's shared table (the last process removes it) and ends the process with 128
// plus the signal's number, as a shell reports a stopped program. The signals are blocked
// in every thread and taken by one thread of their own, which may do what a signal handler
// may not (wait for the shared table's lock).
void StartStopThread() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller set to be ignored (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaddset(&stops, s);
    }
    if (::pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return;
    auto stop = [stops] {
        int signal = 0;
        while (::sigwait(&stops, &signal) != 0) {
        }
        BSS::OS::RemoveTemporariesOnStop();
        // A stop at "Press any key to continue!" leaves the terminal with echo and line mode on.
        BSS::OS::RestoreTerminalOnSignal();
        KS7_LeaveSharedTableOnStop();
        WriteStopLine(signal);
        ::_exit(128 + signal);
    };
    try {
        std::thread(stop).detach();
    } catch (const std::system_error&) {
        // No thread: the signals end the process as they would without a handler.
        ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    }
}

// A busy time the environment gives that the record store does not take as it stands is
// named: a value that is not a whole number of milliseconds falls back to the default, a
// larger one than the store waits is cut.
void WarnOfBusyTimeout() {
    const char* text = std::getenv("TABRIX_BUSY_TIMEOUT");
    if (!text || !*text) return;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    const int32_t used = KS7_JobLockBusyTimeout();
    std::string why;
    if (end == text || *end != 0 || value < 0)
        why = "is not a whole number of milliseconds: the default " + std::to_string(used) + " is used";
    else if (errno == ERANGE || value > used)
        why = "is more than the longest wait, " + std::to_string(used) + " ms: " + std::to_string(used) + " is used";
    if (!why.empty()) TabrixFailure::Report("warning", std::string("TABRIX_BUSY_TIMEOUT \"") + text + "\"", why);
}

int32_t RunMode(int32_t argc, char** argv) {
    if (argc < 2) {
        printHelp();
        return 0;
    }
    CommandLineOptionsC options(argc, argv);
    const int32_t parsed = options.parseOptions();
    if (parsed == 2) return 2;
    if (parsed == 1) return 0;
    switch (options.selectMode()) {
        case 1: return RunJobList(options);
        case 2: return RunConversion(options);
        case 3: return RunDeveloperBatch(options);
        default:
            PrintError(2);
            TabrixFailure::Note("options", "",
                                "no mode fits: a job list takes /p and /l; a conversion takes /j, /f, /o "
                                "and /p without /l");
            return 2;
    }
}

}  // namespace

int32_t TabrixPCMain(int32_t argc, char** argv) {
    // A write past the file-size limit fails (EFBIG) instead of ending the process, so that
    // the run ends with its code, keeps the old output and removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    StartStopThread();
    TabrixFailure::Clear();
    // The record store's process set-up (the process-shared project table) comes before
    // anything else. Every mode needs it: without it each store call would answer 3356, so
    // a mode that reaches the store ends with 5 instead (see StoreReady).
    errno = 0;
    g_storeReady = KS7_InitProcess(true);
    g_storeErrno = g_storeReady ? 0 : errno;
    WarnOfBusyTimeout();
    const int32_t code = RunMode(argc, argv);
    std::fflush(stdout);
    TabrixFailure::Print(code);
    return code;
}
