// Value semantics of ellipsoids, projection and transformation records, projections,
// transformations, control points, pairs and transformation sets.
#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "transformations/CVT_TransformationSet.h"

namespace {

// Pins down what callers of the CVT classes rely on: names are cut to 32 characters, setters and
// copies keep their own copy of what they are handed, and fresh records start with fixed numbers.
// The ownership tests share one pattern: build an object, copy it or hand it over, change one
// side, then read the other. Some go through the public wrappers, others work on the ImplC types
// directly or reach them through GetImpl. The tests share nothing but three constants and one
// pair-building helper, so they can run in any order.
const char16_t* kForty = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
// The 40 characters cut to 32 give three full runs of A to J followed by AB. The initializer reads
// kForty, which therefore has to be declared first.
const std::u16string kFirst32 = std::u16string(kForty).substr(0, 32);
// Factor from degrees to radians, the unit in which GetOrigin answers; -183 degrees, for example,
// is about -3.194.
constexpr double kDeg = 3.141592653589793 / 180.0;

TEST(CvtValues, EllipsoidNamesAndNumbers) {
    CVT::EllipsoidC def;
    EXPECT_EQ(std::u16string(def.GetName()), u"");
    EXPECT_EQ(def.GetSemiMajorAxis(), 0.0);
    EXPECT_EQ(def.GetFlattening(), 0.0);
    CVT::EllipsoidC wgs(kForty, 6378137.0, 1 / 298.257223563);
    EXPECT_EQ(std::u16string(wgs.GetName()), kFirst32);
    // Doubles near 0.00335 lie about 4.3e-19 apart, so this tolerance allows roughly two steps of
    // rounding.
    EXPECT_NEAR(wgs.GetFlattening(), 0.0033528106647474805, 1e-18);
    // A null name is accepted and clears the old one.
    wgs.SetName(nullptr);
    EXPECT_EQ(std::u16string(wgs.GetName()), u"");
    wgs.SetName(u"WGS 1984");
    // Assigning through a reference makes source and target the same object, so an assignment that
    // cleared the name before copying it would lose it.
    CVT::EllipsoidC& self = wgs;
    wgs = self;
    EXPECT_EQ(std::u16string(wgs.GetName()), u"WGS 1984");
    CVT::EllipsoidC copy(wgs);
    copy.SetSemiMajorAxis(1.0);
    EXPECT_EQ(wgs.GetSemiMajorAxis(), 6378137.0);
}

TEST(CvtValues, ProjectionRecordsDefaultsCloneAndOrigin) {
    CVT::RectifiedSkewedOrthoPrjParamC rso;
    // The flag starts at 1 but the scale at 0.0, unlike the Helmert records tested below, whose
    // scale starts at 1.0.
    EXPECT_EQ(rso.GetRectifyFlag(), 1);
    EXPECT_EQ(rso.GetScaleFactor(), 0.0);
    EXPECT_EQ(rso.GetType(), 10);

    CVT::TransverseMercatorXXPrjParamC xx;
    // The fields get different values, so a clone that swapped two of them would be caught.
    xx.SetFalseEasting(1);
    xx.SetZoneWidth(6);
    xx.SetExtraParam1(7);
    xx.SetExtraParam3(8);
    xx.SetExtraParam4(9);
    // Clone hands back a base pointer that the caller must delete. The cast succeeds only if the
    // full derived type was cloned, not just its base part.
    CVT::ProjectionParamC* clone = xx.Clone();
    auto* xxc = dynamic_cast<CVT::TransverseMercatorXXPrjParamC*>(clone);
    ASSERT_NE(xxc, nullptr);
    EXPECT_EQ(xxc->GetFalseEasting(), 1);
    EXPECT_EQ(xxc->GetZoneWidth(), 6);
    EXPECT_EQ(xxc->GetExtraParam1(), 7);
    EXPECT_EQ(xxc->GetExtraParam3(), 8);
    EXPECT_EQ(xxc->GetExtraParam4(), 9);
    delete clone;

    double lat, lon;
    CVT::UtmPrjParamC utm;
    // The central meridian is 6 * zone - 183 degrees, so zone 32 gives 9 degrees, or 0.15708
    // radians.
    utm.SetZoneNumber(32);
    utm.GetOrigin(lat, lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_NEAR(lon, 0.157079633, 1e-9);
    // Zone 0 is not refused; the same formula simply runs on to -183 degrees.
    utm.SetZoneNumber(0);
    utm.GetOrigin(lat, lon);
    EXPECT_NEAR(lon, -183 * kDeg, 1e-12);

    CVT::CustomizedPrjParamC cu;
    EXPECT_EQ(cu.GetCustomizedType(), 0);
    const struct {
        int32_t a, b;
    } same[] = {{8, 1}, {14, 9}, {15, 10}, {16, 11}};
    // In each row two selectors stand for the same origin. The results are compared exactly,
    // without a tolerance, so both must lead to identical numbers.
    for (auto s : same) {
        double la, lo, lb, lob;
        cu.SetCustomizedType(s.a);
        cu.GetOrigin(la, lo);
        cu.SetCustomizedType(s.b);
        cu.GetOrigin(lb, lob);
        EXPECT_EQ(la, lb);
        EXPECT_EQ(lo, lob);
    }
    // These selectors yield a zero origin. On the first pass lon still holds -183 degrees from the
    // UTM check, so the zero proves that the output is written and not left alone.
    for (int32_t sel : {0, 5, 17}) {
        cu.SetCustomizedType(sel);
        cu.GetOrigin(lat, lon);
        EXPECT_EQ(lat, 0.0);
        EXPECT_EQ(lon, 0.0);
    }
    cu.SetCustomizedType(2);
    cu.GetOrigin(lat, lon);
    EXPECT_NEAR(lat, -40.75 * kDeg, 1e-12);
    EXPECT_NEAR(lon, 172.1 * kDeg, 1e-12);
    CVT::ProjectionParamC* cuc = cu.Clone();
    EXPECT_EQ(dynamic_cast<CVT::CustomizedPrjParamC*>(cuc)->GetCustomizedType(), 2);
    delete cuc;

    CVT::MercatorPrjParamC merc;
    // Mercator takes only the longitude from its record and reports latitude 0, while Lambert
    // below reports both stored values.
    merc.SetCentralMeridian(0.3);
    merc.GetOrigin(lat, lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.3);
    CVT::LambertPrjParamC lcc;
    lcc.SetLatitudeOfOrigin(0.7);
    lcc.SetCentralMeridian(0.2);
    lcc.GetOrigin(lat, lon);
    EXPECT_EQ(lat, 0.7);
    EXPECT_EQ(lon, 0.2);
}

TEST(CvtValues, ProjectionOwnsItsRecord) {
    CVT::TransverseMercatorPrjParamC tm;
    tm.SetScaleFactor(0.9996);
    CVT::ProjectionC p(kForty, tm);
    EXPECT_EQ(std::u16string(p.GetName()), kFirst32);
    EXPECT_EQ(p.GetProjectionType(), 1);
    tm.SetScaleFactor(1.0);  // the caller's record is not the projection's
    // This pointer leads to the record inside p, not to a copy, so it shows at once whether a
    // change made elsewhere reached p.
    auto* held = dynamic_cast<CVT::TransverseMercatorPrjParamC*>(p.GetProjectionParam());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetScaleFactor(), 0.9996);

    CVT::ProjectionC copy(p);
    dynamic_cast<CVT::TransverseMercatorPrjParamC*>(copy.GetProjectionParam())->SetScaleFactor(0.5);
    EXPECT_EQ(held->GetScaleFactor(), 0.9996);

    // Removing the record turns the type to 0. The pointer held belongs to the old record and must
    // not be read from here on.
    p.SetProjectionParam(nullptr);
    EXPECT_EQ(p.GetProjectionType(), 0);
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(copy.GetProjectionType(), 1);
    // Here p has no record and must gain its own copy of the other's, recognisable by the scale of
    // 0.5 set above.
    p = copy;
    EXPECT_EQ(dynamic_cast<CVT::TransverseMercatorPrjParamC*>(p.GetProjectionParam())->GetScaleFactor(), 0.5);
}

TEST(CvtValues, TransformationRecordDefaults) {
    CVT::Helmert3dTrfParamC h3;
    EXPECT_EQ(h3.GetScaleFactor(), 1.0);
    // The height kind depends on the record type: 1 for the 3D Helmert record, 2 for the three
    // others checked here.
    EXPECT_EQ(h3.GetHeightKind(), 1);
    EXPECT_EQ(h3.GetTranslationX(), 0.0);
    EXPECT_EQ(h3.GetNoRotationCenter(), 0);
    EXPECT_EQ(h3.GetFixedParameters(), 0);
    CVT::Helmert2dTrfParamC h2;
    EXPECT_EQ(h2.GetScaleFactor(), 1.0);
    EXPECT_EQ(CVT::Approx1dTrfParamC().GetHeightKind(), 2);
    EXPECT_EQ(CVT::Hybrid3dTrfParamC().GetHeightKind(), 2);
    CVT::AffineCol3dTrfParamC a6;
    EXPECT_EQ(a6.GetHeightKind(), 2);
    EXPECT_EQ(a6.GetObservationCount(), 0);
    EXPECT_EQ(a6.GetType(), 6);
}

// Builds a pair with both usage bits set and the same residual in all three components, so the
// number r identifies the pair after copying.
CVT::ControlPointPairImplC PairWithResidual(double r) {
    CVT::ControlPointPairImplC pair;
    pair.SetUsage(3, 0);
    pair.SetResiduals(ODM::CoordinatePointC(r, r, r));
    return pair;
}

TEST(CvtValues, HybridCloneIsDeep) {
    CVT::Hybrid3dTrfParamC hy;
    CVT::Helmert2dTrfParamC part;
    part.SetTranslationX(5);
    CVT::ControlPointPairSetC pairs;
    CVT::TransformationC t1(u"part", part, pairs);
    // The hybrid record stores its own copy of t1, so a deep clone has to duplicate the record
    // nested inside that copy as well.
    hy.SetTransformation1(t1);
    CVT::TransformationParamC* clone = hy.Clone();
    auto* hc = dynamic_cast<CVT::Hybrid3dTrfParamC*>(clone);
    ASSERT_NE(hc, nullptr);
    auto* recClone = dynamic_cast<CVT::Helmert2dTrfParamImplC*>(
        hc->GetImpl()->Transformation1().GetTransformationParam());
    ASSERT_NE(recClone, nullptr);
    // If the clone shared the nested record, this 99 would replace the 5 that is read back from
    // the original.
    recClone->SetTranslationX(99);
    auto* recOrig = dynamic_cast<CVT::Helmert2dTrfParamImplC*>(
        hy.GetImpl()->Transformation1().GetTransformationParam());
    EXPECT_EQ(recOrig->GetTranslationX(), 5);
    EXPECT_EQ(hc->GetTransformation1().GetTransformationKind(), 2);
    delete clone;
}

TEST(CvtValues, TransformationRecordAndPairs) {
    CVT::ControlPointPairSetImplC set;
    for (int i = 0; i < 3; ++i) set.Add(PairWithResidual(i));
    CVT::Helmert3dTrfParamImplC rec;
    // The address of a local record is passed, and the same record is used again further down, so
    // the transformation must copy it and never delete it.
    CVT::TransformationImplC t(kForty, &rec, set);
    EXPECT_EQ(std::u16string(t.GetName()), kFirst32);
    EXPECT_EQ(t.GetTransformationKind(), 1);
    CVT::TransformationImplC copy(t);
    ASSERT_EQ(copy.GetControlPointPairCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy.GetControlPointPairSet().At(i).Residuals().m_dX, double(i));
    // Writing through At changes the stored pair itself. The original must still show 0 for its
    // first pair, which proves that the pairs were copied too.
    copy.GetControlPointPairSet().At(0).SetResiduals(ODM::CoordinatePointC(9, 9, 9));
    EXPECT_EQ(t.GetControlPointPairSet().At(0).Residuals().m_dX, 0.0);
    t.SetTransformationParam(nullptr);
    EXPECT_EQ(t.GetTransformationKind(), 0);

    // A transformation assigned the first part of its own hybrid record takes that part whole,
    // though replacing its record destroys the part.
    CVT::Hybrid3dTrfParamImplC hy;
    hy.SetTransformation1(CVT::TransformationImplC(u"part", &rec, set));
    // The outer transformation starts with no pairs, so the three counted after the assignment can
    // only have come from the part.
    CVT::TransformationImplC outer(u"outer", &hy, CVT::ControlPointPairSetImplC());
    outer = static_cast<CVT::Hybrid3dTrfParamImplC*>(outer.GetTransformationParam())->Transformation1();
    EXPECT_EQ(std::u16string(outer.GetName()), u"part");
    EXPECT_EQ(outer.GetTransformationKind(), 1);
    ASSERT_EQ(outer.GetControlPointPairCount(), 3u);
    EXPECT_EQ(outer.GetControlPointPairSet().At(2).Residuals().m_dX, 2.0);
}

TEST(CvtValues, ControlPointsAndPairs) {
    CVT::TransformationControlPointC cp;
    EXPECT_EQ(cp.GetCoordinateClass(), 50u);
    EXPECT_EQ(std::u16string(cp.GetPointId()), u"");
    cp.SetPointId(kForty);
    EXPECT_EQ(std::u16string(cp.GetPointId()), kFirst32);
    SDI::CoordinatePointC xyz(1, 2, 3);
    cp.SetCoordinates(xyz);
    EXPECT_EQ(cp.GetCoordinates().GetY(), 2.0);

    CVT::ControlPointPairC pair;
    EXPECT_EQ(pair.GetUsage(), 0u);
    EXPECT_EQ(pair.GetResiduals().GetX(), 0.0);
    // The first argument holds bits to set and the second bits to clear: 0 becomes 2, then 3 with
    // bit 1 added, and clearing bit 2 leaves 1.
    pair.SetUsage(2, 0);
    pair.SetUsage(1, 0);
    EXPECT_EQ(pair.GetUsage(), 3u);
    pair.SetUsage(0, 2);
    EXPECT_EQ(pair.GetUsage(), 1u);
    pair.SetSourcePoint(cp);
    EXPECT_EQ(pair.GetSourcePoint().GetCoordinates().GetZ(), 3.0);

    CVT::ControlPointPairSetC set;
    EXPECT_TRUE(set.IsEmpty());
    for (int i = 0; i < 5; ++i) {
        // The pair lives for one pass of the loop, so the set has to store a copy of it. The
        // residual i then also proves that the order of adding is kept.
        CVT::ControlPointPairC p;
        SDI::CoordinatePointC r(i, 0, 0);
        p.SetResiduals(r);
        set.Add(p);
    }
    EXPECT_EQ(set.Size(), 5u);
    EXPECT_EQ(set.At(0).GetResiduals().GetX(), 0.0);
    EXPECT_EQ(set.At(4).GetResiduals().GetX(), 4.0);
    CVT::ControlPointPairSetC copy(set);
    SDI::CoordinatePointC r(7, 7, 7);
    copy.At(1).SetResiduals(r);
    EXPECT_EQ(set.At(1).GetResiduals().GetX(), 1.0);
    EXPECT_EQ(copy.At(1).GetResiduals().GetX(), 7.0);
}

TEST(CvtValues, TransformationSetOwnsDeepCopies) {
    CVT::TransformationSetC set;
    EXPECT_EQ(set.GetKind(), 0u);
    // The kind and its stored code are numbered differently: a fresh set reports kind 0 but stores
    // 1.
    EXPECT_EQ(set.GetImpl()->GetStoredCode(), 1u);
    EXPECT_EQ(set.GetDistributionKind(), 0u);
    EXPECT_EQ(set.GetEllipsoid(), nullptr);
    EXPECT_EQ(set.GetProjection(), nullptr);
    set.SetName(kForty);
    EXPECT_EQ(std::u16string(set.GetName()), kFirst32);

    CVT::EllipsoidC e(u"Bessel", 6377397.155, 1 / 299.1528128);
    set.SetEllipsoid(&e);
    e.SetSemiMajorAxis(1);
    EXPECT_EQ(set.GetEllipsoid()->GetSemiMajorAxis(), 6377397.155);

    // A projection without any record still counts as present; passing null is what removes the
    // member.
    CVT::ProjectionC p;
    set.SetProjection(&p);
    EXPECT_NE(set.GetProjection(), nullptr);
    set.SetProjection(nullptr);
    EXPECT_EQ(set.GetProjection(), nullptr);

    CVT::TransformationC t1, t2, t3;
    set.SetTransformation1(&t1);
    set.SetTransformation2(&t2);
    set.SetTransformation3(&t3);
    CVT::TransformationSetC& self = set;
    // Self-assignment must not release the owned members before they are copied, or the pointers
    // checked next would be lost.
    set = self;
    ASSERT_NE(set.GetTransformation2(), nullptr);
    ASSERT_NE(set.GetEllipsoid(), nullptr);

    CVT::TransformationSetC copy(set);
    // Renaming through the getter reaches the copy's own member, so the name in the original set
    // must stay as it was.
    copy.GetTransformation2()->SetName(u"changed");
    EXPECT_EQ(std::u16string(set.GetTransformation2()->GetName()), u"");
    EXPECT_NE(copy.GetTransformation1(), set.GetTransformation1());
    EXPECT_NE(copy.GetTransformation3(), nullptr);
}

TEST(CvtValues, TransformationSetTakesItsOwnMemberAgain) {
    // Handing a set the member it already holds (through the getter's wrapper) keeps the
    // member's values; the old member is released only after the copy is made.
    CVT::TransformationSetC set;
    CVT::EllipsoidC e(u"Bessel", 6377397.155, 1 / 299.1528128);
    set.SetEllipsoid(&e);
    set.SetEllipsoid(set.GetEllipsoid());
    ASSERT_NE(set.GetEllipsoid(), nullptr);
    EXPECT_EQ(set.GetEllipsoid()->GetSemiMajorAxis(), 6377397.155);
    EXPECT_EQ(std::u16string(set.GetEllipsoid()->GetName()), u"Bessel");

    CVT::TransformationC t;
    // The name marks this one transformation, so a default-built replacement would not pass for
    // it.
    t.SetName(u"T1");
    set.SetTransformation1(&t);
    set.SetTransformation1(set.GetTransformation1());
    ASSERT_NE(set.GetTransformation1(), nullptr);
    EXPECT_EQ(std::u16string(set.GetTransformation1()->GetName()), u"T1");
}

}  // namespace
