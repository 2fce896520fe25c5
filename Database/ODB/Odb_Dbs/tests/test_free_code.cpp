// The free-code mapping (class 40) on real job files: the time bit for bit, a null and a
// stored application reference, read back in a fresh process through the object layer.
#include <cmath>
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
#include "dbs_fixture.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// 45123.25 ends in zero bits, so the next double above it has its lowest bit set. A conversion
// that drops even that bit fails the exact comparisons in the child.
const double kTime = std::nextafter(45123.25, 1e9);  // a time whose last bit is set

TEST(FreeCodeChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();  // with application, without, application
    // In an ordinary run of the suite the variables are absent and the test skips. The round-trip
    // test passes the keys in the order checked below: k[0] with an application, k[1] without,
    // k[2] the application itself.
    if (!dir || k.size() != 3) GTEST_SKIP() << "helper of the fresh-process read";
    int rc = 1;
    {
        // The inner block destroys the database and the transaction before _Exit, which runs no
        // destructors.
        dbs_test::ObjectLayerDatabase db(dir, "Free");
        d_TransactionC t;
        t.begin();
        d_RefC<FreeCodeC> a(d_Ref_AnyC(db.id(40, k[0])));
        d_RefC<FreeCodeC> b(d_Ref_AnyC(db.id(40, k[1])));
        if (a.ptr() && b.ptr() && a.ptr()->getTime() == kTime && b.ptr()->getTime() == -kTime &&
            a.ptr()->getApplication().peekOid().getKey() == k[2] &&
            a.ptr()->getApplication().peekOid().getClassId() == 3 && b.ptr()->getApplication().peekOid().isNull())
            rc = 0;
        t.abort();
    }
    // The exit code is the only result the parent sees. It stays 1 unless the whole condition
    // held.
    std::_Exit(rc);
}

class FreeCodeTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Free");
        dbs_test::openJob(*storage, "Free", 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
};

TEST_F(FreeCodeTest, RoundTripsWithAndWithoutAnApplication) {
    // The application record itself comes from the record layer (no application mapper here).
    KS7_APPLICATION app{};
    app.key = 0;
    std::strcpy(app.applId, "survey");
    ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
    ASSERT_NE(0u, app.key);

    storage->beginTransaction(0);
    ClassMapperI* mapper = storage->createClassMapper(40);
    // Two keys are reserved because getReservedObjectId is called twice below.
    mapper->reservePrimaryKeys(2);
    FreeCodeC withApp(mapper->getReservedObjectId(), kTime,
                      codec::getRef<ApplicationC>(*storage, app.key));
    FreeCodeC without(mapper->getReservedObjectId(), -kTime, d_RefC<ApplicationC>());
    mapper->Add(&withApp);
    mapper->Add(&without);
    storage->commitTransaction();

    // Reads the stored record below the object layer: a null application reference must be stored
    // as 0 in field0.
    KS7_FREECODE raw{};
    raw.key = without.peekOid().getKey();
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindRecord(33, handle(), &raw, &pos, 47, 1, 0));
    EXPECT_EQ(0u, raw.field0);
    // The job is closed here so that the child opens it from the files, not beside this process.
    storage->close();
    const pid_t child = dbs_test::spawnSelf(
        "FreeCodeChild.ReadThroughTheObjectLayer",
        {{"DBS_CHILD_FOLDER", folder.path()},
         {"DBS_CHILD_KEYS", std::to_string(withApp.peekOid().getKey()) + " " +
                                std::to_string(without.peekOid().getKey()) + " " + std::to_string(app.key)}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

}  // namespace
