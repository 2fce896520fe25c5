// The road blocks end to end: the sample job "Apps" converted with
// samples/formats/apps/road.frt. For every road application a model gives the block-id
// sequence (header, first line, the point lines of the points not deleted, end line, footer)
// and every line's values from the manifest; the end line repeats the last fill's values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;
using E2E::UnitT;

// Radians throughout: gradeOf works in radians, and put hands its result to LineC as a Gon value.
constexpr double kPi = 3.14159265358979323846;

// The elevation of a stored zenith angle.
double gradeOf(double x) {
    // The ordinary range: pi/2 gives 0, 0 gives pi/2 and pi gives -pi/2.
    if (x > -kPi / 2 && x < 1.5 * kPi) return kPi / 2 - x;
    // Shifted by a full turn against the branch above, so that 2 * pi gives pi/2 just as 0 does,
    // and 1.5 * pi gives pi.
    if (x >= 1.5 * kPi && x <= 2 * kPi) return 2.5 * kPi - x;
    // Also shifted by a full turn, for negative angles: -0.75 * pi gives -0.75 * pi, keeping the
    // result between -pi and pi.
    if (x > -kPi && x < -kPi / 2) return -1.5 * kPi - x;
    // An angle that none of the three ranges takes yields 0, which prints as a number and not as
    // missing.
    return 0.0;
}

// How a stored value becomes a printed column. Real, Grade and Negated print as numbers; Element,
// OffsetDirection and the three slope kinds turn an integer code into a text. A new kind needs a
// case in put and, if it is numeric, a place in isText.
enum class KindT { Wide, Narrow, Real, Grade, Negated, Element, OffsetDirection, CutFill, Side, SideAndDirection, PointId };

// One printed column. A key may stand in several items with different kinds, as "_SlopeType" does
// to give three texts from one stored code.
struct ItemT {
    const char* key;  // null: the block does not read it (always missing)
    KindT kind;
};

// One row per road block: which applications use it, the ids of its A, P and E lines and the
// columns that come after the shared ones.
struct ClassT {
    std::vector<uint32_t> types;
    uint32_t firstLine, pointLine, endLine;
    const char* deltaHeightKey;  // 1356
    // The first items are read from the application's first result, except "_SlopeType", which
    // comes from the first point's result. The point items follow the six columns that pointValues
    // puts on every point line.
    std::vector<ItemT> firstItems, pointItems;
};

// The tunnel blocks share nine columns in a fixed order. A false flag sets the key to null but
// keeps the column, so later values do not shift. For 10133 only the profile flag is true, so five
// of the nine columns print as missing.
std::vector<ItemT> tunnelItems(bool scanMode, bool jumbo, bool reflector, bool profile) {
    return {{scanMode ? "_ScanMode" : nullptr, KindT::Wide},
            {"_ActDistAlogProf", KindT::Real},
            {jumbo ? "_JumboHzAngCorr" : nullptr, KindT::Real},
            {jumbo ? "_JumboVtAngCorr" : nullptr, KindT::Real},
            {reflector ? "_ReflectorRad" : nullptr, KindT::Real},
            {profile ? "_DistAlongProf" : nullptr, KindT::Real},
            {profile ? "_ProfileOffset" : nullptr, KindT::Real},
            {"_CurrDesEast", KindT::Negated},
            {nullptr, KindT::Real}};  // 1632: the first line's shift only
}

const std::vector<ItemT> kTunnelFirst = {
    {"_TunnelJobName", KindT::Wide}, {"_ShiftTunnelTask", KindT::Wide}, {"_ShiftTunnel", KindT::Real}};

const std::vector<ClassT>& classes() {
    // Built on the first call and then kept, so the pointers that classOf returns into it stay
    // valid between calls.
    static const std::vector<ClassT> k = {
        {{10041, 10048}, 1701, 1702, 1731, "_DeltaHeight",
         {{"_StringlineName", KindT::Wide}, {"_StringlineTask", KindT::Wide}},
         {{"_StrlineName", KindT::Wide}, {"_OffsetStrline", KindT::Real},
          {"_OffDirMethod", KindT::OffsetDirection}, {"_CoordClass", KindT::Narrow}}},
        {{10042}, 1703, 1704, 1732, "_DeltaHeight",
         {{"_RStrlineName", KindT::Wide}, {"_XSlopeTask", KindT::Wide}},
         {{"_RtStrlineName", KindT::Wide}, {"_XSlopeRatio", KindT::Grade},
          {"_2nd_Lin_Def_Hos", KindT::Real}, {"_2nd_Lin_Def_Vos", KindT::Real}}},
        {{10043}, 1705, 1706, 1733, "_DeltaHeight",
         {{"_HingeName", KindT::Wide}, {"_SlopeTask", KindT::Wide}, {"_SlopeType", KindT::CutFill},
          {"_SlopeType", KindT::Side}, {"_SlopeType", KindT::SideAndDirection}},
         {{"_SlopeType", KindT::CutFill}, {"_SlopeType", KindT::Side}, {"_SlopeType", KindT::SideAndDirection},
          {"_CurrentRatio", KindT::Grade}, {"dRefOffset", KindT::Real}, {"_OffDirMethod", KindT::OffsetDirection}}},
        {{10046}, 1707, 1708, 1734, "_DeltaHeight",
         {{"_MStrlineName", KindT::Wide}, {"_CrownTask", KindT::Wide}},
         {{"_LXSlopeRatio", KindT::Grade}, {"_RXSlopeRatio", KindT::Grade}, {"_HeightDiffCrown", KindT::Real}}},
        {{10045}, 1709, 1710, 1735, "_DeltaHeight", {{"_LayerTask", KindT::Wide}},
         {{"_LayerHeightDiff", KindT::Real}}},
        // The DTM block re-reads 1468 and 1356 from its own keys.
        {{10044}, 1711, 1712, 1736, "_DTMDelHgt", {{"_DTMJobName", KindT::Wide}, {"_DTMTask", KindT::Wide}},
         {{"_FlowRatio", KindT::Grade}, {"_2nd_DTM_FlRat", KindT::Real}}},
        {{10131}, 1719, 1720, 1737, "_DeltaHeight", kTunnelFirst, tunnelItems(true, false, false, false)},
        {{10132}, 1722, 1723, 1738, "_DeltaHeight", kTunnelFirst, tunnelItems(true, false, true, false)},
        {{10133}, 1728, 1729, 1740, "_DeltaHeight", kTunnelFirst, tunnelItems(false, false, false, true)},
        {{10134}, 1725, 1726, 1739, "_DeltaHeight", kTunnelFirst, tunnelItems(true, true, false, false)},
    };
    return k;
}

// Indexed by the stored code, 0 to 16. The texts have at most 15 characters, and the double spaces
// belong to the expected output, so neither may be tidied up.
const char* const kElements[] = {
    "Unknown",        "Straight",       "Circle/Arc",     "Clothoid",       "Clothoid Out",   "Part Cloth In",
    "Part Cloth Out", "Cubic In",       "Cubic Out",      "Part Cubic In",  "Part Cubic Out", "Multipoint Segm",
    "Quadratic parab", "Entry Bloss",   "Exit  Bloss",    "Partial Entry B", "Partial Exit  B"};
// Indexed by the stored code, 0 to 2.
const char* const kOffsetDirections[] = {"Perpendicular to Alignment", "Angle to Alignment", "North Azimuth"};
// The row is the stored code and the column the kind: CutFill 0, Side 1, SideAndDirection 2. Code
// 2 thus gives "Fill", "Right" and "Right Down".
const char* const kSlopeTexts[4][3] = {
    {"Cut", "Right", "Right Up"}, {"Cut", "Left", "Left Up"}, {"Fill", "Right", "Right Down"}, {"Fill", "Left", "Left Down"}};

// Decides how a missing value prints, because texts and numbers have different placeholders (-s-
// and -f-).
bool isText(KindT k) { return k != KindT::Real && k != KindT::Grade && k != KindT::Negated; }

// One item's printed value (r null: missing).
void put(LineC& line, const ItemT& item, const StoredResultT& r) {
    // The separator goes in front of the value, so items can be chained after any line start
    // without a trailing space.
    line.lit(" ");
    // A key the block does not read and an absent result both end here, before the result is
    // touched.
    if (!item.key || !r) {
        isText(item.kind) ? line.text(std::nullopt) : line.num(std::nullopt, "%.4f");
        return;
    }
    // A lambda, so the key is read as an integer just for the kinds that look up a text by code.
    auto code = [&]() { return E2E::integerOf(r, item.key, 2); };
    switch (item.kind) {
        case KindT::Wide: line.text(E2E::wideTextOf(r, item.key, 33)); break;
        case KindT::Narrow: line.text(E2E::narrowTextOf(r, item.key, 33)); break;
        case KindT::Real: line.num(E2E::realOf(r, item.key), "%.4f"); break;
        case KindT::Grade: {
            // The stored angle is converted only if it is there. A missing one must stay missing,
            // since gradeOf would turn a default of 0 into pi/2.
            const std::optional<double> z = E2E::realOf(r, item.key);
            line.num(z ? std::optional<double>(gradeOf(*z)) : std::nullopt, "%.4f", UnitT::Gon);
            break;
        }
        case KindT::Negated: {
            // Used next to a Real item with the same key: 6000.4375 prints there as it is and here
            // as -6000.4375.
            const std::optional<double> v = E2E::realOf(r, item.key);
            line.num(v ? std::optional<double>(-*v) : std::nullopt, "%.4f");
            break;
        }
        case KindT::Element: {
            const auto c = code();
            // The range is checked before the table is indexed. A code such as 17 prints as a
            // missing text.
            line.text(c && *c >= 0 && *c <= 16 ? std::optional<std::string>(kElements[*c]) : std::nullopt);
            break;
        }
        case KindT::OffsetDirection: {
            const auto c = code();
            line.text(c && *c >= 0 && *c <= 2 ? std::optional<std::string>(kOffsetDirections[*c]) : std::nullopt);
            break;
        }
        case KindT::CutFill:
        case KindT::Side:
        case KindT::SideAndDirection: {
            const auto c = code();
            // The three slope kinds share one lookup and differ just in the column: code 3 with
            // Side gives "Left".
            const int column = item.kind == KindT::CutFill ? 0 : item.kind == KindT::Side ? 1 : 2;
            line.text(c && *c >= 0 && *c <= 3 ? std::optional<std::string>(kSlopeTexts[*c][column]) : std::nullopt);
            break;
        }
        case KindT::PointId: break;
    }
}

// Finds the table row that lists the type, or null. The rail types are not in the table and have
// to be handled before this is called.
const ClassT* classOf(uint32_t type) {
    for (const ClassT& c : classes())
        for (uint32_t t : c.types)
            if (t == type) return &c;
    return nullptr;
}

double versionOf(const E2E::StoredApplicationT& app) {
    // Major version in the top six bits, minor in the seven below. (2 << 26) | (35 << 19) gives 2
    // + 35 / 100.0, printed as 2.35.
    return ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
}

// A first line's shared start: version, id, output file.
LineC firstLine(const E2E::StoredApplicationT& app, uint32_t id) {
    // Returned as an open line, so that the caller can append the block's own items with put.
    LineC a;
    a.lit("A" + std::to_string(id) + " ").num(versionOf(app), "%.2f");
    a.lit(" ").text(E2E::narrowed(app.id, 33)).lit(" road.txt");
    return a;
}

// A point line's values after its label (a deleted point: every value missing). The sample
// points have no application, so the point fill stops after their date: no point id.
std::string pointValues(const ClassT& c, bool filled, const StoredResultT& r) {
    // The tag and id are left out, because the same values are printed twice: after "P" with the
    // point line's id and after "E" with the end line's.
    LineC l;
    l.lit(" ").text(std::nullopt);
    const StoredResultT none;
    // Without a result every item takes the missing path in put, so a deleted point keeps its full
    // number of columns.
    const StoredResultT& src = filled ? r : none;
    // The columns common to all road blocks. "_CurrDesEast" stands here twice, plain and negated,
    // and the height difference uses the key of the block's row.
    for (const ItemT& item : {ItemT{"_CurrentChainage", KindT::Real}, ItemT{"_CLineType", KindT::Element},
                              ItemT{"_CentreLineGrade", KindT::Grade}, ItemT{"_CurrDesEast", KindT::Real},
                              ItemT{"_CurrDesEast", KindT::Negated}, ItemT{c.deltaHeightKey, KindT::Real}})
        put(l, item, src);
    for (const ItemT& item : c.pointItems) put(l, item, src);
    return l.str();
}

// The rail blocks: the task comes with the points; the first line takes the first point that
// is not deleted, and that point prints again as the first point line.
struct RailT {
    uint32_t type, firstLine, pointLine, endLine;
    // True if the block reads "_ActCant" and "_ActCantDiff"; otherwise both columns stay and print
    // as missing.
    bool checkCant;
};
// The point line has the highest id and the end line the middle one, unlike the road table, where
// the end line's id is the highest. The order of the two rows matters, since expected picks them
// by index.
constexpr RailT kRails[] = {{12051, 1760, 1762, 1761, true}, {12052, 1770, 1772, 1771, false}};

std::string railValues(const RailT& rail, const std::optional<std::string>& id, const StoredResultT& r) {
    LineC l;
    l.lit(" ").text(id);
    const StoredResultT none;
    // The id doubles as the flag for a filled point: with no id, all the columns are missing
    // whatever the result holds.
    const StoredResultT& src = id ? r : none;
    const ItemT items[] = {{"_RailTask", KindT::Wide},        {"_SelectedRail", KindT::Wide},
                           {"_HDiffSltdRail", KindT::Real},    {"_CurrentChainage", KindT::Real},
                           {"_CLineType", KindT::Element},     {"_CentreLineGrade", KindT::Grade},
                           {"_CurrDesEast", KindT::Real},      {"_CurrDesEast", KindT::Negated},
                           {rail.checkCant ? "_ActCant" : nullptr, KindT::Real},
                           {rail.checkCant ? "_ActCantDiff" : nullptr, KindT::Real},
                           {"_DefMeasCant", KindT::Real},      {"_CoordClass", KindT::Narrow},
                           {"_ChainCLMethod", KindT::Wide}};
    for (const ItemT& item : items) put(l, item, src);
    return l.str();
}

// The two vectors grow together, one id pushed for each line, so an index means the same line in
// both.
struct ExpectedT {
    std::vector<std::string> lines;
    std::vector<uint32_t> blockIds;  // the model's sequence, for a readable failure
};

ExpectedT expected() {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    // The types are collected from the two tables, so each application selected below is either a
    // rail or has a row for classOf.
    std::set<uint32_t> types;
    for (const ClassT& c : classes()) types.insert(c.types.begin(), c.types.end());
    for (const RailT& r : kRails) types.insert(r.type);
    ExpectedT out;
    for (const E2E::StoredApplicationT& app : sample.applications(types)) {
        // The footer's date if the application has no points. Otherwise the point loops replace
        // it.
        std::optional<double> lastDate = app.time;
        LineC h;
        h.lit("H1700 ").num(versionOf(app), "%.2f").lit(" ").text(E2E::narrowed(app.id, 33));
        out.lines.push_back(h.lit(" road.txt ").date(app.time).str());
        out.blockIds.push_back(1700);
        // A result without a point counts as deleted. The index is tested first, so that no
        // negative one is looked up; then bit 0 of the status decides.
        auto deleted = [&](const E2E::StoredPointResultT& pr) {
            return pr.point < 0 || (sample.point(pr.point).integer("status") & 1u) != 0;
        };
        if (app.type == 12051 || app.type == 12052) {
            const RailT& rail = kRails[app.type == 12051 ? 0 : 1];
            if (!app.points.empty()) {
                // The first line waits for a point that is not deleted. If all are deleted it is
                // left out, while the end line still prints.
                bool firstPending = true;
                std::string last;
                for (const E2E::StoredPointResultT& pr : app.points) {
                    if (deleted(pr)) {
                        // A deleted point prints no line but still counts as the last fill. If it
                        // comes last, the end line's values and the footer's date are missing.
                        last = railValues(rail, std::nullopt, pr.result);
                        lastDate = std::nullopt;
                        continue;
                    }
                    if (firstPending) {
                        firstPending = false;
                        LineC a = firstLine(app, rail.firstLine);
                        // The job name comes from the application's result, the task from the
                        // point's.
                        put(a, {"_RailJobName", KindT::Wide}, app.first);
                        put(a, {"_RailTask", KindT::Wide}, pr.result);
                        out.lines.push_back(a.str());
                        out.blockIds.push_back(rail.firstLine);
                    }
                    last = railValues(rail, sample.point(pr.point).text("id"), pr.result);
                    lastDate = sample.point(pr.point).number("time");
                    out.lines.push_back("P" + std::to_string(rail.pointLine) + last);
                    out.blockIds.push_back(rail.pointLine);
                }
                out.lines.push_back("E" + std::to_string(rail.endLine) + last);
                out.blockIds.push_back(rail.endLine);
            }
            out.lines.push_back(LineC().lit("F1730 ").date(lastDate).str());
            out.blockIds.push_back(1730);
            continue;
        }
        // Dereferenced unchecked: the type came from the tables and the rail types have left the
        // loop body by now.
        const ClassT& c = *classOf(app.type);
        if (!app.points.empty()) {
            // First line: the application's values; the slope block adds the first point's
            // slope type when that point is not deleted.
            LineC a = firstLine(app, c.firstLine);
            put(a, {"_RoadJobName", KindT::Wide}, app.first);
            put(a, {"_LayerName", KindT::Wide}, app.first);
            for (const ItemT& item : c.firstItems) {
                // Builds a string from the key, so first items must not have the null keys that
                // point items may have.
                const bool slopeType = std::string(item.key) == "_SlopeType";
                // Needs at least one point, which the enclosing condition ensures. Just the first
                // point is asked, with no search for a later one that is not deleted.
                const bool firstGood = !deleted(app.points.front());
                put(a, item, slopeType ? (firstGood ? app.points.front().result : StoredResultT()) : app.first);
            }
            out.lines.push_back(a.str());
            out.blockIds.push_back(c.firstLine);
            std::string last;
            lastDate = std::nullopt;
            for (const E2E::StoredPointResultT& pr : app.points) {
                // Unlike in the rail blocks, the first line is already out here. With all points
                // deleted the result is an A line and an E line with no P line between them.
                if (deleted(pr)) {
                    last = pointValues(c, false, pr.result);
                    lastDate = std::nullopt;
                    continue;
                }
                last = pointValues(c, true, pr.result);
                lastDate = sample.point(pr.point).number("time");
                out.lines.push_back("P" + std::to_string(c.pointLine) + last);
                out.blockIds.push_back(c.pointLine);
            }
            // Repeats the values of the last point walked, deleted or not, under the end line's
            // id.
            out.lines.push_back("E" + std::to_string(c.endLine) + last);
            out.blockIds.push_back(c.endLine);
        }
        // The footer prints the date as the last fill left it.
        out.lines.push_back(LineC().lit("F1730 ").date(lastDate).str());
        out.blockIds.push_back(1730);
    }
    return out;
}

class RoadApps : public ::testing::Test {
protected:
    // Runs once before the tests of this suite, so the sample is converted a single time for both.
    static void SetUpTestSuite() {
        const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
        ASSERT_EQ(sample.writerCode(), 0) << sample.writerConsole();
        s_out = sample.convert("road");
    }
    // Shared by the tests, which must therefore only read it.
    static inline E2E::ConvertedT s_out;
};

TEST_F(RoadApps, EveryLineAsTheModelSays) {
    ASSERT_EQ(s_out.code, 0) << s_out.console;
    const ExpectedT e = expected();
    // Guards the model itself: if the sample held few or no road applications, the comparison
    // below would prove little.
    ASSERT_GT(e.lines.size(), 40u);
    std::vector<uint32_t> ids;
    // Skips the tag letter and reads the digits up to the space: "P1702 ..." gives 1702.
    for (const std::string& l : s_out.lines) ids.push_back(static_cast<uint32_t>(std::atoi(l.c_str() + 1)));
    // Compared first and without stopping the test, so a wrong block order shows up as a short
    // list of ids beside the full line differences.
    EXPECT_EQ(ids, e.blockIds);
    EXPECT_EQ(E2E::lineDifferences(s_out.lines, e.lines), "");
}

// The named cases, read off the printed lines.
bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
    // Looks for the part anywhere within a single line; a match across two lines does not count.
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(RoadApps, NamedCases) {
    ASSERT_EQ(s_out.code, 0) << s_out.console;
    const std::vector<std::string>& l = s_out.lines;
    EXPECT_TRUE(hasLine(l, " Multipoint Segm "));
    // Together with the check above this pins the text to its 15 characters: a longer form must
    // not appear.
    EXPECT_FALSE(hasLine(l, "Multipoint Segme"));
    EXPECT_TRUE(hasLine(l, " North Azimuth "));
    // The two parts may be found in different lines. The second is slope code 3 as three
    // consecutive columns.
    EXPECT_TRUE(hasLine(l, "A1705 ") && hasLine(l, " Fill Left Left Down"));
    EXPECT_TRUE(hasLine(l, " -6000.4375 "));  // 1646 of "_CurrDesEast" 6000.4375
    // 10048 prints with the stringline ids; the layer with all points deleted prints an end
    // line with every value missing.
    EXPECT_TRUE(hasLine(l, "A1701 2.35 Stringline 2 "));
    // Eight columns: the point id, the six shared values and the layer's height difference. The
    // two -s- are the id and the element text, the rest are numbers.
    EXPECT_TRUE(hasLine(l, "E1735 -s- -f- -s- -f- -f- -f- -f- -f-"));
    EXPECT_FALSE(hasLine(l, "P1710"));
    // The rail stake block writes only 2210 of the cant values; its deleted first point moves
    // the first line on to the second point.
    EXPECT_TRUE(hasLine(l, "A1770 2.35 Rail stake road.txt Line 4 Second task"));
}

}  // namespace
