/*
 * Builds and copies the base sort-criterion wrapper, which stands for a bare direction; each
 * constructor also makes sure the wrappers are registered.
 */
#include "ODM_DbSortCriterion.h"

namespace ODM {

DbAnySortCriterionC::DbAnySortCriterionC(uint32_t direction)
    : API::BaseC(new AnySortCriterionC(direction)) {
    ensureApiWrappersRegistered();
}

DbAnySortCriterionC::DbAnySortCriterionC(AnySortCriterionC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

DbAnySortCriterionC::DbAnySortCriterionC(const DbAnySortCriterionC& other) : API::BaseC(other) {
    ensureApiWrappersRegistered();
    // GetImpl gives null for a missing or foreign implementation, and the copy then starts with
    // direction 0.
    const AnySortCriterionC* from = other.GetImpl();
    SetImpl(new AnySortCriterionC(from ? from->getDirection() : 0));
}

DbAnySortCriterionC& DbAnySortCriterionC::operator=(const DbAnySortCriterionC& other) {
    if (&other == this) return *this;
    AnySortCriterionC* to = GetImpl();
    const AnySortCriterionC* from = other.GetImpl();
    // If either side is null, the target stays unchanged.
    if (to && from) to->AnySortCriterionC::operator=(*from);
    return *this;
}

}  // namespace ODM
