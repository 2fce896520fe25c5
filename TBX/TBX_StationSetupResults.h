// The station set-up results block: one application of a total-station set-up program prints
// as a set-up line, one line per OTS measurement, one per point result, a results line and an
// end line, each kind with a block id of its own per application type (10071 to 10078).
// The application iterator holds one per type; the record iterator embeds one (block id
// 10070, set to each application's type) and prints its lines as record types 121 to 133.
#pragma once

#include <cstdint>

#include "ODM_DbCollections.h"
#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace TBX {

// The station set-up application's values of its second generic result, read by the set-up
// result lines and by the traverse's station line.
inline constexpr KeyReadRowT kStationSetupResultRows[] = {
    {"_STP_StdDevEast", ResultReaderT::Double, 613, KeyStepT::Negated, 1626},
    {"_STP_StdDevNorth", ResultReaderT::Double, 615},
    {"_STP_StdDevHt", ResultReaderT::Double, 1325},
    {"_STP_StdDevHzOri", ResultReaderT::Double, 616},
    {"_STP_PointCount", ResultReaderT::ShortAsLong, 604},
    {"_STP_CalcScale", ResultReaderT::Double, 1349},
    {"_STP_Del_OriCorr", ResultReaderT::Double, 901, KeyStepT::Dms, 917},
};
static_assert(checkKeyRows(kStationSetupResultRows) == 0);

class StationSetupResultsDataC : public ApplicationBasisC {
public:
    // The block ids of one application type's lines (0 prints nothing).
    struct LineIdsT {
        uint32_t type, setup, measurement, point, results, end;
    };

    explicit StationSetupResultsDataC(uint32_t applicationType)
        : ApplicationBasisC(applicationType, 0, 1400, 1433) {}
    ~StationSetupResultsDataC() override;

    // Resets the line flags and opens the walks over the point results and measurements;
    // hasData is true after it (there is always the set-up line).
    void first(const ODM::DbApplicationRefC& application) override;
    // One printed line; types 10071 and 10072 join several fills in one call.
    void next() override;

    virtual int32_t fillSetupData(const ODM::DbApplicationRefC& application);
    virtual int32_t fillEndLine(const ODM::DbApplicationRefC& application);
    virtual int32_t fillSetupResults(const ODM::DbApplicationRefC& application);
    virtual int32_t fillMeasurement(const ODM::DbApplicationRefC& application);
    virtual int32_t fillPointResult(const ODM::DbApplicationRefC& application);
    // The code of the current point result when its role is "Backsight" (1873, 1874 and the
    // attribute arrays 1895 / 1875).
    void fillBacksightCode();

    // The record type of the line just filled: 1401 125, 1402 126, 1403 132, 1408 121,
    // 1413 122, 1415 123, 1416 124, 1417 131, 1422 127, 1423 128, 1424 133, 1431 129,
    // 1432 130, any other 0.
    uint32_t mapResultKind() const { return mapResultKind(m_applicationId); }
    static uint32_t mapResultKind(uint32_t resultBlockId);

    // The line ids of a type (all 0 for a type outside 10071 to 10078).
    static LineIdsT lineIds(uint32_t type);

private:
    bool measurementsLeft();
    bool pointResultsLeft();

    bool m_setupPending = true;
    bool m_endPending = true;
    bool m_endArmed = false;
    ODM::DbOTSMeasurementIteratorC m_measurements;
    bool m_measurementsOpen = false;
    bool m_resultsPending = true;
};

}  // namespace TBX
