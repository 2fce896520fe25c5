// The store's side of a storage transaction: one journal epoch per transaction (or per
// stretch between checkpoints), committed with the project's spatial indexes and entry,
// rolled back with what the context holds of it; recovery at open.
#include "project/KS7_Commit.h"
#include "project/KS7_Rename.h"

#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "table/KS7_Journal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr const char* kJournalExtension = ".XJN";
// The replaced name of the temporary files ".replace.XXXXXX" that earlier versions of the
// store made beside a job's files (the pattern of BSS_OS_Replacement.h reads them so).
constexpr const char* kLegacyReplacement = "replace";

// The current context stays the caller's.
struct KeepCurrentT {
    KS7_PROJECT* keep = KS7_CurrentContext();
    ~KeepCurrentT() { KS7_MakeCurrent(keep); }
};

std::string Stem(const KS7_PROJECT* c) {
    std::string s = c->workDbFolder;
    if (c->subFolderFlag == 1) s += std::string(c->subFolderName) + "\\";
    return s + c->baseName;
}

// The guarded files: the numbered tables (not 17, which no project has, nor 19 and 21,
// which live elsewhere), the project file (kept whole: the store rewrites it in place or
// replaces it) and the GNSS raw-record file (appended to).
struct GuardedT {
    std::string extension;
    bool wholeFile;
};
std::vector<GuardedT> GuardedExtensions() {
    std::vector<GuardedT> v;
    v.reserve(24);
    for (int n = 0; n <= 24; ++n) {
        if (n == 17 || n == 19 || n == 21) continue;
        const char ext[] = {'.', 'X', char('0' + n / 10), char('0' + n % 10), 0};
        v.push_back({ext, false});
    }
    v.push_back({".XCF", true});
    v.push_back({".GPS", false});
    return v;
}

std::vector<KS7_JOURNALSPEC> Specs(const KS7_PROJECT* c) {
    const std::string stem = Stem(c);
    std::vector<KS7_JOURNALSPEC> v;
    for (const GuardedT& g : GuardedExtensions()) v.push_back({stem + g.extension, g.wholeFile});
    return v;
}

// Sync level of the project's security level (table write mode 3, 1, 0).
int32_t LevelOf(const KS7_PROJECT* c) {
    return c->securityMode == 3 ? KS7_SYNC_FULL : c->securityMode == 1 ? KS7_SYNC_NORMAL : KS7_SYNC_NONE;
}

uint16_t CodeOf(int32_t status) {
    switch (status) {
    case 0: return 0;
    case KS7_ERR_JOURNAL_DAMAGED:
    case KS7_ERR_JOURNAL_SHORT:
    case KS7_ERR_JOURNAL_STATE: return KS7_RC_JOURNAL_DAMAGED;
    case KS7_ERR_MEMORY: return KS7_RC_NO_MEMORY;
    default: break;
    }
    switch (BSS::OS::MapErrno(int(KS7_JournalLastErrno()))) {
    case BSS::OS::ErrorKindT::DiskFull: return KS7_RC_DISK_FULL;
    case BSS::OS::ErrorKindT::AccessDenied:
    case BSS::OS::ErrorKindT::WriteProtected: return KS7_RC_ACCESS_DENIED;
    default: return KS7_RC_CREATE_FAILED;
    }
}

// What a rollback takes the context back to: its state at the epoch's start, or at a
// commit that stands.
void Snapshot(KS7_PROJECT* c) {
    KS7_PROJECT::EpochStateT& s = c->epochState;
    s.entry = c->entry;
    std::copy(std::begin(c->indexHeaders), std::end(c->indexHeaders), std::begin(s.indexHeaders));
    std::copy(std::begin(c->typeFlags), std::end(c->typeFlags), std::begin(s.typeFlags));
    std::copy(std::begin(c->versionRegistered), std::end(c->versionRegistered), std::begin(s.versionRegistered));
}

uint16_t Arm(KS7_PROJECT* c) {
    if (!c->journal) {
        c->journal = KS7_JournalOpen(BSS::OS::NativePath(KS7_ProjectJournalPath(c)), Specs(c));
        if (!c->journal) return KS7_RC_NO_MEMORY;
    }
    Snapshot(c);
    const uint16_t r = CodeOf(KS7_JournalArm(c->journal, LevelOf(c)));
    KS7_DeferSpatialIndexSaves(c);
    return r;
}

// The context of an open, writable project with this handle, made current; null otherwise.
KS7_PROJECT* Writable(uint16_t handle) {
    if (handle == 0 || KS7_SelectProject(handle) != 0) return nullptr;
    KS7_PROJECT* c = KS7_CurrentContext();
    return c->openFlag && !c->readOnly ? c : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
std::string KS7_ProjectJournalPath(const KS7_PROJECT* c) { return Stem(c) + kJournalExtension; }

bool KS7_IsJobFolderFileName(const std::string& name) {
    if (name.empty()) return false;
    // A replacement's temporary file of such a name, or one of the ".replace.XXXXXX" that
    // earlier versions made beside the job's files: the next replacement or open removes it
    // (KS7_RemoveAbandonedTemporaries).
    if (const std::string replaced = BSS::OS::ReplacedNameOf(name); !replaced.empty())
        return replaced == kLegacyReplacement || KS7_IsJobFolderFileName(replaced);
    const std::string upper = KS7_UpperAscii(name);
    // The work database's transformation sets, and the id registry where no temporary
    // folder can be had, lie in the job folder too.
    if (upper == "TRFSET.DAT" || upper == "DBM.LST") return true;
    std::vector<std::string> extensions;
    for (const GuardedT& g : GuardedExtensions()) extensions.push_back(g.extension);
    // Tables 17, 19 and 21 take their numbered names nowhere, but a file of that name beside
    // a job is taken for one of its tables by a reader of the folder.
    for (const char* ext : {".X17", ".X19", ".X21"}) extensions.push_back(ext);
    const std::string journal = kJournalExtension;
    extensions.push_back(journal);
    extensions.push_back(KS7_JournalUnplacedPath(journal));
    // The marker of a rename of a job's files in flight (KS7_Rename.h).
    extensions.push_back(KS7_RENAME_MARKER_EXTENSION);
    for (const std::string& ext : extensions)
        if (upper.size() > ext.size() && upper.compare(upper.size() - ext.size(), ext.size(), ext) == 0) return true;
    return false;
}

namespace {

bool SameFolder(const struct stat& a, const std::string& b) {
    struct stat st {};
    return !b.empty() && ::stat(BSS::OS::NativePath(b).c_str(), &st) == 0 && st.st_dev == a.st_dev &&
           st.st_ino == a.st_ino;
}

// Whether the folder holds a job's entry file: a reader of the folder takes the store's
// names in it for that job's files.
bool HoldsJobEntry(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string upper = KS7_UpperAscii(e->d_name);
        if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".XCF") == 0 && upper[0] != '.') {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the folder is a runtime folder of the store (another session's or another user's):
// it holds one of the lock files that this process's runtime folder holds (the named
// mutexes' files, which stay when the last process has left).
bool IsOtherRuntimeFolder(const std::string& folder, const std::string& own) {
    if (own.empty()) return false;
    DIR* dir = ::opendir(own.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0 &&
            ::lstat((folder + "/" + name).c_str(), &st) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

KS7_StoreFileT KS7_StoreFileIn(const std::string& folder, const std::string& name, const std::string& jobFolder) {
    struct stat st {};
    const std::string native = BSS::OS::NativePath(folder.empty() ? std::string(".") : folder);
    if (name.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return KS7_StoreFileT::None;
    const std::string runtime = BSS::OS::PrivateRuntimeDir();
    if (SameFolder(st, runtime) || IsOtherRuntimeFolder(native, runtime)) return KS7_StoreFileT::RuntimeFolder;
    if (!KS7_IsJobFolderFileName(name)) return KS7_StoreFileT::None;
    return SameFolder(st, jobFolder) || HoldsJobEntry(native) ? KS7_StoreFileT::JobFolder : KS7_StoreFileT::None;
}

int KS7_RemoveAbandonedTemporaries(const std::string& folder) {
    std::string native = BSS::OS::ResolveExisting(BSS::OS::NativePath(folder));
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) native = ".";
    // Only temporary files no live run holds are removed (their makers' locks end with
    // them); the ".replace.XXXXXX" of earlier versions were made without a lock, and last
    // only for one write.
    return BSS::OS::ReplacementFileC::removeAbandoned(native, [](const std::string& replaced) {
        return replaced == kLegacyReplacement || KS7_IsJobFolderFileName(replaced);
    });
}

void KS7_PROJECT::releaseJournal() {
    if (journal) KS7_JournalClose(journal);
    journal = nullptr;
    transactionDepth = 0;
    epochFailed = 0;
}

uint16_t KS7_CommitEpoch(KS7_PROJECT* c) {
    if (!c || !KS7_JournalActive(c->journal)) return 0;
    KeepCurrentT keep;
    KS7_MakeCurrent(c);
    const int32_t level = LevelOf(c);
    if (c->epochFailed) return KS7_RC_CREATE_FAILED;
    if (!KS7_JournalChanged(c->journal) && !KS7_SpatialIndexesChanged(c)) {
        const uint16_t n = CodeOf(KS7_JournalCommit(c->journal, level));
        // Trees still loaded save as their write mode says until an epoch begins again.
        KS7_DeferSpatialIndexSaves(c);
        return n;
    }
    // What the close would write later belongs to the commit: the loaded spatial indexes
    // (reloaded on their next use), which kept the epoch's changes in memory, and the
    // project entry. An index that cannot be saved fails the commit, which must then be
    // rolled back: the records must not be committed without their index items (the trees
    // are gone, so a later commit of the epoch fails too).
    if (!KS7_SaveSpatialIndexes(c)) {
        c->epochFailed = 1;
        return KS7_RC_CREATE_FAILED;
    }
    int32_t r = KS7_JournalPrepare(c->journal, level);
    // The flag stays: the close writes the entry again, as it would without the commit. An
    // entry not written fails the commit, whose epoch then stays to be rolled back.
    if (r == 0 && c->entry.entryChanged) {
        KS7_JOB copy = c->entry;
        if (const uint16_t w = KS7_WriteBackProjectEntry(&copy)) return w;
    }
    if (r == 0) r = KS7_JournalFinish(c->journal, level);
    // A commit that failed after its commit point (a sync of the folder once the journal
    // is gone) is reported, but the files hold it: the rollback that follows keeps what it
    // committed, as a kill at that call would, instead of taking the context back to the
    // epoch's start over files that no longer hold it.
    if (r != 0 && KS7_JournalCommitStands(c->journal)) Snapshot(c);
    return CodeOf(r);
}

uint16_t KS7_RollbackEpoch(KS7_PROJECT* c) {
    if (!c || !KS7_JournalActive(c->journal)) return 0;
    KeepCurrentT keep;
    KS7_MakeCurrent(c);
    c->epochFailed = 0;
    // An epoch that changed nothing (no page, no file, no dirty header or cached block of
    // its open tables) has nothing to undo: its tables hold the files' bytes and stay open
    // with their cached blocks, as after a commit; the epoch ends as a commit of nothing
    // (which writes and syncs nothing; should it fail, the epoch is rolled back as any).
    // A walk in a read transaction then finds its blocks again in the next one.
    const bool unchanged = !KS7_JournalChanged(c->journal) && KS7_JournalCommit(c->journal, LevelOf(c)) == 0;
    // What the context holds of the epoch goes unwritten: loaded spatial indexes and
    // searches, the data files, and every open table of the project (they reopen on use).
    c->releaseGeometryFiles();
    for (int n = 0; n < 24 && !unchanged; ++n) {
        KS7_TABLE* t = &c->tables[n];
        if (n == 19 || n == 21 || t->state != 'O') continue;
        t->access = 1;
        KS7_ClearTableBuffers(n);
        KS7_TblClose(t);
    }
    const int32_t r = unchanged ? 0 : KS7_JournalRollback(c->journal);
    const KS7_PROJECT::EpochStateT& s = c->epochState;
    KS7_JOB* link = c->entry.next;
    c->entry = s.entry;
    c->entry.next = link;
    for (int n = 0; n < 24; ++n) {
        if (n == 19 || n == 21) continue;
        uint8_t& state = c->entry.tableStates[n];
        if (unchanged && c->tables[n].state == 'O') state = KS7_STATE_OPEN;
        else if (state == KS7_STATE_OPEN) state = KS7_STATE_CLOSED;
    }
    if (KS7_GeometryFileState(c->entry) == KS7_STATE_OPEN) KS7_GeometryFileState(c->entry) = KS7_STATE_CLOSED;
    std::copy(std::begin(s.indexHeaders), std::end(s.indexHeaders), std::begin(c->indexHeaders));
    std::copy(std::begin(s.typeFlags), std::end(s.typeFlags), std::begin(c->typeFlags));
    std::copy(std::begin(s.versionRegistered), std::end(s.versionRegistered), std::begin(c->versionRegistered));
    // The project list's node of the project takes the entry back as well.
    if (KS7_JOB* node = KS7_ListNodeById(c->entry.id, c->workDbFolder)) {
        KS7_JOB* next = node->next;
        std::memcpy(static_cast<void*>(node), &c->entry, KS7_JOB_PUBLIC_SIZE);
        node->next = next;
    }
    return CodeOf(r);
}

uint16_t KS7_ResumeEpoch(KS7_PROJECT* c) {
    if (!c || c->transactionDepth == 0 || KS7_JournalActive(c->journal)) return 0;
    return Arm(c);
}

std::string KS7_ProjectFilePath(const KS7_PROJECT* c) {
    return BSS::OS::ResolveExisting(BSS::OS::NativePath(Stem(c) + ".XCF"));
}

bool KS7_ProjectJournalPresent(const KS7_PROJECT* c) {
    const std::string path = BSS::OS::NativePath(KS7_ProjectJournalPath(c));
    // The journal and its unplaced form share a folder: one read of it finds either.
    struct stat st;
    bool found = false;
    for (const std::string& p : BSS::OS::ResolveExistingEach({path, KS7_JournalUnplacedPath(path)}))
        found = found || ::stat(p.c_str(), &st) == 0;
    return found;
}

uint16_t KS7_RecoverProject(KS7_PROJECT* c) {
    if (!KS7_ProjectJournalPresent(c)) return 0;
    const std::string path = BSS::OS::NativePath(KS7_ProjectJournalPath(c));
    const int32_t r = KS7_JournalRecover(path);
    return r < 0 ? CodeOf(r) : 0;
}

namespace {
thread_local std::string t_unappliedJournal;
}

const std::string& KS7_UnappliedJournal() { return t_unappliedJournal; }
void KS7_SetUnappliedJournal(const std::string& path) { t_unappliedJournal = path; }

void KS7_ReloadProjectEntry(KS7_PROJECT* c) {
    // The entry as the project file holds it now; id, names and layout stay the list's.
    KS7_JOB stored{};
    if (KS7_ReadProjectListEntry((Stem(c) + ".XCF").c_str(), &stored) != 0) return;
    KS7_JOB* node = KS7_ListNodeById(c->entry.id, c->workDbFolder);
    for (KS7_JOB* e : {node, &c->entry}) {
        if (!e) continue;
        KS7_JOB merged = stored;
        merged.id = e->id;
        std::memcpy(merged.baseName, e->baseName, sizeof merged.baseName);
        merged.subFolderFlag = e->subFolderFlag;
        std::memcpy(merged.subFolderName, e->subFolderName, sizeof merged.subFolderName);
        merged.next = e->next;
        *e = merged;
    }
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_OnStartTransaction(uint16_t handle, uint32_t) {
    // What failed before belongs to the transactions before.
    KS7_ClearWriteFailure();
    KeepCurrentT keep;
    KS7_PROJECT* c = Writable(handle);
    if (!c) return 0;
    if (c->transactionDepth == 0 || !KS7_JournalActive(c->journal)) {
        const uint16_t r = Arm(c);
        if (r != 0) return r;
    }
    ++c->transactionDepth;
    return 0;
}

uint16_t KS7_OnCommitTransaction(uint16_t handle, uint32_t) {
    KeepCurrentT keep;
    KS7_PROJECT* c = Writable(handle);
    if (!c || c->transactionDepth == 0) return 0;
    const uint16_t r = KS7_CommitEpoch(c);
    if (r != 0) return r;
    --c->transactionDepth;
    return KS7_ResumeEpoch(c);
}

uint16_t KS7_OnCheckPointTransaction(uint16_t handle, uint32_t) {
    KeepCurrentT keep;
    KS7_PROJECT* c = Writable(handle);
    if (!c || c->transactionDepth == 0) return 0;
    const uint16_t r = KS7_CommitEpoch(c);
    return r != 0 ? r : KS7_ResumeEpoch(c);
}

uint16_t KS7_OnAbortTransaction(uint16_t handle, uint32_t) {
    KeepCurrentT keep;
    KS7_PROJECT* c = Writable(handle);
    if (!c || c->transactionDepth == 0) return 0;
    const uint16_t r = KS7_RollbackEpoch(c);
    --c->transactionDepth;
    const uint16_t a = KS7_ResumeEpoch(c);
    return r != 0 ? r : a;
}
