// The record iterator over real job files (the record-store storage): total-station set-ups,
// corrections, calibrations and measurements, check-recorded points and station set-up
// results beside points and images, in database order and merged by time. The expected
// sequences are built here from the job's objects: database order from the fixed order of
// kinds, time order from a small model (by time; on equal times the later kind first,
// except that a set-up goes before a correction or calibration).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbSortCriterion.h"
#include "TBX_Controller.h"
#include "TBX_RecordIterator.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"

namespace TBX::TEST {
namespace {

struct FillT {
    uint32_t recordType;
    uint32_t key;
    bool operator==(const FillT&) const = default;
};
using SeqT = std::vector<FillT>;

std::ostream& operator<<(std::ostream& os, const FillT& f) {
    return os << "{" << f.recordType << ", " << f.key << "}";
}

// Every fill of a started walk, in order (a set-up result's stand-in fills with type 0). The
// walk must end within the bound: every step writes, consumes or advances something.
SeqT walk(PFIteratorC& it, ODM::DbDatabaseC& db, uint32_t sortMode, size_t bound = 3000) {
    SeqT out;
    it.setFillObserver([&](uint32_t type, uint32_t key) { out.push_back({type, key}); });
    it.start(&db, sortMode);
    size_t steps = 0;
    while (it.isValid() && ++steps < bound) it.next();
    EXPECT_LT(steps, bound) << "the walk does not end";
    return out;
}

ODM::ApplicationC* makeApplication(JobBuilderC& job, uint32_t type, double time) {
    static uint32_t made = 0;
    ++made;
    const std::u16string id = u"T" + std::u16string(1, static_cast<char16_t>(u'A' + made % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'A' + made / 26 % 26));
    auto* a = new (&job.databaseImpl()) ODM::ApplicationC(id.c_str(), 0, type);
    a->setApplNumber(made);
    a->setTime(time);
    return a;
}

// A job with every total-station kind, points, a check-recorded point, a set-up result
// application and an image on the station point.
class OtsJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ControllerC::deleteDeviceHolder();
        job.beginWrite();
        station = point(u"A", 1.0);
        hiddenStation = point(u"H", 2.0);
        hiddenStation->setIntAttr(1, 0);  // bit 0: hidden
        target1 = point(u"B", 12.0);
        target2 = point(u"C", 50.0);
        measured = point(u"D", 60.0, 90);  // a set-up measurement's point (source kind 90)
        info = job.instrumentInfo("TS", "1");

        setup1 = setup(10.0, station);
        setup2 = setup(30.0, hiddenStation);  // never written
        correction1 = correction(10.0);
        correction2 = correction(40.0);
        calibration1 = calibration(10.0);
        other = application(10001, 26.0);  // neither kind: the measurements' application
        measurement1 = measurement(target1, 12.0, setup1);
        measurement2 = measurement(hiddenStation, 20.0, setup1);  // hidden target
        measurement3 = measurement(target2, 35.0, setup1, 1);     // left out by /t 1

        checkRecorded = application(10180, 50.0);
        setupResult = application(10071, 25.0);
        job.checkpoint();
        setupResult->setOTSInstrumentSetup(ODM::d_RefC<ODM::OTSInstrumentSetupC>(setup1));
        SDI::ImgImageC picture;
        picture.SetAttr14(u"station.jpg");
        picture.SetAttr13(u"jpg");
        image = job.image(picture);
        job.placeImage(image, station);
        job.checkpoint();
        keys = {key(station), key(target1), key(target2), key(measured)};
        k = {key(setup1), key(correction1), key(correction2), key(calibration1), key(measurement1),
             key(measurement3), key(checkRecorded), key(setupResult), key(image)};
        job.commit();
        job.beginRead();
    }
    void TearDown() override { job.endRead(); }

    ODM::DbTechnicalPointC* point(const char16_t* id, double time, uint32_t sourceKind = 0) {
        SDI::PositionC position = makePosition(3, 1, 2, 1000.0 + time, 2000.0, 10.0);
        position.GetImpl()->setSourceKind(sourceKind);
        return job.technicalPoint(job.abstractPoint(id), position, time);
    }
    ODM::OTSInstrumentSetupC* setup(double time, ODM::DbTechnicalPointC* at) {
        ODM::OTSSetupDataC data;
        data.m_dTime = time;
        return job.setup(data, at, info);
    }
    ODM::OTSCorrectionC* correction(double time) { return correctionAt(job, time); }
    ODM::OTSCalibrationC* calibration(double time) { return calibrationAt(job, time, info); }
    ODM::OTSMeasurementC* measurement(ODM::DbTechnicalPointC* target, double time,
                                      ODM::OTSInstrumentSetupC* at, uint32_t status = 0) {
        ODM::OTSMeasDataC data;
        data.m_dTime = time;
        ODM::OTSMeasurementC* m = job.measurement(target, nullptr, at, correction1, data);
        m->setApplication(ODM::d_RefC<ODM::ApplicationC>(other));
        m->setOTSCalibration(ODM::d_RefC<ODM::OTSCalibrationC>(calibration1));
        m->setStatus(status);
        return m;
    }
    // An application of a type (the type is given when it is made, never set later), with
    // its own id and number.
    ODM::ApplicationC* application(uint32_t type, double time) { return makeApplication(job, type, time); }
    template <class W>
    static uint32_t key(W* w) {
        if constexpr (requires { w->getObjectKey(); }) return w->getObjectKey();
        else return w->getOid().getKey();
    }

    PFIteratorC& switchedOn(PFIteratorC& it) {
        it.enableRecord11(1);
        it.enableRecord74(1);
        it.enableRecord78(1);
        it.enableRecord71(1);
        it.enableRecord14(1);
        it.enableRecord134(1);
        it.enableRecords121To133(1);
        it.enableRecord161(1);
        return it;
    }

    JobBuilderC job{StorageKindT::RecordStore};
    ODM::DbTechnicalPointC *station, *hiddenStation, *target1, *target2, *measured;
    ODM::InstrumentInfoC* info;
    ODM::OTSInstrumentSetupC *setup1, *setup2;
    ODM::OTSCorrectionC *correction1, *correction2;
    ODM::OTSCalibrationC* calibration1;
    ODM::OTSMeasurementC *measurement1, *measurement2, *measurement3;
    ODM::ApplicationC *checkRecorded, *setupResult, *other;
    ODM::DbImgImageC* image;
    std::vector<uint32_t> keys;  // the visible points, in id and time order
    // The keys of the records (the objects are gone once the job is committed).
    struct {
        uint32_t setup1, correction1, correction2, calibration1, measurement1, measurement3,
            checkRecorded, setupResult, image;
    } k{};
};

// Kind by kind: set-ups, corrections, calibrations, points, check-recorded points,
// measurements, set-up results, each record followed by its images. A hidden station or
// target leaves its record out.
TEST_F(OtsJobTest, DatabaseOrder) {
    PFIteratorC it;
    const uint32_t img = k.image;
    const SeqT expected = {
        {11, k.setup1},       {161, img},           {74, k.correction1}, {74, k.correction2},
        {78, k.calibration1}, {14, keys[0]},        {161, img},             {14, keys[1]},
        {14, keys[2]},           {14, keys[3]},        {134, k.checkRecorded},
        {71, k.measurement1}, {71, k.measurement3},
        // the set-up result's set-up, results (1408), end and closing calls
        {0, k.setupResult}, {121, k.setupResult}, {0, k.setupResult}, {0, k.setupResult},
        // the set-up result's images: its set-up's station point
        {161, img}};
    EXPECT_EQ(walk(switchedOn(it), job.database(), 1), expected);
    EXPECT_EQ(it.getPointCount(), 4u);
    ODM::DbErrorC error;
    it.getLastError(error);
    EXPECT_EQ(error.getCode(), 0);
}

// Merged by time: the model's order; at time 10 the set-up, then the calibration, then the
// correction; a measurement before the point of its time; a check-recorded point before the
// point of its time.
TEST_F(OtsJobTest, TimeOrderFollowsTheModel) {
    struct TimedT {
        double time;
        double rank;  // the kind's priority; on equal times the higher goes first
        FillT fill;
    };
    // Priorities of the merge: set-up 5 (7.5 against corrections and calibrations),
    // correction 6, calibration 7, point 9, measurement 12, set-up result 14, check-recorded 15.
    std::vector<TimedT> model = {
        {10.0, 7.5, {11, k.setup1}},          {10.0, 6, {74, k.correction1}},
        {40.0, 6, {74, k.correction2}},       {10.0, 7, {78, k.calibration1}},
        {12.0, 12, {71, k.measurement1}},     {35.0, 12, {71, k.measurement3}},
        {25.0, 14, {0, k.setupResult}},       {50.0, 15, {134, k.checkRecorded}},
        {1.0, 9, {14, keys[0]}},                 {12.0, 9, {14, keys[1]}},
        {50.0, 9, {14, keys[2]}},                {60.0, 9, {14, keys[3]}}};
    std::sort(model.begin(), model.end(), [](const TimedT& a, const TimedT& b) {
        return a.time != b.time ? a.time < b.time : a.rank > b.rank;
    });
    SeqT expected;
    for (const TimedT& t : model) {
        // The set-up result application (10071, no measurements or point results of its
        // own) walks its set-up, results, end and closing calls: only the results line
        // (1408) has a record type.
        if (t.fill == FillT{0, k.setupResult})
            for (const uint32_t type : {0u, 121u, 0u}) expected.push_back({type, k.setupResult});
        expected.push_back(t.fill);
        // The station's image follows the station point, the set-up and the set-up result.
        if (t.fill == FillT{14, keys[0]} || t.fill.recordType == 11 || t.fill.recordType == 0)
            expected.push_back({161, k.image});
    }
    PFIteratorC it;
    EXPECT_EQ(walk(switchedOn(it), job.database(), 2), expected);
}

// /t 1: a measurement of integer attribute 1 and a point of a set-up source kind are left out.
TEST_F(OtsJobTest, SetupOnly) {
    for (uint32_t mode : {1u, 2u}) {
        PFIteratorC it;
        it.enableRecord71(1);
        it.enableRecord14(1);
        it.setSetupOnly(1);
        const SeqT seq = walk(it, job.database(), mode);
        EXPECT_EQ(std::count(seq.begin(), seq.end(), FillT{71, k.measurement3}), 0) << mode;
        EXPECT_EQ(std::count(seq.begin(), seq.end(), FillT{14, keys[3]}), 0) << mode;
        EXPECT_EQ(std::count(seq.begin(), seq.end(), FillT{71, k.measurement1}), 1) << mode;
        EXPECT_EQ(it.getPointCount(), 3u) << mode;
    }
}

// Of more than 1000 check-recorded applications the first 1000 in selection order (by time)
// are written.
TEST(RecordIteratorJobs, AtMostAThousandCheckRecordedPoints) {
    ControllerC::deleteDeviceHolder();
    JobBuilderC job(StorageKindT::RecordStore);
    job.beginWrite();
    for (int n = 0; n < 1001; ++n) makeApplication(job, 10180, 2000.0 - n);  // the last made is the earliest
    makeApplication(job, 10071, 1.0);
    job.commit();
    job.beginRead();
    SeqT selected;
    {
        ODM::DbApplicationExtentC extent(job.database(), true);
        const ODM::DbApplTypeFilterC filter(10180, false);
        const ODM::DbApplicationSortCriterionC sort(0u, 2);
        ODM::DbApplicationIteratorC all;
        extent.select(&filter, &sort, all);
        for (; all.not_done() && selected.size() < 1000; all.advance())
            selected.push_back({134, all.get_element().getObjectKey()});
    }
    ASSERT_EQ(selected.size(), 1000u);
    for (uint32_t mode : {1u, 2u}) {
        PFIteratorC it;
        it.enableRecord134(1);
        EXPECT_EQ(walk(it, job.database(), mode), selected) << mode;
    }
    job.endRead();
}

}  // namespace
}  // namespace TBX::TEST
