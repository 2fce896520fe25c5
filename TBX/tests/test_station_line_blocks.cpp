// The station set-up results and sets-of-angles blocks on stored applications: the line-id
// sequences against models of their walks, and the values of their lines (negations, degree
// split, a sign-extended count, the backsight's code, means and residuals, computed points,
// the hidden point's reflectors, the reference planes' passes).
#include <gtest/gtest.h>

#include <vector>

#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_Controller.h"
#include "TBX_OTSHiddenPoint.h"
#include "TBX_RefPlaneBlocks.h"
#include "TBX_SetsOfAngles.h"
#include "TBX_StationSetupResults.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

// The walk as the lines are meant to come: the set-up line, then for 10071 and 10072 joined
// lines (the id of the last fill of a call prints; 10071's point results fill only the
// backsight's code and no id), for the other types one line per measurement, point result,
// the results line and the end line. The last entry is the call that fills nothing.
std::vector<uint32_t> modelLineIds(uint32_t type, int measurements, int points) {
    // The ids come from the class under test, so this model checks only their order; the tests
    // below that compare with literal numbers pin the ids themselves.
    const StationSetupResultsDataC::LineIdsT ids = StationSetupResultsDataC::lineIds(type);
    std::vector<uint32_t> out{ids.setup};
    if (type == 10071 || type == 10072) {
        // `results` and `end` are still owed, while `armed` means that the end line prints in this
        // call. With no measurements and no points the sequence is set-up, results, end, 0.
        bool results = true, end = true, armed = false;
        for (;;) {
            uint32_t id = 0;
            bool any = false;
            // Each step overwrites `id`, so the last one that fires names the line. For 10071 with
            // two measurements, the first call goes from measurement to results and the second
            // from measurement to end, so the measurement id never shows.
            if (measurements > 0) { --measurements; id = ids.measurement; any = true; }
            if (type == 10071 && results) { results = false; id = ids.results; any = true; }
            if (points > 0) { --points; if (type == 10072) id = ids.point; any = true; }
            if (type == 10072 && results) { results = false; id = ids.results; any = true; }
            if (armed) { armed = false; id = ids.end; any = true; }
            // Arming follows the check of `armed`, which delays the end id by one call. Placed
            // before the check, it would replace the results id in the first joined line.
            if (end) { end = false; armed = true; }
            // The id is stored before the exit test, so the closing 0 belongs to the sequence,
            // just as walk() records it.
            out.push_back(id);
            if (!any) return out;
        }
    }
    // Nothing is joined for these types: no measurements and two points give set-up, point, point,
    // results, end, 0.
    for (int i = 0; i < measurements; ++i) out.push_back(ids.measurement);
    for (int i = 0; i < points; ++i) out.push_back(ids.point);
    out.push_back(ids.results);
    out.push_back(ids.end);
    out.push_back(0);
    return out;
}

// Shared base of the fixtures in this file. The order is begin(), then the application builders,
// then references to the applications, then end(), and only then a block walks them.
class SetupResultsTest : public TBX::TEST::JobBlockTest {
protected:
    // An application of the type with a set-up, `measurements` OTS measurements to targets
    // and `points` point results (the first of role "Backsight", its point coded).
    ODM::DbApplicationC* setupApplication(uint32_t type, int measurements, int points) {
        const ODM::DbApplicationC transient(u"SETUP", 0, type);
        ODM::DbApplicationC* app = ODM::DbApplicationC::create(job.database(), transient);
        // The name and the zero are the same for every application built here, so the counter
        // gives each one in the job its own version. The builders of the derived fixtures draw on
        // the same counter.
        app->setVersion(++m_count);
        ODM::DbTechnicalPointC* station =
            job.technicalPoint(job.abstractPoint(u"STN"), makePosition(3, 1, 2, 0, 0, 0), 51544.0);
        ODM::OTSSetupDataC sd;
        sd.m_dOrientationCorrection = 0.25;
        ODM::OTSInstrumentSetupC* setup = job.setup(sd, station, nullptr);
        ODM::OTSMeasDataC md;
        md.m_ulValidityMask = 1;
        md.m_dHzAngle = 1.0;
        for (int i = 0; i < measurements; ++i) {
            md.m_dTime = 51544.1 + i;
            ODM::DbTechnicalPointC* target = job.technicalPoint(
                job.abstractPoint(i ? u"M2" : u"M1"), makePosition(3, 1, 2, 10, 20, 30), 51544.2);
            job.measurement(target, app, setup, nullptr, md);
        }
        for (int i = 0; i < points; ++i) {
            ODM::DbAbstractPointC* abstract = job.abstractPoint(i ? u"K2" : u"BS");
            // Only the first point carries a code, so a code on a later line could only be left
            // over from this one.
            if (i == 0) job.codeInstance(m_code, abstract, 1.0);
            ODM::DbTechnicalPointC* known =
                job.technicalPoint(abstract, makePosition(3, 1, 2, 5, 6, 7), 51544.3);
            ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
            r->setRoleName(i == 0 ? "Backsight" : "Known");
            r->setApplication(ODM::DbApplicationRefC(app));
            r->setTechnicalPoint(ODM::DbTechnicalPointRefC(known));
            ODM::DbGenericResultC* g = r->getGenericResult("STP");
            // The east difference is left out of the later point results, which lets a test tell a
            // missing value from a zero one.
            if (i == 0) g->setReservedVariant("_STP_DeltEast", ODM::DbVariantC(8, 0.012, 0u));
            g->setReservedVariant("_STP_DeltNorth", ODM::DbVariantC(8, -0.004, 0u));
        }
        job.checkpoint();
        // The set-up is referenced only after the checkpoint; keep this order when adding to the
        // builder.
        app->setOTSInstrumentSetup(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(setup));
        return app;
    }

    // The application id after each next while hasData holds.
    static std::vector<uint32_t> walk(StationSetupResultsDataC& block, const ODM::DbApplicationRefC& app) {
        std::vector<uint32_t> ids;
        block.first(app);
        // The limit of 64 makes a walk that never ends fail the comparison instead of hanging the
        // test.
        while (block.hasData() && ids.size() < 64) {
            block.next();
            ids.push_back(block.getApplicationId());
        }
        return ids;
    }

    void begin() {
        // Must run before setupApplication(), which needs the job open for writing and uses m_code
        // for the first point result.
        job.beginWrite();
        m_code = job.codeDescriptor(u"BSCODE", u"backsight mark", nullptr);
    }
    void end() {
        // Tests take their references before this call and use those, not the entity pointers,
        // once reading has begun.
        job.commit();
        job.beginRead();
    }

    ODM::DbCodeDescriptorC* m_code = nullptr;
    uint32_t m_count = 0;
};

// Writes all 40 combinations of eight types and five counts into one job, then compares each walk
// with the model, using a fresh block for each application.
TEST_F(SetupResultsTest, LineIdsOfEveryTypeFollowTheWalk) {
    struct CaseT {
        int measurements, points;
    };
    // For 10071 and 10072 all five cases give the same four entries (set-up, results, end, 0),
    // because two calls are enough to use up two measurements or points. The other types get a
    // longer sequence with each item.
    static constexpr CaseT kCases[] = {{0, 0}, {1, 1}, {2, 1}, {1, 2}, {0, 2}};
    static constexpr uint32_t kTypes[] = {10071, 10072, 10073, 10074, 10075, 10076, 10077, 10078};
    begin();
    std::vector<std::pair<ODM::DbApplicationC*, std::pair<uint32_t, CaseT>>> apps;
    for (uint32_t type : kTypes)
        for (const CaseT& c : kCases) apps.push_back({setupApplication(type, c.measurements, c.points), {type, c}});
    std::vector<std::pair<ODM::DbApplicationRefC, std::pair<uint32_t, CaseT>>> refs;
    for (auto& [app, what] : apps) refs.push_back({ODM::DbApplicationRefC(app), what});
    end();
    for (const auto& [ref, what] : refs) {
        const auto [type, c] = what;
        StationSetupResultsDataC block(type);
        EXPECT_EQ(walk(block, ref), modelLineIds(type, c.measurements, c.points))
            << type << " with " << c.measurements << " measurements, " << c.points << " points";
    }
}

// Follows 10071 with one measurement and one point result: 1404 is the set-up line, 1408 the
// joined line, 1434 the end line, and the closing 0 the call that fills nothing.
TEST_F(SetupResultsTest, OneMeasurementAndBacksightJoinInOneLine) {
    EXPECT_EQ(modelLineIds(10071, 1, 1), (std::vector<uint32_t>{1404, 1408, 1434, 0}));
    begin();
    ODM::DbApplicationC* app = setupApplication(10071, 1, 1);
    const ODM::DbApplicationRefC ref(app);
    end();
    StationSetupResultsDataC block(10071);
    block.first(ref);
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1404u);
    block.next();
    // Measurement, results and the backsight's code in one line.
    EXPECT_EQ(block.getApplicationId(), 1408u);
    EXPECT_EQ(block.get<21>(), 1.0);
    // The point id is that of the measured target, not "BS": for this type the point result adds
    // its code to the line but not its name.
    EXPECT_STREQ(block.getText<277>(), "M1");
    EXPECT_STREQ(block.getText<1873>(), "BSCODE");
    EXPECT_STREQ(block.getText<1874>(), "backsight mark");
    EXPECT_STREQ(block.getText<1764>(), "No");
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1434u);
    // The code was valid one call earlier, so this shows that a field does not carry over into the
    // next line.
    EXPECT_FALSE(block.isValid<1873>());
}

TEST_F(SetupResultsTest, ResultsLineValues) {
    begin();
    ODM::DbApplicationC* app = setupApplication(10073, 0, 0);
    ODM::DbGenericResultC* g = app->getSecondGenericResult("STP");
    g->setReservedVariant("_STP_StdDevEast", ODM::DbVariantC(8, 0.003, 0u));
    // Stored as a signed 16-bit -1; without sign extension, field 604 would read 65535.
    g->setReservedVariant("_STP_PointCount", ODM::DbVariantC(3, static_cast<int16_t>(-1), 0u));
    // -(1 deg 2' 3") in radians.
    const double angle = -(1.0 + 2.0 / 60.0 + 3.0 / 3600.0) * 3.14159265358979323846 / 180.0;
    // The angle is about -0.01805 radians, or -1.034167 degrees, which the results line splits
    // into -1, 2 and 3: the sign stays on the degrees, and minutes and seconds are positive.
    g->setReservedVariant("_STP_Del_OriCorr", ODM::DbVariantC(8, angle, 0u));
    g->setReservedVariant("_STP_SolutnType", ODM::DbVariantC(9, u"Resection"));
    const ODM::DbApplicationRefC ref(app);
    end();
    StationSetupResultsDataC block(10073);
    block.first(ref);
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1419u);
    // This value is stored beside the other results but prints on the set-up line, one call before
    // them.
    EXPECT_STREQ(block.getText<1348>(), "Resection");
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1402u);
    EXPECT_EQ(block.get<613>(), 0.003);
    // Field 1626 is the negated copy of 613, so both come from the one stored "_STP_StdDevEast".
    EXPECT_EQ(block.get<1626>(), -0.003);
    EXPECT_TRUE(block.isValid<604>());
    EXPECT_EQ(block.get<604>(), -1);
    EXPECT_EQ(block.get<917>(), -1);
    EXPECT_EQ(block.get<918>(), 2);
    EXPECT_EQ(block.get<919>(), 3);
    EXPECT_FALSE(block.isValid<615>());  // missing key
    EXPECT_EQ(block.get<88>(), 0.0);     // the set-up's instrument height
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1437u);
    EXPECT_FALSE(block.isValid<613>());  // the end line writes nothing
}

// The two point results differ in "_STP_DeltEast": the first has 0.012, the second has none.
TEST_F(SetupResultsTest, PointLinesNegateEastOnlyWhenPresent) {
    begin();
    ODM::DbApplicationC* app = setupApplication(10075, 0, 2);
    const ODM::DbApplicationRefC ref(app);
    end();
    StationSetupResultsDataC block(10075);
    block.first(ref);
    block.next();
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1417u);
    EXPECT_EQ(StationSetupResultsDataC::mapResultKind(block.getApplicationId()), 131u);
    EXPECT_STREQ(block.getText<277>(), "BS");
    EXPECT_EQ(block.get<1378>(), 0.012);
    EXPECT_EQ(block.get<1609>(), -0.012);
    EXPECT_EQ(block.get<1357>(), -0.004);
    EXPECT_FALSE(block.isValid<1873>());  // only 10071 and 10072 read the backsight's code
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1417u);
    EXPECT_STREQ(block.getText<277>(), "K2");
    EXPECT_FALSE(block.isValid<1378>());
    // The negated field must be missing along with its source; negating without a check would
    // print a zero for a value that was never stored.
    EXPECT_FALSE(block.isValid<1609>());
    EXPECT_TRUE(block.isValid<1357>());
}

// Walks 10072 with two point results. The first joined line ends on the results id 1413, which
// replaces the point's id, and still shows the first point's code.
TEST_F(SetupResultsTest, NonBacksightRoleGivesNoCode) {
    begin();
    ODM::DbApplicationC* app = setupApplication(10072, 0, 2);
    const ODM::DbApplicationRefC ref(app);
    end();
    StationSetupResultsDataC block(10072);
    block.first(ref);
    block.next();
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1413u);
    EXPECT_STREQ(block.getText<1873>(), "BSCODE");
    block.next();
    // The second point result shares its call with the armed end line, whose id prints.
    EXPECT_EQ(block.getApplicationId(), 1435u);
    EXPECT_FALSE(block.isValid<1873>());
    EXPECT_STREQ(block.getText<277>(), "K2");
}

TEST_F(SetupResultsTest, NullApplicationAndRecordKinds) {
    StationSetupResultsDataC block(10070);
    block.first(ODM::DbApplicationRefC());
    // Even a null reference leaves one call to make, and that call gives id 0.
    ASSERT_TRUE(block.hasData());
    block.next();
    EXPECT_EQ(block.getApplicationId(), 0u);  // type 10070 has no lines
    int calls = 0;
    // Ten calls are the limit, so the check after the loop fails if hasData() never turns false.
    while (block.hasData() && calls < 10) { block.next(); ++calls; }
    EXPECT_LT(calls, 10);
    // Set-up and end lines never map to a record type.
    for (uint32_t type = 10071; type <= 10078; ++type) {
        const auto ids = StationSetupResultsDataC::lineIds(type);
        EXPECT_EQ(StationSetupResultsDataC::mapResultKind(ids.setup), 0u);
        EXPECT_EQ(StationSetupResultsDataC::mapResultKind(ids.end), 0u);
    }
    EXPECT_EQ(StationSetupResultsDataC::mapResultKind(1408), 121u);
    EXPECT_EQ(StationSetupResultsDataC::mapResultKind(1424), 133u);
}

// --- sets of angles ---

// The walk as the passes are meant to come: nine passes over the point results (the line id
// of a pass when the role is the pass's, else 0), the measurements (1440 each), the computed
// points; an empty measurement pass is done at once (one call that fills nothing).
struct AngleResultT {
    // Compared by content and with case: "hzsetmean" matches no pass and gives 0 in each of them.
    const char* role;
    bool computed;  // a "ComputePnt" naming a stored point
};
std::vector<uint32_t> modelAngleIds(const std::vector<AngleResultT>& results, int measurements) {
    static constexpr const char* kRoles[] = {"HzSetResult", "HzSetMean", "HzSetResidl",
                                             "VSetResult",  "VSetMean",  "VSetResidl",
                                             "DistSetResult", "DistSetMean", "DistSetResidl"};
    std::vector<uint32_t> out;
    // Without point results there is no walk at all, even when the application has measurements.
    if (results.empty()) return out;
    // Passes are the outer loop, so each pass visits every point result again. Six results take 54
    // calls here, and the ids run from 1201 for "HzSetResult" to 1209 for "DistSetResidl".
    for (uint32_t pass = 0; pass < 9; ++pass)
        for (const AngleResultT& r : results)
            out.push_back(std::string_view(r.role) == kRoles[pass] ? 1201 + pass : 0);
    if (measurements == 0) out.push_back(0);
    for (int i = 0; i < measurements; ++i) out.push_back(1440);
    // The last pass also spends one call on each point result, whatever its role; only a
    // "ComputePnt" whose key finds a point gives 1912.
    for (const AngleResultT& r : results)
        out.push_back(std::string_view(r.role) == "ComputePnt" && r.computed ? 1912 : 0);
    out.push_back(0);
    return out;
}

// Adds applications of type 10090 to the set-up fixture. Start with beginAngles() instead of
// begin(), since a computed result needs m_computed.
class SetsOfAnglesTest : public SetupResultsTest {
protected:
    ODM::DbApplicationC* anglesApplication(const std::vector<AngleResultT>& results, int measurements) {
        const ODM::DbApplicationC transient(u"SETS", 0, 10090);
        ODM::DbApplicationC* app = ODM::DbApplicationC::create(job.database(), transient);
        app->setVersion(++m_count);
        ODM::OTSMeasDataC md;
        md.m_ulValidityMask = 1;
        md.m_dHzAngle = 0.5;
        for (int i = 0; i < measurements; ++i) {
            md.m_dTime = 51544.1 + i;
            // The first measurement has no target, so a test can see a line with an angle but no
            // point; later ones are to "T2".
            job.measurement(i == 0 ? nullptr : target(u"T2"), app, nullptr, nullptr, md);
        }
        for (const AngleResultT& r : results) {
            ODM::DbPointResultC* pr = ODM::DbPointResultC::create(job.database());
            pr->setRoleName(r.role);
            pr->setApplication(ODM::DbApplicationRefC(app));
            // Every result belongs to "T1", while the computed point is "C1", so the name on a
            // 1912 line shows which of the two was read.
            pr->setTechnicalPoint(ODM::DbTechnicalPointRefC(target(u"T1")));
            ODM::DbGenericResultC* g = pr->getGenericResult("SOA");
            // All roles get the same set of values, so any difference between the lines comes from
            // the role and not from the stored data.
            g->setReservedVariant("_Average", ODM::DbVariantC(8, 1.25, 0u));
            g->setReservedVariant("_Residual", ODM::DbVariantC(8, -0.001, 0u));
            g->setReservedVariant("_CurrentSet", ODM::DbVariantC(4, static_cast<uint16_t>(3), 0u));
            g->setReservedVariant("_ActiveSets", ODM::DbVariantC(4, static_cast<uint16_t>(4), 0u));
            g->setReservedVariant("_SingleError", ODM::DbVariantC(8, 0.0002, 0u));
            if (std::string_view(r.role) == "ComputePnt") {
                job.checkpoint();
                // A computed result stores the key of "C1", read after the checkpoint above.
                // Otherwise it gets a number chosen to match no stored point, and its call in the
                // last pass stays empty.
                const uint32_t key = r.computed ? JobBuilderC::ref<ODM::DbTechnicalPointRefC>(
                                                      m_computed->GetImpl()).getObjectKey()
                                                : 4000000u;
                g->setReservedVariant("_CompPointId", ODM::DbVariantC(6, key, 0u));
            }
        }
        job.checkpoint();
        return app;
    }
    ODM::DbTechnicalPointC* target(const char16_t* id) {
        return job.technicalPoint(job.abstractPoint(id), makePosition(3, 1, 2, 10, 20, 30), 51544.2);
    }
    void beginAngles() {
        begin();
        // The point is created once per test, before any application, so that every computed
        // result can name it.
        m_computed = target(u"C1");
    }
    ODM::DbTechnicalPointC* m_computed = nullptr;
};

TEST_F(SetsOfAnglesTest, PassesFollowTheModel) {
    const std::vector<AngleResultT> two = {{"HzSetResult", false}, {"HzSetResult", false},
                                           {"HzSetMean", false},   {"HzSetMean", false},
                                           {"HzSetResidl", false}, {"HzSetResidl", false}};
    // Mixes a role in the wrong case, a computed point that exists and one that does not, so calls
    // with and without an id alternate within a pass.
    const std::vector<AngleResultT> mixed = {{"VSetMean", false}, {"hzsetmean", false},
                                             {"ComputePnt", true}, {"ComputePnt", false},
                                             {"DistSetResidl", false}};
    struct CaseT {
        const std::vector<AngleResultT>* results;
        int measurements;
    };
    const std::vector<AngleResultT> none;
    // The calls expected are 63, 52, 52, 62 and 0. For the first: 9 passes over 6 results, 2
    // measurements, 6 calls for computed points and the closing one.
    const CaseT cases[] = {{&two, 2}, {&mixed, 1}, {&mixed, 0}, {&two, 0}, {&none, 2}};
    beginAngles();
    std::vector<ODM::DbApplicationRefC> refs;
    for (const CaseT& c : cases) refs.emplace_back(anglesApplication(*c.results, c.measurements));
    end();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetsOfAnglesC block;
        block.first(refs[i]);
        std::vector<uint32_t> ids;
        while (block.hasData() && ids.size() < 200) {
            block.next();
            ids.push_back(block.getApplicationId());
        }
        EXPECT_EQ(ids, modelAngleIds(*cases[i].results, cases[i].measurements)) << "case " << i;
    }
}

// Walks four point results and one measurement by counting calls: 36 for the nine passes, 1 for
// the measurement, 4 for the computed points and 1 empty call, 42 in all.
TEST_F(SetsOfAnglesTest, LineValues) {
    beginAngles();
    const ODM::DbApplicationRefC ref(anglesApplication(
        {{"HzSetResult", false}, {"HzSetMean", false}, {"HzSetResidl", false}, {"ComputePnt", true}}, 1));
    end();
    SetsOfAnglesC block;
    block.first(ref);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1201u);
    // The count comes from "_ActiveSets", which is 4, and not from "_CurrentSet", which is 3; the
    // residual line below prints the latter.
    EXPECT_EQ(block.get<922>(), 4);
    EXPECT_FALSE(block.isValid<921>());
    EXPECT_EQ(block.get<961>(), 0.0002);
    EXPECT_EQ(block.get<941>(), 0.0002);
    EXPECT_FALSE(block.isValid<962>());
    EXPECT_TRUE(block.isValid<436>());
    // Pass 1 takes calls 1 to 4, so five more calls reach call 6, the second result of pass 2.
    for (int i = 0; i < 5; ++i) block.next();  // the rest of pass 1, pass 2 up to its mean
    ASSERT_EQ(block.getApplicationId(), 1202u);
    EXPECT_EQ(block.get<965>(), 1.25);
    EXPECT_EQ(block.get<949>(), 1.25);
    EXPECT_EQ(block.get<932>(), 1.25);
    EXPECT_STREQ(block.getText<277>(), "T1");
    for (int i = 0; i < 5; ++i) block.next();
    ASSERT_EQ(block.getApplicationId(), 1203u);
    EXPECT_EQ(block.get<936>(), 3);
    EXPECT_EQ(block.get<963>(), -0.001);
    EXPECT_EQ(block.get<953>(), -0.001);
    EXPECT_FALSE(block.isValid<964>());
    // From call 11, the third result of pass 3, 25 more calls reach call 36, which is 9 passes of
    // 4 results.
    for (int i = 0; i < 25; ++i) block.next();  // to the end of pass 9
    block.next();
    // The measurement has no target point: its angle prints, its point does not.
    ASSERT_EQ(block.getApplicationId(), 1440u);
    EXPECT_EQ(block.get<21>(), 0.5);
    EXPECT_FALSE(block.isValid<277>());
    EXPECT_FALSE(block.isValid<1048>());
    // "ComputePnt" is the fourth result, so the first three calls of this pass fill nothing.
    for (int i = 0; i < 4; ++i) block.next();
    ASSERT_EQ(block.getApplicationId(), 1912u);
    EXPECT_STREQ(block.getText<277>(), "C1");
    block.next();
    EXPECT_FALSE(block.hasData());
}

// --- OTS hidden point ---

class HiddenPointTest : public SetupResultsTest {
protected:
    // Says what each measurement carries: no results, a reflector count of 2 or 3, or a count of 3
    // stored as another kind.
    enum class ReflectorsT { None, Two, Three, OtherKind };
    // An application of type 10160 with one measurement per entry.
    ODM::DbApplicationC* hiddenApplication(std::initializer_list<ReflectorsT> measurements) {
        const ODM::DbApplicationC transient(u"OHP", 0, 10160);
        ODM::DbApplicationC* app = ODM::DbApplicationC::create(job.database(), transient);
        app->setVersion(++m_count);
        ODM::OTSMeasDataC md;
        md.m_ulValidityMask = 1;
        double time = 51544.1;
        for (const ReflectorsT r : measurements) {
            // Every measurement gets a later time than the one before, in the order of the list.
            md.m_dTime = time += 0.01;
            ODM::OTSMeasurementC* m = job.measurement(nullptr, app, nullptr, nullptr, md);
            // Leaves before getGenericResult(), so this measurement is stored without any results
            // of its own.
            if (r == ReflectorsT::None) continue;
            ODM::DbGenericResultC* g = ODM::resultWrapperOf(m->getGenericResult("OHP"));
            if (r == ReflectorsT::OtherKind)
                g->setReservedVariant("_OHPNoOfRefl", ODM::DbVariantC(6, 3u, 0u));
            else
                g->setReservedVariant("_OHPNoOfRefl",
                                      ODM::DbVariantC(4, static_cast<uint16_t>(r == ReflectorsT::Two ? 2 : 3), 0u));
            g->setReservedVariant("_OHPRodLength", ODM::DbVariantC(8, 2.125, 0u));
            g->setReservedVariant("_OHPPtIdHdPt", ODM::DbVariantC(9, u"HID1"));
            // The third auxiliary id is stored whatever the count is, so its absence from a line
            // shows that the count decided and not a missing key.
            g->setReservedVariant("_OHPPtIdAux3", ODM::DbVariantC(9, u"AUX3"));
        }
        job.checkpoint();
        return app;
    }
    struct WalkT {
        uint32_t header, footer;
        std::vector<uint32_t> ids;
    };
    static WalkT walkHidden(OTSHiddenPointDataC& block, const ODM::DbApplicationRefC& app) {
        WalkT w;
        block.first(app);
        // Header and footer are read between first() and the first next(), because they depend on
        // whether first() found a measurement with results.
        w.header = block.getHeaderBlockId();
        w.footer = block.getFooterBlockId();
        while (block.hasData() && w.ids.size() < 20) {
            block.next();
            w.ids.push_back(block.getApplicationId());
        }
        return w;
    }
};

TEST_F(HiddenPointTest, LinesFromTheFirstMeasurementWithResults) {
    using enum ReflectorsT;
    begin();
    const ODM::DbApplicationRefC second(hiddenApplication({None, Two, None, None}));
    const ODM::DbApplicationRefC without(hiddenApplication({None, None}));
    const ODM::DbApplicationRefC empty(hiddenApplication({}));
    end();
    OTSHiddenPointDataC block;
    const WalkT w = walkHidden(block, second);
    EXPECT_EQ(w.header, 1908u);
    EXPECT_EQ(w.footer, 1909u);
    // The measurement before the first one with results takes no call, whereas each one after it
    // takes a call with id 0. Four measurements therefore give three entries.
    EXPECT_EQ(w.ids, (std::vector<uint32_t>{1907, 0, 0}));
    // The same block has just walked an application with lines, so the zeros also show that
    // first() clears the earlier header and footer.
    for (const auto& app : {without, empty, ODM::DbApplicationRefC()}) {
        const WalkT nothing = walkHidden(block, app);
        EXPECT_EQ(nothing.header, 0u);
        EXPECT_EQ(nothing.footer, 0u);
        EXPECT_TRUE(nothing.ids.empty());
    }
}

TEST_F(HiddenPointTest, ThirdAuxiliaryOnlyWithThreeReflectors) {
    using enum ReflectorsT;
    begin();
    const ODM::DbApplicationRefC ref(hiddenApplication({Two, Three, OtherKind}));
    end();
    OTSHiddenPointDataC block;
    block.first(ref);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1907u);
    EXPECT_EQ(block.get<1995>(), 2u);
    EXPECT_EQ(block.get<1996>(), 2.125);
    EXPECT_STREQ(block.getText<2022>(), "HID1");
    EXPECT_FALSE(block.isValid<2025>());
    EXPECT_FALSE(block.isValid<1997>());
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1907u);
    EXPECT_STREQ(block.getText<2025>(), "AUX3");
    block.next();
    // Another kind is found but not read: 1995 missing, 2025 not read.
    ASSERT_EQ(block.getApplicationId(), 1907u);
    EXPECT_FALSE(block.isValid<1995>());
    EXPECT_FALSE(block.isValid<2025>());
    // One value of the wrong kind costs only its own field; the rod length on the same line still
    // prints.
    EXPECT_TRUE(block.isValid<1996>());
    EXPECT_FALSE(block.hasData());
}

// --- reference planes ---

class RefPlaneTest : public SetupResultsTest {
protected:
    // Describes one point result: its role, whether it has a technical point, and whether that
    // point is marked deleted. The defaults give an ordinary point.
    struct PlanePointT {
        const char* role;
        bool technical = true;
        bool deleted = false;
    };
    ODM::DbApplicationC* planeApplication(uint32_t type, const std::vector<PlanePointT>& points) {
        const ODM::DbApplicationC transient(u"PLANE", 0, type);
        ODM::DbApplicationC* app = ODM::DbApplicationC::create(job.database(), transient);
        app->setVersion(++m_count);
        ODM::DbGenericResultC* plane = app->getGenericResult("RPL");
        plane->setReservedVariant("_StdDev", ODM::DbVariantC(8, 0.0015, 0u));
        plane->setReservedVariant("_Perimeter1E", ODM::DbVariantC(8, 12.5, 0u));
        // Not a point: the offset point stays out, the rest of the line is filled.
        plane->setReservedVariant(type == 10037 ? "_OffsetPointRef" : "_OffsetPntRef", ODM::DbVariantC(8, 1.0, 0u));
        // Counts only results with a technical point, so the first of those is "Q1" and all later
        // ones share "Q2".
        int n = 0;
        for (const PlanePointT& p : points) {
            ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
            r->setRoleName(p.role);
            r->setApplication(ODM::DbApplicationRefC(app));
            if (p.technical) {
                ODM::DbTechnicalPointC* t = job.technicalPoint(
                    job.abstractPoint(++n == 1 ? u"Q1" : u"Q2"), makePosition(3, 1, 2, 1, 2, 3), 51544.5);
                if (p.deleted) t->setIntAttr(1, 0);
                r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
            }
            ODM::DbGenericResultC* g = r->getGenericResult("RPL");
            // The two distances differ on purpose (0.25 and 0.5), so field 1555 shows which key a
            // pass has read.
            g->setReservedVariant("_DeltaDFromPlane", ODM::DbVariantC(8, 0.25, 0u));
            g->setReservedVariant("_DeltaD", ODM::DbVariantC(8, 0.5, 0u));
            g->setReservedVariant("_PeriPntE", ODM::DbVariantC(8, 3.0, 0u));
        }
        job.checkpoint();
        return app;
    }
    static std::vector<uint32_t> walkPlane(RefPlaneBlockC& block, const ODM::DbApplicationRefC& app,
                                           std::vector<double>* deltas = nullptr) {
        std::vector<uint32_t> ids;
        block.first(app);
        while (block.hasData() && ids.size() < 40) {
            block.next();
            ids.push_back(block.getApplicationId());
            // Lines without the field add nothing, so the list holds one entry per line that
            // printed a distance, not one per call.
            if (deltas && block.isValid<1555>()) deltas->push_back(block.get<1555>());
        }
        return ids;
    }
};

TEST_F(RefPlaneTest, PassesByRole) {
    begin();
    const ODM::DbApplicationRefC scan(planeApplication(
        10037, {{"measured"}, {"Other"}, {"Polygon point", false}}));
    // The fourth point has the same role as the third but is deleted, so it tests the deletion
    // mark on its own.
    const ODM::DbApplicationRefC meas(planeApplication(
        10036, {{"Compare point"}, {"measured"}, {"Other"}, {"Other", true, true}}));
    const ODM::DbApplicationRefC scanEmpty(planeApplication(10037, {}));
    const ODM::DbApplicationRefC measEmpty(planeApplication(10036, {}));
    end();
    RefPlaneScanC scanBlock;
    RefPlaneMeasC measBlock;
    std::vector<double> deltas;
    // After the plane's 1901, the first pass prints only "Other" (1902). Then come 1904 and a
    // second pass with 1905 for "measured", 0 for "Other" and 1911 for the polygon point, and last
    // the empty call.
    EXPECT_EQ(walkPlane(scanBlock, scan, &deltas),
              (std::vector<uint32_t>{1901, 0, 1902, 0, 1904, 1905, 0, 1911, 0}));
    // First pass from "_DeltaDFromPlane", second from "_DeltaD".
    EXPECT_EQ(deltas, (std::vector<double>{0.25, 0.5}));
    // The first pass over the four points gives 0, 0, 1902, 0 and the second 1903, 1903, 0, 0. The
    // deleted "Other" prints in neither, and no further empty call follows.
    EXPECT_EQ(walkPlane(measBlock, meas),
              (std::vector<uint32_t>{1901, 0, 0, 1902, 0, 1903, 1903, 0, 0}));
    EXPECT_EQ(walkPlane(scanBlock, scanEmpty), (std::vector<uint32_t>{1901, 1904, 0}));
    EXPECT_EQ(walkPlane(measBlock, measEmpty), (std::vector<uint32_t>{1901, 0}));
}

TEST_F(RefPlaneTest, PlaneScanAreaAndPolygonValues) {
    begin();
    const ODM::DbApplicationRefC scan(planeApplication(10037, {{"Polygon point", false}}));
    end();
    RefPlaneScanC block;
    block.first(scan);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1901u);
    EXPECT_EQ(block.get<1550>(), 0.0015);
    EXPECT_FALSE(block.isValid<1531>());
    EXPECT_FALSE(block.isValid<1616>());
    block.next();  // the polygon point has no technical point: nothing in the first pass
    EXPECT_EQ(block.getApplicationId(), 0u);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1904u);
    EXPECT_EQ(block.get<1561>(), 12.5);
    // The east value prints twice, as stored and negated; the polygon point's 2194 and 2195 below
    // follow the same pattern.
    EXPECT_EQ(block.get<1699>(), -12.5);
    block.next();
    // The polygon line needs only the values of the point result, so it prints although there is
    // no technical point.
    ASSERT_EQ(block.getApplicationId(), 1911u);
    EXPECT_EQ(block.get<2194>(), 3.0);
    EXPECT_EQ(block.get<2195>(), -3.0);
}

}  // namespace
