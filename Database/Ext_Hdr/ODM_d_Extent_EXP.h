// Extents: the set of all stored objects of one entity class in one database, the object
// layer's only way to search. The extent asks the storage for a storage extent of the class
// at construction and forwards every operation to it; selections are handed to the caller's
// iterator, which owns them from then on.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Iterator.h"
#include "ODM_NamedMutex.h"
#include "ODM_SortCriterion.h"
#include "ODM_Storage.h"
#include "ODM_StorageHook.h"
#include "ODM_d_Ref.h"

namespace ODM {

// The storage side of an extent, held by d_Extent_BaseC and deleted through this virtual
// destructor. Selections come back as a raw IteratorImplI through an out pointer, single elements
// as untyped references; d_ExtentC adds the types.
class ExtentImplI {
public:
    virtual ~ExtentImplI() = default;
    virtual ExtentImplI* clone() = 0;
    virtual uint32_t cardinality() = 0;
    virtual bool is_empty() = 0;
    virtual void select(const AnySortCriterionC* criterion, IteratorImplI** result) = 0;
    virtual d_Ref_AnyC select_element(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                      StorageHookI* hook) = 0;
    virtual bool exists_element(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                StorageHookI* hook) = 0;
    virtual void select(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                        IteratorImplI** result, StorageHookI* hook) = 0;
    // An implementation that does not override this reports nothing found. d_ExtentC::find then
    // drops its clone and leaves the caller's iterator where it was.
    virtual bool find(IteratorImplI* /*iterator*/, const d_ObjectC* /*object*/,
                      const AnySortCriterionC* /*criterion*/, int32_t /*searchMode*/) {
        return false;
    }
    virtual uint32_t count(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                           StorageHookI* hook) = 0;
};

// The part of an extent that does not depend on the entity type. It owns m_poImpl but not the
// database, which the destructor leaves alone. As the destructor deletes m_poImpl, two extents
// must not share one, which is why copying is spelled out rather than left to the compiler.
class d_Extent_BaseC : public API::ImplObjectC {
public:
    d_Extent_BaseC(d_DatabaseC* database, bool flag, uint32_t classId);
    d_Extent_BaseC(const d_Extent_BaseC& source);
    d_Extent_BaseC& operator=(const d_Extent_BaseC& source);
    ~d_Extent_BaseC() override { delete m_poImpl; }

    uint32_t cardinality();
    bool is_empty();
    d_DatabaseC* getDatabase() const { return m_poDatabase; }
    bool getFlag() const { return m_ucFlag != 0; }
    ExtentImplI* getImpl() const { return m_poImpl; }

protected:
    // May be null; getRefByKey allows for that.
    d_DatabaseC* m_poDatabase;
    uint8_t m_ucFlag;
    ExtentImplI* m_poImpl = nullptr;
};

template <class T>
class d_ExtentC : public d_Extent_BaseC {
public:
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;
    // Stops the build as soon as d_ExtentC is instantiated for an entity without an extent.
    static_assert(EntityTraitsC<T>::hasExtent, "the entity has no extent");
    using IteratorT = d_IteratorC<d_RefC<T>>;

    d_ExtentC(d_DatabaseC* database, bool flag) : d_Extent_BaseC(database, flag, CLASS_ID) {}
    // The default is enough because this class adds no data; the base's copy operations deal with
    // m_poImpl.
    d_ExtentC(const d_ExtentC&) = default;
    d_ExtentC& operator=(const d_ExtentC&) = default;

    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::EXTENT, CLASS_ID);
    }

    // The guard lasts until the function returns, so the query and the hand-over both run under
    // the transaction mutex. If the query throws, setImpl is not reached and the iterator keeps
    // its earlier selection.
    void select(const SortCriterionC<T>* criterion, IteratorT& iterator) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        m_poImpl->select(criterion, &impl);
        iterator.setImpl(impl);
    }

    void select(const FilterC<T>* filter, const SortCriterionC<T>* criterion, IteratorT& iterator,
                StorageHookI* hook = nullptr) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        m_poImpl->select(filter, criterion, &impl, hook);
        iterator.setImpl(impl);
    }

    d_RefC<T> select_element(const FilterC<T>* filter, const SortCriterionC<T>* criterion,
                             StorageHookI* hook = nullptr) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        d_RefC<T> result;
        // The implementation returns an untyped reference; it is converted to the entity's type
        // while the mutex is still held.
        d_RefC<T> checked(m_poImpl->select_element(filter, criterion, hook));
        result = checked;
        return result;
    }

    bool exists_element(const FilterC<T>* filter, const SortCriterionC<T>* criterion,
                        StorageHookI* hook = nullptr) {
        return m_poImpl->exists_element(filter, criterion, hook);
    }

    uint32_t count(const FilterC<T>* filter, const SortCriterionC<T>* criterion,
                   StorageHookI* hook = nullptr) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        return m_poImpl->count(filter, criterion, hook);
    }

    // Moves the iterator to the given object, all or nothing: the search runs on a clone, and the
    // iterator receives it only on success. Both argument checks come before the clone is made, so
    // their errors leave nothing to free.
    bool find(IteratorT& iterator, const T* object, const SortCriterionC<T>* criterion,
              int32_t searchMode, const SortCriterionC<T>* second = nullptr) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        if (!criterion) ODM_RAISE_FROM(D_EXTENT_EXP, 20003, "");
        if (!iterator.getImpl()) ODM_RAISE_FROM(D_EXTENT_EXP, 20009, "");
        IteratorImplI* clone = iterator.getImpl()->clone();
        bool found = false;
        try {
            found = m_poImpl->find(clone, object, criterion, searchMode);
            // A second pass is needed only if the second criterion orders differently. It takes
            // the object the first pass stopped at and looks for it again under the second order,
            // with mode 6 instead of the caller's searchMode. If that pass fails, the whole search
            // counts as failed.
            if (found && second && second != criterion && !sameOrder(*second, *criterion)) {
                d_RefC<T> current;
                clone->get_element(current);
                T* o = current.is_null() ? nullptr : current.ptr();
                found = o ? m_poImpl->find(clone, o, second, 6) : false;
            }
        } catch (...) {
            delete clone;
            throw;
        }
        // Exactly one owner remains: the iterator takes the clone over, or it is deleted here.
        if (found) iterator.setImpl(clone);
        else delete clone;
        return found;
    }

    // Builds the reference from handle, class id and key without asking m_poImpl, so a result does
    // not prove that such an object is stored.
    d_RefC<T> getRefByKey(uint32_t key) const {
        DbHandleC* h = m_poDatabase ? m_poDatabase->getDbHandle() : nullptr;
        d_RefC<T> result(d_Ref_AnyC(ObjectIdC(h, CLASS_ID, key)));
        // Gives back the handle obtained from getDbHandle, after the reference has been built from
        // it.
        if (h) h->release();
        return result;
    }
};

// Returns null when no extent factory is found for the class id, so callers must check the result.
inline API::BaseC* createExtentWrapper(uint32_t classId, d_Extent_BaseC* extent) {
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::EXTENT, classId);
    return f ? f(extent) : nullptr;
}
inline API::BaseC* createIteratorWrapper(uint32_t classId, d_Iterator_Ref_BaseC* iterator) {
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::ITERATOR, classId);
    return f ? f(iterator) : nullptr;
}

}  // namespace ODM
