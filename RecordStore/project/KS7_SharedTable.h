// Record store start-up and the process-shared table of open projects.
//
// The table is a file mapped shared by the processes of one runtime folder (mode 0600,
// "DBM_FMObjPMTable" in the per-user runtime folder, so that it goes with the folder) of
// 33,301 bytes: a u8 count, then up to 100 entries of 333 bytes (folder 171,
// project name 97, base name 65, each NUL-terminated within its field). Behind it lie the
// owners of the entries (u32 each), which move with their entries. Every access holds the
// named mutex "DBM_MUTEXObjPMTable" (waited for up to the busy time). A registering process
// holds an OFD lock on one byte of a per-user liveness file for its life, and that byte is
// the owner of its entries: its pid, or beyond every pid where a process of another pid
// namespace sharing the runtime folder holds that byte. An entry whose byte is unlocked
// belongs to a process that is gone and is purged. The liveness file is checked (a regular
// file of this user, mode 0600) before the table is made.
//
// Behind the owners lies a u32 mark, written last when the object is initialised: an object
// found short or unmarked (a process killed while it set the table up) is initialised
// again by the next set-up, under the mutex, when no other process maps it. Every process
// that maps the table holds a read lock on byte 0 of the liveness file; the last to leave
// (the only one able to lock it for writing) removes the table and the liveness file.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t KS7_SHARED_MAX_ENTRIES = 100;
constexpr int32_t KS7_SHARED_ENTRY_SIZE = 333;
constexpr int32_t KS7_SHARED_TABLE_SIZE = 1 + KS7_SHARED_MAX_ENTRIES * KS7_SHARED_ENTRY_SIZE;
constexpr int32_t KS7_SHARED_MAPPING_SIZE = KS7_SHARED_TABLE_SIZE + 4 * KS7_SHARED_MAX_ENTRIES;
constexpr int32_t KS7_SHARED_OBJECT_SIZE = KS7_SHARED_MAPPING_SIZE + 4;
constexpr uint32_t KS7_SHARED_MARK = 0x31544D50;   // "PMT1"
constexpr int32_t KS7_SHARED_FOLDER = 0, KS7_SHARED_FOLDER_SIZE = 171;
constexpr int32_t KS7_SHARED_NAME = 171, KS7_SHARED_NAME_SIZE = 97;
constexpr int32_t KS7_SHARED_BASE = 268, KS7_SHARED_BASE_SIZE = 65;

// One table entry (the key of register, unregister and the open-elsewhere test).
struct KS7_SHAREDENTRY {
    char folder[KS7_SHARED_FOLDER_SIZE] = {};
    char name[KS7_SHARED_NAME_SIZE] = {};
    char baseName[KS7_SHARED_BASE_SIZE] = {};
};
// The entry's folder is the folder's key (KS7_SharedFolderKey), not its spelling.
KS7_SHAREDENTRY KS7_MakeSharedEntry(const char* folder, const char* name, const char* baseName);
// The key of a work-database folder: its canonical path with a "/" behind (its device and
// inode when that is too long for the field); a folder that is not there, as spelled.
std::string KS7_SharedFolderKey(const char* folder);

bool KS7_InitProcess(bool start);
// For a process that ends at once after it (a stop by a signal, handled outside the signal
// handler): gives up its entries and its use of the table and, when it was the last user,
// removes the table and the liveness file, as the end of the process does. The mapping
// stays for the threads that still run until the end.
void KS7_LeaveSharedTableOnStop();
uint16_t KS7_RegisterOpenProject(const KS7_SHAREDENTRY& entry);
void KS7_UnregisterOpenProject(const KS7_SHAREDENTRY& entry);
// Whether the last registration or count of the calling thread found the table holding its
// 100 entries: a 3354 that follows is that limit (a registration or a new project context
// refused), not a lack of memory.
bool KS7_SharedTableFoundFull();
// 3330 when an entry has the folder's key (byte for byte: the key is the folder's canonical
// path, and folders that differ in letter case are different folders here), the name and,
// unless baseName is empty, the base name; else 0.
uint16_t KS7_SharedTableOpenElsewhere(const char* folder, const char* name, const char* baseName);
// Entry count after purging stale entries (0 without a table).
int32_t KS7_SharedTableCount();
uint16_t KS7_Exit();
std::string KS7_FormatWin32Error();

// Why the last set-up of the table failed, naming the object (empty when it did not).
const std::string& KS7_SharedTableFailure();

// Names of the objects (for tests and diagnostics).
std::string KS7_SharedTableName();      // the table's file (empty without a runtime folder)
std::string KS7_LivenessFilePath();
constexpr const char* KS7_SHARED_MUTEX_NAME = "DBM_MUTEXObjPMTable";
// The mapped bytes (KS7_SHARED_MAPPING_SIZE), or nullptr before set-up.
uint8_t* KS7_SharedTableView();
// Test hook: called with the step (1 lock, 2 open or create, 3 size, 4 map, 5 clear,
// 6 mark, 7 attach) before each step of the set-up. Null: none.
void KS7_SharedTableSetStepHook(void (*hook)(int32_t step));
