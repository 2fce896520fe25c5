// GNSS vector and reference-station wrappers, through commit and reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using GnssTest = ApiJobFixture;

// Checks that two linked points, a vector and a station come back whole. After the commit the test
// no longer uses the pointers from create(); it reads through the references vr and sr and
// compares with the saved keys k1 and k2.
TEST_F(GnssTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbTechnicalPointC* p1 = DbTechnicalPointC::create(database());
    DbTechnicalPointC* p2 = DbTechnicalPointC::create(database());
    DbVectorC* v = DbVectorC::create(database());
    v->setVectorId(std::u16string(16, u'v').c_str());
    v->setFirstPoint(DbTechnicalPointRefC(p1));
    v->setSecondPoint(DbTechnicalPointRefC(p2));
    v->setKind(3);
    // All floating-point values set here are exact sums of powers of two, so the checks after the
    // reopen can demand equality without a tolerance.
    v->setFirstValue(1.25);
    v->setByteAttribute(200);
    v->setFloatValue1(0.5f);
    v->setFloatValue2(-0.25f);
    v->setFloatValue3(8.0f);
    v->setSecondValue(2.5);
    v->setThirdValue(-3.5);
    v->setFourthValue(4.5);
    DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(database());
    s->setKind(0x7FFF);
    s->setIntAttr(123456);
    s->setAntennaHeight(1.5f);
    s->setFloatAttr(-2.0f);
    s->setAntennaName(std::u16string(30, u'a').c_str());
    s->setByteAttr(9);
    s->setAntennaHeightFlag(1);
    // Both masks have bit 8 set, which the eight-bit result cannot hold: 0x1FF leaves 0xFF and
    // 0x100 leaves 0, so 0xFF is expected.
    s->setFlags(0x1FF, 0x100);
    s->setIntAttr2(77);
    s->setTechnicalPoint(DbTechnicalPointRefC(p1));
    checkpoint();
    const DbVectorRefC vr(v);
    const DbGpsReferenceStationRefC sr(s);
    const uint32_t k1 = p1->getObjectKey(), k2 = p2->getObjectKey();
    // The clone is taken before the commit and outlives the reopen, so it serves as the
    // independent picture of what was written.
    DbVectorC* copy = v->clone();
    commit();
    reopen();

    begin();
    EXPECT_EQ(std::u16string(vr->getVectorId()), std::u16string(16, u'v'));
    EXPECT_TRUE(vr->hasFirstPoint());
    EXPECT_TRUE(vr->hasSecondPoint());
    EXPECT_EQ(vr->getFirstPoint().getObjectKey(), k1);
    EXPECT_EQ(vr->getSecondPoint().getObjectKey(), k2);
    EXPECT_TRUE(vr->hasKind());
    EXPECT_EQ(vr->getKind(), 3u);
    EXPECT_EQ(vr->getFirstValue(), 1.25);
    EXPECT_EQ(vr->getByteAttribute(), 200u);
    EXPECT_EQ(vr->getFloatValue1(), 0.5f);
    EXPECT_EQ(vr->getFloatValue2(), -0.25f);
    EXPECT_EQ(vr->getFloatValue3(), 8.0f);
    EXPECT_EQ(vr->getSecondValue(), 2.5);
    EXPECT_EQ(vr->getThirdValue(), -3.5);
    EXPECT_EQ(vr->getFourthValue(), 4.5);
    // With false the point references stay out of the comparison; their keys were checked
    // separately above.
    EXPECT_TRUE(vr->isEqual(*copy, false));
    EXPECT_EQ(sr->getKind(), 0x7FFF);
    EXPECT_EQ(sr->getAntennaHeight(), 1.5f);
    EXPECT_EQ(sr->getFloatAttr(), -2.0f);
    EXPECT_EQ(std::u16string(sr->getAntennaName()), std::u16string(30, u'a'));
    EXPECT_EQ(sr->getByteAttr(), 9u);
    EXPECT_EQ(sr->getAntennaHeightFlag(), 1u);
    EXPECT_EQ(sr->getFlags(), 0xFFu);  // low 8 bits of each mask
    EXPECT_EQ(sr->getTechnicalPoint().getObjectKey(), k1);
    // The clone belongs to the test, unlike the objects from create(), which it does not delete.
    delete copy;
    commit();
}

TEST_F(GnssTest, LimitsAndEquality) {
    // The constructor enforces the same limit of 16 units as the setter, with the same code.
    EXPECT_EQ(codeOf([] { DbVectorC v(std::u16string(17, u'x').c_str()); }), 20027);
    DbVectorC v(std::u16string(16, u'x').c_str());
    EXPECT_EQ(codeOf([&] { v.setVectorId(std::u16string(17, u'y').c_str()); }), 20027);
    // A refused id must leave the old one in place, neither cut nor cleared.
    EXPECT_EQ(std::u16string(v.getVectorId()), std::u16string(16, u'x'));
    // A kind counts as present only after it has been set; this vector received nothing but an id.
    EXPECT_FALSE(v.hasKind());
    DbGpsReferenceStationC s;
    EXPECT_EQ(codeOf([&] { s.setAntennaName(std::u16string(31, u'n').c_str()); }), 20027);
    // First value within 2^-52 scaled by the larger magnitude's power of two.
    for (const double a : {1.0, -2.0, 3.5e10, 1e-300}) {
        int e = 0;
        // frexp writes a as m * 2^e with |m| in [0.5, 1), so 1.0 gives e = 1 and a tolerance of
        // 2^-51.
        std::frexp(a, &e);
        for (int k = -3; k <= 3; ++k) {
            double b = a;
            // Moves b to the |k|-th neighbouring double, upwards for positive k. With k = 0, b
            // stays equal to a, which covers identical values.
            for (int i = 0; i < std::abs(k); ++i) b = std::nextafter(b, k > 0 ? HUGE_VAL : -HUGE_VAL);
            int eb = 0;
            std::frexp(b, &eb);
            // The larger exponent makes the bound the same whichever operand comes first. From 1.0
            // upwards the steps are 2^-52, so two steps (2^-51) are still equal and three are not;
            // downwards they are 2^-53, so even three stay within the bound although b then has
            // exponent 0.
            const bool expected = std::fabs(a - b) <= std::ldexp(1.0, std::max(e, eb) - 52);
            DbVectorC x, y;
            x.setFirstValue(a);
            y.setFirstValue(b);
            EXPECT_EQ(x.isEqual(y, false), expected) << a << " " << k;
        }
        DbVectorC x, y;
        x.setFirstValue(a);
        // Guards against a tolerance that is far too wide: at 1.0 the gap of 1e-6 compares with a
        // bound of about 4.4e-16. At 1e-300 a fixed absolute tolerance would wrongly report
        // equality.
        y.setFirstValue(a * (1 + 1e-6));
        EXPECT_FALSE(x.isEqual(y, false)) << a;
    }
}

TEST_F(GnssTest, RefStationDataOfAStoredStationIsWritten) {
    begin();
    DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(database());
    s->setIntAttr(0x1FF);
    checkpoint();
    const DbGpsReferenceStationRefC sr(s);
    commit();
    reopen();

    begin();
    SDI::GPSRefStationDataC data;
    // Starts from the station's current value, so the write-back below changes the kind and the
    // name and hands back the rest as it was read.
    sr->getRefStationData(data);
    data.GetImpl()->m_usKind = 5;
    data.GetImpl()->SetAntennaName(u"Changed");
    // Nothing else changes the station in this transaction, so finding the new kind and name after
    // the reopen proves that this setter marks the object for writing by itself.
    sr->setRefStationData(data);
    commit();
    // The commit has ended the transaction, and the same call that succeeded before must now be
    // refused.
    EXPECT_EQ(codeOf([&] { sr->setRefStationData(data); }), 20047);  // stored, no transaction
    reopen();

    begin();
    EXPECT_EQ(sr->getKind(), 5);
    EXPECT_EQ(std::u16string(sr->getAntennaName()), u"Changed");
    commit();
}

// A point's GNSS data name their reference station by the key of the first station entry.
TEST_F(GnssTest, TheStationOfGnssData) {
    begin();
    DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(database());
    s->setIntAttr(0x21);
    checkpoint();
    const uint32_t key = s->getObjectKey();
    DbGpsReferenceStationExtentC extent(apiDatabase(), true);
    SDI::GPSMeasDataImplC named;
    named.SetRefStationCount(1);
    // Puts the key into entry 0, the entry from which the lookup takes the station.
    named.SetRefStation({4, key}, 0, 3);
    const DbGpsReferenceStationRefC found = extent.at(SDI::GPSMeasDataC(named));
    EXPECT_EQ(found.getObjectKey(), key);
    // Reading the attribute through the found reference shows that it leads to the actual station,
    // beyond carrying the right key.
    EXPECT_EQ(found->getIntAttr(), 0x21u);
    // Data without a station entry: a null reference.
    EXPECT_TRUE(extent.at(SDI::GPSMeasDataC(SDI::GPSMeasDataImplC())).is_null());
    commit();
}

// Sets a and its neighbours k steps away on two vectors: they compare equal exactly when they
// lie within 2^-bits of the larger magnitude's power of two; a relative 1e-6 apart never does.
template <class T>
void expectRelativeEquality(void (DbVectorC::*set)(T), T a, std::initializer_list<int> steps, int bits) {
    // The infinity has type T so that nextafter works in T. With a double infinity a float would
    // be stepped in double precision and rounded back to where it started.
    const T up = std::numeric_limits<T>::infinity();
    for (const int k : steps) {
        T b = a;
        for (int i = 0; i < std::abs(k); ++i) b = std::nextafter(b, k > 0 ? up : -up);
        int ea = 0, eb = 0;
        std::frexp(a, &ea);
        std::frexp(b, &eb);
        // The float difference is formed in double, so it is not rounded before the comparison.
        // For 1.0f and 23 bits the bound is 2^-22: two upward steps of 2^-23 are equal, three are
        // not.
        const bool expected = std::fabs(static_cast<double>(a) - b) <= std::ldexp(1.0, std::max(ea, eb) - bits);
        DbVectorC x, y;
        (x.*set)(a);
        (y.*set)(b);
        EXPECT_EQ(x.isEqual(y, false), expected) << a << " " << k;
    }
    // In float, 1 + 1e-6 rounds to eight steps of 2^-23 above 1, still well beyond the two steps
    // allowed, so the inequality holds for both types.
    DbVectorC x, y;
    (x.*set)(a);
    (y.*set)(a * (1 + static_cast<T>(1e-6)));
    EXPECT_FALSE(x.isEqual(y, false)) << a;
}

// The three floats compare within 2^-23 and the second to fourth values within 2^-52, each
// scaled by the power of two of the larger magnitude (a frexp oracle); the point references
// count only when asked.
TEST_F(GnssTest, EqualityOfFloatsFurtherValuesAndReferences) {
    using FloatSetT = void (DbVectorC::*)(float);
    // Member pointers let one helper exercise each setter in turn; the vectors differ in that
    // single attribute, so a failure points to its comparison.
    for (const FloatSetT set : {&DbVectorC::setFloatValue1, &DbVectorC::setFloatValue2, &DbVectorC::setFloatValue3})
        for (const float a : {1.0f, -2.0f, 3.5e10f, 1e-30f}) expectRelativeEquality(set, a, {-3, -2, -1, 0, 1, 2, 3}, 23);
    using DoubleSetT = void (DbVectorC::*)(double);
    for (const DoubleSetT set : {&DbVectorC::setSecondValue, &DbVectorC::setThirdValue, &DbVectorC::setFourthValue})
        for (const double a : {1.0, -2.0, 3.5e10, 1e-300}) expectRelativeEquality(set, a, {-3, -1, 1, 2, 3}, 52);
    // Exact parts: kind, byte attribute and the id unit by unit.
    DbVectorC plain, kind, byte, id;
    // Each vector departs from the empty one in exactly one attribute, so none of the three
    // differences can hide behind another.
    kind.setKind(1);
    byte.setByteAttribute(1);
    id.setVectorId(u"a");
    for (const DbVectorC* other : {&kind, &byte, &id}) EXPECT_FALSE(plain.isEqual(*other, false));

    begin();
    DbTechnicalPointC* p1 = DbTechnicalPointC::create(database());
    DbTechnicalPointC* p2 = DbTechnicalPointC::create(database());
    DbVectorC x, y;
    // The first points agree and the second ones differ, so the result depends solely on whether
    // references are compared.
    x.setFirstPoint(DbTechnicalPointRefC(p1));
    y.setFirstPoint(DbTechnicalPointRefC(p1));
    x.setSecondPoint(DbTechnicalPointRefC(p1));
    y.setSecondPoint(DbTechnicalPointRefC(p2));
    EXPECT_TRUE(x.isEqual(y, false));
    EXPECT_FALSE(x.isEqual(y, true));
    // Once the second points agree as well, the strict comparison must succeed too, which shows
    // that true does not reject equal references.
    y.setSecondPoint(DbTechnicalPointRefC(p1));
    EXPECT_TRUE(x.isEqual(y, true));
    // The two points were needed just as targets for references, so nothing is kept.
    abort();
}

// The exchange with the reference-station value: the integers go out as their low bytes and
// come back zero-extended; the antenna-height flag goes out inverted as the height's kind
// byte; the float attribute and the technical point stay.
TEST_F(GnssTest, ExchangeWithTheStationValue) {
    // The first three columns are set on the station, the next three are expected in the exchanged
    // value and the last two after the way back. For example 300 = 256 + 44 goes out as 44 and
    // returns as 44, and 0x100 becomes 0.
    const struct {
        uint32_t intAttr, intAttr2;
        uint8_t flag;
        uint8_t valueOut, byte2Out, kindOut;
        uint32_t intBack, int2Back;
    } cases[] = {
        {0x1FF, 0x1FF, 1, 0xFF, 0xFF, 0, 255, 255},
        {0x100, 7, 0, 0x00, 7, 1, 0, 7},
        {42, 300, 1, 42, 44, 0, 42, 44},
    };
    for (const auto& c : cases) {
        DbGpsReferenceStationC s;
        s.setKind(0x7FFF);
        s.setIntAttr(c.intAttr);
        s.setIntAttr2(c.intAttr2);
        s.setAntennaHeightFlag(c.flag);
        s.setAntennaHeight(1.75f);
        s.setFloatAttr(-4.5f);
        s.setByteAttr(9);
        s.setFlags(0xA5, 0);
        s.setAntennaName(u"ANT");
        SDI::GPSRefStationDataC data;
        s.getRefStationData(data);
        const SDI::GPSRefStationDataImplC& out = *data.GetImpl();
        EXPECT_EQ(out.m_usKind, 0x7FFF);
        EXPECT_EQ(out.m_ucValue, c.valueOut) << c.intAttr;
        EXPECT_EQ(out.m_aucBytes[0], 9);
        EXPECT_EQ(out.m_aucBytes[1], 0xA5);
        EXPECT_EQ(out.m_aucBytes[2], c.byte2Out) << c.intAttr2;
        // Both variables start with values that cannot pass for a result: the expected height is
        // 1.75 and the kind is 0 or 1, so GetHeight must have filled them.
        float height = 0.0f;
        uint8_t kind = 9;
        out.m_oAntennaHeight.GetHeight(height, kind);
        EXPECT_EQ(height, 1.75f);
        EXPECT_EQ(kind, c.kindOut) << int{c.flag};
        EXPECT_EQ(std::u16string(out.GetAntennaName()), u"ANT");

        DbGpsReferenceStationC back;
        // Differs from the source's -4.5, so the check below detects both a copied and a reset
        // attribute.
        back.setFloatAttr(2.5f);
        back.setRefStationData(data);
        EXPECT_EQ(back.getKind(), 0x7FFF);
        // Zero extension matters for 0x1FF: its low byte 0xFF must return as 255, not as a
        // sign-extended -1.
        EXPECT_EQ(back.getIntAttr(), c.intBack);
        EXPECT_EQ(back.getIntAttr2(), c.int2Back);
        // The flag is inverted on the way out and again on the way in, so it ends with its
        // original value.
        EXPECT_EQ(back.getAntennaHeightFlag(), c.flag);
        EXPECT_EQ(back.getByteAttr(), 9u);
        EXPECT_EQ(back.getFlags(), 0xA5u);
        EXPECT_EQ(back.getFloatAttr(), 2.5f);  // not exchanged
        EXPECT_TRUE(back.getTechnicalPoint().is_null());
    }
}

// On a job file the store keeps the vector's kind and byte attribute and the station's two
// integers in one byte each (cut), the station's kind in 16 bits.
using GnssStoreTest = ApiStoreFixture;
TEST_F(GnssStoreTest, TheStoreCutsTheByteAttributes) {
    // Declared outside the lambda because the references are assigned while writing and read after
    // writeJob has returned.
    DbVectorRefC vr;
    DbGpsReferenceStationRefC sr;
    writeJob([&](d_TransactionC& write) {
        DbVectorC* v = DbVectorC::create(*database);
        v->setVectorId(u"V1");
        // 300 is 0x12C, so one byte keeps 0x2C, which is 44; the 0x1FF below keeps 0xFF.
        v->setKind(300);
        v->setByteAttribute(0x1FF);
        v->setFirstValue(-1.5);
        v->setFloatValue2(0.25f);
        DbGpsReferenceStationC* s = DbGpsReferenceStationC::create(*database);
        s->setKind(0x7FFF);
        s->setIntAttr(0x1FF);
        s->setIntAttr2(300);
        s->setByteAttr(0xFE);
        s->setFlags(0x1FF, 0x100);
        s->setAntennaName(std::u16string(30, u'n').c_str());
        // The references are taken after this checkpoint, while the write transaction passed in is
        // still in use.
        write.checkpoint();
        vr = DbVectorRefC(v);
        sr = DbGpsReferenceStationRefC(s);
    });

    EXPECT_EQ(vr->getKind(), 44u);
    // Cutting the kind to a byte must not lose the information that a kind was set.
    EXPECT_TRUE(vr->hasKind());
    EXPECT_EQ(vr->getByteAttribute(), 0xFFu);
    EXPECT_EQ(vr->getFirstValue(), -1.5);
    EXPECT_EQ(vr->getFloatValue2(), 0.25f);
    EXPECT_EQ(std::u16string(vr->getVectorId()), u"V1");
    EXPECT_EQ(sr->getKind(), 0x7FFF);
    EXPECT_EQ(sr->getIntAttr(), 0xFFu);
    EXPECT_EQ(sr->getIntAttr2(), 44u);
    EXPECT_EQ(sr->getByteAttr(), 0xFEu);
    EXPECT_EQ(sr->getFlags(), 0xFFu);
    EXPECT_EQ(std::u16string(sr->getAntennaName()), std::u16string(30, u'n'));
}

}  // namespace
}  // namespace ODM::TEST
