#include "Bss_Dbg/BSS_DBG_LogFramework.h"

#include "Bss_Err/BSS_ERR_Assert.h"

#include <algorithm>
#include <cstdlib>

namespace BSS::DBG {

namespace {
DbgLogMgrC* g_framework = nullptr;
bool g_destroyed = false;

void DestroyFramework() {
    DbgLogMgrC* mgr = g_framework;
    g_destroyed = true;
    g_framework = nullptr;
    delete mgr;
}

// The framework's exit handler is registered during static initialisation, so it runs
// after the destructors of channels created later and before those of channels created
// earlier (which then skip unregistering).
const bool g_exitHandler = (std::atexit(DestroyFramework), true);
}  // namespace

DbgLogMgrC* CreateFramework() {
    auto* mgr = new DbgLogMgrC();
    g_framework = mgr;
    // The system error logger registers itself with the framework just set.
    mgr->m_pSystemErrorLogger = new DbgLogFileC("SystemErrorLogger");
    return mgr;
}

namespace LogFramework {
DbgLogMgrC* Instance() {
    (void)g_exitHandler;
    if (!g_framework && !g_destroyed) CreateFramework();
    return g_framework;
}

bool IsDestroyed() { return g_framework == nullptr; }
}  // namespace LogFramework

DbgLogMgrC::DbgLogMgrC() = default;

DbgLogMgrC::~DbgLogMgrC() {
    // The channels in the list are not destroyed; the system error logger is ours. The
    // framework pointer is already null, so it skips unregistering.
    delete m_pSystemErrorLogger;
    m_pSystemErrorLogger = nullptr;
}

DbgLogFileC* DbgLogMgrC::GetSystemErrorLogger() {
    if (!m_pSystemErrorLogger)
        BSS::ERR::Assert("m_pSystemErrorLogger", 0, 0, "BSS_DBG_LogFramework", 146);
    return m_pSystemErrorLogger;
}

void DbgLogMgrC::Register(DbgLogFileC* channel) {
    TSK::GuardC guard(m_lock);
    m_channels.push_back(channel);
}

void DbgLogMgrC::Unregister(DbgLogFileC* channel) {
    TSK::GuardC guard(m_lock);
    m_channels.remove(channel);
}

void DbgLogMgrC::Configure(const std::string& name, DbgLogFileC::OutputMapT& outputs,
                           std::atomic<int32_t>& threshold) {
    outputs.clear();
    threshold.store(8, std::memory_order_release);
    {
        TSK::GuardC guard(m_lock);
        for (const auto& [pattern, entries] : m_config) {
            size_t star = pattern.find('*');
            bool match = star == std::string::npos
                             ? name == pattern
                             : name.compare(0, star, pattern, 0, star) == 0 && name.size() >= star;
            if (!match) continue;
            for (const auto& [level, output] : entries) outputs.emplace(level, output);
        }
    }
    if (!outputs.empty()) threshold.store(outputs.begin()->first, std::memory_order_release);
}

std::string DbgLogMgrC::GetComponentName() const {
    TSK::GuardC guard(m_lock);
    return m_componentName;
}

void DbgLogMgrC::AddOutput(const std::string& pattern, int32_t level, LogOutputI* output) {
    if (!output) return;
    TSK::GuardC guard(m_lock);
    m_config[pattern].emplace(level, output);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

void DbgLogMgrC::RemoveOutput(LogOutputI* output) {
    TSK::GuardC guard(m_lock);
    for (auto it = m_config.begin(); it != m_config.end();) {
        auto& entries = it->second;
        for (auto e = entries.begin(); e != entries.end();)
            e = e->second == output ? entries.erase(e) : std::next(e);
        it = entries.empty() ? m_config.erase(it) : std::next(it);
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace BSS::DBG
