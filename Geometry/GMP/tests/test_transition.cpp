// What the three transition curves (clothoid, cubic parabola, Bloss curve) share: a Scale
// that mirrors (one factor -1) gives the mirror image of the curve, turning the other way;
// one by (-1, -1) turns it by half a turn and keeps its turn. The oracle is the original
// curve's points, mirrored or turned, at stations along it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "GMP_Bloss.h"
#include "GMP_Clothoid.h"
#include "GMP_Parabola3.h"
#include "GMP_Transform.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;

namespace {

struct KindT {
    const char* name;
    std::function<TransitionCurveC*()> make;
};

struct ShapeT {
    const char* name;
    double r1, r2;
    bool turn;
};

// The end point of a curve of the shape from the start point along direction a: at the
// chord length of the Bloss law (which the Bloss curve requires within 0.003; the clothoid
// and the cubic parabola take any end point), from the end of the larger radius to the end
// of the smaller.
Point3DC EndOf(const ShapeT& sh, double L, const Point3DC& s, double a) {
    const double r1 = IsUndefined(sh.r1) ? 0.0 : sh.r1, r2 = IsUndefined(sh.r2) ? 0.0 : sh.r2;
    const bool entry = r1 == 0.0 || (r2 != 0.0 && r1 > r2);
    double x = 0, y = 0;
    EXPECT_EQ(BlossC::EvaluateSeries(L, L, entry ? r1 : r2, entry ? r2 : r1, &x, &y, nullptr, nullptr), S_OK);
    const double d = std::hypot(x, y);
    return P(s.GetX() + d * std::cos(a), s.GetY() + d * std::sin(a));
}

}  // namespace

TEST(TransitionCurves, ScaleThatMirrorsBendsTheMirroredWay) {
    const KindT kinds[] = {
        {"clothoid", [] { return new ClothoidC(Proj()); }},
        {"cubic parabola", [] { return new Parabola3C(Proj()); }},
        {"bloss", [] { return new BlossC(Proj()); }},
    };
    const ShapeT shapes[] = {
        {"entry clockwise", kUndefined, 300, true},
        {"exit counter-clockwise", 300, kUndefined, false},
        {"partial entry clockwise", 900, 300, true},
        {"partial exit counter-clockwise", 300, 900, false},
    };
    // (factor x, factor y, mirrors)
    const double factors[][3] = {{-1, 1, 1}, {1, -1, 1}, {-1, -1, 0}, {1, 1, 0}};
    for (const KindT& k : kinds)
        for (const ShapeT& sh : shapes)
            for (const auto& f : factors) {
                SCOPED_TRACE(std::string(k.name) + ", " + sh.name + ", factors " + std::to_string(f[0]) + " " +
                             std::to_string(f[1]));
                std::unique_ptr<TransitionCurveC> a(k.make()), b(k.make());
                const Point3DC s0 = P(1000, 2000), s1 = EndOf(sh, 78, s0, 0.26);
                ASSERT_EQ(a->Define(s0, s1, sh.r1, sh.r2, 78, sh.turn, kUndefined), S_OK);
                ASSERT_EQ(b->Define(s0, s1, sh.r1, sh.r2, 78, sh.turn, kUndefined), S_OK);
                ASSERT_EQ(b->Scale(TranslationC(f[0], f[1], 1)), S_OK);
                EXPECT_EQ(b->GetTurnFlag(), f[2] ? !a->GetTurnFlag() : a->GetTurnFlag());
                EXPECT_EQ(b->GetTransitionKind(), a->GetTransitionKind());
                EXPECT_NEAR(b->GetLength(), a->GetLength(), 1e-9);
                const double L = a->GetLength();
                for (int i = 0; i <= 8; ++i) {
                    const double s = L * i / 8;
                    Point3DC pa, pb;
                    ASSERT_EQ(a->GetPointAt(s, 0, &pa, 2, 0, nullptr, nullptr), S_OK);
                    ASSERT_EQ(b->GetPointAt(s, 0, &pb, 2, 0, nullptr, nullptr), S_OK);
                    EXPECT_NEAR(pb.GetX(), f[0] * pa.GetX(), 1e-6) << "station " << s;
                    EXPECT_NEAR(pb.GetY(), f[1] * pa.GetY(), 1e-6) << "station " << s;
                }
            }
}
