// Scans, scan definitions, their property sets and filters, and stored sets from outside.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntityConformance.h"
#include "ODM_Scans.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScanBlobInput.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
template <>
struct EntitySampleT<ScanC> {
    // The set is a local variable, so the scan has to take over its entries during construction; a
    // kept pointer would dangle after the return. PointResultC differs here and keeps the set it
    // is given.
    static ScanC* stored(const ObjectIdC& id) {
        GenericResultC set;
        set.setVariant("Display", VariantC(VariantC::VT_BOOL, true));
        return new ScanC(id, {}, {}, {}, {}, SDI::ScanC(), 4, &set);
    }
};
template <>
struct EntitySampleT<ScanDefinitionC> {
    static ScanDefinitionC* stored(const ObjectIdC& id) {
        return new ScanDefinitionC(id, 2, 1, 90.0, 1.0, 20.0, 2, nullptr);
    }
};
}  // namespace ODM::TEST

using ScanEntityTypes = ::testing::Types<ScanC, ScanDefinitionC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Scans, EntityConformanceTest, ScanEntityTypes);

namespace {

size_t entries(const GenericResultC* set) { return set->getEntryCount(); }

// getVariant answers whether the key exists; the value it fills in is dropped.
bool has(const GenericResultC* set, const char* key) {
    VariantC v;
    return set->getVariant(key, v);
}

// Each point gets its own values, so a lost or swapped point shows in a comparison: point 2 is
// (0.002, 1.002, 12).
SDI::ScanPointListImplC pointList(int n) {
    SDI::ScanPointListImplC p;
    for (int i = 0; i < n; ++i) p.AddPoint(SDI::ScanDefPointC(0.001 * i, 1.0 + 0.001 * i, 10.0 + i));
    return p;
}

// The type decides which area object exists: 1 a rectangle, 2 a polygon, 3 a dome, 4 a point list.
// Types 7 and 9 have none, so getScanDefinition answers null and callers have to check for it.
TEST(ScanDefinitions, TypeChangesAndDistances) {
    ScanDefinitionC d;
    EXPECT_EQ(d.getDefinitionType(), 1u);
    ASSERT_NE(dynamic_cast<SDI::ScanRectangularAreaImplC*>(d.getScanDefinition()), nullptr);
    d.getGenericResult()->setVariant("Other", VariantC(VariantC::VT_LONG, int32_t(1)));
    d.setDefinitionType(4);
    ASSERT_NE(dynamic_cast<SDI::ScanPointListImplC*>(d.getScanDefinition()), nullptr);
    EXPECT_EQ(d.getScanDefinition()->GetPointCount(), 0u);
    EXPECT_EQ(entries(d.getGenericResult()), 1u);  // the set stays
    // The setter accepts the call without an error, but the value is lost and the getter answers
    // 0.
    d.setMaxFilterDist(5);  // a point list keeps no distances
    EXPECT_EQ(d.getMaxFilterDist(), 0.0);
    d.setDefinitionType(7);
    EXPECT_EQ(d.getScanDefinition(), nullptr);
    EXPECT_EQ(d.getMaxFilterDist(), 0.0);
    d.setDefinitionType(3);
    d.setMaxFilterDist(80);
    d.setMinFilterDist(1);
    d.setObjectDist(20);
    EXPECT_EQ(d.getMaxFilterDist(), 80.0);
    EXPECT_EQ(d.getMinFilterDist(), 1.0);
    EXPECT_EQ(d.getObjectDist(), 20.0);
    ScanDefinitionC a, b;
    a.setDefinitionType(9);
    b.setDefinitionType(9);
    // The comparison needs an area on both sides, so two definitions of the same type without
    // areas are unequal.
    EXPECT_FALSE(a.isEqual(b, true));  // no areas: unequal
}

// The distance setters change the area, not the set: copies (clone, before-images, imports)
// take all three distances from the source's area, and a stored definition keeps them.
TEST(ScanDefinitions, CopiesKeepTheThreeDistances) {
    ScanDefinitionC d;
    d.setDefinitionType(3);
    d.setMinFilterDist(1.5);
    d.setMaxFilterDist(80.0);
    d.setObjectDist(20.0);
    ScanDefinitionC copy(d);
    std::unique_ptr<d_ObjectC> clone(d.clone());
    const auto* cloned = dynamic_cast<const ScanDefinitionC*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    // The cast gives both pointers the same type; the list could not be deduced from a const and a
    // non-const pointer.
    for (const ScanDefinitionC* c : {static_cast<const ScanDefinitionC*>(&copy), cloned}) {
        EXPECT_EQ(c->getMinFilterDist(), 1.5);
        EXPECT_EQ(c->getMaxFilterDist(), 80.0);
        EXPECT_EQ(c->getObjectDist(), 20.0);
        EXPECT_TRUE(c->isEqual(d, false));
    }
}

// Setting an area also writes its properties into the set and takes the type from the kind of the
// area. The entry counts show that the properties of the earlier area are removed first.
TEST(ScanDefinitions, WrittenProperties) {
    ScanDefinitionC d;
    SDI::ScanDomeAreaImplC dome;
    dome.SetAreaValue1(0.02);
    dome.SetAreaFlag(3);
    d.setScanDefinition(&dome);
    EXPECT_EQ(d.getDefinitionType(), 3u);
    EXPECT_EQ(entries(d.getGenericResult()), 11u);
    for (const char* key : {"AngleResHz", "AngleResV", "ScanDir", "DistFilterStatus", "MinFilterDist", "MaxFilterDist",
                            "ObjectDist", "ScanRate", "ScanMode", "ScanVel", "PointReduction"})
        EXPECT_TRUE(has(d.getGenericResult(), key)) << key;
    const SDI::ScanPointListImplC three = pointList(3);
    d.setScanDefinition(&three);
    EXPECT_EQ(d.getDefinitionType(), 4u);
    // Five common properties and nine point keys: nothing of the dome stays behind.
    EXPECT_EQ(entries(d.getGenericResult()), 14u);
    EXPECT_FALSE(has(d.getGenericResult(), "AngleResHz"));
    EXPECT_TRUE(has(d.getGenericResult(), "ScanDefPtDis_2"));
    // A value of no kind leaves no area and the type as it was.
    d.setScanDefinition(nullptr);
    EXPECT_EQ(d.getScanDefinition(), nullptr);
    EXPECT_EQ(d.getDefinitionType(), 4u);
}

// Points are read by rising index until one is missing. If the keys of points 2 to 4 of the longer
// list stayed in the set, the shorter list would read back with five points.
TEST(ScanDefinitions, ShorterListReadsBackItsOwnPoints) {
    ScanDefinitionC d;
    const SDI::ScanPointListImplC five = pointList(5), two = pointList(2);
    d.setScanDefinition(&five);
    d.setScanDefinition(&two);
    // Builds a second definition from nothing but the type and the set, so what it holds has come
    // through the written properties.
    ScanDefinitionC back(ObjectIdC(), 4, 0, 0, 0, 0, 0, d.getGenericResult());
    EXPECT_EQ(back.getScanDefinition()->GetPointCount(), 2u);
    EXPECT_TRUE(back.isEqual(d, false));
}

// A write that does not fit must change nothing: the area, the type and the bytes of the set have
// to be those of the polygon set before.
TEST(ScanDefinitions, FailedWriteLeavesAreaTypeAndSet) {
    ScanDefinitionC d;
    SDI::ScanPolygonAreaImplC polygon;
    polygon.AddPoint(SDI::ScanDefPointC(0.1, 1.0, 5.0));
    d.setScanDefinition(&polygon);
    OutStreamC before;
    d.getGenericResult()->writeBlob(before);
    const std::vector<uint8_t> bytes(before.getBuffer(), before.getBuffer() + before.getPosition());
    // Three doubles for each of 400 points are 9,600 bytes, so the keys and other overhead take
    // part in exceeding the limit. A much smaller number could fit and the test would no longer
    // see a failure.
    const SDI::ScanPointListImplC many = pointList(400);  // beyond the set's 15,000 bytes
    EXPECT_NE(codeOf([&] { d.setScanDefinition(&many); }), 0);
    EXPECT_EQ(d.getDefinitionType(), 2u);
    ASSERT_NE(dynamic_cast<SDI::ScanPolygonAreaImplC*>(d.getScanDefinition()), nullptr);
    EXPECT_EQ(d.getScanDefinition()->GetPointCount(), 1u);
    OutStreamC after;
    d.getGenericResult()->writeBlob(after);
    EXPECT_EQ(std::vector<uint8_t>(after.getBuffer(), after.getBuffer() + after.getPosition()), bytes);
}

TEST(ScanDefinitions, IncompletePointStopsTheRead) {
    GenericResultC set;
    set.setVariant("ScanDefPtHz_0", VariantC(VariantC::VT_DOUBLE, 0.1));
    set.setVariant("ScanDefPtV_0", VariantC(VariantC::VT_DOUBLE, 1.2));
    set.setVariant("ScanDefPtDis_0", VariantC(VariantC::VT_DOUBLE, 8.0));
    // Point 1 has just one of its three values. The read ends there without an error and keeps the
    // complete point 0.
    set.setVariant("ScanDefPtHz_1", VariantC(VariantC::VT_DOUBLE, 0.2));
    ScanDefinitionBlobAccessorC acc(set);
    SDI::ScanDefPointListT points;
    EXPECT_TRUE(acc.getPoints(points));
    EXPECT_EQ(points.size(), 1u);
    ScanDefinitionC d(ObjectIdC(), 4, 0, 0, 0, 0, 0, &set);
    EXPECT_EQ(d.getScanDefinition()->GetPointCount(), 1u);
    // A property of the wrong kind: 20021.
    GenericResultC wrong;
    // The scan rate is an unsigned integer property. A double under its key is refused and not
    // converted.
    wrong.setVariant("ScanRate", VariantC(VariantC::VT_DOUBLE, 1.0));
    EXPECT_EQ(codeOf([&] { ScanDefinitionC(ObjectIdC(), 1, 0, 0, 0, 0, 0, &wrong); }), 20021);
}

class StoredScanTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    template <class T>
    T* load(uint32_t key) {
        DbHandleC* h = db->database->getDbHandle();
        T* o = dynamic_cast<T*>(d_Ref_AnyC(ObjectIdC(h, EntityTraitsC<T>::classId, key)).ptr());
        h->release();
        return o;
    }
    // A stored definition of a point list of n points; answers its key.
    uint32_t seedPointList(int n) {
        ScanDefinitionC proto;
        const SDI::ScanPointListImplC points = pointList(n);
        proto.setScanDefinition(&points);
        return TestBackendC::instance().seed("mem", "S", proto);
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("S");
};

// The setter marks the object as changed (state 2) even though a point list has no place for the
// distance, so the mark alone does not prove that a value differs.
TEST_F(StoredScanTest, DistanceOnAPointListMarksAndChangesNothingElse) {
    const uint32_t k = seedPointList(3);
    d_TransactionC t;
    t.begin();
    ScanDefinitionC* d = load<ScanDefinitionC>(k);
    // The copy is taken before the call, so it holds the old values for the comparison.
    ScanDefinitionC before(*d);
    d->setMaxFilterDist(50);
    EXPECT_EQ(d->getState(), 2u);
    EXPECT_TRUE(d->isEqual(before, false));
    EXPECT_TRUE(d->getGenericResult()->isEqual(*before.getGenericResult()));
    t.abort();
}

// The set is changed through its pointer, without a setter of the definition, and still has to
// mark the definition; otherwise the commit would not write the change.
TEST_F(StoredScanTest, ChangesInsideTheSetReachTheOwner) {
    const uint32_t k = seedPointList(3);
    d_TransactionC t;
    t.begin();
    ScanDefinitionC* d = load<ScanDefinitionC>(k);
    d->getGenericResult()->setVariant("ScanRate", VariantC(VariantC::VT_ULONG, uint32_t(9), 0u));
    EXPECT_EQ(d->getState(), 2u);
    // The area is rebuilt from the set after the change. Adding to the old list instead of
    // starting afresh would give 6 points.
    EXPECT_EQ(d->getScanDefinition()->GetPointCount(), 3u);  // read again, not doubled
    t.commit();
    t.begin();
    uint32_t rate = 0;
    // Loads the definition again in the new transaction instead of using d, so the rate checked is
    // the one that was committed.
    ScanDefinitionBlobAccessorC acc(*load<ScanDefinitionC>(k)->getGenericResult());
    EXPECT_TRUE(acc.getScanRate(rate));
    EXPECT_EQ(rate, 9u);
    t.abort();
}

// The display flag of the scan value and the entry in the set are kept in step both ways: a set
// read at construction determines the flag, and setScan writes the flag back to the set. Copies
// take it along.
TEST(Scans, DisplayFlagLivesInTheSet) {
    ScanC* stored = EntitySampleT<ScanC>::stored(ObjectIdC(nullptr, CID_SCAN, 2));
    EXPECT_EQ(stored->getScan().GetImpl()->GetFlag(), 1);
    delete stored;
    GenericResultC off;
    off.setVariant("Display", VariantC(VariantC::VT_BOOL, false));
    ScanC hidden(ObjectIdC(), {}, {}, {}, {}, SDI::ScanC(), 0, &off);
    EXPECT_EQ(hidden.getScan().GetImpl()->GetFlag(), 0);
    ScanC s;
    SDI::ScanC value;
    value.GetImpl()->SetFlag(0);
    s.setScan(value);
    VariantC v;
    ASSERT_TRUE(s.getGenericResult()->getVariant("Display", v));
    EXPECT_FALSE(v.getBool());
    ScanC copy(s);
    EXPECT_EQ(copy.getScan().GetImpl()->GetFlag(), 0);
    EXPECT_TRUE(copy.isEqual(s, true));
    s.setGenericResult(off);
    EXPECT_EQ(s.getScan().GetImpl()->GetFlag(), 0);
}

// A set handed in, or read with the object, gives its entries only: the own sets keep their
// empty result type and their 15,000 bytes.
TEST(Scans, HandedSetsGiveTheirEntriesOnly) {
    // The given set differs from the own ones in type and size, so either would show if it were
    // taken over together with the entries.
    GenericResultC small("Small", 64);
    small.setVariant("Display", VariantC(VariantC::VT_BOOL, true));
    ScanC scan;
    ScanDefinitionC definition;
    ScanC stored(ObjectIdC(), {}, {}, {}, {}, SDI::ScanC(), 0, &small);
    ScanDefinitionC storedDefinition(ObjectIdC(), 1, 0, 0, 0, 0, 0, &small);
    scan.setGenericResult(small);
    definition.setGenericResult(small);
    for (GenericResultC* set : {scan.getGenericResult(), definition.getGenericResult(), stored.getGenericResult(),
                                storedDefinition.getGenericResult()}) {
        EXPECT_EQ(set->getMaxSize(), GenericResultC::DEFAULT_MAX_SIZE);
        EXPECT_STREQ(set->getResultType(), "");
        VariantC v;
        EXPECT_TRUE(set->getVariant("Display", v));
        EXPECT_EQ(codeOf([&] {
                      // The values alone take 20 times 8, or 160 bytes, so the calls could not
                      // succeed within the 64 bytes.
                      for (int i = 0; i < 20; ++i)
                          set->setVariant(("Value" + std::to_string(i)).c_str(), VariantC(VariantC::VT_DOUBLE, 1.0 * i));
                  }),
                  0);  // well over the 64 bytes of the given set
    }
    EXPECT_EQ(scan.getScan().GetImpl()->GetFlag(), 1);
}

// These filters answer false for objects in memory. A list rejects an object as soon as one of its
// filters does, so the one appended filter decides here.
TEST(Scans, FiltersRejectInMemory) {
    ScanC scan;
    // The list is given the address of the filter, so the filter is declared first and outlives
    // it.
    ScanStateFilterC state(2, 1);
    EXPECT_EQ(state.getFilterType(), 1603u);
    EntityFilterListC<ScanC> list;
    list.appendFilter(&state);
    EXPECT_FALSE(list.meets_condition(&scan));
    EXPECT_FALSE(ScanDefinitionFilterC(4, 0).meets_condition(&scan));
    EXPECT_EQ(InstrumentSetupFilterC(5, 1).getInstrumentSetupKey(), 5u);
    ScanDefinitionC d;
    ScanDefinitionTypeFilterC type(8, 0);
    EXPECT_FALSE(type.meets_condition(&d));
    EXPECT_EQ(EntityFilterListC<ScanDefinitionC>::ENTITY_CODE, 1700u);
}

// The untouched seeds have to be accepted, which shows that they reach the reading code. For the
// mutated ones the answer is ignored, since a refusal is a valid outcome and the run just has to
// get through.
TEST(ScanBlobInput, SeedsAndMutationsNeverCrash) {
    const auto seeds = scanBlobSeeds();
    for (const auto& s : seeds) EXPECT_TRUE(consumeScanBlobInput(s.data(), s.size()));
    feedMutations(seeds, 2000, 58, [](const uint8_t* d, size_t n) { consumeScanBlobInput(d, n); });
}

}  // namespace
