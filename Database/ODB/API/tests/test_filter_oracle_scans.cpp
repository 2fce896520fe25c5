// The scan filter kinds through the scan extent. The job-file storage has no scan extent yet,
// so the selection runs on the object layer's test storage, whose evaluation of the three
// kinds is registered here as the storage's rule (definition and set-up key 0 no condition;
// state codes 0, 2, 4 for the stored states 0, 1, 2; the excluding flag inverts): what is
// tested is that each kind's values and flag reach the storage through every selecting
// operation and through lists.
#include <gtest/gtest.h>

#include "FilterOracle.h"
#include "ODM_DbImageFilters.h"

namespace ODM::TEST {
namespace {

using ScanOracleTest = ApiJobFixture;

bool keyRule(uint32_t want, bool excluding, uint32_t have) { return want == 0 || ((have == want) != excluding); }

TEST_F(ScanOracleTest, DefinitionSetUpAndStateKinds) {
    auto& predicates = TestBackendC::instance().storagePredicates();
    predicates[1601] = [](const AnyFilterC& f, const d_ObjectC& o) {
        const auto& k = static_cast<const ScanDefinitionFilterC&>(f);
        return keyRule(k.getScanDefinitionKey(), k.getModeFlag() == 1,
                       static_cast<const ScanC&>(o).getScanDefinition().peekOid().getKey());
    };
    predicates[1602] = [](const AnyFilterC& f, const d_ObjectC& o) {
        const auto& k = static_cast<const InstrumentSetupFilterC&>(f);
        return keyRule(k.getInstrumentSetupKey(), k.getModeFlag() == 1,
                       static_cast<const ScanC&>(o).getOTSInstrumentSetup().peekOid().getKey());
    };
    predicates[1603] = [](const AnyFilterC& f, const d_ObjectC& o) {
        const auto& k = static_cast<const ScanStateFilterC&>(f);
        const uint32_t stored = k.getScanState() / 2;
        return (static_cast<const ScanC&>(o).getScan().GetCodeB1() == stored) != (k.getModeFlag() == 1);
    };

    begin();
    DbScanDefinitionC* definitions[2] = {DbScanDefinitionC::create(database()), DbScanDefinitionC::create(database())};
    DbOTSInstrumentSetupC* setup = DbOTSInstrumentSetupC::create(database());
    checkpoint();
    for (uint32_t i = 0; i < 6; ++i) {
        DbScanC* scan = DbScanC::create(database());
        SDI::ScanC value;
        value.SetCodeB1(i % 3);
        scan->setScan(value);
        scan->setScanDefinition(DbScanDefinitionRefC(definitions[i % 2]));
        if (i < 2) scan->setInstrumentSetup(DbOTSInstrumentSetupRefC(setup));
    }
    const uint32_t defKey = definitions[1]->getObjectKey(), setupKey = setup->getObjectKey();
    commit();
    begin();

    ODM_TEST_ORACLE(Scan, Scan, Scan) oracle(apiDatabase());
    ASSERT_EQ(oracle.all().size(), 6u);
    using RefT = DbScanRefC;
    const auto def = [](uint32_t key) { return [=](const RefT& r) { return r->getScanDefinition().getObjectKey() == key; }; };
    const auto state = [](uint32_t s) { return [=](const RefT& r) { return r->getScan().GetCodeB1() == s; }; };
    const auto any = [](const RefT&) { return true; };
    DbScanDefinitionFilterC d0(0, true), d(defKey, false), dx(defKey, true);
    DbInstrumentSetupFilterC s0(0, false), s(setupKey, false), sx(setupKey, true);
    DbScanStateFilterC st0(0, false), st2(2, false), st2x(2, true);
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
    abort();
    predicates.erase(1601);
    predicates.erase(1602);
    predicates.erase(1603);
}

}  // namespace
}  // namespace ODM::TEST
