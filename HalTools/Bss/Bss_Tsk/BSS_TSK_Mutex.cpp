/*
 * Turns OS mutexes and semaphores into the critical section, the reader-writer lock and the scoped
 * guards, and keeps the intrusive list on top of them. The view classes only forward to the
 * reader-writer lock, where m_readerSem protects the reader count and m_writerSem stands for the
 * whole resource. List changes take m_writerSem themselves, so a thread that already holds a view
 * of the list would block itself by calling them; RemoveWhileReading is the way out for a reader.
 */
#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Os/BSS_OS_Sync.h"

namespace BSS::TSK {

// ---------------------------------------------------------------- critical section

CriticalSectionC::CriticalSectionC() : m_mutex(new OS::RecursiveMutexC()) {}
// Defined here because unique_ptr needs the complete RecursiveMutexC to delete it, and the header
// only declares that class.
CriticalSectionC::~CriticalSectionC() = default;
void CriticalSectionC::lock() { m_mutex->Enter(); }
void CriticalSectionC::unlock() { m_mutex->Leave(); }
bool CriticalSectionC::tryLock() { return m_mutex->TryEnter(); }

CriticalSectionC& TypeNameLock() {
    // Created through new and never deleted, so destructors of static objects can still take the
    // lock during exit.
    static CriticalSectionC* lock = new CriticalSectionC();  // lives until exit
    return *lock;
}

// ---------------------------------------------------------------- reader-writer lock

ReaderWriterLockC::ReaderWriterLockC()
    : m_readerSem(OS::SemaphoreC::Create(1, 1)), m_writerSem(OS::SemaphoreC::Create(1, 1)) {
    if (!m_readerSem || !m_writerSem) {
        m_readerSem.reset();
        m_writerSem.reset();
        throw LockingExceptionC(LockingExceptionC::kCode);
    }
}

ReaderWriterLockC::~ReaderWriterLockC() = default;

void ReaderWriterLockC::ReadLockImpl() {
    m_readerSem->Wait();
    // The first reader waits for a writer while keeping m_readerSem, so later readers queue behind
    // it. No unlock can be held up by this, since the count was zero.
    if (++m_readers == 1) m_writerSem->Wait();
    m_readerSem->Release();
}

void ReaderWriterLockC::ReadUnlockImpl() {
    m_readerSem->Wait();
    if (--m_readers == 0) m_writerSem->Release();
    m_readerSem->Release();
}

bool ReaderWriterLockC::ReadTryLockImpl() {
    m_readerSem->Wait();
    // Only the first reader needs the writer semaphore; with other readers inside, the group holds
    // it already. On failure the count must go back, or the next reader would skip the wait and
    // enter beside the writer.
    if (++m_readers == 1 && !m_writerSem->TryWait()) {
        --m_readers;
        m_readerSem->Release();
        return false;
    }
    m_readerSem->Release();
    return true;
}

void ReaderWriterLockC::WriteLockImpl() { m_writerSem->Wait(); }
void ReaderWriterLockC::WriteUnlockImpl() { m_writerSem->Release(); }
bool ReaderWriterLockC::WriteTryLockImpl() { return m_writerSem->TryWait(); }

void ReadLockC::lock() { m_rw->ReadLockImpl(); }
void ReadLockC::unlock() { m_rw->ReadUnlockImpl(); }
void WriteLockC::lock() { m_rw->WriteLockImpl(); }
void WriteLockC::unlock() { m_rw->WriteUnlockImpl(); }
bool TryReadLockC::tryLock() { return m_rw->ReadTryLockImpl(); }
void TryReadLockC::unlock() { m_rw->ReadUnlockImpl(); }
bool TryWriteLockC::tryLock() { return m_rw->WriteTryLockImpl(); }
void TryWriteLockC::unlock() { m_rw->WriteUnlockImpl(); }

// ---------------------------------------------------------------- guards

CondGuardC::~CondGuardC() {
    if (m_poLock) m_poLock->unlock();
}

void CondGuardC::Attach(LockC& lock) {
    if (m_poLock) {
        BSS::ERR::Assert("0 == m_poLock", 0, 0, "BSS_TSK_Mutex", 269);
        m_poLock->unlock();
    }
    m_poLock = &lock;
    m_poLock->lock();
}

// ---------------------------------------------------------------- nodes and lists

NodeC::~NodeC() {
    // Remove waits for the writer semaphore, so a thread must not destroy a linked node while it
    // holds a view of that list.
    if (m_list) m_list->Remove(this);
    m_next = m_prev = nullptr;
    m_list = nullptr;
}

void NodeC::Unlink() {
    if (m_list) m_list->Remove(this);
}

ListC::ListC() {
    // An empty ring is the head pointing at itself, so linking and unlinking need no null cases at
    // the ends.
    m_head.m_next = &m_head;
    m_head.m_prev = &m_head;
}

ListC::~ListC() {
    m_writerSem->Wait();
    // The nodes are neither unlinked nor destroyed; they only forget the list. The cap
    // guards against a corrupted ring.
    int64_t cap = static_cast<int64_t>(m_count) + 1;
    // Clearing m_list keeps a node destroyed later from calling Remove on a list that is gone.
    for (NodeC* n = m_head.m_next; n && n != &m_head && cap-- > 0; n = n->m_next) n->m_list = nullptr;
    m_writerSem->Release();
    m_head.m_next = m_head.m_prev = nullptr;
}

bool ListC::CheckInsert(NodeC* node, int line) {
    if (!node || node->m_list == this) return false;
    if (node->m_list)
        BSS::ERR::Panic("W: ~ListC(this = 0x%lx, newnode = 0x%lx): node in two lists?\r\n",
                        BSS::ERR::kPanicType, BSS::ERR::ArgValue(this), BSS::ERR::ArgValue(node),
                        "BSS_TSK_Mutex", line);
    return true;
}

void ListC::LinkBetween(NodeC* prev, NodeC* next, NodeC* node) {
    // Appending to an empty list passes the head as both prev and next, so both of its pointers
    // end up at the new node.
    node->m_prev = prev;
    node->m_next = next;
    prev->m_next = node;
    next->m_prev = node;
    node->m_list = this;
    ++m_count;
}

void ListC::UnlinkNode(NodeC* node) {
    --m_count;
    if (node->m_prev && node->m_prev->m_next == node) node->m_prev->m_next = node->m_next;
    if (node->m_next && node->m_next->m_prev == node) node->m_next->m_prev = node->m_prev;
    node->m_next = node->m_prev = nullptr;
    node->m_list = nullptr;
}

void ListC::Append(NodeC* node) {
    m_writerSem->Wait();
    if (CheckInsert(node, 700)) LinkBetween(m_head.m_prev, &m_head, node);
    m_writerSem->Release();
}

void ListC::InsertBefore(NodeC* position, NodeC* node) {
    m_writerSem->Wait();
    if (CheckInsert(node, 743)) {
        if (position && position->m_list == this)
            LinkBetween(position->m_prev, position, node);
        else
            BSS::ERR::Assert("pPosition->m_pList == this", 0, 0, "BSS_TSK_Mutex", 743);
    }
    m_writerSem->Release();
}

void ListC::InsertAfter(NodeC* position, NodeC* node) {
    m_writerSem->Wait();
    if (CheckInsert(node, 786)) {
        if (position && position->m_list == this)
            LinkBetween(position, position->m_next, node);
        else
            BSS::ERR::Assert("pPosition->m_pList == this", 0, 0, "BSS_TSK_Mutex", 786);
    }
    m_writerSem->Release();
}

void ListC::Remove(NodeC* node) {
    if (!node) return;
    m_writerSem->Wait();
    // Membership is tested again under the semaphore, because another thread may have removed the
    // node since the caller looked.
    if (m_count > 0 && node->m_list == this) UnlinkNode(node);
    m_writerSem->Release();
}

void ListC::RemoveWhileReading(NodeC* node) {
    if (!node) return;
    // Leave the reader group.
    m_readerSem->Wait();
    // With one reader the count drops to 0 and m_readerSem stays held, so nobody can slip in. With
    // three it drops to 2, and this thread must wait like a writer until the other two leave.
    bool last = --m_readers == 0;
    if (!last) {
        m_readerSem->Release();
        m_writerSem->Wait();
    }
    // The writer semaphore is ours now (as the last reader, it is the one the readers held).
    if (node->m_list == this && m_count > 0) UnlinkNode(node);
    // Rejoin the readers.
    if (!last) {
        m_writerSem->Release();
        // Between the two semaphores another writer may change the list, so neighbours read before
        // the call may be out of date.
        m_readerSem->Wait();
    }
    ++m_readers;
    if (!last && m_readers == 1) m_writerSem->Wait();
    m_readerSem->Release();
}

NodeC* ListC::First() const { return m_head.m_next == &m_head ? nullptr : m_head.m_next; }
NodeC* ListC::Last() const { return m_head.m_prev == &m_head ? nullptr : m_head.m_prev; }

NodeC* ListC::Next(const NodeC* node) const {
    // A node that has left the list yields null, which ends a walk instead of following stale
    // links.
    if (!node || node->m_list != this || node->m_next == &m_head) return nullptr;
    return node->m_next;
}

NodeC* ListC::Prev(const NodeC* node) const {
    if (!node || node->m_list != this || node->m_prev == &m_head) return nullptr;
    return node->m_prev;
}

}  // namespace BSS::TSK
