// The switch table of the application walk: one row per switch with the format block ids
// (kind 3) that make the driver call it, the application types it adds to the type filter,
// and the header and footer ids of the blocks that serve it. Data only; the driver and the
// application iterator both read it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace TBX {

// Holds constant data that ties format block ids to application switches and record types. Each
// row views named arrays in app_ids through spans, so a format block id is looked up in a row's
// ranges to find the switch, and the same row then gives the types to filter on and the header and
// footer. The relation is many to many: one id can lie in the ranges of several rows, and one
// header can serve several rows. A second list orders the rows' types for the filter separately
// from the table. Nothing here changes at run time.
struct IdRangeT {
    uint32_t first;
    // Inclusive, so a single id is written with both ends equal: {1000, 1000} covers one id and
    // {1005, 1007} covers three.
    uint32_t last;
};

// The values run from 0 without gaps because ApplicationWalkC indexes m_switches with them
// directly and unchecked. The closing kApplicationSwitchCount is an array size, not a switch to
// pass to enable. A new switch goes before it and needs a row at the same position in
// kApplicationRows and an entry in kFilterOrder: both arrays still compile with one initializer
// too few, and the last element is then zero-filled, which reads as kAppStakeOutPoints.
enum ApplicationSwitchT : uint32_t {
    kAppStakeOutPoints, kAppCogoInversePtPt, kAppCogoInversePtLine, kAppCogoInversePtArc,
    kAppCogoTraverse, kAppCogoIntersection, kAppCogoLineCalculation, kAppCogoArcCalculation,
    kAppCogoShftRotScleCalculation, kAppCogoAreaDivision, kAppCheckAndAdjust, kAppSetsOfAngles,
    kAppRoadStringline, kAppRoadXSlope, kAppRoadSlope, kAppRoadDTM, kAppRoadLayer,
    kAppRoadCrown, kAppRoadScan, kAppRoadCheckProfile, kAppRoadStakeFace, kAppRoadStakeProfile,
    kAppRailCheckTrack, kAppRailStakeTrack, kAppRefLineGrid, kAppRefLineMeas, kAppRefLineStake,
    kAppTraverse, kAppStationSetupResults, kAppRefPlaneScan, kAppRefPlaneMeas,
    kAppCheckRecordedPoint, kAppSurfaceResults, kAppVolumeResults, kAppLineStakeout,
    kAppOTSHiddenPoint, kAppVolumesPlusResults, kAppSurfacesPlusResults,
    kApplicationSwitchCount
};

struct ApplicationRowT {
    // Repeats the row's own position: the rows stand in enum order, so kApplicationRows[s].sw
    // equals s.
    ApplicationSwitchT sw;
    // A view that owns nothing; the ranges live in app_ids and may be shared between rows, as
    // kRefLine is.
    std::span<const IdRangeT> ids;   // format block ids that switch the row on
    std::span<const uint32_t> types; // application types, in the filter's order
    // May or may not be among the row's own ids. 1300 is, so a format with only that block
    // switches the stake-out row on; 1008 is in no row's ids, so alone it switches on none of the
    // rows it heads.
    uint32_t header;                 // header block id, 0 none
    // Not among the row's own ids, so a footer block alone does not switch its row on.
    uint32_t footer;                 // footer block id, 0 none
};

namespace app_ids {
inline constexpr IdRangeT kStakeOut[] = {{1300, 1301}};
inline constexpr IdRangeT kInvPtPt[] = {{1000, 1000}};
inline constexpr IdRangeT kInvPtLine[] = {{1024, 1024}};
inline constexpr IdRangeT kInvPtArc[] = {{1025, 1025}};
inline constexpr IdRangeT kCogoTrav[] = {{1010, 1010}};
// Leaves out 1008, the header shared by the nine COGO rows; one range 1005 to 1009 would let that
// header switch this row on.
inline constexpr IdRangeT kIntersect[] = {{1005, 1007}, {1009, 1009}};
inline constexpr IdRangeT kLineCalc[] = {{1003, 1004}, {1011, 1011}};
inline constexpr IdRangeT kArcCalc[] = {{1001, 1002}, {1012, 1013}};
inline constexpr IdRangeT kShift[] = {{1017, 1017}};
inline constexpr IdRangeT kAreaDiv[] = {{1022, 1022}};
inline constexpr IdRangeT kCheckAdj[] = {{1600, 1601}};
inline constexpr IdRangeT kSets[] = {{1200, 1209}, {1440, 1440}, {1912, 1912}};
// The ten road rows and two rail rows share header 1700 and footer 1730. Neither id is in any of
// their ranges, so only a block of the row's own switches it on.
inline constexpr IdRangeT kStringline[] = {{1701, 1702}};
inline constexpr IdRangeT kXSlope[] = {{1703, 1704}};
inline constexpr IdRangeT kSlope[] = {{1705, 1706}};
inline constexpr IdRangeT kDtm[] = {{1711, 1712}};
inline constexpr IdRangeT kLayer[] = {{1709, 1710}};
inline constexpr IdRangeT kCrown[] = {{1707, 1708}};
inline constexpr IdRangeT kRoadScan[] = {{1719, 1720}};
inline constexpr IdRangeT kCheckProfile[] = {{1722, 1723}};
inline constexpr IdRangeT kStakeFace[] = {{1725, 1726}};
inline constexpr IdRangeT kStakeProfile[] = {{1728, 1729}};
// Lies above the row's footer 1730, so a row's ids cannot be derived from the span between its
// header and footer.
inline constexpr IdRangeT kRailCheck[] = {{1760, 1760}, {1762, 1762}};
inline constexpr IdRangeT kRailStake[] = {{1770, 1770}, {1772, 1772}};
// Serves both the grid and the measure row, and kRefLineStake repeats it: a format with block 1101
// therefore switches on all three reference line rows. 1110 is also their header.
inline constexpr IdRangeT kRefLine[] = {{1101, 1106}, {1110, 1110}};
// Adds 1036, which kLineStake lists too, so that block switches on both kAppRefLineStake and
// kAppLineStakeout.
inline constexpr IdRangeT kRefLineStake[] = {{1101, 1106}, {1110, 1110}, {1036, 1036}};
// The gaps are deliberate to the match: 1806, for one, is this row's footer and must stay outside
// the ranges for the footer not to act as a switch.
inline constexpr IdRangeT kTraverse[] = {{1800, 1805}, {1807, 1808}, {1811, 1811}, {1813, 1813},
                                         {1815, 1815}, {1817, 1817}, {1819, 1822}, {1830, 1832},
                                         {1840, 1842}, {1850, 1850}, {1860, 1860}};
inline constexpr IdRangeT kSetupResults[] = {{1400, 1407}, {1409, 1412}, {1414, 1417},
                                             {1419, 1419}, {1421, 1424}, {1430, 1432}};
// Used by the scan and the measure row alike, so any id from 1900 to 1905 switches on both, and
// both types, 10037 and 10036, reach the filter.
inline constexpr IdRangeT kRefPlane[] = {{1900, 1905}};
inline constexpr IdRangeT kCheckRecorded[] = {{1072, 1072}};
// Surface and volume results share header 1040 and footer 1041 but no id: 1043 falls between 1042
// and 1050 and belongs to kVolume alone.
inline constexpr IdRangeT kSurface[] = {{1042, 1042}, {1050, 1050}, {1052, 1052}};
inline constexpr IdRangeT kVolume[] = {{1043, 1043}};
inline constexpr IdRangeT kLineStake[] = {{1033, 1033}, {1036, 1036}};
inline constexpr IdRangeT kHidden[] = {{1907, 1907}};
inline constexpr IdRangeT kVolumesPlus[] = {{1913, 1914}};
inline constexpr IdRangeT kSurfacesPlus[] = {{1916, 1917}};

// Named arrays because a row's span needs storage that outlives it; static storage also lets the
// table be constexpr. Most rows add one type, while tStringline and tRefStake add two and tSetup
// eight. The order inside an array is the order in the filter, so 10078 standing between 10073 and
// 10074 in tSetup is not to be sorted away.
inline constexpr uint32_t t10005[] = {10005}, t10021[] = {10021}, t10029[] = {10029},
                          t12200[] = {12200}, t10022[] = {10022}, t10023[] = {10023},
                          t10024[] = {10024}, t10025[] = {10025}, t10026[] = {10026},
                          t10027[] = {10027}, t10100[] = {10100}, t10090[] = {10090},
                          tStringline[] = {10041, 10048}, t10042[] = {10042}, t10043[] = {10043},
                          t10044[] = {10044}, t10045[] = {10045}, t10046[] = {10046},
                          t10131[] = {10131}, t10132[] = {10132}, t10134[] = {10134},
                          t10133[] = {10133}, t12051[] = {12051}, t12052[] = {12052},
                          t10013[] = {10013}, t10011[] = {10011}, tRefStake[] = {10012, 10015},
                          t10080[] = {10080},
                          tSetup[] = {10071, 10072, 10073, 10078, 10074, 10075, 10076, 10077},
                          t10037[] = {10037}, t10036[] = {10036}, t10180[] = {10180},
                          t16003[] = {16003}, t16004[] = {16004}, t16005[] = {16005},
                          t10160[] = {10160}, t10311[] = {10311}, t10312[] = {10312};
}  // namespace app_ids

// In the table's order (the switches' order).
inline constexpr ApplicationRowT kApplicationRows[kApplicationSwitchCount] = {
    {kAppStakeOutPoints, app_ids::kStakeOut, app_ids::t10005, 1300, 1302},
    {kAppCogoInversePtPt, app_ids::kInvPtPt, app_ids::t10021, 1008, 1014},
    {kAppCogoInversePtLine, app_ids::kInvPtLine, app_ids::t10029, 1008, 1014},
    {kAppCogoInversePtArc, app_ids::kInvPtArc, app_ids::t12200, 1008, 1014},
    {kAppCogoTraverse, app_ids::kCogoTrav, app_ids::t10022, 1008, 1014},
    {kAppCogoIntersection, app_ids::kIntersect, app_ids::t10023, 1008, 1014},
    {kAppCogoLineCalculation, app_ids::kLineCalc, app_ids::t10024, 1008, 1014},
    {kAppCogoArcCalculation, app_ids::kArcCalc, app_ids::t10025, 1008, 1014},
    {kAppCogoShftRotScleCalculation, app_ids::kShift, app_ids::t10026, 1008, 1014},
    {kAppCogoAreaDivision, app_ids::kAreaDiv, app_ids::t10027, 1008, 1014},
    {kAppCheckAndAdjust, app_ids::kCheckAdj, app_ids::t10100, 1600, 1602},
    {kAppSetsOfAngles, app_ids::kSets, app_ids::t10090, 1200, 1210},
    {kAppRoadStringline, app_ids::kStringline, app_ids::tStringline, 1700, 1730},
    {kAppRoadXSlope, app_ids::kXSlope, app_ids::t10042, 1700, 1730},
    {kAppRoadSlope, app_ids::kSlope, app_ids::t10043, 1700, 1730},
    {kAppRoadDTM, app_ids::kDtm, app_ids::t10044, 1700, 1730},
    {kAppRoadLayer, app_ids::kLayer, app_ids::t10045, 1700, 1730},
    {kAppRoadCrown, app_ids::kCrown, app_ids::t10046, 1700, 1730},
    {kAppRoadScan, app_ids::kRoadScan, app_ids::t10131, 1700, 1730},
    {kAppRoadCheckProfile, app_ids::kCheckProfile, app_ids::t10132, 1700, 1730},
    {kAppRoadStakeFace, app_ids::kStakeFace, app_ids::t10134, 1700, 1730},
    {kAppRoadStakeProfile, app_ids::kStakeProfile, app_ids::t10133, 1700, 1730},
    {kAppRailCheckTrack, app_ids::kRailCheck, app_ids::t12051, 1700, 1730},
    {kAppRailStakeTrack, app_ids::kRailStake, app_ids::t12052, 1700, 1730},
    {kAppRefLineGrid, app_ids::kRefLine, app_ids::t10013, 1110, 1111},
    {kAppRefLineMeas, app_ids::kRefLine, app_ids::t10011, 1110, 1111},
    {kAppRefLineStake, app_ids::kRefLineStake, app_ids::tRefStake, 1110, 1111},
    {kAppTraverse, app_ids::kTraverse, app_ids::t10080, 1800, 1806},
    {kAppStationSetupResults, app_ids::kSetupResults, app_ids::tSetup, 1400, 1433},
    {kAppRefPlaneScan, app_ids::kRefPlane, app_ids::t10037, 1900, 1906},
    {kAppRefPlaneMeas, app_ids::kRefPlane, app_ids::t10036, 1900, 1906},
    {kAppCheckRecordedPoint, app_ids::kCheckRecorded, app_ids::t10180, 0, 0},
    {kAppSurfaceResults, app_ids::kSurface, app_ids::t16003, 1040, 1041},
    {kAppVolumeResults, app_ids::kVolume, app_ids::t16004, 1040, 1041},
    {kAppLineStakeout, app_ids::kLineStake, app_ids::t16005, 0, 0},
    {kAppOTSHiddenPoint, app_ids::kHidden, app_ids::t10160, 0, 0},
    {kAppVolumesPlusResults, app_ids::kVolumesPlus, app_ids::t10311, 1913, 1915},
    {kAppSurfacesPlusResults, app_ids::kSurfacesPlus, app_ids::t10312, 1916, 1918},
};

// The order in which start adds the switched-on rows' types to the filter.
inline constexpr ApplicationSwitchT kFilterOrder[kApplicationSwitchCount] = {
    kAppStakeOutPoints, kAppCheckAndAdjust, kAppSetsOfAngles, kAppRoadStringline,
    kAppRoadXSlope, kAppRoadSlope, kAppRoadDTM, kAppRoadLayer, kAppRoadCrown, kAppRoadScan,
    kAppRoadCheckProfile, kAppRoadStakeFace, kAppRoadStakeProfile, kAppRailCheckTrack,
    kAppRailStakeTrack, kAppRefLineGrid, kAppRefLineMeas, kAppRefLineStake, kAppTraverse,
    kAppCogoInversePtPt, kAppCogoInversePtLine, kAppCogoInversePtArc, kAppCogoTraverse,
    kAppCogoIntersection, kAppCogoLineCalculation, kAppCogoArcCalculation,
    kAppCogoShftRotScleCalculation, kAppCogoAreaDivision, kAppRefPlaneScan, kAppRefPlaneMeas,
    kAppCheckRecordedPoint, kAppSurfaceResults, kAppVolumeResults, kAppStationSetupResults,
    kAppLineStakeout, kAppOTSHiddenPoint, kAppSurfacesPlusResults, kAppVolumesPlusResults,
};

// Application format block ids lie in [kFirstApplicationId, kLastApplicationId].
inline constexpr uint32_t kFirstApplicationId = 1000;
// Equals the end of kSurfacesPlus, the greatest id in any row's ranges, as 1000 is the smallest
// (kInvPtPt). A range added above it needs this bound raised as well.
inline constexpr uint32_t kLastApplicationId = 1917;

}  // namespace TBX
