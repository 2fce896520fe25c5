// The all-objects iterator over the children of one application, on the test storage.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ODM_AllIterator.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TimeOrder.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

using StepsT = std::vector<std::pair<uint32_t, uint32_t>>;  // (kind, key)

// A small job: keys of the context objects and of the application, and builders of children.
class AllIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The streams' orders by time: measurements by their values' time, the others by theirs.
        backend().sortValue = timeSortValue;
        // Three instrument infos serve two set-ups and two calibrations: set-up i refers to
        // instrument i, calibration i to instrument i + 1. Set-up 0 and calibration 0 therefore
        // name different instruments, which gives the walks an extra kind 1 step.
        for (uint32_t& k : instruments) k = backend().seed("mem", "J", InstrumentInfoC());
        for (uint32_t i = 0; i < 2; ++i) {
            OTSInstrumentSetupC s;
            s.setInstrumentInfo(ref<InstrumentInfoC>(instruments[i]));
            setups[i] = backend().seed("mem", "J", s);
            OTSCalibrationC c;
            c.setInstrumentInfo(ref<InstrumentInfoC>(instruments[i + 1]));
            calibrations[i] = backend().seed("mem", "J", c);
            corrections[i] = backend().seed("mem", "J", OTSCorrectionC());
        }
    }
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    static TestBackendC& backend() { return TestBackendC::instance(); }
    // Key 0 stands for "no object" and gives an empty reference, so the builders below can leave
    // out a context object by passing 0.
    template <class T>
    d_RefC<T> ref(uint32_t key) {
        if (!key) return d_RefC<T>();
        DbHandleC* h = db->database->getDbHandle();
        const ObjectIdC id(h, EntityTraitsC<T>::classId, key);
        // Gives back the handle taken by getDbHandle, after the id has been built from it.
        h->release();
        return d_RefC<T>(d_Ref_AnyC(id));
    }
    // Also keeps the key in app, which measurement, child and walk read. It must therefore run
    // before any of them in a test.
    uint32_t application(uint32_t instrument, uint32_t setup) {
        ApplicationC a(u"run", 0, 15000);
        a.setInstrumentInfo(ref<InstrumentInfoC>(instrument));
        a.setOTSInstrumentSetup(ref<OTSInstrumentSetupC>(setup));
        return app = backend().seed("mem", "J", a);
    }
    // The time goes into the measurement data, not onto the object itself as child does it;
    // timeSortValue has to order both forms in one sequence.
    uint32_t measurement(double time, uint32_t setup, uint32_t calibration, uint32_t correction) {
        OTSMeasurementC m;
        OTSMeasDataC d;
        d.m_dTime = time;
        m.setMeasData(d);
        m.setOTSInstrumentSetup(ref<OTSInstrumentSetupC>(setup));
        m.setOTSCalibration(ref<OTSCalibrationC>(calibration));
        m.setOTSCorrection(ref<OTSCorrectionC>(correction));
        m.setApplication(ref<ApplicationC>(app));
        return backend().seed("mem", "J", m);
    }
    template <class T>
    uint32_t child(double time) {
        T c;
        c.setTime(time);
        c.setApplication(ref<ApplicationC>(app));
        return backend().seed("mem", "J", c);
    }
    // Asks only the getter that fits the current kind. Kind 8 has no case of its own, so a further
    // kind would be read as a feature result.
    static uint32_t keyOf(const AllIteratorC& it) {
        switch (it.getKind()) {
            case 1: return it.getInstrumentInfo().getKey();
            case 2: return it.getOTSInstrumentSetup().getKey();
            case 3: return it.getOTSCalibration().getKey();
            case 4: return it.getOTSCorrection().getKey();
            case 5: return it.getOTSMeasurement().getKey();
            case 6: return it.getPointResult().getKey();
            case 7: return it.getFreeCode().getKey();
            default: return it.getFeatureResult().getKey();
        }
    }
    // Starts at the iterator's current position without a reset and leaves it at the end, so
    // callers can check a partly advanced, copied or reset iterator.
    static StepsT rest(AllIteratorC& it) {
        StepsT steps;
        for (; it.not_done(); it.advance()) steps.emplace_back(it.getKind(), keyOf(it));
        return steps;
    }
    // The caller keeps the iterator, now at its end, and can go on to test reset or the errors
    // raised there.
    StepsT walk(uint32_t mask, AllIteratorC& it) {
        ref<ApplicationC>(app).ptr()->initAllIterator(it, mask);
        return rest(it);
    }
    StepsT walk(uint32_t mask = 0) {
        AllIteratorC it;
        return walk(mask, it);
    }

    TestStorageEnvC env;
    // Members are built in declaration order, so env exists before the database is opened.
    // TearDown deletes db before t is destroyed, which is why the tests end their transactions
    // themselves.
    TestDbC* db = new TestDbC("J");
    d_TransactionC t;
    uint32_t instruments[3] = {}, setups[2] = {}, calibrations[2] = {}, corrections[2] = {};
    uint32_t app = 0;
};

TEST_F(AllIteratorTest, ContextOnlyAndTheSharedContextOfTwoMeasurements) {
    application(instruments[0], setups[0]);
    t.begin();
    EXPECT_EQ(walk(), (StepsT{{1, instruments[0]}, {2, setups[0]}}));
    t.abort();

    const uint32_t m1 = measurement(1.0, setups[0], calibrations[0], corrections[0]);
    const uint32_t m2 = measurement(3.0, setups[0], calibrations[0], corrections[0]);
    // Time 2.0 puts the point result between the two measurements. The second measurement shares
    // the first one's context, so no context step is repeated before it.
    const uint32_t p = child<PointResultC>(2.0);
    t.begin();
    // The calibration's instrument info differs from the application's: it comes first.
    const StepsT all{{1, instruments[0]}, {2, setups[0]}, {1, instruments[1]}, {3, calibrations[0]},
                     {4, corrections[0]}, {5, m1}, {6, p}, {5, m2}};
    EXPECT_EQ(walk(), all);
    // Hidden measurements still bring their context; hidden context kinds are left out.
    EXPECT_EQ(walk(16), (StepsT{{1, instruments[0]}, {2, setups[0]}, {1, instruments[1]}, {3, calibrations[0]},
                                {4, corrections[0]}, {6, p}}));
    // A set bit hides a kind: bit 1 << (kind - 1). The mask 15 hides kinds 1 to 4, 16 hides
    // measurements (5) and 32 hides point results (6).
    EXPECT_EQ(walk(1 | 2 | 4 | 8), (StepsT{{5, m1}, {6, p}, {5, m2}}));
    EXPECT_EQ(walk(32), (StepsT{{1, instruments[0]}, {2, setups[0]}, {1, instruments[1]}, {3, calibrations[0]},
                                {4, corrections[0]}, {5, m1}, {5, m2}}));

    // reset repeats the first walk, calibration and correction included.
    AllIteratorC it;
    EXPECT_EQ(walk(0, it), all);
    // The walk left the iterator at its end, where both reading and advancing raise 20010.
    EXPECT_EQ(codeOf([&] { it.getOTSMeasurement(); }), 20010);
    EXPECT_EQ(codeOf([&] { it.advance(); }), 20010);
    it.reset();
    EXPECT_EQ(rest(it), all);
    EXPECT_EQ(codeOf([&] { it.stepBack(); }), 20001);
    t.abort();
}

TEST_F(AllIteratorTest, ChangingContextAndEqualTimes) {
    // The application brings no context of its own, so the first instrument info and set-up come
    // from the first measurement.
    application(0, 0);
    // A new set-up without a new calibration comes with its new instrument info; with a new
    // calibration whose instrument info is not new, the set-up change is still reported.
    const uint32_t m1 = measurement(1.0, setups[0], 0, 0);
    const uint32_t m2 = measurement(2.0, setups[1], 0, corrections[1]);
    // Calibration 0 refers to instruments[1], already reported for m2, so no kind 1 step comes
    // between set-up and calibration. Correction 1 is unchanged and is not repeated.
    const uint32_t m3 = measurement(3.0, setups[0], calibrations[0], corrections[1]);
    const uint32_t f = child<FreeCodeC>(3.0);
    const uint32_t r = child<FeatureResultC>(3.0);
    // All four children at 3.0 are seeded as measurement, free code, feature result, point result,
    // yet the walk expects kinds 5, 6, 7, 8: equal times are ordered by kind, not by seeding.
    const uint32_t p = child<PointResultC>(3.0);
    t.begin();
    EXPECT_EQ(walk(), (StepsT{{1, instruments[0]}, {2, setups[0]}, {5, m1},
                              {1, instruments[1]}, {2, setups[1]}, {4, corrections[1]}, {5, m2},
                              {1, instruments[0]}, {2, setups[0]}, {3, calibrations[0]}, {5, m3},
                              {6, p}, {7, f}, {8, r}}));
    // Hidden free codes are never reported, the first one included.
    EXPECT_EQ(walk(64 | 1 | 2 | 4 | 8 | 16), (StepsT{{6, p}, {8, r}}));
    t.abort();
}

TEST_F(AllIteratorTest, CopiesPreparationAndErrors) {
    application(instruments[0], 0);
    const uint32_t m1 = measurement(1.0, 0, 0, 0);
    const uint32_t m2 = measurement(2.0, 0, 0, 0);
    t.begin();
    AllIteratorC it;
    EXPECT_EQ(codeOf([&] { AllIteratorC copy(it); }), 20003);  // unfilled member iterators
    EXPECT_EQ(codeOf([&] { it.setDatabase(0); }), 20033);
    // The unfilled iterator has kind 0, so the getter is called and raises. With another kind the
    // empty reference would raise nothing and the check would fail.
    EXPECT_EQ(codeOf([&] { it.getKind() == 0 ? it.getInstrumentInfo() : d_RefC<InstrumentInfoC>(); }), 20010);
    ref<ApplicationC>(app).ptr()->initAllIterator(it, 0);
    it.advance();  // on the first measurement
    // The copy takes over the position on m1. Running it to its end must not move the original,
    // which the next two checks show.
    AllIteratorC copy(it);
    EXPECT_EQ(rest(copy), (StepsT{{5, m1}, {5, m2}}));
    EXPECT_EQ(rest(it), (StepsT{{5, m1}, {5, m2}}));
    AllIteratorC assigned;
    ref<ApplicationC>(app).ptr()->initAllIterator(assigned, 0);
    // copy is already at its end, so the assignment must replace the fresh start position of
    // assigned as well.
    assigned = copy;
    EXPECT_FALSE(assigned.not_done());
    EXPECT_EQ(it.getKindMask(), 0u);
    // From mask 0 the result is 0x30 without the second argument's bit 0x10, which is 0x20.
    it.setKindMask(0x30, 0x10);
    EXPECT_EQ(it.getKindMask(), 0x20u);

    AllIteratorC fresh;
    DbHandleC* h = db->database->getDbHandle();
    fresh.setDatabase(h->getId());
    h->release();
    // A valid database id alone is not enough: this iterator was never filled through
    // initAllIterator, and start answers 20014.
    EXPECT_EQ(codeOf([&] { fresh.start(); }), 20014);
    // An application without a database: database id 0.
    ApplicationC loose;
    EXPECT_EQ(codeOf([&] { loose.initAllIterator(fresh, 0); }), 20033);
    t.abort();
}

}  // namespace
