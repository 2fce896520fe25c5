// Extents of the code list on real job files: code groups (filters ignored), code
// descriptors under the code-descriptor block (intended use, groups) against a model, and
// code instances and code attributes below their parents (the parent's records and one more
// are loaded).
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Codes.h"
#include "ODM_Database.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_NamedMutex.h"
#include "ODM_Results.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "table/KS7_Table.h"
#include "extent_support.h"

using namespace ODM;
using extent_test::g_finds;
using extent_test::makeCountingMapper;
using extent_test::select;

namespace {

// What the model knows of one stored descriptor. The group is held as a key, so predicates can be
// evaluated without touching the store.
struct DescriptorT {
    uint32_t key, group, kind;
};

// A filter every code instance passes (in a list beside the parent filter).
class EveryInstanceC : public FilterC<CodeInstanceC> {
public:
    EveryInstanceC() : FilterC<CodeInstanceC>(999, false) {}
    using FilterC<CodeInstanceC>::meets_condition;
    // Because it accepts everything, adding it to a list leaves the result unchanged and shows
    // only what a second filter costs in loaded objects.
    bool meets_condition(const CodeInstanceC*) const override { return true; }
    AnyFilterC* clone() const override { return new EveryInstanceC(*this); }
};

// Fills a new job with a small code list and remembers it by keys. SetUp writes everything in a
// transaction of its own, then leaves a second one open for the test body, which TearDown commits.
class CodeExtentTest : public extent_test::JobTest {
protected:
    void SetUp() override {
        openNewJob("Codes");
        d_DatabaseC* base = db.get();
        d_TransactionC t;
        t.begin();
        std::vector<CodeGroupC*> groups;
        // Created out of name order, so a walk by name cannot be mistaken for one in creation
        // order.
        for (const char16_t* name : {u"G2", u"G0", u"G1"}) groups.push_back(new (base) CodeGroupC(name));
        std::vector<CodeDescriptorC*> descriptors;
        // Groups repeat after three and kinds after seven, so kinds 0 and 1 occur twice:
        // descriptor 7 has kind 0 in G0, descriptor 8 has kind 1 in G1.
        for (int i = 0; i < 9; ++i) {
            auto* d = new (base) CodeDescriptorC(std::u16string(u"C" + std::u16string(1, char16_t(u'0' + i))).c_str());
            d->setCodeGroup(d_RefC<CodeGroupC>(groups[i % 3]));
            d->setIntendedUseKind(uint32_t(i % 7));
            descriptors.push_back(d);
        }
        for (int i = 0; i < 3; ++i) {
            auto* f = new (base) FreeCodeC();
            f->setTime(i);
            freeCodes.push_back(f);
        }
        std::vector<CodeInstanceC*> instances;
        // Instances 0, 2, 4 and 6 go to the first free code and 1, 3 and 5 to the second. Values
        // fall from 10 to 4, so ascending value order is the reverse of creation order.
        for (int i = 0; i < 7; ++i) {
            auto* c = new (base) CodeInstanceC();
            c->setCodeDescriptor(d_RefC<CodeDescriptorC>(descriptors[i % 9]));
            c->setParent(d_RefC<FreeCodeC>(freeCodes[i % 2]));  // the third free code has none
            c->setValue(double(10 - i));
            instances.push_back(c);
        }
        std::vector<CodeAttributeDescriptorC*> attributes;
        // Attributes 0 and 1 belong to the first descriptor, attribute 2 to the second.
        for (int i = 0; i < 3; ++i) {
            auto* a = new (base) CodeAttributeDescriptorC(std::u16string(u"A" + std::u16string(1, char16_t(u'0' + i))).c_str());
            a->setCodeDescriptor(d_RefC<CodeDescriptorC>(descriptors[i == 2 ? 1 : 0]));
            attributes.push_back(a);
        }
        t.checkpoint();
        std::vector<CodeAttributeInstanceC*> values;
        // Values 0 to 2 belong to the first instance and value 3 to the second, which reuses
        // attribute 0.
        for (int i = 0; i < 4; ++i) {
            auto* v = new (base) CodeAttributeInstanceC();
            v->setCodeInstance(d_RefC<CodeInstanceC>(instances[i == 3 ? 1 : 0]));
            v->setCodeAttributeDescriptor(d_RefC<CodeAttributeDescriptorC>(attributes[i % 3]));
            values.push_back(v);
        }
        t.checkpoint();
        // Keys are collected after the last checkpoint and before the commit, while the object
        // pointers are still in use. The tests then name objects by key only.
        for (auto* g : groups) groupKeys.push_back(g->peekOid().getKey());
        // The remainders must match those used when the descriptors were created, otherwise the
        // model describes other data than the job holds.
        for (int i = 0; i < 9; ++i) model.push_back({descriptors[i]->peekOid().getKey(), groupKeys[i % 3], uint32_t(i % 7)});
        for (auto* f : freeCodes) freeCodeKeys.push_back(f->peekOid().getKey());
        // These lists keep creation order and are never sorted. Tests comparing them with a walk
        // by key therefore rely on keys that rise as objects are created.
        for (int i = 0; i < 7; ++i) instanceKeys[i % 2].push_back(instances[i]->peekOid().getKey());
        for (int i = 0; i < 3; ++i) attributeKeys[i == 2 ? 1 : 0].push_back(attributes[i]->peekOid().getKey());
        for (int i = 0; i < 4; ++i) valueKeys[i == 3 ? 1 : 0].push_back(values[i]->peekOid().getKey());
        instanceOf[0] = instances[0]->peekOid().getKey();
        instanceOf[1] = instances[1]->peekOid().getKey();
        descriptorOf[0] = descriptors[0]->peekOid().getKey();
        descriptorOf[1] = descriptors[1]->peekOid().getKey();
        t.commit();
        // The pointers are not used beyond the commit; freeCodeKeys takes their place.
        freeCodes.clear();
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        // Mapper makers are set on the class, not on one storage, so a counting maker left here
        // would carry over into later tests.
        for (uint32_t c : {36u, 37u, 38u, 39u}) KS7StorageC::setMapperMaker(c, nullptr);
        db.reset();
    }

public:
    std::vector<FreeCodeC*> freeCodes;
    std::vector<uint32_t> groupKeys, freeCodeKeys;
    std::vector<DescriptorT> model;
    std::vector<uint32_t> instanceKeys[2], attributeKeys[2], valueKeys[2];
    uint32_t instanceOf[2] = {}, descriptorOf[2] = {};
    d_TransactionC transaction;
};

TEST_F(CodeExtentTest, CodeGroupsIgnoreFiltersAndWalkByKeyOrName) {
    auto e = extent(35);
    // A filter list for another entity: the group extent must still return all three groups.
    EntityFilterListC<CodeDescriptorC> unrelated(true);
    std::vector<uint32_t> byKey = groupKeys;
    std::sort(byKey.begin(), byKey.end());
    EXPECT_EQ(byKey, select(*e, &unrelated, 0, 0));
    // groupKeys follows creation order G2, G0, G1, so the indices 1, 2, 0 give the names in
    // ascending order.
    const std::vector<uint32_t> byName = {groupKeys[1], groupKeys[2], groupKeys[0]};  // G0 G1 G2
    EXPECT_EQ(byName, select(*e, nullptr, 1, 0));
    EXPECT_EQ(std::vector<uint32_t>(byName.rbegin(), byName.rend()), select(*e, nullptr, 1, 1));
    EXPECT_EQ(3u, e->cardinality());
}

TEST_F(CodeExtentTest, CodeDescriptorFiltersAgreeWithTheModel) {
    auto e = extent(36);
    // One row of the comparison: make builds the filter, which the loop then owns, and pass is the
    // same condition on the model. The group keys are handed to pass because its lambdas capture
    // nothing.
    struct CaseT {
        const char* name;
        std::function<AnyFilterC*(CodeExtentTest&)> make;
        std::function<bool(const DescriptorT&, const std::vector<uint32_t>&)> pass;
    };
    // Bit k of the mask stands for kind k, and a second argument of 1 turns the selection round.
    // Mask 0x05 sets bits 0 and 2: included, it selects descriptors 0, 2 and 7; excluded, the
    // other six.
    const CaseT cases[] = {
        {"group G0", [](CodeExtentTest& t) {
             return new CodeDescrGroupFilterC(d_RefC<CodeGroupC>(t.ref(35, t.groupKeys[1])), 0);
         }, [](const DescriptorT& d, const auto& g) { return d.group == g[1]; }},
        {"all groups but G0 (mode flag 1)", [](CodeExtentTest& t) {
             return new CodeDescrGroupFilterC(d_RefC<CodeGroupC>(t.ref(35, t.groupKeys[1])), 1);
         }, [](const DescriptorT& d, const auto& g) { return d.group != g[1]; }},
        {"kinds 0 and 2", [](CodeExtentTest&) { return new CodeDescrIntendedUseFilterC(0x05, 0); },
         [](const DescriptorT& d, const auto&) { return d.kind == 0 || d.kind == 2; }},
        {"all but kinds 0 and 2", [](CodeExtentTest&) { return new CodeDescrIntendedUseFilterC(0x05, 1); },
         [](const DescriptorT& d, const auto&) { return d.kind != 0 && d.kind != 2; }},
        {"every kind excluded", [](CodeExtentTest&) { return new CodeDescrIntendedUseFilterC(0x7F, 1); },
         [](const DescriptorT&, const auto&) { return false; }},
        {"every kind included", [](CodeExtentTest&) { return new CodeDescrIntendedUseFilterC(0x7F, 0); },
         [](const DescriptorT&, const auto&) { return true; }},
        {"group G2 and kinds 1 and 2", [](CodeExtentTest& t) {
             // The list has to hold copies, because g and u end with this lambda. G2 owns
             // descriptors 0, 3 and 6 with kinds 0, 3 and 6, so the two conditions together let
             // none through.
             auto* list = new EntityFilterListC<CodeDescriptorC>(true);
             CodeDescrGroupFilterC g(d_RefC<CodeGroupC>(t.ref(35, t.groupKeys[0])), 0);
             CodeDescrIntendedUseFilterC u(0x06, 0);
             list->appendFilter(&g);
             list->appendFilter(&u);
             return list;
         }, [](const DescriptorT& d, const auto& g) { return d.group == g[0] && (d.kind == 1 || d.kind == 2); }},
        {"none (after the filtered ones)", [](CodeExtentTest&) { return nullptr; },
         [](const DescriptorT&, const auto&) { return true; }},
    };
    // All cases share one extent, so the last one, without a filter, also shows that earlier
    // filters leave nothing behind.
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make(*this));
        for (uint32_t direction : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", direction " << direction);
            std::vector<uint32_t> expected;
            for (const auto& d : model)
                if (c.pass(d, groupKeys)) expected.push_back(d.key);
            // Sort kind 0 walks by key, so the model's matches are sorted by key and reversed for
            // direction 1.
            std::sort(expected.begin(), expected.end());
            if (direction) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(expected, select(*e, filter.get(), 0, direction));
        }
    }
    // A group filter without groups and a mask of 0 write nothing: no block.
    std::unique_ptr<KS7CodeDescriptorFilterWrapperC> wrapper;
    std::unique_ptr<AnyFilterC> rest;
    EntityFilterListC<CodeDescriptorC> empty(true);
    CodeDescrGroupFilterC noGroups;
    // Excluding an empty set of kinds excludes nothing, so this filter is no restriction despite
    // its flag of 1.
    CodeDescrIntendedUseFilterC noKinds(0, 1);
    empty.appendFilter(&noGroups);
    empty.appendFilter(&noKinds);
    KS7CodeDescriptorFilterMapperC::mapFilter(&empty, wrapper, rest);
    EXPECT_FALSE(wrapper);
    EXPECT_FALSE(rest);
    EXPECT_EQ(9u, select(*e, &empty, 0, 0).size());
    // Bit 7 lies above the seven kinds covered by 0x7F, and the select must refuse it with an
    // error instead of ignoring it.
    CodeDescrIntendedUseFilterC bad(0x80, 0);
    // Starts as null so that the check after the error shows that a failed select hands out no
    // iterator.
    IteratorImplI* impl = nullptr;
    EXPECT_DB_ERROR(20006, e->select(&bad, nullptr, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
}

TEST_F(CodeExtentTest, ChildrenWalkTheirParentsRecordsAndLoadOnlyThoseAndOneMore) {
    // Mappers that already exist would go on without counting, so they are dropped before the
    // counting makers are installed.
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(37, &makeCountingMapper<37>);
    KS7StorageC::setMapperMaker(38, &makeCountingMapper<38>);
    KS7StorageC::setMapperMaker(39, &makeCountingMapper<39>);
    auto instances = extent(37);
    for (int parent = 0; parent < 3; ++parent) {
        SCOPED_TRACE(parent);
        CodeInstParentFilterC filter(ref(40, freeCodeKeys[parent]), 2);
        // The third free code has no instances, so its walk must end at once.
        std::vector<uint32_t> expected = parent < 2 ? instanceKeys[parent] : std::vector<uint32_t>{};
        g_finds = 0;
        EXPECT_EQ(expected, select(*instances, &filter, 0, 0));
        // The one extra find allows for the record that shows the parent's run has ended. The
        // first parent has four instances, so at most five finds; the third has none, so at most
        // one.
        EXPECT_LE(g_finds, int(expected.size()) + 1);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(expected, select(*instances, &filter, 0, 1));
    }
    // Sort kind 3 (the value) has no parent shortcut: every instance is tested. The parent
    // filter alone is decided from each record, nothing is loaded; with another filter in the
    // list every instance is loaded.
    CodeInstParentFilterC first(ref(40, freeCodeKeys[0]), 2);
    // The counter is global and only grows, so each measured select starts from zero.
    g_finds = 0;
    auto byValue = select(*instances, &first, 3, 0);
    EXPECT_EQ(0, g_finds);
    std::vector<uint32_t> expected = instanceKeys[0];
    std::reverse(expected.begin(), expected.end());  // values fall with the key
    EXPECT_EQ(expected, byValue);
    const EveryInstanceC every;
    // The parent filter is now one member of a list, beside a filter that can be decided only on a
    // loaded object.
    std::unique_ptr<AnyFilterC> both(extent_test::listOf<CodeInstanceC, 900>({&first, &every}));
    g_finds = 0;
    EXPECT_EQ(expected, select(*instances, both.get(), 3, 0));
    // Exactly all seven instances are loaded, although only the four of the first parent are
    // returned.
    EXPECT_EQ(7, g_finds);
    g_finds = 0;
    // Sort kind 2 is the parent's order, so the walk stays inside the parent's run even with the
    // second filter: four instances and the one after them, five finds.
    EXPECT_EQ(instanceKeys[0], select(*instances, both.get(), 2, 0));
    EXPECT_EQ(int(instanceKeys[0].size()) + 1, g_finds);

    auto attributes = extent(38);
    for (int d = 0; d < 2; ++d) {
        // The first descriptor must give two attributes and the second one.
        CodeAttributeDescriptorParentFilterC filter(d_RefC<CodeDescriptorC>(ref(36, descriptorOf[d])));
        EXPECT_EQ(attributeKeys[d], select(*attributes, &filter, 0, 0)) << d;
    }
    auto values = extent(39);
    // Expected are three values for the first instance and one for the second, so at most four and
    // two finds.
    for (int i = 0; i < 2; ++i) {
        CodeAttributeInstanceParentFilterC filter(d_RefC<CodeInstanceC>(ref(37, instanceOf[i])));
        g_finds = 0;
        EXPECT_EQ(valueKeys[i], select(*values, &filter, 0, 0)) << i;
        EXPECT_LE(g_finds, int(valueKeys[i].size()) + 1);
    }
}

// The code instances of a parent in the parent's order: at most one descent of the key
// positions the walk (the key's start is not sought before it; a find inside the leaf the
// key's cursor stands in needs none), and no instance is built to test the
// parent: the caller builds the ones it resolves. The third free code has none.
TEST_F(CodeExtentTest, AParentsInstancesArePositionedByOneDescentAndBuildNoObjects) {
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(37, &makeCountingMapper<37>);
    auto instances = extent(37);
    for (int parent = 0; parent < 3; ++parent) {
        SCOPED_TRACE(parent);
        CodeInstParentFilterC filter(ref(40, freeCodeKeys[parent]), 2);
        // The criterion is passed directly instead of through the select helper, so that
        // positioning can be measured apart from the walk.
        extent_test::KindC byParent(0, 2);
        g_finds = 0;
        // The tree counter runs on across calls, so only the difference counts. It is checked
        // before the walk and covers just the select.
        const uint64_t before = KS7_TreeCounters().descents;
        IteratorImplI* raw = nullptr;
        instances->select(&filter, &byParent, &raw, nullptr);
        EXPECT_LE(KS7_TreeCounters().descents - before, 1u);
        // The walk reads only the keys of the references and resolves none, which is why the find
        // count must still be zero after it. It also deletes the iterator.
        EXPECT_EQ(parent < 2 ? instanceKeys[parent] : std::vector<uint32_t>{}, extent_test::walk(raw));
        EXPECT_EQ(0, g_finds);
    }
}

// A read-only walk gives up its time slice between records only while another thread has a
// transaction of its own (that thread may be waiting to use the storage); alone, it never
// yields.
TEST_F(CodeExtentTest, AReadOnlyWalkYieldsOnlyWhileAnotherThreadHasATransaction) {
    // Replaces the fixture's transaction with a read-only one, since the rule concerns read-only
    // walks. TearDown commits this one instead.
    transaction.commit();
    transaction.begin(false, true);
    auto instances = extent(37);
    CodeInstParentFilterC filter(ref(40, freeCodeKeys[0]), 2);
    // The yield count is cumulative, so each phase compares it with a value taken just before its
    // walk.
    const uint64_t alone = ObjectLayerLockC::yieldCount();
    EXPECT_EQ(instanceKeys[0], select(*instances, &filter, 0, 0));
    EXPECT_EQ(alone, ObjectLayerLockC::yieldCount());

    // Two signals hold the order: begun reports that the other thread has its transaction, and
    // finish keeps that transaction open until the yields have been counted.
    std::promise<void> begun, finish;
    std::thread other([&begun, done = finish.get_future()] {
        d_TransactionC own;
        own.begin(false, true);
        begun.set_value();
        done.wait();
        // The transaction is ended in the thread that began it, before the thread finishes.
        own.abort();
    });
    // Without this wait the walk could run before the other transaction exists and would rightly
    // not yield.
    begun.get_future().wait();
    const uint64_t shared = ObjectLayerLockC::yieldCount();
    EXPECT_EQ(instanceKeys[0], select(*instances, &filter, 0, 0));
    // At least one yield for each record visited, so four or more for the first free code.
    EXPECT_GE(ObjectLayerLockC::yieldCount() - shared, instanceKeys[0].size());
    // Must come before the join, since the other thread waits for it and the join would never
    // return.
    finish.set_value();
    other.join();

    // With the other thread joined and its transaction ended, the walk must be back to no yields
    // at all.
    const uint64_t again = ObjectLayerLockC::yieldCount();
    EXPECT_EQ(instanceKeys[0], select(*instances, &filter, 0, 0));
    EXPECT_EQ(again, ObjectLayerLockC::yieldCount());
}

}  // namespace
