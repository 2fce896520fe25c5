// The developer batch (mode 3): every job of the project's job list converted with every
// format file of the project (or the one named), once per open combination of sorting and
// highest point class; each run announced on the console, each failed run logged in the
// overview log of the output folder and named, with its cause, on standard error.
//
// Names read back from the job list (a file others may edit) never leave their folders: a
// job name holding "/", "\" or ".." is logged with 8 and not converted, such a geoid or
// LGRM name gives 11 or 12 for every run of the job. Lines not in the job-list format are
// skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TabrixPC.h"

class TabrixPCDev : public TabrixPC {
public:
    TabrixPCDev(std::string outputFolder, std::string projectFolder);
    ~TabrixPCDev() override;

    // The number of runs that failed (each named on standard error as it fails).
    int32_t convertAllJobs(const char* formatFile, int16_t sorting, int16_t highestPointClass,
                           int16_t pointClassFilter, int16_t setupMeasurements);
    // The ".frt" files (any case) of the project's format folder, sorted by name.
    void collectFormatFiles();
    // 0 when the line is a job-list line (job, geoid and LGRM file taken), else 1.
    int32_t parseJobListLine(const std::string& line);
    // 0 when the run succeeded, else its exit code.
    int32_t convertAndLog(const std::string& formatFile, int16_t sorting, int16_t highestPointClass,
                          int16_t pointClassFilter, int16_t setupMeasurements);
    // The overview log of the failed runs.
    std::string logFile() const;
    static std::string LogFileIn(const std::string& outputFolder);
    // Why the overview log of the batch into outputFolder (of the project projectFolder)
    // cannot be opened for writing: the system's cause (errno), or empty when it can, when
    // its folder is missing (the job list names that) or when its name leads to a file of
    // the store (the batch names that and goes on without it). Asked before the batch
    // writes anything; a log that does not exist yet is made, empty, as the batch makes it.
    static std::string LogOpenProblem(const std::string& outputFolder, const std::string& projectFolder);
    // The system's cause when the log could not be opened when the batch began, else empty.
    const std::string& logOpenError() const { return m_logOpenError; }
    // Whether the log was refused (named on standard error): its name leads to a file of the
    // store. The batch did not do all.
    bool logRefused() const { return m_logRefused; }
    // Logs that the job list could not read this many jobs (named on standard error as it
    // met them): the batch did not do all, and the log says so.
    void logJobsNotRead(int32_t count);

    const std::vector<std::string>& formatFiles() const { return m_formatFiles; }
    const std::string& jobName() const { return m_jobName; }
    const std::string& geoidFile() const { return m_geoidFile; }
    const std::string& lgrmFile() const { return m_lgrmFile; }

private:
    std::string m_projectFolder;
    std::string m_outputFolder;
    std::string m_jobFolder;
    std::vector<std::string> m_formatFiles;
    bool m_failed = false;
    bool m_logRefused = false;
    std::string m_logOpenError;
    std::string m_jobName;
    std::string m_geoidFile;
    std::string m_lgrmFile;
    // A name of the job-list line that would leave its folder: its exit code (8, 11, 12).
    int32_t m_badName = 0;
    FILE* m_log = nullptr;
};
