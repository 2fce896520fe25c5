// Holds the process-wide type-name lock for its lifetime (run-time type names are looked up
// one at a time).
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <memory>

namespace BSS::HAL {

class RTTITypeInfoGuardC {
public:
    RTTITypeInfoGuardC() : m_guard(new TSK::GuardC(TSK::TypeNameLock())) {}
    RTTITypeInfoGuardC(const RTTITypeInfoGuardC&) = delete;
    RTTITypeInfoGuardC& operator=(const RTTITypeInfoGuardC&) = delete;
    ~RTTITypeInfoGuardC() = default;

private:
    std::unique_ptr<TSK::GuardC> m_guard;
};

}  // namespace BSS::HAL
