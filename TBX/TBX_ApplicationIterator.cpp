/*
 * Steps through the stored applications of the switched-on types and reports after each step which
 * block id is to be printed, 0 meaning none. The constructor builds the blocks, headers and
 * footers once, and they are reused for one application after another. start selects the
 * applications; each next then makes one move of the state machine in step, inside its own read
 * transaction. Opening an application loads its block and fills both header and footer, while the
 * footer's id is held back until the block has no more data. Errors and stop requests set m_end,
 * which isValid reports.
 */
#include "TBX_ApplicationIterator.h"


#include "ODM_DbApplicationFilters.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbSortCriterion.h"
#include "TBX_ApplicationFamilies.h"
#include "TBX_RecordIteratorTransaction.h"

namespace TBX {
namespace {

// The switch value is itself the index, so kApplicationRows must keep the order of
// ApplicationSwitchT; there is no range check.
const ApplicationRowT& RowOf(ApplicationSwitchT sw) { return kApplicationRows[sw]; }

// The row's block: the first family that serves it, else a stand-in without lines.
std::unique_ptr<ApplicationBasisC> DefaultBlock(ApplicationSwitchT sw, uint32_t type) {
    // The families come first, so a family that begins to serve a row replaces the fallbacks below
    // without a change here.
    for (BlockMakerT make : kBlockFamilies)
        if (std::unique_ptr<ApplicationBasisC> block = make(sw, type)) return block;
    if (sw == kAppStationSetupResults) return std::make_unique<StationSetupResultsDataC>(type);
    const ApplicationRowT& row = RowOf(sw);
    return std::make_unique<StandInApplicationC>(type, 0, row.header, row.footer);
}

}  // namespace

std::unique_ptr<ApplicationBasisC> makeFromFamily(std::span<const BlockFamilyRowT> table,
                                                  ApplicationSwitchT row, uint32_t type) {
    // A matching row with a null maker is passed over and the search goes on; null at the end lets
    // the caller ask the next family.
    for (const BlockFamilyRowT& r : table)
        if (r.row == row && r.make) return r.make(row, type);
    return nullptr;
}

// A row stands here once per application type, so kAppRoadStringline has two blocks, 10041 and
// 10048. Keep kBlockCount equal to the number of entries: with too few, the rest of the array is
// zero-filled without a build error.
const APIteratorC::HeldBlockT APIteratorC::kHoldOrder[kBlockCount] = {
    {kAppStakeOutPoints, 10005},
    {kAppCogoInversePtPt, 10021},
    {kAppCogoTraverse, 10022},
    {kAppCogoIntersection, 10023},
    {kAppCogoLineCalculation, 10024},
    {kAppCogoArcCalculation, 10025},
    {kAppCogoShftRotScleCalculation, 10026},
    {kAppCheckAndAdjust, 10100},
    {kAppSetsOfAngles, 10090},
    {kAppRoadStringline, 10041},
    {kAppRoadStringline, 10048},
    {kAppRoadXSlope, 10042},
    {kAppRoadSlope, 10043},
    {kAppRoadDTM, 10044},
    {kAppRoadLayer, 10045},
    {kAppRoadCrown, 10046},
    {kAppRoadScan, 10131},
    {kAppRoadCheckProfile, 10132},
    {kAppRoadStakeFace, 10134},
    {kAppRoadStakeProfile, 10133},
    {kAppRefLineGrid, 10013},
    {kAppRefLineMeas, 10011},
    {kAppRefLineStake, 10012},
    {kAppRefLineStake, 10015},
    {kAppTraverse, 10080},
    {kAppStationSetupResults, 10071},
    {kAppStationSetupResults, 10072},
    {kAppStationSetupResults, 10073},
    {kAppStationSetupResults, 10074},
    {kAppStationSetupResults, 10075},
    {kAppStationSetupResults, 10076},
    {kAppStationSetupResults, 10077},
    {kAppStationSetupResults, 10078},
    {kAppRefPlaneScan, 10037},
    {kAppRefPlaneMeas, 10036},
    {kAppCogoAreaDivision, 10027},
    {kAppCheckRecordedPoint, 10180},
    {kAppRailCheckTrack, 12051},
    {kAppRailStakeTrack, 12052},
    {kAppSurfaceResults, 16003},
    {kAppVolumeResults, 16004},
    {kAppCogoInversePtLine, 10029},
    {kAppCogoInversePtArc, 12200},
    {kAppLineStakeout, 16005},
    {kAppOTSHiddenPoint, 10160},
    {kAppSurfacesPlusResults, 10312},
    {kAppVolumesPlusResults, 10311},
};

uint32_t applicationTypeOf(const ODM::DbApplicationRefC& application) {
    return application.is_null() ? 0u : application->getApplicationType();
}


APIteratorC::APIteratorC(const BlockFactoryT& factory) {
    m_blocks.reserve(kBlockCount);
    for (const HeldBlockT& held : kHoldOrder) {
        // A null from the factory falls back to the default block, so m_blocks holds no null and
        // blockFor can use its entries untested.
        std::unique_ptr<ApplicationBasisC> block = factory ? factory(held.row, held.type) : nullptr;
        m_blocks.push_back(block ? std::move(block) : DefaultBlock(held.row, held.type));
    }
    for (uint32_t id : kHeaderIds) m_headers.push_back(std::make_unique<ApplicationHeaderC>(id));
    for (uint32_t id : kFooterIds) m_footers.push_back(std::make_unique<ApplicationFooterC>(id));
}

APIteratorC::~APIteratorC() = default;

std::vector<uint32_t> APIteratorC::filterTypes() const {
    std::vector<uint32_t> types;
    for (ApplicationSwitchT sw : kFilterOrder)
        if (isEnabled(sw))
            for (uint32_t t : RowOf(sw).types) types.push_back(t);
    return types;
}

ApplicationBasisC* APIteratorC::blockFor(uint32_t applicationType) const {
    // The comparison uses the id the block itself reports, not the type in kHoldOrder, so a block
    // from a factory must report the type it was asked for.
    for (const auto& block : m_blocks)
        if (block->getBlockId() == applicationType) return block.get();
    return nullptr;
}

void APIteratorC::start(ODM::DbDatabaseC* database) {
    ODM::DbApplTypeFilterC filter;
    for (uint32_t type : filterTypes()) filter.addType(type);
    // With no type switched on the walk is over before the first next, and the database is not
    // touched.
    if (filter.getApplTypeCount() == 0 || !database) {
        m_end = 1;
        return;
    }
    m_database = database;
    try {
        ReadTransactionT transaction;
        ODM::DbApplicationExtentC extent(*database, true);
        const ODM::DbApplicationSortCriterionC sort(0u, 0);
        // The result goes into a member because later steps read on from it. m_selected is set
        // only after success, so a failed selection never has its iterator read.
        extent.select(&filter, &sort, m_iterator);
        m_selected = true;
    } catch (const ODM::DbErrorC& e) {
        // The iterator stays empty: the walk ends after two steps, the error is kept.
        m_lastError = e;
    }
}

void APIteratorC::next() {
    // Steps that print nothing need not set an id, and none is carried over from the step before.
    m_currentBlockId = 0;
    if (m_end) return;
    try {
        ReadTransactionT transaction;
        if (m_stopMonitor && m_stopMonitor->isStopRequested()) {
            m_end = 1;
            return;
        }
        step();
    } catch (const ODM::DbErrorC& e) {
        m_end = 1;
        m_lastError = e;
    }
}

void APIteratorC::step() {
    // An application whose hasData holds twice gives the ids 0, header, result, result, footer, 0.
    // The next fetch follows; if it finds nothing, state 3 remains and one further step sets
    // m_end.
    switch (m_state) {
        case 4:  // fetch
            m_state = 3;
            if (m_selected && m_iterator.not_done()) {
                m_application = m_iterator.get_element();
                m_iterator.advance();
                m_state = 1;
            }
            return;
        case 1: {  // open
            m_footerWritten = 0;
            m_currentBlock = nullptr;
            m_pendingFooterId = 0;
            // A null application ends the whole walk; it is not skipped in favour of the next one.
            if (m_application.is_null()) {
                m_state = 3;
                return;
            }
            // A type without a block still passes through the results state, giving id 0 where the
            // header and footer would be.
            m_currentBlock = blockFor(applicationTypeOf(m_application));
            if (m_currentBlock) {
                m_currentBlock->first(m_application);
                for (const auto& header : m_headers) {
                    if (header->getBlockId() != m_currentBlock->getHeaderBlockId()) continue;
                    header->fill(m_application, m_database);
                    m_currentBlockId = header->getBlockId();
                }
                // The footer is filled now, but only its id waits; the results state hands it out
                // once hasData turns false.
                for (const auto& footer : m_footers) {
                    if (footer->getBlockId() != m_currentBlock->getFooterBlockId()) continue;
                    footer->fill(m_application, m_database);
                    m_pendingFooterId = footer->getBlockId();
                }
            }
            m_state = 2;
            return;
        }
        case 2:  // results
            if (m_currentBlock && m_currentBlock->hasData()) {
                m_currentBlock->next();
                m_currentBlockId = m_currentBlock->getApplicationId();
            } else if (!m_footerWritten) {
                m_currentBlockId = m_pendingFooterId;
                m_pendingFooterId = 0;
                m_footerWritten = 1;
            } else {
                m_state = 4;
            }
            return;
        default: m_end = 1; return;
    }
}

}  // namespace TBX
