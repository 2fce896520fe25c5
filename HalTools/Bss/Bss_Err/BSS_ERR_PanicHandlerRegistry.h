// The panic handler interface and the registry through which one handler would be told of
// assertions and panics. Nothing registers a handler, so the registry answers with its
// defaults (assertions: true; questions: false).
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <cstdint>

namespace BSS::ERR {

class SysPanicHandlerI {
public:
    virtual ~SysPanicHandlerI() = default;
    virtual void OnPanic(const char* msg, uint32_t type, uint64_t p1, uint64_t p2,
                         const char* file, int line) = 0;
    virtual bool OnAssert(const char* /*expr*/, uint64_t /*p1*/, uint64_t /*p2*/,
                          const char* /*file*/, int /*line*/) {
        return true;
    }
    virtual bool Ask(uint32_t /*a*/, uint32_t /*b*/) { return false; }
    virtual void OnFlag(bool /*flag*/) {}

    // Stores the flag, then tells OnFlag.
    void SetFlag(bool flag) {
        m_flag = flag;
        OnFlag(flag);
    }
    bool GetFlag() const { return m_flag; }

private:
    bool m_flag = false;
};

// Process-wide singleton; every operation tells the handler under the registry's lock.
class PanicHandlerRegistryC : public SysPanicHandlerI {
public:
    // Created on first use (on the main thread), destroyed at exit.
    static PanicHandlerRegistryC& Instance();
    // As Instance, but null once the registry is being destroyed or gone (exit handlers).
    static PanicHandlerRegistryC* InstanceIfAlive();

    void OnPanic(const char* msg, uint32_t type, uint64_t p1, uint64_t p2, const char* file,
                 int line) override;
    bool OnAssert(const char* expr, uint64_t p1, uint64_t p2, const char* file,
                  int line) override;
    bool Ask(uint32_t a, uint32_t b) override;
    void OnFlag(bool flag) override;

    // Reports "false" when a handler is still registered, then clears it.
    ~PanicHandlerRegistryC() override;

protected:
    PanicHandlerRegistryC() = default;
    // The handler is set only at creation; derived registries (tests) may pass one.
    explicit PanicHandlerRegistryC(SysPanicHandlerI* handler) : m_handler(handler) {}

    SysPanicHandlerI* m_handler = nullptr;
    TSK::CriticalSectionC m_lock;
};

}  // namespace BSS::ERR
