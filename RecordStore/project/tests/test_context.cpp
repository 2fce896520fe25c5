// Project contexts: store initialisation, selection, the static pool and the heap, the
// binding of the descriptor lists to the current context, and the project mode.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace prjtest;

namespace {

struct ContextF : ::testing::Test {
    RuntimeDirC runtime;
    TempDirC work;
    ContextF() {
        EXPECT_TRUE(KS7_InitProcess(true));
        EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    }
    ~ContextF() override { KS7_InitProcess(false); }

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

int ChainLength() {
    int n = 0;
    for (KS7_PROJECT* c = KS7_WorkDb()->contexts; c; c = c->next) ++n;
    return n;
}

KS7_PROJECT* ContextOf(uint16_t h) {
    for (KS7_PROJECT* c = KS7_WorkDb()->contexts; c; c = c->next)
        if (c->handle == h) return c;
    return nullptr;
}

}  // namespace

TEST_F(ContextF, InitRefusesAnArgumentAndASecondInitChangesNothing) {
    EXPECT_EQ(KS7_Init(1), 3338);
    KS7_PROJECT* cur = KS7_CurrentContext();
    cur->readKeys[42] = 7;
    EXPECT_EQ(KS7_Init(0), 0);
    EXPECT_EQ(KS7_CurrentContext(), cur);
    EXPECT_EQ(cur->readKeys[42], 7u);
    EXPECT_EQ(cur->readKeys[33], 3u);   // the prepared defaults
    EXPECT_EQ(cur->readKeys[80], 19u);
    EXPECT_EQ(cur->pointOption, 1);
    EXPECT_EQ(cur->coordTable, 19u);
}

TEST_F(ContextF, SelectionOfHandleZeroOrAnUnknownHandleKeepsTheCurrentContext) {
    uint16_t h = CreateAndOpen("A");
    KS7_PROJECT* cur = KS7_CurrentContext();
    EXPECT_EQ(KS7_SelectProject(0), 3329);
    EXPECT_EQ(KS7_CurrentContext(), cur);
    EXPECT_EQ(KS7_SelectProject(uint16_t(h + 5)), 3329);
    EXPECT_EQ(KS7_CurrentContext(), cur);
    EXPECT_EQ(KS7_SelectProject(h), 0);
    uint16_t found = 9;
    EXPECT_EQ(KS7_SelectCodelist(h, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(KS7_SelectProjectOrWorkDb(h), 0);
    EXPECT_EQ(KS7_CurrentContext()->coordTable, 18u);
    EXPECT_EQ(KS7_SelectProjectOrWorkDb(0), 0);
    EXPECT_EQ(KS7_CurrentContext()->coordTable, 19u);
}

TEST_F(ContextF, TwoStaticContextsThenTheHeapAndWhatAClosedContextBecomes) {
    uint16_t a = CreateAndOpen("A"), b = CreateAndOpen("B"), c = CreateAndOpen("C");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ContextOf(a), KS7_StaticContext(0));
    EXPECT_EQ(ContextOf(b), KS7_StaticContext(1));
    KS7_PROJECT* heap = ContextOf(c);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->poolIndex, 0);
    EXPECT_EQ(ChainLength(), 3);
    EXPECT_EQ(KS7_Close(c), 0);            // the heap context is destroyed
    EXPECT_EQ(ChainLength(), 2);
    EXPECT_EQ(ContextOf(c), nullptr);
    EXPECT_TRUE(KS7_StaticInUse(0));
    EXPECT_EQ(KS7_Close(a), 0);            // a static one goes back to the pool
    EXPECT_FALSE(KS7_StaticInUse(0));
    EXPECT_TRUE(KS7_StaticInUse(1));
    EXPECT_EQ(ChainLength(), 1);
    uint16_t again = 0;
    KS7_JOB e{};
    std::strcpy(e.name, "A");
    std::strcpy(e.baseName, "A");
    ASSERT_EQ(KS7_Open(&e, &again, 'S'), 0);
    EXPECT_EQ(ContextOf(again), KS7_StaticContext(0));
    EXPECT_EQ(again, a);                   // the smallest free handle
}

TEST_F(ContextF, ARowReadAfterSelectingAnotherContextLandsInThatContext) {
    uint16_t a = CreateAndOpen("A"), b = CreateAndOpen("B");
    ASSERT_EQ(KS7_SelectProject(a), 0);
    KS7_PROJECT* ca = KS7_CurrentContext();
    ASSERT_EQ(KS7_CreateTable(23), 0);
    ca->versionRow = KS7_TYPEVERSION{};
    ca->versionRow.type = 77;
    ca->versionRow.version[0] = 4;
    ASSERT_EQ(KS7_TblInsert(&ca->tables[23], KS7_FieldList(80)), 0);
    ca->versionRow.type = 5;   // A's buffer now holds another value
    ASSERT_EQ(KS7_SelectProject(b), 0);
    KS7_PROJECT* cb = KS7_CurrentContext();
    ASSERT_NE(ca, cb);
    uint32_t key = 77;
    ASSERT_EQ(KS7_TblFind(&ca->tables[23], 1, &key, 5, 1), 0);
    ASSERT_EQ(KS7_TblReadCurrent(&ca->tables[23], KS7_FieldList(80)), 0);
    EXPECT_EQ(cb->versionRow.type, 77u);
    EXPECT_EQ(cb->versionRow.version[0], 4);
    EXPECT_EQ(ca->versionRow.type, 5u);
    // Selecting the current project again answers at once and keeps the binding.
    EXPECT_EQ(KS7_SelectProject(b), 0);
    EXPECT_EQ(KS7_FieldList(80)[0].value, &cb->versionRow.type);
}

namespace {

// A point list whose field 0 is the key text (as the point format has it).
KS7_FIELD* PointList(char* text) {
    static KS7_FIELD list[3];
    list[0] = KS7_FIELD{'S', 0, 'D', 0, 54, 1, 0, text};
    list[1] = KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    return list;
}

struct Table1 {
    TempDirC dir;
    KS7_TABLE t;
    char text[54] = {};
    Table1() {
        EXPECT_EQ(KS7_TblCreate(&t, dir.Path("P.X01").c_str(), 'E', 1, KS7_IndexDefsTable1(true)), 0);
        for (auto* a = KS7_KeyTreeAssignments(1); (*a)[0]; ++a) KS7_TblAssignKeyTree(&t, (*a)[0], (*a)[1]);
    }
    void Add(const char* key, bool withKey5) {
        std::strcpy(text, key);
        ASSERT_EQ(KS7_TblInsert(&t, PointList(text)), 0);
        if (!withKey5) return;
        t.keyNo = 5;
        t.keyPtr = text;
        t.recNo = t.curRecord;
        t.dataPtr = nullptr;
        t.dataLen = 0;
        ASSERT_EQ(KS7_TblAddKey(&t), 0);
    }
};

}  // namespace

TEST(ProjectMode, ConsistentKeyFiveKeepsModeFive) {
    Table1 p;
    p.Add("P1\n0\n1", true);
    p.Add("P2\n0\n1", true);
    p.Add("P1\n0\n1", true);
    EXPECT_EQ(KS7_DetermineProjectMode(&p.t, PointList(p.text)), 5u);
    EXPECT_NE(p.t.treeRoots[KS7_TreeOfKey(&p.t, 5)], 0u);
}

TEST(ProjectMode, ALastRecordMissingFromKeyFiveDropsTheTree) {
    Table1 p;
    p.Add("P1\n0\n1", true);
    p.Add("P2\n0\n1", false);
    int tree = KS7_TreeOfKey(&p.t, 5);
    ASSERT_GT(tree, 0);
    EXPECT_EQ(KS7_DetermineProjectMode(&p.t, PointList(p.text)), 1u);
    EXPECT_EQ(p.t.treeRoots[tree], 0u);
    KS7_CHECKREPORT rep;
    EXPECT_EQ(KS7_TblCheck(&p.t, &rep), 0) << rep.message;
}

TEST(ProjectMode, AnEmptyTableGivesModeFive) {
    Table1 p;
    EXPECT_EQ(KS7_DetermineProjectMode(&p.t, PointList(p.text)), 5u);
    EXPECT_EQ(KS7_GeometryTableForMode(5), 24u);
    EXPECT_EQ(KS7_GeometryTableForMode(1), 0u);
    EXPECT_TRUE(KS7_IsGeometryMode(1));
    EXPECT_FALSE(KS7_IsGeometryMode(9));
}

TEST_F(ContextF, TheIdRegistryLivesInTheRuntimeFolderAndIsRenewedUnlessHeld) {
    KS7_JOB e{};
    e.attrB = 1;
    ASSERT_EQ(KS7_Create(&e), 0);
    const std::string path = KS7_RegistryPath();
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(path.rfind(std::getenv("XDG_RUNTIME_DIR"), 0), 0u) << path;
    KS7_TABLE held;
    ASSERT_EQ(KS7_TblOpen(&held, path.c_str(), 'S', 1, KS7_IndexDefs(21)), 0);
    KS7_InitProcess(false);
    ASSERT_TRUE(KS7_InitProcess(true));
    EXPECT_TRUE(FileExists(path));   // another handle has it open: kept
    ASSERT_EQ(KS7_TblClose(&held), 0);
    KS7_InitProcess(false);
    ASSERT_TRUE(KS7_InitProcess(true));
    EXPECT_FALSE(FileExists(path));  // a new process start begins with a new registry
}

TEST_F(ContextF, ShutDownClosesOpenProjectsAndUnregistersThem) {
    uint16_t a = CreateAndOpen("A");
    CreateAndOpen("B");
    ASSERT_EQ(KS7_SelectProject(a), 0);
    ASSERT_EQ(KS7_CreateTable(9), 0);
    EXPECT_EQ(KS7_SharedTableCount(), 2);
    KS7_InitProcess(false);
    EXPECT_EQ(KS7_WorkDb()->contexts, nullptr);
    ASSERT_TRUE(KS7_InitProcess(true));
    EXPECT_EQ(KS7_SharedTableCount(), 0);
    EXPECT_FALSE(KS7_StaticInUse(0));
    EXPECT_FALSE(KS7_StaticInUse(1));
}
