// The COGO blocks end to end: the sample job "Apps" converted with
// samples/formats/apps/cogo.frt, every printed line against the line built from the manifest.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;

constexpr double kPi = 3.14159265358979323846;
using OptD = std::optional<double>;

OptD negated(OptD v) { return v ? OptD(-*v) : std::nullopt; }

// The elevation of a stored zenith angle and its slope in percent (1000 beyond 300 %).
double gradeOf(double x) {
    if (x > -kPi / 2 && x < 1.5 * kPi) return kPi / 2 - x;
    if (x >= 1.5 * kPi && x <= 2 * kPi) return 2.5 * kPi - x;
    if (x > -kPi && x < -kPi / 2) return -1.5 * kPi - x;
    return 0.0;
}
double percentOf(double a) {
    const double p = 100.0 * std::tan(a);
    return std::fabs(p) > 300.0 ? 1000.0 : p;
}

// The COGO rule: from 3.97 on, the fourth attribute 1 skips every row.
bool skipped(const E2E::StoredApplicationT& app) {
    const double version = ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
    return version >= 3.97 - 1e-9 && app.fourth == 1;
}

class ModelC {
public:
    ModelC() : m_sample(E2E::AppsSampleC::get()) {}

    // A point group of a stored point (index < 0: every value missing): id, east, its
    // negation, north, orthometric height and, with `ellipsoidal`, the ellipsoidal height
    // (the job's system has no geoid: missing). The grid X is the north, Y the east.
    void group(LineC& l, int index, bool ellipsoidal) const {
        std::optional<std::string> id;
        OptD east, north, height;
        if (index >= 0) {
            const E2E::StoredObjectT p = m_sample.point(index);
            id = p.text("id");
            east = p.number("north");
            north = p.number("east");
            height = p.number("height");
        }
        l.text(id).lit(" ").num(east, "%.4f").lit(" ").num(negated(east), "%.4f");
        l.lit(" ").num(north, "%.4f").lit(" ").num(height, "%.4f");
        if (ellipsoidal) l.lit(" ").num(std::nullopt, "%.4f");
    }
    bool accepted(int index) const {
        return index >= 0 && (m_sample.point(index).integer("status") & 1u) == 0;
    }
    uint32_t sourceOf(int index) const {
        return static_cast<uint32_t>(m_sample.point(index).integer("source"));
    }
    // The point index a result holds under a key (kind 12), or -1.
    static int refOf(const StoredResultT& r, const char* key) {
        const std::optional<int64_t> i = E2E::integerOf(r, key, 12);
        return i ? static_cast<int>(*i) : -1;
    }
    // Key-read groups: id (text) and numbers as stored, a negation after the first number.
    static void keyGroup(LineC& l, const StoredResultT& r, const char* id,
                         std::initializer_list<const char*> numbers) {
        l.text(E2E::wideTextOf(r, id, 33));
        bool first = true;
        for (const char* key : numbers) {
            l.lit(" ").num(E2E::realOf(r, key), "%.4f");
            if (first) l.lit(" ").num(negated(E2E::realOf(r, key)), "%.4f");
            first = false;
        }
    }
    static void offsetLine(LineC& l, const StoredResultT& r) {
        l.date(E2E::realOf(r, "_NewPtDateTime"));
        l.lit(" ").num(E2E::realOf(r, "_OffsetPtBrng"), "%.4f").lit(" ").num(E2E::realOf(r, "_DeltaOffset"), "%.4f").lit(" ");
        keyGroup(l, r, "_BasePtID", {"_BasePtEast", "_BasePtNorth", "_BasePtOrtHt", "_BasePtEllHt"});
        l.lit(" ");
        keyGroup(l, r, "_OffsetPtID", {"_OffsetPtEast", "_OffsetPtNorth", "_OffsetPtOrtHt", "_OffsetPtEllHt"});
    }
    // The rest of a line or arc: the distance along it, then length minus it when both exist.
    static void rest(LineC& l, const StoredResultT& r, const char* along, const char* length) {
        const OptD d = E2E::realOf(r, along), len = E2E::realOf(r, length);
        l.lit(" ").num(d, "%.4f").lit(" ").num(d && len ? OptD(*len - *d) : std::nullopt, "%.4f");
    }

    std::vector<std::string> expected() const {
        std::vector<std::string> out;
        for (const E2E::StoredApplicationT& app :
             m_sample.applications({10021, 10029, 12200, 10022, 10023})) {
            const double version = ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
            LineC h;
            h.lit("H1008 ").num(version, "%.2f").lit(" ").text(E2E::narrowed(app.id, 33));
            out.push_back(h.str());
            if (!skipped(app))
                for (const E2E::StoredPointResultT& pr : app.points) rows(app, pr, out);
            out.push_back("F1014");
        }
        return out;
    }

private:
    void rows(const E2E::StoredApplicationT& app, const E2E::StoredPointResultT& pr,
              std::vector<std::string>& out) const {
        const StoredResultT& r = pr.result;
        const bool ok = accepted(pr.point);
        if (app.type == 10021 && ok) {
            LineC i, p1, p2;
            i.lit("I ").num(E2E::realOf(r, "_Bearing"), "%.4f").lit(" ").text(E2E::wideTextOf(r, "_Quadrant", 33));
            i.lit(" ").date(E2E::realOf(r, "_CreationTime"));
            i.lit(" ").num(E2E::realOf(r, "_DiffEasting"), "%.4f").lit(" ").num(negated(E2E::realOf(r, "_DiffEasting")), "%.4f");
            for (const char* key : {"_DiffNorthing", "_DiffHeight", "_SlopeDist", "_HorizDist"})
                i.lit(" ").num(E2E::realOf(r, key), "%.4f");
            const OptD zenith = E2E::realOf(r, "_Grade");
            const OptD grade = zenith ? OptD(gradeOf(*zenith)) : std::nullopt;
            i.lit(" ").num(grade, "%.6f").lit(" ").num(grade ? OptD(percentOf(*grade)) : std::nullopt, "%.4f");
            out.push_back(i.str());
            p1.lit("I1 ");
            group(p1, r ? refOf(r, "_Point1") : -1, true);
            p2.lit("I2 ");
            group(p2, r ? pr.point : -1, false);
            out.push_back(p1.str());
            out.push_back(p2.str());
        } else if (app.type == 10029 && ok) {
            const StoredResultT& s = app.second;
            LineC l, o;
            l.lit("L ").num(E2E::realOf(s, "_LineAzimuth"), "%.4f").lit(" ").num(E2E::realOf(s, "_LineLength"), "%.4f").lit(" ");
            keyGroup(l, s, "_LineStartPtID", {"_LineStartEast", "_LineStartNorth", "_LineStartOrtHt", "_LineStartEllHt"});
            l.lit(" ");
            keyGroup(l, s, "_LineEndPtID", {"_LineEndEast", "_LineEndNorth", "_LineEndOrtHt", "_LineEndEllHt"});
            o.lit("LO ");
            offsetLine(o, s);
            rest(o, s, "_DeltaLine", "_LineLength");
            out.push_back(l.str());
            out.push_back(o.str());
        } else if (app.type == 12200 && ok) {
            const StoredResultT& s = app.second;
            LineC a, o;
            a.lit("A ").num(E2E::realOf(s, "_ArcLength"), "%.4f").lit(" ").num(E2E::realOf(s, "_ArcRadius"), "%.4f");
            a.lit(" ");
            keyGroup(a, s, "_ArcStartPtID", {"_ArcStartEast", "_ArcStartNorth", "_ArcStartOrtHt", "_ArcStartEllHt"});
            a.lit(" ");
            keyGroup(a, s, "_ArcSecondPtID", {"_ArcSecondEast", "_ArcSecondNorth", "_ArcSecondOrtHt", "_ArcSecondEllHt"});
            a.lit(" ");
            keyGroup(a, s, "_ArcEndPtID", {"_ArcEndEast", "_ArcEndNorth", "_ArcEndOrtHt", "_ArcEndEllHt"});
            o.lit("AO ");
            offsetLine(o, s);
            rest(o, s, "_DeltaArc", "_ArcLength");
            out.push_back(a.str());
            out.push_back(o.str());
        } else if (app.type == 10022 && ok) {
            LineC t;
            t.lit("T ");
            group(t, pr.point, false);
            t.lit(" ").text(E2E::wideTextOf(r, "_Quadrant", 33)).lit(" ").date(E2E::realOf(r, "_CreationTime"));
            for (const char* key : {"_HorizDist", "_Direction", "_Offset"}) t.lit(" ").num(E2E::realOf(r, key), "%.4f");
            t.lit(" ");
            group(t, r ? refOf(r, "_PointFrom") : -1, false);
            out.push_back(t.str());
        } else if (app.type == 10023 && ok) {
            static const std::map<uint32_t, int> kRowOf = {{31, 1009}, {32, 1007}, {33, 1005}, {34, 1006}};
            const auto row = kRowOf.find(sourceOf(pr.point));
            if (row == kRowOf.end()) return;  // kind 35: no row
            LineC x;
            x.lit("X" + std::to_string(row->second) + " ");
            group(x, pr.point, false);
            out.push_back(x.str());
            for (const char* key : {"_Point1", "_Point2", "_Point3", "_Point4"}) {
                LineC p;
                p.lit("XP ");
                group(p, r ? refOf(r, key) : -1, false);
                out.push_back(p.str());
            }
            LineC l;
            l.lit("XL ").date(E2E::realOf(r, "_CreationTime"));
            for (const char* key : {"_OffsetLine1", "_OffsetLine2", "_DirectionLine1", "_DirectionLine2", "_OffsetLine1",
                                    "_OffsetLine2", "_HorizDistLine1", "_HorizDistLine2"})
                l.lit(" ").num(E2E::realOf(r, key), "%.4f");
            for (const char* key : {"_QuadrantLine1", "_QuadrantLine2", "_Quadrant"})
                l.lit(" ").text(E2E::wideTextOf(r, key, 33));
            out.push_back(l.str());
        }
    }

    const E2E::AppsSampleC& m_sample;
};

TEST(AppsCogo, EveryLineMatchesTheManifest) {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    ASSERT_EQ(sample.writerCode(), 0) << sample.writerConsole();
    const E2E::ConvertedT out = sample.convert("cogo");
    ASSERT_EQ(out.code, 0) << out.console;
    EXPECT_EQ(E2E::lineDifferences(out.lines, ModelC().expected()), "");
}

// The block-id sequence of the version boundary: 3.96 prints its rows although the fourth
// attribute is 1, 3.97 and 3.98 print header and footer only, 3.97 with attribute 0 prints.
TEST(AppsCogo, VersionBoundaryOfTheSkipRule) {
    const E2E::ConvertedT out = E2E::AppsSampleC::get().convert("cogo");
    ASSERT_EQ(out.code, 0) << out.console;
    std::map<std::string, int> rowsOf;
    std::string current;
    for (const std::string& line : out.lines) {
        if (line.rfind("H1008 ", 0) == 0) current = line.substr(11);
        else if (line.rfind("I ", 0) == 0) ++rowsOf[current];
    }
    // Four accepted point results each: the deleted one and the one without a point print none.
    EXPECT_EQ(rowsOf["Inverse 3.96"], 4);
    EXPECT_EQ(rowsOf.count("Inverse 3.97"), 0u);
    EXPECT_EQ(rowsOf.count("Inverse 3.98"), 0u);
    EXPECT_EQ(rowsOf["Inverse 3.97 kept"], 4);
}

// Closed-form figures the model relies on: a steep grade prints 1000, a flat one its tangent.
TEST(AppsCogo, GradeFigures) {
    EXPECT_EQ(percentOf(gradeOf(0.2)), 1000.0);
    EXPECT_NEAR(percentOf(gradeOf(1.5)), 100.0 * std::tan(kPi / 2 - 1.5), 1e-12);
}

}  // namespace
