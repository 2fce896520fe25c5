// The work a conversion does per point, counted instead of timed: heap allocations (every
// operator new of this executable is counted) and the sines and cosines of the angles a
// chain meets (the converter's memo counts them).
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "conversion/CVT_ActiveCoordSys.h"
#include "conversion/CVT_Converter.h"

// Heap allocations of this program.
#include "BSS_CountedAllocations.h"

namespace {

using namespace cvttest;

struct PointS {
    double lat, lon, h;
};

// Seeded points of the set's area, as the converter benchmark takes them.
std::vector<PointS> Points(int n) {
    std::vector<PointS> v;
    uint64_t s = 42;
    auto next = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < n; ++i) v.push_back({(45.5 + 2.5 * next()) * kDeg, (6 + 4.5 * next()) * kDeg, 200 + 2800 * next()});
    return v;
}

// The conversions of the output blocks, by (name, target) rows.
using ConvertT = void (CVT::ConverterImplC::*)(ODM::PositionC, ODM::PositionC*);
const struct {
    const char* name;
    ConvertT convert;
} kTargets[] = {
    {"local grid", &CVT::ConverterImplC::ConvertToLocalGrid},
    {"local geodetic", &CVT::ConverterImplC::ConvertToLocalGeodetic},
    {"local Cartesian", &CVT::ConverterImplC::ConvertToLocalCartesian},
    {"WGS84 Cartesian", &CVT::ConverterImplC::ConvertToWgs84Cartesian},
    {"secondary grid", &CVT::ConverterImplC::ConvertToGridDatum2},
};

TEST(ConversionCosts, ChainsAllocateNothingPerPoint) {
    CVT::ConverterImplC c;
    c.SetTransformationSet(SwissLikeSet());
    const std::vector<PointS> points = Points(200);
    for (bool quality : {false, true})
        for (const auto& t : kTargets) {
            SCOPED_TRACE(testing::Message() << t.name << (quality ? " with quality" : ""));
            ODM::PositionC in = Position(CrsT(2, 0, 1), points[0].lat, points[0].lon, points[0].h), out;
            if (quality) in.m_oQuality.m_oQMatrix.set(0.0004f, 0.0001f, 0, 0.0004f, 0, 0.0009f);
            (c.*t.convert)(in, &out);  // the first call may fill the constants' stores
            const uint64_t before = BssAllocationCount().load();
            for (const PointS& p : points) {
                in.m_oPoint.set(p.lat, p.lon, p.h);
                (c.*t.convert)(in, &out);
                // And back to WGS84 geodetic through the whole chain the other way.
                ODM::PositionC back;
                c.ConvertToWgs84Geodetic(out, &back);
                ASSERT_NEAR(back.m_oPoint.m_dX, p.lat, 1e-9);
            }
            EXPECT_EQ(BssAllocationCount().load() - before, 0u);
        }
}

TEST(ConversionCosts, EachLatitudeAndLongitudeIsTurnedIntoSineAndCosineOnce) {
    // WGS84 geodetic to the local grid: W2C meets the WGS84 latitude and longitude (the
    // quality rotation at the source meets them again), C2L computes the local latitude
    // (the rotation at the local point and the projection meet it again) and the rotation
    // the local longitude.
    const struct {
        bool quality;
        uint64_t computed, reused;  // per point
    } rows[] = {{false, 3, 1}, {true, 4, 4}};
    const std::vector<PointS> points = Points(100);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quality);
        CVT::ConverterImplC c;
        c.SetTransformationSet(SwissLikeSet());
        ODM::PositionC in = Position(CrsT(2, 0, 1), 0, 0, 0), out;
        if (row.quality) in.m_oQuality.m_oQMatrix.set(0.0004f, 0.0001f, 0, 0.0004f, 0, 0.0009f);
        const uint64_t computed = c.GetSinCosMemo().GetComputed(), reused = c.GetSinCosMemo().GetReused();
        for (const PointS& p : points) {
            in.m_oPoint.set(p.lat, p.lon, p.h);
            c.ConvertToLocalGrid(in, &out);
        }
        EXPECT_EQ(c.GetSinCosMemo().GetComputed() - computed, row.computed * points.size());
        EXPECT_EQ(c.GetSinCosMemo().GetReused() - reused, row.reused * points.size());
    }
}

TEST(ConversionCosts, TheActiveSystemAllocatesNothingPerPointEither) {
    CVT::ActiveCoordSysImplC().SetActiveTransformationSet(SwissLikeSet());
    CVT::ActiveCoordSysImplC active;
    ODM::PositionC in = Position(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 500), out;
    active.ConvertToLocalGrid(in, &out);
    const std::vector<PointS> points = Points(100);
    const uint64_t before = BssAllocationCount().load();
    for (const PointS& p : points) {
        in.m_oPoint.set(p.lat, p.lon, p.h);
        active.ConvertToLocalGrid(in, &out);
    }
    EXPECT_EQ(BssAllocationCount().load() - before, 0u);
    active.Reset();
}

}  // namespace
