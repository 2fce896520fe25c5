// Subjects and observers: a subject notifies its attached observers in attachment order.
// The subject never owns its observers. An observer destroyed while attached detaches
// itself, so a subject never calls a destroyed observer.
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <atomic>
#include <cstdint>
#include <list>

namespace BSS::TSK {

class SubjectC;
class GroupObserverI;

class ObserverC {
public:
    ObserverC() = default;
    ObserverC(const ObserverC&) = delete;
    ObserverC& operator=(const ObserverC&) = delete;
    virtual ~ObserverC();
    virtual void Notify(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual bool isSynchron() const { return false; }

    SubjectC* GetSubject() const { return m_pSubject.load(std::memory_order_acquire); }

private:
    friend class SubjectC;
    std::atomic<SubjectC*> m_pSubject{nullptr};
};

// An observer that belongs to a group.
class GroupableObserverI {
public:
    virtual ~GroupableObserverI() = default;
    virtual GroupObserverI* GetGroup() = 0;
};

// A group of observers attached to a subject as one (nothing in the system implements it).
class GroupObserverI {
public:
    virtual ~GroupObserverI() = default;
    virtual void Add(ObserverC* observer) = 0;
    // isEmpty tells whether the group has no members left.
    virtual void Remove(ObserverC* observer, bool& isEmpty) = 0;
    virtual void OnSubjectDestroyed() = 0;
};

class SubjectC {
public:
    static constexpr uint32_t SP_SynchronObserverAllowed = 1;
    static constexpr uint32_t SP_SynchronObserverNeeded = 4;

    // SP_SynchronObserverNeeded implies SP_SynchronObserverAllowed.
    explicit SubjectC(uint32_t flags = 0);
    SubjectC(const SubjectC&) = delete;
    SubjectC& operator=(const SubjectC&) = delete;
    // Clears m_pSubject of every attached observer and tells attached groups.
    virtual ~SubjectC();

    virtual void Attach(ObserverC* observer);
    virtual void Detach(ObserverC* observer);
    void Notify(uint32_t a, uint32_t b, uint32_t c);

    uint32_t GetPropertyFlags() const { return m_ulSubjectPropertyFlags; }
    size_t ObserverCount();
    bool IsAttached(const ObserverC* observer);

private:
    std::list<ObserverC*> m_observers;
    // Every observer whose m_pSubject names this subject, grouped members included.
    std::list<ObserverC*> m_claimed;
    CriticalSectionC m_lock;
    uint32_t m_ulSubjectPropertyFlags;
};

}  // namespace BSS::TSK
