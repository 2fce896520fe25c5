// The application walk as the driver sees it: the switches of the table in
// TBX_ApplicationIteratorTable.h, the stop monitor, and the walk's steps. TBX::APIteratorC
// (TBX_ApplicationIterator.h) is the walk over a job; tests of the driver put a scripted walk
// in its place.
#pragma once

#include <cstdint>

#include "ODM_DbError.h"
#include "TBX_ApplicationIteratorTable.h"
#include "TBX_RecordIteratorBase.h"

namespace TBX {

class ApplicationWalkC {
public:
    virtual ~ApplicationWalkC() = default;

    // Sets the switch; there is no way to clear one.
    void enable(ApplicationSwitchT s) { m_switches[s] = 1; }
    bool isEnabled(ApplicationSwitchT s) const { return m_switches[s] != 0; }
    void setStopMonitor(StopMonitorI* monitor) { m_stopMonitor = monitor; }

    virtual void start(ODM::DbDatabaseC* database) = 0;
    virtual void next() = 0;
    virtual bool isValid() const = 0;
    // Format block id to print in the current step; 0 prints nothing.
    virtual uint32_t getCurrentBlockId() const = 0;
    virtual void getLastError(ODM::DbErrorC& out) const = 0;

protected:
    uint8_t m_switches[kApplicationSwitchCount] = {};
    StopMonitorI* m_stopMonitor = nullptr;
};

}  // namespace TBX
