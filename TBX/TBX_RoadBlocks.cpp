/*
 * Turns the stored results of road and rail applications into output lines, driven by key tables
 * that pair a result key with an output variable. makeRoadBlock picks the block, first() arms it,
 * and each next() makes at most one call of fillApplicationData, which fills the variables and
 * sets m_applicationId to the line's id, or to 0 for a skipped point. The road blocks share one
 * walk and one fill and differ by their entry in kRoadClasses; the two rail blocks replace the
 * fill. The end line comes from next() alone, so it depends on what the last fill left behind.
 */
#include "TBX_RoadBlocks.h"

#include <string_view>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "TBX_ApplicationHeaders.h"

namespace TBX {
namespace {

using R = ResultReaderT;
using S = KeyStepT;

// The named job and task texts of every road application (its first generic result).
constexpr KeyReadRowT kRoadApplicationRows[] = {
    {"_DTM_JobName", R::Text, 1468},  {"_DTMTask", R::Text, 1489},
    {"_LayerName", R::Text, 1427},    {"_LayerTask", R::Text, 1490},
    {"_ProjectName", R::Text, 1466},  {"_CtrlJobName", R::Text, 2258},
    {"_RoadJobName", R::Text, 1467},  {"_RailJobName", R::Text, 1968},
    {"_TaskType", R::ByteText, 1469},
};
// The check runs at compile time: a table that checkKeyRows refuses stops the build here, before a
// bad row can be applied to a result. The other key tables are guarded in the same way, so a new
// table needs its own assertion.
static_assert(checkKeyRows(kRoadApplicationRows) == 0);

// The road values of a point result, before and after the centre line's element type.
constexpr KeyReadRowT kRoadResultRowsA[] = {
    {"_CentreLineGrade", R::Double, 1488, S::Grade, 1488},
    {"_CLineHeight", R::Double, 1401},
    {"_CLineRadius", R::Double, 1404},
    {"_CLineTangent", R::Double, 1405},
    {"_CurrDesEast", R::Double, 1640, S::Negated, 1646},
    {"_CurrDesNorth", R::Double, 1641},
    {"_CurrDesHeight", R::Double, 1642},
};
static_assert(checkKeyRows(kRoadResultRowsA) == 0);

// The two east values carry a Negated step with a second variable (1237 with 1610, 1232 with
// 1624); their north and height partners are plain rows.
constexpr KeyReadRowT kRoadResultRowsB[] = {
    {"_ChainageInc", R::Double, 1399},
    {"_CurrentChainage", R::Double, 1400},
    {"_CutFill", R::ByteText, 1230},
    {"_DefinedChainage", R::Double, 1410},
    {"_DeltaChainage", R::Double, 1409},
    {"_DeltaHeight", R::Double, 1356},
    {"_DeltaOffset", R::Double, 1414},
    {"_DesignPtEasting", R::Double, 1237, S::Negated, 1610},
    {"_DesPtEllHeight", R::Double, 1240},
    {"_DesPtNorthing", R::Double, 1238},
    {"_DesPtOrtHeight", R::Double, 1239},
    {"_HeightDiffCLine", R::Double, 1402},
    {"_NearestTangPt", R::Double, 1435},
    {"_NearestVtTangPt", R::Double, 2100},
    {"_OffsetCLine", R::Double, 1403},
    {"_StakeHeightDiff", R::Double, 1455},
    {"_StakeOffset", R::Double, 1456},
    {"_StakeDiff1D", R::Double, 1227},
    {"_StakeDiff2D", R::Double, 1228},
    {"_StakeDiff3D", R::Double, 1229},
    {"_StakeDiffEast", R::Double, 1232, S::Negated, 1624},
    {"_StakeDiffNorth", R::Double, 1233},
    {"_StakeDiffHeight", R::Double, 1234},
    {"_2nd_DTM_Height", R::Double, 1721},
    {"_2nd_DTM_H_Diff", R::Double, 1722},
    {"_2nd_DTM_Name", R::Text, 1723},
    {"_2nd_DTM_FlDir", R::Double, 1725},
    {"_2nd_DTM_FlRat", R::Double, 1724},
    {"_RoadScaleFactor", R::Double, 2127},
};
static_assert(checkKeyRows(kRoadResultRowsB) == 0);

// Road values that the rail points do not carry.
constexpr KeyReadRowT kRoadOnlyRows[] = {
    {"_ActChainSquare", R::Double, 2021},
    {"_SqrOffVertAlign", R::Double, 2048},
    {"_LenOnVertAlign", R::Double, 2049},
};
static_assert(checkKeyRows(kRoadOnlyRows) == 0);

// The rail values of a point, before and after the road values they share.
constexpr KeyReadRowT kRailRows[] = {
    {"_RailTask", R::Text, 1916},         {"_SelectedRail", R::Text, 1917},
    {"_HDiffSltdRail", R::Double, 1918},  {"_HDiffLRail", R::Double, 1919},
    {"_HDiffRRail", R::Double, 1920},     {"_OffsetSltdRail", R::Double, 1921},
    {"_OffsetLRail", R::Double, 1922},    {"_OffsetRRail", R::Double, 1923},
    {"_ActCantHgtDiff", R::Double, 1924}, {"_ActCantOffset", R::Double, 1925},
    {"_HtDiffLowerRail", R::Double, 1927}, {"_ActCantDesign", R::Double, 1928},
    {"_DefHgtLowerRail", R::Double, 1929}, {"_DefNominalGauge", R::Double, 1930},
    {"_DefSuperElvBase", R::Double, 1931}, {"_ReflectHtType", R::Text, 2257},
};
static_assert(checkKeyRows(kRailRows) == 0);
// Kept apart from kRailRows because the shared road values are applied between the two lists.
constexpr KeyReadRowT kRailTailRows[] = {
    {"_DefPendLength", R::Double, 2107}, {"_DefPendHos", R::Double, 2108},
    {"_ActPendHos", R::Double, 2109},    {"_DefPendAngle", R::Double, 2110},
    {"_ActPendAngle", R::Double, 2111},  {"_CoordClass", R::ByteText, 2213},
    {"_ChainCLMethod", R::Text, 2266},
};
static_assert(checkKeyRows(kRailTailRows) == 0);
// The same row that opens kRailRows, alone: the first line of a rail block needs the task without
// the point values, and the point lines read it again.
constexpr KeyReadRowT kRailTaskRows[] = {{"_RailTask", R::Text, 1916}};
static_assert(checkKeyRows(kRailTaskRows) == 0);
// Checking a track reads three cant values, staking only the last of them. The constructors hand
// the matching list to RailBaseC, which applies it after the other rail values.
constexpr KeyReadRowT kCheckCantRows[] = {
    {"_ActCant", R::Double, 1926}, {"_ActCantDiff", R::Double, 2209}, {"_DefMeasCant", R::Double, 2210}};
constexpr KeyReadRowT kStakeCantRows[] = {{"_DefMeasCant", R::Double, 2210}};
static_assert(checkKeyRows(kCheckCantRows) == 0 && checkKeyRows(kStakeCantRows) == 0);

// A grade: the stored zenith angle turned into an elevation angle.
constexpr KeyReadRowT grade(const char* key, uint16_t variable) {
    // A grade gives its own variable in both places, so no second variable is involved, unlike a
    // Negated row such as "_CurrDesEast" with 1640 and 1646.
    return {key, R::Double, variable, S::Grade, variable};
}

// --- stringline, cross slope, slope ---

constexpr KeyReadRowT kStringlineFirst[] = {
    {"_StringlineName", R::Text, 1458}, {"_StringlineTask", R::Text, 1510}, {"_LayerName", R::Text, 1427}};
// Variable 1458 is read from "_StrlineName" here but from "_StringlineName" on the first line, so
// the two spellings can't be merged.
constexpr KeyReadRowT kStringlinePoint[] = {
    {"_StrlineName", R::Text, 1458},     {"_HDiffStrline", R::Double, 1457},
    {"_OffsetStrline", R::Double, 1459},
    {"_DefAngleToAlgn", R::Double, 2102}, {"_ActAngleToAlgn", R::Double, 2103},
    {"_2nd_Lin_Name", R::Text, 1395},     {"_2nd_Lin_Act_Ch", R::Double, 2104},
    {"_2nd_Lin_Act_Hos", R::Double, 2105}, {"_2nd_Lin_Act_Vos", R::Double, 2106},
    {"_2nd_Lin_Def_Hos", R::Double, 2113}, {"_2nd_Lin_Def_Vos", R::Double, 2114},
    {"_CoordClass", R::ByteText, 2213},
};
static_assert(checkKeyRows(kStringlineFirst) == 0 && checkKeyRows(kStringlinePoint) == 0);

constexpr KeyReadRowT kXSlopeFirst[] = {
    {"_LStrlineName", R::Text, 1429}, {"_RStrlineName", R::Text, 1442},
    {"_XSlopeTask", R::Text, 1495},   {"_LayerName", R::Text, 1427}};
// The right stringline's name, variable 1442, has the key "_RtStrlineName" here and
// "_RStrlineName" on the first line. The left one uses the same key on both lines.
constexpr KeyReadRowT kXSlopePoint[] = {
    {"_HDiffRefStrline", R::Double, 1438}, {"_HDiffRStrline", R::Double, 1441},
    {"_HDiffLStrline", R::Double, 1428},   {"_HDiffXSlope", R::Double, 1464},
    {"_OffsetXSlope", R::Double, 1465},    {"_RefStrlineName", R::Text, 1492},
    {"_OffsetRStrline", R::Double, 1443},  {"_SquSlopeDist", R::Double, 2262},
    grade("_XSlopeRatio", 1463),           {"_XSlopeWidth", R::Double, 1461},
    {"_XSlopeHgtDiff", R::Double, 2208},   {"_LStrlineName", R::Text, 1429},
    {"_OffsetLStrline", R::Double, 1430},  {"_OffsetRfStrline", R::Double, 1440},
    {"_RtStrlineName", R::Text, 1442},     {"_SquareOffset", R::Double, 1454},
    {"_2nd_Lin_Name", R::Text, 1395},      {"_2nd_Lin_Act_Ch", R::Double, 2104},
    {"_2nd_Lin_Act_Hos", R::Double, 2105}, {"_2nd_Lin_Act_Vos", R::Double, 2106},
    {"_2nd_Lin_Def_Hos", R::Double, 2113}, {"_2nd_Lin_Def_Vos", R::Double, 2114},
};
static_assert(checkKeyRows(kXSlopeFirst) == 0 && checkKeyRows(kXSlopePoint) == 0);

constexpr KeyReadRowT kSlopeFirst[] = {
    {"_2ndLineName", R::Text, 1395}, {"_HingeName", R::Text, 1421},
    {"_SlopeTask", R::Text, 1494},   {"_LayerName", R::Text, 1427}};
// Variable 1395 is read from "_2ndLineName" in this block, while the stringline, cross slope and
// crown tables read it from "_2nd_Lin_Name". The key "dRefOffset" has no leading underscore; keys
// must match the stored names exactly.
constexpr KeyReadRowT kSlopePoint[] = {
    {"_2ndLineName", R::Text, 1395},       grade("_CurrentRatio", 1408),
    grade("_SlopeRatio", 1453),            {"_HDiff2ndLine", R::Double, 1394},
    {"_HDiffSlope", R::Double, 1446},      {"_HingeHDiff", R::Double, 1420},
    {"_HingeName", R::Text, 1421},         {"_HingeOffset", R::Double, 1422},
    {"_OffsetSlope", R::Double, 1448},     {"_SlopeDist2Hinge", R::Double, 1445},
    {"_DefHngAbsOff", R::Double, 1701},    {"_DefHngRelHgt", R::Double, 1703},
    {"_DefHngAbsHgt", R::Double, 1702},    {"dRefOffset", R::Double, 2047},
    {"_SlpMan", R::Text, 1704},            {"_SlopeTask", R::Text, 1494},
    {"_SquareOffset", R::Double, 1454},    {"_TravelerHeights", R::Double, 1460},
    {"_Offset2ndLine", R::Double, 1396},   {"_OffsetRStrline", R::Double, 1443},
    {"_SquSlopeDist", R::Double, 2262},    {"_DefAngleToAlgn", R::Double, 2102},
    {"_ActAngleToAlgn", R::Double, 2103},
};
static_assert(checkKeyRows(kSlopeFirst) == 0 && checkKeyRows(kSlopePoint) == 0);

// --- DTM, layer, crown ---

constexpr KeyReadRowT kDtmFirst[] = {{"_DTMJobName", R::Text, 1468}, {"_DTMTask", R::Text, 1489}};
// "_DTMDelHgt" goes to variable 1356, which the shared road rows also read, from "_DeltaHeight".
// These rows are applied after the shared ones, so changing that order changes which key is
// applied last.
constexpr KeyReadRowT kDtmPoint[] = {
    {"_DTMHeight", R::Double, 1415}, {"_DTMHeightDiff", R::Double, 1416},
    {"_DTMDelHgt", R::Double, 1356}, {"_DTMName", R::Text, 1417},
    {"_FlowDirection", R::Double, 1418}, grade("_FlowRatio", 1419),
};
static_assert(checkKeyRows(kDtmFirst) == 0 && checkKeyRows(kDtmPoint) == 0);

// "_LayerName" and "_LayerTask" also stand in kRoadApplicationRows, with the same variables, so a
// layer's first line reads them twice.
constexpr KeyReadRowT kLayerFirst[] = {
    {"_LayerName", R::Text, 1427}, {"_LayerTask", R::Text, 1490},
    {"_LStrlineName", R::Text, 1429}, {"_RStrlineName", R::Text, 1442}};
constexpr KeyReadRowT kLayerPoint[] = {
    {"_HDiffRStrline", R::Double, 1441},   {"_HDiffLStrline", R::Double, 1428},
    {"_LayerHeightDiff", R::Double, 1426}, {"_LStrlineName", R::Text, 1429},
    {"_OffsetFromLayer", R::Double, 1449}, {"_OffsetLStrline", R::Double, 1430},
    {"_OffsetRStrline", R::Double, 1443},  {"_RStrlineName", R::Text, 1442},
    {"_SquareOffset", R::Double, 1454},    grade("_XSlopeRatio", 1463),
};
static_assert(checkKeyRows(kLayerFirst) == 0 && checkKeyRows(kLayerPoint) == 0);

constexpr KeyReadRowT kCrownFirst[] = {
    {"_LStrlineName", R::Text, 1429}, {"_MStrlineName", R::Text, 1433},
    {"_RStrlineName", R::Text, 1442}, {"_CrownTask", R::Text, 1511}, {"_LayerName", R::Text, 1427}};
// The names and offsets of the left, middle and right stringlines are read on each point line; the
// names on the first line come from the application's result instead.
constexpr KeyReadRowT kCrownPoint[] = {
    {"_ActXSlope", R::Text, 1398},         grade("_ActXSlopeRatio", 1487),
    {"_HDiffLStrline", R::Double, 1428},   {"_HDiffRStrline", R::Double, 1441},
    {"_HDiffMStrline", R::Double, 1432},   {"_HeightDiffCrown", R::Double, 1423},
    {"_LStrlineName", R::Text, 1429},      {"_RStrlineName", R::Text, 1442},
    {"_LXSlopeHDiff", R::Double, 1491},    grade("_LXSlopeRatio", 1425),
    {"_LXSlopeWidth", R::Double, 1424},    {"_RXSlopeHDiff", R::Double, 1493},
    grade("_RXSlopeRatio", 1437),          {"_RXSlopeWidth", R::Double, 1436},
    {"_MStrlineName", R::Text, 1433},      {"_OffsetLStrline", R::Double, 1430},
    {"_OffsetRStrline", R::Double, 1443},  {"_OffsetMStrline", R::Double, 1434},
    {"_DeltaHeightLeft", R::Double, 1412}, {"_DeltaHeightRght", R::Double, 1413},
    {"_2nd_Lin_Name", R::Text, 1395},      {"_2nd_Lin_Act_Ch", R::Double, 2104},
    {"_2nd_Lin_Act_Hos", R::Double, 2105}, {"_2nd_Lin_Act_Vos", R::Double, 2106},
    {"_2nd_Lin_Def_Hos", R::Double, 2113}, {"_2nd_Lin_Def_Vos", R::Double, 2114},
};
static_assert(checkKeyRows(kCrownFirst) == 0 && checkKeyRows(kCrownPoint) == 0);

// --- the four tunnel blocks: one table, a bit per block ---

constexpr uint8_t kScan = 1, kCheck = 2, kFace = 4, kProfile = 8, kTunnelAll = 15;

// The four tunnel programs share these first-line rows without a mask; only the point rows differ
// from program to program.
constexpr KeyReadRowT kTunnelFirst[] = {
    {"_TunnelJobName", R::Text, 1630}, {"_TunnelTaskName", R::Text, 1645},
    {"_ShiftTunnelTask", R::Text, 1631}, {"_ShiftTunnel", R::Double, 1632}};
static_assert(checkKeyRows(kTunnelFirst) == 0);

// A row is read when its mask shares a bit with the class's mask. "_ScanMode" has 1 + 2 + 4 = 7,
// so the profile block (8) skips it, since 7 & 8 is 0, while the face block (4) reads it. The
// three design coordinates are also in kRoadResultRowsA, so a tunnel point line reads them twice.
constexpr MaskedKeyRowT kTunnelPoint[] = {
    {{"_CurrDesEast", R::Double, 1640, S::Negated, 1646}, kTunnelAll},
    {{"_CurrDesNorth", R::Double, 1641}, kTunnelAll},
    {{"_CurrDesHeight", R::Double, 1642}, kTunnelAll},
    {{"_DeltaTunnelSurf", R::Double, 1637}, kTunnelAll},
    {{"_ActHosRotPntCtl", R::Double, 2156}, kTunnelAll},
    {{"_ActVosRotPntCtl", R::Double, 2157}, kTunnelAll},
    {{"_JumboHzAngCorr", R::Double, 2128}, kFace},
    {{"_JumboVtAngCorr", R::Double, 2129}, kFace},
    {{"_DistAlongProf", R::Double, 1638}, kProfile},
    {{"_ScanMode", R::Text, 1634}, kScan | kCheck | kFace},
    {{"_ChainLimit", R::Double, 1635}, kScan | kCheck | kFace},
    {{"_BailoutChain", R::Double, 1636}, kScan | kCheck | kFace},
    {{"_ReflectorRad", R::Double, 1633}, kCheck},
    {{"_ActDistAlogProf", R::Double, 2051}, kTunnelAll},
    {{"_ProfileOffset", R::Double, 1639}, kProfile},
};
// The key rows sit inside masked rows here, so each one is unwrapped and tested by itself. The
// first that does not fit gives 1, which fails the assertion below and stops the build.
consteval uint32_t checkMaskedRows() {
    for (const MaskedKeyRowT& m : kTunnelPoint)
        if (!detail::rowFits(m.row)) return 1;
    return 0;
}
static_assert(checkMaskedRows() == 0);

// The ten classes: ids and key rows.
const RoadClassT kRoadClasses[] = {
    {kAppRoadStringline, 1701, 1702, 1731, kStringlineFirst, kStringlinePoint, {}, 0, false, true},
    {kAppRoadXSlope, 1703, 1704, 1732, kXSlopeFirst, kXSlopePoint},
    {kAppRoadSlope, 1705, 1706, 1733, kSlopeFirst, kSlopePoint, {}, 0, true, true},
    {kAppRoadCrown, 1707, 1708, 1734, kCrownFirst, kCrownPoint},
    {kAppRoadLayer, 1709, 1710, 1735, kLayerFirst, kLayerPoint},
    {kAppRoadDTM, 1711, 1712, 1736, kDtmFirst, kDtmPoint},
    {kAppRoadScan, 1719, 1720, 1737, kTunnelFirst, {}, kTunnelPoint, kScan},
    {kAppRoadCheckProfile, 1722, 1723, 1738, kTunnelFirst, {}, kTunnelPoint, kCheck},
    {kAppRoadStakeProfile, 1728, 1729, 1740, kTunnelFirst, {}, kTunnelPoint, kProfile},
    {kAppRoadStakeFace, 1725, 1726, 1739, kTunnelFirst, {}, kTunnelPoint, kFace},
};

// The position in the table is the stored code, 0 to 16, so entries must not be reordered or
// removed. Exit entries with two blanks are kept as they are, since the text is printed as it
// stands.
constexpr const char* kElementTexts[] = {
    "Unknown",        "Straight",      "Circle/Arc",         "Clothoid",           "Clothoid Out",
    "Part Cloth In",  "Part Cloth Out", "Cubic In",          "Cubic Out",          "Part Cubic In",
    "Part Cubic Out", "Multipoint Segment", "Quadratic parabola", "Entry Bloss", "Exit  Bloss",
    "Partial Entry Bloss", "Partial Exit  Bloss",
};
// Indexed by the stored code, 0 to 2. The longest text has 26 characters, so the cut to 31 in
// readPointKeys shortens none of them.
constexpr const char* kOffsetDirections[] = {"Perpendicular to Alignment", "Angle to Alignment",
                                             "North Azimuth"};

// Slope types 0-3: cut or fill, side, side and direction (cut goes up, fill down).
struct SlopeTypeT {
    const char* cutFill;
    const char* side;
    const char* sideAndDirection;
};
// Indexed by the code of "_SlopeType": 2 gives "Fill", "Right" and "Right Down". The size of the
// table is also the upper limit that fillSlopeType accepts, so a further entry makes a further
// code valid.
constexpr SlopeTypeT kSlopeTypes[] = {
    {"Cut", "Right", "Right Up"}, {"Cut", "Left", "Left Up"},
    {"Fill", "Right", "Right Down"}, {"Fill", "Left", "Left Down"}};

// A one-byte code of a generic result, or -1 when absent or of another kind.
int32_t readCode(ODM::DbGenericResultC* result, const char* key) {
    // The code is unsigned and at most 255, so -1 can't be mistaken for a stored code. Callers
    // must test for it before they cast to an unsigned index.
    uint8_t value = 0, valid = 0;
    ApplicationBasisC::readChar(result, key, &value, &valid);
    return valid ? value : -1;
}

// The road values that road and rail points share: grade, centre line, design point, its
// element type, chainages, stake differences.
void fillSharedRoadResults(BasisDataC& values, ApplicationBasisC& block, ODM::DbGenericResultC* result) {
    block.applyKeyRows(kRoadResultRowsA, result);
    // Variable 1406 starts invalid, so a missing code or one above 16 leaves no element type. Code
    // 15, "Partial Entry Bloss", comes out as "Partial Entry B".
    values.invalidate<1406>();
    const int32_t element = readCode(result, "_CLineType");
    // The element type is cut to 15 characters, as the field program prints it.
    if (const char* text = element >= 0 ? centreLineElementText(static_cast<uint32_t>(element)) : nullptr)
        values.putText<1406>(std::string_view(text).substr(0, 15));
    block.applyKeyRows(kRoadResultRowsB, result);
}

}  // namespace

// The result points to a constant text that the caller does not own. Code 16 is the last one with
// a text; 17 and above give null.
const char* centreLineElementText(uint32_t code) {
    return code < std::size(kElementTexts) ? kElementTexts[code] : nullptr;
}
const char* offsetDirectionText(uint32_t code) {
    return code < std::size(kOffsetDirections) ? kOffsetDirections[code] : nullptr;
}

// A linear search is enough for ten entries. The pointer refers to the static table, so it stays
// valid for the whole run and a block may keep a reference to the entry.
const RoadClassT* findRoadClass(ApplicationSwitchT row) {
    for (const RoadClassT& c : kRoadClasses)
        if (c.row == row) return &c;
    return nullptr;
}

// The caller owns the new block, and null means that the row is neither a road nor a rail program.
// The type counts only for the road blocks: the rail classes set their own, 12051 and 12052.
std::unique_ptr<ApplicationBasisC> makeRoadBlock(ApplicationSwitchT row, uint32_t type) {
    // The rail rows are handled first because kRoadClasses has no entry for them; the search below
    // would end in null.
    if (row == kAppRailCheckTrack) return std::make_unique<RailCheckTrackDataC>();
    if (row == kAppRailStakeTrack) return std::make_unique<RailStakeTrackDataC>();
    const RoadClassT* cls = findRoadClass(row);
    if (!cls) return nullptr;
    return std::make_unique<RoadBlockC>(*cls, type);
}

// --- the base ---

void RoadRunnerBaseC::first(const ODM::DbApplicationRefC& application) {
    // The base call comes first, so that the id and the two flags set below are the state the walk
    // starts from.
    ApplicationBasisC::first(application);
    m_firstLinePending = true;
    m_endLinePending = true;
    // Set here as well as in the fill: with no point result, next() calls no fill, and the id is
    // then still that of the first line.
    m_applicationId = m_firstLineId;
}

// Makes one step of the walk. With two point results it takes four calls: the first line (no
// advance), the point line of result 1, the point line of result 2, and the end line, which comes
// with m_end set. A deleted point still uses up its call, with the id 0.
void RoadRunnerBaseC::next() {
    m_end = true;
    if (m_resultsOpen && m_results.not_done()) {
        m_end = false;
        // The first line does not advance: its point result prints again as a point line.
        const bool firstLine = m_firstLinePending;
        // The fill clears m_firstLinePending once the first line is done, so the flag has to be
        // copied before this call. Testing the member afterwards would advance past the first
        // result and lose its point line.
        fillApplicationData(m_application);
        if (!firstLine) m_results.advance();
    }
    // More results wait, so the line just filled is all that this call yields.
    if (m_resultsOpen && m_results.not_done()) return;
    // The call that uses up the last result ends here and leaves its own line to be printed.
    // Without this flag the end line's id would overwrite that line's id in the same call.
    if (m_endLinePending) {
        m_endLinePending = false;
        return;
    }
    // The end line: no fill, the last line's values.
    m_applicationId = m_endLineId;
    m_end = true;
}

// Gates the point lines of the road blocks. Bit 0 of the point's attribute marks it deleted;
// m_point then still refers to the deleted point, so callers must go by the returned reference and
// not by m_point.
ODM::DbPointResultRefC RoadRunnerBaseC::pointLineResult() {
    const ODM::DbPointResultRefC result = currentPointResult();
    if (result.is_null()) return result;
    m_point = ODM::DbTechnicalPointRefC();
    m_point = result->getTechnicalPoint();
    if (m_point.is_null() || (m_point->getIntAttr() & 1u) != 0) return ODM::DbPointResultRefC();
    return result;
}

// Fills the shared part of a first line. Without an application only the job header can be filled,
// and that needs a database with a job that resolves; otherwise nothing is written. The return
// value is 0 on each path and tells nothing about success.
int32_t RoadRunnerBaseC::fillRoadApplicationData(const ODM::DbApplicationRefC& application) {
    ODM::DbDatabaseC* database = getDatabase();
    if (application.is_null()) {
        if (database) {
            const ODM::DbJobRefC job = database->getJob();
            if (!job.is_null() && job.isResolvable()) fillJobHeader(job);
        }
        return 0;
    }
    // The header's values (time, id, version, output file, set-up, instrument, job) are the
    // road application's: a header without named results writes exactly them.
    ApplicationHeaderC(0).fill(application, database);
    // These rows run after the header, and the class's own application rows follow in
    // RoadBlockC::fillApplicationData.
    applyKeyRows(kRoadApplicationRows, resultOf(application, ResultSourceT::First));
    return 0;
}

// Adds the road-only rows to the part shared with the rails. The block is passed twice because the
// helper takes it once as the holder of the values and once as the reader of the key rows.
int32_t RoadRunnerBaseC::fillRoadResults(ODM::DbGenericResultC* result) {
    fillSharedRoadResults(*this, *this, result);
    applyKeyRows(kRoadOnlyRows, result);
    return 0;
}

// Fills what belongs to the point itself and not to its road result. Each missing link ends or
// narrows the work: no technical point gives nothing, no application gives the date alone, and no
// measurement leaves out the reflector height and the angles but still fills quality, GNSS and
// grid values.
int32_t RoadRunnerBaseC::fillRoadPointData(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return 0;
    m_point = result->getTechnicalPoint();
    if (m_point.is_null()) return 0;
    const ODM::DbTechnicalPointC* tp = m_point.operator->();
    fillRecordDate(tp->getDoubleAttr());
    const ODM::DbApplicationRefC application = tp->getApplication();
    if (application.is_null()) return 0;
    // The measurement is looked up through the application and the point, which is why a point
    // without an application stops above.
    const ODM::DbOTSMeasurementRefC measurement = findMeasurement(application, m_point);
    if (!measurement.is_null()) {
        const auto meas = measurement->getMeasData();
        put<87>(static_cast<double>(meas.GetFloatValue()));
        const ODM::DbOTSInstrumentSetupRefC setup = measurement->getOTSInstrumentSetup();
        if (!setup.is_null()) {
            // Bit 0 of the validity mask covers the horizontal angle. It is written only with an
            // instrument set-up at hand, although the angle itself comes from the measurement.
            if ((meas.GetValidityMask() & 1u) != 0) put<21>(meas.GetHzAngle());
            // The azimuth is made from the measured angle and the set-up's data, so it is left out
            // when variable 21 is not valid.
            if (isValid<21>()) fillOrientedDirection(meas, setup->getSetupData());
        }
    }
    fillCoordinateQuality(tp->getPosition());
    fillGnssAntennaAndDops(m_point);
    fillLocalGrid(m_point);
    // The id and the code hang on the abstract point; without one the line keeps its other values.
    const ODM::DbAbstractPointRefC abstract = tp->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        fillPointCode(abstract);
    }
    return 0;
}

// --- the classes ---

void RoadBlockC::readPointKeys(ODM::DbGenericResultC* result) {
    // For the tunnel programs this list is empty and the masked table below supplies the rows; for
    // the other classes it is the masked table that is empty.
    applyKeyRows(m_class.pointKeys, result);
    for (const MaskedKeyRowT& m : m_class.sharedPointKeys)
        if (m.mask & m_class.sharedMask) applyKeyRow(m.row, result);
    // Set for the stringline and slope blocks only. Variable 2101 is invalidated first, so an
    // absent code or one above 2 leaves it without a text.
    if (m_class.offsetDirection) {
        invalidate<2101>();
        const int32_t code = readCode(result, "_OffDirMethod");
        if (const char* text = code >= 0 ? offsetDirectionText(static_cast<uint32_t>(code)) : nullptr)
            putText<2101>(std::string_view(text).substr(0, 31));
    }
}

void RoadBlockC::fillSlopeType(ODM::DbGenericResultC* result) {
    const int32_t code = readCode(result, "_SlopeType");
    // Covers both the -1 of a missing code and codes above 3. The three texts are not invalidated
    // here, so this relies on the clearFlags() at the start of the fill.
    if (code < 0 || code >= static_cast<int32_t>(std::size(kSlopeTypes))) return;
    const SlopeTypeT& t = kSlopeTypes[code];
    putText<2260>(std::string_view(t.cutFill));
    putText<2259>(std::string_view(t.side));
    putText<584>(std::string_view(t.sideAndDirection));
}

// Fills one line of a road block. The first line takes its values from the application, a point
// line from the current point result: first the point's own values, then the road results, then
// the class's keys. The slope block's first line goes on into the second half to fetch the slope
// type.
int32_t RoadBlockC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    // Drops the flags of the line before. The end line never comes through here, which is how it
    // can repeat the last line's values.
    clearFlags();
    const bool firstLine = m_firstLinePending;
    if (firstLine) {
        m_applicationId = m_firstLineId;
        fillRoadApplicationData(application);
        if (!application.is_null()) applyKeyRows(m_class.applicationKeys, resultOf(application, ResultSourceT::First));
        // Cleared whatever the first point is like: a deleted first point does not hold back a
        // road block's first line, as it does for the rails.
        m_firstLinePending = false;
        // The slope block's first line carries the first point's slope type too.
        if (!m_class.slope) return 0;
    } else {
        // Stays 0 when the point turns out to be missing or deleted; the point line's id is set
        // only after that test.
        m_applicationId = 0;
    }
    const ODM::DbPointResultRefC result = pointLineResult();
    // A slope block's first line may end here too. It keeps its first-line id and has no
    // slope-type texts.
    if (result.is_null()) return 0;
    ODM::DbGenericResultC* generic = resultOf(result);
    if (!firstLine) {
        m_applicationId = m_pointLineId;
        fillRoadPointData(result);
        fillRoadResults(generic);
        readPointKeys(generic);
    }
    // Reached by the slope block's first line and by each of its point lines, so both carry the
    // three texts.
    if (m_class.slope) fillSlopeType(generic);
    return 0;
}

// --- rails ---

RailCheckTrackDataC::RailCheckTrackDataC() : RailBaseC(12051, 1760, 1762, 1761, kCheckCantRows) {}
// The ids are passed in the order first, point, end: 1770 opens the application, 1772 is a point
// line and 1771 the end line. The point id is the higher of the last two.
RailStakeTrackDataC::RailStakeTrackDataC() : RailBaseC(12052, 1770, 1772, 1771, kStakeCantRows) {}

int32_t RailBaseC::fillTaskData(ODM::DbGenericResultC* result) {
    applyKeyRows(kRailTaskRows, result);
    return 0;
}

// Applies the rail rows, the shared road values and the tail rows in that order. The road-only
// rows are left out, as rail points do not carry them.
int32_t RailBaseC::fillRailResults(ODM::DbGenericResultC* result) {
    applyKeyRows(kRailRows, result);
    fillSharedRoadResults(*this, *this, result);
    applyKeyRows(kRailTailRows, result);
    return 0;
}

// Fills one line of a rail block. Unlike a road block it needs a usable point even for the first
// line, because the task name is read from that point's result. The same result is then filled
// again as the first point line.
int32_t RailBaseC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    const ODM::DbPointResultRefC result = currentPointResult();
    m_oTechnicalPoint = ODM::DbTechnicalPointRefC();
    if (!result.is_null()) m_oTechnicalPoint = result->getTechnicalPoint();
    // A missing result, a missing technical point and a deleted one are all treated alike.
    if (m_oTechnicalPoint.is_null() || (m_oTechnicalPoint->getIntAttr() & 1u) != 0) {
        // Skipped: the first line tries the next point result.
        m_applicationId = 0;
        // next() does not advance on a call that began with the first line pending, so the step is
        // made here; without it the walk would stay on the deleted point for ever. Once the first
        // line is out, next() advances by itself, and a second step here would skip a result.
        if (m_firstLinePending && m_resultsOpen && m_results.not_done()) m_results.advance();
        return 0;
    }
    ODM::DbGenericResultC* generic = resultOf(result);
    if (m_firstLinePending) {
        m_applicationId = m_firstLineId;
        m_firstLinePending = false;
        // The call goes to a temporary of the plain road class, so an override of
        // fillRoadApplicationData in a rail class would not be reached from here. The ids of the
        // temporary play no part in this fill.
        RoadRunnerBaseC(0, 0, 0, 0).fillRoadApplicationData(application);
        fillTaskData(generic);
        return 0;
    }
    m_applicationId = m_pointLineId;
    fillRailResults(generic);
    // The only step that differs between the two rail blocks: three cant values for checking, one
    // for staking.
    applyKeyRows(m_cantRows, generic);
    fillPointData(result);
    return 0;
}

}  // namespace TBX
