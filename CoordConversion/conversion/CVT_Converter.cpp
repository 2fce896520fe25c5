/*
 * Holds a transformation set as owned copies and carries single points through its conversion
 * steps. An install copies the members, loads the grids from the models and only then builds the
 * residual distribution, because that work converts control points with this same converter. The
 * steps receive the undulation N and its valid mark, and nearly all of them the height flag, from
 * the caller and update them in place, so the next step in a chain knows what kind of height it is
 * given. Going from geodetic to grid and going back apply the projection, transformation 2 and the
 * corrections in opposite order.
 */
#include "conversion/CVT_Converter.h"

#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "conversion/CVT_StepState.h"
#include "grids/CVT_GridFactory.h"
#include "projections/CVT_MapProjection.h"
#include "transformations/CVT_Transformer.h"

#include <cmath>

namespace CVT {

using detail::Copy3;
using detail::HeightKindOfFlag;
using detail::ToEllipsoidal;
using detail::ToOrthometric;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Kinds 3, 4 and 5 apply transformation 2 with residuals.
bool SecondWithResiduals(uint32_t kind) { return kind == 3 || kind == 4 || kind == 5; }

// The Transverse Mercator XX record of a projection of that kind, or null.
const TransverseMercatorXXPrjParamImplC* XXRecord(const ProjectionImplC& p) {
    // The cast can still yield null when the type matches, so callers test the pointer before they
    // read the extra parameters.
    if (p.GetProjectionType() != PRJ_TransverseMercatorXX) return nullptr;
    return dynamic_cast<const TransverseMercatorXXPrjParamImplC*>(p.GetProjectionParam());
}
}  // namespace

// The members start out null, so the assignment has nothing old to free. While this constructor
// runs, the virtual Assign it reaches is this class's own.
ConverterImplC::ConverterImplC(const ConverterImplC& o) : API::ImplObjectC(o), PositionConversionI(o) { *this = o; }

// Whatever the members still point at is deleted here, so a derived class that shares members must
// have detached them in its own destructor.
ConverterImplC::~ConverterImplC() { ConverterImplC::Reset(); }

API::BaseC* ConverterImplC::GetApiObject() { return WrapperOf<ConverterC>(this); }

void ConverterImplC::Reset() {
    Replace<EllipsoidImplC>(m_poEllipsoid, nullptr);
    Replace<ProjectionImplC>(m_poProjection, nullptr);
    Replace<TransformationImplC>(m_poTransformation1, nullptr);
    Replace<TransformationImplC>(m_poTransformation2, nullptr);
    Replace<TransformationImplC>(m_poTransformation3, nullptr);
    Replace<GeoidModelImplC>(m_poGeoidModel, nullptr);
    Replace<LGRMModelImplC>(m_poLGRMModel, nullptr);
    AdoptGeoid(nullptr);
    AdoptLgrm(nullptr);
    Replace<ResidualDistributionImplC>(m_poResidualDistribution, nullptr);
    Replace<CollocationParameterImplC>(m_poCollocation, nullptr);
}

// --- installing, copying, loading

void ConverterImplC::Install(uint32_t kind, uint32_t distributionKind, const EllipsoidImplC* e,
                             const ProjectionImplC* p, const TransformationImplC* t1,
                             const TransformationImplC* t2, const TransformationImplC* t3,
                             const GeoidModelImplC* g, const LGRMModelImplC* l) {
    m_ulKind = kind;
    m_ulDistributionKind = distributionKind;
    // The members go in before the grids are loaded, because an LGRM model of method 1 is loaded
    // with the ellipsoid and transformation 1.
    Replace(m_poEllipsoid, e);
    Replace(m_poProjection, p);
    Replace(m_poTransformation1, t1);
    Replace(m_poTransformation2, t2);
    Replace(m_poTransformation3, t3);
    Replace(m_poGeoidModel, g);
    Replace(m_poLGRMModel, l);
    // A set installs without the grids it cannot load.
    try {
        // A failed load has already set both model and grid to null when it throws, so after the
        // catch the converter works as if the set had named no model.
        LoadGeoidGrid();
    } catch (const ErrorC&) {
    }
    try {
        LoadLgrmGrid();
    } catch (const ErrorC&) {
    }
}

void ConverterImplC::InstallCopies(const SharedMembersT& m) {
    // SharedMembersT carries no distribution kind, so the object passes its own, which thereby
    // stays unchanged.
    Install(m.kind, m_ulDistributionKind, m.ellipsoid, m.projection, m.transformation1, m.transformation2,
            m.transformation3, m.geoidModel, m.lgrmModel);
}

// Steps 4 to 7 of an install: a new residual distribution over the pairs of the transformation
// that feeds it, converted by this converter, and for kinds 5 and 6 with pairs a new
// collocation. Each is built aside and installed when complete; a failed distribution leaves
// an empty one.
void ConverterImplC::RebuildDistribution(const TransformationSetImplC& set) {
    // Removed before Init runs, so that conversions made for the new distribution find none in
    // place and apply no residuals.
    Replace<ResidualDistributionImplC>(m_poResidualDistribution, nullptr);
    ControlPointPairSetImplC pairs;
    if (const TransformationImplC* t = ResidualDistributionImplC::FeedingTransformation(set)) {
        const ControlPointPairSetImplC& from = t->GetControlPointPairSet();
        pairs.Reserve(from.Size());
        for (uint32_t i = 0; i < from.Size(); ++i) pairs.Add(from.At(i));
    }
    auto* rd = new ResidualDistributionImplC;
    try {
        rd->Init(set, *this, pairs);
    } catch (...) {
        delete rd;
        m_poResidualDistribution = new ResidualDistributionImplC;
        throw;
    }
    m_poResidualDistribution = rd;
    if (pairs.Size() == 0 || (m_ulKind != 5 && m_ulKind != 6)) return;
    // Kind 5 feeds the collocation from transformation 2 and kind 6 from transformation 1. The old
    // collocation is deleted only after Init has succeeded, so an exception leaves the previous
    // one installed, next to the new distribution.
    const TransformationImplC* source = m_ulKind == 5 ? m_poTransformation2 : m_poTransformation1;
    if (!source) return;
    auto* col = new CollocationParameterImplC;
    try {
        col->Init(*source, pairs, *this);
    } catch (...) {
        delete col;
        throw;
    }
    delete m_poCollocation;
    m_poCollocation = col;
}

void ConverterImplC::SetTransformationSet(const TransformationSetImplC& set) {
    Install(set.GetKind(), set.GetDistributionKind(), set.GetEllipsoid(), set.GetProjection(),
            set.GetTransformation1(), set.GetTransformation2(), set.GetTransformation3(), set.GetGeoidModel(),
            set.GetLGRMModel());
    RebuildDistribution(set);
}

void ConverterImplC::GetTransformationSet(TransformationSetImplC& set) {
    // An active-system object may still point at members that a later install has freed, so they
    // are taken again before they are read.
    Refresh();
    set.SetKind(m_ulKind);
    set.SetDistributionKind(m_ulDistributionKind);
    set.SetEllipsoid(m_poEllipsoid);
    set.SetProjection(m_poProjection);
    set.SetTransformation1(m_poTransformation1);
    set.SetTransformation2(m_poTransformation2);
    set.SetTransformation3(m_poTransformation3);
    set.SetGeoidModel(m_poGeoidModel);
    set.SetLGRMModel(m_poLGRMModel);
}

ConverterImplC& ConverterImplC::operator=(const ConverterImplC& o) {
    if (this != &o) Assign(o);
    return *this;
}

void ConverterImplC::Assign(const ConverterImplC& o) {
    // The grids are loaded again from the models, never shared.
    Install(o.m_ulKind, o.m_ulDistributionKind, o.m_poEllipsoid, o.m_poProjection, o.m_poTransformation1,
            o.m_poTransformation2, o.m_poTransformation3, o.m_poGeoidModel, o.m_poLGRMModel);
    // The set is read back from this object and not from o, so a model whose grid failed to load
    // is already missing from it. Distribution and collocation are thus built anew and not copied
    // from o.
    TransformationSetImplC set;
    GetTransformationSet(set);
    RebuildDistribution(set);
}

void ConverterImplC::SetGeoidModel(const GeoidModelImplC* g) {
    ReplaceMember(m_poGeoidModel, g);
    // A grid never outlives the model it was loaded for.
    if (!m_poGeoidModel) AdoptGeoid(nullptr);
    // With a null model this returns at once, which is why the grid had to be dropped above. When
    // the load fails, error 60 reaches the caller with model and grid both null.
    LoadGeoidGrid();
}

void ConverterImplC::SetLGRMModel(const LGRMModelImplC* l) {
    ReplaceMember(m_poLGRMModel, l);
    if (!m_poLGRMModel) AdoptLgrm(nullptr);
    try {
        LoadLgrmGrid();
    } catch (const ErrorC&) {
    }
}

void ConverterImplC::LoadGeoidGrid() {
    if (!m_poGeoidModel) return;
    // The old grid goes before the new one is created, so a failure cannot leave behind a grid
    // that belongs to an earlier model.
    AdoptGeoid(nullptr);
    GeoidGridI* grid = nullptr;
    if (m_poGeoidModel->GetName()[0] != 0) {
        try {
            grid = CreateGeoidGrid(*m_poGeoidModel);
        } catch (const ErrorC&) {
            grid = nullptr;
        }
    }
    if (!grid) {
        // The model is removed together with its grid, so later calls of RefreshAt see no model
        // and return instead of looking for a grid that is not there.
        Replace<GeoidModelImplC>(m_poGeoidModel, nullptr);
        ThrowError(60, "No Geoid File", 0);
    }
    AdoptGeoid(grid);
}

void ConverterImplC::LoadLgrmGrid() {
    if (!m_poLGRMModel) return;
    AdoptLgrm(nullptr);
    LgrmGridI* grid = nullptr;
    if (m_poLGRMModel->GetName()[0] != 0) {
        try {
            // For other methods the factory gets null for both arguments, even when the converter
            // holds an ellipsoid and a transformation 1.
            const bool method1 = m_poLGRMModel->GetMethod() == 1;
            grid = CreateLgrmGrid(*m_poLGRMModel, method1 ? m_poEllipsoid : nullptr,
                                  method1 ? m_poTransformation1 : nullptr);
        } catch (const ErrorC&) {
            grid = nullptr;
        }
    }
    if (!grid) {
        Replace<LGRMModelImplC>(m_poLGRMModel, nullptr);
        ThrowError(70, "No LGRM File", 0);
    }
    AdoptLgrm(grid);
}

ConverterImplC::SharedMembersT ConverterImplC::ViewShared() const {
    // The initializers are positional and must follow the field order of SharedMembersT. Two
    // transformations exchanged by mistake would still compile.
    return {m_ulKind,          m_poEllipsoid,  m_poProjection, m_poTransformation1, m_poTransformation2,
            m_poTransformation3, m_poGeoidModel, m_poLGRMModel,  m_poGeoidGrid,       m_poLgrmGrid};
}

void ConverterImplC::TakeShared(const SharedMembersT& m) {
    // The old pointers are overwritten, not deleted. Before calling this, make sure that another
    // holder owns the old members or that they have already been freed.
    m_ulKind = m.kind;
    m_poEllipsoid = m.ellipsoid;
    m_poProjection = m.projection;
    m_poTransformation1 = m.transformation1;
    m_poTransformation2 = m.transformation2;
    m_poTransformation3 = m.transformation3;
    m_poGeoidModel = m.geoidModel;
    m_poLGRMModel = m.lgrmModel;
    m_poGeoidGrid = m.geoidGrid;
    m_poLgrmGrid = m.lgrmGrid;
}

void ConverterImplC::DeleteShared(SharedMembersT& m) {
    delete m.ellipsoid;
    delete m.projection;
    delete m.transformation1;
    delete m.transformation2;
    delete m.transformation3;
    delete m.geoidModel;
    delete m.lgrmModel;
    delete m.geoidGrid;
    delete m.lgrmGrid;
    // Only the kind survives in m. An object that took these pointers earlier still holds them
    // after the deletion and has to be cleared by the caller.
    m = SharedMembersT{m.kind};
}

void ConverterImplC::AdoptGeoid(GeoidGridI* grid) {
    // Adopting the grid already held must change nothing, since deleting it would leave the member
    // dangling.
    if (grid == m_poGeoidGrid) return;
    delete m_poGeoidGrid;
    m_poGeoidGrid = grid;
}

void ConverterImplC::AdoptLgrm(LgrmGridI* grid) {
    if (grid == m_poLgrmGrid) return;
    delete m_poLgrmGrid;
    m_poLgrmGrid = grid;
}

void ConverterImplC::GeodeticToCartesian(double a, double f, const double in[3], double out[3]) {
    // The CVT:: qualifier selects the free function. Without it the name would find this member,
    // which would call itself without end.
    CVT::GeodeticToCartesian(a, f, in, out);
}

void ConverterImplC::CartesianToGeodetic(double a, double f, const double in[3], double out[3]) {
    CVT::CartesianToGeodetic(a, f, in, out);
}

const EllipsoidImplC& ConverterImplC::LocalEllipsoid() const {
    if (!m_poEllipsoid) ThrowError(10, "No local ellipsoid -> Calc not possible", 0);
    return *m_poEllipsoid;
}

LgrmGridI& ConverterImplC::LgrmGridOrThrow() const {
    if (!m_poLgrmGrid) ThrowError(70, "No LGRM File", 0);
    return *m_poLgrmGrid;
}

bool ConverterImplC::LgrmMethod(uint32_t method) const {
    return m_poLGRMModel && m_poLGRMModel->GetMethod() == method;
}

void ConverterImplC::LgrmCorrection(bool inverse, const double p[3], double d[3]) {
    LgrmGridI& grid = LgrmGridOrThrow();
    BSS::TSK::GuardC guard(grid.GetLock());
    d[0] = d[1] = d[2] = 0;  // the two-component kinds leave the third as it is
    if (inverse)
        grid.GetInverseCorrection(p, d);
    else
        grid.GetCorrection(p, d);
}

bool ConverterImplC::UseResiduals(const TransformationImplC& t) const {
    // An installed distribution is not enough: with distribution kind 0, or with a transformation
    // that has no control-point pairs, the point is transformed without residuals.
    return m_poResidualDistribution && m_poResidualDistribution->GetDistributionKind() != 0 &&
           t.GetControlPointPairCount() > 0;
}

void ConverterImplC::Apply(const TransformationImplC& t, bool inverse, bool residualsWanted, const double in[3],
                           double out[3], const CollocationParameterImplC* collocation) {
    const ResidualDistributionImplC* residuals =
        residualsWanted && UseResiduals(t) ? m_poResidualDistribution : nullptr;
    if (inverse)
        InverseTransformPoint(t, collocation, residuals, in, out);
    else
        TransformPoint(t, collocation, residuals, in, out);
}

MapProjectionImplC& ConverterImplC::Projector(const EllipsoidImplC& e) {
    // Bound anew on each call, because a setter or an install may have replaced the projection or
    // the ellipsoid since the last one.
    m_oProjector.Bind(m_poProjection, &e, &m_oTrig);
    return m_oProjector;
}

// --- undulation

void ConverterImplC::LookUp(const double p[3], bool orthometric, float* N, bool* valid, bool raise) {
    try {
        if (!m_poGeoidGrid) ThrowError(60, "No Geoid File", 0);
        *N = m_poGeoidGrid->GetUndulation(orthometric, p);
        *valid = true;
    } catch (const ErrorC& e) {
        *N = 0;
        *valid = false;
        // Without raise, the caller learns of a failure only from N = 0 and valid = false. The
        // refreshes require valid, so they do not try again for this point further along the
        // chain.
        if (raise) ThrowError(e.GetId(), e.what(), 1);
    }
}

void ConverterImplC::RefreshUndulation(const double p[3], const CrsT& S, float* N, bool* valid, bool raise) {
    if (!m_poGeoidModel || !*valid || S.m_ulDatumKind != m_poGeoidModel->GetDatumKind() ||
        S.m_ulSystemKind != m_poGeoidModel->GetCoordinateType())
        return;
    LookUp(p, S.m_ulHeightKind == 2, N, valid, raise);
}

// --- single steps on one datum

void ConverterImplC::ConvertWgs84GeodeticToCartesian(const double in[3], float* N, bool* valid, double out[3]) {
    RefreshAt(in, 2, 0, false, N, valid);
    // The result is built in r and copied at the end, so in and out may be the same array.
    double r[3];
    CVT::GeodeticToCartesian(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), in, r, &m_oTrig);
    Copy3(r, out);
}

void ConverterImplC::ConvertWgs84CartesianToGeodetic(const double in[3], bool* flag, float* N, bool* valid,
                                                     double out[3]) {
    double r[3];
    CVT::CartesianToGeodetic(WGS84_SEMI_MAJOR_AXIS, Wgs84Flattening(), in, r, &m_oTrig);
    RefreshAt(r, 2, 0, *flag, N, valid);
    // An orthometric height of 100 with N = 47.5 becomes an ellipsoidal height of 147.5.
    if (*flag && *valid) r[2] += *N;
    *flag = false;
    Copy3(r, out);
}

void ConverterImplC::ConvertLocalGeodeticToCartesian(const double in[3], bool* flag, float* N, bool* valid,
                                                     double out[3]) {
    const EllipsoidImplC& e = LocalEllipsoid();
    double q[3];
    Copy3(in, q);
    RefreshAt(in, 2, 1, *flag, N, valid);
    ToEllipsoidal(flag, N, valid, q);
    if (LgrmMethod(4)) {
        double d[3];
        LgrmCorrection(true, q, d);
        // Method 4 shifts only latitude and longitude; the third component is left unused. This is
        // the counterpart of the forward correction that ConvertLocalCartesianToGeodetic adds.
        q[0] -= d[0], q[1] -= d[1];
    }
    CVT::GeodeticToCartesian(e.GetSemiMajorAxis(), e.GetFlattening(), q, out, &m_oTrig);
}

void ConverterImplC::ConvertLocalCartesianToGeodetic(const double in[3], bool* flag, float* N, bool* valid,
                                                     double out[3]) {
    const EllipsoidImplC& e = LocalEllipsoid();
    double q[3];
    CVT::CartesianToGeodetic(e.GetSemiMajorAxis(), e.GetFlattening(), in, q, &m_oTrig);
    RefreshAt(q, 2, 1, *flag, N, valid);
    ToEllipsoidal(flag, N, valid, q);
    if (LgrmMethod(4)) {
        double d[3];
        LgrmCorrection(false, q, d);
        q[0] += d[0], q[1] += d[1];
        // The correction can push a longitude over the 180 degree line. The remainder brings it
        // back between -pi and pi: 3.2 becomes 3.2 - 6.2832 = -3.0832.
        if (std::fabs(q[1]) > kPi) q[1] = std::remainder(q[1], 2 * kPi);
    }
    Copy3(q, out);
}

void ConverterImplC::ConvertLocalGeodeticToGrid(const double in[3], bool* flag, float* N, bool* valid,
                                                double out[3]) {
    if (!m_poProjection) ThrowError(12, "No map projection -> Calc not possible", 0);
    const EllipsoidImplC& e = LocalEllipsoid();
    // N is tried here for a geoid model in geodetic coordinates and again after the projection for
    // one in grid coordinates. RefreshAt does nothing unless system and datum are the model's own,
    // so at most one of the two takes effect.
    RefreshAt(in, 2, 1, *flag, N, valid);
    double g[3] = {0, 0, in[2]};
    Projector(e).Geo2Grid(in[0], in[1], g[0], g[1]);
    // The height as transformation 1 takes it, before transformation 2.
    if (m_poTransformation1) {
        // Value 1 asks for an ellipsoidal height and 2 for an orthometric one; with other values
        // height and flag stay as they came.
        const int32_t m = TransformationHeightKind(*m_poTransformation1);
        if (m == 1)
            ToEllipsoidal(flag, N, valid, g);
        else if (m == 2)
            ToOrthometric(flag, N, valid, g);
    }
    double r[3];
    Copy3(g, r);
    if (m_poTransformation2) {
        Apply(*m_poTransformation2, false, SecondWithResiduals(m_ulKind), g, r);
        const int32_t type = m_poTransformation2->GetTransformationKind();
        // For these two types the flag is set from the transformation's own height kind and no
        // height is converted: value 1 gives false, ellipsoidal, and other values give true.
        if (type == 4 || type == 5) *flag = TransformationHeightKind(*m_poTransformation2) != 1;
    }
    if (LgrmMethod(3)) {
        double d[3];
        LgrmCorrection(false, g, d);
        r[0] = g[0] + d[0], r[1] = g[1] + d[1], r[2] = g[2] + d[2];
    }
    if (m_poProjection->GetProjectionType() == PRJ_TransverseMercatorXX) {
        // N is looked up while r still holds the coordinates before offset and scale are taken
        // off. The opposite step looks it up after putting them back, so both ask in the same
        // coordinates.
        if (m_poGeoidModel) GetGeoidUndulation(r, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
        if (const TransverseMercatorXXPrjParamImplC* xx = XXRecord(*m_poProjection)) {
            if (!(xx->GetExtraParam4() != 0))
                ThrowError(20, "Invalid Transverse Mercator XX Projection Parameter: ExtraParam4", 0);
            // With ExtraParam1 = 1000 and ExtraParam4 = 2, a coordinate of 5000 becomes (5000 -
            // 1000) / 2 = 2000. The test above keeps a zero scale out of the division.
            r[0] = (r[0] - xx->GetExtraParam1()) / xx->GetExtraParam4();
            r[1] = (r[1] - xx->GetExtraParam2()) / xx->GetExtraParam4();
        }
    } else {
        RefreshAt(r, 3, 1, *flag, N, valid);
    }
    // Grid heights leave orthometric whenever the undulation is known.
    ToOrthometric(flag, N, valid, r);
    Copy3(r, out);
}

void ConverterImplC::ConvertLocalGridToGeodetic(const double in[3], bool* flag, float* N, bool* valid,
                                                double out[3]) {
    if (!m_poProjection) ThrowError(12, "No map projection -> Calc not possible", 0);
    const EllipsoidImplC& e = LocalEllipsoid();
    double q[3];
    Copy3(in, q);
    if (const TransverseMercatorXXPrjParamImplC* xx = XXRecord(*m_poProjection)) {
        // The reverse of the scaling in ConvertLocalGeodeticToGrid: with the numbers used there,
        // 2000 * 2 + 1000 = 5000. It only multiplies, so a zero scale raises no error here.
        q[0] = in[0] * xx->GetExtraParam4() + xx->GetExtraParam1();
        q[1] = in[1] * xx->GetExtraParam4() + xx->GetExtraParam2();
        if (m_poGeoidModel) GetGeoidUndulation(q, CrsT(3, 1, HeightKindOfFlag(*flag)), N, valid, false);
    }
    RefreshAt(q, 3, 1, *flag, N, valid);
    // The height as transformation 2 of height kinds 4 and 5 takes it.
    if (m_poTransformation2) {
        const int32_t type = m_poTransformation2->GetTransformationKind();
        if (type == 4 || type == 5) {
            // Value 1 needs an ellipsoidal height and other values an orthometric one, the same
            // rule by which the forward step sets its flag after this transformation. The height
            // must be settled before the inverse is applied.
            if (TransformationHeightKind(*m_poTransformation2) == 1)
                ToEllipsoidal(flag, N, valid, q);
            else
                ToOrthometric(flag, N, valid, q);
        }
    }
    if (LgrmMethod(3)) {
        double d[3];
        LgrmCorrection(true, q, d);
        q[0] -= d[0], q[1] -= d[1], q[2] -= d[2];
    }
    if (m_poTransformation2) {
        // Input and output are the same array here. Afterwards the flag states the height kind
        // transformation 1 works in: false, ellipsoidal, when there is no transformation 1 or its
        // value is 1.
        Apply(*m_poTransformation2, true, SecondWithResiduals(m_ulKind), q, q);
        *flag = m_poTransformation1 && TransformationHeightKind(*m_poTransformation1) != 1;
    }
    double r[3] = {0, 0, q[2]};
    Projector(e).Grid2Geo(q[0], q[1], r[0], r[1]);
    // The position is geodetic again, so a geoid model in that system can supply N now, just
    // before the height is made ellipsoidal.
    RefreshAt(r, 2, 1, *flag, N, valid);
    // Geodetic heights leave ellipsoidal whenever the undulation is known.
    ToEllipsoidal(flag, N, valid, r);
    Copy3(r, out);
}

void ConverterImplC::ConvertLocalCartesianToGrid(const double in[3], bool* flag, float* N, bool* valid,
                                                 double out[3]) {
    double t[3];
    // Both steps work on the caller's flag, N and valid, so the second one knows which kind of
    // height the first has left in t.
    ConvertLocalCartesianToGeodetic(in, flag, N, valid, t);
    ConvertLocalGeodeticToGrid(t, flag, N, valid, out);
}

void ConverterImplC::ConvertLocalGridToCartesian(const double in[3], bool* flag, float* N, bool* valid,
                                                 double out[3]) {
    double t[3];
    ConvertLocalGridToGeodetic(in, flag, N, valid, t);
    ConvertLocalGeodeticToCartesian(t, flag, N, valid, out);
}

// The composite steps are tables of these steps (CVT_Engine.cpp).

ConverterC::ConverterC() : API::BaseC(new ConverterImplC) {}
// A null pointer is replaced by a new, empty implementation object, so the wrapper does not start
// without one.
ConverterC::ConverterC(ConverterImplC* p) : API::BaseC(p ? p : new ConverterImplC) {}

ConverterC& ConverterC::operator=(const ConverterC& o) {
    // GetImpl refreshes both sides before the copy. If the target's implementation is an
    // active-system object, its Assign override leaves it unchanged.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

namespace {
template <class WrapperT, class ImplT>
WrapperT* WrapperOrNull(ImplT* member) {
    // The cast is not checked at run time, so WrapperT has to be the class that this member's
    // GetApiObject returns.
    return member ? static_cast<WrapperT*>(member->GetApiObject()) : nullptr;
}
}  // namespace

EllipsoidC* ConverterC::GetEllipsoid() const { return WrapperOrNull<EllipsoidC>(GetImpl()->GetEllipsoid()); }
ProjectionC* ConverterC::GetProjection() const { return WrapperOrNull<ProjectionC>(GetImpl()->GetProjection()); }
TransformationC* ConverterC::GetTransformation1() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation1());
}
TransformationC* ConverterC::GetTransformation2() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation2());
}
TransformationC* ConverterC::GetTransformation3() const {
    return WrapperOrNull<TransformationC>(GetImpl()->GetTransformation3());
}
GeoidModelC* ConverterC::GetGeoidModel() const { return WrapperOrNull<GeoidModelC>(GetImpl()->GetGeoidModel()); }
LGRMModelC* ConverterC::GetLGRMModel() const { return WrapperOrNull<LGRMModelC>(GetImpl()->GetLGRMModel()); }

ConverterC* g_poGeometryConverter = new ConverterC;

ConverterC& GeometryConverter() {
    // The pointer is a global that other code can set to null, hence the test before it is
    // dereferenced.
    if (!g_poGeometryConverter) g_poGeometryConverter = new ConverterC;
    return *g_poGeometryConverter;
}

}  // namespace CVT
