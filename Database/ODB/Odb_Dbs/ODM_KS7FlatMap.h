// A hash map over one array (open addressing, linear probing) for the commit's per-object
// tables: the reserved keys of a class (those outside its set's window). A commit puts
// thousands of entries in them and takes them out again; here that costs no allocation an
// entry, only the array's growths. Keys are integers or pointers; a removed entry leaves a
// mark that later insertions reuse and a growth drops.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace ODM {

template <class K, class V>
class FlatMapT {
public:
    // The entry of key, or null.
    V* find(K key) {
        if (m_uLive == 0) return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & mask()) {
            SlotT& s = m_vecSlots[i];
            if (s.state == FREE) return nullptr;
            if (s.state == USED && s.key == key) return &s.value;
        }
    }
    const V* find(K key) const { return const_cast<FlatMapT*>(this)->find(key); }
    bool contains(K key) const { return find(key) != nullptr; }

    // The entry of key, made with value when there is none (the second: made).
    std::pair<V*, bool> tryEmplace(K key, const V& value) {
        if ((m_uUsed + 1) * 2 > m_vecSlots.size()) grow();
        SlotT* reuse = nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & mask()) {
            SlotT& s = m_vecSlots[i];
            if (s.state == USED && s.key == key) return {&s.value, false};
            if (s.state == REMOVED && !reuse) reuse = &s;
            if (s.state == FREE) {
                if (!reuse) {
                    reuse = &s;
                    ++m_uUsed;
                }
                reuse->state = USED;
                reuse->key = key;
                reuse->value = value;
                ++m_uLive;
                return {&reuse->value, true};
            }
        }
    }

    bool erase(K key) {
        if (m_uLive == 0) return false;
        for (size_t i = slotOf(key);; i = (i + 1) & mask()) {
            SlotT& s = m_vecSlots[i];
            if (s.state == FREE) return false;
            if (s.state == USED && s.key == key) {
                s.state = REMOVED;
                --m_uLive;
                return true;
            }
        }
    }

    // Makes room for that many entries in all, so that taking them in does not grow the array
    // again: it takes at once the size the growths of entries insertions into an empty map
    // reach (at least twice entries).
    void reserve(size_t entries) {
        size_t size = m_vecSlots.empty() ? 16 : m_vecSlots.size();
        while (entries * 2 > size) size *= 2;
        if (size > m_vecSlots.size()) rebuild(size);
    }

    size_t size() const { return m_uLive; }
    bool empty() const { return m_uLive == 0; }
    size_t capacity() const { return m_vecSlots.size(); }  // slots of the array
    // Empties the map; the array stays for the next commit.
    void clear() {
        if (m_uUsed == 0) return;
        for (SlotT& s : m_vecSlots) s.state = FREE;
        m_uUsed = 0;
        m_uLive = 0;
    }

private:
    static constexpr uint8_t FREE = 0, USED = 1, REMOVED = 2;
    // The state lies in the slot beside the key, so that a probe reads one place (a look-up
    // in a large map costs one cache miss, not one for the state and one for the key).
    struct SlotT {
        K key{};
        V value{};
        uint8_t state = FREE;
    };
    size_t mask() const { return m_vecSlots.size() - 1; }
    size_t slotOf(K key) const {
        // Fibonacci hashing: the product's high bits, so that keys in steps (record numbers,
        // aligned addresses) spread over the array.
        const uint64_t h = static_cast<uint64_t>(reinterpretKey(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> m_uShift);
    }
    static uint64_t reinterpretKey(K key) {
        if constexpr (std::is_pointer_v<K>)
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        else
            return static_cast<uint64_t>(key);
    }
    // Doubles the array when at least a quarter of it holds entries, else places the
    // entries again in one of the same size (dropping the removal marks).
    void grow() {
        size_t size = m_vecSlots.empty() ? 16 : m_vecSlots.size();
        if (m_uLive * 4 >= size) size *= 2;
        rebuild(size);
    }
    // Places the entries again in an array of size slots (dropping the removal marks).
    void rebuild(size_t size) {
        std::vector<SlotT> old(size);
        old.swap(m_vecSlots);
        m_uShift = 64;
        for (size_t s = size; s > 1; s >>= 1) --m_uShift;
        m_uUsed = 0;
        m_uLive = 0;
        for (const SlotT& s : old)
            if (s.state == USED) tryEmplace(s.key, s.value);
    }

    std::vector<SlotT> m_vecSlots;
    unsigned m_uShift = 64;  // 64 - log2 of the array's size
    size_t m_uUsed = 0;      // slots not free (entries and removal marks)
    size_t m_uLive = 0;      // entries
};

}  // namespace ODM

namespace ODM {

// A set of record numbers for a reserve of keys: the numbers of a window of 2^20 from the
// first one inserted are bits of one array (a commit reserves and hands out runs of
// consecutive numbers, so that the set's work stays within a few cache lines), the others
// (below the window or past it) entries of a map.
class KeySetT {
public:
    // True when key was not in the set.
    bool insert(uint32_t key) {
        if (m_uInBits == 0 && m_oFar.empty()) {  // an empty set: its window starts at key
            m_vecBits.clear();
            m_uBase = key & ~uint32_t(63);
        }
        if (!inWindow(key)) return m_oFar.tryEmplace(key, NoValueT{}).second;
        const uint32_t at = key - m_uBase;
        if (at / 64 >= m_vecBits.size()) m_vecBits.resize(at / 64 + 1, 0);
        uint64_t& word = m_vecBits[at / 64];
        const uint64_t bit = uint64_t(1) << (at % 64);
        if (word & bit) return false;
        word |= bit;
        ++m_uInBits;
        return true;
    }
    // Inserts the keys first to first + count - 1 in ascending order, as insert does one by
    // one, calling added(key) for each that was not in the set right after it went in: the
    // keys of the window are taken a word of bits at a time (a reserve takes runs of new
    // record numbers). A run past the greatest key goes one by one (its numbers wrap).
    template <class AddedT>
    void insertRun(uint32_t first, uint32_t count, AddedT&& added) {
        uint64_t key = first;
        const uint64_t end = key + count;
        if (end > uint64_t(UINT32_MAX) + 1) {
            for (uint32_t i = 0; i < count; ++i)
                if (insert(first + i)) added(first + i);
            return;
        }
        while (key < end) {
            const auto k = static_cast<uint32_t>(key);
            if ((m_uInBits == 0 && m_oFar.empty()) || !inWindow(k)) {  // (an empty set: the window starts at k)
                if (insert(k)) added(k);
                ++key;
                continue;
            }
            // The run's keys in k's word of the window.
            const uint32_t at = k - m_uBase;
            const size_t w = at / 64;
            const uint64_t stop = std::min<uint64_t>(end, uint64_t(m_uBase) + (w + 1) * 64);
            const auto n = static_cast<unsigned>(stop - key);
            const uint64_t mask = (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << (at % 64);
            if (w >= m_vecBits.size()) m_vecBits.resize(w + 1, 0);
            uint64_t& word = m_vecBits[w];
            for (uint64_t fresh = mask & ~word; fresh != 0; fresh &= fresh - 1) {
                word |= fresh & (~fresh + 1);
                ++m_uInBits;
                added(m_uBase + static_cast<uint32_t>(w * 64) + static_cast<uint32_t>(std::countr_zero(fresh)));
            }
            key = stop;
        }
    }
    void erase(uint32_t key) {
        if (!inWindow(key)) {
            m_oFar.erase(key);
            return;
        }
        const uint32_t at = key - m_uBase;
        if (at / 64 >= m_vecBits.size()) return;
        uint64_t& word = m_vecBits[at / 64];
        const uint64_t bit = uint64_t(1) << (at % 64);
        if (word & bit) --m_uInBits;
        word &= ~bit;
    }
    bool contains(uint32_t key) const {
        if (!inWindow(key)) return m_oFar.contains(key);
        const uint32_t at = key - m_uBase;
        return at / 64 < m_vecBits.size() && (m_vecBits[at / 64] >> (at % 64)) & 1;
    }
    void clear() {
        m_vecBits.clear();
        m_uInBits = 0;
        m_oFar.clear();
    }
    size_t spilled() const { return m_oFar.size(); }  // keys held outside the window
    size_t windowBytes() const { return m_vecBits.size() * sizeof(uint64_t); }

private:
    static constexpr uint32_t WINDOW = uint32_t(1) << 20;
    struct NoValueT {};
    bool inWindow(uint32_t key) const { return key >= m_uBase && key - m_uBase < WINDOW; }
    std::vector<uint64_t> m_vecBits;
    uint32_t m_uBase = 0;
    size_t m_uInBits = 0;  // keys held as bits
    FlatMapT<uint32_t, NoValueT> m_oFar;
};

}  // namespace ODM
