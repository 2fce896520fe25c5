// Iterators: a light object that owns one iterator implementation made by the storage and
// walks a selection one reference at a time. The typed form hands out d_RefC<T>.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbError.h"
#include "ODM_NamedMutex.h"
#include "ODM_d_Ref.h"

namespace ODM {

class IteratorImplI {
public:
    virtual ~IteratorImplI() = default;
    virtual IteratorImplI* clone() = 0;
    // 1: the last element of the iteration order; anything else: the first.
    virtual void reset(int32_t position) = 0;
    virtual bool not_done() = 0;
    virtual void advance() = 0;
    virtual void stepBack() = 0;
    // Sets the reference to the current element; leaves it alone when not on one.
    virtual void get_element(d_Ref_AnyC& element) = 0;
};

// The implementation over a selection known to be empty.
class IteratorImplForEmptySetC : public IteratorImplI {
public:
    IteratorImplI* clone() override { return new IteratorImplForEmptySetC(); }
    void reset(int32_t) override {}
    bool not_done() override { return false; }
    void advance() override;
    void stepBack() override;
    void get_element(d_Ref_AnyC&) override;
};

class d_Iterator_Ref_BaseC : public API::ImplObjectC {
public:
    d_Iterator_Ref_BaseC() = default;
    d_Iterator_Ref_BaseC(const d_Iterator_Ref_BaseC& source);
    ~d_Iterator_Ref_BaseC() override { delete m_poImpl; }

    virtual void reset(int32_t position = 0);
    virtual bool not_done();
    virtual void advance();
    virtual void stepBack();
    virtual d_Iterator_Ref_BaseC& operator=(const d_Iterator_Ref_BaseC& source);

    void setImpl(IteratorImplI* impl);
    IteratorImplI* getImpl() const { return m_poImpl; }

    void checkValid(const char* function) const;
    bool checkNotDone(const char* text);
    static void checkNotNull(const void* pointer, const char* text);

protected:
    IteratorImplI* m_poImpl = nullptr;
};

template <class R>
class d_IteratorC : public d_Iterator_Ref_BaseC {
public:
    using T = typename R::element_type;
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;
    static_assert(EntityTraitsC<T>::hasIterator, "the entity has no iterator");

    d_IteratorC() = default;
    d_IteratorC(const d_IteratorC& source) : d_Iterator_Ref_BaseC() {
        checkNotNull(source.m_poImpl, "d_IteratorC<T>::d_IteratorC(const d_IteratorC<T>&)\nCopy source is invalid.\n");
        setImpl(source.m_poImpl->clone());
    }
    d_IteratorC& operator=(const d_IteratorC& source) {
        if (&source == this) return *this;
        checkNotNull(source.m_poImpl, "d_IteratorC<T>::operator=()\nCopy source is invalid. \n");
        setImpl(source.m_poImpl->clone());
        return *this;
    }
    using d_Iterator_Ref_BaseC::operator=;

    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::ITERATOR, CLASS_ID);
    }

    d_RefC<T> get_element() {
        d_RefC<T> result;
        checkValid("d_IteratorC<T>::get_element()\n");
        checkNotDone("d_IteratorC<T>::get_element()\nThere's no element at current iterator position\n");
        m_poImpl->get_element(result);
        return result;
    }

    bool next(d_RefC<T>& element) {
        checkValid("d_IteratorC<T>::next\n");
        if (!not_done()) return false;
        element = get_element();
        advance();
        return true;
    }
};

}  // namespace ODM
