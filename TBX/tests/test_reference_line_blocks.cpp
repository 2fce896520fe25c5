// The reference-line blocks (grid, measure, stake) and the line stake-out block on stored
// applications: line-id sequences against models of their walks, the definition lines'
// values (negated east values, grade, chainages of stored and referenced lines), the two
// paths of the point lines, and the point annotations read without creating a result.
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "BSS_TestLogCapture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_LineStakeoutData.h"
#include "TBX_RefLineBlocks.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::makePosition;

namespace {

using EntriesT = std::vector<std::pair<std::string, ODM::DbVariantC>>;

// The first argument is the variant's kind: 8 goes with a double here, 10 with a narrow string, 9
// with a wide one, and 14 with an object reference further down. The kind counts as much as the
// value, because several tests store a known key under another kind and expect the block to pass
// over it.
ODM::DbVariantC real(double v) { return ODM::DbVariantC(8, v, 0u); }
ODM::DbVariantC narrow(const char* v) { return ODM::DbVariantC(10, v); }
ODM::DbVariantC wide(const char16_t* v) { return ODM::DbVariantC(9, v); }

// The keys go in exactly as spelled in the entry lists. They have to match the blocks' lookups
// letter for letter, so do not tidy an odd spelling in a test without checking the block that
// reads it.
void store(ODM::DbGenericResultC* result, const EntriesT& entries) {
    for (const auto& [key, value] : entries) result->setReservedVariant(key.c_str(), value);
}

// What a point result of a test application is.
enum class PointT { Good, Deleted, NoPoint, SaoChain, RefAndSaoChain };

// Each test has two halves: objects are stored in the write transaction that SetUp opens, then
// read() switches the job to reading before a block walks them. References handed to the blocks
// are taken after a checkpoint in the first half and stay in use in the second.
class RefLineTest : public TBX::TEST::JobBlockTest {
protected:
    void SetUp() override {
        JobBlockTest::SetUp();
        job.beginWrite();
    }
    // Call this once, after the last object is stored: the commit ends the write transaction, and
    // everything after it only reads.
    void read() {
        job.commit();
        job.beginRead();
    }

    // An application with its first result (none when nullopt) and one point result per entry;
    // its points are the application's own (as the field program creates them).
    ODM::DbApplicationRefC app(uint32_t type, const std::optional<EntriesT>& first,
                               const std::vector<PointT>& points, const EntriesT& pointEntries = {}) {
        ODM::DbApplicationC* a = job.application(type);
        // An empty list is not the same as nullopt: it still creates the result, just without
        // entries, while nullopt leaves the application with no result at all.
        if (first) store(a->getGenericResult("ApplRes"), *first);
        for (PointT p : points) {
            ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
            r->setRoleName("Point");
            r->setApplication(ODM::DbApplicationRefC(a));
            // A NoPoint entry still gets its point result, role and generic result; just the
            // technical point is left out. The walk therefore meets the entry and has to answer it
            // with a 0 line.
            if (p != PointT::NoPoint) {
                ODM::DbTechnicalPointC* t = job.technicalPoint(
                    job.abstractPoint(u"P"), makePosition(3, 1, 2, 100.0, 200.0, 10.0), 51544.5);
                // The point needs its own link to the application besides the one on the point
                // result, because a point line reads the definition values through the point.
                t->setApplication(ODM::DbApplicationRefC(a));
                // This is what makes a point count as deleted. The point result still refers to it
                // below, so the block has to look at the point's state and not just at whether a
                // reference is set.
                if (p == PointT::Deleted) t->setIntAttr(1, 0);
                r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
            }
            ODM::DbGenericResultC* g = r->getGenericResult("PtRes");
            store(g, pointEntries);
            // The two chainage differences have different values, 1.5 and 2.5, so that a test can
            // tell from the printed number which key was read.
            if (p == PointT::SaoChain || p == PointT::RefAndSaoChain) g->setReservedVariant("_SAO_DeltaChain", real(1.5));
            if (p == PointT::RefAndSaoChain) g->setReservedVariant("_REF_DeltaChain", real(2.5));
        }
        job.checkpoint();  // the references need the stored keys
        return ODM::DbApplicationRefC(a);
    }

    // The application id after each next while hasData holds.
    static std::vector<uint32_t> walk(ApplicationBasisC& block, const ODM::DbApplicationRefC& a) {
        std::vector<uint32_t> ids;
        block.first(a);
        // The limit of 64 keeps a block whose hasData never turns false from hanging the test. The
        // longest sequence a model gives here has 11 ids, so a correct walk is not cut short.
        while (block.hasData() && ids.size() < 64) {
            block.next();
            // The id is taken after next, so a last call that prints nothing is recorded as well,
            // as a 0. The models count on that trailing entry.
            ids.push_back(block.getApplicationId());
        }
        return ids;
    }
};

// --- the walk ---------------------------------------------------------------------------------

enum class DefinitionT { None, Line, Arc, RefLine, LowerLine, PolyMethod, LineAndPolyMethod };

// Each kind stores just the keys that select it, so a wrong line id points straight at the key
// that was misread. None returns nullopt, which makes app() create no result.
std::optional<EntriesT> definitionResult(DefinitionT d) {
    switch (d) {
        case DefinitionT::None: return std::nullopt;
        case DefinitionT::Line: return EntriesT{{"_RefLineType", narrow("Line")}};
        case DefinitionT::Arc: return EntriesT{{"_RefLineType", narrow("Arc")}};
        case DefinitionT::RefLine: return EntriesT{{"_RefLineType", narrow("RefLine")}};
        // The words are matched with their case: the model expects no definition line for "line",
        // just as for no result at all.
        case DefinitionT::LowerLine: return EntriesT{{"_RefLineType", narrow("line")}};
        case DefinitionT::PolyMethod: return EntriesT{{"_Method", narrow("Stake Poly Line")}};
        case DefinitionT::LineAndPolyMethod:
            return EntriesT{{"_RefLineType", narrow("Line")}, {"_Method", narrow("Stake Poly Line")}};
    }
    // All enumerators return above; this line gives the function a value on the path a compiler
    // may still see after the switch.
    return std::nullopt;
}

// The lines of one application as they are meant to come: at most one definition line, one
// line per point result (0 for a deleted or missing point; 1036 for a stake-out point of the
// polyline path whose chainage difference is only under "_SAO_"), and a last call that prints
// nothing when there is no point result at all.
std::vector<uint32_t> modelRefLine(uint32_t pointLine, bool stakeValues, DefinitionT d,
                                   const std::vector<PointT>& points) {
    std::vector<uint32_t> out;
    // "_RefLineType" wins over "_Method" for the definition line: with both stored, the line is
    // 1102 and not 1106. The method still has its effect on the point lines below.
    switch (d) {
        case DefinitionT::Line:
        case DefinitionT::LineAndPolyMethod: out.push_back(1102); break;
        case DefinitionT::Arc: out.push_back(1101); break;
        case DefinitionT::RefLine:
        case DefinitionT::PolyMethod: out.push_back(1106); break;
        default: break;
    }
    // The polyline path depends on the method alone, whatever the definition line was, and the
    // measure block never takes it. For LineAndPolyMethod with points SaoChain and Good, the grid
    // block gives 1102, 1036, 1105, while the measure block gives 1102, 1103, 1103.
    const bool polyline = stakeValues && (d == DefinitionT::PolyMethod || d == DefinitionT::LineAndPolyMethod);
    for (PointT p : points) {
        // This test comes first because a missing or deleted point prints nothing on either path.
        // For RefLine with NoPoint and SaoChain a stake block gives 1106, 0, 1104: without the
        // method, the "_SAO_" key does not change the line.
        if (p == PointT::Deleted || p == PointT::NoPoint) out.push_back(0);
        else if (polyline && p == PointT::SaoChain) out.push_back(1036);
        else out.push_back(pointLine);
    }
    // The extra call follows a definition line too: Line without points gives 1102, 0, and no
    // definition without points gives a single 0.
    if (points.empty()) out.push_back(0);
    return out;
}

// Every case is stored once for each of the four application types, and the ids a block really
// gives are compared with the model's. To cover a new situation, add a row to the cases; the loops
// pick it up.
TEST_F(RefLineTest, LineSequencesFollowTheModel) {
    struct CaseT {
        DefinitionT definition;
        std::vector<PointT> points;
    };
    const std::vector<CaseT> cases = {
        {DefinitionT::Arc, {PointT::Good, PointT::Good}},
        {DefinitionT::None, {PointT::Good}},
        {DefinitionT::PolyMethod, {PointT::Good, PointT::SaoChain, PointT::RefAndSaoChain}},
        {DefinitionT::Line, {}},
        {DefinitionT::Line, {PointT::Good, PointT::Deleted, PointT::Good}},
        {DefinitionT::RefLine, {PointT::NoPoint, PointT::SaoChain}},
        {DefinitionT::LowerLine, {PointT::Good}},
        {DefinitionT::LineAndPolyMethod, {PointT::SaoChain, PointT::Good}},
        {DefinitionT::None, {}},
    };
    struct BlockT {
        uint32_t type, pointLine;
        bool stake;
    };
    static constexpr BlockT kBlocks[] = {{10013, 1105, true}, {10011, 1103, false}, {10012, 1104, true}, {10015, 1104, true}};
    std::vector<ODM::DbApplicationRefC> apps;
    // The applications are stored block by block, so case c of block b sits at b * cases.size() +
    // c; with nine cases, the third case of the second block is at 1 * 9 + 2 = 11. The running
    // index k below relies on this order.
    for (const BlockT& b : kBlocks)
        for (const CaseT& c : cases) apps.push_back(app(b.type, definitionResult(c.definition), c.points));
    read();
    RefLineGridDataC grid;
    RefLineMeasDataC measure;
    RefLineStakeDataC stake12(10012), stake15(10015);
    // The order must match kBlocks, since both are indexed with the same b.
    ApplicationBasisC* blocks[] = {&grid, &measure, &stake12, &stake15};
    size_t k = 0;
    for (size_t b = 0; b < std::size(kBlocks); ++b) {
        EXPECT_EQ(blocks[b]->getBlockId(), kBlocks[b].type);
        EXPECT_EQ(blocks[b]->getHeaderBlockId(), 1110u);
        EXPECT_EQ(blocks[b]->getFooterBlockId(), 1111u);
        // One instance serves every application of its type in turn.
        for (size_t c = 0; c < cases.size(); ++c, ++k)
            EXPECT_EQ(walk(*blocks[b], apps[k]),
                      modelRefLine(kBlocks[b].pointLine, kBlocks[b].stake, cases[c].definition, cases[c].points))
                << kBlocks[b].type << " case " << c;
    }
    // The format's own example: a grid application on an arc with two points.
    EXPECT_EQ(modelRefLine(1105, true, DefinitionT::Arc, {PointT::Good, PointT::Good}),
              (std::vector<uint32_t>{1101, 1105, 1105}));
}

// The flags are looked at straight after first, before any next: choosing the definition belongs
// to first, and next then works the pending one off.
TEST_F(RefLineTest, DefinitionFlagsCatchAnotherKind) {
    const auto wideType = app(10013, EntriesT{{"_RefLineType", wide(u"Line")}, {"_Method", narrow("Stake Poly Line")}}, {});
    // A stored length that counts the trailing NUL still names the word; a longer word does not.
    const auto withNul = app(10013, EntriesT{{"_RefLineType", ODM::DbVariantC(10, "Line", 5)}}, {});
    const auto longer = app(10013, EntriesT{{"_RefLineType", narrow("Lines")}}, {});
    read();
    RefLineGridDataC grid;
    grid.first(wideType);
    // A wide "_RefLineType" sets nothing and the method is not consulted.
    EXPECT_FALSE(grid.isLineDefinitionPending());
    EXPECT_FALSE(grid.isPolylineDefinitionPending());
    // A null result is accepted and leaves the arc flag down.
    grid.selectDefinitions(nullptr);
    EXPECT_FALSE(grid.isArcDefinitionPending());
    grid.first(withNul);
    EXPECT_TRUE(grid.isLineDefinitionPending());
    // The same instance had its line flag raised just before, so this also shows that first drops
    // what the previous application left pending.
    grid.first(longer);
    EXPECT_FALSE(grid.isLineDefinitionPending());
}

// --- definition lines -----------------------------------------------------------------------

TEST_F(RefLineTest, LineDefinitionValues) {
    constexpr double kPi = std::numbers::pi;
    // The end east value is left out here and the start east value in the second application, so
    // each east field is checked once with a value and once without. A field without a stored
    // value must stay invalid, and so must its negated partner, instead of printing 0.
    const auto flat = app(10013, EntriesT{{"_RefLineType", narrow("Line")}, {"_LineStartEast", real(12.5)},
                                          {"_LineGrade", real(kPi / 2)}, {"_RefLineID", wide(u"RL1")},
                                          {"_RefChainage", real(1000.0)}},
                          {});
    const auto steep = app(10013, EntriesT{{"_RefLineType", narrow("Line")}, {"_LineGrade", real(0.1)},
                                           {"_LineEndEast", real(-3.25)}},
                           {});
    read();
    RefLineGridDataC grid;
    grid.first(flat);
    grid.next();
    ASSERT_EQ(grid.getApplicationId(), 1102u);
    EXPECT_EQ(grid.get<1249>(), 12.5);
    EXPECT_EQ(grid.get<1615>(), -12.5);
    EXPECT_FALSE(grid.isValid<1254>());
    EXPECT_FALSE(grid.isValid<1614>());
    // The block prints kPi / 2 minus the stored grade, so a stored kPi / 2 comes out as 0. Field
    // 1470 is 100 times the tangent of that angle and gets a wider tolerance because the factor
    // enlarges the rounding error.
    EXPECT_NEAR(grid.get<1260>(), 0.0, 1e-15);
    EXPECT_NEAR(grid.get<1470>(), 0.0, 1e-12);
    EXPECT_STREQ(grid.getText<1242>(), "RL1");
    EXPECT_STREQ(grid.getText<1243>(), "Line");
    EXPECT_EQ(grid.get<1781>(), 1000.0);
    EXPECT_FALSE(grid.isValid<2008>());  // only a stored or referenced line has an end chainage

    grid.first(steep);
    grid.next();
    ASSERT_EQ(grid.getApplicationId(), 1102u);
    // The instance printed 12.5 here for the previous application, so the line must be cleared
    // before it is filled again.
    EXPECT_FALSE(grid.isValid<1249>());
    EXPECT_FALSE(grid.isValid<1615>());
    EXPECT_EQ(grid.get<1614>(), 3.25);
    EXPECT_NEAR(grid.get<1260>(), kPi / 2 - 0.1, 1e-15);
    // The tangent of kPi / 2 - 0.1 is 1 / tan(0.1), about 9.967, so the plain formula would give
    // about 996.7. The exact 1000 shows that a fixed value takes its place.
    EXPECT_EQ(grid.get<1470>(), 1000.0);  // 100 tan(1.47) is far beyond 300
}

// East values of the arc points are printed negated, 4.5 as -4.5 and -1.0 as 1.0. No second point
// is stored, so its field stays invalid between two filled ones.
TEST_F(RefLineTest, ArcDefinitionValues) {
    const auto arc = app(10011, EntriesT{{"_RefLineType", narrow("Arc")}, {"_ArcPt1East", real(4.5)},
                                         {"_ArcPt3East", real(-1.0)}, {"_ArcRadius", real(50.0)},
                                         {"_RefShift", real(9.0)}},
                         {});
    read();
    RefLineMeasDataC measure;
    measure.first(arc);
    measure.next();
    ASSERT_EQ(measure.getApplicationId(), 1101u);
    EXPECT_EQ(measure.get<1605>(), -4.5);
    EXPECT_FALSE(measure.isValid<1604>());
    EXPECT_EQ(measure.get<1603>(), 1.0);
    EXPECT_EQ(measure.get<1276>(), 50.0);
    EXPECT_FALSE(measure.isValid<1245>());  // the arc line carries no shift
}

TEST_F(RefLineTest, StoredAndReferencedLinesGiveTheirChainages) {
    ODM::DbFeatureC* feature = job.feature(u"FEATURE-7", 1.0, 2.0, nullptr);
    // The numbers disagree on purpose: start 200 plus length 240 is 440, while the stored end is
    // 450. Only with such a gap can the test tell a stored end chainage from a computed one.
    store(feature->getGenericResult("FeatRes"),
          {{"_GTK_StartChain", real(200.0)}, {"_GTK_EndChain", real(450.0)}, {"_GTK_Length", real(240.0)}});
    job.checkpoint();
    const ODM::DbFeatureRefC featureRef(feature);
    // Without a feature, the end chainage is worked out as reference chainage plus line length,
    // 1000 + 100 = 1100. The application after this one leaves out the chainage, and then no end
    // may appear although the length is there.
    const auto stored = app(10015, EntriesT{{"_RefLineType", narrow("RefLine")}, {"_LineLength", real(100.0)},
                                            {"_RefChainage", real(1000.0)}, {"_RefLineID", wide(u"STORED")}},
                            {PointT::Good});
    const auto noChainage = app(10015, EntriesT{{"_RefLineType", narrow("RefLine")}, {"_LineLength", real(100.0)}}, {});
    const auto referenced = app(10015, EntriesT{{"_Method", narrow("Stake Poly Line")},
                                                {"_FeatureRef", ODM::DbVariantC(14, featureRef)},
                                                {"_RefLineType", narrow("RefLine")}},
                                {PointT::Good});
    // The variant has the right kind and holds a null reference, which is a different case from a
    // missing key. The length of 100 is stored to show that it is not used as a fallback.
    const auto nullFeature = app(10015, EntriesT{{"_RefLineType", narrow("RefLine")},
                                                 {"_SAO_FeatureRef", ODM::DbVariantC(14, ODM::DbFeatureRefC())},
                                                 {"_LineLength", real(100.0)}},
                                 {});
    read();
    RefLineStakeDataC stake(10015);
    stake.first(stored);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1106u);
    EXPECT_STREQ(stake.getText<1095>(), "STORED");
    EXPECT_EQ(stake.get<1110>(), 100.0);
    EXPECT_EQ(stake.get<2008>(), 1100.0);
    stake.next();
    // The point line reads the line again from its point's application.
    ASSERT_EQ(stake.getApplicationId(), 1104u);
    EXPECT_EQ(stake.get<2008>(), 1100.0);
    EXPECT_STREQ(stake.getText<1095>(), "STORED");

    stake.first(noChainage);
    stake.next();
    EXPECT_EQ(stake.getApplicationId(), 1106u);
    EXPECT_TRUE(stake.isValid<1110>());
    // This also proves the clearing between applications, since the same field held 1100 a moment
    // ago.
    EXPECT_FALSE(stake.isValid<2008>());

    stake.first(referenced);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1106u);
    EXPECT_STREQ(stake.getText<1095>(), "FEATURE-7");
    EXPECT_EQ(stake.get<1781>(), 200.0);
    EXPECT_EQ(stake.get<2008>(), 450.0);  // as stored, not start plus length
    EXPECT_EQ(stake.get<1110>(), 240.0);
    stake.next();
    EXPECT_EQ(stake.getApplicationId(), 1104u);
    EXPECT_EQ(stake.get<2008>(), 450.0);

    // A null feature reference writes nothing, and "_RefLineType" is then not consulted.
    stake.first(nullFeature);
    stake.next();
    EXPECT_EQ(stake.getApplicationId(), 1106u);
    EXPECT_FALSE(stake.isValid<1095>());
    EXPECT_FALSE(stake.isValid<1110>());
}

// --- point lines ------------------------------------------------------------------------------

TEST_F(RefLineTest, LinePathPairsEastAndNorthAndFallsBackToTheDefinition) {
    // One entry may feed several fields: a difference or a north value also fills a negated
    // partner, and the staked offset and chainage each fill two fields with the same number. The
    // values all differ in size so that a mixed-up key shows.
    const EntriesT values = {{"_StakeDiffEast", real(0.021)}, {"_StakeDiffNorth", real(-0.013)},
                             {"_StakeDiffHeight", real(-0.034)}, {"_DesignPtEast", real(1000.5)},
                             {"_DesignPtNorh", real(2000.25)}, {"_StakedOffset", real(1.75)},
                             {"_StakedChainage", real(12.0)}, {"_Azimuth", real(0.75)},
                             {"_CutFill", narrow("Cut")}, {"_SAO_DPtTypStr", wide(u"Design")},
                             {"_MeasuredSlope", real(0.5)}};
    const auto a = app(10012, EntriesT{{"_RefHtOffset", real(0.4)}}, {PointT::Good}, values);
    // This point brings its own height offset, 0.9, which must win over the 0.4 of its
    // application; the application before it has to fall back to 0.4.
    const auto own = app(10012, EntriesT{{"_RefHtOffset", real(0.4)}}, {PointT::Good},
                         {{"_SAO_VertOffset", real(0.9)}});
    read();
    RefLineStakeDataC stake(10012);
    stake.first(a);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1104u);
    EXPECT_EQ(stake.get<1233>(), 0.021);
    EXPECT_EQ(stake.get<1232>(), -0.013);
    // This is the north difference negated, -0.013 becoming 0.013. The design north value and the
    // height difference have negated partners in the same way.
    EXPECT_EQ(stake.get<1624>(), 0.013);
    EXPECT_EQ(stake.get<1238>(), 1000.5);
    EXPECT_EQ(stake.get<1237>(), 2000.25);
    EXPECT_EQ(stake.get<1610>(), -2000.25);
    EXPECT_EQ(stake.get<1234>(), -0.034);
    EXPECT_EQ(stake.get<2017>(), 0.034);
    EXPECT_EQ(stake.get<1281>(), 1.75);
    EXPECT_EQ(stake.get<2015>(), 1.75);
    EXPECT_EQ(stake.get<1783>(), 12.0);
    EXPECT_EQ(stake.get<2013>(), 12.0);
    EXPECT_EQ(stake.get<1231>(), 0.75);
    EXPECT_STREQ(stake.getText<1230>(), "Cut");
    EXPECT_STREQ(stake.getText<2016>(), "Design");
    EXPECT_EQ(stake.get<1976>(), 0.5);
    EXPECT_EQ(stake.get<2018>(), 0.4);  // the definition's height offset
    EXPECT_STREQ(stake.getText<277>(), "P");

    stake.first(own);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1104u);
    EXPECT_EQ(stake.get<2018>(), 0.9);
    // Nothing is stored for the differences here, so the values of the previous application must
    // be gone, the negated one included.
    EXPECT_FALSE(stake.isValid<1233>());
    EXPECT_FALSE(stake.isValid<1624>());
}

// On this path a "_REF_" key wins over its "_SAO_" twin, and either is enough alone. The east
// difference goes to field 1232, which the line path fills from the north difference, so the two
// paths cannot share one mapping of keys to fields.
TEST_F(RefLineTest, PolylinePathPrefersRefKeysAndReplacesThePosition) {
    const EntriesT poly = {{"_Method", narrow("Stake Poly Line")}, {"_RefHtOffset", real(0.4)}};
    // Where both keys are stored their values differ: 0.5 must win over 0.7, and the quality 0.002
    // over the text "0.5". The cut or fill word is stored under "_SAO_" alone and must still come
    // through.
    const auto refKeys = app(10015, poly, {PointT::RefAndSaoChain},
                             {{"_REF_DeltaEast", real(0.5)}, {"_SAO_DeltaEast", real(0.7)},
                              {"_SAO_DEast", real(10.0)}, {"_REF_North", real(3.0)},
                              {"_REF_Point3DCQ", real(0.002)}, {"_SAO_Point3DCQ", wide(u"0.5")},
                              {"_SAO_CutOrFill", wide(u"Fill")}});
    // Under "_SAO_Point3DCQ" this path expects wide text and takes the number at its start, so the
    // leading blank and the unit after 0.012 do no harm.
    const auto saoText = app(10015, poly, {PointT::SaoChain}, {{"_SAO_Point3DCQ", wide(u" 0.012 m")}});
    const auto emptyText = app(10015, poly, {PointT::Good}, {{"_SAO_Point3DCQ", wide(u"")}});
    const auto noNumber = app(10015, poly, {PointT::Good}, {{"_SAO_Point3DCQ", wide(u"n/a")}});
    // A general text-to-double conversion may accept "nan" and "-Infinity" as numbers. The block
    // must print 0 for them, as it does for empty text and for text without a number.
    const auto notANumber = app(10015, poly, {PointT::Good}, {{"_SAO_Point3DCQ", wide(u" nan")}});
    const auto infinite = app(10015, poly, {PointT::Good}, {{"_SAO_Point3DCQ", wide(u"-Infinity")}});
    const auto otherKind = app(10015, poly, {PointT::Good}, {{"_SAO_Point3DCQ", real(0.3)}});
    read();
    RefLineStakeDataC stake(10015);
    stake.first(refKeys);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1106u);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1104u);  // "_REF_DeltaChain" keeps the block's point line
    // Both differences are stored, 2.5 under "_REF_" and 1.5 under "_SAO_"; the value shows that
    // the same key decides the number and the line id.
    EXPECT_EQ(stake.get<1409>(), 2.5);
    EXPECT_EQ(stake.get<1232>(), 0.5);
    EXPECT_FALSE(stake.isValid<1624>());
    EXPECT_EQ(stake.get<1237>(), 10.0);
    // The technical point has a position of its own, with coordinates 100, 200 and 10, yet the
    // field shows the stored 3.0. The position is replaced as a whole: the coordinate without a
    // key becomes invalid and does not keep the point's value.
    EXPECT_EQ(stake.get<1048>(), 3.0);
    EXPECT_FALSE(stake.isValid<1047>());  // neither key
    EXPECT_EQ(stake.get<800>(), 0.002);
    EXPECT_STREQ(stake.getText<1230>(), "Fill");
    EXPECT_EQ(stake.get<2018>(), 0.4);
    EXPECT_FALSE(stake.isPolylineDefinitionPending());

    const struct {
        const ODM::DbApplicationRefC& app;
        uint32_t line;
        // An empty optional means the field must be invalid, which is not the same as a valid 0.
        // Text that cannot be read gives a valid 0, while a double under the text key gives no
        // value.
        std::optional<double> quality;
    } kCases[] = {{saoText, 1036, 0.012}, {emptyText, 1104, 0.0}, {noNumber, 1104, 0.0},
                   {notANumber, 1104, 0.0},     {infinite, 1104, 0.0},   {otherKind, 1104, std::nullopt}};
    for (const auto& c : kCases) {
        stake.first(c.app);
        stake.next();
        stake.next();
        EXPECT_EQ(stake.getApplicationId(), c.line);
        ASSERT_EQ(stake.isValid<800>(), c.quality.has_value()) << c.line;
        if (c.quality) {
            EXPECT_EQ(stake.get<800>(), *c.quality);
        }
    }
}

TEST_F(RefLineTest, MeasureLineReadsTheMeasuredValues) {
    // The application has no result, so there is no definition line and the first next already
    // gives the point line. The stake difference is stored merely to show that this block leaves
    // it out.
    const auto a = app(10011, std::nullopt, {PointT::Good},
                       {{"_StakedOffset", real(2.5)}, {"_StakedHtOffset", real(0.25)}, {"_DeltaPerpDist", real(0.125)},
                        {"_MeasuredCutFil", narrow("Fill")}, {"_DesginSlp", real(0.3)}, {"_StakeDiffEast", real(1.0)}});
    read();
    RefLineMeasDataC measure;
    measure.first(a);
    measure.next();
    ASSERT_EQ(measure.getApplicationId(), 1103u);
    EXPECT_EQ(measure.get<75>(), 2.5);
    EXPECT_EQ(measure.get<1235>(), 0.25);
    EXPECT_EQ(measure.get<2003>(), 0.125);
    EXPECT_STREQ(measure.getText<1977>(), "Fill");
    EXPECT_EQ(measure.get<1978>(), 0.3);
    EXPECT_FALSE(measure.isValid<1233>());  // no stake values on a measure line
    EXPECT_FALSE(measure.isValid<1095>());
}

TEST_F(RefLineTest, AnnotationsComeOnlyFromAnExistingResult) {
    ODM::DbApplicationC* a = job.application(10013);
    ODM::DbTechnicalPointC* annotated = nullptr;
    ODM::DbTechnicalPointC* bare = nullptr;
    for (int i = 0; i < 2; ++i) {
        ODM::DbTechnicalPointC* t =
            job.technicalPoint(job.abstractPoint(i ? u"B" : u"A"), makePosition(3, 1, 2, 1, 2, 3), 51544.0);
        t->setApplication(ODM::DbApplicationRefC(a));
        if (i == 0) {
            ODM::DbTechnicalPointGenResultAccessorC accessor(t->getGenericResult("TPGenRes"));
            accessor.SetPointAnnotation(0, u"first note", 0);
            accessor.SetPointAnnotation(1, u"second note", 0);
            // The third note is stored to show that it does not appear: the block fills 882 and
            // 883 from the first two, and 884 stays invalid.
            accessor.SetPointAnnotation(2, u"third note", 0);
            annotated = t;
        } else {
            // Do not ask this point for its generic result in the test: getGenericResult would
            // create one, and the check at the end would lose its meaning.
            bare = t;
        }
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setApplication(ODM::DbApplicationRefC(a));
        r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
    }
    job.checkpoint();
    const ODM::DbApplicationRefC ref(a);
    const ODM::DbTechnicalPointRefC bareRef(bare);
    (void)annotated;
    read();
    RefLineGridDataC grid;
    grid.first(ref);
    grid.next();
    EXPECT_STREQ(grid.getText<882>(), "first note");
    EXPECT_STREQ(grid.getText<883>(), "second note");
    EXPECT_FALSE(grid.isValid<884>());
    grid.next();
    // Point A printed a note here on the previous line, so this checks both that B has none and
    // that A's was cleared.
    EXPECT_FALSE(grid.isValid<882>());
    // The result is looked up with the call that does not create it, otherwise the check itself
    // would cause what it tests for.
    EXPECT_EQ(bareRef->peekGenericResult(), nullptr);  // none was created
}

// --- line stake-out ---------------------------------------------------------------------------

enum class RoleT { Staked, Measured, Other, Deleted, NoPoint };

// Four calls per point result (opening, data, closing, advance), two for one without a live
// point, then the call that ends the walk.
std::vector<uint32_t> modelLineStakeout(const std::vector<RoleT>& roles) {
    std::vector<uint32_t> out;
    // Unlike the reference-line blocks, which give one 0 without point results, this block has no
    // data from the start and next is not called at all.
    if (roles.empty()) return out;
    for (RoleT r : roles) {
        switch (r) {
            case RoleT::Staked: out.insert(out.end(), {1029, 1036, 1030, 0}); break;
            case RoleT::Measured: out.insert(out.end(), {1032, 1033, 1034, 0}); break;
            // An unknown role still goes through all four steps and prints nothing in them; it is
            // not shortened like an entry without a live point.
            case RoleT::Other: out.insert(out.end(), {0, 0, 0, 0}); break;
            case RoleT::Deleted:
            case RoleT::NoPoint: out.insert(out.end(), {0, 0}); break;
        }
    }
    out.push_back(0);
    return out;
}

// The write and read halves and walk() come from the base fixture; what is added is an application
// of type 16005 whose point results differ by role, since here the role selects the line ids.
class LineStakeoutTest : public RefLineTest {
protected:
    ODM::DbApplicationRefC stakeout(const std::vector<RoleT>& roles, const EntriesT& values = {},
                                    const std::optional<EntriesT>& second = std::nullopt) {
        ODM::DbApplicationC* a = job.application(16005);
        // The version is packed with 3 from bit 26 and 5 from bit 19. The opening line prints it
        // as 3.05, that is 3 + 5 / 100.
        a->setVersion((3u << 26) | (5u << 19));
        a->setDoubleAttr(61000.25);
        if (second) store(a->getSecondGenericResult("ApplRes2"), *second);
        for (RoleT role : roles) {
            ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
            // Other writes "staked" in lower case, so it also checks that roles are compared with
            // their case. Deleted and NoPoint keep the valid role "Staked", so their shorter walk
            // can come only from the point.
            r->setRoleName(role == RoleT::Measured ? "Measured" : role == RoleT::Other ? "staked" : "Staked");
            r->setApplication(ODM::DbApplicationRefC(a));
            if (role != RoleT::NoPoint) {
                ODM::DbTechnicalPointC* t = job.technicalPoint(
                    job.abstractPoint(u"LS"), makePosition(3, 1, 2, 5.0, 6.0, 7.0), 61000.5);
                t->setApplication(ODM::DbApplicationRefC(a));
                if (role == RoleT::Deleted) t->setIntAttr(1, 0);
                r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
            }
            store(r->getGenericResult("PtRes"), values);
        }
        job.checkpoint();
        return ODM::DbApplicationRefC(a);
    }
};

TEST_F(LineStakeoutTest, PhasesFollowTheModel) {
    const std::vector<std::vector<RoleT>> cases = {
        {RoleT::Staked},
        {RoleT::Measured},
        {RoleT::Staked, RoleT::Deleted, RoleT::Measured},
        {RoleT::Other, RoleT::Staked},
        {RoleT::NoPoint, RoleT::Measured, RoleT::Staked},
        {},
    };
    std::vector<ODM::DbApplicationRefC> apps;
    for (const auto& c : cases) apps.push_back(stakeout(c));
    read();
    // The model is checked against a sequence written out by hand, so that a mistake in it does
    // not go unnoticed: four calls for the staked point, two for the deleted one, four for the
    // measured one and the final one make 11.
    EXPECT_EQ(modelLineStakeout(cases[2]), (std::vector<uint32_t>{1029, 1036, 1030, 0, 0, 0, 1032, 1033, 1034, 0, 0}));
    LineStakeoutDataC block;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(walk(block, apps[i]), modelLineStakeout(cases[i])) << "case " << i;
        // Nothing at all, not even header and footer, for an application without point results.
        EXPECT_EQ(block.getHeaderBlockId(), cases[i].empty() ? 0u : 1027u);
        EXPECT_EQ(block.getFooterBlockId(), cases[i].empty() ? 0u : 1035u);
    }
}

TEST_F(LineStakeoutTest, DataLineAddsThePointAndTheClosingLineRepeatsIt) {
    ODM::DbFeatureC* feature = job.feature(u"LINE-3", 1.0, 2.0, nullptr);
    // The end chainage is left out on purpose. It could be computed as 10 + 90 = 100, but for a
    // referenced line it is not, and field 2008 must stay invalid below.
    store(feature->getGenericResult("FeatRes"), {{"_GTK_StartChain", real(10.0)}, {"_GTK_Length", real(90.0)}});
    job.checkpoint();
    // The staked and the measured application share these entries, so a field that differs between
    // them differs because of the role. The quality is stored as a double here, which this block
    // reads, while the polyline path of the reference-line block expects text under that key.
    const EntriesT values = {{"_SAO_DeltaChain", real(0.25)}, {"_SAO_DeltaEast", real(-0.5)},
                             {"_SAO_DeltaNorth", real(0.75)}, {"_SAO_Point3DCQ", real(0.012)},
                             {"_SAO_East", real(99.5)}, {"_SAO_ChainStr", wide(u"0+012.0")},
                             {"_SAO_CutOrFill", wide(u"Cut")}};
    const auto staked = stakeout({RoleT::Staked}, values, EntriesT{{"_SAO_FeatureRef", ODM::DbVariantC(14, ODM::DbFeatureRefC(feature))}});
    const auto measured = stakeout({RoleT::Measured}, values, EntriesT{{"_SAO_FeatureRef", real(1.0)}});
    read();
    LineStakeoutDataC block;
    block.first(staked);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1029u);
    EXPECT_NEAR(block.get<1226>(), 3.05, 1e-12);
    EXPECT_STREQ(block.getText<1225>(), "APP1");
    EXPECT_STREQ(block.getText<1095>(), "LINE-3");
    EXPECT_EQ(block.get<1781>(), 10.0);
    EXPECT_EQ(block.get<1110>(), 90.0);
    EXPECT_FALSE(block.isValid<2008>());
    EXPECT_FALSE(block.isValid<277>());  // the opening line has no point values
    EXPECT_FALSE(block.isValid<1409>());
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1036u);
    EXPECT_EQ(block.get<1409>(), 0.25);
    EXPECT_EQ(block.get<1232>(), -0.5);
    EXPECT_EQ(block.get<1233>(), 0.75);
    EXPECT_EQ(block.get<800>(), 0.012);
    EXPECT_EQ(block.get<1047>(), 99.5);
    EXPECT_STREQ(block.getText<2014>(), "0+012.0");
    EXPECT_STREQ(block.getText<1230>(), "Cut");
    EXPECT_STREQ(block.getText<277>(), "LS");
    EXPECT_STREQ(block.getText<1095>(), "LINE-3");  // the opening line's values stay
    EXPECT_NEAR(block.get<1226>(), 3.05, 1e-12);
    // The closing line is checked for the same values as the data line, so the block must not be
    // cleared between the two.
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1030u);
    EXPECT_EQ(block.get<1409>(), 0.25);
    EXPECT_STREQ(block.getText<277>(), "LS");

    // The previous walk stops after its closing line, before the advance step. A new first must
    // start over with an opening line wherever the last walk ended.
    block.first(measured);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1032u);
    EXPECT_FALSE(block.isValid<1095>());  // another kind under "_SAO_FeatureRef"
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1033u);
    EXPECT_FALSE(block.isValid<1409>());  // design values only for a staked point
    EXPECT_FALSE(block.isValid<1232>());
    // The position is not a design value, so a measured point prints it as well.
    EXPECT_EQ(block.get<1047>(), 99.5);
}

TEST_F(LineStakeoutTest, SetupMeasurementAndAPointWithoutApplication) {
    ODM::DbApplicationC* a = job.application(16005);
    ODM::DbTechnicalPointC* station =
        job.technicalPoint(job.abstractPoint(u"STN"), makePosition(3, 1, 2, 0, 0, 0), 61000.0);
    ODM::OTSSetupDataC sd;
    // The heights and constants in this test, such as 1.625, 1.5 and 0.25, are exact in binary, so
    // a float read back as a double compares equal. A value like 1.6f would fail EXPECT_EQ.
    sd.m_fInstrumentHeight = 1.625f;
    ODM::OTSInstrumentSetupC* setup = job.setup(sd, station, nullptr);
    ODM::OTSMeasDataC md;
    md.m_fFloatValue = 1.5f;
    md.m_fPrismConstant = 0.25f;
    md.m_ulPrismType = 2;
    const EntriesT values = {{"_SAO_DeltaChain", real(0.5)}, {"_SAO_Chainage", real(7.0)}};
    for (int i = 0; i < 2; ++i) {
        ODM::DbTechnicalPointC* t =
            job.technicalPoint(job.abstractPoint(i ? u"ORPHAN" : u"OWN"), makePosition(3, 1, 2, 1, 2, 3), 61000.5);
        // The second point names no application: its data line has only its date and the design values.
        if (i == 0) {
            t->setApplication(ODM::DbApplicationRefC(a));
            job.measurement(t, a, setup, nullptr, md);
        }
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setRoleName("Staked");
        r->setApplication(ODM::DbApplicationRefC(a));
        r->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
        store(r->getGenericResult("PtRes"), values);
    }
    job.checkpoint();
    // The setup is linked after the checkpoint because the reference needs its stored key. The
    // opening line takes the instrument height and the station point from this link, not from the
    // measurement.
    a->setOTSInstrumentSetup(TBX::TEST::JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(setup));
    const ODM::DbApplicationRefC ref(a);
    read();
    LineStakeoutDataC block;
    block.first(ref);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1029u);
    EXPECT_EQ(block.get<88>(), 1.625);
    EXPECT_TRUE(block.isValid<113>());  // the station point
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1036u);
    EXPECT_EQ(block.get<87>(), 1.5);
    EXPECT_EQ(block.get<58>(), 0.25);
    EXPECT_TRUE(block.isValid<653>());
    EXPECT_STREQ(block.getText<277>(), "OWN");
    EXPECT_EQ(block.get<2013>(), 7.0);
    // These three calls are the closing line of the first point, the advance step, and the opening
    // line of the second point.
    block.next();
    block.next();
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1029u);
    block.next();
    ASSERT_EQ(block.getApplicationId(), 1036u);
    EXPECT_TRUE(block.isValid<436>());
    EXPECT_FALSE(block.isValid<277>());
    EXPECT_FALSE(block.isValid<87>());
    // Both point results store the same two keys. Without an application on the point the chainage
    // is left out while the chainage difference is still printed, and nothing of the first point
    // may remain.
    EXPECT_FALSE(block.isValid<2013>());
    EXPECT_EQ(block.get<1409>(), 0.5);
    EXPECT_EQ(block.get<88>(), 1.625);  // the opening line's values stay
}

TEST_F(LineStakeoutTest, AnotherRoleLogsTwoAssertions) {
    const auto other = stakeout({RoleT::Other});
    const auto staked = stakeout({RoleT::Staked});
    read();
    LineStakeoutDataC block;
    AssertCapture log;
    EXPECT_EQ(walk(block, staked), modelLineStakeout({RoleT::Staked}));
    // This is checked between the two walks, so the lines counted below can only come from the
    // other role.
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(walk(block, other), modelLineStakeout({RoleT::Other}));
    // The data and the closing step each fail "false".
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("TBX_LineStakeoutData"), std::string::npos) << line;
        EXPECT_NE(line.find(": false>>"), std::string::npos) << line;
    }
}

TEST_F(RefLineTest, PolylineDefinitionPrefersTheSecondResult) {
    // This application has just a first result and shows the fallback. The next one stores
    // different ids in its two results, so the printed id tells which was read.
    const auto both = app(10015, EntriesT{{"_RefLineType", narrow("RefLine")}, {"_RefLineID", wide(u"FIRST")}}, {});
    ODM::DbApplicationC* withSecond = job.application(10015);
    store(withSecond->getGenericResult("ApplRes"), {{"_RefLineType", narrow("RefLine")}, {"_RefLineID", wide(u"FIRST")}});
    store(withSecond->getSecondGenericResult("ApplRes2"),
          {{"_RefLineType", narrow("RefLine")}, {"_RefLineID", wide(u"SECOND")}, {"_LineLength", real(5.0)}});
    job.checkpoint();
    const ODM::DbApplicationRefC second(withSecond);
    read();
    RefLineStakeDataC stake(10015);
    stake.first(both);
    stake.next();
    EXPECT_STREQ(stake.getText<1095>(), "FIRST");
    stake.first(second);
    stake.next();
    ASSERT_EQ(stake.getApplicationId(), 1106u);
    EXPECT_STREQ(stake.getText<1095>(), "SECOND");
    // The length is stored in the second result alone, so the definition's other values come from
    // there too, not just the id.
    EXPECT_EQ(stake.get<1110>(), 5.0);
}

}  // namespace
