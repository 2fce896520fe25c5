// Record store: the project entry, the work-database descriptor and the project context.
//
// Every record-layer operation selects the context of its project handle first and then
// works on the process-wide current context. Two contexts come from a static pool, more
// from the heap; the contexts of a work database form a chain. The field-descriptor lists
// are bound to the record buffers of the current context.
#pragma once

#include "project/KS7_JobLock.h"

#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_FilterBlocks.h"
#include "records/KS7_Formats.h"
#include "records/KS7_Records.h"
#include "table/KS7_Table.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------
// Project entry (the record buffer of record type 2).
struct KS7_RECTCORNER {
    double x = 0, y = 0, z = 0;
    uint32_t n = 0;
    uint8_t flag = 0;
};
struct KS7_RECTANGLE {
    uint8_t head[3] = {};
    KS7_RECTCORNER corner[2];
};

constexpr int32_t KS7_BASE_NAME_MAX = 64;     // characters
constexpr int32_t KS7_FOLDER_MAX = 170;       // characters, separator included

struct KS7_JOB {
    uint16_t id;
    uint16_t attrA;
    uint16_t attrB;
    uint16_t attrC;
    char name[97];
    char comment[193];
    char creator[97];
    char fieldParty[97];
    char client[97];
    char street[97];
    char mapReference[97];
    uint16_t attrD;
    float attrE;
    uint8_t attrF;
    uint8_t otsPointCount;
    uint8_t gpsPointCount;
    float attrG[8];
    double attrH;
    uint32_t attrI;
    char codeListName[97];
    double attrJ;
    char baseName[65];
    uint32_t attrK;
    uint32_t attrL;
    KS7_RECTANGLE rects[3];
    uint16_t formatDiffers;
    uint16_t versionDiffers;
    uint16_t subFolderFlag;
    char subFolderName[66];
    double timeStamp;
    uint16_t entryChanged;
    uint8_t tableStates[24];
    uint8_t moreStates[24];
    uint16_t attrM;
    uint32_t indexHeaderIds[5];
    KS7_JOB* next;
};
// What a project-list read hands out: the entry from id through the sub-folder name.
constexpr size_t KS7_JOB_PUBLIC_SIZE = offsetof(KS7_JOB, subFolderName) + sizeof(KS7_JOB::subFolderName);
static_assert(KS7_JOB_PUBLIC_SIZE == 1320, "project entry prefix");

// An all-zero entry.
void KS7_ClearJob(KS7_JOB* job);

enum : uint8_t { KS7_STATE_UNKNOWN = 0, KS7_STATE_MISSING = 1, KS7_STATE_CLOSED = 2, KS7_STATE_OPEN = 3 };
// The state of the geometry file X24 (table 24, shared by table 16) is kept in the first
// of the further state bytes: the table states reach only to table 23.
inline uint8_t& KS7_GeometryFileState(KS7_JOB& e) { return e.moreStates[0]; }

// ---------------------------------------------------------------------------------------
struct KS7_PROJECT;
struct KS7_JOURNAL;
namespace GMP {
class DataFileC;
class GeometryC;
class QuadTreeIndexC;
class QuadTreeSearchC;
}  // namespace GMP

// One entry of the spatial search list: a prepared quad-tree search, owned by the list
// (deleting it ends the search and frees it).
struct KS7_SPATIALSEARCHDELETE {
    void operator()(GMP::QuadTreeSearchC* search) const;
};
using KS7_SPATIALSEARCH = std::unique_ptr<GMP::QuadTreeSearchC, KS7_SPATIALSEARCHDELETE>;

// Header of one spatial index (a quad tree of the spatial-index file X22).
struct KS7_INDEXHEADER {
    uint32_t rootPosition = 0;
    uint8_t versionLow = 0;
    uint8_t versionHigh = 0;
    uint8_t kind = 0;
    uint8_t parameter = 0;
    uint8_t reserved = 0;
};
constexpr int32_t KS7_INDEX_SLOTS = 3;       // slots with a header
constexpr int32_t KS7_INDEX_TREE_SLOTS = 6;  // tree pointers of the context

// Work-database descriptor (process-wide).
struct KS7_WORKDB {
    char folder[KS7_FOLDER_MAX + 1] = {};
    uint16_t slotInUse = 0;
    uint16_t lastLoaded = 0xFFFF;
    struct SlotT {
        char folder[KS7_FOLDER_MAX + 1] = {};
        KS7_JOB* head = nullptr;
    } slots[3];
    KS7_JOB* list = nullptr;          // list in use
    void* codeListChain = nullptr;    // nothing adds code-list databases
    KS7_PROJECT* contexts = nullptr;  // chain of the project contexts
};
KS7_WORKDB* KS7_WorkDb();

// A caller's read position.
struct KS7_POSITION {
    uint32_t recNo = 0;
    uint16_t keyNo = 0;
};

// A context's position block of one record type (272 bytes).
struct KS7_POSITIONBLOCK {
    uint8_t key[256];
    uint32_t recNo;
    uint16_t keyNo;
    uint32_t direction;
    uint32_t reserved;
};
static_assert(sizeof(KS7_POSITIONBLOCK) == 272, "position block");

// Record buffers of the context, one per catalogued structure: X(type, struct, member, format).
#define KS7_RECORD_BUFFERS(X)                                                        \
    KS7_RECORD_BUFFERS_POINTS_RESULTS(X)                                             \
    X(80, KS7_TYPEVERSION, versionRow, KS7_FORMAT_TYPEVERSION)                       \
    KS7_COORDSYS_BUFFERS(X)                                                          \
    KS7_CODE_BUFFERS(X)
// Every format with a list; KS7_CODELIST_BUFFERS (records/KS7_CodeRecords.h) are the
// project's own code-list buffers, to which the lists bind unless codeListBuffers[i] is set.
#define KS7_ALL_FORMATS(X) KS7_RECORD_BUFFERS(X) KS7_CODELIST_BUFFERS(X)

// ---------------------------------------------------------------------------------------
// The project context.
struct KS7_PROJECT {
    KS7_PROJECT();
    ~KS7_PROJECT();
    KS7_PROJECT(const KS7_PROJECT&) = delete;
    KS7_PROJECT& operator=(const KS7_PROJECT&) = delete;

    // Clears every group; releases nothing but table files left open.
    void init();
    // Destroys the loaded quad trees (unsaved), empties the geometry cache to slot 0 and
    // closes and releases the geometry data file and the spatial-index data file.
    void releaseGeometryFiles();

    uint16_t handle = 0;
    char workDbFolder[KS7_FOLDER_MAX + 1] = {};
    char baseName[69] = {};
    uint16_t subFolderFlag = 0;
    char subFolderName[66] = {};      // holds a 64-character base name (sub-folder layout)
    uint16_t openFlag = 0;
    uint16_t securityMode = 3;
    uint32_t openMode = 'E';
    // Opened for reading only: tables open read-only, no table is created and reads register
    // no type version, so the job's files stay byte-identical.
    uint8_t readOnly = 0;
    // The lock on the project's file that tells every other process this one has the
    // project open, for reading or for writing (project/KS7_JobLock.h). Declared before the
    // tables, it goes after them: a table closed by the context's end writes under it.
    KS7_JOBLOCK jobLock;
    KS7_TABLE tables[24];
    KS7_TABLE* tableHandles[KS7_TABLE_COUNT] = {};
    // The geometry data file of tables 16 and 24 (X24) and the spatial-index data file of
    // table 22 (X22); the context holds one reference to each.
    GMP::DataFileC* geometryFile = nullptr;
    KS7_POSITIONBLOCK positions[KS7_TYPE_COUNT] = {};
    GMP::DataFileC* spatialIndexFile = nullptr;
    KS7_INDEXHEADER indexHeaders[KS7_INDEX_SLOTS] = {};
    GMP::QuadTreeIndexC* quadTrees[KS7_INDEX_TREE_SLOTS] = {};
    // The spatial search list (the geometry cache): groups of three entries, one group per
    // spatial find, entry 0 to 2 the searches of its areas in slot order or null.
    std::vector<KS7_SPATIALSEARCH> geometryCache = std::vector<KS7_SPATIALSEARCH>(3);
    uint32_t coordTable = 19;
    uint32_t codeListTable = 6;
    KS7_JOB entry = {};
#define KS7_X_MEMBER(type, Struct, member, format) Struct member;
    KS7_RECORD_BUFFERS(KS7_X_MEMBER)
    void* codeListBuffers[3] = {};
    KS7_CODELIST_BUFFERS(KS7_X_MEMBER)
#undef KS7_X_MEMBER
    KS7_FILTERS filters;              // filter blocks and read options (all off)
    uint32_t readKeys[KS7_TYPE_COUNT] = {};
    uint32_t projectMode = 0;
    uint16_t pointOption = 0;
    uint8_t typeFlags[KS7_TYPE_COUNT] = {};
    uint16_t versionRegistered[81] = {};
    KS7_PROJECT* next = nullptr;

    // Storage transactions of the project (project/KS7_Commit.h): the journal of its files,
    // the running transactions, and what the context held when the journal's epoch began
    // (a rollback puts it back).
    KS7_JOURNAL* journal = nullptr;
    uint32_t transactionDepth = 0;
    struct EpochStateT {
        KS7_JOB entry = {};
        KS7_INDEXHEADER indexHeaders[KS7_INDEX_SLOTS] = {};
        uint8_t typeFlags[KS7_TYPE_COUNT] = {};
        uint16_t versionRegistered[81] = {};
    } epochState;
    // A commit of the running epoch failed after it had dropped what it could not save (a
    // spatial index): every later commit of the epoch fails, and only its rollback ends it.
    uint8_t epochFailed = 0;
    // Ends a running epoch (rolled back) and frees the journal object.
    void releaseJournal();

    // Pool bookkeeping: 0 heap, 1 or 2 the static instance.
    uint8_t poolIndex = 0;
};

// Whether table n of the context refuses writes: a project opened for reading keeps its own
// tables as they are, but table 19 is the work database's transformation set, which the
// project only hosts.
inline bool KS7_RefusesWrites(const KS7_PROJECT* c, int32_t n) { return c->readOnly && n != 19; }

// The descriptor list of a catalogued record type (bound to the current context), or
// nullptr when the type has none yet. Types 6 and 7 answer the point list of type 28.
KS7_FIELD* KS7_FieldList(int32_t type);

// ---------------------------------------------------------------------------------------
// Process state.
// The current context, asked for by every read (so the look-up is inline).
extern KS7_PROJECT* g_ks7CurrentContext;
inline KS7_PROJECT* KS7_CurrentContext() { return g_ks7CurrentContext; }
// Makes ctx current and binds the lists to it.
void KS7_MakeCurrent(KS7_PROJECT* ctx);
KS7_PROJECT* KS7_StaticContext(int32_t index);
bool KS7_StaticInUse(int32_t index);
bool KS7_IsInitialised();
void KS7_SetInitialised(bool on);

uint16_t KS7_Init(int32_t flag);
uint16_t KS7_SetupProcessState();
void KS7_BindRecordBuffers(KS7_PROJECT* ctx);
void KS7_BindCodeListBuffers(KS7_PROJECT* ctx);
// How often the code-list lists were bound to a context (a cost count for tests).
uint64_t KS7_CodeListBinds();
void KS7_PrepareProjectContext(KS7_PROJECT* ctx, const KS7_WORKDB* workDb);
void KS7_SetDefaultSecurityLevel(uint32_t level);
uint32_t KS7_GetDefaultSecurityLevel();
// The id registry's path (the private runtime folder, else the work-database folder).
const char* KS7_RegistryPath();
// The system's error number of the last failed update of the id registry on this thread
// (EIO when the call gave none), 0 after one that succeeded: a failure of the registry is
// named as such, not as one of the job folder it was updated for.
int KS7_RegistryFailure();
void KS7_NoteRegistryFailure(int err);
// Gives up the hold on the id registry that KS7_Init takes for the process (shut-down): a
// later start may renew the registry when no other process holds it.
void KS7_ReleaseRegistryHold();
// One use of the id registry (its opening or creation, the look-ups and inserts of an id
// assignment, its closing) at a time across the processes of the store: a write lock on the
// first byte of the registry's lock file, taken on a descriptor of the use's own and given
// up with it. Without the lock a second process opened the registry while the first was
// creating it, failed, and left every project of its folder without an id.
class KS7_RegistryUseT {
public:
    KS7_RegistryUseT();
    ~KS7_RegistryUseT();
    KS7_RegistryUseT(const KS7_RegistryUseT&) = delete;
    KS7_RegistryUseT& operator=(const KS7_RegistryUseT&) = delete;

private:
    int m_fd = -1;
};

uint16_t KS7_AllocProjectContext(KS7_WORKDB* workDb, KS7_PROJECT** out);
// Unlinks a context from the chain, returns it to the pool or destroys it, and makes the
// chain head (or static instance 0) current.
void KS7_ReleaseProjectContext(KS7_PROJECT* ctx);
// Whether the store is initialised, and whether the code-list lists wait to be bound to the
// current context (KS7_FieldList binds them; every selection sets it).
extern bool g_ks7Initialised;
extern bool g_ks7CodeListsUnbound;
// After every selection the code-list table is reset and the code-list lists wait to be bound:
// they are bound when next asked for, so that reads of other types pay nothing for it.
inline void KS7_AfterSelect() {
    g_ks7CurrentContext->codeListTable = 6;
    g_ks7CodeListsUnbound = true;
}
// KS7_SelectProject of a handle that is 0 or names another context than the current one.
uint16_t KS7_SelectOtherProject(uint16_t handle);
// Makes the context of handle current; the current one's (every read of a walk selects its
// own project) is taken inline.
inline uint16_t KS7_SelectProject(uint16_t handle) {
    if (handle == 0 || handle != g_ks7CurrentContext->handle) return KS7_SelectOtherProject(handle);
    KS7_AfterSelect();
    return g_ks7Initialised ? 0 : KS7_RC_NOT_INITIALISED;
}
uint16_t KS7_SelectProjectOrWorkDb(uint16_t handle);
uint16_t KS7_SelectCodelist(uint16_t handle, uint16_t* found);
uint16_t KS7_FindWorkDbContext(KS7_PROJECT** out);
uint16_t KS7_GetProjectEntry(uint16_t handle, KS7_JOB* out);
uint32_t KS7_GetProjectMode();
uint32_t KS7_GetGeometryTableOfProject();
uint32_t KS7_GeometryTableForMode(uint32_t mode);
bool KS7_IsGeometryMode(uint32_t value);
// flag 0: mode 1; else the determination on table 1 of the current context.
void KS7_SetProjectMode(int32_t flag);
// The determination on an open table 1: pointList is the point descriptor list whose
// field 0 holds the point key text (nullptr: the catalogue's, when it has one). Returns
// the mode (5, or 1 after dropping tree 5).
uint32_t KS7_DetermineProjectMode(KS7_TABLE* table1, const KS7_FIELD* pointList);
uint16_t KS7_SetPointOption(uint16_t handle, uint16_t value);
uint16_t KS7_GetWorkDbPathBuffer(char** out);

// Byte count of a key text up to its first line feed.
int32_t KS7_StrLenToNewline(const char* s);
// ASCII case-insensitive comparison: -1, 0 or 1.
int32_t KS7_StrICmp(const char* a, const char* b);
// Copies at most size - 1 bytes of src (null: nothing) and terminates dst.
void KS7_CopyBounded(char* dst, size_t size, const char* src);
// ASCII upper case.
std::string KS7_UpperAscii(std::string s);
