#include "TabrixPC_Main.h"

#include <csignal>
#include <memory>
#include <string>

#include "Bss_Os/BSS_OS_Path.h"
#include "TabrixPC.h"
#include "TabrixPC_Dev.h"
#include "TabrixPC_Options.h"
#include "TabrixPC_Texts.h"
#include "project/KS7_SharedTable.h"

namespace {

constexpr size_t kMaxJobFolder = 169;

bool g_storeReady = false;

// Whether the record store was set up; otherwise prints the error of code 5. A mode asks
// where it first needs the store, after the checks of its options.
bool StoreReady() {
    if (g_storeReady) return true;
    printText(std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::CodeText(5));
    return false;
}

void PrintError(int32_t code) {
    printText(std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::CodeText(code));
}

// PathFileExistsA: true for an existing file or folder.
bool PathExists(const std::string& path) { return !path.empty() && BSS::OS::Exists(path); }

// The folder of a file name: everything before its last separator ("\" or "/"), or the
// whole name when it has none.
std::string FolderOf(const std::string& file) {
    const size_t sep = file.find_last_of("\\/");
    return sep == std::string::npos ? file : file.substr(0, sep);
}

// An optional location (geoid, LGRM): when it exists it must end in an extension; when it
// does not exist it must be empty.
bool OptionalLocationOk(const std::string& location) {
    if (PathExists(location)) return checkFileExtension(location);
    return location.empty();
}

int32_t RunJobList(const CommandLineOptionsC& o) {
    TabrixPC converter;
    if (o.databaseLocation.size() > kMaxJobFolder) {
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
    printText(TabrixTexts::kExitCodeTexts[0]);
    return 0;
}

int32_t RunConversion(const CommandLineOptionsC& o) {
    if (!PathExists(o.databaseLocation)) {
        PrintError(7);
        return 7;
    }
    if (!PathExists(o.formatFile) || !checkFileExtension(o.formatFile)) {
        PrintError(6);
        return 6;
    }
    if (!OptionalLocationOk(o.geoidLocation)) {
        PrintError(11);
        return 11;
    }
    if (!OptionalLocationOk(o.lgrmLocation)) {
        PrintError(12);
        return 12;
    }
    if (!PathExists(FolderOf(o.outputFile))) {
        PrintError(8);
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
    printText(TabrixTexts::kExitCodeTexts[0]);
    return 0;
}

int32_t RunDeveloperBatch(const CommandLineOptionsC& o) {
    const std::string& project = o.databaseLocation;
    if (!PathExists(project)) {
        printText(project + "\n" + "Projectpath does not exist!\n");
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
            waitForKey();
            return 6;
        }
    }
    const std::string jobFolder = project + TabrixTexts::kJobFolder;
    if (jobFolder.size() > kMaxJobFolder) {
        PrintError(15);
        waitForKey();
        return 15;
    }
    if (!StoreReady()) return 5;
    // The job list of the project, then every job with every format file.
    const std::string jobList = outputFolder + TabrixTexts::kJobListFile;
    printText("Writing Joblist: " + jobList + "\n");
    int32_t listed = 0;
    {
        auto lister = std::make_unique<TabrixPC>();
        listed = lister->writeJobList(jobFolder.c_str(), jobList.c_str());
    }
    printText(exitCodeText(listed) + "\n");
    TabrixPCDev batch(outputFolder, project);
    if (listed == 0) {
        const std::string format =
            o.formatFile.empty() ? std::string() : project + TabrixTexts::kFormatFolder + "\\" + o.formatFile;
        batch.convertAllJobs(format.c_str(), o.sorting, o.highestPointClass, o.pointClassFilter,
                             o.setupMeasurements);
        printText("\nGeneration finished!\n");
    } else {
        printText("Writing Joblist failed, cannot continue!\n");
        waitForKey();
    }
    return 0;
}

}  // namespace

int32_t TabrixPCMain(int32_t argc, char** argv) {
    // A write past the file-size limit fails (EFBIG) instead of ending the process, so that
    // the run ends with its code, keeps the old output and removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // The record store's process set-up (the process-shared project table) comes before
    // anything else. Every mode needs it: without it each store call would answer 3356, so
    // a mode that reaches the store ends with 5 instead (see StoreReady).
    g_storeReady = KS7_InitProcess(true);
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
            return 2;
    }
}
