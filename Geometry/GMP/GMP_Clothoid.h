// The clothoid (geometry type 10): curvature linear in the arc length, 0 at its origin.
//
// With L the length, R1, R2 the signed radii, L0 the arc length from the origin to the end
// of larger curvature and Rs the scale radius (kinds 1, 3: R2; kinds 2, 4: -R1), the tangent
// turns by u^2 / (2 |Rs L0|) over the arc length u from the origin. The origin is the start
// point (kind 1), the end point (kind 2), or lies off the curve before the start (kind 3)
// or beyond the end (kind 4). The axis direction theta is the tangent at the origin that
// points into the curve's branch (the direction of travel for kinds 1 and 3, its opposite
// for 2 and 4).
//
// Points come from the Fresnel integrals x = int cos(t^2/c), y = int sin(t^2/c), by Romberg
// integration (1e-7, at most 20 rows; GMP_E_NOCONVERGENCE otherwise).
#pragma once

#include <cstdint>

#include "GMP_TransitionCurve.h"

namespace GMP {

// cos(t^2 / c) and sin(t^2 / c) of the scale c; undefined for a scale 0 or undefined.
class XCalculatorC : public OneFactorIntegrandC {
public:
    using OneFactorIntegrandC::OneFactorIntegrandC;
    double Evaluate(double t) override;
};

class YCalculatorC : public OneFactorIntegrandC {
public:
    using OneFactorIntegrandC::OneFactorIntegrandC;
    double Evaluate(double t) override;
};

class ClothoidDataC : public OriginDataC {
public:
    StatusT Reset() override;

    // In the start frame (x along theta, y to its left): the point at station s.
    StatusT GetLocalPointFromStart(double* pdX, double* pdY, double s) const;
    // In the origin frame (x along theta, y to its right): the point at arc length u from
    // the origin.
    StatusT GetLocalPointFromOrigin(double* pdX, double* pdY, double u) const;

    double dOriginLength = kUndefined;
    double dScaleRadius = kUndefined;
};

class ClothoidC : public TransitionKindT<ClothoidC, ClothoidDataC, GMP_CLOTHOID> {
public:
    explicit ClothoidC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ClothoidC(const ClothoidC& o) = default;
    ClothoidC& operator=(const ClothoidC& o) = default;
    ~ClothoidC() override = default;

    // The tangent may turn by at most a quarter turn between the ends.
    static bool IsValidClothoid(double dStartRadius, double dEndRadius, double dLength);
    double GetOriginLength();
    const ClothoidDataC& GetClothoidData() const { return m_oData; }

    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;

    StatusT GetDirectionAt(double* pdDirection, double dStation, double* pdRadius) const override;
    StatusT ComputePointAt(double dStation, double dOffset, Point3DC* pPoint, double* pdDirection,
                           double* pdRadius) const override;
    StatusT Calculate() override;

private:
    // Arc length from the origin at station s; undefined for a kind outside 1 to 4.
    double OriginArc(double s) const;
    // The start-frame point at station s in world coordinates.
    StatusT StartFramePoint(double s, Point3DC* pPoint) const;
};

}  // namespace GMP
