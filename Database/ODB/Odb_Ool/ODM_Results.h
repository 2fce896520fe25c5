// Point results (class id 5) and free codes (40), and their filters.
#pragma once

#include <cstdint>

#include "ODM_Codes.h"
#include "ODM_Entity.h"
#include "ODM_FeatureLinks.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_ParentFilter.h"

namespace ODM {

// One row per attribute: how it is kept, its type, the member, the accessor name and the default.
// The same table feeds the attribute struct and the accessors, so an attribute is added here once.
// The storage constructor lists its parameters by hand and in another order, with the result ahead
// of the flags and the references.
#define ODM_POINT_RESULT_ATTRS(A)                                                  \
    A(HELD, RoleNameC, m_strRoleName, RoleName, {}, NONE, "", "")                  \
    A(VAL, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                          \
    A(REF, TechnicalPointC, m_oTechnicalPoint, TechnicalPoint, {}, NONE, "", "")   \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")            \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")               \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                          \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")

// Has to stand before the class, whose base takes PointResultCAttrsT as a template argument.
ODM_ENTITY_ATTRIBUTES(PointResultC, ODM_POINT_RESULT_ATTRS)

class PointResultC : public EntityC<PointResultC, PointResultCAttrsT>, public GenericResultOwnerT<PointResultC> {
    ODM_ENTITY_FRAME_BASE(PointResultC)
    friend GenericResultOwnerT<PointResultC>;
    // The take functions used by the storage constructor and the plain getters and setters take
    // their names from the fourth column, such as Status or Time.
    ODM_ENTITY_ACCESSORS(ODM_POINT_RESULT_ATTRS)

public:
    // The limit is that of the held role name, so entity and filter refuse the same lengths.
    static constexpr uint32_t MAX_ROLE_ID_SIZE = RoleNameC::MAX_ROLE_ID_SIZE;

    // An empty result is bound too, so a set it receives later finds its owner.
    PointResultC() { bindResult(); }
    // Both copy constructors end in afterCopy; a further one must do the same, or the slot would
    // not be bound to the new object.
    PointResultC(const PointResultC& o) : FrameT(o) { afterCopy(); }
    PointResultC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { afterCopy(); }
    // No length check on the role name; takes the set over.
    PointResultC(const ObjectIdC& id, const char* roleName, uint32_t status, GenericResultC* result, uint32_t flags,
                 const d_RefC<TechnicalPointC>& technicalPoint, const d_RefC<ApplicationC>& application, double time);
    // Marks first (20047 before anything changes), drops the held set without being told, then
    // copies; references of another database are cleared.
    PointResultC& operator=(const PointResultC& o);

    // Points into the held string: valid only until the name is changed or the result is
    // destroyed.
    const char* getRoleName() const { return m_a.m_strRoleName.m_strName.c_str(); }
    // 20027 over 16 bytes; null is empty.
    void setRoleName(const char* roleName);

    void markClean() override;
    void prepareReferences() override;

private:
    // For a freshly copied object only; assignment does its own steps, since it has an old set to
    // drop first.
    void afterCopy();
};

// The code-instance set is no row of this table, so it takes no part in the copying of attributes.
#define ODM_FREE_CODE_ATTRS(A)                                               \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")                         \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(FreeCodeC, ODM_FREE_CODE_ATTRS)

class FreeCodeC : public EntityC<FreeCodeC, FreeCodeCAttrsT> {
    ODM_ENTITY_FRAME_BASE(FreeCodeC)
    ODM_ENTITY_ACCESSORS(ODM_FREE_CODE_ATTRS)

public:
    FreeCodeC() = default;
    // Leaves m_oCodes to its member initializer: the new free code gets a set with itself as
    // owner, where a copied set would still name the source.
    FreeCodeC(const FreeCodeC& o) : FrameT(o) {}
    FreeCodeC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    // The attributes only: the code-instance set stays this free code's.
    FreeCodeC& operator=(const FreeCodeC& o) {
        FrameT::operator=(o);
        return *this;
    }
    FreeCodeC(const ObjectIdC& id, double time, const d_RefC<ApplicationC>& application);
    // The set itself, not a copy; the reference must not outlive this free code.
    CodeInstanceSetC& getCodeInstanceSet() { return m_oCodes; }

private:
    // The initializer serves every constructor that does not name the set, so the owner is right
    // in all of them.
    CodeInstanceSetC m_oCodes{this, CodeInstanceC::PARENT_FREE_CODE};
};

// ---------------------------------------------------------------------------------------
// Filters: 201-203 for the storage (false in memory); 1101 and 1102 in memory.

class PointResRolenameFilterC : public TypedFilterC<PointResultC, 201> {
public:
    // Goes through the setter, so a name over the limit raises from the constructor; null gives an
    // empty name.
    explicit PointResRolenameFilterC(const char* roleName = nullptr) { setRoleName(roleName); }
    const char* getRoleName() const { return m_oName.c_str(); }
    void setRoleName(const char* roleName);  // 20027 over 16 bytes, no extra text
    using FilterC<PointResultC>::meets_condition;
    bool meets_condition(const PointResultC*) const override { return false; }
    // Copies as the concrete class, so a holder of the base pointer can duplicate the filter
    // without knowing its type.
    AnyFilterC* clone() const override { return new PointResRolenameFilterC(*this); }

private:
    NarrowTextC<RoleNameC::MAX_ROLE_ID_SIZE> m_oName;
};

class PointResStatusFilterC : public MaskPairFilterC<PointResultC, 202> {
public:
    using MaskPairFilterC::MaskPairFilterC;
    AnyFilterC* clone() const override { return new PointResStatusFilterC(*this); }
};

ODM_STORAGE_REF_FILTER(PointResParentFilterC, PointResultC, 203, ApplicationC, Application)

// Both ends inclusive; a time that is not a number fails.
class FreeCodeTimeRangeFilterC : public TypedFilterC<FreeCodeC, 1101> {
public:
    // The default range starts at 0 and ends just below the largest double (about 1.798e308):
    // negative and infinite times fall outside it.
    FreeCodeTimeRangeFilterC(double from = 0.0, double to = 1.7e308) : m_dFrom(from), m_dTo(to) {}
    double getFrom() const { return m_dFrom; }
    void setFrom(double v) { m_dFrom = v; }
    double getTo() const { return m_dTo; }
    void setTo(double v) { m_dTo = v; }
    using FilterC<FreeCodeC>::meets_condition;
    bool meets_condition(const FreeCodeC* code) const override;
    AnyFilterC* clone() const override { return new FreeCodeTimeRangeFilterC(*this); }

private:
    double m_dFrom, m_dTo;
};

// Keys only.
class FreeCodeApplicationFilterC : public TypedFilterC<FreeCodeC, 1102> {
public:
    // With the default reference the filter matches the codes whose application key equals that of
    // an empty reference.
    explicit FreeCodeApplicationFilterC(const d_RefC<ApplicationC>& a = d_RefC<ApplicationC>()) : m_oApplication(a) {}
    d_RefC<ApplicationC> getApplication() const { return m_oApplication; }
    void setApplication(const d_RefC<ApplicationC>& a) { m_oApplication = a; }
    using FilterC<FreeCodeC>::meets_condition;
    bool meets_condition(const FreeCodeC* code) const override;
    AnyFilterC* clone() const override { return new FreeCodeApplicationFilterC(*this); }

private:
    d_RefC<ApplicationC> m_oApplication;
};

}  // namespace ODM
