// Object identity: the database handle record and the object id.
//
// An ObjectIdC is (database handle, class id, primary key); it is null when the key is 0.
// Every id that holds a handle raises the handle's use count and lowers it again when it lets
// go (never below 0). The database registry removes records whose count is 0. The count is
// 32-bit: a job of more than 65535 loaded objects holds more ids than 16 bits can count, and a
// count that stopped there would reach 0, and free the handle, while ids still held it.
#pragma once

#include <cstdint>
#include <string>

namespace ODM {

class DbHandleC {
public:
    enum StateT : int32_t { STATE_CLOSED = 0, STATE_OPEN = 1, STATE_GONE = 2 };

    DbHandleC(uintptr_t key, uint16_t id, const std::string& name)
        : m_uKey(key), m_usId(id), m_strName(name) {}

    // The count stops at UINT32_MAX and at 0; the carry of the add, and of a compare with 1,
    // tell, so that each of the many counts an id makes is one test fewer.
    void addRef() {
        uint32_t n;
        if (__builtin_add_overflow(m_ulUseCount, 1u, &n)) n = UINT32_MAX;
        m_ulUseCount = n;
    }
    void release() { m_ulUseCount -= m_ulUseCount != 0; }

    uintptr_t getKey() const { return m_uKey; }
    uint16_t getId() const { return m_usId; }
    uint32_t getUseCount() const { return m_ulUseCount; }
    const std::string& getName() const { return m_strName; }
    int32_t getState() const { return m_lState; }
    bool isGone() const { return m_lState == STATE_GONE; }
    // State 2 clears the key; a record whose key is 0 is always gone.
    void setState(int32_t s) {
        m_lState = s;
        if (s == STATE_GONE) m_uKey = 0;
    }

private:
    uintptr_t m_uKey;  // the address of the d_DatabaseC, 0 once it is gone
    uint16_t m_usId;
    uint32_t m_ulUseCount = 0;
    std::string m_strName;
    int32_t m_lState = STATE_CLOSED;
};

// A handle is present when it is non-null and not released (gone).
inline bool isPresentHandle(const DbHandleC* h) { return h && !h->isGone(); }

class ObjectIdC {
public:
    ObjectIdC() = default;
    ObjectIdC(DbHandleC* handle, uint32_t classId, uint32_t key)
        : m_poHandle(handle), m_ulClassId(classId), m_ulKey(key) {
        if (m_poHandle) m_poHandle->addRef();
    }
    ObjectIdC(const ObjectIdC& o) : ObjectIdC(o.m_poHandle, o.m_ulClassId, o.m_ulKey) {}
    // A move hands the counted use of the handle over; the source is left null.
    ObjectIdC(ObjectIdC&& o) noexcept : m_poHandle(o.m_poHandle), m_ulClassId(o.m_ulClassId), m_ulKey(o.m_ulKey) {
        o.m_poHandle = nullptr;
        o.m_ulClassId = 0;
        o.m_ulKey = 0;
    }
    ObjectIdC& operator=(const ObjectIdC& o) {
        assign(o.m_poHandle, o.m_ulClassId, o.m_ulKey);
        return *this;
    }
    // Becomes the id (handle, classId, key): the same handle keeps its count (the next id of
    // a walk, a copy of itself).
    void assign(DbHandleC* handle, uint32_t classId, uint32_t key) {
        if (handle != m_poHandle) {
            if (handle) handle->addRef();
            if (m_poHandle) m_poHandle->release();
            m_poHandle = handle;
        }
        m_ulClassId = classId;
        m_ulKey = key;
    }
    // assign for an id that holds no handle (a new or cleared one): only the new handle is
    // counted, with nothing to compare or let go.
    void assignToNull(DbHandleC* handle, uint32_t classId, uint32_t key) {
        if (handle) handle->addRef();
        m_poHandle = handle;
        m_ulClassId = classId;
        m_ulKey = key;
    }
    ObjectIdC& operator=(ObjectIdC&& o) noexcept {
        if (this != &o) {
            if (m_poHandle) m_poHandle->release();
            m_poHandle = o.m_poHandle;
            m_ulClassId = o.m_ulClassId;
            m_ulKey = o.m_ulKey;
            o.m_poHandle = nullptr;
            o.m_ulClassId = 0;
            o.m_ulKey = 0;
        }
        return *this;
    }
    ~ObjectIdC() {
        if (m_poHandle) m_poHandle->release();
    }

    bool isNull() const { return m_ulKey == 0; }
    bool hasNoDatabase() const { return m_poHandle == nullptr; }
    bool sameDatabase(const ObjectIdC& o) const {
        return !m_poHandle || !o.m_poHandle || m_poHandle == o.m_poHandle;
    }
    bool isOfClass(uint32_t classId) const { return m_ulClassId == classId; }
    void clear() {
        if (m_poHandle) m_poHandle->release();
        m_poHandle = nullptr;
        m_ulClassId = 0;
        m_ulKey = 0;
    }

    uint32_t getClassId() const { return m_ulClassId; }
    uint32_t getKey() const { return m_ulKey; }
    void setKey(uint32_t k) { m_ulKey = k; }
    // The handle without raising its count.
    DbHandleC* peekDbHandle() const { return m_poHandle; }
    // A copy of the handle pointer with the use count raised; the caller lowers it.
    DbHandleC* getDbHandle() const {
        if (m_poHandle) m_poHandle->addRef();
        return m_poHandle;
    }

    bool operator==(const ObjectIdC& o) const {
        return m_ulKey == o.m_ulKey && m_ulClassId == o.m_ulClassId && m_poHandle == o.m_poHandle;
    }
    bool operator!=(const ObjectIdC& o) const { return !(*this == o); }
    // Handle as an unsigned number, then class id signed, then key unsigned.
    bool operator<(const ObjectIdC& o) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(m_poHandle);
        const uintptr_t b = reinterpret_cast<uintptr_t>(o.m_poHandle);
        if (a != b) return a < b;
        const int32_t ca = static_cast<int32_t>(m_ulClassId), cb = static_cast<int32_t>(o.m_ulClassId);
        if (ca != cb) return ca < cb;
        return m_ulKey < o.m_ulKey;
    }

private:
    DbHandleC* m_poHandle = nullptr;
    uint32_t m_ulClassId = 0;
    uint32_t m_ulKey = 0;
};

// Greatest id first: the order of the transaction's maps.
struct ObjectIdGreaterT {
    bool operator()(const ObjectIdC& a, const ObjectIdC& b) const { return b < a; }
};

// The hash of an id for the hashed maps of ids: handle, class and key, as operator== sees them.
struct ObjectIdHashT {
    size_t operator()(const ObjectIdC& id) const {
        const uint64_t handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id.peekDbHandle()));
        const uint64_t value = (uint64_t(id.getClassId()) << 32 | id.getKey()) ^ (handle * 0x9E3779B97F4A7C15ull);
        return static_cast<size_t>((value ^ (value >> 29)) * 0xBF58476D1CE4E5B9ull);
    }
};

// A counted hold on a handle (raised on construction, lowered on destruction).
class DbHandleHoldC {
public:
    DbHandleHoldC() = default;
    explicit DbHandleHoldC(DbHandleC* h, bool alreadyCounted = false) : m_poHandle(h) {
        if (h && !alreadyCounted) h->addRef();
    }
    DbHandleHoldC(const DbHandleHoldC& o) : DbHandleHoldC(o.m_poHandle) {}
    DbHandleHoldC& operator=(const DbHandleHoldC& o) {
        reset(o.m_poHandle);
        return *this;
    }
    ~DbHandleHoldC() { if (m_poHandle) m_poHandle->release(); }
    void reset(DbHandleC* h = nullptr) {
        if (h) h->addRef();
        if (m_poHandle) m_poHandle->release();
        m_poHandle = h;
    }
    DbHandleC* get() const { return m_poHandle; }

private:
    DbHandleC* m_poHandle = nullptr;
};

}  // namespace ODM
