#include "ODM_NamedMutex.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ODM_DbError.h"

namespace ODM {

NamedMutexC::NamedMutexC(const char* name) {
    m_szName[0] = '\0';
    if (name && std::strlen(name) <= MAX_NAME) std::strcpy(m_szName, name);
}

namespace {
enum { MX_TRANSACTION, MX_TASKCONTEXT, MX_DBREGISTRY, MX_FACTORY, MX_KS7REGISTRY, MX_STORAGE, MX_COUNT };
const char* const s_apszNames[MX_COUNT] = {
    "ODM_TRANSACTION_MX", "ODM_TASKCONTEXT_MX", "ODM_DBREGISTRY_MX",
    "ODM_STORAGEFACTORY_MX", "ODM_KS7STORAGEREGISTRY_MX", "ODM_STORAGE_MX"};
NamedMutexC* s_apoMutex[MX_COUNT] = {};
bool s_bHandlerRegistered = false;

NamedMutexC* get(int i) {
    if (!s_apoMutex[i]) {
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
NamedMutexC* getStorageMutex() { return get(MX_STORAGE); }

bool hasTransactionMutex() { return s_apoMutex[MX_TRANSACTION] != nullptr; }

void releaseNamedMutexes() {
    for (auto& p : s_apoMutex) {
        delete p;
        p = nullptr;
    }
}

ObjectLayerLockC::ObjectLayerLockC(NamedMutexC* mutex, uint32_t /*timeoutMs*/)
    : m_poMutex(mutex) {
    if (!mutex) ODM_RAISE(30012, "The passed mutex object must not be NULL.\n");
}

void ObjectLayerLockC::yield(NamedMutexC* /*ignored*/) {
    if (!m_poMutex) ODM_RAISE(30012, "The mutex object must not be NULL.\n");
    std::this_thread::yield();
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double civilToMJD(int y, int m, int d, int hh, int mm, int ss, int ms) {
    // Days from the civil calendar (proleptic Gregorian), then shifted to MJD (1858-11-17).
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long daysFromUnix = era * 146097 + doe - 719468;
    const double frac = (hh * 3600.0 + mm * 60.0 + ss + ms / 1000.0) / 86400.0;
    return static_cast<double>(daysFromUnix + 40587) + frac;
}

double getLocalTime(std::tm* out) {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    if (out) *out = lt;
    return civilToMJD(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                      lt.tm_sec, 0);
}

}  // namespace ODM
