#include "GMP_QuadTreeNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Bss_Uti/BSS_UTI_Codec.h"

namespace GMP {

using namespace BSS::UTI;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// Upper bound of the loops of one insert (each round splits, grows or ends).
constexpr int kMaxRounds = 100000;

bool IsSetRef(const _ITEMID& c) { return static_cast<int32_t>(c.m_ulKey1) > 0; }
bool IsEmptyRef(const _ITEMID& c) { return c.m_ulKey1 == 0 && c.m_ulKey2 == 0; }
bool IsNodeRef(const _ITEMID& c, uint32_t ulCount, uint32_t& ulIndex) {
    if (c.m_ulKey1 != 0 || c.m_ulKey2 == 0 || c.m_ulKey2 - 1 >= ulCount) return false;
    ulIndex = c.m_ulKey2 - 1;
    return true;
}
_ITEMID NodeRef(uint32_t ulIndex) { return _ITEMID(0, ulIndex + 1); }

bool Finite(double d) { return std::isfinite(d); }

bool BoxesMeet(const double a[4], const double b[4]) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}
bool BoxHolds(const double outer[4], const double inner[4]) {
    return outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] && outer[3] >= inner[3];
}

void NodeBox(const QuadTreeNodeC& n, double a[4]) {
    const double h = n.m_dSize / 2;
    a[0] = n.m_dCX - h;
    a[1] = n.m_dCY - h;
    a[2] = n.m_dCX + h;
    a[3] = n.m_dCY + h;
}

// The square a walk gives a node: its own square widened to the quadrant square of its
// parent that refers to it. A child's centre and size come from that quadrant square
// rounded, so its own edges may lie an ulp inside the parent's centre lines, while the
// quadrant rules place items on those lines into it; the widened squares tile the parent's.
struct TileT {
    double a[4];
};
// fmin and fmax (a NaN loses) without the library call.
inline double Lesser(double a, double b) { return (a < b || b != b) ? a : b; }
inline double Greater(double a, double b) { return (a > b || b != b) ? a : b; }
TileT ChildTile(const TileT& parentQuad, const QuadTreeNodeC& child) {
    double own[4];
    NodeBox(child, own);
    TileT t;
    t.a[0] = Lesser(parentQuad.a[0], own[0]);
    t.a[1] = Lesser(parentQuad.a[1], own[1]);
    t.a[2] = Greater(parentQuad.a[2], own[2]);
    t.a[3] = Greater(parentQuad.a[3], own[3]);
    return t;
}
// Quadrant q of a node walked with the square t: outer edges from t, inner ones the centre.
TileT QuadrantTile(const TileT& t, const QuadTreeNodeC& n, int q) {
    TileT o;
    o.a[0] = (q == 0 || q == 3) ? t.a[0] : n.m_dCX;
    o.a[1] = (q == 0 || q == 1) ? n.m_dCY : t.a[1];
    o.a[2] = (q == 0 || q == 3) ? n.m_dCX : t.a[2];
    o.a[3] = (q == 0 || q == 1) ? t.a[3] : n.m_dCY;
    return o;
}
TileT RootTile(const QuadTreeNodeC& n) {
    TileT t;
    NodeBox(n, t.a);
    return t;
}

// The square around the points of a box, as the extent of a tree without extent gives it.
void PointSquare(const double e[4], double out[4]) {
    const double s = std::max(e[2] - e[0], e[3] - e[1]);
    const double cx = (e[0] + e[2]) / 2, cy = (e[1] + e[3]) / 2;
    const double m = std::max(std::fabs(cx), std::fabs(cy));
    double half;
    if (m >= 1) {
        const double k = std::floor(std::log10(m));
        half = s / 2;
        const double scale = std::pow(10.0, -(k + 1));
        if (std::fabs(half) < kEpsilon)
            half = scale + half;
        else
            half = (half * scale + kEpsilon) * std::pow(10.0, k + 1);
    } else {
        half = s;
    }
    out[0] = cx - half;
    out[1] = cy - half;
    out[2] = cx + half;
    out[3] = cy + half;
}

void RectSquare(const double e[4], double out[4]) {
    const double half = std::max(e[2] - e[0], e[3] - e[1]) / 2 + 1e-12;
    const double cx = (e[0] + e[2]) / 2, cy = (e[1] + e[3]) / 2;
    out[0] = cx - half;
    out[1] = cy - half;
    out[2] = cx + half;
    out[3] = cy + half;
}

void Include(double e[4], double x0, double y0, double x1, double y1, bool& bAny) {
    if (!bAny) {
        e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1;
        bAny = true;
        return;
    }
    e[0] = std::min(e[0], x0);
    e[1] = std::min(e[1], y0);
    e[2] = std::max(e[2], x1);
    e[3] = std::max(e[3], y1);
}

const QuadTreeNodeC* Root(QuadTreeNodeManagerC& n, uint32_t* pulRoot) {
    uint32_t r;
    if (n.GetRootIndex(&r) < 0) return nullptr;
    if (pulRoot) *pulRoot = r;
    return n.GetNodeAt(r);
}

// Bounding box of the points of the root's single set, with an optional further point.
StatusT PointSetBox(PointTreeT t, const QuadTreePointC* pExtra, double e[4]) {
    const QuadTreeNodeC* pRoot = Root(t.oNodes, nullptr);
    if (!pRoot || !IsSetRef(pRoot->m_aChildren[1])) return E_FAIL;
    PointObjectSetMgrC::RecordsT pRecords;
    if (t.oSets.GetRecords(pRoot->m_aChildren[1], pRecords) < 0) return E_FAIL;
    bool bAny = false;
    for (const PointRecordT& p : *pRecords) Include(e, p.dX, p.dY, p.dX, p.dY, bAny);
    if (pExtra) Include(e, pExtra->m_dX, pExtra->m_dY, pExtra->m_dX, pExtra->m_dY, bAny);
    return bAny ? S_OK : E_FAIL;
}

StatusT RectSetBox(RectTreeT t, const QuadTreeRectC* pExtra, double e[4]) {
    const QuadTreeNodeC* pRoot = Root(t.oNodes, nullptr);
    if (!pRoot || !IsSetRef(pRoot->m_aChildren[1])) return E_FAIL;
    RectObjectSetMgrC::RecordsT pRecords;
    if (t.oSets.GetRecords(pRoot->m_aChildren[1], pRecords) < 0) return E_FAIL;
    bool bAny = false;
    if (pRecords->ulReadCount != pRecords->size()) return E_FAIL;
    for (const RectRecordT& r : *pRecords) Include(e, r.dMinX, r.dMinY, r.dMaxX, r.dMaxY, bAny);
    if (pExtra) Include(e, pExtra->m_dMinX, pExtra->m_dMinY, pExtra->m_dMaxX, pExtra->m_dMaxY, bAny);
    return bAny ? S_OK : E_FAIL;
}

void SetEnvelope(EnvelopeC& e, const double a[4]) {
    e.SetEmpty();
    e.Set2D(a[0], a[1], a[2], a[3]);
}

// A new root without extent whose child 1 is the given set.
StatusT PlantRoot(QuadTreeNodeManagerC& n, const _ITEMID& oSet) {
    QuadTreeNodeC r;
    r.SetChild(1, oSet);
    n.AddNode(r);
    return n.SetRootIndex(n.GetNodeCount() - 1);
}

// The new node C over a square, its children the four sets the split made.
template <class SetMgrT>
StatusT SplitInto(SetMgrT& oSets, const _ITEMID& oSet, const double aSquare[4], QuadTreeNodeC& c) {
    EnvelopeC e;
    SetEnvelope(e, aSquare);
    if (c.InitFromEnvelope(e) < 0) return E_FAIL;
    _ITEMID ids[4];
    if (oSets.Split(oSet, c.m_dCX, c.m_dCY, ids) < 0) return E_FAIL;
    for (int q = 0; q < 4; ++q) {
        if (!IsSetRef(ids[q])) return E_FAIL;
        c.SetChild(q, ids[q]);
    }
    return S_OK;
}

enum : StatusT { kNoTree = 1, kOutside = 2 };

// Finds (creating an empty set where the child is empty) the leaf of a point.
StatusT FindPointLeaf(PointTreeT t, double x, double y, uint32_t& ulNode, int& iQuad, _ITEMID& oSet) {
    uint32_t ulRoot;
    const QuadTreeNodeC* pRoot = Root(t.oNodes, &ulRoot);
    if (!pRoot) return t.oNodes.GetNodeCount() == 0 ? kNoTree : E_FAIL;
    if (!t.bExtent) {
        if (!IsSetRef(pRoot->m_aChildren[1])) return E_FAIL;
        ulNode = ulRoot;
        iQuad = 1;
        oSet = pRoot->m_aChildren[1];
        return S_OK;
    }
    double box[4];
    NodeBox(*pRoot, box);
    if (!(x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3])) return kOutside;
    uint32_t ulAt = ulRoot;
    const uint32_t ulCount = t.oNodes.GetNodeCount();
    for (uint32_t depth = 0; depth <= ulCount; ++depth) {
        // The node's centre and child keys, one cache line per level.
        const QuadTreeNodeManagerC::DescentT* p = t.oNodes.GetDescentAt(ulAt);
        const unsigned c = PointCell(x, y, p->dCX, p->dCY);
        if (p->aStep[c] < ulCount) {  // a node
            ulAt = p->aStep[c];
            continue;
        }
        const int q = CellQuadrant(c);
        const uint32_t k1 = p->aKeys[q][0], k2 = p->aKeys[q][1];
        if (static_cast<int32_t>(k1) > 0) {  // a set
            ulNode = ulAt, iQuad = q, oSet.m_ulKey1 = k1, oSet.m_ulKey2 = k2;
            return S_OK;
        }
        if (k1 == 0 && k2 == 0) {  // empty
            ItemSetRefC r;
            if (t.oSets.AllocateSet(r) < 0 || !IsSetRef(r.oId)) return E_FAIL;
            QuadTreeNodeC n(*t.oNodes.GetNodeAt(ulAt));
            n.SetChild(q, r.oId);
            t.oNodes.SetNode(ulAt, n);
            ulNode = ulAt, iQuad = q, oSet = r.oId;
            return S_OK;
        }
        if (k1 != 0 || k2 - 1 >= ulCount) return E_FAIL;  // neither a set nor a node
        ulAt = k2 - 1;
    }
    return E_FAIL;  // deeper than the node count: a cycle
}

// Every leaf under a node whose closed square holds the point.
void LeavesHolding(QuadTreeNodeManagerC& n, uint32_t ulNode, double x, double y, std::vector<_ITEMID>& a) {
    const double w[4] = {x, y, x, y};
    CollectLeaves(n, ulNode, w, nullptr, a, nullptr);
}

// Grows the root one step towards a point or rectangle. bRect selects the rectangle rule.
StatusT GrowRoot(QuadTreeNodeManagerC& n, double x, double y, bool bRect, _ITEMID oNewSet) {
    uint32_t ulRoot;
    const QuadTreeNodeC* pRoot = Root(n, &ulRoot);
    if (!pRoot) return E_FAIL;
    const double s = pRoot->m_dSize;
    if (!Finite(s) || !(s > 0) || !Finite(pRoot->m_dCX) || !Finite(pRoot->m_dCY)) return E_FAIL;
    if (s > kMaxRootSize) return E_FAIL;
    const double h = s / 2;
    QuadTreeNodeC g;
    g.m_dSize = 2 * s;
    int q;
    if (!bRect) {
        q = PointQuadrant(x, y, pRoot->m_dCX, pRoot->m_dCY);
        static const double dx[4] = {-1, 1, 1, -1}, dy[4] = {1, 1, -1, -1};
        g.m_dCX = pRoot->m_dCX + dx[q] * h;
        g.m_dCY = pRoot->m_dCY + dy[q] * h;
        g.SetChild(q, oNewSet);
        g.SetChild((q + 2) % 4, NodeRef(ulRoot));
    } else {
        q = PointQuadrant(pRoot->m_dCX, pRoot->m_dCY, x, y);
        static const double dx[4] = {1, -1, -1, 1}, dy[4] = {-1, -1, 1, 1};
        g.m_dCX = pRoot->m_dCX + dx[q] * h;
        g.m_dCY = pRoot->m_dCY + dy[q] * h;
        g.SetChild(q, NodeRef(ulRoot));
    }
    n.AddNode(g);
    return n.SetRootIndex(n.GetNodeCount() - 1);
}

// Collects the leaves of a rectangle (creating sets for empty children on the way).
StatusT RectLeaves(RectTreeT t, const double r[4], std::vector<std::pair<uint32_t, int>>& aLeaves) {
    aLeaves.clear();
    uint32_t ulRoot;
    const QuadTreeNodeC* pRoot = Root(t.oNodes, &ulRoot);
    if (!pRoot) return t.oNodes.GetNodeCount() == 0 ? kNoTree : E_FAIL;
    if (!t.bExtent) {
        if (!IsSetRef(pRoot->m_aChildren[1])) return E_FAIL;
        aLeaves.push_back({ulRoot, 1});
        return S_OK;
    }
    double box[4];
    NodeBox(*pRoot, box);
    if (!BoxHolds(box, r)) return kOutside;
    struct StepT {
        uint32_t ulNode, q;
        TileT tile;
    };
    std::vector<StepT> stack{{ulRoot, 0, RootTile(*pRoot)}};
    std::vector<uint8_t> seen(t.oNodes.GetNodeCount(), 0);
    // Depth first, quadrants 0 to 3 in order: a stack of (node, next quadrant, its square).
    while (!stack.empty()) {
        StepT& at = stack.back();
        if (at.q == 0) {
            if (seen[at.ulNode]) return E_FAIL;
            seen[at.ulNode] = 1;
        }
        if (at.q == 4) {
            stack.pop_back();
            continue;
        }
        const int iq = static_cast<int>(at.q++);
        const uint32_t ulNode = at.ulNode;
        const QuadTreeNodeC* p = t.oNodes.GetNodeAt(ulNode);
        const TileT qt = QuadrantTile(at.tile, *p, iq);
        const double* qb = qt.a;
        if (!BoxesMeet(qb, r)) continue;
        const _ITEMID c = p->m_aChildren[iq];
        uint32_t ulNext;
        if (IsSetRef(c)) {
            aLeaves.push_back({ulNode, iq});
        } else if (IsEmptyRef(c)) {
            ItemSetRefC s;
            if (t.oSets.AllocateSet(s) < 0 || !IsSetRef(s.oId)) return E_FAIL;
            QuadTreeNodeC n(*p);
            n.SetChild(iq, s.oId);
            t.oNodes.SetNode(ulNode, n);
            aLeaves.push_back({ulNode, iq});
        } else if (IsNodeRef(c, t.oNodes.GetNodeCount(), ulNext)) {
            stack.push_back({ulNext, 0, ChildTile(qt, *t.oNodes.GetNodeAt(ulNext))});
        } else {
            return E_FAIL;
        }
    }
    return S_OK;
}

// Enters a rectangle id into a leaf, splitting it when full; *pulReceived counts the sets
// that took the id.
StatusT EnterRect(RectTreeT t, uint32_t ulNode, int iQuad, const _ITEMID& oRectId, const QuadTreeRectC& oRect,
                  bool* pbChanged, std::vector<_ITEMID>& aReceived, int iDepth) {
    if (iDepth > 2000) return E_FAIL;
    const QuadTreeNodeC* p = t.oNodes.GetNodeAt(ulNode);
    if (!p || iQuad < 0 || iQuad > 3 || !IsSetRef(p->m_aChildren[iQuad])) return E_FAIL;
    ItemSetRefC s;
    s.oId = p->m_aChildren[iQuad];
    _ITEMID oCopy = oRectId;
    bool bFull = false;
    if (t.oSets.AddItemIfRoom(s, oCopy, &bFull) < 0) return E_FAIL;
    if (!bFull) {
        aReceived.push_back(s.oId);
        return S_OK;
    }
    double sq[4];
    if (t.bExtent) {
        p->QuadrantBox(iQuad, sq);
        if (!(sq[2] - sq[0] >= kMinCellSize)) return E_FAIL;
    } else {
        // The square over the set's rectangles and the one being entered, so that the new
        // root holds it too.
        double e[4];
        if (RectSetBox(t, &oRect, e) < 0) return E_FAIL;
        RectSquare(e, sq);
        if (!(sq[2] - sq[0] >= kMinCellSize) || !Finite(sq[0]) || !Finite(sq[2])) return E_FAIL;
    }
    QuadTreeNodeC c;
    if (SplitInto(t.oSets, s.oId, sq, c) < 0) return E_FAIL;
    uint32_t ulTarget;
    if (!t.bExtent) {
        uint32_t ulRoot;
        if (t.oNodes.GetRootIndex(&ulRoot) < 0) return E_FAIL;
        t.oNodes.SetNode(ulRoot, c);
        t.bExtent = 1;
        ulTarget = ulRoot;
    } else {
        t.oNodes.AddNode(c);
        ulTarget = t.oNodes.GetNodeCount() - 1;
        QuadTreeNodeC n(*t.oNodes.GetNodeAt(ulNode));
        n.SetChild(iQuad, NodeRef(ulTarget));
        t.oNodes.SetNode(ulNode, n);
    }
    *pbChanged = true;
    const unsigned m = RectQuadrants(oRect.m_dMinX, oRect.m_dMinY, oRect.m_dMaxX, oRect.m_dMaxY, c.m_dCX, c.m_dCY);
    for (int q = 0; q < 4; ++q) {
        if (!(m & (1u << q))) continue;
        StatusT hr = EnterRect(t, ulTarget, q, oRectId, oRect, pbChanged, aReceived, iDepth + 1);
        if (hr < 0) return hr;
    }
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Nodes

QuadTreeNodeC& QuadTreeNodeC::operator=(const QuadTreeNodeC& o) {
    m_dCX = o.m_dCX;
    m_dCY = o.m_dCY;
    m_dSize = o.m_dSize;
    for (int i = 0; i < 4; ++i) m_aChildren[i] = o.m_aChildren[i];
    return *this;
}

StatusT QuadTreeNodeC::GetEnvelope(EnvelopeC& e) const {
    double a[4];
    NodeBox(*this, a);
    SetEnvelope(e, a);
    return S_OK;
}

void QuadTreeNodeC::QuadrantBox(int q, double a[4]) const {
    const double h = m_dSize / 2;
    const double x0 = (q == 0 || q == 3) ? m_dCX - h : m_dCX;
    const double y0 = (q == 0 || q == 1) ? m_dCY : m_dCY - h;
    a[0] = x0;
    a[1] = y0;
    a[2] = (q == 0 || q == 3) ? m_dCX : m_dCX + h;
    a[3] = (q == 0 || q == 1) ? m_dCY + h : m_dCY;
}

StatusT QuadTreeNodeC::GetQuadrantEnvelope(int q, EnvelopeC& e) const {
    if (q < 0 || q > 3) return E_INVALIDARG;
    double a[4];
    QuadrantBox(q, a);
    SetEnvelope(e, a);
    return S_OK;
}

StatusT QuadTreeNodeC::InitFromEnvelope(const EnvelopeC& e) {
    if (!e.HasXYBox()) return E_INVALIDARG;
    const double w = e.GetSizeX(), v = e.GetSizeY();
    const double s = std::max(w, v);
    m_dSize = s;
    m_dCX = e.GetMinX() + s / 2;
    m_dCY = e.GetMinY() + v / 2;
    return S_OK;
}

StatusT QuadTreeNodeC::InitFromPoint(double dHalf, double x, double y) {
    m_dCX = x;
    m_dCY = y;
    m_dSize = 2 * dHalf;
    return S_OK;
}

StatusT QuadTreeNodeC::SetChild(int q, const _ITEMID& id) {
    if (q < 0 || q > 3) return E_INVALIDARG;
    m_aChildren[q] = id;
    return S_OK;
}

const _ITEMID* QuadTreeNodeC::GetChild(int q) const { return q >= 0 && q <= 3 ? &m_aChildren[q] : nullptr; }

StatusT QuadTreeNodeC::Save(StreamC& s, bool, bool bClearDirty) {
    StatusT hr = s.WriteF64(m_dCX);
    if (hr >= 0) hr = s.WriteF64(m_dCY);
    if (hr >= 0) hr = s.WriteF64(m_dSize);
    for (int i = 0; i < 4 && hr >= 0; ++i) hr = m_aChildren[i].Save(s, true, false);
    if (hr >= 0 && bClearDirty) SetDirty(false);
    return hr;
}

StatusT QuadTreeNodeC::Load(StreamC& s) {
    StatusT hr = s.ReadF64(m_dCX);
    if (hr >= 0) hr = s.ReadF64(m_dCY);
    if (hr >= 0) hr = s.ReadF64(m_dSize);
    for (int i = 0; i < 4 && hr >= 0; ++i) hr = m_aChildren[i].Load(s);
    if (hr >= 0) SetDirty(false);
    return hr;
}

// ---------------------------------------------------------------------------------------
// Node manager

StatusT QuadTreeNodeManagerC::GetNode(uint32_t i, QuadTreeNodeC& n) const {
    if (i >= m_aNodes.size()) return E_FAIL;
    n = m_aNodes[i];
    return S_OK;
}

StatusT QuadTreeNodeManagerC::AddNode(const QuadTreeNodeC& n) {
    m_aNodes.push_back(n);
    m_aDescent.push_back(DescentOf(n));  // on no path until a node refers to it
    MarkChanged(static_cast<uint32_t>(m_aNodes.size() - 1));
    m_bModified = 1;
    return S_OK;
}

StatusT QuadTreeNodeManagerC::SetNode(uint32_t i, const QuadTreeNodeC& n) {
    if (i >= m_aNodes.size()) return E_INVALIDARG;
    const DescentT d = DescentOf(n);
    // The size counts too: the root's square decides which points are inside the tree.
    if (ChangesPaths(m_aDescent[i], d) || std::memcmp(&m_aNodes[i].m_dSize, &n.m_dSize, sizeof n.m_dSize) != 0)
        ++m_ullShapeVersion;
    m_aNodes[i] = n;
    m_aDescent[i] = d;
    MarkChanged(i);
    m_bModified = 1;
    return S_OK;
}

StatusT QuadTreeNodeManagerC::GetRootIndex(uint32_t* p) const {
    if (m_ulRoot >= m_aNodes.size()) return E_FAIL;
    if (p) *p = m_ulRoot;
    return S_OK;
}

StatusT QuadTreeNodeManagerC::SetRootIndex(uint32_t i) {
    if (i >= m_aNodes.size()) return E_FAIL;
    if (i != m_ulRoot) m_bRootChanged = 1;
    m_ulRoot = i;
    ++m_ullShapeVersion;
    return S_OK;
}

namespace {

// Loads the block chain from an id: each block version 1 with a length of 14 + 56 x count;
// the chain may not return to a block it passed, nor run longer than the file could hold.
StatusT LoadChain(DataFileC& f, uint32_t ulFirst, std::vector<DataObjectC>& aBlocks) {
    std::set<uint32_t> seen;
    for (uint32_t id = ulFirst; id != 0;) {
        if (!seen.insert(id).second || static_cast<int32_t>(id) < 0 || aBlocks.size() > 1000000) return E_FAIL;
        aBlocks.emplace_back();
        DataObjectC& b = aBlocks.back();
        if (f.LoadObject(static_cast<int32_t>(id), b) < 0) return E_FAIL;
        if (b.GetLength() < kNodeBlockHeaderSize || !b.GetData()) return E_FAIL;
        const uint8_t* p = b.GetData();
        const uint32_t n = DecodeU32(p + 2);
        if (DecodeU16(p) != 1 || n > kNodesPerBlock ||
            kNodeBlockHeaderSize + uint64_t(n) * kQuadTreeNodeSize != b.GetLength())
            return E_FAIL;
        id = DecodeU32(p + 10);
    }
    return S_OK;
}

}  // namespace

StatusT QuadTreeNodeManagerC::SaveNodes(DataFileC* pFile, uint32_t* pulBlockId) {
    DataFileC* f = pFile ? pFile : m_pFile;
    if (!f) return E_FAIL;
    bool bSame = !pFile || pFile == m_pFile;
    if (!bSame && m_pFile && pFile->GetPath() && m_pFile->GetPath()) bSame = *pFile == *m_pFile;
    uint32_t ulStart;
    if (!pulBlockId) {
        if (!bSame) return E_INVALIDARG;
        ulStart = m_ulFirstBlockId;
    } else {
        ulStart = (bSame && *pulBlockId == 0) ? m_ulFirstBlockId : *pulBlockId;
    }
    std::vector<DataObjectC> aBlocks;
    // Blocks of the known chain that hold the bytes they would be written with.
    size_t ulKnown = 0;
    if (bSame && ulStart && !m_aBlockIds.empty() && m_aBlockIds[0] == ulStart) {
        // The chain this manager loaded or saved last: its ids are known, nothing is read.
        for (uint32_t id : m_aBlockIds) aBlocks.emplace_back(f, static_cast<int32_t>(id));
        if (!m_bRootChanged) ulKnown = aBlocks.size();
    } else if (ulStart && LoadChain(*f, ulStart, aBlocks) < 0) {
        return E_FAIL;
    }
    const size_t ulNeeded = m_aNodes.size() / kNodesPerBlock + 1;
    while (aBlocks.size() < ulNeeded) {
        aBlocks.emplace_back(f);
        if (f->SaveObject(aBlocks.back()) < 0) return E_FAIL;
    }
    for (size_t b = 0; b < ulNeeded; ++b) {
        // Unchanged: the node count, root and nodes of the block are as stored, and so is
        // its next id, unless it was the last block and the chain grew past it.
        const bool bChanged = b < m_aChangedBlocks.size() && m_aChangedBlocks[b];
        const bool bNextSame = b + 1 < ulKnown || (b + 1 == ulKnown && ulNeeded == ulKnown);
        if (b < ulKnown && !bChanged && bNextSame) continue;
        DataObjectC& o = aBlocks[b];
        const size_t ulFrom = b * kNodesPerBlock;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kNodesPerBlock, m_aNodes.size() - ulFrom));
        o.Clear();
        StatusT hr = o.WriteU16(1);
        if (hr >= 0) hr = o.WriteU32(n);
        if (hr >= 0) hr = o.WriteU32(m_ulRoot);
        if (hr >= 0) hr = o.WriteU32(b + 1 < ulNeeded ? static_cast<uint32_t>(aBlocks[b + 1].GetId()) : 0);
        for (uint32_t i = 0; i < n && hr >= 0; ++i) hr = m_aNodes[ulFrom + i].Save(o, true, false);
        if (hr < 0) return E_FAIL;
        if (o.Save(f, nullptr) < 0 && o.Save(nullptr, nullptr) < 0) return E_FAIL;
        ++m_ullBlockWrites;
    }
    const uint32_t ulFirst = static_cast<uint32_t>(aBlocks[0].GetId());
    if (bSame) {
        m_ulFirstBlockId = ulFirst;
        m_bModified = 0;
        m_bRootChanged = 0;
        m_aChangedBlocks.clear();
        m_aBlockIds.clear();
        for (const DataObjectC& o : aBlocks) m_aBlockIds.push_back(static_cast<uint32_t>(o.GetId()));
    }
    if (pulBlockId) *pulBlockId = ulFirst;
    return S_OK;
}

StatusT QuadTreeNodeManagerC::LoadNodes(uint32_t ulBlockId, DataFileC* pFile) {
    if (pFile) m_pFile = pFile;
    if (ulBlockId == 0) ulBlockId = m_ulFirstBlockId;
    if (!m_pFile || ulBlockId == 0) return E_FAIL;
    m_aNodes.clear();
    m_aDescent.clear();
    ++m_ullShapeVersion;
    m_aBlockIds.clear();
    std::vector<DataObjectC> aBlocks;
    if (LoadChain(*m_pFile, ulBlockId, aBlocks) < 0) return E_FAIL;
    for (DataObjectC& b : aBlocks) {
        const uint32_t n = DecodeU32(b.GetData() + 2);
        m_ulRoot = DecodeU32(b.GetData() + 6);
        b.Seek(static_cast<int32_t>(kNodeBlockHeaderSize), 0);
        for (uint32_t i = 0; i < n; ++i) {
            QuadTreeNodeC node;
            if (node.Load(b) < 0) return E_FAIL;
            m_aNodes.push_back(node);
            m_aDescent.push_back(DescentOf(node));
        }
    }
    m_ulFirstBlockId = ulBlockId;
    m_bModified = 0;
    m_bRootChanged = 0;
    m_aChangedBlocks.clear();
    for (const DataObjectC& o : aBlocks) m_aBlockIds.push_back(static_cast<uint32_t>(o.GetId()));
    return S_OK;
}

StatusT QuadTreeNodeManagerC::CheckTree(bool bExtent) const {
    if (m_aNodes.empty()) return S_OK;
    if (m_ulRoot >= m_aNodes.size()) return E_FAIL;
    if (!bExtent) {
        if (m_aNodes.size() != 1) return E_FAIL;
        const QuadTreeNodeC& r = m_aNodes[m_ulRoot];
        for (int q = 0; q < 4; ++q) {
            const _ITEMID& c = r.m_aChildren[q];
            if (q == 1 ? !IsSetRef(c) : !IsEmptyRef(c)) return E_FAIL;
        }
        return S_OK;
    }
    std::vector<uint8_t> seen(m_aNodes.size(), 0);
    std::vector<uint32_t> stack{m_ulRoot};
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        if (seen[i]) return E_FAIL;  // a node reached twice: a cycle or a shared subtree
        seen[i] = 1;
        const QuadTreeNodeC& n = m_aNodes[i];
        if (!n.HasExtent() || !Finite(n.m_dCX) || !Finite(n.m_dCY)) return E_FAIL;
        for (const _ITEMID& c : n.m_aChildren) {
            uint32_t ulNext;
            if (IsSetRef(c) || IsEmptyRef(c)) continue;
            if (!IsNodeRef(c, GetNodeCount(), ulNext)) return E_FAIL;
            stack.push_back(ulNext);
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Tree algorithms

StatusT TreeExtent(PointTreeT t, EnvelopeC& oExtent) {
    const QuadTreeNodeC* pRoot = Root(t.oNodes, nullptr);
    if (!pRoot) return E_FAIL;
    double sq[4];
    if (t.bExtent) {
        NodeBox(*pRoot, sq);
    } else {
        double e[4];
        if (PointSetBox(t, nullptr, e) < 0) return E_FAIL;
        PointSquare(e, sq);
    }
    SetEnvelope(oExtent, sq);
    return S_OK;
}

StatusT TreeExtent(RectTreeT t, EnvelopeC& oExtent) {
    const QuadTreeNodeC* pRoot = Root(t.oNodes, nullptr);
    if (!pRoot) return E_FAIL;
    double sq[4];
    if (t.bExtent) {
        NodeBox(*pRoot, sq);
    } else {
        double e[4];
        if (RectSetBox(t, nullptr, e) < 0) return E_FAIL;
        RectSquare(e, sq);
    }
    SetEnvelope(oExtent, sq);
    return S_OK;
}

void PointEntryGridC::Prepare(const PointTreeT& t, uint32_t ulRoot) {
    const uint64_t ullShape = t.oNodes.GetShapeVersion();
    const uint32_t ulNodes = t.oNodes.GetNodeCount();
    if (ullShape == m_ullShape && ulRoot == m_ulRoot && ulNodes < 2 * m_ulNodes && m_ulStamp != 0) return;
    const QuadTreeNodeC* pRoot = t.oNodes.GetNodeAt(ulRoot);
    double box[4];
    NodeBox(*pRoot, box);
    m_ullShape = ullShape, m_ulRoot = ulRoot, m_ulNodes = ulNodes;
    m_dX0 = box[0], m_dY0 = box[1], m_dWidth = (box[2] - box[0]) / kCells;
    m_dScale = kCells / (box[2] - box[0]);
    // Offsets within the square stay finite and their cells' indices small.
    m_bUsable = Finite(box[0]) && Finite(box[1]) && Finite(box[2]) && Finite(box[3]) && box[2] - box[0] > 0 &&
                Finite(m_dScale) && Finite(box[2] - box[0]) && Finite(box[3] - box[1]);
    if (++m_ulStamp == 0) {
        for (CellT& c : m_aCells) c.ulStamp = 0;
        m_ulStamp = 1;
    }
}

void PointEntryGridC::Fill(const PointTreeT& t, uint32_t ulRoot, CellT& c, uint32_t i, uint32_t j) {
    ++m_ullFills;
    c.ulStamp = m_ulStamp;
    const double inf = std::numeric_limits<double>::infinity();
    double xlo = -inf, xhi = inf, ylo = -inf, yhi = inf;
    // The cell's square, a little narrower: a node's centre may lie an ulp off the cell's
    // edge. Only the points in the region start below the root, so the margin costs nothing
    // but a descent from the root for the points in it.
    const double m = m_dWidth * 1e-9;
    const double x0 = m_dX0 + i * m_dWidth + m, x1 = m_dX0 + (i + 1) * m_dWidth - m;
    const double y0 = m_dY0 + j * m_dWidth + m, y1 = m_dY0 + (j + 1) * m_dWidth - m;
    const double px = (x0 + x1) / 2, py = (y0 + y1) / 2;
    const uint32_t ulCount = t.oNodes.GetNodeCount();
    const QuadTreeNodeManagerC::DescentT* const d = t.oNodes.GetDescentAt(0);
    uint32_t ulAt = ulRoot;
    for (uint32_t depth = 0; depth <= ulCount; ++depth) {
        const QuadTreeNodeManagerC::DescentT* p = d + ulAt;
        // The region of the tests with a non-finite centre is not a box.
        if (!Finite(p->dCX) || !Finite(p->dCY)) break;
        const unsigned k = PointCell(px, py, p->dCX, p->dCY);
        const uint32_t s = p->aStep[k];
        if (s >= ulCount) break;
        double nxlo = xlo, nxhi = xhi, nylo = ylo, nyhi = yhi;
        // Cell 2e + n: east is x > cx, west x <= cx; north y >= cy, south y < cy.
        if (k & 2u)
            nxlo = std::max(xlo, p->dCX);
        else
            nxhi = std::min(xhi, p->dCX);
        if (k & 1u)
            nylo = std::max(ylo, p->dCY);
        else
            nyhi = std::min(yhi, p->dCY);
        if (!(nxlo < x0 && x1 <= nxhi && nylo <= y0 && y1 < nyhi)) break;
        xlo = nxlo, xhi = nxhi, ylo = nylo, yhi = nyhi;
        ulAt = s;
    }
    c.ulNode = ulAt;
    c.dXLo = xlo, c.dXHi = xhi, c.dYLo = ylo, c.dYHi = yhi;
}

void FindPointLeaves(PointTreeT t, const QuadTreePointC* const* pp, uint32_t n, PointLeafT* pLeaves,
                     PointEntryGridC* pGrid) {
    n = std::min(n, kPointLeafBatch);
    const uint64_t ullShape = t.oNodes.GetShapeVersion();
    for (uint32_t j = 0; j < n; ++j) {
        pLeaves[j].ullShape = ullShape;
        pLeaves[j].bFound = false;
    }
    uint32_t ulRoot;
    const QuadTreeNodeC* pRoot = Root(t.oNodes, &ulRoot);
    if (!pRoot || !t.bExtent) return;
    double box[4];
    NodeBox(*pRoot, box);
    const uint32_t ulCount = t.oNodes.GetNodeCount();
    using DescentT = QuadTreeNodeManagerC::DescentT;
    const DescentT* const d = t.oNodes.GetDescentAt(0);
    // One level of FindPointLeaf's descent: true when it goes on to a node; at a set the
    // leaf is noted.
    auto step = [&](const DescentT*& p, double x, double y, PointLeafT& l) {
        const unsigned c = PointCell(x, y, p->dCX, p->dCY);
        const uint32_t s = p->aStep[c];
        if (s < ulCount) {  // a node
            p = d + s;
            return true;
        }
        if (s == QuadTreeNodeManagerC::kSetStep) {  // else an empty child, or neither a set nor a node
            const int q = CellQuadrant(c);
            l.ulNode = static_cast<uint32_t>(p - d), l.iQuad = q, l.ulKey1 = p->aKeys[q][0];
            l.ulKey2 = p->aKeys[q][1], l.bFound = true;
        }
        return false;
    };
    auto inside = [&](const QuadTreePointC* q) {
        return q->m_dX >= box[0] && q->m_dX <= box[2] && q->m_dY >= box[1] && q->m_dY <= box[3];
    };
    if (pGrid) pGrid->Prepare(t, ulRoot);
    // Two descents side by side, each a level at a time in registers: the two chains of loads
    // overlap, and a level costs no bookkeeping of which points still descend. Each takes at
    // most ulCount + 1 levels, as FindPointLeaf does.
    for (uint32_t j = 0; j < n; j += 2) {
        const QuadTreePointC* qa = pp[j];
        const QuadTreePointC* qb = j + 1 < n ? pp[j + 1] : nullptr;
        const double xa = qa->m_dX, ya = qa->m_dY;
        const double xb = qb ? qb->m_dX : 0, yb = qb ? qb->m_dY : 0;
        bool a = inside(qa), b = qb && inside(qb);
        const DescentT* pa = d + (a && pGrid ? pGrid->StartFor(t, ulRoot, xa, ya) : ulRoot);
        const DescentT* pb = d + (b && pGrid ? pGrid->StartFor(t, ulRoot, xb, yb) : ulRoot);
        uint32_t depth = 0;
        for (; a && b && depth <= ulCount; ++depth) {
            a = step(pa, xa, ya, pLeaves[j]);
            b = step(pb, xb, yb, pLeaves[j + 1]);
        }
        for (; a && depth <= ulCount; ++depth) a = step(pa, xa, ya, pLeaves[j]);
        for (; b && depth <= ulCount; ++depth) b = step(pb, xb, yb, pLeaves[j + 1]);
    }
}

void PointLookAheadC::FindRun(RunT& r, uint32_t ulFrom) {
    const QuadTreePointC* aPoints[kPointLeafBatch];
    // A run ends before an item the insert would refuse: the list is not read beyond the
    // first refused item, as the inserts one after another read it.
    const QuadTreeObjectC* const* const pp = m_pp;
    const uint32_t ulEnd = ulFrom < m_n ? ulFrom + std::min(kPointLeafBatch, m_n - ulFrom) : ulFrom;
    uint32_t n = 0;
    for (uint32_t i = ulFrom; i < ulEnd; ++i, ++n) {
        const QuadTreeObjectC* a = pp[i];
        if (!a || typeid(*a) != typeid(QuadTreePointC)) break;
        // Of that exact type: its own GetType, called without the virtual look-up, and finite
        // coordinates (which its IsValid, no NaN among them, asks for as well).
        const auto* p = static_cast<const QuadTreePointC*>(a);
        if (p->QuadTreePointC::GetType() != QT_POINT || !std::isfinite(p->m_dX) || !std::isfinite(p->m_dY)) break;
        aPoints[n] = p;
    }
    r.ulFrom = ulFrom;
    r.ulCount = n;
    FindPointLeaves(m_t, aPoints, r.ulCount, r.aLeaves, &m_oGrid);
    if (!FetchesPay()) return;
    for (uint32_t j = 0; j < r.ulCount; ++j)
        if (r.aLeaves[j].bFound) m_t.oSets.FetchSetAhead(r.aLeaves[j].ulKey1, r.aLeaves[j].ulKey2);
}

const PointLeafT* PointLookAheadC::NextRun(uint32_t i) {
    RunT* r = &m_aRuns[m_iCurrent];
    RunT* next = &m_aRuns[1 - m_iCurrent];
    if (i - next->ulFrom < next->ulCount) {
        m_iCurrent = 1 - m_iCurrent;
        std::swap(r, next);
    } else {
        FindRun(*r, i);
    }
    for (uint32_t j = 0; FetchesPay() && j < r->ulCount; ++j)
        if (r->aLeaves[j].bFound)
            m_t.oSets.FetchRecordSpotAhead(r->aLeaves[j].ulKey1, r->aLeaves[j].ulKey2);
    // The run behind this one, when this one is whole.
    next->ulCount = 0;
    if (r->ulCount == kPointLeafBatch) FindRun(*next, r->ulFrom + r->ulCount);
    return i - r->ulFrom < r->ulCount ? &r->aLeaves[i - r->ulFrom] : nullptr;
}

StatusT InsertPoint(PointTreeT t, const QuadTreePointC& oPoint, bool* pbChanged) {
    return InsertPointFrom(t, oPoint, nullptr, pbChanged);
}

StatusT InsertPointRounds(PointTreeT t, const QuadTreePointC& oPoint, const PointLeafT* pFull, bool* pbChanged) {
    bool bChanged = false;
    const bool bAhead = pFull != nullptr;
    const PointLeafT* pLeaf = pFull;
    StatusT hr = E_FAIL;
    for (int round = 0; round < kMaxRounds; ++round) {
        uint32_t ulNode = 0;
        int iQuad = 0;
        _ITEMID oSet;
        if (round == 0 && bAhead) {
            ulNode = pLeaf->ulNode, iQuad = pLeaf->iQuad;
            oSet.m_ulKey1 = pLeaf->ulKey1, oSet.m_ulKey2 = pLeaf->ulKey2;
            hr = S_OK;
        } else {
            ++PointDescentCounts().ullSerial;
            hr = FindPointLeaf(t, oPoint.m_dX, oPoint.m_dY, ulNode, iQuad, oSet);
        }
        if (hr == kNoTree) {
            ItemSetRefC r;
            QuadTreePointC oRecord(oPoint);
            if (t.oSets.AllocateSet(r) < 0 || !IsSetRef(r.oId) || t.oSets.AddItem(r, oRecord) < 0) {
                hr = E_FAIL;
                break;
            }
            PlantRoot(t.oNodes, r.oId);
            bChanged = true;
            hr = S_OK;
            break;
        }
        if (hr == kOutside) {
            ItemSetRefC r;
            if (t.oSets.AllocateSet(r) < 0 || !IsSetRef(r.oId)) {
                hr = E_FAIL;
                break;
            }
            if ((hr = GrowRoot(t.oNodes, oPoint.m_dX, oPoint.m_dY, false, r.oId)) < 0) break;
            bChanged = true;
            continue;
        }
        if (hr < 0) break;
        bool bFull = round == 0 && bAhead;  // found full above
        if (!bFull && t.oSets.AddPointIfRoom(oSet, oPoint, &bFull) < 0) {
            hr = E_FAIL;
            break;
        }
        if (!bFull) {
            hr = S_OK;
            break;
        }
        // Split the full set.
        double sq[4];
        if (t.bExtent) {
            t.oNodes.GetNodeAt(ulNode)->QuadrantBox(iQuad, sq);
        } else {
            // Over the set's points and the one being entered: the new root holds them all.
            double e[4];
            if (PointSetBox(t, &oPoint, e) < 0) {
                hr = E_FAIL;
                break;
            }
            PointSquare(e, sq);
        }
        if (!(sq[2] - sq[0] >= kMinCellSize) || !Finite(sq[0]) || !Finite(sq[2])) {
            hr = GMP_E_CELLTOOSMALL;
            break;
        }
        QuadTreeNodeC c;
        if (SplitInto(t.oSets, oSet, sq, c) < 0) {
            hr = E_FAIL;
            break;
        }
        if (!t.bExtent) {
            uint32_t ulRoot = 0;
            t.oNodes.GetRootIndex(&ulRoot);
            t.oNodes.SetNode(ulRoot, c);
            t.bExtent = 1;
        } else {
            t.oNodes.AddNode(c);
            QuadTreeNodeC n(*t.oNodes.GetNodeAt(ulNode));
            n.SetChild(iQuad, NodeRef(t.oNodes.GetNodeCount() - 1));
            t.oNodes.SetNode(ulNode, n);
        }
        bChanged = true;
    }
    if (pbChanged) *pbChanged = bChanged;
    return hr == kOutside || hr == kNoTree ? E_FAIL : hr;
}

StatusT RemovePoint(PointTreeT t, const QuadTreePointC& oPoint) {
    uint32_t ulNode = 0;
    int iQuad = 0;
    _ITEMID oSet;
    std::vector<_ITEMID> aLeaves;
    const StatusT hr = FindPointLeaf(t, oPoint.m_dX, oPoint.m_dY, ulNode, iQuad, oSet);
    if (hr < 0) return E_FAIL;
    if (hr == S_OK) aLeaves.push_back(oSet);
    // A point on an old root's west or north edge may sit in a leaf that the point rule no
    // longer leads to after growth: look in every leaf whose square holds it.
    uint32_t ulRoot;
    if (t.bExtent && t.oNodes.GetRootIndex(&ulRoot) >= 0) LeavesHolding(t.oNodes, ulRoot, oPoint.m_dX, oPoint.m_dY, aLeaves);
    std::set<_ITEMID> seen;
    for (const _ITEMID& leaf : aLeaves) {
        if (!seen.insert(leaf).second) continue;
        ItemSetRefC s;
        s.oId = leaf;
        bool bRemoved = false;
        for (uint32_t i = t.oSets.GetItemCount(s); i-- > 0;) {
            QuadTreePointC p;
            if (t.oSets.ReadItem(s, i, p) < 0) return E_FAIL;
            if (p.m_ulKey1 != oPoint.m_ulKey1) continue;
            const StatusT r = t.oSets.RemoveItems(s, i, 1);
            if (r < 0) return r;
            bRemoved = true;
        }
        if (bRemoved) return S_OK;
    }
    return E_FAIL;
}

StatusT InsertRect(RectTreeT t, const QuadTreeRectC& oRect, bool* pbChanged) {
    bool bChanged = false;
    const double r[4] = {oRect.m_dMinX, oRect.m_dMinY, oRect.m_dMaxX, oRect.m_dMaxY};
    const double cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    std::vector<std::pair<uint32_t, int>> aLeaves;
    StatusT hr = E_FAIL;
    for (int round = 0; round < kMaxRounds; ++round) {
        hr = RectLeaves(t, r, aLeaves);
        if (hr == kNoTree) {
            ItemSetRefC s;
            if (t.oSets.AllocateSet(s) < 0 || !IsSetRef(s.oId)) return E_FAIL;
            PlantRoot(t.oNodes, s.oId);
            aLeaves.assign(1, {t.oNodes.GetNodeCount() - 1, 1});
            bChanged = true;
            hr = S_OK;
            break;
        }
        if (hr == kOutside) {
            if ((hr = GrowRoot(t.oNodes, cx, cy, true, _ITEMID())) < 0) break;
            bChanged = true;
            continue;
        }
        break;
    }
    if (pbChanged) *pbChanged = bChanged;
    if (hr != S_OK) return hr < 0 ? hr : E_FAIL;
    QuadTreeRectC oStored(oRect);
    oStored.m_ulLeafCount = 0;
    _ITEMID oId;
    if (t.oSets.GetDataMgr().AddRect(oStored, oId) < 0) return E_FAIL;
    std::vector<_ITEMID> aReceived;
    for (const auto& [ulNode, iQuad] : aLeaves) {
        bool bLeafChanged = false;
        hr = EnterRect(t, ulNode, iQuad, oId, oRect, &bLeafChanged, aReceived, 0);
        if (bLeafChanged) bChanged = true;
        if (hr < 0) break;
    }
    if (pbChanged) *pbChanged = bChanged;
    if (hr < 0) {
        // A rectangle that could not be entered everywhere (more rectangles than the capacity
        // over one spot) is taken out again, so no search returns an item that failed.
        for (const _ITEMID& leaf : aReceived) {
            ItemSetRefC s;
            s.oId = leaf;
            for (uint32_t i = t.oSets.GetItemCount(s); i-- > 0;) {
                _ITEMID e;
                if (t.oSets.ReadItem(s, i, e) >= 0 && e == oId) t.oSets.RemoveItems(s, i, 1);
            }
        }
        t.oSets.GetDataMgr().RemoveRect(oId);
        return hr;
    }
    // The number of sets that really took the id: a split while entering it spreads it.
    return t.oSets.GetDataMgr().SetLeafCount(oId, static_cast<uint32_t>(aReceived.size()));
}

StatusT RemoveRect(RectTreeT t, const QuadTreeRectC& oRect) {
    const double r[4] = {oRect.m_dMinX, oRect.m_dMinY, oRect.m_dMaxX, oRect.m_dMaxY};
    std::vector<std::pair<uint32_t, int>> aLeaves;
    if (RectLeaves(t, r, aLeaves) != S_OK) return E_FAIL;
    bool bFound = false;
    _ITEMID oStored;
    for (const auto& [ulNode, iQuad] : aLeaves) {
        const QuadTreeNodeC* p = t.oNodes.GetNodeAt(ulNode);
        if (!p) return E_FAIL;
        ItemSetRefC s;
        s.oId = p->m_aChildren[iQuad];
        uint32_t n = t.oSets.GetItemCount(s);
        for (uint32_t i = 0; i < n;) {
            _ITEMID oId;
            if (t.oSets.ReadItem(s, i, oId) < 0) return E_FAIL;
            bool bMatch;
            if (!bFound) {
                QuadTreeRectC q;
                if (t.oSets.GetDataMgr().ReadRect(oId, q) < 0) return E_FAIL;
                bMatch = q.m_ulKey1 == oRect.m_ulKey1 && q.m_ulKey2 == oRect.m_ulKey2;
                if (bMatch) {
                    bFound = true;
                    oStored = oId;
                }
            } else {
                bMatch = oId == oStored;
            }
            if (bMatch) {
                StatusT hr = t.oSets.RemoveItems(s, i, 1);
                if (hr < 0) return hr;
                --n;
            } else {
                ++i;
            }
        }
    }
    if (!bFound) return E_FAIL;
    return t.oSets.GetDataMgr().RemoveRect(oStored);
}

StatusT CollectLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double w[4], const double* pEx,
                      std::vector<_ITEMID>& aLeaves, double* pdGap, CollectScratchT* pScratch) {
    if (!(w[0] <= w[2]) || !(w[1] <= w[3])) return E_FAIL;
    const QuadTreeNodeC* pStart = oNodes.GetNodeAt(ulNode);
    if (!pStart) return E_FAIL;
    using StepT = CollectScratchT::StepT;
    CollectScratchT oOwn;
    CollectScratchT& k = pScratch ? *pScratch : oOwn;
    std::vector<StepT>& stack = k.aStack;
    // A node is visited once per walk: its mark holds the walk's stamp.
    if (k.aSeen.size() != oNodes.GetNodeCount() || ++k.ulStamp == 0) {
        k.aSeen.assign(oNodes.GetNodeCount(), 0);
        k.ulStamp = 1;
    }
    std::vector<uint32_t>& seen = k.aSeen;
    const uint32_t ulStamp = k.ulStamp;
    const TileT root = RootTile(*pStart);
    stack.clear();
    stack.push_back({ulNode, 0, {root.a[0], root.a[1], root.a[2], root.a[3]}});
    while (!stack.empty()) {
        StepT& at = stack.back();
        if (at.q == 0) {
            if (seen[at.ulNode] == ulStamp) return E_FAIL;
            seen[at.ulNode] = ulStamp;
        }
        if (at.q == 4) {
            stack.pop_back();
            continue;
        }
        const int iq = static_cast<int>(at.q++);
        const QuadTreeNodeC* p = oNodes.GetNodeAt(at.ulNode);
        const _ITEMID c = p->m_aChildren[iq];
        const bool bEmpty = IsEmptyRef(c);
        if (bEmpty && !pdGap) continue;
        const TileT at_tile{{at.a[0], at.a[1], at.a[2], at.a[3]}};
        const TileT qt = QuadrantTile(at_tile, *p, iq);
        const double* qb = qt.a;
        if (!BoxesMeet(qb, w)) continue;
        if (pdGap) {
            // How far this square reaches beyond the window, side by side.
            const double d[4] = {w[0] - qb[0], qb[2] - w[2], w[1] - qb[1], qb[3] - w[3]};
            for (double v : d)
                if (v > 0 && (IsUndefined(*pdGap) || v < *pdGap)) *pdGap = v;
        }
        uint32_t ulNext;
        if (bEmpty) continue;
        if (IsSetRef(c)) {
            if (!(pEx && BoxesMeet(pEx, qb))) aLeaves.push_back(c);
        } else if (IsNodeRef(c, oNodes.GetNodeCount(), ulNext)) {
            const TileT t = ChildTile(qt, *oNodes.GetNodeAt(ulNext));
            stack.push_back({ulNext, 0, {t.a[0], t.a[1], t.a[2], t.a[3]}});
        } else {
            return E_FAIL;
        }
    }
    return S_OK;
}


namespace {

// For the four halves that meet a window (bit 0 left, 1 right, 2 low, 3 high), the quadrants
// that do (see QuadrantTile): each one whose two halves do.
struct QuadrantTableT {
    uint8_t a[16];
};
constexpr QuadrantTableT MakeQuadrantTable() {
    QuadrantTableT t{};
    for (unsigned m = 0; m < 16; ++m) {
        const unsigned l = m & 1, r = m >> 1 & 1, lo = m >> 2 & 1, hi = m >> 3 & 1;
        t.a[m] = static_cast<uint8_t>((l & hi) | (r & hi) << 1 | (r & lo) << 2 | (l & lo) << 3);
    }
    return t;
}
constexpr QuadrantTableT kQuadrantTable = MakeQuadrantTable();

// The window walk's tests of a window, without a branch on any outcome (at a window's edges
// they fall either way): the quadrants of a node that meet the window, and the square a
// child node is walked with (ChildTile, with its handling of a NaN).
struct WindowTestsT {
#if defined(__SSE2__)
    __m128d x1, x0, y1, y0;
    explicit WindowTestsT(const double w[4])
        : x1(_mm_set1_pd(w[2])), x0(_mm_set1_pd(w[0])), y1(_mm_set1_pd(w[3])), y0(_mm_set1_pd(w[1])) {}
    // The quadrants of node n walked with the square t: the left half meets the window when
    // t[0] <= w[2] and w[0] <= centre, the right one when centre <= w[2] and w[0] <= t[2];
    // alike on y (ordered compares: a NaN meets nothing).
    uint32_t Quadrants(const QuadTreeNodeC& n, const double t[4]) const {
        const __m128d xs = _mm_and_pd(_mm_cmple_pd(_mm_setr_pd(t[0], n.m_dCX), x1), _mm_cmple_pd(x0, _mm_setr_pd(n.m_dCX, t[2])));
        const __m128d ys = _mm_and_pd(_mm_cmple_pd(_mm_setr_pd(t[1], n.m_dCY), y1), _mm_cmple_pd(y0, _mm_setr_pd(n.m_dCY, t[3])));
        return kQuadrantTable.a[_mm_movemask_pd(xs) | _mm_movemask_pd(ys) << 2];
    }
    // ChildTile(QuadrantTile(t, n, q), c): the child's own square, each side widened to the
    // quadrant's where that lies further out, or taken from the quadrant where the child's
    // side is a NaN. The quadrant's low corner is the centre where the square's is not taken
    // on that axis (x: quadrants 1 and 2; y: 0 and 1), its high corner the square's there.
    static TileT Child(const double t[4], const QuadTreeNodeC& n, int q, const QuadTreeNodeC& c) {
        alignas(16) static constexpr int64_t kCentre[4][2] = {{0, -1}, {-1, -1}, {-1, 0}, {0, 0}};
        const __m128d m = _mm_load_pd(reinterpret_cast<const double*>(kCentre[q]));
        const __m128d mid = _mm_setr_pd(n.m_dCX, n.m_dCY), tlo = _mm_loadu_pd(t), thi = _mm_loadu_pd(t + 2);
        const __m128d qlo = _mm_or_pd(_mm_and_pd(m, mid), _mm_andnot_pd(m, tlo));
        const __m128d qhi = _mm_or_pd(_mm_and_pd(m, thi), _mm_andnot_pd(m, mid));
        const __m128d h = _mm_set1_pd(c.m_dSize / 2), centre = _mm_setr_pd(c.m_dCX, c.m_dCY);
        const __m128d lo = _mm_sub_pd(centre, h), hi = _mm_add_pd(centre, h);
        const __m128d mlo = _mm_or_pd(_mm_cmplt_pd(qlo, lo), _mm_cmpunord_pd(lo, lo));
        const __m128d mhi = _mm_or_pd(_mm_cmpgt_pd(qhi, hi), _mm_cmpunord_pd(hi, hi));
        TileT o;
        _mm_storeu_pd(o.a, _mm_or_pd(_mm_and_pd(mlo, qlo), _mm_andnot_pd(mlo, lo)));
        _mm_storeu_pd(o.a + 2, _mm_or_pd(_mm_and_pd(mhi, qhi), _mm_andnot_pd(mhi, hi)));
        return o;
    }
#else
    const double* w;
    explicit WindowTestsT(const double* p) : w(p) {}
    uint32_t Quadrants(const QuadTreeNodeC& n, const double t[4]) const {
        const unsigned l = unsigned(t[0] <= w[2]) & unsigned(w[0] <= n.m_dCX);
        const unsigned r = unsigned(n.m_dCX <= w[2]) & unsigned(w[0] <= t[2]);
        const unsigned lo = unsigned(t[1] <= w[3]) & unsigned(w[1] <= n.m_dCY);
        const unsigned hi = unsigned(n.m_dCY <= w[3]) & unsigned(w[1] <= t[3]);
        return kQuadrantTable.a[l | r << 1 | lo << 2 | hi << 3];
    }
    static TileT Child(const double t[4], const QuadTreeNodeC& n, int q, const QuadTreeNodeC& c) {
        return ChildTile(QuadrantTile(TileT{{t[0], t[1], t[2], t[3]}}, n, q), c);
    }
#endif
};

}  // namespace

StatusT CollectWindowLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double w[4],
                            std::vector<SetKeyT>& aLeaves, CollectScratchT& k) {
    if (!(w[0] <= w[2]) || !(w[1] <= w[3])) return E_FAIL;
    const QuadTreeNodeC* pStart = oNodes.GetNodeAt(ulNode);
    if (!pStart) return E_FAIL;
    const uint32_t ulCount = oNodes.GetNodeCount();
    if (k.aSeen.size() != ulCount || ++k.ulStamp == 0) {
        k.aSeen.assign(ulCount, 0);
        k.ulStamp = 1;
    }
    uint32_t* const seen = k.aSeen.data();
    const uint32_t ulStamp = k.ulStamp;
    // Every node is entered once at most, so the stack never holds more entries than nodes;
    // one place more for the entry of a node with no quadrant to walk, written past the top.
    if (k.aWalk.size() <= ulCount) k.aWalk.resize(size_t(ulCount) + 1);
    CollectScratchT::WalkT* const pBottom = k.aWalk.data();
    CollectScratchT::WalkT* pTop = pBottom;
    const QuadTreeNodeC* const pNodes = oNodes.GetNodeAt(0);
    const WindowTestsT oTests(w);
    // Depth first in quadrant order, as CollectLeaves walks: a node's entry keeps the node,
    // its square and the quadrants that meet the window and are still to walk, so that the
    // node is read and tested once, when it is entered (and stays off the stack when none
    // meets it).
    auto enter = [&](uint32_t ulAt, const TileT& t) {
        if (seen[ulAt] == ulStamp) return false;
        seen[ulAt] = ulStamp;
        *pTop = {ulAt, oTests.Quadrants(pNodes[ulAt], t.a), {t.a[0], t.a[1], t.a[2], t.a[3]}};
        pTop += pTop->ulQuadrants != 0;
        return true;
    };
    if (!enter(ulNode, RootTile(*pStart))) return E_FAIL;
    while (pTop != pBottom) {
        CollectScratchT::WalkT& at = pTop[-1];
        const int iq = std::countr_zero(at.ulQuadrants);
        const uint32_t ulLeft = at.ulQuadrants & (at.ulQuadrants - 1);
        at.ulQuadrants = ulLeft;
        const double at_tile[4] = {at.a[0], at.a[1], at.a[2], at.a[3]};
        const QuadTreeNodeC& n = pNodes[at.ulNode];
        // The entry leaves the stack with its last quadrant, before a child takes its place.
        pTop -= ulLeft == 0;
        const uint32_t k1 = n.m_aChildren[iq].m_ulKey1, k2 = n.m_aChildren[iq].m_ulKey2;
        if (k1 == 0 && k2 == 0) continue;  // empty
        if (static_cast<int32_t>(k1) > 0) {
            aLeaves.push_back({k1, k2});
        } else if (k1 == 0 && k2 - 1 < ulCount) {
            const uint32_t ulNext = k2 - 1;
            if (!enter(ulNext, WindowTestsT::Child(at_tile, n, iq, pNodes[ulNext]))) return E_FAIL;
        } else {
            return E_FAIL;
        }
    }
    return S_OK;
}

StatusT CollectWindowLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double w[4],
                            std::vector<_ITEMID>& aLeaves, CollectScratchT& k) {
    std::vector<SetKeyT> aKeys;
    const StatusT hr = CollectWindowLeaves(oNodes, ulNode, w, aKeys, k);
    for (const SetKeyT& c : aKeys) aLeaves.emplace_back(c.m_ulKey1, c.m_ulKey2);
    return hr;
}

}  // namespace GMP
