// Projection of segments through a scripted converter: all points or none, and what each
// kind derives again from the converted points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "GMP_CircularArc.h"
#include "GMP_Clothoid.h"
#include "GMP_CoordSysDef.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Parabola2.h"
#include "GMP_Projection.h"
#include "conversion/CVT_Error.h"

using namespace GMP;

namespace {

// A converter whose conversion is a script.
struct ScriptC final : GeometryConverterI {
    std::function<void(const double*, double*)> fnMap;
    void InstallSet(const CVT::TransformationSetC&) override {}
    void Convert(const double in[3], const SDI::CoordinateReferenceSystemC&, SDI::CoordinateReferenceSystemC&,
                 double out[3]) override {
        fnMap(in, out);
    }
};

struct SegmentProjection : ::testing::Test {
    ScriptC script;
    RefPtrC<SpatialReferenceC> src = new ProjectedCoordinateSystemC();
    RefPtrC<SpatialReferenceC> dst = new ProjectedCoordinateSystemC();
    GeoTransformationSetC set;
    void SetUp() override {
        src->SetCRS({3, 1, 2});
        dst->SetCRS({3, 1, 1});
        SetGeometryConverter(&script);
        // Doubles every coordinate; a point at x = 99 cannot be converted.
        script.fnMap = [](const double* in, double* out) {
            if (in[0] == 99) CVT::ThrowError(10, "", 0);
            out[0] = 2 * in[0], out[1] = 2 * in[1], out[2] = in[2];
        };
    }
    void TearDown() override { SetGeometryConverter(nullptr); }
    Point3DC P(double x, double y) {
        Point3DC p(src);
        p.SetXYZ(x, y, kUndefined);
        return p;
    }
};

}  // namespace

TEST_F(SegmentProjection, AllPointsOrNone) {
    LineC fresh(src);
    EXPECT_EQ(fresh.Project(dst, &set), E_FAIL);
    EXPECT_EQ(fresh.Project(dst, nullptr), E_INVALIDARG);  // the context comes first
    LineC l(src);
    ASSERT_EQ(l.SetPoints(P(1, 2), P(99, 4)), S_OK);  // the end point fails
    EXPECT_LT(l.Project(dst, &set), 0);
    EXPECT_EQ(l.GetStartPoint()->GetX(), 1.0);
    EXPECT_EQ(l.GetStartPoint()->GetSpatialReferenceRef().Get(), src.Get());
    EXPECT_EQ(l.GetSpatialReferenceRef().Get(), src.Get());
    ASSERT_EQ(l.SetPoints(P(1, 2), P(3, 4)), S_OK);
    ASSERT_EQ(l.Project(dst, &set), S_OK);
    EXPECT_EQ(l.GetEndPoint()->GetX(), 6.0);
    EXPECT_EQ(l.GetEndPoint()->GetSpatialReferenceRef().Get(), dst.Get());
    EXPECT_EQ(l.GetSpatialReferenceRef().Get(), dst.Get());

    // A multipoint curve whose interior point fails keeps every point.
    MultipointCurveC m(src);
    m.SetStartPoint(P(0, 0));
    m.SetEndPoint(P(10, 0));
    const Point3DC inner[2] = {P(5, 5), P(99, 1)};
    ASSERT_EQ(m.AddPoints(2, inner), S_OK);
    EXPECT_LT(m.Project(dst, &set), 0);
    EXPECT_EQ(m.GetEndPoint()->GetX(), 10.0);
    Point3DC q;
    ASSERT_EQ(m.GetPoint(0, &q), S_OK);
    EXPECT_EQ(q.GetX(), 5.0);
}

TEST_F(SegmentProjection, KindsDeriveFromTheConvertedPoints) {
    // An arc of radius 10: after doubling its radius is 20 and it rebuilds by that radius.
    CircularArcC a(src);
    ASSERT_EQ(a.SetByRadius(P(0, 0), P(20, 0), 10, 1), S_OK);
    ASSERT_EQ(a.Project(dst, &set), S_OK);
    EXPECT_NEAR(a.GetRadius(), 20, 1e-9);
    EXPECT_FALSE(a.IsCalculated());
    EXPECT_NEAR(a.GetLength(), 20 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(a.GetCentre()->GetX(), 20, 1e-9);

    // A parabola never measured: p comes from its angles first.
    Parabola2C q(src);
    q.SetStartPoint(P(0, 100));
    q.SetEndPoint(P(100, 101));
    q.SetGradeAngles(std::atan(-0.01), std::atan(0.03));
    q.SetStoredLength(100);
    ASSERT_EQ(q.Project(dst, &set), S_OK);
    EXPECT_FALSE(q.IsCalculated());
    // Doubling x and y keeps p = 2500 in the doubled units only if the angles follow.
    EXPECT_NEAR(q.GetParameter(), 2500, 1e-9);
    EXPECT_NEAR(std::tan(q.GetStartDirection()), (202 - 200 - 0.5 * 200 * 200 / 2500) / 200, 1e-12);
    EXPECT_NEAR(q.GetLength(), 200.0, 0.1);

    // A clothoid recalculates between its converted end points.
    ClothoidC c(src);
    ASSERT_EQ(c.Define(P(0, 0), P(99.9, -6.6), kUndefined, 250, 100, true, kUndefined), S_OK);
    ASSERT_EQ(c.Project(dst, &set), S_OK);
    EXPECT_EQ(c.GetEndPoint()->GetX(), 199.8);
    EXPECT_TRUE(c.GetClothoidData().ucCalculated);
}
