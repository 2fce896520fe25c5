// The OTS hidden-point block: one line per OTS measurement of the application from the first
// that holds the hidden-point results on; header and footer only for an application that
// has such a measurement.
#pragma once

#include <cstdint>

#include "ODM_DbCollections.h"
#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace TBX {

class OTSHiddenPointDataC : public ApplicationBasisC {
public:
    OTSHiddenPointDataC() : ApplicationBasisC(10160, 0, 0, 0) {}
    ~OTSHiddenPointDataC() override;
    // Line 1907 from the current measurement's results (reflectors, rod, distances, azimuth,
    // tolerance, point ids); id 0 for a measurement without them.
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    // Positions the walk on the first measurement that holds "_OHPNoOfRefl" and switches the
    // header (1908) and footer (1909) on; without one the application prints nothing.
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;

private:
    // True when the result holds "_OHPNoOfRefl" (a database error counts as absent).
    static bool holdsResults(ODM::DbGenericResultC* result);
    // The current measurement and its result: the reference keeps the result alive.
    void take(const ODM::DbOTSMeasurementRefC& measurement);

    ODM::DbOTSMeasurementIteratorC m_measurements;
    bool m_measurementsOpen = false;
    ODM::DbOTSMeasurementRefC m_current;
    ODM::DbGenericResultC* m_result = nullptr;
};

}  // namespace TBX
