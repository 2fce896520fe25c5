// The polycurve and its path collection, through a small test-only path that keeps line
// segments in a vector and a test-only polyline that takes paths: the global segment
// index against a vector model, the operations by path and by index, the station search
// and the hit test.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Polycurve.h"
#include "curve_test_util.h"

using namespace GMP;
using namespace GMP::Test;

namespace {


// The check is an EXPECT because gtest allows ASSERT macros only in functions that return void; if
// SetPoints fails, the test is marked failed but the line is still returned.
RefPtrC<LineC> L(double x0, double y0, double x1, double y1) {
    RefPtrC<LineC> l(new LineC(Proj()));
    EXPECT_EQ(l->SetPoints(P(x0, y0), P(x1, y1)), S_OK);
    return l;
}

// The parts of the curve interface that the tests do not reach.
class StubCurveC : public PolycurveC {
public:
    StatusT GetDistance(const Point3DC&, double*, uint32_t) const override { return E_NOTIMPL; }
    StatusT GetEnvelope(EnvelopeC&) const override { return E_NOTIMPL; }
    StatusT Project(const RefPtrC<SpatialReferenceC>&, GeoTransformationSetC*) override { return E_NOTIMPL; }
    // The sum goes through the virtual GetSegmentCount and GetSegment, so one body serves both the
    // path and the polyline below. A segment that cannot be fetched adds nothing instead of
    // failing the call.
    double GetLength() const override {
        double d = 0;
        for (uint32_t i = 0; i < GetSegmentCount(); ++i) {
            RefPtrC<SegmentC> s;
            if (GetSegment(i, s) >= 0) d += s->GetLength();
        }
        return d;
    }
    StatusT GetPointAt(double, double, Point3DC*, int32_t, int32_t, double*, double*) const override {
        return E_NOTIMPL;
    }
    StatusT GetStationOffset(const Point3DC*, int32_t, Point3DC*, int32_t, double*, double*,
                             double*) const override {
        return E_NOTIMPL;
    }
    StatusT Intersect(const CurveC*, Point3DCollectionC*, int32_t, double*) const override { return E_NOTIMPL; }
    StatusT GetPerpendicular(double, double, SegmentC*, int32_t) const override { return E_NOTIMPL; }
    StatusT GetTangent(double, double, SegmentC*, int32_t) const override { return E_NOTIMPL; }
    StatusT ReadSegments(StreamC&) override { return E_NOTIMPL; }
    StatusT CommitSegments(SegmentsPartManagerC*) override { return E_NOTIMPL; }
    StatusT WriteSegments(StreamC&) override { return E_NOTIMPL; }
    StatusT GetSegmentsSize(uint32_t*) override { return E_NOTIMPL; }
    StatusT AttachSegmentStore(SegmentsPartManagerC*) override { return E_NOTIMPL; }
    SegmentsPartManagerC* GetSegmentStore() override { return nullptr; }
    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }
};

// A path over a vector of line segments.
class TestPathC : public StubCurveC {
public:
    // The area is whatever the test passes in and is not computed from the segments, so a path of
    // a single line can still report 12.5. Left out, it is kUndefined.
    explicit TestPathC(double dArea = kUndefined) : m_dArea(dArea) { SetSpatialReference(Proj()); }
    uint32_t GetType() const override { return GMP_PATH; }
    uint32_t GetSegmentCount() const override { return static_cast<uint32_t>(m_a.size()); }
    StatusT GetSegment(uint32_t i, RefPtrC<SegmentC>& p) const override {
        if (i >= m_a.size()) return E_INVALIDARG;
        // Hands out the stored segment itself, not a copy; the tests rely on this when they
        // compare segments by pointer.
        p = m_a[i].Get();
        return S_OK;
    }
    // Appending is inserting at the current count, so the checks on the segment and the index
    // stand in one place.
    StatusT AppendSegment(SegmentC* s) override { return InsertSegment(s, GetSegmentCount()); }
    StatusT InsertSegment(SegmentC* s, uint32_t i) override {
        auto* l = dynamic_cast<LineC*>(s);
        // The cast gives null both for a null segment and for one that is not a line, and either
        // is refused. An index equal to the count is allowed here, since it appends, while
        // RemoveSegment and ReplaceSegment refuse it.
        if (!l || i > m_a.size()) return E_INVALIDARG;
        m_a.insert(m_a.begin() + i, RefPtrC<LineC>(l));
        return S_OK;
    }
    StatusT InsertSegments(uint32_t, SegmentC* const*, uint32_t) override { return E_NOTIMPL; }
    StatusT RemoveSegment(uint32_t i) override {
        if (i >= m_a.size()) return E_INVALIDARG;
        m_a.erase(m_a.begin() + i);
        return S_OK;
    }
    StatusT RemoveAllSegments() override {
        m_a.clear();
        return S_OK;
    }
    StatusT ReplaceSegment(uint32_t i, SegmentC* s) override {
        auto* l = dynamic_cast<LineC*>(s);
        if (!l || i >= m_a.size()) return E_INVALIDARG;
        m_a[i] = l;
        return S_OK;
    }
    // front() and back() on an empty vector are undefined, so a path without lines falls back to
    // the base class's points. Chain adds such a path in its middle.
    Point3DC* GetStartPoint() override { return m_a.empty() ? PolycurveC::GetStartPoint() : m_a.front()->GetStartPoint(); }
    Point3DC* GetEndPoint() override { return m_a.empty() ? PolycurveC::GetEndPoint() : m_a.back()->GetEndPoint(); }
    double GetArea() const override { return m_dArea; }
    // Keeps the nearest of the hits the lines report within the tolerance. The strict comparison
    // lets the earlier line win a tie, and DBL_MAX left in best means that no line was hit. The
    // outputs are optional and are written only on success.
    StatusT HitTest(const Point3DC& q, double tol, Point3DC* hit, double* dist) const override {
        double best = DBL_MAX;
        Point3DC b;
        for (const auto& l : m_a) {
            Point3DC h;
            double d = 0;
            if (l->HitTest(q, tol, &h, &d) >= 0 && d < best) best = d, b = h;
        }
        if (best == DBL_MAX) return E_FAIL;
        if (hit) *hit = b;
        if (dist) *dist = best;
        return S_OK;
    }

private:
    std::vector<RefPtrC<LineC>> m_a;
    double m_dArea;
};

// A polyline: segments through its paths.
class TestPolylineC : public StubCurveC {
public:
    TestPolylineC() { SetSpatialReference(Proj()); }
    uint32_t GetType() const override { return GMP_POLYLINE2D; }
    // Only the count is supplied here. GetSegment is not overridden, so the tests reach
    // PolycurveC's own lookup of a global index across the paths.
    uint32_t GetSegmentCount() const override { return GetPathCollection().GetSegmentCount(); }
    StatusT AppendSegment(SegmentC*) override { return E_NOTIMPL; }
    StatusT InsertSegment(SegmentC*, uint32_t) override { return E_NOTIMPL; }
    StatusT InsertSegments(uint32_t, SegmentC* const*, uint32_t) override { return E_NOTIMPL; }
    StatusT RemoveSegment(uint32_t) override { return E_NOTIMPL; }
    StatusT RemoveAllSegments() override { return S_OK; }
    // Accepts whatever it is asked about, so the refusal of a null path that WithoutPaths expects
    // has to come from AddPath in the base class. TestPathC does not override this and there
    // AddPath is expected to refuse.
    bool CanAddPath(const RefPtrC<PolycurveC>&) const override { return true; }
};

// Paths of 3, 0 and 2 unit lines along x: a chain from (0, 0) to (5, 0).
RefPtrC<TestPolylineC> Chain(std::vector<RefPtrC<TestPathC>>* pPaths = nullptr) {
    RefPtrC<TestPolylineC> c(new TestPolylineC());
    double x = 0;
    // x runs on from path to path, and the empty path leaves it at 3. Path 0 therefore covers 0 to
    // 3 with global indexes 0 to 2, and path 2 covers 3 to 5 with indexes 3 and 4. A lookup has to
    // step over path 1 to get from index 2 to 3.
    for (int n : {3, 0, 2}) {
        RefPtrC<TestPathC> p(new TestPathC());
        for (int i = 0; i < n; ++i, x += 1) p->AppendSegment(L(x, 0, x + 1, 0).Get());
        EXPECT_EQ(c->AddPath(p.Get()), S_OK);
        // The caller's list refers to the same path objects as the polyline, so a test can look at
        // a path directly after an edit made through the polyline.
        if (pPaths) pPaths->push_back(p);
    }
    return c;
}

}  // namespace

TEST(Polycurve, WithoutPaths) {
    TestPolylineC c;
    EXPECT_EQ(c.GetPathCount(), 0u);
    EXPECT_TRUE(c.IsEmpty());
    // This compares pointers: without paths, start and end are one and the same empty point
    // object.
    EXPECT_EQ(c.GetStartPoint(), c.GetEndPoint());
    EXPECT_TRUE(c.GetStartPoint()->IsEmpty());
    EXPECT_TRUE(IsUndefined(c.GetStartDirection()));
    EXPECT_TRUE(IsUndefined(c.GetEndRadius()));
    RefPtrC<SegmentC> s;
    EXPECT_EQ(c.GetSegment(0, s), E_INVALIDARG);
    EXPECT_EQ(c.GetPathCollection().GetTotalArea(), 0.0);
    RefPtrC<PolycurveC> p;
    EXPECT_EQ(c.GetPath(0, p), E_INVALIDARG);
    // Paths that exist but are all empty leave it empty.
    EXPECT_EQ(c.AddPath(RefPtrC<PolycurveC>(new TestPathC())), S_OK);
    EXPECT_TRUE(c.IsEmpty());
    // Adding a path does not set the dirty flag; the next test shows a segment replacement setting
    // it.
    EXPECT_FALSE(c.IsDirty());
    // A path takes no paths; a null path is refused.
    TestPathC path;
    EXPECT_EQ(path.AddPath(RefPtrC<PolycurveC>(new TestPathC())), E_INVALIDARG);
    EXPECT_EQ(c.AddPath(RefPtrC<PolycurveC>()), E_INVALIDARG);
}

TEST(Polycurve, GlobalIndexAgainstModel) {
    std::vector<RefPtrC<TestPathC>> paths;
    RefPtrC<TestPolylineC> c = Chain(&paths);
    // The model: (path, position) of every global index.
    std::vector<std::pair<uint32_t, uint32_t>> model;
    // For paths of 3, 0 and 2 segments this gives (0,0), (0,1), (0,2), (2,0), (2,1); the empty
    // path contributes no entry.
    for (uint32_t k = 0; k < paths.size(); ++k)
        for (uint32_t i = 0; i < paths[k]->GetSegmentCount(); ++i) model.push_back({k, i});
    ASSERT_EQ(c->GetSegmentCount(), model.size());
    EXPECT_FALSE(c->IsEmpty());
    for (uint32_t g = 0; g < model.size(); ++g) {
        RefPtrC<SegmentC> s, expected;
        ASSERT_EQ(c->GetSegment(g, s), S_OK);
        ASSERT_EQ(paths[model[g].first]->GetSegment(model[g].second, expected), S_OK);
        EXPECT_EQ(s.Get(), expected.Get()) << g;
        RefPtrC<PolycurveC> p;
        ASSERT_EQ(c->FindPathOfSegment(g, p), S_OK);
        EXPECT_EQ(p.Get(), paths[model[g].first].Get());
    }
    RefPtrC<SegmentC> s;
    RefPtrC<PolycurveC> p;
    // Five segments make 0 to 4 the valid indexes, so 5 is the first one past the end.
    EXPECT_EQ(c->GetSegment(5, s), E_INVALIDARG);
    EXPECT_EQ(c->FindPathOfSegment(5, p), E_INVALIDARG);
    EXPECT_EQ(c->GetStartPoint()->GetX(), 0.0);
    EXPECT_EQ(c->GetEndPoint()->GetX(), 5.0);
    EXPECT_EQ(c->GetStartDirection(), 0.0);
    // The polyline hands out the very paths it holds.
    ASSERT_EQ(c->GetPath(2, p), S_OK);
    EXPECT_EQ(p.Get(), paths[2].Get());

    // By global index and by path: the right segment, dirty on success only.
    RefPtrC<LineC> r = L(3, 0, 4, 1);
    // Global index 4 lies behind the three segments of path 0 and none of path 1, which leaves
    // position 4 - 3 = 1 in path 2.
    ASSERT_EQ(c->ReplaceSegment(4, r.Get()), S_OK);
    ASSERT_EQ(paths[2]->GetSegment(1, s), S_OK);
    EXPECT_EQ(s.Get(), static_cast<SegmentC*>(r.Get()));
    EXPECT_TRUE(c->IsDirty());
    // Cleared so that the refused replacement that follows can be seen to leave the flag alone.
    c->SetDirty(false);
    EXPECT_EQ(c->ReplaceSegment(5, r.Get()), E_INVALIDARG);
    EXPECT_FALSE(c->IsDirty());
    RefPtrC<LineC> ins = L(9, 9, 10, 10);
    // The segment comes first here, then path and position, whereas ReplaceSegmentInPath takes
    // path and position first. Put into the empty path 1, the line becomes global index 3, and the
    // former 3 and 4 move up to 4 and 5.
    ASSERT_EQ(c->InsertSegmentInPath(ins.Get(), 1, 0), S_OK);
    EXPECT_EQ(c->GetSegmentCount(), 6u);
    ASSERT_EQ(c->GetSegment(3, s), S_OK);
    EXPECT_EQ(s.Get(), static_cast<SegmentC*>(ins.Get()));
    // Position 2 of path 0 is also global index 2. The line r is now held twice, here and in path
    // 2, as the same object.
    ASSERT_EQ(c->ReplaceSegmentInPath(0, 2, r.Get()), S_OK);
    ASSERT_EQ(c->GetSegment(2, s), S_OK);
    EXPECT_EQ(s.Get(), static_cast<SegmentC*>(r.Get()));
    ASSERT_EQ(c->RemoveSegmentInPath(1, 0), S_OK);
    EXPECT_EQ(c->GetSegmentCount(), 5u);
    // Only paths 0 to 2 exist, so path 3 is refused; the next call names an existing path whose
    // only segment has just been removed.
    EXPECT_EQ(c->RemoveSegmentInPath(3, 0), E_INVALIDARG);
    EXPECT_EQ(c->RemoveSegmentInPath(1, 0), E_INVALIDARG);
    ASSERT_EQ(c->RemovePath(1), S_OK);
    EXPECT_EQ(c->GetPathCount(), 2u);
    // Emptying drops the two remaining paths and leaves the dirty flag clear in spite of the edits
    // before it.
    c->SetEmpty();
    EXPECT_EQ(c->GetPathCount(), 0u);
    EXPECT_FALSE(c->IsDirty());
}

// Each line has length 1, so a segment's start station equals its global index and exact
// comparison is possible. A joint belongs to the following segment, at station 3 even across the
// empty path. The total length 5 still belongs to the last segment, which starts at 4; beyond it
// the search fails, and a negative station is an invalid argument.
TEST(Polycurve, FindSegmentAtStationTable) {
    RefPtrC<TestPolylineC> c = Chain();
    struct {
        double station;
        StatusT result;
        uint32_t index;
        double start;
    } rows[] = {
        {0, S_OK, 0, 0},         {0.5, S_OK, 0, 0},         {1, S_OK, 1, 1},  // a joint: the next one
        {3, S_OK, 3, 3},         {5, S_OK, 4, 4},           {5.001, E_FAIL, 0, 0},
        {-0.001, E_INVALIDARG, 0, 0},
    };
    for (const auto& r : rows) {
        RefPtrC<SegmentC> s;
        // Neither 99 nor the -1 below is a result any row expects, so an output left unwritten on
        // success would show.
        uint32_t i = 99;
        double a = -1;
        EXPECT_EQ(c->FindSegmentAtStation(r.station, s, &i, &a), r.result) << r.station;
        if (r.result != S_OK) continue;
        EXPECT_EQ(i, r.index) << r.station;
        EXPECT_EQ(a, r.start) << r.station;
    }
    TestPolylineC empty;
    RefPtrC<SegmentC> s;
    // Station 0 equals the total length here as well, but there is no segment to return, so the
    // search fails.
    EXPECT_EQ(empty.FindSegmentAtStation(0, s, nullptr, nullptr), E_FAIL);
}

TEST(Polycurve, HitTestAndArea) {
    RefPtrC<TestPolylineC> c(new TestPolylineC());
    RefPtrC<TestPathC> a(new TestPathC(12.5)), b(new TestPathC()), d(new TestPathC(7.5));
    a->AppendSegment(L(0, 1, 4, 1).Get());
    b->AppendSegment(L(6, 1, 10, 1).Get());  // its start point as near to (5, 1) as a's end
    d->AppendSegment(L(0, 9, 10, 9).Get());
    for (auto& p : {a, b, d}) ASSERT_EQ(c->AddPath(p.Get()), S_OK);
    // The path built without an area counts as nothing: 12.5 + 7.5 = 20.
    EXPECT_EQ(c->GetPathCollection().GetTotalArea(), 20.0);
    Point3DC hit;
    double dist = 0;
    // The first path ends at (4, 1) and the second starts at (6, 1), both 1 away and within the
    // tolerance of 1.5; the third lies 8 away.
    ASSERT_EQ(c->HitTest(P(5, 1), 1.5, &hit, &dist), S_OK);
    EXPECT_EQ(hit.GetX(), 4.0);  // the earlier path wins the tie
    EXPECT_EQ(dist, 1.0);
    // From (5, 5) the nearest line is the one at y = 9, at distance 4, so nothing is within 1.5.
    // The point passed in still holds the previous hit and must come back empty.
    EXPECT_EQ(c->HitTest(P(5, 5), 1.5, &hit, &dist), E_FAIL);
    EXPECT_TRUE(hit.IsEmpty());
    // Without outputs the answer is the real result.
    EXPECT_EQ(c->HitTest(P(5, 5), 1.5, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(c->HitTest(P(5, 1), 1.5, nullptr, nullptr), S_OK);
    // The query lies above the inside of the first line, so the distance is the perpendicular one,
    // 1.5 - 1 = 0.5, not that to an end point.
    ASSERT_EQ(c->HitTest(P(2, 1.5), 1, &hit, &dist), S_OK);
    EXPECT_NEAR(dist, 0.5, 1e-12);
    EXPECT_EQ(c->HitTest(P(5, 1), -1, nullptr, nullptr), E_INVALIDARG);
    // A point that has a spatial reference but no coordinates is refused as an argument, as the
    // negative tolerance is, and not reported as a miss.
    EXPECT_EQ(c->HitTest(Point3DC(Proj()), 1, nullptr, nullptr), E_INVALIDARG);
}
