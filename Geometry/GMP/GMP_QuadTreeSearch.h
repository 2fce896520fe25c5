// Quad-tree search: the items of one index in a window (points: inclusive containment,
// rectangles: closed-box intersection), or its point items by ascending horizontal distance
// from a query point.
//
// What it guarantees: a nearest search returns every point item exactly once, in ascending
// distance (ties in any order), widening its searched square until it covers the root;
// every widening grows the square, so the search ends. A window walk holds the parsed
// records of the leaf it is on, and leaf iterators theirs, so that none reads through a
// cache entry replaced since. A window walk hands out what the set managers' leaf iterators
// walk, in their order; it tests a leaf's records and marks its rectangles as returned when
// it enters the leaf, so that handing out a hit is a copy. A start ends the hits of the
// search before it, and a start that fails hands out nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_ItemSetMgr.h"
#include "GMP_Point.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_QuadTreeNode.h"
#include "GMP_RefCount.h"

namespace GMP {

class QuadTreeIndexC;

// The window searches test a leaf's records with 256-bit compares where the processor has
// them, else with 128-bit ones; both hand out the same hits. For tests: false forces the
// narrow ones, true takes the wide ones where there are any. Returns whether they are in use.
bool SetWideWindowScan(bool bWide);
// A window walk takes every rectangle of a set whose records all meet the window (their
// span lies in it) without testing each. For tests: false tests every record. Returns the
// setting before.
bool SetWholeSetTake(bool bWhole);
// A window walk over rectangle leaves fetches ahead the kept parsed sets of its next leaves
// (their table slots, headers and first records), 32 leaves at a time, so that their first
// reads wait together instead of one leaf after another. It changes nothing the walk hands
// out or keeps. For tests: false fetches nothing ahead. Returns the setting before.
bool SetLeafPrefetch(bool bPrefetch);

class QuadTreeSearchC {
public:
    struct BodyT;

    QuadTreeSearchC();
    QuadTreeSearchC(const QuadTreeSearchC&) = delete;
    QuadTreeSearchC& operator=(const QuadTreeSearchC&) = delete;
    ~QuadTreeSearchC();

    static StatusT Create(QuadTreeSearchC& oHandle);
    static void Delete(QuadTreeSearchC& oHandle);

    StatusT First();
    // The next item, or E_FAIL at the end. With bReuse the search's own item object is
    // filled and handed out (valid until the next call), else a new one.
    StatusT Next(RefPtrC<QuadTreeObjectC>& pItem, uint32_t /*ulFlag*/, bool bReuse) {
        // The step of nearly every window hit, here so that it costs no call: the next hit
        // of the current leaf into the reused item handed out last, which stays referenced.
        // Hits to hand out come with their item (pItem is set whenever pNext != pEnd). Both
        // tests are marked as expected, so that the copy lies on the caller's straight path.
        HitsT& h = m_oHits;
        if (__builtin_expect(bReuse && h.pNext != h.pEnd, 1)) {
            // The item is the one of the kind of the hits (the other kind's pointer is no
            // item's): the kind is told by the compare that finds the item.
            QuadTreeObjectC* const p = pItem.Get();
            if (__builtin_expect(p == h.pRects, 1)) {
                static_cast<const RectRecordT*>(*h.pNext++)->CopyTo(*static_cast<QuadTreeRectC*>(p));
                return S_OK;
            }
            if (p == h.pPoints) {
                static_cast<const PointRecordT*>(*h.pNext++)->CopyTo(*static_cast<QuadTreePointC*>(p));
                return S_OK;
            }
        }
        return NextStep(pItem, bReuse);
    }

    // The hits of the window walk's current leaf still to hand out: the leaf's parsed
    // records (points or rectangles) that they are, and the reused item that they fill,
    // also in the pointer of its kind (pRects or pPoints; the other one points at no item).
    struct HitsT {
        QuadTreeObjectC* pItem = nullptr;
        // Untyped, so that the address that is no item's needs no cast to an item pointer
        // (which the char it is would not be aligned for).
        const void* pRects = NoItem();
        const void* pPoints = NoItem();
        const void* const* pNext = nullptr;
        const void* const* pEnd = nullptr;

        // The kind's pointer from the item as a base pointer, as pItem.Get() gives it.
        static HitsT Rects(QuadTreeRectC* p, const void* const* pFirst, const void* const* pLast) {
            QuadTreeObjectC* const q = p;
            return {q, q, NoItem(), pFirst, pLast};
        }
        static HitsT Points(QuadTreePointC* p, const void* const* pFirst, const void* const* pLast) {
            QuadTreeObjectC* const q = p;
            return {q, NoItem(), q, pFirst, pLast};
        }
        bool Points() const { return pPoints == pItem; }
        // An address that no item has (nor null): a static object of its own.
        static const void* NoItem() { return &s_cNoItem; }
        static inline const char s_cNoItem = 0;
    };

    // Used by the index's start operations.
    StatusT Start(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC* pQuery,
                  const RefPtrC<QuadTreeNodeManagerC>& pPointNodes, const RefPtrC<PointObjectSetMgrC>& pPointSets,
                  const RefPtrC<QuadTreeNodeManagerC>& pRectNodes, const RefPtrC<RectObjectSetMgrC>& pRectSets);
    bool HasBody() const { return m_pBody != nullptr; }

    // What the window walks of this search have done since it was made: sets entered,
    // sets taken whole (no record tested), and records tested one by one.
    struct ScanCountsT {
        uint64_t ullSets = 0;
        uint64_t ullWholeSets = 0;
        uint64_t ullTested = 0;
    };
    ScanCountsT GetScanCounts() const;

private:
    StatusT Expand(double dOuterHalf, double dInnerHalf);
    StatusT NextPoint(QuadTreePointC& oPoint);
    // First without the end of the hits on failure.
    StatusT Begin();
    // Next past the current leaf's hits.
    StatusT NextStep(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse);
    // NextStep without the reset of the item on failure.
    StatusT NextItem(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse);
    HitsT m_oHits;
    std::unique_ptr<BodyT> m_pBody;
};

}  // namespace GMP
