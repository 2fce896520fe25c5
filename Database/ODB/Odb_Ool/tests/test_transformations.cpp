// Projections, transformations, their parameter families and filters, transformation sets,
// control-point pairs and the pair set of a transformation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityConformance.h"
#include "ODM_Iterator.h"
#include "ODM_Parameters.h"
#include "ODM_Projection.h"
#include "ODM_Transformations.h"

using namespace ODM;
using namespace ODM::TEST;

// ---------------------------------------------------------------------------------------
// Conformance of classes 15 to 18

namespace ODM::TEST {
// Supplies the shared conformance tests with control points that differ by seed. The primary
// template lives with the test helpers, and this specialization covers the one value type that
// ControlPointPairC embeds twice.
template <>
struct SampleValueT<TransformationControlPointC> {
    static TransformationControlPointC make(uint32_t seed) {
        // The length runs from 1 to 16 characters: seed 15 gives 16 and seed 16 wraps back to 1.
        // Sixteen is the longest point id that setPointId accepts, so no seed can make this sample
        // throw.
        const std::u16string id(1 + seed % 16, u'p');
        return TransformationControlPointC(id.c_str(), seed, CoordinateReferenceSystemC(1, seed % 2, 0),
                                           SampleValueT<CoordinatePointC>::make(seed), CoordinateQualityC());
    }
};
template <>
struct EntitySampleT<ControlPointPairC> {
    static ControlPointPairC* stored(const ObjectIdC& id) {
        // Seeds 1 and 2 give the points different ids ("pp" and "ppp") and different coordinates,
        // so an exchange of the two points shows up as a difference. The parent reference stays
        // null, so the sample needs no stored transformation.
        return new ControlPointPairC(id, d_RefC<TransformationC>(), 2, SampleValueT<TransformationControlPointC>::make(1),
                                     SampleValueT<TransformationControlPointC>::make(2), CoordinatePointC(0.1, 0.2, 0.3));
    }
};
template <>
struct EntitySampleT<TransformationC> {
    static TransformationC* stored(const ObjectIdC& id) {
        Helmert3dTrfParamC p;
        p.setScale(1.00001);
        // The parameter object is a local that dies on return, so this works only because the
        // constructor takes its own copy of what &p points to. The ProjectionC sample below relies
        // on the same rule.
        return new TransformationC(id, u"Helmert", 0.5, 3, &p);
    }
};
template <>
struct EntitySampleT<TransformationSetC> {
    static TransformationSetC* stored(const ObjectIdC& id) {
        return new TransformationSetC(id, 2, {}, {}, {}, {}, {}, {}, {}, u"Local", 1, 1, 0.0, 0);
    }
};
template <>
struct EntitySampleT<ProjectionC> {
    static ProjectionC* stored(const ObjectIdC& id) {
        UtmPrjParamC p;
        p.setZoneNumber(32);
        return new ProjectionC(id, u"UTM 32", 0.0, 1, &p);
    }
};
}  // namespace ODM::TEST

using TransformationEntityTypes =
    ::testing::Types<ControlPointPairC, TransformationC, TransformationSetC, ProjectionC>;
// Runs the typed conformance suite once for each class in the list. The EntitySampleT
// specializations have to stand above this line, because a template must be specialized before its
// first implicit instantiation. A class added to the list needs its own specialization up there.
INSTANTIATE_TYPED_TEST_SUITE_P(Transformations, EntityConformanceTest, TransformationEntityTypes);

namespace {

// ---------------------------------------------------------------------------------------
// Parameter families: one walk over every class

struct FieldWalkT {
    // name -> the default each field must have when it is not 0
    std::vector<std::pair<std::string, double>> nonZeroDefaults;
    uint32_t code;

    // Checks one parameter class P in two passes over its fields. The first pass compares defaults
    // and fills a second object, and the second pass confirms that a clone of that object carries
    // the same values. visitFields hands over each field as a name with a getter and a setter
    // member pointer.
    template <class P>
    void run() {
        P fresh;
        EXPECT_EQ(fresh.getKind(), P::CODE);
        P changed;
        // Gives each arithmetic field its own number, so a clone that mixes up two fields fails.
        // It also records whether the class had such a field at all.
        double seed = 1;
        P::visitFields([&](const char* name, auto get, auto set) {
            using V = std::decay_t<decltype((fresh.*get)())>;
            // Fields of other types, such as the transformation references of a hybrid parameter,
            // cannot take a number and are skipped here. Their behaviour is covered by the tests
            // on two databases.
            if constexpr (std::is_arithmetic_v<V>) {
                double expected = 0;
                // A field that is not in the list must start at 0. The comparison is made in
                // double, so integer and floating-point fields share one table.
                for (auto& d : nonZeroDefaults)
                    if (d.first == name) expected = d.second;
                EXPECT_EQ(static_cast<double>((fresh.*get)()), expected) << P::CODE << " " << name;
                (changed.*set)(static_cast<V>(seed + 0.5));
                // The value written is seed + 0.5 cast to the field type: the first field receives
                // 1.5 if it is a double and 1 if it is an integer, the next one 2.5 or 2. The half
                // shows whether a floating-point field keeps its fraction.
                seed += 1;
            }
        });
        auto* copy = changed.clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getKind(), P::CODE);
        EXPECT_TRUE(copy->isEqual(changed));
        // If seed is still 1, no arithmetic field was visited and changed was never altered. The
        // clone must then equal a fresh object, whereas with fields it must differ from one.
        const bool hasFields = seed > 1;
        EXPECT_EQ(copy->isEqual(fresh), !hasFields) << P::CODE;
        // every field survived the clone
        seed = 1;
        P::visitFields([&](const char* name, auto get, auto) {
            using V = std::decay_t<decltype((fresh.*get)())>;
            // This condition must match the one in the first pass. Were a field skipped in only
            // one of them, seed would drift and later fields would be compared with the wrong
            // number.
            if constexpr (std::is_arithmetic_v<V>) {
                EXPECT_EQ((static_cast<P*>(copy)->*get)(), static_cast<V>(seed + 0.5)) << P::CODE << " " << name;
                seed += 1;
            }
        });
        delete copy;
    }
};

// The two parameter lists are macros that apply ODM_TEST_WALK to each class, so a class added to a
// list is tested without an edit here. Only a default other than 0 needs an entry in defaultsOf.
TEST(ParameterFamilies, DefaultsCodesAndClonesOfEveryClass) {
// The expansion reads the local variables isPrj and defaultsOf by name, so both must exist before
// a list is expanded. FIELDS and EXTRA are accepted because the lists pass them, but they are not
// used.
#define ODM_TEST_WALK(code, cls, FIELDS, EXTRA) FieldWalkT{defaultsOf(code, isPrj), code}.run<cls>();
    // Projection and transformation codes overlap, so a code alone does not select the defaults.
    // With code 4, a projection expects zeros throughout, while a transformation expects
    // SecondSetting to be 2. The flag is switched between the two lists.
    bool isPrj = true;
    auto defaultsOf = [](uint32_t code, bool prj) -> std::vector<std::pair<std::string, double>> {
        if (prj) return code == 10 ? std::vector<std::pair<std::string, double>>{{"RectifyType", 1}}
                                   : std::vector<std::pair<std::string, double>>{};
        switch (code) {
            case 1: return {{"SecondSetting", 1}};
            case 4: return {{"SecondSetting", 2}};
            case 5: return {{"Setting", 2}};
            case 6: return {{"Setting", 2}};
            default: return {};
        }
    };
    ODM_PROJECTION_PARAMS(ODM_TEST_WALK)
    isPrj = false;
    ODM_TRANSFORMATION_PARAMS(ODM_TEST_WALK)
#undef ODM_TEST_WALK
    EXPECT_EQ(CustomizedPrjParamC(7).getCustomizedType(), 7);
    TransverseMercatorXXPrjParamC xx;
    xx.setZoneWidth(6);
    xx.setFurtherValue4(4);
    EXPECT_EQ(xx.getZoneWidth(), 6.0);
    EXPECT_EQ(xx.getFurtherValue4(), 4.0);
}

// ---------------------------------------------------------------------------------------
// Projections

TEST(Projections, ParametersAreOwnedClonedAndNeverNull) {
    ProjectionC p;
    EXPECT_EQ(p.getProjectionType(), 0u);
    // A default projection holds a real placeholder object of type 0, so callers can use the
    // parameter without a null test. Setting nullptr further down leads back to type 0 as well.
    ASSERT_NE(dynamic_cast<UndefinedPrjParamC*>(p.getProjectionParam()), nullptr);
    LambertPrjParamC l;
    l.setStandardParallel(0.8);
    p.setProjectionParam(&l);
    EXPECT_EQ(p.getProjectionType(), 3u);
    l.setStandardParallel(0.1);  // the projection holds its own copy
    EXPECT_EQ(static_cast<LambertPrjParamC*>(p.getProjectionParam())->getStandardParallel(), 0.8);
    // The argument is the very object about to be replaced. The setter has to clone it before
    // deleting the old one, or it would read freed memory.
    p.setProjectionParam(p.getProjectionParam());  // its own object: an equal copy remains
    EXPECT_EQ(static_cast<LambertPrjParamC*>(p.getProjectionParam())->getStandardParallel(), 0.8);
    p.setProjectionParam(nullptr);
    EXPECT_EQ(p.getProjectionType(), 0u);

    ProjectionC q(u"Q", 1, 0, &l);
    ProjectionC r(q);
    // Copying is deep: different addresses but equal content. A shared pointer value would be
    // deleted twice, once by each projection.
    EXPECT_NE(r.getProjectionParam(), q.getProjectionParam());
    EXPECT_TRUE(r.getProjectionParam()->isEqual(*q.getProjectionParam()));
    p = q;
    EXPECT_EQ(p.getProjectionType(), 3u);
    // After release the parameter really is null, unlike after setProjectionParam(nullptr). The
    // type getter must cope with that and still report 0.
    p.release();
    EXPECT_EQ(p.getProjectionParam(), nullptr);
    EXPECT_EQ(p.getProjectionType(), 0u);
}

// The limit is 32 characters inclusive: 32 are kept unchanged, while 33 and 90 raise error 20027.
// Projections refuse a long name, whereas transformations and transformation sets shorten it.
TEST(Projections, NameLimit) {
    const std::u16string n32(32, u'p'), n33(33, u'p'), n90(90, u'p');
    EXPECT_EQ(std::u16string(ProjectionC(n32.c_str(), 0, 0, nullptr).getName()), n32);
    for (const std::u16string* n : {&n33, &n90}) {
        try {
            ProjectionC(n->c_str(), 0, 0, nullptr);
            ADD_FAILURE();
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 20027);
            EXPECT_NE(e.getText().find("\nProjectionC::ProjectionC()\nParameter 'wszName': string length exceeds "
                                       "MAX_NAME_LENGTH\n\nSource: "),
                      std::string::npos);
        }
    }
}

class StoredProjectionTest : public ::testing::Test {
protected:
    // The database goes first, while env still exists, since members are destroyed only after
    // TearDown. The backend is a single shared instance, so its records would leak into the next
    // test without the reset.
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("P");
};

TEST_F(StoredProjectionTest, ParameterChangesMarkFirstAndThroughTheObjectNot) {
    DbHandleC* h = db->database->getDbHandle();
    ProjectionC clean(ObjectIdC(h, CID_PROJECTION, 5), u"P", 0, 0, nullptr);
    h->release();
    MercatorPrjParamC m;
    // No transaction has begun yet, so marking the object as changed fails with 20047. The type is
    // still 0 afterwards, which shows that the setter marks first and replaces the parameter only
    // once that has succeeded.
    EXPECT_EQ(codeOf([&] { clean.setProjectionParam(&m); }), 20047);
    EXPECT_EQ(clean.getProjectionType(), 0u);
    // Through the held object: a change without marking.
    const uint32_t key = TestBackendC::instance().seed("mem", "P", ProjectionC(u"P", 0, 0, &m));
    d_TransactionC t;
    t.begin();
    DbHandleC* h2 = db->database->getDbHandle();
    auto* p = dynamic_cast<ProjectionC*>(d_Ref_AnyC(ObjectIdC(h2, CID_PROJECTION, key)).ptr());
    h2->release();
    ASSERT_NE(p, nullptr);
    // The getter returns the held object itself, not a copy, so this write bypasses the projection
    // and its marking. The state therefore stays at 1. The cast is valid because the record was
    // seeded with a MercatorPrjParamC.
    static_cast<MercatorPrjParamC*>(p->getProjectionParam())->setCentralMeridian(0.2);
    EXPECT_EQ(p->getState(), 1u);
    t.abort();
}

// ---------------------------------------------------------------------------------------
// Filters: case tables

struct MaskCaseT {
    uint32_t first, second, status;
    bool prjTrf;  // all bits of the first mask (projection, transformation)
    bool pair;    // any bit of a non-zero first mask (pairs)
};

TEST(StatusFilters, MaskCases) {
    const MaskCaseT cases[] = {
        {0x1, 0x4, 0x3, true, true},   {0x1, 0x4, 0x2, false, false}, {0x1, 0x4, 0x5, false, false},
        {0, 0, 0xFFFFFFFF, true, true}, {0, 0, 0, true, true},         {0x6, 0x1, 0x2, false, true},
        {0x6, 0x1, 0x6, true, true},   {0x6, 0x1, 0x8, false, false}, {0x6, 0x1, 0x3, false, false},
    };
    for (const MaskCaseT& c : cases) {
        ProjectionC p;
        p.setStatus(c.status, 0);
        TransformationC t;
        t.setStatus(c.status, 0);
        ControlPointPairC pair;
        pair.setStatus(c.status, 0);
        EXPECT_EQ(PrjStatusFilterC(c.first, c.second).meets_condition(&p), c.prjTrf) << c.first << " " << c.status;
        EXPECT_EQ(TrfStatusFilterC(c.first, c.second).meets_condition(&t), c.prjTrf) << c.first << " " << c.status;
        EXPECT_EQ(CtrlPntPairStatusFilterC(c.first, c.second).meets_condition(&pair), c.pair)
            << c.first << " " << c.status;
    }
    EXPECT_EQ(PrjStatusFilterC().getFilterType(), 601u);
    EXPECT_EQ(TrfStatusFilterC().getFilterType(), 501u);
    EXPECT_EQ(CtrlPntPairStatusFilterC().getFilterType(), 401u);
    try {
        // A null object is an error with code 20003, not a plain "does not match", even though
        // this default filter has no mask set. The cast gives the null its pointer type.
        PrjStatusFilterC().meets_condition(static_cast<const ProjectionC*>(nullptr));
        ADD_FAILURE();
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20003);
        EXPECT_NE(e.getText().find("\nPrjStatusFilterC::meets_condition\n"), std::string::npos);
    }
}

// Mode 0 accepts the listed kinds and mode 1 accepts those not listed. An empty list therefore
// accepts nothing in mode 0 and everything in mode 1. The row with kind 3 matches only the affine
// transformation.
TEST(TrfKindFilter, KindListsAndModes) {
    Helmert3dTrfParamC h3;
    Affine2dTrfParamC a2;
    TransformationC helmert(u"H", 0, 0, &h3), affine(u"A", 0, 0, &a2);
    struct CaseT {
        std::vector<uint32_t> kinds;
        uint8_t mode;
        bool helmert, affine;
    } cases[] = {
        {{1, 2}, 0, true, false}, {{1, 2}, 1, false, true}, {{}, 0, false, false}, {{}, 1, true, true},
        {{3}, 0, false, true},
    };
    for (const CaseT& c : cases) {
        TrfKindFilterC f;
        for (uint32_t k : c.kinds) f.addKind(k);
        f.setMode(c.mode);
        // The clone is asked the same question as the original, so it must carry over both the
        // kind list and the mode.
        std::unique_ptr<AnyFilterC> copy(f.clone());
        EXPECT_EQ(f.meets_condition(&helmert), c.helmert);
        EXPECT_EQ(f.meets_condition(&affine), c.affine);
        EXPECT_EQ(copy->meets_condition(&affine), c.affine);
    }
    TrfKindFilterC two(1, 0);
    two.addKind(2);
    EXPECT_EQ(two.getKindCount(), 2);
    EXPECT_EQ(two.getKind(1), 2u);
    // The index starts at 0, so with two kinds the valid indexes are 0 and 1. Index 2 equals the
    // count and raises 20031.
    EXPECT_EQ(codeOf([&] { two.getKind(2); }), 20031);
    two.clearKinds();
    EXPECT_EQ(two.getKindCount(), 0);
    EXPECT_EQ(codeOf([&] { two.meets_condition(static_cast<const TransformationC*>(nullptr)); }), 20003);
}

TEST(ParentFilter, ComparesWholeIdsNotPointers) {
    TransformationC a, b;  // two unstored transformations: both ids are null
    ControlPointPairC pair;
    pair.setTransformation(d_RefC<TransformationC>(&a));
    // The pair refers to a and the filter to b, two different objects, yet they match because both
    // ids are null. Unstored parents therefore cannot be told apart by this filter.
    EXPECT_TRUE(CtrlPntPairParentFilterC(d_RefC<TransformationC>(&b)).meets_condition(&pair));
    pair.setTransformation(d_RefC<TransformationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_TRANSFORMATION, 4))));
    EXPECT_FALSE(CtrlPntPairParentFilterC(d_RefC<TransformationC>(&b)).meets_condition(&pair));
    // The two references are built separately from the same class and key, and they match although
    // no object was ever loaded for them.
    EXPECT_TRUE(CtrlPntPairParentFilterC(d_RefC<TransformationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_TRANSFORMATION, 4))))
                    .meets_condition(&pair));
}

// ---------------------------------------------------------------------------------------
// Names, control points

TEST(Transformations, NamesAreShortenedNeverRefused) {
    const std::u16string n32(32, u't'), n40(40, u'u');
    // The shortened name keeps 29 characters and adds three dots, 32 in all, which is exactly the
    // limit. A name of 32 characters is left alone, and one of 33 already loses its last four to
    // the dots.
    const std::u16string cut = std::u16string(29, u'u') + u"...";
    EXPECT_EQ(std::u16string(TransformationC(n40.c_str(), 0, 0, nullptr).getName()), cut);
    EXPECT_EQ(std::u16string(TransformationC(ObjectIdC(), n40.c_str(), 0, 0, nullptr).getName()), cut);
    TransformationC t(n32.c_str(), 0, 0, nullptr);
    EXPECT_EQ(std::u16string(t.getName()), n32);
    t.setName(n40.c_str());
    EXPECT_EQ(std::u16string(t.getName()), cut);
    EXPECT_EQ(t.getTransformationKind(), 0u);
    EXPECT_EQ(std::u16string(TransformationSetC(0, n40.c_str(), 0, 1, 0, 0).getName()), cut);
    TransformationSetC set;
    EXPECT_EQ(set.getFirstSetting(), 1u);
    set.setName(std::u16string(33, u'u').c_str());
    EXPECT_EQ(std::u16string(set.getName()), cut);
}

TEST(Transformations, OwnParametersKeepAnEqualCopy) {
    Approx1dTrfParamC a;
    a.setHeightOffset(2.5);
    TransformationC t(u"T", 0, 0, &a);
    // The same self-assignment case as for projections: the clone must be made before the old
    // parameter is deleted, or the height offset of 2.5 would be lost.
    t.setTransformationParam(t.getTransformationParam());
    EXPECT_EQ(static_cast<Approx1dTrfParamC*>(t.getTransformationParam())->getHeightOffset(), 2.5);
    t.setTransformationParam(nullptr);
    EXPECT_EQ(t.getTransformationKind(), 0u);
}

TEST(ControlPoints, PointIdLimit) {
    const std::u16string id16(16, u'i'), id17(17, u'i');
    TransformationControlPointC p(id16.c_str(), 3, CoordinateReferenceSystemC(), CoordinatePointC(), CoordinateQualityC());
    EXPECT_EQ(std::u16string(p.getPointId()), id16);
    EXPECT_EQ(TransformationControlPointC().getCoordinateClass(), 50u);
    const std::string message =
        "\nTransformationControlPointC::setPointId()\nParameter 'wszNewPointId': string length exceeds MAX_POINT_ID_SIZE\n";
    // Pass 0 uses the constructor and pass 1 the setter. Both must report the same text, which
    // names setPointId even when the constructor was called.
    for (int viaSetter = 0; viaSetter < 2; ++viaSetter) {
        try {
            if (viaSetter) p.setPointId(id17.c_str());
            else TransformationControlPointC(id17.c_str(), 3, {}, {}, {});
            ADD_FAILURE();
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 20027);
            EXPECT_NE(e.getText().find(message), std::string::npos) << e.getText();
        }
    }
    // The refused id left the point untouched, so the length is checked before anything is
    // overwritten.
    EXPECT_EQ(std::u16string(p.getPointId()), id16);
}

// ---------------------------------------------------------------------------------------
// Two databases, the pair set

class TwoDatabasesTest : public ::testing::Test {
protected:
    // Both databases must be gone before the shared backend is reset, because they were opened on
    // it.
    void TearDown() override {
        delete db2;
        delete db1;
        TestBackendC::instance().reset();
    }
    template <class T>
    d_RefC<T> ref(TestDbC* db, uint32_t key) {
        return refIn<T>(db, key);
    }
    TestStorageEnvC env;
    TestDbC* db1 = new TestDbC("A");
    TestDbC* db2 = new TestDbC("B");
};

TEST_F(TwoDatabasesTest, HybridReferencesAcrossDatabases) {
    Hybrid3dTrfParamC foreign;
    // Neither key is seeded in the backend. The checks in this test look only at which database a
    // reference belongs to, so the targets need not exist.
    foreign.setTransformation1(ref<TransformationC>(db1, 1));
    foreign.setTransformation2(ref<TransformationC>(db2, 2));
    d_TransactionC t;
    t.begin();
    auto* inA = new (db1->database) TransformationC(u"T", 0, 0, nullptr);
    // The parameter object itself accepts references into two databases. The test comes when it is
    // given to a transformation, and on failure the transformation keeps its former parameter,
    // here kind 0.
    EXPECT_EQ(codeOf([&] { inA->setTransformationParam(&foreign); }), 20015);
    EXPECT_EQ(inA->getTransformationKind(), 0u);
    // The two references against each other: a transient transformation still refuses them.
    EXPECT_EQ(codeOf([&] { TransformationC(u"X", 0, 0, &foreign); }), 20015);
    // A transient copy keeps them; a copy made in database A clears the foreign one only.
    TransformationC loose(ObjectIdC(), u"L", 0, 0, &foreign);
    // Copying into a database does not throw, unlike the setter. The reference into A keeps key 1,
    // and the one into B becomes null.
    auto* copy = new (db1->database) TransformationC(loose);
    auto* h = static_cast<Hybrid3dTrfParamC*>(copy->getTransformationParam());
    EXPECT_EQ(h->getTransformation1().getKey(), 1u);
    EXPECT_TRUE(h->getTransformation2().is_null());
    TransformationC plain(loose);
    EXPECT_EQ(static_cast<Hybrid3dTrfParamC*>(plain.getTransformationParam())->getTransformation2().getKey(), 2u);
    t.abort();
}

TEST_F(TwoDatabasesTest, SetAndPairReferencesAcrossDatabases) {
    d_TransactionC t;
    t.begin();
    auto* set = new (db1->database) TransformationSetC();
    set->setEllipsoid(ref<EllipsoidC>(db1, 3));
    // The refused call leaves the earlier reference with key 3 in place, so the database test
    // precedes the assignment.
    EXPECT_EQ(codeOf([&] { set->setEllipsoid(ref<EllipsoidC>(db2, 4)); }), 20015);
    EXPECT_EQ(set->getEllipsoid().getKey(), 3u);
    TransformationSetC loose;
    loose.setProjection(ref<ProjectionC>(db2, 5));
    *set = loose;  // assignment copies without a database test
    EXPECT_EQ(set->getProjection().getKey(), 5u);
    auto* copy = new (db1->database) TransformationSetC(loose);
    EXPECT_TRUE(copy->getProjection().is_null());

    // A pair whose value constructor refuses its reference: no object, nothing left behind.
    DbHandleC* h = db1->database->getDbHandle();
    UnitOfWorkC* unit = t.getUnitOfWork(h);
    // The set and its copy were created in this same transaction, so the list need not be empty
    // and only the difference counts. An entry left by the failed constructor would refer to an
    // object that was never completed.
    const size_t before = unit->m_vecNew.size();
    EXPECT_EQ(codeOf([&] { new (db1->database) ControlPointPairC(ref<TransformationC>(db2, 1), 0, {}, {}, {}); }),
              20015);
    EXPECT_EQ(unit->m_vecNew.size(), before);
    h->release();
    t.abort();
}

TEST_F(TwoDatabasesTest, PairSetOfATransformation) {
    auto& b = TestBackendC::instance();
    const uint32_t t1 = b.seed("mem", "A", TransformationC(u"T1", 0, 0, nullptr));
    const uint32_t t2 = b.seed("mem", "A", TransformationC(u"T2", 0, 0, nullptr));
    // Three pairs belong to t1, with statuses 1, 2 and 3, and one belongs to t2 with status 2. The
    // last is there to show that a status match alone does not bring a pair into the set of t1.
    for (auto [owner, status] : std::vector<std::pair<uint32_t, uint32_t>>{{t1, 1}, {t1, 2}, {t2, 2}, {t1, 3}}) {
        ControlPointPairC p;
        p.setTransformation(ref<TransformationC>(db1, owner));
        p.setStatus(status, 0);
        b.seed("mem", "A", p);
    }
    d_TransactionC t;
    t.begin();
    TransformationC* first = ref<TransformationC>(db1, t1).ptr();
    ASSERT_NE(first, nullptr);
    ControlPointPairSetC& pairs = first->getControlPointPairSet();
    EXPECT_EQ(pairs.count(), 3u);
    EXPECT_FALSE(pairs.isEmpty());
    d_IteratorC<d_RefC<ControlPointPairC>> it;
    // The cast tells the compiler which kind of null is meant: no sort criterion. The call further
    // down passes a filter as its first argument instead.
    pairs.select(static_cast<const SortCriterionC<ControlPointPairC>*>(nullptr), it);
    int n = 0;
    for (d_RefC<ControlPointPairC> r; it.next(r);) {
        EXPECT_EQ(r.ptr()->getTransformation().getKey(), t1);
        ++n;
    }
    EXPECT_EQ(n, 3);
    // The caller's filter narrows the selection.
    CtrlPntPairStatusFilterC onlyTwo(0x2, 0x1);
    // Status 1 lacks bit 0x2 and status 3 carries the excluded 0x1, which leaves the pair with
    // status 2. The pair of t2 also passes this filter, so a count of 1 proves that the parent
    // condition is still applied.
    EXPECT_EQ(pairs.count(&onlyTwo), 1u);
    d_IteratorC<d_RefC<ControlPointPairC>> it2;
    pairs.select(&onlyTwo, nullptr, it2);
    ASSERT_TRUE(it2.not_done());
    // A caller's list that already holds a parent filter is refused.
    EntityFilterListC<ControlPointPairC> withParent;
    CtrlPntPairParentFilterC other(ref<TransformationC>(db1, t2));
    withParent.appendFilter(&other);
    // The set adds its own parent condition to the caller's filters. A second one, here for t2, is
    // refused with 20023 rather than combined into a selection that could match nothing.
    EXPECT_EQ(codeOf([&] { pairs.count(&withParent); }), 20023);
    // The copy of a transformation starts its own set, and assignment keeps it.
    TransformationC copy(*first);
    // The pair set points back to its transformation. If that pointer were copied along, the set
    // of the copy would answer for first and dangle once first was gone.
    EXPECT_EQ(copy.getControlPointPairSet().getOwner(), &copy);
    copy = *first;
    EXPECT_EQ(copy.getControlPointPairSet().getOwner(), &copy);
    t.abort();

    // An owner that was never stored has no pairs.
    TransformationC unstored;
    // The transaction was aborted above, so these empty answers must come without one being open.
    EXPECT_EQ(unstored.getControlPointPairSet().count(), 0u);
    EXPECT_TRUE(unstored.getControlPointPairSet().isEmpty());
    d_IteratorC<d_RefC<ControlPointPairC>> none;
    unstored.getControlPointPairSet().select(static_cast<const SortCriterionC<ControlPointPairC>*>(nullptr), none);
    EXPECT_FALSE(none.not_done());
}

TEST_F(TwoDatabasesTest, HybridReferencesAreKeyedAndStoredAsIds) {
    d_TransactionC t;
    t.begin();
    auto* hybrid = new (db1->database) TransformationC(u"H", 0, 0, nullptr);
    // Neither object has been committed when the reference to target is set. The reference must
    // pick up the key that target has once the commit is done.
    auto* target = new (db1->database) TransformationC(u"T", 0, 0, nullptr);
    Hybrid3dTrfParamC p;
    p.setTransformation1(d_RefC<TransformationC>(target));
    hybrid->setTransformationParam(&p);
    t.commit();
    auto& recs = TestBackendC::instance().findDatabase("mem", "A")->records[CID_TRANSFORMATION];
    ASSERT_EQ(recs.size(), 2u);
    // The first record is taken to be the hybrid and the second its target, which relies on hybrid
    // being created before target above. Swapping those two lines would break the cast to
    // Hybrid3dTrfParamC.
    const auto* stored = static_cast<TransformationC*>(recs.begin()->second.get());
    const auto* sp = static_cast<Hybrid3dTrfParamC*>(stored->getTransformationParam());
    EXPECT_EQ(sp->getTransformation1().getKey(), std::next(recs.begin())->first);
    // The stored reference carries only the id. A pointer to target kept in the record would
    // dangle as soon as that object left memory.
    EXPECT_EQ(sp->getTransformation1().peekObject(), nullptr);
}

}  // namespace
