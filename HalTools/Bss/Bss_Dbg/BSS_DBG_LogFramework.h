// The process-wide log framework: it knows every channel, holds the configuration table
// (name pattern -> outputs with their levels) and owns the system error logger
// ("SystemErrorLogger"), which carries the assertion and panic lines.
//
// A pattern without "*" serves the channel of exactly that name (case-sensitive); with a
// "*" it serves every channel whose name begins with the text before the first "*".
// Nothing in the system fills the table, so no line is written unless a tool or test adds
// an output. Outputs are added and removed while no other thread logs (set-up and
// tear-down); channels pick the change up at their next call.
#pragma once

#include "Bss_Dbg/BSS_DBG_LogFile.h"
#include "Bss_Tsk/BSS_TSK_SysTask.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace BSS::DBG {

// A component container (of which it overrides only the destructor).
class DbgLogMgrC : public TSK::SysComponentContainerC {
public:
    DbgLogMgrC();
    ~DbgLogMgrC() override;

    // Reports "m_pSystemErrorLogger" and returns null when there is none.
    DbgLogFileC* GetSystemErrorLogger();

    void Register(DbgLogFileC* channel);
    void Unregister(DbgLogFileC* channel);

    // Fills a channel's outputs and threshold from the configuration table.
    void Configure(const std::string& name, DbgLogFileC::OutputMapT& outputs,
                   std::atomic<int32_t>& threshold);

    std::string GetComponentName() const;

    // The configuration table.
    void AddOutput(const std::string& pattern, int32_t level, LogOutputI* output);
    void RemoveOutput(LogOutputI* output);
    // Changes with every change of the table; channels configured earlier configure again.
    uint32_t Generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    friend DbgLogMgrC* CreateFramework();
    mutable TSK::CriticalSectionC m_lock;
    std::list<DbgLogFileC*> m_channels;
    std::map<std::string, std::set<std::pair<int32_t, LogOutputI*>>> m_config;
    std::string m_componentName = "UNKNOWN_DEVICE";
    std::atomic<uint32_t> m_generation{1};
    DbgLogFileC* m_pSystemErrorLogger = nullptr;
};

namespace LogFramework {
// The framework, created on first use with its system error logger; null once destroyed.
DbgLogMgrC* Instance();
// True before the first use and after the destruction.
bool IsDestroyed();
}  // namespace LogFramework

}  // namespace BSS::DBG
