// The Bloss transition curve (geometry type 19): curvature k(s) = k1 + (k2 - k1)(3t^2 - 2t^3)
// with t = s / L, so that curvature and its rate join smoothly at both ends. The tangent
// turns by tau(s) = k1 s + (k2 - k1) s^3 / L^2 - (k2 - k1) s^4 / (2 L^3); the coordinates
// come from the power series of cos tau and sin tau (EvaluateSeries, the only place the law
// is evaluated). Entries (kinds 1, 3) are evaluated forward from the start point; exits
// (kinds 2, 4) backward from the end point, as the same curve run the other way with
// negated radii. The end points must fit the length and radii within 0.003.
#pragma once

#include <cstdint>

#include "GMP_TransitionCurve.h"

namespace GMP {

double IntPower(const double& x, const int32_t& n);

class BlossDataC : public TransitionCurveDataC {};

class BlossC : public TransitionKindT<BlossC, BlossDataC, GMP_BLOSS> {
public:
    explicit BlossC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    BlossC(const BlossC& o) = default;
    BlossC& operator=(const BlossC& o) = default;
    ~BlossC() override = default;

    // x along the start tangent, y to its right, the angle turned and the radius at s of a
    // run of length L from radius R1 to R2; GMP_E_NOCONVERGENCE when the series has not
    // fallen below 1e-6 by the twelfth power.
    static StatusT EvaluateSeries(double s, double L, double R1, double R2, double* pdX,
                                  double* pdY, double* pdAngle, double* pdRadius);

    // The box of the end points, widened by 5.0 where the tangent passes an axis direction
    // and further to the curve's point there when that lies outside.
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    // Tangent projection with a bisection to fall back on; extension 5 may pass the start,
    // 6 the end.
    StatusT GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                             int32_t lExtension, double* pdStation, double* pdOffset,
                             double* pdDirection) const override;

    StatusT GetDirectionAt(double* pdDirection, double dStation, double* pdRadius) const override;
    StatusT ComputePointAt(double dStation, double dOffset, Point3DC* pPoint, double* pdDirection,
                           double* pdRadius) const override;
    StatusT Calculate() override;

    StatusT PlaceEntryByChord();
    StatusT PlaceExitByChord();
    StatusT PlaceEntryByDirection();
    StatusT PlaceExitByDirection();
    // The fall-back of GetStationOffset, on a copy of the curve (at most 200 halvings).
    static StatusT BisectStationOffset(BlossC oCurve, const Point3DC& oPoint, Point3DC* pFoot,
                                       double* pdStation, double* pdOffset, double* pdDirection);

private:
    // The series in the frame of the kind at station s (exits at L - s with negated radii).
    StatusT EvaluateInFrame(double s, double* pdX, double* pdY, double* pdAngle,
                            double* pdRadius) const;
    bool IsEntryKind() const { return m_oData.ulKind == 1 || m_oData.ulKind == 3; }
};

}  // namespace GMP
