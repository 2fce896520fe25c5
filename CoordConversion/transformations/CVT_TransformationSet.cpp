/*
 * Implements deep copying and cleanup for a coordinate system's set of members. The constructors
 * and the assignment copy each member that is present and keep null for one that is absent, so a
 * set owns its members alone. Assignment must release the old members before copying the new ones,
 * because the copy step overwrites the pointers without deleting. The wrapper class turns optional
 * wrapper arguments into optional implementation pointers and, on reading, hands back the wrapper
 * that belongs to the member.
 */
#include "transformations/CVT_TransformationSet.h"

namespace CVT {

namespace {
// Copies by the static type T, so it suits members whose pointer type is also their concrete
// class. The caller owns the result.
template <class T>
T* CopyOrNull(const T* p) {
    return p ? new T(*p) : nullptr;
}
// Creates no copy: the wrapper is the one the member itself provides. The static cast needs
// WrapperT to be the wrapper class of ImplT, which the getters below pair by hand.
template <class WrapperT, class ImplT>
WrapperT* WrapperOrNull(ImplT* p) {
    return p ? static_cast<WrapperT*>(p->GetApiObject()) : nullptr;
}
}  // namespace

// The member pointers are not in the initializer list; their in-class initializers have set them
// to null before the body copies the members.
TransformationSetImplC::TransformationSetImplC(const TransformationSetImplC& o)
    : API::ImplObjectC(o),
      m_ulKind(o.m_ulKind),
      m_ulStoredCode(o.m_ulStoredCode),
      m_ulDistributionKind(o.m_ulDistributionKind) {
    CopyFixedName(m_wszName, o.m_wszName);
    CopyMembers(o);
}

// Each pointer may be null, which leaves that member absent. The arguments are copied, so the
// caller keeps ownership. Nothing checks that the members given fit the kind.
TransformationSetImplC::TransformationSetImplC(
    uint32_t kind, const EllipsoidImplC* ellipsoid, const GeoidModelImplC* geoid,
    const LGRMModelImplC* lgrm, const ProjectionImplC* projection, const TransformationImplC* t1,
    const TransformationImplC* t2, const TransformationImplC* t3, const char16_t* name,
    uint32_t storedCode, uint32_t distributionKind)
    : m_ulKind(kind),
      m_ulStoredCode(storedCode),
      m_poEllipsoid(CopyOrNull(ellipsoid)),
      m_poGeoidModel(CopyOrNull(geoid)),
      m_poLGRMModel(CopyOrNull(lgrm)),
      m_poProjection(CopyOrNull(projection)),
      m_poTransformation1(CopyOrNull(t1)),
      m_poTransformation2(CopyOrNull(t2)),
      m_poTransformation3(CopyOrNull(t3)),
      m_ulDistributionKind(distributionKind) {
    SetFixedName(m_wszName, name);
}

// Without the self-assignment test, DeleteMembers would destroy the very members that CopyMembers
// is about to read.
TransformationSetImplC& TransformationSetImplC::operator=(const TransformationSetImplC& o) {
    if (this != &o) {
        // Has to come before CopyMembers, which would otherwise overwrite the only pointers to the
        // old members.
        DeleteMembers();
        CopyFixedName(m_wszName, o.m_wszName);
        m_ulKind = o.m_ulKind;
        m_ulStoredCode = o.m_ulStoredCode;
        m_ulDistributionKind = o.m_ulDistributionKind;
        CopyMembers(o);
    }
    return *this;
}

TransformationSetImplC::~TransformationSetImplC() { DeleteMembers(); }

// Replacing with null deletes the member and resets its pointer, so a second call does nothing.
// The type is given explicitly because it cannot be deduced from nullptr. A new owned member must
// be added here as well as in CopyMembers.
void TransformationSetImplC::DeleteMembers() {
    Replace<EllipsoidImplC>(m_poEllipsoid, nullptr);
    Replace<GeoidModelImplC>(m_poGeoidModel, nullptr);
    Replace<LGRMModelImplC>(m_poLGRMModel, nullptr);
    Replace<ProjectionImplC>(m_poProjection, nullptr);
    Replace<TransformationImplC>(m_poTransformation1, nullptr);
    Replace<TransformationImplC>(m_poTransformation2, nullptr);
    Replace<TransformationImplC>(m_poTransformation3, nullptr);
}

// Expects this set's pointers to own nothing, as after construction or DeleteMembers. A member
// absent in o ends up null here too.
void TransformationSetImplC::CopyMembers(const TransformationSetImplC& o) {
    m_poEllipsoid = CopyOrNull(o.m_poEllipsoid);
    m_poGeoidModel = CopyOrNull(o.m_poGeoidModel);
    m_poLGRMModel = CopyOrNull(o.m_poLGRMModel);
    m_poProjection = CopyOrNull(o.m_poProjection);
    m_poTransformation1 = CopyOrNull(o.m_poTransformation1);
    m_poTransformation2 = CopyOrNull(o.m_poTransformation2);
    m_poTransformation3 = CopyOrNull(o.m_poTransformation3);
}

API::BaseC* TransformationSetImplC::GetApiObject() { return WrapperOf<TransformationSetC>(this); }

// --- TransformationSetC

TransformationSetC::TransformationSetC() : API::BaseC(new TransformationSetImplC) {}
TransformationSetC::TransformationSetC(const TransformationSetC& o)
    : API::BaseC(new TransformationSetImplC(*o.GetImpl())) {}
// Each optional wrapper is tested before its implementation is fetched, so null reaches the set as
// null and means an absent member.
TransformationSetC::TransformationSetC(uint32_t kind, const EllipsoidC* ellipsoid,
                                       const GeoidModelC* geoid, const LGRMModelC* lgrm,
                                       const ProjectionC* projection, const TransformationC* t1,
                                       const TransformationC* t2, const TransformationC* t3,
                                       const char16_t* name, uint32_t storedCode,
                                       uint32_t distributionKind)
    : API::BaseC(new TransformationSetImplC(
          kind, ellipsoid ? ellipsoid->GetImpl() : nullptr, geoid ? geoid->GetImpl() : nullptr,
          lgrm ? lgrm->GetImpl() : nullptr, projection ? projection->GetImpl() : nullptr,
          t1 ? t1->GetImpl() : nullptr, t2 ? t2->GetImpl() : nullptr,
          t3 ? t3->GetImpl() : nullptr, name, storedCode, distributionKind)) {}
// A null p gives an empty default set, so the wrapper starts with an implementation object either
// way.
TransformationSetC::TransformationSetC(TransformationSetImplC* p)
    : API::BaseC(p ? p : new TransformationSetImplC) {}
TransformationSetC& TransformationSetC::operator=(const TransformationSetC& o) {
    // Copies into the existing implementation object, so this wrapper keeps its implementation
    // while the members inside are replaced.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// Here and in the getters below, the result belongs to the set's member: replacing that member or
// assigning the set invalidates it.
EllipsoidC* TransformationSetC::GetEllipsoid() const {
    return WrapperOrNull<EllipsoidC>(GetImpl()->GetEllipsoid());
}
GeoidModelC* TransformationSetC::GetGeoidModel() const {
    return WrapperOrNull<GeoidModelC>(GetImpl()->GetGeoidModel());
}
LGRMModelC* TransformationSetC::GetLGRMModel() const {
    return WrapperOrNull<LGRMModelC>(GetImpl()->GetLGRMModel());
}
ProjectionC* TransformationSetC::GetProjection() const {
    return WrapperOrNull<ProjectionC>(GetImpl()->GetProjection());
}
TransformationC* TransformationSetC::GetTransformation1() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation1());
}
TransformationC* TransformationSetC::GetTransformation2() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation2());
}
TransformationC* TransformationSetC::GetTransformation3() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation3());
}

}  // namespace CVT
