// The control-point-pair mapping (class 15): pairs written through the object layer's
// commit with their transformation, in a job and in the work folder's "GLOBAL_TRAFO_SET",
// read back in a fresh process; the record bytes of a pair; stored ids that do not fit.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "project/KS7_Projects.h"

using namespace ODM;

namespace {

using PairRowT = KS7MapperRowT<15>;

// 16 characters of three UTF-8 bytes each: the id field's 48 bytes.
const std::u16string kLongId(16, u'\u0800');

QMatrixC fullMatrix() {
    QMatrixC q;
    q.set(1.5f, -0.25f, 0.125f, 2.5f, -0.75f, 3.25f);
    return q;
}

// Class code 50, a geodetic system with an ellipsoidal height, every quality component.
TransformationControlPointC sourcePoint() {
    return TransformationControlPointC(kLongId.c_str(), 50, CoordinateReferenceSystemC(1, 2, 1),
                                       CoordinatePointC(0.8377580409572781, 0.1745329251994330, 412.125),
                                       CoordinateQualityC(0.5f, fullMatrix(), 7));
}
TransformationControlPointC targetPoint() {
    return TransformationControlPointC(u"T-1", 0x123, CoordinateReferenceSystemC(3, 4, 2),
                                       CoordinatePointC(2600000.25, 1200000.5, -3.0),
                                       CoordinateQualityC(1.0f, QMatrixC(), 3));
}
const CoordinatePointC kResiduals(0.001, -0.002, 0.0035);

// The pair (keys: pair, transformation) reads back with every value; the class code of the
// target keeps its low byte and the status its low byte.
TEST(PairChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const char* name = std::getenv("DBS_CHILD_DB");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    if (!dir || !name || k.size() != 2) GTEST_SKIP() << "helper of the fresh-process read";
    int failures = 0;
    {
        dbs_test::ObjectLayerDatabase db(dir, name);
        d_TransactionC t;
        t.begin();
        d_RefC<ControlPointPairC> ref(d_Ref_AnyC(db.id(15, k[0])));
        const ControlPointPairC* p = ref.ptr();
        if (!p) std::_Exit(3);
        TransformationControlPointC target = targetPoint();
        target.setCoordinateClass(0x23);
        failures += !(p->getSourcePoint() == sourcePoint());
        failures += !(p->getTargetPoint() == target);
        failures += p->getSourcePoint().getCoordinateQuality().getQMatrix().getQyz() != -0.75f;
        failures += p->getStatus() != 0xA5;
        failures += p->getResiduals().getX() != kResiduals.getX() || p->getResiduals().getZ() != kResiduals.getZ();
        failures += p->getTransformation().peekOid().getKey() != k[1] ||
                    p->getTransformation().peekOid().getClassId() != 16;
        failures += !p->getTransformation().ptr() || std::u16string(p->getTransformation().ptr()->getName()) != u"owner";
        t.abort();
    }
    std::_Exit(failures == 0 ? 0 : 1);
}

class PairTest : public dbs_test::StorageFixture {
protected:
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }

    // The transformation and its pair new in one object-layer transaction: the pair is
    // written with the key the commit gave the transformation. Returns "pair transformation".
    std::string writeThroughTheObjectLayer(const char* name) {
        storage->close();
        std::string keys;
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), name, 2);
        d_TransactionC t;
        t.begin();
        Helmert2dTrfParamC h;
        auto* trf = new (db.database()) TransformationC(u"owner", 0.0, 0, &h);
        auto* pair = new (db.database())
            ControlPointPairC(d_RefC<TransformationC>(trf), 0x3A5, sourcePoint(), targetPoint(), kResiduals);
        t.checkpoint();  // writes both; the objects stay until the commit
        keys = std::to_string(pair->peekOid().getKey()) + " " + std::to_string(trf->peekOid().getKey());
        t.commit();
        return keys;
    }
    void readInAFreshProcess(const char* name, const std::string& keys) {
        const pid_t child =
            dbs_test::spawnSelf("PairChild.ReadThroughTheObjectLayer",
                                {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_DB", name}, {"DBS_CHILD_KEYS", keys}});
        EXPECT_EQ(0, dbs_test::waitChild(child));
    }
};

TEST_F(PairTest, RoundTripInAJob) {
    dbs_test::createJob(*storage, "Pairs");
    const std::string keys = writeThroughTheObjectLayer("Pairs");
    ASSERT_NE(keys.find(' '), 0u);
    readInAFreshProcess("Pairs", keys);
}

TEST_F(PairTest, RoundTripInTheWorkFoldersTransformationSets) {
    ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
    const std::string keys = writeThroughTheObjectLayer(KS7StorageC::GLOBAL_TRAFO_SET);
    readInAFreshProcess(KS7StorageC::GLOBAL_TRAFO_SET, keys);
}

// The record of a pair: the position sub-blocks at their places, the undulation fields 0,
// the status and class code by their low byte, key 0 for no transformation.
TEST_F(PairTest, RecordBytes) {
    dbs_test::createJob(*storage, "Pairs");
    dbs_test::openJob(*storage, "Pairs", 2);
    ControlPointPairC pair(codec::objectIdOf(*storage, 15, 9), d_RefC<TransformationC>(), 0x1FF, sourcePoint(),
                           targetPoint(), kResiduals);
    KS7_CONTROLPOINTPAIR r;
    std::memset(static_cast<void*>(&r), 0xEE, sizeof r);
    PairRowT::writeRecord(*storage, pair, r);
    EXPECT_EQ(280u, sizeof r);
    EXPECT_EQ(9u, r.key);
    EXPECT_EQ(0u, r.ownerKey);
    EXPECT_EQ(0xFF, r.status);
    EXPECT_EQ(48u, std::strlen(r.point1.id));
    EXPECT_EQ(2, r.point1.byte1);  // datum
    EXPECT_EQ(1, r.point1.byte2);  // system
    EXPECT_EQ(1, r.point1.byte3);  // height
    EXPECT_EQ(50, r.point1.byte4);
    EXPECT_EQ(0x23, r.point2.byte4);
    EXPECT_EQ(412.125, r.point1.coord3);
    EXPECT_EQ(0.0f, r.point1.value);
    EXPECT_EQ(0, r.point1.byte5);
    EXPECT_EQ(7, r.point1.byte6);
    const float quality[7] = {0.5f, 1.5f, -0.25f, 0.125f, 2.5f, -0.75f, 3.25f};
    EXPECT_EQ(0, std::memcmp(quality, r.point1.quality, sizeof quality));
    EXPECT_EQ(-0.002, r.value23);
    // The bytes after each id's NUL are zero.
    for (size_t b = std::strlen(r.point2.id); b < sizeof r.point2.id; ++b) EXPECT_EQ(0, r.point2.id[b]) << b;
}

// Stored ids are outside input: 17 characters give 20027, a cut sequence 30009.
TEST_F(PairTest, StoredIdsThatDoNotFitFailFind) {
    dbs_test::createJob(*storage, "Pairs");
    dbs_test::openJob(*storage, "Pairs", 2);
    KS7_TRANSFORMATION trf{};
    std::strcpy(trf.name, "owner");
    ASSERT_EQ(0, KS7_AddTransformation(handle(), &trf));
    struct CaseT {
        const char* id;
        int32_t code;
    };
    const CaseT cases[] = {{"ABCDEFGHIJKLMNOPQ", 20027}, {"ab\xE0\xA0", 30009}, {"\xFF", 30009}};
    for (const CaseT& c : cases) {
        KS7_CONTROLPOINTPAIR raw{};
        raw.ownerKey = trf.key;
        std::strcpy(raw.point1.id, "fine");
        std::strcpy(raw.point2.id, c.id);
        ASSERT_EQ(0, KS7_AddControlPointPair(handle(), &raw)) << c.id;
        EXPECT_DB_ERROR(c.code, storage->createClassMapper(15)->Find(codec::objectIdOf(*storage, 15, raw.key)))
            << c.id;
    }
}

}  // namespace
