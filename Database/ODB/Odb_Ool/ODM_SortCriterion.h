// Sort criteria: which of an entity's orders (its sort kind) and which direction
// (0 ascending, 1 descending) the storage delivers a selection in. A kind not below the
// entity's number of kinds (compared as signed numbers) becomes 0.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_EntityTable.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

class AnySortCriterionC : public API::ImplObjectC {
public:
    explicit AnySortCriterionC(uint32_t direction = 0) : m_ulDirection(direction) {}
    AnySortCriterionC(const AnySortCriterionC& o) : API::ImplObjectC(), m_ulDirection(o.m_ulDirection) {}
    AnySortCriterionC& operator=(const AnySortCriterionC& o) {
        m_ulDirection = o.m_ulDirection;
        return *this;
    }
    ~AnySortCriterionC() override = default;
    uint32_t getDirection() const { return m_ulDirection; }
    // The kind of the typed criterion (0 for the untyped base).
    virtual uint32_t getSortKind() const { return 0; }

protected:
    uint32_t m_ulDirection;
};

template <class T>
class SortCriterionC : public AnySortCriterionC {
public:
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;
    static constexpr int32_t KIND_COUNT = EntityTraitsC<T>::sortKinds;
    static_assert(KIND_COUNT > 0, "the entity has no sort criterion");

    SortCriterionC() = default;
    explicit SortCriterionC(uint32_t direction) : AnySortCriterionC(direction) {}
    SortCriterionC(uint32_t direction, uint32_t kind)
        : AnySortCriterionC(direction), m_ulSortKind(clampKind(kind)) {}
    SortCriterionC(const SortCriterionC& o) : AnySortCriterionC(o), m_ulSortKind(o.m_ulSortKind) {}
    SortCriterionC& operator=(const SortCriterionC& o) {
        AnySortCriterionC::operator=(o);
        m_ulSortKind = o.m_ulSortKind;
        return *this;
    }

    uint32_t getSortKind() const override { return m_ulSortKind; }
    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::SORT_CRITERION, CLASS_ID);
    }

    static constexpr uint32_t clampKind(uint32_t kind) {
        return static_cast<int32_t>(kind) >= KIND_COUNT ? 0u : kind;
    }

private:
    uint32_t m_ulSortKind = 0;
};

// Same order: equal kind and direction.
inline bool sameOrder(const AnySortCriterionC& a, const AnySortCriterionC& b) {
    return a.getSortKind() == b.getSortKind() && a.getDirection() == b.getDirection();
}

inline API::BaseC* createSortCriterionWrapper(uint32_t classId, AnySortCriterionC* criterion) {
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::SORT_CRITERION, classId);
    return f ? f(criterion) : nullptr;
}

}  // namespace ODM
