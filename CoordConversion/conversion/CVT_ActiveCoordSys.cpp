/*
 * Lets many converter objects work on one process-wide set of members without owning it. A new
 * object points its base-class members at the record's through Retake, and the generation it
 * remembers tells Refresh when an install or a reset has replaced them. Both operations free the
 * record's members, clear this object's stale pointers, run the plain converter's operation on the
 * emptied object and store the outcome in the record. A member setter goes through
 * BeforeMemberChange instead, which swaps the shared pointers for copies.
 */
#include "conversion/CVT_ActiveCoordSys.h"

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {
constexpr double kPi = 3.14159265358979323846;

template <class T>
void ReplaceByCopy(T*& slot, const T* from) {
    // The copy is made first, so a throwing copy leaves the slot as it was and a slot may be given
    // its own object.
    T* fresh = from ? new T(*from) : nullptr;
    delete slot;
    slot = fresh;
}
}  // namespace

ActiveCoordSysImplC::RecordT& ActiveCoordSysImplC::Record() {
    // Lives as long as the process; its members are freed only by an install or a reset.
    static RecordT* record = new RecordT;
    return *record;
}

ActiveCoordSysImplC::ActiveCoordSysImplC() { Retake(); }

ActiveCoordSysImplC::ActiveCoordSysImplC(const ActiveCoordSysImplC& o) : ConverterImplC() {
    Retake();
    ReplaceByCopy(ResidualDistributionSlot(), const_cast<ActiveCoordSysImplC&>(o).ResidualDistributionSlot());
    ReplaceByCopy(CollocationSlot(), const_cast<ActiveCoordSysImplC&>(o).CollocationSlot());
}

ActiveCoordSysImplC::~ActiveCoordSysImplC() {
    // The record's members survive; the base frees only the private copies.
    if (!m_bOwnMembers) TakeShared(SharedMembersT{});
}

API::BaseC* ActiveCoordSysImplC::GetApiObject() { return WrapperOf<ActiveCoordSysC>(this); }

void ActiveCoordSysImplC::Retake() {
    const RecordT& r = Record();
    // This frees nothing, so Retake may run only while the object owns no members.
    TakeShared(r.members);
    m_ulDistributionKind = r.distributionKind;
    ReplaceByCopy(ResidualDistributionSlot(), r.residualDistribution);
    ReplaceByCopy(CollocationSlot(), r.collocation);
    m_ullGeneration = r.generation;
}

void ActiveCoordSysImplC::Refresh() {
    if (!m_bOwnMembers && m_ullGeneration != Record().generation) Retake();
}

void ActiveCoordSysImplC::BeforeMemberChange() {
    Refresh();
    if (m_bOwnMembers) return;
    const SharedMembersT shared = ViewShared();
    // Only the kind stays: the install that follows deletes whatever the members point at, and
    // that would be the record's.
    TakeShared(SharedMembersT{shared.kind});
    // Set before the copying, so that copies finished before an exception are still freed by the
    // destructor.
    m_bOwnMembers = true;
    InstallCopies(shared);
}

void ActiveCoordSysImplC::DropOwnMembers() {
    if (!m_bOwnMembers) return;
    SharedMembersT own = ViewShared();
    DeleteShared(own);
    TakeShared(own);
    m_bOwnMembers = false;
    m_ullGeneration = Record().generation - 1;  // taken again at the next Refresh
}

void ActiveCoordSysImplC::Publish() {
    RecordT& r = Record();
    r.members = ViewShared();
    r.distributionKind = m_ulDistributionKind;
    if (ResidualDistributionSlot()) ReplaceByCopy(r.residualDistribution, ResidualDistributionSlot());
    if (CollocationSlot()) ReplaceByCopy(r.collocation, CollocationSlot());
    m_ullGeneration = ++r.generation;
}

bool ActiveCoordSysImplC::SetActiveTransformationSet(const TransformationSetImplC& set) {
    DropOwnMembers();
    Refresh();
    RecordT& r = Record();
    // Once these are freed, this object's pointers dangle, so they are cleared before the base
    // installs over them.
    DeleteShared(r.members);
    TakeShared(SharedMembersT{GetKind()});
    try {
        ConverterImplC::SetTransformationSet(set);
    } catch (...) {
        // What was installed belongs to the record all the same.
        Publish();
        throw;
    }
    Publish();
    // The test reads the record's projection, so it has to follow Publish.
    r.mirrored = TestConversion();
    return r.mirrored;
}

void ActiveCoordSysImplC::Reset() {
    DropOwnMembers();
    Refresh();
    RecordT& r = Record();
    DeleteShared(r.members);
    TakeShared(SharedMembersT{GetKind()});
    ConverterImplC::Reset();
    r.members.kind = 0;
    TakeShared(SharedMembersT{});  // kind 0, nothing held
    m_ulDistributionKind = r.distributionKind = 0;
    ReplaceByCopy<ResidualDistributionImplC>(r.residualDistribution, nullptr);
    ReplaceByCopy<CollocationParameterImplC>(r.collocation, nullptr);
    m_ullGeneration = ++r.generation;
}

bool ActiveCoordSysImplC::IsGridMirrored() { return Record().mirrored; }

bool ActiveCoordSysImplC::TestConversion() {
    // The test is about the record: an object with members of its own leaves them alone.
    if (m_bOwnMembers) return ActiveCoordSysImplC().TestConversion();
    Refresh();
    RecordT& r = Record();
    const ProjectionImplC* projection = r.members.projection;
    if (!projection || projection->GetProjectionType() == 0) return false;

    // No geoid or LGRM correction takes part: the four members are held aside meanwhile.
    const SharedMembersT held = r.members;
    SharedMembersT without = held;
    without.geoidModel = nullptr;
    without.lgrmModel = nullptr;
    without.geoidGrid = nullptr;
    without.lgrmGrid = nullptr;
    r.members = without;
    TakeShared(without);
    struct ReattachC {
        ActiveCoordSysImplC& self;
        const SharedMembersT& held;
        ~ReattachC() {
            Record().members = held;
            self.TakeShared(held);
        }
    } reattach{*this, held};

    double lat0 = 0, lon0 = 0;
    projection->GetProjectionParam()->GetOrigin(lat0, lon0);
    // A quarter meridian, pi/2 radians, is about 10,000 km, so this angle is about one metre on
    // the ground.
    const double step = kPi / 20000000;
    const double points[3][2] = {{lat0, lon0}, {lat0 + step, lon0}, {lat0, lon0 + step}};
    double x1[3], x2[3];
    for (int i = 0; i < 3; ++i) {
        ODM::PositionC p;
        p.m_oCrs = CrsT(2, 0, 1);
        p.m_oPoint = ODM::CoordinatePointC(points[i][0], points[i][1], 0);
        try {
            ConvertToLocalGrid(ODM::PositionC(p), &p);
        } catch (...) {
            if (p.m_oCrs.m_ulDatumKind != 1 || p.m_oCrs.m_ulSystemKind != 3) return false;
        }
        x1[i] = p.m_oPoint.m_dX;
        x2[i] = p.m_oPoint.m_dY;
    }
    // The sign of the cross product of the two steps gives the orientation. If the latitude step
    // moves (x, y) by (1, 0) and the longitude step by (0, 1), the value is 1 and the result
    // false; with the two moves exchanged it is -1 and the result true.
    return (x2[2] - x2[0]) * (x1[1] - x1[0]) - (x2[1] - x2[0]) * (x1[2] - x1[0]) < 0;
}

ActiveCoordSysC::ActiveCoordSysC() : ConverterC(new ActiveCoordSysImplC) {}
ActiveCoordSysC::ActiveCoordSysC(const ActiveCoordSysC& o) : ConverterC(new ActiveCoordSysImplC(*o.GetImpl())) {}
ActiveCoordSysC::ActiveCoordSysC(ActiveCoordSysImplC* p) : ConverterC(p ? p : new ActiveCoordSysImplC) {}

}  // namespace CVT
