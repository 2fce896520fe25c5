// Job import of technical points with the memento, between two databases of one backend.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Projection.h"
#include "ODM_Transformations.h"
#include "ODM_OTS.h"
#include "ODM_Results.h"
#include "ODM_Job.h"
#include "ODM_JobImport.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TimeOrder.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

// "<code>" and whether the error's text holds the extra text.
std::string codeWith(const std::function<void()>& f, const std::string& extra) {
    // An error of another type than DbErrorC passes through and fails the calling test.
    try {
        f();
    } catch (const DbErrorC& e) {
        // The line break put before the extra text makes it match only at the start of a line. A
        // null source database gives "20003 with text"; the same code with other wording gives
        // "20003". The end of the line is not compared, so a caller may leave out the final line
        // break.
        return std::to_string(e.getCode()) + (e.getText().find("\n" + extra) != std::string::npos ? " with text" : "");
    }
    return "no error";
}

class JobImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The all-objects walk orders its streams by time (sort kinds 2 and 3).
        TestBackendC::instance().sortValue = [this](const d_ObjectC& o, uint32_t kind) -> double {
            // The flag is read at each comparison value asked for, so a test can switch the fault
            // on and off after the set-up.
            if (failSort) raiseError(30001, "injected fault\n", "", "test", __LINE__);
            return timeSortValue(o, kind);
        };
    }
    // Both databases are deleted while the backend still holds their records; the records are
    // dropped last.
    void TearDown() override {
        delete destination;
        delete source;
        TestBackendC::instance().reset();
    }
    template <class T>
    static d_RefC<T> ref(TestDbC* db, uint32_t key) {
        // The handle obtained here has to be given back, which happens once the id has been built
        // from it. The reference is made without looking anything up, so the key need not exist in
        // the database.
        DbHandleC* h = db->database->getDbHandle();
        const ObjectIdC id(h, EntityTraitsC<T>::classId, key);
        h->release();
        return d_RefC<T>(d_Ref_AnyC(id));
    }
    uint32_t point(uint32_t abstractKey, uint32_t applicationKey) {
        TechnicalPointC p;
        // Key 0 means none: the reference is then left as the constructor made it. The same holds
        // for the application.
        if (abstractKey) p.setAbstractPoint(ref<AbstractPointC>(source, abstractKey));
        if (applicationKey) p.setApplication(ref<ApplicationC>(source, applicationKey));
        return TestBackendC::instance().seed("mem", "S", p);
    }
    // Every reference of every destination object is null or names a destination object.
    void expectClosedDestination() {
        auto* db = TestBackendC::instance().findDatabase("mem", "D");
        ASSERT_NE(db, nullptr);
        // One handle serves for the whole walk: references are compared with it by pointer, and it
        // names the database when the stored keys are turned into ids.
        DbHandleC* h = destination->database->getDbHandle();
        std::vector<std::pair<uint32_t, uint32_t>> stored;  // the backend's maps change while loading
        for (auto& [classId, records] : db->records)
            for (auto& [key, record] : records) stored.emplace_back(classId, key);
        for (const auto& [classId, key] : stored) {
            // A transaction for each object keeps the loads apart. Nothing is changed, so it ends
            // with an abort.
            d_TransactionC t;
            t.begin();
            auto* o = dynamic_cast<EntityBaseC*>(d_Ref_AnyC(ObjectIdC(h, classId, key)).ptr());
            ASSERT_NE(o, nullptr);
            // Two things can go wrong in a copy and both are checked: a reference still carrying
            // the source's handle, and one naming an object that the destination does not hold.
            o->visitReferences([&](d_Ref_AnyC& r) {
                if (r.is_null()) return;
                EXPECT_EQ(r.peekOid().peekDbHandle(), h);
                EXPECT_NE(r.ptr(), nullptr);
            });
            t.abort();
        }
        h->release();
    }

    // Gives a seeded source object a set of the type with the entries, in a transaction.
    template <class T>
    void giveSet(uint32_t key, const char* type, const std::vector<std::pair<const char*, VariantC>>& entries,
                 bool second = false, uint32_t maxSize = GenericResultC::DEFAULT_MAX_SIZE) {
        // The object exists before its set is built, so an entry can refer to the object itself,
        // as the feature's set in seedRun does. The set is handed over to the object and not
        // deleted here.
        auto* set = new GenericResultC(type, maxSize);
        for (const auto& [k, v] : entries) set->setVariantInternal(k, v);
        d_TransactionC t;
        t.begin();
        T* o = ref<T>(source, key).ptr();
        // The choice is made at compile time because the call for a second set is written for
        // applications alone. For other types the argument second has no effect.
        if constexpr (std::is_same_v<T, ApplicationC>) {
            if (second) o->setSecondGenericResult(set);
            else o->setGenericResult(set);
        } else {
            o->setGenericResult(set);
        }
        t.commit();
    }
    // A job of one application run: see the test for what it holds.
    uint32_t seedRun() {
        // Objects are seeded from the inside out, since a reference needs the key that seed()
        // returns. Parts used by several owners, such as the vector, the target point and the
        // feature, are there to show that an import copies them once.
        auto& b = TestBackendC::instance();
        const uint32_t instrument = b.seed("mem", "S", InstrumentInfoC());
        // Five points are made in all. Four of them are expected in the destination; the set-up's
        // second point is the one that an application import leaves behind.
        const uint32_t station = point(0, 0), second = point(0, 0), target = point(0, 0);
        const uint32_t vecFirst = point(0, 0), vecSecond = point(0, 0);
        VectorC v;
        v.setFirstPoint(ref<TechnicalPointC>(source, vecFirst));
        v.setSecondPoint(ref<TechnicalPointC>(source, vecSecond));
        // The key is kept in the fixture because two sets refer to this vector: the application's
        // and that of the second point result.
        vector = b.seed("mem", "S", v);
        OTSInstrumentSetupC s;
        s.setStationPoint(ref<TechnicalPointC>(source, station));
        s.setSecondPoint(ref<TechnicalPointC>(source, second));
        s.setInstrumentInfo(ref<InstrumentInfoC>(source, instrument));
        const uint32_t setup = b.seed("mem", "S", s);
        ApplicationC a(u"run", 0, 15000);
        a.setInstrumentInfo(ref<InstrumentInfoC>(source, instrument));
        a.setOTSInstrumentSetup(ref<OTSInstrumentSetupC>(source, setup));
        const uint32_t app = b.seed("mem", "S", a);
        // Two entries are references that the import has to follow and redirect: the vector brings
        // its two end points along, and the point entry brings the target. The number is carried
        // over as a plain value.
        giveSet<ApplicationC>(app, "ApplRes", {{"_v", VariantC(VariantC::VT_VECTOR_REF, ref<VectorC>(source, vector))},
                                               {"pt", VariantC(VariantC::VT_TECHPOINT_REF, ref<TechnicalPointC>(source, target))},
                                               {"n", VariantC(VariantC::VT_LONG, int32_t(7))}});
        // The measurement is the one object that refers to this correction, so its copy shows that
        // the import follows the references of what is recorded under an application.
        const uint32_t correction = b.seed("mem", "S", OTSCorrectionC());
        OTSMeasurementC m;
        OTSMeasDataC d;
        // The measurement's time comes before the times 2.0 to 4.0 given to the other objects of
        // the run, so the walk ordered by time has distinct values to work with.
        d.m_dTime = 1.0;
        m.setMeasData(d);
        m.setOTSInstrumentSetup(ref<OTSInstrumentSetupC>(source, setup));
        m.setOTSCorrection(ref<OTSCorrectionC>(source, correction));
        m.setTechnicalPoint(ref<TechnicalPointC>(source, target));
        m.setApplication(ref<ApplicationC>(source, app));
        b.seed("mem", "S", m);
        FeatureC f;
        f.setApplication(ref<ApplicationC>(source, app));
        const uint32_t feature = b.seed("mem", "S", f);
        // A feature's set has the feature's smaller limit; this one refers back to the feature.
        giveSet<FeatureC>(feature, "FS", {{"self", VariantC(VariantC::VT_FEATURE_REF, ref<FeatureC>(source, feature))}},
                          false, FeatureC::GENERIC_RESULT_MAX_SIZE);
        // The prototype is taken by value, so time and application are set on a copy and one
        // helper serves several classes. The key of the stored object is returned for attaching a
        // set later.
        const auto child = [&](auto prototype, double time) {
            prototype.setTime(time);
            prototype.setApplication(ref<ApplicationC>(source, app));
            return b.seed("mem", "S", prototype);
        };
        PointResultC pr;
        pr.setTechnicalPoint(ref<TechnicalPointC>(source, target));
        const uint32_t result = child(pr, 2.0);
        // The set refers to the feature that the feature result below names too, so two separate
        // paths lead to one copy.
        giveSet<PointResultC>(result, "PR", {{"f", VariantC(VariantC::VT_FEATURE_REF, ref<FeatureC>(source, feature))}});
        const uint32_t reuse = child(PointResultC(), 2.5);
        giveSet<PointResultC>(reuse, "PR", {{"v", VariantC(VariantC::VT_VECTOR_REF, ref<VectorC>(source, vector))}});
        FeatureResultC fr;
        fr.setFeature(ref<FeatureC>(source, feature));
        child(fr, 3.0);
        // A free code under the application is left out by the import; the counts in the test
        // expect none of them.
        child(FreeCodeC(), 4.0);
        return app;
    }
    // The destination object of the class with the n-th smallest key.
    template <class T>
    T* loaded(size_t n = 0) {
        // The caller needs an open transaction, because the object is loaded through its
        // reference, and n must be below the number of stored objects: the iterator is moved
        // without a check.
        auto& records = TestBackendC::instance().findDatabase("mem", "D")->records[EntityTraitsC<T>::classId];
        auto it = records.begin();
        std::advance(it, n);
        return ref<T>(destination, it->first).ptr();
    }

    // While true, the backend's sort function raises 30001, which breaks off an import in the
    // middle of its walk.
    bool failSort = false;
    // Key of the vector in the source database, set by seedRun and read while the sets are built.
    uint32_t vector = 0;
    TestStorageEnvC env;
    // The databases are declared after the environment, so they are opened once it exists.
    // TearDown deletes them; the fixture's destructor does not.
    TestDbC* source = new TestDbC("S");
    TestDbC* destination = new TestDbC("D");
};

TEST_F(JobImportTest, TechnicalPointsWithTheirAbstractPointsOnce) {
    auto& b = TestBackendC::instance();
    const uint32_t shared = b.seed("mem", "S", AbstractPointC());
    const uint32_t app = b.seed("mem", "S", ApplicationC(u"run", 0, 15000));
    point(shared, app);
    point(shared, 0);
    point(0, 0);
    JobImportMementoC memento;
    // Two points of one abstract point copy it once; the application is not imported, so the
    // copies have none; a null abstract point stays null.
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 4u);
    // Three points and one shared abstract point make up the 4 returned above.
    EXPECT_EQ(b.recordCount("mem", "D", CID_TECHNICAL_POINT), 3u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_ABSTRACT_POINT), 1u);
    EXPECT_EQ(memento.size(), 4u);
    expectClosedDestination();
    // The same memento copies nothing again; a reset one copies everything again.
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 0u);
    // Resetting forgets the pairs but leaves the destination's objects alone, so the next run adds
    // a second set: 3 points become 6.
    JobC::resetImportMemento(&memento);
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 4u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_TECHNICAL_POINT), 6u);
    expectClosedDestination();
}

TEST_F(JobImportTest, ApplicationsWithEverythingRecordedUnderThem) {
    auto& b = TestBackendC::instance();
    seedRun();
    // This point belongs to no application and nothing refers to it, so the application import
    // passes it by. It is left for the point import further down.
    const uint32_t loose = point(0, 0);
    JobImportMementoC memento;
    // Application 1, its instrument 1, set-up with station 2, its set: vector with two points
    // and a point 4; contents: correction 1, measurement 1, point result with its set's
    // feature 2, a point result reusing the vector 1, feature result 1. No free code.
    EXPECT_EQ(JobC::importApplications(source->database, destination->database, &memento, nullptr, false), 14u);
    // The counts add up to the 14 returned above. The four points are the station, the two ends of
    // the vector and the target; the target is reached through the application's set and through
    // the measurement, yet copied once.
    const std::vector<std::pair<uint32_t, size_t>> counts = {
        {CID_APPLICATION, 1}, {CID_INSTRUMENT_INFO, 1}, {CID_OTS_INSTRUMENT_SETUP, 1}, {CID_TECHNICAL_POINT, 4},
        {CID_VECTOR, 1}, {CID_OTS_CORRECTION, 1}, {CID_OTS_CALIBRATION, 0}, {CID_OTS_MEASUREMENT, 1},
        {CID_POINT_RESULT, 2}, {CID_FEATURE, 1}, {CID_FEATURE_RESULT, 1}, {CID_FREE_CODE, 0}};
    for (const auto& [cid, n] : counts) EXPECT_EQ(b.recordCount("mem", "D", cid), n) << "class " << cid;
    expectClosedDestination();
    {
        d_TransactionC t;
        t.begin();
        ApplicationC* a = loaded<ApplicationC>();
        ASSERT_NE(a->peekGenericResult(), nullptr);
        EXPECT_STREQ(a->peekGenericResult()->getResultType(), "ApplRes");
        // All three entries arrive, the plain number as well as the two references.
        EXPECT_EQ(a->peekGenericResult()->getEntryCount(), 3u);
        EXPECT_EQ(a->peekSecondGenericResult(), nullptr);
        OTSInstrumentSetupC* s = a->getOTSInstrumentSetup().ptr();
        EXPECT_FALSE(s->getStationPoint().is_null());
        // The source set-up has a second point. It is not imported with the application, so the
        // copy's reference is null and does not point back into the source.
        EXPECT_TRUE(s->getSecondPoint().is_null());
        OTSMeasurementC* m = loaded<OTSMeasurementC>();
        EXPECT_TRUE(m->getOTSCalibration().is_null());
        // Comparing pointers works because both paths lead to the same loaded object within one
        // transaction.
        EXPECT_EQ(m->getApplication().ptr(), a);
        // Every variant reference names a destination object of its class.
        DbHandleC* h = destination->database->getDbHandle();
        // The two point results may have been stored in either order, so the loop looks at the
        // type of the entry to tell the feature from the vector.
        for (size_t n : {0u, 1u}) {
            GenericResultC* set = loaded<PointResultC>(n)->peekGenericResult();
            ASSERT_NE(set, nullptr);
            EXPECT_STREQ(set->getResultType(), "PR");  // the copy keeps the source's type
            // One more than the longest key name leaves room for the terminating zero.
            char k[GenericResultC::MAX_KEY_NAME_SIZE + 1];
            VariantC v;
            ASSERT_TRUE(set->getFirstVariant(k, v));
            d_Ref_AnyC r;
            if (v.getType() == VariantC::VT_FEATURE_REF) {
                d_RefC<FeatureC> f;
                v.getReference(f);
                r = f;
            } else {
                d_RefC<VectorC> vec;
                v.getReference(vec);
                r = vec;
            }
            EXPECT_EQ(r.peekOid().peekDbHandle(), h);
            EXPECT_NE(r.ptr(), nullptr);
        }
        GenericResultC* own = loaded<FeatureC>()->peekGenericResult();
        ASSERT_NE(own, nullptr);
        VariantC self;
        ASSERT_TRUE(own->getVariant("self", self));
        // The feature's set refers to the feature itself. The reference in the copy has to lead to
        // the copied feature, so the pair must be known by the time the entries are redirected.
        d_RefC<FeatureC> back;
        self.getReference(back);
        EXPECT_EQ(back.ptr(), loaded<FeatureC>());
        h->release();
        t.abort();
    }
    // The same memento copies nothing; points imported afterwards copy only the set-up's
    // second point and the point outside the run.
    EXPECT_EQ(JobC::importApplications(source->database, destination->database, &memento, nullptr, false), 0u);
    // The source holds six points. Four already have their pairs from the application import,
    // which leaves the set-up's second point and the loose one.
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 2u);
    d_Ref_AnyC copied;
    memento.findNewRef(ref<TechnicalPointC>(source, loose), copied);
    EXPECT_FALSE(copied.is_null());
    JobC::resetImportMemento(&memento);
    // Without its pairs the memento no longer recognises anything, so the whole run is copied a
    // second time and the destination then holds two applications.
    EXPECT_EQ(JobC::importApplications(source->database, destination->database, &memento, nullptr, false), 14u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_APPLICATION), 2u);
    expectClosedDestination();
}

TEST_F(JobImportTest, RetryAfterAFaultCopiesNothingTwice) {
    auto& b = TestBackendC::instance();
    seedRun();
    JobImportMementoC memento;
    // The contents walk fails after the application, its set-up and sets were committed.
    failSort = true;
    EXPECT_EQ(codeOf([&] { JobC::importApplications(source->database, destination->database, &memento, nullptr, false); }),
              30001);
    failSort = false;
    // What was committed before the fault stays in the destination and in the memento, while the
    // measurement, reached by the broken walk, is missing.
    EXPECT_EQ(b.recordCount("mem", "D", CID_APPLICATION), 1u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_OTS_MEASUREMENT), 0u);
    // The application already has its pair, so the second call copies nothing at all, the contents
    // cut off by the fault included.
    EXPECT_EQ(JobC::importApplications(source->database, destination->database, &memento, nullptr, false), 0u);
    for (uint32_t cid : {CID_APPLICATION, CID_INSTRUMENT_INFO, CID_OTS_INSTRUMENT_SETUP, CID_VECTOR})
        EXPECT_EQ(b.recordCount("mem", "D", cid), 1u) << "class " << cid;
    // Station, vector ends and target came with the set-up and the application's set, before the
    // walk of the contents began.
    EXPECT_EQ(b.recordCount("mem", "D", CID_TECHNICAL_POINT), 4u);
    expectClosedDestination();
}

TEST_F(JobImportTest, TransformationSetsWithSharedParts) {
    auto& b = TestBackendC::instance();
    // The references are declared outside the block so that they outlive the transaction which
    // creates the objects.
    d_RefC<TransformationSetC> first, second;
    d_RefC<TransformationC> shared;
    {
        // Set 1: ellipsoid, projection, no models; transformation 1 a hybrid of (shared, B) and
        // transformation 3 a hybrid of (shared, C); a pair on the shared one and on hybrid 1.
        // Set 2: the same ellipsoid and the shared transformation.
        d_DatabaseC* db = source->database;
        d_TransactionC t;
        t.begin();
        auto* ellipsoid = new (db) EllipsoidC();
        auto* a = new (db) TransformationC(u"A", 0, 0, nullptr);
        auto* bt = new (db) TransformationC(u"B", 0, 0, nullptr);
        auto* c = new (db) TransformationC(u"C", 0, 0, nullptr);
        // A checkpoint writes what has been made so far and keeps the transaction open, so the
        // pointers stay usable for the next step. The parts are written before the hybrids and
        // sets that refer to them.
        t.checkpoint();
        shared = d_RefC<TransformationC>(a);
        // The parameter object is a local one passed by address, and it is gone when the lambda
        // returns. Shared is the first part of each hybrid; the argument supplies the second.
        const auto hybrid = [&](TransformationC* other) {
            Hybrid3dTrfParamC p;
            p.setTransformation1(shared);
            p.setTransformation2(d_RefC<TransformationC>(other));
            return new (db) TransformationC(u"H", 0, 0, &p);
        };
        auto* h1 = hybrid(bt);
        auto* h3 = hybrid(c);
        auto* s1 = new (db) TransformationSetC();
        s1->setEllipsoid(d_RefC<EllipsoidC>(ellipsoid));
        s1->setProjection(d_RefC<ProjectionC>(new (db) ProjectionC()));
        auto* s2 = new (db) TransformationSetC();
        s2->setEllipsoid(d_RefC<EllipsoidC>(ellipsoid));
        s2->setTransformation1(shared);
        t.checkpoint();
        s1->setTransformation1(d_RefC<TransformationC>(h1));
        s1->setTransformation3(d_RefC<TransformationC>(h3));
        // One pair hangs on the shared transformation and one on the first hybrid. The pairs refer
        // to their transformations, not the other way round, so an import has to look for them.
        for (TransformationC* owner : {a, h1}) {
            auto* pair = new (db) ControlPointPairC();
            pair->setTransformation(d_RefC<TransformationC>(owner));
        }
        t.checkpoint();
        first = d_RefC<TransformationSetC>(s1);
        second = d_RefC<TransformationSetC>(s2);
        t.commit();
    }
    JobImportMementoC memento;
    // A missing destination is an error, while a null set in the next line is accepted and copies
    // nothing.
    EXPECT_EQ(codeOf([&] { JobC::importTransformationSet(first, nullptr, &memento); }), 20033);
    EXPECT_EQ(JobC::importTransformationSet(d_RefC<TransformationSetC>(), destination->database, &memento), 0u);
    // Set, ellipsoid, projection, hybrids 1 and 3, shared, B, C and two pairs.
    EXPECT_EQ(JobC::importTransformationSet(first, destination->database, &memento), 10u);
    // The second set reuses the ellipsoid and the shared transformation.
    EXPECT_EQ(JobC::importTransformationSet(second, destination->database, &memento), 1u);
    EXPECT_EQ(JobC::importTransformationSet(second, destination->database, &memento), 0u);
    // These totals cover both imports: 10 objects from the first and the second set by itself, 11
    // together. The five transformations are A, B, C and the two hybrids.
    const std::vector<std::pair<uint32_t, size_t>> counts = {
        {CID_TRANSFORMATION_SET, 2}, {CID_ELLIPSOID, 1}, {CID_PROJECTION, 1}, {CID_GEOID_MODEL, 0},
        {CID_LGRM_MODEL, 0}, {CID_TRANSFORMATION, 5}, {CID_CONTROL_POINT_PAIR, 2}};
    for (const auto& [cid, n] : counts) EXPECT_EQ(b.recordCount("mem", "D", cid), n) << "class " << cid;
    expectClosedDestination();
    d_TransactionC t;
    t.begin();
    d_Ref_AnyC sharedCopy;
    memento.findNewRef(shared, sharedCopy);
    ASSERT_FALSE(sharedCopy.is_null());
    for (size_t n : {0u, 1u}) {
        TransformationSetC* s = loaded<TransformationSetC>(n);
        // The order of the two copies by key is not assumed. The second set has no third
        // transformation, which tells them apart.
        if (s->getTransformation3().is_null()) {  // the second set
            EXPECT_EQ(s->getTransformation1().ptr(), sharedCopy.ptr());
            continue;
        }
        // The source leaves this place empty, and the copy has to keep the gap and not move the
        // third transformation up.
        EXPECT_TRUE(s->getTransformation2().is_null());
        for (const d_RefC<TransformationC>& h : {s->getTransformation1(), s->getTransformation3()}) {
            // The parameter comes back as its base type; a null result of the cast would mean that
            // the copy has lost its hybrid kind.
            const auto* p = dynamic_cast<const Hybrid3dTrfParamC*>(h.ptr()->getTransformationParam());
            ASSERT_NE(p, nullptr);
            // Both hybrids have to end at the one copy that the memento knows. Comparing pointers
            // would reveal a second copy of equal content.
            EXPECT_EQ(p->getTransformation1().ptr(), sharedCopy.ptr());
            EXPECT_NE(p->getTransformation2().ptr(), nullptr);
        }
    }
    t.abort();
    d_TransactionC outer;
    outer.begin();
    // With the pairs forgotten there would be ten objects to copy again, so the refusal below
    // comes from the caller's open transaction and not from a lack of work.
    JobC::resetImportMemento(&memento);
    EXPECT_EQ(codeOf([&] { JobC::importTransformationSet(first, destination->database, &memento); }), 20048);
    outer.abort();
}

TEST_F(JobImportTest, ArgumentChecksAndTheMemento) {
    JobImportMementoC memento;
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(nullptr, destination->database, &memento, nullptr, false); },
                       "The pointer to the source database is NULL.\n"),
              "20003 with text");
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(source->database, nullptr, &memento, nullptr, false); },
                       "The pointer to the destination database is NULL.\n"),
              "20003 with text");
    // Asking for codes along with the points is refused with 20001. The wording is compared as it
    // stands, so a change to the message has to be made here too.
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, true); },
                       "Importing Codes ist not yet implemented. Sorry.\n"),
              "20001 with text");
    // One stored point gives the import something to copy, so the count of zero below shows that
    // it was refused before writing.
    point(0, 0);
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(codeOf([&] { JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false); }),
              20048);
    t.abort();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "D", CID_TECHNICAL_POINT), 0u);

    // findNewRef clears its output; addRefPair keeps the first pair.
    const d_Ref_AnyC a = ref<TechnicalPointC>(source, 1), x = ref<TechnicalPointC>(destination, 7),
                     y = ref<TechnicalPointC>(destination, 8);
    // The output starts with a reference in it, so that the clearing by a failed search can be
    // seen. The memento works on ids alone here: no point was stored under keys 7 and 8 of the
    // destination.
    d_Ref_AnyC out = y;
    memento.findNewRef(a, out);
    EXPECT_TRUE(out.is_null());
    memento.addRefPair(a, x);
    // The second pair for the same source object is ignored and the search still gives x.
    // Replacing it would split references between two copies.
    memento.addRefPair(a, y);
    memento.findNewRef(a, out);
    EXPECT_EQ(out.peekOid(), x.peekOid());
}

}  // namespace

// Codes match by content: a group by name, a descriptor by short cut, or by code id and
// intended use (walking on while the code id is equal); all else is copied.
TEST_F(JobImportTest, CodesMatchByContentOrAreCopied) {
    auto& b = TestBackendC::instance();
    // This takes the place of the fixture's time order. Groups sort by name and descriptors by
    // code id, or by short cut for sort kind 4, which brings equal code ids together; other
    // objects fall back to their key.
    b.sortValue = [](const d_ObjectC& o, uint32_t kind) -> SortValueT {
        if (const auto* g = dynamic_cast<const CodeGroupC*>(&o)) return std::u16string(g->getName());
        if (const auto* d = dynamic_cast<const CodeDescriptorC*>(&o)) {
            if (kind == 4) return static_cast<double>(d->getShortCut());
            return std::u16string(d->getCodeId());
        }
        return static_cast<double>(o.peekOid().getKey());
    };
    // Group 0 and short cut 0 mean that the value is not set. The database is needed just to build
    // the group's reference, so it has to be the one the descriptor is seeded into. The second
    // value of 5.0 is there to be checked on a copy.
    const auto descriptor = [](const char16_t* id, uint32_t use, uint32_t group, TestDbC* db, uint32_t shortCut) {
        CodeDescriptorC d(id);
        d.setIntendedUseKind(use);
        d.setSecondValue(5.0);
        if (group) d.setCodeGroup(ref<CodeGroupC>(db, group));
        if (shortCut) d.setShortCut(shortCut);
        return d;
    };
    // Destination: group "Trees"; "ELM" holding short cut 7; "PINE" for uses 1 and 2; "FIR" for use 3.
    const uint32_t trees = b.seed("mem", "D", CodeGroupC(u"Trees"));
    b.seed("mem", "D", descriptor(u"ELM", 1, 0, destination, 7));
    b.seed("mem", "D", descriptor(u"PINE", 1, 0, destination, 0));
    const uint32_t pine2 = b.seed("mem", "D", descriptor(u"PINE", 2, 0, destination, 0));
    b.seed("mem", "D", descriptor(u"FIR", 3, 0, destination, 0));
    // Source: groups "Trees" and "Roads"; OAK (Trees, two attribute descriptors), ASH (short
    // cut 7), PINE use 2, FIR use 1, LANE (Roads).
    const uint32_t sTrees = b.seed("mem", "S", CodeGroupC(u"Trees"));
    const uint32_t sRoads = b.seed("mem", "S", CodeGroupC(u"Roads"));
    const uint32_t oak = b.seed("mem", "S", descriptor(u"OAK", 1, sTrees, source, 0));
    const uint32_t ash = b.seed("mem", "S", descriptor(u"ASH", 1, 0, source, 7));
    const uint32_t pine = b.seed("mem", "S", descriptor(u"PINE", 2, 0, source, 0));
    const uint32_t fir = b.seed("mem", "S", descriptor(u"FIR", 1, 0, source, 0));
    const uint32_t lane = b.seed("mem", "S", descriptor(u"LANE", 1, sRoads, source, 0));
    for (const char16_t* name : {u"Height", u"Species"}) {
        // Both attribute descriptors carry a number and the matching flag, so the checks at the
        // end can tell a dropped value from one that was absent in the source.
        CodeAttributeDescriptorC a(name);
        a.setCodeDescriptor(ref<CodeDescriptorC>(source, oak));
        a.setFourthValue(VariantC(VariantC::VT_LONG, int32_t(3)));
        a.setFlags(CodeAttributeDescriptorC::FLAG_FOURTH, 0);
        b.seed("mem", "S", a);
    }

    JobImportMementoC memento;
    // The counters start at 9 to show that even a call that fails on its arguments sets them to
    // zero.
    uint32_t copied = 9, matched = 9;
    EXPECT_EQ(codeWith([&] { JobC::importCodes(nullptr, destination->database, &memento, &copied, &matched, nullptr); },
                       "The pointer to the source database is NULL."), "20003 with text");
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(codeWith([&] { JobC::importCodes(source->database, nullptr, &memento, &copied, &matched, nullptr); },
                       "The pointer to the destination database is NULL."), "20003 with text");

    // Roads; OAK with its two attribute descriptors; FIR; LANE.
    EXPECT_EQ(JobC::importCodes(source->database, destination->database, &memento, &copied, &matched, nullptr), 6u);
    EXPECT_EQ(copied, 3u);   // OAK, FIR, LANE
    EXPECT_EQ(matched, 2u);  // ASH by its short cut, PINE by code id and use
    // The destination's own "Trees" is used and "Roads" is added. Groups count in neither copied
    // nor matched, which cover descriptors.
    EXPECT_EQ(b.recordCount("mem", "D", CID_CODE_GROUP), 2u);
    // Four descriptors were there and three are added. FIR is among them although its code id
    // exists already, because the one in the destination is for use 3 and the source's for use 1.
    EXPECT_EQ(b.recordCount("mem", "D", CID_CODE_DESCRIPTOR), 7u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_CODE_ATTRIBUTE_DESCRIPTOR), 2u);
    expectClosedDestination();

    d_TransactionC t;
    t.begin();
    // Gives the destination's object for a source object, or a null reference if the memento has
    // no pair for it.
    const auto counterpart = [&](const d_Ref_AnyC& from) {
        d_Ref_AnyC to;
        memento.findNewRef(from, to);
        return to;
    };
    EXPECT_EQ(counterpart(ref<CodeGroupC>(source, sTrees)).peekOid().getKey(), trees);
    // Two descriptors in the destination are called PINE. The search passes the one for use 1 and
    // settles on the one for use 2.
    EXPECT_EQ(counterpart(ref<CodeDescriptorC>(source, pine)).peekOid().getKey(), pine2);
    // Short cut 7 belongs to ELM in the destination, so ASH is counted as matched, yet no pair is
    // recorded: the two are different codes that merely share a short cut.
    EXPECT_TRUE(counterpart(ref<CodeDescriptorC>(source, ash)).is_null());
    const d_RefC<CodeDescriptorC> oakCopy(counterpart(ref<CodeDescriptorC>(source, oak)));
    ASSERT_FALSE(oakCopy.is_null());
    // The source has 5.0 here; the value is not carried over to the copy.
    EXPECT_EQ(oakCopy->getSecondValue(), 0.0);
    // The copied descriptor refers to the group that was already in the destination, so matching a
    // group has to record a pair just as copying one does.
    EXPECT_EQ(oakCopy->getCodeGroup().peekOid().getKey(), trees);
    d_IteratorC<d_RefC<CodeAttributeDescriptorC>> attributes;
    oakCopy->getCodeAttributeDescriptorSet().select(nullptr, attributes);
    int n = 0;
    for (; attributes.not_done(); attributes.advance(), ++n) {
        const d_RefC<CodeAttributeDescriptorC> a = attributes.get_element();
        // The flag and the number 3 set in the source are both gone, so the copy does not claim a
        // value that it lacks.
        EXPECT_EQ(a->getFlags() & CodeAttributeDescriptorC::FLAG_FOURTH, 0u);
        EXPECT_EQ(a->getFourthValue().getType(), VariantC::VT_EMPTY);
    }
    EXPECT_EQ(n, 2);
    const d_RefC<CodeDescriptorC> laneCopy(counterpart(ref<CodeDescriptorC>(source, lane)));
    const d_RefC<CodeGroupC> roadsCopy(counterpart(ref<CodeGroupC>(source, sRoads)));
    ASSERT_FALSE(roadsCopy.is_null());
    // LANE's group had no match, so the reference has to lead to the new copy of "Roads".
    EXPECT_EQ(laneCopy->getCodeGroup().peekOid().getKey(), roadsCopy.peekOid().getKey());
    EXPECT_FALSE(counterpart(ref<CodeDescriptorC>(source, fir)).is_null());
    t.commit();

    // Again with the same memento: only the skipped short cut is tried (and skipped) again.
    EXPECT_EQ(JobC::importCodes(source->database, destination->database, &memento, &copied, &matched, nullptr), 0u);
    EXPECT_EQ(copied, 0u);
    // ASH is the one left without a pair, so it is looked up and matched by its short cut once
    // more; the other descriptors are recognised from the memento and not counted.
    EXPECT_EQ(matched, 1u);
}
