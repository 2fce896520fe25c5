// The all-objects iterator wrapper against an independent model of its sequence, on the
// in-memory test storage (sorted by time as the job-file storage sorts the streams).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbAllIterator.h"
#include "ODM_DbEntities.h"
#include "testsupport/ODM_TimeOrder.h"

namespace ODM::TEST {
namespace {

using StepsT = std::vector<std::pair<uint32_t, uint32_t>>;  // (kind, key)

// What a measurement of the fixture names (keys; 0 for none).
struct MeasT {
    double time;
    uint32_t key, setup, calibration, correction;
};
// Also the entry type of the merged streams, where a measurement is reduced to its time and key.
struct ChildT {
    double time;
    uint32_t key;
};

// The fixture's objects: context keys and what each instrument-bearing object names.
struct JobModelT {
    // The context in force before the first measurement; a 0 key means the application names none.
    uint32_t appInstrument = 0, appSetup = 0;
    std::vector<std::pair<uint32_t, uint32_t>> setupInstrument;        // (setup, instrument)
    std::vector<std::pair<uint32_t, uint32_t>> calibrationInstrument;  // (calibration, instrument)
    std::vector<MeasT> measurements;
    std::vector<ChildT> children[3];  // point results, free codes, feature results

    // Returns 0 for a key that is not in the table, which the callers read as "names no
    // instrument" and so keep the current one.
    static uint32_t lookup(const std::vector<std::pair<uint32_t, uint32_t>>& table, uint32_t key) {
        for (const auto& [k, v] : table)
            if (k == key) return v;
        return 0;
    }

    // The walk: the streams merged by time (ties in stream order, negative times after all
    // others), each measurement preceded by the context that changes with it.
    StepsT expected(uint32_t mask) const {
        // Bit kind - 1 hides a kind: mask 16 is 1 << 4 and hides kind 5, the measurements.
        auto shown = [mask](uint32_t kind) { return (mask & (1u << (kind - 1))) == 0; };
        StepsT out;
        // Calibration and correction start at 0, so the first measurement that names one reports
        // it. Instrument and set-up start from the application and are reported at once, before
        // any stream is read.
        uint32_t instrument = appInstrument, setup = appSetup, calibration = 0, correction = 0;
        if (shown(1) && instrument) out.emplace_back(1, instrument);
        if (shown(2) && setup) out.emplace_back(2, setup);
        std::vector<std::vector<ChildT>> streams(4);
        // Measurements enter stream 0 even when kind 5 is hidden, because the set-ups,
        // calibrations and corrections still to be shown are found through them. A hidden child
        // kind can simply leave its stream empty.
        for (const MeasT& m : measurements) streams[0].push_back({m.time, m.key});
        for (int s = 0; s < 3; ++s)
            if (shown(6 + s)) streams[1 + s] = children[s];
        // Stable, so children of equal time keep their order of creation. A negative time sorts to
        // the head of its stream and blocks the later entries behind it.
        for (auto& s : streams)
            std::stable_sort(s.begin(), s.end(), [](const ChildT& a, const ChildT& b) { return a.time < b.time; });
        size_t at[4] = {};
        auto newSetup = [&](const MeasT& m) {
            // A null set-up keeps the current one; it does not clear it.
            if (!m.setup || m.setup == setup) return;
            // Updated even when kind 2 is hidden, since the instrument may still change with the
            // set-up.
            setup = m.setup;
            const uint32_t i = lookup(setupInstrument, setup);
            if (shown(1) && i && i != instrument) {
                instrument = i;
                out.emplace_back(1, i);
            }
            if (shown(2)) out.emplace_back(2, setup);
        };
        for (;;) {
            // First pass: the smallest non-negative head wins, and the strict comparison leaves a
            // tie with the lower stream. At time 2.0 this gives the measurement, then the point
            // result, then the feature result.
            int best = -1;
            for (int s = 0; s < 4; ++s)
                if (at[s] < streams[s].size() && streams[s][at[s]].time >= 0.0 &&
                    (best < 0 || streams[s][at[s]].time < streams[best][at[best]].time))
                    best = s;
            // Second pass, reached when no stream has a non-negative head: the first stream with
            // anything left gives up its negative head. The next round starts with the first pass
            // again, so entries that were stuck behind it can follow by time.
            for (int s = 0; s < 4 && best < 0; ++s)
                if (at[s] < streams[s].size()) best = s;
            if (best < 0) return out;
            const uint32_t key = streams[best][at[best]++].key;
            if (best > 0) {
                // Streams 1 to 3 are kinds 6 to 8.
                out.emplace_back(5 + best, key);
                continue;
            }
            // The stream holds just time and key, so the full record is looked up again; it is
            // found because stream 0 was filled from this same list.
            const MeasT& m = *std::find_if(measurements.begin(), measurements.end(),
                                           [key](const MeasT& x) { return x.key == key; });
            if (m.calibration && m.calibration != calibration) {
                calibration = m.calibration;
                const uint32_t i = lookup(calibrationInstrument, calibration);
                if (shown(1) && i && i != instrument) {
                    instrument = i;
                    out.emplace_back(1, i);
                }
                // The set-up comes between the calibration's instrument and the calibration
                // itself, so one measurement can report two instruments. The one at 3.0 names
                // calibration 1 (instrument 2) and set-up 1 (instrument 1), giving instrument 2,
                // instrument 1, set-up 1, calibration 1, measurement.
                newSetup(m);
                if (shown(3)) out.emplace_back(3, calibration);
            } else {
                newSetup(m);
            }
            // A measurement without a correction leaves the last one in force, so naming that one
            // again later would not report it twice.
            if (shown(4) && m.correction && m.correction != correction) {
                correction = m.correction;
                out.emplace_back(4, correction);
            }
            if (shown(5)) out.emplace_back(5, m.key);
        }
    }
};

// Runs the iterator and the model over the same stored objects. A test calls build() first, then
// opens its own transaction and reaches the application through appRef.
class AllIteratorTest : public ApiJobFixture {
protected:
    void SetUp() override {
        ApiJobFixture::SetUp();
        // The backend is reached through a shared instance, so the sort function set here would
        // outlast the test if TearDown did not clear it.
        TestBackendC::instance().sortValue = timeSortValue;
    }
    void TearDown() override {
        TestBackendC::instance().sortValue = nullptr;
        ApiJobFixture::TearDown();
    }

    // Each getter fits one kind, so the state word picks it. Call it while the iterator stands on
    // an element; past the end the getters raise 20010.
    static uint32_t keyOf(const DbAllIteratorC& it) {
        switch (it.getStateWord()) {
            case 1: return it.getInstrumentInfo().getObjectKey();
            case 2: return it.getOTSInstrumentSetup().getObjectKey();
            case 3: return it.getOTSCalibration().getObjectKey();
            case 4: return it.getOTSCorrection().getObjectKey();
            case 5: return it.getOTSMeasurement().getObjectKey();
            case 6: return it.getPointResult().getObjectKey();
            case 7: return it.getFreeCode().getObjectKey();
            default: return it.getFeatureResult().getObjectKey();
        }
    }
    // Collects from the current element on and leaves the iterator at its end, so a caller who
    // needs the position afterwards must copy it first.
    static StepsT rest(DbAllIteratorC& it) {
        StepsT steps;
        for (; it.not_done(); it.advance()) steps.emplace_back(it.getStateWord(), keyOf(it));
        return steps;
    }

    // One application with instrument and set-up; measurements whose set-up, calibration and
    // correction change, repeat or are null; children at equal times and negative times.
    void build() {
        std::vector<std::function<void()>> keys;  // read once the checkpoint gave the keys
        begin();
        DbInstrumentInfoC* instruments[3];
        for (auto*& i : instruments) i = DbInstrumentInfoC::create(database());
        DbOTSInstrumentSetupC* setups[2];
        DbOTSCalibrationC* calibrations[2];
        DbOTSCorrectionC* corrections[2];
        for (int n = 0; n < 2; ++n) {
            setups[n] = DbOTSInstrumentSetupC::create(database());
            setups[n]->setInstrumentInfo(DbInstrumentInfoRefC(instruments[n]));
            // Captures by value: the loop variables are gone when the function runs, and the array
            // is copied as it is now, so slot n must be filled before this point.
            keys.push_back([=, this] {
                model.setupInstrument.emplace_back(setups[n]->getObjectKey(), instruments[n]->getObjectKey());
            });
            calibrations[n] = DbOTSCalibrationC::create(database());
            // One instrument further than set-up n, so a set-up and a calibration of the same
            // index disagree and force instrument changes. This is why there are three instruments
            // for two of each.
            calibrations[n]->setInstrumentInfo(DbInstrumentInfoRefC(instruments[n + 1]));
            keys.push_back([=, this] {
                model.calibrationInstrument.emplace_back(calibrations[n]->getObjectKey(),
                                                         instruments[n + 1]->getObjectKey());
            });
            corrections[n] = DbOTSCorrectionC::create(database());
        }
        app = DbApplicationC::create(database());
        app->setInstrumentInfo(DbInstrumentInfoRefC(instruments[0]));
        app->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setups[0]));
        keys.push_back([=, this] {
            model.appInstrument = instruments[0]->getObjectKey();
            model.appSetup = setups[0]->getObjectKey();
        });
        // (time, set-up, calibration, correction): index into the arrays, -1 for none.
        const struct {
            double time;
            int setup, calibration, correction;
        } meas[] = {{1.0, 0, 0, 0}, {2.0, 0, 0, 0}, {3.0, 1, 1, -1}, {4.0, -1, -1, 1},
                    {5.0, 0, 0, 0}, {8.0, 1, 0, 1}, {9.0, -1, 1, 0}};
        // The row at 2.0 repeats its whole context, 3.0 changes set-up and calibration together,
        // and 4.0 changes just the correction. At 5.0 calibration 0 returns while its instrument
        // is already current, so only the set-up brings a new one. 8.0 changes the set-up under an
        // unchanged calibration, and 9.0 the calibration without a set-up.
        for (const auto& d : meas) {
            DbOTSMeasurementC* m = DbOTSMeasurementC::create(database());
            OTSMeasDataC data;
            data.m_dTime = d.time;
            m->setMeasData(SDI::OTSMeasDataC(data));
            m->setApplication(DbApplicationRefC(app));
            if (d.setup >= 0) m->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setups[d.setup]));
            if (d.calibration >= 0) m->setOTSCalibration(DbOTSCalibrationRefC(calibrations[d.calibration]));
            if (d.correction >= 0) m->setOTSCorrection(DbOTSCorrectionRefC(corrections[d.correction]));
            keys.push_back([=, this] {
                model.measurements.push_back({d.time, m->getObjectKey(),
                                              d.setup >= 0 ? setups[d.setup]->getObjectKey() : 0u,
                                              d.calibration >= 0 ? calibrations[d.calibration]->getObjectKey() : 0u,
                                              d.correction >= 0 ? corrections[d.correction]->getObjectKey() : 0u});
            });
        }
        // Each child kind has one object at 2.0, the time of the second measurement, to test the
        // order of ties.
        for (double t : {2.0, 6.0}) {
            DbPointResultC* p = DbPointResultC::create(database());
            p->setTime(t);
            p->setApplication(DbApplicationRefC(app));
            keys.push_back([=, this] { model.children[0].push_back({t, p->getObjectKey()}); });
        }
        // Created with the negative time second, so children[1][0] is the code at 2.0 and
        // children[1][1] the one at -2.0; the walk test relies on these positions.
        for (double t : {2.0, -2.0}) {
            DbFreeCodeC* f = DbFreeCodeC::create(database());
            f->setTime(t);
            f->setApplication(DbApplicationRefC(app));
            keys.push_back([=, this] { model.children[1].push_back({t, f->getObjectKey()}); });
        }
        for (double t : {2.0, 7.0}) {
            DbFeatureResultC* r = DbFeatureResultC::create(database());
            r->setTime(t);
            r->setApplication(DbApplicationRefC(app));
            keys.push_back([=, this] { model.children[2].push_back({t, r->getObjectKey()}); });
        }
        // Left out of the model on purpose: a walk that showed it would differ from the expected
        // steps.
        DbPointResultC::create(database())->setTime(0.5);  // of no application
        // Gives the new objects their keys while the transaction stays open, so the functions
        // below can still read them through the wrappers.
        checkpoint();
        for (const auto& k : keys) k();
        appRef = DbApplicationRefC(app);
        commit();
    }

    // Empty until build() has run.
    JobModelT model;
    DbApplicationC* app = nullptr;
    DbApplicationRefC appRef;
};

TEST_F(AllIteratorTest, WalkFollowsTheModelUnderEveryMask) {
    build();
    begin();
    DbApplicationC* a = appRef.operator->();
    // No bit, each bit alone, then 0x1F, which leaves the three child kinds, and 0xFF, which must
    // give an empty walk.
    for (uint32_t mask : {0u, 1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 0x1Fu, 0xFFu}) {
        DbAllIteratorC it;
        a->selectAll(it, mask);
        EXPECT_EQ(it.getKindMask(), mask);
        EXPECT_EQ(rest(it), model.expected(mask)) << "mask " << mask;
    }
    // Every child is walked once; the free code of a negative time holds back its stream, which
    // comes after all others instead of being lost.
    const StepsT all = model.expected(0);
    size_t children = 0;
    for (const auto& step : all) children += step.first >= 5;
    // Seven measurements and two each of point results, free codes and feature results: 13 steps
    // of kind 5 or above.
    EXPECT_EQ(children, 7u + 2 + 2 + 2);
    ASSERT_GE(all.size(), 2u);
    // The code at -2.0 comes first, and the one at 2.0 can follow only once it is out of the way.
    EXPECT_EQ(all[all.size() - 2], StepsT::value_type(7, model.children[1][1].key));
    EXPECT_EQ(all.back(), StepsT::value_type(7, model.children[1][0].key));
    abort();
}

TEST_F(AllIteratorTest, ResetRepeatsTheWalkAndCopiesKeepTheirPlace) {
    build();
    begin();
    DbApplicationC* a = appRef.operator->();
    DbAllIteratorC it;
    // Before selectAll the iterator has no walk: the state word is 0 and the application null,
    // while reset, copying and assigning from it raise errors.
    EXPECT_EQ(it.getStateWord(), 0u);
    EXPECT_TRUE(it.getApplication().is_null());
    EXPECT_EQ(codeOf([&] { it.reset(); }), 20014);
    EXPECT_EQ(codeOf([&] { DbAllIteratorC copy(it); }), 20003);
    DbAllIteratorC other;
    EXPECT_EQ(codeOf([&] { other = it; }), 20003);

    a->selectAll(it, 0);
    EXPECT_EQ(it.getApplication().getObjectKey(), a->getObjectKey());
    const StepsT all = model.expected(0);
    // Two steps pass the application's instrument and set-up, so the iterator now stands on the
    // instrument of the first measurement's calibration.
    it.advance();
    it.advance();
    DbAllIteratorC copy(it);  // stands on the third element, as the original
    other = it;
    EXPECT_EQ(rest(it), StepsT(all.begin() + 2, all.end()));
    EXPECT_EQ(codeOf([&] { it.getOTSMeasurement(); }), 20010);
    EXPECT_EQ(codeOf([&] { it.getInstrumentInfo(); }), 20010);
    EXPECT_EQ(codeOf([&] { it.advance(); }), 20010);
    EXPECT_FALSE(it.getApplication().is_null());  // never raises
    EXPECT_EQ(it.reset(0), all.front().first);
    EXPECT_EQ(rest(it), all);  // calibration and correction are reported again
    // Draining and resetting the original has not moved the two copies.
    EXPECT_EQ(rest(copy), StepsT(all.begin() + 2, all.end()));
    EXPECT_EQ(rest(other), StepsT(all.begin() + 2, all.end()));
    EXPECT_EQ(codeOf([&] { it.retreat(); }), 20001);

    // The mask counts from the next step: hiding measurements mid-walk.
    a->selectAll(it, 0);
    // The first argument adds hidden kinds and the second removes them; these four bits hide kinds
    // 5 to 8.
    it.setKindMask(16 | 32 | 64 | 128, 0);
    StepsT tail = rest(it);
    // Starts at 1 because tail[0] is the element the iterator already stood on when the mask
    // changed.
    for (size_t n = 1; n < tail.size(); ++n) EXPECT_LE(tail[n].first, 4u);
    it.setKindMask(0, 0xFF);
    EXPECT_EQ(it.getKindMask(), 0u);
    abort();
}

TEST_F(AllIteratorTest, SelectAllNeedsAStoredApplication) {
    DbApplicationC transient;
    DbAllIteratorC it;
    // The application was never created in a database, so there is nothing stored to select from.
    EXPECT_EQ(codeOf([&] { transient.selectAll(it, 0); }), 20033);
    // The iterator's own wrapper is the registered one.
    AllIteratorC* impl = new AllIteratorC();
    API::BaseC* w = impl->GetApiObject();
    EXPECT_NE(dynamic_cast<DbAllIteratorC*>(w), nullptr);
    // The one release in this test: the implementation is not deleted separately, as it goes with
    // its wrapper.
    delete w;
}

}  // namespace
}  // namespace ODM::TEST
