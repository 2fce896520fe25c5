// The overlay's page table: open addressing with linear probes, at most half full.
#include "table/KS7_PageTable.h"

#include <algorithm>
#include <new>

namespace {
constexpr size_t kMinSlots = 16;
}

bool KS7_PageTableC::Grow() {
    const size_t slots = slots_ ? (mask_ + 1) * 2 : kMinSlots;
    std::unique_ptr<SlotT[]> fresh(new (std::nothrow) SlotT[slots]);
    if (!fresh) return false;
    uint32_t shift = 32;
    // Each halving takes one from the shift, so 16 slots give 28 and Home keeps the top 4 bits of
    // the 32-bit product, 0 to 15.
    for (size_t s = slots; s > 1; s >>= 1) --shift;
    std::swap(slots_, fresh);
    mask_ = slots - 1;
    shift_ = shift;
    if (fresh) {
        // fresh now holds the old slots (half as many).
        for (size_t k = 0; k < slots / 2; ++k) {
            const SlotT& s = fresh[k];
            if (!s.page) continue;
            // Home reads mask_ and shift_, so both must describe the new array before any old page
            // is placed again.
            size_t i = Home(s.number);
            while (slots_[i].page) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }
    return true;
}

KS7_OVERLAYPAGE* KS7_PageTableC::Add(uint32_t page, std::unique_ptr<KS7_OVERLAYPAGE>& bytes) {
    if (!bytes || Find(page)) return nullptr;
    // With 16 slots the eighth page still fits (16 > 16 fails); the ninth (18 > 16) doubles them
    // to 32. The free half ends every probe loop.
    if ((count_ + 1) * 2 > (slots_ ? mask_ + 1 : 0) && !Grow()) return nullptr;
    size_t i = Home(page);
    while (slots_[i].page) i = (i + 1) & mask_;
    slots_[i].number = page;
    slots_[i].page = bytes.release();
    ++count_;
    return slots_[i].page;
}

std::vector<std::pair<uint32_t, KS7_OVERLAYPAGE*>> KS7_PageTableC::Sorted() const {
    std::vector<std::pair<uint32_t, KS7_OVERLAYPAGE*>> out;
    out.reserve(count_);
    if (slots_)
        for (size_t k = 0; k <= mask_; ++k)
            if (slots_[k].page) out.emplace_back(slots_[k].number, slots_[k].page);
    // Add refuses duplicates, so no two numbers tie.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void KS7_PageTableC::Clear() {
    if (slots_)
        for (size_t k = 0; k <= mask_; ++k) delete slots_[k].page;
    slots_.reset();
    mask_ = 0;
    // A shift by 32 would be undefined in Home; Find returns early at count 0 and Add grows first.
    shift_ = 32;
    count_ = 0;
}
