// The record catalogue, the index definitions, the version records and the id-registry
// lists.
#include "records/KS7_Records.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <array>
#include <cstring>

namespace {

// CL and CS stand in the table column of kTypes for types without a fixed table number there:
// KS7_TableOfType turns CL into 6 and CS into the table its caller passes in. The short names only
// keep the rows narrow.
constexpr int8_t CL = KS7_TABLE_CODELIST;
constexpr int8_t CS = KS7_TABLE_COORDSYS;
constexpr int16_t NT = KS7_NO_TAG;

// code, table, tag, read key, position block.
constexpr KS7_RECORDTYPE kTypes[] = {
    {2, KS7_TABLE_PROJECTLIST, NT, 0, 2},
    {5, 0, 20, 1, 5},
    {6, 1, 0, 0, 28},
    {7, 1, 0, 0, 28},
    {9, 16, 50, 19, 9},
    {11, 16, 51, 19, 11},
    {12, 10, 52, 19, 12},
    {14, CL, 3, 19, 14},
    {15, CL, 4, 19, 14},
    {17, CL, 5, 19, 14},
    {20, CS, 16, 1, 40},
    {21, CS, 17, 1, 40},
    {22, CS, 18, 1, 40},
    {23, CS, 19, 1, 40},
    {28, 1, 0, 1, 28},
    {32, CS, 25, 1, 40},
    {33, 3, 26, 3, 33},
    {36, CS, 30, 1, 40},
    {40, CS, 36, 1, 40},
    {41, 10, 40, 19, 41},
    {42, 8, NT, 19, 42},
    {43, 9, 39, 19, 43},
    {44, 11, 41, 19, 44},
    {45, 12, 42, 19, 45},
    {46, 12, 43, 19, 46},
    {47, 12, 44, 19, 47},
    {48, 13, NT, 19, 48},
    {49, 14, 46, 19, 49},
    {50, 14, 47, 19, 49},
    {52, 15, 48, 19, 52},
    {53, 15, 49, 19, 52},
    {54, 12, 53, 19, 54},
    {55, 2, 29, 19, 55},
    {56, 20, 54, 0, 56},
    {57, 20, 55, 0, 57},
    {60, 4, 56, 0, 60},
    {61, 4, 57, 0, 61},
    {62, 4, 58, 0, 62},
    {63, 4, 59, 0, 63},
    {64, 4, 60, 0, 64},
    {65, 5, 61, 0, 65},
    {66, 5, 62, 0, 66},
    {67, 7, 63, 0, 67},
    {68, 7, 64, 0, 68},
    {80, 23, NT, 19, 80},
};

// Builds the reverse map from type code to row of kTypes at compile time, so a lookup needs no
// search. Every slot starts at -1 because 0 is a valid row: code 5 sits in the second row and
// gives 1, while code 3 has no row and stays -1. The rows may stand in any order, but each code
// must be below KS7_TYPE_COUNT, and the row numbers must fit int8_t.
constexpr std::array<int8_t, KS7_TYPE_COUNT> MakeIndex() {
    std::array<int8_t, KS7_TYPE_COUNT> a{};
    for (auto& v : a) v = -1;
    for (int i = 0; i < int(sizeof kTypes / sizeof kTypes[0]); ++i) a[kTypes[i].code] = int8_t(i);
    return a;
}
constexpr auto kTypeIndex = MakeIndex();

// Types of each table in the count-slot order of the table info.
struct TableTypesT {
    // The position of a code within types is its count slot, so reordering a row moves the counts
    // of its types. Tables 18 and 19 fill all seven places; a longer list needs a larger array
    // here and in the callers of KS7_TypesOfTable.
    int8_t table;
    uint8_t n;
    uint8_t types[7];
};
constexpr TableTypesT kTableTypes[] = {
    {0, 1, {5}},
    {1, 3, {6, 7, 28}},
    {2, 1, {55}},
    {3, 1, {33}},
    {4, 5, {60, 61, 62, 63, 64}},
    {5, 2, {65, 66}},
    {6, 3, {14, 15, 17}},
    {7, 2, {67, 68}},
    {8, 1, {42}},
    {9, 1, {43}},
    {10, 2, {41, 12}},
    {11, 1, {44}},
    {12, 4, {45, 46, 47, 54}},
    {13, 1, {48}},
    {14, 2, {49, 50}},
    {15, 2, {52, 53}},
    {16, 2, {9, 11}},
    {18, 7, {23, 22, 21, 20, 32, 36, 40}},
    {19, 7, {23, 22, 21, 20, 32, 36, 40}},
    {20, 2, {56, 57}},
    {23, 1, {80}},
};

// ---- Index definitions -----------------------------------------------------------------
constexpr KS7_SEGMENT Seg(uint8_t type, uint32_t field) {
    KS7_SEGMENT s{};
    s.type = type;
    s.field = field;
    return s;
}
constexpr KS7_SEGMENT End() { return KS7_SEGMENT{}; }

// The names give table and index number: kSeg1_4 belongs to index 4 of table 1, which points at it
// from kDefs1. Index definitions whose second value is 8 carry such a list, and the others have a
// null pointer there.
constexpr KS7_SEGMENT kSeg1_4[] = {Seg(5, 4), Seg(7, 7), End()};
constexpr KS7_SEGMENT kSeg3_2[] = {Seg(5, 0), Seg(7, 1), End()};
constexpr KS7_SEGMENT kSeg5_1[] = {Seg(22, 0), Seg(5, 2), End()};
constexpr KS7_SEGMENT kSeg5_3[] = {Seg(5, 0), Seg(5, 3), Seg(5, 4), End()};
constexpr KS7_SEGMENT kSeg10_2[] = {Seg(5, 0), Seg(0, 4), Seg(5, 2), End()};
constexpr KS7_SEGMENT kSeg10_3[] = {Seg(5, 0), Seg(7, 6), End()};
constexpr KS7_SEGMENT kSeg13_2[] = {Seg(5, 0), Seg(7, 6), End()};
constexpr KS7_SEGMENT kSeg14_2[] = {Seg(22, 0), Seg(5, 2), End()};
constexpr KS7_SEGMENT kSeg15_1[] = {Seg(5, 1), Seg(10, 3), Seg(5, 4), End()};
constexpr KS7_SEGMENT kSeg15_2[] = {Seg(5, 1), Seg(10, 2), End()};
constexpr KS7_SEGMENT kSeg16_4[] = {Seg(5, 2), Seg(7, 3), End()};
constexpr KS7_SEGMENT kSeg16_6[] = {Seg(5, 0), Seg(5, 2), End()};
constexpr KS7_SEGMENT kSeg16_7[] = {Seg(5, 16), Seg(22, 6), Seg(0, 0), End()};
constexpr KS7_SEGMENT kSeg20_1[] = {Seg(5, 0), Seg(7, 1), End()};
constexpr KS7_SEGMENT kSeg20_8[] = {Seg(5, 0), Seg(5, 1), End()};

// Closes every definition list. Real indexes are numbered from 1, so number 0 marks the end. The
// numbers in a list may have gaps or stand out of order: table 3 has index 3 before index 2 and no
// index 1.
constexpr KS7_INDEXDEF kEnd{0, 0, nullptr};
constexpr KS7_INDEXDEF kDefs0[] = {{1, 0, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs1[] = {{1, 0, nullptr}, {2, 0, nullptr}, {3, 7, nullptr},
                                   {4, 8, kSeg1_4}, {5, 24, nullptr}, kEnd};
// Repeats kDefs1 without index 5. A change to one of the first four indexes of table 1 must be
// made in both lists.
constexpr KS7_INDEXDEF kDefs1NoKey5[] = {{1, 0, nullptr}, {2, 0, nullptr}, {3, 7, nullptr},
                                         {4, 8, kSeg1_4}, kEnd};
constexpr KS7_INDEXDEF kDefs2[] = {{1, 0, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs3[] = {{3, 7, nullptr}, {2, 8, kSeg3_2}, kEnd};
constexpr KS7_INDEXDEF kDefs4[] = {{1, 0, nullptr}, {2, 5, nullptr}, {3, 10, nullptr},
                                   {4, 7, nullptr}, {5, 0, nullptr}, {6, 0, nullptr},
                                   {7, 5, nullptr}, {8, 7, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs5[] = {{1, 8, kSeg5_1}, {2, 5, nullptr}, {3, 8, kSeg5_3},
                                   {4, 0, nullptr}, {5, 5, nullptr}, {6, 7, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs6[] = {{1, 0, nullptr}, {2, 5, nullptr}, {4, 0, nullptr},
                                   {5, 7, nullptr}, {6, 5, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs7[] = {{1, 0, nullptr}, {2, 5, nullptr}, {3, 5, nullptr},
                                   {4, 5, nullptr}, {5, 5, nullptr}, {6, 5, nullptr},
                                   {7, 5, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs8[] = {{1, 5, nullptr}, {2, 7, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs9[] = {{1, 0, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs10[] = {{1, 5, nullptr}, {2, 8, kSeg10_2}, {3, 8, kSeg10_3}, kEnd};
// Table 11 has a list with no index in it, which differs from the null pointer that tables 17 and
// 22 have in kDefs.
constexpr KS7_INDEXDEF kDefs11[] = {kEnd};
constexpr KS7_INDEXDEF kDefs12[] = {{1, 10, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs13[] = {{1, 5, nullptr}, {2, 8, kSeg13_2}, kEnd};
constexpr KS7_INDEXDEF kDefs14[] = {{1, 5, nullptr}, {2, 8, kSeg14_2}, {3, 7, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs15[] = {{1, 8, kSeg15_1}, {2, 8, kSeg15_2}, {3, 5, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs16[] = {{1, 0, nullptr}, {2, 7, nullptr}, {3, 7, nullptr},
                                    {4, 8, kSeg16_4}, {5, 5, nullptr}, {6, 8, kSeg16_6},
                                    {7, 8, kSeg16_7}, kEnd};
constexpr KS7_INDEXDEF kDefs18[] = {{1, 0, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs20[] = {{1, 8, kSeg20_1}, {2, 0, nullptr}, {3, 0, nullptr},
                                    {4, 5, nullptr}, {5, 5, nullptr}, {6, 7, nullptr},
                                    {7, 7, nullptr}, {8, 8, kSeg20_8}, kEnd};
constexpr KS7_INDEXDEF kDefs21[] = {{1, 0, nullptr}, {2, 0, nullptr}, {3, 10, nullptr}, kEnd};
constexpr KS7_INDEXDEF kDefs23[] = {{1, 5, nullptr}, kEnd};

// The position is the table number, so the null pointers for 17 and 22 must stay to keep the later
// tables in place. Tables 18 and 19 share one list, as they also hold the same record types.
constexpr const KS7_INDEXDEF* kDefs[24] = {
    kDefs0,  kDefs1,  kDefs2,  kDefs3,  kDefs4,  kDefs5,  kDefs6,  kDefs7,
    kDefs8,  kDefs9,  kDefs10, kDefs11, kDefs12, kDefs13, kDefs14, kDefs15,
    kDefs16, nullptr, kDefs18, kDefs18, kDefs20, kDefs21, nullptr, kDefs23};

// ---- Key-to-tree assignments -------------------------------------------------------------
using PairT = uint8_t[2];
// Each pair is a key number and the tree it uses, and {0, 0} ends the list. The two numbers need
// not agree: kA7 puts key 19 on tree 1 and moves keys 1 to 6 up to trees 2 to 7, and in kA14 keys
// 2 and 3 share tree 2.
constexpr PairT kA1[] = {{1, 1}, {3, 3}, {4, 4}, {5, 5}, {0, 0}};
constexpr PairT kA11[] = {{1, 1}, {0, 0}};
constexpr PairT kA3[] = {{2, 2}, {3, 3}, {0, 0}};
constexpr PairT kA4[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 0}};
constexpr PairT kA5[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}};
constexpr PairT kA6[] = {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {0, 0}};
constexpr PairT kA7[] = {{19, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {0, 0}};
constexpr PairT kA8[] = {{1, 1}, {2, 2}, {0, 0}};
constexpr PairT kA14[] = {{1, 1}, {2, 2}, {3, 2}, {0, 0}};
constexpr PairT kA16[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {0, 0}};
constexpr PairT kA20[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {0, 0}};
constexpr PairT kNone[] = {{0, 0}};

// The position is the table number, but the number in a list's name is not always its table: kA5
// serves tables 5, 10, 15 and 21, and kA11 serves 2, 9, 12 and 23 while table 11 itself has kNone.
// Changing a list therefore changes all tables that use it.
constexpr const PairT* kAssign[24] = {
    kNone, kA1,  kA11, kA3,  kA4,  kA5,  kA6,   kA7,  kA8,   kA11, kA5,  kNone,
    kA11,  kA8,  kA14, kA5,  kA16, kNone, kNone, kNone, kA20, kA5,  kNone, kA11};

// ---- Version records ----------------------------------------------------------------------
struct VersionRecordsT {
    uint8_t bytes[5][KS7_VERSION_RECORD_SIZE] = {};
    // The bytes between the encoded number and offset 16, and those after the text, stay zero from
    // the member initialiser. KS7_BUILD_DATE with its closing zero must fit into what
    // KS7_VERSION_RECORD_SIZE leaves after the first 16 bytes. The last record has a number of its
    // own.
    VersionRecordsT() {
        for (int i = 0; i < 5; ++i) {
            BSS::UTI::EncodeU32(bytes[i], i == 4 ? 0x00010001u : 0x00010004u);
            std::memcpy(bytes[i] + 16, KS7_BUILD_DATE, std::strlen(KS7_BUILD_DATE) + 1);
        }
    }
};
const VersionRecordsT kVersions;

// ---- Process-wide state -------------------------------------------------------------------
uint8_t g_reservedByte = 0;
uint8_t g_geometryRefresh = 0;
uint8_t g_geometryRefreshAll = 0;

char g_registryFolder[KS7_REGISTRY_PATH_MAX + 10] = {};
KS7_REGISTRYENTRY g_registryEntry;
// One descriptor more than the format has rows, here and in the entry list, because
// KS7_BuildFieldList adds a closing one.
KS7_FIELD g_registryFolderList[2];
KS7_FIELD g_registryEntryList[5];
struct RegistryListsT {
    RegistryListsT() {
        KS7_BuildFieldList(KS7_FORMAT_REGISTRY_FOLDER, 1, g_registryFolder, g_registryFolderList);
        KS7_BuildFieldList(KS7_FORMAT_REGISTRY_ENTRY, 4, &g_registryEntry, g_registryEntryList);
    }
};

}  // namespace

// The formats (rows: letter, key type, index kind, length, key number, member).
const KS7_FORMATROW KS7_FORMAT_TYPEVERSION[8] = {
    {'P', 5, 'D', 0, 1, offsetof(KS7_TYPEVERSION, type)},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 0},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 1},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 2},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 3},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 4},
    {'N', 'N', 'N', 0, 0, offsetof(KS7_TYPEVERSION, version) + 5},
    {'B', 'N', 'N', 0, 0, KS7_NO_MEMBER},
};
const KS7_FORMATROW KS7_FORMAT_REGISTRY_FOLDER[1] = {
    {'S', 0, 'U', KS7_REGISTRY_PATH_MAX, 1, 0},
};
const KS7_FORMATROW KS7_FORMAT_REGISTRY_ENTRY[4] = {
    {'S', 0, 'D', KS7_REGISTRY_PATH_MAX, 2, offsetof(KS7_REGISTRYENTRY, name)},
    {'U', 10, 'D', 0, 3, offsetof(KS7_REGISTRYENTRY, workDbId)},
    {'U', 'N', 'N', 0, 0, offsetof(KS7_REGISTRYENTRY, projectId)},
    {'U', 'N', 'N', 0, 0, offsetof(KS7_REGISTRYENTRY, kind)},
};

// The range test must come before the index is read. The result points into the constant
// catalogue, so callers neither free nor change it, and null means an unknown type.
const KS7_RECORDTYPE* KS7_RecordType(int32_t type) {
    if (type < 0 || type >= KS7_TYPE_COUNT || kTypeIndex[type] < 0) return nullptr;
    return &kTypes[kTypeIndex[type]];
}

bool KS7_IsCoordSysType(int32_t type) {
    auto* r = KS7_RecordType(type);
    return r && r->table == KS7_TABLE_COORDSYS;
}

bool KS7_IsCodeListType(int32_t type) {
    auto* r = KS7_RecordType(type);
    return r && r->table == KS7_TABLE_CODELIST;
}

// The two markers are resolved before the test for negative tables, so that test sees only the
// remaining values. For example, type 15 gives 6 whatever coordTable is, type 23 gives 18 or 19 as
// the caller passes it, and type 33 gives 3. coordTable is returned unchecked.
int32_t KS7_TableOfType(int32_t type, int32_t coordTable) {
    auto* r = KS7_RecordType(type);
    if (!r) return KS7_NO_TABLE;
    if (r->table == KS7_TABLE_CODELIST) return 6;
    if (r->table == KS7_TABLE_COORDSYS) return coordTable;
    if (r->table < 0) return KS7_NO_TABLE;
    return r->table;
}

// Writes only as many codes as it returns, at most seven, and the caller's array must have room
// for them. Table 4 gives 5 and the codes 60 to 64; a table without a row, such as 21, gives 0 and
// leaves the array untouched.
int32_t KS7_TypesOfTable(int32_t table, uint8_t* types) {
    for (const auto& t : kTableTypes) {
        if (t.table != table) continue;
        for (int i = 0; i < t.n; ++i) types[i] = t.types[i];
        return t.n;
    }
    return 0;
}

// Sets where the values of an already built list live, so one list can move from buffer to buffer
// without a rebuild. The reserved rows remembered for the list are dropped first, since they
// described its former binding. A null base gives the member rows null values instead of offsets
// from null.
void KS7_BindFieldList(const KS7_FORMATROW* rows, int32_t n, void* base, KS7_FIELD* list) {
    KS7_ForgetReservedRows(list);
    auto* b = static_cast<uint8_t*>(base);
    for (int32_t i = 0; i < n; ++i) {
        const auto& r = rows[i];
        if (r.letter == 'B' && r.length == 1 && r.offset == KS7_NO_MEMBER) {
            // A read may have left another count in the reserved block's descriptor.
            list[i].value = &g_reservedByte;
            list[i].length = 1;
        } else if (r.letter == 'B') {
            list[i].value = nullptr;   // set by the write or read that uses the block
        } else
            list[i].value = (b && r.offset != KS7_NO_MEMBER) ? b + r.offset : nullptr;
    }
}

// The output must hold n + 1 descriptors: the four rows of the registry entry need a list of five.
// Binding comes last because it fills in the values that the loop leaves null.
void KS7_BuildFieldList(const KS7_FORMATROW* rows, int32_t n, void* base, KS7_FIELD* out) {
    for (int32_t i = 0; i < n; ++i) {
        const auto& r = rows[i];
        out[i] = KS7_FIELD{r.letter, r.keyType, r.dup, 0, r.length, r.keyNo, 0, nullptr};
    }
    // The 'E' descriptor closes the list. KS7_BindFieldList works on the n rows only and never
    // touches it.
    out[n] = KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    KS7_BindFieldList(rows, n, base, out);
}

KS7_FIELD* KS7_RegistryFolderList() {
    // The function-local static builds both registry lists once, on the first call, even when
    // threads arrive together.
    static RegistryListsT built;
    return g_registryFolderList;
}
KS7_FIELD* KS7_RegistryEntryList() {
    // Called for its effect only: it makes sure that the entry list has been built too.
    KS7_RegistryFolderList();
    return g_registryEntryList;
}
char* KS7_RegistryFolderBuffer() { return g_registryFolder; }
KS7_REGISTRYENTRY* KS7_RegistryEntryBuffer() { return &g_registryEntry; }

const KS7_INDEXDEF* KS7_IndexDefs(int32_t table) {
    // Null comes back both for a number out of range and for a table without definitions. Table 1
    // gets the list with index 5 here; KS7_IndexDefsTable1 offers the choice.
    return table >= 0 && table < 24 ? kDefs[table] : nullptr;
}
const KS7_INDEXDEF* KS7_IndexDefsTable1(bool withKey5) { return withKey5 ? kDefs1 : kDefs1NoKey5; }

const uint8_t (*KS7_KeyTreeAssignments(int32_t table))[2] {
    // Unlike KS7_IndexDefs this never returns null: an unknown table gets the empty list, so a
    // caller can loop to the {0, 0} pair without a test.
    return table >= 0 && table < 24 ? kAssign[table] : kNone;
}

const uint8_t* KS7_VersionRecord(int32_t index) {
    return index >= 0 && index < 5 ? kVersions.bytes[index] : nullptr;
}

// Reserved one-byte blocks of all bound lists point at this same byte, so a value stored through
// one list shows up in the others.
uint8_t* KS7_ReservedByte() { return &g_reservedByte; }

// The two flags are independent: both start at 0, and neither setter changes the other.
void KS7_SetGeometryRefresh(uint8_t value) { g_geometryRefresh = value; }
void KS7_SetGeometryRefreshAll(uint8_t value) { g_geometryRefreshAll = value; }
uint8_t KS7_GetGeometryRefresh() { return g_geometryRefresh; }
uint8_t KS7_GetGeometryRefreshAll() { return g_geometryRefreshAll; }
