// Persistent objects and untyped references.
//
// A persistent object lives in memory only inside the calling thread's transaction, which
// loads it through the storage on first access, records it as new, changed or deleted and
// writes the changes at commit. States: 0 new or transient, 1 stored and unchanged, 2 stored
// and changed in the current transaction. A reference is an object id plus a cached pointer,
// resolved through the current transaction.
//
// Holds: a transaction begun read-only keeps an object it loaded only while something holds
// it, and a bounded number of clean objects that nothing holds (d_TransactionC). A reference
// holds the object it last resolved or was given, its copies hold it too, and the hold ends
// when the reference is cleared, assigned, destroyed or the object leaves memory. Every
// reference that holds an object is on that object's list of holders, so an object that
// leaves memory first unlinks them: no reference ever touches an object that is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "Bss_Hal/API_Base.h"
#include "ODM_ObjectId.h"

namespace ODM {

// p as a T (null when it is none): a comparison of the dynamic type where p is exactly a T,
// as objects, wrappers and implementations nearly always are, and dynamic_cast otherwise.
template <class T, class B>
T* downcast(B* p) {
    if (p && &typeid(*p) == &typeid(T)) return static_cast<T*>(p);
    return dynamic_cast<T*>(p);
}

class d_DatabaseC;
class d_TransactionC;
class d_Ref_AnyC;

// Under AddressSanitizer freed object blocks and, unless a test asks, spare objects are not
// kept (d_ObjectC::destroy), so that a use of a freed or destroyed object is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define ODM_OBJECT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ODM_OBJECT_ASAN 1
#endif
#endif

// Class ids of the persistent classes.
enum ClassIdT : uint32_t {
    CID_ABSTRACT_POINT = 1, CID_TECHNICAL_POINT, CID_APPLICATION, CID_JOB, CID_POINT_RESULT,
    CID_VECTOR, CID_OTS_MEASUREMENT, CID_INSTRUMENT_INFO, CID_OTS_INSTRUMENT_SETUP,
    CID_OTS_CALIBRATION, CID_OTS_CORRECTION, CID_ELLIPSOID, CID_GEOID_MODEL, CID_LGRM_MODEL,
    CID_CONTROL_POINT_PAIR, CID_TRANSFORMATION, CID_TRANSFORMATION_SET, CID_PROJECTION,
    CID_FEATURE, CID_FEATURE_RELATION, CID_FEATURE_RESULT, CID_ROAD_STATIONING,
    CID_ROAD_STATION_EQUATION, CID_ROAD_SUPER_ELEVATION, CID_ROAD_PATH_STATION,
    CID_IMG_PANORAMA, CID_IMG_CHIP_WINDOW, CID_IMG_INTERIOR_ORIENTATION,
    CID_IMG_CAMERA_CALIBRATION, CID_IMG_IMAGE, CID_IMG_IMAGE_INSTANCE,
    CID_IMG_PANORAMA_INSTANCE, CID_SCAN, CID_SCAN_DEFINITION, CID_CODE_GROUP,
    CID_CODE_DESCRIPTOR, CID_CODE_INSTANCE, CID_CODE_ATTRIBUTE_DESCRIPTOR,
    CID_CODE_ATTRIBUTE_INSTANCE, CID_FREE_CODE, CID_GPS_REFERENCE_STATION, CID_JOB_ATTACHMENT,
    CID_COUNT = CID_JOB_ATTACHMENT
};

class d_ObjectC;

// The calling thread's spare objects, one a class (d_ObjectC::destroy keeps them, the storage
// readers take them): visible here so that a reader's take of its spare is made in place.
struct ObjectSparesT {
    d_ObjectC* objects[CID_COUNT + 1];  // by class id
    uint16_t sizes[CID_COUNT + 1];
    uint64_t taken;  // written anew by a reader (d_ObjectC::allocationCounts().spares)
    bool armed;      // a reader's take armed the thread's exit, which frees the spares
    bool open;       // armed, kept (keepSpares) and the thread not ending: destroy may keep one
};
extern thread_local constinit ObjectSparesT t_oObjectSpares;

class d_ObjectC : public API::ImplObjectC {
public:
    enum StateT : uint32_t { STATE_NEW = 0, STATE_CLEAN = 1, STATE_MODIFIED = 2 };

    explicit d_ObjectC(uint32_t classId);
    // A copy is a new object of the same class: the id and state are not copied.
    d_ObjectC(const d_ObjectC& other);
    // Keeps the id, the state and the wrapper.
    d_ObjectC& operator=(const d_ObjectC&) { return *this; }
    ~d_ObjectC() override;

    // slot 1 is API::ImplObjectC::GetApiObject
    virtual void mark_modified();          // slot 2
    virtual void hook() {}                 // slot 3
    virtual void release() {}              // slot 4
    virtual void markClean() { m_ulState = STATE_CLEAN; }  // slot 5
    virtual void prepareReferences() {}    // slot 6
    virtual void detach();                 // slot 7
    virtual d_ObjectC* clone() const { return nullptr; }   // slot 8
    // The transaction asks every object it holds to drop or replace a reference when the
    // referenced object is deleted or re-keyed (technical points, code instances).
    virtual void clearReferenceTo(const d_Ref_AnyC& /*ref*/) {}
    virtual void replaceReference(const d_Ref_AnyC& /*oldRef*/, const d_Ref_AnyC& /*newRef*/) {}
    // Runs release, then answers whether the released object's parts hold no wrapper of
    // their own, so that destroy may keep it as a spare (a wrapper must go with its object).
    // One call for both, so that destroy reaches a reader's object once.
    virtual bool releaseForSpare() {
        release();
        return true;
    }
    // Whether a part of the object may have a wrapper of its own, which a caller may hold: a
    // write-out keeps such an object in memory (d_TransactionC::writeOut). Yes unless the
    // class looks at its parts.
    virtual bool partsMayBeWrapped() const { return true; }

    // Plain allocation: a transient object.
    static void* operator new(std::size_t size);
    // Allocation of an object that is to become persistent in the database.
    static void* operator new(std::size_t size, d_DatabaseC* database);
    // An object's block goes back to the calling thread's blocks of its size (up to 12 MiB
    // in all), which the next object of that size takes before the heap is asked.
    static void operator delete(void* p, std::size_t size);
    static void operator delete(void* p, d_DatabaseC* database);

    // The object blocks the calling thread took from the heap and took again from its kept
    // blocks since it started, and the spare objects its storage readers wrote anew instead
    // (tests compare differences).
    struct AllocationCountsT {
        uint64_t heap = 0;
        uint64_t reused = 0;
        uint64_t spares = 0;
    };
    static AllocationCountsT allocationCounts();
    // Whether freed object blocks are kept for the thread's next objects (not under
    // AddressSanitizer, where every block comes from the heap and goes back to it).
    static bool keepsFreedBlocks();

    // Drops an object from memory without deleting it from the database: deletes its public
    // wrapper, runs release, clears the id and frees the object (running its destructor,
    // which then has no database work left to do). Null is accepted. An object a storage
    // reader made (makeStoredObject) whose parts hold no wrapper (releaseForSpare) is kept instead as
    // the calling thread's spare of its class while that thread has none, keeps spares
    // (keepSpares) and has taken one before (whose exit then frees them): released, without
    // id, holds or wrapper, as a freed object would have left it.
    static void destroy(d_ObjectC* object);

    // Whether the calling thread keeps spares: by default yes, except under AddressSanitizer,
    // where a destroyed object is freed so that a use of it is still reported even after the
    // next read. Gives the previous setting (tests of the spares switch them on there).
    static bool keepSpares(bool on);

protected:
    // A storage reader's object of exactly T, which destroy may keep as the spare of its
    // class: the calling thread's spare of T's class written anew by rewrite(T&) (every
    // attribute, as T's storage constructor writes them) when it has one, else make(). A
    // rewrite that throws releases the spare again, as a failed construction frees its object.
    template <class T, class RewriteT, class MakeT>
    static T* makeStoredObject(RewriteT&& rewrite, MakeT&& make) {
        static_assert(sizeof(T) <= UINT16_MAX, "the size is kept in 16 bits");
        T* object = static_cast<T*>(takeSpareOf<T>());
        if (object) {
            try {
                rewrite(*object);
            } catch (...) {
                spareNotWritten();
                destroy(object);
                throw;
            }
        } else {
            object = make();
        }
        static_cast<d_ObjectC*>(object)->m_usSpareSize = static_cast<uint16_t>(sizeof(T));
        return object;
    }

public:

    ObjectIdC getOid() const { return m_oOid; }
    const ObjectIdC& peekOid() const { return m_oOid; }
    uint32_t getClassId() const { return m_oOid.getClassId(); }
    // Gives the object a new id (the storage, when it writes a new object); the entry of the
    // current transaction's object map moves along.
    void setOid(const ObjectIdC& id);
    // setOid(ObjectIdC(handle, classId, key)), without the copy when the object has no key
    // yet (a new object that its commit gives its key: no map entry to move).
    void setOid(DbHandleC* handle, uint32_t classId, uint32_t key) {
        if (m_oOid.isNull()) m_oOid.assign(handle, classId, key);
        else setOid(ObjectIdC(handle, classId, key));
    }
    uint32_t getState() const { return m_ulState; }

    // For storage constructors: takes the stored id and state 1, never marks modified.
    // Cleared: the object's id holds no handle (a spare, whose id destroy cleared), so that
    // only the new handle is counted.
    template <bool Cleared = false>
    void takeStoredId(const ObjectIdC& id) {
        if constexpr (Cleared) m_oOid.assignToNull(id.peekDbHandle(), id.getClassId(), id.getKey());
        else m_oOid = id;
        m_ulState = STATE_CLEAN;
    }

    // Whether a reference holds the object.
    bool isHeld() const { return m_poFirstHolder != nullptr; }
    // The read-only transaction that may drop the object once nothing holds it (null for an
    // object that is never dropped: transient, new, changed, or of a read-write transaction).
    d_TransactionC* getKeeper() const { return m_poKeeper; }

private:
    friend class d_Ref_AnyC;
    friend class d_TransactionC;

    // The construction of an object in the pending allocation for a database: it joins the
    // transaction with the database's id.
    void construct(uint32_t classId);
    // Unlinks every reference that holds the object (each forgets its address, keeping the
    // object's id) and leaves the keeper's set of unheld objects; run when the object leaves
    // memory.
    void dropHolds() {
        if (m_poFirstHolder || m_poKeeper) dropHeld();
    }
    void dropHeld();

    ObjectIdC m_oOid;
    uint32_t m_ulState = STATE_NEW;

    // Holds (never copied: a copy is a new object).
    d_Ref_AnyC* m_poFirstHolder = nullptr;
    d_TransactionC* m_poKeeper = nullptr;
    // Links of the keeper's set of unheld objects (oldest first).
    d_ObjectC* m_poUnheldPrev = nullptr;
    d_ObjectC* m_poUnheldNext = nullptr;
    bool m_bUnheld = false;
    // The size of a storage reader's object, 0 for any other (never copied: a copy is no
    // reader's object).
    uint16_t m_usSpareSize = 0;

    // The spare of the class, taken and counted as written anew (allocationCounts().spares),
    // when it is exactly of that type; else null (a spare of another type is freed).
    static d_ObjectC* takeSpare(uint32_t classId, const std::type_info& type);
    // Takes back the count of a spare whose rewrite failed.
    static void spareNotWritten();
    // takeSpare(T::CLASS_ID, typeid(T)); an armed thread's spare of exactly T, or none, is
    // taken in place (under AddressSanitizer a kept spare is poisoned: always the call).
    template <class T>
    static d_ObjectC* takeSpareOf() {
        static_assert(T::CLASS_ID <= CID_COUNT);
#if !defined(ODM_OBJECT_ASAN)
        ObjectSparesT& s = t_oObjectSpares;
        if (s.armed) {
            d_ObjectC* spare = s.objects[T::CLASS_ID];
            if (!spare) return nullptr;
            if (&typeid(*spare) == &typeid(T)) {
                s.objects[T::CLASS_ID] = nullptr;
                ++s.taken;
                return spare;
            }
        }
#endif
        return takeSpare(T::CLASS_ID, typeid(T));
    }
};

class d_Ref_AnyC : public API::ImplObjectC {
public:
    d_Ref_AnyC() = default;
    // The copy holds what the source holds.
    d_Ref_AnyC(const d_Ref_AnyC& o) : API::ImplObjectC(), m_poObject(o.m_poObject), m_oOid(o.m_oOid) {
        hold(o.m_poHeld);
    }
    explicit d_Ref_AnyC(const ObjectIdC& id) : m_oOid(id) {}
    explicit d_Ref_AnyC(d_ObjectC* object);
    ~d_Ref_AnyC() override { letGo(); }

    // Copies pointer and id; the wrapper link stays.
    d_Ref_AnyC& operator=(const d_Ref_AnyC& o);
    d_Ref_AnyC& operator=(d_ObjectC* object);

    API::BaseC* GetApiObject() override;

    void clear() {
        letGo();
        m_poObject = nullptr;
        m_oOid.clear();
    }
    // Names the object of id, holding nothing and caching no pointer (as a reference made
    // from the id would, without the temporary).
    void setId(const ObjectIdC& id) {
        letGo();
        m_poObject = nullptr;
        m_oOid = id;
    }
    void setId(ObjectIdC&& id) {
        letGo();
        m_poObject = nullptr;
        m_oOid = static_cast<ObjectIdC&&>(id);
    }
    // The same for the id (handle, classId, key), made in place.
    void setId(DbHandleC* handle, uint32_t classId, uint32_t key) {
        letGo();
        m_poObject = nullptr;
        m_oOid.assign(handle, classId, key);
    }
    // setId(handle, classId, key) for a reference that is clear (names, caches and holds
    // nothing, as a new or cleared one): the storage constructors' references.
    void setIdOfClear(DbHandleC* handle, uint32_t classId, uint32_t key) { m_oOid.assignToNull(handle, classId, key); }
    bool is_null() const { return m_oOid.isNull() && !m_poObject; }
    ObjectIdC getOid() const { return m_oOid; }
    const ObjectIdC& peekOid() const { return m_oOid; }
    uint32_t getKey() const { return m_oOid.getKey(); }
    d_ObjectC* peekObject() const { return m_poObject; }

    // Resolution through the calling thread's transaction.
    d_ObjectC* ptr(ObjectIdC* outId = nullptr) const;
    // Resolves and keeps the result as the cached pointer, with the id refreshed.
    d_ObjectC* ptrAndCache();
    bool isValid() const;
    bool isLoaded() const;
    bool refreshOid();
    void checkClass(uint32_t classId) const;
    void set(d_ObjectC* object, uint32_t classId);
    void delete_object();

    bool operator==(const d_Ref_AnyC& o) const;
    bool operator!=(const d_Ref_AnyC& o) const { return !(*this == o); }
    bool operator==(const d_ObjectC* object) const { return ptr() == object; }
    bool operator!=(const d_ObjectC* object) const { return !(*this == object); }

    // The object the reference holds (null when it holds none).
    d_ObjectC* peekHeld() const { return m_poHeld; }
    // For tests: the holds references took on the calling thread so far (compare differences).
    static uint64_t holdsTaken();
    // Takes the id object has now when the reference names and holds object, as assigning
    // it a reference made from object would, without the temporaries; false (and nothing
    // changed) otherwise.
    bool retakeIdOf(const d_ObjectC* object) {
        if (!object || m_poObject != object || m_poHeld != object) return false;
        m_oOid = object->peekOid();
        return true;
    }

private:
    friend class d_ObjectC;

    // Holds the object (null: nothing), ending the hold on the one held before. A read-only
    // transaction does not drop an object that is held, and an object that leaves memory
    // lets its holders go: a reference to a new object then forgets its address.
    void hold(d_ObjectC* object) const;
    void letGo() const {
        if (m_poHeld) unlink();
    }
    // Ends the hold of m_poHeld (not null).
    void unlink() const;

    d_ObjectC* m_poObject = nullptr;
    ObjectIdC m_oOid;
    // The hold: the object and this reference's links in its list of holders. Resolution
    // takes a hold through a const reference, so the hold is mutable.
    mutable d_ObjectC* m_poHeld = nullptr;
    mutable d_Ref_AnyC* m_poPrevHolder = nullptr;
    mutable d_Ref_AnyC* m_poNextHolder = nullptr;
};

}  // namespace ODM
