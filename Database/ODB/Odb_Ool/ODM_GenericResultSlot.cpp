/*
 * Manages the single set an owner holds: creating, replacing, copying and deleting it, and passing
 * its change reports on as modification marks. Marks come before a set is created or replaced, but
 * after the pointer is dropped when the set was destroyed elsewhere.
 */
#include "ODM_GenericResultSlot.h"

namespace ODM {

GenericResultC* GenericResultSlotC::deepCopy(const GenericResultC* set) {
    if (!set) return nullptr;
    GenericResultC walk(*set);  // the entry walk moves a cursor
    auto* copy = new GenericResultC(set->getResultType(), COPY_MAX_SIZE);
    try {
        // Set before the entries, so that copied references are checked against the source's
        // handle. Entries beyond COPY_MAX_SIZE raise an error, and the partial copy is deleted.
        copy->setDbHandle(set->peekDbHandle());
        char key[GenericResultC::MAX_KEY_NAME_SIZE + 1] = {};
        VariantC value;
        for (bool more = walk.getFirstVariant(key, value); more; more = walk.getNextVariant(key, value))
            copy->setVariantInternal(key, value);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

GenericResultSlotC& GenericResultSlotC::operator=(const GenericResultSlotC& o) {
    if (this == &o) return *this;
    // Copied before the release: if copying raises, the old set stays in place. The owner is not
    // marked here.
    GenericResultC* copy = deepCopy(o.m_poSet);
    release();
    m_poSet = copy;
    if (m_poSet) m_poSet->setObserver(m_poObserver);
    return *this;
}

GenericResultC* GenericResultSlotC::getOrCreate(const char* resultType, uint32_t maxSize) {
    if (m_poSet) return m_poSet;
    // If the mark raises, no set has been created yet.
    if (m_poOwner) m_poOwner->mark_modified();
    m_poSet = new GenericResultC(resultType, maxSize);
    m_poSet->setObserver(m_poObserver);
    return m_poSet;
}

void GenericResultSlotC::set(GenericResultC* newSet) {
    if (m_poOwner) m_poOwner->mark_modified();
    if (newSet != m_poSet) release();
    take(newSet);
}

void GenericResultSlotC::releaseSet() {
    GenericResultC* s = m_poSet;
    m_poSet = nullptr;
    // Without an observer the destructor sends no DESTROYED event, so this deletion does not mark
    // the owner.
    s->setObserver(nullptr);
    delete s;
}

void GenericResultSlotC::notify(uint32_t event, GenericResultC* set) {
    if (event == GenericResultObserverI::ABOUT_TO_CHANGE) {
        if (m_poOwner) m_poOwner->mark_modified();
    } else if (event == GenericResultObserverI::DESTROYED && set && set == m_poSet) {
        // Forget first: the mark may raise (a clean owner outside a transaction), and the
        // set is gone either way.
        m_poSet = nullptr;
        if (m_poOwner) m_poOwner->mark_modified();
    }
}

bool GenericResultSlotC::operator==(const GenericResultSlotC& o) const {
    if (!m_poSet || !o.m_poSet) return m_poSet == o.m_poSet;
    return m_poSet->isEqual(*o.m_poSet);
}

}  // namespace ODM
