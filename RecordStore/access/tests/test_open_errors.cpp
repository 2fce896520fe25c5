// Lookups on a table that does not open: a missing table file holds no record (3347 or
// 3346), a damaged one answers the open's own failure and is never taken for empty.
#include "access/KS7_PointRead.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_MeasurementData.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "access_fixture.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace {

std::string Bytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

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
    // Fills the first leaf of key keyNo in the table file with 0xA5 and writes the file back:
    // the leaf's offset (0 when the file has none), the damaged bytes in *bad.
    size_t DamageLeafOfKey(const std::string& path, uint8_t keyNo, std::string* bad) {
        *bad = Bytes(path);
        size_t leaf = 0;
        for (size_t at = 1024; at + 1024 <= bad->size() && !leaf; at += 1024)
            if ((*bad)[at + 12] == 0 && (*bad)[at + 13] == 0 && (*bad)[at + 14] != 0 && uint8_t((*bad)[at + 19]) == keyNo)
                leaf = at;
        if (!leaf) return 0;
        for (size_t i = 0; i < 1024; ++i) (*bad)[leaf + i] = '\xA5';
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(bad->data(), 1, bad->size(), f);
        std::fclose(f);
        return leaf;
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

// A table that opens but whose leaf of the read's index, or of the record images, does not
// decode: the read answers 3334, never "no record" (which would end a walk as if the points
// ended there).
TEST_F(OpenErrorsF, DamagedLeafFailsTheRead) {
    const std::string path = WritePointAndClose();
    const std::string good = Bytes(path);
    for (int key : {1, 19}) {
        SCOPED_TRACE(key);
        // Leaves: level 0 (bytes 12-13) with entries (count at 14); the first entry's key
        // number is byte 19.
        size_t leaf = 0;
        for (size_t at = 1024; at + 1024 <= good.size() && !leaf; at += 1024)
            if (good[at + 12] == 0 && good[at + 13] == 0 && good[at + 14] != 0 && uint8_t(good[at + 19]) == key)
                leaf = at;
        ASSERT_NE(leaf, 0u);
        std::string bad = good;
        for (size_t i = 0; i < 1024; ++i) bad[leaf + i] = '\xA5';
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bad.data(), 1, bad.size(), f);
        std::fclose(f);
        Reopen();
        EXPECT_EQ(ReadFirst(), 3334u);
        ASSERT_EQ(KS7_Close(handle), 0);
    }
}

// A point insert whose id look-up meets a damaged leaf of the id index answers the damage
// (3334): never "no such id", after which the insert would go on into the damaged tree.
TEST_F(OpenErrorsF, DamagedIdIndexFailsThePointInsert) {
    const std::string path = WritePointAndClose();
    std::string bad;
    const size_t leaf = DamageLeafOfKey(path, 1, &bad);
    ASSERT_NE(leaf, 0u);
    Reopen();
    KS7_POINTCOMBI combi{};
    std::strcpy(combi.abstractPoint.pointId, "B1");
    EXPECT_EQ(KS7_AddPointCombi(handle, &combi, nullptr, nullptr), 3334);
    EXPECT_EQ(combi.abstractPoint.key, 0u);
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "B1");
    EXPECT_EQ(KS7_AddAbstractPoint(handle, &ap), 3334);
    EXPECT_EQ(ap.key, 0u);
    ASSERT_EQ(KS7_Close(handle), 0);
    EXPECT_EQ(Bytes(path).substr(leaf, 1024), bad.substr(leaf, 1024));   // the damaged leaf left as it was
}

// A point insert that names a record number the record-number index cannot tell about
// (its leaf is damaged) answers the damage (3334): a slot that cannot be read is not free.
TEST_F(OpenErrorsF, DamagedNumberIndexFailsAnInsertOfAGivenNumber) {
    const std::string path = WritePointAndClose();
    Reopen();
    KS7_POINTCOMBI a1{};
    KS7_POSITION pos{};
    std::strcpy(a1.abstractPoint.pointId, "A1");
    ASSERT_EQ(KS7_FindPointCombi(handle, &a1, &pos, 6, 1, 0), 0u);
    const uint32_t key = a1.abstractPoint.key;
    KS7_FreeBlobPointCombi(handle, &a1);
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_NE(key, 0u);
    std::string bad;
    const size_t leaf = DamageLeafOfKey(path, 19, &bad);
    ASSERT_NE(leaf, 0u);
    Reopen();
    KS7_POINTCOMBI combi{};
    std::strcpy(combi.abstractPoint.pointId, "B1");
    combi.abstractPoint.key = key + 1;
    EXPECT_EQ(KS7_AddPointCombi(handle, &combi, nullptr, nullptr), 3334);
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "B1");
    ap.key = key + 1;
    EXPECT_EQ(KS7_AddAbstractPoint(handle, &ap), 3334);
    ASSERT_EQ(KS7_Close(handle), 0);
    EXPECT_EQ(Bytes(path).substr(leaf, 1024), bad.substr(leaf, 1024));   // the damaged leaf left as it was
}

// A project opened for reading reads its points and leaves every file as it was: no
// version table, no header written back; creating a table is refused.
TEST_F(OpenErrorsF, OpenedForReadingWritesNothing) {
    const std::string path = WritePointAndClose();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(folder)) before[e.path().string()] = Bytes(e.path().string());
    ASSERT_EQ(KS7_OpenForReading(&entry, &handle, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    KS7_SetProjectMode(0);
    EXPECT_EQ(FindA1(), 0u);
    EXPECT_EQ(ReadFirst(), 0u);
    EXPECT_EQ(KS7_CreateTable(23), KS7_RC_CREATE_FAILED);
    ASSERT_EQ(KS7_Close(handle), 0);
    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(folder)) after[e.path().string()] = Bytes(e.path().string());
    EXPECT_TRUE(before == after);
    // Opened for writing, the same read registers the point type (the version table).
    Reopen();
    EXPECT_EQ(ReadFirst(), 0u);
    ASSERT_EQ(KS7_Close(handle), 0);
    EXPECT_TRUE(std::filesystem::exists(path.substr(0, path.size() - 2) + "23"));
}

// A project opened for reading and then allowed to write (a writer shares it) writes again:
// its tables reopen read-write, a table can be created and a read registers its type.
TEST_F(OpenErrorsF, AllowedWritesAfterReading) {
    const std::string path = WritePointAndClose();
    ASSERT_EQ(KS7_OpenForReading(&entry, &handle, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    KS7_SetProjectMode(0);
    EXPECT_EQ(ReadFirst(), 0u);
    ASSERT_EQ(KS7_AllowProjectWrites(handle), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    EXPECT_EQ(ReadFirst(), 0u);
    KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
    b = KS7_POINTBUFFER{};
    ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, "B2", 0, 0), 0);
    b.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_OpenTable(1), 0);
    KS7_CurrentContext()->tables[1].recKind = 0;
    EXPECT_EQ(KS7_TblInsert(&KS7_CurrentContext()->tables[1], KS7_FieldList(28)), 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    EXPECT_TRUE(std::filesystem::exists(path.substr(0, path.size() - 2) + "23"));
}

namespace {
int g_storeCalls = 0;
int32_t CountingStore(const void*, const void*, KS7_MDBREQUEST* request) {
    ++g_storeCalls;
    std::strcpy(request->extension, "GPS");
    request->offset = 64;
    return 0;
}
}  // namespace

// A point with raw observations on a project opened for reading: the insert fails before
// the store callback could append the observations beside the job's files.
TEST_F(OpenErrorsF, ReadOnlyProjectHandsNoMeasurementDataToTheStore) {
    WritePointAndClose();
    void* words[3] = {reinterpret_cast<void*>(&CountingStore), nullptr, nullptr};
    KS7_SetCallbackWords(words);
    g_storeCalls = 0;
    ASSERT_EQ(KS7_OpenForReading(&entry, &handle, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    KS7_SetProjectMode(0);
    const int data = 1;
    KS7_POINTCOMBI pc{};
    std::strcpy(pc.abstractPoint.pointId, "G1");
    pc.techPoint.classA = 2;
    EXPECT_NE(KS7_AddPointCombi(handle, &pc, &data, nullptr), 0);
    EXPECT_EQ(g_storeCalls, 0);
    KS7_SetCallbackWords(nullptr);
    ASSERT_EQ(KS7_Close(handle), 0);
}

// The work database's transformation set lives in a context of its folder: a job opened for
// reading there, open or closed again, does not make the set read-only.
TEST_F(OpenErrorsF, ReadingAJobLeavesTheWorkDatabaseWritable) {
    WritePointAndClose();
    ASSERT_EQ(KS7_OpenForReading(&entry, &handle, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    EXPECT_EQ(ReadFirst(), 0u);
    ASSERT_EQ(KS7_CreateWorkDbTrafoSet(0), 0);
    ASSERT_EQ(KS7_RemoveWorkDbTrafoSet(0), 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_CreateWorkDbTrafoSet(0), 0);
    EXPECT_EQ(KS7_RemoveWorkDbTrafoSet(0), 0);
}

namespace {

// A table of code instances (type 49, table 14): `count` instances of owners 1 .. count,
// written and the project closed; the table file's path.
struct CodeInstancesF : OpenErrorsF {
    std::string WriteInstancesAndClose(uint32_t count) {
        EXPECT_EQ(KS7_CreateTable(14), 0);
        for (uint32_t owner = 1; owner <= count; ++owner) AddCodeInstance(1, owner, 7);
        std::string path = BSS::OS::NativePath(KS7_TableFileName(14));
        EXPECT_EQ(KS7_Close(handle), 0);
        return path;
    }
    // The leaf whose entries belong to index `key` (level 0 at bytes 12-13, an entry count at
    // 14, the first entry's key number at 19); 0 when there is none.
    static size_t LeafOf(const std::string& table, int key) {
        for (size_t at = 1024; at + 1024 <= table.size(); at += 1024)
            if (table[at + 12] == 0 && table[at + 13] == 0 && table[at + 14] != 0 && uint8_t(table[at + 19]) == key)
                return at;
        return 0;
    }
    static void Overwrite(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The owners a walk along the record numbers reads, and the code it ends with.
    std::pair<uint32_t, uint32_t> Walk() {
        KS7_CODEINSTANCE rec{};
        KS7_POSITION pos{0, KS7_KEY_RECORDS};
        uint32_t n = 0;
        uint32_t r = KS7_ReadRecord(49, handle, &rec, &pos, 3, 0);
        for (; r == 0 && n < 1000; r = KS7_ReadRecord(49, handle, &rec, &pos, 1, 0)) ++n;
        return {n, r};
    }
};

}  // namespace

// Damage that a read or a look-up meets on the way is damage (3334), never "no record" or
// "no such key": a walk would end there as if the records ended, a look-up would report the
// record as absent. Record images or the index of a generic record type are damaged; the
// sequential read, the find by key, the find by a field key and the look-up by key answer
// 3334, while a record that is simply absent still answers its miss.
TEST_F(CodeInstancesF, DamageMetOnTheWayIsNotTheEnd) {
    const std::string path = WriteInstancesAndClose(200);
    const std::string good = Bytes(path);
    Reopen();
    const std::pair<uint32_t, uint32_t> intact = Walk();
    EXPECT_EQ(intact, std::make_pair(200u, uint32_t(KS7_RC_NO_RECORD)));
    uint32_t missing = 999;
    EXPECT_EQ(KS7_FindByKey(49, &missing), KS7_RC_RECORD_NOT_FOUND);
    ASSERT_EQ(KS7_Close(handle), 0);

    for (int key : {KS7_KEY_RECORDS, 2}) {
        SCOPED_TRACE(key);
        const size_t leaf = LeafOf(good, key);
        ASSERT_NE(leaf, 0u);
        std::string bad = good;
        std::fill(bad.begin() + leaf, bad.begin() + leaf + 1024, '\xA5');
        Overwrite(path, bad);
        Reopen();
        const std::pair<uint32_t, uint32_t> walk = Walk();
        if (key == KS7_KEY_RECORDS) {
            EXPECT_LT(walk.first, 200u);
            EXPECT_EQ(walk.second, uint32_t(KS7_RC_INVALID));
        }
        // A look-up by key of a record on the damaged leaf, and the find by the owner key.
        bool damagedLookUp = false;
        for (uint32_t k = 1; k <= 200 && !damagedLookUp; ++k) {
            uint32_t at = k;
            const uint16_t r = KS7_FindByKey(49, &at);
            EXPECT_TRUE(r == 0 || r == KS7_RC_INVALID) << k << ": " << r;
            damagedLookUp = r == KS7_RC_INVALID;
        }
        EXPECT_EQ(damagedLookUp, key == KS7_KEY_RECORDS);
        bool damagedFind = false;
        for (uint32_t owner = 1; owner <= 200 && !damagedFind; ++owner) {
            KS7_CODEINSTANCE rec{};
            rec.parentKind = 1;
            rec.parentKey = owner;
            KS7_POSITION pos{};
            const uint32_t r = KS7_FindRecord(49, handle, &rec, &pos, 82, 1, 0);  // key 2
            EXPECT_TRUE(r == 0 || r == KS7_RC_INVALID) << owner << ": " << r;
            damagedFind = r == KS7_RC_INVALID;
        }
        EXPECT_TRUE(damagedFind);
        ASSERT_EQ(KS7_Close(handle), 0);
    }
}

// The code-list test of the point and feature filters walks the owner's code instances: a
// damaged index there is damage (3334), not "no code" (3347), which would drop the point
// from a code filter without a word.
TEST_F(CodeInstancesF, CodeListsOnDamagedInstancesAreDamage) {
    const std::string path = WriteInstancesAndClose(200);
    const std::string good = Bytes(path);
    const uint32_t descriptor[1] = {7};
    auto test = [&](uint32_t owner) { return KS7_TestCodeLists(1, owner, 0, nullptr, 1, descriptor); };
    Reopen();
    for (uint32_t owner : {1u, 100u, 200u}) EXPECT_EQ(test(owner), 0) << owner;
    EXPECT_EQ(test(999), KS7_RC_RECORD_NOT_FOUND);
    ASSERT_EQ(KS7_Close(handle), 0);
    std::string bad = good;
    const size_t leaf = LeafOf(good, 2);
    ASSERT_NE(leaf, 0u);
    std::fill(bad.begin() + leaf, bad.begin() + leaf + 1024, '\xA5');
    Overwrite(path, bad);
    Reopen();
    int damaged = 0;
    for (uint32_t owner = 1; owner <= 200; ++owner) {
        const uint16_t r = test(owner);
        EXPECT_TRUE(r == 0 || r == KS7_RC_INVALID) << owner << ": " << r;
        damaged += r == KS7_RC_INVALID;
    }
    EXPECT_GT(damaged, 0);
    // A table that does not open at all is damage too.
    ASSERT_EQ(KS7_Close(handle), 0);
    bad.resize(100);
    Overwrite(path, bad);
    Reopen();
    EXPECT_EQ(test(1), KS7_RC_INVALID);
}
