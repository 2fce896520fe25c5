// A rename of a job's files onto another base name, and what the next process does with one
// that a kill interrupted, so that the job as listed is always whole.
//
// A rename of job A onto C (each name taken only if no file has it, BSS::OS::RenameIfFree)
// runs under A's writer's lock, which the renamer holds throughout:
//  1. the marker "<work folder>A.XRN" takes its name whole: it names A and C, each file that
//     moves with its old and new name, and the bytes of C's new entry file;
//  2. C.XCF takes its name (the claim: no creator or other renamer gets C from here on);
//  3. each other file of A takes its C name, one by one;
//  4. A.XCF goes: the rename's commit point;
//  5. the folders are synced and the marker goes.
// A marker beside A.XCF is a rename not committed. Nobody but A's writer's-lock holder makes
// one, so a marker whose A nobody holds is a dead renamer's: the next process that lists the
// work folder, or opens A or C, undoes it under both jobs' writer's locks (every moved file
// back to its old name, then C.XCF removed when it holds the bytes the marker names), and
// job A is whole again under its old name, with every commit it had. A marker without A.XCF
// is a committed rename's, and only goes. Until a marker goes, the listing shows A, never C.
#pragma once

#include "Bss_Os/BSS_OS_BusyWait.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a rename moves: the job's folders below the work folder (empty: the work folder
// itself), its base names, its files' bare names (old, new) and the new entry file's bytes.
struct KS7_RENAMEPLAN {
    std::string oldSub, oldBase, newSub, newBase;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<uint8_t> entry;
};

// The marker's extension, and its native path for a job of base name `oldBase` in the work
// folder `root` (as the store spells it).
inline constexpr const char* KS7_RENAME_MARKER_EXTENSION = ".XRN";
std::string KS7_RenameMarkerPath(const std::string& root, const std::string& oldBase);
// The marker's bytes, and back: false for bytes that are no whole marker (names that hold a
// tab, a line feed, a separator or nothing; a line missing or cut short).
std::vector<uint8_t> KS7_EncodeRenameMarker(const KS7_RENAMEPLAN& plan);
bool KS7_DecodeRenameMarker(const uint8_t* data, size_t size, KS7_RENAMEPLAN& plan);

// Undoes the interrupted renames of the work folder `root` (see the head of this file): with
// `wait`, those that name `base` (as old or new base name; every one when empty), waiting
// within its deadline for the jobs' locks; without, every one whose jobs' locks are free at
// once (a live rename, or one another process is undoing, is left alone). 0; else the code
// of one naming `base` that could not be undone (KS7_RC_IN_USE, KS7_RC_ACCESS_DENIED for a
// process that may not write the job, KS7_RC_CREATE_FAILED), its cause noted with the marker
// and the files where they stand (KS7_JobLockRefusal).
uint16_t KS7_UndoInterruptedRenames(const std::string& root, const std::string& base, BSS::OS::BusyWaitC* wait);
// Whether a marker of the work folder `root` names `base` as its old or new base name.
bool KS7_RenameInFlight(const std::string& root, const std::string& base);
// The new names (folder below the work folder, base name) of the renames of `root` that are
// not committed (the marker and the old entry file there): the listing leaves them out.
std::vector<std::pair<std::string, std::string>> KS7_UncommittedRenameTargets(const std::string& root);
