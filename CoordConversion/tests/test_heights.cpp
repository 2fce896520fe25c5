// Heights and geoid undulation: a closed-form fake geoid behind a global geodetic model,
// the undulation expressed on a local datum against PROJ, the height changes of a position
// and their failures.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <random>

#include "SDI_Position.h"
#include "conversion/CVT_Converter.h"
#include "ConverterFixtures.h"
#include "CvtTestSupport.h"
#include "ProjOracle.h"

namespace {

using namespace cvttest;

// A local-datum set whose geoid model is global geodetic (coordinate type 2, datum 0).
struct GeoidSet {
    FakeGrids fakes{true, false};
    CVT::ConverterImplC c;
    explicit GeoidSet(uint32_t modelDatum = 0) {
        CVT::TransformationSetImplC set = SwissLikeSet();
        CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, modelDatum);
        set.SetGeoidModel(&geoid);
        c.SetTransformationSet(set);
    }
};

TEST(CvtHeights, UndulationOnTheLocalDatumAgreesWithProj) {
    GeoidSet g;
    ASSERT_NE(g.c.GetGeoidGrid(), nullptr);
    oracle::ProjOp datum(kDatumPipeline);
    std::mt19937_64 rng(19);
    std::uniform_real_distribution<double> lat(45.5 * kDeg, 48 * kDeg), lon(6 * kDeg, 10.5 * kDeg), h(200, 3000);
    for (int i = 0; i < 200; ++i) {
        const double wgs[3] = {lat(rng), lon(rng), h(rng)};
        const double lonLat[3] = {wgs[1], wgs[0], wgs[2]}, N = FakeGeoidC::Undulation(wgs[0], wgs[1]);
        double local[3];
        datum.Run(lonLat, local);
        // Directly on the global datum.
        float n = 0;
        bool valid = false;
        g.c.GetGeoidUndulation(wgs, CrsT(2, 0, 1), &n, &valid, true);
        ASSERT_TRUE(valid);
        EXPECT_FLOAT_EQ(n, static_cast<float>(N));
        // On the local datum: the same orthometric height above the local ellipsoid.
        const double p[3] = {local[1], local[0], local[2]};
        n = 0, valid = false;
        g.c.GetGeoidUndulation(p, CrsT(2, 1, 1), &n, &valid, true);
        ASSERT_TRUE(valid);
        EXPECT_NEAR(n, local[2] - (wgs[2] - N), 1e-4);
        ASSERT_NE(g.c.GetGeoidModel(), nullptr);  // attached again

        // A whole conversion to the local grid carries the undulation and the orthometric
        // height; back to WGS84 restores the ellipsoidal height.
        ODM::PositionC S = Position(CrsT(2, 0, 1), wgs[0], wgs[1], wgs[2]), O, B;
        g.c.ConvertToLocalGrid(S, &O);
        ASSERT_EQ(O.m_oCrs, CrsT(3, 1, 2));
        ASSERT_TRUE(O.m_oUndulation.isValid());
        EXPECT_EQ(O.m_oUndulation.m_ulDatumKind, 1u);
        EXPECT_NEAR(O.m_oPoint.m_dZ, wgs[2] - N, 1e-4);
        g.c.ConvertToWgs84Geodetic(O, &B);
        EXPECT_EQ(B.m_oCrs, CrsT(2, 0, 1));
        EXPECT_NEAR(B.m_oPoint.m_dZ, wgs[2], 1e-4);

        // ConvertToCRSOf with an orthometric local geodetic target changes the height last.
        const CrsT R(2, 1, 2);
        g.c.ConvertToCRSOf(S, &R, &O);
        EXPECT_EQ(O.m_oCrs, R);
        EXPECT_NEAR(O.m_oPoint.m_dZ, wgs[2] - N, 1e-4);
    }
}

TEST(CvtHeights, ComputeUndulationBothWays) {
    GeoidSet g;
    const double lat = 47 * kDeg, lon = 8 * kDeg, h = 900;
    const float N = FakeGeoidC::Undulation(lat, lon);
    ODM::PositionC p = Position(CrsT(2, 0, 1), lat, lon, h);
    ASSERT_TRUE(g.c.ComputeUndulationEllipsoidal(&p));
    EXPECT_EQ(p.m_oCrs, CrsT(2, 0, 2));
    EXPECT_DOUBLE_EQ(p.m_oPoint.m_dZ, h - N);
    EXPECT_EQ(p.m_oUndulation, ODM::UndulationMementoC(N, 0, 1));
    ASSERT_TRUE(g.c.ComputeUndulationEllipsoidal(&p));  // already orthometric
    EXPECT_DOUBLE_EQ(p.m_oPoint.m_dZ, h - N);
    ASSERT_TRUE(g.c.ComputeUndulationOrthometric(&p));
    EXPECT_EQ(p.m_oCrs, CrsT(2, 0, 1));
    EXPECT_NEAR(p.m_oPoint.m_dZ, h, 1e-9);

    // The public wrappers forward.
    CVT::ConverterC& w = *static_cast<CVT::ConverterC*>(g.c.GetApiObject());
    SDI::PositionC sp(Position(CrsT(2, 0, 1), lat, lon, h));
    EXPECT_TRUE(w.ComputeUndulationEllipsoidal(&sp));
    EXPECT_EQ(sp.GetImpl()->m_oCrs.m_ulHeightKind, 2u);
}

TEST(CvtHeights, HeightChangesAndTheirFailures) {
    GeoidSet g;
    CVT::ConverterImplC none;
    const double lat = 47 * kDeg, lon = 8 * kDeg;
    const ODM::UndulationMementoC local(30, 1, 1), global(30, 0, 1), invalid;
    const struct {
        const char* name;
        CVT::ConverterImplC* c;
        CrsT from, to;
        ODM::UndulationMementoC memento;
        uint32_t id;
        const char* detail;
        double z;  // the height after success
    } cases[] = {
        {"target without height", &g.c, CrsT(2, 0, 1), CrsT(2, 0, 0), invalid, 15, "Wrong height kind", 0},
        {"position without height", &g.c, CrsT(2, 0, 0), CrsT(2, 0, 2), invalid, 15, "Wrong height kind", 0},
        {"height only, no memento", &g.c, CrsT(4, 1, 1), CrsT(4, 1, 2), invalid, 16, "Undulation not valid", 0},
        {"height only, other datum", &g.c, CrsT(4, 1, 1), CrsT(4, 1, 2), global, 16, "Undulation has wrong datum", 0},
        {"height only, same kinds", &g.c, CrsT(4, 1, 1), CrsT(4, 1, 1), invalid, 0, "", 500},
        {"height only to orthometric", &g.c, CrsT(4, 1, 1), CrsT(4, 1, 2), local, 0, "", 470},
        {"height only to ellipsoidal", &g.c, CrsT(4, 1, 2), CrsT(4, 1, 1), local, 0, "", 530},
        {"Cartesian", &g.c, CrsT(1, 0, 1), CrsT(1, 0, 2), invalid, 15, "Wrong height kind", 0},
        {"secondary grid", &g.c, CrsT(3, 2, 1), CrsT(3, 2, 2), invalid, 15, "Wrong height kind", 0},
        {"no geoid model", &none, CrsT(2, 0, 1), CrsT(2, 0, 2), invalid, 15, "Wrong height kind", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ODM::PositionC p = Position(k.from, lat, lon, 500);
        p.m_oUndulation = k.memento;
        if (k.id == 0) {
            k.c->ConvertHeight(&k.to, &p);
            EXPECT_EQ(p.m_oCrs, k.to);
            EXPECT_DOUBLE_EQ(p.m_oPoint.m_dZ, k.z);
            continue;
        }
        const CVT::ErrorC e = Caught([&] { k.c->ConvertHeight(&k.to, &p); });
        EXPECT_EQ(e.GetId(), k.id);
        EXPECT_EQ(Detail(e), k.detail);
    }
    ODM::PositionC cart = Position(CrsT(1, 0, 2), 4e6, 6e5, 4.8e6);
    EXPECT_FALSE(g.c.ComputeUndulationOrthometric(&cart));
}

TEST(CvtHeights, OutsideTheGridAndFailingConversions) {
    GeoidSet g;
    // 61 inside a conversion: N 0, not valid, heights keep their kind.
    ODM::PositionC S = Position(CrsT(2, 0, 1), 65 * kDeg, 8 * kDeg, 100), O;
    O.m_oCrs = CrsT(2, 1, 0);
    g.c.Convert(S, &O);
    EXPECT_EQ(O.m_oCrs, CrsT(2, 1, 1));
    EXPECT_FALSE(O.m_oUndulation.isValid());
    float N = 5;
    bool valid = true;
    const double p[3] = {65 * kDeg, 8 * kDeg, 100};
    g.c.GetGeoidUndulation(p, CrsT(2, 0, 1), &N, &valid, false);
    EXPECT_EQ(N, 0.0f);
    EXPECT_FALSE(valid);
    // ... raised by the compute operations.
    EXPECT_EQ(Caught([&] { g.c.ComputeUndulationEllipsoidal(&S); }).GetId(), 61u);
    EXPECT_EQ(S.m_oCrs.m_ulHeightKind, 1u);

    // A point whose conversion to the geoid's system fails (outside the projection's zone):
    // raised when asked for, and the model is attached again.
    const double grid[3] = {200000, 9e6, 100};
    N = 5, valid = true;
    EXPECT_EQ(Caught([&] { g.c.GetGeoidUndulation(grid, CrsT(3, 1, 2), &N, &valid, true); }).GetId(), 21u);
    EXPECT_FALSE(valid);
    EXPECT_NE(g.c.GetGeoidModel(), nullptr);
    g.c.GetGeoidUndulation(grid, CrsT(3, 1, 2), &N, &valid, false);
    EXPECT_FALSE(valid);
    EXPECT_NE(g.c.GetGeoidModel(), nullptr);

    // No conversion possible (no projection): N 0, not valid.
    CVT::ConverterImplC noProjection;
    {
        FakeGrids fakes(true, false);
        CVT::TransformationSetImplC set = SwissLikeSet();
        set.SetProjection(nullptr);
        CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
        set.SetGeoidModel(&geoid);
        noProjection.SetTransformationSet(set);
    }
    N = 5, valid = true;
    noProjection.GetGeoidUndulation(grid, CrsT(3, 1, 2), &N, &valid, true);
    EXPECT_EQ(N, 0.0f);
    EXPECT_FALSE(valid);
}

TEST(CvtHeights, GlobalTargetsKeepClearOfALocalModel) {
    // A geoid model on the local datum is not used for a global source going to WGS84, and
    // stays attached afterwards.
    GeoidSet g(1);
    ODM::PositionC S = Position(CrsT(2, 0, 2), 47 * kDeg, 8 * kDeg, 500), O;
    g.c.ConvertToWgs84Geodetic(S, &O);
    EXPECT_EQ(O.m_oPoint.m_dZ, 500.0);
    EXPECT_FALSE(O.m_oUndulation.isValid());
    EXPECT_NE(g.c.GetGeoidModel(), nullptr);
}

}  // namespace
