// The stake-out points, check recorded point and check and adjust blocks end to end: the
// sample job "Apps" converted with samples/formats/apps/stake_check.frt, every printed line
// against the line built from the manifest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;
using E2E::UnitT;

// Used to turn radians into degrees in dms.
constexpr double kPi = 3.14159265358979323846;

// Whole degrees, minutes and rounded seconds of an angle, the sign apart.
struct DmsT {
    // The sign is kept apart so that the caller can choose to print it or drop it; the other three
    // are not negative.
    int sign, degrees, minutes, seconds;
};
DmsT dms(double radians) {
    // The whole angle is rounded to seconds before it is split, so a carry moves up: 0 degrees 5
    // minutes 59.7 seconds becomes 360 seconds and prints as 0 6 0, not 0 5 60.
    const double total = std::round(std::fabs(radians) * 180.0 / kPi * 3600.0);
    const auto s = static_cast<long long>(total);
    // Splits the total seconds: 3725 gives 1 degree, 2 minutes and 5 seconds.
    return {radians < 0 ? -1 : 1, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
            static_cast<int>(s % 60)};
}

// An angle's value and its split into three variables (signed on the degrees or not).
void angle(LineC& line, const StoredResultT& r, const char* key, bool withSign) {
    // Writes four columns in all, the value in gon and then degrees, minutes and seconds. The
    // caller supplies the space before and after.
    const std::optional<double> a = E2E::realOf(r, key);
    line.num(a, "%.4f", UnitT::Gon);
    // The three split columns get their placeholders too; otherwise the values after a missing
    // angle would move to the left.
    if (!a) {
        line.lit(" -f- -f- -f-");
        return;
    }
    const DmsT s = dms(*a);
    // The sign goes on the degrees alone: -1 degree 2 minutes 5 seconds prints as -1 2 5.
    line.lit(" ").num(withSign ? s.sign * s.degrees : s.degrees, "%.0f");
    line.lit(" ").num(s.minutes, "%.0f").lit(" ").num(s.seconds, "%.0f");
}

// The header line: version as major + minor / 100, the id cut to 32 characters, the output
// file's name, the application's time.
std::string header(const E2E::StoredApplicationT& app, uint32_t id) {
    // Six bits of major and seven bits of minor version: 2 and 35 give 2.35.
    const double version = ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
    LineC h;
    h.lit("H" + std::to_string(id) + " ").num(version, "%.2f").lit(" ").text(E2E::narrowed(app.id, 33));
    return h.lit(" stake_check.txt ").date(app.time).str();
}

std::vector<std::string> expectedLines() {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    std::vector<std::string> out;
    for (const E2E::StoredApplicationT& app : sample.applications({10005, 10180, 10100})) {
        // The footer prints the date as the last line's fill left it: the application's time
        // (header and footer fill) while no line was filled.
        std::optional<double> lastDate = app.time;
        // The check recorded point type, 10180, has neither header nor footer. The other two print
        // H1300 or H1600.
        if (app.type != 10180) out.push_back(header(app, app.type == 10005 ? 1300 : 1600));
        if (app.type == 10005) {
            for (const E2E::StoredPointResultT& pr : app.points) {
                // A point marked deleted and a result without a technical point print no line.
                lastDate = std::nullopt;
                // Tested before the lookup below, which needs a real index. The date was cleared
                // just above, so a skipped last point leaves the footer without one.
                if (pr.point < 0) continue;
                const E2E::StoredObjectT p = sample.point(pr.point);
                // Bit 0 of the status marks a deleted point.
                if (p.integer("status") & 1u) continue;
                // Set once the point is known to print, so the footer shows the time of the last
                // point only if that point was not skipped.
                lastDate = p.number("time");
                LineC l;
                l.lit("P ").text(p.text("id")).lit(" ").num(p.number("north"), "%.4f", UnitT::Foot);
                l.lit(" ").num(p.number("east"), "%.4f", UnitT::Foot);
                l.lit(" ").num(-p.number("east"), "%.4f", UnitT::Foot);
                l.lit(" ").num(p.number("height"), "%.4f").lit(" ");
                out.push_back(l.date(p.number("time")).str());
                const StoredResultT& r = pr.result;
                auto f = [&](const char* key) { return E2E::realOf(r, key); };
                LineC s;
                s.lit("S ").text(E2E::narrowTextOf(r, "_CutFill", 33));
                // The order of the keys is the order of the columns. A key the result lacks prints
                // as missing in its place.
                for (const char* key : {"_StakeDiffEast", "_StakeDiffNorth", "_StakeDiffHeight", "_1dCoordDiff",
                                        "_2dCoordDiff", "_3dCoordDiff", "_HeightOffset"})
                    s.lit(" ").num(f(key), "%.4f");
                out.push_back(s.str());
                // Kept in a variable because it prints twice, plain and negated. On this line the
                // north value is negated, on the P line the east value.
                const std::optional<double> north = f("_DesignPtNorh");
                LineC d;
                d.lit("D ").text(E2E::wideTextOf(r, "_DesignPtID", 33));
                d.lit(" ").num(f("_DesignPtEast"), "%.4f", UnitT::Foot);
                d.lit(" ").num(north, "%.4f", UnitT::Foot);
                d.lit(" ").num(north ? std::optional<double>(-*north) : std::nullopt, "%.4f", UnitT::Foot);
                d.lit(" ").num(f("_DesignPtOrthoHt"), "%.4f").lit(" ").num(f("_DesignPtEllHt"), "%.4f");
                // "_Azimuth" replaces the set-up's orientation; without it 1231 is missing.
                d.lit(" ").num(f("_Azimuth"), "%.4f", UnitT::Gon);
                out.push_back(d.str());
            }
            // With no point results this is still the application's time from the start of the
            // loop.
            out.push_back(LineC().lit("F1302 ").date(lastDate).str());
        } else if (app.type == 10180) {
            if (!app.second) continue;  // no results: no line
            const StoredResultT& r = app.second;
            std::optional<std::string> pointId;
            // The result stores a reference to a point, whose id is looked up. Without the
            // reference the id stays missing and the line still prints.
            if (const auto ref = E2E::integerOf(r, "_PointID", 12))
                pointId = sample.point(static_cast<int>(*ref)).text("id");
            LineC c;
            // The station of the application's set-up, if it has one.
            std::optional<std::string> station;
            // Checked first because an application may have no set-up; the station then prints as
            // missing.
            if (app.setup) station = sample.point(app.setup->station).text("id");
            c.lit("C ").text(station).lit(" ").text(pointId).lit(" ");
            out.push_back(c.date(E2E::realOf(r, "_DataAndTime")).str());
            LineC a;
            a.lit("A ");
            // Each angle call fills four columns, so this line has twelve values: an angle and two
            // differences, two times over.
            angle(a, r, "_CalcAz", true);
            a.lit(" ").num(E2E::realOf(r, "_CalcHDist"), "%.4f").lit(" ").num(E2E::realOf(r, "_CalcHeightDiff"), "%.4f");
            a.lit(" ");
            angle(a, r, "_DeltaAz", true);
            a.lit(" ").num(E2E::realOf(r, "_DeltaHDist"), "%.4f").lit(" ").num(E2E::realOf(r, "_DeltaHeightDiff"), "%.4f");
            out.push_back(a.str());
            LineC m;
            m.lit("M ");
            angle(m, r, "_MeasAz", true);
            m.lit(" ").num(E2E::realOf(r, "_MeasHDist"), "%.4f", UnitT::Foot);
            m.lit(" ").num(E2E::realOf(r, "_MeasHeightDiff"), "%.4f");
            m.lit(" ").text(E2E::wideTextOf(r, "_Reflector", 33));
            m.lit(" ").num(E2E::realOf(r, "_ReflectorHeight"), "%.4f").lit(" ");
            // The vertical angle is the one printed with unsigned degrees; the azimuths above keep
            // their sign.
            angle(m, r, "_MeasAngleV", false);
            m.lit(" ").num(E2E::realOf(r, "_MeasSlopeDist"), "%.4f");
            m.lit(" ").num(E2E::realOf(r, "_MeasAngleRight"), "%.4f", UnitT::Gon);
            out.push_back(m.str());
        } else {
            // Without results there is just a header and a footer, and the footer carries the
            // application's time.
            if (!app.second) {
                out.push_back(LineC().lit("F1602 ").date(lastDate).str());
                continue;
            }
            const StoredResultT& r = app.second;
            // Replaces the application's time even if the key is absent; the footer's date is then
            // missing too and does not fall back.
            lastDate = E2E::realOf(r, "_DateAndTime");
            LineC k;
            const std::optional<int64_t> count = E2E::integerOf(r, "_NoOfMeasments", 4);
            // Converted because the line prints numbers as doubles; "%.0f" shows the count without
            // decimals.
            k.lit("K ").num(count ? std::optional<double>(static_cast<double>(*count)) : std::nullopt, "%.0f");
            k.lit(" ").num(E2E::realOf(r, "_InternalTemp"), "%.4f").lit(" ");
            out.push_back(k.date(E2E::realOf(r, "_DateAndTime")).str());
            // Two lines of seven columns whose keys follow the same order of components, so a
            // column of the E line belongs to the same column of the O line. Reordering one list
            // means reordering the other.
            LineC o, e;
            o.lit("O");
            for (const char* key : {"_CompLengthOld", "_CompCrossOld", "_VIndexOld", "_HzColOld", "_AtrHzOld",
                                    "_AtrVOld", "_TiltAxisOld"})
                o.lit(" ").num(E2E::realOf(r, key), "%.7f");
            e.lit("E");
            for (const char* key : {"_CompLngthStdDev", "_CompCrossStdDev", "_VIndexStdDev", "_HzColStdDev",
                                    "_AtrHzStdDev", "_AtrVStdDev", "_TiltAxisStdDev"})
                e.lit(" ").num(E2E::realOf(r, key), "%.7f");
            out.push_back(o.str());
            out.push_back(e.str());
            out.push_back(LineC().lit("F1602 ").date(lastDate).str());
        }
    }
    return out;
}

TEST(StakeCheckApps, EveryLineAsTheManifestSays) {
    const std::vector<std::string> expected = expectedLines();
    // An empty expectation would mean that none of the three types was found, so the test stops
    // before comparing.
    ASSERT_FALSE(expected.empty());
    // An empty text means no differences; otherwise the failure message shows the text returned.
    EXPECT_EQ(E2E::AppsSampleC::get().differences("stake_check", expected), "");
}

}  // namespace
