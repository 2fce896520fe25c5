/*
 * Drives a container's components through their life cycle and keeps the container's own state in
 * step. Going up, init and start walk the list forwards and change the container's state last;
 * stop, waitForStop, kill and cleanup walk it backwards, so components added at the end go down
 * first. Each walk takes m_lock and then raises m_traversing, and the add methods check that count
 * under the same lock. A component added later is caught up by Adjust, which calls the same init
 * and start.
 */
#include "Bss_Tsk/BSS_TSK_SysTask.h"

#include "Bss_Dbg/BSS_DBG_Channels.h"
#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Tsk/BSS_TSK_TskMgr.h"
#include "Bss_Os/BSS_OS_Sync.h"

#include <boost/numeric/conversion/cast.hpp>

#include <chrono>
#include <cinttypes>
#include <string>

namespace BSS::TSK {

namespace {

const char kSource[] = "BSS_TSK_SysTask";

DBG::DbgLogFileC& Log() { return DBG::Channels::Component(); }

// Counts a walk in the traversal count for its duration.
class TraversalC {
public:
    // A count rather than a flag, since m_lock is re-entrant and a component may start another
    // walk of the same container from inside its own call. The outer walk must still count when
    // the inner one ends.
    explicit TraversalC(std::atomic<int32_t>& count) : m_count(count) { ++m_count; }
    ~TraversalC() { --m_count; }

private:
    std::atomic<int32_t>& m_count;
};

uint32_t TickCount() {
    using namespace std::chrono;
    // Cut to 32 bits, so the value wraps after about 49.7 days. Use it only for unsigned
    // differences.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// ---------------------------------------------------------------- component

SysComponentC::~SysComponentC() { m_container = nullptr; }

// The value is not used here; the base operations only record the state. Containers check that
// state after most calls, so an override that leaves out the base call is reported by an
// assertion.
void SysComponentC::init(uint32_t) { m_eCompContState = COMPCONT_STATE_READY; }
void SysComponentC::start(uint32_t) { m_eCompContState = COMPCONT_STATE_RUNNING; }
void SysComponentC::stop(uint32_t) { m_eCompContState = COMPCONT_STATE_READY; }
// The base has nothing to wait for and reports success at once, whatever the time-out.
bool SysComponentC::waitForStop(int32_t) { return true; }
void SysComponentC::kill(uint32_t) { m_eCompContState = COMPCONT_STATE_READY; }
void SysComponentC::cleanup(uint32_t) { m_eCompContState = COMPCONT_STATE_EXIST; }

// ---------------------------------------------------------------- container

SysComponentContainerC::~SysComponentContainerC() {
    // The list leaves its nodes without list; they also forget this container.
    for (SysComponentC* c = First(); c; c = Next(c)) c->m_container = nullptr;
}

// The downcast holds because m_components is private and only AddBefore and AddAfter fill it, both
// with SysComponentC objects. A null result stays null.
SysComponentC* SysComponentContainerC::First() const { return static_cast<SysComponentC*>(m_components.First()); }
SysComponentC* SysComponentContainerC::Last() const { return static_cast<SysComponentC*>(m_components.Last()); }
SysComponentC* SysComponentContainerC::Next(const SysComponentC* c) const {
    return static_cast<SysComponentC*>(m_components.Next(c));
}
SysComponentC* SysComponentContainerC::Prev(const SysComponentC* c) const {
    return static_cast<SysComponentC*>(m_components.Prev(c));
}

void SysComponentContainerC::init(uint32_t value) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    Log().Log(3, "SysComponentContainerC::init() begin %s\r\n", self.c_str());
    {
        // The read view keeps other threads from unlinking nodes during the walk. It also binds
        // the components: one that unlinks itself from this list inside init() would wait for a
        // semaphore its own thread's view keeps taken.
        GuardC read(m_components.ReadLock());
        for (SysComponentC *act = First(), *next = nullptr; act; act = next) {
            next = Next(act);
            // A target state of EXIST keeps the component out of init altogether.
            if (act->m_targetState <= COMPCONT_STATE_EXIST) continue;
            Log().Log(4, "SysComponentContainerC::init() init component %s\r\n", TaskManagerC::GetTypeName(*act).c_str());
            act->init(value);
            if (act->m_eCompContState != COMPCONT_STATE_READY)
                BSS::ERR::Assert("pAct->m_eCompContState == COMPCONT_STATE_READY", 0, 0, kSource, 1266);
        }
    }
    // The container becomes READY only after its components, so during the walk they still see its
    // former state.
    SysComponentC::init(value);
    Log().Log(3, "SysComponentContainerC::init() end %s\r\n", self.c_str());
}

void SysComponentContainerC::start(uint32_t value) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    Log().Log(3, "SysComponentContainerC::start() begin %s\r\n", self.c_str());
    {
        GuardC read(m_components.ReadLock());
        for (SysComponentC *act = First(), *next = nullptr; act; act = next) {
            next = Next(act);
            // A component whose target is READY was initialised but is left there, while the
            // container itself goes on to RUNNING.
            if (act->m_targetState < COMPCONT_STATE_RUNNING) continue;
            std::string name = TaskManagerC::GetTypeName(*act);
            Log().Log(4, "SysComponentContainerC::start() start component %s\r\n", name.c_str());
            act->start(value);
            if (act->m_eCompContState != COMPCONT_STATE_RUNNING) {
                Log().Log(6, "SysComponentContainerC::start() start component %s, base class call missing!\r\n", name.c_str());
                BSS::ERR::Assert("pAct->m_eCompContState == COMPCONT_STATE_RUNNING", 0, 0, kSource, 1335);
            }
        }
    }
    SysComponentC::start(value);
    Log().Log(3, "SysComponentContainerC::start() end %s\r\n", self.c_str());
}

void SysComponentContainerC::stop(uint32_t value) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    Log().Log(3, "SysComponentContainerC::stop() begin %s\r\n", self.c_str());
    // The container leaves RUNNING before its components are stopped, the reverse of start().
    SysComponentC::stop(value);
    {
        GuardC read(m_components.ReadLock());
        for (SysComponentC *act = Last(), *prev = nullptr; act; act = prev) {
            prev = Prev(act);
            // Components held back by their target state, or stopped on their own before, are
            // passed over.
            if (act->m_eCompContState != COMPCONT_STATE_RUNNING) continue;
            std::string name = TaskManagerC::GetTypeName(*act);
            Log().Log(4, "SysComponentContainerC::stop() stop component %s\r\n", name.c_str());
            act->stop(value);
            if (act->m_eCompContState != COMPCONT_STATE_READY) {
                Log().Log(6, "SysComponentContainerC::stop() stop component %s, base class call missing!\r\n", name.c_str());
                BSS::ERR::Assert("pAct->m_eCompContState == COMPCONT_STATE_READY", 0, 0, kSource, 1406);
            }
        }
    }
    Log().Log(3, "SysComponentContainerC::stop() end %s\r\n", self.c_str());
}

bool SysComponentContainerC::waitForStop(int32_t timeoutMs) {
    // The lock is held for the whole wait, so other threads cannot add components or change the
    // container's state through it until the wait ends.
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    // -1 and 0 are passed on as they are; any other value is one budget for all components
    // together, not a time-out for each.
    const bool shared = timeoutMs != -1 && timeoutMs != 0;
    // A negative time-out raises the overflow here, before any component is asked.
    const uint32_t total = shared ? boost::numeric_cast<uint32_t>(timeoutMs) : 0;
    const uint32_t begin = TickCount();
    Log().Log(3, "SysComponentContainerC::waitForStop() begin %s\r\n", self.c_str());
    for (SysComponentC *act = Last(), *prev = nullptr; act; act = prev) {
        prev = Prev(act);
        std::string name = TaskManagerC::GetTypeName(*act);
        Log().Log(4, "SysComponentContainerC::waitForStop() waitForStop component %s\r\n", name.c_str());
        int32_t share = timeoutMs;
        if (shared) {
            // For example, begin 0xFFFFFFF0 and a current tick of 0x10 give 0x20, so 32 ms have
            // passed. With a total of 1000 the component gets 968.
            uint32_t elapsed = TickCount() - begin;  // unsigned: the tick count may wrap
            // Once the budget is spent, the remaining components are still asked, but with 0.
            // Without the comparison the unsigned subtraction would wrap to a huge share.
            share = elapsed >= total ? 0 : static_cast<int32_t>(total - elapsed);
        }
        if (!act->waitForStop(share)) {
            Log().Log(6, "SysComponentContainerC::waitForStop() waitForStop-timeout (%ld) for component %s\r\n",
                      static_cast<long>(timeoutMs), name.c_str());
            // The first component that fails ends the wait; those before it in the list are not
            // asked.
            return false;
        }
    }
    Log().Log(3, "SysComponentContainerC::waitForStop() end %s\r\n", self.c_str());
    return true;
}

void SysComponentContainerC::kill(uint32_t value) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    Log().Log(3, "SysComponentContainerC::kill() begin %s\r\n", self.c_str());
    for (SysComponentC *act = Last(), *prev = nullptr; act; act = prev) {
        // The neighbour is read first and act is not touched after kill(), so a component that
        // leaves the list in its kill() does not cut the walk short.
        prev = Prev(act);
        Log().Log(4, "SysComponentContainerC::kill() kill component %s\r\n", TaskManagerC::GetTypeName(*act).c_str());
        // There is no state test here, unlike in stop(): every component reached gets the call.
        act->kill(value);
    }
    SysComponentC::kill(value);
    Log().Log(3, "SysComponentContainerC::kill() end %s\r\n", self.c_str());
}

void SysComponentContainerC::cleanup(uint32_t value) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    const std::string self = TaskManagerC::GetTypeName(*this);
    Log().Log(3, "SysComponentContainerC::cleanup() begin %s\r\n", self.c_str());
    SysComponentC::cleanup(value);
    for (SysComponentC *act = Last(), *prev = nullptr; act; act = prev) {
        prev = Prev(act);
        // Anything above EXIST is cleaned up, so a component still RUNNING gets cleanup() without
        // a stop() from here.
        if (act->m_eCompContState <= COMPCONT_STATE_EXIST) continue;
        Log().Log(4, "SysComponentContainerC::cleanup() cleanup component %s\r\n", TaskManagerC::GetTypeName(*act).c_str());
        act->cleanup(value);
        if (act->m_eCompContState != COMPCONT_STATE_EXIST)
            BSS::ERR::Assert("pAct->m_eCompContState == COMPCONT_STATE_EXIST", 0, 0, kSource, 1610);
    }
    Log().Log(3, "SysComponentContainerC::cleanup() end %s\r\n", self.c_str());
}

void SysComponentContainerC::Traverse(ComponentVisitorI& visitor) {
    GuardC guard(m_lock);
    TraversalC walk(m_traversing);
    // Begin and End run inside the counted walk too, so a visitor cannot add components to this
    // container from any of its callbacks.
    visitor.Begin(*this);
    for (SysComponentC *act = First(), *next = nullptr; act; act = next) {
        next = Next(act);
        act->Accept(visitor);
    }
    visitor.End(*this);
}

bool SysComponentContainerC::Refused(SysComponentC* position, SysComponentC* component,
                                     int lineTraversing, int lineNull) {
    // The callers hold m_lock, and walks raise the count only under that lock. A count above zero
    // therefore means that this very thread is inside a walk; other threads wait at the lock
    // instead of being refused.
    if (m_traversing.load() > 0) {
        BSS::ERR::Assert("!\"Container is traversing at the moment, add\"", 0, 0, kSource, lineTraversing);
        return true;
    }
    // Also turns away the container itself and a position from another list. Checking here, before
    // anything is linked, keeps m_container from being set on a component that was not inserted.
    if (!component || component == this || (position && position->GetList() != &m_components)) {
        BSS::ERR::Assert("!\"component pointer is null\"", 0, 0, kSource, lineNull);
        return true;
    }
    return false;
}

void SysComponentContainerC::AddBefore(SysComponentC* position, SysComponentC* component) {
    GuardC guard(m_lock);
    if (Refused(position, component, 1661, 1667)) return;
    if (position)
        m_components.InsertBefore(position, component);
    else
        m_components.Append(component);
    // A component that is in this list already keeps its place, but still passes through Adjust.
    component->m_container = this;
    Adjust(component);
}

void SysComponentContainerC::AddAfter(SysComponentC* position, SysComponentC* component) {
    GuardC guard(m_lock);
    // With a null position the component goes to the front: adding C to A, B gives C, A, B, so C
    // is initialised first and stopped last.
    if (Refused(position, component, 1687, 1693)) return;
    if (position)
        m_components.InsertAfter(position, component);
    else if (SysComponentC* first = First())
        m_components.InsertBefore(first, component);
    else
        m_components.Append(component);
    component->m_container = this;
    Adjust(component);
}

void SysComponentContainerC::Adjust(SysComponentC* component) {
    if (TaskC* task = TaskManagerC::Instance().GetCurrentTask())
        if (task->name != "tC_ApplicationMain")
            DBG::Channels::SysComponentContainer().Log(3, "Task %s is adding component with address 0x%" PRIxPTR ".\n",
                                                       task->name.c_str(), reinterpret_cast<uintptr_t>(component));
    if (!m_adjust) return;
    // The lower of the two states wins. In a RUNNING container (2), a component with target READY
    // (1) gets level 1: init() is called and start() is not.
    int32_t level = component->m_targetState < m_eCompContState ? component->m_targetState : m_eCompContState;
    // A new component in a RUNNING container passes both tests, init() first and then start(). No
    // walk is counted here, so its init() may itself add components to this container.
    if (level >= COMPCONT_STATE_READY && component->m_eCompContState < COMPCONT_STATE_READY) component->init(0);
    if (level >= COMPCONT_STATE_RUNNING && component->m_eCompContState < COMPCONT_STATE_RUNNING) component->start(0);
}

}  // namespace BSS::TSK
