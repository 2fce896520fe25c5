// The converter object of the command line. The conversion of one job and the job list
// come with the database stack; until then both report a failed conversion (1).
#pragma once

#include <cstdint>

class TabrixPC {
public:
    TabrixPC() = default;
    virtual ~TabrixPC() = default;
    TabrixPC(const TabrixPC&) = delete;
    TabrixPC& operator=(const TabrixPC&) = delete;

    // Converts one job; returns an exit code (0, 1, 3, 4, 5, 10, 13 or 14).
    virtual int32_t convertJob(const char* jobName, const char* formatFile,
                               const char* outputFile, const char* databaseLocation,
                               const char* geoidLocation, const char* lgrmLocation,
                               int16_t sorting, int16_t highestPointClass,
                               int16_t pointClassFilter, int16_t append,
                               int16_t setupMeasurements);

    // Writes the list of the jobs in the folder into the file; returns an exit code
    // (0, 1, 3, 7, 9 or 16).
    int32_t writeJobList(const char* jobFolder, const char* jobListFile);
};
