// The cubic parabola (geometry type 12): y = a x^3 in a local frame whose origin is the
// point of zero curvature, x along the axis direction theta, y to its right. The end with
// the larger radius lies at x_n (0 for full transitions), the other at x_f; entries travel
// from x_n to x_f, exits back. The coefficient and the abscissas are solved from the radii
// and the length (lengths to 1e-8); a is made negative where the turn requires.
#pragma once

#include <cstdint>

#include "GMP_TransitionCurve.h"

namespace GMP {

// The integrand of the arc length, sqrt((3 a x^2)^2 + 1), of the coefficient a.
class LengthCalculatorC : public OneFactorIntegrandC {
public:
    using OneFactorIntegrandC::OneFactorIntegrandC;
    double Evaluate(double x) override;
};

double GetCubicDeflection(double x, double a);
double GetCubicOrdinate(double x, double a);
bool GetCubicRadius(double a, double x, double* pdRadius);
bool GetCubicCoefficient(double dRadius, double x, double* pdA);
bool GetCubicLength(double x, double a, double* pdLength);
bool GetCubicAbscissa(double u, double a, double dTolerance, double* pdX);
bool GetCubicPoint(double* pdX, double* pdY, double u, double a, double dTolerance);
bool GetCubicAbscissaForRadius(double dRadius, double a, double* pdX);
bool SolveCubicTransition(double dRadius, double dLength, double* pdX, double* pdA, double dTolerance);
double EstimateCubicStartAbscissa(double dBig, double dSmall, double dLength);
bool SolvePartialCubicTransition(double R1, double R2, double dLength, double* pdNear,
                                 double* pdFar, double* pdA, double dTolerance);

class Parabola3DataC : public OriginDataC {
public:
    StatusT Reset() override;

    double dStartOffset = kUndefined;
    double dCoefficient = kUndefined;
    // Set: the start offset counts to the far end (nothing here sets it).
    uint8_t ucReference = 0;
};

class Parabola3C : public TransitionKindT<Parabola3C, Parabola3DataC, GMP_PARABOLA3> {
public:
    explicit Parabola3C(RefPtrC<SpatialReferenceC> pRef = nullptr);
    Parabola3C(const Parabola3C& o) = default;
    Parabola3C& operator=(const Parabola3C& o) = default;
    ~Parabola3C() override = default;

    // The arc length from the origin of the point at station s.
    double GetLengthFromOrigin(double s) const;
    const Parabola3DataC& GetParabolaData() const { return m_oData; }
    Parabola3DataC& GetParabolaData() { return m_oData; }

    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;

    StatusT GetDirectionAt(double* pdDirection, double dStation, double* pdRadius) const override;
    StatusT ComputePointAt(double dStation, double dOffset, Point3DC* pPoint, double* pdDirection,
                           double* pdRadius) const override;
    StatusT Calculate() override;

protected:
    // Only between the normals at the two ends.
    StatusT StationOffsetWithinCurve(const Point3DC& oPoint, Point3DC* pFoot, double* pdStation,
                                     double* pdOffset, double* pdDirection) const override;
    TangentStepRuleT GetTangentStepRule() const override { return {0.707, 1.414, 30}; }

private:
    bool IsEntryKind() const { return m_oData.ulKind == 1 || m_oData.ulKind == 3; }
};

}  // namespace GMP
