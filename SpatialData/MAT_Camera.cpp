/*
 * Turns a station's coordinates, its set-up, calibration values and the instrument angles into a
 * camera pose and an opening angle. CameraRotation builds the one matrix through which the offset,
 * the viewing axis and the up vector all pass. CameraC copies its inputs into a private model
 * through Set; the two Compute methods write their results into the same model, where the getters
 * read them. Computed results are zero at first and Set does not renew them, so both Compute
 * methods must run again after it.
 */
#include "MAT_Camera.h"

#include <cmath>
#include <numbers>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "SDI_ImgData.h"
#include "SDI_OTSData.h"
#include "SDI_Position.h"

namespace MAT {

namespace {

const char* const kSource = "MAT_Camera";

Vector3T Multiply(const Matrix3T& m, const Vector3T& v) {
    Vector3T r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

}  // namespace

std::pair<double, double> FieldOfView(double width, double height, double px, double py,
                                      double focalLength, double scale) {
    // Half the sensor's extent over the focal length is the tangent of half the angle, so pixel
    // size and focal length need the same unit. 1000 pixels of 0.01 at focal length 5 and scale 1
    // give 5 / 5, thus 2 atan(1) = pi/2; scale 2 narrows this to about 0.93.
    return {2.0 * std::atan(width * 0.5 * px / scale / focalLength),
            2.0 * std::atan(height * 0.5 * py / scale / focalLength)};
}

// H and v enter negated, t as it is. With H = 0, v = pi/2 and t = 0 the third column is (0, 1, 0),
// a level sight along the second axis; v = 0 gives (0, 0, 1), so v counts from the vertical.
Matrix3T CameraRotation(double H, double v, double t) {
    const double cA = std::cos(-H), sA = std::sin(-H);
    const double cT = std::cos(t), sT = std::sin(t);
    const double cB = std::cos(-v), sB = std::sin(-v);
    return {{{cT * cA, sT * cA * sB - cB * sA, cB * cA * sT + sA * sB},
             {cT * sA, sA * sT * sB + cB * cA, cB * sA * sT - sB * cA},
             {-sT, cT * sB, cT * cB}}};
}

Vector3T RotateVector(const Vector3T& vec, double H, double v, double t) {
    return Multiply(CameraRotation(H, v, t), {vec[0], -vec[1], vec[2]});
}

Vector3T CameraAxisVector(double a1, double a2, double a3, double H, double v, double t) {
    (void)a3;
    // A unit vector. a3 turns the image about this axis and so cannot move it; it matters only in
    // CameraUpVector.
    const Vector3T d{std::sin(a1) * std::cos(a2), std::sin(a2), std::cos(a1) * std::cos(a2)};
    return Multiply(CameraRotation(H, v, t), d);
}

Vector3T CameraUpVector(double a1, double a2, double a3, double H, double v, double t) {
    // Past pi the matrix tips the second camera axis over, and the sign undoes that. With the
    // other angles 0, v = pi/2 rotates u to (0, 0, -1) and sigma -1 makes it (0, 0, 1); v = 3 pi/2
    // gives (0, 0, 1) directly with sigma +1. v is compared unreduced, so it must lie between 0
    // and 2 pi.
    const double sigma = v >= std::numbers::pi ? 1.0 : -1.0;
    const Vector3T u{std::cos(a1) * std::sin(a3) - std::sin(a1) * std::sin(a2) * std::cos(a3),
                     std::cos(a2) * std::cos(a3),
                     -std::sin(a1) * std::sin(a3) - std::cos(a1) * std::sin(a2) * std::cos(a3)};
    Vector3T r = Multiply(CameraRotation(H, v, t), u);
    for (double& c : r) c *= sigma;
    return r;
}

struct CameraC::ModelT {
    SDI::ImgCameraInfoC oCameraInfo;
    SDI::ImgChipWindowInfoC oChipWindowInfo;
    SDI::ImgInteriorOrientationC oInterior;
    SDI::ImgExteriorOrientationC oExterior;
    SDI::OTSSetupDataC oSetup;
    SDI::PositionC oStation;
    Vector3T adCentre{};
    Vector3T adView{};
    Vector3T adUp{};
    double adFieldOfView[2] = {};
    double adOnAxis[2] = {};
    bool bOnAxis = false;
};

CameraC::CameraC(const SDI::ImgCameraInfoC& cameraInfo, const SDI::ImgChipWindowInfoC& chipWindow,
                 const SDI::ImgInteriorOrientationC& interior,
                 const SDI::ImgExteriorOrientationC& exterior, const SDI::OTSSetupDataC& setup,
                 const SDI::PositionC& station, uint32_t face, bool onAxis)
    : m_poModel(new ModelT) {
    // Set copies the values into the model; the constructor reports the origin check with
    // its own text first.
    if (!(0.0 == chipWindow.GetX() && 0.0 == chipWindow.GetY()))
        BSS::ERR::Assert("0.0 == m_oChipWindowInfo.GetX() && 0.0 == m_oChipWindowInfo.GetY()", 0,
                         0, kSource, __LINE__);
    Set(cameraInfo, chipWindow, interior, exterior, setup, station, face, onAxis);
}

// The model is owned by this object alone, and its type is complete only in this source, so the
// delete has to stay here.
CameraC::~CameraC() { delete m_poModel; }

void CameraC::Set(const SDI::ImgCameraInfoC& cameraInfo,
                  const SDI::ImgChipWindowInfoC& chipWindow,
                  const SDI::ImgInteriorOrientationC& interior,
                  const SDI::ImgExteriorOrientationC& exterior, const SDI::OTSSetupDataC& setup,
                  const SDI::PositionC& station, uint32_t face, bool onAxis) {
    (void)face;
    ModelT& m = *m_poModel;
    m.oCameraInfo = cameraInfo;
    m.oChipWindowInfo = chipWindow;
    m.oInterior = interior;
    m.oExterior = exterior;
    m.oSetup = setup;
    m.oStation = station;
    m.bOnAxis = onAxis;
    if (!(0.0 == m.oChipWindowInfo.GetX() && 0.0 == m.oChipWindowInfo.GetY()))
        BSS::ERR::Assert("false", 0, 0, kSource, __LINE__);
    // Both branches write, so that values from an earlier on-axis Set do not survive a change to
    // the other camera.
    if (onAxis) {
        m.adOnAxis[0] = m.oInterior.GetParam4();
        m.adOnAxis[1] = m.oInterior.GetParam5();
    } else {
        m.adOnAxis[0] = 0.0;
        m.adOnAxis[1] = 0.0;
    }
}

bool CameraC::ComputeFieldOfView(double scale) {
    ModelT& m = *m_poModel;
    const double p = m.oCameraInfo.GetPixelSize();
    // The aspect scales only the vertical pixel size: p = 0.002 and q = 1.5 give a height of
    // 0.003.
    const double q = m.oCameraInfo.GetPixelAspect();
    const auto fov = FieldOfView(m.oChipWindowInfo.GetWidth(), m.oChipWindowInfo.GetHeight(), p,
                                 p * q, m.oInterior.GetFocalLength(), scale);
    m.adFieldOfView[0] = fov.first;
    m.adFieldOfView[1] = fov.second;
    return true;
}

bool CameraC::ComputeOrientation(double h, double v, double t) {
    ModelT& m = *m_poModel;
    const SDI::CoordinateReferenceSystemC& crs = m.oStation.GetCRS();
    // Checked before anything is written, because the rotated offsets are added straight to the
    // station coordinates below.
    if (crs.GetSystemKind() != SDI::CrsC::CS_Grid || crs.GetDatumKind() != SDI::CrsC::GD_Local) {
        BSS::ERR::Assert("false", 0, 0, kSource, __LINE__);
        return false;
    }
    const double H = m.oSetup.GetOrientationCorrection() + h;
    const double a1 = m.oExterior.GetAngle1();
    const double a2 = m.oExterior.GetAngle2();
    const double a3 = m.oExterior.GetAngle3();
    m.adView = CameraAxisVector(a1, a2, a3, H, v, t);
    m.adUp = CameraUpVector(a1, a2, a3, H, v, t);
    const Vector3T r = RotateVector(
        {m.oExterior.GetOffset1(), m.oExterior.GetOffset2(), m.oExterior.GetOffset3()}, H, v, t);
    const SDI::CoordinatePointC& pt = m.oStation.GetCoordinatePoint();
    // Y comes first and X second, to match the axes of the rotation. Station x = 100, y = 200, z =
    // 10 with instrument height 1.5, offsets (0, 0, 0.1), H = 0, v = pi/2 and t = 0 has r = (0,
    // 0.1, 0) and the centre (200, 100.1, 11.5). The instrument height is not rotated.
    m.adCentre[0] = pt.GetY() + r[0];
    m.adCentre[1] = pt.GetX() + r[1];
    m.adCentre[2] = (pt.GetZ() + static_cast<double>(m.oSetup.GetInstrumentHeight())) + r[2];
    return true;
}

double CameraC::GetCentre1() const { return m_poModel->adCentre[0]; }
double CameraC::GetCentre2() const { return m_poModel->adCentre[1]; }
double CameraC::GetCentre3() const { return m_poModel->adCentre[2]; }
Vector3T CameraC::GetViewDirection() const { return m_poModel->adView; }
Vector3T CameraC::GetUpDirection() const { return m_poModel->adUp; }
double CameraC::GetHorizontalFieldOfView() const { return m_poModel->adFieldOfView[0]; }
double CameraC::GetVerticalFieldOfView() const { return m_poModel->adFieldOfView[1]; }
double CameraC::GetOnAxisValue1() const { return m_poModel->adOnAxis[0]; }
double CameraC::GetOnAxisValue2() const { return m_poModel->adOnAxis[1]; }

}  // namespace MAT
