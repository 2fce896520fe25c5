// The converter object of the command line. The conversion of one job and the job list
// come with the database stack; until then both report a failed conversion (1).
#pragma once

#include <cstdint>

#include "transformations/CVT_TransformationSet.h"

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
};
