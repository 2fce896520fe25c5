// The COGO blocks end to end: the sample job "Apps" converted with
// samples/formats/apps/cogo.frt, every printed line against the line built from the manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredResultT;

constexpr double kPi = 3.14159265358979323846;
using OptD = std::optional<double>;

// The elevation of a stored zenith angle and its slope in percent (1000 beyond 300 %).
double gradeOf(double x) {
    // The plain formula holds for this range; the next two add or take off a full turn so that the
    // elevation stays between -pi and pi. A zenith angle of 0.2 gives pi/2 - 0.2 = 1.3708.
    if (x > -kPi / 2 && x < 1.5 * kPi) return kPi / 2 - x;
    if (x >= 1.5 * kPi && x <= 2 * kPi) return 2.5 * kPi - x;
    if (x > -kPi && x < -kPi / 2) return -1.5 * kPi - x;
    // An angle in none of the three ranges counts as level.
    return 0.0;
}
double percentOf(double a) {
    const double p = 100.0 * std::tan(a);
    // The sign is lost beyond the limit: a slope of -493 % prints 1000 as well as one of 493 %.
    return std::fabs(p) > 300.0 ? 1000.0 : p;
}

// The COGO rule: from 3.97 on, the fourth attribute 1 skips every row.
bool skipped(const E2E::StoredApplicationT& app) {
    // The version word holds the whole part in its top six bits and the hundredths in the seven
    // bits below: 3 and 97 give 3 + 97/100 = 3.97.
    const double version = ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
    // The tolerance absorbs the rounding of the sum against the literal; 3.96 lies a full 0.01
    // lower and stays below the limit.
    return version >= 3.97 - 1e-9 && app.fourth == 1;
}

// Builds the lines the conversion must print. expected() walks the applications and hands each to
// the function for its type, which appends whole lines to one list; the static helpers append
// columns to a line under construction. A missing value is passed on as an empty optional instead
// of being left out, so the columns keep their order.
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
            east = p.number("east");
            north = p.number("north");
            height = p.number("height");
        }
        l.text(id).lit(" ").num(east, "%.4f").lit(" ").num(E2E::negated(east), "%.4f");
        l.lit(" ").num(north, "%.4f").lit(" ").num(height, "%.4f");
        if (ellipsoidal) l.lit(" ").num(std::nullopt, "%.4f");
    }
    bool accepted(int index) const {
        // Bit 0 of the status marks a deleted point. The index is tested first, so -1 never
        // reaches the sample.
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
        // Callers list the east key first, since only the first number is followed by its
        // negation: four keys give the id and five numbers.
        l.text(E2E::wideTextOf(r, id, 33));
        bool first = true;
        for (const char* key : numbers) {
            l.lit(" ").num(E2E::realOf(r, key), "%.4f");
            if (first) l.lit(" ").num(E2E::negated(E2E::realOf(r, key)), "%.4f");
            first = false;
        }
    }
    // Ends without a separator; rest(), which the callers append next, starts with one. The values
    // come from the result alone, not from the stored point.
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
        // A distance of 30 along a length of 100 gives 30 and 70; if either is missing, so is the
        // difference, while the distance is still written when present.
        l.lit(" ").num(d, "%.4f").lit(" ").num(d && len ? OptD(*len - *d) : std::nullopt, "%.4f");
    }

    std::vector<std::string> expected() const {
        std::vector<std::string> out;
        // Each application gives an H1008 header and an F1014 footer, whatever it prints between
        // them, so a skipped one still shows two lines.
        for (const E2E::StoredApplicationT& app :
             m_sample.applications({10021, 10029, 12200, 10022, 10023, 10024, 10025, 10026, 10027})) {
            const double version = ((app.version >> 26) & 63u) + ((app.version >> 19) & 127u) / 100.0;
            LineC h;
            h.lit("H1008 ").num(version, "%.2f").lit(" ").text(E2E::narrowed(app.id, 33));
            out.push_back(h.str());
            // calculation() applies the skip rule itself, areaDivision() tests the fourth
            // attribute without the version, and shift() prints whatever that attribute is. The
            // remaining types print per point result and are tested here.
            if (app.type == 10024 || app.type == 10025) calculation(app, out);
            else if (app.type == 10026) shift(app, out);
            else if (app.type == 10027) areaDivision(app, out);
            else if (!skipped(app))
                for (const E2E::StoredPointResultT& pr : app.points) rows(app, pr, out);
            out.push_back("F1014");
        }
        return out;
    }

private:
    // The points an application produced, in time order; the store's walk leaves points
    // marked deleted out.
    std::vector<E2E::StoredObjectT> produced(const E2E::StoredApplicationT& app) const {
        std::vector<E2E::StoredObjectT> out;
        for (const E2E::StoredObjectT& p : m_sample.manifest().objects("Apps", "cogopt"))
            if (p.text("app") == E2E::narrowed(app.id, 64) && (p.integer("status") & 1u) == 0) out.push_back(p);
        // std::sort does not keep the order of equal elements, so the points of one application
        // need different times for a fixed order of lines.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number("time") < b.number("time"); });
        return out;
    }
    // A produced point's row: the calculated point and its time.
    static std::string timedPoint(const char* tag, const E2E::StoredObjectT& p) {
        LineC l;
        // The figures come from the point object itself rather than from a result, so each
        // produced point gets its own line.
        l.lit(tag).text(p.text("id")).lit(" ").num(p.number("east"), "%.4f").lit(" ").num(-p.number("east"), "%.4f");
        l.lit(" ").num(p.number("north"), "%.4f").lit(" ").num(p.number("height"), "%.4f").lit(" ").num(std::nullopt, "%.4f");
        return l.lit(" ").date(p.number("time")).str();
    }
    static void calculated(LineC& l, const StoredResultT& r, const char* prefix) {
        const std::string p(prefix);
        // The prefix "_OffsetPt" yields "_OffsetPtID", "_OffsetPtEast" and so on. The temporary
        // strings live until the end of the full statement, so the pointers stay valid throughout
        // keyGroup().
        keyGroup(l, r, (p + "ID").c_str(), {(p + "East").c_str(), (p + "North").c_str(), (p + "OrtHt").c_str(), (p + "EllHt").c_str()});
    }

    // What a calculation did, which decides the kind of its lines; None leaves just the definition
    // line.
    enum class TaskT { None, Base, Offset, Centre, Segment };
    // A stored "_CoordSource" decides alone; the words of "_SubTask" are read just when that key
    // is absent. An absent result is None.
    static TaskT taskOf(const StoredResultT& r, bool arc) {
        if (!r) return TaskT::None;
        // Lines and arcs have code tables of their own: 37 is an offset point for an arc but
        // unknown, hence None, for a line.
        static const std::map<int64_t, TaskT> kLine = {{36, TaskT::Base}, {35, TaskT::Offset}, {41, TaskT::Segment}};
        static const std::map<int64_t, TaskT> kArc = {
            {39, TaskT::Base}, {37, TaskT::Offset}, {40, TaskT::Centre}, {42, TaskT::Segment}};
        // Presence is tested apart from the value, so a key with an unknown code, or one that
        // gives no code as kind 6, ends as None and does not fall through to the text.
        if (r->count("_CoordSource")) {
            const std::optional<int64_t> code = E2E::integerOf(r, "_CoordSource", 6);
            const auto& table = arc ? kArc : kLine;
            const auto it = code ? table.find(*code) : table.end();
            return it == table.end() ? TaskT::None : it->second;
        }
        const std::optional<std::string> t = E2E::wideTextOf(r, "_SubTask", 33);
        if (!t) return TaskT::None;
        if (*t == "Calc Base Point") return TaskT::Base;
        if (*t == "Calc Offset Point") return TaskT::Offset;
        if (*t == "Segmentation") return TaskT::Segment;
        if (arc && *t == "Calc Arc Center") return TaskT::Centre;
        return TaskT::None;
    }

    void calculation(const E2E::StoredApplicationT& app, std::vector<std::string>& out) const {
        if (skipped(app)) return;
        const bool arc = app.type == 10025;
        const StoredResultT& r = app.second;
        LineC c;
        if (arc) {
            c.lit("CA ").num(E2E::realOf(r, "_ArcLength"), "%.4f").lit(" ").num(E2E::realOf(r, "_ArcRadius"), "%.4f");
            c.lit(" ").text(E2E::wideTextOf(r, "_ArcStartPtID", 33)).lit(" ").num(E2E::realOf(r, "_ArcEndEast"), "%.4f");
            c.lit(" ").num(E2E::negated(E2E::realOf(r, "_ArcEndEast")), "%.4f");
        } else {
            c.lit("CL ").num(E2E::realOf(r, "_LineAzimuth"), "%.4f").lit(" ").num(E2E::realOf(r, "_LineLength"), "%.4f");
            c.lit(" ").text(E2E::wideTextOf(r, "_LineStartPtID", 33)).lit(" ").num(E2E::realOf(r, "_LineStartEast"), "%.4f");
            c.lit(" ").num(E2E::negated(E2E::realOf(r, "_LineStartEast")), "%.4f").lit(" ").text(E2E::wideTextOf(r, "_LineEndPtID", 33));
            c.lit(" ").num(E2E::realOf(r, "_LineEndEast"), "%.4f").lit(" ").num(E2E::realOf(r, "_LineEndNorth"), "%.4f");
        }
        out.push_back(c.str());
        const TaskT task = taskOf(r, arc);
        const char* along = arc ? "_DeltaArc" : "_DeltaLine";
        const char* length = arc ? "_ArcLength" : "_LineLength";
        if (task == TaskT::Segment) {
            auto count = [&](const char* key) {
                const std::optional<int64_t> v = E2E::integerOf(r, key, 5);
                return v ? OptD(static_cast<double>(*v)) : std::nullopt;
            };
            LineC sm;
            sm.lit(arc ? "CAS " : "CLS ").num(count("_NbOfPtsCreated"), "%.0f").lit(" ").num(count("_NbOfSegments"), "%.0f");
            sm.lit(" ").num(E2E::realOf(r, "_SegmentLength"), "%.4f").lit(" ").text(E2E::wideTextOf(r, "_SegMethod", 33));
            out.push_back(sm.str());
        }
        // One line per produced point. For Offset, Base and Centre the text is built from the
        // result alone, so several points would repeat the same line; only Segment uses the
        // point's own values.
        for (const E2E::StoredObjectT& p : produced(app)) {
            LineC l;
            switch (task) {
                // continue goes on with the next point and passes over the push at the end of the
                // loop body, which only the cases left by break reach.
                case TaskT::None: continue;
                case TaskT::Segment: out.push_back(timedPoint(arc ? "CAP " : "CLP ", p)); continue;
                case TaskT::Offset:
                    l.lit(arc ? "CAO " : "CLO ").date(E2E::realOf(r, "_NewPtDateTime"));
                    // Here the distances come before the bearing and offset and one point group
                    // follows; the Base line puts them last, after both groups.
                    rest(l, r, along, length);
                    l.lit(" ").num(E2E::realOf(r, "_OffsetPtBrng"), "%.4f").lit(" ").num(E2E::realOf(r, "_DeltaOffset"), "%.4f").lit(" ");
                    calculated(l, r, "_OffsetPt");
                    break;
                case TaskT::Base:
                    l.lit(arc ? "CAB " : "CLB ");
                    offsetLine(l, r);
                    rest(l, r, along, length);
                    break;
                case TaskT::Centre:
                    l.lit("CAC ").date(E2E::realOf(r, "_NewPtDateTime")).lit(" ");
                    calculated(l, r, "_CenterPt");
                    break;
            }
            out.push_back(l.str());
        }
    }

    void shift(const E2E::StoredApplicationT& app, std::vector<std::string>& out) const {
        const StoredResultT& r = app.second;
        auto count = [&](const std::string& key) {
            const std::optional<int64_t> v = E2E::integerOf(r, key, 5);
            // The cast to 32 bits with sign turns a stored 4294967295 into -1; the counts in
            // calculation() are left as they are.
            return v ? OptD(static_cast<double>(static_cast<int32_t>(*v))) : std::nullopt;
        };
        LineC sp;
        sp.lit("SP ").num(count("_NoOfPtsCreated"), "%.0f").lit(" ").num(count("_NoOfPtsSkipped"), "%.0f");
        for (const char* key : {"_EastingShift", "_NorthingShift", "_HeightShift", "_Rotation"})
            sp.lit(" ").num(E2E::realOf(r, key), "%.4f");
        // Ten decimals, as a scale of 1.00002 would print as 1.0000 with four.
        sp.lit(" ").num(E2E::realOf(r, "_Scale"), "%.10f");
        out.push_back(sp.str());
        const std::optional<int64_t> stored = E2E::integerOf(r, "_NoOfCppStored", 5);
        // The count capped at the pairs one result can hold.
        const uint32_t pairs = stored ? std::min<uint32_t>(static_cast<uint32_t>(*stored), 65535u / 12u) : 0u;
        for (uint32_t i = 0; i < pairs; ++i) {
            const std::string n = std::to_string(i);
            // The keys carry the pair's number at the end, from 0: "_ResidN_0" belongs to the
            // first pair.
            auto v = [&](const char* prefix) { return E2E::realOf(r, prefix + n); };
            LineC l;
            // Each pair's line starts with the stored count, not the capped one.
            l.lit("SR ").num(count("_NoOfCppStored"), "%.0f").lit(" ").text(E2E::wideTextOf(r, "_MatchK_" + n, 33));
            l.lit(" ").num(v("_ResidN_"), "%.4f").lit(" ").num(v("_ResidE_"), "%.4f").lit(" ").num(v("_ResidH_"), "%.4f");
            for (const char* end : {"Src", "Tgt"}) {
                const std::string e(end);
                l.lit(" ").text(E2E::wideTextOf(r, "_" + e + "PtID_" + n, 33));
                l.lit(" ").num(v(("_" + e + "PtN_").c_str()), "%.4f").lit(" ").num(v(("_" + e + "PtE_").c_str()), "%.4f");
                l.lit(" ").num(E2E::negated(v(("_" + e + "PtE_").c_str())), "%.4f").lit(" ").num(v(("_" + e + "PtH_").c_str()), "%.4f");
            }
            out.push_back(l.str());
        }
        for (const E2E::StoredObjectT& p : produced(app)) out.push_back(timedPoint("ST ", p));
    }

    void areaDivision(const E2E::StoredApplicationT& app, std::vector<std::string>& out) const {
        // An application without point results prints no block lines at all, not even the AD line
        // made from its second result.
        if (app.points.empty() || app.fourth == 1) return;
        const StoredResultT& r = app.second;
        auto f = [&](const char* key) { return E2E::realOf(r, key); };
        auto t = [&](const char* key) { return E2E::wideTextOf(r, key, 33); };
        const std::optional<int64_t> n = E2E::integerOf(r, "_AreaToDivNoPts", 6);
        LineC a, b;
        // "_AreaToDivRef" holds a number, no feature: 1154 missing.
        a.lit("AD ").text(std::nullopt).lit(" ").num(f("_AreaToDivSize"), "%.4f").lit(" ");
        a.num(n ? OptD(static_cast<double>(*n)) : std::nullopt, "%.0f");
        for (const char* key : {"_DivisionMethod", "_DirectionMethod", "_OffLineMethod"}) a.lit(" ").text(t(key));
        for (const char* key : {"_DistAlongLine", "_Area1Size", "_Area2Size", "_LineAzimuth", "_LineLength"})
            a.lit(" ").num(f(key), "%.4f");
        out.push_back(a.str());
        b.lit("ADR ").text(t("_RotPtId"));
        for (const char* key : {"_RotPtNorthing", "_RotPtEasting", "_RotPtNegEasting", "_RotPtOrthoHt", "_RotPtEllHt"})
            b.lit(" ").num(f(key), "%.4f");
        const OptD r1 = E2E::realOf(r, "_AreaRatio1", 7), r2 = E2E::realOf(r, "_AreaRatio2", 7);
        std::optional<std::string> ratio;
        // The ratio needs both parts: 0.25 and 0.75 give "0.250:0.750", while one alone leaves the
        // column missing.
        if (r1 && r2) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f:%.3f", *r1, *r2);
            ratio = text;
        }
        b.lit(" ").text(ratio).lit(" ").date(f("_CreationTime"));
        out.push_back(b.str());
        // Five ADP lines come out in this order even when a role has no point; its index then
        // stays -1 and group() writes missing values.
        for (const char* role : {"_TechIntPoint1", "_TechIntPoint2", "_TechPtA", "_TechPtB", "_TechPtTrough"}) {
            int index = -1;  // the last point result of the role with a point
            for (const E2E::StoredPointResultT& pr : app.points)
                if (pr.role == role && pr.point >= 0) index = pr.point;
            LineC l;
            l.lit("ADP ");
            group(l, index, true);
            out.push_back(l.str());
        }
    }

    void rows(const E2E::StoredApplicationT& app, const E2E::StoredPointResultT& pr,
              std::vector<std::string>& out) const {
        const StoredResultT& r = pr.result;
        // Without an accepted point no branch below runs, so a deleted point or a negative index
        // prints nothing.
        const bool ok = accepted(pr.point);
        if (app.type == 10021 && ok) {
            LineC i, p1, p2;
            i.lit("I ").num(E2E::realOf(r, "_Bearing"), "%.4f").lit(" ").text(E2E::wideTextOf(r, "_Quadrant", 33));
            i.lit(" ").date(E2E::realOf(r, "_CreationTime"));
            i.lit(" ").num(E2E::realOf(r, "_DiffEasting"), "%.4f").lit(" ").num(E2E::negated(E2E::realOf(r, "_DiffEasting")), "%.4f");
            for (const char* key : {"_DiffNorthing", "_DiffHeight", "_SlopeDist", "_HorizDist"})
                i.lit(" ").num(E2E::realOf(r, key), "%.4f");
            // The "_Grade" key holds a zenith angle: 1.5 gives the elevation 0.070796 and the
            // slope 7.0915 %.
            const OptD zenith = E2E::realOf(r, "_Grade");
            const OptD grade = zenith ? OptD(gradeOf(*zenith)) : std::nullopt;
            i.lit(" ").num(grade, "%.6f").lit(" ").num(grade ? OptD(percentOf(*grade)) : std::nullopt, "%.4f");
            out.push_back(i.str());
            p1.lit("I1 ");
            // An absent result empties both point groups, the second one too, although its point
            // is accepted.
            group(p1, r ? refOf(r, "_Point1") : -1, true);
            p2.lit("I2 ");
            group(p2, r ? pr.point : -1, false);
            out.push_back(p1.str());
            out.push_back(p2.str());
        } else if (app.type == 10029 && ok) {
            // The values come from the application's second result; the point result only decides
            // whether the pair of lines appears, so two accepted points give the same pair twice.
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
            // The point's source value picks the tag: 31 gives "X1009", 33 gives "X1005".
            static const std::map<uint32_t, int> kRowOf = {{31, 1009}, {32, 1007}, {33, 1005}, {34, 1006}};
            const auto row = kRowOf.find(sourceOf(pr.point));
            // Leaving here also drops the XP and XL lines that belong to the row.
            if (row == kRowOf.end()) return;  // kind 35: no row
            LineC x;
            x.lit("X" + std::to_string(row->second) + " ");
            group(x, pr.point, false);
            out.push_back(x.str());
            // A value of another kind raises the database error: the keys after it are skipped.
            bool failed = false;
            for (const char* key : {"_Point1", "_Point2", "_Point3", "_Point4"}) {
                // A missing key is no failure and leaves just its own group empty. A wrong kind in
                // "_Point2" empties the groups of 2, 3 and 4, because failed is never reset within
                // the loop.
                const bool present = r && r->count(key) != 0;
                if (present && r->at(key).kind != 12) failed = true;
                LineC p;
                p.lit("XP ");
                group(p, r && !failed ? refOf(r, key) : -1, false);
                out.push_back(p.str());
            }
            // The XL values are read even after a failure, as failed affects only the point
            // groups.
            LineC l;
            l.lit("XL ").date(E2E::realOf(r, "_CreationTime"));
            // Six keys give eight figures: the two offsets are printed twice.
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
    EXPECT_EQ(E2E::AppsSampleC::get().differences("cogo", ModelC().expected()), "");
}

// The block-id sequence of the version boundary: 3.96 prints its rows although the fourth
// attribute is 1, 3.97 and 3.98 print header and footer only, 3.97 with attribute 0 prints.
TEST(AppsCogo, VersionBoundaryOfTheSkipRule) {
    const E2E::ConvertedT out = E2E::AppsSampleC::get().convert("cogo");
    ASSERT_EQ(out.code, 0) << out.console;
    std::map<std::string, int> rowsOf;
    std::string current;
    for (const std::string& line : out.lines) {
        // The name starts at 11: six characters of "H1008 ", four of a version such as 3.96 and a
        // space. "I " with its space does not match the I1 and I2 lines.
        if (line.rfind("H1008 ", 0) == 0) current = line.substr(11);
        else if (line.rfind("I ", 0) == 0) ++rowsOf[current];
    }
    // Four accepted point results each: the deleted one and the one without a point print none.
    EXPECT_EQ(rowsOf["Inverse 3.96"], 4);
    // No row means no entry in the map, so count() is 0; operator[] would insert one.
    EXPECT_EQ(rowsOf.count("Inverse 3.97"), 0u);
    EXPECT_EQ(rowsOf.count("Inverse 3.98"), 0u);
    EXPECT_EQ(rowsOf["Inverse 3.97 kept"], 4);
}

// Closed-form figures the model relies on: a steep grade prints 1000, a flat one its tangent.
TEST(AppsCogo, GradeFigures) {
    // The elevation is 1.3708, its tangent about 4.93 or 493 %, which is beyond 300.
    EXPECT_EQ(percentOf(gradeOf(0.2)), 1000.0);
    EXPECT_NEAR(percentOf(gradeOf(1.5)), 100.0 * std::tan(kPi / 2 - 1.5), 1e-12);
}

}  // namespace
