// The record catalogue against the test's own transcription: index definitions of every
// table, the version records, the lists of the version row and the id registry; every
// table with definitions is created with them and passes the tree check.
#include "records/KS7_Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

// "key:type" per definition, composite segments as [type@field+...].
std::string Describe(const KS7_INDEXDEF* d) {
    // "none" keeps a table without definitions, such as 17, apart from table 11, whose list exists
    // but is empty and gives "".
    if (!d) return "none";
    std::string s;
    for (int i = 0; i < 21 && d[i].keyNo; ++i) {
        if (!s.empty()) s += ";";
        s += std::to_string(d[i].keyNo) + ":" + std::to_string(d[i].keyType);
        // Key type 8 is a composite key. Its segments run up to type 31, so "4:8=[5@4+7@7]" reads
        // as key 4 made of field 4 as type 5, then field 7 as type 7.
        if (d[i].keyType == 8) {
            s += "=[";
            const KS7_SEGMENT* g = d[i].segments;
            for (int k = 0; g && k < 10 && g[k].type != 31; ++k) {
                if (k) s += "+";
                s += std::to_string(g[k].type) + "@" + std::to_string(g[k].field);
                // The text leaves out these two values, so they are checked here for every
                // segment.
                EXPECT_EQ(g[k].maxLen, 0);
                EXPECT_EQ(g[k].descending, 0);
            }
            s += "]";
        } else {
            EXPECT_EQ(d[i].segments, nullptr);
        }
    }
    return s;
}

// Writes each descriptor as letter(key type, index kind, length, key number) up to 'E'. A key type
// of 78 is the character 'N', printed as a number.
std::string DescribeList(const KS7_FIELD* f) {
    std::string s;
    for (int i = 0; i < 64; ++i) {
        s += char(f[i].type);
        if (f[i].type == 'E') break;
        s += "(" + std::to_string(f[i].keyType) + "," + char(f[i].dup) + "," +
             std::to_string(f[i].length) + "," + std::to_string(f[i].keyNo) + ")";
    }
    return s;
}

}  // namespace

// The texts keep the order of the definition arrays, which need not be by key number: table 3
// lists key 3 before key 2.
TEST(Catalogue, IndexDefinitionsOfEveryTable) {
    const std::map<int, std::string> expected = {
        {0, "1:0"},
        {1, "1:0;2:0;3:7;4:8=[5@4+7@7];5:24"},
        {2, "1:0"},
        {3, "3:7;2:8=[5@0+7@1]"},
        {4, "1:0;2:5;3:10;4:7;5:0;6:0;7:5;8:7"},
        {5, "1:8=[22@0+5@2];2:5;3:8=[5@0+5@3+5@4];4:0;5:5;6:7"},
        {6, "1:0;2:5;4:0;5:7;6:5"},
        {7, "1:0;2:5;3:5;4:5;5:5;6:5;7:5"},
        {8, "1:5;2:7"},
        {9, "1:0"},
        {10, "1:5;2:8=[5@0+0@4+5@2];3:8=[5@0+7@6]"},
        {11, ""},
        {12, "1:10"},
        {13, "1:5;2:8=[5@0+7@6]"},
        {14, "1:5;2:8=[22@0+5@2];3:7"},
        {15, "1:8=[5@1+10@3+5@4];2:8=[5@1+10@2];3:5"},
        {16, "1:0;2:7;3:7;4:8=[5@2+7@3];5:5;6:8=[5@0+5@2];7:8=[5@16+22@6+0@0]"},
        {17, "none"},
        {18, "1:0"},
        {19, "1:0"},
        {20, "1:8=[5@0+7@1];2:0;3:0;4:5;5:5;6:7;7:7;8:8=[5@0+5@1]"},
        {21, "1:0;2:0;3:10"},
        {22, "none"},
        {23, "1:5"},
    };
    for (const auto& [table, text] : expected) EXPECT_EQ(Describe(KS7_IndexDefs(table)), text) << table;
    EXPECT_EQ(KS7_IndexDefs(18), KS7_IndexDefs(19));   // one array serves both
    // Describe stops at the first key number 0, so key 5, the last entry, has to drop out while
    // the four before it stay the same.
    EXPECT_EQ(Describe(KS7_IndexDefsTable1(false)), "1:0;2:0;3:7;4:8=[5@4+7@7]");
}

// The comparison covers all 40 bytes, so everything outside bytes 0 and 2 and the date at 16 must
// be zero. The 12 copied bytes are the 11 characters of the date and its terminator.
TEST(Catalogue, VersionRecords) {
    for (int i = 0; i < 5; ++i) {
        uint8_t want[40] = {};
        want[0] = i == 4 ? 1 : 4;
        want[2] = 1;
        std::memcpy(want + 16, "May  8 2015", 12);
        EXPECT_EQ(std::memcmp(KS7_VersionRecord(i), want, 40), 0) << i;
    }
    EXPECT_EQ(KS7_VersionRecord(5), nullptr);
}

TEST(Catalogue, ListsOfTheVersionRowAndTheIdRegistry) {
    KS7_TYPEVERSION row;
    // Eight rows and the end marker.
    KS7_FIELD list[9];
    KS7_BuildFieldList(KS7_FORMAT_TYPEVERSION, 8, &row, list);
    EXPECT_EQ(DescribeList(list),
              "P(5,D,0,1)N(78,N,0,0)N(78,N,0,0)N(78,N,0,0)N(78,N,0,0)N(78,N,0,0)N(78,N,0,0)B(78,N,0,0)E");
    EXPECT_EQ(list[0].value, &row.type);
    // Field 0 is the type, so version byte 5 is bound to field 6.
    EXPECT_EQ(list[6].value, &row.version[5]);
    EXPECT_EQ(list[7].value, nullptr);
    EXPECT_EQ(DescribeList(KS7_RegistryFolderList()), "S(0,U,240,1)E");
    EXPECT_EQ(DescribeList(KS7_RegistryEntryList()), "S(0,D,240,2)U(10,D,0,3)U(78,N,0,0)U(78,N,0,0)E");
    EXPECT_EQ(KS7_RegistryFolderList()[0].value, KS7_RegistryFolderBuffer());
    EXPECT_EQ(KS7_RegistryEntryList()[3].value, &KS7_RegistryEntryBuffer()->kind);
}

TEST(Catalogue, TypesTablesAndTags) {
    struct Row { int type, table, tag; };
    const Row rows[] = {{5, 0, 20}, {28, 1, 0}, {9, 16, 50}, {11, 16, 51}, {61, 4, 57},
                        {42, 8, -1}, {80, 23, -1}, {55, 2, 29}, {33, 3, 26}, {46, 12, 43}};
    for (const auto& r : rows) {
        ASSERT_NE(KS7_RecordType(r.type), nullptr) << r.type;
        // The coordinate-system table passed here matters only to types kept in it, as the two
        // checks of type 36 below show; code-list type 15 gives 6 regardless.
        EXPECT_EQ(KS7_TableOfType(r.type, 18), r.table) << r.type;
        EXPECT_EQ(KS7_RecordType(r.type)->tag, r.tag) << r.type;
    }
    EXPECT_EQ(KS7_TableOfType(36, 19), 19);
    EXPECT_EQ(KS7_TableOfType(36, 18), 18);
    EXPECT_EQ(KS7_TableOfType(15, 18), 6);
    EXPECT_EQ(KS7_TableOfType(3, 18), KS7_NO_TABLE);
    // 81 is the last code in the range, yet it has no catalogue row.
    EXPECT_EQ(KS7_RecordType(81), nullptr);
    uint8_t t[8];
    ASSERT_EQ(KS7_TypesOfTable(18, t), 7);
    EXPECT_EQ(t[0], 23);
    EXPECT_EQ(t[6], 40);
}

// Creates each table on disk from its definitions, so a list that the table layer refuses fails
// here even if its text is as expected.
TEST(Catalogue, EveryTableWithDefinitionsIsCreatedWithThemAndPassesTheCheck) {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ks7catXXXXXX";
    // mkdtemp writes the final name into its argument, which therefore has to be a writable,
    // terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    std::string dir = buf.data();
    for (int n = 0; n < 24; ++n) {
        const KS7_INDEXDEF* defs = KS7_IndexDefs(n);
        if (!defs) continue;
        KS7_TABLE t;
        std::string path = dir + "/T." + std::to_string(n);
        ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0) << n;
        // The pairs are assigned while the table is still new, and a key of 0 ends them.
        for (auto* a = KS7_KeyTreeAssignments(n); (*a)[0]; ++a)
            ASSERT_EQ(KS7_TblAssignKeyTree(&t, (*a)[0], (*a)[1]), 0) << n;
        // keyTypes is indexed by key number, not by position in the list.
        for (int i = 0; defs[i].keyNo; ++i) EXPECT_EQ(t.keyTypes[defs[i].keyNo], defs[i].keyType) << n;
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(&t, &rep), 0) << n << ": " << rep.message;
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    // With an error code, a failed removal does not throw and leaves the test result alone.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
