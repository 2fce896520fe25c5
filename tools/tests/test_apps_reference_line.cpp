// The reference-line and line stake-out blocks end to end: the sample job "Apps" converted with
// samples/formats/apps/reference_line.frt, every printed line against the line built from the
// manifest (definition lines by the stored line type, the line and polyline paths of the stake
// points, the line stake-out's three lines per staked or measured point).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredObjectT;
using E2E::StoredResultT;
using OptD = std::optional<double>;
using OptS = std::optional<std::string>;

// The key's "_REF_" value, else its "_SAO_" value.
OptD refOrSao(const StoredResultT& r, const std::string& key) {
    // The test is on presence, not on value, so a stored "_REF_" 0.0 still wins over the "_SAO_"
    // value.
    if (const OptD v = E2E::realOf(r, "_REF_" + key)) return v;
    return E2E::realOf(r, "_SAO_" + key);
}
OptS refOrSaoText(const StoredResultT& r, const std::string& key) {
    if (const OptS v = E2E::wideTextOf(r, "_REF_" + key, 33)) return v;
    return E2E::wideTextOf(r, "_SAO_" + key, 33);
}

// A missing key equals no word, so a caller that wants to act on its absence must test for that
// itself.
bool narrowIs(const StoredResultT& r, const char* key, const char* word) {
    const OptS v = E2E::narrowTextOf(r, key, 256);
    return v && *v == word;
}

// A point result the sample set wrote itself, with its technical point (rlpt) if any.
struct OwnPointT {
    std::string role;
    std::optional<StoredObjectT> point;
    StoredResultT result;
};

// Builds the lines of both block kinds from the manifest. lines() picks the applications and sends
// each to referenceLine() or lineStakeout(), which join its manifest rows by id or index and
// append whole lines in print order. The feature is read once in the constructor and serves the
// applications that reference it.
class ModelC {
public:
    ModelC() : m_sample(E2E::AppsSampleC::get()), m_manifest(m_sample.manifest()) {
        for (const StoredObjectT& f : m_manifest.objects("Apps", "rlfeat")) m_featureId = f.text("id");
        m_feature = E2E::resultOf(m_manifest, "rlfeat1", 0, true);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const E2E::StoredApplicationT& app : m_sample.applications({10011, 10012, 10013, 10015, 16005})) {
            if (app.set != "reference_line") continue;
            if (app.type == 16005) lineStakeout(app, out);
            else referenceLine(app, out);
        }
        return out;
    }

private:
    std::string idOf(const E2E::StoredApplicationT& app) const { return E2E::narrowed(app.id, 33); }
    // Whole part in the top six bits, hundredths in the seven below: 4 and 5 give 4.05.
    static double versionOf(uint32_t word) { return ((word >> 26) & 63u) + ((word >> 19) & 127u) / 100.0; }

    // The application's own point results, in the order written.
    std::vector<OwnPointT> ownPoints(const std::string& appId) const {
        std::vector<OwnPointT> out;
        const auto points = m_manifest.objects("Apps", "rlpt");
        for (const StoredObjectT& r : m_manifest.objects("Apps", "rlpres")) {
            if (r.text("app") != appId) continue;
            OwnPointT p;
            p.role = r.text("role");
            // The link to the technical point is an index stored as text; it is compared with the
            // index of each of the set's points.
            const int index = std::atoi(r.text("point").c_str());
            for (const StoredObjectT& t : points)
                if (static_cast<int>(t.index) == index) p.point = t;
            p.result = E2E::resultOf(m_manifest, "rlpres1", r.index, r.integer("result") != 0);
            out.push_back(std::move(p));
        }
        return out;
    }

    // True when the application's first (or second) result references the feature.
    bool referencesFeature(const std::string& appId, bool second) const {
        // second must match too: a reference made by the first result does not count for the
        // second.
        for (const StoredObjectT& f : m_manifest.objects("Apps", "rlfeatref"))
            if (f.text("app") == appId && (f.integer("second") != 0) == second) return true;
        return false;
    }

    // 1095, 1110, 1781 and 2008 of the line a result stores or references.
    struct LineValuesT {
        OptS id;
        OptD length, start, end;
    };
    LineValuesT lineValues(const E2E::StoredApplicationT& app, const StoredResultT& r, bool second) const {
        LineValuesT v;
        // A referenced feature takes precedence over values stored in the result itself; with
        // neither, all four stay empty.
        if (referencesFeature(idOf(app), second)) {
            v.id = m_featureId;
            v.length = E2E::realOf(m_feature, "_GTK_Length");
            v.start = E2E::realOf(m_feature, "_GTK_StartChain");
            v.end = E2E::realOf(m_feature, "_GTK_EndChain");
        } else if (narrowIs(r, "_RefLineType", "RefLine")) {
            v.id = E2E::wideTextOf(r, "_RefLineID", 33);
            v.length = E2E::realOf(r, "_LineLength");
            v.start = E2E::realOf(r, "_RefChainage");
            // No end is read for a stored line, so it is computed when both parts exist: start 100
            // and length 50 give 150.
            if (v.length && v.start) v.end = *v.start + *v.length;
        }
        return v;
    }

    void referenceLine(const E2E::StoredApplicationT& app, std::vector<std::string>& out) const {
        const StoredResultT& first = app.first;
        // Header and footer are written for each application here, even if no point follows;
        // lineStakeout() writes neither when it has no points.
        out.push_back(LineC().lit("H1110 ").text(idOf(app)).lit(" ").num(versionOf(app.version), "%.2f").str());
        if (narrowIs(first, "_RefLineType", "Line")) {
            // Grade pi/2 (the sample's) lies in the first range of the elevation: pi/2 - x.
            const OptD grade = E2E::realOf(first, "_LineGrade");
            const OptD elevation = grade ? OptD(std::numbers::pi / 2 - *grade) : std::nullopt;
            // The tangent is printed as it is, with no replacement figure for steep slopes; the
            // sample's elevation of 0 gives 0 %.
            const OptD percent = elevation ? OptD(100.0 * std::tan(*elevation)) : std::nullopt;
            const OptD start = E2E::realOf(first, "_LineStartEast");
            LineC l;
            l.lit("LD ").text(E2E::wideTextOf(first, "_RefLineID", 33)).lit(" ").text(E2E::narrowTextOf(first, "_RefLineType", 33));
            l.lit(" ").num(start, "%.4f").lit(" ").num(E2E::negated(start), "%.4f");
            l.lit(" ").num(E2E::realOf(first, "_LineLength"), "%.4f").lit(" ").num(E2E::realOf(first, "_RefChainage"), "%.4f");
            l.lit(" ").num(elevation, "%.6f").lit(" ").num(percent, "%.4f").lit(" ").num(E2E::realOf(first, "_RefHtOffset"), "%.4f");
            out.push_back(l.str());
        } else if (narrowIs(first, "_RefLineType", "Arc")) {
            const OptD east = E2E::realOf(first, "_ArcPt1East");
            LineC l;
            l.lit("AD ").text(E2E::wideTextOf(first, "_RefLineID", 33)).lit(" ").text(E2E::narrowTextOf(first, "_RefLineType", 33));
            l.lit(" ").num(east, "%.4f").lit(" ").num(E2E::negated(east), "%.4f");
            l.lit(" ").num(E2E::realOf(first, "_ArcRadius"), "%.4f").lit(" ").num(E2E::realOf(first, "_RefOffset"), "%.4f");
            // A polyline application may have no stored type, so its method identifies it; any
            // other combination prints no definition line.
            out.push_back(l.str());
        } else if (narrowIs(first, "_RefLineType", "RefLine") ||
                   (!E2E::narrowTextOf(first, "_RefLineType", 33) && narrowIs(first, "_Method", "Stake Poly Line"))) {
            // The second result is preferred when there is one, and the feature reference is
            // looked up for that same result.
            const bool second = app.second.has_value();
            const LineValuesT v = lineValues(app, second ? app.second : first, second);
            out.push_back(LineC().lit("PD ").text(v.id).lit(" ").num(v.length, "%.4f").lit(" ").num(v.start, "%.4f")
                              .lit(" ").num(v.end, "%.4f").str());
        }
        // The measure application's point is one of the set's; the stake points are the
        // applications' own, so each reads its application's first result again.
        for (const E2E::StoredPointResultT& pr : app.points) {
            if (pr.point < 0) continue;
            const StoredResultT& r = pr.result;
            LineC l;
            l.lit("ME ").text(m_sample.point(pr.point).text("id")).lit(" ").num(E2E::realOf(r, "_StakedOffset"), "%.4f");
            l.lit(" ").num(E2E::realOf(r, "_DeltaPerpDist"), "%.4f").lit(" ").text(E2E::narrowTextOf(r, "_MeasuredCutFil", 33));
            out.push_back(l.lit(" ").num(E2E::realOf(r, "_DesginSlp"), "%.4f").str());
        }
        const bool polyline = narrowIs(first, "_Method", "Stake Poly Line");
        // Taken from the first result even when the PD line used the second, so the two can name
        // different lines.
        const LineValuesT line = lineValues(app, first, false);
        for (const OwnPointT& p : ownPoints(idOf(app))) {
            // Point results without a technical point, and those whose point has bit 0 of the
            // status set, which marks it deleted, print no line.
            if (!p.point || (p.point->integer("status") & 1u)) continue;
            const StoredResultT& r = p.result;
            const std::string id = p.point->text("id");
            // Both keys are tested directly because refOrSao() would hide which one was found:
            // only a chainage difference stored solely under "_SAO_" gives the LD36 line, and that
            // replaces the SK or GR line.
            if (polyline && !E2E::realOf(r, "_REF_DeltaChain") && E2E::realOf(r, "_SAO_DeltaChain")) {
                out.push_back(data("LD36 ", id, r, line.id, true, quality(r), refOrSao(r, "DeltaEast"),
                                   refOrSao(r, "DeltaNorth"), refOrSaoText(r, "CutOrFill"), refOrSao(r, "Chainage"),
                                   refOrSaoText(r, "ChainStr"), std::nullopt));
                continue;
            }
            LineC l;
            l.lit(app.type == 10013 ? "GR " : "SK ").text(id);
            OptD vertical;
            if (polyline) {
                // The vertical offset is looked up in three steps: "_REF_", then "_SAO_", then the
                // height offset of the whole application from its first result.
                vertical = refOrSao(r, "VertOffset");
                if (!vertical) vertical = E2E::realOf(first, "_RefHtOffset");
                l.lit(" ").num(refOrSao(r, "DeltaNorth"), "%.4f").lit(" ").num(refOrSao(r, "DeltaEast"), "%.4f");
                // The two missing values here and below hold the places where the line path prints
                // negated northings, so both paths give the same number of columns.
                l.lit(" ").num(std::nullopt, "%.4f").lit(" ").num(refOrSao(r, "DeltaHt"), "%.4f");
                l.lit(" ").num(refOrSao(r, "AbsDeltaHt"), "%.4f").lit(" ").num(refOrSao(r, "DNorth"), "%.4f");
                l.lit(" ").num(refOrSao(r, "DEast"), "%.4f").lit(" ").num(std::nullopt, "%.4f");
                l.lit(" ").num(vertical, "%.4f").lit(" ").text(refOrSaoText(r, "CutOrFill"));
                l.lit(" ").text(line.id).lit(" ").num(line.end, "%.4f");
                l.lit(" ").num(refOrSao(r, "DeltaChain"), "%.4f").lit(" ").num(quality(r), "%.4f");
                l.lit(" ").num(refOrSao(r, "North"), "%.4f");
            } else {
                vertical = E2E::realOf(r, "_REF_VertOffset");
                if (!vertical) vertical = E2E::realOf(r, "_SAO_VertOffset");
                if (!vertical) vertical = E2E::realOf(first, "_RefHtOffset");
                const OptD north = E2E::realOf(r, "_StakeDiffNorth");
                const OptD height = E2E::realOf(r, "_StakeDiffHeight");
                const OptD design = E2E::realOf(r, "_DesignPtNorh");
                l.lit(" ").num(E2E::realOf(r, "_StakeDiffEast"), "%.4f").lit(" ").num(north, "%.4f");
                l.lit(" ").num(E2E::negated(north), "%.4f").lit(" ").num(height, "%.4f");
                // The height difference is printed with its sign and again without it: -0.25 gives
                // -0.2500 and 0.2500.
                l.lit(" ").num(height ? OptD(std::fabs(*height)) : std::nullopt, "%.4f");
                l.lit(" ").num(E2E::realOf(r, "_DesignPtEast"), "%.4f").lit(" ").num(design, "%.4f");
                l.lit(" ").num(E2E::negated(design), "%.4f").lit(" ").num(vertical, "%.4f");
                l.lit(" ").text(E2E::narrowTextOf(r, "_CutFill", 33)).lit(" ").text(line.id).lit(" ").num(line.end, "%.4f");
                // The point's own quality (none stored: 0) and grid X stay in the line path.
                l.lit(" ").num(E2E::realOf(r, "_DiffInOut"), "%.4f").lit(" ").num(0.0, "%.4f");
                l.lit(" ").num(p.point->number("x"), "%.4f");
            }
            out.push_back(l.str());
        }
        out.push_back("F1111");
    }

    // 800 of the polyline path: "_REF_Point3DCQ", else the leading number of the
    // "_SAO_Point3DCQ" text (0 without one).
    static OptD quality(const StoredResultT& r) {
        if (const OptD v = E2E::realOf(r, "_REF_Point3DCQ")) return v;
        const OptS text = E2E::wideTextOf(r, "_SAO_Point3DCQ", 33);
        if (!text) return std::nullopt;
        double v = 0.0;
        // from_chars reads as far as the number goes, so "0.012 m" gives 0.012. It skips no
        // leading blanks and accepts no plus sign; such a text, or one without a number, gives 0,
        // whereas an absent text stays missing.
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), v);
        return error == std::errc() ? v : 0.0;
    }

    // The data-line layout of 1036, 1030, 1033, 1034.
    static std::string data(const char* prefix, const std::string& id, const StoredResultT& r, const OptS& line,
                            bool design, OptD quality, OptD east, OptD north, OptS cut, OptD chainage, OptS chain,
                            OptD reflector) {
        LineC l;
        // design says whether the point has design differences to show: without it the first three
        // figures are missing, though the result may hold them. The columns after them do not
        // depend on it.
        l.lit(prefix).text(id).lit(" ").num(design ? refOrSao(r, "DeltaChain") : std::nullopt, "%.4f");
        l.lit(" ").num(design ? east : std::nullopt, "%.4f").lit(" ").num(design ? north : std::nullopt, "%.4f");
        l.lit(" ").num(quality, "%.4f").lit(" ").text(cut).lit(" ").text(line).lit(" ").num(chainage, "%.4f");
        return l.lit(" ").text(chain).lit(" ").num(reflector, "%.4f").str();
    }

    // The set-up of an application (its instrument height and station id), if it has one.
    std::optional<std::pair<double, std::string>> setupOf(const E2E::StoredApplicationT& app) const {
        // Two steps through the manifest: the entry with the application's index names a set-up,
        // and the set-up names its station, a point of the sample whose id is returned. If either
        // is not found, the pair is absent as a whole.
        for (const StoredObjectT& a : m_manifest.objects("Apps", "otsapp")) {
            if (a.index != app.index) continue;
            for (const StoredObjectT& s : m_manifest.objects("Apps", "otssetup"))
                if (s.index == a.integer("setup"))
                    return std::make_pair(s.number("height"),
                                          m_sample.point(static_cast<int>(s.integer("station"))).text("id"));
        }
        return std::nullopt;
    }
    // The target height of the application's measurement of a job point, if any.
    OptD reflectorOf(const E2E::StoredApplicationT& app, int point) const {
        // The first matching measurement decides. The target is stored as text and turned into a
        // point index before the comparison.
        for (const StoredObjectT& m : m_manifest.objects("Apps", "otsmeas"))
            if (m.integer("app") == app.index && std::atoi(m.text("target").c_str()) == point)
                return m.number("targetheight");
        return std::nullopt;
    }

    void lineStakeout(const E2E::StoredApplicationT& app, std::vector<std::string>& out) const {
        // The application's own points first, then those of the set (in the order written).
        struct PointT {
            // Role, id and the live flag are settled while the list is built, so that the printing
            // loop treats points of both sources alike.
            std::string role, id;
            // False for a deleted or absent point; it stays in the list, prints no line of its
            // own, but still counts for the header and footer.
            bool live;
            StoredResultT result;
            OptD reflector;
        };
        std::vector<PointT> points;
        // These points get no target height, so the last column of their data lines is missing.
        for (const OwnPointT& p : ownPoints(idOf(app)))
            points.push_back({p.role, p.point ? p.point->text("id") : "", p.point && !(p.point->integer("status") & 1u),
                              p.result, std::nullopt});
        for (const E2E::StoredPointResultT& pr : app.points) {
            const bool live = pr.point >= 0 && !(m_sample.point(pr.point).integer("status") & 1u);
            points.push_back({pr.role, live ? m_sample.point(pr.point).text("id") : "", live, pr.result,
                              live ? reflectorOf(app, pr.point) : std::nullopt});
        }
        if (points.empty()) return;  // nothing at all, not even header and footer
        const double version = versionOf(app.version);
        const OptS feature = referencesFeature(idOf(app), true) ? OptS(m_featureId) : std::nullopt;
        const auto setup = setupOf(app);
        // Height and station come from one set-up, so they are both present or both missing in
        // each line that prints them.
        const OptD height = setup ? OptD(setup->first) : std::nullopt;
        const OptS station = setup ? OptS(setup->second) : std::nullopt;
        out.push_back(LineC().lit("H1027 ").text(idOf(app)).lit(" ").num(version, "%.2f").lit(" reference_line.txt ")
                          .num(height, "%.4f").lit(" ").text(station).str());
        for (const PointT& p : points) {
            if (!p.live) continue;
            const bool staked = p.role == "Staked";
            if (!staked && p.role != "Measured") continue;  // other roles print nothing
            const StoredResultT& r = p.result;
            if (staked) {
                LineC o;
                o.lit("LO ").text(idOf(app)).lit(" ").num(version, "%.2f").lit(" reference_line.txt ").text(feature);
                // These three figures are read from the feature's own result, so they do not
                // depend on the point.
                o.lit(" ").num(E2E::realOf(m_feature, "_GTK_StartChain"), "%.4f").lit(" ").num(E2E::realOf(m_feature, "_GTK_Length"), "%.4f");
                o.lit(" ").num(E2E::realOf(m_feature, "_GTK_EndChain"), "%.4f");
                out.push_back(o.lit(" ").num(height, "%.4f").lit(" ").text(station).str());
            } else {
                out.push_back(LineC().lit("MO ").text(idOf(app)).lit(" ").num(version, "%.2f").lit(" ").text(feature).str());
            }
            // The two data lines differ only in their tag, so a point gives three lines: LO, LD36
            // and LC when staked, MO, MD and MC when measured. staked is passed as design, so
            // measured points leave the differences missing. The quality is read as a number here,
            // not through quality().
            for (const char* prefix : staked ? std::vector<const char*>{"LD36 ", "LC "} : std::vector<const char*>{"MD ", "MC "})
                out.push_back(data(prefix, p.id, r, feature, staked, E2E::realOf(r, "_SAO_Point3DCQ"),
                                   E2E::realOf(r, "_SAO_DeltaEast"), E2E::realOf(r, "_SAO_DeltaNorth"),
                                   E2E::wideTextOf(r, "_SAO_CutOrFill", 33), E2E::realOf(r, "_SAO_Chainage"),
                                   E2E::wideTextOf(r, "_SAO_ChainStr", 33), p.reflector));
        }
        out.push_back("F1035");
    }

    // Must be declared before m_manifest, whose initialiser calls it: members are initialised in
    // the order of declaration.
    const E2E::AppsSampleC& m_sample;
    const E2E::ManifestC& m_manifest;
    // Stays empty if the manifest has no feature; the code uses it only where a reference exists.
    std::string m_featureId;
    StoredResultT m_feature;
};

TEST(AppsReferenceLine, EveryLineFollowsTheManifest) {
    // Built once, as the list serves both checks: first that each kind of line occurs, since a
    // comparison alone would also pass with a kind absent on both sides, then the comparison
    // itself.
    const std::vector<std::string> expected = ModelC().lines();
    // The sample covers each kind of line at least once.
    for (const char* prefix : {"AD ", "LD ", "PD ", "GR ", "SK ", "ME ", "LD36 ", "LO ", "LC ", "MO ", "MD ", "MC "})
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }))
            << prefix;
    EXPECT_EQ(E2E::AppsSampleC::get().differences("reference_line", expected), "");
}

}  // namespace
