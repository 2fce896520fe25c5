// The projection mapping (class 18) over every parameter type, on real job files, read back
// in a fresh process through the object layer; narrowed fields and bad stored type codes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "access/KS7_FindByName.h"
#include "dbs_fixture.h"
#include "records/KS7_Params.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// The tests here build each projection from values that depend only on its type code, pass it
// through the class 18 mapper and compare the result with an expectation built afresh from the
// same code. Some place a record straight into the storage cache for the mapper's Find to pick up,
// while the round trip goes through Add, a commit and a second process. Because paramOf, nameOf
// and readsBack are deterministic, the two processes need to share only the job folder and the
// keys. Valid codes are 0 to 12, which makes 13 the first invalid one.
constexpr uint32_t kTypes = 13;

// Parameters of a type with values distinct per type and per field (integers small enough
// for their stored width; the rectify type 1).
template <class P>
std::unique_ptr<ProjectionParamC> filled(uint32_t code) {
    auto p = std::make_unique<P>();
    int i = 0;
    // The value of a field depends on its place in the visiting order: for code 4 the second field
    // becomes 402.125 if it is floating point and 24 if it is an integer. Two fields swapped by
    // the mapping therefore show up as a mismatch.
    P::visitFields([&](const char* name, auto get, auto set) {
        using V = std::decay_t<decltype(((*p).*get)())>;
        ++i;
        // The fraction .125 is exact in binary, so rounding cannot blur the comparison after a
        // round trip.
        if constexpr (std::is_floating_point_v<V>) ((*p).*set)(static_cast<V>(code * 100 + i + 0.125));
        else ((*p).*set)(static_cast<V>(std::strcmp(name, "RectifyType") == 0 ? 1 : code + 10 * i));
    });
    return p;
}
std::unique_ptr<ProjectionParamC> paramOf(uint32_t code) {
    switch (code) {
// Expands to one case per row of the parameter table; a code without a row falls out of the switch
// and gives a null pointer.
#define ODM_X_FILL(c, cls, FIELDS, EXTRA) \
    case c: return filled<cls>(c);
        ODM_PROJECTION_PARAMS(ODM_X_FILL)
#undef ODM_X_FILL
    }
    return nullptr;
}
// U+0800 is the lowest code point that needs three bytes in UTF-8, so a conversion that handles
// only shorter characters fails the name comparison. The last letter runs from 'a' for code 0 to
// 'm' for code 12.
std::u16string nameOf(uint32_t code) { return u"prj-\u0800" + std::u16string(1, char16_t(u'a' + code)); }
bool readsBack(const ProjectionC& p, uint32_t code) {
    const auto expected = paramOf(code);
    return std::u16string(p.getName()) == nameOf(code) && p.getValue() == -1.5 * code && p.getStatus() == code &&
           p.getProjectionParam()->isEqual(*expected);
}

// A parameter object of an unknown type.
class StrayParamC : public ProjectionParamC {
public:
    StrayParamC() : ProjectionParamC(13) {}
    ProjectionParamC* clone() const override { return new StrayParamC(*this); }
    bool isEqual(const ProjectionParamC& o) const override { return o.getKind() == 13; }
};

TEST(ProjectionChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> keys = dbs_test::childKeys();
    // In an ordinary run the folder variable is not set, so this test steps aside; it does its
    // work only when the round-trip test spawns it with 13 keys.
    if (!dir || keys.size() != kTypes) GTEST_SKIP() << "helper of the fresh-process read";
    int bad = 0;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Prj");
        d_TransactionC t;
        t.begin();
        for (uint32_t code = 0; code < kTypes; ++code) {
            // The position in the key list is the type code, so the parent has to append the keys
            // in code order.
            d_RefC<ProjectionC> ref(d_Ref_AnyC(db.id(18, keys[code])));
            if (!ref.ptr() || !readsBack(*ref.ptr(), code)) ++bad;
        }
        t.abort();
    }
    // _Exit runs no destructors, which is why the database and the transaction live in the inner
    // block and are gone by now. The exit status carries the result to the parent.
    std::_Exit(bad == 0 ? 0 : 1);
}

class ProjectionTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Prj");
        dbs_test::openJob(*storage, "Prj", 2);
        mapper = storage->createClassMapper(18);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t key) { return codec::objectIdOf(*storage, 18, key); }
    std::unique_ptr<ProjectionC> find(uint32_t key) {
        return std::unique_ptr<ProjectionC>(static_cast<ProjectionC*>(mapper->Find(idOf(key))));
    }
    ClassMapperI* mapper = nullptr;
};

// The record layer answers 5 (20001 here) while its projection insert is missing: the
// store-backed tests skip then, and the reader is tested on records from the cache.
bool insertMissing(const DbErrorC& e) { return e.getCode() == 20001; }

TEST_F(ProjectionTest, EveryTypeConvertsBothWaysAndLeavesTheRestOfTheAreaZero) {
    storage->beginTransaction(0);
    for (uint32_t code = 0; code < kTypes; ++code) {
        const auto param = paramOf(code);
        ProjectionC p(idOf(100 + code), nameOf(code).c_str(), -1.5 * code, code, param.get());
        KS7_PROJECTION record;
        KS7MapperRowT<18>::writeRecord(*storage, p, record);
        EXPECT_EQ(code, record.kind);
        EXPECT_EQ(100 + code, record.key);
        // Code 0 is not put to the size function: it counts as using no bytes, so its whole
        // parameter area must be zero.
        const int32_t used = code == 0 ? 0 : KS7_ProjectionParamsSize(static_cast<int32_t>(code));
        ASSERT_GE(used, 0) << code;
        for (size_t b = static_cast<size_t>(used); b < sizeof record.parameters; ++b)
            EXPECT_EQ(0, record.parameters[b]) << "type " << code << " byte " << b;
        storage->getCache().insert(idOf(100 + code), &record, sizeof record, handle());
        auto r = find(100 + code);
        EXPECT_TRUE(readsBack(*r, code)) << code;
        EXPECT_EQ(code, r->getProjectionParam()->getKind());
        EXPECT_EQ(100 + code, r->peekOid().getKey());
    }
    storage->abortTransaction();
}

TEST_F(ProjectionTest, EveryTypeRoundTripsThroughTheStoreInAFreshProcess) {
    storage->beginTransaction(0);
    mapper->reservePrimaryKeys(kTypes);
    std::string keys;
    for (uint32_t code = 0; code < kTypes; ++code) {
        const auto param = paramOf(code);
        ProjectionC p(mapper->getReservedObjectId(), nameOf(code).c_str(), -1.5 * code, code, param.get());
        try {
            mapper->Add(&p);
        } catch (const DbErrorC& e) {
            // Only a failure on the very first insert can mean that the insert is missing. Once
            // code 0 has been stored, the same error on a later type is a real failure and is
            // thrown on.
            if (code != 0 || !insertMissing(e)) throw;
            storage->abortTransaction();
            GTEST_SKIP() << "no projection insert in the record layer";
        }
        keys += std::to_string(p.peekOid().getKey()) + " ";
    }
    storage->commitTransaction();
    // The job is committed and closed before the child starts, so the child can see only what
    // reached the files.
    storage->close();
    const pid_t child = dbs_test::spawnSelf("ProjectionChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", keys}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

TEST_F(ProjectionTest, NarrowFieldsKeepTheirLowBits) {
    UtmPrjParamC utm;
    utm.setZoneNumber(0xFFFE);
    utm.setHemisphere(0x1FF);
    RectifiedSkewedOrthoPrjParamC rso;
    rso.setRectifyType(5);
    rso.setVariant(0x302);
    // 0x12345 needs 17 bits; the stored field keeps the low 16, so 0x2345 comes back.
    CustomizedPrjParamC custom(0x12345);
    const ProjectionParamC* params[] = {&utm, &rso, &custom};
    storage->beginTransaction(0);
    for (uint32_t i = 0; i < 3; ++i) {
        ProjectionC p(idOf(i + 1), u"n", 0.0, 300, params[i]);
        KS7_PROJECTION record;
        KS7MapperRowT<18>::writeRecord(*storage, p, record);
        storage->getCache().insert(idOf(i + 1), &record, sizeof record, handle());
    }
    auto u = find(1);
    EXPECT_EQ(44u, u->getStatus());  // 300 keeps its low byte
    const auto& ru = static_cast<const UtmPrjParamC&>(*u->getProjectionParam());
    EXPECT_EQ(0xFFFE, ru.getZoneNumber());
    EXPECT_EQ(0xFF, ru.getHemisphere());
    auto r = find(2);
    const auto& rr = static_cast<const RectifiedSkewedOrthoPrjParamC&>(*r->getProjectionParam());
    EXPECT_EQ(1, rr.getRectifyType());
    EXPECT_EQ(2, rr.getVariant());
    auto c = find(3);
    EXPECT_EQ(0x2345, static_cast<const CustomizedPrjParamC&>(*c->getProjectionParam()).getCustomizedType());
    storage->abortTransaction();
}

TEST_F(ProjectionTest, BadTypeCodesGiveEnumerationErrors) {
    // Stored records (through the cache while the record layer has no projection insert).
    storage->beginTransaction(0);
    KS7_PROJECTION raw{};
    raw.key = 1;
    raw.kind = 13;
    std::strcpy(raw.name, "bad");
    storage->getCache().insert(idOf(1), &raw, sizeof raw, handle());
    const DbErrorC type = dbs_test::errorOf([&] { find(1); });
    EXPECT_EQ(20006, type.getCode());
    EXPECT_NE(std::string::npos, type.getText().find("rProjStruct.ePrjType has invalid value 13"));
    // Starts from a zeroed record again so that nothing of the first bad record carries over.
    raw = KS7_PROJECTION{};
    raw.key = 2;
    // Type 10 is valid, so the read gets past the type check and fails on the rectify type, which
    // is read from byte 48 of the parameter area.
    raw.kind = 10;
    raw.parameters[48] = 2;
    std::strcpy(raw.name, "rso");
    storage->getCache().insert(idOf(2), &raw, sizeof raw, handle());
    const DbErrorC rectify = dbs_test::errorOf([&] { find(2); });
    EXPECT_EQ(20006, rectify.getCode());
    EXPECT_NE(std::string::npos, rectify.getText().find("rRsoStruct.eRectifyType has invalid value 2"));

    // An entity with an unknown type: refused before any store call.
    mapper->reservePrimaryKeys(1);
    StrayParamC stray;
    ProjectionC p(mapper->getReservedObjectId(), u"stray", 0.0, 0, &stray);
    // Taken after the key reservation, so the comparison below covers only what Add and Update do
    // to the folder.
    const auto hashes = dbs_test::hashFolder(folder.path());
    const DbErrorC e = dbs_test::errorOf([&] { mapper->Add(&p); });
    EXPECT_EQ(20006, e.getCode());
    EXPECT_NE(std::string::npos, e.getText().find("ProjectionC::m_pPrjParam->m_PrjKind has invalid value 13"));
    EXPECT_DB_ERROR(20006, mapper->Update(&p));
    EXPECT_EQ(hashes, dbs_test::hashFolder(folder.path()));
    storage->abortTransaction();
}

}  // namespace
