// Opening, closing, renaming and removing projects; the work database's transformation-
// set file; sizes and file enumerations.
#include "project/KS7_GeometryStore.h"
#include "project/KS7_Projects.h"
#include "project/KS7_Rename.h"

#include "project/KS7_Commit.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_SharedTable.h"
#include "records/KS7_Params.h"

#include "project/KS7_JobLock.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "GMP_DataFile.h"
#include "table/KS7_FileSys.h"
#include "table/KS7_Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

KS7_WORKDB& W() { return *KS7_WorkDb(); }

bool ICaseEqual(const std::string& a, const std::string& b) { return KS7_StrICmp(a.c_str(), b.c_str()) == 0; }

std::string ProjectFolder(const char* workDb, uint16_t subFlag, const char* sub) {
    std::string f = workDb;
    if (subFlag == 1) f += std::string(sub) + "\\";
    return f;
}

// The project file of base name `base` in a project folder, as a native path found
// regardless of case (the file the project's lock is on).
std::string ProjectFileOf(const std::string& folder, const char* base) {
    return BSS::OS::ResolveExisting(BSS::OS::NativePath(folder + base + ".XCF"));
}

KS7_SHAREDENTRY SharedKey(const KS7_PROJECT* c) {
    return KS7_MakeSharedEntry(c->workDbFolder, c->entry.name, c->baseName);
}

// The open context of a project other than by handle: same name, base name and folder.
KS7_PROJECT* OpenContextOf(const KS7_JOB* node, const char* folder = nullptr) {
    if (!folder) folder = W().folder;
    for (KS7_PROJECT* c = W().contexts; c; c = c->next)
        if (c->openFlag && std::strcmp(c->entry.name, node->name) == 0 &&
            std::strcmp(c->baseName, node->baseName) == 0 &&
            std::strcmp(c->workDbFolder, folder) == 0)
            return c;
    return nullptr;
}

// The node of a project id in the list of a work-database folder (the current one when
// folder is null); the current folder and the list in use stay as they were.
KS7_JOB* NodeById(uint16_t id, const char* folder = nullptr) {
    KS7_WORKDB& w = W();
    KS7_WORKDB::SlotT keepFolder;
    std::memcpy(keepFolder.folder, w.folder, sizeof w.folder);
    uint16_t keepSlot = w.slotInUse;
    KS7_JOB* keepList = w.list;
    bool other = folder && std::strcmp(folder, w.folder) != 0;
    if (other) KS7_CopyBounded(w.folder, sizeof w.folder, folder);
    KS7_JOB* list = nullptr;
    KS7_JOB* found = nullptr;
    if (KS7_LookupWorkDb(&list, nullptr) == 0)
        for (KS7_JOB* j = list; j && !found; j = j->next)
            if (j->id == id) found = j;
    if (other) {
        std::memcpy(w.folder, keepFolder.folder, sizeof w.folder);
        w.slotInUse = keepSlot;
        w.list = keepList;
    }
    return found;
}

void CopyPublic(KS7_JOB* dst, const KS7_JOB* src) {
    KS7_JOB* keep = dst->next;
    *dst = *src;
    dst->next = keep;
}

// Reads the current record of table 18 into the type's buffer when it carries the type's
// tag; the projection's parameters come coded by kind in field 3. Blocks are not kept.
bool ReadCoordSysInto(KS7_TABLE* t, int32_t type) {
    const KS7_RECORDTYPE* rt = KS7_RecordType(type);
    KS7_FIELD* list = KS7_FieldList(type);
    if (!rt || !list || KS7_TblRefreshCurrent(t) != 0 || t->recKind != uint8_t(rt->tag)) return false;
    uint8_t* const reserved = KS7_ReservedByte();
    auto clearBlocks = [&] {
        for (int32_t i = 0; i < 0xFFFF && list[i].type != 'E'; ++i)
            if ((list[i].type & 0x7F) == 'B' && list[i].value != reserved) list[i].value = nullptr, list[i].length = 0;
    };
    clearBlocks();
    uint8_t params[1024];
    if (type == 22) {
        list[3].value = params;
        list[3].length = sizeof params;
    }
    const bool read = KS7_TblReadCurrent(t, list) == 0;
    const uint16_t length = type == 22 ? list[3].length : 0;
    clearBlocks();
    if (!read) return false;
    if (type == 22) {
        KS7_PROJECTION& p = KS7_CurrentContext()->projectionRow;
        if (KS7_DecodeProjectionParams(p.parameters, params, length, p.kind) != 0)
            std::memset(p.parameters, 0, sizeof p.parameters);
    }
    return true;
}

// Open step 7: the project's first transformation set (along the record numbers of table
// 18) and the ellipsoid, projection, geoid and LGRM models it names are read into the
// context's buffers; a record that cannot be read leaves its buffer's key 0. Damage or a
// failed read met on the way fails the open (OpenProject); nothing else changes its answer.
void LoadFirstTransformationSet(KS7_PROJECT* c) {
    const KS7_RECORDTYPE* set = KS7_RecordType(20);
    if (!set || KS7_OpenTable(18) != 0) return;
    KS7_TABLE* t = &c->tables[18];
    bool found = false;
    for (int32_t s = KS7_TblStep(t, 19, 3); s == 0; s = KS7_TblStep(t, 19, 1))
        if (KS7_TblRefreshCurrent(t) == 0 && t->recKind == uint8_t(set->tag)) {
            found = true;
            break;
        }
    if (!found || !ReadCoordSysInto(t, 20)) return;
    c->transformationSetRow.rec.key = uint32_t(t->curRecord);
    const KS7_TRANSFORMATIONSET& ts = c->transformationSetRow.rec;
    struct RefT {
        int32_t type;
        uint32_t key;
        uint32_t* bufferKey;
    } refs[] = {{23, ts.refKey1, &c->ellipsoidRow.key},
                {22, ts.refKey2, &c->projectionRow.key},
                {32, ts.refKey6, &c->geoidModelRow.key},
                {40, ts.refKey7, &c->lgrmModelRow.key}};
    for (const RefT& r : refs) {
        bool read = r.key != 0 && r.key <= uint32_t(INT32_MAX);
        if (read) {
            t->curRecord = int32_t(r.key);
            read = ReadCoordSysInto(t, r.type);
        }
        *r.bufferKey = read ? r.key : 0;
    }
}

// Checks the header of a project file against the built-in format; the body length.
bool HeaderPasses(const uint8_t* h, uint16_t* bodyLen) {
    if (h[0] != 0x0D || h[1] != 0x0C || h[2] != 0x0B || h[3] != 0x0A) return false;
    if (std::memcmp(h + 4, KS7_VersionRecord(0), 4) != 0) return false;
    if (h[12] != 1 || h[13] != 0) return false;
    *bodyLen = uint16_t(h[14] | (h[15] << 8));
    return true;
}

uint16_t WriteTail(const std::string& path, const KS7_JOB& e) {
    // Inside a transaction the project file is guarded: the journal keeps it first.
    if (KS7_JournalBeforeDirectChange(BSS::OS::ResolveExisting(path)) != 0) return KS7_RC_CREATE_FAILED;
    KS7_FILE f = KS7_FileOpen(path.c_str(), "r+");
    if (f == KS7_INVALID_FILE) return KS7_RC_CREATE_FAILED;
    uint8_t h[KS7_XCF_HEADER];
    uint16_t body = 0;
    uint32_t size = 0;
    bool ok = KS7_FileRead(f, h, sizeof h) == 0 && HeaderPasses(h, &body) && body >= 80 &&
              KS7_FileSizeOpen(f, &size) == 0 && size >= uint32_t(KS7_XCF_HEADER) + body;
    if (!ok) {
        KS7_FileClose(f);
        return KS7_RC_CREATE_FAILED;
    }
    std::vector<uint8_t> tail = KS7_EncodeProjectTail(e);
    ok = KS7_FileSeek(f, int64_t(body) - 64) == 0 && KS7_FileWrite(f, tail.data(), uint32_t(tail.size())) == 0;
    if (KS7_FileClose(f) != 0) ok = false;
    return ok ? 0 : KS7_RC_CREATE_FAILED;
}

// Closes the open tables of a context as a close does; false when one failed.
bool CloseTables(KS7_PROJECT* c, bool keep19) {
    bool failed = false;
    for (int n = 0; n < 24; ++n) {
        KS7_TABLE* t = &c->tables[n];
        if (t->state != 'O') continue;
        if (n != 19) c->entry.tableStates[n] = KS7_STATE_CLOSED;
        if (n == 19 && keep19) continue;
        // An unchanged project rewrites no header at close.
        if (!c->entry.entryChanged) t->access = 1;
        KS7_ClearTableBuffers(n);
        if (KS7_TblClose(t) != 0) failed = true;
    }
    return failed;
}

// Closes the geometry file (X24) and the spatial-index file (X22) of a context, saving the
// loaded spatial indexes first; false when an index could not be saved or either file not
// closed (its header or pending blocks not written).
bool CloseDataFiles(KS7_PROJECT* c) {
    bool ok = true;
    if (c->geometryFile && c->geometryFile->IsOpen()) {
        if (c->geometryFile->Close() < 0) ok = false;
        KS7_GeometryFileState(c->entry) = KS7_STATE_CLOSED;
    }
    if (c->spatialIndexFile) {
        // Loaded trees are saved even when X22 was closed under them (the save opens it).
        if (!KS7_SaveSpatialIndexes(c)) ok = false;
        if (c->spatialIndexFile->IsOpen()) {
            if (c->spatialIndexFile->Close() < 0) ok = false;
            c->entry.tableStates[22] = KS7_STATE_CLOSED;
        }
    }
    return ok;
}

// The kind of a job attachment whose file the project keeps.
constexpr uint8_t kStoredFileAttachment = 1;

// The stored attachment files named by the job-attachment records of an open table 2, in
// record-number order, as native paths in the project's folder. With stopAtOther the walk
// ends at the first record that is no stored file (the removal's rule); otherwise such
// records are passed over. A file name that is not a plain name is never taken: it could
// name a file outside the project's folder.
std::vector<std::string> AttachmentFiles(KS7_TABLE* t, const std::string& folder, bool stopAtOther) {
    std::vector<std::string> out;
    KS7_JOBATTACHMENT rec;
    constexpr int32_t n = int32_t(std::size(KS7_FORMAT_JOBATTACHMENT));
    KS7_FIELD list[n + 1];
    KS7_BuildFieldList(KS7_FORMAT_JOBATTACHMENT, n, &rec, list);
    int32_t r = KS7_TblStep(t, KS7_KEY_RECORDS, 3);
    for (int guard = 0; r == 0 && guard < (1 << 24); ++guard) {
        rec = KS7_JOBATTACHMENT{};
        if (KS7_TblReadCurrent(t, list) != 0) break;
        if (rec.kind != kStoredFileAttachment) {
            if (stopAtOther) break;
        } else if (BSS::OS::IsPlainName(rec.fileName)) {
            out.push_back(BSS::OS::ResolveExisting(folder + rec.fileName));
        }
        r = KS7_TblStep(t, KS7_KEY_RECORDS, 1);
    }
    return out;
}

// The attachment files of a project that is not open: its table 2 is opened for reading
// for the walk. None when the project has no table 2.
std::vector<std::string> ClosedProjectAttachments(const std::string& folder, const char* base,
                                                  bool stopAtOther) {
    std::string x02 = folder + base + ".X02";
    if (!BSS::OS::IsRegularFile(x02)) return {};
    KS7_TABLE t;
    if (KS7_TblOpen(&t, x02.c_str(), 'S', 1, KS7_IndexDefs(2)) != 0) return {};
    std::vector<std::string> files = AttachmentFiles(&t, folder, stopAtOther);
    KS7_TblClose(&t);
    return files;
}

// Adds files not yet listed (an attachment may also carry the project's base name).
void AddFiles(std::vector<std::string>& files, const std::vector<std::string>& more) {
    for (const auto& f : more)
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
}

uint32_t SizeOfFiles(const std::vector<std::string>& files) {
    uint64_t sum = 0;
    for (const auto& f : files) {
        struct stat st;
        if (::stat(f.c_str(), &st) == 0) sum += uint64_t(st.st_size);
    }
    return uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFFu));
}

}  // namespace

// ---------------------------------------------------------------------------------------
std::vector<std::string> KS7_ProjectFiles(const std::string& folder, const std::string& base) {
    std::vector<std::string> out;
    if (base.empty()) return out;
    std::string native = BSS::OS::ResolveExisting(folder);
    DIR* d = ::opendir(native.c_str());
    if (!d) return out;
    for (int guard = 0; guard < (1 << 20); ++guard) {
        dirent* e = ::readdir(d);
        if (!e) break;
        std::string n = e->d_name;
        size_t dot = n.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        if (!ICaseEqual(n.substr(0, dot), base)) continue;
        std::string full = native + (native.empty() || native.back() != '/' ? "/" : "") + n;
        struct stat st;
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(full);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

KS7_JOB* KS7_ListNodeById(uint16_t id, const char* folder) { return NodeById(id, folder); }

uint16_t KS7_NewProjectHandle(uint16_t* handle) {
    if (!handle) return KS7_RC_NULL;
    for (uint32_t h = 1; h < 0x10000; ++h) {
        bool taken = false;
        for (KS7_PROJECT* c = W().contexts; c && !taken; c = c->next) taken = c->handle == h;
        if (!taken) {
            *handle = uint16_t(h);
            return 0;
        }
    }
    return KS7_RC_NO_MEMORY;
}

uint16_t KS7_CheckProjectVersion(int32_t kind, const char* baseName, const char* subFolder,
                                 uint16_t* formatDiffers, uint16_t* versionDiffers) {
    if (formatDiffers) *formatDiffers = 0;
    if (versionDiffers) *versionDiffers = 0;
    uint8_t v[KS7_VERSION_RECORD_SIZE];
    uint16_t r = KS7_ReadStoredVersion(kind, baseName, subFolder, v);
    if (r == KS7_RC_NO_RECORD) return 0;
    if (r != 0) return r;
    int32_t rec = kind == 0 ? 0 : kind == 1 ? 1 : (kind == 5 || kind == 7) ? 2 : 3;
    const uint8_t* b = KS7_VersionRecord(rec);
    bool major = v[2] != b[2] || v[3] != b[3];
    bool minor = v[0] != b[0];
    if (!major && !minor) return 0;
    if (!major) {
        if (formatDiffers) *formatDiffers = 1;
        return KS7_RC_UNKNOWN_FORMAT;
    }
    if (versionDiffers) *versionDiffers = 1;
    if (!minor) return KS7_RC_OTHER_VERSION;
    if (formatDiffers) *formatDiffers = 1;
    return KS7_RC_UNKNOWN_FORMAT;
}

namespace {
// Takes the project's lock as the open asks (KS7_JobLock.h), then puts back what a crashed
// writer's commit left: a journal is a crash's only while no process holds the writer's
// lock, and is applied only under it, which a reader takes for the recovery alone. Readers
// that meet one journal at once never refuse each other: each lets its reader's lock go and
// waits for the writer's lock while the journal lies there; the first to have it recovers
// and goes back to reading, and the others, once the journal is gone, take their readers'
// locks again. One deadline, the busy time, bounds all of it.
// The entry the open began with was read from the list before the lock, maybe in the middle
// of another process's commit: it is read again under the lock.
uint16_t LockAndRecover(KS7_PROJECT* c, bool readOnly) {
    KS7_SetUnappliedJournal({});
    const std::string xcf = KS7_ProjectFilePath(c);
    BSS::OS::BusyWaitC wait(KS7_JobLockBusyTimeout());
    const uint8_t kind = readOnly ? KS7_JOBLOCK_READER : KS7_JOBLOCK_WRITER;
    uint16_t r = KS7_JobLockTake(c->jobLock, xcf, kind, wait);
    // A rename of the job's files that a kill interrupted (its marker there while this
    // process holds the job: its renamer is gone) is undone before anything reads the job:
    // the lock let go, the rename undone under both jobs' writer's locks within the same
    // deadline, and the lock taken again (no job is left when this one was the rename's new
    // name).
    while (r == 0 && KS7_RenameInFlight(c->workDbFolder, c->baseName)) {
        KS7_JobLockRelease(c->jobLock);
        if ((r = KS7_UndoInterruptedRenames(c->workDbFolder, c->baseName, &wait)) != 0) break;
        r = KS7_JobLockTake(c->jobLock, xcf, kind, wait);
    }
    if (r == 0 && !readOnly) r = KS7_RecoverProject(c);
    while (r == 0 && readOnly && KS7_ProjectJournalPresent(c)) {
        r = KS7_JobLockTake(c->jobLock, xcf, KS7_JOBLOCK_WRITER, wait, [c] { return KS7_ProjectJournalPresent(c); });
        if (r == KS7_RC_ACCESS_DENIED) {
            // This process may not write the job: a process that may puts it back meanwhile,
            // waited for within the busy time like the others.
            while (KS7_ProjectJournalPresent(c) && wait.Pause()) {
            }
            if (KS7_ProjectJournalPresent(c)) break;
            r = 0;
        } else if (r != 0) {
            break;
        } else if (c->jobLock.held == KS7_JOBLOCK_WRITER) {
            r = KS7_RecoverProject(c);
            if (r == 0) r = KS7_JobLockDowngrade(c->jobLock);
            break;
        }
        // Another process put the job back meanwhile: read it.
        r = KS7_JobLockTake(c->jobLock, xcf, KS7_JOBLOCK_READER, wait);
    }
    // A crashed writer's journal that this process may not apply (it may not write the job):
    // the refusal names it, as only a process allowed to write the job can put it back.
    if (r == KS7_RC_ACCESS_DENIED && KS7_ProjectJournalPresent(c))
        KS7_SetUnappliedJournal(BSS::OS::ResolveExisting(BSS::OS::NativePath(KS7_ProjectJournalPath(c))));
    if (r == 0) KS7_ReloadProjectEntry(c);
    return r;
}

uint16_t OpenProject(KS7_JOB* entry, uint16_t* handle, uint32_t mode, bool readOnly) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry || !handle) return KS7_RC_NULL;
    KS7_PROJECT* c = nullptr;
    {
        KS7_RuntimeMutexC mutex("KS7_MUTEXObjOpenPrj");
        if (!mutex.Ok()) return mutex.Code();
        if (mode != 'S' && mode != 'E') return KS7_RC_INVALID;
        uint16_t r = KS7_SharedTableOpenElsewhere(W().folder, entry->name, entry->baseName);
        if (r != 0) return r;
        KS7_JOB* node = nullptr;
        r = KS7_FindProjectEntry(entry, &node);
        if (r != 0) return r == KS7_RC_RECORD_NOT_FOUND ? uint16_t(KS7_RC_NOT_FOUND) : r;
        r = KS7_AllocProjectContext(&W(), &c);
        if (r != 0) return r;
        KS7_MakeCurrent(c);
        CopyPublic(&c->entry, node);
        KS7_CopyBounded(c->baseName, sizeof c->baseName, node->baseName);
        c->subFolderFlag = node->subFolderFlag;
        KS7_CopyBounded(c->subFolderName, sizeof c->subFolderName, node->subFolderName);
        r = KS7_RegisterOpenProject(SharedKey(c));
        if (r != 0) {
            KS7_ReleaseProjectContext(c);
            return r;
        }
    }
    // A commit that a crash interrupted is undone before anything reads the project.
    if (uint16_t rr = LockAndRecover(c, readOnly); rr != 0) {
        KS7_UnregisterOpenProject(SharedKey(c));
        KS7_ReleaseProjectContext(c);
        return rr;
    }
    // What replacements killed in the job's folder left there goes with the next open.
    KS7_RemoveAbandonedTemporaries(ProjectFolder(c->workDbFolder, c->subFolderFlag, c->subFolderName));
    uint16_t fd = 0, vd = 0;
    uint16_t r = KS7_CheckProjectVersion(0, c->baseName, c->subFolderFlag ? c->subFolderName : "", &fd, &vd);
    if (r != 0) {
        KS7_UnregisterOpenProject(SharedKey(c));
        entry->formatDiffers = fd;
        entry->versionDiffers = vd;
        KS7_ReleaseProjectContext(c);
        return r;
    }
    uint16_t h = 0;
    if ((r = KS7_NewProjectHandle(&h)) != 0) {
        KS7_UnregisterOpenProject(SharedKey(c));
        KS7_ReleaseProjectContext(c);
        return r;
    }
    c->handle = h;
    c->openFlag = 1;
    c->openMode = mode;
    c->readOnly = readOnly ? 1 : 0;
    c->entry.entryChanged = 0;
    for (int n = 0; n < 24; ++n)
        if (n != 19 && c->entry.tableStates[n] == KS7_STATE_OPEN) c->entry.tableStates[n] = KS7_STATE_CLOSED;
    if (KS7_GeometryFileState(c->entry) == KS7_STATE_OPEN) KS7_GeometryFileState(c->entry) = KS7_STATE_CLOSED;
    // A read of the table that the system failed (or damaged bytes) is the open's failure,
    // named where the table met it: a later read of the same bytes may pass, and the failed
    // one would go untold.
    const KS7_DamageWatchT damage;
    LoadFirstTransformationSet(c);
    if (damage.seen()) {
        KS7_Close(h);
        return KS7_RC_INVALID;
    }
    *handle = h;
    return 0;
}
}  // namespace

uint16_t KS7_Open(KS7_JOB* entry, uint16_t* handle, uint32_t mode) {
    return OpenProject(entry, handle, mode, false);
}

uint16_t KS7_OpenForReading(KS7_JOB* entry, uint16_t* handle, uint32_t mode) {
    return OpenProject(entry, handle, mode, true);
}

uint16_t KS7_AllowProjectWrites(uint16_t handle) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (!c->readOnly) return 0;
    // Writes wait until no other process reads the project.
    if ((r = KS7_JobLockUpgrade(c->jobLock, KS7_ProjectFilePath(c))) != 0) return r;
    c->readOnly = 0;
    return KS7_CloseAllPrjFiles(handle);
}

uint16_t KS7_ForbidProjectWrites(uint16_t handle) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (c->readOnly) return 0;
    // Closed while still writable (a changed entry goes back), then read-only from here on.
    r = KS7_CloseAllPrjFiles(handle);
    KS7_CurrentContext()->readOnly = 1;
    const uint16_t d = KS7_JobLockDowngrade(KS7_CurrentContext()->jobLock);
    return r != 0 ? r : d;
}

uint16_t KS7_WriteBackProjectEntry(KS7_JOB* entry) {
    if (!entry) return KS7_RC_NULL;
    // The list of the current context's work database.
    const char* folder = KS7_CurrentContext()->workDbFolder;
    KS7_JOB* node = NodeById(entry->id, folder);
    if (!node) return KS7_RC_RECORD_NOT_FOUND;
    KS7_PROJECT* open = OpenContextOf(node, folder);
    if (node != entry) CopyPublic(node, entry);
    if (open) {
        if (&open->entry != entry) CopyPublic(&open->entry, entry);
        KS7_CopyBounded(open->baseName, sizeof open->baseName, entry->baseName);
    }
    std::string path = ProjectFolder(folder, node->subFolderFlag,
                                     node->subFolderName) +
                       node->baseName + ".XCF";
    return WriteTail(path, *entry);
}

uint16_t KS7_Close(uint16_t handle) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    uint16_t r = 0;
    if (handle != 0) {
        if ((r = KS7_SelectProject(handle)) != 0) return r;
        // A transaction that did not commit ends here, undone.
        KS7_RollbackEpoch(KS7_CurrentContext());
        KS7_CurrentContext()->releaseJournal();
        KS7_SetSecurityLevel(handle, 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        bool failed = false;
        if (BSS::OS::IsDirectory(c->workDbFolder)) {
            // A spatial index that could not be saved fails the close as a table would, and
            // so does the project file's entry not written back (the tables are closed
            // then; a second close only unregisters the project).
            const bool savedData = CloseDataFiles(c);
            c->releaseGeometryFiles();
            failed = CloseTables(c, true) || !savedData;
            if (c->entry.entryChanged && !c->readOnly) {
                c->entry.entryChanged = 0;
                KS7_JOB copy = c->entry;
                if (KS7_WriteBackProjectEntry(&copy) != 0) failed = true;
            }
        }
        if (failed) return KS7_RC_CLOSE_FAILED;
        KS7_SHAREDENTRY key = SharedKey(c);
        c->handle = 0;
        c->openFlag = 0;
        c->readOnly = 0;  // a closed context may next serve the work database
        KS7_JobLockRelease(c->jobLock);
        KS7_UnregisterOpenProject(key);
    } else {
        for (KS7_PROJECT* c = W().contexts; c; c = c->next) {
            if (std::strcmp(c->workDbFolder, W().folder) != 0 || c->tables[19].state != 'O') continue;
            KS7_TABLE* t = &c->tables[19];
            if (!c->entry.entryChanged) {
                t->access = 1;
                t->mode = 'E';
            }
            if (BSS::OS::IsDirectory(c->workDbFolder)) c->entry.tableStates[19] = KS7_STATE_CLOSED;
            KS7_PROJECT* cur = KS7_CurrentContext();
            KS7_MakeCurrent(c);
            KS7_ClearTableBuffers(19);
            KS7_MakeCurrent(cur);
            if (KS7_TblClose(t) != 0) r = KS7_RC_CLOSE_FAILED;
        }
    }
    KS7_PROJECT* cur = KS7_CurrentContext();
    bool inChain = false;
    for (KS7_PROJECT* c = W().contexts; c && !inChain; c = c->next) inChain = c == cur;
    if (inChain && !cur->openFlag && cur->tables[19].state != 'O') KS7_ReleaseProjectContext(cur);
    return r;
}

uint16_t KS7_CloseAllPrjFiles(uint16_t handle) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    int32_t level = 0;
    KS7_GetSecurityLevel(handle, &level);
    KS7_SetSecurityLevel(handle, 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    bool ok = CloseDataFiles(c);
    for (int n = 0; n < 24; ++n) {
        KS7_TABLE* t = &c->tables[n];
        if (t->state != 'O') continue;
        if (KS7_TblFlush(t) != 0) ok = false;
        if (n == 19) continue;
        c->entry.tableStates[n] = KS7_STATE_CLOSED;
        KS7_ClearTableBuffers(n);
        if (KS7_TblClose(t) != 0) ok = false;
    }
    if (c->entry.entryChanged) {
        c->entry.entryChanged = 0;
        KS7_JOB copy = c->entry;
        if (KS7_WriteBackProjectEntry(&copy) != 0) ok = false;
    }
    KS7_SetSecurityLevel(handle, level);
    return ok ? 0 : KS7_RC_CLOSE_FAILED;
}

uint16_t renameProjectFiles(KS7_JOB* entry) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry) return KS7_RC_NULL;
    uint16_t r = KS7_ValidateProjectEntry(entry);
    if (r != 0) return r;
    if (entry->baseName[0] && !BSS::OS::IsPlainName(entry->baseName)) return KS7_RC_BAD_PATH;
    if (entry->subFolderFlag == 1 && !BSS::OS::IsPlainName(entry->subFolderName)) return KS7_RC_BAD_PATH;
    KS7_JOB* node = NodeById(entry->id);
    if (!node) return KS7_RC_RECORD_NOT_FOUND;
    KS7_PROJECT* open = OpenContextOf(node);
    KS7_JOB old = *node;
    // The caller names the public part only (what a list read hands out); the states of the
    // tables and files stay the project's own, the open context's when it is open.
    KS7_JOB next = open ? open->entry : old;
    std::memcpy(static_cast<void*>(&next), entry, KS7_JOB_PUBLIC_SIZE);
    if (!next.baseName[0]) {
        KS7_CopyBounded(next.baseName, sizeof next.baseName, old.baseName);
        next.subFolderFlag = old.subFolderFlag;
        KS7_CopyBounded(next.subFolderName, sizeof next.subFolderName, old.subFolderName);
    }
    std::string newFolder = ProjectFolder(W().folder, next.subFolderFlag, next.subFolderName);
    std::string oldFolder = ProjectFolder(W().folder, old.subFolderFlag, old.subFolderName);
    // Renames of the folder that a kill interrupted are undone first (those whose jobs
    // nobody holds): the names they took are free again.
    KS7_UndoInterruptedRenames(W().folder, "", nullptr);
    // A job not open here changes its files only while no other process has it open.
    KS7_JOBLOCK held;
    if (!open && KS7_JobLockTake(held, ProjectFileOf(oldFolder, old.baseName), KS7_JOBLOCK_WRITER) == KS7_RC_IN_USE)
        return KS7_RC_ALREADY_OPEN;
    if (!BSS::OS::IsDirectory(newFolder) && KS7_MakeDirs(newFolder.c_str()) != 0) return KS7_RC_CREATE_FAILED;

    // Files that change their names leave the journal's guard: what the transaction wrote
    // so far is committed first, and a new epoch guards the files under their new names.
    const bool moves = entry->baseName[0] && !(std::strcmp(old.baseName, next.baseName) == 0 && oldFolder == newFolder);
    struct ResumeT {
        KS7_PROJECT* c = nullptr;
        ~ResumeT() {
            if (c) KS7_ResumeEpoch(c);
        }
    } resume;
    if (moves && open && KS7_JournalActive(open->journal)) {
        if ((r = KS7_CommitEpoch(open)) != 0) return r;
        KS7_JournalClose(open->journal);
        open->journal = nullptr;
        resume.c = open;
    }
    std::string newXcf = newFolder + next.baseName + ".XCF";
    const std::string oldXcf = BSS::OS::ResolveExisting(oldFolder + old.baseName + ".XCF");
    // A move onto another file's name (not a change of the entry, nor of the letter case of
    // a name the folder resolves to the job's own file) takes every name only if no file has
    // it: two renames onto one base name, from any runtime folders, never replace each
    // other's files; the second is refused (3332) and its job keeps its names.
    struct stat oldSt {}, newSt {};
    const bool takesNames = moves && !(::stat(oldXcf.c_str(), &oldSt) == 0 &&
                                       ::stat(BSS::OS::ResolveExisting(newXcf).c_str(), &newSt) == 0 &&
                                       oldSt.st_dev == newSt.st_dev && oldSt.st_ino == newSt.st_ino);
    auto failed = [](int err) {
        return uint16_t(err == EEXIST ? KS7_RC_EXISTS : err == EBUSY ? KS7_RC_IN_USE : KS7_RC_CREATE_FAILED);
    };
    // The job's lock goes with its project file to the new one, taken there before the new
    // file has the name: no other process ever finds the job's project file unlocked while
    // this one changes the job (KS7_JobLock.h).
    // The old file's lock is let go only when this function returns: when the job takes
    // another name, the old project file goes last, once every other file has its new name,
    // so that a process that waited on it finds no job by the old name rather than an
    // unlocked one whose files are moving away.
    KS7_JOBLOCK& keeper = open ? open->jobLock : held;
    const std::vector<uint8_t> bytes = KS7_EncodeProjectFile(next);
    // A move onto another base name is marked first, so that a kill at any moment of it
    // leaves the job whole or undoable under its old name (KS7_Rename.h).
    KS7_RENAMEPLAN plan;
    std::string marker;
    if (takesNames) {
        plan.oldSub = old.subFolderFlag == 1 ? old.subFolderName : "";
        plan.oldBase = old.baseName;
        plan.newSub = next.subFolderFlag == 1 ? next.subFolderName : "";
        plan.newBase = next.baseName;
        plan.entry = bytes;
        for (const auto& f : KS7_ProjectFiles(oldFolder, old.baseName)) {
            const std::string ext = f.substr(f.rfind('.'));
            if (KS7_StrICmp(ext.c_str(), ".XCF") == 0 || KS7_StrICmp(ext.c_str(), KS7_RENAME_MARKER_EXTENSION) == 0)
                continue;
            plan.files.emplace_back(f.substr(f.find_last_of('/') + 1), next.baseName + ext);
        }
        marker = KS7_RenameMarkerPath(W().folder, old.baseName);
        if (const int err = KS7_CreateWholeFile(marker, KS7_EncodeRenameMarker(plan)); err != 0)
            return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "the rename's marker cannot be made: " + marker + ": " +
                                                             std::strerror(err));
    }
    auto dropMarker = [&] {
        if (!marker.empty()) ::unlink(marker.c_str());
    };
    KS7_JOBLOCK oldFile;
    struct stat placed {};
    int unsynced = 0;   // the new project file has its name, but its folder's sync failed
    if (keeper.held != KS7_JOBLOCK_NONE) {
        KS7_JOBLOCK renewed;
        const int err = KS7_ReplaceLockedFile(newXcf, bytes, renewed, keeper.held, takesNames);
        if (err != 0 && renewed.held == KS7_JOBLOCK_NONE) {
            dropMarker();
            return failed(err);
        }
        KS7_JobLockHandOver(oldFile, keeper);
        KS7_JobLockHandOver(keeper, renewed);
        // Placed but not synced: the job still moves whole, and the failure is told after.
        unsynced = err;
        ::fstat(keeper.fd, &placed);
    } else {
        const int err = takesNames ? KS7_CreateWholeFile(newXcf, bytes) : KS7_ReplaceFile(newXcf, bytes);
        if (err != 0) {
            dropMarker();
            return failed(err);
        }
        ::stat(BSS::OS::ResolveExisting(newXcf).c_str(), &placed);
    }
    if (takesNames) {
        std::string target = BSS::OS::ResolveExisting(newFolder);
        if (target.empty() || target.back() != '/') target += '/';
        std::string source = BSS::OS::ResolveExisting(oldFolder);
        if (source.empty() || source.back() != '/') source += '/';
        // Every other file of the job takes its new name the same way, then the old project
        // file goes (the commit point). When a name is taken, or the old project file cannot
        // go, those moved go back and the new project file goes, so that the job keeps all
        // its files under its old name.
        size_t moved = 0;
        int err = 0;
        for (; moved < plan.files.size(); ++moved)
            if ((err = BSS::OS::RenameIfFree(source + plan.files[moved].first, target + plan.files[moved].second)) != 0)
                break;
        if (err == 0 && ::unlink(oldXcf.c_str()) != 0) err = errno;
        if (err != 0) {
            // Each file goes back to its old name the same way (nobody can have taken it: the
            // job's entry file still stands there); a file that cannot go back is told, with
            // where it stands, and the refusal is never success. The marker then stays, and
            // the next process that lists the folder or opens the job puts the files back.
            std::string stuck;
            while (moved-- > 0) {
                const std::string from = target + plan.files[moved].second, to = source + plan.files[moved].first;
                if (const int back = BSS::OS::RenameIfFree(from, to); back != 0)
                    stuck += (stuck.empty() ? "" : ", ") + to + " stands as " + from + " (" + std::strerror(back) + ")";
            }
            if (!stuck.empty()) {
                if (oldFile.held != KS7_JOBLOCK_NONE) KS7_JobLockHandOver(keeper, oldFile);
                return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "the rename of the job's files onto " + newXcf + " met " +
                                                                 std::strerror(err) + " and could not be undone: " +
                                                                 stuck + "; the next open of the job puts them back (" +
                                                                 marker + ")");
            }
            // The new project file goes while its lock is held, and only when the name
            // still leads to it; then the job's lock is the old file's again.
            struct stat now {};
            const std::string made = BSS::OS::ResolveExisting(newXcf);
            if (::stat(made.c_str(), &now) == 0 && now.st_dev == placed.st_dev && now.st_ino == placed.st_ino)
                ::unlink(made.c_str());
            if (oldFile.held != KS7_JOBLOCK_NONE) KS7_JobLockHandOver(keeper, oldFile);
            if (newFolder != oldFolder) ::rmdir(BSS::OS::ResolveExisting(newFolder).c_str());   // when empty
            dropMarker();
            return failed(err);
        }
        // The moves and the old project file's removal last before the marker goes.
        if (!BSS::OS::SyncFolder(source) && unsynced == 0) unsynced = errno ? errno : EIO;
        if (target != source && !BSS::OS::SyncFolder(target) && unsynced == 0) unsynced = errno ? errno : EIO;
        dropMarker();
    }
    std::memcpy(static_cast<void*>(node), &next, KS7_JOB_PUBLIC_SIZE);
    if (open) {
        CopyPublic(&open->entry, &next);
        KS7_CopyBounded(open->baseName, sizeof open->baseName, next.baseName);
        open->subFolderFlag = next.subFolderFlag;
        KS7_CopyBounded(open->subFolderName, sizeof open->subFolderName, next.subFolderName);
    }
    if (!moves || takesNames) return unsynced != 0 ? failed(unsynced) : 0;
    // The letter case of the job's own names changes: its files are renamed where they are,
    // each onto its new name only if no file has it (a file whose name differs from one of the
    // job's in letter case alone is another file, and stays).
    std::string target = BSS::OS::ResolveExisting(newFolder);
    if (target.empty() || target.back() != '/') target += '/';
    for (const auto& f : KS7_ProjectFiles(oldFolder, old.baseName)) {
        std::string ext = f.substr(f.rfind('.'));
        if (KS7_StrICmp(ext.c_str(), ".XCF") == 0) continue;
        const std::string to = target + next.baseName + ext;
        if (f == to) continue;   // named so already
        if (const int err = BSS::OS::RenameIfFree(f, to); err != 0) return failed(err);
    }
    return unsynced != 0 ? failed(unsynced) : 0;
}

uint16_t KS7_Remove(KS7_JOB* entry, int32_t withAttachments) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry) return KS7_RC_NULL;
    // A rename of the job that a kill interrupted is undone first, so that the removal takes
    // every file of the job (none left under the rename's new name).
    KS7_UndoInterruptedRenames(W().folder, "", nullptr);
    if (KS7_SharedTableOpenElsewhere(W().folder, entry->name, entry->baseName) != 0)
        return KS7_RC_ALREADY_OPEN;
    KS7_JOB* node = nullptr;
    uint16_t r = KS7_FindProjectEntry(entry, &node);
    if (r != 0) return r == KS7_RC_RECORD_NOT_FOUND ? uint16_t(KS7_RC_NOT_FOUND) : r;
    CopyPublic(entry, node);
    std::string folder = ProjectFolder(W().folder, node->subFolderFlag, node->subFolderName);
    // The files go only while no process of any runtime folder has the project open.
    KS7_JOBLOCK held;
    if (KS7_JobLockTake(held, ProjectFileOf(folder, node->baseName), KS7_JOBLOCK_WRITER) == KS7_RC_IN_USE)
        return KS7_RC_ALREADY_OPEN;
    if (withAttachments == 1)
        for (const auto& f : ClosedProjectAttachments(folder, node->baseName, true)) ::unlink(f.c_str());
    for (const auto& f : KS7_ProjectFiles(folder, node->baseName))
        if (::unlink(f.c_str()) != 0) return KS7_RC_INVALID;
    KS7_WORKDB& w = W();
    for (auto& s : w.slots) {
        for (KS7_JOB** link = &s.head; *link; link = &(*link)->next) {
            if (*link != node) continue;
            *link = node->next;
            if (w.list == node) w.list = node->next;
            delete node;
            return 0;
        }
    }
    return 0;
}

uint16_t KS7_RemoveWorkDbTrafoSet(uint16_t handle) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (handle != 0) return KS7_RC_INVALID;
    KS7_Close(0);
    std::string path = std::string(W().folder) + "TRFSET.DAT";
    return KS7_RemoveFile(path.c_str()) == 0 ? 0 : KS7_RC_NOT_FOUND;
}

uint16_t KS7_CreateWorkDbTrafoSet(uint16_t handle) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (handle != 0) return KS7_RC_INVALID;
    if (BSS::OS::Exists(std::string(W().folder) + "TRFSET.DAT")) return KS7_RC_EXISTS;
    uint16_t r = KS7_SelectProjectOrWorkDb(0);
    if (r != 0) return r;
    return KS7_CreateTable(19);
}

// ---------------------------------------------------------------------------------------
uint32_t KS7_TrafoSetEstimate(uint32_t pairs) {
    if (pairs == 0) return 11264;
    if (pairs <= 20) return 21000;
    if (pairs <= 50) return 31000;
    if (pairs <= 100) return 52000;
    if (pairs <= 200) return 82000;
    if (pairs <= 300) return 134000;
    if (pairs <= 500) return 205000;
    uint64_t v = uint64_t(pairs) * 410u;
    return uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

uint16_t KS7_GetSizeOfProject(KS7_JOB* entry, uint32_t* size, int32_t withAttachments) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry || !size) return KS7_RC_NULL;
    *size = 0;
    if (KS7_SharedTableOpenElsewhere(W().folder, entry->name, entry->baseName) != 0)
        return KS7_RC_ALREADY_OPEN;
    KS7_JOB* node = nullptr;
    uint16_t r = KS7_FindProjectEntry(entry, &node);
    if (r != 0) return r == KS7_RC_RECORD_NOT_FOUND ? uint16_t(KS7_RC_NOT_FOUND) : r;
    CopyPublic(entry, node);
    std::string folder = ProjectFolder(W().folder, node->subFolderFlag, node->subFolderName);
    auto files = KS7_ProjectFiles(folder, node->baseName);
    if (files.empty()) return KS7_RC_INVALID;
    if (withAttachments) AddFiles(files, ClosedProjectAttachments(folder, node->baseName, false));
    *size = SizeOfFiles(files);
    return 0;
}

uint16_t KS7_GetSizeOfOpenProject(uint16_t handle, uint32_t* size, int32_t withAttachments) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!size) return KS7_RC_NULL;
    *size = 0;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    std::string folder = ProjectFolder(c->workDbFolder, c->subFolderFlag, c->subFolderName);
    auto files = KS7_ProjectFiles(folder, c->baseName);
    if (files.empty()) return KS7_RC_INVALID;
    KS7_IoDrainAllForSizes();   // pages held in memory count in the files' sizes
    if (withAttachments && KS7_OpenTable(2) == 0) {
        AddFiles(files, AttachmentFiles(&c->tables[2], folder, false));
        KS7_ClearTableBuffers(2);   // the walk moved the table's current record
    }
    *size = SizeOfFiles(files);
    return 0;
}

uint16_t KS7_GetSizeOfCodelist(const KS7_JOB* entry, uint32_t* size) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry || !size) return KS7_RC_NULL;
    *size = 0;
    if (!BSS::OS::IsPlainName(entry->baseName) ||
        (entry->subFolderFlag == 1 && !BSS::OS::IsPlainName(entry->subFolderName)))
        return KS7_RC_BAD_PATH;
    std::string path = ProjectFolder(W().folder, entry->subFolderFlag, entry->subFolderName) +
                       entry->baseName + ".X06";
    return KS7_FileSize(path.c_str(), size) == 0 ? 0 : KS7_RC_NOT_FOUND;
}

uint16_t KS7_GetSizeOfTrafoSet(uint16_t handle, uint32_t* size, int32_t fileOnly, uint32_t setKey) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!size) return KS7_RC_NULL;
    *size = 0;
    if (handle != 0) {
        uint16_t r = KS7_SelectProject(handle);
        if (r != 0) return r;
        KS7_PROJECT* c = KS7_CurrentContext();
        std::string path = ProjectFolder(c->workDbFolder, c->subFolderFlag, c->subFolderName) +
                           c->baseName + ".X18";
        if (KS7_FileSize(path.c_str(), size) != 0) *size = 0;
        return 0;
    }
    if (fileOnly) {
        std::string path = std::string(W().folder) + "TRFSET.DAT";
        return KS7_FileSize(path.c_str(), size) == 0 ? 0 : KS7_RC_NOT_FOUND;
    }
    // The estimate from the control-point pairs of the set's transformations.
    uint16_t r = KS7_SelectProjectOrWorkDb(0);
    if (r != 0) return r;
    if (KS7_OpenTable(19) != 0) return KS7_RC_NO_RECORD;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[19];
    if (setKey == 0 || setKey > uint32_t(INT32_MAX)) return KS7_RC_NO_RECORD;
    t->curRecord = int32_t(setKey);
    if (!ReadCoordSysInto(t, 20)) return KS7_RC_NO_RECORD;
    const KS7_TRANSFORMATIONSET set = c->transformationSetRow.rec;
    const KS7_RECORDTYPE* pair = KS7_RecordType(36);
    uint32_t pairs = 0;
    std::vector<uint32_t> owners;
    for (uint32_t owner : {set.refKey3, set.refKey5, set.refKey4})
        if (owner != 0 && std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    for (uint32_t owner : owners) {
        // The pairs of a transformation share the decimal text of its key on key 1.
        char text[KS7_KEYTEXT_SIZE];
        KS7_OwnerKeyToText(owner, text);
        if (KS7_TblFind(t, 1, text, 'N', 1) != 0) continue;
        for (int32_t guard = 0; guard < 1 << 24; ++guard) {
            const auto& cur = t->cursors[1];
            if (!cur || cur->relation != KS7_CURSOR::ON || std::strcmp(reinterpret_cast<const char*>(cur->key), text) != 0)
                break;
            if (pair && KS7_TblRefreshCurrent(t) == 0 && t->recKind == uint8_t(pair->tag)) ++pairs;
            if (KS7_TblStep(t, 1, 1) != 0) break;
        }
    }
    *size = KS7_TrafoSetEstimate(pairs);
    return 0;
}

namespace {

struct EnumStateT {
    std::string key;
    std::vector<std::string> files;
    size_t next = 0;
} g_enum;

uint16_t Enumerate(const KS7_JOB* entry, uint8_t* findData, bool sub, bool withAttachments) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry || !findData) return KS7_RC_NULL;
    if (!BSS::OS::IsPlainName(entry->baseName) || (sub && !BSS::OS::IsPlainName(entry->subFolderName)))
        return KS7_RC_BAD_PATH;
    std::string folder = ProjectFolder(W().folder, sub ? 1 : 0, entry->subFolderName);
    std::string key = folder + "|" + entry->baseName;
    if (g_enum.key != key || g_enum.next >= g_enum.files.size()) {
        if (g_enum.key == key && !g_enum.files.empty()) {
            g_enum = EnumStateT{};
            return KS7_RC_NO_RECORD;
        }
        g_enum = EnumStateT{key, KS7_ProjectFiles(folder, entry->baseName), 0};
        if (withAttachments)
            AddFiles(g_enum.files, ClosedProjectAttachments(folder, entry->baseName, false));
        if (g_enum.files.empty()) {
            g_enum = EnumStateT{};
            return KS7_RC_NO_RECORD;
        }
    }
    const std::string& f = g_enum.files[g_enum.next++];
    std::memset(findData, 0, KS7_FINDDATA_SIZE);
    KS7_CopyBounded(reinterpret_cast<char*>(findData), 244, f.c_str());
    uint32_t size = 0;
    KS7_FileSize(f.c_str(), &size);
    findData[244] = uint8_t(size);
    findData[245] = uint8_t(size >> 8);
    findData[246] = uint8_t(size >> 16);
    findData[247] = uint8_t(size >> 24);
    return 0;
}

}  // namespace

uint16_t KS7_GetSizeOfProjectFlat(const KS7_JOB* entry, uint8_t* findData, int32_t withAttachments) {
    return Enumerate(entry, findData, false, withAttachments != 0);
}

uint16_t KS7_GetSizeOfProjectSubdir(const KS7_JOB* entry, uint8_t* findData, int32_t withAttachments) {
    return Enumerate(entry, findData, true, withAttachments != 0);
}

// ---------------------------------------------------------------------------------------
namespace {

// Does the project of node hold transformation set `key` in its table 18? An open
// context's table is used as it is; a closed project's file is opened for reading alone.
bool HoldsTransformationSet(const KS7_JOB& node, uint32_t key) {
    const KS7_RECORDTYPE* rt = KS7_RecordType(20);
    if (!rt || key == 0 || key > uint32_t(INT32_MAX)) return false;
    auto holds = [&](KS7_TABLE* t) {
        const int32_t keep = t->curRecord;
        t->curRecord = int32_t(key);
        bool found = KS7_TblRefreshCurrent(t) == 0 && t->recKind == uint8_t(rt->tag);
        t->curRecord = keep;
        return found;
    };
    if (KS7_PROJECT* open = OpenContextOf(&node)) {
        KS7_PROJECT* keep = KS7_CurrentContext();
        KS7_MakeCurrent(open);
        bool found = KS7_OpenTable(18) == 0 && holds(&open->tables[18]);
        KS7_MakeCurrent(keep);
        return found;
    }
    const std::string path = ProjectFolder(W().folder, node.subFolderFlag, node.subFolderName) + node.baseName + ".X18";
    if (!BSS::OS::IsRegularFile(path)) return false;
    static const KS7_INDEXDEF kNone[1] = {{0, 0, nullptr}};
    KS7_TABLE t;
    if (KS7_TblOpen(&t, path.c_str(), 'S', 1, kNone) != 0) return false;
    bool found = holds(&t);
    KS7_TblClose(&t);
    return found;
}

}  // namespace

uint16_t KS7_UpdateJob(KS7_JOB* entry) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry) return KS7_RC_NULL;
    if (KS7_ValidateProjectEntry(entry) != 0) return KS7_RC_INVALID;
    KS7_PROJECT* ctx = nullptr;
    uint16_t r = KS7_FindWorkDbContext(&ctx);
    if (r != 0) return r;
    KS7_JOB* list = nullptr;
    if ((r = KS7_LookupWorkDb(&list, nullptr)) != 0) return r;
    // The base name belongs to this job or to none.
    for (KS7_JOB* j = list; j; j = j->next)
        if (j->id != entry->id && entry->baseName[0] && std::strcmp(j->baseName, entry->baseName) == 0)
            return KS7_RC_EXISTS;
    KS7_JOB* node = NodeById(entry->id);
    if (!node) return KS7_RC_RECORD_NOT_FOUND;
    if (entry->attrD != 0 && !HoldsTransformationSet(*node, entry->attrD)) return KS7_RC_RELATIONS;
    const std::string xcf =
        ProjectFolder(W().folder, node->subFolderFlag, node->subFolderName) + node->baseName + ".XCF";
    KS7_JOB stored{};
    if ((r = KS7_ReadProjectListEntry(xcf.c_str(), &stored)) != 0) return r;
    // Only a job open here is in the shared table: its entry follows the new names. A job
    // that nobody opened is not registered (it would read as open elsewhere).
    KS7_PROJECT* open = OpenContextOf(node);
    if (!open) return renameProjectFiles(entry);
    const char* base = entry->baseName[0] ? entry->baseName : stored.baseName;
    // The entry file holds no base name: the job's entry is the one of its name (any base
    // name), and it comes back with the base name the job has.
    const KS7_SHAREDENTRY was = KS7_MakeSharedEntry(W().folder, stored.name, stored.baseName);
    const KS7_SHAREDENTRY now = KS7_MakeSharedEntry(W().folder, entry->name, base);
    const std::string oldBase = node->baseName, oldName = node->name;
    const KS7_SHAREDENTRY back = KS7_MakeSharedEntry(W().folder, stored.name, oldBase.c_str());
    KS7_UnregisterOpenProject(was);
    if ((r = KS7_RegisterOpenProject(now)) != 0) {
        KS7_RegisterOpenProject(back);
        return r;
    }
    // A refused rename (the names another job's) leaves the job registered as it was.
    if ((r = renameProjectFiles(entry)) != 0 && oldBase == node->baseName && oldName == node->name) {
        KS7_UnregisterOpenProject(now);
        KS7_RegisterOpenProject(back);
    }
    return r;
}
