// The component life cycle: a component goes EXIST -> READY (init) -> RUNNING (start) ->
// READY (stop or kill) -> EXIST (cleanup). A container holds components in a list (not
// owned), brings them along its own state changes and brings components added later up to
// its state, but never beyond a component's own target state.
//
// Every container operation holds the container's critical section for its whole run and
// logs on the channel "Component"; init, start and stop also hold the list's read view.
// Adding is refused (with an assertion) while a walk is in progress.
#pragma once

#include "Bss_Tsk/BSS_TSK_Mutex.h"

#include <atomic>
#include <cstdint>

namespace BSS::TSK {

enum CompContStateT : int32_t {
    COMPCONT_STATE_EXIST = 0,
    COMPCONT_STATE_READY = 1,
    COMPCONT_STATE_RUNNING = 2,
};

class SysComponentContainerC;
class SysComponentC;

// Visitor of a container's Traverse: Begin, Visit for each component, End.
class ComponentVisitorI : public NodeVisitorI {
public:
    virtual void Begin(SysComponentContainerC& /*container*/) {}
    virtual void End(SysComponentContainerC& /*container*/) {}
};

class SysComponentC : public NodeC {
public:
    SysComponentC() = default;
    // Leaves its list (as a node does) and forgets its container.
    ~SysComponentC() override;

    // The base operations set the state; derived components call them.
    virtual void init(uint32_t value);
    virtual void start(uint32_t value);
    virtual void stop(uint32_t value);
    virtual bool waitForStop(int32_t timeoutMs);
    virtual void kill(uint32_t value);
    virtual void cleanup(uint32_t value);
    virtual int32_t GetDefaultTimeout() const { return 3000; }

    int32_t GetState() const { return m_eCompContState; }
    int32_t GetTargetState() const { return m_targetState; }
    void SetTargetState(int32_t state) { m_targetState = state; }
    SysComponentContainerC* GetContainer() const { return m_container; }

protected:
    int32_t m_eCompContState = COMPCONT_STATE_EXIST;
    int32_t m_targetState = COMPCONT_STATE_RUNNING;

private:
    friend class SysComponentContainerC;
    SysComponentContainerC* m_container = nullptr;
};

class SysComponentContainerC : public SysComponentC {
public:
    SysComponentContainerC() = default;
    ~SysComponentContainerC() override;

    void init(uint32_t value) override;
    void start(uint32_t value) override;
    void stop(uint32_t value) override;
    // -1 and 0 go unchanged to every component; any other time-out is shared out: each
    // component gets what is left of it. A negative time-out other than -1 raises
    // boost::numeric::negative_overflow. False when a component does not stop in time.
    bool waitForStop(int32_t timeoutMs) override;
    void kill(uint32_t value) override;
    void cleanup(uint32_t value) override;

    void Traverse(ComponentVisitorI& visitor);

    // Insert before or after a component of this container; a null position means the
    // end (AddBefore) or the start (AddAfter), so that the first component can be added.
    // Refused while a walk is in progress, or for a null component. The component is then
    // brought up to the container's state (no further than its target state).
    virtual void AddBefore(SysComponentC* position, SysComponentC* component);
    virtual void AddAfter(SysComponentC* position, SysComponentC* component);

    virtual SysComponentC* First() const;
    virtual SysComponentC* Next(const SysComponentC* component) const;
    virtual SysComponentC* Last() const;
    virtual SysComponentC* Prev(const SysComponentC* component) const;
    virtual int32_t Count() const { return m_components.Count(); }

    void SetAdjust(bool adjust) { m_adjust = adjust; }

private:
    bool Refused(SysComponentC* position, SysComponentC* component, int lineTraversing, int lineNull);
    void Adjust(SysComponentC* component);

    ListC m_components;
    std::atomic<int32_t> m_traversing{0};
    CriticalSectionC m_lock;
    bool m_adjust = true;
};

}  // namespace BSS::TSK
