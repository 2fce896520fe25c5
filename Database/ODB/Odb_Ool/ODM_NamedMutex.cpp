/*
 * Keeps a table of mutex descriptors, one slot for each fixed name, and fills a slot when its
 * descriptor is first asked for. The getters share one look-up, which also registers the exit
 * handler that empties the table. The storage descriptor is cached in a global pointer as well, so
 * the table and that pointer have to be reset together. The guard's functions raise on a missing
 * descriptor and count yields, and two time helpers complete the code. The table has no lock of
 * its own.
 */
#include "ODM_NamedMutex.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Bss_Tim/BSS_TIM_Time.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"

namespace ODM {

NamedMutexC::NamedMutexC(const char* name) {
    m_szName[0] = '\0';
    // A name of 50 characters and its terminator just fill the 51 bytes; one of 51 is refused, not
    // cut.
    if (name && std::strlen(name) <= MAX_NAME) std::strcpy(m_szName, name);
}

namespace {
// The order must match s_apszNames, since one index serves both the names and the descriptors.
enum { MX_TRANSACTION, MX_TASKCONTEXT, MX_DBREGISTRY, MX_FACTORY, MX_KS7REGISTRY, MX_STORAGE, MX_COUNT };
const char* const s_apszNames[MX_COUNT] = {
    "ODM_TRANSACTION_MX", "ODM_TASKCONTEXT_MX", "ODM_DBREGISTRY_MX",
    "ODM_STORAGEFACTORY_MX", "ODM_KS7STORAGEREGISTRY_MX", "ODM_STORAGE_MX"};
NamedMutexC* s_apoMutex[MX_COUNT] = {};
bool s_bHandlerRegistered = false;

NamedMutexC* get(int i) {
    if (!s_apoMutex[i]) {
        // The flag stays set after an early release, so descriptors made later are still freed at
        // exit without a second registration.
        if (!s_bHandlerRegistered) {
            s_bHandlerRegistered = true;
            std::atexit(releaseNamedMutexes);
        }
        s_apoMutex[i] = new NamedMutexC(s_apszNames[i]);
    }
    return s_apoMutex[i];
}
}  // namespace

NamedMutexC* getTransactionMutex() { return get(MX_TRANSACTION); }
NamedMutexC* getTaskContextMutex() { return get(MX_TASKCONTEXT); }
NamedMutexC* getDbRegistryMutex() { return get(MX_DBREGISTRY); }
NamedMutexC* getStorageFactoryMutex() { return get(MX_FACTORY); }
NamedMutexC* getKS7StorageRegistryMutex() { return get(MX_KS7REGISTRY); }
NamedMutexC* g_poStorageMutex = nullptr;
// Stores the descriptor in the global pointer, so that the inline getter comes here again only
// after a release.
NamedMutexC* makeStorageMutex() { return g_poStorageMutex = get(MX_STORAGE); }

// Reads the table directly, because get() would create the descriptor it is asked about.
bool hasTransactionMutex() { return s_apoMutex[MX_TRANSACTION] != nullptr; }

void releaseNamedMutexes() {
    // The loop variable is a reference, so the slot itself becomes null and a second call deletes
    // nothing.
    for (auto& p : s_apoMutex) {
        delete p;
        p = nullptr;
    }
    g_poStorageMutex = nullptr;
}

void ObjectLayerLockC::refuseNull() {
    ODM_RAISE_FROM(NAMED_MUTEX, 30012, "The passed mutex object must not be NULL.\n");
}

namespace {
std::atomic<uint64_t> s_ullYields{0};
}  // namespace

void ObjectLayerLockC::yield(NamedMutexC* /*ignored*/) {
    if (!m_poMutex) ODM_RAISE_FROM(NAMED_MUTEX, 30012, "The mutex object must not be NULL.\n");
    s_ullYields.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::yield();
}

uint64_t ObjectLayerLockC::yieldCount() { return s_ullYields.load(std::memory_order_relaxed); }

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double getLocalTime(std::tm* out) {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    if (out) *out = lt;
    // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes 2024 and 1.
    const BSS::TIM::DateTimeC dt(static_cast<uint16_t>(lt.tm_year + 1900),
                                 static_cast<uint8_t>(lt.tm_mon + 1),
                                 static_cast<uint8_t>(lt.tm_mday), static_cast<uint8_t>(lt.tm_hour),
                                 static_cast<uint8_t>(lt.tm_min), static_cast<uint8_t>(lt.tm_sec));
    return BSS::TIM::MjdC(dt).GetMjd();
}

}  // namespace ODM
