#include "ODM_KS7StorageCache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <boost/numeric/conversion/cast.hpp>

#include "ODM_DbError.h"
#include "access/KS7_Access.h"
#include "records/KS7_Feature.h"
#include "records/KS7_Formats.h"

namespace ODM {

namespace {

constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7StorageCache";
constexpr uint32_t FEATURE_CLASS = 19;

// Record type by class id 1..42 (the job, class 4, has no record of a type here).
constexpr int32_t kRecordTypes[43] = {
    0,  6,  7,  42, 0,  41, 43, 48, 45, 46, 47, 44, 23, 32, 40, 36, 21, 20, 22, 9,  11, 12,
    52, 53, 56, 57, 60, 61, 62, 63, 64, 65, 66, 67, 68, 14, 15, 49, 17, 50, 33, 54, 55,
};

}  // namespace

int32_t KS7StorageCacheEntryC::recordTypeOfClass(uint32_t classId) {
    return classId < 43 ? kRecordTypes[classId] : 0;
}

KS7StorageCacheEntryC::KS7StorageCacheEntryC(const ObjectIdC& id, const void* data, uint16_t size,
                                             uint16_t projectHandle)
    : m_oId(id), m_usSize(size), m_usProjectHandle(projectHandle) {
    if (id.getClassId() == FEATURE_CLASS) {
        // The feature record owns a blob and a geometry holder: its assignment copies both.
        auto* copy = new (std::nothrow) KS7_FEATURE();
        if (copy && size >= sizeof(KS7_FEATURE)) {
            *copy = *static_cast<const KS7_FEATURE*>(data);
            m_pData = copy;
        } else {
            delete copy;
        }
    } else {
        m_pData = std::malloc(size);
        if (m_pData) std::memcpy(m_pData, data, size);
    }
    if (!m_pData) {
        m_oId = ObjectIdC();
        m_usSize = 0;
    }
}

namespace {
// The record type whose struct the entry holds: a point entry of a combined record's size is
// a combined record (type 28) whatever its class; other abstract-point entries hold nothing
// to release.
int32_t releaseTypeOf(uint32_t classId, uint16_t size) {
    if ((classId == 1 || classId == 2) && size == sizeof(KS7_POINTCOMBI)) return 28;
    return classId >= 2 ? KS7StorageCacheEntryC::recordTypeOfClass(classId) : 0;
}
// The caller struct's size of a record type (0 when the store has no row for it).
size_t structSizeOf(int32_t type) {
    if (type == 7) return sizeof(KS7_TECHPOINT);
    if (type == 28) return sizeof(KS7_POINTCOMBI);
    const KS7_ACCESSTYPE* access = KS7_AccessType(type);
    return access ? access->callerSize : 0;
}
}  // namespace

KS7StorageCacheEntryC::~KS7StorageCacheEntryC() {
    if (!m_pData) return;
    const uint32_t classId = m_oId.getClassId();
    const int32_t type = releaseTypeOf(classId, m_usSize);
    // The store's release reads the copy as its type's struct: a shorter copy holds no
    // members of that struct and is not handed to it.
    const bool whole = classId == FEATURE_CLASS || m_usSize >= structSizeOf(type);
    if (classId <= 42 && type != 0 && whole && m_usProjectHandle < 0xFFFF)
        KS7_FreeBlobOfType(m_usProjectHandle, type, m_pData);
    if (classId == FEATURE_CLASS) {
        // The blob of the copy is the entry's own (the assignment made it): when the
        // release call could not run (no project), free it here rather than leak it.
        auto* f = static_cast<KS7_FEATURE*>(m_pData);
        std::free(f->dataBlock);
        f->dataBlock = nullptr;
        f->dataBlockLength = 0;
        delete f;
    }
    else
        std::free(m_pData);
}

void KS7StorageCacheC::insert(const ObjectIdC& id, const void* data, uint16_t size,
                              uint16_t projectHandle) {
    if (id.getClassId() == 0 || id.getKey() == 0)
        raiseError(20014, "parameter:\nObjId   is not a fully defined ObjectIdC.\n", "", SOURCE, __LINE__);
    if (!data) raiseError(20003, "parameter:\nvoid*        = NULL\n", "", SOURCE, __LINE__);
    if (size == 0) raiseError(20029, "parameter:\nunSize        = 0\n", "", SOURCE, __LINE__);
    if (m_oEntries.size() >= CAPACITY) m_oEntries.pop_front();
    std::unique_ptr<KS7StorageCacheEntryC> entry(
        new (std::nothrow) KS7StorageCacheEntryC(id, data, size, projectHandle));
    if (!entry) raiseError(10001, "", "", SOURCE, __LINE__);
    m_oEntries.push_back(std::move(entry));
}

const KS7StorageCacheEntryC* KS7StorageCacheC::find(const ObjectIdC& id) const {
    for (const auto& e : m_oEntries)
        if (e->getObjectId() == id) return e.get();
    return nullptr;
}

uint16_t KS7StorageCacheC::count() const { return boost::numeric_cast<uint16_t>(m_oEntries.size()); }

void KS7StorageCacheC::clear() { m_oEntries.clear(); }

}  // namespace ODM
