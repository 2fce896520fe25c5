/*
 * Connects subjects with the observers they notify, in both directions: a subject lists whom to
 * call, and an observer holds an atomic pointer to the subject that claims it. Attach puts an
 * observer, or the group it belongs to, on the notify list, and Detach works on the same lists to
 * remove it. An observer's destructor calls Detach, and a subject's destructor clears the pointers
 * that still name it. Both lists are guarded by m_lock, which Notify holds while it calls the
 * observers.
 */
#include "Bss_Tsk/BSS_TSK_Msg.h"

#include "Bss_Err/BSS_ERR_Assert.h"

#include <algorithm>

namespace BSS::TSK {

namespace {
const char kSource[] = "BSS_TSK_Msg";

void AppendOnce(std::list<ObserverC*>& list, ObserverC* observer) {
    if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
}
}  // namespace

ObserverC::~ObserverC() {
    if (SubjectC* subject = m_pSubject.load(std::memory_order_acquire)) subject->Detach(this);
}

SubjectC::SubjectC(uint32_t flags) : m_ulSubjectPropertyFlags(flags) {
    // Needed implies allowed; without this, Attach would assert on the very observers that are
    // needed.
    if (m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded)
        m_ulSubjectPropertyFlags |= SP_SynchronObserverAllowed;
}

SubjectC::~SubjectC() {
    GuardC guard(m_lock);
    for (ObserverC* observer : m_claimed) {
        // Set anew for each observer, because a failed exchange overwrites expected with the
        // pointer it found; such an observer no longer names this subject and is left alone.
        SubjectC* expected = this;
        observer->m_pSubject.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    for (ObserverC* observer : m_observers) {
        SubjectC* expected = this;
        observer->m_pSubject.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        if (auto* group = dynamic_cast<GroupObserverI*>(observer)) group->OnSubjectDestroyed();
    }
    m_observers.clear();
    m_claimed.clear();
}

void SubjectC::Attach(ObserverC* observer) {
    if (!observer) {
        BSS::ERR::Assert("false", 0, 0, kSource, 1976);
        return;
    }
    if (!(m_ulSubjectPropertyFlags & SP_SynchronObserverAllowed) && observer->isSynchron())
        BSS::ERR::Assert("(m_ulSubjectPropertyFlags & SP_SynchronObserverAllowed) > 0 || !pObserver->isSynchron()",
                         0, 0, kSource, 1980);
    if ((m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) && !observer->isSynchron())
        BSS::ERR::Assert("(m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) == 0 || pObserver->isSynchron()",
                         0, 0, kSource, 1981);
    {
        GuardC guard(m_lock);
        auto* groupable = dynamic_cast<GroupableObserverI*>(observer);
        GroupObserverI* group = groupable ? groupable->GetGroup() : nullptr;
        auto* groupAsObserver = dynamic_cast<ObserverC*>(group);
        // The group takes the place of its members in m_observers and is entered once, while
        // m_claimed keeps each member itself, so the destructor can clear its pointer.
        if (groupAsObserver) {
            group->Add(observer);
            AppendOnce(m_observers, groupAsObserver);
        } else {
            AppendOnce(m_observers, observer);
        }
        AppendOnce(m_claimed, observer);
    }
    // Done after m_lock is released, so Attach does not hold this lock while it calls Detach on
    // the previous subject.
    SubjectC* previous = observer->m_pSubject.exchange(this, std::memory_order_acq_rel);
    if (previous && previous != this) {
        BSS::ERR::Assert("!m_pSubject || pSubject == m_pSubject", 0, 0, kSource, 2154);
        // The previous subject must not touch the observer any more.
        previous->Detach(observer);
        observer->m_pSubject.store(this, std::memory_order_release);
    }
}

void SubjectC::Detach(ObserverC* observer) {
    if (!observer) {
        BSS::ERR::Assert("false", 0, 0, kSource, 2022);
        return;
    }
    {
        GuardC guard(m_lock);
        auto* groupable = dynamic_cast<GroupableObserverI*>(observer);
        GroupObserverI* group = groupable ? groupable->GetGroup() : nullptr;
        if (group) {
            bool empty = false;
            group->Remove(observer, empty);
            if (empty)
                if (auto* groupAsObserver = dynamic_cast<ObserverC*>(group))
                    m_observers.remove(groupAsObserver);
        } else {
            m_observers.remove(observer);
        }
        m_claimed.remove(observer);
    }
    // Only this subject's claim is cleared.
    SubjectC* expected = this;
    observer->m_pSubject.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void SubjectC::Notify(uint32_t a, uint32_t b, uint32_t c) {
    GuardC guard(m_lock);
    // Step on before the call, so that the current observer may detach itself.
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        ObserverC* current = *it;
        ++it;
        current->Notify(a, b, c);
    }
}

size_t SubjectC::ObserverCount() {
    GuardC guard(m_lock);
    return m_observers.size();
}

// Looks at the notify list only, so an observer attached through a group is not found, while the
// group is.
bool SubjectC::IsAttached(const ObserverC* observer) {
    GuardC guard(m_lock);
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

}  // namespace BSS::TSK
