// Transition curves: the base of the clothoid, the cubic parabola and the Bloss curve.
//
// A transition curve is defined by its end points, its length, its two signed radii
// (positive turns clockwise; undefined or |R| <= 0.0001 is a straight) and a closing
// tolerance. Everything else (directions, tangent point, transition kind and the kind's
// own parameters) is derived on first use: EnsureCalculated -> Define -> the kind's
// Calculate. Define drops stored directions, so the start direction always comes from the
// chord. A failing Calculate empties the whole curve, end points included.
//
// Transition kinds: 1 entry (straight to curve), 2 exit, 3 partial entry (|R1| > |R2|),
// 4 partial exit; 0 when the radii give none.
//
// Stored form, version 1.1 (the end points are stored by the segment part):
//   0   u16  version word 0x0101
//   2   u32  reserved size 56
//   6   u16  definition code
//   8   f64  start direction     16  f64  end direction
//   24  f64  start radius        32  f64  end radius
//   40  f64  length              48  f64  closing tolerance (absent in version 1.0)
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_Curve.h"
#include "MAT_Integral.h"

namespace GMP {

// An integrand of one factor (the scale of a clothoid's Fresnel integrals, the coefficient
// of a cubic parabola's arc length); each kind gives the integrand.
class OneFactorIntegrandC : public GMAT::IntegralCalculatorC {
public:
    explicit OneFactorIntegrandC(double dFactor) : m_dFactor(dFactor) {}

protected:
    double m_dFactor;
};

class LineC;

class TransitionCurveDataC {
public:
    TransitionCurveDataC() = default;
    TransitionCurveDataC(const TransitionCurveDataC&) = default;
    TransitionCurveDataC& operator=(const TransitionCurveDataC&) = default;
    virtual ~TransitionCurveDataC() = default;

    virtual bool IsEmpty() const;
    virtual StatusT Reset();
    // The points of the data that move with the curve.
    std::vector<Point3DC*> MovingPoints() { return {&oTangentPoint}; }

    Point3DC oTangentPoint;
    double dLength = kUndefined;
    double dStartRadius = kUndefined;
    double dEndRadius = kUndefined;
    double dStartDirection = kUndefined;
    double dEndDirection = kUndefined;
    uint8_t ucTurn = 1;
    uint32_t ulKind = 0;
    uint16_t usDefinitionCode = 0;
    double dClosingTolerance = kUndefined;
    uint8_t ucCalculated = 0;
};

// The data of the kinds placed from an origin of zero curvature along an axis direction
// (the clothoid and the cubic parabola).
class OriginDataC : public TransitionCurveDataC {
public:
    StatusT Reset() override;
    std::vector<Point3DC*> MovingPoints() { return {&oTangentPoint, &oOrigin}; }

    Point3DC oOrigin;
    double dAxis = kUndefined;
};

class TransitionCurveC : public SegmentC {
public:
    // Define with the curve's own values: the radii made absolute and signed by the turn
    // flag rebuilt from their signs; E_UNEXPECTED when the radii give no kind.
    StatusT EnsureCalculated();
    StatusT Define(Point3DC oStart, Point3DC oEnd, double dStartRadius, double dEndRadius,
                   double dLength, bool bTurn, double dClosingTolerance);
    StatusT UpdateTangentPoint();
    // After EnsureCalculated (whose status is not reported).
    const Point3DC* GetTangentPoint() const;
    uint32_t GetTransitionKind();
    // The kind the radii give, without caching it.
    uint32_t ComputeTransitionKind() const;
    bool GetTurnFlag() const { return GetData()->ucTurn != 0; }
    bool IsExit() const;
    bool IsFullTransition() const;
    bool IsPartialTransition() const;
    double GetStartStation() const;

    virtual StatusT GetDirectionAt(double* pdDirection, double dStation, double* pdRadius) const = 0;
    virtual StatusT ComputePointAt(double dStation, double dOffset, Point3DC* pPoint,
                                   double* pdDirection, double* pdRadius) const = 0;
    // The candidates of IntersectLineTransition that lie on this curve under the extension.
    virtual StatusT IntersectLine(const LineC& oLine, int32_t lExtension, Point3DCollectionC* pPoints,
                                  double* pdStation) const;
    virtual StatusT Calculate() = 0;
    virtual TransitionCurveDataC* GetData() = 0;
    virtual const TransitionCurveDataC* GetData() const = 0;

    bool IsEmpty() const override;
    void SetEmpty() override;
    // All points or none, then recalculated.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;
    // On the end points and the data object's points. Translate keeps the derived values;
    // Rotate (in the plane only) and Scale (factors of absolute value 1) recalculate; a
    // Scale that mirrors reverses the turn. All need a local grid reference (else
    // GMP_E_NOTPROJECTED).
    GMP_SEGMENT_MOVE_OVERRIDES
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    double GetLength() const override { return GetData()->dLength; }
    double GetStartDirection() const override { return GetData()->dStartDirection; }
    double GetEndDirection() const override { return GetData()->dEndDirection; }
    double GetStartRadius() const override { return GetData()->dStartRadius; }
    double GetEndRadius() const override { return GetData()->dEndRadius; }
    // GetStationOffset: extension 0 within the curve (StationOffsetWithinCurve); 4, 5, 6 by
    // tangent projection, where 5 may pass the start only and 6 the end only. The outputs are
    // written on success.
    GMP_CURVE_QUERY_OVERRIDES
    StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const override;

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override { return 56; }
    GMP_PERSIST_OVERRIDES

protected:
    TransitionCurveC() = default;
    TransitionCurveC(const TransitionCurveC& o) = default;
    TransitionCurveC& operator=(const TransitionCurveC& o) = default;

    // Moves the end points and the data object's points; with bRecalculate places the curve
    // again, after reversing its turn with bMirror.
    template <class F>
    StatusT TransformPoints(bool bRecalculate, F&& fnTransform, bool bMirror = false);
    // The limits of the accelerated step of the tangent projection.
    struct TangentStepRuleT {
        double dRatioMin, dRatioMax;
        int iMaxPasses;
    };
    virtual TangentStepRuleT GetTangentStepRule() const { return {0.7, 1.429, 35}; }
    // Extension 0: by the centres of curvature.
    virtual StatusT StationOffsetWithinCurve(const Point3DC& oPoint, Point3DC* pFoot,
                                             double* pdStation, double* pdOffset,
                                             double* pdDirection) const;
    // The box of the end points, widened by 5.0 where the tangent passes an axis direction
    // and further to the curve's point there when that lies outside.
    StatusT GetWidenedEnvelope(EnvelopeC& oEnvelope) const;
    // Extension 0: steps along the curve by the angle at the centre of curvature, started
    // from the tangent leg nearer the origin (the start leg for entries); at most 100 passes.
    StatusT StationOffsetByCentres(const Point3DC& oPoint, bool bEntry, Point3DC* pFoot,
                                   double* pdStation, double* pdOffset, double* pdDirection) const;
    // Extensions 4, 5, 6: projection onto tangents with an accelerated step; 5 may pass the
    // start only, 6 the end only.
    StatusT StationOffsetByTangent(const Point3DC& oPoint, Point3DC* pFoot, int32_t lExtension,
                                   double* pdStation, double* pdOffset, double* pdDirection,
                                   double dRatioMin, double dRatioMax, int iMaxPasses) const;
    // The derived values are a cache of the definition: const queries refresh it.
    StatusT Refresh() const { return const_cast<TransitionCurveC*>(this)->EnsureCalculated(); }
    StatusT BringUpToDate() const override { return Refresh(); }
    // Empties the curve and returns the failure (every failure of Calculate).
    StatusT Fail(StatusT hr) {
        SetEmpty();
        return hr;
    }
};

// What each transition kind holds in the same way: its data object, by value, whose moving
// points are the curve's further points.
template <class Derived, class DataT, uint32_t kType>
class TransitionKindT : public SegmentKindT<Derived, TransitionCurveC, kType> {
public:
    TransitionCurveDataC* GetData() override { return &m_oData; }
    const TransitionCurveDataC* GetData() const override { return &m_oData; }
    std::vector<Point3DC*> GetFurtherPoints() override { return m_oData.MovingPoints(); }

protected:
    TransitionKindT() = default;
    TransitionKindT(const TransitionKindT&) = default;
    TransitionKindT& operator=(const TransitionKindT&) = default;

    DataT m_oData;
};

// The candidates where a line meets a transition curve, through the curve's tangent
// polygon; an output not reached is left as the caller gave it.
StatusT IntersectLineTransition(Point3DC* pOut1, Point3DC* pOut2, const LineC* pLine,
                                const TransitionCurveC* pCurve);
// Alternating feet on the curve and on the line until they meet within the tolerance
// (at most 1000 passes).
StatusT RefineLineIntersection(Point3DC* pPoint, const LineC* pLine,
                               const TransitionCurveC* pCurve, double dTolerance);

}  // namespace GMP
