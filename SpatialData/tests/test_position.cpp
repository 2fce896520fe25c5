/*
 * Checks positions and their parts on two levels: ODM classes hold the data, SDI classes wrap one
 * such implementation each. A wrapper built from a value copies it, one built from a pointer takes
 * it over, and an implementation can also create its own wrapper on demand. The parts of a
 * position are reached through wrappers that write straight into the position's data. The rest
 * covers the derived results, coordinate quality and dimension, as tables.
 */
#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ODM_Position.h"
#include "SDI_Position.h"

namespace {

using SDI::CrsC;

// The off-diagonal cofactors are non-zero on purpose. They play no part in the expected qualities,
// so a formula that picked them up would fail.
ODM::PositionC MakePosition(uint32_t system, uint32_t height, uint8_t mask, float scale,
                            float qxx, float qyy, float qzz) {
    ODM::PositionC p;
    p.m_oCrs = ODM::CoordinateReferenceSystemC(system, 1, height);
    p.m_oQuality.m_fScaleFactor = scale;
    p.m_oQuality.m_ucComponentMask = mask;
    p.m_oQuality.m_oQMatrix.set(qxx, 0.5f, 0.25f, qyy, 0.125f, qzz);
    return p;
}

TEST(Position, Defaults) {
    SDI::PositionC pos;
    // The coordinate class starts at 50, unlike the other descriptive fields, which start at 0.
    EXPECT_EQ(pos.GetCoordinateClass(), 50u);
    EXPECT_EQ(pos.GetPositionType(), 0u);
    EXPECT_EQ(pos.GetSourceFlag(), 0u);
    EXPECT_EQ(pos.GetSourceKind(), 0u);
    EXPECT_EQ(pos.GetCRS().GetSystemKind(), CrsC::CS_Undefined);
    EXPECT_EQ(pos.GetCRS().GetDatumKind(), CrsC::GD_Local);
    EXPECT_EQ(pos.GetCRS().GetHeightKind(), CrsC::HK_None);
    EXPECT_EQ(pos.GetDimension(), 0);
    EXPECT_EQ(pos.GetCoordinatePoint().GetX(), 0.0);
    EXPECT_EQ(pos.GetCoordinateQuality().GetScaleFactor(), 0.0f);
    EXPECT_FALSE(pos.GetUndulationMemento().IsValid());
    EXPECT_TRUE(SDI::CoordinateReferenceSystemC() == SDI::CoordinateReferenceSystemC(0, 1, 0));
}

// Class, type, source kind and source flag belong to the position and not to its parts, so
// building from the parts resets them to their defaults while coordinates, system and undulation
// carry over.
TEST(Position, FromPartsHasDefaultClassWhateverTheirSource) {
    ODM::PositionC src;
    src.m_ulCoordClass = 15;
    src.m_ulPositionType = 4;
    src.m_ulSourceKind = 31;
    src.m_ulSourceFlag = 1;
    src.m_oPoint.set(1, 2, 3);
    src.m_oCrs = ODM::CoordinateReferenceSystemC(3, 1, 2);
    src.m_oUndulation = ODM::UndulationMementoC(45.5f, 1, 1);
    SDI::PositionC source(new ODM::PositionC(src));

    SDI::PositionC pos(source.GetCRS(), source.GetCoordinatePoint(),
                       source.GetCoordinateQuality(), source.GetUndulationMemento());
    EXPECT_EQ(pos.GetCoordinateClass(), 50u);
    EXPECT_EQ(pos.GetPositionType(), 0u);
    EXPECT_EQ(pos.GetSourceKind(), 0u);
    EXPECT_EQ(pos.GetSourceFlag(), 0u);
    EXPECT_EQ(pos.GetCoordinatePoint().GetZ(), 3.0);
    EXPECT_EQ(pos.GetCRS().GetHeightKind(), CrsC::HK_Orthometric);
    EXPECT_EQ(pos.GetUndulationMemento().GetUndulation(), 45.5f);
}

// All five trailing arguments are plain numbers, so the compiler would accept them in a wrong
// order. Each gets a different value here to make a swap visible.
TEST(Position, ImplementationConstructorTakesSourceFlagBeforePositionType) {
    ODM::PositionC p(ODM::CoordinateReferenceSystemC(2, 0, 1), ODM::CoordinatePointC(1, 2, 3),
                     ODM::CoordinateQualityC(), ODM::UndulationMementoC(), 35, /*sourceFlag*/ 1,
                     /*positionType*/ 4, /*sourceKind*/ 90, /*reserve*/ 7);
    EXPECT_EQ(p.m_ulCoordClass, 35u);
    EXPECT_EQ(p.m_ulSourceFlag, 1u);
    EXPECT_EQ(p.m_ulPositionType, 4u);
    EXPECT_EQ(p.m_ulSourceKind, 90u);
    EXPECT_EQ(p.m_ulReserve, 7u);
}

TEST(Position, PartWrapperWritesThroughAndCopiesAreIndependent) {
    SDI::PositionC pos;
    // A reference to the wrapper held by the position, not a copy; it must not outlive pos.
    SDI::CoordinatePointC& pt = pos.GetCoordinatePoint();
    EXPECT_EQ(&pt, &pos.GetCoordinatePoint());  // one wrapper per part
    pt.SetX(10.0);
    pt.SetY(20.0);
    pos.GetCRS().SetSystemKind(CrsC::CS_Grid);
    EXPECT_EQ(pos.GetImpl()->m_oPoint.m_dX, 10.0);
    EXPECT_EQ(pos.GetImpl()->m_oCrs.m_ulSystemKind, 3u);

    SDI::PositionC copy(pos);
    EXPECT_EQ(copy.GetCoordinatePoint().GetX(), 10.0);
    // The copy needs its own part wrapper: sharing pt would send writes through the copy into the
    // original.
    EXPECT_NE(&copy.GetCoordinatePoint(), &pt);
    pt.SetX(11.0);
    EXPECT_EQ(copy.GetCoordinatePoint().GetX(), 10.0);

    SDI::PositionC assigned;
    assigned = pos;
    assigned = std::as_const(assigned);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(assigned.GetCoordinatePoint().GetX(), 11.0);
    EXPECT_EQ(assigned.GetCRS().GetSystemKind(), CrsC::CS_Grid);
}

TEST(Position, ValueConstructorCopiesPointerConstructorAdopts) {
    ODM::PositionC value;
    value.m_oPoint.set(1, 2, 3);
    value.m_ulCoordClass = 20;
    SDI::PositionC copy(value);
    EXPECT_NE(copy.GetImpl(), &value);
    // Changed after the copy was taken, so a wrapper that merely pointed at value would now read
    // 9.
    value.m_oPoint.m_dX = 9;
    EXPECT_EQ(copy.GetCoordinatePoint().GetX(), 1.0);
    EXPECT_EQ(copy.GetCoordinateClass(), 20u);
    // Copying must not claim the source: value lives on the stack and may not be freed by a
    // wrapper.
    EXPECT_EQ(value.owner, nullptr);

    auto* heap = new ODM::PositionC(value);
    // From here on the wrapper owns heap, so the test must not delete it.
    SDI::PositionC adopted(heap);
    EXPECT_EQ(adopted.GetImpl(), heap);
    EXPECT_EQ(heap->owner, &adopted);
    // A null pointer is accepted and gives a wrapper with a new implementation. The cast selects
    // the pointer constructor.
    SDI::PositionC fresh(static_cast<ODM::PositionC*>(nullptr));
    EXPECT_NE(fresh.GetImpl(), nullptr);
    SDI::CoordinatePointC pt(ODM::CoordinatePointC(4, 5, 6));
    EXPECT_EQ(pt.GetY(), 5.0);
}

TEST(Position, WrapperOfImplementationIsCachedAndDiesWithIt) {
    auto* impl = new ODM::PositionC;
    API::BaseC* w = impl->GetApiObject();
    ASSERT_NE(w, nullptr);
    // The second call returns the same wrapper, which belongs to the implementation; deleting it
    // separately as well would free it twice.
    EXPECT_EQ(w, impl->GetApiObject());
    auto* pos = dynamic_cast<SDI::PositionC*>(w);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->GetImpl(), impl);
    pos->GetCoordinatePoint().SetZ(5.0);  // a part wrapper inside, freed with the position
    delete impl;                          // destroys the wrapper too (ASan checks)
}

// Swaps the implementation inside a wrapper to show that GetImpl checks the actual class and
// answers with null on a mismatch, so callers that cannot rule this out must test the result.
TEST(Position, GetImplIsNullForAnotherClass) {
    SDI::CoordinatePointC pt;
    EXPECT_NE(pt.GetImpl(), nullptr);
    SDI::QMatrixC q;
    API::ImplObjectC* qi = q.impl;
    // Unlinks the original first. Deleting an implementation that still has its wrapper attached
    // would destroy that wrapper, here the local q.
    qi->DetachOwner();
    q.impl = new ODM::CoordinatePointC;  // a foreign implementation
    q.impl->SetOwner(&q);
    EXPECT_EQ(q.GetImpl(), nullptr);
    // No wrapper refers to the original any more, so the test has to free it; the foreign one is
    // left to q.
    delete qi;
}

// The mask has bit 1 for x, 2 for y and 4 for z. The three cofactors are the diagonal of the
// matrix, and expected is only meaningful when ok is true.
struct CqCase {
    uint32_t system;
    uint8_t mask;
    uint16_t kind;
    float scale, qxx, qyy, qzz;
    bool ok;
    double expected;
};

// The result is the scale factor times the root of the cofactors involved. Height takes Qzz: 2 x
// sqrt(9) = 6. Position takes Qxx + Qyy: sqrt(9 + 16) = 5. 3D takes all three: 2 x sqrt(3 + 3 + 3)
// = 6.
TEST(Position, CalculateCQTable) {
    const CqCase cases[] = {
        // height: needs z and a system other than Cartesian
        {3, 4, 1, 2.0f, 1, 1, 9, true, 6.0},
        {2, 7, 1, 0.5f, 1, 1, 2.25f, true, 0.75},
        {1, 7, 1, 2.0f, 1, 1, 9, false, 0},
        {3, 3, 1, 2.0f, 1, 1, 9, false, 0},
        // position: needs x and y, not Cartesian
        {3, 3, 2, 1.0f, 9, 16, 1, true, 5.0},
        {2, 7, 2, 3.0f, 0.02f, 0.03f, 1, true, 3.0 * std::sqrt(0.05)},
        {1, 3, 2, 1.0f, 9, 16, 1, false, 0},
        {3, 5, 2, 1.0f, 9, 16, 1, false, 0},  // bits 1 and 4 only
        // 3D: needs x, y and z, any system
        {1, 7, 3, 2.0f, 3, 3, 3, true, 6.0},
        {0, 7, 3, 1.5f, 1, 2, 3, true, 1.5 * std::sqrt(6.0)},
        {3, 6, 3, 1.0f, 1, 2, 3, false, 0},
        // other kinds
        {3, 7, 0, 1.0f, 1, 1, 1, false, 0},
        {3, 7, 4, 1.0f, 1, 1, 1, false, 0},
    };
    for (const CqCase& c : cases) {
        SDI::PositionC pos(new ODM::PositionC(
            MakePosition(c.system, 1, c.mask, c.scale, c.qxx, c.qyy, c.qzz)));
        // Starts at -1 because a refused calculation must actively set the output to 0.
        float out = -1.0f;
        const bool ok = pos.CalculateCQ(c.kind, out);
        SCOPED_TRACE(testing::Message() << "system " << c.system << " mask " << int(c.mask)
                                        << " kind " << c.kind);
        EXPECT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_NEAR(out, c.expected, 1e-6 * c.expected);
        else
            EXPECT_EQ(out, 0.0f);
    }
}

// The sums run in single precision in the order Qyy + Qxx + Qzz: these cofactors give a
// result one unit in the last place above the root of the double-precision sum.
TEST(Position, CalculateCQSumsInSinglePrecision) {
    // Near qyy a float step is 2^-21. Adding qxx, about 1.77 steps, rounds to 2, and adding qzz,
    // about 0.88 steps, rounds to 3. The double sum keeps about 2.65 steps, which is enough to
    // change the rounded root.
    const float qyy = 0x1.58d7bcp+2f, qxx = 0x1.c65c16p-21f, qzz = 0x1.c21b5p-22f;
    const ODM::PositionC p = MakePosition(3, 1, 7, 1.0f, qxx, qyy, qzz);
    float out = 0;
    ASSERT_TRUE(p.getQuality(3, out));
    EXPECT_EQ(out, 0x1.291e7ep+1f);
    EXPECT_NE(out, static_cast<float>(std::sqrt(double{qxx} + double{qyy} + double{qzz})));
}

// 0x10003 reduces to 3, the 3D quality: 2 x sqrt(9) = 6.
TEST(Position, CalculateCQUsesTheLow16BitsOfTheKind) {
    const ODM::PositionC p = MakePosition(3, 1, 7, 2.0f, 3, 3, 3);
    float out = 0;
    EXPECT_TRUE(p.getQuality(0x10003u, out));
    EXPECT_EQ(out, 6.0f);
}

// An undefined cofactor does not count as a failure: the call returns true with NaN as the result,
// so the return value alone does not prove a usable number.
TEST(Position, CalculateCQKeepsNaN) {
    const ODM::PositionC p =
        MakePosition(3, 1, 7, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1, 1);
    float out = 0;
    EXPECT_TRUE(p.getQuality(2, out));
    EXPECT_TRUE(std::isnan(out));
}

// System 1 has three dimensions whatever the height kind. Systems 2 and 3 have two, plus one if
// there is a height. System 4 has nothing but the height, and the other systems tried give 0.
TEST(Position, DimensionTable) {
    struct {
        uint32_t system, height;
        int16_t dim;
    } const cases[] = {
        {0, 0, 0}, {0, 1, 0}, {1, 0, 3}, {1, 2, 3}, {2, 0, 2}, {2, 1, 3}, {2, 2, 3},
        {3, 0, 2}, {3, 1, 3}, {4, 0, 0}, {4, 1, 1}, {4, 2, 1}, {5, 1, 0}, {99, 1, 0},
    };
    for (const auto& c : cases) {
        SDI::PositionC pos;
        pos.GetCRS().SetSystemKind(c.system);
        pos.GetCRS().SetHeightKind(c.height);
        EXPECT_EQ(pos.GetDimension(), c.dim) << c.system << "," << c.height;
    }
}

TEST(CoordinateQuality, GetQMatrixIsACopy) {
    SDI::PositionC pos;
    ODM::CoordinateQualityC& q = pos.GetImpl()->m_oQuality;
    // The six values go in row by row through the upper triangle: xx, xy, xz, yy, yz, zz.
    q.m_oQMatrix.set(1, 2, 3, 4, 5, 6);
    q.m_fScaleFactor = 0.5f;
    SDI::QMatrixC m = pos.GetCoordinateQuality().GetQMatrix();
    EXPECT_EQ(m.GetQxx(), 1.0f);
    EXPECT_EQ(m.GetQxy(), 2.0f);
    EXPECT_EQ(m.GetQxz(), 3.0f);
    EXPECT_EQ(m.GetQyy(), 4.0f);
    EXPECT_EQ(m.GetQyz(), 5.0f);
    EXPECT_EQ(m.GetQzz(), 6.0f);
    EXPECT_EQ(pos.GetCoordinateQuality().GetScaleFactor(), 0.5f);
    // Changes the position after the matrix was fetched; m keeps its 1, unlike the part wrappers,
    // which follow the position.
    q.m_oQMatrix.m_fQxx = 9.0f;
    EXPECT_EQ(m.GetQxx(), 1.0f);
}

TEST(Rectangle, CopyIsIndependent) {
    ODM::RectangleC r(ODM::CoordinateReferenceSystemC(3, 1, 0), ODM::CoordinatePointC(0, 0, 0),
                      ODM::CoordinatePointC(10, 20, 0));
    SDI::RectangleC a(new ODM::RectangleC(r));
    SDI::RectangleC b(a);
    b.GetImpl()->m_oSecond.m_dX = 99;
    EXPECT_EQ(a.GetImpl()->m_oSecond.m_dX, 10.0);
    EXPECT_EQ(b.GetImpl()->m_oCrs.m_ulSystemKind, 3u);
    // Assignment copies the contents as well: a now reads the 99 that was written into b.
    a = b;
    EXPECT_EQ(a.GetImpl()->m_oSecond.m_dX, 99.0);
}

}  // namespace
