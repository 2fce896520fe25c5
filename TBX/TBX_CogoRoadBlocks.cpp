// The application blocks of COGO, roads and rails: one row per block in kRows.
#include "TBX_ApplicationFamilies.h"
#include "TBX_CogoBlocks.h"
#include "TBX_RoadBlocks.h"

namespace TBX {
namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kAppRoadStringline, makeRoadBlock}, {kAppRoadXSlope, makeRoadBlock},
    {kAppRoadSlope, makeRoadBlock},      {kAppRoadDTM, makeRoadBlock},
    {kAppRoadLayer, makeRoadBlock},      {kAppRoadCrown, makeRoadBlock},
    {kAppRoadScan, makeRoadBlock},       {kAppRoadCheckProfile, makeRoadBlock},
    {kAppRoadStakeFace, makeRoadBlock},  {kAppRoadStakeProfile, makeRoadBlock},
    {kAppRailCheckTrack, makeRoadBlock}, {kAppRailStakeTrack, makeRoadBlock},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeCogoRoadBlock(ApplicationSwitchT row, uint32_t type) {
    // The COGO makers are asked first, and a non-null block ends the search. A null answer only
    // says that the row is not one of theirs, so the row goes on to kRows, whose entries all use
    // makeRoadBlock, the rail rows included.
    if (std::unique_ptr<ApplicationBasisC> cogo = makeCogoBlock(row, type)) return cogo;
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
