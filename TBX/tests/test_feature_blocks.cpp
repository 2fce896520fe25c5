// The line and area blocks over builder jobs: the vertex and feature parts, feature times,
// display texts, and the geometry values against GEOS (straight segments) and the closed
// form of a circular arc.
#include <gtest/gtest.h>
#include <geos_c.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SpatialReference.h"
#include "ODM_DbEntities.h"
#include "TBX_Controller.h"
#include "TBX_FeatureBlocks.h"
#include "TBX_FormatterTexts.h"
#include "testsupport/TBX_GeometryBuilder.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

using GMP::RefPtrC;

// Leaving out z gives GMP::kUndefined, so the area and arc vertices carry no height; only
// polyline() passes one.
GMP::Point3DC pt(double x, double y, double z = GMP::kUndefined) { return TBX::TEST::vertexAt(0, x, y, z); }
RefPtrC<GMP::SegmentC> line(const GMP::Point3DC& a, const GMP::Point3DC& b) { return TBX::TEST::straight(a, b); }
using TBX::TEST::projected;

// The same coordinate list feeds GEOS and the GMP builders, so both sides measure identical input.
struct Xy {
    double x, y;
};

// GEOS length of a line string and area and boundary length of a polygon.
struct GeosT {
    // The context belongs to this instance and is finished in the destructor; every geometry made
    // with it has to be destroyed before that.
    GEOSContextHandle_t h = GEOS_init_r();
    ~GeosT() { GEOS_finish_r(h); }
    // The caller receives ownership, and the line string or ring built from the sequence takes it
    // over, so it is never destroyed separately. Two dimensions only: GEOS sees no heights and
    // gives planar lengths.
    GEOSCoordSequence* sequence(const std::vector<Xy>& v) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(v.size()), 2);
        for (unsigned i = 0; i < v.size(); ++i) {
            GEOSCoordSeq_setX_r(h, s, i, v[i].x);
            GEOSCoordSeq_setY_r(h, s, i, v[i].y);
        }
        return s;
    }
    double lineLength(const std::vector<Xy>& v) {
        GEOSGeometry* g = GEOSGeom_createLineString_r(h, sequence(v));
        double len = 0;
        GEOSLength_r(h, g, &len);
        GEOSGeom_destroy_r(h, g);
        return len;
    }
    // Takes the list by value because GEOS accepts only a closed ring: the first vertex is
    // appended again, so 4 corners become 5 coordinates. The list must not be empty, as front() is
    // read. The length of a polygon is that of its boundary.
    void polygon(std::vector<Xy> v, double& area, double& perimeter) {
        v.push_back(v.front());
        // The polygon takes over the ring, and the ring its sequence, so destroying g releases all
        // three. There are no holes.
        GEOSGeometry* g = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, sequence(v)), nullptr, 0);
        GEOSArea_r(h, g, &area);
        GEOSLength_r(h, g, &perimeter);
        GEOSGeom_destroy_r(h, g);
    }
};

// Builds one segment per neighbouring pair, so 4 vertices give 3 segments. Heights count up by one
// per vertex: segment 0 runs from z 0 to 1 and segment 1 from 1 to 2, which makes consecutive
// segments meet in space as well.
RefPtrC<GMP::Polyline2DC> polyline(const std::vector<Xy>& v, bool threeD) {
    RefPtrC<GMP::Polyline2DC> p(threeD ? new GMP::Polyline3DC() : new GMP::Polyline2DC(projected()));
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        EXPECT_EQ(p->AppendSegment(line(pt(v[i].x, v[i].y, 1.0 * i), pt(v[i + 1].x, v[i + 1].y, 1.0 * i + 1)).Get()), 0);
    return p;
}

RefPtrC<GMP::Area2DC> area(const std::vector<Xy>& v) {
    RefPtrC<GMP::RingC> r(new GMP::RingC(projected()));
    for (size_t i = 0; i < v.size(); ++i) {
        const Xy& a = v[i];
        // The modulo closes the ring: with 4 corners, the last segment (i = 3) ends at v[0].
        // Callers therefore list each corner once.
        const Xy& b = v[(i + 1) % v.size()];
        EXPECT_EQ(r->AppendSegment(line(pt(a.x, a.y), pt(b.x, b.y)).Get()), 0);
    }
    RefPtrC<GMP::Area2DC> a(new GMP::Area2DC(projected()));
    EXPECT_EQ(a->AddRing(r), 0);
    return a;
}

class FeatureBlockTest : public ::testing::Test {
protected:
    // The device holder is reached through static calls and outlives a single test, so it is
    // removed first to give each test the same start.
    void SetUp() override { ControllerC::deleteDeviceHolder(); }
    // The tests leave their read open; ending it here also covers a test that an ASSERT stopped
    // early.
    void TearDown() override { job.endRead(); }
    JobBuilderC job;
};

TEST_F(FeatureBlockTest, LineGeometryAgainstGeosAndTheArcClosedForm) {
    const std::vector<Xy> path{{0, 0}, {30.5, 40.25}, {100, 41}, {101.5, -7}};
    GeosT geos;
    job.beginWrite();
    // The heights rise by 1 per segment, yet the expected length below is the planar one of about
    // 168.03. A slope length would be roughly 0.03 longer and miss the tolerance.
    ODM::DbFeatureC* straight = job.feature(u"L3D", 0, 0, polyline(path, true).Get());
    ODM::DbFeatureC* flat = job.feature(u"L2D", 0, 0, polyline(path, false).Get());
    // A half circle of radius 10 after a straight line of 5.
    RefPtrC<GMP::Polyline2DC> withArc(new GMP::Polyline2DC(projected()));
    withArc->AppendSegment(line(pt(-5, 0), pt(0, 0)).Get());
    RefPtrC<GMP::CircularArcC> arc(new GMP::CircularArcC(projected()));
    // The chord from (0,0) to (20,0) is twice the radius, so the arc is exactly a half circle of
    // length 10 * pi.
    ASSERT_EQ(arc->SetByRadius(pt(0, 0), pt(20, 0), 10.0, 0), 0);
    withArc->AppendSegment(arc.Get());
    ODM::DbFeatureC* curved = job.feature(u"ARC", 0, 0, withArc.Get());
    ODM::DbFeatureC* areaInLine = job.feature(u"AREA", 0, 0, area({{0, 0}, {1, 0}, {1, 1}}).Get());
    job.checkpoint();
    // References are taken after the checkpoint and before the commit; from here on the test reads
    // through them and no longer through the feature pointers.
    const auto r3 = job.ref(straight), r2 = job.ref(flat), ra = job.ref(curved), rx = job.ref(areaInLine);
    job.commit();
    job.beginRead();
    LineDataC block;
    block.fill(r3, ODM::DbTechnicalPointRefC());
    EXPECT_EQ(block.get<1211>(), 4u);  // 3 segments + 1
    EXPECT_NEAR(block.get<1110>(), geos.lineLength(path), 1e-9 * geos.lineLength(path));
    EXPECT_STREQ(block.getText<1095>(), "L3D");
    EXPECT_FALSE(block.isValid<311>() || block.isValid<312>());  // no point: no vertex part
    block.fill(r2, ODM::DbTechnicalPointRefC());
    EXPECT_NEAR(block.get<1110>(), geos.lineLength(path), 1e-9 * geos.lineLength(path));
    block.fill(ra, ODM::DbTechnicalPointRefC());
    // The straight 5 plus the half circle's 31.4159 gives about 36.4159; measuring the chord would
    // give 25.
    EXPECT_NEAR(block.get<1110>(), 5 + 10 * std::numbers::pi, 1e-9);
    EXPECT_EQ(block.get<1211>(), 3u);
    // The line block was just filled from a valid line, so this also shows that a geometry of the
    // wrong kind leaves no length or count from the previous fill.
    block.fill(rx, ODM::DbTechnicalPointRefC());
    EXPECT_FALSE(block.isValid<1110>() || block.isValid<1211>());
}

TEST_F(FeatureBlockTest, AreaGeometryAgainstGeos) {
    // Four corners without a right angle, listed counter-clockwise; the shoelace sum is 2964, so
    // the area is 1482.
    const std::vector<Xy> ring{{0, 0}, {50, 3}, {47.5, 33.25}, {-2, 29}};
    GeosT geos;
    double a = 0, perimeter = 0;
    geos.polygon(ring, a, perimeter);
    job.beginWrite();
    ODM::DbFeatureC* f = job.feature(u"A1", 0, 0, area(ring).Get());
    ODM::DbFeatureC* lineInArea = job.feature(u"L", 0, 0, polyline({{0, 0}, {1, 1}}, false).Get());
    job.checkpoint();
    const auto r = job.ref(f), rl = job.ref(lineInArea);
    job.commit();
    job.beginRead();
    AreaDataC block;
    block.fill(r, ODM::DbTechnicalPointRefC());
    EXPECT_NEAR(block.get<600>(), a, 1e-9 * a);
    EXPECT_NEAR(block.get<1169>(), perimeter, 1e-9 * perimeter);
    // A closed ring has as many vertices as segments, unlike the open line, where the count is
    // segments + 1.
    EXPECT_EQ(block.get<1212>(), 4u);  // no + 1
    EXPECT_STREQ(block.getText<1154>(), "A1");
    block.fill(rl, ODM::DbTechnicalPointRefC());
    EXPECT_FALSE(block.isValid<600>() || block.isValid<1169>() || block.isValid<1212>());
}

// A geometry whose type code names a class it is not, as a damaged record can give.
template <uint32_t Type>
class MislabelledLineC : public GMP::LineC {
public:
    MislabelledLineC() : GMP::LineC(projected()) {}
    // The object stays a LineC whatever code it reports, so a block that goes by the code meets a
    // class that does not match it.
    uint32_t GetType() const override { return Type; }
};
// The hook lambda captures nothing, so it collects its reports in this namespace-level list.
std::vector<std::string> g_blockAssertions;

TEST_F(FeatureBlockTest, AMislabelledGeometryIsReportedAndWritesNothing) {
    job.beginWrite();
    ODM::DbFeatureC* asLine = job.feature(u"L", 0, 0, RefPtrC<GMP::GeometryC>(new MislabelledLineC<5>()).Get());
    ODM::DbFeatureC* asArea = job.feature(u"A", 0, 0, RefPtrC<GMP::GeometryC>(new MislabelledLineC<6>()).Get());
    job.checkpoint();
    const auto rl = job.ref(asLine), ra = job.ref(asArea);
    job.commit();
    job.beginRead();
    g_blockAssertions.clear();
    // The previous hook is kept and put back below. Use only EXPECT checks in between: a failing
    // ASSERT would return and leave this hook installed for later tests.
    const TextAssertHookT before = setTextAssertHook([](const char* e, const char* s, int) {
        g_blockAssertions.push_back(std::string(s) + ": " + e);
    });
    LineDataC line;
    line.fill(rl, ODM::DbTechnicalPointRefC());
    EXPECT_FALSE(line.isValid<1110>() || line.isValid<1211>());
    // Only the geometry values are lost; the feature's name is still written.
    EXPECT_TRUE(line.isValid<1095>());
    AreaDataC area;
    area.fill(ra, ODM::DbTechnicalPointRefC());
    EXPECT_FALSE(area.isValid<600>() || area.isValid<1169>() || area.isValid<1212>());
    setTextAssertHook(before);
    // Exactly one report per block, in fill order, each made of the source name and the failed
    // expression.
    EXPECT_EQ(g_blockAssertions, (std::vector<std::string>{"TBX_LineData: false", "TBX_AreaData: false"}));
}

TEST_F(FeatureBlockTest, EmptyGeometryGivesTheValuesAsComputed) {
    // The geometry library refuses undefined coordinates in a segment; what a damaged record
    // can still give is an empty polyline or area.
    job.beginWrite();
    RefPtrC<GMP::Polyline2DC> emptyLine(new GMP::Polyline2DC(projected()));
    ODM::DbFeatureC* l = job.feature(u"NOLINE", 0, 0, emptyLine.Get());
    ODM::DbFeatureC* a = job.feature(u"NOAREA", 0, 0, RefPtrC<GMP::Area2DC>(new GMP::Area2DC(projected())).Get());
    job.checkpoint();
    const auto rl = job.ref(l), ra = job.ref(a);
    job.commit();
    job.beginRead();
    LineDataC lineBlock;
    lineBlock.fill(rl, ODM::DbTechnicalPointRefC());
    // No segments + 1 gives 1, even though the line has no vertex at all.
    EXPECT_EQ(lineBlock.get<1211>(), 1u);
    EXPECT_TRUE(std::isnan(lineBlock.get<1110>()));  // an empty line's length is undefined
    AreaDataC areaBlock;
    areaBlock.fill(ra, ODM::DbTechnicalPointRefC());
    EXPECT_EQ(areaBlock.get<1212>(), 0u);
    // Only validity is checked here: an area without rings still writes both values.
    EXPECT_TRUE(areaBlock.isValid<600>() && areaBlock.isValid<1169>());
}

TEST_F(FeatureBlockTest, FeatureTimesRoundTheWholeSecondAndKeepTheSum) {
    // Times are day numbers with the time of day as fraction; the checks below expect 51544 to be
    // 1 January 2000.
    const double day = 51544.0;
    // For example 10:20:37.2 is 37237.2 seconds, a fraction of about 0.43099 of the day.
    auto at = [&](int h, int m, double s) { return day + (h * 3600 + m * 60 + s) / 86400.0; };
    struct RowT {
        double first, second;
        bool firstValid;
        uint32_t minute;
        double seconds;
    };
    // The minute follows the time rounded to a whole second, and the seconds carry the remainder.
    // 10:20:59.7 rounds to 10:21:00, so minute 21 goes with -0.3, and 21 * 60 - 0.3 is still
    // 1259.7. A first time of 0.0 counts as not set.
    const RowT rows[] = {
        {at(10, 20, 37.2), at(11, 0, 0), true, 20, 37.2},
        {at(10, 20, 37.7), at(11, 0, 0), true, 20, 37.7},
        {at(10, 20, 59.7), at(11, 0, 0), true, 21, -0.3},
        {0.0, at(11, 0, 0), false, 0, 0},
    };
    job.beginWrite();
    std::vector<ODM::DbFeatureC*> made;
    for (const RowT& r : rows) made.push_back(job.feature(u"T", r.first, r.second, nullptr));
    const auto refs = job.commitAndRead(made);
    LineDataC line;
    AreaDataC area;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RowT& r = rows[i];
        // The blocks share the process's records: each is read right after its fill.
        area.fill(refs[i], ODM::DbTechnicalPointRefC());
        ASSERT_EQ(area.isValid<1155>(), r.firstValid) << i;
        EXPECT_TRUE(area.isValid<1162>());
        if (r.firstValid) {
            // A double near 51544 days resolves somewhat under a microsecond, so 1e-4 seconds
            // leaves room for the conversion and still tells 37.2 from 37.7.
            EXPECT_NEAR(area.get<1161>(), r.seconds, 1e-4) << i;
        }
        line.fill(refs[i], ODM::DbTechnicalPointRefC());
        ASSERT_EQ(line.isValid<1096>(), r.firstValid) << i;
        EXPECT_TRUE(line.isValid<1103>());
        EXPECT_EQ(line.get<1107>(), 11u);  // the second time's hour
        EXPECT_EQ(line.get<1108>(), 0u);
        if (!r.firstValid) continue;
        EXPECT_EQ(line.get<1096>(), 1u);
        EXPECT_EQ(line.get<1097>(), 2000u);
        EXPECT_EQ(line.get<1098>(), 1u);
        EXPECT_EQ(line.get<1099>(), 0u);
        EXPECT_EQ(line.get<1100>(), 10u);
        EXPECT_EQ(line.get<1101>(), r.minute) << i;
        EXPECT_NEAR(line.get<1102>(), r.seconds, 1e-4) << i;
    }
}

TEST_F(FeatureBlockTest, DisplayTexts) {
    struct RowT {
        uint32_t color;
        uint16_t style, pattern;
        const char* colorText;
        const char* styleText;  // null: invalid
        const char* hatchText;
    };
    // Colours print as lower-case hexadecimal without leading zeros. Style 5 has no text, and
    // neither have patterns 7 and 17, although 16 has one: the valid patterns are not one unbroken
    // range.
    const RowT rows[] = {
        {255, 0, 3, "ff", "Solid", "Diagonal"},
        {0, 4, 16, "0", "DashDotDot", "None"},
        {0xABCDEF, 5, 7, "abcdef", nullptr, nullptr},
        {1, 1, 17, "1", "Dash", nullptr},
    };
    job.beginWrite();
    std::vector<ODM::DbFeatureC*> made;
    for (const RowT& r : rows) {
        ODM::DbFeatureC* f = job.feature(u"D", 0, 0, nullptr);
        ODM::DisplayAttributesC d;
        d.m_ulLineColor = r.color;
        // Both colours get the same value, so one expected text serves the line and the fill
        // colour.
        d.m_ulFillColor = r.color;
        d.m_usLineStyle = r.style;
        d.m_usFillPattern = r.pattern;
        d.m_usLineWidth = 3;
        f->setDisplayAttributes(SDI::DisplayAttributesC(d));
        made.push_back(f);
    }
    const auto refs = job.commitAndRead(made);
    LineDataC line;
    AreaDataC area;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RowT& r = rows[i];
        line.fill(refs[i], ODM::DbTechnicalPointRefC());
        EXPECT_STREQ(line.getText<1389>(), r.colorText);
        EXPECT_EQ(line.isValid<1388>(), r.styleText != nullptr) << i;
        if (r.styleText) {
            EXPECT_STREQ(line.getText<1388>(), r.styleText);
        }
        EXPECT_EQ(line.get<1390>(), 3.0);
        area.fill(refs[i], ODM::DbTechnicalPointRefC());
        EXPECT_STREQ(area.getText<1385>(), r.colorText);
        EXPECT_STREQ(area.getText<1393>(), r.colorText);
        EXPECT_EQ(area.isValid<1384>(), r.styleText != nullptr) << i;
        EXPECT_EQ(area.isValid<1392>(), r.hatchText != nullptr) << i;
        if (r.hatchText) {
            EXPECT_STREQ(area.getText<1392>(), r.hatchText);
        }
    }
}

TEST_F(FeatureBlockTest, VertexAndFeaturePartsAndTheCounter) {
    job.beginWrite();
    ODM::DbCodeDescriptorC* code = job.codeDescriptor(u"FENCE", u"A fence", job.codeGroup(u"Lines"));
    ODM::DbFeatureC* f = job.feature(u"F1", 51544.5, 0, polyline({{0, 0}, {3, 4}}, false).Get());
    job.codeInstance(code, f, 1.0);
    ODM::DbTechnicalPointC* shown = job.technicalPoint(job.abstractPoint(u"V1"), makePosition(2, 0, 1, 0.8, 0.1, 1), 51545.0);
    ODM::DbTechnicalPointC* hidden = job.technicalPoint(job.abstractPoint(u"V2"), makePosition(2, 0, 1, 0.8, 0.1, 1), 51545.0);
    // This attribute is the only setting in which the two points differ besides their names, so it
    // alone makes the vertex hidden.
    hidden->setIntAttr(1, 0);
    SDI::ImgImageC picture;
    picture.GetImpl()->m_ulImageKind = 1;
    ODM::DbImgImageC* image = job.image(picture);
    job.checkpoint();
    const auto rf = job.ref(f);
    const auto rs = job.ref(shown), rh = job.ref(hidden);
    const auto ri = job.ref(image);
    job.commit();
    job.beginRead();
    LineDataC block;
    block.fill(rf, rs);
    EXPECT_EQ(block.get<312>(), 1);
    EXPECT_STREQ(block.getText<277>(), "V1");
    EXPECT_STREQ(block.getText<1152>(), "FENCE");
    EXPECT_STREQ(block.getText<1151>(), "A fence");
    EXPECT_STREQ(block.getText<1153>(), "Lines");
    // Exact comparison is possible because the 3-4-5 triangle has no rounding.
    EXPECT_EQ(block.get<1110>(), 5.0);
    // A hidden vertex: the feature part only, no 311/312.
    block.fill(rf, rh);
    EXPECT_FALSE(block.isValid<311>() || block.isValid<312>() || block.isValid<277>());
    EXPECT_STREQ(block.getText<1095>(), "F1");
    // A null feature: the vertex part only; the counter numbers printed vertices.
    block.fill(ODM::DbFeatureRefC(), rs);
    // The number is 2, not 3: the fill with the hidden vertex used none.
    EXPECT_EQ(block.get<312>(), 2);
    EXPECT_FALSE(block.isValid<1095>() || block.isValid<1110>());
    // With an image: its variables; without: none.
    block.fillWithImage(rf, rs, ri);
    EXPECT_STREQ(block.getText<2161>(), "Screenshot");
    block.fillWithImage(rf, rs, ODM::DbImgImageRefC());
    // The picture variable of the previous fill must not remain when the image reference is null.
    EXPECT_FALSE(block.isValid<2161>());
    // Fills with the shown vertex count with or without a feature or image: 1, then 2 for the null
    // feature, then 3 and 4 for the two image fills.
    EXPECT_EQ(block.get<312>(), 4);
}

}  // namespace
