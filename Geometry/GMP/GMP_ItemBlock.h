// Item blocks: runs of fixed-size records behind a 14-byte header inside a data object,
// and the list of rectangles a search has already returned.
//
// Block header (little-endian): u16 version, u32 record count, u32 record size,
// u32 capacity; then capacity x record size bytes of records, packed from position 0.
//
// What the view guarantees: it shows a block only when the header fits the bytes the caller
// names (count within capacity, 14 + size x capacity within the bytes, in 64 bits); each
// record is saved into exactly its own record-size room, so a record that needs more fails
// instead of spilling over.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_Types.h"

namespace GMP {

inline constexpr uint32_t kItemBlockHeaderSize = 14;

struct ItemBlockHeaderT {
    uint32_t ulVersion = 1;
    uint32_t ulCount = 0;
    uint32_t ulRecordSize = 0;
    uint32_t ulCapacity = 0;
};

class ItemBlockC {
public:
    ItemBlockC() = default;
    // pHeader: the block in the caller's buffer; ullBytes: how many bytes from there on
    // belong to it. A header that does not fit them shows no block.
    ItemBlockC(uint8_t* pHeader, uint64_t ullBytes);

    // E_FAIL (and no block shown) when the header does not fit the bytes.
    StatusT Attach(uint8_t* pHeader, uint64_t ullBytes);
    void Detach();
    bool HasBlock() const { return m_pHeader != nullptr; }

    uint32_t GetCount() const { return m_pHeader ? m_ulCount : 0; }
    uint32_t GetCapacity() const { return m_pHeader ? m_ulCapacity : 0; }
    uint32_t GetFreeCount() const { return m_pHeader ? m_ulCapacity - m_ulCount : 0; }
    uint32_t GetRecordSize() const { return m_pHeader ? m_ulRecordSize : 0; }
    uint32_t GetVersion() const { return m_ulVersion; }
    void SetModified(bool b) { m_bModified = b ? 1 : 0; }
    bool IsModified() const { return m_bModified != 0; }
    // The stored bytes of record i, null when i is not below the count.
    const uint8_t* RecordAt(uint32_t i) const {
        return m_pHeader && i < m_ulCount ? m_pRecords + static_cast<uint64_t>(i) * m_ulRecordSize : nullptr;
    }

    static StatusT StoreHeader(const ItemBlockHeaderT& oHeader, uint8_t* pTarget);
    // Reads the four header fields without any check.
    static ItemBlockHeaderT ReadHeader(const uint8_t* pSource);

    StatusT Append(PersistStreamC& oRecord);
    StatusT ReadAt(uint32_t ulIndex, PersistStreamC& oRecord) const;
    StatusT WriteAt(uint32_t ulIndex, PersistStreamC& oRecord);
    StatusT RemoveAt(uint32_t ulIndex, uint32_t ulCount);

private:
    StatusT SaveInto(uint32_t ulIndex, PersistStreamC& oRecord, bool bNew);
    void StoreCount();

    uint8_t m_bModified = 0;
    uint8_t* m_pHeader = nullptr;
    uint8_t* m_pRecords = nullptr;
    uint32_t m_ulVersion = 1;
    uint32_t m_ulCount = 0;
    uint32_t m_ulRecordSize = 0;
    uint32_t m_ulCapacity = 0;
};

// Attach, Detach and ReadHeader are inline: an insert views its set's block once per item.
inline ItemBlockHeaderT ItemBlockC::ReadHeader(const uint8_t* p) {
    ItemBlockHeaderT h;
    h.ulVersion = BSS::UTI::DecodeU16(p);
    h.ulCount = BSS::UTI::DecodeU32(p + 2);
    h.ulRecordSize = BSS::UTI::DecodeU32(p + 6);
    h.ulCapacity = BSS::UTI::DecodeU32(p + 10);
    return h;
}

inline void ItemBlockC::Detach() {
    m_pHeader = m_pRecords = nullptr;
    m_ulVersion = 1;
    m_ulCount = m_ulRecordSize = m_ulCapacity = 0;
}

inline StatusT ItemBlockC::Attach(uint8_t* pHeader, uint64_t ullBytes) {
    Detach();
    if (!pHeader) return S_OK;
    if (ullBytes < kItemBlockHeaderSize) return E_FAIL;
    const ItemBlockHeaderT h = ReadHeader(pHeader);
    if (h.ulCount > h.ulCapacity) return E_FAIL;
    if (kItemBlockHeaderSize + static_cast<uint64_t>(h.ulRecordSize) * h.ulCapacity > ullBytes)
        return E_FAIL;
    m_pHeader = pHeader;
    m_pRecords = pHeader + kItemBlockHeaderSize;
    m_ulVersion = h.ulVersion;
    m_ulCount = h.ulCount;
    m_ulRecordSize = h.ulRecordSize;
    m_ulCapacity = h.ulCapacity;
    return S_OK;
}

// Rectangles a search has returned, with the number of further leaves that still hold
// them; sorted by the item order (type, first key, second key), then by the id of the
// stored rectangle, and unique by all of them: two stored rectangles with equal keys are
// two entries.
class RectItemListC {
public:
    struct EntryT {
        uint32_t ulCount = 0;
        QuadTreeObjectC oItem;
        _ITEMID oRect;
    };
    using PositionT = size_t;

    PositionT Find(const EntryT& oEntry) const;
    // End when an equal entry exists already.
    PositionT InsertUnique(const EntryT& oEntry);
    StatusT Erase(PositionT pos);
    void Clear() { m_aEntries.clear(); }
    PositionT End() const { return m_aEntries.size(); }
    EntryT& At(PositionT pos) { return m_aEntries[pos]; }
    size_t Size() const { return m_aEntries.size(); }

private:
    PositionT LowerBound(const EntryT& e) const;
    static bool Less(const EntryT& a, const EntryT& b);
    static bool Same(const EntryT& a, const EntryT& b) { return a.oItem.SameItem(b.oItem) && a.oRect == b.oRect; }
    std::vector<EntryT> m_aEntries;
};

}  // namespace GMP
