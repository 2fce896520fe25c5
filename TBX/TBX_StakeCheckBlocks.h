// The stake-out points block (one line per staked point) and the two single-line check
// blocks of the total-station programs: check recorded point and check and adjust.
#pragma once

#include <cstdint>

#include "TBX_ApplicationBasis.h"

namespace TBX {

// The stake-out values stored with each point result (also read by the reference-line stake
// points).
inline constexpr KeyReadRowT kStakeOutRows[] = {
    {"_CutFill", ResultReaderT::ByteText, 1230},
    {"_StakeDiffEast", ResultReaderT::Double, 1233},
    {"_StakeDiffNorth", ResultReaderT::Double, 1232},
    {"_StakeDiffHeight", ResultReaderT::Double, 1234},
    {"_1dCoordDiff", ResultReaderT::Double, 1227},
    {"_2dCoordDiff", ResultReaderT::Double, 1228},
    {"_3dCoordDiff", ResultReaderT::Double, 1229},
    {"_HeightOffset", ResultReaderT::Double, 1235},
    {"_DesignPtID", ResultReaderT::Text, 1236},
    {"_DesignPtEast", ResultReaderT::Double, 1238},
    {"_DesignPtNorh", ResultReaderT::Double, 1237, KeyStepT::Negated, 1610},
    {"_DesignPtOrthoHt", ResultReaderT::Double, 1239},
    {"_DesignPtEllHt", ResultReaderT::Double, 1240},
    {"_Azimuth", ResultReaderT::Double, 1231},
};
static_assert(checkKeyRows(kStakeOutRows) == 0);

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
