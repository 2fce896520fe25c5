// The reference-plane blocks (scanned plane 10037, measured plane 10036): per application a
// plane line, a first pass over the point results, the scan-area line (scan only), then a
// second pass over the same point results; the role names pick the lines.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace TBX {

class RefPlaneBlockC : public ApplicationBasisC {
public:
    ~RefPlaneBlockC() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    // The plane line is always printed, point results or not.
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;

protected:
    RefPlaneBlockC(uint32_t type, bool scan) : ApplicationBasisC(type, 0, 1900, 1906), m_scan(scan) {}

private:
    bool resultsLeft() { return m_resultsOpen && m_results.not_done(); }
    void rewind() {
        if (m_resultsOpen) m_results.reset();
    }
    // 1531-1535 and 1616 from the technical point a key names (database errors skip it).
    void fillOffsetPoint(ODM::DbGenericResultC* result, const char* key);
    // Grid, date, id and code of a point line's technical point.
    void fillPointBasics(const ODM::DbTechnicalPointRefC& point);
    void fillPointLine(const ODM::DbPointResultRefC& result, bool firstPass);

    const bool m_scan;
    bool m_bPlaneLinePending = true;
    bool m_bFirstPass = true;
};

class RefPlaneScanC : public RefPlaneBlockC {
public:
    RefPlaneScanC() : RefPlaneBlockC(10037, true) {}
};

class RefPlaneMeasC : public RefPlaneBlockC {
public:
    RefPlaneMeasC() : RefPlaneBlockC(10036, false) {}
};

}  // namespace TBX
