// The record iterator over a job on the in-memory test storage: the sequence of (record
// type, key) in database order and in time order, the shared rules (hidden points, vertex
// exclusion, point families, /t 1, images following their owner), the stop monitor and the
// failures; the line and area walks through scripted walkers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_Applications.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_DbImages.h"
#include "ODM_DbParameters.h"
#include "ODM_DbPoints.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "MemoryJobFixture.h"
#include "TBX_RecordIterator.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_TestRecords.h"

namespace TBX::TEST {
namespace {

using namespace ODM;
struct FillT {
    uint32_t recordType;
    uint32_t key;
    bool operator==(const FillT&) const = default;
};
using SeqT = std::vector<FillT>;

// One step of a scripted feature walk.
struct WalkStepT {
    uint32_t type;         // 37 / 72 or 0
    uint32_t vertexKey;    // point key, 0 ends a part
    uint32_t featureKey;
    uint32_t imageKey = 0;
    uint8_t firstVertex = 0;
    bool featureImage = false;
};

class ScriptedWalkerC : public FeatureWalkI {
public:
    explicit ScriptedWalkerC(std::vector<WalkStepT> steps) : m_steps(std::move(steps)) {}
    void setFilter(DbFeatureFilterListC*) override {}
    void setImagesEnabled(uint8_t) override {}
    void setSortMode(uint32_t) override {}
    void start(DbDatabaseC* database) override {
        m_database = database;
        m_index = 0;
    }
    void next() override { ++m_index; }
    bool hasNext() const override { return m_index < m_steps.size(); }
    void reset() override { m_index = 0; }
    uint32_t getRecordType() const override { return cur().type; }
    uint32_t getVertexKey() const override { return cur().vertexKey; }
    DbFeatureRefC getFeature() const override {
        return DbFeatureExtentC(*m_database, true).at(cur().featureKey);
    }
    DbTechnicalPointRefC getPoint() const override {
        return DbTechnicalPointExtentC(*m_database, true).at(cur().vertexKey);
    }
    DbImgImageRefC getImage() const override {
        return DbImgImageExtentC(*m_database, true).at(cur().imageKey);
    }
    uint8_t isFirstVertex() const override { return cur().firstVertex; }
    bool isFeatureImage() const override { return cur().featureImage; }

private:
    const WalkStepT& cur() const { return m_steps[m_index]; }
    std::vector<WalkStepT> m_steps;
    size_t m_index = 0;
    DbDatabaseC* m_database = nullptr;
};

class StopNowC : public StopMonitorI {
public:
    bool isStopRequested() override { return true; }
};

class RecordIteratorTest : public MemoryJobFixture {
protected:
    // The job's coordinate system, which the common-point block converts with.
    void SetUp() override {
        MemoryJobFixture::SetUp();
        BasisDataC::setJob(system.get());
    }
    void TearDown() override {
        BasisDataC::setJob(nullptr);
        MemoryJobFixture::TearDown();
    }
    std::unique_ptr<CVT::TransformationSetC> system =
        std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(utm32Set(2)));

    template <class W>
    uint32_t keyOf(W* w) {
        transaction->checkpoint();
        return w->getObjectKey();
    }

    uint32_t point(double time, uint32_t flags = 0, uint32_t sourceFlag = 0, uint32_t cls = 50,
                   uint32_t sourceKind = 0) {
        DbTechnicalPointC* p = DbTechnicalPointC::create(db());
        p->setDoubleAttr(time);
        p->setIntAttr(flags, 0);
        SDI::PositionC position;
        position.GetImpl()->setSourceFlag(sourceFlag);
        position.GetImpl()->setCoordinateClass(cls);
        position.GetImpl()->setSourceKind(sourceKind);
        p->setPosition(position);
        return keyOf(p);
    }
    uint32_t freeCode(double time) {
        DbFreeCodeC* c = DbFreeCodeC::create(db());
        c->setTime(time);
        return keyOf(c);
    }
    uint32_t feature(double first, double second) {
        DbFeatureC* f = DbFeatureC::create(db());
        f->setDoubleAttr1(first);
        f->setDoubleAttr2(second);
        return keyOf(f);
    }
    uint32_t image(double time, uint32_t owner = 0) {
        DbImgImageC* i = DbImgImageC::create(db());
        SDI::ImgImageC values;
        values.GetImpl()->SetAttr04(time);
        i->setImage(values);
        const uint32_t key = keyOf(i);
        if (owner) attach(key, owner);
        return key;
    }
    void attach(uint32_t imageKey, uint32_t owner) {
        DbImgImageInstanceC* inst = DbImgImageInstanceC::create(db());
        inst->setOwner(DbTechnicalPointExtentC(api(), true).at(owner));
        inst->setImage(DbImgImageExtentC(api(), true).at(imageKey));
        transaction->checkpoint();
    }
    // An interior orientation with a camera calibration of camera code `code`, used by a
    // camera image (kind 0) of camera type `cameraType`.
    uint32_t orientation(uint32_t cameraType, uint32_t code = 1, uint32_t imageKind = 0) {
        DbImgCameraCalibrationC* c = DbImgCameraCalibrationC::create(db());
        SDI::ImgCameraInfoC info;
        info.GetImpl()->SetCameraCode(code);
        c->setCameraInfo(info);
        transaction->checkpoint();
        DbImgInteriorOrientationC* o = DbImgInteriorOrientationC::create(db());
        o->setCameraCalibration(DbImgCameraCalibrationRefC(c));
        const uint32_t key = keyOf(o);
        DbImgImageC* i = DbImgImageC::create(db());
        SDI::ImgImageC values;
        values.GetImpl()->SetAttr15(imageKind);
        values.GetImpl()->SetAttr03(cameraType);
        i->setImage(values);
        i->setInteriorOrientation(DbImgInteriorOrientationRefC(o));
        transaction->checkpoint();
        return key;
    }
    // A set with one Helmert transformation holding `pairs` control-point pairs.
    std::vector<uint32_t> coordinateSystem(uint32_t pairs) {
        DbTransformationC* t = DbTransformationC::create(db());
        DbHelmert2dTrfParamC h2;
        t->setTransformationParam(&h2);
        transaction->checkpoint();
        std::vector<uint32_t> keys;
        DbTransformationSetC* set = DbTransformationSetC::create(db());
        set->setKind(1);
        set->setTransformation1(DbTransformationRefC(t));
        keys.push_back(keyOf(set));
        // Control points in WGS84 geodetic coordinates, which the job's system converts.
        SDI::CoordinateReferenceSystemC crs;
        crs.SetSystemKind(2);
        crs.SetDatumKind(0);
        crs.SetHeightKind(1);
        SDI::CoordinatePointC at;
        at.SetX(0.8);
        at.SetY(0.15);
        at.SetZ(400.0);
        const DbTransformationControlPointC point(50, u"CP", crs, at, SDI::CoordinateQualityC());
        for (uint32_t n = 0; n < pairs; ++n) {
            DbControlPointPairC* pair = DbControlPointPairC::create(db());
            pair->setTransformation(DbTransformationRefC(t));
            pair->setSourcePoint(point);
            pair->setTargetPoint(point);
            keys.push_back(keyOf(pair));
        }
        return keys;
    }

    // Runs the walk; the sequence of (record type, key of the filled block). Every step
    // must write, consume or advance: the walk ends within a bound.
    SeqT walk(PFIteratorC& it, uint32_t sortMode, size_t bound = 200) {
        SeqT out;
        observe(it);
        it.start(&api(), sortMode);
        size_t steps = 0;
        while (it.isValid()) {
            EXPECT_LT(++steps, bound) << "walk does not end";
            if (steps >= bound) break;
            log.clear();
            it.next();
            if (it.getRecordType() != 0) {
                EXPECT_FALSE(log.empty());
                if (!log.empty()) out.push_back({it.getRecordType(), log.back().key});
            }
        }
        return out;
    }

    std::vector<FillT> log;
    // Records what the iterator fills.
    void observe(PFIteratorC& it) {
        it.setFillObserver([this](uint32_t type, uint32_t key) { log.push_back({type, key}); });
    }
};

TEST_F(RecordIteratorTest, NothingSwitchedOn) {
    point(1.0);
    PFIteratorC it;
    it.start(&api(), 1);
    EXPECT_TRUE(it.isValid());
    EXPECT_EQ(it.getRecordType(), 0u);
    it.next();
    EXPECT_FALSE(it.isValid());
    PFIteratorC never;  // never started: the first step ends
    never.next();
    EXPECT_FALSE(never.isValid());
}

TEST_F(RecordIteratorTest, DatabaseOrderKindByKind) {
    const std::vector<uint32_t> cs = coordinateSystem(2);
    const uint32_t p1 = point(5.0);
    const uint32_t hidden = point(1.0, 1);
    const uint32_t v1 = point(2.0);
    const uint32_t v2 = point(3.0);
    const uint32_t p2 = point(4.0);
    const uint32_t f = feature(2.0, 3.0);
    const uint32_t c1 = freeCode(0.5);
    PFIteratorC it;
    it.enableRecord14(1);
    it.enableRecord37(1);
    it.enableRecord75(1);
    it.enableRecord34(1);
    it.enableRecord35(1);
    it.setFeatureWalkers(std::make_unique<ScriptedWalkerC>(std::vector<WalkStepT>{
                             {37, v1, f, 0, 1}, {0, hidden, f}, {37, v2, f}, {0, 0, f}}),
                         nullptr);
    const SeqT expected = {{34, cs[0]}, {35, cs[1]}, {35, cs[2]}, {14, p1}, {14, p2},
                           {37, v1},    {37, v2},    {75, c1}};
    EXPECT_EQ(walk(it, 1), expected);
    EXPECT_EQ(it.getPointCount(), 2u);
}

// A vertex of a line is a point only while the line walk is off; hidden points in no form.
TEST_F(RecordIteratorTest, VertexPointsAndHiddenPoints) {
    const uint32_t v = point(1.0);
    const uint32_t hidden = point(2.0, 1);
    const uint32_t f = feature(1.0, 2.0);
    for (bool lineWalk : {true, false}) {
        PFIteratorC it;
        it.enableRecord14(1);
        if (lineWalk) it.enableRecord37(1);
        it.setFeatureWalkers(std::make_unique<ScriptedWalkerC>(std::vector<WalkStepT>{
                                 {37, v, f, 0, 1}, {0, hidden, f}, {0, 0, f}}),
                             nullptr);
        const SeqT expected = lineWalk ? SeqT{{37, v}} : SeqT{{14, v}};
        EXPECT_EQ(walk(it, 1), expected) << lineWalk;
    }
}

// Only 140 switched on: a point measured with class 35 (source flag 1) is type 141, which no
// block prints, and still counts.
TEST_F(RecordIteratorTest, PointFamilies) {
    const uint32_t a = point(1.0, 0, 1, 35);
    const uint32_t b = point(2.0, 0, 3, 40);
    const uint32_t c = point(3.0, 0, 0, 50);
    PFIteratorC it;
    it.enableRecord140(1);
    EXPECT_EQ(walk(it, 1), (SeqT{{141, a}, {140, b}, {14, c}}));
    EXPECT_EQ(it.getPointCount(), 3u);
    PFIteratorC plain;
    plain.enableRecord14(1);
    EXPECT_EQ(walk(plain, 1), (SeqT{{14, a}, {14, b}, {14, c}}));
}

TEST_F(RecordIteratorTest, SetupOnlyRule) {
    std::vector<uint32_t> kept;
    for (uint32_t kind : {0u, 89u, 90u, 91u, 92u, 93u, 94u, 95u, 96u, 97u, 98u}) {
        const uint32_t k = point(1.0, 0, 0, 50, kind);
        if (!(kind == 90 || kind == 91 || kind == 93 || (kind >= 95 && kind <= 97))) kept.push_back(k);
    }
    PFIteratorC it;
    it.enableRecord14(1);
    it.setSetupOnly(1);
    SeqT expected;
    for (uint32_t k : kept) expected.push_back({14, k});
    EXPECT_EQ(walk(it, 1), expected);
}

// A point's images follow it directly; an image written so is not written on its own again;
// the remaining images come after the records.
TEST_F(RecordIteratorTest, ImagesFollowTheirOwner) {
    const uint32_t p1 = point(1.0);
    const uint32_t p2 = point(2.0);
    const uint32_t lone = image(0.5);
    const uint32_t i1 = image(3.0, p1);
    const uint32_t i2 = image(4.0, p1);
    for (uint32_t mode : {1u, 2u}) {
        PFIteratorC it;
        it.enableRecord14(1);
        it.enableRecord161(1);
        observe(it);
        it.start(&api(), mode);
        SeqT seq;
        std::vector<uint32_t> groupStates;
        for (int guard = 0; it.isValid() && guard < 50; ++guard) {
            log.clear();
            it.next();
            if (it.getRecordType() == 0) continue;
            seq.push_back({it.getRecordType(), log.back().key});
            groupStates.push_back(it.getImageGroupState(it.getRecordType()));
        }
        EXPECT_EQ(seq, (SeqT{{14, p1}, {161, i1}, {161, i2}, {14, p2}, {161, lone}})) << mode;
        // The images of p1 belong to it; the lone image closes that image group.
        EXPECT_EQ(groupStates, (std::vector<uint32_t>{0, 1, 1, 0, 2})) << mode;
    }
}

// An image queued for two owners is written after each; queued again after the last record
// it is not written a third time (the walk ends when the sources are exhausted).
TEST_F(RecordIteratorTest, ImageOfTwoOwnersIsWrittenForEach) {
    const uint32_t p1 = point(1.0);
    const uint32_t p2 = point(2.0);
    const uint32_t p3 = point(3.0);
    const uint32_t shared = image(0.5, p1);
    attach(shared, p2);
    attach(shared, p3);
    PFIteratorC it;
    it.enableRecord14(1);
    it.enableRecord161(1);
    EXPECT_EQ(walk(it, 2), (SeqT{{14, p1}, {161, shared}, {14, p2}, {161, shared}, {14, p3}}));
}

TEST_F(RecordIteratorTest, StopMonitorEndsTheWalk) {
    point(1.0);
    StopNowC stop;
    PFIteratorC it;
    it.enableRecord14(1);
    it.setStopMonitor(&stop);
    EXPECT_TRUE(walk(it, 1).empty());
}

// A storage call failing in a section of start is kept as the last error (the conversion
// then fails instead of printing nothing); one failing in a step ends the walk with it.
TEST_F(RecordIteratorTest, FailingStorageCalls) {
    point(1.0);
    point(2.0);
    {
        ODM::TEST::TestBackendC::instance().injectFault("select", "", 30001, 1);
        PFIteratorC it;
        it.enableRecord14(1);
        EXPECT_TRUE(walk(it, 1).empty());
        DbErrorC error;
        it.getLastError(error);
        EXPECT_EQ(error.getCode(), 30001);
    }
    restart();  // the points are loaded from the storage again
    {
        PFIteratorC it;
        it.enableRecord14(1);
        it.start(&api(), 1);
        ODM::TEST::TestBackendC::instance().clearLog();
        ODM::TEST::TestBackendC::instance().injectFault("find", "", 30002, 100);
        ODM::TEST::TestBackendC::instance().injectFault("Find", "", 30002, 100);
        for (int guard = 0; it.isValid() && guard < 10; ++guard) it.next();
        ODM::TEST::TestBackendC::instance().clearFaults();
        EXPECT_FALSE(it.isValid());
        DbErrorC error;
        it.getLastError(error);
        EXPECT_EQ(error.getCode(), 30002);
    }
}

// A null element of the point, free-code or set-up-result selection is consumed and its
// selection advanced: the walk goes on and ends.
TEST_F(RecordIteratorTest, NullElementsArePassedOver) {
    const uint32_t p = point(1.0);
    const uint32_t c = freeCode(2.0);
    auto* application = new (&db()) ApplicationC(0, 10071);
    application->setTime(3.0);
    transaction->checkpoint();
    const uint32_t a = application->getOid().getKey();
    auto& backend = ODM::TEST::TestBackendC::instance();
    backend.editSelection = [](uint32_t classId, std::vector<uint32_t>& keys) {
        if (classId == 2 || classId == 3 || classId == 40) keys.insert(keys.begin(), 0u);
    };
    for (uint32_t mode : {1u, 2u}) {
        PFIteratorC it;
        it.enableRecord14(1);
        it.enableRecord75(1);
        it.enableRecords121To133(1);
        std::vector<FillT> fills;
        it.setFillObserver([&](uint32_t type, uint32_t key) { fills.push_back({type, key}); });
        it.start(&api(), mode);
        int steps = 0;
        while (it.isValid() && ++steps < 50) it.next();
        EXPECT_FALSE(it.isValid()) << mode;
        // The set-up result (10071, nothing of its own): its set-up, results (1408, record
        // type 121), end and closing calls.
        EXPECT_EQ(fills, (std::vector<FillT>{{14, p}, {75, c}, {0, a}, {121, a}, {0, a}, {0, a}})) << mode;
        DbErrorC error;
        it.getLastError(error);
        EXPECT_EQ(error.getCode(), 0) << mode;
    }
    backend.editSelection = nullptr;
}

// More vertex steps than the limit: the line family is off, its points print as points.
TEST_F(RecordIteratorTest, VertexLimit) {
    const uint32_t a = point(1.0);
    const uint32_t b = point(2.0);
    const uint32_t f = feature(1.0, 2.0);
    for (int32_t limit : {2, 1}) {
        PFIteratorC it;
        it.enableRecord14(1);
        it.enableRecord37(1);
        it.enableRecord142(1);
        it.setVertexLimit(limit);
        it.setFeatureWalkers(std::make_unique<ScriptedWalkerC>(std::vector<WalkStepT>{
                                 {37, a, f, 0, 1}, {37, b, f}, {0, 0, f}}),
                             nullptr);
        const SeqT expected = limit == 2 ? SeqT{{142, a}, {142, b}} : SeqT{{14, a}, {14, b}};
        EXPECT_EQ(walk(it, 1), expected) << limit;
        EXPECT_EQ(it.isEnabled(kSwitchAnyLine), limit == 2);
        EXPECT_TRUE(it.isEnabled(kSwitch37));
    }
}

// Camera calibrations of camera types 1 and 3 (the camera code 1, a camera image using the
// orientation); in time order before every timed record, in database order after them.
TEST_F(RecordIteratorTest, CameraCalibrations) {
    const uint32_t p = point(1.0);
    const uint32_t one = orientation(1);
    const uint32_t three = orientation(3);
    orientation(1, 2);     // camera code 2: not a calibration of this kind
    orientation(3, 1, 1);  // used by no camera image (kind 1)
    for (uint32_t mode : {1u, 2u}) {
        PFIteratorC it;
        it.enableRecord14(1);
        it.enableRecord162(1);
        it.enableRecord163(1);
        const SeqT expected = mode == 2 ? SeqT{{162, one}, {163, three}, {14, p}}
                                        : SeqT{{14, p}, {162, one}, {163, three}};
        EXPECT_EQ(walk(it, mode), expected) << mode;
    }
}

// --- time order -----------------------------------------------------------------------------

TEST_F(RecordIteratorTest, TimeOrderMergesPointsFreeCodesAndLines) {
    const std::vector<uint32_t> cs = coordinateSystem(1);
    const uint32_t p1 = point(1.0);
    const uint32_t v1 = point(2.0);
    const uint32_t v2 = point(6.0);
    const uint32_t p2 = point(7.0);
    const uint32_t v3 = point(9.0);
    const uint32_t line = feature(2.0, 8.0);
    const uint32_t c1 = freeCode(0.5);
    const uint32_t inLine = freeCode(4.0);  // between the feature times, before vertex v2
    const uint32_t late = freeCode(10.0);
    PFIteratorC it;
    it.enableRecord14(1);
    it.enableRecord37(1);
    it.enableRecord75(1);
    it.enableRecord34(1);
    it.enableRecord35(1);
    it.setFeatureWalkers(std::make_unique<ScriptedWalkerC>(std::vector<WalkStepT>{
                             {37, v1, line, 0, 1}, {37, v2, line}, {0, 0, line},
                             {37, v3, line}, {0, 0, line}}),
                         nullptr);
    observe(it);
    it.start(&api(), 2);
    SeqT seq;
    std::vector<uint8_t> breaks;
    for (int guard = 0; it.isValid() && guard < 60; ++guard) {
        log.clear();
        it.next();
        if (it.hasPartBreak()) breaks.push_back(1);
        if (it.getRecordType() != 0) seq.push_back({it.getRecordType(), log.back().key});
    }
    // Sets and pairs first; then by time: the free code at 4.0 goes between v1 and v2 (the
    // line's points all carry the feature's first time 2.0 in comparisons).
    const SeqT expected = {{34, cs[0]}, {35, cs[1]}, {75, c1},  {14, p1},    {37, v1},
                           {75, inLine}, {37, v2},   {37, v3},  {14, p2},    {75, late}};
    EXPECT_EQ(seq, expected);
    EXPECT_EQ(breaks.size(), 2u);  // the reloads across the ends of the two parts
}

TEST_F(RecordIteratorTest, TimeOrderEarlierPointStillFirst) {
    const uint32_t p = point(3.0);
    const uint32_t v = point(9.0);
    const uint32_t line = feature(1.0, 8.0);
    const uint32_t code = freeCode(4.0);
    PFIteratorC it;
    it.enableRecord14(1);
    it.enableRecord37(1);
    it.enableRecord75(1);
    it.setFeatureWalkers(std::make_unique<ScriptedWalkerC>(std::vector<WalkStepT>{
                             {37, v, line, 0, 1}, {0, 0, line}}),
                         nullptr);
    EXPECT_EQ(walk(it, 2), (SeqT{{37, v}, {14, p}, {75, code}}));
}

}  // namespace
}  // namespace TBX::TEST
