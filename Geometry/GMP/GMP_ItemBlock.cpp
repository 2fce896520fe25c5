/*
 * Stores, reads, overwrites and removes fixed-size records inside a block the caller owns, and
 * keeps a sorted list of found rectangles. The block operations work on the view that Attach has
 * set up: they change the caller's bytes directly, write a changed count back into the header at
 * once and set the modified flag, from which the caller learns that the bytes have changed. The
 * list finds its places by binary search, so its entries must stay in the order of Less.
 */
#include "GMP_ItemBlock.h"

#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"

namespace GMP {

using namespace BSS::UTI;

ItemBlockC::ItemBlockC(uint8_t* pHeader, uint64_t ullBytes) {
    Attach(pHeader, ullBytes);
    m_bModified = 0;
}

StatusT ItemBlockC::StoreHeader(const ItemBlockHeaderT& h, uint8_t* p) {
    if (!p) return E_INVALIDARG;
    EncodeU16(p, static_cast<uint16_t>(h.ulVersion));
    EncodeU32(p + 2, h.ulCount);
    EncodeU32(p + 6, h.ulRecordSize);
    EncodeU32(p + 10, h.ulCapacity);
    return S_OK;
}

void ItemBlockC::StoreCount() { EncodeU32(m_pHeader + 2, m_ulCount); }

StatusT ItemBlockC::SaveInto(uint32_t ulIndex, PersistStreamC& oRecord, bool bNew) {
    // A stream over exactly the record's room; it cannot grow, so a larger record fails.
    StreamC s(m_pRecords + static_cast<uint64_t>(ulIndex) * m_ulRecordSize, m_ulRecordSize, false);
    // A record fails if Save fails, if it is longer than its room, or if the stream no longer
    // stands on the block's bytes but on a buffer of its own.
    if (oRecord.Save(s, bNew, false) < 0 || s.GetLength() > m_ulRecordSize || !s.GetBuffer() ||
        s.OwnsBuffer())
        return E_FAIL;
    return S_OK;
}

StatusT ItemBlockC::Append(PersistStreamC& oRecord) {
    if (!m_pHeader) return E_FAIL;
    if (m_ulCount + 1ull > m_ulCapacity) return E_FAIL;
    // Saved before the count goes up, so a failed save leaves the record outside the counted ones.
    if (SaveInto(m_ulCount, oRecord, true) < 0) return E_FAIL;
    ++m_ulCount;
    StoreCount();
    m_bModified = 1;
    return S_OK;
}

StatusT ItemBlockC::ReadAt(uint32_t ulIndex, PersistStreamC& oRecord) const {
    if (!m_pHeader || ulIndex >= m_ulCount) return E_FAIL;
    StreamC s(m_pRecords + static_cast<uint64_t>(ulIndex) * m_ulRecordSize, m_ulRecordSize, false);
    return oRecord.Load(s);
}

StatusT ItemBlockC::WriteAt(uint32_t ulIndex, PersistStreamC& oRecord) {
    if (!m_pHeader || ulIndex >= m_ulCount) return E_FAIL;
    if (SaveInto(ulIndex, oRecord, false) < 0) return E_FAIL;
    m_bModified = 1;
    return S_OK;
}

StatusT ItemBlockC::RemoveAt(uint32_t ulIndex, uint32_t ulCount) {
    if (!m_pHeader) return E_FAIL;
    if (ulCount == 0 || static_cast<uint64_t>(ulIndex) + ulCount > m_ulCount) return E_INVALIDARG;
    uint8_t* p = m_pRecords + static_cast<uint64_t>(ulIndex) * m_ulRecordSize;
    const uint64_t ullTail = static_cast<uint64_t>(m_ulCount - ulIndex - ulCount) * m_ulRecordSize;
    // The tail can overlap its target, hence memmove: with 5 records, removing 1 at index 1 moves
    // 3 records down by one place.
    std::memmove(p, p + static_cast<uint64_t>(ulCount) * m_ulRecordSize, ullTail);
    m_ulCount -= ulCount;
    StoreCount();
    m_bModified = 1;
    return S_OK;
}

bool RectItemListC::Less(const EntryT& a, const EntryT& b) {
    // The rectangle id decides only between entries of the same item.
    if (!a.oItem.SameItem(b.oItem)) return !(a.oItem >= b.oItem);
    return a.oRect < b.oRect;
}

RectItemListC::PositionT RectItemListC::LowerBound(const EntryT& e) const {
    size_t lo = 0, hi = m_aEntries.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (Less(m_aEntries[mid], e))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

RectItemListC::PositionT RectItemListC::Find(const EntryT& e) const {
    const PositionT p = LowerBound(e);
    return p < m_aEntries.size() && Same(m_aEntries[p], e) ? p : End();
}

RectItemListC::PositionT RectItemListC::InsertUnique(const EntryT& e) {
    const PositionT p = LowerBound(e);
    if (p < m_aEntries.size() && Same(m_aEntries[p], e)) return End();
    m_aEntries.insert(m_aEntries.begin() + static_cast<std::ptrdiff_t>(p), e);
    return p;
}

StatusT RectItemListC::Erase(PositionT pos) {
    if (pos >= m_aEntries.size()) return E_FAIL;
    m_aEntries.erase(m_aEntries.begin() + static_cast<std::ptrdiff_t>(pos));
    return S_OK;
}

}  // namespace GMP
