// Stored records byte for byte: spatial reference, geometry record, points with every
// vertex flag, envelopes and collections; load errors, in-place rewrites and a bounded
// mutation run over the loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Point.h"

using namespace GMP;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Saved(PersistStreamC& o) {
    StreamC s(100000);
    EXPECT_EQ(o.Save(s, true, true), S_OK);
    EXPECT_EQ(s.GetPosition(), s.GetLength());
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// IEEE binary64 little-endian images of the doubles used below.
const Bytes k1_0 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
const Bytes k2_0 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
const Bytes k3_0 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40};
const Bytes kMinus0_5 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xBF};

// Spatial-reference record of the default unknown system (kinds 3, 1, 2).
const Bytes kSrUnknown = {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01,
                          0x0F, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
// Geometry record of a point under the unknown system: header 24, type 1, kind 0.
const Bytes kGeomPoint = Cat({{0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, kSrUnknown});

Bytes PointHeader(uint8_t ucSize) { return {0x00, 0x01, ucSize, 0x00, 0x00, 0x00}; }

}  // namespace

TEST(Records, SpatialReferenceRecords) {
    UnknownCoordinateSystemC u;
    EXPECT_EQ(Saved(u), kSrUnknown);
    GeographicCoordinateSystemC g;
    const Bytes geo = {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01,
                       0x0F, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
    EXPECT_EQ(Saved(g), geo);
    ProjectedCoordinateSystemC p;
    StreamC s(100);
    ASSERT_EQ(s.Write(geo.data(), 15), S_OK);
    ASSERT_NE(s.Seek(0, 0), nullptr);
    ASSERT_EQ(p.Load(s), S_OK);
    EXPECT_EQ(p.GetSystemKind(), 2u);  // loaded kinds are not validated
    EXPECT_EQ(p.GetHeightKind(), 1u);
    EXPECT_EQ(s.GetPosition(), 15u);
}

TEST(Records, PointRecordsByVertexFlags) {
    struct {
        Point3DC p;
        Bytes vertex;
    } cases[] = {
        {Point3DC(1.0, 2.0, kUndefined), Cat({{0x01}, k1_0, k2_0})},
        {Point3DC(kUndefined, kUndefined, 3.0), Cat({{0x02}, k3_0})},
        {Point3DC(1.0, kUndefined, 3.0), Cat({{0x02}, k3_0})},  // x without y: no x, y
        {Point3DC(), {0x04, 0x07, 0x00, 0x00, 0x00}},
        {Point3DC(1.0, 2.0, 3.0), Cat({{0x07}, k1_0, k2_0, k3_0, {0x2A, 0x01, 0x00, 0x00}})},
    };
    cases[3].p.SetId(7);
    cases[4].p.SetId(0x12A);
    for (auto& c : cases) {
        const Bytes want = Cat({PointHeader(static_cast<uint8_t>(30 + c.vertex.size())),
                                kGeomPoint, c.vertex});
        EXPECT_EQ(c.p.GetSizeMax(), want.size());
        EXPECT_EQ(Saved(c.p), want);
        EXPECT_FALSE(c.p.IsDirty());

        Point3DC back;
        StreamC s(want.size());
        ASSERT_EQ(s.Write(want.data(), static_cast<uint32_t>(want.size())), S_OK);
        ASSERT_NE(s.Seek(0, 0), nullptr);
        ASSERT_EQ(back.Load(s), S_OK);
        EXPECT_EQ(s.GetPosition(), want.size());
        Point3DC expect = c.p;
        if (!expect.HasXY()) {  // a lone x or y is not stored
            expect.SetX(kUndefined);
            expect.SetY(kUndefined);
        }
        EXPECT_TRUE(back == expect);
        EXPECT_EQ(back.GetSpatialReferenceRef().Get(),
                  GetSharedSpatialReference(SpatialReferenceC::UNKNOWN).Get());
    }
    EXPECT_EQ(cases[4].p.GetSizeMax(), 59u);  // the largest point record
}

TEST(Records, PointLoadErrors) {
    Point3DC p(1.0, 2.0, kUndefined);
    const Bytes good = Saved(p);
    auto load = [](Bytes b, Point3DC& into) {
        StreamC s(static_cast<uint32_t>(b.size()));
        s.Write(b.data(), static_cast<uint32_t>(b.size()));
        s.Seek(0, 0);
        return into.Load(s);
    };
    Point3DC q;
    Bytes b = good;
    b[1] = 0x02;  // point header major 2
    EXPECT_EQ(load(b, q), E_FAIL);
    b = good;
    b[7] = 0x02;  // geometry header major 2
    EXPECT_EQ(load(b, q), E_FAIL);
    b = good;
    b[12] = 0x02;  // stored type: multipoint
    EXPECT_EQ(load(b, q), GMP_E_TYPEMISMATCH);
    b = good;
    b[14] = 0x07;  // unknown kind byte: the unknown instance
    ASSERT_EQ(load(b, q), S_OK);
    EXPECT_EQ(q.GetSpatialReferenceRef()->GetType(), SpatialReferenceC::UNKNOWN);
    b = good;
    b.resize(b.size() - 3);  // truncated
    EXPECT_EQ(load(b, q), E_FAIL);

    b = good;
    b[14] = 0x01;  // geographic kind byte
    // The record's kinds load into the shared geographic instance; keep its own kinds.
    b[27] = 0x02, b[28] = 0x00, b[29] = 0x01;
    ASSERT_EQ(load(b, q), S_OK);
    EXPECT_EQ(q.GetSpatialReferenceRef().Get(),
              GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC).Get());
    EXPECT_FALSE(q.IsProjected());
}

TEST(Records, EnvelopeRecords) {
    RefPtrC<SpatialReferenceC> proj = GetSharedSpatialReference(SpatialReferenceC::PROJECTED);
    EnvelopeC e(proj);
    e.SetZ(2.0, 1.0);
    const Bytes zOnly = Cat({{0x00, 0x01, 0x2F, 0x00, 0x00, 0x00},
                             {0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02},
                             {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x00,
                              0x00, 0x03, 0x01, 0x02},
                             {0x04},
                             k1_0,
                             k2_0});
    EXPECT_EQ(Saved(e), zOnly);

    EnvelopeC f;
    f.Set2D(1.0, kUndefined, -0.5, kUndefined);  // y has no pair: only x stored
    const Bytes xOnly = Cat({{0x00, 0x01, 0x2F, 0x00, 0x00, 0x00},
                             {0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00},
                             kSrUnknown,
                             {0x01},
                             kMinus0_5,
                             k1_0});
    EXPECT_EQ(Saved(f), xOnly);

    EnvelopeC g;
    StreamC s(static_cast<uint32_t>(zOnly.size()));
    s.Write(zOnly.data(), static_cast<uint32_t>(zOnly.size()));
    s.Seek(0, 0);
    ASSERT_EQ(g.Load(s), S_OK);
    EXPECT_TRUE(g == e);
    EXPECT_FALSE(g.HasXYBox());
    EXPECT_EQ(g.GetSpatialReferenceRef().Get(), proj.Get());
    // Loading into an envelope first empties it; a point record does not load.
    Point3DC pt(1, 2, 3);
    const Bytes ptBytes = Saved(pt);
    StreamC t(static_cast<uint32_t>(ptBytes.size()));
    t.Write(ptBytes.data(), static_cast<uint32_t>(ptBytes.size()));
    t.Seek(0, 0);
    EXPECT_EQ(g.Load(t), GMP_E_TYPEMISMATCH);
    EXPECT_TRUE(g.IsEmpty());
}

TEST(Records, CollectionRecord) {
    Point3DCollectionC c;
    Point3DC a(1.0, 2.0, kUndefined), b(kUndefined, kUndefined, 3.0);
    ASSERT_EQ(c.Add(a), S_OK);
    ASSERT_EQ(c.Add(b), S_OK);
    const Bytes pa = Cat({PointHeader(47), kGeomPoint, {0x01}, k1_0, k2_0});
    const Bytes pb = Cat({PointHeader(39), kGeomPoint, {0x02}, k3_0});
    const Bytes want = Cat({{0x00, 0x01, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, pa, pb});
    EXPECT_EQ(c.GetSizeMax(), 96u);
    EXPECT_EQ(Saved(c), want);

    Point3DCollectionC d;
    StreamC s(static_cast<uint32_t>(want.size()));
    s.Write(want.data(), static_cast<uint32_t>(want.size()));
    s.Seek(0, 0);
    ASSERT_EQ(d.Load(s), S_OK);
    ASSERT_EQ(d.GetCount(), 2u);
    EXPECT_TRUE(*d.GetAt(0) == a);
    EXPECT_TRUE(*d.GetAt(1) == b);

    // A count that cannot fit into what remains is refused before anything is reserved.
    Bytes huge = want;
    huge[6] = 0xFF, huge[7] = 0xFF, huge[8] = 0xFF, huge[9] = 0x7F;
    StreamC h(static_cast<uint32_t>(huge.size()));
    h.Write(huge.data(), static_cast<uint32_t>(huge.size()));
    h.Seek(0, 0);
    EXPECT_EQ(d.Load(h), E_FAIL);
    EXPECT_EQ(d.GetCount(), 0u);
    huge[6] = 3, huge[7] = huge[8] = huge[9] = 0;  // one point more than can be stored
    StreamC h3(static_cast<uint32_t>(huge.size()));
    h3.Write(huge.data(), static_cast<uint32_t>(huge.size()));
    h3.Seek(0, 0);
    EXPECT_EQ(d.Load(h3), E_FAIL);
    Bytes bad = want;
    bad[10 + 47 + 6 + 6] = 0x02;  // the second point's stored type: multipoint
    StreamC hb(static_cast<uint32_t>(bad.size()));
    hb.Write(bad.data(), static_cast<uint32_t>(bad.size()));
    hb.Seek(0, 0);
    EXPECT_EQ(d.Load(hb), GMP_E_TYPEMISMATCH);
    EXPECT_EQ(d.GetCount(), 1u);  // the points loaded so far stay
}

namespace {

struct InPlaceCaseT {
    const char* name;
    double x0, y0, z0;
    uint32_t id0;
    double x1, y1, z1;
    uint32_t id1;
};

void SetPoint(Point3DC& p, double x, double y, double z, uint32_t id) {
    p.SetXYZ(x, y, z);
    p.SetId(id);
}

}  // namespace

// A point rewritten in place, followed by another record: shrinking keeps the reserved
// area, growing enlarges it; either way both records load back, and the nested records
// keep consistent headers (a growth of fewer than six bytes included).
TEST(Records, PointRewrittenInPlace) {
    const double U = kUndefined;
    const InPlaceCaseT cases[] = {
        {"shrink 59 to 47", 1, 2, 3, 9, 4, 5, U, 0},
        {"grow 47 to 59", 1, 2, U, 0, 4, 5, 6, 77},
        {"grow by 4", 1, 2, U, 0, 4, 5, U, 77},
        {"grow by 8", 1, 2, U, 0, 4, 5, 6, 0},
        {"same size", 1, 2, 3, 0, 7, 8, 9, 0},
        {"z only to full", U, U, 3, 0, 1, 2, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Point3DC first, second(100, 200, 300), changed;
        SetPoint(first, c.x0, c.y0, c.z0, c.id0);
        SetPoint(changed, c.x1, c.y1, c.z1, c.id1);
        StreamC s(10000);
        ASSERT_EQ(first.Save(s, true, true), S_OK);
        ASSERT_EQ(second.Save(s, true, true), S_OK);
        const uint32_t r0 = first.GetSizeMax(), r1 = changed.GetSizeMax();
        ASSERT_NE(s.Seek(0, 0), nullptr);
        ASSERT_EQ(changed.Save(s, false, true), S_OK);
        const uint32_t area = r0 >= r1 ? r0 : r1;
        EXPECT_EQ(s.GetPosition(), area);
        EXPECT_EQ(s.GetLength(), area + second.GetSizeMax());
        const uint8_t* b = s.GetBuffer();
        EXPECT_EQ(b[2], area);
        EXPECT_EQ(b[8], 24);  // geometry record header
        EXPECT_EQ(b[9] | b[10] | b[11], 0);
        EXPECT_EQ(b[17], 15);  // spatial-reference record header
        EXPECT_EQ(b[23], 15);

        ASSERT_NE(s.Seek(0, 0), nullptr);
        Point3DC l1, l2;
        ASSERT_EQ(l1.Load(s), S_OK);
        ASSERT_EQ(l2.Load(s), S_OK);
        EXPECT_TRUE(l1 == changed);
        EXPECT_TRUE(l2 == second);
        EXPECT_EQ(s.GetPosition(), s.GetLength());
    }
}

// A collection rewritten in place whose points grow and shrink: the collection's area
// grows by exactly what it needs and the record behind it stays readable.
TEST(Records, CollectionRewrittenInPlace) {
    const double U = kUndefined;
    Point3DCollectionC c;
    Point3DC p1(1, 2, U), p2(3, 4, 5);
    p2.SetId(8);
    c.Add(p1);
    c.Add(p2);
    Point3DC tail(9, 9, 9);
    StreamC s(10000);
    ASSERT_EQ(c.Save(s, true, true), S_OK);
    ASSERT_EQ(tail.Save(s, true, true), S_OK);
    const uint32_t before = c.GetSizeMax();

    c.GetAt(0)->SetZ(7);   // +8
    c.GetAt(0)->SetId(3);  // +4
    c.GetAt(1)->SetZ(U);   // -8
    Point3DC p3(6, 6, U);
    c.Add(p3);
    ASSERT_NE(s.Seek(0, 0), nullptr);
    ASSERT_EQ(c.Save(s, false, true), S_OK);
    EXPECT_EQ(c.GetSizeMax(), before + 4 + p3.GetSizeMax());
    EXPECT_EQ(s.GetPosition(), c.GetSizeMax());
    EXPECT_EQ(s.GetLength(), c.GetSizeMax() + tail.GetSizeMax());

    ASSERT_NE(s.Seek(0, 0), nullptr);
    Point3DCollectionC d;
    Point3DC t;
    ASSERT_EQ(d.Load(s), S_OK);
    ASSERT_EQ(t.Load(s), S_OK);
    ASSERT_EQ(d.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(*d.GetAt(i) == *c.GetAt(i)) << i;
    EXPECT_TRUE(t == tail);

    // Shrinking again keeps the larger reserved area, and a reader still skips it whole.
    c.RemoveRange(1, 2);
    ASSERT_NE(s.Seek(0, 0), nullptr);
    const uint32_t area = d.GetSizeMax();
    ASSERT_EQ(c.Save(s, false, true), S_OK);
    EXPECT_EQ(s.GetPosition(), area);
    ASSERT_NE(s.Seek(0, 0), nullptr);
    ASSERT_EQ(d.Load(s), S_OK);
    ASSERT_EQ(t.Load(s), S_OK);
    EXPECT_EQ(d.GetCount(), 1u);
    EXPECT_TRUE(t == tail);
}

namespace {

// A point whose rewrite hands the caller's new-record flag down to its nested records:
// every nested record then expects its own old header at the cursor.
class FlagPassingPointC : public Point3DC {
public:
    FlagPassingPointC(double x, double y, double z) : Point3DC(x, y, z) {}
    explicit FlagPassingPointC(const Point3DC& p) : Point3DC(p) {}
    StatusT Save(StreamC& s, bool bNew, bool bClear) override {
        uint32_t r = 0, rg = 0;
        StatusT hr = WriteHeader(s, bNew, &r);
        if (hr < 0) return hr;
        const uint32_t ulGeom = GeometryC::GetSizeMax();
        if ((hr = WriteHeaderSized(s, bNew, ulGeom, 1, 0, &rg)) < 0) return hr;
        if ((hr = s.WriteU16(static_cast<uint16_t>(GetType()))) < 0) return hr;
        if ((hr = s.WriteU8(static_cast<uint8_t>(m_pSpatialRef->GetType()))) < 0) return hr;
        if (m_pSpatialRef->Save(s, bNew, bClear) < 0) return E_FAIL;
        if (!bNew) SkipBy(s, rg, ulGeom);
        if ((hr = VertexC::Save(s, bClear)) < 0) return hr;
        if (!bNew) SkipRest(s, r);
        return PersistStreamC::Save(s, bNew, bClear);
    }
};

class FlagPassingCollectionC : public Point3DCollectionC {
public:
    StatusT Save(StreamC& s, bool bNew, bool bClear) override {
        uint32_t r = 0;
        StatusT hr = WriteHeader(s, bNew, &r);
        if (hr < 0) return hr;
        if ((hr = s.WriteU32(GetCount())) < 0) return hr;
        for (uint32_t i = 0; i < GetCount(); ++i) {
            FlagPassingPointC p(*GetAt(i));
            if ((hr = p.Save(s, bNew, bClear)) < 0) return hr;
        }
        if (!bNew) SkipRest(s, r);
        return PersistStreamC::Save(s, bNew, bClear);
    }
};

}  // namespace

// Why nested records are written whole when a record is rewritten in place. Passing the
// flag down writes the same bytes for a new record, but a rewrite that must enlarge the
// outer record inserts the gap just behind its header, so the nested records no longer
// stand where their old headers are read: the spatial-reference header is taken from
// shifted bytes, kept, and the record no longer loads. And a nested record that shrinks
// keeps its old area, so the outer skip-rest (reserved size minus the new size) runs past
// the outer area into the next record.
TEST(Records, FlagPassingRewriteCorruptsRecords) {
    const double U = kUndefined;
    FlagPassingPointC literal(1, 2, U);
    Point3DC mended(1, 2, U), tail(100, 200, 300);
    ASSERT_EQ(Saved(literal), Saved(mended));

    StreamC s(1000);
    ASSERT_EQ(literal.Save(s, true, true), S_OK);
    ASSERT_EQ(tail.Save(s, true, true), S_OK);
    literal.SetZ(3);  // the record grows from 47 to 55 bytes
    ASSERT_NE(s.Seek(0, 0), nullptr);
    ASSERT_EQ(literal.Save(s, false, true), S_OK);
    const uint8_t* b = s.GetBuffer();
    EXPECT_NE(b[16], 0x01);  // spatial-reference header: major byte taken from shifted bytes
    ASSERT_NE(s.Seek(0, 0), nullptr);
    Point3DC back;
    EXPECT_EQ(back.Load(s), E_FAIL);

    StreamC t(1000);
    ASSERT_EQ(mended.Save(t, true, true), S_OK);
    ASSERT_EQ(tail.Save(t, true, true), S_OK);
    mended.SetZ(3);
    ASSERT_NE(t.Seek(0, 0), nullptr);
    ASSERT_EQ(mended.Save(t, false, true), S_OK);
    EXPECT_EQ(t.GetBuffer()[16], 0x01);
    ASSERT_NE(t.Seek(0, 0), nullptr);
    ASSERT_EQ(back.Load(t), S_OK);
    EXPECT_TRUE(back == mended);

    // A collection whose first point loses its height (55 to 47 bytes).
    FlagPassingCollectionC lc;
    Point3DCollectionC mc;
    Point3DC p1(1, 2, 3), p2(4, 5, U);
    for (Point3DCollectionC* c : {static_cast<Point3DCollectionC*>(&lc), &mc}) {
        ASSERT_EQ(c->Add(p1), S_OK);
        ASSERT_EQ(c->Add(p2), S_OK);
    }
    ASSERT_EQ(Saved(lc), Saved(mc));
    for (Point3DCollectionC* c : {static_cast<Point3DCollectionC*>(&lc), &mc}) {
        StreamC u(1000);
        ASSERT_EQ(c->Save(u, true, true), S_OK);
        ASSERT_EQ(tail.Save(u, true, true), S_OK);
        const uint32_t area = c->GetSizeMax();  // 112
        c->GetAt(0)->SetZ(U);
        ASSERT_NE(u.Seek(0, 0), nullptr);
        ASSERT_EQ(c->Save(u, false, true), S_OK);
        if (c == &lc) {
            EXPECT_EQ(u.GetPosition(), area + 8);  // inside the next record
        } else {
            EXPECT_EQ(u.GetPosition(), area);
            // The record behind it can be rewritten in place from there.
            tail.SetId(4);
            ASSERT_EQ(tail.Save(u, false, true), S_OK);
            ASSERT_NE(u.Seek(0, 0), nullptr);
            Point3DCollectionC d;
            Point3DC t2;
            ASSERT_EQ(d.Load(u), S_OK);
            ASSERT_EQ(t2.Load(u), S_OK);
            EXPECT_TRUE(t2 == tail);
            EXPECT_EQ(d.GetCount(), 2u);
        }
    }
}

// Random mutations of valid records never make a loader read out of bounds or loop.
TEST(Records, MutatedRecordsLoadSafely) {
    Point3DCollectionC c;
    Point3DC a(1, 2, 3), b(4, 5, kUndefined);
    a.SetId(5);
    c.Add(a);
    c.Add(b);
    EnvelopeC e;
    e.Set2D(0, 0, 10, 10);
    e.SetZ(1, 2);
    const Bytes seeds[3] = {Saved(c), Saved(a), Saved(e)};
    std::mt19937 rng(12345);
    for (int it = 0; it < 3000; ++it) {
        Bytes m = seeds[it % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 3) {
                case 0: m[rng() % m.size()] = static_cast<uint8_t>(rng()); break;
                case 1: m.resize(rng() % (m.size() + 1)); break;
                default: m.insert(m.begin() + rng() % (m.size() + 1), static_cast<uint8_t>(rng()));
            }
            if (m.empty()) m.push_back(0);
        }
        StreamC s(static_cast<uint32_t>(m.size()));
        s.Write(m.data(), static_cast<uint32_t>(m.size()));
        s.Seek(0, 0);
        Point3DCollectionC lc;
        Point3DC lp;
        EnvelopeC le;
        switch (it % 3) {
            case 0: lc.Load(s); break;
            case 1: lp.Load(s); break;
            default: le.Load(s);
        }
        EXPECT_LE(s.GetPosition(), s.GetLength());
    }
    // The mutated records may have changed the kinds of the shared instances.
    GetSharedSpatialReference(0)->SetCRS({3, 1, 2});
    GetSharedSpatialReference(1)->SetCRS({2, 0, 1});
    GetSharedSpatialReference(2)->SetCRS({3, 1, 2});
}
