// Stateless plane numerics shared by the segment classes.
//
// They read a point's x and y and ignore its z. Directions are radians from +X towards +Y,
// returned in [0, 2*pi); lateral offsets are positive to the right of the direction of
// travel: the unit vector of direction a is (cos a, sin a), its right-hand normal
// (sin a, -cos a). Optional outputs may be null. Signed radii are positive for a curve
// that turns clockwise.
#pragma once

#include <cstdint>

#include "GMP_Types.h"

namespace GMP {

class Point3DC;
class VertexC;

// Distances, directions and points.
double GetDistanceDirection(const Point3DC* pTo, const Point3DC* pFrom, double* pdDirection,
                            double* pdDistance);
VertexC* PolarPoint(Point3DC* pOut, const Point3DC* pBase, const double* pdDirection,
                    const double* pdAlong, const double* pdOffset);
VertexC* PolarPointBackward(Point3DC* pOut, const Point3DC* pBase, const double* pdDirection,
                            const double* pdAlong, const double* pdOffset);
void ToLocal(const Point3DC* pOrigin, const double* pdDirection, const Point3DC* pPoint,
             double* pdAlong, double* pdAcross);
StatusT PointAtX(const Point3DC* pA, const Point3DC* pB, const double* pdDx, double* pdY,
                 double* pdDistA, double* pdDistB, Point3DC* pPoint);
void NormalizeAngle(double* pdAngle);
void NormalizeAngleSigned(double* pdAngle);
// Value forms: the angle in [0, 2*pi), the angle in (-pi, pi], the direction from a point
// to another.
double NormalizedAngle(double dAngle);
double SignedAngle(double dAngle);
double DirectionBetween(const Point3DC& oTo, const Point3DC& oFrom);
void Swap(double* pdA, double* pdB);
bool IsAbove(const double* pdValue, const double* pdLimit, uint8_t ucAbsolute);

// Intersections.
StatusT IntersectDirections(Point3DC* pOut, const Point3DC* pP1, const double* pdDir1,
                            const Point3DC* pP2, const double* pdDir2, double* pdStation1,
                            double* pdStation2);
StatusT IntersectLines(Point3DC* pOut, const Point3DC* pA1, const Point3DC* pA2,
                       const double* pdDirA, const Point3DC* pB1, const Point3DC* pB2,
                       const double* pdDirB, double* pdStationA, double* pdStationB);
StatusT IntersectLineCircle(Point3DC* pOut1, Point3DC* pOut2, const Point3DC* pLinePoint,
                            double dDirection, const Point3DC* pCentre, double dRadius,
                            double dMinSeparation);
StatusT IntersectCircles(Point3DC* pOut1, Point3DC* pOut2, const Point3DC* pCentre1,
                         double dRadius1, const Point3DC* pCentre2, double dRadius2);
// Points as {x, y}; the largest finite double marks a missing coordinate.
bool IntersectLines2D(const double p0[2], const double p1[2], const double p2[2],
                      const double p3[2], double out[2], uint8_t* pucParallel);

// Circles and arcs.
StatusT ArcFromChord(const Point3DC* pStart, const Point3DC* pEnd, const double* pdRadius,
                     double* pdLength, double* pdStartDirection, double* pdSweep,
                     Point3DC* pCentre, double* pdChordDirection, double* pdChordLength);
StatusT CircleYAtX(double* pdY, const double* pdX, const Point3DC* pCentre,
                   const double* pdRadius);
StatusT ArcLengthBetweenX(double* pdLength, double dCentreX, double dRadius, double dX1,
                          double dX2);
double GetCircumference(const double* pdRadius);
StatusT MeanRadius(double* pdRadius, const double* pdR1, const double* pdR2,
                   const double* pdTolerance);
void GetArcExtremes(double dStartAngle, double dEndAngle, double dRadius, uint8_t* pucPasses0,
                    uint8_t* pucPasses90, uint8_t* pucPasses180, uint8_t* pucPasses270);
uint32_t GetQuadrantCrossing(double dAngle1, double dAngle2);

// Polynomials.
double EvaluateParabola2(const double* pdX, const double* pdGrade1, const double* pdGrade2,
                         const double* pdLength, const double* pdValue0, double* pdSlope);
uint32_t SolveCubic(double a, double b, double c, double d, double adRoots[3]);
double CubeRoot(double x);

}  // namespace GMP
