// Record store, project layer: the store's side of a storage transaction.
//
// While a storage transaction of a project runs, the project's files (its table files
// X00..X24 with the geometry data files X22 and X24, its project file, its GNSS raw-record
// file) are guarded by one rollback journal beside them, "<stem>.XJN" (table/KS7_Journal.h):
// nothing the transaction writes reaches them before its commit or checkpoint, which makes
// all of it durable at once, and an abort leaves them as the transaction found them. A
// project opened after a crash is first put back from the journal its commit left.
//
// What it guarantees
// - Commit and checkpoint: every change since the transaction began (or since the last
//   checkpoint) is in the files, or, after a crash at any moment, none of it is once the
//   project is opened again, by any process.
// - Security level HIGH: the changes are on disk when the commit returns; MEDIUM: all or
//   nothing across a power loss, though the last commit may be undone by one; LOW: no
//   syncs, all or nothing across a crash of the process (not of the machine).
// - Syncs per commit do not grow with the records written: the per-update flushes of the
//   table write modes become the commit's syncs.
// - A record-store update outside any storage transaction keeps its own flushes.
// - The work database's files (handle 0: TRFSET.DAT) and the id registry are not guarded.
//
// What it assumes
// - Only this process writes the project while it is open: it holds the writer's lock on
//   the project's file (KS7_JobLock.h), which no other process's open gets past.
#pragma once

#include "project/KS7_Context.h"

#include <cstdint>
#include <string>

// Transaction hooks (project handle, task id of the transaction). Handle 0 (the work
// database), an unknown handle and a project opened for reading answer 0 and do nothing.
// Start: the first running transaction of the project begins the journal's epoch (3371
// when a journal waits that cannot be applied, 3354 no memory). Commit: the epoch is
// committed (3348 disk full, 3363 access denied, 3328 another failure: the transaction
// then still runs and must be aborted); a further running transaction of the project
// begins a new epoch. Checkpoint: as commit, and the transaction goes on in a new epoch.
// Abort: the epoch is rolled back and the context forgets what it held of it; an epoch
// that changed nothing ends as a commit of nothing, and its open tables keep their blocks.
uint16_t KS7_OnStartTransaction(uint16_t handle = 0, uint32_t task = 0);
uint16_t KS7_OnCommitTransaction(uint16_t handle = 0, uint32_t task = 0);
uint16_t KS7_OnAbortTransaction(uint16_t handle = 0, uint32_t task = 0);
uint16_t KS7_OnCheckPointTransaction(uint16_t handle = 0, uint32_t task = 0);

// The journal file of a context's project: folder [sub\] base ".XJN".
std::string KS7_ProjectJournalPath(const KS7_PROJECT* c);
// Whether a bare file name is one the store reads, writes or removes in a job folder, for
// any job (ASCII case ignored): "<base>.X00" to ".X24", ".XCF", ".GPS", the journal ".XJN"
// and its unplaced ".XJN~", a rename's marker ".XRN", the work database's "TRFSET.DAT" and
// "DBM.LST", the temporary file of a replacement of any of them (BSS_OS_Replacement.h), and the
// ".replace.XXXXXX" temporary files that earlier versions of the store made for them. A file
// written under such a name would be read as the job's, or removed.
bool KS7_IsJobFolderFileName(const std::string& name);
// Whose file a bare name in a folder is, when the store reads, writes or removes it there,
// so that no other writer may take the name, whatever folder the store was pointed at:
// every name in the store's runtime folder (its registry, shared table and locks) and in
// another runtime folder of the store (another session's or user's: one that holds a lock
// file of a name this process's runtime folder holds); a job folder's name
// (KS7_IsJobFolderFileName) in a folder that holds a job's entry file ("<base>.XCF", ASCII
// case ignored) or is `jobFolder` (the folder a caller works on, empty for none). Folders
// are compared as files, links followed: give the folder a file lies in as it resolves.
enum class KS7_StoreFileT { None, JobFolder, RuntimeFolder };
KS7_StoreFileT KS7_StoreFileIn(const std::string& folder, const std::string& name, const std::string& jobFolder = {});
// Removes from a job folder (as the store spells it) the temporary files of whole-file
// replacements of the folder's own files (KS7_IsJobFolderFileName) that no live process
// holds: those of runs that were killed. The count.
int KS7_RemoveAbandonedTemporaries(const std::string& folder);
// The project file of a context's project as a native path (found regardless of case).
std::string KS7_ProjectFilePath(const KS7_PROJECT* c);
// Whether a journal (placed or not) lies beside the project's files.
bool KS7_ProjectJournalPresent(const KS7_PROJECT* c);
// At open, under the writer's lock on the project (KS7_JobLock.h): puts the project's files
// back from a journal a crash left (0 when there is none or it was applied; 3371 when it
// fails its checks, 3363 when a file cannot be written, 3328 another failure: the project
// must not open). The entry is the caller's to read again (KS7_ReloadProjectEntry).
uint16_t KS7_RecoverProject(KS7_PROJECT* c);
// The journal of a crashed writer that the last open of the thread found and could not
// apply, as this process may not write the job (its 3363); empty when there was none.
const std::string& KS7_UnappliedJournal();
void KS7_SetUnappliedJournal(const std::string& path);
// The context's entry (and its list node) read again from the project file: under the
// project's lock it is the last committed one, whatever the list read before the lock.
void KS7_ReloadProjectEntry(KS7_PROJECT* c);
// Commits a running epoch of the context, or rolls it back; 0 or a code as the hooks give.
uint16_t KS7_CommitEpoch(KS7_PROJECT* c);
uint16_t KS7_RollbackEpoch(KS7_PROJECT* c);
// Begins a new epoch when a transaction runs (after a commit, a checkpoint or a change of
// the project's file names); 0 or a code as the start hook gives.
uint16_t KS7_ResumeEpoch(KS7_PROJECT* c);
