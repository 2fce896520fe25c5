// The frame of every set wrapper over an object-layer child set (the results of an
// application, the relations of a feature, the codes of an owner): count, emptiness and
// selection into the child entity's iterator wrapper, asked anew from the storage each time.
//
// Deleting a set wrapper deletes its set (the rule of API::BaseC): delete only sets you
// constructed, never one that an owner hands out.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefAny.h"

namespace ODM {

class DbObjectC;
class DbAnyFilterC;

// The wrapper of its parent object (made on first request, owned by the object); null for
// none or for a class without a wrapper.
DbObjectC* parentWrapperOf(d_ObjectC* parent);
// The object behind a parent wrapper; null for a null wrapper.
d_ObjectC* parentImplOf(DbObjectC* parent);

// Self declares SOURCE; Impl is the object-layer set, Count the public type of its counts,
// Iter and Sort the child entity's iterator and sort-criterion wrappers, and Further the
// wrapper of what a caller may restrict a selection with (a filter list or one filter; void:
// nothing, and the operations taking one are left out). The wrapper types may be incomplete
// here: they are used only inside the operations' bodies.
//
// A set whose parent has no open database selects nothing (the iterator is done at once),
// counts 0 and is empty; nothing is locked then.
template <class Self, class Impl, class Count, class Iter, class Sort, class Further = void>
class DbSetT : public API::BaseC {
public:
    static constexpr bool HAS_FURTHER = !std::is_void_v<Further>;
    using FurtherArgT = std::conditional_t<HAS_FURTHER, Further, DbAnyFilterC>;

    explicit DbSetT(Impl* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }
    DbSetT(const DbSetT&) = delete;
    DbSetT& operator=(const DbSetT&) = delete;

    Count count() const { return static_cast<Count>(GetImpl()->count()); }
    bool isEmpty() const { return GetImpl()->isEmpty(); }

    // The parent's children in the criterion's order (null: the storage's default order);
    // the iterator's storage iterator is replaced.
    void select(const Sort* sort, Iter& iterator) const {
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        auto* it = iterator.GetImpl();
        GetImpl()->select(criterion, *it);
    }
    // The same, restricted further; a restriction that repeats the set's own parent filter
    // raises 20023 (the object layer's list of code 200 holds that filter already).
    void select(const FurtherArgT& further, const Sort& sort, Iter& iterator) const
        requires HAS_FURTHER
    {
        const auto* f = further.GetImpl();
        const auto* criterion = sort.GetImpl();
        auto* it = iterator.GetImpl();
        GetImpl()->select(f, criterion, *it);
    }
    // The children that pass; a null restriction counts 0 without asking the storage.
    Count count(const FurtherArgT* further) const
        requires HAS_FURTHER
    {
        if (!further) return 0;
        const auto* f = further->GetImpl();
        return static_cast<Count>(GetImpl()->count(f));
    }

    Impl* GetImpl() const { return checkedImpl<Impl>(impl, Self::SOURCE, __LINE__); }

protected:
    DbObjectC* parent() const { return parentWrapperOf(GetImpl()->getOwner()); }
};

}  // namespace ODM
