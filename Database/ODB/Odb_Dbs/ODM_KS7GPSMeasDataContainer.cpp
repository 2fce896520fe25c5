/*
 * Holds one point's GNSS measurement and fetches it from the record store only when getData first
 * needs it. Construction or setData can supply the data directly, which sets m_bRead and so rules
 * out a load; otherwise the kept reference names the record to read. getData then needs an active
 * transaction and an open database, takes the transaction lock before the storage lock, and reads
 * into the base class's m_oData. m_ucValid tells callers whether there is data at all.
 */
#include "ODM_KS7GPSMeasDataContainer.h"

#include <cstring>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_NamedMutex.h"
#include "ODM_Transaction.h"
#include "access/KS7_MeasurementData.h"

namespace ODM {

namespace {
constexpr uint32_t LOCK_TIMEOUT = 30000;
#define RAISE(code) raiseError((code), "", "", KS7GPSMeasDataContainerC::SOURCE, __LINE__)
}  // namespace

KS7GPSMeasDataContainerC::KS7GPSMeasDataContainerC(DbHandleC* handle, const GpsMeasReferenceT* reference,
                                                   const SDI::GPSMeasDataImplC* data)
    : GPSMeasDataContainerC(data), m_poHandle(handle) {
    if (m_poHandle) m_poHandle->addRef();
    if (data) m_bRead = true;
    if (reference && !reference->isNull()) {
        m_oReference = *reference;
        // Forces the terminator, so the extension is a proper string of at most three characters
        // whatever the caller's fourth byte held.
        m_oReference.extension[3] = 0;
        m_ucValid = 1;
    }
}

KS7GPSMeasDataContainerC::KS7GPSMeasDataContainerC(const KS7GPSMeasDataContainerC& o)
    : GPSMeasDataContainerC(o), m_oReference(o.m_oReference), m_bRead(o.m_bRead), m_poHandle(o.m_poHandle) {
    if (m_poHandle) m_poHandle->addRef();
}

KS7GPSMeasDataContainerC::~KS7GPSMeasDataContainerC() {
    if (m_poHandle) m_poHandle->release();
}

void KS7GPSMeasDataContainerC::setData(const SDI::GPSMeasDataImplC& data) {
    GPSMeasDataContainerC::setData(data);
    // Without this a later getData would load the referenced record over the data just set.
    m_bRead = true;
}

bool KS7GPSMeasDataContainerC::getData(SDI::GPSMeasDataImplC* out) const {
    if (m_ucValid && !m_bRead && !m_oReference.isNull()) {
        d_TransactionC* transaction = d_TransactionC::current();
        if (!transaction || !transaction->isActive()) RAISE(20047);
        ObjectLayerLockC transactionLock(getTransactionMutex(), LOCK_TIMEOUT);
        if (!m_poHandle || m_poHandle->getState() != DbHandleC::STATE_OPEN || m_poHandle->getKey() == 0)
            RAISE(20039);
        auto* database = reinterpret_cast<d_DatabaseC*>(m_poHandle->getKey());
        auto* storage = dynamic_cast<KS7StorageC*>(database->getStorage());
        if (!storage) RAISE(20038);
        ObjectLayerLockC storageLock(getStorageMutex(), LOCK_TIMEOUT);
        // Set only after the checks and both locks have succeeded, so a failure up to here leaves
        // the container unread and the next call tries again.
        m_bRead = true;
        // The record store's locator, zeroed at its own size, from the 8-byte reference.
        KS7_MDBLOCATOR locator;
        locator.offset = m_oReference.offset;
        std::memcpy(locator.extension, m_oReference.extension, strnlen(m_oReference.extension, 3));
        auto* self = const_cast<KS7GPSMeasDataContainerC*>(this);
        const uint16_t rc = KS7_ReadMDBRecord(static_cast<uint16_t>(storage->getProjectHandle()), &locator,
                                              &self->m_oData);
        if (rc != 0) {
            // Cleared before the throw: with m_bRead already set, later calls return false instead
            // of reading again.
            self->m_ucValid = 0;
            KS7ReturnCodeTextC::throwError(rc, "KS7_ReadMDBRecord()", 30001, SOURCE, __LINE__,
                                           ObjectIdC(m_poHandle, 2, m_oReference.offset));
        }
    }
    if (out && m_ucValid) *out = m_oData;
    return m_ucValid != 0;
}

}  // namespace ODM
