// In-process locks: the lock interface, the recursive critical section, scoped guards, the
// reader-writer lock built from two binary semaphores, and the intrusive list guarded by it.
//
// Guarantees: a CriticalSectionC is re-entrant for its owning thread; the reader-writer
// lock is not (a thread never asks again for a view it holds) and does not prefer writers.
// A list never owns its nodes; a node inserted while it belongs to another list ends the
// process through a panic. List changes hold the writer semaphore; walks (First, Next,
// Last, Prev, Count) take no lock: the caller holds a read or write view for the walk.
#pragma once

#include "Bss_Err/BSS_ERR_Error.h"

#include <cstdint>
#include <memory>

namespace BSS::OS {
class RecursiveMutexC;
class SemaphoreC;
}  // namespace BSS::OS

namespace BSS::TSK {

// Thrown by the reader-writer lock when it cannot create its semaphores.
class LockingExceptionC : public BSS::SysServiceErrorC {
public:
    static constexpr uint32_t kCode = 0x03101001u;
    explicit LockingExceptionC(uint32_t code = kCode, const char* text = nullptr)
        : BSS::SysServiceErrorC(code, text) {}
};

class LockC {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~LockC() = default;
};

// Recursive mutex; re-entrant for the thread that holds it.
class CriticalSectionC : public LockC {
public:
    CriticalSectionC();
    CriticalSectionC(const CriticalSectionC&) = delete;
    CriticalSectionC& operator=(const CriticalSectionC&) = delete;
    void lock() override;
    void unlock() override;
    // Takes the section when it is free or held by this thread already.
    bool tryLock();
    ~CriticalSectionC() override;

private:
    std::unique_ptr<BSS::OS::RecursiveMutexC> m_mutex;
};

class TryLockI {
public:
    virtual ~TryLockI() = default;
    virtual bool tryLock() = 0;
    virtual void unlock() = 0;
};

class ReaderWriterLockC;

class ReadLockC : public LockC {
public:
    explicit ReadLockC(ReaderWriterLockC* rw) : m_rw(rw) {}
    void lock() override;
    void unlock() override;

private:
    ReaderWriterLockC* m_rw;
};

class WriteLockC : public LockC {
public:
    explicit WriteLockC(ReaderWriterLockC* rw) : m_rw(rw) {}
    void lock() override;
    void unlock() override;

private:
    ReaderWriterLockC* m_rw;
};

class TryReadLockC : public TryLockI {
public:
    explicit TryReadLockC(ReaderWriterLockC* rw) : m_rw(rw) {}
    bool tryLock() override;
    void unlock() override;  // the read unlock

private:
    ReaderWriterLockC* m_rw;
};

class TryWriteLockC : public TryLockI {
public:
    explicit TryWriteLockC(ReaderWriterLockC* rw) : m_rw(rw) {}
    bool tryLock() override;
    void unlock() override;  // the write unlock

private:
    ReaderWriterLockC* m_rw;
};

// Readers share the writer semaphore: the first reader takes it, the last gives it back.
class ReaderWriterLockC {
public:
    // Throws LockingExceptionC (0x03101001) when a semaphore cannot be created.
    ReaderWriterLockC();
    ReaderWriterLockC(const ReaderWriterLockC&) = delete;
    ReaderWriterLockC& operator=(const ReaderWriterLockC&) = delete;
    virtual ~ReaderWriterLockC();

    LockC& GetLock() { return m_read; }  // the read view
    ReadLockC& ReadLock() { return m_read; }
    WriteLockC& WriteLock() { return m_write; }
    TryReadLockC& TryReadLock() { return m_tryRead; }
    TryWriteLockC& TryWriteLock() { return m_tryWrite; }

    int32_t ReaderCount() const { return m_readers; }

protected:
    friend class ReadLockC;
    friend class WriteLockC;
    friend class TryReadLockC;
    friend class TryWriteLockC;

    void ReadLockImpl();
    void ReadUnlockImpl();
    bool ReadTryLockImpl();
    void WriteLockImpl();
    void WriteUnlockImpl();
    bool WriteTryLockImpl();

    std::unique_ptr<BSS::OS::SemaphoreC> m_readerSem;  // guards m_readers
    std::unique_ptr<BSS::OS::SemaphoreC> m_writerSem;  // held by a writer or by the readers
    int32_t m_readers = 0;
    ReadLockC m_read{this};
    WriteLockC m_write{this};
    TryReadLockC m_tryRead{this};
    TryWriteLockC m_tryWrite{this};
};

// Locks at construction, unlocks at destruction.
class GuardC {
public:
    explicit GuardC(LockC& lock) : m_lock(lock) { m_lock.lock(); }
    GuardC(const GuardC&) = delete;
    GuardC& operator=(const GuardC&) = delete;
    virtual ~GuardC() { m_lock.unlock(); }

private:
    LockC& m_lock;
};

// Starts empty; Attach locks a lock that the destructor unlocks.
class CondGuardC {
public:
    CondGuardC() = default;
    CondGuardC(const CondGuardC&) = delete;
    CondGuardC& operator=(const CondGuardC&) = delete;
    virtual ~CondGuardC();

    // Reports "0 == m_poLock" when a lock is attached already and releases that one (it
    // would otherwise stay locked for good), then attaches and locks the new one.
    void Attach(LockC& lock);
    bool IsAttached() const { return m_poLock != nullptr; }

private:
    LockC* m_poLock = nullptr;
};

class NodeC;
class ListC;

// Visitor of nodes; NodeC::Accept calls Visit with the node.
class NodeVisitorI {
public:
    virtual ~NodeVisitorI() = default;
    virtual void Visit(NodeC& node) = 0;
};

// An element of an intrusive list. Destroying a node removes it from its list.
class NodeC {
public:
    NodeC() = default;
    NodeC(const NodeC&) = delete;
    NodeC& operator=(const NodeC&) = delete;
    virtual ~NodeC();
    virtual void Accept(NodeVisitorI& visitor) { visitor.Visit(*this); }
    // Removes the node from its list when it is in one.
    virtual void Unlink();

    ListC* GetList() const { return m_list; }

private:
    friend class ListC;
    NodeC* m_next = nullptr;
    NodeC* m_prev = nullptr;
    ListC* m_list = nullptr;
};

// Intrusive circular doubly linked list. Never owns its nodes: its destructor leaves the
// nodes still linked with no list (neither unlinked nor destroyed).
class ListC : public ReaderWriterLockC {
public:
    ListC();
    ~ListC() override;

    // A null node is ignored; a node of this list stays where it is; a node of another
    // list ends the process (panic). A position that is not in this list is reported and
    // nothing is linked.
    virtual void Append(NodeC* node);
    virtual void InsertBefore(NodeC* position, NodeC* node);
    virtual void InsertAfter(NodeC* position, NodeC* node);
    // A null node, a node of no list or of another list, or an empty list: nothing.
    virtual void Remove(NodeC* node);
    // For a caller that holds a read view: removes the node without giving up the read.
    // A node that is not in this list is left alone.
    virtual void RemoveWhileReading(NodeC* node);

    virtual NodeC* First() const;
    virtual NodeC* Next(const NodeC* node) const;
    virtual NodeC* Last() const;
    virtual NodeC* Prev(const NodeC* node) const;
    virtual int32_t Count() const { return m_count; }

private:
    // True when the node may be linked; false when it is in this list already; panics when
    // it is in another list.
    bool CheckInsert(NodeC* node, int line);
    void LinkBetween(NodeC* prev, NodeC* next, NodeC* node);
    void UnlinkNode(NodeC* node);

    NodeC m_head;
    int32_t m_count = 0;
};

// The process-wide critical section of type-name lookups (BSS::HAL::RTTITypeInfoGuardC).
// Created on first use, alive until exit. (The time module keeps its own lock for its
// leap-second record.)
CriticalSectionC& TypeNameLock();

}  // namespace BSS::TSK
