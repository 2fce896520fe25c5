// The active coordinate system: one process-wide record of an installed transformation set
// (kind, ellipsoid, projection, three transformations, geoid and LGRM models and grids, which
// the record owns, and its own residual distribution and collocation), and the mirrored-grid
// flag that the install's test conversion sets. Every ActiveCoordSysC works on the record's
// members without copying them and keeps private copies of the residual distribution and the
// collocation.
//
// Guarantees: installing or resetting through any active-system object reaches the active
// system's own operation (never the plain converter's, which would free members the record
// still holds); the record's members are freed only there. An object made before a later
// install or reset takes the record again before its next operation, so it never works on
// freed members. Assigning one active-system object to another changes nothing. A member
// setter on an active-system object (SetEllipsoid, SetGeoidModel, ...) copies on write: the
// object first takes copies of the record's members (grids loaded again from the models) and
// changes its own copy; the record and every other object keep what they had. Such an
// object no longer follows later installs, until it installs or resets the record itself.
#pragma once

#include <cstdint>

#include "conversion/CVT_Converter.h"

namespace CVT {

class ActiveCoordSysImplC : public ConverterImplC {
public:
    ActiveCoordSysImplC();
    // Shares the record like a new object; copies o's residual distribution and collocation.
    ActiveCoordSysImplC(const ActiveCoordSysImplC& o);
    ActiveCoordSysImplC& operator=(const ActiveCoordSysImplC&) { return *this; }
    ~ActiveCoordSysImplC() override;

    API::BaseC* GetApiObject() override;

    // Replaces the record's members by the set's, then runs the test conversion and
    // returns the mirrored-grid flag it stored.
    bool SetActiveTransformationSet(const TransformationSetImplC& set);
    void SetTransformationSet(const TransformationSetImplC& set) override { SetActiveTransformationSet(set); }
    // Frees the record's members and empties it (kind 0); the flag keeps its value.
    void Reset() override;
    void Assign(const ConverterImplC&) override {}
    void Refresh() override;
    // Whether this object works on copies of its own (after a member setter).
    bool HasOwnMembers() const { return m_bOwnMembers; }

    // Whether the local grid's axes are mirrored: the test conversion about the projection's
    // origin (false without projection or on any failure).
    bool TestConversion();
    static bool IsGridMirrored();

private:
    // The process-wide record. Its generation counts installs and resets, so that an object
    // can tell whether the members it points at still exist.
    struct RecordT {
        SharedMembersT members;
        uint32_t distributionKind = 0;
        ResidualDistributionImplC* residualDistribution = nullptr;
        CollocationParameterImplC* collocation = nullptr;
        uint64_t generation = 0;
        bool mirrored = false;
    };
    static RecordT& Record();
    // Points this object at the record's members and copies its distribution and collocation.
    void Retake();
    // Hands this object's members to the record (after the record's were freed).
    void Publish();
    // Copy on write: own copies of the record's members before a setter changes one.
    void BeforeMemberChange() override;
    // Frees the copies of its own and points at nothing, ready to share the record again.
    void DropOwnMembers();
    uint64_t m_ullGeneration = 0;
    bool m_bOwnMembers = false;
};

class ActiveCoordSysC : public ConverterC {
public:
    ActiveCoordSysC();
    ActiveCoordSysC(const ActiveCoordSysC& o);
    explicit ActiveCoordSysC(ActiveCoordSysImplC* impl);
    ActiveCoordSysC& operator=(const ActiveCoordSysC&) { return *this; }
    ~ActiveCoordSysC() override = default;

    ActiveCoordSysImplC* GetImpl() const {
        ActiveCoordSysImplC* p = CheckedImpl<ActiveCoordSysImplC>(impl);
        p->Refresh();
        return p;
    }
    void SetTransformationSet(const TransformationSetC& set) override {
        GetImpl()->SetActiveTransformationSet(*set.GetImpl());
    }
    void Reset() override { GetImpl()->Reset(); }
    static bool IsGridMirrored() { return ActiveCoordSysImplC::IsGridMirrored(); }
    // The name other layers use for IsGridMirrored: the mirrored-grid flag, not a validity test.
    static bool IsValid() { return IsGridMirrored(); }
};

}  // namespace CVT
