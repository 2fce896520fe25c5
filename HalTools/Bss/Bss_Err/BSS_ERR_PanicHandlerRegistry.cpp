/*
 * Creates the process-wide registry on demand, forwards each call to its handler under m_lock, and
 * destroys it through an exit handler. Without a handler the calls return fixed defaults. Code
 * that may run during exit has to use InstanceIfAlive, which checks g_destroyed.
 */
#include "Bss_Err/BSS_ERR_PanicHandlerRegistry.h"

#include "Bss_Err/BSS_ERR_Assert.h"

#include <cstdlib>

namespace BSS::ERR {

namespace {
PanicHandlerRegistryC* g_registry = nullptr;
bool g_destroyed = false;

void DestroyRegistry() {
    // Set before the delete, so that an assertion raised in the destructor gets null from
    // InstanceIfAlive and not the registry being destroyed.
    g_destroyed = true;
    delete g_registry;
    g_registry = nullptr;
}
}  // namespace

PanicHandlerRegistryC& PanicHandlerRegistryC::Instance() {
    if (!g_registry) {
        // The registry's constructor is protected, so a local derived type is needed to create
        // one.
        struct Created : PanicHandlerRegistryC {};
        g_registry = new Created();
        std::atexit(DestroyRegistry);
    }
    return *g_registry;
}

PanicHandlerRegistryC* PanicHandlerRegistryC::InstanceIfAlive() {
    if (g_destroyed) return nullptr;
    return &Instance();
}

void PanicHandlerRegistryC::OnPanic(const char* msg, uint32_t type, uint64_t p1, uint64_t p2,
                                    const char* file, int line) {
    TSK::GuardC guard(m_lock);
    if (m_handler) m_handler->OnPanic(msg, type, p1, p2, file, line);
}

bool PanicHandlerRegistryC::OnAssert(const char* expr, uint64_t p1, uint64_t p2,
                                     const char* file, int line) {
    TSK::GuardC guard(m_lock);
    return m_handler ? m_handler->OnAssert(expr, p1, p2, file, line) : true;
}

bool PanicHandlerRegistryC::Ask(uint32_t a, uint32_t b) {
    TSK::GuardC guard(m_lock);
    return m_handler ? m_handler->Ask(a, b) : false;
}

void PanicHandlerRegistryC::OnFlag(bool flag) {
    TSK::GuardC guard(m_lock);
    // SetFlag also stores the flag in the handler, which a direct OnFlag call would skip.
    if (m_handler) m_handler->SetFlag(flag);
}

PanicHandlerRegistryC::~PanicHandlerRegistryC() {
    if (m_handler) {
        // Reported directly: the registry is going away and cannot be asked.
        m_handler = nullptr;
        // Assert still writes its log line, then finds no registry when called during
        // DestroyRegistry and returns true.
        BSS::ERR::Assert("false", 0, 0, "BSS_ERR_PanicHandlerRegistry", 56);
    }
}

}  // namespace BSS::ERR
