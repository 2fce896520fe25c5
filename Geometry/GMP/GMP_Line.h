// The straight segment (geometry type 8).
//
// Everything is computed from the two end points on demand in the x-y plane; z enters only
// the envelope. Measure 0 runs along +x from the start point, so a line drawn towards -x
// has a negative extent; measure 1 is not supported.
//
// Stored form (the end points are stored by the segment part that holds the line):
//   0  u16  version word 0x0100
//   2  u32  reserved size 8
//   6  u16  class word (1 as written here; a value read from a record is kept as read)
#pragma once

#include <cstdint>
#include <initializer_list>

#include "GMP_Curve.h"

namespace GMP {

class CircularArcC;
class TransitionCurveC;

class LineC : public SegmentKindT<LineC, SegmentC, GMP_LINE> {
public:
    explicit LineC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    // The status of SetPoints is not reported: a line from unusable points stays empty.
    LineC(const Point3DC& oStart, const Point3DC& oEnd);
    LineC(const LineC& o) = default;
    LineC& operator=(const LineC& o) = default;
    ~LineC() override = default;

    // GMP_E_SRMISMATCH for a point in another reference, E_INVALIDARG without x or y.
    StatusT SetPoints(const Point3DC& oStart, const Point3DC& oEnd);
    // Direction from the start point to the end point; undefined when not projected.
    double GetDirection() const;
    // 0 when the line is usable, else undefined.
    double GetStartStation() const;
    uint16_t GetClassWord() const { return m_usClassWord; }

    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;

    double GetLength() const override;
    double GetStartDirection() const override { return GetDirection(); }
    double GetEndDirection() const override { return GetDirection(); }
    double GetStartRadius() const override { return kUndefined; }
    double GetEndRadius() const override { return kUndefined; }
    GMP_CURVE_QUERY_OVERRIDES
    // Extensions 1, 2 and 3 act as 4, 5 and 6.
    StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const override;

    GMP_SEGMENT_MOVE_OVERRIDES

    uint32_t GetSizeMax() const override { return 8; }
    GMP_PERSIST_OVERRIDES

private:
    StatusT IntersectLine(const LineC& oOther, Point3DCollectionC* pPoints, int32_t lExtension,
                          double* pdStation) const;
    StatusT IntersectTransition(const TransitionCurveC& oCurve, Point3DCollectionC* pPoints,
                                int32_t lExtension, double* pdStation) const;
    StatusT IntersectArc(const CircularArcC& oArc, Point3DCollectionC* pPoints,
                         int32_t lExtension, double* pdStation) const;
    // Transforms copies of both end points and commits them only when both succeed.
    template <class F>
    StatusT TransformPoints(const RotationC* pRotation, F&& fnTransform);

    uint16_t m_usClassWord = 1;
};

}  // namespace GMP
