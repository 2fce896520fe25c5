/*
 * Checks the camera model that combines image, chip, interior and exterior orientation, instrument
 * setup and station data. Fixture holds these inputs, and Make builds a camera from their current
 * state, so a test changes the inputs before it calls Make or hands them over again through Set.
 * ComputeFieldOfView and ComputeOrientation must run before the getters that report their results.
 * Expected values are worked by hand or composed from the small matrix helpers, which do not call
 * MAT::CameraRotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "BSS_TestLogCapture.h"
#include "MAT_Camera.h"
#include "SDI_ImgData.h"
#include "SDI_OTSData.h"
#include "SDI_Position.h"

namespace {

using MAT::Matrix3T;
using MAT::Vector3T;
constexpr double kPi = std::numbers::pi;

// Independent oracle: the three elementary rotations multiplied out numerically.
Matrix3T Product(const Matrix3T& a, const Matrix3T& b) {
    // Has to start at zero, because the loop below adds its three products per element onto it.
    Matrix3T c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
// Turns the first axis towards the second for a positive angle: (1, 0, 0) becomes (cos a, sin a,
// 0).
Matrix3T Rz(double a) {
    return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}
Matrix3T Ry(double b) {
    return {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
}
Matrix3T Rx(double c) {
    return {{{1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}}};
}
Vector3T Apply(const Matrix3T& m, const Vector3T& v) {
    Vector3T r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

// The numbers make both image sides equal the focal length: 1000 x 0.005 = 5.0 and 800 x 0.005 x
// 1.25 = 5.0, so half a side over the focal length is 0.5 in both directions.
struct Fixture {
    SDI::ImgCameraInfoC info;
    SDI::ImgChipWindowInfoC chip;
    SDI::ImgInteriorOrientationC interior;
    SDI::ImgExteriorOrientationC exterior;
    SDI::OTSSetupDataC setup;
    SDI::PositionC station;

    Fixture() {
        info.GetImpl()->SetPixelSize(0.005);
        info.GetImpl()->SetPixelAspect(1.25);
        chip.GetImpl()->SetWidth(1000);
        chip.GetImpl()->SetHeight(800);
        interior.GetImpl()->SetFocalLength(5.0);
        // Parameters 4 and 5 are the pair that comes back as the on-axis values when Make is
        // called with true.
        interior.GetImpl()->SetParam(4, 0.25);
        interior.GetImpl()->SetParam(5, -0.5);
        // ComputeOrientation accepts the station only as a grid position on a local datum;
        // changing either one makes it return false.
        station.GetCRS().SetSystemKind(SDI::CrsC::CS_Grid);
        station.GetCRS().SetDatumKind(SDI::CrsC::GD_Local);
        // X and Y differ so that a mix-up shows: the camera's first centre coordinate is the
        // station's Y, the second its X.
        station.GetCoordinatePoint().SetX(5000.0);
        station.GetCoordinatePoint().SetY(2000.0);
        station.GetCoordinatePoint().SetZ(400.0);
        setup.GetImpl()->m_fInstrumentHeight = 1.5f;
    }
    MAT::CameraC Make(bool onAxis = false) const {
        return MAT::CameraC(info, chip, interior, exterior, setup, station, 0, onAxis);
    }
};

TEST(Camera, FieldOfView) {
    Fixture f;
    MAT::CameraC cam = f.Make();
    EXPECT_TRUE(cam.ComputeFieldOfView(1.0));
    EXPECT_NEAR(cam.GetHorizontalFieldOfView(), 2 * std::atan(0.5), 1e-15);
    EXPECT_NEAR(cam.GetHorizontalFieldOfView(), 0.9273, 1e-4);
    // 800 pixels of 0.005 x 1.25
    EXPECT_NEAR(cam.GetVerticalFieldOfView(), 2 * std::atan(0.5), 1e-15);
    // The argument multiplies the focal length: 2.5 / (5.0 x 2.0) = 0.25 is the tangent of the
    // half angle.
    EXPECT_TRUE(cam.ComputeFieldOfView(2.0));
    EXPECT_NEAR(cam.GetHorizontalFieldOfView(), 2 * std::atan(0.25), 1e-15);
}

TEST(Camera, RotationOfTheWorkedCase) {
    // A vertical angle of a quarter turn is a level sight. The third column, (0, 1, 0), is the
    // view direction checked below, and the up direction is the negated second column.
    const Matrix3T m = MAT::CameraRotation(0.0, kPi / 2, 0.0);
    const double expect[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    // Compared with a tolerance, since the cosine of the rounded kPi / 2 is about 6e-17 and not
    // zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expect[i][j], 1e-15) << i << j;

    Fixture f;
    MAT::CameraC cam = f.Make();
    ASSERT_TRUE(cam.ComputeOrientation(0.0, kPi / 2, 0.0));
    const Vector3T view = cam.GetViewDirection(), up = cam.GetUpDirection();
    EXPECT_NEAR(view[0], 0, 1e-15);
    EXPECT_NEAR(view[1], 1, 1e-15);
    EXPECT_NEAR(view[2], 0, 1e-15);
    EXPECT_NEAR(up[0], 0, 1e-15);
    EXPECT_NEAR(up[1], 0, 1e-15);
    EXPECT_NEAR(up[2], 1, 1e-15);
    // Zero offsets: station y, station x, station z plus instrument height.
    EXPECT_DOUBLE_EQ(cam.GetCentre1(), 2000.0);
    EXPECT_DOUBLE_EQ(cam.GetCentre2(), 5000.0);
    EXPECT_DOUBLE_EQ(cam.GetCentre3(), 401.5);
}

// Rebuilds centre and view from elementary rotations for mixed angles and offsets, so a wrong sign
// or a swapped order in the camera's closed formula would show.
TEST(Camera, OrientationAgainstComposedRotations) {
    struct {
        double oc, h, v, t;
        double o1, o2, o3, a1, a2, a3;
    } const cases[] = {
        {0.0, 0.3, 1.4, 0.0, 0.1, 0.05, -0.02, 0.0, 0.0, 0.0},
        {0.5, 1.2, 1.9, 0.01, -0.03, 0.12, 0.07, 0.01, -0.02, 0.03},
        {-1.0, 5.5, 4.4, -0.02, 0.2, -0.1, 0.3, -0.05, 0.04, -0.01},  // face two: v >= pi
        {2.0, 0.0, kPi, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.setup.SetOrientationCorrection(c.oc);
        auto& e = *f.exterior.GetImpl();
        e.SetOffset1(c.o1);
        e.SetOffset2(c.o2);
        e.SetOffset3(c.o3);
        e.SetAngle1(c.a1);
        e.SetAngle2(c.a2);
        e.SetAngle3(c.a3);
        MAT::CameraC cam = f.Make();
        ASSERT_TRUE(cam.ComputeOrientation(c.h, c.v, c.t));
        // The orientation correction is added to the horizontal angle before anything is rotated.
        const double H = c.oc + c.h;
        // Read from right to left: the vertical angle acts first, then the tilt t, then the
        // heading. Both the vertical angle and the heading enter negated.
        const Matrix3T m = Product(Product(Rz(-H), Ry(c.t)), Rx(-c.v));
        // The second offset enters with its sign flipped, while the first and third keep theirs.
        const Vector3T r = Apply(m, {c.o1, -c.o2, c.o3});
        EXPECT_NEAR(cam.GetCentre1(), 2000.0 + r[0], 1e-9);
        EXPECT_NEAR(cam.GetCentre2(), 5000.0 + r[1], 1e-9);
        EXPECT_NEAR(cam.GetCentre3(), 401.5 + r[2], 1e-9);
        // A unit vector that becomes (0, 0, 1) when both angles are zero. The third angle is
        // absent, so it must leave the view alone and can only affect the up direction.
        const Vector3T d = Apply(m, {std::sin(c.a1) * std::cos(c.a2), std::sin(c.a2),
                                     std::cos(c.a1) * std::cos(c.a2)});
        const Vector3T view = cam.GetViewDirection(), up = cam.GetUpDirection();
        double dot = 0, nv = 0, nu = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(view[i], d[i], 1e-12);
            dot += view[i] * up[i];
            nv += view[i] * view[i];
            nu += up[i] * up[i];
        }
        EXPECT_NEAR(dot, 0.0, 1e-12);  // up is perpendicular to the view
        EXPECT_NEAR(nv, 1.0, 1e-12);
        EXPECT_NEAR(nu, 1.0, 1e-12);
        // The sign flip keeps the image's up direction pointing upwards in both faces.
        if (std::fabs(c.v - kPi) > 0.1) {
            // The row with v = pi is left out: its view points straight down, so the up direction
            // is horizontal and the sign of its third component would be mere rounding.
            EXPECT_GT(up[2], 0.0);
        }
    }
}

TEST(Camera, StationOutsideALocalGridIsRefusedAndKeepsEarlierResults) {
    Fixture f;
    MAT::CameraC cam = f.Make();
    ASSERT_TRUE(cam.ComputeOrientation(0.0, kPi / 2, 0.0));
    f.station.GetCRS().SetSystemKind(SDI::CrsC::CS_Geodetic);
    // Set gives the existing camera new inputs without clearing its last orientation. After the
    // refused computation the centre still reads 2000.0, so callers must check the return value.
    cam.Set(f.info, f.chip, f.interior, f.exterior, f.setup, f.station, 0, false);
    EXPECT_FALSE(cam.ComputeOrientation(1.0, 1.0, 0.0));
    EXPECT_DOUBLE_EQ(cam.GetCentre1(), 2000.0);
    f.station.GetCRS().SetSystemKind(SDI::CrsC::CS_Grid);
    f.station.GetCRS().SetDatumKind(SDI::CrsC::GD_Global);
    MAT::CameraC global = f.Make();
    EXPECT_FALSE(global.ComputeOrientation(0.0, kPi / 2, 0.0));
    // This camera has never had a successful orientation, so its centre is still at the initial
    // zero.
    EXPECT_EQ(global.GetCentre1(), 0.0);
}

TEST(Camera, OnAxisValuesAndChipOrigin) {
    Fixture f;
    EXPECT_EQ(f.Make(true).GetOnAxisValue1(), 0.25);
    EXPECT_EQ(f.Make(true).GetOnAxisValue2(), -0.5);
    EXPECT_EQ(f.Make(false).GetOnAxisValue1(), 0.0);
    // A window off the sensor origin is reported and the model goes on.
    f.chip.GetImpl()->SetX(10.0);
    // Must be in place before Make, because the messages are raised while the camera is being
    // constructed.
    AssertCapture cap;
    MAT::CameraC cam = f.Make();
    const std::vector<std::string> lines = cap.Take();
    ASSERT_EQ(lines.size(), 2u);  // the constructor's origin check, then Set's
    EXPECT_NE(lines[0].find("0.0 == m_oChipWindowInfo.GetX() && 0.0 == m_oChipWindowInfo.GetY()"),
              std::string::npos);
    EXPECT_NE(lines[1].find("MAT_Camera"), std::string::npos);
    EXPECT_NE(lines[1].find("): false>>"), std::string::npos);
    EXPECT_TRUE(cam.ComputeOrientation(0.0, kPi / 2, 0.0));
    EXPECT_DOUBLE_EQ(cam.GetCentre3(), 401.5);
}

}  // namespace
