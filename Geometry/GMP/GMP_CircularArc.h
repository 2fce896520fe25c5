// The circular arc (geometry type 9).
//
// An arc is defined by a centre (mode 1), by a radius (mode 2; stored records may also carry
// 3, 5 and 6, recomputed as 2) or by a third point on it (mode 4). The centre, the signed
// radius, the end tangents and the tangent point are derived from the definition when it is
// set and again, on demand, after the end points changed or the arc was loaded (the
// calculated flag tells). The length, point, station, intersection and line operations
// bring it up to date first; the direction, radius, envelope and distance operations read
// the fields as they stand.
//
// Signs: turn flag 1 turns clockwise with a positive radius, 0 counter-clockwise with a
// negative one.
//
// Stored form, version 1.1 (the end points are stored by the segment part):
//   0      u16  version word 0x0101
//   2      u32  reserved size 17 + c + t
//   6      i16  definition mode
//   8      c    centre: a point record
//   8+c    f64  radius (signed, may be undefined)
//   16+c   u8   turn flag
//   17+c   t    third point: a point record (empty unless mode 4); absent in version 1.0
#pragma once

#include <cstdint>

#include "GMP_Curve.h"

namespace GMP {

class LineC;

class CircularArcC : public SegmentKindT<CircularArcC, SegmentC, GMP_CIRCULARARC> {
public:
    explicit CircularArcC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    CircularArcC(const CircularArcC& o) = default;
    CircularArcC& operator=(const CircularArcC& o) = default;
    ~CircularArcC() override = default;

    // Definers: each ends in a defined, calculated arc or fails. After the common checks the
    // end points are set; a later failure leaves them and what was set so far, with the
    // calculated flag 0 and the mode unchanged.
    StatusT SetByCentre(const Point3DC& oStart, const Point3DC& oEnd, const Point3DC& oCentre,
                        uint8_t ucTurn, double dTolerance);
    StatusT SetByRadius(const Point3DC& oStart, const Point3DC& oEnd, double dRadius,
                        uint8_t ucTurn);
    StatusT SetByThreePoints(const Point3DC& oStart, const Point3DC& oThird, const Point3DC& oEnd);
    // Reruns the definer of the mode unless the arc is calculated.
    StatusT EnsureCalculated();

    Point3DC* GetCentre() { return &m_oCentre; }
    const Point3DC* GetCentre() const { return &m_oCentre; }
    // Null when the third point is empty.
    const Point3DC* GetThirdPoint() const { return m_oThird.IsEmpty() ? nullptr : &m_oThird; }
    const Point3DC* GetTangentPoint() const { return &m_oTangent; }
    int16_t GetDefinitionMode() const { return m_sMode; }
    double GetRadius() const { return m_dRadius; }
    bool GetTurnFlag() const { return m_ucTurn != 0; }
    bool IsCalculated() const { return m_ucCalculated != 0; }
    // The turned angle in [0, 2*pi); the caller brings the arc up to date first.
    double GetSweepAngle() const;
    // The direction from the centre to the start point.
    double GetStartRadialDirection() const;
    double GetStartStation() const;

    bool IsEmpty() const override;
    void SetEmpty() override;
    std::vector<Point3DC*> GetFurtherPoints() override { return {&m_oTangent, &m_oCentre, &m_oThird}; }
    // The horizontal distance from the point to the centre.
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    // All points or none; then |radius| is the new distance from the centre to the start
    // point (signed by the turn flag) and the arc is recalculated on demand.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    double GetLength() const override;
    double GetStartDirection() const override;
    double GetEndDirection() const override;
    double GetStartRadius() const override { return m_dRadius; }
    double GetEndRadius() const override { return m_dRadius; }
    // Intersect: candidates are judged by this arc only.
    GMP_CURVE_QUERY_OVERRIDES
    StatusT SetStartPoint(const Point3DC& oPoint) override;
    StatusT SetEndPoint(const Point3DC& oPoint) override;
    StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const override;

    GMP_SEGMENT_MOVE_OVERRIDES

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override;
    GMP_PERSIST_OVERRIDES

    StatusT UpdateDirections();
    StatusT UpdateTangentPoint();

protected:
    StatusT BringUpToDate() const override { return Refresh(); }

private:
    // Not projected, other reference, points without x or y; then the end points are set.
    StatusT CheckAndSetEnds(const Point3DC& oStart, const Point3DC& oEnd, const Point3DC* pThird);
    // The derived values are a cache of the definition: const queries refresh it.
    StatusT Refresh() const { return const_cast<CircularArcC*>(this)->EnsureCalculated(); }
    void FinishDefinition(int16_t sMode);
    StatusT IntersectCircle(const Point3DC& oCentre, double dRadius, bool bLine,
                            const LineC* pLine, Point3DCollectionC* pPoints, int32_t lExtension,
                            double* pdStation) const;
    // Transforms copies of the defining points and rebuilds the arc from them: mode 4 from
    // three points, else by radius, or by centre with the given turn when scaling
    // (iScaleTurn 0 or 1; -1 for translations and rotations).
    template <class F>
    StatusT TransformAndRebuild(const RotationC* pRotation, int iScaleTurn, F&& fnTransform);

    Point3DC m_oTangent;
    Point3DC m_oCentre;
    Point3DC m_oThird;
    double m_dRadius = kUndefined;
    double m_dStartDirection = kUndefined;
    double m_dEndDirection = kUndefined;
    uint8_t m_ucTurn = 0;
    int16_t m_sMode = 0;
    uint8_t m_ucCalculated = 0;
};

}  // namespace GMP
