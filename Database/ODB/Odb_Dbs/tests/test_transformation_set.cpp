// The transformation-set mapping (class 17): written through the object layer together with
// the objects it refers to in one commit, read back in a fresh process; null references,
// narrowed bytes and a long stored name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "access/KS7_FindByName.h"
#include "project/KS7_Projects.h"
#include "dbs_fixture.h"

using namespace ODM;

namespace {


// Keys: the set, its ellipsoid, geoid model and LGRM model.
TEST(SetChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    // Four keys are required because the checks index k[0] to k[3] without further tests. Without
    // the environment of the parent test this one skips itself.
    if (!dir || k.size() != 4) GTEST_SKIP() << "helper of the fresh-process read";
    int failures = 0;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Sets");
        d_TransactionC t;
        t.begin();
        d_RefC<TransformationSetC> full(d_Ref_AnyC(db.id(17, k[0])));
        const TransformationSetC* s = full.ptr();
        // A separate exit code tells a set that was not found from one that was found with wrong
        // contents, which ends with 1.
        if (!s) std::_Exit(3);
        // Each of these statements adds at most 1, however many of its comparisons fail. The small
        // numbers are the low bytes of what the parents write: 0x108 gives 8, 0x1234 gives 0x34,
        // 0x107 gives 7 and 0x321 gives 0x21.
        failures += std::u16string(s->getName()) != u"set \u0800\u0801" || s->getKind() != 8 ||
                    s->getStatus() != 0x34 || s->getFirstSetting() != 7 || s->getSecondSetting() != 0x21 ||
                    s->getValue() != 0.75;
        // Peeking compares the stored keys without loading the objects, so a wrong key is counted
        // apart from a reference that cannot be resolved.
        failures += s->getEllipsoid().peekOid().getKey() != k[1] || s->getGeoidModel().peekOid().getKey() != k[2] ||
                    s->getLGRMModel().peekOid().getKey() != k[3];
        // The parents leave these references empty, and they must come back as null ids rather
        // than as ids with key 0 of some class.
        failures += !s->getProjection().peekOid().isNull() || !s->getTransformation1().peekOid().isNull();
        // The reference resolves through the ellipsoid mapper.
        failures += !s->getEllipsoid().ptr() || s->getEllipsoid().ptr()->getSemiMajorAxis() != 6378137.0;
        t.abort();
    }
    std::_Exit(failures == 0 ? 0 : 1);
}

// Written through the mappers in one storage transaction; read through the object layer.
TEST(TransformationSetTest, SetAndItsObjectsOfOneCommitReadBackInAFreshProcess) {
    dbs_test::WorkFolder folder;
    std::string keys;
    {
        // The storage lives in its own scope, so it is closed and gone before the child process
        // opens the same job.
        KS7StorageC s;
        dbs_test::connectStorage(s, folder.path());
        dbs_test::createJob(s, "Sets");
        dbs_test::openJob(s, "Sets", 2);
        s.beginTransaction(0);
        // Reserves a single key of the class and draws it at once, so an object has its final id
        // when it is constructed. The storage transaction is already running at that point.
        auto idOf = [&](uint32_t classId) {
            ClassMapperI* m = s.createClassMapper(classId);
            m->reservePrimaryKeys(1);
            return m->getReservedObjectId();
        };
        EllipsoidC e(idOf(12), u"WGS 1984", 6378137.0, 1 / 298.257223563, 0.0, 0);
        GeoidModelC g(idOf(13), u"geoid", "g.ggf", 2, 0, 0.0);
        LGRMModelC m(idOf(14), u"lgrm", "l.lgr", "o.txt", 1, 0.0);
        // The references are made from objects that already carry their ids, so the set can be
        // written with the right keys. The four empty braces are null references.
        TransformationSetC full(idOf(17), 0x108, d_RefC<EllipsoidC>(&e), d_RefC<GeoidModelC>(&g),
                                d_RefC<LGRMModelC>(&m), {}, {}, {}, {}, u"set \u0800\u0801", 0x1234, 0x107, 0.75,
                                0x321);
        // The set goes in last, so that each record it names is already part of the transaction
        // when its own record is added.
        s.createClassMapper(12)->Add(&e);
        s.createClassMapper(13)->Add(&g);
        s.createClassMapper(14)->Add(&m);
        s.createClassMapper(17)->Add(&full);
        s.commitTransaction();
        // The set's key comes first and the others follow in the order in which the child reads
        // them. The casts give the braced list one common element type.
        for (const d_ObjectC* o : {static_cast<const d_ObjectC*>(&full), static_cast<const d_ObjectC*>(&e), static_cast<const d_ObjectC*>(&g),
                                   static_cast<const d_ObjectC*>(&m)})
            keys += std::to_string(o->peekOid().getKey()) + " ";
        s.close();
    }
    const pid_t child = dbs_test::spawnSelf("SetChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", keys}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// Through the object layer's commit: the set and the objects it refers to are new in one
// transaction; the references carry their keys once the commit has given them.
TEST(TransformationSetTest, ObjectLayerCommitOfASetAndItsObjects) {
    dbs_test::WorkFolder folder;
    {
        // This storage just creates the job. Its scope ends before the object layer opens the same
        // job.
        KS7StorageC s;
        dbs_test::connectStorage(s, folder.path());
        dbs_test::createJob(s, "Sets");
    }
    std::string keys;
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), "Sets", 2);
        d_TransactionC t;
        t.begin();
        // Created in the database without an id. The open transaction takes the new objects, and
        // the test must neither delete them nor use these pointers after the commit.
        auto* e = new (db.database()) EllipsoidC(u"WGS 1984", 6378137.0, 1 / 298.257223563, 0.0, 0);
        auto* g = new (db.database()) GeoidModelC(u"geoid", "g.ggf", 2, 0, 0.0);
        auto* m = new (db.database()) LGRMModelC(u"lgrm", "l.lgr", "o.txt", 1, 0.0);
        auto* set = new (db.database()) TransformationSetC(0x108, u"set \u0800\u0801", 0x1234, 0x107, 0.75, 0x321);
        set->setEllipsoid(d_RefC<EllipsoidC>(e));
        set->setGeoidModel(d_RefC<GeoidModelC>(g));
        set->setLGRMModel(d_RefC<LGRMModelC>(m));
        t.commit();  // the committed objects leave memory
    }
    {
        // The job's one set by its name, with the keys its references were given.
        KS7StorageC s;
        dbs_test::connectStorage(s, folder.path());
        dbs_test::openJob(s, "Sets", 1);
        KS7_TRANSFORMATIONSET raw{};
        // The stored name is UTF-8, so the search text is spelled in bytes: U+0800 becomes E0 A0
        // 80 and U+0801 becomes E0 A0 81.
        std::strcpy(raw.name, "set \xE0\xA0\x80\xE0\xA0\x81");
        KS7_POSITION pos{};
        ASSERT_EQ(0u, KS7_FindTransformationSet(static_cast<uint16_t>(s.getProjectHandle()), &raw, &pos, 37, 1));
        // Keys 1, 6 and 7 of the record are those of the ellipsoid, the geoid model and the LGRM
        // model, in the child's order after the set's own key. A zero would be a null reference,
        // so the test stops here instead of handing it on.
        for (uint32_t k : {raw.key, raw.refKey1, raw.refKey6, raw.refKey7}) {
            ASSERT_NE(0u, k);
            keys += std::to_string(k) + " ";
        }
        s.close();
    }
    const pid_t child = dbs_test::spawnSelf("SetChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", keys}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// Starts each test with a fresh job open for writing, and gives the handle that the record-level
// calls take next to the mappers.
class SetRecordTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Sets");
        dbs_test::openJob(*storage, "Sets", 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
};

TEST_F(SetRecordTest, LongStoredNameKeepsItsFirst32Characters) {
    KS7_TRANSFORMATIONSET raw{};
    // The key is left at zero for the add to fill in. The lookup below uses the number found in
    // raw afterwards.
    raw.key = 0;
    // 26 letters, 10 digits and 4 more letters make 40 characters, 8 more than the mapper keeps.
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    std::strcpy(raw.name, forty.c_str());
    // Written directly as a record, because the point is how the mapper reads a name longer than
    // its limit.
    ASSERT_EQ(0, KS7_AddTransformationSet(handle(), &raw));
    std::unique_ptr<TransformationSetC> s(static_cast<TransformationSetC*>(
        storage->createClassMapper(17)->Find(codec::objectIdOf(*storage, 17, raw.key))));
    ASSERT_TRUE(s);
    // The 26 letters and the digits 0 to 5 make up the 32 characters that are kept.
    EXPECT_EQ(std::u16string(u"abcdefghijklmnopqrstuvwxyz012345"), s->getName());
    EXPECT_EQ(raw.key, s->peekOid().getKey());
}

// All-null references are stored as seven zero keys and read back null (a job holds one
// set: this one has its own job).
TEST_F(SetRecordTest, NullReferencesAreZeroKeys) {
    // SetUp has already opened the job "Sets" on this storage, so it is closed before another job
    // is opened.
    storage->close();
    dbs_test::createJob(*storage, "Nulls");
    dbs_test::openJob(*storage, "Nulls", 2);
    storage->beginTransaction(0);
    ClassMapperI* mapper = storage->createClassMapper(17);
    mapper->reservePrimaryKeys(1);
    TransformationSetC b(mapper->getReservedObjectId(), 4, {}, {}, {}, {}, {}, {}, {}, u"b", 0, 0, 0.0, 0);
    mapper->Add(&b);
    storage->commitTransaction();
    KS7_TRANSFORMATIONSET raw{};
    // The zeroed record carries the key in and comes back filled, so the reference keys can be
    // checked as they are stored, before any mapper turns them into ids.
    raw.key = b.peekOid().getKey();
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindTransformationSet(handle(), &raw, &pos, 36, 1));
    for (uint32_t k : {raw.refKey1, raw.refKey2, raw.refKey3, raw.refKey4, raw.refKey5, raw.refKey6, raw.refKey7})
        EXPECT_EQ(0u, k);
    // The mapper's view is read through another storage with the job opened anew, not through the
    // one that wrote it.
    KS7StorageC& reader = connectOther();
    dbs_test::openJob(reader, "Nulls", 1);
    std::unique_ptr<TransformationSetC> r(static_cast<TransformationSetC*>(
        reader.createClassMapper(17)->Find(codec::objectIdOf(reader, 17, b.peekOid().getKey()))));
    ASSERT_TRUE(r);
    EXPECT_EQ(4u, r->getKind());
    EXPECT_TRUE(r->getEllipsoid().peekOid().isNull() && r->getGeoidModel().peekOid().isNull() &&
                r->getLGRMModel().peekOid().isNull() && r->getProjection().peekOid().isNull() &&
                r->getTransformation1().peekOid().isNull() && r->getTransformation2().peekOid().isNull() &&
                r->getTransformation3().peekOid().isNull());
}

}  // namespace

namespace {

// The work folder's "GLOBAL_TRAFO_SET" holds any number of sets (a job holds one).
TEST(TransformationSetTest, WorkDatabaseHoldsSeveralSets) {
    dbs_test::WorkFolder folder;
    // Declared outside the writing scope because the reader needs the keys after the writing
    // storage is gone.
    std::vector<uint32_t> keys;
    {
        KS7StorageC s;
        dbs_test::connectStorage(s, folder.path());
        // This database has its own create call instead of createJob. The order is to connect the
        // folder, create the database, then open it by its fixed name.
        ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
        s.open("GLOBAL_TRAFO_SET", 2, nullptr);
        s.beginTransaction(0);
        ClassMapperI* mapper = s.createClassMapper(17);
        // Both keys are reserved together, and each turn of the loop draws one of them.
        mapper->reservePrimaryKeys(2);
        for (const char16_t* name : {u"first", u"second"}) {
            TransformationSetC set(mapper->getReservedObjectId(), 3, {}, {}, {}, {}, {}, {}, {}, name, 1, 2, 0.5, 4);
            mapper->Add(&set);
            // Pushed in the order of the names, so position i here belongs to position i of the
            // names checked below.
            keys.push_back(set.peekOid().getKey());
        }
        s.commitTransaction();
        s.close();
    }
    KS7StorageC reader;
    dbs_test::connectStorage(reader, folder.path());
    reader.open("GLOBAL_TRAFO_SET", 1, nullptr);
    const char16_t* names[] = {u"first", u"second"};
    for (size_t i = 0; i < keys.size(); ++i) {
        std::unique_ptr<TransformationSetC> r(static_cast<TransformationSetC*>(
            reader.createClassMapper(17)->Find(codec::objectIdOf(reader, 17, keys[i]))));
        // Stops the test on a set that is not found, since the next lines dereference the pointer.
        ASSERT_TRUE(r);
        EXPECT_EQ(std::u16string(names[i]), r->getName());
        EXPECT_EQ(3u, r->getKind());
    }
    reader.close();
}

}  // namespace
