// Record store, low layer: the rollback journal, which makes the changes of a group of files
// (the table files of one project and a few plain files beside them) all or nothing across
// a crash, at a few syncs per commit.
//
// What it offers
// - A journal object names its journal file and the files it guards, all in one folder
//   (KS7_JournalOpen). Nothing touches the disk until an epoch begins.
// - An epoch runs from KS7_JournalBegin to KS7_JournalCommit or KS7_JournalRollback. Inside
//   it, every write through a table handle of a guarded file goes into memory beside the
//   file (the overlay, 1,024-byte pages) and every read through such a handle sees it;
//   flushes of those handles wait for the commit. Writes that do not go through a table
//   handle (a plain file appended to or replaced, a table file created or removed) announce
//   themselves first (KS7_JournalBeforeDirectChange and the hooks of KS7_Io.cpp).
// - Commit: the pending state of the guarded open tables (dirty headers, dirty cached
//   blocks) joins the overlay; the original image of every page about to be overwritten
//   goes to the journal, which is synced; the pages are written into their files, one write
//   per run of neighbouring pages; the changed files are synced; the journal is removed.
//   KS7_JournalPrepare and KS7_JournalFinish are the two halves, for a caller that writes a
//   plain guarded file in between.
// - Rollback: the overlay is dropped; what already reached the disk is put back from the
//   journal; the guarded open tables forget their cached blocks and read their headers
//   again.
// - Recovery (KS7_JournalRecover): a journal left by a crash puts every guarded file back
//   as it was when the epoch began, and goes away.
//
// What it guarantees
// - Inside an epoch a guarded file's bytes on disk change only after the journal durably
//   holds what puts them back: the file's existence and size at the epoch's start, the
//   whole content of a file marked whole, and the original image of every page about to be
//   overwritten. The journal is removed only after every changed file is synced. So after a
//   crash at any moment of a commit the files hold all of it (the journal was gone) or,
//   after recovery, none of it.
// - The first seal writes the journal under its unplaced name (the journal's name and "~")
//   and renames it to its own name once its control block is written (and, with syncs,
//   synced); the folder is synced before any guarded file changes. So a file by the
//   journal's name held a valid control block from its first moment: one that fails any
//   check (empty, cut short, zeroed, control block, framing, checksums, names, a length
//   beyond its end) was damaged after the fact and is never applied, not even in part:
//   recovery answers KS7_ERR_JOURNAL_DAMAGED or KS7_ERR_JOURNAL_SHORT and changes nothing.
//   An unplaced journal proves that no guarded file changed yet and is removed. Bytes
//   behind the sealed end are the start of a seal that never completed; nothing relied on
//   them. A commit whose journal cannot be removed marks it finished instead (a valid
//   control block of no segment), which recovery removes unapplied.
// - Syncs per commit depend on the number of files changed, not on the pages or records:
//   level 0 (durable at commit return) syncs the journal twice, the folder once after the
//   journal appeared and once after it went (plus once when files were created), and each
//   changed file once; level 1 leaves out the last folder sync (a power loss just after
//   the commit may undo it, never leave half of it); level 2 syncs nothing (all or nothing
//   across a killed process, not across a power loss). Recovery always syncs.
// - An epoch holds at most KS7_JournalSpillLimit pages in memory: beyond, the pages go to
//   their files early, behind a seal of their original images (two journal syncs more).
//
// What it assumes
// - One thread per process uses the store; while an epoch runs, no other process writes
//   the guarded files (the project layer's open-elsewhere test and share modes see to it).
// - A 64-byte write at the start of a file is not torn by a power loss (one sector).
//
// Journal file layout (little-endian, through Bss_Uti/BSS_UTI_Codec.h):
// - Control block, 64 bytes at offset 0: u32 magic 0x4E4A374B, u16 version 1, u16 page size
//   1,024, u64 nonce, u64 sealed end (file offset), u32 segment count, 32 zero bytes, u32
//   CRC-32 of bytes 0..59. Sealed end and segment count 0: a finished commit.
// - From offset 512, segments: u32 magic 0x544D4753, u32 segment number (0, 1, ...), u32
//   record count, u32 payload length, the payload, u32 CRC-32 of the nonce, the 16 header
//   bytes and the payload.
// - Records: u8 kind; kind 1 a file (u16 file number, u8 flags: 1 existed, 2 kept whole,
//   u64 size, u16 length and the name's extension, such as ".X01", relative to the journal's
//   own stem); kind 2 a page (u16 file number, u32 page number, 1,024 bytes); kind 3 the
//   content of a file kept whole (u16 file number, u32 length, the bytes). Segment 0 holds
//   the file records first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KS7_TABLE;
struct KS7_JOURNAL;
struct KS7_JFILE;   // a guarded file of a running epoch

// A file the journal guards: its native path (in the journal's folder) and whether its
// whole content is kept at the epoch's start (small plain files that are rewritten whole).
struct KS7_JOURNALSPEC {
    std::string path;
    bool whole = false;
};

// Sync levels of a commit.
enum : int32_t { KS7_SYNC_FULL = 0, KS7_SYNC_NORMAL = 1, KS7_SYNC_NONE = 2 };

// A journal object (no file is touched). journalPath names the journal file; its stem
// (path without extension) is the stem of every guarded file. Null for an empty path.
KS7_JOURNAL* KS7_JournalOpen(const std::string& journalPath, const std::vector<KS7_JOURNALSPEC>& files);
// Rolls a running epoch back and frees the object.
void KS7_JournalClose(KS7_JOURNAL* j);
const std::string& KS7_JournalPath(const KS7_JOURNAL* j);

// Begins an epoch: takes the guarded files' existence, size and identity (and the whole
// content of files kept whole), after writing the pending state of their open tables
// straight to disk. level is the sync level of what the epoch must write before its commit
// (an early seal, a spill). 0; KS7_ERR_JOURNAL_STATE when an epoch runs or a journal file
// exists (recover it first); KS7_ERR_JOURNAL_IO when a whole file cannot be read.
int32_t KS7_JournalBegin(KS7_JOURNAL* j, int32_t level);
// Begins an epoch in name: the guarded files are looked at only when the first of them is
// about to change (a write through a table handle, a flush, a direct change, a creation or
// removal), which no file change can precede; an epoch whose tables changed nothing ends
// without looking at any file. Begins at once (KS7_JournalBegin) when an open table holds
// changes from before, or when a journal file of this object may lie on disk.
int32_t KS7_JournalArm(KS7_JOURNAL* j, int32_t level);
// Whether an epoch runs (begun in name or started); whether it has started.
bool KS7_JournalActive(const KS7_JOURNAL* j);
bool KS7_JournalStarted(const KS7_JOURNAL* j);
// Whether the running epoch changed anything (a page, a file on disk).
bool KS7_JournalChanged(const KS7_JOURNAL* j);
// Commit at a sync level: 0, or a negative status (the epoch then stays, to be rolled back).
int32_t KS7_JournalCommit(KS7_JOURNAL* j, int32_t level);
int32_t KS7_JournalPrepare(KS7_JOURNAL* j, int32_t level);
int32_t KS7_JournalFinish(KS7_JOURNAL* j, int32_t level);
// Whether the running epoch's commit failed after its commit point (the journal's removal,
// or its control block marked done): the files then hold the commit, and a rollback keeps it.
bool KS7_JournalCommitStands(const KS7_JOURNAL* j);
// Drops the overlay and puts back what reached the disk. 0, or the recovery's failure (the
// journal file then stays for the next recovery).
int32_t KS7_JournalRollback(KS7_JOURNAL* j);

// A change of a guarded file that does not go through a table handle (append, rewrite in
// place, replacement, truncation): call before it. *deferred (when given) is set when an
// epoch guards the file: the commit then syncs it (and its folder), so the caller need not.
// 0, or a negative status (the change must not be made).
int32_t KS7_JournalBeforeDirectChange(const std::string& path, int32_t* deferred = nullptr);

// Recovery of a journal file left behind: 0 when there is none (or it marks a finished
// commit; an unplaced journal is removed in any case), 1 when the files were put back,
// KS7_ERR_JOURNAL_DAMAGED or KS7_ERR_JOURNAL_SHORT when it fails its checks (nothing
// changed), KS7_ERR_JOURNAL_IO when a file could not be written (the journal stays; errno
// as KS7_IoLastError reports it).
int32_t KS7_JournalRecover(const std::string& journalPath);
// The name a journal is written under until its first seal is complete.
std::string KS7_JournalUnplacedPath(const std::string& journalPath);

// The checks of recovery on the bytes of a journal file, without touching any file. 0 when
// it would apply (files and pages counted), 1 when it marks a finished commit, or the status
// recovery would give.
struct KS7_JOURNALINFO {
    uint32_t files = 0, pages = 0, wholeFiles = 0, segments = 0;
    uint64_t sealedEnd = 0;
};
int32_t KS7_JournalInspect(const uint8_t* data, size_t size, KS7_JOURNALINFO* info);

// The memory of a running epoch's overlay: the pages it holds, the bytes its page tables
// spend on finding them (the pages not counted), and the bytes of its marks of journaled
// pages. Both grow with the pages held and journaled, not with the size of the files.
struct KS7_OVERLAYSTATS {
    uint64_t pages = 0, tableBytes = 0, markBytes = 0;
};
KS7_OVERLAYSTATS KS7_JournalOverlay(const KS7_JOURNAL* j);

// errno of the journal's last failed file call.
uint32_t KS7_JournalLastErrno();

// The nonce of every new journal (0, the default: a random one each time); a fixed one makes
// journal files reproducible (the fuzzer's seeds).
void KS7_JournalSetNonce(uint64_t nonce);

// Pages an epoch keeps in memory before it writes them early (default 32,768).
void KS7_JournalSetSpillLimit(uint32_t pages);
uint32_t KS7_JournalSpillLimit();

// ---------------------------------------------------------------------------------------
// Hooks of the file wrappers (KS7_Io.cpp).
// The guarded file behind a table's descriptor in a running epoch, or null: for a change
// (an epoch begun in name starts first) and for a read or a size (which an epoch not yet
// started leaves to the file, unchanged since it was begun).
KS7_JFILE* KS7_JournalFileOf(KS7_TABLE* t);
KS7_JFILE* KS7_JournalFileForRead(KS7_TABLE* t);
int32_t KS7_JournalRead(KS7_JFILE* f, int fd, int64_t offset, void* buf, uint32_t n);
int32_t KS7_JournalWrite(KS7_JFILE* f, int fd, int64_t offset, const void* buf, uint32_t n);
int64_t KS7_JournalSize(const KS7_JFILE* f);
// Pending pages of an exclusive handle (KS7_Io.cpp): written to the file now (0 or the
// first failure); the same for every handle; the number a handle holds, and the pages the
// process holds before it writes them (tests; 0 restores the default, 16,384).
int32_t KS7_IoDrain(KS7_TABLE* t);
int32_t KS7_IoDrainAll();
// The pending pages that make the files longer than they are now, written: the files then
// have the sizes KS7_IoDrainAll would give them, and the pages the headers on disk name (the
// blocks their trees use) stay pending. 0 or the first failure.
int32_t KS7_IoDrainAllForSizes();
// Writes t's pending pages and lets go of what held them, as a close does (0 or the drain's
// failure); the handle stays open.
int32_t KS7_IoEndPending(KS7_TABLE* t);
size_t KS7_IoPendingPages(const KS7_TABLE* t);
// The page buffers t's pending pages hold (a lent page holds none).
size_t KS7_IoPendingBuffers(const KS7_TABLE* t);
// The pending pages of t that count against the bound on the pages held: all but the lent
// ones, whose bytes the kept images hold.
size_t KS7_IoPendingBounded(const KS7_TABLE* t);
void KS7_IoSetPendingLimit(size_t pages);
// Handles whose pending pages went to the file ahead of the header that names them (at the
// bound on the pages held, at a take-back, or by KS7_IoDrain / KS7_IoDrainAll), not through
// the header's write or a flush after it: their count, those handles, and the mark taken off
// once the handle's header is written.
extern uint32_t g_ks7HeadersBehind;
std::vector<KS7_TABLE*> KS7_IoHeadersBehind();
void KS7_IoHeaderWritten(const KS7_TABLE* t);
// Test hook: taking a chunk of page buffers (a spare one or a new one) after the next n
// fails as if memory were lacking (negative: none fails).
void KS7_IoFailChunksAfter(int64_t n);
// Test hooks: the size in bytes of a page of the system's memory that a drain cuts its runs
// at (0 restores the system's own); and a call before every write to a table file with the
// write's place and length (null: none).
void KS7_IoSetSystemPage(long bytes);
using KS7_IOWRITEHOOK = void (*)(int fd, int64_t offset, size_t bytes);
void KS7_IoSetWriteHook(KS7_IOWRITEHOOK hook);
// The work of the pending pages, for the process: pages copied into page buffers, pages of
// zeros kept without one (the growth of a file), chunks of page buffers allocated (the
// chunks a drain frees go to the next pages of any handle, up to the pages the process may
// hold), and pages read from the kept image of their block instead of being copied (a
// page taken back when its image goes is copied then), and of those the writes of a page
// whose pending page read its image where it lies already (the lending stood as it was);
// drains of the pages because the process held their bound, and because a page taken back
// found no room for a copy; and writes that went to the file at once for want of memory to
// keep their pages.
struct KS7_PENDINGSTATS {
    uint64_t pageCopies = 0, zeroPages = 0, chunksAllocated = 0, pagesLent = 0;
    uint64_t relends = 0;
    uint64_t boundDrains = 0, takeBackDrains = 0, writtenAtOnce = 0;
};
KS7_PENDINGSTATS KS7_IoPendingStats();
// Creation and removal of a file by name: before (0 or a negative status: do not go on)
// and after.
int32_t KS7_JournalBeforeCreate(const std::string& nativePath);
void KS7_JournalCreated(const std::string& nativePath, int fd);
int32_t KS7_JournalBeforeRemove(const std::string& nativePath);
void KS7_JournalRemoved(const std::string& nativePath);
// Handles with an open descriptor (the journal writes their pending state at begin and
// commit, and refreshes them at rollback).
void KS7_JournalTrackTable(KS7_TABLE* t, bool open);

// ---------------------------------------------------------------------------------------
// Counters of file work, for tests and diagnostics.
struct KS7_IOSTATS {
    uint64_t fileSyncs = 0;      // fdatasync or fsync of a file (tables, journal, plain files)
    uint64_t dirSyncs = 0;       // fsync of a folder
    uint64_t fileWrites = 0;     // write calls that reached a file, journal included
    uint64_t overlayWrites = 0;  // writes kept in an epoch's overlay
    uint64_t deferredSyncs = 0;  // flushes of guarded handles left to the commit
    uint64_t seals = 0, spills = 0, rollbacks = 0, recoveries = 0;
    uint64_t commits = 0;        // epochs committed that changed something
    uint64_t fileLooks = 0;      // files looked at by an epoch's start (stat, fstat, whole reads)
    uint64_t fileReserves = 0;   // room taken past a table file's end before a drain writes it
    uint64_t fileWriteParts = 0; // runs of memory the writes of table files took their bytes from
    uint64_t fileWriteOuts = 0;  // long runs a drain wrote and asked the system to start writing to the disk
};
KS7_IOSTATS KS7_IoStats();
void KS7_IoStatsReset();
void KS7_IoCountSync(bool folder);
void KS7_IoCountWrite();
void KS7_IoCountReserve();
void KS7_IoCountWriteOut();
void KS7_IoCountWriteParts(uint64_t parts);
void KS7_IoCountDeferredSync();
// Test hook: called with a running number (from 1) before every step that writes, syncs,
// creates, truncates or removes a file, and before every overlay write. Null: none.
using KS7_IOEVENTHOOK = void (*)(uint64_t event);
void KS7_IoSetEventHook(KS7_IOEVENTHOOK hook);
void KS7_IoEvent();
// A number that every step of the hook's moves on and that nothing sets back, nor the
// hook's setting: equal at two moments, the process wrote, synced, created, truncated and
// removed nothing between them. Plain-file writes that are no hook step move it too
// (KS7_IoNoteChange).
uint64_t KS7_IoSerial();
void KS7_IoNoteChange();
