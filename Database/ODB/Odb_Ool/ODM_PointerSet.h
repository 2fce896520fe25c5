// A set of pointers over one array (open addressing, linear probing): which objects a unit
// of work's lists hold. A commit of N new objects enters N pointers at once; here that
// costs no allocation an entry (a node-based set allocates and frees one node each), only
// the array's doublings, and an emptied set keeps its array for the next use.
//
// A free slot holds null and the mark of a removed entry holds the address 1 (no object
// lies there); later insertions reuse the marks and a growth drops them. Null is never an
// element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ODM {

template <class T>
class PointerSetT {
public:
    // True when p was not in the set. Only a growth can throw (std::bad_alloc), and then
    // the set is as it was.
    bool insert(T* p) {
        if (m_vecSlots.empty()) rebuild(16);
        T** reuse = nullptr;
        for (size_t i = slotOf(p);; i = (i + 1) & mask()) {
            T*& s = m_vecSlots[i];
            if (s == p) return false;
            if (s == removed()) {
                if (!reuse) reuse = &s;
                continue;
            }
            if (s != nullptr) continue;
            if (!reuse) {
                if ((m_uUsed + 1) * 2 > m_vecSlots.size()) {
                    grow();  // leaves at least half of the array free
                    return insert(p);
                }
                reuse = &s;
                ++m_uUsed;
            }
            *reuse = p;
            ++m_uLive;
            return true;
        }
    }

    // True when p was in the set.
    bool erase(const T* p) {
        T** s = lookup(p);
        if (!s) return false;
        *s = removed();
        --m_uLive;
        return true;
    }
    bool contains(const T* p) const { return const_cast<PointerSetT*>(this)->lookup(p) != nullptr; }

    size_t size() const { return m_uLive; }
    bool empty() const { return m_uLive == 0; }
    size_t capacity() const { return m_vecSlots.size(); }  // slots of the array
    uint64_t rebuilds() const { return m_ullRebuilds; }     // arrays made since the set was

    // Empties the set; the array stays for the next use, unless the set held a small part
    // of it since its last growth (then it goes, and a later insertion makes a small one:
    // one large transaction does not make every later one clear a large array).
    void clear() {
        if (m_uUsed == 0) return;
        if (m_vecSlots.size() > 1024 && m_uUsed * 16 < m_vecSlots.size()) {
            std::vector<T*>().swap(m_vecSlots);
            m_uShift = 64;
        } else {
            for (T*& s : m_vecSlots) s = nullptr;
        }
        m_uUsed = 0;
        m_uLive = 0;
    }

private:
    static T* removed() { return reinterpret_cast<T*>(uintptr_t(1)); }
    size_t mask() const { return m_vecSlots.size() - 1; }
    size_t slotOf(const T* p) const {
        // Fibonacci hashing: the product's high bits, so that aligned addresses in steps
        // spread over the array.
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> m_uShift);
    }
    T** lookup(const T* p) {
        if (m_uLive == 0 || p == nullptr || p == removed()) return nullptr;
        for (size_t i = slotOf(p);; i = (i + 1) & mask()) {
            T*& s = m_vecSlots[i];
            if (s == p) return &s;
            if (s == nullptr) return nullptr;
        }
    }
    // Doubles the array when at least a quarter of it holds entries, else places the
    // entries again in one of the same size (dropping the removal marks).
    void grow() {
        size_t size = m_vecSlots.size();
        if (m_uLive * 4 >= size) size *= 2;
        rebuild(size);
    }
    void rebuild(size_t size) {
        std::vector<T*> old(size, nullptr);  // (the only step that can throw)
        ++m_ullRebuilds;
        old.swap(m_vecSlots);
        m_uShift = 64;
        for (size_t s = size; s > 1; s >>= 1) --m_uShift;
        m_uUsed = 0;
        for (T* p : old) {
            if (p == nullptr || p == removed()) continue;
            size_t i = slotOf(p);
            while (m_vecSlots[i] != nullptr) i = (i + 1) & mask();
            m_vecSlots[i] = p;
            ++m_uUsed;
        }
        m_uLive = m_uUsed;
    }

    std::vector<T*> m_vecSlots;
    unsigned m_uShift = 64;  // 64 - log2 of the array's size
    size_t m_uUsed = 0;      // slots not free (entries and removal marks)
    size_t m_uLive = 0;      // entries
    uint64_t m_ullRebuilds = 0;
};

}  // namespace ODM
