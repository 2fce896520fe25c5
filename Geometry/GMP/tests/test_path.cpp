// Paths and polylines: the edge cases, a seeded model run with and without an attached
// store checked against GEOS, polylines grouped by connection and measured against GEOS,
// golden records and segment forms, and damaged segment forms.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Path.h"
#include "GMP_Polyline.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"
#include "GMP_Transform.h"

using namespace GMP;
using Bytes = std::vector<uint8_t>;

namespace {

// Both helpers hand out shared references, so the shapes built here use the same projected one.
// The geographic one serves a single case, where measuring along a path must be refused.
RefPtrC<SpatialReferenceC> Proj() { return GetSharedSpatialReference(SpatialReferenceC::PROJECTED); }
RefPtrC<SpatialReferenceC> Geo() { return GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC); }

// z stays kUndefined, so these points are two-dimensional; the 3D test at the end sets its own z
// values with SetXYZ.
Point3DC P(double x, double y) {
    Point3DC p(Proj());
    p.SetXYZ(x, y, kUndefined);
    return p;
}

// A failed SetPoints is recorded by EXPECT_EQ and the line is still returned. The ASSERT macros
// cannot be used here because they return without a value.
RefPtrC<SegmentC> Line(const Point3DC& a, const Point3DC& b) {
    RefPtrC<LineC> l(new LineC(Proj()));
    EXPECT_EQ(l->SetPoints(a, b), S_OK);
    return l;
}

// The inner list holds only the points between the ends. An empty list skips AddPoints, so the
// curve then consists of its start and end alone.
RefPtrC<SegmentC> Curve(const Point3DC& a, const Point3DC& b, const std::vector<Point3DC>& inner) {
    RefPtrC<MultipointCurveC> m(new MultipointCurveC(Proj()));
    m->SetStartPoint(a);
    m->SetEndPoint(b);
    if (!inner.empty()) {
        EXPECT_EQ(m->AddPoints(uint32_t(inner.size()), inner.data()), S_OK);
    }
    return m;
}

// The vertex chain of a segment (lines and multipoint curves).
std::vector<Point3DC> Chain(const SegmentC& s) {
    // The order is start, inner points, end: a line gives two vertices and a curve with three
    // inner points gives five. Another kind of segment, such as an arc, would give just its two
    // end points.
    std::vector<Point3DC> v{*s.GetStartPoint()};
    if (auto* m = dynamic_cast<const MultipointCurveC*>(&s)) {
        for (uint32_t i = 0; i < m->GetPointCount(); ++i) {
            Point3DC p;
            m->GetPoint(i, &p);
            v.push_back(p);
        }
    }
    v.push_back(*s.GetEndPoint());
    return v;
}

// Holds one GEOS context for as long as the object lives. Geometries made through it belong to the
// caller, who must destroy them with the same handle before this object goes out of scope.
class GeosC {
public:
    GeosC() : h(GEOS_init_r()) {}
    ~GeosC() { GEOS_finish_r(h); }
    GEOSGeometry* LineString(const std::vector<Point3DC>& v) const {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, unsigned(v.size()), 2);
        for (size_t i = 0; i < v.size(); ++i) {
            GEOSCoordSeq_setX_r(h, s, unsigned(i), v[i].GetX());
            GEOSCoordSeq_setY_r(h, s, unsigned(i), v[i].GetY());
        }
        // GEOS takes over the coordinate sequence here, so the caller destroys the line string and
        // must not destroy the sequence separately.
        return GEOSGeom_createLineString_r(h, s);
    }
    GEOSContextHandle_t h;
};

// The model: each segment as its kind and vertex chain.
struct SegT {
    // The first and last entries of pts are the segment's ends, so pts needs at least two entries.
    // Make passes the entries between them as the curve's inner points and ignores them for a
    // line.
    uint32_t type;
    std::vector<Point3DC> pts;
    RefPtrC<SegmentC> Make() const {
        if (type == GMP_LINE) return Line(pts.front(), pts.back());
        return Curve(pts.front(), pts.back(), std::vector<Point3DC>(pts.begin() + 1, pts.end() - 1));
    }
};

SegT RandomSeg(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-100, 100);
    SegT s;
    s.type = rng() % 2 ? GMP_LINE : GMP_MULTIPOINTCURVE;
    // A curve gets 3 to 202 vertices, which means 1 to 200 inner points. The long curves are what
    // make a path outgrow a single part within a few hundred steps.
    const size_t n = s.type == GMP_LINE ? 2 : 3 + rng() % 200;
    for (size_t i = 0; i < n; ++i) s.pts.push_back(P(u(rng), u(rng)));
    return s;
}

// Compares every vertex exactly, because edits are expected to carry coordinates over and not to
// recompute them. Length and envelope are computed values, so they get a tolerance. An ASSERT that
// fails here leaves only this function; the caller has to look at the test's failure state.
void CheckPath(PathC& path, const std::vector<SegT>& model, const GeosC& geos) {
    ASSERT_EQ(path.GetSegmentCount(), model.size());
    std::vector<Point3DC> all;
    for (size_t i = 0; i < model.size(); ++i) {
        RefPtrC<SegmentC> s;
        ASSERT_EQ(path.GetSegment(uint32_t(i), s), S_OK) << i;
        ASSERT_EQ(s->GetType(), model[i].type) << i;
        const std::vector<Point3DC> c = Chain(*s);
        ASSERT_EQ(c.size(), model[i].pts.size()) << i;
        for (size_t k = 0; k < c.size(); ++k) {
            EXPECT_EQ(c[k].GetX(), model[i].pts[k].GetX()) << i << "/" << k;
            EXPECT_EQ(c[k].GetY(), model[i].pts[k].GetY()) << i << "/" << k;
        }
        // Neighbouring segments share a vertex, so each one after the first drops its own start.
        // Segments with 2 and 4 vertices give a chain of 5, and GEOS sees no repeated joints.
        all.insert(all.end(), c.begin() + (all.empty() ? 0 : 1), c.end());
    }
    RefPtrC<SegmentC> none;
    EXPECT_EQ(path.GetSegment(uint32_t(model.size()), none), E_FAIL);
    // With no segments there is no front or back to compare and no line string to build, so the
    // check ends after the zero length.
    if (model.empty()) {
        EXPECT_EQ(path.GetLength(), 0.0);
        return;
    }
    EXPECT_TRUE(*path.GetStartPoint() == model.front().pts.front());
    EXPECT_TRUE(*path.GetEndPoint() == model.back().pts.back());
    GEOSGeometry* g = geos.LineString(all);
    double len = 0;
    GEOSLength_r(geos.h, g, &len);
    // The tolerance grows with the length: a chain 1000 long may differ by 1e-6. Curves can be
    // compared with a GEOS line string because their length is expected to be the sum of their
    // chords.
    EXPECT_NEAR(path.GetLength(), len, 1e-9 * len);
    double x0, y0, x1, y1;
    GEOSGeom_getXMin_r(geos.h, g, &x0);
    GEOSGeom_getYMin_r(geos.h, g, &y0);
    GEOSGeom_getXMax_r(geos.h, g, &x1);
    GEOSGeom_getYMax_r(geos.h, g, &y1);
    GEOSGeom_destroy_r(geos.h, g);
    EnvelopeC e;
    ASSERT_EQ(path.GetEnvelope(e), S_OK);
    // The envelope covers the chain; it is exact after a removal rebuilt it and may be
    // wider after insertions or replacements (it is never reduced by them).
    EXPECT_LE(e.GetMinX(), x0 + 1e-9);
    EXPECT_LE(e.GetMinY(), y0 + 1e-9);
    EXPECT_GE(e.GetMaxX(), x1 - 1e-9);
    EXPECT_GE(e.GetMaxY(), y1 - 1e-9);
}

// Model steps mirror the chain rule: an inserted segment starts at the previous end, the
// one after it starts at its end; a removal closes the gap with the removed start.
void ModelInsert(std::vector<SegT>& m, size_t k, SegT s) {
    // k must be an existing index, since m[k] is changed before the insertion moves it to k + 1.
    // Inserting (5,5)-(6,6) at 1 into (0,0)-(1,0), (1,0)-(2,0) gives (0,0)-(1,0), (1,0)-(6,6),
    // (6,6)-(2,0). At k = 0 the new segment keeps its own start.
    if (k > 0) s.pts.front() = m[k - 1].pts.back();
    m[k].pts.front() = s.pts.back();
    m.insert(m.begin() + std::ptrdiff_t(k), s);
}
void ModelRemove(std::vector<SegT>& m, size_t k) {
    // The follower takes over the start before the erase, while m[k] still exists. Removing the
    // middle of (0,0)-(1,0), (1,0)-(6,6), (6,6)-(2,0) leaves (0,0)-(1,0), (1,0)-(2,0). Removing
    // the last segment has no gap to close.
    if (k + 1 < m.size()) m[k + 1].pts.front() = m[k].pts.front();
    m.erase(m.begin() + std::ptrdiff_t(k));
}
void ModelAppend(std::vector<SegT>& m, SegT s) {
    // Only the first segment of an empty model keeps its own start; a later one is pulled to the
    // end of the chain.
    if (!m.empty()) s.pts.front() = m.back().pts.back();
    m.push_back(s);
}

// Applies 200 random edits to a path and to the plain model, and compares the two after each. Some
// steps swap the path for one that was read back or attached to a store, so later edits also run
// on segments that came from there. A fixed seed makes a failing step repeatable.
void RunModel(bool bWithStore, unsigned seed) {
    GeosC geos;
    std::mt19937 rng(seed);
    RefPtrC<PathC> path(new PathC(Proj()));
    RefPtrC<SegmentsPartManagerC> store;
    std::vector<SegT> model;
    uint32_t maxParts = 0;
    for (int it = 0; it < 200; ++it) {
        const size_t n = model.size();
        // An empty path can only be appended to, which also keeps rng() % n away from a zero
        // divisor. Three of the nine values append, so the path tends to grow. Value 6 clears the
        // path one time in eight and otherwise changes nothing, as does 8 when no store is used.
        const int op = n == 0 ? 0 : int(rng() % 9);
        SegT s = RandomSeg(rng);
        RefPtrC<SegmentC> seg = s.Make();
        if (op <= 2) {
            ASSERT_EQ(path->AppendSegment(seg.Get()), S_OK);
            ModelAppend(model, s);
        } else if (op == 3) {
            const size_t k = rng() % n;
            ASSERT_EQ(path->InsertSegment(seg.Get(), uint32_t(k)), S_OK) << it;
            ModelInsert(model, k, s);
        } else if (op == 4) {
            const size_t k = rng() % n;
            ASSERT_EQ(path->RemoveSegment(uint32_t(k)), S_OK) << it;
            ModelRemove(model, k);
        } else if (op == 5) {
            const size_t k = rng() % n;
            ASSERT_EQ(path->ReplaceSegment(uint32_t(k), seg.Get()), S_OK) << it;
            // A replacement is modelled as a removal followed by an insertion at the same index,
            // so the new segment starts at the previous end and the follower starts at the new
            // end. If k was the last index, nothing is left at k to insert before, hence the
            // append.
            ModelRemove(model, k);
            if (k < model.size())
                ModelInsert(model, k, s);
            else
                ModelAppend(model, s);
        } else if (op == 6 && rng() % 8 == 0) {
            ASSERT_EQ(path->RemoveAllSegments(), S_OK);
            model.clear();
        } else if (op == 7) {
            // Round trip through the stored segments.
            uint32_t size = 0;
            ASSERT_EQ(path->GetSegmentsSize(&size), S_OK);
            // The 16 spare bytes let the writer run past the announced size, so the length
            // comparison below can catch a size that is too small as well as one that is too
            // large.
            StreamC out(size + 16);
            ASSERT_EQ(path->WriteSegments(out), S_OK);
            EXPECT_EQ(out.GetLength(), size);
            RefPtrC<PathC> back(new PathC(Proj()));
            out.Seek(0, 0);
            ASSERT_EQ(back->ReadSegments(out), S_OK);
            EXPECT_FALSE(back->IsDirty());
            path = back;
            // The path read back has no link to the old store. Dropping the store makes the next
            // commit start with a new one.
            store = nullptr;
        } else if (op == 8 && bWithStore) {
            // Commit into the store (a new one the first time), then read it back attached.
            if (!store) {
                store = new SegmentsPartManagerC();
                store->SetSpatialReference(Proj());
                ASSERT_EQ(path->CommitSegments(store.Get()), S_OK);
            } else {
                // Later commits go to the store the path is attached to, or to the one kept here
                // if the path reports none.
                ASSERT_EQ(path->CommitSegments(path->GetSegmentStore() ? path->GetSegmentStore() : store.Get()), S_OK);
            }
            EXPECT_EQ(store->GetSegmentCount(), model.size());
            RefPtrC<PathC> attached(new PathC(Proj()));
            ASSERT_EQ(attached->AttachSegmentStore(store.Get()), S_OK);
            EXPECT_EQ(attached->GetSegmentCount(), model.size());
            // From here on the edits work on the attached path. The model is unchanged, because
            // committing and attaching must not alter the segments.
            path = attached;
        }
        // The highest count is kept because removals can bring the path back to a single part
        // before the run ends.
        maxParts = std::max(maxParts, path->GetPartCount());
        CheckPath(*path, model, geos);
        // Stops at the first bad step and names its operation; otherwise each later step would
        // report the same difference again.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "step " << it << " op " << op;
            return;
        }
    }
    EXPECT_GT(maxParts, 1u);  // beyond 30,000 bytes
    if (store) store->Clear();
}

}  // namespace

TEST(Path, EdgeCases) {
    RefPtrC<PathC> path(new PathC(Proj()));
    EXPECT_TRUE(path->IsEmpty());
    EXPECT_EQ(path->GetSegmentCount(), 0u);
    RefPtrC<SegmentC> s;
    EXPECT_EQ(path->GetSegment(0, s), E_FAIL);
    EXPECT_TRUE(path->GetStartPoint()->IsEmpty());
    EXPECT_EQ(path->GetLength(), 0.0);

    ASSERT_EQ(path->AppendSegment(Line(P(0, 0), P(3, 0)).Get()), S_OK);
    ASSERT_EQ(path->AppendSegment(Line(P(3, 0), P(3, 4)).Get()), S_OK);
    EXPECT_EQ(path->GetSegmentCount(), 2u);
    EXPECT_DOUBLE_EQ(path->GetLength(), 7.0);
    EXPECT_TRUE(*path->GetStartPoint() == P(0, 0));
    EXPECT_TRUE(*path->GetEndPoint() == P(3, 4));
    EnvelopeC e;
    path->GetEnvelope(e);
    EXPECT_EQ(e.GetMaxX(), 3.0);
    EXPECT_EQ(e.GetMaxY(), 4.0);
    // Inserting needs an existing segment to go in front of. With two segments, index 2 is the end
    // and gives E_FAIL, while index 3 is out of range and gives E_INVALIDARG.
    EXPECT_EQ(path->InsertSegment(Line(P(0, 0), P(1, 1)).Get(), 2), E_FAIL);
    EXPECT_EQ(path->InsertSegment(Line(P(0, 0), P(1, 1)).Get(), 3), E_INVALIDARG);
    EXPECT_EQ(path->InsertSegmentInPath(nullptr, 0, 0), E_INVALIDARG);

    // Rotations other than about the vertical axis are refused, the path unchanged.
    RotationC r;
    r.SetAngles(0.1, 0.0, 0.0);
    EXPECT_EQ(path->Rotate(r, nullptr), GMP_E_NOTPROJECTED);
    EXPECT_DOUBLE_EQ(path->GetLength(), 7.0);
    ASSERT_EQ(path->Translate(TranslationC(1, 2, 0)), S_OK);
    EXPECT_TRUE(*path->GetStartPoint() == P(1, 2));
    EXPECT_TRUE(*path->GetEndPoint() == P(4, 6));
    Point3DC q;
    // A single path does not offer this measurement, though a polyline does. The geographic path
    // shows that the reference is checked first, since it gets the other error code.
    EXPECT_EQ(path->GetPointAt(1, 0, &q, 2, 0, nullptr, nullptr), E_NOTIMPL);
    RefPtrC<PathC> geographic(new PathC(Geo()));
    EXPECT_EQ(geographic->GetPointAt(1, 0, &q, 2, 0, nullptr, nullptr), GMP_E_NOTPROJECTED);

    // Hit test: the real result without outputs too.
    EXPECT_EQ(path->HitTest(P(2.5, 2.1), 0.2, nullptr, nullptr), S_OK);
    EXPECT_EQ(path->HitTest(P(50, 50), 0.2, nullptr, nullptr), E_FAIL);

    // Removing every segment.
    ASSERT_EQ(path->RemoveSegment(1), S_OK);
    ASSERT_EQ(path->RemoveSegment(0), S_OK);
    EXPECT_EQ(path->GetSegmentCount(), 0u);
    EXPECT_TRUE(path->GetStartPoint()->IsEmpty());
    EXPECT_TRUE(path->GetEndPoint()->IsEmpty());
    EXPECT_EQ(path->RemoveSegment(0), E_FAIL);

    // The record: six bytes.
    StreamC out(64);
    ASSERT_EQ(path->Save(out, true, true), S_OK);
    const Bytes want = {0x00, 0x01, 0x06, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength()), want);

    // A store with 12 segments: count and length without loading a part.
    RefPtrC<SegmentsPartManagerC> store(new SegmentsPartManagerC());
    store->SetSpatialReference(Proj());
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    for (int i = 0; i < 12; ++i) part.AddSegment(*Line(P(i, 0), P(i + 1, 0)));
    ASSERT_EQ(store->AppendPart(part), S_OK);
    RefPtrC<PathC> attached(new PathC(Proj()));
    ASSERT_EQ(attached->AttachSegmentStore(store.Get()), S_OK);
    EXPECT_EQ(attached->GetSegmentCount(), 12u);
    EXPECT_DOUBLE_EQ(attached->GetLength(), 12.0);
    RefPtrC<PathC> owning(new PathC(Proj()));
    // Enough segments are appended for some to reach the path's own manager, which the next check
    // confirms. A path that already owns stored segments must refuse to attach to another store.
    for (int i = 0; i < 1200; ++i) owning->AppendSegment(Line(P(i, 1), P(i + 1, 1)).Get());
    ASSERT_GT(owning->GetOwnManager()->GetSegmentCount(), 0u);
    EXPECT_EQ(owning->AttachSegmentStore(store.Get()), E_FAIL);
    store->Clear();
}

TEST(Path, SeededModelWithoutStore) { RunModel(false, 11); }
TEST(Path, SeededModelWithStore) { RunModel(true, 12); }

// Removing a segment from the second part keeps the envelope covering the first part (the
// rebuild reaches the part that holds index 0).
TEST(Path, RemovalRebuildReachesFirstPart) {
    RefPtrC<PathC> path(new PathC(Proj()));
    std::vector<Point3DC> inner;
    for (int i = 0; i < 600; ++i) inner.push_back(P(i * 0.1, -50 + (i % 7)));
    // The lowest y, -60, occurs only at the start of this curve; its inner points lie between -50
    // and -44. A rebuild that stopped before the first part would lose it.
    ASSERT_EQ(path->AppendSegment(Curve(P(0, -60), P(60, 0), inner).Get()), S_OK);
    for (int i = 0; i < 900; ++i) path->AppendSegment(Line(P(60 + i, 0), P(61 + i, 0)).Get());
    ASSERT_GT(path->GetPartCount(), 1u);
    const uint32_t n = path->GetSegmentCount();
    ASSERT_EQ(path->RemoveSegment(n - 1), S_OK);  // reaches the envelope's border
    EnvelopeC e;
    path->GetEnvelope(e);
    EXPECT_EQ(e.GetMinY(), -60.0);
    // n is 901: one curve and 900 lines, the last ending at x = 960. Without that line the border
    // falls back to 959, which is 60 + 901 - 2.
    EXPECT_EQ(e.GetMaxX(), 60.0 + n - 2);
}

// Damaged segment forms: sizes beyond the stream, counts, part images.
TEST(Path, DamagedSegmentFormsAreStatusCodes) {
    RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
    for (int i = 0; i < 20; ++i) line->AppendSegment(Line(P(i, 0), P(i + 1, i % 3)).Get());
    line->AppendSegment(Line(P(100, 0), P(101, 0)).Get());
    uint32_t size = 0;
    ASSERT_EQ(line->GetSegmentsSize(&size), S_OK);
    StreamC out(size);
    ASSERT_EQ(line->WriteSegments(out), S_OK);
    const Bytes seed(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    {
        // The size of the first part claims more than the stream holds.
        Bytes b = seed;
        const uint32_t big = 0x7FFFFFFF;
        // The offset skips the path count (4 bytes), the first path's record (6) and its part
        // count (4), and lands on the first part's size.
        std::memcpy(b.data() + 4 + 6 + 4, &big, 4);
        StreamC in(uint32_t(b.size()));
        in.Write(b.data(), uint32_t(b.size()));
        in.Seek(0, 0);
        RefPtrC<Polyline2DC> back(new Polyline2DC(Proj()));
        EXPECT_EQ(back->ReadSegments(in), E_FAIL);
    }
    std::mt19937 rng(5);
    for (int it = 0; it < 500; ++it) {
        Bytes b = seed;
        // The bound is drawn again on each pass, but it is at least 1 and at most 3, so every
        // round makes one to three changes.
        for (int k = 0; k < 1 + int(rng() % 3); ++k) {
            switch (rng() % 3) {
                case 0: b[rng() % b.size()] = uint8_t(rng()); break;
                // The new size is between 1 and the old one, so the buffer never becomes empty and
                // the modulo operations stay valid.
                case 1: b.resize(1 + rng() % b.size()); break;
                default: {
                    // Below four bytes the subtraction of 3 would give zero or wrap around. This
                    // break leaves the switch only, and the next change still runs.
                    if (b.size() < 4) break;
                    const uint32_t v[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 56, 30000};
                    std::memcpy(b.data() + rng() % (b.size() - 3), &v[rng() % 7], 4);
                }
            }
        }
        StreamC in(uint32_t(b.size()));
        in.Write(b.data(), uint32_t(b.size()));
        in.Seek(0, 0);
        RefPtrC<Polyline2DC> back(new Polyline2DC(Proj()));
        // Some damaged forms still read successfully, so neither result is a failure. Loading each
        // segment and measuring the length then checks that what was accepted can also be used.
        if (back->ReadSegments(in) >= 0) {
            for (uint32_t i = 0; i < back->GetSegmentCount(); ++i) {
                RefPtrC<SegmentC> s;
                back->GetSegment(i, s);
            }
            (void)back->GetLength();
        }
    }
}

TEST(Polyline, GroupingAndIndexOperations) {
    RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
    ASSERT_EQ(line->AppendSegment(Line(P(0, 0), P(1, 0)).Get()), S_OK);
    ASSERT_EQ(line->AppendSegment(Line(P(1, 0), P(2, 0)).Get()), S_OK);
    ASSERT_EQ(line->AppendSegment(Line(P(5, 5), P(6, 5)).Get()), S_OK);
    EXPECT_EQ(line->GetSegmentCount(), 3u);
    EXPECT_EQ(line->GetPathCount(), 2u);
    // Same coordinates, another id: a new path.
    Point3DC withId = P(6, 5);
    withId.SetId(7);
    ASSERT_EQ(line->AppendSegment(Line(withId, P(7, 5)).Get()), S_OK);
    EXPECT_EQ(line->GetPathCount(), 3u);
    // Removing in the second path by polyline-wide index; the end gives E_INVALIDARG.
    ASSERT_EQ(line->RemoveSegment(2), S_OK);
    EXPECT_EQ(line->GetSegmentCount(), 3u);
    EXPECT_EQ(line->RemoveSegment(3), E_INVALIDARG);
    // The emptied path is reused by a segment that does not continue the last path.
    ASSERT_EQ(line->AppendSegment(Line(P(20, 20), P(21, 20)).Get()), S_OK);
    EXPECT_EQ(line->GetPathCount(), 3u);
    RefPtrC<PolycurveC> p1;
    ASSERT_EQ(line->GetPath(1, p1), S_OK);
    EXPECT_EQ(p1->GetSegmentCount(), 1u);
    // Intersect by kind.
    Point3DCollectionC pts;
    RefPtrC<SegmentC> arc(new CircularArcC(Proj()));
    // The arc is held as a plain segment for Intersect, so the cast is needed to reach
    // SetByRadius.
    static_cast<CircularArcC*>(arc.Get())->SetByRadius(P(0, 0), P(2, 0), 5, 1);
    EXPECT_EQ(line->Intersect(arc.Get(), &pts, 0, nullptr), E_NOTIMPL);
    RefPtrC<SegmentC> cross = Line(P(0.5, -1), P(0.5, 1));
    EXPECT_EQ(line->Intersect(cross.Get(), &pts, 0, nullptr), S_OK);
    // The vertical line at x = 0.5 meets only the segment (0,0)-(1,0). A count of one also shows
    // that the refused arc added nothing to the collection.
    EXPECT_EQ(pts.GetCount(), 1u);
}

TEST(Polyline, MeasuresAgainstGeos) {
    GeosC geos;
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-100, 100);
    int checked = 0;
    for (int round = 0; round < 20; ++round) {
        RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
        std::vector<Point3DC> v{P(u(rng), u(rng))};
        for (int i = 0; i < 8; ++i) {
            v.push_back(P(u(rng), u(rng)));
            // Each line starts at the vertex before the newest one, so all eight connect and form
            // the single path that one GEOS line string can stand for.
            ASSERT_EQ(line->AppendSegment(Line(v[v.size() - 2], v.back()).Get()), S_OK);
        }
        ASSERT_EQ(line->GetPathCount(), 1u);
        GEOSGeometry* g = geos.LineString(v);
        double len = 0;
        GEOSLength_r(geos.h, g, &len);
        EXPECT_NEAR(line->GetLength(), len, 1e-9 * len);
        for (double f : {0.1, 0.37, 0.5, 0.93}) {
            Point3DC q;
            ASSERT_EQ(line->GetPointAt(f * len, 0, &q, 2, 0, nullptr, nullptr), S_OK);
            GEOSGeometry* gp = GEOSInterpolate_r(geos.h, g, f * len);
            double x, y;
            GEOSGeomGetX_r(geos.h, gp, &x);
            GEOSGeomGetY_r(geos.h, gp, &y);
            GEOSGeom_destroy_r(geos.h, gp);
            EXPECT_NEAR(q.GetX(), x, 1e-9);
            EXPECT_NEAR(q.GetY(), y, 1e-9);
        }
        Point3DC beyond;
        EXPECT_EQ(line->GetPointAt(len + 0.001, 0, &beyond, 2, 0, nullptr, nullptr), E_FAIL);
        // Points whose nearest point lies inside a segment: station and offset.
        for (int k = 0; k < 10; ++k) {
            const size_t i = rng() % (v.size() - 1);
            const double t = 0.2 + 0.6 * (rng() % 1000) / 1000.0;
            const double dx = v[i + 1].GetX() - v[i].GetX(), dy = v[i + 1].GetY() - v[i].GetY();
            const double l = std::hypot(dx, dy);
            const double off = 0.05 * l * ((rng() % 2) ? 1 : -1);
            // Goes the fraction t along the segment, then off sideways along its unit normal. On
            // (0,0)-(10,0) with t = 0.5 and off = 0.5 this gives (5, 0.5). Keeping t between 0.2
            // and 0.8 leaves the foot point well inside the segment.
            Point3DC q = P(v[i].GetX() + t * dx - off * dy / l, v[i].GetY() + t * dy + off * dx / l);
            GEOSCoordSequence* cs = GEOSCoordSeq_create_r(geos.h, 1, 2);
            GEOSCoordSeq_setX_r(geos.h, cs, 0, q.GetX());
            GEOSCoordSeq_setY_r(geos.h, cs, 0, q.GetY());
            GEOSGeometry* gq = GEOSGeom_createPoint_r(geos.h, cs);
            double dist = 0;
            GEOSDistance_r(geos.h, g, gq, &dist);
            const double proj = GEOSProject_r(geos.h, g, gq);
            GEOSGeom_destroy_r(geos.h, gq);
            double st = 0, of = 0;
            Point3DC foot;
            if (line->GetStationOffset(&q, 2, &foot, 0, &st, &of, nullptr) != S_OK) continue;
            // Only where the nearest point is this segment's inner point.
            if (std::fabs(std::fabs(of) - dist) > 1e-7) continue;
            EXPECT_NEAR(st, proj, 1e-7);
            ++checked;
        }
        GEOSGeom_destroy_r(geos.h, g);
    }
    // Both skips above could hide a broken method, so more than 50 of the 200 points must really
    // have been compared.
    EXPECT_GT(checked, 50);
}

TEST(Polyline, RecordsAndSegmentForms) {
    RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
    StreamC rec(256);
    ASSERT_EQ(line->Save(rec, true, true), S_OK);
    EXPECT_EQ(rec.GetLength(), 30u);
    const uint8_t* b = rec.GetBuffer();
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], 30);
    EXPECT_EQ(b[6 + 6], 4);  // the geometry record's type code
    RefPtrC<Polyline2DC> back(new Polyline2DC());
    rec.Seek(0, 0);
    ASSERT_EQ(back->Load(rec), S_OK);

    RefPtrC<Polyline3DC> line3(new Polyline3DC());
    line3->SetSpatialReference(Proj());
    StreamC rec3(512);
    ASSERT_EQ(line3->Save(rec3, true, true), S_OK);
    ASSERT_EQ(rec3.GetLength(), 90u);
    const uint8_t* c = rec3.GetBuffer();
    // The 90 bytes are checked in steps of 30. The records at 0 and 30 both state 90 and carry
    // code 5; the one at 60 states 30 and carries code 4, as the two-dimensional record above
    // does.
    EXPECT_EQ(c[2], 90);
    EXPECT_EQ(c[6 + 6], 5);
    EXPECT_EQ(c[30 + 2], 90);
    EXPECT_EQ(c[30 + 6 + 6], 5);
    EXPECT_EQ(c[60 + 2], 30);
    EXPECT_EQ(c[60 + 6 + 6], 4);
    RefPtrC<Polyline3DC> back3(new Polyline3DC());
    rec3.Seek(0, 0);
    ASSERT_EQ(back3->Load(rec3), S_OK);
    EXPECT_EQ(rec3.GetPosition(), 90u);

    // Segment forms: p, then each path's record and its part count, sizes and images.
    ASSERT_EQ(line->AppendSegment(Line(P(0, 0), P(1, 0)).Get()), S_OK);
    ASSERT_EQ(line->AppendSegment(Line(P(5, 0), P(6, 0)).Get()), S_OK);
    uint32_t size = 0;
    ASSERT_EQ(line->GetSegmentsSize(&size), S_OK);
    // One byte too few must be noticed before anything is written, so the stream stays empty
    // instead of holding half a form.
    StreamC small(size - 1);
    EXPECT_EQ(line->WriteSegments(small), GMP_E_NOSPACE);
    EXPECT_EQ(small.GetLength(), 0u);
    StreamC out(size);
    ASSERT_EQ(line->WriteSegments(out), S_OK);
    ASSERT_EQ(out.GetLength(), size);
    Bytes f(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    uint32_t v;
    std::memcpy(&v, f.data(), 4);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 10), (Bytes{0x00, 0x01, 0x06, 0, 0, 0}));
    std::memcpy(&v, f.data() + 10, 4);
    EXPECT_EQ(v, 1u);  // one part
    uint32_t partSize;
    std::memcpy(&partSize, f.data() + 14, 4);
    std::memcpy(&v, f.data() + 18, 4);
    EXPECT_EQ(v, 1u);  // the image's item count
    // The first image starts at 18, after the path count at 0, the record at 4, the part count at
    // 10 and the part size at 14. Adding partSize therefore leads straight to the second path's
    // record.
    EXPECT_EQ(Bytes(f.begin() + 18 + partSize, f.begin() + 24 + partSize), (Bytes{0x00, 0x01, 0x06, 0, 0, 0}));
    out.Seek(0, 0);
    RefPtrC<Polyline2DC> read(new Polyline2DC(Proj()));
    ASSERT_EQ(read->ReadSegments(out), S_OK);
    EXPECT_EQ(read->GetPathCount(), 2u);
    EXPECT_EQ(read->GetSegmentCount(), 2u);
    EXPECT_DOUBLE_EQ(read->GetLength(), 2.0);
}

TEST(Polyline, AttachCommitAnd3DRules) {
    RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 4; ++i) line->AppendSegment(Line(P(10 * p + i, p), P(10 * p + i + 1, p)).Get());
    ASSERT_EQ(line->GetPathCount(), 3u);
    RefPtrC<SegmentsPartManagerC> m(new SegmentsPartManagerC());
    m->SetSpatialReference(Proj());
    ASSERT_EQ(line->CommitSegments(m.Get()), S_OK);
    // Three paths give two children, one fewer than the number of paths.
    EXPECT_EQ(m->GetChildCount(), 2u);
    RefPtrC<Polyline2DC> attached(new Polyline2DC(Proj()));
    ASSERT_EQ(attached->AttachSegmentStore(m.Get()), S_OK);
    EXPECT_EQ(attached->GetPathCount(), 3u);
    EXPECT_EQ(attached->GetSegmentCount(), 12u);
    RefPtrC<SegmentC> s;
    // Index 9 passes four segments in each of the first two paths and becomes index 1 in the
    // third, whose lines lie at y = 2.
    ASSERT_EQ(attached->GetSegment(9, s), S_OK);
    EXPECT_EQ(s->GetStartPoint()->GetY(), 2.0);
    EXPECT_EQ(line->AttachSegmentStore(m.Get()), E_FAIL);

    // 3D: translation reaches the second polyline in z only; reflections only.
    RefPtrC<Polyline3DC> l3(new Polyline3DC());
    l3->SetSpatialReference(Proj());
    Point3DC a(Proj()), b(Proj());
    a.SetXYZ(0, 0, 10);
    b.SetXYZ(5, 0, 11);
    ASSERT_EQ(l3->AppendSegment(Line(a, b).Get()), S_OK);
    ASSERT_EQ(l3->GetSecondPolyline()->AppendSegment(Line(a, b).Get()), S_OK);
    ASSERT_EQ(l3->Translate(TranslationC(1, 2, 3)), S_OK);
    ASSERT_EQ(l3->GetSegment(0, s), S_OK);
    EXPECT_EQ(s->GetStartPoint()->GetX(), 1.0);
    EXPECT_EQ(s->GetStartPoint()->GetY(), 2.0);
    EXPECT_EQ(s->GetStartPoint()->GetZ(), 13.0);
    ASSERT_EQ(l3->GetSecondPolyline()->GetSegment(0, s), S_OK);
    // The second polyline keeps x at 0 while its z goes from 10 to 13; the first one moved in all
    // three directions.
    EXPECT_EQ(s->GetStartPoint()->GetX(), 0.0);
    EXPECT_EQ(s->GetStartPoint()->GetZ(), 13.0);
    EXPECT_EQ(l3->Scale(TranslationC(2, 2, 1)), GMP_E_NOTPROJECTED);
    ASSERT_EQ(l3->Scale(TranslationC(-1, 1, 1)), S_OK);
    ASSERT_EQ(l3->GetSegment(0, s), S_OK);
    // The mirror turns x = 1 into -1. Had the refused scaling by 2 changed the points, the result
    // would be -2.
    EXPECT_EQ(s->GetStartPoint()->GetX(), -1.0);
    m->Clear();
    RefPtrC<SegmentsPartManagerC> c;
    for (uint32_t i = 0; i < m->GetChildCount(); ++i)
        if (m->GetChild(i, c) >= 0) c->Clear();
}
