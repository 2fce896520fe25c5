// Road wrappers: stationings, station equations, superelevations and path stations, each
// hung on line features.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {


// Every value of the four classes through commit and reopen of a job file, with the 16-bit
// attributes at their extremes and the unsigned words above the signed range. (The store
// refuses a superelevation without its feature: 3350.)
using RoadsStoreTest = ApiStoreFixture;
// Keys and references are declared out here because they carry the results past the write: the raw
// pointers belong to the lambda and its transaction, while the checks dereference the references
// afterwards and compare features by key, not by address.
TEST_F(RoadsStoreTest, EveryValueSurvivesCommitAndReopen) {
    uint32_t k1 = 0, k2 = 0;
    DbRoadStationingRefC staRef;
    DbRoadStationEquationRefC equRef;
    DbRoadSuperElevationRefC supRef;
    DbRoadPathStationRefC pathRef;
    writeJob([&](d_TransactionC& write) {
        DbFeatureC* f1 = DbFeatureC::create(*database);
        f1->setId(u"F1");
        DbFeatureC* f2 = DbFeatureC::create(*database);
        f2->setId(u"F2");
        DbRoadStationingC* sta = DbRoadStationingC::create(*database);
        sta->setFirstFeature(DbFeatureRefC(f1));
        sta->setSecondFeature(DbFeatureRefC(f2));
        // The four attributes get values that a wrong width or sign would change. 0xFFFFFFFF read
        // back as signed would be -1, 0x80000000 is the smallest word with the top bit set, and
        // 300 would return as 44 if it passed through one byte.
        sta->setFirstAttribute(0xFFFFFFFFu);
        sta->setSecondAttribute(-1);
        sta->setThirdAttribute(0x80000000u);
        sta->setFourthAttribute(300);
        DbRoadStationEquationC* equ = DbRoadStationEquationC::create(*database);
        equ->setFeature(DbFeatureRefC(f2));
        // 0x7FFF is the largest signed 16-bit value, the counterpart of the -1 in the stationing.
        equ->setFirstAttribute(0x7FFF);
        equ->setSecondAttribute(0xFFFFFFFEu);
        equ->setThirdAttribute(1);
        DbRoadSuperElevationC* sup = DbRoadSuperElevationC::create(*database);
        sup->setFeature(DbFeatureRefC(f1));
        // 0.5, -1.25 and -2.5 are exact in binary, so plain equality is enough below. 1e300 is the
        // value that needs a full double: it lies far beyond the range of a float.
        sup->setFirstAttribute(0.5);
        sup->setSecondAttribute(-1.25);
        sup->setThirdAttribute(1e300);
        sup->setFourthAttribute(-2.5);
        DbRoadPathStationC* path = DbRoadPathStationC::create(*database);
        path->setFeature(DbFeatureRefC(f1));
        path->setAttribute(0xDEADBEEFu);
        path->setFirstValue(12.5);
        // A NaN must come back as a NaN. It is unequal even to itself, so the check below uses
        // isnan where the other values use EXPECT_EQ.
        path->setSecondValue(std::nan(""));
        // Keys and references are taken after the checkpoint, when the new objects have been
        // written but the transaction is still open and the pointers can still be used.
        write.checkpoint();
        k1 = f1->getObjectKey();
        k2 = f2->getObjectKey();
        staRef = DbRoadStationingRefC(sta);
        equRef = DbRoadStationEquationRefC(equ);
        supRef = DbRoadSuperElevationRefC(sup);
        pathRef = DbRoadPathStationRefC(path);
    });

    EXPECT_EQ(staRef->getFirstFeature().getObjectKey(), k1);
    EXPECT_EQ(staRef->getSecondFeature().getObjectKey(), k2);
    EXPECT_EQ(staRef->getFirstAttribute(), 0xFFFFFFFFu);
    EXPECT_EQ(staRef->getSecondAttribute(), -1);
    EXPECT_EQ(staRef->getThirdAttribute(), 0x80000000u);
    EXPECT_EQ(staRef->getFourthAttribute(), 300u);
    // Goes one step further than the key comparison: the reference is followed to the feature
    // itself, whose id shows that it leads to the second feature and not the first.
    EXPECT_EQ(std::u16string(staRef->getSecondFeature()->getId()), u"F2");
    EXPECT_EQ(equRef->getFeature().getObjectKey(), k2);
    EXPECT_EQ(equRef->getFirstAttribute(), 0x7FFF);
    EXPECT_EQ(equRef->getSecondAttribute(), 0xFFFFFFFEu);
    EXPECT_EQ(equRef->getThirdAttribute(), 1u);
    EXPECT_EQ(supRef->getFeature().getObjectKey(), k1);
    EXPECT_EQ(supRef->getFirstAttribute(), 0.5);
    EXPECT_EQ(supRef->getSecondAttribute(), -1.25);
    EXPECT_EQ(supRef->getThirdAttribute(), 1e300);
    EXPECT_EQ(supRef->getFourthAttribute(), -2.5);
    EXPECT_EQ(pathRef->getFeature().getObjectKey(), k1);
    EXPECT_EQ(pathRef->getAttribute(), 0xDEADBEEFu);
    EXPECT_EQ(pathRef->getFirstValue(), 12.5);
    EXPECT_TRUE(std::isnan(pathRef->getSecondValue()));
}

using RoadsTest = ApiJobFixture;

// Three stages share this test: the defaults of objects made without a database, assignment into a
// stored object with a look at what reaches the file, and cloning. The stored stationing is left
// blank on purpose, so that any value found in the file later could have come only from the
// assignment.
TEST_F(RoadsTest, NewObjectsAndAssignment) {
    const DbRoadSuperElevationC fresh;
    EXPECT_TRUE(fresh.getFeature().is_null());
    for (const double v : {fresh.getFirstAttribute(), fresh.getSecondAttribute(), fresh.getThirdAttribute(),
                           fresh.getFourthAttribute()})
        EXPECT_EQ(v, 0.0);
    const DbRoadStationingC blank;
    EXPECT_EQ(blank.getSecondAttribute(), 0);
    EXPECT_TRUE(blank.getSecondFeature().is_null());

    begin();
    DbFeatureC* f1 = DbFeatureC::create(database());
    DbFeatureC* f2 = DbFeatureC::create(database());
    DbRoadStationingC* stored = DbRoadStationingC::create(database());
    checkpoint();
    // The reference carries the stationing across transactions and the reopen; the raw pointer is
    // not used again after this.
    const DbRoadStationingRefC ref(stored);
    // The source is itself not stored, but it points at two stored features. Their keys are noted
    // before the commit, since f1 and f2 are not used after it.
    DbRoadStationingC source;
    source.setFirstFeature(DbFeatureRefC(f1));
    source.setSecondFeature(DbFeatureRefC(f2));
    source.setFirstAttribute(1);
    source.setSecondAttribute(-2);
    source.setThirdAttribute(3);
    source.setFourthAttribute(4);
    const uint32_t k1 = f1->getObjectKey(), k2 = f2->getObjectKey();
    commit();

    // Assignment into a stored stationing copies both features and all attributes, keeps the
    // key and marks nothing, so the change is not written.
    begin();
    // The wrapper is fetched so that the assignment goes into the stored object; assigning to the
    // reference would merely make it refer to something else.
    DbRoadStationingC* target = ref.operator->();
    const uint32_t key = target->getObjectKey();
    *target = source;
    EXPECT_EQ(target->getObjectKey(), key);
    EXPECT_EQ(target->GetImpl()->getState(), d_ObjectC::STATE_CLEAN);
    EXPECT_EQ(target->getFirstFeature().getObjectKey(), k1);
    EXPECT_EQ(target->getSecondFeature().getObjectKey(), k2);
    EXPECT_EQ(target->getSecondAttribute(), -2);
    EXPECT_EQ(target->getFourthAttribute(), 4u);
    *target = *target;  // nothing
    // Self-assignment must not clear the members before copying them: the 3 taken from the source
    // is still there.
    EXPECT_EQ(target->getThirdAttribute(), 3u);
    // A clone is a transient copy with the references.
    std::unique_ptr<DbRoadStationingC> copy(target->clone());
    // Key 0 marks the clone as not stored, although its feature references still carry the keys of
    // stored features. The caller owns the clone, hence the unique_ptr.
    EXPECT_EQ(copy->getObjectKey(), 0u);
    EXPECT_EQ(copy->getSecondFeature().getObjectKey(), k2);
    commit();
    // Reopening drops the assigned values held in memory, so the next reads show what the file
    // holds: the blank stationing from the first commit, with a null feature and attribute 0.
    reopen();
    begin();
    EXPECT_TRUE(ref->getFirstFeature().is_null());
    EXPECT_EQ(ref->getFirstAttribute(), 0u);
    commit();
}

// Each feature setter refuses a feature of another database before marking: 20015, the
// old feature stays and the stored object is not marked. Outside a transaction: 20047.
TEST_F(RoadsTest, FeatureSettersStayInOneDatabase) {
    TestDbC other("OTHER");
    begin();
    DbFeatureC* own = DbFeatureC::create(database());
    DbFeatureC* foreign = DbFeatureC::create(*other.database);
    DbRoadStationingC* sta = DbRoadStationingC::create(database());
    DbRoadStationEquationC* equ = DbRoadStationEquationC::create(database());
    DbRoadSuperElevationC* sup = DbRoadSuperElevationC::create(database());
    DbRoadPathStationC* path = DbRoadPathStationC::create(database());
    // One reference per database: mine is accepted by all four objects and gives them a feature to
    // keep, theirs is the one the setters must refuse.
    const DbFeatureRefC mine(own), theirs(foreign);
    sta->setFirstFeature(mine);
    sta->setSecondFeature(mine);
    equ->setFeature(mine);
    sup->setFeature(mine);
    path->setFeature(mine);
    checkpoint();
    const uint32_t ownKey = own->getObjectKey();
    const DbRoadStationingRefC staRef(sta);
    const DbRoadStationEquationRefC equRef(equ);
    const DbRoadSuperElevationRefC supRef(sup);
    const DbRoadPathStationRefC pathRef(path);
    commit();

    // One row per feature setter, so the five setters go through the same checks. The name is
    // there to identify the row in a failure message.
    struct SetterCase {
        const char* name;
        std::function<DbObjectC*()> object;
        std::function<void(const DbFeatureRefC&)> set;
        std::function<DbFeatureRefC()> get;
    };
    // The lambdas go through the references each time they are called. The table can therefore be
    // built while no transaction is open and be used both inside the next one and after it.
    const SetterCase cases[] = {
        {"stationing first", [&] { return staRef.operator->(); },
         [&](const DbFeatureRefC& r) { staRef->setFirstFeature(r); }, [&] { return staRef->getFirstFeature(); }},
        {"stationing second", [&] { return staRef.operator->(); },
         [&](const DbFeatureRefC& r) { staRef->setSecondFeature(r); }, [&] { return staRef->getSecondFeature(); }},
        {"equation", [&] { return equRef.operator->(); }, [&](const DbFeatureRefC& r) { equRef->setFeature(r); },
         [&] { return equRef->getFeature(); }},
        {"superelevation", [&] { return supRef.operator->(); },
         [&](const DbFeatureRefC& r) { supRef->setFeature(r); }, [&] { return supRef->getFeature(); }},
        {"path station", [&] { return pathRef.operator->(); },
         [&](const DbFeatureRefC& r) { pathRef->setFeature(r); }, [&] { return pathRef->getFeature(); }},
    };
    begin();
    for (const SetterCase& c : cases) {
        // The object is fetched before the refused call, so its state can be read afterwards.
        // Clean then means that the setter failed before it marked anything.
        DbObjectC* object = c.object();
        EXPECT_EQ(codeOf([&] { c.set(theirs); }), 20015) << c.name;
        EXPECT_EQ(c.get().getObjectKey(), ownKey) << c.name;
        EXPECT_EQ(object->GetImpl()->getState(), d_ObjectC::STATE_CLEAN) << c.name;
    }
    commit();
    // The transaction has ended. A null reference belongs to no other database, so 20015 cannot
    // get in the way and the missing transaction is what raises 20047.
    for (const SetterCase& c : cases) EXPECT_EQ(codeOf([&] { c.set(DbFeatureRefC()); }), 20047) << c.name;

    // A stored copy into another database loses its feature references.
    begin();
    DbRoadPathStationC* there = DbRoadPathStationC::create(*other.database);
    // This is accepted because both objects live in the other database. It gives the copy a
    // reference to lose, and the 9 shows that plain attributes still come across.
    there->setFeature(theirs);
    there->setAttribute(9);
    DbRoadPathStationC* copied = DbRoadPathStationC::create(database(), *there);
    EXPECT_TRUE(copied->getFeature().is_null());
    EXPECT_EQ(copied->getAttribute(), 9u);
    abort();
}

}  // namespace
}  // namespace ODM::TEST
