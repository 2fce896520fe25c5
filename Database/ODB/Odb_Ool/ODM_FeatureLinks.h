// Feature relations (class id 20) and feature results (21), the relation set of a feature
// and their filters. Both entities own a generic result (maximum size 15000, no size check
// when one is handed over) and observe it.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_Entity.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_ParentFilter.h"
#include "ODM_ResultSet.h"
#include "ODM_StatusFilter.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// Relations

#define ODM_FEATURE_RELATION_ATTRS(A)                                           \
    A(REF, FeatureC, m_oFirstFeature, FirstFeature, {}, NONE, "", "")           \
    A(REF, FeatureC, m_oSecondFeature, SecondFeature, {}, NONE, "", "")         \
    A(VAL, uint32_t, m_ulRelationKind, RelationKind, 0, NONE, "", "")           \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")            \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")

// The list is expanded twice: here for the attribute type that EntityC takes as its second
// argument, and inside the class for the accessors. An entry added to the list therefore reaches
// both.
ODM_ENTITY_ATTRIBUTES(FeatureRelationC, ODM_FEATURE_RELATION_ATTRS)

// The generic-result part of the two classes beside the members of GenericResultOwnerT: copies
// that bind the new slot, the owner-told reset at markClean and the refresh of its references.
#define ODM_FEATURE_LINK_RESULT(X)                                                               \
public:                                                                                          \
    X(const X& o) : FrameT(o) { bindResult(); }                                                  \
    X(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { bindResult(); }                        \
    X& operator=(const X& o) {                                                                   \
        FrameT::operator=(o);                                                                    \
        return *this;                                                                            \
    }                                                                                            \
    void markClean() override {                                                                  \
        m_a.m_oResult.resetOwnerTold();                                                          \
        d_ObjectC::markClean();                                                                  \
    }                                                                                            \
    void prepareReferences() override {                                                          \
        FrameT::prepareReferences();                                                             \
        if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());           \
    }                                                                                            \
                                                                                                 \
private:                                                                                         \
    friend GenericResultOwnerT<X>;

class FeatureRelationC : public EntityC<FeatureRelationC, FeatureRelationCAttrsT>,
                         public GenericResultOwnerT<FeatureRelationC> {
    // The result macro ends by opening a private section, so the class has to state public again
    // before its own constructors.
    ODM_ENTITY_FRAME_BASE(FeatureRelationC)
    ODM_ENTITY_ACCESSORS(ODM_FEATURE_RELATION_ATTRS)
    ODM_FEATURE_LINK_RESULT(FeatureRelationC)

public:
    // Even an empty relation binds its result slot. The copy constructors in the macro do the
    // same, while assignment does not, because its target was bound when it was constructed.
    FeatureRelationC() { bindResult(); }
    // Takes the set over.
    FeatureRelationC(const ObjectIdC& id, const d_RefC<FeatureC>& first, const d_RefC<FeatureC>& second,
                     uint32_t relationKind, GenericResultC* result, uint32_t flags);
};

// ---------------------------------------------------------------------------------------
// Results

// A role name: at most 16 bytes when set, kept as given by the storage constructor.
struct RoleNameC {
    // Enforced by the setters of the feature result and of its filter, not by this struct. Code
    // that writes m_strName directly bypasses the limit, as the storage constructor does.
    static constexpr uint32_t MAX_ROLE_ID_SIZE = 16;
    std::string m_strName;
    // Leaves the empty string, which is also what a null role name is stored as, so a released
    // name and a null one compare equal.
    void release() { m_strName.clear(); }
    bool operator==(const RoleNameC& o) const { return m_strName == o.m_strName; }
};

#define ODM_FEATURE_RESULT_ATTRS(A)                                             \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")         \
    A(REF, FeatureC, m_oFeature, Feature, {}, NONE, "", "")                     \
    A(HELD, RoleNameC, m_strRoleName, RoleName, {}, NONE, "", "")               \
    A(VAL, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                       \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                       \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")                            \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")

// Must stand before the class, whose base list names the resulting attribute type.
ODM_ENTITY_ATTRIBUTES(FeatureResultC, ODM_FEATURE_RESULT_ATTRS)

class FeatureResultC : public EntityC<FeatureResultC, FeatureResultCAttrsT>, public GenericResultOwnerT<FeatureResultC> {
    ODM_ENTITY_FRAME_BASE(FeatureResultC)
    ODM_ENTITY_ACCESSORS(ODM_FEATURE_RESULT_ATTRS)
    ODM_FEATURE_LINK_RESULT(FeatureResultC)

public:
    // An alias rather than a second limit: changing the constant in RoleNameC moves this class's
    // check and the filter's together.
    static constexpr uint32_t MAX_ROLE_ID_SIZE = RoleNameC::MAX_ROLE_ID_SIZE;

    FeatureResultC() { bindResult(); }
    // The role name is stored as given; the set is taken over.
    FeatureResultC(const ObjectIdC& id, const char* roleName, uint32_t status, GenericResultC* result,
                   uint32_t flags, const d_RefC<FeatureC>& feature, const d_RefC<ApplicationC>& application,
                   double time);

    // The pointer refers to the stored string's own buffer, so it is valid only until the name is
    // changed or released or the object is destroyed. Callers that need it longer must copy the
    // text. It is never null.
    const char* getRoleName() const { return m_a.m_strRoleName.m_strName.c_str(); }
    // 20027 over 16 bytes; null is empty.
    void setRoleName(const char* roleName);
};

#undef ODM_FEATURE_LINK_RESULT

// ---------------------------------------------------------------------------------------
// Filters and the relation set

// End 1: the relation's first feature; any other end: its second; whole object ids.
class FeatureRelationParentFilterC : public TypedFilterC<FeatureRelationC, 1301> {
public:
    FeatureRelationParentFilterC(const d_RefC<FeatureC>& feature = d_RefC<FeatureC>(), uint8_t end = 1)
        : m_oFeature(feature), m_ucEnd(end) {}
    d_RefC<FeatureC> getFeature() const { return m_oFeature; }
    void setFeature(const d_RefC<FeatureC>& f) { m_oFeature = f; }
    uint8_t getEnd() const { return m_ucEnd; }
    void setEnd(uint8_t e) { m_ucEnd = e; }
    using FilterC<FeatureRelationC>::meets_condition;
    // An override hides other overloads of the same name in the base classes; the using
    // declaration above keeps them callable on this filter.
    bool meets_condition(const FeatureRelationC* relation) const override;
    AnyFilterC* clone() const override { return new FeatureRelationParentFilterC(*this); }

private:
    d_RefC<FeatureC> m_oFeature;
    // Stored unchecked. FeatureC uses 1 and 0 for its two relation sets, but 2 or 255 would select
    // the second feature just as 0 does.
    uint8_t m_ucEnd;
};

// Carries a role name as a criterion but does not evaluate it: meets_condition returns false for
// every result passed in, even one whose name matches.
class FeatureResRolenameFilterC : public TypedFilterC<FeatureResultC, 1401> {
public:
    // Goes through the setter, so the argument meets the same length limit and construction can
    // raise. The null default takes this path too.
    explicit FeatureResRolenameFilterC(const char* roleName = nullptr) { setRoleName(roleName); }
    const char* getRoleName() const { return m_oName.c_str(); }
    void setRoleName(const char* roleName);  // 20027 over 16 bytes
    using FilterC<FeatureResultC>::meets_condition;
    bool meets_condition(const FeatureResultC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureResRolenameFilterC(*this); }

private:
    // The capacity equals the limit tested by setRoleName, so a name reaches assign only when it
    // fits.
    NarrowTextC<RoleNameC::MAX_ROLE_ID_SIZE> m_oName;
};

// Only keeps the two masks. Neither setter relates one to the other, and meets_condition ignores
// both, so the answer is false even when both are 0.
class FeatureResStatusFilterC : public TypedFilterC<FeatureResultC, 1402> {
public:
    FeatureResStatusFilterC(uint32_t first = 0, uint32_t second = 0) : m_ulFirst(first), m_ulSecond(second) {}
    uint32_t getFirstMask() const { return m_ulFirst; }
    void setFirstMask(uint32_t m) { m_ulFirst = m; }
    uint32_t getSecondMask() const { return m_ulSecond; }
    void setSecondMask(uint32_t m) { m_ulSecond = m; }
    using FilterC<FeatureResultC>::meets_condition;
    bool meets_condition(const FeatureResultC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureResStatusFilterC(*this); }

private:
    uint32_t m_ulFirst, m_ulSecond;
};

// Generates the third filter for feature results, keyed on an application reference instead of a
// name or masks.
ODM_STORAGE_REF_FILTER(FeatureResParentFilterC, FeatureResultC, 1403, ApplicationC, Application)

struct FeatureRelationParentMakerT {
    // Each filter receives a copy of this value. Changing it through the set's setEnd affects
    // filters made afterwards, while those already made keep their end.
    uint8_t m_ucEnd = 1;
    // 20005 when the owner is not a feature.
    FeatureRelationParentFilterC make(d_ObjectC* owner) const {
        // The owner is first wrapped in an untyped reference and then converted to a feature
        // reference; the conversion is the step that rejects an owner of another class.
        return FeatureRelationParentFilterC(d_RefC<FeatureC>(d_Ref_AnyC(owner)), m_ucEnd);
    }
    // Folds all ends but 1 into kind 2, in line with the filter's rule: end 0, which FeatureC
    // passes for its second-feature set, gives 2, and so would end 5.
    uint32_t ownKind() const { return m_ucEnd == 1 ? 1 : 2; }
};

// The relations in which the owner (a feature) is the first (end 1) or the second feature.
class FeatureRelationSetC : public ChildSetC<FeatureRelationC, FeatureRelationParentMakerT, 1, WRAP_FEATURE_RELATION_SET> {
public:
    // FeatureC holds two of these sets with itself as owner, one per end. A relation from feature
    // A to feature B thus belongs to A's end 1 set and to B's end 0 set.
    FeatureRelationSetC(d_ObjectC* owner, uint8_t end) : ChildSetC(owner, FeatureRelationParentMakerT{end}) {}
    uint8_t getEnd() const { return m_oMaker.m_ucEnd; }
    void setEnd(uint8_t end) { m_oMaker.m_ucEnd = end; }
};

}  // namespace ODM
