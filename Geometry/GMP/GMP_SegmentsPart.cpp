/*
 * Packs a run of consecutive path segments into one bounded byte image and edits it in place. The
 * image is a 56-byte header, a table of 13-byte items (offset, type, length) and the segment data,
 * where neighbours share one stored vertex: vertex, record, vertex, record, last vertex. Header
 * and items live in a byte array, the data in the base stream; the part's own length, seek, read
 * and write calls present both as one stream. Edits decode segments with CreateSegment, rewrite
 * the bytes around the change, then correct offsets, total length and bounds. When an insert does
 * not fit, the tail moves to an overflow part.
 */
#include "GMP_SegmentsPart.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "GMP_Bloss.h"
#include "GMP_CircularArc.h"
#include "GMP_Clothoid.h"
#include "GMP_DataFile.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Parabola2.h"
#include "GMP_Parabola3.h"
#include "GMP_SpatialReference.h"

namespace GMP {

namespace {

using BytesT = std::vector<uint8_t>;

// Numbers are stored low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
// 01. GetU32 is the exact reverse, so the two must change together.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
// The bits travel through an integer by memcpy, so the value comes back bit for bit from GetF64,
// including the mark for an undefined bound.
void PutF64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
double GetF64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// The stored form of a vertex (flag byte and the present fields).
StatusT VertexBytes(const Point3DC& oPoint, BytesT& aOut) {
    // The caller's point is const, so a copy is saved. The result's size depends on which fields
    // are present, which is why callers measure aOut instead of assuming a fixed vertex size.
    Point3DC oCopy(oPoint);
    StreamC oStream(64);
    const StatusT hr = static_cast<VertexC&>(oCopy).Save(oStream, false);
    if (hr < 0) return hr;
    aOut.assign(oStream.GetBuffer(), oStream.GetBuffer() + oStream.GetLength());
    return S_OK;
}

// A segment's own record, written as a new record without touching its dirty flag.
StatusT RecordBytes(const SegmentC& oSegment, BytesT& aOut) {
    RefPtrC<SegmentC> pCopy(oSegment.Clone());
    if (!pCopy) return E_OUTOFMEMORY;
    StreamC oStream(kDataObjectMaxSize);
    const StatusT hr = pCopy->Save(oStream, true, false);
    if (hr < 0) return hr;
    aOut.assign(oStream.GetBuffer(), oStream.GetBuffer() + oStream.GetLength());
    return S_OK;
}

// Moves a segment's start point and brings kinds that derive their stored fields from the
// end points (the arc's centre) up to date, so that record, length and envelope agree.
StatusT MoveStart(SegmentC& oSegment, const Point3DC& oPoint) {
    Point3DC oCopy(oPoint);
    oCopy.SetSpatialReference(oSegment.GetSpatialReferenceRef());
    StatusT hr = oSegment.SetStartPoint(oCopy);
    if (hr < 0) return hr;
    if (auto* pArc = dynamic_cast<CircularArcC*>(&oSegment)) hr = pArc->EnsureCalculated();
    return hr;
}

void Append(BytesT& a, const BytesT& b) { a.insert(a.end(), b.begin(), b.end()); }

// Only XY bounds are kept in the header, so an envelope without an XY box counts as empty here.
bool EnvelopeIsEmpty(const EnvelopeC& o) { return o.IsEmpty() || !o.HasXYBox(); }

}  // namespace

// Guards both what AddSegment accepts and the type bytes read from an image. The range test relies
// on the type values from GMP_LINE to GMP_MULTIPOINTCURVE being contiguous. A type accepted here
// also needs a case in NewSegmentOfType, or it could be stored but not decoded.
bool IsStoredSegmentType(uint32_t ulType) {
    return (ulType >= GMP_LINE && ulType <= GMP_MULTIPOINTCURVE) || ulType == GMP_BLOSS;
}

// Returns a new, empty segment that the caller must take ownership of, or null for a type that is
// not stored.
SegmentC* NewSegmentOfType(uint32_t ulType) {
    switch (ulType) {
        case GMP_LINE: return new LineC();
        case GMP_CIRCULARARC: return new CircularArcC();
        case GMP_MULTIPOINTCURVE: return new MultipointCurveC();
        case GMP_PARABOLA2: return new Parabola2C();
        case GMP_CLOTHOID: return new ClothoidC();
        case GMP_PARABOLA3: return new Parabola3C();
        case GMP_BLOSS: return new BlossC();
        default: return nullptr;
    }
}

// The working values of a part. The count, last vertex size, total and bounds exist twice, here
// and as bytes in aHead; the fields lead, and StoreHeader must follow a change to them or the
// image goes stale.
struct SegmentsPartC::StateT {
    uint32_t ulId = 0;
    // Path index of the first segment. Public methods take path indices and subtract this to get a
    // table position. It is not part of the byte image.
    uint32_t ulFirst = 0;
    uint32_t ulCapacity = 0;  // blocks of 10 items
    BytesT aHead;             // 56 + 130 x capacity bytes
    // The part's cursor: inside the header-and-item area at ulHeadPos, or (bInHead clear)
    // at the stream's cursor in the segment data.
    bool bInHead = true;
    // Meaningful only while bInHead is set.
    uint32_t ulHeadPos = 0;
    uint8_t bModified = 0;
    uint32_t ulCount = 0;
    // Size in bytes of the vertex that ends the data. It locates the start vertex of the next
    // segment to be appended and the end of the last record.
    uint32_t ulLastVertexSize = 0;
    double dTotal = 0.0;
    // Min x, min y, max x, max y; undefined while no segment has contributed an envelope.
    double adBounds[4] = {kUndefined, kUndefined, kUndefined, kUndefined};
    RefPtrC<SpatialReferenceC> pRef;
};

// A size of 0 selects the default maximum. The state is allocated without throwing, so it can be
// null: public methods test for that, while private helpers such as StoreHeader and GrowItems rely
// on the caller having done so. The head starts with one block, 56 + 130 = 186 bytes.
SegmentsPartC::SegmentsPartC(uint32_t ulMaxSize)
    : StreamC(ulMaxSize ? ulMaxSize : kDataObjectMaxSize), m_pPart(new (std::nothrow) StateT) {
    if (!m_pPart) return;
    m_pPart->aHead.assign(kSegmentsPartHeaderSize + 130, 0);
    m_pPart->ulCapacity = 1;
    StoreHeader();
}

SegmentsPartC::~SegmentsPartC() = default;

// Copies identity, items, data, maximum size and cursor. If either side has no state, the target
// stays as it was.
SegmentsPartC& SegmentsPartC::operator=(const SegmentsPartC& o) {
    if (this == &o || !m_pPart || !o.m_pPart) return *this;
    const StateT& s = *o.m_pPart;
    StateT& t = *m_pPart;
    t.ulId = s.ulId;
    t.bModified = s.bModified;
    t.ulCount = s.ulCount;
    t.ulLastVertexSize = s.ulLastVertexSize;
    t.dTotal = s.dTotal;
    std::copy(std::begin(s.adBounds), std::end(s.adBounds), t.adBounds);
    t.pRef = s.pRef;
    t.ulCapacity = s.ulCapacity;
    t.ulFirst = s.ulFirst;
    t.aHead = s.aHead;
    // The old data goes before the maximum size is taken over, so the new limit applies to an
    // empty stream and the copied bytes are then written under it.
    StreamC::Clear();
    StreamC::SetMaxSize(o.StreamC::GetMaxSize());
    if (o.DataLength()) StreamC::Write(o.StreamC::GetBuffer(), o.DataLength());
    if (s.bInHead) {
        t.bInHead = true;
        t.ulHeadPos = s.ulHeadPos;
    } else {
        t.bInHead = false;
        StreamC::Seek(static_cast<int32_t>(o.StreamC::GetPosition()), 0);
    }
    return *this;
}

// Counts the items in use, not the allocated capacity: two items give 56 + 26 = 82 bytes although
// the array holds at least 186.
uint32_t SegmentsPartC::HeadSize() const {
    return m_pPart ? kSegmentsPartHeaderSize + kSegmentsPartItemSize * m_pPart->ulCount
                   : kSegmentsPartHeaderSize;
}
uint32_t SegmentsPartC::DataLength() const { return StreamC::GetLength(); }

// Writes the count at 0, the last vertex size at 4, the total at 8, the bounds from 16 to 47 and
// zero in the last 8 bytes. It does not set the modified flag.
void SegmentsPartC::StoreHeader() {
    StateT& s = *m_pPart;
    uint8_t* p = s.aHead.data();
    PutU32(p, s.ulCount);
    PutU32(p + 4, s.ulLastVertexSize);
    PutF64(p + 8, s.dTotal);
    for (int i = 0; i < 4; ++i) PutF64(p + 16 + 8 * i, s.adBounds[i]);
    PutF64(p + 48, 0.0);
}

void SegmentsPartC::ResetHeader() {
    StateT& s = *m_pPart;
    s.ulCount = 0;
    s.ulLastVertexSize = 0;
    s.dTotal = 0.0;
    for (double& d : s.adBounds) d = kUndefined;
}

// Makes room for ulMore further items without changing the count. The division always leaves at
// least one spare slot: 9 items plus 1 gives 10 / 10 + 1 = 2 blocks, 316 bytes. The array is not
// shrunk here. A resize can move it, so pointers into aHead must be taken afterwards.
StatusT SegmentsPartC::GrowItems(uint32_t ulMore) {
    StateT& s = *m_pPart;
    const uint64_t ullBlocks = (static_cast<uint64_t>(s.ulCount) + ulMore) / 10 + 1;
    if (!s.aHead.empty() && ullBlocks <= s.ulCapacity) return S_OK;
    const uint64_t ullSize = 130 * ullBlocks + kSegmentsPartHeaderSize;
    // The constant 186 is the size of a one-block head, so one block is allowed however small the
    // maximum size is.
    if (ullSize > 2ull * StreamC::GetMaxSize() + 186) return E_OUTOFMEMORY;
    try {
        s.aHead.resize(static_cast<size_t>(ullSize), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    s.ulCapacity = static_cast<uint32_t>(ullBlocks);
    return S_OK;
}

// Packs an item into 13 bytes: offset at 0, type at 4, length at 5. The length is unaligned, hence
// the byte-wise helpers. Neither the position nor the capacity is checked, and the modified flag
// is left to the caller.
void SegmentsPartC::PutItem(uint32_t ulPos, const SegmentsPartItemT& oItem) {
    uint8_t* p = m_pPart->aHead.data() + kSegmentsPartHeaderSize + kSegmentsPartItemSize * ulPos;
    PutU32(p, oItem.ulOffset);
    p[4] = oItem.ucType;
    PutF64(p + 5, oItem.dLength);
}

SegmentsPartItemT SegmentsPartC::ItemAt(uint32_t ulPos) const {
    const uint8_t* p =
        m_pPart->aHead.data() + kSegmentsPartHeaderSize + kSegmentsPartItemSize * ulPos;
    SegmentsPartItemT o;
    o.ulOffset = GetU32(p);
    o.ucType = p[4];
    o.dLength = GetF64(p + 5);
    return o;
}

// Opens a gap at ulPos, which may equal the count to append. Only the table changes: offsets of
// later items, the total and the bounds remain the caller's work.
StatusT SegmentsPartC::InsertItem(uint32_t ulPos, const SegmentsPartItemT& oItem) {
    const StatusT hr = GrowItems(1);
    if (hr < 0) return hr;
    StateT& s = *m_pPart;
    uint8_t* p = s.aHead.data() + kSegmentsPartHeaderSize;
    // The ranges overlap, so this must be memmove. The count is raised only after the move because
    // it gives the number of items behind the gap.
    std::memmove(p + kSegmentsPartItemSize * (ulPos + 1), p + kSegmentsPartItemSize * ulPos,
                 kSegmentsPartItemSize * (s.ulCount - ulPos));
    PutItem(ulPos, oItem);
    ++s.ulCount;
    StoreHeader();
    s.bModified = 1;
    return S_OK;
}

// Closes the gap in the table only; segment data and the offsets of the items behind the gap must
// be corrected by the caller. The range must lie inside the table.
void SegmentsPartC::EraseItems(uint32_t ulPos, uint32_t ulCount) {
    StateT& s = *m_pPart;
    uint8_t* p = s.aHead.data() + kSegmentsPartHeaderSize;
    std::memmove(p + kSegmentsPartItemSize * ulPos, p + kSegmentsPartItemSize * (ulPos + ulCount),
                 kSegmentsPartItemSize * (s.ulCount - ulPos - ulCount));
    s.ulCount -= ulCount;
    // With the count already lowered, this clears the slots that fell free at the end, so no old
    // items stay behind the table.
    std::memset(p + kSegmentsPartItemSize * s.ulCount, 0, kSegmentsPartItemSize * ulCount);
    StoreHeader();
    s.bModified = 1;
}

// Replaces ulOldSize bytes of segment data at ulOffset by the given bytes; the stream's
// cursor ends behind them.
StatusT SegmentsPartC::ReplaceData(uint32_t ulOffset, uint32_t ulOldSize, const uint8_t* pBytes,
                                   uint32_t ulNewSize) {
    // Works on data offsets, not on positions in the whole image. The sum is taken in 64 bits so
    // that it cannot wrap. Items are not touched: after a change of size the caller must shift the
    // offsets behind the replaced range.
    if (static_cast<uint64_t>(ulOffset) + ulOldSize > DataLength()) return E_FAIL;
    if (!StreamC::Seek(static_cast<int32_t>(ulOffset), 0)) return E_FAIL;
    if (ulNewSize > ulOldSize) {
        if (StreamC::InsertSpace(ulNewSize - ulOldSize) < 0) return E_FAIL;
    } else if (ulNewSize < ulOldSize) {
        if (StreamC::RemoveBytes(ulOldSize - ulNewSize) < 0) return E_FAIL;
    }
    if (ulNewSize && StreamC::Write(pBytes, ulNewSize) < 0) return E_FAIL;
    m_pPart->bInHead = false;
    m_pPart->bModified = 1;
    return S_OK;
}

// Reads through a second stream laid over the rest of the buffer, so the part's own cursor does
// not move. On request it returns the number of bytes the vertex took, since that size varies.
StatusT SegmentsPartC::ReadVertexAt(uint32_t ulOffset, Point3DC& oPoint,
                                    uint32_t* pulSize) const {
    const uint32_t ulLength = DataLength();
    if (ulOffset >= ulLength) return E_FAIL;
    StreamC oView(const_cast<uint8_t*>(StreamC::GetBuffer()) + ulOffset, ulLength - ulOffset,
                  false);
    if (static_cast<VertexC&>(oPoint).Load(oView) < 0) return E_FAIL;
    if (pulSize) *pulSize = oView.GetPosition();
    return S_OK;
}

// The offset just behind the record of the segment at position ulPos.
StatusT SegmentsPartC::RecordEnd(uint32_t ulPos, uint32_t& ulEnd) const {
    uint32_t ulSize = 0;
    Point3DC oPoint;
    const uint32_t ulOffset = ItemAt(ulPos).ulOffset;
    if (ReadVertexAt(ulOffset, oPoint, &ulSize) < 0) return E_FAIL;
    // An item's offset points at its start vertex, which is also the end vertex of the segment
    // before. The record therefore ends where the next item begins, or, for the last segment,
    // where the last vertex begins. The final test refuses a table in which that end lies before
    // the end of the start vertex.
    if (ulPos + 1 < m_pPart->ulCount) {
        ulEnd = ItemAt(ulPos + 1).ulOffset;
    } else {
        if (m_pPart->ulLastVertexSize > DataLength()) return E_FAIL;
        ulEnd = DataLength() - m_pPart->ulLastVertexSize;
    }
    return ulEnd >= ulOffset + ulSize ? S_OK : E_FAIL;
}

uint32_t SegmentsPartC::GetLength() const { return HeadSize() + DataLength(); }

// The maximum size covers header, items and data together, while the base stream counts only the
// data. Checks for room must therefore use this value. It is 0, not a wrapped number, when the
// part is already over its limit.
uint32_t SegmentsPartC::GetFreeSize() const {
    const uint32_t ulMax = StreamC::GetMaxSize();
    const uint32_t ulLength = GetLength();
    return ulLength >= ulMax ? 0 : ulMax - ulLength;
}

StatusT SegmentsPartC::SetMaxSize(uint32_t ulMaxSize) {
    // The cursor is saved and set again because the base call may rebuild the buffer.
    const uint32_t ulPos = StreamC::GetPosition();
    const StatusT hr = StreamC::SetMaxSize(ulMaxSize);
    if (StreamC::GetBuffer() && ulPos <= DataLength()) StreamC::Seek(static_cast<int32_t>(ulPos), 0);
    return hr;
}

void SegmentsPartC::OnBufferMoved() {
    // The part's cursor is an offset (or the stream's own cursor): nothing points into
    // the moved buffer.
}

bool SegmentsPartC::IsModified() const { return m_pPart && m_pPart->bModified; }

// Returns the flag just given, not the previous one.
bool SegmentsPartC::SetModified(bool bFlag) {
    if (m_pPart) m_pPart->bModified = bFlag ? 1 : 0;
    return bFlag;
}

// Empties the part and drops its id, first index and modified flag, but keeps the spatial
// reference. Callers that need the part to keep its place must save id and index first, as
// RemoveRun does.
StatusT SegmentsPartC::Clear() {
    if (!m_pPart) return E_UNEXPECTED;
    StateT& s = *m_pPart;
    s.ulId = 0;
    s.ulFirst = 0;
    s.aHead.assign(kSegmentsPartHeaderSize + 130, 0);
    s.ulCapacity = 1;
    ResetHeader();
    StoreHeader();
    s.bInHead = true;
    s.ulHeadPos = 0;
    s.bModified = 0;
    return StreamC::Clear();
}

// Positions run over the head and then the data as if they were contiguous, and the result points
// into whichever buffer holds the target. A failed call returns null and leaves bInHead and
// ulHeadPos unchanged.
uint8_t* SegmentsPartC::Seek(int32_t lOffset, uint32_t ulOrigin) {
    if (!m_pPart) return nullptr;
    StateT& s = *m_pPart;
    const int64_t llHead = HeadSize();
    const int64_t llLength = static_cast<int64_t>(GetLength());
    int64_t llTarget;
    if (ulOrigin == 0) {
        if (lOffset < 0 || lOffset > llLength - 1) return nullptr;
        llTarget = lOffset;
    } else if (ulOrigin == 1) {
        const int64_t llPos = s.bInHead ? s.ulHeadPos : llHead + StreamC::GetPosition();
        llTarget = llPos + lOffset;
        if (lOffset < 0) {
            // Moving back works within the data, or exactly to 0. With an 82-byte head and data
            // position 10 (overall 92), -5 reaches 87, -92 reaches 0, but -20 would land at 72
            // inside the head and is refused. From inside the head, 0 is the only target for a
            // move back.
            if (llTarget != 0 && (s.bInHead || llTarget < llHead)) return nullptr;
        } else if (llTarget >= llLength) {
            return nullptr;
        }
    } else {
        // Any other origin raises an assertion; if that returns, the offset counts back from the
        // end and must not be positive.
        BSS::ERR::Assert("false", 0, 0, "GMP_SegmentsPartManager", 756);
        const int64_t llPos = llLength + lOffset;
        if (lOffset > 0 || llPos < 0) return nullptr;
        llTarget = llPos;
    }
    // Targets inside the head only record an offset; the rest are passed to the base stream with
    // the head size taken off.
    if (llTarget < llHead) {
        s.bInHead = true;
        s.ulHeadPos = static_cast<uint32_t>(llTarget);
        return s.aHead.data() + llTarget;
    }
    uint8_t* p = StreamC::Seek(static_cast<int32_t>(llTarget - llHead), 0);
    if (!p) return nullptr;
    s.bInHead = false;
    return p;
}

StatusT SegmentsPartC::Read(void* pTarget, uint32_t ulCount) {
    if (!pTarget || !m_pPart) return E_POINTER;
    StateT& s = *m_pPart;
    uint8_t* pOut = static_cast<uint8_t*>(pTarget);
    uint32_t ulRest = ulCount;
    if (s.bInHead && s.ulHeadPos < HeadSize()) {
        const uint32_t r = HeadSize() - s.ulHeadPos;
        // A read that starts in the head must take all that remains of it. With an 82-byte head
        // and the cursor at 0, a request for 40 bytes fails, while one for 100 copies 82 bytes and
        // then the first 18 of the data.
        if (ulCount < r || static_cast<uint64_t>(ulCount) > static_cast<uint64_t>(r) + DataLength())
            return E_FAIL;
        std::memcpy(pOut, s.aHead.data() + s.ulHeadPos, r);
        pOut += r;
        ulRest -= r;
        if (!StreamC::Seek(0, 0)) return E_UNEXPECTED;
        s.bInHead = false;
    } else if (s.bInHead) {
        // A head position at or behind the head's end counts as the start of the data.
        if (!StreamC::Seek(0, 0)) return E_UNEXPECTED;
        s.bInHead = false;
    }
    if (ulRest > DataLength() || (ulRest && StreamC::Read(pOut, ulRest) < 0)) return E_FAIL;
    return S_OK;
}

// The cursor decides the meaning: at position 0 the bytes are a whole image that replaces the
// content, elsewhere in the head writing is refused, and in the data they are written at the
// stream's cursor if they fit the free size.
StatusT SegmentsPartC::Write(const void* pSource, uint32_t ulCount) {
    if (!pSource || !m_pPart) return E_POINTER;
    StateT& s = *m_pPart;
    if (s.bInHead && s.ulHeadPos == 0) {
        // A whole part image: header, items and segment data, checked before use.
        const uint8_t* p = static_cast<const uint8_t*>(pSource);
        const uint64_t ullMax = StreamC::GetMaxSize();
        if (ulCount < 4 || ulCount > ullMax) return E_INVALIDARG;
        const uint32_t m = GetU32(p);
        const uint64_t h = kSegmentsPartHeaderSize + uint64_t{kSegmentsPartItemSize} * m;
        // This must come before any read behind the count, because it proves that header and table
        // lie within the given bytes. Keeping h below half the maximum also keeps the later
        // subtraction ullMax - h from wrapping.
        if (h > ulCount || h >= ullMax / 2) return E_INVALIDARG;
        // An image carries no first index, so it is accepted only by a part that starts at index
        // 0.
        if (s.ulFirst != 0) return E_FAIL;
        const uint32_t ulData = ulCount - static_cast<uint32_t>(h);
        const uint32_t ulLastVertex = GetU32(p + 4);
        if (m > 0 && (ulLastVertex == 0 || ulLastVertex > ulData)) return E_INVALIDARG;
        // Offsets must rise strictly, and the last one must lie before the last vertex. For 2
        // items in 200 bytes, h is 82 and the data 118 bytes; with a last vertex of 17 bytes the
        // last offset must be below 101.
        int64_t llPrevious = -1;
        for (uint32_t i = 0; i < m; ++i) {
            const uint8_t* q = p + kSegmentsPartHeaderSize + kSegmentsPartItemSize * i;
            const uint32_t ulOffset = GetU32(q);
            if (!IsStoredSegmentType(q[4]) || ulOffset >= ullMax - h) return E_INVALIDARG;
            // Each segment holds at least its start vertex and its record.
            if (static_cast<int64_t>(ulOffset) <= llPrevious || ulOffset >= ulData) return E_INVALIDARG;
            llPrevious = ulOffset;
        }
        if (m > 0 && static_cast<uint64_t>(llPrevious) >= ulData - ulLastVertex) return E_INVALIDARG;
        // With the count at zero, GrowItems sizes the table for the m new items alone, not for old
        // and new together.
        s.ulCount = 0;
        const StatusT hr = GrowItems(m);
        if (hr < 0) return hr;
        std::fill(s.aHead.begin(), s.aHead.end(), 0);
        std::memcpy(s.aHead.data(), p, static_cast<size_t>(h));
        s.ulCount = m;
        s.ulLastVertexSize = ulLastVertex;
        s.dTotal = GetF64(p + 8);
        for (int i = 0; i < 4; ++i) s.adBounds[i] = GetF64(p + 16 + 8 * i);
        StoreHeader();
        StreamC::Clear();
        if (ulData && StreamC::Write(p + h, ulData) < 0) return E_FAIL;
        s.bInHead = false;
        s.bModified = 1;
        return S_OK;
    }
    if (s.bInHead) return E_FAIL;
    if (ulCount > GetFreeSize()) return E_FAIL;
    if (StreamC::Write(pSource, ulCount) < 0) return E_FAIL;
    s.bModified = 1;
    return S_OK;
}

const RefPtrC<SpatialReferenceC>& SegmentsPartC::GetSpatialReference() {
    static const RefPtrC<SpatialReferenceC> kNone;
    if (!m_pPart) return kNone;
    // Creates an unknown system on first use. As SetSpatialReference ignores null, callers get a
    // usable reference whenever the state exists.
    if (!m_pPart->pRef) m_pPart->pRef = new UnknownCoordinateSystemC(3);
    return m_pPart->pRef;
}

// Only relabels the part; stored coordinates are not converted. Project does that.
void SegmentsPartC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (m_pPart && pRef) m_pPart->pRef = pRef;
}

uint32_t SegmentsPartC::GetDataObjectId() const { return m_pPart ? m_pPart->ulId : 0; }
void SegmentsPartC::SetDataObjectId(uint32_t ulId) {
    if (m_pPart) m_pPart->ulId = ulId;
}
uint32_t SegmentsPartC::GetFirstIndex() const { return m_pPart ? m_pPart->ulFirst : 0; }
void SegmentsPartC::SetFirstIndex(uint32_t ulFirst) {
    if (m_pPart) m_pPart->ulFirst = ulFirst;
}
uint32_t SegmentsPartC::GetItemCount() const { return m_pPart ? m_pPart->ulCount : 0; }
// An empty part returns its first index, the same answer as for one segment, so test GetItemCount
// before relying on it.
uint32_t SegmentsPartC::GetLastIndex() const {
    if (!m_pPart) return 0;
    return m_pPart->ulCount ? m_pPart->ulFirst + m_pPart->ulCount - 1 : m_pPart->ulFirst;
}
double SegmentsPartC::GetTotalLength() const { return m_pPart ? m_pPart->dTotal : 0.0; }

// Fails for an empty part. Otherwise it hands out the stored bounds without decoding segments.
StatusT SegmentsPartC::GetEnvelope(EnvelopeC& oEnvelope) {
    if (!m_pPart || m_pPart->ulCount == 0) return E_FAIL;
    const double* b = m_pPart->adBounds;
    oEnvelope.Set2D(b[0], b[1], b[2], b[3]);
    oEnvelope.SetSpatialReference(GetSpatialReference());
    return S_OK;
}

// Takes a path index: with first index 5 and 3 items, 5 to 7 are valid. The lower bound is tested
// before the subtraction, which would otherwise wrap.
StatusT SegmentsPartC::GetItem(uint32_t ulIndex, SegmentsPartItemT& oItem) const {
    if (!m_pPart || m_pPart->ulCount == 0 || ulIndex < m_pPart->ulFirst ||
        ulIndex - m_pPart->ulFirst >= m_pPart->ulCount)
        return E_INVALIDARG;
    oItem = ItemAt(ulIndex - m_pPart->ulFirst);
    return S_OK;
}

// Overwrites one table entry only; total length, bounds and segment data are not adjusted.
StatusT SegmentsPartC::SetItem(uint32_t ulIndex, const SegmentsPartItemT& oItem) {
    if (!m_pPart || m_pPart->ulCount == 0 || ulIndex < m_pPart->ulFirst ||
        ulIndex - m_pPart->ulFirst >= m_pPart->ulCount)
        return E_INVALIDARG;
    PutItem(ulIndex - m_pPart->ulFirst, oItem);
    m_pPart->bModified = 1;
    return S_OK;
}

// Widens the bounds and does not shrink them; after a removal RebuildEnvelope may be needed. An
// undefined first bound marks bounds that are still empty, and then the given envelope is taken as
// it is.
void SegmentsPartC::MergeEnvelope(const EnvelopeC& oEnvelope) {
    if (EnvelopeIsEmpty(oEnvelope)) return;
    double* b = m_pPart->adBounds;
    EnvelopeC oPart;
    if (!IsUndefined(b[0])) oPart.Set2D(b[0], b[1], b[2], b[3]);
    if (EnvelopeIsEmpty(oPart))
        oPart = oEnvelope;
    else
        oPart.Merge(oEnvelope);
    oPart.Get2D(&b[0], &b[1], &b[2], &b[3]);
    StoreHeader();
}

// Adds up the record, the end vertex and a 13-byte item, plus the start vertex if the part is
// empty. With 25-byte vertices and an 8-byte record, for instance, the first segment needs 71
// bytes and a later one 46. The segment is encoded for real, since sizes vary.
StatusT SegmentsPartC::CheckFit(const SegmentC& oSegment) const {
    if (oSegment.IsEmpty() || !oSegment.GetStartPoint() || !oSegment.GetEndPoint()) return E_FAIL;
    BytesT aRecord, aEnd, aStart;
    if (RecordBytes(oSegment, aRecord) < 0 || VertexBytes(*oSegment.GetEndPoint(), aEnd) < 0)
        return E_FAIL;
    uint64_t ullNeeded = aRecord.size() + aEnd.size() + kSegmentsPartItemSize;
    if (GetItemCount() == 0) {
        if (VertexBytes(*oSegment.GetStartPoint(), aStart) < 0) return E_FAIL;
        ullNeeded += aStart.size();
    }
    return GetFreeSize() < ullNeeded ? GMP_E_NOSPACE : S_OK;
}

// Appends behind the last segment. All checks run on a clone before the first byte is written, so
// a refused segment leaves the content unchanged, and the caller's segment is not altered.
StatusT SegmentsPartC::AddSegment(const SegmentC& oSegment) {
    if (!m_pPart) return E_FAIL;
    StateT& s = *m_pPart;
    if (!IsStoredSegmentType(oSegment.GetType())) return E_INVALIDARG;
    if (!IsSameSpatialReference(oSegment.GetSpatialReferenceRef(), GetSpatialReference()))
        return GMP_E_SRMISMATCH;
    // A segment after the first starts at the stored end vertex: its record, length and
    // envelope are those of the segment from that vertex.
    RefPtrC<SegmentC> pSegment(oSegment.Clone());
    if (!pSegment) return E_OUTOFMEMORY;
    if (s.ulCount > 0) {
        if (s.ulLastVertexSize > DataLength()) return E_FAIL;
        Point3DC oLast(GetSpatialReference());
        if (ReadVertexAt(DataLength() - s.ulLastVertexSize, oLast, nullptr) < 0) return E_FAIL;
        if (*pSegment->GetStartPoint() != oLast && MoveStart(*pSegment, oLast) < 0) return E_FAIL;
    }
    StatusT hr = CheckFit(*pSegment);
    if (hr < 0) return hr;
    BytesT aBytes, aRecord, aEnd;
    if (s.ulCount == 0) {
        if (VertexBytes(*pSegment->GetStartPoint(), aBytes) < 0) return E_UNEXPECTED;
    }
    if (RecordBytes(*pSegment, aRecord) < 0 || VertexBytes(*pSegment->GetEndPoint(), aEnd) < 0)
        return E_UNEXPECTED;
    SegmentsPartItemT oItem;
    oItem.ucType = static_cast<uint8_t>(pSegment->GetType());
    oItem.dLength = pSegment->GetLength();
    // The old last vertex becomes this segment's start vertex, so its offset must be worked out
    // before writing. With 25-byte vertices and 8-byte records, the first segment fills 58 bytes
    // at offset 0; the second gets offset 58 - 25 = 33 and adds 33 bytes.
    oItem.ulOffset = s.ulCount == 0 ? 0 : DataLength() - s.ulLastVertexSize;
    Append(aBytes, aRecord);
    Append(aBytes, aEnd);
    // Uses the base stream's seek, which knows only the data; the part's own Seek would count the
    // head and assert on this origin.
    if (!StreamC::Seek(0, 2)) return E_UNEXPECTED;
    if (StreamC::Write(aBytes.data(), static_cast<uint32_t>(aBytes.size())) < 0) return E_UNEXPECTED;
    s.bInHead = false;
    s.ulLastVertexSize = static_cast<uint32_t>(aEnd.size());
    if ((hr = InsertItem(s.ulCount, oItem)) < 0) return hr;
    s.dTotal += oItem.dLength;
    EnvelopeC oEnvelope;
    if (pSegment->GetEnvelope(oEnvelope) >= 0) MergeEnvelope(oEnvelope);
    StoreHeader();
    s.bModified = 1;
    return S_OK;
}

// Decodes one segment from its start vertex, record and end vertex. It leaves the part's cursor
// behind the end vertex, so methods that call it move the cursor too. On failure pSegment may
// already hold a half-filled object; go by the result code.
StatusT SegmentsPartC::CreateSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) {
    if (!m_pPart || m_pPart->ulCount == 0 || ulIndex < m_pPart->ulFirst ||
        ulIndex - m_pPart->ulFirst >= m_pPart->ulCount)
        return E_FAIL;
    const SegmentsPartItemT oItem = ItemAt(ulIndex - m_pPart->ulFirst);
    if (!IsStoredSegmentType(oItem.ucType)) return E_INVALIDARG;
    pSegment = NewSegmentOfType(oItem.ucType);
    if (!pSegment) return E_FAIL;
    const uint32_t ulLength = DataLength();
    if (oItem.ulOffset >= ulLength) return E_FAIL;
    const RefPtrC<SpatialReferenceC>& pRef = GetSpatialReference();
    pSegment->SetSpatialReference(pRef);
    StreamC oView(const_cast<uint8_t*>(StreamC::GetBuffer()) + oItem.ulOffset,
                  ulLength - oItem.ulOffset, false);
    Point3DC oPoint(pRef);
    if (static_cast<VertexC&>(oPoint).Load(oView) < 0) return E_FAIL;
    pSegment->SetStartPoint(oPoint);
    if (pSegment->Load(oView) < 0) return E_FAIL;
    pSegment->SetSpatialReference(pRef);
    Point3DC oEnd(pRef);
    if (static_cast<VertexC&>(oEnd).Load(oView) < 0) return E_FAIL;
    // The end points are set after the record is loaded, so the segment ends up with the stored
    // vertices whatever loading did to them.
    if (pSegment->SetStartPoint(oPoint) < 0 || pSegment->SetEndPoint(oEnd) < 0) return E_FAIL;
    StreamC::Seek(static_cast<int32_t>(oItem.ulOffset + oView.GetPosition()), 0);
    m_pPart->bInHead = false;
    return S_OK;
}

StatusT SegmentsPartC::InsertSegment(const SegmentC& oSegment, uint32_t ulIndex,
                                     SegmentsPartC& oOverflow, bool& bMoved) {
    return InsertInPlace(oSegment, ulIndex, true, &oOverflow, bMoved);
}

// Inserts before the existing segment at ulIndex; an index behind the last one is refused, as
// appending belongs to AddSegment. The following segment is changed too: it is made to start at
// the new segment's end, so the chain stays unbroken.
StatusT SegmentsPartC::InsertInPlace(const SegmentC& oSegment, uint32_t ulIndex,
                                     bool bMayOverflow, SegmentsPartC* pOverflow, bool& bMoved) {
    bMoved = false;
    if (!m_pPart) return E_FAIL;
    StateT& s = *m_pPart;
    if (oSegment.GetEndPoint()->IsEmpty()) return E_INVALIDARG;
    if (!IsStoredSegmentType(oSegment.GetType())) return E_INVALIDARG;
    if (!IsSameSpatialReference(oSegment.GetSpatialReferenceRef(), GetSpatialReference()))
        return GMP_E_SRMISMATCH;
    if (s.ulCount == 0 || ulIndex < s.ulFirst || ulIndex - s.ulFirst >= s.ulCount) return E_INVALIDARG;
    const uint32_t k = ulIndex - s.ulFirst;
    RefPtrC<SegmentC> pNext;
    if (CreateSegment(ulIndex, pNext) < 0) return E_FAIL;
    if (pNext->GetStartPoint()->IsEmpty()) return E_FAIL;
    BytesT aOldNext, aOldStart;
    if (RecordBytes(*pNext, aOldNext) < 0 || VertexBytes(*pNext->GetStartPoint(), aOldStart) < 0)
        return E_FAIL;
    const double dOldNext = pNext->GetLength();
    RefPtrC<SegmentC> pNew(oSegment.Clone());
    if (!pNew) return E_OUTOFMEMORY;
    if (k > 0) {
        // Between two stored segments the new one starts at the shared vertex.
        const Point3DC oP(*pNext->GetStartPoint());
        if (*pNew->GetStartPoint() != oP && MoveStart(*pNew, oP) < 0) return E_FAIL;
    } else if (pNew->GetStartPoint()->IsEmpty()) {
        return E_FAIL;
    }
    if (MoveStart(*pNext, *pNew->GetEndPoint()) < 0) return E_FAIL;
    BytesT aP, aRecord, aEnd, aNext;
    if (VertexBytes(*pNew->GetStartPoint(), aP) < 0 || RecordBytes(*pNew, aRecord) < 0 ||
        VertexBytes(*pNew->GetEndPoint(), aEnd) < 0 || RecordBytes(*pNext, aNext) < 0)
        return E_FAIL;
    // The bytes from the old start vertex of the following segment to the end of its record
    // become P, the new record, the new end vertex and the following record again: it is
    // always rewritten, so no stale bytes stay when its record changes without growing.
    const int64_t llOld = static_cast<int64_t>(aOldStart.size() + aOldNext.size());
    const int64_t llNew = static_cast<int64_t>(aP.size() + aRecord.size() + aEnd.size() + aNext.size());
    // Extra bytes including the new item. With 25-byte vertices and 8-byte records the old range
    // is 33 bytes, the new one 25 + 8 + 25 + 8 = 66, so 66 - 33 + 13 = 46 are needed.
    const int64_t llNeeded = llNew - llOld + kSegmentsPartItemSize;
    if (llNeeded <= static_cast<int64_t>(GetFreeSize())) {
        const uint32_t o = ItemAt(k).ulOffset;
        uint32_t ulEnd = 0;
        if (RecordEnd(k, ulEnd) < 0) return E_FAIL;
        BytesT aBytes(aP);
        Append(aBytes, aRecord);
        Append(aBytes, aEnd);
        Append(aBytes, aNext);
        if (ReplaceData(o, ulEnd - o, aBytes.data(), static_cast<uint32_t>(aBytes.size())) < 0)
            return E_FAIL;
        // Measured on the stored range, not on the re-encoded one. It may be negative, hence the
        // signed type; in the example above it is 33.
        const int64_t llShift = static_cast<int64_t>(aBytes.size()) - (ulEnd - o);
        SegmentsPartItemT oItem{static_cast<uint8_t>(pNew->GetType()), pNew->GetLength(), o};
        if (InsertItem(k, oItem) < 0) return E_FAIL;
        // After the insertion the following segment sits at k + 1 and still has its old values.
        // Its start vertex is now the new end vertex, behind P and the new record. Only the items
        // from k + 2 on move by the plain shift.
        SegmentsPartItemT oNextItem = ItemAt(k + 1);
        oNextItem.ulOffset = o + static_cast<uint32_t>(aP.size() + aRecord.size());
        oNextItem.dLength = pNext->GetLength();
        PutItem(k + 1, oNextItem);
        for (uint32_t i = k + 2; i < s.ulCount; ++i) {
            SegmentsPartItemT oLater = ItemAt(i);
            oLater.ulOffset = static_cast<uint32_t>(oLater.ulOffset + llShift);
            PutItem(i, oLater);
        }
        if (k + 1 == s.ulCount - 1) {
            // The following segment was the last: its end vertex stays the last vertex.
        }
        // The total gains the new length and the change in the following one: a new segment of 5
        // that shortens its follower from 10 to 6 adds 1.
        s.dTotal += oItem.dLength + (pNext->GetLength() - dOldNext);
        EnvelopeC oEnvelope;
        if (pNew->GetEnvelope(oEnvelope) >= 0) MergeEnvelope(oEnvelope);
        EnvelopeC oNextEnvelope;
        if (pNext->GetEnvelope(oNextEnvelope) >= 0) MergeEnvelope(oNextEnvelope);
        StoreHeader();
        s.bModified = 1;
        return S_OK;
    }
    if (!bMayOverflow || !pOverflow) return GMP_E_NOSPACE;

    // Overflow: the tail from the split index on moves into the overflow part.
    SegmentsPartC& O = *pOverflow;
    const uint32_t last = s.ulFirst + s.ulCount - 1;
    // Data bytes the part could hold with its present table. The loop looks from the end for the
    // first segment whose offset leaves more than llNeeded free, so that the shortest sufficient
    // tail moves. With a maximum of 1000, 10 items and 46 bytes needed, the room is 814 and the
    // split falls on the last segment with an offset below 768.
    const int64_t llRoom = static_cast<int64_t>(StreamC::GetMaxSize()) -
                           kSegmentsPartItemSize * int64_t{s.ulCount} - kSegmentsPartHeaderSize;
    int64_t j = static_cast<int64_t>(ulIndex) - 1;
    for (int64_t i = last; i >= static_cast<int64_t>(ulIndex); --i) {
        if (llRoom - ItemAt(static_cast<uint32_t>(i - s.ulFirst)).ulOffset > llNeeded) {
            j = i;
            break;
        }
    }
    // Whatever the overflow part held is discarded, and its id and first index become 0.
    O.Clear();
    O.SetModified(true);
    O.SetSpatialReference(GetSpatialReference());
    bool bNewInOverflow = false;
    // No split leaves enough room, so the new segment goes first into the overflow part and
    // everything from ulIndex on follows it.
    if (j < static_cast<int64_t>(ulIndex)) {
        if (O.AddSegment(*pNew) < 0) return E_FAIL;
        bNewInOverflow = true;
        j = ulIndex;
    }
    // The tail is copied out before it is cut here. AddSegment chains each segment to the one
    // before; the explicit move below is needed only when the new segment stays behind and the
    // overflow part begins with its follower.
    for (uint32_t i = static_cast<uint32_t>(j); i <= last; ++i) {
        RefPtrC<SegmentC> pMove;
        if (CreateSegment(i, pMove) < 0) return E_FAIL;
        // The segment that followed the insertion place now follows the new segment, which
        // stays at this part's end: it starts at the new segment's end.
        if (!bNewInOverflow && i == ulIndex && MoveStart(*pMove, *pNew->GetEndPoint()) < 0)
            return E_FAIL;
        if (O.AddSegment(*pMove) < 0) return E_FAIL;
    }
    // Identity is kept because the whole part may be moved out, and ulIndex must still fit when
    // the new segment is added below.
    if (RemoveRun(static_cast<uint32_t>(j), last - static_cast<uint32_t>(j) + 1, true) < 0)
        return E_FAIL;
    bMoved = true;
    if (bNewInOverflow) return S_OK;
    bool bInner = false;
    // If the split was at ulIndex, the new segment is now the last one and is appended; otherwise
    // its follower is still here and it goes in before it. Overflow is forbidden this time, so the
    // call cannot recurse further.
    const StatusT hr = s.ulCount == 0 || ulIndex > GetLastIndex()
                           ? AddSegment(*pNew)
                           : InsertInPlace(*pNew, ulIndex, false, nullptr, bInner);
    return hr < 0 ? E_FAIL : S_OK;
}

StatusT SegmentsPartC::RemoveSegments(uint32_t ulFirst, uint32_t ulCount) {
    return RemoveRun(ulFirst, ulCount, false);
}

// Removes a run and closes the gap: the segment behind it is made to start where the run started.
// Emptying the part through RemoveSegments also resets its id and first index, unless
// bKeepIdentity is set.
StatusT SegmentsPartC::RemoveRun(uint32_t ulFirst, uint32_t ulCount, bool bKeepIdentity) {
    if (!m_pPart) return E_FAIL;
    StateT& s = *m_pPart;
    // With first index 5 and 3 segments the last valid index is 7, so removing 2 from 6 passes and
    // 3 is refused. The sums are 64-bit; an empty part, for which the right side can wrap, is
    // caught by the last test.
    if (ulCount == 0 || ulFirst < s.ulFirst ||
        static_cast<uint64_t>(ulFirst) + ulCount - 1 > static_cast<uint64_t>(s.ulFirst) + s.ulCount - 1 ||
        s.ulCount == 0)
        return E_INVALIDARG;
    if (ulFirst == s.ulFirst && ulCount == s.ulCount) {
        // Internal removals (replace, overflow) keep the part's place in its path.
        const uint32_t ulId = s.ulId, ulFirstIndex = s.ulFirst;
        const StatusT hr = Clear();
        if (bKeepIdentity) {
            s.ulId = ulId;
            s.ulFirst = ulFirstIndex;
        }
        s.bModified = 1;
        return hr < 0 ? hr : S_OK;
    }
    const uint32_t f = ulFirst - s.ulFirst;
    double dRemoved = 0.0;
    EnvelopeC oRemoved;
    Point3DC oP;
    for (uint32_t i = 0; i < ulCount; ++i) {
        RefPtrC<SegmentC> pSegment;
        const StatusT hr = CreateSegment(ulFirst + i, pSegment);
        if (hr < 0) return hr;
        if (i == 0) {
            if (pSegment->GetStartPoint()->IsEmpty()) return E_FAIL;
            // The start vertex of the run survives the removal, as the end of the segment before
            // or the start of the one behind.
            oP = *pSegment->GetStartPoint();
        }
        dRemoved += ItemAt(f + i).dLength;
        EnvelopeC oEnvelope;
        if (pSegment->GetEnvelope(oEnvelope) >= 0) {
            if (EnvelopeIsEmpty(oRemoved))
                oRemoved = oEnvelope;
            else
                oRemoved.Merge(oEnvelope);
        }
    }
    // With 25-byte vertices and 8-byte records, four segments lie at 0, 33, 66 and 99. Removing
    // the second replaces bytes 33 to 98 by the kept vertex and the third one's rewritten record,
    // 33 bytes in all, so the fourth moves from 99 to 66.
    const uint32_t o = ItemAt(f).ulOffset;
    BytesT aP;
    if (VertexBytes(oP, aP) < 0) return E_FAIL;
    EnvelopeC oAdded;
    if (f + ulCount == s.ulCount) {
        // Tail: the vertex at o, shared with the previous segment, becomes the last vertex.
        const uint64_t ullCut = static_cast<uint64_t>(o) + aP.size();
        if (ullCut > DataLength()) return E_FAIL;
        if (!StreamC::SetLength(static_cast<int32_t>(ullCut), 0)) return E_FAIL;
        StreamC::Seek(0, 2);
        s.ulLastVertexSize = static_cast<uint32_t>(aP.size());
        EraseItems(f, ulCount);
    } else {
        RefPtrC<SegmentC> pT;
        if (CreateSegment(ulFirst + ulCount, pT) < 0) return E_FAIL;
        const double dOld = ItemAt(f + ulCount).dLength;
        // The record's end is looked up while table and data still match, before either is
        // changed.
        uint32_t ulEnd = 0;
        if (RecordEnd(f + ulCount, ulEnd) < 0) return E_FAIL;
        if (MoveStart(*pT, oP) < 0) return E_FAIL;
        BytesT aBytes(aP), aRecord;
        if (RecordBytes(*pT, aRecord) < 0) return E_FAIL;
        Append(aBytes, aRecord);
        if (ReplaceData(o, ulEnd - o, aBytes.data(), static_cast<uint32_t>(aBytes.size())) < 0)
            return E_FAIL;
        const int64_t llShift = static_cast<int64_t>(aBytes.size()) - (ulEnd - o);
        EraseItems(f, ulCount);
        SegmentsPartItemT oT = ItemAt(f);
        oT.ulOffset = o;
        oT.dLength = pT->GetLength();
        PutItem(f, oT);
        for (uint32_t i = f + 1; i < s.ulCount; ++i) {
            SegmentsPartItemT oLater = ItemAt(i);
            oLater.ulOffset = static_cast<uint32_t>(oLater.ulOffset + llShift);
            PutItem(i, oLater);
        }
        // Counts the change in the follower's length as well. For lengths 4, 3 and 5, removing the
        // second while the third grows to 7 gives 3 + (5 - 7) = 1, and the total falls from 12 to
        // 11.
        dRemoved += dOld - oT.dLength;
        pT->GetEnvelope(oAdded);
    }
    s.dTotal -= dRemoved;
    // The envelope is kept when the removed one lies strictly inside it, else rebuilt.
    const double* b = s.adBounds;
    bool bInside = !EnvelopeIsEmpty(oRemoved);
    if (bInside) {
        const double adRemoved[4] = {oRemoved.GetMinX(), oRemoved.GetMinY(), oRemoved.GetMaxX(),
                                     oRemoved.GetMaxY()};
        // Compares min x, min y, max x and max y in turn with both bounds of their axis; i % 2
        // picks x or y. A value within 0.001 of a bound, or an undefined one, may have set that
        // bound, so the bounds are then rebuilt.
        for (int i = 0; i < 4 && bInside; ++i) {
            const double lo = b[i % 2], hi = b[2 + i % 2], v = adRemoved[i];
            if (IsUndefined(v) || IsUndefined(lo) || IsUndefined(hi) || !(v - lo > 0.001) ||
                !(hi - v > 0.001))
                bInside = false;
        }
    }
    if (bInside) {
        // After a cut at the tail oAdded is empty and this changes nothing; otherwise it takes in
        // the follower's new extent.
        MergeEnvelope(oAdded);
    } else if (RebuildEnvelope() < 0) {
        return E_FAIL;
    }
    StoreHeader();
    s.bModified = 1;
    return S_OK;
}

// Decodes all remaining segments, so it costs far more than a merge and moves the part's cursor.
StatusT SegmentsPartC::RebuildEnvelope() {
    if (!m_pPart) return E_FAIL;
    for (double& d : m_pPart->adBounds) d = kUndefined;
    for (uint32_t i = 0; i < m_pPart->ulCount; ++i) {
        RefPtrC<SegmentC> pSegment;
        if (CreateSegment(m_pPart->ulFirst + i, pSegment) < 0) return E_FAIL;
        EnvelopeC oEnvelope;
        if (pSegment->GetEnvelope(oEnvelope) >= 0) MergeEnvelope(oEnvelope);
    }
    StoreHeader();
    return S_OK;
}

StatusT SegmentsPartC::ReplaceSegment(uint32_t ulIndex, const SegmentC& oSegment,
                                      SegmentsPartC& oOverflow, bool& bMoved) {
    bMoved = false;
    if (!m_pPart) return E_FAIL;
    if (!IsSameSpatialReference(oSegment.GetSpatialReferenceRef(), GetSpatialReference()))
        return GMP_E_SRMISMATCH;
    // Type and reference are checked before the removal, so a refusal up to here leaves the
    // content as it was.
    if (!IsStoredSegmentType(oSegment.GetType())) return E_INVALIDARG;
    // Keeping the identity matters when the only segment is replaced: the part is empty for a
    // moment, and the new segment must take the same index.
    StatusT hr = RemoveRun(ulIndex, 1, true);
    if (hr < 0) return hr;
    // A replaced last segment has no follower and is appended. That path does not use the overflow
    // part, so lack of room comes back as GMP_E_NOSPACE with bMoved false.
    if (GetItemCount() > 0 && ulIndex <= GetLastIndex())
        hr = InsertSegment(oSegment, ulIndex, oOverflow, bMoved);
    else
        hr = AddSegment(oSegment);
    // The total stays the sum of the items' lengths.
    double dTotal = 0.0;
    // Summing afresh avoids the rounding left by subtracting and adding, and also covers a tail
    // that has moved to the overflow part.
    for (uint32_t i = 0; i < m_pPart->ulCount; ++i) dTotal += ItemAt(i).dLength;
    m_pPart->dTotal = dTotal;
    StoreHeader();
    return hr;
}

// Converts the stored segments to another spatial reference. An empty part returns success and
// keeps its present reference.
StatusT SegmentsPartC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                               GeoTransformationSetC* pTransformationSet) {
    if (!pTarget) return E_INVALIDARG;
    if (!m_pPart) return E_FAIL;
    if (m_pPart->ulCount == 0) return S_OK;
    const RefPtrC<SpatialReferenceC>& pRef = GetSpatialReference();
    if (!pRef) return E_UNEXPECTED;
    if (pRef->IsEqual(pTarget, 3)) return S_OK;
    // Every segment is converted first; the bytes change only when all converted.
    std::vector<RefPtrC<SegmentC>> aSegments;
    for (uint32_t i = 0; i < m_pPart->ulCount; ++i) {
        RefPtrC<SegmentC> pSegment;
        StatusT hr = CreateSegment(m_pPart->ulFirst + i, pSegment);
        if (hr < 0) return hr;
        if ((hr = pSegment->Project(pTarget, pTransformationSet)) < 0) return hr;
        aSegments.push_back(pSegment);
    }
    // The new image is built in a separate part of the same maximum size. If the converted
    // segments do not fit, the call fails and this part keeps its old bytes.
    SegmentsPartC oNew(StreamC::GetMaxSize());
    oNew.SetSpatialReference(pTarget);
    for (const RefPtrC<SegmentC>& pSegment : aSegments)
        if (oNew.AddSegment(*pSegment) < 0) return E_UNEXPECTED;
    // The assignment also copies the temporary part's id and first index, both 0, so this part's
    // own values are saved here and put back afterwards.
    const uint32_t ulId = m_pPart->ulId, ulFirst = m_pPart->ulFirst;
    *this = oNew;
    m_pPart->ulId = ulId;
    m_pPart->ulFirst = ulFirst;
    m_pPart->bModified = 1;
    return S_OK;
}

}  // namespace GMP
