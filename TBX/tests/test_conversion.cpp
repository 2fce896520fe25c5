// A whole conversion through the controller on a job written by the job builder: points, a
// line over two of them and a free code, in database order and in time order, into a file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DriverTestSupport.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"
#include "TBX_Controller.h"
#include "TBX_Driver.h"
#include "testsupport/TBX_JobBuilder.h"

namespace TBX::TEST {
namespace {

GMP::RefPtrC<GMP::SpatialReferenceC> Projected() {
    return GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED);
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        job.beginWrite();
        ODM::DbTechnicalPointC* a = point(u"A", 1.0);
        ODM::DbTechnicalPointC* b = point(u"B", 2.0);
        point(u"C", 3.0);
        job.checkpoint();
        GMP::RefPtrC<GMP::Polyline2DC> line(new GMP::Polyline2DC(Projected()));
        GMP::RefPtrC<GMP::LineC> segment(new GMP::LineC(Projected()));
        ASSERT_EQ(segment->SetPoints(vertex(a, 0, 0), vertex(b, 1, 0)), 0);
        ASSERT_EQ(line->AppendSegment(segment.Get()), 0);
        job.feature(u"L", 1.0, 2.5, line.Get());
        job.freeCode(2.2);
        job.commit();
        job.beginRead();
        WriteFile(dir.file("f.frt"),
                  Format(Block(4, 0, "H\x12") + Block(1, 14, "P\x12") + Block(1, 37, "L\x12") +
                         Block(2, 37, "L{\x12") + Block(8, 37, "}L\x12") + Block(1, 75, "F\x12") +
                         Block(5, 0, "E\x12")));
    }
    void TearDown() override { job.endRead(); }

    ODM::DbTechnicalPointC* point(const char16_t* id, double time) {
        return job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, 0.8, 0.1, 1), time);
    }
    GMP::Point3DC vertex(ODM::DbTechnicalPointC* p, double x, double y) {
        GMP::Point3DC v(Projected());
        v.SetXYZ(x, y, GMP::kUndefined);
        v.SetId(p->GetImpl()->getOid().getKey());
        return v;
    }
    std::string convert(uint32_t sortMode, int32_t expected = 0) {
        ControllerC controller(boost::shared_ptr<BridgeTargetI>(), 1, -1, 1);
        const std::string out = dir.file("out.txt");
        std::u16string format, output;
        for (char c : dir.file("f.frt")) format.push_back(static_cast<unsigned char>(c));
        for (char c : out) output.push_back(static_cast<unsigned char>(c));
        EXPECT_EQ(controller.run(&job.database(), format, output, sortMode), expected);
        return ReadFile(out);
    }

    TempDirT dir;
    JobBuilderC job;
};

TEST_F(ConversionTest, DatabaseOrder) {
    // Kind by kind: the point that is no vertex, the line's points, the free code. The free
    // code stays in the line's group and holds its own footer (none) in place of the line's.
    EXPECT_EQ(convert(1), "H\r\nP\r\nL{\r\nL\r\nL\r\nF\r\nE\r\n");
}

TEST_F(ConversionTest, TimeOrder) {
    // The line (first time 1.0) before the free code (2.2) and the point (3.0).
    EXPECT_EQ(convert(2), "H\r\nL{\r\nL\r\nL\r\nF\r\nP\r\nE\r\n");
}

}  // namespace
}  // namespace TBX::TEST
