// Point-linked feature geometry: decoded points, multipoints, rings and polylines take
// the current coordinates of the point records their vertices name, and vertices whose
// point is gone are left out.
#include "access/KS7_FeatureRefresh.h"
#include "access/KS7_Filters.h"

#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_FeatureGeometry.h"
#include "records/KS7_Params.h"
#include "access_fixture.h"

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_Multipoint.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RefreshF : AccessF {
    RefreshF() {
        EXPECT_EQ(KS7_CreateTable(1), 0);
        EXPECT_EQ(KS7_CreateTable(24), 0);
        KS7_SetGeometryRefresh(0);
        KS7_SetGeometryRefreshAll(0);
    }

    // A combined point record of id at (x, y) in the job's local system (class B 1).
    uint32_t AddPoint(const std::string& id, double x, double y) {
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        b = KS7_POINTBUFFER{};
        EXPECT_EQ(KS7_MakePointKey(b.pointKeyText, id.c_str(), 1, 0), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classB = 1;
        b.positionType = 2;
        b.coordX = x;
        b.coordY = y;
        KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
        t->recKind = 0;
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(28)), 0);
        return uint32_t(t->curRecord);
    }
    void RemovePoint(uint32_t key) {
        KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
        ASSERT_EQ(KS7_PutOnRecord(t, int32_t(key)), 0);
        ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
        ASSERT_EQ(KS7_TblDelete(t, KS7_FieldList(28)), 0);
    }

    static GMP::Point3DC Vertex(uint32_t id, double x, double y) {
        GMP::Point3DC p(x, y, GMP::kUndefined);
        p.SetId(id);
        return p;
    }

    // The geometry stored in a linked feature and decoded again.
    uint16_t Decode(const GMP::RefPtrC<GMP::GeometryC>& g, GMP::RefPtrC<GMP::GeometryC>& out, bool linked = true) {
        uint16_t n = 0;
        uint8_t* bytes = nullptr;
        EXPECT_EQ(KS7_WriteFeatureGeometry(g, {}, {}, &n, &bytes), 0);
        KS7_FEATURE f;
        f.flags = linked ? KS7_FEATURE_POINT_LINKED : 0;
        EXPECT_EQ(KS7_FillFeatureGeometryHolder(f, bytes, n), 0);
        std::free(bytes);
        return f.GetGeometry(out);
    }

    // The vertices of a curve: every segment's start and the last end.
    static std::vector<std::pair<double, double>> Vertices(const GMP::PolycurveC& c) {
        std::vector<std::pair<double, double>> v;
        for (uint32_t i = 0; i < c.GetSegmentCount(); ++i) {
            GMP::RefPtrC<GMP::SegmentC> s;
            EXPECT_EQ(c.GetSegment(i, s), GMP::S_OK);
            v.push_back({s->GetStartPoint()->GetX(), s->GetStartPoint()->GetY()});
            if (i + 1 == c.GetSegmentCount()) v.push_back({s->GetEndPoint()->GetX(), s->GetEndPoint()->GetY()});
        }
        return v;
    }
};

using XY = std::vector<std::pair<double, double>>;

}  // namespace

TEST_F(RefreshF, PointsAndMultipoints) {
    const uint32_t a = AddPoint("A", 10, 20), b = AddPoint("B", 11, 21), c = AddPoint("C", 12, 22);
    // A point takes its record's coordinates; its record gone, the read fails.
    GMP::RefPtrC<GMP::Point3DC> p(new GMP::Point3DC(Vertex(b, 0, 0)));
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(p.Get()), out), 0);
    auto* q = static_cast<GMP::Point3DC*>(out.Get());
    EXPECT_EQ(q->GetX(), 11);
    EXPECT_EQ(q->GetY(), 21);
    EXPECT_EQ(q->GetId(), b);
    // Not linked, or with the refresh switched off: as stored.
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(p.Get()), out, false), 0);
    EXPECT_EQ(static_cast<GMP::Point3DC*>(out.Get())->GetX(), 0);
    KS7_SetGeometryRefresh(1);
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(p.Get()), out), 0);
    EXPECT_EQ(static_cast<GMP::Point3DC*>(out.Get())->GetX(), 0);
    KS7_SetGeometryRefresh(0);

    GMP::RefPtrC<GMP::MultipointC> m(new GMP::MultipointC());
    for (uint32_t k : {a, b, c}) ASSERT_EQ(m->Add(Vertex(k, 0, 0)), GMP::S_OK);
    RemovePoint(b);
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(m.Get()), out), 0);
    auto* mp = static_cast<GMP::MultipointC*>(out.Get());
    ASSERT_EQ(mp->GetCount(), 2u);
    EXPECT_EQ(mp->GetAt(0)->GetX(), 10);
    EXPECT_EQ(mp->GetAt(1)->GetX(), 12);
    // The point whose record is gone cannot be read.
    EXPECT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(p.Get()), out), 3334);
    // Id 0 never resolves.
    GMP::Point3DC none;
    EXPECT_EQ(KS7_ResolvePointLink(handle, 0, none), GMP::E_FAIL);
    EXPECT_EQ(KS7_RefreshFeatureGeometry(handle, nullptr), GMP::E_INVALIDARG);
}

TEST_F(RefreshF, RingsAndAreas) {
    const uint32_t k[4] = {AddPoint("R1", 0, 0), AddPoint("R2", 4, 0), AddPoint("R3", 4, 4), AddPoint("R4", 0, 4)};
    const double v[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    auto square = [&] {
        GMP::RefPtrC<GMP::RingC> r(new GMP::RingC());
        for (int i = 0; i < 4; ++i) {
            GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(Vertex(k[i], v[i][0], v[i][1]),
                                                      Vertex(k[(i + 1) % 4], v[(i + 1) % 4][0], v[(i + 1) % 4][1])));
            EXPECT_EQ(r->AppendSegment(l.Get()), GMP::S_OK);
        }
        GMP::RefPtrC<GMP::Area2DC> a(new GMP::Area2DC());
        EXPECT_EQ(a->AddRing(r), GMP::S_OK);
        return a;
    };
    // Every link unchanged: the ring needs no refresh.
    GMP::RefPtrC<GMP::Area2DC> area = square();
    GMP::RefPtrC<GMP::RingC> ring = GMP::Area2DC::GetRing(*area, 0);
    EXPECT_FALSE(KS7_PathNeedsRefresh(handle, *ring));
    ASSERT_EQ(KS7_RefreshArea(handle, *area), GMP::S_OK);
    EXPECT_EQ(Vertices(*ring), (XY{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}));
    // The third vertex's point gone: the second vertex joins the fourth.
    RemovePoint(k[2]);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(square().Get()), out), 0);
    auto* a = static_cast<GMP::Area2DC*>(out.Get());
    ASSERT_EQ(a->GetPathCount(), 1u);
    GMP::RefPtrC<GMP::RingC> r = GMP::Area2DC::GetRing(*a, 0);
    EXPECT_EQ(r->GetSegmentCount(), 3u);
    EXPECT_EQ(Vertices(*r), (XY{{0, 0}, {4, 0}, {0, 4}, {0, 0}}));
    EXPECT_NEAR(a->GetArea(), 8.0, 1e-9);

    // A ring of an arc through a third point and a closing line: the arc follows its
    // points, and becomes the line from its start to its end once the third point is gone.
    const uint32_t s = AddPoint("S", 0, 0), m = AddPoint("T", 5, 5), e = AddPoint("E", 10, 0);
    auto arcRing = [&] {
        GMP::RefPtrC<GMP::RingC> ring2(new GMP::RingC());
        GMP::RefPtrC<GMP::CircularArcC> arc(new GMP::CircularArcC());
        EXPECT_EQ(arc->SetByThreePoints(Vertex(s, 0, 0.5), Vertex(m, 5, 5.5), Vertex(e, 10, 0.5)), GMP::S_OK);
        EXPECT_EQ(ring2->AppendSegment(arc.Get()), GMP::S_OK);
        GMP::RefPtrC<GMP::LineC> back(new GMP::LineC(Vertex(e, 10, 0.5), Vertex(s, 0, 0.5)));
        EXPECT_EQ(ring2->AppendSegment(back.Get()), GMP::S_OK);
        GMP::RefPtrC<GMP::Area2DC> area2(new GMP::Area2DC());
        EXPECT_EQ(area2->AddRing(ring2), GMP::S_OK);
        return area2;
    };
    for (bool gone : {false, true}) {
        if (gone) RemovePoint(m);
        ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(arcRing().Get()), out), 0);
        GMP::RefPtrC<GMP::RingC> got = GMP::Area2DC::GetRing(*static_cast<GMP::Area2DC*>(out.Get()), 0);
        GMP::RefPtrC<GMP::SegmentC> first;
        ASSERT_EQ(got->GetSegment(0, first), GMP::S_OK);
        EXPECT_EQ(first->GetType(), uint32_t(gone ? GMP::GMP_LINE : GMP::GMP_CIRCULARARC)) << gone;
        EXPECT_EQ(first->GetStartPoint()->GetY(), 0);
        EXPECT_EQ(first->GetEndPoint()->GetX(), 10);
    }
}

TEST_F(RefreshF, PolylinesRebuiltAroundLostVertices) {
    const uint32_t k[4] = {AddPoint("L1", 0, 0), AddPoint("L2", 1, 5), AddPoint("L3", 2, 0), AddPoint("L4", 3, 0)};
    auto polyline = [&] {
        GMP::RefPtrC<GMP::Polyline2DC> l(new GMP::Polyline2DC());
        for (int i = 0; i < 3; ++i) {
            GMP::RefPtrC<GMP::LineC> s(new GMP::LineC(Vertex(k[i], i, 0), Vertex(k[i + 1], i + 1, 0)));
            EXPECT_EQ(l->AppendSegment(s.Get()), GMP::S_OK);
        }
        return l;
    };
    // The second point moved: the line follows it.
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(polyline().Get()), out), 0);
    EXPECT_EQ(Vertices(*static_cast<GMP::Polyline2DC*>(out.Get())), (XY{{0, 0}, {1, 5}, {2, 0}, {3, 0}}));
    // The second point gone: the first joins the third.
    RemovePoint(k[1]);
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(polyline().Get()), out), 0);
    auto* l = static_cast<GMP::Polyline2DC*>(out.Get());
    EXPECT_EQ(l->GetSegmentCount(), 2u);
    EXPECT_EQ(Vertices(*l), (XY{{0, 0}, {2, 0}, {3, 0}}));
    // The last point gone too: the line ends at the third vertex (no marker, the line
    // already ends there).
    RemovePoint(k[3]);
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(polyline().Get()), out), 0);
    EXPECT_EQ(Vertices(*static_cast<GMP::Polyline2DC*>(out.Get())), (XY{{0, 0}, {2, 0}}));
}

TEST_F(RefreshF, ArcsAndMultipointCurves) {
    const uint32_t a = AddPoint("M1", 0, 0), b = AddPoint("M2", 5, 5), c = AddPoint("M3", 10, 0),
                   d = AddPoint("M4", 20, 0), e = AddPoint("M5", 30, 0);
    // A polyline of an arc through a third point (mode 4) and a multipoint curve with two
    // inner vertices, every vertex a little off its point.
    auto build = [&] {
        GMP::RefPtrC<GMP::Polyline2DC> l(new GMP::Polyline2DC());
        GMP::RefPtrC<GMP::CircularArcC> arc(new GMP::CircularArcC());
        EXPECT_EQ(arc->SetByThreePoints(Vertex(a, 0, 0.1), Vertex(b, 5, 5.1), Vertex(c, 10, 0.1)), GMP::S_OK);
        EXPECT_EQ(l->AppendSegment(arc.Get()), GMP::S_OK);
        GMP::RefPtrC<GMP::MultipointCurveC> m(new GMP::MultipointCurveC());
        EXPECT_EQ(m->SetStartPoint(Vertex(c, 10, 0.1)), GMP::S_OK);
        EXPECT_EQ(m->SetEndPoint(Vertex(e, 30, 0.1)), GMP::S_OK);
        const GMP::Point3DC inner[2] = {Vertex(d, 20, 0.1), Vertex(0, 25, 0.1)};   // id 0: never resolves
        EXPECT_EQ(m->AddPoints(2, inner), GMP::S_OK);
        EXPECT_EQ(l->AppendSegment(m.Get()), GMP::S_OK);
        return l;
    };
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(build().Get()), out), 0);
    auto* l = static_cast<GMP::Polyline2DC*>(out.Get());
    ASSERT_EQ(l->GetSegmentCount(), 2u);
    GMP::RefPtrC<GMP::SegmentC> s0, s1;
    ASSERT_EQ(l->GetSegment(0, s0), GMP::S_OK);
    ASSERT_EQ(l->GetSegment(1, s1), GMP::S_OK);
    ASSERT_EQ(s0->GetType(), uint32_t(GMP::GMP_CIRCULARARC));
    EXPECT_EQ(s0->GetStartPoint()->GetY(), 0);
    EXPECT_EQ(static_cast<GMP::CircularArcC*>(s0.Get())->GetThirdPoint()->GetY(), 5);
    EXPECT_EQ(s0->GetEndPoint()->GetY(), 0);
    ASSERT_EQ(s1->GetType(), uint32_t(GMP::GMP_MULTIPOINTCURVE));
    auto* m = static_cast<GMP::MultipointCurveC*>(s1.Get());
    ASSERT_EQ(m->GetPointCount(), 1u);   // the vertex of id 0 is left out
    GMP::Point3DC v;
    ASSERT_EQ(m->GetPoint(0, &v), GMP::S_OK);
    EXPECT_EQ(v.GetX(), 20);
    EXPECT_EQ(v.GetY(), 0);
    EXPECT_EQ(m->GetEndPoint()->GetY(), 0);
    // The arc's third point gone: the arc becomes the line from its start to its end.
    RemovePoint(b);
    ASSERT_EQ(Decode(GMP::RefPtrC<GMP::GeometryC>(build().Get()), out), 0);
    l = static_cast<GMP::Polyline2DC*>(out.Get());
    ASSERT_EQ(l->GetSegment(0, s0), GMP::S_OK);
    EXPECT_EQ(s0->GetType(), uint32_t(GMP::GMP_LINE));
    EXPECT_EQ(s0->GetEndPoint()->GetX(), 10);
}
