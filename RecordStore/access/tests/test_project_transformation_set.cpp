// The project's transformation set at open (read with the records it names) and the size
// estimate of a work-database transformation set from its stored control-point pairs.
#include "access/KS7_Insert.h"

#include "access/tests/access_fixture.h"
#include "project/KS7_Projects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks what a transformation set draws from the records it names by key. The helpers store
// transformations and control-point pairs, a pair belonging to a transformation through ownerKey.
// One test sizes sets under handle 0; the other stores a set in the fixture's project, then closes
// and reopens it to see which rows the open fills.
struct TrafoSetF : AccessF {
    uint32_t Transformation(uint16_t h, const char* name) {
        KS7_TRANSFORMATION t{};
        std::strcpy(t.name, name);
        t.kind = 3;
        // EXPECT_EQ because ASSERT_EQ cannot stand in a function that returns a value.
        EXPECT_EQ(KS7_AddTransformation(h, &t), 0);
        return t.key;
    }
    void Pairs(uint16_t h, uint32_t owner, int n) {
        for (int i = 0; i < n; ++i) {
            KS7_CONTROLPOINTPAIR p{};
            p.ownerKey = owner;
            std::strcpy(p.point1.id, "P");
            std::strcpy(p.point2.id, "Q");
            ASSERT_EQ(KS7_AddControlPointPair(h, &p), 0);
        }
    }
};

TEST_F(TrafoSetF, TheEstimateCountsThePairsOfTheSetsTransformations) {
    // A create that fails is taken as a set already there: it is removed and created anew, so that
    // pairs stored earlier cannot add to the counts.
    if (KS7_CreateWorkDbTrafoSet(0) != 0) {
        ASSERT_EQ(KS7_RemoveWorkDbTrafoSet(0), 0);
        ASSERT_EQ(KS7_CreateWorkDbTrafoSet(0), 0);
    }
    const uint32_t a = Transformation(0, "A"), b = Transformation(0, "B"), other = Transformation(0, "O");
    Pairs(0, a, 15);
    Pairs(0, b, 6);
    Pairs(0, other, 40);   // another transformation's
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "S");
    // Expected count: 15 of a plus 6 of b is 21; counting a twice would give 36.
    set.refKey3 = a;
    set.refKey4 = b;
    set.refKey5 = a;   // named twice, counted once
    ASSERT_EQ(KS7_AddTransformationSet(0, &set), 0);
    KS7_TRANSFORMATIONSET empty{};
    std::strcpy(empty.name, "E");
    ASSERT_EQ(KS7_AddTransformationSet(0, &empty), 0);
    uint32_t size = 0;
    ASSERT_EQ(KS7_GetSizeOfTrafoSet(0, &size, 0, set.key), 0);
    EXPECT_EQ(size, 31000u);   // 21 pairs
    ASSERT_EQ(KS7_GetSizeOfTrafoSet(0, &size, 0, empty.key), 0);
    // A set that names no transformation still has a size above zero.
    EXPECT_EQ(size, 11264u);
    EXPECT_EQ(KS7_GetSizeOfTrafoSet(0, &size, 0, set.key + 100), 3346);
    EXPECT_EQ(KS7_GetSizeOfTrafoSet(0, &size, 0, a), 3346);   // a transformation, no set
}

TEST_F(TrafoSetF, OpeningReadsTheFirstSetAndWhatItNames) {
    KS7_ELLIPSOID e{};
    std::strcpy(e.name, "GRS");
    e.stamp = 1;
    ASSERT_EQ(KS7_AddEllipsoid(handle, &e), 0);
    KS7_PROJECTION p{};
    std::strcpy(p.name, "UTM");
    p.kind = 4;
    p.parameters[0] = 33;
    ASSERT_EQ(KS7_AddProjection(handle, &p), 0);
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "SET");
    // The keys exist only once both records are added, so the set is stored last.
    set.refKey1 = e.key;
    set.refKey2 = p.key;
    ASSERT_EQ(KS7_AddTransformationSet(handle, &set), 0);
    ASSERT_EQ(KS7_Close(handle), 0);

    // Buffers of a context are cleared at its release; the open fills them again.
    uint16_t h = 0;
    ASSERT_EQ(KS7_Open(&entry, &h, 'E'), 0);
    // Selected first, since the current context is read next.
    ASSERT_EQ(KS7_SelectProject(h), 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    EXPECT_EQ(c->transformationSetRow.rec.key, set.key);
    EXPECT_STREQ(c->transformationSetRow.rec.name, "SET");
    EXPECT_EQ(c->ellipsoidRow.key, e.key);
    EXPECT_STREQ(c->ellipsoidRow.name, "GRS");
    EXPECT_EQ(c->projectionRow.key, p.key);
    EXPECT_EQ(c->projectionRow.parameters[0], 33);
    // The set names neither model, so their rows keep key 0.
    EXPECT_EQ(c->geoidModelRow.key, 0u);
    EXPECT_EQ(c->lgrmModelRow.key, 0u);
    // The fixture's old handle was closed above; it takes over the open one.
    handle = h;
}

}  // namespace
