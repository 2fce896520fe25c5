// The storage's record cache: copies of the last raw records the record iterators read,
// so that a class mapper's Find of the same object takes the record from memory.
//
// At most 8 entries, oldest first; find answers the oldest entry of an id. An entry owns
// its record copy and frees the copy's variable-length members through the record store's
// release call of the record type (a feature record is copied deep, geometry included).
// The entries are a ring of eight slots whose copy buffers are kept and reused: a walk
// that puts every element it reaches into the cache allocates nothing per element, and a
// copy that owns no member is not handed to the release call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ODM_ObjectId.h"

namespace ODM {

class KS7StorageCacheC;

// A holder of records that stay where they lie until it says otherwise (a walk's run read
// ahead), which lends them to the cache: an entry of such a record names it in place instead
// of copying it. Before the lender's records change or go (settle, and its end), the entries
// that name them take copies of their own. It lends to one cache at a time.
class KS7CacheLoanC {
public:
    KS7CacheLoanC() = default;
    KS7CacheLoanC(const KS7CacheLoanC&) = delete;
    KS7CacheLoanC& operator=(const KS7CacheLoanC&) = delete;
    ~KS7CacheLoanC() { settle(); }
    // The entries naming records of this lender copy them.
    void settle();

private:
    friend class KS7StorageCacheEntryC;
    KS7StorageCacheC* m_poCache = nullptr;  // the cache whose entries name records of it (while any do)
    uint32_t m_ulEntries = 0;               // how many of its entries
};

class KS7StorageCacheEntryC {
public:
    KS7StorageCacheEntryC() = default;
    // Copies the id and the record; when the copy cannot be made the id is cleared and the
    // size set to 0.
    KS7StorageCacheEntryC(const ObjectIdC& id, const void* data, uint16_t size, uint16_t projectHandle);
    ~KS7StorageCacheEntryC();
    KS7StorageCacheEntryC(const KS7StorageCacheEntryC&) = delete;
    KS7StorageCacheEntryC& operator=(const KS7StorageCacheEntryC&) = delete;

    // Releases the copy held, then takes a copy of id and record as the constructor does,
    // into the kept buffer when it is large enough.
    void assign(const ObjectIdC& id, const void* data, uint16_t size, uint16_t projectHandle);
    // Releases the copy's members and forgets id and record; the buffer stays for reuse.
    void release();
    // The assignment of a point record of both parts (SIZE bytes) under class 1 or 2 into a
    // kept buffer that holds nothing and has room for it: the record copied as one block of
    // its fixed size, held only with a data block (its pointer at BLOCK_AT in the record).
    // False, with nothing done, for an entry that is no such case.
    template <size_t SIZE, size_t BLOCK_AT>
    bool assignPoint(const ObjectIdC& id, const void* data, uint16_t projectHandle) {
        if (m_bHolds || m_uCapacity < SIZE) return false;
        forgetLoan();
        name(id, SIZE, projectHandle);
        std::memcpy(m_pBuffer, data, SIZE);
        m_pData = m_pBuffer;
        m_bHolds = projectHandle < 0xFFFF && blockOf<BLOCK_AT>(data) != nullptr;
        return true;
    }
    // assignPoint of a record that loan lends to cache: one without a data block (which the
    // entry would have to release) is named where it lies, another is copied. The kept buffer
    // has room for the copy the entry takes when the loan is settled.
    template <size_t SIZE, size_t BLOCK_AT>
    bool lendPoint(const ObjectIdC& id, const void* data, uint16_t projectHandle, KS7CacheLoanC& loan,
                   KS7StorageCacheC& cache) {
        if (m_bHolds || m_uCapacity < SIZE) return false;
        if (blockOf<BLOCK_AT>(data) != nullptr) return assignPoint<SIZE, BLOCK_AT>(id, data, projectHandle);
        if (m_poLoan != &loan) {
            forgetLoan();
            takeLoan(loan, cache);
        }
        name(id, SIZE, projectHandle);
        m_pData = const_cast<void*>(data);
        return true;
    }
    // The copy of a lent record into the kept buffer: the entry no longer names the lender's.
    void settleLoan() {
        std::memcpy(m_pBuffer, m_pData, m_usSize);
        m_pData = m_pBuffer;
        forgetLoan();
    }
    const KS7CacheLoanC* peekLoan() const { return m_poLoan; }

    const ObjectIdC& getObjectId() const { return m_oId; }
    const void* getData() const { return m_pData; }
    uint16_t getSize() const { return m_usSize; }
    uint16_t getProjectHandle() const { return m_usProjectHandle; }

    // The record type whose structure a class's records use (0 for none).
    static int32_t recordTypeOfClass(uint32_t classId);

private:
    // Releases the copy's members and forgets the record; the id stays (assign replaces it).
    void releaseCopy() {
        if (m_bHolds) releaseHeld();
        forgetLoan();
        m_pData = nullptr;
        m_usSize = 0;
    }
    // The data block pointer of a point record (at BLOCK_AT in it).
    template <size_t BLOCK_AT>
    static void* blockOf(const void* data) {
        void* block;
        std::memcpy(&block, static_cast<const uint8_t*>(data) + BLOCK_AT, sizeof block);
        return block;
    }
    // The id, size and project handle of the record the entry takes.
    void name(const ObjectIdC& id, uint16_t size, uint16_t projectHandle) {
        m_oId = id;
        m_usSize = size;
        m_usProjectHandle = projectHandle;
    }
    // The lender of the record the entry names in place, if any, counts it no more.
    void forgetLoan() {
        if (!m_poLoan) return;
        if (--m_poLoan->m_ulEntries == 0) m_poLoan->m_poCache = nullptr;
        m_poLoan = nullptr;
    }
    void takeLoan(KS7CacheLoanC& loan, KS7StorageCacheC& cache);
    // The release of a copy that may hold members (a feature record, a record with members).
    void releaseHeld();

    // Whether the copy may hold members for the release: decided as the copy is made.
    bool m_bHolds = false;

    ObjectIdC m_oId;
    void* m_pData = nullptr;    // the buffer, a feature record of its own or a lent record
    KS7CacheLoanC* m_poLoan = nullptr;  // the lender of the record named in place
    void* m_pBuffer = nullptr;  // kept across assignments
    size_t m_uCapacity = 0;
    uint16_t m_usSize = 0;
    uint16_t m_usProjectHandle = 0;
};

// Counts of the record cache's work since the process started (tests compare differences).
struct KS7StorageCacheCountsT {
    uint64_t inserts = 0;
    uint64_t bufferAllocations = 0;  // copy buffers allocated or grown
    uint64_t releaseCalls = 0;       // copies handed to the record store's release call
    uint64_t keyScans = 0;           // look-ups that compared the keys of every slot
    uint64_t loanCopies = 0;         // lent records copied as their lender settled
};
const KS7StorageCacheCountsT& storageCacheCounts();

class KS7StorageCacheC {
public:
    static constexpr uint32_t CAPACITY = 8;
    // The counts storageCacheCounts gives.
    static KS7StorageCacheCountsT s_counts;

    KS7StorageCacheC() = default;
    ~KS7StorageCacheC() { clear(); }
    KS7StorageCacheC(const KS7StorageCacheC&) = delete;
    KS7StorageCacheC& operator=(const KS7StorageCacheC&) = delete;

    // Raises 20014 for an id without class or key, 20003 for null data, 20029 for size 0.
    void insert(const ObjectIdC& id, const void* data, uint16_t size, uint16_t projectHandle);
    // insert of a point record of both parts (SIZE bytes, its data block pointer at
    // BLOCK_AT) under class 1 or 2, as the step of a walk makes it: into the oldest slot of a
    // full cache where that slot's buffer takes it in place, without the call; else insert.
    // With a loan, a record that the lender lends (one that lies in its records) is named in
    // place while it may be (KS7StorageCacheEntryC::lendPoint).
    template <size_t SIZE, size_t BLOCK_AT>
    void insertPoint(const ObjectIdC& id, const void* data, uint16_t projectHandle, KS7CacheLoanC* loan = nullptr) {
        const uint32_t key = id.getKey();
        if (m_ulCount == CAPACITY && key != 0 && id.getClassId() - 1u < 2u && data) {
            const uint32_t slot = m_ulFirst;
            m_aKeys[slot] = 0;
            const bool alone = slotsHolding(key) == 0;
            KS7StorageCacheEntryC& e = m_aSlots[slot];
            if (loan ? e.lendPoint<SIZE, BLOCK_AT>(id, data, projectHandle, *loan, *this)
                     : e.assignPoint<SIZE, BLOCK_AT>(id, data, projectHandle)) {
                ++s_counts.inserts;
                m_ulFirst = (slot + 1) % CAPACITY;
                m_aKeys[slot] = key;
                m_bNewestAlone = alone;
                return;
            }
            m_aKeys[slot] = m_aSlots[slot].getObjectId().getKey();
        }
        insert(id, data, static_cast<uint16_t>(SIZE), projectHandle);
    }
    // The newest entry answers inline when it is the only one of its key (the look-ups of a
    // walk's element; the key is its slot's, so that class and handle decide); else the
    // entries of the key are scanned.
    const KS7StorageCacheEntryC* find(const ObjectIdC& id) const {
        if (const KS7StorageCacheEntryC* e = onlyNewestOf(id.getKey())) {
            const ObjectIdC& at = e->getObjectId();
            return at.getClassId() == id.getClassId() && at.peekDbHandle() == id.peekDbHandle() ? e : nullptr;
        }
        return scanFor(id);
    }
    // In one pass: the entry find(id) answers, else the oldest entry of the same handle and
    // key under class otherClass.
    const KS7StorageCacheEntryC* findOr(const ObjectIdC& id, uint32_t otherClass) const {
        if (const KS7StorageCacheEntryC* e = onlyNewestOf(id.getKey())) {
            const ObjectIdC& at = e->getObjectId();
            const bool match = at.peekDbHandle() == id.peekDbHandle() &&
                               (at.getClassId() == id.getClassId() || at.getClassId() == otherClass);
            return match ? e : nullptr;
        }
        return scanForOr(id, otherClass);
    }
    bool contains(const ObjectIdC& id) const { return find(id) != nullptr; }
    uint16_t count() const;
    void clear();
    // The entries naming records of loan copy them (KS7CacheLoanC::settle).
    void settleLoan(const KS7CacheLoanC& loan) {
        for (KS7StorageCacheEntryC& e : m_aSlots) {
            if (e.peekLoan() != &loan) continue;
            e.settleLoan();
            ++s_counts.loanCopies;
        }
    }

private:
    // find and findOr over the entries of the key.
    const KS7StorageCacheEntryC* scanFor(const ObjectIdC& id) const;
    const KS7StorageCacheEntryC* scanForOr(const ObjectIdC& id, uint32_t otherClass) const;
    // The entries of key, a bit each, the oldest in bit 0.
    uint32_t entriesOfKey(uint32_t key) const;
    // The slots whose key is key, a bit each, slot 0 in bit 0 (the keys of slots without an
    // entry are 0).
    uint32_t slotsHolding(uint32_t key) const;
    // The newest entry when it is the only one of key (a walk looks up what it put in last),
    // else null.
    const KS7StorageCacheEntryC* onlyNewestOf(uint32_t key) const {
        if (!m_bNewestAlone) return nullptr;
        const uint32_t slot = (m_ulFirst + m_ulCount - 1) % CAPACITY;
        return m_aKeys[slot] == key ? &m_aSlots[slot] : nullptr;
    }
    const KS7StorageCacheEntryC& entry(uint32_t bit) const { return m_aSlots[(m_ulFirst + bit) % CAPACITY]; }

    std::array<KS7StorageCacheEntryC, CAPACITY> m_aSlots;
    // The key of each slot's id, side by side, so that a look-up compares eight keys before
    // it looks at any entry.
    std::array<uint32_t, CAPACITY> m_aKeys{};
    uint32_t m_ulFirst = 0;  // the slot of the oldest entry
    uint32_t m_ulCount = 0;
    bool m_bNewestAlone = false;  // no other entry has the key of the newest
};

inline void KS7CacheLoanC::settle() {
    if (m_poCache) m_poCache->settleLoan(*this);
}

// A loan lent to another cache is settled there first.
inline void KS7StorageCacheEntryC::takeLoan(KS7CacheLoanC& loan, KS7StorageCacheC& cache) {
    if (loan.m_poCache != &cache) {
        loan.settle();
        loan.m_poCache = &cache;
    }
    ++loan.m_ulEntries;
    m_poLoan = &loan;
}

inline uint32_t KS7StorageCacheC::slotsHolding(uint32_t key) const {
    static_assert(CAPACITY == 8, "a byte of bits, one per slot");
#if defined(__SSE2__)
    // Eight compares at once: the two halves' answers packed to a byte each, then one bit each.
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_aKeys[0])), wanted);
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_aKeys[4])), wanted);
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
    uint32_t slots = 0;
    for (uint32_t s = 0; s < CAPACITY; ++s) slots |= uint32_t(m_aKeys[s] == key) << s;
    return slots;
#endif
}

}  // namespace ODM
