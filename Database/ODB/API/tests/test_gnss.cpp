// GNSS vector and reference-station wrappers, through commit and reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using GnssTest = ApiJobFixture;

TEST_F(GnssTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbTechnicalPointC* p1 = DbTechnicalPointC::create(database());
    DbTechnicalPointC* p2 = DbTechnicalPointC::create(database());
    DbVectorC* v = DbVectorC::create(database());
    v->setVectorId(std::u16string(16, u'v').c_str());
    v->setFirstPoint(DbTechnicalPointRefC(p1));
    v->setSecondPoint(DbTechnicalPointRefC(p2));
    v->setKind(3);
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
    s->setFlags(0x1FF, 0x100);
    s->setIntAttr2(77);
    s->setTechnicalPoint(DbTechnicalPointRefC(p1));
    checkpoint();
    const DbVectorRefC vr(v);
    const DbGpsReferenceStationRefC sr(s);
    const uint32_t k1 = p1->getObjectKey(), k2 = p2->getObjectKey();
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
    EXPECT_TRUE(vr->isEqual(*copy, false));
    EXPECT_EQ(sr->getKind(), 0x7FFF);
    EXPECT_EQ(sr->getAntennaHeight(), 1.5f);
    EXPECT_EQ(sr->getFloatAttr(), -2.0f);
    EXPECT_EQ(std::u16string(sr->getAntennaName()), std::u16string(30, u'a'));
    EXPECT_EQ(sr->getByteAttr(), 9u);
    EXPECT_EQ(sr->getAntennaHeightFlag(), 1u);
    EXPECT_EQ(sr->getFlags(), 0xFFu);  // low 8 bits of each mask
    EXPECT_EQ(sr->getTechnicalPoint().getObjectKey(), k1);
    delete copy;
    commit();
}

TEST_F(GnssTest, LimitsAndEquality) {
    EXPECT_EQ(codeOf([] { DbVectorC v(std::u16string(17, u'x').c_str()); }), 20027);
    DbVectorC v(std::u16string(16, u'x').c_str());
    EXPECT_EQ(codeOf([&] { v.setVectorId(std::u16string(17, u'y').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(v.getVectorId()), std::u16string(16, u'x'));
    EXPECT_FALSE(v.hasKind());
    DbGpsReferenceStationC s;
    EXPECT_EQ(codeOf([&] { s.setAntennaName(std::u16string(31, u'n').c_str()); }), 20027);
    // First value within 2^-52 scaled by the larger magnitude's power of two.
    for (const double a : {1.0, -2.0, 3.5e10, 1e-300}) {
        int e = 0;
        std::frexp(a, &e);
        for (int k = -3; k <= 3; ++k) {
            double b = a;
            for (int i = 0; i < std::abs(k); ++i) b = std::nextafter(b, k > 0 ? HUGE_VAL : -HUGE_VAL);
            int eb = 0;
            std::frexp(b, &eb);
            const bool expected = std::fabs(a - b) <= std::ldexp(1.0, std::max(e, eb) - 52);
            DbVectorC x, y;
            x.setFirstValue(a);
            y.setFirstValue(b);
            EXPECT_EQ(x.isEqual(y, false), expected) << a << " " << k;
        }
        DbVectorC x, y;
        x.setFirstValue(a);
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
    sr->getRefStationData(data);
    data.GetImpl()->m_usKind = 5;
    data.GetImpl()->SetAntennaName(u"Changed");
    sr->setRefStationData(data);
    commit();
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
    named.SetRefStation({4, key}, 0, 3);
    const DbGpsReferenceStationRefC found = extent.at(SDI::GPSMeasDataC(named));
    EXPECT_EQ(found.getObjectKey(), key);
    EXPECT_EQ(found->getIntAttr(), 0x21u);
    // Data without a station entry: a null reference.
    EXPECT_TRUE(extent.at(SDI::GPSMeasDataC(SDI::GPSMeasDataImplC())).is_null());
    commit();
}

}  // namespace
}  // namespace ODM::TEST
