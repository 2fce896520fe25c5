// A transformation set: one local coordinate system whole (kind, name, ellipsoid, geoid and
// LGRM models, projection, up to three datum transformations, residual distribution kind).
// The set owns deep copies of all its members; nothing it holds is shared with a caller.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

// Holds the set's data as plain numbers, a name and seven owned pointers, each of which may be
// null. The set does not check that its kind, members and distribution kind agree; it stores what
// it is given.
class TransformationSetImplC : public API::ImplObjectC {
public:
    TransformationSetImplC() = default;
    TransformationSetImplC(const TransformationSetImplC& o);
    // Copies each argument that is not null, so the caller may release its objects at once.
    TransformationSetImplC(uint32_t kind, const EllipsoidImplC* ellipsoid,
                           const GeoidModelImplC* geoid, const LGRMModelImplC* lgrm,
                           const ProjectionImplC* projection, const TransformationImplC* t1,
                           const TransformationImplC* t2, const TransformationImplC* t3,
                           const char16_t* name, uint32_t storedCode, uint32_t distributionKind);
    // Replaces all members, so pointers fetched from this set before the assignment no longer
    // hold.
    TransformationSetImplC& operator=(const TransformationSetImplC& o);
    ~TransformationSetImplC() override;

    API::BaseC* GetApiObject() override;

    // The residual distribution is built from the transformation this kind designates and works in
    // the frame that goes with it, so changing the kind alone also changes how the same members
    // are read.
    uint32_t GetKind() const { return m_ulKind; }
    void SetKind(uint32_t k) { m_ulKind = k; }
    // Points to the set's own buffer, which SetName and assignment overwrite.
    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* n) { SetFixedName(m_wszName, n); }
    uint32_t GetStoredCode() const { return m_ulStoredCode; }
    void SetStoredCode(uint32_t c) { m_ulStoredCode = c; }
    uint32_t GetDistributionKind() const { return m_ulDistributionKind; }
    void SetDistributionKind(uint32_t k) { m_ulDistributionKind = k; }

    // Each setter deletes the member held and stores a copy of the argument (null removes).
    void SetEllipsoid(const EllipsoidImplC* e) { Replace(m_poEllipsoid, e); }
    // As with the other member setters, any pointer fetched earlier for this member dangles after
    // the call, even when the new value is equal to the old one.
    void SetGeoidModel(const GeoidModelImplC* g) { Replace(m_poGeoidModel, g); }
    void SetLGRMModel(const LGRMModelImplC* l) { Replace(m_poLGRMModel, l); }
    void SetProjection(const ProjectionImplC* p) { Replace(m_poProjection, p); }
    void SetTransformation1(const TransformationImplC* t) { Replace(m_poTransformation1, t); }
    void SetTransformation2(const TransformationImplC* t) { Replace(m_poTransformation2, t); }
    void SetTransformation3(const TransformationImplC* t) { Replace(m_poTransformation3, t); }

    // The getters are const but return pointers to modifiable members: a change made through one
    // alters the set in place. The set keeps ownership, so callers must not delete the result, and
    // they must test for null, since any member may be absent.
    EllipsoidImplC* GetEllipsoid() const { return m_poEllipsoid; }
    GeoidModelImplC* GetGeoidModel() const { return m_poGeoidModel; }
    LGRMModelImplC* GetLGRMModel() const { return m_poLGRMModel; }
    ProjectionImplC* GetProjection() const { return m_poProjection; }
    TransformationImplC* GetTransformation1() const { return m_poTransformation1; }
    TransformationImplC* GetTransformation2() const { return m_poTransformation2; }
    TransformationImplC* GetTransformation3() const { return m_poTransformation3; }

private:
    // Takes the pointer by reference so that deletion and the new value happen in one place. A
    // null value simply clears the member.
    template <class T>
    static void Replace(T*& member, const T* value) {
        // Copied before the old member goes, so that a set given its own member keeps it.
        T* fresh = value ? new T(*value) : nullptr;
        // Deleting null does nothing, so the first assignment of a member needs no special case.
        delete member;
        member = fresh;
    }
    // DeleteMembers leaves all seven pointers null, which is the state CopyMembers needs. Both
    // must cover the same members, or a new one would leak or be missing from copies.
    void DeleteMembers();
    void CopyMembers(const TransformationSetImplC& o);

    uint32_t m_ulKind = 0;
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    // A default-built set starts with code 1, not 0, unlike the kind and the distribution kind.
    uint32_t m_ulStoredCode = 1;
    // This pointer and the six below are owned. The null initializers matter: the copy
    // constructor, the setters and the destructor all rely on an unset member being null.
    EllipsoidImplC* m_poEllipsoid = nullptr;
    GeoidModelImplC* m_poGeoidModel = nullptr;
    LGRMModelImplC* m_poLGRMModel = nullptr;
    ProjectionImplC* m_poProjection = nullptr;
    TransformationImplC* m_poTransformation1 = nullptr;
    TransformationImplC* m_poTransformation2 = nullptr;
    TransformationImplC* m_poTransformation3 = nullptr;
    // Zero means that no residual correction is applied.
    uint32_t m_ulDistributionKind = 0;
};

// Wrapper with value semantics over one set: copying or assigning it copies the set with all its
// members, so changes to one do not show in the other.
class TransformationSetC : public API::BaseC {
public:
    TransformationSetC();
    TransformationSetC(const TransformationSetC& o);
    // Any member pointer may be null, and those given are copied. The wrapper does no checking of
    // its own.
    TransformationSetC(uint32_t kind, const EllipsoidC* ellipsoid, const GeoidModelC* geoid,
                       const LGRMModelC* lgrm, const ProjectionC* projection,
                       const TransformationC* t1, const TransformationC* t2,
                       const TransformationC* t3, const char16_t* name, uint32_t storedCode,
                       uint32_t distributionKind);
    // Wraps the given set without copying it; null gives a new empty set.
    explicit TransformationSetC(TransformationSetImplC* impl);
    TransformationSetC& operator=(const TransformationSetC& o);
    ~TransformationSetC() override = default;

    TransformationSetImplC* GetImpl() const { return CheckedImpl<TransformationSetImplC>(impl); }
    void SetKind(uint32_t k) { GetImpl()->SetKind(k); }
    uint32_t GetKind() const { return GetImpl()->GetKind(); }
    void SetName(const char16_t* n) { GetImpl()->SetName(n); }
    const char16_t* GetName() const { return GetImpl()->GetName(); }
    // The wrapper has no matching getter; the code is read back through GetImpl.
    void SetStoredCode(uint32_t c) { GetImpl()->SetStoredCode(c); }
    void SetDistributionKind(uint32_t k) { GetImpl()->SetDistributionKind(k); }
    uint32_t GetDistributionKind() const { return GetImpl()->GetDistributionKind(); }

    // Setters copy the member (null removes it); getters return the member's own wrapper,
    // which dies with the member, or null.
    void SetEllipsoid(const EllipsoidC* e) { GetImpl()->SetEllipsoid(e ? e->GetImpl() : nullptr); }
    // The null test comes first because GetImpl cannot be called on a missing wrapper. Passing
    // null removes the member.
    void SetGeoidModel(const GeoidModelC* g) { GetImpl()->SetGeoidModel(g ? g->GetImpl() : nullptr); }
    void SetLGRMModel(const LGRMModelC* l) { GetImpl()->SetLGRMModel(l ? l->GetImpl() : nullptr); }
    void SetProjection(const ProjectionC* p) { GetImpl()->SetProjection(p ? p->GetImpl() : nullptr); }
    void SetTransformation1(const TransformationC* t) { GetImpl()->SetTransformation1(t ? t->GetImpl() : nullptr); }
    void SetTransformation2(const TransformationC* t) { GetImpl()->SetTransformation2(t ? t->GetImpl() : nullptr); }
    void SetTransformation3(const TransformationC* t) { GetImpl()->SetTransformation3(t ? t->GetImpl() : nullptr); }
    // Changes made through the returned wrapper act on the set itself. The wrapper must not be
    // kept across a setter call for the same member or an assignment of the set.
    EllipsoidC* GetEllipsoid() const;
    GeoidModelC* GetGeoidModel() const;
    LGRMModelC* GetLGRMModel() const;
    ProjectionC* GetProjection() const;
    TransformationC* GetTransformation1() const;
    TransformationC* GetTransformation2() const;
    TransformationC* GetTransformation3() const;
};

}  // namespace CVT
