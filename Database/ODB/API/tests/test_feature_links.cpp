// Feature-result and feature-relation wrappers and their sets, through commit and reopen.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFeatureLinkFilters.h"
#include "ODM_DbResultSets.h"

namespace ODM::TEST {
namespace {

using FeatureLinksTest = ApiJobFixture;


// The feature is created through its wrapper, but what is kept is the object-layer pointer behind
// it, so a test can build as many references to it as it needs with refOf.
FeatureC* newFeature(d_DatabaseC& db) { return DbFeatureC::create(db)->GetImpl(); }
DbFeatureRefC refOf(FeatureC* f) { return DbFeatureRefC(new d_RefC<FeatureC>(f)); }

// Values are written in one transaction and read in another after reopen(), so the checks see what
// storage gives back, not what is left in the objects that were set.
TEST_F(FeatureLinksTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    FeatureC* f1 = newFeature(database());
    FeatureC* f2 = newFeature(database());
    DbFeatureResultC* res = DbFeatureResultC::create(database());
    res->setRoleName(std::string(16, 'r').c_str());
    res->setTime(-1.5);
    // All 32 bits are set, so a narrower or signed field anywhere on the way to storage and back
    // would show up in the read below.
    res->setKind(0xFFFFFFFFu);
    res->setFeature(refOf(f1));
    res->setApplication(DbApplicationRefC(app));
    res->setStatus(0xFFFF, 0);
    res->getGenericResult("FR")->setVariant("a", DbVariantC(5, int32_t{-3}, 0u));
    DbFeatureRelationC* rel = DbFeatureRelationC::create(database());
    rel->setFirstFeature(refOf(f1));
    rel->setSecondFeature(refOf(f2));
    rel->setRelationKind(77);
    // Here the first argument sets bits and the second clears them, so 0xFFFFFFFF with 0x1 cleared
    // must read back as 0xFFFFFFFE. The feature result above clears nothing and keeps 0xFFFF.
    rel->setStatus(0xFFFFFFFFu, 0x1);
    rel->getGenericResult("REL")->setVariant("b", DbVariantC(8, 0.5, 0u));
    checkpoint();
    // The keys are read after the checkpoint and kept as plain numbers, because f1 and f2 are
    // pointers from before the reopen and are not used again. The assertion below rules out a
    // comparison of zeros later on.
    const uint32_t key1 = refOf(f1).getObjectKey(), key2 = refOf(f2).getObjectKey();
    ASSERT_NE(key1, 0u);
    // From here on the objects are reached through these two references only. They are taken after
    // the checkpoint and before the commit, and they must still resolve once the database has been
    // reopened.
    const DbFeatureResultRefC resr(res);
    const DbFeatureRelationRefC relr(rel);
    commit();
    reopen();

    begin();
    EXPECT_EQ(std::string(resr->getRoleName()), std::string(16, 'r'));
    EXPECT_EQ(resr->getTime(), -1.5);
    EXPECT_EQ(resr->getKind(), 0xFFFFFFFFu);
    EXPECT_EQ(resr->getFeature().getObjectKey(), key1);
    EXPECT_FALSE(resr->getApplication().is_null());
    EXPECT_EQ(resr->getStatus(), 0xFFFFu);
    DbVariantC v;
    // This is an ASSERT because the next line dereferences the pointer. Peeking is used instead of
    // getGenericResult, which would create a bag and so hide one that had been lost.
    ASSERT_NE(resr->peekGenericResult(), nullptr);
    EXPECT_TRUE(resr->peekGenericResult()->getVariant("a", v));
    EXPECT_EQ(v.getLong(), -3);
    EXPECT_EQ(relr->getFirstFeature().getObjectKey(), key1);
    EXPECT_EQ(relr->getSecondFeature().getObjectKey(), key2);
    EXPECT_EQ(relr->getRelationKind(), 77u);
    EXPECT_EQ(relr->getStatus(), 0xFFFFFFFEu);
    ASSERT_NE(relr->peekGenericResult(), nullptr);
    EXPECT_EQ(std::string(relr->peekGenericResult()->getResultType()), "REL");
    // clone: a transient copy with the same values; deleting it leaves the stored object.
    DbFeatureResultC* copy = resr->clone();
    // Key 0 marks the clone as not stored, although its source has a key. The role name and the
    // variant in the bag must have come along all the same.
    EXPECT_EQ(copy->getObjectKey(), 0u);
    EXPECT_EQ(std::string(copy->getRoleName()), std::string(16, 'r'));
    EXPECT_TRUE(copy->peekGenericResult()->getVariant("a", v));
    delete copy;
    EXPECT_EQ(resr->getKind(), 0xFFFFFFFFu);
    commit();
}

TEST_F(FeatureLinksTest, EdgeCases) {
    DbFeatureResultC r;
    r.setRoleName(std::string(16, 'a').c_str());
    // Sixteen characters fit and seventeen raise 20027. The next check shows that the refused call
    // left the earlier name whole, with no truncated text in its place.
    EXPECT_EQ(codeOf([&] { r.setRoleName(std::string(17, 'b').c_str()); }), 20027);
    EXPECT_EQ(std::string(r.getRoleName()), std::string(16, 'a'));
    struct MaskCase {
        uint16_t set, clear;
        uint32_t expected;
    };
    // The set mask is applied before the clear mask, so clearing wins where both name a bit: 1 set
    // and 1 cleared gives 0, and 0xFFFF with 0x8000 cleared gives 0x7FFF.
    for (const MaskCase& c : {MaskCase{1, 1, 0}, MaskCase{3, 0, 3}, MaskCase{0xFFFF, 0x8000, 0x7FFF}}) {
        DbFeatureResultC m;
        m.setStatus(c.set, c.clear);
        EXPECT_EQ(m.getStatus(), c.expected) << c.set << "/" << c.clear;
    }
    // Peeking returns null until getGenericResult has made the bag. The first call fixes the type,
    // so asking for "Second" returns the same bag, still typed "First".
    EXPECT_EQ(r.peekGenericResult(), nullptr);
    DbGenericResultC* bag = r.getGenericResult("First");
    EXPECT_EQ(r.peekGenericResult(), bag);
    EXPECT_EQ(r.getGenericResult("Second"), bag);
    EXPECT_EQ(std::string(bag->getResultType()), "First");
    // Passing null does not remove the bag: the same pointer is there afterwards.
    r.setGenericResult(nullptr);
    EXPECT_EQ(r.peekGenericResult(), bag);
    DbFeatureResultC other;
    other = r;  // copies the bag
    ASSERT_NE(other.peekGenericResult(), nullptr);
    EXPECT_NE(other.peekGenericResult(), bag);
    EXPECT_EQ(std::string(other.getRoleName()), std::string(16, 'a'));

    // The cast picks the constructor that takes a parent object. Building the set on a null parent
    // succeeds; the error 20003 comes only when the set is asked something.
    DbFeatureResultSetC none(static_cast<DbObjectC*>(nullptr));
    EXPECT_EQ(codeOf([&] { (void)none.count(); }), 20003);
    EXPECT_EQ(codeOf([&] { (void)none.isEmpty(); }), 20003);
    // An application that was never stored is a valid parent with no results, so the set answers 0
    // and empty without an error, and still hands the parent back.
    DbApplicationC transient;
    DbFeatureResultSetC unsaved(&transient);
    EXPECT_EQ(unsaved.count(), 0);
    EXPECT_TRUE(unsaved.isEmpty());
    EXPECT_EQ(unsaved.getParent(), &transient);
    // A relation set without a parent is treated differently from the result set above: it counts
    // as empty and raises nothing.
    DbFeatureRelationSetC orphan(nullptr, true);
    EXPECT_EQ(orphan.count(), 0);
    EXPECT_TRUE(orphan.isEmpty());
    EXPECT_EQ(orphan.getParent(), nullptr);
}

// The iterator is taken by reference and left at its end, so a second walk without a new select
// would count 0.
template <class Iter>
int walked(Iter& it) {
    int n = 0;
    for (; it.not_done(); it.advance()) ++n;
    return n;
}

TEST_F(FeatureLinksTest, SetsCountAgainstAnIndependentTally) {
    begin();
    std::vector<DbApplicationRefC> apps;
    for (int i = 0; i < 3; ++i) apps.emplace_back(DbApplicationC::create(database()));
    std::vector<FeatureC*> created;
    for (int i = 0; i < 4; ++i) created.push_back(newFeature(database()));
    // These tallies are kept by hand while the objects are made, so the expected counts owe
    // nothing to the sets under test.
    int resultsOf[3] = {}, sourcesOf[3] = {};
    int firstOf[4] = {}, secondOf[4] = {};
    for (int n = 0; n < 11; ++n) {
        DbFeatureResultC* r = DbFeatureResultC::create(database());
        // Since 7 leaves remainder 1 on division by 3, a equals n % 3. Over n = 0 to 10 that gives
        // applications 0 and 1 four results each, while the three results with a == 2 get no
        // application and leave the third set empty.
        const int a = (n * 7) % 3;
        r->setRoleName(n % 3 == 0 ? "Src" : "Dst");
        if (a != 2) {
            r->setApplication(apps[a]);
            ++resultsOf[a];
            // The comparison adds 0 or 1. Because a equals n % 3, each "Src" result belongs to
            // application 0, so sourcesOf ends as 4, 0, 0.
            sourcesOf[a] += n % 3 == 0;
        }
        DbFeatureRelationC* rel = DbFeatureRelationC::create(database());
        // The two indexes never coincide: n = 0, 1, 2, 3 gives the pairs 0-1, 1-0, 2-3 and 3-2,
        // and then the pattern repeats. The totals are 3, 3, 3, 2 as first feature and 3, 3, 2, 3
        // as second.
        const int i = n % 4, j = (n * 3 + 1) % 4;
        rel->setFirstFeature(refOf(created[i]));
        rel->setSecondFeature(refOf(created[j]));
        ++firstOf[i];
        ++secondOf[j];
    }
    checkpoint();
    // References held past the commit are taken from stored objects.
    for (auto& a : apps) a = DbApplicationRefC(a.operator->());
    std::vector<DbFeatureRefC> features;
    for (FeatureC* f : created) features.push_back(refOf(f));
    commit();

    // The role-name kind is the storage's; the in-memory storage answers it so.
    TestBackendC::instance().storagePredicates()[1401] = [](const AnyFilterC& f, const d_ObjectC& o) {
        auto* result = dynamic_cast<const FeatureResultC*>(&o);
        return result && std::strcmp(result->getRoleName(),
                                     static_cast<const FeatureResRolenameFilterC&>(f).getRoleName()) == 0;
    };
    const DbFeatureResultRolenameFilterC sources("Src");
    begin();
    DbFeatureRelationExtentC relations(apiDatabase(), true);
    for (int a = 0; a < 3; ++a) {
        DbApplicationC* app = apps[a].operator->();
        DbFeatureResultSetC* set = app->getFeatureResultSet();
        // Repeated calls return the same set object, not a fresh one each time.
        EXPECT_EQ(set, app->getFeatureResultSet());
        EXPECT_EQ(set->count(), resultsOf[a]) << a;
        EXPECT_EQ(set->isEmpty(), resultsOf[a] == 0);
        EXPECT_EQ(set->getParent(), app);
        EXPECT_EQ(app->getPointResultSet()->count(), 0u);
        EXPECT_EQ(app->hasFeatureResults(), resultsOf[a] != 0);
        EXPECT_FALSE(app->hasPointResults());
        // Selections: all of the application's results, then those of one role.
        DbFeatureResultIteratorC it;
        set->select(nullptr, it);
        EXPECT_EQ(walked(it), resultsOf[a]);
        // The iterator used up by the walk above is handed in again, and select must restart it.
        // The sort criterion may change the order but not the number of results.
        set->select(sources, DbFeatureResultSortCriterionC(0u, 2), it);
        EXPECT_EQ(walked(it), sourcesOf[a]);
        EXPECT_EQ(set->count(&sources), sourcesOf[a]);
        EXPECT_EQ(set->count(nullptr), 0);  // no filter: 0 at once
    }
    // Without this the role checks could pass with zeros on both sides. Application 0 is expected
    // to have four "Src" results.
    ASSERT_GT(sourcesOf[0], 0);
    for (int i = 0; i < 4; ++i) {
        DbFeatureC* feature = features[i].operator->();
        for (const bool first : {true, false}) {
            // The set starts without a parent and gets it through setParent, while the side is
            // fixed by the constructor. Features 2 and 3 have different totals on the two sides,
            // so mixing up the sides would be noticed there.
            DbFeatureRelationSetC set(nullptr, first);
            set.setParent(feature);
            EXPECT_EQ(set.getParent(), feature);
            EXPECT_EQ(set.getParentIsFirst(), first);
            const int expected = first ? firstOf[i] : secondOf[i];
            EXPECT_EQ(set.count(), expected) << i << first;
            EXPECT_EQ(set.isEmpty(), expected == 0);
            DbFeatureRelationIteratorC it;
            set.select(nullptr, it);
            EXPECT_EQ(walked(it), expected);
            // The parent kind, tested by the object layer on each relation read.
            const DbFeatureRelationParentFilterC side(features[i], first ? 1 : 0);
            // The same number is reached a second way, by filtering the extent of all relations
            // instead of asking the feature's set.
            EXPECT_EQ(static_cast<int>(relations.count(&side, nullptr)), expected);
        }
    }
    commit();
}

TEST_F(FeatureLinksTest, FilterKinds) {
    // The wrappers have to be registered before the filter list further down is asked for a
    // member, since that member must come back as the wrapper class of its own kind.
    ensureApiWrappersRegistered();
    // Role names: 16 bytes taken, 17 refused (the setter keeps the old one).
    const std::string r16(16, 'r');
    DbFeatureResultRolenameFilterC role(r16.c_str());
    EXPECT_EQ(role.getFilterType(), 1401u);
    EXPECT_EQ(codeOf([&] { role.setRoleName((r16 + "x").c_str()); }), 20027);
    EXPECT_EQ(role.getRoleName(), r16);
    EXPECT_EQ(codeOf([&] { DbFeatureResultRolenameFilterC bad((r16 + "x").c_str()); }), 20027);
    // Copies and clones are independent; assignment copies into the target's own filter.
    DbFeatureResultRolenameFilterC copy(role);
    copy.setRoleName("Other");
    EXPECT_EQ(role.getRoleName(), r16);
    std::unique_ptr<DbFeatureResultFilterC> clone(role.clone());
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *clone;
        EXPECT_EQ(typeid(held), typeid(DbFeatureResultRolenameFilterC));
    }
    EXPECT_NE(clone->GetImpl(), role.GetImpl());
    copy = role;
    EXPECT_EQ(copy.getRoleName(), r16);

    DbFeatureResultStatusFilterC status(1, 2);
    status.setSecondMask(0xFFFF);
    EXPECT_EQ(status.getFirstMask(), 1u);
    EXPECT_EQ(status.getSecondMask(), 0xFFFFu);
    EXPECT_EQ(status.getFilterType(), 1402u);

    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbFeatureC* feature = DbFeatureC::create(database());
    checkpoint();
    const DbApplicationRefC appRef(app);
    // Braces are needed here: with parentheses the line would declare a function instead of a
    // filter holding a null reference.
    DbFeatureResultParentFilterC parent{DbApplicationRefC()};
    EXPECT_TRUE(parent.getApplication().is_null());
    parent.setApplication(appRef);
    EXPECT_EQ(parent.getApplication().getObjectKey(), appRef.getObjectKey());
    DbFeatureRelationParentFilterC side(DbFeatureRefC(feature), 1);
    EXPECT_TRUE(side.isCompareFirstFeature());
    // The flag is not a plain non-zero test: 1 reads as true, but 2 reads as false.
    side.setCompareFirstFeature(2);
    EXPECT_FALSE(side.isCompareFirstFeature());
    EXPECT_EQ(side.getFeature().getObjectKey(), feature->getObjectKey());
    EXPECT_EQ(side.getFilterType(), 1301u);

    // A filter list's members hand out their own kind's wrapper.
    DbFeatureResultFilterListC owning(true);
    // Only the class of the member is checked below, not its address, so nothing here relies on
    // the list handing back the caller's own wrapper.
    owning.appendFilter(&status);
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *owning.first();
        EXPECT_EQ(typeid(held), typeid(DbFeatureResultStatusFilterC));
    }

    // The set holds its parent filter: a caller's one raises 20023.
    DbFeatureResultIteratorC it;
    // The parent filter is built and filled without trouble; it is its use in a selection on a
    // set, which already filters by its own parent, that is refused.
    EXPECT_EQ(codeOf([&] { app->getFeatureResultSet()->select(parent, DbFeatureResultSortCriterionC(), it); }),
              20023);
    // A wrapper over another family's filter: 20003 naming the family.
    DbFeatureResultStatusFilterC wrong(static_cast<FeatureResStatusFilterC*>(nullptr));
    EXPECT_EQ(codeOf([&] { wrong.GetImpl(); }), 20003);
    commit();
}

}  // namespace
}  // namespace ODM::TEST
