// Ellipsoid, geoid-model, LGRM-model and projection wrappers and the projection parameters,
// through commit and reopen of a job.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"

namespace ODM::TEST {
namespace {

using CoordinateSystemTest = ApiJobFixture;

// A distinct value for field number n of a parameter class (none is a default).
template <class T>
T fieldValue(uint32_t code, uint32_t n) {
    // For code 8 and field 3 this gives 803.125 for a floating type, 5 for a one-byte type and 804
    // for other types. An eighth is exact in binary, so the values can be compared with ==.
    // One-byte values leave out the code, because the hundreds would not fit.
    if constexpr (std::is_floating_point_v<T>) return code * 100.0 + n + 0.125;
    else if constexpr (sizeof(T) == 1) return static_cast<T>(n + 2);  // RectifyType: not 1
    else return static_cast<T>(code * 100 + n + 1);
}

// Sets every field of a new parameter wrapper of class W to its distinct value.
template <class W>
std::unique_ptr<W> filledParam() {
    // visitFields hands over each field's name, getter and setter. The getter's return type picks
    // the fieldValue branch, and n counts the fields in visiting order, which wrongFields must
    // repeat exactly.
    auto w = std::make_unique<W>();
    uint32_t n = 0;
    W::visitFields([&](const char*, auto get, auto set) {
        using T = std::remove_cvref_t<decltype(((*w).*get)())>;
        ((*w).*set)(fieldValue<T>(W::CODE, n++));
    });
    return w;
}

// The names of the fields whose values differ from the distinct ones.
template <class W, class Base>
std::string wrongFields(const Base* base) {
    // Returns an empty string when every field is right, otherwise the wrong names, each followed
    // by a space. A null pointer or a wrapper of another class fails the cast and gives a text
    // such as "<not a 8>" instead.
    const auto* w = dynamic_cast<const W*>(base);
    if (!w) return "<not a " + std::to_string(W::CODE) + ">";
    std::string wrong;
    uint32_t n = 0;
    W::visitFields([&](const char* name, auto get, auto) {
        using T = std::remove_cvref_t<decltype(((*w).*get)())>;
        // Since neighbouring fields expect different values, two fields swapped on the way to
        // storage show up here by name.
        if (((*w).*get)() != fieldValue<T>(W::CODE, n)) wrong += std::string(name) + " ";
        ++n;
    });
    return wrong;
}

TEST_F(CoordinateSystemTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbEllipsoidC* e = DbEllipsoidC::create(database());
    // The name of 32 characters and the file name of 240 below are the longest accepted; one more
    // raises 20027 in LimitsMasksAndErrors.
    e->setName(std::u16string(32, u'e').c_str());
    e->setSemiMajorAxis(6378137.0);
    e->setFlattening(1 / 298.257223563);
    e->setThirdValue(-3.5);
    e->setFlag(0x81, 0);
    DbGeoidModelC* g = DbGeoidModelC::create(database());
    g->setName(u"Geoid");
    g->setFileName(std::string(240, 'g').c_str());
    g->setCoordinateType(7);
    g->setDatumKind(5);
    g->setValue(0.25);
    DbLGRMModelC* l = DbLGRMModelC::create(database());
    l->setName(u"LGRM");
    l->setFileName("grid.lgr");
    l->setOriginalFileName("original.txt");
    l->setMethod(3);
    l->setValue(-1.75);
    DbProjectionC* p = DbProjectionC::create(database());
    p->setName(u"Projection");
    p->setValue(2.5);
    // The first argument sets bits and the second clears them: 0x3C without 0x04 leaves 0x38,
    // which is read back after the reopen.
    p->setStatus(0x3C, 0x04);
    checkpoint();
    // References are taken before the commit, because the objects are reached through them, not
    // through the raw pointers, once the job has been reopened.
    const DbEllipsoidRefC er(e);
    const DbGeoidModelRefC gr(g);
    const DbLGRMModelRefC lr(l);
    const DbProjectionRefC pr(p);
    commit();
    reopen();

    begin();
    EXPECT_EQ(std::u16string(er->getName()), std::u16string(32, u'e'));
    EXPECT_EQ(er->getSemiMajorAxis(), 6378137.0);
    // Compared exactly, not within a tolerance: the double must come back unrounded.
    EXPECT_EQ(er->getFlattening(), 1 / 298.257223563);
    EXPECT_EQ(er->getThirdValue(), -3.5);
    EXPECT_EQ(er->getFlag(), 0x81u);
    EXPECT_EQ(std::u16string(gr->getName()), u"Geoid");
    EXPECT_EQ(std::string(gr->getFileName()), std::string(240, 'g'));
    EXPECT_EQ(gr->getCoordinateType(), 7u);
    EXPECT_EQ(gr->getDatumKind(), 5u);
    EXPECT_EQ(gr->getValue(), 0.25);
    EXPECT_EQ(std::u16string(lr->getName()), u"LGRM");
    EXPECT_EQ(std::string(lr->getFileName()), "grid.lgr");
    EXPECT_EQ(std::string(lr->getOriginalFileName()), "original.txt");
    EXPECT_EQ(lr->getMethod(), 3u);
    EXPECT_EQ(lr->getValue(), -1.75);
    EXPECT_EQ(std::u16string(pr->getName()), u"Projection");
    EXPECT_EQ(pr->getValue(), 2.5);
    EXPECT_EQ(pr->getStatus(), 0x38u);
    // No parameters were ever set, so the projection answers type 0 and a wrapper of the undefined
    // class rather than null.
    EXPECT_EQ(pr->getProjectionType(), 0u);
    EXPECT_NE(dynamic_cast<DbUndefinedPrjParamC*>(pr->getProjectionParam()), nullptr);
    commit();
}

// The parameters of a projection or a transformation, alike.
uint32_t kindOf(const DbProjectionC& p) { return p.getProjectionType(); }
uint32_t kindOf(const DbTransformationC& t) { return t.getTransformationKind(); }
// The two owners return unrelated parameter bases; wrongFields takes the base as a template
// argument and so accepts both.
const DbProjectionParamC* paramOf(const DbProjectionC& p) { return p.getProjectionParam(); }
const DbTransformationParamC* paramOf(const DbTransformationC& t) { return t.getTransformationParam(); }
void setParam(DbProjectionC& p, const DbProjectionParamC& v) { p.setProjectionParam(v); }
// The transformation's setter takes a pointer and the projection's a reference; these overloads
// hide the difference from storeAndCheckParam.
void setParam(DbTransformationC& t, const DbTransformationParamC& v) { t.setTransformationParam(&v); }

// Every field set to its distinct value, stored with the owner, read back after reopen.
template <class Owner, class W>
void storeAndCheckParam(ApiJobFixture& f) {
    // Runs its own transactions, one to store and one to read, so the caller must have none open.
    // Owner is the projection or transformation class, W the parameter wrapper to test.
    f.begin();
    Owner* owner = Owner::create(f.database());
    const std::unique_ptr<W> param = filledParam<W>();
    setParam(*owner, *param);
    EXPECT_EQ(param->getType(), W::CODE);  // the given wrapper is untouched, still the caller's
    f.checkpoint();
    // The reference carries the owner's identity over the reopen; the owner pointer is not used
    // again after this line.
    const typename Owner::RefC ref(owner);
    f.commit();
    f.reopen();
    f.begin();
    EXPECT_EQ(kindOf(*ref.operator->()), W::CODE);
    EXPECT_EQ(paramOf(*ref.operator->())->getType(), W::CODE);
    // One test runs through all classes of a list, so the class code is added to the message to
    // tell which one failed.
    EXPECT_EQ(wrongFields<W>(paramOf(*ref.operator->())), "") << W::CODE;
    f.commit();
}

TEST_F(CoordinateSystemTest, EveryFieldOfEveryParameterClassIsStored) {
// The list macro expands this once per parameter class. Only K is used here, to form the wrapper's
// name, so a class added to the list is tested without a change in this place.
#define ODM_TEST_PARAM(code, K, fields, extra) storeAndCheckParam<DbProjectionC, Db##K##PrjParamC>(*this);
    ODM_DB_PROJECTION_PARAMS(ODM_TEST_PARAM)
#undef ODM_TEST_PARAM
}

// The wrapper's names map onto the object's fields by meaning: Param7 to Param10 are the
// object's further values 1 to 4 although the wrapper declares Param9 first.
TEST(ProjectionParamTest, FieldsMapByMeaning) {
    // Four different values, so that a setter wired to the wrong further value is seen at once.
    DbTransverseMercatorXXPrjParamC xx;
    xx.setParam7(7.0);
    xx.setParam8(8.0);
    xx.setParam9(9.0);
    xx.setParam10(10.0);
    EXPECT_EQ(xx.GetImpl()->getFurtherValue1(), 7.0);
    EXPECT_EQ(xx.GetImpl()->getFurtherValue2(), 8.0);
    EXPECT_EQ(xx.GetImpl()->getFurtherValue3(), 9.0);
    EXPECT_EQ(xx.GetImpl()->getFurtherValue4(), 10.0);
    DbObliqueMercatorPrjParamC oblique;
    oblique.setObliqueMercatorType(1);
    EXPECT_EQ(oblique.GetImpl()->getVariant(), 1);
    // The visiting order is fixed here too: Param9 comes before Param7. filledParam and
    // wrongFields number their values by this order, not by the digits in the names.
    std::vector<std::string> names;
    DbTransverseMercatorXXPrjParamC::visitFields([&](const char* name, auto, auto) { names.push_back(name); });
    EXPECT_EQ(names, (std::vector<std::string>{"FalseEasting", "FalseNorthing", "LatitudeOfOrigin",
                                               "CentralMeridian", "ScaleFactor", "ZoneWidth", "Param9",
                                               "Param7", "Param8", "Param10"}));
}

TEST_F(CoordinateSystemTest, ParameterWrappers) {
    DbRectifiedSkewedOrthoPrjParamC rso;
    // The default of 1 is why fieldValue starts its one-byte values at 2; a field that was never
    // stored could otherwise pass as correct.
    EXPECT_EQ(rso.getRectifyType(), 1);
    EXPECT_EQ(rso.getScaleFactor(), 0.0);
    DbUtmPrjParamC utm;
    // UTM has 60 zones, yet 65 is kept as given: the setter makes no range check.
    utm.setZoneNumber(65);
    EXPECT_EQ(utm.getZoneNumber(), 65);

    auto lambert2 = filledParam<DbLambert2PrjParamC>();
    std::unique_ptr<DbProjectionParamC> clone(lambert2->Clone());
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *clone;
        EXPECT_EQ(typeid(held), typeid(DbLambert2PrjParamC));
    }
    EXPECT_EQ(clone->getType(), 8u);
    EXPECT_EQ(wrongFields<DbLambert2PrjParamC>(clone.get()), "");
    // Destroying the clone must leave the source's fields intact, which shows that the two do not
    // share one parameter object.
    clone.reset();
    EXPECT_EQ(wrongFields<DbLambert2PrjParamC>(lambert2.get()), "");

    // A wrapper over another class's parameters answers its type, raises on its fields.
    DbLambertPrjParamC lambert;
    DbProjectionC projection(u"P", 0.0, 0, lambert);
    DbProjectionParamC* held = projection.getProjectionParam();
    // Asking twice gives the same pointer: the projection holds one wrapper and does not make a
    // new one for each call.
    EXPECT_EQ(held, projection.getProjectionParam());
    // The cast picks the constructor that takes a parameter object; passing null makes a wrapper
    // with nothing behind it, which SetImpl then fills with an object of another class. The type 3
    // comes from that object and not from the wrapper's own class.
    DbTransverseMercatorPrjParamC tm(static_cast<TransverseMercatorPrjParamC*>(nullptr));
    tm.SetImpl(new LambertPrjParamC());
    EXPECT_EQ(tm.getType(), 3u);
    EXPECT_EQ(codeOf([&] { tm.getFalseEasting(); }), 20003);
    EXPECT_EQ(codeOf([&] { tm.setScaleFactor(1.0); }), 20003);
    DbTransverseMercatorPrjParamC empty(static_cast<TransverseMercatorPrjParamC*>(nullptr));
    // A wrapper with no object behind it cannot be handed to a projection: the constructor raises
    // 20003.
    EXPECT_EQ(codeOf([&] { DbProjectionC p(u"P", 0.0, 0, empty); }), 20003);

    // UTM through the projection; the caller's wrapper stays its own.
    DbUtmPrjParamC zone32;
    zone32.setZoneNumber(32);
    zone32.setHemisphere(1);
    projection.setProjectionParam(zone32);
    // Changed only after it was handed over: the projection must still read 32, since it took a
    // copy.
    zone32.setZoneNumber(33);
    EXPECT_EQ(projection.getProjectionType(), 2u);
    // Fetched anew, because the change from Lambert to UTM parameters needs a wrapper of another
    // class; the pointer in held belongs to the old parameters.
    auto* stored = dynamic_cast<DbUtmPrjParamC*>(projection.getProjectionParam());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getZoneNumber(), 32);
    EXPECT_EQ(stored->getHemisphere(), 1);
    // The projection's own wrapper may be passed back (a clone is taken before the old goes).
    stored->setZoneNumber(31);
    projection.setProjectionParam(*stored);
    EXPECT_EQ(dynamic_cast<DbUtmPrjParamC*>(projection.getProjectionParam())->getZoneNumber(), 31);
}

TEST_F(CoordinateSystemTest, ChangesThroughTheHeldParameterWrapperAreNotMarked) {
    // Three rounds show when a parameter change is stored: alone through the held wrapper it is
    // lost and 0.0 is read back, together with another setter it is kept as 500000.0, and through
    // setProjectionParam it is kept by itself as 1.5.
    begin();
    DbProjectionC* p = DbProjectionC::create(database());
    p->setProjectionParam(DbTransverseMercatorPrjParamC());
    checkpoint();
    const DbProjectionRefC ref(p);
    commit();

    begin();
    auto* tm = dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam());
    ASSERT_NE(tm, nullptr);
    tm->setFalseEasting(500000.0);
    // Read back through the projection: the change has reached the object in memory, although the
    // state checked next is still clean.
    EXPECT_EQ(dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam())->getFalseEasting(),
              500000.0);
    EXPECT_EQ(ref->GetImpl()->getState(), d_ObjectC::STATE_CLEAN);
    commit();  // nothing marked: nothing written
    begin();
    EXPECT_EQ(dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam())->getFalseEasting(), 0.0);
    // The wrapper is fetched again in this transaction and the change repeated, since the first
    // one was not written.
    tm = dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam());
    tm->setFalseEasting(500000.0);
    ref->setValue(1.0);  // another change: the parameter change goes along
    commit();
    begin();
    EXPECT_EQ(dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam())->getFalseEasting(),
              500000.0);
    // The durable way.
    DbTransverseMercatorPrjParamC fresh;
    fresh.setFalseEasting(1.5);
    ref->setProjectionParam(fresh);
    commit();
    begin();
    EXPECT_EQ(dynamic_cast<DbTransverseMercatorPrjParamC*>(ref->getProjectionParam())->getFalseEasting(), 1.5);
    commit();
}

TEST_F(CoordinateSystemTest, LimitsMasksAndErrors) {
    DbEllipsoidC e(u"E", 1.0, 0.5, 0.0, uint8_t(0));
    // The length is checked before anything is changed, so the old name is still there after the
    // error; the constructor applies the same limit.
    EXPECT_EQ(codeOf([&] { e.setName(std::u16string(33, u'x').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(e.getName()), u"E");
    EXPECT_EQ(codeOf([&] { DbEllipsoidC bad(std::u16string(33, u'x').c_str(), 1.0, 0.5, 0.0, uint8_t(0)); }), 20027);
    // Bits are set first and cleared afterwards, so after = (before | set) & ~clear. In the first
    // row 0x01 is both set and cleared, and clearing wins: the result is 0x00.
    const struct {
        uint8_t before, set, clear;
        uint32_t after;
    } masks[] = {{0x01, 0x01, 0x01, 0x00}, {0x00, 0x81, 0x00, 0x81}, {0xFF, 0x00, 0xFF, 0x00}};
    for (const auto& m : masks) {
        DbEllipsoidC x(u"M", 0.0, 0.0, 0.0, m.before);
        x.setFlag(m.set, m.clear);
        EXPECT_EQ(x.getFlag(), m.after);
    }
    DbGeoidModelC g;
    g.setFileName(std::string(240, 'f').c_str());
    // File names end at 240 bytes; the longer one is refused as a whole and not cut, so the length
    // read afterwards is still 240.
    EXPECT_EQ(codeOf([&] { g.setFileName(std::string(241, 'f').c_str()); }), 20027);
    EXPECT_EQ(std::string(g.getFileName()).size(), 240u);
    DbLGRMModelC l;
    EXPECT_EQ(codeOf([&] { l.setOriginalFileName(std::string(241, 'f').c_str()); }), 20027);
    l.setName(std::u16string(32, u'n').c_str());
    DbProjectionC p;
    EXPECT_EQ(codeOf([&] { p.setName(std::u16string(33, u'p').c_str()); }), 20027);

    // Objects can be made with a constructor at any time, as above, but create needs an open
    // transaction and otherwise raises 20047.
    EXPECT_EQ(codeOf([&] { DbEllipsoidC::create(database()); }), 20047);
    begin();
    DbEllipsoidC* stored = DbEllipsoidC::create(database());
    checkpoint();
    const DbRefAnyC any(stored);
    // The untyped reference accepts an ellipsoid, but turning it into a reference to another class
    // is checked and raises 20005.
    EXPECT_EQ(codeOf([&] { DbGeoidModelRefC wrong(any); }), 20005);
    const uint32_t key = stored->getObjectKey();
    commit();
    // A setter on a stored object outside a transaction.
    DbHandleHoldC handle(database().getDbHandle(), true);
    // Built by hand with the key of the stored ellipsoid, so that the wrapper works on an object
    // with an identity while no transaction is open. Its values are those given here, not the
    // stored ones.
    auto* loaded = new EllipsoidC(ObjectIdC(handle.get(), 12, key), u"S", 1.0, 0.0, 0.0, 0);
    DbEllipsoidC* w = new DbEllipsoidC(loaded);
    EXPECT_EQ(codeOf([&] { w->setSemiMajorAxis(2.0); }), 20047);
    // The refused setter must not have touched the value, and reading needs no transaction.
    EXPECT_EQ(w->getSemiMajorAxis(), 1.0);
    // The wrapper goes first and the object is destroyed separately after it, so the wrapper never
    // refers to a dead object.
    delete w;
    d_ObjectC::destroy(loaded);
    database().close();
    begin();
    // A transaction can be begun with the database closed, so the error is 30018 here and not the
    // 20047 of a missing transaction.
    EXPECT_EQ(codeOf([&] { DbProjectionC::create(database()); }), 30018);
    abort();
}

TEST_F(CoordinateSystemTest, AssignmentCopiesValuesNotIdentity) {
    begin();
    DbEllipsoidC* a = DbEllipsoidC::create(database());
    DbEllipsoidC* b = DbEllipsoidC::create(database());
    checkpoint();
    const DbEllipsoidRefC ar(a), br(b);
    commit();
    begin();
    // Made with the constructor and not with create, so it is a plain value source that is not
    // stored in the job.
    DbEllipsoidC source(u"Src", 7.0, 0.1, 0.0, uint8_t(3));
    *ar.operator->() = source;
    *br.operator->() = *ar.operator->();
    EXPECT_EQ(br->getSemiMajorAxis(), 7.0);
    EXPECT_NE(br->getObjectKey(), ar->getObjectKey());
    // Assignment changes the values in memory but does not mark the object as modified: its state
    // stays clean, as with changes through a held parameter wrapper.
    EXPECT_EQ(br->GetImpl()->getState(), d_ObjectC::STATE_CLEAN);
    std::unique_ptr<DbEllipsoidC> copy(ar->clone());
    // A clone takes over the values but no identity, which shows as key 0.
    EXPECT_EQ(copy->getObjectKey(), 0u);
    EXPECT_EQ(std::u16string(copy->getName()), u"Src");
    commit();
}

TEST_F(CoordinateSystemTest, WrappersKeptPastCommitAndDatabase) {
    std::unique_ptr<DbProjectionC> copy;
    std::unique_ptr<DbProjectionParamC> param;
    begin();
    DbProjectionC* p = DbProjectionC::create(database());
    p->setProjectionParam(DbMercatorPrjParamC());
    // Both copies are taken while the transaction is open and are owned by the test; they must
    // answer without the projection, the commit or the database they came from.
    copy.reset(p->clone());
    param.reset(p->getProjectionParam()->Clone());
    commit();
    dropDatabase();
    EXPECT_EQ(copy->getProjectionType(), 7u);
    EXPECT_EQ(param->getType(), 7u);
}

// ---------------------------------------------------------------------------------------
// Transformations

TEST_F(CoordinateSystemTest, EveryFieldOfEveryTransformationParameterIsStored) {
// The same check as for projections, expanded over the list of transformation parameter classes.
#define ODM_TEST_TRF_PARAM(code, K, fields, extra) storeAndCheckParam<DbTransformationC, Db##K##TrfParamC>(*this);
    ODM_DB_TRANSFORMATION_PARAMS(ODM_TEST_TRF_PARAM)
#undef ODM_TEST_TRF_PARAM
}

TEST(TransformationParamTest, DefaultsWidthsAndMapping) {
    EXPECT_EQ(DbHelmert3dTrfParamC().getParam2(), 1);
    // The scale factor starts at 0.0 and not at a neutral 1.0, so a caller who wants no scaling
    // has to set it.
    EXPECT_EQ(DbHelmert3dTrfParamC().getScaleFactor(), 0.0);
    EXPECT_EQ(DbHelmert2dTrfParamC().getScaleFactor(), 0.0);
    EXPECT_EQ(DbApprox1dTrfParamC().getParam2(), 2);
    EXPECT_EQ(DbHybrid3dTrfParamC().getParam1(), 2);
    EXPECT_EQ(DbAffineCol3dTrfParamC().getParam1(), 2);
    DbHelmert3dTrfParamC h;
    // The largest 16-bit value: a signed field would give back -1 instead of 65535.
    h.setParam1(0xFFFF);
    EXPECT_EQ(h.getParam1(), 0xFFFF);
    // Rotation before translation in the interface, translation first in the object: by name.
    h.setRotationX(1.0);
    h.setTranslationX(2.0);
    h.setScaleFactor(3.0);
    h.setNoRotationCenter(1);
    EXPECT_EQ(h.GetImpl()->getRotationX(), 1.0);
    EXPECT_EQ(h.GetImpl()->getTranslationX(), 2.0);
    EXPECT_EQ(h.GetImpl()->getScale(), 3.0);
    EXPECT_EQ(h.GetImpl()->getWithoutCentre(), 1u);
    DbHelmert2dTrfParamC h2;
    h2.setRotationAngle(0.5);
    EXPECT_EQ(h2.GetImpl()->getRotation(), 0.5);
    DbAffine2dTrfParamC a;
    a.setTranslationY(4.0);
    // In the affine classes the object names its coefficients differently: the Y translation of
    // the interface is B0 there.
    EXPECT_EQ(a.GetImpl()->getB0(), 4.0);
    std::unique_ptr<DbTransformationParamC> clone(h.Clone());
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *clone;
        EXPECT_EQ(typeid(held), typeid(DbHelmert3dTrfParamC));
    }
    EXPECT_EQ(clone->getType(), 1u);
    DbApprox1dTrfParamC wrongClass(static_cast<Approx1dTrfParamC*>(nullptr));
    // A Helmert object under an Approx1d wrapper: the type comes from the object and is 2, while a
    // field getter finds the wrong class and raises 20003.
    wrongClass.SetImpl(new Helmert2dTrfParamC());
    EXPECT_EQ(wrongClass.getType(), 2u);
    EXPECT_EQ(codeOf([&] { wrongClass.getSlopeX(); }), 20003);
}

TEST_F(CoordinateSystemTest, TransformationNamesHybridsAndDatabases) {
    DbTransformationC t;
    t.setName(std::u16string(40, u'n').c_str());
    // Too long a name is shortened here and not refused as for the ellipsoid: 29 characters and
    // three dots make 32.
    EXPECT_EQ(std::u16string(t.getName()), std::u16string(29, u'n') + u"...");
    t.setTransformationParam(nullptr);  // nothing
    EXPECT_EQ(t.getTransformationKind(), 0u);

    // A second database, needed to see that stored parameters may only refer to transformations of
    // their owner's database.
    TestDbC other("OTHER");
    begin();
    DbTransformationC* here = DbTransformationC::create(database());
    DbTransformationC* there = DbTransformationC::create(*other.database);
    DbTransformationC* local = DbTransformationC::create(database());
    DbHelmert2dTrfParamC position;
    position.setTranslationX(10.0);
    local->setTransformationParam(&position);
    checkpoint();
    DbHybrid3dTrfParamC hybrid;
    hybrid.setTransformation1(DbTransformationRefC(there));
    // The parameter wrapper itself accepts the foreign reference; the check comes when it is set
    // on a stored transformation, with 20015.
    EXPECT_EQ(hybrid.getTransformation1().getObjectKey(), there->getObjectKey());
    EXPECT_EQ(codeOf([&] { here->setTransformationParam(&hybrid); }), 20015);
    EXPECT_EQ(here->getTransformationKind(), 0u);  // the old parameters stay
    EXPECT_EQ(codeOf([&] { DbTransformationC v(u"V", 0.0, 0, hybrid); }), 0);  // transient: no test
    hybrid.setTransformation1(DbTransformationRefC(local));
    here->setTransformationParam(&hybrid);
    EXPECT_EQ(here->getTransformationKind(), 5u);
    // The held wrapper may be passed back; the hybrid's references read back through it.
    auto* held = dynamic_cast<DbHybrid3dTrfParamC*>(here->getTransformationParam());
    ASSERT_NE(held, nullptr);
    // Read through the held reference, the referred transformation answers kind 2, the Helmert
    // parameters it was given above.
    EXPECT_EQ(held->getTransformation1()->getTransformationKind(), 2u);
    here->setTransformationParam(held);
    EXPECT_EQ(dynamic_cast<DbHybrid3dTrfParamC*>(here->getTransformationParam())->getTransformation1().getObjectKey(),
              local->getObjectKey());
    // A copy into the other database clears the references that name this one.
    DbTransformationC* copied = DbTransformationC::create(*other.database, *here);
    auto* copiedParam = dynamic_cast<DbHybrid3dTrfParamC*>(copied->getTransformationParam());
    ASSERT_NE(copiedParam, nullptr);
    EXPECT_TRUE(copiedParam->getTransformation1().is_null());
    abort();
}

// ---------------------------------------------------------------------------------------
// Transformation sets and control-point pairs

DbControlPointPairC* makePair(d_DatabaseC& db, DbTransformationC* owner, uint32_t n) {
    // Creates a pair that belongs to owner through its transformation reference, which is how the
    // owner's pair set finds it. The values follow from n: for n = 2 the source is (2, 3, 4), the
    // target (-2, 0.5, 0.25) and the first residual 0.002. It must run inside a transaction of db.
    DbControlPointPairC* pair = DbControlPointPairC::create(db);
    pair->setTransformation(DbTransformationRefC(owner));
    pair->setStatus(n, 0);
    DbTransformationControlPointC source(15, u"S", SDI::CoordinateReferenceSystemC(),
                                         SDI::CoordinatePointC(n, n + 1.0, n + 2.0),
                                         SDI::CoordinateQualityC());
    pair->setSourcePoint(source);
    DbTransformationControlPointC target;
    target.setPointId(u"T");
    // Multiplied by -1.0 because n is unsigned: -n would wrap round to a huge positive number.
    target.setPoint(SDI::CoordinatePointC(-1.0 * n, 0.5, 0.25));
    pair->setTargetPoint(target);
    pair->setResiduals(SDI::CoordinatePointC(0.001 * n, 0.0, 0.0));
    return pair;
}

TEST_F(CoordinateSystemTest, OneCoordinateSystemThroughTheApi) {
    begin();
    DbEllipsoidC* e = DbEllipsoidC::create(database());
    e->setName(u"GRS80");
    DbGeoidModelC* g = DbGeoidModelC::create(database());
    DbLGRMModelC* l = DbLGRMModelC::create(database());
    DbProjectionC* p = DbProjectionC::create(database());
    p->setProjectionParam(DbUtmPrjParamC());
    DbTransformationC* position = DbTransformationC::create(database());
    DbHelmert2dTrfParamC h2;
    h2.setScaleFactor(1.0);
    position->setTransformationParam(&h2);
    DbTransformationC* height = DbTransformationC::create(database());
    DbApprox1dTrfParamC a1;
    a1.setHeightShift(0.5);
    height->setTransformationParam(&a1);
    DbTransformationC* hybrid = DbTransformationC::create(database());
    // The pair set is there and empty even before the checkpoint, for a transformation that no
    // pair refers to.
    EXPECT_EQ(hybrid->getControlPointPairSet()->count(), 0u);
    EXPECT_TRUE(hybrid->getControlPointPairSet()->isEmpty());
    // Divides creating from linking: the references to these objects are built only after this
    // checkpoint.
    checkpoint();
    DbHybrid3dTrfParamC hy;
    hy.setTransformation1(DbTransformationRefC(position));
    hy.setTransformation2(DbTransformationRefC(height));
    hybrid->setTransformationParam(&hy);
    DbTransformationSetC* set = DbTransformationSetC::create(database());
    set->setName(u"Job system");
    set->setKind(3);
    set->setNumericAttribute1(1.5);
    // 0x01 is set and cleared in one call, so of 0x81 only 0x80 remains.
    set->setFlags(0x81, 0x01);
    set->setNumericAttribute2(7);
    set->setNumericAttribute3(9);
    set->setEllipsoid(DbEllipsoidRefC(e));
    set->setGeoidModel(DbGeoidModelRefC(g));
    set->setLGRMModel(DbLGRMModelRefC(l));
    set->setProjection(DbProjectionRefC(p));
    set->setTransformation1(DbTransformationRefC(position));
    set->setTransformation2(DbTransformationRefC(height));
    set->setTransformation3(DbTransformationRefC(hybrid));
    // Two pairs for one transformation, three for the other and none for the hybrid: the counts
    // differ, so pairs counted for the wrong owner would show.
    for (uint32_t n = 1; n <= 2; ++n) makePair(database(), position, n);
    for (uint32_t n = 3; n <= 5; ++n) makePair(database(), height, n);
    checkpoint();
    // Only this reference is kept over the reopen; everything else is reached from the set, so a
    // link that was not stored breaks the checks below.
    const DbTransformationSetRefC setRef(set);
    commit();
    reopen();

    begin();
    DbTransformationSetC* s = setRef.operator->();
    EXPECT_EQ(std::u16string(s->getName()), u"Job system");
    EXPECT_EQ(s->getKind(), 3u);
    EXPECT_EQ(s->getNumericAttribute1(), 1.5);
    EXPECT_EQ(s->getFlags(), 0x80u);
    EXPECT_EQ(s->getNumericAttribute2(), 7u);
    EXPECT_EQ(s->getNumericAttribute3(), 9u);
    EXPECT_EQ(std::u16string(s->getEllipsoid()->getName()), u"GRS80");
    EXPECT_NE(s->getGeoidModel().ptr(), nullptr);
    EXPECT_NE(s->getLGRMModel().ptr(), nullptr);
    EXPECT_EQ(s->getProjection()->getProjectionType(), 2u);
    DbTransformationC* t1 = s->getTransformation1().operator->();
    DbTransformationC* t2 = s->getTransformation2().operator->();
    DbTransformationC* t3 = s->getTransformation3().operator->();
    EXPECT_EQ(t1->getTransformationKind(), 2u);
    EXPECT_EQ(t2->getTransformationKind(), 4u);
    EXPECT_EQ(t3->getTransformationKind(), 5u);
    auto* hybridParam = dynamic_cast<DbHybrid3dTrfParamC*>(t3->getTransformationParam());
    ASSERT_NE(hybridParam, nullptr);
    // The hybrid's reference and the set's lead to the same wrapper pointer, not merely to equal
    // keys: within the transaction an object has one wrapper.
    EXPECT_EQ(hybridParam->getTransformation1().operator->(), t1);
    EXPECT_EQ(hybridParam->getTransformation2().operator->(), t2);
    EXPECT_EQ(dynamic_cast<DbApprox1dTrfParamC*>(t2->getTransformationParam())->getHeightShift(), 0.5);
    DbControlPointPairSetC* pairs1 = t1->getControlPointPairSet();
    EXPECT_EQ(pairs1, t1->getControlPointPairSet());
    EXPECT_EQ(pairs1->count(), 2u);
    EXPECT_EQ(t2->getControlPointPairSet()->count(), 3u);
    EXPECT_EQ(t3->getControlPointPairSet()->count(), 0u);
    EXPECT_EQ(pairs1->getOwner(), t1);
    // A set a caller constructs over the same owner.
    DbControlPointPairSetC mine(t2);
    EXPECT_EQ(mine.count(), 3u);
    EXPECT_FALSE(mine.isEmpty());
    // Selections through the set: its own pairs, with and without further filters.
    DbControlPointPairIteratorC it;
    mine.select(nullptr, it);
    uint32_t walked = 0;
    for (DbControlPointPairRefC ref; it.next(ref);) ++walked;
    EXPECT_EQ(walked, 3u);
    // Nothing is put into this list, so it narrows nothing: the count stays at 3, the same as with
    // a null filter.
    DbControlPointPairFilterListC further(false);
    EXPECT_EQ(mine.count(&further), 3u);
    EXPECT_EQ(mine.count(nullptr), 3u);
    // The iterator is used up from the walk above; the new select fills it again, now with the two
    // pairs of the first transformation.
    pairs1->select(&further, nullptr, it);
    walked = 0;
    for (; it.not_done(); it.advance()) ++walked;
    EXPECT_EQ(walked, 2u);
    // A set without an owner is allowed and behaves as empty: count answers 0 instead of raising.
    DbControlPointPairSetC none(static_cast<DbObjectC*>(nullptr));
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.getOwner(), nullptr);
    // Assignment keeps the target's pairs.
    *t1 = *t2;
    // The kind has become 4, as in the source, but the count is still 2 and not 3: pairs belong to
    // their transformation by reference and are not part of the assigned values.
    EXPECT_EQ(t1->getTransformationKind(), 4u);
    EXPECT_EQ(t1->getControlPointPairSet()->count(), 2u);
    abort();
}

TEST_F(CoordinateSystemTest, PairsAndControlPoints) {
    DbTransformationControlPointC point;
    EXPECT_EQ(point.getCoordinateClass(), 50u);
    point.setPointId(std::u16string(16, u'p').c_str());
    // Point ids end at 16 characters; the longer one raises 20027 and the earlier id stays.
    EXPECT_EQ(codeOf([&] { point.setPointId(std::u16string(17, u'p').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(point.getPointId()), std::u16string(16, u'p'));
    point.setPoint(SDI::CoordinatePointC(1.0, 2.0, 3.0));
    DbTransformationControlPointC copy(point);
    EXPECT_EQ(copy.getPoint().GetY(), 2.0);

    begin();
    TestDbC other("OTHER");
    DbTransformationC* foreign = DbTransformationC::create(*other.database);
    DbControlPointPairC* pair = DbControlPointPairC::create(database());
    checkpoint();
    // As with hybrid parameters, a stored pair may not refer to a transformation of another
    // database.
    EXPECT_EQ(codeOf([&] { pair->setTransformation(DbTransformationRefC(foreign)); }), 20015);
    // 0x0F set and 0x03 cleared leaves 0x0C.
    pair->setStatus(0x0F, 0x03);
    EXPECT_EQ(pair->getStatus(), 0x0Cu);
    pair->setSourcePoint(point);
    EXPECT_EQ(std::u16string(pair->getSourcePoint().getPointId()), std::u16string(16, u'p'));
    EXPECT_EQ(pair->getSourcePoint().getPoint().GetZ(), 3.0);

    // The value constructor in the public order, and a stored copy of what it made.
    DbTransformationC* owner = DbTransformationC::create(database());
    DbTransformationControlPointC target;
    target.setPointId(u"T");
    // Made without create, so it has key 0, although it already refers to a transformation and
    // holds its own points.
    const DbControlPointPairC made(DbTransformationRefC(owner), 0x21, point, target,
                                   SDI::CoordinatePointC(0.5, 0.25, 0.125));
    EXPECT_EQ(made.getObjectKey(), 0u);
    EXPECT_EQ(made.getTransformation().getObjectKey(), owner->getObjectKey());
    EXPECT_EQ(made.getStatus(), 0x21u);
    EXPECT_EQ(std::u16string(made.getSourcePoint().getPointId()), std::u16string(16, u'p'));
    EXPECT_EQ(std::u16string(made.getTargetPoint().getPointId()), u"T");
    EXPECT_EQ(made.getResiduals().GetZ(), 0.125);
    // The stored copy must carry over the transformation reference and the points, not just the
    // plain values.
    DbControlPointPairC* stored = DbControlPointPairC::create(database(), made);
    EXPECT_EQ(stored->getTransformation().getObjectKey(), owner->getObjectKey());
    EXPECT_EQ(stored->getSourcePoint().getPoint().GetY(), 2.0);
    // A control point without object: 20003, no pair.
    const DbTransformationControlPointC none(static_cast<TransformationControlPointC*>(nullptr));
    EXPECT_EQ(codeOf([&] {
                  DbControlPointPairC bad(DbTransformationRefC(owner), 0, point, none, SDI::CoordinatePointC());
              }),
              20003);
    // Ends the transaction without storing the objects made in it.
    abort();
}

}  // namespace
}  // namespace ODM::TEST
