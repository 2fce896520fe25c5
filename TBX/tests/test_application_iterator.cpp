// The application iterator: the switch table, the state machine's id sequence with scripted
// blocks, rows without footers, and the failures; on the in-memory test storage.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_Applications.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "MemoryJobFixture.h"
#include "TBX_ApplicationFamilies.h"
#include "TBX_ApplicationIterator.h"
#include "TBX_StakeCheckBlocks.h"
#include "TBX_SurfaceVolumeBlocks.h"
#include "testsupport/ODM_TestStorage.h"

namespace TBX::TEST {
namespace {

using namespace ODM;

// A block that yields the given result ids, one per step; throws at the result `failAt`.
class ScriptedBlockC : public ApplicationBasisC {
public:
    ScriptedBlockC(uint32_t type, std::vector<uint32_t> results, uint32_t header, uint32_t footer,
                   int failAt = -1)
        : ApplicationBasisC(type, 0, header, footer), m_results(std::move(results)), m_failAt(failAt) {}
    void first(const DbApplicationRefC&) override {
        m_index = 0;
        m_end = m_results.empty();
    }
    void next() override {
        if (static_cast<int>(m_index) == m_failAt) throw DbErrorC(30006);
        m_applicationId = m_results[m_index++];
        m_end = m_index >= m_results.size();
    }

private:
    std::vector<uint32_t> m_results;
    int m_failAt;
    size_t m_index = 0;
};

TEST(ApplicationTable, CountsAndSharedIds) {
    std::set<uint32_t> ids;
    std::map<uint32_t, int> rowsOfId;
    for (const ApplicationRowT& row : kApplicationRows)
        for (const IdRangeT& r : row.ids)
            for (uint32_t id = r.first; id <= r.last; ++id) {
                ids.insert(id);
                ++rowsOfId[id];
            }
    EXPECT_EQ(ids.size(), 130u);
    EXPECT_EQ(*ids.begin(), 1000u);
    EXPECT_EQ(*ids.rbegin(), 1917u);
    EXPECT_EQ(std::size(kApplicationRows), 38u);
    EXPECT_EQ(APIteratorC::kBlockCount, 47u);
    EXPECT_EQ(std::size(APIteratorC::kHeaderIds), 14u);
    EXPECT_EQ(std::size(APIteratorC::kFooterIds), 12u);
    // 1036 switches the line stake-out and the reference-line stake rows.
    std::set<ApplicationSwitchT> of1036;
    for (const ApplicationRowT& row : kApplicationRows)
        for (const IdRangeT& r : row.ids)
            if (r.first <= 1036 && 1036 <= r.last) of1036.insert(row.sw);
    EXPECT_EQ(of1036, (std::set<ApplicationSwitchT>{kAppLineStakeout, kAppRefLineStake}));
    // 1408 and 1413 switch nothing; no footer object exists for 1915 and 1918.
    EXPECT_EQ(rowsOfId.count(1408), 0u);
    EXPECT_EQ(rowsOfId.count(1413), 0u);
    for (uint32_t id : APIteratorC::kFooterIds) {
        EXPECT_NE(id, 1915u);
        EXPECT_NE(id, 1918u);
    }
    // Every row's header and footer is among the objects (or the row has none).
    const std::set<uint32_t> headers(std::begin(APIteratorC::kHeaderIds), std::end(APIteratorC::kHeaderIds));
    for (const ApplicationRowT& row : kApplicationRows)
        EXPECT_TRUE(row.header == 0 || headers.count(row.header)) << row.sw;
    // Every type of the rows is served by a held block, each type once.
    std::multiset<uint32_t> held;
    for (const auto& h : APIteratorC::kHoldOrder) held.insert(h.type);
    std::multiset<uint32_t> types;
    for (const ApplicationRowT& row : kApplicationRows) types.insert(row.types.begin(), row.types.end());
    EXPECT_EQ(held, types);
}

TEST(ApplicationTable, FilterOrderOfStart) {
    APIteratorC it;
    it.enable(kAppStationSetupResults);
    it.enable(kAppCogoInversePtPt);
    it.enable(kAppStakeOutPoints);
    it.enable(kAppVolumesPlusResults);
    EXPECT_EQ(it.filterTypes(), (std::vector<uint32_t>{10005, 10021, 10071, 10072, 10073, 10078,
                                                       10074, 10075, 10076, 10077, 10311}));
}

class ApplicationIteratorTest : public MemoryJobFixture {
protected:
    void application(uint32_t type) {
        // Types below 15000 are given at construction only.
        new (job->database) ApplicationC(0, type);
        transaction->checkpoint();
    }
    std::vector<uint32_t> ids(APIteratorC& it, size_t bound = 100) {
        std::vector<uint32_t> out;
        it.start(&api());
        for (size_t n = 0; it.isValid() && n < bound; ++n) {
            out.push_back(it.getCurrentBlockId());
            it.next();
        }
        EXPECT_FALSE(it.isValid());
        return out;
    }
};

// The state machine per application: fetch (0), open (header), results, footer, one more 0.
std::vector<uint32_t> Model(const std::vector<std::vector<uint32_t>>& apps,
                            const std::vector<std::pair<uint32_t, uint32_t>>& headerFooter) {
    std::vector<uint32_t> out{0};  // the value before the first step
    for (size_t i = 0; i < apps.size(); ++i) {
        out.push_back(0);  // fetch
        out.push_back(headerFooter[i].first);
        out.insert(out.end(), apps[i].begin(), apps[i].end());
        out.push_back(headerFooter[i].second);
        out.push_back(0);  // the step after the footer
    }
    out.push_back(0);  // the fetch that finds the iterator done
    return out;
}

TEST_F(ApplicationIteratorTest, IdSequenceOfTwoRows) {
    application(10090);
    application(10005);
    application(10090);
    application(10100);  // not switched on: passed over
    APIteratorC it([](ApplicationSwitchT row, uint32_t type) -> std::unique_ptr<ApplicationBasisC> {
        if (row == kAppSetsOfAngles) return std::make_unique<ScriptedBlockC>(type, std::vector<uint32_t>{1201, 1202}, 1200, 1210);
        if (row == kAppStakeOutPoints) return std::make_unique<ScriptedBlockC>(type, std::vector<uint32_t>{1301, 1301, 1301}, 1300, 1302);
        return nullptr;
    });
    it.enable(kAppSetsOfAngles);
    it.enable(kAppStakeOutPoints);
    const std::vector<uint32_t> expected =
        Model({{1201, 1202}, {1301, 1301, 1301}, {1201, 1202}},
              {{1200, 1210}, {1300, 1302}, {1200, 1210}});
    EXPECT_EQ(ids(it), expected);
    DbErrorC e;
    it.getLastError(e);
    EXPECT_EQ(e.getCode(), 0);
}

TEST_F(ApplicationIteratorTest, DefaultBlocksPassWithHeaderAndFooterOnly) {
    application(10005);
    application(10311);  // volumes plus: no footer object for 1915
    APIteratorC it;
    it.enable(kAppStakeOutPoints);
    it.enable(kAppVolumesPlusResults);
    // The stake-out without point results prints no line; the volumes block always fills one
    // line, whose id stays 0 while no application of its type had results.
    EXPECT_EQ(ids(it), Model({{}, {0}}, {{1300, 1302}, {1913, 0}}));
}

TEST_F(ApplicationIteratorTest, NoSwitchEndsAtStart) {
    application(10005);
    APIteratorC it;
    it.start(&api());
    EXPECT_FALSE(it.isValid());
}

TEST_F(ApplicationIteratorTest, DatabaseErrors) {
    application(10090);
    {
        APIteratorC it([](ApplicationSwitchT row, uint32_t type) -> std::unique_ptr<ApplicationBasisC> {
            if (row != kAppSetsOfAngles) return nullptr;
            return std::make_unique<ScriptedBlockC>(type, std::vector<uint32_t>{1201, 1202}, 1200, 1210, 1);
        });
        it.enable(kAppSetsOfAngles);
        EXPECT_EQ(ids(it), (std::vector<uint32_t>{0, 0, 1200, 1201}));
        DbErrorC e;
        it.getLastError(e);
        EXPECT_EQ(e.getCode(), 30006);
    }
    {
        ODM::TEST::TestBackendC::instance().injectFault("select", "", 30001, 1);
        APIteratorC it;
        it.enable(kAppSetsOfAngles);
        // The failed selection: a fetch that finds nothing, then the end.
        EXPECT_EQ(ids(it), (std::vector<uint32_t>{0, 0}));
        DbErrorC e;
        it.getLastError(e);
        EXPECT_EQ(e.getCode(), 30001);
    }
}

}  // namespace
}  // namespace TBX::TEST

namespace TBX::TEST {
namespace {

// Each row's block comes from its family; a row no family serves keeps a stand-in that
// prints no line. A factory's block comes first.
TEST(ApplicationBlocks, FamiliesServeTheirRows) {
    APIteratorC it;
    EXPECT_NE(dynamic_cast<StakeOutPointsDataC*>(it.blockFor(10005)), nullptr);
    EXPECT_NE(dynamic_cast<CheckRecordedPointDataC*>(it.blockFor(10180)), nullptr);
    EXPECT_NE(dynamic_cast<CheckAndAdjustDataC*>(it.blockFor(10100)), nullptr);
    EXPECT_NE(dynamic_cast<SurfaceResultsDataC*>(it.blockFor(16003)), nullptr);
    EXPECT_NE(dynamic_cast<VolumeResultsDataC*>(it.blockFor(16004)), nullptr);
    EXPECT_NE(dynamic_cast<VolumesPlusResultsDataC*>(it.blockFor(10311)), nullptr);
    EXPECT_NE(dynamic_cast<SurfacesPlusResultsDataC*>(it.blockFor(10312)), nullptr);
    for (const APIteratorC::HeldBlockT& held : APIteratorC::kHoldOrder) {
        ApplicationBasisC* block = it.blockFor(held.type);
        ASSERT_NE(block, nullptr) << held.type;
        EXPECT_EQ(block->getBlockId(), held.type);
        const ApplicationRowT& row = kApplicationRows[held.row];
        EXPECT_EQ(block->getHeaderBlockId(), row.header) << held.type;
        EXPECT_EQ(block->getFooterBlockId(), row.footer) << held.type;
    }
    APIteratorC scripted([](ApplicationSwitchT row, uint32_t type) -> std::unique_ptr<ApplicationBasisC> {
        if (row != kAppStakeOutPoints) return nullptr;
        return std::make_unique<StandInApplicationC>(type, 0, 1300, 1302);
    });
    EXPECT_EQ(dynamic_cast<StakeOutPointsDataC*>(scripted.blockFor(10005)), nullptr);
}

}  // namespace
}  // namespace TBX::TEST
