// The station set-up results block end to end: the sample job "Apps" converted with
// samples/formats/apps/station_line.frt, every printed line against the line built from the
// manifest (a type without lines of its own prints only its header and footer; an
// application without measurements of the hidden-point type prints nothing; a measured
// reference plane prints its plane line and its two passes).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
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
// station's id and its local grid position and height (no undulation in a local job).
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
    // 1215 is the position's Y, 1216 its X (the manifest's "east" and "north").
    h.num(station.number("east"), "%.4f").lit(" ").num(station.number("north"), "%.4f").lit(" ");
    return h.num(station.number("height"), "%.4f").lit(" ").num(std::nullopt, "%.4f").str();
}

// Sets of angles: nothing without point results; else header, then the passes in their
// order (each one walk of the point results by exact role, a deleted or missing point
// giving no line; the measurement pass one line per measurement), then footer. The format
// prints set results, horizontal means and residuals, vertical means, distance residuals,
// measurements and computed points; a computed point of key 0 prints nothing.
void setsOfAngles(const E2E::AppsSampleC& sample, const E2E::StoredApplicationT& app, std::vector<std::string>& out) {
    if (app.points.empty()) return;
    out.push_back(LineC().lit("H1200 ").text(E2E::narrowed(app.id, 33)).str());
    const auto count = [](const StoredResultT& r, const char* key) -> std::optional<double> {
        const std::optional<int64_t> v = E2E::integerOf(r, key, 4);
        return v ? std::optional<double>(static_cast<double>(static_cast<int16_t>(*v))) : std::nullopt;
    };
    const auto id = [&](const E2E::StoredPointResultT& pr) { return sample.point(pr.point).text("id"); };
    using PointLineT = std::function<std::string(const E2E::StoredPointResultT&)>;
    const std::vector<std::pair<std::string, PointLineT>> passes = {
        {"HzSetResult", [&](const E2E::StoredPointResultT& pr) {
             return LineC().lit("SR ").num(E2E::realOf(pr.result, "_SingleError"), "%.7f").lit(" ")
                 .num(E2E::realOf(pr.result, "_MeanError"), "%.7f").lit(" ").num(count(pr.result, "_ActivePoints"), "%.0f")
                 .lit(" ").num(count(pr.result, "_ActiveSets"), "%.0f").str();
         }},
        {"HzSetMean", [&](const E2E::StoredPointResultT& pr) {
             // The angle is the point's own measurement (its application's, for this point).
             const std::optional<E2E::StoredOtsMeasurementT> m = sample.ownMeasurement(pr.point);
             const std::optional<double> average = E2E::realOf(pr.result, "_Average");
             return LineC().lit("MN ").text(id(pr)).lit(" ").num(average, "%.4f").lit(" ").num(average, "%.4f")
                 .lit(" ").num(m ? std::optional<double>(m->hz) : std::nullopt, "%.4f").str();
         }},
        {"HzSetResidl", [&](const E2E::StoredPointResultT& pr) {
             return LineC().lit("RD ").text(id(pr)).lit(" ").num(E2E::realOf(pr.result, "_Residual"), "%.7f").lit(" ")
                 .num(E2E::realOf(pr.result, "_MeanObs"), "%.7f").lit(" ").num(count(pr.result, "_CurrentSet"), "%.0f").str();
         }},
        {"VSetMean", [&](const E2E::StoredPointResultT& pr) {
             return LineC().lit("VM ").text(id(pr)).lit(" ").num(E2E::realOf(pr.result, "_Average"), "%.5f").str();
         }},
        {"DistSetResidl", [&](const E2E::StoredPointResultT& pr) {
             return LineC().lit("DR ").text(id(pr)).lit(" ").num(E2E::realOf(pr.result, "_Residual"), "%.5f").lit(" ")
                 .num(E2E::realOf(pr.result, "_MeanObs"), "%.4f").lit(" ").num(count(pr.result, "_CurrentSet"), "%.0f").str();
         }},
    };
    for (const auto& [role, line] : passes)
        for (const E2E::StoredPointResultT& pr : app.points)
            if (pr.role == role && pr.point >= 0 && (sample.point(pr.point).integer("status") & 1u) == 0)
                out.push_back(line(pr));
    for (const E2E::StoredOtsMeasurementT& m : app.measurements)
        out.push_back(LineC().lit("SM ").text(sample.point(m.target).text("id")).lit(" ").num(m.hz, "%.4f").lit(" ")
                          .num(m.v, "%.4f").lit(" ").num(m.distance, "%.4f").lit(" ")
                          .num(app.setup ? std::optional<double>(app.setup->height) : std::nullopt, "%.4f").str());
    out.push_back(LineC().lit("F1210 ").text(std::nullopt).str());
}

// A scanned plane: plane line; first pass (every role but "measured", a point result
// without technical point passed over); the scan-area line; second pass ("measured" with its
// point's own measurement, "Polygon point" whatever its point). The footer's date is the
// last fill's: a second-pass line of a measured point leaves its point's time.
void scannedPlane(const E2E::AppsSampleC& sample, const E2E::StoredApplicationT& app, std::vector<std::string>& out) {
    const auto counter = [](const StoredResultT& r) {
        const std::optional<int64_t> v = E2E::integerOf(r, "_Counter", 6);
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    out.push_back(LineC().lit("H1900 ").text(E2E::narrowed(app.id, 33)).str());
    out.push_back(LineC().lit("PL ").text(E2E::wideTextOf(app.first, "_PlaneID", 33)).lit(" ")
                      .num(E2E::realOf(app.first, "_StdDev"), "%.4f").str());
    for (const E2E::StoredPointResultT& pr : app.points)
        if (pr.role != "measured" && pr.point >= 0)
            out.push_back(LineC().lit("P1 ").text(sample.point(pr.point).text("id")).lit(" ")
                              .num(E2E::realOf(pr.result, "_DeltaDFromPlane"), "%.4f").str());
    const std::optional<double> east = E2E::realOf(app.first, "_Perimeter1E");
    out.push_back(LineC().lit("SA ").num(east, "%.4f").lit(" ").num(east ? std::optional<double>(-*east) : std::nullopt, "%.4f")
                      .lit(" ").num(E2E::realOf(app.first, "_Perimeter1N"), "%.4f").str());
    std::optional<double> lastDate;  // the scan-area line clears the date
    for (const E2E::StoredPointResultT& pr : app.points) {
        if (pr.role == "Polygon point") {
            const std::optional<double> e = E2E::realOf(pr.result, "_PeriPntE");
            const std::optional<int64_t> n = E2E::integerOf(pr.result, "_PeriPntCounter", 6);
            out.push_back(LineC().lit("PP ").num(n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt, "%.0f")
                              .lit(" ").num(e, "%.4f").lit(" ").num(e ? std::optional<double>(-*e) : std::nullopt, "%.4f").str());
            lastDate.reset();
            continue;
        }
        lastDate.reset();  // a point of the other pass is filled with cleared flags
        if (pr.role != "measured" || pr.point < 0) continue;
        const E2E::StoredObjectT point = sample.point(pr.point);
        const std::optional<E2E::StoredOtsMeasurementT> m = sample.ownMeasurement(pr.point);
        out.push_back(LineC().lit("P5 ").text(point.text("id")).lit(" ").num(E2E::realOf(pr.result, "_DeltaD"), "%.4f")
                          .lit(" ").num(counter(pr.result), "%.0f").lit(" ")
                          .num(m ? std::optional<double>(m->hz) : std::nullopt, "%.4f").str());
        lastDate = point.number("time");
    }
    out.push_back(LineC().lit("F1906 ").date(lastDate).str());
}

std::vector<std::string> expectedLines() {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    std::vector<std::string> out;
    for (const E2E::StoredApplicationT& app : sample.applications({10071, 10072, 10073, 10076, 10160, 10090, 10036, 10037})) {
        if (app.type == 10090) {
            setsOfAngles(sample, app, out);
            continue;
        }
        if (app.type == 10160) {
            // From the first measurement whose results hold the reflector count, a line for
            // each that holds it; none: nothing at all.
            std::vector<const E2E::StoredOtsMeasurementT*> holding;
            for (const E2E::StoredOtsMeasurementT& m : app.measurements)
                if (m.result && m.result->count("_OHPNoOfRefl")) holding.push_back(&m);
            if (holding.empty()) continue;
            out.push_back(LineC().lit("H1908 ").text(E2E::narrowed(app.id, 33)).str());
            for (const E2E::StoredOtsMeasurementT* m : holding) {
                const StoredResultT& r = m->result;
                const std::optional<int64_t> reflectors = E2E::integerOf(r, "_OHPNoOfRefl", 4);
                LineC h;
                h.lit("HP ").num(reflectors ? std::optional<double>(static_cast<double>(*reflectors)) : std::nullopt, "%.0f");
                h.lit(" ").num(E2E::realOf(r, "_OHPRodLength"), "%.4f").lit(" ").num(E2E::realOf(r, "_OHPDistR1R2"), "%.4f");
                for (const char* key : {"_OHPPtIdHdPt", "_OHPPtIdAux1", "_OHPPtIdAux2"})
                    h.lit(" ").text(E2E::wideTextOf(r, key, 33));
                h.lit(" ").text(reflectors == 3 ? E2E::wideTextOf(r, "_OHPPtIdAux3", 33) : std::nullopt);
                out.push_back(h.str());
            }
            // The footer fills the job and the date, not the application's name.
            out.push_back(LineC().lit("F1909 ").text(std::nullopt).str());
            continue;
        }
        if (app.type == 10037) {
            scannedPlane(sample, app, out);
            continue;
        }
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
        if (app.type == 10071) {
            // Set-up line; one line joining the measurement's and the results' fills (the id of
            // the last fill); end line.
            const std::optional<std::string> solution = E2E::wideTextOf(r, "_STP_SolutnType", 33);
            out.push_back(LineC().lit("S1 ").text(solution).lit(" ").num(app.setup->height, "%.4f").lit(" ")
                              .text(sample.point(app.setup->station).text("id")).str());
            const E2E::StoredOtsMeasurementT& m = app.measurements.at(0);
            out.push_back(LineC().lit("R1 ").text(sample.point(m.target).text("id")).lit(" ").num(m.hz, "%.4f")
                              .lit(" ").num(E2E::realOf(r, "_STP_StdDevEast"), "%.4f").str());
            out.push_back(LineC().lit("E1 ").text(std::nullopt).str());
        }
        if (app.type == 10072) {
            // Set-up line; then per call: the next measurement, the next point result and
            // (once) the results, joined in one line; the end line joins the call after the
            // results', and the id of a call's last fill prints.
            out.push_back(LineC().lit("S2 ").text(E2E::wideTextOf(r, "_STP_SolutnType", 33)).str());
            const E2E::StoredOtsMeasurementT& m = app.measurements.at(0);
            const E2E::StoredPointResultT& p1 = app.points.at(0);
            const E2E::StoredPointResultT& p2 = app.points.at(1);
            out.push_back(LineC().lit("R2 ").text(sample.point(p1.point).text("id")).lit(" ").num(m.hz, "%.4f")
                              .lit(" ").num(E2E::realOf(p1.result, "_STP_DeltEast"), "%.4f").lit(" ")
                              .num(E2E::realOf(r, "_STP_StdDevEast"), "%.4f").str());
            out.push_back(LineC().lit("E2 ").text(sample.point(p2.point).text("id")).lit(" ")
                              .num(E2E::realOf(p2.result, "_STP_DeltEast"), "%.4f").str());
        }
        if (app.type == 10073) {
            const std::optional<std::string> solution = E2E::wideTextOf(r, "_STP_SolutnType", 33);
            out.push_back(LineC().lit("SU ").text(solution).str());
            // One line per measurement, in the order stored: target, angles, slope distance,
            // face, and the distance averaging of its result (another result gives none).
            for (const E2E::StoredOtsMeasurementT& m : app.measurements) {
                const std::optional<int64_t> n = E2E::integerOf(m.result, "_AvgDistCount", 3);
                out.push_back(LineC().lit("MS ").text(sample.point(m.target).text("id")).lit(" ")
                                  .num(m.hz, "%.4f").lit(" ").num(m.v, "%.4f").lit(" ")
                                  .num(m.distance, "%.4f").lit(" ").num(m.face, "%.0f").lit(" ")
                                  .num(E2E::realOf(m.result, "_AvgDistStdDev"), "%.4f").lit(" ")
                                  .num(n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt, "%.0f").str());
            }
            for (const E2E::StoredPointResultT& pr : app.points) {
                const std::optional<double> east = E2E::realOf(pr.result, "_STP_DeltEast");
                LineC p;
                p.lit("PT ").text(sample.point(pr.point).text("id")).lit(" ").num(east, "%.4f").lit(" ");
                p.num(east ? std::optional<double>(-*east) : std::nullopt, "%.4f").lit(" ");
                p.num(E2E::realOf(pr.result, "_STP_DeltNorth"), "%.4f");
                // The source point's local grid X and Y (the manifest's "north" and "east" are
                // the stored position's X and Y), then -Y.
                std::optional<double> x, y, negated;
                if (const auto source = E2E::integerOf(pr.result, "_STP_SourceRef", 12)) {
                    const E2E::StoredObjectT s = sample.point(static_cast<int>(*source));
                    x = s.number("north");
                    y = s.number("east");
                    negated = -*y;
                }
                p.lit(" ").num(x, "%.4f").lit(" ").num(y, "%.4f").lit(" ").num(negated, "%.4f");
                out.push_back(p.str());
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
    const std::vector<std::string> expected = expectedLines();
    ASSERT_EQ(expected.size(), 65u);
    EXPECT_EQ(E2E::AppsSampleC::get().differences("station_line", expected), "");
}

}  // namespace
