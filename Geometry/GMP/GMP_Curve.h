// Curves and segments.
//
// CurveC is everything that runs from a start point to an end point: the segment kinds and
// the polycurves. SegmentC owns its two end points and supplies what every segment kind
// shares: emptiness, spatial-reference propagation, all-or-nothing projection of its
// points, the end-point setters, the station check and the hit test.
//
// Stations and extensions. A station is measured by code 0 along +x from the start point,
// 1 along +y, 2 along the curve. The extension code says which ends a station may pass,
// with a tolerance of 0.0002 at both: 0 none, 4 both, 5 past the start only, 6 past the end
// only. Measured quantities of an empty or unprojected curve are the undefined value.
//
// The queries are const: kinds that keep derived values bring them up to date on demand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "GMP_Geometry.h"
#include "GMP_Point.h"

// The overrides that the segment kinds (line, arc, parabolas, transition curves,
// multipoint curve, path) each implement in their own way, declared once: the curve
// queries, the plane moves and the persistent form.
#define GMP_CURVE_QUERY_OVERRIDES                                                               \
    StatusT GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,    \
                       int32_t lExtension, double* pdDirection, double* pdRadius) const override; \
    StatusT GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,        \
                             int32_t lExtension, double* pdStation, double* pdOffset,          \
                             double* pdDirection) const override;                              \
    StatusT Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,   \
                      double* pdStation) const override;
#define GMP_SEGMENT_MOVE_OVERRIDES                                        \
    StatusT Translate(const TranslationC& oTranslation) override;         \
    StatusT Rotate(const RotationC& oRotation, const Point3DC* pCentre) override; \
    StatusT Scale(const TranslationC& oFactors) override;
#define GMP_PERSIST_OVERRIDES                                                \
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override; \
    StatusT Load(StreamC& oStream) override;

namespace GMP {

class SegmentC;

inline constexpr double kStationTolerance = 0.0002;

enum MeasureT : int32_t { MEASURE_X = 0, MEASURE_Y = 1, MEASURE_CURVE = 2 };
enum ExtensionT : int32_t { EXTEND_NONE = 0, EXTEND_BOTH = 4, EXTEND_START = 5, EXTEND_END = 6 };

class CurveC : public GeometryC, public HitTestC {
public:
    virtual Point3DC* GetStartPoint() = 0;
    virtual Point3DC* GetEndPoint() = 0;
    virtual const Point3DC* GetStartPoint() const = 0;
    virtual const Point3DC* GetEndPoint() const = 0;
    virtual double GetLength() const = 0;
    virtual double GetStartDirection() const = 0;
    virtual double GetEndDirection() const = 0;
    virtual double GetStartRadius() const = 0;
    virtual double GetEndRadius() const = 0;
    // The point at a station, moved by an offset to the right of the direction of travel.
    virtual StatusT GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,
                               int32_t lExtension, double* pdDirection, double* pdRadius) const = 0;
    // The foot of a point on the curve, its station and its offset (positive to the right).
    // The outputs are written even when the station fails the range check.
    virtual StatusT GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                     int32_t lExtension, double* pdStation, double* pdOffset,
                                     double* pdDirection) const = 0;
    virtual StatusT Intersect(const CurveC* pOther, Point3DCollectionC* pPoints,
                              int32_t lExtension, double* pdStation) const = 0;
    virtual StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                                     int32_t lExtension) const = 0;
    virtual StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                               int32_t lExtension) const = 0;
};

class SegmentC : public CurveC {
public:
    SegmentC();
    SegmentC(const SegmentC& o);
    SegmentC& operator=(const SegmentC& o);
    ~SegmentC() override;

    bool IsEmpty() const override;
    void SetEmpty() override;
    // The end points and the kind's further points take the reference.
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    // The points a kind keeps beside its end points (centre, tangent point, origin ...):
    // they take the segment's spatial reference and move with it.
    virtual std::vector<Point3DC*> GetFurtherPoints() { return {}; }
    // Converts copies of the end points and commits them with the target reference only
    // when every point converted: a failed projection changes nothing.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    Point3DC* GetStartPoint() override { return &m_oStart; }
    Point3DC* GetEndPoint() override { return &m_oEnd; }
    const Point3DC* GetStartPoint() const override { return &m_oStart; }
    const Point3DC* GetEndPoint() const override { return &m_oEnd; }

    // GMP_E_SRMISMATCH (nothing changed) unless the point has the segment's reference.
    virtual StatusT SetStartPoint(const Point3DC& oPoint);
    virtual StatusT SetEndPoint(const Point3DC& oPoint);
    // A new heap object with reference count 0; the caller takes the first reference.
    virtual SegmentC* Clone() const = 0;
    virtual StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const = 0;

    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    // The line from the point at the station to the point at dLength from it, a quarter
    // turn to the right of the direction there (a positive length reaches to the right) or
    // along it; the kind is brought up to date first.
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;

    // S_OK with the nearest point and its distance when the segment passes within the
    // tolerance; E_FAIL otherwise. The outputs are optional.
    StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                    double* pdDistance) const override;

protected:
    // Brings the values a kind derives from its definition up to date before a query that
    // needs them; kinds that derive nothing answer S_OK.
    virtual StatusT BringUpToDate() const { return S_OK; }
    // The checks that open GetStationOffset: E_FAIL for an empty segment, then
    // GMP_E_NOTPROJECTED, GMP_E_SRMISMATCH, E_INVALIDARG for a point without x or y.
    StatusT CheckQueryPoint(const Point3DC* pPoint) const;
    // The checks that open Intersect: E_FAIL for an empty segment, E_INVALIDARG for an
    // empty other curve, then GMP_E_NOTPROJECTED, GMP_E_SRMISMATCH.
    StatusT CheckOtherCurve(const CurveC* pOther) const;
    // The answer of Intersect for a type it has no case for: E_NOTIMPL for the geometry
    // types of curves and areas, E_INVALIDARG for any other code.
    static StatusT UnsupportedCurveType(uint32_t ulType);
    // The hit test; with bEndsCompete the end points compete with the foot even when the
    // station and offset were found.
    StatusT HitTestSegment(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                           double* pdDistance, bool bEndsCompete) const;
    // The range test of the station contract for extension codes 0, 4, 5 and 6.
    static StatusT CheckStationRange(double dValue, double dExtent, int32_t lExtension);
    // CheckStation of the kinds that measure along x and the curve (and along y with
    // bAlongY): E_NOTIMPL for another measure, else the range test over the extent.
    StatusT CheckStationAlong(double dValue, int32_t lMeasure, int32_t lExtension, bool bAlongY) const;
    // The opening of GetPointAt: both outputs undefined, GMP_E_NOTPROJECTED when the
    // segment is not projected, then the kind brought up to date.
    StatusT StartPointAt(double* pdDirection, double* pdRadius) const;
    // The opening of Intersect: the other curve checked (CheckOtherCurve), the kind brought
    // up to date, E_POINTER without points, then the points take the segment's reference.
    StatusT StartIntersect(const CurveC* pOther, Point3DCollectionC* pPoints) const;
    // The opening of GetStationOffset: CheckQueryPoint, the foot (optional) takes the
    // segment's reference, then the kind is brought up to date.
    StatusT StartStationOffset(const Point3DC* pPoint, Point3DC* pFoot) const;
    // The extent of the segment along x, y or the curve; undefined for other measures.
    double GetExtent(int32_t lMeasure) const;

    // Projects the end points and the given further points of the kind (those that are
    // empty stay empty) all or nothing, then takes the target reference. An empty end point
    // fails with E_FAIL.
    StatusT ProjectPoints(const std::vector<Point3DC*>& aFurther,
                          const RefPtrC<SpatialReferenceC>& pTarget,
                          GeoTransformationSetC* pTransformationSet);

    // GetPerpendicular (dTurn pi/2) and GetTangent (0): the line from the point at the
    // station to the point at dLength in the curve's direction there less dTurn.
    StatusT LineAtStation(double dStation, double dLength, SegmentC* pLine, int32_t lExtension,
                          double dTurn) const;

    // Intersections: adds each candidate that lies on this segment (and on pJudge when
    // given) under the extension; the station output takes the smallest station of the
    // added ones. GMP_E_NOINTERSECTION when none was added.
    StatusT AddCandidates(std::initializer_list<const Point3DC*> aCandidates,
                          const CurveC* pJudge, Point3DCollectionC* pPoints,
                          int32_t lExtension, double* pdStation) const;

    // A heap copy made with the class allocation; null when that fails.
    template <class T>
    static SegmentC* CloneOf(const T& oSource) {
        try {
            return new T(oSource);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // The transform steps that every kind shares: empty, plane-only rotation, local grid.
    StatusT CheckTransformable(const RotationC* pRotation) const;

    Point3DC m_oStart;
    Point3DC m_oEnd;
};

// What every segment kind gives in the same way: its type code and its copy.
template <class Derived, class Base, uint32_t kType>
class SegmentKindT : public Base {
public:
    uint32_t GetType() const override { return kType; }
    SegmentC* Clone() const override { return SegmentC::template CloneOf<Derived>(static_cast<const Derived&>(*this)); }

protected:
    SegmentKindT() = default;
    SegmentKindT(const SegmentKindT&) = default;
    SegmentKindT& operator=(const SegmentKindT&) = default;
};

}  // namespace GMP
