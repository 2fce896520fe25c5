// The small cache of raster points that both field-file kinds keep: a fixed number of
// entries keyed by (row, column), replaced in insertion order (a hit does not move its
// entry, so the entry replaced is always the one inserted longest ago). A key is found
// through a hash of (row, column) over chained buckets, not by walking the entries.
#pragma once

#include <array>
#include <bit>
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
            m_a[i].chain = NONE;
        }
        m_bucket.fill(NONE);
        m_head = &m_a[0];
        m_tail = &m_a[N - 1];
        hits = misses = 0;
    }

    // The cached point, or null. Keys are unique (a point is inserted only after a miss).
    const PointT* Find(uint32_t row, uint32_t column) {
        for (uint16_t k = m_bucket[Bucket(row, column)]; k != NONE; k = m_a[k].chain)
            if (m_a[k].row == row && m_a[k].column == column) {
                ++hits;
                return &m_a[k].point;
            }
        ++misses;
        return nullptr;
    }

    // Replaces the oldest insertion (or an unused entry) and makes it the head.
    void Insert(uint32_t row, uint32_t column, const PointT& p) {
        EntryT* e = m_tail;
        const auto k = static_cast<uint16_t>(e - m_a.data());
        if (e->row != UNUSED) Unchain(k);
        e->row = row;
        e->column = column;
        e->point = p;
        uint16_t& head = m_bucket[Bucket(row, column)];
        e->chain = head;
        head = k;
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
    static_assert(N > 0 && N < 0xFFFF, "entries are chained by 16-bit indices");
    static constexpr uint16_t NONE = 0xFFFF;
    static constexpr uint32_t BUCKETS = std::bit_ceil(2 * N);

    static uint32_t Bucket(uint32_t row, uint32_t column) {
        return ((row * 0x9E3779B1u) ^ (column * 0x85EBCA77u)) >> 7 & (BUCKETS - 1);
    }
    // Takes entry k out of the chain of its bucket.
    void Unchain(uint16_t k) {
        uint16_t* link = &m_bucket[Bucket(m_a[k].row, m_a[k].column)];
        while (*link != k) link = &m_a[*link].chain;
        *link = m_a[k].chain;
    }

    struct EntryT {
        uint32_t row = UNUSED;
        uint32_t column = UNUSED;
        PointT point;
        EntryT* prev = nullptr;
        EntryT* next = nullptr;
        uint16_t chain = NONE;
    };
    std::array<EntryT, N> m_a;
    std::array<uint16_t, BUCKETS> m_bucket;
    EntryT* m_head = nullptr;
    EntryT* m_tail = nullptr;
};

}  // namespace CVT
