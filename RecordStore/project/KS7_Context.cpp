// The project context: pool and chain, preparation, binding, selection and the project
// mode; the store initialisation.
#include "project/KS7_Context.h"

#include "project/KS7_GeometryStore.h"
#include "project/KS7_SharedTable.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "GMP_DataFile.h"
#include "GMP_QuadTreeIndex.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

KS7_PROJECT g_static[2];
bool g_staticInUse[2] = {};
KS7_WORKDB g_workDb;
uint64_t g_codeListBinds = 0;
uint32_t g_defaultSecurityLevel = 0;
char g_registryPath[KS7_REGISTRY_PATH_MAX + 1] = {};

// The process-wide descriptor lists of the catalogued record buffers.
#define KS7_X_LIST(type, Struct, member, format) KS7_FIELD g_list##type[std::size(format) + 1];
KS7_ALL_FORMATS(KS7_X_LIST)
#undef KS7_X_LIST

void BuildLists() {
#define KS7_X_BUILD(type, Struct, member, format) \
    KS7_BuildFieldList(format, int32_t(std::size(format)), nullptr, g_list##type);
    KS7_ALL_FORMATS(KS7_X_BUILD)
#undef KS7_X_BUILD
}

// True when another open file description holds a lock anywhere in the file (every
// open handle of a table holds one: its slot byte, or the exclusive-open bytes).
bool HeldElsewhere(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The id registry is shared by every process of the user that runs the store, and each of
// them reads and writes it again and again between its start and its shut-down. A process
// therefore holds a shared lock on the registry's lock file (beside it, never removed) from
// its start to its shut-down, and a start removes the registry only while it holds that lock
// exclusively: when no other process of the store is running. Removing it under a running
// process would hand out again the folder and project ids that process still uses.
int g_registryHold = -1;
pid_t g_registryHolder = 0;
std::string g_registryHeld;

void ReleaseRegistryHold() {
    if (g_registryHold >= 0) ::close(g_registryHold);
    g_registryHold = -1;
    g_registryHolder = 0;
    g_registryHeld.clear();
}

// Takes this process's shared hold of the registry; true when no other process held it, so
// that the registry may be renewed. A process that holds it already renews nothing; a
// forked child takes a hold of its own (the parent's stays the parent's).
bool HoldRegistry(const std::string& registry) {
    if (g_registryHold >= 0 && g_registryHolder == ::getpid() && g_registryHeld == registry) return false;
    ReleaseRegistryHold();
    const int fd = ::open((registry + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    const bool alone = r == 0;
    if (!alone) {
        // Another process holds it (or is renewing the registry just now): share its hold.
        do r = ::flock(fd, LOCK_SH);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd);
            return false;
        }
    }
    g_registryHold = fd;
    g_registryHolder = ::getpid();
    g_registryHeld = registry;
    return alone;
}

// After the renewal the exclusive hold becomes a shared one, so that the next start shares it.
void ShareRegistryHold() {
    if (g_registryHold < 0) return;
    int r;
    do r = ::flock(g_registryHold, LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) ReleaseRegistryHold();
}

void BuildRegistryPath() {
    std::string dir = BSS::OS::PrivateRuntimeDir();
    std::string path;
    if (!dir.empty() && dir.size() + 1 + 7 <= size_t(KS7_REGISTRY_PATH_MAX)) {
        path = dir + "/DBM.LST";
    } else {
        path = g_workDb.folder;
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        path += "DBM.LST";
        if (path.size() > size_t(KS7_REGISTRY_PATH_MAX)) path.clear();
    }
    KS7_CopyBounded(g_registryPath, sizeof g_registryPath, path.c_str());
}

}  // namespace

KS7_PROJECT* g_ks7CurrentContext = &g_static[0];
bool g_ks7Initialised = false;
bool g_ks7CodeListsUnbound = false;

// ---------------------------------------------------------------------------------------
void KS7_ClearJob(KS7_JOB* job) {
    if (job) *job = KS7_JOB{};
}

KS7_PROJECT::KS7_PROJECT() = default;
KS7_PROJECT::~KS7_PROJECT() {
    releaseJournal();
    releaseGeometryFiles();
}

void KS7_PROJECT::releaseGeometryFiles() {
    for (GMP::QuadTreeIndexC*& t : quadTrees) {
        delete t;
        t = nullptr;
    }
    KS7_ResetGeometryCache(geometryCache);
    for (GMP::DataFileC** f : {&geometryFile, &spatialIndexFile}) {
        if (!*f) continue;
        if ((*f)->IsOpen()) (*f)->Close();
        (*f)->Release();
        *f = nullptr;
    }
}

void KS7_PROJECT::init() {
    releaseJournal();
    handle = 0;
    std::memset(workDbFolder, 0, sizeof workDbFolder);
    std::memset(baseName, 0, sizeof baseName);
    subFolderFlag = 0;
    std::memset(subFolderName, 0, sizeof subFolderName);
    openFlag = 0;
    securityMode = 3;
    openMode = 'E';
    for (auto& t : tables) {
        t.~KS7_TABLE();
        new (&t) KS7_TABLE();
    }
    KS7_JobLockRelease(jobLock);   // after the tables, which may write as they close
    std::fill(std::begin(tableHandles), std::end(tableHandles), nullptr);
    geometryFile = nullptr;
    std::memset(positions, 0, sizeof positions);
    spatialIndexFile = nullptr;
    std::fill(std::begin(indexHeaders), std::end(indexHeaders), KS7_INDEXHEADER{});
    std::fill(std::begin(quadTrees), std::end(quadTrees), nullptr);
    geometryCache.clear();
    geometryCache.resize(3);
    coordTable = 19;
    codeListTable = 6;
    entry = KS7_JOB{};
#define KS7_X_CLEAR(type, Struct, member, format) member = Struct{};
    KS7_ALL_FORMATS(KS7_X_CLEAR)
#undef KS7_X_CLEAR
    std::fill(std::begin(codeListBuffers), std::end(codeListBuffers), nullptr);
    // The count of filter writes goes on: a context made anew in place is the same one to a
    // holder of its address and count, which must see its filters as written.
    const uint64_t filterChanges = filters.changes;
    filters = KS7_FILTERS{};
    filters.changes = filterChanges + 1;
    std::fill(std::begin(readKeys), std::end(readKeys), 0u);
    projectMode = 0;
    pointOption = 0;
    std::memset(typeFlags, 0, sizeof typeFlags);
    std::fill(std::begin(versionRegistered), std::end(versionRegistered), uint16_t(0));
    next = nullptr;
}

KS7_FIELD* KS7_FieldList(int32_t type) {
    if (type == 6 || type == 7) type = 28;
    // A code-list list is bound afresh at its first use after a selection.
    if (g_ks7CodeListsUnbound) {
#define KS7_X_CODE(code, Struct, member, format) \
    if (type == code) KS7_BindCodeListBuffers(g_ks7CurrentContext);
        KS7_CODELIST_BUFFERS(KS7_X_CODE)
#undef KS7_X_CODE
    }
    switch (type) {
#define KS7_X_CASE(code, Struct, member, format) \
    case code: return g_list##code;
        KS7_ALL_FORMATS(KS7_X_CASE)
#undef KS7_X_CASE
    default: return nullptr;
    }
}

uint64_t KS7_CodeListBinds() { return g_codeListBinds; }
void KS7_MakeCurrent(KS7_PROJECT* ctx) {
    if (!ctx) return;
    g_ks7CurrentContext = ctx;
    KS7_BindRecordBuffers(ctx);
}
KS7_PROJECT* KS7_StaticContext(int32_t index) { return index == 0 || index == 1 ? &g_static[index] : nullptr; }
bool KS7_StaticInUse(int32_t index) { return (index == 0 || index == 1) && g_staticInUse[index]; }
bool KS7_IsInitialised() { return g_ks7Initialised; }
void KS7_SetInitialised(bool on) { g_ks7Initialised = on; }
KS7_WORKDB* KS7_WorkDb() { return &g_workDb; }
const char* KS7_RegistryPath() { return g_registryPath; }

namespace {
thread_local int g_registryFailure = 0;
}
int KS7_RegistryFailure() { return g_registryFailure; }
void KS7_NoteRegistryFailure(int err) { g_registryFailure = err; }
void KS7_ReleaseRegistryHold() { ReleaseRegistryHold(); }

KS7_RegistryUseT::KS7_RegistryUseT() {
    if (!g_registryPath[0]) return;
    const std::string lock = BSS::OS::NativePath(g_registryPath) + ".lock";
    m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    int r;
    do r = ::fcntl(m_fd, F_OFD_SETLKW, &fl);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

KS7_RegistryUseT::~KS7_RegistryUseT() {
    if (m_fd >= 0) ::close(m_fd);  // the lock ends with its descriptor
}

void KS7_SetDefaultSecurityLevel(uint32_t level) { g_defaultSecurityLevel = level; }
uint32_t KS7_GetDefaultSecurityLevel() { return g_defaultSecurityLevel; }

// ---------------------------------------------------------------------------------------
uint16_t KS7_Init(int32_t flag) {
    if (flag != 0) return KS7_RC_INIT_ARG;
    if (g_ks7Initialised) return 0;
    KS7_SetupProcessState();
    BuildRegistryPath();
    // A start begins with a new id registry only while no other process runs the store,
    // and never while a handle has the file open (Linux would unlink a file in use, which
    // Windows refuses).
    if (g_registryPath[0]) {
        std::string native = BSS::OS::NativePath(g_registryPath);
        if (HoldRegistry(native) && !HeldElsewhere(native)) ::unlink(native.c_str());
        ShareRegistryHold();
    }
    BuildLists();
    KS7_RegistryFolderList();
    KS7_BindRecordBuffers(g_ks7CurrentContext);
    g_ks7Initialised = true;
    return 0;
}

uint16_t KS7_SetupProcessState() {
    if (g_ks7Initialised) return 0;
    for (int i = 0; i < 2; ++i) {
        g_static[i].releaseGeometryFiles();
        g_static[i].init();
        g_static[i].poolIndex = uint8_t(i + 1);
        g_staticInUse[i] = false;
    }
    // The lists of an earlier run of the store were freed by its shut-down.
    g_workDb = KS7_WORKDB{};
    KS7_CopyBounded(g_workDb.folder, sizeof g_workDb.folder, "C:\\DATA\\");
    KS7_PrepareProjectContext(&g_static[0], &g_workDb);
    BuildLists();
    KS7_BindRecordBuffers(&g_static[0]);
    g_ks7CurrentContext = &g_static[0];
    KS7_BlockCacheInit();
    return 0;
}

void KS7_BindRecordBuffers(KS7_PROJECT* ctx) {
    if (!ctx) return;
#define KS7_X_BIND(type, Struct, member, format) \
    KS7_BindFieldList(format, int32_t(std::size(format)), &ctx->member, g_list##type);
    KS7_RECORD_BUFFERS(KS7_X_BIND)
#undef KS7_X_BIND
    KS7_BindCodeListBuffers(ctx);
}

void KS7_BindCodeListBuffers(KS7_PROJECT* ctx) {
    if (!ctx) return;
    g_ks7CodeListsUnbound = false;
    ++g_codeListBinds;
    int slot = 0;
#define KS7_X_BIND(type, Struct, member, format)                                          \
    KS7_BindFieldList(format, int32_t(std::size(format)),                                   \
                      ctx->codeListBuffers[slot] ? ctx->codeListBuffers[slot] : &ctx->member, \
                      g_list##type);                                                        \
    ++slot;
    KS7_CODELIST_BUFFERS(KS7_X_BIND)
#undef KS7_X_BIND
}

void KS7_PrepareProjectContext(KS7_PROJECT* ctx, const KS7_WORKDB* workDb) {
    if (!ctx || !workDb) return;
    KS7_PROJECT* keepNext = ctx->next;
    uint8_t pool = ctx->poolIndex;
    ctx->releaseGeometryFiles();
    ctx->init();
    ctx->poolIndex = pool;
    ctx->pointOption = 1;
    KS7_CopyBounded(ctx->workDbFolder, sizeof ctx->workDbFolder, workDb->folder);
    ctx->openFlag = 0;
    uint32_t level = g_defaultSecurityLevel;
    ctx->securityMode = level == 1 ? 1 : level == 2 ? 0 : 3;
    ctx->openMode = 'E';
    ctx->coordTable = 19;
    ctx->codeListTable = 6;
    for (int n = 0; n < 24; ++n)
        if (n != 17 && n != 22) ctx->tableHandles[n] = &ctx->tables[n];
    for (int type = 0; type < KS7_TYPE_COUNT; ++type)
        if (auto* r = KS7_RecordType(type)) ctx->readKeys[type] = r->readKey;
    // A new geometry data file without a path; a failed allocation leaves none, and the
    // table opens answer 3354 for it.
    try {
        ctx->geometryFile = new GMP::DataFileC();
        ctx->geometryFile->AddRef();
    } catch (const std::bad_alloc&) {
        ctx->geometryFile = nullptr;
    }
    ctx->projectMode = 0;
    ctx->next = keepNext;
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_AllocProjectContext(KS7_WORKDB* workDb, KS7_PROJECT** out) {
    if (out) *out = nullptr;
    if (KS7_SharedTableCount() >= KS7_SHARED_MAX_ENTRIES) return KS7_RC_NO_MEMORY;
    if (!workDb || !out) return KS7_RC_NULL;
    KS7_PROJECT** link = &workDb->contexts;
    KS7_PROJECT* chosen = nullptr;
    for (int guard = 0; *link && guard < 100000; ++guard) {
        KS7_PROJECT* c = *link;
        if (c->openFlag == 0 && c->tables[19].state != 'O') {
            chosen = c;
            break;
        }
        link = &c->next;
    }
    if (!chosen) {
        for (int i = 0; i < 2 && !chosen; ++i) {
            if (!g_staticInUse[i]) {
                g_staticInUse[i] = true;
                chosen = &g_static[i];
                chosen->poolIndex = uint8_t(i + 1);
            }
        }
        if (!chosen) {
            chosen = new (std::nothrow) KS7_PROJECT();
            if (!chosen) return KS7_RC_NO_MEMORY;
            chosen->poolIndex = 0;
        }
        chosen->next = nullptr;
        *link = chosen;
    }
    KS7_PrepareProjectContext(chosen, workDb);
    *out = chosen;
    return 0;
}

void KS7_ReleaseProjectContext(KS7_PROJECT* ctx) {
    if (!ctx) return;
    KS7_PROJECT** link = &g_workDb.contexts;
    for (int guard = 0; *link && guard < 100000; ++guard) {
        if (*link == ctx) {
            *link = ctx->next;
            break;
        }
        link = &(*link)->next;
    }
    ctx->next = nullptr;
    KS7_ResetGeometryCache(ctx->geometryCache);
    if (ctx->poolIndex == 1 || ctx->poolIndex == 2) {
        KS7_JobLockRelease(ctx->jobLock);   // a context deleted lets it go after its tables
        g_staticInUse[ctx->poolIndex - 1] = false;
    } else {
        if (g_ks7CurrentContext == ctx) g_ks7CurrentContext = &g_static[0];
        delete ctx;
    }
    g_ks7CurrentContext = g_workDb.contexts ? g_workDb.contexts : &g_static[0];
    KS7_BindRecordBuffers(g_ks7CurrentContext);
}

uint16_t KS7_SelectOtherProject(uint16_t handle) {
    uint16_t r = g_ks7Initialised ? 0 : KS7_RC_NOT_INITIALISED;
    KS7_PROJECT* found = nullptr;
    if (handle != 0) {
        KS7_PROJECT* c = g_workDb.contexts;
        for (int guard = 0; c && guard < 100000 && !found; ++guard, c = c->next)
            if (c->handle == handle) found = c;
    }
    if (found) {
        g_ks7CurrentContext = found;
        KS7_BindRecordBuffers(found);
    } else if (r == 0) {
        r = KS7_RC_NO_PROJECT;
    }
    KS7_AfterSelect();
    return r;
}

uint16_t KS7_SelectProjectOrWorkDb(uint16_t handle) {
    if (handle == 0) {
        if (!g_ks7Initialised) return KS7_RC_NOT_INITIALISED;
        KS7_PROJECT* ctx = nullptr;
        uint16_t r = KS7_FindWorkDbContext(&ctx);
        if (r != 0) return r;
        g_ks7CurrentContext = ctx;
        ctx->coordTable = 19;
        KS7_AfterSelect();
        return 0;
    }
    uint16_t r = KS7_SelectProject(handle);
    if (r == 0) g_ks7CurrentContext->coordTable = 18;
    return r;
}

uint16_t KS7_SelectCodelist(uint16_t handle, uint16_t* found) {
    if (found) *found = 0;
    if (!g_ks7Initialised) return KS7_RC_NOT_INITIALISED;
    // The code-list chain stays empty: selection falls back to the project.
    return KS7_SelectProject(handle);
}

uint16_t KS7_FindWorkDbContext(KS7_PROJECT** out) {
    if (out) *out = nullptr;
    if (!g_ks7Initialised) return KS7_RC_NOT_INITIALISED;
    if (!out) return KS7_RC_NULL;
    KS7_PROJECT* c = g_workDb.contexts;
    for (int guard = 0; c && guard < 100000; ++guard, c = c->next) {
        if (std::strcmp(c->workDbFolder, g_workDb.folder) == 0) {
            KS7_BindRecordBuffers(c);
            *out = c;
            return 0;
        }
    }
    uint16_t r = KS7_AllocProjectContext(&g_workDb, &c);
    if (r != 0) return r;
    KS7_BindRecordBuffers(c);
    *out = c;
    return 0;
}

uint16_t KS7_GetProjectEntry(uint16_t handle, KS7_JOB* out) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (!out) return KS7_RC_NULL;
    KS7_JOB* keep = out->next;
    std::memcpy(static_cast<void*>(out), &g_ks7CurrentContext->entry, KS7_JOB_PUBLIC_SIZE);
    out->next = keep;
    return 0;
}

uint32_t KS7_GetProjectMode() { return g_ks7CurrentContext->projectMode; }
uint32_t KS7_GeometryTableForMode(uint32_t mode) { return mode == 5 ? 24 : 0; }
uint32_t KS7_GetGeometryTableOfProject() { return KS7_GeometryTableForMode(g_ks7CurrentContext->projectMode); }
bool KS7_IsGeometryMode(uint32_t value) { return value == 1 || value == 5; }

int32_t KS7_StrLenToNewline(const char* s) {
    int32_t n = 0;
    while (s[n] && s[n] != '\n') ++n;
    return n;
}

int32_t KS7_StrICmp(const char* a, const char* b) {
    auto low = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + 32 : u;
    };
    for (;; ++a, ++b) {
        int ca = low(*a), cb = low(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

uint32_t KS7_DetermineProjectMode(KS7_TABLE* t, const KS7_FIELD* pointList) {
    if (!pointList) pointList = KS7_FieldList(28);
    if (!t || t->state != 'O' || !pointList) return 5;
    if (KS7_TblStep(t, KS7_KEY_RECORDS, 4) != 0) return 5;   // empty table
    int32_t n = KS7_DescriptorCount(pointList);
    if (n <= 0) return 5;
    // A copy of the list that delivers the key text alone.
    KS7_FIELD local[256];
    if (n >= int32_t(std::size(local))) return 5;
    char text[256] = {};
    for (int32_t i = 0; i <= n; ++i) {
        local[i] = pointList[i];
        local[i].value = nullptr;
    }
    local[0].value = text;
    int32_t remembered = t->curRecord;
    if (KS7_TblReadCurrent(t, local) != 0) return 5;
    int32_t r = KS7_TblFind(t, 5, text, 24, 1);
    for (int guard = 0; r == 0 && guard < (1 << 30); ++guard) {
        if (t->recNo == remembered) return 5;
        const char* cur = reinterpret_cast<const char*>(t->keyBuf);
        int32_t len = KS7_StrLenToNewline(cur);
        if (std::strncmp(cur, text, size_t(len)) != 0) break;
        r = KS7_TblStep(t, 5, 1);
    }
    int32_t tree = KS7_TreeOfKey(t, 5);
    if (tree > 0) KS7_TblDropTree(t, tree);
    return 1;
}

void KS7_SetProjectMode(int32_t flag) {
    if (flag == 0) {
        g_ks7CurrentContext->projectMode = 1;
        return;
    }
    KS7_TABLE* t = &g_ks7CurrentContext->tables[1];
    if (t->state != 'O') return;
    g_ks7CurrentContext->projectMode = KS7_DetermineProjectMode(t, nullptr);
}

uint16_t KS7_SetPointOption(uint16_t handle, uint16_t value) {
    uint16_t r = KS7_SelectProject(handle);
    if (r == 0) g_ks7CurrentContext->pointOption = value;
    return r;
}

uint16_t KS7_GetWorkDbPathBuffer(char** out) {
    if (out) *out = g_workDb.folder;
    return 0;
}

void KS7_CopyBounded(char* dst, size_t size, const char* src) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

std::string KS7_UpperAscii(std::string s) {
    for (auto& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    return s;
}
