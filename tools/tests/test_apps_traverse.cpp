// The traverse block end to end: the sample job "Apps" converted with
// samples/formats/apps/traverse.frt, every printed line against the line built from the
// manifest by a model of the traverse's sequence: without adjustment the set-ups between
// "Backsight" results (measurement and set lines per set, an average line per point result)
// and the closure, the measurements by their targets' times; adjusted the three passes with a station line before the first leg from
// each station, legs, side shots and the pass closures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "E2E_Apps.h"

namespace {

using E2E::LineC;
using E2E::StoredApplicationT;
using E2E::StoredPointResultT;
using E2E::StoredResultT;

using OptD = std::optional<double>;
using OptS = std::optional<std::string>;

// Turns an application id into the plain form used to look up the manifest's keys. Each UTF-16
// unit from 0x80 up becomes one '?', so a character stored as a surrogate pair gives two, and ids
// that differ only in such characters share a key.
std::string ascii(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Replays the traverse for one application after another. m_app and m_kept belong to the current
// application and are replaced for the next, while m_out grows across all of them; a second call
// of lines() on the same object would append everything again.
class ModelC {
public:
    // Loads the manifest's side tables once, before any application is walked. A later entry with
    // the same key replaces an earlier one.
    ModelC() : m_sample(E2E::AppsSampleC::get()) {
        for (const E2E::StoredObjectT& k : m_sample.manifest().objects("Apps", "travkey"))
            m_keys[{k.text("app"), k.text("key")}] = k.text("point");
        for (const E2E::StoredObjectT& k : m_sample.manifest().objects("Apps", "travmeaskey"))
            m_measurementTargets[k.index] = static_cast<int>(k.integer("target"));
        for (const E2E::StoredObjectT& k : m_sample.manifest().objects("Apps", "travsetup"))
            m_backsights[k.index] = static_cast<int>(k.integer("backsight"));
    }

    std::vector<std::string> lines() {
        for (const StoredApplicationT& app : m_sample.applications({10080})) {
            // A missing flag counts as 0, which selects the sequence without adjustment.
            const bool adjusted = E2E::integerOf(app.first, "Adjusted", 11).value_or(0) != 0;
            // Must be set before anything else runs for this application, because keyedId(),
            // first(), byKey() and the line builders all read the current application through it.
            m_app = &app;
            m_out.push_back(LineC().lit("H1800 ").text(E2E::narrowed(app.id, 33)).lit(" ")
                                .text(E2E::narrowTextOf(app.first, "Traverse Id", 33)).str());
            m_kept.clear();
            // Keeps results that name a point whose status has its lowest bit clear. "Survey"
            // results stay only in an adjusted traverse, where walk() prints them as V lines. The
            // stored order is preserved, and both sequences depend on it.
            for (const StoredPointResultT& r : app.points)
                if (r.point >= 0 && (point(r.point).integer("status") & 1) == 0 && (adjusted || r.role != "Survey"))
                    m_kept.push_back(&r);
            if (adjusted) adjustedTraverse();
            else plainTraverse();
            // The footer's fill adds no application id: every line fill has cleared it.
            m_out.push_back(LineC().lit("F1806 ").text(std::nullopt).str());
        }
        return m_out;
    }

private:
    E2E::StoredObjectT point(int i) const { return m_sample.point(i); }
    std::string idOf(int i) const { return point(i).text("id"); }
    OptS keyedId(const std::string& key) const {
        const auto it = m_keys.find({ascii(m_app->id), key});
        return it == m_keys.end() ? std::nullopt : OptS(it->second);
    }
    const StoredResultT& first() const { return m_app->first; }

    // --- without adjustment ---

    void plainTraverse() {
        m_out.push_back(LineC().lit("B1809 ").text(E2E::narrowed(m_app->id, 33)).str());
        // Results ahead of the first "Backsight" belong to no set-up and are skipped. If there is
        // no "Backsight" at all, only the opening, closure and end lines are printed.
        size_t i = 0;
        while (i < m_kept.size() && m_kept[i]->role != "Backsight") ++i;
        while (i < m_kept.size()) {
            // A set-up is the half-open range from one "Backsight" up to the next. For Backsight,
            // Foresight, Foresight, Backsight, Foresight the ranges are 0 to 3 and 3 to 5, with
            // the end excluded.
            size_t end = i + 1;
            while (end < m_kept.size() && m_kept[end]->role != "Backsight") ++end;
            stationLine(*m_kept[i]);
            // Every F1 and F2 measurement of the set-up by its target's time (a key naming no
            // measurement has time 0 and prints no values); sets in key order.
            std::vector<std::pair<double, const E2E::StoredOtsMeasurementT*>> list;
            for (size_t k = i; k < end; ++k)
                for (int64_t s = 0; s < sets(*m_kept[k]); ++s) {
                    const int64_t key = f1Key(m_kept[k]->result, s);
                    if (key == 0) continue;  // no key, no measurement line
                    const E2E::StoredOtsMeasurementT* f1 = byKey(key);
                    list.push_back({timeOf(f1), f1});
                    const std::optional<int64_t> f2Key = f1 ? E2E::integerOf(f1->result, "F2 Meas Id", 6) : std::nullopt;
                    // A first measurement without a second one contributes a single line.
                    if (!f2Key || *f2Key == 0) continue;
                    const E2E::StoredOtsMeasurementT* f2 = byKey(*f2Key);
                    // A second key that names no measurement borrows the time of its first
                    // measurement, so its empty line sorts next to that one and not to the front
                    // with time 0.
                    list.push_back({f2 ? timeOf(f2) : list.back().first, f2});
                }
            // The sort has to be stable: measurements with equal times keep the order in which
            // they were collected, the first before the second and lower sets before higher ones.
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            // One count serves all measurement lines of the set-up. If the backsight has 2 sets
            // and the last foresight 3, the backsight's lines print 3 as well; the SE lines below
            // use each result's own count.
            const double lastSets = static_cast<double>(sets(*m_kept[end - 1]));
            for (const auto& [time, m] : list) m_out.push_back(measurementLine(m, lastSets));
            for (size_t k = i; k < end; ++k)
                for (int64_t s = 0; s < sets(*m_kept[k]); ++s) {
                    const E2E::StoredOtsMeasurementT* m = byKey(f1Key(m_kept[k]->result, s));
                    LineC l;
                    // The measurement list above leaves out a set that has no key, but here such a
                    // set still prints a line of placeholders, so there is one SE line for each
                    // counted set.
                    if (!m) {
                        m_out.push_back("SE -s- -f- -f- -f-");
                        continue;
                    }
                    l.lit("SE ").text(idOf(m->target)).lit(" ").num(E2E::realOf(m->result, "Hz Arc"), "%.4f").lit(" ");
                    m_out.push_back(l.num(E2E::realOf(m->result, "Hz Spread"), "%.4f").lit(" ")
                                        .num(static_cast<double>(sets(*m_kept[k])), "%.0f").str());
                }
            for (size_t k = i; k < end; ++k) {
                const StoredResultT& r = m_kept[k]->result;
                // Read directly and not through sets(), which would turn a missing count into 0;
                // here a missing count has to print as no value.
                const std::optional<int64_t> n = E2E::integerOf(r, "Sets Number", 3);
                m_out.push_back(LineC().lit("AV ").text(idOf(m_kept[k]->point)).lit(" ")
                                    .num(n ? OptD(static_cast<double>(*n)) : std::nullopt, "%.0f").lit(" ")
                                    .num(E2E::realOf(r, "Hz Arc Average"), "%.4f").str());
            }
            i = end;
        }
        closureLine();
        m_out.push_back(LineC().lit("E1810 ").num(E2E::realOf(first(), "East Error"), "%.4f").str());
    }

    // A missing count gives 0, so the loops over sets do nothing for that result.
    static int64_t sets(const StoredPointResultT& r) { return E2E::integerOf(r.result, "Sets Number", 3).value_or(0); }

    // The measurement a key names (none when it names no measurement of the application).
    const E2E::StoredOtsMeasurementT* byKey(int64_t key) const {
        // The lookup takes two steps: the key leads to a target point through the manifest, and
        // the target to the first measurement of the current application that has it. If a target
        // was measured more than once, the first stored measurement stands for all its keys.
        const auto it = m_measurementTargets.find(static_cast<uint64_t>(key));
        if (it == m_measurementTargets.end()) return nullptr;
        for (const E2E::StoredOtsMeasurementT& m : m_app->measurements)
            if (m.target == it->second) return &m;
        return nullptr;
    }
    // The key of set n's F1 measurement: the n-th non-zero "F1 Meas Id" key (0 for none).
    static int64_t f1Key(const StoredResultT& r, int64_t n) {
        for (int slot = 0; slot < 20; ++slot) {
            const int64_t key = E2E::integerOf(r, "F1 Meas Id " + std::to_string(slot), 6).value_or(0);
            if (key != 0 && n-- == 0) return key;
        }
        return 0;
    }
    double timeOf(const E2E::StoredOtsMeasurementT* m) const { return m ? point(m->target).number("time") : 0.0; }

    // The backsight's station line: the set-up's station, the backsight (its source point's
    // position when its application's first point result names one) and instrument height.
    void stationLine(const StoredPointResultT& backsight) {
        // The backsight's first key decides whether the set-up counts as measured. Without that
        // measurement, or without a stored set-up, all five columns are placeholders.
        const E2E::StoredOtsMeasurementT* m = byKey(f1Key(backsight.result, 0));
        if (!m || !m_app->setup) {
            m_out.push_back("ST -s- -s- -f- -f- -f-");
            return;
        }
        LineC l;
        l.lit("ST ").text(idOf(m_app->setup->station)).lit(" ");
        // The backsight's id comes from the manifest's table by application index, not from the
        // point result passed in. Without an entry the id and both coordinates stay empty, but the
        // instrument height is still printed.
        const auto b = m_backsights.find(m_app->index);
        OptD north, east;
        if (b == m_backsights.end()) {
            l.text(std::nullopt);
        } else {
            l.text(idOf(b->second));
            int position = b->second;
            // Looks at the application's first stored result, not the first kept one. Only if it
            // is the "Backsight" for this same point does its source reference replace the
            // position; without a reference the point's own position is used. The printed id stays
            // that of the backsight itself.
            const StoredPointResultT& own = m_app->points.front();
            if (own.role == "Backsight" && own.point == b->second)
                position = static_cast<int>(E2E::integerOf(own.result, "_STP_SourceRef", 12).value_or(position));
            north = point(position).number("north");  // the sample's grid X
            east = point(position).number("east");
        }
        l.lit(" ").num(north, "%.4f").lit(" ").num(east, "%.4f").lit(" ");
        m_out.push_back(l.num(m_app->setup->height, "%.4f").str());
    }

    // A measurement line: target, horizontal angle, azimuth (oriented by the set-up, a face 2
    // turned back by pi), face letter, set number, the sets of the set-up's last point result.
    std::string measurementLine(const E2E::StoredOtsMeasurementT* m, double lastSets) const {
        if (!m) return "ME -s- -f- -f- -s- -f- -f-";
        // The result is brought into 0 to 2 pi. For example, a face 2 reading of 0.5 with
        // orientation 0 gives 0.5 - 3.1416 = -2.6416; std::fmod keeps the sign, so one full turn
        // is added and 3.6416 is printed.
        double azimuth = m->hz + m_app->setup->orientation - (m->face == 2 ? std::numbers::pi : 0.0);
        azimuth = std::fmod(azimuth, 2 * std::numbers::pi);
        if (azimuth < 0) azimuth += 2 * std::numbers::pi;
        const std::optional<int64_t> set = E2E::integerOf(m->result, "Set Number", 3);
        LineC l;
        l.lit("ME ").text(idOf(m->target)).lit(" ").num(m->hz, "%.4f").lit(" ").num(azimuth, "%.4f").lit(" ");
        // A face other than 1 or 2 prints no letter.
        l.text(m->face == 1 ? OptS("D") : m->face == 2 ? OptS("V") : std::nullopt).lit(" ");
        l.num(set ? OptD(static_cast<double>(*set)) : std::nullopt, "%.0f").lit(" ").num(lastSets, "%.0f");
        return l.str();
    }

    // Both stations, the east error with its negated twin and the closing result share one CL
    // line. If there is no closing result, its columns are filled from an empty result and no
    // point id is given.
    void closureLine() {
        const OptD east = E2E::realOf(first(), "East Error");
        LineC l;
        l.lit("CL ").text(stationId("Start Station Id", "Start Station")).lit(" ");
        l.text(stationId("End Station Id", "End Station")).lit(" ").num(east, "%.4f").lit(" ").num(E2E::negated(east), "%.4f");
        // The last "Close Angle" before the walk stops at a "Closing" after one, else the last
        // "Closing".
        const StoredPointResultT* closing = nullptr;
        bool angle = false;
        // For the roles Closing, Close Angle, Close Angle, Closing, Close Angle the walk ends at
        // the fourth, and the third is used. It runs over all stored results, including those
        // filtered out of m_kept.
        for (const StoredPointResultT& r : m_app->points) {
            const bool isAngle = r.role == "Close Angle";
            if (!isAngle && r.role != "Closing") continue;
            if (!isAngle && angle) break;
            angle = angle || isAngle;
            closing = &r;
        }
        const StoredResultT none;
        const StoredResultT& c = closing ? closing->result : none;
        l.lit(" ").text(E2E::narrowTextOf(c, "FS Type", 33)).lit(" ").num(E2E::realOf(c, "Azimuth Average"), "%.4f");
        l.lit(" ").text(closing ? OptS(idOf(closing->point)) : std::nullopt);
        m_out.push_back(l.str());
    }

    // The point id that the manifest records for the key wins; the text stored in the
    // application's result is used only when there is no such record.
    OptS stationId(const std::string& idKey, const std::string& textKey) const {
        const OptS id = keyedId(idKey);
        return id ? id : E2E::narrowTextOf(first(), textKey, 33);
    }

    // --- adjusted ---

    static constexpr const char* kNorth[3] = {"UnadjustedNorth", "BalancedNorth", "AdjustedNorth"};
    static constexpr const char* kEast[3] = {"UnadjustedEast", "BalancedEast", "AdjustedEast"};
    static constexpr const char* kArc[3] = {"UnadjustedHzArc", "BalancedHzArc", "AdjustedHzArc"};
    static constexpr const char* kAzimuth[3] = {"UnadjustedAzimut", "BalancedAzimut", "AdjustedAzimut"};
    static constexpr const char* kMisc[3] = {"UnadjustAngMisc", "BalancedAngMisc", "AdjustedAngMisc"};
    static constexpr const char* kNorthErr[3] = {"UnadjustNorthErr", "BalancedNorthErr", "AdjustedNorthErr"};
    static constexpr const char* kAccuracy[3] = {"Unadjust2DAccu", "Balanced2DAccu", "Adjusted2DAccu"};

    OptS id(int p) const { return p < 0 ? std::nullopt : OptS(idOf(p)); }
    // Returns the first kept result for the point; later results for the same point are not
    // considered.
    const StoredPointResultT* findKept(int p) const {
        for (const StoredPointResultT* r : m_kept)
            if (r->point == p) return r;
        return nullptr;
    }

    // Writes the information line, then the three passes, each with its own closing marker. The
    // first pass is opened by B1813 with the method, the others by B1815 and B1817 with the total
    // distance, and E1812 ends the whole block.
    void adjustedTraverse() {
        const StoredResultT& a = first();
        const OptD total = E2E::realOf(a, "Total Dist");
        LineC info;
        info.lit("AJ ").text(E2E::narrowTextOf(a, "HzAdjMethodStr", 33)).lit(" ")
            .num(E2E::realOf(a, "2DHlmrtScaleFact"), "%.4f").lit(" ");
        const std::optional<int64_t> setups = E2E::integerOf(a, "Setups Number", 3);
        info.num(setups ? OptD(static_cast<double>(*setups)) : std::nullopt, "%.0f");
        for (const char* key : {"Start Station Id", "StartAzimuthPtId", "End Station Id", "EndAzimuthPtId"})
            info.lit(" ").text(keyedId(key));
        m_out.push_back(info.lit(" ").num(E2E::realOf(a, "End Azimuth"), "%.4f").str());
        m_out.push_back(LineC().lit("B1813 ").text(E2E::narrowTextOf(a, "HzAdjMethodStr", 33)).str());
        // If a pass ends with this set, the next pass prints no station line until a "Backsight"
        // or a move to a new station clears it.
        bool printed = false;  // kept from pass to pass
        for (int pass = 0; pass < 3; ++pass) {
            if (pass > 0) m_out.push_back(LineC().lit(pass == 1 ? "B1815 " : "B1817 ").num(total, "%.4f").str());
            walk(pass, printed);
            closure(pass);
            m_out.push_back(LineC().lit(pass == 0 ? "E1814 " : pass == 1 ? "E1816 " : "E1818 ").num(total, "%.4f").str());
        }
        m_out.push_back(LineC().lit("E1812 ").num(total, "%.4f").str());
    }

    // Follows the traverse through three points: the occupied station, its backsight and the next
    // station. Start 1, Backsight 9, main legs to 2 and 3 give station 1 with backsight 9 for the
    // first leg, then station 2 with backsight 1 for the second. All three begin at -1 in each
    // pass, unlike the printed flag.
    void walk(int pass, bool& printed) {
        const std::string p = std::to_string(pass);
        int backsight = -1, station = -1, next = -1;
        for (const StoredPointResultT* r : m_kept) {
            const StoredResultT& g = r->result;
            if (r->role == "Backsight") {
                backsight = r->point;
                printed = false;
                continue;
            }
            if (r->role == "Start") {
                next = r->point;
                continue;
            }
            const bool closing = r->role == "Closing";
            const bool leg = closing || r->role == "Foresight" || r->role == "Close Angle";
            // A side shot uses the current station and backsight but neither moves the traverse on
            // nor causes a station line.
            if (r->role == "Survey") {
                LineC v;
                v.lit("V" + p + " ").text(id(station)).lit(" ").text(id(backsight)).lit(" ").text(idOf(r->point));
                m_out.push_back(v.lit(" ").num(E2E::realOf(g, kNorth[pass]), "%.4f").lit(" ")
                                    .num(E2E::realOf(g, kEast[pass]), "%.4f").str());
                continue;
            }
            if (!leg) continue;
            const bool main = E2E::integerOf(g, "MainLeg", 11).value_or(0) != 0;
            // Only a main leg or a closing to a new point moves the traverse on. Another result
            // for the point already set as next stays at the current station, as does a foresight
            // that is not a main leg.
            if ((main || closing) && r->point != next) {
                // The order matters: the old station becomes the backsight before the station is
                // overwritten. On the first leg there is no old station, so the point from the
                // "Backsight" result is kept.
                if (station != -1) backsight = station;
                station = next;
                next = r->point;
                printed = false;
            }
            // The S line waits for a leg, so a "Backsight" with no leg after it prints none, and
            // several legs from one station share a single line.
            if (!printed) {
                printed = true;
                stationLine(pass, station, backsight);
            }
            const OptD east = E2E::realOf(g, kEast[pass]);
            const OptD arc = E2E::realOf(g, kArc[pass]);
            OptD correction;
            const OptD before = E2E::realOf(g, "UnadjustedHzArc");
            // Only main legs of the balanced pass carry a correction. The difference is folded
            // into the half turn either side of zero: an arc going from 6.20 to 0.02 differs by
            // -6.18, and adding 6.2832 gives 0.1032, the small change across the zero direction.
            if (pass == 1 && main && arc && before) {
                double d = *arc - *before;
                if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
                else if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
                correction = d;
            }
            LineC l;
            l.lit("L" + p + " ").text(id(station)).lit(" ").text(id(backsight)).lit(" ").text(idOf(r->point)).lit(" ");
            l.num(E2E::realOf(g, kNorth[pass]), "%.4f").lit(" ").num(east, "%.4f").lit(" ").num(E2E::negated(east), "%.4f");
            m_out.push_back(l.lit(" ").num(arc, "%.4f").lit(" ").num(correction, "%.4f").str());
        }
    }

    // The job has no coordinate system and no geoid: a stored position prints its grid values
    // unconverted and no ellipsoidal height.
    void stationLine(int pass, int station, int backsight) {
        LineC s;
        s.lit("S" + std::to_string(pass) + " ").text(id(station)).lit(" ").text(id(backsight)).lit(" ").text(std::nullopt);
        OptD north, east, height;
        if (station >= 0) {
            // The balanced and adjusted passes take the station's position from the stored point.
            // The unadjusted pass does so only for the "Start" point, or when the station's own
            // result has none of the three unadjusted values.
            bool stored = pass != 0;
            if (pass == 0) {
                const StoredPointResultT* own = findKept(station);
                stored = own && own->role == "Start";
                // If some of the three values exist, the absent ones stay empty and are not filled
                // from the stored point. A station with no kept result, or one whose result block
                // is missing, prints no position in this pass unless it is the "Start" point.
                if (own && !stored && own->result) {
                    north = E2E::realOf(own->result, "UnadjustedNorth");
                    east = E2E::realOf(own->result, "UnadjustedEast");
                    height = E2E::realOf(own->result, "UnadjustedHeight");
                    stored = !north && !east && !height;
                }
            }
            if (stored) {
                const E2E::StoredObjectT p = point(station);
                north = p.number("north");  // the sample stores its grid X as "north"
                east = p.number("east");
                height = p.number("height");
            }
        }
        s.lit(" ").num(north, "%.4f").lit(" ").num(east, "%.4f").lit(" ").num(E2E::negated(east), "%.4f");
        m_out.push_back(s.lit(" ").num(height, "%.4f").lit(" ").num(std::nullopt, "%.4f").str());
    }

    void closure(int pass) {
        const StoredResultT& a = first();
        // The adjusted pass takes no azimuth from the application's result; it can come only from
        // the end azimuth point below.
        OptD azimuth = pass < 2 ? E2E::realOf(a, kAzimuth[pass]) : std::nullopt;
        // The end azimuth point's own result replaces it.
        if (const OptS end = keyedId("EndAzimuthPtId")) {
            // Points are matched by id text, because the manifest records the end azimuth point by
            // id. The first match ends the search even without results, in which case the azimuth
            // from above stands; a match with results replaces it even if its own value is absent.
            for (const StoredPointResultT* r : m_kept)
                if (idOf(r->point) == *end) {
                    if (r->result) azimuth = E2E::realOf(r->result, kAzimuth[pass]);
                    break;
                }
        }
        LineC c;
        c.lit("C" + std::to_string(pass) + " ").num(E2E::realOf(a, "Total Dist"), "%.4f").lit(" ");
        c.num(E2E::realOf(a, kMisc[pass]), "%.4f").lit(" ").num(E2E::realOf(a, kNorthErr[pass]), "%.4f").lit(" ");
        m_out.push_back(c.text(E2E::narrowTextOf(a, kAccuracy[pass], 33)).lit(" ").num(azimuth, "%.4f").str());
    }

    const E2E::AppsSampleC& m_sample;
    // Application id and key name lead to a point id; the application id must be in the form that
    // ascii() produces.
    std::map<std::pair<std::string, std::string>, std::string> m_keys;
    std::map<uint64_t, int> m_measurementTargets;  // measurement key -> target point
    std::map<uint64_t, int> m_backsights;          // application -> its set-up's backsight
    const StoredApplicationT* m_app = nullptr;
    // Points into the current application's results, so the list is cleared before it is filled
    // for the next one.
    std::vector<const StoredPointResultT*> m_kept;
    std::vector<std::string> m_out;
};

TEST(TraverseApps, EveryLineAsTheManifestSays) {
    const E2E::AppsSampleC& sample = E2E::AppsSampleC::get();
    const std::vector<std::string> expected = ModelC().lines();
    // Three traverses without adjustment, one of them measured, and one adjusted.
    ASSERT_EQ(sample.applications({10080}).size(), 4u);
    EXPECT_EQ(sample.differences("traverse", expected), "");
}

}  // namespace
