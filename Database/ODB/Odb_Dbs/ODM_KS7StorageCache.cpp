#include "ODM_KS7StorageCache.h"

#include <bit>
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

KS7StorageCacheCountsT KS7StorageCacheC::s_counts;

namespace {
KS7StorageCacheCountsT& g_counts = KS7StorageCacheC::s_counts;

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
// Whether the release call has anything to do with a copy: a point copy without a data
// block owns nothing (the call would only select the project and answer "invalid").
bool mayOwnMembers(int32_t type, const void* data) {
    if (type == 7) return static_cast<const KS7_TECHPOINT*>(data)->dataBlock != nullptr;
    if (type == 28) return static_cast<const KS7_POINTCOMBI*>(data)->techPoint.dataBlock != nullptr;
    return true;
}
}  // namespace

const KS7StorageCacheCountsT& storageCacheCounts() { return g_counts; }

KS7StorageCacheEntryC::KS7StorageCacheEntryC(const ObjectIdC& id, const void* data, uint16_t size,
                                             uint16_t projectHandle) {
    assign(id, data, size, projectHandle);
}

void KS7StorageCacheEntryC::assign(const ObjectIdC& id, const void* data, uint16_t size, uint16_t projectHandle) {
    const uint32_t classId = id.getClassId();
    // The step of a walk over the points: the record of both parts into the kept buffer, in
    // place of a copy that holds nothing.
    if (size == sizeof(KS7_POINTCOMBI) && (classId == 1 || classId == 2) &&
        assignPoint<sizeof(KS7_POINTCOMBI), offsetof(KS7_POINTCOMBI, techPoint.dataBlock)>(id, data, projectHandle))
        return;
    releaseCopy();
    name(id, size, projectHandle);
    if (classId == FEATURE_CLASS) {
        // The feature record owns a blob and a geometry holder: its assignment copies both.
        auto* copy = new (std::nothrow) KS7_FEATURE();
        if (copy && size >= sizeof(KS7_FEATURE)) {
            *copy = *static_cast<const KS7_FEATURE*>(data);
            m_pData = copy;
            m_bHolds = true;
        } else {
            delete copy;
        }
    } else {
        if (m_uCapacity < size) {
            std::free(m_pBuffer);
            m_pBuffer = std::malloc(size);
            m_uCapacity = m_pBuffer ? size : 0;
            ++g_counts.bufferAllocations;
        }
        if (m_pBuffer) {
            std::memcpy(m_pBuffer, data, size);
            m_pData = m_pBuffer;
            // The store's release reads the copy as its type's struct: a shorter copy holds no
            // members of that struct and is not handed to it.
            const int32_t type = releaseTypeOf(classId, size);
            m_bHolds = classId <= 42 && type != 0 && size >= structSizeOf(type) && projectHandle < 0xFFFF &&
                       mayOwnMembers(type, m_pData);
        }
    }
    if (!m_pData) {
        m_oId = ObjectIdC();
        m_usSize = 0;
    }
}

void KS7StorageCacheEntryC::release() {
    releaseCopy();
    m_oId.clear();
}

void KS7StorageCacheEntryC::releaseHeld() {
    m_bHolds = false;
    if (m_oId.getClassId() != FEATURE_CLASS) {
        ++g_counts.releaseCalls;
        KS7_FreeBlobOfType(m_usProjectHandle, releaseTypeOf(m_oId.getClassId(), m_usSize), m_pData);
        return;
    }
    auto* f = static_cast<KS7_FEATURE*>(m_pData);
    if (m_usProjectHandle < 0xFFFF) {
        ++g_counts.releaseCalls;
        KS7_FreeBlobOfType(m_usProjectHandle, releaseTypeOf(FEATURE_CLASS, m_usSize), f);
    }
    // The blob of the copy is the entry's own (the assignment made it): when the release
    // call could not run (no project), free it here rather than leak it.
    std::free(f->dataBlock);
    f->dataBlock = nullptr;
    f->dataBlockLength = 0;
    delete f;
}

KS7StorageCacheEntryC::~KS7StorageCacheEntryC() {
    release();
    std::free(m_pBuffer);
}

void KS7StorageCacheC::insert(const ObjectIdC& id, const void* data, uint16_t size,
                              uint16_t projectHandle) {
    if (id.getClassId() == 0 || id.getKey() == 0)
        raiseError(20014, "parameter:\nObjId   is not a fully defined ObjectIdC.\n", "", SOURCE, __LINE__);
    if (!data) raiseError(20003, "parameter:\nvoid*        = NULL\n", "", SOURCE, __LINE__);
    if (size == 0) raiseError(20029, "parameter:\nunSize        = 0\n", "", SOURCE, __LINE__);
    ++g_counts.inserts;
    uint32_t slot;
    if (m_ulCount >= CAPACITY) {
        // The oldest entry goes first (assign releases it); its slot becomes the newest.
        slot = m_ulFirst;
        m_ulFirst = (m_ulFirst + 1) % CAPACITY;
    } else {
        slot = (m_ulFirst + m_ulCount) % CAPACITY;
        ++m_ulCount;
    }
    // The slot's key is cleared first, so a copy that throws leaves no key naming it.
    m_aKeys[slot] = 0;
    m_bNewestAlone = false;
    const bool alone = slotsHolding(id.getKey()) == 0;  // a key is never 0
    m_aSlots[slot].assign(id, data, size, projectHandle);
    m_aKeys[slot] = m_aSlots[slot].getObjectId().getKey();  // 0 when the copy failed
    m_bNewestAlone = alone && m_aKeys[slot] != 0;
}

uint32_t KS7StorageCacheC::entriesOfKey(uint32_t key) const {
    const uint32_t slots = slotsHolding(key);
    // Slot m_ulFirst becomes bit 0; bits past the count are slots without an entry.
    const uint32_t oldestFirst = ((slots >> m_ulFirst) | (slots << (CAPACITY - m_ulFirst))) & 0xFFu;
    return oldestFirst & ((1u << m_ulCount) - 1u);
}

const KS7StorageCacheEntryC* KS7StorageCacheC::scanFor(const ObjectIdC& id) const {
    ++g_counts.keyScans;
    for (uint32_t bits = entriesOfKey(id.getKey()); bits; bits &= bits - 1) {
        const KS7StorageCacheEntryC& e = entry(static_cast<uint32_t>(std::countr_zero(bits)));
        if (e.getObjectId() == id) return &e;
    }
    return nullptr;
}

const KS7StorageCacheEntryC* KS7StorageCacheC::scanForOr(const ObjectIdC& id, uint32_t otherClass) const {
    ++g_counts.keyScans;
    const KS7StorageCacheEntryC* other = nullptr;
    for (uint32_t bits = entriesOfKey(id.getKey()); bits; bits &= bits - 1) {
        const KS7StorageCacheEntryC& e = entry(static_cast<uint32_t>(std::countr_zero(bits)));
        const ObjectIdC& at = e.getObjectId();
        if (at.peekDbHandle() != id.peekDbHandle()) continue;
        if (at.getClassId() == id.getClassId()) return &e;
        if (!other && at.getClassId() == otherClass) other = &e;
    }
    return other;
}

uint16_t KS7StorageCacheC::count() const { return boost::numeric_cast<uint16_t>(m_ulCount); }

void KS7StorageCacheC::clear() {
    for (uint32_t i = 0; i < m_ulCount; ++i) m_aSlots[(m_ulFirst + i) % CAPACITY].release();
    m_aKeys.fill(0);
    m_ulFirst = 0;
    m_ulCount = 0;
    m_bNewestAlone = false;
}

}  // namespace ODM
