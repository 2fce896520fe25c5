// Segment parts: the stored layout, the edge cases as one table, golden bytes, the repairs
// of internal removals and in-place inserts, a seeded model run over every stored kind
// with overflow parts, and damaged images.
#include <gtest/gtest.h>

#include "GMP_Transform.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../fuzz/segmentsparts_probe.h"
#include "GMP_Bloss.h"
#include "GMP_CircularArc.h"
#include "GMP_Clothoid.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Parabola2.h"
#include "GMP_Parabola3.h"
#include "GMP_SegmentsPart.h"
#include "GMP_SpatialReference.h"

using namespace GMP;
using Bytes = std::vector<uint8_t>;

namespace {

// One shared projected reference is handed to the segments and parts built here, so AddSegment
// sees matching references. EdgeCases gives a line the geographic reference instead and gets
// GMP_E_SRMISMATCH.
RefPtrC<SpatialReferenceC> Proj() { return GetSharedSpatialReference(SpatialReferenceC::PROJECTED); }

// Without a z the point stays two-dimensional: its stored vertex then holds one flag byte and two
// doubles, the 17 bytes that the golden test expects.
Point3DC P(double x, double y, double z = kUndefined) {
    Point3DC p(Proj());
    p.SetXYZ(x, y, z);
    return p;
}

// The segment helpers return a value, so they must use EXPECT: the ASSERT macros need a function
// that returns void. After a failed setup the helper therefore still returns its object and the
// test goes on.
RefPtrC<SegmentC> Line(double x0, double y0, double x1, double y1) {
    RefPtrC<LineC> l(new LineC(Proj()));
    EXPECT_EQ(l->SetPoints(P(x0, y0), P(x1, y1)), S_OK);
    return l;
}

// The radius must be at least half the chord, or no circle passes through both end points. From
// (10, 0) to (20, 0) with radius 5 the arc is exactly a half circle, of length 5 * pi.
RefPtrC<SegmentC> Arc(double x0, double y0, double x1, double y1, double r, uint8_t turn) {
    RefPtrC<CircularArcC> a(new CircularArcC(Proj()));
    EXPECT_EQ(a->SetByRadius(P(x0, y0), P(x1, y1), r, turn), S_OK);
    return a;
}

// Builds a curve whose record size depends on the number of inner points. The model run uses this
// to fill a part quickly. With inner at 0 the curve has only its two end points and AddPoints is
// not called.
RefPtrC<SegmentC> Curve(double x0, double y0, double x1, double y1, uint32_t inner) {
    RefPtrC<MultipointCurveC> m(new MultipointCurveC(Proj()));
    m->SetStartPoint(P(x0, y0));
    m->SetEndPoint(P(x1, y1));
    std::vector<Point3DC> pts;
    for (uint32_t i = 1; i <= inner; ++i) {
        // Dividing by inner + 1 keeps t strictly between 0 and 1, so the end points are not
        // repeated as inner ones. With 4 inner points t runs through 0.2, 0.4, 0.6 and 0.8.
        const double t = double(i) / (inner + 1);
        pts.push_back(P(x0 + t * (x1 - x0) + std::sin(7.0 * t), y0 + t * (y1 - y0) + std::cos(5.0 * t)));
    }
    if (inner) {
        EXPECT_EQ(m->AddPoints(inner, pts.data()), S_OK);
    }
    return m;
}

// The grades are given as angles, here the slopes -1% and +3%. The stored length is the horizontal
// distance x1 - x0, so callers pass an end point to the right of the start.
RefPtrC<SegmentC> Parabola(double x0, double y0, double x1, double y1) {
    RefPtrC<Parabola2C> q(new Parabola2C(Proj()));
    q->SetStartPoint(P(x0, y0));
    q->SetEndPoint(P(x1, y1));
    q->SetGradeAngles(std::atan(-0.01), std::atan(0.03));
    q->SetStoredLength(x1 - x0);
    return q;
}

// Gives the bytes of one vertex as the part is expected to store them. It saves a copy, because
// the argument is const and Save is called on a modifiable object.
Bytes VertexBytes(const Point3DC& p) {
    Point3DC c(p);
    StreamC s(64);
    EXPECT_EQ(static_cast<VertexC&>(c).Save(s, false), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// Gives the bytes that lie between two vertices in the data area. The segment is cloned first, so
// saving cannot change the object under test. The save flags must stay as they are, since the
// golden test compares these bytes with the part's own.
Bytes RecordBytes(const SegmentC& seg) {
    RefPtrC<SegmentC> c(seg.Clone());
    StreamC s(40000);
    EXPECT_EQ(c->Save(s, true, false), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// Reads the whole part from its start. This moves the part's position, so a test that depends on
// the position has to seek again after calling it.
Bytes Image(SegmentsPartC& part) {
    Bytes b(part.GetLength());
    EXPECT_NE(part.Seek(0, 0), nullptr);
    if (!b.empty()) {
        EXPECT_EQ(part.Read(b.data(), uint32_t(b.size())), S_OK);
    }
    return b;
}

// Copying with memcpy allows offsets that are not aligned, which the 13-byte items bring about:
// the length of the first item starts at byte 61. The caller must keep offset and width inside the
// buffer.
uint32_t U32(const Bytes& b, size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}
double F64(const Bytes& b, size_t o) {
    double v;
    std::memcpy(&v, b.data() + o, 8);
    return v;
}

// Compares x and y bit for bit in value, without a tolerance, and ignores z. End points are
// expected to come back from storage unrounded.
bool SamePoint(const Point3DC& a, const Point3DC& b) {
    return a.GetX() == b.GetX() && a.GetY() == b.GetY();
}

// Every invariant of a part: items, chain, total, envelope.
void CheckPart(SegmentsPartC& part, const std::vector<RefPtrC<SegmentC>>* pModel = nullptr) {
    // Rebuilds each segment through CreateSegment and checks it against its item, its predecessor,
    // the envelope and, if given, the model. An ASSERT that fails here leaves only this function,
    // so a caller that loops has to ask HasFatalFailure itself.
    const uint32_t n = part.GetItemCount();
    if (pModel) {
        ASSERT_EQ(n, pModel->size());
    }
    double sum = 0.0;
    EnvelopeC env;
    const bool hasEnv = part.GetEnvelope(env) >= 0;
    ASSERT_EQ(hasEnv, n > 0);
    RefPtrC<SegmentC> prev;
    for (uint32_t i = 0; i < n; ++i) {
        // The segment methods take indexes that count from the part's first index, not from 0. In
        // a part that starts at 100 the second segment is 101.
        const uint32_t g = part.GetFirstIndex() + i;
        RefPtrC<SegmentC> s;
        ASSERT_EQ(part.CreateSegment(g, s), S_OK) << i;
        SegmentsPartItemT item;
        ASSERT_EQ(part.GetItem(g, item), S_OK);
        EXPECT_EQ(item.ucType, s->GetType());
        // The tolerance is relative for long segments and absolute below length 1: a length of 200
        // may differ by 2e-7, a length of 0.01 by 1e-9.
        EXPECT_NEAR(item.dLength, s->GetLength(), 1e-9 * std::max(1.0, s->GetLength()));
        sum += item.dLength;
        if (prev) {
            // Equality can be exact because neighbours share one stored vertex: the end of one
            // segment and the start of the next are read from the same bytes.
            EXPECT_TRUE(*prev->GetEndPoint() == *s->GetStartPoint()) << "chain at " << i;
        }
        if (pModel) {
            const SegmentC& m = *(*pModel)[i];
            EXPECT_EQ(s->GetType(), m.GetType()) << i;
            EXPECT_TRUE(SamePoint(*s->GetStartPoint(), *m.GetStartPoint())) << i;
            EXPECT_TRUE(SamePoint(*s->GetEndPoint(), *m.GetEndPoint())) << i;
            EXPECT_NEAR(s->GetLength(), m.GetLength(), 1e-9 * std::max(1.0, m.GetLength())) << i;
        }
        EnvelopeC se;
        // The envelope only has to contain each segment's box, not fit it tightly, because
        // in-place edits may leave it wider than needed. The model run checks tightness
        // separately, after RebuildEnvelope.
        if (s->GetEnvelope(se) >= 0 && se.HasXYBox()) {
            EXPECT_LE(env.GetMinX(), se.GetMinX() + 1e-9);
            EXPECT_LE(env.GetMinY(), se.GetMinY() + 1e-9);
            EXPECT_GE(env.GetMaxX(), se.GetMaxX() - 1e-9);
            EXPECT_GE(env.GetMaxY(), se.GetMaxY() - 1e-9);
        }
        prev = s;
    }
    EXPECT_NEAR(part.GetTotalLength(), sum, 1e-9 * std::max(1.0, sum));
    const Bytes img = Image(part);
    EXPECT_EQ(U32(img, 0), n);
    EXPECT_LE(part.GetLength(), part.GetMaxSize());
}

}  // namespace

// The steps build on each other: part keeps its two lines up to the seek and read checks, and p3
// is filled, thinned out and emptied in turn. A step that is moved or dropped changes the sizes
// and indexes expected after it.
TEST(SegmentsPart, EdgeCases) {
    // A new part.
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    // The fixed header takes 56 bytes: the count at 0, the size of the last vertex at 4, the total
    // length at 8 and four bounds from 16 to 47. The golden test expects zeros in the remaining
    // eight bytes.
    EXPECT_EQ(part.GetLength(), 56u);
    EXPECT_EQ(part.GetItemCount(), 0u);
    EXPECT_EQ(part.GetTotalLength(), 0.0);
    Bytes img = Image(part);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(F64(img, 16 + 8 * i)));
    EnvelopeC env;
    EXPECT_EQ(part.GetEnvelope(env), E_FAIL);

    // One line: V0, record, V1.
    RefPtrC<SegmentC> l = Line(0, 0, 3, 4);
    ASSERT_EQ(part.AddSegment(*l), S_OK);
    const Bytes v0 = VertexBytes(P(0, 0)), v1 = VertexBytes(P(3, 4)), rec = RecordBytes(*l);
    // Each item takes 13 bytes: four for the offset, one for the type and eight for the length.
    // Behind the header and the items come the start vertex, the record and the end vertex.
    EXPECT_EQ(part.GetLength(), 56 + 13 + v0.size() + rec.size() + v1.size());
    SegmentsPartItemT item;
    ASSERT_EQ(part.GetItem(0, item), S_OK);
    EXPECT_EQ(item.ulOffset, 0u);
    EXPECT_EQ(item.ucType, GMP_LINE);
    EXPECT_EQ(item.dLength, 5.0);
    img = Image(part);
    EXPECT_EQ(U32(img, 4), v1.size());

    // A second segment starts at the first one's end whatever start it was given.
    ASSERT_EQ(part.AddSegment(*Line(100, 100, 6, 8)), S_OK);
    ASSERT_EQ(part.GetItem(1, item), S_OK);
    // Offsets count from the start of the data area, behind the items, and point at a segment's
    // start vertex. The second one is therefore the size of the first vertex plus the first
    // record, and the shared vertex is not stored twice.
    EXPECT_EQ(item.ulOffset, v0.size() + rec.size());
    RefPtrC<SegmentC> s;
    ASSERT_EQ(part.CreateSegment(1, s), S_OK);
    EXPECT_TRUE(SamePoint(*s->GetStartPoint(), P(3, 4)));
    // From its own start (100, 100) the line would be about 131.5 long. From (3, 4) to (6, 8) it
    // is 5, so the length was worked out after the start had been replaced.
    EXPECT_DOUBLE_EQ(s->GetLength(), 5.0);
    CheckPart(part);

    // Type and reference refusals.
    RefPtrC<LineC> other(new LineC(GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC)));
    Point3DC g0(other->GetSpatialReferenceRef()), g1(other->GetSpatialReferenceRef());
    g0.SetXYZ(0, 0, kUndefined);
    g1.SetXYZ(1, 1, kUndefined);
    other->SetPoints(g0, g1);
    EXPECT_EQ(part.AddSegment(*other), GMP_E_SRMISMATCH);

    // An item byte of 7 and of 20: CreateSegment refuses 7, Write refuses 20.
    img = Image(part);
    Bytes bad = img;
    // Byte 60 is the type of the first item, right behind its four offset bytes. Write returns
    // E_INVALIDARG for 7 and for 20 alike, and each attempt seeks to 0 first so that it is taken
    // as a whole image.
    bad[56 + 4] = 7;
    SegmentsPartC p2;
    p2.SetSpatialReference(Proj());
    p2.Seek(0, 0);
    EXPECT_EQ(p2.Write(bad.data(), uint32_t(bad.size())), E_INVALIDARG);
    bad[56 + 4] = 20;
    p2.Seek(0, 0);
    EXPECT_EQ(p2.Write(bad.data(), uint32_t(bad.size())), E_INVALIDARG);

    // First index 100 with 3 items.
    SegmentsPartC p3;
    p3.SetSpatialReference(Proj());
    p3.SetFirstIndex(100);
    // An empty part reports its first index as its last one, so GetLastIndex cannot tell whether
    // anything is stored. GetItemCount can.
    EXPECT_EQ(p3.GetLastIndex(), 100u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(p3.AddSegment(*Line(i, 0, i + 1, 0)), S_OK);
    EXPECT_EQ(p3.CreateSegment(99, s), E_FAIL);
    EXPECT_EQ(p3.CreateSegment(103, s), E_FAIL);
    EXPECT_EQ(p3.GetLastIndex(), 102u);

    // Removing the middle one of three: the third starts at the first one's end.
    const uint32_t off2 = [&] {
        SegmentsPartItemT it;
        p3.GetItem(102, it);
        return it.ulOffset;
    }();
    // The former segment 102 moves down to index 101 and now runs from (1, 0) to (3, 0). Its
    // offset shrinks because the removed record is cut out of the data area.
    ASSERT_EQ(p3.RemoveSegments(101, 1), S_OK);
    ASSERT_EQ(p3.CreateSegment(101, s), S_OK);
    EXPECT_TRUE(SamePoint(*s->GetStartPoint(), P(1, 0)));
    ASSERT_EQ(p3.GetItem(101, item), S_OK);
    EXPECT_LT(item.ulOffset, off2);
    CheckPart(p3);

    // Removing every segment clears the part with its id and first index.
    p3.SetDataObjectId(9);
    // Emptying a part by RemoveSegments also resets its id and first index to 0. ReplaceSegment
    // must not do so, even when it replaces the only segment; ReplaceKeepsIdAndFirstIndex covers
    // that.
    ASSERT_EQ(p3.RemoveSegments(100, 2), S_OK);
    EXPECT_EQ(p3.GetItemCount(), 0u);
    EXPECT_EQ(p3.GetFirstIndex(), 0u);
    EXPECT_EQ(p3.GetDataObjectId(), 0u);
    EXPECT_EQ(p3.RemoveSegments(0, 1), E_INVALIDARG);

    // Seeks.
    EXPECT_EQ(part.Seek(int32_t(part.GetLength()), 0), nullptr);
    EXPECT_NE(part.Seek(0, 0), nullptr);
    ASSERT_NE(part.Seek(10, 0), nullptr);
    // From position 10 a step of -5 is refused, while a step of -10, back to 0, is accepted. The
    // position is set to 10 again between the two, so the second result does not depend on where
    // the refused seek left it.
    EXPECT_EQ(part.Seek(-5, 1), nullptr);
    ASSERT_NE(part.Seek(10, 0), nullptr);
    EXPECT_NE(part.Seek(-10, 1), nullptr);
    EXPECT_NE(part.Seek(-1, 2), nullptr);  // logged, and goes on
    EXPECT_EQ(part.Seek(1, 2), nullptr);
    // A read starting in the header must take at least what is left of it.
    ASSERT_NE(part.Seek(50, 0), nullptr);
    uint8_t buf[64];
    // With two items, header and item table end at byte 82. From position 50 there are 32 bytes
    // left of them, so a read of 10 is too short.
    EXPECT_EQ(part.Read(buf, 10), E_FAIL);
    Bytes whole = Image(part);
    EXPECT_EQ(part.InsertWrite(buf, 1, p2), E_NOTIMPL);
    EXPECT_EQ(part.RemoveBytes(1), E_NOTIMPL);
    EXPECT_EQ(part.Translate(TranslationC()), E_NOTIMPL);

    // An image whose header and items take 15,000 bytes or more is refused.
    Bytes big(15002, 0);
    // The count comes out as 14944 / 13 + 1 = 1150, and 1150 items with the header take 15,006
    // bytes. One item fewer would take 14,993 and stay below the limit.
    const uint32_t m = (15000 - 56) / 13 + 1;
    std::memcpy(big.data(), &m, 4);
    p2.Seek(0, 0);
    EXPECT_EQ(p2.Write(big.data(), uint32_t(big.size())), E_INVALIDARG);

    // A full part answers GMP_E_NOSPACE and stays unchanged.
    SegmentsPartC small(200);
    small.SetSpatialReference(Proj());
    ASSERT_EQ(small.AddSegment(*Line(0, 0, 1, 0)), S_OK);
    uint32_t added = 1;
    StatusT hr;
    while ((hr = small.AddSegment(*Line(0, 0, 1, added))) == S_OK) ++added;
    EXPECT_EQ(hr, GMP_E_NOSPACE);
    // The image is taken after the first refusal and compared after a second one. It covers the
    // count, the total and the item table, so a refused append may not have touched any of them.
    const Bytes before = Image(small);
    EXPECT_EQ(small.AddSegment(*Line(0, 0, 2, 2)), GMP_E_NOSPACE);
    EXPECT_EQ(Image(small), before);
}

// Puts the expected image together by hand from the header fields, the item table and separately
// saved vertices and records, and then compares it with what the part wrote.
TEST(SegmentsPart, GoldenLineAndArc) {
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    RefPtrC<SegmentC> l = Line(0, 0, 10, 0);
    RefPtrC<SegmentC> a = Arc(10, 0, 20, 0, 5, 1);
    ASSERT_EQ(part.AddSegment(*l), S_OK);
    ASSERT_EQ(part.AddSegment(*a), S_OK);
    const Bytes v0 = VertexBytes(P(0, 0)), v1 = VertexBytes(P(10, 0)), v2 = VertexBytes(P(20, 0));
    const Bytes rl = RecordBytes(*l), ra = RecordBytes(*a);
    // Vertex: flag 1 (x and y present), then x and y.
    EXPECT_EQ(v0.size(), 17u);
    EXPECT_EQ(v0[0], 0x01);
    Bytes want(56 + 26, 0);
    const uint32_t n = 2, last = uint32_t(v2.size());
    const double total = 10.0 + 5.0 * M_PI;
    std::memcpy(want.data(), &n, 4);
    std::memcpy(want.data() + 4, &last, 4);
    std::memcpy(want.data() + 8, &total, 8);
    // The bounds are stored as min x, min y, max x, max y. Which side the arc bulges to is not
    // fixed here, so these 32 bytes are blanked on both sides before the comparison and checked by
    // value afterwards.
    const double bounds[4] = {0.0, -5.0, 20.0, 0.0};
    const Bytes img = Image(part);
    std::memcpy(want.data() + 16, bounds, 32);
    const uint32_t o0 = 0, o1 = uint32_t(v0.size() + rl.size());
    // The arc's length is taken from the image, since a computed length need not match 5 * pi in
    // its last bit. Its value is checked with a tolerance instead.
    const double len0 = 10.0, len1 = F64(img, 56 + 13 + 5);
    want[56 + 4] = 8;
    std::memcpy(want.data() + 56, &o0, 4);
    std::memcpy(want.data() + 56 + 5, &len0, 8);
    want[56 + 13 + 4] = 9;
    std::memcpy(want.data() + 56 + 13, &o1, 4);
    std::memcpy(want.data() + 56 + 13 + 5, &len1, 8);
    EXPECT_NEAR(len1, 5.0 * M_PI, 1e-12);
    // Two segments need three vertices: v1 lies between the records and serves as the line's end
    // and the arc's start.
    for (const Bytes* b : {&v0, &rl, &v1, &ra, &v2}) want.insert(want.end(), b->begin(), b->end());
    ASSERT_EQ(img.size(), want.size());
    // The turn flag decides the side: compare all but the envelope's y bounds first.
    Bytes a1 = img, b1 = want;
    std::memset(a1.data() + 16, 0, 32);
    std::memset(b1.data() + 16, 0, 32);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(F64(img, 16), 0.0);
    EXPECT_EQ(F64(img, 32), 20.0);
    EXPECT_NEAR(std::fabs(F64(img, 24) + F64(img, 40)), 5.0, 1e-9);  // one side reaches 5 out
    EXPECT_NEAR(F64(img, 8), total, 1e-12);

    // The image reads back into a fresh part, byte for byte.
    SegmentsPartC copy;
    copy.SetSpatialReference(Proj());
    copy.Seek(0, 0);
    ASSERT_EQ(copy.Write(img.data(), uint32_t(img.size())), S_OK);
    EXPECT_EQ(Image(copy), img);
    CheckPart(copy);
    SegmentsPartC assigned;
    assigned = copy;
    EXPECT_EQ(Image(assigned), img);
}

// The factory rebuilds every stored kind between two lines: type, end points, length.
TEST(SegmentsPart, FactoryRebuildsEveryKind) {
    std::vector<RefPtrC<SegmentC>> kinds = {Line(0, 0, 10, 2), Arc(0, 0, 20, 0, 15, 1),
                                            Curve(0, 0, 30, 5, 6), Parabola(0, 0, 100, 1)};
    {
        RefPtrC<ClothoidC> c(new ClothoidC(Proj()));
        ASSERT_GE(c->Define(P(0, 0), P(99.9, -6.6), kUndefined, 250, 100, true, kUndefined), 0);
        kinds.push_back(c);
        RefPtrC<BlossC> b(new BlossC(Proj()));
        double x = 0, y = 0;
        // The end point comes from the Bloss series with the same 60 and 200 that are passed to
        // Define, so the end point and the parameters agree. The negative y puts the curve on the
        // side that Define is asked for.
        BlossC::EvaluateSeries(60, 60, 0.0, 200, &x, &y, nullptr, nullptr);
        ASSERT_GE(b->Define(P(0, 0), P(x, -y), kUndefined, 200, 60, true, kUndefined), 0);
        kinds.push_back(b);
        RefPtrC<Parabola3C> q(new Parabola3C(Proj()));
        double a = 0;
        // Yields x and the factor a of the cubic, so the end point (x, -a * x^3) lies on the curve
        // that Define has to build.
        SolveCubicTransition(500, 100, &x, &a, 1e-8);
        ASSERT_GE(q->Define(P(0, 0), P(x, -a * x * x * x), kUndefined, 500, 100, true, 0.01), 0);
        kinds.push_back(q);
    }
    // Each kind starts at (0, 0), where the line before it ends, so the append does not move its
    // start. Index 1 is then the kind under test, with both of its vertices shared with a
    // neighbour.
    for (const RefPtrC<SegmentC>& k : kinds) {
        SCOPED_TRACE(k->GetType());
        SegmentsPartC part;
        part.SetSpatialReference(Proj());
        ASSERT_EQ(part.AddSegment(*Line(-10, 0, 0, 0)), S_OK);
        ASSERT_EQ(part.AddSegment(*k), S_OK);
        const Point3DC e = *k->GetEndPoint();
        ASSERT_EQ(part.AddSegment(*Line(e.GetX(), e.GetY(), e.GetX() + 5, e.GetY())), S_OK);
        // Through an image, as a data object would hold it.
        const Bytes img = Image(part);
        SegmentsPartC back;
        back.SetSpatialReference(Proj());
        back.Seek(0, 0);
        ASSERT_EQ(back.Write(img.data(), uint32_t(img.size())), S_OK);
        RefPtrC<SegmentC> r;
        ASSERT_EQ(back.CreateSegment(1, r), S_OK);
        EXPECT_EQ(r->GetType(), k->GetType());
        EXPECT_TRUE(*r->GetStartPoint() == *k->GetStartPoint());
        EXPECT_TRUE(*r->GetEndPoint() == *k->GetEndPoint());
        EXPECT_NEAR(r->GetLength(), k->GetLength(), 1e-9 * k->GetLength());
        CheckPart(back);
    }
}

// Replacing the only segment of a stored part with first index 100 keeps its id and
// first index: the inner removal empties the part but must not reset its place.
TEST(SegmentsPart, ReplaceKeepsIdAndFirstIndex) {
    SegmentsPartC part, overflow;
    part.SetSpatialReference(Proj());
    part.SetFirstIndex(100);
    ASSERT_EQ(part.AddSegment(*Line(0, 0, 1, 0)), S_OK);
    part.SetDataObjectId(42);
    // Starts out true, so the check below shows that ReplaceSegment sets the flag itself and does
    // not merely leave it alone.
    bool moved = true;
    ASSERT_EQ(part.ReplaceSegment(100, *Arc(0, 0, 2, 0, 1, 0), overflow, moved), S_OK);
    EXPECT_FALSE(moved);
    EXPECT_EQ(part.GetDataObjectId(), 42u);
    EXPECT_EQ(part.GetFirstIndex(), 100u);
    EXPECT_EQ(part.GetItemCount(), 1u);
    RefPtrC<SegmentC> s;
    ASSERT_EQ(part.CreateSegment(100, s), S_OK);
    EXPECT_EQ(s->GetType(), GMP_CIRCULARARC);
    CheckPart(part);
}

// Inserting before an arc moves the arc's start; its record (centre) changes while its
// size stays. The part must equal one built by appending the same chain: no stale bytes.
TEST(SegmentsPart, InsertRewritesFollowingRecord) {
    SegmentsPartC part, overflow;
    part.SetSpatialReference(Proj());
    ASSERT_EQ(part.AddSegment(*Line(0, 0, 10, 0)), S_OK);
    // The radius of 50 leaves room for the moved start. The chord shrinks from 20 to about 18.2,
    // from (12, 3) to (30, 0), far below the diameter of 100, so the arc can still be worked out.
    ASSERT_EQ(part.AddSegment(*Arc(10, 0, 30, 0, 50, 1)), S_OK);
    bool moved = false;
    ASSERT_EQ(part.InsertSegment(*Line(0, 0, 12, 3), 1, overflow, moved), S_OK);
    EXPECT_FALSE(moved);
    CheckPart(part);
    SegmentsPartC fresh;
    fresh.SetSpatialReference(Proj());
    for (uint32_t i = 0; i < part.GetItemCount(); ++i) {
        RefPtrC<SegmentC> s;
        ASSERT_EQ(part.CreateSegment(i, s), S_OK);
        ASSERT_EQ(fresh.AddSegment(*s), S_OK);
    }
    Bytes a = Image(part), b = Image(fresh);
    ASSERT_EQ(a.size(), b.size());
    std::memset(a.data() + 16, 0, 32);  // the in-place envelope may be wider
    std::memset(b.data() + 16, 0, 32);
    EXPECT_EQ(a, b);
}

namespace {

// The model: the chain as segment objects with the geometry the part must give back.
struct ModelC {
    std::vector<RefPtrC<SegmentC>> segs;

    // Returns a changed clone, so segments held elsewhere keep their geometry. The point takes
    // over the clone's reference before it is set. An arc is recalculated at once, so its length
    // already belongs to the new start when it is compared.
    static RefPtrC<SegmentC> WithStart(const RefPtrC<SegmentC>& s, const Point3DC& p) {
        RefPtrC<SegmentC> c(s->Clone());
        Point3DC q(p);
        q.SetSpatialReference(c->GetSpatialReferenceRef());
        EXPECT_GE(c->SetStartPoint(q), 0);
        if (auto* a = dynamic_cast<CircularArcC*>(c.Get())) {
            EXPECT_GE(a->EnsureCalculated(), 0);
        }
        return c;
    }
    void Add(const RefPtrC<SegmentC>& s) {
        segs.push_back(segs.empty() ? RefPtrC<SegmentC>(s->Clone())
                                    : WithStart(s, *segs.back()->GetEndPoint()));
    }
    // Needs an existing segment at k, because the follower is given the new segment's end as its
    // start; appending goes through Add. At k = 0 the new segment keeps its own start.
    void Insert(size_t k, const RefPtrC<SegmentC>& s) {
        RefPtrC<SegmentC> n = k > 0 ? WithStart(s, *segs[k - 1]->GetEndPoint()) : RefPtrC<SegmentC>(s->Clone());
        segs[k] = WithStart(segs[k], *n->GetEndPoint());
        segs.insert(segs.begin() + k, n);
    }
    // The first segment behind the gap takes the start of the first removed one. This has to
    // happen before the erase, while segs[f] still exists. Taking 1-2 out of 0-1, 1-2, 2-3 leaves
    // 0-1 and 1-3.
    void Remove(size_t f, size_t c) {
        if (f + c < segs.size()) segs[f + c] = WithStart(segs[f + c], *segs[f]->GetStartPoint());
        segs.erase(segs.begin() + f, segs.begin() + f + c);
    }
};

RefPtrC<SegmentC> RandomSegment(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-50, 50);
    // Coordinates stay within 50 of the origin, so a chord is at most about 141 long. Arc radii of
    // 1000 and more therefore still fit after a start point has moved.
    const double x0 = u(rng), y0 = u(rng), x1 = u(rng), y1 = u(rng);
    switch (rng() % 3) {
        case 0: return Line(x0, y0, x1, y1);
        // A large radius: moved start points stay within reach of the circle.
        case 1: return Arc(x0, y0, x1, y1, 1000.0 + rng() % 100, uint8_t(rng() % 2));
        default: return Curve(x0, y0, x1, y1, 1 + rng() % 250);
    }
}

}  // namespace

TEST(SegmentsPart, SeededModelRunWithOverflow) {
    std::mt19937 rng(4242);
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    ModelC model;
    std::vector<Bytes> overflows;  // images of the parts that overflowed, newest last
    size_t steps = 0, moves = 0, maxLength = 0;
    for (int it = 0; it < 400; ++it) {
        const uint32_t n = part.GetItemCount();
        // An empty part can only be appended to. Otherwise 0 appends, 1 inserts, 2 removes and 3
        // replaces.
        const int op = n == 0 ? 0 : int(rng() % 4);
        RefPtrC<SegmentC> s = RandomSegment(rng);
        SegmentsPartC over;
        over.SetSpatialReference(Proj());
        bool moved = false;
        if (op == 0) {
            const StatusT hr = part.AddSegment(*s);
            if (hr == GMP_E_NOSPACE) {
                // The path would store this part and start a new one: keep the image.
                overflows.push_back(Image(part));
                part.Clear();
                model.segs.clear();
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            model.Add(s);
        } else if (op == 1) {
            const uint32_t k = uint32_t(rng() % n);
            ASSERT_EQ(part.InsertSegment(*s, k, over, moved), S_OK);
            model.Insert(k, s);
        } else if (op == 2) {
            const uint32_t f = uint32_t(rng() % n);
            // Removes one to three segments but not more than there are from f on: with n = 5 and
            // f = 4 the count can only be 1.
            const uint32_t c = 1 + uint32_t(rng() % std::min<uint32_t>(3, n - f));
            ASSERT_EQ(part.RemoveSegments(f, c), S_OK);
            model.Remove(f, c);
        } else {
            const uint32_t k = uint32_t(rng() % n);
            ASSERT_EQ(part.ReplaceSegment(k, *s, over, moved), S_OK);
            // A replacement is a removal followed by an insertion in the model. If k was the last
            // index there is no follower left to insert before, so the segment is appended.
            model.Remove(k, 1);
            if (k < model.segs.size())
                model.Insert(k, s);
            else
                model.Add(s);
        }
        if (moved) {
            ++moves;
            // The part keeps the head of the chain, the overflow part the rest, in order.
            ModelC tail;
            // The model still holds the whole chain at this point. If the part kept 4 of 7
            // segments, the last 3 go into the tail, which must be copied before the model is cut
            // to 4.
            tail.segs.assign(model.segs.begin() + part.GetItemCount(), model.segs.end());
            model.segs.resize(part.GetItemCount());
            CheckPart(over, &tail.segs);
            overflows.push_back(Image(over));
        }
        ++steps;
        maxLength = std::max<size_t>(maxLength, part.GetLength());
        CheckPart(part, &model.segs);
        if (HasFatalFailure()) return;
        // After a rebuild the envelope is exactly the union.
        if (it % 25 == 0 && part.GetItemCount()) {
            EnvelopeC before, after, uni;
            part.GetEnvelope(before);
            ASSERT_EQ(part.RebuildEnvelope(), S_OK);
            part.GetEnvelope(after);
            for (uint32_t i = 0; i < part.GetItemCount(); ++i) {
                RefPtrC<SegmentC> x;
                part.CreateSegment(i, x);
                EnvelopeC e;
                x->GetEnvelope(e);
                if (uni.IsEmpty()) uni = e; else uni.Merge(e);
            }
            EXPECT_DOUBLE_EQ(after.GetMinX(), uni.GetMinX());
            EXPECT_DOUBLE_EQ(after.GetMaxY(), uni.GetMaxY());
        }
    }
    // Without these two checks the run could pass without ever splitting a part or coming near to
    // filling one.
    EXPECT_GT(moves, 0u);
    EXPECT_GT(maxLength, 25000u);
    // Every collected part reads back and keeps its invariants.
    for (const Bytes& img : overflows) {
        SegmentsPartC p;
        p.SetSpatialReference(Proj());
        p.Seek(0, 0);
        ASSERT_EQ(p.Write(img.data(), uint32_t(img.size())), S_OK);
        CheckPart(p);
    }
    // A parabola is stored and rebuilt too.
    SegmentsPartC q;
    q.SetSpatialReference(Proj());
    ASSERT_EQ(q.AddSegment(*Parabola(0, 100, 100, 101)), S_OK);
    ASSERT_EQ(q.AddSegment(*Line(100, 101, 120, 101)), S_OK);
    RefPtrC<SegmentC> r;
    ASSERT_EQ(q.CreateSegment(0, r), S_OK);
    EXPECT_EQ(r->GetType(), GMP_PARABOLA2);
    EXPECT_NEAR(r->GetLength(), Parabola(0, 100, 100, 101)->GetLength(), 1e-9);
}

// Damaged images: every result is a status; refused images leave no half state.
TEST(SegmentsPart, MutatedImagesAreStatusCodes) {
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    ASSERT_EQ(part.AddSegment(*Line(0, 0, 10, 0)), S_OK);
    ASSERT_EQ(part.AddSegment(*Arc(10, 0, 20, 0, 5, 1)), S_OK);
    ASSERT_EQ(part.AddSegment(*Curve(20, 0, 30, 5, 4)), S_OK);
    ASSERT_EQ(part.AddSegment(*Parabola(30, 5, 60, 6)), S_OK);
    const Bytes seed = Image(part);
    // Specific refusals: offsets that do not ascend, lie beyond the data, a count whose
    // items are not in the image.
    {
        Bytes b = seed;
        // Gives the second item the first one's offset, 0. Equal offsets do not count as
        // ascending.
        std::memcpy(b.data() + 56 + 13, b.data() + 56, 4);
        SegmentsPartC p;
        p.Seek(0, 0);
        EXPECT_EQ(p.Write(b.data(), uint32_t(b.size())), E_INVALIDARG);
        b = seed;
        // Offsets count from behind the header and the four items, so the size of the whole image
        // always lies beyond the data.
        const uint32_t far = uint32_t(seed.size());
        std::memcpy(b.data() + 56 + 13 * 3, &far, 4);
        p.Seek(0, 0);
        EXPECT_EQ(p.Write(b.data(), uint32_t(b.size())), E_INVALIDARG);
        b = seed;
        // In 32-bit arithmetic 0xFFFFFFFF * 13 + 56 wraps to 43, which is smaller than the image,
        // so a wrapped sum would let this count pass.
        const uint32_t many = 0xFFFFFFFFu;
        std::memcpy(b.data(), &many, 4);
        p.Seek(0, 0);
        EXPECT_EQ(p.Write(b.data(), uint32_t(b.size())), E_INVALIDARG);
        EXPECT_EQ(p.GetItemCount(), 0u);
    }
    std::mt19937 rng(99);
    for (int it = 0; it < 3000; ++it) {
        Bytes m = seed;
        const int edits = 1 + int(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 4) {
                case 0: m[rng() % m.size()] = uint8_t(rng()); break;
                // Cuts the image to between 4 bytes and its present size. Since no edit leaves
                // fewer than 4 bytes, m.size() - 3 stays at least 1 and the four-byte overwrite
                // below stays inside the buffer.
                case 1: m.resize(4 + rng() % (m.size() - 3)); break;
                case 2: {
                    const uint32_t v[] = {0, 1, 3, 56, 0x7FFFFFFF, 0xFFFFFFFF, 29999, 30000};
                    std::memcpy(m.data() + rng() % (m.size() - 3), &v[rng() % 8], 4);
                    break;
                }
                default: m.insert(m.begin() + rng() % m.size(), uint8_t(rng()));
            }
        }
        m.insert(m.begin(), 0);
        Probe::ProbeSegmentsPartBytes(m.data(), m.size());
    }
    Bytes s0 = seed;
    s0.insert(s0.begin(), 0);
    Probe::ProbeSegmentsPartBytes(s0.data(), s0.size());
    // These references are shared and outlive the test. Their kinds are set to fixed values here
    // so that a change made during the run does not reach tests that come later.
    GetSharedSpatialReference(0)->SetCRS({3, 1, 2});
    GetSharedSpatialReference(1)->SetCRS({2, 0, 1});
    GetSharedSpatialReference(2)->SetCRS({3, 1, 2});
}
