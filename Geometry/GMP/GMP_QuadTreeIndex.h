// The quad-tree index: point items and rectangle items with two caller keys each, kept in
// two quad trees whose leaves are item sets in data objects, saved into a data file.
//
// Stored header (content of the header object, 24 bytes, little-endian):
//   0 u16 version 1            2 u32 first node block of the point tree (0 none)
//   6 u32 point set manager    10 u32 first node block of the rectangle tree
//   14 u32 rectangle set mgr   18 u8 point-tree flag   19 u8 rectangle-tree flag
//   20 u32 item count
//
// What it guarantees: items with undefined or non-finite coordinates are refused before
// anything changes; a loaded index is checked (header, node chains, tree shape, node sizes)
// before it is used; Move leaves the old item in place when the new one cannot be entered.
//
// Deferred saves (SetDeferredSave, as a storage transaction uses them): a change saves
// nothing by itself, whatever the write mode; the changed nodes, sets and header stay in
// memory until Save (the sets until their managers' cache bound makes room), which writes
// each changed set collection and node block once.
//
// What it keeps: all nodes, and the item sets, rectangles and parsed sets its managers
// read or build, up to their cache limit (CacheLimitT, GMP_DataObjectMgr.h); a search of
// sets already kept reads nothing from the file.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_DataFile.h"
#include "GMP_Envelope.h"
#include "GMP_ItemSetMgr.h"
#include "GMP_Point.h"
#include "GMP_QuadTreeItem.h"
#include "GMP_QuadTreeNode.h"
#include "GMP_RefCount.h"

namespace GMP {

inline constexpr uint32_t kQuadTreeIndexHeaderSize = 24;

class QuadTreeSearchC;

class QuadTreeIndexC {
public:
    struct BodyT {
        BodyT();
        DataObjectC oHeader;
        uint8_t bPointExtent = 0;
        uint8_t bRectExtent = 0;
        uint32_t ulCount = 0;
        uint8_t bDeferred = 0;
        // A change that no save has written yet (deferred, or a failed automatic save).
        uint8_t bUnsaved = 0;
        uint32_t ulPointCapacity;
        uint32_t ulRectCapacity;
        RefPtrC<QuadTreeNodeManagerC> pPointNodes;
        RefPtrC<PointObjectSetMgrC> pPointSets;
        RefPtrC<QuadTreeNodeManagerC> pRectNodes;
        RefPtrC<RectObjectSetMgrC> pRectSets;

        PointTreeT PointTree() { return {*pPointNodes, *pPointSets, bPointExtent}; }
        RectTreeT RectTree() { return {*pRectNodes, *pRectSets, bRectExtent}; }
    };

    QuadTreeIndexC() = default;
    QuadTreeIndexC(const QuadTreeIndexC&) = delete;
    QuadTreeIndexC& operator=(const QuadTreeIndexC&) = delete;
    ~QuadTreeIndexC() { Destroy(*this); }

    static StatusT Create(QuadTreeIndexC& oHandle, DataFileC* pFile);
    static void Destroy(QuadTreeIndexC& oHandle);

    StatusT AttachFile(DataFileC* pFile);
    DataFileC* GetFile() const;
    int32_t GetId() const;
    // Kind 1 points, 30 rectangles.
    StatusT SetCapacity(uint32_t ulKind, uint32_t ulValue);
    StatusT SetWriteMode(uint32_t ulMode);
    // With bDefer, changes are not saved as the write mode says but only by Save.
    void SetDeferredSave(bool bDefer) {
        if (m_pBody) m_pBody->bDeferred = bDefer ? 1 : 0;
    }
    bool IsSaveDeferred() const { return m_pBody && m_pBody->bDeferred; }
    // A change since the last Save that succeeded, or since the load.
    bool HasUnsavedChanges() const { return m_pBody && m_pBody->bUnsaved; }
    // The cache limit of the index's set managers (E_FAIL without body).
    StatusT SetCacheLimit(const CacheLimitT& oLimit);
    StatusT Insert(const QuadTreeObjectC& oItem);
    // Inserts the items in order as Insert does, but saves (as the write mode says) once,
    // after the last one: the sets are built in memory and each is written once. The first
    // failure ends it; the items before it stay inserted and counted, unless the save
    // fails, which leaves the count as it was (as for Insert).
    StatusT InsertMany(const QuadTreeObjectC* const* ppItems, uint32_t ulCount);
    StatusT Remove(const QuadTreeObjectC& oItem);
    StatusT Move(const QuadTreeObjectC& oOld, const QuadTreeObjectC& oNew);
    StatusT Save(DataFileC* pFile, int32_t* plId);
    StatusT Load(int32_t lId, DataFileC* pFile);
    StatusT GetExtent(EnvelopeC& oEnvelope);
    uint32_t GetCount() const { return m_pBody ? m_pBody->ulCount : 0; }

    // Window search (mask bit 1 points, bits 2 to 16 rectangles) and nearest-point search.
    StatusT Search(uint32_t ulMask, const EnvelopeC& oWindow, QuadTreeSearchC& oSearch);
    StatusT SearchNearest(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC& oQuery,
                          QuadTreeSearchC& oSearch);

    BodyT* GetBody() const { return m_pBody.get(); }

private:
    bool HasManagers() const;
    StatusT InsertIntoTree(const QuadTreeObjectC& oItem, bool* pbChanged);
    StatusT RemoveFromTree(const QuadTreeObjectC& oItem);
    StatusT SaveAfterChange(StatusT hr, bool bChanged);
    std::unique_ptr<BodyT> m_pBody;
};

}  // namespace GMP
