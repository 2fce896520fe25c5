// The entity frame and its helpers, the test storage's write and filter rules, and the
// entities of the local coordinate system (ellipsoids, geoid and LGRM models).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "EntityConformance.h"
#include "ODM_Entity.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_GeodeticModels.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Images.h"
#include "ODM_Job.h"
#include "ODM_Points.h"
#include "ODM_Projection.h"
#include "ODM_Roads.h"
#include "ODM_Scans.h"
#include "ODM_Transformations.h"
#include "testsupport/ODM_TestEntities.h"

using namespace ODM;
using namespace ODM::TEST;

// ---------------------------------------------------------------------------------------
// Conformance of every entity class

namespace ODM::TEST {
// Gives the typed conformance suite a heap object of the entity type, built through the
// constructor that takes a stored id. EntitySampleT is looked up by type, so the specializations
// have to stand before the suite is instantiated below.
template <>
struct EntitySampleT<EllipsoidC> {
    static EllipsoidC* stored(const ObjectIdC& id) {
        return new EllipsoidC(id, u"WGS 1984", 6378137.0, 1 / 298.257223563, 0.0, 3);
    }
};
template <>
struct EntitySampleT<GeoidModelC> {
    static GeoidModelC* stored(const ObjectIdC& id) {
        return new GeoidModelC(id, u"EGM", "egm.gem", 2, 1, 0.5);
    }
};
template <>
struct EntitySampleT<LGRMModelC> {
    static LGRMModelC* stored(const ObjectIdC& id) {
        return new LGRMModelC(id, u"CH", "ch.csc", "ch.txt", 4, 0.25);
    }
};
}  // namespace ODM::TEST

using EntityTypes = ::testing::Types<EllipsoidC, GeoidModelC, LGRMModelC>;
// Runs every test registered in the conformance suite once for each type in EntityTypes. An entity
// added to that list gets the same tests without further code here.
INSTANTIATE_TYPED_TEST_SUITE_P(Entities, EntityConformanceTest, EntityTypes);

// ---------------------------------------------------------------------------------------
// Helpers

// The class id of each entity class, as the record class of the storage knows it (typed
// out, not taken from the entity table): the traits and a new object agree with it.
template <class X>
std::pair<uint32_t, uint32_t> idsOf() {
    // The first id comes from the static traits, the second from a default-constructed temporary
    // asked at run time. Keeping both lets the test tell a wrong trait from an object that reports
    // something else, and it requires X to be default constructible.
    return {EntityTraitsC<X>::classId, X().getClassId()};
}

// Ids 12 to 39 are listed without a gap, while the lower part holds just 1, 2, 4 and 6. Stored
// records are found by these numbers, so a failure here means that existing data would be read as
// another class.
TEST(EntityClassIds, EveryClassCarriesItsStoredId) {
    const struct {
        const char* name;
        std::pair<uint32_t, uint32_t> ids;
        uint32_t expected;
    } rows[] = {
        {"AbstractPointC", idsOf<AbstractPointC>(), 1},
        {"TechnicalPointC", idsOf<TechnicalPointC>(), 2},
        {"JobC", idsOf<JobC>(), 4},
        {"VectorC", idsOf<VectorC>(), 6},
        {"EllipsoidC", idsOf<EllipsoidC>(), 12},
        {"GeoidModelC", idsOf<GeoidModelC>(), 13},
        {"LGRMModelC", idsOf<LGRMModelC>(), 14},
        {"ControlPointPairC", idsOf<ControlPointPairC>(), 15},
        {"TransformationC", idsOf<TransformationC>(), 16},
        {"TransformationSetC", idsOf<TransformationSetC>(), 17},
        {"ProjectionC", idsOf<ProjectionC>(), 18},
        {"FeatureC", idsOf<FeatureC>(), 19},
        {"FeatureRelationC", idsOf<FeatureRelationC>(), 20},
        {"FeatureResultC", idsOf<FeatureResultC>(), 21},
        {"RoadStationingC", idsOf<RoadStationingC>(), 22},
        {"RoadStationEquationC", idsOf<RoadStationEquationC>(), 23},
        {"RoadSuperElevationC", idsOf<RoadSuperElevationC>(), 24},
        {"RoadPathStationC", idsOf<RoadPathStationC>(), 25},
        {"ImgPanoramaC", idsOf<ImgPanoramaC>(), 26},
        {"ImgChipWindowC", idsOf<ImgChipWindowC>(), 27},
        {"ImgInteriorOrientationC", idsOf<ImgInteriorOrientationC>(), 28},
        {"ImgCameraCalibrationC", idsOf<ImgCameraCalibrationC>(), 29},
        {"ImgImageC", idsOf<ImgImageC>(), 30},
        {"ImgImageInstanceC", idsOf<ImgImageInstanceC>(), 31},
        {"ImgPanoramaInstanceC", idsOf<ImgPanoramaInstanceC>(), 32},
        {"ScanC", idsOf<ScanC>(), 33},
        {"ScanDefinitionC", idsOf<ScanDefinitionC>(), 34},
        {"CodeGroupC", idsOf<CodeGroupC>(), 35},
        {"CodeDescriptorC", idsOf<CodeDescriptorC>(), 36},
        {"CodeInstanceC", idsOf<CodeInstanceC>(), 37},
        {"CodeAttributeDescriptorC", idsOf<CodeAttributeDescriptorC>(), 38},
        {"CodeAttributeInstanceC", idsOf<CodeAttributeInstanceC>(), 39},
    };
    for (const auto& row : rows) {
        // The two ids are compared separately, so the failing line shows whether the traits or the
        // object is off, and the streamed name shows for which class.
        EXPECT_EQ(row.ids.first, row.expected) << row.name;
        EXPECT_EQ(row.ids.second, row.expected) << row.name;
    }
}

TEST(EntityHelpers, LimitTextsInEveryStyle) {
    EXPECT_EQ(limitText("EllipsoidC::setName()\n", LimitStyleT::ATTR, "m_wstrName", "MAX_ELLIPSOID_NAME_SIZE"),
              "EllipsoidC::setName()\nString attribute 'm_wstrName' has max size 'MAX_ELLIPSOID_NAME_SIZE'\n");
    EXPECT_EQ(limitText("ProjectionC::setName()\n", LimitStyleT::PARAM, "wszName", "MAX_NAME_LENGTH"),
              "ProjectionC::setName()\nParameter 'wszName': string length exceeds MAX_NAME_LENGTH\n");
    // Style NONE drops the location as well as the attribute and limit names, so the result is
    // empty and not just shorter.
    EXPECT_EQ(limitText("X::setY()\n", LimitStyleT::NONE, "m", "C"), "");
    try {
        raiseLimit("X::setY()\n", LimitStyleT::NONE, "m", "C", "f.cpp", 7);
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20027);
        // As the NONE style adds no text of its own, the message goes straight from the general
        // text of 20027 to the source line built from the file and line arguments.
        EXPECT_EQ(e.getText(), std::string(getErrorText(20027)) + "\nSource: f.cpp, line 7");
    }
}

TEST(EntityHelpers, ShorteningMasksAndLengths) {
    const std::u16string s32(32, u'x'), s33(33, u'y');
    EXPECT_EQ(std::u16string(shortenedText<32>(s32.c_str()).c_str()), s32);
    // The dots count towards the limit: 33 characters do not fit in 32, so 32 - 3 = 29 are kept
    // and "..." fills the rest. A text of exactly 32 stays whole, as the line above checks.
    EXPECT_EQ(std::u16string(shortenedText<32>(s33.c_str()).c_str()), std::u16string(29, u'y') + u"...");
    const std::u16string s300(300, u'z');
    EXPECT_EQ(shortenedText<32>(s300.c_str()).length(), 32u);
    EXPECT_EQ(shortenedText<32>(nullptr).length(), 0u);
    // The second argument sets bits and the third clears them afterwards: 0x3 | 0x5 is 0x7, and
    // without 0x1 that leaves 0x6. Clearing first would give 0x7. A bit named in both masks
    // therefore ends up cleared, which the next line checks with 0xFF.
    EXPECT_EQ(applyMasks(0x3, 0x5, 0x1), 0x6u);
    EXPECT_EQ(applyMasks(0, 0xFF, 0xFF), 0u);
    EXPECT_EQ(boundedLength(static_cast<const char16_t*>(nullptr), 5), 0u);
    // A result of 33 for a limit of 32 tells a caller that the text is too long, without the
    // remaining characters being read. A null text counts as length 0.
    EXPECT_EQ(boundedLength(s300.c_str(), 32), 33u);  // stops one past the limit
    // The template argument counts characters and not the terminator: four letters of "abcdefgh"
    // are kept and c_str() still ends properly. The excess is cut without an error.
    NarrowTextC<4> t;
    t.assign("abcdefgh");
    EXPECT_STREQ(t.c_str(), "abcd");
    t.assign(nullptr);
    // Assigning null has to zero the whole buffer, not just its first character, so that no
    // remains of "abcd" stay behind the terminator.
    for (char c : t.m_sz) EXPECT_EQ(c, 0);
}

TEST(EntityHelpers, ToleranceOfAttributeEquality) {
    // The gap between doubles just above 1.0 is 2^-52, so adding half of it, 2^-53, rounds back to
    // 1.0. The next line adds 2^-50, four gaps, which must count as a difference.
    EXPECT_TRUE(attributeEqual(1.0, 1.0 + std::ldexp(1.0, -53)));
    EXPECT_FALSE(attributeEqual(1.0, 1.0 + std::ldexp(1.0, -50)));
    // The same pair for float, where the gap above 1.0f is 2^-23: 2^-24 rounds away and 2^-21 is
    // four gaps.
    EXPECT_TRUE(attributeEqual(1.0f, 1.0f + std::ldexp(1.0f, -24)));
    EXPECT_FALSE(attributeEqual(1.0f, 1.0f + std::ldexp(1.0f, -21)));
    EXPECT_TRUE(attributeEqual(7u, 7u));
    EllipsoidC a(u"A", 6378137.0, 0.0033528106647474805, 0, 0), b(a);
    EXPECT_TRUE(a.equalAttributes(b, true));
    // A change of 0.001 in 6378137 is about 1.6e-10 in relative terms, small for an ellipsoid but
    // far outside the tolerance, so the objects must compare as different.
    b.setSemiMajorAxis(6378137.001);
    EXPECT_FALSE(a.equalAttributes(b, false));
}

// ---------------------------------------------------------------------------------------
// A test entity with references and a generic result (borrows the technical point's row)

namespace ODM::TEST {
// Declared ahead of its definition because the traits specialization below has to name it, and
// that specialization must exist before EntityC is instantiated for the class.
class RefHolderC;
}
// Taking row 2 gives the holder the technical point's class id. Its records are therefore stored
// and looked up under CID_TECHNICAL_POINT throughout these tests.
template <>
struct ODM::EntityTraitsC<ODM::TEST::RefHolderC> : ODM::EntityRowTraitsC<2> {};

namespace ODM::TEST {

// One list drives both the attribute struct and the accessors, so the two cannot drift apart. The
// plain value stands between the two references on purpose of the walk: code that visits
// references has to step over m_lValue and the held result slot.
#define ODM_TEST_REF_HOLDER_ATTRS(A)                                              \
    A(REF, EllipsoidC, m_oFirst, First, {}, NONE, "", "")                         \
    A(VAL, int32_t, m_lValue, Value, 0, NONE, "", "")                             \
    A(REF, EllipsoidC, m_oSecond, Second, {}, NONE, "", "")                       \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(RefHolderC, ODM_TEST_REF_HOLDER_ATTRS)

class RefHolderC : public EntityC<RefHolderC, RefHolderCAttrsT>, public GenericResultObserverI {
public:
    using FrameT = EntityC<RefHolderC, RefHolderCAttrsT>;
    using SelfT = RefHolderC;
    ODM_ENTITY_ACCESSORS(ODM_TEST_REF_HOLDER_ATTRS)

public:
    // Every constructor binds the slot anew, because the slot refers back to its owner. Without
    // this a copied holder would have a set whose changes are not reported to the copy.
    RefHolderC() { bindSet(); }
    RefHolderC(const RefHolderC& o) : FrameT(o) { bindSet(); }
    RefHolderC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { bindSet(); }
    // Memberwise assignment needs no bindSet() call, since the target was already bound to itself
    // when it was constructed.
    RefHolderC& operator=(const RefHolderC&) = default;
    // The slot is released in the destructor body, while the virtual notifyGenericResult() still
    // reaches this class. Once the base destructors run, a callback from the dying set would no
    // longer arrive here.
    ~RefHolderC() override { m_a.m_oResult.release(); }

    // Creates the set when there is none yet, which counts as a change of the holder. Use
    // peekResult() to look without creating; it returns null for a holder without a set.
    GenericResultC* getResult() { return m_a.m_oResult.getOrCreate("Test"); }
    GenericResultC* peekResult() const { return m_a.m_oResult.peek(); }
    // Ownership passes to the holder: the set must come from new, and the caller must not delete
    // it as long as the holder is expected to.
    void takeResult(GenericResultC* s) { m_a.m_oResult.take(s); }
    // The slot's note that its owner has been told is reset together with the dirty state. A clean
    // holder thus always goes with a slot that will report the next change of the set.
    void markClean() override {
        m_a.m_oResult.resetOwnerTold();
        d_ObjectC::markClean();
    }
    // The set calls this when it changes or is destroyed. The decision what to do, such as marking
    // the holder or forgetting the pointer, is left to the slot.
    void notifyGenericResult(uint32_t event, GenericResultC* set) override {
        m_a.m_oResult.notify(event, set);
    }

private:
    // The object is passed twice because it plays both parts, the entity that owns the set and the
    // observer that the set notifies.
    void bindSet() { m_a.m_oResult.bind(this, this); }
};

}  // namespace ODM::TEST

namespace {

class EntityFrameTest : public ::testing::Test {
protected:
    // The databases go before the backend is reset, as they still work on it. The reset drops the
    // seeded records, so that the next test starts with an empty storage.
    void TearDown() override {
        delete db2;
        delete db1;
        TestBackendC::instance().reset();
    }
    // The reference carries just an id; no record with that key has to exist as long as nobody
    // follows it.
    d_RefC<EllipsoidC> refTo(TestDbC* db, uint32_t key) { return refIn<EllipsoidC>(db, key); }
    ObjectIdC holderId(uint32_t key) { return idIn(db1, CID_TECHNICAL_POINT, key); }
    // Declared before the databases so that it is constructed first, and as a member it outlives
    // the deletes in TearDown().
    TestStorageEnvC env;
    TestDbC* db1 = new TestDbC("F1");
    TestDbC* db2 = new TestDbC("F2");
};

TEST_F(EntityFrameTest, SameDatabaseRuleOnSettersAndCopies) {
    d_TransactionC t;
    t.begin();
    auto* h = new (db1->database) RefHolderC();
    h->setFirst(refTo(db1, 3));
    // The holder lives in F1, so a reference into F2 is refused with 20015. The refusal comes
    // before the assignment, which is why the attribute is still null afterwards.
    EXPECT_EQ(codeOf([&] { h->setSecond(refTo(db2, 3)); }), 20015);
    EXPECT_TRUE(h->getSecond().is_null());
    h->setSecond(d_RefC<EllipsoidC>());  // null is always accepted
    RefHolderC loose;                    // no database yet: any reference
    // The two references deliberately point into different databases. That is allowed while the
    // object belongs to none, and it prepares one good and one bad reference for the copy below.
    loose.setFirst(refTo(db2, 4));
    loose.setSecond(refTo(db1, 5));
    // A copy made in a database clears what breaks the rule, keeps the rest.
    auto* copy = new (db1->database) RefHolderC(loose);
    EXPECT_TRUE(copy->getFirst().is_null());
    EXPECT_EQ(copy->getSecond().getKey(), 5u);
    // A plain copy belongs to no database either, so the rule does not apply and the reference
    // into F2 survives with key 4.
    RefHolderC plain(loose);
    EXPECT_EQ(plain.getFirst().getKey(), 4u);
    t.abort();
}

TEST_F(EntityFrameTest, NewObjectsAreKeyedBeforeReferencesAreWritten) {
    d_TransactionC t;
    t.begin();
    // The holder is created first and refers to an ellipsoid created after it.
    auto* h = new (db1->database) RefHolderC();
    auto* e = new (db1->database) EllipsoidC(u"E", 1, 0, 0, 0);
    h->setFirst(d_RefC<EllipsoidC>(e));
    // A new object has no key until the commit, so a reference to it shows 0 although it already
    // points at the object.
    EXPECT_EQ(h->getFirst().getKey(), 0u);
    // The commit has to give keys to all new objects before it writes any of them. The holder was
    // created first; if each object were keyed just before its own write, the holder's record
    // would keep key 0 for the ellipsoid.
    t.commit();
    auto& recs = TestBackendC::instance().findDatabase("mem", "F1")->records;
    ASSERT_EQ(recs[CID_TECHNICAL_POINT].size(), 1u);
    // Reads the record straight from the backend, past the database layer, to see what was really
    // written.
    auto* stored = dynamic_cast<RefHolderC*>(recs[CID_TECHNICAL_POINT].begin()->second.get());
    ASSERT_NE(stored, nullptr);
    const uint32_t ellipsoidKey = recs[CID_ELLIPSOID].begin()->first;
    EXPECT_EQ(stored->getFirst().getKey(), ellipsoidKey);
    // The record keeps the id only: nothing points into the ended transaction.
    EXPECT_EQ(stored->getFirst().peekObject(), nullptr);

    t.begin();
    auto* loaded = dynamic_cast<RefHolderC*>(d_Ref_AnyC(holderId(recs[CID_TECHNICAL_POINT].begin()->first)).ptr());
    ASSERT_NE(loaded, nullptr);
    // Following the stored id in a new transaction loads the ellipsoid, which shows that the
    // written key leads to the right record and not just to a number.
    EllipsoidC* target = loaded->getFirst().ptr();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(std::u16string(target->getName()), u"E");
    t.abort();
}

TEST_F(EntityFrameTest, DeletedObjectsAreClearedFromLoadedReferences) {
    auto& b = TestBackendC::instance();
    // The target is seeded before the holder because its key is needed for the holder's reference.
    const uint32_t target = b.seed("mem", "F1", TestItemC(3, 1));
    TestItemC proto(2, 2);
    DbHandleC* hd = db1->database->getDbHandle();
    proto.m_oRef = d_Ref_AnyC(ObjectIdC(hd, 3, target));
    const uint32_t holder = b.seed("mem", "F1", proto);
    d_TransactionC t;
    t.begin();
    auto* h = dynamic_cast<TestItemC*>(d_Ref_AnyC(ObjectIdC(hd, 2, holder)).ptr());
    // Gives back the handle from getDbHandle(), after the last id has been built from it.
    hd->release();
    ASSERT_NE(h, nullptr);
    // Deleting the loaded object does not touch references to it yet; the holder's reference stays
    // set until the checkpoint.
    delete h->m_oRef.ptr();
    EXPECT_FALSE(h->m_oRef.is_null());
    // The checkpoint carries out the delete: the record disappears and references in objects that
    // are still loaded are cleared. The transaction stays open, so h can be examined afterwards.
    t.checkpoint();
    EXPECT_EQ(b.recordCount("mem", "F1", 3), 0u);
    EXPECT_TRUE(h->m_oRef.is_null());
    t.abort();
}

TEST_F(EntityFrameTest, PrepareAndReleaseWalkEveryReference) {
    EllipsoidC target(u"T", 1, 0, 0, 0);
    // Gives the local object a stored identity with key 12 but no database, enough for a reference
    // to take its key from.
    target.takeStoredId(ObjectIdC(nullptr, CID_ELLIPSOID, 12));
    RefHolderC h;
    d_RefC<EllipsoidC> byPointer(&target);
    byPointer.clear();
    h.setFirst(d_RefC<EllipsoidC>(&target));
    int seen = 0;
    h.visitReferences([&](d_Ref_AnyC&) { ++seen; });
    // Both references are visited, including m_oSecond, which is null. A visitor must therefore
    // cope with null references.
    EXPECT_EQ(seen, 2);
    // Preparing turns a reference held by pointer into one with the key of its target, here 12.
    h.prepareReferences();
    EXPECT_EQ(h.getFirst().getKey(), 12u);
    // Called for its side effect: it creates a set, so that release() has something to drop.
    h.getResult();
    // Clears the references and destroys the set. The destructor of h releases the slot a second
    // time, so releasing an empty slot must do nothing.
    h.release();
    EXPECT_TRUE(h.getFirst().is_null());
    EXPECT_EQ(h.peekResult(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Generic result slot

TEST_F(EntityFrameTest, GenericResultOnFirstRequestAndChanges) {
    RefHolderC proto;
    const uint32_t k = TestBackendC::instance().seed("mem", "F1", proto);
    d_TransactionC t;
    t.begin();
    auto* h = dynamic_cast<RefHolderC*>(d_Ref_AnyC(holderId(k)).ptr());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->peekResult(), nullptr);
    // State 1 is a loaded, unchanged object and 2 a changed one. Peeking must leave the state at
    // 1.
    EXPECT_EQ(h->getState(), 1u);
    // The first request creates the set with the default limit of 15000 and marks the holder,
    // since the new set has to be written with it. The second request below returns the same set.
    GenericResultC* s = h->getResult();
    EXPECT_EQ(h->getState(), 2u);
    EXPECT_EQ(s->getMaxSize(), 15000u);
    EXPECT_EQ(h->getResult(), s);
    s->setVariant("k", VariantC(VariantC::VT_LONG, int32_t(1)));
    t.commit();

    t.begin();
    h = dynamic_cast<RefHolderC*>(d_Ref_AnyC(holderId(k)).ptr());
    ASSERT_NE(h->peekResult(), nullptr);
    VariantC v;
    EXPECT_TRUE(h->peekResult()->getVariant("k", v));
    // A first change inside the set marks the clean owner.
    h->peekResult()->setVariant("m", VariantC(VariantC::VT_LONG, int32_t(2)));
    // The set was reached through peekResult() and not getResult(), so the change inside the set
    // is the one thing that can have marked the holder.
    EXPECT_EQ(h->getState(), 2u);
    t.abort();
}

TEST_F(EntityFrameTest, SetDeletedFromOutsideIsForgottenEvenWhenMarkingFails) {
    // A clean owner outside any transaction: the mark raises 20047 inside the set's
    // destructor, which swallows it; the owner must not keep the dead pointer.
    auto* owner = new RefHolderC();
    owner->takeStoredId(holderId(7));
    // Attaching a set does not mark the owner. If it did, 20047 would already be raised here, as
    // no transaction is open.
    owner->takeResult(new GenericResultC("Test"));
    delete owner->peekResult();
    EXPECT_EQ(owner->peekResult(), nullptr);
    delete owner;  // ASan: no second delete of the set
}

TEST_F(EntityFrameTest, OwnerDestructionAndCopiesOfTheSet) {
    auto* owner = new RefHolderC();
    owner->takeStoredId(holderId(8));
    // The limit of 4096 differs from the default so that the check on the copy can tell the two
    // apart.
    auto* set = new GenericResultC("Test", 4096);
    set->setVariantInternal("_x", VariantC(VariantC::VT_LONG, int32_t(5)));
    owner->takeResult(set);
    RefHolderC copy(*owner);
    ASSERT_NE(copy.peekResult(), nullptr);
    EXPECT_NE(copy.peekResult(), owner->peekResult());
    // The copy gets a set of its own with the default limit of 15000 and not the source's 4096.
    // The contents are copied, and isEqual() on the next line holds in spite of the different
    // limits.
    EXPECT_EQ(copy.peekResult()->getMaxSize(), 15000u);
    EXPECT_TRUE(copy.peekResult()->isEqual(*owner->peekResult()));
    // A change in the copy's set reaches the copy (transient: nothing to mark), not the original.
    copy.peekResult()->setVariant("y", VariantC(VariantC::VT_LONG, int32_t(1)));
    EXPECT_FALSE(copy.peekResult()->isEqual(*owner->peekResult()));
    // Destroying a clean owner outside a transaction raises nothing.
    EXPECT_EQ(codeOf([&] { delete owner; }), 0);
    RefHolderC assigned;
    // Assignment copies the contents as the copy constructor does. Each holder releases its own
    // set at the end of the test, so a shared pointer would be deleted twice.
    assigned = copy;
    EXPECT_TRUE(assigned.peekResult()->isEqual(*copy.peekResult()));
}

// ---------------------------------------------------------------------------------------
// Storage predicates for filters that answer false in memory

class FalseInMemoryFilterC : public FilterC<RefHolderC> {
public:
    // The 7 is the filter type under which the test registers its storage predicate; the two
    // numbers have to match.
    explicit FalseInMemoryFilterC(int32_t wanted) : FilterC<RefHolderC>(7, false), m_lWanted(wanted) {}
    using FilterC<RefHolderC>::meets_condition;
    // Answers false for every object, so a positive result from the backend can come from the
    // storage predicate alone.
    bool meets_condition(const RefHolderC*) const override { return false; }
    // Must return this exact class: the predicate casts to it without a check and reads m_lWanted.
    AnyFilterC* clone() const override { return new FalseInMemoryFilterC(*this); }
    int32_t m_lWanted;
};

TEST_F(EntityFrameTest, StoragePredicatesStandInForTheirFilterType) {
    auto& b = TestBackendC::instance();
    for (int32_t v : {1, 2, 2, 3}) {
        RefHolderC p;
        p.setValue(v);
        b.seed("mem", "F1", p);
    }
    // Registered by filter type. Both casts are unchecked, so the predicate may meet just
    // FalseInMemoryFilterC filters and RefHolderC objects.
    b.storagePredicates()[7] = [](const AnyFilterC& f, const d_ObjectC& o) {
        return static_cast<const RefHolderC&>(o).getValue() ==
               static_cast<const FalseInMemoryFilterC&>(f).m_lWanted;
    };
    FalseInMemoryFilterC alone(2);
    FilterListC<RefHolderC, 0> list;
    list.appendFilter(&alone);
    // A default holder has value 0 and the filter wants 2, so the predicate is asked and refuses.
    EXPECT_TRUE(b.passes(list, RefHolderC()) == false);
    RefHolderC two;
    two.setValue(2);
    EXPECT_TRUE(b.passes(alone, two));
    // The predicate also has to be applied to a filter inside a list, although the list itself has
    // no predicate.
    EXPECT_TRUE(b.passes(list, two));
    // Without the predicate the backend falls back to meets_condition(), which answers false, so
    // the same list and object no longer match.
    b.storagePredicates().clear();
    EXPECT_FALSE(b.passes(list, two));
}

// ---------------------------------------------------------------------------------------
// Ellipsoids, geoid models, LGRM models


TEST(GeodeticModels, Defaults) {
    EllipsoidC e;
    EXPECT_EQ(e.getSemiMajorAxis(), 0.0);
    EXPECT_EQ(e.getFlattening(), 0.0);
    EXPECT_EQ(e.getThirdValue(), 0.0);
    EXPECT_EQ(e.getStatus(), 0u);
    EXPECT_EQ(std::u16string(e.getName()), u"");
    GeoidModelC g;
    // The one default here that is not zero or empty.
    EXPECT_EQ(g.getCoordinateType(), 2u);
    EXPECT_EQ(g.getDatumKind(), 0u);
    EXPECT_STREQ(g.getFileName(), "");
    LGRMModelC l;
    EXPECT_EQ(l.getMethod(), 0u);
    EXPECT_STREQ(l.getOriginalFileName(), "");
    e.setStatus(0x3, 0);
    // Sets 0x4 and 0x1 on top of 0x3 and then clears 0x1, which leaves 0x6.
    e.setStatus(0x5, 0x1);
    EXPECT_EQ(e.getStatus(), 0x6u);
}

TEST(GeodeticModels, Wgs84HoldsTheFlatteningItself) {
    EllipsoidC wgs(u"WGS 1984", 6378137.0, 1 / 298.257223563, 0.0, 0);
    // Doubles near 0.00335 lie about 4.3e-19 apart, so 1e-18 leaves room for two steps of rounding
    // and no more. Storing the inverse, 298.257, would fail at once.
    EXPECT_NEAR(wgs.getFlattening(), 0.0033528106647474805, 1e-18);
    EXPECT_EQ(std::u16string(wgs.getName()), u"WGS 1984");
}

TEST(GeodeticModels, NameLimitsInEveryConstructor) {
    const std::u16string n32(32, u'n'), n33(33, u'n');
    // A null database handle is enough, since these constructors just keep the id.
    const ObjectIdC id(nullptr, CID_ELLIPSOID, 3);
    EXPECT_EQ(std::u16string(EllipsoidC(n32.c_str(), 1, 0, 0, 0).getName()), n32);
    EXPECT_EQ(std::u16string(EllipsoidC(id, n32.c_str(), 1, 0, 0, 0).getName()), n32);
    // The text starts with a line break because it follows the general error text. Both
    // constructors report the same "Constructor()" location, while setName() further down reports
    // its own.
    const std::string ell = "\nEllipsoidC::Constructor()\nString attribute 'm_wstrName' has max size 'MAX_ELLIPSOID_NAME_SIZE'\n";
    EXPECT_EQ(extraOf([&] { EllipsoidC(n33.c_str(), 1, 0, 0, 0); }), ell);
    EXPECT_EQ(extraOf([&] { EllipsoidC(id, n33.c_str(), 1, 0, 0, 0); }), ell);
    EXPECT_EQ(extraOf([&] { GeoidModelC(n33.c_str(), "", 2, 0, 0); }),
              "\nGeoidModelC::Constructor()\nString attribute 'm_wstrName' has max size 'MAX_GEOIDMODEL_NAME_SIZE'\n");
    EXPECT_EQ(extraOf([&] { LGRMModelC(ObjectIdC(), n33.c_str(), "", "", 0, 0); }),
              "\nLGRMModelC::Constructor()\nString attribute 'm_wstrName' has max size 'MAX_LGRMMODEL_NAME_SIZE'\n");
    EllipsoidC e;
    EXPECT_EQ(extraOf([&] { e.setName(n33.c_str()); }),
              "\nEllipsoidC::setName()\nString attribute 'm_wstrName' has max size 'MAX_ELLIPSOID_NAME_SIZE'\n");
}

TEST(GeodeticModels, FileNameLimitsAndTheStorageConstructor) {
    const std::string f240(240, 'f'), f241(241, 'f'), f300(300, 'g');
    // 240 characters are the longest file name accepted; 241 are refused on the next line.
    EXPECT_EQ(std::string(GeoidModelC(u"G", f240.c_str(), 2, 0, 0).getFileName()), f240);
    EXPECT_EQ(extraOf([&] { GeoidModelC(u"G", f241.c_str(), 2, 0, 0); }),
              "\nGeoidModelC::Constructor()\nString attribute 'm_strFileName' has max size 'MAX_FILE_NAME_SIZE'\n");
    // The first file name is empty and the second too long, so the error has to name
    // m_strOriginalFileName and not m_strFileName.
    EXPECT_EQ(extraOf([&] { LGRMModelC(u"L", "", f241.c_str(), 0, 0); }),
              "\nLGRMModelC::Constructor()\nString attribute 'm_strOriginalFileName' has max size 'MAX_FILE_NAME_SIZE'\n");
    GeoidModelC g;
    EXPECT_EQ(extraOf([&] { g.setFileName(f241.c_str()); }),
              "\nGeoidModelC::setFileName()\nString attribute 'm_strFileName' has max size 'MAX_FILE_NAME_SIZE'\n");
    LGRMModelC l;
    EXPECT_EQ(extraOf([&] { l.setOriginalFileName(f241.c_str()); }),
              "\nLGRMModelC::setOriginalFileName()\nString attribute 'm_strOriginalFileName' has max size 'MAX_FILE_NAME_SIZE'\n");
    // The storage constructors take the names without a check but keep at most 240 bytes.
    const ObjectIdC id(nullptr, CID_GEOID_MODEL, 1);
    GeoidModelC sg(id, u"G", f300.c_str(), 2, 0, 0);
    // From 300 bytes the first 240 remain. This leniency covers file names; an entity name of 33
    // characters is refused even when an id is passed, as the previous test shows.
    EXPECT_EQ(std::string(sg.getFileName()), f300.substr(0, 240));
    LGRMModelC sl(ObjectIdC(nullptr, CID_LGRM_MODEL, 1), u"L", f300.c_str(), f300.c_str(), 0, 0);
    EXPECT_EQ(std::string(sl.getFileName()), f300.substr(0, 240));
    EXPECT_EQ(std::string(sl.getOriginalFileName()), f300.substr(0, 240));
}

TEST_F(EntityFrameTest, NullFileNameClearsAndMarks) {
    const uint32_t k = TestBackendC::instance().seed("mem", "F1", GeoidModelC(u"G", "geoid.gem", 2, 0, 0));
    d_TransactionC t;
    t.begin();
    DbHandleC* hd = db1->database->getDbHandle();
    auto* g = dynamic_cast<GeoidModelC*>(d_Ref_AnyC(ObjectIdC(hd, CID_GEOID_MODEL, k)).ptr());
    hd->release();
    ASSERT_NE(g, nullptr);
    // Null is accepted as a way to empty the name, and it counts as a change like any other value.
    g->setFileName(nullptr);
    EXPECT_EQ(g->getState(), 2u);
    // Looks at the whole buffer, not just the text up to the terminator, so that no part of
    // "geoid.gem" is left in the record.
    for (char c : g->attributes().m_strFileName.m_sz) EXPECT_EQ(c, 0);
    t.abort();
}

}  // namespace
