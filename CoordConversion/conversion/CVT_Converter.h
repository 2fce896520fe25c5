// The converter's members and its single conversion steps: between geodetic and Cartesian
// coordinates on the WGS84 and the local ellipsoid, between local geodetic and grid
// coordinates through the map projection, and the datum steps through the set's
// transformations, each keeping the conversion state (height flag: true = orthometric;
// undulation N; valid) up to date and applying the LGRM corrections where the LGRM model's
// method asks for them.
//
// The converter also installs, copies and releases a transformation set (loading the geoid
// and LGRM grids the set's models name and building the residual distribution and the
// collocation), and runs the position conversion engine: one transition table per machine
// (positions with quality and memento, bare points) from (source datum, system) to (target
// datum, system), each entry a chain of steps walked by one loop.
//
// Guarantees: a step either completes or raises a CVT::ErrorC (its output may then be
// partly written); the LGRM grid's lock is released on every way out; a step that needs a
// member the converter lacks fails with the member's error (10, 12, 70) and never touches
// a null member. An engine conversion either completes or leaves its output a copy of its
// input and raises the error again; members withheld for a conversion are restored on every
// way out. Installing a set never fails for a missing or unreadable grid.
//
// Costs: a chain of steps builds no objects and allocates nothing per point (the datum
// steps apply their transformations through the transformer's free functions, the grid
// steps reuse one map projection object of the converter), and the sines and cosines of the
// latitudes and longitudes it meets are computed once per point (a memo found by the
// angle's bits, so results do not change); GetSinCosMemo counts them.
#pragma once

#include <cstdint>
#include <memory>

#include "Bss_Hal/API_Base.h"
#include "ODM_Position.h"
#include "conversion/CVT_PositionConversion.h"
#include "conversion/CVT_SinCos.h"
#include "grids/CVT_GridInterfaces.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_Collocation.h"
#include "transformations/CVT_ResidualDistribution.h"
#include "transformations/CVT_Transformation.h"
#include "transformations/CVT_TransformationSet.h"

namespace SDI {
class PositionC;
class CoordinateReferenceSystemC;
}  // namespace SDI

namespace CVT {

// Each step: X(name). All take (in, flag*, N*, valid*, out) except the WGS84 geodetic to
// Cartesian step, which has no flag. The composite ones (from ConvertWgs84GeodeticTo-
// LocalCartesian on) are rows of steps in CVT_Engine.cpp.
#define CVT_CONVERTER_FLAG_STEPS(X)                                                      \
    X(ConvertWgs84CartesianToGeodetic)                                                   \
    X(ConvertLocalGeodeticToCartesian)                                                   \
    X(ConvertLocalCartesianToGeodetic)                                                   \
    X(ConvertLocalGeodeticToGrid)                                                        \
    X(ConvertLocalGridToGeodetic)                                                        \
    X(ConvertLocalCartesianToGrid)                                                       \
    X(ConvertLocalGridToCartesian)                                                       \
    X(TransformWgs84ToLocal)                                                             \
    X(TransformLocalToWgs84)                                                             \
    X(TransformWgs84ToLocalGrid)                                                         \
    X(TransformLocalGridToWgs84)                                                         \
    X(ConvertWgs84GeodeticToLocalCartesian)                                              \
    X(ConvertWgs84GeodeticToLocalGeodetic)                                               \
    X(ConvertWgs84GeodeticToLocalGrid)                                                   \
    X(ConvertWgs84GeodeticToGridDatum2)                                                  \
    X(ConvertWgs84CartesianToLocalGeodetic)                                              \
    X(ConvertWgs84CartesianToGridDatum2)                                                 \
    X(ConvertLocalCartesianToWgs84Geodetic)                                              \
    X(ConvertLocalCartesianToGridDatum2)                                                 \
    X(ConvertLocalGeodeticToWgs84Geodetic)                                               \
    X(ConvertLocalGeodeticToWgs84Cartesian)                                              \
    X(ConvertLocalGeodeticToGridDatum2)                                                  \
    X(ConvertLocalGridToWgs84Geodetic)                                                   \
    X(ConvertGridDatum2ToWgs84Geodetic)                                                  \
    X(ConvertGridDatum2ToWgs84Cartesian)                                                 \
    X(ConvertGridDatum2ToLocalCartesian)                                                 \
    X(ConvertGridDatum2ToLocalGeodetic)

using CrsT = ODM::CoordinateReferenceSystemC;

class ConverterImplC : public API::ImplObjectC, public PositionConversionI {
public:
    ConverterImplC() = default;
    // Starts empty and is assigned the other: members are copied, grids loaded again.
    ConverterImplC(const ConverterImplC& o);
    ConverterImplC& operator=(const ConverterImplC& o);
    ~ConverterImplC() override;

    API::BaseC* GetApiObject() override;

    // Installs copies of the set's members, loads the grids its models name (a load that
    // fails leaves model and grid null) and rebuilds the residual distribution and, for set
    // kinds 5 and 6 with control-point pairs, the collocation.
    virtual void SetTransformationSet(const TransformationSetImplC& set);
    // Gives the set the converter's kind, distribution kind and copies of its members.
    void GetTransformationSet(TransformationSetImplC& set);
    // Releases every member (the kind stays).
    virtual void Reset();

    // Store a copy of the model (null removes model and grid) and load its grid: the geoid
    // load error (60 "No Geoid File") passes, the LGRM one is dropped.
    void SetGeoidModel(const GeoidModelImplC* g);
    void SetLGRMModel(const LGRMModelImplC* l);
    void LoadGeoid() {
        BeforeMemberChange();
        LoadGeoidGrid();
    }
    void LoadLgrm() {
        BeforeMemberChange();
        LoadLgrmGrid();
    }

    // --- position conversion engine
    // S to the system and datum that O carries on entry.
    void Convert(ODM::PositionC S, ODM::PositionC* O);
    // A bare triple from S to R's system and datum; sets R's height kind.
    void ConvertPoint(const double in[3], CrsT S, float* N, bool* valid, CrsT* R, double out[3]);
    // S to R with R's height kind.
    void ConvertToCRSOf(ODM::PositionC S, const CrsT* R, ODM::PositionC* O);
    void ConvertToWgs84Geodetic(ODM::PositionC S, ODM::PositionC* O);
    void ConvertToWgs84Cartesian(ODM::PositionC S, ODM::PositionC* O);
    void ConvertToLocalCartesian(ODM::PositionC S, ODM::PositionC* O);
    void ConvertToLocalGeodetic(ODM::PositionC S, ODM::PositionC* O);
    void ConvertToLocalGrid(ODM::PositionC S, ODM::PositionC* O);
    void ConvertToGridDatum2(ODM::PositionC S, ODM::PositionC* O);
    bool IsConversionPossible(uint32_t sourceDatum, uint32_t sourceSystem, uint32_t targetDatum,
                              uint32_t targetSystem);
    // False when converting a position in S to the target datum and system is certain to
    // raise: no chain joins them, or a step of the chain lacks the local ellipsoid or the
    // map projection, or meets a first transformation of a kind it refuses. True says only
    // that the conversion may succeed. Lets callers that drop the error skip the attempt.
    bool CanConvert(const CrsT& S, uint32_t targetDatum, uint32_t targetSystem);

    // PositionConversionI, for the residual distribution and the collocation.
    void ConvertToWgs84Geodetic(const ODM::PositionC& in, ODM::PositionC& out) override;
    void ConvertToWgs84Cartesian(const ODM::PositionC& in, ODM::PositionC& out) override;
    void ConvertToLocalGridWithoutTransformation2(const ODM::PositionC& in, ODM::PositionC& out) override;

    // Assignment proper (operator= calls it): an active-system object changes nothing.
    virtual void Assign(const ConverterImplC& o);

    // Brings the object up to date before an operation (an active-system object re-takes
    // a record that was replaced since).
    virtual void Refresh() {}

    // Members. Setters store copies (null removes); grids are adopted. Every setter first
    // gives an active-system object its own copies of the record's members (copy on write).
    uint32_t GetKind() const { return m_ulKind; }
    void SetKind(uint32_t k) {
        BeforeMemberChange();
        m_ulKind = k;
    }
    void SetEllipsoid(const EllipsoidImplC* e) { ReplaceMember(m_poEllipsoid, e); }
    void SetProjection(const ProjectionImplC* p) { ReplaceMember(m_poProjection, p); }
    void SetTransformation1(const TransformationImplC* t) { ReplaceMember(m_poTransformation1, t); }
    void SetTransformation2(const TransformationImplC* t) { ReplaceMember(m_poTransformation2, t); }
    void SetTransformation3(const TransformationImplC* t) { ReplaceMember(m_poTransformation3, t); }
    void SetGeoidModelOnly(const GeoidModelImplC* g) { ReplaceMember(m_poGeoidModel, g); }
    void SetLGRMModelOnly(const LGRMModelImplC* l) { ReplaceMember(m_poLGRMModel, l); }
    void AdoptGeoidGrid(GeoidGridI* grid) {
        BeforeMemberChange();
        AdoptGeoid(grid);
    }
    void AdoptLgrmGrid(LgrmGridI* grid) {
        BeforeMemberChange();
        AdoptLgrm(grid);
    }
    void SetResidualDistribution(const ResidualDistributionImplC* d) { Replace(m_poResidualDistribution, d); }
    void SetCollocation(const CollocationParameterImplC* c) { Replace(m_poCollocation, c); }

    EllipsoidImplC* GetEllipsoid() const { return m_poEllipsoid; }
    ProjectionImplC* GetProjection() const { return m_poProjection; }
    TransformationImplC* GetTransformation1() const { return m_poTransformation1; }
    TransformationImplC* GetTransformation2() const { return m_poTransformation2; }
    TransformationImplC* GetTransformation3() const { return m_poTransformation3; }
    GeoidModelImplC* GetGeoidModel() const { return m_poGeoidModel; }
    LGRMModelImplC* GetLGRMModel() const { return m_poLGRMModel; }
    GeoidGridI* GetGeoidGrid() const { return m_poGeoidGrid; }
    LgrmGridI* GetLgrmGrid() const { return m_poLgrmGrid; }
    ResidualDistributionImplC* GetResidualDistribution() const { return m_poResidualDistribution; }
    CollocationParameterImplC* GetCollocation() const { return m_poCollocation; }

    // Closed formulas on an ellipsoid.
    static void GeodeticToCartesian(double a, double f, const double in[3], double out[3]);
    static void CartesianToGeodetic(double a, double f, const double in[3], double out[3]);

    void ConvertWgs84GeodeticToCartesian(const double in[3], float* N, bool* valid, double out[3]);
#define CVT_DECLARE_STEP(Name) void Name(const double in[3], bool* flag, float* N, bool* valid, double out[3]);
    CVT_CONVERTER_FLAG_STEPS(CVT_DECLARE_STEP)
#undef CVT_DECLARE_STEP
    void TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid, double out[3]);
    void TransformGridDatum2ToLocalGrid(const double in[3], double out[3]);

    // Secondary-grid step on the conversion state: sets the flag when it turns an
    // ellipsoidal height into an orthometric one.
    void TransformLocalGridToGridDatum2InState(const double in[3], bool* flag, float* N, bool* valid,
                                               double out[3]);

    // Undulation look-ups of the steps. Re-interpolates N at p when p is in the geoid
    // model's own system and N is valid.
    void RefreshUndulation(const double p[3], const ODM::CoordinateReferenceSystemC& S, float* N,
                           bool* valid, bool raise);
    // N for p in S: looked up directly when S is the geoid model's system, otherwise at p
    // converted to the geoid's system (the model detached meanwhile) and expressed relative
    // to S's datum. Failures leave N 0 and valid false and are raised when raise is true.
    void GetGeoidUndulation(const double p[3], CrsT S, float* N, bool* valid, bool raise);

    // The sines and cosines this converter's chains computed and served again.
    const SinCosMemoC& GetSinCosMemo() const { return m_oTrig; }
    // The positions its engine converted (a hook for tests that count the work).
    uint64_t GetPositionsConverted() const { return m_ullPositionsConverted; }

    // --- heights
    // Changes pos's height kind to R's (15 "Wrong height kind", 16 for a height-only
    // position without a usable memento).
    void ConvertHeight(const CrsT* R, ODM::PositionC* pos);
    // Store N in the memento and turn an ellipsoidal height into an orthometric one (and the
    // mirror); false when no undulation is obtainable or the position has no such height.
    bool ComputeUndulationEllipsoidal(ODM::PositionC* pos);
    bool ComputeUndulationOrthometric(ODM::PositionC* pos);

protected:
    // The nine members an active-system record owns, viewed or taken over without copying.
    struct SharedMembersT {
        uint32_t kind = 0;
        EllipsoidImplC* ellipsoid = nullptr;
        ProjectionImplC* projection = nullptr;
        TransformationImplC* transformation1 = nullptr;
        TransformationImplC* transformation2 = nullptr;
        TransformationImplC* transformation3 = nullptr;
        GeoidModelImplC* geoidModel = nullptr;
        LGRMModelImplC* lgrmModel = nullptr;
        GeoidGridI* geoidGrid = nullptr;
        LgrmGridI* lgrmGrid = nullptr;
    };
    SharedMembersT ViewShared() const;
    // Points the nine members (and the kind) at the given ones; nothing is freed.
    void TakeShared(const SharedMembersT& m);
    static void DeleteShared(SharedMembersT& m);
    ResidualDistributionImplC*& ResidualDistributionSlot() { return m_poResidualDistribution; }
    CollocationParameterImplC*& CollocationSlot() { return m_poCollocation; }
    // Called before a member setter changes a member: an active-system object takes copies
    // of the record's members here, so that the change never frees what the record holds.
    virtual void BeforeMemberChange() {}
    // Copies of the members of m (grids loaded again from the models), as an install makes
    // them; the nine member pointers must not own anything when it is called.
    void InstallCopies(const SharedMembersT& m);
    uint32_t m_ulDistributionKind = 0;

private:
    template <class T>
    static void Replace(T*& member, const T* value) {
        // Copied before the old member goes, so that a member given itself survives.
        T* fresh = value ? new T(*value) : nullptr;
        delete member;
        member = fresh;
    }
    template <class T>
    void ReplaceMember(T*& member, const T* value) {
        // Taken before the active-system hook can replace the member it might point into.
        std::unique_ptr<T> fresh(value ? new T(*value) : nullptr);
        BeforeMemberChange();
        delete member;
        member = fresh.release();
    }
    void AdoptGeoid(GeoidGridI* grid);
    void AdoptLgrm(LgrmGridI* grid);
    void LoadGeoidGrid();
    void LoadLgrmGrid();

    struct ChainT;
    void RunChain(const ChainT& chain, const double in[3], double w[3], bool& flag, float& N, bool& valid,
                  ODM::QMatrixC* q);
    // A composite step: its chain on the caller's conversion state.
    void RunComposite(const ChainT& chain, const double in[3], bool* flag, float* N, bool* valid, double out[3]);
    // Convert with the source by reference (a copy is taken only when it is the output).
    void ConvertFrom(const ODM::PositionC& S, ODM::PositionC* O);
    void Install(uint32_t kind, uint32_t distributionKind, const EllipsoidImplC* e, const ProjectionImplC* p,
                 const TransformationImplC* t1, const TransformationImplC* t2, const TransformationImplC* t3,
                 const GeoidModelImplC* g, const LGRMModelImplC* l);
    void RebuildDistribution(const TransformationSetImplC& set);
    void ConvertToFixed(const ODM::PositionC& S, ODM::PositionC* O, uint32_t system, uint32_t datum,
                        uint32_t height);
    bool ComputeUndulation(ODM::PositionC* pos, bool toOrthometric);
    uint32_t m_ulUndulationDepth = 0;
    void LookUp(const double p[3], bool orthometric, float* N, bool* valid, bool raise);
    // RefreshUndulation for p in (system, datum, height kind of the flag), without raising.
    void RefreshAt(const double p[3], uint32_t system, uint32_t datum, bool flag, float* N, bool* valid) {
        if (!m_poGeoidModel || !*valid || datum != m_poGeoidModel->GetDatumKind() ||
            system != m_poGeoidModel->GetCoordinateType())
            return;
        LookUp(p, flag, N, valid, false);
    }
    const EllipsoidImplC& LocalEllipsoid() const;
    LgrmGridI& LgrmGridOrThrow() const;
    // Whether an LGRM model of the method is installed.
    bool LgrmMethod(uint32_t method) const;
    // The LGRM grid's correction at p (inverse or forward) under its lock; 70 without a grid.
    void LgrmCorrection(bool inverse, const double p[3], double d[3]);
    bool UseResiduals(const TransformationImplC& t) const;
    // Transformation t forward or inverse on one point; with residuals when the step's
    // condition holds and the distribution and the pairs allow them. The affine kind with
    // collocation uses the given collocation (an empty one when null).
    void Apply(const TransformationImplC& t, bool inverse, bool residualsWanted, const double in[3], double out[3],
               const CollocationParameterImplC* collocation = nullptr);
    // Whether transformation 1 is the affine kind with collocation (set kind 6's direct way
    // between the global Cartesian system and the local grid), and that way in both directions.
    bool AffineFirst() const;
    void AffineToGrid(const double in[3], bool* flag, float* N, bool* valid, double out[3]);
    void AffineFromGrid(const double in[3], bool* flag, float* N, bool* valid, double out[3]);
    // The map projection object of the grid steps, pointed at the members.
    MapProjectionImplC& Projector(const EllipsoidImplC& e);

    uint32_t m_ulKind = 0;
    EllipsoidImplC* m_poEllipsoid = nullptr;
    ProjectionImplC* m_poProjection = nullptr;
    TransformationImplC* m_poTransformation1 = nullptr;
    TransformationImplC* m_poTransformation2 = nullptr;
    TransformationImplC* m_poTransformation3 = nullptr;
    GeoidModelImplC* m_poGeoidModel = nullptr;
    LGRMModelImplC* m_poLGRMModel = nullptr;
    GeoidGridI* m_poGeoidGrid = nullptr;
    LgrmGridI* m_poLgrmGrid = nullptr;
    ResidualDistributionImplC* m_poResidualDistribution = nullptr;
    CollocationParameterImplC* m_poCollocation = nullptr;
    // Working objects of the chains and the count of converted positions; never copied.
    SinCosMemoC m_oTrig;
    uint64_t m_ullPositionsConverted = 0;
    MapProjectionImplC m_oProjector{nullptr, nullptr};
};

class ConverterC : public API::BaseC {
public:
    ConverterC();
    explicit ConverterC(ConverterImplC* impl);
    ConverterC(const ConverterC&) = delete;
    ConverterC& operator=(const ConverterC& o);
    ~ConverterC() override = default;

    ConverterImplC* GetImpl() const {
        ConverterImplC* p = CheckedImpl<ConverterImplC>(impl);
        p->Refresh();
        return p;
    }
    uint32_t GetKind() const { return GetImpl()->GetKind(); }

    virtual void SetTransformationSet(const TransformationSetC& set) { GetImpl()->SetTransformationSet(*set.GetImpl()); }
    void GetTransformationSet(TransformationSetC& set) const { GetImpl()->GetTransformationSet(*set.GetImpl()); }
    virtual void Reset() { GetImpl()->Reset(); }
    void SetEllipsoid(const EllipsoidC* e) { GetImpl()->SetEllipsoid(e ? e->GetImpl() : nullptr); }
    void SetProjection(const ProjectionC* p) { GetImpl()->SetProjection(p ? p->GetImpl() : nullptr); }
    void SetGeoidModel(const GeoidModelC* g) { GetImpl()->SetGeoidModel(g ? g->GetImpl() : nullptr); }
    void SetLGRMModel(const LGRMModelC* l) { GetImpl()->SetLGRMModel(l ? l->GetImpl() : nullptr); }
    EllipsoidC* GetEllipsoid() const;
    ProjectionC* GetProjection() const;
    TransformationC* GetTransformation1() const;
    TransformationC* GetTransformation2() const;
    TransformationC* GetTransformation3() const;
    GeoidModelC* GetGeoidModel() const;
    LGRMModelC* GetLGRMModel() const;

    void Convert(SDI::PositionC S, SDI::PositionC* O);
    void Convert(const double in[3], const SDI::CoordinateReferenceSystemC& S, float* N, bool* valid,
                 SDI::CoordinateReferenceSystemC* R, double out[3]);
    void ConvertToCRSOf(SDI::PositionC S, const SDI::CoordinateReferenceSystemC* R, SDI::PositionC* O);
    void ConvertToWgs84Geodetic(SDI::PositionC S, SDI::PositionC* O);
    void ConvertToWgs84Cartesian(SDI::PositionC S, SDI::PositionC* O);
    void ConvertToLocalCartesian(SDI::PositionC S, SDI::PositionC* O);
    void ConvertToLocalGeodetic(SDI::PositionC S, SDI::PositionC* O);
    void ConvertToLocalGrid(SDI::PositionC S, SDI::PositionC* O);
    void ConvertToGridDatum2(SDI::PositionC S, SDI::PositionC* O);
    bool IsConversionPossible(uint32_t sourceDatum, uint32_t sourceSystem, uint32_t targetDatum,
                              uint32_t targetSystem) const {
        return GetImpl()->IsConversionPossible(sourceDatum, sourceSystem, targetDatum, targetSystem);
    }
    // See ConverterImplC::CanConvert.
    bool CanConvert(const SDI::PositionC& S, uint32_t targetDatum, uint32_t targetSystem) const;
    void ConvertHeight(const SDI::CoordinateReferenceSystemC* R, SDI::PositionC* pos);
    bool ComputeUndulationEllipsoidal(SDI::PositionC* pos);
    bool ComputeUndulationOrthometric(SDI::PositionC* pos);
    void GetGeoidUndulation(const double p[3], SDI::CoordinateReferenceSystemC S, float* N, bool* valid);

    static void GeodeticToCartesian(double a, double f, const double in[3], double out[3]) {
        ConverterImplC::GeodeticToCartesian(a, f, in, out);
    }
    static void CartesianToGeodetic(double a, double f, const double in[3], double out[3]) {
        ConverterImplC::CartesianToGeodetic(a, f, in, out);
    }
    void ConvertWgs84GeodeticToCartesian(const double in[3], float* N, bool* valid, double out[3]) {
        GetImpl()->ConvertWgs84GeodeticToCartesian(in, N, valid, out);
    }
#define CVT_FORWARD_STEP(Name)                                                           \
    void Name(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {    \
        GetImpl()->Name(in, flag, N, valid, out);                                        \
    }
    CVT_CONVERTER_FLAG_STEPS(CVT_FORWARD_STEP)
#undef CVT_FORWARD_STEP
    void TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid, double out[3]) {
        GetImpl()->TransformLocalGridToGridDatum2(in, flag, N, valid, out);
    }
    void TransformGridDatum2ToLocalGrid(const double in[3], double out[3]) {
        GetImpl()->TransformGridDatum2ToLocalGrid(in, out);
    }
};

// The geometry layer's converter: created on the heap at program start, never freed.
extern ConverterC* g_poGeometryConverter;
// The geometry layer's converter, created when the pointer is null.
ConverterC& GeometryConverter();

}  // namespace CVT
