// The line and area walkers behind the record iterator: a line and an area of a builder job
// printed vertex by vertex (the walkers' protocol is the one the iterator reads).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ODM_DbEntities.h"
#include "TBX_Controller.h"
#include "TBX_FeatureWalkers.h"
#include "TBX_RecordIterator.h"
#include "testsupport/TBX_GeometryBuilder.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;
using namespace TBX::TEST;

namespace {

TEST(WalkersInRecordIterator, LineAndAreaVerticesPrintInOrder) {
    ControllerC::deleteDeviceHolder();
    JobBuilderC job;
    job.beginWrite();
    // Holds the keys of A to D at indexes 0 to 3. They serve as vertex ids and tie the geometry to
    // the technical points.
    std::vector<uint32_t> keys;
    for (const char16_t* id : {u"A", u"B", u"C", u"D"}) {
        ODM::DbTechnicalPointC* t = job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, 0.8, 0.1, 1), 1.0);
        job.checkpoint();
        keys.push_back(t->GetImpl()->getOid().getKey());
    }
    const auto pt = [&](size_t i, double x, double y) { return vertexAt(keys[i], x, y); };
    job.feature(u"L", 1.0, 0,
                polylineOf({straight(pt(0, 0, 0), pt(1, 1, 0)), straight(pt(1, 1, 0), pt(2, 2, 0))}).Get());
    // The ring ends at its first point, so its three segments name A, B and D, with A closing it.
    job.feature(u"A", 1.0, 0,
                areaOf({straight(pt(0, 0, 0), pt(1, 1, 0)), straight(pt(1, 1, 0), pt(3, 1, 1)),
                        straight(pt(3, 1, 1), pt(0, 0, 0))})
                    .Get());
    job.commit();
    job.beginRead();

    PFIteratorC it;
    it.enableRecord37(1);
    it.enableRecord72(1);
    // Ownership of both walkers passes to the iterator.
    it.setFeatureWalkers(std::make_unique<LineIteratorC>(), std::make_unique<AreaIteratorC>());
    it.start(&job.database(), 1);
    std::vector<uint32_t> types;
    // The cap of 100 steps turns an iterator that never finishes into a failed comparison instead
    // of a hang.
    for (size_t steps = 0; it.isValid() && steps < 100; ++steps) {
        it.next();
        // A step may end without a record, shown by type 0, and is not counted.
        if (it.getRecordType() != 0) types.push_back(it.getRecordType());
    }
    // Three records per feature: the line's two segments share B, and the area's closing A is not
    // printed again.
    EXPECT_EQ(types, (std::vector<uint32_t>{37, 37, 37, 72, 72, 72}));
    job.endRead();
}

}  // namespace
