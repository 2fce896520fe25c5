// The application block frame: the key-row check against the variable table, the result
// readers (exact kinds, cut texts, wide characters), the row steps, and the walk of point
// results and of single lines over stored applications.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ODM_Applications.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_ApplicationBasis.h"
#include "TBX_Controller.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;
using R = ResultReaderT;
using S = KeyStepT;

namespace {

// --- the table check ---

struct RowCaseT {
    const char* what;
    // The fields run key, reader, variable, step, partner variable and hook. Elements left out of
    // the braces are value-initialized or take their defaults, so the short cases have no step and
    // no partner.
    KeyReadRowT row;
    bool fits;
};

// Puts each case through rowFits as a table of one row, then runs checkKeyRows at compile time, so
// both the runtime answer and the constexpr path are covered.
TEST(KeyRows, CheckedAgainstTheVariableTable) {
    // The cases work by contrast: the same row fits or fails with one element changed. A signed
    // DMS needs three i32 variables from its partner on and an unsigned one needs three f64, so
    // 1785 stands for 1785 to 1787 and 1982 for 1982 to 1984. DateTime wants variable 0 because
    // the value passes through a temporary, and Through wants a hook.
    static constexpr RowCaseT kCases[] = {
        {"double into f64", {"_k", R::Double, 1233}, true},
        {"double into a text", {"_k", R::Double, 1230}, false},
        {"wide text into a text", {"_k", R::Text, 1236}, true},
        {"text into f64", {"_k", R::ByteText, 1233}, false},
        {"u16 widened into u32", {"_k", R::UShortAsULong, 1223}, true},
        {"u16 widened into f64", {"_k", R::UShortAsULong, 1233}, false},
        {"no variable", {"_k", R::Double, 9999}, false},
        {"empty key", {"", R::Double, 1233}, false},
        {"negated into f64", {"_k", R::Double, 1237, S::Negated, 1610}, true},
        {"negated into a text", {"_k", R::Double, 1237, S::Negated, 1230}, false},
        {"DMS into three i32", {"_k", R::Double, 1784, S::Dms, 1785}, true},
        {"DMS into f64", {"_k", R::Double, 1981, S::Dms, 1982}, false},
        {"unsigned DMS into three f64", {"_k", R::Double, 1981, S::DmsUnsigned, 1982}, true},
        {"date through a temporary", {"_k", R::Double, 0, S::DateTime}, true},
        {"date into a variable", {"_k", R::Double, 1233, S::DateTime}, false},
        {"hook missing", {"_k", R::Double, 0, S::Through}, false},
        {"partner without a step", {"_k", R::Double, 1233, S::None, 1234}, false},
        {"copy into the same type", {"_k", R::Double, 1233, S::Copy, 1234}, true},
        {"copy into another type", {"_k", R::Double, 1233, S::Copy, 1223}, false},
    };
    for (const RowCaseT& c : kCases) {
        const KeyReadRowT rows[] = {c.row};
        EXPECT_EQ(detail::rowFits(rows[0]), c.fits) << c.what;
    }
    static constexpr KeyReadRowT kTable[] = {{"_a", R::Double, 1233}, {"_b", R::Double, 1230}};
    // The first row fits and the second reads a double into the text variable 1230. The result 2
    // is the place of the misfit counted from one; a count of misfits would be 1.
    static_assert(checkKeyRows(kTable) == 2);
}

// --- readers and steps on a transient generic result ---

class ReaderTest : public ::testing::Test {
protected:
    // The device holder is reached through a static call and so outlives a fixture. Dropping it
    // before and after each test keeps a holder left by one test from shaping the next.
    void SetUp() override { ControllerC::deleteDeviceHolder(); }
    void TearDown() override { ControllerC::deleteDeviceHolder(); }
    void set(const char* key, const ODM::DbVariantC& v) { result.setReservedVariant(key, v); }
    void apply(const KeyReadRowT& row) { block.applyKeyRow(row, &result); }
    // A plain member, built without a database: each test starts with an empty result and needs
    // neither a job nor a transaction.
    ODM::DbGenericResultC result{"T", 15000};
    ApplicationBasisC block;
};

// Stores one variant per kind and then applies rows whose reader matches or misses that kind. A
// reader converts nothing beyond what its name covers, so a float under R::Double is refused, not
// widened.
TEST_F(ReaderTest, KindsAreExact) {
    set("_d", ODM::DbVariantC(8, 2.5, 0u));
    set("_f", ODM::DbVariantC(7, 0.25f, 0u));
    set("_l5", ODM::DbVariantC(5, int32_t{-7}, 0u));
    set("_l6", ODM::DbVariantC(6, uint32_t{4000000000u}, 0u));
    set("_s", ODM::DbVariantC(3, int16_t{-2}, 0u));
    set("_u", ODM::DbVariantC(4, uint16_t{65535}, 0u));
    set("_t", ODM::DbVariantC(10, "narrow"));
    struct CaseT {
        KeyReadRowT row;
        bool valid;
        double value;
    };
    // The order matters, because the rows share one block. The float read leaves 1233 valid with
    // 0.25, and the next row must make it invalid again; with a failing row in front, a reader
    // that forgot to clear would go unnoticed. The kind 5 value -7 read by ULong keeps its bits
    // and becomes 4294967289.
    const CaseT cases[] = {
        {{"_d", R::Double, 1233}, true, 2.5},
        {{"_f", R::Float, 1233}, true, 0.25},
        {{"_f", R::Double, 1233}, false, 0},   // a float is no double
        {{"_t", R::Double, 1233}, false, 0},   // a text where a double is read
        {{"_d", R::Double, 1233}, true, 2.5},
        {{"_missing", R::Double, 1233}, false, 0},
        {{"_u", R::UShortAsULong, 1223}, true, 65535},
        {{"_l6", R::Long, 1223}, true, 4000000000.0},
        {{"_l5", R::Long, 1223}, false, 0},    // kind 5 read by readLong stays invalid
        {{"_l5", R::ULong, 1223}, true, static_cast<double>(static_cast<uint32_t>(-7))},
        {{"_s", R::UShortAsULong, 1223}, false, 0},
    };
    for (const CaseT& c : cases) {
        apply(c.row);
        const uint16_t n = c.row.variable;
        // fetchVariable returns 0 when the variable holds a value. getFetchedNumber is static and
        // takes no id, so it has to follow the fetch it belongs to, with no other fetch between.
        EXPECT_EQ(block.fetchVariable(&n) == 0, c.valid) << c.row.key;
        if (c.valid) {
            EXPECT_EQ(BasisDataC::getFetchedNumber(), c.value) << c.row.key;
        }
    }
    // A null result leaves the variable invalid though it was valid before.
    apply({"_d", R::Double, 1233});
    block.applyKeyRow({"_d", R::Double, 1233}, nullptr);
    EXPECT_FALSE(block.isValid<1233>());
}

TEST_F(ReaderTest, TextsAreCutAndNarrowed) {
    // The euro sign has no single-byte form here and comes out as a blank, which with its two
    // neighbours gives the three blanks expected below. The cut falls after the blank behind
    // "over", the 32nd character.
    const std::u16string longWide = u"Design point \u20ac with a name over thirty-two";
    set("_w", ODM::DbVariantC(9, longWide.c_str()));
    set("_n", ODM::DbVariantC(10, "A narrow text of more than thirty-two bytes"));
    set("_c", ODM::DbVariantC(2, uint8_t{'Q'}, 0u));
    apply({"_w", R::Text, 1236});
    EXPECT_STREQ(block.getText<1236>(), "Design point   with a name over ");  // 32 of 33 bytes
    // The narrow text is cut at the same length: "thirt" ends at character 32.
    apply({"_n", R::ByteText, 1230});
    EXPECT_STREQ(block.getText<1230>(), "A narrow text of more than thirt");
    apply({"_w", R::ByteText, 1230});  // a wide text is no narrow text
    EXPECT_FALSE(block.isValid<1230>());
    // The reverse mismatch. Variable 1236 still holds the design point text from above, so this
    // also shows that a refused read takes the old text away.
    apply({"_n", R::Text, 1236});
    EXPECT_FALSE(block.isValid<1236>());
    apply({"_c", R::CharAsText, 1236});
    EXPECT_STREQ(block.getText<1236>(), "Q");
}

// Runs each step once on values stored up front. The block is never cleared between the rows, so
// several checks also prove that a row overwrites what an earlier one left.
TEST_F(ReaderTest, Steps) {
    set("_north", ODM::DbVariantC(8, 12.5, 0u));
    set("_az", ODM::DbVariantC(8, -0.5, 0u));
    set("_v", ODM::DbVariantC(8, 1.5, 0u));
    set("_SAO_dist", ODM::DbVariantC(8, 3.25, 0u));
    set("_REF_h", ODM::DbVariantC(8, 1.0, 0u));
    set("_SAO_h", ODM::DbVariantC(8, 2.0, 0u));
    set("_neg", ODM::DbVariantC(8, -4.5, 0u));
    set("_date", ODM::DbVariantC(8, 51544.75, 0u));

    apply({"_north", R::Double, 1237, S::Negated, 1610});
    EXPECT_EQ(block.get<1237>(), 12.5);
    EXPECT_EQ(block.get<1610>(), -12.5);
    // With no value under the key, the step must invalidate the partner too. Otherwise 1610 would
    // keep -12.5 beside an invalid 1237.
    apply({"_none", R::Double, 1237, S::Negated, 1610});
    EXPECT_FALSE(block.isValid<1237>() || block.isValid<1610>());

    // -0.5 rad = -28 38 52 (28.6479 degrees): the sign on the degrees.
    apply({"_az", R::Double, 1784, S::Dms, 1785});
    // The remainder of 0.6479 degrees is 38.87 minutes, and 0.87 minutes are 52.4 seconds, written
    // as 52. Minutes and seconds stay positive.
    EXPECT_EQ(block.get<1785>(), -28);
    EXPECT_EQ(block.get<1786>(), 38);
    EXPECT_EQ(block.get<1787>(), 52);
    // 1.5 rad = 85 56 37, unsigned f64.
    apply({"_v", R::Double, 1981, S::DmsUnsigned, 1982});
    EXPECT_EQ(block.get<1982>(), 85.0);
    EXPECT_EQ(block.get<1983>(), 56.0);
    EXPECT_EQ(block.get<1984>(), 37.0);

    // A fallback row names its key without a prefix. No _REF_dist is stored, so the reader goes on
    // to _SAO_dist; for h both are stored and the order of the prefixes decides.
    apply({"dist", R::Double, 1233, S::Fallback});
    EXPECT_EQ(block.get<1233>(), 3.25);
    apply({"h", R::Double, 1234, S::Fallback});
    EXPECT_EQ(block.get<1234>(), 1.0);  // _REF_ first
    apply({"_neg", R::Double, 1235, S::Absolute});
    EXPECT_EQ(block.get<1235>(), 4.5);
    // The source stays in 1238 and the derived angle goes to the partner 1239: pi/2 - 1.5 is about
    // 0.0708 rad.
    apply({"_v", R::Double, 1238, S::Grade, 1239});
    EXPECT_DOUBLE_EQ(block.get<1239>(), std::numbers::pi / 2 - 1.5);
    // The computed figure would be about 1410 percent. The step writes the fixed 1000 in its
    // place, so a steep angle gives a bounded number.
    apply({"_v", R::Double, 1238, S::Percent, 1240});
    EXPECT_DOUBLE_EQ(block.get<1240>(), 1000.0);  // 100 tan(1.5) is beyond 300
    apply({"_north", R::Double, 1238, S::Copy, 1239});
    EXPECT_EQ(block.get<1239>(), 12.5);
    // The fraction 0.75 of a day is hour 18, and day 51544 falls in the year 2000. The row names
    // no variable; the step spreads the value over the date variables itself.
    apply({"_date", R::Double, 0, S::DateTime});
    EXPECT_EQ(block.get<439>(), 2000u);
    EXPECT_EQ(block.get<442>(), 18u);
    // Static because a lambda without captures cannot reach an automatic local.
    static double seen = 0;
    apply({"_az", R::Double, 0, S::Through, 0, [](ApplicationBasisC&, double v) { seen = v; }});
    EXPECT_EQ(seen, -0.5);
}

TEST(GradeAngle, Ranges) {
    const double pi = std::numbers::pi;
    struct CaseT {
        double in, out;
    };
    // From 0 to pi the result is pi/2 minus the input. For 1.75 pi and -0.75 pi that difference is
    // -1.25 pi and 1.25 pi, and the expected values are one full turn away, at 0.75 pi and -0.75
    // pi. The inputs -pi and 2.5 pi give 0.
    const CaseT cases[] = {{0.0, pi / 2}, {pi / 2, 0.0}, {pi, -pi / 2}, {1.75 * pi, 0.75 * pi},
                           {-0.75 * pi, -0.75 * pi}, {-pi, 0.0}, {2.5 * pi, 0.0}};
    for (const CaseT& c : cases) {
        // Starts at a value no case expects, so a call that left the output untouched would fail
        // even where 0 is the right answer.
        double g = 99;
        zenithToGradeAngle(c.in, &g);
        EXPECT_NEAR(g, c.out, 1e-12) << c.in;
    }
}

// --- the walk over stored applications ---

class LineBlockC : public ApplicationBasisC {
public:
    // The base takes the type, the result id, the header id and the footer id in that order; the
    // result id 1301 stands before the header id 1300.
    LineBlockC() : ApplicationBasisC(10005, 1301, 1300, 1302) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC&) override {
        // Clearing comes first because the block is reused for each line: without it the text P1
        // would still be valid on the line of the deleted P2. The id is set anew for the same
        // reason, as a deleted point leaves it at 0.
        clearFlags();
        m_applicationId = 1301;
        const ODM::DbPointResultRefC r = currentPointResult();
        if (r.is_null()) return 0;
        fillPointData(r);
        // A point result without a technical point is not null, so it gets this far and counts as
        // deleted too. The line is still walked, but with id 0.
        if (isDeletedPoint(r)) m_applicationId = 0;
        ++lines;
        return 0;
    }
    int lines = 0;
};

class OneLineBlockC : public SingleLineBlockC {
public:
    OneLineBlockC() : SingleLineBlockC(10180, 1072) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC&) override {
        ++lines;
        return 0;
    }
    int lines = 0;
};

class WalkTest : public ::testing::Test {
protected:
    void SetUp() override { ControllerC::deleteDeviceHolder(); }
    void TearDown() override {
        // The read transaction is closed here, before the job member is destroyed.
        job.endRead();
        ControllerC::deleteDeviceHolder();
    }
    ODM::DbApplicationC* application(uint32_t type) { return job.application(type); }
    ODM::DbTechnicalPointC* point(const char16_t* id, uint32_t status) {
        ODM::DbTechnicalPointC* t = job.technicalPoint(job.abstractPoint(id), makePosition(3, 1, 2, 10, 20, 30), 51544.5);
        // Status 0 leaves the attribute unset. Status 1 makes isDeletedPoint answer true.
        if (status) t->setIntAttr(status, 0);
        return t;
    }
    void result(ODM::DbApplicationC* app, ODM::DbTechnicalPointC* t) {
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setApplication(ODM::DbApplicationRefC(app));
        // A null point leaves the reference unset, which is how the third line of the walk comes
        // about.
        if (t) r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
    }
    JobBuilderC job;
};

TEST_F(WalkTest, PointResultsLineByLine) {
    job.beginWrite();
    ODM::DbApplicationC* a = application(10005);
    result(a, point(u"P1", 0));
    result(a, point(u"P2", 1));  // deleted
    result(a, nullptr);          // no technical point
    result(a, point(u"P4", 0));
    ODM::DbApplicationC* b = application(10005);
    result(b, point(u"Q1", 0));
    ODM::DbApplicationC* none = application(10005);
    job.checkpoint();
    // The references are made after the checkpoint and before the commit. The read transaction
    // below works through them and not through the raw pointers of the write.
    const ODM::DbApplicationRefC ra(a), rb(b), rnone(none);
    job.commit();
    job.beginRead();

    LineBlockC block;
    std::vector<uint32_t> ids;
    std::vector<std::string> pointIds;
    // first only positions the walk and hasData tells whether a line is left; next fills it. The
    // values are therefore read after next, and the loop ends once the last line has been filled.
    block.first(ra);
    while (block.hasData()) {
        block.next();
        ids.push_back(block.getApplicationId());
        pointIds.push_back(block.isValid<277>() ? block.getText<277>() : "-");
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1301, 0, 0, 1301}));
    EXPECT_EQ(pointIds, (std::vector<std::string>{"P1", "-", "-", "P4"}));
    // The count is 4 and not 2, since the deleted point and the result without a point are visited
    // as well.
    EXPECT_EQ(block.lines, 4);

    // The second application of the type starts afresh; the last line ends the walk.
    block.first(rb);
    ASSERT_TRUE(block.hasData());
    block.next();
    EXPECT_STREQ(block.getText<277>(), "Q1");
    EXPECT_FALSE(block.hasData());

    block.first(rnone);
    EXPECT_FALSE(block.hasData());
}

TEST_F(WalkTest, SingleLineNeedsTheSecondResult) {
    job.beginWrite();
    ODM::DbApplicationC* with = application(10180);
    // The second result is what gives this application its line. The other application never gets
    // one, so the same block finds nothing to print for it.
    with->getSecondGenericResult("R")->setVariant("k", ODM::DbVariantC(8, 1.0, 0u));
    ODM::DbApplicationC* without = application(10180);
    job.checkpoint();
    const ODM::DbApplicationRefC rw(with), rwo(without);
    job.commit();
    job.beginRead();

    OneLineBlockC block;
    block.first(rw);
    ASSERT_TRUE(block.hasData());
    block.next();
    // The one line is used up by next, so a loop over hasData runs once.
    EXPECT_FALSE(block.hasData());
    EXPECT_EQ(block.lines, 1);
    block.first(rwo);
    EXPECT_FALSE(block.hasData());
}

}  // namespace
