// The coordinate-system block over sets stored on the in-memory test storage: the kind codes
// handed back and printed, the ellipsoid's inverse flattening, the residual-distribution
// code, the Helmert and hybrid parameters, the projection variables and codes, and the sets
// whose parameters are of another kind than their kind expects (missing, no error).
#include <gtest/gtest.h>

#include <numbers>

#include "MemoryJobFixture.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"
#include "TBX_CoordSysData.h"

namespace TBX::TEST {
namespace {

using namespace ODM;
constexpr double kPi = std::numbers::pi;

class CoordSysBlockTest : public MemoryJobFixture {
protected:
    // The pairs carry nothing but their owner, since the tests only look at how many there are, in
    // variable 497.
    DbTransformationC* transformation(const DbTransformationParamC& param, const char16_t* name, uint32_t pairs = 0) {
        DbTransformationC* t = DbTransformationC::create(db());
        t->setName(name);
        t->setTransformationParam(&param);
        transaction->checkpoint();
        for (uint32_t n = 0; n < pairs; ++n) {
            DbControlPointPairC* pair = DbControlPointPairC::create(db());
            pair->setTransformation(DbTransformationRefC(t));
        }
        transaction->checkpoint();
        return t;
    }
    DbProjectionC* projection(const DbProjectionParamC& param, const char16_t* name) {
        DbProjectionC* p = DbProjectionC::create(db());
        p->setName(name);
        p->setProjectionParam(param);
        transaction->checkpoint();
        return p;
    }
    // Each set gets an ellipsoid, so when variable 478 is missing the cause is the set's kind and
    // not a lack of data.
    DbTransformationSetC* set(uint32_t kind, const char16_t* name = u"SET") {
        DbTransformationSetC* s = DbTransformationSetC::create(db());
        s->setKind(kind);
        s->setName(name);
        DbEllipsoidC* e = DbEllipsoidC::create(db());
        e->setName(u"WGS84");
        e->setSemiMajorAxis(6378137.0);
        e->setFlattening(1 / 298.257223563);
        transaction->checkpoint();
        s->setEllipsoid(DbEllipsoidRefC(e));
        return s;
    }
    // The start value 12345 is not a code any test expects, so a fill that failed to write the
    // code would be noticed.
    uint32_t fill(DbTransformationSetC* s) {
        transaction->checkpoint();
        uint32_t code = 12345;
        block.fill(DbTransformationSetRefC(s), code);
        return code;
    }
    // One block serves all fills of a test. The isValid checks after a second fill therefore also
    // show that values from the previous set are gone.
    CoordSysDataC block;
};

TEST_F(CoordSysBlockTest, KindCodes) {
    struct RowT {
        uint32_t kind;
        uint32_t handedBack;
        int32_t printed;
        bool more;  // the ellipsoid and 460 print
    };
    // No set here has a transformation or a projection. Handed-back and printed codes can differ:
    // kinds 5 and 9 hand back 999 and print 0, and kind 1 without its first transformation hands
    // back 20 and prints 0.
    const RowT rows[] = {{0, 0, 0, false}, {8, 0, 0, false}, {5, 999, 0, false}, {9, 999, 0, false},
                         {1, 20, 0, true}, {2, 3, 3, true},  {3, 6, 6, true}};
    for (const RowT& r : rows) {
        DbTransformationSetC* s = set(r.kind);
        EXPECT_EQ(fill(s), r.handedBack) << r.kind;
        EXPECT_EQ(block.get<445>(), r.printed) << r.kind;
        EXPECT_STREQ(block.getText<443>(), "SET");
        EXPECT_EQ(block.isValid<478>(), r.more) << r.kind;
        EXPECT_EQ(block.isValid<460>(), r.more) << r.kind;
    }
}

TEST_F(CoordSysBlockTest, EllipsoidResidualsAndHelmert) {
    DbHelmert3dTrfParamC h;
    h.setTranslationX(10.0);
    h.setRotationZ(1e-5);
    h.setRotationCenterZ(300.0);
    h.setScaleFactor(1.0000025);
    h.setParam2(1);
    DbTransformationSetC* s = set(1);
    s->setTransformation1(DbTransformationRefC(transformation(h, u"H3", 3)));
    s->setFlags(2, 0);
    // With a first transformation present kind 1 gives 2, not the 20 of the bare set in KindCodes.
    EXPECT_EQ(fill(s), 2u);
    EXPECT_EQ(block.get<445>(), 2);
    EXPECT_NEAR(block.get<480>(), 298.257223563, 1e-9);
    EXPECT_EQ(block.get<460>(), 3);  // 2 and 3 swap
    EXPECT_STREQ(block.getText<444>(), "H3");
    EXPECT_EQ(block.get<497>(), 3);
    EXPECT_DOUBLE_EQ(block.get<449>(), 10.0);
    EXPECT_DOUBLE_EQ(block.get<454>(), 1e-5);
    EXPECT_DOUBLE_EQ(block.get<448>(), 300.0);
    // The scale is printed as the deviation from 1 in millionths: (1.0000025 - 1) * 1e6 = 2.5. The
    // subtraction loses digits, hence the tolerance.
    EXPECT_NEAR(block.get<455>(), 2.5, 1e-6);
    EXPECT_EQ(block.get<456>(), 2);  // ellipsoidal parameters
    EXPECT_FALSE(block.isValid<2059>());

    // The index is the stored value: 2 becomes 3, 3 becomes 2, and 5, past the known values,
    // becomes 0.
    const int32_t codes[] = {0, 1, 3, 2, 4, 0};
    for (uint32_t v = 0; v < std::size(codes); ++v) EXPECT_EQ(CoordSysDataC::residualDistributionCode(v), codes[v]) << v;

    DbTransformationSetC* flat = set(1);
    flat->setTransformation1(DbTransformationRefC(transformation(h, u"H")));
    // A flattening of 0 has no finite inverse, so 480 must be missing while 479 stays valid.
    flat->getEllipsoid()->setFlattening(0.0);
    fill(flat);
    EXPECT_TRUE(block.isValid<479>());
    EXPECT_FALSE(block.isValid<480>());
}

// Kind 2: the hybrid's parameters, the transverse Mercator values 498-503, no 481/482.
// Kind 3: the second transformation's name and count in 444/497, the first's in 2059.
TEST_F(CoordSysBlockTest, HybridSystems) {
    DbHelmert2dTrfParamC plane;
    plane.setTranslationX(5.0);
    plane.setRotationAngle(0.001);
    plane.setScaleFactor(0.999999);
    DbApprox1dTrfParamC height;
    height.setSlopeX(1e-6);
    height.setHeightShift(0.75);
    height.setParam2(2);
    DbHybrid3dTrfParamC hybrid;
    hybrid.setTransformation1(DbTransformationRefC(transformation(plane, u"P")));
    hybrid.setTransformation2(DbTransformationRefC(transformation(height, u"A")));
    // The two pairs belong to the hybrid itself and its two parts have none, so the count in 497
    // can only come from the hybrid.
    DbTransformationC* second = transformation(hybrid, u"HY", 2);
    DbTransverseMercatorPrjParamC tm;
    tm.setFalseEasting(600000.0);
    tm.setCentralMeridian(7.5 * kPi / 180);
    tm.setScaleFactor(1.0);
    DbTransformationSetC* s = set(2);
    s->setTransformation2(DbTransformationRefC(second));
    s->setProjection(DbProjectionRefC(projection(tm, u"TM")));
    EXPECT_EQ(fill(s), 3u);
    EXPECT_DOUBLE_EQ(block.get<449>(), 5.0);
    EXPECT_DOUBLE_EQ(block.get<454>(), 0.001);
    // Taken from the plane part: (0.999999 - 1) * 1e6 = -1. The height shift in 459 comes from the
    // other part.
    EXPECT_NEAR(block.get<455>(), -1.0, 1e-6);
    EXPECT_DOUBLE_EQ(block.get<459>(), 0.75);
    EXPECT_EQ(block.get<456>(), 1);
    EXPECT_DOUBLE_EQ(block.get<498>(), 600000.0);
    EXPECT_DOUBLE_EQ(block.get<500>(), 7.5 * kPi / 180);
    // A projection scale factor of 1 prints as 0, so this variable too holds the deviation from 1.
    EXPECT_NEAR(block.get<503>(), 0.0, 1e-9);
    EXPECT_FALSE(block.isValid<481>() || block.isValid<482>());
    EXPECT_EQ(block.get<497>(), 2);

    DbHelmert3dTrfParamC h;
    h.setTranslationZ(-3.0);
    DbTransformationSetC* both = set(3);
    // The first transformation has one pair and the second has two, so 497 shows which of them was
    // counted.
    both->setTransformation1(DbTransformationRefC(transformation(h, u"FIRST", 1)));
    both->setTransformation2(DbTransformationRefC(second));
    both->setProjection(DbProjectionRefC(projection(tm, u"TM")));
    EXPECT_EQ(fill(both), 6u);
    EXPECT_STREQ(block.getText<444>(), "HY");
    EXPECT_EQ(block.get<497>(), 2);
    EXPECT_STREQ(block.getText<2059>(), "FIRST");
    EXPECT_DOUBLE_EQ(block.get<2062>(), -3.0);
    EXPECT_STREQ(block.getText<481>(), "TM");
    EXPECT_EQ(block.get<482>(), 1);
}

// A UTM projection of zone 32 south; the projection codes of the types and selectors.
TEST_F(CoordSysBlockTest, ProjectionsAndCodes) {
    DbUtmPrjParamC utm;
    utm.setZoneNumber(32);
    utm.setHemisphere(1);
    DbTransformationSetC* s = set(1);
    s->setProjection(DbProjectionRefC(projection(utm, u"UTM 32S")));
    EXPECT_EQ(fill(s), 20u);  // no first transformation: printed as 0, the projection still
    EXPECT_EQ(block.get<445>(), 0);
    // The central meridian follows from the zone: 32 * 6 - 183 = 9 degrees, handed out in radians.
    EXPECT_NEAR(block.get<485>(), 9.0 * kPi / 180, 1e-15);
    EXPECT_EQ(block.get<491>(), 32);
    EXPECT_EQ(block.get<492>(), 2);
    EXPECT_EQ(block.get<482>(), 2);
    EXPECT_STREQ(block.getText<481>(), "UTM 32S");
    EXPECT_FALSE(block.isValid<483>());

    // The index is the stored projection type. Type 4 is left out of the loop because its code
    // depends on the second argument, the selector; its 0 here only holds the place.
    const int32_t types[] = {0, 1, 2, 3, 0, 7, 8, 9, 4, 5, 10, 6, 0};
    for (uint32_t t = 0; t < std::size(types); ++t) {
        if (t != 4) {
            EXPECT_EQ(CoordSysDataC::getProjectionCode(t, 0), types[t]) << t;
        }
    }
    EXPECT_EQ(CoordSysDataC::getProjectionCode(4, 5), 115);
    EXPECT_EQ(CoordSysDataC::getProjectionCode(4, 6), 104);
    EXPECT_EQ(CoordSysDataC::getProjectionCode(4, 17), 0);
}

// Parameters of another kind than the set's kind expects count as missing: a kind-1 set whose
// first transformation is a 2D Helmert, a kind-2 set on a UTM projection.
TEST_F(CoordSysBlockTest, ParametersOfAnotherKindAreMissing) {
    DbTransformationSetC* s = set(1);
    s->setTransformation1(DbTransformationRefC(transformation(DbHelmert2dTrfParamC(), u"H2")));
    // The code still counts the first transformation as present and its name prints; only the
    // parameter values are missing.
    EXPECT_EQ(fill(s), 2u);
    EXPECT_STREQ(block.getText<444>(), "H2");
    EXPECT_FALSE(block.isValid<446>() || block.isValid<455>());

    DbUtmPrjParamC utm;
    utm.setZoneNumber(32);
    // A kind-2 set takes its projection values from a transverse Mercator. With UTM parameters
    // they are missing, but the code 3 and the ellipsoid remain.
    DbTransformationSetC* k2 = set(2);
    k2->setProjection(DbProjectionRefC(projection(utm, u"UTM")));
    EXPECT_EQ(fill(k2), 3u);
    EXPECT_FALSE(block.isValid<498>() || block.isValid<503>() || block.isValid<481>());
    EXPECT_TRUE(block.isValid<478>());
}

}  // namespace
}  // namespace TBX::TEST
