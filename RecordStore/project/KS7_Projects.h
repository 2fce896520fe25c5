// Record store: work databases, the project list, project files, the id registry, and
// creating, opening, closing, renaming and removing projects.
//
// Project file (".XCF"): a 16-byte header (magic 0x0A0B0C0D, the format version, four
// reserved bytes, entry format 1, a zero byte, the u16 body length) and a body written
// field by field; its 78-byte tail (time stamp, index header ids, table states, attribute
// M) is rewritten in place at file offset body length - 64.
#pragma once

#include "project/KS7_Context.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t KS7_XCF_MAGIC = 0x0A0B0C0Du;
constexpr int32_t KS7_XCF_HEADER = 16;
constexpr int32_t KS7_XCF_FIXED = 346;   // body bytes besides the eight strings
constexpr int32_t KS7_XCF_TAIL = 78;

// ---------------------------------------------------------------------------------------
// Work database and project list.
uint16_t KS7_SetWorkDB(const char* folder);
uint16_t KS7_GetWorkDB(char* buffer);
uint16_t KS7_LookupWorkDb(KS7_JOB** list, uint32_t* count);
uint16_t KS7_RefreshProjectList(int32_t reload);
void KS7_FreeProjectList(KS7_WORKDB* workDb, int32_t slot);
void KS7_FreeAllProjectLists();
void KS7_SortProjectList(KS7_JOB** list);
uint16_t KS7_AssignProjectIds(int32_t kind, KS7_WORKDB* workDb);
uint16_t KS7_FindProjectEntry(const KS7_JOB* entry, KS7_JOB** out);
uint16_t KS7_ValidateProjectEntry(const KS7_JOB* entry);

// Project file.
std::vector<uint8_t> KS7_EncodeProjectFile(const KS7_JOB& entry);
// The 78-byte tail that the write-back puts at file offset body length - 64.
std::vector<uint8_t> KS7_EncodeProjectTail(const KS7_JOB& entry);
// 0, or 3352 for a bad header or a body that ends inside a field.
uint16_t KS7_DecodeProjectFile(const uint8_t* bytes, size_t len, KS7_JOB* entry);
// Writes the project file of a new job (its folder made when missing): the name is taken
// only if no file has it (KS7_RC_EXISTS otherwise, nothing changed).
uint16_t KS7_WriteProjectFile(const char* path, const KS7_JOB* entry);
// Writes a whole file through a private file beside it that is renamed over it, so that
// the file is replaced whole or left as it was; 0, or the errno of the failure.
int KS7_ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes);
// As KS7_ReplaceFile, for a file that must not exist yet: it takes the name only if no file
// has it, in any process (EEXIST otherwise, nothing changed).
int KS7_CreateWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// As KS7_ReplaceFile, for the project file of a job this process holds locked: `lock` is
// taken as `kind` on the new file before it takes the name (KS7_JobLock.h); on a failure
// before the name was taken it holds nothing. onlyIfFree: the name is taken only if no file
// has it (EEXIST), as KS7_CreateWholeFile.
int KS7_ReplaceLockedFile(const std::string& path, const std::vector<uint8_t>& bytes, KS7_JOBLOCK& lock,
                          uint8_t kind, bool onlyIfFree = false);
uint16_t KS7_ReadProjectListEntry(const char* path, KS7_JOB* entry);
// The system's error of a failed read of the project file `path` by a listing of its folder,
// which left the job out (the file found by its identity, whatever its path's spelling); 0
// when the last listing read it, or met none such.
int KS7_ListingReadError(const char* path);
uint16_t KS7_WriteBackProjectEntry(KS7_JOB* entry);
// The node of a project id in the list of a work-database folder (the current one when
// folder is null), or null; the current folder and the list in use stay as they were.
KS7_JOB* KS7_ListNodeById(uint16_t id, const char* folder = nullptr);

uint16_t KS7_Create(KS7_JOB* entry);
uint16_t KS7_CopyCodelist(const char* targetName, const char* targetFolder,
                          const char* sourceName, const char* sourceFolder);
uint16_t KS7_SetSecurityLevel(uint16_t handle, int32_t level);
uint16_t KS7_GetSecurityLevel(uint16_t handle, int32_t* level);

void KS7_SetProjectLayoutFlag(uint16_t on);
uint16_t KS7_GetProjectLayoutFlag();
void KS7_SetFlatLayoutFlag(uint16_t on);
uint16_t KS7_GetFlatLayoutFlag();
const char* KS7_GetAttachmentFolderName(int32_t type);

// ---------------------------------------------------------------------------------------
// Open, close, rename, remove, sizes.
uint16_t KS7_Open(KS7_JOB* entry, uint16_t* handle, uint32_t mode);
// As KS7_Open, for reading only: the project's files are never written (its tables open
// read-only, none is created, reads register no type version).
uint16_t KS7_OpenForReading(KS7_JOB* entry, uint16_t* handle, uint32_t mode);
// Lets an open project write again: its read-only tables are closed, to reopen read-write.
uint16_t KS7_AllowProjectWrites(uint16_t handle);
// Makes an open project read-only again (its last writer left): its files are closed, to
// reopen read-only.
uint16_t KS7_ForbidProjectWrites(uint16_t handle);
uint16_t KS7_Close(uint16_t handle);
uint16_t KS7_CloseAllPrjFiles(uint16_t handle);
uint16_t renameProjectFiles(KS7_JOB* entry);
uint16_t KS7_Remove(KS7_JOB* entry, int32_t withAttachments);
// The update of a project-list entry (found by its id): its strings checked (3334), its
// base name another job's (3332), no such job (3347), a transformation set named by
// attribute D missing from its table 18 (3350); then the shared table's entry of a job
// open here follows the new names and the entry is written and the files renamed
// (renameProjectFiles).
uint16_t KS7_UpdateJob(KS7_JOB* entry);
uint16_t KS7_RemoveWorkDbTrafoSet(uint16_t handle);
uint16_t KS7_CreateWorkDbTrafoSet(uint16_t handle);
uint16_t KS7_CheckProjectVersion(int32_t kind, const char* baseName, const char* subFolder,
                                 uint16_t* formatDiffers, uint16_t* versionDiffers);
uint16_t KS7_NewProjectHandle(uint16_t* handle);

uint16_t KS7_GetSizeOfProject(KS7_JOB* entry, uint32_t* size, int32_t withAttachments);
uint16_t KS7_GetSizeOfOpenProject(uint16_t handle, uint32_t* size, int32_t withAttachments);
uint16_t KS7_GetSizeOfCodelist(const KS7_JOB* entry, uint32_t* size);
// A project's X18 size (0 when missing); handle 0: TRFSET.DAT's size (fileOnly, 3331 when
// missing), else the estimate of set setKey from the control-point pairs of the
// transformations it names (3346 no such set).
uint16_t KS7_GetSizeOfTrafoSet(uint16_t handle, uint32_t* size, int32_t fileOnly, uint32_t setKey);
// The size estimate of a transformation set with this many control-point pairs.
uint32_t KS7_TrafoSetEstimate(uint32_t pairs);

// One file of a project per call: the path in the first 244 bytes, the u32 size at 244.
constexpr int32_t KS7_FINDDATA_SIZE = 248;
uint16_t KS7_GetSizeOfProjectFlat(const KS7_JOB* entry, uint8_t* findData, int32_t withAttachments);
uint16_t KS7_GetSizeOfProjectSubdir(const KS7_JOB* entry, uint8_t* findData, int32_t withAttachments);

// The files of a project: those in folder whose name minus its last extension equals
// baseName (ASCII case ignored, compared literally). Paths are native.
std::vector<std::string> KS7_ProjectFiles(const std::string& folder, const std::string& baseName);
