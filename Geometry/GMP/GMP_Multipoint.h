// The multipoint (geometry type 2): points of one spatial reference, each with a 32-bit
// flag (1 for every point added or set here; flags read from a record stay as read).
// There is always exactly one flag per point. The stored record must fit into one data
// object: an addition that would make it larger is undone.
//
// Stored record (little-endian):
//   0      6    header: version word 0x0100, reserved size
//   6      G    geometry record (type 2, spatial reference)
//   6+G    C    the point collection's record
//   6+G+C  4n   one u32 flag per point, in point order
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_Geometry.h"
#include "GMP_Point.h"

namespace GMP {

class MultipointC : public GeometryC {
public:
    MultipointC() = default;
    MultipointC(const MultipointC&) = default;
    ~MultipointC() override = default;

    uint32_t GetCount() const { return m_oPoints.GetCount(); }
    // Null out of range.
    Point3DC* GetAt(uint32_t ulIndex) { return m_oPoints.GetAt(ulIndex); }
    StatusT Add(const Point3DC& oPoint);
    StatusT SetAt(uint32_t ulIndex, const Point3DC& oPoint);
    // All points or none.
    StatusT AddArray(uint32_t ulCount, const Point3DC* pPoints);
    // All points or none; an index not below the count is refused.
    StatusT InsertArray(uint32_t ulCount, const Point3DC* pPoints, uint32_t ulIndex);
    StatusT RemoveRange(uint32_t ulIndex, uint32_t ulCount);
    uint32_t GetFlaggedCount() const;
    uint32_t GetFlag(uint32_t ulIndex) const { return ulIndex < m_aFlags.size() ? m_aFlags[ulIndex] : 0; }

    uint32_t GetType() const override { return GMP_MULTIPOINT; }
    bool IsEmpty() const override { return m_oPoints.IsEmpty() || m_aFlags.empty(); }
    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    // The smallest distance to any point: dimension 0 in z, 1 horizontal, 2 spatial.
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC& oFactors) override;
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    // A record whose flags are cut short leaves the multipoint empty.
    StatusT Load(StreamC& oStream) override;

private:
    // After points were added at ulIndex: flags 1 for them, or undo beyond the size limit.
    StatusT AcceptAdded(uint32_t ulIndex, uint32_t ulCount);
    // Removes what a failed collection call left behind at ulIndex.
    void UndoPartial(uint32_t ulIndex, uint32_t ulCountBefore);

    std::vector<uint32_t> m_aFlags;
    Point3DCollectionC m_oPoints;
};

}  // namespace GMP
