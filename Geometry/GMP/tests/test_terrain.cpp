// Terrain model: triangle and terrain records byte for byte, the clockwise order of the
// vertices against a cross-product sign, envelopes, replacements and scaling against a
// brute-force model of the triangles' boxes, a round trip through a reopened data file, and
// damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "../fuzz/terrain_probe.h"
#include "GMP_QuadTreeSearch.h"
#include "GMP_Transform.h"
#include "storage_test_util.h"

using namespace GMP;
using gmptest::TempDirC;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Saved(PersistStreamC& o) {
    StreamC s(100000);
    EXPECT_EQ(o.Save(s, true, true), S_OK);
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

StatusT LoadBytes(PersistStreamC& o, const Bytes& b) {
    StreamC s(static_cast<uint32_t>(b.size() ? b.size() : 1));
    if (!b.empty()) {
        EXPECT_EQ(s.Write(b.data(), static_cast<uint32_t>(b.size())), S_OK);
    }
    s.Seek(0, 0);
    return o.Load(s);
}

// Binds a new terrain model to the data file and loads a stored record into it.
StatusT AttachAndLoad(TerrainModelC& t, DataFileC& file, const Bytes& b) {
    if (t.AttachDataFile(&file) != S_OK) return E_UNEXPECTED;
    return LoadBytes(t, b);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes F64(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

VertexC V(double x, double y, double z, uint32_t id = 0) {
    VertexC v;
    v.SetXYZ(x, y, z);
    if (id) v.SetId(id);
    return v;
}

using XYZ = std::array<double, 3>;

XYZ At(const TriangleC& t, int k) {
    const Point3DC& p = t.GetVertex(k);
    return {p.GetX(), p.GetY(), p.GetZ()};
}

// Spatial-reference record of the default unknown system and the geometry record header.
const Bytes kSrUnknown = {0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01,
                          0x0F, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
Bytes GeomRecord(uint8_t type) { return Cat({{0x00, 0x01, 0x18, 0, 0, 0, type, 0x00, 0x00}, kSrUnknown}); }

// One triangle of the brute-force model: its vertices as stored and its id.
struct TriT {
    std::array<XYZ, 3> v;
    uint32_t id = 0;
    double MinX() const { return std::min({v[0][0], v[1][0], v[2][0]}); }
    double MaxX() const { return std::max({v[0][0], v[1][0], v[2][0]}); }
    double MinY() const { return std::min({v[0][1], v[1][1], v[2][1]}); }
    double MaxY() const { return std::max({v[0][1], v[1][1], v[2][1]}); }
};

TriT FromTriangle(const TriangleC& t) { return {{At(t, 0), At(t, 1), At(t, 2)}, t.GetId()}; }

// Window search of kind 16 over the terrain's index: the first keys found.
std::multiset<uint32_t> Search(TerrainModelC& t, double x0, double y0, double x1, double y1) {
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    EnvelopeC w;
    w.Set2D(x0, y0, x1, y1);
    std::multiset<uint32_t> got;
    if (t.GetIndex()->Search(16, w, s) < 0) return got;
    RefPtrC<QuadTreeObjectC> item;
    while (s.Next(item, 0, true) == S_OK) {
        EXPECT_EQ(item->GetType(), QT_RECT16);
        got.insert(item->m_ulKey1);
    }
    return got;
}

std::multiset<uint32_t> Brute(const std::vector<TriT>& m, double x0, double y0, double x1, double y1) {
    std::multiset<uint32_t> want;
    for (uint32_t i = 0; i < m.size(); ++i)
        if (m[i].MinX() <= x1 && m[i].MaxX() >= x0 && m[i].MinY() <= y1 && m[i].MaxY() >= y0) want.insert(i);
    return want;
}

struct TerrainTest : ::testing::Test {
    TempDirC dir;
    std::string path = dir.Path("terrain.gdf");
    DataFileC file;
    std::mt19937 rng{20261215};
    void SetUp() override { ASSERT_EQ(file.Create(path.c_str()), S_OK); }

    // Random triangles of a few units each over a 1,000 x 1,000 field; the model keeps them
    // as stored (after SetVertices) with the ids given: i + 1, or 0 for every fifth.
    std::function<void(uint32_t, TriangleC&)> RandomMaker(std::vector<TriT>& model) {
        return [this, &model](uint32_t i, TriangleC& tri) {
            std::mt19937 r(rng() ^ i);
            std::uniform_real_distribution<double> pos(0, 1000), off(-5, 5), z(100, 200);
            const double x = pos(r), y = pos(r);
            ASSERT_EQ(tri.SetVertices(V(x, y, z(r)), V(x + off(r), y + off(r), z(r)),
                                      V(x + off(r), y + off(r), z(r))),
                      S_OK);
            tri.SetId(i % 5 == 4 ? 0 : i + 1);
            if (model.size() <= i) model.resize(i + 1);
            model[i] = FromTriangle(tri);
        };
    }

    void ExpectSearches(TerrainModelC& t, const std::vector<TriT>& m, double lo, double hi) {
        std::uniform_real_distribution<double> pos(lo, hi), size(0, (hi - lo) / 4);
        for (int k = 0; k < 40; ++k) {
            const double x = pos(rng), y = pos(rng);
            const double x1 = x + size(rng), y1 = y + size(rng);
            ASSERT_EQ(Search(t, x, y, x1, y1), Brute(m, x, y, x1, y1)) << k;
        }
        ASSERT_EQ(Search(t, lo - 1e4, lo - 1e4, hi + 1e4, hi + 1e4).size(), m.size());
    }
};

}  // namespace

TEST(Triangle, RecordsByVersion) {
    TriangleC t;
    ASSERT_EQ(t.SetVertices(V(0, 0, 1), V(0, 1, 2), V(1, 0, 3)), S_OK);
    auto vertex = [](double x, double y, double z) { return Cat({{0x03}, F64(x), F64(y), F64(z)}); };
    const Bytes vertices = Cat({vertex(0, 0, 1), vertex(0, 1, 2), vertex(1, 0, 3)});
    const Bytes v11 = Cat({{0x01, 0x01, 98, 0, 0, 0}, vertices, {0x00}, U32(0), U32(0), U32(0), U32(0)});
    EXPECT_EQ(t.GetSizeMax(), 98u);
    EXPECT_EQ(Saved(t), v11);

    // Flag, id and the further words travel unchanged through a load and a save.
    const Bytes marked = Cat({{0x01, 0x01, 98, 0, 0, 0}, vertices, {0x05}, U32(9), U32(1), U32(2), U32(3)});
    TriangleC u;
    ASSERT_EQ(LoadBytes(u, marked), S_OK);
    EXPECT_EQ(u.GetId(), 9u);
    EXPECT_EQ(Saved(u), marked);

    // A 1.0 record ends after vertex 3 and leaves the triangle's own fields as they were.
    const Bytes v10 = Cat({{0x00, 0x01, 81, 0, 0, 0}, vertices});
    TriangleC w;
    w.SetId(7);
    ASSERT_EQ(LoadBytes(w, v10), S_OK);
    EXPECT_EQ(w.GetId(), 7u);
    EXPECT_EQ(At(w, 2), (XYZ{1, 0, 3}));

    // Vertices with ids: 110 bytes.
    TriangleC ids;
    ASSERT_EQ(ids.SetVertices(V(0, 0, 1, 11), V(0, 1, 2, 12), V(1, 0, 3, 13)), S_OK);
    EXPECT_EQ(ids.GetSizeMax(), 110u);
    const Bytes b = Saved(ids);
    ASSERT_EQ(b.size(), 110u);
    EXPECT_EQ(b[6], 0x07);
    EXPECT_EQ(Bytes(b.begin() + 31, b.begin() + 35), U32(11));
    TriangleC back;
    ASSERT_EQ(LoadBytes(back, b), S_OK);
    VertexC b2;
    ASSERT_EQ(back.GetVertices(nullptr, &b2, nullptr), S_OK);
    EXPECT_EQ(b2.GetId(), 12u);

    // Damaged records: another major version, cut anywhere.
    Bytes bad = v11;
    bad[1] = 0x02;
    TriangleC x;
    EXPECT_LT(LoadBytes(x, bad), 0);
    for (size_t n = 0; n < v11.size(); ++n) EXPECT_LT(LoadBytes(x, Bytes(v11.begin(), v11.begin() + n)), 0) << n;
}

TEST(Triangle, OrientationAndEdgeCases) {
    struct {
        VertexC a, b, c;
        XYZ w2, w3;
    } cases[] = {
        {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), {0, 1, 0}, {1, 0, 0}},  // clockwise: kept
        {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), {0, 1, 0}, {1, 0, 0}},  // counter-clockwise: swapped
        {V(0, 0, 0), V(1, 1, 0), V(2, 2, 5), {1, 1, 0}, {2, 2, 5}},  // collinear: kept
        {V(0, 0, 0), V(2, 2, 5), V(1, 1, 0), {2, 2, 5}, {1, 1, 0}},
        {V(3, 3, 0), V(3, 3, 1), V(0, 5, 2), {3, 3, 1}, {0, 5, 2}},  // vertices 1 and 2 alike
    };
    for (const auto& c : cases) {
        TriangleC t;
        ASSERT_EQ(t.SetVertices(c.a, c.b, c.c), S_OK);
        EXPECT_EQ(At(t, 1), c.w2);
        EXPECT_EQ(At(t, 2), c.w3);
    }

    // Seeded triangles on an integer grid against the sign of the cross product; exactly
    // collinear ones (zero cross product) keep their order.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-20, 20);
    int collinear = 0;
    for (int k = 0; k < 2000; ++k) {
        const double ax = d(rng), ay = d(rng), bx = d(rng), by = d(rng);
        double cx = d(rng), cy = d(rng);
        if (k % 10 == 0) {  // on the line through a and b
            const int s = d(rng) % 3;
            cx = ax + s * (bx - ax);
            cy = ay + s * (by - ay);
        }
        const double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        TriangleC t;
        ASSERT_EQ(t.SetVertices(V(ax, ay, 1), V(bx, by, 2), V(cx, cy, 3)), S_OK);
        const bool swapped = At(t, 1)[2] == 3;
        if (cross == 0) {
            ++collinear;
            // Sine and distance of a collinear point give 0 up to rounding only.
            if (!swapped) continue;
            const double len = std::hypot(cx - ax, cy - ay);
            EXPECT_LT(len * 1e-15, 1e-12);
            continue;
        }
        EXPECT_EQ(swapped, cross > 0) << ax << "," << ay << " " << bx << "," << by << " " << cx << "," << cy;
        // Clockwise afterwards: vertex 3 right of 1 -> 2.
        const XYZ p = At(t, 0), q = At(t, 1), r = At(t, 2);
        EXPECT_LT((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]), 0);
    }
    EXPECT_GT(collinear, 150);

    // Undefined values are refused and leave the triangle unchanged.
    TriangleC t;
    ASSERT_EQ(t.SetVertices(V(0, 0, 0), V(0, 1, 0), V(1, 0, 0)), S_OK);
    const Bytes before = Saved(t);
    EXPECT_EQ(t.SetVertices(V(5, 5, 5), V(6, 5, kUndefined), V(5, 6, 5)), E_INVALIDARG);
    EXPECT_EQ(t.SetVertices(V(kUndefined, 5, 5), V(6, 5, 5), V(5, 6, 5)), E_INVALIDARG);
    EXPECT_EQ(Saved(t), before);

    // Empty triangles, null outputs, distances.
    TriangleC e;
    EXPECT_TRUE(e.IsEmpty());
    EnvelopeC env;
    EXPECT_EQ(e.GetEnvelope(env), E_FAIL);
    EXPECT_EQ(e.GetVertices(nullptr, nullptr, nullptr), E_FAIL);
    double dist = -1;
    EXPECT_EQ(e.GetDistance(Point3DC(0, 0, 0), &dist, 1), E_FAIL);
    EXPECT_EQ(t.GetVertices(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(t.GetDistance(Point3DC(0, 0, 0), &dist, 2), E_NOTIMPL);
    EXPECT_EQ(t.GetDistance(Point3DC(kUndefined, 0, 0), &dist, 1), E_INVALIDARG);
    ASSERT_EQ(t.GetDistance(Point3DC(0, 1, 0), &dist, 1), S_OK);
    EXPECT_EQ(dist, 0.0);

    // Smallest signed distance of (1, 2) from the edges of (0,0,0), (0,10,0), (10,0,0):
    // -1 from 1-2, 2 from 1-3, (1 + 2 - 10) / sqrt 2 from 2-3.
    TriangleC big;
    ASSERT_EQ(big.SetVertices(V(0, 0, 0), V(0, 10, 0), V(10, 0, 0)), S_OK);
    ASSERT_EQ(big.GetDistance(Point3DC(1, 2, kUndefined), &dist, 1), S_OK);
    EXPECT_NEAR(dist, -7 / std::sqrt(2.0), 1e-12);
    ASSERT_EQ(big.GetEnvelope(env), S_OK);
    EXPECT_EQ(env.GetMaxX(), 10);
    EXPECT_EQ(env.GetMaxY(), 10);
    EXPECT_EQ(env.GetMinZ(), 0);
    big.SetEmpty();
    EXPECT_TRUE(big.IsEmpty());
}

TEST(Terrain, EmptyModelWithoutFile) {
    TerrainModelC t;
    EXPECT_EQ(t.GetType(), 15u);
    EXPECT_TRUE(t.IsEmpty());
    EnvelopeC env;
    env.Set2D(0, 0, 1, 1);
    EXPECT_EQ(t.GetEnvelope(env), S_OK);
    EXPECT_TRUE(env.IsEmpty());
    double d = 0;
    EXPECT_EQ(t.GetDistance(Point3DC(0, 0, 0), &d, 1), E_FAIL);
    EXPECT_EQ(t.SaveToDataFile(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(t.ClearParts(), E_FAIL);
    EXPECT_EQ(t.Translate(TranslationC(1, 1, 1)), E_NOTIMPL);
    EXPECT_EQ(t.Rotate(RotationC(), nullptr), E_NOTIMPL);
    EXPECT_EQ(t.Transform(CompositeTransformC()), E_NOTIMPL);
    EXPECT_EQ(t.Project(GetSharedSpatialReference(SpatialReferenceC::PROJECTED), nullptr), E_NOTIMPL);
    EXPECT_EQ(t.GetSizeMax(), 81u);
    EXPECT_EQ(t.Scale(TranslationC(2, 2, 2)), S_OK);  // nothing to scale
    TriangleC tri;
    EXPECT_EQ(t.ReplaceTriangle(0, tri), E_FAIL);
}

TEST_F(TerrainTest, GoldenRecordWithTwoParts) {
    TerrainModelC t(&file);
    ASSERT_EQ(gmpfuzz::FillTerrain(t, 2, 3, gmpfuzz::GridTriangle), 6u);
    EXPECT_FALSE(t.IsEmpty());
    t.SetEmpty();
    EXPECT_FALSE(t.IsEmpty());
    EXPECT_EQ(t.GetSizeMax(), 81u + 16);
    StreamC s(1000);
    ASSERT_EQ(t.SaveToDataFile(&file, &s), S_OK);
    const Bytes rec(s.GetBuffer(), s.GetBuffer() + s.GetLength());
    StreamItemsPartInfoT p0, p1;
    ASSERT_EQ(t.GetTriangles()->GetPartManager()->GetPartInfo(0, p0), S_OK);
    ASSERT_EQ(t.GetTriangles()->GetPartManager()->GetPartInfo(1, p1), S_OK);
    ASSERT_NE(t.GetIndex()->GetId(), 0);
    Area2DC boundary;
    const Bytes want = Cat({{0x01, 0x01, 97, 0, 0, 0}, GeomRecord(15), U32(uint32_t(t.GetIndex()->GetId())),
                            {0x00, 0x01, 32, 0, 0, 0, 0x01, 0x00}, U32(20), U32(2), U32(p0.ulDataObjectId), U32(3),
                            U32(p1.ulDataObjectId), U32(3), {0x00}, Saved(boundary)});
    const Bytes area = Saved(boundary);
    ASSERT_EQ(area.size(), 30u);
    EXPECT_EQ(Bytes(area.begin() + 6, area.end()), GeomRecord(6));
    EXPECT_EQ(rec, want);

    // A 1.0 record (no flag, no boundary) loads; the envelope covers the 6 grid cells.
    Bytes old(rec.begin(), rec.end() - 31);
    old[0] = 0x00;
    old[2] = uint8_t(old.size());
    TerrainModelC u;
    ASSERT_EQ(AttachAndLoad(u, file, old), S_OK);
    EXPECT_EQ(u.GetTriangles()->GetCount(), 6u);
    EnvelopeC env;
    ASSERT_EQ(u.GetEnvelope(env), S_OK);
    EXPECT_EQ(env.GetMinX(), 0);
    EXPECT_EQ(env.GetMaxX(), 60);
    EXPECT_EQ(env.GetMaxY(), 10);
    EXPECT_EQ(env.GetMaxZ(), 6);

    // The index has been saved, so the record is rewritten in place over the old one.
    s.Seek(0, 0);
    ASSERT_EQ(t.SaveToDataFile(nullptr, &s), S_OK);
    EXPECT_EQ(Bytes(s.GetBuffer(), s.GetBuffer() + s.GetLength()), rec);

    // A part the data file does not hold: the envelope fails each time (no partial union is
    // kept), Scale fails and changes nothing.
    Bytes lost = rec;
    const size_t at = 6 + 24 + 4 + 16 + 8;  // second part's data object id
    lost[at] = 0x77, lost[at + 1] = 0x77;
    TerrainModelC v;
    ASSERT_EQ(AttachAndLoad(v, file, lost), S_OK);
    EXPECT_EQ(v.GetEnvelope(env), E_FAIL);
    EXPECT_EQ(v.GetEnvelope(env), E_FAIL);
    TriangleC first;
    ASSERT_EQ(v.GetTriangles()->GetItem(0, first), S_OK);
    const Bytes firstRec = Saved(first);
    EXPECT_LT(v.Scale(TranslationC(2, 2, 2)), 0);
    ASSERT_EQ(v.GetTriangles()->GetItem(0, first), S_OK);
    EXPECT_EQ(Saved(first), firstRec);

    // The index refuses another file once saved; a different file is not written into.
    EXPECT_EQ(t.AttachDataFile(&file), E_FAIL);
    DataFileC other;
    ASSERT_EQ(other.Create(dir.Path("other.gdf").c_str()), S_OK);
    StreamC s2(1000);
    EXPECT_EQ(t.SaveToDataFile(&other, &s2), E_NOTIMPL);
    EXPECT_EQ(s2.GetLength(), 0u);
    EXPECT_EQ(t.SaveToDataFile(&file, nullptr), S_OK);

    // Distances: undefined point, another spatial reference, not projected; otherwise not
    // implemented (the default unknown system counts as projected).
    double d = 0;
    EXPECT_EQ(t.GetDistance(Point3DC(1, kUndefined, 1), &d, 1), E_INVALIDARG);
    EXPECT_EQ(t.GetDistance(Point3DC(1, kUndefined, 1), &d, 2), E_NOTIMPL);
    EXPECT_EQ(t.GetDistance(Point3DC(1, 1, 1), &d, 1), E_NOTIMPL);
    Point3DC geo(GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC));
    geo.SetXYZ(1, 1, 1);
    EXPECT_EQ(t.GetDistance(geo, &d, 1), GMP_E_SRMISMATCH);
    t.SetSpatialReference(GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC));
    EXPECT_EQ(t.GetDistance(geo, &d, 1), GMP_E_NOTPROJECTED);
    EXPECT_EQ(d, 0.0);  // never written
}

TEST_F(TerrainTest, EnvelopeReplaceScaleAgainstModel) {
    TerrainModelC t(&file);
    std::vector<TriT> m;
    const uint32_t n = gmpfuzz::FillTerrain(t, 9, 0, RandomMaker(m));
    ASSERT_GT(n, 2400u);
    m.resize(n);  // the maker also saw the one that did not fit into the last part
    ASSERT_EQ(m.size(), n);
    ASSERT_GE(t.GetTriangles()->GetPartManager()->GetPartCount(), 3u);
    for (uint32_t i = 0; i < n; ++i)
        if (m[i].id == 0) m[i].id = i + 1;

    auto expectEnvelope = [&] {
        EnvelopeC env;
        ASSERT_EQ(t.GetEnvelope(env), S_OK);
        double x0 = 1e300, y0 = 1e300, z0 = 1e300, x1 = -1e300, y1 = -1e300, z1 = -1e300;
        for (const TriT& tr : m)
            for (const XYZ& v : tr.v) {
                x0 = std::min(x0, v[0]), y0 = std::min(y0, v[1]), z0 = std::min(z0, v[2]);
                x1 = std::max(x1, v[0]), y1 = std::max(y1, v[1]), z1 = std::max(z1, v[2]);
            }
        EXPECT_EQ(env.GetMinX(), x0);
        EXPECT_EQ(env.GetMinY(), y0);
        EXPECT_EQ(env.GetMinZ(), z0);
        EXPECT_EQ(env.GetMaxX(), x1);
        EXPECT_EQ(env.GetMaxY(), y1);
        EXPECT_EQ(env.GetMaxZ(), z1);
    };
    expectEnvelope();
    // The envelope is cached: a second call loads no part.
    const uint64_t loads = StreamItemsPartManagerC::GetPartLoadCount();
    EnvelopeC env;
    ASSERT_EQ(t.GetEnvelope(env), S_OK);
    EXPECT_EQ(StreamItemsPartManagerC::GetPartLoadCount(), loads);
    ExpectSearches(t, m, 0, 1000);

    // Seeded replacements: moved triangles, the id passed replaced by the stored one.
    std::uniform_int_distribution<uint32_t> pick(0, n - 1);
    std::uniform_real_distribution<double> pos(0, 1000), off(-8, 8);
    for (int k = 0; k < 300; ++k) {
        const uint32_t i = pick(rng);
        const double x = pos(rng), y = pos(rng);
        TriangleC tri;
        ASSERT_EQ(tri.SetVertices(V(x, y, 150), V(x + off(rng), y + off(rng), 160), V(x + off(rng), y, 170)), S_OK);
        tri.SetId(k % 2 ? 0 : 999999);
        ASSERT_EQ(t.ReplaceTriangle(i, tri), S_OK) << k;
        EXPECT_EQ(tri.GetId(), m[i].id);
        m[i] = FromTriangle(tri);
    }
    expectEnvelope();
    ExpectSearches(t, m, 0, 1000);

    // Scaling by (2, 2, 1) keeps the order; (-1, 1, 1) mirrors and exchanges vertices 2 and 3.
    ASSERT_EQ(t.Scale(TranslationC(2, 2, 1)), S_OK);
    for (TriT& tr : m)
        for (XYZ& v : tr.v) v[0] *= 2, v[1] *= 2;
    ASSERT_EQ(t.Scale(TranslationC(-1, 1, 1)), S_OK);
    for (TriT& tr : m) {
        for (XYZ& v : tr.v) v[0] = -v[0];
        const double cross = (tr.v[1][0] - tr.v[0][0]) * (tr.v[2][1] - tr.v[0][1]) -
                             (tr.v[1][1] - tr.v[0][1]) * (tr.v[2][0] - tr.v[0][0]);
        if (cross > 0) std::swap(tr.v[1], tr.v[2]);
    }
    TriangleC tri;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(t.GetTriangles()->GetItem(i, tri), S_OK);
        ASSERT_EQ(FromTriangle(tri).v, m[i].v) << i;
        ASSERT_EQ(tri.GetId(), m[i].id) << i;
    }
    expectEnvelope();
    ExpectSearches(t, m, -2000, 0);

    // Round trip: stored, file closed and reopened, loaded into a new terrain model.
    StreamC s(1000);
    ASSERT_EQ(t.SaveToDataFile(nullptr, &s), S_OK);
    const Bytes rec(s.GetBuffer(), s.GetBuffer() + s.GetLength());
    EXPECT_EQ(rec.size(), t.GetSizeMax());
    ASSERT_EQ(file.Close(), S_OK);
    DataFileC again;
    ASSERT_EQ(again.Open(path.c_str()), S_OK);
    TerrainModelC u;
    ASSERT_EQ(AttachAndLoad(u, again, rec), S_OK);
    ASSERT_EQ(u.GetTriangles()->GetCount(), n);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(u.GetTriangles()->GetItem(i, tri), S_OK);
        ASSERT_EQ(FromTriangle(tri).v, m[i].v) << i;
    }
    ExpectSearches(u, m, -2000, 0);
    EXPECT_EQ(Saved(u), rec);
}

TEST_F(TerrainTest, ReplaceEdgeCases) {
    TerrainModelC t(&file);
    // More triangles than a rectangle set holds, so that the index tree has an extent.
    ASSERT_EQ(gmpfuzz::FillTerrain(t, 3, 200, gmpfuzz::GridTriangle), 600u);
    TriangleC tri;

    // A triangle stored with id 0 at index 6 is read as number 7 by the model.
    ASSERT_EQ(t.GetTriangles()->GetItem(6, tri), S_OK);
    EXPECT_EQ(tri.GetId(), 0u);
    ASSERT_EQ(t.Scale(TranslationC(1, 1, 1)), S_OK);
    ASSERT_EQ(t.GetTriangles()->GetItem(6, tri), S_OK);
    EXPECT_EQ(tri.GetId(), 7u);

    // Beyond the growth cap: E_FAIL, the old record and rectangle stay.
    const Bytes old = [&] {
        TriangleC o;
        EXPECT_EQ(t.GetTriangles()->GetItem(12, o), S_OK);
        return Saved(o);
    }();
    TriangleC far;
    ASSERT_EQ(far.SetVertices(V(1e16, 1e16, 0), V(1e16, 1e16 + 5, 0), V(1e16 + 5, 1e16, 0)), S_OK);
    EXPECT_EQ(t.ReplaceTriangle(12, far), E_FAIL);
    ASSERT_EQ(t.GetTriangles()->GetItem(12, tri), S_OK);
    EXPECT_EQ(Saved(tri), old);
    EXPECT_EQ(Search(t, 41, 11, 42, 12), (std::multiset<uint32_t>{12}));

    // An empty triangle is refused by the index; the old record is written back.
    TriangleC empty;
    EXPECT_EQ(t.ReplaceTriangle(12, empty), E_FAIL);
    ASSERT_EQ(t.GetTriangles()->GetItem(12, tri), S_OK);
    EXPECT_EQ(Saved(tri), old);
    EXPECT_EQ(t.ReplaceTriangle(600, tri), E_FAIL);  // beyond the count

    // The same envelope: the index is not touched, yet the cache is emptied.
    EnvelopeC env;
    ASSERT_EQ(t.GetEnvelope(env), S_OK);
    const uint64_t loads = StreamItemsPartManagerC::GetPartLoadCount();
    TriangleC same;
    ASSERT_EQ(same.SetVertices(V(40, 10, 12), V(40, 20, 13), V(50, 10, 12.5)), S_OK);
    EXPECT_EQ(t.ReplaceTriangle(12, same), S_OK);
    EXPECT_EQ(same.GetId(), 13u);
    ASSERT_EQ(t.GetEnvelope(env), S_OK);
    EXPECT_GT(StreamItemsPartManagerC::GetPartLoadCount(), loads);

    // An undefined stored coordinate makes Scale fail before anything changes.
    TriangleC flat;
    StreamC s(200);
    ASSERT_EQ(flat.SetVertices(V(0, 0, 0), V(0, 10, 0), V(10, 0, 0)), S_OK);
    Bytes rec = Saved(flat);
    rec[6] = 0x01;  // vertex 1 without z
    rec.erase(rec.begin() + 23, rec.begin() + 31);
    rec[2] = uint8_t(rec.size());
    ASSERT_EQ(LoadBytes(flat, rec), S_OK);
    ASSERT_EQ(t.ReplaceTriangle(0, flat), S_OK);
    const Bytes before = Saved(*t.GetBoundary());
    ASSERT_EQ(t.GetTriangles()->GetItem(1, tri), S_OK);
    const Bytes second = Saved(tri);
    EXPECT_EQ(t.Scale(TranslationC(2, 2, 2)), E_INVALIDARG);
    ASSERT_EQ(t.GetTriangles()->GetItem(1, tri), S_OK);
    EXPECT_EQ(Saved(tri), second);
    EXPECT_EQ(Saved(*t.GetBoundary()), before);
}

TEST_F(TerrainTest, DamagedRecordsAreStatusCodes) {
    Bytes rec;
    {
        TerrainModelC t(&file);
        ASSERT_EQ(gmpfuzz::FillTerrain(t, 2, 40, gmpfuzz::GridTriangle), 80u);
        StreamC s(1000);
        ASSERT_EQ(t.SaveToDataFile(nullptr, &s), S_OK);
        rec.assign(s.GetBuffer(), s.GetBuffer() + s.GetLength());
    }
    {
        // The good record (the fuzz seed's) loads with all its triangles.
        TerrainModelC good;
        ASSERT_EQ(AttachAndLoad(good, file, rec), S_OK);
        EXPECT_EQ(good.GetTriangles()->GetCount(), 80u);
        EnvelopeC env;
        ASSERT_EQ(good.GetEnvelope(env), S_OK);
        EXPECT_EQ(env.GetMaxY(), 100);
    }
    TriangleC tri;
    gmpfuzz::GridTriangle(3, tri);
    const Bytes triRec = Saved(tri);

    // Cut records fail.
    for (size_t n = 0; n + 31 < rec.size(); ++n) {
        TerrainModelC u;
        EXPECT_LT(AttachAndLoad(u, file, Bytes(rec.begin(), rec.begin() + n)), 0) << n;
    }
    // A bad index id or part id gives failures, never a crash.
    Bytes bad = rec;
    bad[30] ^= 0x5A;
    TerrainModelC u;
    EXPECT_EQ(AttachAndLoad(u, file, bad), E_FAIL);

    std::mt19937 rng(99);
    for (int k = 0; k < 3000; ++k) {
        Bytes b = k % 2 ? rec : triRec;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] = uint8_t(rng());
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        if (k % 2)
            gmpfuzz::ProbeTerrainRecord(file, b.data(), b.size());
        else
            gmpfuzz::ProbeTriangleRecord(b.data(), b.size());
    }
}
