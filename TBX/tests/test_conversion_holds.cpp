// The conversion of a generated job on real job files keeps the object layer's count of
// objects in memory below a fixed bound while it walks, whatever the job's size: counted
// through the read transaction's own counters, never through RSS or time. The printed bytes
// do not depend on what the transaction lets go of.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "DriverTestSupport.h"
#include "ODM_Transaction.h"
#include "TBX_Controller.h"
#include "testsupport/TBX_JobBuilder.h"

namespace TBX::TEST {
namespace {

constexpr int kPoints = 600;
constexpr size_t kLimit = 24;
// Beyond the unheld objects: what one step holds (its point, abstract point, code instance
// and descriptor) and the objects the whole walk holds (the job, the code group).
constexpr size_t kHeldPerWalk = 16;

class ConversionHoldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ControllerC::deleteDeviceHolder();
        job.beginWrite();
        ODM::DbCodeDescriptorC* code = job.codeDescriptor(u"TREE", u"Tree", job.codeGroup(u"Topo"));
        for (int i = 0; i < kPoints; ++i) {
            const std::string id = "P" + std::to_string(i + 1);
            ODM::DbAbstractPointC* a = job.abstractPoint(std::u16string(id.begin(), id.end()).c_str());
            job.technicalPoint(a, makePosition(3, 1, 2, 600000.0 + 0.25 * i, 5500000.0 + 0.5 * (i % 100), 100.0),
                               61011.0 + i / 86400.0, 35);
            if (i % 10 == 0) job.codeInstance(code, a, 61011.0 + i / 86400.0);
            if (i % 300 == 299) job.checkpoint();
        }
        job.commit();
        // The points block as points_v1.frt has it: id, east, north, height and code.
        WriteFile(dir.file("f.frt"),
                  Format(Block(1, 14, "%s %.4f %.4f %.4f %s\x12",
                               Item(277) + Item(1048) + Item(1047) + Item(1049) + Item(1091))));
    }
    void TearDown() override {
        job.endRead();
        ControllerC::deleteDeviceHolder();
    }

    // Converts in the read transaction the conversion begins (read-only), with the limit.
    std::string convert(size_t limit, size_t* peak) {
        job.beginRead();
        ODM::d_TransactionC* t = ODM::d_TransactionC::current();
        EXPECT_TRUE(t && t->getAllowDirtyReadOnly());
        t->setUnheldLimit(limit);
        std::string out;
        {
            ControllerC controller(boost::shared_ptr<BridgeTargetI>(), 1, -1, 1);
            std::u16string format, output;
            for (char c : dir.file("f.frt")) format.push_back(static_cast<unsigned char>(c));
            for (char c : dir.file("out.txt")) output.push_back(static_cast<unsigned char>(c));
            EXPECT_EQ(controller.run(&job.database(), format, output, 1), 0);
            out = ReadFile(dir.file("out.txt"));
        }
        *peak = t->getPeakObjectMapSize();
        EXPECT_GE(t->getLoadedCount(), 2u * kPoints);
        job.endRead();
        return out;
    }

    TempDirT dir;
    JobBuilderC job{StorageKindT::RecordStore};
};

TEST_F(ConversionHoldsTest, ObjectsInMemoryStayBoundedAndTheOutputIsTheSame) {
    size_t boundedPeak = 0, unboundedPeak = 0;
    const std::string bounded = convert(kLimit, &boundedPeak);
    const std::string unbounded = convert(std::numeric_limits<size_t>::max(), &unboundedPeak);
    EXPECT_LE(boundedPeak, kLimit + kHeldPerWalk);
    // The counter sees the objects: kept without a limit, every point and its abstract point
    // is in memory at the end of the walk.
    EXPECT_GE(unboundedPeak, 2u * kPoints);
    EXPECT_EQ(bounded, unbounded);
    size_t lines = 0;
    for (char c : bounded) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(kPoints));
    // Every tenth point has the code; the positions print as missing (the job has no
    // coordinate system to give grid values).
    EXPECT_EQ(bounded.substr(0, 39), "P1 -.- -.- -.- TREE\r\nP2 -.- -.- -.- ?\r\n") << bounded.substr(0, 200);
    EXPECT_NE(bounded.find("\r\nP591 -.- -.- -.- TREE\r\n"), std::string::npos);
}

}  // namespace
}  // namespace TBX::TEST
