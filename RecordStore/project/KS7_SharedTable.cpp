// Store start-up and the process-shared project table.
#include "project/KS7_SharedTable.h"

#include "records/KS7_FeatureGeometry.h"

#include "GMP_DataFile.h"

#include "project/KS7_Context.h"
#include "project/KS7_Projects.h"

#include "project/KS7_JobLock.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint8_t* g_view = nullptr;
int g_shm = -1;
int g_liveFd = -1;
pid_t g_livePid = 0;
// The byte of the liveness file this process holds while it has entries (0: none).
uint32_t g_liveByte = 0;
int g_userFd = -1;
void (*g_stepHook)(int32_t) = nullptr;
// The last registration or count of the thread found the table full.
thread_local bool g_refusedFull = false;

uint8_t* Entry(int32_t i) { return g_view + 1 + KS7_SHARED_ENTRY_SIZE * i; }
uint8_t* PidSlot(int32_t i) { return g_view + KS7_SHARED_TABLE_SIZE + 4 * i; }

int32_t Count() { return g_view[0] > KS7_SHARED_MAX_ENTRIES ? KS7_SHARED_MAX_ENTRIES : g_view[0]; }

// A field of an entry, cut at its size (another process may have left it unterminated).
std::string Field(const uint8_t* e, int32_t off, int32_t size) {
    const char* p = reinterpret_cast<const char*>(e + off);
    return std::string(p, strnlen(p, size_t(size)));
}

void PutField(uint8_t* e, int32_t off, int32_t size, const char* s) {
    size_t n = strnlen(s, size_t(size - 1));
    std::memset(e + off, 0, size_t(size));
    std::memcpy(e + off, s, n);
}

int OpenLiveness();

// Makes sure this process (not a parent it was forked from) holds its liveness byte. The
// byte is the process's pid where no other process holds it, else the first free one of
// pid + k * 2^22 (beyond every pid: the system's pid_max is at most 2^22): processes of one
// runtime folder in separate pid namespaces (containers sharing the folder) may have one
// pid, and the open-file-description locks do not depend on it. The byte goes into the
// entries' owner slots; the lock is held for the process's life.
bool HoldLiveness() {
    pid_t me = ::getpid();
    if (g_liveFd >= 0 && g_livePid == me) return true;
    if (g_liveFd >= 0) ::close(g_liveFd);   // inherited: the parent's lock stays the parent's
    g_liveFd = -1;
    g_liveByte = 0;
    int fd = OpenLiveness();
    if (fd < 0) return false;
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t byte = uint32_t(me) + (k << 22);
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(byte);
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            g_liveFd = fd;
            g_livePid = me;
            g_liveByte = byte;
            return true;
        }
        if (errno != EAGAIN && errno != EACCES) break;
    }
    ::close(fd);
    return false;
}

// Whether the owner of an entry (its liveness byte) lives: this process's own byte, or one
// another process holds.
bool Alive(uint32_t byte) {
    if (byte == 0) return false;
    if (g_liveFd >= 0 && g_livePid == ::getpid() && byte == g_liveByte) return true;
    int fd = OpenLiveness();
    if (fd < 0) return true;   // cannot tell: keep the entry
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(byte);
    fl.l_len = 1;
    bool alive = true;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) alive = fl.l_type != F_UNLCK;
    ::close(fd);
    return alive;
}

void RemoveAt(int32_t i) {
    int32_t n = Count();
    if (i < n - 1) {
        std::memcpy(Entry(i), Entry(n - 1), KS7_SHARED_ENTRY_SIZE);
        std::memcpy(PidSlot(i), PidSlot(n - 1), 4);
    }
    std::memset(Entry(n - 1), 0, KS7_SHARED_ENTRY_SIZE);
    std::memset(PidSlot(n - 1), 0, 4);
    g_view[0] = uint8_t(n - 1);
}

// Under the mutex: drops the entries of processes that are gone.
void Purge() {
    if (g_view[0] > KS7_SHARED_MAX_ENTRIES) g_view[0] = KS7_SHARED_MAX_ENTRIES;
    for (int32_t i = 0; i < Count();) {
        if (!Alive(BSS::UTI::DecodeU32(PidSlot(i))))
            RemoveAt(i);
        else
            ++i;
    }
}

// A forked child drops the parent's liveness descriptor at once: while it held a copy,
// the parent's byte would stay locked after the parent died.
void DropInheritedLiveness() {
    if (g_liveFd >= 0) ::close(g_liveFd);
    g_liveFd = -1;
    g_livePid = 0;
    g_liveByte = 0;
}

void TearDown();

void Step(int32_t step) {
    if (g_stepHook) g_stepHook(step);
}

// The liveness file, opened for reading and writing (made when it is not there), when it
// is a regular file of this user that only this user may read and write; else -1 and, with
// `why`, the cause naming it. `made` tells whether this call made it.
int OpenLivenessChecked(std::string* why, bool* made) {
    if (made) *made = false;
    const std::string path = KS7_LivenessFilePath();
    if (path.empty()) {
        if (why) BSS::OS::PrivateRuntimeDir(why);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0 && made) *made = true;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        struct stat ls;
        if (why)
            *why = path + (err == ELOOP || (::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
                               ? std::string(": is a symbolic link")
                               : std::string(": ") + std::strerror(err));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        ::close(fd);
        if (why) *why = path + ": not a regular file of this user that only this user may read and write";
        return -1;
    }
    return fd;
}

// The attach lock: every process that maps the table holds a read lock on byte 0 of the
// liveness file (no liveness byte is 0) through its own open file description; a forked
// child shares its parent's. Whoever can take a write lock on that byte is alone.
int OpenLiveness() { return OpenLivenessChecked(nullptr, nullptr); }

bool LockByte0(int fd, short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Under the mutex: whether no other process has the table mapped.
bool Alone() {
    int fd = OpenLiveness();
    if (fd < 0) return false;
    bool alone = LockByte0(fd, F_WRLCK);
    ::close(fd);
    return alone;
}

bool Marked(const uint8_t* v) {
    return BSS::UTI::DecodeU32(v + KS7_SHARED_MAPPING_SIZE) == KS7_SHARED_MARK;
}

// Why the last set-up failed (empty when it did not).
std::string g_failure;

bool Refuse(const std::string& what, int err = 0) {
    g_failure = what;
    if (err != 0) g_failure += std::string(": ") + std::strerror(err);
    return false;
}

// Under the mutex. The object counts only when it has its full size and its mark, which
// the initialisation writes last; a process killed at any step before leaves an object
// that is short or unmarked, and nobody maps it (attach lock) until the next set-up, which
// initialises it again. An object in use by another process is never touched. A failure
// says why (KS7_SharedTableFailure).
bool SetUp() {
    static const bool atFork = ::pthread_atfork(nullptr, nullptr, DropInheritedLiveness) == 0;
    // A process that ends without ending the store still leaves the table (the last one
    // removes it).
    static const bool atExit = std::atexit(TearDown) == 0;
    (void)atFork;
    (void)atExit;
    if (g_view) return true;
    g_failure.clear();
    Step(1);
    std::string why;
    if (BSS::OS::PrivateRuntimeDir(&why).empty()) return Refuse(why);
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    if (!guard.Ok()) return Refuse(std::string("its mutex ") + KS7_SHARED_MUTEX_NAME + ": " +
                                   KS7_JobLockRefusal(guard.Code()));
    std::string name = KS7_SharedTableName();
    if (name.empty()) return Refuse("there is no runtime folder of this user to hold the table");
    // The liveness file first: a set-up it refuses has made no table. What this set-up made
    // goes again when it is refused.
    bool madeLive = false;
    const int live = OpenLivenessChecked(&why, &madeLive);
    if (live < 0) return Refuse(why);
    bool madeTable = false;
    int fd = -1;
    const auto undo = [&](const std::string& what, int err) {
        if (fd >= 0) ::close(fd);
        if (madeTable) ::unlink(name.c_str());
        if (madeLive) ::unlink(KS7_LivenessFilePath().c_str());
        ::close(live);
        return Refuse(what, err);
    };
    Step(2);
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    madeTable = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return undo(name, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return undo(name + ": not a regular file of this user that only this user may read and write", 0);
    const bool alone = LockByte0(live, F_WRLCK);
    if (alone) LockByte0(live, F_UNLCK);
    if (st.st_size != KS7_SHARED_OBJECT_SIZE) {
        Step(3);
        if (!alone) return undo(name + ": mapped by another process, and not of the table's size", 0);
        if (::ftruncate(fd, KS7_SHARED_OBJECT_SIZE) != 0) {
            // An object nobody maps that could not be given its size is no table: it goes.
            madeTable = true;
            return undo(name + ": cannot be given its size", errno);
        }
    }
    // Its blocks are allocated before it is mapped: a write to a page of a sparse file on a
    // full file system would end the process (SIGBUS) instead of failing here. File systems
    // that cannot allocate ahead keep it as it is.
    if (alone) {
        const int err = ::posix_fallocate(fd, 0, KS7_SHARED_OBJECT_SIZE);
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            madeTable = true;
            return undo(name + ": cannot be given its size", err);
        }
    }
    Step(4);
    void* p = ::mmap(nullptr, KS7_SHARED_OBJECT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return undo(name + ": cannot be mapped shared", errno);
    uint8_t* v = static_cast<uint8_t*>(p);
    if (!Marked(v)) {
        if (!alone) {
            ::munmap(p, KS7_SHARED_OBJECT_SIZE);
            return undo(name + ": mapped by another process, and not marked as a whole table", 0);
        }
        Step(5);
        std::memset(v, 0, KS7_SHARED_OBJECT_SIZE);
        Step(6);
        BSS::UTI::EncodeU32(v + KS7_SHARED_MAPPING_SIZE, KS7_SHARED_MARK);
    }
    Step(7);
    if (!LockByte0(live, F_RDLCK)) {
        const int err = errno;
        ::munmap(p, KS7_SHARED_OBJECT_SIZE);
        return undo(KS7_LivenessFilePath() + ": cannot be locked", err);
    }
    g_userFd = live;
    g_shm = fd;
    g_view = v;
    return true;
}

// The last process to leave removes the table and the liveness file (under the mutex, so
// that no set-up runs between the test and the removal).
// Under the mutex (when `locked`): the process's entries and its attach lock go with their
// descriptors, and the last user removes the table and the liveness file.
void Leave(bool locked) {
    if (g_liveFd >= 0) ::close(g_liveFd);
    g_liveFd = -1;
    g_livePid = 0;
    if (g_userFd >= 0) ::close(g_userFd);
    g_userFd = -1;
    if (locked && Alone()) {
        const std::string table = KS7_SharedTableName();
        if (!table.empty()) ::unlink(table.c_str());
        std::string live = KS7_LivenessFilePath();
        if (!live.empty()) ::unlink(live.c_str());
    }
}

void TearDown() {
    if (!g_view) return;
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    ::munmap(g_view, KS7_SHARED_OBJECT_SIZE);
    g_view = nullptr;
    if (g_shm >= 0) ::close(g_shm);
    g_shm = -1;
    Leave(guard.Ok());
}

}  // namespace

const std::string& KS7_SharedTableFailure() { return g_failure; }

std::string KS7_SharedTableName() {
    // A file in the runtime folder, mapped by every process of that folder: it goes with
    // the folder (a private runtime folder of a test, a container, a session's folder at
    // logout) and leaves nothing behind elsewhere; the last process to leave removes it.
    std::string dir = BSS::OS::PrivateRuntimeDir();
    return dir.empty() ? std::string() : dir + "/DBM_FMObjPMTable";
}

std::string KS7_LivenessFilePath() {
    std::string dir = BSS::OS::PrivateRuntimeDir();
    return dir.empty() ? std::string() : dir + "/DBM_PMTable.live";
}

uint8_t* KS7_SharedTableView() { return g_view; }

void KS7_SharedTableSetStepHook(void (*hook)(int32_t step)) { g_stepHook = hook; }

std::string KS7_SharedFolderKey(const char* folder) {
    const std::string spelled = folder ? folder : "";
    if (spelled.empty()) return spelled;
    // The folder as the file system knows it: links, "." and ".." and doubled separators
    // resolved, so that every spelling of one folder gives one key.
    char* real = ::realpath(BSS::OS::ResolveExisting(BSS::OS::NativePath(spelled)).c_str(), nullptr);
    if (!real) return spelled;   // not there (yet): as spelled
    std::string key = std::string(real) + "/";
    std::free(real);
    if (key.size() < size_t(KS7_SHARED_FOLDER_SIZE)) return key;
    // Too long for the entry's field: the folder's identity.
    struct stat st;
    if (::stat(key.c_str(), &st) != 0) return spelled;
    char id[64];
    std::snprintf(id, sizeof id, "@%llx:%llx/", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return id;
}

KS7_SHAREDENTRY KS7_MakeSharedEntry(const char* folder, const char* name, const char* baseName) {
    KS7_SHAREDENTRY e;
    KS7_CopyBounded(e.folder, sizeof e.folder, KS7_SharedFolderKey(folder).c_str());
    KS7_CopyBounded(e.name, sizeof e.name, name);
    KS7_CopyBounded(e.baseName, sizeof e.baseName, baseName);
    return e;
}

std::string KS7_FormatWin32Error() { return std::strerror(errno); }

void KS7_LeaveSharedTableOnStop() {
    if (!g_view) return;
    // The mapping stays: other threads may still read it until the process ends.
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    Leave(guard.Ok());
}

bool KS7_InitProcess(bool start) {
    if (!start) {
        if (KS7_IsInitialised()) {
            KS7_Exit();
            KS7_SetInitialised(false);
        }
        KS7_ReleaseRegistryHold();
        TearDown();
        return true;
    }
    if (!SetUp()) {
        KS7_FormatWin32Error();
        return false;
    }
    // What a process killed while it made its scratch file left in the temporary folder.
    GMP::RemoveAbandonedScratchFolders();
    KS7_SetInitialised(false);
    return KS7_Init(0) == 0;
}

uint16_t KS7_RegisterOpenProject(const KS7_SHAREDENTRY& e) {
    if (!g_view) return KS7_RC_NO_MEMORY;
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    if (!guard.Ok()) return guard.Code();
    Purge();
    int32_t n = Count();
    g_refusedFull = n >= KS7_SHARED_MAX_ENTRIES;
    if (g_refusedFull) return KS7_RC_NO_MEMORY;
    if (!HoldLiveness()) return KS7_RC_NO_MEMORY;
    uint8_t* p = Entry(n);
    PutField(p, KS7_SHARED_FOLDER, KS7_SHARED_FOLDER_SIZE, e.folder);
    PutField(p, KS7_SHARED_NAME, KS7_SHARED_NAME_SIZE, e.name);
    PutField(p, KS7_SHARED_BASE, KS7_SHARED_BASE_SIZE, e.baseName);
    BSS::UTI::EncodeU32(PidSlot(n), g_liveByte);
    g_view[0] = uint8_t(n + 1);
    return 0;
}

bool KS7_SharedTableFoundFull() { return g_refusedFull; }

void KS7_UnregisterOpenProject(const KS7_SHAREDENTRY& e) {
    if (!g_view) return;
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    if (!guard.Ok()) return;
    Purge();
    std::string folder = Field(reinterpret_cast<const uint8_t*>(e.folder), 0, KS7_SHARED_FOLDER_SIZE);
    std::string name = Field(reinterpret_cast<const uint8_t*>(e.name), 0, KS7_SHARED_NAME_SIZE);
    std::string base = Field(reinterpret_cast<const uint8_t*>(e.baseName), 0, KS7_SHARED_BASE_SIZE);
    for (int32_t i = 0; i < Count(); ++i) {
        const uint8_t* p = Entry(i);
        if (Field(p, KS7_SHARED_FOLDER, KS7_SHARED_FOLDER_SIZE) != folder) continue;
        if (Field(p, KS7_SHARED_NAME, KS7_SHARED_NAME_SIZE) != name) continue;
        if (!base.empty() && Field(p, KS7_SHARED_BASE, KS7_SHARED_BASE_SIZE) != base) continue;
        RemoveAt(i);
        return;
    }
}

uint16_t KS7_SharedTableOpenElsewhere(const char* folder, const char* name, const char* baseName) {
    if (!g_view) return 0;
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    if (!guard.Ok()) return guard.Code();
    Purge();
    std::string f = KS7_SharedFolderKey(folder), nm(name ? name : ""), b(baseName ? baseName : "");
    for (int32_t i = 0; i < Count(); ++i) {
        const uint8_t* p = Entry(i);
        // Canonical paths, byte for byte: every spelling of one folder (a letter case the
        // file system resolves, links, "." and "..") gave one key already.
        if (Field(p, KS7_SHARED_FOLDER, KS7_SHARED_FOLDER_SIZE) != f) continue;
        if (Field(p, KS7_SHARED_NAME, KS7_SHARED_NAME_SIZE) != nm) continue;
        if (b.empty() || Field(p, KS7_SHARED_BASE, KS7_SHARED_BASE_SIZE) == b) return KS7_RC_ALREADY_OPEN;
    }
    return 0;
}

int32_t KS7_SharedTableCount() {
    if (!g_view) return 0;
    // Without the mutex (held beyond the busy time), the entries as they stand.
    KS7_RuntimeMutexC guard(KS7_SHARED_MUTEX_NAME);
    if (guard.Ok()) Purge();
    g_refusedFull = Count() >= KS7_SHARED_MAX_ENTRIES;
    return Count();
}

uint16_t KS7_Exit() {
    KS7_FreeAllProjectLists();
    KS7_WORKDB* w = KS7_WorkDb();
    for (int round = 0; round < 1000 && w->contexts; ++round) {
        KS7_PROJECT* first = w->contexts;
        if (first->openFlag && first->handle) KS7_Close(first->handle);
        if (w->contexts && w->contexts == first) {
            std::memcpy(w->folder, first->workDbFolder, sizeof w->folder);
            KS7_Close(0);
            // A context that neither close released (no open project, no open table 19)
            // leaves the chain here.
            if (w->contexts == first && !first->openFlag) KS7_ReleaseProjectContext(first);
        }
    }
    // The write-back of a changed entry at close loads the folder's list again.
    KS7_FreeAllProjectLists();
    // The feature records' process-wide geographic reference.
    KS7_ReleaseFeatureGeographicReference();
    KS7_MakeCurrent(KS7_StaticContext(0));
    return 0;
}
