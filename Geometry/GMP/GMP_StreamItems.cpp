/*
 * Stores many records of varying size in a row of size-limited data objects. A part holds
 * consecutive items as a table of offsets and sizes plus the item bytes in its stream base, and
 * passes both to a data object as one image, table first. The manager keeps the ordered list of
 * data object ids with their item counts and finds an item's part by adding up those counts. The
 * collection works on one loaded part, which it writes back when modified before loading another.
 * Items moved out of a full part go to the part behind it or to a new one there, so their order
 * holds.
 */
#include "GMP_StreamItems.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace GMP {

namespace {

// Counts blocks of ten entries, with room to spare: 9 entries give 1 block, 10 give 2.
uint32_t BlocksFor(uint32_t ulCurrent, uint32_t ulAsked) {
    return static_cast<uint32_t>((uint64_t{ulCurrent} + ulAsked) / 10 + 1);
}

// Counts successful image loads over all managers in the process.
uint64_t g_ullPartLoads = 0;

}  // namespace

// ---- part ----

StreamItemsPartC::StreamItemsPartC(uint32_t ulMaxSize)
    : StreamC(ulMaxSize ? ulMaxSize : kDataObjectMaxSize) {
    // Seek refuses to work without a table, so an empty one must exist from the start.
    ResetTable();
}

StreamItemsPartC::~StreamItemsPartC() = default;

// The table is kept in its stored byte order, lowest byte first, so Read can hand it out and
// WriteImage can take it in without converting entries.
uint32_t StreamItemsPartC::Get32(uint32_t at) const {
    const uint8_t* p = m_aTable.data() + at;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StreamItemsPartC::Put32(uint32_t at, uint32_t v) {
    uint8_t* p = m_aTable.data() + at;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ulCount is added to the entries already present. AppendEntry passes n + 1, so at 10 entries it
// asks for 21 and gets 3 blocks, which keeps resizing rare. If memory runs out, the old table and
// capacity remain.
StatusT StreamItemsPartC::GrowTable(uint32_t ulCount) {
    const uint32_t ulBlocks = BlocksFor(m_aTable.empty() ? 0 : GetItemCount(), ulCount);
    if (!m_aTable.empty() && ulBlocks <= m_ulCapacity) return S_OK;
    try {
        const bool bFresh = m_aTable.empty();
        // A block is ten entries of 8 bytes; the 4 extra bytes hold the item count at the front.
        m_aTable.resize(80 * size_t{ulBlocks} + 4);
        if (bFresh) Put32(0, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_ulCapacity = ulBlocks;
    return S_OK;
}

// Leaves one empty block with count 0. If that allocation fails the table stays empty and the part
// counts as having no items.
void StreamItemsPartC::ResetTable() {
    m_aTable.clear();
    m_ulCapacity = 0;
    GrowTable(0);
}

StatusT StreamItemsPartC::SetMaxSize(uint32_t ulMaxSize) { return StreamC::SetMaxSize(ulMaxSize); }

uint32_t StreamItemsPartC::GetItemCount() const { return m_aTable.empty() ? 0 : Get32(0); }

// An empty part answers with its first index, so a caller must check the count or HoldsIndex
// before using the result.
uint32_t StreamItemsPartC::GetLastIndex() const {
    const uint32_t n = GetItemCount();
    return n ? m_ulFirst + n - 1 : m_ulFirst;
}

// The sum is taken in 64 bits so that a part near the top of the index range does not wrap. An
// empty part holds no index.
bool StreamItemsPartC::HoldsIndex(uint32_t i) const {
    return i >= m_ulFirst && uint64_t{i} < uint64_t{m_ulFirst} + GetItemCount();
}

// Length of the whole image, table and data. StreamC::GetLength is the data alone, and the code
// here relies on that difference, so the two calls must not be exchanged.
uint32_t StreamItemsPartC::GetLength() const { return GetTableSize() + StreamC::GetLength(); }

uint32_t StreamItemsPartC::GetFreeSize() const {
    const uint32_t ulLength = GetLength(), ulMax = GetMaxSize();
    return ulLength < ulMax ? ulMax - ulLength : 0;
}

// i counts through the whole collection, not within the part. With first index 20, item 22 has its
// offset at table byte 4 + 8 * 2 = 20 and its size at 24. Offsets count from the start of the
// data, not of the image.
StatusT StreamItemsPartC::GetEntry(uint32_t i, StreamItemEntryT& e) const {
    if (!HoldsIndex(i)) return E_INVALIDARG;
    const uint32_t at = 4 + 8 * (i - m_ulFirst);
    e = {Get32(at), Get32(at + 4)};
    return S_OK;
}

StatusT StreamItemsPartC::SetEntry(uint32_t i, const StreamItemEntryT& e) {
    if (!HoldsIndex(i)) return E_INVALIDARG;
    const uint32_t at = 4 + 8 * (i - m_ulFirst);
    Put32(at, e.ulOffset);
    Put32(at + 4, e.ulSize);
    m_bModified = true;
    return S_OK;
}

// Records an item whose bytes are already in the data. The count is raised last, after the table
// has room and the entry is filled in.
StatusT StreamItemsPartC::AppendEntry(const StreamItemEntryT& e) {
    const uint32_t n = GetItemCount();
    StatusT hr = GrowTable(n + 1);
    if (hr < 0) return hr;
    Put32(4 + 8 * n, e.ulOffset);
    Put32(8 + 8 * n, e.ulSize);
    Put32(0, n + 1);
    m_bModified = true;
    return S_OK;
}

// Closes the gap in the table and nothing more: the data and the offsets of later entries are left
// to RemoveItems. Of 5 entries, removing 2 from slot 1 moves the 2 at slot 3 down to slot 1.
StatusT StreamItemsPartC::RemoveEntries(uint32_t i, uint32_t c) {
    if (c == 0 || !HoldsIndex(i) || uint64_t{i} + c > uint64_t{m_ulFirst} + GetItemCount())
        return E_INVALIDARG;
    const uint32_t n = GetItemCount(), k = i - m_ulFirst;
    uint8_t* t = m_aTable.data() + 4;
    std::memmove(t + 8 * k, t + 8 * (k + c), 8 * size_t{n - k - c});
    Put32(0, n - c);
    return S_OK;
}

// Reads through the image. While the cursor is in the table, one call must take at least the rest
// of the table and may run on into the data; a shorter read fails.
StatusT StreamItemsPartC::Read(void* pTarget, uint32_t ulCount) {
    if (!pTarget) return E_POINTER;
    uint8_t* p = static_cast<uint8_t*>(pTarget);
    if (m_bCursorInTable) {
        const uint32_t r = GetTableSize() - m_ulTableCursor;
        if (ulCount < r || uint64_t{ulCount} > uint64_t{r} + StreamC::GetLength()) return E_FAIL;
        std::memcpy(p, m_aTable.data() + m_ulTableCursor, r);
        // The data follows the table directly, so its own cursor has to start at 0 for the rest of
        // this read.
        if (!StreamC::Seek(0, 0)) return E_UNEXPECTED;
        m_bCursorInTable = false;
        p += r;
        ulCount -= r;
    }
    if (ulCount > StreamC::GetLength()) return E_FAIL;
    return StreamC::Read(p, ulCount) < 0 ? E_FAIL : S_OK;
}

// Replaces the whole content by an image given in one piece. The checks come before the first
// change, so a refused image leaves the part as it was.
StatusT StreamItemsPartC::WriteImage(const uint8_t* src, uint32_t ulCount) {
    const uint32_t ulMax = GetMaxSize();
    if (ulCount < 4 || ulCount > ulMax) return E_INVALIDARG;
    uint32_t n = 0;
    std::memcpy(&n, src, 4);
    n = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16 | uint32_t{src[3]} << 24;
    // Table size for n items: 3 items take 28 bytes. The table must fit in the image and stay
    // below half of the maximum size.
    const uint64_t T = 8 * uint64_t{n} + 4;
    if (T > ulCount || T >= ulMax / 2) return E_INVALIDARG;
    // The entries must describe the item data exactly: each offset the sum of the sizes
    // before it, the sizes adding up to the data's length.
    const uint8_t* e = src + 4;
    // The running sum is the offset the next entry must have: sizes 10, 20 and 5 need offsets 0,
    // 10 and 30, and 35 bytes of data. 64 bits keep huge sizes from wrapping into a match.
    uint64_t ullSum = 0;
    for (uint32_t k = 0; k < n; ++k, e += 8) {
        const uint32_t off = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 |
                             uint32_t{e[3]} << 24;
        const uint32_t size = uint32_t{e[4]} | uint32_t{e[5]} << 8 | uint32_t{e[6]} << 16 |
                              uint32_t{e[7]} << 24;
        if (off != ullSum) return E_INVALIDARG;
        ullSum += size;
    }
    if (ullSum != ulCount - T) return E_INVALIDARG;
    StatusT hr = GrowTable(n);
    if (hr < 0) return hr;
    // The copied bytes include the count, so the part has its new items from here on.
    std::memcpy(m_aTable.data(), src, static_cast<size_t>(T));
    // The base's Clear, because the part's own would also reset the table just copied and the data
    // object id.
    StreamC::Clear();
    m_bCursorInTable = false;
    const uint32_t ulData = ulCount - static_cast<uint32_t>(T);
    if (ulData && StreamC::Write(src + T, ulData) < 0) return E_FAIL;
    return S_OK;
}

// What a write means depends on the cursor. At the image start it is a complete image; inside the
// table it is refused; in the data it is an ordinary write, which is how items saving themselves
// into the part arrive here.
StatusT StreamItemsPartC::Write(const void* pSource, uint32_t ulCount) {
    if (!pSource) return E_POINTER;
    const uint8_t* src = static_cast<const uint8_t*>(pSource);
    if (m_bCursorInTable) {
        if (m_ulTableCursor != 0) return E_FAIL;
        return WriteImage(src, ulCount);
    }
    if (uint64_t{StreamC::GetPosition()} + ulCount > GetMaxSize()) return E_FAIL;
    return StreamC::Write(src, ulCount) < 0 ? E_FAIL : S_OK;
}

// Positions count through the image. With 2 items the table takes 20 bytes, so position 30 is byte
// 10 of the data. One flag tells whether the table cursor or the base's cursor is in force.
uint8_t* StreamItemsPartC::Seek(int32_t lOffset, uint32_t ulOrigin) {
    if (m_aTable.empty()) return nullptr;
    const int64_t T = GetTableSize(), L = StreamC::GetLength(), off = lOffset;
    auto toTable = [&](int64_t p) {
        m_bCursorInTable = true;
        m_ulTableCursor = static_cast<uint32_t>(p);
        return m_aTable.data() + p;
    };
    // The flag changes after the base accepted the position, so a failed seek leaves both cursors
    // as they were.
    auto toData = [&](int64_t p) -> uint8_t* {
        uint8_t* r = StreamC::Seek(static_cast<int32_t>(p), 0);
        if (r) m_bCursorInTable = false;
        return r;
    };
    int64_t target;  // in the image
    switch (ulOrigin) {
        case 0:
            // The position just behind the last byte is refused from this origin; it is reached
            // with origin 2 and offset 0.
            if (off < 0 || off > T + L - 1) return nullptr;
            target = off;
            break;
        case 1: {
            const int64_t p = m_bCursorInTable ? m_ulTableCursor : T + StreamC::GetPosition();
            // A backward step may stay within the data or land exactly on the image start. Other
            // targets in the table are refused.
            if (off < 0 && p + off != 0 && (m_bCursorInTable || p + off < T)) return nullptr;
            if (p + off < 0 || p + off > T + L) return nullptr;
            if (m_bCursorInTable && p + off >= T + L && off > 0) return nullptr;
            target = p + off;
            break;
        }
        case 2:
            if (off > 0 || T + L + off < 0) return nullptr;
            target = T + L + off;
            break;
        default:
            return nullptr;
    }
    // A target equal to T is the first data byte, so an empty part sought to its end is ready for
    // appending data.
    return target < T ? toTable(target) : toData(target - T);
}

// The id goes to 0, which StoreCurrentPart reads as not yet stored. The first index is kept.
StatusT StreamItemsPartC::Clear() {
    m_ulId = 0;
    ResetTable();
    m_bModified = false;
    m_bCursorInTable = false;
    StreamC::Clear();
    return S_OK;
}

// Appends the item's record, then its table entry. The item must write exactly GetSizeMax bytes,
// because the entry is made from that number.
StatusT StreamItemsPartC::AddItem(PersistStreamC& oItem) {
    const uint32_t ulSize = oItem.GetSizeMax();
    if (ulSize == 0) return E_FAIL;
    // The 8 bytes are the new table entry. The separate code lets a caller tell a full part from
    // other failures.
    if (uint64_t{ulSize} + 8 > GetFreeSize()) return GMP_E_NOSPACE;
    const uint32_t ulOffset = StreamC::GetLength();
    if (!StreamC::Seek(0, 2)) return E_FAIL;
    // The base's Seek does not know this flag. If it stayed set, the item's writes would be taken
    // for an image or refused.
    m_bCursorInTable = false;
    // A record of another length than announced would break the table: cut it off.
    if (oItem.Save(*this, true, true) < 0 || StreamC::GetLength() - ulOffset != ulSize) {
        StreamC::SetLength(static_cast<int32_t>(ulOffset), 0);
        StreamC::Seek(0, 2);
        return E_FAIL;
    }
    if (AppendEntry({ulOffset, ulSize}) < 0) return E_FAIL;
    m_bModified = true;
    return S_OK;
}

StatusT StreamItemsPartC::LoadItem(uint32_t i, PersistStreamC& oItem) {
    StreamItemEntryT e;
    if (GetEntry(i, e) < 0) return E_FAIL;
    if (!StreamC::Seek(static_cast<int32_t>(e.ulOffset), 0)) return E_UNEXPECTED;
    m_bCursorInTable = false;
    return oItem.Load(*this);
}

// Cuts the bytes out of the data, then the entries out of the table, and moves later offsets down.
// With sizes 10, 20 and 5, removing the middle item closes a gap of 20 and the last offset goes
// from 30 to 10.
StatusT StreamItemsPartC::RemoveItems(uint32_t i, uint32_t c) {
    const uint32_t n = GetItemCount();
    if (c == 0 || !HoldsIndex(i) || uint64_t{i} + c > uint64_t{m_ulFirst} + n) return E_INVALIDARG;
    if (c == n) {
        // The part stays the same data object, now empty, so that its manager entry
        // still names it.
        const uint32_t ulId = m_ulId;
        Clear();
        m_ulId = ulId;
        m_bModified = true;
        return S_OK;
    }
    StreamItemEntryT first, after;
    if (GetEntry(i, first) < 0) return E_FAIL;
    // The last item has no entry behind it, so its end is the end of the data.
    const bool bToEnd = uint64_t{i} + c == uint64_t{m_ulFirst} + n;
    const uint32_t ulEnd = bToEnd ? StreamC::GetLength()
                                  : (GetEntry(i + c, after) < 0 ? 0 : after.ulOffset);
    if (ulEnd < first.ulOffset || !StreamC::Seek(static_cast<int32_t>(first.ulOffset), 0))
        return E_FAIL;
    m_bCursorInTable = false;
    const uint32_t ulGap = ulEnd - first.ulOffset;
    if (StreamC::RemoveBytes(ulGap) < 0 || RemoveEntries(i, c) < 0) return E_FAIL;
    // After RemoveEntries the index i names the first item behind the gap, so the loop starts
    // there.
    for (uint32_t j = i; HoldsIndex(j); ++j) {
        StreamItemEntryT e;
        GetEntry(j, e);
        e.ulOffset -= ulGap;
        SetEntry(j, e);
    }
    m_bModified = true;
    return S_OK;
}

// Adds the other part's items behind this one's. Sizes are copied and offsets counted again from
// the end of the last own item: after an entry with offset 30 and size 5 the first new one gets
// 35.
StatusT StreamItemsPartC::AppendItemsOf(const StreamItemsPartC& o) {
    if (o.GetLength() > GetFreeSize()) return E_NOTIMPL;
    StreamItemEntryT last;
    const uint32_t ulBase =
        GetItemCount() && GetEntry(GetLastIndex(), last) >= 0 ? last.ulOffset + last.ulSize : 0;
    if (!Seek(0, 2)) return E_FAIL;
    const uint32_t ulData = o.StreamC::GetLength();
    // GetBuffer returns the base's bytes, which are the data without the table.
    if (ulData && Write(o.GetBuffer(), ulData) < 0) return E_FAIL;
    uint32_t ulAt = ulBase;
    for (uint32_t k = 0, n = o.GetItemCount(); k < n; ++k) {
        const uint32_t ulSize = o.Get32(8 + 8 * k);
        if (AppendEntry({ulAt, ulSize}) < 0) return E_FAIL;
        ulAt += ulSize;
    }
    m_bModified = true;
    return S_OK;
}

// Writes the item anew in its old place after fitting the room to its new size. When the part is
// too full, items go to O, and bMoved tells the caller to store O behind this part.
StatusT StreamItemsPartC::ReplaceItem(uint32_t i, PersistStreamC& oItem, StreamItemsPartC& O,
                                      bool& bMoved) {
    bMoved = false;
    const uint32_t ulNew = oItem.GetSizeMax();
    if (ulNew == 0) return E_FAIL;
    StreamItemEntryT e;
    if (GetEntry(i, e) < 0) return E_INVALIDARG;
    if (!Seek(static_cast<int32_t>(GetTableSize() + e.ulOffset), 0)) return E_FAIL;
    // Signed difference: 50 bytes replaced by 30 gives -20, and that many are removed at the
    // item's start. What remains of the old record is overwritten by Save.
    const int64_t d = int64_t{ulNew} - e.ulSize;
    if (d < 0) {
        if (StreamC::RemoveBytes(static_cast<uint32_t>(-d)) < 0) return E_FAIL;
    } else if (d > 0 && d <= GetFreeSize()) {
        if (StreamC::InsertSpace(static_cast<uint32_t>(d)) < 0) return E_FAIL;
    } else if (d > 0) {
        // Overflow: move the shortest run of trailing items whose data exceeds d, or the
        // item itself when no item after it has such a tail.
        const uint32_t L = StreamC::GetLength();
        uint32_t k = 0;
        bool bFound = false;
        // Searches backwards, so the first hit is the shortest tail. With offsets 0, 40, 70 and
        // 90, length 100, i = 0 and d = 25, the last item frees 10, which is too little, and the
        // last two free 30, so k becomes 2.
        for (uint32_t j = GetLastIndex(); j > i && HoldsIndex(j); --j) {
            StreamItemEntryT ej;
            GetEntry(j, ej);
            if (L - ej.ulOffset > d) {
                k = j;
                bFound = true;
                break;
            }
        }
        const bool bItself = !bFound;
        O.Clear();
        O.SetModified(true);
        // The new item goes into O first, and the items behind it follow, which keeps their order.
        // After the removal, index i names the first of those followers.
        if (bItself) {
            if (O.AddItem(oItem) < 0) return E_FAIL;
            if (RemoveItems(i, 1) < 0) return E_FAIL;
            k = i;
        }
        if (HoldsIndex(k)) {
            StreamItemEntryT ek;
            GetEntry(k, ek);
            // Taken before the tail is written: 0, or the size of the replaced item if that
            // already lies in O. The moved offsets are counted from here.
            const uint32_t ulOBase = O.StreamC::GetLength();
            if (!O.Seek(0, 2)) return E_FAIL;
            const uint32_t ulTail = StreamC::GetLength() - ek.ulOffset;
            if (O.Write(GetBuffer() + ek.ulOffset, ulTail) < 0) return E_FAIL;
            const uint32_t ulLast = GetLastIndex();
            for (uint32_t j = k; j <= ulLast; ++j) {
                StreamItemEntryT ej;
                GetEntry(j, ej);
                if (O.AppendEntry({ulOBase + ej.ulOffset - ek.ulOffset, ej.ulSize}) < 0)
                    return E_FAIL;
            }
            if (RemoveItems(k, ulLast - k + 1) < 0) return E_FAIL;
        }
        m_bModified = true;
        bMoved = true;
        // The item already lies in O, so there is nothing left to write in this part.
        if (bItself) return S_OK;
        // Removing the tail moved the cursor and shortened the table, so the position is worked
        // out again. The item's own offset still holds, because the items that left stood behind
        // it.
        if (!Seek(static_cast<int32_t>(GetTableSize() + e.ulOffset), 0)) return E_FAIL;
        if (StreamC::InsertSpace(static_cast<uint32_t>(d)) < 0) return E_FAIL;
    }
    const uint32_t ulStart = StreamC::GetPosition();
    // The position is compared, not the length, because other items may follow this one in the
    // data.
    if (oItem.Save(*this, true, false) < 0 || StreamC::GetPosition() - ulStart != ulNew)
        return E_FAIL;
    if (d != 0) {
        SetEntry(i, {e.ulOffset, ulNew});
        for (uint32_t j = i + 1; HoldsIndex(j); ++j) {
            StreamItemEntryT ej;
            GetEntry(j, ej);
            ej.ulOffset = static_cast<uint32_t>(ej.ulOffset + d);
            SetEntry(j, ej);
        }
    }
    m_bModified = true;
    return S_OK;
}

// ---- manager ----

uint64_t StreamItemsPartManagerC::GetPartLoadCount() { return g_ullPartLoads; }

// Reserves room in blocks of ten. The flag is separate from the list, since a manager can have a
// table with no entries.
void StreamItemsPartManagerC::GrowTable(uint32_t ulCount) {
    const uint32_t ulBlocks = BlocksFor(GetPartCount(), ulCount);
    if (m_bHasTable && ulBlocks <= m_ulCapacity) return;
    m_aParts.reserve(size_t{ulBlocks} * 10);
    m_ulCapacity = ulBlocks;
    m_bHasTable = true;
}

// Compares contents, so two different managers can be equal. Without a table on either side they
// count as equal; otherwise even the capacity must match.
bool StreamItemsPartManagerC::IsEqual(const StreamItemsPartManagerC* o) const {
    if (!o) return false;
    if (o == this) return true;
    if (!m_bHasTable && !o->m_bHasTable) return true;
    return m_ulCapacity == o->m_ulCapacity && m_ulItemCount == o->m_ulItemCount &&
           m_bHasTable == o->m_bHasTable && m_aParts == o->m_aParts;
}

StatusT StreamItemsPartManagerC::GetPartInfo(uint32_t q, StreamItemsPartInfoT& oInfo) const {
    if (q >= GetPartCount()) return E_FAIL;
    oInfo = {q, m_aParts[q].ulId, m_aParts[q].ulCount};
    return S_OK;
}

StatusT StreamItemsPartManagerC::FindPart(uint32_t ulId, StreamItemsPartInfoT& oInfo) const {
    for (uint32_t q = 0; q < GetPartCount(); ++q)
        if (m_aParts[q].ulId == ulId) return GetPartInfo(q, oInfo);
    return E_FAIL;
}

// First indexes are not stored but added up: with counts 10, 5 and 8, part 2 starts at 15.
// Inserting a part or changing a count therefore needs no renumbering.
uint32_t StreamItemsPartManagerC::FirstIndexOf(uint32_t q) const {
    uint32_t ulFirst = 0;
    for (uint32_t k = 0; k < q; ++k) ulFirst += m_aParts[k].ulCount;
    return ulFirst;
}

// The part is rewound to the image start so that its table goes along with the data. The id is
// taken after the new object has been saved.
StatusT StreamItemsPartManagerC::StoreImage(StreamItemsPartC& oPart, uint32_t& ulId) {
    DataObjectC oObject(m_pFile);
    if (!oPart.Seek(0, 0) || oObject.ReadFrom(oPart) < 0) return E_FAIL;
    if (oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
    ulId = static_cast<uint32_t>(oObject.GetId());
    return S_OK;
}

// Needs m_pFile set, which both callers check. The maximum is raised first so that the part's
// earlier limit does not refuse the image, and the seek to 0 makes Write treat the incoming bytes
// as an image.
StatusT StreamItemsPartManagerC::LoadImage(uint32_t ulId, StreamItemsPartC& oPart) {
    DataObjectC oObject;
    if (m_pFile->LoadObject(static_cast<int32_t>(ulId), oObject) < 0) return E_FAIL;
    oPart.SetMaxSize(kDataObjectMaxSize);
    if (!oPart.Seek(0, 0)) return E_FAIL;
    StatusT hr = oObject.WriteTo(oPart);
    if (hr < 0) return hr;
    ++g_ullPartLoads;
    return S_OK;
}

StatusT StreamItemsPartManagerC::LoadPart(uint32_t q, StreamItemsPartC& oPart) {
    if (!m_pFile || q >= GetPartCount()) return E_FAIL;
    StatusT hr = LoadImage(m_aParts[q].ulId, oPart);
    if (hr < 0) return hr;
    // The image does not contain the id or the first index, so they are set from the manager's
    // list.
    oPart.SetDataObjectId(m_aParts[q].ulId);
    oPart.SetFirstIndex(FirstIndexOf(q));
    oPart.SetModified(false);
    return S_OK;
}

StatusT StreamItemsPartManagerC::LoadPartOfItem(uint32_t i, StreamItemsPartC& oPart) {
    if (i >= m_ulItemCount) return E_FAIL;
    if (!m_pFile) return E_UNEXPECTED;
    // Walks to the part that holds i. With counts 10, 5 and 8, item 12 passes the first part and
    // stops in the second, as 12 - 10 = 2 is below 5. Parts without items are passed over, and
    // ulFirst does not exceed i, so the subtraction cannot wrap.
    uint32_t q = 0, ulFirst = 0;
    while (q < GetPartCount() && i - ulFirst >= m_aParts[q].ulCount) ulFirst += m_aParts[q++].ulCount;
    if (q == GetPartCount()) return E_FAIL;
    // If the load then fails, the part is empty and holds no index, so stale items are not taken
    // for the wanted ones.
    oPart.Clear();
    if (LoadImage(m_aParts[q].ulId, oPart) < 0) return E_FAIL;
    oPart.SetDataObjectId(m_aParts[q].ulId);
    oPart.SetFirstIndex(ulFirst);
    oPart.SetModified(false);
    return S_OK;
}

StatusT StreamItemsPartManagerC::AppendPart(StreamItemsPartC& oPart) {
    return InsertPart(GetPartCount(), oPart);
}

// Writes the part as a new data object and enters it at position q. Parts behind it move up by n
// items through the sums of FirstIndexOf.
StatusT StreamItemsPartManagerC::InsertPart(uint32_t q, StreamItemsPartC& oPart) {
    if (!m_pFile) return E_UNEXPECTED;
    // Checked before the data object is written, so that no object is left unreferenced.
    if (q > GetPartCount()) return E_FAIL;
    const uint32_t n = oPart.GetItemCount();
    if (uint64_t{m_ulItemCount} + n > UINT32_MAX) return E_FAIL;
    uint32_t ulId = 0;
    if (StoreImage(oPart, ulId) < 0) return E_FAIL;
    try {
        GrowTable(GetPartCount() + 1);
        m_aParts.insert(m_aParts.begin() + q, EntryT{ulId, n});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    oPart.SetDataObjectId(ulId);
    oPart.SetFirstIndex(FirstIndexOf(q));
    m_ulItemCount += n;
    return S_OK;
}

// Overwrites the data object under its old id, so the part keeps its place in the list. The old
// image is unpacked first, since its item count tells whether the list has to change.
StatusT StreamItemsPartManagerC::UpdatePart(StreamItemsPartC& oPart) {
    if (!m_pFile) return E_UNEXPECTED;
    DataObjectC oObject;
    if (m_pFile->LoadObject(static_cast<int32_t>(oPart.GetDataObjectId()), oObject) < 0)
        return E_FAIL;
    StreamItemsPartC oOld;
    if (oObject.WriteTo(oOld) < 0) return E_FAIL;
    if (!oPart.Seek(0, 0) || oObject.ReadFrom(oPart) < 0 || oObject.Save(nullptr, nullptr) < 0)
        return E_FAIL;
    const uint32_t ulOld = oOld.GetItemCount(), ulNew = oPart.GetItemCount();
    if (ulOld != ulNew) {
        auto it = std::find_if(m_aParts.begin(), m_aParts.end(), [&](const EntryT& e) {
            return e.ulId == oPart.GetDataObjectId();
        });
        if (it == m_aParts.end()) return E_FAIL;
        // The total swaps the old count for the new one: 100 items with a part going from 10 to 7
        // gives 97.
        m_ulItemCount = m_ulItemCount - it->ulCount + ulNew;
        it->ulCount = ulNew;
    }
    return S_OK;
}

// The ids in the list belong to one data file, so the file cannot be changed once there are parts.
StatusT StreamItemsPartManagerC::SetDataFile(DataFileC* pFile) {
    if (!m_aParts.empty()) return E_FAIL;
    m_pFile = pFile;
    return S_OK;
}

// Writes the list of ids and counts, not the items. The size field covers the count and the
// entries: 3 parts give 28.
StatusT StreamItemsPartManagerC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    const uint32_t m = GetPartCount();
    if (oStream.WriteU16(1) < 0 || oStream.WriteU32(8 * m + 4) < 0 || oStream.WriteU32(m) < 0)
        return E_FAIL;
    for (const EntryT& e : m_aParts)
        if (oStream.WriteU32(e.ulId) < 0 || oStream.WriteU32(e.ulCount) < 0) return E_FAIL;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT StreamItemsPartManagerC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeader(oStream, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    uint16_t usFormat = 0;
    uint32_t ulTableSize = 0;
    if ((hr = oStream.ReadU16(usFormat)) < 0) return hr;
    if (static_cast<int16_t>(usFormat) > 1) return E_FAIL;
    if ((hr = oStream.ReadU32(ulTableSize)) < 0) return hr;
    // Entries are read into a local list and swapped in after the last check, so a failed load
    // leaves the present list in place.
    std::vector<EntryT> aParts;
    uint64_t ullItems = 0;
    // A size of 0 means no table; then not even a count follows.
    if (ulTableSize != 0) {
        uint32_t m = 0;
        if ((hr = oStream.ReadU32(m)) < 0) return hr;
        // The table must be exactly the entries of its count, and all of them in the record.
        const uint64_t ullEntries = 8 * uint64_t{m};
        if (ulTableSize != ullEntries + 4) return E_FAIL;
        // Checked before resize, so a wrong count cannot ask for far more memory than the stream
        // could fill.
        if (ullEntries > uint64_t{oStream.GetLength()} - oStream.GetPosition()) return E_FAIL;
        try {
            aParts.resize(m);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (EntryT& e : aParts) {
            if (oStream.ReadU32(e.ulId) < 0 || oStream.ReadU32(e.ulCount) < 0) return E_FAIL;
            ullItems += e.ulCount;
        }
        if (ullItems > UINT32_MAX) return E_FAIL;
    }
    m_aParts.swap(aParts);
    m_bHasTable = ulTableSize != 0;
    m_ulCapacity = 0;
    if (m_bHasTable) {
        // The capacity is not stored but worked out again: 23 parts give 3 blocks, room for 30.
        m_ulCapacity = BlocksFor(0, GetPartCount());
        m_aParts.reserve(size_t{m_ulCapacity} * 10);
    }
    m_ulItemCount = static_cast<uint32_t>(ullItems);
    SetDirty(false);
    SkipRest(oStream, ulReserved);
    return S_OK;
}

// ---- collection ----

StreamItemCollectionC::StreamItemCollectionC() { m_oPart.SetMaxSize(m_oManager.GetMaxPartSize()); }

StreamItemCollectionC::~StreamItemCollectionC() = default;

StatusT StreamItemCollectionC::GetItem(uint32_t i, PersistStreamC& oItem) {
    if (SelectPart(i) < 0) return E_FAIL;
    return m_oPart.LoadItem(i, oItem);
}

// Makes the part with item i the current one. The old part is stored first because loading
// overwrites it; if storing fails, it stays loaded with its changes.
StatusT StreamItemCollectionC::SelectPart(uint32_t i) {
    if (m_oPart.HoldsIndex(i)) return S_OK;
    StatusT hr = StoreCurrentPart();
    if (hr < 0) return hr;
    return m_oManager.LoadPartOfItem(i, m_oPart);
}

// Returns 1, which is not an error, when there is nothing to store, so callers must test for
// values below 0 and not for S_OK. An id of 0 means the part is new and goes to the end of the
// list.
StatusT StreamItemCollectionC::StoreCurrentPart() {
    if (!m_oPart.IsModified()) return 1;
    StatusT hr = m_oPart.GetDataObjectId() == 0 ? m_oManager.AppendPart(m_oPart)
                                                : m_oManager.UpdatePart(m_oPart);
    // Cleared after success, so that changes which could not be stored are tried again next time.
    if (hr >= 0) m_oPart.SetModified(false);
    return hr;
}

StatusT StreamItemCollectionC::ReplaceItem(uint32_t i, PersistStreamC& oItem) {
    if (SelectPart(i) < 0) return E_FAIL;
    StreamItemsPartC oOverflow(m_oManager.GetMaxPartSize());
    bool bMoved = false;
    if (m_oPart.ReplaceItem(i, oItem, oOverflow, bMoved) < 0) return E_FAIL;
    if (bMoved && StoreOverflow(oOverflow) < 0) return E_FAIL;
    m_bDirty = true;
    return S_OK;
}

// Places the moved items directly behind the current part: as a new last part, merged into the
// front of the next part, or as a new part between the two.
StatusT StreamItemCollectionC::StoreOverflow(StreamItemsPartC& O) {
    // Comes first because a new part gets its id here, and FindPart needs that id to give its
    // position.
    if (StoreCurrentPart() < 0) return E_FAIL;
    StreamItemsPartInfoT oInfo;
    if (m_oManager.FindPart(m_oPart.GetDataObjectId(), oInfo) < 0) return E_FAIL;
    StatusT hr;
    if (oInfo.ulPosition + 1 == m_oManager.GetPartCount()) {
        hr = m_oManager.AppendPart(O);
    } else {
        StreamItemsPartC oNext;
        if (m_oManager.LoadPart(oInfo.ulPosition + 1, oNext) < 0) return E_FAIL;
        if (oNext.GetMaxSize() - std::min(oNext.GetMaxSize(), oNext.GetLength()) < O.GetLength()) {
            hr = m_oManager.InsertPart(oInfo.ulPosition + 1, O);
        } else {
            // O takes over the next part's data object and adds that part's items behind its own,
            // so UpdatePart rewrites it in place and corrects its count.
            O.SetDataObjectId(oNext.GetDataObjectId());
            hr = O.AppendItemsOf(oNext);
            if (hr >= 0) hr = m_oManager.UpdatePart(O);
        }
    }
    return hr < 0 ? E_FAIL : S_OK;
}

// With an equal manager, storing the current part is enough, and the result may then be 1.
StatusT StreamItemCollectionC::SaveTo(StreamItemsPartManagerC* pManager) {
    if (!pManager) return E_INVALIDARG;
    if (m_oManager.IsEqual(pManager)) return StoreCurrentPart();
    // Another manager: it must be empty; every part is copied into it in order.
    if (pManager->GetPartCount() != 0) return E_FAIL;
    if (m_ulCount == 0) return S_OK;
    // The parts are copied from the data file, so changes held in the current part must be written
    // there first.
    if (StoreCurrentPart() < 0) return E_FAIL;
    StreamItemsPartC oScratch(m_oManager.GetMaxPartSize());
    for (uint32_t q = 0; q < m_oManager.GetPartCount(); ++q) {
        // AppendPart writes the scratch part as a new object of the target's file and gives it
        // that id; the next LoadPart sets id and first index again.
        if (m_oManager.LoadPart(q, oScratch) < 0 || pManager->AppendPart(oScratch) < 0)
            return E_FAIL;
    }
    return S_OK;
}

}  // namespace GMP
