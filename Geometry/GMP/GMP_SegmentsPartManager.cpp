/*
 * Keeps a table of segment parts whose contents live as data objects in a data file, together with
 * running totals and an envelope, so counts, lengths and index lookups need no file access.
 * Inserting, updating or removing a part changes the stored object and then the table and totals,
 * which must stay in step. Managers nest: saving writes the table, then each child as a full
 * record, then the envelope, and loading reads them back in that order. An envelope that was not
 * in the record is rebuilt from the parts when first asked for. The second class ties a manager
 * and its children to a given data file.
 */
#include "GMP_SegmentsPartManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "GMP_SpatialReference.h"

namespace GMP {

namespace {

// Bytes of one table entry in the record: four u32 (id, segment count, size, reserved) and one f64
// length, 4 * 4 + 8 = 24. Save and LoadBounded handle the fields one by one, so this must change
// with them.
constexpr uint32_t kEntrySize = 24;
// Fewest bytes a manager record takes: header, format, total, table size, child count.
constexpr uint32_t kMinRecordSize = 6 + 2 + 8 + 4 + 2;
// Children nest no deeper than this (a record store needs two levels).
constexpr uint32_t kMaxNesting = 256;

// Two undefined lengths count as equal; otherwise the match is exact, with no tolerance.
bool SameLength(double a, double b) { return (IsUndefined(a) && IsUndefined(b)) || a == b; }

StatusT EnsureOpen(DataFileC& oFile) {
    return oFile.IsOpen() ? S_OK : oFile.Open();
}

// Holds only while the position is not past the end, because the subtraction is unsigned.
uint32_t Remaining(const StreamC& oStream) { return oStream.GetLength() - oStream.GetPosition(); }

}  // namespace

// A new manager has a table that is present but empty, with one block reserved, which is also the
// state Clear ends in.
SegmentsPartManagerC::SegmentsPartManagerC() { GrowTable(0); }

SegmentsPartManagerC::~SegmentsPartManagerC() = default;

SegmentsPartManagerC* SegmentsPartManagerC::NewManager() const {
    return new SegmentsPartManagerC();
}

// Makes room for ulMore further entries without changing the entry count. Capacity is counted in
// blocks of ten and one block is always started beyond the full ones: 9 entries plus 1 give 10 /
// 10 + 1 = 2 blocks, or room for 20. A table that already has enough blocks is left alone, and
// blocks are not given back when parts are removed.
StatusT SegmentsPartManagerC::GrowTable(uint32_t ulMore) {
    const uint64_t ullBlocks = (static_cast<uint64_t>(m_aTable.size()) + ulMore) / 10 + 1;
    if (m_bHasTable && m_ulCapacity != 0 && ullBlocks <= m_ulCapacity) return S_OK;
    if (!m_bHasTable) m_aTable.clear();
    try {
        m_aTable.reserve(static_cast<size_t>(ullBlocks * 10));
    } catch (const std::bad_alloc&) {
        // The flag and block count are still the old ones here, so a failed reservation does not
        // claim room that was never obtained.
        return E_OUTOFMEMORY;
    }
    m_bHasTable = true;
    m_ulCapacity = static_cast<uint32_t>(ullBlocks);
    return S_OK;
}

// Compares the tables entry by entry, including part ids, but does not read the stored parts.
// Block counts take part as well, so the way a table grew can matter and not just its entries.
bool SegmentsPartManagerC::IsEqual(const SegmentsPartManagerC* pOther) const {
    if (!pOther) return false;
    if (pOther == this) return true;
    if (!SameLength(m_dTotal, pOther->m_dTotal) || m_ulCapacity != pOther->m_ulCapacity ||
        m_ulSegments != pOther->m_ulSegments || m_bHasTable != pOther->m_bHasTable)
        return false;
    if (!m_bHasTable) return true;
    if (m_aTable.size() != pOther->m_aTable.size()) return false;
    for (size_t i = 0; i < m_aTable.size(); ++i) {
        const SegmentsPartEntryT &a = m_aTable[i], &b = pOther->m_aTable[i];
        // The length is compared by its bytes, so an undefined value matches an identical one,
        // which == would refuse for a NaN.
        if (a.ulId != b.ulId || a.ulCount != b.ulCount || a.ulSize != b.ulSize ||
            a.ulReserved != b.ulReserved || std::memcmp(&a.dLength, &b.dLength, 8) != 0)
            return false;
    }
    return true;
}

double SegmentsPartManagerC::GetTotalLength() const { return m_dTotal; }
DataFileC* SegmentsPartManagerC::GetDataFile() { return GetScratchDataFile(true); }
uint32_t SegmentsPartManagerC::GetSegmentCount() const { return m_ulSegments; }
uint32_t SegmentsPartManagerC::GetPartCount() const {
    return m_bHasTable ? static_cast<uint32_t>(m_aTable.size()) : 0;
}
// Returns 0 both for no segments and for exactly one, so callers must check the segment count
// first.
uint32_t SegmentsPartManagerC::GetLastIndex() const { return m_ulSegments ? m_ulSegments - 1 : 0; }

// Creates an unknown coordinate system on first use, so callers get a non-null reference even if
// none was set.
const RefPtrC<SpatialReferenceC>& SegmentsPartManagerC::GetSpatialReference() {
    if (!m_pRef) m_pRef = new UnknownCoordinateSystemC(3);
    return m_pRef;
}

// Null is ignored and the old reference stays. A new one is passed down the whole tree of children
// and to the envelope, so that all of them agree.
void SegmentsPartManagerC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    m_pRef = pRef;
    for (const RefPtrC<SegmentsPartManagerC>& pChild : m_aChildren)
        if (pChild) pChild->SetSpatialReference(pRef);
    m_oEnvelope.SetSpatialReference(pRef);
}

StatusT SegmentsPartManagerC::GetPartInfo(uint32_t ulPosition, SegmentsPartInfoT& oInfo) const {
    if (!m_bHasTable || ulPosition >= m_aTable.size()) return E_FAIL;
    const SegmentsPartEntryT& e = m_aTable[ulPosition];
    oInfo = {ulPosition, e.ulId, e.ulSize, e.ulReserved, e.ulCount, e.dLength};
    return S_OK;
}

// Linear search by data object id. On failure oInfo does not keep its old content: it holds the
// last entry looked at, if there was one.
StatusT SegmentsPartManagerC::FindPart(uint32_t ulId, SegmentsPartInfoT& oInfo) const {
    for (uint32_t i = 0; i < GetPartCount(); ++i) {
        GetPartInfo(i, oInfo);
        if (oInfo.ulId == ulId) return S_OK;
    }
    return E_FAIL;
}

// Global index of the part's first segment, found by adding the counts before it. With counts 5, 3
// and 4, position 2 gives 8. A position past the end gives the total count.
uint32_t SegmentsPartManagerC::FirstIndexOf(uint32_t ulPosition) const {
    uint64_t ullSum = 0;
    for (uint32_t i = 0; i < ulPosition && i < m_aTable.size(); ++i) ullSum += m_aTable[i].ulCount;
    return static_cast<uint32_t>(ullSum);
}

StatusT SegmentsPartManagerC::ReadStored(DataFileC& oFile, uint32_t ulId, SegmentsPartC& oPart) {
    // Data object ids are signed when loading, so 0 and values that would turn negative in the
    // cast are refused first.
    if (ulId == 0 || ulId > INT32_MAX) return E_FAIL;
    DataObjectC oObject(&oFile);
    if (EnsureOpen(oFile) < 0 || oObject.Load(static_cast<int32_t>(ulId), &oFile) < 0)
        return E_FAIL;
    // The part is emptied, given its full size limit and rewound before the object's bytes are
    // written into it, so nothing of its earlier content mixes with the new image.
    oPart.Clear();
    oPart.SetMaxSize(kDataObjectMaxSize);
    oPart.Seek(0, 0);
    return oObject.WriteTo(oPart);
}

// Writes the whole part as one data object. ulId goes in as the id to store under, 0 for a new
// part, and comes back as the id the object has after saving; on failure it is left as it was.
StatusT SegmentsPartManagerC::StoreInto(DataFileC& oFile, SegmentsPartC& oPart, uint32_t& ulId) {
    if (EnsureOpen(oFile) < 0) return E_FAIL;
    DataObjectC oObject(&oFile, static_cast<int32_t>(ulId));
    // The object reads from the current position, so the part must be rewound for its header to be
    // included.
    oPart.Seek(0, 0);
    if (oObject.ReadFrom(oPart) < 0 || oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
    ulId = static_cast<uint32_t>(oObject.GetId());
    return S_OK;
}

void SegmentsPartManagerC::MergeEnvelope(const EnvelopeC& oEnvelope) {
    if (oEnvelope.IsEmpty()) return;
    // An empty envelope is replaced instead of merged, so the first real one sets the bounds
    // alone.
    if (m_oEnvelope.IsEmpty())
        m_oEnvelope = oEnvelope;
    else
        m_oEnvelope.Merge(oEnvelope);
}

StatusT SegmentsPartManagerC::LoadPart(uint32_t ulPosition, SegmentsPartC& oPart) {
    DataFileC* pFile = GetDataFile();
    if (!pFile || !m_bHasTable || ulPosition >= m_aTable.size()) return E_FAIL;
    const uint32_t ulId = m_aTable[ulPosition].ulId;
    const StatusT hr = ReadStored(*pFile, ulId, oPart);
    if (hr < 0) return hr;
    // The stored image carries neither its own id nor its place in the path, so both are set from
    // the table. UpdatePart later relies on this id to find the entry.
    oPart.SetDataObjectId(ulId);
    oPart.SetFirstIndex(FirstIndexOf(ulPosition));
    oPart.SetSpatialReference(GetSpatialReference());
    oPart.SetModified(false);
    return S_OK;
}

// Finds the part that holds a global segment index by running through the counts. With counts 5, 3
// and 4, index 5 passes the first part (5 is not above 5) and stops at the second (8 is). The
// strict comparison also steps over parts with no segments.
StatusT SegmentsPartManagerC::LoadPartOfSegment(uint32_t ulIndex, SegmentsPartC& oPart) {
    if (ulIndex >= m_ulSegments) return E_FAIL;
    uint64_t ullSum = 0;
    for (uint32_t i = 0; i < GetPartCount(); ++i) {
        ullSum += m_aTable[i].ulCount;
        if (ullSum > ulIndex) return LoadPart(i, oPart);
    }
    return E_FAIL;
}

StatusT SegmentsPartManagerC::AppendPart(SegmentsPartC& oPart) {
    return InsertPart(oPart, GetPartCount());
}

StatusT SegmentsPartManagerC::InsertPart(SegmentsPartC& oPart, uint32_t ulPosition) {
    DataFileC* pFile = GetDataFile();
    if (!pFile) return E_UNEXPECTED;
    uint32_t ulId = 0;
    if (StoreInto(*pFile, oPart, ulId) < 0) return E_FAIL;
    if (ulPosition > GetPartCount()) return E_FAIL;
    StatusT hr = GrowTable(1);
    if (hr < 0) return hr;
    const SegmentsPartEntryT e{ulId, oPart.GetItemCount(), oPart.GetLength(), 0,
                               oPart.GetTotalLength()};
    m_aTable.insert(m_aTable.begin() + ulPosition, e);
    oPart.SetDataObjectId(ulId);
    // Only this part learns its first index. Parts after it have moved up by its segment count,
    // and copies of them already in memory are not adjusted here.
    oPart.SetFirstIndex(FirstIndexOf(ulPosition));
    m_ulSegments += oPart.GetItemCount();
    m_dTotal += oPart.GetTotalLength();
    EnvelopeC oEnvelope;
    if (oPart.GetEnvelope(oEnvelope) >= 0) MergeEnvelope(oEnvelope);
    return S_OK;
}

StatusT SegmentsPartManagerC::UpdatePart(SegmentsPartC& oPart) {
    DataFileC* pFile = GetDataFile();
    if (!pFile) return E_UNEXPECTED;
    SegmentsPartC oStored;
    // The old version must be read before StoreInto overwrites it, since its length is what gets
    // taken out of the running total below.
    if (ReadStored(*pFile, oPart.GetDataObjectId(), oStored) < 0) return E_FAIL;
    SegmentsPartInfoT oInfo;
    if (FindPart(oPart.GetDataObjectId(), oInfo) < 0) return E_FAIL;
    uint32_t ulId = oPart.GetDataObjectId();
    if (StoreInto(*pFile, oPart, ulId) < 0) return E_FAIL;
    // Size and length are rewritten on every update: a part that grew in place with the
    // same segment count would otherwise keep its old size.
    SegmentsPartEntryT& e = m_aTable[oInfo.ulPosition];
    // Uses the old count, so it has to run before the entry is replaced. With 40 segments in all
    // and a part going from 5 to 7, this gives 40 - 5 + 7 = 42.
    m_ulSegments = m_ulSegments - e.ulCount + oPart.GetItemCount();
    e = {ulId, oPart.GetItemCount(), oPart.GetLength(), 0, oPart.GetTotalLength()};
    m_dTotal += oPart.GetTotalLength() - oStored.GetTotalLength();
    EnvelopeC oEnvelope;
    if (oPart.GetEnvelope(oEnvelope) >= 0) MergeEnvelope(oEnvelope);
    return S_OK;
}

StatusT SegmentsPartManagerC::RemovePart(uint32_t ulId) {
    DataFileC* pFile = GetDataFile();
    if (!pFile) return E_UNEXPECTED;
    SegmentsPartInfoT oInfo;
    if (FindPart(ulId, oInfo) < 0) return E_FAIL;
    return RemoveParts(oInfo.ulPosition, 1);
}

StatusT SegmentsPartManagerC::RemoveParts(uint32_t ulPosition, uint32_t ulCount) {
    // The sum is formed in 64 bits, so a huge position plus count cannot wrap round and pass the
    // range check.
    if (ulCount == 0 || static_cast<uint64_t>(ulPosition) + ulCount > GetPartCount())
        return E_INVALIDARG;
    DataFileC* pFile = GetDataFile();
    if (!pFile) return E_UNEXPECTED;
    double dLength = 0.0;
    uint64_t ullSegments = 0;
    for (uint32_t i = 0; i < ulCount; ++i) {
        // The position stays the same on each pass, because erasing an entry moves the next one
        // into its place. The entry is copied since the erase would invalidate a reference.
        const SegmentsPartEntryT e = m_aTable[ulPosition];
        SegmentsPartC oStored;
        // Read before the delete: the length and count to subtract come from the stored part
        // itself.
        if (ReadStored(*pFile, e.ulId, oStored) < 0) return E_FAIL;
        DataObjectC oObject(pFile, static_cast<int32_t>(e.ulId));
        if (oObject.Delete(false) < 0) return E_FAIL;
        m_aTable.erase(m_aTable.begin() + ulPosition);
        dLength += oStored.GetTotalLength();
        ullSegments += oStored.GetItemCount();
    }
    m_dTotal -= dLength;
    // Limited to the current total, so a stored count that disagrees with the table cannot wrap
    // the unsigned number below zero.
    m_ulSegments -= static_cast<uint32_t>(std::min<uint64_t>(ullSegments, m_ulSegments));
    return S_OK;
}

StatusT SegmentsPartManagerC::Clear() {
    if (GetPartCount() > 0) {
        DataFileC* pFile = GetDataFile();
        if (!pFile) return E_UNEXPECTED;
        if (EnsureOpen(*pFile) < 0) return E_FAIL;
        // All data objects are deleted before any member is reset, because the table is the only
        // list of their ids here.
        for (const SegmentsPartEntryT& e : m_aTable) {
            DataObjectC oObject(pFile, static_cast<int32_t>(e.ulId));
            if (e.ulId == 0 || e.ulId > INT32_MAX || oObject.Delete(false) < 0) return E_FAIL;
        }
    }
    SetDirty(true);
    m_oEnvelope.SetEmpty();
    m_bStale = false;
    m_dTotal = 0.0;
    m_ulSegments = 0;
    m_ulCapacity = 0;
    m_aTable.clear();
    // With the flag and block count reset, GrowTable cannot return early and sets up a fresh
    // one-block table.
    m_bHasTable = false;
    return GrowTable(0);
}

// Fails when there are no segments, as there is nothing to bound. A stale envelope is rebuilt by
// loading each part from the data file, which can be slow. The stale flag is cleared only after
// the last part, so a failed rebuild starts again from empty on the next call.
StatusT SegmentsPartManagerC::GetEnvelope(EnvelopeC& oEnvelope) {
    if (m_ulSegments == 0) return E_FAIL;
    if (m_bStale) {
        m_oEnvelope.SetEmpty();
        for (uint32_t i = 0; i < GetPartCount(); ++i) {
            SegmentsPartC oPart;
            if (LoadPart(i, oPart) < 0) return E_FAIL;
            EnvelopeC oPartEnvelope;
            if (oPart.GetEnvelope(oPartEnvelope) >= 0) MergeEnvelope(oPartEnvelope);
        }
        m_bStale = false;
    }
    oEnvelope = m_oEnvelope;
    oEnvelope.SetSpatialReference(GetSpatialReference());
    return S_OK;
}

uint32_t SegmentsPartManagerC::GetChildCount() const {
    return static_cast<uint32_t>(m_aChildren.size());
}

StatusT SegmentsPartManagerC::GetChild(uint32_t ulIndex,
                                       RefPtrC<SegmentsPartManagerC>& pChild) const {
    if (ulIndex >= m_aChildren.size()) return E_INVALIDARG;
    pChild = m_aChildren[ulIndex];
    return S_OK;
}

// The child is shared, not copied, and takes over this manager's spatial reference in place of its
// own.
StatusT SegmentsPartManagerC::AppendChild(const RefPtrC<SegmentsPartManagerC>& pChild) {
    if (!pChild) return E_INVALIDARG;
    m_aChildren.push_back(pChild);
    pChild->SetSpatialReference(GetSpatialReference());
    return S_OK;
}

StatusT SegmentsPartManagerC::CreateChild(RefPtrC<SegmentsPartManagerC>& pChild) {
    pChild = NewManager();
    if (!pChild) return E_FAIL;
    pChild->SetSpatialReference(GetSpatialReference());
    return AppendChild(pChild);
}

// Drops this manager's reference to the child; no data object is deleted by the call itself.
StatusT SegmentsPartManagerC::RemoveChild(uint32_t ulIndex) {
    if (ulIndex >= m_aChildren.size()) return E_INVALIDARG;
    m_aChildren.erase(m_aChildren.begin() + ulIndex);
    return S_OK;
}

StatusT SegmentsPartManagerC::RemoveAllChildren() {
    m_aChildren.clear();
    return S_OK;
}

bool SegmentsPartManagerC::IsDirty() const {
    if (m_bDirty) return true;
    for (const RefPtrC<SegmentsPartManagerC>& pChild : m_aChildren) {
        if (pChild && pChild->IsDirty()) {
            // Remembers a child's change in this manager's own flag, so later calls answer at
            // once. The manager then stays dirty even if that child is saved alone.
            const_cast<SegmentsPartManagerC*>(this)->m_bDirty = 1;
            return true;
        }
    }
    return false;
}

uint32_t SegmentsPartManagerC::GetSizeMax() const {
    // 26 is the 22 bytes of the smallest record plus the 4-byte entry count. Three parts give 26 +
    // 72 = 98, before children and envelope are added.
    uint64_t ullSize = 26 + uint64_t{kEntrySize} * GetPartCount();
    for (const RefPtrC<SegmentsPartManagerC>& pChild : m_aChildren)
        if (pChild) ullSize += pChild->GetSizeMax();
    EnvelopeC oEnvelope;
    // This can load every part if the envelope is stale, so asking for the size is not always
    // cheap.
    if (const_cast<SegmentsPartManagerC*>(this)->GetEnvelope(oEnvelope) < 0) oEnvelope.SetEmpty();
    ullSize += oEnvelope.GetSizeMax();
    return static_cast<uint32_t>(std::min<uint64_t>(ullSize, UINT32_MAX));
}

StatusT SegmentsPartManagerC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    const uint32_t ulCount = GetPartCount();
    // The table size covers the entry count and the entries: 4 + 24 * 3 = 76 for three parts. It
    // is 4, not 0, when there are none, so loading finds an empty table and not a missing one.
    if ((hr = oStream.WriteU16(1)) < 0 || (hr = oStream.WriteF64(m_dTotal)) < 0 ||
        (hr = oStream.WriteU32(4 + kEntrySize * ulCount)) < 0 || (hr = oStream.WriteU32(ulCount)) < 0)
        return hr;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const SegmentsPartEntryT& e = m_aTable[i];
        if ((hr = oStream.WriteU32(e.ulId)) < 0 || (hr = oStream.WriteU32(e.ulCount)) < 0 ||
            (hr = oStream.WriteU32(e.ulSize)) < 0 || (hr = oStream.WriteU32(0)) < 0 ||
            (hr = oStream.WriteF64(e.dLength)) < 0)
            return hr;
    }
    if (bClearDirty) m_bDirty = 0;
    if ((hr = oStream.WriteU16(static_cast<uint16_t>(m_aChildren.size() % 65536))) < 0) return hr;
    for (const RefPtrC<SegmentsPartManagerC>& pChild : m_aChildren)
        if ((hr = pChild->Save(oStream, bNewRecord, bClearDirty)) < 0) return hr;
    EnvelopeC oEnvelope;
    // With no segments an empty envelope is written instead of none, which keeps the record's
    // layout the same.
    if (GetEnvelope(oEnvelope) < 0) oEnvelope.SetEmpty();
    if ((hr = oEnvelope.Save(oStream, bNewRecord, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return S_OK;
}

StatusT SegmentsPartManagerC::Load(StreamC& oStream) { return LoadBounded(oStream, 0); }

// Reads one record and, through itself, its children. The top record has depth 0, so depth 256 is
// still accepted and 257 fails, which bounds the recursion whatever the data says.
StatusT SegmentsPartManagerC::LoadBounded(StreamC& oStream, uint32_t ulDepth) {
    if (ulDepth > kMaxNesting) return E_FAIL;
    uint8_t ucMajor = 0, ucMinor = 0;
    uint32_t ulReserved = 0;
    const uint32_t ulStart = oStream.GetPosition();
    StatusT hr = ReadHeader(oStream, &ucMajor, &ucMinor, &ulReserved);
    if (hr < 0) return E_FAIL;
    uint16_t usFormat = 0;
    double dTotal = 0.0;
    uint32_t ulTableSize = 0;
    if (oStream.ReadU16(usFormat) < 0 || usFormat > 1 || oStream.ReadF64(dTotal) < 0 ||
        oStream.ReadU32(ulTableSize) < 0)
        return E_FAIL;
    // Entries are read into a local table, so a bad header or table fails before this manager's
    // own table and totals are replaced.
    std::vector<SegmentsPartEntryT> aTable;
    bool bHasTable = false;
    if (ulTableSize != 0) {
        uint32_t ulCount = 0;
        if (oStream.ReadU32(ulCount) < 0) return E_FAIL;
        // Checked before anything is allocated: the size must be the count's, and every
        // entry must be in the stream.
        const uint64_t ullBytes = uint64_t{kEntrySize} * ulCount;
        if (ulTableSize != 4 + ullBytes || ullBytes > Remaining(oStream)) return E_FAIL;
        aTable.resize(ulCount);
        for (SegmentsPartEntryT& e : aTable) {
            if (oStream.ReadU32(e.ulId) < 0 || oStream.ReadU32(e.ulCount) < 0 ||
                oStream.ReadU32(e.ulSize) < 0 || oStream.ReadU32(e.ulReserved) < 0 ||
                oStream.ReadF64(e.dLength) < 0)
                return E_FAIL;
        }
        bHasTable = true;
    }
    uint64_t ullSegments = 0;
    for (const SegmentsPartEntryT& e : aTable) ullSegments += e.ulCount;
    // Segment indexes are 32-bit, so a table whose counts add up to more is refused, not cut
    // short.
    if (ullSegments > UINT32_MAX) return E_FAIL;
    m_dTotal = dTotal;
    m_aTable = std::move(aTable);
    m_bHasTable = bHasTable;
    m_ulCapacity = 0;
    if (bHasTable) {
        m_ulCapacity = static_cast<uint32_t>(m_aTable.size() / 10 + 1);
    }
    m_ulSegments = static_cast<uint32_t>(ullSegments);
    m_bDirty = 0;
    // Assumed stale until an envelope is read below. Records with minor version 0 carry none, so
    // theirs is built from the parts on demand.
    m_bStale = true;
    m_aChildren.clear();
    uint16_t usChildren = 0;
    if (oStream.ReadU16(usChildren) < 0) return E_FAIL;
    // Each child needs at least 22 bytes, so a count of 3 with fewer than 66 bytes left is refused
    // before any child is created.
    if (uint64_t{usChildren} * kMinRecordSize > Remaining(oStream)) return E_FAIL;
    for (uint16_t i = 0; i < usChildren; ++i) {
        RefPtrC<SegmentsPartManagerC> pChild;
        // The child is attached and given its spatial reference before its record is read.
        if ((hr = CreateChild(pChild)) < 0) return hr;
        if ((hr = pChild->LoadBounded(oStream, ulDepth + 1)) < 0) return hr;
    }
    if (ucMinor != 0) {
        m_oEnvelope.SetEmpty();
        if ((hr = m_oEnvelope.Load(oStream)) < 0) return hr;
        m_oEnvelope.SetSpatialReference(GetSpatialReference());
        m_bStale = false;
    }
    SetDirty(false);
    // Skipped by what was read: GetSizeMax would rebuild a stale envelope from the parts.
    SkipBy(oStream, ulReserved, oStream.GetPosition() - ulStart);
    return S_OK;
}

// The manager bound to the record store.

SegmentsPartManagerC* SegmentsPartManagerKS7C::NewManager() const {
    return new SegmentsPartManagerKS7C();
}

// Hands the file to all bound children as well, through every level; children of another type are
// passed over. Children added later by CreateChild get the file there, so set it before loading a
// record.
StatusT SegmentsPartManagerKS7C::SetDataFile(DataFileC* pFile) {
    m_pFile = pFile;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pChild;
        if (GetChild(i, pChild) < 0 || !pChild) return E_FAIL;
        if (auto* pBound = dynamic_cast<SegmentsPartManagerKS7C*>(pChild.Get())) {
            const StatusT hr = pBound->SetDataFile(pFile);
            if (hr < 0) return hr;
        }
    }
    return S_OK;
}

// Equality here rests on the key and the data file, not on the table. Two managers without a file
// match if their keys do; if just one has a file they differ.
bool SegmentsPartManagerKS7C::IsEqual(const SegmentsPartManagerC* pOther) const {
    const auto* pBound = dynamic_cast<const SegmentsPartManagerKS7C*>(pOther);
    if (!pBound || pBound->m_ulKey != m_ulKey) return false;
    if (!m_pFile && !pBound->m_pFile) return true;
    if (!m_pFile || !pBound->m_pFile) return false;
    return *m_pFile == *pBound->m_pFile;
}

StatusT SegmentsPartManagerKS7C::CreateChild(RefPtrC<SegmentsPartManagerC>& pChild) {
    RefPtrC<SegmentsPartManagerKS7C> pNew(new SegmentsPartManagerKS7C());
    if (!pNew) return E_FAIL;
    pNew->SetSpatialReference(GetSpatialReference());
    // The child must have its file before it is used, because its parts are read from and stored
    // in the same data file as the parent's.
    pNew->SetDataFile(GetDataFile());
    pChild = pNew;
    return AppendChild(pChild);
}

}  // namespace GMP
