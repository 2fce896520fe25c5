// The converter object of the command line: the conversion of one job (mode 2 and each run
// of the developer batch) and the job list (mode 1 and the start of the batch).
//
// A conversion never writes the job database (its transaction is only aborted), never
// leaves a half-written output (the controller replaces the output only after a complete
// run; an appending run appends only a complete output) and keeps nothing from an earlier
// conversion of the same object but the coordinate-system member it replaces.
#pragma once

#include <cstdint>
#include <string>

#include "transformations/CVT_TransformationSet.h"

namespace ODM {
class DbDatabaseInfoC;
}

class TabrixPC {
public:
    TabrixPC() = default;
    virtual ~TabrixPC() = default;
    TabrixPC(const TabrixPC&) = delete;
    TabrixPC& operator=(const TabrixPC&) = delete;

    // Converts one job; returns an exit code (0, 1, 3, 4, 5, 10, 13 or 14). A failure notes
    // its cause (TabrixPC_Failure.h).
    virtual int32_t convertJob(const char* jobName, const char* formatFile,
                               const char* outputFile, const char* databaseLocation,
                               const char* geoidLocation, const char* lgrmLocation,
                               int16_t sorting, int16_t highestPointClass,
                               int16_t pointClassFilter, int16_t append,
                               int16_t setupMeasurements);

    // The job folder as the store is given it: an existing relative folder becomes absolute.
    static std::string storeFolder(const char* location);

    // The first job of the name in the folder (exact case): 15 found (its database name
    // filled), 4 not a plain job, 10 not found, 5 a database error.
    int32_t findJob(const char* databaseLocation, const char* jobName, std::string& databaseName);
    // Appends the lines of the temporary output (each with CR LF; a last line without a
    // line break gets one, and nothing follows a last line break) to the output, streaming
    // both into a private file that replaces the output; removes the temporary file. 0, or
    // 3 when a file cannot be read or the output cannot be replaced (it is then untouched).
    static int32_t appendTempOutput(const char* tempFile, const char* outputFile);

    // The field-file names of the geoid and LGRM models of the job's first set (left as they
    // were when it has none); 0, or 5 when the database cannot be opened (`cause`, when
    // given, then receives the database error).
    int32_t readModelFileNames(std::string& geoidFile, std::string& lgrmFile,
                               const char* databaseName, const char* jobFolder, std::string* cause = nullptr);

    // One line of the job list: seven quoted fields (job name, DD/MM/YYYY, the two texts with
    // every LF of the second a blank and one trailing blank cut, the geoid and LGRM file
    // names, the database name), each ended by ";", and CR LF.
    static std::string jobListLine(const ODM::DbDatabaseInfoC& info, const std::string& geoidFile,
                                   const std::string& lgrmFile);

    // Writes the list of the jobs in the folder into the file; returns an exit code
    // (0, 1, 3, 7, 9 or 16). A bare file name lies in the current folder.
    int32_t writeJobList(const char* jobFolder, const char* jobListFile);
    // The jobs the last job list could not read, each named on standard error: left out, or
    // listed without the geoid and LGRM files it could not read.
    int32_t jobsNotRead() const { return m_jobsNotRead; }

    // The job's coordinate system (TBX_CoordSys.h): 0 or 13 / 0 or 14; a model without a
    // location sets use-defaults.
    int32_t checkGeoidModel(const char* geoidLocation);
    int32_t checkLgrmModel(const char* lgrmLocation);
    // Replaces the coordinate-system member by the default system.
    void setDefaultTransformationSet();

    CVT::TransformationSetC& coordinateSystem() { return m_coordSys; }
    bool usesDefaults() const { return m_useDefaults; }

protected:
    CVT::TransformationSetC m_coordSys;
    bool m_useDefaults = false;
    int32_t m_jobsNotRead = 0;
};
