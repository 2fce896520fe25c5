/*
 * Keeps a quad tree of points and one of rectangles behind a single handle and stores both through
 * one header object. A change is checked first and then routed by the item's type to its tree;
 * inserts and moves end in the automatic save that the write mode asks for. Inserts and removals
 * run with this index's set capacities placed in the process-wide slots. Save writes nodes and
 * sets before it stores the header that holds their ids, and Load reads the same fields in the
 * same order, taking over flags and count only after both trees pass their check. Create must come
 * first, since the work is done on the body it makes.
 */
#include "GMP_QuadTreeIndex.h"

#include <cmath>
#include <typeinfo>

namespace GMP {

namespace {

bool FinitePoint(const QuadTreePointC& p) { return std::isfinite(p.m_dX) && std::isfinite(p.m_dY); }
bool FiniteRect(const QuadTreeRectC& r) {
    return std::isfinite(r.m_dMinX) && std::isfinite(r.m_dMinY) && std::isfinite(r.m_dMaxX) &&
           std::isfinite(r.m_dMaxY);
}

// Valid and finite, as the trees need it; the coordinates of a rectangle in order.
bool Acceptable(const QuadTreeObjectC& o) {
    if (!o.IsValid()) return false;
    if (auto* p = dynamic_cast<const QuadTreePointC*>(&o)) return FinitePoint(*p);
    if (auto* r = dynamic_cast<const QuadTreeRectC*>(&o)) return FiniteRect(*r);
    // An item of another class has no coordinates to test here and passes; the routing by type in
    // InsertIntoTree and RemoveFromTree then refuses it.
    return true;
}

// Works on a copy and swaps each axis on its own: x from 5 to 2 becomes 2 to 5 while y stays.
// Insert and removal both use it, so a rectangle given with swapped corners is looked for with the
// same box it was entered with.
QuadTreeRectC Ordered(const QuadTreeRectC& r) {
    QuadTreeRectC o(r);
    if (o.m_dMinX > o.m_dMaxX) std::swap(o.m_dMinX, o.m_dMaxX);
    if (o.m_dMinY > o.m_dMaxY) std::swap(o.m_dMinY, o.m_dMaxY);
    return o;
}

}  // namespace

// The managers start without a file; AttachFile or Load gives them one. The capacities are copied
// from the process-wide values at this moment, so a later change of those does not reach this
// index.
QuadTreeIndexC::BodyT::BodyT()
    : oHeader(nullptr, 0),
      ulPointCapacity(PointSetCapacity()),
      ulRectCapacity(RectSetCapacity()),
      pPointNodes(new QuadTreeNodeManagerC(nullptr, 0)),
      pPointSets(new PointObjectSetMgrC(nullptr)),
      pRectNodes(new QuadTreeNodeManagerC(nullptr, 0)),
      pRectSets(new RectObjectSetMgrC(nullptr)) {}

StatusT QuadTreeIndexC::Create(QuadTreeIndexC& h, DataFileC* pFile) {
    // A handle that already has a body gives it up here, before the new one is attached to the
    // file.
    h.m_pBody.reset(new (std::nothrow) BodyT);
    if (!h.m_pBody) return E_OUTOFMEMORY;
    h.AttachFile(pFile);
    return S_OK;
}

void QuadTreeIndexC::Destroy(QuadTreeIndexC& h) { h.m_pBody.reset(); }

bool QuadTreeIndexC::HasManagers() const {
    return m_pBody && m_pBody->pPointNodes && m_pBody->pPointSets && m_pBody->pRectNodes && m_pBody->pRectSets;
}

// The header and all four managers are given the same file, because the header stores block and
// set ids that mean something only within that file.
StatusT QuadTreeIndexC::AttachFile(DataFileC* pFile) {
    if (!HasManagers()) return E_FAIL;
    m_pBody->pPointNodes->SetDataFile(pFile);
    m_pBody->pRectNodes->SetDataFile(pFile);
    m_pBody->pPointSets->SetDataFile(pFile);
    m_pBody->pRectSets->SetDataFile(pFile);
    return m_pBody->oHeader.AttachFile(pFile);
}

DataFileC* QuadTreeIndexC::GetFile() const { return m_pBody ? m_pBody->oHeader.GetFile() : nullptr; }
int32_t QuadTreeIndexC::GetId() const { return m_pBody ? m_pBody->oHeader.GetId() : 0; }

namespace {

// Whether a collection of sets of capacity c (records of r bytes) holds its header and at
// least one slot within a data object. Where the slots that the size gives leave no room
// for the header, no set could ever be made and every insert would fail.
bool SetsFitCapacity(uint32_t r, uint32_t c) {
    const uint32_t S = SetSlotCount(r, c);
    return S > 0 && kSetCollectionHeaderSize + S * SetSlotSize(r, c) <= kDataObjectMaxSize;
}

}  // namespace

StatusT QuadTreeIndexC::SetCapacity(uint32_t ulKind, uint32_t ulValue) {
    if (!HasManagers() || ulValue == 0) return E_FAIL;
    // Checked before either capacity is stored, so a refused value leaves the index as it was.
    // Rectangle sets are measured with the 8-byte item id, not the 48-byte rectangle, since their
    // records are ids.
    if ((ulKind == 1 && !SetsFitCapacity(kPointItemSize, ulValue)) ||
        (ulKind == 30 && !SetsFitCapacity(kItemIdSize, ulValue)))
        return E_INVALIDARG;
    if (ulKind == 1) {
        // Kept in the body as well as in the manager: the body's value is what later inserts and
        // removals put into the process-wide slot.
        m_pBody->ulPointCapacity = ulValue;
        return m_pBody->pPointSets->SetCapacity(ulValue);
    }
    if (ulKind == 30) {
        m_pBody->ulRectCapacity = ulValue;
        return m_pBody->pRectSets->SetCapacity(ulValue);
    }
    return E_FAIL;
}

StatusT QuadTreeIndexC::SetWriteMode(uint32_t ulMode) {
    DataFileC* f = GetFile();
    return f ? f->SetWriteMode(ulMode) : S_OK;
}

// Expects the managers to exist and the item to have passed Acceptable. The type picks the tree
// and the cast then confirms the class, because the type is a public field and may disagree with
// it.
StatusT QuadTreeIndexC::InsertIntoTree(const QuadTreeObjectC& o, bool* pbChanged) {
    BodyT& b = *m_pBody;
    const int32_t t = o.GetType();
    if (t == QT_POINT) {
        auto* p = dynamic_cast<const QuadTreePointC*>(&o);
        if (!p) return E_FAIL;
        // In force until the return, on failure too. With 50 here and 100 process-wide, sets built
        // during the insert take 50, and the slot reads 100 again afterwards.
        CapacityScopeC cap(PointSetCapacity(), b.ulPointCapacity);
        return InsertPoint(b.PointTree(), *p, pbChanged);
    }
    if (IsRectType(t)) {
        auto* r = dynamic_cast<const QuadTreeRectC*>(&o);
        if (!r) return E_INVALIDARG;
        CapacityScopeC cap(RectSetCapacity(), b.ulRectCapacity);
        return InsertRect(b.RectTree(), Ordered(*r), pbChanged);
    }
    return E_FAIL;
}

StatusT QuadTreeIndexC::RemoveFromTree(const QuadTreeObjectC& o) {
    BodyT& b = *m_pBody;
    const int32_t t = o.GetType();
    if (t == QT_POINT) {
        auto* p = dynamic_cast<const QuadTreePointC*>(&o);
        if (!p) return E_FAIL;
        CapacityScopeC cap(PointSetCapacity(), b.ulPointCapacity);
        return RemovePoint(b.PointTree(), *p);
    }
    if (IsRectType(t)) {
        auto* r = dynamic_cast<const QuadTreeRectC*>(&o);
        if (!r) return E_INVALIDARG;
        CapacityScopeC cap(RectSetCapacity(), b.ulRectCapacity);
        return RemoveRect(b.RectTree(), Ordered(*r));
    }
    return E_FAIL;
}

// Mode 2 saves after each successful change, mode 1 only when the tree reported bChanged, and
// other modes leave saving to the caller. An index without a file is treated as mode 2.
StatusT QuadTreeIndexC::SaveAfterChange(StatusT hr, bool bChanged) {
    if (hr < 0) return hr;
    // Set before any save is tried, so that a deferred or failed save leaves the flag standing; a
    // successful Save into the index's own file clears it.
    m_pBody->bUnsaved = 1;
    if (m_pBody->bDeferred) return hr;
    DataFileC* f = GetFile();
    const uint32_t ulMode = f ? f->GetWriteMode() : 2;
    if (ulMode == 2 || (ulMode == 1 && bChanged)) return Save(f, nullptr);
    return hr;
}

StatusT QuadTreeIndexC::Insert(const QuadTreeObjectC& o) {
    // An invalid item is reported as such even without a body, so the caller's mistake in the item
    // comes before the missing index.
    if (!m_pBody) return o.IsValid() ? E_UNEXPECTED : E_INVALIDARG;
    if (!Acceptable(o)) return E_INVALIDARG;
    if (!HasManagers()) return E_FAIL;
    bool bChanged = false;
    StatusT hr = InsertIntoTree(o, &bChanged);
    if (hr < 0) return hr;
    // Counted before the automatic save, so that the stored header holds the item just
    // entered; a failed save leaves the count as it was.
    ++m_pBody->ulCount;
    hr = SaveAfterChange(hr, bChanged);
    if (hr < 0) --m_pBody->ulCount;
    return hr;
}

StatusT QuadTreeIndexC::InsertMany(const QuadTreeObjectC* const* pp, uint32_t n) {
    if (!m_pBody) return E_UNEXPECTED;
    if (!HasManagers()) return E_FAIL;
    if (n && !pp) return E_POINTER;
    StatusT hr = S_OK;
    uint32_t ulDone = 0;
    bool bChanged = false;
    BodyT& body = *m_pBody;
    {
        // The capacities in force for the inserts, as each insert would set them.
        CapacityScopeC capPoints(PointSetCapacity(), body.ulPointCapacity);
        // Both guards end with this block, so the process-wide values are back before the save
        // below.
        CapacityScopeC capRects(RectSetCapacity(), body.ulRectCapacity);
        // The leaves of the next plain points, found side by side ahead of their inserts.
        const PointTreeT tree = body.PointTree();
        PointLookAheadC ahead(tree, pp, n);
        for (; ulDone < n; ++ulDone) {
            const QuadTreeObjectC* o = pp[ulDone];
            if (!o) {
                hr = E_POINTER;
                break;
            }
            bool b = false;
            // An item of a run found ahead is a plain point that passed the checks when its run
            // was found; for any other item the look-ahead finds no leaf.
            const PointLeafT* pLeaf = ahead.LeafFor(ulDone);
            // The type is tested besides the class because a QuadTreePointC can carry another
            // value in its public type field; such an item takes the general path, which routes by
            // type.
            if (pLeaf || (typeid(*o) == typeid(QuadTreePointC) && o->GetType() == QT_POINT)) {
                // A plain point, told by its exact type without the casts of the general path.
                const auto& p = static_cast<const QuadTreePointC&>(*o);
                if (!pLeaf && (!p.IsValid() || !FinitePoint(p))) {
                    hr = E_INVALIDARG;
                    break;
                }
                if ((hr = InsertPointFrom(tree, p, pLeaf, &b)) < 0) break;
            } else {
                if (!Acceptable(*o)) {
                    hr = E_INVALIDARG;
                    break;
                }
                if ((hr = InsertIntoTree(*o, &b)) < 0) break;
            }
            bChanged = bChanged || b;
            ++body.ulCount;
        }
    }
    // Nothing was entered, so there is nothing to save: the result is the first item's failure, or
    // S_OK for an empty list.
    if (ulDone == 0) return hr;
    // Passes S_OK instead of hr, since the items before a failure still need their save. With five
    // items and a null third, ulDone is 2: two are counted and saved, and E_POINTER is returned
    // unless the save itself fails.
    const StatusT hrSave = SaveAfterChange(S_OK, bChanged);
    if (hrSave < 0) {
        m_pBody->ulCount -= ulDone;
        return hrSave;
    }
    return hr;
}

StatusT QuadTreeIndexC::SetCacheLimit(const CacheLimitT& oLimit) {
    if (!HasManagers()) return E_FAIL;
    m_pBody->pPointSets->SetCacheLimit(oLimit);
    m_pBody->pRectSets->SetCacheLimit(oLimit);
    return S_OK;
}

StatusT QuadTreeIndexC::Remove(const QuadTreeObjectC& o) {
    if (!m_pBody) return o.IsValid() ? E_UNEXPECTED : E_INVALIDARG;
    if (!Acceptable(o)) return E_INVALIDARG;
    if (!HasManagers()) return E_FAIL;
    StatusT hr = RemoveFromTree(o);
    // The test for zero keeps the unsigned count from wrapping to 4294967295.
    if (hr >= 0 && m_pBody->ulCount) --m_pBody->ulCount;
    // Removal does not save by itself; it marks the index so that HasUnsavedChanges tells the
    // caller a Save is due.
    if (hr >= 0) m_pBody->bUnsaved = 1;
    return hr;
}

// Removes the old item and enters the new one in the tree of the same kind. The count stays
// untouched because one item replaces another.
StatusT QuadTreeIndexC::Move(const QuadTreeObjectC& oOld, const QuadTreeObjectC& oNew) {
    if (!Acceptable(oOld) || !Acceptable(oNew)) return E_INVALIDARG;
    if (!m_pBody) return E_UNEXPECTED;
    if (!HasManagers()) return E_FAIL;
    const int32_t t = oOld.GetType();
    if (t == QT_POINT) {
        // Both classes are checked before the removal, so that a mismatched pair is refused while
        // the tree is still unchanged.
        if (!dynamic_cast<const QuadTreePointC*>(&oOld) || !dynamic_cast<const QuadTreePointC*>(&oNew))
            return E_INVALIDARG;
    } else if (IsRectType(t)) {
        if (!dynamic_cast<const QuadTreeRectC*>(&oOld) || !dynamic_cast<const QuadTreeRectC*>(&oNew))
            return E_INVALIDARG;
    } else {
        return E_FAIL;
    }
    if (RemoveFromTree(oOld) < 0) return E_FAIL;
    // Marked already here, because the tree has changed even if the insert below fails and returns
    // before SaveAfterChange.
    m_pBody->bUnsaved = 1;
    bool bChanged = false;
    StatusT hr = InsertIntoTree(oNew, &bChanged);
    if (hr < 0) {
        // Callers take a failed move as no change: the old item goes back in.
        bool bAgain = false;
        InsertIntoTree(oOld, &bAgain);
        return hr;
    }
    return SaveAfterChange(hr, bChanged);
}

StatusT QuadTreeIndexC::Save(DataFileC* pFile, int32_t* plId) {
    if (!HasManagers()) return E_FAIL;
    BodyT& b = *m_pBody;
    DataFileC* f = pFile ? pFile : GetFile();
    DataObjectC& h = b.oHeader;
    // A failed seek is accepted only for an empty header object, which has no earlier content to
    // overwrite.
    if (!h.Seek(0, 0) && h.GetLength() != 0) return E_FAIL;
    StatusT hr = h.WriteU16(1);
    // Writes one tree and adds its two ids to the header. The nodes go first because the first
    // block id is asked for only after SaveNodes; unmodified nodes and clean sets are not written
    // again and keep the ids they have.
    auto saveTree = [&](QuadTreeNodeManagerC& n, auto& sets) -> StatusT {
        StatusT r = S_OK;
        if (n.IsModified()) {
            uint32_t ulBlock = 0;
            r = n.SaveNodes(f, &ulBlock);
            if (r < 0) return r;
        }
        if ((r = h.WriteU32(n.GetFirstBlockId())) < 0) return r;
        int32_t lSets = sets.GetHeaderObject().GetId();
        if (sets.IsDirty() && (r = sets.Save(f, &lSets)) < 0) return r;
        return h.WriteU32(static_cast<uint32_t>(lSets));
    };
    // The order is the stored layout and must match Load: 2 bytes of version, 8 for each tree, two
    // flag bytes and 4 for the count, 24 in all.
    if (hr >= 0) hr = saveTree(*b.pPointNodes, *b.pPointSets);
    if (hr >= 0) hr = saveTree(*b.pRectNodes, *b.pRectSets);
    if (hr >= 0) hr = h.WriteU8(b.bPointExtent);
    if (hr >= 0) hr = h.WriteU8(b.bRectExtent);
    if (hr >= 0) hr = h.WriteU32(b.ulCount);
    if (hr < 0) return hr;
    // An index that had no file so far takes the one given to its first save.
    if (!h.GetState() && f) h.AttachFile(f);
    const int32_t lZero = 0;
    // Two handles count as the same file when they share their state. Any other file receives the
    // header under the id passed in plId, or 0 without one.
    const bool bOwn = !pFile || pFile->GetState() == h.GetState();
    hr = bOwn ? h.Save(nullptr, nullptr) : h.Save(pFile, plId ? plId : &lZero);
    if (hr >= 0 && plId) *plId = h.GetId();
    // After a save into another file the flag stays, since the header in the index's own file was
    // not rewritten.
    if (hr >= 0 && bOwn) b.bUnsaved = 0;
    return hr;
}

StatusT QuadTreeIndexC::Load(int32_t lId, DataFileC* pFile) {
    if (!HasManagers()) return E_FAIL;
    BodyT& b = *m_pBody;
    StatusT hr = b.oHeader.Load(lId, pFile);
    if (hr < 0) return hr;
    DataFileC* f = b.oHeader.GetFile();
    // A shorter object cannot hold all the fields read below.
    if (!f || b.oHeader.GetLength() < kQuadTreeIndexHeaderSize) return E_FAIL;
    b.oHeader.Seek(0, 0);
    uint16_t usVersion = 0;
    if ((hr = b.oHeader.ReadU16(usVersion)) < 0) return hr;
    if (usVersion != 1) return E_FAIL;
    auto loadTree = [&](QuadTreeNodeManagerC& n, auto& sets) -> StatusT {
        uint32_t ulBlock = 0, ulSets = 0;
        StatusT r = b.oHeader.ReadU32(ulBlock);
        if (r < 0) return r;
        // An id that is zero or negative as a signed number means that no nodes were stored; the
        // manager is then only bound to the file, ready for a first insert. The set id below
        // follows the same rule.
        if (static_cast<int32_t>(ulBlock) <= 0)
            n.SetDataFile(f);
        else if ((r = n.LoadNodes(ulBlock, f)) < 0)
            return r;
        if ((r = b.oHeader.ReadU32(ulSets)) < 0) return r;
        if (static_cast<int32_t>(ulSets) <= 0) return sets.SetDataFile(f);
        return sets.Load(static_cast<int32_t>(ulSets), f);
    };
    if ((hr = loadTree(*b.pPointNodes, *b.pPointSets)) < 0) return hr;
    if ((hr = loadTree(*b.pRectNodes, *b.pRectSets)) < 0) return hr;
    uint8_t bp = 0, br = 0;
    uint32_t ulCount = 0;
    if ((hr = b.oHeader.ReadU8(bp)) < 0 || (hr = b.oHeader.ReadU8(br)) < 0 || (hr = b.oHeader.ReadU32(ulCount)) < 0)
        return hr;
    // The flags are stored as whole bytes, but only 0 and 1 have a meaning; anything else marks a
    // damaged header.
    if (bp > 1 || br > 1) return E_FAIL;
    // The shape of both trees is checked before anything walks them.
    if (b.pPointNodes->CheckTree(bp != 0) < 0 || b.pRectNodes->CheckTree(br != 0) < 0) return E_FAIL;
    b.bPointExtent = bp;
    b.bRectExtent = br;
    b.ulCount = ulCount;
    return S_OK;
}

// Joins the extents of both trees; a tree without nodes is passed over. Points over x 0 to 2 and
// rectangles over 1 to 5 give 0 to 5. E_FAIL with an empty envelope is the answer for an index
// that holds nothing.
StatusT QuadTreeIndexC::GetExtent(EnvelopeC& e) {
    if (!HasManagers()) return E_FAIL;
    BodyT& b = *m_pBody;
    e.SetEmpty();
    if (b.pPointNodes->GetNodeCount() > 0 && TreeExtent(b.PointTree(), e) < 0) return E_FAIL;
    if (b.pRectNodes->GetNodeCount() > 0) {
        EnvelopeC r;
        if (TreeExtent(b.RectTree(), r) < 0) return E_FAIL;
        if (e.IsEmpty())
            e = r;
        else
            e.Merge(r);
    }
    return e.IsEmpty() ? E_FAIL : S_OK;
}

}  // namespace GMP
