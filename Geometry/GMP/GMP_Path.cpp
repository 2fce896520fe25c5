/*
 * Keeps a chain of segments as a list of parts of limited size, of which one, the current part, is
 * open in memory. The layout lists the parts in path order, each held by the path's own manager or
 * by an attached store, and a global segment index is resolved by adding up their counts. An edit
 * selects the part, changes it and updates count, length, envelope and cached end points;
 * StorePart saves a changed part to the own manager before another is loaded. Edited segments
 * reach the store only in CommitSegments.
 */
#include "GMP_Path.h"

#include <cfloat>
#include <cmath>
#include <new>
#include <utility>

#include "GMP_CircularArc.h"
#include "GMP_SpatialReference.h"
#include "GMP_Transform.h"

namespace GMP {

struct PathC::EntryT {
    bool bOwn = true;        // held by the own manager, else by the store
    uint32_t ulId = 0;       // data object id in that manager
    uint32_t ulReplaces = 0; // the store part an own part replaces, 0 for none
    // The counts of the entries in front give a part its first global index, so this count must
    // follow each change of the part. SyncCurrent does that for the current one; a new part has no
    // entry until StorePart adds it.
    uint32_t ulCount = 0;
};

struct PathC::StateT {
    Point3DC oStart, oEnd;
    SegmentsPartC oPart;
    RefPtrC<SegmentsPartManagerC> pOwn{new SegmentsPartManagerC()};
    RefPtrC<SegmentsPartManagerC> pStore;
    int32_t lOrigin = 1;
    uint32_t ulStoreId = 0xFFFFFFFFu;
    uint32_t ulCount = 0;
    // Adding segments only widens the envelope by merging. Shrinking it after a removal takes
    // RebuildEnvelope, which reads the parts again.
    EnvelopeC oEnvelope;
    double dLength = 0.0;
    uint8_t bDirty = 0;
    std::vector<EntryT> aLayout;
    // The layout entry of the current part, -1 while the current part is new.
    int64_t llCurrent = -1;
    std::vector<uint32_t> aDeletedStore;

    SegmentsPartManagerC& ManagerOf(const EntryT& e) { return e.bOwn ? *pOwn : *pStore; }

    // Counts of 3, 4 and 2 give entry 2 the first index 7.
    uint32_t FirstOf(size_t ulEntry) const {
        uint64_t s = 0;
        for (size_t i = 0; i < ulEntry; ++i) s += aLayout[i].ulCount;
        return static_cast<uint32_t>(s);
    }
    bool CurrentHolds(uint32_t i) const {
        // The lower bound is tested before the unsigned subtraction, which would wrap for an index
        // in front of the part.
        return oPart.GetItemCount() && i >= oPart.GetFirstIndex() &&
               i - oPart.GetFirstIndex() < oPart.GetItemCount();
    }
    void SyncCurrent() {
        if (llCurrent >= 0) aLayout[static_cast<size_t>(llCurrent)].ulCount = oPart.GetItemCount();
    }
    // Drops the current part without saving it; a caller that still needs its segments must run
    // StorePart first.
    void ResetCurrent(uint32_t ulFirst) {
        oPart.Clear();
        oPart.SetFirstIndex(ulFirst);
        lOrigin = 1;
        ulStoreId = 0xFFFFFFFFu;
        llCurrent = -1;
    }

    // Loads an entry's part into a target part, with its global first index.
    StatusT LoadEntry(size_t ulEntry, SegmentsPartC& oTarget) {
        const EntryT& e = aLayout[ulEntry];
        SegmentsPartInfoT oInfo;
        SegmentsPartManagerC& m = ManagerOf(e);
        if (m.FindPart(e.ulId, oInfo) < 0 || m.LoadPart(oInfo.ulPosition, oTarget) < 0) return E_FAIL;
        // The first index is worked out anew, as edits in earlier parts may have shifted it.
        // Clearing the modified flag keeps StorePart from writing back a part that was merely
        // loaded.
        oTarget.SetFirstIndex(FirstOf(ulEntry));
        oTarget.SetModified(false);
        return S_OK;
    }

    // Stores the current part when it changed: a new part or a store copy goes into the own
    // manager, an own part is updated. The part keeps its global first index.
    StatusT StorePart() {
        // An unchanged part returns 1, which the callers take as success because they test for
        // negative codes.
        if (!oPart.IsModified()) return 1;
        const uint32_t ulFirst = oPart.GetFirstIndex();
        if (oPart.GetItemCount() == 0) {
            oPart.SetModified(false);
            return S_OK;
        }
        StatusT hr;
        // A data object id of 0 marks a part that the own manager does not hold yet, either new or
        // copied from the store. The id for the entry is read after AppendPart, not before.
        if (oPart.GetDataObjectId() == 0) {
            if ((hr = pOwn->AppendPart(oPart)) < 0) return hr;
            EntryT e{true, oPart.GetDataObjectId(), 0, oPart.GetItemCount()};
            if (llCurrent >= 0) {
                EntryT& old = aLayout[static_cast<size_t>(llCurrent)];
                // The store id is carried along so that the commit can update that part in place:
                // an edited copy of store part 7 becomes an own entry with ulReplaces 7.
                e.ulReplaces = old.bOwn ? old.ulReplaces : old.ulId;
                old = e;
            } else {
                // A new part is the last one of the path.
                aLayout.push_back(e);
                llCurrent = static_cast<int64_t>(aLayout.size()) - 1;
            }
        } else {
            if ((hr = pOwn->UpdatePart(oPart)) < 0) return hr;
            SyncCurrent();
        }
        oPart.SetFirstIndex(ulFirst);
        lOrigin = 1;
        ulStoreId = 0xFFFFFFFFu;
        oPart.SetModified(false);
        return hr;
    }

    // Makes the part that holds global index i the current part.
    StatusT SelectPart(uint32_t i) {
        // Loading overwrites the current part, so a changed one is stored first, which may also
        // add it to the layout searched next. Entries with a count of 0 never match. With counts 3
        // and 4, index 5 fails 5 < 3, passes 5 < 7 and opens entry 1.
        if (CurrentHolds(i)) return S_OK;
        StatusT hr = StorePart();
        if (hr < 0) return hr;
        uint64_t a = 0;
        for (size_t k = 0; k < aLayout.size(); ++k) {
            const EntryT& e = aLayout[k];
            if (i < a + e.ulCount) {
                if (LoadEntry(k, oPart) < 0) return E_FAIL;
                llCurrent = static_cast<int64_t>(k);
                if (e.bOwn) {
                    lOrigin = 1;
                    ulStoreId = 0xFFFFFFFFu;
                } else {
                    // A copy of a store part: not an own part until it is stored.
                    lOrigin = 3;
                    ulStoreId = e.ulId;
                    oPart.SetDataObjectId(0);
                }
                return S_OK;
            }
            a += e.ulCount;
        }
        return E_FAIL;
    }

    void MergeEnvelope(const EnvelopeC& o) {
        if (o.IsEmpty()) return;
        if (oEnvelope.IsEmpty())
            oEnvelope = o;
        else
            oEnvelope.Merge(o);
    }

    // The path's envelope as the union of every part's.
    StatusT RebuildEnvelope() {
        const RefPtrC<SpatialReferenceC> pRef = oEnvelope.GetSpatialReferenceRef();
        oEnvelope.SetEmpty();
        EnvelopeC e;
        // The current part is taken from memory, because its latest edits may not be in a manager
        // yet, and its entry is skipped in the loop. The others are loaded into a scratch part,
        // which leaves the current one open.
        if (oPart.GetEnvelope(e) >= 0) MergeEnvelope(e);
        for (size_t k = 0; k < aLayout.size(); ++k) {
            if (static_cast<int64_t>(k) == llCurrent || aLayout[k].ulCount == 0) continue;
            SegmentsPartC oScratch;
            if (LoadEntry(k, oScratch) < 0) return E_FAIL;
            if (oScratch.GetEnvelope(e) >= 0) MergeEnvelope(e);
        }
        if (pRef) oEnvelope.SetSpatialReference(pRef);
        return S_OK;
    }

    void LayoutFromStore() {
        aLayout.clear();
        aDeletedStore.clear();
        if (!pStore) return;
        SegmentsPartInfoT oInfo;
        // Asks for positions until the store has no further part. ulReplaces stays 0, since these
        // entries are the store parts themselves.
        for (uint32_t k = 0; pStore->GetPartInfo(k, oInfo) >= 0; ++k)
            aLayout.push_back({false, oInfo.ulId, 0, oInfo.ulCount});
    }
};

// The nothrow new leaves m_pPath null when there is no memory for the state; the null tests in the
// other methods catch that case. The current part takes the size limit of the own manager, so both
// work with the same one.
PathC::PathC(RefPtrC<SpatialReferenceC> pRef) : m_pPath(new (std::nothrow) StateT) {
    if (!m_pPath) return;
    m_pPath->oPart.SetMaxSize(m_pPath->pOwn->GetMaxPartSize());
    if (pRef) SetSpatialReference(pRef);
}

PathC::~PathC() = default;

SegmentsPartManagerC* PathC::GetOwnManager() const { return m_pPath ? m_pPath->pOwn.Get() : nullptr; }

uint32_t PathC::GetPartCount() const {
    if (!m_pPath) return 0;
    uint32_t n = 0;
    for (const EntryT& e : m_pPath->aLayout) n += e.ulCount ? 1 : 0;
    // A current part with llCurrent -1 has no layout entry yet and is counted separately.
    if (m_pPath->llCurrent < 0 && m_pPath->oPart.GetItemCount()) ++n;
    return n;
}

// Hands one reference to the end points, the parts, the envelope and the attached store, so that
// they agree when references are compared later. A null reference is ignored, so this cannot take
// a reference away.
void PathC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (!pRef || !m_pPath) return;
    StateT& s = *m_pPath;
    s.oStart.SetSpatialReference(pRef);
    s.oEnd.SetSpatialReference(pRef);
    s.oPart.SetSpatialReference(pRef);
    s.pOwn->SetSpatialReference(pRef);
    if (s.pStore) s.pStore->SetSpatialReference(pRef);
    s.oEnvelope.SetSpatialReference(pRef);
    GeometryC::SetSpatialReference(pRef);
}

uint32_t PathC::GetSegmentCount() const { return m_pPath ? m_pPath->ulCount : 0; }
double PathC::GetLength() const { return m_pPath ? m_pPath->dLength : 0.0; }

StatusT PathC::GetEnvelope(EnvelopeC& oEnvelope) const {
    if (!m_pPath) return E_FAIL;
    oEnvelope = m_pPath->oEnvelope;
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

// Although const, this can store the current part and open another, since the state sits behind a
// pointer. Code that works on the current part must select it again after reading a segment from
// elsewhere.
StatusT PathC::GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const {
    if (!m_pPath || m_pPath->ulCount == 0 || ulIndex >= m_pPath->ulCount ||
        m_pPath->SelectPart(ulIndex) < 0)
        return E_FAIL;
    return m_pPath->oPart.CreateSegment(ulIndex, pSegment);
}

Point3DC* PathC::GetStartPoint() { return const_cast<Point3DC*>(std::as_const(*this).GetStartPoint()); }
Point3DC* PathC::GetEndPoint() { return const_cast<Point3DC*>(std::as_const(*this).GetEndPoint()); }

// Edits that touch the first segment empty the cached point, and the next call fetches it from
// segment 0. The pointer leads into the path's state, so what it shows can change with later
// calls.
const Point3DC* PathC::GetStartPoint() const {
    StateT& s = *m_pPath;
    if (s.oStart.IsEmpty() && s.ulCount) {
        RefPtrC<SegmentC> p;
        if (GetSegment(0, p) == S_OK && p->GetStartPoint()) s.oStart = *p->GetStartPoint();
    }
    return &s.oStart;
}

const Point3DC* PathC::GetEndPoint() const {
    StateT& s = *m_pPath;
    if (s.oEnd.IsEmpty() && s.ulCount) {
        RefPtrC<SegmentC> p;
        if (GetSegment(s.ulCount - 1, p) == S_OK && p->GetEndPoint()) s.oEnd = *p->GetEndPoint();
    }
    return &s.oEnd;
}

namespace {
template <class F>
double SegmentValue(const PathC& p, uint32_t i, F&& fn) {
    // A segment that cannot be read gives kUndefined, as these getters have no error code to
    // return.
    RefPtrC<SegmentC> s;
    return p.GetSegment(i, s) == S_OK ? fn(*s) : kUndefined;
}
}  // namespace

double PathC::GetStartDirection() const {
    return SegmentValue(*this, 0, [](const SegmentC& s) { return s.GetStartDirection(); });
}
double PathC::GetStartRadius() const {
    return SegmentValue(*this, 0, [](const SegmentC& s) { return s.GetStartRadius(); });
}
double PathC::GetEndDirection() const {
    const uint32_t n = GetSegmentCount();
    // The count is tested first because n - 1 would wrap for an empty path.
    return n ? SegmentValue(*this, n - 1, [](const SegmentC& s) { return s.GetEndDirection(); }) : kUndefined;
}
double PathC::GetEndRadius() const {
    const uint32_t n = GetSegmentCount();
    return n ? SegmentValue(*this, n - 1, [](const SegmentC& s) { return s.GetEndRadius(); }) : kUndefined;
}

StatusT PathC::AppendSegment(SegmentC* pSegment) {
    if (!m_pPath) return E_FAIL;
    if (!pSegment) return E_INVALIDARG;
    StateT& s = *m_pPath;
    // New segments go behind the last one, so the last part has to be open. For an empty path with
    // a new part the numbering restarts at 0.
    if (s.ulCount != 0 && s.SelectPart(s.ulCount - 1) < 0) return E_FAIL;
    if (s.ulCount == 0 && s.oPart.GetItemCount() == 0 && s.llCurrent < 0) s.oPart.SetFirstIndex(0);
    const double dOld = s.oPart.GetTotalLength();
    StatusT hr = s.oPart.AddSegment(*pSegment);
    if (hr == GMP_E_NOSPACE) {
        // The new part starts at the stored end of the full one, so the chain holds.
        const uint32_t ulNext = s.oPart.GetLastIndex() + 1;
        // The index and the end point of the full part are read before StorePart and ResetCurrent,
        // because the reset clears the part they come from.
        RefPtrC<SegmentC> pLast;
        if (s.oPart.CreateSegment(s.oPart.GetLastIndex(), pLast) < 0) return E_FAIL;
        RefPtrC<SegmentC> pMoved = StartingAt(*pSegment, *pLast->GetEndPoint());
        if (!pMoved) return E_FAIL;
        if (s.StorePart() < 0) return E_FAIL;
        s.ResetCurrent(ulNext);
        hr = s.oPart.AddSegment(*pMoved);
        if (hr < 0) return hr;
        s.dLength += s.oPart.GetTotalLength();
    } else if (hr < 0) {
        return hr;
    } else {
        // The growth of the part's total is added, not the length of the passed segment, since the
        // part can store it with another start. A total going from 120 to 150 adds 30.
        s.dLength += s.oPart.GetTotalLength() - dOld;
    }
    s.SyncCurrent();
    ++s.ulCount;
    s.bDirty = 1;
    // The segment is read back from the part, so that the cached end points and the envelope
    // describe what was stored and not what was passed in.
    RefPtrC<SegmentC> pStored;
    const uint32_t ulLast = s.oPart.GetLastIndex();
    if (s.oPart.CreateSegment(ulLast, pStored) >= 0) {
        if (s.ulCount == 1) {
            s.oStart = *pStored->GetStartPoint();
            s.oStart.SetSpatialReference(m_pSpatialRef);
        }
        s.oEnd = *pStored->GetEndPoint();
        s.oEnd.SetSpatialReference(m_pSpatialRef);
        EnvelopeC e;
        if (pStored->GetEnvelope(e) >= 0) s.MergeEnvelope(e);
    }
    return S_OK;
}

StatusT PathC::InsertSegment(SegmentC* pSegment, uint32_t ulIndex) {
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    if (ulIndex > s.ulCount || !pSegment) return E_INVALIDARG;
    // Adding at the very end is the task of AppendSegment, which ReplaceSegment calls for that
    // case.
    if (ulIndex >= s.ulCount) return E_FAIL;
    // At a part's first index the part cannot see the previous segment: the new one is
    // made to start at its end, so the chain holds across parts.
    RefPtrC<SegmentC> pNew(pSegment);
    if (ulIndex > 0) {
        RefPtrC<SegmentC> pPrevious;
        if (GetSegment(ulIndex - 1, pPrevious) < 0) return E_FAIL;
        pNew = StartingAt(*pSegment, *pPrevious->GetEndPoint());
        if (!pNew) return E_FAIL;
    }
    pSegment = pNew.Get();
    // Reading the previous segment may have opened its part, so the part for ulIndex is selected
    // only now.
    if (s.SelectPart(ulIndex) < 0) return E_FAIL;
    const double dOld = s.oPart.GetTotalLength();
    SegmentsPartC oOverflow(s.pOwn->GetMaxPartSize());
    bool bMoved = false;
    // When the part runs out of room, its tail goes to oOverflow and bMoved is set.
    if (s.oPart.InsertSegment(*pSegment, ulIndex, oOverflow, bMoved) < 0) return E_FAIL;
    double dAdded = 0.0;
    s.SyncCurrent();
    if (bMoved) {
        // The overflow part follows the current part in the path.
        s.oPart.SetModified(true);
        // Storing also gives a new part its layout entry, so that llCurrent is valid and the
        // overflow can be placed right behind it. The modified flag is set beforehand because
        // StorePart skips an unmodified part.
        if (s.StorePart() < 0) return E_FAIL;
        oOverflow.SetSpatialReference(m_pSpatialRef);
        if (s.pOwn->AppendPart(oOverflow) < 0) return E_FAIL;
        const size_t ulAt = static_cast<size_t>(s.llCurrent) + 1;
        s.aLayout.insert(s.aLayout.begin() + static_cast<std::ptrdiff_t>(ulAt),
                         EntryT{true, oOverflow.GetDataObjectId(), 0, oOverflow.GetItemCount()});
        dAdded = oOverflow.GetTotalLength();
    }
    ++s.ulCount;
    // After a split both halves count: a part of 200 that becomes 120 with an overflow of 110 has
    // grown by 30.
    s.dLength += dAdded + s.oPart.GetTotalLength() - dOld;
    // Only the cached start can change, as another segment remains behind the new one.
    if (ulIndex == 0) s.oStart.SetEmpty();
    // The inserted segment and the one after it changed: their envelopes join the path's.
    EnvelopeC e;
    if (s.oPart.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
    if (bMoved && oOverflow.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
    s.bDirty = 1;
    return S_OK;
}

StatusT PathC::InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments, uint32_t ulIndex) {
    if (!ppSegments || ulCount == 0 || !m_pPath || ulIndex > m_pPath->ulCount) return E_INVALIDARG;
    // Each segment goes in behind the one before, so the given order is kept. An error stops the
    // loop and leaves the segments inserted so far in the path. The PathC:: prefix bypasses an
    // override in a derived class.
    for (uint32_t j = 0; j < ulCount; ++j) {
        if (!ppSegments[j]) return E_INVALIDARG;
        if (PathC::InsertSegment(ppSegments[j], ulIndex + j) < 0) return E_FAIL;
    }
    return S_OK;
}

StatusT PathC::RemoveSegment(uint32_t ulIndex) {
    if (!m_pPath || ulIndex >= m_pPath->ulCount) return E_FAIL;
    StateT& s = *m_pPath;
    if (s.SelectPart(ulIndex) < 0) return E_FAIL;
    // Envelope, length and first index are noted before the removal, to be compared or reused once
    // the part has shrunk or vanished.
    EnvelopeC oBefore;
    s.oPart.GetEnvelope(oBefore);
    const double dOld = s.oPart.GetTotalLength();
    const uint32_t ulFirst = s.oPart.GetFirstIndex();
    // The last segment of its part: the next segment lies in another part.
    const bool bWholePart = ulIndex == s.oPart.GetLastIndex();
    Point3DC oRemovedStart;
    // The start point is kept because the segment is out of reach after the removal, and the first
    // segment of the next part will need it.
    if (bWholePart) {
        RefPtrC<SegmentC> pOld;
        if (s.oPart.CreateSegment(ulIndex, pOld) < 0) return E_FAIL;
        oRemovedStart = *pOld->GetStartPoint();
    }
    if (s.oPart.RemoveSegments(ulIndex, 1) < 0) return E_FAIL;
    --s.ulCount;
    s.dLength += s.oPart.GetTotalLength() - dOld;
    if (s.oPart.GetItemCount() == 0) {
        // The part is gone: an own part leaves the own manager, a store part is deleted
        // from the store at the commit.
        if (s.llCurrent >= 0) {
            // The entry is copied because it is erased below, and the erase comes before
            // ResetCurrent, which sets llCurrent to -1. A part that never got an entry needs only
            // the reset.
            const EntryT e = s.aLayout[static_cast<size_t>(s.llCurrent)];
            if (e.bOwn) {
                if (s.pOwn->RemovePart(e.ulId) < 0) return E_FAIL;
                if (e.ulReplaces) s.aDeletedStore.push_back(e.ulReplaces);
            } else {
                s.aDeletedStore.push_back(e.ulId);
            }
            s.aLayout.erase(s.aLayout.begin() + s.llCurrent);
        }
        s.ResetCurrent(ulFirst);
    } else {
        s.SyncCurrent();
    }
    if (ulIndex == 0) s.oStart.SetEmpty();
    // The count is already reduced, so equality means that the last segment went: removing index 4
    // of 5 leaves a count of 4.
    if (ulIndex == s.ulCount) s.oEnd.SetEmpty();
    if (s.ulCount == 0) {
        s.oStart.SetEmpty();
        s.oEnd.SetEmpty();
    }
    // The removed segment ended its part: the next segment, in the following part, starts
    // where the removed one started, so the chain closes over the gap across parts too.
    if (bWholePart && ulIndex < s.ulCount) {
        // After the removal ulIndex names the following segment, and reading it opens the part
        // that holds it. The envelope is rebuilt without a comparison, because the part changed
        // now is not the one measured in oBefore.
        RefPtrC<SegmentC> pNext;
        if (GetSegment(ulIndex, pNext) < 0) return E_FAIL;
        RefPtrC<SegmentC> pMoved = StartingAt(*pNext, oRemovedStart);
        if (!pMoved || ReplaceInPart(ulIndex, pMoved.Get()) < 0) return E_FAIL;
        if (s.RebuildEnvelope() < 0) return E_FAIL;
        s.bDirty = 1;
        return S_OK;
    }
    EnvelopeC oAfter;
    s.oPart.GetEnvelope(oAfter);
    // Rebuilt over every part, the first ones included, when the current part's changed.
    if (!(oAfter == oBefore) && s.RebuildEnvelope() < 0) return E_FAIL;
    s.bDirty = 1;
    return S_OK;
}

// Swaps a segment in place; RemoveSegment uses it for a neighbour whose start has moved. The
// replacement can split the part, which is then handled as in InsertSegment. The cached start or
// end is emptied when the first or last segment is replaced.
StatusT PathC::ReplaceInPart(uint32_t ulIndex, SegmentC* pSegment) {
    if (!m_pPath || !pSegment || ulIndex >= m_pPath->ulCount) return E_FAIL;
    StateT& s = *m_pPath;
    if (s.SelectPart(ulIndex) < 0) return E_FAIL;
    SegmentsPartC oOverflow(s.pOwn->GetMaxPartSize());
    const double dOld = s.oPart.GetTotalLength();
    bool bMoved = false;
    if (s.oPart.ReplaceSegment(ulIndex, *pSegment, oOverflow, bMoved) < 0) return E_FAIL;
    s.SyncCurrent();
    double dAdded = 0.0;
    if (bMoved) {
        s.oPart.SetModified(true);
        if (s.StorePart() < 0) return E_FAIL;
        oOverflow.SetSpatialReference(m_pSpatialRef);
        if (s.pOwn->AppendPart(oOverflow) < 0) return E_FAIL;
        const size_t ulAt = static_cast<size_t>(s.llCurrent) + 1;
        s.aLayout.insert(s.aLayout.begin() + static_cast<std::ptrdiff_t>(ulAt),
                         EntryT{true, oOverflow.GetDataObjectId(), 0, oOverflow.GetItemCount()});
        dAdded = oOverflow.GetTotalLength();
    }
    s.dLength += dAdded + s.oPart.GetTotalLength() - dOld;
    if (ulIndex == 0) s.oStart.SetEmpty();
    if (ulIndex + 1 == s.ulCount) s.oEnd.SetEmpty();
    EnvelopeC e;
    if (s.oPart.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
    if (bMoved && oOverflow.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
    s.bDirty = 1;
    return S_OK;
}

// A copy of a segment that starts at the given point (the arc recomputes its centre).
RefPtrC<SegmentC> PathC::StartingAt(const SegmentC& oSegment, const Point3DC& oStart) {
    // Works on a clone, so the caller's segment keeps its start. A null result means that the
    // clone, the new start or the recalculation of an arc failed, and the callers turn it into an
    // error.
    RefPtrC<SegmentC> p(oSegment.Clone());
    if (!p) return p;
    if (*p->GetStartPoint() == oStart) return p;
    Point3DC q(oStart);
    q.SetSpatialReference(p->GetSpatialReferenceRef());
    if (p->SetStartPoint(q) < 0) return nullptr;
    if (auto* pArc = dynamic_cast<CircularArcC*>(p.Get()); pArc && pArc->EnsureCalculated() < 0)
        return nullptr;
    return p;
}

// Replacing keeps the chain across parts: the old segment leaves, the new one goes in at
// its place and starts where the previous segment ends.
StatusT PathC::ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment) {
    if (!m_pPath || !pSegment || ulIndex >= m_pPath->ulCount) return E_FAIL;
    // Type and reference are checked and the copy is made before the old segment goes, as nothing
    // here puts it back once it is removed.
    if (!IsStoredSegmentType(pSegment->GetType()) ||
        !IsSameSpatialReference(pSegment->GetSpatialReferenceRef(), m_pPath->oPart.GetSpatialReference()))
        return E_FAIL;
    RefPtrC<SegmentC> pCopy(pSegment->Clone());
    if (!pCopy || PathC::RemoveSegment(ulIndex) < 0) return E_FAIL;
    // When the last segment is replaced, the index equals the reduced count, which InsertSegment
    // refuses: index 2 in a path of 3 goes to AppendSegment.
    return ulIndex < m_pPath->ulCount ? PathC::InsertSegment(pCopy.Get(), ulIndex)
                                      : PathC::AppendSegment(pCopy.Get());
}

StatusT PathC::RemoveAllSegments() {
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    s.ResetCurrent(0);
    // Store parts, and those replaced by own parts, are listed so that the next commit deletes
    // them. Own parts need no listing, as their manager is cleared below; without a store the list
    // has no meaning and is emptied.
    for (const EntryT& e : s.aLayout) {
        if (!e.bOwn)
            s.aDeletedStore.push_back(e.ulId);
        else if (e.ulReplaces)
            s.aDeletedStore.push_back(e.ulReplaces);
    }
    s.aLayout.clear();
    if (!s.pStore) s.aDeletedStore.clear();
    const StatusT hr = s.pOwn->Clear();
    s.oStart.SetEmpty();
    s.oEnd.SetEmpty();
    s.oEnvelope.SetEmpty();
    s.ulCount = 0;
    s.dLength = 0.0;
    s.bDirty = 1;
    // An error from the own manager is reported only now, after the path's state has been emptied
    // in any case.
    return hr < 0 ? hr : S_OK;
}

StatusT PathC::GetSegmentsSize(uint32_t* pulSize) {
    if (!pulSize) return E_POINTER;
    *pulSize = 0;
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    // The current part is stored first, so that the size its manager reports includes the latest
    // edits.
    StatusT hr = s.StorePart();
    if (hr < 0) return hr;
    // A 4 byte count is followed, for each part, by 4 bytes of size and the data: parts of 100 and
    // 60 bytes give 4 + 104 + 64 = 172. The sum runs in 64 bits so that it can be checked against
    // the 32 bit result.
    uint64_t ullSize = 4;
    for (const EntryT& e : s.aLayout) {
        if (!e.ulCount) continue;
        SegmentsPartInfoT oInfo;
        if ((hr = s.ManagerOf(e).FindPart(e.ulId, oInfo)) < 0) return hr;
        ullSize += 4 + uint64_t{oInfo.ulSize};
    }
    if (ullSize > UINT32_MAX) return E_FAIL;
    *pulSize = static_cast<uint32_t>(ullSize);
    return S_OK;
}

StatusT PathC::WriteSegments(StreamC& oStream) {
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    StatusT hr = s.StorePart();
    if (hr < 0) return hr;
    uint32_t m = 0;
    // Entries without segments are left out here and in the loop below; ReadSegments relies on the
    // count matching the parts that follow.
    for (const EntryT& e : s.aLayout) m += e.ulCount ? 1 : 0;
    if ((hr = oStream.WriteU32(m)) < 0) return hr;
    for (size_t k = 0; k < s.aLayout.size(); ++k) {
        if (!s.aLayout[k].ulCount) continue;
        SegmentsPartC oScratch;
        SegmentsPartC* pPart = &oScratch;
        // The current part is still open and was just stored, so it is written from memory and not
        // loaded a second time.
        if (static_cast<int64_t>(k) == s.llCurrent)
            pPart = &s.oPart;
        else if ((hr = s.LoadEntry(k, oScratch)) < 0)
            return hr;
        const uint32_t ulSize = pPart->GetLength();
        std::vector<uint8_t> aBytes(ulSize);
        if (!pPart->Seek(0, 0) || pPart->Read(aBytes.data(), ulSize) < 0) return E_FAIL;
        if ((hr = oStream.WriteU32(ulSize)) < 0 || (hr = oStream.Write(aBytes.data(), ulSize)) < 0)
            return hr;
    }
    return S_OK;
}

StatusT PathC::ReadSegments(StreamC& oStream) {
    if (!m_pPath) return E_FAIL;
    // The old contents go before the first read, so a stream that breaks off leaves the path with
    // the parts taken until then, not with its previous segments.
    StatusT hr = PathC::RemoveAllSegments();
    if (hr < 0) return hr;
    StateT& s = *m_pPath;
    uint32_t m = 0;
    if ((hr = oStream.ReadU32(m)) < 0) return hr;
    uint32_t ulRead = 0;
    for (uint32_t j = 0; j < m; ++j) {
        uint32_t ulSize = 0;
        if ((hr = oStream.ReadU32(ulSize)) < 0) return hr;
        // The size comes from the stream: never beyond the bytes left.
        const uint32_t ulLeft = oStream.GetLength() - oStream.GetPosition();
        if (ulSize > ulLeft) return E_FAIL;
        // The part of the previous round is saved before the reset drops it; the last one is saved
        // after the loop.
        if (j > 0 && (hr = s.StorePart()) < 0) return hr;
        s.ResetCurrent(0);
        s.oPart.Seek(0, 0);
        // Seeking by 0 from the current position yields a pointer to the bytes without moving. The
        // stream advances by ulSize only after the part has taken them.
        const uint8_t* pSource = oStream.Seek(0, 1);
        if (!pSource || (hr = s.oPart.Write(pSource, ulSize)) < 0) {
            s.ResetCurrent(ulRead);
            return hr < 0 ? hr : E_FAIL;
        }
        // Global indexes have 32 bits, so the sum is formed in 64 bits and refused when it passes
        // that range.
        if (static_cast<uint64_t>(ulRead) + s.oPart.GetItemCount() > UINT32_MAX) return E_FAIL;
        s.oPart.SetFirstIndex(ulRead);
        s.oPart.SetSpatialReference(m_pSpatialRef);
        if (ulSize) oStream.Seek(static_cast<int32_t>(ulSize), 1);
        ulRead += s.oPart.GetItemCount();
        s.ulCount += s.oPart.GetItemCount();
        s.dLength += s.oPart.GetTotalLength();
        EnvelopeC e;
        if (s.oPart.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
        // Without the flag StorePart would skip the part, and the next reset would lose it.
        s.oPart.SetModified(true);
    }
    if ((hr = s.StorePart()) < 0) return hr;
    // Takes back the mark that RemoveAllSegments set, as the path now matches the stream.
    s.bDirty = 0;
    return S_OK;
}

StatusT PathC::CommitSegments(SegmentsPartManagerC* pManager) {
    if (!pManager) return E_FAIL;
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    // The edits can be applied one by one only to the store they were made against. Another target
    // receives the whole path and must be empty.
    const bool bSame = s.pStore && (s.pStore.Get() == pManager || s.pStore->IsEqual(pManager));
    if (!bSame && pManager->GetPartCount() != 0) return E_FAIL;
    // An emptied path still goes on while store parts wait to be deleted.
    if (s.ulCount == 0 && s.aLayout.empty() && s.aDeletedStore.empty()) return S_OK;
    StatusT hr = s.StorePart();
    if (hr < 0) return hr;
    if (!bSame) {
        for (size_t k = 0; k < s.aLayout.size(); ++k) {
            if (!s.aLayout[k].ulCount) continue;
            SegmentsPartC oScratch;
            if (s.LoadEntry(k, oScratch) < 0) return E_FAIL;
            // The part is handed over with first index 0; its place in the path follows from the
            // order of the parts.
            oScratch.SetFirstIndex(0);
            if ((hr = pManager->AppendPart(oScratch)) < 0) return hr;
        }
    } else {
        // The edits go into the store: removed store parts are deleted, own parts replace
        // theirs or go in before the next store part that follows them in the path.
        for (uint32_t ulId : s.aDeletedStore)
            if ((hr = pManager->RemovePart(ulId)) < 0) return hr;
        for (size_t k = 0; k < s.aLayout.size(); ++k) {
            const EntryT& e = s.aLayout[k];
            if (!e.bOwn || !e.ulCount) continue;
            SegmentsPartC oScratch;
            if (s.LoadEntry(k, oScratch) < 0) return E_FAIL;
            // The part takes on the store id it replaces, so UpdatePart changes that part where it
            // lies.
            if (e.ulReplaces) {
                oScratch.SetDataObjectId(e.ulReplaces);
                if ((hr = pManager->UpdatePart(oScratch)) < 0) return hr;
                continue;
            }
            // A new part goes in front of the next entry that has a part in the store: with store
            // part 5, a new part and an own part replacing 8, ulBefore becomes 8. The position is
            // looked up each time because an insertion shifts the parts behind it; two new parts
            // in a row keep their order that way.
            uint32_t ulBefore = 0;
            for (size_t q = k + 1; q < s.aLayout.size() && !ulBefore; ++q)
                ulBefore = s.aLayout[q].bOwn ? s.aLayout[q].ulReplaces : s.aLayout[q].ulId;
            SegmentsPartInfoT oInfo;
            oScratch.SetFirstIndex(0);
            if (ulBefore && pManager->FindPart(ulBefore, oInfo) >= 0)
                hr = pManager->InsertPart(oScratch, oInfo.ulPosition);
            else
                hr = pManager->AppendPart(oScratch);
            if (hr < 0) return hr;
        }
    }
    // The path now reads from the target; its own parts are no longer needed.
    s.pStore = pManager;
    // The reset comes before the layout is rebuilt, as llCurrent would otherwise point into the
    // old list. LayoutFromStore also clears the list of deletions, which have now been carried
    // out.
    s.ResetCurrent(0);
    if ((hr = s.pOwn->Clear()) < 0) return hr;
    s.LayoutFromStore();
    return S_OK;
}

StatusT PathC::AttachSegmentStore(SegmentsPartManagerC* pManager) {
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    // Refused while the path holds segments of its own, stored or still in a new part, since
    // attaching clears the layout that leads to them.
    if (s.pOwn->GetSegmentCount() != 0 || (s.llCurrent < 0 && s.oPart.GetItemCount() != 0))
        return E_FAIL;
    s.pStore = pManager;
    s.ResetCurrent(0);
    s.aLayout.clear();
    s.aDeletedStore.clear();
    if (!pManager) return S_OK;
    // The totals come from the manager without opening a part; the end points are fetched when
    // they are first asked for.
    s.ulCount = pManager->GetSegmentCount();
    s.dLength = pManager->GetTotalLength();
    s.oEnvelope.SetEmpty();
    pManager->GetEnvelope(s.oEnvelope);
    s.oStart.SetEmpty();
    s.oEnd.SetEmpty();
    s.LayoutFromStore();
    SetSpatialReference(pManager->GetSpatialReference());
    return S_OK;
}

SegmentsPartManagerC* PathC::GetSegmentStore() { return m_pPath ? m_pPath->pStore.Get() : nullptr; }

StatusT PathC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                       GeoTransformationSetC* pTransformationSet) {
    if (!pTarget) return E_INVALIDARG;
    if (!m_pPath) return E_FAIL;
    StateT& s = *m_pPath;
    if (s.ulCount == 0) {
        SetSpatialReference(pTarget);
        return S_OK;
    }
    if (!m_pSpatialRef) return E_UNEXPECTED;
    if (m_pSpatialRef->IsEqual(pTarget, 3)) return S_OK;
    double dLength = 0.0;
    s.oEnvelope.SetEmpty();
    for (uint32_t i = 0; i < s.ulCount;) {
        // Each part is converted as a whole, and selecting the next one stores a changed part
        // before it is overwritten.
        if (s.SelectPart(i) < 0) return E_FAIL;
        const StatusT hr = s.oPart.Project(pTarget, pTransformationSet);
        if (hr < 0) return hr;
        dLength += s.oPart.GetTotalLength();
        EnvelopeC e;
        if (s.oPart.GetEnvelope(e) >= 0) s.MergeEnvelope(e);
        // Goes on at the first segment of the next part: a first index of 4 with 3 segments
        // continues at 7. Taking at least i + 1 makes sure the loop advances.
        i = std::max(i + 1, s.oPart.GetFirstIndex() + s.oPart.GetItemCount());
    }
    s.dLength = dLength;
    s.oStart.SetEmpty();
    s.oEnd.SetEmpty();
    s.bDirty = 1;
    // The path's own reference changes last, when every part has been converted.
    SetSpatialReference(pTarget);
    return S_OK;
}

template <class F>
StatusT PathC::RebuildFrom(F&& fnTransform) {
    // The segments are gathered and transformed before the path is cleared, so a transform that
    // fails returns before anything is removed. Appending them again recomputes parts, length,
    // envelope and end points. Parts of an attached store land on the deletion list in between, so
    // the next commit to it replaces them.
    std::vector<RefPtrC<SegmentC>> aSegments;
    for (uint32_t i = 0; i < GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> p;
        StatusT hr = GetSegment(i, p);
        if (hr != S_OK) return hr < 0 ? hr : E_FAIL;
        if ((hr = fnTransform(*p)) < 0) return hr;
        aSegments.push_back(p);
    }
    StatusT hr = RemoveAllSegments();
    if (hr < 0) return hr;
    for (const RefPtrC<SegmentC>& p : aSegments) {
        if (!p) return E_FAIL;
        if ((hr = AppendSegment(p.Get())) < 0) return hr;
    }
    return S_OK;
}

StatusT PathC::Translate(const TranslationC& oTranslation) {
    return RebuildFrom([&](SegmentC& s) { return s.Translate(oTranslation); });
}

StatusT PathC::Rotate(const RotationC& oRotation, const Point3DC* pCentre) {
    // Omega and phi have to be zero, which leaves a turn within the plane. The negated comparisons
    // also refuse NaN angles.
    if (!(std::fabs(oRotation.GetOmega()) < DBL_MIN) || !(std::fabs(oRotation.GetPhi()) < DBL_MIN) ||
        !m_pSpatialRef || m_pSpatialRef->GetDatumKind() != 1 || m_pSpatialRef->GetSystemKind() != 3)
        return GMP_E_NOTPROJECTED;
    return RebuildFrom([&](SegmentC& s) { return s.Rotate(oRotation, pCentre); });
}

StatusT PathC::Scale(const TranslationC& oFactors) {
    return RebuildFrom([&](SegmentC& s) { return s.Scale(oFactors); });
}

StatusT PathC::HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                       double* pdDistance) const {
    if (pHit) pHit->SetEmpty();
    if (pdDistance) *pdDistance = kUndefined;
    if (oPoint.IsEmpty() || IsUndefined(dTolerance) || dTolerance < 0.0) return E_INVALIDARG;
    // The segments are tried in turn and the nearest hit is kept; the strict comparison lets the
    // earlier one win on equal distances. A segment that cannot be read is passed over. If dBest
    // is still DBL_MAX at the end, no segment was hit.
    double dBest = DBL_MAX;
    Point3DC oBest;
    for (uint32_t i = 0; i < GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> p;
        if (GetSegment(i, p) != S_OK) continue;
        Point3DC oCandidate;
        double d = kUndefined;
        if (p->HitTest(oPoint, dTolerance, &oCandidate, &d) >= 0 && d < dBest) {
            dBest = d;
            oBest = oCandidate;
        }
    }
    if (oBest.IsEmpty() || dBest == DBL_MAX) return E_FAIL;
    if (pHit) *pHit = oBest;
    if (pdDistance) *pdDistance = dBest;
    return S_OK;
}

StatusT PathC::GetDistance(const Point3DC& oPoint, double* pdDistance, uint32_t ulDimension) const {
    if (pdDistance) *pdDistance = kUndefined;
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!IsSameSpatialReference(m_pSpatialRef, oPoint.GetSpatialReferenceRef())) return GMP_E_SRMISMATCH;
    if (ulDimension == 1 && !oPoint.HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

StatusT PathC::GetPointAt(double, double, Point3DC* pPoint, int32_t, int32_t, double*, double*) const {
    if (pPoint) pPoint->SetEmpty();
    return IsProjected() ? E_NOTIMPL : GMP_E_NOTPROJECTED;
}

StatusT PathC::GetStationOffset(const Point3DC* pPoint, int32_t, Point3DC* pFoot, int32_t,
                                double* pdStation, double* pdOffset, double* pdDirection) const {
    // The outputs are reset before the first check, so a refused call leaves no values from an
    // earlier one.
    if (pFoot) pFoot->SetEmpty();
    for (double* p : {pdStation, pdOffset, pdDirection})
        if (p) *p = kUndefined;
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!pPoint || !IsSameSpatialReference(m_pSpatialRef, pPoint->GetSpatialReferenceRef()))
        return GMP_E_SRMISMATCH;
    if (!pPoint->HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

StatusT PathC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t,
                         double* pdStation) const {
    if (pPoints) pPoints->RemoveAll();
    if (pdStation) *pdStation = kUndefined;
    if (IsEmpty()) return E_FAIL;
    if (!pOther || pOther->IsEmpty()) return E_INVALIDARG;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!HasSameSpatialReference(*pOther)) return GMP_E_SRMISMATCH;
    if (pPoints) pPoints->SetSpatialReference(m_pSpatialRef);
    return E_NOTIMPL;
}

StatusT PathC::GetPerpendicular(double, double, SegmentC* pLine, int32_t) const {
    if (pLine) pLine->SetEmpty();
    if (IsEmpty()) return E_FAIL;
    return IsProjected() ? E_NOTIMPL : GMP_E_NOTPROJECTED;
}

StatusT PathC::GetTangent(double, double, SegmentC* pLine, int32_t) const {
    if (pLine) pLine->SetEmpty();
    if (IsEmpty()) return E_FAIL;
    return IsProjected() ? E_NOTIMPL : GMP_E_NOTPROJECTED;
}

// Writes the header only; the segments travel through WriteSegments or CommitSegments. In an
// existing record the reserved bytes behind the header are skipped.
StatusT PathC::Save(StreamC& oStream, bool bNewRecord, bool) {
    uint32_t ulReserved = 0;
    const StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return S_OK;
}

// Reads no segments: those in the path stay as they are, and only the dirty mark is cleared. An
// error in the header comes back as E_FAIL, whatever its own code was.
StatusT PathC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    uint8_t ucMajor = 0;
    if (ReadHeader(oStream, &ucMajor, nullptr, &ulReserved) < 0) return E_FAIL;
    SetDirty(false);
    SkipRest(oStream, ulReserved);
    return S_OK;
}

bool PathC::IsDirty() const { return m_pPath && m_pPath->bDirty; }

// Returns the flag passed in, not the earlier state.
bool PathC::SetDirty(bool bFlag) {
    if (m_pPath) m_pPath->bDirty = bFlag ? 1 : 0;
    return bFlag;
}

}  // namespace GMP
