// Camera on a total station: from the station's position and set-up, the camera's
// calibration and the instrument angles at the exposure, the camera's projection centre,
// viewing direction, up direction and field of view. Angles in radians. It belongs to the
// math component's namespace and lives beside the spatial values it combines, so that the
// math library below them uses none of them.
//
// The rotation of the camera frame into the local grid frame is
// M = Rz(-H) * Ry(t) * Rx(-v), H being the set-up's orientation correction plus the
// horizontal angle, v the vertical angle and t the third angle.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include <boost/noncopyable.hpp>

namespace SDI {
class ImgCameraInfoC;
class ImgChipWindowInfoC;
class ImgInteriorOrientationC;
class ImgExteriorOrientationC;
class OTSSetupDataC;
class PositionC;
}  // namespace SDI

namespace MAT {

using Vector3T = std::array<double, 3>;
using Matrix3T = std::array<Vector3T, 3>;

// Horizontal and vertical field of view of a sensor of W x H pixels of size (px, py), focal
// length f, at scale s: 2 atan(W 0.5 px / s / f) and 2 atan(H 0.5 py / s / f).
std::pair<double, double> FieldOfView(double width, double height, double px, double py,
                                      double focalLength, double scale);
// M = Rz(-H) * Ry(t) * Rx(-v).
Matrix3T CameraRotation(double H, double v, double t);
// M * (x, -y, z).
Vector3T RotateVector(const Vector3T& vec, double H, double v, double t);
// M * (sin a1 cos a2, sin a2, cos a1 cos a2).
Vector3T CameraAxisVector(double a1, double a2, double a3, double H, double v, double t);
// sigma * M * (cos a1 sin a3 - sin a1 sin a2 cos a3, cos a2 cos a3,
//              -sin a1 sin a3 - cos a1 sin a2 cos a3), sigma = +1 for v >= pi, else -1.
Vector3T CameraUpVector(double a1, double a2, double a3, double H, double v, double t);

class CameraC : private boost::noncopyable {
public:
    // The face flag is accepted and has no effect. onAxis: the tele camera.
    CameraC(const SDI::ImgCameraInfoC& cameraInfo, const SDI::ImgChipWindowInfoC& chipWindow,
            const SDI::ImgInteriorOrientationC& interior,
            const SDI::ImgExteriorOrientationC& exterior, const SDI::OTSSetupDataC& setup,
            const SDI::PositionC& station, uint32_t face, bool onAxis);
    virtual ~CameraC();

    // Replaces the six values and the on-axis flag; the chip window's origin must be (0, 0)
    // (reported, not refused).
    void Set(const SDI::ImgCameraInfoC& cameraInfo, const SDI::ImgChipWindowInfoC& chipWindow,
             const SDI::ImgInteriorOrientationC& interior,
             const SDI::ImgExteriorOrientationC& exterior, const SDI::OTSSetupDataC& setup,
             const SDI::PositionC& station, uint32_t face, bool onAxis);

    // Always true.
    bool ComputeFieldOfView(double scale);
    // False, earlier results kept, unless the station lies in a local grid system.
    bool ComputeOrientation(double h, double v, double t);

    // Projection centre: station y + r1, station x + r2, station z + instrument height + r3,
    // r being the rotated exterior offsets.
    double GetCentre1() const;
    double GetCentre2() const;
    double GetCentre3() const;
    Vector3T GetViewDirection() const;
    Vector3T GetUpDirection() const;
    double GetHorizontalFieldOfView() const;
    double GetVerticalFieldOfView() const;
    // Interior-orientation values 4 and 5 of the tele camera, else 0.
    double GetOnAxisValue1() const;
    double GetOnAxisValue2() const;

private:
    struct ModelT;
    ModelT* m_poModel;
};

}  // namespace MAT
