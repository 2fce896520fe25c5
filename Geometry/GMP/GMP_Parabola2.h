// The quadratic parabola (geometry type 11): y a quadratic function of x between the end
// points, read as a vertical curve of a profile.
//
// With x0, y0 the start point, dx = end x - x0 and the grades g0 = tan(alpha0), g1 =
// tan(alpha1) of the two stored grade angles, the curve in local u = x - x0 is
// y(u) = a u^2 + b u + y0 with a = (g1 - g0) / (2 dx), b = g0. Its parameter p = dx / (g1 - g0)
// is the radius at the vertex (positive for a sag); the radius of curvature at u is
// R(u) = -(1 + (2 a u + b)^2)^(3/2) / (2 a), positive for a crest.
//
// Stored form, version 1.0 (the end points are stored by the segment part):
//   0   u16  version word 0x0100
//   2   u32  reserved size 32
//   6   u16  definition code
//   8   f64  start grade angle
//   16  f64  end grade angle
//   24  f64  length along the curve
#pragma once

#include <cstdint>

#include "GMP_Curve.h"
#include "MAT_Integral.h"

namespace GMP {

// The integrand of the parabola's arc length, sqrt((2 a x + b)^2 + 1).
class ParabolaLengthCalculatorC : public GMAT::IntegralCalculatorC {
public:
    ParabolaLengthCalculatorC(double a, double b) : m_dA(a), m_dB(b) {}
    double Evaluate(double x) override;

private:
    double m_dA;
    double m_dB;
};

// The length of y = a u^2 + b u between u0 and u1: by the series when both end slopes lie
// within +-0.5, else by Romberg integration (1e-5, 20 rows; the last estimate is kept).
bool GetParabolaLength(double u0, double u1, double a, double b, double* pdLength);
// The antiderivative F(u) of the arc length, by the binomial series (|slope| <= 0.999).
bool GetParabolaLengthSeries(double a, double b, double u, double* pdValue, double dTolerance);

class Parabola2C : public SegmentKindT<Parabola2C, SegmentC, GMP_PARABOLA2> {
public:
    explicit Parabola2C(RefPtrC<SpatialReferenceC> pRef = nullptr);
    Parabola2C(const Parabola2C& o) = default;
    Parabola2C& operator=(const Parabola2C& o) = default;
    ~Parabola2C() override = default;

    // Recomputes the length, the tangent point and p unless calculated.
    StatusT Calculate();
    StatusT UpdateTangentPoint();
    StatusT ComputeParameter();
    // The grade angles from p and the end points (after a projection).
    StatusT ComputeAngles();
    void GetCoefficients(double* pdA, double* pdB, double* pdC) const;
    // The local x and height of the vertex; true when it lies on the curve.
    bool GetVertex(double* pdU, double* pdY, bool* pbCrest) const;
    StatusT SetTangentPoint(const Point3DC& oPoint);

    void SetGradeAngles(double dStart, double dEnd) {
        m_dStartAngle = dStart;
        m_dEndAngle = dEnd;
        m_ucCalculated = 0;
    }
    void SetStoredLength(double d) { m_dLength = d; }
    double GetParameter() const { return m_dParameter; }
    uint16_t GetDefinitionCode() const { return m_usCode; }
    void SetDefinitionCode(uint16_t us) { m_usCode = us; }
    const Point3DC* GetTangentPoint() const { return &m_oTangent; }
    bool IsCalculated() const { return m_ucCalculated != 0; }
    double GetStartStation() const;

    bool IsEmpty() const override;
    void SetEmpty() override;
    std::vector<Point3DC*> GetFurtherPoints() override { return {&m_oTangent}; }
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    // All points or none; the angles follow from p and the converted end points, and the
    // length is recomputed on demand.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    double GetLength() const override;
    double GetStartDirection() const override { return m_dStartAngle; }
    double GetEndDirection() const override { return m_dEndAngle; }
    double GetStartRadius() const override;
    double GetEndRadius() const override;
    GMP_CURVE_QUERY_OVERRIDES
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;
    StatusT CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const override;

    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC&) override { return E_NOTIMPL; }

    uint32_t GetSizeMax() const override { return 32; }
    GMP_PERSIST_OVERRIDES

private:
    double DeltaX() const { return m_oEnd.GetX() - m_oStart.GetX(); }
    double RadiusAt(double u) const;
    StatusT NotComputedLine(SegmentC* pLine) const;

    double m_dStartAngle = kUndefined;
    double m_dEndAngle = kUndefined;
    double m_dLength = kUndefined;
    Point3DC m_oTangent;
    double m_dParameter = kUndefined;
    uint16_t m_usCode = 0;
    uint8_t m_ucCalculated = 0;
};

}  // namespace GMP
