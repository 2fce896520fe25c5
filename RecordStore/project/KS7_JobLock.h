// Record store, project layer: the locks on a job's own files that say who has it open.
//
// The process-shared table of open projects lives in one runtime folder; a process of
// another runtime folder, another login, another user or a container does not see it. So
// every process that opens a job also takes a lock on the job's project file (".XCF"),
// which every process that can read the job can lock too:
// - a reader (a job opened for reading) holds a shared lock for its whole open;
// - a writer holds an exclusive lock for its whole open, and so writes only while no other
//   process has the job open.
// Any number of readers, or one writer. The locks are open-file-description locks on two
// bytes far beyond the file's data (no stored byte changes), taken without blocking and
// tried again (BSS::OS::BusyWaitC spaces the tries) until one deadline, the busy time from
// the start of the wait, whatever the wait meets on the way:
// - byte P ("pending"): a writer holds it exclusively for its whole open, a reader holds it
//   shared only while it takes byte S. A writer waiting for the readers to leave therefore
//   keeps new readers out, and a loop of readers cannot starve it.
// - byte S ("shared"): readers hold it shared, a writer exclusively.
// A journal beside the job is a crashed writer's only when no process holds the writer's
// lock: a writer finds it under its own lock, a reader lets its lock go and takes the
// writer's lock before it recovers anything (KS7_JobLockUpgrade), then keeps a shared one
// (KS7_JobLockDowngrade).
//
// The project file is replaced whole when the job's entry changes (a private file renamed
// over it). The lock never leaves the job for that moment: the replacing process takes its
// lock on the new file before the rename gives it the name (KS7_JobLockNewFile), and hands
// it over to the job's lock only then (KS7_JobLockHandOver). Every other locker checks,
// once it holds its lock, that the name still leads to the file it locked, and otherwise
// lets it go and locks the file the name leads to now. So no process finds the job's
// project file unlocked while its writer lives, and a writer is never kept out of a file
// it made itself. (Locks on a file that is never replaced would need a file beside the
// job's, which older copies of the job lack; writing the entry in place would tear it for
// readers of the list, which read it without a lock.)
#pragma once

#include "Bss_Os/BSS_OS_BusyWait.h"
#include "Bss_Os/BSS_OS_NamedMutex.h"

#include <cstdint>
#include <functional>
#include <string>

// What a context holds: the descriptor of the project file its locks are on, and which.
// Let go when the object goes (KS7_JobLockRelease).
struct KS7_JOBLOCK {
    KS7_JOBLOCK() = default;
    KS7_JOBLOCK(const KS7_JOBLOCK&) = delete;
    KS7_JOBLOCK& operator=(const KS7_JOBLOCK&) = delete;
    ~KS7_JOBLOCK();
    int fd = -1;
    uint8_t held = 0;   // KS7_JOBLOCK_NONE, _READER or _WRITER
};
enum : uint8_t { KS7_JOBLOCK_NONE = 0, KS7_JOBLOCK_READER = 1, KS7_JOBLOCK_WRITER = 2 };

// Takes the reader's or the writer's lock on the job whose project file is xcfPath (a
// native path), waiting up to the busy time for another process's lock. 0; KS7_RC_IN_USE
// when another process still holds a conflicting lock (KS7_JobLockHolder names it);
// KS7_RC_ACCESS_DENIED when a writer's lock cannot be taken on a file this process may not
// write; KS7_RC_NOT_FOUND when there is no project file; KS7_RC_CREATE_FAILED otherwise.
uint16_t KS7_JobLockTake(KS7_JOBLOCK& lock, const std::string& xcfPath, uint8_t kind);
// As KS7_JobLockTake, within the deadline of `wait` (one wait across several takes).
// `wanted`, when given, is asked between tries: once it answers false the take gives up
// waiting and answers 0 holding nothing (lock.held KS7_JOBLOCK_NONE).
uint16_t KS7_JobLockTake(KS7_JOBLOCK& lock, const std::string& xcfPath, uint8_t kind, BSS::OS::BusyWaitC& wait,
                         const std::function<bool()>& wanted = {});
// A reader's lock made a writer's (let go first, then taken anew, so that two readers that
// both want to write never wait for each other), or a writer's made a reader's (at once,
// without a moment unlocked). Codes as KS7_JobLockTake.
uint16_t KS7_JobLockUpgrade(KS7_JOBLOCK& lock, const std::string& xcfPath);
uint16_t KS7_JobLockDowngrade(KS7_JOBLOCK& lock);
// Takes the lock of `kind` on a new file that no name leads to yet (the open descriptor
// `fd` of the private file that is to replace the project file; its own descriptor is
// kept): without waiting, as no other process can have it open. Codes as KS7_JobLockTake.
uint16_t KS7_JobLockNewFile(KS7_JOBLOCK& lock, int fd, uint8_t kind);
// `to` lets its file go and holds what `from` held (the lock on the new file once it took
// the project file's name); `from` holds nothing after.
void KS7_JobLockHandOver(KS7_JOBLOCK& to, KS7_JOBLOCK& from);
void KS7_JobLockRelease(KS7_JOBLOCK& lock);

// The process that held the lock a take last found in the way, as the system tells it
// (0 when it does not say).
int32_t KS7_JobLockHolder();
// Why the last refusal of a take or a runtime mutex with `code` came (access denied, a failed
// lock call, a mutex held beyond the busy time or unusable), naming the file; empty when the
// last refusal was of another code.
std::string KS7_JobLockRefusal(uint16_t code);
// Notes why the refusal `code` that the caller is about to answer came (KS7_JobLockRefusal
// tells it until the next take or note); `code` again.
uint16_t KS7_NoteRefusal(uint16_t code, const std::string& why);

// Holds a mutex of the runtime folder for one scope, waiting up to the busy time like the
// job's locks: a process stopped while it holds one keeps the others of its runtime folder
// out for that long only. Code(): 0 when held; KS7_RC_IN_USE when another process held it
// to the end (KS7_JobLockHolder names it); KS7_RC_NO_MEMORY when its lock file or the
// runtime folder cannot be used. KS7_JobLockRefusal(Code()) says which and why.
class KS7_RuntimeMutexC {
public:
    explicit KS7_RuntimeMutexC(const char* name);
    bool Ok() const { return m_code == 0; }
    uint16_t Code() const { return m_code; }

private:
    BSS::OS::NamedMutexC m_mutex;
    uint16_t m_code = 0;
};
// The replaced files a take of this process has turned from to the file its name leads to
// now (tests count work with it).
uint64_t KS7_JobLockFollows();

// The busy time in milliseconds: TABRIX_BUSY_TIMEOUT when set, else 5,000; a test may set
// it (negative: back to the environment's or the default).
int32_t KS7_JobLockBusyTimeout();
void KS7_JobLockSetBusyTimeout(int32_t milliseconds);
// The offsets of the two bytes (tests and diagnostics).
int64_t KS7_JobLockPendingByte();
int64_t KS7_JobLockSharedByte();
