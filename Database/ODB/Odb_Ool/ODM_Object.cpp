#include "ODM_Object.h"

#include <new>
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_Transaction.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

namespace {
d_TransactionC* activeTransactionOr20047() {
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) ODM_RAISE_FROM(D_OBJECT, 20047, "");
    return t;
}
}  // namespace

namespace {
// The memory of this thread's last allocation for a database (operator new(size, database))
// until an object is constructed in it: an object elsewhere (a storage reader's, a transient
// one) has no allocation to take, and its construction does not look the transaction up.
thread_local void* t_pvPendingObject = nullptr;
}  // namespace

d_ObjectC::d_ObjectC(uint32_t classId) : m_oOid(nullptr, classId, 0) {
    if (t_pvPendingObject == this) construct(classId);
}

d_ObjectC::d_ObjectC(const d_ObjectC& other) : d_ObjectC(other.m_oOid.getClassId()) {}

void d_ObjectC::construct(uint32_t classId) {
    t_pvPendingObject = nullptr;
    d_TransactionC* t = d_TransactionC::current();
    if (!t) return;
    d_DatabaseC* db = nullptr;
    if (!t->takePendingAllocation(this, &db)) return;
    m_oOid.assign(db->peekDbHandle(), classId, 0);
    if (!t->isActive()) {
        m_oOid = ObjectIdC(nullptr, classId, 0);
        ODM_RAISE_FROM(D_OBJECT, 20047, "");
    }
    t->registerObject(this);
}

d_ObjectC::~d_ObjectC() {
    dropHolds();
    if (m_oOid.hasNoDatabase()) return;
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) return;
    // Destructors never throw; a failure to record the deletion is dropped, but the object
    // still leaves the lists (a freed object left there would be written).
    try {
        if (!m_oOid.isNull()) t->markDeleted(m_oOid);
    } catch (...) {
    }
    try {
        t->forgetObject(this);
    } catch (...) {
    }
}

void d_ObjectC::dropHeld() {
    for (d_Ref_AnyC* h = m_poFirstHolder; h;) {
        d_Ref_AnyC* next = h->m_poNextHolder;
        if (h->m_poObject == this) {
            // The reference keeps naming the object by its id (a new object has one once
            // stored), never by the address, which the next object may take.
            if (h->m_oOid.isNull() && !m_oOid.isNull()) h->m_oOid = m_oOid;
            h->m_poObject = nullptr;
        }
        h->m_poHeld = nullptr;
        h->m_poPrevHolder = h->m_poNextHolder = nullptr;
        h = next;
    }
    m_poFirstHolder = nullptr;
    if (m_poKeeper && m_bUnheld) m_poKeeper->takeFromUnheld(this);
    m_poKeeper = nullptr;
}

namespace {

// Freed object blocks, kept per size class (16-byte steps up to 1 KiB) for the next object
// of the class: a walk that loads and drops objects one after another takes the same few
// blocks again instead of going to the heap for each, and the next transaction's new
// objects take the blocks that the last one's freed (a transaction of 10^4 new points
// frees 2 * 10^4 blocks at its end). Every pooled block is allocated at its class's full
// size, so any block of a class fits every object of it. A thread keeps at most
// kKeptBytes of blocks in all and kKeptPerClass of a class; what comes beyond goes back to
// the heap. 12 MiB holds the blocks of a transaction of about 17 000 new points; the
// blocks stay with the thread until it ends.
#if defined(ODM_OBJECT_ASAN)
constexpr uint32_t kKeptPerClass = 0;
constexpr bool kSparesByDefault = false;
#else
constexpr uint32_t kKeptPerClass = 1u << 15;
constexpr bool kSparesByDefault = true;
#endif
constexpr std::size_t kKeptBytes = std::size_t(12) << 20;
constexpr std::size_t kClassStep = 16;
constexpr std::size_t kLargestKept = 1024;
constexpr std::size_t kClasses = kLargestKept / kClassStep;

// Under AddressSanitizer (ODM_OBJECT_ASAN) a spare a test keeps is poisoned until it is
// taken again.
void poisonSpare([[maybe_unused]] const d_ObjectC* spare, [[maybe_unused]] std::size_t size,
                 [[maybe_unused]] bool poisoned) {
#if defined(ODM_OBJECT_ASAN)
    if (!spare) return;
    if (poisoned) __asan_poison_memory_region(spare, size);
    else __asan_unpoison_memory_region(spare, size);
#endif
}

struct FreeBlockT {
    FreeBlockT* next;
};
// Trivially destructible, so that objects freed while the thread or the process ends
// (after the blocks went back to the heap) still find it: they go to the heap directly.
struct ObjectBlocksT {
    FreeBlockT* first[kClasses];
    uint32_t kept[kClasses];
    std::size_t keptBytes;  // of all classes
    bool armed;
    bool closed;
    d_ObjectC::AllocationCountsT counts;  // but the spares, which t_oObjectSpares counts
    bool sparesKept = kSparesByDefault;   // keepSpares
};
thread_local ObjectBlocksT t_oBlocks{};

void freeSpares(ObjectSparesT& s) {
    for (uint32_t c = 0; c <= CID_COUNT; ++c) {
        poisonSpare(s.objects[c], s.sizes[c], false);
        delete s.objects[c];
        s.objects[c] = nullptr;
    }
}

// Frees the spare objects and gives the kept blocks of an ending thread back to the heap.
struct ObjectBlocksReleaseT {
    bool armed = false;
    ~ObjectBlocksReleaseT() {
        ObjectBlocksT& b = t_oBlocks;
        freeSpares(t_oObjectSpares);
        b.closed = true;
        t_oObjectSpares.open = false;
        for (std::size_t c = 0; c < kClasses; ++c) {
            for (FreeBlockT* f = b.first[c]; f;) {
                FreeBlockT* next = f->next;
                ::operator delete(f);
                f = next;
            }
            b.first[c] = nullptr;
            b.kept[c] = 0;
        }
        b.keptBytes = 0;
    }
};
thread_local ObjectBlocksReleaseT t_oBlocksRelease;

// The size class of an object size, or kClasses for one whose blocks are not kept.
std::size_t classOf(std::size_t size) {
    if (kKeptPerClass == 0 || size == 0 || size > kLargestKept) return kClasses;
    return (size - 1) / kClassStep;
}

// The bytes of a block of size class c: every block of the class is allocated at this size.
constexpr std::size_t classBytes(std::size_t c) { return (c + 1) * kClassStep; }

void* takeBlock(std::size_t size) {
    ObjectBlocksT& b = t_oBlocks;
    const std::size_t c = classOf(size);
    if (c != kClasses) {
        if (FreeBlockT* f = b.first[c]) {
            b.first[c] = f->next;
            --b.kept[c];
            b.keptBytes -= classBytes(c);
            ++b.counts.reused;
            return f;
        }
    }
    ++b.counts.heap;
    return ::operator new(c == kClasses ? size : classBytes(c));
}

// The thread's exit frees what the thread keeps.
void arm(ObjectBlocksT& b) {
    if (b.armed) return;
    b.armed = true;
    t_oBlocksRelease.armed = true;
}

void giveBlock(void* p, std::size_t size) {
    if (!p) return;
    ObjectBlocksT& b = t_oBlocks;
    const std::size_t c = classOf(size);
    if (c == kClasses || b.closed || b.kept[c] >= kKeptPerClass ||
        b.keptBytes + classBytes(c) > kKeptBytes) {
        ::operator delete(p);
        return;
    }
    arm(b);
    auto* f = static_cast<FreeBlockT*>(p);
    f->next = b.first[c];
    b.first[c] = f;
    ++b.kept[c];
    b.keptBytes += classBytes(c);
}

}  // namespace

thread_local constinit ObjectSparesT t_oObjectSpares{};

d_ObjectC::AllocationCountsT d_ObjectC::allocationCounts() {
    AllocationCountsT counts = t_oBlocks.counts;
    counts.spares = t_oObjectSpares.taken;
    return counts;
}

bool d_ObjectC::keepsFreedBlocks() { return kKeptPerClass > 0; }

void* d_ObjectC::operator new(std::size_t size) { return takeBlock(size); }

void* d_ObjectC::operator new(std::size_t size, d_DatabaseC* database) {
    if (!database) return takeBlock(size);
    const uint32_t h = database->getStorageHandle();
    if (h == 0 || h == 1) ODM_RAISE_FROM(D_OBJECT, 30018, "");
    d_TransactionC* t = activeTransactionOr20047();
    void* p = takeBlock(size);
    t->setPendingAllocation(p, database);
    t_pvPendingObject = p;
    return p;
}

void d_ObjectC::operator delete(void* p, std::size_t size) { giveBlock(p, size); }

void d_ObjectC::operator delete(void* p, d_DatabaseC*) {
    if (t_pvPendingObject == p) t_pvPendingObject = nullptr;
    if (d_TransactionC* t = d_TransactionC::current()) {
        d_DatabaseC* db = nullptr;
        t->takePendingAllocation(p, &db);
    }
    ::operator delete(p);
}

void d_ObjectC::destroy(d_ObjectC* object) {
    if (!object) return;
    if (API::BaseC* w = object->owner) {
        object->DetachOwner();
        delete w;
    }
    const bool usable = object->releaseForSpare();
    object->dropHolds();   // while the id is there for the holders to keep
    const uint32_t classId = object->m_oOid.getClassId();
    object->m_oOid.clear();
    ObjectSparesT& s = t_oObjectSpares;
    // Kept only by a thread whose exit frees it: a reader's take armed that exit before.
    if (object->m_usSpareSize != 0 && s.open && classId - 1u < CID_COUNT && !s.objects[classId] && usable) {
        s.objects[classId] = object;
        s.sizes[classId] = object->m_usSpareSize;
        poisonSpare(object, object->m_usSpareSize, true);
        return;
    }
    delete object;
}

d_ObjectC* d_ObjectC::takeSpare(uint32_t classId, const std::type_info& type) {
    ObjectBlocksT& b = t_oBlocks;
    ObjectSparesT& s = t_oObjectSpares;
    if (!s.armed) {
        arm(b);   // the object made now may become the thread's spare
        s.armed = true;
        s.open = b.sparesKept && !b.closed;
    }
    d_ObjectC* spare = classId <= CID_COUNT ? s.objects[classId] : nullptr;
    if (!spare) return nullptr;
    s.objects[classId] = nullptr;
    poisonSpare(spare, s.sizes[classId], false);
    if (&typeid(*spare) != &type) {
        delete spare;  // what its parts still hold goes with it, as when it was destroyed
        return nullptr;
    }
    ++s.taken;
    return spare;
}

void d_ObjectC::spareNotWritten() { --t_oObjectSpares.taken; }

bool d_ObjectC::keepSpares(bool on) {
    ObjectBlocksT& b = t_oBlocks;
    ObjectSparesT& s = t_oObjectSpares;
    const bool was = b.sparesKept;
    b.sparesKept = on;
    s.open = on && s.armed && !b.closed;
    // Spares no longer kept go now, so that the next use of a destroyed object is reported.
    if (!on) freeSpares(s);
    return was;
}

void d_ObjectC::setOid(const ObjectIdC& id) {
    if (!m_oOid.isNull() && m_oOid != id && !m_oOid.hasNoDatabase() && !id.isNull() &&
        m_oOid.getClassId() == id.getClassId() && m_oOid.peekDbHandle() == id.peekDbHandle()) {
        if (d_TransactionC* t = d_TransactionC::current())
            if (t->findInMap(m_oOid) == this) t->rekeyObject(this, m_oOid, id);
    }
    m_oOid = id;
}

void d_ObjectC::mark_modified() {
    if (m_oOid.hasNoDatabase() || m_ulState != STATE_CLEAN) return;
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) ODM_RAISE_FROM(D_OBJECT, 20047, "");
    if (t->getState() == d_TransactionC::STATE_WRITING) return;
    t->markModified(this);
    m_ulState = STATE_MODIFIED;
}

void d_ObjectC::detach() {
    if (m_oOid.hasNoDatabase() || m_oOid.isNull()) return;
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) return;
    try {
        t->keepBeforeImage(this);
    } catch (...) {
        // Called from destructors: a before-image that cannot be kept is dropped.
    }
}

// ---------------------------------------------------------------------------------------

d_Ref_AnyC::d_Ref_AnyC(d_ObjectC* object) : m_poObject(object) {
    if (object) m_oOid = object->getOid();
    hold(object);
}

d_Ref_AnyC& d_Ref_AnyC::operator=(const d_Ref_AnyC& o) {
    if (this != &o) {
        m_poObject = o.m_poObject;
        m_oOid = o.m_oOid;
        hold(o.m_poHeld);
    }
    return *this;
}

d_Ref_AnyC& d_Ref_AnyC::operator=(d_ObjectC* object) {
    m_poObject = object;
    if (object) m_oOid = object->getOid();
    else m_oOid.clear();
    hold(object);
    return *this;
}

namespace {
// Holds taken by references on this thread (tests count them).
thread_local uint64_t t_ullHoldsTaken = 0;
}  // namespace

uint64_t d_Ref_AnyC::holdsTaken() { return t_ullHoldsTaken; }

void d_Ref_AnyC::hold(d_ObjectC* object) const {
    if (object == m_poHeld) return;
    letGo();
    if (!object) return;
    ++t_ullHoldsTaken;
    auto* self = const_cast<d_Ref_AnyC*>(this);
    m_poHeld = object;
    m_poPrevHolder = nullptr;
    m_poNextHolder = object->m_poFirstHolder;
    if (m_poNextHolder) m_poNextHolder->m_poPrevHolder = self;
    object->m_poFirstHolder = self;
    if (object->m_bUnheld) object->m_poKeeper->takeFromUnheld(object);
}

void d_Ref_AnyC::unlink() const {
    d_ObjectC* o = m_poHeld;
    if (m_poPrevHolder) m_poPrevHolder->m_poNextHolder = m_poNextHolder;
    else o->m_poFirstHolder = m_poNextHolder;
    if (m_poNextHolder) m_poNextHolder->m_poPrevHolder = m_poPrevHolder;
    m_poHeld = nullptr;
    m_poPrevHolder = m_poNextHolder = nullptr;
    if (!o->m_poFirstHolder && o->m_poKeeper) o->m_poKeeper->noteUnheld(o);
}

API::BaseC* d_Ref_AnyC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_REF_ANY);
}

d_ObjectC* d_Ref_AnyC::ptr(ObjectIdC* outId) const {
    if (outId) *outId = m_oOid;
    if (m_oOid.hasNoDatabase()) return m_poObject;
    d_TransactionC* t = activeTransactionOr20047();
    if (!m_oOid.isNull()) {
        // The object this reference holds is the transaction's object of the id while the
        // transaction keeps it (a reloaded or deleted object has dropped its holders).
        if (m_poHeld && m_poHeld->m_poKeeper == t && m_poHeld->m_oOid == m_oOid) return m_poHeld;
        d_ObjectC* o = t->getObject(m_oOid, false);
        hold(o);
        return o;
    }
    if (!m_poObject) return nullptr;
    ObjectIdC found;
    if (!t->findByPointer(m_poObject, &found)) return nullptr;
    if (found.peekDbHandle() != m_oOid.peekDbHandle()) ODM_RAISE_FROM(D_REF_ANY, 20013, "");
    if (outId) *outId = found;
    return m_poObject;
}

d_ObjectC* d_Ref_AnyC::ptrAndCache() {
    ObjectIdC id;
    d_ObjectC* o = ptr(&id);
    m_poObject = o;
    if (o) m_oOid = o->getOid();
    return o;
}

bool d_Ref_AnyC::isValid() const {
    if (m_oOid.hasNoDatabase()) return false;
    try {
        return ptr() != nullptr;
    } catch (const DbErrorC& e) {
        if (e.getCode() == 30002) return false;
        throw;
    }
}

bool d_Ref_AnyC::isLoaded() const {
    if (m_oOid.hasNoDatabase()) return m_poObject != nullptr;
    d_TransactionC* t = activeTransactionOr20047();
    if (!m_oOid.isNull()) return t->findInMap(m_oOid) != nullptr;
    if (!m_poObject) return false;
    ObjectIdC found;
    return t->findByPointer(m_poObject, &found) && found.peekDbHandle() == m_oOid.peekDbHandle();
}

bool d_Ref_AnyC::refreshOid() {
    if (m_oOid.isNull() && m_poObject) m_oOid = m_poObject->getOid();
    return !m_oOid.isNull();
}

void d_Ref_AnyC::checkClass(uint32_t classId) const {
    if (m_oOid.getClassId() != 0 && m_oOid.getClassId() != classId) ODM_RAISE_FROM(D_REF_ANY, 20005, "");
}

void d_Ref_AnyC::set(d_ObjectC* object, uint32_t classId) {
    if (object && object->getClassId() != 0 && object->getClassId() != classId)
        ODM_RAISE_FROM(D_REF_ANY, 20005, "");
    *this = object;
}

void d_Ref_AnyC::delete_object() {
    if (is_null()) return;
    d_ObjectC* o = ptr();
    delete o;
    clear();
}

bool d_Ref_AnyC::operator==(const d_Ref_AnyC& o) const {
    if (m_oOid.isNull() && o.m_oOid.isNull()) return m_poObject == o.m_poObject;
    return m_oOid == o.m_oOid;
}

}  // namespace ODM
