// Ellipsoid, geoid-model and LGRM-model mappings (classes 12-14) on real job files and on
// the work folder's transformation-set database, read back in a fresh process through the
// object layer.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "access/KS7_FindByName.h"
#include "ODM_Transaction.h"
#include "project/KS7_Projects.h"
#include "dbs_fixture.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// 32 characters of three UTF-8 bytes each: 96 bytes, the longest name the field holds.
std::u16string fullName(char16_t first) {
    std::u16string s;
    // The code points run upward from first, so a lost or swapped character shows in the
    // comparison. From 0x0800 up, a UTF-16 unit outside the surrogates takes three UTF-8 bytes,
    // which the three starting values rely on.
    for (char16_t i = 0; i < 32; ++i) s.push_back(static_cast<char16_t>(first + i));
    return s;
}
std::string fileName(size_t n, char c) { return std::string(n, c); }

// The objects written, with values that read back changed where the record is narrower.
EllipsoidC* makeEllipsoid(const ObjectIdC& id) {
    // The last argument is wider than the stored byte: 0x1234A5 reads back as 0xA5.
    return new EllipsoidC(id, fullName(0x0800).c_str(), 6378137.0, 1 / 298.257223563, -0.125, 0x1234A5);
}
GeoidModelC* makeGeoid(const ObjectIdC& id) {
    // 0x102 keeps only its low byte and reads back as coordinate type 2. The name of 240
    // characters is the longest that putNTextChecked accepts for this field.
    return new GeoidModelC(id, fullName(0x1000).c_str(), fileName(240, 'g').c_str(), 0x102, 3, 7.5);
}
LGRMModelC* makeLgrm(const ObjectIdC& id) {
    // 0x1FE is likewise cut to its low byte and reads back as 0xFE.
    return new LGRMModelC(id, fullName(0x2000).c_str(), fileName(240, 'l').c_str(), "orig.lgr", 0x1FE, -2.0);
}

bool readsBack(const EllipsoidC& e) {
    // The doubles are compared with ==, so the mapping has to keep them bit for bit. Only the
    // status is expected to change.
    return std::u16string(e.getName()) == fullName(0x0800) && e.getSemiMajorAxis() == 6378137.0 &&
           e.getFlattening() == 1 / 298.257223563 && e.getThirdValue() == -0.125 && e.getStatus() == 0xA5u;
}
bool readsBack(const GeoidModelC& g) {
    return std::u16string(g.getName()) == fullName(0x1000) && g.getFileName() == fileName(240, 'g') &&
           g.getCoordinateType() == 2u && g.getDatumKind() == 3u && g.getValue() == 7.5;
}
bool readsBack(const LGRMModelC& m) {
    return std::u16string(m.getName()) == fullName(0x2000) && m.getFileName() == fileName(240, 'l') &&
           std::string(m.getOriginalFileName()) == "orig.lgr" && m.getMethod() == 0xFEu && m.getValue() == -2.0;
}

// Writes one object of each class in one storage transaction; answers their keys.
std::array<uint32_t, 3> writeAll(KS7StorageC& storage) {
    std::array<uint32_t, 3> keys{};
    storage.beginTransaction(0);
    const uint32_t classes[3] = {12, 13, 14};
    for (int i = 0; i < 3; ++i) {
        ClassMapperI* mapper = storage.createClassMapper(classes[i]);
        // The key must be reserved on the same mapper before the object is made, since the object
        // takes its identity in the constructor.
        mapper->reservePrimaryKeys(1);
        const ObjectIdC id = mapper->getReservedObjectId();
        keys[i] = id.getKey();
        // The casts give the three branches one common type, which the conditional operator needs.
        std::unique_ptr<d_ObjectC> object(i == 0   ? static_cast<d_ObjectC*>(makeEllipsoid(id))
                                          : i == 1 ? static_cast<d_ObjectC*>(makeGeoid(id))
                                                   : static_cast<d_ObjectC*>(makeLgrm(id)));
        // The object is destroyed at the end of this pass, before the commit, so what is to be
        // written must have been taken from it by then.
        mapper->Add(object.get());
    }
    storage.commitTransaction();
    return keys;
}

// The fresh process: opens the database through the object layer and resolves a reference
// of each class, which loads through the mappers' Find.
TEST(GeodeticChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const char* name = std::getenv("DBS_CHILD_DB");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    if (!dir || !name || k.size() != 3) GTEST_SKIP() << "helper of the fresh-process read";
    int rc = 1;
    {
        dbs_test::ObjectLayerDatabase db(dir, name);
        d_TransactionC t;
        t.begin();
        d_RefC<EllipsoidC> e(d_Ref_AnyC(db.id(12, k[0])));
        d_RefC<GeoidModelC> g(d_Ref_AnyC(db.id(13, k[1])));
        d_RefC<LGRMModelC> m(d_Ref_AnyC(db.id(14, k[2])));
        // Each pointer is tested before it is dereferenced, so an object that does not load gives
        // exit code 1 and not a crash.
        if (e.ptr() && readsBack(*e.ptr()) && g.ptr() && readsBack(*g.ptr()) && m.ptr() && readsBack(*m.ptr()))
            rc = 0;
        t.abort();
    }
    // The block above has already closed the database. _Exit then ends the child without returning
    // to the test runner.
    std::_Exit(rc);
}

class GeodeticTest : public StorageFixture {
protected:
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t classId, uint32_t key) { return codec::objectIdOf(*storage, classId, key); }
    template <class T>
    std::unique_ptr<T> find(uint32_t classId, uint32_t key) {
        // The caller owns the object returned. The cast is unchecked, so T must be the class that
        // classId stands for: 12 EllipsoidC, 13 GeoidModelC, 14 LGRMModelC.
        return std::unique_ptr<T>(static_cast<T*>(storage->createClassMapper(classId)->Find(idOf(classId, key))));
    }
    // Writes the three objects in the open database, checks them in this process and in a
    // fresh one.
    void roundTrip(const char* db) {
        const auto keys = writeAll(*storage);
        EXPECT_TRUE(readsBack(*find<EllipsoidC>(12, keys[0])));
        EXPECT_TRUE(readsBack(*find<GeoidModelC>(13, keys[1])));
        EXPECT_TRUE(readsBack(*find<LGRMModelC>(14, keys[2])));
        KS7_GEOIDMODEL raw{};
        raw.key = keys[1];
        KS7_POSITION pos{};
        ASSERT_EQ(0u, KS7_FindGeoidModel(handle(), &raw, &pos, 52, 1));
        EXPECT_EQ(2, raw.byte2);  // the constant byte
        // The storage lets go of the database before the child opens it, so the child reads what
        // was really written.
        storage->close();
        const pid_t child = dbs_test::spawnSelf(
            "GeodeticChild.ReadThroughTheObjectLayer",
            {{"DBS_CHILD_FOLDER", folder.path()},
             {"DBS_CHILD_DB", db},
             {"DBS_CHILD_KEYS", std::to_string(keys[0]) + " " + std::to_string(keys[1]) + " " +
                                    std::to_string(keys[2])}});
        EXPECT_EQ(0, dbs_test::waitChild(child));
    }
};

TEST_F(GeodeticTest, RoundTripInAJob) {
    dbs_test::createJob(*storage, "Geo");
    dbs_test::openJob(*storage, "Geo", 2);
    roundTrip("Geo");
}

TEST_F(GeodeticTest, RoundTripInTheWorkFoldersTransformationSets) {
    ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
    storage->open("GLOBAL_TRAFO_SET", 2, nullptr);
    // This database is expected under handle 0, unlike a failed open. handle() then passes 0 on to
    // the record calls in roundTrip.
    ASSERT_EQ(0, storage->getProjectHandle());
    roundTrip("GLOBAL_TRAFO_SET");
}

TEST_F(GeodeticTest, DamagedStoredTextsFailFind) {
    dbs_test::createJob(*storage, "Geo");
    dbs_test::openJob(*storage, "Geo", 2);
    struct CaseT {
        const char* name;
        uint32_t key;
        int32_t code;
    };
    // 33 characters; a cut sequence; an invalid byte.
    const std::string tooLong(33, 'a');
    // The 33 letters fit the field's bytes but exceed its 32 characters, giving 20027. E0 A0
    // begins a three-byte sequence whose last byte is absent, and FF cannot occur in UTF-8, so
    // both give 30009.
    const CaseT cases[] = {{tooLong.c_str(), 1, 20027}, {"ab\xE0\xA0", 2, 30009}, {"a\xFF", 3, 30009}};
    for (const CaseT& c : cases) {
        // The record is added through the record layer, so the mapper's own conversion on writing
        // plays no part and Find meets the damaged text.
        KS7_ELLIPSOID raw{};
        raw.key = c.key;
        // The record was zeroed and the copy stops one byte short of the field, so the name keeps
        // its NUL.
        std::strncpy(raw.name, c.name, sizeof raw.name - 1);
        ASSERT_EQ(0, KS7_AddEllipsoid(handle(), &raw));
        EXPECT_DB_ERROR(c.code, find<EllipsoidC>(12, c.key)) << c.key;
    }
    // A file-name field without its NUL (through the cache: the store refuses to write it).
    KS7_LGRMMODEL raw{};
    raw.key = 9;
    std::memset(raw.fileName, 'x', sizeof raw.fileName);
    storage->beginTransaction(0);
    // Find is served from the cache entry under this identity. The abort below drops the
    // transaction, so the unterminated field is not committed.
    storage->getCache().insert(idOf(14, 9), &raw, sizeof raw, handle());
    EXPECT_DB_ERROR(20027, find<LGRMModelC>(14, 9));
    storage->abortTransaction();
}

TEST_F(GeodeticTest, TooLongFileNameFailsBeforeTheRecordIsTouched) {
    KS7_GEOIDMODEL record{};
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    const KS7_GEOIDMODEL before = record;
    char name[sizeof record.fileName];
    // 241 characters and the NUL need 242 bytes, one more than the 241 of the buffer named in the
    // message.
    const std::string n241 = fileName(241, 'f');
    const DbErrorC e = dbs_test::errorOf(
        [&] { codec::putNTextChecked(name, n241.c_str(), {"src", "GeoidModelC::m_strFileName"}); });
    EXPECT_EQ(20027, e.getCode());
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Cannot convert 'GeoidModelC::m_strFileName' to buffer of size 241"));
    // The boundary from the other side: 240 characters and the NUL fill the 241 bytes exactly.
    codec::putNTextChecked(name, fileName(240, 'f').c_str(), {"src", "x"});
    EXPECT_EQ(fileName(240, 'f'), std::string(name));
    EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));

}

}  // namespace
