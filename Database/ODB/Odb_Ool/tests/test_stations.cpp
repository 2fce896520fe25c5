// GNSS reference stations and job attachments.
#include <gtest/gtest.h>

#include <string>

#include "EntityConformance.h"
#include "ODM_Stations.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
// The remainders by 4, 2 and 3 repeat together only after 12 seeds, so neighbouring seeds give
// different values: seed 5 gives (1, 1, 2), and seed 17 gives the same again.
template <>
struct SampleValueT<CoordinateReferenceSystemC> {
    static CoordinateReferenceSystemC make(uint32_t seed) { return CoordinateReferenceSystemC(seed % 4, seed % 2, seed % 3); }
};
template <>
struct EntitySampleT<GpsReferenceStationC> {
    static GpsReferenceStationC* stored(const ObjectIdC& id) {
        return new GpsReferenceStationC(id, 1, 0x1234, {}, {}, 1.5f, 2.5f, u"ANT", 3, 0, 5, 6, {});
    }
};
template <>
struct EntitySampleT<JobAttachmentC> {
    static JobAttachmentC* stored(const ObjectIdC& id) { return new JobAttachmentC(id, 1, u"A1", "text", nullptr); }
};
}  // namespace ODM::TEST

using StationTypes = ::testing::Types<GpsReferenceStationC, JobAttachmentC>;
// Runs the conformance suite once for each listed type. The sample specialisations have to stand
// above this line, since a template may not be specialised after a use that already instantiated
// it.
INSTANTIATE_TYPED_TEST_SUITE_P(Stations, EntityConformanceTest, StationTypes);

namespace {

TEST(Stations, LimitsMasksAndDataExchange) {
    GpsReferenceStationC s;
    s.setAntennaName(std::u16string(30, u'a').c_str());
    // 30 characters fit and 31 are refused. The name is read back at the end of the test, which
    // also shows that this refused call left the earlier one in place.
    EXPECT_EQ(extraOf([&] { s.setAntennaName(std::u16string(31, u'a').c_str()); }),
              "\nGpsReferenceStationC::setAntennaName()\nString attribute 'm_wstrAntennaName' has max size "
              "'MAX_LEN_ANTENNA_NAME'\n");
    // The constructor checks the same limit. Only the first 46 characters are compared, which is
    // exactly the line naming the constructor with its two line breaks.
    EXPECT_EQ(extraOf([] {
                  GpsReferenceStationC(ObjectIdC(), 0, 0, {}, {}, 0, 0, std::u16string(31, u'a').c_str(), 0, 0, 0, 0, {});
              }).substr(0, 46),
              "\nGpsReferenceStationC::GpsReferenceStationC()\n");
    s.setFlags(0x02, 0);
    // The first argument sets bits and the second clears them, with clearing winning: 0x02 becomes
    // 0x07 with 0x05 set, then 0x06 once 0x01 is cleared.
    s.setFlags(0x05, 0x01);
    EXPECT_EQ(s.getFlags(), 0x06);
    s.setSecondValue(0x1234);
    s.setAntennaHeightFlag(1);
    s.setAntennaHeight(1.75f);
    s.setSecondFloat(9.0f);
    SDI::GPSRefStationDataImplC data;
    s.getData(data);
    // The exchange structure has one byte for this value, so 0x1234 arrives as 0x34 and the upper
    // part is lost on the way back too.
    EXPECT_EQ(data.m_ucValue, 0x34);
    float h = 0;
    // Starts at 9 so that the 0 below must come from GetHeight. Height flag 1 travels as kind 0,
    // and setData turns it back into 1.
    uint8_t kind = 9;
    data.m_oAntennaHeight.GetHeight(h, kind);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(h, 1.75f);
    EXPECT_EQ(data.m_aucBytes[1], 0x06);
    GpsReferenceStationC back;
    back.setSecondFloat(4.0f);
    back.setData(data);
    EXPECT_EQ(back.getSecondValue(), 0x34u);
    EXPECT_EQ(back.getAntennaHeightFlag(), 1);
    EXPECT_EQ(back.getSecondFloat(), 4.0f);  // untouched
    EXPECT_EQ(std::u16string(back.getAntennaName()), std::u16string(30, u'a'));
}

TEST(Attachments, LimitsAndTheGenericResult) {
    JobAttachmentC a;
    a.setName(std::u16string(16, u'n').c_str());
    // Unlike the station's setter, this one raises its error without extra text, so the code is
    // checked separately.
    EXPECT_EQ(extraOf([&] { a.setName(std::u16string(17, u'n').c_str()); }), "");
    EXPECT_EQ(codeOf([&] { a.setName(std::u16string(17, u'n').c_str()); }), 20027);
    a.setText(std::string(240, 't').c_str());
    EXPECT_EQ(codeOf([&] { a.setText(std::string(241, 't').c_str()); }), 20027);
    a.setText(nullptr);
    // Looks at the whole buffer, since a text cut only at its first character would leave the rest
    // of the 240 letters behind.
    for (char c : a.attributes().m_strText.m_sz) EXPECT_EQ(c, 0);
    auto* refused = new GenericResultC("R");
    EXPECT_EQ(codeOf([&] { JobAttachmentC(ObjectIdC(), 0, std::u16string(17, u'n').c_str(), "", refused); }), 20027);
    // Here an overlong text is cut from 300 to 240 characters, where setText raises 20027 for 241.
    JobAttachmentC stored(ObjectIdC(nullptr, CID_JOB_ATTACHMENT, 1), 0, u"S", std::string(300, 'x').c_str(), nullptr);
    EXPECT_EQ(std::string(stored.getText()), std::string(240, 'x'));
}

class AttachmentStoredTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("J");
};

TEST_F(AttachmentStoredTest, HandingInTheHeldSetDoesNothing) {
    auto* held = new GenericResultC("H");
    JobAttachmentC clean(idIn(db, CID_JOB_ATTACHMENT, 3), 0, u"A", "", held);
    EXPECT_EQ(codeOf([&] { clean.setGenericResult(held); }), 0);  // no mark, no 20047
    auto* other = new GenericResultC("O");
    EXPECT_EQ(codeOf([&] { clean.setGenericResult(other); }), 20047);  // refused: the caller keeps it
    delete other;
    d_TransactionC t;
    t.begin();
    const uint32_t k = TestBackendC::instance().seed("mem", "J", JobAttachmentC());
    auto* a = dynamic_cast<JobAttachmentC*>(d_Ref_AnyC(idIn(db, CID_JOB_ATTACHMENT, k)).ptr());
    ASSERT_NE(a, nullptr);
    // The attachment holds no result yet, so asking for one creates it with the given type and
    // changes the state to 2. The later call with "U" finds it and ignores its argument.
    GenericResultC* s = a->getGenericResult("T");
    EXPECT_EQ(a->getState(), 2u);
    EXPECT_STREQ(s->getResultType(), "T");
    EXPECT_EQ(a->getGenericResult("U"), s);
    a->setGenericResult(new GenericResultC("N"));
    EXPECT_STREQ(a->peekGenericResult()->getResultType(), "N");
    t.abort();
}

}  // namespace
