// The one way a whole file is written in place: its new content goes into a private
// temporary file beside it, which takes the file's name by a rename only once it is complete
// and on disk. Guarantees, for every caller (the output, the job list, the job's entry file,
// the code-list copy, the registry):
// - the file is either wholly its old self or wholly the new content, never a part of it, for
//   readers meanwhile and after a crash: the temporary file is synced before the rename, and
//   the folder after it (commit);
// - a new file (beginNew) takes its name only if no file has it: two makers of one name from
//   any processes never replace each other, and the one that comes second is refused (EEXIST);
// - nothing is left behind by a run that ends: a failure removes the temporary file, a
//   stopping signal too (RemoveTemporariesOnSignal), and the temporary file of a run that was
//   killed (or lost power) is removed by the next replacement of that file, or by whoever
//   sweeps the folder (removeAbandoned).
// Not guaranteed: a new file's name where the file system has neither the rename that never
// replaces nor links is claimed by an exclusive create first, so a reader may meet it empty
// for the moment before the rename. The claim is an empty file of mode 0 that its maker holds
// locked: one left by a run killed before its rename is removed by the next taker of the name
// and by the folder's sweep (RemoveDeadClaim).
//
// The temporary file is named "." + the file's name + "." + six letters or digits (mkstemp)
// and carries the mode given, else the mode of the file it replaces (else what a plain create
// gives). While a replacement is under way its process holds an exclusive lock (flock) on the
// temporary file, which ends with the process: an unlocked temporary file of that pattern is
// the leftover of a dead run, and only such files are ever removed by others (only regular
// files of this user, only that pattern, never one a live run holds).
//
// A temporary file that a clean-up removes between its creation and its lock is noticed
// (its link count is 0) and made again, so a live replacement never loses its file.
//
// The temporary files of the replacements under way are also listed process-wide, so that a
// handler of a stopping signal can remove them before the process ends
// (RemoveTemporariesOnSignal).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace BSS::OS {

class ReplacementFileC {
public:
    ReplacementFileC() = default;
    // Discards an uncommitted replacement.
    ~ReplacementFileC();
    ReplacementFileC(const ReplacementFileC&) = delete;
    ReplacementFileC& operator=(const ReplacementFileC&) = delete;

    // Removes the leftovers of dead replacements of the (native) target, then creates and
    // locks the temporary file, of `mode` (else, -1, the replaced file's or a plain create's).
    // False, with errno set, when it cannot be created or the target is there but no file (a
    // folder, say). A target that is a symbolic link stands for the file it leads to, which
    // is replaced; the link stays. A link that another user put into a shared folder with the
    // sticky bit (/tmp) is refused (EACCES).
    bool begin(const std::string& target, int mode = -1);
    // As begin, for a file that must not exist yet: the commit takes the name only if no
    // file (nor a link, nor anything else) has it, atomically against every other process,
    // and fails with EEXIST otherwise. The name is taken as it is, links not followed;
    // begin already refuses (EEXIST) a name that is taken.
    bool beginNew(const std::string& target, int mode = -1);
    // The temporary file's descriptor while it is open, else -1.
    int fd() const { return m_fd; }
    // A descriptor of the temporary file that stays open, and its lock held, from begin to
    // the end of the commit or the discard (after close too): a caller may take locks of its
    // own on the new file through it before the commit gives it the name.
    int heldDescriptor() const { return m_lock; }
    // Writes all the bytes; false (and every later write false) when a write fails.
    bool write(const void* data, size_t size);
    // Syncs and closes the temporary file (the lock stays); true when every byte reached the
    // disk.
    bool close();
    // Renames the closed temporary file over the target (after beginNew: gives it the name
    // only if no file has it, else EEXIST) and syncs the target's folder; false when the
    // replacement failed somewhere: before the rename the temporary file is then removed and
    // the target untouched; after it (placed() true) the folder could not be synced, and the
    // new content may not survive a crash.
    bool commit();
    // Whether the last commit renamed the new content into place.
    bool placed() const { return m_placed; }
    // Removes the temporary file; the target stays as it was.
    void discard();
    // The temporary file while one exists, else empty.
    const std::string& temporaryName() const { return m_temp; }

    // Removes the temporary files of dead replacements of the (native) target; the count.
    static int removeLeftovers(const std::string& target);
    // Removes the temporary files of dead replacements in a (native) folder whose replaced
    // file's name `ours` accepts (a bare name), and the dead claims (RemoveDeadClaim) of names
    // it accepts; the count. Safe beside live replacements.
    static int removeAbandoned(const std::string& folder, const std::function<bool(const std::string&)>& ours);
    // The number of replacements under way in the process (their temporary files listed).
    static int temporariesUnderWay();

private:
    // Drops what a former begin left (its temporary file) and its outcome.
    void startOver();
    bool make(const std::string& target, const std::string& folder, const std::string& base, unsigned mode);
    void unlist();

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;      // the temporary file, open for writing
    int m_lock = -1;    // a second descriptor that keeps the lock after the close
    bool m_failed = false;
    bool m_closedClean = false;
    bool m_placed = false;
    bool m_new = false;    // beginNew: the name is taken only if free
    int m_slot = -1;    // the entry of the process-wide list of temporary files
};

// An exclusive lock on a file's name, held on a lock file beside it ("." + name + ".lock"),
// so that runs which read a file and then replace it take their turns instead of each
// replacing what the other read. A name that is a link locks the file it leads to. The
// holder removes the lock file before it lets go (also in RemoveTemporariesOnSignal); a
// waiter whose lock file was removed under it locks the name's new one.
class NameLockC {
public:
    NameLockC() = default;
    ~NameLockC();
    NameLockC(const NameLockC&) = delete;
    NameLockC& operator=(const NameLockC&) = delete;

    // Waits for the lock on the (native) name; false, with errno set, when the lock file
    // cannot be made or locked.
    bool lock(const std::string& name);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
    int m_slot = -1;
};

// Syncs a folder, so that the names made, renamed or removed in it last; false, with errno
// set, when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);

// The name of the file whose replacement's temporary file `name` (a bare file name) would
// be, by its pattern; empty when it has not that pattern.
std::string ReplacedNameOf(const std::string& name);

// A whole file written through a ReplacementFileC: 0, or the errno of the step that failed
// (before the rename the target untouched and no temporary file left). `mode` is the new
// file's. `beforeRename`, when given, is called with the new file's held descriptor once its
// bytes are on disk and before it takes the name (0 goes on; an errno leaves the target
// untouched and is returned). OnlyIfFree takes the name only if no file has it (EEXIST).
// `placed`, when given, tells whether the new content took the name (true with an error:
// only the folder's sync failed).
enum class PlaceT { Replace, OnlyIfFree };
int ReplaceFile(const std::string& target, const void* data, size_t size, unsigned mode,
                const std::function<int(int fd)>& beforeRename = {}, PlaceT place = PlaceT::Replace,
                bool* placed = nullptr);

// Renames a file only if no file has the new name: 0, or the errno (EEXIST when the name is
// taken). The rename that never replaces where the file system has it; else a second link
// and the first name removed; else (no links either) the name claimed by an exclusive create
// and the file renamed over that claim. The same way as beginNew's commit.
int RenameIfFree(const std::string& from, const std::string& to);

// Removes the claim of a name (an empty file of mode 0 of this user, see RenameIfFree) that
// no live run holds, only while the name still stands for it: whether it did.
bool RemoveDeadClaim(const std::string& path);

// Removes the temporary file of every replacement under way in the process. Calls only
// unlink: safe in a signal handler that ends the process next.
void RemoveTemporariesOnSignal();
// The same for a stop handled by a thread of the process instead of a signal handler: it
// waits until no temporary file is being made, and none is made after it.
void RemoveTemporariesOnStop();

}  // namespace BSS::OS
