// The record buffers of the catalogued formats in the project context: every list is
// bound to the current context's buffer, the point types share one list, and a selection
// of another project rebinds them.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace prjtest;

namespace {

struct BuffersF : ::testing::Test {
    RuntimeDirC runtime;
    TempDirC work;
    BuffersF() {
        EXPECT_TRUE(KS7_InitProcess(true));
        EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    }
    ~BuffersF() override { KS7_InitProcess(false); }

    uint16_t CreateAndOpen(const char* base) {
        KS7_JOB e{};
        std::strcpy(e.name, base);
        std::strcpy(e.baseName, base);
        e.attrB = 1;
        EXPECT_EQ(KS7_Create(&e), 0);
        uint16_t h = 0;
        EXPECT_EQ(KS7_Open(&e, &h, 'E'), 0);
        return h;
    }
};

// Each list's first field with a member points into its buffer in ctx.
void ExpectBoundTo(KS7_PROJECT* ctx) {
#define KS7_X_CHECK(type, Struct, member, format)                                             \
    {                                                                                         \
        KS7_FIELD* l = KS7_FieldList(type);                                                   \
        ASSERT_NE(l, nullptr) << type;                                                        \
        int i = 0;                                                                            \
        while (format[i].offset == KS7_NO_MEMBER || format[i].letter == 'B') ++i;             \
        EXPECT_EQ(l[i].value, reinterpret_cast<uint8_t*>(&ctx->member) + format[i].offset) << type; \
    }
    KS7_RECORD_BUFFERS(KS7_X_CHECK)
#undef KS7_X_CHECK
}

}  // namespace

TEST_F(BuffersF, ListsFollowTheSelectedProject) {
    uint16_t a = CreateAndOpen("A");
    uint16_t b = CreateAndOpen("B");
    ASSERT_EQ(KS7_SelectProject(a), 0);
    KS7_PROJECT* ca = KS7_CurrentContext();
    ASSERT_EQ(KS7_SelectProject(b), 0);
    KS7_PROJECT* cb = KS7_CurrentContext();
    ASSERT_NE(ca, cb);
    ExpectBoundTo(cb);
    ASSERT_EQ(KS7_SelectProject(a), 0);
    ExpectBoundTo(ca);
    EXPECT_EQ(KS7_FieldList(42)[0].value, ca->application.rec.applId);
    // Types 6, 7 and 28 read one point buffer through one list.
    EXPECT_EQ(KS7_FieldList(6), KS7_FieldList(28));
    EXPECT_EQ(KS7_FieldList(7), KS7_FieldList(28));
    EXPECT_EQ(KS7_FieldList(28)[0].value, ca->point.pointKeyText);
    // Block fields are left to the operations that use them.
    EXPECT_EQ(KS7_FieldList(28)[40].value, nullptr);
    EXPECT_EQ(KS7_Close(a), 0);
    EXPECT_EQ(KS7_Close(b), 0);
}
