// Record store, record layer: the record catalogue, the stored formats as constant rows,
// the index definitions of the project tables, the built-in version records and the
// descriptor lists of the id registry.
//
// A format is a constant array of rows {letter, key-type byte, index kind, length, key
// number, offset of its member}. A KS7_FIELD list is derived from it and bound to a
// buffer base; the table layer does every byte of the stored record. The record signature
// of the table layer covers letter, key-type byte, index kind and key number, so each
// format must match its stored records exactly.
#pragma once

#include "table/KS7_Table.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------
// Record-layer return codes.
enum : uint16_t {
    KS7_RC_OK = 0,
    KS7_RC_NOT_PROVIDED = 5,
    KS7_RC_CREATE_FAILED = 3328,
    KS7_RC_NO_PROJECT = 3329,
    KS7_RC_ALREADY_OPEN = 3330,
    KS7_RC_NOT_FOUND = 3331,
    KS7_RC_EXISTS = 3332,
    KS7_RC_EMPTY = 3333,
    KS7_RC_INVALID = 3334,
    KS7_RC_BAD_STRING = 3335,
    KS7_RC_BAD_SELECTOR = 3337,
    KS7_RC_INIT_ARG = 3338,
    KS7_RC_RANGE = 3339,
    KS7_RC_TAKEN = 3340,
    KS7_RC_BAD_PATH = 3343,
    KS7_RC_RECORD_LOCK = 3344,
    KS7_RC_NO_RECORD = 3346,
    KS7_RC_RECORD_NOT_FOUND = 3347,
    KS7_RC_DISK_FULL = 3348,
    KS7_RC_CLOSE_FAILED = 3349,
    KS7_RC_RELATIONS = 3350,
    KS7_RC_NULL = 3351,
    KS7_RC_UNKNOWN_FORMAT = 3352,
    KS7_RC_BAD_PARAM = 3353,
    KS7_RC_NO_MEMORY = 3354,
    KS7_RC_NOT_INITIALISED = 3356,
    KS7_RC_ACCESS_DENIED = 3363,
    KS7_RC_PATH_NOT_FOUND = 3364,
    KS7_RC_NO_KEYS = 3367,
    KS7_RC_SCAN_LIMIT = 3368,
    KS7_RC_OTHER_VERSION = 3369,
    // The journal an interrupted commit left beside a project's files fails its checks (or
    // is cut short): it is not applied, and the project does not open.
    KS7_RC_JOURNAL_DAMAGED = 3371,
    // Another process has the project open in a way that excludes this open (a writer, or
    // readers while this one would write) for longer than the busy time.
    KS7_RC_IN_USE = 3372,
};

// ---------------------------------------------------------------------------------------
// Catalogue.
constexpr int32_t KS7_TYPE_COUNT = 82;    // record types 0..81
constexpr int32_t KS7_TABLE_COUNT = 28;   // table numbers 0..27
constexpr int32_t KS7_NO_TABLE = -1;
constexpr int32_t KS7_TABLE_CODELIST = -2;  // the context's code-list table (6)
constexpr int32_t KS7_TABLE_COORDSYS = -3;  // the context's coordinate-system table (18/19)
constexpr int32_t KS7_TABLE_PROJECTLIST = -4;  // type 2: the project list
constexpr int16_t KS7_NO_TAG = -1;

struct KS7_RECORDTYPE {
    uint8_t code;
    int8_t table;     // table number, or one of the KS7_TABLE_* kinds
    int16_t tag;      // kind byte of its stored records, KS7_NO_TAG when never compared
    uint8_t readKey;  // read key a freshly prepared context gives the type, 0 none
    uint8_t posBlock; // record type whose position block the type uses
};

// The catalogue row of a record type, or nullptr for a code without a type.
const KS7_RECORDTYPE* KS7_RecordType(int32_t type);
// Table number of a type (code-list types 6, coordinate-system types coordTable);
// KS7_NO_TABLE for a type without a table.
int32_t KS7_TableOfType(int32_t type, int32_t coordTable);
// Record types of a table in count-slot order of the table info (up to 7); the count.
int32_t KS7_TypesOfTable(int32_t table, uint8_t* types);
bool KS7_IsCoordSysType(int32_t type);
bool KS7_IsCodeListType(int32_t type);

// ---------------------------------------------------------------------------------------
// Formats.
constexpr uint32_t KS7_NO_MEMBER = 0xFFFFFFFFu;

struct KS7_FORMATROW {
    uint8_t letter;
    uint8_t keyType;   // 'N', or the key type of the index it feeds (0 for a string key)
    uint8_t dup;       // 'N', 'D' or 'U'
    uint16_t length;
    uint8_t keyNo;
    uint32_t offset;   // offset of its member in the buffer, KS7_NO_MEMBER for none
    // 'B' rows of a blob member: offset names its pointer member, lengthOffset its u16
    // length member; KS7_NO_MEMBER for a block without a member.
    uint32_t lengthOffset = KS7_NO_MEMBER;
};

// Fills out[0..n] with the descriptors of rows bound to base, ending with 'E' (out holds
// n + 1 entries). A row without member, a blob row, or a null base, gets a null value
// pointer; the reserved one-byte block gets the process-wide zero byte.
void KS7_BuildFieldList(const KS7_FORMATROW* rows, int32_t n, void* base, KS7_FIELD* out);
// Points the value pointers of an already built list at base (the end marker stays).
void KS7_BindFieldList(const KS7_FORMATROW* rows, int32_t n, void* base, KS7_FIELD* list);

// Version row (record type 80, table 23).
struct KS7_TYPEVERSION {
    uint32_t type = 0;          // key 1
    uint8_t version[6] = {};    // bytes 0 and 1 of the version, then zeros
    uint8_t reserved[2] = {};
    uint32_t spare = 0;
};
extern const KS7_FORMATROW KS7_FORMAT_TYPEVERSION[8];

// Id registry records (table 21).
constexpr int32_t KS7_REGISTRY_PATH_MAX = 240;
struct KS7_REGISTRYENTRY {
    char name[250] = {};        // upper-case base name
    uint16_t workDbId = 0;
    uint16_t projectId = 0;
    uint16_t unused = 0;
    uint32_t kind = 0;          // 1 project, 2 code list (stored as 16 bits)
};
constexpr uint8_t KS7_REGISTRY_KIND_FOLDER = 34;
constexpr uint8_t KS7_REGISTRY_KIND_PROJECT = 35;
extern const KS7_FORMATROW KS7_FORMAT_REGISTRY_FOLDER[1];
extern const KS7_FORMATROW KS7_FORMAT_REGISTRY_ENTRY[4];
// The two process-wide lists of the id registry and their buffers (bound at start).
KS7_FIELD* KS7_RegistryFolderList();
KS7_FIELD* KS7_RegistryEntryList();
char* KS7_RegistryFolderBuffer();   // KS7_REGISTRY_PATH_MAX + 10 bytes
KS7_REGISTRYENTRY* KS7_RegistryEntryBuffer();

// ---------------------------------------------------------------------------------------
// Index definitions of tables 0..23 (nullptr for 17 and 22). Table 1's list has key 5 at
// index 4; KS7_IndexDefsTable1(false) gives the same list with key 5 switched off.
const KS7_INDEXDEF* KS7_IndexDefs(int32_t table);
const KS7_INDEXDEF* KS7_IndexDefsTable1(bool withKey5);

// Key-to-tree assignments of a new table: pairs {key, tree}, ending with {0, 0}.
const uint8_t (*KS7_KeyTreeAssignments(int32_t table))[2];

// ---------------------------------------------------------------------------------------
// Built-in version records 0..4 (40 bytes each).
constexpr int32_t KS7_VERSION_RECORD_SIZE = 40;
const uint8_t* KS7_VersionRecord(int32_t index);
constexpr const char* KS7_BUILD_DATE = "May  8 2015";

// The process-wide zero byte of the reserved one-byte blocks.
uint8_t* KS7_ReservedByte();
// Forgets the reserved descriptors found in list (KS7_ResetReservedBlocks): a binding, the
// only thing that points a list's descriptors at the zero byte or away from it, calls it.
void KS7_ForgetReservedRows(const KS7_FIELD* list);

// ---------------------------------------------------------------------------------------
// Process-wide geometry flags.
void KS7_SetGeometryRefresh(uint8_t value);
void KS7_SetGeometryRefreshAll(uint8_t value);
uint8_t KS7_GetGeometryRefresh();
uint8_t KS7_GetGeometryRefreshAll();
