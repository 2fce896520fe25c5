// The job, code groups, descriptors, instances, code attributes, their child sets and
// filters, and the stored values of attribute descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityConformance.h"
#include "ODM_Codes.h"
#include "ODM_Iterator.h"
#include "ODM_Job.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/AttributeDescriptorInput.h"
#include "testsupport/ODM_TestEntities.h"

using namespace ODM;
using namespace ODM::TEST;

// ---------------------------------------------------------------------------------------
// Conformance of classes 4 and 35 to 39

namespace ODM::TEST {
// A specialisation has to be visible in ODM::TEST before the first use that would instantiate the
// general template, so these samples stand above the suite that is instantiated below.
template <>
struct SampleValueT<RectangleC> {
    static RectangleC make(uint32_t seed) {
        // The reference system is fixed and the seed fills only the corners, so different seeds
        // give different rectangles. Seed 5 gives the corners (5, 6) and (7, 8).
        return RectangleC(CoordinateReferenceSystemC(3, 1, 0), CoordinatePointC(seed, seed + 1, 0),
                          CoordinatePointC(seed + 2, seed + 3, 0));
    }
};
template <>
struct SampleValueT<VariantC> {
    // The cast to int32_t goes with the VT_LONG tag. Neighbouring seeds give neighbouring longs,
    // so two seeds never give the same value.
    static VariantC make(uint32_t seed) { return VariantC(VariantC::VT_LONG, static_cast<int32_t>(seed)); }
};
template <>
struct EntitySampleT<JobC> {
    // Built through the storage constructor, the one that takes an id, so the job counts as loaded
    // rather than new. JobDateAndSize relies on this: it expects state 1 right after construction.
    // The arguments are positional, and many neighbours share a type, so a swapped pair would
    // still compile.
    static JobC* stored(const ObjectIdC& id) {
        return new JobC(id, u"Job", u"Creator", u"Party", u"Client", u"Street", u"Map", u"Comment", 1.5f, 2,
                        60000.5, 60001.0, 0.05f, 0.05f, 7.0, 8, 9, 10, 11, 1, 3, 14, 0.07f, 0.07f, 0.07f,
                        0.07f, 0.07f, 0.07f, u"Codes", RectangleC(), RectangleC(), RectangleC(), 1, 0, 1,
                        u"Last");
    }
};
template <>
struct EntitySampleT<CodeGroupC> {
    static CodeGroupC* stored(const ObjectIdC& id) { return new CodeGroupC(id, u"Trees", 1); }
};
template <>
struct EntitySampleT<CodeDescriptorC> {
    static CodeDescriptorC* stored(const ObjectIdC& id) {
        return new CodeDescriptorC(id, 2, u"OAK", u"Oak tree", {}, 123, 1.0, 2.0, DisplayAttributesC(), 0x4);
    }
};
template <>
struct EntitySampleT<CodeInstanceC> {
    static CodeInstanceC* stored(const ObjectIdC& id) {
        // The parent reference has no database handle, only class and key 4. The kind argument, 1,
        // is the one for points and has to agree with the class given here.
        return new CodeInstanceC(id, {}, d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 4)), 1, 0, 0.5);
    }
};
template <>
struct EntitySampleT<CodeAttributeDescriptorC> {
    static CodeAttributeDescriptorC* stored(const ObjectIdC& id) {
        // Flags 0 and no value container leave the descriptor without value type, unit, bounds or
        // choices. RefusedValueChangeLeavesTypeAndUnit starts from exactly this state, so a sample
        // with values would break it.
        return new CodeAttributeDescriptorC(id, u"Height", 0, nullptr, {});
    }
};
template <>
struct EntitySampleT<CodeAttributeInstanceC> {
    static CodeAttributeInstanceC* stored(const ObjectIdC& id) {
        return new CodeAttributeInstanceC(id, {}, {}, VariantC(VariantC::VT_DOUBLE, 12.5));
    }
};
}  // namespace ODM::TEST

using CodeEntityTypes = ::testing::Types<JobC, CodeGroupC, CodeDescriptorC, CodeInstanceC,
                                         CodeAttributeDescriptorC, CodeAttributeInstanceC>;
// Runs the shared conformance tests once for each type in the list. A class added to the list also
// needs its own EntitySampleT specialisation above.
INSTANTIATE_TYPED_TEST_SUITE_P(Codes, EntityConformanceTest, CodeEntityTypes);

namespace {


// Gives each test a fresh test storage with the database "K". Tests seed records straight into the
// backend, begin a transaction, and then load the objects under test by key.
class StoredTest : public ::testing::Test {
protected:
    // The database goes first, while the environment and the backend still stand. The reset then
    // empties the shared backend instance, so that records seeded by one test cannot show up in
    // the counts of the next.
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    // The handle from getDbHandle is counted and has to be given back. That happens only after the
    // id has been built from it.
    ObjectIdC idOf(uint32_t classId, uint32_t key) {
        DbHandleC* h = db->database->getDbHandle();
        ObjectIdC id(h, classId, key);
        h->release();
        return id;
    }
    // Resolves through an untyped reference and then casts, so an object of another class would
    // come back as null. The callers use the result unchecked, and so must pass the key of a
    // seeded record of class T. Every use here is inside a begun transaction.
    template <class T>
    T* load(uint32_t key) {
        return dynamic_cast<T*>(d_Ref_AnyC(idOf(EntityTraitsC<T>::classId, key)).ptr());
    }
    // Declared before db so that it is constructed first: members are built in the order of their
    // declaration, and the database is opened in the environment.
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("K");
};

// ---------------------------------------------------------------------------------------
// Job

TEST(Job, TextRules) {
    JobC job;
    // Each pair sits on both sides of a limit: 32 characters pass as a name and 33 do not, 64 pass
    // as a comment and 65 do not.
    const std::u16string n32(32, u'j'), n33(33, u'j'), c64(64, u'c'), c65(65, u'c');
    job.setName(n32.c_str());
    EXPECT_EQ(codeAndExtraOf([&] { job.setName(n33.c_str()); }),
              "20027\nJobC::setName()\nString attribute 'm_wstrName' has max size 'MAX_JOB_NAME_SIZE'\n");
    EXPECT_EQ(codeAndExtraOf([&] { job.setName(u""); }),
              "20028\nJobC::setName()\nString attribute 'm_wstrName' must not be empty\n");
    // A null text is treated like an empty one. Only the code is compared here, as the first five
    // characters of the message.
    EXPECT_EQ(codeAndExtraOf([&] { job.setName(nullptr); }).substr(0, 5), "20028");
    // Three refused calls later the name is still the 32 characters set first, so the checks run
    // before anything is written.
    EXPECT_EQ(std::u16string(job.getName()), n32);
    job.setComment(c64.c_str());
    EXPECT_EQ(codeAndExtraOf([&] { job.setComment(c65.c_str()); }),
              "20027\nJobC::setComment()\nString attribute 'm_wstrComment' has max size 'MAX_COMMENT_SIZE'\n");
    EXPECT_EQ(codeAndExtraOf([&] { job.setCodelistName(n33.c_str()); }),
              "20027\nJobC::setCodelistName()\nString attribute 'm_wstrCodelistName' has max size "
              "'MAX_JOB_NAME_SIZE'\n");
    // Only the name must not be empty. The seven other texts accept an empty string, and codeOf
    // gives 0 when nothing is thrown.
    for (auto set : {&JobC::setCreator, &JobC::setFieldParty, &JobC::setClient, &JobC::setStreet,
                     &JobC::setMapReference, &JobC::setComment, &JobC::setCodelistName})
        EXPECT_EQ(codeOf([&] { (job.*set)(u""); }), 0);
    // The storage constructor checks nothing: an empty name, and an over-long text is empty.
    const std::u16string c70(70, u'x');
    // The 70 characters go in as creator, comment and last string. The third flag, 7, stands just
    // before the last string and shows that the arguments around the dropped texts still arrive in
    // their places.
    JobC stored(ObjectIdC(nullptr, CID_JOB, 1), u"", c70.c_str(), u"", u"", u"", u"", c70.c_str(), 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"", {}, {}, {}, 0, 0, 7, c70.c_str());
    EXPECT_EQ(std::u16string(stored.getName()), u"");
    EXPECT_EQ(std::u16string(stored.getCreator()), u"");
    EXPECT_EQ(std::u16string(stored.getLastString()), u"");
    EXPECT_EQ(stored.getThirdFlag(), 7);
}

TEST(Job, DefaultsMasksAndFolders) {
    JobC job;
    // The default is a float widened to double, about 0.0500000007. Comparing it with the double
    // literal 0.05 would fail, since the two differ by far more than the few units in the last
    // place that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(job.getNumericAttribute5(), static_cast<double>(0.05f));
    EXPECT_DOUBLE_EQ(job.getNumericAttribute20(), static_cast<double>(0.07f));
    // The first mask is added and the second then removed. The steps give 0x1, then (0x1 | 0x2)
    // without 0x1 = 0x2, then (0x2 | 0x4) without 0x4 = 0x2. A bit named in both masks therefore
    // ends up cleared.
    job.setPointKinds(0x1, 0);
    job.setPointKinds(0x2, 0x1);
    EXPECT_EQ(job.getPointKinds(), 0x2u);
    job.setPointKinds(0x4, 0x4);
    EXPECT_EQ(job.getPointKinds(), 0x2u);
    EXPECT_EQ(std::u16string(job.getAttachmentFolderName(2)), u"Scans");
    EXPECT_EQ(std::u16string(job.getAttachmentFolderName(0)), u"Map files");
    // Index 4 is past the last folder and gives an empty text instead of an error. The loop below
    // runs up to it as well, so a copy must behave the same way there.
    EXPECT_EQ(std::u16string(job.getAttachmentFolderName(4)), u"");
    JobC copy(job);
    for (uint32_t t = 0; t < 5; ++t)
        EXPECT_EQ(std::u16string(copy.getAttachmentFolderName(t)), std::u16string(job.getAttachmentFolderName(t)));
    JobC assigned;
    assigned = job;
    EXPECT_EQ(std::u16string(assigned.getAttachmentFolderName(3)), u"Surfaces");
    // A job that belongs to no database has size 0 and raises nothing. The stored job in the next
    // test gets its size from the storage.
    EXPECT_EQ(job.getSize(), 0u);
}

TEST_F(StoredTest, JobDateAndSize) {
    // The object is built directly and no transaction has been begun, so a setter that has to mark
    // it as changed must fail with 20047. The date and the fourth numeric attribute are the
    // exceptions tried here: the value is taken and the state stays 1.
    JobC* clean = EntitySampleT<JobC>::stored(idOf(CID_JOB, 1));
    clean->setDate(61000.25);            // no transaction: no mark, no error
    clean->setNumericAttribute4(61001);  // likewise
    EXPECT_EQ(clean->getDate(), 61000.25);
    EXPECT_EQ(clean->getState(), 1u);
    EXPECT_EQ(codeOf([&] { clean->setNumericAttribute7(1); }), 20047);
    EXPECT_EQ(clean->getSize(), 2u);  // the test storage's size
    db->database->close();
    // Read after the close and just before the failing call, so the comparison below covers only
    // what getSize itself takes. Its error path must give the handle back, or the use count would
    // stay one too high.
    const uint32_t uses = clean->peekOid().peekDbHandle()->getUseCount();
    EXPECT_EQ(codeOf([&] { clean->getSize(); }), 20039);
    EXPECT_EQ(clean->peekOid().peekDbHandle()->getUseCount(), uses);  // the hold was released
    delete clean;
}

// ---------------------------------------------------------------------------------------
// Short cuts and mode

TEST(ShortCuts, TextToNumber) {
    // Text of digits without a leading zero becomes that number. Other text sets the top bit and
    // packs one character per byte, the first one lowest: "A1" is 0x41 and 0x31, so 0x80003141.
    // "0" and "07" are packed as text because a plain number would lose the leading zero. The
    // empty text has its own number, 0x7FFFFFFF, and the two characters here that are not ASCII
    // turn into spaces.
    struct CaseT {
        std::u16string text;
        uint32_t number;
        std::u16string stored;
    } cases[] = {
        {u"", 0x7FFFFFFF, u""},       {u"123", 123, u"123"},         {u"0", 0x80000030, u"0"},
        {u"07", 0x80003730, u"07"},   {u"A1", 0x80003141, u"A1"},    {u"12B", 0x80423231, u"12B"},
        {u"A", 0x80000041, u"A"},     {u"\u00FF", 0x80000020, u" "}, {u"9", 9, u"9"},
        {u"\u0141x", 0x80007820, u" x"},
    };
    for (const CaseT& c : cases) {
        CodeDescriptorC d;
        d.setWcharShortCut(c.text.c_str());
        EXPECT_EQ(d.getShortCut(), c.number) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(std::u16string(d.getWcharShortCut()), c.stored);
        // Round trip: the number gives the same text back.
        CodeDescriptorC back;
        // The second descriptor sees only the number, so its text has to come out of the decoding.
        // "07" survives because it was packed as 0x80003730 and not stored as 7.
        back.setShortCut(d.getShortCut());
        EXPECT_EQ(std::u16string(back.getWcharShortCut()), c.stored);
    }
    CodeDescriptorC d;
    d.setWcharShortCut(u"AB");
    // Three packed characters fill the three bytes below the one that holds the top bit, so a
    // fourth has no room. The refused call leaves "AB" in place.
    EXPECT_EQ(codeAndExtraOf([&] { d.setWcharShortCut(u"ABCD"); }),
              "20027\nCodeDescriptorC::setWcharShortCut()\nString attribute 'm_wstrShortCut' has max size "
              "'MAX_ALPHA_SHORTCUT'\n");
    EXPECT_EQ(std::u16string(d.getWcharShortCut()), u"AB");
}

TEST(ShortCuts, NumberToText) {
    // With the top bit set the bytes are read from the lowest up, and a zero byte ends the text:
    // 0x80420041 gives "A", and the 0x42 above the zero is ignored. Without it the number is
    // written in decimal, up to 2147483646, since 0x7FFFFFFF stands for no short cut.
    struct CaseT {
        uint32_t number;
        std::u16string text;
    } cases[] = {
        {0x80434241, u"ABC"}, {0x80000000, u""}, {1234567890, u"1234567890"}, {0x7FFFFFFF, u""},
        {0x80420041, u"A"},   {0, u"0"},        {4294967295u & 0x7FFFFFFE, u"2147483646"},
    };
    for (const CaseT& c : cases) {
        CodeDescriptorC d;
        d.setShortCut(c.number);
        // The number is kept exactly as given, even where the text shows less of it, as with
        // 0x80420041.
        EXPECT_EQ(d.getShortCut(), c.number);
        EXPECT_EQ(std::u16string(d.getWcharShortCut()), c.text) << c.number;
    }
    // The storage constructor gets only the number and must derive the text itself, just as the
    // setter does.
    CodeDescriptorC stored(ObjectIdC(nullptr, CID_CODE_DESCRIPTOR, 1), 0, u"C", u"", {}, 0x80434241, 0, 0, {}, 0);
    EXPECT_EQ(std::u16string(stored.getWcharShortCut()), u"ABC");
}

TEST(CodeDescriptors, Mode) {
    // The mode lives in two flag bits: mode 1 is 0x4 alone, mode 2 is 0x8 alone, mode 0 is
    // neither. Other bits survive, so 0x13 with mode 1 becomes 0x17. Mode 3 changes nothing. Only
    // the low 16 bits of the argument count: 0x10002 acts as mode 2 and turns 0x4 into 0x8.
    struct CaseT {
        uint16_t flags;
        uint32_t mode;
        uint16_t after;
    } cases[] = {
        {0x0, 1, 0x4}, {0x8, 1, 0x4}, {0x4, 2, 0x8}, {0xC, 0, 0x0}, {0x13, 1, 0x17}, {0x4, 3, 0x4}, {0x4, 0x10002, 0x8},
    };
    for (const CaseT& c : cases) {
        CodeDescriptorC d;
        d.setFlags(c.flags, 0);
        d.setMode(c.mode);
        EXPECT_EQ(d.getFlags(), c.after) << c.flags << " " << c.mode;
    }
    CodeDescriptorC d;
    // Both bits together read as mode 0, the same as neither. Taking 0x8 away leaves 0x4, which is
    // mode 1.
    d.setFlags(0xC, 0);
    EXPECT_EQ(d.getMode(), 0u);
    d.setFlags(0, 0x8);
    EXPECT_EQ(d.getMode(), 1u);
}

TEST_F(StoredTest, SetModeMarksEvenWithoutChange) {
    const uint32_t k = TestBackendC::instance().seed("mem", "K", CodeDescriptorC(u"C"));
    d_TransactionC t;
    t.begin();
    auto* d = load<CodeDescriptorC>(k);
    // 7 is not one of the modes that set bits, yet the object goes to state 2, changed. A caller
    // therefore pays for a write even when the flags stay the same, and needs an active
    // transaction.
    d->setMode(7);
    EXPECT_EQ(d->getState(), 2u);
    t.abort();
}

// ---------------------------------------------------------------------------------------
// Creating children

TEST_F(StoredTest, CreatingInstancesInTheDescriptorsDatabase) {
    // A descriptor without a database can only make transient instances, even when false is
    // passed. The new instance refers to the descriptor object itself, as there is no key to refer
    // to.
    CodeDescriptorC loose(u"L");
    std::unique_ptr<CodeInstanceC> transient(loose.createCodeInstance(false));
    EXPECT_TRUE(transient->peekOid().hasNoDatabase());
    EXPECT_EQ(transient->getCodeDescriptor().peekObject(), &loose);

    const uint32_t k = TestBackendC::instance().seed("mem", "K", CodeDescriptorC(u"C"));
    CodeAttributeDescriptorC proto(u"A");
    // The default value and its flag are both set before seeding, because the attribute instance
    // created further down is expected to start with this 4.
    proto.setDefault(VariantC(VariantC::VT_LONG, int32_t(4)));
    proto.setFlags(CodeAttributeDescriptorC::FLAG_DEFAULT, 0);
    const uint32_t ka = TestBackendC::instance().seed("mem", "K", proto);
    d_TransactionC t;
    t.begin();
    auto* d = load<CodeDescriptorC>(k);
    // Passing true asks for a transient instance although the descriptor is stored. The test owns
    // it, and it must not reach the database: the count after the commit is 1, from the persistent
    // instance alone.
    std::unique_ptr<CodeInstanceC> plain(d->createCodeInstance(true));
    EXPECT_TRUE(plain->peekOid().hasNoDatabase());
    CodeInstanceC* persistent = d->createCodeInstance(false);
    EXPECT_EQ(persistent->peekOid().peekDbHandle(), idOf(CID_CODE_DESCRIPTOR, k).peekDbHandle());
    EXPECT_EQ(persistent->getCodeDescriptor().getKey(), k);
    auto* a = load<CodeAttributeDescriptorC>(ka);
    CodeAttributeInstanceC* value = a->createCodeAttributeInstance(false);
    EXPECT_EQ(value->getValue().getLong(), 4);
    EXPECT_EQ(value->getCodeAttributeDescriptor().getKey(), ka);
    t.commit();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "K", CID_CODE_INSTANCE), 1u);
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "K", CID_CODE_ATTRIBUTE_INSTANCE), 1u);

    // A closed database: 20039.
    CodeDescriptorC* stale = EntitySampleT<CodeDescriptorC>::stored(idOf(CID_CODE_DESCRIPTOR, k));
    db->database->close();
    EXPECT_EQ(codeOf([&] { stale->createCodeInstance(false); }), 20039);
    delete stale;
}

// ---------------------------------------------------------------------------------------
// Child sets and parents

TEST_F(StoredTest, CodeInstanceSetComparesKindAndKey) {
    auto& b = TestBackendC::instance();
    // An owner of key 5 that carries codes as a point (kind 1).
    const uint32_t ownerKey = b.seed("mem", "K", TestItemC(2, 5));
    const uint32_t otherKey = b.seed("mem", "K", TestItemC(2, 6));
    // Of the four rows two match the owner as kind 1 and one as kind 3. The row with the other key
    // shows that the kind alone is not enough, and the row of kind 3 that the key alone is not.
    struct RowT {
        uint32_t parentKey, kind;
    } rows[] = {{ownerKey, 1}, {ownerKey, 3}, {otherKey, 1}, {ownerKey, 1}};
    for (const RowT& r : rows) {
        CodeInstanceC i;
        // Each row names the feature class, whatever its kind, while the owner loaded below is of
        // class 2. The counts still come out, so a set goes by key and kind and not by the class
        // in the reference.
        i.setParent(d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, r.parentKey)), r.kind);
        b.seed("mem", "K", i);
    }
    d_TransactionC t;
    t.begin();
    d_ObjectC* owner = d_Ref_AnyC(idOf(2, ownerKey)).ptr();
    CodeInstanceSetC points(owner, 1), features(owner, 3);
    EXPECT_EQ(points.count(), 2u);
    EXPECT_EQ(features.count(), 1u);
    EXPECT_FALSE(points.isEmpty());
    d_IteratorC<d_RefC<CodeInstanceC>> it;
    points.select(nullptr, it);
    int n = 0;
    for (d_RefC<CodeInstanceC> r; it.next(r); ++n) EXPECT_EQ(r.ptr()->getParentKind(), 1u);
    EXPECT_EQ(n, 2);
    t.abort();

    // An owner that was never stored has no key any child could refer to. The set answers as
    // empty, and select still fills the iterator, so not_done can be called on it without an
    // error.
    TestItemC transient(2);
    CodeInstanceSetC none(&transient, 1);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_TRUE(none.isEmpty());
    d_IteratorC<d_RefC<CodeInstanceC>> empty;
    none.select(nullptr, empty);
    EXPECT_FALSE(empty.not_done());
}

TEST(CodeInstParentFilter, FeatureKindInstanceFailsAPointFilterOfTheSameKey) {
    CodeInstanceC i;
    // No kind is passed here: the typed overload takes it from the reference type, 3 for a
    // feature. The filter gets its kind in the same way from the abstract point, so equal keys of
    // 8 do not match.
    i.setParent(d_RefC<FeatureC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, 8))));
    EXPECT_EQ(i.getParentKind(), 3u);
    CodeInstParentFilterC f;
    f.setParent(d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 8))));
    EXPECT_FALSE(f.meets_condition(&i));
    f.setParent(d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 8)), 3);  // class is not compared
    EXPECT_TRUE(f.meets_condition(&i));
    // The cast is needed because a bare nullptr would fit more than one overload. The typed one is
    // meant, and it names itself in the message.
    EXPECT_EQ(codeAndExtraOf([&] { f.meets_condition(static_cast<const CodeInstanceC*>(nullptr)); }),
              "20003\nCodeInstParentFilterC::meets_condition(const CodeInstanceC*)\n");
    EXPECT_EQ(codeAndExtraOf([&] {
                  CodeAttributeDescriptorParentFilterC().meets_condition(static_cast<const CodeAttributeDescriptorC*>(nullptr));
              }),
              "20003\nCodeAttributeDescriptorParentFilterC::meets_condition\n");
    // The storage-only filters answer false in memory.
    CodeDescriptorC d;
    EXPECT_FALSE(CodeDescrIntendedUseFilterC(0x7F, 0).meets_condition(&d));
    // The group given to the constructor already counts, even though it is a null reference. After
    // one append the valid indexes are 0 and 1, so asking for 2 raises 20031.
    CodeDescrGroupFilterC g(d_RefC<CodeGroupC>(), 1);
    EXPECT_FALSE(g.meets_condition(&d));
    g.appendCodeGroup(d_RefC<CodeGroupC>());
    EXPECT_EQ(g.getCodeGroupCount(), 2u);
    EXPECT_EQ(codeOf([&] { g.getCodeGroup(2); }), 20031);
    std::unique_ptr<AnyFilterC> copy(g.clone());
    EXPECT_EQ(static_cast<CodeDescrGroupFilterC*>(copy.get())->getCodeGroupCount(), 2u);
}

TEST_F(StoredTest, AttributeSetsAndContainsDescriptor) {
    auto& b = TestBackendC::instance();
    const uint32_t code = b.seed("mem", "K", CodeDescriptorC(u"C"));
    const uint32_t instance = b.seed("mem", "K", CodeInstanceC());
    std::vector<uint32_t> descriptors;
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        CodeAttributeDescriptorC a(name);
        a.setCodeDescriptor(d_RefC<CodeDescriptorC>(d_Ref_AnyC(idOf(CID_CODE_DESCRIPTOR, code))));
        descriptors.push_back(b.seed("mem", "K", a));
    }
    // Values are stored for A and C only. B stays without one, so the search below has a miss
    // between two hits.
    for (uint32_t d : {descriptors[0], descriptors[2]}) {
        CodeAttributeInstanceC v;
        v.setCodeInstance(d_RefC<CodeInstanceC>(d_Ref_AnyC(idOf(CID_CODE_INSTANCE, instance))));
        v.setCodeAttributeDescriptor(d_RefC<CodeAttributeDescriptorC>(d_Ref_AnyC(idOf(CID_CODE_ATTRIBUTE_DESCRIPTOR, d))));
        b.seed("mem", "K", v);
    }
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(load<CodeDescriptorC>(code)->getCodeAttributeDescriptorSet().count(), 3u);
    CodeAttributeInstanceSetC& values = load<CodeInstanceC>(instance)->getCodeAttributeInstanceSet();
    EXPECT_EQ(values.count(), 2u);
    d_IteratorC<d_RefC<CodeAttributeInstanceC>> it;
    values.select(nullptr, it);
    auto refTo = [&](uint32_t d) {
        return d_RefC<CodeAttributeDescriptorC>(d_Ref_AnyC(idOf(CID_CODE_ATTRIBUTE_DESCRIPTOR, d)));
    };
    // The iterator is shared by the three searches, which ask for the descriptors in the order
    // they were seeded. A hit leaves it on the matching element, and the miss for B does not spoil
    // it: C is still found afterwards.
    EXPECT_TRUE(CodeAttributeInstanceSetC::containsDescriptor(it, refTo(descriptors[0])));
    EXPECT_EQ(it.get_element().ptr()->getCodeAttributeDescriptor().getKey(), descriptors[0]);  // stays on it
    EXPECT_FALSE(CodeAttributeInstanceSetC::containsDescriptor(it, refTo(descriptors[1])));
    EXPECT_TRUE(CodeAttributeInstanceSetC::containsDescriptor(it, refTo(descriptors[2])));
    EXPECT_EQ(it.get_element().ptr()->getCodeAttributeDescriptor().getKey(), descriptors[2]);
    // Copies own their own sets.
    CodeInstanceC copy(*load<CodeInstanceC>(instance));
    // The set knows its instance by pointer. A copy that took over the original's set would list
    // the children of the wrong owner and dangle once the original is gone.
    EXPECT_EQ(copy.getCodeAttributeInstanceSet().getOwner(), &copy);
    t.abort();
}

TEST_F(StoredTest, DeletedParentIsClearedAndRekeyedPointReplaced) {
    auto& b = TestBackendC::instance();
    const uint32_t parent = b.seed("mem", "K", TestItemC(3, 1));
    CodeInstanceC proto;
    proto.setParent(d_Ref_AnyC(idOf(3, parent)), 3);
    const uint32_t k = b.seed("mem", "K", proto);
    d_TransactionC t;
    t.begin();
    CodeInstanceC* i = load<CodeInstanceC>(k);
    // Deleting the parent within the transaction is only recorded at first. The instance is looked
    // at after the checkpoint, and its reference must then be null instead of pointing at a record
    // that no longer exists.
    delete i->getParent().ptr();
    t.checkpoint();
    EXPECT_TRUE(i->getParent().is_null());
    t.abort();

    CodeInstanceC point;
    point.setParent(d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 4)), 1);
    // Only a parent of kind 1 follows a change of key, here from 4 to 9. The same call on a parent
    // of kind 3 below leaves key 4 as it was.
    point.replaceReference(d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 4)),
                           d_Ref_AnyC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 9)));
    EXPECT_EQ(point.getParent().getKey(), 9u);
    CodeInstanceC feature;
    feature.setParent(d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, 4)), 3);
    feature.replaceReference(d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, 4)), d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, 9)));
    EXPECT_EQ(feature.getParent().getKey(), 4u);
}

TEST_F(StoredTest, AStorageConstructorThatFailsRecordsNoDeletion) {
    d_TransactionC t;
    t.begin();
    auto* bad = new GenericResultC();
    // A lower bound alone, together with the range flag 0x2, is inconsistent, so the constructor
    // throws 20025. The id names the open database and a transaction is active, which is the
    // setting in which a deletion could be recorded by mistake.
    bad->setVariantInternal("_rf", VariantC(VariantC::VT_LONG, int32_t(1), 0u));
    EXPECT_EQ(codeOf([&] { CodeAttributeDescriptorC(idOf(CID_CODE_ATTRIBUTE_DESCRIPTOR, 7), u"B", 0x2, bad, {}); }), 20025);
    DbHandleC* h = db->database->getDbHandle();
    UnitOfWorkC* u = t.peekUnitOfWork(h);
    h->release();
    // There may be no unit of work for this database at all, which is just as good as one with an
    // empty list of deletions.
    EXPECT_TRUE(!u || u->m_vecDeleted.empty());
    t.abort();
}

// ---------------------------------------------------------------------------------------
// Attribute descriptors: values, validity, checks, containers

VariantC longValue(int32_t v, uint32_t unit = 0) { return VariantC(VariantC::VT_LONG, v, unit); }
VariantC doubleValue(double v, uint32_t unit = 0) { return VariantC(VariantC::VT_DOUBLE, v, unit); }

TEST_F(StoredTest, RefusedValueChangeLeavesTypeAndUnit) {
    CodeAttributeDescriptorC* clean = EntitySampleT<CodeAttributeDescriptorC>::stored(idOf(CID_CODE_ATTRIBUTE_DESCRIPTOR, 3));
    // Both calls bring a new type and unit 7 and are refused with 20047 for want of a transaction.
    // Had the setter taken over type or unit before that check, the zeros expected below would be
    // gone.
    EXPECT_EQ(codeOf([&] { clean->setRangeFrom(doubleValue(1.0, 7)); }), 20047);
    EXPECT_EQ(codeOf([&] { clean->addChoiceListItem(doubleValue(1.0, 7)); }), 20047);
    EXPECT_EQ(clean->getValueType(), 0u);
    EXPECT_EQ(clean->getUnit(), 0u);
    EXPECT_EQ(clean->getRangeFrom().getType(), 0u);
    EXPECT_EQ(clean->getChoiceListSize(), 0u);
    // An empty variant changes nothing and marks nothing (no 20047 either).
    EXPECT_EQ(codeOf([&] { clean->addChoiceListItem(VariantC()); }), 0);
    delete clean;
}

TEST(AttributeDescriptors, ChoiceListLimitAndCursor) {
    CodeAttributeDescriptorC d;
    VariantC v;
    // On an empty list both calls answer false and do not raise, so the usual first and next loop
    // needs no check beforehand.
    EXPECT_FALSE(d.getNextChoiceListItem(v));
    EXPECT_FALSE(d.getFirstChoiceListItem(v));
    for (int32_t i = 0; i < 100; ++i) d.addChoiceListItem(longValue(i));
    // The values 0 to 99 fill the list. The 101st item is refused with 20031 and the size stays at
    // 100.
    EXPECT_EQ(codeOf([&] { d.addChoiceListItem(longValue(100)); }), 20031);
    EXPECT_EQ(d.getChoiceListSize(), 100u);
    int32_t expected = 0;
    for (bool more = d.getFirstChoiceListItem(v); more; more = d.getNextChoiceListItem(v)) EXPECT_EQ(v.getLong(), expected++);
    EXPECT_EQ(expected, 100);
    EXPECT_FALSE(d.getNextChoiceListItem(v));
    CodeAttributeDescriptorC copy(d);
    EXPECT_FALSE(copy.getNextChoiceListItem(v));  // the copy's cursor is at the end
    EXPECT_EQ(codeAndExtraOf([&] { CodeAttributeDescriptorC(std::u16string(33, u'n').c_str()); }),
              "20027\nCodeAttributeDescriptorC::CodeAttributeDescriptorC()\nString attribute "
              "'m_wstrAttrDescrName' has max size 'MAX_ATTR_DESCR_NAME_SIZE'\n");
}

TEST(AttributeDescriptors, ValidityRulesInOrder) {
    // The result names the first rule broken: 1 types differ, 2 units differ, 3 choice flag
    // without choices, 4 a range bound missing, 5 no default, 6 no fourth value. Types and units
    // are compared even when no flag is set. With flags 0x3 both the choices and the upper bound
    // are missing, and the answer is 3.
    struct CaseT {
        const char* what;
        std::function<void(CodeAttributeDescriptorC&)> build;
        uint32_t result;
    } cases[] = {
        {"empty", [](auto&) {}, 0},
        {"choice flag, no choices", [](auto& d) { d.setFlags(0x1, 0); }, 3},
        {"choice flag, one matching choice", [](auto& d) { d.setFlags(0x1, 0); d.addChoiceListItem(longValue(1)); }, 0},
        {"range flag, a bound missing", [](auto& d) { d.setFlags(0x2, 0); d.setRangeFrom(longValue(1)); }, 4},
        {"range flag, bounds of other units",
         [](auto& d) { d.setFlags(0x2, 0); d.setRangeFrom(longValue(1, 3)); d.setRangeTo(longValue(5, 4)); }, 2},
        {"range of long and double", [](auto& d) { d.setFlags(0x2, 0); d.setRangeFrom(longValue(1)); d.setRangeTo(doubleValue(5)); }, 1},
        {"default flag, no default", [](auto& d) { d.setFlags(0x40, 0); }, 5},
        {"fourth flag, no fourth value", [](auto& d) { d.setFlags(0x80, 0); }, 6},
        {"choice of another unit", [](auto& d) { d.addChoiceListItem(longValue(1, 2)); d.setDefault(longValue(1, 3)); }, 2},
        {"choice of another type", [](auto& d) { d.addChoiceListItem(longValue(1)); d.setDefault(doubleValue(1)); }, 1},
        {"choice list checked before the range",
         [](auto& d) { d.setFlags(0x3, 0); d.setRangeFrom(longValue(1)); }, 3},
    };
    for (const CaseT& c : cases) {
        CodeAttributeDescriptorC d;
        c.build(d);
        EXPECT_EQ(d.checkValidity(), c.result) << c.what;
    }
}

TEST(AttributeInstances, CheckValueRulesInOrder) {
    // The range is 1 to 10 in unit 5, with both bounds included. The descriptor with choices is a
    // copy of it, so only the choice flag and the single choice 3 can explain a different answer.
    CodeAttributeDescriptorC range;
    range.setFlags(0x2, 0);
    range.setRangeFrom(longValue(1, 5));
    range.setRangeTo(longValue(10, 5));
    CodeAttributeDescriptorC withChoices(range);
    withChoices.setFlags(0x1, 0);
    withChoices.addChoiceListItem(longValue(3, 5));
    CodeAttributeDescriptorC texts;
    texts.setFlags(0x2, 0);
    VariantC a(VariantC::VT_WSTRING, u"a", -1), z(VariantC::VT_WSTRING, u"z", -1);
    texts.setRangeFrom(a);
    texts.setRangeTo(z);
    CodeAttributeDescriptorC broken;
    broken.setFlags(0x1, 0);
    // An empty value passes before a descriptor is even looked for. A missing or inconsistent
    // descriptor gives 4, another type 1, another unit 2, out of range 3. With the choice flag
    // set, 50 passes although it is neither the choice 3 nor within 1 to 10. For texts the bounds
    // are not applied: "~~~" sorts after "z" and still passes.
    struct CaseT {
        const char* what;
        CodeAttributeDescriptorC* descriptor;
        VariantC value;
        uint32_t result;
    } cases[] = {
        {"empty value", nullptr, VariantC(), 0},
        {"no descriptor", nullptr, longValue(1, 5), 4},
        {"inconsistent descriptor", &broken, longValue(1, 5), 4},
        {"lower bound", &range, longValue(1, 5), 0},
        {"upper bound", &range, longValue(10, 5), 0},
        {"below", &range, longValue(0, 5), 3},
        {"above", &range, longValue(11, 5), 3},
        {"other type", &range, doubleValue(5, 5), 1},
        {"other unit", &range, longValue(5, 6), 2},
        {"choice list stops the range check", &withChoices, longValue(50, 5), 0},
        {"texts skip the range", &texts, VariantC(VariantC::VT_WSTRING, u"~~~", -1), 0},
    };
    for (CaseT& c : cases) {
        CodeAttributeInstanceC v;
        if (c.descriptor) v.setCodeAttributeDescriptor(d_RefC<CodeAttributeDescriptorC>(c.descriptor));
        v.setValue(c.value);
        EXPECT_EQ(v.checkValue(), c.result) << c.what;
    }
}

TEST(AttributeDescriptors, ValueContainerRoundTrip) {
    CodeAttributeDescriptorC none;
    none.setFlags(0x2, 0);
    // Without a value there is no type to store, so no container is made even though the range
    // flag is set.
    EXPECT_EQ(none.peekValueContainer(), nullptr);  // value type 0

    CodeAttributeDescriptorC two;
    two.addChoiceListItem(longValue(1, 2));
    two.addChoiceListItem(longValue(2, 2));
    // Despite the name of the method the caller owns the container it returns, hence the
    // unique_ptr. Choices are stored under "_0", "_1" and so on, and no entry is written for
    // bounds that were never set.
    std::unique_ptr<GenericResultC> c(two.peekValueContainer());
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getResultType(), "CodeAttributeDescriptorC");
    EXPECT_EQ(c->getEntryCount(), 2u);
    VariantC v;
    EXPECT_TRUE(c->getVariant("_0", v));
    EXPECT_TRUE(c->getVariant("_1", v));

    CodeAttributeDescriptorC full;
    // 0xC3 is 0x1, 0x2, 0x40 and 0x80 together, so choices, range, default and fourth value are
    // all in use and all have to survive the round trip.
    full.setFlags(0xC3, 0);
    full.setRangeFrom(doubleValue(1, 3));
    full.setRangeTo(doubleValue(9, 3));
    full.setDefault(doubleValue(2, 3));
    full.setFourthValue(doubleValue(4, 3));
    full.addChoiceListItem(doubleValue(5, 3));
    // Through the stored bytes, as the storage keeps them.
    std::unique_ptr<GenericResultC> out(full.peekValueContainer());
    OutStreamC stream;
    out->writeBlob(stream);
    auto* in = new GenericResultC();
    InStreamC bytes(stream.getBuffer(), static_cast<uint32_t>(stream.getPosition()));
    in->readBlob(bytes);
    // The constructor takes over the container. Type and unit are not among its arguments, so the
    // double and unit 3 checked below can only come from the stored values.
    CodeAttributeDescriptorC loaded(ObjectIdC(nullptr, CID_CODE_ATTRIBUTE_DESCRIPTOR, 2), u"", 0xC3, in, {});
    EXPECT_TRUE(loaded.equalAttributes(full, true));
    EXPECT_EQ(loaded.getValueType(), static_cast<uint32_t>(VariantC::VT_DOUBLE));
    EXPECT_EQ(loaded.getUnit(), 3u);
    EXPECT_EQ(loaded.getChoiceListSize(), 1u);

    // Inconsistent stored values: 20025, and the container is gone (ASan sees any leak).
    auto* bad = new GenericResultC();
    bad->setVariantInternal("_rf", longValue(1));
    EXPECT_EQ(codeOf([&] { CodeAttributeDescriptorC(ObjectIdC(), u"B", 0x2, bad, {}); }), 20025);
    // The container is fine here and the name is too long. Ownership has passed all the same, so
    // this way out of the constructor must free it too.
    auto* named = new GenericResultC();
    const std::u16string n40(40, u'n');
    EXPECT_EQ(codeOf([&] { CodeAttributeDescriptorC(ObjectIdC(), n40.c_str(), 0, named, {}); }), 20027);
}

// ---------------------------------------------------------------------------------------
// Stored bytes from outside: the fuzz input on its seeds and on bounded random mutations

TEST(AttributeDescriptorInput, SeedsAndMutationsNeverCrash) {
    const auto seeds = attributeDescriptorSeeds();
    // The seeds have to be accepted, so that the mutations start from input that really gets
    // through the parser. A mutated input may well be refused, which is why its result is ignored
    // and only a crash counts.
    for (const auto& s : seeds) EXPECT_TRUE(consumeAttributeDescriptorInput(s.data(), s.size()));
    feedMutations(seeds, 3000, 57, [](const uint8_t* d, size_t n) { consumeAttributeDescriptorInput(d, n); });
}

}  // namespace
