// Intrusive reference counting of the library's shared objects.
//
// An object made with the class's own allocation (new T) is heap-owned and is deleted when
// its last reference goes; an object on the stack, a member or an array element is never
// deleted by Release, however its count moves. Heap ownership is decided from the address:
// the class allocation records the block it hands out, and the constructor marks the object
// heap-owned only when the object lies inside such a pending block. A failed allocation
// records nothing, and a temporary built while the new-expression's arguments are evaluated
// lies outside the block, so neither can mark an unrelated object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace GMP {

class RefCountC {
public:
    RefCountC();
    // A copy is a new object: count 0, heap ownership by its own address.
    RefCountC(const RefCountC&);
    RefCountC& operator=(const RefCountC&) { return *this; }
    virtual ~RefCountC() = default;

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, std::size_t) noexcept;

    uint32_t AddRef();
    uint32_t Release();

    uint32_t GetRefCount() const { return m_ulRefCount; }
    bool IsHeapOwned() const { return m_bHeap != 0; }

    // Number of class allocations whose object has not been constructed yet (this thread).
    static uint32_t GetPendingHeapCount();

protected:
    uint32_t m_ulReserved = 0;
    uint32_t m_ulRefCount = 0;
    uint8_t m_bHeap = 0;

private:
    void ClaimHeapBlock();
};

// Owns one reference to its target (or holds null).
template <class T>
class RefPtrC {
public:
    RefPtrC() noexcept = default;
    RefPtrC(std::nullptr_t) noexcept {}
    RefPtrC(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    RefPtrC(const RefPtrC& o) : RefPtrC(o.m_p) {}
    RefPtrC(RefPtrC&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }

    // From another reference-counted type: an up-cast when it converts, otherwise a checked
    // run-time down-cast (null when the object is not a T).
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T> && std::is_base_of_v<RefCountC, U>>>
    RefPtrC(U* p) : m_p(Cast(p)) {
        if (m_p) m_p->AddRef();
    }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T> && std::is_base_of_v<RefCountC, U>>>
    RefPtrC(const RefPtrC<U>& o) : RefPtrC(o.Get()) {}

    ~RefPtrC() { Reset(); }

    RefPtrC& operator=(const RefPtrC& o) {
        Attach(o.m_p);
        return *this;
    }
    RefPtrC& operator=(RefPtrC&& o) noexcept {
        if (this != &o) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    RefPtrC& operator=(T* p) {
        Attach(p);
        return *this;
    }

    // Takes a reference on the new target before releasing the old one, so assigning the
    // current target (even its only reference) keeps it alive.
    void Attach(T* p) {
        if (p) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
    }
    void Reset() {
        T* old = m_p;
        m_p = nullptr;
        if (old) old->Release();
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RefPtrC& o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    template <class U>
    static T* Cast(U* p) {
        if constexpr (std::is_convertible_v<U*, T*>)
            return p;
        else
            return dynamic_cast<T*>(p);
    }
    T* m_p = nullptr;
};

}  // namespace GMP
