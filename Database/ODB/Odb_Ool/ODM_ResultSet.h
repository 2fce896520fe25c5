// Result sets: the stored children of one owner object, asked anew from the storage on every
// operation (an extent of the child class, a parent filter on the owner, a sort criterion).
// A set of an owner that has no key, no database or no open database is empty.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Iterator.h"
#include "ODM_SortCriterion.h"
#include "ODM_WrapperFactory.h"
#include "ODM_d_Extent_EXP.h"
#include "ODM_d_Ref.h"

namespace ODM {

// Drops the public wrapper of a set (owners do so when they are released).
inline void dropSetWrapper(API::ImplObjectC& set) {
    if (API::BaseC* w = set.owner) {
        set.DetachOwner();
        delete w;
    }
}

class ResultSet_BaseC : public API::ImplObjectC {
public:
    explicit ResultSet_BaseC(d_ObjectC* owner) : m_poOwner(owner) {}
    ResultSet_BaseC(const ResultSet_BaseC& o) : API::ImplObjectC(), m_poOwner(o.m_poOwner) {}
    ResultSet_BaseC& operator=(const ResultSet_BaseC& o) {
        m_poOwner = o.m_poOwner;
        return *this;
    }
    ~ResultSet_BaseC() override = default;

    // The registry id of the owner's database, or 0 (no key, no handle, released handle).
    uint32_t getDatabaseId() const {
        if (!m_poOwner) return 0;
        const ObjectIdC& id = m_poOwner->peekOid();
        DbHandleC* h = id.peekDbHandle();
        if (id.isNull() || !isPresentHandle(h)) return 0;
        return h->getId();
    }
    d_ObjectC* getOwner() const { return m_poOwner; }
    // For owners that hold their set by value and stay its owner through copies.
    void setOwner(d_ObjectC* owner) { m_poOwner = owner; }

protected:
    // The owner's database when it is open; null otherwise (the set is then empty).
    d_DatabaseC* openDatabase() const {
        if (getDatabaseId() == 0) return nullptr;
        DbHandleC* h = m_poOwner->peekOid().peekDbHandle();
        if (h->getState() != DbHandleC::STATE_OPEN || h->getKey() == 0) return nullptr;
        return reinterpret_cast<d_DatabaseC*>(h->getKey());
    }

    d_ObjectC* m_poOwner;
};

// The parent filter of a set whose children refer to the owner through a d_RefC<Owner>.
template <class Owner, class ParentFilter>
struct RefParentMakerT {
    ParentFilter make(d_ObjectC* owner) const { return ParentFilter(d_RefC<Owner>(static_cast<Owner*>(owner))); }
};

// The children of class Child of one owner: Maker builds the parent filter on the owner
// (and may carry what the filter needs beside it, such as the owner's parent kind);
// OwnKind is the set's own sort kind (direction 0); WrapId the public wrapper's core id.
template <class Child, class Maker, uint32_t OwnKind, uint32_t WrapId>
class ChildSetC : public ResultSet_BaseC {
public:
    using IteratorT = d_IteratorC<d_RefC<Child>>;
    using ListT = EntityFilterListC<Child>;

    explicit ChildSetC(d_ObjectC* owner, Maker maker = Maker()) : ResultSet_BaseC(owner), m_oMaker(maker) {}
    ChildSetC(const ChildSetC&) = default;
    ChildSetC& operator=(const ChildSetC&) = default;

    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::CORE, WrapId); }

    void select(const SortCriterionC<Child>* criterion, IteratorT& iterator) {
        d_DatabaseC* db = openDatabase();
        if (!db) {
            iterator.setImpl(new IteratorImplForEmptySetC());
            return;
        }
        d_ExtentC<Child> extent(db, true);
        auto parent = m_oMaker.make(m_poOwner);
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        extent.getImpl()->select(&parent, criterion, &impl, nullptr);
        iterator.setImpl(impl);
    }

    void select(const FilterC<Child>* further, const SortCriterionC<Child>* criterion, IteratorT& iterator) {
        d_DatabaseC* db = openDatabase();
        if (!db) {
            iterator.setImpl(new IteratorImplForEmptySetC());
            return;
        }
        d_ExtentC<Child> extent(db, true);
        auto parent = m_oMaker.make(m_poOwner);
        ListT list(false);
        list.appendFilter(&parent);
        if (further) list.appendFilter(const_cast<FilterC<Child>*>(further));
        const SortCriterionC<Child> own(0, ownKind());
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        extent.getImpl()->select(&list, criterion ? criterion : &own, &impl, nullptr);
        iterator.setImpl(impl);
    }

    uint32_t count(const FilterC<Child>* further) {
        d_DatabaseC* db = openDatabase();
        if (!db) return 0;
        d_ExtentC<Child> extent(db, true);
        auto parent = m_oMaker.make(m_poOwner);
        ListT list(false);
        list.appendFilter(&parent);
        if (further) list.appendFilter(const_cast<FilterC<Child>*>(further));
        const SortCriterionC<Child> own(0, ownKind());
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        return extent.getImpl()->count(&list, &own, nullptr);
    }
    uint32_t count() { return count(nullptr); }

    bool isEmpty() {
        if (!openDatabase()) return true;
        const SortCriterionC<Child> own(0, ownKind());
        IteratorT it;
        select(&own, it);
        return !it.not_done();
    }

protected:
    // The set's own sort kind: the maker's when it names one (it may depend on the set).
    uint32_t ownKind() const {
        if constexpr (requires { m_oMaker.ownKind(); }) return m_oMaker.ownKind();
        else return OwnKind;
    }
    Maker m_oMaker;
};

// The children of class Child of an owner of class Owner, found by a ParentFilter built on
// a d_RefC<Owner>.
template <class Child, class Owner, class ParentFilter, uint32_t OwnKind, uint32_t WrapId>
using ChildResultSetC = ChildSetC<Child, RefParentMakerT<Owner, ParentFilter>, OwnKind, WrapId>;

}  // namespace ODM
