/*
 * Connects the untyped filter and filter-list wrappers to the object layer's filters. Calls fetch
 * the filter through the class's own GetImpl, which checks it, and then forward to it. Before
 * appending, a recursive test refuses a list that would come to contain itself. That test and
 * getFirst move the cursor of the lists they walk, so a walk already running on such a list loses
 * its place.
 */
#include "ODM_DbFilterBase.h"

namespace ODM {

DbAnyFilterC::DbAnyFilterC(AnyFilterC* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }

AnyFilterC* DbAnyFilterC::GetImpl() const { return checkedImpl<AnyFilterC>(impl, SOURCE, __LINE__); }

uint32_t DbAnyFilterC::getFilterType() const { return GetImpl()->getFilterType(); }
bool DbAnyFilterC::isList() const { return GetImpl()->isFilterList(); }

DbAnyFilterC& DbAnyFilterC::operator=(const DbAnyFilterC& other) {
    if (&other == this) return *this;
    AnyFilterC* target = GetImpl();
    const AnyFilterC* source = other.GetImpl();
    if (target->getFilterType() != source->getFilterType()) raiseError(20005, "", "", SOURCE, __LINE__);
    // The qualified call assigns the base part only; masks, values or members of the concrete
    // filter stay as they were.
    target->AnyFilterC::operator=(*source);
    return *this;
}

DbAnyFilterListC::DbAnyFilterListC() : DbAnyFilterC(new AnyFilterListC(false)) {}
DbAnyFilterListC::DbAnyFilterListC(AnyFilterListC* impl) : DbAnyFilterC(impl) {}

AnyFilterListC* DbAnyFilterListC::GetImpl() const {
    return checkedImpl<AnyFilterListC>(impl, SOURCE, __LINE__);
}

DbAnyFilterC* DbAnyFilterListC::clone() const {
    AnyFilterC* copy = GetImpl()->clone();
    if (!copy) return nullptr;
    // The copy can only be handed out through a filter wrapper, so one without it is deleted here.
    if (auto* w = dynamic_cast<DbAnyFilterC*>(copy->GetApiObject())) return w;
    delete copy;
    return nullptr;
}

bool filterListReaches(const AnyFilterC* candidate, const AnyFilterC* list) {
    if (candidate == list) return true;
    const AnyFilterListC* members = dynamic_cast<const AnyFilterListC*>(candidate);
    if (!members)
        if (auto* typed = dynamic_cast<const FilterListMembersI*>(candidate)) members = &typed->memberList();
    if (!members) return false;
    // The walk uses the member list's cursor, as every walk of a list does.
    auto* walk = const_cast<AnyFilterListC*>(members);
    // Goes depth first and relies on the lists being free of cycles.
    for (AnyFilterC* f = walk->first(); f; f = walk->next())
        if (filterListReaches(f, list)) return true;
    return false;
}

void DbAnyFilterListC::append(DbAnyFilterC* filter) {
    if (!filter) return;
    AnyFilterListC* list = GetImpl();
    AnyFilterC* member = filter->GetImpl();
    // Must come before the append: if A holds B and B holds C, appending A to C finds C two levels
    // down and raises 20023 with nothing added.
    if (filterListReaches(member, list)) raiseError(20023, "", "", SOURCE, __LINE__);
    list->append(member);
}

DbAnyFilterC* DbAnyFilterListC::getFirst() {
    AnyFilterC* f = GetImpl()->first();
    return f ? dynamic_cast<DbAnyFilterC*>(f->GetApiObject()) : nullptr;
}

DbAnyFilterListC& DbAnyFilterListC::operator=(const DbAnyFilterListC& other) {
    if (&other == this) return *this;
    AnyFilterListC* target = GetImpl();
    *target = *other.GetImpl();
    return *this;
}

}  // namespace ODM
