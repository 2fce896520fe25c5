// The job, point and free-code blocks, field by field over jobs of the test job builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ODM_DbEntities.h"
#include "ODM_DbTransaction.h"
#include "TBX_Controller.h"
#include "TBX_FormatterTexts.h"
#include "TBX_RecordBlocks.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

// Adds nothing to its base, which supplies the job builder; it gives these tests a suite name of
// their own.
class BlockTest : public TBX::TEST::JobBlockTest {};

// Fills the same block twice, first with no transaction running and then inside one, to pin down
// who owns the transaction in each case.
TEST_F(BlockTest, JobBlockHeaderDateAndFirstInstrument) {
    job.beginWrite();
    job.job(u"J1", u"Me", u"one line", 51544.5);
    job.instrumentInfo("FIRST", "1");
    job.instrumentInfo("SECOND", "2");
    job.commit();
    // Without a transaction of the task's: the fill begins its own and aborts it.
    JobDataC block;
    EXPECT_EQ(block.fill(job.database()), 0u);
    EXPECT_EQ(ODM::DbTransactionC::current(), nullptr);
    EXPECT_STREQ(block.getText<211>(), "J1");
    EXPECT_STREQ(block.getText<1601>(), "one line");
    // A description of one line fills 1601 and leaves the following variable invalid.
    EXPECT_FALSE(block.isValid<1602>());
    EXPECT_EQ(block.get<439>(), 2000u);
    EXPECT_EQ(block.get<442>(), 12u);
    EXPECT_EQ(block.getTime(), 51544.5);
    // The first in the extent's order of direction 1 (keys descending on the test storage).
    EXPECT_STREQ(block.getText<213>(), "SECOND");
    EXPECT_STREQ(block.getText<214>(), "2");
    EXPECT_EQ(block.get<312>(), 1);
    // Inside an active transaction: used and left active.
    job.beginRead();
    block.fill(job.database());
    ODM::DbTransactionC* current = ODM::DbTransactionC::current();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isActive());
    // The block counts its own fills in 312, so a second fill of the same job gives 2.
    EXPECT_EQ(block.get<312>(), 2);
}

TEST_F(BlockTest, JobBlockWithoutJobWritesCountersAndInstrumentOnly) {
    job.beginWrite();
    job.instrumentInfo("TS16 R500 ABCDEFGHIJ", "1234567890123456789");
    job.commit();
    JobDataC block;
    block.fill(job.database());
    // The record number and the counter do not depend on a stored job, so they are written even
    // when the header part finds nothing.
    EXPECT_TRUE(block.isValid<311>() && block.isValid<312>());
    EXPECT_STREQ(block.getText<213>(), "TS16 R500 ABCDEF");  // 16 of 20 characters
    EXPECT_STREQ(block.getText<214>(), "1234567890123456");
    EXPECT_FALSE(block.isValid<211>() || block.isValid<439>() || block.isValid<2055>());
}

// References rather than pointers, because the tests follow them in a read transaction begun after
// the writing one has been committed.
struct OtsJobT {
    ODM::DbTechnicalPointRefC target, hiddenTarget, gnss, withoutHz;
};

// The test storage's order of measurement sort kind 1: their time.
void sortMeasurementsByTime() {
    // The hook sits on the one backend instance and must be set before the fill that sorts. Other
    // objects and other sort kinds get 0.0, so they tie and this hook gives them no order.
    ODM::TEST::TestBackendC::instance().sortValue = [](const ODM::d_ObjectC& o, uint32_t kind) {
        const auto* m = dynamic_cast<const ODM::OTSMeasurementC*>(&o);
        return ODM::TEST::SortValueT(m && kind == 1 ? m->getMeasData().m_dTime : 0.0);
    };
}

// A station, a target measured twice from it (the first of sort kind 1 printed), a target
// from a hidden station, and a GNSS point without application.
OtsJobT writeOtsJob(JobBuilderC& job, uint32_t status) {
    job.beginWrite();
    ODM::DbApplicationC* app = job.application();
    app->GetImpl()->getGenericResult("APP");
    ODM::DbTechnicalPointC* station = job.technicalPoint(job.abstractPoint(u"STN"), makePosition(2, 0, 1, 0.8, 0.15, 400), 1.0);
    ODM::DbTechnicalPointC* hidden = job.technicalPoint(job.abstractPoint(u"HID"), makePosition(2, 0, 1, 0.8, 0.15, 400), 1.0);
    // The station itself is marked deleted, not the target. The target's measurement and set-up
    // remain usable, but the station's own values must not be printed.
    hidden->setIntAttr(1, 0);
    ODM::DbTechnicalPointC* target = job.technicalPoint(job.abstractPoint(u"T1"), makePosition(2, 0, 1, 0.8, 0.15, 300), 51544.25);
    target->setApplication(ODM::DbApplicationRefC(app));
    // The status goes to T1 alone. T2 keeps its initial one, so a single job yields both the "Yes"
    // and the "No" text.
    target->setIntAttr(status, 0);
    ODM::DbTechnicalPointC* target2 = job.technicalPoint(job.abstractPoint(u"T2"), makePosition(2, 0, 1, 0.8, 0.15, 300), 2.0);
    target2->setApplication(ODM::DbApplicationRefC(app));
    ODM::DbTechnicalPointC* gnss = job.technicalPoint(job.abstractPoint(u"G1"), makePosition(2, 0, 1, 0.8, 0.15, 300), 3.0);
    SDI::GPSMeasDataImplC g;
    g.m_usValidity = 2 | 64;
    g.m_oAntennaHeight.m_fHeight = 1.8f;
    gnss->setGPSMeasData(SDI::GPSMeasDataC(g));

    ODM::OTSSetupDataC sd;
    sd.m_dOrientationCorrection = 0.25;
    sd.m_fInstrumentHeight = 1.5f;
    auto* setup = job.setup(sd, station, nullptr);
    auto* hiddenSetup = job.setup(sd, hidden, nullptr);
    ODM::OTSCorrectionDataC cd;
    cd.m_dValue7 = 1013.25;
    auto* correction = job.correction(cd);
    ODM::OTSMeasDataC first;
    first.m_ulValidityMask = 1;
    first.m_dHzAngle = 1.0;
    first.m_dTime = 1.0;
    // The copy keeps the validity mask, so the two measurements differ in angle and time only.
    ODM::OTSMeasDataC second = first;
    second.m_dHzAngle = 2.0;
    second.m_dTime = 0.5;  // earlier: the first in the order of sort kind 1 (time)
    job.measurement(target, app, setup, correction, first);
    // Stored last though it is the earlier one. A block that took the first stored measurement
    // would print 1.0 instead of 2.0.
    job.measurement(target, app, setup, correction, second);
    // No correction is passed, which lets the test tell the values of the correction from those of
    // the set-up.
    job.measurement(target2, app, hiddenSetup, nullptr, first);
    ODM::DbTechnicalPointC* noHz = job.technicalPoint(job.abstractPoint(u"T3"), makePosition(2, 0, 1, 0.8, 0.15, 300), 2.0);
    noHz->setApplication(ODM::DbApplicationRefC(app));
    ODM::OTSMeasDataC withoutHz = first;
    // The copied angle is still 1.0, but the mask no longer has bit 1. The block has to go by the
    // mask and not by the number it finds.
    withoutHz.m_ulValidityMask = 2;
    job.measurement(noHz, app, setup, nullptr, withoutHz);
    job.checkpoint();
    OtsJobT refs{job.ref(target), job.ref(target2), job.ref(gnss), job.ref(noHz)};
    job.commit();
    return refs;
}

// One block is filled with five references in turn. Each fill must drop what the one before it
// left, so the invalid checks count as much as the values, and 312 climbs from 1 to 5.
TEST_F(BlockTest, PointBlockOtsMeasurementSetupAndStation) {
    sortMeasurementsByTime();
    const OtsJobT refs = writeOtsJob(job, 512);
    job.beginRead();
    PointDataC block;
    block.fill(refs.target);
    EXPECT_EQ(block.get<311>(), static_cast<int32_t>(BasisDataC::getRecordNumber()));
    EXPECT_EQ(block.get<312>(), 1);
    EXPECT_STREQ(block.getText<277>(), "T1");
    EXPECT_STREQ(block.getText<1764>(), "Yes");
    EXPECT_EQ(block.get<439>(), 2000u);
    // The first of the two measurements in the order of sort kind 1; the set-up's values.
    ASSERT_TRUE(block.isValid<21>());
    EXPECT_EQ(block.get<21>(), 2.0);
    // The oriented direction is the angle plus the set-up's orientation correction: 2.0 + 0.25 =
    // 2.25.
    EXPECT_NEAR(block.get<1231>(), block.get<21>() + 0.25, 1e-12);
    EXPECT_EQ(block.get<88>(), 1.5);
    EXPECT_TRUE(block.isValid<2271>());
    EXPECT_TRUE(block.isValid<531>());
    EXPECT_STREQ(block.getText<113>(), "STN");
    EXPECT_FALSE(block.isValid<1215>());  // no transformation set

    block.fill(refs.hiddenTarget);
    EXPECT_EQ(block.get<312>(), 2);
    EXPECT_STREQ(block.getText<1764>(), "No");
    // The measurement is printed in spite of the deleted station; the point name STN of the
    // previous fill has to be gone.
    EXPECT_TRUE(block.isValid<21>());
    EXPECT_FALSE(block.isValid<113>() || block.isValid<1971>() || block.isValid<1972>());
    EXPECT_FALSE(block.isValid<531>());  // no correction

    block.fill(refs.withoutHz);
    EXPECT_EQ(block.get<312>(), 3);
    EXPECT_TRUE(block.isValid<22>() && block.isValid<88>());
    // The set-up's height above stays valid, whereas the values derived from the angle, such as
    // the oriented direction 1231, fall away with it.
    EXPECT_FALSE(block.isValid<21>() || block.isValid<1383>() || block.isValid<1231>() || block.isValid<1760>());

    block.fill(refs.gnss);
    EXPECT_EQ(block.get<312>(), 4);
    EXPECT_FALSE(block.isValid<21>() || block.isValid<22>() || block.isValid<920>());
    ASSERT_TRUE(block.isValid<1044>());
    // The height is stored as a float, and 1.8f read as a double is off by about 5e-8, so an exact
    // comparison would fail.
    EXPECT_NEAR(block.get<1044>(), 1.8, 1e-6);

    // A null reference still counts as a record: number and counter are written and the rest stays
    // cleared.
    block.fill(ODM::DbTechnicalPointRefC());
    EXPECT_EQ(block.get<312>(), 5);
    EXPECT_TRUE(block.isValid<311>());
    EXPECT_FALSE(block.isValid<277>() || block.isValid<1764>() || block.isValid<808>());
}

TEST_F(BlockTest, PointBlockStatusTextWithTheSwitchClearNamesThePointBlock) {
    const OtsJobT refs = writeOtsJob(job, 0);
    job.beginRead();
    ControllerC::replaceDeviceHolder(nullptr, 0, -1, 0);
    // Static because the hook is a lambda without captures; emptied by hand because a static
    // vector keeps its entries if the test runs again in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    const TextAssertHookT before = setTextAssertHook([](const char* e, const char* s, int) {
        seen.push_back(std::string(s) + ": " + e);
    });
    PointDataC block;
    block.fill(refs.gnss);
    // The former hook is put back before the checks, so the recording covers no more than the
    // fill.
    setTextAssertHook(before);
    EXPECT_TRUE(block.isValid<1764>());
    // The text is valid but empty, which differs from a status that was never filled.
    EXPECT_STREQ(block.getText<1764>(), "");
    // Searches for the one report instead of comparing the whole list, so other reports during the
    // fill do not matter. The part before the colon is the source name the hook received.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "TBX_PointData: strText.LoadTxt( 0, V_NO_TOK )"), seen.end());
}

TEST_F(BlockTest, ADatabaseErrorLeavesTheFill) {
    const OtsJobT refs = writeOtsJob(job, 0);
    // Outside a transaction nothing resolves: the error reaches the caller (the record
    // iterator ends its walk on it), after the record number was written.
    PointDataC block;
    // No read transaction has been begun here, in contrast to the other point tests. The
    // expectations below fix the order inside the fill: number first, then the point.
    EXPECT_THROW(block.fill(refs.target), ODM::DbErrorC);
    EXPECT_TRUE(block.isValid<311>());
    EXPECT_FALSE(block.isValid<277>());
}

TEST_F(BlockTest, FreeCodeBlock) {
    // The test storage's order of code-instance sort kind 2: their time.
    ODM::TEST::TestBackendC::instance().sortValue = [](const ODM::d_ObjectC& o, uint32_t kind) {
        // The same arrangement as for the measurements: code instances under sort kind 2 are
        // ordered by their value, and anything else ties at 0.0.
        const auto* c = dynamic_cast<const ODM::CodeInstanceC*>(&o);
        return ODM::TEST::SortValueT(c && kind == 2 ? c->getValue() : 0.0);
    };
    job.beginWrite();
    ODM::DbCodeDescriptorC* grouped = job.codeDescriptor(u"ABCDEFGHIJKLMNOP", u"with group", job.codeGroup(u"G"));
    ODM::DbCodeDescriptorC* loose = job.codeDescriptor(u"LOOSE", u"no group", nullptr);
    ODM::DbCodeAttributeDescriptorC* attr = job.attributeDescriptor(loose, u"Height");
    ODM::DbFreeCodeC* withGroup = job.freeCode(51544.5);
    // LOOSE is stored first but carries the later time 2.0, so the grouped code must win by time
    // and not by order of storing.
    job.codeInstance(loose, withGroup, 2.0);
    job.codeInstance(grouped, withGroup, 1.0);  // earlier: the first of sort kind 2 (time)
    ODM::DbFreeCodeC* noGroup = job.freeCode(51545.0);
    ODM::DbCodeInstanceC* ci = job.codeInstance(loose, noGroup, 1.0);
    // The number is kept as a double and printed as text with three decimals, 1.5 as "1.500".
    job.attributeValue(ci, attr, ODM::DbVariantC(8, 1.5, 0u));
    ODM::DbFreeCodeC* noCode = job.freeCode(51546.0);
    job.checkpoint();
    const auto r1 = job.ref(withGroup), r2 = job.ref(noGroup), r3 = job.ref(noCode);
    job.commit();
    job.beginRead();
    FreeCodeDataC block;
    block.fill(r1);
    EXPECT_STREQ(block.getText<1043>(), "G");
    EXPECT_STREQ(block.getText<1042>(), "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(block.getText<1041>(), "with group");
    EXPECT_EQ(block.get<436>(), 1u);
    block.fill(r2);
    // The group G of the first fill must not survive into a code that has no group.
    EXPECT_FALSE(block.isValid<1043>());
    EXPECT_STREQ(block.getText<1042>(), "LOOSE");
    EXPECT_STREQ(block.getText<1021>(), "Height");
    EXPECT_STREQ(block.getText<1001>(), "1.500");
    block.fill(r3);
    // The date comes from the free code itself and is there even when no code instance hangs on
    // it.
    EXPECT_TRUE(block.isValid<439>());
    EXPECT_FALSE(block.isValid<1042>() || block.isValid<1041>() || block.isValid<1001>());
    block.fill(ODM::DbFreeCodeRefC());
    // The null reference is the fourth fill and is counted, while the date of the third one is
    // cleared.
    EXPECT_EQ(block.get<312>(), 4);
    EXPECT_FALSE(block.isValid<439>());
}

}  // namespace
