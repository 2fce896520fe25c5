// The job wrapper: defaults, every attribute through commit and reopen, text limits, masks,
// rectangles, folder names, the database size and the frame's errors.
#include <utility>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using JobTest = ApiJobFixture;

// Checks the job wrapper through its getters and setters, on transient jobs and on jobs stored in
// the fixture's database. fill() and expectFilled() are a pair: one writes a known value to each
// attribute it covers, the other reads the same values back, so a value changed in one must change
// in both. The FLOATS table feeds both and the defaults test. Tests on stored jobs carry a
// reference, not the raw pointer, across commit and reopen. Text getters go through text(), which
// compares contents and keeps a null pointer distinct from an empty string.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); }

// The base also goes into the reference system, so two bases differ there as well as in both
// points: rectangle(10) has system 10 and the points (10, 11, 12) and (13, 14, 15). Keep the base
// non-negative, because it is cast to uint32_t.
SDI::RectangleC rectangle(double base) {
    return SDI::RectangleC(RectangleC(CoordinateReferenceSystemC(static_cast<uint32_t>(base), 2, 3),
                                      CoordinatePointC(base, base + 1, base + 2),
                                      CoordinatePointC(base + 3, base + 4, base + 5)));
}

// The f32 attributes in table order with the value each gets: every one differs from its default.
struct FloatRowT {
    // The getter returns double but the setter takes float, so the tests cast the result back to
    // float before comparing it with value.
    double (DbJobC::*get)() const;
    void (DbJobC::*set)(float);
    float value;
};
const FloatRowT FLOATS[] = {
    {&DbJobC::getNumericAttribute1, &DbJobC::setNumericAttribute1, 1.1f},
    {&DbJobC::getNumericAttribute5, &DbJobC::setNumericAttribute5, 5.5f},
    {&DbJobC::getNumericAttribute6, &DbJobC::setNumericAttribute6, 6.6f},
    {&DbJobC::getNumericAttribute15, &DbJobC::setNumericAttribute15, 15.15f},
    {&DbJobC::getNumericAttribute16, &DbJobC::setNumericAttribute16, 16.16f},
    {&DbJobC::getNumericAttribute17, &DbJobC::setNumericAttribute17, 17.17f},
    {&DbJobC::getNumericAttribute18, &DbJobC::setNumericAttribute18, 18.18f},
    {&DbJobC::getNumericAttribute19, &DbJobC::setNumericAttribute19, 19.19f},
    {&DbJobC::getNumericAttribute20, &DbJobC::setNumericAttribute20, 20.2f},
};

// Name and comment get exactly their longest accepted length, 32 and 64 characters, so a round
// trip that lost the last character would show. Expects a job whose mask attributes are still
// zero, since the mask setters add bits to what is there.
void fill(DbJobC& j) {
    j.setName(std::u16string(32, u'n').c_str());
    j.setCreator(u"Creator");
    j.setFieldParty(u"Party");
    j.setClient(u"Client");
    j.setStreet(u"Street");
    j.setMapReference(u"Map");
    j.setComment(std::u16string(64, u'c').c_str());
    for (const FloatRowT& r : FLOATS) (j.*r.set)(r.value);
    j.setNumericAttribute2(0xA2);
    // This and the next two doubles are exact binary fractions, so expectFilled can compare them
    // with EXPECT_EQ and no tolerance.
    j.setDate(45123.75);
    j.setNumericAttribute4(-4.25);
    j.setNumericAttribute7(7.125);
    j.setJobType(8);
    j.setJobSubType(9);
    j.setNumericAttribute10(10);
    // The first argument holds bits to set, the second bits to clear; from zero this gives 0xBEEF.
    j.setNumericAttribute11(0xBEEF, 0);
    j.setAveragingMode(2);
    j.setAveragingPoints(0x83, 0);
    j.setCodeSortKind(5);
    j.setCodelistName(u"Codes");
    // Three different bases, so rectangles swapped or overwritten by one another would fail the
    // comparison.
    j.setRectangle1(rectangle(10));
    j.setRectangle2(rectangle(20));
    j.setRectangle3(rectangle(30));
}

void expectFilled(const DbJobC& j) {
    EXPECT_EQ(text(j.getName()), std::u16string(32, u'n'));
    EXPECT_EQ(text(j.getCreator()), u"Creator");
    EXPECT_EQ(text(j.getFieldParty()), u"Party");
    EXPECT_EQ(text(j.getClient()), u"Client");
    EXPECT_EQ(text(j.getStreet()), u"Street");
    EXPECT_EQ(text(j.getMapReference()), u"Map");
    EXPECT_EQ(text(j.getComment()), std::u16string(64, u'c'));
    for (const FloatRowT& r : FLOATS) EXPECT_EQ(static_cast<float>((j.*r.get)()), r.value);
    EXPECT_EQ(j.getNumericAttribute2(), 0xA2);
    EXPECT_EQ(j.getDate(), 45123.75);
    EXPECT_EQ(j.getNumericAttribute4(), -4.25);
    EXPECT_EQ(j.getNumericAttribute7(), 7.125);
    EXPECT_EQ(j.getJobType(), 8u);
    EXPECT_EQ(j.getJobSubType(), 9u);
    EXPECT_EQ(j.getNumericAttribute10(), 10u);
    EXPECT_EQ(j.getNumericAttribute11(), 0xBEEFu);
    EXPECT_EQ(j.getAveragingMode(), 2u);
    EXPECT_EQ(j.getAveragingPoints(), 0x83u);
    EXPECT_EQ(j.getCodeSortKind(), 5u);
    EXPECT_EQ(text(j.getCodelistName()), u"Codes");
    // The expected rectangle is built again here; the temporaries live until the end of the full
    // expression, so the dereferenced pointers stay valid during the comparison.
    EXPECT_TRUE(attributeEqual(*j.getRectangle1().GetImpl(), *rectangle(10).GetImpl()));
    EXPECT_TRUE(attributeEqual(*j.getRectangle2().GetImpl(), *rectangle(20).GetImpl()));
    EXPECT_TRUE(attributeEqual(*j.getRectangle3().GetImpl(), *rectangle(30).GetImpl()));
}

TEST_F(JobTest, NewJobHasTheDefaults) {
    const DbJobC j;
    for (const FloatRowT& r : FLOATS) {
        // The row is recognised by its getter: attribute 1 starts at 0, 5 and 6 at 0.05, the rest
        // at 0.07. A row added to FLOATS is expected to default to 0.07 unless it is named here.
        const float expected = (r.get == &DbJobC::getNumericAttribute1) ? 0.0f
                               : (r.get == &DbJobC::getNumericAttribute5 ||
                                  r.get == &DbJobC::getNumericAttribute6)
                                   ? 0.05f
                                   : 0.07f;
        EXPECT_EQ(static_cast<float>((j.*r.get)()), expected);
    }
    // A null pointer would come out as "<null>" and fail, so an unset text has to be an empty
    // string.
    for (const char16_t* t : {j.getName(), j.getCreator(), j.getFieldParty(), j.getClient(),
                              j.getStreet(), j.getMapReference(), j.getComment(),
                              j.getCodelistName(), j.getExtraText()})
        EXPECT_EQ(text(t), u"");
    EXPECT_EQ(j.getNumericAttribute2(), 0);
    EXPECT_EQ(j.getDate(), 0.0);
    EXPECT_EQ(j.getNumericAttribute4(), 0.0);
    EXPECT_EQ(j.getNumericAttribute7(), 0.0);
    // The OR is zero only if each operand is zero, so one check covers all seven attributes.
    EXPECT_EQ(j.getJobType() | j.getJobSubType() | j.getNumericAttribute10() |
                  j.getNumericAttribute11() | j.getAveragingMode() | j.getAveragingPoints() |
                  j.getCodeSortKind(),
              0u);
    EXPECT_EQ(j.getFlag1() | j.getFlag2() | j.getFlag3(), 0);
    EXPECT_TRUE(attributeEqual(*j.getRectangle1().GetImpl(), RectangleC()));
    EXPECT_EQ(j.getDatabaseSize(), 0u);  // transient: no database handle
}

TEST_F(JobTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbJobC* j = DbJobC::create(database());
    fill(*j);
    // Checks the values in memory first, so a failure after the reopen points to storing or
    // loading and not to the setters.
    expectFilled(*j);
    checkpoint();
    const DbJobRefC ref(j);
    commit();
    reopen();
    begin();
    // The reference leads to the job in the reopened database; j belongs to the time before and is
    // not used again.
    expectFilled(*ref.operator->());
    commit();
}

// The object layer stores the date and numeric attribute 4 unmarked; the wrapper marks, so a
// change to a stored job alone is written.
TEST_F(JobTest, DateChangedOnAStoredJobIsWritten) {
    begin();
    DbJobC* created = DbJobC::create(database());
    checkpoint();
    const DbJobRefC ref(created);
    commit();
    reopen();
    begin();
    // The date is the only change in this transaction, and attribute 4 gets its own below. Set
    // together, the mark made by one setter would hide a missing mark in the other.
    ref->setDate(46000.5);
    commit();
    reopen();
    begin();
    ref->setNumericAttribute4(12.5);
    commit();
    reopen();
    begin();
    // Reading both at the end also shows that the second write kept the date of the first.
    EXPECT_EQ(ref->getDate(), 46000.5);
    EXPECT_EQ(ref->getNumericAttribute4(), 12.5);
    commit();
}

TEST_F(JobTest, TextLimitsRefuseWithoutChangeOrMark) {
    struct RowT {
        void (DbJobC::*set)(const char16_t*);
        const char16_t* (DbJobC::*get)() const;
        // Longest accepted length in characters; one more is refused.
        size_t max;
    };
    const RowT rows[] = {
        {&DbJobC::setName, &DbJobC::getName, 32},          {&DbJobC::setCreator, &DbJobC::getCreator, 32},
        {&DbJobC::setFieldParty, &DbJobC::getFieldParty, 32}, {&DbJobC::setClient, &DbJobC::getClient, 32},
        {&DbJobC::setStreet, &DbJobC::getStreet, 32},      {&DbJobC::setMapReference, &DbJobC::getMapReference, 32},
        {&DbJobC::setComment, &DbJobC::getComment, 64},    {&DbJobC::setCodelistName, &DbJobC::getCodelistName, 32},
    };
    begin();
    DbJobC* created = DbJobC::create(database());
    checkpoint();
    const DbJobRefC ref(created);
    commit();
    reopen();
    begin();
    // The job is loaded from the reopened database, so it starts clean and its state can show
    // whether a refused setter marked it.
    DbJobC& j = *ref.operator->();
    for (const RowT& r : rows) {
        // One character over the limit, 33 or 65, raises 20027, and the text keeps its empty
        // default.
        EXPECT_EQ(codeOf([&] { (j.*r.set)(std::u16string(r.max + 1, u'x').c_str()); }), 20027) << r.max;
        EXPECT_EQ(text((j.*r.get)()), u"");
    }
    // An empty name is refused with a code of its own, although a new job starts with one.
    EXPECT_EQ(codeOf([&] { j.setName(u""); }), 20028);
    // Has to stand after all refusals and before the first accepted text, which marks the job.
    EXPECT_EQ(j.GetImpl()->getState(), d_ObjectC::STATE_CLEAN);  // nothing marked
    for (const RowT& r : rows) {
        const std::u16string exact(r.max, u'y');
        (j.*r.set)(exact.c_str());
        EXPECT_EQ(text((j.*r.get)()), exact);
    }
    EXPECT_EQ(j.GetImpl()->getState(), d_ObjectC::STATE_MODIFIED);
    commit();
}

TEST_F(JobTest, MasksRectanglesAndFolderNames) {
    DbJobC j;
    j.setAveragingPoints(1, 0);
    j.setAveragingPoints(2, 0);
    EXPECT_EQ(j.getAveragingPoints(), 3u);
    // Clearing bit 1 from 3 leaves 2.
    j.setAveragingPoints(0, 1);
    EXPECT_EQ(j.getAveragingPoints(), 2u);
    j.setAveragingPoints(0x0C, 0x0C);  // a bit in both masks ends cleared
    EXPECT_EQ(j.getAveragingPoints(), 2u);
    j.setNumericAttribute11(0xFFFF, 0x00F0);
    EXPECT_EQ(j.getNumericAttribute11(), 0xFF0Fu);

    j.setRectangle2(rectangle(7));
    EXPECT_TRUE(attributeEqual(*j.getRectangle2().GetImpl(), *rectangle(7).GetImpl()));
    // Setting rectangle 2 must leave rectangle 1 at its default.
    EXPECT_TRUE(attributeEqual(*j.getRectangle1().GetImpl(), RectangleC()));

    const char16_t* names[] = {u"Map files", u"Images", u"Scans", u"Surfaces", u"", u""};
    // Runs parallel to names: kinds 0 to 3 have a folder, while 4 and 7 give an empty text.
    const uint32_t kinds[] = {0, 1, 2, 3, 4, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(text(j.getAttachmentFolderName(kinds[i])), names[i]) << kinds[i];
}

TEST_F(JobTest, DatabaseSizeFollowsTheDatabase) {
    begin();
    DbJobC* j = DbJobC::create(database());
    checkpoint();
    EXPECT_EQ(j->getDatabaseSize(), database().getSize());
    // The job still belongs to the closed database, so asking for the size raises 20039 instead of
    // returning the 0 of a transient job.
    database().close();
    EXPECT_EQ(codeOf([&] { (void)j->getDatabaseSize(); }), 20039);
    abort();
}

TEST_F(JobTest, FrameOperations) {
    DbJobC j;
    fill(j);
    j = std::as_const(j);  // self-assignment changes nothing (assigned to itself on purpose)
    expectFilled(j);

    DbJobC other;
    other = j;
    expectFilled(other);

    begin();
    const DbEllipsoidRefC ellipsoid(DbEllipsoidC::create(database()));
    DbRefAnyC any(ellipsoid);
    // The untyped reference holds an ellipsoid, so making a job reference from it is refused.
    EXPECT_EQ(codeOf([&] { DbJobRefC wrong(any); }), 20005);
    // Creates a stored job that takes its attributes from the transient one.
    DbJobC* stored = DbJobC::create(database(), j);
    expectFilled(*stored);
    // A clone and a copy kept past the commit and the database (LSan).
    std::unique_ptr<DbJobC> clone(stored->clone());
    auto copy = std::make_unique<DbJobC>(*stored);
    commit();
    dropDatabase();
    // Both must hold their own values, since the stored job and its database are gone.
    expectFilled(*clone);
    expectFilled(*copy);
    // The clone is transient, with no database handle, although its source was stored.
    EXPECT_EQ(clone->getDatabaseSize(), 0u);
}

}  // namespace
}  // namespace ODM::TEST
