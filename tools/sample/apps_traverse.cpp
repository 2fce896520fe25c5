// Sample applications of the traverse block: two traverses without adjustment (the closing
// points in both orders, one beginning with a "Start"; set counts and measurement keys that
// name no measurement, a side shot and a deleted point that are not kept) and an adjusted
// traverse (a side shot before the first main leg, another leg from a station, the "Start"
// station and stations whose results hold one or none of the unadjusted coordinates, the end
// azimuth point's own azimuths).
//
// A third traverse without adjustment is measured: one set-up on "VS" looking back to "VB"
// (whose own result names a source point), F1 and F2 measurements of two sets, their target
// times out of key order.
//
// The station ids are technical points' primary keys, known only once the points are stored:
// each application's decoration writes them into its first result, with manifest lines
// "travkey <n> app|key|point <value>" (app: the application's id; point: the point's id).
// The measured traverse's point results name measurements by key: its decoration stores the
// measurements, lets a checkpoint give them their keys and then writes its point results
// itself, with the writer's manifest lines ("pres", "pres1"; indices from 1000000 on), the
// line "travmeaskey <key> target <point>" per measurement and "travsetup <app> backsight
// <point>".
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbOTS.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_DbVariant.h"
#include "ODM_Transaction.h"
#include "SampleApps.h"
#include "SampleOts.h"

namespace {

using namespace SAMPLE;

// The set's stored points and the manifest, as the extra hook hands them over.
struct StoredT {
    ODM::DbDatabaseC* database = nullptr;
    std::vector<ODM::DbTechnicalPointC*> points;
    int pointBase = 0;
    std::function<void(const char*, uint64_t, const std::string&, const std::string&)> put;
    uint64_t keys = 0;
    uint64_t pointResults = 0;
};
StoredT& stored() {
    static StoredT s;
    return s;
}

std::string ascii(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

uint32_t keyOf(ODM::DbTechnicalPointC* t) { return ODM::DbTechnicalPointRefC(t).getObjectKey(); }

// Point indices of the set.
enum : int {
    kStart, kBacksight, kFirst, kSecond, kEnd, kAzimuth, kSide, kDeleted,
    // Targets of the measured traverse, one per measurement (their times sort them).
    kBacksightF1, kBacksightF2, kFirstF1, kFirstF2, kFirstF1b,
    kPointCount
};

// A decoration writing the primary keys of the given points under the keys of the
// application's first result.
std::function<void(ODM::DbApplicationC&)> keyed(std::vector<std::pair<std::string, int>> keys) {
    return [keys = std::move(keys)](ODM::DbApplicationC& app) {
        StoredT& s = stored();
        if (s.points.size() != kPointCount) return;
        ODM::DbGenericResultC* result = app.getGenericResult("ApplRes");
        const std::string appId = ascii(app.getApplId());
        for (const auto& [key, point] : keys) {
            ODM::DbTechnicalPointC* t = s.points[static_cast<size_t>(point)];
            result->setVariant(key.c_str(), ODM::DbVariantC(6, keyOf(t), 0u));
            const uint64_t n = s.keys++;
            s.put("travkey", n, "app", appId);
            s.put("travkey", n, "key", key);
            s.put("travkey", n, "point", ascii(t->getAbstractPoint()->getPointId()));
        }
    };
}

// A point result's sets: the count and F1 keys naming no measurement (a gap of 0 between).
std::vector<EntryT> dangling(int16_t sets, std::vector<EntryT> more = {}) {
    std::vector<EntryT> r = {{"Sets Number", i16(sets)}};
    for (int16_t i = 0; i < sets; ++i) {
        r.push_back({"F1 Meas Id " + std::to_string(2 * i), u32(0)});
        r.push_back({"F1 Meas Id " + std::to_string(2 * i + 1), u32(900000u + static_cast<uint32_t>(i))});
    }
    r.insert(r.end(), more.begin(), more.end());
    return r;
}

std::vector<EntryT> closingPoint(const char* type, double average, double azimuth) {
    return {{"FS Type", narrow(type)}, {"Azimuth Average", f64(average)}, {"FS Azimuth", f64(azimuth)}};
}

std::vector<EntryT> closure(const char* start, const char* end) {
    return {{"Traverse Id", narrow("TRV")},       {"North Error", f64(0.0125)},
            {"East Error", f64(-0.0075)},         {"Height Error", f64(0.0035)},
            {"FS Azimuth", f64(1.0625)},          {"Start Station", narrow(start)},
            {"End Station", narrow(end)},         {"Length Of Error", f64(0.0145)},
            {"Total Dist", f64(412.375)},         {"2D Accuracy", narrow("1:28000")},
            {"Angular Misc", f64(0.000125)}};
}

// Pass values of a leg or side shot: unadjusted, balanced and adjusted north (grid X), east,
// horizontal angle and azimuth a little apart, the heights, distances and height differences.
std::vector<EntryT> passValues(double north, double east, double height, double hz, bool mainLeg) {
    return {{"MainLeg", flag(mainLeg)},
            {"UnadjustedNorth", f64(north)},         {"UnadjustedEast", f64(east)},
            {"UnadjustedHeight", f64(height)},       {"UnadjustedHzArc", f64(hz)},
            {"UnadjustedAzimut", f64(hz + 0.5)},     {"UnadjustedDist", f64(100.25)},
            {"UnadjustedHtDiff", f64(1.125)},        {"BalancedNorth", f64(north + 0.0125)},
            {"BalancedEast", f64(east - 0.0075)},    {"BalancedHzArc", f64(hz + 0.000375)},
            {"BalancedAzimut", f64(hz + 0.5625)},    {"AdjustedNorth", f64(north + 0.0145)},
            {"AdjustedEast", f64(east - 0.0085)},    {"AdjustedHeight", f64(height + 0.0025)},
            {"AdjustedHzArc", f64(hz + 0.000625)},   {"AdjustedAzimut", f64(hz + 0.625)},
            {"AdjustedDist", f64(100.2625)},         {"AdjustedHtDiff", f64(1.1275)}};
}

// The primary keys of the application's measurements by their target points' keys (each
// target is measured once), after a checkpoint gave them their keys.
std::map<uint32_t, uint32_t> measurementKeys(ODM::DbApplicationC& app) {
    ODM::d_TransactionC::current()->checkpoint();
    std::map<uint32_t, uint32_t> keys;
    ODM::DbOTSMeasurementSetC* set = app.getOTSMeasurementSet();
    if (!set) return keys;
    const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
    ODM::DbOTSMeasurementIteratorC it;
    set->select(nullptr, &sort, it);
    for (; it.not_done(); it.advance()) {
        const ODM::DbOTSMeasurementRefC m = it.get_element();
        if (m.is_null()) continue;
        const ODM::DbTechnicalPointRefC target = m->getTargetPoint();
        if (!target.is_null()) keys[target.getObjectKey()] = m.getObjectKey();
    }
    return keys;
}

// A point result of the application written here, with the writer's manifest lines.
void pointResult(ODM::DbApplicationC& app, const char* role, int point, const std::vector<EntryT>& entries) {
    StoredT& s = stored();
    ODM::DbPointResultC* r = ODM::DbPointResultC::create(*s.database);
    r->setRoleName(role);
    r->setApplication(ODM::DbApplicationRefC(&app));
    r->setTechnicalPoint(ODM::DbTechnicalPointRefC(s.points[static_cast<size_t>(point)]));
    storeResult(r->getGenericResult("PtRes"), entries, s.points);
    const uint64_t j = 1000000 + s.pointResults++;
    s.put("pres", j, "app", std::to_string(decoratedApplication()));
    s.put("pres", j, "role", role);
    s.put("pres", j, "point", std::to_string(s.pointBase + point));
    s.put("pres", j, "result", "1");
    for (const EntryT& e : entries) {
        std::string key;
        for (char c : e.key) key += c == ' ' ? std::string("%20") : std::string(1, c);
        s.put("pres1", j, key, manifestValue(e.value, s.pointBase));
    }
}

// The measured traverse: F2 measurements first (their keys go into the F1 results), then the
// F1 measurements, then the point results naming the F1 keys.
std::function<void(ODM::DbApplicationC&)> measuredTraverse(std::shared_ptr<OtsC> ots, int setup) {
    return [ots, setup](ODM::DbApplicationC& app) {
        StoredT& s = stored();
        if (s.points.size() != kPointCount || !s.database) return;
        constexpr double pi = std::numbers::pi;
        ots->measured(setup, {face(kBacksightF2, 2, 0.5 + pi, 2 * pi - 1.5, 100.25)
                                  .withResult("TravMeas", {{"Set Number", i16(1)}}),
                              face(kFirstF2, 2, 1.25 + pi, 2 * pi - 1.5, 80.5)
                                  .withResult("TravMeas", {{"Set Number", i16(1)}})})(app);
        std::map<uint32_t, uint32_t> keys = measurementKeys(app);
        auto measurement = [&](int target) { return u32(keys.at(keyOf(s.points[static_cast<size_t>(target)]))); };
        ots->measured(setup, {face(kBacksightF1, 1, 0.5, 1.5, 100.25)
                                  .withResult("TravMeas", {{"F2 Meas Id", measurement(kBacksightF2)},
                                                           {"Set Number", i16(1)},
                                                           {"Hz Arc", f64(0.5005)},
                                                           {"Hz Spread", f64(0.0002)}}),
                              face(kFirstF1, 1, 1.25, 1.5, 80.5)
                                  .withResult("TravMeas", {{"F2 Meas Id", measurement(kFirstF2)},
                                                           {"Set Number", i16(1)},
                                                           {"Hz Arc", f64(1.2505)}}),
                              face(kFirstF1b, 1, 1.75, 1.5, 80.5)
                                  .withResult("TravMeas", {{"Set Number", i16(2)},
                                                           {"Hz Arc", f64(1.7505)},
                                                           {"Hz Spread", f64(0.0003)}})})(app);
        keys = measurementKeys(app);
        for (size_t i = 0; i < s.points.size(); ++i) {
            const auto it = keys.find(keyOf(s.points[i]));
            if (it != keys.end())
                s.put("travmeaskey", it->second, "target", std::to_string(s.pointBase + static_cast<int>(i)));
        }
        // The set-up looks back to "VB", a point of this application.
        ODM::DbTechnicalPointC* backsight = s.points[kBacksight];
        app.getOTSInstrumentSetup()->setSecondPoint(ODM::DbTechnicalPointRefC(backsight));
        backsight->setApplication(ODM::DbApplicationRefC(&app));
        s.put("travsetup", decoratedApplication(), "backsight", std::to_string(s.pointBase + kBacksight));

        pointResult(app, "Backsight", kBacksight,
                    {{"Sets Number", i16(1)}, {"F1 Meas Id 0", measurement(kBacksightF1)},
                     {"Hz Arc Average", f64(0.5)}, {"_STP_SourceRef", point(kAzimuth)}});
        pointResult(app, "Foresight", kFirst,
                    {{"Sets Number", i16(2)}, {"F1 Meas Id 0", measurement(kFirstF1)}, {"F1 Meas Id 1", u32(0)},
                     {"F1 Meas Id 2", measurement(kFirstF1b)}, {"Hz Arc Average", f64(1.5)}});
    };
}

SampleSetT make() {
    SampleSetT s;
    s.points = {
        {u"VS", 5000.25, 6000.5, 100.125, 61020.25, 0},  {u"VB", 4900.25, 5900.5, 99.5, 61020.265625, 0},
        {u"V1", 5100.75, 6050.25, 101.25, 61020.28125, 0}, {u"V2", 5200.5, 6120.75, 102.5, 61020.296875, 0},
        {u"VE", 5300.25, 6180.5, 103.75, 61020.3125, 0},   {u"VZ", 5400.5, 6250.25, 104.5, 61020.328125, 0},
        {u"VW", 5050.5, 6020.25, 100.5, 61020.34375, 0},   {u"VD", 5150.5, 6080.25, 101.5, 61020.359375, 1},
        {u"VB.1", 4900.25, 5900.5, 99.5, 61020.8, 0},      {u"VB.2", 4900.25, 5900.5, 99.5, 61020.6, 0},
        {u"V1.1", 5100.75, 6050.25, 101.25, 61020.7, 0},   {u"V1.2", 5100.75, 6050.25, 101.25, 61020.9, 0},
        {u"V1.3", 5100.75, 6050.25, 101.25, 61020.55, 0},
    };
    auto ots = std::make_shared<OtsC>("TS16", "7654321");
    const int setup = ots->setup({.station = kStart, .instrumentHeight = 1.5f, .time = 61020.5,
                                  .orientationCorrection = 0.25, .method = 1});
    s.extra = [writer = ots->writer()](ExtraContextT& c) {
        writer(c);
        StoredT& stored = ::stored();
        stored.database = &c.database;
        stored.points = c.points;
        stored.pointBase = c.pointBase;
        stored.put = c.put;
    };

    // Without adjustment: two set-ups; the "Closing" before the "Close Angle" (whose values
    // stand); start and end station by key.
    s.applications.push_back(
        application(10080, packVersion(4, 1), u"Trav open", 61020.5)
            .withFirst(closure("S-TEXT", "E-TEXT"))
            .withDecoration(keyed({{"Start Station Id", kStart}, {"End Station Id", kEnd}}))
            .withPoint("Backsight", kBacksight, dangling(1, {{"Hz Arc Average", f64(0.125)}}))
            .withPoint("Survey", kSide, dangling(1))
            .withPoint("Foresight", kFirst, dangling(2, {{"Hz Arc Average", f64(1.375)}}))
            .withPoint("Foresight", kDeleted, dangling(1))
            .withPoint("Backsight", kFirst, dangling(0))
            .withPoint("Foresight", kSecond, std::vector<EntryT>{{"Hz Arc Average", f64(2.625)}})
            .withPoint("Closing", kEnd, closingPoint("closing", 3.125, 3.25))
            .withPoint("Close Angle", kAzimuth, closingPoint("angle", 3.375, 3.5)));
    // A "Start" first (passed over); the "Close Angle" before the "Closing", where the walk
    // stops; an end station by text only.
    s.applications.push_back(
        application(10080, packVersion(4, 1), u"Trav start", 61020.625)
            .withFirst(closure("S-ONLY", "E-ONLY"))
            .withPoint("Start", kStart, dangling(1))
            .withPoint("Backsight", kBacksight, dangling(1))
            // Two sets but one key: the second set lists no measurement and prints an empty set.
            .withPoint("Foresight", kFirst,
                       std::vector<EntryT>{{"Sets Number", i16(2)}, {"F1 Meas Id 0", u32(900100)}})
            .withPoint("Close Angle", kAzimuth, closingPoint("angle2", 4.125, 4.25))
            .withPoint("Closing", kEnd, closingPoint("closing2", 4.375, 4.5)));

    s.applications.push_back(application(10080, packVersion(4, 1), u"Trav measured", 61020.875)
                                 .withFirst(closure("S-M", "E-M"))
                                 .withDecoration(measuredTraverse(ots, setup)));

    // Adjusted: "Start", "Backsight", a side shot before the first main leg, a main leg, a
    // leg from the same station, two main legs and the "Closing".
    std::vector<EntryT> adjusted = {
        {"Adjusted", flag(true)},                 {"Traverse Id", narrow("TRV-A")},
        {"HzAdjMethodStr", narrow("Compass")},    {"AnglAdjMethodStr", narrow("Equal")},
        {"VertAdjMethodStr", narrow("Length")},   {"2DHlmrtScaleFact", f64(1.0000375)},
        {"2DHlmrtRotAngle", f64(0.0000125)},      {"Setups Number", i16(4)},
        {"Data Job", narrow("Field 7")},          {"Start Azimuth", f64(0.75)},
        {"End Azimuth", f64(2.25)},               {"Total Dist", f64(512.625)},
        {"UnadjustAngMisc", f64(0.0003125)},      {"BalancedAngMisc", f64(0.0)},
        {"AdjustedAngMisc", f64(0.0)},            {"UnadjustNorthErr", f64(0.0215)},
        {"BalancedNorthErr", f64(0.0115)},        {"AdjustedNorthErr", f64(0.0)},
        {"Unadjust2DAccu", narrow("1:21000")},    {"Balanced2DAccu", narrow("1:42000")},
        {"Adjusted2DAccu", narrow("exact")},      {"UnadjustedAzimut", f64(2.125)},
        {"BalancedAzimut", f64(2.1875)},
    };
    // The second main leg's target holds only its unadjusted east (the station line of pass
    // 0 prints that alone), the first none (its stored position stands in).
    std::vector<EntryT> onlyEast = passValues(5200.5, 6120.75, 102.5, 0.875, true);
    std::erase_if(onlyEast, [](const EntryT& e) { return e.key == "UnadjustedNorth" || e.key == "UnadjustedHeight"; });
    // Its balanced angle 0.1 against the unadjusted 6.2 folds the balance correction once.
    std::vector<EntryT> noneUnadjusted = passValues(5100.75, 6050.25, 101.25, 6.2, true);
    std::erase_if(noneUnadjusted, [](const EntryT& e) {
        return e.key == "UnadjustedNorth" || e.key == "UnadjustedEast" || e.key == "UnadjustedHeight";
    });
    for (EntryT& e : noneUnadjusted)
        if (e.key == "BalancedHzArc") e.value = f64(0.1);
    s.applications.push_back(
        application(10080, packVersion(4, 1), u"Trav adjusted", 61020.75)
            .withFirst(adjusted)
            .withDecoration(keyed({{"Start Station Id", kStart},
                                   {"StartAzimuthPtId", kBacksight},
                                   {"End Station Id", kEnd},
                                   {"EndAzimuthPtId", kAzimuth}}))
            .withPoint("Start", kStart)
            .withPoint("Backsight", kBacksight)
            .withPoint("Survey", kSide, passValues(5050.5, 6020.25, 100.5, 0.25, false))
            .withPoint("Foresight", kFirst, noneUnadjusted)
            .withPoint("Foresight", kAzimuth, passValues(5400.5, 6250.25, 104.5, 1.5, false))
            .withPoint("Foresight", kSecond, onlyEast)
            .withPoint("Survey", kDeleted, passValues(5150.5, 6080.25, 101.5, 0.5, false))
            .withPoint("Closing", kEnd, passValues(5300.25, 6180.5, 103.75, 2.0, false)));
    return s;
}

const RegisterSetT kSet("traverse", make);

}  // namespace
