// Translation, scaling and rotation of point arrays and of single points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "GMP_Point.h"
#include "GMP_Transform.h"

using namespace GMP;
// A quarter turn is written as kPi / 2 below, because the rotation angles are given in radians.
constexpr double kPi = std::numbers::pi;

TEST(Transform, TranslateAndScale) {
    Point3DC src[2] = {{1, 2, kUndefined}, {-1, 0, 4}};
    Point3DC dst[2];
    dst[0].SetId(5);
    TranslationC t(10, 20, 30);
    // The defined coordinates become 1 + 10 = 11 and 2 + 20 = 22, while an undefined z must stay
    // undefined and not turn into a sum with 30.
    ASSERT_EQ(t.Transform(2, src, dst), S_OK);
    EXPECT_EQ(dst[0].GetX(), 11);
    EXPECT_EQ(dst[0].GetY(), 22);
    EXPECT_TRUE(IsUndefined(dst[0].GetZ()));
    EXPECT_EQ(dst[0].GetId(), 5u);  // ids are not touched
    EXPECT_TRUE(dst[0].IsDirty());
    // Source and target are the same array here, so the call must work in place. The last argument
    // asks for the inverse, which takes z of the second point from 34 back to 4.
    ASSERT_EQ(t.Transform(2, dst, dst, true), S_OK);
    EXPECT_EQ(dst[1].GetZ(), 4);
    EXPECT_EQ(t.Transform(0, src, dst), E_INVALIDARG);
    EXPECT_EQ(t.Transform(1, nullptr, dst), E_INVALIDARG);

    // Scale reads the three values as factors, and a factor of 0 is accepted going forward: x
    // becomes -1 * 0 = 0 and y becomes 0 * 2 = 0.
    TranslationC zero(0, 2, 1);
    ASSERT_EQ(zero.Scale(2, src, dst), S_OK);
    EXPECT_EQ(dst[1].GetX(), 0);
    EXPECT_EQ(dst[1].GetY(), 0);
    // The inverse of a factor of 0 does not exist, so the call has to fail, and this copy shows
    // that the target kept its values.
    Point3DC before = dst[1];
    EXPECT_EQ(zero.Scale(2, src, dst, true), E_FAIL);
    EXPECT_TRUE(dst[1] == before);  // nothing written

    Point3DC p(1, 1, kUndefined);
    ASSERT_EQ(p.Translate(TranslationC(1, 1, 1)), S_OK);
    EXPECT_EQ(p.GetX(), 2);
    EXPECT_TRUE(IsUndefined(p.GetZ()));
    EXPECT_EQ(Point3DC().Translate(t), GMP_E_EMPTY);
    EXPECT_EQ(Point3DC().Scale(t), GMP_E_EMPTY);
}

TEST(Transform, RotationAboutZWithoutHeight) {
    RotationC r;
    // A positive kappa turns the point clockwise as seen with x to the right and y up: (1, 0) goes
    // to (0, -1).
    r.SetKappa(kPi / 2);
    Point3DC src[1] = {{1, 0, kUndefined}};
    Point3DC dst[1];
    ASSERT_EQ(r.Transform(1, src, dst), S_OK);
    // The cosine of the double nearest to a quarter turn is about 6e-17 and not 0, so x needs a
    // tolerance while y comes out as exactly -1.
    EXPECT_NEAR(dst[0].GetX(), 0, 1e-16);
    EXPECT_EQ(dst[0].GetY(), -1);
    EXPECT_TRUE(IsUndefined(dst[0].GetZ()));
    // Tilting the plane needs every coordinate.
    r.SetAngles(0.1, 0, kPi / 2);
    EXPECT_EQ(r.Transform(1, src, dst), GMP_E_NOTPROJECTED);

    // About a centre with another datum kind.
    RotationC k;
    k.SetKappa(1);
    Point3DC centre(RefPtrC<SpatialReferenceC>(new UnknownCoordinateSystemC(1)));
    centre.SetXYZ(0, 0, 0);
    EXPECT_EQ(k.Transform(1, src, dst, &centre), GMP_E_SRMISMATCH);
    // An undefined x couples into y under a rotation about z.
    Point3DC half[1] = {{kUndefined, 1, 0}};
    EXPECT_EQ(k.Transform(1, half, dst), GMP_E_EMPTY);
}

// The forward and inverse matrices are orthonormal and inverse to each other; rotating
// about a centre equals translating, rotating and translating back.
TEST(Transform, RotationMatricesAndCentre) {
    // The fixed seed makes a failing case repeatable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> a(-3, 3), c(-100, 100);
    for (int i = 0; i < 100; ++i) {
        RotationC r;
        r.SetAngles(a(rng), a(rng), a(rng));
        Point3DC p[1] = {{c(rng), c(rng), c(rng)}};
        Point3DC centre(c(rng), c(rng), c(rng));
        Point3DC q[1], back[1];
        ASSERT_EQ(r.Transform(1, p, q, &centre), S_OK);
        // The inverse must be given the same centre, otherwise the points would not return to
        // where they started.
        ASSERT_EQ(r.Transform(1, q, back, &centre, true), S_OK);
        EXPECT_NEAR(back[0].GetX(), p[0].GetX(), 1e-9);
        EXPECT_NEAR(back[0].GetY(), p[0].GetY(), 1e-9);
        EXPECT_NEAR(back[0].GetZ(), p[0].GetZ(), 1e-9);
        double d0 = 0, d1 = 0;
        p[0].GetDistance(centre, &d0, 2);
        q[0].GetDistance(centre, &d1, 2);
        // A rotation keeps the distance to its centre, which catches a scaling error that the
        // round trip alone would cancel out.
        EXPECT_NEAR(d0, d1, 1e-9);
        r.ComputeMatrix(false);
        // Elements are addressed as 3 * row + column, and the squares of each row must add up to
        // 1.
        const auto m = r.GetMatrix();
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(m[3 * row] * m[3 * row] + m[3 * row + 1] * m[3 * row + 1] +
                            m[3 * row + 2] * m[3 * row + 2],
                        1.0, 1e-12);
    }
}

TEST(Transform, CompositeRotatesScalesThenTranslates) {
    CompositeTransformC t;
    t.GetRotation().SetKappa(kPi / 2);
    t.GetScale().Set(2, 3, 1);
    t.GetTranslation().Set(10, 0, 0);
    // The numbers tell the order of steps apart: (1, 0) rotates to (0, -1), scales to (0, -3) and
    // moves to (10, -3). Scaling before rotating would give y = -2.
    Point3DC p(1, 0, 5);
    ASSERT_EQ(p.Transform(t), S_OK);
    EXPECT_NEAR(p.GetX(), 10, 1e-15);
    EXPECT_NEAR(p.GetY(), -3, 1e-15);
    EXPECT_EQ(p.GetZ(), 5);
    Point3DC q(1, 0, 0);
    RotationC r;
    r.SetKappa(kPi);
    // The point lies 1 to the left of the centre, so half a turn puts it 1 to the right, at x = 3.
    Point3DC centre(2, 0, 0);
    ASSERT_EQ(q.Rotate(r, &centre), S_OK);
    EXPECT_NEAR(q.GetX(), 3, 1e-15);
}
