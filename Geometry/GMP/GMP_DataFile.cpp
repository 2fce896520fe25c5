#include "GMP_DataFile.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Table.h"

namespace GMP {

namespace {

// The one record buffer that every data file hands to the table engine.
uint8_t g_aRecordBuffer[kDataFileRecordBufferSize];

const KS7_INDEXDEF kIndexDefs[] = {{1, 5, nullptr}, {2, 5, nullptr}, {3, 5, nullptr}, {0, 0, nullptr}};

constexpr int32_t kKeyObjectId = 1;
constexpr int32_t kKeyParent = 2;
constexpr int32_t kKeyChild = 3;
constexpr uint8_t kKeyTypeInt = 5;

// The object record's field list, bound to the given values for one table call.
struct ObjectFieldsT {
    KS7_FIELD f[4];
    ObjectFieldsT(int32_t* plId, uint32_t* pulTag, void* pContent, uint16_t usLength) {
        f[0] = {'L', kKeyTypeInt, 'U', 0, 4, kKeyObjectId, 0, plId};
        f[1] = {'L', 'N', 'N', 0, 4, 0, 0, pulTag};
        f[2] = {'B', 'N', 'N', 0, usLength, 0, 0, pContent};
        f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

struct LinkFieldsT {
    KS7_FIELD f[4];
    LinkFieldsT(int32_t* plParent, int32_t* plChild) {
        f[0] = {'L', kKeyTypeInt, 'D', 0, 4, kKeyParent, 0, plParent};
        f[1] = {'L', kKeyTypeInt, 'D', 0, 4, kKeyChild, 0, plChild};
        f[2] = {'B', 'N', 'N', 0, 0, 0, 0, nullptr};
        f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

struct KeyT {
    uint8_t b[4];
    explicit KeyT(int32_t v) { BSS::UTI::EncodeI32(b, v); }
};

bool PathTooLong(const char* p) { return std::strlen(p) > kDataFilePathMax; }

uint32_t StepSize(uint32_t ulNeeded) {
    return (ulNeeded / kDataObjectGrowStep + 1) * kDataObjectGrowStep;
}

bool Usable(const DataFileStateC* s) { return s && s->m_bOpen && s->m_pTable; }

// Positions the table on the object record of the id (index 1, exact).
bool FindObject(DataFileStateC& s, int32_t lId) {
    KeyT k(lId);
    return KS7_TblFind(s.m_pTable.get(), kKeyObjectId, k.b, kKeyTypeInt, 1) == 0;
}

struct LinkT {
    int32_t lParent = 0;
    int32_t lChild = 0;
    int32_t lRecord = 0;
};

// Reads the link record the table stands on.
bool ReadLink(DataFileStateC& s, LinkT& l) {
    l.lParent = l.lChild = 0;
    LinkFieldsT f(&l.lParent, &l.lChild);
    if (KS7_TblReadCurrent(s.m_pTable.get(), f.f) != 0) return false;
    l.lRecord = s.m_pTable->curRecord;
    return true;
}

// Walks the link records of an id along index 2 (as parent) or 3 (as child) while they
// belong to it, calling fn(link) until it returns false. The walk is bounded by the
// record count, so a damaged index cannot loop. Returns S_OK, or E_FAIL when the walk
// failed or overran its bound. The table stays on the link where fn stopped.
template <class F>
StatusT WalkLinks(DataFileStateC& s, int32_t lKeyNo, int32_t lId, F&& fn) {
    KS7_TABLE* t = s.m_pTable.get();
    KeyT k(lId);
    if (KS7_TblFind(t, lKeyNo, k.b, kKeyTypeInt, 1) != 0) return S_OK;
    int64_t llCap = static_cast<int64_t>(std::max(t->recCount, 0)) + 2;
    for (;;) {
        LinkT l;
        if (!ReadLink(s, l)) return E_FAIL;
        if ((lKeyNo == kKeyParent ? l.lParent : l.lChild) != lId) return S_OK;
        if (!fn(l)) return S_OK;
        if (--llCap <= 0) return E_FAIL;
        if (KS7_TblStep(t, lKeyNo, 1) != 0) return S_OK;
    }
}

// Positions the table on the link (parent, child); false when it does not exist.
bool FindLink(DataFileStateC& s, int32_t lParent, int32_t lChild, StatusT* phr) {
    bool bFound = false;
    *phr = WalkLinks(s, kKeyChild, lChild, [&](const LinkT& l) {
        if (l.lParent == lParent) bFound = true;
        return !bFound;
    });
    return bFound;
}

std::vector<LinkT> CollectLinks(DataFileStateC& s, int32_t lKeyNo, int32_t lId, StatusT* phr) {
    std::vector<LinkT> a;
    *phr = WalkLinks(s, lKeyNo, lId, [&](const LinkT& l) {
        a.push_back(l);
        return true;
    });
    return a;
}

StatusT DeleteLinkRecord(DataFileStateC& s) {
    int32_t lParent = 0, lChild = 0;
    LinkFieldsT f(&lParent, &lChild);
    s.m_bWritten = 1;
    return KS7_TblDelete(s.m_pTable.get(), f.f) == 0 ? S_OK : E_FAIL;
}

// Deletes every link record of the id along the index, until none is left or a delete fails.
StatusT DeleteLinksOf(DataFileStateC& s, int32_t lKeyNo, int32_t lId) {
    KS7_TABLE* t = s.m_pTable.get();
    int64_t llCap = static_cast<int64_t>(std::max(t->recCount, 0)) + 2;
    for (; llCap > 0; --llCap) {
        bool bFound = false;
        StatusT hr = WalkLinks(s, lKeyNo, lId, [&](const LinkT&) {
            bFound = true;
            return false;
        });
        if (hr < 0) return hr;
        if (!bFound) return S_OK;
        if (DeleteLinkRecord(s) < 0) return E_FAIL;
    }
    return E_FAIL;
}

StatusT DeleteObjectRecord(DataFileStateC& s, int32_t lId) {
    if (!FindObject(s, lId)) return E_FAIL;
    int32_t lKey = 0;
    uint32_t ulTag = 0;
    ObjectFieldsT f(&lKey, &ulTag, nullptr, 0);
    s.m_bWritten = 1;
    return KS7_TblDelete(s.m_pTable.get(), f.f) == 0 ? S_OK : E_FAIL;
}

// Recursive delete: every object reachable through child links, each once (a set of
// visited ids ends cycles), children before their parents. Iterative, so that a long chain
// in a damaged file cannot exhaust the stack. A linked child whose object record is missing
// still loses its links; the object itself must exist.
StatusT DeleteTree(DataFileStateC& s, int32_t lRoot) {
    if (!FindObject(s, lRoot)) return E_FAIL;
    std::set<int32_t> oVisited{lRoot};
    std::vector<int32_t> aOrder{lRoot};
    for (size_t i = 0; i < aOrder.size(); ++i) {
        StatusT hr;
        std::vector<LinkT> aChildren = CollectLinks(s, kKeyParent, aOrder[i], &hr);
        if (hr < 0) return hr;
        for (const LinkT& l : aChildren)
            if (oVisited.insert(l.lChild).second) aOrder.push_back(l.lChild);
    }
    for (size_t i = aOrder.size(); i-- > 0;) {
        const int32_t lId = aOrder[i];
        StatusT hr = DeleteLinksOf(s, kKeyParent, lId);
        if (hr < 0) return hr;
        hr = DeleteObjectRecord(s, lId);
        if (hr < 0 && lId == lRoot) return hr;
        if ((hr = DeleteLinksOf(s, kKeyChild, lId)) < 0) return hr;
    }
    return S_OK;
}

void CountWrite(bool bInsert, int32_t lId, uint32_t ulLength);

}  // namespace

DataFileCountsT& DataFileCounts() {
    static DataFileCountsT s;
    return s;
}

namespace {

void CountWrite(bool bInsert, int32_t lId, uint32_t ulLength) {
    DataFileCountsT& c = DataFileCounts();
    ++(bInsert ? c.ullInserts : c.ullUpdates);
    if (c.pfnOnWrite) c.pfnOnWrite(c.pContext, lId, ulLength);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// File state

DataFileStateC::DataFileStateC() : m_pTable(new (std::nothrow) KS7_TABLE) {}

DataFileStateC::~DataFileStateC() { Close(); }

StatusT DataFileStateC::Open(const char* pszPath, bool bReadOnly) {
    if (!m_pTable) return E_FAIL;
    if (pszPath) {
        if (!*pszPath || PathTooLong(pszPath)) return E_INVALIDARG;
    }
    if (m_bOpen) {
        if (!pszPath || m_sPath == pszPath) return S_OK;
        return E_FAIL;
    }
    if (pszPath) m_sPath = pszPath;
    if (m_sPath.empty()) return E_FAIL;
    KS7_TABLE* t = m_pTable.get();
    // Opened for reading, the file is shared with other readers (mode D read-only locks like
    // mode E); whoever writes it has it alone.
    int32_t r = KS7_TblOpenWithBuffer(t, m_sPath.c_str(), g_aRecordBuffer, sizeof g_aRecordBuffer,
                                      bReadOnly ? 'D' : 'E', bReadOnly ? 1 : 2, kIndexDefs);
    if (r != 0 && !bReadOnly) {
        const uint32_t e = KS7_IoLastError();
        if (e == 5 || e == 19 || e == 39 || e == 112)
            r = KS7_TblOpenWithBuffer(t, m_sPath.c_str(), g_aRecordBuffer, sizeof g_aRecordBuffer,
                                      'E', 1, kIndexDefs);
    }
    if (r != 0) return E_FAIL;
    m_bOpen = 1;
    m_bWritten = m_bFlushFailed = 0;
    return SetWriteMode(m_ulWriteMode);
}

StatusT DataFileStateC::Close() {
    if (!m_bOpen || !m_pTable) {
        m_bOpen = m_bWritten = 0;
        return S_OK;
    }
    KS7_TABLE* t = m_pTable.get();
    if (!m_bWritten) t->access = 1;
    const int32_t r = KS7_TblClose(t);
    const bool bFlushFailed = m_bFlushFailed != 0;
    m_bOpen = m_bWritten = m_bFlushFailed = 0;
    return r == 0 && !bFlushFailed ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------------------
// Data file

DataFileC::DataFileC(const char* pszPath) : m_pState(new DataFileStateC) {
    if (!m_pState) return;
    m_pState->m_pOwner = this;
    if (pszPath) SetPath(pszPath);
}

DataFileC::~DataFileC() {
    if (m_pState) m_pState->m_pOwner = nullptr;
}

StatusT DataFileC::SetPath(const char* pszPath) {
    if (!pszPath) return E_POINTER;
    if (!m_pState) return E_FAIL;
    if (m_pState->m_bOpen) return E_FAIL;
    if (!*pszPath || PathTooLong(pszPath)) return E_INVALIDARG;
    m_pState->m_sPath = pszPath;
    return S_OK;
}

const char* DataFileC::GetPath() const {
    return m_pState && !m_pState->m_sPath.empty() ? m_pState->m_sPath.c_str() : nullptr;
}

bool DataFileC::IsOpen() const { return m_pState && m_pState->m_bOpen; }

StatusT DataFileC::Create(const char* pszPath) {
    if (pszPath && (!*pszPath || PathTooLong(pszPath))) return E_INVALIDARG;
    if (!m_pState || !m_pState->m_pTable) return E_FAIL;
    if (m_pState->m_bOpen) return E_FAIL;
    if (pszPath) m_pState->m_sPath = pszPath;
    if (m_pState->m_sPath.empty()) return E_FAIL;
    int32_t r = KS7_TblCreateWithBuffer(m_pState->m_pTable.get(), m_pState->m_sPath.c_str(),
                                        g_aRecordBuffer, sizeof g_aRecordBuffer, 'E', 1, kIndexDefs);
    if (r != 0) return E_FAIL;
    m_pState->m_bOpen = 1;
    m_pState->m_bWritten = 1;
    return S_OK;
}

StatusT DataFileC::Open(const char* pszPath, bool bReadOnly) {
    if (!m_pState) return E_FAIL;
    return m_pState->Open(pszPath, bReadOnly);
}

StatusT DataFileC::Close() { return m_pState ? m_pState->Close() : E_FAIL; }

StatusT DataFileStateC::SetWriteMode(uint32_t ulMode) {
    m_ulWriteMode = ulMode;
    if (!m_bOpen) return S_OK;
    KS7_TABLE* t = m_pTable.get();
    // A table that was not written since it was opened has nothing to flush; flushing it
    // anyway would rewrite its header (the update counter) in a file that is only read.
    // A flush that fails fails the call, and the close too: a failed sync is not redone by a
    // later one (the system may have dropped the pages it could not write), so the file's
    // header and blocks on disk are not known to be whole until it is closed.
    const bool bFlush = m_bWritten != 0;
    int32_t r;
    bool bFlushed = true;
    switch (ulMode) {
        case 0: r = KS7_TblSetWriteMode(t, 0); break;
        case 1:
            if (bFlush) bFlushed = KS7_TblFlush(t) == 0;
            r = KS7_TblSetWriteMode(t, 1);
            break;
        case 2:
            if (bFlush) bFlushed = KS7_TblFlush(t) == 0;
            r = KS7_TblSetWriteMode(t, 3);
            break;
        default: return E_FAIL;
    }
    if (!bFlushed) m_bFlushFailed = 1;
    return r == 0 && bFlushed ? S_OK : E_FAIL;
}

StatusT DataFileC::SetWriteMode(uint32_t ulMode) { return m_pState ? m_pState->SetWriteMode(ulMode) : E_FAIL; }

uint32_t DataFileC::GetWriteMode() const { return m_pState ? m_pState->m_ulWriteMode : 0; }

StatusT DataFileC::SaveObject(DataObjectC& oObject) {
    if (!IsOpen()) {
        StatusT hr = Open();
        if (hr < 0) return hr;
    }
    return oObject.Save(this, nullptr);
}

StatusT DataFileC::LoadObject(int32_t lId, DataObjectC& oObject) {
    if (!IsOpen()) {
        StatusT hr = Open();
        if (hr < 0) return hr;
    }
    return oObject.Load(lId, this);
}

bool DataFileC::operator==(const DataFileC& o) const {
    const char* a = GetPath();
    const char* b = o.GetPath();
    if (!a && !b) return true;
    return a && b && std::strcmp(a, b) == 0;
}

// ---------------------------------------------------------------------------------------
// Data object

DataObjectC::DataObjectC(DataFileC* pFile, int32_t lId) : StreamC(0u), m_lId(lId) {
    if (pFile) m_pFile = pFile->GetState();
}

DataObjectC::DataObjectC(const DataObjectC& o) : StreamC(0u) { *this = o; }

DataObjectC::DataObjectC(DataObjectC&& o) noexcept : StreamC(0u) {
    if (!o.m_pBuffer || o.m_ulLength == 0) {  // no content: as a copy, nothing to allocate
        *this = o;
        return;
    }
    // The buffer is cut to the content's length, as a copy holds it (the cache counts its
    // allocation). Should the cut fail, the buffer is taken as it is: a copy would need an
    // allocation too, and lose the content when that failed.
    if (o.m_ulAllocated != o.m_ulLength) {
        if (auto* p = static_cast<uint8_t*>(std::realloc(o.m_pBuffer, o.m_ulLength))) {
            o.m_pBuffer = p;
            o.m_ulAllocated = o.m_ulLength;
        }
    }
    SetModified(o.IsModified());
    m_lId = o.m_lId;
    m_ulTag = o.m_ulTag;
    m_pBuffer = o.m_pBuffer;
    m_ulLength = o.m_ulLength;
    m_ulAllocated = o.m_ulAllocated;
    m_ulCursor = std::min(o.m_ulCursor, m_ulLength);
    m_pFile = o.m_pFile;
    o.m_pBuffer = nullptr;
    o.m_ulAllocated = o.m_ulLength = o.m_ulCursor = 0;
}

DataObjectC& DataObjectC::operator=(const DataObjectC& o) {
    if (this == &o) return *this;
    SetModified(o.IsModified());
    m_lId = o.m_lId;
    m_ulTag = o.m_ulTag;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_ulAllocated = m_ulLength = m_ulCursor = 0;
    if (o.m_pBuffer && o.m_ulLength) {
        m_pBuffer = static_cast<uint8_t*>(std::malloc(o.m_ulLength));
        if (m_pBuffer) {
            std::memcpy(m_pBuffer, o.m_pBuffer, o.m_ulLength);
            m_ulAllocated = m_ulLength = o.m_ulLength;
            m_ulCursor = std::min(o.m_ulCursor, m_ulLength);
        }
    }
    m_pFile = o.m_pFile;
    return *this;
}

DataObjectC::~DataObjectC() {
    m_pFile.Reset();
    std::free(m_pBuffer);
}

void DataObjectC::Empty() {
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_ulAllocated = m_ulLength = m_ulCursor = 0;
}

bool DataObjectC::Reserve(uint32_t ulNeeded) {
    const uint32_t ulSize = StepSize(ulNeeded);
    auto* p = static_cast<uint8_t*>(std::realloc(m_pBuffer, ulSize));
    if (!p) {
        Empty();
        return false;
    }
    m_pBuffer = p;
    m_ulAllocated = ulSize;
    return true;
}

StatusT DataObjectC::Read(void* pTarget, uint32_t ulCount) {
    if (!pTarget) return E_POINTER;
    if (!m_pBuffer) return E_UNEXPECTED;
    if (ulCount > m_ulLength - m_ulCursor) return E_FAIL;
    if (ulCount) std::memcpy(pTarget, m_pBuffer + m_ulCursor, ulCount);
    m_ulCursor += ulCount;
    return S_OK;
}

StatusT DataObjectC::Write(const void* pSource, uint32_t ulCount) {
    if (!pSource) return E_POINTER;
    if (!m_pBuffer && m_ulCursor) return E_UNEXPECTED;
    if (ulCount == 0) return S_OK;
    const uint32_t ulOffset = m_ulCursor;
    if (ulOffset > m_ulLength) return E_UNEXPECTED;
    const uint32_t ulRemaining = m_ulLength - ulOffset;
    const uint64_t ullEnd = static_cast<uint64_t>(ulOffset) + ulCount;
    std::vector<uint8_t> copy;
    if (ulCount > ulRemaining) {
        if (ullEnd > kDataObjectMaxSize) return E_FAIL;
        if (ullEnd > m_ulAllocated) {
            // A source inside our own buffer must survive the reallocation.
            const auto* src = static_cast<const uint8_t*>(pSource);
            if (m_pBuffer && src >= m_pBuffer && src < m_pBuffer + m_ulAllocated) {
                copy.assign(src, src + ulCount);
                pSource = copy.data();
            }
            if (!Reserve(static_cast<uint32_t>(ullEnd))) return E_OUTOFMEMORY;
        }
    }
    std::memmove(m_pBuffer + ulOffset, pSource, ulCount);
    m_ulCursor = static_cast<uint32_t>(ullEnd);
    if (ulCount > ulRemaining) m_ulLength += ulCount - ulRemaining;
    SetModified(true);
    return S_OK;
}

uint8_t* DataObjectC::Seek(int32_t lOffset, uint32_t ulOrigin) {
    if (!m_pBuffer) return nullptr;
    int64_t pos;
    switch (ulOrigin) {
        case 0: pos = lOffset; break;
        case 1: pos = static_cast<int64_t>(m_ulCursor) + lOffset; break;
        case 2:
            if (lOffset > 0) return nullptr;
            pos = static_cast<int64_t>(m_ulLength) + lOffset;
            break;
        default: return nullptr;
    }
    if (pos < 0 || pos > m_ulLength) return nullptr;
    m_ulCursor = static_cast<uint32_t>(pos);
    return m_pBuffer + pos;
}

StatusT DataObjectC::Clear() {
    if (m_pBuffer && m_ulAllocated) std::memset(m_pBuffer, 0, m_ulAllocated);
    m_ulCursor = 0;
    m_ulLength = 0;
    return S_OK;
}

uint8_t* DataObjectC::SetLength(int32_t lOffset, uint32_t ulOrigin) {
    int64_t llNew;
    switch (ulOrigin) {
        case 0: llNew = static_cast<uint32_t>(lOffset); break;
        case 1:
            llNew = static_cast<int64_t>(m_ulCursor) + lOffset;
            if (llNew < 0) return nullptr;
            break;
        case 2: llNew = static_cast<int64_t>(m_ulLength) + lOffset; break;
        default: return nullptr;
    }
    if (llNew < 0 || llNew > kDataObjectMaxSize) return nullptr;
    const auto ulNew = static_cast<uint32_t>(llNew);
    if (m_pBuffer && ulNew <= m_ulAllocated) {
        m_ulLength = ulNew;
    } else if (ulNew > 0) {
        if (!Reserve(ulNew)) return nullptr;
        m_ulLength = ulNew;
    }
    if (m_ulCursor > m_ulLength) m_ulCursor = 0;
    return m_pBuffer;
}

StatusT DataObjectC::WriteTo(StreamC& oTarget) {
    if (!m_pBuffer) return E_FAIL;
    oTarget.Seek(0, 0);
    return oTarget.Write(m_pBuffer, m_ulLength) < 0 ? E_FAIL : S_OK;
}

StatusT DataObjectC::ReadFrom(StreamC& oSource) {
    const uint32_t n = oSource.GetLength();
    if (n > kDataObjectMaxSize) return E_FAIL;
    if (m_ulLength < n || !m_pBuffer) {
        auto* p = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (!p) {
            Empty();
            return E_OUTOFMEMORY;
        }
        std::free(m_pBuffer);
        m_pBuffer = p;
        m_ulAllocated = n;
    }
    m_ulLength = n;
    m_ulCursor = 0;
    oSource.Seek(0, 0);
    return n ? oSource.Read(m_pBuffer, n) : S_OK;
}

bool DataObjectC::IsStored() const { return Usable(m_pFile.Get()) && m_lId > 0; }

StatusT DataObjectC::AttachFile(DataFileC* pFile) {
    if (m_lId > 0) return E_FAIL;
    m_pFile = pFile ? pFile->GetState() : nullptr;
    return S_OK;
}

DataFileC* DataObjectC::GetFile() const { return m_pFile ? m_pFile->m_pOwner : nullptr; }

StatusT DataObjectC::ReadCurrentRecord(DataFileStateC& s) {
    KS7_TABLE* t = s.m_pTable.get();
    // One read into a scratch buffer one byte larger than the maximum: the table layer cuts
    // a longer stored content to that capacity, so a content above 30,000 bytes shows as
    // 30,001 and is refused. A field that is not stored (an empty content) leaves its
    // descriptor as it was, so its length starts at 0 after a first probe.
    static uint8_t s_aScratch[kDataObjectMaxSize + 1];
    int32_t lId = 0;
    uint32_t ulTag = 0;
    ObjectFieldsT f(&lId, &ulTag, s_aScratch, static_cast<uint16_t>(sizeof s_aScratch));
    ++DataFileCounts().ullReads;
    if (KS7_TblReadCurrent(t, f.f) != 0) return E_FAIL;
    uint32_t ulContent = f.f[2].length;
    if (ulContent == sizeof s_aScratch) {
        // Either a content above the maximum or a field that is not stored at all.
        ObjectFieldsT probe(nullptr, nullptr, nullptr, 0);
        if (KS7_TblReadCurrent(t, probe.f) != 0) return E_FAIL;
        ulContent = probe.f[2].length;
        if (ulContent > kDataObjectMaxSize) return E_FAIL;
    }
    const bool bKeep = m_pBuffer && ulContent <= m_ulLength &&
                       static_cast<uint64_t>(m_ulLength) * 2 <= static_cast<uint64_t>(ulContent) * 3;
    if (!bKeep) {
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        m_ulAllocated = m_ulLength = m_ulCursor = 0;
        if (ulContent) {
            m_pBuffer = static_cast<uint8_t*>(std::malloc(ulContent));
            if (!m_pBuffer) return E_FAIL;
            m_ulAllocated = ulContent;
        }
    }
    if (ulContent) std::memcpy(m_pBuffer, s_aScratch, ulContent);
    m_ulLength = ulContent;
    m_ulTag = ulTag;
    m_lId = lId;
    m_ulCursor = 0;
    return S_OK;
}

StatusT DataObjectC::Load(int32_t lId, DataFileC* pFile) {
    if (pFile) m_pFile = pFile->GetState();
    if (lId == 0) lId = m_lId;
    DataFileStateC* s = m_pFile.Get();
    if (!s || lId == 0) return E_FAIL;
    if (!s->m_bOpen) {
        StatusT hr = s->Open(nullptr);
        if (hr < 0) return hr;
    }
    if (!FindObject(*s, lId)) return E_FAIL;
    StatusT hr = ReadCurrentRecord(*s);
    if (hr < 0) return hr;
    m_lId = lId;
    SetModified(false);
    return S_OK;
}

StatusT DataObjectC::Save(DataFileC* pFile, const int32_t* plId) {
    DataFileStateC* s = pFile ? pFile->GetState() : m_pFile.Get();
    if (!s || !s->m_pTable) return E_FAIL;
    const bool bSameFile = !pFile || s == m_pFile.Get();
    if (!s->m_bOpen) {
        StatusT hr = s->Open(nullptr);
        if (hr < 0) return hr;
    }
    int32_t lRecord;
    if (!plId) {
        if (!bSameFile) return E_INVALIDARG;
        lRecord = m_lId;
    } else {
        lRecord = (bSameFile && *plId == 0) ? m_lId : *plId;
    }
    if (lRecord == 0) return InsertRecord(*s, bSameFile, false);
    KS7_TABLE* t = s->m_pTable.get();
    uint32_t ulTag = m_ulTag;
    if (!FindObject(*s, lRecord)) return E_FAIL;
    int32_t lKey = m_lId;
    s->m_bWritten = 1;
    ObjectFieldsT f(&lKey, &ulTag, m_pBuffer, static_cast<uint16_t>(m_pBuffer ? m_ulLength : 0));
    if (KS7_TblUpdate(t, f.f) != 0) return E_FAIL;
    CountWrite(false, m_lId, m_pBuffer ? m_ulLength : 0);
    SetModified(false);
    return S_OK;
}

StatusT DataObjectC::InsertRecord(DataFileStateC& s, bool bSameFile, bool bEmpty) {
    // The new object's id is the record number the insert assigns, so the two agree even
    // when the highest-numbered record was deleted before.
    KS7_TABLE* t = s.m_pTable.get();
    uint32_t ulTag = m_ulTag;
    t->reuseRecNos = 0;
    const int32_t lNumber = t->nextRecNo;
    if (lNumber <= 0 || lNumber == INT32_MAX) return E_FAIL;
    const int32_t lOldId = m_lId;
    if (bSameFile) m_lId = lNumber;
    int32_t lKey = m_lId;
    s.m_bWritten = 1;
    t->requestedRecNo = -1;
    const bool bContent = m_pBuffer && !bEmpty;
    ObjectFieldsT f(&lKey, &ulTag, bContent ? m_pBuffer : nullptr, static_cast<uint16_t>(bContent ? m_ulLength : 0));
    const int32_t r = KS7_TblInsert(t, f.f);
    if (r != 0 || t->curRecord != lNumber) {
        m_lId = lOldId;
        return E_FAIL;
    }
    CountWrite(true, lKey, bContent ? m_ulLength : 0);
    if (bSameFile) m_pFile = &s;
    SetModified(bEmpty);
    return S_OK;
}

StatusT DataObjectC::ReserveRecord() {
    DataFileStateC* s = m_pFile.Get();
    if (m_lId != 0 || !s || !s->m_pTable) return E_FAIL;
    if (!s->m_bOpen) {
        StatusT hr = s->Open(nullptr);
        if (hr < 0) return hr;
    }
    return InsertRecord(*s, true, true);
}

StatusT DataObjectC::Delete(bool bRecursive) {
    DataFileStateC* s = m_pFile.Get();
    if (!Usable(s) || m_lId < 1) return E_FAIL;
    if (bRecursive) {
        return DeleteTree(*s, m_lId);
    }
    bool bHasChild = false;
    StatusT hr = WalkLinks(*s, kKeyParent, m_lId, [&](const LinkT&) {
        bHasChild = true;
        return false;
    });
    if (hr < 0 || bHasChild) return E_FAIL;
    if ((hr = DeleteObjectRecord(*s, m_lId)) < 0) return hr;
    return DeleteLinksOf(*s, kKeyChild, m_lId);
}

StatusT DataObjectC::AddChild(int32_t lChild) {
    DataFileStateC* s = m_pFile.Get();
    if (!Usable(s) || m_lId <= 0 || lChild == 0) return E_FAIL;
    StatusT hr;
    if (FindLink(*s, m_lId, lChild, &hr)) return S_OK;
    if (hr < 0) return hr;
    int32_t lParent = m_lId;
    s->m_bWritten = 1;
    LinkFieldsT f(&lParent, &lChild);
    return KS7_TblInsert(s->m_pTable.get(), f.f) == 0 ? S_OK : E_FAIL;
}

StatusT DataObjectC::RemoveChild(int32_t lChild) {
    DataFileStateC* s = m_pFile.Get();
    if (!Usable(s) || m_lId <= 0 || lChild == 0) return E_FAIL;
    StatusT hr;
    if (!FindLink(*s, m_lId, lChild, &hr)) return E_FAIL;
    return DeleteLinkRecord(*s);
}

StatusT DataObjectC::GetParents(DataObjectLinkIterC& oIter) {
    if (m_lId == 0) return E_FAIL;
    return oIter.Init(m_pFile.Get(), 2, m_lId);
}

StatusT DataObjectC::GetChildren(DataObjectLinkIterC& oIter) {
    if (m_lId == 0) return E_FAIL;
    return oIter.Init(m_pFile.Get(), 3, m_lId);
}

// ---------------------------------------------------------------------------------------
// Link iterator

StatusT DataObjectLinkIterC::Init(DataFileStateC* pState, int32_t lMode, int32_t lId) {
    if (!pState || (lMode != 2 && lMode != 3)) return E_INVALIDARG;
    m_pFile = pState;
    m_lMode = lMode;
    m_ulId = static_cast<uint32_t>(lId);
    m_bEnded = 1;
    if (!Usable(pState)) return E_FAIL;
    KeyT k(lId);
    const int32_t lKeyNo = lMode == 2 ? kKeyChild : kKeyParent;
    if (KS7_TblFind(pState->m_pTable.get(), lKeyNo, k.b, kKeyTypeInt, 1) != 0) return E_FAIL;
    m_bFirst = 1;
    m_bEnded = 0;
    m_ulLastRecord = static_cast<uint32_t>(pState->m_pTable->curRecord);
    return S_OK;
}

StatusT DataObjectLinkIterC::Next(DataObjectC& oTarget) {
    DataFileStateC* s = m_pFile.Get();
    if (!Usable(s) || m_bEnded) return E_FAIL;
    m_bEnded = 1;
    const int32_t lId = static_cast<int32_t>(m_ulId);
    const int32_t lKeyNo = m_lMode == 2 ? kKeyChild : kKeyParent;
    // The next link of the id: the first one, or the one behind the link returned last.
    bool bPassed = m_bFirst != 0;
    LinkT oFound;
    bool bFound = false;
    StatusT hr = WalkLinks(*s, lKeyNo, lId, [&](const LinkT& l) {
        if (!bPassed) {
            if (static_cast<uint32_t>(l.lRecord) == m_ulLastRecord) bPassed = true;
            return true;
        }
        oFound = l;
        bFound = true;
        return false;
    });
    if (hr < 0 || !bFound) return E_FAIL;
    m_ulLastRecord = static_cast<uint32_t>(oFound.lRecord);
    const int32_t lYield = m_lMode == 2 ? oFound.lParent : oFound.lChild;
    // The yielded object is found by its id (index 1), not by taking it as a record number.
    if (!FindObject(*s, lYield)) return E_FAIL;
    if (oTarget.ReadCurrentRecord(*s) < 0) return E_FAIL;
    oTarget.ShareState(s);
    oTarget.SetModified(false);
    m_bEnded = 0;
    m_bFirst = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Scratch data file pair

namespace {

struct ScratchPairT {
    RefPtrC<DataFileC> pFirst{new DataFileC(nullptr)};
    RefPtrC<DataFileC> pSecond{new DataFileC(nullptr)};
    // The path of the scratch file made here, removed from its folder once open: a
    // closed scratch file is made anew, not opened again by that name.
    std::string sRemoved;

    // At the process's end the scratch files are closed without writing: what they hold
    // is of no use to anyone (the file made here is already removed), and a write that
    // failed there could be told to nobody.
    ~ScratchPairT() {
        for (auto* f : {pFirst.Get(), pSecond.Get()}) {
            if (!f) continue;
            DataFileStateC* s = f->GetState();
            if (s && f->GetPath() && sRemoved == f->GetPath()) s->m_bWritten = 0;
            f->Close();
        }
    }
};

ScratchPairT& ScratchPair() {
    static ScratchPairT s;
    return s;
}

std::string ScratchRoot() {
    const char* pszTmp = std::getenv("TMPDIR");
    return pszTmp && *pszTmp ? pszTmp : "/tmp";
}

}  // namespace

namespace {

// The temporary folder itself, locked with flock: makers hold it shared from before they make
// their folder until they hold its lock, a sweep holds it exclusively. A sweep so never meets
// a folder between its making and its maker's lock, and an unlocked folder it meets is one
// whose maker is gone. Nobody waits for it: any process that may read the folder can lock it
// (another user's in a shared /tmp, any program), so a holder that keeps it must not stop a
// conversion. A maker tries kMakerTries times, 1 ms apart, then goes on without it (its own
// check after locking its folder keeps it safe, ScratchFolderHeld); a sweep tries once.
// -1 when not had.
constexpr int kMakerTries = 3;
std::atomic<int> g_iRootLockTries{0};

int LockScratchRoot(int iHow) {
    const int fd = ::open(ScratchRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int iTries = iHow == LOCK_SH ? kMakerTries : 1;
    for (int iTry = 0; iTry < iTries; ++iTry) {
        if (iTry > 0) ::usleep(1000);
        g_iRootLockTries.fetch_add(1, std::memory_order_relaxed);
        int r;
        while ((r = ::flock(fd, iHow | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (r == 0) return fd;
        if (errno != EWOULDBLOCK) break;
    }
    ::close(fd);
    return -1;
}

// A sweep that cannot have the temporary folder exclusively (another holds it, of any user)
// still takes the unlocked folders that no maker can be claiming: those unchanged for this
// long. A maker locks its folder within moments of making it; one stopped in between and
// found swept makes another (ScratchFolderHeld), so even then nothing of a live one is lost.
constexpr time_t kAbandonedAfterSeconds = 10;

// Whether the folder's name still leads to the folder `iLock` holds: a sweep that took the
// folder before its maker's lock (the maker without the temporary folder's lock) removed it,
// and the maker then makes another.
bool ScratchFolderHeld(int iLock, const std::string& sFolder) {
    struct stat a {}, b {};
    return ::fstat(iLock, &a) == 0 && ::lstat(sFolder.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

void RemoveAbandonedScratchFolders() {
    const std::string sRoot = ScratchRoot();
    // A maker in the middle of its claim holds the folder shared: without the folder held
    // exclusively, only the folders too old to be in a claim go.
    const int iRoot = LockScratchRoot(LOCK_EX);
    const time_t tNow = ::time(nullptr);
    DIR* pDir = ::opendir(sRoot.c_str());
    if (!pDir) {
        if (iRoot >= 0) ::close(iRoot);
        return;
    }
    while (const dirent* e = ::readdir(pDir)) {
        if (std::strncmp(e->d_name, "gmpscratch.", 11) != 0 || std::strlen(e->d_name) != 17) continue;
        const std::string sFolder = sRoot + "/" + e->d_name;
        const int fd = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Ours, and its maker gone (no maker is between making and locking it now, or it was
        // made too long ago to be in its claim).
        const auto aged = [&] {
            return tNow - st.st_mtime >= kAbandonedAfterSeconds;
        };
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (iRoot >= 0 || aged()) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(fd, "scratch.gdf", 0);
            ::rmdir(sFolder.c_str());
        }
        ::close(fd);
    }
    ::closedir(pDir);
    if (iRoot >= 0) ::close(iRoot);
}

int ScratchRootLockTries() { return g_iRootLockTries.load(std::memory_order_relaxed); }

namespace {

StatusT OpenOrCreate(DataFileC& f) {
    return f.GetPath() ? (f.Open() >= 0 ? S_OK : f.Create()) : f.Create();
}

}  // namespace

DataFileC* GetScratchDataFile(bool bUse) {
    ScratchPairT& pair = ScratchPair();
    DataFileC* pFirst = pair.pFirst.Get();
    DataFileC* pSecond = pair.pSecond.Get();
    if (!bUse || !pFirst || !pSecond) return pFirst;
    if (pFirst->IsOpen()) return pFirst;
    const bool bOwn = pFirst->GetPath() && pair.sRemoved == pFirst->GetPath();
    if (pFirst->GetPath() && !bOwn && OpenOrCreate(*pFirst) >= 0) return pFirst;
    if (pSecond->IsOpen()) return pSecond;
    if (pSecond->GetPath() && OpenOrCreate(*pSecond) >= 0) {
        pFirst->SetPath(pSecond->GetPath());
        return pSecond;
    }
    // A private folder of our own in the temporary folder, and the file inside it: no name
    // that another process could claim between choosing and creating it. Both are removed
    // as soon as the file is open, so that the process leaves nothing whenever it ends; the
    // open descriptor keeps the file for the process. While the folder exists its maker
    // holds a lock on it: one found unlocked was left by a process killed in between, and
    // goes (RemoveAbandonedScratchFolders).
    RemoveAbandonedScratchFolders();
    std::string sPath;
    bool bMade = false;
    for (int iTry = 0; iTry < 3 && !bMade; ++iTry) {
        const std::string sTemplate = ScratchRoot() + "/gmpscratch.XXXXXX";
        std::vector<char> buf(sTemplate.begin(), sTemplate.end());
        buf.push_back('\0');
        // The claim: the temporary folder held shared from before the folder is made until
        // the folder's own lock is held (LockScratchRoot). Without it (the folder cannot be
        // opened or is held by another) a sweep may take the new folder before its lock, and
        // the maker, finding it gone, makes another.
        const int iRoot = LockScratchRoot(LOCK_SH);
        if (!::mkdtemp(buf.data())) {
            if (iRoot >= 0) ::close(iRoot);
            return nullptr;
        }
        const std::string sFolder = buf.data();
        const int iLock = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Where flock is refused (a file system without it) a sweep cannot lock the folder
        // either and so never removes it: the file is made there all the same.
        while (iLock >= 0 && ::flock(iLock, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (iRoot >= 0) ::close(iRoot);
        if (iLock < 0) {
            ::rmdir(sFolder.c_str());   // its maker's own, and empty
            continue;
        }
        if (!ScratchFolderHeld(iLock, sFolder)) {
            ::close(iLock);
            continue;
        }
        sPath = sFolder + "/scratch.gdf";
        bMade = sPath.size() <= kDataFilePathMax && pFirst->Create(sPath.c_str()) >= 0;
        ::unlink(sPath.c_str());
        ::rmdir(sFolder.c_str());
        ::close(iLock);
    }
    if (!bMade) return nullptr;
    pair.sRemoved = sPath;
    return pFirst;
}

}  // namespace GMP
