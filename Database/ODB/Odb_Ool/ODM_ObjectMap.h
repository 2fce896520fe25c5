// The transaction's map from object ids to objects: one array of (id, object) slots, open
// addressing with linear probing. A commit of N new objects puts N entries in it at once
// and takes them all out at the end; here that costs no allocation an entry (a node-based
// map allocates and frees one node each) and the end walks one array.
//
// Keys always name a database (a handle); a slot whose id has none is free (class 0) or
// the mark of a removed entry (class 1), which later insertions reuse and a growth drops.
// An entry's id holds its handle as long as the entry lives, as the ids of a node map do.
// Pointers to entries stay valid until an insertion of a new id; no entry moves on removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ODM_ObjectId.h"

namespace ODM {

class d_ObjectC;

class ObjectMapC {
public:
    struct SlotT {
        ObjectIdC first;
        d_ObjectC* second = nullptr;
    };

    template <class S>
    class IteratorT {
    public:
        IteratorT() = default;
        IteratorT(S* at, S* end) : m_poAt(at), m_poEnd(end) { skip(); }
        S& operator*() const { return *m_poAt; }
        S* operator->() const { return m_poAt; }
        IteratorT& operator++() {
            ++m_poAt;
            skip();
            return *this;
        }
        bool operator==(const IteratorT& o) const { return m_poAt == o.m_poAt; }
        bool operator!=(const IteratorT& o) const { return m_poAt != o.m_poAt; }

    private:
        friend class ObjectMapC;
        void skip() {
            while (m_poAt != m_poEnd && !live(*m_poAt)) ++m_poAt;
        }
        S* m_poAt = nullptr;
        S* m_poEnd = nullptr;
    };
    using iterator = IteratorT<SlotT>;
    using const_iterator = IteratorT<const SlotT>;

    ObjectMapC() = default;
    ObjectMapC(const ObjectMapC&) = delete;
    ObjectMapC& operator=(const ObjectMapC&) = delete;

    iterator begin() { return iterator(data(), data() + m_vecSlots.size()); }
    iterator end() { return iterator(data() + m_vecSlots.size(), data() + m_vecSlots.size()); }
    const_iterator begin() const { return const_iterator(data(), data() + m_vecSlots.size()); }
    const_iterator end() const {
        return const_iterator(data() + m_vecSlots.size(), data() + m_vecSlots.size());
    }

    size_t size() const { return m_uLive; }
    bool empty() const { return m_uLive == 0; }
    size_t capacity() const { return m_vecSlots.size(); }  // slots of the array
    uint64_t rebuilds() const { return m_ullRebuilds; }     // arrays made since the map was

    iterator find(const ObjectIdC& id) {
        SlotT* slot = lookup(id);
        return slot ? iterator(slot, data() + m_vecSlots.size()) : end();
    }
    const_iterator find(const ObjectIdC& id) const {
        const SlotT* slot = const_cast<ObjectMapC*>(this)->lookup(id);
        return slot ? const_iterator(slot, data() + m_vecSlots.size()) : end();
    }
    size_t count(const ObjectIdC& id) const { return const_cast<ObjectMapC*>(this)->lookup(id) ? 1 : 0; }

    // The entry of id, made with value when there is none (the second: made).
    std::pair<iterator, bool> try_emplace(const ObjectIdC& id, d_ObjectC* value) {
        const auto [slot, made] = place(id);
        if (made) slot->second = value;
        return {iterator(slot, data() + m_vecSlots.size()), made};
    }
    d_ObjectC*& operator[](const ObjectIdC& id) { return place(id).first->second; }

    // Removes the entry (its id lets go of its handle now).
    void erase(iterator it) {
        SlotT& slot = *it.m_poAt;
        slot.first = ObjectIdC(nullptr, REMOVED, 0);
        slot.second = nullptr;
        --m_uLive;
    }

    // Room for n entries without a growth.
    void reserve(size_t n) {
        size_t size = m_vecSlots.empty() ? 16 : m_vecSlots.size();
        while (size < 2 * n + 2) size *= 2;
        if (size > m_vecSlots.size()) rebuild(size);
    }

    void swap(ObjectMapC& o) noexcept {
        m_vecSlots.swap(o.m_vecSlots);
        std::swap(m_uShift, o.m_uShift);
        std::swap(m_uUsed, o.m_uUsed);
        std::swap(m_uLive, o.m_uLive);
        std::swap(m_ullRebuilds, o.m_ullRebuilds);
    }
    // Empties the map and gives its array back (the entries' ids let go of their handles in
    // the order of the slots).
    void clear() {
        std::vector<SlotT>().swap(m_vecSlots);
        m_uShift = 64;
        m_uUsed = 0;
        m_uLive = 0;
    }

private:
    static constexpr uint32_t FREE = 0, REMOVED = 1;
    static bool live(const SlotT& s) { return !s.first.hasNoDatabase(); }
    SlotT* data() { return m_vecSlots.data(); }
    const SlotT* data() const { return m_vecSlots.data(); }
    size_t mask() const { return m_vecSlots.size() - 1; }
    size_t slotOf(const ObjectIdC& id) const {
        // The hash's high bits (it ends in a product, whose high bits mix every input bit).
        return static_cast<size_t>(static_cast<uint64_t>(ObjectIdHashT()(id)) >> m_uShift);
    }

    SlotT* lookup(const ObjectIdC& id) {
        if (m_uLive == 0) return nullptr;
        for (size_t i = slotOf(id);; i = (i + 1) & mask()) {
            SlotT& s = m_vecSlots[i];
            if (s.first == id) return live(s) ? &s : nullptr;
            if (s.first.hasNoDatabase() && s.first.getClassId() == FREE) return nullptr;
        }
    }

    // The array grows only for an entry that takes a free slot: the entry of an id already
    // there, or one that takes a removal mark, moves no other entry.
    std::pair<SlotT*, bool> place(const ObjectIdC& id) {
        if (m_vecSlots.empty()) rebuild(16);
        SlotT* reuse = nullptr;
        for (size_t i = slotOf(id);; i = (i + 1) & mask()) {
            SlotT& s = m_vecSlots[i];
            if (live(s)) {
                if (s.first == id) return {&s, false};
                continue;
            }
            if (s.first.getClassId() == REMOVED) {
                if (!reuse) reuse = &s;
                continue;
            }
            if (!reuse) {
                if ((m_uUsed + 1) * 2 > m_vecSlots.size()) {
                    grow();  // leaves at least half of the array free
                    return place(id);
                }
                reuse = &s;
                ++m_uUsed;
            }
            reuse->first = id;
            reuse->second = nullptr;
            ++m_uLive;
            return {reuse, true};
        }
    }

    // Doubles the array when at least a quarter of it holds entries, else places the
    // entries again in one of the same size (dropping the removal marks).
    void grow() {
        size_t size = m_vecSlots.empty() ? 16 : m_vecSlots.size();
        if (m_uLive * 4 >= size) size *= 2;
        rebuild(size);
    }
    void rebuild(size_t size) {
        ++m_ullRebuilds;
        std::vector<SlotT> old(size);
        old.swap(m_vecSlots);
        m_uShift = 64;
        for (size_t s = size; s > 1; s >>= 1) --m_uShift;
        m_uUsed = 0;
        m_uLive = 0;
        for (SlotT& s : old) {
            if (!live(s)) continue;
            size_t i = slotOf(s.first);
            while (live(m_vecSlots[i])) i = (i + 1) & mask();
            m_vecSlots[i].first = std::move(s.first);  // the handle's count moves with the id
            m_vecSlots[i].second = s.second;
            ++m_uUsed;
            ++m_uLive;
        }
    }

    std::vector<SlotT> m_vecSlots;
    unsigned m_uShift = 64;  // 64 - log2 of the array's size
    size_t m_uUsed = 0;      // slots not free (entries and removal marks)
    size_t m_uLive = 0;      // entries
    uint64_t m_ullRebuilds = 0;
};

inline void swap(ObjectMapC& a, ObjectMapC& b) noexcept { a.swap(b); }

}  // namespace ODM
