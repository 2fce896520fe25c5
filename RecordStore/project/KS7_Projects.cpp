// Work databases, the project list, the id registry, creation, security levels and
// code-list copies.
#include "project/KS7_Projects.h"

#include "project/KS7_Commit.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Rename.h"
#include "project/KS7_SharedTable.h"

#include "project/KS7_JobLock.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "GMP_DataFile.h"
#include "table/KS7_FileSys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint16_t g_subLayout = 1;
uint16_t g_flatLayout = 1;

KS7_WORKDB& W() { return *KS7_WorkDb(); }

uint32_t CountList(const KS7_JOB* j) {
    uint32_t n = 0;
    for (; j && n < 1000000; j = j->next) ++n;
    return n;
}

bool PlainShortName(const std::string& s) {
    return !s.empty() && s.size() <= size_t(KS7_BASE_NAME_MAX) && BSS::OS::IsPlainName(s);
}

// Names of the entries of a folder (native), files or folders.
std::vector<std::string> ListFolder(const std::string& folder, bool folders) {
    std::vector<std::string> out;
    std::string native = BSS::OS::ResolveExisting(folder);
    DIR* d = ::opendir(native.c_str());
    if (!d) return out;
    for (int guard = 0; guard < (1 << 20); ++guard) {
        dirent* e = ::readdir(d);
        if (!e) break;
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        std::string full = native + "/" + e->d_name;
        if (::stat(full.c_str(), &st) != 0) continue;
        if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

bool HasXcfExtension(const std::string& n) {
    return n.size() > 4 && KS7_UpperAscii(n.substr(n.size() - 4)) == ".XCF";
}

// Reads the project files of one folder into new nodes appended at *tail, leaving out the
// new names of renames not committed (`hidden`: folder below the work folder, base name).
uint16_t ReadFolder(const std::string& folder, const std::string& sub, KS7_JOB**& tail,
                    const std::vector<std::pair<std::string, std::string>>& hidden) {
    std::vector<std::string> names = ListFolder(folder, false);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        if (!HasXcfExtension(n)) continue;
        std::string base = n.substr(0, n.size() - 4);
        if (!PlainShortName(base)) continue;
        if (std::any_of(hidden.begin(), hidden.end(), [&](const std::pair<std::string, std::string>& h) {
                return KS7_StrICmp(h.first.c_str(), sub.c_str()) == 0 && KS7_StrICmp(h.second.c_str(), base.c_str()) == 0;
            }))
            continue;
        KS7_JOB e;
        if (KS7_ReadProjectListEntry((folder + n).c_str(), &e) != 0) continue;
        auto* node = new (std::nothrow) KS7_JOB(e);
        if (!node) return KS7_RC_NO_MEMORY;
        KS7_CopyBounded(node->baseName, sizeof node->baseName, base.c_str());
        if (!sub.empty()) {
            node->subFolderFlag = 1;
            KS7_CopyBounded(node->subFolderName, sizeof node->subFolderName, sub.c_str());
        }
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    return 0;
}

uint16_t LoadList() {
    KS7_WORKDB& w = W();
    int32_t slot = -1;
    for (int i = 0; i < 3 && slot < 0; ++i)
        if (!w.slots[i].folder[0]) slot = i;
    if (slot < 0) {
        slot = w.lastLoaded == 0 ? 2 : (w.lastLoaded == 0xFFFF ? 0 : w.lastLoaded - 1);
        KS7_FreeProjectList(&w, slot);
    }
    KS7_JOB* head = nullptr;
    KS7_JOB** tail = &head;
    std::string folder = w.folder;
    // A rename that a kill interrupted is undone when nobody holds its jobs; one not
    // committed lists the job under its old name only (KS7_Rename.h).
    KS7_UndoInterruptedRenames(folder, "", nullptr);
    const auto hidden = KS7_UncommittedRenameTargets(folder);
    uint16_t r = 0;
    if (g_flatLayout) r = ReadFolder(folder, "", tail, hidden);
    if (r == 0 && g_subLayout) {
        std::vector<std::string> subs = ListFolder(folder, true);
        for (const auto& s : subs) {
            if (!PlainShortName(s)) continue;
            r = ReadFolder(folder + s + "\\", s, tail, hidden);
            if (r != 0) break;
        }
    }
    KS7_CopyBounded(w.slots[slot].folder, sizeof w.slots[slot].folder, w.folder);
    w.slots[slot].head = head;
    w.slotInUse = uint16_t(slot);
    w.lastLoaded = uint16_t(slot);
    w.list = head;
    if (r != 0) return r;
    // The ids stand in memory even when the registry could not store them; its failure is
    // the caller's to see.
    r = KS7_AssignProjectIds(1, &w);
    KS7_SortProjectList(&w.slots[slot].head);
    w.list = w.slots[slot].head;
    return r;
}

// The registry handle of the current context (opened or created).
KS7_TABLE* OpenRegistry(bool* existed) {
    KS7_PROJECT* c = KS7_CurrentContext();
    *existed = KS7_OpenTable(21) == 0;
    if (!*existed && KS7_CreateTable(21) != 0) return nullptr;
    return &c->tables[21];
}

// false when the close failed (its header or blocks not written).
bool CloseRegistry() {
    KS7_PROJECT* c = KS7_CurrentContext();
    if (c->coordTable == 21 || c->codeListTable == 21) KS7_ClearTableBuffers(21);
    const bool ok = KS7_TblClose(&c->tables[21]) == 0;
    c->entry.tableStates[21] = KS7_STATE_CLOSED;
    return ok;
}

std::string ProjectFilePath(const KS7_JOB& e, const char* folder) {
    std::string p = folder;
    if (e.subFolderFlag == 1) p += std::string(e.subFolderName) + "\\";
    return p + e.baseName + ".XCF";
}

}  // namespace

// ---------------------------------------------------------------------------------------
void KS7_SetProjectLayoutFlag(uint16_t on) { g_subLayout = on ? 1 : 0; }
uint16_t KS7_GetProjectLayoutFlag() { return g_subLayout; }
void KS7_SetFlatLayoutFlag(uint16_t on) { g_flatLayout = on ? 1 : 0; }
uint16_t KS7_GetFlatLayoutFlag() { return g_flatLayout; }

const char* KS7_GetAttachmentFolderName(int32_t type) {
    static const char* const kNames[4] = {"Map files", "Images", "Scans", "Surfaces"};
    return type >= 0 && type < 4 ? kNames[type] : "";
}

uint16_t KS7_SetWorkDB(const char* folder) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!folder || !folder[0]) return KS7_RC_BAD_PATH;
    size_t n = strnlen(folder, KS7_FOLDER_MAX + 2);
    bool sep = folder[n - 1] == '\\' || folder[n - 1] == '/';
    if (n + (sep ? 0 : 1) > size_t(KS7_FOLDER_MAX)) return KS7_RC_BAD_PATH;
    if (!BSS::OS::IsDirectory(folder) && (KS7_MakeDirs(folder) != 0 || !BSS::OS::IsDirectory(folder)))
        return KS7_RC_BAD_PATH;
    std::string f(folder, n);
    if (!sep) f += '\\';
    KS7_CopyBounded(W().folder, sizeof W().folder, f.c_str());
    return 0;
}

uint16_t KS7_GetWorkDB(char* buffer) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!buffer) return KS7_RC_NULL;
    KS7_CopyBounded(buffer, KS7_FOLDER_MAX + 1, W().folder);
    size_t n = std::strlen(buffer);
    if (n && buffer[n - 1] == '/') buffer[n - 1] = 0;
    return 0;
}

uint16_t KS7_LookupWorkDb(KS7_JOB** list, uint32_t* count) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    KS7_WORKDB& w = W();
    uint16_t r = 0;
    int32_t match = -1;
    for (int i = 0; i < 3 && match < 0; ++i)
        if (w.slots[i].folder[0] && std::strcmp(w.slots[i].folder, w.folder) == 0) match = i;
    if (match >= 0) {
        w.slotInUse = uint16_t(match);
        w.list = w.slots[match].head;
    } else {
        r = LoadList();
    }
    if (list) *list = w.list;
    if (count) *count = CountList(w.list);
    return r;
}

uint16_t KS7_RefreshProjectList(int32_t reload) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    KS7_WORKDB& w = W();
    for (int i = 0; i < 3; ++i)
        if (w.slots[i].folder[0] && std::strcmp(w.slots[i].folder, w.folder) == 0) KS7_FreeProjectList(&w, i);
    if (reload) return KS7_LookupWorkDb(nullptr, nullptr);
    return 0;
}

void KS7_FreeProjectList(KS7_WORKDB* w, int32_t slot) {
    if (!w || slot < 0 || slot > 2) return;
    KS7_JOB* j = w->slots[slot].head;
    if (w->list == j) w->list = nullptr;
    while (j) {
        KS7_JOB* next = j->next;
        delete j;
        j = next;
    }
    w->slots[slot].head = nullptr;
    w->slots[slot].folder[0] = 0;
}

void KS7_FreeAllProjectLists() {
    for (int i = 0; i < 3; ++i) KS7_FreeProjectList(&W(), i);
    W().list = nullptr;
}

void KS7_SortProjectList(KS7_JOB** list) {
    if (!list) return;
    std::vector<KS7_JOB*> v;
    for (KS7_JOB* j = *list; j && v.size() < 1000000; j = j->next) v.push_back(j);
    std::stable_sort(v.begin(), v.end(), [](const KS7_JOB* a, const KS7_JOB* b) {
        return std::strcmp(a->baseName, b->baseName) < 0;   // bytes compared unsigned
    });
    KS7_JOB** link = list;
    for (KS7_JOB* j : v) {
        *link = j;
        link = &j->next;
    }
    *link = nullptr;
}

uint16_t KS7_AssignProjectIds(int32_t kind, KS7_WORKDB* w) {
    if (!w) return KS7_RC_NULL;
    const KS7_RegistryUseT use;  // held until the registry is closed again
    bool existed = false;
    KS7_TABLE* t = OpenRegistry(&existed);
    auto fail = [] {
        KS7_NoteRegistryFailure(KS7_IoLastErrno() != 0 ? KS7_IoLastErrno() : EIO);
        return uint16_t(KS7_RC_CREATE_FAILED);
    };
    KS7_NoteRegistryFailure(0);
    if (!t) return KS7_RegistryPath()[0] ? fail() : 0;
    // The finds and steps below read the registry under one read lock, taken once and checked
    // once for another process's changes, not each under its own (a write in between takes
    // its own lock as ever). Without it each still locks on its own.
    const bool bracket = KS7_TblBeginRead(t) == 0;
    // A failed insert, removal or close of the id registry (DBM.LST) fails the call; a
    // registry that could only be opened read-only keeps its records, as it always did.
    bool failed = false, wrote = false;
    auto Failed = [](int32_t r) { return r != 0 && r != KS7_ERR_READ_ONLY; };
    KS7_FIELD* folderList = KS7_RegistryFolderList();
    KS7_FIELD* entryList = KS7_RegistryEntryList();
    char* folderBuf = KS7_RegistryFolderBuffer();
    KS7_REGISTRYENTRY* rec = KS7_RegistryEntryBuffer();

    std::string upperFolder = KS7_UpperAscii(w->folder).substr(0, KS7_REGISTRY_PATH_MAX - 1);
    std::memset(folderBuf, 0, KS7_REGISTRY_PATH_MAX + 10);
    std::memcpy(folderBuf, upperFolder.data(), upperFolder.size());
    uint16_t wdbId = 0;
    if (KS7_TblFind(t, 1, folderBuf, 0, 1) == 0) {
        wdbId = uint16_t(t->recNo);
    } else {
        t->recKind = KS7_REGISTRY_KIND_FOLDER;
        const int32_t r = KS7_TblInsert(t, folderList);
        if (r == 0) wdbId = uint16_t(t->curRecord);
        failed = Failed(r);
        wrote = true;
    }

    KS7_JOB* head = w->list;
    for (KS7_JOB* j = head; j; j = j->next) {
        j->id = 0;
        std::string name = KS7_UpperAscii(j->baseName);
        int32_t r = KS7_TblFind(t, 2, name.c_str(), 0, 1);
        for (int guard = 0; r == 0 && guard < 1000000; ++guard) {
            if (std::strcmp(reinterpret_cast<const char*>(t->keyBuf), name.c_str()) != 0) break;
            *rec = KS7_REGISTRYENTRY{};
            if (KS7_TblReadCurrent(t, entryList) == 0 && KS7_TblRefreshCurrent(t) == 0 &&
                t->recKind == KS7_REGISTRY_KIND_PROJECT && rec->workDbId == wdbId &&
                name == rec->name) {
                j->id = rec->projectId;
                break;
            }
            r = KS7_TblStep(t, 2, 1);
        }
    }
    for (KS7_JOB* j = head; j; j = j->next) {
        if (j->id) continue;
        uint16_t id = 10000;
        for (bool clash = true; clash && id != 0;) {
            clash = false;
            for (KS7_JOB* o = head; o; o = o->next)
                if (o->id == id) {
                    clash = true;
                    ++id;
                    break;
                }
        }
        j->id = id;
        *rec = KS7_REGISTRYENTRY{};
        KS7_CopyBounded(rec->name, KS7_REGISTRY_PATH_MAX, KS7_UpperAscii(j->baseName).c_str());
        rec->workDbId = wdbId;
        rec->projectId = id;
        rec->kind = uint32_t(kind);
        t->recKind = KS7_REGISTRY_KIND_PROJECT;
        if (Failed(KS7_TblInsert(t, entryList))) failed = true;
        wrote = true;
    }
    if (existed && wdbId) {
        int32_t r = KS7_TblFind(t, 3, &wdbId, 10, 3);
        for (int guard = 0; (r == 0 || r == 2) && guard < 1000000; ++guard) {
            *rec = KS7_REGISTRYENTRY{};
            if (KS7_TblReadCurrent(t, entryList) != 0 || rec->workDbId != wdbId) break;
            KS7_TblRefreshCurrent(t);
            if (t->recKind == KS7_REGISTRY_KIND_PROJECT && (rec->kind & 0xFFFF) == 1) {
                bool listed = false;
                for (KS7_JOB* j = head; j && !listed; j = j->next)
                    listed = KS7_StrICmp(j->baseName, rec->name) == 0;
                if (!listed) {
                    if (Failed(KS7_TblDelete(t, entryList))) failed = true;
                    wrote = true;
                }
            }
            r = KS7_TblStep(t, 3, 1);
        }
    }
    // A registry that changed nothing rewrites no header (a listing that only reads
    // writes nothing).
    if (!wrote) t->access = 1;
    if (bracket) KS7_TblEndRead(t);   // the reads gave their answers each
    if (!CloseRegistry()) failed = true;
    return failed ? fail() : 0;
}

uint16_t KS7_ValidateProjectEntry(const KS7_JOB* e) {
    if (!e) return KS7_RC_NULL;
    auto fits = [](const char* s, size_t size) { return strnlen(s, size) < size; };
    if (strnlen(e->baseName, sizeof e->baseName) > size_t(KS7_BASE_NAME_MAX)) return KS7_RC_INVALID;
    if (!fits(e->name, sizeof e->name) || !fits(e->comment, sizeof e->comment) ||
        !fits(e->creator, sizeof e->creator) || !fits(e->fieldParty, sizeof e->fieldParty) ||
        !fits(e->client, sizeof e->client) || !fits(e->street, sizeof e->street) ||
        !fits(e->mapReference, sizeof e->mapReference) ||
        !fits(e->codeListName, sizeof e->codeListName))
        return KS7_RC_INVALID;
    return 0;
}

uint16_t KS7_FindProjectEntry(const KS7_JOB* entry, KS7_JOB** out) {
    if (out) *out = nullptr;
    if (!entry || !out) return KS7_RC_NULL;
    KS7_JOB* list = nullptr;
    uint16_t r = KS7_LookupWorkDb(&list, nullptr);
    if (r != 0) return r;
    KS7_JOB* first = nullptr;
    int n = 0;
    for (KS7_JOB* j = list; j; j = j->next)
        if (std::strcmp(j->baseName, entry->baseName) == 0 && n++ == 0) first = j;
    if (n == 0) return KS7_RC_RECORD_NOT_FOUND;
    if (n == 1) {
        *out = first;
        return 0;
    }
    for (KS7_JOB* j = first; j; j = j->next)
        if (std::strcmp(j->baseName, entry->baseName) == 0 && std::strcmp(j->name, entry->name) == 0) {
            *out = j;
            return 0;
        }
    return KS7_RC_RECORD_NOT_FOUND;
}

// ---------------------------------------------------------------------------------------
namespace {

// The project files whose read failed in a listing: their identity and the system's error.
struct ListingReadErrorT {
    dev_t dev;
    ino_t ino;
    int err;
};
std::vector<ListingReadErrorT>& ListingReadErrors() {
    static std::vector<ListingReadErrorT> s;
    return s;
}

// Notes (err != 0) or forgets the read failure of the open file f.
void NoteListingRead(KS7_FILE f, int err) {
    struct stat st {};
    if (::fstat(f, &st) != 0) return;
    auto& all = ListingReadErrors();
    std::erase_if(all, [&](const ListingReadErrorT& e) { return e.dev == st.st_dev && e.ino == st.st_ino; });
    if (err != 0) all.push_back({st.st_dev, st.st_ino, err});
}

}  // namespace

int KS7_ListingReadError(const char* path) {
    struct stat st {};
    if (!path || ::stat(BSS::OS::ResolveExisting(BSS::OS::NativePath(path)).c_str(), &st) != 0) return 0;
    for (const ListingReadErrorT& e : ListingReadErrors())
        if (e.dev == st.st_dev && e.ino == st.st_ino) return e.err;
    return 0;
}

uint16_t KS7_ReadProjectListEntry(const char* path, KS7_JOB* entry) {
    if (!entry) return KS7_RC_NULL;
    KS7_ClearJob(entry);
    KS7_FILE f = KS7_FileOpen(path, "r");
    if (f == KS7_INVALID_FILE) return KS7_RC_NOT_FOUND;
    // A read the system fails (not one short of the file's end) is remembered, so that the
    // job it leaves out is told as a read error, not as a damaged entry.
    uint8_t head[KS7_XCF_HEADER];
    errno = 0;
    if (KS7_FileRead(f, head, sizeof head) != 0) {
        NoteListingRead(f, errno);
        KS7_FileClose(f);
        return KS7_RC_UNKNOWN_FORMAT;
    }
    std::vector<uint8_t> bytes(head, head + sizeof head);
    uint32_t body = uint32_t(head[14]) | (uint32_t(head[15]) << 8);
    bytes.resize(sizeof head + body);
    errno = 0;
    bool ok = body == 0 || KS7_FileRead(f, bytes.data() + sizeof head, body) == 0;
    NoteListingRead(f, ok ? 0 : errno);
    KS7_FileClose(f);
    if (!ok) return KS7_RC_UNKNOWN_FORMAT;
    return KS7_DecodeProjectFile(bytes.data(), bytes.size(), entry);
}

uint16_t KS7_WriteProjectFile(const char* path, const KS7_JOB* entry) {
    if (!path || !entry) return KS7_RC_NULL;
    std::string p = path;
    size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        std::string dir = p.substr(0, cut);
        if (!BSS::OS::IsDirectory(dir) && KS7_MakeDirs(dir.c_str()) != 0) return KS7_RC_CREATE_FAILED;
    }
    std::vector<uint8_t> bytes = KS7_EncodeProjectFile(*entry);
    // The name is taken only if no file has it: two creators of one job, from any runtime
    // folders, never replace each other's entry (the one that comes second is told it
    // exists).
    int err = KS7_CreateWholeFile(path, bytes);
    if (err != 0 && err != EEXIST) {
        // Make room by closing the first open table of any context, then try once more.
        bool closed = false;
        for (KS7_PROJECT* c = W().contexts; c && !closed; c = c->next)
            for (int n = 0; n < 24 && !closed; ++n)
                if (c->tables[n].state == 'O') {
                    KS7_TblClose(&c->tables[n]);
                    c->entry.tableStates[n] = KS7_STATE_CLOSED;
                    closed = true;
                }
        if (closed) err = KS7_CreateWholeFile(path, bytes);
    }
    switch (BSS::OS::MapErrno(err)) {
    case BSS::OS::ErrorKindT::AlreadyExists: return KS7_RC_EXISTS;
    case BSS::OS::ErrorKindT::None: return 0;
    case BSS::OS::ErrorKindT::PathNotFound: return KS7_RC_PATH_NOT_FOUND;
    case BSS::OS::ErrorKindT::AccessDenied:
    case BSS::OS::ErrorKindT::NotReady: return KS7_RC_ACCESS_DENIED;
    case BSS::OS::ErrorKindT::DiskFull: return KS7_RC_DISK_FULL;
    default: return KS7_RC_CREATE_FAILED;
    }
}

uint16_t KS7_Create(KS7_JOB* entry) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!entry) return KS7_RC_NULL;
    KS7_PROJECT* w = nullptr;
    uint16_t r = KS7_FindWorkDbContext(&w);
    if (r != 0) return r;
    if ((r = KS7_ValidateProjectEntry(entry)) != 0) return r;
    if (entry->baseName[0] && !BSS::OS::IsPlainName(entry->baseName)) return KS7_RC_BAD_PATH;
    KS7_MakeCurrent(w);
    KS7_JOB saved = w->entry;
    struct RestoreT {
        KS7_PROJECT* w;
        KS7_JOB& saved;
        ~RestoreT() { w->entry = saved; }
    } restore{w, saved};

    KS7_RuntimeMutexC mutex("KS7_MUTEXObjCreatePrj");
    if (!mutex.Ok()) return mutex.Code();
    // What replacements killed in the folder left there goes with the next writer.
    KS7_RemoveAbandonedTemporaries(W().folder);
    // And the renames a kill interrupted, whose new names are then free again.
    KS7_UndoInterruptedRenames(W().folder, "", nullptr);

    KS7_JOB* existing = nullptr;
    r = KS7_FindProjectEntry(entry, &existing);
    if (r == 0 && existing) {
        KS7_JOB* keep = entry->next;
        *entry = *existing;
        entry->next = keep;
        return KS7_RC_EXISTS;
    }
    if (r != KS7_RC_RECORD_NOT_FOUND) return r;

    KS7_JOB e = *entry;
    e.next = nullptr;
    // The entry as it is written: a new job, no table yet.
    auto written = [&] {
        e.id = 0;
        e.timeStamp = KS7_GetLocalTimeMJD();
        e.entryChanged = 0;
        std::fill(std::begin(e.tableStates), std::end(e.tableStates), KS7_STATE_MISSING);
        std::fill(std::begin(e.indexHeaderIds), std::end(e.indexHeaderIds), 0u);
        w->entry = e;
    };
    if (e.baseName[0]) {
        if (e.attrB == 0 && g_subLayout && e.subFolderFlag == 1) {
            KS7_CopyBounded(e.subFolderName, sizeof e.subFolderName, e.baseName);
        } else {
            e.subFolderFlag = 0;
            std::memset(e.subFolderName, 0, sizeof e.subFolderName);
        }
        const std::string path = ProjectFilePath(e, W().folder);
        if (BSS::OS::Exists(path)) return KS7_RC_EXISTS;
        written();
        // The mutex orders the creators of this runtime folder only: the project file takes
        // its name only if no process of any runtime folder gave it to a job meanwhile.
        if ((r = KS7_WriteProjectFile(path.c_str(), &e)) != 0) return r;
    } else {
        bool sub = g_subLayout && e.attrB == 0;
        e.subFolderFlag = sub ? 1 : 0;
        std::memset(e.subFolderName, 0, sizeof e.subFolderName);
        bool made = false;
        for (int i = 1; i <= 999 && !made; ++i) {
            char base[16];
            std::snprintf(base, sizeof base, "PRJ%04d", i);
            KS7_CopyBounded(e.baseName, sizeof e.baseName, base);
            if (sub) KS7_CopyBounded(e.subFolderName, sizeof e.subFolderName, base);
            // A name taken in either layout or in the list is skipped, so that no two
            // projects of the folder share a generated base name.
            KS7_JOB flat = e, inSub = e;
            flat.subFolderFlag = 0;
            inSub.subFolderFlag = 1;
            KS7_CopyBounded(inSub.subFolderName, sizeof inSub.subFolderName, base);
            KS7_JOB* listed = nullptr;
            bool taken = BSS::OS::Exists(ProjectFilePath(flat, W().folder)) ||
                         BSS::OS::Exists(ProjectFilePath(inSub, W().folder)) ||
                         KS7_FindProjectEntry(&e, &listed) == 0;
            if (taken) continue;
            written();
            // A name another runtime folder's creator took meanwhile: the next one.
            r = KS7_WriteProjectFile(ProjectFilePath(e, W().folder).c_str(), &e);
            if (r != 0 && r != KS7_RC_EXISTS) return r;
            made = r == 0;
        }
        if (!made) return KS7_RC_CREATE_FAILED;
    }

    auto* node = new (std::nothrow) KS7_JOB(e);
    if (!node) return KS7_RC_NO_MEMORY;
    KS7_WORKDB& wd = W();
    KS7_JOB** link = &wd.slots[wd.slotInUse].head;
    while (*link) link = &(*link)->next;
    *link = node;
    KS7_CopyBounded(wd.slots[wd.slotInUse].folder, sizeof wd.slots[wd.slotInUse].folder, wd.folder);
    wd.list = wd.slots[wd.slotInUse].head;
    r = KS7_AssignProjectIds(1, &wd);
    KS7_SortProjectList(&wd.slots[wd.slotInUse].head);
    wd.list = wd.slots[wd.slotInUse].head;
    KS7_JOB* keep = entry->next;
    std::memcpy(static_cast<void*>(entry), node, KS7_JOB_PUBLIC_SIZE);
    entry->timeStamp = node->timeStamp;
    std::memcpy(entry->tableStates, node->tableStates, sizeof entry->tableStates);
    entry->next = keep;
    return r;
}

uint16_t KS7_CopyCodelist(const char* targetName, const char* targetFolder,
                          const char* sourceName, const char* sourceFolder) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (!targetName || !targetFolder || !sourceName || !sourceFolder) return KS7_RC_NULL;
    if (!BSS::OS::IsPlainName(targetName) || !BSS::OS::IsPlainName(sourceName)) return KS7_RC_BAD_PATH;
    auto withSep = [](std::string s) {
        if (s.empty() || (s.back() != '\\' && s.back() != '/')) s += '\\';
        return s;
    };
    std::string target = withSep(targetFolder) + targetName + ".X06";
    std::string source = withSep(sourceFolder) + sourceName + ".X06";
    if (!BSS::OS::IsRegularFile(source)) return KS7_RC_NOT_FOUND;
    // The target is replaced whole or kept.
    std::ifstream in(BSS::OS::ResolveExisting(source), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return KS7_RC_CREATE_FAILED;
    return KS7_ReplaceFile(target, bytes) == 0 ? 0 : uint16_t(KS7_RC_CREATE_FAILED);
}

uint16_t KS7_SetSecurityLevel(uint16_t handle, int32_t level) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (level < 0 || level > 2) return KS7_RC_RANGE;
    static constexpr uint16_t kMode[3] = {3, 1, 0};
    uint16_t r;
    if (handle == 0) {
        if ((r = KS7_SelectProjectOrWorkDb(0)) != 0) return r;
        if (KS7_OpenTable(19) != 0) return KS7_RC_NOT_FOUND;
        KS7_TABLE* t = &KS7_CurrentContext()->tables[19];
        // A flush that fails is told (the mode is set all the same).
        const bool flushed = KS7_TblFlush(t) == 0;
        KS7_TblSetWriteMode(t, kMode[level]);
        return flushed ? 0 : uint16_t(KS7_RC_CLOSE_FAILED);
    }
    if ((r = KS7_SelectProject(handle)) != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    // The geometry and spatial-index files take the storage's modes 2, 1, 0; the flush their
    // change makes may fail, which is told here and again by the file's close.
    bool flushed = true;
    for (GMP::DataFileC* f : {c->geometryFile, c->spatialIndexFile})
        if (f && f->IsOpen() && f->SetWriteMode(uint32_t(2 - level)) != GMP::S_OK) flushed = false;
    for (int n = 0; n < 24; ++n)
        if (n != 22 && c->tables[n].state == 'O') KS7_TblSetWriteMode(&c->tables[n], kMode[level]);
    c->securityMode = kMode[level];
    return flushed ? 0 : uint16_t(KS7_RC_CLOSE_FAILED);
}

uint16_t KS7_GetSecurityLevel(uint16_t handle, int32_t* level) {
    if (!KS7_IsInitialised()) return KS7_RC_NOT_INITIALISED;
    if (level) *level = 0;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    uint16_t m = KS7_CurrentContext()->securityMode;
    if (level) *level = m == 3 ? 0 : m == 1 ? 1 : 2;
    return 0;
}
