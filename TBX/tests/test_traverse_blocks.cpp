// The traverse block's sequence of format blocks against a small model of the traverse:
// set-ups opened by "Backsight" point results, their measurements by target time, their sets
// in key order, their averages, the closure; the adjusted traverse's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_ApplicationFamilies.h"
#include "ProjOracle.h"
#include "TBX_Controller.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

// One set: the target times of its F1 and F2 measurements (F2 < 0: none).
struct SetT {
    // Seconds of no importance in themselves: a time serves as the measurement's sort key and,
    // through targetId, as its name. Both of a set's times must therefore differ from other times
    // in the same traverse by at least a hundredth.
    double f1;
    double f2;
};
// One point result to write. Its place in the list also fixes the point's name, so inserting a
// point shifts the names that later expectations use.
struct PointT {
    std::string role;
    std::vector<SetT> sets;
    bool deleted = false;
    // The extra set counts towards the number of sets and gives a measurement line without values.
    bool danglingKey = false;  // one more set whose F1 key names no measurement
};

// A printed line: the block and, for 1802, the measurement's target id ("" when none).
struct LineT {
    // Lines are compared by block number and id alone; the tests that step through the block check
    // the other values.
    uint32_t block;
    std::string id;
    bool operator==(const LineT& o) const { return block == o.block && id == o.id; }
};
// Lets gtest show a mismatch as, for example, 1802:T30 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const LineT& l) { return os << l.block << ":" << l.id; }

// The cast truncates: 0.30 gives T30, but 0.29 would give T28, because 0.29 * 100 lies just below
// 29 as a double. Fixture and model both name targets here, so they agree even then; the literal
// ids in the tests would not.
std::string targetId(double time) { return "T" + std::to_string(static_cast<int>(time * 100)); }

// The model of a traverse without adjustment.
std::vector<LineT> model(const std::vector<PointT>& points) {
    // Deleted points and "Survey" results are dropped before grouping, so they neither open nor
    // end a set-up. The pointers refer into `points`, which outlives them.
    std::vector<const PointT*> kept;
    for (const PointT& p : points)
        if (!p.deleted && p.role != "Survey") kept.push_back(&p);
    // The opening line does not depend on the points: without any Backsight the result is still
    // 1809, 1805, 1810.
    std::vector<LineT> out{{1809, ""}};
    size_t i = 0;
    while (i < kept.size() && kept[i]->role != "Backsight") ++i;  // before any set-up
    // On each entry kept[i] is a Backsight, and [i, end) is its set-up up to the next Backsight or
    // the end of the list.
    while (i < kept.size()) {
        // Starting one past i makes two Backsights in a row two set-ups, the first with a single
        // point, and guarantees that the loop advances.
        size_t end = i + 1;
        while (end < kept.size() && kept[end]->role != "Backsight") ++end;
        out.push_back({1801, ""});
        // Collected over all points of the set-up before sorting, since the time order runs across
        // point results and not within each one.
        std::vector<std::pair<double, std::string>> meas;
        for (size_t k = i; k < end; ++k) {
            // A key without a measurement has no time to sort by. It gets 0, which puts it ahead
            // of the real measurements, whose times in these tests are all above 0.
            if (kept[k]->danglingKey) meas.push_back({0.0, ""});
            for (const SetT& s : kept[k]->sets) {
                meas.push_back({s.f1, targetId(s.f1)});
                if (s.f2 >= 0) meas.push_back({s.f2, targetId(s.f2)});
            }
        }
        // A stable sort keeps equal times in the order of points and sets, so several dangling
        // keys at time 0 stay in a defined order.
        std::stable_sort(meas.begin(), meas.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& m : meas) out.push_back({1802, m.second});
        // Sets print in point order, not by time, and a set with F1 and F2 gives one line here
        // against two measurement lines above.
        for (size_t k = i; k < end; ++k)
            for (size_t s = 0; s < kept[k]->sets.size() + (kept[k]->danglingKey ? 1 : 0); ++s)
                out.push_back({1803, ""});
        // Each kept point gets an averages line, even one without sets.
        for (size_t k = i; k < end; ++k) out.push_back({1804, ""});
        i = end;
    }
    out.push_back({1805, ""});
    out.push_back({1810, ""});
    return out;
}

constexpr double kPi = 3.14159265358979323846;

// Builds a traverse in the test database with write(), then walks the block over it, either with
// run() for the sequence of lines or with first() and stepTo() for the values on one line.
class TraverseBlockTest : public TBX::TEST::JobBlockTest {
protected:
    void TearDown() override {
        JobBlockTest::TearDown();
        // The coordinate system is handed over as a raw pointer into `set`, which dies with the
        // fixture. Clearing it keeps a later test from meeting a dangling pointer.
        BasisDataC::setJob(nullptr);
    }
    // The job's coordinate system: WGS84 and UTM zone 32 north, with a geoid when given.
    void useGrid(const CVT::GeoidModelImplC* geoid = nullptr) {
        CVT::TransformationSetImplC impl = TBX::TEST::utm32Set(2);
        // The geoid has to be set before the next line, which copies `impl` as it then stands.
        if (geoid) impl.SetGeoidModel(geoid);
        set = std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(impl));
        // The fixture keeps ownership through `set`; the job's basis data gets just the raw
        // pointer.
        BasisDataC::setJob(set.get());
    }
    // The technical point of a point result, and its primary key.
    static ODM::DbTechnicalPointC* pointOf(ODM::DbPointResultC* r) { return r->getTechnicalPoint().operator->(); }
    // Keys in this file are read after a job.checkpoint(). write() makes one before it calls
    // `decorate`, but points created inside `decorate` need another before their keys are taken.
    static uint32_t keyOf(ODM::DbPointResultC* r) { return r->getTechnicalPoint().getObjectKey(); }
    // The first variant argument is the kind of value. In this file 8 goes with a double, 6 with
    // an unsigned key or number, 3 with a 16-bit integer, 2 with a byte, 10 with a text and 11
    // with a bool.
    static void put(ODM::DbPointResultC* r, const char* key, double v) {
        r->getGenericResult("P")->setVariant(key, ODM::DbVariantC(8, v, 0u));
    }

    // All points made here share the position 10, 20, 30, so a coordinate check cannot tell them
    // apart. Tests that need to know whose position was printed create points with other values.
    ODM::DbTechnicalPointC* point(const std::u16string& id, double time) {
        return job.technicalPoint(job.abstractPoint(id.c_str()), makePosition(3, 1, 2, 10, 20, 30), time);
    }

    // Writes the traverse and returns its application.
    // `decorate` gets the application, the point results and every set's F1 measurement.
    using DecorateT = std::function<void(ODM::DbApplicationC*, const std::vector<ODM::DbPointResultC*>&,
                                         const std::vector<ODM::OTSMeasurementC*>&)>;
    // Works in two phases: first the points, measurements and point results are created, then,
    // after a checkpoint, the results are linked to the measurements by key. `decorate` runs last,
    // so it can overwrite anything written before it.
    ODM::DbApplicationRefC write(const std::vector<PointT>& points, bool adjusted,
                                 const DecorateT& decorate = nullptr) {
        job.beginWrite();
        ODM::DbApplicationC* app = job.application(10080);
        // Left unset for a plain traverse, so those tests also cover an absent value.
        if (adjusted) app->getGenericResult("T")->setVariant("Adjusted", ODM::DbVariantC(11, true));
        ODM::DbTechnicalPointC* station = point(u"STN", 1.0);
        ODM::OTSSetupDataC setupData;
        // The three values are exact in binary and differ from each other, so a printed value can
        // be compared exactly and traced to its field.
        setupData.m_dExtraDouble = 0.125;
        setupData.m_dOrientationCorrection = 0.5;
        setupData.m_dSecondOrientation = 0.25;
        auto* setup = job.setup(setupData, station, nullptr);
        // All measurements share this one instrument set-up, even when the points contain several
        // Backsights. `decorate` reaches it through this member to link a station set-up or a
        // second point.
        lastSetup = setup;
        ODM::OTSMeasDataC md;
        md.m_ulValidityMask = 1;
        md.m_dHzAngle = 1.0;
        // Face 2 adds half a turn to the printed directions: angle 1.0 with orientation 0.25 comes
        // out as 1.25 + pi.
        md.m_ulFace = 2;
        // Each measurement gets a target point of its own, named after its time, which is how a
        // printed line is matched to its measurement. The id is plain ASCII, so widening it
        // character by character is enough.
        auto measure = [&](double time) {
            const std::string id = targetId(time);
            return job.measurement(point(std::u16string(id.begin(), id.end()), time), app, setup, nullptr, md);
        };
        // Holds what the second phase needs, since the measurement keys are read after the
        // checkpoint. The second pointer of a set is null when it has no F2.
        struct PendingT {
            ODM::DbPointResultC* result;
            std::vector<std::pair<ODM::OTSMeasurementC*, ODM::OTSMeasurementC*>> sets;
            bool dangling;
        };
        std::vector<PendingT> pending;
        int n = 0;
        for (const PointT& p : points) {
            // Names run Pa, Pb, Pc in list order, with deleted and "Survey" points included, so
            // results[2] is always Pc.
            ODM::DbTechnicalPointC* tp = point(u"P" + std::u16string(1, static_cast<char16_t>(u'a' + n++)), 2.0);
            // The mark goes on the technical point, not on the point result, which stays in the
            // application and must be passed over because of its point.
            if (p.deleted) tp->setIntAttr(1, 0);
            ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
            r->setApplication(ODM::DbApplicationRefC(app));
            r->setTechnicalPoint(ODM::DbTechnicalPointRefC(tp));
            r->setRoleName(p.role.c_str());
            PendingT pr{r, {}, p.danglingKey};
            for (const SetT& s : p.sets) pr.sets.push_back({measure(s.f1), s.f2 >= 0 ? measure(s.f2) : nullptr});
            pending.push_back(pr);
        }
        job.checkpoint();
        auto key = [](ODM::OTSMeasurementC* m) {
            return JobBuilderC::ref<ODM::DbOTSMeasurementRefC>(m).getObjectKey();
        };
        for (const PendingT& p : pending) {
            ODM::DbGenericResultC* g = p.result->getGenericResult("P");
            // The dangling set is counted too, so the stored number matches the number of non-zero
            // keys.
            const int16_t count = static_cast<int16_t>(p.sets.size() + (p.dangling ? 1 : 0));
            g->setVariant("Sets Number", ODM::DbVariantC(3, count, 0u));
            int slot = 0;
            // The dangling key takes slot 0 and moves the real sets to slots 1, 3 and so on;
            // without it they use 0, 2 and so on. The comma keeps the increment under the same
            // condition.
            if (p.dangling) g->setVariant("F1 Meas Id 0", ODM::DbVariantC(6, 999999u, 0u)), ++slot;
            // Slot keys leave a gap of 0 between the sets: only non-zero keys count.
            for (const auto& [f1, f2] : p.sets) {
                const std::string k = "F1 Meas Id " + std::to_string(slot);
                g->setVariant(k.c_str(), ODM::DbVariantC(6, key(f1), 0u));
                const std::string gap = "F1 Meas Id " + std::to_string(slot + 1);
                g->setVariant(gap.c_str(), ODM::DbVariantC(6, 0u, 0u));
                slot += 2;
                // The link to F2 is stored in the F1 measurement's own result, not in the point
                // result, so F2 can be found only by way of F1.
                if (f2) ODM::resultWrapperOf(f1->getGenericResult("M"))->setVariant("F2 Meas Id", ODM::DbVariantC(6, key(f2), 0u));
            }
        }
        // `results` has the same indexes as `points`, deleted ones included. `f1s` is one flat
        // list over all points, without the dangling sets.
        if (decorate) {
            std::vector<ODM::DbPointResultC*> results;
            std::vector<ODM::OTSMeasurementC*> f1s;
            for (const PendingT& p : pending) {
                results.push_back(p.result);
                for (const auto& set : p.sets) f1s.push_back(set.first);
            }
            decorate(app, results, f1s);
        }
        job.checkpoint();
        const ODM::DbApplicationRefC ref(app);
        job.commit();
        // Reading starts here, so a test can go straight on to run() or first().
        job.beginRead();
        return ref;
    }

    std::vector<LineT> run(const ODM::DbApplicationRefC& app) {
        // The block stays in the member after the walk, so a test can restart it with first() and
        // read single values.
        block = makeTraverseBlock(kAppTraverse, 10080);
        EXPECT_EQ(block->getBlockId(), 10080u);
        EXPECT_EQ(block->getHeaderBlockId(), 1800u);
        EXPECT_EQ(block->getFooterBlockId(), 1806u);
        std::vector<LineT> lines;
        block->first(app);
        // The limit turns a sequence that never ends into a failure of the check after the loop
        // instead of a hanging test.
        for (int guard = 0; block->hasData() && guard < 1000; ++guard) {
            block->next();
            const uint32_t id = block->getApplicationId();
            // A step may print nothing; it then reports id 0 and is not a line.
            if (id == 0) continue;
            std::string text;
            // The measurement for a dangling key has no target, so the id stays empty, as in the
            // model.
            if (id == 1802 && block->isValid<277>()) text = block->getText<277>();
            lines.push_back({id, text});
        }
        EXPECT_FALSE(block->hasData());
        return lines;
    }

    // Steps the block to the next line printing `id` (false at the end).
    bool stepTo(uint32_t id) {
        // Steps before it checks, so a repeated call with the same id finds the next such line and
        // not the current one. The values of the line found can be read until the next step.
        while (block->hasData()) {
            block->next();
            if (block->getApplicationId() == id) return true;
        }
        return false;
    }

    // Set by write() before it calls `decorate`; null until then.
    ODM::OTSInstrumentSetupC* lastSetup = nullptr;
    std::unique_ptr<ApplicationBasisC> block;
    std::unique_ptr<CVT::TransformationSetC> set;
};

TEST_F(TraverseBlockTest, SetUpsPrintMeasurementsByTimeThenSetsThenAverages) {
    // Makes three set-ups. The first has 9 measurement lines (the dangling key and four sets of
    // two), 5 set lines and 2 averages; the second has 2, 1 and 1; the third, opened by the
    // Backsight without sets, has 4, 2 and 3.
    const std::vector<PointT> points = {
        {"Backsight", {{0.30, 0.31}, {0.50, 0.51}}},
        {"Survey", {{0.05, 0.06}}},                     // not kept without adjustment
        {"Foresight", {{0.20, 0.21}, {0.40, 0.41}}, false, true},
        {"Foresight", {{0.60, -1}}, true},               // deleted: not kept, ends nothing
        {"Backsight", {{0.90, 0.91}}},
        {"Backsight", {}},                              // a set-up without measurements
        {"Foresight", {{0.80, 0.81}, {0.70, 0.71}}},
        {"Close Angle", {}},
    };
    const std::vector<LineT> lines = run(write(points, false));
    EXPECT_EQ(lines, model(points));
    // The first set-up: the key naming no measurement first (time 0, no values), then by time
    // across both point results.
    ASSERT_GE(lines.size(), 6u);
    // These literals pin the order independently of the model, which could otherwise share a
    // mistake with the block. T21 stands between T20 and T30.
    EXPECT_EQ(lines[1], (LineT{1801, ""}));
    EXPECT_EQ(lines[2], (LineT{1802, ""}));
    EXPECT_EQ(lines[3], (LineT{1802, "T20"}));
    EXPECT_EQ(lines[5], (LineT{1802, "T30"}));
}

TEST_F(TraverseBlockTest, NoSetUpBeforeTheFirstBacksight) {
    // A "Start" first: it is passed over and the set-ups after it print as usual.
    const std::vector<PointT> start = {
        {"Start", {{0.10, 0.11}}},
        {"Backsight", {{0.30, -1}}},
        {"Foresight", {{0.20, 0.21}}},
    };
    EXPECT_EQ(run(write(start, false)), model(start));
}

TEST_F(TraverseBlockTest, NoBacksightGoesOnToTheClosure) {
    const std::vector<PointT> none = {{"Start", {{0.10, 0.11}}}, {"Closing", {}}};
    // Written out rather than taken from the model, so the empty case has its own fixed
    // expectation.
    const std::vector<LineT> expected = {{1809, ""}, {1805, ""}, {1810, ""}};
    EXPECT_EQ(run(write(none, false)), expected);
}

TEST_F(TraverseBlockTest, ValuesOfAnotherKindCountAsAbsent) {
    // "Sets Number" as a real and an F1 key as a text: no measurement and no set, the
    // averages line without its set count; "Adjusted" as a number runs without adjustment.
    const std::vector<PointT> points = {{"Backsight", {}}};
    // write() has stored a count of 0 as a 16-bit integer; the calls below replace it with values
    // that would change the lines if they were converted. 2.0 would mean two sets, and 1 would
    // switch to the adjusted sequence.
    const ODM::DbApplicationRefC app = write(points, false, [](ODM::DbApplicationC* a, const auto& results, const auto&) {
        a->getGenericResult("T")->setVariant("Adjusted", ODM::DbVariantC(6, 1u, 0u));
        ODM::DbGenericResultC* g = results[0]->getGenericResult("P");
        g->setVariant("Sets Number", ODM::DbVariantC(8, 2.0, 0u));
        g->setVariant("F1 Meas Id 0", ODM::DbVariantC(10, "12"));
    });
    const std::vector<LineT> expected = {{1809, ""}, {1801, ""}, {1804, ""}, {1805, ""}, {1810, ""}};
    EXPECT_EQ(run(app), expected);
    block->first(app);
    ASSERT_TRUE(stepTo(1804));
    // The count must be invalid and not 0: a value of the wrong kind is treated like a missing
    // one. The point's name does not depend on it.
    EXPECT_FALSE(block->isValid<922>());
    EXPECT_STREQ(block->getText<277>(), "Pa");
}

TEST_F(TraverseBlockTest, AdjustedWithoutKeptPointsPrintsEveryPassFrame) {
    const std::vector<PointT> deleted = {{"Foresight", {}, true}};
    std::vector<LineT> expected;
    // The frame of three passes: 1813, 1822, 1814, then 1815, 1832, 1816, then 1817, 1842, 1818,
    // enclosed by 1811 and 1812. Station and leg lines are missing because the one point is
    // deleted.
    for (uint32_t id : {1811, 1813, 1822, 1814, 1815, 1832, 1816, 1817, 1842, 1818, 1812})
        expected.push_back({id, ""});
    EXPECT_EQ(run(write(deleted, true)), expected);
}

TEST_F(TraverseBlockTest, MeasurementSetAverageAndClosureValues) {
    // One set-up with four points. The two Closings around the Close Angle carry different "FS
    // Type" texts, which shows which of the three results the closure line reads.
    const std::vector<PointT> points = {
        {"Backsight", {{0.30, -1}}},
        {"Closing", {}},
        {"Close Angle", {}},
        {"Closing", {}},
    };
    const ODM::DbApplicationRefC app = write(points, false, [&](ODM::DbApplicationC* a, const auto& results,
                                                                const auto& f1s) {
        ODM::DbGenericResultC* m = ODM::resultWrapperOf(f1s[0]->getGenericResult("M"));
        // A negative 16-bit value shows how it is widened: -2 prints as 4294967294, not 65534.
        m->setVariant("Set Number", ODM::DbVariantC(3, static_cast<int16_t>(-2), 0u));
        m->setVariant("Type", ODM::DbVariantC(2, static_cast<uint8_t>('B'), 0u));
        m->setVariant("Hz Arc", ODM::DbVariantC(8, 0.75, 0u));
        results[0]->getGenericResult("P")->setVariant("Hz Arc Average", ODM::DbVariantC(8, 1.25, 0u));
        results[1]->getGenericResult("P")->setVariant("FS Type", ODM::DbVariantC(10, "first"));
        results[2]->getGenericResult("P")->setVariant("FS Type", ODM::DbVariantC(10, "angle"));
        results[3]->getGenericResult("P")->setVariant("FS Type", ODM::DbVariantC(10, "last"));
        ODM::DbTechnicalPointC* gone = point(u"GONE", 3.0);
        // Start and end station each get an id and a text. The deleted start point forces the
        // fallback to its text, while the valid end point must win over its text.
        gone->setIntAttr(1, 0);
        ODM::DbTechnicalPointC* end = point(u"END", 3.0);
        // The two new points need this checkpoint before their keys are read below.
        job.checkpoint();
        ODM::DbGenericResultC* g = a->getGenericResult("T");
        g->setVariant("Start Station Id", ODM::DbVariantC(6, job.ref(gone).getObjectKey(), 0u));
        g->setVariant("Start Station", ODM::DbVariantC(10, "S-TEXT"));
        g->setVariant("End Station Id", ODM::DbVariantC(6, job.ref(end).getObjectKey(), 0u));
        g->setVariant("End Station", ODM::DbVariantC(10, "E-TEXT"));
        g->setVariant("East Error", ODM::DbVariantC(8, 0.25, 0u));
    });
    useGrid();
    // It also means that the values below come from a second walk of the same block, so first()
    // has to reset what the finished walk left behind.
    run(app);  // the whole sequence once, then the values line by line
    block->first(app);

    ASSERT_TRUE(stepTo(1802));
    EXPECT_STREQ(block->getText<277>(), "T30");
    // The target's grid position (no geoid: no ellipsoidal height), the oriented direction
    // and the azimuth of face 2 (horizontal angle 1, orientations 0.25 and 0.5).
    EXPECT_EQ(block->get<1048>(), 10.0);
    EXPECT_EQ(block->get<1047>(), 20.0);
    EXPECT_EQ(block->get<1611>(), -20.0);
    EXPECT_EQ(block->get<1049>(), 30.0);
    EXPECT_FALSE(block->isValid<702>() || block->isValid<703>());
    // 1.0 + 0.25 + pi; the next line uses the other orientation, 1.0 + 0.5 + pi.
    EXPECT_NEAR(block->get<1383>(), 1.25 + kPi, 1e-12);
    EXPECT_NEAR(block->get<1231>(), 1.5 + kPi, 1e-12);
    EXPECT_EQ(block->get<1763>(), 0.5);
    EXPECT_EQ(block->get<1695>(), static_cast<uint32_t>(-2));  // sign-extended
    EXPECT_STREQ(block->getText<1696>(), "B");
    EXPECT_STREQ(block->getText<1697>(), "V");  // face 2
    EXPECT_STREQ(block->getText<113>(), "STN");   // the set-up's station
    EXPECT_EQ(block->get<616>(), 0.125);
    EXPECT_EQ(block->get<922>(), 0);  // the sets of the set-up's last point result (a Closing)
    ASSERT_TRUE(stepTo(1803));
    // From the F1 measurement's result; the average of 1.25 on the 1804 line comes from the point
    // result.
    EXPECT_EQ(block->get<937>(), 0.75);
    EXPECT_FALSE(block->isValid<1471>());
    ASSERT_TRUE(stepTo(1804));
    EXPECT_EQ(block->get<932>(), 1.25);
    EXPECT_STREQ(block->getText<113>(), "STN");
    // The count now belongs to the Backsight, whose averages these are, and not to the set-up's
    // last point as on the 1802 line.
    EXPECT_EQ(block->get<922>(), 1);
    ASSERT_TRUE(stepTo(1805));
    EXPECT_STREQ(block->getText<1498>(), "S-TEXT");  // the id names a deleted point
    EXPECT_STREQ(block->getText<1499>(), "END");
    // The sign is turned: the stored east error is +0.25. Field 1611 likewise prints 20 as -20.
    EXPECT_EQ(block->get<1609>(), -0.25);
    EXPECT_STREQ(block->getText<1507>(), "angle");  // the walk stops at the Closing after it
    EXPECT_FALSE(block->isValid<1357>());
}

TEST_F(TraverseBlockTest, AdjustedPassesPrintStationsBeforeTheFirstLegFromEach) {
    // Start S, Backsight B, main leg to F1, a side shot, another leg from S, Closing C (a
    // main leg: the station moves to F1).
    const std::vector<PointT> points = {{"Start", {}},  {"Backsight", {}}, {"Foresight", {}},
                                        {"Survey", {}}, {"Foresight", {}}, {"Closing", {}}};
    const ODM::DbApplicationRefC app = write(points, true, [&](ODM::DbApplicationC* a, const auto& results, const auto&) {
        // The code hangs on Pa's abstract point, so the code fields are filled on the first
        // station line and empty on the line for Pc.
        ODM::DbCodeDescriptorC* code = job.codeDescriptor(u"PEG", u"Survey peg", job.codeGroup(u"Marks"));
        job.codeInstance(code, pointOf(results[0])->getAbstractPoint().operator->(), 1.0);
        ODM::DbGenericResultC* t = a->getGenericResult("T");
        t->setVariant("HzAdjMethodStr", ODM::DbVariantC(10, "Compass"));
        t->setVariant("UnadjustedAzimut", ODM::DbVariantC(8, 0.5, 0u));
        t->setVariant("BalancedAzimut", ODM::DbVariantC(8, 1.5, 0u));
        // The end azimuth point's own result replaces the pass azimuths.
        t->setVariant("EndAzimuthPtId", ODM::DbVariantC(6, keyOf(results[5]), 0u));
        t->setVariant("Start Station Id", ODM::DbVariantC(6, 999999u, 0u));  // no such point
        // Only the balanced azimuth is given here. It beats the traverse's 1.5 in the second pass,
        // while the first and third passes must print none rather than fall back to the traverse's
        // values.
        put(results[5], "BalancedAzimut", 2.5);
        ODM::DbGenericResultC* main = results[2]->getGenericResult("P");
        main->setVariant("MainLeg", ODM::DbVariantC(11, true));
        // The balanced angle is smaller than the unadjusted one by almost a full turn, so their
        // plain difference is negative and has to be wrapped.
        main->setVariant("BalancedHzArc", ODM::DbVariantC(8, 0.1, 0u));
        main->setVariant("UnadjustedHzArc", ODM::DbVariantC(8, 6.2, 0u));
        results[4]->getGenericResult("P")->setVariant("MainLeg", ODM::DbVariantC(11, false));
    });
    std::vector<LineT> expected = {{1811, ""}, {1813, ""}};
    // A row holds one pass: station line, leg line, side shot line, then its two closing lines.
    const uint32_t passes[3][5] = {{1819, 1820, 1821, 1822, 1814},
                                   {1850, 1830, 1831, 1832, 1816},
                                   {1860, 1840, 1841, 1842, 1818}};
    for (int pass = 0; pass < 3; ++pass) {
        const auto& b = passes[pass];
        // The first pass's heading, 1813, is already in the list above.
        if (pass == 1) expected.push_back({1815, ""});
        if (pass == 2) expected.push_back({1817, ""});
        // Station Pa, the main leg to Pc, the side shot Pd, the second leg to Pe, then station Pc
        // with its leg to Pf, and the pass's end. The Backsight gives no line of its own, and here
        // the "Survey" is kept.
        for (uint32_t id : {b[0], b[1], b[2], b[1], b[0], b[1], b[3], b[4]}) expected.push_back({id, ""});
    }
    expected.push_back({1812, ""});
    EXPECT_EQ(run(app), expected);

    useGrid();
    block->first(app);
    ASSERT_TRUE(stepTo(1813));
    EXPECT_STREQ(block->getText<2092>(), "Compass");  // as 1811 left it
    EXPECT_FALSE(block->isValid<1498>());               // no fallback to a text here
    EXPECT_STREQ(block->getText<1506>(), "Pf");
    ASSERT_TRUE(stepTo(1819));
    EXPECT_STREQ(block->getText<113>(), "Pa");
    EXPECT_STREQ(block->getText<1971>(), "PEG");
    EXPECT_STREQ(block->getText<1972>(), "Survey peg");
    EXPECT_EQ(block->get<1216>(), 10.0);  // a "Start": as the job stores it
    EXPECT_EQ(block->get<1625>(), -20.0);
    ASSERT_TRUE(stepTo(1820));
    EXPECT_STREQ(block->getText<113>(), "Pa");  // from the Start
    EXPECT_STREQ(block->getText<5>(), "Pb");
    EXPECT_STREQ(block->getText<277>(), "Pc");
    ASSERT_TRUE(stepTo(1819));
    EXPECT_STREQ(block->getText<113>(), "Pc");  // the Closing moved the station on
    // The station just left serves as the backsight of the new one.
    EXPECT_STREQ(block->getText<5>(), "Pa");
    // Its result holds no unadjusted coordinates: the stored position stands in.
    EXPECT_EQ(block->get<1216>(), 10.0);
    EXPECT_EQ(block->get<1215>(), 20.0);
    EXPECT_EQ(block->get<1217>(), 30.0);
    EXPECT_FALSE(block->isValid<1971>());
    ASSERT_TRUE(stepTo(1822));
    EXPECT_FALSE(block->isValid<2115>());  // the end azimuth point has no unadjusted azimuth
    ASSERT_TRUE(stepTo(1850));
    EXPECT_EQ(block->get<1216>(), 10.0);
    ASSERT_TRUE(stepTo(1830));
    // 0.1 - 6.2 is -6.1; adding a full turn gives about 0.183.
    EXPECT_NEAR(block->get<2097>(), 0.1 - 6.2 + 2 * kPi, 1e-12);
    ASSERT_TRUE(stepTo(1832));
    EXPECT_EQ(block->get<2115>(), 2.5);
    ASSERT_TRUE(stepTo(1842));
    EXPECT_FALSE(block->isValid<2115>());
}

TEST_F(TraverseBlockTest, UnadjustedStationsTakeTheirResultsValuesAndTheEllipsoidalHeight) {
    // Start, Backsight, then main legs whose targets hold: only the east; all three values;
    // all three north of the geoid's band (the conversion fails).
    const std::vector<PointT> points = {{"Start", {}},     {"Backsight", {}}, {"Foresight", {}},
                                        {"Foresight", {}}, {"Foresight", {}}, {"Closing", {}}};
    const double north = 5200000, east = 510000, height = 400;
    const ODM::DbApplicationRefC app = write(points, true, [&](ODM::DbApplicationC*, const auto& results, const auto&) {
        // Pc, Pd and Pe become main legs, so each of them is a station in turn and gets its own
        // 1819 line.
        for (size_t i = 2; i < 5; ++i)
            results[i]->getGenericResult("P")->setVariant("MainLeg", ODM::DbVariantC(11, true));
        // With one of three values present, the other two must stay empty and not be filled from
        // the stored position, which stands in only when the result holds none of them.
        put(results[2], "UnadjustedEast", east);
        for (size_t i : {3, 4}) {
            put(results[i], "UnadjustedNorth", i == 3 ? north : 7000000.0);
            put(results[i], "UnadjustedEast", east);
            put(results[i], "UnadjustedHeight", height);
        }
    });
    // The fake grids and the geoid are locals of the test, so they last through all the stepping
    // below, where the heights are converted.
    cvttest::FakeGrids fakes(true, false);
    const CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    useGrid(&geoid);
    block = makeTraverseBlock(kAppTraverse, 10080);
    block->first(app);
    ASSERT_TRUE(stepTo(1819));  // the Start
    ASSERT_TRUE(stepTo(1819));
    EXPECT_STREQ(block->getText<113>(), "Pc");
    EXPECT_EQ(block->get<1215>(), east);
    EXPECT_EQ(block->get<1625>(), -east);
    // The stored position would have given 10 and 30 here.
    EXPECT_FALSE(block->isValid<1216>() || block->isValid<1217>() || block->isValid<1218>());

    ASSERT_TRUE(stepTo(1819));
    EXPECT_STREQ(block->getText<113>(), "Pd");
    EXPECT_EQ(block->get<1216>(), north);
    EXPECT_EQ(block->get<1217>(), height);
    double lat = 0, lon = 0;
    // The latitude and longitude come from a separate projection, so the expected undulation does
    // not rest on the conversion under test. Inverse takes the east before the north.
    oracle::ProjC("+proj=utm +zone=32 +ellps=WGS84").Inverse(east, north, lat, lon);
    ASSERT_TRUE(block->isValid<1218>());
    EXPECT_NEAR(block->get<1218>(), height + cvttest::FakeGeoidC::Undulation(lat, lon), 1e-3);

    ASSERT_TRUE(stepTo(1819));
    EXPECT_STREQ(block->getText<113>(), "Pe");
    EXPECT_TRUE(block->isValid<1216>() && block->isValid<1215>() && block->isValid<1217>());
    // A failed conversion costs only the ellipsoidal height; the three grid values above are still
    // printed.
    EXPECT_FALSE(block->isValid<1218>());
}

TEST_F(TraverseBlockTest, StationLineTakesTheBacksightsSourceAndTheJob) {
    const std::vector<PointT> points = {{"Backsight", {{0.30, -1}}}};
    const ODM::DbApplicationRefC app = write(points, false, [&](ODM::DbApplicationC*, const auto&, const auto&) {
        job.job(u"Traverse job", u"Me", u"first\nsecond", 51544.5);
        ODM::DbApplicationC* stationSetup = job.application(10073);
        // The backsight and its source get different positions, so the coordinates show which one
        // was used while the name still has to be BS.
        ODM::DbTechnicalPointC* backsight =
            job.technicalPoint(job.abstractPoint(u"BS"), makePosition(3, 1, 2, 100, 200, 30), 1.5);
        backsight->setApplication(ODM::DbApplicationRefC(stationSetup));
        ODM::DbTechnicalPointC* source =
            job.technicalPoint(job.abstractPoint(u"SRC"), makePosition(3, 1, 2, 300, 400, 50), 1.5);
        job.checkpoint();
        // This result joins the backsight point, its station set-up application and the source.
        // The block gets from the instrument set-up's second point to that application and on to
        // the source reference.
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setRoleName("Backsight");
        r->setTechnicalPoint(ODM::DbTechnicalPointRefC(backsight));
        r->setApplication(ODM::DbApplicationRefC(stationSetup));
        ODM::DbVariantC value;
        value.setTechnicalPointRef(ODM::DbTechnicalPointRefC(source));
        r->getGenericResult("STP")->setReservedVariant("_STP_SourceRef", value);
        lastSetup->setSecondPoint(ODM::d_RefC<ODM::TechnicalPointC>(backsight->GetImpl()));
    });
    useGrid();
    block = makeTraverseBlock(kAppTraverse, 10080);
    block->first(app);
    ASSERT_TRUE(stepTo(1801));
    EXPECT_STREQ(block->getText<277>(), "BS");
    EXPECT_EQ(block->get<1048>(), 300.0);  // the source point's position
    EXPECT_EQ(block->get<1047>(), 400.0);
    EXPECT_EQ(block->get<1611>(), -400.0);
    EXPECT_EQ(block->get<1049>(), 50.0);
    EXPECT_FALSE(block->isValid<702>());
    EXPECT_STREQ(block->getText<211>(), "Traverse job");
    EXPECT_STREQ(block->getText<1601>(), "first");
    EXPECT_STREQ(block->getText<1602>(), "second");
    ASSERT_TRUE(stepTo(1805));
    EXPECT_STREQ(block->getText<211>(), "Traverse job");
}

TEST_F(TraverseBlockTest, StationTakesTheValuesOfItsStationSetupApplication) {
    const std::vector<PointT> points = {{"Backsight", {{0.30, -1}}}};
    const ODM::DbApplicationRefC app = write(points, false, [&](ODM::DbApplicationC*, const auto&, const auto&) {
        // Shares the instrument set-up with the 10073 application below, so only the application
        // type can tell them apart. Its scale must not show up in 1349.
        ODM::DbApplicationC* other = job.application(10078);  // not a station set-up type here
        other->setOTSInstrumentSetup(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(lastSetup));
        other->getSecondGenericResult("S")->setReservedVariant("_STP_CalcScale", ODM::DbVariantC(8, 9.0, 0u));
        ODM::DbApplicationC* stationSetup = job.application(10073);
        stationSetup->setOTSInstrumentSetup(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(lastSetup));
        ODM::DbGenericResultC* g = stationSetup->getSecondGenericResult("S");
        // Minus half a degree in radians, which splits into 0 degrees, 30 minutes and 0 seconds; a
        // zero degree field cannot carry the minus sign.
        g->setReservedVariant("_STP_Del_OriCorr", ODM::DbVariantC(8, -0.5 * 3.14159265358979323846 / 180.0, 0u));
        g->setReservedVariant("_STP_StdDevEast", ODM::DbVariantC(8, 0.5, 0u));
    });
    block = makeTraverseBlock(kAppTraverse, 10080);
    block->first(app);
    ASSERT_TRUE(stepTo(1801));
    EXPECT_EQ(block->get<917>(), 0);  // the sign of an angle above -1 degree is lost
    EXPECT_EQ(block->get<918>(), 30);
    EXPECT_EQ(block->get<919>(), 0);
    EXPECT_EQ(block->get<1626>(), -0.5);
    // The instrument set-up does hold 0.125, and it is printed when no station set-up application
    // exists, but here that application is the sole source and has no such value.
    EXPECT_FALSE(block->isValid<616>());  // the set-up's value does not stand
    EXPECT_FALSE(block->isValid<1349>());
    EXPECT_STREQ(block->getText<113>(), "STN");
}

TEST_F(TraverseBlockTest, BacksightOfNoApplicationLeavesItsValuesOut) {
    const std::vector<PointT> points = {{"Backsight", {{0.30, -1}}}};
    const ODM::DbApplicationRefC app = write(points, false, [&](ODM::DbApplicationC*, const auto&, const auto&) {
        // Unlike in the test with the source point, setApplication is not called, so there is no
        // station set-up to follow from this point.
        ODM::DbTechnicalPointC* backsight =
            job.technicalPoint(job.abstractPoint(u"BS"), makePosition(3, 1, 2, 100, 200, 30), 1.5);
        job.checkpoint();
        lastSetup->setSecondPoint(ODM::d_RefC<ODM::TechnicalPointC>(backsight->GetImpl()));
    });
    // With a coordinate system in place, the empty coordinates below can only come from the
    // missing application.
    useGrid();
    block = makeTraverseBlock(kAppTraverse, 10080);
    block->first(app);
    ASSERT_TRUE(stepTo(1801));
    EXPECT_STREQ(block->getText<113>(), "STN");
    // The name is left out along with the position, although the point itself exists; the
    // station's own name is not affected.
    EXPECT_FALSE(block->isValid<277>() || block->isValid<1048>() || block->isValid<1611>());
}

}  // namespace
