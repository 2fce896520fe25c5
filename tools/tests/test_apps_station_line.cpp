// The station set-up results block end to end: the sample job "Apps" converted with
// samples/formats/apps/station_line.frt, every printed line against the line built from the
// manifest (a type without lines of its own prints only its header and footer; an
// application without measurements of the hidden-point type prints nothing; a measured
// reference plane prints its plane line and its two passes).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;

// Sign times whole degrees, minutes and seconds of an angle in radians, the seconds rounded.
std::vector<double> dms(double radians) {
    const double sign = radians < 0 ? -1.0 : 1.0;
    double seconds = std::round(std::fabs(radians) * 180.0 / std::numbers::pi * 3600.0);
    const double degrees = std::floor(seconds / 3600.0);
    seconds -= degrees * 3600.0;
    const double minutes = std::floor(seconds / 60.0);
    return {sign * degrees, minutes, seconds - minutes * 60.0};
}

// The header: the application's name, then from its set-up the instrument height, the
// station's id and its local grid north, east and height (no undulation in a local job).
std::string header(const E2E::AppsSampleC& sample, const E2E::StoredApplicationT& app,
                   const std::optional<std::string>& name) {
    LineC h;
    h.lit("H1400 ").text(name).lit(" ");
    if (!app.setup) {
        h.num(std::nullopt, "%.4f").lit(" ").text(std::nullopt);
        for (int i = 0; i < 4; ++i) h.lit(" ").num(std::nullopt, "%.4f");
        return h.str();
    }
    const E2E::StoredObjectT station = sample.point(app.setup->station);
    h.num(app.setup->height, "%.4f").lit(" ").text(station.text("id")).lit(" ");
    h.num(station.number("north"), "%.4f").lit(" ").num(station.number("east"), "%.4f").lit(" ");
    return h.num(station.number("height"), "%.4f").lit(" ").num(std::nullopt, "%.4f").str();
}

std::vector<std::string> expectedLines() {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    std::vector<std::string> out;
    for (const E2E::StoredApplicationT& app : sample.applications({10073, 10076, 10160, 10036})) {
        if (app.type == 10160) continue;  // no measurement holds hidden-point results
        if (app.type == 10036) {
            // The measured plane: plane line, first pass (roles other than "measured" and
            // "Compare point"), second pass (those two), deviations from their own keys.
            out.push_back(LineC().lit("H1900 ").text(E2E::narrowed(app.id, 33)).str());
            out.push_back(LineC().lit("PL ").text(E2E::wideTextOf(app.first, "_PlaneID", 33)).lit(" ")
                              .num(E2E::realOf(app.first, "_StdDev"), "%.4f").str());
            for (const bool firstPass : {true, false})
                for (const E2E::StoredPointResultT& pr : app.points) {
                    const bool measured = pr.role == "measured" || pr.role == "Compare point";
                    if (measured == firstPass) continue;
                    out.push_back(LineC().lit(firstPass ? "P1 " : "P2 ").text(sample.point(pr.point).text("id"))
                                      .lit(" ").num(E2E::realOf(pr.result, firstPass ? "_DeltaDFromPlane" : "_DeltaD"), "%.4f")
                                      .str());
                }
            // The footer prints the date as the last fill left it: the last point result
            // gives no line, its fill cleared the flags.
            out.push_back(LineC().lit("F1906 ").date(std::nullopt).str());
            continue;
        }
        const StoredResultT& r = app.second;
        const std::optional<std::string> name = E2E::narrowed(app.id, 33);
        out.push_back(header(sample, app, name));
        if (app.type == 10073) {
            const std::optional<std::string> solution = E2E::wideTextOf(r, "_STP_SolutnType", 33);
            out.push_back(LineC().lit("SU ").text(solution).str());
            // One line per measurement, in the order stored: target, angles, slope distance, face.
            for (const E2E::StoredOtsMeasurementT& m : app.measurements)
                out.push_back(LineC().lit("MS ").text(sample.point(m.target).text("id")).lit(" ")
                                  .num(m.hz, "%.4f").lit(" ").num(m.v, "%.4f").lit(" ")
                                  .num(m.distance, "%.4f").lit(" ").num(m.face, "%.0f").str());
            for (const E2E::StoredPointResultT& pr : app.points) {
                const std::optional<double> east = E2E::realOf(pr.result, "_STP_DeltEast");
                LineC p;
                p.lit("PT ").text(sample.point(pr.point).text("id")).lit(" ").num(east, "%.4f").lit(" ");
                p.num(east ? std::optional<double>(-*east) : std::nullopt, "%.4f").lit(" ");
                out.push_back(p.num(E2E::realOf(pr.result, "_STP_DeltNorth"), "%.4f").str());
            }
            const std::optional<double> stdEast = E2E::realOf(r, "_STP_StdDevEast");
            LineC s;
            s.lit("RS ").num(stdEast, "%.4f").lit(" ").num(-*stdEast, "%.4f").lit(" ");
            s.num(static_cast<double>(*E2E::integerOf(r, "_STP_PointCount", 3)), "%.0f");
            for (const double v : dms(*E2E::realOf(r, "_STP_Del_OriCorr"))) s.lit(" ").num(v, "%.0f");
            out.push_back(s.lit(" ").num(E2E::realOf(r, "_STP_CalcScale"), "%.7f").str());
            // The end line writes nothing: its variable prints as missing.
            out.push_back(LineC().lit("END ").text(std::nullopt).str());
        }
        out.push_back(LineC().lit("F1433 ").text(std::nullopt).str());
    }
    return out;
}

TEST(StationLineApps, EveryLineAsTheManifestSays) {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    ASSERT_EQ(sample.writerCode(), 0) << sample.writerConsole();
    const E2E::ConvertedT out = sample.convert("station_line");
    ASSERT_EQ(out.code, 0) << out.console;
    const std::vector<std::string> expected = expectedLines();
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(E2E::lineDifferences(out.lines, expected), "");
}

}  // namespace
