// Lookups on a table that does not open: a missing table file holds no record (3347 or
// 3346), a damaged one answers the open's own failure and is never taken for empty.
#include "access/KS7_PointRead.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "access_fixture.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct OpenErrorsF : AccessF {
    // Writes one point "A1" into table 1 and closes the project.
    std::string WritePointAndClose() {
        EXPECT_EQ(KS7_CreateTable(1), 0);
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        b = KS7_POINTBUFFER{};
        EXPECT_EQ(KS7_MakePointKey(b.pointKeyText, "A1", 0, 0), 0);
        b.flags = KS7_POINT_ABSTRACT;
        KS7_CurrentContext()->tables[1].recKind = 0;
        EXPECT_EQ(KS7_TblInsert(&KS7_CurrentContext()->tables[1], KS7_FieldList(28)), 0);
        std::string path = BSS::OS::NativePath(KS7_TableFileName(1));
        EXPECT_EQ(KS7_Close(handle), 0);
        return path;
    }
    void Reopen() {
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        ASSERT_EQ(KS7_SelectProject(handle), 0);
        KS7_SetProjectMode(0);
    }
    uint32_t FindA1() {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{};
        std::strcpy(rec.abstractPoint.pointId, "A1");
        uint32_t r = KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0);
        if (r == 0) KS7_FreeBlobPointCombi(handle, &rec);
        return r;
    }
    uint32_t ReadFirst() {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        uint32_t r = KS7_ReadPoint(28, handle, &rec, &pos, 3, 0);
        if (r == 0) KS7_FreeBlobPointCombi(handle, &rec);
        return r;
    }
};

}  // namespace

TEST_F(OpenErrorsF, MissingTableReadsAsNoRecord) {
    ASSERT_FALSE(std::filesystem::exists(BSS::OS::NativePath(KS7_TableFileName(1))));
    KS7_SetProjectMode(0);
    EXPECT_EQ(FindA1(), 3347u);
    EXPECT_EQ(ReadFirst(), 3346u);
}

TEST_F(OpenErrorsF, IntactTableFindsItsPoint) {
    WritePointAndClose();
    Reopen();
    EXPECT_EQ(FindA1(), 0u);
    EXPECT_EQ(ReadFirst(), 0u);
}

// Cut to 100 bytes (less than its header block), or its header block overwritten.
class DamagedTableF : public OpenErrorsF, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedTableF, AnswersTheOpensFailure) {
    std::string path = WritePointAndClose();
    if (GetParam()) {
        std::filesystem::resize_file(path, 100);
    } else {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::string junk(1024, '\xA5');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    Reopen();
    const uint32_t find = FindA1();
    EXPECT_NE(find, 0u);
    EXPECT_NE(find, 3347u);
    EXPECT_EQ(find, KS7_OpenTable(1));   // the same failure again, unchanged
    const uint32_t read = ReadFirst();
    EXPECT_NE(read, 0u);
    EXPECT_NE(read, 3346u);
    EXPECT_EQ(read, find);
}

INSTANTIATE_TEST_SUITE_P(TruncatedOrOverwritten, DamagedTableF, ::testing::Bool());
