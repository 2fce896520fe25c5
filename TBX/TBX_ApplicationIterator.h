// The application iterator: walks the application programs of the open job whose format
// blocks the format file holds, application by application and result by result.
#pragma once

#include <cstdint>

#include "ODM_DbError.h"
#include "TBX_ApplicationIteratorBase.h"

namespace TBX {

class APIteratorC : public ApplicationWalkC {
public:
    APIteratorC() = default;
    ~APIteratorC() override = default;

    void start(ODM::DbDatabaseC* database) override;
    void next() override;
    bool isValid() const override { return m_end == 0; }
    uint32_t getCurrentBlockId() const override { return m_currentBlockId; }
    void getLastError(ODM::DbErrorC& out) const override { out = m_lastError; }

private:
    ODM::DbDatabaseC* m_database = nullptr;
    uint32_t m_currentBlockId = 0;
    uint8_t m_end = 0;
    ODM::DbErrorC m_lastError;
};

}  // namespace TBX
