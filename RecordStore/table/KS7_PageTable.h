// Record store, low layer: the page table of the journal's overlay, which finds the
// in-memory image of a file page by its page number.
//
// What it offers
// - Find a page by number (null when it is not held), add a page not yet held, list the
//   held pages in ascending order, and drop them all.
// - The table owns its pages: Clear and the destructor free them.
//
// What it guarantees
// - Its memory grows with the pages it holds, not with the highest page number: a page far
//   out in a large file costs one slot, not a pointer for every page before it. The slots
//   take at most 4 times 16 bytes per held page (at least 16 slots once a page is held);
//   an empty table holds no slot.
// - Find costs one hash and, on average, fewer than two slot probes (the table is at most
//   half full); it never allocates.
// - Add of a held page number is refused (the caller finds first); a failed allocation
//   leaves the table as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One overlay page: the bytes of one file page (the table's block size).
struct KS7_OVERLAYPAGE {
    uint8_t b[1024];
};

class KS7_PageTableC {
public:
    KS7_PageTableC() = default;
    ~KS7_PageTableC() { Clear(); }
    KS7_PageTableC(const KS7_PageTableC&) = delete;
    KS7_PageTableC& operator=(const KS7_PageTableC&) = delete;

    // The page held under number page, or null.
    KS7_OVERLAYPAGE* Find(uint32_t page) const {
        if (count_ == 0) return nullptr;
        for (size_t i = Home(page);; i = (i + 1) & mask_) {
            const SlotT& s = slots_[i];
            if (!s.page) return nullptr;
            if (s.number == page) return s.page;
        }
    }
    // Takes the page held under number page (not held yet). Null, with the page left to the
    // caller, when the table cannot grow.
    KS7_OVERLAYPAGE* Add(uint32_t page, std::unique_ptr<KS7_OVERLAYPAGE>& bytes);
    // The held pages by ascending number.
    std::vector<std::pair<uint32_t, KS7_OVERLAYPAGE*>> Sorted() const;
    // Frees every page and the slots.
    void Clear();
    size_t Size() const { return count_; }
    // Bytes of the slots (the pages themselves not counted).
    size_t TableBytes() const { return slots_ ? (mask_ + 1) * sizeof(SlotT) : 0; }

private:
    struct SlotT {
        uint32_t number = 0;
        KS7_OVERLAYPAGE* page = nullptr;   // null: a free slot
    };
    size_t Home(uint32_t page) const { return size_t((page * 0x9E3779B1u) >> shift_) & mask_; }
    bool Grow();

    std::unique_ptr<SlotT[]> slots_;
    size_t mask_ = 0;     // slots - 1
    uint32_t shift_ = 32;  // 32 - log2(slots)
    size_t count_ = 0;
};
