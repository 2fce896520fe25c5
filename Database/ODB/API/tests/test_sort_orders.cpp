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

// A null text becomes an empty one, so getters that return null and getters that return "" give
// the same key part.
PartT text(const char16_t* s) { return std::u16string(s ? s : u""); }
// Widens narrow texts, such as the role names, to the same part type as the wide ones. The cast to
// unsigned char keeps the byte order: where char is signed, byte 0xE4 would otherwise widen to
// 0xFFE4 instead of 0x00E4 and sort after everything else.
PartT text(const char* s) {
    std::u16string t;
    for (; s && *s; ++s) t.push_back(static_cast<unsigned char>(*s));
    return text(t.c_str());
}
// Stands for a referenced object in a sort key. Object keys are unsigned 32-bit numbers, so
// int64_t holds each of them without a change of sign.
template <class Ref>
PartT keyOf(const Ref& ref) {
    return static_cast<int64_t>(ref.getObjectKey());
}
// Integers and doubles stay separate alternatives because a variant compares the alternative first
// and the value second; a given position in a key must therefore have the same type for all
// objects. Callers convert to int64_t themselves: a uint32_t argument would be ambiguous between
// the two overloads.
PartT num(double v) { return v; }
PartT num(int64_t v) { return v; }

// The collection wrappers of an entity wrapper.
template <class W>
struct CollOfT;
// Builds all names from the stem: Feature yields CollOfT<DbFeatureC> with DbFeatureExtentC,
// DbFeatureIteratorC, DbFeatureSortCriterionC and DbFeatureRefC. The general template has no body,
// so calling expectOrders for an entity without a row here fails to compile.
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
ODM_TEST_COLL(CodeGroup)
ODM_TEST_COLL(RoadStationing)
ODM_TEST_COLL(RoadStationEquation)
ODM_TEST_COLL(RoadSuperElevation)
ODM_TEST_COLL(RoadPathStation)
ODM_TEST_COLL(CodeDescriptor)
ODM_TEST_COLL(CodeInstance)
ODM_TEST_COLL(CodeAttributeDescriptor)
ODM_TEST_COLL(CodeAttributeInstance)
ODM_TEST_COLL(GpsReferenceStation)
ODM_TEST_COLL(ImgPanorama)
ODM_TEST_COLL(ImgChipWindow)
ODM_TEST_COLL(ImgInteriorOrientation)
ODM_TEST_COLL(ImgCameraCalibration)
ODM_TEST_COLL(ImgImage)
ODM_TEST_COLL(ImgImageInstance)
ODM_TEST_COLL(ImgPanoramaInstance)
ODM_TEST_COLL(Scan)
ODM_TEST_COLL(JobAttachment)
#undef ODM_TEST_COLL

template <class W>
struct KindT {
    // The number passed to the sort criterion, with the function that reads the values this kind
    // sorts by. The most significant value must come first, because vectors compare element by
    // element from the front.
    int32_t kind;
    std::function<KeyT(W&)> key;
};

// Objects are made with values of a permutation with ties, so that no order is the order of
// making, and an entity's kinds take values (the permutation, its reverse, its ties, i % 2,
// i % 3, i / 2) so that no kind's order is another's: a kind on the wrong key fails.
constexpr int N = 6;
// 5 and 6 have no common factor, so each value from 0 to 5 occurs exactly once; for i = 3, 17 % 6
// = 5.
int perm(int i) { return (i * 5 + 2) % N; }  // 2 1 0 5 4 3
// Each value occurs twice. A list sorted by perm is also sorted by tie, so the two cannot tell a
// pair of kinds apart in the same direction; where that matters, one attribute takes the reverse
// of perm or a value made from i.
int tie(int i) { return perm(i) / 2; }       // 1 0 0 2 2 1

// A technical point on its own abstract point (the store refuses one without).
DbTechnicalPointC* pointOf(DbDatabaseC& db, int i) {
    // The id is one letter and one digit, P2 for i = 0. A single digit suffices as long as N is at
    // most 10, and it keeps the order of the texts equal to the order of the numbers.
    DbAbstractPointC* a = DbAbstractPointC::create(db);
    const char16_t id[] = {u'P', static_cast<char16_t>(u'0' + perm(i)), 0};
    a->setPointId(id);
    DbTechnicalPointC* t = DbTechnicalPointC::create(db);
    t->setAbstractPoint(DbAbstractPointRefC(a));
    return t;
}

// A test calls write once and then expectOrders per entity. The checks read the reopened job, so
// what they see has been through the file.
class SortOrdersTest : public ApiStoreFixture {
public:
    // Makes objects in a write transaction on the job, commits and reopens it for reading.
    void write(const std::function<void(DbDatabaseC&)>& fill) {
        // The whole fill runs in one transaction, which lets it keep raw pointers to earlier
        // objects in vectors and link later objects to them.
        writeJob([&](d_TransactionC&) { fill(*database); });
    }

    // Walks the extent once per kind and direction and checks the sequence of keys read back. The
    // expected sequence is never written down: neighbours are compared instead, so objects with
    // equal keys may come in any order. With an empty list of kinds, the count and kind 0 are
    // still checked.
    template <class W>
    void expectOrders(size_t count, const std::vector<KindT<W>>& kinds) {
        using C = CollOfT<W>;
        typename C::Extent extent(*database, true);
        auto walk = [&](int32_t kind, uint32_t direction, const std::function<KeyT(W&)>& key) {
            // The criterion takes the direction first and the kind second. Both are plain
            // integers, so swapping them would compile.
            const typename C::Sort sort(direction, kind);
            typename C::Iter it;
            extent.select(&sort, it);
            std::vector<KeyT> got;
            // The key is computed while r still refers to the object. It holds copies of the
            // values, so nothing depends on the object once next moves on.
            for (typename C::Ref r; it.next(r);) got.push_back(key(*r.operator->()));
            return got;
        };
        // Kind 0 is checked through the object key, which differs for every object. Without ties
        // the two directions must mirror each other exactly: 1 2 3 against 3 2 1.
        const auto byKey = [](W& w) { return KeyT{num(static_cast<int64_t>(w.getObjectKey()))}; };
        std::vector<KeyT> forward = walk(0, 0, byKey), backward = walk(0, 1, byKey);
        EXPECT_EQ(forward.size(), count) << W::SOURCE;
        // After the reversal both lists must be equal, which also covers the length of the
        // backward walk; the count above looks at the forward one.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward) << W::SOURCE << ": kind 0";
        for (const KindT<W>& k : kinds)
            for (const uint32_t direction : {0u, 1u}) {
                // Each walk selects anew with its own criterion, so the second direction does not
                // depend on the state the first one left behind.
                const std::vector<KeyT> got = walk(k.kind, direction, k.key);
                // A wrong count ends this call, and the remaining kinds of the entity are skipped;
                // the test itself goes on with its next entity.
                ASSERT_EQ(got.size(), count) << W::SOURCE << " kind " << k.kind << " direction " << direction;
                for (size_t i = 1; i < got.size(); ++i) {
                    // A step fails only if it goes strictly the wrong way. Ascending, 0 0 1 passes
                    // and 0 2 1 fails at 2. The descending test swaps the operands rather than
                    // using another operator, so ties pass there too.
                    const bool ok = direction == 0 ? !(got[i] < got[i - 1]) : !(got[i - 1] < got[i]);
                    EXPECT_TRUE(ok) << W::SOURCE << " kind " << k.kind << " direction " << direction << " at " << i;
                }
            }
    }
};

// Applications and points are made first because the records of the second loop refer to them by
// index. That loop makes one instrument, set-up, calibration and correction per measurement, which
// is why these four also count N.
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
            // Types run 15010, 15000, 15000, 15020, 15020, 15010, so each type is shared by two
            // applications.
            a->setApplicationType(static_cast<uint32_t>(15000 + 10 * tie(i)));
            // Runs 4.5, 6, 7.5, 0, 1.5, 3: the applications with the lowest type have the highest
            // times. A walk that took kind 1 for kind 2 would go down where it must go up.
            a->setDoubleAttr(1.5 * (N - 1 - perm(i)));  // the time, against the type
            applications.push_back(a);
            points.push_back(pointOf(db, i));
        }
        for (int i = 0; i < N; ++i) {
            DbVectorC* v = DbVectorC::create(db);
            const char16_t id[] = {u'V', static_cast<char16_t>(u'0' + perm(i)), 0};
            v->setVectorId(id);
            DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(db);
            // Gives 300, 0, 0, 600, 600, 300, three distinct values with a tie each.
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
            // Measurement 0 aims at points[2], not at points[0], so the order by target differs
            // from the order of making.
            m->setTargetPoint(DbTechnicalPointRefC(points[static_cast<size_t>(perm(i))]));
            m->setApplication(DbApplicationRefC(applications[static_cast<size_t>(tie(i))]));
            m->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
            m->setOTSCalibration(DbOTSCalibrationRefC(calibration));
            m->setOTSCorrection(DbOTSCorrectionRefC(correction));
            OTSMeasDataC data;
            // Times are 8, 9, 10, 5, 6, 7. Measurements 0 and 5 share applications[1] with times 8
            // and 7, so kind 2 must put 5 before 0, against the order of making.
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
                 // The application leads and the time decides within it. The time is read from the
                 // same member of the implementation object that the fill sets.
                 return KeyT{keyOf(m.getApplication()), num(m.getMeasData().GetImpl()->m_dTime)};
             }}});
    // These four list no further kinds here, so the count and the two directions of kind 0 are
    // what is checked.
    expectOrders<DbInstrumentInfoC>(N, {});
    expectOrders<DbOTSInstrumentSetupC>(N, {});
    expectOrders<DbOTSCalibrationC>(N, {});
    expectOrders<DbOTSCorrectionC>(N, {});
}

// The fill runs in three passes, each using the objects of the one before: applications, then
// features and points, then the relations, results and free codes that link them. Some features,
// points and free codes are left without an application, so the kinds that start with the
// application also meet null references.
TEST_F(SortOrdersTest, FeaturesTheirLinksFreeCodesAndPointResults) {
    write([](DbDatabaseC& db) {
        std::vector<DbApplicationC*> applications;
        std::vector<DbFeatureC*> features;
        std::vector<DbTechnicalPointC*> points;
        for (int i = 0; i < N; ++i) {
            DbApplicationC* a = DbApplicationC::create(db);
            const char16_t id[] = {u'A', static_cast<char16_t>(u'0' + i), 0};
            a->setApplId(id);
            a->setVersion(static_cast<uint32_t>(i + 1));
            applications.push_back(a);
        }
        for (int i = 0; i < N; ++i) {
            DbFeatureC* f = DbFeatureC::create(db);
            const char16_t id[] = {u'F', static_cast<char16_t>(u'0' + perm(i)), 0};
            f->setId(id);
            // Runs 94, 97, 100, 85, 88, 91, against the id, while the second attribute repeats 0,
            // 0.5, 1 in the order of making. Kinds 1, 2 and 3 therefore need three different
            // orders.
            f->setDoubleAttr1(100.0 - 3.0 * perm(i));
            f->setDoubleAttr2(0.5 * (i % 3));
            f->setFeatureType(static_cast<uint8_t>(1 + i % 2));
            // Features 0 and 3 get no application; 1 and 2 share applications[0], so between those
            // two the first double attribute decides in kind 4.
            if (i % 3) f->setApplication(DbApplicationRefC(applications[static_cast<size_t>(tie(i))]));
            features.push_back(f);
            DbTechnicalPointC* t = pointOf(db, i);
            // Twice the tie plus the lowest bit gives perm back: for perm 5 it is 2 * 2 + 1 = 5.
            // The points thus have distinct values, and those without an application (0, 2 and 4,
            // with values 2, 0 and 4) must be ordered by them.
            t->setDoubleAttr(2.0 * tie(i) + perm(i) % 2);
            if (i % 2) t->setApplication(DbApplicationRefC(applications[static_cast<size_t>(perm(i))]));
            points.push_back(t);
        }
        for (int i = 0; i < N; ++i) {
            const auto at = [](int k) { return static_cast<size_t>(k); };
            DbFeatureRelationC* rel = DbFeatureRelationC::create(db);
            rel->setFirstFeature(DbFeatureRefC(features[at(tie(i))]));
            rel->setSecondFeature(DbFeatureRefC(features[at(perm(i))]));
            // Two relations with the same first feature differ in kind: relations 1 and 2 both
            // start at features[0], with kinds 1 and 0. Kind 1 of the sort must put relation 2
            // first.
            rel->setRelationKind(static_cast<uint32_t>(perm(i) % 3));
            // An even perm gives R1, an odd one R0, so within an application the role runs against
            // the kind. Feature results 0 and 5 share applications[1] as (R1, 2) and (R0, 3): by
            // role 5 comes first, and an order that skipped the role would put 0 first.
            const char role[] = {'R', static_cast<char>('1' - perm(i) % 2), 0};
            DbFeatureResultC* res = DbFeatureResultC::create(db);
            res->setApplication(DbApplicationRefC(applications[at(tie(i))]));
            res->setRoleName(role);
            res->setKind(static_cast<uint32_t>(perm(i)));
            // Within an application the times differ and need not agree with the roles: results 0
            // and 5 have times 0 and 2, so the sort by time puts 0 first where the sort by role
            // puts 5 first.
            res->setTime(1.0 * (i % 3));
            res->setFeature(DbFeatureRefC(features[at(perm(i))]));
            DbPointResultC* pr = DbPointResultC::create(db);
            pr->setApplication(DbApplicationRefC(applications[at(tie(i))]));
            pr->setRoleName(role);
            pr->setKind(perm(i) - 2);
            pr->setTime(1.0 * (i % 3));
            pr->setTechnicalPoint(DbTechnicalPointRefC(points[at(perm(i))]));
            DbFreeCodeC* fc = DbFreeCodeC::create(db);
            // Runs 4, 5, 5, 3, 3, 4, so kind 1 meets ties. The free codes with an odd i have
            // distinct applications; the others have none and are ordered by time among
            // themselves.
            fc->setTime(5.0 - tie(i));
            if (i % 2) fc->setApplication(DbApplicationRefC(applications[at(perm(i))]));
        }
    });
    expectOrders<DbFeatureC>(
        N, {{1, [](DbFeatureC& f) { return KeyT{text(f.getId())}; }},
            {2, [](DbFeatureC& f) { return KeyT{num(f.getDoubleAttr1())}; }},
            {3, [](DbFeatureC& f) { return KeyT{num(f.getDoubleAttr2())}; }},
            {4, [](DbFeatureC& f) { return KeyT{keyOf(f.getApplication()), num(f.getDoubleAttr1())}; }},
            {5, [](DbFeatureC& f) {
                 // The fill does not set the geometry type, so the feature type and then the id
                 // are what it varies here. Type 1 belongs to F0, F2 and F4 and type 2 to F1, F3
                 // and F5, which differs from the plain id order of kind 1.
                 return KeyT{num(int64_t{f.getGeometryType()}), num(int64_t{f.getFeatureType()}), text(f.getId())};
             }}});
    expectOrders<DbFeatureRelationC>(
        N, {{1, [](DbFeatureRelationC& r) {
                 return KeyT{keyOf(r.getFirstFeature()), num(int64_t{r.getRelationKind()})};
             }},
            {2, [](DbFeatureRelationC& r) { return KeyT{keyOf(r.getSecondFeature())}; }}});
    expectOrders<DbFeatureResultC>(
        N, {{1, [](DbFeatureResultC& r) {
                 return KeyT{keyOf(r.getApplication()), text(r.getRoleName()), num(int64_t{r.getKind()})};
             }},
            {2, [](DbFeatureResultC& r) { return KeyT{keyOf(r.getApplication()), num(r.getTime())}; }},
            {3, [](DbFeatureResultC& r) { return KeyT{keyOf(r.getFeature())}; }}});
    expectOrders<DbPointResultC>(
        N, {{1, [](DbPointResultC& r) { return KeyT{keyOf(r.getTechnicalPoint())}; }},
            {2, [](DbPointResultC& r) {
                 return KeyT{keyOf(r.getApplication()), text(r.getRoleName()), num(int64_t{r.getKind()})};
             }},
            {3, [](DbPointResultC& r) { return KeyT{keyOf(r.getApplication()), num(r.getTime())}; }}});
    expectOrders<DbFreeCodeC>(N, {{1, [](DbFreeCodeC& c) { return KeyT{num(c.getTime())}; }},
                                  {2, [](DbFreeCodeC& c) { return KeyT{keyOf(c.getApplication()), num(c.getTime())}; }}});
    // Kind 3 is the one checked for points here. Kind 4 is spatial and cannot be selected without
    // a filter; SpatialKindsNeedASpatialFilter covers it.
    expectOrders<DbTechnicalPointC>(
        N, {{3, [](DbTechnicalPointC& t) { return KeyT{keyOf(t.getApplication()), num(t.getDoubleAttr())}; }}});
}

// The named records take their digit from perm, so the order by name differs from the order of
// making. Transformations are collected in a vector because the control point pairs of the second
// loop refer to them.
TEST_F(SortOrdersTest, CoordinateSystemRecordsByName) {
    write([](DbDatabaseC& db) {
        std::vector<DbTransformationC*> transformations;
        for (int i = 0; i < N; ++i) {
            // Names are unique across the coordinate-system table: one letter per class.
            const auto name = [i](char16_t letter) {
                return std::u16string{letter, static_cast<char16_t>(u'0' + perm(i))};
            };
            // The temporary string lives until the end of the full expression, so the pointer from
            // c_str is valid for the duration of setName.
            DbEllipsoidC::create(db)->setName(name(u'E').c_str());
            DbGeoidModelC::create(db)->setName(name(u'G').c_str());
            DbLGRMModelC::create(db)->setName(name(u'L').c_str());
            DbProjectionC::create(db)->setName(name(u'P').c_str());
            // A job holds at most one transformation set (3340 for a second).
            if (i == 0) DbTransformationSetC::create(db)->setName(name(u'S').c_str());
            DbTransformationC* t = DbTransformationC::create(db);
            t->setName(name(u'T').c_str());
            transformations.push_back(t);
        }
        for (int i = 0; i < N; ++i) {
            DbControlPointPairC* pair = DbControlPointPairC::create(db);
            // Six pairs share the first three transformations, two each: pairs 1 and 2 belong to
            // transformations[0]. The order of such a pair is left open.
            pair->setTransformation(DbTransformationRefC(transformations[static_cast<size_t>(tie(i))]));
            // The store wants control points with an id and a coordinate system.
            const std::u16string id{u'C', static_cast<char16_t>(u'0' + i)};
            const DbTransformationControlPointC point(15, id.c_str(), SDI::CoordinateReferenceSystemC(1, 0, 0),
                                                      SDI::CoordinatePointC(i, i, 0), SDI::CoordinateQualityC());
            // The same point serves as source and target, since the one kind checked for pairs
            // looks at the transformation.
            pair->setSourcePoint(point);
            pair->setTargetPoint(point);
        }
    });
    expectOrders<DbEllipsoidC>(N, {{1, [](DbEllipsoidC& e) { return KeyT{text(e.getName())}; }}});
    expectOrders<DbGeoidModelC>(N, {{1, [](DbGeoidModelC& g) { return KeyT{text(g.getName())}; }}});
    expectOrders<DbLGRMModelC>(N, {{1, [](DbLGRMModelC& l) { return KeyT{text(l.getName())}; }}});
    expectOrders<DbProjectionC>(N, {{1, [](DbProjectionC& p) { return KeyT{text(p.getName())}; }}});
    expectOrders<DbTransformationC>(N, {{1, [](DbTransformationC& t) { return KeyT{text(t.getName())}; }}});
    // With a single object there are no neighbours to compare. What remains is that kind 1 can be
    // selected in both directions and returns the one set.
    expectOrders<DbTransformationSetC>(1, {{1, [](DbTransformationSetC& t) { return KeyT{text(t.getName())}; }}});
    expectOrders<DbControlPointPairC>(
        N, {{1, [](DbControlPointPairC& c) { return KeyT{keyOf(c.getTransformation())}; }}});
}

// Groups come first, then descriptors, then attribute descriptors and code instances, and last the
// attribute instances that join the two. Descriptors have five kinds to tell apart, so their five
// attributes follow five different patterns.
TEST_F(SortOrdersTest, CodeListRecords) {
    write([](DbDatabaseC& db) {
        const auto at = [](int k) { return static_cast<size_t>(k); };
        // This lambda hides the text functions of the file inside the fill. The key functions
        // further down are outside it and use those functions again.
        const auto text = [](char16_t letter, int k) { return std::u16string{letter, static_cast<char16_t>(u'0' + k)}; };
        std::vector<DbCodeGroupC*> groups;
        std::vector<DbCodeDescriptorC*> descriptors;
        std::vector<DbCodeAttributeDescriptorC*> attributes;
        std::vector<DbCodeInstanceC*> instances;
        for (int i = 0; i < N; ++i) {
            DbCodeGroupC* g = DbCodeGroupC::create(db);
            g->setName(text(u'G', perm(i)).c_str());
            groups.push_back(g);
        }
        for (int i = 0; i < N; ++i) {
            DbCodeDescriptorC* d = DbCodeDescriptorC::create(db);
            // The description runs against the code id: descriptor 0 has C2 and D3, descriptor 3
            // has C5 and D0.
            d->setCodeId(text(u'C', perm(i)).c_str());
            d->setDescription(text(u'D', N - 1 - perm(i)).c_str());
            // Runs 0, 0, 1.5, 1.5, 3, 3, in the order of making and with ties, unlike both texts.
            d->setSecondValue(1.5 * (i / 2));
            // Gives 5, 4, 3, 2, 1, 6. Since 5 and 6 have no common factor no number repeats, and
            // adding 1 keeps the code away from 0.
            d->setShortCutCode((i * 5 + 4) % N + 1);  // unique in the code list
            // Groups 0, 1, 2, 0, 1, 2: descriptors 0 and 3 share a group although their codes are
            // 5 and 2.
            d->setCodeGroup(DbCodeGroupRefC(groups[at(i % 3)]));
            descriptors.push_back(d);
        }
        for (int i = 0; i < N; ++i) {
            DbCodeAttributeDescriptorC* a = DbCodeAttributeDescriptorC::create(db);
            a->setAttrDescrName(text(u'A', i).c_str());
            a->setCodeDescriptor(DbCodeDescriptorRefC(descriptors[at(tie(i))]));
            attributes.push_back(a);
            DbCodeInstanceC* c = DbCodeInstanceC::create(db);
            c->setCodeDescriptor(DbCodeDescriptorRefC(descriptors[at(perm(i))]));
            // Instances with an odd i hang on a free code, the others on the abstract point of a
            // newly made technical point. Kind 2 therefore has two parent kinds to separate before
            // the parent's key decides.
            if (i % 2) {
                DbFreeCodeC* parent = DbFreeCodeC::create(db);
                c->setParent(DbFreeCodeRefC(parent));
            } else {
                c->setParent(DbAbstractPointRefC(pointOf(db, i)->getAbstractPoint()));
            }
            c->setTime(2.0 * (i % 3));
            instances.push_back(c);
        }
        for (int i = 0; i < N; ++i) {
            DbCodeAttributeInstanceC* v = DbCodeAttributeInstanceC::create(db);
            // The instance follows perm and the attribute descriptor follows i, so sorting by the
            // wrong one of the two references breaks the order of kind 1.
            v->setCodeInstance(DbCodeInstanceRefC(instances[at(perm(i))]));
            v->setCodeAttributeDescriptor(DbCodeAttributeDescriptorRefC(attributes[at(i)]));
        }
    });
    expectOrders<DbCodeGroupC>(N, {{1, [](DbCodeGroupC& g) { return KeyT{text(g.getName())}; }}});
    expectOrders<DbCodeDescriptorC>(
        N, {{1, [](DbCodeDescriptorC& d) { return KeyT{text(d.getCodeId())}; }},
            {2, [](DbCodeDescriptorC& d) { return KeyT{text(d.getDescription())}; }},
            {3, [](DbCodeDescriptorC& d) { return KeyT{num(d.getSecondValue())}; }},
            {4, [](DbCodeDescriptorC& d) { return KeyT{num(int64_t{d.getShortCutCode()})}; }},
            {5, [](DbCodeDescriptorC& d) { return KeyT{keyOf(d.getCodeGroup())}; }}});
    expectOrders<DbCodeInstanceC>(
        N, {{1, [](DbCodeInstanceC& c) { return KeyT{keyOf(c.getCodeDescriptor())}; }},
            {2, [](DbCodeInstanceC& c) {
                 // The parent kind must lead. The keys of free codes and abstract points are
                 // compared only between parents of the same kind.
                 return KeyT{num(static_cast<int64_t>(c.getParentKind())), keyOf(c.getParent())};
             }},
            {3, [](DbCodeInstanceC& c) { return KeyT{num(c.getTime())}; }}});
    expectOrders<DbCodeAttributeDescriptorC>(
        N, {{1, [](DbCodeAttributeDescriptorC& a) { return KeyT{keyOf(a.getCodeDescriptor())}; }}});
    expectOrders<DbCodeAttributeInstanceC>(
        N, {{1, [](DbCodeAttributeInstanceC& v) { return KeyT{keyOf(v.getCodeInstance())}; }}});
}

// Road records by their feature and attributes (small non-negative values: the store keys
// only the low 16 bits of the stationing's first attribute).
TEST_F(SortOrdersTest, RoadRecords) {
    // The features are kept as references here, because each use below is a setter that takes one.
    write([](DbDatabaseC& db) {
        const auto at = [](int k) { return static_cast<size_t>(k); };
        std::vector<DbFeatureRefC> features;
        for (int i = 0; i < N; ++i) {
            DbFeatureC* f = DbFeatureC::create(db);
            f->setId(std::u16string{u'F', static_cast<char16_t>(u'0' + i)}.c_str());
            features.emplace_back(f);
        }
        for (int i = 0; i < N; ++i) {
            DbRoadStationingC* s = DbRoadStationingC::create(db);
            // The first feature follows the order of making and the second is shared in pairs.
            // Both kinds of stationings start with the second, so a walk that used the first would
            // be out of order.
            s->setFirstFeature(features[at(i)]);
            s->setSecondFeature(features[at(tie(i))]);
            // Within a shared second feature the attributes disagree. Stationings 0 and 5 have
            // first attributes 20 and 30, so kind 1 puts 0 first; their second attributes are 1
            // and 0, so kind 2 puts 5 first. The largest first attribute is 50, well within 16
            // bits.
            s->setFirstAttribute(static_cast<uint32_t>(10 * perm(i)));
            s->setSecondAttribute(static_cast<int16_t>(1 - perm(i) % 2));
            s->setThirdAttribute(static_cast<uint32_t>(N - perm(i)));
            DbRoadStationEquationC* e = DbRoadStationEquationC::create(db);
            e->setFeature(features[at(perm(i))]);
            DbRoadSuperElevationC* u = DbRoadSuperElevationC::create(db);
            u->setFeature(features[at(tie(i))]);
            // Superelevations 1 and 2 share features[0] with 0.25 and 0, so the attribute must put
            // 2 first although it was made later. The path stations below repeat the pattern with
            // whole numbers.
            u->setFirstAttribute(0.25 * perm(i));
            DbRoadPathStationC* p = DbRoadPathStationC::create(db);
            p->setFeature(features[at(tie(i))]);
            p->setAttribute(static_cast<uint32_t>(perm(i)));
        }
    });
    // The storage's keys of stationings: kind 1 the second feature with the first attribute,
    // kind 2 the second feature with the second and third attribute.
    expectOrders<DbRoadStationingC>(
        N, {{1, [](DbRoadStationingC& s) {
                 return KeyT{keyOf(s.getSecondFeature()), num(int64_t{s.getFirstAttribute()})};
             }},
            {2, [](DbRoadStationingC& s) {
                 return KeyT{keyOf(s.getSecondFeature()), num(int64_t{s.getSecondAttribute()}),
                             num(int64_t{s.getThirdAttribute()})};
             }}});
    expectOrders<DbRoadStationEquationC>(N, {{1, [](DbRoadStationEquationC& e) { return KeyT{keyOf(e.getFeature())}; }}});
    expectOrders<DbRoadSuperElevationC>(
        N, {{1, [](DbRoadSuperElevationC& u) { return KeyT{keyOf(u.getFeature()), num(u.getFirstAttribute())}; }}});
    expectOrders<DbRoadPathStationC>(
        N, {{1, [](DbRoadPathStationC& p) { return KeyT{keyOf(p.getFeature()), num(int64_t{p.getAttribute()})}; }}});
}

// Image records, scans and job attachments. Image instances go by the storage's keys: kind 1
// the owner (type, then key), kind 2 the image. Scan definitions have no extent wrapper (their
// order is the storage's, tested there). The attributes of one entity's kinds are made so
// that no kind's order is another's.
TEST_F(SortOrdersTest, ImagesScansAndAttachments) {
    // The loops follow the references: points, set-ups, chip windows and panoramas, then
    // calibrations on the chip windows, then images on the calibrations, and last the instances
    // and scans that refer to images, panoramas and set-ups. All set-ups share the one instrument.
    write([](DbDatabaseC& db) {
        const auto at = [](int k) { return static_cast<size_t>(k); };
        const auto name = [](char16_t letter, int k) { return std::u16string{letter, static_cast<char16_t>(u'0' + k)}; };
        DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(db);
        std::vector<DbTechnicalPointC*> points;
        std::vector<DbOTSInstrumentSetupC*> setups;
        std::vector<DbImgChipWindowC*> chips;
        std::vector<DbImgCameraCalibrationC*> calibrations;
        std::vector<DbImgPanoramaC*> panoramas;
        for (int i = 0; i < N; ++i) {
            points.push_back(pointOf(db, i));
            DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(db);
            setup->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
            setup->setStationPoint(DbTechnicalPointRefC(points.back()));
            setups.push_back(setup);
            chips.push_back(DbImgChipWindowC::create(db));
            DbImgPanoramaC* panorama = DbImgPanoramaC::create(db);
            panorama->setImgPanoramaId(name(u'N', perm(i)).c_str());
            panoramas.push_back(panorama);
        }
        for (int i = 0; i < N; ++i) {
            DbImgCameraCalibrationC* calibration = DbImgCameraCalibrationC::create(db);
            SDI::ImgCameraInfoImplC info;
            // Codes 1, 0, 0, 2, 2, 1 tie in pairs, while the chip windows follow perm and are all
            // different.
            info.SetCameraCode(static_cast<uint32_t>(tie(i)));
            calibration->setCameraInfo(SDI::ImgCameraInfoC(info));
            calibration->setChipWindow(DbImgChipWindowRefC(chips[at(perm(i))]));
            calibrations.push_back(calibration);
        }
        std::vector<DbImgImageC*> images;
        for (int i = 0; i < N; ++i) {
            DbImgInteriorOrientationC* orientation = DbImgInteriorOrientationC::create(db);
            orientation->setCameraCalibration(DbImgCameraCalibrationRefC(calibrations[at(tie(i))]));
            DbImgImageC* image = DbImgImageC::create(db);
            SDI::ImgImageC data;
            // Images 1 and 2 have the earliest time and the highest names, I4 and I5; images 3 and
            // 4 have the latest time and the lowest names, I0 and I1. The two kinds of images thus
            // need opposite orders.
            data.SetAttr14(name(u'I', N - 1 - perm(i)).c_str());  // file name, against the time
            data.SetAttr13(u"jpg");
            data.SetAttr04(59000.0 + tie(i));  // time
            image->setImage(data);
            image->setInteriorOrientation(DbImgInteriorOrientationRefC(orientation));
            images.push_back(image);
        }
        for (int i = 0; i < N; ++i) {
            DbImgImageInstanceC* instance = DbImgImageInstanceC::create(db);
            instance->setImage(DbImgImageRefC(images[at(perm(i))]));
            // Instances 1, 3 and 5 belong to points, 0, 2 and 4 to panoramas, so the order by
            // owner has to group by type first. The type of the reference passed decides which
            // kind of owner is set.
            if (i % 2)
                instance->setOwner(DbTechnicalPointRefC(points[at(tie(i))]));
            else
                instance->setOwner(DbImgPanoramaRefC(panoramas[at(perm(i))]));
            DbImgPanoramaInstanceC* placed = DbImgPanoramaInstanceC::create(db);
            placed->setPanorama(DbImgPanoramaRefC(panoramas[at(tie(i))]));
            placed->setImage(DbImgImageRefC(images[at(i)]));
            // Within a panorama the third attribute runs against the second: placements 0 and 5
            // share panoramas[1] with (0, 4) and (1, 3). The second must decide for 0 to come
            // first; an order that went straight to the third would put 5 first.
            placed->setSecondAttribute(static_cast<uint32_t>(perm(i) % 2));
            placed->setThirdAttribute(static_cast<uint32_t>(N - perm(i)));
            DbScanC* scan = DbScanC::create(db);
            SDI::ScanC value;
            // The five kinds of scans get five patterns: the name follows perm, the state i % 3,
            // the image the reverse of perm, the panorama i / 2, and the set-up perm again but
            // with gaps. The file name follows i, so taking it for the scan name breaks kind 1.
            value.SetScanName(name(u'S', perm(i)).c_str());
            value.SetScanFileName(name(u'F', i).c_str());
            value.SetCodeB1(static_cast<uint32_t>(i % 3));  // the state
            scan->setScan(value);
            scan->setImage(DbImgImageRefC(images[at(N - 1 - perm(i))]));
            scan->setPanorama(DbImgPanoramaRefC(panoramas[at(i / 2)]));
            // Scans 0 and 3 have no set-up, which sets kind 5 apart from the name order and brings
            // null references into it.
            if (i % 3) scan->setInstrumentSetup(DbOTSInstrumentSetupRefC(setups[at(perm(i))]));
            DbJobAttachmentC::create(db)->setName(name(u'J', perm(i)).c_str());
        }
    });
    expectOrders<DbImgPanoramaC>(N, {{1, [](DbImgPanoramaC& p) { return KeyT{text(p.getImgPanoramaId())}; }}});
    expectOrders<DbImgChipWindowC>(N, {});
    expectOrders<DbImgInteriorOrientationC>(
        N, {{1, [](DbImgInteriorOrientationC& o) { return KeyT{keyOf(o.getCameraCalibration())}; }}});
    expectOrders<DbImgCameraCalibrationC>(
        N, {{1, [](DbImgCameraCalibrationC& c) {
                 // Just the low 16 bits of the camera code are compared. The codes made above are
                 // 0 to 2, so the mask changes none of them.
                 return KeyT{num(int64_t{c.getCameraInfo().GetCameraCode() & 0xFFFFu})};
             }}});
    expectOrders<DbImgImageC>(N, {{1, [](DbImgImageC& i) { return KeyT{num(i.getImage().GetAttr04())}; }},
                                  {2, [](DbImgImageC& i) { return KeyT{text(i.getImage().GetAttr14())}; }}});
    // For the owner the type comes first and the key second, matching the mix of points and
    // panoramas in the fill. Kind 2 looks at the image, which follows perm.
    expectOrders<DbImgImageInstanceC>(
        N, {{1, [](DbImgImageInstanceC& i) { return KeyT{num(int64_t{i.getOwnerType()}), keyOf(i.getOwner())}; }},
            {2, [](DbImgImageInstanceC& i) { return KeyT{keyOf(i.getImage())}; }}});
    expectOrders<DbImgPanoramaInstanceC>(
        N, {{1, [](DbImgPanoramaInstanceC& p) {
                 return KeyT{keyOf(p.getPanorama()), num(int64_t{p.getSecondAttribute()}),
                             num(int64_t{p.getThirdAttribute()})};
             }}});
    expectOrders<DbScanC>(N, {{1, [](DbScanC& s) { return KeyT{text(s.getScan().GetScanName())}; }},
                              {2, [](DbScanC& s) { return KeyT{num(int64_t{s.getScan().GetCodeB1()})}; }},
                              {3, [](DbScanC& s) { return KeyT{keyOf(s.getImage())}; }},
                              {4, [](DbScanC& s) { return KeyT{keyOf(s.getPanorama())}; }},
                              {5, [](DbScanC& s) { return KeyT{keyOf(s.getInstrumentSetup())}; }}});
    // Attachments have the name as their one listed kind, J2 for the first one made.
    expectOrders<DbJobAttachmentC>(N, {{1, [](DbJobAttachmentC& a) { return KeyT{text(a.getName())}; }}});
}

// The spatial kinds serve only a selection with a spatial filter: without one, and as the
// find criterion, 20030 with the text that names the order (the points' "spatial", the
// features' "SC_SPATIAL") and the rule it breaks.
TEST_F(SortOrdersTest, SpatialKindsNeedASpatialFilter) {
    // One point and one feature are enough: the failing calls are refused because of the
    // criterion, and the last find needs a feature to hit.
    write([](DbDatabaseC& db) {
        pointOf(db, 0);
        DbFeatureC::create(db)->setId(u"F");
    });
    DbTechnicalPointExtentC points(*database, true);
    // Direction first, then kind: 4 is the spatial kind of points and 6 that of features, while
    // kind 1 is an ordinary order that both accept without a filter.
    const DbTechnicalPointSortCriterionC pointSpatial(0, 4), pointById(0, 1);
    DbTechnicalPointIteratorC pit;
    // An allowed selection first, so that the find cases below are given an iterator that has
    // already been through a select and differ from a valid call in their criterion. The features
    // get the same treatment.
    points.select(&pointById, pit);
    DbTechnicalPointC pattern;
    DbFeatureExtentC features(*database, true);
    const DbFeatureSortCriterionC featureSpatial(0, 6), featureById(0, 1);
    DbFeatureIteratorC fit;
    features.select(&featureById, fit);
    DbFeatureC probe;
    // The id matches the stored feature, so the find at the end can succeed.
    probe.setId(u"F");

    // The expected message is the general text of the error, a newline and the text for the case.
    // The texts for select begin with a newline of their own, which the texts for find do not
    // have.
    const std::string table = getErrorText(20030);
    const std::string pointsSort =
        "\nSort criterion spatial is allowed only with rectangle filter or distance sort filter\n\n";
    const std::string featuresSort =
        "\nSort criterion SC_SPATIAL is allowed only with rectangle filter or distance sort filter\n\n";
    // One row per refused call, with the text it must add. The cast on the null filter picks the
    // overload that takes a filter; a null one counts as none and gives the same message as the
    // call without it.
    const struct {
        const char* what;
        std::function<void()> call;
        std::string extra;
    } cases[] = {
        {"points, no filter", [&] { points.select(&pointSpatial, pit); }, pointsSort},
        {"points, null filter",
         [&] { points.select(static_cast<const DbTechnicalPointFilterC*>(nullptr), &pointSpatial, pit); }, pointsSort},
        {"points, find", [&] { points.find(pit, pattern, &pointSpatial, 1); },
         "Sort criterion spatial cannot be used as find criterion!\n\n"},
        {"features, no filter", [&] { features.select(&featureSpatial, fit); }, featuresSort},
        {"features, find", [&] { features.find(fit, probe, &featureSpatial, 1); },
         "Sort criterion SC_SPATIAL cannot be used as find criterion!\n\n"},
    };
    for (const auto& c : cases) {
        // The calls are stored as functions and run here one at a time, so each error is caught
        // separately and a wrong one does not keep the later rows from running.
        const DbErrorC e = errorOf(c.call);
        EXPECT_EQ(e.getCode(), 20030) << c.what;
        EXPECT_EQ(textBeforeSource(e), table + "\n" + c.extra) << c.what;
    }
    // The same find with the ordinary kind succeeds, even after the refused calls on this extent
    // and iterator: it was the spatial criterion that was refused, not the probe.
    EXPECT_TRUE(features.find(fit, probe, &featureById, 1));
}

}  // namespace
}  // namespace ODM::TEST
