// The job's coordinate system: the copy of a stored set (every projection type and every
// transformation kind, pairs in stored order, nested and self-referring hybrids), the geoid
// and LGRM checks against field files written by the project's own writers, the default.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "DriverTestSupport.h"
#include "MemoryJobFixture.h"
#include "GMP_CoordSysDef.h"
#include "ODM_DbCollections.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_DbParameters.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "TBX_CoordSys.h"
#include "grids/CVT_GeoidWriter.h"
#include "grids/CVT_LgrmWriter.h"
#include "projections/CVT_Ellipsoid.h"
#include "testsupport/ODM_TestStorage.h"

namespace TBX::TEST {
namespace {

using namespace ODM;

// A distinct value per field n of a parameter class of the given code.
template <class T>
T FieldValue(uint32_t code, uint32_t n) {
    // The 0.125 has an exact binary form, so a copied value can be compared with plain equality:
    // code 2, field 3 gives 203.125. One-byte fields drop the code, because code * 100 would soon
    // pass 255; field 3 gives 5 there, and 204 in a wider integer type.
    if constexpr (std::is_floating_point_v<T>) return code * 100.0 + n + 0.125;
    else if constexpr (sizeof(T) == 1) return static_cast<T>(n + 2);
    else return static_cast<T>(code * 100 + n + 1);
}

// Fills the fields in the order visitFields hands them out. The getter is not called; it only
// supplies the value type through decltype. The counter n runs on from field to field, so
// neighbouring fields of one numeric type get different values and a copy that swaps them fails
// the comparison.
template <class W>
W Filled() {
    W w;
    uint32_t n = 0;
    W::visitFields([&](const char*, auto get, auto set) {
        using T = std::remove_cvref_t<decltype((w.*get)())>;
        (w.*set)(FieldValue<T>(W::CODE, n++));
    });
    return w;
}

// --- projections --------------------------------------------------------------------------

#define TBX_EXPECT_FIELD(T, W, O) EXPECT_EQ(out->Get##W(), in.get##W()) << #W;

// Wraps the parameters in a stored projection, copies it and passes both sides to check once the
// copy has the right parameter class. Cvt cannot be deduced from a lambda, so callers write out
// both template arguments. A failed ASSERT leaves only this helper, and the caller goes on with
// the next type.
template <class Db, class Cvt>
void ExpectProjection(const Db& in, const std::function<void(const Db&, const Cvt*)>& check) {
    DbProjectionC stored(u"Proj", 0.0, 0, in);
    // The copy is handed over as a raw pointer that this test has to delete, hence the unique_ptr.
    // The out pointer below belongs to the copy and is good only while the copy lives.
    std::unique_ptr<CVT::ProjectionC> copy(copyProjection(&stored));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->GetName()), u"Proj");
    // The stored class code and the copy's type number are the same number for the types that pass
    // through here.
    EXPECT_EQ(copy->GetProjectionType(), static_cast<int32_t>(Db::CODE));
    const auto* out = dynamic_cast<const Cvt*>(copy->GetProjectionParam());
    ASSERT_NE(out, nullptr) << Db::CODE;
    check(in, out);
}

TEST(CopyProjection, EveryStoredType) {
// FIELDS is a list macro that applies TBX_EXPECT_FIELD to each of its fields. That macro uses the
// names in and out directly, so the lambda's parameters must keep those names. A stored getter
// getX is paired with GetX of the copy.
#define TBX_PROJECTION_ROW(Stem, FIELDS)                                                  \
    ExpectProjection<Db##Stem##PrjParamC, CVT::Stem##PrjParamC>(                           \
        Filled<Db##Stem##PrjParamC>(),                                                     \
        [](const Db##Stem##PrjParamC& in, const CVT::Stem##PrjParamC* out) { FIELDS(TBX_EXPECT_FIELD) });
    TBX_PROJECTION_ROW(TransverseMercator, ODM_DB_PRJ_TM)
    TBX_PROJECTION_ROW(Utm, ODM_DB_PRJ_UTM)
    TBX_PROJECTION_ROW(Lambert, ODM_DB_PRJ_LAMBERT)
    TBX_PROJECTION_ROW(Customized, ODM_DB_PRJ_CUSTOMIZED)
    TBX_PROJECTION_ROW(ObliqueMercator, ODM_DB_PRJ_OBLIQUE)
    TBX_PROJECTION_ROW(CassiniSoldner, ODM_DB_PRJ_ORIGIN)
    TBX_PROJECTION_ROW(Mercator, ODM_DB_PRJ_MERCATOR)
    TBX_PROJECTION_ROW(Lambert2, ODM_DB_PRJ_LAMBERT2)
    TBX_PROJECTION_ROW(PolarStereographic, ODM_DB_PRJ_SCALED)
    TBX_PROJECTION_ROW(DoubleStereographic, ODM_DB_PRJ_SCALED)
#undef TBX_PROJECTION_ROW
    // The rectified type takes stored parameters 15 and 67.
    ExpectProjection<DbRectifiedSkewedOrthoPrjParamC, CVT::RectifiedSkewedOrthoPrjParamC>(
        Filled<DbRectifiedSkewedOrthoPrjParamC>(),
        [](const DbRectifiedSkewedOrthoPrjParamC& in, const CVT::RectifiedSkewedOrthoPrjParamC* out) {
            // The shared list covers the origin fields; the other fields are compared by hand
            // because their getters do not all pair up by name.
            ODM_DB_PRJ_ORIGIN(TBX_EXPECT_FIELD)
            EXPECT_EQ(out->GetAngle(), in.getAngle());
            EXPECT_EQ(out->GetScaleFactor(), in.getScaleFactor());
            // The names cross over here: GetRectifyType() holds the stored oblique Mercator type,
            // while the stored getRectifyType() comes back as GetRectifyFlag(). Pairing by equal
            // names would compare the wrong fields.
            EXPECT_EQ(out->GetRectifyType(), in.getObliqueMercatorType());
            EXPECT_EQ(out->GetRectifyFlag(), in.getRectifyType());
        });
}

TEST(CopyProjection, TypesZeroAndTwelveAreUndefined) {
    for (const DbProjectionParamC* p :
         std::initializer_list<const DbProjectionParamC*>{new DbUndefinedPrjParamC,
                                                          new DbTransverseMercatorXXPrjParamC}) {
        // Takes over the object allocated in the list above, so each round frees its own
        // parameters. The stored projection is built from *p and is destroyed before them.
        std::unique_ptr<const DbProjectionParamC> owned(p);
        DbProjectionC stored(u"P", 0.0, 0, *p);
        std::unique_ptr<CVT::ProjectionC> copy(copyProjection(&stored));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetProjectionType(), 0);
    }
    // A null projection copies to null, unlike the undefined types above, which give a real object
    // of type 0.
    EXPECT_EQ(copyProjection(nullptr), nullptr);
}

// --- a job on the in-memory test storage ----------------------------------------------------

class CoordSysJobTest : public MemoryJobFixture {
protected:
    // Several callers pass a temporary as param and read the parameters back much later through
    // copyTransformation, so the stored object must not depend on param once this call has
    // returned.
    DbTransformationC* Transformation(const DbTransformationParamC& param, const char16_t* name) {
        DbTransformationC* t = DbTransformationC::create(db());
        t->setName(name);
        t->setTransformationParam(&param);
        transaction->checkpoint();
        return t;
    }
    // Ties the pair to its owner from the pair's side, through setTransformation. Nearly all
    // values derive from n, so a pair can be recognised after the copy: n = 3 gives source (3, 4,
    // 5) of class 33 and target "T3" of class 43 at (-3, 0.5, 0.25). The id has one digit, so n
    // must stay within 0 to 9.
    void AddPair(DbTransformationC* owner, uint32_t n) {
        DbControlPointPairC* pair = DbControlPointPairC::create(db());
        pair->setTransformation(DbTransformationRefC(owner));
        // Sets a bit above the low byte on purpose: the copy's usage is expected to be the low
        // byte alone, so 0x103 must come back as 3.
        pair->setStatus(0x100 + n, 0);
        DbTransformationControlPointC source(30 + n, u"S", SDI::CoordinateReferenceSystemC(),
                                             SDI::CoordinatePointC(n, n + 1.0, n + 2.0),
                                             SDI::CoordinateQualityC());
        pair->setSourcePoint(source);
        // The target is built through setters and the source through its constructor, so the copy
        // meets points made in both ways.
        DbTransformationControlPointC target;
        target.setPointId((u"T" + std::u16string(1, char16_t(u'0' + n))).c_str());
        target.setCoordinateClass(40 + n);
        target.setPoint(SDI::CoordinatePointC(-1.0 * n, 0.5, 0.25));
        pair->setTargetPoint(target);
        pair->setResiduals(SDI::CoordinatePointC(0.001 * n, 0.0, 0.0));
        transaction->checkpoint();
    }

};

// Returns null when the parameters are of another class, so the tests use it as a check of the
// kind too. The pointer belongs to t and must not be used after t is gone.
template <class Cvt>
const Cvt* ParamsOf(const CVT::TransformationC& t) {
    return dynamic_cast<const Cvt*>(t.GetTransformationParam());
}

// Stores the six transformations first and then copies them one after another into the same owner
// c. The hybrid kind refers to other transformations and has its own test further down.
TEST_F(CoordSysJobTest, EveryTransformationKind) {
    const auto h3 = Filled<DbHelmert3dTrfParamC>();
    const auto h2 = Filled<DbHelmert2dTrfParamC>();
    const auto af = Filled<DbAffine2dTrfParamC>();
    const auto a1 = Filled<DbApprox1dTrfParamC>();
    const auto col = Filled<DbAffineCol3dTrfParamC>();
    DbTransformationC* t1 = Transformation(h3, u"H3");
    DbTransformationC* t2 = Transformation(h2, u"H2");
    DbTransformationC* t3 = Transformation(af, u"AF");
    DbTransformationC* t4 = Transformation(a1, u"A1");
    DbTransformationC* t6 = Transformation(col, u"COL");
    DbTransformationC* t0 = Transformation(DbUndefinedTrfParamC(), u"U");

    std::unique_ptr<CVT::TransformationC> c(copyTransformation(t1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::u16string(c->GetName()), u"H3");
    const auto* p1 = ParamsOf<CVT::Helmert3dTrfParamC>(*c);
    ASSERT_NE(p1, nullptr);
    // The stored class has only the neutral names getParam1 and getParam2 for these two; for the
    // 3D Helmert they are the fixed parameters and the height kind, in that order.
    EXPECT_EQ(p1->GetFixedParameters(), h3.getParam1());
    EXPECT_EQ(p1->GetHeightKind(), h3.getParam2());
    EXPECT_EQ(p1->GetNoRotationCenter(), h3.getNoRotationCenter());
    EXPECT_EQ(p1->GetRotationCenterX(), h3.getRotationCenterX());
    EXPECT_EQ(p1->GetRotationCenterY(), h3.getRotationCenterY());
    EXPECT_EQ(p1->GetRotationCenterZ(), h3.getRotationCenterZ());
    EXPECT_EQ(p1->GetTranslationX(), h3.getTranslationX());
    EXPECT_EQ(p1->GetTranslationY(), h3.getTranslationY());
    EXPECT_EQ(p1->GetTranslationZ(), h3.getTranslationZ());
    EXPECT_EQ(p1->GetRotationX(), h3.getRotationX());
    EXPECT_EQ(p1->GetRotationY(), h3.getRotationY());
    EXPECT_EQ(p1->GetRotationZ(), h3.getRotationZ());
    EXPECT_EQ(p1->GetScaleFactor(), h3.getScaleFactor());

    // The reset deletes the previous copy, and with it the object p1 points to. Each block
    // therefore fetches its own parameter pointer and must not reach back to an earlier one.
    c.reset(copyTransformation(t2));
    const auto* p2 = ParamsOf<CVT::Helmert2dTrfParamC>(*c);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->GetFixedParameters(), h2.getParam1());
    EXPECT_EQ(p2->GetNoRotationCenter(), h2.getNoRotationCenter());
    EXPECT_EQ(p2->GetRotationCenterX(), h2.getRotationCenterX());
    EXPECT_EQ(p2->GetRotationCenterY(), h2.getRotationCenterY());
    EXPECT_EQ(p2->GetTranslationX(), h2.getTranslationX());
    EXPECT_EQ(p2->GetTranslationY(), h2.getTranslationY());
    EXPECT_EQ(p2->GetRotationAngle(), h2.getRotationAngle());
    EXPECT_EQ(p2->GetScaleFactor(), h2.getScaleFactor());

    c.reset(copyTransformation(t3));
    const auto* p3 = ParamsOf<CVT::Affine2dTrfParamC>(*c);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->GetOriginX(), af.getOriginX());
    EXPECT_EQ(p3->GetOriginY(), af.getOriginY());
    EXPECT_EQ(p3->GetTranslationX(), af.getTranslationX());
    EXPECT_EQ(p3->GetA11(), af.getA11());
    EXPECT_EQ(p3->GetA12(), af.getA12());
    EXPECT_EQ(p3->GetTranslationY(), af.getTranslationY());
    EXPECT_EQ(p3->GetA21(), af.getA21());
    EXPECT_EQ(p3->GetA22(), af.getA22());

    c.reset(copyTransformation(t4));
    const auto* p4 = ParamsOf<CVT::Approx1dTrfParamC>(*c);
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(p4->GetFixedParameters(), a1.getParam1());
    EXPECT_EQ(p4->GetHeightKind(), a1.getParam2());
    EXPECT_EQ(p4->GetOriginX(), a1.getOriginX());
    EXPECT_EQ(p4->GetOriginY(), a1.getOriginY());
    EXPECT_EQ(p4->GetSlopeX(), a1.getSlopeX());
    EXPECT_EQ(p4->GetSlopeY(), a1.getSlopeY());
    EXPECT_EQ(p4->GetHeightShift(), a1.getHeightShift());

    c.reset(copyTransformation(t6));
    const auto* p6 = ParamsOf<CVT::AffineCol3dTrfParamC>(*c);
    ASSERT_NE(p6, nullptr);
    // In this class the height kind sits in getParam1, not in getParam2 as for the 3D Helmert and
    // the 1D approximation.
    EXPECT_EQ(p6->GetHeightKind(), col.getParam1());
    // Both arrays must list the fields in the same order, since they are compared by index. The
    // fill values differ from field to field, so a swap in the copy shows up, and the printed
    // index tells which field it was.
    const double stored[9] = {col.getTranslationX(), col.getTranslationY(), col.getTranslationZ(),
                              col.getA11(), col.getA12(), col.getA21(), col.getA22(), col.getA31(),
                              col.getA32()};
    const double copied[9] = {p6->GetTranslationX(), p6->GetTranslationY(), p6->GetTranslationZ(),
                              p6->GetA11(), p6->GetA12(), p6->GetA21(), p6->GetA22(),
                              p6->GetA31(), p6->GetA32()};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(copied[i], stored[i]) << i;

    // Undefined parameters still give a transformation object, of kind 0; only a null argument
    // gives null.
    c.reset(copyTransformation(t0));
    EXPECT_EQ(c->GetTransformationKind(), 0);
    EXPECT_EQ(copyTransformation(nullptr), nullptr);
}

TEST_F(CoordSysJobTest, PairsInStoredOrder) {
    DbTransformationC* t = Transformation(DbHelmert2dTrfParamC(), u"T");
    // The order 3, 1, 2 is neither rising nor falling, so a copy that sorted the pairs by their
    // number or reversed them would fail.
    for (uint32_t n : {3u, 1u, 2u}) AddPair(t, n);
    std::unique_ptr<CVT::TransformationC> c(copyTransformation(t));
    const CVT::ControlPointPairSetImplC& pairs = c->GetImpl()->GetControlPointPairSet();
    // Must be a fatal check, because the loop below calls At for three indexes.
    ASSERT_EQ(pairs.Size(), 3u);
    const uint32_t order[] = {3, 1, 2};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t n = order[i];
        const CVT::ControlPointPairImplC& p = pairs.At(i);
        EXPECT_EQ(p.GetUsage(), (0x100 + n) & 0xFFu);
        EXPECT_EQ(p.Source().Coordinates(), ODM::CoordinatePointC(n, n + 1.0, n + 2.0));
        EXPECT_EQ(p.Source().GetCoordinateClass(), 30 + n);
        EXPECT_EQ(std::u16string(p.Source().GetPointId()), u"S");
        EXPECT_EQ(p.Target().Coordinates(), ODM::CoordinatePointC(-1.0 * n, 0.5, 0.25));
        EXPECT_EQ(p.Target().GetCoordinateClass(), 40 + n);
        EXPECT_EQ(std::u16string(p.Target().GetPointId()),
                  u"T" + std::u16string(1, char16_t(u'0' + n)));
        // Exact equality works although 0.001 has no exact binary form: both sides compute the
        // same product, and the copy should not alter a bit.
        EXPECT_EQ(p.Residuals(), ODM::CoordinatePointC(0.001 * n, 0.0, 0.0));
    }
}

// Builds outer -> (inner -> (pos, hgt), hgt), from the leaves upwards because a reference needs
// its target first. The height transformation is used at both levels, so being reached twice must
// not be mistaken for a loop.
TEST_F(CoordSysJobTest, HybridOfAHybridAndASelfReferringHybrid) {
    DbHelmert3dTrfParamC h3;
    h3.setTranslationX(12.5);
    DbApprox1dTrfParamC a1;
    a1.setHeightShift(0.75);
    DbTransformationC* position = Transformation(h3, u"pos");
    DbTransformationC* height = Transformation(a1, u"hgt");
    DbHybrid3dTrfParamC inner;
    inner.setTransformation1(DbTransformationRefC(position));
    inner.setTransformation2(DbTransformationRefC(height));
    inner.setParam1(3);
    DbTransformationC* innerT = Transformation(inner, u"inner");
    DbHybrid3dTrfParamC outer;
    outer.setTransformation1(DbTransformationRefC(innerT));
    outer.setTransformation2(DbTransformationRefC(height));
    DbTransformationC* outerT = Transformation(outer, u"outer");

    std::unique_ptr<CVT::TransformationC> c(copyTransformation(outerT));
    const auto* o = ParamsOf<CVT::Hybrid3dTrfParamC>(*c);
    ASSERT_NE(o, nullptr);
    // The pointer i taken below points into in1, so this local has to stay alive as long as i is
    // used. The same holds for deepest.
    const CVT::TransformationC in1 = o->GetTransformation1();
    EXPECT_EQ(std::u16string(in1.GetName()), u"inner");
    const auto* i = ParamsOf<CVT::Hybrid3dTrfParamC>(in1);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetHeightKind(), 3);
    const CVT::TransformationC deepest = i->GetTransformation1();
    ASSERT_NE(ParamsOf<CVT::Helmert3dTrfParamC>(deepest), nullptr);
    EXPECT_EQ(ParamsOf<CVT::Helmert3dTrfParamC>(deepest)->GetTranslationX(), 12.5);
    ASSERT_NE(ParamsOf<CVT::Approx1dTrfParamC>(i->GetTransformation2()), nullptr);
    EXPECT_EQ(ParamsOf<CVT::Approx1dTrfParamC>(o->GetTransformation2())->GetHeightShift(), 0.75);

    // A damaged job: a hybrid that refers to itself. The copy stops with a database error.
    DbTransformationC* self = Transformation(DbHybrid3dTrfParamC(), u"self");
    // The loop takes two steps: the transformation must exist before a parameter can refer to it.
    // It is created with an empty hybrid, which is then replaced by one whose first member is the
    // transformation itself.
    DbHybrid3dTrfParamC loop;
    loop.setTransformation1(DbTransformationRefC(self));
    self->setTransformationParam(&loop);
    transaction->checkpoint();
    try {
        // The unique_ptr frees the result should the copy return after all, and the next line then
        // reports the failure. The code is compared as well, so some other database error does not
        // pass for the expected one.
        std::unique_ptr<CVT::TransformationC> never(copyTransformation(self));
        ADD_FAILURE() << "no error";
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 30003);
    }
}

TEST_F(CoordSysJobTest, SetCopyKindsNamesAndMembers) {
    DbEllipsoidC* e = DbEllipsoidC::create(db());
    e->setName(u"GRS80");
    e->setSemiMajorAxis(6378137.0);
    e->setFlattening(1 / 298.257222101);
    DbGeoidModelC* g = DbGeoidModelC::create(db());
    g->setName(u"Geoid");
    g->setFileName("geoid.gem");
    g->setCoordinateType(3);
    g->setDatumKind(1);
    DbLGRMModelC* l = DbLGRMModelC::create(db());
    l->setName(u"Lgrm");
    l->setFileName("grid.lgr");
    l->setOriginalFileName("orig.txt");
    l->setMethod(2);
    DbProjectionC* p = DbProjectionC::create(db());
    p->setName(u"UTM");
    DbUtmPrjParamC utm;
    utm.setZoneNumber(32);
    p->setProjectionParam(utm);
    // Only the second of the three transformation places is filled. A copy that put it into
    // another place would be caught by the null checks on the first and third.
    DbTransformationC* t = Transformation(DbHelmert2dTrfParamC(), u"T2");
    DbTransformationSetC* set = DbTransformationSetC::create(db());
    set->setName(u"Job system");
    // This attribute reappears in the copy as the stored code, and the flags as the distribution
    // kind.
    set->setNumericAttribute2(7);
    set->setFlags(0x81, 0);
    set->setEllipsoid(DbEllipsoidRefC(e));
    set->setGeoidModel(DbGeoidModelRefC(g));
    set->setLGRMModel(DbLGRMModelRefC(l));
    set->setProjection(DbProjectionRefC(p));
    set->setTransformation2(DbTransformationRefC(t));
    transaction->checkpoint();

    // The copied kind is the stored kind plus one up to 8, and 0 beyond that: 0 gives 1, 3 gives
    // 4, 8 gives 9, while 9 and 200 give 0. The values 8 and 9 sit on either side of the limit.
    for (uint32_t stored : {0u, 3u, 8u, 9u, 200u}) {
        set->setKind(stored);
        // A new target for each kind, so no member left from an earlier round can satisfy the
        // checks below.
        CVT::TransformationSetC out;
        copyTransformationSet(*set, out);
        EXPECT_EQ(out.GetKind(), stored <= 8 ? stored + 1 : 0u) << stored;
        EXPECT_EQ(std::u16string(out.GetName()), u"Job system");
        EXPECT_EQ(out.GetImpl()->GetStoredCode(), 7u);
        EXPECT_EQ(out.GetImpl()->GetDistributionKind(), set->getFlags());
        ASSERT_NE(out.GetEllipsoid(), nullptr);
        EXPECT_EQ(std::u16string(out.GetEllipsoid()->GetName()), u"GRS80");
        EXPECT_EQ(out.GetEllipsoid()->GetImpl()->GetFlattening(), 1 / 298.257222101);
        ASSERT_NE(out.GetGeoidModel(), nullptr);
        EXPECT_EQ(std::string(out.GetGeoidModel()->GetImpl()->GetFileName()), "geoid.gem");
        EXPECT_EQ(out.GetGeoidModel()->GetImpl()->GetCoordinateType(), 3u);
        EXPECT_EQ(out.GetGeoidModel()->GetImpl()->GetDatumKind(), 1u);
        ASSERT_NE(out.GetLGRMModel(), nullptr);
        EXPECT_EQ(std::string(out.GetLGRMModel()->GetImpl()->GetOriginalFileName()), "orig.txt");
        EXPECT_EQ(out.GetLGRMModel()->GetImpl()->GetMethod(), 2u);
        ASSERT_NE(out.GetProjection(), nullptr);
        EXPECT_EQ(out.GetProjection()->GetProjectionType(), 2);
        EXPECT_EQ(out.GetTransformation1(), nullptr);
        ASSERT_NE(out.GetTransformation2(), nullptr);
        EXPECT_EQ(std::u16string(out.GetTransformation2()->GetName()), u"T2");
        EXPECT_EQ(out.GetTransformation3(), nullptr);
    }

    // An empty set: every member missing.
    DbTransformationSetC* empty = DbTransformationSetC::create(db());
    CVT::TransformationSetC out;
    copyTransformationSet(*empty, out);
    EXPECT_EQ(out.GetEllipsoid(), nullptr);
    EXPECT_EQ(out.GetProjection(), nullptr);
    EXPECT_EQ(out.GetGeoidModel(), nullptr);
}

// --- geoid and LGRM checks ----------------------------------------------------------------

std::string GeoidFile(const TempDirT& dir, const std::string& name, uint8_t flags,
                      const char16_t* ellipsoid) {
    // Writes a small geoid file through the project's writer. The area's numbers have to agree:
    // counted from 0 to 7 with spacing 1 there are 8 columns, and 8 rows of 8 make the count 64. A
    // null ellipsoid leaves the area without one.
    CVT::GeoidFieldFileImplC f;
    CVT::GeoidFileBodyImplC b;
    b.SetFlags(flags);
    CVT::GeoidFileAreaImplC& a = b.GetArea();
    a.maxX = a.maxY = 7;
    a.rowSpacing = a.columnSpacing = 1;
    a.representation = 4;
    a.columns = 8;
    a.count = 64;
    if (ellipsoid) {
        // This object is gone at the closing brace, before the file is written, so the area must
        // take what it needs during the SetEllipsoid call.
        const CVT::EllipsoidImplC e(ellipsoid, 6378137.0, 1 / 298.257223563);
        a.SetEllipsoid(&e);
    }
    f.SetBody(b);
    const std::string path = dir.file(name);
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void. The path is returned even when writing fails.
    EXPECT_TRUE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(path.c_str(), f, nullptr, 0));
    return path;
}

CVT::TransformationSetC WithGeoid(uint32_t datumKind, uint32_t coordinateType) {
    CVT::TransformationSetC set;
    // The constructor takes the coordinate type before the datum kind, the reverse of this
    // helper's own parameters. Both are uint32_t, so the compiler would not notice a mix-up. The
    // name "stored.gem" lets the tests see whether a check replaced it.
    const CVT::GeoidModelC model(new CVT::GeoidModelImplC(u"G", "stored.gem", coordinateType, datumKind));
    set.SetGeoidModel(&model);
    return set;
}

TEST(CheckGeoidModel, FlagsEllipsoidAndModel) {
    TempDirT dir;
    // With datum kind 0 the ellipsoid must be named "WGS 1984"; "WGS84" gives 13. There flag value
    // 1 goes with coordinate type 2, and 9 with type 3. With datum kind 1 other names pass too.
    // Flags 2 and 10 need no ellipsoid and accept type 3, while 0 and 8 are refused.
    struct RowT {
        uint8_t flags;
        const char16_t* ellipsoid;
        uint32_t datumKind, coordinateType;
        int32_t expected;
    } rows[] = {
        {1, u"WGS 1984", 0, 2, 0},  {1, u"WGS 1984", 0, 3, 13}, {9, u"WGS 1984", 0, 3, 0},
        {9, u"WGS 1984", 0, 2, 13}, {1, u"WGS84", 1, 2, 0},     {1, u"WGS84", 0, 2, 13},
        {9, u"Bessel", 1, 2, 0},    {2, nullptr, 1, 3, 0},      {2, nullptr, 1, 2, 13},
        {10, nullptr, 1, 3, 0},     {8, nullptr, 1, 3, 13},     {0, nullptr, 1, 3, 13},
    };
    int i = 0;
    for (const RowT& r : rows) {
        // Each row gets a file of its own, g0.gem, g1.gem and so on, so no row can read what
        // another one wrote.
        const std::string path =
            GeoidFile(dir, "g" + std::to_string(i++) + ".gem", r.flags, r.ellipsoid);
        CVT::TransformationSetC set = WithGeoid(r.datumKind, r.coordinateType);
        bool useDefaults = false;
        EXPECT_EQ(checkGeoidModel(set, path.c_str(), useDefaults), r.expected)
            << int(r.flags) << " " << r.datumKind << r.coordinateType;
        EXPECT_FALSE(useDefaults);
        // A check that succeeds puts the file's path into the model; one that fails must leave the
        // stored name as it was.
        const std::string name = set.GetGeoidModel()->GetImpl()->GetFileName();
        EXPECT_EQ(name, r.expected == 0 ? path : "stored.gem");
    }
    // The folder of the file went to the geometry library's definition.
    GMP::RefPtrC<GMP::CoordSysDefI> def;
    // The definition is fetched from the library and not from the set, so the folder is state kept
    // outside the objects passed to the check. It is expected with a closing slash.
    ASSERT_EQ(GMP::GetCoordSysDef(def), 0);
    char folder[260] = {};
    ASSERT_EQ(def->GetGeoidFolder(folder, sizeof folder), 0);
    EXPECT_EQ(std::string(folder), dir.path + "/");
}

TEST(CheckGeoidModel, MissingModelFileOrLocation) {
    TempDirT dir;
    bool useDefaults = false;
    CVT::TransformationSetC none;
    // Without a model an empty location is fine, but naming a file for a model that does not exist
    // gives 13.
    EXPECT_EQ(checkGeoidModel(none, "", useDefaults), 0);
    EXPECT_EQ(checkGeoidModel(none, dir.file("x.gem").c_str(), useDefaults), 13);
    CVT::TransformationSetC set = WithGeoid(1, 3);
    EXPECT_EQ(checkGeoidModel(set, dir.file("missing.gem").c_str(), useDefaults), 13);
    WriteFile(dir.file("junk.gem"), "not a geoid file at all");
    EXPECT_EQ(checkGeoidModel(set, dir.file("junk.gem").c_str(), useDefaults), 13);
    // Makes the whole path 256 characters long whatever the folder is: with a folder of 20
    // characters that is 20 + 1 + 235. The folder itself must not exceed 255 characters, or the
    // unsigned subtraction wraps round.
    const std::string longName = dir.path + "/" + std::string(255 - dir.path.size(), 'g');
    EXPECT_EQ(longName.size(), 256u);
    EXPECT_EQ(checkGeoidModel(set, longName.c_str(), useDefaults), 13);
    // The same flag went through the failing calls above, and none of them may leave it set.
    EXPECT_FALSE(useDefaults);
    // A model without a location: the default system, no file read.
    EXPECT_EQ(checkGeoidModel(set, "", useDefaults), 0);
    EXPECT_TRUE(useDefaults);
}

std::string LgrmFile(const TempDirT& dir, const std::string& name, uint8_t methodFlags) {
    CVT::LgrmFieldFileImplC f;
    CVT::LgrmFileBodyImplC& h = f.GetBody();
    h.method = methodFlags;
    h.interpolationKind = 2;
    h.area.max1 = 1.0, h.area.max2 = 1.0;
    h.area.sp1 = h.area.sp2 = 1;
    // Two rows and two columns match a maximum of 1 with spacing 1. Three components need three
    // base values, which is why the vector is resized to 3 before the loop fills it.
    h.area.rows = 2, h.area.columns = 2, h.area.components = 3;
    h.baseValues.resize(3);
    for (auto& b : h.baseValues) b.type = 8, b.base = 8.0;
    const std::string path = dir.file(name);
    EXPECT_TRUE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(path.c_str(), f, nullptr, 0));
    return path;
}

CVT::TransformationSetC WithLgrm(uint32_t method) {
    CVT::TransformationSetC set;
    const CVT::LGRMModelC model(new CVT::LGRMModelImplC(u"L", "stored.lgr", "o", method));
    set.SetLGRMModel(&model);
    return set;
}

TEST(CheckLgrmModel, MethodFlagsAndFiles) {
    TempDirT dir;
    // The file's method byte is 6, that is 2 + 4, and of the model methods 0 to 5 only 2 and 3 are
    // accepted. This fits one bit per method, 1 << (method - 1).
    const std::string path = LgrmFile(dir, "six.lgr", 6);
    for (uint32_t method : {0u, 1u, 2u, 3u, 4u, 5u}) {
        CVT::TransformationSetC set = WithLgrm(method);
        bool useDefaults = false;
        const int32_t expected = method == 2 || method == 3 ? 0 : 14;
        EXPECT_EQ(checkLgrmModel(set, path.c_str(), useDefaults), expected) << method;
        EXPECT_EQ(std::string(set.GetLGRMModel()->GetImpl()->GetFileName()),
                  expected == 0 ? path : "stored.lgr");
    }
    bool useDefaults = false;
    // Method 2 fits the good file, so the next two failures come from the files and not from the
    // method.
    CVT::TransformationSetC set = WithLgrm(2);
    EXPECT_EQ(checkLgrmModel(set, dir.file("missing.lgr").c_str(), useDefaults), 14);
    WriteFile(dir.file("junk.lgr"), std::string(500, 'x'));
    EXPECT_EQ(checkLgrmModel(set, dir.file("junk.lgr").c_str(), useDefaults), 14);
    CVT::TransformationSetC none;
    // Here the file is good but the set has no model, which gives 14; with a null location there
    // is nothing to check and the result is 0.
    EXPECT_EQ(checkLgrmModel(none, path.c_str(), useDefaults), 14);
    EXPECT_EQ(checkLgrmModel(none, nullptr, useDefaults), 0);
    EXPECT_FALSE(useDefaults);
    EXPECT_EQ(checkLgrmModel(set, "", useDefaults), 0);
    EXPECT_TRUE(useDefaults);
}

TEST(DefaultTransformationSet, Members) {
    // Starts from a set that already has a geoid model, so the null check below proves that the
    // default removes it.
    CVT::TransformationSetC set = WithGeoid(0, 2);
    setDefaultTransformationSet(set);
    // Kind 1 is also what copyTransformationSet makes of a stored kind 0.
    EXPECT_EQ(set.GetKind(), 1u);
    EXPECT_EQ(std::u16string(set.GetName()), u"<None>");
    ASSERT_NE(set.GetEllipsoid(), nullptr);
    EXPECT_EQ(std::u16string(set.GetEllipsoid()->GetName()), u"WGS84");
    EXPECT_EQ(set.GetEllipsoid()->GetImpl()->GetSemiMajorAxis(), 6378137.0);
    // The literal is 1 / 298.257223563 as a double, compared bit for bit.
    EXPECT_EQ(set.GetEllipsoid()->GetImpl()->GetFlattening(), 0.0033528106647474805);
    EXPECT_EQ(set.GetGeoidModel(), nullptr);
    EXPECT_EQ(set.GetLGRMModel(), nullptr);
    EXPECT_EQ(set.GetProjection(), nullptr);
    EXPECT_EQ(set.GetTransformation1(), nullptr);
}

TEST(FieldFileNames, PlainNamesOnly) {
    EXPECT_TRUE(isPlainFieldFileName("geoid.gem"));
    // The backslash counts as a separator on every platform, and the empty name and both dot
    // entries are refused although they contain no separator.
    for (const char* bad : {"", ".", "..", "../x.gem", "a/b.gem", "a\\b.gem", "/abs.gem"})
        EXPECT_FALSE(isPlainFieldFileName(bad)) << bad;
}

}  // namespace
}  // namespace TBX::TEST
