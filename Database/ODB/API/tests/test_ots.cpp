// Total-station wrappers (set-up, calibration, correction set, measurement) and the
// measurement set of an application, through commit and reopen of a job.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ApiTestFilters.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbOTSFilters.h"
#include "ODM_DbVariant.h"

namespace ODM::TEST {
namespace {

using OtsTest = ApiJobFixture;

// Exercises the total-station wrappers in three steps: a linked group of objects is stored and
// read back, the measurement sets of two applications are compared with known counts, and filters
// are checked alone and then on extents. Objects are created and linked inside a transaction, and
// a checkpoint precedes the sets and extents that look for them. Across a reopen only references
// are carried, and the rest of the group is reached through the links of the measurement.
TEST_F(OtsTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbTechnicalPointC* station = DbTechnicalPointC::create(database());
    DbTechnicalPointC* target = DbTechnicalPointC::create(database());
    DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(database());
    DbApplicationC* app = DbApplicationC::create(database());
    DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(database());
    // The arguments are positional; the orientation correction read back below is the fifth, 0.2.
    setup->setSetupData(SDI::OTSSetupDataC(OTSSetupDataC(1.5, 7, 2, 0.1, 0.2, 0.3, 0.4, 1.6f, 0.0f, 0.0f, 1, 2, 3)));
    setup->setDoubleAttr(-3.25);
    setup->setStationPoint(DbTechnicalPointRefC(station));
    // The same point is the measurement's target, which lets the two links be compared after the
    // reopen. The third point stays unset and must come back null.
    setup->setSecondPoint(DbTechnicalPointRefC(target));
    setup->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
    DbOTSCalibrationC* calibration = DbOTSCalibrationC::create(database());
    calibration->setCalibrationData(SDI::OTSCalibrationDataC(OTSCalibrationDataC(2.0, 1, 2, 3, 4, 5, 6, 7, 8, 9)));
    calibration->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
    DbOTSCorrectionC* correction = DbOTSCorrectionC::create(database());
    correction->setCorrectionData(
        SDI::OTSCorrectionDataC(OTSCorrectionDataC(3.0, 0, 0, 0.9999, 0, 0, 0, 0, 1.0f, 2.0f, 3.0f, 4.0f, 5)));
    correction->setTime(44000.25);
    DbOTSMeasurementC* m = DbOTSMeasurementC::create(database());
    m->setTargetPoint(DbTechnicalPointRefC(target));
    m->setOTSInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
    m->setOTSCalibration(DbOTSCalibrationRefC(calibration));
    m->setApplication(DbApplicationRefC(app));
    m->setOTSCorrection(DbOTSCorrectionRefC(correction));
    OTSMeasDataC data;
    data.m_dHzAngle = 1.25;
    data.m_wstrReflectorName = BSS::FixedWStringC<16>(u"Prism");
    m->setMeasData(SDI::OTSMeasDataC(data));
    m->setStatus(255);
    // The measurement has no result yet, so the name given here becomes the type of the one it
    // gets.
    m->getGenericResult("DistAvgMeasResults")->setVariant("n", DbVariantC(8, 3.0, 0));
    checkpoint();
    const DbOTSMeasurementRefC mref(m);
    // A second way to the set-up, independent of the measurement's own link.
    const DbOTSInstrumentSetupRefC sref(setup);
    commit();
    reopen();

    begin();
    DbOTSMeasurementC* loaded = mref.operator->();
    EXPECT_EQ(loaded->getMeasData().GetImpl()->GetHzAngle(), 1.25);
    EXPECT_EQ(std::u16string(loaded->getMeasData().GetImpl()->m_wstrReflectorName.c_str()), u"Prism");
    EXPECT_EQ(loaded->getStatus(), 255u);
    // Compares object keys: the target reached from the measurement and the second point reached
    // from the set-up must be one stored object.
    EXPECT_EQ(loaded->getTargetPoint().getObjectKey(), sref->getSecondPoint().getObjectKey());
    EXPECT_FALSE(loaded->getApplication().is_null());
    // Peeking comes first, because it shows that the result was loaded before getGenericResult is
    // called.
    ASSERT_NE(loaded->peekGenericResult(), nullptr);
    // An existing result is returned whatever name is asked for; "Other" neither replaces it nor
    // changes its type.
    EXPECT_STREQ(loaded->getGenericResult("Other")->GetImpl()->getResultType(), "DistAvgMeasResults");
    DbOTSInstrumentSetupC* s = loaded->getOTSInstrumentSetup().operator->();
    EXPECT_EQ(s->getSetupData().GetImpl()->GetOrientationCorrection(), 0.2);
    EXPECT_EQ(s->getDoubleAttr(), -3.25);
    EXPECT_TRUE(s->getThirdPoint().is_null());
    EXPECT_FALSE(s->getInstrumentInfo().is_null());
    EXPECT_EQ(loaded->getOTSCalibration()->getCalibrationData().GetImpl()->GetTime(), 2.0);
    DbOTSCorrectionC* c = loaded->getOTSCorrection().operator->();
    EXPECT_EQ(c->getTime(), 44000.25);
    EXPECT_EQ(c->getCorrectionData().GetImpl()->GetFactor(), 0.9999);
    // The values handed out are copies of their own.
    SDI::OTSMeasDataC copy = loaded->getMeasData();
    // Changes only the local copy, so the measurement must still report 1.25.
    copy.GetImpl()->m_dHzAngle = 9.0;
    EXPECT_EQ(loaded->getMeasData().GetImpl()->GetHzAngle(), 1.25);
    // A clone copies the bag; an accessor attaches to the measurement's result.
    std::unique_ptr<DbOTSMeasurementC> clone(loaded->clone());
    ASSERT_NE(clone->peekGenericResult(), nullptr);
    // Different pointers show that the clone does not share the result of its source.
    EXPECT_NE(clone->peekGenericResult(), loaded->peekGenericResult());
    DbGenericResultAccessorC accessor;
    accessor.attach(*loaded);
    // Here the pointers must be equal: the accessor works on the measurement's own result, not on
    // a copy.
    EXPECT_EQ(accessor.getGenericResult(), loaded->peekGenericResult());
    commit();
}

using MeasParentFilterW = TestFilterW<DbOTSMeasurementFilterC, OTSMeasParentFilterC>;

TEST_F(OtsTest, MeasurementSetsOfTheirApplication) {
    begin();
    DbApplicationC* apps[] = {DbApplicationC::create(database()), DbApplicationC::create(database())};
    // Expected number per application, counted while creating: n % 2 sends measurements 0, 2 and 4
    // to the first and 1 and 3 to the second, so 3 and 2.
    int of[2] = {};
    for (int n = 0; n < 5; ++n) {
        DbOTSMeasurementC* m = DbOTSMeasurementC::create(database());
        m->setApplication(DbApplicationRefC(apps[n % 2]));
        ++of[n % 2];
    }
    // Must turn up in neither set, so the two sets together hold 5 of the 6 measurements.
    DbOTSMeasurementC::create(database());  // of no application
    checkpoint();
    for (int a = 0; a < 2; ++a) {
        DbOTSMeasurementSetC* set = apps[a]->getOTSMeasurementSet();
        // Asking twice gives the same set object, not a new one for each call.
        EXPECT_EQ(set, apps[a]->getOTSMeasurementSet());
        EXPECT_EQ(set->getParent(), apps[a]);
        EXPECT_EQ(set->count(), of[a]);
        // The cast gives the null pointer a filter type, which settles the overload.
        EXPECT_EQ(set->count(static_cast<const DbOTSMeasurementFilterC*>(nullptr)), of[a]);  // null: all
        EXPECT_FALSE(set->isEmpty());
        EXPECT_TRUE(apps[a]->hasMeasData());
        DbOTSMeasurementIteratorC it;
        set->select(nullptr, it);
        int walked = 0;
        // walked grows only after a step that delivered a measurement, so it ends at the number
        // delivered. The key check shows that none belongs to the other application.
        for (DbOTSMeasurementRefC r; it.next(r); ++walked)
            EXPECT_EQ(r->getApplication().getObjectKey(), apps[a]->getObjectKey());
        EXPECT_EQ(walked, of[a]);
        // The iterator stands at its end here; a new select makes it usable again.
        set->select(static_cast<const DbOTSMeasurementFilterC*>(nullptr), nullptr, it);
        EXPECT_TRUE(it.not_done());
    }
    // The set holds its parent filter: a caller's one raises 20023.
    const MeasParentFilterW parent(OTSMeasParentFilterC(d_RefC<ApplicationC>(apps[0]->GetImpl())));
    DbOTSMeasurementIteratorC it;
    // Refused even though the filter names the very application the set belongs to.
    EXPECT_EQ(codeOf([&] { apps[0]->getOTSMeasurementSet()->select(&parent, nullptr, it); }), 20023);
    commit();
    // An application outside any database has an empty set, and asking for it raises no error.
    DbApplicationC transient;
    EXPECT_TRUE(transient.getOTSMeasurementSet()->isEmpty());
    EXPECT_EQ(transient.getOTSMeasurementSet()->count(), 0);
    EXPECT_FALSE(transient.hasMeasData());
}

TEST_F(OtsTest, MeasurementAndTransformationFilterKinds) {
    ensureApiWrappersRegistered();
    DbOTSMeasStatusFilterC status(6, 32);
    EXPECT_EQ(status.getFilterType(), 301u);
    EXPECT_EQ(status.getSecondMask(), 32u);
    // The clone comes back as the base filter type; the typeid check below shows that it kept the
    // derived type.
    std::unique_ptr<DbOTSMeasurementFilterC> clone(status.clone());
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *clone;
        EXPECT_EQ(typeid(held), typeid(DbOTSMeasStatusFilterC));
    }
    DbTrfStatusFilterC trfStatus(0x81, 0);
    EXPECT_EQ(trfStatus.getFirstMask(), 0x81u);
    EXPECT_EQ(trfStatus.getFilterType(), 501u);
    // The filter starts with kind 5 already listed, so adding 5 again makes two entries.
    DbTrfKindFilterC kinds(5, false);
    kinds.addTransformationKind(5);  // doubles are kept
    EXPECT_EQ(kinds.getTransformationKindCount(), 2u);
    // Positions count from 0, so with two entries 2 is the first one out of range.
    EXPECT_EQ(codeOf([&] { (void)kinds.getTransformationKind(2); }), 20031);
    DbTrfKindFilterC copy(kinds);
    // The copy has its own list: emptying it leaves the original's two entries.
    copy.clearTransformationKinds();
    EXPECT_EQ(kinds.getTransformationKindCount(), 2u);
    EXPECT_EQ(copy.getTransformationKindCount(), 0u);

    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbTechnicalPointC* point = DbTechnicalPointC::create(database());
    DbOTSMeasurementC* m = DbOTSMeasurementC::create(database());
    m->setApplication(DbApplicationRefC(app));
    m->setTargetPoint(DbTechnicalPointRefC(point));
    DbTransformationC* helmert = DbTransformationC::create(database());
    const DbHelmert3dTrfParamC helmert3d;
    helmert->setTransformationParam(&helmert3d);
    // A second transformation without parameters; its kind differs from helmert's, which the
    // counts below rely on.
    DbTransformationC::create(database());
    checkpoint();
    // Braces are needed: with parentheses this line would declare a function taking a parameter
    // named point.
    DbOTSMeasTechPointFilterC target{DbTechnicalPointRefC(point)};
    EXPECT_EQ(target.getTechnicalPoint().getObjectKey(), point->getObjectKey());
    EXPECT_EQ(target.getFilterType(), 302u);
    // The parent kind takes only applications (20005; the setter keeps the old one).
    const DbApplicationRefC appRef(app);
    DbOTSMeasParentFilterC parent(appRef);
    EXPECT_EQ(parent.getApplication().getObjectKey(), app->getObjectKey());
    const DbTechnicalPointRefC pointRef(point);
    // The wrong type is refused before the stored application is replaced, so the filter stays
    // usable.
    EXPECT_EQ(codeOf([&] { parent.setApplication(pointRef); }), 20005);
    EXPECT_EQ(parent.getApplication().getObjectKey(), app->getObjectKey());
    EXPECT_EQ(codeOf([&] { DbOTSMeasParentFilterC bad(pointRef); }), 20005);
    DbOTSMeasurementExtentC measurements(apiDatabase(), true);
    EXPECT_EQ(measurements.count(&parent, nullptr), 1u);  // tested in memory

    // Transformation kinds, tested by the object layer on each transformation read.
    DbTransformationExtentC transformations(apiDatabase(), true);
    // Read from the object, so the rows do not depend on the number behind the kind.
    const uint32_t kind = helmert->getTransformationKind();
    // With two transformations stored, an empty list delivers none when including and both when
    // excluding. Listing helmert's kind gives 1 either way: helmert itself, or the other one.
    // Listing it twice still delivers helmert once.
    const struct {
        std::vector<uint32_t> kinds;
        bool excluding;
        uint32_t delivered;
    } rows[] = {{{}, false, 0}, {{}, true, 2}, {{kind}, false, 1}, {{kind}, true, 1}, {{kind, kind}, false, 1}};
    for (const auto& r : rows) {
        // A new filter for each row, since added kinds would otherwise pile up from row to row.
        DbTrfKindFilterC f;
        for (uint32_t k : r.kinds) f.addTransformationKind(k);
        f.setExcluding(r.excluding);
        EXPECT_EQ(transformations.count(&f, nullptr), r.delivered) << r.kinds.size() << r.excluding;
    }
    commit();
}

}  // namespace
}  // namespace ODM::TEST
