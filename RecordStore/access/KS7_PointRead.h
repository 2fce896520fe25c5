// Record store, record layer: the point reads (types 6, 7 and 28 over one combined record
// of table 1).
#pragma once

#include "access/KS7_Access.h"

#include <new>

// The point records one read has decoded, so that a record met again within the read (its
// type test, the id a main-point read looks up, that id's candidates, the record delivered)
// is decoded once. Each slot holds the point buffer as the load without members left it
// and the stored lengths of its members; nothing writes table 1 while a read runs.
class KS7_PointLoadsC {
public:
    KS7_PointLoadsC() = default;
    KS7_PointLoadsC(const KS7_PointLoadsC&) = delete;
    KS7_PointLoadsC& operator=(const KS7_PointLoadsC&) = delete;
    // Loads the current record of table 1 into the context's point buffer, its members
    // not: 0, 3334, 3346.
    uint16_t Load();
    // As Load, with the members that reach callers (malloc, exact length): 0, 3334, 3346,
    // 3354.
    uint16_t LoadWithMembers();
    // The buffer this read decoded for record recNo (members not loaded), or null.
    const KS7_POINTBUFFER* Decoded(int32_t recNo);
    // Keeps the key of the index entry of key that table 1's step just stood on, before a
    // load replaces it in the key buffer (the point-id keys 1 and 5 alone).
    void NoteEntry(int32_t key, const KS7_TABLE& t);
    // The entry kept for record recNo on key, or null.
    const uint8_t* EntryOf(int32_t key, int32_t recNo) const {
        return entryRecNo_ == recNo && entryKey_ == key && recNo >= 0 ? entry_[entryAt_] : nullptr;
    }
    // EntryOf, kept where it is: the next entries noted go to other bytes, so that it holds
    // until an entry is noted after the next call of KeepEntry (a class run keeps its last
    // record's entry so, without a copy per record). Null where EntryOf is, nothing kept.
    const uint8_t* KeepEntry(int32_t key, int32_t recNo) {
        const uint8_t* kept = EntryOf(key, recNo);
        if (kept) {
            entryAt_ ^= 1;
            entryRecNo_ = -1;
        }
        return kept;
    }
    // The loads that follow are a run's (run, null: none): the records a class run delivers
    // are met once each, so no copy of the buffer is kept for a second look, and each is
    // loaded through run.
    void InRun(KS7_FieldLoadsC* run) { run_ = run; }

private:
    struct SlotT {
        int32_t recNo;
        uint64_t fileGen;
        uint32_t structVersion;   // of table 1 at the decode: a foreign change raises it
        uint16_t lengths[KS7_MEMBER_ROWS_MAX];
        KS7_POINTBUFFER buffer;
    };
    static constexpr uint32_t kSlots = 4;
    SlotT* Find(int32_t recNo);
    // Load, with the stored lengths of the record's members (in its slot, or in unkept_).
    uint16_t Load(const uint16_t** lengths);
    // Slots are made as they are first filled: a read that decodes one record sets up one.
    SlotT& At(uint32_t i) { return *std::launder(reinterpret_cast<SlotT*>(raw_) + i); }
    alignas(SlotT) unsigned char raw_[kSlots * sizeof(SlotT)];
    uint32_t used_ = 0, next_ = 0;
    KS7_FieldLoadsC* run_ = nullptr;
    uint16_t unkept_[KS7_MEMBER_ROWS_MAX];   // the lengths of the record loaded last without a slot
    int32_t entryKey_ = 0, entryRecNo_ = -1;
    uint32_t entryAt_ = 0;   // the bytes of entry_ the next entry is noted in
    uint8_t entry_[2][sizeof KS7_TABLE::keyBuf];
};

// One step within table 1 to the next record that carries the type's part: 0, 3346, or the
// step's 3347. loads (may be null): the read's decoded records, which the type test uses.
uint16_t KS7_StepPointOfType(int32_t mode, int32_t type, KS7_PointLoadsC* loads = nullptr);

// What the point reads did (for tests that count work): restoresKept, the reads that found
// table 1 still on the caller's record with its key value, so that nothing was built or
// searched; keyValuesBuilt, the id key values built from a record; plainWalks, the reads
// of a walk with the point filter off, which take the way that keeps no copies of the
// caller's record and position; loadsKept, the decoded records a read kept (a copy of the
// point buffer each) for a second look.
// runReads, the records read ahead by runs of a plain walk (KS7_ReadPointCombiRun);
// classRunReads, those read ahead by runs of a class walk;
// classListTests, the tests of a class value against the point filter's class lists by the
// reads that choose on the key text (once per value and read).
struct KS7_POINTREADSTATS {
    uint64_t restoresKept = 0, keyValuesBuilt = 0, plainWalks = 0, loadsKept = 0, runReads = 0;
    uint64_t classListTests = 0;
    uint64_t classTailsParsed = 0;   // class parts of point-id entries parsed, not taken as kept
    // key texts whose classes were taken out and judged by the class lists (an entry passed
    // on a text the read's lists refused before is not)
    uint64_t classTextsJudged = 0;
    uint64_t classRunReads = 0;
    uint64_t runBlockBytesMost = 0;   // the most data-block bytes the records of one run held
};
KS7_POINTREADSTATS& KS7_PointReadCounters();

uint32_t KS7_ReadPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                       uint32_t scanLimit);
uint32_t KS7_ReadPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                            uint32_t scanLimit);
// A run ends once the data blocks of its records hold this many bytes or more: a walk over
// points with large blocks holds a bounded amount of memory, whatever the run's capacity.
constexpr uint32_t KS7_RUN_BLOCK_BYTES = 256 * 1024;
// A run of a plain walk of combined points: the records a walk's next reads would deliver,
// read ahead. records and positions (capacity each) are the caller's; count and the table's
// stamp (its open, its update counter and its structure's version) are the run's.
struct KS7_POINTRUN {
    KS7_POINTCOMBI* records = nullptr;
    KS7_POSITION* positions = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    KS7_TBLSTAMP stamp = {};
    // Not 0 for a run of a class walk (the class lists on, along a point-id key): the number
    // the store gave it, which KS7_TakeFromPointRun checks.
    uint64_t classRun = 0;
};
// KS7_ReadPointCombi, and when the read is a plain walk (mode 1 or 2 from the caller's
// record, the point filter off) or a class walk (mode 1 along a point-id key, the class lists
// on, a block that names no list by pointer; KS7_TakeFromPointRun) over a table no other
// process can write, the run of up to run->capacity records behind the one read: each is
// what the walk's next read from the one before would deliver, record and position. The run ends without a word before the first
// record that does not load; the walk's own read from the last one meets it and answers
// for it. The context's position blocks name the run's last record as its read would leave
// them (pos names the record read). run->count is 0 when no run was read. Records of a run
// hold their members (the caller releases those it does not take).
uint32_t KS7_ReadPointCombiRun(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                               uint32_t scanLimit, KS7_POINTRUN* run);
// Whether table 1 of the project is still as the run read it: nothing has written it since.
// (A walk asks at every record it takes from a run.)
inline bool KS7_PointRunHolds(uint16_t handle, const KS7_POINTRUN& run) {
    return KS7_SelectProject(handle) == 0 && KS7_TblStampHolds(KS7_CurrentContext()->tables[1], run.stamp);
}
// A class walk's reads (the class lists on, forward along a point-id key) read runs too, over
// a filter block that names no lists by pointer. Such a run holds while the table does, the
// installed filter block and read option are those it was read under and no other point read
// came between; the walk then takes its next record through this call, which counts
// it taken: the next read of the project first sets the walk's one-record-per-class memory to
// what reads one by one would have left after the records taken (none: after the read
// itself). For a plain run the same as KS7_PointRunHolds.
bool KS7_TakeFromPointRun(uint16_t handle, const KS7_POINTRUN& run);
// The combined record's read under the name the storage adapter uses for it.
inline uint32_t KS7_ReadPointCoord(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                                   uint32_t scanLimit) {
    return KS7_ReadPointCombi(handle, record, pos, mode, scanLimit);
}
uint32_t KS7_ReadAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t mode,
                               uint32_t scanLimit);
uint32_t KS7_ReadTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t mode,
                           uint32_t scanLimit);

// The point finds (selectors 6 point id, 7 record number, 8 the spatial search of the
// point filter's areas, 41 time, 74 application and time).
uint32_t KS7_FindPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                       uint32_t mode, uint32_t scanLimit);
uint32_t KS7_FindPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                            uint32_t mode, uint32_t scanLimit);
// The combined record's find under the name the storage adapter uses for it.
inline uint32_t KS7_FindPointCoord(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                                   uint32_t mode, uint32_t scanLimit) {
    return KS7_FindPointCombi(handle, record, pos, selector, mode, scanLimit);
}
uint32_t KS7_FindAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t selector,
                               uint32_t mode, uint32_t scanLimit);
uint32_t KS7_FindTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t selector,
                           uint32_t mode, uint32_t scanLimit);
