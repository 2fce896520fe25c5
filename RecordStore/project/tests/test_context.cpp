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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <iterator>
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

// A selection resets the code-list lists: a block descriptor a read set and the reserved
// byte's count are bound afresh, to the then current context, at the lists' next use; a
// selection followed by no code-list access binds nothing.
TEST_F(ContextF, CodeListListsAreBoundAfreshAtTheirFirstUseAfterASelection) {
    const uint16_t a = CreateAndOpen("A"), b = CreateAndOpen("B");
    struct CaseT {
        int32_t type;
        const KS7_FORMATROW* rows;
        int32_t n;
        void* (*member)(KS7_PROJECT*);
    } cases[] = {
#define KS7_X_CASE(code, Struct, member, format) \
    {code, format, int32_t(std::size(format)), [](KS7_PROJECT* c) -> void* { return &c->member; }},
        KS7_CODELIST_BUFFERS(KS7_X_CASE)
#undef KS7_X_CASE
    };
    uint8_t foreign[8];
    for (const CaseT& k : cases) {
        for (uint16_t next : {a, b}) {
            ASSERT_EQ(KS7_SelectProject(next), 0);
            // A read's leftovers: every block descriptor points elsewhere with another count.
            KS7_FIELD* list = KS7_FieldList(k.type);
            for (int32_t i = 0; i < k.n; ++i)
                if (k.rows[i].letter == 'B') list[i] = KS7_FIELD{'B', 'N', 'N', 0, 7, 0, 0, foreign};
            const uint64_t binds = KS7_CodeListBinds();
            for (int i = 0; i < 3; ++i) ASSERT_EQ(KS7_SelectProject(next), 0);
            EXPECT_EQ(KS7_FieldList(28), KS7_FieldList(28));
            EXPECT_EQ(KS7_CodeListBinds(), binds) << "selections of the current project and other lists bind nothing";
            list = KS7_FieldList(k.type);
            EXPECT_EQ(KS7_CodeListBinds(), binds + 1);
            KS7_FIELD fresh[64];
            ASSERT_LT(k.n, int32_t(std::size(fresh)));
            KS7_BuildFieldList(k.rows, k.n, k.member(KS7_CurrentContext()), fresh);
            for (int32_t i = 0; i < k.n; ++i) {
                EXPECT_EQ(list[i].value, fresh[i].value) << "type " << k.type << " field " << i;
                const KS7_FORMATROW& row = k.rows[i];
                if (row.letter == 'B' && row.length == 1 && row.offset == KS7_NO_MEMBER) {
                    EXPECT_EQ(list[i].length, 1) << "type " << k.type << ": the reserved byte's count";
                }
            }
            EXPECT_EQ(KS7_FieldList(k.type), list);
            EXPECT_EQ(KS7_CodeListBinds(), binds + 1) << "bound once per selection";
        }
    }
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

// The id registry is shared by every process of the store. While one process runs, the
// starts of others leave it in place, however often they start, use it and end: the ids it
// handed out stay its own. (A start once removed it whenever no handle had it open at that
// instant.) Each child below is such a start: the store set up anew, a work database of its
// own looked up, so that the child writes the registry too.
TEST_F(ContextF, TheIdRegistryOutlivesTheStartsOfOtherProcesses) {
    KS7_JOB e{};
    std::strcpy(e.name, "A");
    std::strcpy(e.baseName, "A");
    e.attrB = 1;
    ASSERT_EQ(KS7_Create(&e), 0);
    const uint16_t id = e.id;
    ASSERT_NE(id, 0);
    const std::string path = KS7_RegistryPath();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    for (int round = 0; round < 20; ++round) {
        TempDirC other;
        const pid_t pid = ::fork();
        if (pid == 0) {
            KS7_SetInitialised(false);
            bool ok = KS7_Init(0) == 0 && KS7_SetWorkDB(other.Dir().c_str()) == 0;
            KS7_JOB b{};
            std::strcpy(b.name, "B");
            std::strcpy(b.baseName, "B");
            b.attrB = 1;
            ok = ok && KS7_Create(&b) == 0 && b.id != 0;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << round;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0) << round;
        EXPECT_EQ(after.st_ino, before.st_ino) << round;
        // The project keeps the id this process gave it.
        ASSERT_EQ(KS7_RefreshProjectList(1), 0);
        KS7_JOB* list = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(KS7_LookupWorkDb(&list, &count), 0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list->id, id) << round;
    }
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
