// Quad-tree items: item ids, point and rectangle items with their two caller keys, the
// process-wide set capacities and the quadrant rules.
//
// Stored forms (little-endian, no record header):
//   item id      8 bytes: u32 first key, u32 second key
//   point       28 bytes: u32 first key, i32 type, u32 second key, f64 x, f64 y
//   rectangle   48 bytes: u32 first key, i32 type, u32 second key, f64 min x, f64 min y,
//                         f64 max x, f64 max y, u32 leaf count
// Quadrants around a centre: 0 north-west, 1 north-east, 2 south-east, 3 south-west.
#pragma once

#include <cstdint>

#include "GMP_RefCount.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"

namespace GMP {

class EnvelopeC;

inline constexpr uint32_t kItemIdSize = 8;
inline constexpr uint32_t kPointItemSize = 28;
inline constexpr uint32_t kRectItemSize = 48;

enum QuadTreeItemTypeT : int32_t {
    QT_POINT = 1,
    QT_RECT2 = 2,
    QT_RECT4 = 4,
    QT_RECT8 = 8,
    QT_RECT16 = 16,
};

inline bool IsRectType(int32_t t) { return t == 2 || t == 4 || t == 8 || t == 16; }

// The id of a set, a stored rectangle or a node's child. Copying copies the two keys only.
class _ITEMID : public PersistStreamC {
public:
    _ITEMID() = default;
    _ITEMID(uint32_t ulKey1, uint32_t ulKey2) : m_ulKey1(ulKey1), m_ulKey2(ulKey2) {}
    _ITEMID(const _ITEMID& o) : PersistStreamC(), m_ulKey1(o.m_ulKey1), m_ulKey2(o.m_ulKey2) {}
    _ITEMID& operator=(const _ITEMID& o) {
        m_ulKey1 = o.m_ulKey1;
        m_ulKey2 = o.m_ulKey2;
        return *this;
    }
    bool operator==(const _ITEMID& o) const { return m_ulKey1 == o.m_ulKey1 && m_ulKey2 == o.m_ulKey2; }
    bool operator!=(const _ITEMID& o) const { return !(*this == o); }
    bool operator<(const _ITEMID& o) const {
        return m_ulKey1 != o.m_ulKey1 ? m_ulKey1 < o.m_ulKey1 : m_ulKey2 < o.m_ulKey2;
    }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return kItemIdSize; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    uint32_t m_ulKey1 = 0;
    uint32_t m_ulKey2 = 0;
};

// A set's two keys without the stored object around them: what lists of many sets (the
// leaves a window search walks) hold, and what a set manager looks its parsed sets up by.
struct SetKeyT {
    uint32_t m_ulKey1 = 0;
    uint32_t m_ulKey2 = 0;
};

class QuadTreeObjectC : public RefCountC, public PersistStreamC {
public:
    QuadTreeObjectC() = default;
    QuadTreeObjectC(const QuadTreeObjectC& o)
        : RefCountC(), PersistStreamC(), m_ulKey1(o.m_ulKey1), m_ulKey2(o.m_ulKey2), m_lType(o.m_lType) {}
    QuadTreeObjectC& operator=(const QuadTreeObjectC& o) {
        m_ulKey1 = o.m_ulKey1;
        m_ulKey2 = o.m_ulKey2;
        m_lType = o.m_lType;
        return *this;
    }
    ~QuadTreeObjectC() override = default;

    virtual StatusT SetType(int32_t lType) {
        m_lType = lType;
        return S_OK;
    }
    virtual int32_t GetType() const { return m_lType; }
    virtual StatusT GetEnvelope(EnvelopeC&) const { return S_OK; }
    virtual bool IsValid() const { return true; }

    // Type, then first key, then second key.
    bool operator>=(const QuadTreeObjectC& o) const;
    bool SameItem(const QuadTreeObjectC& o) const {
        return m_lType == o.m_lType && m_ulKey1 == o.m_ulKey1 && m_ulKey2 == o.m_ulKey2;
    }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return 12; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    uint32_t m_ulKey1 = 0;
    uint32_t m_ulKey2 = 0;
    int32_t m_lType = 0;
};

class QuadTreePointC : public QuadTreeObjectC {
public:
    QuadTreePointC() { m_lType = QT_POINT; }
    QuadTreePointC(double dX, double dY) : m_dX(dX), m_dY(dY) { m_lType = QT_POINT; }
    QuadTreePointC(const QuadTreePointC& o) = default;
    QuadTreePointC& operator=(const QuadTreePointC& o) = default;

    StatusT SetType(int32_t lType) override { return lType == QT_POINT ? S_OK : E_INVALIDARG; }
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    bool IsValid() const override { return !IsUndefined(m_dX) && !IsUndefined(m_dY); }

    uint32_t GetSizeMax() const override { return kPointItemSize; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    double m_dX = kUndefined;
    double m_dY = kUndefined;
};

class QuadTreeRectC : public QuadTreeObjectC {
public:
    QuadTreeRectC() { m_lType = QT_RECT4; }
    QuadTreeRectC(double dMinX, double dMinY, double dMaxX, double dMaxY);
    QuadTreeRectC(const QuadTreeRectC& o) = default;
    QuadTreeRectC& operator=(const QuadTreeRectC& o) = default;

    StatusT SetType(int32_t lType) override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    bool IsValid() const override {
        return !IsUndefined(m_dMinX) && !IsUndefined(m_dMinY) && !IsUndefined(m_dMaxX) &&
               !IsUndefined(m_dMaxY);
    }
    StatusT SetFromEnvelope(const EnvelopeC& oEnvelope);

    uint32_t GetSizeMax() const override { return kRectItemSize; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    // The leaf count first: it takes the room behind the base's type, so that the keys, type,
    // leaf count and box lie in 48 bytes in the order of a parsed set's record, which a
    // window hit copies whole.
    uint32_t m_ulLeafCount = 0;
    double m_dMinX = kUndefined;
    double m_dMinY = kUndefined;
    double m_dMaxX = kUndefined;
    double m_dMaxY = kUndefined;
};

// The process-wide capacities (100 at start-up) that set collections take when they are
// built or cleared.
uint32_t& PointSetCapacity();
uint32_t& RectSetCapacity();

// Sets a process-wide capacity for the lifetime of the guard and restores the old value.
class CapacityScopeC {
public:
    CapacityScopeC(uint32_t& ulSlot, uint32_t ulValue) : m_rSlot(ulSlot), m_ulOld(ulSlot) { ulSlot = ulValue; }
    ~CapacityScopeC() { m_rSlot = m_ulOld; }
    CapacityScopeC(const CapacityScopeC&) = delete;
    CapacityScopeC& operator=(const CapacityScopeC&) = delete;

private:
    uint32_t& m_rSlot;
    uint32_t m_ulOld;
};

// Point rule: the vertical centre line belongs to the west, the horizontal one to the north.
// East (dX > dCX): 1 when dY >= dCY, else 2; west: 3 when dY < dCY, else 0. So an x of NaN is
// west, and a y of NaN is 2 in the east and 0 in the west. Chosen without a branch: at random
// points a descent's quadrant is a coin toss for the branch predictor.
// PointCell gives the cell 2e + n, CellQuadrant its quadrant.
inline unsigned PointCell(double dX, double dY, double dCX, double dCY) {
    const unsigned e = dX > dCX;
    // North: dY >= dCY, or in the west also a NaN among dY and dCY (!(dY < dCY)).
    const unsigned n = unsigned(dY >= dCY) | (unsigned(__builtin_isunordered(dY, dCY)) & (e ^ 1u));
    return 2 * e + n;
}
// Quadrants by cell: 3, 0, 2, 1, two bits each.
constexpr int CellQuadrant(unsigned c) { return static_cast<int>((0x63u >> (2 * c)) & 3u); }
inline int PointQuadrant(double dX, double dY, double dCX, double dCY) {
    return CellQuadrant(PointCell(dX, dY, dCX, dCY));
}

// Rectangle rule: bit q set for every quadrant q the rectangle belongs to.
inline unsigned RectQuadrants(double dMinX, double dMinY, double dMaxX, double dMaxY, double dCX,
                              double dCY) {
    unsigned m = 0;
    if (dCX > dMinX && dMaxY > dCY) m |= 1u;
    if (dMaxX >= dCX && dMaxY > dCY) m |= 2u;
    if (dMaxX >= dCX && dCY >= dMinY) m |= 4u;
    if (dCX > dMinX && dCY >= dMinY) m |= 8u;
    return m;
}

}  // namespace GMP
