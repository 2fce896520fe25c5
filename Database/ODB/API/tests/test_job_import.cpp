// The job wrapper's import operations and the memento, between two jobs of the test storage.
#include <utility>
#include <gtest/gtest.h>

#include <cstdint>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbJobImport.h"
#include "testsupport/ODM_TimeOrder.h"

namespace ODM::TEST {
namespace {

class JobImportTest : public ApiJobFixture {
protected:
    void SetUp() override {
        ApiJobFixture::SetUp();
        TestBackendC::instance().sortValue = timeSortValue;  // the all-objects walk of a run
        target = std::make_unique<TestDbC>("TARGET");
    }
    void TearDown() override {
        target.reset();
        TestBackendC::instance().sortValue = nullptr;
        ApiJobFixture::TearDown();
    }
    DbDatabaseC& targetDatabase() { return *dynamic_cast<DbDatabaseC*>(target->database->GetApiObject()); }

    std::unique_ptr<TestDbC> target;
};

TEST_F(JobImportTest, LookupTranslatesCopiedReferencesOnly) {
    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbPointResultC* result = DbPointResultC::create(database());
    result->setApplication(DbApplicationRefC(app));
    result->setTime(1.0);
    DbFreeCodeC* code = DbFreeCodeC::create(database());  // free codes are not imported
    code->setApplication(DbApplicationRefC(app));
    checkpoint();
    const DbApplicationRefC appRef(app);
    const DbFreeCodeRefC codeRef(code);
    commit();

    DbJobImportMementoC memento;
    DbJobC::startImport(memento);
    begin();
    EXPECT_EQ(codeOf([&] { DbJobC::importApplications(apiDatabase(), targetDatabase(), memento, nullptr, 0); }),
              20048);
    abort();
    EXPECT_EQ(codeOf([&] { DbJobC::importApplications(apiDatabase(), targetDatabase(), memento, nullptr, 1); }),
              20001);
    EXPECT_EQ(DbJobC::importApplications(apiDatabase(), targetDatabase(), memento, nullptr, 0), 2u);

    DbApplicationRefC copy(new d_RefC<ApplicationC>());
    memento.lookup(appRef, copy);
    ASSERT_FALSE(copy.is_null());
    EXPECT_NE(copy.GetImpl()->peekOid().peekDbHandle(), appRef.GetImpl()->peekOid().peekDbHandle());
    DbFreeCodeRefC uncopied(codeRef);  // not null before: lookup clears it
    memento.lookup(codeRef, uncopied);
    EXPECT_TRUE(uncopied.is_null());

    // Copies and assignment copy the map; finishing clears only this memento.
    DbJobImportMementoC kept(memento);
    DbJobImportMementoC assigned;
    assigned = memento;
    assigned = std::as_const(assigned);  // assigned to itself on purpose: that it changes nothing is the point
    DbJobC::finishImport(memento);
    memento.lookup(appRef, copy);
    EXPECT_TRUE(copy.is_null());
    kept.lookup(appRef, copy);
    EXPECT_FALSE(copy.is_null());
    DbApplicationRefC other(new d_RefC<ApplicationC>());
    assigned.lookup(appRef, other);
    EXPECT_FALSE(other.is_null());
    EXPECT_EQ(other.getObjectKey(), copy.getObjectKey());

    // The first pair recorded for a source stays: a second import copies again, the memento
    // still names the first copy.
    EXPECT_EQ(DbJobC::importApplications(apiDatabase(), targetDatabase(), kept, nullptr, 0), 0u);
    kept.lookup(appRef, other);
    EXPECT_EQ(other.getObjectKey(), copy.getObjectKey());
}

TEST_F(JobImportTest, PointsAndTheirAbstractPoints) {
    begin();
    DbAbstractPointC* abstract = DbAbstractPointC::create(database());
    DbTechnicalPointC* point = DbTechnicalPointC::create(database());
    point->setAbstractPoint(DbAbstractPointRefC(abstract));
    checkpoint();
    const DbTechnicalPointRefC pointRef(point);
    commit();
    DbJobImportMementoC memento;
    DbJobC::startImport(memento);
    EXPECT_EQ(DbJobC::importPoints(apiDatabase(), targetDatabase(), memento, nullptr, 0), 2u);
    DbTechnicalPointRefC copy(new d_RefC<TechnicalPointC>());
    memento.lookup(pointRef, copy);
    EXPECT_FALSE(copy.is_null());
    uint32_t copied = 7, matched = 7;
    EXPECT_EQ(DbJobC::importCodes(apiDatabase(), targetDatabase(), memento, &copied, &matched, nullptr), 0u);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(matched, 0u);
}

}  // namespace
}  // namespace ODM::TEST
