#include "ODM_Transaction.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_Storage.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

namespace {
// 0 until the thread first asks; a fork's child asks again (its one thread has a new id).
thread_local uint32_t t_ulThreadId = 0;
void forgetThreadIdInChild() { t_ulThreadId = 0; }
const int s_iAtFork = ::pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);
}  // namespace

uint32_t currentThreadId() {
    if (t_ulThreadId == 0) t_ulThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    return t_ulThreadId;
}

// ---------------------------------------------------------------------------------------
// Task contexts

namespace {
TaskContextRegistryC* s_poTaskRegistry = nullptr;
void registryChanged();
void freeTaskRegistry() {
    registryChanged();
    delete s_poTaskRegistry;
    s_poTaskRegistry = nullptr;
}

// The calling thread's task context as last looked up, valid while no context was stored or
// removed since (every change of the registry moves the version on).
std::atomic<uint64_t> s_ullRegistryVersion{1};
struct ContextCacheT {
    uint64_t version = 0;
    const TaskContextRegistryC* registry = nullptr;
    TaskContextC* context = nullptr;
};
thread_local ContextCacheT t_oContextCache;
void registryChanged() { s_ullRegistryVersion.fetch_add(1, std::memory_order_relaxed); }
// The calling thread's context as last looked up, when the registry has not changed since.
bool cachedContext(TaskContextC*& context) {
    const ContextCacheT& cache = t_oContextCache;
    if (!s_poTaskRegistry || cache.registry != s_poTaskRegistry ||
        cache.version != s_ullRegistryVersion.load(std::memory_order_relaxed))
        return false;
    context = cache.context;
    return true;
}
}  // namespace

// Removes the exiting thread's entry, so that a later thread that receives the same id
// does not find the old thread's context.
struct ThreadExitCleanupT {
    bool armed = false;
    ~ThreadExitCleanupT() {
        if (armed && s_poTaskRegistry) s_poTaskRegistry->forgetThread(currentThreadId());
    }
};
thread_local ThreadExitCleanupT t_oThreadExit;

TaskContextRegistryC* TaskContextRegistryC::instance() {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    if (!s_poTaskRegistry) {
        s_poTaskRegistry = new TaskContextRegistryC();
        std::atexit(freeTaskRegistry);
    }
    return s_poTaskRegistry;
}

TaskContextC* TaskContextRegistryC::get() {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    ContextCacheT& cache = t_oContextCache;
    const uint64_t version = s_ullRegistryVersion.load(std::memory_order_relaxed);
    if (cache.version == version && cache.registry == this) return cache.context;
    auto it = m_mapContexts.find(currentThreadId());
    cache.context = it == m_mapContexts.end() ? nullptr : it->second;
    cache.registry = this;
    cache.version = version;
    return cache.context;
}

void TaskContextRegistryC::set(TaskContextC* context) {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    registryChanged();
    TaskContextC*& slot = m_mapContexts[currentThreadId()];
    if (slot != context) delete slot;
    slot = context;
    t_oThreadExit.armed = true;
}

void TaskContextRegistryC::forgetThread(uint32_t threadId) {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    auto it = m_mapContexts.find(threadId);
    if (it == m_mapContexts.end()) return;
    registryChanged();
    delete it->second;
    m_mapContexts.erase(it);
}

bool TaskContextRegistryC::hasOtherThreads() {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    return m_mapContexts.size() > (get() ? 1u : 0u);
}

void TaskContextRegistryC::forgetTransaction(const d_TransactionC* transaction) {
    ObjectLayerLockC guard(getTaskContextMutex(), 30000);
    // A transaction that no context names changes nothing (the threads' looked-up
    // contexts stay valid).
    for (auto it = m_mapContexts.begin(); it != m_mapContexts.end();) {
        if (it->second && it->second->m_poTransaction == transaction) {
            registryChanged();
            delete it->second;
            it = m_mapContexts.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Unit of work

UnitOfWorkC::UnitOfWorkC(DbHandleC* handle, bool hasObservers)
    : m_oHandle(handle), m_ucHasObservers(hasObservers ? 1 : 0) {}

UnitOfWorkC::~UnitOfWorkC() {
    for (auto& kv : m_mapBeforeImages) d_ObjectC::destroy(kv.second);
}

void UnitOfWorkC::empty() {
    m_vecNew.clear();
    m_vecNewClasses.clear();
    m_vecChanged.clear();
    m_vecDeleted.clear();
    dropListIndex();
    for (auto& kv : m_mapBeforeImages) d_ObjectC::destroy(kv.second);
    m_mapBeforeImages.clear();
    m_vecWrittenNew.clear();
    m_vecNewStored.clear();
    m_bNewStoredNoted = false;
    m_vecWrittenChanged.clear();
    m_vecWrittenDeleted.clear();
}

namespace {
void enter(PointerSetT<const d_ObjectC>& set, const d_ObjectC* object) { set.insert(object); }
void enter(ObjectMapC& set, const ObjectIdC& id) {
    if (!id.hasNoDatabase()) set.try_emplace(id, nullptr);
}
// The set holds the first `indexed` entries of the list; this enters the others, one at a
// time, so that an insertion that throws leaves the two agreeing.
template <class S, class T>
void catchUp(S& set, const std::vector<T>& list, size_t& indexed) {
    if (indexed > list.size()) {  // (the list lost entries the set did not see go)
        set.clear();
        indexed = 0;
    }
    for (; indexed < list.size(); ++indexed) enter(set, list[indexed]);
}
}  // namespace

void UnitOfWorkC::indexNew() { catchUp(m_setNew, m_vecNew, m_uIndexedNew); }
void UnitOfWorkC::indexChanged() { catchUp(m_setChanged, m_vecChanged, m_uIndexedChanged); }
void UnitOfWorkC::indexDeleted() { catchUp(m_setDeleted, m_vecDeleted, m_uIndexedDeleted); }

void UnitOfWorkC::dropListIndex() {
    m_setNew.clear();
    m_setChanged.clear();
    m_setDeleted.clear();
    m_uIndexedNew = m_uIndexedChanged = m_uIndexedDeleted = 0;
}

void UnitOfWorkC::pushNew(d_ObjectC* object) {
    m_vecNew.push_back(object);
    try {
        m_vecNewClasses.push_back(classByte(object->getClassId()));
    } catch (...) {
        m_vecNewClasses.clear();  // the lengths stay apart: the storage reads the objects
    }
}

void UnitOfWorkC::eraseNew(const d_ObjectC* object, uint64_t& steps) {
    steps += m_vecNew.size();
    if (m_vecNewClasses.size() != m_vecNew.size()) {
        m_vecNew.erase(std::remove(m_vecNew.begin(), m_vecNew.end(), object), m_vecNew.end());
        m_vecNewClasses.clear();
        return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_vecNew.size(); ++i) {
        if (m_vecNew[i] == object) continue;
        m_vecNew[kept] = m_vecNew[i];
        m_vecNewClasses[kept] = m_vecNewClasses[i];
        ++kept;
    }
    m_vecNew.resize(kept);
    m_vecNewClasses.resize(kept);
}

d_ObjectC* UnitOfWorkC::findBeforeImage(const ObjectIdC& id) const {
    auto it = m_mapBeforeImages.find(id);
    return it == m_mapBeforeImages.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------
// Transaction

d_TransactionC::d_TransactionC() = default;

d_TransactionC::~d_TransactionC() {
    try {
        if (m_ulState == STATE_ACTIVE) abort();
    } catch (...) {
    }
    try {
        if (!m_mapUnits.empty() || !m_mapObjects.empty() || !m_vecStored.empty()) clear();
    } catch (...) {
    }
    try {
        if (s_poTaskRegistry) s_poTaskRegistry->forgetTransaction(this);
    } catch (...) {
    }
    dropLock();
}

API::BaseC* d_TransactionC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_TRANSACTION);
}

void d_TransactionC::dropLock() {
    delete m_poLock;
    m_poLock = nullptr;
}

d_TransactionC* d_TransactionC::current() {
    // Asked several times per object: the context looked up last answers while the
    // registry is unchanged (the guards never block, so leaving them out changes nothing).
    TaskContextC* c = nullptr;
    if (!cachedContext(c)) {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        TaskContextRegistryC* r = TaskContextRegistryC::instance();
        if (!r) ODM_RAISE_FROM(D_TRANSACTION, 20003, "");
        c = r->get();
    }
    return c ? c->m_poTransaction : nullptr;
}

void d_TransactionC::begin(bool trackChanges, bool allowDirtyReadOnly) {
    if (m_ulState != STATE_IDLE) ODM_RAISE_FROM(D_TRANSACTION, 20048, "");
    if (!allowDirtyReadOnly && !m_poLock)
        m_poLock = new ObjectLayerLockC(getTransactionMutex(), 30000);
    TaskContextRegistryC* r = TaskContextRegistryC::instance();
    if (!r) {
        dropLock();
        ODM_RAISE_FROM(D_TRANSACTION, 20003, "");
    }
    TaskContextC* c = r->get();
    if (c && c->m_poTransaction && c->m_poTransaction != this &&
        c->m_poTransaction->getState() != STATE_IDLE) {
        dropLock();
        ODM_RAISE_FROM(D_TRANSACTION, 20048, "");
    }
    if (!c) {
        c = new TaskContextC();
        r->set(c);
    }
    c->m_poTransaction = this;
    m_ucTrackChanges = trackChanges ? 1 : 0;
    m_ucAllowDirtyReadOnly = allowDirtyReadOnly ? 1 : 0;
    clear();
    m_uPeakObjects = 0;
    m_ullLoaded = m_ullDropped = m_ullStoredEntered = 0;
    m_ullCheckpointIdReads = 0;
    m_ullListSteps = 0;
    m_uPeakHeld = 0;
    m_ullReleased = 0;
    m_ulState = STATE_ACTIVE;
}

d_DatabaseC* d_TransactionC::databaseOf(DbHandleC* handle) {
    if (!handle || handle->isGone() || handle->getKey() == 0) return nullptr;
    return reinterpret_cast<d_DatabaseC*>(handle->getKey());
}

StorageI* d_TransactionC::storageOf(DbHandleC* handle) {
    d_DatabaseC* db = databaseOf(handle);
    return db ? db->getStorage() : nullptr;
}

std::vector<d_TransactionC::UnitMapT::iterator> d_TransactionC::entries() {
    std::vector<UnitMapT::iterator> v;
    for (auto it = m_mapUnits.begin(); it != m_mapUnits.end(); ++it) v.push_back(it);
    return v;
}

void d_TransactionC::writeOrEnd(PhaseT phase) {
    if (m_ulState != STATE_ACTIVE) ODM_RAISE_FROM(D_TRANSACTION, 20047, "");
    if (!m_poLock) m_poLock = new ObjectLayerLockC(getTransactionMutex(), 30000);
    noteHeld();
    try {
        writePhase(phase);
    } catch (const DbErrorC& e) {
        DbErrorC first(e);
        end(true);
        rethrowAsDbError(first);
    }
}

void d_TransactionC::commit() {
    writeOrEnd(PhaseT::COMMIT);
    notifyObservers();
    end(false);
}

void d_TransactionC::checkpoint() {
    std::string diag = "d_TransactionC::checkpoint()\n";
    if (m_ulState != STATE_ACTIVE) ODM_RAISE_FROM(D_TRANSACTION, 20047, diag);
    if (!m_poLock) m_poLock = new ObjectLayerLockC(getTransactionMutex(), 30000);
    try {
        writePhase(PhaseT::CHECKPOINT);
    } catch (const DbErrorC& e) {
        diag += e.what();
        DbErrorC first(e);
        try {
            end(true);
        } catch (const DbErrorC& e2) {
            diag += e2.what();
            ODM_RAISE_FROM(D_TRANSACTION, 40007, diag);
        }
        rethrowAsDbError(first);
    }
    notifyObservers();
    for (auto& kv : m_mapUnits) {
        UnitOfWorkC* u = kv.second.unit;
        if (!u) continue;
        std::vector<d_ObjectC*> news;
        news.swap(u->m_vecNew);
        // The stored objects join the map when it is next used (enterStored): as the storage
        // noted them when it noted each new object, else read from the objects.
        const std::vector<ObjectIdOrderT>& noted = u->m_vecNewStored;
        if (u->m_bNewStoredNoted && noted.size() == news.size()) {
            if (m_vecStored.empty()) m_vecStored.swap(u->m_vecNewStored);
            else m_vecStored.insert(m_vecStored.end(), noted.begin(), noted.end());
        } else {
            if (m_vecStored.empty()) m_vecStored.reserve(news.size());
            for (d_ObjectC* o : news) {
                if (!o) continue;
                ++m_ullCheckpointIdReads;
                const ObjectIdC& id = o->peekOid();
                if (!id.isNull()) m_vecStored.push_back(ObjectIdOrderT::of(id, o));
                else d_ObjectC::destroy(o);
            }
        }
        u->empty();
    }
    m_vecKeptWritten.clear();  // durable now
    m_ulState = STATE_ACTIVE;
}

void d_TransactionC::writeOut() {
    // A failure ends the transaction as a failed commit does: what it wrote, in earlier
    // write-outs too, is rolled back.
    writeOrEnd(PhaseT::WRITE_OUT);
    releaseWritten();
    m_ulState = STATE_ACTIVE;
}

void d_TransactionC::noteHeld() {
    size_t held = m_mapObjects.size() + m_vecStored.size();
    for (const auto& kv : m_mapUnits)
        if (kv.second.unit) held += kv.second.unit->m_vecNew.size();
    m_uPeakHeld = std::max(m_uPeakHeld, held);
}

bool d_TransactionC::keptForCommit(DbHandleC* handle, const UnitOfWorkC* u) const {
    const d_DatabaseC* db = databaseOf(handle);
    const StorageI* s = db ? db->getStorage() : nullptr;
    return u->m_ucHasObservers || (db && db->getObserverCount() > 0) || (s && !s->abortUndoesWrites());
}

void d_TransactionC::releaseWritten() {
    for (auto& kv : m_mapUnits) {
        UnitOfWorkC* u = kv.second.unit;
        // (a unit whose database is gone or closed was not written: it waits for the end)
        if (!u || !storageOf(kv.first) || keptForCommit(kv.first, u)) continue;
        std::vector<d_ObjectC*> news;
        news.swap(u->m_vecNew);
        u->empty();
        // From the last written: the storage writes in ascending rank, so the objects that
        // refer to others (a technical point to its abstract point) go before those they
        // hold, which are then free to go too.
        const size_t storedBefore = m_vecStored.size();
        for (size_t i = news.size(); i-- > 0;) {
            d_ObjectC* o = news[i];
            if (!o) continue;
            const ObjectIdC& id = o->peekOid();
            if (!id.isNull() && (o->isHeld() || o->owner || o->partsMayBeWrapped())) {
                m_vecStored.push_back(ObjectIdOrderT::of(id, o));
                m_vecKeptWritten.push_back(ObjectIdOrderT::of(id, nullptr));
                continue;
            }
            if (!id.isNull()) ++m_ullReleased;
            d_ObjectC::destroy(o);
        }
        std::reverse(m_vecStored.begin() + static_cast<std::ptrdiff_t>(storedBefore), m_vecStored.end());
    }
}

void d_TransactionC::enterStored() const {
    m_mapObjects.reserve(m_mapObjects.size() + m_vecStored.size());  // one growth, not one a doubling
    size_t entered = 0;
    try {
        for (; entered < m_vecStored.size(); ++entered) {
            d_ObjectC* o = m_vecStored[entered].object;
            m_mapObjects[o->peekOid()] = o;
        }
    } catch (...) {
        // The objects entered so far are the map's; the others wait for the next use.
        m_ullStoredEntered += entered;
        m_vecStored.erase(m_vecStored.begin(), m_vecStored.begin() + static_cast<std::ptrdiff_t>(entered));
        throw;
    }
    m_ullStoredEntered += entered;
    m_vecStored.clear();
}

void d_TransactionC::writePhase(PhaseT phase) {
    m_ulState = STATE_WRITING;
    // The storage reorders and edits the lists from here on.
    for (auto& kv : m_mapUnits)
        if (kv.second.unit) kv.second.unit->dropListIndex();
    std::string diag;
    auto all = entries();
    for (size_t i = 0; i < all.size(); ++i) {
        UnitOfWorkC* u = all[i]->second.unit;
        if (!u) continue;
        StorageI* s = storageOf(all[i]->first);
        if (!s) continue;  // the database object is gone or closed: nothing to write to
        if (phase == PhaseT::WRITE_OUT && keptForCommit(all[i]->first, u)) continue;
        if (m_ucAllowDirtyReadOnly && u->hasChanges()) {
            diag += "Illegal write operation in a read-only transaction.\n";
            try {
                rollBack(i);
            } catch (const DbErrorC& e) {
                diag += e.what();
                ODM_RAISE_FROM(D_TRANSACTION, 10005, diag);
            }
            ODM_RAISE_FROM(D_TRANSACTION, 20049, diag);
        }
        std::string failure;
        int32_t code = 0;
        DbErrorC first;
        try {
            u->m_bNoteNewStored = phase == PhaseT::CHECKPOINT;
            s->beginTransaction(0);
            s->preCommit();
            s->commitUnitOfWork(u, m_ucTrackChanges);
            if (phase == PhaseT::CHECKPOINT) s->checkpointTransaction();
            else if (phase == PhaseT::WRITE_OUT) s->writtenOut();
            continue;
        } catch (const DbErrorC& e) {
            first = e;
            code = e.getCode();
        } catch (const std::exception& e) {
            failure = e.what();
            code = -1;
        }
        try {
            rollBack(i);
        } catch (const DbErrorC& e) {
            diag += e.what();
            ODM_RAISE_FROM(D_TRANSACTION, 10005, diag);
        }
        if (code == -1) ODM_RAISE_FROM(D_TRANSACTION, 10005, failure);
        rethrowAsDbError(first);
    }
}

void d_TransactionC::rollBack(size_t fromIndex) {
    std::string diag;
    bool failed = false;
    auto all = entries();
    for (size_t j = fromIndex + 1; j-- > 0;) {
        UnitOfWorkC* u = all[j]->second.unit;
        if (!u) continue;
        StorageI* s = storageOf(all[j]->first);
        if (!s) continue;
        try {
            s->beginTransaction(0);
            s->preCommit();
            s->rollbackUnitOfWork(u, m_ucTrackChanges);
        } catch (const DbErrorC& e) {
            diag += e.what();
            failed = true;
        }
    }
    if (failed) ODM_RAISE_FROM(D_TRANSACTION, 10005, diag);
}

void d_TransactionC::end(bool abortFlag) {
    std::string diag;
    bool failed = false;
    for (auto& kv : m_mapUnits) {
        if (!kv.second.unit) continue;
        StorageI* s = storageOf(kv.first);
        if (!s) continue;
        try {
            if (abortFlag) s->abortTransaction();
            else {
                s->commitTransaction();
                kv.second.stored = true;
            }
        } catch (const DbErrorC& e) {
            diag += e.what();
            failed = true;
            try {
                s->abortTransaction();
            } catch (const DbErrorC& e2) {
                diag += e2.what();
            }
        }
    }
    clear();
    m_ulState = STATE_IDLE;
    dropLock();
    if (failed) ODM_RAISE_FROM(D_TRANSACTION, 10005, diag);
}

namespace {
bool hasRepeatedId(const std::vector<ObjectIdOrderT>& ordered) {
    for (size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i - 1].handle == ordered[i].handle && ordered[i - 1].classAndKey == ordered[i].classAndKey)
            return true;
    return false;
}

// Sorts by descending id. A list in ascending order (the objects a checkpoint stored, class
// by class in the order of their keys) is turned round; objects of one handle (the common
// case) sort by their ids' numbers in passes of one byte each (the bytes that differ between
// them), a pass a count and a placing.
bool strictlyAscending(const std::vector<ObjectIdOrderT>& ordered) {
    return std::adjacent_find(ordered.begin(), ordered.end(), [](const ObjectIdOrderT& a, const ObjectIdOrderT& b) {
               return !(b > a);
           }) == ordered.end();
}

void orderDescending(std::vector<ObjectIdOrderT>& ordered) {
    const auto greater = [](const ObjectIdOrderT& a, const ObjectIdOrderT& b) { return a > b; };
    if (strictlyAscending(ordered)) {
        std::reverse(ordered.begin(), ordered.end());
        return;
    }
    if (std::is_sorted(ordered.begin(), ordered.end(), greater)) return;
    const bool oneHandle =
        ordered.size() >= 256 && std::all_of(ordered.begin(), ordered.end(), [&](const ObjectIdOrderT& o) {
            return o.handle == ordered.front().handle;
        });
    if (!oneHandle) {
        std::sort(ordered.begin(), ordered.end(), greater);
        return;
    }
    // Descending signed order is ascending order of the complement with the sign bit turned
    // over.
    const auto digitsOf = [](const ObjectIdOrderT& o) {
        return ~(static_cast<uint64_t>(o.classAndKey) ^ (uint64_t(1) << 63));
    };
    uint64_t differ = 0;
    for (const ObjectIdOrderT& o : ordered) differ |= digitsOf(o) ^ digitsOf(ordered.front());
    std::vector<ObjectIdOrderT> spare(ordered.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xFF) == 0) continue;
        std::array<size_t, 257> start{};
        for (const ObjectIdOrderT& o : ordered) ++start[((digitsOf(o) >> shift) & 0xFF) + 1];
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (const ObjectIdOrderT& o : ordered) spare[start[(digitsOf(o) >> shift) & 0xFF]++] = o;
        ordered.swap(spare);
    }
}
}  // namespace

void d_TransactionC::clear() {
    forgetKept();
    // The written-out new objects of the units that did not commit (sorted, for the look-ups
    // below).
    std::vector<ObjectIdOrderT> notCommitted;
    for (const ObjectIdOrderT& k : m_vecKeptWritten) {
        auto unit = m_mapUnits.find(reinterpret_cast<DbHandleC*>(k.handle));
        if (unit == m_mapUnits.end() || !unit->second.stored) notCommitted.push_back(k);
    }
    m_vecKeptWritten.clear();
    const auto less = [](const ObjectIdOrderT& a, const ObjectIdOrderT& b) { return b > a; };
    std::sort(notCommitted.begin(), notCommitted.end(), less);
    // Such an object keeps no key when it goes, as the new objects below (its references
    // take its id then).
    const auto drop = [&notCommitted, &less](d_ObjectC* o) {
        if (o && !notCommitted.empty() && !o->peekOid().isNull() &&
            std::binary_search(notCommitted.begin(), notCommitted.end(), ObjectIdOrderT::of(o->peekOid(), nullptr), less))
            o->setOid(ObjectIdC(o->peekOid().peekDbHandle(), o->getClassId(), 0));
        d_ObjectC::destroy(o);
    };
    UnitMapT units;
    units.swap(m_mapUnits);
    m_poJoined = nullptr;
    m_poLastUnitHandle = nullptr;
    m_poLastUnit = nullptr;
    for (auto& kv : units) {
        if (kv.first && kv.first->getState() == DbHandleC::STATE_OPEN) {
            if (StorageI* s = storageOf(kv.first)) {
                try {
                    s->abortTransaction();
                } catch (const DbErrorC&) {
                }
            }
        }
        if (UnitOfWorkC* u = kv.second.unit) {
            std::vector<d_ObjectC*> news;
            news.swap(u->m_vecNew);
            for (d_ObjectC* o : news) {
                // A new object whose commit did not end well keeps no id: the write phase
                // gave it one that was rolled back and that the next new object may take,
                // and the references that held the object take its id when it goes.
                if (o && !kv.second.stored && !o->peekOid().isNull())
                    o->setOid(ObjectIdC(o->peekOid().peekDbHandle(), o->getClassId(), 0));
                d_ObjectC::destroy(o);
            }
            delete u;
        }
    }
    units.clear();
    // The objects a checkpoint stored go from their list while the map holds nothing else
    // (none of their ids can be taken there); otherwise they join the map first.
    if (!m_mapObjects.empty()) enterStored();
    ObjectMapT objects;
    objects.swap(m_mapObjects);
    std::vector<ObjectIdOrderT> stored;
    stored.swap(m_vecStored);
    // The handles of the stored objects' ids, held until the objects are gone (as the map's
    // ids hold theirs).
    std::vector<DbHandleHoldC> holds;
    for (const ObjectIdOrderT& o : stored) {
        auto* handle = reinterpret_cast<DbHandleC*>(o.handle);
        if (holds.empty() || holds.back().get() != handle) holds.emplace_back(handle);
    }
    // The objects go in descending order of their ids (handle as a number, class id signed,
    // key), sorted as plain numbers (orderDescending). Stored objects in ascending order (a
    // checkpoint's, class by class in the order of their keys) go from the last.
    if (!stored.empty() && strictlyAscending(stored)) {
        for (size_t i = stored.size(); i-- > 0;) drop(stored[i].object);
        return;
    }
    std::vector<ObjectIdOrderT> ordered;
    if (stored.empty()) {
        ordered.reserve(objects.size());
        for (const auto& kv : objects) ordered.push_back(ObjectIdOrderT::of(kv.first, kv.second));
    } else {
        ordered = stored;
    }
    orderDescending(ordered);
    if (!stored.empty() && hasRepeatedId(ordered)) {
        // An id stored twice: the map keeps the last object of the id, as when they enter it.
        for (const ObjectIdOrderT& o : stored) objects[o.object->peekOid()] = o.object;
        ordered.clear();
        for (const auto& kv : objects) ordered.push_back(ObjectIdOrderT::of(kv.first, kv.second));
        orderDescending(ordered);
    }
    for (const ObjectIdOrderT& o : ordered) drop(o.object);
    objects.clear();  // the ids' holds of their handles end after the objects
}

void d_TransactionC::abort() {
    if (m_ulState != STATE_ACTIVE) ODM_RAISE_FROM(D_TRANSACTION, 20047, "");
    m_ulState = STATE_ABORTING;
    for (auto& kv : m_mapUnits)
        if (StorageI* s = storageOf(kv.first)) s->abortTransaction();
    clear();
    m_ulState = STATE_IDLE;
    dropLock();
}

void d_TransactionC::notifyObservers() {
    for (auto& kv : m_mapUnits) {
        UnitOfWorkC* u = kv.second.unit;
        if (!u || !u->hasChanges()) continue;
        d_DatabaseC* db = databaseOf(kv.first);
        if (!db || db->getObserverCount() == 0) continue;
        uint32_t counts[4] = {static_cast<uint32_t>(u->m_vecNew.size()),
                              static_cast<uint32_t>(u->m_vecChanged.size()),
                              static_cast<uint32_t>(u->m_vecDeleted.size()), 0};
        counts[3] = counts[0] + counts[1] + counts[2];
        for (uint32_t k = 0; k < db->getObserverCount(); ++k) {
            DatabaseObserverI* obs = nullptr;
            if (!db->getObserver(k, &obs) || !obs) continue;
            uint32_t remaining = counts[3];
            bool first = true;
            auto deliver = [&](int32_t kind, const ObjectIdC& id, d_ObjectC* obj, d_ObjectC* before) {
                DatabaseEventC ev;
                ev.m_lKind = kind;
                ev.m_lFlags = (first ? DatabaseEventC::FIRST : 0) |
                              (remaining < 2 ? DatabaseEventC::LAST : 0);
                ev.m_poDatabase = db;
                ev.m_ulClassId = id.getClassId();
                ev.m_ulKey = id.getKey();
                ev.m_poObject = obj;
                ev.m_poBeforeImage = before;
                ev.m_pulCounts = counts;
                first = false;
                if (remaining) --remaining;
                obs->notify(ev);
            };
            for (d_ObjectC* o : u->m_vecNew)
                if (o) deliver(DatabaseEventC::CREATED, o->peekOid(), o, nullptr);
            for (d_ObjectC* o : u->m_vecChanged)
                if (o) deliver(DatabaseEventC::CHANGED, o->peekOid(), o, u->findBeforeImage(o->peekOid()));
            for (const ObjectIdC& id : u->m_vecDeleted)
                if (!id.isNull()) deliver(DatabaseEventC::DELETED, id, nullptr, u->findBeforeImage(id));
        }
    }
}

bool d_TransactionC::takePendingAllocation(void* memory, d_DatabaseC** database) {
    if (!m_pvPendingMemory || m_pvPendingMemory != memory) return false;
    if (database) *database = m_poPendingDatabase;
    m_pvPendingMemory = nullptr;
    m_poPendingDatabase = nullptr;
    return true;
}

UnitOfWorkC* d_TransactionC::peekUnitOfWork(DbHandleC* handle) const {
    auto it = m_mapUnits.find(handle);
    return it == m_mapUnits.end() ? nullptr : it->second.unit;
}

void d_TransactionC::joinOther(DbHandleC* handle) {
    if (m_mapUnits.count(handle)) return;
    if (StorageI* s = storageOf(handle)) s->beginTransaction(m_ucAllowDirtyReadOnly);
    UnitEntryT& e = m_mapUnits[handle];
    e.hold.reset(handle);
    m_poJoined = handle;
}

UnitOfWorkC* d_TransactionC::makeUnitOfWork(DbHandleC* handle) {
    if (!handle) ODM_RAISE_FROM(D_TRANSACTION, 20013, "");
    joinDatabase(handle);
    UnitEntryT& e = m_mapUnits[handle];
    if (!e.unit) {
        d_DatabaseC* db = databaseOf(handle);
        e.unit = new UnitOfWorkC(handle, db && db->getObserverCount() > 0);
    }
    m_poLastUnitHandle = handle;
    m_poLastUnit = e.unit;
    return e.unit;
}

bool d_TransactionC::listsIndexed(UnitOfWorkC* u) const {
    if (m_ulState == STATE_ACTIVE) return true;
    u->dropListIndex();
    return false;
}

namespace {
// Removes every entry equal to value, keeping the order of the others; counts the entries
// compared.
template <class T, class V>
void eraseCounted(std::vector<T>& list, const V& value, uint64_t& steps) {
    steps += list.size();
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
template <class T, class V>
bool containsCounted(const std::vector<T>& list, const V& value, uint64_t& steps) {
    const auto at = std::find(list.begin(), list.end(), value);
    steps += static_cast<uint64_t>(at - list.begin()) + (at == list.end() ? 0 : 1);
    return at != list.end();
}
}  // namespace

void d_TransactionC::registerObject(d_ObjectC* object) {
    UnitOfWorkC* u = getUnitOfWork(object->peekOid().peekDbHandle());
    u->pushNew(object);  // (the set enters it when a check needs it)
}

void d_TransactionC::markModified(d_ObjectC* object) {
    UnitOfWorkC* u = getUnitOfWork(object->peekOid().peekDbHandle());
    bool listed;
    if (listsIndexed(u)) {
        u->indexChanged();
        listed = u->m_setChanged.contains(object);
    } else {
        listed = containsCounted(u->m_vecChanged, object, m_ullListSteps);
    }
    if (!listed) u->m_vecChanged.push_back(object);
    // A changed object is never dropped before the transaction ends.
    if (object->m_poKeeper == this) {
        if (object->m_bUnheld) takeFromUnheld(object);
        object->m_poKeeper = nullptr;
    }
    keepBeforeImage(object);
}

void d_TransactionC::markDeleted(const ObjectIdC& id) {
    if (id.isNull()) return;
    UnitOfWorkC* u = getUnitOfWork(id.peekDbHandle());
    bool listed;
    if (listsIndexed(u) && !id.hasNoDatabase()) {
        u->indexDeleted();
        listed = u->m_setDeleted.count(id) != 0;
    } else {
        listed = containsCounted(u->m_vecDeleted, id, m_ullListSteps);
    }
    if (!listed) u->m_vecDeleted.push_back(id);
    d_ObjectC*& entry = objectMap()[id];
    if (entry && entry->m_poKeeper == this) {
        if (entry->m_bUnheld) takeFromUnheld(entry);
        entry->m_poKeeper = nullptr;
    }
    entry = nullptr;
}

void d_TransactionC::forgetObject(d_ObjectC* object) {
    auto it = m_mapUnits.find(object->peekOid().peekDbHandle());
    if (it == m_mapUnits.end() || !it->second.unit) return;
    UnitOfWorkC* u = it->second.unit;
    // An object that is in no list (a loaded object let go of, or one deleted unchanged)
    // costs no search; one that is keeps the order of the others. (The sets are current
    // first, so after the removal each holds its whole list again.)
    bool indexed = listsIndexed(u);
    if (indexed) {
        // A set that cannot grow must not keep the object in a list: the destructor that
        // calls here drops the failure, and a freed object left in a list would be written.
        try {
            u->indexChanged();
            u->indexNew();
        } catch (...) {
            u->dropListIndex();
            indexed = false;
        }
    }
    if (!indexed) {
        eraseCounted(u->m_vecChanged, object, m_ullListSteps);
        u->eraseNew(object, m_ullListSteps);
        return;
    }
    if (u->m_setChanged.erase(object)) {
        eraseCounted(u->m_vecChanged, object, m_ullListSteps);
        u->m_uIndexedChanged = u->m_vecChanged.size();
    }
    if (u->m_setNew.erase(object)) {
        u->eraseNew(object, m_ullListSteps);
        u->m_uIndexedNew = u->m_vecNew.size();
    }
}

void d_TransactionC::keepBeforeImage(d_ObjectC* object) {
    UnitOfWorkC* u = getUnitOfWork(object->peekOid().peekDbHandle());
    if (!(m_ucTrackChanges || u->m_ucHasObservers)) return;
    // The map orders its ids descending: an id above all kept (objects changed in rising
    // order of their ids, as a walk over a class changes them) goes first without a search.
    auto& images = u->m_mapBeforeImages;
    const ObjectIdC& id = object->peekOid();
    auto at = images.begin();
    if (at != images.end() && !images.key_comp()(id, at->first)) {
        at = images.lower_bound(id);
        if (at != images.end() && !images.key_comp()(id, at->first)) return;   // kept already
    }
    d_ObjectC* copy = object->clone();
    if (!copy) return;
    try {
        images.emplace_hint(at, object->getOid(), copy);
    } catch (...) {
        d_ObjectC::destroy(copy);
        throw;
    }
}

void d_TransactionC::rekeyObject(d_ObjectC* object, const ObjectIdC& oldId, const ObjectIdC& newId) {
    ObjectMapT& objects = objectMap();
    auto it = objects.find(oldId);
    if (it == objects.end()) return;
    objects.erase(it);
    objects[newId] = object;
}

d_ObjectC* d_TransactionC::findInMap(const ObjectIdC& id) const {
    const ObjectMapT& objects = objectMap();
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
}

bool d_TransactionC::findLoaded(const ObjectIdC& id, d_ObjectC*& out) const {
    for (auto& kv : m_mapUnits)
        if (UnitOfWorkC* u = kv.second.unit)
            for (d_ObjectC* o : u->m_vecNew)
                if (o && o->peekOid() == id) {
                    out = o;
                    return true;
                }
    const ObjectMapT& objects = objectMap();
    auto it = objects.find(id);
    if (it == objects.end()) return false;
    out = it->second;
    return true;
}

bool d_TransactionC::findByPointer(const d_ObjectC* object, ObjectIdC* outId) const {
    if (!object) return false;
    for (auto& kv : m_mapUnits) {
        UnitOfWorkC* u = kv.second.unit;
        if (!u) continue;
        if (listsIndexed(u)) {
            u->indexNew();
            if (u->m_setNew.contains(object)) {
                if (outId) *outId = object->getOid();
                return true;
            }
            continue;
        }
        for (d_ObjectC* o : u->m_vecNew)
            if (o == object) {
                if (outId) *outId = o->getOid();
                return true;
            }
    }
    for (auto& kv : objectMap())
        if (kv.second == object) {
            if (outId) *outId = kv.first;
            return true;
        }
    return false;
}

d_ObjectC* d_TransactionC::getObject(const ObjectIdC& id, bool reload) {
    if (!reload) {
        d_ObjectC* o = nullptr;
        // A map entry that holds null is an object deleted in this transaction.
        if (findLoaded(id, o)) {
            if (o && o->m_bUnheld) {  // asked for again: the most recent of the unheld
                takeFromUnheld(o);
                noteUnheld(o);
            }
            return o;
        }
    }
    d_ObjectC* loaded = loadObject(id);
    if (loaded) {
        // One look-up: a new entry, or the one an earlier object of the id left.
        ObjectMapT& objects = objectMap();
        const auto [it, added] = objects.try_emplace(id, loaded);
        if (!added) {
            d_ObjectC* earlier = it->second;
            if (earlier && earlier != loaded) {
                // A reload answers the stored state: a change of the earlier copy is dropped,
                // and the copy leaves the unit's lists before it goes (destroy leaves them
                // alone, and a commit would write the freed object).
                forgetObject(earlier);
                d_ObjectC::destroy(earlier);
                objects[id] = loaded;  // found again: a destruction may change the map
            } else {
                it->second = loaded;
            }
        }
        keepLoaded(loaded);
    }
    return loaded;
}

// ---------------------------------------------------------------------------------------
// Holds

void d_TransactionC::noteUnheld(d_ObjectC* object) {
    if (object->m_bUnheld || object->m_poKeeper != this || object->getState() != d_ObjectC::STATE_CLEAN)
        return;
    object->m_poUnheldPrev = m_poUnheldLast;
    object->m_poUnheldNext = nullptr;
    if (m_poUnheldLast) m_poUnheldLast->m_poUnheldNext = object;
    else m_poUnheldFirst = object;
    m_poUnheldLast = object;
    object->m_bUnheld = true;
    ++m_uUnheldCount;
}

void d_TransactionC::takeFromUnheld(d_ObjectC* object) {
    if (!object->m_bUnheld) return;
    if (object->m_poUnheldPrev) object->m_poUnheldPrev->m_poUnheldNext = object->m_poUnheldNext;
    else m_poUnheldFirst = object->m_poUnheldNext;
    if (object->m_poUnheldNext) object->m_poUnheldNext->m_poUnheldPrev = object->m_poUnheldPrev;
    else m_poUnheldLast = object->m_poUnheldPrev;
    object->m_poUnheldPrev = object->m_poUnheldNext = nullptr;
    object->m_bUnheld = false;
    --m_uUnheldCount;
}

void d_TransactionC::keepLoaded(d_ObjectC* loaded) {
    ++m_ullLoaded;
    m_uPeakObjects = std::max(m_uPeakObjects, objectMap().size());
    if (!m_ucAllowDirtyReadOnly || loaded->m_poKeeper || loaded->getState() != d_ObjectC::STATE_CLEAN)
        return;
    loaded->m_poKeeper = this;
    m_bKeptAny = true;
    if (!loaded->isHeld()) noteUnheld(loaded);
    trimUnheld(loaded);
}

void d_TransactionC::trimUnheld(const d_ObjectC* keep) {
    // Dropping an object ends the holds of its references, which may let go of more objects
    // (they join at the end); the loop stops at the limit.
    while (m_uUnheldCount > m_uUnheldLimit) {
        d_ObjectC* victim = m_poUnheldFirst;
        if (victim == keep) victim = victim->m_poUnheldNext;
        if (!victim) return;
        takeFromUnheld(victim);
        victim->m_poKeeper = nullptr;
        ObjectMapT& objects = objectMap();
        auto it = objects.find(victim->peekOid());
        if (it != objects.end() && it->second == victim) objects.erase(it);
        ++m_ullDropped;
        d_ObjectC::destroy(victim);
    }
}

void d_TransactionC::forgetKept() {
    // Only a transaction that kept loaded objects walks its map (a large commit keeps none).
    if (m_bKeptAny) {
        for (auto& kv : objectMap()) {
            d_ObjectC* o = kv.second;
            if (!o || o->m_poKeeper != this) continue;
            o->m_poKeeper = nullptr;
            o->m_bUnheld = false;
            o->m_poUnheldPrev = o->m_poUnheldNext = nullptr;
        }
    }
    m_poUnheldFirst = m_poUnheldLast = nullptr;
    m_uUnheldCount = 0;
    m_bKeptAny = false;
}

ClassMapperI* d_TransactionC::acquireMapper(const ObjectIdC& id, StorageI** storageOut) {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    DbHandleC* h = id.peekDbHandle();
    if (!h) ODM_RAISE_FROM(D_TRANSACTION, 20013, "");
    if (id.getClassId() == 0) ODM_RAISE_FROM(D_TRANSACTION, 20014, "");
    if (h->getState() != DbHandleC::STATE_OPEN) ODM_RAISE_FROM(D_TRANSACTION, 20039, "");
    d_DatabaseC* db = databaseOf(h);
    if (!db) ODM_RAISE_FROM(D_TRANSACTION, 20039, "");
    StorageI* s = db->getStorage();
    if (!s) ODM_RAISE_FROM(D_TRANSACTION, 20038, "");
    joinDatabase(h);
    ClassMapperI* m = s->createClassMapper(id.getClassId());
    if (!m) ODM_RAISE_FROM(D_TRANSACTION, 10003, "");
    *storageOut = s;
    return m;
}

d_ObjectC* d_TransactionC::loadObject(const ObjectIdC& id) {
    StorageI* s = nullptr;
    ClassMapperI* m = acquireMapper(id, &s);
    d_ObjectC* o = nullptr;
    try {
        o = m->Find(id);
    } catch (...) {
        s->releaseClassMapper(m);
        throw;
    }
    s->releaseClassMapper(m);
    return o;
}

GMP::GeometryC* d_TransactionC::loadFeatureGeometry(const ObjectIdC& id) {
    StorageI* s = nullptr;
    ClassMapperI* m = acquireMapper(id, &s);
    GMP::GeometryC* g = nullptr;
    try {
        auto* loader = dynamic_cast<FeatureGeometryLoaderI*>(m);
        if (!loader) ODM_RAISE_FROM(D_TRANSACTION, 10003, "");
        g = loader->loadGeometry(id);
    } catch (...) {
        s->releaseClassMapper(m);
        throw;
    }
    s->releaseClassMapper(m);
    return g;
}

void d_TransactionC::clearReferencesTo(const d_Ref_AnyC& ref) {
    for (auto& kv : objectMap())
        if (kv.second) kv.second->clearReferenceTo(ref);
}

void d_TransactionC::replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef) {
    for (auto& kv : objectMap())
        if (kv.second) kv.second->replaceReference(oldRef, newRef);
}

}  // namespace ODM
