// Application and instrument-information wrappers, through commit and reopen of a job.
#include <utility>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbVariant.h"

namespace ODM::TEST {
namespace {

using ApplicationTest = ApiJobFixture;

// The surrogate pair at the end counts as two UTF-16 units, so 30 + 2 gives 32 units for 31
// characters. That is the longest id accepted; TypeRuleIdsAndMasks appends one more unit and
// expects 20027.
const std::u16string kId32 = std::u16string(30, u'a') + u"\xD83D\xDE00";  // 32 units

// The four codes differ from one another, so a swapped pair would show: the tests read code 1 back
// as 1 and code 4 as 4. The value is the caller's choice.
SDI::InstrumentInfoDataC instrumentData(float value) {
    return SDI::InstrumentInfoDataC(
        InstrumentInfoDataC(u"TS-16 \u00E9", 7, "TS16", "Total", "123456", "EDM-9", value, 1, 2, 3, 4));
}

// Fills an application and its instrument in one transaction, closes the job, then reads them back
// in a second one. The reference carries the identity across the reopen, and a clone taken before
// the commit serves as the expected state.
TEST_F(ApplicationTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(database());
    instrument->setInstrumentInfoData(instrumentData(2.5f));
    // With all 32 bits set, a narrower or signed store on the way would change the number read
    // back.
    instrument->setIntAttr(0xFFFFFFFFu);
    DbApplicationC* app = DbApplicationC::create(database());
    app->setApplId(kId32.c_str());
    app->setVersion(0x12345678u);
    app->setDomainKind(4);
    app->setApplicationType(20000);
    app->setStatus(0x80000001u, 0);
    // The first mask sets bits and the second clears them: 0x7 without 0x2 leaves the 0x5 expected
    // after the reopen.
    app->setSecondMask(0x7u, 0x2u);
    app->setDoubleAttr(-1.25);
    app->setSecondDoubleAttr(45000.5);
    app->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
    app->getGenericResult("First")->setVariant("a", DbVariantC(8, 1.5, 0));
    app->getSecondGenericResult("Second")->setVariant("b", DbVariantC(8, 2.5, 0));
    checkpoint();
    // Taken after the checkpoint, when the new object has been stored and has its key. After the
    // reopen the object is reached through this reference, not through the old pointer.
    const DbApplicationRefC ref(app);
    std::unique_ptr<DbApplicationC> before(app->clone());
    commit();
    reopen();

    begin();
    DbApplicationC* loaded = ref.operator->();
    EXPECT_EQ(std::u16string(loaded->getApplId()), kId32);
    EXPECT_EQ(loaded->getVersion(), 0x12345678u);
    EXPECT_EQ(loaded->getDomainKind(), 4u);
    EXPECT_EQ(loaded->getApplicationType(), 20000u);
    EXPECT_EQ(loaded->getStatus(), 0x80000001u);
    EXPECT_EQ(loaded->getSecondMask(), 0x5u);
    EXPECT_EQ(loaded->getDoubleAttr(), -1.25);
    EXPECT_EQ(loaded->getSecondDoubleAttr(), 45000.5);
    EXPECT_TRUE(loaded->getOTSInstrumentSetup().is_null());
    // Peeking does not make a missing result, whereas the get methods do and would hide a loss.
    // The asserts also guard the pointer use that follows.
    ASSERT_NE(loaded->peekGenericResult(), nullptr);
    ASSERT_NE(loaded->peekSecondGenericResult(), nullptr);
    EXPECT_STREQ(loaded->peekSecondGenericResult()->GetImpl()->getResultType(), "Second");
    DbVariantC v;
    EXPECT_TRUE(loaded->peekSecondGenericResult()->getVariant("b", v));
    EXPECT_EQ(v.getDouble(), 2.5);
    // Both directions are checked because equality looks at the results of the left side, as
    // ResultsEqualityAndCopies shows.
    EXPECT_TRUE(loaded->isEqual(*before, true));
    EXPECT_TRUE(before->isEqual(*loaded, false));

    DbInstrumentInfoC* inst = loaded->getInstrumentInfo().operator->();
    const SDI::InstrumentInfoDataC data = inst->getInstrumentInfoData();
    EXPECT_EQ(std::u16string(data.GetImpl()->getInstrumentName()), u"TS-16 \u00E9");
    EXPECT_STREQ(data.GetImpl()->getEDMSerialNum(), "EDM-9");
    EXPECT_EQ(data.GetImpl()->getValue(), 2.5);
    EXPECT_EQ(data.GetImpl()->getCode4(), 4u);
    EXPECT_EQ(inst->getIntAttr(), 0xFFFFFFFFu);
    // The data handed out are a copy of their own.
    SDI::InstrumentInfoDataC changed = inst->getInstrumentInfoData();
    // Writes into the copy's own data; a fresh copy fetched afterwards must still give 1, not 99.
    changed.GetImpl()->m_ulCode1 = 99;
    EXPECT_EQ(inst->getInstrumentInfoData().GetImpl()->getCode1(), 1u);
    commit();
}

TEST_F(ApplicationTest, TypeRuleIdsAndMasks) {
    // The type rule: from 0 or from 15000 up, to 15000..65535.
    DbApplicationC app(0, 0);
    // The steps share one application, so each starts from the type the step before left. After
    // 30000, both 1401 and 70000 are refused with 20051 and 30000 stays. Code 0 marks an accepted
    // call.
    const struct {
        uint32_t type;
        int code;
        uint32_t kept;
    } steps[] = {{20000, 0, 20000}, {30000, 0, 30000}, {1401, 20051, 30000}, {70000, 20051, 30000},
                 {65535, 0, 65535}, {15000, 0, 15000}, {14999, 20051, 15000}};
    for (const auto& s : steps) {
        EXPECT_EQ(codeOf([&] { app.setApplicationType(s.type); }), s.code) << s.type;
        EXPECT_EQ(app.getApplicationType(), s.kept) << s.type;
    }
    // The constructor takes 1401, a type the setter refuses. Once it is there, even types within
    // 15000..65535 are refused and 1401 stays.
    DbApplicationC fixed(0, 1401);
    for (uint32_t t : {15000u, 20000u, 65535u}) EXPECT_EQ(codeOf([&] { fixed.setApplicationType(t); }), 20051);
    EXPECT_EQ(fixed.getApplicationType(), 1401u);
    EXPECT_EQ(DbApplicationC(3, 65535).getApplicationType(), 65535u);
    EXPECT_EQ(codeOf([] { DbApplicationC(3, 65536); }), 20051);
    // The id is checked before the type.
    const std::u16string id33 = kId32 + u"x";
    // Id and type are both out of range here, so the code tells which check came first: 20027 for
    // the id. With a valid id the same type gives 20051.
    EXPECT_EQ(codeOf([&] { DbApplicationC(id33.c_str(), 0, 65536); }), 20027);
    EXPECT_EQ(codeOf([&] { DbApplicationC(kId32.c_str(), 0, 65536); }), 20051);
    DbApplicationC named(kId32.c_str(), 2, 15000);
    EXPECT_EQ(named.getDomainKind(), 2u);
    // A refused id leaves the former one in place.
    EXPECT_EQ(codeOf([&] { named.setApplId(id33.c_str()); }), 20027);
    EXPECT_EQ(std::u16string(named.getApplId()), kId32);
    // A bit both set and cleared ends cleared.
    named.setStatus(0x1, 0x1);
    EXPECT_EQ(named.getStatus(), 0u);
}

TEST_F(ApplicationTest, ResultsEqualityAndCopies) {
    DbApplicationC plain(0, 0), holding(0, 0);
    // The second result is made once; the first stays absent.
    DbGenericResultC* second = holding.getSecondGenericResult("S");
    EXPECT_EQ(holding.getSecondGenericResult("Other"), second);
    EXPECT_EQ(holding.peekSecondGenericResult(), second);
    EXPECT_EQ(holding.peekGenericResult(), nullptr);
    // Not symmetric: only this side's results are compared.
    EXPECT_TRUE(plain.isEqual(holding, true));
    EXPECT_FALSE(holding.isEqual(plain, true));

    // Assignment copies deeply: a later change of the source's result stays there.
    second->setVariant("k", DbVariantC(8, 1.0, 0));
    plain = holding;
    ASSERT_NE(plain.peekSecondGenericResult(), nullptr);
    EXPECT_NE(plain.peekSecondGenericResult(), second);
    // The source now holds 2.0 while the copy must keep the 1.0 it took at the assignment.
    second->setVariant("k", DbVariantC(8, 2.0, 0));
    DbVariantC v;
    ASSERT_TRUE(plain.peekSecondGenericResult()->getVariant("k", v));
    EXPECT_EQ(v.getDouble(), 1.0);
    plain = std::as_const(plain);  // nothing (assigned to itself on purpose)

    // References stay in one database; a stored copy into another drops them.
    TestDbC other("OTHER");
    begin();
    DbInstrumentInfoC* foreign = DbInstrumentInfoC::create(*other.database);
    DbApplicationC* here = DbApplicationC::create(database());
    checkpoint();
    EXPECT_EQ(codeOf([&] { here->setInstrumentInfo(DbInstrumentInfoRefC(foreign)); }), 20015);
    EXPECT_TRUE(here->getInstrumentInfo().is_null());
    // Application and instrument are both in the other database, so this reference is accepted.
    // The copy made from it in the job's database then starts with a null one.
    DbApplicationC* there = DbApplicationC::create(*other.database);
    there->setInstrumentInfo(DbInstrumentInfoRefC(foreign));
    DbApplicationC* copied = DbApplicationC::create(database(), *there);
    EXPECT_TRUE(copied->getInstrumentInfo().is_null());
    // Instrument information: assignment copies data and integer.
    DbInstrumentInfoC info;
    info.setInstrumentInfoData(instrumentData(1.0f));
    info.setIntAttr(5);
    *foreign = info;
    EXPECT_EQ(foreign->getIntAttr(), 5u);
    EXPECT_STREQ(foreign->getInstrumentInfoData().GetImpl()->getInstrumentType(), "TS16");
    abort();
}

}  // namespace
}  // namespace ODM::TEST
