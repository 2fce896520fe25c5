// Rings and areas: worked values as one table, seeded polygons against GEOS, arcs against
// the closed form and densified GEOS polygons, records and segment forms, the repaired
// cases, and damaged segment forms.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"
#include "GMP_Transform.h"

using namespace GMP;
using Bytes = std::vector<uint8_t>;

namespace {

RefPtrC<SpatialReferenceC> Proj() { return GetSharedSpatialReference(SpatialReferenceC::PROJECTED); }

Point3DC P(double x, double y) {
    Point3DC p(Proj());
    p.SetXYZ(x, y, kUndefined);
    return p;
}

RefPtrC<SegmentC> Line(double x0, double y0, double x1, double y1) {
    RefPtrC<LineC> l(new LineC(Proj()));
    EXPECT_EQ(l->SetPoints(P(x0, y0), P(x1, y1)), S_OK);
    return l;
}

RefPtrC<SegmentC> Arc(double x0, double y0, double x1, double y1, double r, uint8_t turn) {
    RefPtrC<CircularArcC> a(new CircularArcC(Proj()));
    EXPECT_EQ(a->SetByRadius(P(x0, y0), P(x1, y1), r, turn), S_OK);
    return a;
}

// A ring through the points (closed explicitly when bClose).
RefPtrC<RingC> Polygon(const std::vector<Point3DC>& v, bool bClose, uint32_t kind = 2) {
    RefPtrC<RingC> r(new RingC(Proj()));
    EXPECT_EQ(r->SetKind(kind), S_OK);
    const size_t n = bClose ? v.size() : v.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        const Point3DC& a = v[i];
        const Point3DC& b = v[(i + 1) % v.size()];
        EXPECT_EQ(r->AppendSegment(Line(a.GetX(), a.GetY(), b.GetX(), b.GetY()).Get()), S_OK);
    }
    return r;
}

std::vector<Point3DC> Square(double x, double y, double s) {
    return {P(x, y), P(x, y + s), P(x + s, y + s), P(x + s, y)};
}

class GeosC {
public:
    GeosC() : h(GEOS_init_r()) {}
    ~GeosC() { GEOS_finish_r(h); }
    GEOSGeometry* Ring(const std::vector<std::pair<double, double>>& v) const {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, unsigned(v.size() + 1), 2);
        for (size_t i = 0; i <= v.size(); ++i) {
            GEOSCoordSeq_setX_r(h, s, unsigned(i), v[i % v.size()].first);
            GEOSCoordSeq_setY_r(h, s, unsigned(i), v[i % v.size()].second);
        }
        return GEOSGeom_createLinearRing_r(h, s);
    }
    GEOSContextHandle_t h;
};

// The reported segments of a ring run through the vertices in order and back to the first.
void ExpectVertexChain(const RingC& r, const std::vector<Point3DC>& v) {
    ASSERT_EQ(r.GetSegmentCount(), v.size());
    for (uint32_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        RefPtrC<SegmentC> s;
        ASSERT_EQ(r.GetSegment(i, s), S_OK);
        EXPECT_TRUE(*s->GetStartPoint() == v[i]);
        EXPECT_TRUE(*s->GetEndPoint() == v[(i + 1) % v.size()]);
    }
}

Bytes Form(PolycurveC& c) {
    uint32_t size = 0;
    EXPECT_EQ(c.GetSegmentsSize(&size), S_OK);
    StreamC s(size + 64);
    EXPECT_EQ(c.WriteSegments(s), S_OK);
    EXPECT_EQ(s.GetLength(), size);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

}  // namespace

TEST(Ring, WorkedValues) {
    struct CaseT {
        const char* what;
        double area;
        uint32_t segments;
    };
    std::vector<std::pair<CaseT, RefPtrC<PolycurveC>>> rows;
    std::vector<Point3DC> sq = Square(0, 0, 1), rev(sq.rbegin(), sq.rend());
    rows.push_back({{"unit square, open", 1.0, 4}, Polygon(sq, false)});
    rows.push_back({{"unit square, closed", 1.0, 4}, Polygon(sq, true)});
    rows.push_back({{"unit square reversed", 1.0, 4}, Polygon(rev, false)});
    rows.push_back({{"unit square as inner ring", -1.0, 4}, Polygon(sq, true, 1)});
    {
        RefPtrC<RingC> outer = Polygon(Square(0, 0, 10), true);
        EXPECT_EQ(outer->AddRing(Polygon(Square(4, 4, 2), true, 1)), S_OK);
        rows.push_back({{"square 10 with hole 2", 96.0, 4}, outer});
        RefPtrC<Area2DC> two(new Area2DC(Proj()));
        EXPECT_EQ(two->AddRing(Polygon(Square(0, 0, 1), true)), S_OK);
        EXPECT_EQ(two->AddRing(Polygon(Square(5, 5, 1), true)), S_OK);
        rows.push_back({{"two disjoint unit squares", 2.0, 8}, two});
    }
    // V = 0: an arc and its chord, both ways round; the bulge decides.
    const double half = std::numbers::pi * 100 / 2;
    for (uint8_t turn : {0, 1}) {
        RefPtrC<RingC> r(new RingC(Proj()));
        EXPECT_EQ(r->AppendSegment(Arc(-10, 0, 10, 0, 10, turn).Get()), S_OK);
        rows.push_back({{turn ? "half disc, turn 1" : "half disc, turn 0", half, 2}, r});
        RefPtrC<RingC> full(new RingC(Proj()));
        EXPECT_EQ(full->AppendSegment(Arc(-10, 0, 10, 0, 10, turn).Get()), S_OK);
        EXPECT_EQ(full->AppendSegment(Arc(10, 0, -10, 0, 10, turn).Get()), S_OK);
        rows.push_back({{"two semicircles", 2 * half, 2}, full});
    }
    for (auto& [c, g] : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(g->GetArea(), c.area, 1e-9 * std::max(1.0, std::fabs(c.area)));
        EXPECT_EQ(g->GetSegmentCount(), c.segments);
    }
}

TEST(Ring, SegmentRulesAndRepairs) {
    // An open ring of three lines reports four; the fourth runs back to the start.
    RefPtrC<RingC> r(new RingC(Proj()));
    RefPtrC<SegmentC> s;
    EXPECT_EQ(r->InsertSegment(Line(0, 0, 1, 1).Get(), 0), E_FAIL);
    ASSERT_EQ(r->AppendSegment(Line(0, 0, 3, 0).Get()), S_OK);
    ASSERT_EQ(r->AppendSegment(Line(3, 0, 3, 4).Get()), S_OK);
    ASSERT_EQ(r->AppendSegment(Line(3, 4, 0, 4).Get()), S_OK);
    EXPECT_EQ(r->GetSegmentCount(), 4u);
    ASSERT_EQ(r->GetSegment(3, s), S_OK);
    EXPECT_TRUE(*s->GetEndPoint() == P(0, 0));
    EXPECT_DOUBLE_EQ(r->GetLength(), 14.0);
    // Replacing the implicit closing segment fails before any change.
    const Point3DC before = *r->GetStartPoint();
    EXPECT_EQ(r->ReplaceSegment(3, Line(0, 4, 9, 9).Get()), E_FAIL);
    EXPECT_TRUE(*r->GetStartPoint() == before);
    EXPECT_EQ(r->GetSegmentCount(), 4u);
    // Closing: a line that ends at the start.
    ASSERT_EQ(r->AppendSegment(Line(0, 4, 0, 0).Get()), S_OK);
    EXPECT_EQ(r->GetSegmentCount(), 4u);
    EXPECT_EQ(r->AppendSegment(Line(0, 0, 1, 1).Get()), E_FAIL);
    // A single stored segment ending at its start: two segments, the second of length 0.
    RefPtrC<RingC> loop(new RingC(Proj()));
    RefPtrC<MultipointCurveC> m(new MultipointCurveC(Proj()));
    m->SetStartPoint(P(0, 0));
    m->SetEndPoint(P(0, 0));
    const Point3DC inner[2] = {P(1, 0), P(1, 1)};
    m->AddPoints(2, inner);
    ASSERT_EQ(loop->AppendSegment(m.Get()), S_OK);
    EXPECT_EQ(loop->GetSegmentCount(), 2u);
    ASSERT_EQ(loop->GetSegment(1, s), S_OK);
    EXPECT_EQ(s->GetLength(), 0.0);
    // Two reported segments: an index beyond them is refused.
    EXPECT_EQ(loop->RemoveSegment(2), E_FAIL);
    EXPECT_EQ(loop->RemoveSegment(7), E_FAIL);
    // Removing the last index of an open ring drops the first stored segment: the start
    // point moves to its end, the closing line now runs back there.
    RefPtrC<RingC> open = Polygon(Square(0, 0, 1), false);
    ASSERT_EQ(open->RemoveSegment(3), S_OK);
    EXPECT_EQ(open->GetSegmentCount(), 3u);
    EXPECT_FALSE(open->IsClosed());
    EXPECT_TRUE(*open->GetStartPoint() == P(0, 1));
    // The triangle left of the unit square without its vertex (0, 0).
    const std::vector<Point3DC> rest = {P(0, 1), P(1, 1), P(1, 0)};
    ExpectVertexChain(*open, rest);
    EXPECT_NEAR(open->GetLength(), 2 + std::sqrt(2.0), 1e-12);
    // Removing the last index of a closed ring drops its first vertex: the last segment
    // runs to the second vertex, where the ring now starts, and the ring stays closed.
    RefPtrC<RingC> closed = Polygon(Square(0, 0, 1), true);
    ASSERT_EQ(closed->RemoveSegment(3), S_OK);
    ASSERT_EQ(closed->GetSegmentCount(), 3u);
    ExpectVertexChain(*closed, rest);
    EXPECT_TRUE(closed->IsClosed());
    EXPECT_TRUE(*closed->GetStartPoint() == P(0, 1));
    EXPECT_NEAR(closed->GetLength(), 2 + std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(closed->GetArea(), 0.5, 1e-12);
    // A segment inserted before the first of a closed ring: the last segment follows the
    // joint to the new start, and the ring still closes after a write and read.
    RefPtrC<RingC> grown = Polygon(Square(0, 0, 1), true);
    ASSERT_EQ(grown->InsertSegment(Line(-1, -1, 0, 0).Get(), 0), S_OK);
    ASSERT_EQ(grown->GetSegmentCount(), 5u);
    ASSERT_EQ(grown->GetSegment(4, s), S_OK);
    EXPECT_TRUE(*s->GetEndPoint() == P(-1, -1));
    EXPECT_TRUE(grown->IsClosed());
    // Pentagon (-1,-1), (0,0), (0,1), (1,1), (1,0): the unit square plus the triangle
    // (-1,-1), (0,0), (1,0) of area 0.5.
    EXPECT_NEAR(grown->GetArea(), 1.5, 1e-12);
    {
        const Bytes f = Form(*grown);
        StreamC in(uint32_t(f.size()));
        in.Write(f.data(), uint32_t(f.size()));
        in.Seek(0, 0);
        RefPtrC<RingC> back(new RingC(Proj()));
        ASSERT_EQ(back->ReadSegments(in), S_OK);
        EXPECT_TRUE(back->IsClosed());
        EXPECT_EQ(back->GetSegmentCount(), 5u);
    }
    // Kinds and the tree: the same kind is refused, SetKind refuses rings in a tree.
    RefPtrC<RingC> outer = Polygon(Square(0, 0, 10), true);
    EXPECT_EQ(outer->AddRing(Polygon(Square(1, 1, 1), true, 2)), E_INVALIDARG);
    RefPtrC<RingC> hole = Polygon(Square(1, 1, 1), true, 1);
    ASSERT_EQ(outer->AddRing(hole), S_OK);
    EXPECT_EQ(hole->GetOwner(), outer.Get());
    EXPECT_EQ(hole->SetKind(2), E_FAIL);
    EXPECT_EQ(outer->SetKind(1), E_FAIL);
    ASSERT_EQ(outer->RemoveRing(0), S_OK);
    EXPECT_EQ(hole->GetOwner(), nullptr);
    EXPECT_EQ(hole->SetKind(2), S_OK);
    // An area with holes is freed (LeakSanitizer checks it at exit); the hole outlives it.
    RefPtrC<RingC> kept = Polygon(Square(2, 2, 1), true, 1);
    {
        RefPtrC<Area2DC> area(new Area2DC(Proj()));
        RefPtrC<RingC> o = Polygon(Square(0, 0, 10), true);
        ASSERT_EQ(o->AddRing(kept), S_OK);
        ASSERT_EQ(area->AddRing(o), S_OK);
        EXPECT_EQ(area->AddRing(Polygon(Square(0, 0, 1), true, 1)), E_INVALIDARG);
        EXPECT_NEAR(area->GetArea(), 99.0, 1e-12);
    }
    EXPECT_EQ(kept->GetOwner(), nullptr);
}

TEST(Area, AppendAndIndexRules) {
    RefPtrC<Area2DC> area(new Area2DC(Proj()));
    ASSERT_EQ(area->AppendSegment(Line(0, 0, 1, 0).Get()), S_OK);
    ASSERT_EQ(area->AppendSegment(Line(1, 0, 1, 1).Get()), S_OK);
    ASSERT_EQ(area->AppendSegment(Line(1, 1, 0, 0).Get()), S_OK);
    // A segment starting where the closed ring closed opens a new ring.
    ASSERT_EQ(area->AppendSegment(Line(0, 0, 5, 5).Get()), S_OK);
    EXPECT_EQ(area->GetPathCount(), 2u);
    EXPECT_EQ(area->GetSegmentCount(), 3u + 2u);
    RefPtrC<RingC> second;
    uint32_t start = 0;
    ASSERT_EQ(area->FindRingOfSegment(4, second, &start), S_OK);
    EXPECT_EQ(start, 3u);
    // A station beyond every segment is a failure with the point untouched.
    Point3DC q = P(7, 7);
    EXPECT_EQ(area->GetPointAt(1000, 0, &q, 2, 0, nullptr, nullptr), E_FAIL);
    EXPECT_TRUE(q == P(7, 7));
    ASSERT_EQ(area->GetPointAt(1.0001, 0, &q, 2, 0, nullptr, nullptr), S_OK);
    EXPECT_NEAR(q.GetX(), 1.0, 1e-3);
    // Records.
    StreamC rec(128);
    ASSERT_EQ(area->Save(rec, true, true), S_OK);
    EXPECT_EQ(rec.GetLength(), 30u);
    EXPECT_EQ(rec.GetBuffer()[12], 6);
    StreamC ringRec(64);
    ASSERT_EQ(second->Save(ringRec, true, true), S_OK);
    const Bytes want = {0x00, 0x01, 0x0C, 0, 0, 0, 0x00, 0x01, 0x0C, 0, 0, 0};
    EXPECT_EQ(Bytes(ringRec.GetBuffer(), ringRec.GetBuffer() + 12), want);
}

TEST(Area, SeededPolygonsAgainstGeos) {
    GeosC geos;
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        // A star-shaped polygon around (cx, cy); some edges as multipoint curves.
        const double cx = (rng() % 1000) * 0.1, cy = (rng() % 1000) * 0.1;
        const size_t n = 5 + rng() % 20;
        std::vector<std::pair<double, double>> v;
        for (size_t i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * double(i) / double(n);
            const double r = 20 + (rng() % 1000) * 0.02;
            v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        const bool bReverse = rng() % 2;
        if (bReverse) std::reverse(v.begin(), v.end());
        RefPtrC<Area2DC> area(new Area2DC(Proj()));
        for (size_t i = 0; i + 1 < v.size();) {
            // Lines, or a multipoint curve over the next three vertices.
            if (i + 3 < v.size() && rng() % 3 == 0) {
                RefPtrC<MultipointCurveC> m(new MultipointCurveC(Proj()));
                m->SetStartPoint(P(v[i].first, v[i].second));
                m->SetEndPoint(P(v[i + 3].first, v[i + 3].second));
                const Point3DC in[2] = {P(v[i + 1].first, v[i + 1].second), P(v[i + 2].first, v[i + 2].second)};
                m->AddPoints(2, in);
                ASSERT_EQ(area->AppendSegment(m.Get()), S_OK);
                i += 3;
            } else {
                ASSERT_EQ(area->AppendSegment(Line(v[i].first, v[i].second, v[i + 1].first, v[i + 1].second).Get()), S_OK);
                i += 1;
            }
        }
        // A hole inside (a small square around the centre), and an island inside it.
        RefPtrC<RingC> outer = Area2DC::GetRing(*area, 0);
        ASSERT_TRUE(outer);
        RefPtrC<RingC> hole = Polygon(Square(cx - 5, cy - 5, 10), rng() % 2, 1);
        RefPtrC<RingC> island = Polygon(Square(cx - 1, cy - 1, 2), rng() % 2, 2);
        ASSERT_EQ(hole->AddRing(island), S_OK);
        ASSERT_EQ(outer->AddRing(hole), S_OK);
        GEOSGeometry* shell = geos.Ring(v);
        GEOSGeometry* holes[1] = {geos.Ring({{cx - 5, cy - 5}, {cx - 5, cy + 5}, {cx + 5, cy + 5}, {cx + 5, cy - 5}})};
        GEOSGeometry* poly = GEOSGeom_createPolygon_r(geos.h, shell, holes, 1);
        double ga = 0;
        GEOSArea_r(geos.h, poly, &ga);
        EXPECT_NEAR(area->GetArea(), ga + 4.0, 1e-9 * ga);
        // Orientation: GEOS reports it, the magnitude does not depend on it.
        char ccw = 0;
        GEOSCoordSeq_isCCW_r(geos.h, GEOSGeom_getCoordSeq_r(geos.h, GEOSGetExteriorRing_r(geos.h, poly)), &ccw);
        EXPECT_EQ(bool(ccw), !bReverse);
        // Length with the closing segment against the closed ring.
        double gl = 0;
        GEOSLength_r(geos.h, GEOSGetExteriorRing_r(geos.h, poly), &gl);
        EXPECT_NEAR(outer->GetLength(), gl, 1e-9 * gl);
        double x0, y0, x1, y1;
        GEOSGeom_getXMin_r(geos.h, poly, &x0);
        GEOSGeom_getYMax_r(geos.h, poly, &y1);
        GEOSGeom_getXMax_r(geos.h, poly, &x1);
        GEOSGeom_getYMin_r(geos.h, poly, &y0);
        EnvelopeC e;
        area->GetEnvelope(e);
        EXPECT_NEAR(e.GetMinX(), x0, 1e-9);
        EXPECT_NEAR(e.GetMaxY(), y1, 1e-9);
        // Station and offset on the boundary of a one-ring area, nearest point inside an edge.
        for (int k = 0; k < 5; ++k) {
            const size_t i = rng() % v.size();
            const auto& a = v[i];
            const auto& b = v[(i + 1) % v.size()];
            const double t = 0.3 + 0.4 * (rng() % 100) / 100.0;
            const double dx = b.first - a.first, dy = b.second - a.second, l = std::hypot(dx, dy);
            Point3DC q = P(a.first + t * dx + 0.02 * l * dy / l, a.second + t * dy - 0.02 * l * dx / l);
            GEOSCoordSequence* cs = GEOSCoordSeq_create_r(geos.h, 1, 2);
            GEOSCoordSeq_setX_r(geos.h, cs, 0, q.GetX());
            GEOSCoordSeq_setY_r(geos.h, cs, 0, q.GetY());
            GEOSGeometry* gq = GEOSGeom_createPoint_r(geos.h, cs);
            const GEOSGeometry* ring = GEOSGetExteriorRing_r(geos.h, poly);
            double dist = 0;
            GEOSDistance_r(geos.h, ring, gq, &dist);
            const double proj = GEOSProject_r(geos.h, ring, gq);
            GEOSGeom_destroy_r(geos.h, gq);
            RefPtrC<Area2DC> one(new Area2DC(Proj()));
            RefPtrC<RingC> copy(new RingC(Proj()));
            for (uint32_t si = 0; si < outer->GetSegmentCount(); ++si) {
                RefPtrC<SegmentC> seg;
                outer->GetSegment(si, seg);
                copy->AppendSegment(seg.Get());
            }
            one->AddRing(copy);
            double st = 0, of = 0;
            Point3DC foot;
            if (one->GetStationOffset(&q, 2, &foot, 0, &st, &of, nullptr) != S_OK) continue;
            if (std::fabs(std::fabs(of) - dist) > 1e-7) continue;
            EXPECT_NEAR(st, proj, 1e-7);
        }
        GEOSGeom_destroy_r(geos.h, poly);
    }
}

TEST(Area, ArcsAgainstClosedFormAndDensifiedGeos) {
    GeosC geos;
    for (uint8_t turn : {0, 1}) {
        // A square of side 10 whose top side is an arc of radius 8.
        RefPtrC<RingC> r(new RingC(Proj()));
        ASSERT_EQ(r->AppendSegment(Line(0, 0, 0, 10).Get()), S_OK);
        RefPtrC<SegmentC> arc = Arc(0, 10, 10, 10, 8, turn);
        ASSERT_EQ(r->AppendSegment(arc.Get()), S_OK);
        ASSERT_EQ(r->AppendSegment(Line(10, 10, 10, 0).Get()), S_OK);
        const double sweep = 2 * std::asin(5.0 / 8.0);
        const double segment = (sweep - std::sin(sweep)) * 64 / 2;
        const double got = r->GetArea();
        EXPECT_TRUE(std::fabs(got - (100 + segment)) < 1e-9 || std::fabs(got - (100 - segment)) < 1e-9) << got;
        // Densified: the arc by its points at 20,000 stations.
        std::vector<std::pair<double, double>> v = {{0, 0}};
        const double len = arc->GetLength();
        for (int i = 0; i <= 20000; ++i) {
            Point3DC q;
            ASSERT_GE(arc->GetPointAt(len * i / 20000.0, 0, &q, 2, 0, nullptr, nullptr), 0);
            v.push_back({q.GetX(), q.GetY()});
        }
        v.push_back({10, 0});
        GEOSGeometry* poly = GEOSGeom_createPolygon_r(geos.h, geos.Ring(v), nullptr, 0);
        double ga = 0;
        GEOSArea_r(geos.h, poly, &ga);
        GEOSGeom_destroy_r(geos.h, poly);
        EXPECT_NEAR(got, ga, 1e-6 * ga);
    }
}

TEST(Area, SegmentFormsAndStorage) {
    RefPtrC<Area2DC> area(new Area2DC(Proj()));
    RefPtrC<RingC> outer = Polygon(Square(0, 0, 10), false);
    RefPtrC<RingC> hole = Polygon(Square(2, 2, 4), false, 1);
    ASSERT_EQ(hole->AddRing(Polygon(Square(3, 3, 1), true, 2)), S_OK);
    ASSERT_EQ(outer->AddRing(hole), S_OK);
    ASSERT_EQ(area->AddRing(outer), S_OK);
    ASSERT_EQ(area->AddRing(Polygon(Square(20, 0, 1), true)), S_OK);
    const double a0 = area->GetArea();
    EXPECT_NEAR(a0, 100 - 16 + 1 + 1, 1e-9);
    uint32_t size = 0;
    ASSERT_EQ(area->GetSegmentsSize(&size), S_OK);
    EXPECT_TRUE(outer->IsClosed());  // storing closed it explicitly
    StreamC small(size - 1);
    EXPECT_EQ(area->WriteSegments(small), GMP_E_NOSPACE);
    EXPECT_EQ(small.GetLength(), 0u);
    const Bytes f = Form(*area);
    // Ring count, then each ring's record twice in a row.
    const Bytes rec = {0x00, 0x01, 0x0C, 0, 0, 0, 0x00, 0x01, 0x0C, 0, 0, 0};
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 16), rec);
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 28), rec);
    StreamC in(uint32_t(f.size()));
    in.Write(f.data(), uint32_t(f.size()));
    in.Seek(0, 0);
    RefPtrC<Area2DC> back(new Area2DC(Proj()));
    ASSERT_EQ(back->ReadSegments(in), S_OK);
    EXPECT_EQ(back->GetPathCount(), 2u);
    EXPECT_NEAR(back->GetArea(), a0, 1e-9);
    RefPtrC<RingC> o = Area2DC::GetRing(*back, 0);
    ASSERT_TRUE(o && o->IsClosed());
    RefPtrC<RingC> h = Area2DC::GetRing(*o, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetKind(), 1u);
    RefPtrC<RingC> i = Area2DC::GetRing(*h, 0);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->GetKind(), 2u);
    EXPECT_EQ(back->GetSegmentCount(), area->GetSegmentCount());

    // Commit into a manager tree, attach it to a new area.
    RefPtrC<SegmentsPartManagerC> m(new SegmentsPartManagerC());
    m->SetSpatialReference(Proj());
    ASSERT_EQ(area->CommitSegments(m.Get()), S_OK);
    EXPECT_EQ(m->GetChildCount(), 2u);
    RefPtrC<Area2DC> attached(new Area2DC(Proj()));
    ASSERT_EQ(attached->AttachSegmentStore(m.Get()), S_OK);
    EXPECT_NEAR(attached->GetArea(), a0, 1e-9);
    EXPECT_EQ(attached->AttachSegmentStore(m.Get()), E_FAIL);

    // Scaling an open ring closes it.
    RefPtrC<RingC> s = Polygon(Square(0, 0, 1), false);
    ASSERT_EQ(s->Scale(TranslationC(2, 2, 1)), S_OK);
    EXPECT_TRUE(s->IsClosed());
    EXPECT_NEAR(s->GetArea(), 4.0, 1e-12);
}

TEST(Area, DamagedFormsAndDeepNesting) {
    // Nesting beyond the bound is refused.
    Bytes deep = {1, 0, 0, 0};
    const Bytes rec = {0x00, 0x01, 0x0C, 0, 0, 0, 0x00, 0x01, 0x0C, 0, 0, 0};
    for (int i = 0; i < 300; ++i) {
        deep.insert(deep.end(), rec.begin(), rec.end());  // written by the owner
        deep.insert(deep.end(), rec.begin(), rec.end());  // by the ring itself
        deep.insert(deep.end(), {0, 0, 0, 0});            // no parts
        deep.insert(deep.end(), {1, 0, 0, 0});            // one child
    }
    for (int k = 0; k < 2000; ++k) deep.push_back(0);
    StreamC in(uint32_t(deep.size()));
    in.Write(deep.data(), uint32_t(deep.size()));
    in.Seek(0, 0);
    RefPtrC<Area2DC> area(new Area2DC(Proj()));
    EXPECT_EQ(area->ReadSegments(in), E_FAIL);

    // Seeded mutations of a real form.
    RefPtrC<Area2DC> good(new Area2DC(Proj()));
    RefPtrC<RingC> outer = Polygon(Square(0, 0, 10), true);
    ASSERT_EQ(outer->AddRing(Polygon(Square(2, 2, 3), true, 1)), S_OK);
    ASSERT_EQ(good->AddRing(outer), S_OK);
    const Bytes seed = Form(*good);
    std::mt19937 rng(8);
    for (int it = 0; it < 600; ++it) {
        Bytes b = seed;
        for (int k = 0; k < 1 + int(rng() % 3); ++k) {
            if (b.size() < 5) break;
            switch (rng() % 3) {
                case 0: b[rng() % b.size()] = uint8_t(rng()); break;
                case 1: b.resize(1 + rng() % b.size()); break;
                default: {
                    const uint32_t v[] = {0, 1, 2, 300, 0xFFFFFFFF, 0x7FFFFFFF};
                    std::memcpy(b.data() + rng() % (b.size() - 3), &v[rng() % 6], 4);
                }
            }
        }
        StreamC s(uint32_t(b.size()));
        s.Write(b.data(), uint32_t(b.size()));
        s.Seek(0, 0);
        RefPtrC<Area2DC> a(new Area2DC(Proj()));
        if (a->ReadSegments(s) >= 0) (void)a->GetArea();
    }
}
