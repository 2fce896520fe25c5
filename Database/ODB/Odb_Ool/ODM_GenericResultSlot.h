// The generic result an entity owns: null until first requested, then owned by the entity,
// which is the set's observer.
//
// The owner binds the slot to itself (the object that is marked modified and the observer
// part that the set reports to) in each of its constructors; a copy of a slot holds a deep
// copy of the other's entries in a new set of 15000 bytes at most and must be bound again.
// Guarantees: the slot never points at a set that has been destroyed (a set deleted from
// outside is forgotten before the owner is marked, so a refused mark leaves no dangling
// pointer), and a set that the owner itself destroys has lost its observer first, so the
// owner's destruction or release never marks it modified.
#pragma once

#include <cstdint>

#include "ODM_GenericResult.h"
#include "ODM_Object.h"

namespace ODM {

class GenericResultSlotC {
public:
    static constexpr uint32_t COPY_MAX_SIZE = GenericResultC::DEFAULT_MAX_SIZE;

    GenericResultSlotC() = default;
    GenericResultSlotC(const GenericResultSlotC& o) : m_poSet(deepCopy(o.m_poSet)) {}
    // Replaces the held set by a deep copy of the other's (or none); keeps the binding.
    GenericResultSlotC& operator=(const GenericResultSlotC& o);
    ~GenericResultSlotC() { release(); }

    void bind(d_ObjectC* owner, GenericResultObserverI* observer) {
        m_poOwner = owner;
        m_poObserver = observer;
        if (m_poSet) m_poSet->setObserver(observer);
    }

    // The held set, or a new one (after marking the owner modified) of the result type and
    // maximum size.
    GenericResultC* getOrCreate(const char* resultType,
                                uint32_t maxSize = GenericResultC::DEFAULT_MAX_SIZE);
    GenericResultC* peek() const { return m_poSet; }
    // Marks the owner, deletes a different held set, takes the new one (or none).
    void set(GenericResultC* newSet);
    // Takes a set without marking (storage constructors).
    void take(GenericResultC* newSet) {
        if (newSet != m_poSet) release();
        m_poSet = newSet;
        if (m_poSet) m_poSet->setObserver(m_poObserver);
    }
    // For markClean: the next change inside the set tells the owner again.
    void resetOwnerTold() {
        if (m_poSet) m_poSet->resetOwnerTold();
    }
    // Deletes the held set (its observer cleared first) and leaves none.
    void release() {
        if (m_poSet) releaseSet();
    }
    // The owner's notifyGenericResult: event 0 marks the owner; event 1 for the held set
    // forgets it, then marks the owner.
    void notify(uint32_t event, GenericResultC* set);

    // Both without a set, or both with equal entries.
    bool operator==(const GenericResultSlotC& o) const;

    static GenericResultC* deepCopy(const GenericResultC* set);

private:
    void releaseSet();

    d_ObjectC* m_poOwner = nullptr;
    GenericResultObserverI* m_poObserver = nullptr;
    GenericResultC* m_poSet = nullptr;
};

// The generic-result members of an entity X whose attributes hold one result in the slot
// m_oResult, which X binds to itself (bindResult) in each of its constructors. X declares the
// owner its friend (the slot is one of X's attributes); sets of X hold at most MAX_SIZE bytes.
// An entity with rules of its own for a member declares that member itself.
template <class X, uint32_t MAX_SIZE = GenericResultC::DEFAULT_MAX_SIZE>
class GenericResultOwnerT : public GenericResultObserverI {
public:
    static constexpr uint32_t GENERIC_RESULT_MAX_SIZE = MAX_SIZE;

    // The held set, or a new one of the result type (the object marked modified first).
    GenericResultC* getGenericResult(const char* resultType) { return slot().getOrCreate(resultType, MAX_SIZE); }
    GenericResultC* peekGenericResult() const { return const_cast<GenericResultOwnerT*>(this)->slot().peek(); }
    // Marks, deletes a different held set and takes the new one (null: none).
    void setGenericResult(GenericResultC* set) { slot().set(set); }
    void releaseGenericResult() { slot().release(); }
    void notifyGenericResult(uint32_t event, GenericResultC* set) override { slot().notify(event, set); }

protected:
    void bindResult() { slot().bind(static_cast<X*>(this), this); }

private:
    GenericResultSlotC& slot() { return static_cast<X*>(this)->m_a.m_oResult; }
};

}  // namespace ODM
