// Data files and data objects: byte objects of at most 30,000 bytes kept as records of one
// table of the record store's table engine, linked to each other as parents and children.
//
// Table of a data file: three indexes of key type 5 (4-byte integer), (1, 5), (2, 5), (3, 5).
//   object record: field 1 L  key 1 unique      id of the object
//                  field 2 L  no key            tag
//                  field 3 B  no key            content (0..30,000 bytes)
//   link record:   field 1 L  key 2 duplicates  parent id
//                  field 2 L  key 3 duplicates  child id
//                  field 3 B  no key            empty
//
// What this layer guarantees
// - A new object's id equals the record number of its object record; objects are found by
//   id through index 1 only, so files where the two differ still load and walk.
// - A stored content longer than 30,000 bytes is refused (E_FAIL), never loaded.
// - A recursive delete ends on link cycles and removes the whole cycle.
// - Every walk along a link index is bounded by the table's record count.
// - All data files pass one shared record buffer to the table engine: one thread only.
// - Every object record read, inserted or rewritten is counted (DataFileCounts), so that a
//   test can hold the records a search or a save costs without timing it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GMP_RefCount.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"

struct KS7_TABLE;

namespace GMP {

class DataFileC;

// The object records that data objects have read (by Load or a link walk), inserted and
// rewritten since the process started; process-wide, never reset by the library.
struct DataFileCountsT {
    uint64_t ullReads = 0;
    uint64_t ullInserts = 0;
    uint64_t ullUpdates = 0;
    // When set, told of every object record written: its id and content length.
    void (*pfnOnWrite)(void* pContext, int32_t lId, uint32_t ulLength) = nullptr;
    void* pContext = nullptr;
};
DataFileCountsT& DataFileCounts();

// kDataObjectMaxSize (30,000) comes from GMP_Types.h.
inline constexpr uint32_t kDataObjectGrowStep = 7500;
inline constexpr uint32_t kDataFileRecordBufferSize = 31124;
inline constexpr uint32_t kDataFilePathMax = 259;

// The state of one data file, shared by the file object and every data object attached to it.
class DataFileStateC : public RefCountC {
public:
    DataFileStateC();
    ~DataFileStateC() override;
    DataFileStateC(const DataFileStateC&) = delete;
    DataFileStateC& operator=(const DataFileStateC&) = delete;

    std::string m_sPath;
    std::unique_ptr<KS7_TABLE> m_pTable;
    uint8_t m_bOpen = 0;
    DataFileC* m_pOwner = nullptr;
    uint32_t m_ulWriteMode = 2;
    uint8_t m_bWritten = 0;
    // A flush of the open file failed: its close fails too.
    uint8_t m_bFlushFailed = 0;

    StatusT Open(const char* pszPath, bool bReadOnly = false);
    StatusT Close();
    StatusT SetWriteMode(uint32_t ulMode);
};

class DataFileC : public RefCountC {
public:
    explicit DataFileC(const char* pszPath = nullptr);
    ~DataFileC() override;
    DataFileC(const DataFileC&) = delete;
    DataFileC& operator=(const DataFileC&) = delete;

    StatusT SetPath(const char* pszPath);
    // Null when the path is empty.
    const char* GetPath() const;
    bool IsOpen() const;
    StatusT Create(const char* pszPath = nullptr);
    // With bReadOnly the file is opened for reading only (every write then fails); otherwise
    // for reading and writing, and for reading only when the file refuses writes.
    StatusT Open(const char* pszPath = nullptr, bool bReadOnly = false);
    StatusT Close();
    // 0 deferred, 1 flushed on changes, 2 flushed at once (table write mode 3).
    StatusT SetWriteMode(uint32_t ulMode);
    uint32_t GetWriteMode() const;
    StatusT SaveObject(class DataObjectC& oObject);
    StatusT LoadObject(int32_t lId, class DataObjectC& oObject);

    bool operator==(const DataFileC& o) const;
    bool operator!=(const DataFileC& o) const { return !(*this == o); }

    DataFileStateC* GetState() const { return m_pState.Get(); }

private:
    RefPtrC<DataFileStateC> m_pState;
};

class DataObjectLinkIterC;

class DataObjectC : public StreamC {
public:
    explicit DataObjectC(DataFileC* pFile = nullptr, int32_t lId = 0);
    DataObjectC(const DataObjectC& o);
    // As the copy, but the content's buffer is taken over instead of copied (cut to the
    // content's length, as a copy holds it); o keeps its id, tag and file and is left empty.
    DataObjectC(DataObjectC&& o) noexcept;
    DataObjectC& operator=(const DataObjectC& o);
    ~DataObjectC() override;

    StatusT SetMaxSize(uint32_t) override { return E_FAIL; }
    uint32_t GetMaxSize() const override { return kDataObjectMaxSize; }
    uint32_t GetLength() const override { return m_ulLength; }
    uint32_t GetFreeSize() const override { return kDataObjectMaxSize - m_ulLength; }
    StatusT Read(void* pTarget, uint32_t ulCount) override;
    StatusT Write(const void* pSource, uint32_t ulCount) override;
    StatusT InsertWrite(const void*, uint32_t, StreamC&) override { return E_NOTIMPL; }
    StatusT RemoveBytes(uint32_t) override { return E_NOTIMPL; }
    uint8_t* Seek(int32_t lOffset, uint32_t ulOrigin) override;
    StatusT Clear() override;
    uint8_t* SetLength(int32_t lOffset, uint32_t ulOrigin) override;

    virtual StatusT WriteTo(StreamC& oTarget);
    virtual StatusT ReadFrom(StreamC& oSource);
    virtual bool IsStored() const;
    int32_t SetId(int32_t lId) { return m_lId = lId; }
    int32_t GetId() const { return m_lId; }
    uint32_t SetTag(uint32_t ulTag) { return m_ulTag = ulTag; }
    uint32_t GetTag() const { return m_ulTag; }
    virtual StatusT AttachFile(DataFileC* pFile);
    DataFileC* GetFile() const;
    virtual StatusT Load(int32_t lId, DataFileC* pFile);
    virtual StatusT Save(DataFileC* pFile, const int32_t* plId);
    // Gives a new object (id 0) of an attached file its id by inserting an empty record
    // for it; the content is written by the next Save, so the object stays modified.
    // E_FAIL when the object has an id already or no open file can be had.
    StatusT ReserveRecord();
    virtual StatusT Delete(bool bRecursive);
    virtual StatusT AddChild(int32_t lChild);
    virtual StatusT RemoveChild(int32_t lChild);
    virtual StatusT GetParents(DataObjectLinkIterC& oIter);
    virtual StatusT GetChildren(DataObjectLinkIterC& oIter);

    // The content (length bytes), null when there is no buffer.
    uint8_t* GetData() const { return m_pBuffer; }
    uint32_t GetAllocated() const { return m_ulAllocated; }
    uint32_t GetPosition() const { return m_ulCursor; }
    DataFileStateC* GetState() const { return m_pFile.Get(); }
    void ShareState(DataFileStateC* pState) { m_pFile = pState; }

    // Reads the current record of the state's table into this object (the table stands on
    // an object record).
    StatusT ReadCurrentRecord(DataFileStateC& oState);

private:
    bool Reserve(uint32_t ulNeeded);
    void Empty();
    // Inserts the object record of a new object (empty content with bEmpty).
    StatusT InsertRecord(DataFileStateC& oState, bool bSameFile, bool bEmpty);

    int32_t m_lId = 0;
    uint32_t m_ulTag = 0;
    uint32_t m_ulLength = 0;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_ulAllocated = 0;
    uint32_t m_ulCursor = 0;
    RefPtrC<DataFileStateC> m_pFile;
};

class DataObjectLinkIterC {
public:
    // Mode 2 walks the parents of the id, mode 3 its children.
    StatusT Init(DataFileStateC* pState, int32_t lMode, int32_t lId);
    StatusT Next(DataObjectC& oTarget);

private:
    int32_t m_lMode = 0;
    uint32_t m_ulId = 0;
    uint32_t m_ulLastRecord = 0;
    uint8_t m_bEnded = 1;
    uint8_t m_bFirst = 1;
    RefPtrC<DataFileStateC> m_pFile;
};

// One of the two process-wide scratch data files; with bUse set it is open (created in a
// private folder under $TMPDIR on first use), or null when none could be had.
DataFileC* GetScratchDataFile(bool bUse);
// Removes the scratch folders in $TMPDIR that processes killed while they made their scratch
// file left behind (the store's start-up calls it). It tries $TMPDIR's lock once: without
// it (another process holds it) only folders unchanged for 10 s go.
void RemoveAbandonedScratchFolders();
// The tries at $TMPDIR's lock this process made so far, sweeps and makers (tests count the
// cost with it).
int ScratchRootLockTries();

}  // namespace GMP
