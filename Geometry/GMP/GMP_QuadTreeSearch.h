// Quad-tree search: the items of one index in a window (points: inclusive containment,
// rectangles: closed-box intersection), or its point items by ascending horizontal distance
// from a query point.
//
// What it guarantees: a nearest search returns every point item exactly once, in ascending
// distance (ties in any order), widening its searched square until it covers the root;
// every widening grows the square, so the search ends. Leaf iterators copy their records
// when they begin, so no iterator reads through a cache entry replaced since.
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
    StatusT Next(RefPtrC<QuadTreeObjectC>& pItem, uint32_t ulFlag, bool bReuse);

    // Used by the index's start operations.
    StatusT Start(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC* pQuery,
                  const RefPtrC<QuadTreeNodeManagerC>& pPointNodes, const RefPtrC<PointObjectSetMgrC>& pPointSets,
                  const RefPtrC<QuadTreeNodeManagerC>& pRectNodes, const RefPtrC<RectObjectSetMgrC>& pRectSets);
    bool HasBody() const { return m_pBody != nullptr; }

private:
    StatusT Expand(double dOuterHalf, double dInnerHalf);
    StatusT NextPoint(QuadTreePointC& oPoint);
    // Next without the reset of the item on failure.
    StatusT NextItem(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse);
    std::unique_ptr<BodyT> m_pBody;
};

}  // namespace GMP
