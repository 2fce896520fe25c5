// Applications and the total-station entities: instrument infos, set-ups, calibrations,
// correction sets and measurements, with their filters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EntityConformance.h"
#include "ODM_Applications.h"
#include "ODM_OTS.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestStorage.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
// Each seed gives a different value: make(1) has number 1, number text "1" and 1.25f, make(2) has
// 2, "2" and 2.25f. The name and the serial texts are the same for all seeds.
template <>
struct SampleValueT<InstrumentInfoDataC> {
    static InstrumentInfoDataC make(uint32_t seed) {
        // The name has to stay short: a 20-character one is stored empty, as LongNameIsLeftEmpty
        // shows. The quarter is exact in binary, so the float loses nothing for small seeds.
        return InstrumentInfoDataC(u"TS", seed, "type", std::to_string(seed).c_str(), "sn", "edm", seed + 0.25f,
                                   seed, seed + 1, seed + 2, seed + 3);
    }
};
template <>
struct SampleValueT<OTSMeasDataC> {
    static OTSMeasDataC make(uint32_t seed) {
        OTSMeasDataC d;
        d.m_dTime = 60000.0 + seed;
        // 0.1 has no exact binary form, but the same seed runs the same computation, so two
        // samples of one seed still carry the same angle.
        d.m_dHzAngle = seed * 0.1;
        d.m_ulFace = seed;
        return d;
    }
};
template <>
struct SampleValueT<OTSSetupDataC> {
    static OTSSetupDataC make(uint32_t seed) {
        OTSSetupDataC d;
        d.m_dTime = 60000.0 + seed;
        // The cast keeps the low 8 bits, so seeds 1 and 257 give the same method; the time and the
        // height still tell them apart.
        d.m_ucSetupMethod = static_cast<uint8_t>(seed);
        d.m_fInstrumentHeight = seed + 0.5f;
        return d;
    }
};
template <>
struct SampleValueT<OTSCalibrationDataC> {
    static OTSCalibrationDataC make(uint32_t seed) {
        // Only the first and the last argument follow the seed; the eight between them are fixed
        // but all different from one another.
        return OTSCalibrationDataC(60000.0 + seed, 2, 3, 4, 5, 6, 7, 8, 9, seed);
    }
};
template <>
struct SampleValueT<OTSCorrectionDataC> {
    static OTSCorrectionDataC make(uint32_t seed) {
        OTSCorrectionDataC d;
        d.m_dTime = 60000.0 + seed;
        d.m_fPpm1 = seed + 0.5f;
        d.m_ulCode = seed;
        return d;
    }
};

// The stored() functions build an entity through the constructor that takes an id, as if read from
// storage. The object comes from new and belongs to the caller; the assignment tests below put it
// in a unique_ptr.
template <>
struct EntitySampleT<InstrumentInfoC> {
    static InstrumentInfoC* stored(const ObjectIdC& id) {
        return new InstrumentInfoC(id, SampleValueT<InstrumentInfoDataC>::make(1), 4);
    }
};
template <>
struct EntitySampleT<OTSInstrumentSetupC> {
    static OTSInstrumentSetupC* stored(const ObjectIdC& id) {
        return new OTSInstrumentSetupC(id, SampleValueT<OTSSetupDataC>::make(1), 1.5, {}, {}, {}, {});
    }
};
template <>
struct EntitySampleT<OTSCalibrationC> {
    static OTSCalibrationC* stored(const ObjectIdC& id) {
        return new OTSCalibrationC(id, SampleValueT<OTSCalibrationDataC>::make(1), {});
    }
};
template <>
struct EntitySampleT<OTSCorrectionC> {
    static OTSCorrectionC* stored(const ObjectIdC& id) {
        return new OTSCorrectionC(id, SampleValueT<OTSCorrectionDataC>::make(1), 60000.5);
    }
};
template <>
struct EntitySampleT<OTSMeasurementC> {
    static OTSMeasurementC* stored(const ObjectIdC& id) {
        // The five references are null and there is no generic result set, so a set found on such
        // a measurement later can only have come from the test itself.
        return new OTSMeasurementC(id, {}, {}, {}, {}, {}, SampleValueT<OTSMeasDataC>::make(1), 3, nullptr);
    }
};
template <>
struct EntitySampleT<ApplicationC> {
    static ApplicationC* stored(const ObjectIdC& id) {
        // The type is 20, which setApplType would refuse as a new value; this constructor takes it
        // unchecked. Both generic result sets start out null.
        return new ApplicationC(id, u"APP", 1, 2, 20, 0, 0, 60000.5, 60001.5, nullptr, nullptr, {}, {});
    }
};
}  // namespace ODM::TEST

using OTSTypes = ::testing::Types<ApplicationC, OTSMeasurementC, InstrumentInfoC, OTSInstrumentSetupC,
                                  OTSCalibrationC, OTSCorrectionC>;
// Runs the shared suite's tests once for each class in OTSTypes; a class joins by being added to
// that list.
INSTANTIATE_TYPED_TEST_SUITE_P(OTS, EntityConformanceTest, OTSTypes);

namespace {

// Gives each test two databases, "P" and "Q", for what happens inside one and across both. The
// backend is a single instance shared by all tests, so it is reset at the end; otherwise one
// test's seeded objects would be there for the next.
class OTSTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db2;
        delete db;
        TestBackendC::instance().reset();
    }
    // Members are made in the order of their declaration, so the environment exists before the
    // databases. It is destroyed with the fixture, after TearDown has deleted them.
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("P");
    TestDbC* db2 = new TestDbC("Q");
};

// Makes a set with one entry, "k". Two sets of the same type text but different values let the
// equality tests change just the content. The pointer comes from new and is meant to be handed to
// an entity.
GenericResultC* setWith(const char* type, int32_t value) {
    auto* s = new GenericResultC(type);
    s->setVariant("k", VariantC(VariantC::VT_LONG, value, 0u));
    return s;
}

TEST(Measurements, StatusWordAndFilters) {
    OTSMeasurementC m;
    m.setStatus(0x3);
    m.setStatus(0x4);  // the whole word
    // The second call replaces the first: adding its bits to the earlier 0x3 would give 7.
    EXPECT_EQ(m.getStatus(), 0x4u);
    EXPECT_FALSE(OTSMeasStatusFilterC(1, 0).meets_condition(&m));
    EXPECT_FALSE(OTSMeasTechPointFilterC().meets_condition(&m));
    EXPECT_EQ(OTSMeasStatusFilterC(5, 6).getSecondMask(), 6u);

    // The parent filter takes any reference but one of another class.
    const d_Ref_AnyC point(ObjectIdC(nullptr, CID_TECHNICAL_POINT, 3));
    // codeOf gives the error code that the call raises, and 0 if it raises none. The constructor
    // and the setter refuse the wrong class with the same code.
    EXPECT_EQ(codeOf([&] { OTSMeasParentFilterC f(point); }), 20005);
    OTSMeasParentFilterC f;
    EXPECT_EQ(codeOf([&] { f.setParent(point); }), 20005);
    f.setParent(d_Ref_AnyC(ObjectIdC(nullptr, 0, 0)));  // no class id passes

    DbHandleC h1(1, 3, "one"), h2(2, 3, "two");
    m.setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(&h1, CID_APPLICATION, 5))));
    EXPECT_TRUE(OTSMeasParentFilterC(d_Ref_AnyC(ObjectIdC(&h1, CID_APPLICATION, 5))).meets_condition(&m));
    // Key 5 again, but under the other handle: a parent matches only if handle and key both agree.
    // The next check keeps the handle and changes the key to 6.
    EXPECT_FALSE(OTSMeasParentFilterC(d_Ref_AnyC(ObjectIdC(&h2, CID_APPLICATION, 5))).meets_condition(&m));
    EXPECT_FALSE(OTSMeasParentFilterC(d_Ref_AnyC(ObjectIdC(&h1, CID_APPLICATION, 6))).meets_condition(&m));
    // The cast gives the null a type, which selects the overload for measurements; the extra text
    // of the error names that overload.
    EXPECT_EQ(extraOf([&] { f.meets_condition(static_cast<const OTSMeasurementC*>(nullptr)); }),
              "\nOTSMeasParentFilterC::meets_condition(const OTSMeasurementC*)\n");
    // The filter that is cloned is a temporary, gone at the end of this statement, so the clone
    // must hold the parent itself. The caller owns the clone.
    std::unique_ptr<AnyFilterC> c(OTSMeasParentFilterC(d_Ref_AnyC(ObjectIdC(&h1, CID_APPLICATION, 5))).clone());
    EXPECT_TRUE(static_cast<OTSMeasParentFilterC&>(*c).meets_condition(&m));
    // h1 is declared after m and so destroyed before it; the reference is emptied here so that m
    // does not outlive a handle it still refers to.
    m.setApplication({});
}

TEST(InstrumentData, LongNameIsLeftEmpty) {
    // A name that is too long is dropped whole, not cut to fit, and no error is raised. The other
    // values are kept, as the last serial text shows after its way through the entity.
    const InstrumentInfoDataC d(std::u16string(20, u'n').c_str(), 1, "t", "f", "s", "e", 1.0f, 1, 2, 3, 4);
    EXPECT_EQ(std::u16string(d.getInstrumentName()), u"");
    InstrumentInfoC info;
    info.setInstrumentInfoData(d);
    EXPECT_STREQ(info.getInstrumentInfoData().getEDMSerialNum(), "e");
}

// A reference may only lead into the database of the object that holds it; the setters refuse any
// other with 20015. A copy made in another database therefore starts with null references, while a
// clone keeps all five.
TEST_F(OTSTest, CopiesIntoAnotherDatabaseDropEveryReferenceWhileCloneKeepsThem) {
    d_TransactionC t;
    t.begin();
    auto* source = new (db->database) OTSMeasurementC();
    source->setTechnicalPoint(refIn<TechnicalPointC>(db, 1));
    source->setOTSInstrumentSetup(refIn<OTSInstrumentSetupC>(db, 2));
    source->setOTSCalibration(refIn<OTSCalibrationC>(db, 3));
    source->setApplication(refIn<ApplicationC>(db, 4));
    source->setOTSCorrection(refIn<OTSCorrectionC>(db, 5));
    // The source lives in db, so a reference into db2 is refused, and the correction set before
    // stays.
    EXPECT_EQ(codeOf([&] { source->setOTSCorrection(refIn<OTSCorrectionC>(db2, 5)); }), 20015);
    EXPECT_EQ(source->getOTSCorrection().getKey(), 5u);

    auto* copy = new (db2->database) OTSMeasurementC(*source);
    // Counts the references that are not null among those visited; the visitor gets them by
    // non-const reference but only reads them.
    uint32_t kept = 0;
    copy->visitReferences([&](d_Ref_AnyC& r) { kept += r.is_null() ? 0 : 1; });
    EXPECT_EQ(kept, 0u);
    std::unique_ptr<d_ObjectC> clone(source->clone());
    kept = 0;
    static_cast<OTSMeasurementC&>(*clone).visitReferences([&](d_Ref_AnyC& r) { kept += r.is_null() ? 0 : 1; });
    // One for each of the five setters called above.
    EXPECT_EQ(kept, 5u);

    // The same rule seen from the other side: an object in db2 refuses a reference into db.
    auto* setup = new (db2->database) OTSInstrumentSetupC();
    EXPECT_EQ(codeOf([&] { setup->setStationPoint(refIn<TechnicalPointC>(db, 1)); }), 20015);
    t.abort();
}

TEST(Measurements, AssignmentCopiesTheExtraValuesWithoutMarking) {
    OTSMeasurementC source;
    source.setGenericResult(setWith("M", 7));
    source.setStatus(9);
    // A stored, clean target outside a transaction: the assignment neither marks nor raises.
    std::unique_ptr<OTSMeasurementC> target(EntitySampleT<OTSMeasurementC>::stored(ObjectIdC(nullptr, 7, 4)));
    *target = source;
    // State 1 is the stored, clean state the target began in; had the assignment marked it, the
    // state would differ.
    EXPECT_EQ(target->getState(), 1u);
    EXPECT_EQ(target->getStatus(), 9u);
    ASSERT_NE(target->peekGenericResult(), nullptr);
    // Equal content at a different address: each measurement has a set of its own, so dropping one
    // cannot leave the other with a dangling pointer.
    EXPECT_NE(target->peekGenericResult(), source.peekGenericResult());
    EXPECT_TRUE(target->peekGenericResult()->isEqual(*source.peekGenericResult()));
    // The copy is the target's: deleting it from outside makes the target forget it.
    target->markClean();
    delete target->peekGenericResult();
    EXPECT_EQ(target->peekGenericResult(), nullptr);
    ASSERT_NE(source.peekGenericResult(), nullptr);
    // Assigning one without a set drops the target's.
    OTSMeasurementC plain;
    source = plain;
    EXPECT_EQ(source.peekGenericResult(), nullptr);
}

// One type change: the type the application has, the type asked for, and the error code expected,
// where 0 means accepted.
struct TypeCaseT {
    uint32_t current;
    uint32_t next;
    int32_t code;
};

TEST(Applications, TypesIdsAndConstructors) {
    // A new type must lie in 15000 to 65535, and the current one must be 0 or itself at least
    // 15000. So 20000 to 15000 passes, while 14999 to 20000 fails although the new type is in
    // range.
    const TypeCaseT cases[] = {
        {0, 15000, 0},      {0, 65535, 0},     {0, 14999, 20051}, {0, 65536, 20051}, {15000, 16000, 0},
        {20000, 15000, 0},  {1, 15000, 20051}, {14999, 20000, 20051}, {0, 0, 20051},
    };
    for (const auto& c : cases) {
        ApplicationC a(0, c.current);
        EXPECT_EQ(codeOf([&] { a.setApplType(c.next); }), c.code) << c.current << " " << c.next;
        // A refused change leaves the type as it was.
        EXPECT_EQ(a.getApplType(), c.code ? c.current : c.next);
    }
    // The constructor checks only the upper limit: types below 15000, such as the 1 and 14999 in
    // the table, are accepted here though setApplType refuses them.
    EXPECT_EQ(codeOf([] { ApplicationC a(1, 65535); }), 0);
    EXPECT_EQ(codeOf([] { ApplicationC a(1, 65536); }), 20051);
    // The id first, then the type; no extra text for the id.
    EXPECT_EQ(codeOf([] { ApplicationC a(std::u16string(33, u'i').c_str(), 1, 70000); }), 20027);
    EXPECT_EQ(extraOf([] { ApplicationC a(std::u16string(300, u'i').c_str(), 1, 1); }), "");
    // 32 characters is the longest id accepted, so the check gets as far as the type and reports
    // that instead.
    EXPECT_EQ(codeOf([] { ApplicationC a(std::u16string(32, u'i').c_str(), 1, 70000); }), 20051);
    ApplicationC a(std::u16string(32, u'i').c_str(), 2, 7);
    EXPECT_EQ(a.getDomainKind(), 2u);
    // One character too many: the call is refused and the old id of 32 characters stays whole.
    EXPECT_EQ(codeOf([&] { a.setApplId(std::u16string(33, u'j').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(a.getApplId()), std::u16string(32, u'i'));

    // The storage constructor does not check the type, checks the id and frees both sets
    // when it refuses (ASan sees a leak otherwise).
    EXPECT_EQ(ApplicationC(ObjectIdC(nullptr, 3, 1), u"A", 0, 0, 70000, 0, 0, 0, 0, nullptr, nullptr, {}, {})
                  .getApplType(),
              70000u);
    // When a constructor throws, the object's destructor does not run, so the constructor itself
    // has to free the two sets it was given.
    EXPECT_EQ(codeOf([] {
                  ApplicationC s(ObjectIdC(nullptr, 3, 1), std::u16string(33, u'i').c_str(), 0, 0, 1, 0, 0, 0, 0,
                                 setWith("A", 1), setWith("B", 2), {}, {});
              }),
              20027);

    ApplTypeFilterC types(15000, 1);
    types.addType(15001);
    EXPECT_EQ(types.getApplTypeCount(), 2u);
    EXPECT_EQ(types.getApplType(1), 15001u);
    // Indices start at 0, so with two types in the list, index 2 is the first one refused.
    EXPECT_EQ(codeOf([&] { types.getApplType(2); }), 20031);
    // The application has type 7, which is not listed, and mode 1 in the storage's type list would
    // let it through. meets_condition still gives false, so the two answers are not
    // interchangeable.
    EXPECT_FALSE(types.meets_condition(&a));
    EXPECT_FALSE(ApplDomainFilterC(0xF, 0).meets_condition(&a));
}

// The test storage reads the type list as the store does: only mode 1 excludes the listed types.
TEST(Applications, TestStorageTypeListExcludesOnlyWithModeOne) {
    TestBackendC::instance().reset();
    // A reference into the backend's own table, so it is used only before the reset at the end.
    const auto& typeList = TestBackendC::instance().storagePredicates().at(101);
    const ApplicationC listed(u"A", 1, 15000), other(u"B", 1, 15001);
    for (const uint8_t mode : {0, 1, 2, 255}) {
        const ApplTypeFilterC types(15000, mode);
        // Modes 0, 2 and 255 pass type 15000 and stop 15001; mode 1 does the reverse. The mode is
        // compared with 1, not taken as zero or non-zero.
        EXPECT_EQ(typeList(types, listed), mode != 1) << int(mode);
        EXPECT_EQ(typeList(types, other), mode == 1) << int(mode);
    }
    TestBackendC::instance().reset();
}

TEST(Applications, GenericResultsEqualityAndAssignment) {
    ApplicationC a(u"A", 1, 15000);
    ApplicationC b(a);
    EXPECT_TRUE(a.isEqual(b, true));
    // Only this application's sets are looked at: equality is not symmetric.
    b.setSecondGenericResult(setWith("S", 1));
    EXPECT_TRUE(a.isEqual(b, true));
    // Seen from b, its second set has no counterpart in a, so the answer turns to false.
    EXPECT_FALSE(b.isEqual(a, true));
    a.setSecondGenericResult(setWith("S", 2));
    EXPECT_FALSE(b.isEqual(a, true));
    // Changes the value inside a's set from 2 to 1, so both sets now hold the same entry and b
    // finds a equal.
    a.peekSecondGenericResult()->setVariant("k", VariantC(VariantC::VT_LONG, int32_t(1), 0u));
    EXPECT_TRUE(b.isEqual(a, true));
    // The sets agree by now, so the time alone makes the difference.
    a.setTime(1.0);
    EXPECT_FALSE(b.isEqual(a, true));

    // The second set deleted from outside is forgotten; the first stays.
    b.getGenericResult("F");
    delete b.peekSecondGenericResult();
    EXPECT_EQ(b.peekSecondGenericResult(), nullptr);
    ASSERT_NE(b.peekGenericResult(), nullptr);

    // Assignment: copies of the other's sets, none where it has none; no mark on a clean one.
    std::unique_ptr<ApplicationC> target(EntitySampleT<ApplicationC>::stored(ObjectIdC(nullptr, 3, 4)));
    // The target gets a second set, which b no longer has, and lacks the first, which b has: one
    // assignment shows both the copying and the dropping.
    target->getSecondGenericResult("old");
    // Back to clean first, so that the state checked below tells of the assignment alone.
    target->markClean();
    *target = b;
    EXPECT_EQ(target->getState(), 1u);
    ASSERT_NE(target->peekGenericResult(), nullptr);
    EXPECT_NE(target->peekGenericResult(), b.peekGenericResult());
    EXPECT_EQ(target->peekSecondGenericResult(), nullptr);
    // Two calls give the same object, so the set is kept by the application and not made anew each
    // time.
    EXPECT_EQ(&target->getPointResultSet(), &target->getPointResultSet());
    // Assignment leaves the set bound to the target and does not take over b as owner; the copy
    // constructor likewise binds the copy's sets to the copy.
    EXPECT_EQ(target->getPointResultSet().getOwner(), target.get());
    ApplicationC copy(*target);
    EXPECT_EQ(copy.getOTSMeasurementSet().getOwner(), &copy);
    copy.releaseGenericResults();
    EXPECT_EQ(copy.peekGenericResult(), nullptr);
}

TEST_F(OTSTest, ChildrenOfTwoApplications) {
    auto& b = TestBackendC::instance();
    const uint32_t k1 = b.seed("mem", "P", ApplicationC(u"first", 0, 15000));
    const uint32_t k2 = b.seed("mem", "P", ApplicationC(u"second", 0, 15000));
    b.seed("mem", "P", ApplicationC(u"lonely", 0, 15000));
    const d_RefC<ApplicationC> r1 = refIn<ApplicationC>(db, k1), r2 = refIn<ApplicationC>(db, k2);
    EXPECT_FALSE(ApplicationC().hasPointResults());  // no handle: nothing asked
    // r1 comes twice, so the first application gets two point results and two measurements and the
    // second gets one of each; the counts below rest on this.
    for (const auto& r : {r1, r2, r1}) {
        PointResultC p;
        p.setApplication(r);
        b.seed("mem", "P", p);
        OTSMeasurementC m;
        m.setApplication(r);
        b.seed("mem", "P", m);
    }
    FeatureResultC f;
    // Only the second application gets a feature result, so the first one's set must come out
    // empty.
    f.setApplication(r2);
    b.seed("mem", "P", f);

    d_TransactionC t;
    t.begin();
    // The raw pointers are used only while the transaction is open, between begin and abort.
    ApplicationC* first = d_RefC<ApplicationC>(r1).ptr();
    ApplicationC* second = d_RefC<ApplicationC>(r2).ptr();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->hasPointResults());
    EXPECT_TRUE(first->hasOTSMeasurements());
    EXPECT_FALSE(first->hasFeatureResults());
    EXPECT_TRUE(second->hasFeatureResults());
    EXPECT_EQ(first->getPointResultSet().count(), 2u);
    EXPECT_EQ(second->getPointResultSet().count(), 1u);
    EXPECT_EQ(first->getOTSMeasurementSet().count(), 2u);
    EXPECT_EQ(second->getFeatureResultSet().count(), 1u);
    EXPECT_TRUE(first->getFeatureResultSet().isEmpty());
    t.abort();
}

}  // namespace
