/*
 * Pins down what operator== accepts for points, cofactor matrices, qualities, undulations and
 * whole positions. Floating-point members are compared with a tolerance that grows with the value,
 * other members exactly. The position checks start from equal copies and change one member at a
 * time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ODM_Position.h"

namespace {

// The step between doubles just above 1.0 is 2^-52. Two steps still count as equal and three do
// not; 1e-17 vanishes when added. At zero the tolerance vanishes as well, so even 1e-300 differs.
TEST(CoordinatePoint, ToleranceIsRelativeToTheMagnitude) {
    struct {
        double a, b;
        bool equal;
    } const cases[] = {
        {1.0, 1.0 + 1e-17, true},
        {1.0, 1.0 + 1e-15, false},
        {1.0, 1.0 + 0x1p-51, true},
        {1.0, 1.0 + 3 * 0x1p-52, false},
        {0.0, 1e-300, false},
        {0.0, 0.0, true},
        {1e6, 1e6 + 1e-10, true},
        {-5.0, -5.0, true},
        // An undefined coordinate differs from every number and equals another undefined one.
        {std::nan(""), 1.0, false},
        {1.0, std::nan(""), false},
        {std::nan(""), std::nan(""), true},
    };
    for (const auto& c : cases) {
        // The pair is tried as first and then as last coordinate, so both must follow the same
        // rule.
        ODM::CoordinatePointC p(c.a, 2, 3), q(c.b, 2, 3);
        EXPECT_EQ(p == q, c.equal) << c.a << " vs " << c.b;
        ODM::CoordinatePointC r(1, 2, c.a), s(1, 2, c.b);
        EXPECT_EQ(r == s, c.equal);
    }
}

TEST(Equality, PartsAndPosition) {
    ODM::QMatrixC q1, q2;
    q1.set(1, 2, 3, 4, 5, 6);
    q2 = q1;
    EXPECT_TRUE(q1 == q2);
    q2.m_fQyz = 5.0f + 3e-6f;  // beyond 2^-23 * 2^3 at 5
    EXPECT_FALSE(q1 == q2);
    q2.m_fQyz = std::nextafter(5.0f, 6.0f);  // one unit in the last place is within
    EXPECT_TRUE(q1 == q2);
    q2.m_fQyz = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(q1 == q2);

    ODM::CoordinateQualityC a(1.0f, q1, 7), b(a);
    EXPECT_TRUE(a == b);
    b.m_ucComponentMask = 3;
    EXPECT_FALSE(a == b);

    ODM::UndulationMementoC u1(12.5f, 1, 1), u2(12.5f, 0, 1);
    EXPECT_FALSE(u1 == u2);
    u2.m_ulDatumKind = 1;
    EXPECT_TRUE(u1 == u2);

    ODM::PositionC p1;
    p1.m_oCrs = ODM::CoordinateReferenceSystemC(3, 1, 1);
    p1.m_oPoint.set(100.0, 200.0, 3.0);
    p1.m_oQuality = ODM::CoordinateQualityC(1.0f, q1, 7);
    ODM::PositionC p2(p1);
    EXPECT_TRUE(p1 == p2);
    p2.m_ulReserve = 1;  // the reserve word is compared too
    EXPECT_FALSE(p1 == p2);
    // Restores equality, so that the next change is the single difference.
    p2 = p1;
    p2.m_oCrs.m_ulDatumKind = 0;
    EXPECT_FALSE(p1 == p2);
    p2 = p1;
    p2.m_oUndulation.m_ucValid = 1;
    EXPECT_FALSE(p1 == p2);
    p2 = p1;
    p2.m_oQuality.m_fScaleFactor = 2.0f;
    EXPECT_FALSE(p1 == p2);
    p2 = p1;
    p2.m_oPoint.m_dY = 1e-3;
    EXPECT_FALSE(p1 == p2);
}

}  // namespace
