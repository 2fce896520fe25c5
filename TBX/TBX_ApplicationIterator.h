// The application iterator: walks the application programs of the open job whose format
// blocks the format file holds (the switches of TBX_ApplicationIteratorTable.h), application
// by application: a fetch step (id 0), the open step (header id or 0), one step per result
// (the block's result id), the footer step (footer id or 0) and one more step (id 0).
//
// The 47 blocks are made once, at construction, in the hold order; the first whose type
// equals the application's serves it. Each row's block comes from the families of
// TBX_ApplicationFamilies.h; a row that no family serves yet makes a stand-in without results
// (its applications pass with header and footer steps only); a factory given to the
// constructor may supply blocks per row first (tests).
// A database error ends the walk and is kept as the last error (one of the selection too).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_DbError.h"
#include "TBX_ApplicationHeaders.h"
#include "TBX_ApplicationIteratorBase.h"
#include "TBX_RecordIteratorBlocks.h"

namespace TBX {

class APIteratorC : public ApplicationWalkC {
public:
    static constexpr uint32_t kBlockCount = 47;
    static constexpr uint32_t kHeaderIds[14] = {1008, 1200, 1300, 1400, 1600, 1700, 1110,
                                                1800, 1900, 1040, 1027, 1908, 1916, 1913};
    static constexpr uint32_t kFooterIds[12] = {1014, 1210, 1302, 1433, 1602, 1730,
                                                1111, 1806, 1906, 1041, 1035, 1909};

    // Makes the block of a row for one application type; null: the row's default block.
    using BlockFactoryT =
        std::function<std::unique_ptr<ApplicationBasisC>(ApplicationSwitchT row, uint32_t type)>;

    explicit APIteratorC(const BlockFactoryT& factory = nullptr);
    ~APIteratorC() override;

    void start(ODM::DbDatabaseC* database) override;
    void next() override;
    bool isValid() const override { return m_end == 0; }
    uint32_t getCurrentBlockId() const override { return m_currentBlockId; }
    void getLastError(ODM::DbErrorC& out) const override { out = m_lastError; }

    // The blocks in hold order (row and application type of each).
    struct HeldBlockT {
        ApplicationSwitchT row;
        uint32_t type;
    };
    static const HeldBlockT kHoldOrder[kBlockCount];
    // The block serving the type (the first in hold order), or null.
    ApplicationBasisC* blockFor(uint32_t applicationType) const;
    // The types of the switched-on rows, in the order start adds them to the filter.
    std::vector<uint32_t> filterTypes() const;

private:
    void step();

    ODM::DbDatabaseC* m_database = nullptr;
    std::vector<std::unique_ptr<ApplicationBasisC>> m_blocks;
    std::vector<std::unique_ptr<ApplicationHeaderC>> m_headers;
    std::vector<std::unique_ptr<ApplicationFooterC>> m_footers;
    uint32_t m_currentBlockId = 0;
    uint32_t m_pendingFooterId = 0;
    uint8_t m_end = 0;
    uint8_t m_footerWritten = 0;
    ODM::DbApplicationRefC m_application;
    ODM::DbApplicationIteratorC m_iterator;
    bool m_selected = false;
    ApplicationBasisC* m_currentBlock = nullptr;
    uint32_t m_state = 4;  // 1 open, 2 results, 3 finished, 4 fetch
    ODM::DbErrorC m_lastError;
};

// The type of a stored application.
uint32_t applicationTypeOf(const ODM::DbApplicationRefC& application);

}  // namespace TBX
