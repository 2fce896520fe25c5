// Named process-mutex descriptors and the object-layer lock guard.
//
// Guarantees: a descriptor only carries a name (at most 50 characters) and a time-out of
// 30000 ms; no operating-system object is created, waited on or released for it. The guard
// checks that it was given a descriptor and records it; it never blocks. The descriptors mark
// which shared state an operation touches; the object layer runs its database work on one
// thread.
#pragma once

#include <cstdint>
#include <ctime>

namespace ODM {

struct NamedMutexC {
    static constexpr uint32_t MAX_NAME = 50;
    static constexpr uint32_t TIMEOUT_MS = 30000;

    // A null name or one longer than 50 characters leaves the descriptor without a name.
    explicit NamedMutexC(const char* name);
    const char* getName() const { return m_szName; }
    bool hasName() const { return m_szName[0] != '\0'; }

    char m_szName[MAX_NAME + 1];
    uint32_t m_ulTimeout = TIMEOUT_MS;
};

// Process-wide descriptors, created on first request and freed at process exit.
NamedMutexC* getTransactionMutex();         // "ODM_TRANSACTION_MX"
NamedMutexC* getTaskContextMutex();         // "ODM_TASKCONTEXT_MX"
NamedMutexC* getDbRegistryMutex();          // "ODM_DBREGISTRY_MX"
NamedMutexC* getStorageFactoryMutex();      // "ODM_STORAGEFACTORY_MX"
NamedMutexC* getKS7StorageRegistryMutex();  // "ODM_KS7STORAGEREGISTRY_MX"
inline NamedMutexC* getStorageRegistryMutex() { return getKS7StorageRegistryMutex(); }
// "ODM_STORAGE_MX": asked for by every step of a walk and every find, so that the look-up of
// the descriptor once made is inline.
extern NamedMutexC* g_poStorageMutex;
NamedMutexC* makeStorageMutex();
inline NamedMutexC* getStorageMutex() {
    NamedMutexC* m = g_poStorageMutex;
    return m ? m : makeStorageMutex();
}

// For tests: whether the descriptor of the transaction mutex currently exists, and the exit
// handler that releases every descriptor (run once at exit; calling it early is allowed).
bool hasTransactionMutex();
void releaseNamedMutexes();

class ObjectLayerLockC {
public:
    // Raises 30012 for a null descriptor; the time-out is accepted and not used.
    ObjectLayerLockC(NamedMutexC* mutex, uint32_t /*timeoutMs*/) : m_poMutex(mutex) {
        if (!mutex) refuseNull();
    }
    ~ObjectLayerLockC() = default;
    ObjectLayerLockC(const ObjectLayerLockC&) = delete;
    ObjectLayerLockC& operator=(const ObjectLayerLockC&) = delete;

    // Gives up the rest of the time slice; raises 30012 when the guard has no descriptor.
    void yield(NamedMutexC* ignored);
    // The time slices given up since the process started (tests compare differences).
    static uint64_t yieldCount();
    NamedMutexC* getMutex() const { return m_poMutex; }

private:
    [[noreturn]] static void refuseNull();

    NamedMutexC* m_poMutex;
};

void sleepMs(uint32_t ms);

// The current local time as a Modified Julian Date (days, time of day as the fraction);
// the broken-down local time is copied out when a pointer is given.
double getLocalTime(std::tm* out = nullptr);

}  // namespace ODM
