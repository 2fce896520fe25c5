// Axis-parallel bounding box (geometry type 3). Z is independent of X and Y: an envelope
// may hold a height range without a horizontal box and the other way round. After every
// setter each axis is put in normal order (minimum not above maximum).
//
// Stored record: header (6), geometry record (24), u8 flags (bit 0 x pair, bit 1 y pair,
// bit 2 z pair), then minX maxX, minY maxY, minZ maxZ as f64 pairs for the bits set. A bound
// whose partner is undefined is not stored.
#pragma once

#include <cstdint>

#include "GMP_Geometry.h"

namespace GMP {

class EnvelopeC : public GeometryC, public HitTestC {
public:
    explicit EnvelopeC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    EnvelopeC(const EnvelopeC& o);
    EnvelopeC& operator=(const EnvelopeC& o);
    ~EnvelopeC() override = default;

    // Compares the six bounds only.
    bool operator==(const EnvelopeC& o) const;

    uint32_t GetType() const override { return GMP_ENVELOPE; }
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

    bool HasXYBox() const;
    bool HasZRange() const;

    void Set2D(double dMinX, double dMinY, double dMaxX, double dMaxY);
    void SetZ(double dMinZ, double dMaxZ);
    void SetMinX(double d);
    void SetMaxX(double d);
    void SetMinY(double d);
    void SetMaxY(double d);
    void SetMinZ(double d);
    void SetMaxZ(double d);
    StatusT SetMinCorner(const Point3DC& oPoint);
    StatusT SetMaxCorner(const Point3DC& oPoint);
    StatusT Get2D(double* pdMinX, double* pdMinY, double* pdMaxX, double* pdMaxY) const;
    StatusT GetZ(double* pdMinZ, double* pdMaxZ) const;
    StatusT GetMinPoint(Point3DC& oPoint) const;
    StatusT GetMaxPoint(Point3DC& oPoint) const;
    StatusT GetCenter(Point3DC& oPoint) const;
    double GetSizeX() const;
    double GetSizeY() const;
    double GetSizeZ() const;
    double GetMinX() const { return m_dMinX; }
    double GetMinY() const { return m_dMinY; }
    double GetMinZ() const { return m_dMinZ; }
    double GetMaxX() const { return m_dMaxX; }
    double GetMaxY() const { return m_dMaxY; }
    double GetMaxZ() const { return m_dMaxZ; }

    StatusT Merge(const EnvelopeC& oOther);
    // Mode 0 height range, 1 horizontal box, 2 both.
    StatusT Contains(const GeometryC& oGeometry, bool* pbResult, uint32_t ulMode) const;
    // Mode 1 only: the horizontal boxes overlap or touch.
    StatusT Intersects(const GeometryC& oGeometry, bool* pbResult, uint32_t ulMode) const;

    uint8_t GetStoredFlags() const;
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

private:
    void Normalize();
    // Both corner setters: an empty envelope takes the point whole, otherwise the given
    // bounds (the minimum or the maximum ones) take its coordinates.
    StatusT SetCorner(const Point3DC& oPoint, double& dX, double& dY, double& dZ);

    double m_dMinX = kUndefined;
    double m_dMinY = kUndefined;
    double m_dMinZ = kUndefined;
    double m_dMaxX = kUndefined;
    double m_dMaxY = kUndefined;
    double m_dMaxZ = kUndefined;
    std::unique_ptr<uint8_t[]> m_pEnvScratch;
};

}  // namespace GMP
