// The kinds of the four code filter families. The two code-descriptor kinds are the storage's
// (intended-use bit k stands for kind k; a bit outside 0x7F raises 20006 when the selection
// runs; in memory they pass nothing). The three parent kinds test each object read; a null
// parent is a condition too: only objects whose own parent is null pass.
#pragma once

#include <cstdint>

#include "ODM_DbFilterKinds.h"
#include "ODM_Codes.h"

namespace ODM {

// Descriptors of the intended-use kinds whose bits are set (excluding: of the others); 0
// restricts nothing, 0x7F with the flag passes nothing.
ODM_API_VALUE_KIND(CodeDescrIntendedUseFilter, CodeDescrIntendedUseFilter, CodeDescriptor, IntendedUseMask,
                   IntendedUseKinds, EXCLUDING)

// Descriptors of the listed code groups (excluding: of none of them), by key; an empty list
// restricts nothing; doubles are kept. getCodeGroup past the count raises 20031.
class DbCodeDescrGroupFilterC final
    : public DbFilterT<DbCodeDescrGroupFilterC, DbCodeDescriptorFilterC, CodeDescrGroupFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbCodeDescrGroupFilterC() { SetImpl(new CodeDescrGroupFilterC()); }
    DbCodeDescrGroupFilterC(const DbCodeGroupRefC& group, bool excluding) {
        SetImpl(new CodeDescrGroupFilterC(group.requireImpl(), excluding ? 1 : 0));
    }
    void addCodeGroup(const DbCodeGroupRefC& group) { GetImpl()->appendCodeGroup(group.requireImpl()); }
    uint32_t getCodeGroupCount() const { return GetImpl()->getCodeGroupCount(); }
    DbCodeGroupRefC getCodeGroup(uint32_t index) const {
        return DbCodeGroupRefC(new d_RefC<CodeGroupC>(GetImpl()->getCodeGroup(index)));
    }
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
    // The flag stays.
    void clearCodeGroups() { GetImpl()->clearCodeGroups(); }
};

// Attribute descriptors of the code descriptor (whole object id).
ODM_API_REF_KIND(CodeAttributeDescriptorParentFilter, CodeAttributeDescriptorParentFilter, CodeAttributeDescriptor,
                 CodeDescriptor, CodeDescriptor)

// Code instances whose parent kind equals the filter's and whose parent key equals the key of
// its reference (1 abstract point, 2 free code, 3 feature). The typed setters set reference
// and kind together; the untyped constructor and setParent store both unchecked.
class DbCodeInstParentFilterC final
    : public DbFilterT<DbCodeInstParentFilterC, DbCodeInstanceFilterC, CodeInstParentFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbCodeInstParentFilterC(const DbRefAnyC& parent, uint32_t kind) {
        SetImpl(new CodeInstParentFilterC(*parent.GetImpl(), kind));
    }
    void setAbstractPoint(const DbAbstractPointRefC& p) { GetImpl()->setParent(p.requireImpl()); }
    void setFreeCode(const DbFreeCodeRefC& p) { GetImpl()->setParent(p.requireImpl()); }
    void setFeature(const DbFeatureRefC& p) { GetImpl()->setParent(p.requireImpl()); }
    void setParent(const DbRefAnyC& p, uint32_t kind) { GetImpl()->setParent(*p.GetImpl(), kind); }
    DbRefAnyC getParent() const { return DbRefAnyC(new d_Ref_AnyC(GetImpl()->getParent())); }
    uint32_t getParentKind() const { return GetImpl()->getParentKind(); }
};

// Attribute instances of the code instance (whole object id).
ODM_API_REF_KIND(CodeAttributeInstanceParentFilter, CodeAttributeInstanceParentFilter, CodeAttributeInstance,
                 CodeInstance, CodeInstance)

// The kinds, for registration: X(wrapper stem).
#define ODM_API_CODE_FILTERS(X) \
    X(CodeDescrIntendedUse) X(CodeDescrGroup) X(CodeAttributeDescriptorParent) X(CodeInstParent) X(CodeAttributeInstanceParent)

}  // namespace ODM
