// Stream-item parts, their manager and the stream-item collection: many small persistent
// objects of one kind kept as stored records in parts of at most 30,000 bytes, each part one
// data object of a data file.
//
// Image of a part (little-endian, unpadded):
//   0       u32        item count n
//   4       8 x n      item table: offset (u32, from the start of the item data), size (u32)
//   8n + 4  ...        item data: the records, without gaps, in table order
//
// Stored record of a manager:
//   0   u16  version word 0x100          6   u16  format number 1
//   2   u32  reserved size               8   u32  part table size 8m + 4
//  12   u32  part count m               16   8m   (data object id u32, item count u32)
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_RefCount.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"

namespace GMP {

struct StreamItemEntryT {
    uint32_t ulOffset = 0;
    uint32_t ulSize = 0;
};

class StreamItemsPartC : public StreamC {
public:
    // A maximum of 0 means one data object (30,000 bytes).
    explicit StreamItemsPartC(uint32_t ulMaxSize = 0);
    ~StreamItemsPartC() override;

    StatusT SetMaxSize(uint32_t ulMaxSize) override;
    // Table and item data together.
    uint32_t GetLength() const override;
    uint32_t GetFreeSize() const override;
    // Read and write the image at the image cursor (in the table or in the item data). A
    // write at the table start takes a whole image, whose table is checked against its data.
    StatusT Read(void* pTarget, uint32_t ulCount) override;
    StatusT Write(const void* pSource, uint32_t ulCount) override;
    // Positions the image cursor; null when the target lies outside the image.
    uint8_t* Seek(int32_t lOffset, uint32_t ulOrigin) override;
    // Empties table and item data; the data object id goes, the first index stays.
    StatusT Clear() override;
    bool IsModified() const override { return m_bModified; }
    bool SetModified(bool bFlag) override { return m_bModified = bFlag; }

    uint32_t GetDataObjectId() const { return m_ulId; }
    void SetDataObjectId(uint32_t ulId) { m_ulId = ulId; }
    uint32_t GetFirstIndex() const { return m_ulFirst; }
    void SetFirstIndex(uint32_t ulFirst) { m_ulFirst = ulFirst; }
    uint32_t GetItemCount() const;
    uint32_t GetLastIndex() const;
    uint32_t GetTableSize() const { return 8 * GetItemCount() + 4; }
    bool HoldsIndex(uint32_t ulIndex) const;

    StatusT GetEntry(uint32_t ulIndex, StreamItemEntryT& oEntry) const;
    StatusT SetEntry(uint32_t ulIndex, const StreamItemEntryT& oEntry);
    StatusT AppendEntry(const StreamItemEntryT& oEntry);
    StatusT RemoveEntries(uint32_t ulIndex, uint32_t ulCount);

    // GMP_E_NOSPACE when the record and its entry do not fit.
    StatusT AddItem(PersistStreamC& oItem);
    StatusT LoadItem(uint32_t ulIndex, PersistStreamC& oItem);
    StatusT RemoveItems(uint32_t ulIndex, uint32_t ulCount);
    // E_NOTIMPL when the other part's image does not fit.
    StatusT AppendItemsOf(const StreamItemsPartC& oOther);
    // Writes the item's new record in place of item ulIndex; when the part cannot hold the
    // growth, the items behind it (or the item itself) move into the overflow part.
    StatusT ReplaceItem(uint32_t ulIndex, PersistStreamC& oItem, StreamItemsPartC& oOverflow,
                        bool& bMoved);

private:
    uint32_t Get32(uint32_t ulAt) const;
    void Put32(uint32_t ulAt, uint32_t v);
    StatusT GrowTable(uint32_t ulCount);
    void ResetTable();
    StatusT WriteImage(const uint8_t* pSource, uint32_t ulCount);

    uint32_t m_ulId = 0;
    bool m_bModified = false;
    uint32_t m_ulCapacity = 0;  // blocks of 10 entries
    uint32_t m_ulFirst = 0;
    std::vector<uint8_t> m_aTable;  // 80 x capacity + 4 bytes; the first T are the image's
    bool m_bCursorInTable = false;  // else the image cursor is the stream's cursor
    uint32_t m_ulTableCursor = 0;
};

struct StreamItemsPartInfoT {
    uint32_t ulPosition = 0;
    uint32_t ulDataObjectId = 0;
    uint32_t ulItemCount = 0;
};

class StreamItemsPartManagerC : public RefCountC, public PersistStreamC {
public:
    StreamItemsPartManagerC() = default;
    ~StreamItemsPartManagerC() override = default;

    virtual bool IsEqual(const StreamItemsPartManagerC* pOther) const;
    virtual uint32_t GetItemCount() const { return m_ulItemCount; }
    virtual uint32_t GetPartCount() const { return static_cast<uint32_t>(m_aParts.size()); }
    virtual uint32_t GetMaxPartSize() const { return kDataObjectMaxSize; }
    virtual uint32_t GetLastIndex() const { return m_ulItemCount ? m_ulItemCount - 1 : 0; }
    virtual StatusT GetPartInfo(uint32_t ulPosition, StreamItemsPartInfoT& oInfo) const;
    virtual StatusT FindPart(uint32_t ulDataObjectId, StreamItemsPartInfoT& oInfo) const;
    virtual StatusT LoadPart(uint32_t ulPosition, StreamItemsPartC& oPart);
    virtual StatusT LoadPartOfItem(uint32_t ulIndex, StreamItemsPartC& oPart);
    virtual StatusT AppendPart(StreamItemsPartC& oPart);
    virtual StatusT InsertPart(uint32_t ulPosition, StreamItemsPartC& oPart);
    virtual StatusT UpdatePart(StreamItemsPartC& oPart);
    virtual StatusT SetDataFile(DataFileC* pFile);
    virtual DataFileC* GetDataFile() const { return m_pFile; }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return 16 + 8 * GetPartCount(); }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    // Refuses a table size other than 8m + 4, entries beyond the record and item totals
    // above 2^32 - 1 before anything is allocated.
    StatusT Load(StreamC& oStream) override;

    // Parts loaded from data files by any manager (test counter).
    static uint64_t GetPartLoadCount();

private:
    struct EntryT {
        uint32_t ulId;
        uint32_t ulCount;
        bool operator==(const EntryT&) const = default;
    };
    void GrowTable(uint32_t ulCount);
    StatusT StoreImage(StreamItemsPartC& oPart, uint32_t& ulId);
    StatusT LoadImage(uint32_t ulId, StreamItemsPartC& oPart);
    uint32_t FirstIndexOf(uint32_t ulPosition) const;

    uint32_t m_ulCapacity = 1;
    uint32_t m_ulItemCount = 0;
    bool m_bHasTable = true;
    std::vector<EntryT> m_aParts;
    DataFileC* m_pFile = nullptr;  // not reference-counted
};

// An indexed collection of persistent objects kept in stream-item parts; one part is in
// memory at a time.
class StreamItemCollectionC {
public:
    StreamItemCollectionC();
    virtual ~StreamItemCollectionC();
    StreamItemCollectionC(const StreamItemCollectionC&) = delete;
    StreamItemCollectionC& operator=(const StreamItemCollectionC&) = delete;

    virtual bool IsDirty() const { return m_bDirty; }
    virtual StreamItemsPartManagerC* GetPartManager() { return &m_oManager; }
    virtual void RefreshCount() { m_ulCount = m_oManager.GetItemCount(); }
    virtual void SetDirty(bool bFlag) { m_bDirty = bFlag; }

    uint32_t GetCount() const { return m_ulCount; }
    StatusT GetItem(uint32_t ulIndex, PersistStreamC& oItem);
    StatusT ReplaceItem(uint32_t ulIndex, PersistStreamC& oItem);
    StatusT SaveTo(StreamItemsPartManagerC* pManager);

    // The part in memory (read by tests and owners).
    const StreamItemsPartC& GetCurrentPart() const { return m_oPart; }

protected:
    StatusT SelectPart(uint32_t ulIndex);
    // 1 (not S_OK) when the part was not modified: callers test the sign only.
    StatusT StoreCurrentPart();
    StatusT StoreOverflow(StreamItemsPartC& oOverflow);

private:
    StreamItemsPartC m_oPart;
    StreamItemsPartManagerC m_oManager;
    uint32_t m_ulCount = 0;
    bool m_bDirty = false;
};

}  // namespace GMP
