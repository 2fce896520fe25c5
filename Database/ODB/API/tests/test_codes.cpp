// Code group, code descriptor, code instance, code attribute and free-code wrappers: the short
// cut against a model of its own, the attribute rules, the choice walk, the value container,
// new instances, the sets per parent and the free code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using CodeTest = ApiJobFixture;

// Building a string from a null pointer is undefined, so null becomes a visible marker that fails
// the comparison and shows up in the message.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); }

// The short cut of a text, computed on its own: units of 255 and up become blanks; "" gives
// 0x7FFFFFFF, decimal digits not starting with '0' their value, anything else 0x80000000 plus
// the first three bytes, lowest first.
struct ShortCutT {
    // The text expected back from the descriptor. It can differ from the one passed in: a unit of
    // 0x0100 returns as a blank.
    std::u16string text;
    int32_t code;
};
// Meant for at most three units. "19" gives 19, while "AB" gives 0x80000000 | 0x41 | 0x42 << 8 =
// 0x80004241.
ShortCutT modelOfText(const std::u16string& in) {
    std::u16string t;
    for (char16_t u : in) t += u >= 255 ? u' ' : u;
    if (t.empty()) return {t, 0x7FFFFFFF};
    // A leading zero rules out the number form, since "01" stored as 1 would come back as "1". It
    // is packed as bytes instead, and so is "0" itself, which gives 0x80000030.
    bool digits = t[0] != u'0';
    for (char16_t u : t) digits = digits && u >= u'0' && u <= u'9';
    if (digits) return {t, std::stoi(std::string(t.begin(), t.end()))};
    uint32_t code = 0x80000000u;
    // Three bytes fill bits 0 to 23 and leave the top byte to the marker. The units are below 255
    // by now, so the mask loses nothing.
    for (size_t i = 0; i < t.size() && i < 3; ++i) code |= static_cast<uint32_t>(t[i] & 0xFF) << (8 * i);
    return {t, static_cast<int32_t>(code)};
}
// Covers codes that modelOfText would not produce as well. 0x80434241 gives "ABC", -1 gives three
// units of 0xFF, 0 gives "0", and 0x80000000 gives an empty text although the code of an empty
// text is 0x7FFFFFFF.
std::u16string modelOfCode(int32_t code) {
    if (code == 0x7FFFFFFF) return u"";
    std::u16string t;
    if (code < 0) {
        for (int i = 0; i < 3; ++i) {
            const auto b = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
            // A zero byte ends the text early, which is how texts of one or two units come back
            // without padding.
            if (!b) break;
            t += static_cast<char16_t>(b);
        }
        return t;
    }
    for (char c : std::to_string(code)) t += static_cast<char16_t>(c);
    return t;
}

// Runs texts to codes and codes to texts against the two models, then checks that a refused text
// changes nothing.
TEST_F(CodeTest, ShortCutMatchesTheModelBothWays) {
    // Chosen at the edges of the rules: zero and other digits, a letter, the blank, 0x00FE as the
    // last unit kept, and 0x00FF and 0x0100 as units that turn into blanks.
    const char16_t alphabet[] = {u'0', u'1', u'9', u'A', u' ', 0x00FE, 0x00FF, 0x0100};
    std::vector<std::u16string> texts{u""};
    for (size_t len = 1; len <= 3; ++len) {
        // The size is taken before the round, so the loop does not run over the texts it appends.
        // Extending the texts of length len - 1 by 8 units gives 1 + 8 + 64 + 512 = 585 texts in
        // the end.
        const size_t before = texts.size();
        for (size_t i = 0; i < before; ++i)
            if (texts[i].size() == len - 1)
                for (char16_t u : alphabet) texts.push_back(texts[i] + u);
    }
    DbCodeDescriptorC d;
    for (const std::u16string& t : texts) {
        d.setWcharShortCut(t.c_str());
        const ShortCutT m = modelOfText(t);
        ASSERT_EQ(d.getShortCutCode(), m.code) << std::string(t.begin(), t.end());
        ASSERT_EQ(text(d.getShortCut()), m.text);
    }
    // Edge codes: the empty text, the marker without any bytes, "ABC", a plain number, all bits
    // set, the lowest integer and zero.
    std::vector<int32_t> codes{0x7FFFFFFF, static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80434241u),
                               1234, -1, INT32_MIN, 0};
    // The fixed seed repeats the same 200 codes in every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) codes.push_back(static_cast<int32_t>(rng()));
    for (int32_t c : codes) {
        d.setShortCutCode(c);
        // The code must come back as given, even where its text would lead to another one: 0 reads
        // as "0", whose own code is 0x80000030.
        ASSERT_EQ(d.getShortCutCode(), c);
        ASSERT_EQ(text(d.getShortCut()), modelOfCode(c)) << c;
    }
    d.setWcharShortCut(u"AB");
    // Four units are one too many. Text and code must both still be those of "AB", so the check
    // has to come before any change.
    EXPECT_EQ(codeOf([&] { d.setWcharShortCut(u"ABCD"); }), 20027);
    EXPECT_EQ(text(d.getShortCut()), u"AB");
    EXPECT_EQ(d.getShortCutCode(), 0x80004241);
}

TEST_F(CodeTest, LimitsFlagsAndKind) {
    struct RowT {
        // A plain function of the text, so that setters and constructors go through the same loop.
        std::function<void(const char16_t*)> set;
        size_t max;
        // The start of the error text names the method that refused, so a constructor must report
        // itself and not the setter.
        const char* firstLine;
    };
    DbCodeGroupC g;
    DbCodeDescriptorC d;
    DbCodeAttributeDescriptorC a;
    const RowT rows[] = {
        {[&](const char16_t* t) { g.setName(t); }, 32, "CodeGroupC::setName()\n"},
        {[&](const char16_t* t) { d.setCodeId(t); }, 16, "CodeDescriptorC::setCodeId()\n"},
        {[&](const char16_t* t) { d.setDescription(t); }, 32, "CodeDescriptorC::setDescription()\n"},
        {[&](const char16_t* t) { a.setAttrDescrName(t); }, 32, "CodeAttributeDescriptorC::setAttrDescrName()\n"},
        {[&](const char16_t* t) { DbCodeGroupC named(t); }, 32, "CodeGroupC::CodeGroupC()\n"},
        {[&](const char16_t* t) { DbCodeDescriptorC named(t); }, 16, "CodeDescriptorC::CodeDescriptorC()\n"},
    };
    for (const RowT& r : rows) {
        // Exactly the limit has to pass. This call stands outside the try block, so an error here
        // fails the test instead of counting as the expected refusal.
        r.set(std::u16string(r.max, u'x').c_str());
        try {
            r.set(std::u16string(r.max + 1, u'x').c_str());
            ADD_FAILURE() << r.firstLine;
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 20027);
            EXPECT_NE(e.getText().find(r.firstLine), std::string::npos) << e.getText();
        }
    }
    EXPECT_EQ(text(g.getName()), std::u16string(32, u'x'));

    // Group flags: 8-bit masks, bits 8-31 untouched; a bit in both masks ends cleared.
    g.setFlags(0xFF, 0);
    g.setFlags(0x01, 0x01);
    EXPECT_EQ(g.getFlags(), 0xFEu);
    // Descriptor kind in flag bits 2 and 3.
    d.setFlags(0x8003, 0);
    // Kind 1 turns 0x8003 into 0x8007. Kind 2 must clear bit 2 as well as set bit 3, giving 0x800B
    // with the other bits untouched; merely adding bits would give 0x800F.
    d.setKind(1);
    d.setKind(2);
    EXPECT_EQ(d.getFlags(), 0x800Bu);
    EXPECT_EQ(d.getKind(), 2u);
    // 5 does not fit into two bits and is ignored. Cutting it down to 1 would have given 0x8007.
    d.setKind(5);
    EXPECT_EQ(d.getFlags(), 0x800Bu);
    d.setKind(0);
    EXPECT_EQ(d.getKind(), 0u);
}

// 8 is the value type of a double and 5 that of a 32-bit integer in the helper below; unit 0 is
// the default in both.
DbVariantC dbl(double v, uint32_t unit = 0) { return DbVariantC(8, v, unit); }
DbVariantC lng(int32_t v, uint32_t unit = 0) { return DbVariantC(5, v, unit); }

// The setters accept contradictory values; checkValidity finds them later and returns the number
// of the broken rule, or 0 if there is none.
TEST_F(CodeTest, AttributeDescriptorRules) {
    struct RowT {
        const char* name;
        // Fills a fresh descriptor, so no row depends on the one before.
        std::function<void(DbCodeAttributeDescriptorC&)> build;
        uint32_t rule;
    };
    // Flag 0x01 asks for a choice list, 0x02 for a range with both bounds, 0x40 for a default and
    // 0x80 for the extra value. Types and units are compared even without a flag: a double bound
    // with an integer default breaks rule 1, choices of units 3 and 4 break rule 2.
    const RowT rows[] = {
        {"empty", [](auto&) {}, 0},
        {"choice list required, empty", [](auto& a) { a.setFlags(0x01, 0); }, 3},
        {"choice list required, one", [](auto& a) { a.setFlags(0x01, 0); a.addChoice(dbl(1)); }, 0},
        {"range without bounds", [](auto& a) { a.setFlags(0x02, 0); a.setRangeFrom(dbl(0)); }, 4},
        {"range of two units", [](auto& a) { a.setFlags(0x02, 0); a.setRangeFrom(dbl(0, 1)); a.setRangeTo(dbl(1, 2)); }, 2},
        {"default missing", [](auto& a) { a.setFlags(0x40, 0); }, 5},
        {"extra missing", [](auto& a) { a.setFlags(0x80, 0); }, 6},
        {"default of another type", [](auto& a) { a.setRangeFrom(dbl(0)); a.setDefault(lng(1)); }, 1},
        {"choice of another type", [](auto& a) { a.addChoice(dbl(1)); a.addChoice(lng(1)); }, 1},
        {"choice of another unit", [](auto& a) { a.addChoice(dbl(1, 3)); a.addChoice(dbl(2, 4)); }, 2},
    };
    for (const RowT& r : rows) {
        DbCodeAttributeDescriptorC a;
        r.build(a);
        EXPECT_EQ(a.checkValidity(), r.rule) << r.name;
    }
    DbCodeAttributeDescriptorC a;
    // The descriptor takes its value type and unit from the typed value it is given, here 8 and 7.
    a.setRangeFrom(dbl(0.0, 7));
    EXPECT_EQ(a.getValueType(), 8u);
    EXPECT_EQ(a.getUnit(), 7u);
    a.setRangeTo(DbVariantC());  // untyped: type and unit stay
    EXPECT_EQ(a.getValueType(), 8u);
    EXPECT_EQ(a.getRangeFrom().getDouble(), 0.0);
}

TEST_F(CodeTest, ChoiceWalkAndValueContainer) {
    DbCodeAttributeDescriptorC a;
    DbVariantC v;
    // With an empty list the walk does not start, and v is not read.
    EXPECT_FALSE(a.getFirstChoice(v));
    EXPECT_EQ(a.peekValueContainer(), nullptr);  // value type 0
    a.addChoice(DbVariantC());                    // untyped: ignored
    a.addChoice(dbl(1.5));
    a.addChoice(dbl(2.5));
    ASSERT_TRUE(a.getFirstChoice(v));
    EXPECT_EQ(v.getDouble(), 1.5);
    ASSERT_TRUE(a.getNextChoice(v));
    EXPECT_EQ(v.getDouble(), 2.5);
    EXPECT_FALSE(a.getNextChoice(v));
    // Clearing the list in the middle of a walk must leave nothing to step to.
    a.clearChoiceList();
    EXPECT_FALSE(a.getNextChoice(v));

    // The flag and a default value together put the "_d" entry into the container checked below.
    a.setFlags(0x40, 0);
    a.setDefault(dbl(9.0));
    for (int i = 0; i < 3; ++i) a.addChoice(dbl(i));
    // The container is made for the caller, who has to delete it, although the method is named
    // like the peek methods whose result stays with the object.
    std::unique_ptr<DbGenericResultC> bag(a.peekValueContainer());
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(std::string(bag->getResultType()), "CodeAttributeDescriptorC");
    std::vector<std::string> keys;
    // One unit more than the longest key, for the terminating zero.
    char key[DbGenericResultC::MAX_KEY_NAME_SIZE + 1];
    for (bool more = bag->getFirstVariant(key, v); more; more = bag->getNextVariant(key, v)) keys.push_back(key);
    // Sorted because the order in which the container gives its entries is not part of the check.
    std::sort(keys.begin(), keys.end());
    // Choices are keyed by an underscore and their index from 0, the default by "_d". The bounds
    // were not set and add no entry.
    EXPECT_EQ(keys, (std::vector<std::string>{"_0", "_1", "_2", "_d"}));

    // Three choices are there already, so 3 to 99 fill the list to 100. The next one is refused
    // with 20031 and the size stays 100.
    for (int i = 3; i < 100; ++i) a.addChoice(dbl(i));
    EXPECT_EQ(codeOf([&] { a.addChoice(dbl(100)); }), 20031);
    EXPECT_EQ(a.GetImpl()->getChoiceListSize(), 100u);
}

// Follows instances from their descriptors to their parents: how they are made, which values they
// accept, and that a set finds its members by the parent's kind and key together.
TEST_F(CodeTest, NewInstancesValuesAndSetsPerParent) {
    begin();
    DbCodeDescriptorC* d = DbCodeDescriptorC::create(database());
    DbCodeAttributeDescriptorC* a = DbCodeAttributeDescriptorC::create(database());
    // 0x42 joins 0x40 and 0x02: new attribute instances start with the default, and values are
    // checked against the range.
    a->setFlags(0x42, 0);
    a->setRangeFrom(dbl(0.0));
    a->setRangeTo(dbl(10.0));
    a->setDefault(dbl(5.0));
    checkpoint();
    const DbCodeDescriptorRefC dref(d);
    const DbCodeAttributeDescriptorRefC aref(a);

    // False gives a persistent instance, which gets its key at the next checkpoint. True gives a
    // transient one that keeps key 0 and that the caller must delete.
    DbCodeInstanceC* stored = d->createCodeInstance(false);
    checkpoint();
    EXPECT_NE(stored->getObjectKey(), 0u);  // persistent: stored at the checkpoint
    std::unique_ptr<DbCodeInstanceC> transient(d->createCodeInstance(true));
    EXPECT_EQ(transient->getObjectKey(), 0u);
    EXPECT_EQ(transient->getCodeDescriptor().getObjectKey(), dref.getObjectKey());

    DbCodeAttributeInstanceC* value = a->createCodeAttributeInstance(false);
    EXPECT_EQ(value->getValue().getDouble(), 5.0);  // the default (flag 0x40)
    EXPECT_EQ(value->checkValue(), 0u);
    // The upper bound belongs to the range: 10.0 passes and 10.5 gives 3. An untyped value, set
    // last, counts as valid.
    value->setValue(dbl(10.0));
    EXPECT_EQ(value->checkValue(), 0u);
    value->setValue(dbl(10.5));
    EXPECT_EQ(value->checkValue(), 3u);
    value->setValue(DbVariantC());
    EXPECT_EQ(value->checkValue(), 0u);

    // Parents: a feature and a free code with the same key; each set holds its own.
    DbFeatureC* feature = DbFeatureC::create(database());
    DbFreeCodeC* free = DbFreeCodeC::create(database());
    checkpoint();
    stored->setParent(DbFeatureRefC(feature));
    EXPECT_EQ(stored->getParentKind(), 3u);
    DbCodeInstanceC* second = d->createCodeInstance(false);
    second->setParent(DbFreeCodeRefC(free));
    EXPECT_EQ(second->getParentKind(), 2u);
    DbCodeInstanceC* third = d->createCodeInstance(false);
    // Takes the free code's own database handle and key but passes parent kind 1. A set that went
    // by the key alone would count this instance too, and the free code would show 2 instead of 1.
    third->setParent(DbRefAnyC(new d_Ref_AnyC(ObjectIdC(free->GetImpl()->peekOid().getDbHandle(), 2,
                                                        free->getObjectKey()))),
                     1);  // an abstract point with the free code's key
    EXPECT_EQ(third->getParentKind(), 1u);
    value->setCodeInstance(DbCodeInstanceRefC(stored));
    // The sets are counted after this checkpoint, once the new instances and their parents are
    // stored.
    checkpoint();
    EXPECT_EQ(feature->getCodeInstanceSet()->count(), 1u);
    EXPECT_EQ(free->getCodeInstanceSet()->count(), 1u);
    EXPECT_FALSE(free->getCodeInstanceSet()->isEmpty());
    // Repeated calls give the same set object, so callers must not delete it.
    EXPECT_EQ(free->getCodeInstanceSet(), free->getCodeInstanceSet());
    EXPECT_EQ(stored->getAttributeInstanceSet()->count(), 1u);
    EXPECT_EQ(second->getAttributeInstanceSet()->count(), 0u);

    // Assignment keeps each embedded set bound to its own target.
    *second = *stored;
    // The parent came over with the assignment, so kind 2 became 3. The attribute set did not: it
    // still looks for attributes of the target, which has none, while the source has one.
    EXPECT_EQ(second->getParentKind(), 3u);
    EXPECT_EQ(second->getAttributeInstanceSet()->count(), 0u);
    commit();
}

TEST_F(CodeTest, FreeCode) {
    DbFreeCodeC transient;
    EXPECT_EQ(transient.getTime(), 0.0);
    EXPECT_TRUE(transient.getApplication().is_null());
    // A transient free code can be asked for its codes and reports none.
    EXPECT_EQ(transient.getCodeInstanceSet()->count(), 0u);
    EXPECT_TRUE(transient.getCodeInstanceSet()->isEmpty());
    transient.setTime(-2.5);
    EXPECT_EQ(transient.getTime(), -2.5);

    begin();
    // The stored object takes the time from the transient pattern.
    DbFreeCodeC* stored = DbFreeCodeC::create(database(), transient);
    EXPECT_EQ(stored->getTime(), -2.5);
    checkpoint();
    DbCodeDescriptorC* d = DbCodeDescriptorC::create(database());
    d->createCodeInstance(false)->setParent(DbFreeCodeRefC(stored));
    checkpoint();
    EXPECT_EQ(stored->getCodeInstanceSet()->count(), 1u);
    std::unique_ptr<DbFreeCodeC> clone(stored->clone());
    EXPECT_EQ(clone->getTime(), -2.5);
    // The clone copies the time but has an empty set of its own. Destroying it must leave the set
    // of the stored object as it was.
    EXPECT_EQ(clone->getCodeInstanceSet()->count(), 0u);
    clone.reset();
    EXPECT_EQ(stored->getCodeInstanceSet()->count(), 1u);
    const DbFreeCodeRefC ref(stored);
    commit();
    // The transaction has ended with the commit, so creating an object is refused with 20047.
    EXPECT_EQ(codeOf([&] { DbFreeCodeC::create(database()); }), 20047);
}

// The code instances of a parent as the blocks find them: sets per parent against the
// extent, the attribute instance of a descriptor, and the extent's find on a transient
// pattern that names only its parent (the in-memory storage orders kind 2 by parent kind,
// then parent key, as the record store's index does).
TEST_F(CodeTest, SetsSelectAndTheBlocksFindTheCodesOfAParent) {
    // The hook sits in the backend shared through instance() and would reach into other tests, so
    // it is taken out again at the end.
    TestBackendC::instance().sortValue = [](const d_ObjectC& o, uint32_t kind) {
        const auto* c = dynamic_cast<const CodeInstanceC*>(&o);
        // Other classes and other sort kinds fall back to the plain object key.
        if (!c || kind != 2) return static_cast<double>(o.peekOid().getKey());
        // Multiplying by 2 to the power of 32 puts the parent kind above any 32-bit key: kind 2
        // with key 7 gives 8589934599, which a double holds exactly.
        return c->getParentKind() * 4294967296.0 + c->getParent().getKey();
    };
    begin();
    DbCodeDescriptorC* tree = DbCodeDescriptorC::create(database());
    tree->setCodeId(u"TREE");
    DbCodeDescriptorC* wall = DbCodeDescriptorC::create(database());
    wall->setCodeId(u"WALL");
    DbCodeAttributeDescriptorC* height = DbCodeAttributeDescriptorC::create(database());
    DbCodeAttributeDescriptorC* kind = DbCodeAttributeDescriptorC::create(database());
    DbCodeAttributeDescriptorC* unused = DbCodeAttributeDescriptorC::create(database());
    DbFreeCodeC* lonely = DbFreeCodeC::create(database());  // no codes
    DbFreeCodeC* free = DbFreeCodeC::create(database());
    DbFeatureC* feature = DbFeatureC::create(database());
    checkpoint();
    // These references lead to the objects in the second transaction, after the commit.
    const DbFreeCodeRefC lonelyRef(lonely), freeRef(free);
    const DbFeatureRefC featureRef(feature);
    const DbCodeAttributeDescriptorRefC heightRef(height), kindRef(kind), unusedRef(unused);
    // Made in an order that differs from the parents' order.
    DbCodeInstanceC* onFeature = tree->createCodeInstance(false);
    onFeature->setParent(featureRef);
    DbCodeInstanceC* first = wall->createCodeInstance(false);
    first->setParent(freeRef);
    DbCodeInstanceC* second = tree->createCodeInstance(false);
    second->setParent(freeRef);
    checkpoint();
    // The attribute instances are made in the opposite order to their descriptors, so the order of
    // creation does not follow the descriptors' keys.
    for (DbCodeAttributeDescriptorC* a : {kind, height}) a->createCodeAttributeInstance(false);
    checkpoint();
    const DbCodeInstanceRefC firstRef(first), featureCode(onFeature);
    {
        // The block ends the extent and its iterator before the commit. Inside it, both attribute
        // instances are hung on the wall code; the feature's code stays without any.
        DbCodeAttributeInstanceExtentC values(apiDatabase(), true);
        DbCodeAttributeInstanceIteratorC it;
        values.select(nullptr, it);
        for (DbCodeAttributeInstanceRefC r; it.next(r);) r->setCodeInstance(firstRef);
    }
    commit();

    begin();
    // Each set selects its own parent's instances, in the criterion's order or the storage's.
    const DbCodeInstanceSortCriterionC byParent(0u, 2);
    // Uses the iterator up, so it has to be selected again before another reading.
    auto keys = [](DbCodeInstanceIteratorC& it) {
        std::vector<uint32_t> out;
        for (DbCodeInstanceRefC r; it.next(r);) out.push_back(r.getObjectKey());
        return out;
    };
    // The expected members, gathered from the whole extent without the sets. Kind and key form the
    // owner together, since objects of different classes can have the same key.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> byOwner;
    {
        DbCodeInstanceExtentC extent(apiDatabase(), true);
        DbCodeInstanceIteratorC it;
        extent.select(nullptr, it);
        for (DbCodeInstanceRefC r; it.next(r);)
            byOwner[{r->getParentKind(), r->getParent().getObjectKey()}].push_back(r.getObjectKey());
    }
    struct {
        DbCodeInstanceSetC* set;
        std::pair<uint32_t, uint32_t> owner;
    } sets[] = {{freeRef->getCodeInstanceSet(), {2, freeRef.getObjectKey()}},
                {featureRef->getCodeInstanceSet(), {3, featureRef.getObjectKey()}},
                {lonelyRef->getCodeInstanceSet(), {2, lonelyRef.getObjectKey()}}};
    for (auto& c : sets) {
        DbCodeInstanceIteratorC it;
        c.set->select(nullptr, it);
        // The free code without instances has no entry in the map; the lookup makes an empty one,
        // and the set must match it.
        EXPECT_EQ(keys(it), byOwner[c.owner]);
        c.set->select(&byParent, it);
        // Instances of one parent have equal sort values, so sorting by parent must leave them in
        // the same order.
        EXPECT_EQ(keys(it), byOwner[c.owner]);
        EXPECT_EQ(c.set->count(), byOwner[c.owner].size());
    }
    // Makes sure the comparisons above were not merely between empty lists: the first free code
    // owns two instances.
    ASSERT_EQ(byOwner[sets[0].owner].size(), 2u);

    // The attribute instance of a descriptor: found and stood on, or the walk ends.
    DbCodeAttributeInstanceSetC* values = firstRef->getAttributeInstanceSet();
    DbCodeAttributeInstanceIteratorC vit;
    values->select(nullptr, vit);
    ASSERT_TRUE(DbCodeAttributeInstanceSetC::find(vit, heightRef));
    EXPECT_EQ(vit.get_element()->getCodeAttributeDescriptor().getObjectKey(), heightRef.getObjectKey());
    ASSERT_TRUE(DbCodeAttributeInstanceSetC::find(vit, kindRef));  // from the start again
    EXPECT_EQ(vit.get_element()->getCodeAttributeDescriptor().getObjectKey(), kindRef.getObjectKey());
    // No instance belongs to this descriptor, so the search runs to the end and leaves the
    // iterator there.
    EXPECT_FALSE(DbCodeAttributeInstanceSetC::find(vit, unusedRef));
    EXPECT_FALSE(vit.not_done());
    DbCodeAttributeInstanceIteratorC noValues;
    featureCode->getAttributeInstanceSet()->select(nullptr, noValues);
    EXPECT_FALSE(DbCodeAttributeInstanceSetC::find(noValues, heightRef));

    // The blocks' lookup: a transient instance naming the parent, find mode 1 by parent.
    DbCodeInstanceExtentC extent(apiDatabase(), true);
    DbCodeInstanceIteratorC it;
    extent.select(nullptr, it);
    DbCodeInstanceC pattern;
    pattern.setParent(freeRef);
    // Afterwards the first next still gives the match itself; otherwise WALL would be missing from
    // the list below.
    ASSERT_TRUE(extent.find(it, pattern, &byParent, 1));
    std::vector<std::u16string> ids;
    // In parent order the codes of one parent stand together, so the walk can stop at the first
    // code with another parent key. WALL comes first because it was made before the free code's
    // TREE.
    for (DbCodeInstanceRefC r; it.next(r) && r->getParent().getObjectKey() == freeRef.getObjectKey();)
        ids.emplace_back(r->getCodeDescriptor()->getCodeId());
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"WALL", u"TREE"}));
    pattern.setParent(lonelyRef);
    // The first walk has moved the iterator on, so the extent is selected again before searching
    // for a parent without codes, which must fail.
    extent.select(nullptr, it);
    EXPECT_FALSE(extent.find(it, pattern, &byParent, 1));
    commit();
    TestBackendC::instance().sortValue = nullptr;
}

}  // namespace
}  // namespace ODM::TEST
