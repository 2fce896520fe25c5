// The line stake-out block (16005): header 1027, then three lines per point result (staked:
// opening 1029, data 1036, closing 1030; measured: 1032, 1033, 1034), footer 1035. The
// opening line carries the job and application, the data line adds the point's values, the
// closing line repeats the data line under its own id. An application without point
// results prints nothing at all.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace TBX {

class LineStakeoutDataC : public ApplicationBasisC {
public:
    LineStakeoutDataC() : ApplicationBasisC(16005, 0, 0, 0) {}
    ~LineStakeoutDataC() override;

    // The opening line (in the fetch phase) or the data line (in the data phase).
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    void first(const ODM::DbApplicationRefC& application) override;
    // One phase of the current point result: fetch, data, closing, advance.
    void next() override;

private:
    // Job, application time, id, version, instrument, set-up and the output file's name.
    void fillApplicationInfo(const ODM::DbApplicationRefC& application);
    // The point's date, OTS measurement, GNSS values, id, code, annotations and "_SAO_" values.
    void fillPointResults(ODM::DbGenericResultC* result);
    // The design values of a staked point.
    void fillDesignResults(ODM::DbGenericResultC* result);

    ODM::DbPointResultRefC m_oPointResult;
    ODM::DbTechnicalPointRefC m_oTechnicalPoint;
    bool m_bFetchPending = true;
    bool m_bClosingLinePending = false;
    bool m_bDataLinePending = false;
    bool m_bAdvancePending = false;
};

}  // namespace TBX
