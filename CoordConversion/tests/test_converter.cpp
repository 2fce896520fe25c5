// The converter and the active coordinate system: installing, copying and resetting a set,
// the two transition machines end to end against PROJ and row by row, quality rotation,
// the mirrored-grid flag, grid loading through the factories, and stale active objects.
#include <utility>
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "SDI_Position.h"
#include "conversion/CVT_ActiveCoordSys.h"
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_GridFactory.h"
#include "projections/CVT_MapProjection.h"
#include "ConverterFixtures.h"
#include "CvtTestSupport.h"
#include "ProjOracle.h"

namespace {

using cvttest::Caught;
using cvttest::Detail;
using namespace cvttest;

// Resets the active system on every way out of a test.
struct ActiveGuard {
    ~ActiveGuard() { CVT::ActiveCoordSysC().Reset(); }
};

TEST(CvtConverter, ActiveSystemAgreesWithProjPipeline) {
    ActiveGuard guard;
    CVT::ActiveCoordSysC active;
    active.GetImpl()->SetActiveTransformationSet(SwissLikeSet());
    EXPECT_FALSE(CVT::ActiveCoordSysC::IsGridMirrored());
    // PROJ gives the local geodetic point; the grid is checked against the library's own
    // Transverse Mercator formula applied to it (the engine's part) and against PROJ's
    // tmerc within the formula's accuracy (about 1e-4 m at 3 degrees from the meridian).
    oracle::ProjOp datum(kDatumPipeline), tmerc(kGridStep);
    const CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::MapProjectionImplC map(set.GetProjection(), set.GetEllipsoid());
    std::mt19937_64 rng(18);
    std::uniform_real_distribution<double> lat(45.5 * kDeg, 48 * kDeg), lon(6 * kDeg, 10.5 * kDeg), h(200, 3000);
    double worstGrid = 0, worstProj = 0, worstGridH = 0, worstAngle = 0, worstH = 0;
    for (int i = 0; i < 500; ++i) {
        const ODM::PositionC S = Position(CrsT(2, 0, 1), lat(rng), lon(rng), h(rng));
        CVT::ActiveCoordSysC use;  // a fresh object per use, as the output blocks do
        SDI::PositionC grid, back;
        use.ConvertToLocalGrid(SDI::PositionC(S), &grid);
        const ODM::PositionC& g = *grid.GetImpl();
        ASSERT_EQ(g.m_oCrs, CrsT(3, 1, 1));  // no geoid: the height stays ellipsoidal
        EXPECT_EQ(g.m_ulPositionType, 7u);
        EXPECT_EQ(g.m_ulReserve, 11u);
        const double lonLat[3] = {S.m_oPoint.m_dY, S.m_oPoint.m_dX, S.m_oPoint.m_dZ};
        double local[3], ref[3], n, e;
        datum.Run(lonLat, local);
        map.Geo2Grid(local[1], local[0], n, e);
        tmerc.Run(local, ref);
        worstGrid = std::max({worstGrid, std::fabs(g.m_oPoint.m_dX - n), std::fabs(g.m_oPoint.m_dY - e)});
        worstProj = std::max({worstProj, std::fabs(g.m_oPoint.m_dX - ref[1]), std::fabs(g.m_oPoint.m_dY - ref[0])});
        worstGridH = std::max(worstGridH, std::fabs(g.m_oPoint.m_dZ - local[2]));
        use.ConvertToWgs84Geodetic(grid, &back);
        const ODM::PositionC& b = *back.GetImpl();
        ASSERT_EQ(b.m_oCrs, CrsT(2, 0, 1));
        worstAngle = std::max({worstAngle, std::fabs(b.m_oPoint.m_dX - S.m_oPoint.m_dX),
                               std::fabs(b.m_oPoint.m_dY - S.m_oPoint.m_dY)});
        worstH = std::max(worstH, std::fabs(b.m_oPoint.m_dZ - S.m_oPoint.m_dZ));
    }
    EXPECT_LT(worstGrid, 1e-6);
    EXPECT_LT(worstProj, 1e-4);
    EXPECT_LT(worstGridH, 1e-6);
    EXPECT_LT(worstAngle, 1e-10);
    EXPECT_LT(worstH, 1e-6);
}

// Every (datum, system) the machines know, with the point of one place in each of them.
struct Place {
    CrsT crs;
    double p[3];
};

std::vector<Place> OnePlaceEverywhere(CVT::ConverterImplC& c) {
    const double wgs[3] = {46.9 * kDeg, 7.4 * kDeg, 850};
    std::vector<Place> places;
    for (auto [d, s] : {std::pair{0u, 2u}, {0u, 1u}, {1u, 1u}, {1u, 2u}, {1u, 3u}, {2u, 3u}}) {
        float N = 0;
        bool valid = false;
        CrsT R(s, d, 0);
        Place pl{R, {}};
        c.ConvertPoint(wgs, CrsT(2, 0, 1), &N, &valid, &R, pl.p);
        pl.crs = CrsT(s, d, 1);
        places.push_back(pl);
    }
    return places;
}

TEST(CvtConverter, EveryRowOfBothMachines) {
    CVT::ConverterImplC c;
    c.SetTransformationSet(SwissLikeSet());
    const std::vector<Place> places = OnePlaceEverywhere(c);
    auto near = [](const Place& want, const double got[3]) {
        const double tol = want.crs.m_ulSystemKind == 2 ? 1e-10 : 1e-6;
        for (int k = 0; k < 2; ++k)
            if (std::fabs(got[k] - want.p[k]) > tol) return false;
        return std::fabs(got[2] - want.p[2]) < 1e-6;
    };
    for (const Place& from : places)
        for (const Place& to : places) {
            SCOPED_TRACE(testing::Message() << "(" << from.crs.m_ulDatumKind << "," << from.crs.m_ulSystemKind
                                            << ") -> (" << to.crs.m_ulDatumKind << "," << to.crs.m_ulSystemKind << ")");
            // Global grid targets are copies.
            // Position machine.
            ODM::PositionC S = Position(from.crs, from.p[0], from.p[1], from.p[2]);
            ODM::PositionC O;
            O.m_oCrs = CrsT(to.crs.m_ulSystemKind, to.crs.m_ulDatumKind, 0);
            c.Convert(S, &O);
            EXPECT_EQ(O.m_oCrs.m_ulSystemKind, to.crs.m_ulSystemKind);
            EXPECT_EQ(O.m_oCrs.m_ulDatumKind, to.crs.m_ulDatumKind);
            EXPECT_NE(O.m_oCrs.m_ulHeightKind, 0u);
            EXPECT_EQ(O.m_ulPositionType, 7u);
            EXPECT_FALSE(O.m_oUndulation.isValid());  // no geoid, no memento
            const double got[3] = {O.m_oPoint.m_dX, O.m_oPoint.m_dY, O.m_oPoint.m_dZ};
            EXPECT_TRUE(near(to, got)) << got[0] << " " << got[1] << " " << got[2];
            // Point machine.
            float N = 0;
            bool valid = false;
            CrsT R(to.crs.m_ulSystemKind, to.crs.m_ulDatumKind, 0);
            double out[3];
            c.ConvertPoint(from.p, from.crs, &N, &valid, &R, out);
            EXPECT_TRUE(near(to, out)) << out[0] << " " << out[1] << " " << out[2];
            EXPECT_NE(R.m_ulHeightKind, 0u);
        }
    // A source without height keeps height kind 0; (0, 2) -> (0, 3) is a copy.
    ODM::PositionC S = Position(CrsT(2, 0, 0), 0.8, 0.1, 5), O;
    O.m_oCrs = CrsT(3, 0, 2);
    c.Convert(S, &O);
    EXPECT_EQ(O.m_oCrs, CrsT(3, 0, 0));
    EXPECT_EQ(O.m_oPoint, S.m_oPoint);
    // The secondary grid turns the height orthometric (flag set) on the way from it.
    S = Position(CrsT(3, 2, 1), places[5].p[0], places[5].p[1], places[5].p[2]);
    O.m_oCrs = CrsT(3, 1, 0);
    c.Convert(S, &O);
    EXPECT_EQ(O.m_oCrs, CrsT(3, 1, 2));
}

TEST(CvtConverter, EveryRowWithAGeoidRoundTripsAndKeepsItsMemento) {
    FakeGrids fakes(true, false);
    CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    set.SetGeoidModel(&geoid);
    CVT::ConverterImplC c;
    c.SetTransformationSet(set);
    ASSERT_NE(c.GetGeoidGrid(), nullptr);
    std::vector<Place> places = OnePlaceEverywhere(c);
    // The secondary grid too: its chains take the undulation afresh at the local grid point.
    // Its height is orthometric (the way there made it so), as it comes back.
    places.back().crs = CrsT(3, 2, 2);
    for (const Place& from : places)
        for (const Place& to : places) {
            SCOPED_TRACE(testing::Message() << "(" << from.crs.m_ulDatumKind << "," << from.crs.m_ulSystemKind
                                            << ") -> (" << to.crs.m_ulDatumKind << "," << to.crs.m_ulSystemKind << ")");
            const ODM::PositionC S = Position(from.crs, from.p[0], from.p[1], from.p[2]);
            ODM::PositionC O, B;
            O.m_oCrs = CrsT(to.crs.m_ulSystemKind, to.crs.m_ulDatumKind, 0);
            c.Convert(S, &O);
            ASSERT_NE(O.m_oCrs.m_ulHeightKind, 0u);
            if (O.m_oUndulation.isValid()) {
                EXPECT_EQ(O.m_oUndulation.m_ulDatumKind, to.crs.m_ulDatumKind);
            }
            // Back to the source's kinds, heights included: the source point again.
            const CrsT R = from.crs;
            c.ConvertToCRSOf(O, &R, &B);
            EXPECT_EQ(B.m_oCrs, from.crs);
            const double tol = from.crs.m_ulSystemKind == 2 ? 1e-10 : 1e-6;
            EXPECT_NEAR(B.m_oPoint.m_dX, from.p[0], tol);
            EXPECT_NEAR(B.m_oPoint.m_dY, from.p[1], tol);
            EXPECT_NEAR(B.m_oPoint.m_dZ, from.p[2], 1e-4);
        }
}

TEST(CvtConverter, FailuresLeaveTheSourceAndNameTheKind) {
    CVT::ConverterImplC c;
    c.SetTransformationSet(SwissLikeSet());
    const struct {
        CrsT source, target;
        uint32_t id;
        const char* detail;
    } cases[] = {
        {CrsT(2, 5, 1), CrsT(2, 0, 1), 10, "Wrong source datum kind"},
        {CrsT(3, 0, 1), CrsT(2, 0, 1), 10, "Wrong source system kind"},
        {CrsT(4, 1, 1), CrsT(2, 0, 1), 10, "Wrong source system kind"},
        {CrsT(2, 2, 1), CrsT(2, 0, 1), 10, "Wrong source system kind"},
        {CrsT(1, 1, 1), CrsT(4, 1, 1), 10, "Wrong target system kind"},
        {CrsT(1, 1, 1), CrsT(3, 0, 1), 10, "Wrong target system kind"},
        {CrsT(1, 1, 1), CrsT(2, 2, 1), 10, "Wrong target system kind"},
        {CrsT(2, 0, 1), CrsT(2, 7, 1), 10, "Wrong target datum kind"},
        {CrsT(2, 1, 1), CrsT(3, 1, 1), 21, "Point outside zone width"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.detail);
        // Local geodetic 30 degrees east of the central meridian: outside the zone.
        const ODM::PositionC S = Position(k.source, 46 * kDeg, 38 * kDeg, 500);
        ODM::PositionC O;
        O.m_oCrs = k.target;
        const CVT::ErrorC e = Caught([&] { c.Convert(S, &O); });
        EXPECT_EQ(e.GetId(), k.id);
        EXPECT_EQ(Detail(e), k.detail);
        EXPECT_EQ(O, S);
        float N = 1.5f;
        bool valid = true;
        CrsT R = k.target;
        double out[3] = {9, 9, 9};
        const double in[3] = {S.m_oPoint.m_dX, S.m_oPoint.m_dY, S.m_oPoint.m_dZ};
        EXPECT_EQ(Caught([&] { c.ConvertPoint(in, k.source, &N, &valid, &R, out); }).GetId(), k.id);
        EXPECT_EQ(R, k.source);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
    }
    // A missing member's error passes through ConvertToCRSOf.
    CVT::ConverterImplC empty;
    ODM::PositionC O;
    const CrsT R(3, 1, 1);
    const CVT::ErrorC e = Caught([&] { empty.ConvertToCRSOf(Position(CrsT(2, 0, 1), 0.8, 0.1, 0), &R, &O); });
    EXPECT_EQ(Detail(e), "No local ellipsoid -> Calc not possible");
}

// A step whose plane or geodetic result is no finite number (here from a coordinate that is
// none) has not converted the point: the conversion raises 10 and leaves the source, never a
// NaN with success.
TEST(CvtConverter, ANonFiniteStepResultRaises) {
    CVT::ConverterImplC c;
    c.SetTransformationSet(SwissLikeSet());
    const struct {
        CrsT source, target;
        double x, y, z;
    } cases[] = {
        {CrsT(1, 0, 1), CrsT(2, 0, 1), NAN, 0.66e6, 4.7e6},
        {CrsT(1, 0, 1), CrsT(1, 1, 1), 4.2e6, INFINITY, 4.7e6},
        {CrsT(1, 1, 1), CrsT(2, 1, 1), 4.2e6, 0.66e6, NAN},
        {CrsT(2, 0, 1), CrsT(1, 1, 1), 46 * kDeg, NAN, 500},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.source.m_ulSystemKind << k.source.m_ulDatumKind << " -> "
                                        << k.target.m_ulSystemKind << k.target.m_ulDatumKind);
        const ODM::PositionC S = Position(k.source, k.x, k.y, k.z);
        ODM::PositionC O;
        O.m_oCrs = k.target;
        const CVT::ErrorC e = Caught([&] { c.Convert(S, &O); });
        EXPECT_EQ(e.GetId(), 10u);
        EXPECT_EQ(Detail(e), "Result is not a finite number");
        EXPECT_EQ(O.m_oCrs, S.m_oCrs);
    }
}

TEST(CvtConverter, QualityRotation) {
    CVT::ConverterImplC c;
    ODM::PositionC S = Position(CrsT(2, 0, 1), 0, 0, 0), O;
    S.m_oQuality.m_oQMatrix.set(1, 2, 3, 4, 5, 6);  // C = [[1 2 3] [2 4 5] [3 5 6]]
    O.m_oCrs = CrsT(1, 0, 0);
    c.Convert(S, &O);
    // At (0, 0) north is Z, east is Y and up is X: the rotation swaps the first and third axes.
    const ODM::QMatrixC& q = O.m_oQuality.m_oQMatrix;
    EXPECT_FLOAT_EQ(q.m_fQxx, 6);
    EXPECT_FLOAT_EQ(q.m_fQxy, 5);
    EXPECT_FLOAT_EQ(q.m_fQxz, 3);
    EXPECT_FLOAT_EQ(q.m_fQyy, 4);
    EXPECT_FLOAT_EQ(q.m_fQyz, 2);
    EXPECT_FLOAT_EQ(q.m_fQzz, 1);

    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> lat(-1.5, 1.5), lon(-3, 3), u(-1, 1);
    for (int i = 0; i < 50; ++i) {
        S = Position(CrsT(2, 0, 1), lat(rng), lon(rng), 100);
        const float a = static_cast<float>(2 + u(rng)), b = static_cast<float>(3 + u(rng)),
                    d = static_cast<float>(4 + u(rng));
        S.m_oQuality.m_oQMatrix.set(a, 0.1f * a, -0.2f, b, 0.3f, d);
        ODM::PositionC X, back;
        X.m_oCrs = CrsT(1, 0, 0);
        c.Convert(S, &X);
        back.m_oCrs = CrsT(2, 0, 0);
        c.Convert(X, &back);
        const ODM::QMatrixC &q0 = S.m_oQuality.m_oQMatrix, &q1 = back.m_oQuality.m_oQMatrix;
        const float want[6] = {q0.m_fQxx, q0.m_fQxy, q0.m_fQxz, q0.m_fQyy, q0.m_fQyz, q0.m_fQzz};
        const float got[6] = {q1.m_fQxx, q1.m_fQxy, q1.m_fQxz, q1.m_fQyy, q1.m_fQyz, q1.m_fQzz};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 4e-6f * 5);
    }
}

TEST(CvtConverter, MirroredFlag) {
    ActiveGuard guard;
    CVT::ActiveCoordSysC active;
    CVT::TransformationSetC set(new CVT::TransformationSetImplC(SwissLikeSet(3)));
    active.SetTransformationSet(set);
    EXPECT_FALSE(CVT::ActiveCoordSysC::IsValid());

    CVT::Affine2dTrfParamImplC a;
    a.SetA11(1), a.SetA22(-1), a.SetTranslationY(0);
    CVT::TransformationImplC t2(u"mirror", &a, CVT::ControlPointPairSetImplC());
    set.GetImpl()->SetTransformation2(&t2);
    active.SetTransformationSet(set);
    EXPECT_TRUE(CVT::ActiveCoordSysC::IsGridMirrored());

    set.GetImpl()->SetProjection(nullptr);
    EXPECT_FALSE(active.GetImpl()->SetActiveTransformationSet(*set.GetImpl()));
    EXPECT_FALSE(CVT::ActiveCoordSysC::IsGridMirrored());
}

// Members for converters that lack some: a Bessel ellipsoid, UTM zone 32, a Helmert 2D
// transformation and an affine record with collocation (all zero).
struct MembersT {
    CVT::EllipsoidImplC bessel{u"B", 6377397.155, 1 / 299.1528128};
    CVT::UtmPrjParamImplC utm = [] {
        CVT::UtmPrjParamImplC p;
        p.SetZoneNumber(32);
        return p;
    }();
    CVT::ProjectionImplC proj{u"", &utm};
    CVT::Helmert2dTrfParamImplC h2;
    CVT::TransformationImplC t3{u"", &h2, CVT::ControlPointPairSetImplC()};
    CVT::AffineCol3dTrfParamImplC a6;
    CVT::TransformationImplC t6{u"", &a6, CVT::ControlPointPairSetImplC()};
};

TEST(CvtConverter, IsConversionPossible) {
    CVT::ConverterImplC none, e, ep, ept3, k6t3;
    const MembersT m;
    for (auto* c : {&e, &ep, &ept3}) c->SetEllipsoid(&m.bessel);
    for (auto* c : {&ep, &ept3}) c->SetProjection(&m.proj);
    ept3.SetTransformation3(&m.t3);
    k6t3.SetTransformation1(&m.t6);
    k6t3.SetTransformation3(&m.t3);
    const struct {
        uint32_t sd, ss, td, ts;
        bool none, e, ep, ept3, k6t3;
    } rows[] = {
        {0, 2, 0, 1, true, true, true, true, true},       {0, 2, 1, 2, false, true, true, true, false},
        {0, 1, 1, 3, false, false, true, true, true},     {0, 2, 1, 4, false, false, false, false, false},
        {0, 2, 2, 3, false, false, false, true, true},    {1, 1, 0, 1, false, true, true, true, false},
        {1, 1, 1, 1, true, true, true, true, true},       {1, 1, 1, 2, false, true, true, true, false},
        {1, 1, 1, 3, false, false, true, true, false},    {1, 2, 1, 2, true, true, true, true, true},
        {1, 2, 1, 1, false, true, true, true, false},     {1, 2, 2, 3, false, false, false, true, false},
        {1, 3, 0, 1, false, false, true, true, true},     {1, 3, 1, 2, false, false, true, true, false},
        {1, 3, 1, 3, true, true, true, true, true},       {1, 3, 2, 3, false, false, false, true, true},
        {1, 3, 1, 5, false, false, false, false, false},  {1, 4, 0, 1, false, false, false, false, false},
        {2, 3, 1, 3, false, false, false, false, false},  {0, 2, 3, 1, false, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sd << r.ss << r.td << r.ts);
        EXPECT_EQ(none.IsConversionPossible(r.sd, r.ss, r.td, r.ts), r.none);
        EXPECT_EQ(e.IsConversionPossible(r.sd, r.ss, r.td, r.ts), r.e);
        EXPECT_EQ(ep.IsConversionPossible(r.sd, r.ss, r.td, r.ts), r.ep);
        EXPECT_EQ(ept3.IsConversionPossible(r.sd, r.ss, r.td, r.ts), r.ept3);
        EXPECT_EQ(k6t3.IsConversionPossible(r.sd, r.ss, r.td, r.ts), r.k6t3);
    }
}

// CanConvert against the conversion itself: for converters lacking members (or holding a
// first transformation of a kind the chains refuse), every source and target kind, false
// where the position conversion raises and (but for the affine record) only there.
TEST(CvtConverter, CanConvertSaysWhereTheConversionRaises) {
    const MembersT m;
    struct ConfigT {
        const char* name;
        uint32_t kind;
        bool e, p, t3;
        const CVT::TransformationImplC* t1;
    };
    const ConfigT configs[] = {
        {"none", 1, false, false, false, nullptr},  {"ellipsoid", 1, true, false, false, nullptr},
        {"grid", 1, true, true, false, nullptr},    {"grid+t3", 2, true, true, true, nullptr},
        {"projection only", 1, false, true, true, nullptr},
        {"Helmert 2D as t1", 2, true, true, true, &m.t3}, {"affine kind 6", 6, false, false, true, &m.t6},
        {"affine kind 1", 1, true, true, false, &m.t6},
    };
    int refused = 0, converted = 0;
    for (const ConfigT& config : configs) {
        CVT::ConverterImplC c;
        c.SetKind(config.kind);
        if (config.e) c.SetEllipsoid(&m.bessel);
        if (config.p) c.SetProjection(&m.proj);
        if (config.t3) c.SetTransformation3(&m.t3);
        if (config.t1) c.SetTransformation1(config.t1);
        for (uint32_t sd = 0; sd <= 3; ++sd)
            for (uint32_t ss = 0; ss <= 4; ++ss)
                for (uint32_t td = 0; td <= 3; ++td)
                    for (uint32_t ts = 0; ts <= 5; ++ts) {
                        SCOPED_TRACE(testing::Message() << config.name << ": " << sd << ss << " -> " << td << ts);
                        // A point that each system kind can hold near 48 N, 9 E (on the grid
                        // of kGridStep: northing, easting).
                        const double x = ss == 1 ? 4.2e6 : ss == 2 ? 48 * kDeg : 422000;
                        const double y = ss == 1 ? 0.66e6 : ss == 2 ? 9 * kDeg : 674000;
                        const double z = ss == 1 ? 4.7e6 : 400;
                        const ODM::PositionC S = Position(CrsT(ss, sd, 1), x, y, z);
                        ODM::PositionC O;
                        O.m_oCrs = CrsT(ts, td, 1);
                        bool raised = false;
                        try {
                            c.Convert(S, &O);
                        } catch (const CVT::ErrorC&) {
                            raised = true;
                        }
                        // The affine record's own computation may still fail where
                        // CanConvert says the conversion may succeed.
                        const bool can = c.CanConvert(S.m_oCrs, td, ts);
                        if (config.t1 == &m.t6) EXPECT_TRUE(can || raised);
                        else EXPECT_EQ(can, !raised);
                        ++(raised ? refused : converted);
                    }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(converted, 0);
}

TEST(CvtConverter, GridsLoadThroughTheFactories) {
    CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::GeoidModelImplC geoid(u"Geoid", "missing.bin", 2, 0);
    CVT::LGRMModelImplC lgrm(u"Lgrm", "present.bin", "", 4);
    set.SetGeoidModel(&geoid);
    set.SetLGRMModel(&lgrm);
    {
        // Files that do not exist: both models are dropped, the install succeeds.
        CVT::ConverterImplC c;
        c.SetTransformationSet(set);
        EXPECT_EQ(c.GetGeoidModel(), nullptr);
        EXPECT_EQ(c.GetLGRMModel(), nullptr);
        EXPECT_NE(c.GetEllipsoid(), nullptr);
    }
    {
        // A missing geoid file next to a readable LGRM file.
        FakeGrids fakes(false, true);
        CVT::ConverterImplC c;
        c.SetTransformationSet(set);
        EXPECT_EQ(c.GetGeoidModel(), nullptr);
        EXPECT_EQ(c.GetGeoidGrid(), nullptr);
        EXPECT_NE(c.GetLGRMModel(), nullptr);
        EXPECT_NE(c.GetLgrmGrid(), nullptr);
        // The public setters: the geoid error passes (an empty name fails before any file),
        // the LGRM one is dropped.
        CVT::GeoidModelImplC unnamed(u"", "x", 2, 0);
        const CVT::ErrorC e = Caught([&] { c.SetGeoidModel(&unnamed); });
        EXPECT_EQ(e.GetId(), 60u);
        EXPECT_EQ(Detail(e), "No Geoid File");
        EXPECT_EQ(c.GetGeoidModel(), nullptr);
        CVT::SetLgrmGridFactory(nullptr);
        c.SetLGRMModel(&lgrm);
        EXPECT_EQ(c.GetLGRMModel(), nullptr);
        EXPECT_EQ(c.GetLgrmGrid(), nullptr);
    }
    {
        // A set given back and installed again loads its grids anew.
        FakeGrids fakes(true, true);
        CVT::ConverterImplC c;
        c.SetTransformationSet(set);
        EXPECT_EQ(fakes.geoidLoads, 1);
        CVT::TransformationSetImplC back;
        c.GetTransformationSet(back);
        EXPECT_EQ(back.GetKind(), 2u);
        ASSERT_NE(back.GetGeoidModel(), nullptr);
        EXPECT_NE(back.GetGeoidModel(), c.GetGeoidModel());
        CVT::ConverterImplC copy(c);
        EXPECT_EQ(fakes.geoidLoads, 2);
        EXPECT_NE(copy.GetGeoidGrid(), c.GetGeoidGrid());
        EXPECT_NE(copy.GetEllipsoid(), c.GetEllipsoid());
        copy = std::as_const(copy);  // self-assignment changes nothing (assigned to itself on purpose)
        EXPECT_EQ(fakes.geoidLoads, 2);
        copy.Reset();
        EXPECT_EQ(copy.GetKind(), 2u);
        EXPECT_EQ(copy.GetEllipsoid(), nullptr);
        EXPECT_EQ(copy.GetGeoidGrid(), nullptr);
        EXPECT_NE(c.GetGeoidGrid(), nullptr);
    }
}

CVT::ControlPointPairImplC Pair(uint32_t usage, const CrsT& crs, double x, double y, double z) {
    ODM::CoordinateQualityC q;
    q.m_oQMatrix.set(0.01f, 0, 0, 0.01f, 0, 0.02f);
    const CVT::TransformationControlPointImplC src(u"P", 50, crs, ODM::CoordinatePointC(x, y, z), q);
    const CVT::TransformationControlPointImplC dst(u"P", 50, CrsT(3, 1, 2), ODM::CoordinatePointC(200000, 600000, 500), q);
    return CVT::ControlPointPairImplC(usage, src, dst, ODM::CoordinatePointC(0.05, -0.03, 0.02));
}

TEST(CvtConverter, InstallBuildsDistributionAndCollocation) {
    // Kind 2: the distribution takes transformation 1's pairs, in the WGS84 Cartesian frame.
    CVT::TransformationSetImplC set = SwissLikeSet();
    set.SetDistributionKind(1);
    CVT::ControlPointPairSetImplC pairs;
    pairs.Add(Pair(3, CrsT(2, 0, 1), 46.9 * kDeg, 7.4 * kDeg, 800));
    pairs.Add(Pair(1, CrsT(2, 0, 1), 47.0 * kDeg, 7.6 * kDeg, 700));
    CVT::TransformationImplC t1 = *set.GetTransformation1();
    t1.SetControlPointPairSet(pairs);
    set.SetTransformation1(&t1);
    CVT::ConverterImplC c;
    c.SetTransformationSet(set);
    ASSERT_NE(c.GetResidualDistribution(), nullptr);
    EXPECT_EQ(c.GetResidualDistribution()->GetDistributionKind(), 1u);
    EXPECT_EQ(c.GetResidualDistribution()->GetPositionCount(), 2u);
    EXPECT_EQ(c.GetResidualDistribution()->GetHeightCount(), 1u);
    EXPECT_EQ(c.GetCollocation(), nullptr);
    // A copy keeps the distribution kind and so converts the same, residuals included.
    CVT::ConverterImplC copy(c);
    EXPECT_EQ(copy.GetResidualDistribution()->GetPositionCount(), 2u);
    ODM::PositionC S = Position(CrsT(2, 0, 1), 46.95 * kDeg, 7.5 * kDeg, 750), Oc, Ocopy;
    c.ConvertToLocalGrid(S, &Oc);
    copy.ConvertToLocalGrid(S, &Ocopy);
    EXPECT_EQ(Oc, Ocopy);

    // Kind 6 with pairs: a collocation from transformation 1 (one pair of both usages: three
    // observations, two of them positions).
    CVT::TransformationSetImplC six = SwissLikeSet(6);
    CVT::AffineCol3dTrfParamImplC a6;
    a6.SetA11(1), a6.SetA22(1), a6.SetCorrelationLength(10000), a6.SetPositionSigma(0.01), a6.SetHeightSigma(0.02);
    a6.SetOriginLatitude(46.9 * kDeg), a6.SetOriginLongitude(7.4 * kDeg);
    a6.SetObservationCount(3), a6.SetPositionObservationCount(2);
    CVT::ControlPointPairSetImplC one;
    one.Add(Pair(3, CrsT(2, 0, 1), 46.9 * kDeg, 7.4 * kDeg, 800));
    CVT::TransformationImplC t6(u"affine", &a6, one);
    six.SetTransformation1(&t6);
    c.SetTransformationSet(six);
    ASSERT_NE(c.GetCollocation(), nullptr);
    EXPECT_EQ(c.GetCollocation()->GetObservationCount(), 3u);
    const CVT::CollocationParameterImplC* built = c.GetCollocation();
    // Kind 5 without pairs keeps the collocation; kind 1 too.
    c.SetTransformationSet(SwissLikeSet(5));
    EXPECT_EQ(c.GetCollocation(), built);
    c.SetTransformationSet(SwissLikeSet(1));
    EXPECT_EQ(c.GetCollocation(), built);
    EXPECT_EQ(c.GetResidualDistribution()->GetPositionCount(), 0u);
    // The kind-6 chains go through the affine transformation with collocation.
    c.SetTransformationSet(six);
    ODM::PositionC O;
    c.ConvertToLocalGrid(S, &O);
    double X[3], direct[3];
    const double g[3] = {S.m_oPoint.m_dX, S.m_oPoint.m_dY, S.m_oPoint.m_dZ};
    float N = 0;
    bool valid = false, flag = false;
    c.ConvertWgs84GeodeticToCartesian(g, &N, &valid, X);
    c.TransformWgs84ToLocalGrid(X, &flag, &N, &valid, direct);
    EXPECT_EQ(O.m_oPoint.m_dX, direct[0]);
    EXPECT_EQ(O.m_oPoint.m_dY, direct[1]);
}

TEST(CvtConverter, CopiesConvertAlike) {
    CVT::ConverterC a;
    CVT::TransformationSetC set(new CVT::TransformationSetImplC(SwissLikeSet()));
    a.SetTransformationSet(set);
    CVT::ConverterC b;
    b = a;
    EXPECT_EQ(b.GetKind(), 2u);
    ASSERT_NE(b.GetProjection(), nullptr);
    EXPECT_NE(b.GetProjection(), a.GetProjection());
    const SDI::PositionC S(Position(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 600));
    SDI::PositionC Oa, Ob;
    a.ConvertToGridDatum2(S, &Oa);
    b.ConvertToGridDatum2(S, &Ob);
    EXPECT_EQ(*Oa.GetImpl(), *Ob.GetImpl());
    a.Reset();
    b.ConvertToGridDatum2(S, &Ob);
    EXPECT_EQ(*Oa.GetImpl(), *Ob.GetImpl());
    EXPECT_EQ(a.GetEllipsoid(), nullptr);
}

TEST(CvtConverter, ActiveObjectsShareTheRecordAndNeverUseFreedMembers) {
    ActiveGuard guard;
    CVT::ActiveCoordSysC installer;
    CVT::TransformationSetC set(new CVT::TransformationSetImplC(SwissLikeSet()));
    installer.SetTransformationSet(set);
    CVT::ActiveCoordSysC early;
    EXPECT_EQ(early.GetKind(), 2u);
    EXPECT_EQ(early.GetImpl()->GetEllipsoid(), installer.GetImpl()->GetEllipsoid());
    {
        CVT::ActiveCoordSysC copy(early);
        EXPECT_EQ(copy.GetImpl()->GetProjection(), installer.GetImpl()->GetProjection());
        CVT::ActiveCoordSysC other;
        other = copy;  // views the same record: nothing to do
    }
    EXPECT_NE(early.GetImpl()->GetProjection(), nullptr);  // destroying objects left the record

    // Installing through the plain converter's entry on an active object reaches the
    // active system's install.
    CVT::ConverterC& asPlain = installer;
    CVT::TransformationSetC other(new CVT::TransformationSetImplC(SwissLikeSet(3)));
    asPlain.SetTransformationSet(other);
    EXPECT_EQ(CVT::ActiveCoordSysC().GetKind(), 3u);

    // The early object's members were freed by that install: it takes the record again.
    const SDI::PositionC S(Position(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 600));
    SDI::PositionC O;
    early.ConvertToLocalGrid(S, &O);
    EXPECT_EQ(early.GetKind(), 3u);
    EXPECT_EQ(O.GetImpl()->m_oCrs.m_ulSystemKind, 3u);

    installer.Reset();
    EXPECT_EQ(CVT::ActiveCoordSysC().GetKind(), 0u);
    EXPECT_EQ(early.GetImpl()->GetEllipsoid(), nullptr);
    EXPECT_EQ(Caught([&] { early.ConvertToLocalGrid(S, &O); }).GetId(), 10u);
    EXPECT_EQ(*O.GetImpl(), *S.GetImpl());
}

// Member setters on an active-system object copy on write: the object changes copies of its
// own, the record and every other object keep theirs (a setter that freed the record's member
// would leave the others on freed memory, which the sanitizer builds see).
TEST(CvtConverter, ActiveSystemSettersCopyOnWrite) {
    ActiveGuard guard;
    FakeGrids fakes(true, false);
    CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    set.SetGeoidModel(&geoid);
    CVT::ActiveCoordSysImplC().SetActiveTransformationSet(set);
    const SDI::PositionC S(Position(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 600));
    SDI::PositionC before;
    CVT::ActiveCoordSysC().ConvertToLocalGrid(S, &before);

    const CVT::EllipsoidC clarke(u"Clarke 1866", 6378206.4, 1 / 294.9786982);
    const CVT::ProjectionC none;
    const CVT::GeoidModelC other(new CVT::GeoidModelImplC(u"Other geoid", "other.bin", 2, 0));
    const struct {
        const char* name;
        std::function<void(CVT::ActiveCoordSysC&)> set;
    } setters[] = {
        {"ellipsoid", [&](CVT::ActiveCoordSysC& a) { a.SetEllipsoid(&clarke); }},
        {"projection", [&](CVT::ActiveCoordSysC& a) { a.SetProjection(&none); }},
        {"geoid model", [&](CVT::ActiveCoordSysC& a) { a.SetGeoidModel(&other); }},
        {"no geoid model", [&](CVT::ActiveCoordSysC& a) { a.SetGeoidModel(nullptr); }},
        {"kind", [&](CVT::ActiveCoordSysC& a) { a.GetImpl()->SetKind(7); }},
        {"transformation 1", [&](CVT::ActiveCoordSysC& a) { a.GetImpl()->SetTransformation1(nullptr); }},
        {"own ellipsoid again", [&](CVT::ActiveCoordSysC& a) { a.GetImpl()->SetEllipsoid(a.GetImpl()->GetEllipsoid()); }},
    };
    for (const auto& k : setters) {
        SCOPED_TRACE(k.name);
        CVT::ActiveCoordSysC bystander, changed;
        const CVT::EllipsoidImplC* recordEllipsoid = bystander.GetImpl()->GetEllipsoid();
        k.set(changed);
        EXPECT_TRUE(changed.GetImpl()->HasOwnMembers());
        EXPECT_NE(changed.GetImpl()->GetEllipsoid(), recordEllipsoid);
        // The record and an object made before the change convert as they did.
        SDI::PositionC a, b;
        bystander.ConvertToLocalGrid(S, &a);
        CVT::ActiveCoordSysC().ConvertToLocalGrid(S, &b);
        EXPECT_EQ(*a.GetImpl(), *before.GetImpl());
        EXPECT_EQ(*b.GetImpl(), *before.GetImpl());
        EXPECT_EQ(bystander.GetImpl()->GetEllipsoid(), recordEllipsoid);
        EXPECT_EQ(std::u16string(bystander.GetImpl()->GetEllipsoid()->GetName()), u"Bessel 1841");
    }
    // The changed object works on its own members.
    CVT::ActiveCoordSysC changed;
    changed.SetEllipsoid(&clarke);
    EXPECT_EQ(std::u16string(changed.GetImpl()->GetEllipsoid()->GetName()), u"Clarke 1866");
    SDI::PositionC c;
    changed.ConvertToLocalGrid(S, &c);
    EXPECT_GT(std::fabs(c.GetImpl()->m_oPoint.m_dX - before.GetImpl()->m_oPoint.m_dX), 1.0);
    // An install through it reaches the record again and frees its copies.
    changed.SetTransformationSet(CVT::TransformationSetC(new CVT::TransformationSetImplC(SwissLikeSet(3))));
    EXPECT_FALSE(changed.GetImpl()->HasOwnMembers());
    EXPECT_EQ(CVT::ActiveCoordSysC().GetKind(), 3u);
    EXPECT_EQ(changed.GetImpl()->GetEllipsoid(), CVT::ActiveCoordSysC().GetImpl()->GetEllipsoid());
}

// From the secondary grid to the ellipsoidal targets the undulation is found at the local
// grid point, so the height becomes ellipsoidal: the same as from that local grid point.
TEST(CvtConverter, SecondaryGridToWgs84KeepsTheUndulation) {
    FakeGrids fakes(true, false);
    CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    set.SetGeoidModel(&geoid);
    CVT::ConverterImplC c;
    c.SetTransformationSet(set);
    const ODM::PositionC wgs = Position(CrsT(2, 0, 1), 46.9 * kDeg, 7.4 * kDeg, 850);
    ODM::PositionC local, second;
    c.ConvertToLocalGrid(wgs, &local);
    c.ConvertToGridDatum2(wgs, &second);
    ASSERT_EQ(local.m_oCrs, CrsT(3, 1, 2));
    ASSERT_EQ(second.m_oCrs, CrsT(3, 2, 2));
    second.m_oUndulation = ODM::UndulationMementoC();  // nothing remembered
    using ConvertT = void (CVT::ConverterImplC::*)(ODM::PositionC, ODM::PositionC*);
    const struct {
        const char* name;
        ConvertT convert;
        CrsT crs;
    } targets[] = {
        {"WGS84 geodetic", &CVT::ConverterImplC::ConvertToWgs84Geodetic, CrsT(2, 0, 1)},
        {"WGS84 Cartesian", &CVT::ConverterImplC::ConvertToWgs84Cartesian, CrsT(1, 0, 1)},
        {"local Cartesian", &CVT::ConverterImplC::ConvertToLocalCartesian, CrsT(1, 1, 1)},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        ODM::PositionC fromLocal, fromSecond;
        (c.*t.convert)(local, &fromLocal);
        (c.*t.convert)(second, &fromSecond);
        EXPECT_EQ(fromSecond.m_oCrs, t.crs);
        EXPECT_EQ(fromLocal.m_oCrs, t.crs);
        EXPECT_TRUE(fromSecond.m_oUndulation.isValid());
        EXPECT_NEAR(fromSecond.m_oPoint.m_dX, fromLocal.m_oPoint.m_dX, t.crs.m_ulSystemKind == 2 ? 1e-10 : 1e-3);
        EXPECT_NEAR(fromSecond.m_oPoint.m_dY, fromLocal.m_oPoint.m_dY, t.crs.m_ulSystemKind == 2 ? 1e-10 : 1e-3);
        EXPECT_NEAR(fromSecond.m_oPoint.m_dZ, fromLocal.m_oPoint.m_dZ, 1e-3);
    }
    // The WGS84 height is the original ellipsoidal one.
    ODM::PositionC back;
    c.ConvertToWgs84Geodetic(second, &back);
    EXPECT_NEAR(back.m_oPoint.m_dZ, 850, 1e-3);
    // The point machine the same.
    float N = 0;
    bool valid = false;
    CrsT R(2, 0, 0);
    double out[3];
    const double p[3] = {second.m_oPoint.m_dX, second.m_oPoint.m_dY, second.m_oPoint.m_dZ};
    c.ConvertPoint(p, CrsT(3, 2, 2), &N, &valid, &R, out);
    EXPECT_EQ(R.m_ulHeightKind, 1u);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(out[2], 850, 1e-3);
}

// With a geoid model a height the conversion could not make ellipsoidal is not labelled
// ellipsoidal: a WGS84 geodetic geoid and a Transverse Mercator grid 6 degrees wide, a grid
// point above 60 degrees north, where the geoid has no undulation. A grid point 4.5 degrees
// from the central meridian lies beyond the zone width: the way back refuses it, as the
// way there does, with or without a geoid model.
TEST(CvtConverter, AnUnformedEllipsoidalHeightStaysOrthometric) {
    FakeGrids fakes(true, false);
    CVT::TransformationSetImplC set = SwissLikeSet();
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    set.SetGeoidModel(&geoid);
    CVT::ConverterImplC c;
    c.SetTransformationSet(set);
    // Grid points by northing and easting (the projection's forward formula refuses the second).
    const struct {
        const char* name;
        double northing, easting;
        bool formed;
    } rows[] = {{"inside the zone", 255000, 700000, true}, {"beyond the geoid", 1900000, 700000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const ODM::PositionC grid = Position(CrsT(3, 1, 2), r.northing, r.easting, 500);
        ODM::PositionC geo, cart;
        c.ConvertToWgs84Geodetic(grid, &geo);
        c.ConvertToWgs84Cartesian(grid, &cart);
        EXPECT_EQ(geo.m_oCrs, CrsT(2, 0, r.formed ? 1 : 2));
        EXPECT_EQ(cart.m_oCrs, CrsT(1, 0, r.formed ? 1 : 2));
        if (r.formed) {
            EXPECT_NEAR(geo.m_oPoint.m_dZ - 500, FakeGeoidC::Undulation(geo.m_oPoint.m_dX, geo.m_oPoint.m_dY), 0.01);
        } else {
            // Latitude and longitude are there; the height, taken through the datum as if it
            // were ellipsoidal, is neither kind: it is undefined.
            EXPECT_GT(geo.m_oPoint.m_dX, 60 * kDeg);
            EXPECT_NEAR(geo.m_oPoint.m_dY, 9.85 * kDeg, 0.1 * kDeg);
            EXPECT_TRUE(std::isnan(geo.m_oPoint.m_dZ));
            EXPECT_FALSE(geo.m_oUndulation.isValid());
        }
        // Asked for an ellipsoidal height, ConvertToCRSOf changes the height last: a height
        // that is undefined stays so, or the geoid's refusal is raised.
        const CrsT R(2, 0, 1);
        ODM::PositionC O;
        if (r.formed) {
            c.ConvertToCRSOf(grid, &R, &O);
            EXPECT_EQ(O.m_oCrs, R);
            EXPECT_NEAR(O.m_oPoint.m_dZ - 500, FakeGeoidC::Undulation(O.m_oPoint.m_dX, O.m_oPoint.m_dY), 0.01);
        } else {
            try {
                c.ConvertToCRSOf(grid, &R, &O);
                EXPECT_EQ(O.m_oCrs, R);
                EXPECT_TRUE(std::isnan(O.m_oPoint.m_dZ));
            } catch (const CVT::ErrorC& e) {
                EXPECT_EQ(e.GetId(), 61u);
            }
        }
    }
    // Without a geoid model nothing is to be formed: the height is taken as it is.
    CVT::ConverterImplC plain;
    plain.SetTransformationSet(SwissLikeSet());
    ODM::PositionC geo;
    plain.ConvertToWgs84Geodetic(Position(CrsT(3, 1, 2), 255000, 700000, 500), &geo);
    EXPECT_EQ(geo.m_oCrs, CrsT(2, 0, 1));
    for (CVT::ConverterImplC* conv : {&c, &plain}) {
        const auto err = cvttest::Caught(
            [&] { conv->ConvertToWgs84Geodetic(Position(CrsT(3, 1, 2), 255000, 945000, 500), &geo); });
        EXPECT_EQ(err.GetId(), 21u);
        EXPECT_EQ(cvttest::Detail(err), "Invalid TM Coordinates: point outside zone width");
    }
}

TEST(CvtConverter, GeometryConverterExists) {
    ASSERT_NE(CVT::g_poGeometryConverter, nullptr);
    EXPECT_EQ(&CVT::GeometryConverter(), CVT::g_poGeometryConverter);
}

}  // namespace
