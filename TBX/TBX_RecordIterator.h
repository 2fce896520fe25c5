// The record iterator: walks the records of the open job that the format file asks for, in
// database order (sort mode 1) or merged by time (sort mode 2).
#pragma once

#include <cstdint>

#include "ODM_DbError.h"
#include "TBX_RecordIteratorBase.h"

namespace TBX {

// A record's time stamp and object key; ordered by the time alone.
struct TimeSortEntryC {
    double time = 0.0;
    uint32_t key = 0;
    bool operator<(const TimeSortEntryC& o) const { return time < o.time; }
};

class PFIteratorC : public RecordWalkC {
public:
    PFIteratorC() = default;
    ~PFIteratorC() override = default;

    void start(ODM::DbDatabaseC* database, uint32_t sortMode) override;
    void next() override;
    bool isValid() const override { return m_end == 0; }
    uint32_t getRecordType() const override { return m_recordType; }
    uint8_t isFirstVertex() const override { return m_firstVertex; }
    uint8_t hasPartBreak() const override { return m_partBreak; }
    uint32_t getImageGroupState(uint32_t recordType) override;
    uint32_t getPointCount() const override { return m_pointCount; }
    void getLastError(ODM::DbErrorC& out) const override { out = m_lastError; }

private:
    ODM::DbDatabaseC* m_database = nullptr;
    uint32_t m_sortMode = 5;
    uint32_t m_pointCount = 0;
    uint32_t m_recordType = 0;
    uint8_t m_end = 0;
    uint8_t m_firstVertex = 1;
    uint8_t m_partBreak = 0;
    uint32_t m_imageState = 0;
    ODM::DbErrorC m_lastError;
};

}  // namespace TBX
