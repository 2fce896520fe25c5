// The transformation mapping (class 16) over every kind: parameter areas, hybrid references,
// bad kinds, the constraint error of a failed add and the short cache text.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// The tests fill one parameter object for each kind with distinct values, turn it into the
// fixed-size class 16 record, and compare what comes back through Find or the object layer with
// the same object. paramOf is the shared source of expected values: the writing test and its child
// process both call it, so just the keys have to pass between them, in kind order. The fixture
// keeps one open job and one mapper for a test, and its cached and find helpers form a write and
// read pair that needs no commit. The tests on the fixture begin a storage transaction before they
// use the cache or the mapper.
constexpr uint32_t kKinds = 7;

// Distinct values per kind and field; integers within their stored width, references null.
template <class P>
std::unique_ptr<TransformationParamC> filled(uint32_t kind) {
    auto p = std::make_unique<P>();
    int i = 0;
    P::visitFields([&](const char*, auto get, auto set) {
        using V = std::decay_t<decltype(((*p).*get)())>;
        // Counted before the type is looked at, so a reference field uses up a number too,
        // although neither branch below sets it.
        ++i;
        // The kind and the field number both show in the value, so a swapped field or a mixed-up
        // kind is noticed: for kind 2, the third field gets 2003.5 if it is floating and 2 + 30 =
        // 32 if it is an integer.
        if constexpr (std::is_floating_point_v<V>) ((*p).*set)(static_cast<V>(kind * 1000 + i + 0.5));
        else if constexpr (std::is_integral_v<V>) ((*p).*set)(static_cast<V>(kind + 10 * i));
    });
    return p;
}
std::unique_ptr<TransformationParamC> paramOf(uint32_t kind) {
    switch (kind) {
// The list macro expands this once for each kind, giving a case that returns the filled object of
// that kind's class.
#define ODM_X_FILL(c, cls, FIELDS, EXTRA) \
    case c: return filled<cls>(c);
        ODM_TRANSFORMATION_PARAMS(ODM_X_FILL)
#undef ODM_X_FILL
    }
    // A kind outside the list ends here. The callers dereference the result without a test, so
    // they must pass listed kinds.
    return nullptr;
}

// A parameter object of an unknown kind.
class StrayParamC : public TransformationParamC {
public:
    // Kinds run from 0 to 6, so 7 is the first number past them. The object itself can be built;
    // it is the mapper that has to refuse it.
    StrayParamC() : TransformationParamC(7) {}
    TransformationParamC* clone() const override { return new StrayParamC(*this); }
    bool isEqual(const TransformationParamC& o) const override { return o.getKind() == 7; }
};

TEST(TransformationChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> keys = dbs_test::childKeys();
    // In an ordinary run of the test program the variables are not set and the test skips itself.
    // It does its work when spawned with a folder and one key for each kind.
    if (!dir || keys.size() != kKinds) GTEST_SKIP() << "helper of the fresh-process read";
    int bad = 0;
    {
        // The inner scope ends the transaction and the database before _Exit, which runs no
        // destructors of local objects.
        dbs_test::ObjectLayerDatabase db(dir, "Trf");
        d_TransactionC t;
        t.begin();
        for (uint32_t kind = 0; kind < kKinds; ++kind) {
            d_RefC<TransformationC> ref(d_Ref_AnyC(db.id(16, keys[kind])));
            const auto expected = paramOf(kind);
            // The null test comes first, so a missing record counts as bad instead of being
            // dereferenced. The value is compared exactly because halves are exact in binary: kind
            // 3 was written as 1.5.
            if (!ref.ptr() || !ref.ptr()->getTransformationParam()->isEqual(*expected) ||
                ref.ptr()->getValue() != 0.5 * kind)
                ++bad;
        }
        t.abort();
    }
    // The exit code is the whole answer to the parent, which expects 0.
    std::_Exit(bad == 0 ? 0 : 1);
}

class TransformationTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Trf");
        dbs_test::openJob(*storage, "Trf", 2);
        mapper = storage->createClassMapper(16);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t key) { return codec::objectIdOf(*storage, 16, key); }
    std::unique_ptr<TransformationC> find(uint32_t key) {
        // The caller owns what Find returns, so it is wrapped at once. The downcast holds because
        // the mapper is that of class 16.
        return std::unique_ptr<TransformationC>(static_cast<TransformationC*>(mapper->Find(idOf(key))));
    }
    // The record of a transformation, put in the cache for Find.
    KS7_TRANSFORMATION cached(TransformationC& t) {
        // Not initialised here, so the zeros that the tests expect behind a kind's own bytes have
        // to come from writeRecord.
        KS7_TRANSFORMATION record;
        KS7MapperRowT<16>::writeRecord(*storage, t, record);
        // Stored under the object's own id and with the full record size. Find rejects a cached
        // entry of another size.
        storage->getCache().insert(t.peekOid(), &record, sizeof record, handle());
        return record;
    }
    ClassMapperI* mapper = nullptr;
};

TEST_F(TransformationTest, EveryKindConvertsBothWaysAndLeavesTheRestOfTheAreaZero) {
    storage->beginTransaction(0);
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        const auto param = paramOf(kind);
        TransformationC t(idOf(10 + kind), u"trf \u0800", -2.5 * kind, 0x100 + kind, param.get());
        const KS7_TRANSFORMATION record = cached(t);
        EXPECT_EQ(kind, record.kind);
        // The status 0x100 + kind does not fit the one byte kept for it: kind 3 gives 0x103, and 3
        // remains.
        EXPECT_EQ(kind, record.byte4);
        // Beyond the last byte a kind names, zeros.
        const size_t ends[kKinds] = {0, 89, 57, 64, 48, 9, 128};
        for (size_t b = ends[kind]; b < sizeof record.parameters; ++b)
            EXPECT_EQ(0, record.parameters[b]) << "kind " << kind << " byte " << b;
        auto r = find(10 + kind);
        EXPECT_TRUE(r->getTransformationParam()->isEqual(*param)) << kind;
        EXPECT_EQ(std::u16string(u"trf \u0800"), r->getName());
        // For kind 0 the product is negative zero, which compares equal to zero whatever sign
        // comes back.
        EXPECT_EQ(-2.5 * kind, r->getValue());
        EXPECT_EQ(kind, r->getStatus());  // the low byte
    }
    storage->abortTransaction();
}

TEST_F(TransformationTest, EveryKindRoundTripsThroughTheStoreInAFreshProcess) {
    storage->beginTransaction(0);
    mapper->reservePrimaryKeys(kKinds);
    std::string keys;
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        const auto param = paramOf(kind);
        TransformationC t(mapper->getReservedObjectId(), (u"t" + std::u16string(1, char16_t(u'a' + kind))).c_str(),
                          0.5 * kind, 0, param.get());
        mapper->Add(&t);
        // The keys are joined in kind order because the child pairs the key at position kind with
        // paramOf(kind).
        keys += std::to_string(t.peekOid().getKey()) + " ";
    }
    storage->commitTransaction();
    // Committed and closed before the child starts, so that the child opens finished files.
    storage->close();
    const pid_t child = dbs_test::spawnSelf("TransformationChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", keys}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

TEST_F(TransformationTest, AreaBytesAtTheirOffsets) {
    Helmert3dTrfParamC h;
    h.setFirstSetting(0x1234);
    // Wider than the single byte it is stored in: 0x1FF is kept as 0xFF, and the read below must
    // give 0xFF and not the value set here.
    h.setSecondSetting(0x1FF);
    h.setScale(1.25);
    h.setWithoutCentre(1);
    TransformationC t(idOf(1), u"h", 0.0, 0, &h);
    storage->beginTransaction(0);
    const KS7_TRANSFORMATION r = cached(t);
    // The first setting takes two bytes, low byte first (0x1234 as 0x34, 0x12), and the second
    // setting follows directly.
    const uint8_t head[] = {0x34, 0x12, 0xFF};
    EXPECT_EQ(0, std::memcmp(r.parameters, head, 3));
    double scale = 0;
    // The scale is the tenth double of a row that starts at byte 8, so it lies at 8 + 72 = 80 and
    // ends just before the flag at byte 88. It is copied out because the byte area promises no
    // alignment for a double.
    std::memcpy(&scale, r.parameters + 8 + 9 * 8, 8);
    EXPECT_EQ(1.25, scale);
    EXPECT_EQ(1, r.parameters[88]);
    for (size_t b = 89; b < sizeof r.parameters; ++b) EXPECT_EQ(0, r.parameters[b]) << b;
    auto found = find(1);
    // The reference points into the object that found owns, so found has to stay alive until the
    // last check.
    const auto& back = static_cast<const Helmert3dTrfParamC&>(*found->getTransformationParam());
    EXPECT_EQ(0xFFu, back.getSecondSetting());
    EXPECT_EQ(1u, back.getWithoutCentre());
    storage->abortTransaction();
}

TEST_F(TransformationTest, HybridStoresTheKeysOfItsTransformations) {
    storage->beginTransaction(0);
    // Neither of these two is ever added to the store. The hybrid needs just their ids, and the
    // checks below peek at the ids without loading the objects.
    TransformationC a(idOf(21), u"a", 0.0, 0, nullptr);
    TransformationC b(idOf(22), u"b", 0.0, 0, nullptr);
    Hybrid3dTrfParamC hybrid;
    hybrid.setTransformation1(d_RefC<TransformationC>(&a));
    hybrid.setTransformation2(d_RefC<TransformationC>(&b));
    hybrid.setSetting(0x305);
    TransformationC t(idOf(23), u"hybrid", 0.0, 0, &hybrid);
    const KS7_TRANSFORMATION r = cached(t);
    uint32_t keys[2] = {};
    std::memcpy(keys, r.parameters, sizeof keys);
    EXPECT_EQ(21u, keys[0]);
    EXPECT_EQ(22u, keys[1]);
    // Two four-byte keys fill bytes 0 to 7, so the setting sits at byte 8, cut from 0x305 to 5.
    EXPECT_EQ(5, r.parameters[8]);
    auto back = find(23);
    const auto& h = static_cast<const Hybrid3dTrfParamC&>(*back->getTransformationParam());
    EXPECT_EQ(21u, h.getTransformation1().peekOid().getKey());
    // The record holds bare keys, so the reader has to supply class 16 itself when it rebuilds the
    // reference.
    EXPECT_EQ(16u, h.getTransformation1().peekOid().getClassId());
    EXPECT_EQ(22u, h.getTransformation2().peekOid().getKey());
    EXPECT_EQ(5u, h.getSetting());
    storage->abortTransaction();
}

TEST_F(TransformationTest, BadKindsAndCacheSizeAndFailedAdd) {
    storage->beginTransaction(0);
    KS7_TRANSFORMATION raw{};
    raw.key = 1;
    raw.kind = 7;
    storage->getCache().insert(idOf(1), &raw, sizeof raw, handle());
    const DbErrorC kind = dbs_test::errorOf([&] { find(1); });
    EXPECT_EQ(20006, kind.getCode());
    EXPECT_NE(std::string::npos, kind.getText().find("rTrfStruct.eTrfType has invalid value 7"));

    // The short text: no key before it.
    storage->getCache().insert(idOf(2), &raw, 16, handle());
    const DbErrorC size = dbs_test::errorOf([&] { find(2); });
    EXPECT_EQ(20005, size.getCode());
    EXPECT_NE(std::string::npos, size.getText().find("\nThe cache returned an object of wrong size.\n"));
    EXPECT_EQ(std::string::npos, size.getText().find("2 The cache"));

    mapper->reservePrimaryKeys(2);
    StrayParamC stray;
    TransformationC bad(mapper->getReservedObjectId(), u"stray", 0.0, 0, &stray);
    // The folder's hashes from before and after show that neither refused call changed a file.
    const auto hashes = dbs_test::hashFolder(folder.path());
    EXPECT_DB_ERROR(20006, mapper->Add(&bad));
    // The object was never stored, yet the error is again the one for a bad kind.
    EXPECT_DB_ERROR(20006, mapper->Update(&bad));
    EXPECT_EQ(hashes, dbs_test::hashFolder(folder.path()));

    // A store failure of the add is a constraint error whatever the code's number.
    TransformationC good(mapper->getReservedObjectId(), u"good", 0.0, 0, nullptr);
    // The constraint error has its own handler ahead of the general one, so reaching the second
    // handler means the wrong type was thrown.
    try {
        mapper->Add(&good);
        mapper->Add(&good);  // the same key again
        ADD_FAILURE() << "no error";
    } catch (const ConstraintErrorC& e) {
        EXPECT_NE(std::string::npos, e.getText().find("KS7_Add() returned "));
    } catch (const DbErrorC& e) {
        ADD_FAILURE() << "not a constraint error: " << e.getCode();
    }
    // A hybrid whose transformation does not exist: the store refuses it (referential
    // integrity), a constraint error through the add's own path.
    Hybrid3dTrfParamC dangling;
    // Built from an id alone. No transformation with key 999 was added in this job.
    dangling.setTransformation1(d_RefC<TransformationC>(d_Ref_AnyC(idOf(999))));
    mapper->reservePrimaryKeys(1);
    TransformationC orphan(mapper->getReservedObjectId(), u"orphan", 0.0, 0, &dangling);
    try {
        mapper->Add(&orphan);
        ADD_FAILURE() << "no error";
    } catch (const ConstraintErrorC& e) {
        EXPECT_EQ(40005, e.getCode());
    }
    storage->abortTransaction();
}

// Codes that the table puts in other ranges stay constraint errors on the add's path.
TEST(TransformationAddError, ConstraintErrorWhateverTheRange) {
    for (int32_t code : {5, 3334, 3328}) {
        try {
            KS7ReturnCodeTextC::throwConstraintError(code, "KS7_Add()", 40001, "src", 7);
        } catch (const ConstraintErrorC& e) {
            EXPECT_NE(std::string::npos, e.getText().find("KS7_Add() returned " + std::to_string(code))) << code;
            // Skips the failure at the end of the loop body, which is reached when nothing was
            // thrown or when another type was swallowed by the last handler.
            continue;
        } catch (...) {
        }
        ADD_FAILURE() << code;
    }
}

}  // namespace
