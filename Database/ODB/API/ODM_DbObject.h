// Object wrappers: DbObjectC, the root of every entity wrapper, and DbEntityT, the template
// that gives each entity wrapper its constructors, assignment, GetImpl, clone and create.
//
// Ownership: a wrapper and its object own each other. Deleting the wrapper of a transient
// object deletes the object; deleting the wrapper of a persistent object only cuts the link
// (the transaction keeps the object, which makes a new wrapper when asked again).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"
#include "ODM_DbRefAny.h"
#include "ODM_Object.h"

namespace ODM {

class DbObjectC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbObject";

    explicit DbObjectC(API::ImplObjectC* impl);
    DbObjectC(const DbObjectC&) = delete;
    DbObjectC& operator=(const DbObjectC&) = delete;
    ~DbObjectC() override;

    // 20003 without implementation; 20047 for a stored object outside a transaction.
    virtual void mark_modified();

    // Persistent: deletes the object (from the database, at commit), and with it its wrapper.
    // Transient: deletes the wrapper and with it the object.
    static void destroy(DbObjectC* object);

    bool isSameDatabase(const DbRefAnyC& ref) const;
    uint32_t getObjectKey() const;

    // Null passes as null; an implementation of another class raises 20003.
    d_ObjectC* GetImpl() const;

protected:
    // For derived copies, which build their own implementation.
    DbObjectC() : DbObjectC(static_cast<API::ImplObjectC*>(nullptr)) {}

private:
    d_ObjectC* requireImpl() const;
};

// The object-layer database of what a create is given: the object layer's database itself
// here; the database wrapper adds its own overload.
inline d_DatabaseC* databaseImplOf(d_DatabaseC& database) { return &database; }

// Whether the entity wrapper of object-layer class Obj has an assignment operator; a class
// specialises it to false where its wrapper has none.
template <class Obj>
inline constexpr bool apiEntityAssignable = true;

// The entity wrapper Self over object-layer class Obj. Self declares SOURCE, its source name.
template <class Self, class Obj>
class DbEntityT : public DbObjectC {
public:
    using ObjectT = Obj;

    // A new transient object with default values.
    DbEntityT() : DbObjectC(static_cast<API::ImplObjectC*>(new Obj())) {}
    // Wraps the object without copying it; the wrapper becomes its owner.
    explicit DbEntityT(Obj* impl) : DbObjectC(static_cast<API::ImplObjectC*>(impl)) {}
    // A new transient object from values, as the object layer's value constructor takes them
    // (its checks apply; a refused value leaves no object).
    template <class A1, class A2, class... A>
        requires std::constructible_from<Obj, A1, A2, A...> &&
                 (!std::same_as<std::remove_cvref_t<A1>, ObjectIdC>)
    DbEntityT(A1&& a1, A2&& a2, A&&... rest)
        : DbObjectC(static_cast<API::ImplObjectC*>(
              new Obj(std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A>(rest)...))) {}
    // A new transient object copied from the other's.
    DbEntityT(const DbEntityT& other) : DbObjectC(static_cast<API::ImplObjectC*>(copyOf(other))) {}

    // Copies the other's values (not its identity) without marking. An entity wrapper whose
    // class opts out (apiEntityAssignable) has no assignment at all.
    DbEntityT& operator=(const DbEntityT& other)
        requires(apiEntityAssignable<Obj>)
    {
        if (&other != this) {
            Obj* target = GetImpl();
            *target = *other.GetImpl();
        }
        return *this;
    }

    Obj* GetImpl() const { return checkedImpl<Obj>(impl, Self::SOURCE, __LINE__); }

    // A new wrapper over a transient copy; the caller owns it.
    virtual Self* clone() const { return new Self(static_cast<const Self&>(*this)); }

    // A new persistent object in the database's current transaction; its wrapper belongs to
    // the object. 30018 for a closed database, 20047 outside a transaction.
    template <class Database>
    static Self* create(Database& database) {
        d_DatabaseC* db = databaseImplOf(database);
        return wrapperOf(new (db) Obj());
    }
    // The same, copied from the source's object (fetched first: a 20003 allocates nothing).
    template <class Database>
    static Self* create(Database& database, const Self& source) {
        const Obj& from = *source.GetImpl();
        d_DatabaseC* db = databaseImplOf(database);
        return wrapperOf(new (db) Obj(from));
    }

private:
    static Obj* copyOf(const DbEntityT& other) {
        const Obj& from = *other.GetImpl();
        return new Obj(from);
    }
    static Self* wrapperOf(Obj* object) {
        if (Self* w = downcast<Self>(object->GetApiObject())) return w;
        return new Self(object);  // no factory registered: the object takes this one
    }
};

}  // namespace ODM
