// Sort-criterion wrappers: DbAnySortCriterionC and one Db<Stem>SortCriterionC per entity with
// sort kinds, generated from the API entity table over DbSortCriterionT.
//
// A criterion is a small value (direction, kind) that callers build on the stack and hand to
// the selecting operations; a kind not below the entity's number of kinds (compared signed)
// becomes 0, so a negative kind is kept and the storage reads it as its default order.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbApiTable.h"
#include "ODM_DbRefAny.h"
#include "ODM_SortCriterion.h"

namespace ODM {

class DbAnySortCriterionC : public API::BaseC {
public:
    explicit DbAnySortCriterionC(uint32_t direction);
    explicit DbAnySortCriterionC(int32_t direction)
        : DbAnySortCriterionC(static_cast<uint32_t>(direction)) {}
    // Adopts the implementation (null allowed) without a copy.
    explicit DbAnySortCriterionC(AnySortCriterionC* impl);
    // The direction only: a kind of the other is not carried over.
    DbAnySortCriterionC(const DbAnySortCriterionC& other);
    ~DbAnySortCriterionC() override = default;

    // Copies the direction only.
    DbAnySortCriterionC& operator=(const DbAnySortCriterionC& other);

    // Unchecked: null when the implementation is of another type.
    AnySortCriterionC* GetImpl() const { return dynamic_cast<AnySortCriterionC*>(impl); }
};

template <class Self, class Obj>
class DbSortCriterionT : public DbAnySortCriterionC {
public:
    using ImplT = SortCriterionC<Obj>;
    static constexpr uint32_t CLASS_ID = ImplT::CLASS_ID;
    static constexpr int32_t KIND_COUNT = ImplT::KIND_COUNT;
    static constexpr bool HAS_GETTERS = apiEntityRow(CLASS_ID).sort == ApiSortT::SORTGET;

    DbSortCriterionT() : DbSortCriterionT(0u, 0) {}
    explicit DbSortCriterionT(uint32_t direction) : DbSortCriterionT(direction, 0) {}
    explicit DbSortCriterionT(int32_t direction) : DbSortCriterionT(static_cast<uint32_t>(direction), 0) {}
    DbSortCriterionT(uint32_t direction, int32_t kind)
        : DbAnySortCriterionC(static_cast<AnySortCriterionC*>(nullptr)) {
        SetImpl(new ImplT(direction, static_cast<uint32_t>(clampKind(kind))));
    }
    DbSortCriterionT(int32_t direction, int32_t kind)
        : DbSortCriterionT(static_cast<uint32_t>(direction), kind) {}
    explicit DbSortCriterionT(ImplT* impl) : DbAnySortCriterionC(static_cast<AnySortCriterionC*>(impl)) {}
    DbSortCriterionT(const DbSortCriterionT& other)
        : DbAnySortCriterionC(static_cast<AnySortCriterionC*>(nullptr)) {
        const ImplT& from = *other.GetImpl();
        SetImpl(new ImplT(from));
    }

    Self& operator=(const Self& other) {
        if (&other != this) {
            const ImplT& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return static_cast<Self&>(*this);
    }

    int32_t getSortKind() const
        requires HAS_GETTERS
    {
        return static_cast<int32_t>(GetImpl()->getSortKind());
    }
    uint32_t getDirection() const
        requires HAS_GETTERS
    {
        return GetImpl()->getDirection();
    }

    ImplT* GetImpl() const {
        return checkedImpl<ImplT>(impl, Self::SOURCE, SOURCE_LINE);
    }

    // The kind, when below the number of kinds in a signed comparison; else 0.
    static constexpr int32_t clampKind(int32_t kind) { return kind < KIND_COUNT ? kind : 0; }

private:
    static constexpr uint32_t SOURCE_LINE = __LINE__;  // every raise of a class names one line
};

#define ODM_API_SORT_CLASS_NOSORT(stem)
#define ODM_API_SORT_CLASS_SORT(stem)                                                        \
    class Db##stem##SortCriterionC final                                                    \
        : public DbSortCriterionT<Db##stem##SortCriterionC, stem##C> {                      \
    public:                                                                                 \
        static constexpr const char* SOURCE = "ODM_Db" #stem "SortCriterion";               \
        using DbSortCriterionT::DbSortCriterionT;                                           \
        Db##stem##SortCriterionC() = default;                                               \
        Db##stem##SortCriterionC(const Db##stem##SortCriterionC&) = default;                \
        Db##stem##SortCriterionC& operator=(const Db##stem##SortCriterionC& other) {        \
            return DbSortCriterionT::operator=(other);                                      \
        }                                                                                   \
    };
#define ODM_API_SORT_CLASS_SORTGET(stem) ODM_API_SORT_CLASS_SORT(stem)
#define ODM_API_SORT_CLASS(id, stem, source, ptr, kinds, sort) ODM_API_SORT_CLASS_##sort(stem)
ODM_API_ENTITY_TABLE(ODM_API_SORT_CLASS)
#undef ODM_API_SORT_CLASS

}  // namespace ODM
