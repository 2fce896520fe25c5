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
    PointLeafIteratorC oPointIter;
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
            if (!bWindow || CollectLeaves(*pPointNodes, ulRoot, w, nullptr, b.aPointLeaves, nullptr) < 0)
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
            if (!bWindow || CollectLeaves(*pRectNodes, ulRoot, w, nullptr, b.aRectLeaves, nullptr) < 0)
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
            if (b.oPointIter.Begin(b.oWindow, b.oQuery, b.aPointLeaves[0], b.pPointSets.Get()) < 0) return E_FAIL;
            b.ulState = 1;
        } else if (b.bQuery) {
            b.aCandidates.clear();
            uint32_t ulRoot;
            QuadTreeNodeC* pRoot =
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
    pItem.Reset();
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    for (int guard = 0; guard < 1 << 30; ++guard) {
        if (b.ulState == 1) {
            // A reused item is filled in place: no object is built per hit.
            QuadTreePointC oOwn;
            QuadTreePointC& p = bReuse ? b.oPoint : oOwn;
            double d;
            StatusT hr;
            if (b.bQuery) {
                hr = NextPoint(p);
            } else {
                hr = b.oPointIter.Next(p, d);
                if (hr < 0) {
                    if (b.lLeaf + 1 < static_cast<int32_t>(b.aPointLeaves.size())) {
                        ++b.lLeaf;
                        if (b.oPointIter.Begin(b.oWindow, b.oQuery, b.aPointLeaves[size_t(b.lLeaf)], b.pPointSets.Get()) < 0)
                            return E_FAIL;
                        continue;
                    }
                    if (b.pRectSets && !b.aRectLeaves.empty()) {
                        b.ulState = 30;
                        b.lLeaf = 0;
                        if (b.oRectIter.Begin(b.oWindow, Point3DC(), b.aRectLeaves[0], b.pRectSets.Get()) < 0)
                            return E_FAIL;
                        continue;
                    }
                    return E_FAIL;
                }
            }
            if (hr < 0) return E_FAIL;
            pItem = bReuse ? &b.oPoint : new QuadTreePointC(p);
            return S_OK;
        }
        if (b.ulState == 30) {
            QuadTreeRectC oOwn;
            QuadTreeRectC& r = bReuse ? b.oRect : oOwn;
            double d;
            if (b.oRectIter.Next(r, d) < 0) {
                if (b.lLeaf + 1 < static_cast<int32_t>(b.aRectLeaves.size())) {
                    ++b.lLeaf;
                    if (b.oRectIter.Begin(b.oWindow, Point3DC(), b.aRectLeaves[size_t(b.lLeaf)], b.pRectSets.Get()) < 0)
                        return E_FAIL;
                    continue;
                }
                return E_FAIL;
            }
            pItem = bReuse ? &b.oRect : new QuadTreeRectC(r);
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
