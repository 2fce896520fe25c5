// The storage extents and iterators of every entity, written once over an extent row
// (ODM_KS7ExtentTable.h): the record iterator over the row's record type and record-store
// calls, its filtered sibling that installs a store filter block before every read and
// find, the iterator implementation, its filtered sibling that tests a rest list on each
// loaded object, and the extent that opens them.
//
// A row gives: RecordT, CLASS_ID, RECORD_TYPE, FILTER_TYPE (the type whose block a plain
// iterator clears first, 0 for none), SPATIAL_KIND, FILTERS (how filters are used), the
// names (ODM_KS7_EXTENT_NAMES), storeKey (sort kind -> store key; findKey where find maps
// otherwise), MapperT (the filter mapper of MAPPER rows), find/read (the
// record-store calls), sameKey (the fields of a key), primaryKey, keyRecord (the search
// record of an object), releaseMembers (variable-length members the record iterator
// received), reachable (whether a record read is one of the entity's) and makeCurrent (what
// a reached or found record puts into the record cache); the defaults of KS7ExtentRowBaseC
// give the optional flags (FIND_LOCKS, COUNT_BY_WALK, SWITCHES_READ_OPTION, NULL_FIND_IS_FALSE ...).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "ODM_DbError.h"
#include "ODM_KS7ExtentBaseImpl.h"
#include "ODM_KS7FilterWrapper.h"
#include "ODM_KS7IteratorBaseImpl.h"
#include "ODM_KS7Storage.h"
#include "ODM_NamedMutex.h"
#include "ODM_Object.h"
#include "ODM_SortCriterion.h"
#include "access/KS7_Filters.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_SpatialFind.h"
#include "project/KS7_GeometryStore.h"

#if defined(ODM_OBJECT_ASAN) && __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

namespace ODM {

// How an extent uses the filters handed to it.
enum class KS7FilterUseT {
    IGNORE,  // the entity has no filters: a filter has no effect
    REST,    // no store block: the whole filter is tested on each loaded object
    MAPPER,  // the row's mapper splits it into a store block and a rest list
    PARENT,  // tested on each loaded object; a parent filter jumps to the parent's records
};

#define ODM_KS7_EXTENT_NAMES(Name)                                                                       \
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "ExtentImpl";   \
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "Iterator";    \
    static constexpr const char* MSG_SELECT_INDEX = "KS7" #Name "ExtentImplC::selectIndex\n";            \
    static constexpr const char* MSG_MOVE = "KS7" #Name "IteratorImplC::moveIterator(SequenceEnumT)\n"; \
    static constexpr const char* MSG_FIND = "KS7" #Name "IteratorImplC::FW_find()\n";

// The searches a spatial find prepared for a record iterator (a group of the record
// store's search list), released when the last iterator reading them lets go: clones of an
// iterator read the same group.
class KS7SpatialSearchesC {
public:
    KS7SpatialSearchesC(uint16_t handle, int32_t type, uint32_t position)
        : m_usHandle(handle), m_lType(type), m_ulPosition(position) {}
    KS7SpatialSearchesC(const KS7SpatialSearchesC&) = delete;
    KS7SpatialSearchesC& operator=(const KS7SpatialSearchesC&) = delete;
    ~KS7SpatialSearchesC() {
        KS7_FreeFeatureGeometryCache(m_usHandle, m_lType, KS7_GEOMETRYREF{m_ulPosition, KS7_GEOMETRY_REF_TAG});
    }

private:
    uint16_t m_usHandle;
    int32_t m_lType;
    uint32_t m_ulPosition;
};

// The filter blocks plain record iterators cleared since the process started (tests compare
// differences).
inline std::atomic<uint64_t> g_ullPlainFilterClears{0};
// The records read records iterators copied out of their own record into a caller's since
// the process started (tests compare differences): a walk of plain records copies none.
inline std::atomic<uint64_t> g_ullRecordCopiesOut{0};
// The records of runs that record iterators took where they lie and then copied into a record
// of their own since the process started (tests compare differences): a walk forward copies
// one a run, before it reads the next.
inline std::atomic<uint64_t> g_ullTakenRecordCopies{0};
// The rooms the walks' runs read ahead into that were allocated (not taken from the thread's
// spare; tests compare differences).
inline std::atomic<uint64_t> g_ullRunRoomsMade{0};

// The records a plain walk read ahead, for a row with a run read (readRun, runHolds,
// RUN_CAPACITY): the walk's next reads take them one by one while the table stays as the
// run read it. Its room is taken at the first run; a copy of an iterator reads anew. The
// records taken stay where they lie until the next run is read, and are lent to the storage's
// cache until then (loan): the cache's entries copy them before a run is read anew and before
// the room goes. The room of a walk that ends is kept for the calling thread's next walk
// (one room a thread), which then neither allocates nor clears one: a run writes each record
// before the walk reads it, as the runs of one walk reuse the room already.
template <class R>
class KS7ReadAheadT {
public:
    using RecordT = typename R::RecordT;

    KS7ReadAheadT() = default;
    KS7ReadAheadT(const KS7ReadAheadT&) {}
    KS7ReadAheadT& operator=(const KS7ReadAheadT&) = delete;
    // The entries naming the room's records copy them before the room goes to the spare.
    ~KS7ReadAheadT() {
        m_oLoan.settle();
        keepSpare(std::move(m_poRoom));
    }

    // The run a read in direction sequence fills.
    KS7_POINTRUN* start(uint32_t sequence) {
        m_oLoan.settle();
        if (!m_poRoom) m_poRoom = takeSpare();
        m_oRun = KS7_POINTRUN{m_poRoom->records, m_poRoom->positions, R::RUN_CAPACITY};
        m_ulSequence = sequence;
        m_ulNext = 0;
        return &m_oRun;
    }
    bool waiting() const { return m_ulNext < m_oRun.count; }
    // Whether the store's check of the run (runHolds) covers the filter block and read option
    // installed: those the run was read under (a run of a class walk).
    bool checksFilter() const { return m_oRun.classRun != 0; }
    // Whether the next read (in direction sequence) is the next record of the run; when it
    // is, the record is taken next (the store counts it).
    bool serves(uint16_t handle, uint32_t sequence) const {
        return sequence == m_ulSequence && R::runHolds(handle, m_oRun);
    }
    // The next record of the run, where it lies in the room (its members go with it to the
    // taker), and its position. The record stays there until the next run is read.
    const RecordT& take(KS7_POSITION& position) {
        position = m_poRoom->positions[m_ulNext];
        return m_poRoom->records[m_ulNext++];
    }
    // The loan of the records taken from the room (which stay there until the next run).
    KS7CacheLoanC* loan() { return &m_oLoan; }
    // Gives up the records not taken, releasing their members.
    void drop(uint16_t handle) {
        for (; m_ulNext < m_oRun.count; ++m_ulNext) R::releaseMembers(handle, m_poRoom->records[m_ulNext]);
        m_oRun.count = 0;
        m_ulNext = 0;
    }

private:
    struct RoomT {
        RecordT records[R::RUN_CAPACITY];
        KS7_POSITION positions[R::RUN_CAPACITY];
    };
    // The thread's spare room (trivially destructible, so that a walk that ends while the
    // thread ends still finds it closed) and the thread's exit, which frees it.
    struct SpareT {
        RoomT* room;
        bool closed;
    };
    struct SpareReleaseT {
        bool armed = false;
        ~SpareReleaseT() {
            poisonRoom(t_oSpare.room, false);
            delete t_oSpare.room;
            t_oSpare.room = nullptr;
            t_oSpare.closed = true;
        }
    };
    static inline thread_local constinit SpareT t_oSpare{};
    static inline thread_local SpareReleaseT t_oSpareRelease;

    static std::unique_ptr<RoomT> takeSpare() {
        if (RoomT* room = t_oSpare.room) {
            t_oSpare.room = nullptr;
            poisonRoom(room, false);
            return std::unique_ptr<RoomT>(room);
        }
        g_ullRunRoomsMade.fetch_add(1, std::memory_order_relaxed);
        return std::make_unique<RoomT>();
    }
    static void keepSpare(std::unique_ptr<RoomT> room) {
        if (!room || t_oSpare.room || t_oSpare.closed) return;
        t_oSpareRelease.armed = true;  // the thread's exit frees what it keeps
        poisonRoom(room.get(), true);
        t_oSpare.room = room.release();
    }
    // Under AddressSanitizer a kept room is poisoned until a walk takes it, so that a read of
    // a room whose walk is gone is still reported.
    static void poisonRoom([[maybe_unused]] const RoomT* room, [[maybe_unused]] bool poisoned) {
#if defined(ODM_OBJECT_ASAN)
        if (!room) return;
        if (poisoned) __asan_poison_memory_region(room, sizeof(RoomT));
        else __asan_unpoison_memory_region(room, sizeof(RoomT));
#endif
    }

    std::unique_ptr<RoomT> m_poRoom;
    KS7_POINTRUN m_oRun{};
    uint32_t m_ulSequence = 0;
    uint32_t m_ulNext = 0;
    KS7CacheLoanC m_oLoan;  // settled before the room goes
};
// Rows without a run read keep nothing.
struct KS7NoReadAheadT {};

// A record iterator's current record: its own copy, or the run's record it took last, read
// where it lies in the run's room until the iterator needs a copy of its own (to read from
// it, to change it, or before the room takes the next run). A copy of the holder holds a copy.
template <class RecordT>
class KS7CurrentRecordT {
public:
    KS7CurrentRecordT() = default;
    KS7CurrentRecordT(const KS7CurrentRecordT& o) : m_oRecord(o.get()) {}
    KS7CurrentRecordT& operator=(const KS7CurrentRecordT&) = delete;

    const RecordT& get() const { return m_pTaken ? *m_pTaken : m_oRecord; }
    // The iterator's own copy, made from the record taken when there is one.
    RecordT& own() {
        if (m_pTaken) {
            m_oRecord = *m_pTaken;
            m_pTaken = nullptr;
            g_ullTakenRecordCopies.fetch_add(1, std::memory_order_relaxed);
        }
        return m_oRecord;
    }
    // The iterator's own record, to be written whole: the record taken is let go uncopied.
    RecordT& replace() {
        m_pTaken = nullptr;
        return m_oRecord;
    }
    void take(const RecordT& record) { m_pTaken = &record; }

private:
    RecordT m_oRecord;
    const RecordT* m_pTaken = nullptr;
};
template <class R>
using KS7ReadAheadOfT = std::conditional_t<requires { R::RUN_CAPACITY; }, KS7ReadAheadT<R>, KS7NoReadAheadT>;

// A row whose record owns members (a blob, a holder) clears it with its own clearRecord.
template <class R>
inline void clearRecord(typename R::RecordT& record) {
    if constexpr (requires { R::clearRecord(record); })
        R::clearRecord(record);
    else
        std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// ---------------------------------------------------------------------------------------
// Record iterators.

template <class R>
class KS7FilteredRecordIteratorT;

template <class R>
class KS7RecordIteratorT : public KS7RecordIteratorC {
public:
    using RecordT = typename R::RecordT;

    explicit KS7RecordIteratorT(uint16_t projectHandle) : KS7RecordIteratorC(projectHandle) {
        clearRecord<R>(m_oCurrent.replace());
    }
    KS7RecordIteratorT(const KS7RecordIteratorT&) = default;
    ~KS7RecordIteratorT() override { dropAhead(); }

    KS7RecordIteratorC* clone() const override { return new KS7RecordIteratorT(*this); }

    uint16_t setIndex(uint32_t selector) override {
        RecordT probe;
        clearRecord<R>(probe);
        return position(selector, probe, 1);
    }

    uint16_t readRecord(void* record, uint32_t sequence, uint32_t allowance) override {
        return readRecord(static_cast<RecordT*>(record), sequence, allowance);
    }
    uint16_t findRecord(void* record, uint32_t selector, uint32_t mode, uint32_t allowance,
                        bool fromCurrent) override {
        return findRecord(*static_cast<RecordT*>(record), selector, mode, allowance, fromCurrent);
    }

    // A null record leaves the record read where it lies, in currentRecord().
    uint16_t readRecord(RecordT* record, uint32_t sequence, uint32_t allowance) {
        return readAs<false>(record, sequence, allowance);
    }
    // Whether the iterator is exactly of this type (no filter block of its own): its reads
    // may then be called in place (readPlain), not through the virtual calls.
    // Told by the dynamic type, so that a subclass overriding a read is never skipped; the
    // answer is kept after the first question (an object's type does not change), so that a
    // walk asks the type once rather than at every step.
    bool isPlain() const { return kindOfType() == 1; }
    // Whether the iterator is exactly the one that reads through the row's filter block, whose
    // step (a read other than the first) is this type's read (readAs), told and kept as isPlain.
    bool isBlockFiltered() const { return kindOfType() == 2; }
    uint16_t readPlain(RecordT* record, uint32_t sequence, uint32_t allowance) {
        return readAs<true>(record, sequence, allowance);
    }
    // The read of readPlain without a record to copy to, where it only takes the next record
    // of the run read ahead (the run serves, and the block needs no clearing before it): the
    // record taken, where it lies. Null, with nothing done but the run's check, where
    // readPlain has more to do.
    const RecordT* takePlainAhead(uint32_t sequence) { return takeRunAhead<false>(sequence); }
    // The same for the step of a block-filtered iterator (isBlockFiltered), where a run whose
    // check covers the installed block serves it (as readAs takes it first, before the block
    // is installed again; a first read, which narrows the key's part, is never served).
    const RecordT* takeCheckedAhead(uint32_t sequence) { return takeRunAhead<true>(sequence); }
    // The steps takeCheckedAhead took (tests compare differences).
    uint64_t checkedTakes() const { return m_ullCheckedTakes; }

    // storeMode, when not 0, is the mode the record store is asked with in place of mode's.
    uint16_t findRecord(RecordT& key, uint32_t selector, uint32_t mode, uint32_t allowance, bool fromCurrent,
                        uint32_t storeMode = 0) {
        if (mode == 6 && R::primaryKey(key) == 0) raiseError(20014, "", "", R::ITERATOR_SOURCE, __LINE__);
        if (storeMode == 0) storeMode = mode == 6 ? 1 : mode;
        dropAhead();
        if (const uint16_t rc = beforeAccess(true)) return rc;
        if (fromCurrent) {
            settleIndex();
            if (!m_bInitialised) return KS7RC_NOT_INITIALISED;
            const uint32_t step = (mode == 4 || mode == 5) ? SEQ_PREVIOUS : SEQ_NEXT;
            const uint16_t rc =
                static_cast<uint16_t>(R::read(m_usProjectHandle, &m_oCurrent.own(), &m_oCursor, step, allowance));
            if (rc != 0) {
                if (rc == KS7RC_AGAIN) R::releaseMembers(m_usProjectHandle, m_oCurrent.own());
                return rc;
            }
        } else {
            m_oCurrent.replace() = key;
            const uint16_t rc = static_cast<uint16_t>(
                R::find(m_usProjectHandle, &m_oCurrent.own(), &m_oCursor, selector, storeMode, allowance));
            if (m_bIndexDeferred && (rc == 0 || rc == KS7RC_AGAIN || rc == KS7RC_NOT_FOUND)) foundWithIndexDeferred();
            if (rc != 0) {
                if (rc == KS7RC_AGAIN) R::releaseMembers(m_usProjectHandle, m_oCurrent.own());
                else if (rc != KS7RC_NOT_FOUND) m_bInitialised = false;
                return rc;
            }
            m_bInitialised = true;
        }
        if ((mode == 1 || mode == 6) && !R::sameKey(selector, m_oCurrent.own(), key)) {
            R::releaseMembers(m_usProjectHandle, m_oCurrent.own());
            return KS7RC_NOT_FOUND;
        }
        if (mode == 6 && R::primaryKey(m_oCurrent.own()) != R::primaryKey(key)) {
            R::releaseMembers(m_usProjectHandle, m_oCurrent.own());
            return KS7RC_AGAIN;  // same key, another object: the retry goes on from here
        }
        key = m_oCurrent.own();
        return 0;
    }

    const RecordT& currentRecord() const { return m_oCurrent.get(); }
    // The loan of the records taken from the run read ahead (KS7ReadAheadT::loan), else null.
    KS7CacheLoanC* aheadLoan() {
        if constexpr (kReadsAhead) return m_oAhead.loan();
        else return nullptr;
    }

protected:
    // Positions at the start of a key: the probe sought with the find mode (1 the key's
    // start, 3 the first record at or after the probe). A spatial key's find prepares the
    // searches the reads then walk; the iterator keeps them until it positions anew.
    uint16_t position(uint32_t selector, RecordT& probe, uint32_t mode) {
        dropAhead();
        m_bIndexDeferred = false;
        clearRecord<R>(m_oCurrent.replace());
        m_poSearches.reset();
        m_oCursor = KS7_POSITION{};
        if (const uint16_t rc = beforeAccess(false)) return fail(rc);
        const uint16_t rc = static_cast<uint16_t>(R::find(m_usProjectHandle, &probe, &m_oCursor, selector, mode, 0));
        if (rc == 0) R::releaseMembers(m_usProjectHandle, probe);
        if (rc == 0 || rc == KS7RC_NOT_FOUND) {
            if (rc == 0 && m_oCursor.keyNo == KS7_KEY_SPATIAL)
                m_poSearches = std::make_shared<KS7SpatialSearchesC>(m_usProjectHandle, R::FILTER_TYPE, m_oCursor.recNo);
            m_bInitialised = true;
            return 0;
        }
        return fail(rc);
    }
    void setCurrentRecord(const RecordT& record) { m_oCurrent.replace() = record; }

    // Whether this iterator cleared its type's block itself and no block was installed since
    // (installs: the filter installs counted now).
    bool clearedSince(uint64_t installs) const { return m_bCleared && m_ullClearedAt == installs; }
    // Before every read and find: a plain iterator of a filtered type clears its block,
    // unless it cleared it itself and no block was installed since.
    virtual uint16_t beforeAccess(bool /*find*/) {
        if constexpr (R::FILTER_TYPE != 0) {
            // Types whose empty block still tests (an image instance passes only its owner's
            // block) also need the read option off: another iterator may have left it on.
            if constexpr (R::SWITCHES_READ_OPTION)
                if (const uint16_t rc = KS7_SetReadOption(R::FILTER_TYPE, m_usProjectHandle, 0)) return rc;
            const uint64_t installs = KS7_FilterInstalls();
            if (clearedSince(installs)) return 0;
            g_ullPlainFilterClears.fetch_add(1, std::memory_order_relaxed);
            const uint16_t rc = KS7_ClearFilter(m_usProjectHandle, R::FILTER_TYPE);
            m_bCleared = rc == 0 || rc == 5;
            m_ullClearedAt = installs;
            return rc == 5 ? uint16_t(0) : rc;
        }
        return 0;
    }

    // The read of readRecord; Plain (the iterator is exactly of this type) calls this type's
    // beforeAccess in place.
    template <bool Plain>
    uint16_t readAs(RecordT* record, uint32_t sequence, uint32_t allowance) {
        settleIndex();
        if (!m_bInitialised) {
            if (record) clearRecord<R>(*record);
            return KS7RC_NOT_INITIALISED;
        }
        if (R::primaryKey(m_oCurrent.get()) == 0 && (sequence == SEQ_NEXT || sequence == SEQ_PREVIOUS))
            raiseError(20011, "", "", R::ITERATOR_SOURCE, __LINE__);
        // The next record of the run read ahead, into the caller's record when one is given.
        const auto takeAhead = [&] {
            if constexpr (kReadsAhead && std::is_trivially_copyable_v<RecordT>) {
                m_oCurrent.take(m_oAhead.take(m_oCursor));
                if (record) {
                    *record = m_oCurrent.get();
                    g_ullRecordCopiesOut.fetch_add(1, std::memory_order_relaxed);
                }
            }
        };
        // A run whose check covers the installed block serves its record before the block is
        // installed again: the run holds only while the block and option are the ones it was
        // read under, which an install would leave as they are.
        if constexpr (kReadsAhead && std::is_trivially_copyable_v<RecordT>)
            if (m_oAhead.waiting() && m_oAhead.checksFilter() && m_oAhead.serves(m_usProjectHandle, sequence)) {
                takeAhead();
                return 0;
            }
        const uint16_t before = Plain ? KS7RecordIteratorT::beforeAccess(false) : beforeAccess(false);
        if (before != 0) return drop(record, before);
        uint16_t rc;
        if constexpr (std::is_trivially_copyable_v<RecordT>) {
            // A plain record is read in place (it carries the position), copied out only
            // when a record to copy it to is given. A walk of a row with a run read (plain,
            // or through a block the store reads runs under) takes the records it read ahead
            // while they hold, and reads the next run when they are taken.
            if constexpr (kReadsAhead) {
                if (m_oAhead.waiting()) {
                    if (m_oAhead.serves(m_usProjectHandle, sequence)) {
                        takeAhead();
                        return 0;
                    }
                    dropAhead();
                }
                rc = static_cast<uint16_t>(
                    sequence == SEQ_NEXT || sequence == SEQ_PREVIOUS
                        ? R::readRun(m_usProjectHandle, &m_oCurrent.own(), &m_oCursor, sequence, allowance,
                                     m_oAhead.start(sequence))
                        : R::read(m_usProjectHandle, &m_oCurrent.own(), &m_oCursor, sequence, allowance));
            } else {
                dropAhead();
                rc = static_cast<uint16_t>(R::read(m_usProjectHandle, &m_oCurrent.own(), &m_oCursor, sequence, allowance));
            }
            if (record && (rc == 0 || rc == KS7RC_AGAIN)) {
                *record = m_oCurrent.own();
                g_ullRecordCopiesOut.fetch_add(1, std::memory_order_relaxed);
            }
        } else {
            std::optional<RecordT> own;  // made only for a read without a caller's record
            RecordT& out = record ? *record : own.emplace();
            out = m_oCurrent.own();  // carries the position
            rc = static_cast<uint16_t>(R::read(m_usProjectHandle, &out, &m_oCursor, sequence, allowance));
            if (rc == 0 || rc == KS7RC_AGAIN) m_oCurrent.own() = out;
        }
        if (rc == 0 || rc == KS7RC_AGAIN) {
            // A record examined without passing is not handed on: its members go now.
            if (rc == KS7RC_AGAIN) R::releaseMembers(m_usProjectHandle, record ? *record : m_oCurrent.own());
            return rc;
        }
        if (rc == KS7RC_NO_MORE) {
            clearRecord<R>(m_oCurrent.replace());
            if (record) clearRecord<R>(*record);
            m_oCursor.recNo = 0;
            return rc;
        }
        return drop(record, rc);
    }

private:
    static constexpr bool kReadsAhead = requires { R::RUN_CAPACITY; };
    void dropAhead() {
        if constexpr (kReadsAhead) m_oAhead.drop(m_usProjectHandle);
    }

    // Gives up the position (and the searches it named).
    uint16_t fail(uint16_t rc) {
        m_poSearches.reset();
        m_oCursor = KS7_POSITION{};
        m_bInitialised = false;
        return rc;
    }
    uint16_t drop(RecordT* record, uint16_t rc) {
        clearRecord<R>(m_oCurrent.replace());
        if (record) clearRecord<R>(*record);
        return fail(rc);
    }

    // takePlainAhead (Checked false) and takeCheckedAhead (true).
    template <bool Checked>
    const RecordT* takeRunAhead(uint32_t sequence) {
        if constexpr (kReadsAhead && std::is_trivially_copyable_v<RecordT>) {
            if (!m_oAhead.waiting() || m_bIndexDeferred || !m_bInitialised || R::primaryKey(m_oCurrent.get()) == 0)
                return nullptr;
            if constexpr (Checked) {
                if (!m_oAhead.checksFilter()) return nullptr;
            } else if constexpr (R::FILTER_TYPE != 0) {
                if (!m_oAhead.checksFilter() && (R::SWITCHES_READ_OPTION || !clearedSince(KS7_FilterInstalls())))
                    return nullptr;
            }
            if (!m_oAhead.serves(m_usProjectHandle, sequence)) return nullptr;
            m_oCurrent.take(m_oAhead.take(m_oCursor));
            if constexpr (Checked) ++m_ullCheckedTakes;
            return &m_oCurrent.get();
        } else {
            (void)sequence;
            return nullptr;
        }
    }
    // 1: exactly this type (plain), 2: exactly the block-filtered iterator, -1: another type.
    int8_t kindOfType() const {
        if (m_oPlain.known == 0) {
            m_oPlain.known = typeid(*this) == typeid(KS7RecordIteratorT) ? 1 : -1;
            if constexpr (requires { typename R::WrapperT; })
                if (typeid(*this) == typeid(KS7FilteredRecordIteratorT<R>)) m_oPlain.known = 2;
        }
        return m_oPlain.known;
    }
    // The kind of the iterator's type, once asked (0: not yet). A copy asks again: it may be
    // of another type than its source.
    struct PlainMemoT {
        PlainMemoT() = default;
        PlainMemoT(const PlainMemoT&) {}
        PlainMemoT& operator=(const PlainMemoT&) = delete;
        mutable int8_t known = 0;
    } m_oPlain;
    KS7CurrentRecordT<RecordT> m_oCurrent;
    KS7ReadAheadOfT<R> m_oAhead;
    std::shared_ptr<KS7SpatialSearchesC> m_poSearches;
    // The filter installs counted when this iterator last cleared its type's block.
    bool m_bCleared = false;
    uint64_t m_ullClearedAt = 0;
    uint64_t m_ullCheckedTakes = 0;
};

// The record iterator that reads through the row's store filter block. A row whose block
// can name one part of a key's order (NARROW_KEY, narrowKey: the key fields of that part
// into a record, false when the block names none; inPart: whether a record lies in it)
// starts its walks and finds on that key there.
template <class R>
class KS7FilteredRecordIteratorT : public KS7RecordIteratorT<R> {
public:
    using WrapperT = typename R::WrapperT;
    using RecordT = typename R::RecordT;

    KS7FilteredRecordIteratorT(uint16_t projectHandle, const WrapperT& wrapper)
        : KS7RecordIteratorT<R>(projectHandle), m_oWrapper(wrapper) {}
    KS7FilteredRecordIteratorT(const KS7FilteredRecordIteratorT&) = default;  // shares the block

    KS7RecordIteratorC* clone() const override { return new KS7FilteredRecordIteratorT(*this); }
    void setFilterWrapper(const WrapperT& wrapper) { m_oWrapper = wrapper; }
    const WrapperT& getFilterWrapper() const { return m_oWrapper; }

    uint16_t setIndex(uint32_t selector) override {
        m_ulSelector = 0;
        RecordT probe;
        clearRecord<R>(probe);
        const bool narrow = narrows(selector, probe);
        const uint16_t rc = this->position(selector, probe, narrow ? 3 : 1);
        if (rc == 0) m_ulSelector = selector;
        return rc;
    }

    uint16_t readRecord(void* record, uint32_t sequence, uint32_t allowance) override {
        auto* out = static_cast<RecordT*>(record);
        if (sequence != SEQ_FIRST) return BaseT::readRecord(out, sequence, allowance);
        RecordT probe;
        clearRecord<R>(probe);
        if (this->isInitialised() && narrows(m_ulSelector, probe)) {
            // The first record of the part; anything else falls back to the key's first.
            if (const uint16_t rc = beforeAccess(false)) return rc;
            const uint16_t rc = static_cast<uint16_t>(
                R::find(this->m_usProjectHandle, &probe, &this->m_oCursor, m_ulSelector, 3, allowance));
            if (rc == 0 && inPart(probe)) {
                this->setCurrentRecord(probe);
                if (out) *out = probe;
                return 0;
            }
            if (rc == 0 || rc == KS7RC_AGAIN) R::releaseMembers(this->m_usProjectHandle, probe);
        }
        return BaseT::readRecord(out, sequence, allowance);
    }

    uint16_t findRecord(void* record, uint32_t selector, uint32_t mode, uint32_t allowance,
                        bool fromCurrent) override {
        auto& key = *static_cast<RecordT*>(record);
        if (!fromCurrent && narrows(selector, key)) {
            // The key's part fields become the block's; a record of another part is no match.
            const uint16_t rc = BaseT::findRecord(key, selector, mode, allowance, false, 3);
            if (rc == 0 && !inPart(key)) return KS7RC_NOT_FOUND;
            return rc;
        }
        return BaseT::findRecord(key, selector, mode, allowance, fromCurrent);
    }

protected:
    using BaseT = KS7RecordIteratorT<R>;
    uint16_t beforeAccess(bool /*find*/) override {
        // The option on first: installing an all-zero block only clears it, and the block of
        // such a type tests even then.
        if constexpr (R::SWITCHES_READ_OPTION)
            if (const uint16_t rc = KS7_SetReadOption(R::FILTER_TYPE, this->m_usProjectHandle, 1)) return rc;
        return m_oWrapper.apply(this->m_usProjectHandle);
    }

private:
    // Whether the block narrows the selector's order; fills the part's key fields.
    bool narrows(uint32_t selector, RecordT& record) const {
        if constexpr (requires { R::narrowKey(m_oWrapper.block(), record); })
            return selector == R::NARROW_KEY && R::narrowKey(m_oWrapper.block(), record);
        else
            return false;
    }

    bool inPart(const RecordT& record) const {
        if constexpr (requires { R::inPart(m_oWrapper.block(), record); })
            return R::inPart(m_oWrapper.block(), record);
        else
            return true;
    }

    WrapperT m_oWrapper;
    uint32_t m_ulSelector = 0;  // the key of the last successful setIndex
};

template <class R>
class KS7ExtentImplT;

// ---------------------------------------------------------------------------------------
// Iterator implementations.

template <class R>
class KS7IteratorImplT : public KS7IteratorBaseImplC {
public:
    using RecordT = typename R::RecordT;

    KS7IteratorImplT(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock)
        : KS7IteratorBaseImplC(handle, direction, tryLock) {}
    KS7IteratorImplT(const KS7IteratorImplT&) = default;

    IteratorImplI* clone() override { return new KS7IteratorImplT(*this); }

    void moveIterator(uint32_t sequence) override {
        if constexpr (std::is_trivially_copyable_v<RecordT>) {
            moveTo(sequence, nullptr);  // the record stays where the record iterator read it
        } else {
            RecordT record{};  // zero to the last byte
            if constexpr (requires { R::clearRecord(record); }) R::clearRecord(record);
            moveTo(sequence, &record);
        }
    }

    bool FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction, int32_t mode) override {
        if (!object) raiseError(20003, "", "", R::ITERATOR_SOURCE, __LINE__);
        KS7StorageC* storage = getStorage();
        if (!storage) raiseError(20038, "", "", R::ITERATOR_SOURCE, __LINE__);
        storage->createClassMapper(R::CLASS_ID);
        RecordT record;
        clearRecord<R>(record);
        R::keyRecord(*storage, *object, record);
        return findFrom(record, selector, direction, mode, false);
    }

    // Makes a reached record the current element (the row's makeCurrent calls it).
    // With a loan, the record is one taken from the run read ahead, which lends it to the cache.
    void current(uint32_t classId, const RecordT& record, uint16_t size = sizeof(RecordT),
                 KS7CacheLoanC* loan = nullptr) {
        setCurrent(classId, R::primaryKey(record), &record, size, loan);
    }
    // current of a point record of both parts, the record cache's insert made in place.
    void currentPoint(uint32_t classId, const RecordT& record, KS7CacheLoanC* loan) {
        setCurrentPoint<sizeof(RecordT), offsetof(RecordT, techPoint.dataBlock)>(classId, R::primaryKey(record), &record,
                                                                                loan);
    }
    using KS7IteratorBaseImplC::setCurrent;

protected:
    // The move, with the record it reached (the read's record when it reached none) in
    // record; a null record leaves it in the record iterator's current record.
    void moveTo(uint32_t sequence, RecordT* out) {
        auto* records = static_cast<KS7RecordIteratorT<R>*>(getRecordIterator());
        // A plain walk's step that takes the next record read ahead: taken in place, without
        // the layers of the read and its retries (which such a take never needs).
        // A block-filtered walk's step that a run checked under the installed block serves: the
        // same take, without the virtual read (its read takes that record before anything else).
        const RecordT* taken = nullptr;
        if (!out && records)
            taken = records->isPlain()           ? takeAhead(records, sequence)
                    : records->isBlockFiltered() ? takeCheckedAhead(records, sequence)
                                                 : nullptr;
        // A taken record (the record iterator's current one) of the entity is the element:
        // the reads and their errors stay out of this step's frame.
        if (taken && R::reachable(*taken)) {
            setValid(true);
            if constexpr (requires { R::RUN_CAPACITY; }) R::makeCurrent(*this, *taken, false, records->aheadLoan());
            else R::makeCurrent(*this, *taken, false);
            return;
        }
        moveRead(sequence, out, records, taken != nullptr);
    }

    // The rest of moveTo: the read of the step (none when the step took a record), the reads
    // past records the entity does not own, and the element reached or the end.
    [[gnu::noinline]] void moveRead(uint32_t sequence, RecordT* out, KS7RecordIteratorT<R>* records, bool taken) {
        uint16_t rc = taken ? uint16_t(0) : readStep(records, out, sequence);
        // The record a read reached, asked after each read: the record iterator's current
        // record lies in its own copy or in a run it read ahead, as the read left it.
        const auto reached = [&]() -> const RecordT& { return out ? *out : records->currentRecord(); };
        // Records the entity does not own (a point record without its technical part) are
        // passed over in the same direction.
        const uint32_t step = (sequence == SEQ_PREVIOUS || sequence == SEQ_LAST) ? SEQ_PREVIOUS : SEQ_NEXT;
        while (rc == 0 && !R::reachable(reached())) rc = readStep(records, out, step);
        if (rc == 0) {
            setValid(true);
            R::makeCurrent(*this, reached(), false);
        } else if (rc == KS7RC_NO_MORE || rc == KS7RC_GIVEN_UP) {
            setValid(false);
        } else {
            storeError(rc, R::MSG_MOVE, __LINE__);
        }
    }

    // The next record of the plain record iterator's run when it took that for the step, as its
    // read would (the storage selects its work database first, as before every read), else null.
    const RecordT* takeAhead(KS7RecordIteratorT<R>* records, uint32_t sequence) {
        return takeFromRun<false>(records, sequence);
    }
    // The same for a block-filtered record iterator's run (out of the plain walk's step).
    [[gnu::noinline]] const RecordT* takeCheckedAhead(KS7RecordIteratorT<R>* records, uint32_t sequence) {
        return takeFromRun<true>(records, sequence);
    }
    template <bool Checked>
    const RecordT* takeFromRun(KS7RecordIteratorT<R>* records, uint32_t sequence) {
        KS7StorageC* storage = getStorage();
        if (storage && storage->getProjectHandle() == 0) storage->selectWorkDatabase();
        return Checked ? records->takeCheckedAhead(sequence) : records->takePlainAhead(sequence);
    }
    // A read of the record iterator, retried as readWithRetry retries: a plain record
    // iterator's read is called in place.
    uint16_t readStep(KS7RecordIteratorT<R>* records, RecordT* out, uint32_t sequence) {
        if (records && records->isPlain())
            return readWithRetry(sequence, [records, out](uint32_t s) { return records->readPlain(out, s, SCAN_ALLOWANCE); });
        return readWithRetry(out, sequence);
    }

    bool findFrom(RecordT& record, uint32_t selector, uint32_t direction, int32_t mode, bool fromCurrent) {
        const typename R::RecordT key = record;
        uint16_t rc = findWithRetry(&record, selector, static_cast<uint32_t>(mode), fromCurrent);
        while (rc == 0 && !R::reachable(record)) {
            record = key;
            rc = findWithRetry(&record, selector, static_cast<uint32_t>(mode), true);
            // The end of the records past an unreachable one is "not found"; damage met on
            // the way stays damage.
            if (rc != 0 && rc != KS7RC_GIVEN_UP && rc != KS7RC_DAMAGED) rc = KS7RC_NOT_FOUND;
        }
        if (rc == 0) {
            setDirection(direction);
            setValid(true);
            R::makeCurrent(*this, record, true);
            return true;
        }
        if (rc == KS7RC_NOT_FOUND || rc == KS7RC_GIVEN_UP || (fromCurrent && rc == KS7RC_NO_MORE)) {
            setValid(false);
            return false;
        }
        storeError(rc, R::MSG_FIND, __LINE__);
    }
};

// The implementation that tests the filters no store block expresses on each loaded
// object, stepping on in the same direction until one passes or the index ends.
template <class R>
class KS7FilteredIteratorImplT : public KS7IteratorImplT<R> {
public:
    using BaseT = KS7IteratorImplT<R>;
    using RecordT = typename R::RecordT;

    // Takes ownership of the rest list.
    KS7FilteredIteratorImplT(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock, AnyFilterC* rest)
        : BaseT(handle, direction, tryLock), m_poRest(rest) {}
    KS7FilteredIteratorImplT(const KS7FilteredIteratorImplT& o)
        : BaseT(o), m_poRest(o.m_poRest ? o.m_poRest->clone() : nullptr) {}

    IteratorImplI* clone() override { return new KS7FilteredIteratorImplT(*this); }

    void moveIterator(uint32_t sequence) override {
        ObjectLayerLockC lock(getStorageMutex(), KS7ExtentBaseImplC::LOCK_TIMEOUT);
        BaseT::moveIterator(sequence);
        const uint32_t step = (sequence == SEQ_PREVIOUS || sequence == SEQ_LAST) ? SEQ_PREVIOUS : SEQ_NEXT;
        KS7IteratorBaseImplC::ScanPauseT pauses;
        for (uint32_t records = 1; this->not_done() && !passes(); ++records) {
            if (pause(records, pauses)) {
                this->setValid(false);
                return;
            }
            BaseT::moveIterator(step);
        }
    }

    bool FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction, int32_t mode) override {
        if (!object) raiseError(20003, "", "", R::ITERATOR_SOURCE, __LINE__);
        KS7StorageC* storage = this->getStorage();
        if (!storage) raiseError(20038, "", "", R::ITERATOR_SOURCE, __LINE__);
        storage->createClassMapper(R::CLASS_ID);
        RecordT key;
        clearRecord<R>(key);
        R::keyRecord(*storage, *object, key);
        RecordT record = key;
        bool found = this->findFrom(record, selector, direction, mode, false);
        KS7IteratorBaseImplC::ScanPauseT pauses;
        for (uint32_t records = 1; found && !passes(); ++records) {
            if (pause(records, pauses)) {
                this->setValid(false);
                return false;
            }
            record = key;
            found = this->findFrom(record, selector, direction, mode, true);
        }
        return found;
    }

    const AnyFilterC* getRestList() const { return m_poRest.get(); }

private:
    // Between two records: the try-lock every TRY_LOCK_PERIOD records (the 9th, 19th ...
    // with a period of 10), the yield of pauseScan every time.
    bool pause(uint32_t records, KS7IteratorBaseImplC::ScanPauseT& pauses) {
        const bool ask = R::TRY_LOCK_PERIOD <= 1 || records % R::TRY_LOCK_PERIOD == R::TRY_LOCK_PERIOD - 1;
        return this->pauseScan(pauses, ask);
    }
    // Loads the current object through the class mapper (the record cache answers), tests
    // it and drops it again. An object that does not load does not pass.
    bool passes() {
        if (!m_poRest) return true;
        KS7StorageC* storage = this->getStorage();
        if (!storage) return false;
        ClassMapperI* mapper = storage->createClassMapper(R::CLASS_ID);
        d_ObjectC* object = mapper ? mapper->Find(this->getCurrent()) : nullptr;
        bool ok = false;
        try {
            ok = object && m_poRest->meets_condition(object);
        } catch (...) {
            d_ObjectC::destroy(object);
            throw;
        }
        d_ObjectC::destroy(object);
        return ok;
    }

    std::unique_ptr<AnyFilterC> m_poRest;
};

// The implementation of the entities below a parent (code instances, code attributes, free
// codes): the filter is tested on each loaded object, and with a parent filter the first
// and last moves jump to the parent's records through the parent store key and the walk
// ends once the records of the parent are behind. The row gives PARENT_FILTER_TYPE,
// LIST_TYPE, PARENT_KEY, PARENT_SORT_KIND, FIRST_FIND_MODE, MSG_FILTERED_FIND and
// parentProbe (the search record of the parent's first or last record); a row whose parent
// filter can name either side of a link gives parentSide(parent), the side's sort kind,
// store key and first find mode, in place of the three constants.
// The order a parent's records are contiguous in: sort kind, store key, find mode of the
// first record's search.
struct KS7ParentSideT {
    uint32_t sortKind, key, firstFindMode;
};

template <class R>
class KS7ParentFilteredIteratorImplT : public KS7IteratorImplT<R> {
public:
    using BaseT = KS7IteratorImplT<R>;
    using RecordT = typename R::RecordT;

    // Takes ownership of the filter.
    KS7ParentFilteredIteratorImplT(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock, uint32_t sortKind,
                                   AnyFilterC* filter)
        : BaseT(handle, direction, tryLock), m_ulSortKind(sortKind), m_poFilter(filter) {
        m_poParent = findParentFilter(m_poFilter.get());
    }
    KS7ParentFilteredIteratorImplT(const KS7ParentFilteredIteratorImplT& o)
        : BaseT(o), m_ulSortKind(o.m_ulSortKind), m_poFilter(o.m_poFilter ? o.m_poFilter->clone() : nullptr) {
        m_poParent = findParentFilter(m_poFilter.get());
    }

    IteratorImplI* clone() override { return new KS7ParentFilteredIteratorImplT(*this); }

    void moveIterator(uint32_t sequence) override {
        if (m_poFilter && m_poParent && (sequence == SEQ_FIRST || sequence == SEQ_LAST) &&
            (m_ulSortKind == 0 || m_ulSortKind == side().sortKind)) {
            m_ulSortKind = side().sortKind;
            positionAtParent(sequence);
        } else {
            stepFiltered(sequence);
        }
    }

    bool FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction, int32_t mode) override {
        if (!object) raiseError(20003, "", "", R::ITERATOR_SOURCE, __LINE__);
        KS7StorageC* storage = this->getStorage();
        if (!storage) raiseError(20038, "", "", R::ITERATOR_SOURCE, __LINE__);
        RecordT record;
        clearRecord<R>(record);
        R::keyRecord(*storage, *object, record);
        return filteredFind(record, selector, direction, static_cast<uint32_t>(mode));
    }

    uint32_t getSortKind() const { return m_ulSortKind; }
    const AnyFilterC* getParentFilter() const { return m_poParent; }

    // Whether the first move from reset(toEnd) is an exact find on the parent's records
    // (then the walk's key need not be positioned before it).
    bool firstMoveFinds(int32_t toEnd) const {
        const bool last = this->getDirection() == 1 ? toEnd != 1 : toEnd == 1;
        return m_poFilter && m_poParent && !last && (m_ulSortKind == 0 || m_ulSortKind == side().sortKind) &&
               side().firstFindMode == 1;
    }

private:
    KS7ParentSideT side() const {
        if constexpr (requires { R::parentSide(*m_poParent); }) return R::parentSide(*m_poParent);
        else return {R::PARENT_SORT_KIND, R::PARENT_KEY, R::FIRST_FIND_MODE};
    }

    static const AnyFilterC* findParentFilter(AnyFilterC* filter) {
        if (!filter) return nullptr;
        if (filter->getFilterType() == R::PARENT_FILTER_TYPE && !filter->isFilterList()) return filter;
        if (!filter->isFilterList() || filter->getFilterType() != R::LIST_TYPE) return nullptr;
        auto* list = dynamic_cast<FilterListMembersI*>(filter);
        if (!list) return nullptr;
        auto& members = const_cast<AnyFilterListC&>(list->memberList());
        for (AnyFilterC* f = members.first(); f; f = members.next())
            if (f->getFilterType() == R::PARENT_FILTER_TYPE && !f->isFilterList()) return f;
        return nullptr;
    }

    bool testObject(const d_ObjectC* object) {
        if (!m_poFilter) return true;
        const bool r = m_poFilter->meets_condition(object);
        if (m_poParent) m_bParentMatched = m_poParent == m_poFilter.get() ? r : m_poParent->meets_condition(object);
        return r;
    }

    // Loads the object through the class mapper, tests it and drops it; an object that does
    // not load fails (and leaves the parent verdict as it was).
    bool checkFilters(const ObjectIdC& id) {
        if (!m_poFilter) return true;
        KS7StorageC* storage = this->getStorage();
        ClassMapperI* mapper = storage ? storage->createClassMapper(R::CLASS_ID) : nullptr;
        d_ObjectC* object = mapper ? mapper->Find(id) : nullptr;
        if (!object) return false;
        bool ok = false;
        try {
            ok = testObject(object);
        } catch (...) {
            d_ObjectC::destroy(object);
            throw;
        }
        d_ObjectC::destroy(object);
        return ok;
    }

    // Whether the record reached passes. A filter that is the parent filter alone is decided
    // from the record where the row knows how (as the loaded object would decide it): no
    // object is built for the test.
    bool passes(const RecordT& record, const ObjectIdC& id) {
        if (!m_poFilter) return true;
        if constexpr (requires { R::parentMeets(*m_poParent, record); })
            if (m_poFilter.get() == m_poParent) return m_bParentMatched = R::parentMeets(*m_poParent, record);
        return checkFilters(id);
    }

    bool parentBehind() const { return m_poParent && m_ulSortKind == side().sortKind && !m_bParentMatched; }

    void positionAtParent(uint32_t sequence) {
        RecordT probe;
        clearRecord<R>(probe);
        KS7StorageC* storage = this->getStorage();
        if (!storage) raiseError(20038, "", "", R::ITERATOR_SOURCE, __LINE__);
        R::parentProbe(*storage, *m_poParent, probe, sequence == SEQ_LAST);
        const KS7ParentSideT at = side();
        if (sequence == SEQ_FIRST) {
            filteredFind(probe, at.key, this->getDirection(), at.firstFindMode);
            return;
        }
        const bool found = this->findFrom(probe, at.key, this->getDirection(), 2, false);
        stepFiltered(found ? SEQ_PREVIOUS : SEQ_LAST);
    }

    void stepFiltered(uint32_t sequence) {
        ObjectLayerLockC lock(getStorageMutex(), KS7ExtentBaseImplC::LOCK_TIMEOUT);
        KS7IteratorBaseImplC::ScanPauseT pauses;
        RecordT record;
        clearRecord<R>(record);
        this->moveTo(sequence, &record);
        const uint32_t step = (sequence == SEQ_PREVIOUS || sequence == SEQ_LAST) ? SEQ_PREVIOUS : SEQ_NEXT;
        for (uint32_t count = 1; this->not_done(); ++count) {
            if (this->pauseScan(pauses, count % 10 == 9)) {
                this->setValid(false);
                return;
            }
            if (passes(record, this->getCurrent())) return;
            if (parentBehind()) {
                this->setValid(false);
                return;
            }
            this->moveTo(step, &record);
        }
    }

    bool filteredFind(RecordT& record, uint32_t selector, uint32_t direction, uint32_t mode) {
        const RecordT key = record;
        uint16_t rc = this->findWithRetry(&record, selector, mode, false);
        while (rc == 0 && !passes(record, ObjectIdC(this->getDbHandle(), R::CLASS_ID, R::primaryKey(record)))) {
            if (parentBehind()) {
                rc = KS7RC_NOT_FOUND;
                break;
            }
            record = key;
            rc = this->findWithRetry(&record, selector, mode, true);
        }
        if (rc == 0) {
            this->setDirection(direction);
            this->setValid(true);
            R::makeCurrent(*this, record, true);
            return true;
        }
        if (rc == KS7RC_NO_MORE || rc == KS7RC_NOT_FOUND || rc == KS7RC_GIVEN_UP) {
            this->setValid(false);
            return false;
        }
        // A find in place of the key's start: the key's failure, when it has one, came first.
        if (KS7RecordIteratorC* records = this->getRecordIterator())
            KS7ExtentImplT<R>::indexResult(records->settleIndex());
        this->storeError(rc, R::MSG_FILTERED_FIND, __LINE__);
    }

    uint32_t m_ulSortKind;
    std::unique_ptr<AnyFilterC> m_poFilter;
    const AnyFilterC* m_poParent = nullptr;
    bool m_bParentMatched = true;
};

// ---------------------------------------------------------------------------------------
// The extent.

template <class R>
class KS7ExtentImplT : public KS7ExtentBaseImplC {
public:
    KS7ExtentImplT(DbHandleC* handle, uint16_t projectHandle) : KS7ExtentBaseImplC(handle, projectHandle) {}
    KS7ExtentImplT(const KS7ExtentImplT&) = default;

    ExtentImplI* clone() override { return new KS7ExtentImplT(*this); }

    uint32_t cardinality() override {
        const uint32_t n = countRecords(R::RECORD_TYPE, R::EXTENT_SOURCE, __LINE__);
        // The coordinate-system tables keep no counts (the store answers 0): walk the records.
        if constexpr (R::COUNT_BY_WALK) return KS7ExtentBaseImplC::cardinality();
        return n;
    }

    bool find(IteratorImplI* iterator, const d_ObjectC* object, const AnySortCriterionC* criterion,
              int32_t mode) override {
        // Whether the find holds the storage lock is the row's (the lock never waits).
        std::unique_ptr<ObjectLayerLockC> lock;
        if constexpr (R::FIND_LOCKS) lock = std::make_unique<ObjectLayerLockC>(getStorageMutex(), LOCK_TIMEOUT);
        checkTransaction(R::EXTENT_SOURCE, __LINE__);
        if constexpr (R::NULL_FIND_IS_FALSE)
            if (!iterator || !object || !criterion) return false;
        const uint32_t kind = criterion ? criterion->getSortKind() : 0;
        if (isSpatial(kind)) raiseError(20030, spatialText(" cannot be used as find criterion!\n"), "", R::EXTENT_SOURCE, __LINE__);
        auto* impl = dynamic_cast<KS7IteratorBaseImplC*>(iterator);
        if (!impl) raiseError(iterator ? 20005 : 20003, "", "", R::EXTENT_SOURCE, __LINE__);
        return impl->FW_find(object, findKey(kind), criterion ? criterion->getDirection() : 0, mode);
    }

    void openIterator(const AnyFilterC* filter, const AnySortCriterionC* criterion, IteratorImplI** result,
                      StorageHookI* hook) override {
        if (!result) raiseError(20003, "", "", R::EXTENT_SOURCE, __LINE__);
        *result = nullptr;
        const uint32_t kind = criterion ? criterion->getSortKind() : 0;
        const uint32_t direction = criterion ? criterion->getDirection() : 0;
        std::unique_ptr<AnyFilterC> rest;
        std::unique_ptr<KS7RecordIteratorC> records;
        if constexpr (R::FILTERS == KS7FilterUseT::MAPPER) {
            std::unique_ptr<typename R::WrapperT> wrapper;
            R::MapperT::mapFilter(filter, wrapper, rest);
            if (isSpatial(kind)) {
                if (!filter || !R::hasSpatialFilter(*filter))
                    raiseError(20030, "\n" + spatialText(" is allowed only with rectangle filter or distance sort filter\n"),
                               "", R::EXTENT_SOURCE, __LINE__);
                if (direction == 1) raiseError(20001, "", "", R::EXTENT_SOURCE, __LINE__);
            }
            if (wrapper) records.reset(new KS7FilteredRecordIteratorT<R>(getProjectHandle(), *wrapper));
        } else if constexpr (R::FILTERS != KS7FilterUseT::IGNORE) {
            if (filter) {
                rest.reset(filter->clone());
                if (!rest) raiseError(20003, "", "", R::EXTENT_SOURCE, __LINE__);  // a list without a copy
            }
        }
        if (!records) records.reset(new KS7RecordIteratorT<R>(getProjectHandle()));
        std::unique_ptr<KS7IteratorBaseImplC> impl;
        bool firstMoveFinds = false;
        if (!rest) {
            impl.reset(new KS7IteratorImplT<R>(getDbHandle(), direction, hook));
        } else if constexpr (requires { R::makeFilteredImpl(getDbHandle(), direction, hook, kind, rest.release()); }) {
            impl.reset(R::makeFilteredImpl(getDbHandle(), direction, hook, kind, rest.release()));
        } else if constexpr (R::FILTERS == KS7FilterUseT::PARENT) {
            auto* parent = new KS7ParentFilteredIteratorImplT<R>(getDbHandle(), direction, hook, kind, rest.release());
            impl.reset(parent);
            firstMoveFinds = parent->firstMoveFinds(0);
        } else {
            impl.reset(new KS7FilteredIteratorImplT<R>(getDbHandle(), direction, hook, rest.release()));
        }
        if (firstMoveFinds) records->deferIndex(R::storeKey(kind));
        else selectIndex(kind, *records);
        impl->setRecordIterator(records.release());
        impl->reset(0);
        *result = impl.release();
    }

    // Only a row with a spatial kind has one: every other kind, 0xFFFFFFFF too, is a key.
    static constexpr bool isSpatial(uint32_t kind) {
        return R::SPATIAL_KIND != 0xFFFFFFFFu && kind == R::SPATIAL_KIND;  // the rows' NO_KIND
    }
    // The extra text of a refused spatial order: "Sort criterion <the row's name><rule>" and
    // one more line feed.
    static std::string spatialText(const char* rule) {
        if constexpr (requires { R::SPATIAL_NAME; })
            return std::string("Sort criterion ") + R::SPATIAL_NAME + rule + "\n";
        else
            return std::string();
    }

    // The key of find: the row's own map where it has one, else the key of selectIndex.
    static uint32_t findKey(uint32_t kind) {
        if constexpr (requires { R::findKey(kind); }) return R::findKey(kind);
        else return R::storeKey(kind);
    }

    static void selectIndex(uint32_t kind, KS7RecordIteratorC& records) { indexResult(records.setIndex(R::storeKey(kind))); }
    // The answer of a key's start: an empty key (3347) is none, any other failure raises.
    static void indexResult(uint16_t rc) {
        if (rc != 0 && rc != KS7RC_NOT_FOUND) storeError(rc, R::MSG_SELECT_INDEX, __LINE__);
    }
};

// Defaults of a row: no filters, no spatial kind, no members.
struct KS7ExtentRowBaseC {
    static constexpr uint32_t NO_KIND = 0xFFFFFFFFu;
    static constexpr uint32_t SPATIAL_KIND = NO_KIND;
    static constexpr int32_t FILTER_TYPE = 0;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::IGNORE;
    static constexpr bool COUNT_BY_WALK = false;
    static constexpr bool FIND_LOCKS = true;
    static constexpr uint32_t TRY_LOCK_PERIOD = 1;
    // Each read and find sets the record type's read option (plain 0, filtered 1) first.
    static constexpr bool SWITCHES_READ_OPTION = false;
    // find answers false for a null iterator, object or criterion instead of raising.
    static constexpr bool NULL_FIND_IS_FALSE = false;
    static bool hasSpatialFilter(const AnyFilterC&) { return false; }
    template <class RecordT>
    static bool reachable(const RecordT&) {
        return true;
    }
    template <class RecordT>
    static void releaseMembers(uint16_t, RecordT&) {}
};

}  // namespace ODM
