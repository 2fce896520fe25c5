// The class-mapper frame and its field codecs on real job files, through the GNSS
// reference-station mapper (class 41).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// 30 units of U+0800 and up: 90 UTF-8 bytes.
std::u16string wideName(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(0x0800 + i));
    return s;
}

class MapperTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Map");
        dbs_test::openJob(*storage, "Map", 2);
        mapper = storage->createClassMapper(41);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t classId, uint32_t key) { return codec::objectIdOf(*storage, classId, key); }

    std::unique_ptr<GpsReferenceStationC> station(uint32_t key, const std::u16string& name) {
        return std::make_unique<GpsReferenceStationC>(
            idOf(41, key), 0xBEEF, 0x1234, CoordinateReferenceSystemC(2, 3, 4),
            CoordinatePointC(1.5, -2.25, 1e6), 1.75f, -0.5f, name.c_str(), 7, 9, 0xA5, 0x3456,
            d_RefC<TechnicalPointC>());
    }
    // Adds a raw record with the record layer's own insert (damaged records included).
    void addRaw(const KS7_GPSREFERENCESTATION& r) {
        KS7_GPSREFERENCESTATION copy = r;
        ASSERT_EQ(0, KS7_AddGpsReferenceStation(handle(), &copy));
    }
    std::unique_ptr<GpsReferenceStationC> find(uint32_t key) {
        return std::unique_ptr<GpsReferenceStationC>(
            static_cast<GpsReferenceStationC*>(mapper->Find(idOf(41, key))));
    }

    ClassMapperI* mapper = nullptr;
};

TEST_F(MapperTest, StationRoundTripsEveryAttribute) {
    storage->beginTransaction(0);
    mapper->reservePrimaryKeys(2);
    const ObjectIdC id = mapper->getReservedObjectId();
    ASSERT_NE(0u, id.getKey());
    const std::u16string name = wideName(30);
    auto s = std::make_unique<GpsReferenceStationC>(
        id, 0xBEEF, 0x1234, CoordinateReferenceSystemC(2, 3, 4), CoordinatePointC(1.5, -2.25, 1e6), 1.75f,
        -0.5f, name.c_str(), 7, 9, 0xA5, 0x3456, d_RefC<TechnicalPointC>());
    mapper->Add(s.get());
    storage->commitTransaction();

    // Read back outside any transaction, on a read-only second storage of the same job.
    KS7StorageC& reader = connectOther();
    dbs_test::openJob(reader, "Map", 1);
    std::unique_ptr<GpsReferenceStationC> r(
        static_cast<GpsReferenceStationC*>(reader.createClassMapper(41)->Find(id)));
    ASSERT_TRUE(r);
    EXPECT_EQ(id.getKey(), r->peekOid().getKey());
    EXPECT_EQ(0xBEEF, r->getFirstValue());
    EXPECT_EQ(0x34u, r->getSecondValue());  // attribute 2 keeps its low byte
    EXPECT_EQ(CoordinateReferenceSystemC(2, 3, 4), r->getCoordinateReferenceSystem());
    EXPECT_EQ(CoordinatePointC(1.5, -2.25, 1e6), r->getPosition());
    EXPECT_FLOAT_EQ(1.75f, r->getAntennaHeight());
    EXPECT_FLOAT_EQ(-0.5f, r->getSecondFloat());
    EXPECT_EQ(name, std::u16string(r->getAntennaName()));
    EXPECT_EQ(7, r->getThirdValue());
    EXPECT_EQ(9, r->getAntennaHeightFlag());
    EXPECT_EQ(0xA5, r->getFlags());
    EXPECT_EQ(0x56u, r->getFourthValue());  // attribute 8 keeps its low byte
    EXPECT_TRUE(r->getTechnicalPoint().peekOid().isNull());
}

TEST_F(MapperTest, UpdateAndDeleteByKey) {
    storage->beginTransaction(0);
    mapper->reservePrimaryKeys(1);
    auto s = std::make_unique<GpsReferenceStationC>(
        mapper->getReservedObjectId(), 1, 2, CoordinateReferenceSystemC(), CoordinatePointC(), 0.0f, 0.0f,
        u"before", 0, 0, 0, 0, d_RefC<TechnicalPointC>());
    const ObjectIdC id = s->peekOid();
    mapper->Add(s.get());
    s->setAntennaName(u"after");
    s->setFirstValue(99);
    mapper->Update(s.get());
    storage->commitTransaction();
    auto r = find(id.getKey());
    EXPECT_EQ(std::u16string(u"after"), r->getAntennaName());
    EXPECT_EQ(99, r->getFirstValue());

    // A cached copy outlives the stored record; without it the find misses.
    KS7_GPSREFERENCESTATION raw{};
    raw.key = id.getKey();
    std::strcpy(raw.antennaName, "kept");
    storage->beginTransaction(0);  // empties the cache: the copy goes in after it
    storage->getCache().insert(id, &raw, sizeof raw, handle());
    mapper->DelByKey(id);
    EXPECT_EQ(std::u16string(u"kept"), find(id.getKey())->getAntennaName());
    storage->commitTransaction();  // empties the cache
    EXPECT_DB_ERROR(30002, find(id.getKey()));
    storage->beginTransaction(0);
    EXPECT_DB_ERROR(30002, mapper->DelByKey(id));  // the store's 3347 by its table row
    EXPECT_NE(0, dbs_test::errorOf([&] { mapper->Update(s.get()); }).getCode());
    storage->abortTransaction();
}

TEST_F(MapperTest, NullReferenceAndHighAttributeSevenFromTheRecord) {
    KS7_GPSREFERENCESTATION raw{};
    raw.key = 41;
    raw.field14 = 0x1FF;  // attribute 7 above 255
    std::strcpy(raw.antennaName, "ant");
    addRaw(raw);
    auto r = find(41);
    EXPECT_EQ(0xFF, r->getFlags());
    EXPECT_TRUE(r->getTechnicalPoint().peekOid().isNull());
    EXPECT_EQ(std::u16string(u"ant"), r->getAntennaName());
}

TEST_F(MapperTest, ChecksLeaveTheStoreUntouched) {
    storage->beginTransaction(0);
    auto s = station(5, u"x");
    const auto before = dbs_test::hashFolder(folder.path());
    auto other = std::make_unique<GpsReferenceStationC>();  // class 41, key 0
    EXPECT_DB_ERROR(20014, mapper->Update(other.get()));
    EXPECT_DB_ERROR(20014, mapper->DelByKey(idOf(41, 0)));
    EXPECT_DB_ERROR(20005, mapper->DelByKey(idOf(40, 5)));
    EXPECT_DB_ERROR(20005, mapper->Find(idOf(2, 5)));
    EXPECT_DB_ERROR(20014, mapper->Find(idOf(41, 0)));
    storage->commitTransaction();
    EXPECT_DB_ERROR(20047, mapper->Add(s.get()));
    EXPECT_DB_ERROR(20047, mapper->reservePrimaryKeys(1));
    EXPECT_DB_ERROR(20047, mapper->getReservedObjectId());
    mapper->releaseReservedKey(idOf(40, 9));  // another class: nothing
    mapper->releaseReservedKey(idOf(41, 0));
    EXPECT_NE(nullptr, std::unique_ptr<ExtentImplI>(mapper->createExtentImpl()));  // the station's extent
    EXPECT_EQ(41u, mapper->getClassId());
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));

    KS7StorageC& ro = connectOther();
    dbs_test::openJob(ro, "Map", 1);
    ClassMapperI* roMapper = ro.createClassMapper(41);
    ro.beginTransaction(1);
    EXPECT_DB_ERROR(20041, roMapper->Add(s.get()));
    EXPECT_DB_ERROR(20041, roMapper->DelByKey(idOf(41, 5)));
    ro.abortTransaction();
    ro.close();
    storage->close();
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
}

TEST_F(MapperTest, FindChecksTheOpenDatabase) {
    auto id = idOf(41, 3);
    storage->close();
    // The storage's mappers went with the close and a closed storage makes none: the frame
    // itself on the closed storage.
    KS7MapperC<41> frame(*storage);
    // With the storage mutex made, as after any open: the find that takes no lock must
    // refuse as the checked one does, naming the key, before the store is asked.
    ASSERT_NE(nullptr, getStorageMutex());
    const DbErrorC e = dbs_test::errorOf([&] { frame.Find(id); });
    EXPECT_EQ(20039, e.getCode());
    const std::string head = std::string(getErrorText(20039)) + "\n\nd_ObjectC::ObjectIdC.UniqueId   = 3 \n";
    EXPECT_EQ(head, e.getText().substr(0, head.size()));
    EXPECT_DB_ERROR(20039, frame.Add(nullptr));
}

TEST_F(MapperTest, CachedRecordIsUsedAndWrongSizeRefused) {
    KS7_GPSREFERENCESTATION raw{};
    raw.key = 12;
    raw.field2 = 321;
    std::strcpy(raw.antennaName, "cached");
    // Only in the cache: the store has no record 12, so the result can only come from it.
    raw.field0 = 77;  // a technical point's key
    storage->getCache().insert(idOf(41, 12), &raw, sizeof raw, handle());
    auto r = find(12);
    EXPECT_EQ(321, r->getFirstValue());
    EXPECT_EQ(77u, r->getTechnicalPoint().peekOid().getKey());
    EXPECT_EQ(2u, r->getTechnicalPoint().peekOid().getClassId());
    EXPECT_EQ(std::u16string(u"cached"), r->getAntennaName());

    storage->getCache().insert(idOf(41, 13), &raw, sizeof raw - 8, handle());
    const DbErrorC e = dbs_test::errorOf([&] { find(13); });
    EXPECT_EQ(20005, e.getCode());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("The cache returned an object of wrong size."));

    // Neither cached nor stored: the store's miss.
    try {
        find(14);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeErrorC& e) {
        EXPECT_EQ(30002, e.getCode());
    }
}

// Damaged stored names: never read past the field, 20027 or 30009.
TEST_F(MapperTest, DamagedStoredNamesAreRefused) {
    struct CaseT {
        const char* what;
        std::string bytes;
        int32_t code;
    };
    const CaseT cases[] = {
        {"invalid byte", "ab\xFF", 30009},
        {"31 characters", std::string(31, 'q'), 20027},
        {"cut sequence", "a\xE0\xA0", 30009},
        {"continuation first", "\x80", 30009},
    };
    uint32_t key = 100;
    for (const CaseT& c : cases) {
        KS7_GPSREFERENCESTATION raw{};
        raw.key = ++key;
        std::memcpy(raw.antennaName, c.bytes.data(), c.bytes.size());
        addRaw(raw);
        EXPECT_DB_ERROR(c.code, find(key)) << c.what;
        // The reader's error comes out as a plain database error.
        try {
            find(key);
        } catch (const DbErrorC& e) {
            EXPECT_EQ(nullptr, dynamic_cast<const RuntimeErrorC*>(&e)) << c.what;
        }
    }
}

// The record layer refuses an unterminated name; a cached record (the iterators' copy) can
// still hold one, and the read stops at the field's end.
TEST_F(MapperTest, UnterminatedCachedNameIsRefused) {
    KS7_GPSREFERENCESTATION raw{};
    raw.key = 200;
    std::memset(raw.antennaName, 'z', sizeof raw.antennaName);
    storage->getCache().insert(idOf(41, 200), &raw, sizeof raw, handle());
    EXPECT_DB_ERROR(20027, find(200));
    std::memset(raw.antennaName, 0, sizeof raw.antennaName);
    std::memset(raw.antennaName, '\xE0', sizeof raw.antennaName);  // lead bytes to the end
    raw.key = 201;
    storage->getCache().insert(idOf(41, 201), &raw, sizeof raw, handle());
    EXPECT_DB_ERROR(30009, find(201));
}

TEST(FieldCodecs, WideTextFitsBelowTheFieldSize) {
    char field[91];
    const codec::TextNameT where{"src", "GpsReferenceStationC::m_wstrAntennaName"};
    std::u16string n30 = wideName(30);
    codec::putWText(field, n30.c_str(), 30, where);  // 90 bytes and the NUL
    EXPECT_EQ(90u, std::strlen(field));
    std::memset(field, 'k', sizeof field);
    std::u16string n31 = wideName(31);
    const DbErrorC e = dbs_test::errorOf([&] { codec::putWText(field, n31.c_str(), 31, where); });
    EXPECT_EQ(20027, e.getCode());
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find(
                  "Cannot convert 'GpsReferenceStationC::m_wstrAntennaName' to buffer of size 91 \n"));
    EXPECT_EQ('k', field[0]);  // nothing written
    EXPECT_DB_ERROR(20027, codec::putWText(field, n31.c_str(), 30, where));
}

// A wide text's stored bytes, written out by hand: ASCII byte for byte, every other unit
// (a lone or paired surrogate too) as its own two or three bytes; the NUL after them and
// the bytes past it untouched; 20027 with nothing written when the bytes and the NUL need
// the whole field, for more characters than the capacity or more than 255.
TEST(FieldCodecs, WideTextBytesOfAsciiAndOtherUnits) {
    struct CaseT {
        const char16_t* text;
        uint32_t capacity;
        const char* bytes;  // null: 20027
    };
    const CaseT cases[] = {
        {nullptr, 10, ""},
        {u"", 10, ""},
        {u"A", 10, "A"},
        {u"\x7F", 10, "\x7F"},
        {u"\x80", 10, "\xC2\x80"},
        {u"\xFF", 10, "\xC3\xBF"},
        {u"ab\x07FF", 10, "ab\xDF\xBF"},
        {u"\x0800", 10, "\xE0\xA0\x80"},
        {u"\xD800", 10, "\xED\xA0\x80"},
        {u"\xD83D\xDE00", 10, "\xED\xA0\xBD\xED\xB8\x80"},
        {u"abcdefg", 10, "abcdefg"},      // 7 bytes and the NUL fill the field
        {u"abcdefgh", 10, nullptr},       // 8 bytes: no room for the NUL
        {u"abcdef\x80", 10, nullptr},     // the last unit takes two bytes
        {u"\x80" u"abcdef", 10, nullptr},  // the first unit takes two bytes
        {u"abcd\x80", 10, "abcd\xC2\x80"},
        {u"abc", 2, nullptr},             // more characters than the capacity
        {u"abc", 3, "abc"},
    };
    const codec::TextNameT where{"src", "C::m_text"};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.bytes ? c.bytes : "refused");
        char field[8];
        std::memset(field, 'k', sizeof field);
        char expected[8];
        std::memset(expected, 'k', sizeof expected);
        if (c.bytes) {
            std::memcpy(expected, c.bytes, std::strlen(c.bytes) + 1);
            codec::putWText(field, c.text, c.capacity, where);
        } else {
            EXPECT_DB_ERROR(20027, codec::putWText(field, c.text, c.capacity, where));
        }
        EXPECT_EQ(std::string(expected, sizeof expected), std::string(field, sizeof field));
    }
    // At most 255 characters, whatever the capacity and the field.
    char wide[300];
    const std::u16string a255(255, u'a'), a256(256, u'a');
    codec::putWText(wide, a255.c_str(), 300, where);
    EXPECT_EQ(std::string(255, 'a'), std::string(wide));
    EXPECT_DB_ERROR(20027, codec::putWText(wide, a256.c_str(), 300, where));
}

TEST(FieldCodecs, IntegersBoolsNarrowTextAndBlob) {
    uint8_t b = 0;
    codec::putInt(b, 0x1FFu);
    EXPECT_EQ(0xFF, b);
    EXPECT_EQ(0xFFu, codec::getInt<uint32_t>(b));
    codec::putBool(b, true);
    EXPECT_EQ(1, b);
    EXPECT_TRUE(codec::getBool(7));
    char narrow[5];
    codec::putNText(narrow, "abcdefg");
    EXPECT_EQ(std::string("abcd"), codec::getNText(narrow));
    char full[4] = {'a', 'b', 'c', 'd'};  // unterminated: the read stops at the field's end
    EXPECT_EQ(std::string("abcd"), codec::getNText(full));

    const codec::TextNameT where{"src", "C::m_blob"};
    uint16_t len = 1;
    uint8_t* buf = nullptr;
    std::string big(65536, 'x');
    EXPECT_DB_ERROR(20020, codec::putBlob(len, buf, big.data(), big.size(), where));
    EXPECT_EQ(nullptr, buf);
    codec::putBlob(len, buf, big.data(), 65535, where);
    EXPECT_EQ(65535, len);
    codec::freeBlob(len, buf);
    EXPECT_EQ(nullptr, buf);
}

}  // namespace

namespace {

// The commit path: a station written with the mapper inside a storage transaction is read
// by a fresh process through the object layer, whose reference resolves through Find.
TEST(StationChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const char* key = std::getenv("DBS_CHILD_KEY");
    if (!dir || !key) GTEST_SKIP() << "helper of the fresh-process read";
    ConnectionC connection;
    connection.selectStorage(nullptr);
    connection.connect(dir);
    auto* database = new d_DatabaseC("Map");
    database->setConnection(&connection);
    database->open("Map", 1);
    int rc = 1;
    {
        d_TransactionC t;
        t.begin();
        d_RefC<GpsReferenceStationC> ref(
            d_Ref_AnyC(ObjectIdC(database->peekDbHandle(), 41, static_cast<uint32_t>(std::atoi(key)))));
        GpsReferenceStationC* s = ref.ptr();
        if (s && s->getFirstValue() == 0xBEEF && std::u16string(s->getAntennaName()) == u"ref-station" &&
            s->getFlags() == 0xA5)
            rc = 0;
        t.abort();
    }
    delete database;
    std::_Exit(rc);
}

TEST_F(MapperTest, FreshProcessReadsTheCommittedStation) {
    storage->beginTransaction(0);
    mapper->reservePrimaryKeys(1);
    const ObjectIdC id = mapper->getReservedObjectId();
    auto s = std::make_unique<GpsReferenceStationC>(
        id, 0xBEEF, 1, CoordinateReferenceSystemC(), CoordinatePointC(), 0.0f, 0.0f, u"ref-station", 0, 0,
        0xA5, 0, d_RefC<TechnicalPointC>());
    mapper->Add(s.get());
    storage->commitTransaction();
    storage->close();
    const pid_t child = dbs_test::spawnSelf("StationChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()},
                                             {"DBS_CHILD_KEY", std::to_string(id.getKey())}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

}  // namespace
