// The multipoint curve (geometry type 13): straight chords from the start point through
// the interior vertices to the end point.
//
// The vertex chain is V0 (start point), V1 .. Vn (the interior points of the vertex list,
// in order), Vn+1 (end point); chord k runs from Vk to Vk+1. Measure 2 runs along the
// chords; measure 0 reads the chain as a profile y(x), interpolated linearly. Stations
// take extension 0 with every measure and extension 4 with measure 0 only.
//
// Stored form, version 1.1 (the end points are stored by the segment part):
//   0    u16  version word 0x0101
//   2    u32  reserved size: the vertex list's size + 8
//   6    m    the vertex list's record (header, u32 count, point records)
//   6+m  i16  curve code (absent in version 1.0)
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_Curve.h"

namespace GMP {

class LineC;

class MultipointCurveC : public SegmentKindT<MultipointCurveC, SegmentC, GMP_MULTIPOINTCURVE> {
public:
    explicit MultipointCurveC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    MultipointCurveC(const MultipointCurveC& o);
    MultipointCurveC& operator=(const MultipointCurveC& o);
    ~MultipointCurveC() override = default;

    // Interior points only.
    uint32_t GetPointCount() const { return m_pVertices->GetCount(); }
    StatusT GetPoint(uint32_t ulIndex, Point3DC* pPoint) const;
    StatusT AddPoints(uint32_t ulCount, const Point3DC* pPoints);
    StatusT InsertPoints(uint32_t ulCount, const Point3DC* pPoints, uint32_t ulIndex);
    StatusT RemovePoints(uint32_t ulIndex, uint32_t ulCount);
    StatusT SetPoint(uint32_t ulIndex, const Point3DC& oPoint);
    int16_t GetCurveCode() const { return m_sCurveCode; }
    StatusT SetCurveCode(int16_t sCode) {
        m_sCurveCode = sCode;
        return S_OK;
    }
    double GetStartStation() const;
    // Collects the hits of every chord with the line; the station output takes the station
    // along the curve of the first.
    StatusT IntersectWithLine(const LineC& oLine, Point3DCollectionC* pPoints, int32_t lExtension,
                              double* pdStation) const;

    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    // All points (end points and interior points) or none.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    double GetLength() const override;
    double GetStartDirection() const override;
    double GetEndDirection() const override;
    double GetStartRadius() const override { return kUndefined; }
    double GetEndRadius() const override { return kUndefined; }
    GMP_CURVE_QUERY_OVERRIDES
    // The line is emptied first, so that a failure leaves it empty.
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;
    StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const override;
    // The end points always compete with the foot on the chords.
    StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                    double* pdDistance) const override;

    // All points move or none.
    GMP_SEGMENT_MOVE_OVERRIDES

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override;
    GMP_PERSIST_OVERRIDES

private:
    // Vertex k of the chain (0 start point, n + 1 end point); null beyond.
    const Point3DC* Vertex(uint32_t k) const;
    uint32_t GetChainSize() const { return GetPointCount() + 2; }
    StatusT ProfilePoint(double dStation, double dOffset, Point3DC* pPoint,
                         double* pdDirection) const;
    StatusT ChordPoint(double dStation, double dOffset, Point3DC* pPoint,
                       double* pdDirection) const;
    template <class F>
    StatusT TransformAll(F&& fnTransform);

    std::unique_ptr<Point3DCollectionC> m_pVertices;
    int16_t m_sCurveCode = 0;
};

}  // namespace GMP
