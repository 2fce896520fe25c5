// Points, vertices and point collections.
//
// Stored vertex fields (inside a point record, after the geometry record):
//   u8   flags: bit 0 x and y defined, bit 1 z defined, bit 2 id not 0
//   f64  x, f64 y   when bit 0
//   f64  z          when bit 1
//   u32  id         when bit 2
// Stored point record: header (6), geometry record (24), vertex fields (1 to 29); at most
// 59 bytes. Stored collection record: header (6), u32 count n, n point records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GMP_Geometry.h"

namespace GMP {

inline constexpr uint8_t kVertexHasXY = 0x01;
inline constexpr uint8_t kVertexHasZ = 0x02;
inline constexpr uint8_t kVertexHasId = 0x04;

// Difference of two vertices; components undefined until set.
class Vector3DC {
public:
    void SetDX(double d) { m_dX = d; }
    void SetDY(double d) { m_dY = d; }
    void SetDZ(double d) { m_dZ = d; }
    double GetDX() const { return m_dX; }
    double GetDY() const { return m_dY; }
    double GetDZ() const { return m_dZ; }
    // Dimension 1 horizontal, 2 spatial; undefined otherwise or when a component is.
    double GetLength(uint32_t ulDimension) const;

private:
    double m_dX = kUndefined;
    double m_dY = kUndefined;
    double m_dZ = kUndefined;
};

class VertexC {
public:
    VertexC() = default;
    VertexC(const VertexC& o)
        : m_ulId(o.m_ulId), m_dX(o.m_dX), m_dY(o.m_dY), m_dZ(o.m_dZ), m_bVertexDirty(o.m_bVertexDirty) {}
    VertexC& operator=(const VertexC& o);
    virtual ~VertexC() = default;

    uint32_t GetId() const { return m_ulId; }
    double GetX() const { return m_dX; }
    double GetY() const { return m_dY; }
    double GetZ() const { return m_dZ; }
    void SetId(uint32_t ul) { m_ulId = ul; m_bVertexDirty = 1; }
    void SetX(double d) { m_dX = d; m_bVertexDirty = 1; }
    void SetY(double d) { m_dY = d; m_bVertexDirty = 1; }
    void SetZ(double d) { m_dZ = d; m_bVertexDirty = 1; }
    void SetXYZ(double dX, double dY, double dZ) {
        m_dX = dX;
        m_dY = dY;
        m_dZ = dZ;
        m_bVertexDirty = 1;
    }
    bool HasXY() const { return !IsUndefined(m_dX) && !IsUndefined(m_dY); }
    bool HasZ() const { return !IsUndefined(m_dZ); }

    StatusT GetXYZ(double* pdX, double* pdY, double* pdZ) const;
    // Each component other minus this, undefined where either value is.
    StatusT Difference(const VertexC& oOther, Vector3DC& oVector) const;

    uint8_t GetStoredFlags() const;
    uint32_t GetSizeMax() const;
    StatusT Save(StreamC& oStream, bool bClearDirty);
    StatusT Load(StreamC& oStream);

    bool IsVertexDirty() const { return m_bVertexDirty != 0; }
    void SetVertexDirty(bool b) { m_bVertexDirty = b ? 1 : 0; }

protected:
    void ClearVertex() {
        m_ulId = 0;
        m_dX = m_dY = m_dZ = kUndefined;
        m_bVertexDirty = 0;
    }

    uint32_t m_ulId = 0;
    double m_dX = kUndefined;
    double m_dY = kUndefined;
    double m_dZ = kUndefined;
    uint8_t m_bVertexDirty = 0;
    std::unique_ptr<uint8_t[]> m_pVertexScratch;
};

class Point3DC : public GeometryC, public VertexC, public HitTestC {
public:
    Point3DC() = default;
    Point3DC(double dX, double dY, double dZ);
    explicit Point3DC(RefPtrC<SpatialReferenceC> pRef);
    explicit Point3DC(const VertexC& oVertex);
    Point3DC(const Point3DC& o);
    Point3DC& operator=(const Point3DC& o);
    ~Point3DC() override = default;

    // Ids equal and each coordinate undefined in both or exactly equal; the spatial
    // reference is not compared.
    bool operator==(const Point3DC& o) const;
    bool operator!=(const Point3DC& o) const { return !(*this == o); }

    uint32_t GetType() const override { return GMP_POINT3D; }
    bool IsEmpty() const override;
    void SetEmpty() override;
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Rotate(const RotationC& oRotation, const Point3DC* pCentre) override;
    StatusT Scale(const TranslationC& oFactors) override;
    StatusT Transform(const CompositeTransformC& oTransform) override;

    StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                    double* pdDistance) const override;

    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;
    bool IsDirty() const override { return m_bVertexDirty != 0; }
    bool SetDirty(bool bFlag) override {
        m_bVertexDirty = bFlag ? 1 : 0;
        return bFlag;
    }

private:
    template <class F>
    StatusT ApplyTransform(F&& fn);
};

class Point3DCollectionC : public PersistStreamC {
public:
    Point3DCollectionC() = default;
    Point3DCollectionC(const Point3DCollectionC& o)
        : PersistStreamC(o), m_aPoints(o.m_aPoints), m_pSpatialRef(o.m_pSpatialRef) {}
    ~Point3DCollectionC() override = default;

    virtual StatusT RemoveAll();
    virtual const RefPtrC<SpatialReferenceC>& GetSpatialReference();
    virtual void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef);
    virtual uint32_t GetCount() const { return static_cast<uint32_t>(m_aPoints.size()); }
    virtual Point3DC* GetAt(uint32_t ulIndex);
    virtual StatusT Add(const Point3DC& oPoint);
    virtual StatusT SetAt(uint32_t ulIndex, const Point3DC& oPoint);
    virtual StatusT AddArray(uint32_t ulCount, const Point3DC* pPoints);
    virtual StatusT InsertArray(uint32_t ulCount, const Point3DC* pPoints, uint32_t ulIndex);
    virtual StatusT RemoveRange(uint32_t ulIndex, uint32_t ulCount);
    virtual StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                            GeoTransformationSetC* pTransformationSet);

    bool IsEmpty() const { return m_aPoints.empty(); }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    // Fewest bytes a stored point record can take (header, geometry record, flags).
    static constexpr uint32_t kMinPointRecordSize = 6 + 9 + kSpatialReferenceRecordSize + 1;

private:
    std::vector<Point3DC> m_aPoints;
    RefPtrC<SpatialReferenceC> m_pSpatialRef;
};

}  // namespace GMP
