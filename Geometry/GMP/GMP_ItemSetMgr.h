// Item sets of the quad tree: set collections (data objects of equally sized set slots),
// the point-set and rectangle-set managers over them, the rectangle data manager that
// stores each rectangle once, and the leaf iterators with which a search walks one set.
//
// Collection content (little-endian), r = record size (28 points, 8 rectangle ids),
// c = set capacity, slot = 15 + r x c, S = 30,000 / slot:
//   0  u16 version 1     2  u32 used slot count     6  u32 capacity c
//   10 + i x slot        u8 in-use flag of slot i (0 or 1)
//   11 + i x slot        item block of slot i (version 1, count <= c, size r, capacity c)
// Its length is exactly 10 + S x slot.
//
// Rectangle data object (N = 576): 4 x N bytes of index table (entry e: 1 + position of
// rectangle e's record, 0 free), then an item block of 48-byte rectangle records with
// capacity N; 52 x N + 14 = 29,966 bytes.
//
// Stored manager headers: point sets u16 1, i32 current collection, u32 capacity;
// rectangle sets u16 1, i32 current collection, u32 capacity, u32 id of the rectangle data
// manager's header; rectangle data u16 2, i32 current object, u32 rectangle count, u32 N;
// each followed by the base's u16 1 and u32 object count.
//
// What these guarantee: a collection or rectangle object loaded from a file is checked in
// full (lengths in 64 bits, counts, flags, every slot header, every index entry) before any
// record is read, and refused with E_FAIL otherwise. A set reference never keeps a pointer
// into the collection cache between calls: every record access fetches the collection
// through its owner again, so an entry replaced in between is never read.
//
// Parsed sets: the records of a set decoded once (rectangles resolved through the data
// manager), kept by the set manager under its cache bound and shared with the leaf
// iterators that walk them. A change to the set drops them (a change to any rectangle
// drops every parsed rectangle set), so a parsed set always equals the stored records; an
// iterator keeps the records it began on. Managers limited to seven objects keep none.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "GMP_DataObjectMgr.h"
#include "GMP_Envelope.h"
#include "GMP_ItemBlock.h"
#include "GMP_Point.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_RefCount.h"

namespace GMP {

class ItemSetOwnerI;
class RectObjectDataMgrC;

inline constexpr uint32_t kSetCollectionHeaderSize = 10;
inline constexpr uint32_t kRectRecordsPerObject = (kDataObjectMaxSize - 14) / 52;
inline constexpr uint32_t kRectObjectSize = 52 * kRectRecordsPerObject + 14;
static_assert(kRectRecordsPerObject == 576 && kRectObjectSize == 29966, "rectangle data object layout");

struct ItemSetRefC {
    _ITEMID oId;
    ItemBlockC oBlock;
    ItemSetOwnerI* pOwner = nullptr;
    DataObjectC* pCollection = nullptr;  // while open only
    RectObjectDataMgrC* pRectMgr = nullptr;
};

// What a set reference needs of the manager that owns its set.
class ItemSetOwnerI {
public:
    virtual ~ItemSetOwnerI() = default;
    virtual StatusT OpenSet(ItemSetRefC& oRef) = 0;
};

// Slot size and count for record size r and capacity c, in 64 bits.
inline uint64_t SetSlotSize(uint32_t r, uint32_t c) { return 15 + static_cast<uint64_t>(r) * c; }
inline uint32_t SetSlotCount(uint32_t r, uint32_t c) {
    return static_cast<uint32_t>(kDataObjectMaxSize / SetSlotSize(r, c));
}

// A point record of a set, decoded from its 28 stored bytes. A record takes half a cache
// line, never parts of two.
struct alignas(32) PointRecordT {
    uint32_t ulKey1 = 0;
    uint32_t ulKey2 = 0;
    int32_t lType = QT_POINT;
    double dX = kUndefined;
    double dY = kUndefined;
    void CopyTo(QuadTreePointC& o) const {
        o.m_ulKey1 = ulKey1;
        o.m_ulKey2 = ulKey2;
        o.m_lType = lType;
        o.m_dX = dX;
        o.m_dY = dY;
    }
};

// Whether a rectangle item holds its keys, type, leaf count and box at 4, 8, 12 and 16 to 40
// bytes from its first key, as the compilers it builds with lay it out. The item has virtual
// functions and so no standard layout: its offsets are taken without the warning for that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kRectItemKeyAt = offsetof(QuadTreeRectC, m_ulKey1);
inline constexpr bool kRectItemLayout =
    offsetof(QuadTreeRectC, m_ulKey2) - kRectItemKeyAt == 4 && offsetof(QuadTreeRectC, m_lType) - kRectItemKeyAt == 8 &&
    offsetof(QuadTreeRectC, m_ulLeafCount) - kRectItemKeyAt == 12 &&
    offsetof(QuadTreeRectC, m_dMinX) - kRectItemKeyAt == 16 && offsetof(QuadTreeRectC, m_dMinY) - kRectItemKeyAt == 24 &&
    offsetof(QuadTreeRectC, m_dMaxX) - kRectItemKeyAt == 32 && offsetof(QuadTreeRectC, m_dMaxY) - kRectItemKeyAt == 40;
#pragma GCC diagnostic pop

// A rectangle of a set: its stored record, as a hit hands it out. Three records take three
// quarters of the cache lines that one line each took: a window walk streams through fewer
// bytes. What only the walk's marks and the parse need (the rectangle's serial, whether it
// could be read) is kept beside the records, in the parsed set.
struct alignas(16) RectRecordT {
    // The fields in the order of a rectangle item's from its first key on, so that a hit
    // fills the item with one copy of 48 bytes; the box in the second and third 16 bytes.
    uint32_t ulKey1 = 0, ulKey2 = 0;
    int32_t lType = QT_RECT4;
    uint32_t ulLeafCount = 0;
    double dMinX = kUndefined, dMinY = kUndefined, dMaxX = kUndefined, dMaxY = kUndefined;

    void CopyFrom(const QuadTreeRectC& o) {
        ulKey1 = o.m_ulKey1;
        ulKey2 = o.m_ulKey2;
        lType = o.m_lType;
        ulLeafCount = o.m_ulLeafCount;
        dMinX = o.m_dMinX, dMinY = o.m_dMinY, dMaxX = o.m_dMaxX, dMaxY = o.m_dMaxY;
    }
    void CopyTo(QuadTreeRectC& o) const {
        if constexpr (kRectItemLayout) {
            // In three 16-byte moves of vectors of the fields' own types (keys, type and
            // leaf count; the box), which alias only those fields (a byte copy aliases
            // everything): a caller's loop that hands out hits need not load again what it
            // holds in memory of other types, such as its own pointers, after each copy.
            typedef uint32_t UnitsT __attribute__((vector_size(16), aligned(4)));
            typedef double PairT __attribute__((vector_size(16), aligned(8)));
            auto* const pTo = reinterpret_cast<char*>(&o.m_ulKey1);
            *reinterpret_cast<UnitsT*>(pTo) = *reinterpret_cast<const UnitsT*>(this);
            *reinterpret_cast<PairT*>(pTo + 16) = *reinterpret_cast<const PairT*>(&dMinX);
            *reinterpret_cast<PairT*>(pTo + 32) = *reinterpret_cast<const PairT*>(&dMaxX);
        } else {
            o.m_ulKey1 = ulKey1;
            o.m_ulKey2 = ulKey2;
            o.m_lType = lType;
            o.m_ulLeafCount = ulLeafCount;
            o.m_dMinX = dMinX, o.m_dMinY = dMinY, o.m_dMaxX = dMaxX, o.m_dMaxY = dMaxY;
        }
    }

};
static_assert(sizeof(RectRecordT) == 48, "three rectangle records in three quarters of a cache line each");

// A run of n values of a parsed set's block (its side arrays), with the vector calls that
// their readers use. push_back stays within the room the block was made with.
template <class T>
class BlockArrayT {
public:
    T* data() { return m_p; }
    const T* data() const { return m_p; }
    size_t size() const { return m_ulSize; }
    bool empty() const { return m_ulSize == 0; }
    T* begin() { return m_p; }
    T* end() { return m_p + m_ulSize; }
    const T* begin() const { return m_p; }
    const T* end() const { return m_p + m_ulSize; }
    T& operator[](size_t i) { return m_p[i]; }
    const T& operator[](size_t i) const { return m_p[i]; }
    void clear() { m_ulSize = 0; }
    void push_back(const T& v) { m_p[m_ulSize++] = v; }
    void Reset(T* p, uint32_t n) { m_p = p, m_ulSize = n; }

private:
    T* m_p = nullptr;
    uint32_t m_ulSize = 0;
};

// The records of one parsed set and, for rectangles, what a window walk needs to know of
// them as a whole: the span of all their coordinates on each axis (NaNs left out), whether
// the span tells every record's window test (every record was read), and the positions of
// the rectangles held by several leaves. A window that holds the span holds every record: a
// walk takes them all without a test and looks up only the shared rectangles' marks. Point
// sets are always tested record by record and keep none of it (bSpanTells stays false).
// Summarize derives all of it from the records; whatever changes the records calls it again
// (the parser does, once).
//
// One allocation holds all of a set: this header in the first two cache lines, the records
// from the third on, then (rectangles) the serials and the room for the shared positions, so
// that a walk entering the set reads one run of memory and a fetch ahead of the header and
// first records needs no pointer of a first fetch. Made by Make, counted by references
// (ParsedSetRefT) and freed with the last one. The count is not atomic, as the library's
// other counted objects are not: a parsed set lives in the thread of its manager.
template <class RecT>
class alignas(64) ParsedSetT {
    static_assert(std::is_trivially_destructible_v<RecT>);
    static constexpr bool kRects = !std::is_same_v<RecT, PointRecordT>;

public:
    static constexpr uint32_t kNotRead = 0xFFFFFFFFu;
    static constexpr size_t kAlign = 64;

    // The records and side arrays lie behind the header in its block: a copy of the header
    // alone would show them in memory it does not own.
    ParsedSetT(const ParsedSetT&) = delete;
    ParsedSetT& operator=(const ParsedSetT&) = delete;

    // A set of n records (default values), serials all kNotRead, no shared position; null
    // when the memory cannot be had.
    static ParsedSetT* Make(uint32_t n) {
        void* p = ::operator new(BlockBytes(n), std::align_val_t(kAlign), std::nothrow);
        if (!p) return nullptr;
        ++s_ullBlocks;
        return new (p) ParsedSetT(n);
    }
    // Blocks made by Make in this process: one per parsed set.
    static uint64_t BlocksMade() { return s_ullBlocks; }

    size_t size() const { return m_ulSize; }
    bool empty() const { return m_ulSize == 0; }
    RecT* data() { return Records(); }
    const RecT* data() const { return const_cast<ParsedSetT*>(this)->Records(); }
    RecT* begin() { return data(); }
    RecT* end() { return data() + m_ulSize; }
    const RecT* begin() const { return data(); }
    const RecT* end() const { return data() + m_ulSize; }
    RecT& operator[](size_t i) { return data()[i]; }
    const RecT& operator[](size_t i) const { return data()[i]; }

    void Summarize() {
        if constexpr (kRects) {
            constexpr double inf = std::numeric_limits<double>::infinity();
            double lo[2] = {inf, inf}, hi[2] = {-inf, -inf};
            aShared.clear();
            ulReadCount = static_cast<uint32_t>(size());
            for (size_t i = 0; i < size(); ++i)
                if (i >= aSerials.size() || aSerials[i] == kNotRead) {
                    ulReadCount = static_cast<uint32_t>(i);
                    break;
                }
            // A NaN fails every compare below, so it widens no side.
            auto take = [&](int axis, double v) {
                if (v < lo[axis]) lo[axis] = v;
                if (v > hi[axis]) hi[axis] = v;
            };
            for (size_t i = 0; i < size(); ++i) {
                const RecT& r = (*this)[i];
                // A rectangle with a NaN is apart on no side where the NaN is: its other
                // coordinates decide, and they lie in the span.
                take(0, r.dMinX), take(0, r.dMaxX), take(1, r.dMinY), take(1, r.dMaxY);
                if (r.ulLeafCount >= 2) aShared.push_back(static_cast<uint32_t>(i));
            }
            ulSerialEnd = 0;
            for (size_t i = 0; i < aSerials.size(); ++i)
                if (aSerials[i] != kNotRead && aSerials[i] >= ulSerialEnd) ulSerialEnd = aSerials[i] + 1;
            aSpan[0] = lo[0], aSpan[1] = lo[1], aSpan[2] = hi[0], aSpan[3] = hi[1];
            bSpanTells = ulReadCount == size();
            if (aShared.size() > m_ulSharedMost) m_ulSharedMost = static_cast<uint32_t>(aShared.size());
        }
    }
    // Every record meets the window (x0, y0, x1, y1): it holds the span. An empty set's span
    // lies in every window. The tests are taken together, without a branch on each: a window
    // search asks this of every set it enters, and which sides hold falls at random.
    bool WithinWindow(const double w[4]) const {
        return bSpanTells & (aSpan[0] >= w[0]) & (aSpan[1] >= w[1]) & (aSpan[2] <= w[2]) & (aSpan[3] <= w[3]);
    }
    bool IsRead(size_t i) const { return i < aSerials.size() && aSerials[i] != kNotRead; }
    // The bytes the cache bound counts for the set: its records and side arrays as separate
    // arrays held them (the shared positions in the room a growing array took), so that
    // the bound keeps and drops what it did with them.
    uint64_t HeldBytes() const {
        const uint64_t ullShared = m_ulSharedMost ? std::bit_ceil(m_ulSharedMost) : 0;
        return uint64_t(m_ulSize) * sizeof(RecT) + (kRects ? (uint64_t(m_ulSize) + ullShared) * sizeof(uint32_t) : 0);
    }
    // Where a walk reads first: the header (two cache lines) and the first records.
    void PrefetchHead() const {
        static_assert(sizeof(ParsedSetT) == 2 * kAlign);
        const char* q = reinterpret_cast<const char*>(this);
        __builtin_prefetch(q);
        __builtin_prefetch(q + kAlign);
        __builtin_prefetch(q + 2 * kAlign);
        __builtin_prefetch(q + 3 * kAlign);
    }
    // The first shared positions and serials, which a walk reads beside the records.
    void PrefetchSides() const {
        if constexpr (kRects) {
            __builtin_prefetch(aShared.data());
            __builtin_prefetch(aSerials.data());
        }
    }

    void AddRef() const { ++m_ulRefs; }
    void Release() const {
        if (--m_ulRefs == 0) {
            ParsedSetT* p = const_cast<ParsedSetT*>(this);
            p->~ParsedSetT();
            ::operator delete(static_cast<void*>(p), std::align_val_t(kAlign));
        }
    }

    double aSpan[4] = {};  // least x, least y, greatest x, greatest y
    bool bSpanTells = false;
    // Rectangles only. Record i's serial, its id in the rectangle data manager numbered
    // densely within that manager (the same id, the same number) for the marks of a search,
    // or kNotRead when the record could not be read; and the count of records before the
    // first one not read (all when each was).
    uint32_t ulReadCount = 0;
    // One past the greatest serial of a read record (0 when none was read): the marks a walk
    // reserves for the set.
    uint32_t ulSerialEnd = 0;
    BlockArrayT<uint32_t> aSerials;
    BlockArrayT<uint32_t> aShared;

private:
    explicit ParsedSetT(uint32_t n) : m_ulSize(n) {
        RecT* r = Records();
        for (uint32_t i = 0; i < n; ++i) new (r + i) RecT();
        if constexpr (kRects) {
            uint32_t* s = reinterpret_cast<uint32_t*>(r + n);
            aSerials.Reset(s, n);
            std::fill(s, s + n, kNotRead);
            aShared.Reset(s + n, 0);
        }
    }
    ~ParsedSetT() = default;
    RecT* Records() { return reinterpret_cast<RecT*>(reinterpret_cast<char*>(this) + sizeof(ParsedSetT)); }
    static size_t BlockBytes(uint32_t n) {
        return sizeof(ParsedSetT) + size_t(n) * sizeof(RecT) + (kRects ? 2 * size_t(n) * sizeof(uint32_t) : 0);
    }

    mutable uint32_t m_ulRefs = 0;
    uint32_t m_ulSize = 0;
    uint32_t m_ulSharedMost = 0;
    static inline uint64_t s_ullBlocks = 0;
};

// A counted reference to a parsed set, read-only for its holders.
template <class SetT>
class ParsedSetRefT {
public:
    ParsedSetRefT() noexcept = default;
    explicit ParsedSetRefT(SetT* p) : m_p(p) {}
    void reset() { m_p.Reset(); }
    const SetT* get() const { return m_p.Get(); }
    const SetT& operator*() const { return *m_p; }
    const SetT* operator->() const { return m_p.Get(); }
    explicit operator bool() const { return bool(m_p); }
    bool operator==(const ParsedSetRefT& o) const { return m_p == o.m_p; }
    // The holder that made the set fills it before anyone else sees it.
    SetT* Edit() const { return m_p.Get(); }

private:
    RefPtrC<SetT> m_p;
};

// What names a set to the look-ups of its parsed records: its id, or its two keys alone. Other
// objects with two keys (the items) name no set and are refused.
template <class T>
concept SetNameT = std::is_same_v<T, _ITEMID> || std::is_same_v<T, SetKeyT>;

// The parsed sets of one set manager, by set id, with use stamps and their bytes. An entry
// is valid for the generation it was parsed in. An open-addressed table: a search that
// enters a leaf finds its records in one slot instead of through a chain of nodes.
template <class RecT, class SetT = ParsedSetT<RecT>>
class ParsedSetsT {
public:
    using RecordsT = ParsedSetRefT<SetT>;

    // Sets are found by an _ITEMID or a SetKeyT (their keys).
    template <SetNameT IdT>
    const RecordsT* Find(const IdT& oId, uint32_t ulGeneration, uint32_t ulStamp) {
        EntryT* e = Slot(Key(oId));
        if (!e || e->ulGeneration != ulGeneration) return nullptr;
        e->ulStamp = ulStamp;
        return &e->pRecords;
    }
    void Put(const _ITEMID& oId, RecordsT pRecords, uint32_t ulGeneration, uint32_t ulStamp) {
        Drop(oId);
        if ((m_ulCount + 1) * 4 > m_aSlots.size() * 3) Grow();
        // The records and a fixed share for the entry and its place in the table.
        const uint64_t n = kEntryBytes + pRecords->HeldBytes();
        EntryT e;
        e.ullKey = Key(oId);
        e.pRecords = std::move(pRecords);
        e.ulGeneration = ulGeneration;
        e.ulStamp = ulStamp;
        e.ullBytes = n;
        Place(std::move(e));
        ++m_ulCount;
        m_ullBytes += n;
    }
    // The kept records of a set valid for the generation, without a stamp, or null.
    template <SetNameT IdT>
    const SetT* Peek(const IdT& oId, uint32_t ulGeneration) const {
        const EntryT* e = Slot(Key(oId));
        return e && e->ulGeneration == ulGeneration ? e->pRecords.get() : nullptr;
    }
    // Fetches ahead the table slots of the sets.
    template <SetNameT IdT>
    void PrefetchSlots(const IdT* p, size_t n) const {
        if (m_aSlots.empty()) return;
        for (size_t i = 0; i < n; ++i) __builtin_prefetch(&m_aSlots[Home(Key(p[i]))]);
    }
    void Drop(const _ITEMID& oId) { Drop(oId.m_ulKey1, oId.m_ulKey2); }
    void Drop(uint32_t ulKey1, uint32_t ulKey2) {
        if (m_ulCount == 0) return;   // as an insert finds it while nothing is parsed
        if (EntryT* e = Slot(Key(ulKey1, ulKey2))) Erase(static_cast<size_t>(e - m_aSlots.data()));
    }
    // Every set of one collection.
    void DropCollection(uint32_t ulCollection) {
        std::vector<uint64_t> aKeys;
        for (const EntryT& e : m_aSlots)
            if (e.pRecords && e.ullKey >> 32 == ulCollection) aKeys.push_back(e.ullKey);
        for (uint64_t k : aKeys)
            if (EntryT* e = Slot(k)) Erase(static_cast<size_t>(e - m_aSlots.data()));
    }
    void Clear() {
        m_aSlots.clear();
        m_ulCount = 0;
        m_ullBytes = 0;
    }
    uint64_t Bytes() const { return m_ullBytes; }
    size_t Count() const { return m_ulCount; }
    bool Oldest(uint32_t& ulStamp) const {
        const size_t i = OldestSlot();
        if (i == m_aSlots.size()) return false;
        ulStamp = m_aSlots[i].ulStamp;
        return true;
    }
    void DropOldest() {
        const size_t i = OldestSlot();
        if (i < m_aSlots.size()) Erase(i);
    }

private:
    static constexpr uint64_t kEntryBytes = 48;
    // A slot is in use when it holds records.
    struct EntryT {
        uint64_t ullKey = 0;
        RecordsT pRecords;
        uint32_t ulGeneration = 0;
        uint32_t ulStamp = 0;
        uint64_t ullBytes = 0;
    };
    static uint64_t Key(uint32_t ulKey1, uint32_t ulKey2) { return static_cast<uint64_t>(ulKey1) << 32 | ulKey2; }
    template <SetNameT IdT>
    static uint64_t Key(const IdT& o) {
        return Key(o.m_ulKey1, o.m_ulKey2);
    }
    size_t Home(uint64_t k) const { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 32) & (m_aSlots.size() - 1); }
    const EntryT* Slot(uint64_t k) const {
        if (m_aSlots.empty()) return nullptr;
        const size_t mask = m_aSlots.size() - 1;
        for (size_t i = Home(k);; i = (i + 1) & mask) {
            const EntryT& e = m_aSlots[i];
            if (!e.pRecords) return nullptr;
            if (e.ullKey == k) return &e;
        }
    }
    EntryT* Slot(uint64_t k) { return const_cast<EntryT*>(static_cast<const ParsedSetsT*>(this)->Slot(k)); }
    void Place(EntryT&& e) {
        const size_t mask = m_aSlots.size() - 1;
        size_t i = Home(e.ullKey);
        while (m_aSlots[i].pRecords) i = (i + 1) & mask;
        m_aSlots[i] = std::move(e);
    }
    void Grow() {
        std::vector<EntryT> aOld(std::max<size_t>(16, 2 * m_aSlots.size()));
        aOld.swap(m_aSlots);
        for (EntryT& e : aOld)
            if (e.pRecords) Place(std::move(e));
    }
    // Empties slot i and moves up the entries of its run that can no longer be reached
    // past the hole.
    void Erase(size_t i) {
        m_ullBytes -= m_aSlots[i].ullBytes;
        --m_ulCount;
        m_aSlots[i] = EntryT();
        const size_t mask = m_aSlots.size() - 1;
        for (size_t j = (i + 1) & mask; m_aSlots[j].pRecords; j = (j + 1) & mask) {
            const size_t h = Home(m_aSlots[j].ullKey);
            // Entry j stays when its home lies cyclically in (i, j].
            const bool bStays = i < j ? (h > i && h <= j) : (h > i || h <= j);
            if (bStays) continue;
            m_aSlots[i] = std::move(m_aSlots[j]);
            m_aSlots[j] = EntryT();
            i = j;
        }
    }
    size_t OldestSlot() const {
        size_t best = m_aSlots.size();
        for (size_t i = 0; i < m_aSlots.size(); ++i)
            if (m_aSlots[i].pRecords && (best == m_aSlots.size() || m_aSlots[i].ulStamp < m_aSlots[best].ulStamp))
                best = i;
        return best;
    }

    std::vector<EntryT> m_aSlots;  // a power of two long, at most three quarters used
    size_t m_ulCount = 0;
    uint64_t m_ullBytes = 0;
};

// The rectangles a search has returned, as one bit per rectangle serial: a rectangle held
// by several leaves comes back the first time only. Each word of 64 bits carries the stamp
// of the search that last set it, and a word whose stamp is not the current one holds no
// bit: Clear begins a new search by a new stamp alone, and a search that meets a rectangle
// pays no bookkeeping for a later clear. The bits and stamps grow with the serials and are
// not allocated again per search or per hit. The bits of a large index stay in the nearest
// cache, where a stamp per rectangle would not.
class RectMarksC {
public:
    void Clear() {
        if (++m_usStamp == 0) [[unlikely]] {
            // After 65,535 searches the stamps start again: none may match a new one.
            std::fill(m_aStamps.begin(), m_aStamps.end(), uint16_t(0));
            m_usStamp = 1;
        }
    }
    // True the first time a serial is met since Clear.
    bool FirstTime(uint32_t ulSerial) {
        Reserve(ulSerial + uint64_t(1));
        return FirstTimeIn(ulSerial);
    }
    // Room for the serials below ulEnd, so that FirstTimeIn may take them (a walk reserves a
    // set's serials once, not each serial it looks up).
    void Reserve(uint64_t ulEnd) {
        if (ulEnd > m_aWords.size() * 64) [[unlikely]]
            Grow(static_cast<size_t>((ulEnd - 1) >> 6));
    }
    // FirstTime of a serial below the end reserved.
    bool FirstTimeIn(uint32_t ulSerial) {
        const uint64_t was = Meet(m_aWords.data(), m_aStamps.data(), m_usStamp, ulSerial);
        return (was >> (ulSerial & 63) & 1u) == 0;
    }
    // Meets the serial pSerials[s] (below the end reserved) of each position s in [pPos,
    // pEnd), and clears bit s & 3 of aBits[s >> 2] when it was met before (since Clear or
    // at a position before). Without a branch on either, for a walk that keeps a record by
    // its bit.
    void MeetEach(const uint32_t* pPos, const uint32_t* const pEnd, const uint32_t* const pSerials, uint8_t* const aBits) {
        uint64_t* const pWords = m_aWords.data();
        uint16_t* const pStamps = m_aStamps.data();
        const uint16_t usStamp = m_usStamp;
        for (; pPos != pEnd; ++pPos) {
            const uint32_t s = *pPos, ulSerial = pSerials[s];
            const uint64_t was = Meet(pWords, pStamps, usStamp, ulSerial);
            aBits[s >> 2] = static_cast<uint8_t>(aBits[s >> 2] & ~(unsigned(was >> (ulSerial & 63) & 1u) << (s & 3)));
        }
    }

private:
    // Sets the serial's bit in a word of the search of the stamp and returns the word's bits
    // before (none when the word was last set by an earlier search).
    static uint64_t Meet(uint64_t* const pWords, uint16_t* const pStamps, const uint16_t usStamp, uint32_t ulSerial) {
        const size_t w = ulSerial >> 6;
        // Without a branch: whether a word is the current search's falls at random.
        const uint64_t was = pWords[w] & (uint64_t(0) - uint64_t(pStamps[w] == usStamp));
        pStamps[w] = usStamp;
        pWords[w] = was | uint64_t(1) << (ulSerial & 63);
        return was;
    }
    // Room for word w and the words after it.
    void Grow(size_t w);
    std::vector<uint64_t> m_aWords;
    std::vector<uint16_t> m_aStamps;  // of each word: the search that last set it
    uint16_t m_usStamp = 1;           // the current search; new words have stamp 0
};

template <uint32_t R, uint32_t& (*Capacity)()>
class SetCollectionT final : public DataObjectC {
public:
    static constexpr uint32_t kRecordSize = R;

    explicit SetCollectionT(DataFileC* pFile = nullptr, int32_t lId = 0)
        : DataObjectC(pFile, lId), m_ulCapacity(Capacity()) {}
    SetCollectionT(const SetCollectionT& o) = default;
    SetCollectionT(SetCollectionT&& o) noexcept = default;
    SetCollectionT& operator=(const SetCollectionT& o) = default;

    StatusT Clear() override;
    bool IsModified() const override { return m_bModified != 0; }
    bool SetModified(bool b) override {
        m_bModified = b ? 1 : 0;
        return b;
    }
    StatusT Load(int32_t lId, DataFileC* pFile) override;
    StatusT Save(DataFileC* pFile, const int32_t* plId) override;

    uint32_t GetCapacity() const { return m_ulCapacity; }
    uint32_t GetUsedCount() const { return m_ulUsed; }
    uint32_t GetSlotCount() const { return SetSlotCount(R, m_ulCapacity); }
    uint32_t GetFreeSlotCount() const { return GetSlotCount() - m_ulUsed; }
    // The item block of slot i when i < S and the slot is in use, else null. Inline: every
    // point an insert enters looks its set up here.
    __attribute__((always_inline)) uint8_t* GetSlot(uint32_t i) {
        uint8_t* q = SlotAddress(i);
        return q && q[0] == 1 ? q + 1 : nullptr;
    }
    uint64_t GetSlotBytes() const { return SetSlotSize(R, m_ulCapacity) - 1; }
    // Where slot i lies in the content, used or not (null beyond the slots). i is below
    // GetSlotCount() (the most slots of size s in kDataObjectMaxSize bytes) exactly when slots
    // 0 to i end within those bytes, (i + 1) * s <= max: a multiply for the division on every
    // set lookup of an insert. An i at or beyond max never is, and keeps the product far from
    // overflow.
    __attribute__((always_inline)) uint8_t* SlotAddress(uint32_t i) const {
        const uint64_t ullSlot = SetSlotSize(R, m_ulCapacity);
        if (!HasContent() || i >= kDataObjectMaxSize || (uint64_t(i) + 1) * ullSlot > kDataObjectMaxSize)
            return nullptr;
        return GetData() + kSetCollectionHeaderSize + i * ullSlot;
    }
    StatusT GetSetRef(const _ITEMID& oId, ItemSetRefC& oRef);
    StatusT AllocateSlot(ItemSetRefC& oRef);

    ItemSetOwnerI* m_pOwner = nullptr;

private:
    bool HasContent() const { return m_bHasContent && GetData(); }
    void StoreHeaderFields();

    uint8_t m_bModified = 0;
    uint8_t m_bHasContent = 0;
    uint16_t m_usVersion = 1;
    uint32_t m_ulUsed = 0;
    uint32_t m_ulCapacity;
};

using PointSetCollectionC = SetCollectionT<kPointItemSize, PointSetCapacity>;
using RectSetCollectionC = SetCollectionT<kItemIdSize, RectSetCapacity>;

// Shared part of the two set managers; RecT is the parsed form of a set's records.
template <class CollT, class RecT>
class ObjectSetMgrC : public RefCountC, public DataObjectMgrC<CollT>, public ItemSetOwnerI {
    using BaseT = DataObjectMgrC<CollT>;

public:
    using SetT = ParsedSetT<RecT>;
    using RecordsT = typename ParsedSetsT<RecT, SetT>::RecordsT;

    ObjectSetMgrC(DataFileC* pFile, uint32_t ulCapacity) : BaseT(pFile, 0), m_ulCapacity(ulCapacity) {}

    virtual StatusT StoreCollection(CollT& oCollection) {
        m_oParsed.DropCollection(static_cast<uint32_t>(oCollection.GetId()));
        return this->StoreInCache(oCollection);
    }
    virtual StatusT RemoveCollection(CollT& oCollection) {
        m_oParsed.DropCollection(static_cast<uint32_t>(oCollection.GetId()));
        return this->RemoveFromFamily(oCollection);
    }

    bool IsDirty() const override;
    StatusT SaveHeader() override;
    StatusT LoadHeader() override;

    StatusT AllocateSet(ItemSetRefC& oRef);
    StatusT GetSetRef(const _ITEMID& oId, ItemSetRefC& oRef);
    StatusT OpenSet(ItemSetRefC& oRef) override;
    StatusT SetCapacity(uint32_t ulCapacity) {
        m_ulCapacity = ulCapacity;
        this->SetDirty(true);
        return S_OK;
    }
    uint32_t GetCapacity() const { return m_ulCapacity; }
    int32_t GetCurrentCollectionId() const { return m_lCurrentId; }

    StatusT AddItem(ItemSetRefC& oRef, PersistStreamC& oRecord);
    // Adds the record when the set has room; *pbFull tells that it had none (nothing added).
    StatusT AddItemIfRoom(ItemSetRefC& oRef, PersistStreamC& oRecord, bool* pbFull);
    StatusT ReadItem(ItemSetRefC& oRef, uint32_t ulIndex, PersistStreamC& oRecord);
    StatusT WriteItem(ItemSetRefC& oRef, uint32_t ulIndex, PersistStreamC& oRecord);
    StatusT RemoveItems(ItemSetRefC& oRef, uint32_t ulIndex, uint32_t ulCount);
    uint32_t GetItemCount(ItemSetRefC& oRef);
    uint32_t GetItemCapacity(ItemSetRefC& oRef);
    // The parsed records of a set: kept ones, or parsed now (and kept when the cache keeps
    // bytes). The records stay valid for the holder whatever happens to the set later.
    // The set is named by an _ITEMID or a SetKeyT.
    template <SetNameT IdT>
    StatusT GetRecords(const IdT& oId, RecordsT& pRecords) {
        const uint32_t ulGeneration = ParseGeneration();
        if (this->KeepsBytes())
            if (const RecordsT* p = m_oParsed.Find(oId, ulGeneration, this->NextStamp())) {
                pRecords = *p;
                return S_OK;
            }
        if constexpr (std::is_same_v<IdT, _ITEMID>)
            return ParseRecords(oId, ulGeneration, pRecords);
        else
            return ParseRecords(_ITEMID(oId.m_ulKey1, oId.m_ulKey2), ulGeneration, pRecords);
    }
    // Fetches ahead what a walk over the kept parsed sets reads first of each: their table
    // slots, then their headers and first records (one run of memory), then their shared
    // positions and serials, each stage for all the sets at once, so that the fetches of one
    // stage wait together instead of one set after another. Changes nothing.
    template <SetNameT IdT>
    void PrefetchRecords(const IdT* p, size_t n) {
        if (!this->KeepsBytes() || n == 0) return;
        const uint32_t ulGeneration = ParseGeneration();
        m_oParsed.PrefetchSlots(p, n);
        // In turns of up to 64 sets: the sets found in the second stage are kept for the third.
        const SetT* aSets[64];
        for (size_t at = 0; at < n; at += 64) {
            const size_t c = std::min<size_t>(64, n - at);
            for (size_t i = 0; i < c; ++i)
                if (const SetT* s = aSets[i] = m_oParsed.Peek(p[at + i], ulGeneration)) s->PrefetchHead();
            for (size_t i = 0; i < c; ++i)
                if (const SetT* s = aSets[i]) s->PrefetchSides();
        }
    }
    size_t GetParsedSetCount() const { return m_oParsed.Count(); }
    // Sets parsed by GetRecords since the manager was made (not found among the kept ones).
    uint64_t GetParseCount() const { return m_ullParses; }

protected:
    void OnCached(CollT& c) override { c.m_pOwner = this; }
    uint64_t ExtraBytes() const override { return m_oParsed.Bytes(); }
    bool OldestExtra(uint32_t& ulStamp) const override { return m_oParsed.Oldest(ulStamp); }
    void DropOldestExtra() override { m_oParsed.DropOldest(); }
    void OnCacheCleared() override { m_oParsed.Clear(); }
    // Extra header fields of a derived manager, written between capacity and the base.
    virtual StatusT SaveExtra() { return S_OK; }
    virtual StatusT LoadExtra() { return S_OK; }
    // Parses the records of a set into a new parsed set (one allocation); the generation the
    // parse depends on.
    virtual StatusT ParseSet(const _ITEMID& oId, RecordsT& pRecords) = 0;
    virtual uint32_t ParseGeneration() const { return 0; }
    // GetRecords for a set not kept parsed: parses it (and keeps it when the cache keeps
    // bytes).
    StatusT ParseRecords(const _ITEMID& oId, uint32_t ulGeneration, RecordsT& pRecords);
    // The first set (the one being split) and three further sets for a split.
    StatusT PrepareSplit(const _ITEMID& oSet, ItemSetRefC aRefs[4]);
    template <class F>
    StatusT WithSet(ItemSetRefC& oRef, F&& fn);

    int32_t m_lCurrentId = -1;
    uint32_t m_ulCapacity;
    uint64_t m_ullParses = 0;
    ParsedSetsT<RecT, SetT> m_oParsed;
};

class RectObjectDataMgrC : public DataObjectMgrC<DataObjectC> {
    using BaseT = DataObjectMgrC<DataObjectC>;

public:
    explicit RectObjectDataMgrC(DataFileC* pFile = nullptr) : BaseT(pFile, 0) {}

    StatusT SaveHeader() override;
    StatusT LoadHeader() override;
    uint32_t GetObjectCount() const override { return m_ulRectCount; }
    // The header, or a cached rectangle object, changed since the last load or save.
    bool IsDirty() const override;
    StatusT Destroy() override;
    virtual StatusT StoreObject(DataObjectC& o) {
        ++m_ulGeneration;
        return StoreInCache(o);
    }
    virtual StatusT RemoveObject(DataObjectC& o) {
        ++m_ulGeneration;
        return RemoveFromFamily(o);
    }

    StatusT AddRect(QuadTreeRectC& oRect, _ITEMID& oId);
    StatusT ReadRect(const _ITEMID& oId, QuadTreeRectC& oRect);
    // ReadRect into a parsed record: the stored bytes decoded in place, no stream made.
    StatusT ReadRectRecord(const _ITEMID& oId, RectRecordT& oRecord);
    StatusT WriteRect(const _ITEMID& oId, QuadTreeRectC& oRect);
    StatusT RemoveRect(const _ITEMID& oId);
    // The stored leaf count, or E_FAIL as the value when the rectangle cannot be read.
    uint32_t GetLeafCount(const _ITEMID& oId);
    StatusT SetLeafCount(const _ITEMID& oId, uint32_t ulCount);
    int32_t GetCurrentObjectId() const { return m_lCurrentId; }
    // Grows with every change to a stored rectangle (and with every load or destroy).
    uint32_t GetGeneration() const { return m_ulGeneration; }

protected:
    bool Accept(DataObjectC& o) override;
    void OnCacheCleared() override { ++m_ulGeneration; }

private:
    // The record position of a rectangle id (table value - 1) in its fetched object.
    StatusT Locate(const _ITEMID& oId, DataObjectC*& pObject, ItemBlockC& oBlock, uint32_t& ulPos);

    uint32_t m_ulRectCount = 0;
    int32_t m_lCurrentId = -1;
    uint32_t m_ulPerObject = kRectRecordsPerObject;
    uint32_t m_ulGeneration = 0;
};

class PointObjectSetMgrC final : public ObjectSetMgrC<PointSetCollectionC, PointRecordT> {
public:
    explicit PointObjectSetMgrC(DataFileC* pFile = nullptr)
        : ObjectSetMgrC(pFile, PointSetCapacity()) {}
    // Divides the set around (cx, cy): the set keeps quadrant 0, three new sets take the
    // other quadrants; aIds gets the four ids in quadrant order.
    StatusT Split(const _ITEMID& oSet, double dCX, double dCY, _ITEMID aIds[4]);
    // The ways Split may take (process-wide, for tests that hold one against another): any
    // (the default), the direct deal in two passes at most, or record by record only.
    enum class SplitWayT { kAny, kTwoPasses, kByRecords };
    static SplitWayT& SplitWay() {
        static SplitWayT s_eWay = SplitWayT::kAny;
        return s_eWay;
    }
    // AddItemIfRoom for a point: its 28 stored bytes go straight into the set's slot.
    StatusT AddPointIfRoom(const _ITEMID& oSet, const QuadTreePointC& oPoint, bool* pbFull) {
        return AddPointIfRoom(oSet.m_ulKey1, oSet.m_ulKey2, oPoint, pbFull);
    }
    // The same for the set of the two keys (no id object made per point). Inline: most
    // points of a bulk insert take its first try, whose call would cost as much again.
    StatusT AddPointIfRoom(uint32_t ulKey1, uint32_t ulKey2, const QuadTreePointC& oPoint, bool* pbFull) {
        *pbFull = false;
        // Most points of a bulk insert: the set's collection found by the cache's first looks,
        // its block of 28-byte records with room, no parsed set to drop. Tried without a call,
        // with PointBlock's checks and GetCachedObject's use stamp; anything else takes every
        // way.
        EntryT* e = m_oParsed.Count() == 0 ? RecentEntry(static_cast<int32_t>(ulKey1)) : nullptr;
        PointSetCollectionC* c = e ? e->pObject.get() : nullptr;
        uint8_t* pBlock = c ? c->GetSlot(ulKey2) : nullptr;
        ItemBlockC b;
        if (!pBlock || b.Attach(pBlock, c->GetSlotBytes()) < 0 || !b.HasBlock() ||
            b.GetRecordSize() != kPointItemSize || b.GetCount() >= b.GetCapacity())
            return AddPointAnyWay(ulKey1, ulKey2, oPoint, pbFull);
        Stamp(*e);
        StorePoint(pBlock, b.GetCount(), oPoint);
        c->SetModified(true);
        return S_OK;
    }
    // Bring a cached set's slot into the processor's cache ahead of an insert into it: its
    // start (flag and count), or, once that is there, the place its next record goes to.
    // They change nothing (no use stamp, no load) and touch only a cached collection.
    void FetchSetAhead(uint32_t ulKey1, uint32_t ulKey2) const {
        const PointSetCollectionC* c = PeekCached(static_cast<int32_t>(ulKey1));
        if (const uint8_t* p = c ? c->SlotAddress(ulKey2) : nullptr) __builtin_prefetch(p, 1, 3);
    }
    void FetchRecordSpotAhead(uint32_t ulKey1, uint32_t ulKey2) const {
        const PointSetCollectionC* c = PeekCached(static_cast<int32_t>(ulKey1));
        const uint8_t* p = c ? c->SlotAddress(ulKey2) : nullptr;
        if (!p) return;
        const uint64_t ullSpot = 1 + kItemBlockHeaderSize + uint64_t(BSS::UTI::DecodeU32(p + 3)) * kPointItemSize;
        if (ullSpot + kPointItemSize <= c->GetSlotBytes() + 1) {
            __builtin_prefetch(p + ullSpot, 1, 3);
            __builtin_prefetch(p + ullSpot + kPointItemSize - 1, 1, 3);
        }
    }

protected:
    StatusT ParseSet(const _ITEMID& oId, RecordsT& pRecords) override;

private:
    // The item block of a set of 28-byte records in its fetched collection (null when it
    // cannot be had); valid until the next call that may replace a cache entry. Inline:
    // defined and called only in GMP_ItemSetMgr.cpp.
    // AddPointIfRoom through the record interface, for a set PointBlock does not give.
    StatusT AddPointByRecord(uint32_t ulKey1, uint32_t ulKey2, const QuadTreePointC& oPoint, bool* pbFull);
    // AddPointIfRoom by every way it can take (any cache look-up, a full set, a parsed set
    // to drop), where its call-free first try does not apply.
    StatusT AddPointAnyWay(uint32_t ulKey1, uint32_t ulKey2, const QuadTreePointC& oPoint, bool* pbFull);
    inline uint8_t* PointBlock(uint32_t ulKey1, uint32_t ulKey2, PointSetCollectionC*& pCollection, ItemBlockC& oBlock);
    // The bytes QuadTreePointC::Save writes for o as record n of the block at pBlock (key 1,
    // type, key 2, x, y), and the block's new count.
    static void StorePoint(uint8_t* pBlock, uint32_t n, const QuadTreePointC& o) {
        uint8_t* p = pBlock + kItemBlockHeaderSize + static_cast<uint64_t>(n) * kPointItemSize;
        BSS::UTI::EncodeU32(p, o.m_ulKey1);
        BSS::UTI::EncodeU32(p + 4, static_cast<uint32_t>(o.m_lType));
        BSS::UTI::EncodeU32(p + 8, o.m_ulKey2);
        BSS::UTI::EncodeF64(p + 12, o.m_dX);
        BSS::UTI::EncodeF64(p + 20, o.m_dY);
        BSS::UTI::EncodeU32(pBlock + 2, n + 1);
    }
    inline uint8_t* PointBlock(const _ITEMID& oSet, PointSetCollectionC*& pCollection, ItemBlockC& oBlock);
    // Split by reading and writing each record through the set interface: for sets the
    // direct split does not take (other record sizes, targets without room).
    StatusT SplitByRecords(ItemSetRefC r[4], double dCX, double dCY, _ITEMID aIds[4]);
    // Split's direct way in a single pass over the n records at pRecords (the block of r[0],
    // looked up once already), where each new set is a cached block of 28-byte records with
    // room for all n: false, with nothing changed, where one is not.
    bool SplitInOnePass(ItemSetRefC r[4], uint8_t* pRecords, uint32_t n, double dCX, double dCY);
    // The end of a split's deal for one set (id oSet, its records at pRecords in collection c):
    // its new count, its collection modified, its parsed set dropped.
    void NoteDealt(const _ITEMID& oSet, uint8_t* pRecords, uint32_t ulCount, PointSetCollectionC& c) {
        BSS::UTI::EncodeU32(pRecords - kItemBlockHeaderSize + 2, ulCount);
        c.SetModified(true);
        m_oParsed.Drop(oSet);
    }
    std::vector<uint8_t> m_aSplitQuadrants;   // the quadrant of each record of the set being split
};

class RectObjectSetMgrC final : public ObjectSetMgrC<RectSetCollectionC, RectRecordT> {
public:
    explicit RectObjectSetMgrC(DataFileC* pFile = nullptr)
        : ObjectSetMgrC(pFile, RectSetCapacity()), m_oDataMgr(pFile) {}

    StatusT SetDataFile(DataFileC* pFile) override;
    StatusT Load(int32_t lHeaderId, DataFileC* pFile) override;
    StatusT Save(DataFileC* pFile, int32_t* plId) override;
    StatusT Destroy() override;
    uint32_t GetObjectCount() const override { return m_oDataMgr.GetObjectCount(); }
    bool IsDirty() const override;
    // Also the limit of the rectangle data manager.
    void SetCacheLimit(const CacheLimitT& oLimit) override;

    StatusT Split(const _ITEMID& oSet, double dCX, double dCY, _ITEMID aIds[4]);
    StatusT ReadRectOfEntry(const _ITEMID& oSet, uint32_t ulIndex, QuadTreeRectC& oRect);
    RectObjectDataMgrC& GetDataMgr() { return m_oDataMgr; }
    // What leaf iterators over this manager have returned (Clear before a walk); a window
    // search keeps marks of its own.
    RectMarksC& GetReturnedList() { return m_oReturned; }

protected:
    StatusT SaveExtra() override;
    StatusT LoadExtra() override;
    StatusT ParseSet(const _ITEMID& oId, RecordsT& pRecords) override;
    uint32_t ParseGeneration() const override { return m_oDataMgr.GetGeneration(); }

private:
    RectMarksC m_oReturned;
    // The serial base of each rectangle object met by a parse: 576 serials per object.
    std::unordered_map<uint32_t, uint32_t> m_oSerialBases;
    // A parse's ids and reading order, kept so that a parse allocates only its set.
    std::vector<_ITEMID> m_aParseIds;
    std::vector<uint32_t> m_aParseOrder;
    RectObjectDataMgrC m_oDataMgr;
    int32_t m_lDataMgrId = 0;
};

// Walks one point set: without a query point the records in the window (all of them when
// the window is empty) in set order; with one, by ascending horizontal distance.
class PointLeafIteratorC {
public:
    StatusT SetSet(const _ITEMID& oSet, PointObjectSetMgrC* pOwner);
    StatusT Begin(const EnvelopeC& oWindow, const Point3DC& oQuery, const _ITEMID& oSet,
                  PointObjectSetMgrC* pOwner);
    StatusT Next(QuadTreePointC& oRecord, double& dDistance);
    StatusT GetCurrent(QuadTreePointC& oRecord, double& dDistance) const;
    // The distance of the next record (query point only); false when none is left.
    bool PeekDistance(double& dDistance) const;

private:
    struct PairT {
        uint32_t ulIndex;
        double dDistance;
    };
    bool InWindow(const PointRecordT& p) const;
    size_t RecordCount() const { return m_pRecords ? m_pRecords->size() : 0; }

    bool m_bQuery = false;
    double m_dQX = kUndefined, m_dQY = kUndefined;
    bool m_bWindow = false;
    double m_aWindow[4] = {};
    int32_t m_lPosition = -1;
    ItemSetRefC m_oSet;
    PointObjectSetMgrC* m_pOwner = nullptr;
    // The set's records as they stood when the iterator began.
    PointObjectSetMgrC::RecordsT m_pRecords;
    std::vector<PairT> m_aOrder;
};

// Walks the rectangles of one set that meet the window; a stored rectangle held by several
// leaves comes back once per walk, through the owner's returned-rectangle list.
class RectLeafIteratorC {
public:
    StatusT SetSet(const _ITEMID& oSet, RectObjectSetMgrC* pOwner);
    StatusT Begin(const EnvelopeC& oWindow, const Point3DC& oQuery, const _ITEMID& oSet,
                  RectObjectSetMgrC* pOwner);
    StatusT Next(QuadTreeRectC& oRecord, double& dDistance);

private:
    bool m_bWindow = false;
    double m_aWindow[4] = {};
    int32_t m_lPosition = -1;
    ItemSetRefC m_oSet;
    RectObjectSetMgrC* m_pOwner = nullptr;
    // The rectangles of the set as they stood when the iterator began, and the positions
    // of those that meet the window.
    RectObjectSetMgrC::RecordsT m_pRecords;
    std::vector<uint32_t> m_aInWindow;
};

}  // namespace GMP
