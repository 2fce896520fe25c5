// Quad-tree nodes, the node manager with its stored block chain, and the tree algorithms
// (insert, remove, split, grow, collect) over a node manager and a set manager.
//
// Stored node, 56 bytes (no record header): f64 centre x, f64 centre y, f64 size, then for
// children 0..3 u32 first key, u32 second key. A child with first key > 0 is a set, (0, 0)
// is empty, (0, n) is node n - 1; a first key < 0 (as signed) is invalid.
//
// Node block (a data object): u16 version 1, u32 node count (at most 535), u32 root index,
// u32 next block id (0 in the last), then the nodes; its length is 14 + 56 x count. A node
// count that is a multiple of 535 ends in an empty block. Saved again into the chain it was
// loaded from or last saved into, only the blocks whose bytes changed are written: those
// holding a node set or added since, the last one when the chain grows, all of them when
// the root index changed (every block stores it).
//
// What the algorithms guarantee: every descent and every walk over stored nodes is bounded
// by the node count; every split strictly shrinks the cell it splits and stops at a cell
// narrower than 1e-12; every growth starts from a positive finite size and stops at 1e15.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_Envelope.h"
#include "GMP_ItemSetMgr.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_RefCount.h"

namespace GMP {

inline constexpr uint32_t kQuadTreeNodeSize = 56;
inline constexpr uint32_t kNodeBlockHeaderSize = 14;
inline constexpr uint32_t kNodesPerBlock = (kDataObjectMaxSize - kNodeBlockHeaderSize) / kQuadTreeNodeSize;
static_assert(kNodesPerBlock == 535, "node block layout");

inline constexpr double kMinCellSize = 1e-12;
inline constexpr double kMaxRootSize = 1e15;

class QuadTreeNodeC : public PersistStreamC {
public:
    QuadTreeNodeC() = default;
    QuadTreeNodeC(const QuadTreeNodeC& o) : PersistStreamC() { *this = o; }
    QuadTreeNodeC& operator=(const QuadTreeNodeC& o);

    StatusT GetEnvelope(EnvelopeC& oEnvelope) const;
    StatusT GetQuadrantEnvelope(int iQuadrant, EnvelopeC& oEnvelope) const;
    StatusT InitFromEnvelope(const EnvelopeC& oEnvelope);
    StatusT InitFromPoint(double dHalfSize, double dX, double dY);
    StatusT SetChild(int iQuadrant, const _ITEMID& oId);
    const _ITEMID* GetChild(int iQuadrant) const;
    bool HasExtent() const { return std::isfinite(m_dSize) && m_dSize > 0; }
    // The quadrant's square as (min x, min y, max x, max y).
    void QuadrantBox(int iQuadrant, double a[4]) const;

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return kQuadTreeNodeSize; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    double m_dCX = kUndefined;
    double m_dCY = kUndefined;
    double m_dSize = kUndefined;
    _ITEMID m_aChildren[4];
};

class QuadTreeNodeManagerC : public RefCountC {
public:
    explicit QuadTreeNodeManagerC(DataFileC* pFile = nullptr, uint32_t ulFirstBlockId = 0)
        : m_ulFirstBlockId(ulFirstBlockId), m_pFile(pFile) {}

    uint32_t GetNodeCount() const { return static_cast<uint32_t>(m_aNodes.size()); }
    StatusT GetNode(uint32_t ulIndex, QuadTreeNodeC& oNode) const;
    // Direct access for reading; changes go through SetNode, which marks the node's block
    // for the next save. The pointer dies at the next AddNode.
    const QuadTreeNodeC* GetNodeAt(uint32_t ulIndex) const {
        return ulIndex < m_aNodes.size() ? &m_aNodes[ulIndex] : nullptr;
    }
    // The centre and the child keys of each node in one cache line, kept equal to the nodes
    // by every change: the descent of an insert reads these instead of the node objects.
    // aStep holds each child by the cell index 2e + n of PointCell: the node index of a
    // node child, kSetStep for a set, kStopStep for an empty or invalid child (a node index is
    // taken only below the node count, so that an out-of-range reference stops as well).
    struct alignas(64) DescentT {
        double dCX, dCY;
        uint32_t aKeys[4][2];
        uint32_t aStep[4];
    };
    static constexpr uint32_t kSetStep = 0xFFFFFFFFu;
    static constexpr uint32_t kStopStep = 0xFFFFFFFEu;
    const DescentT* GetDescentAt(uint32_t ulIndex) const {
        return ulIndex < m_aDescent.size() ? &m_aDescent[ulIndex] : nullptr;
    }
    // Counts every change that can move a descent off a path it took: of the root, of a
    // node's centre or size, or of a child that referred to a node. A leaf found at one count
    // is the leaf a descent finds while the count stays the same and the leaf's node still has
    // the same child there (a set or an empty child that changes moves no other descent).
    uint64_t GetShapeVersion() const { return m_ullShapeVersion; }
    StatusT AddNode(const QuadTreeNodeC& oNode);
    StatusT SetNode(uint32_t ulIndex, const QuadTreeNodeC& oNode);
    StatusT GetRootIndex(uint32_t* pulIndex) const;
    StatusT SetRootIndex(uint32_t ulIndex);
    bool IsModified() const { return m_bModified != 0; }
    void SetDataFile(DataFileC* pFile) {
        if (pFile != m_pFile) m_aBlockIds.clear();
        m_pFile = pFile;
    }
    // Node blocks written by SaveNodes since the manager was made (for tests and benches).
    uint64_t GetBlockWrites() const { return m_ullBlockWrites; }
    DataFileC* GetDataFile() const { return m_pFile; }
    uint32_t GetFirstBlockId() const { return m_ulFirstBlockId; }

    StatusT SaveNodes(DataFileC* pFile, uint32_t* pulBlockId);
    StatusT LoadNodes(uint32_t ulBlockId, DataFileC* pFile);
    // Checks a loaded tree: root in range, every child reference valid, no node reached
    // twice from the root (no cycle), and, with bExtent, every reached node of positive
    // finite size; without extent at most one node.
    StatusT CheckTree(bool bExtent) const;

private:
    static bool ChangesPaths(const DescentT& a, const DescentT& b) {
        // Compared by bytes, so that a NaN centre kept as it was changes nothing.
        if (std::memcmp(&a.dCX, &b.dCX, sizeof a.dCX) != 0 || std::memcmp(&a.dCY, &b.dCY, sizeof a.dCY) != 0)
            return true;
        for (int q = 0; q < 4; ++q)
            if (a.aKeys[q][0] == 0 && a.aKeys[q][1] != 0 &&
                (b.aKeys[q][0] != a.aKeys[q][0] || b.aKeys[q][1] != a.aKeys[q][1]))
                return true;
        return false;
    }
    static DescentT DescentOf(const QuadTreeNodeC& n) {
        DescentT d{n.m_dCX, n.m_dCY, {}, {}};
        for (int q = 0; q < 4; ++q) {
            d.aKeys[q][0] = n.m_aChildren[q].m_ulKey1;
            d.aKeys[q][1] = n.m_aChildren[q].m_ulKey2;
        }
        for (unsigned c = 0; c < 4; ++c) {
            const uint32_t k1 = d.aKeys[CellQuadrant(c)][0], k2 = d.aKeys[CellQuadrant(c)][1];
            // k2 - 1 is at most kStopStep, which no node count reaches.
            d.aStep[c] = static_cast<int32_t>(k1) > 0 ? kSetStep : (k1 == 0 && k2 != 0) ? k2 - 1 : kStopStep;
        }
        return d;
    }

    std::vector<QuadTreeNodeC> m_aNodes;
    std::vector<DescentT> m_aDescent;  // one per node
    uint32_t m_ulFirstBlockId = 0;
    uint8_t m_bModified = 0;
    DataFileC* m_pFile = nullptr;
    uint32_t m_ulRoot = 0;
    // The ids of the block chain last loaded from or saved into the manager's own file.
    std::vector<uint32_t> m_aBlockIds;
    uint64_t m_ullBlockWrites = 0;
    // Per block of that chain: its bytes changed since (a node set or added in it).
    std::vector<uint8_t> m_aChangedBlocks;
    uint8_t m_bRootChanged = 0;
    uint64_t m_ullShapeVersion = 0;
    void MarkChanged(uint32_t ulIndex) {
        const size_t b = ulIndex / kNodesPerBlock;
        if (m_aChangedBlocks.size() <= b) m_aChangedBlocks.resize(b + 1, 0);
        m_aChangedBlocks[b] = 1;
    }
};

// One tree of an index: its nodes, its sets and the flag that says its root has an extent.
template <class SetMgrT>
struct QuadTreeT {
    QuadTreeNodeManagerC& oNodes;
    SetMgrT& oSets;
    uint8_t& bExtent;
};
using PointTreeT = QuadTreeT<PointObjectSetMgrC>;
using RectTreeT = QuadTreeT<RectObjectSetMgrC>;

// The tree's extent: the root's square with the flag set, else the square around the items
// of the root's single set (E_FAIL without root or when the set cannot be read).
StatusT TreeExtent(PointTreeT t, EnvelopeC& oExtent);
StatusT TreeExtent(RectTreeT t, EnvelopeC& oExtent);

StatusT InsertPoint(PointTreeT t, const QuadTreePointC& oPoint, bool* pbChanged);

// The leaf of a point as a descent found it at a shape version: node, quadrant and set.
// bFound false where the descent would do more than find (make a set, grow the root, plant
// one, report an error): the insert then descends itself.
struct PointLeafT {
    uint64_t ullShape = 0;
    uint32_t ulNode = 0;
    int32_t iQuad = 0;
    uint32_t ulKey1 = 0, ulKey2 = 0;
    bool bFound = false;
};
// Points found ahead side by side: runs of 16 cost half the bookkeeping per point of runs of
// 8, and a split sends few more of them to a descent of their own.
constexpr uint32_t kPointLeafBatch = 16;
// How point inserts found their leaves since the process started (for tests): descents of
// one point at a time, and first rounds that took a leaf found ahead beside other points.
struct PointDescentCountsT {
    uint64_t ullSerial = 0;
    uint64_t ullAhead = 0;
};
inline PointDescentCountsT& PointDescentCounts() {
    static PointDescentCountsT counts;
    return counts;
}
// Where the descents of FindPointLeaves may start below the root: the root's square cut into
// kCells x kCells cells, each with the deepest node found whose region (the points that the
// descent from the root leads to it, from the tests of the nodes above it) holds the cell,
// and that region. A point tested inside the region of its cell's node starts there: the
// descent from the root would pass that node, as long as the shape version stays. Cells are
// found when first asked for, again after the shape version moved or the node count doubled.
class PointEntryGridC {
public:
    static constexpr uint32_t kCells = 16;
    struct CellT {
        uint32_t ulNode = 0, ulStamp = 0;
        // The region: x > dXLo, x <= dXHi, y >= dYLo, y < dYHi.
        double dXLo = 0, dXHi = 0, dYLo = 0, dYHi = 0;
    };
    // Before the descents of a tree with extent: the cells are marked to be found again when
    // the shape version or root moved or the node count doubled since they were.
    void Prepare(const PointTreeT& t, uint32_t ulRoot);
    // The node a descent of the point (finite, in the root's square) may start at: the root
    // unless the point lies in its cell's region.
    uint32_t StartFor(const PointTreeT& t, uint32_t ulRoot, double x, double y) {
        if (!m_bUsable) return ulRoot;
        // The cell of the point: in the root's square, from 0 to kCells and a rounding on
        // either axis.
        const double fx = (x - m_dX0) * m_dScale, fy = (y - m_dY0) * m_dScale;
        const uint32_t i = std::min(static_cast<uint32_t>(fx), kCells - 1);
        const uint32_t j = std::min(static_cast<uint32_t>(fy), kCells - 1);
        CellT& c = m_aCells[j * kCells + i];
        if (c.ulStamp != m_ulStamp) Fill(t, ulRoot, c, i, j);
        // The four tests at once: at random points each is a coin toss for the branch predictor.
        return (unsigned(x > c.dXLo) & unsigned(x <= c.dXHi) & unsigned(y >= c.dYLo) & unsigned(y < c.dYHi)) ? c.ulNode
                                                                                                           : ulRoot;
    }
    // Cells found since the grid was made (for tests).
    uint64_t GetFills() const { return m_ullFills; }

private:
    void Fill(const PointTreeT& t, uint32_t ulRoot, CellT& c, uint32_t i, uint32_t j);
    CellT m_aCells[kCells * kCells];
    uint32_t m_ulStamp = 0;
    uint64_t m_ullShape = 0;
    uint32_t m_ulRoot = 0, m_ulNodes = 0;
    // The root's square has a finite positive width whose cells a point's offsets give.
    bool m_bUsable = false;
    double m_dX0 = 0, m_dY0 = 0, m_dWidth = 0, m_dScale = 0;
    uint64_t m_ullFills = 0;
};
// The leaves of n points (at most kPointLeafBatch), found side by side without changing
// anything: the descents' loads overlap instead of waiting one after another. With pGrid the
// descents start where it says.
void FindPointLeaves(PointTreeT t, const QuadTreePointC* const* pp, uint32_t n, PointLeafT* pLeaves,
                     PointEntryGridC* pGrid = nullptr);
// The leaves of the plain points of a bulk insert's list, found ahead in runs of
// kPointLeafBatch: while one run is inserted the next one is found and its sets' slots are
// fetched; a run's record places are fetched when it starts. Nothing in the tree changes.
class PointLookAheadC {
public:
    PointLookAheadC(PointTreeT t, const QuadTreeObjectC* const* pp, uint32_t n) : m_t(t), m_pp(pp), m_n(n) {}
    // The leaf found ahead for item i; items are asked for in order. Null for an item that is
    // not a plain point with finite coordinates (no run holds it). Inline while i lies in the
    // current run.
    const PointLeafT* LeafFor(uint32_t i) {
        const RunT& r = m_aRuns[m_iCurrent];
        return i - r.ulFrom < r.ulCount ? &r.aLeaves[i - r.ulFrom] : NextRun(i);
    }

private:
    struct RunT {
        uint32_t ulFrom = 0, ulCount = 0;
        PointLeafT aLeaves[kPointLeafBatch];
    };
    void FindRun(RunT& r, uint32_t ulFrom);
    // LeafFor beyond the current run: the run found ahead becomes the current one (or a run
    // is found from i), and the run behind it is found.
    const PointLeafT* NextRun(uint32_t i);
    // Sets' slots are fetched ahead only where the cached collections exceed what the
    // processor's nearer caches hold (below that the fetches cost more than they save).
    bool FetchesPay() const { return m_t.oSets.GetCachedCount() >= kFetchFromCollections; }
    static constexpr size_t kFetchFromCollections = 64;  // about 2 MB of slots
    PointTreeT m_t;
    const QuadTreeObjectC* const* m_pp;
    uint32_t m_n;
    PointEntryGridC m_oGrid;
    RunT m_aRuns[2];
    int m_iCurrent = 0;
};
// A leaf found ahead is still the one a descent finds (see GetShapeVersion).
inline bool PointLeafHolds(const PointTreeT& t, const PointLeafT& l) {
    if (!l.bFound || l.ullShape != t.oNodes.GetShapeVersion() || !t.bExtent) return false;
    const QuadTreeNodeManagerC::DescentT* p = t.oNodes.GetDescentAt(l.ulNode);
    return p && p->aKeys[l.iQuad][0] == l.ulKey1 && p->aKeys[l.iQuad][1] == l.ulKey2;
}
// The rounds of a point insert: find the leaf (the full leaf found ahead in the first round
// when pFull is given), enter the point or split the full leaf, grow or plant the root.
StatusT InsertPointRounds(PointTreeT t, const QuadTreePointC& oPoint, const PointLeafT* pFull, bool* pbChanged);
// InsertPoint starting from a leaf found ahead (taken only while it still holds: the shape
// version it was found at, and its node's child still the set found), or from a descent.
// Inline: most points of a bulk insert go into the leaf found ahead, which has room, without
// the rounds; a full leaf is split by the first round.
inline StatusT InsertPointFrom(const PointTreeT& t, const QuadTreePointC& oPoint, const PointLeafT* pLeaf,
                               bool* pbChanged) {
    if (!pLeaf || !PointLeafHolds(t, *pLeaf)) return InsertPointRounds(t, oPoint, nullptr, pbChanged);
    ++PointDescentCounts().ullAhead;
    bool bFull = false;
    const StatusT hr = t.oSets.AddPointIfRoom(pLeaf->ulKey1, pLeaf->ulKey2, oPoint, &bFull);
    if (hr >= 0 && bFull) return InsertPointRounds(t, oPoint, pLeaf, pbChanged);
    if (pbChanged) *pbChanged = false;
    return hr < 0 ? E_FAIL : S_OK;
}
StatusT RemovePoint(PointTreeT t, const QuadTreePointC& oPoint);
StatusT InsertRect(RectTreeT t, const QuadTreeRectC& oRect, bool* pbChanged);
StatusT RemoveRect(RectTreeT t, const QuadTreeRectC& oRect);

// The sets under a node whose squares meet the window (closed boxes), depth first in
// quadrant order, skipping those that meet a non-empty exclusion box. With pdGap: the least
// distance by which a square that meets the window reaches beyond it (undefined if none).
// pScratch, when given, holds the walk's stack and visit marks between calls (a search
// that repeats its walks allocates nothing then).
struct CollectScratchT {
    struct StepT {
        uint32_t ulNode, q;
        double a[4];
    };
    // The window walk's stack: a node, the quadrants (bits 0 to 3) still to walk, its square.
    struct WalkT {
        uint32_t ulNode, ulQuadrants;
        double a[4];
    };
    std::vector<StepT> aStack;
    std::vector<WalkT> aWalk;
    std::vector<uint32_t> aSeen;
    uint32_t ulStamp = 0;
};
StatusT CollectLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double aWindow[4],
                      const double* pExclusion, std::vector<_ITEMID>& aLeaves, double* pdGap,
                      CollectScratchT* pScratch = nullptr);
// CollectLeaves without exclusion box and gap, for a window search: the same leaves in the
// same order, and E_FAIL where it fails (the leaves collected then are of no use). Each node
// has its four quadrants tested together when the walk enters it.
StatusT CollectWindowLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double aWindow[4],
                            std::vector<SetKeyT>& aLeaves, CollectScratchT& oScratch);
StatusT CollectWindowLeaves(QuadTreeNodeManagerC& oNodes, uint32_t ulNode, const double aWindow[4],
                            std::vector<_ITEMID>& aLeaves, CollectScratchT& oScratch);

}  // namespace GMP
