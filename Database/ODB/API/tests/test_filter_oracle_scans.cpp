// The scan filter kinds against the oracle on a job of real record-store files: definition
// and set-up keys (0 no condition, excluding inverts), scan states (codes 0, 2, 4 for the
// stored states 0, 1, 2; any other code refused when the selection runs), each alone and with
// a partner kind, through every selecting operation.
#include <gtest/gtest.h>

#include <string>

#include "FilterOracle.h"
#include "ODM_DbImageFilters.h"

namespace ODM::TEST {
namespace {

using ScanOracleTest = JobFileFixture;

// Each filter is paired with a predicate that reads the scan's own fields, so the oracle can hold
// what a filter selects against what the stored values say.
TEST_F(ScanOracleTest, DefinitionSetUpAndStateKinds) {
    // These outlive the writing lambda because the filters below are built from the keys, not from
    // the wrapper pointers.
    uint32_t defKey = 0, setupKey = 0;
    writeJob([&](d_TransactionC& t) {
        DbScanDefinitionC* definitions[2] = {DbScanDefinitionC::create(*database), DbScanDefinitionC::create(*database)};
        // A set-up needs its instrument and station point.
        DbInstrumentInfoC* instrument = DbInstrumentInfoC::create(*database);
        DbAbstractPointC* station = DbAbstractPointC::create(*database);
        station->setPointId(u"STN");
        DbTechnicalPointC* stationPoint = DbTechnicalPointC::create(*database);
        stationPoint->setAbstractPoint(DbAbstractPointRefC(station));
        DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(*database);
        setup->setInstrumentInfo(DbInstrumentInfoRefC(instrument));
        setup->setStationPoint(DbTechnicalPointRefC(stationPoint));
        // The definitions and the set-up are written first; their object keys are read further
        // down, still inside the transaction.
        t.checkpoint();
        for (uint32_t i = 0; i < 6; ++i) {
            DbScanC* scan = DbScanC::create(*database);
            SDI::ScanC value;
            const std::u16string name = u"scan" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            value.SetScanName(name.c_str());
            value.SetScanFileName(name.c_str());
            // With i % 2 for the definition, i % 3 puts each state under each definition exactly
            // once: scans 0 to 5 get states 0, 1, 2, 0, 1, 2.
            value.SetCodeB1(i % 3);
            scan->setScan(value);
            scan->setScanDefinition(DbScanDefinitionRefC(definitions[i % 2]));
            // Scans 2 to 5 keep a null set-up reference, whose key 0 differs from setupKey, so the
            // excluding set-up filter must select them.
            if (i < 2) scan->setInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
        }
        defKey = definitions[1]->getObjectKey();
        setupKey = setup->getObjectKey();
    });

    ODM_TEST_ORACLE(Scan, Scan, Scan) oracle(*database);
    // The expected rows rest on these six scans, so the test stops here if the job holds any other
    // number.
    ASSERT_EQ(oracle.all().size(), 6u);
    using RefT = DbScanRefC;
    // The inner lambda copies the key, so the predicate stays valid after def returns.
    const auto def = [](uint32_t key) { return [=](const RefT& r) { return r->getScanDefinition().getObjectKey() == key; }; };
    // Takes the stored state, not the filter code: code 2 is checked with state(1).
    const auto state = [](uint32_t s) { return [=](const RefT& r) { return r->getScan().GetCodeB1() == s; }; };
    const auto any = [](const RefT&) { return true; };
    // d0 sets the exclude flag on key 0 and is still expected to select all six scans.
    DbScanDefinitionFilterC d0(0, true), d(defKey, false), dx(defKey, true);
    DbInstrumentSetupFilterC s0(0, false), s(setupKey, false), sx(setupKey, true);
    DbScanStateFilterC st0(0, false), st2(2, false), st2x(2, true);
    // Code 4 means stored state 2, so excluding it leaves scans 0, 1, 3 and 4. Of the definition's
    // scans 1, 3 and 5, only 1 and 3 also meet this condition.
    const DbScanStateFilterC partnerFilter(4, true);
    const ODM_TEST_ORACLE(Scan, Scan, Scan)::RowT partner{"not state 2", &partnerFilter,
                                                         [&](const RefT& r) { return !state(2)(r); }};
    oracle.checkAll({{"definition key 0", &d0, any},
                     {"definition", &d, def(defKey)},
                     {"not the definition", &dx, [&](const RefT& r) { return !def(defKey)(r); }},
                     {"set-up key 0", &s0, any},
                     {"set-up", &s, [&](const RefT& r) { return r->getInstrumentSetup().getObjectKey() == setupKey; }},
                     {"not the set-up", &sx, [&](const RefT& r) { return r->getInstrumentSetup().getObjectKey() != setupKey; }},
                     {"state code 0", &st0, state(0)},
                     {"state code 2", &st2, state(1)},
                     {"not state code 2", &st2x, [&](const RefT& r) { return !state(1)(r); }}},
                    &partner);
    // Building these raises nothing here; the refusal with 20006 is expected once a selection
    // runs, with or without the exclude flag.
    const DbScanStateFilterC st1(1, false), st3(3, true), st6(6, false);
    oracle.checkErrors({{"state code 1", &st1, 20006}, {"state code 3", &st3, 20006}, {"state code 6", &st6, 20006}});
}

}  // namespace
}  // namespace ODM::TEST
