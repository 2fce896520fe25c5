// Sort orders on a job file. Per entity and sort kind, in both directions, the attributes the
// kind lists, read back through the getters, are monotone: ties in any order, texts in one
// ASCII case (the store orders texts by their bytes), references by the referenced object's
// key. Kind 0 is the record-number
// order, which direction 1 reverses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbSortCriterion.h"

namespace ODM::TEST {
namespace {

using PartT = std::variant<int64_t, double, std::u16string>;
using KeyT = std::vector<PartT>;

PartT text(const char16_t* s) { return std::u16string(s ? s : u""); }
PartT text(const char* s) {
    std::u16string t;
    for (; s && *s; ++s) t.push_back(static_cast<unsigned char>(*s));
    return text(t.c_str());
}
template <class Ref>
PartT keyOf(const Ref& ref) {
    return static_cast<int64_t>(ref.getObjectKey());
}
PartT num(double v) { return v; }
PartT num(int64_t v) { return v; }

// The collection wrappers of an entity wrapper.
template <class W>
struct CollOfT;
#define ODM_TEST_COLL(stem)                                \
    template <>                                            \
    struct CollOfT<Db##stem##C> {                          \
        using Extent = Db##stem##ExtentC;                  \
        using Iter = Db##stem##IteratorC;                  \
        using Sort = Db##stem##SortCriterionC;             \
        using Ref = Db##stem##RefC;                        \
    };
ODM_TEST_COLL(TechnicalPoint)
ODM_TEST_COLL(Application)
ODM_TEST_COLL(PointResult)
ODM_TEST_COLL(Vector)
ODM_TEST_COLL(OTSMeasurement)
ODM_TEST_COLL(InstrumentInfo)
ODM_TEST_COLL(OTSInstrumentSetup)
ODM_TEST_COLL(OTSCalibration)
ODM_TEST_COLL(OTSCorrection)
ODM_TEST_COLL(Ellipsoid)
ODM_TEST_COLL(GeoidModel)
ODM_TEST_COLL(LGRMModel)
ODM_TEST_COLL(ControlPointPair)
ODM_TEST_COLL(Transformation)
ODM_TEST_COLL(TransformationSet)
ODM_TEST_COLL(Projection)
ODM_TEST_COLL(Feature)
ODM_TEST_COLL(FeatureRelation)
ODM_TEST_COLL(FeatureResult)
ODM_TEST_COLL(FreeCode)
ODM_TEST_COLL(GpsReferenceStation)
#undef ODM_TEST_COLL

template <class W>
struct KindT {
    int32_t kind;
    std::function<KeyT(W&)> key;
};

// Objects are made with values of a permutation with ties, so that no order is the order of
// making.
constexpr int N = 6;
int perm(int i) { return (i * 5 + 2) % N; }  // 2 1 0 5 4 3
int tie(int i) { return perm(i) / 2; }       // 1 0 0 2 2 1

// A technical point on its own abstract point (the store refuses one without).
DbTechnicalPointC* pointOf(DbDatabaseC& db, int i) {
    DbAbstractPointC* a = DbAbstractPointC::create(db);
    const char16_t id[] = {u'P', static_cast<char16_t>(u'0' + perm(i)), 0};
    a->setPointId(id);
    DbTechnicalPointC* t = DbTechnicalPointC::create(db);
    t->setAbstractPoint(DbAbstractPointRefC(a));
    return t;
}

class SortOrdersTest : public ApiStoreFixture {
public:
    // Makes objects in a write transaction on the job, commits and reopens it for reading.
    void write(const std::function<void(DbDatabaseC&)>& fill) {
        transaction->abort();
        database->close();
        database->open(JOB, 2);
        d_TransactionC t;
        t.begin();
        fill(*database);
        t.commit();
        database->close();
        database->open(JOB, 1);
        transaction->begin(false, true);
    }

    template <class W>
    void expectOrders(size_t count, const std::vector<KindT<W>>& kinds) {
        using C = CollOfT<W>;
        typename C::Extent extent(*database, true);
        auto walk = [&](int32_t kind, uint32_t direction, const std::function<KeyT(W&)>& key) {
            const typename C::Sort sort(direction, kind);
            typename C::Iter it;
            extent.select(&sort, it);
            std::vector<KeyT> got;
            for (typename C::Ref r; it.next(r);) got.push_back(key(*r.operator->()));
            return got;
        };
        const auto byKey = [](W& w) { return KeyT{static_cast<int64_t>(w.getObjectKey())}; };
        std::vector<KeyT> forward = walk(0, 0, byKey), backward = walk(0, 1, byKey);
        EXPECT_EQ(forward.size(), count) << W::SOURCE;
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward) << W::SOURCE << ": kind 0";
        for (const KindT<W>& k : kinds)
            for (const uint32_t direction : {0u, 1u}) {
                const std::vector<KeyT> got = walk(k.kind, direction, k.key);
                ASSERT_EQ(got.size(), count) << W::SOURCE << " kind " << k.kind << " direction " << direction;
                for (size_t i = 1; i < got.size(); ++i) {
                    const bool ok = direction == 0 ? !(got[i] < got[i - 1]) : !(got[i - 1] < got[i]);
                    EXPECT_TRUE(ok) << W::SOURCE << " kind " << k.kind << " direction " << direction << " at " << i;
                }
            }
    }
};

TEST_F(SortOrdersTest, ApplicationsVectorsStationsAndTotalStationRecords) {
    write([](DbDatabaseC& db) {
        std::vector<DbTechnicalPointC*> points;
        std::vector<DbApplicationC*> applications;
        for (int i = 0; i < N; ++i) {
            DbApplicationC* a = DbApplicationC::create(db);
            // A stored application is found by its id and number: each gets its own.
            const char16_t id[] = {u'A', static_cast<char16_t>(u'0' + i), 0};
            a->setApplId(id);
            a->setVersion(static_cast<uint32_t>(i + 1));
            a->setApplicationType(static_cast<uint32_t>(15000 + 10 * tie(i)));
            a->setDoubleAttr(1.5 * perm(i));
            applications.push_back(a);
            points.push_back(pointOf(db, i));
        }
        for (int i = 0; i < N; ++i) {
            DbVectorC* v = DbVectorC::create(db);
            const char16_t id[] = {u'V', static_cast<char16_t>(u'0' + perm(i)), 0};
            v->setVectorId(id);
            DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(db);
            s->setKind(static_cast<uint16_t>(300 * tie(i)));
            // A measurement names its application, set-up, calibration, correction and target
            // point; a set-up its station and instrument, a calibration its instrument.
            DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(db);
            DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(db);
            setup->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
            setup->setStationPoint(DbTechnicalPointRefC(points[static_cast<size_t>(i)]));
            DbOTSCalibrationC* calibration = DbOTSCalibrationC::create(db);
            calibration->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
            DbOTSCorrectionC* correction = DbOTSCorrectionC::create(db);
            DbOTSMeasurementC* m = DbOTSMeasurementC::create(db);
            m->setTargetPoint(DbTechnicalPointRefC(points[static_cast<size_t>(perm(i))]));
            m->setApplication(DbApplicationRefC(applications[static_cast<size_t>(tie(i))]));
            m->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
            m->setOTSCalibration(DbOTSCalibrationRefC(calibration));
            m->setOTSCorrection(DbOTSCorrectionRefC(correction));
            OTSMeasDataC data;
            data.m_dTime = 10.0 - perm(i);
            m->setMeasData(SDI::OTSMeasDataC(data));
        }
    });
    expectOrders<DbApplicationC>(N, {{1, [](DbApplicationC& a) { return KeyT{num(int64_t{a.getApplicationType()})}; }},
                                     {2, [](DbApplicationC& a) { return KeyT{num(a.getDoubleAttr())}; }}});
    expectOrders<DbVectorC>(N, {{1, [](DbVectorC& v) { return KeyT{text(v.getVectorId())}; }}});
    expectOrders<DbGpsReferenceStationC>(
        N, {{1, [](DbGpsReferenceStationC& s) { return KeyT{num(int64_t{s.getKind()})}; }}});
    expectOrders<DbOTSMeasurementC>(
        N, {{1, [](DbOTSMeasurementC& m) { return KeyT{keyOf(m.getTargetPoint())}; }},
            {2, [](DbOTSMeasurementC& m) {
                 return KeyT{keyOf(m.getApplication()), num(m.getMeasData().GetImpl()->m_dTime)};
             }}});
    expectOrders<DbInstrumentInfoC>(N, {});
    expectOrders<DbOTSInstrumentSetupC>(N, {});
    expectOrders<DbOTSCalibrationC>(N, {});
    expectOrders<DbOTSCorrectionC>(N, {});
}

}  // namespace
}  // namespace ODM::TEST
