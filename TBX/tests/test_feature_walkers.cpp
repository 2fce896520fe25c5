// The line and area walkers: a table of geometries and the step sequences they give (record
// type and vertex key per step, the first-vertex flag), images, hidden vertices, features of
// other geometry, reset, and damaged geometry. Every walk is bounded: it must end within the
// steps its vertices, parts, features and images allow.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SpatialReference.h"
#include "ODM_DbEntities.h"
#include "TBX_Controller.h"
#include "TBX_FeatureWalkers.h"
#include "TBX_FormatterTexts.h"
#include "testsupport/TBX_GeometryBuilder.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;
using GMP::RefPtrC;
using namespace TBX::TEST;

namespace {

// Vertex positions by point name; the id is filled in from the stored point's key.
struct VertexT {
    double x, y;
};

struct StepT {
    uint32_t type, key;
    uint8_t first;
    bool image, featureImage;
    bool operator==(const StepT& o) const {
        return type == o.type && key == o.key && first == o.first && image == o.image && featureImage == o.featureImage;
    }
};
std::ostream& operator<<(std::ostream& os, const StepT& s) {
    return os << "{" << s.type << "," << s.key << "," << int(s.first) << "," << s.image << "," << s.featureImage << "}";
}

// Walks to the end as the record iterator reads a walker (standing on a step after start,
// reset and next); fails the test past `bound` steps.
std::vector<StepT> walk(FeatureWalkI& w, size_t bound) {
    std::vector<StepT> steps;
    for (; w.hasNext(); w.next()) {
        // A step that prints nothing (type 0) keeps the image of the last visible one.
        const bool shown = w.getRecordType() != 0;
        steps.push_back({w.getRecordType(), w.getVertexKey(), w.isFirstVertex(), shown && !w.getImage().is_null(),
                         shown && w.isFeatureImage()});
        if (steps.size() > bound) {
            ADD_FAILURE() << "walk does not end";
            break;
        }
    }
    return steps;
}

class WalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ControllerC::deleteDeviceHolder();
        job.beginWrite();
        for (const char16_t* id : {u"A", u"B", u"C", u"D", u"M", u"P1", u"P2", u"P3", u"H"}) {
            ODM::DbTechnicalPointC* t = job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, 0.8, 0.1, 1), 1.0);
            if (std::u16string(id) == u"H") t->setIntAttr(1, 0);
            points[id] = t;
        }
        job.checkpoint();
        for (auto& [id, t] : points) keys[id] = t->GetImpl()->getOid().getKey();
    }
    void TearDown() override { job.endRead(); }

    GMP::Point3DC pt(const std::u16string& id, double x, double y) {
        return vertexAt(id.empty() ? 0 : keys.at(id), x, y);
    }
    static RefPtrC<GMP::SegmentC> line(const GMP::Point3DC& a, const GMP::Point3DC& b) { return straight(a, b); }
    RefPtrC<GMP::SegmentC> arc4(const GMP::Point3DC& a, const GMP::Point3DC& m, const GMP::Point3DC& b) {
        RefPtrC<GMP::CircularArcC> c(new GMP::CircularArcC(projected()));
        EXPECT_EQ(c->SetByThreePoints(a, m, b), 0);
        EXPECT_EQ(c->GetDefinitionMode(), 4);
        return c;
    }
    RefPtrC<GMP::SegmentC> arc1(const GMP::Point3DC& a, const GMP::Point3DC& b, const GMP::Point3DC& centre) {
        RefPtrC<GMP::CircularArcC> c(new GMP::CircularArcC(projected()));
        EXPECT_EQ(c->SetByCentre(a, b, centre, 0, 1e-6), 0);
        EXPECT_EQ(c->GetDefinitionMode(), 1);
        return c;
    }
    static RefPtrC<GMP::Polyline2DC> polyline(const std::vector<RefPtrC<GMP::SegmentC>>& segments) {
        return polylineOf(segments);
    }
    static RefPtrC<GMP::Area2DC> area(const std::vector<RefPtrC<GMP::SegmentC>>& segments) { return areaOf(segments); }
    StepT v(const std::u16string& id, uint8_t first = 0, uint32_t type = 37) {
        return {type, id.empty() ? 0 : keys.at(id), first, false, false};
    }
    StepT none(uint8_t first = 0) { return {0, 0, first, false, false}; }

    template <class Walker>
    std::vector<StepT> walkAll(size_t bound, bool images = false) {
        job.commit();
        job.beginRead();
        Walker w;
        w.setImagesEnabled(images ? 1 : 0);
        w.setSortMode(1);
        w.start(&job.database());
        std::vector<StepT> first = walk(w, bound);
        w.reset();
        EXPECT_EQ(walk(w, bound), first);  // reset walks the same sequence again
        return first;
    }

    JobBuilderC job;
    std::map<std::u16string, ODM::DbTechnicalPointC*> points;
    std::map<std::u16string, uint32_t> keys;
};

TEST_F(WalkerTest, TwoStraightSegments) {
    job.feature(u"L", 0, 0, polyline({line(pt(u"A", 0, 0), pt(u"B", 1, 0)), line(pt(u"B", 1, 0), pt(u"C", 2, 0))}).Get());
    EXPECT_EQ(walkAll<LineIteratorC>(8), (std::vector<StepT>{v(u"A", 1), v(u"B"), v(u"C"), none(), none()}));
}

TEST_F(WalkerTest, ArcsByDefinitionMode) {
    job.feature(u"L", 0, 0,
                polyline({arc4(pt(u"A", 0, 0), pt(u"M", 1, 1), pt(u"B", 2, 0)), line(pt(u"B", 2, 0), pt(u"C", 3, 0)),
                          arc1(pt(u"C", 3, 0), pt(u"D", 5, 0), pt(u"", 4, 0))})
                    .Get());
    // The first-segment arc gives the flag to its start and its third point; a mode-1 arc
    // only its start.
    EXPECT_EQ(walkAll<LineIteratorC>(12),
              (std::vector<StepT>{v(u"A", 1), v(u"M", 1), v(u"B"), v(u"C"), v(u"D"), none(), none()}));
}

TEST_F(WalkerTest, MultipointCurveInnerPoints) {
    // The inner points of a first-segment curve are taken at segment index 0: they carry the
    // first-vertex flag as the third point of a first-segment arc does.
    RefPtrC<GMP::MultipointCurveC> curve(new GMP::MultipointCurveC(projected()));
    const GMP::Point3DC inner[] = {pt(u"P1", 1, 1), pt(u"P2", 2, 1.5), pt(u"P3", 3, 1)};
    ASSERT_EQ(curve->AddPoints(3, inner), 0);
    ASSERT_EQ(curve->SetStartPoint(pt(u"A", 0, 0)), 0);
    ASSERT_EQ(curve->SetEndPoint(pt(u"B", 4, 0)), 0);
    job.feature(u"L", 0, 0, polyline({RefPtrC<GMP::SegmentC>(curve.Get())}).Get());
    EXPECT_EQ(walkAll<LineIteratorC>(10),
              (std::vector<StepT>{v(u"A", 1), v(u"P1", 1), v(u"P2", 1), v(u"P3", 1), v(u"B"), none(), none()}));
}

TEST_F(WalkerTest, RingsHaveNoClosingPointAndAZeroMiddleStep) {
    job.feature(u"R", 0, 0,
                area({line(pt(u"A", 0, 0), pt(u"B", 1, 0)), line(pt(u"B", 1, 0), pt(u"C", 1, 1)),
                      line(pt(u"C", 1, 1), pt(u"D", 0, 1)), line(pt(u"D", 0, 1), pt(u"A", 0, 0))})
                    .Get());
    job.feature(u"R0", 0, 0,
                area({arc4(pt(u"A", 0, 0), pt(u"", 0.5, -0.5), pt(u"B", 1, 0)), line(pt(u"B", 1, 0), pt(u"C", 1, 1)),
                      line(pt(u"C", 1, 1), pt(u"A", 0, 0))})
                    .Get());
    const auto a = [&](const std::u16string& id, uint8_t first = 0) { return v(id, first, 72); };
    EXPECT_EQ(walkAll<AreaIteratorC>(16),
              (std::vector<StepT>{a(u"A", 1), a(u"B"), a(u"C"), a(u"D"), none(), none(),
                                  a(u"A", 1), none(1), a(u"B"), a(u"C"), none(), none()}));
}

TEST_F(WalkerTest, OtherGeometryIsOneTypeZeroStep) {
    job.feature(u"AREA", 0, 0, area({line(pt(u"A", 0, 0), pt(u"B", 1, 0)), line(pt(u"B", 1, 0), pt(u"C", 1, 1)),
                                     line(pt(u"C", 1, 1), pt(u"A", 0, 0))})
                                   .Get());
    job.feature(u"NONE", 0, 0, nullptr);
    job.feature(u"L", 0, 0, polyline({line(pt(u"A", 0, 0), pt(u"H", 1, 0))}).Get());
    // The area and the feature without geometry: one step each; the hidden vertex: type 0
    // with its key.
    EXPECT_EQ(walkAll<LineIteratorC>(10),
              (std::vector<StepT>{none(1), none(1), v(u"A", 1), StepT{0, keys.at(u"H"), 0, false, false}, none(),
                                  none()}));
}

TEST_F(WalkerTest, LinesInTheAreaWalkArePassedOver) {
    job.feature(u"L", 0, 0, polyline({line(pt(u"A", 0, 0), pt(u"B", 1, 0))}).Get());
    EXPECT_EQ(walkAll<AreaIteratorC>(4), (std::vector<StepT>{none(1)}));
}

TEST_F(WalkerTest, ImagesOfTheFeatureThenOfEachVertex) {
    ODM::DbFeatureC* f = job.feature(u"L", 0, 0, polyline({line(pt(u"A", 0, 0), pt(u"B", 1, 0))}).Get());
    SDI::ImgImageC picture;
    job.placeImage(job.image(picture), f);
    job.placeImage(job.image(picture), f);
    job.placeImage(job.image(picture), points.at(u"B"));
    const StepT featureImage{37, keys.at(u"A"), 1, true, true};
    const StepT pointImage{37, keys.at(u"B"), 0, true, false};
    // The first vertex: two feature images and one step without image; B: its image.
    EXPECT_EQ(walkAll<LineIteratorC>(12, true),
              (std::vector<StepT>{featureImage, featureImage, StepT{37, keys.at(u"A"), 1, false, false},
                                  pointImage, none(), none()}));
}

// Damaged geometry as stored records can give it: a path claiming far more segments than it
// can hand out, an empty path, and geometries whose type code names a class they are not.
class RefusingPathC : public GMP::PathC {
public:
    explicit RefusingPathC(uint32_t count) : GMP::PathC(projected()), m_ulCount(count) {}
    uint32_t GetSegmentCount() const override { return m_ulCount; }
    GMP::StatusT GetSegment(uint32_t, RefPtrC<GMP::SegmentC>&) const override { return 0x80070057; }

private:
    uint32_t m_ulCount;
};
template <uint32_t Type>
class MislabelledLineC : public GMP::LineC {
public:
    MislabelledLineC() : GMP::LineC(projected()) {}
    uint32_t GetType() const override { return Type; }
};

std::vector<std::pair<std::string, int>> g_walkerAssertions;

TEST_F(WalkerTest, DamagedGeometryEndsEachPartAndNeverLoops) {
    RefPtrC<GMP::Polyline2DC> damaged(new GMP::Polyline2DC(projected()));
    RefPtrC<GMP::PolycurveC> huge(new RefusingPathC(0xFFFFFFFFu));
    RefPtrC<GMP::PolycurveC> empty(new RefusingPathC(0));
    ASSERT_EQ(damaged->AddPath(huge), 0);
    ASSERT_EQ(damaged->AddPath(empty), 0);
    job.feature(u"DAMAGED", 0, 0, damaged.Get());
    job.feature(u"MISLABELLED", 0, 0, RefPtrC<GMP::GeometryC>(new MislabelledLineC<4>()).Get());
    g_walkerAssertions.clear();
    const TextAssertHookT before = setTextAssertHook([](const char* e, const char* s, int line) {
        g_walkerAssertions.emplace_back(std::string(s) + ": " + e, line);
    });
    const std::vector<StepT> steps = walkAll<LineIteratorC>(12);
    setTextAssertHook(before);
    // The refused segment ends the first part (one step), its end and the empty part one
    // step each, then the feature is passed over; the mislabelled one is reported and passed.
    EXPECT_EQ(steps, (std::vector<StepT>{none(1), none(), none(), none(), none(1)}));
    ASSERT_FALSE(g_walkerAssertions.empty());
    EXPECT_EQ(g_walkerAssertions.front(), (std::pair<std::string, int>{"TBX_LineIterator: false", 210}));
}

TEST_F(WalkerTest, AnAreaThatIsNoAreaIsReported) {
    job.feature(u"MISLABELLED", 0, 0, RefPtrC<GMP::GeometryC>(new MislabelledLineC<6>()).Get());
    g_walkerAssertions.clear();
    const TextAssertHookT before = setTextAssertHook([](const char* e, const char* s, int line) {
        g_walkerAssertions.emplace_back(std::string(s) + ": " + e, line);
    });
    EXPECT_EQ(walkAll<AreaIteratorC>(4), (std::vector<StepT>{none(1)}));
    setTextAssertHook(before);
    ASSERT_FALSE(g_walkerAssertions.empty());
    EXPECT_EQ(g_walkerAssertions.front(), (std::pair<std::string, int>{"TBX_AreaIterator: false", 220}));
}

TEST_F(WalkerTest, ANoFeatureJobEndsAtOnce) {
    EXPECT_TRUE(walkAll<LineIteratorC>(1).empty());
}

}  // namespace
