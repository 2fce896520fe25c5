#include "GMP_QuadTreeSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GMP_QuadTreeIndex.h"

namespace GMP {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool WindowBox(const EnvelopeC& e, double a[4]) {
    if (!e.HasXYBox()) return false;
    a[0] = e.GetMinX();
    a[1] = e.GetMinY();
    a[2] = e.GetMaxX();
    a[3] = e.GetMaxY();
    return true;
}

void RootBox(const QuadTreeNodeC& n, double a[4]) {
    const double h = n.m_dSize / 2;
    a[0] = n.m_dCX - h;
    a[1] = n.m_dCY - h;
    a[2] = n.m_dCX + h;
    a[3] = n.m_dCY + h;
}

}  // namespace

struct QuadTreeSearchC::BodyT {
    double dRadius = 0;
    std::vector<PointLeafIteratorC> aCandidates;
    RefPtrC<QuadTreeNodeManagerC> pPointNodes;
    RefPtrC<PointObjectSetMgrC> pPointSets;
    // The window walk over the point leaves: the current leaf's parsed records (kept by the
    // set manager between searches) and the walk's place in them.
    PointObjectSetMgrC::RecordsT pLeafPoints;
    // The positions of the leaf's records in the window, in set order, and the next one.
    std::vector<uint32_t> aInWindow;
    size_t ulNextInWindow = 0;
    double aWindow[4] = {};
    CollectScratchT oScratch;
    std::vector<_ITEMID> aPointLeaves;
    QuadTreePointC oPoint;
    RefPtrC<QuadTreeNodeManagerC> pRectNodes;
    RefPtrC<RectObjectSetMgrC> pRectSets;
    RectLeafIteratorC oRectIter;
    std::vector<_ITEMID> aRectLeaves;
    QuadTreeRectC oRect;
    uint32_t ulState = 0;
    Point3DC oQuery;
    bool bQuery = false;
    double dQX = kUndefined, dQY = kUndefined;
    EnvelopeC oWindow;
    int32_t lLeaf = -1;
    // Nearest search: the half size of the square searched so far, and the root's square.
    double dOuterHalf = 0;
    double aRoot[4] = {};
    bool bCovered = false;
};

namespace {

// The next rectangle of the current leaf as a new item.
StatusT NextOwnRect(QuadTreeSearchC::BodyT& b, RefPtrC<QuadTreeObjectC>& pItem) {
    QuadTreeRectC r;
    double d;
    if (b.oRectIter.Next(r, d) < 0) return E_FAIL;
    pItem = new QuadTreeRectC(r);
    return S_OK;
}

// Begins the window walk on point leaf i.
StatusT BeginPointLeaf(QuadTreeSearchC::BodyT& b, size_t i) {
    b.aInWindow.clear();
    b.ulNextInWindow = 0;
    if (b.pPointSets->GetRecords(b.aPointLeaves[i], b.pLeafPoints) < 0) return E_FAIL;
    // The window test of every record without a branch on its outcome (records of a leaf
    // that the window cuts pass or fail at random), writing each position and keeping it
    // when it passed.
    const std::vector<PointRecordT>& a = *b.pLeafPoints;
    const double x0 = b.aWindow[0], y0 = b.aWindow[1], x1 = b.aWindow[2], y1 = b.aWindow[3];
    b.aInWindow.resize(a.size() + 1);
    uint32_t* out = b.aInWindow.data();
    size_t n = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        const PointRecordT& r = a[k];
        out[n] = static_cast<uint32_t>(k);
        n += static_cast<size_t>((r.dX >= x0) & (r.dX <= x1) & (r.dY >= y0) & (r.dY <= y1));
    }
    b.aInWindow.resize(n);
    return S_OK;
}

}  // namespace

QuadTreeSearchC::QuadTreeSearchC() = default;
QuadTreeSearchC::~QuadTreeSearchC() = default;

StatusT QuadTreeSearchC::Create(QuadTreeSearchC& h) {
    h.m_pBody.reset(new (std::nothrow) BodyT);
    return h.m_pBody ? S_OK : E_OUTOFMEMORY;
}

void QuadTreeSearchC::Delete(QuadTreeSearchC& h) { h.m_pBody.reset(); }

StatusT QuadTreeSearchC::Start(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC* pQuery,
                               const RefPtrC<QuadTreeNodeManagerC>& pPointNodes,
                               const RefPtrC<PointObjectSetMgrC>& pPointSets,
                               const RefPtrC<QuadTreeNodeManagerC>& pRectNodes,
                               const RefPtrC<RectObjectSetMgrC>& pRectSets) {
    if (!m_pBody) return E_FAIL;
    if (ulMask > 31) return E_INVALIDARG;
    BodyT& b = *m_pBody;
    b.aPointLeaves.clear();
    b.aRectLeaves.clear();
    b.pPointNodes.Reset();
    b.pPointSets.Reset();
    b.pRectNodes.Reset();
    b.pRectSets.Reset();
    b.bQuery = pQuery && pQuery->HasXY();
    double w[4];
    const bool bWindow = WindowBox(oWindow, w);
    if (ulMask & 1u) {
        if (!pPointNodes || !pPointSets) return E_FAIL;
        if (!b.bQuery) {
            uint32_t ulRoot;
            if (pPointNodes->GetRootIndex(&ulRoot) < 0) return E_FAIL;
            if (!bWindow || CollectLeaves(*pPointNodes, ulRoot, w, nullptr, b.aPointLeaves, nullptr, &b.oScratch) < 0)
                return E_FAIL;
        }
        b.pPointNodes = pPointNodes;
        b.pPointSets = pPointSets;
    }
    if (ulMask & 30u) {
        if (!pRectNodes || !pRectSets) return E_FAIL;
        if (!b.bQuery) {
            uint32_t ulRoot;
            if (pRectNodes->GetRootIndex(&ulRoot) < 0) return E_FAIL;
            if (!bWindow || CollectLeaves(*pRectNodes, ulRoot, w, nullptr, b.aRectLeaves, nullptr, &b.oScratch) < 0)
                return E_FAIL;
        }
        b.pRectNodes = pRectNodes;
        b.pRectSets = pRectSets;
    }
    b.oWindow = oWindow;
    b.oQuery = pQuery ? *pQuery : Point3DC();
    b.dQX = b.bQuery ? pQuery->GetX() : kUndefined;
    b.dQY = b.bQuery ? pQuery->GetY() : kUndefined;
    return First();
}

StatusT QuadTreeSearchC::First() {
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    b.lLeaf = -1;
    b.ulState = 0;
    if (b.pPointSets) {
        if (!b.bQuery && !b.aPointLeaves.empty()) {
            if (!WindowBox(b.oWindow, b.aWindow) || BeginPointLeaf(b, 0) < 0) return E_FAIL;
            b.ulState = 1;
        } else if (b.bQuery) {
            b.aCandidates.clear();
            uint32_t ulRoot;
            const QuadTreeNodeC* pRoot =
                b.pPointNodes->GetRootIndex(&ulRoot) >= 0 ? b.pPointNodes->GetNodeAt(ulRoot) : nullptr;
            if (!pRoot || !std::isfinite(pRoot->m_dSize) || pRoot->m_dSize < 0) return E_FAIL;
            RootBox(*pRoot, b.aRoot);
            const double dx = std::max({b.aRoot[0] - b.dQX, b.dQX - b.aRoot[2], 0.0});
            const double dy = std::max({b.aRoot[1] - b.dQY, b.dQY - b.aRoot[3], 0.0});
            const double r = (dx > 0 || dy > 0) ? std::max(dx, dy) + 1e-10 : 0.0;
            b.bCovered = false;
            b.dRadius = -kInf;
            if (Expand(r, -1) < 0) return E_FAIL;
            b.ulState = 1;
        }
    }
    if (b.pRectSets && !b.aRectLeaves.empty()) {
        b.pRectSets->GetReturnedList().Clear();
        if (b.oRectIter.Begin(b.oWindow, b.oQuery, b.aRectLeaves[0], b.pRectSets.Get()) < 0) return E_FAIL;
        if (b.ulState == 0) b.ulState = 30;
    }
    b.lLeaf = 0;
    return S_OK;
}

// Collects the leaves that meet the square of the outer half size around the query point
// and not the inner one, begins a candidate iterator on each, and sets the radius up to
// which the search is complete.
StatusT QuadTreeSearchC::Expand(double dOuter, double dInner) {
    BodyT& b = *m_pBody;
    uint32_t ulRoot;
    if (!b.pPointNodes || !b.pPointSets || b.pPointNodes->GetRootIndex(&ulRoot) < 0) return E_FAIL;
    const double outer[4] = {b.dQX - dOuter, b.dQY - dOuter, b.dQX + dOuter, b.dQY + dOuter};
    const double inner[4] = {b.dQX - dInner, b.dQY - dInner, b.dQX + dInner, b.dQY + dInner};
    std::vector<_ITEMID> aLeaves;
    double dGap = kUndefined;
    if (CollectLeaves(*b.pPointNodes, ulRoot, outer, dInner >= 0 ? inner : nullptr, aLeaves, &dGap) < 0)
        return E_FAIL;
    EnvelopeC oNone;
    for (const _ITEMID& leaf : aLeaves) {
        PointLeafIteratorC it;
        if (it.Begin(oNone, b.oQuery, leaf, b.pPointSets.Get()) < 0) return E_FAIL;
        double d;
        if (it.PeekDistance(d)) b.aCandidates.push_back(std::move(it));
    }
    b.dOuterHalf = dOuter;
    b.bCovered = outer[0] <= b.aRoot[0] && outer[1] <= b.aRoot[1] && outer[2] >= b.aRoot[2] && outer[3] >= b.aRoot[3];
    // Complete up to the outer half size plus the least reach of a collected square beyond
    // it; everything once the whole root is inside.
    if (b.bCovered)
        b.dRadius = kInf;
    else
        b.dRadius = dOuter + (IsUndefined(dGap) ? 0.0 : dGap) - 1e-10;
    return S_OK;
}

StatusT QuadTreeSearchC::NextPoint(QuadTreePointC& oPoint) {
    BodyT& b = *m_pBody;
    for (int guard = 0; guard < 100000; ++guard) {
        size_t best = b.aCandidates.size();
        double dBest = kInf;
        for (size_t i = 0; i < b.aCandidates.size(); ++i) {
            double d;
            if (b.aCandidates[i].PeekDistance(d) && d < dBest) {
                dBest = d;
                best = i;
            }
        }
        if (best < b.aCandidates.size() && (dBest <= b.dRadius || b.bCovered)) {
            double d;
            if (b.aCandidates[best].Next(oPoint, d) < 0) return E_FAIL;
            if (!b.aCandidates[best].PeekDistance(d)) b.aCandidates.erase(b.aCandidates.begin() + std::ptrdiff_t(best));
            return S_OK;
        }
        if (b.bCovered) return E_FAIL;
        // Widen: at least to the best candidate's distance, and always by a step that the
        // coordinates can show, so that every round grows the square.
        const double dFloor = 1e-10 + 1e-13 * (std::fabs(b.dQX) + std::fabs(b.dQY) + b.dOuterHalf);
        double dNew = std::max(b.dOuterHalf + dFloor, b.dRadius + dFloor);
        if (best < b.aCandidates.size())
            dNew = std::max(dNew, dBest);
        else
            dNew = std::max(dNew, 2 * b.dOuterHalf);  // nothing yet: widen faster
        if (Expand(dNew, b.dOuterHalf) < 0) return E_FAIL;
    }
    return E_FAIL;
}

StatusT QuadTreeSearchC::Next(RefPtrC<QuadTreeObjectC>& pItem, uint32_t, bool bReuse) {
    // A reused point item stays referenced while the walk fills it again.
    const bool bKeep = bReuse && m_pBody &&
                       ((pItem.Get() == &m_pBody->oPoint && m_pBody->ulState == 1 && !m_pBody->bQuery) ||
                        (pItem.Get() == &m_pBody->oRect && m_pBody->ulState == 30));
    if (!bKeep) pItem.Reset();
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    // The window walk over points within a leaf, the step of nearly every hit.
    if (bKeep && b.ulState == 1 && b.ulNextInWindow < b.aInWindow.size()) {
        (*b.pLeafPoints)[b.aInWindow[b.ulNextInWindow++]].CopyTo(b.oPoint);
        return S_OK;
    }
    const StatusT hr = NextItem(pItem, bReuse);
    if (hr < 0) pItem.Reset();
    return hr;
}

StatusT QuadTreeSearchC::NextItem(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse) {
    BodyT& b = *m_pBody;
    for (int guard = 0; guard < 1 << 30; ++guard) {
        if (b.ulState == 1 && !b.bQuery) {
            // The window walk: the records of the kept parsed sets are tested in place, and a
            // reused item is filled in place, so that a hit builds and allocates nothing.
            if (b.ulNextInWindow < b.aInWindow.size()) {
                const PointRecordT& r = (*b.pLeafPoints)[b.aInWindow[b.ulNextInWindow++]];
                if (bReuse) {
                    r.CopyTo(b.oPoint);
                    // The item handed out last is this one: its reference stays.
                    if (pItem.Get() != &b.oPoint) pItem = &b.oPoint;
                } else {
                    QuadTreePointC* p = new QuadTreePointC;
                    r.CopyTo(*p);
                    pItem = p;
                }
                return S_OK;
            }
            if (b.lLeaf + 1 < static_cast<int32_t>(b.aPointLeaves.size())) {
                ++b.lLeaf;
                if (BeginPointLeaf(b, size_t(b.lLeaf)) < 0) return E_FAIL;
                continue;
            }
            b.pLeafPoints.reset();
            if (b.pRectSets && !b.aRectLeaves.empty()) {
                b.ulState = 30;
                b.lLeaf = 0;
                if (b.oRectIter.Begin(b.oWindow, Point3DC(), b.aRectLeaves[0], b.pRectSets.Get()) < 0)
                    return E_FAIL;
                continue;
            }
            return E_FAIL;
        }
        if (b.ulState == 1) {
            QuadTreePointC oOwn;
            QuadTreePointC& p = bReuse ? b.oPoint : oOwn;
            if (NextPoint(p) < 0) return E_FAIL;
            pItem = bReuse ? &b.oPoint : new QuadTreePointC(p);
            return S_OK;
        }
        if (b.ulState == 30) {
            double d;
            if (bReuse ? b.oRectIter.Next(b.oRect, d) < 0 : NextOwnRect(b, pItem) < 0) {
                if (b.lLeaf + 1 < static_cast<int32_t>(b.aRectLeaves.size())) {
                    ++b.lLeaf;
                    if (b.oRectIter.Begin(b.oWindow, Point3DC(), b.aRectLeaves[size_t(b.lLeaf)], b.pRectSets.Get()) < 0)
                        return E_FAIL;
                    continue;
                }
                return E_FAIL;
            }
            if (bReuse && pItem.Get() != &b.oRect) pItem = &b.oRect;
            return S_OK;
        }
        return E_FAIL;
    }
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------
// The index's start operations

StatusT QuadTreeIndexC::Search(uint32_t ulMask, const EnvelopeC& oWindow, QuadTreeSearchC& oSearch) {
    if (!oSearch.HasBody()) return E_FAIL;
    if (ulMask > 31) return E_INVALIDARG;
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    bool bAny = false;
    // A tree without extent gets its root on the extent, so that its one leaf (child 1)
    // covers exactly that square; its flag stays clear.
    auto place = [&](QuadTreeNodeManagerC& n, bool bExtent, auto tree) {
        uint32_t ulRoot;
        if (n.GetRootIndex(&ulRoot) < 0) return;
        if (!bExtent) {
            EnvelopeC e;
            if (TreeExtent(tree, e) >= 0) {
                QuadTreeNodeC r(*n.GetNodeAt(ulRoot));
                r.InitFromPoint(e.GetSizeX(), e.GetMinX(), e.GetMinY());
                n.SetNode(ulRoot, r);
            }
        }
        bAny = true;
    };
    if (ulMask & 1u) place(*b.pPointNodes, b.bPointExtent != 0, b.PointTree());
    if (ulMask & 30u) place(*b.pRectNodes, b.bRectExtent != 0, b.RectTree());
    if (!bAny) return E_FAIL;
    // A tree without a root takes no part.
    uint32_t ulRoot;
    uint32_t ulUse = ulMask;
    if (b.pPointNodes->GetRootIndex(&ulRoot) < 0) ulUse &= ~1u;
    if (b.pRectNodes->GetRootIndex(&ulRoot) < 0) ulUse &= ~30u;
    return oSearch.Start(ulUse, oWindow, nullptr, b.pPointNodes, b.pPointSets, b.pRectNodes, b.pRectSets);
}

StatusT QuadTreeIndexC::SearchNearest(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC& oQuery,
                                      QuadTreeSearchC& oSearch) {
    if (!oSearch.HasBody()) return E_FAIL;
    if (!oWindow.IsEmpty()) return E_NOTIMPL;
    if (ulMask > 31) return E_INVALIDARG;
    if (!m_pBody || !oQuery.HasXY()) return E_FAIL;
    BodyT& b = *m_pBody;
    uint32_t ulRoot;
    if (b.pPointNodes->GetRootIndex(&ulRoot) >= 0 && !b.bPointExtent) {
        EnvelopeC e;
        if (GetExtent(e) >= 0) {
            QuadTreeNodeC r(*b.pPointNodes->GetNodeAt(ulRoot));
            r.InitFromEnvelope(e);
            b.pPointNodes->SetNode(ulRoot, r);
        }
    }
    return oSearch.Start(ulMask & 1u, oWindow, &oQuery, b.pPointNodes, b.pPointSets, b.pRectNodes, b.pRectSets);
}

}  // namespace GMP
