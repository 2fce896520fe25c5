/*
 * Keeps closed boundaries as chains of segments, with rings nested in one another in alternating
 * kinds, and an area that collects the outermost ones. While the last stored segment does not
 * reach m_oStart, a ring is open, and GetSegmentCount and GetSegment add a closing line that is
 * not stored. Edits go through PathC and keep the ends of the chain meeting. Writing, sizing and
 * committing first store the closing line through CloseExplicitly, while reading and attaching
 * derive the closure again with RebuildClosure. The area passes storing and scaling on to its
 * rings, which recurse into their children.
 */
#include "GMP_Ring.h"

#include <cmath>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_CurveNumerics.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_PolycurveWalk.h"
#include "GMP_SpatialReference.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

// Rings read from a stream nest no deeper than this.
constexpr uint32_t kMaxRingNesting = 256;

}  // namespace

RingC::RingC(RefPtrC<SpatialReferenceC> pRef) : PathC(nullptr) {
    // Set here rather than through the PathC constructor, so that m_oStart takes the reference
    // along with the path.
    if (pRef) SetSpatialReference(pRef);
}

// A child may outlive this ring through another reference, so its pointer back to the owner is
// cleared first.
RingC::~RingC() {
    for (uint32_t i = 0; i < GetPathCount(); ++i)
        if (RefPtrC<RingC> p = ChildAt(i)) p->m_pOwner = nullptr;
}

// Null both for an index that GetPath refuses and for a path that is not a ring: the RefPtrC
// conversion is a checked down-cast.
RefPtrC<RingC> RingC::ChildAt(uint32_t i) const {
    RefPtrC<PolycurveC> p;
    if (GetPath(i, p) < 0) return nullptr;
    return RefPtrC<RingC>(p);
}

// The owner pointers are cleared before the paths go, since afterwards the children can no longer
// be reached by index. A released child can change its kind or join another ring.
void RingC::ReleaseChildren() {
    for (uint32_t i = 0; i < GetPathCount(); ++i)
        if (RefPtrC<RingC> p = ChildAt(i)) p->m_pOwner = nullptr;
    RemoveAllPaths();
}

void RingC::SetEmpty() {
    m_bClosed = false;
    m_oStart.SetEmpty();
    RemoveAllSegments();
    // RemoveAllSegments leaves the children alone, so they are released separately.
    ReleaseChildren();
}

// A null reference is ignored, so a ring cannot lose its reference this way. The start point and
// the children carry their own and must change along with the path.
void RingC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef) return;
    m_oStart.SetSpatialReference(pRef);
    for (uint32_t i = 0; i < GetPathCount(); ++i)
        if (RefPtrC<RingC> p = ChildAt(i)) p->SetSpatialReference(pRef);
    PathC::SetSpatialReference(pRef);
}

StatusT RingC::AddRing(const RefPtrC<RingC>& pChild) {
    // Parent and child must differ in kind, so that kinds 1 and 2 alternate from level to level;
    // GetArea takes its sign from this.
    if (!pChild || pChild->m_ulKind == m_ulKind || pChild.Get() == this) return E_INVALIDARG;
    const StatusT hr = AddPath(pChild);
    // The owner is set only once the path is in, so a refused child stays free.
    if (hr >= 0) pChild->m_pOwner = this;
    return hr;
}

StatusT RingC::RemoveRing(uint32_t ulIndex) {
    // Fetched before the removal: the index no longer leads to the child afterwards, and the
    // reference keeps it alive until its owner is cleared.
    RefPtrC<RingC> p = ChildAt(ulIndex);
    const StatusT hr = RemovePath(ulIndex);
    if (hr >= 0 && p) p->m_pOwner = nullptr;
    return hr;
}

StatusT RingC::SetKind(uint32_t ulKind) {
    if (ulKind != 1 && ulKind != 2) return E_INVALIDARG;
    // AddRing compares kinds only at the moment of adding, so a ring that has children or an owner
    // must keep its kind.
    if (GetPathCount() != 0 || m_pOwner) return E_FAIL;
    m_ulKind = ulKind;
    return S_OK;
}

// Counts the implicit closing line of an open ring: two stored segments give 3, while a closed
// ring with three stored also gives 3. An empty ring gives 0. Code that needs the stored count
// calls PathC::GetSegmentCount.
uint32_t RingC::GetSegmentCount() const {
    const uint32_t n = PathC::GetSegmentCount();
    return !m_bClosed && n > 0 ? n + 1 : n;
}

StatusT RingC::GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const {
    const uint32_t n = PathC::GetSegmentCount();
    // Index n, one past the stored segments, is the closing line of an open ring. It is built anew
    // on each call from the last end point to m_oStart, so changing the returned line does not
    // change the ring.
    if (!m_bClosed && ulIndex == n) {
        RefPtrC<SegmentC> pLast;
        const StatusT hr = PathC::GetSegment(n - 1, pLast);
        if (hr < 0) return hr;
        if (!pLast->GetEndPoint() || pLast->GetEndPoint()->IsEmpty()) return E_FAIL;
        RefPtrC<LineC> pLine(new LineC(m_pSpatialRef));
        Point3DC oStart(m_oStart);
        oStart.SetSpatialReference(m_pSpatialRef);
        pLine->SetPoints(*pLast->GetEndPoint(), oStart);
        pSegment = pLine;
        return S_OK;
    }
    return PathC::GetSegment(ulIndex, pSegment);
}

// The first segment fixes the start vertex, and a later one that ends exactly there closes the
// ring. With a start of (0,0), adding (0,0)-(4,0), (4,0)-(4,3) and (4,3)-(0,0) closes it at the
// third, and a fourth is refused with E_FAIL.
StatusT RingC::AppendSegment(SegmentC* pSegment) {
    if (!pSegment || pSegment->IsEmpty()) return E_INVALIDARG;
    if (m_bClosed) return E_FAIL;
    bool bCloses = false;
    // The closing test is left to later segments, so a single segment that ends where it starts
    // leaves the ring open.
    if (GetSegmentCount() == 0) {
        m_oStart = *pSegment->GetStartPoint();
        m_oStart.SetSpatialReference(m_pSpatialRef);
    } else {
        bCloses = *pSegment->GetEndPoint() == m_oStart;
    }
    const StatusT hr = PathC::AppendSegment(pSegment);
    // Set only after the append succeeded; a failed one leaves the ring open for another try.
    if (hr >= 0 && bCloses) m_bClosed = true;
    return hr;
}

// Indexes count the implicit closing line. With two stored segments in an open ring c is 3:
// indexes 0 and 1 insert among the stored ones, 2 appends in front of the closing line, and 3
// fails. An empty ring takes its first segment through AppendSegment only.
StatusT RingC::InsertSegment(SegmentC* pSegment, uint32_t ulIndex) {
    const uint32_t c = GetSegmentCount();
    if (c == 0) return E_FAIL;
    if (m_bClosed && ulIndex == 0) {
        // A new first segment moves the vertex the ring closes at: the last segment follows
        // it to the new start, so the ring stays closed.
        if (!pSegment || pSegment->GetStartPoint()->IsEmpty()) return E_FAIL;
        const Point3DC oStart = *pSegment->GetStartPoint();
        StatusT hr = PathC::InsertSegment(pSegment, 0);
        if (hr < 0) return hr;
        // Counted again after the insert, because the last segment has moved up by one.
        const uint32_t n = PathC::GetSegmentCount();
        RefPtrC<SegmentC> pLast;
        if (PathC::GetSegment(n - 1, pLast) < 0 || pLast->SetEndPoint(oStart) < 0 ||
            PathC::ReplaceSegment(n - 1, pLast.Get()) < 0)
            return E_FAIL;
        m_oStart = oStart;
        m_oStart.SetSpatialReference(m_pSpatialRef);
        return S_OK;
    }
    if (m_bClosed) return PathC::InsertSegment(pSegment, ulIndex);
    // In an open ring only m_oStart has to follow the new first segment; the closing line is
    // derived from it.
    if (ulIndex == 0) {
        if (PathC::InsertSegment(pSegment, 0) < 0) return E_FAIL;
        m_oStart = *pSegment->GetStartPoint();
        m_oStart.SetSpatialReference(m_pSpatialRef);
        return S_OK;
    }
    if (ulIndex < c - 1) return PathC::InsertSegment(pSegment, ulIndex);
    // This is the place of the implicit line, so the segment goes through AppendSegment, which
    // also closes the ring if it ends at the start.
    if (ulIndex == c - 1) return AppendSegment(pSegment) < 0 ? E_FAIL : S_OK;
    return E_FAIL;
}

StatusT RingC::RemoveSegment(uint32_t ulIndex) {
    const uint32_t c = GetSegmentCount();
    if (c == 0 || ulIndex >= c) return E_FAIL;
    // Two segments are either one stored plus the closing line, or two stored in a closed ring.
    // Whichever index is given, the first segment is bent back to end at its own start; if it
    // already does, the ring is emptied instead.
    if (c == 2) {
        RefPtrC<SegmentC> p0;
        if (GetSegment(0, p0) < 0 || !p0 || p0->GetStartPoint()->IsEmpty() || p0->GetEndPoint()->IsEmpty())
            return E_FAIL;
        if (*p0->GetStartPoint() == *p0->GetEndPoint()) return RemoveAllSegments();
        if (p0->SetEndPoint(*p0->GetStartPoint()) < 0) return E_FAIL;
        return ReplaceSegment(0, p0.Get());
    }
    // Any other index leaves the start vertex in place. That holds for index 0 too, as the path
    // moves the following segment to the removed one's start point, so m_oStart needs no change.
    if (ulIndex != c - 1) return PathC::RemoveSegment(ulIndex);
    // The last index (the implicit closing segment of an open ring, the last stored segment
    // of a closed one): the ring loses its first vertex and starts anew at the end of its
    // first segment; a closed ring's last segment now runs there.
    RefPtrC<SegmentC> p0;
    if (PathC::GetSegment(0, p0) < 0 || p0->GetEndPoint()->IsEmpty()) return E_FAIL;
    // Copied before the first segment is removed. For stored AB, BC and implicit CA, removing
    // index 2 makes B the start and leaves BC with an implicit CB. For a closed AB, BC, CA, the
    // last segment becomes CB and AB goes, leaving BC and CB.
    const Point3DC oSecond = *p0->GetEndPoint();
    if (m_bClosed) {
        RefPtrC<SegmentC> pLast;
        const uint32_t n = PathC::GetSegmentCount();
        if (PathC::GetSegment(n - 1, pLast) < 0) return E_FAIL;
        if (pLast->SetEndPoint(oSecond) < 0 || PathC::ReplaceSegment(n - 1, pLast.Get()) < 0)
            return E_FAIL;
    }
    const StatusT hr = PathC::RemoveSegment(0);
    if (hr < 0) return m_bClosed ? hr : E_FAIL;
    // Reached when a closed ring held a single stored segment; an open ring with one counts as two
    // and was handled above.
    if (PathC::GetSegmentCount() == 0) {
        m_bClosed = false;
        m_oStart.SetEmpty();
        return S_OK;
    }
    // The path closed the gap with the removed segment's start point: its new first segment
    // is moved to the second vertex.
    RefPtrC<SegmentC> pFirst;
    if (PathC::GetSegment(0, pFirst) < 0) return E_FAIL;
    RefPtrC<SegmentC> pMoved = StartingAt(*pFirst, oSecond);
    if (!pMoved || PathC::ReplaceSegment(0, pMoved.Get()) < 0) return E_FAIL;
    m_oStart = oSecond;
    m_oStart.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

// Clears the closure along with the segments, or the next AppendSegment would be refused as if the
// ring were still closed. Children stay; SetEmpty also drops those.
StatusT RingC::RemoveAllSegments() {
    if (PathC::RemoveAllSegments() < 0) return E_FAIL;
    m_bClosed = false;
    m_oStart.SetEmpty();
    return S_OK;
}

StatusT RingC::ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment) {
    const uint32_t c = GetSegmentCount();
    if (ulIndex >= c || !pSegment) return E_FAIL;
    const uint32_t n = PathC::GetSegmentCount();
    // The implicit closing segment of an open ring is not stored: it cannot be replaced.
    if (!m_bClosed && ulIndex == n) return E_FAIL;
    if (ulIndex == 0) {
        if (pSegment->GetStartPoint()->IsEmpty()) return E_FAIL;
        // The new first segment may start elsewhere. An open ring only moves m_oStart, while a
        // closed one has to bend its stored last segment to the new start before the replacement.
        if (!m_bClosed) {
            m_oStart = *pSegment->GetStartPoint();
            m_oStart.SetSpatialReference(m_pSpatialRef);
        } else if (n > 1) {
            RefPtrC<SegmentC> pLast;
            if (PathC::GetSegment(n - 1, pLast) < 0 || pLast->SetEndPoint(*pSegment->GetStartPoint()) < 0 ||
                PathC::ReplaceSegment(n - 1, pLast.Get()) < 0)
                return E_FAIL;
        }
        return PathC::ReplaceSegment(0, pSegment);
    }
    // The last segment of a closed ring ends at the start vertex, so a new one takes the first
    // segment's start and m_oStart with it.
    if (ulIndex == c - 1 && m_bClosed) {
        if (pSegment->GetEndPoint()->IsEmpty()) return E_FAIL;
        RefPtrC<SegmentC> p0;
        if (PathC::GetSegment(0, p0) < 0 || p0->SetStartPoint(*pSegment->GetEndPoint()) < 0 ||
            PathC::ReplaceSegment(0, p0.Get()) < 0)
            return E_FAIL;
        m_oStart = *pSegment->GetEndPoint();
        m_oStart.SetSpatialReference(m_pSpatialRef);
    }
    return PathC::ReplaceSegment(ulIndex, pSegment);
}

double RingC::GetLength() const {
    if (!IsProjected() || PathC::GetSegmentCount() == 0) return kUndefined;
    double L = PathC::GetLength();
    // The path's length lacks the closing line, so its distance is added: stored sides of 3 and 4
    // at a right angle give 7 + 5 = 12. An undefined path length is passed on as it is.
    if (!m_bClosed && !IsUndefined(L)) L += GetDistanceDirection(&m_oStart, PathC::GetEndPoint(), nullptr, nullptr);
    return L;
}

// Turns the implicit closing line into a stored segment. It changes the ring, though not its
// segment count: two stored plus one implicit become three stored. Empty and closed rings are left
// alone, so repeated calls do no harm.
StatusT RingC::CloseExplicitly() {
    if (m_bClosed || PathC::GetSegmentCount() == 0) return S_OK;
    RefPtrC<SegmentC> pLine;
    if (GetSegment(GetSegmentCount() - 1, pLine) < 0) return E_FAIL;
    // The closing line ends at the start point: the append sets the closed flag.
    return AppendSegment(pLine.Get()) < 0 ? E_FAIL : S_OK;
}

// Derives the start and the closed flag from the stored segments, for use after PathC has filled
// them without going through AppendSegment.
StatusT RingC::RebuildClosure() {
    const uint32_t n = PathC::GetSegmentCount();
    m_bClosed = false;
    m_oStart.SetEmpty();
    if (n == 0) return S_OK;
    RefPtrC<SegmentC> p0, pLast;
    if (PathC::GetSegment(0, p0) < 0 || p0->GetStartPoint()->IsEmpty()) return E_FAIL;
    m_oStart = *p0->GetStartPoint();
    // A lone segment counts as open even if it ends at its start, the same rule as in
    // AppendSegment.
    if (n == 1) return S_OK;
    if (PathC::GetSegment(n - 1, pLast) < 0 || pLast->GetEndPoint()->IsEmpty()) return E_FAIL;
    m_bClosed = *pLast->GetEndPoint() == m_oStart;
    return S_OK;
}

StatusT RingC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    // The path's record is written inside the ring's, right after the ring's header; Load reads
    // them in the same order.
    if ((hr = PathC::Save(oStream, true, bClearDirty)) < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return S_OK;
}

StatusT RingC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    if (ReadHeader(oStream, nullptr, nullptr, &ulReserved) < 0) return E_FAIL;
    StatusT hr = PathC::Load(oStream);
    if (hr < 0) return hr;
    SetDirty(false);
    SkipRest(oStream, ulReserved);
    return S_OK;
}

// Writes the ring's record, its path's segments, the child count and then the children. Each
// child's record appears twice, once from the Save here and once at the head of its own
// WriteSegments. ReadBounded relies on exactly this layout.
StatusT RingC::WriteSegments(StreamC& oStream) {
    StatusT hr = CloseExplicitly();
    if (hr < 0) return hr;
    if ((hr = Save(oStream, true, true)) < 0 || (hr = PathC::WriteSegments(oStream)) < 0 ||
        (hr = oStream.WriteU32(GetPathCount())) < 0)
        return hr;
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<RingC> p = ChildAt(i);
        if (!p) return E_FAIL;
        if ((hr = p->Save(oStream, true, true)) < 0 || (hr = p->WriteSegments(oStream)) < 0) return hr;
    }
    return S_OK;
}

StatusT RingC::GetSegmentsSize(uint32_t* pulSize) {
    if (!pulSize) return E_POINTER;
    *pulSize = 0;
    // Closing first matters because the stored closing segment takes room too, and WriteSegments
    // will store it.
    StatusT hr = CloseExplicitly();
    if (hr < 0) return hr;
    uint32_t ulPath = 0;
    if ((hr = PathC::GetSegmentsSize(&ulPath)) < 0) return hr;
    // The 4 bytes are the child count, and each child adds its record once more than its own size
    // already holds. If records take 50 bytes and segments 200, a childless ring needs 50 + 200 +
    // 4 = 254, and one with such a child 254 + 50 + 254 = 558. The sum is kept in 64 bits so that
    // the check below can catch an overflow.
    uint64_t ullSize = uint64_t{GetSizeMax()} + ulPath + 4;
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<RingC> p = ChildAt(i);
        uint32_t ulChild = 0;
        if (!p) return E_FAIL;
        if ((hr = p->GetSegmentsSize(&ulChild)) < 0) return hr;
        ullSize += p->GetSizeMax() + uint64_t{ulChild};
    }
    if (ullSize > UINT32_MAX) return E_FAIL;
    *pulSize = static_cast<uint32_t>(ullSize);
    return S_OK;
}

StatusT RingC::ReadSegments(StreamC& oStream) { return ReadBounded(oStream, 0); }

// The outermost ring has depth 0, so children down to depth 256 are read and a deeper one fails,
// which bounds the recursion whatever the stream holds. A failure part way leaves the ring with
// what was read so far.
StatusT RingC::ReadBounded(StreamC& oStream, uint32_t ulDepth) {
    if (ulDepth > kMaxRingNesting) return E_FAIL;
    StatusT hr = RemoveAllSegments();
    if (hr < 0) return hr;
    if ((hr = Load(oStream)) < 0 || (hr = PathC::ReadSegments(oStream)) < 0) return hr;
    if ((hr = RebuildClosure()) < 0) return hr;
    ReleaseChildren();
    uint32_t ulChildren = 0;
    if ((hr = oStream.ReadU32(ulChildren)) < 0) return hr;
    // Each child takes at least its record twice and a part count and child count.
    if (uint64_t{ulChildren} * 32 > oStream.GetLength() - oStream.GetPosition()) return E_FAIL;
    for (uint32_t i = 0; i < ulChildren; ++i) {
        RefPtrC<RingC> p(new RingC(m_pSpatialRef));
        // The kind must be set before the child reads its own children, as SetKind refuses a ring
        // that has some, and before AddRing, which refuses a child of the parent's kind.
        p->SetKind(m_ulKind == 2 ? 1 : 2);
        // Load takes the first copy of the child's record, and ReadBounded starts by loading the
        // second.
        if (p->Load(oStream) < 0 || p->ReadBounded(oStream, ulDepth + 1) < 0) return E_FAIL;
        if ((hr = AddRing(p)) < 0) return hr;
    }
    return S_OK;
}

// Closes the ring first, so that the committed segments include the closing one.
StatusT RingC::CommitSegments(SegmentsPartManagerC* pManager) {
    if (!pManager) return E_FAIL;
    StatusT hr = CloseExplicitly();
    if (hr < 0) return hr;
    if ((hr = PathC::CommitSegments(pManager)) < 0) return hr;
    const uint32_t ulChildren = pManager->GetChildCount();
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pTarget;
        // Children are matched to managers by position: with two child managers and three child
        // rings, the first two are reused and a third is created.
        hr = i < ulChildren ? pManager->GetChild(i, pTarget) : pManager->CreateChild(pTarget);
        if (hr < 0) return hr;
        RefPtrC<RingC> p = ChildAt(i);
        if (!p) return E_FAIL;
        if ((hr = p->CommitSegments(pTarget.Get())) < 0) return hr;
    }
    return S_OK;
}

// Fills the ring from the store and replaces its children by one new ring for each child manager,
// recursively. A null manager leaves the ring without children.
StatusT RingC::AttachSegmentStore(SegmentsPartManagerC* pManager) {
    if (PathC::AttachSegmentStore(pManager) < 0) return E_FAIL;
    ReleaseChildren();
    // The closure must follow the attach, since it is read from the segments that the store now
    // supplies.
    StatusT hr = RebuildClosure();
    if (hr < 0 || !pManager) return hr;
    for (uint32_t i = 0; i < pManager->GetChildCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pChild;
        if (pManager->GetChild(i, pChild) < 0 || !pChild) return E_FAIL;
        RefPtrC<RingC> p(new RingC(m_pSpatialRef));
        p->SetKind(m_ulKind == 2 ? 1 : 2);
        if ((hr = AddRing(p)) < 0) return hr;
        if (p->AttachSegmentStore(pChild.Get()) < 0) return E_FAIL;
    }
    return S_OK;
}

StatusT RingC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                       GeoTransformationSetC* pTransformationSet) {
    if (!pTarget) return E_INVALIDARG;
    // Without coordinates to convert, an empty ring just takes the new reference.
    if (IsEmpty()) {
        SetSpatialReference(pTarget);
        return S_OK;
    }
    if (!m_pSpatialRef) return E_UNEXPECTED;
    if (m_pSpatialRef->IsEqual(pTarget, 3)) return S_OK;
    StatusT hr;
    Point3DC oStart(m_oStart);
    // An open ring's start is a separate point that the path's projection does not return here, so
    // it is projected on its own. Working on a copy before the path is touched leaves the ring
    // unchanged if this fails.
    if (!m_bClosed && (hr = oStart.Project(pTarget, pTransformationSet)) < 0) return hr;
    if ((hr = PathC::Project(pTarget, pTransformationSet)) < 0) return hr;
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<RingC> p = ChildAt(i);
        if (!p || p->Project(pTarget, pTransformationSet) < 0) return E_FAIL;
    }
    if (!m_bClosed) m_oStart = oStart;
    SetSpatialReference(pTarget);
    return S_OK;
}

// Collects scaled segments and children first and rebuilds the ring from them afterwards. The loop
// includes the implicit closing line, so an open ring comes out explicitly closed when the scaled
// line ends at the scaled start.
StatusT RingC::Scale(const TranslationC& oFactors) {
    std::vector<RefPtrC<SegmentC>> aSegments;
    for (uint32_t i = 0; i < GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> p;
        StatusT hr = GetSegment(i, p);
        if (hr < 0) return hr;
        if ((hr = p->Scale(oFactors)) < 0) return hr;
        aSegments.push_back(p);
    }
    std::vector<RefPtrC<RingC>> aChildren;
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<RingC> p = ChildAt(i);
        if (!p) return E_FAIL;
        const StatusT hr = p->Scale(oFactors);
        if (hr < 0) return hr;
        aChildren.push_back(p);
    }
    // The ring must be open and empty again before AppendSegment accepts the first segment. The
    // references in the two vectors keep the children alive while they are detached.
    m_bClosed = false;
    m_oStart.SetEmpty();
    RemoveAllSegments();
    ReleaseChildren();
    for (const RefPtrC<SegmentC>& p : aSegments) {
        const StatusT hr = AppendSegment(p.Get());
        if (hr < 0) return hr;
    }
    for (const RefPtrC<RingC>& p : aChildren) {
        const StatusT hr = AddRing(p);
        if (hr < 0) return hr;
    }
    return S_OK;
}

// Adds the polygon through the vertices, the bulges of circular arcs beyond their chords, and the
// children's total. The result is undefined for an empty or unprojected ring, or for fewer than
// two segments.
double RingC::GetArea() const {
    if (IsEmpty() || !IsProjected()) return kUndefined;
    const uint32_t c = GetSegmentCount();
    if (c < 2) return kUndefined;
    std::vector<double> x, y;
    double A1 = 0.0, A0 = 0.0;
    for (uint32_t i = 0; i < c; ++i) {
        RefPtrC<SegmentC> p;
        if (GetSegment(i, p) < 0 || !p) return kUndefined;
        if (p->GetStartPoint()->IsEmpty() || p->GetEndPoint()->IsEmpty()) return kUndefined;
        // Only the start is taken, as a segment's end is the next one's start and the last one
        // ends at the first vertex.
        x.push_back(p->GetStartPoint()->GetX());
        y.push_back(p->GetStartPoint()->GetY());
        if (auto* m = dynamic_cast<const MultipointCurveC*>(p.Get())) {
            for (uint32_t k = 0; k < m->GetPointCount(); ++k) {
                Point3DC q;
                if (m->GetPoint(k, &q) < 0) return kUndefined;
                x.push_back(q.GetX());
                y.push_back(q.GetY());
            }
        } else if (auto* a = dynamic_cast<CircularArcC*>(p.Get())) {
            // An arc that cannot be calculated counts as its chord.
            if (a->EnsureCalculated() >= 0) {
                const double r = a->GetRadius(), s = a->GetSweepAngle();
                // The area between arc and chord, r * r * (s - sin s) / 2. A half circle with r =
                // 2 gives about 6.28, half of the disc's 12.57.
                const double A = (s - std::sin(s)) * r * 0.5 * r;
                (a->GetTurnFlag() ? A1 : A0) += A;
            }
        }
    }
    const size_t v = x.size();
    double V = 0.0;
    // Twice the signed area, positive for clockwise vertices: (0,0), (0,2), (2,2), (2,0) sum to 8,
    // so V becomes 4, and the reverse order gives -4. Adding v before subtracting 1 keeps the
    // unsigned index from wrapping at i = 0.
    for (size_t i = 0; i < v; ++i) V += x[i] * (y[(i + v - 1) % v] - y[(i + 1) % v]);
    // The sign of V decides which arcs bulge outward. With A1 = 1 and A0 = 0.5, V = 4 gives M =
    // 4.5, while V = -4 gives 3.5.
    V *= 0.5;
    // A chord polygon without area (an arc and its chord): the bulges give the orientation.
    const double M = V == 0.0 ? std::fabs(A1 - A0) : std::fabs(V) + (V > 0 ? A1 - A0 : A0 - A1);
    // Kind 1 counts as negative, so adding the children takes holes away: a kind 2 ring with M =
    // 100 and a children's total of -9 gives 91.
    const double dOwn = m_ulKind == 1 ? -M : M;
    return dOwn + GetPathCollection().GetTotalArea();
}

// The area.

Area2DC::Area2DC(RefPtrC<SpatialReferenceC> pRef) : PathsCurveC(GMP_RING) {
    if (pRef) SetSpatialReference(pRef);
}

Area2DC::~Area2DC() = default;

RefPtrC<RingC> Area2DC::GetRing(const PolycurveC& oCurve, uint32_t ulIndex) {
    RefPtrC<PolycurveC> p;
    if (oCurve.GetPath(ulIndex, p) < 0) return nullptr;
    return RefPtrC<RingC>(p);
}

StatusT Area2DC::FindRingOfSegment(uint32_t ulIndex, RefPtrC<RingC>& pRing, uint32_t* pulStart) const {
    RefPtrC<PolycurveC> p;
    uint32_t ulStart = 0;
    const StatusT hr = GetPathCollection().FindPathOfSegment(ulIndex, p, &ulStart);
    if (hr < 0) return hr;
    // The checked down-cast leaves pRing null for a path that is not a ring, which is reported as
    // E_INVALIDARG.
    pRing = RefPtrC<RingC>(p);
    if (pulStart) *pulStart = ulStart;
    return pRing ? S_OK : E_INVALIDARG;
}

StatusT Area2DC::AddRing(const RefPtrC<RingC>& pRing) {
    // Only kind 2 rings stand at the top level; kind 1 rings enter as children of another ring.
    if (!pRing || pRing->GetKind() != 2) return E_INVALIDARG;
    return AddPath(pRing);
}

StatusT Area2DC::AppendSegment(SegmentC* pSegment) {
    // A ring closed explicitly takes nothing more: the search passes over it, so the next
    // segment opens a new ring.
    return Walk::AppendByConnection(
        *this, pSegment,
        [&](RefPtrC<PolycurveC>& pNew) {
            RefPtrC<RingC> r(new RingC(m_pSpatialRef));
            pNew = r;
            return AddRing(r);
        },
        [](const PolycurveC& p) {
            auto* r = dynamic_cast<const RingC*>(&p);
            return r && r->IsClosed();
        });
}

// Empties the rings but keeps them as paths of the area, along with their children.
StatusT Area2DC::RemoveAllSegments() {
    for (uint32_t i = 0; i < GetPathCount(); ++i)
        if (RefPtrC<RingC> r = GetRing(*this, i)) r->RemoveAllSegments();
    SetDirty(true);
    return S_OK;
}

StatusT Area2DC::Intersect(const CurveC* pOther, Point3DCollectionC*, int32_t, double*) const {
    const StatusT hr = CheckOtherCurve(pOther);
    return hr < 0 ? hr : E_NOTIMPL;
}

StatusT Area2DC::ReadSegments(StreamC& oStream) {
    RemoveAllPaths();
    return Walk::ReadSegmentsOfPaths(
        oStream, 32, [&] { return RefPtrC<RingC>(new RingC(m_pSpatialRef)); },
        [&](const RefPtrC<RingC>& r) { AddRing(r); });
}

// Each ring has its own child manager, matched by position as in RingC::CommitSegments, which then
// handles the nested rings.
StatusT Area2DC::CommitSegments(SegmentsPartManagerC* pManager) {
    if (!pManager) return E_INVALIDARG;
    const uint32_t ulChildren = pManager->GetChildCount();
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pTarget;
        StatusT hr = i < ulChildren ? pManager->GetChild(i, pTarget) : pManager->CreateChild(pTarget);
        if (hr < 0) return hr;
        RefPtrC<RingC> r = GetRing(*this, i);
        if (!r) return E_FAIL;
        if ((hr = r->CommitSegments(pTarget.Get())) < 0) return hr;
    }
    return S_OK;
}

StatusT Area2DC::AttachSegmentStore(SegmentsPartManagerC* pManager) {
    // An area that still has segments refuses a store. Empty rings do not count and are dropped
    // before the new ones are made.
    if (GetSegmentCount() != 0) return E_FAIL;
    RemoveAllPaths();
    m_pStore = pManager;
    if (!pManager) return S_OK;
    for (uint32_t i = 0; i < pManager->GetChildCount(); ++i) {
        RefPtrC<SegmentsPartManagerC> pChild;
        if (pManager->GetChild(i, pChild) < 0 || !pChild) return E_FAIL;
        RefPtrC<RingC> r(new RingC(m_pSpatialRef));
        StatusT hr = AddRing(r);
        if (hr < 0) return hr;
        // The ring builds its segments, closure and nested rings from its own manager, so this
        // loop covers the top level only.
        if (r->AttachSegmentStore(pChild.Get()) < 0) return E_FAIL;
    }
    return S_OK;
}

StatusT Area2DC::Scale(const TranslationC& oFactors) {
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<RingC> r = GetRing(*this, i);
        if (!r) return E_FAIL;
        const StatusT hr = r->Scale(oFactors);
        if (hr < 0) return hr;
    }
    return S_OK;
}

}  // namespace GMP
