// Reference wrappers: DbRefAnyC over any persistent reference, and DbRefT, the template of
// every typed reference Db<E>RefC over a d_RefC<E>.
//
// A reference wrapper owns its object-layer reference. Dereferencing a typed reference
// resolves it through the calling task's transaction and answers the wrapper that the object
// owns (made on first request): the caller never deletes it.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbApiTable.h"
#include "ODM_DbError.h"
#include "ODM_Object.h"
#include "ODM_d_Ref.h"

namespace ODM {

class DbObjectC;

// The GetImpl error of every wrapper: 20003 with the frame's extra text and the wrapper's
// source name.
[[noreturn]] void raiseGetImplError(const char* source, uint32_t line);

// The implementation as T, the GetImpl of every wrapper: 20003 when it is missing or of
// another class.
template <class T>
T* checkedImpl(API::ImplObjectC* impl, const char* source, uint32_t line) {
    auto* typed = downcast<T>(impl);
    if (!typed) raiseGetImplError(source, line);
    return typed;
}

// The implementation of a wrapper as a T that it derives from, checked once while the
// wrapper keeps it. The wrapper's SetImpl forgets it: another implementation, even one at
// the address of the first (which may have been freed since), is checked at its first use.
template <class T>
class CheckedImplT {
public:
    CheckedImplT() = default;
    CheckedImplT(const CheckedImplT&) {}  // a copy checks its own implementation
    CheckedImplT& operator=(const CheckedImplT&) { return *this; }

    T* get(API::ImplObjectC* impl, const char* source, uint32_t line) const {
        if (impl && impl == m_poImpl) return m_poTyped;
        T* typed = checkedImpl<T>(impl, source, line);
        m_poImpl = impl;
        m_poTyped = typed;
        return typed;
    }
    void forget() {
        m_poImpl = nullptr;
        m_poTyped = nullptr;
    }

private:
    mutable API::ImplObjectC* m_poImpl = nullptr;
    mutable T* m_poTyped = nullptr;
};

// Fills the factory registry with every wrapper factory of the API; idempotent and safe from
// any thread. Every frame root's constructor calls it, so any program that makes a wrapper
// finds the factories.
void ensureApiWrappersRegistered();

class DbRefAnyC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbRefAny";

    DbRefAnyC();
    DbRefAnyC(const DbRefAnyC& other);
    // A reference to the object; null for null or for a wrapper without implementation.
    explicit DbRefAnyC(DbObjectC* object);
    // Wraps the reference without copying it.
    explicit DbRefAnyC(d_Ref_AnyC* impl);
    ~DbRefAnyC() override = default;

    DbRefAnyC& operator=(const DbRefAnyC& other);

    void clear();
    uint32_t getObjectKey() const;
    void delete_object();
    bool is_null() const;
    // Whether the reference names an object that its database holds: only "not found"
    // (30002) is an answer; every other error of the resolution reaches the caller.
    bool isResolvable() const;

    // The implementation as a reference: the one this wrapper was made with without a
    // check (its type is known), any other the checked way (20003).
    d_Ref_AnyC* GetImpl() const {
        if (impl && impl == m_ownRef) return m_ownRef;
        return checkedImpl<d_Ref_AnyC>(impl, SOURCE, __LINE__);
    }
    // Another implementation is checked at every use, even one at the address of the first
    // (which may have been freed since).
    void SetImpl(API::ImplObjectC* p) override {
        if (p != impl) m_ownRef = nullptr;
        API::BaseC::SetImpl(p);
    }

protected:
    // The resolved object; 20014 when the reference names none.
    d_ObjectC* resolveOr20014() const;

    // Takes the reference the wrapper made or was given as its own.
    void own(d_Ref_AnyC* ref) { m_ownRef = ref; }
    d_Ref_AnyC* m_ownRef = nullptr;   // the reference the wrapper made or was given, while it is impl
};

// Typed reference Self over d_RefC<Obj>, dereferencing to Wrapper (which may stay an
// incomplete class until a dereference is compiled).
template <class Self, class Obj, class Wrapper>
class DbRefT : public DbRefAnyC {
public:
    using ObjectT = Obj;
    using WrapperT = Wrapper;
    using RefT = d_RefC<Obj>;
    static constexpr uint32_t CLASS_ID = RefT::CLASS_ID;

    // Every constructor hands a RefT to the base, which takes it as its own.
    DbRefT() : DbRefAnyC(static_cast<d_Ref_AnyC*>(new RefT())) {}
    DbRefT(const DbRefT& other) : DbRefAnyC(static_cast<d_Ref_AnyC*>(copyOf(other))) {}
    // Checks nothing beyond the wrapper's own GetImpl.
    explicit DbRefT(Wrapper* object) : DbRefAnyC(static_cast<d_Ref_AnyC*>(refTo(object))) {}
    // 20005 when the untyped reference names another class; nothing is left behind.
    explicit DbRefT(const DbRefAnyC& other)
        : DbRefAnyC(static_cast<d_Ref_AnyC*>(checkedCopyOf(other))) {}
    explicit DbRefT(RefT* impl) : DbRefAnyC(static_cast<d_Ref_AnyC*>(impl)) {}

    Self& operator=(const Self& other) {
        DbRefAnyC::operator=(other);
        return self();
    }
    // Null clears; an object of another class raises 20005 and leaves the reference as it was.
    Self& operator=(Wrapper* object) {
        d_Ref_AnyC* ref = DbRefAnyC::GetImpl();
        if (!object) ref->clear();
        else ref->set(object->GetImpl(), CLASS_ID);
        return self();
    }

    // The object's wrapper. 20047 outside a transaction, 20013 for another database's
    // object, 20014 when the reference names no object.
    Wrapper* operator->() const { return wrapperOf(resolveOr20014()); }

    // The rows whose objects may be absent: as operator->, but null for a reference that
    // resolves to no object.
    Wrapper* ptr() const
        requires(apiEntityRow(CLASS_ID).hasPtr)
    {
        d_ObjectC* object = DbRefAnyC::GetImpl()->ptr();
        return object ? wrapperOf(object) : nullptr;
    }

    // The typed reference for code that needs one: 20003 when the implementation is not one.
    const RefT& requireImpl() const {
        const RefT* ref = GetImpl();
        if (!ref) raiseGetImplError(SOURCE, __LINE__);
        return *ref;
    }

    // Unchecked: null when the implementation is not a d_RefC<Obj>. The typed reference the
    // wrapper made needs no cast.
    RefT* GetImpl() const {
        if (impl && impl == m_ownRef) return static_cast<RefT*>(m_ownRef);   // made as a RefT
        return downcast<RefT>(impl);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    // The object's own wrapper; an object of another class raises 20005.
    static Wrapper* wrapperOf(d_ObjectC* object) {
        Obj* typed = downcast<Obj>(object);
        if (!typed) raiseError(20005, "", "", Wrapper::SOURCE, __LINE__);
        Wrapper* w = downcast<Wrapper>(typed->GetApiObject());
        if (!w) w = new Wrapper(typed);  // no factory registered: the object takes this one
        return w;
    }
    static RefT* copyOf(const DbRefAnyC& other) {
        const d_Ref_AnyC& source = *other.GetImpl();
        RefT* ref = new RefT();
        static_cast<d_Ref_AnyC&>(*ref) = source;
        return ref;
    }
    static RefT* checkedCopyOf(const DbRefAnyC& other) {
        const d_Ref_AnyC& source = *other.GetImpl();
        source.checkClass(CLASS_ID);
        return copyOf(other);
    }
    static RefT* refTo(Wrapper* object) {
        if (!object) return new RefT();
        return new RefT(object->GetImpl());
    }
};

}  // namespace ODM
