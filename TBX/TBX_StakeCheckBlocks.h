// The stake-out points block (one line per staked point) and the two single-line check
// blocks of the total-station programs: check recorded point and check and adjust.
#pragma once

#include <cstdint>

#include "TBX_ApplicationBasis.h"

namespace TBX {

class StakeOutPointsDataC : public ApplicationBasisC {
public:
    StakeOutPointsDataC() : ApplicationBasisC(10005, 1301, 1300, 1302) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CheckRecordedPointDataC : public SingleLineBlockC {
public:
    CheckRecordedPointDataC() : SingleLineBlockC(10180, 1072, 0, 0) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CheckAndAdjustDataC : public SingleLineBlockC {
public:
    CheckAndAdjustDataC() : SingleLineBlockC(10100, 1601, 1600, 1602) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

}  // namespace TBX
