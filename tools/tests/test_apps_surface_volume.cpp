// The surface and volume blocks end to end: the sample job "Apps" converted with
// samples/formats/apps/surface_volume.frt, every printed line against the line built from the
// manifest (areas in square feet where the format asks for them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;
using E2E::UnitT;

// The version is unpacked from a packed integer: the top six bits hold the whole part and the
// seven bits below them the hundredths. With 3 in bits 26 to 31 and 25 in bits 19 to 25 the result
// is 3 + 25 / 100.0 = 3.25. Dividing by 100.0 and not 100 keeps the fraction.
double versionOf(const E2E::StoredApplicationT& app) {
    return ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
}

// Widens an integer result to the double that the number columns are printed from. An absent value
// stays absent and does not become 0, so the expected line can tell "no value" from a count of
// zero.
std::optional<double> count(const StoredResultT& r, const char* key) {
    const std::optional<int64_t> v = E2E::integerOf(r, key, 6);
    return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

// Shared by the 16003 and 16004 branches, which open with the same H1040 line; the two other types
// build their own header lines.
std::string header(const E2E::StoredApplicationT& app) {
    LineC h;
    h.lit("H1040 ").num(versionOf(app), "%.2f").lit(" ").text(E2E::narrowed(app.id, 33));
    return h.lit(" surface_volume.txt ").date(app.time).str();
}

// Builds the expected output in application order, one branch per type. The order of the pushes is
// the order of the printed lines, so moving one changes what the test demands.
std::vector<std::string> expectedLines() {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    std::vector<std::string> out;
    // The id of the volume line outlives its application.
    bool volumeLineSeen = false;
    // The requested types decide what the final else branch means: with these four, it handles
    // 10312 alone. Adding a type here needs a branch of its own.
    for (const E2E::StoredApplicationT& app : sample.applications({16003, 16004, 10311, 10312})) {
        const StoredResultT& r = app.second;
        auto f = [&](const char* key) { return E2E::realOf(r, key); };
        auto name = [&](const char* key) { return E2E::wideTextOf(r, key, 33); };
        if (app.type == 16003) {
            out.push_back(header(app));
            // The footer's date starts as the application's time and keeps it only when the
            // application has no points; otherwise it is replaced after the point loop.
            std::optional<double> lastDate = app.time;
            // A surface application without points gets just its header and footer, even if it has
            // results.
            if (!app.points.empty()) {
                if (r) {
                    LineC s;
                    s.lit("SUM ").text(name("_S_V_SurfaceName"));
                    for (const char* key : {"_S_V_NoTriangles", "_S_V_TotalPts", "_S_V_SurfacePts", "_S_V_BoundaryPts"})
                        s.lit(" ").num(count(r, key), "%.0f");
                    // The unit argument is given value by value. Here the lowest elevation is
                    // asked for in feet while the highest, in the next loop, is not, so the
                    // columns cannot be folded into one loop without changing the expected text.
                    s.lit(" ").num(f("_S_V_MinElev"), "%.4f", UnitT::Foot);
                    for (const char* key : {"_S_V_MaxElev", "_S_V_LongSide2D", "_S_V_LongSide3D"})
                        s.lit(" ").num(f(key), "%.4f");
                    s.lit(" ").num(f("_S_V_Area2D"), "%.4f", UnitT::SqFoot).lit(" ").num(f("_S_V_Area3D"), "%.4f");
                    s.lit(" ").num(f("_S_V_Perimeter2D"), "%.4f").lit(" ").num(f("_S_V_Perimeter3D"), "%.4f");
                    out.push_back(s.lit(" ").date(app.time).str());
                    out.push_back(LineC().lit("NAME ").text(name("_S_V_SurfaceName")).lit(" ").date(app.time).str());
                } else {
                    // Without results both lines print under 1050 with nothing valid.
                    for (int i = 0; i < 2; ++i) out.push_back(LineC().lit("NAME ").text(std::nullopt).lit(" ").date(std::nullopt).str());
                }
                // Each pass of the loop overwrites this, so a single END line follows all the PT
                // lines. With three points the output is PT, PT, PT and then END for the third.
                std::string last;
                for (const E2E::StoredPointResultT& pr : app.points) {
                    LineC p, e;
                    p.lit("PT ").text(pr.role).lit(" ");
                    e.lit("END ").text(pr.role).lit(" ");
                    // A result that names no point still prints its role. The five -f- stand for
                    // north, east, negated east, height and the fixed column that also has no
                    // value for a real point, so both branches give the same number of columns.
                    if (pr.point < 0) {
                        p.text(std::nullopt).lit(" -f- -f- -f- -f- -f- ").date(std::nullopt);
                        e.text(std::nullopt).lit(" ").date(std::nullopt);
                    } else {
                        const E2E::StoredObjectT t = sample.point(pr.point);
                        p.text(t.text("id")).lit(" ").num(t.number("north"), "%.4f").lit(" ").num(t.number("east"), "%.4f");
                        p.lit(" ").num(-t.number("east"), "%.4f").lit(" ").num(t.number("height"), "%.4f");
                        p.lit(" -f- ").date(t.number("time"));  // 87: no measurement of the point
                        e.text(t.text("id")).lit(" ").date(t.number("time"));
                    }
                    out.push_back(p.str());
                    last = e.str();
                }
                out.push_back(last);  // the end line repeats the last point line's values
                // With points present the application's time no longer counts: the footer takes
                // the time of the last point, or no date at all if the last result names no point.
                lastDate.reset();
                const E2E::StoredPointResultT& final = app.points.back();
                if (final.point >= 0) lastDate = sample.point(final.point).number("time");
            }
            out.push_back(LineC().lit("F1041 ").date(lastDate).str());
        } else if (app.type == 16004) {
            out.push_back(header(app));
            // Set before the test below, so the first application with results prints its own
            // lines. A later one without results still prints VOL and VA, but with an empty date;
            // one that comes before any results prints neither.
            if (r) volumeLineSeen = true;
            if (volumeLineSeen) {
                LineC v, a;
                v.lit("VOL ").text(name("_S_V_Method")).lit(" ").text(name("_S_V_Surface1")).lit(" ");
                v.text(name("_S_V_Surface2")).lit(" ").text(name("_S_V_RefPointID"));
                for (const char* key : {"_S_V_RefHeight", "_S_V_VolumeFill", "_S_V_VolumeCut", "_S_V_VolumeTotal"})
                    v.lit(" ").num(f(key), "%.4f");
                a.lit("VA ").num(f("_S_V_Area2DCut"), "%.4f", UnitT::SqFoot);
                for (const char* key : {"_S_V_Area2DFill", "_S_V_Area2DTotal", "_S_V_Area3DCut", "_S_V_Area3DFill"})
                    a.lit(" ").num(f(key), "%.4f");
                a.lit(" ").num(f("_S_V_Area3DTotal"), "%.4f", UnitT::SqFoot);
                for (const char* key : {"_S_V_Perimeter2D", "_S_V_Perimeter3D", "_S_V_AvgThicknes"})
                    a.lit(" ").num(f(key), "%.4f");
                out.push_back(v.str());
                out.push_back(a.lit(" ").date(r ? std::optional<double>(app.time) : std::nullopt).str());
            }
            // Unlike the volume lines, the footer is printed for each 16004 application, and its
            // date depends on this application's own results and not on the flag.
            out.push_back(LineC().lit("F1041 ").date(r ? std::optional<double>(app.time) : std::nullopt).str());
        } else if (app.type == 10311) {
            out.push_back(LineC().lit("H1913 ").num(versionOf(app), "%.2f").lit(" ").text(E2E::narrowed(app.id, 33)).str());
            // Leaves the H1913 header standing alone. With results a single VP line follows, and
            // no F1041 footer is written for this type in either case.
            if (!r) continue;  // no line (no footer either)
            LineC v;
            v.lit("VP ").text(name("_V_P_Method")).lit(" ").text(name("_V_P_Surface1")).lit(" ").text(name("_V_P_RefPointID"));
            for (const char* key : {"_V_P_RefHeight", "_V_P_VolumeFill", "_V_P_VolumeCut", "_V_P_VolumeTotal",
                                    "_V_P_Area2DTotal"})
                v.lit(" ").num(f(key), "%.4f");
            v.lit(" ").num(f("_V_P_Area3DTotal"), "%.4f", UnitT::SqFoot);
            for (const char* key : {"_V_P_Perimeter2D", "_V_P_Perimeter3D", "_V_P_AvgThicknes"})
                v.lit(" ").num(f(key), "%.4f");
            out.push_back(v.lit(" ").date(app.time).str());
        } else {
            // The surface name in this header is read from the application's first result block,
            // while the SP line below reads it from the second. The header can therefore carry a
            // name even when the second block is missing.
            out.push_back(LineC()
                              .lit("H1916 ")
                              .num(versionOf(app), "%.2f")
                              .lit(" ")
                              .text(E2E::narrowed(app.id, 33))
                              .lit(" ")
                              .text(E2E::wideTextOf(app.first, "_S_V_SurfaceName", 33))
                              .str());
            if (!r) {
                // Its line prints under the header's id, every flag cleared.
                out.push_back("H1916 -f- -s- -s-");
                continue;
            }
            LineC s;
            s.lit("SP ").text(name("_S_V_SurfaceName"));
            for (const char* key : {"_S_V_NoTriangles", "_S_V_TotalPts", "_S_V_SurfacePts"}) s.lit(" ").num(count(r, key), "%.0f");
            s.lit(" ").num(f("_S_V_MinElev"), "%.4f").lit(" ").num(f("_S_V_MaxElev"), "%.4f");
            s.lit(" ").num(f("_S_V_Area2D"), "%.4f", UnitT::SqFoot).lit(" ").num(f("_S_V_Area3D"), "%.4f");
            s.lit(" ").num(f("_S_V_Perimeter2D"), "%.4f").lit(" ").num(f("_S_V_Perimeter3D"), "%.4f");
            out.push_back(s.lit(" ").date(app.time).str());
        }
    }
    return out;
}

TEST(SurfaceVolumeApps, EveryLineAsTheManifestSays) {
    const std::vector<std::string> expected = expectedLines();
    // Stops the test if the sample yielded no applications, since comparing an empty expectation
    // would prove nothing about the format.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(E2E::AppsSampleC::get().differences("surface_volume", expected), "");
}

}  // namespace
