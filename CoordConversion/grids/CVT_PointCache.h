// The small cache of raster points that both field-file kinds keep: a fixed number of
// entries keyed by (row, column), replaced in insertion order (a hit does not move its
// entry, so the entry replaced is always the one inserted longest ago).
#pragma once

#include <array>
#include <cstdint>

namespace CVT {

template <class PointT, uint32_t N>
class PointCacheT {
public:
    static constexpr uint32_t UNUSED = 99999999;

    PointCacheT() { Clear(); }
    PointCacheT(const PointCacheT&) = delete;
    PointCacheT& operator=(const PointCacheT&) = delete;

    // Links the entries in array order and marks all unused.
    void Clear() {
        for (uint32_t i = 0; i < N; ++i) {
            m_a[i].row = m_a[i].column = UNUSED;
            m_a[i].prev = i ? &m_a[i - 1] : nullptr;
            m_a[i].next = i + 1 < N ? &m_a[i + 1] : nullptr;
        }
        m_head = &m_a[0];
        m_tail = &m_a[N - 1];
        hits = misses = 0;
    }

    // The cached point, or null; walks from the head up to the first unused entry.
    const PointT* Find(uint32_t row, uint32_t column) {
        for (const EntryT* e = m_head; e && e->row != UNUSED; e = e->next)
            if (e->row == row && e->column == column) {
                ++hits;
                return &e->point;
            }
        ++misses;
        return nullptr;
    }

    // Replaces the oldest insertion (or an unused entry) and makes it the head.
    void Insert(uint32_t row, uint32_t column, const PointT& p) {
        EntryT* e = m_tail;
        e->row = row;
        e->column = column;
        e->point = p;
        if (e == m_head) return;
        m_tail = e->prev;
        m_tail->next = nullptr;
        e->prev = nullptr;
        e->next = m_head;
        m_head->prev = e;
        m_head = e;
    }

    uint32_t hits = 0;
    uint32_t misses = 0;

private:
    struct EntryT {
        uint32_t row = UNUSED;
        uint32_t column = UNUSED;
        PointT point;
        EntryT* prev = nullptr;
        EntryT* next = nullptr;
    };
    std::array<EntryT, N> m_a;
    EntryT* m_head = nullptr;
    EntryT* m_tail = nullptr;
};

}  // namespace CVT
