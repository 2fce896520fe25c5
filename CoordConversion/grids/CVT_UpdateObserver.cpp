/*
 * Keeps observers in a circular doubly linked list threaded through the observers themselves, with
 * a sentinel head, so attaching allocates nothing. Attach and Detach change links, back pointer
 * and count together under the list lock. Notify holds that lock for as long as any notification
 * runs, counting them in m_ulDepth under a second semaphore.
 */
#include "grids/CVT_UpdateObserver.h"

#include "Bss_Os/BSS_OS_Sync.h"

namespace CVT {

ObserverC::~ObserverC() { Detach(); }

void ObserverC::Update(uint32_t, const char*) {}

void ObserverC::Attach(SubjectC* subject) {
    if (subject) subject->Attach(this);
}

void ObserverC::Detach() {
    if (m_poSubject) m_poSubject->Detach(this);
}

SubjectC::SubjectC()
    : m_poCountGuard(BSS::OS::SemaphoreC::Create(1, 1)),
      m_poListLock(BSS::OS::SemaphoreC::Create(1, 1)) {
    if (!m_poCountGuard || !m_poListLock) {
        // Both go or neither: one semaphore alone would guard only half of the scheme.
        m_poCountGuard.reset();
        m_poListLock.reset();
    }
    m_oHead.m_poNext = &m_oHead;
    m_oHead.m_poPrevious = &m_oHead;
}

SubjectC::~SubjectC() {
    LockList();
    for (ObserverC* o = m_oHead.m_poNext; o != &m_oHead; o = o->m_poNext) o->m_poSubject = nullptr;
    UnlockList();
    // The sentinel is about to go: its own destructor must not find a subject.
    m_oHead.m_poNext = m_oHead.m_poPrevious = nullptr;
}

void SubjectC::LockList() {
    if (m_poListLock) m_poListLock->Wait();
}

void SubjectC::UnlockList() {
    if (m_poListLock) m_poListLock->Release();
}

void SubjectC::Attach(ObserverC* o) {
    if (!o) return;
    // Must come before LockList: an observer already attached here would otherwise wait on the
    // lock its own attach holds.
    if (o->m_poSubject) o->m_poSubject->Detach(o);
    LockList();
    o->m_poNext = m_oHead.m_poNext;
    o->m_poPrevious = &m_oHead;
    m_oHead.m_poNext->m_poPrevious = o;
    m_oHead.m_poNext = o;
    o->m_poSubject = this;
    ++m_usCount;
    UnlockList();
}

void SubjectC::Detach(ObserverC* o) {
    if (!o) return;
    LockList();
    // Tested under the lock, so a second detach cannot lower the count twice.
    if (o->m_poSubject == this) {
        --m_usCount;
        o->m_poPrevious->m_poNext = o->m_poNext;
        o->m_poNext->m_poPrevious = o->m_poPrevious;
        o->m_poNext = o->m_poPrevious = nullptr;
        o->m_poSubject = nullptr;
    }
    UnlockList();
}

void SubjectC::Notify(uint32_t kind, const char* text) {
    if (m_poCountGuard) m_poCountGuard->Wait();
    // Only the first notification takes the list lock and the last one out releases it, perhaps on
    // another thread.
    if (++m_ulDepth == 1) LockList();
    if (m_poCountGuard) m_poCountGuard->Release();

    // The depth falls again on every way out, also when an observer raises.
    struct LeaveT {
        SubjectC* s;
        ~LeaveT() {
            if (s->m_poCountGuard) s->m_poCountGuard->Wait();
            if (--s->m_ulDepth == 0) s->UnlockList();
            if (s->m_poCountGuard) s->m_poCountGuard->Release();
        }
    } leave{this};
    // The link is read after Update returns, so the observer must still exist then.
    for (ObserverC* o = m_oHead.m_poNext; o != &m_oHead; o = o->m_poNext) o->Update(kind, text);
}

}  // namespace CVT
