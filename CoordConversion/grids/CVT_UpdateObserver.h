// The news that a field file was rewritten: a subject keeps a list of observers and calls
// each with a kind code and a text (the file's path), the most recently attached first.
//
// Notifications are the readers, attach and detach the writers of a readers-writer scheme
// on two binary semaphores: several notifications may run at once, a change of the list
// waits until none runs. The list lock is not re-entrant: an observer's Update must not
// attach or detach observers of the subject that is notifying it.
#pragma once

#include <cstdint>
#include <memory>

namespace BSS::OS {
class SemaphoreC;
}

namespace CVT {

class SubjectC;

class ObserverC {
public:
    ObserverC() = default;
    ObserverC(const ObserverC&) = delete;
    ObserverC& operator=(const ObserverC&) = delete;
    // Detaches the observer from its subject when it is attached.
    virtual ~ObserverC();
    virtual void Update(uint32_t kind, const char* text);
    // Asks the subject to attach this observer (detaching it from another one first).
    virtual void Attach(SubjectC* subject);
    // Asks its subject, when attached, to detach this observer.
    virtual void Detach();

    SubjectC* GetSubject() const { return m_poSubject; }

private:
    friend class SubjectC;
    ObserverC* m_poNext = nullptr;
    ObserverC* m_poPrevious = nullptr;
    SubjectC* m_poSubject = nullptr;
};

class SubjectC {
public:
    // Creates both semaphores; when either cannot be made, the subject works unlocked.
    SubjectC();
    SubjectC(const SubjectC&) = delete;
    SubjectC& operator=(const SubjectC&) = delete;
    // Marks every attached observer detached (without unlinking it): observers that outlive
    // the subject never call it again.
    virtual ~SubjectC();

    virtual void Attach(ObserverC* observer);
    // Detaching an observer that is not attached here does nothing.
    virtual void Detach(ObserverC* observer);
    void Notify(uint32_t kind, const char* text);
    uint16_t GetCount() const { return m_usCount; }

private:
    void LockList();
    void UnlockList();

    uint16_t m_usCount = 0;
    ObserverC m_oHead;  // sentinel of the circular list; its subject stays null
    std::unique_ptr<BSS::OS::SemaphoreC> m_poCountGuard;
    std::unique_ptr<BSS::OS::SemaphoreC> m_poListLock;
    uint32_t m_ulDepth = 0;  // notifications running
};

class GeoidImplC;
class LgrmImplC;
class ResidualsUpdateManagerC;

// Forwards the path of a rewritten file to its grid, which resets when it is its own file.
class GeoidUpdateObserverC : public ObserverC {
public:
    explicit GeoidUpdateObserverC(GeoidImplC* owner) : m_poOwner(owner) {}
    void Update(uint32_t kind, const char* text) override;

private:
    GeoidImplC* m_poOwner;
};

class LgrmUpdateObserverC : public ObserverC {
public:
    explicit LgrmUpdateObserverC(LgrmImplC* owner) : m_poOwner(owner) {}
    void Update(uint32_t kind, const char* text) override;

private:
    LgrmImplC* m_poOwner;
};

// Passes the event on to the public subject of the manager's wrapper (kind and text are not
// passed on).
class UpdateObserver : public ObserverC {
public:
    explicit UpdateObserver(ResidualsUpdateManagerC* owner) : m_poOwner(owner) {}
    void Update(uint32_t kind, const char* text) override;

private:
    ResidualsUpdateManagerC* m_poOwner;
};

}  // namespace CVT
