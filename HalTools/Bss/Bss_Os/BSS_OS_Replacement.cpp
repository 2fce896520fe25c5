#include "Bss_Os/BSS_OS_Replacement.h"

#include <atomic>
#include <mutex>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BSS::OS {
namespace {

constexpr int kAttempts = 8;

// The process-wide list of the temporary files under way. An entry is claimed (0 -> 1), its
// name written, then published (1 -> 2); a signal handler reads only published entries.
// Released (-> 0) after the file is gone or renamed, so a handler at worst unlinks a name
// that no longer exists.
constexpr int kSlots = 32;
struct TemporarySlotT {
    std::atomic<int> state{0};
    char path[PATH_MAX] = {};
};
TemporarySlotT g_temporaries[kSlots];
// Held from the making of a temporary file to its listing, so that a stop handled by a
// thread (RemoveTemporariesOnStop) falls before or after both.
std::mutex g_listing;
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

int ListTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(2);
        return i;
    }
    return -1;  // more replacements at once than the list holds: that one is not listed
}

void SplitTarget(const std::string& target, std::string& folder, std::string& base) {
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        base.assign(target);
        return;
    }
    folder.assign(target, 0, slash);
    if (folder.empty()) folder.assign(1, '/');
    base.assign(target, slash + 1, std::string::npos);
}

// As SplitTarget, for a name that must end in a file name: false (EINVAL) when it does not.
bool SplitFileTarget(const std::string& target, std::string& folder, std::string& base) {
    SplitTarget(target, folder, base);
    if (!base.empty()) return true;
    errno = EINVAL;
    return false;
}

// "." + base + "." + six letters or digits: the names mkstemp gives the temporary files.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + 8 || name[0] != '.' || name.compare(1, base.size(), base) != 0 ||
        name[base.size() + 1] != '.')
        return false;
    for (size_t i = base.size() + 2; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

int Flock(int fd, int operation) {
    int r;
    do r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// A link in a folder that everyone may write to and only owners may delete from (/tmp) is
// followed only when it belongs to this user or to the folder's owner: a link that someone
// else planted there must not turn the output into a replacement of one of this user's files
// elsewhere. The rename does not follow links, so the kernel's own check of such links (which
// guards open) would not apply.
bool MayFollow(const std::string& name, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    std::string folder, base;
    SplitTarget(name, folder, base);
    struct stat in {};
    if (::stat(folder.c_str(), &in) != 0) return false;
    const bool shared = (in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH);
    return !shared || in.st_uid == link.st_uid;
}

// Every link of a chain (a link to a link ...) may be followed; a chain too long or a link
// that cannot be read is left to the resolution, which then fails.
bool MayFollowChain(const std::string& name) {
    std::string hop = name;
    for (int i = 0; i < 40; ++i) {
        struct stat link {};
        if (::lstat(hop.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
        if (!MayFollow(hop, link)) return false;
        char text[PATH_MAX];
        const ssize_t n = ::readlink(hop.c_str(), text, sizeof text - 1);
        if (n <= 0) return true;
        text[n] = 0;
        if (text[0] == '/') {
            hop = text;
        } else {
            std::string folder, base;
            SplitTarget(hop, folder, base);
            hop = folder + "/" + text;
        }
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The signals that stop a run: held back while a file is made and listed for the stop.
sigset_t StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    return stops;
}

// fsync, again when a signal broke it off; false (errno set) when it fails.
bool Fsync(int fd) {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = Fsync(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

NameLockC::~NameLockC() { release(); }

bool NameLockC::lock(const std::string& name) {
    release();
    // Runs through different links to one file queue on the same lock.
    std::string target = name;
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    std::string folder, base;
    if (!SplitFileTarget(target, folder, base)) return false;
    const std::string path = (folder == "/" ? std::string() : folder) + "/." + base + ".lock";
    const sigset_t stops = StopSignals();
    sigset_t before;
    for (;;) {
        // The file is made and, when free, locked and listed for the stop handlers in one
        // step, so that no stop leaves a lock file this run made.
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
        std::unique_lock<std::mutex> listing(g_listing);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        const int openErr = errno;
        bool locked = fd >= 0 && Flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0 && !locked && errno == EWOULDBLOCK) {
            // Another run holds it (and removes it): its turn ends before this one begins.
            listing.unlock();
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            locked = Flock(fd, LOCK_EX) == 0;
            ::pthread_sigmask(SIG_BLOCK, &stops, &before);
            listing.lock();
        }
        const int err = fd < 0 ? openErr : errno;
        // A holder removes the file before it lets go: a lock taken on a file that no longer
        // bears the name is no lock, and the name's new file is tried.
        struct stat held {}, named {};
        const bool kept = locked && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (kept) {
            m_slot = ListTemporary(path);
            m_path = path;
            m_fd = fd;
        }
        listing.unlock();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (kept) return true;
        if (fd >= 0) ::close(fd);
        if (fd < 0 || !locked) {
            errno = err;
            return false;
        }
    }
}

void NameLockC::release() {
    if (m_fd < 0) return;
    // Unlisted and removed in one step: a stop on the way removes it instead.
    std::lock_guard<std::mutex> listing(g_listing);
    if (m_slot >= 0) g_temporaries[m_slot].state.store(0);
    m_slot = -1;
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

ReplacementFileC::~ReplacementFileC() { discard(); }

void RemoveTemporariesOnSignal() {
    for (TemporarySlotT& slot : g_temporaries)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

void RemoveTemporariesOnStop() {
    // Taken for good: the process ends next, and no temporary file made from now on is
    // left unlisted.
    g_listing.lock();
    RemoveTemporariesOnSignal();
}

int ReplacementFileC::temporariesUnderWay() {
    int n = 0;
    for (const TemporarySlotT& slot : g_temporaries) n += slot.state.load() == 2;
    return n;
}

void ReplacementFileC::unlist() {
    if (m_slot >= 0) g_temporaries[m_slot].state.store(0);
    m_slot = -1;
}

int ReplacementFileC::removeLeftovers(const std::string& target) {
    std::string folder, base;
    SplitTarget(target, folder, base);
    if (base.empty()) return 0;
    return removeAbandoned(folder, [&](const std::string& replaced) { return replaced == base; });
}

// The claim of a name by an exclusive create (RenameIfFree without the rename that never
// replaces and without links): an empty file of mode 0, locked by its maker until the rename
// over it. Removes one that no live run holds (its maker was killed before that rename), only
// when the name still stands for it; whether it did.
bool RemoveDeadClaim(const std::string& path) {
    struct stat before {}, held {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size != 0 ||
        (before.st_mode & 07777) != 0 || before.st_uid != ::geteuid())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool removed = Flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_size == 0 &&
                         ::lstat(path.c_str(), &before) == 0 && held.st_dev == before.st_dev &&
                         held.st_ino == before.st_ino && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

int ReplacementFileC::removeAbandoned(const std::string& folder,
                                      const std::function<bool(const std::string&)>& ours) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const std::string replaced = ReplacedNameOf(name);
        // A dead claim of one of the folder's own names goes too.
        if (replaced.empty() && ours(name) && RemoveDeadClaim(folder + "/" + name)) {
            ++removed;
            continue;
        }
        if (replaced.empty() || !ours(replaced)) continue;
        const std::string path = folder + "/" + name;
        struct stat before {};
        if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid())
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A live run holds its lock: only a file nobody holds is a dead run's. The file is
        // removed under the lock, and only when the name still stands for it.
        struct stat held {};
        if (Flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &before) == 0 &&
            held.st_dev == before.st_dev && held.st_ino == before.st_ino && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void ReplacementFileC::startOver() {
    discard();
    m_placed = false;
    m_failed = false;
    m_new = false;
}

bool ReplacementFileC::beginNew(const std::string& target, int mode) {
    startOver();
    std::string folder, base;
    if (!SplitFileTarget(target, folder, base)) return false;
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0 && !RemoveDeadClaim(target)) {
        errno = EEXIST;
        return false;
    }
    removeLeftovers(target);
    if (!make(target, folder, base, mode >= 0 ? mode_t(mode) : (0666 & ~CurrentUmask()))) return false;
    m_new = true;
    return true;
}

bool ReplacementFileC::begin(const std::string& name, int mode) {
    startOver();
    // A name that is a symbolic link stands for the file it leads to: that file is replaced
    // (its temporary file beside it) and the link stays. A rename over the link itself would
    // put a plain file in the link's place (/dev/stdout, a link into a shared folder).
    std::string target = name;
    struct stat link {};
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!MayFollowChain(name)) {
            errno = EACCES;
            return false;
        }
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real) return false;  // a link to nothing (or to a pipe): errno says why
        target = real;
        std::free(real);
    }
    std::string folder, base;
    if (!SplitFileTarget(target, folder, base)) return false;
    removeLeftovers(target);

    // The new file gets the mode of the one it replaces, else what a plain create would give.
    // Only a file can be replaced: a folder (or another kind) of the name is refused at once.
    struct stat old {};
    const bool present = ::stat(target.c_str(), &old) == 0;
    if (present && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const mode_t made = mode >= 0 ? mode_t(mode) : present ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    return make(target, folder, base, made);
}

bool ReplacementFileC::make(const std::string& target, const std::string& folder, const std::string& base,
                            unsigned mode) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string temp = (folder == "/" ? std::string() : folder) + "/." + base + ".XXXXXX";
        // The file is listed for the stop handlers as it is made: the stopping signals wait
        // until both are done, so that no stop falls between them.
        int fd = -1;
        int slot = -1;
        {
            const sigset_t stops = StopSignals();
            sigset_t before;
            ::pthread_sigmask(SIG_BLOCK, &stops, &before);
            std::unique_lock<std::mutex> listing(g_listing);
            fd = ::mkstemp(temp.data());
            const int err = errno;
            if (fd >= 0) slot = ListTemporary(temp);
            listing.unlock();
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            errno = err;
        }
        if (fd < 0) return false;
        const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        struct stat mine {}, named {};
        const bool locked = lock >= 0 && Flock(lock, LOCK_EX) == 0;
        // A clean-up of another run may have taken the file before it was locked.
        const bool kept = locked && ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
                          ::lstat(temp.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
                          named.st_dev == mine.st_dev;
        if (kept && ::fchmod(fd, mode_t(mode)) == 0) {
            m_target = target;
            m_temp = temp;
            m_fd = fd;
            m_lock = lock;
            m_slot = slot;
            return true;
        }
        const int err = errno;
        if (kept) ::unlink(temp.c_str());
        if (slot >= 0) g_temporaries[slot].state.store(0);
        ::close(fd);
        if (lock >= 0) ::close(lock);
        if (kept || !locked) {
            errno = err;
            return false;
        }
    }
    errno = EAGAIN;
    return false;
}

bool ReplacementFileC::write(const void* data, size_t size) {
    if (m_fd < 0 || m_failed) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            m_failed = true;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReplacementFileC::close() {
    if (m_fd < 0) return false;
    // The bytes reach the disk before the rename can make them the file's content: a crash
    // after the rename never leaves an empty or partial file under the target's name.
    bool synced = m_failed;
    if (!m_failed) {
        synced = Fsync(m_fd);
        if (!synced) m_failed = true;
    }
    const int err = errno;
    const bool closed = ::close(m_fd) == 0 && synced;
    if (!synced) errno = err;
    m_fd = -1;
    m_closedClean = closed && !m_failed;
    return m_closedClean;
}

bool ReplacementFileC::commit() {
    int err = errno != 0 ? errno : EINVAL;   // not ready: what failed before says why
    if (m_fd < 0 && m_closedClean && !m_temp.empty())
        err = m_new ? RenameIfFree(m_temp, m_target) : std::rename(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno;
    if (err != 0) {
        discard();
        errno = err;
        return false;
    }
    m_temp.clear();
    m_placed = true;
    unlist();
    // The lock goes, also from the file's description where a caller keeps a descriptor of it
    // (heldDescriptor); nothing is left to remove.
    Flock(m_lock, LOCK_UN);
    discard();
    // The rename itself lasts only once the folder that holds the name is on disk.
    std::string folder, base;
    SplitTarget(m_target, folder, base);
    return SyncFolder(folder);
}

void ReplacementFileC::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
    unlist();
    if (m_lock >= 0) ::close(m_lock);
    m_lock = -1;
    m_closedClean = false;
}

std::string ReplacedNameOf(const std::string& name) {
    if (name.size() < 9 || name[0] != '.') return {};
    const std::string base = name.substr(1, name.size() - 8);
    return IsTemporaryOf(name, base) ? base : std::string();
}

int RenameIfFree(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        // A kill here leaves both names; where the first is a temporary file it is a dead
        // run's, removed as such.
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
    // The claim can only be this run's: the rename over it replaces nobody's file. It is an
    // empty file of mode 0 that its maker holds locked until the rename, so that the claim of
    // a run killed in between is known as such and removed by the next taker of the name (or
    // the folder's sweep); a claim removed so before its maker locked it is made again.
    for (int tries = 0; tries < 3; ++tries) {
        int claim = ::open(to.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0);
        if (claim < 0 && errno == EEXIST) {
            // The name is taken, unless by a dead claim (its test's calls leave errno as the
            // taken name's).
            if (!RemoveDeadClaim(to)) return EEXIST;
            claim = ::open(to.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0);
        }
        if (claim < 0) return errno;
        struct stat held {}, named {};
        if (Flock(claim, LOCK_EX) != 0 || ::fstat(claim, &held) != 0 || ::lstat(to.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            ::close(claim);
            continue;
        }
        const int err = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (err != 0) ::unlink(to.c_str());
        ::close(claim);
        return err;
    }
    return EEXIST;
}

int ReplaceFile(const std::string& target, const void* data, size_t size, unsigned mode,
                const std::function<int(int fd)>& beforeRename, PlaceT place, bool* placed) {
    if (placed) *placed = false;
    ReplacementFileC file;
    const bool begun = place == PlaceT::OnlyIfFree ? file.beginNew(target, int(mode)) : file.begin(target, int(mode));
    if (!begun || !file.write(data, size) || !file.close()) return errno ? errno : EIO;
    if (beforeRename) {
        if (const int err = beforeRename(file.heldDescriptor()); err != 0) return err;
    }
    errno = 0;
    const bool committed = file.commit();
    if (placed) *placed = file.placed();
    return committed ? 0 : errno ? errno : EIO;
}

}  // namespace BSS::OS
