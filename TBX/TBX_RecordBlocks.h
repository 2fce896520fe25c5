// The job, point and free-code blocks: each fills the format variables of one record (the
// job once per run, one technical point, one free code) through the shared formatters, in
// the order that makes later writers overwrite earlier ones, then writes its block counter
// (312) and counts on. Database errors the formatters do not catch leave the fills: the
// driver or the record iterator ends its walk on them.
#pragma once

#include <cstdint>

#include "TBX_BasisData.h"

namespace ODM {
class DbFreeCodeRefC;
}

namespace TBX {

// A data block with the time of the record it filled last and its block counter.
class RecordBlockC : public BasisDataC {
public:
    double getTime() const { return m_dTime; }
    int32_t getBlockCounter() const { return m_lBlockCounter; }

protected:
    // 312 = the counter, then the counter grows.
    void writeBlockCounter() { fillBlockCount(static_cast<uint32_t>(m_lBlockCounter++)); }

    double m_dTime = 0.0;
    int32_t m_lBlockCounter = 1;
};

class JobDataC : public RecordBlockC {
public:
    // Fills the job's variables from the database's job (begins a read transaction (0, 1)
    // when the task has none active, and aborts only that one); returns 0. A database whose
    // job cannot be found gets 311, 312 and the instrument texts only.
    uint32_t fill(ODM::DbDatabaseC& database);
};

class PointDataC : public RecordBlockC {
public:
    // One technical point; a null reference writes 311 and 312 only.
    void fill(const ODM::DbTechnicalPointRefC& point);
    // The same with the point's object when the caller has it resolved (null: not yet).
    void fill(const ODM::DbTechnicalPointRefC& point, const ODM::TechnicalPointC* object);
};

class FreeCodeDataC : public RecordBlockC {
public:
    // One free code; a null reference writes 311 and 312 only.
    void fill(const ODM::DbFreeCodeRefC& freeCode);
    // Attribute values into 1001-1020, names into 1021-1040.
    void fillCodeAttributes(const ODM::DbCodeInstanceRefC& code);
    // 1043 the group's name, 1042 the code (16 characters), 1041 the description.
    void fillCodeTexts(const ODM::DbCodeGroupRefC& group, const ODM::DbCodeDescriptorRefC& code);
};

}  // namespace TBX
