// Position sub-blocks of point records: a position written into a technical-point record's
// fields and read back.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <utility>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_GenericResult.h"
#include "ODM_GpsRawRecordWriter.h"
#include "access/KS7_MeasurementData.h"
#include "access/KS7_PointRead.h"
#include "ODM_KS7GPSMeasDataContainer.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"
#include "extent_support.h"
#include "records/KS7_Formats.h"
#include "table/KS7_Table.h"

using namespace ODM;

namespace {

PositionC samplePosition(uint8_t valid) {
    QMatrixC q;
    q.set(1.5f, -0.25f, 2e-7f, 4.0f, -0.0f, 1e30f);
    PositionC p;
    p.setCRS(CoordinateReferenceSystemC(0x1F1, 0x102, 0x3FF));  // system, datum, height
    p.setCoordinatePoint(CoordinatePointC(2600000.125, -1200000.5, std::nan("")));
    p.setCoordinateQuality(CoordinateQualityC(0.75f, q, 0x5));
    p.setUndulationMemento(UndulationMementoC(47.25f, 0x1AB, valid));
    return p;
}

TEST(PositionBlocks, RoundTripThroughATechnicalPointRecord) {
    for (uint8_t valid : {0, 1, 2}) {
        const PositionC p = samplePosition(valid);
        KS7_TECHPOINT r{};
        codec::putCrs(r.classB, r.positionType, r.heightFlag, p.getCRS());
        codec::writeCoordinateBlock({r.coordY, r.coordX, r.coordZ, r.float20, r.byte21}, p);
        codec::writeQualityBlock({r.byte22, r.quality1, r.quality2, r.quality3, r.quality4, r.quality5,
                                  r.quality6, r.quality7},
                                 p.getCoordinateQuality());
        r.flags9 = codec::undulationFlag(p);

        // Kinds and the datum word keep their low byte.
        const CoordinateReferenceSystemC crs = codec::getCrs(r.classB, r.positionType, r.heightFlag);
        EXPECT_EQ(0x02u, crs.getDatumKind());
        EXPECT_EQ(0xF1u, crs.getSystemKind());
        EXPECT_EQ(0xFFu, crs.getHeightKind());
        const CoordinatePointC point = codec::readCoordinateBlock(r.coordY, r.coordX, r.coordZ);
        EXPECT_EQ(2600000.125, point.getX());
        EXPECT_EQ(-1200000.5, point.getY());
        EXPECT_EQ(std::bit_cast<uint64_t>(p.getCoordinatePoint().getZ()), std::bit_cast<uint64_t>(point.getZ()));
        const CoordinateQualityC quality = codec::readQualityBlock(
            r.byte22, r.quality1, r.quality2, r.quality3, r.quality4, r.quality5, r.quality6, r.quality7);
        EXPECT_TRUE(quality == p.getCoordinateQuality());
        EXPECT_EQ(std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(quality.getQMatrix().getQyz()));
        // Only a valid byte of exactly 1 sets the flag.
        const UndulationMementoC memento = codec::readUndulationMemento(r.float20, r.byte21, r.flags9);
        EXPECT_EQ(47.25f, memento.getUndulation());
        EXPECT_EQ(0xABu, memento.getDatumKind());
        EXPECT_EQ(valid == 1 ? 1 : 0, memento.getValid()) << "valid byte " << int(valid);
    }
}

// ---------------------------------------------------------------------------------------
// Points through the object layer on real files.

// Helper of the fresh-process read: the abstract point and the technical point of one key,
// printed as "id status | time x y z class valid abstract-key flags", or "none".
TEST(PointChild, ReadPoint) {
    const char* dir = std::getenv("DBS_PTS_FOLDER");
    const char* key = std::getenv("DBS_PTS_KEY");
    if (!dir || !key || !std::getenv("DBS_OUT")) GTEST_SKIP() << "helper of the fresh-process read";
    char line[512] = "none";
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, dir, "Pts", 1);
        d_TransactionC t;
        t.begin();
        const uint32_t k = static_cast<uint32_t>(std::atoi(key));
        d_RefC<AbstractPointC> ap(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, k)));
        d_RefC<TechnicalPointC> tp(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, k)));
        const AbstractPointC* a = nullptr;
        const TechnicalPointC* p = nullptr;
        try {
            a = ap.ptr();
            p = tp.ptr();
        } catch (const DbErrorC&) {  // not stored: "none"
        }
        if (a && p) {
            std::string id;
            for (const char16_t* c = a->getPointId(); *c; ++c) id += std::to_string(unsigned(*c)) + ".";
            const PositionC pos = p->getPosition();
            std::snprintf(line, sizeof line, "%s %u | %.3f %.3f %.3f %.3f %u %u %u %u", id.c_str(), a->getStatus(),
                          p->getTime(), pos.getCoordinatePoint().getX(), pos.getCoordinatePoint().getY(),
                          pos.getCoordinatePoint().getZ(), pos.getCoordinateClass(),
                          unsigned(pos.getUndulationMemento().getValid()), p->getAbstractPoint().getKey(),
                          p->getFlags());
        }
        t.abort();
    }
    std::_Exit(dbs_test::writeChildOutput(line) ? 0 : 1);
}

class PointObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        dbs_test::createJob(creator, "Pts");
    }
    std::string readInChild(uint32_t key) {
        return dbs_test::childOutput("PointChild.ReadPoint", folder.path(),
                                     {{"DBS_PTS_FOLDER", folder.path()}, {"DBS_PTS_KEY", std::to_string(key)}});
    }
    dbs_test::WorkFolder folder;
};

TEST_F(PointObjectTest, NewAbstractAndTechnicalPointBecomeOneCombinedRecord) {
    uint32_t apKey = 0, tpKey = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"\u0800P1");
        ap->setStatus(0xC006, 0);  // bits 14 and 15 are not read back
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        PositionC position = samplePosition(1);
        position.setCoordinatePoint(CoordinatePointC(10.5, -20.25, 3.125));
        position.setCoordinateClass(0x1FF);
        tp->setPosition(position);
        tp->setTime(12.5);
        tp->setFlags(0x12345, 0);
        t.checkpoint();
        apKey = ap->getOid().getKey();
        tpKey = tp->getOid().getKey();
        t.commit();
    }
    ASSERT_NE(0u, tpKey);
    EXPECT_EQ(tpKey, apKey);  // the abstract point takes the technical point's key
    // Second attribute: the store keeps its low byte; the coordinate class its low byte.
    EXPECT_EQ("2048.80.49. 6 | 12.500 10.500 -20.250 3.125 255 1 " + std::to_string(tpKey) + " 69",
              readInChild(tpKey));
}

TEST_F(PointObjectTest, AbstractPointWithoutTechnicalPointFailsTheCommit) {
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    d_TransactionC t;
    t.begin();
    new (db.get()) AbstractPointC(u"alone");
    const DbErrorC e = dbs_test::errorOf([&] { t.commit(); });
    EXPECT_EQ(20026, e.getCode());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("not refered to by any TechnicalPoint"));
}

// A station referring to a technical point of the same commit stores its key (points rank
// before stations); deleting all three together removes the station first and the
// abstract point last, which the record store's relation checks accept.
TEST_F(PointObjectTest, StationKeepsTheKeyOfAPointOfTheSameCommitAndAllDeleteTogether) {
    uint32_t tpKey = 0, stationKey = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        {
            d_TransactionC t;
            t.begin();
            auto* station = new (db.get()) GpsReferenceStationC();  // created first, written last
            auto* ap = new (db.get()) AbstractPointC(u"S1");
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            station->setTechnicalPoint(d_RefC<TechnicalPointC>(tp));
            t.checkpoint();
            tpKey = tp->getOid().getKey();
            stationKey = station->getOid().getKey();
            t.commit();
        }
        {
            d_TransactionC t;
            t.begin();
            d_RefC<GpsReferenceStationC> station(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, stationKey)));
            ASSERT_NE(nullptr, station.ptr());
            EXPECT_EQ(tpKey, station.ptr()->getTechnicalPoint().getKey());
            d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, tpKey))).delete_object();
            d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, tpKey))).delete_object();
            station.delete_object();
            EXPECT_NO_THROW(t.commit());
        }
    }
    EXPECT_EQ("none", readInChild(tpKey));
}

// The blocks of the new points that a transaction's end frees are kept for the thread, and
// the next transaction's new points take them instead of asking the heap, up to the
// thread's bound in bytes (12 MiB): a transaction of more points than that leaves the rest
// to the heap. Each transaction's points are read back by key afterwards.
TEST_F(PointObjectTest, NewPointsTakeTheBlocksThatTheLastTransactionFreed) {
    if (!d_ObjectC::keepsFreedBlocks())
        GTEST_SKIP() << "under AddressSanitizer every object block comes from the heap";
    const auto block = [](size_t size) { return (size + 15) / 16 * 16; };
    const uint64_t pointBytes = block(sizeof(AbstractPointC)) + block(sizeof(TechnicalPointC));
    constexpr uint64_t kBound = uint64_t(12) << 20;
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    const auto commitPoints = [&](int first, int count, std::vector<uint32_t>& keys) {
        d_TransactionC t;
        t.begin();
        std::vector<TechnicalPointC*> points;
        for (int i = first; i < first + count; ++i) {
            const std::string digits = std::to_string(i);
            const std::u16string id = u"N" + std::u16string(digits.begin(), digits.end());
            auto* ap = new (db.get()) AbstractPointC(id.c_str());
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            tp->setTime(i);
            points.push_back(tp);
        }
        t.checkpoint();
        keys.clear();
        for (TechnicalPointC* p : points) keys.push_back(p->getOid().getKey());
        t.commit();
    };
    const auto readBack = [&](int first, const std::vector<uint32_t>& keys) {
        d_TransactionC t;
        t.begin();
        for (size_t i = 0; i < keys.size(); i += 97) {
            d_RefC<TechnicalPointC> point(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, keys[i])));
            ASSERT_NE(nullptr, point.ptr());
            EXPECT_EQ(static_cast<double>(first) + static_cast<double>(i), point.ptr()->getTime());
        }
        t.abort();
    };
    struct CaseT {
        const char* name;
        int count;
        bool allKept;
    } cases[] = {{"within the bound", 2000, true}, {"beyond the bound", int(kBound / pointBytes) + 3000, false}};
    int first = 0;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> keys;
        commitPoints(first, c.count, keys);  // its end frees 2 * count blocks
        readBack(first, keys);
        first += c.count;
        const d_ObjectC::AllocationCountsT before = d_ObjectC::allocationCounts();
        commitPoints(first, c.count, keys);
        const d_ObjectC::AllocationCountsT after = d_ObjectC::allocationCounts();
        const uint64_t reused = after.reused - before.reused, heap = after.heap - before.heap;
        EXPECT_EQ(reused + heap, 2u * static_cast<uint64_t>(c.count));
        if (c.allKept) {
            // Before: 2 * count. The read-back may have left a block of each point class as
            // the thread's spare point, which the pool then lacks.
            EXPECT_LE(heap, 2u);
        } else {
            // The blocks taken again came to at most kBound bytes, at most count of them an
            // abstract point's: fewer than the 2 * count that an unbounded pool would give.
            const uint64_t small = block(sizeof(AbstractPointC)), large = block(sizeof(TechnicalPointC));
            const uint64_t count = static_cast<uint64_t>(c.count);
            ASSERT_LE(count * small, kBound);
            EXPECT_GT(heap, 0u);
            EXPECT_LE(reused, count + (kBound - count * small) / large);
        }
        readBack(first, keys);
        first += c.count;
    }
}

// A commit that the record store refuses after the points are written (a station naming a
// technical point the job does not hold) is undone: the combined record goes again.
TEST_F(PointObjectTest, RefusedCommitUndoesTheCombinedRecord) {
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"U1");
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        auto* station = new (db.get()) GpsReferenceStationC();
        station->setTechnicalPoint(d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, 999))));
        EXPECT_DB_ERROR(40005, t.commit());
    }
    // The objects are gone after the failure; the first keys of a fresh job hold nothing.
    for (uint32_t key = 1; key <= 3; ++key) EXPECT_EQ("none", readInChild(key)) << key;
}

class PointCacheTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Pts");
        dbs_test::openJob(*storage, "Pts", 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t classId, uint32_t key) { return codec::objectIdOf(*storage, classId, key); }
    template <class T>
    std::unique_ptr<T> find(uint32_t classId, uint32_t key) {
        return std::unique_ptr<T>(static_cast<T*>(storage->createClassMapper(classId)->Find(idOf(classId, key))));
    }
};

// The records exist only in the cache, so every result comes from it.
TEST_F(PointCacheTest, EachRecordSizeOfItsMapperIsAcceptedFromTheCache) {
    KS7_POINTCOMBI combined{};
    std::strcpy(combined.abstractPoint.pointId, "cached");
    combined.abstractPoint.flags = 0xC003;
    combined.techPoint.abstractPointKey = 21;
    combined.techPoint.time = 7.5;
    combined.techPoint.byte11 = 0x42;
    storage->getCache().insert(idOf(1, 21), &combined.abstractPoint, sizeof combined.abstractPoint, handle());
    storage->getCache().insert(idOf(1, 22), &combined, sizeof combined, handle());
    storage->getCache().insert(idOf(2, 23), &combined.techPoint, sizeof combined.techPoint, handle());
    storage->getCache().insert(idOf(2, 24), &combined, sizeof combined, handle());
    for (uint32_t key : {21u, 22u}) {
        auto ap = find<AbstractPointC>(1, key);
        EXPECT_EQ(std::u16string(u"cached"), ap->getPointId());
        EXPECT_EQ(3u, ap->getStatus());  // bits 14 and 15 are the store's
    }
    for (uint32_t key : {23u, 24u}) {
        auto tp = find<TechnicalPointC>(2, key);
        EXPECT_EQ(7.5, tp->getTime());
        EXPECT_EQ(0x42u, tp->getFlags());
        EXPECT_EQ(21u, tp->getAbstractPoint().getKey());
        EXPECT_EQ(1u, tp->getAbstractPoint().peekOid().getClassId());
    }
    storage->getCache().insert(idOf(2, 25), &combined, 100, handle());
    storage->getCache().insert(idOf(1, 26), &combined, sizeof combined.techPoint, handle());
    EXPECT_DB_ERROR(20005, find<TechnicalPointC>(2, 25));
    EXPECT_DB_ERROR(20005, find<AbstractPointC>(1, 26));
    // Neither cached nor stored.
    EXPECT_DB_ERROR(30002, find<TechnicalPointC>(2, 27));
    EXPECT_DB_ERROR(30002, find<AbstractPointC>(1, 27));
}

// A cache entry of neither size of its mapper is refused with 20005 naming the key (printed
// with a space after it) and the mapper's source file, for each size that fits the other
// point class or none.
TEST_F(PointCacheTest, AnEntryOfWrongSizeIsRefusedWithItsKeyAndSource) {
    struct CaseT {
        uint32_t classId;
        uint32_t key;
        uint16_t size;
        const char* source;
    };
    const CaseT cases[] = {
        {2, 31, 100, KS7MapperRowT<2>::SOURCE},
        {2, 32, sizeof(KS7_ABSTRACTPOINT), KS7MapperRowT<2>::SOURCE},
        {2, 33, 1, KS7MapperRowT<2>::SOURCE},
        {1, 34, sizeof(KS7_TECHPOINT), KS7MapperRowT<1>::SOURCE},
        {1, 35, sizeof(KS7_POINTCOMBI) + 1, KS7MapperRowT<1>::SOURCE},
    };
    const unsigned char bytes[sizeof(KS7_POINTCOMBI) + 1] = {};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.key);
        storage->getCache().insert(idOf(c.classId, c.key), bytes, c.size, handle());
        const DbErrorC e = dbs_test::errorOf([&] {
            if (c.classId == 1) find<AbstractPointC>(1, c.key);
            else find<TechnicalPointC>(2, c.key);
        });
        EXPECT_EQ(20005, e.getCode());
        const std::string head = std::string(getErrorText(20005)) + "\n\nd_ObjectC::ObjectIdC.UniqueId   = " +
                                 std::to_string(c.key) + " \nThe cache returned an object of wrong size.\n" +
                                 "\nSource: " + c.source + ", line ";
        ASSERT_EQ(head, e.getText().substr(0, head.size()));
        const std::string line = e.getText().substr(head.size());
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789")) << line;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Point updates: renames, changed positions, the move of a technical point away from the
// abstract point whose key it carries, and later writes redirected to the moved key.

namespace {
d_RefC<AbstractPointC> abstractRef(d_DatabaseC& db, uint32_t key) {
    return d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db.peekDbHandle(), 1, key)));
}
d_RefC<TechnicalPointC> techRef(d_DatabaseC& db, uint32_t key) {
    return d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db.peekDbHandle(), 2, key)));
}
// A committed pair of a new abstract point of the id and its technical point: the key.
uint32_t commitPair(d_DatabaseC& db, const char16_t* id, double x) {
    d_TransactionC t;
    t.begin();
    auto* ap = new (&db) AbstractPointC(id);
    auto* tp = new (&db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    PositionC position;
    position.setCoordinatePoint(CoordinatePointC(x, 2 * x, 3 * x));
    tp->setPosition(position);
    t.checkpoint();
    const uint32_t key = tp->getOid().getKey();
    t.commit();
    return key;
}
}  // namespace

TEST_F(PointObjectTest, UpdatesRenameMoveAndRedirectLaterWrites) {
    uint32_t a = 0, b = 0, moved = 0, later = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        a = commitPair(*db, u"A1", 10);
        b = commitPair(*db, u"B1", 20);
        {  // rename, new position and time
            d_TransactionC t;
            t.begin();
            abstractRef(*db, a).ptr()->setPointId(u"A2");
            PositionC position = techRef(*db, a).ptr()->getPosition();
            position.setCoordinatePoint(CoordinatePointC(11, 12, 13));
            techRef(*db, a).ptr()->setPosition(position);
            techRef(*db, a).ptr()->setTime(7.5);
            EXPECT_NO_THROW(t.commit());
        }
        {  // the technical point of A2 moves to B1: A2 gets a key of its own
            d_TransactionC t;
            t.begin();
            AbstractPointC* old = abstractRef(*db, a).ptr();
            techRef(*db, a).ptr()->setAbstractPoint(abstractRef(*db, b));
            ASSERT_TRUE(techRef(*db, a).ptr()->hasAbstractPointChanged());
            ASSERT_NO_THROW(t.checkpoint());
            moved = old->getOid().getKey();
            t.commit();
        }
        EXPECT_NE(a, moved);
        EXPECT_NE(0u, moved);
        {  // a new technical point still naming the old key is written under the new one
            d_TransactionC t;
            t.begin();
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, a))));
            PositionC position;
            position.setCoordinateClass(7);
            tp->setPosition(position);
            t.checkpoint();
            later = tp->getOid().getKey();
            ASSERT_NO_THROW(t.checkpoint());
            EXPECT_EQ(moved, tp->getAbstractPoint().getKey());
            t.commit();
        }
    }
    // B1 with its own technical point and the moved one: the record of key a keeps B1's id.
    EXPECT_EQ("66.49. 0 | 0.000 20.000 40.000 60.000 50 0 " + std::to_string(b) + " 0", readInChild(b));
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 1);
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(std::u16string(u"A2"), abstractRef(*db, moved).ptr()->getPointId());
    const TechnicalPointC* p = techRef(*db, a).ptr();
    EXPECT_EQ(b, p->getAbstractPoint().getKey());
    EXPECT_EQ(7.5, p->getTime());
    EXPECT_EQ(13.0, p->getPosition().getCoordinatePoint().getZ());
    EXPECT_EQ(moved, techRef(*db, later).ptr()->getAbstractPoint().getKey());
    t.abort();
}

// An abstract point that only a changed technical point names is written alone, before it.
TEST_F(PointObjectTest, AbstractPointNamedOnlyByAChangedTechnicalPointIsInsertedAlone) {
    uint32_t a = 0, fresh = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        a = commitPair(*db, u"A1", 1);
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"N1");
        techRef(*db, a).ptr()->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        ASSERT_NO_THROW(t.checkpoint());
        fresh = ap->getOid().getKey();
        t.commit();
    }
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 1);
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(std::u16string(u"N1"), abstractRef(*db, fresh).ptr()->getPointId());
    EXPECT_EQ(fresh, techRef(*db, a).ptr()->getAbstractPoint().getKey());
    t.abort();
}

// ---------------------------------------------------------------------------------------
// GNSS data of a new technical point: stored as a raw record beside the job's tables and
// loaded again by the point's container.

namespace {
SDI::GPSMeasDataImplC sampleGnss() {
    SDI::GPSMeasDataImplC d;
    d.m_oStartTime = BSS::TIM::WeekTimeC(2100, 123456);
    d.m_oDuration = BSS::TIM::WeekTimeC(0, 5000);
    d.m_oAntennaHeight.SetHeight(1.625f, 1);
    d.m_usValidity |= SDI::GPSMeasDataImplC::VALID_ANTENNA_HEIGHT | SDI::GPSMeasDataImplC::VALID_DOPS;
    d.m_oDOPs.SetHDOP(12);
    d.m_oDOPs.SetVDOP(34);
    d.m_oDOPs.SetTDOP(56);
    d.SetTotalSatellites(9, 3);
    d.SetRtkFormat(2);
    d.SetText1(u"first \u00e9");
    d.SetText4(u"antenna");
    d.m_ulRecordNumber = 77;
    d.m_usNumberListHeader = 5;
    d.m_ucNumberListCount = 3;
    d.m_ausNumberList[0] = 1;
    d.m_ausNumberList[1] = 2;
    d.m_ausNumberList[2] = 65535;
    return d;
}
void expectSameGnss(const SDI::GPSMeasDataImplC& a, const SDI::GPSMeasDataImplC& b) {
    EXPECT_EQ(a.m_oStartTime.GetWeek(), b.m_oStartTime.GetWeek());
    EXPECT_EQ(a.m_oStartTime.GetMs(), b.m_oStartTime.GetMs());
    EXPECT_EQ(a.m_oDuration.GetMs(), b.m_oDuration.GetMs());
    EXPECT_EQ(a.m_usValidity, b.m_usValidity);
    float ha = 0, hb = 0;
    uint8_t ka = 0, kb = 0;
    a.m_oAntennaHeight.GetHeight(ha, ka);
    b.m_oAntennaHeight.GetHeight(hb, kb);
    EXPECT_EQ(ha, hb);
    EXPECT_EQ(ka, kb);
    EXPECT_EQ(a.m_oDOPs.m_usHDOP, b.m_oDOPs.m_usHDOP);
    EXPECT_EQ(a.m_oDOPs.m_usTDOP, b.m_oDOPs.m_usTDOP);
    EXPECT_EQ(0, std::memcmp(a.m_aucTotalSatellites, b.m_aucTotalSatellites, 2));
    EXPECT_EQ(a.m_ulRtkFormat, b.m_ulRtkFormat);
    EXPECT_EQ(std::u16string(a.m_wszText1), std::u16string(b.m_wszText1));
    EXPECT_EQ(std::u16string(a.m_wszText4), std::u16string(b.m_wszText4));
    EXPECT_EQ(a.m_ulRecordNumber, b.m_ulRecordNumber);
    EXPECT_EQ(a.m_ucNumberListCount, b.m_ucNumberListCount);
    EXPECT_EQ(0, std::memcmp(a.m_ausNumberList, b.m_ausNumberList, sizeof a.m_ausNumberList));
}
// A new point "G1" with a technical point that carries the GNSS data.
std::pair<AbstractPointC*, TechnicalPointC*> newGnssPoint(d_DatabaseC& db, const SDI::GPSMeasDataImplC& data) {
    auto* ap = new (&db) AbstractPointC(u"G1");
    auto* tp = new (&db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    tp->setGPSMeasData(data);
    return {ap, tp};
}
}  // namespace

TEST_F(PointObjectTest, GnssDataOfANewTechnicalPointReadBackEqual) {
    const SDI::GPSMeasDataImplC data = sampleGnss();
    uint32_t key = 0, second = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        auto [ap, tp] = newGnssPoint(*db, data);
        auto* other = new (db.get()) TechnicalPointC();  // a record of its own, with data
        other->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        PositionC position;
        position.setCoordinateClass(3);
        other->setPosition(position);
        SDI::GPSMeasDataImplC changed = data;
        changed.m_ulRecordNumber = 78;
        other->setGPSMeasData(changed);
        t.checkpoint();
        key = tp->getOid().getKey();
        second = other->getOid().getKey();
        ASSERT_NO_THROW(t.checkpoint());
        auto* container = dynamic_cast<KS7GPSMeasDataContainerC*>(tp->peekGPSMeasDataContainer());
        ASSERT_NE(nullptr, container);
        EXPECT_FALSE(container->getReference().isNull());
        t.commit();
    }
    struct stat st{};
    ASSERT_EQ(0, ::stat((folder.path() + "/Pts.GPS").c_str(), &st));
    std::vector<uint8_t> one;
    ASSERT_TRUE(GpsRawRecordWriterC::encode(data, one));
    EXPECT_EQ(static_cast<off_t>(2 * one.size()), st.st_size);
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    d_TransactionC t;
    t.begin();
    SDI::GPSMeasDataImplC out;
    ASSERT_TRUE(techRef(*db, key).ptr()->getGPSMeasData(&out));
    expectSameGnss(data, out);
    SDI::GPSMeasDataImplC out2;
    ASSERT_TRUE(techRef(*db, second).ptr()->getGPSMeasData(&out2));
    EXPECT_EQ(78u, out2.m_ulRecordNumber);
    // Changed data of a stored point get a raw record of their own.
    SDI::GPSMeasDataImplC third = data;
    third.m_ulRecordNumber = 79;
    techRef(*db, key).ptr()->setGPSMeasData(third);
    ASSERT_NO_THROW(t.commit());
    ASSERT_EQ(0, ::stat((folder.path() + "/Pts.GPS").c_str(), &st));
    EXPECT_EQ(static_cast<off_t>(3 * one.size()), st.st_size);
    d_TransactionC t2;
    t2.begin();
    SDI::GPSMeasDataImplC back;
    ASSERT_TRUE(techRef(*db, key).ptr()->getGPSMeasData(&back));
    EXPECT_EQ(79u, back.m_ulRecordNumber);
    t2.abort();
}

// A technical point's stored record as the record store reads it back: every field (the
// position's too) as bytes in hex, and the data block.
static std::string storedTechPoint(uint16_t handle, uint32_t key) {
    KS7_TECHPOINT r{};
    r.key = key;
    KS7_POSITION position{};
    if (KS7_FindTechPoint(handle, &r, &position, 7, 1, 0) != 0) return "missing";
    std::string out;
    const auto put = [&out](const auto& field) {
        unsigned char bytes[sizeof field];
        std::memcpy(bytes, &field, sizeof field);
        char hex[3];
        for (unsigned char b : bytes) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            out += hex;
        }
        out += ' ';
    };
    put(r.key), put(r.abstractPointKey), put(r.applicationKey), put(r.word5), put(r.value32), put(r.code33);
    put(r.status), put(r.flags9), put(r.classA), put(r.byte30), put(r.byte11), put(r.byte13), put(r.byte31);
    put(r.byte12), put(r.classB), put(r.positionType), put(r.heightFlag), put(r.word6), put(r.time);
    put(r.coordY), put(r.coordX), put(r.coordZ), put(r.float20), put(r.byte21), put(r.byte34), put(r.value35);
    put(r.value36), put(r.value37), put(r.byte22), put(r.quality1), put(r.quality2), put(r.quality3);
    put(r.quality4), put(r.quality5), put(r.quality6), put(r.quality7), put(r.dataBlockLength);
    for (uint16_t i = 0; i < r.dataBlockLength && r.dataBlock; ++i) put(r.dataBlock[i]);
    KS7_FreeBlobTechPoint(handle, &r);
    return out;
}

static uint64_t fileHash(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (int c; (c = std::fgetc(f)) != EOF;) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    std::fclose(f);
    return h;
}

// Points with and without GNSS data (texts, tables), written and then updated (the one with
// data moved, so its data go to the store again without a new raw record; the other given
// a new time), keep the bytes the writer has always stored: the technical points' records
// as the record store reads them and the raw-record file, as made before the write built
// its measurement data only for points that carry them. (The tables' files also hold the
// time of each write, so they are compared through their records.)
TEST_F(PointObjectTest, PointsWithAndWithoutGnssDataKeepTheirStoredBytes) {
    const SDI::GPSMeasDataImplC data = sampleGnss();
    uint32_t withData = 0, without = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        auto [ap, tp] = newGnssPoint(*db, data);
        tp->setPosition(samplePosition(1));
        tp->setTime(3.5);
        auto* plainAp = new (db.get()) AbstractPointC(u"N1");
        auto* plain = new (db.get()) TechnicalPointC();
        plain->setAbstractPoint(d_RefC<AbstractPointC>(plainAp));
        plain->setPosition(samplePosition(1));
        plain->setTime(4.5);
        t.checkpoint();
        withData = tp->getOid().getKey();
        without = plain->getOid().getKey();
        t.commit();
        t.begin();
        PositionC moved = techRef(*db, withData).ptr()->getPosition();
        moved.setCoordinatePoint(CoordinatePointC(7.25, 8.5, 9.75));
        techRef(*db, withData).ptr()->setPosition(moved);
        techRef(*db, without).ptr()->setTime(5.5);
        t.commit();
    }
    EXPECT_EQ(7259741015005353903ull, fileHash(folder.path() + "/Pts.GPS"));
    KS7StorageC reader;
    dbs_test::connectStorage(reader, folder.path());
    dbs_test::openJob(reader, "Pts", 1);
    const uint16_t handle = static_cast<uint16_t>(reader.getProjectHandle());
    // The moved point keeps the reference of its raw record (value32, code33 "GPS").
    EXPECT_EQ("03000000 03000000 00000000 0000 51000000 47505300 00000000 02 32 00 "
              "0000 00 00 00 02 f1 ff 0000 0000000000000c40 0000000000001d40 "
              "0000000000002140 0000000000802340 00003d42 ab 00 0000000000000000 "
              "0000000000000000 0000000000000000 05 0000403f 0000c03f 000080be "
              "95bf5634 00008040 00000000 caf24971 0000 ",
              storedTechPoint(handle, withData));
    EXPECT_EQ("04000000 04000000 00000000 0000 00000000 00000000 00000000 02 32 00 "
              "0000 00 00 00 02 f1 ff 0000 0000000000001640 0000001020d64341 "
              "00000080804f32c1 000000000000f87f 00003d42 ab 00 0000000000000000 "
              "0000000000000000 0000000000000000 05 0000403f 0000c03f 000080be "
              "95bf5634 00008040 00000000 caf24971 0000 ",
              storedTechPoint(handle, without));
}

// A raw record whose write is cut short (here by the file size limit) is cut off again: the
// store fails and the file keeps only whole records.
TEST_F(PointObjectTest, ACutShortRawRecordWriteLeavesNoPartialRecord) {
    const SDI::GPSMeasDataImplC data = sampleGnss();
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        newGnssPoint(*db, data);
        t.commit();
    }
    const std::string gps = folder.path() + "/Pts.GPS";
    struct stat st{};
    ASSERT_EQ(0, ::stat(gps.c_str(), &st));
    const off_t whole = st.st_size;
    ASSERT_GT(whole, 0);
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    KS7_MDBREQUEST request;
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(whole + 5);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &tight));
    const int32_t rc = GpsRawRecordWriterC::store(nullptr, &data, &request);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(1, rc);
    ASSERT_EQ(0, ::stat(gps.c_str(), &st));
    EXPECT_EQ(whole, st.st_size);
    // With room again the next record starts right after the whole ones.
    ASSERT_EQ(0, GpsRawRecordWriterC::store(nullptr, &data, &request));
    EXPECT_EQ(static_cast<uint32_t>(whole), request.offset);
}

// ---------------------------------------------------------------------------------------
// A walk of the technical points that loads both parts of each point through the class
// mappers, as the conversion does: the finds take the record the iterator has just read
// (one stored record decoded per point, no descent of their own), and the objects carry
// every stored field, the same as the finds of a point no longer cached build from the
// store.

namespace {
// Point i of the walk test: every field of the position set, each within what its record
// field keeps (the kinds and the datum word in a byte).
PositionC walkPosition(int i) {
    QMatrixC q;
    q.set(0.5f * i, -0.25f, 2e-7f * i, 4.0f, -0.0f, 1e30f);
    PositionC p;
    p.setCRS(CoordinateReferenceSystemC(1 + i % 7, i % 3, i % 2));
    p.setCoordinatePoint(CoordinatePointC(2600000.125 + i, -1200000.5 * i, i % 5 == 0 ? std::nan("") : 0.5 * i));
    p.setCoordinateQuality(CoordinateQualityC(0.75f + i, q, static_cast<uint8_t>(i % 8)));
    p.setUndulationMemento(UndulationMementoC(47.25f - i, 0x10 + i, static_cast<uint8_t>(i % 2)));
    p.setCoordinateClass(10 + i);
    p.setPositionType(i % 4);
    p.setSourceKind(i % 3);
    p.setReserve(i % 2);
    p.setSourceFlag(i % 5);
    return p;
}
// Plain ASCII ids and ids of three-byte characters in turn.
std::u16string walkId(int i) { return (i % 2 ? u"W\u0800" : u"W") + std::u16string(1, char16_t(u'a' + i)); }

// Point i of the walk tests, new in db: an abstract point of walkId(i) with its status, the
// position, time and flags of i, and the technical point's status.
TechnicalPointC* newWalkPoint(d_DatabaseC& db, int i, uint32_t abstractStatus, uint32_t status) {
    auto* ap = new (&db) AbstractPointC(walkId(i).c_str());
    ap->setStatus(abstractStatus, 0);
    auto* tp = new (&db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    tp->setPosition(walkPosition(i));
    tp->setTime(100.5 + i);
    tp->setStatus(status, 0);
    tp->setFlags(static_cast<uint32_t>(i), 0);
    return tp;
}
// The keys the store gave the new points of the transaction, which commits them.
std::vector<uint32_t> committedKeys(d_TransactionC& t, const std::vector<TechnicalPointC*>& made) {
    t.checkpoint();
    std::vector<uint32_t> keys;
    for (TechnicalPointC* tp : made) keys.push_back(tp->peekOid().getKey());
    t.commit();
    return keys;
}

// Walk points 0 to count - 1, new in db with the statuses statuses(i) gives (the abstract
// point's, the technical point's), committed in one transaction: their keys.
template <class StatusesT>
std::vector<uint32_t> commitWalkPoints(d_DatabaseC& db, int count, StatusesT statuses) {
    d_TransactionC t;
    t.begin();
    std::vector<TechnicalPointC*> made;
    for (int i = 0; i < count; ++i) {
        const auto [abstractStatus, status] = statuses(i);
        made.push_back(newWalkPoint(db, i, abstractStatus, status));
    }
    return committedKeys(t, made);
}

// NaN-aware: a position equals the expected one field for field, z by its bits.
void expectPosition(const PositionC& expected, const PositionC& got) {
    PositionC a = expected, b = got;
    EXPECT_EQ(std::bit_cast<uint64_t>(a.getCoordinatePoint().getZ()), std::bit_cast<uint64_t>(b.getCoordinatePoint().getZ()));
    a.getCoordinatePoint().setZ(0);
    b.getCoordinatePoint().setZ(0);
    EXPECT_TRUE(a == b);
}

// Reads back the points of keys in job "Pts" through a fresh connection, in one transaction,
// and hands each with its index to check.
template <class CheckT>
void readBackPoints(const std::string& folder, const std::vector<uint32_t>& keys, CheckT check) {
    ConnectionC fresh;
    auto again = dbs_test::openDatabase(fresh, folder, "Pts", 1);
    d_TransactionC t;
    t.begin();
    for (size_t i = 0; i < keys.size(); ++i) {
        const d_RefC<TechnicalPointC> point(
            d_Ref_AnyC(ObjectIdC(again->peekDbHandle(), CID_TECHNICAL_POINT, keys[i])));
        check(static_cast<int>(i), *point.ptr());
    }
    t.abort();
}
}  // namespace

TEST_F(PointObjectTest, AWalkBuildsBothPartsOfEachPointFromTheRecordItRead) {
    constexpr int kWalked = 20;  // more than the record cache holds
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    const std::vector<uint32_t> keys = commitWalkPoints(*db, kWalked, [](int i) {
        return std::pair<uint32_t, uint32_t>(i % 3 == 0 ? 0x4u : 0u, i % 4 == 0 ? 0x4u : 0u);
    });
    auto* storage = downcast<KS7StorageC>(db->getStorage());
    ClassMapperI* points = storage->createClassMapper(CID_TECHNICAL_POINT);
    ClassMapperI* abstract = storage->createClassMapper(CID_ABSTRACT_POINT);
    // Both parts of point i as the mappers build them, checked against what was written.
    auto check = [&](const ObjectIdC& id, int i) {
        SCOPED_TRACE(i);
        std::unique_ptr<d_ObjectC, void (*)(d_ObjectC*)> tpObject(points->Find(id), &d_ObjectC::destroy);
        std::unique_ptr<d_ObjectC, void (*)(d_ObjectC*)> apObject(
            abstract->Find(ObjectIdC(db->peekDbHandle(), CID_ABSTRACT_POINT, id.getKey())), &d_ObjectC::destroy);
        const auto* tp = downcast<TechnicalPointC>(tpObject.get());
        const auto* ap = downcast<AbstractPointC>(apObject.get());
        ASSERT_TRUE(tp && ap);
        EXPECT_EQ(tp->peekOid(), id);
        EXPECT_EQ(tp->getState(), d_ObjectC::STATE_CLEAN);
        expectPosition(walkPosition(i), tp->getPosition());
        EXPECT_EQ(tp->getTime(), 100.5 + i);
        EXPECT_EQ(tp->getStatus(), i % 4 == 0 ? 0x4u : 0u);
        EXPECT_EQ(tp->getFlags(), static_cast<uint32_t>(i));
        EXPECT_EQ(tp->getAbstractPoint().peekOid(), ObjectIdC(db->peekDbHandle(), CID_ABSTRACT_POINT, keys[i]));
        EXPECT_TRUE(tp->getApplication().is_null());
        EXPECT_EQ(tp->peekGPSMeasDataContainer(), nullptr);
        EXPECT_EQ(tp->peekGenericResult(), nullptr);
        EXPECT_EQ(std::u16string(ap->getPointId()), walkId(i));
        EXPECT_EQ(ap->getStatus(), i % 3 == 0 ? 0x4u : 0u);
        EXPECT_EQ(ap->getState(), d_ObjectC::STATE_CLEAN);
    };
    d_TransactionC t;
    t.begin(false, true);
    std::unique_ptr<ExtentImplI> extent(points->createExtentImpl());
    extent_test::KindC byKey(0, 0);
    IteratorImplI* raw = nullptr;
    const KS7_TREESTATS before = KS7_TreeCounters();
    extent->select(nullptr, &byKey, &raw, nullptr);  // reads the first point
    std::unique_ptr<IteratorImplI> it(raw);
    int i = 0;
    for (; it->not_done(); it->advance(), ++i) {
        ASSERT_LT(i, kWalked);
        d_Ref_AnyC element;
        it->get_element(element);
        EXPECT_EQ(element.getKey(), keys[i]);
        check(element.peekOid(), i);
    }
    EXPECT_EQ(i, kWalked);
    const KS7_TREESTATS& after = KS7_TreeCounters();
    EXPECT_EQ(after.recordDecodes - before.recordDecodes, uint64_t(kWalked));  // the iterator's reads alone
    EXPECT_LT(after.descents - before.descents, uint64_t(kWalked) / 4);
    // Point 0 has left the cache: its finds read both parts from the store, with the same fields.
    const uint64_t decodes = KS7_TreeCounters().recordDecodes;
    check(ObjectIdC(db->peekDbHandle(), CID_TECHNICAL_POINT, keys[0]), 0);
    EXPECT_GE(KS7_TreeCounters().recordDecodes - decodes, 2u);
    it.reset();
    t.abort();
}

// ---------------------------------------------------------------------------------------
// A point the caller let go of stays as the thread's spare of its class, and the next find
// of the class writes it anew instead of building a point. Whatever the spare carried when
// it went (a GNSS container, the flags of changes made in memory), the point it becomes
// equals the point built new from the same record, field for field; a point with a wrapped
// part is freed with its wrapper when it is let go of, and the next find builds a point.

namespace {
using PointObjectT = std::unique_ptr<d_ObjectC, void (*)(d_ObjectC*)>;
// Spares kept under AddressSanitizer too, for a test whose spares are written anew there.
struct KeepSparesT {
    bool was = d_ObjectC::keepSpares(true);
    ~KeepSparesT() { d_ObjectC::keepSpares(was); }
};

void expectSameTechnicalPoint(const TechnicalPointC& got, const TechnicalPointC& fresh) {
    EXPECT_EQ(got.peekOid(), fresh.peekOid());
    EXPECT_EQ(got.getState(), fresh.getState());
    EXPECT_TRUE(got.isEqual(fresh, true));
    expectPosition(fresh.getPosition(), got.getPosition());
    EXPECT_EQ(got.getTime(), fresh.getTime());
    EXPECT_EQ(got.getStatus(), fresh.getStatus());
    EXPECT_EQ(got.getFlags(), fresh.getFlags());
    EXPECT_EQ(got.getAbstractPoint().peekOid(), fresh.getAbstractPoint().peekOid());
    EXPECT_EQ(got.getApplication().peekOid(), fresh.getApplication().peekOid());
    EXPECT_TRUE(got.getPreviousAbstractPoint().is_null());
    EXPECT_EQ(got.hasAbstractPointChanged(), fresh.hasAbstractPointChanged());
    EXPECT_EQ(got.isPositionModified(), fresh.isPositionModified());
    ASSERT_EQ(got.peekGenericResult() == nullptr, fresh.peekGenericResult() == nullptr);
    if (const GenericResultC* result = got.peekGenericResult()) {
        EXPECT_TRUE(result->isEqual(*fresh.peekGenericResult()));
        // The set reports to the point that holds it.
        EXPECT_EQ(result->getObserver(), static_cast<const GenericResultObserverI*>(&got));
    }
    EXPECT_FALSE(got.isHeld());
    EXPECT_EQ(got.getKeeper(), fresh.getKeeper());
    const auto* a = dynamic_cast<const KS7GPSMeasDataContainerC*>(got.peekGPSMeasDataContainer());
    const auto* b = dynamic_cast<const KS7GPSMeasDataContainerC*>(fresh.peekGPSMeasDataContainer());
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
        EXPECT_EQ(a->getReference().offset, b->getReference().offset);
        EXPECT_EQ(0, std::memcmp(a->getReference().extension, b->getReference().extension, 4));
        EXPECT_EQ(a->hasData(), b->hasData());
    }
}
}  // namespace

TEST_F(PointObjectTest, AFindWritesTheSparePointAnewAsThePointItWouldBuild) {
    const KeepSparesT keep;
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    // Point 0 carries GNSS data, points 1 and 2 none, point 3 a generic result.
    std::vector<uint32_t> keys;
    {
        d_TransactionC t;
        t.begin();
        std::vector<TechnicalPointC*> made{newGnssPoint(*db, sampleGnss()).second};
        for (int i = 1; i <= 3; ++i) made.push_back(newWalkPoint(*db, i, 0x4, 0x4 * i));
        made[3]->getGenericResult("walk")->setVariant("n", VariantC(VariantC::VT_DOUBLE, 2.5, 0));
        keys = committedKeys(t, made);
    }
    auto* storage = downcast<KS7StorageC>(db->getStorage());
    ClassMapperI* points = storage->createClassMapper(CID_TECHNICAL_POINT);
    ClassMapperI* abstract = storage->createClassMapper(CID_ABSTRACT_POINT);
    auto techId = [&](int i) { return ObjectIdC(db->peekDbHandle(), CID_TECHNICAL_POINT, keys[i]); };
    auto findPoint = [&](int i) { return PointObjectT(points->Find(techId(i)), &d_ObjectC::destroy); };
    auto findAbstract = [&](int i) {
        return PointObjectT(abstract->Find(ObjectIdC(db->peekDbHandle(), CID_ABSTRACT_POINT, keys[i])),
                            &d_ObjectC::destroy);
    };
    // The spare of a point changed in memory: a read-write transaction loads it, moves it to
    // another abstract point and changes its position, and its abort lets it go.
    auto leaveChangedSpare = [&](int source) {
        d_TransactionC t;
        t.begin();
        TechnicalPointC* p = techRef(*db, keys[source]).ptr();
        p->setAbstractPoint(abstractRef(*db, keys[(source + 1) % 3]));
        p->setPosition(walkPosition(7));
        ASSERT_TRUE(p->hasAbstractPointChanged());
        ASSERT_TRUE(p->isPositionModified());
        t.abort();
    };
    struct CaseT {
        const char* name;
        int source;  // the point the spare was
        int target;  // the point the next find builds
        bool changed;
        bool wrapped;
        uint64_t spares;  // of the two finds of the point's parts, those that took a spare
    };
    const CaseT cases[] = {
        {"a plain point becomes another plain point", 1, 2, false, false, 2},
        {"a point with GNSS data becomes one without", 0, 1, false, false, 2},
        {"a point without GNSS data becomes one with", 1, 0, false, false, 2},
        {"the same point again", 2, 2, false, false, 2},
        {"a point with a generic result becomes one without", 3, 1, false, false, 2},
        {"a point without a generic result becomes one with", 1, 3, false, false, 2},
        {"the same point with a generic result again", 3, 3, false, false, 2},
        {"a point changed in memory (its abstract point was not loaded)", 1, 2, true, false, 1},
        {"a point with a wrapped position part is freed", 2, 1, false, true, 1},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        d_TransactionC t;
        t.begin(false, true);
        // Held throughout: it takes whatever spare the thread had, so the case starts without.
        PointObjectT holdPoint = findPoint(1), holdAbstract = findAbstract(1);
        if (c.changed) {
            t.abort();
            leaveChangedSpare(c.source);
            t.begin(false, true);
        } else {
            bool wrapperGone = false;
            {
                PointObjectT sourcePoint = findPoint(c.source), sourceAbstract = findAbstract(c.source);
                if (c.wrapped) {
                    // The part's own wrapper, freed with the point when it is let go of.
                    struct CountedWrapperT : API::BaseC {
                        CountedWrapperT(API::ImplObjectC* impl, bool* gone) : API::BaseC(impl), gone(gone) {}
                        ~CountedWrapperT() override { *gone = true; }
                        bool* gone;
                    };
                    const CoordinatePointC& part =
                        downcast<TechnicalPointC>(sourcePoint.get())->getPosition().getCoordinatePoint();
                    new CountedWrapperT(const_cast<CoordinatePointC*>(&part), &wrapperGone);
                }
            }
            EXPECT_EQ(wrapperGone, c.wrapped);
        }
        const d_ObjectC::AllocationCountsT before = d_ObjectC::allocationCounts();
        PointObjectT gotPoint = findPoint(c.target), gotAbstract = findAbstract(c.target);
        const d_ObjectC::AllocationCountsT after = d_ObjectC::allocationCounts();
        EXPECT_EQ(after.spares - before.spares, c.spares);
        // Built with the spares taken: new points of the same records.
        PointObjectT freshPoint = findPoint(c.target), freshAbstract = findAbstract(c.target);
        EXPECT_EQ(d_ObjectC::allocationCounts().spares, after.spares);
        const auto* got = downcast<TechnicalPointC>(gotPoint.get());
        const auto* fresh = downcast<TechnicalPointC>(freshPoint.get());
        ASSERT_TRUE(got && fresh);
        expectSameTechnicalPoint(*got, *fresh);
        const auto* gotAp = downcast<AbstractPointC>(gotAbstract.get());
        const auto* freshAp = downcast<AbstractPointC>(freshAbstract.get());
        ASSERT_TRUE(gotAp && freshAp);
        EXPECT_EQ(gotAp->peekOid(), freshAp->peekOid());
        EXPECT_TRUE(gotAp->isEqual(*freshAp));
        EXPECT_EQ(std::u16string(gotAp->getPointId()), std::u16string(freshAp->getPointId()));
        EXPECT_EQ(gotAp->getState(), d_ObjectC::STATE_CLEAN);
        gotPoint.reset();
        gotAbstract.reset();
        freshPoint.reset();
        freshAbstract.reset();
        holdPoint.reset();
        holdAbstract.reset();
        t.abort();
    }
}

// Seeded runs of finds over points with and without GNSS data and generic results, each
// point let go of in turn (in a read-only transaction in any order, or by the abort of a
// read-write transaction after a change to its result): every point a find gives, spare or
// not, carries exactly the parts and values the points were committed with, its result
// reports to it and a change in that result marks the point, never the one the spare was.
TEST_F(PointObjectTest, SeededFindsOfSparePointsCarryOnlyTheirOwnRecordsParts) {
    const KeepSparesT keep;
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    struct ModelT {
        bool gnss;
        bool result;
        double value;  // of the result's entry "n"
        uint32_t status;
        uint32_t key = 0;
    };
    std::vector<ModelT> model;
    {
        d_TransactionC t;
        t.begin();
        std::vector<TechnicalPointC*> made;
        for (int i = 0; i < 12; ++i) {
            const ModelT m{i % 3 == 1, i % 4 >= 2, 0.25 * i - 1.0, 0x4u * (i % 5)};
            TechnicalPointC* tp = newWalkPoint(*db, i, 0, m.status);
            if (m.gnss) {
                SDI::GPSMeasDataImplC data = sampleGnss();
                data.m_ulRecordNumber = 1000u + static_cast<uint32_t>(i);
                tp->setGPSMeasData(data);
            }
            if (m.result) tp->getGenericResult("walk")->setVariant("n", VariantC(VariantC::VT_DOUBLE, m.value, 0));
            made.push_back(tp);
            model.push_back(m);
        }
        const std::vector<uint32_t> keys = committedKeys(t, made);
        for (std::size_t i = 0; i < keys.size(); ++i) model[i].key = keys[i];
    }
    auto* storage = downcast<KS7StorageC>(db->getStorage());
    ClassMapperI* points = storage->createClassMapper(CID_TECHNICAL_POINT);
    auto expectModel = [&](const TechnicalPointC& p, int i) {
        SCOPED_TRACE(i);
        const ModelT& m = model[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.peekOid().getKey(), m.key);
        EXPECT_EQ(p.getTime(), 100.5 + i);
        EXPECT_EQ(p.getStatus(), m.status);
        EXPECT_EQ(p.getFlags(), static_cast<uint32_t>(i));
        expectPosition(walkPosition(i), p.getPosition());
        EXPECT_FALSE(p.hasAbstractPointChanged());
        EXPECT_FALSE(p.isPositionModified());
        SDI::GPSMeasDataImplC data;
        ASSERT_EQ(p.getGPSMeasData(&data), m.gnss);
        if (m.gnss) EXPECT_EQ(data.m_ulRecordNumber, 1000u + static_cast<uint32_t>(i));
        const GenericResultC* result = p.peekGenericResult();
        ASSERT_EQ(result != nullptr, m.result);
        if (result) {
            VariantC v;
            ASSERT_TRUE(result->getVariant("n", v));
            EXPECT_EQ(v.getDouble(), m.value);
            EXPECT_EQ(result->getObserver(), static_cast<const GenericResultObserverI*>(&p));
        }
    };
    const uint64_t sparesBefore = d_ObjectC::allocationCounts().spares;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&] { return static_cast<int>(rng() % model.size()); };
        for (int step = 0; step < 40; ++step) {
            if (rng() % 3 == 0) {
                // A read-write transaction changes the point's result (or makes one), and its
                // abort lets the point go: the next find of it reads the committed record again.
                const int i = pick();
                d_TransactionC t;
                t.begin();
                TechnicalPointC* p = techRef(*db, model[static_cast<std::size_t>(i)].key).ptr();
                ASSERT_NE(p, nullptr);
                expectModel(*p, i);
                EXPECT_EQ(p->getState(), d_ObjectC::STATE_CLEAN);
                p->getGenericResult("walk")->setVariant("n", VariantC(VariantC::VT_DOUBLE, -7.5, 0));
                EXPECT_EQ(p->getState(), d_ObjectC::STATE_MODIFIED);
                t.abort();
                continue;
            }
            d_TransactionC t;
            t.begin(false, true);
            std::vector<std::pair<int, PointObjectT>> held;
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < count; ++k) {
                const int i = pick();
                held.emplace_back(i, PointObjectT(points->Find(ObjectIdC(db->peekDbHandle(), CID_TECHNICAL_POINT,
                                                                        model[static_cast<std::size_t>(i)].key)),
                                                  &d_ObjectC::destroy));
                const auto* p = downcast<TechnicalPointC>(held.back().second.get());
                ASSERT_NE(p, nullptr);
                expectModel(*p, i);
            }
            while (!held.empty()) held.erase(held.begin() + static_cast<long>(rng() % held.size()));
            t.abort();
        }
    }
    // The runs wrote spares anew, so that they checked spare points and not only new ones.
    EXPECT_GT(d_ObjectC::allocationCounts().spares - sparesBefore, 40u);
}

// A point read from the cache counts the storage's handle once for each id it holds (its
// own and the references it was read with), and letting it go gives every count back,
// whether the find built the point or wrote the thread's spare anew; an abstract point
// whose id does not decode is refused without keeping a count.
TEST_F(PointObjectTest, APointReadCountsItsHandleOnceForEachIdItHolds) {
    const KeepSparesT keep;
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    auto* storage = downcast<KS7StorageC>(db->getStorage());
    DbHandleC* h = db->peekDbHandle();
    ASSERT_NE(h, nullptr);
    const auto handle = static_cast<uint16_t>(storage->getProjectHandle());
    auto idOf = [h](uint32_t classId, uint32_t key) { return ObjectIdC(h, classId, key); };
    auto find = [&](uint32_t classId, uint32_t key) {
        return PointObjectT(storage->createClassMapper(classId)->Find(idOf(classId, key)), &d_ObjectC::destroy);
    };
    d_TransactionC t;
    t.begin(false, true);
    storage->getCache().clear();
    const uint32_t start = h->getUseCount();
    struct TechCaseT {
        const char* what;
        uint32_t abstractPointKey, applicationKey;
    };
    const TechCaseT techCases[] = {
        {"both references", 21, 5}, {"no application", 21, 0}, {"no abstract point", 0, 5}, {"none", 0, 0}};
    uint32_t key = 100;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass writes the spares anew
        for (const TechCaseT& c : techCases) {
            SCOPED_TRACE(std::string(c.what) + (pass ? ", spare" : ""));
            KS7_POINTCOMBI record{};
            record.techPoint.abstractPointKey = c.abstractPointKey;
            record.techPoint.applicationKey = c.applicationKey;
            storage->getCache().insert(idOf(2, ++key), &record, sizeof record, handle);
            const uint32_t cached = h->getUseCount();
            PointObjectT object = find(2, key);
            const auto* tp = downcast<TechnicalPointC>(object.get());
            ASSERT_NE(tp, nullptr);
            EXPECT_EQ(h->getUseCount() - cached, 1u + (c.abstractPointKey != 0) + (c.applicationKey != 0));
            EXPECT_EQ(tp->getAbstractPoint().peekOid(), c.abstractPointKey ? idOf(1, c.abstractPointKey) : ObjectIdC());
            EXPECT_EQ(tp->getApplication().peekOid(), c.applicationKey ? idOf(3, c.applicationKey) : ObjectIdC());
            object.reset();
            EXPECT_EQ(h->getUseCount(), cached);
        }
    }
    struct IdCaseT {
        const char* what;
        std::string bytes;  // of the 54-byte field
        int code;           // 0: read
        std::u16string text;
    };
    const IdCaseT idCases[] = {
        {"ASCII", std::string("P17\0\xFFjunk", 9), 0, u"P17"},
        {"16 characters", "0123456789abcdef", 0, u"0123456789abcdef"},
        {"UTF-8", "P\xC3\xBC", 0, u"P\u00FC"},
        {"17 characters", "0123456789abcdefg", 20027, u""},
        {"a cut sequence", "P\xC3", 30009, u""},
    };
    bool spareLeft = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (const IdCaseT& c : idCases) {
            SCOPED_TRACE(std::string(c.what) + (pass ? ", spare" : ""));
            KS7_ABSTRACTPOINT part{};
            std::memcpy(part.pointId, c.bytes.data(), c.bytes.size());
            storage->getCache().insert(idOf(1, ++key), &part, sizeof part, handle);
            const uint32_t cached = h->getUseCount();
            const uint64_t spares = d_ObjectC::allocationCounts().spares;
            if (c.code != 0) {
                EXPECT_DB_ERROR(c.code, find(1, key));
                // The spare the refused find took is not counted as written anew.
                EXPECT_EQ(d_ObjectC::allocationCounts().spares, spares);
            } else {
                PointObjectT object = find(1, key);
                const auto* ap = downcast<AbstractPointC>(object.get());
                ASSERT_NE(ap, nullptr);
                EXPECT_EQ(std::u16string(ap->getPointId()), c.text);
                EXPECT_EQ(ap->peekOid(), idOf(1, key));
                EXPECT_EQ(h->getUseCount() - cached, 1u);
                // A point let go of is the next find's spare, written anew; a refused one
                // is freed (it never took the id). The last case of the first pass is refused.
                if (pass == 1) EXPECT_EQ(d_ObjectC::allocationCounts().spares - spares, spareLeft ? 1u : 0u);
            }
            spareLeft = c.code == 0;
            EXPECT_EQ(h->getUseCount(), cached);
        }
    }
    storage->getCache().clear();
    EXPECT_EQ(h->getUseCount(), start);
    t.abort();
}

// A spare let go of in one database and written anew for another counts only the new
// database's handle: the first database's handle is back at its count once the point is let
// go of, and stays there while the spare serves the second.
TEST_F(PointObjectTest, ASpareWrittenForAnotherDatabaseCountsOnlyThatDatabasesHandle) {
    const KeepSparesT keep;
    {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        dbs_test::createJob(creator, "Pts2");
    }
    ConnectionC connectionA, connectionB;
    auto dbA = dbs_test::openDatabase(connectionA, folder.path(), "Pts", 2);
    auto dbB = dbs_test::openDatabase(connectionB, folder.path(), "Pts2", 2);
    DbHandleC* hA = dbA->peekDbHandle();
    DbHandleC* hB = dbB->peekDbHandle();
    ASSERT_NE(hA, nullptr);
    ASSERT_NE(hB, nullptr);
    ASSERT_NE(hA, hB);
    // The point of key 7 (both references set), in the database's cache, and its read.
    auto cache = [](d_DatabaseC& db) {
        auto* storage = downcast<KS7StorageC>(db.getStorage());
        KS7_POINTCOMBI record{};
        record.techPoint.abstractPointKey = 21;
        record.techPoint.applicationKey = 5;
        storage->getCache().insert(ObjectIdC(db.peekDbHandle(), CID_TECHNICAL_POINT, 7), &record, sizeof record,
                                   static_cast<uint16_t>(storage->getProjectHandle()));
    };
    auto read = [](d_DatabaseC& db) {
        auto* storage = downcast<KS7StorageC>(db.getStorage());
        return PointObjectT(storage->createClassMapper(CID_TECHNICAL_POINT)
                                ->Find(ObjectIdC(db.peekDbHandle(), CID_TECHNICAL_POINT, 7)),
                            &d_ObjectC::destroy);
    };
    for (int round = 0; round < 2; ++round) {  // the second round's first read takes the first's spare
        SCOPED_TRACE(round);
        d_TransactionC t;
        t.begin(false, true);
        cache(*dbA);
        cache(*dbB);
        const uint32_t startA = hA->getUseCount(), startB = hB->getUseCount();
        PointObjectT a = read(*dbA);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(hA->getUseCount() - startA, 3u);
        a.reset();  // the thread's spare now
        EXPECT_EQ(hA->getUseCount(), startA);
        const uint64_t spares = d_ObjectC::allocationCounts().spares;
        PointObjectT b = read(*dbB);
        const auto* tp = downcast<TechnicalPointC>(b.get());
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(d_ObjectC::allocationCounts().spares - spares, 1u);
        EXPECT_EQ(tp->peekOid(), ObjectIdC(hB, CID_TECHNICAL_POINT, 7));
        EXPECT_EQ(tp->getAbstractPoint().peekOid(), ObjectIdC(hB, CID_ABSTRACT_POINT, 21));
        EXPECT_EQ(tp->getApplication().peekOid(), ObjectIdC(hB, CID_APPLICATION, 5));
        EXPECT_EQ(hA->getUseCount(), startA);
        EXPECT_EQ(hB->getUseCount() - startB, 3u);
        b.reset();
        EXPECT_EQ(hB->getUseCount(), startB);
        downcast<KS7StorageC>(dbA->getStorage())->getCache().clear();
        downcast<KS7StorageC>(dbB->getStorage())->getCache().clear();
        t.abort();
    }
}

// A commit lets every count of the database handle that its new objects took go again, one
// that succeeds and one the store refuses: once the objects are gone the handle is back at
// its count before them. Of two technical points on one new abstract point, the first takes
// it into its record (the abstract point takes its key) and the second stores that key; both
// read back so in a fresh process.
TEST_F(PointObjectTest, ACommitGivesBackTheHandleCountsOfItsNewPoints) {
    uint32_t firstKey = 0, secondKey = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        DbHandleC* h = db->peekDbHandle();
        ASSERT_NE(h, nullptr);
        const uint32_t start = h->getUseCount();
        {
            d_TransactionC t;
            t.begin();
            auto* ap = new (db.get()) AbstractPointC(u"S1");
            auto* first = new (db.get()) TechnicalPointC();
            auto* second = new (db.get()) TechnicalPointC();
            first->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            second->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            first->setTime(1.5);
            second->setTime(2.5);
            EXPECT_LT(start, h->getUseCount());
            t.checkpoint();
            firstKey = first->getOid().getKey();
            secondKey = second->getOid().getKey();
            EXPECT_EQ(firstKey, ap->getOid().getKey());
            EXPECT_EQ(ap->peekOid(), first->peekAbstractPoint().peekOid());
            EXPECT_EQ(ap->peekOid(), second->peekAbstractPoint().peekOid());
            EXPECT_EQ(ap, first->peekAbstractPoint().peekHeld());
            EXPECT_EQ(ap, second->peekAbstractPoint().peekHeld());
            t.commit();
        }
        EXPECT_EQ(start, h->getUseCount());
        {
            d_TransactionC t;
            t.begin();
            new (db.get()) AbstractPointC(u"alone");
            auto* ap = new (db.get()) AbstractPointC(u"S2");
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            EXPECT_DB_ERROR(20026, t.commit());
        }
        EXPECT_EQ(start, h->getUseCount());
    }
    ASSERT_NE(0u, firstKey);
    ASSERT_NE(firstKey, secondKey);
    // Point id "S1", status 0 | time, position, coordinate class 50, no undulation, the
    // abstract point's key, flags.
    const std::string rest = " 0.000 0.000 0.000 50 0 " + std::to_string(firstKey) + " 0";
    EXPECT_EQ("83.49. 0 | 1.500" + rest, readInChild(firstKey));
    EXPECT_EQ("83.49. 0 | 2.500" + rest, readInChild(secondKey));
}

// A commit of new points writes each combined record with one look-up of its point id and
// its five entries (record, key text, time, class compound, point id) mostly where the
// entries before them went or where that look-up stood, in the bracket of the record's
// insert, through one insert plan: the trees are rarely descended. The ids ("P" and a
// number) come in an order other than their text order, the times ascending. A fresh
// connection finds every point by its key.
TEST_F(PointObjectTest, ACommitOfNewPointsRarelyDescendsTheKeyTrees) {
    constexpr int kPoints = 2000;
    std::vector<uint32_t> keys;
    KS7_TREESTATS before, after;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
        d_TransactionC t;
        t.begin();
        std::vector<TechnicalPointC*> made;
        for (int i = 0; i < kPoints; ++i) {
            const std::string digits = std::to_string(i);
            const std::u16string id = u"P" + std::u16string(digits.begin(), digits.end());
            auto* ap = new (db.get()) AbstractPointC(id.c_str());
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            tp->setTime(40000.5 + i);
            made.push_back(tp);
        }
        before = KS7_TreeCounters();
        keys = committedKeys(t, made);
        after = KS7_TreeCounters();
    }
    const uint64_t n = kPoints;
    const auto moved = [&](uint64_t KS7_TREESTATS::*c) { return after.*c - before.*c; };
    const uint64_t placed = moved(&KS7_TREESTATS::putsBehind) + moved(&KS7_TREESTATS::cursorPuts) +
                            moved(&KS7_TREESTATS::followPuts);
    std::printf("%llu points: %llu descents, %llu entries placed without a search, %llu listed finds, %llu setups, "
                "%llu plans\n",
                static_cast<unsigned long long>(n), static_cast<unsigned long long>(moved(&KS7_TREESTATS::descents)),
                static_cast<unsigned long long>(placed),
                static_cast<unsigned long long>(moved(&KS7_TREESTATS::listedFinds)),
                static_cast<unsigned long long>(moved(&KS7_TREESTATS::writeSetups)),
                static_cast<unsigned long long>(moved(&KS7_TREESTATS::insertPlans)));
    // A few descents where a leaf splits or a place lies between two leaves (89 for 2000).
    EXPECT_LT(moved(&KS7_TREESTATS::descents), n / 10);
    // Of the five entries of each point (9,705 of 10,000).
    EXPECT_GE(placed, 9 * n / 2);
    // One look-up of the id a point, in the directory of the key text's leaves.
    EXPECT_LE(moved(&KS7_TREESTATS::listedFinds), n);
    EXPECT_EQ(moved(&KS7_TREESTATS::writeSetups), 0u);
    EXPECT_LE(moved(&KS7_TREESTATS::insertPlans), 2u);
    EXPECT_EQ(moved(&KS7_TREESTATS::plannedEncodes), n);
    ASSERT_EQ(keys.size(), size_t(kPoints));
    readBackPoints(folder.path(), keys,
                   [](int i, const TechnicalPointC& point) { EXPECT_EQ(point.getTime(), 40000.5 + i) << i; });
}

// ---------------------------------------------------------------------------------------
// A change of every point in one transaction (each loaded by key, its time set, all
// committed together) decodes each record once to load it (the find's type test and the
// read of the point share the decode) and once to rewrite it (the find of the update, which
// measures the member the object does not carry: none stored, none read back), encodes it
// through the point list's insert plan, changes its keys without descending their trees
// (the old value deleted where the delete before left off, the new one put where it went)
// and writes the record over its old entry; a fresh connection reads every point back at
// its new time.
TEST_F(PointObjectTest, AChangeOfEveryPointReadsEachRecordAFewTimesAndDescendsNoKeyTree) {
    constexpr int kPoints = 200;   // the datum words of walkPosition fit their byte
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Pts", 2);
    const std::vector<uint32_t> keys =
        commitWalkPoints(*db, kPoints, [](int) { return std::pair<uint32_t, uint32_t>(0u, 0u); });
    const KS7_TREESTATS before = KS7_TreeCounters();
    {
        d_TransactionC t;
        t.begin();
        for (int i = 0; i < kPoints; ++i)
            d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), CID_TECHNICAL_POINT, keys[size_t(i)])))
                .ptr()
                ->setTime(5000.25 + i);
        t.commit();
    }
    const KS7_TREESTATS& after = KS7_TreeCounters();
    const uint64_t n = kPoints;
    // Two a point, and the few of the job's own records the transaction reads (15).
    EXPECT_LE(after.recordDecodes - before.recordDecodes, 2 * n + 20);
    EXPECT_EQ(after.plannedEncodes - before.plannedEncodes, n);
    // The descents of the keys the change touched (the finds by record number aside).
    uint64_t keyDescents = 0;
    for (size_t k = 0; k < std::size(after.keyDescents); ++k)
        if (k != size_t(KS7_KEY_RECORDS)) keyDescents += after.keyDescents[k] - before.keyDescents[k];
    EXPECT_LT(keyDescents, n / 8);
    EXPECT_GE(after.placedDeletes - before.placedDeletes, n);
    EXPECT_GE(after.recordsInPlace - before.recordsInPlace, n);
    // The key changes and the record's entry of a rewrite share its setup: none of their own.
    EXPECT_LE(after.writeSetups - before.writeSetups, 20u);
    db.reset();
    ASSERT_EQ(keys.size(), size_t(kPoints));
    readBackPoints(folder.path(), keys, [](int i, const TechnicalPointC& point) {
        EXPECT_EQ(point.getTime(), 5000.25 + i) << i;
        expectPosition(walkPosition(i), point.getPosition());
    });
}
