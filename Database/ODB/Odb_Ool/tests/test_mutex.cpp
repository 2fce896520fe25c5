// Mutex descriptors, the non-blocking guard and the local-time service.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "ODM_DbError.h"
#include "ODM_NamedMutex.h"

using namespace ODM;

TEST(NamedMutex, NameLimitAndTimeout) {
    // Fifty characters is the longest name kept. One more leaves the descriptor without a name
    // instead of cutting it short, the same result as a null name.
    const std::string fifty(50, 'm');
    NamedMutexC keep(fifty.c_str());
    EXPECT_STREQ(keep.getName(), fifty.c_str());
    EXPECT_EQ(keep.m_ulTimeout, 30000u);
    NamedMutexC drop((fifty + "x").c_str());
    EXPECT_FALSE(drop.hasName());
    NamedMutexC none(nullptr);
    EXPECT_FALSE(none.hasName());
}

TEST(NamedMutex, GettersAreSingletonsAndReleasedAtExitHandler) {
    struct RowT {
        NamedMutexC* (*getter)();
        const char* name;
    } rows[] = {{getTransactionMutex, "ODM_TRANSACTION_MX"},
                {getTaskContextMutex, "ODM_TASKCONTEXT_MX"},
                {getDbRegistryMutex, "ODM_DBREGISTRY_MX"},
                {getStorageFactoryMutex, "ODM_STORAGEFACTORY_MX"},
                {getKS7StorageRegistryMutex, "ODM_KS7STORAGEREGISTRY_MX"},
                {getStorageMutex, "ODM_STORAGE_MX"}};
    for (const auto& r : rows) {
        NamedMutexC* a = r.getter();
        EXPECT_EQ(a, r.getter());
        EXPECT_STREQ(a->getName(), r.name);
    }
    // This query must not create the mutex itself, or the check after the release could not come
    // out false.
    EXPECT_TRUE(hasTransactionMutex());
    releaseNamedMutexes();
    EXPECT_FALSE(hasTransactionMutex());
    EXPECT_NE(getTransactionMutex(), nullptr);  // created again on request
}

TEST(ObjectLayerLock, NullDescriptorRaises30012AndGuardNeverBlocks) {
    try {
        ObjectLayerLockC g(nullptr, 30000);
        FAIL();
    } catch (const RuntimeErrorC& e) {
        EXPECT_EQ(e.getCode(), 30012);
        EXPECT_NE(std::string(e.what()).find("The passed mutex object must not be NULL.\n"), std::string::npos);
    }
    // The outer guard lives until the test ends, so a blocking inner guard would hold up the join
    // below. A second thread is used because a recursive lock would let the same thread in anyway.
    ObjectLayerLockC outer(getTransactionMutex(), 30000);
    bool entered = false;
    std::thread other([&] {
        ObjectLayerLockC inner(getTransactionMutex(), 30000);
        inner.yield(getTransactionMutex());
        entered = true;
    });
    // The join also orders the write to the plain bool before the read that follows.
    other.join();
    EXPECT_TRUE(entered);
    outer.yield(nullptr);
}

TEST(LocalTime, ModifiedJulianDate) {
    std::tm t{};
    const double mjd = getLocalTime(&t);
    // Days since 1858-11-17 (MJD 40587 is 1970-01-01) with the time of day as the fraction.
    const std::time_t asUtc = timegm(&t);
    // timegm reads the local fields as if they were UTC, so no zone offset enters: 1970-01-02
    // 12:00 gives 129600 / 86400 = 1.5, hence 40588.5. The tolerance is about 0.9 ms, so the
    // result must carry whole seconds only, as the tm does.
    EXPECT_NEAR(mjd, 40587.0 + static_cast<double>(asUtc) / 86400.0, 1e-8);
    EXPECT_GT(mjd, 60000.0);
}
