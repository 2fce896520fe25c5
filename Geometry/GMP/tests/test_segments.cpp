// Stored segments of every kind from damaged bytes: a seeded mutation run through the same
// probe as the fuzz target (load, then a fixed list of queries). Every step must end with a
// status: no crash, no out-of-bounds read, no hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../fuzz/segment_probe.h"
#include "GMP_Bloss.h"
#include "GMP_Clothoid.h"
#include "GMP_Parabola3.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;
using Bytes = std::vector<uint8_t>;

namespace {


// Saves into a scratch stream and copies just the bytes written. The function is void because
// ASSERT_EQ returns from the function it stands in: after a failed save b stays as it was and the
// caller carries on.
void Append(Bytes& b, PersistStreamC& o) {
    StreamC s(100000);
    ASSERT_EQ(o.Save(s, true, true), S_OK);
    b.insert(b.end(), s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// The probe's input: kind byte, the segment's record, its start and end point records.
Bytes Seed(uint8_t ucKind, SegmentC& oSegment) {
    Bytes b = {ucKind};
    Append(b, oSegment);
    Point3DC s = *oSegment.GetStartPoint(), e = *oSegment.GetEndPoint();
    Append(b, s);
    Append(b, e);
    return b;
}

// Builds at most 15 inputs: one line, three arcs, one multipoint curve, one parabola, up to four
// clothoids, two Bloss curves, two cubic parabolas and one multipoint. A Define that refuses its
// arguments just drops its seed, so the test's floor of 13 tolerates two refusals.
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    LineC l(Proj());
    l.SetPoints(P(1, 2), P(30, -40));
    seeds.push_back(Seed(0, l));
    CircularArcC a(Proj());
    // The chord is 20 long and the radius 10, so the arc is exactly a half circle; a smaller
    // radius could not span these points.
    a.SetByRadius(P(0, 0), P(20, 0), 10, 1);
    seeds.push_back(Seed(1, a));
    a.SetByThreePoints(P(10, 0), P(0, 10), P(-10, 0));
    seeds.push_back(Seed(1, a));
    a.SetByCentre(P(10, 0), P(0, 10), P(0, 0), 0, 0.001);
    seeds.push_back(Seed(1, a));
    MultipointCurveC m(Proj());
    m.SetStartPoint(P(0, 0));
    m.SetEndPoint(P(10, 10));
    const Point3DC inner[2] = {P(10, 0), P(5, 5)};
    m.AddPoints(2, inner);
    m.SetCurveCode(-7);
    seeds.push_back(Seed(2, m));
    Parabola2C q(Proj());
    q.SetStartPoint(P(0, 100));
    q.SetEndPoint(P(100, 101));
    q.SetGradeAngles(std::atan(-0.01), std::atan(0.03));
    q.SetStoredLength(100.0);
    seeds.push_back(Seed(3, q));
    // The sign of r, the flag and the end point's side change together, giving a mirrored pair.
    // The second Define passes two finite radii, 1000 and 500 with the sign of r, where the first
    // leaves one undefined.
    for (const double r : {250.0, -250.0}) {
        ClothoidC c(Proj());
        if (c.Define(P(0, 0), P(99.9, r > 0 ? -6.6 : 6.6), kUndefined, r, 100, r > 0, kUndefined) >= 0)
            seeds.push_back(Seed(4, c));
        if (c.Define(P(0, 0), P(99.9, 8), 1000 * (r > 0 ? 1 : -1), r * 2, 100, r > 0, 0.5) >= 0)
            seeds.push_back(Seed(4, c));
    }
    for (const double r : {200.0, -200.0}) {
        BlossC b(Proj());
        double x = 0, y = 0;
        // The end point comes from the series for length 60 and radius r, so Define gets points
        // that agree with its other arguments.
        BlossC::EvaluateSeries(60, 60, 0.0, r, &x, &y, nullptr, nullptr);
        if (b.Define(P(0, 0), P(x, -y), kUndefined, r, 60, r > 0, kUndefined) >= 0) seeds.push_back(Seed(5, b));
    }
    for (const double r : {500.0, -500.0}) {
        Parabola3C c(Proj());
        double x = 0, a = 0;
        SolveCubicTransition(r, 100, &x, &a, 1e-8);
        if (c.Define(P(0, 0), P(x, -a * x * x * x * (r > 0 ? 1 : -1)), kUndefined, r, 100, r > 0, 0.01) >= 0)
            seeds.push_back(Seed(6, c));
    }
    {
        MultipointC mp;
        mp.SetSpatialReference(Proj());
        mp.Add(P(1, 2));
        mp.Add(P(3, 4));
        // The kind byte one past the last segment kind selects a multipoint. Its input is that
        // byte and one record, without the two point records that Seed adds.
        Bytes b = {static_cast<uint8_t>(Probe::kSegmentKindCount)};
        Append(b, mp);
        seeds.push_back(b);
    }
    return seeds;
}

}  // namespace

// Seeds are taken in turn and get one to four edits each. The generator's fixed seed makes a
// failing iteration repeat exactly. The probe's result is not compared with anything: returning at
// all is what counts.
TEST(Segments, MutatedRecordsLoadSafely) {
    const std::vector<Bytes> seeds = Seeds();
    // The large and tiny values also upset derived quantities: 1e300 squared overflows to infinity
    // and 1e-300 squared becomes 0.
    const double hostile[] = {kUndefined, INFINITY, -INFINITY, 1e300, -1e300, -1.0, 0.0, 1e-300};
    std::mt19937 rng(777);
    for (int it = 0; it < 4000; ++it) {
        Bytes m = seeds[it % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 5) {
                // May hit byte 0 and so hand the record to another kind's reader.
                case 0: m[rng() % m.size()] = static_cast<uint8_t>(rng()); break;
                case 1: m.resize(rng() % (m.size() + 1)); break;
                case 2: {  // a hostile double over an aligned-looking position
                    // One kind byte and eight more are needed. At size 9 the offset is 1 + 0, so
                    // the double fills bytes 1 to 8 and the kind byte stays.
                    if (m.size() < 9) break;
                    const double d = hostile[rng() % 8];
                    std::memcpy(m.data() + 1 + rng() % (m.size() - 8), &d, 8);
                    break;
                }
                case 3: {  // a hostile small integer (mode, count, flag)
                    if (m.size() < 3) break;
                    const uint16_t v[] = {0, 3, 5, 6, 7, 0x7FFF, 0x8000, 0xFFFF};
                    const uint16_t w = v[rng() % 8];
                    std::memcpy(m.data() + 1 + rng() % (m.size() - 2), &w, 2);
                    break;
                }
                default: m.insert(m.begin() + rng() % (m.size() + 1), static_cast<uint8_t>(rng()));
            }
            // Truncation can leave nothing, and the next edit takes a remainder by the size, which
            // must not be 0.
            if (m.empty()) m.push_back(0);
        }
        Probe::ProbeSegmentBytes(m.data(), m.size());
    }
    // The unmutated seeds load and answer.
    EXPECT_GE(seeds.size(), 13u);
    for (const Bytes& s : seeds) Probe::ProbeSegmentBytes(s.data(), s.size());
    // Loaded records may have changed the kinds of the shared instances.
    GetSharedSpatialReference(0)->SetCRS({3, 1, 2});
    GetSharedSpatialReference(1)->SetCRS({2, 0, 1});
    GetSharedSpatialReference(2)->SetCRS({3, 1, 2});
}
