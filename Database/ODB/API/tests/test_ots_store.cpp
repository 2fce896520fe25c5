// Total-station records through the store of a job file (filters of the measurement extent,
// transformation kinds, the find by pattern) and the reference setters' database rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_DbOTSFilters.h"
#include "ODM_DbParameters.h"

namespace ODM::TEST {
namespace {

// The measurement wrapper has no assignment; the other total-station wrappers have one.
static_assert(!std::is_copy_assignable_v<DbOTSMeasurementC>);
static_assert(std::is_copy_assignable_v<DbOTSInstrumentSetupC>);
static_assert(std::is_copy_assignable_v<DbOTSCalibrationC>);
static_assert(std::is_copy_assignable_v<DbOTSCorrectionC>);

// The three groups of named results the converter reads from a measurement's bag.
struct ResultGroupT {
    // Handed to getGenericResult when the bag is made and compared with getResultType when it is
    // read back.
    const char* type;
    // Unused slots are null, and both loops over the keys stop at the first null or after three. A
    // group with fewer names must therefore fill its slots from the front.
    const char* keys[3];
};
constexpr ResultGroupT kResultGroups[] = {
    {"DistAvgMeasResults", {"_AvgDistCount", "_AvgDistStdDev", nullptr}},
    {"RemoteHeightMeasResult", {"_DeltaHtBaseRem", "_BasePtId", nullptr}},
    {"TwoFaceMeasResults", {"_DeltaHzI-II", "_DeltaVI-II", "_DeltaSDistI-II"}},
};

// gtest builds a new fixture for each test, so SetUp writes the job again every time and no test
// sees another's changes. The tests reach the stored objects through the references kept at the
// bottom, not through the pointers used while writing.
class OtsStoreTest : public ApiStoreFixture {
public:
    // Four measurements of status words 6, 38, 2 and 0 on points P0..P3; the first two of
    // application A0, the others of A1. Committed, and the job reopened for reading.
    void SetUp() override {
        // The base set-up comes first because it provides the database that fill creates its
        // objects in.
        ApiStoreFixture::SetUp();
        writeJob([&](d_TransactionC& write) { fill(write); });
    }
    // Runs inside the write transaction that writeJob hands in. One instrument, one calibration
    // and one correction are shared by all four measurements, while each measurement gets its own
    // point and its own set-up. The order of creation matters: index i ties together point,
    // measurement, status and result group, and the tests count on that.
    void fill(d_TransactionC& write) {
        DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(*database);
        DbOTSCalibrationC* calibration = DbOTSCalibrationC::create(*database);
        calibration->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
        DbOTSCorrectionC* correction = DbOTSCorrectionC::create(*database);
        DbApplicationC* apps[2];
        for (int a = 0; a < 2; ++a) {
            apps[a] = DbApplicationC::create(*database);
            // Gives the strings A0 and A1 with their terminating zero. The cast is needed because
            // adding an int to a char16_t yields an int, which a braced initializer will not
            // narrow.
            const char16_t id[] = {u'A', static_cast<char16_t>(u'0' + a), 0};
            apps[a]->setApplId(id);
            apps[a]->setVersion(static_cast<uint32_t>(a + 1));
        }
        // The bit sets are nested: 0, then 2, then 6 = 4 + 2, then 38 = 32 + 4 + 2. Each step adds
        // one bit, so a filter on a single bit cuts the row at a known place.
        const uint32_t statuses[] = {6, 38, 2, 0};
        for (int i = 0; i < 4; ++i) {
            DbAbstractPointC* ap = DbAbstractPointC::create(*database);
            const char16_t id[] = {u'P', static_cast<char16_t>(u'0' + i), 0};
            ap->setPointId(id);
            DbTechnicalPointC* point = DbTechnicalPointC::create(*database);
            point->setAbstractPoint(DbAbstractPointRefC(ap));
            // Collected now and turned into references after the checkpoint, in the same order, so
            // that pointRefs[i] is the target of measurement i.
            points.push_back(point);
            DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(*database);
            setup->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
            setup->setStationPoint(DbTechnicalPointRefC(point));
            DbOTSMeasurementC* m = DbOTSMeasurementC::create(*database);
            // Integer division: i = 0 and 1 give application 0, i = 2 and 3 give application 1.
            m->setApplication(DbApplicationRefC(apps[i / 2]));
            m->setTargetPoint(DbTechnicalPointRefC(point));
            m->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
            m->setOTSCalibration(DbOTSCalibrationRefC(calibration));
            m->setOTSCorrection(DbOTSCorrectionRefC(correction));
            // The store's status word of a measurement (what its status filters test) is the
            // measured values' 32-bit validity mask; the entity's own status is one byte.
            OTSMeasDataC data;
            data.m_ulValidityMask = statuses[i];
            m->setMeasData(SDI::OTSMeasDataC(data));
            m->setStatus(statuses[i]);
            // The last measurement stays without a bag on purpose. The accessor test needs one
            // such case.
            if (i < 3) {
                const ResultGroupT& g = kResultGroups[i];
                // The call makes the bag with this type, since the new measurement has none yet.
                // The values put into it are 10 * i + k, so measurement 2 holds 20, 21 and 22, and
                // a value read from the wrong measurement or key shows at once.
                DbGenericResultC* bag = m->getGenericResult(g.type);
                // Keys with an underscore are the recording device's: set below the API.
                for (int k = 0; k < 3 && g.keys[k]; ++k)
                    bag->GetImpl()->setVariantInternal(g.keys[k], *DbVariantC(8, 10.0 * i + k, 0).GetImpl());
            }
        }
        // Three transformations for the kind filters: a 3D Helmert, a 2D affine, and one whose
        // parameter is never set. The last one shows how a filter treats a transformation without
        // a kind of its own.
        DbTransformationC* helmert = DbTransformationC::create(*database);
        helmert->setName(u"H3");
        const DbHelmert3dTrfParamC helmert3d;
        helmert->setTransformationParam(&helmert3d);
        DbTransformationC* affine = DbTransformationC::create(*database);
        affine->setName(u"A2");
        const DbAffine2dTrfParamC affine2d;
        affine->setTransformationParam(&affine2d);
        DbTransformationC::create(*database)->setName(u"U0");
        // The references below must be made after this write-out, because they carry the object
        // keys across the reopening of the job.
        write.checkpoint();
        for (DbTechnicalPointC* p : points) pointRefs.emplace_back(p);
        for (DbApplicationC* a : apps) appRefs.emplace_back(a);
        // The raw pointers belong to the write phase. From here on the tests use the references.
        points.clear();
    }

    // The statuses of the measurements a filter delivers.
    std::multiset<uint32_t> statusesOf(const DbOTSMeasurementFilterC* filter) {
        DbOTSMeasurementExtentC extent(*database, true);
        DbOTSMeasurementIteratorC it;
        extent.select(filter, nullptr, it);
        // A multiset keeps equal status words apart, so its size is the number of measurements
        // delivered and can be compared with count.
        std::multiset<uint32_t> out;
        for (DbOTSMeasurementRefC r; it.next(r);) out.insert(r->getMeasData().GetImpl()->m_ulValidityMask);
        // Each use of this helper also checks that count agrees with select for the same filter.
        EXPECT_EQ(extent.count(filter, nullptr), out.size());
        return out;
    }

    std::vector<DbTechnicalPointC*> points;
    // Indexed like the measurements: pointRefs[2] is P2, the target of the measurement with status
    // word 2.
    std::vector<DbTechnicalPointRefC> pointRefs;
    // appRefs[0] is A0 with the words 6 and 38, appRefs[1] is A1 with 2 and 0.
    std::vector<DbApplicationRefC> appRefs;
};

TEST_F(OtsStoreTest, StatusFilterRows) {
    // The first word lists bits that must all be set, the second bits of which none may be set.
    // With 6 and 32, the word 2 fails because bit 4 is missing and 38 fails because it has bit 32,
    // which leaves 6. With 0 and 0x7FE6, one listed bit is enough to drop a measurement, so the
    // word 0 alone remains.
    const struct {
        uint32_t first, second;
        std::multiset<uint32_t> delivered;
    } rows[] = {
        {0, 0, {0, 2, 6, 38}}, {6, 0, {6, 38}},   {6, 32, {6}},  {2, 0, {2, 6, 38}},
        {0, 4, {0, 2}},        {0x26, 0, {38}},   {0, 0x7FE6, {0}},
    };
    for (const auto& r : rows) {
        const DbOTSMeasStatusFilterC f(r.first, r.second);
        EXPECT_EQ(statusesOf(&f), r.delivered) << r.first << "/" << r.second;
    }
    // Bits the store does not know are refused when the selection runs.
    for (const auto& [first, second] : {std::pair<uint32_t, uint32_t>{1, 0}, {0, 8}, {0x8000, 0}, {6, 0x10000}}) {
        // Constructing the filter raises nothing, even with a bad word. The four rows use bits
        // 0x1, 0x8, 0x8000 and 0x10000, all outside the mask 0x7FE6 accepted above, and they put
        // them in either word, so both words must be checked.
        const DbOTSMeasStatusFilterC f(first, second);
        DbOTSMeasurementExtentC extent(*database, true);
        DbOTSMeasurementIteratorC it;
        EXPECT_EQ(codeOf([&] { extent.select(&f, nullptr, it); }), 20006) << first << "/" << second;
    }
}

TEST_F(OtsStoreTest, PointAndParentFiltersAndTheirList) {
    const DbOTSMeasTechPointFilterC onP2(pointRefs[2]);
    EXPECT_EQ(statusesOf(&onP2), (std::multiset<uint32_t>{2}));
    // The braces are needed: with parentheses this line would declare a function instead of a
    // filter. The same holds for the parent filters below.
    const DbOTSMeasTechPointFilterC anyPoint{DbTechnicalPointRefC()};
    EXPECT_EQ(statusesOf(&anyPoint).size(), 4u);  // a null point restricts nothing
    const DbOTSMeasParentFilterC ofA1{DbRefAnyC(appRefs[1])};
    EXPECT_EQ(statusesOf(&ofA1), (std::multiset<uint32_t>{0, 2}));
    const DbOTSMeasParentFilterC anyParent{DbRefAnyC()};
    EXPECT_EQ(statusesOf(&anyParent).size(), 4u);
    // In one list: status and parent together.
    DbOTSMeasurementFilterListC list(false);
    // Alone this filter lets 6, 38 and 2 through, and the parent filter lets 2 and 0 through. The
    // one word common to both is 2, so the list has to join its filters with "and".
    const DbOTSMeasStatusFilterC two(2, 0);
    list.appendFilter(&two);
    list.appendFilter(&ofA1);
    EXPECT_EQ(statusesOf(&list), (std::multiset<uint32_t>{2}));
}

TEST_F(OtsStoreTest, TransformationKindsOnAJobFile) {
    DbTransformationExtentC extent(*database, true);
    // Names go into a set, so the checks do not depend on the order in which the extent delivers
    // the transformations.
    const auto names = [&](const DbTransformationFilterC* filter) {
        DbTransformationIteratorC it;
        extent.select(filter, nullptr, it);
        std::set<std::u16string> out;
        for (DbTransformationRefC r; it.next(r);) out.insert(r->getName());
        return out;
    };
    // The flag turns the filter round: false delivers the given kind, true delivers everything
    // else. U0, which has no parameter, therefore appears under the second filter.
    const DbTrfKindFilterC helmert3d(1, false), others(1, true);
    EXPECT_EQ(names(&helmert3d), (std::set<std::u16string>{u"H3"}));
    EXPECT_EQ(names(&others), (std::set<std::u16string>{u"A2", u"U0"}));
    DbTrfKindFilterC two(1, false);
    // A further kind widens the selection: a transformation passes when it is of kind 1 or of kind
    // 3. U0 is of neither and stays out.
    two.addTransformationKind(3);
    EXPECT_EQ(names(&two), (std::set<std::u16string>{u"A2", u"H3"}));
}

// A transient measurement holding only its application and target point finds the stored
// one in mode 1 under the target-point order; a point without measurement finds nothing and
// leaves the iterator where it was.
TEST_F(OtsStoreTest, FindByPattern) {
    DbOTSMeasurementExtentC extent(*database, true);
    const DbOTSMeasurementSortCriterionC byTarget(0, 1);
    DbOTSMeasurementIteratorC it;
    // The iterator needs a selection before find can place it, and the finds below are given the
    // same criterion that ordered it.
    extent.select(&byTarget, it);
    // Built without create, so the pattern is no object of the job and adds no fifth measurement
    // to the extent.
    DbOTSMeasurementC pattern;
    pattern.setApplication(appRefs[1]);
    pattern.setTargetPoint(pointRefs[3]);
    // A successful find leaves the iterator on the match, which is why the element is read below
    // without a call of next.
    ASSERT_TRUE(extent.find(it, pattern, &byTarget, 1));
    DbOTSMeasurementRefC found;
    ASSERT_TRUE(it.not_done());
    found = it.get_element();
    EXPECT_EQ(found->getTargetPoint().getObjectKey(), pointRefs[3].getObjectKey());
    EXPECT_EQ(found->getStatus(), 0u);

    DbTechnicalPointExtentC allPoints(*database, true);
    // The pattern still names application A1, while the stored measurement on P0 belongs to A0.
    // The find is expected to succeed all the same.
    pattern.setTargetPoint(pointRefs[0]);
    ASSERT_TRUE(extent.find(it, pattern, &byTarget, 1));
    // Kept as the position to compare with after the failing find.
    const uint32_t at = it.get_element().getObjectKey();
    DbOTSMeasurementC nowhere;
    // The key lies far above those of the few objects in this job, so no measurement has it as its
    // target.
    nowhere.setTargetPoint(allPoints.at(0x7FFFFFF0u));
    EXPECT_FALSE(extent.find(it, nowhere, &byTarget, 1));
    EXPECT_EQ(it.get_element().getObjectKey(), at);
}

// An accessor attached to a stored measurement reads the bag of each of the three result
// types; on a measurement without a bag it makes one of its own type.
TEST_F(OtsStoreTest, AccessorsOnTheMeasurementsResults) {
    DbOTSMeasurementExtentC extent(*database, true);
    const DbOTSMeasurementSortCriterionC byTarget(0, 1);
    DbOTSMeasurementIteratorC it;
    extent.select(&byTarget, it);
    int i = 0;
    // The target-point order makes this walk meet P0 to P3 in turn. Without it, i would not be a
    // valid index into kResultGroups or into the written values.
    for (DbOTSMeasurementRefC r; it.next(r); ++i) {
        DbGenericResultAccessorC accessor;
        accessor.attach(*r.operator->());
        if (i == 3) {
            // peekGenericResult does not create a bag, so a non-null answer here proves that
            // attaching the accessor put one on the measurement. The next check wants both to be
            // the same object.
            ASSERT_NE(r->peekGenericResult(), nullptr);
            EXPECT_EQ(accessor.getGenericResult(), r->peekGenericResult());
            EXPECT_STREQ(r->peekGenericResult()->getResultType(), "");
            continue;
        }
        const ResultGroupT& g = kResultGroups[i];
        ASSERT_NE(accessor.getGenericResult(), nullptr) << g.type;
        EXPECT_STREQ(accessor.getGenericResult()->getResultType(), g.type);
        for (int k = 0; k < 3 && g.keys[k]; ++k) {
            DbVariantC v;
            ASSERT_TRUE(accessor.getVariant(g.keys[k], v)) << g.keys[k];
            // Exact comparison is fine here, since small whole numbers such as 11.0 have an exact
            // double form.
            EXPECT_EQ(v.getDouble(), 10.0 * i + k) << g.keys[k];
        }
        DbVariantC none;
        EXPECT_FALSE(accessor.getVariant("_absent", none));
    }
    // Without this count an empty selection would skip the whole loop body and the test would
    // pass.
    EXPECT_EQ(i, 4);
}

// Each reference setter refuses a reference into another database: 20015, the old value
// stays and the stored object is not marked. A transient set-up assigned into a stored one
// keeps its key.
using OtsReferenceTest = ApiJobFixture;
// Works in two transactions. The first builds the same kinds of objects in both databases and
// gives the local ones valid references; the second tries to replace each of these with a foreign
// one. The starting references matter, as "the old value stays" could not be told from "nothing
// was ever set" without them.
TEST_F(OtsReferenceTest, ReferenceSettersStayInOneDatabase) {
    TestDbC other("OTHER");
    begin();
    DbTechnicalPointC* here = DbTechnicalPointC::create(database());
    DbTechnicalPointC* there = DbTechnicalPointC::create(*other.database);
    DbApplicationC* appHere = DbApplicationC::create(database());
    DbApplicationC* appThere = DbApplicationC::create(*other.database);
    DbInstrumentInfoC* infoHere = DbInstrumentInfoC::create(database());
    DbInstrumentInfoC* infoThere = DbInstrumentInfoC::create(*other.database);
    DbOTSInstrumentSetupC* setupHere = DbOTSInstrumentSetupC::create(database());
    DbOTSInstrumentSetupC* setupThere = DbOTSInstrumentSetupC::create(*other.database);
    DbOTSCalibrationC* calHere = DbOTSCalibrationC::create(database());
    DbOTSCalibrationC* calThere = DbOTSCalibrationC::create(*other.database);
    DbOTSCorrectionC* corHere = DbOTSCorrectionC::create(database());
    DbOTSCorrectionC* corThere = DbOTSCorrectionC::create(*other.database);
    DbOTSMeasurementC* m = DbOTSMeasurementC::create(database());
    checkpoint();  // keys first: the references below keep them
    const DbTechnicalPointRefC pHere(here), pThere(there);
    const DbApplicationRefC aHere(appHere), aThere(appThere);
    const DbInstrumentInfoRefC iHere(infoHere), iThere(infoThere);
    const DbOTSInstrumentSetupRefC sHere(setupHere), sThere(setupThere);
    const DbOTSCalibrationRefC cHere(calHere), cThere(calThere);
    const DbOTSCorrectionRefC rHere(corHere), rThere(corThere);
    m->setTargetPoint(pHere);
    m->setApplication(aHere);
    m->setOTSInstrumentSetup(sHere);
    m->setOTSCalibration(cHere);
    m->setOTSCorrection(rHere);
    setupHere->setStationPoint(pHere);
    setupHere->setSecondPoint(pHere);
    setupHere->setThirdPoint(pHere);
    setupHere->setInstrumentInfo(iHere);
    calHere->setInstrumentInfo(iHere);
    // After the commit the test goes through references and leaves the raw pointers alone.
    const DbOTSMeasurementRefC mRef(m);
    commit();

    // One row per setter. The members are functions because the table is built between the two
    // transactions, while the objects have to be fetched and changed inside the second one.
    struct SetterCase {
        const char* name;
        std::function<DbObjectC*()> object;
        std::function<void()> setForeign;
        std::function<uint32_t()> key;
        // Taken while the table is built, before any setter has run, so it is the key of the
        // reference set in the first transaction.
        uint32_t expected;
    };
    const SetterCase cases[] = {
        {"target point", [&] { return mRef.operator->(); }, [&] { mRef->setTargetPoint(pThere); },
         [&] { return mRef->getTargetPoint().getObjectKey(); }, pHere.getObjectKey()},
        {"application", [&] { return mRef.operator->(); }, [&] { mRef->setApplication(aThere); },
         [&] { return mRef->getApplication().getObjectKey(); }, aHere.getObjectKey()},
        {"set-up", [&] { return mRef.operator->(); }, [&] { mRef->setOTSInstrumentSetup(sThere); },
         [&] { return mRef->getOTSInstrumentSetup().getObjectKey(); }, sHere.getObjectKey()},
        {"calibration", [&] { return mRef.operator->(); }, [&] { mRef->setOTSCalibration(cThere); },
         [&] { return mRef->getOTSCalibration().getObjectKey(); }, cHere.getObjectKey()},
        {"correction", [&] { return mRef.operator->(); }, [&] { mRef->setOTSCorrection(rThere); },
         [&] { return mRef->getOTSCorrection().getObjectKey(); }, rHere.getObjectKey()},
        {"station point", [&] { return sHere.operator->(); }, [&] { sHere->setStationPoint(pThere); },
         [&] { return sHere->getStationPoint().getObjectKey(); }, pHere.getObjectKey()},
        {"second point", [&] { return sHere.operator->(); }, [&] { sHere->setSecondPoint(pThere); },
         [&] { return sHere->getSecondPoint().getObjectKey(); }, pHere.getObjectKey()},
        {"third point", [&] { return sHere.operator->(); }, [&] { sHere->setThirdPoint(pThere); },
         [&] { return sHere->getThirdPoint().getObjectKey(); }, pHere.getObjectKey()},
        {"set-up instrument", [&] { return sHere.operator->(); }, [&] { sHere->setInstrumentInfo(iThere); },
         [&] { return sHere->getInstrumentInfo().getObjectKey(); }, iHere.getObjectKey()},
        {"calibration instrument", [&] { return cHere.operator->(); }, [&] { cHere->setInstrumentInfo(iThere); },
         [&] { return cHere->getInstrumentInfo().getObjectKey(); }, iHere.getObjectKey()},
    };
    begin();
    for (const SetterCase& c : cases) {
        DbObjectC* object = c.object();
        EXPECT_EQ(codeOf(c.setForeign), 20015) << c.name;
        EXPECT_EQ(c.key(), c.expected) << c.name;
        // A setter has to compare the databases before it marks its object as modified. If it
        // marked first, the key would still be right but the state would no longer be clean, and
        // the commit would write an unchanged object.
        EXPECT_EQ(object->GetImpl()->getState(), d_ObjectC::STATE_CLEAN) << c.name;
    }
    // A transient set-up assigned into the stored one: its values, the stored key.
    DbOTSInstrumentSetupC transient;
    transient.setDoubleAttr(4.5);
    const uint32_t key = sHere.getObjectKey();
    *sHere.operator->() = transient;
    EXPECT_EQ(sHere->getObjectKey(), key);
    EXPECT_EQ(sHere->getDoubleAttr(), 4.5);
    // Assignment takes over null references as well: the station point set in the first
    // transaction is gone, because the transient set-up never had one.
    EXPECT_TRUE(sHere->getStationPoint().is_null());
    // The assignment above is discarded, as the test needs nothing of it in the job.
    abort();
}

}  // namespace
}  // namespace ODM::TEST
