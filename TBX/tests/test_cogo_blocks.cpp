// The COGO skip rule on stored applications: the version in 1226 against 3.97 (the decoded
// 3 + 97/100 lies just below the literal), a version that is not a number, the fourth
// attribute.
#include <gtest/gtest.h>

#include <limits>

#include "ODM_DbEntities.h"
#include "TBX_CogoBlocks.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;

namespace {

TEST(CogoSkipRule, VersionBoundaryAndNotANumber) {
    JobBuilderC job;
    job.beginWrite();
    const ODM::DbApplicationC transient(u"C1", 0, 10021);
    ODM::DbApplicationC* marked = ODM::DbApplicationC::create(job.database(), transient);
    marked->setStatus(1, 0);
    const ODM::DbApplicationC transient2(u"C2", 0, 10021);
    ODM::DbApplicationC* plain = ODM::DbApplicationC::create(job.database(), transient2);
    const ODM::DbApplicationRefC rm(marked), rp(plain);
    struct CaseT {
        double version;
        bool skips;
    };
    const CaseT kCases[] = {
        {3.0 + 96 / 100.0, false},
        {3.0 + 97 / 100.0, true},  // 3.9699999999999998
        {3.97, true},
        {3.0 + 98 / 100.0, true},
        {4.0, true},
        {2.99, false},
        {std::numeric_limits<double>::quiet_NaN(), true},
    };
    CogoInversePtPtDataC block;
    for (const CaseT& c : kCases) {
        block.put<1226>(c.version);
        EXPECT_EQ(cogoSkipsStep(block, rm), c.skips) << c.version;
        EXPECT_FALSE(cogoSkipsStep(block, rp)) << c.version;
        // The value counts, not its flag.
        block.invalidate<1226>();
        EXPECT_EQ(cogoSkipsStep(block, rm), c.skips) << c.version;
    }
    EXPECT_FALSE(cogoSkipsStep(block, ODM::DbApplicationRefC()));
    job.commit();
}

}  // namespace
