// The walk every filter mapper shares: one filter or the members of a filter list, each
// written into the store block by the mapper's own writer; a filter the writer does not
// take goes to the rest list (when the entity has one) or is refused with 20001. An error
// while mapping leaves neither a wrapper nor a rest list and passes on as a plain database
// error with the same code and text.
#pragma once

#include <memory>

#include "ODM_DbError.h"
#include "ODM_FilterBase_EXP.h"

namespace ODM {

// Entity: the rest list's entity, or void for mappers without a rest list.
// mapOne(filter, wrapper) -> bool: true when the filter was written (or writes nothing).
template <class Entity, class WrapperT, class MapOne>
void mapFilterMembers(const AnyFilterC* filter, std::unique_ptr<WrapperT>& wrapper,
                      std::unique_ptr<AnyFilterC>& rest, const char* source, MapOne mapOne) {
    wrapper.reset();
    rest.reset();
    if (!filter) return;
    try {
        auto one = [&](const AnyFilterC& f) {
            if (mapOne(f, wrapper)) return;
            if constexpr (std::is_void_v<Entity>) {
                raiseError(20001, "", "", source, __LINE__);  // no store test and no rest list
            } else {
                auto* typed = dynamic_cast<const FilterC<Entity>*>(&f);
                if (!typed) raiseError(20005, "", "", source, __LINE__);
                if (!rest) rest = std::make_unique<EntityFilterListC<Entity>>(true);
                static_cast<EntityFilterListC<Entity>&>(*rest).appendFilter(const_cast<FilterC<Entity>*>(typed));
            }
        };
        if (!filter->isFilterList()) {
            one(*filter);
            return;
        }
        const auto* list = dynamic_cast<const FilterListMembersI*>(filter);
        if (!list) raiseError(20005, "", "", source, __LINE__);
        auto& members = const_cast<AnyFilterListC&>(list->memberList());
        for (AnyFilterC* f = members.first(); f; f = members.next()) one(*f);
    } catch (const DbErrorC& e) {
        wrapper.reset();
        rest.reset();
        rethrowAsDbError(e);
    } catch (...) {
        wrapper.reset();
        rest.reset();
        throw;
    }
}

// The block of a wrapper, made on the first write.
template <class WrapperT>
typename WrapperT::BlockT& blockOf(std::unique_ptr<WrapperT>& wrapper) {
    if (!wrapper) wrapper = std::make_unique<WrapperT>();
    return wrapper->block();
}

}  // namespace ODM
