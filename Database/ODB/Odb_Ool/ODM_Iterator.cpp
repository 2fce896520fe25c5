/*
 * Walks a selection through an implementation object that the iterator owns. Moving and resetting
 * take the transaction mutex, check that an implementation is present, and pass the call on; a
 * move also needs a current element. Copying and assigning clone the implementation, so two
 * iterators never share one through these paths.
 */
#include "ODM_Iterator.h"

#include "ODM_ErrorSources.h"

namespace ODM {

// The public advance() tests not_done() first, which is false for an empty set, so its callers get
// 20010 and not this 30001.
void IteratorImplForEmptySetC::advance() {
    ODM_RAISE_FROM(D_ITERATOR, 30001, "IteratorImplForEmptySetC::advance()\n advance() was called on empty set!");
}
void IteratorImplForEmptySetC::stepBack() {
    ODM_RAISE_FROM(D_ITERATOR, 30001, "IteratorImplForEmptySetC::stepBack()\n stepBack() was called on empty set!");
}
void IteratorImplForEmptySetC::get_element(d_Ref_AnyC&) {
    ODM_RAISE_FROM(D_ITERATOR, 30001, "IteratorImplForEmptySetC::get_element()\n get_element() was called on empty set!");
}

d_Iterator_Ref_BaseC::d_Iterator_Ref_BaseC(const d_Iterator_Ref_BaseC& source) : API::ImplObjectC() {
    if (!source.m_poImpl) ODM_RAISE_FROM(D_ITERATOR, 20003, "Copy source is invalid. \n");
    m_poImpl = source.m_poImpl->clone();
}

void d_Iterator_Ref_BaseC::setImpl(IteratorImplI* impl) {
    // Takes ownership of impl. Without this test, setting the same pointer again would delete the
    // object and keep its dangling address.
    if (impl == m_poImpl) return;
    delete m_poImpl;
    m_poImpl = impl;
}

void d_Iterator_Ref_BaseC::checkValid(const char* function) const {
    if (!m_poImpl) ODM_RAISE_FROM(D_ITERATOR, 20009, function);
}

bool d_Iterator_Ref_BaseC::checkNotDone(const char* text) {
    if (!not_done()) ODM_RAISE_FROM(D_ITERATOR, 20010, text);
    return true;
}

void d_Iterator_Ref_BaseC::checkNotNull(const void* pointer, const char* text) {
    if (!pointer) ODM_RAISE_FROM(D_ITERATOR, 20003, text);
}

void d_Iterator_Ref_BaseC::reset(int32_t position) {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    checkValid("d_Iterator_Ref_BaseC::reset()\n");
    m_poImpl->reset(position);
}

bool d_Iterator_Ref_BaseC::not_done() {
    checkValid("d_Iterator_Ref_BaseC::not_done()\n");
    return m_poImpl->not_done();
}

void d_Iterator_Ref_BaseC::advance() {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    checkValid("");
    if (!not_done()) ODM_RAISE_FROM(D_ITERATOR, 20010, "End of forward iteration was already reached\n");
    m_poImpl->advance();
}

void d_Iterator_Ref_BaseC::stepBack() {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    checkValid("");
    // The same test serves both directions: once past the end, an iterator cannot step back until
    // reset(1) puts it on the last element.
    if (!not_done()) ODM_RAISE_FROM(D_ITERATOR, 20010, "End of backward iteration was already reached\n");
    m_poImpl->stepBack();
}

d_Iterator_Ref_BaseC& d_Iterator_Ref_BaseC::operator=(const d_Iterator_Ref_BaseC& source) {
    if (&source == this) return *this;
    if (!source.m_poImpl)
        ODM_RAISE_FROM(D_ITERATOR, 20003, "d_Iterator_Ref_BaseC::operator=()\nCopy source is invalid. \n");
    // Cloned before the old implementation is deleted, so a clone that throws leaves this iterator
    // as it was.
    IteratorImplI* c = source.m_poImpl->clone();
    delete m_poImpl;
    m_poImpl = c;
    return *this;
}

}  // namespace ODM
