// LGRM field files through the reader, the window cache and the grid: header checks, the
// window arithmetic, the six interpolation kinds against closed forms, subgrids, the
// inverse, PROJ's hgridshift as an oracle, and the update notification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "CvtTestSupport.h"
#include "FieldFileBuilder.h"
#include "grids/CVT_Lgrm.h"
#include "grids/CVT_LgrmCache.h"
#include "grids/CVT_LgrmFile.h"
#include "grids/CVT_ResidualsUpdateManager.h"
#include "conversion/CVT_Converter.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "transformations/CVT_Transformation.h"

#if __has_include(<proj.h>)
#include <proj.h>
#define CVT_HAVE_PROJ 1
#endif

using cvttest::Bytes;
using cvttest::BuildLgrmFile;
using cvttest::Caught;
using cvttest::Detail;
using cvttest::LgrmComponent;
using cvttest::LgrmFileLayout;
using cvttest::LgrmGrid;

namespace {

const LgrmComponent F64{0, -1.7976931348623157e308, 1.7976931348623157e308, 8};
const LgrmComponent I16{0, -1.7976931348623157e308, 1.7976931348623157e308, 1};
const LgrmComponent I32{0, -1.7976931348623157e308, 1.7976931348623157e308, 2};

// A grid of rows x columns nodes at spacing 1 from (0, 0) with f64 values f(r, c).
template <class F>
LgrmFileLayout Layout(uint32_t kind, uint32_t rows, uint32_t columns, uint32_t components, F f) {
    LgrmFileLayout s;
    s.kind = kind;
    s.grid = LgrmGrid(rows, columns, std::vector<LgrmComponent>(components, F64),
                      [&](uint32_t r, uint32_t c) { return f(double(r), double(c)); });
    return s;
}

class LgrmTest : public ::testing::Test {
protected:
    std::string Write(const LgrmFileLayout& s, const std::string& name = "grid.lgr") {
        return dir.Write(name, BuildLgrmFile(s));
    }
    std::unique_ptr<CVT::LgrmImplC> Load(const LgrmFileLayout& s, const std::string& name = "grid.lgr") {
        return std::unique_ptr<CVT::LgrmImplC>(CVT::CreateLgrmGridFromFile(Write(s, name).c_str(), nullptr, nullptr));
    }
    cvttest::TempDirC dir;
};

std::vector<double> Three(double a, double b, double c) { return {a, b, c}; }

TEST_F(LgrmTest, HeaderLayoutAndMarkerAfterJunk) {
    LgrmFileLayout s = Layout(2, 4, 5, 3, [](double r, double c) { return Three(r, c, r + c); });
    s.headerValue = 7.5;
    s.headerWord = 9;
    s.method = 15;
    s.coordinateType = 4;
    CVT::LgrmFieldFileImplC f(Write(s).c_str(), "rb");
    const CVT::LgrmFileBodyImplC& h = f.ReadHeader();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetDataOffset(), 300u);
    EXPECT_EQ(h.recordLength, 213u + 25 * 3 + 20 * 24);
    EXPECT_EQ(h.method, 15);
    EXPECT_EQ(h.headerValue, 7.5);
    EXPECT_EQ(h.headerWord, 9u);
    EXPECT_EQ(h.area.rows, 4u);
    EXPECT_EQ(h.area.columns, 5u);
    EXPECT_EQ(h.baseValues.size(), 3u);
    EXPECT_EQ(h.PointWidth(), 24u);

    s.junk = "abc";  // odd junk: everything shifts by three bytes
    CVT::LgrmFieldFileImplC g(Write(s, "junk.lgr").c_str(), "rb");
    g.ReadHeader();
    EXPECT_EQ(g.GetDataOffset(), 303u);
    EXPECT_EQ(g.GetMarkerOffset(), 17u);

    // f64, f64, f64, i32 with subgrid references: W = 28 of which 24 are values.
    LgrmFileLayout r = s;
    r.junk.clear();
    r.flags = 4;
    r.grid.components.push_back(I32);
    for (auto& p : r.grid.points) p.push_back(2147483647);
    CVT::LgrmFieldFileImplC h4(Write(r, "refs.lgr").c_str(), "rb");
    EXPECT_EQ(h4.ReadHeader().PointWidth(), 28u);
    EXPECT_EQ(h4.GetBody().ValueComponents(), 3u);
    EXPECT_EQ(h4.GetDataOffset(), 325u);
}

TEST_F(LgrmTest, HeaderErrorsInOrder) {
    struct CaseT {
        const char* what;
        void (*change)(LgrmFileLayout&);
        const char* detail;
    };
    const CaseT cases[] = {
        {"identifier whatever the version", [](LgrmFileLayout& s) { s.identifier = 112, s.version = 2; },
         "Wrong record identifier"},
        {"version", [](LgrmFileLayout& s) { s.version = 2; }, "Wrong version number"},
        {"method 16 before the kind", [](LgrmFileLayout& s) { s.method = 16, s.kind = 64; }, "Wrong Lgrm Method"},
        {"kind 64", [](LgrmFileLayout& s) { s.kind = 64; }, "Wrong Lgrm Interpolation Method"},
        {"coordinate type 8", [](LgrmFileLayout& s) { s.coordinateType = 8; }, "Wrong Lgrm Coord Type"},
        {"spacing 0", [](LgrmFileLayout& s) { s.grid.sp1 = 0; }, "Wrong Lgrm Grid Spacing"},
        {"spacing negative", [](LgrmFileLayout& s) { s.grid.sp2 = -0.5; }, "Wrong Lgrm Grid Spacing"},
        {"spacing NaN", [](LgrmFileLayout& s) { s.grid.sp2 = NAN; }, "Wrong Lgrm Grid Spacing"},
        {"bounds infinite", [](LgrmFileLayout& s) { s.grid.max1 = HUGE_VAL; }, "Wrong Lgrm Grid Bounds"},
        {"point wider than 255", [](LgrmFileLayout& s) { s.grid.components.assign(32, F64); s.grid.points.clear(); },
         "Wrong Lgrm Point Size"},
        {"references need two components", [](LgrmFileLayout& s) {
             s.flags = 4, s.grid.components.assign(1, I32), s.grid.points.clear(); },
         "Wrong Lgrm Subgrid Reference"},
        {"references need type 2 last", [](LgrmFileLayout& s) { s.flags = 4; }, "Wrong Lgrm Subgrid Reference"},
        {"cut short", [](LgrmFileLayout& s) { s.grid.points.clear(), s.grid.components.assign(3, F64); }, nullptr},
    };
    for (const CaseT& c : cases) {
        LgrmFileLayout s = Layout(1, 3, 3, 2, [](double, double) { return std::vector<double>{0, 0}; });
        c.change(s);
        Bytes bytes = BuildLgrmFile(s);
        std::string expected = c.detail ? c.detail : "Error in Read from file";
        if (!c.detail) bytes.resize(250);
        CVT::LgrmFieldFileImplC f(dir.Write("bad.lgr", bytes).c_str(), "rb");
        const CVT::ErrorC e = Caught([&] { f.ReadHeader(); });
        EXPECT_EQ(e.GetId(), 70u) << c.what;
        EXPECT_EQ(Detail(e), expected) << c.what;
        EXPECT_FALSE(f.IsHeaderRead()) << c.what;
    }
    // Kind 3 passes the reader and is refused only when interpolating.
    LgrmFileLayout s = Layout(3, 10, 10, 2, [](double, double) { return std::vector<double>{1, 2}; });
    auto g = Load(s);
    double d[3];
    const double p[3] = {4, 4, 0};
    EXPECT_EQ(Detail(Caught([&] { g->GetCorrection(p, d); })), "Wrong Interpolation Method");
    // Names that do not fit are refused, never cut to another path.
    CVT::LgrmFieldFileImplC longName(dir.Path(std::string(300, 'q')).c_str(), "rb");
    EXPECT_EQ(Detail(Caught([&] { longName.ReadHeader(); })), "The Field File can not be opened");
    CVT::LgrmFieldFileImplC longMode(Write(s).c_str(), "rb+xy");
    EXPECT_EQ(Detail(Caught([&] { longMode.ReadHeader(); })), "The Field File can not be opened");
}

// --- the window cache ----------------------------------------------------------------------

class CacheTest : public LgrmTest {
protected:
    void SetUp() override {
        LgrmFileLayout s = Layout(1, 200, 200, 2, [](double r, double c) { return std::vector<double>{r, c}; });
        path = Write(s);
        cache.GetReader() = CVT::LgrmFieldFileImplC(path.c_str(), "rb");
        cache.GetReader().ReadHeader();
    }
    std::string path;
    CVT::LgrmDiffValueCacheImplC cache;
};

TEST_F(CacheTest, WindowCases) {
    // A query on node (10, 20) covers rows 7 to 14 and columns 17 to 24.
    cache.SetQuery(10, 20);
    cache.LoadAround();
    ASSERT_TRUE(cache.IsLoaded());
    EXPECT_EQ(cache.LoadedMin1(), 7);
    EXPECT_EQ(cache.LoadedMax1(), 14);
    EXPECT_EQ(cache.LoadedMin2(), 17);
    EXPECT_EQ(cache.LoadedMax2(), 24);

    // Growing: loaded minimum 1 at 100, query 97.5: six more rows, origin at row 94.
    cache.SetQuery(103, 20);
    cache.SetLoaded(false);
    CVT::LgrmDiffValueCacheImplC fresh(cache);  // a copy starts not loaded, with its window
    EXPECT_FALSE(fresh.IsLoaded());
    cache.Clear();
    cache.LoadAround();
    ASSERT_EQ(cache.LoadedMin1(), 100);
    cache.SetQuery(97.5, 20);
    cache.LoadAround();
    EXPECT_EQ(cache.GetWindowRows(), 14u);
    EXPECT_EQ(cache.GetOriginRow(), 94);
    EXPECT_EQ(cache.GetWindowColumns(), 8u);

    // Near the lower-left corner: a negative origin; outside points are no-data with
    // extrapolated coordinates, and the window still loads.
    CVT::LgrmDiffValueCacheImplC corner;
    corner.GetReader() = cache.GetReader();
    corner.SetQuery(1, 1);
    corner.LoadAround();
    ASSERT_TRUE(corner.IsLoaded());
    EXPECT_EQ(corner.GetOriginRow(), -2);
    EXPECT_EQ(corner.LoadedMin1(), -2);
    const CVT::LgrmRasterPntDiffValueImplC& outside = corner.At(0, 0);
    EXPECT_EQ(outside.filled, 1);
    EXPECT_EQ(outside.c2, -2);
    EXPECT_EQ(BSS::UTI::DecodeU64(outside.values.bytes), 0x54B249AD2594C37Dull);
}

// A growing window that a position between its last inner node and its edge loads again
// keeps origin, size and points: nothing is read again, and the interpolation's nudge of its
// bounds is undone as a reload would. A position past the edge still grows it.
TEST_F(CacheTest, AnUnchangedWindowIsNotReadAgain) {
    cache.SetQuery(10, 20);
    cache.LoadAround();
    ASSERT_TRUE(cache.IsLoaded());
    const uint64_t windows = cache.GetWindowReads(), points = cache.GetFileReads();
    EXPECT_EQ(windows, 1u);
    cache.NudgeLoadedMin1(1);  // a nudge on the far side
    cache.SetLoaded(false);
    cache.SetQuery(13.5, 20);
    cache.LoadAround();
    EXPECT_TRUE(cache.IsLoaded());
    EXPECT_EQ(cache.GetWindowReads(), windows);
    EXPECT_EQ(cache.GetFileReads(), points);
    EXPECT_EQ(cache.GetOriginRow(), 7);
    EXPECT_EQ(cache.GetWindowRows(), 8u);
    EXPECT_EQ(cache.LoadedMin1(), 7);
    EXPECT_EQ(cache.LoadedMax1(), 14);
    EXPECT_EQ(cache.At(7, 0).c1, 14);

    cache.SetQuery(14.5, 20);
    cache.LoadAround();
    EXPECT_EQ(cache.GetWindowReads(), windows + 1);
    EXPECT_EQ(cache.GetWindowRows(), 11u);
    EXPECT_EQ(cache.LoadedMax1(), 17);
}

TEST_F(CacheTest, WindowSizePointCacheAndReadSkip) {
    cache.SetQuery(50, 50);
    cache.LoadAround();
    const uint64_t before = cache.GetFileReads();
    cache.SetWindowSize(4);
    EXPECT_EQ(cache.GetWindowRows(), 4u);
    EXPECT_EQ(cache.GetWindowColumns(), 4u);
    EXPECT_EQ(cache.GetFileReads(), before);  // reloaded from the point cache
    cache.SetWindowSize(16);
    EXPECT_EQ(cache.GetWindowRows(), 4u);
    EXPECT_EQ(cache.GetWindowSizeSetting(), 16u);

    // The 257th distinct point replaces the first one inserted, even after a hit on it.
    CVT::LgrmDiffValueCacheImplC c;
    c.GetReader() = cache.GetReader();
    c.GetReader().Open();
    CVT::LgrmRasterPntDiffValueImplC p;
    c.ReadRasterPoint(0, 0, p);
    c.ReadRasterPoint(0, 0, p);
    EXPECT_EQ(c.GetFileReads(), 1u);
    for (int32_t k = 1; k < 257; ++k) c.ReadRasterPoint(k % 100, 1 + k / 100, p);
    c.ReadRasterPoint(5, 1, p);
    EXPECT_EQ(c.GetFileReads(), 257u);
    c.ReadRasterPoint(0, 0, p);
    EXPECT_EQ(c.GetFileReads(), 258u);
    c.GetReader().Close();

    // The read-skip switch fills no point: every load ends without a window.
    CVT::LgrmDiffValueCacheImplC skip;
    skip.GetReader() = cache.GetReader();
    skip.GetReader().SetReadSkip(1);
    skip.SetQuery(50, 50);
    skip.LoadAround();
    EXPECT_FALSE(skip.IsLoaded());
    EXPECT_FALSE(skip.HasWindow());

    // An area beyond the raster plus its margin is refused, not allocated.
    CVT::LgrmDiffValueCacheImplC area;
    area.GetReader() = cache.GetReader();
    area.SetAreaMinimum(0, 0);
    area.SetQuery(1e6, 1e6);
    EXPECT_EQ(Detail(Caught([&] { area.LoadArea(); })), "Lgrm window is too large");
}

// A window reads its points from the reader's raster bytes, a segment at a time: the first
// window reads the segments it needs once, a second cache copying the same reader reads none,
// and a window beyond the rows already read reads only its new segments.
TEST_F(CacheTest, PointsComeFromRasterSegments) {
    const CVT::RasterStoreC& store = cache.GetReader().GetRasterStore();
    cache.SetQuery(50, 50);
    cache.LoadAround();
    ASSERT_TRUE(cache.IsLoaded());
    // Eight rows of 3,200 bytes, eight points of 16 bytes from each: at most two segments a row.
    const uint64_t first = store.GetSegmentReads();
    EXPECT_GE(first, 6u);
    EXPECT_LE(first, 16u);
    EXPECT_EQ(cache.GetFileReads(), 64u);  // 64 points decoded
    CVT::LgrmDiffValueCacheImplC twin;
    twin.GetReader() = cache.GetReader();
    twin.SetQuery(50, 50);
    twin.LoadAround();
    EXPECT_EQ(store.GetSegmentReads(), first);
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(twin.At(i, j).c1, cache.At(i, j).c1);
            EXPECT_EQ(std::memcmp(twin.At(i, j).values.bytes, cache.At(i, j).values.bytes, 16), 0);
        }
    EXPECT_EQ(BSS::UTI::DecodeF64(cache.At(3, 4).values.bytes), 50.0);
    EXPECT_EQ(BSS::UTI::DecodeF64(cache.At(3, 4).values.bytes + 8), 51.0);
    // The point's values carry their storage types.
    EXPECT_EQ(cache.At(3, 4).values.componentCount, 2);
    EXPECT_EQ(cache.At(3, 4).values.types[0], 8);
}

// The public forms over the implementations: the reader and its header with the area and the
// base values, the stored values of a point and the point itself, a window cache and the
// interpolation on it.
TEST_F(CacheTest, PublicFormsOfReaderHeaderPointsCacheAndInterpolation) {
    CVT::LgrmFieldFileC reader(path.c_str(), "rb");
    EXPECT_STREQ(reader.GetFileName(), path.c_str());
    EXPECT_EQ(reader.GetHeaderRead(), 0);
    CVT::LgrmFileBodyC* header = reader.ReadHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header, reader.GetHeader());  // the wrapper belongs to the reader
    EXPECT_EQ(reader.GetHeaderRead(), 1);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetDataOffset(), (2u + 9) * 25);
    EXPECT_EQ(header->GetRecordId(), 113);
    EXPECT_EQ(header->GetInterpolationKind(), 1u);
    EXPECT_EQ(header->GetComponentCount(), 2);
    EXPECT_STREQ(header->GetGridName(), "Test lgrm");
    CVT::LgrmFileAreaC* area = header->GetArea();
    EXPECT_EQ(area->GetRows(), 200u);
    EXPECT_EQ(area->GetMax2(), 199.0);
    EXPECT_EQ(area->GetSpacing1(), 1.0);
    ASSERT_NE(header->GetBaseValue(1), nullptr);
    EXPECT_EQ(header->GetBaseValue(1)->GetStorageType(), 8);
    EXPECT_EQ(header->GetBaseValue(2), nullptr);
    // Texts are cut to their fields; a set area and base-value table are copies.
    header->SetGridName(std::string(40, 'g').c_str());
    EXPECT_EQ(std::string(header->GetGridName()), std::string(31, 'g'));
    CVT::LgrmFileAreaC a2(*area);
    a2.SetRows(3);
    EXPECT_EQ(area->GetRows(), 200u);
    CVT::LgrmFileBaseValueC bases[3];
    bases[0].SetBaseValue(10), bases[1].SetBaseValue(20), bases[2].SetBaseValue(30);
    header->SetBaseValues(bases, 3);
    EXPECT_EQ(header->GetImpl()->baseValues.size(), 2u);  // as many as the area's components
    bases[0].SetBaseValue(99);
    EXPECT_EQ(header->GetBaseValue(0)->GetBaseValue(), 10.0);
    // The handle is the reader's own.
    reader.SetHandle(stdin);
    EXPECT_EQ(reader.GetHandle(), nullptr);

    // Values and points copy into buffers of their own.
    CVT::LgrmDiffValueC v;
    const uint8_t bytes[4] = {1, 2, 3, 4}, types[2] = {1, 1};
    v.SetByteSize(4);
    v.SetBuffer(bytes);
    v.SetComponentCount(2);
    v.SetTypeArray(types);
    CVT::LgrmRasterPntDiffValueC point;
    point.SetRow(7);
    point.SetSubgridReference(12345);
    point.SetReferenceValid(1);
    point.SetValues(v);
    const uint8_t other[4] = {9, 9, 9, 9};
    v.SetBuffer(other);
    EXPECT_EQ(point.GetValues()->GetBuffer()[2], 3);
    EXPECT_EQ(point.GetValues()->GetTypeArray()[1], 1);
    CVT::LgrmRasterPntDiffValueC copy(point);
    point.Clear();
    EXPECT_EQ(point.GetRow(), 0);
    EXPECT_EQ(point.GetReferenceValid(), 0);
    EXPECT_EQ(copy.GetRow(), 7);
    EXPECT_EQ(copy.GetSubgridReference(), 12345);
    EXPECT_EQ(copy.GetValues()->GetByteSize(), 4);

    // A window cache and the interpolation through their public forms: kind 1 at (20.5, 30.25)
    // gives the stored (r, c) swapped.
    CVT::LgrmFieldFileC fresh(path.c_str(), "rb");  // the header above was changed
    fresh.ReadHeader();
    CVT::LgrmDiffValueCacheC window;
    window.GetImpl()->GetReader() = *fresh.GetImpl();
    window.GetImpl()->SetQuery(20.5, 30.25);
    window.LoadAround();
    ASSERT_TRUE(window.GetImpl()->IsLoaded());
    CVT::LgrmInterpolationC interpolation(20.5, 30.25, 0, window);
    double d[3] = {0, 0, 0};
    interpolation.Interpolate(d);
    EXPECT_NEAR(d[0], 30.25, 1e-12);
    EXPECT_NEAR(d[1], 20.5, 1e-12);
    CVT::LgrmDiffValueCacheC twin(window);  // a copy starts not loaded
    EXPECT_FALSE(twin.GetImpl()->IsLoaded());
}

// A stencil that does not fit the window reloads it once and is located again in the new
// window, then used as located (not checked again); a node it would take from outside the
// window is never read, the correction is refused instead.
TEST_F(CacheTest, AStencilLocatedAgainAfterAReloadIsUsed) {
    cache.SetQuery(50, 50);
    cache.LoadAround();
    ASSERT_TRUE(cache.IsLoaded());
    const uint64_t before = cache.GetFileReads();
    CVT::LgrmInterpolationImplC far(80.25, 20.5, 0, &cache, nullptr, nullptr);
    double d[3] = {0, 0, 0};
    far.Interpolate(d);
    EXPECT_GT(cache.GetFileReads(), before);  // the window was loaded around the point
    EXPECT_NEAR(d[0], 20.5, 1e-12);
    EXPECT_NEAR(d[1], 80.25, 1e-12);
    EXPECT_EQ(cache.GetOriginRow() + far.GetRow(), 80);

    // A window of two columns that does not grow: the reloaded window still lacks the
    // stencil's columns, and the correction is refused without reading past the window.
    CVT::LgrmDiffValueCacheImplC narrow;
    narrow.GetReader() = cache.GetReader();
    narrow.SetQuery(50, 50);
    narrow.LoadAround();
    narrow.SetWindowSize(2);
    ASSERT_EQ(narrow.GetWindowColumns(), 2u);
    narrow.SetGrowWindow(false);
    CVT::LgrmInterpolationImplC outside(51.5, 53.5, 0, &narrow, nullptr, nullptr);
    const CVT::ErrorC e = Caught([&] { outside.Interpolate(d); });
    EXPECT_EQ(e.GetId(), 70u);
    EXPECT_EQ(Detail(e), "Lgrm stencil outside of the window");
}

// --- interpolation -------------------------------------------------------------------------

TEST_F(LgrmTest, KindsNodesSignsAndDecoding) {
    auto values = [](double r, double c) { return Three(1 + r, 10 + c, 100 + r * c); };
    struct CaseT {
        uint32_t kind;
        double d1, d2, d3;
    };
    // At node (4, 5): V1 = 5, V2 = 15, V3 = 120; two-component kinds leave d3 at 0.
    const CaseT cases[] = {{1, 15, 5, 0},     {2, -5, -15, -120}, {4, -15, -5, 0},
                           {16, -15, -5, -120}, {8, 15, 5, 0},     {32, 15, 5, 120}};
    // The named interpolation of each kind, at the point located, gives the same correction
    // (and leaves d3 of the two-component kinds as it was).
    using NamedT = void (CVT::LgrmInterpolationImplC::*)(double[3]);
    const std::map<uint32_t, NamedT> named = {
        {1, &CVT::LgrmInterpolationImplC::InterpolateBilinear2},
        {2, &CVT::LgrmInterpolationImplC::InterpolateBilinear3},
        {4, &CVT::LgrmInterpolationImplC::InterpolateBicubic2},
        {16, &CVT::LgrmInterpolationImplC::InterpolateBicubic3},
        {8, &CVT::LgrmInterpolationImplC::InterpolateBiquadratic2},
        {32, &CVT::LgrmInterpolationImplC::InterpolateBiquadratic3}};
    for (const CaseT& c : cases) {
        auto g = Load(Layout(c.kind, 12, 12, 3, values), "k" + std::to_string(c.kind) + ".lgr");
        double d[3] = {7, 7, 7};
        const double p[3] = {4, 5, 0};
        g->GetCorrection(p, d);
        EXPECT_NEAR(d[0], c.d1, 1e-12) << c.kind;
        EXPECT_NEAR(d[1], c.d2, 1e-12) << c.kind;
        EXPECT_NEAR(d[2], c.d3, 1e-12) << c.kind;
        for (const double y : {5.0, 5.375}) {
            CVT::LgrmInterpolationImplC at(4.25, y, 0, &g->GetMainCache(), nullptr, nullptr);
            double forward[3] = {7, 7, 7}, direct[3] = {7, 7, 7};
            at.Interpolate(forward);
            CVT::LgrmInterpolationImplC again(4.25, y, 0, &g->GetMainCache(), nullptr, nullptr);
            again.LocatePoint();
            (again.*named.at(c.kind))(direct);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(direct[k], forward[k]) << c.kind << " " << k;
            if (c.d3 == 0) {
                EXPECT_EQ(direct[2], 7.0);
            }
        }
    }
    CVT::LgrmInterpolationImplC none;
    double d[3];
    EXPECT_EQ(Detail(Caught([&] { none.InterpolateBicubic2(d); })), "No Diff values available");

    struct DecodeT {
        const char* what;
        uint16_t flags;
        double base, raw;
        double minimum;
        double expected;  // NaN: refused
    };
    const DecodeT decodes[] = {
        {"addend", 0, 10.0, 5, -1e308, 15.0},
        {"factor", 8, 10.0, 5, -1e308, 50.0},
        {"no-data", 0, 0.0, 32767, -1e308, NAN},
        {"no-data as factor", 8, 2.0, 32767, -1e308, NAN},
        {"base -1 passes no-data", 0, -1.0, 32767, -1e308, 32766.0},
        {"below minimum", 0, -1.0, 32767, 40000, NAN},
    };
    for (const DecodeT& c : decodes) {
        LgrmFileLayout s;
        s.kind = 1;
        s.flags = c.flags;
        LgrmComponent one = I16;
        one.base = c.base;
        one.minimum = c.minimum;
        s.grid = LgrmGrid(10, 10, {one, I16}, [&](uint32_t, uint32_t) { return std::vector<double>{c.raw, 0}; });
        auto g = Load(s, "decode.lgr");
        double d[3] = {0, 0, 0};
        const double p[3] = {4.25, 4.5, 0};
        if (std::isnan(c.expected)) {
            const CVT::ErrorC e = Caught([&] { g->GetCorrection(p, d); });
            EXPECT_EQ(e.GetId(), 70u) << c.what;
            EXPECT_EQ(Detail(e), "Lgrm conv factor is invalid") << c.what;
        } else {
            g->GetCorrection(p, d);
            EXPECT_EQ(d[1], c.expected) << c.what;
        }
    }
}

TEST_F(LgrmTest, HigherKindsReproduceQuadraticsAndEdges) {
    auto tensor = [](double r, double c) {
        const double v = (1 + 0.3 * r - 0.02 * r * r) * (2 - 0.1 * c + 0.03 * c * c);
        return Three(v, -v, 2 * v);
    };
    auto quadratic = [](double r, double c) {
        const double v = 3 + 0.2 * r - 0.4 * c + 0.01 * r * r + 0.02 * r * c - 0.03 * c * c;
        return Three(v, v / 2, 0);
    };
    auto bq = Load(Layout(32, 20, 20, 3, tensor), "bq.lgr");
    auto cc = Load(Layout(16, 20, 20, 3, quadratic), "cc.lgr");
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(1.5, 17.5);
    for (int k = 0; k < 300; ++k) {
        const double p[3] = {u(gen), u(gen), 0};
        double d[3], e[3];
        bq->GetCorrection(p, d);
        EXPECT_NEAR(d[1], tensor(p[0], p[1])[0], 1e-11);
        EXPECT_NEAR(d[2], tensor(p[0], p[1])[2], 1e-11);
        cc->GetCorrection(p, e);
        EXPECT_NEAR(-e[1], quadratic(p[0], p[1])[0], 1e-11);
    }
    // 0.6 spacings above a node the next node is the centre (t = -0.4): still exact.
    const double p6[3] = {5.6, 7.0, 0};
    double d[3];
    bq->GetCorrection(p6, d);
    EXPECT_NEAR(d[1], tensor(5.6, 7.0)[0], 1e-12);
    // On max1 the point is inside; beyond it, and NaN, are 71.
    auto bl = Load(Layout(1, 10, 10, 2, [](double r, double c) { return std::vector<double>{r + c, r - c}; }), "bl.lgr");
    const double onMax[3] = {9, 9, 0};
    bl->GetCorrection(onMax, d);
    EXPECT_NEAR(d[0], 0, 1e-12);
    EXPECT_NEAR(d[1], 18, 1e-12);
    for (const auto& q : {std::array<double, 3>{9.0001, 5, 0}, {NAN, 5, 0}, {5, NAN, 0}}) {
        EXPECT_EQ(Caught([&] { bl->GetCorrection(q.data(), d); }).GetId(), 71u);
        EXPECT_EQ(bl->CheckInside(q.data()), 71u);
        EXPECT_EQ(bl->Interpolate(q.data(), d), 71u);
    }
    // Along a track that stays one spacing inside the window no point is read again.
    const double a[3] = {4.2, 4.2, 0}, b[3] = {4.9, 4.8, 0};
    bl->GetCorrection(a, d);
    const uint64_t reads = bl->GetMainCache().GetFileReads();
    bl->GetCorrection(b, d);
    EXPECT_EQ(bl->GetMainCache().GetFileReads(), reads);
}

TEST_F(LgrmTest, InverseConstantAndLinear) {
    // Constant grid: the inverse returns the constant (two rounds settle it).
    for (uint8_t method : {uint8_t(2), uint8_t(4), uint8_t(0)}) {
        LgrmFileLayout s = Layout(1, 12, 12, 2, [](double, double) { return std::vector<double>{0.25, -0.5}; });
        s.method = method;
        auto g = Load(s, "const.lgr");
        double d[3] = {9, 9, 9};
        const double p[3] = {5, 5, 0};
        g->GetInverseCorrection(p, d);
        EXPECT_NEAR(d[0], -0.5, 1e-12) << int(method);
        EXPECT_NEAR(d[1], 0.25, 1e-12) << int(method);
    }
    // A gentle linear field: the forward correction of the result lands on the point.
    LgrmFileLayout s = Layout(1, 12, 12, 2, [](double r, double c) { return std::vector<double>{0.01 * r, 0.02 * c}; });
    s.method = 2;
    auto g = Load(s, "lin.lgr");
    const double p[3] = {5.3, 6.1, 0};
    double d[3];
    g->GetInverseCorrection(p, d);
    const double back[3] = {p[0] - d[0], p[1] - d[1], 0};
    double f[3];
    g->GetCorrection(back, f);
    EXPECT_NEAR(back[0] + f[0], p[0], 1e-10);
    EXPECT_NEAR(back[1] + f[1], p[1], 1e-10);
}

// A kind that interpolates more value components than the points hold is refused before any
// value is decoded; so is an inverse that has not settled after its round limit.
TEST_F(LgrmTest, KindsBeyondTheComponentsAndUnsettledInverse) {
    struct CaseT {
        const char* what;
        uint32_t kind;
        std::vector<LgrmComponent> components;
        uint16_t flags;
    };
    const CaseT cases[] = {
        {"three-component kind on two components", 2, {F64, F64}, 0},
        {"cubic three on two", 16, {F64, F64}, 0},
        {"two-component kind on one component", 1, {F64}, 0},
        {"references leave one value", 8, {F64, I32}, 4},
    };
    for (const CaseT& c : cases) {
        LgrmFileLayout s;
        s.kind = c.kind;
        s.flags = c.flags;
        const size_t n = c.components.size();
        s.grid = LgrmGrid(12, 12, c.components, [&](uint32_t, uint32_t) {
            std::vector<double> v(n, 1.0);
            if (c.flags & 4) v.back() = CVT::LGRM_NO_SUBGRID;
            return v;
        });
        auto g = Load(s, "few.lgr");
        double d[3] = {0, 0, 0};
        const double p[3] = {5.5, 5.5, 0};
        const CVT::ErrorC e = Caught([&] { g->GetCorrection(p, d); });
        EXPECT_EQ(e.GetId(), 70u) << c.what;
        EXPECT_EQ(Detail(e), "Too few Lgrm components for the interpolation") << c.what;
        EXPECT_EQ(g->Interpolate(p, d), 70u) << c.what;
    }

    // d = 0.9 (x, y): each round only shrinks the change by 0.9, far from 1e-10 after the limit.
    LgrmFileLayout s = Layout(1, 12, 12, 2, [](double r, double c) { return std::vector<double>{0.9 * c, 0.9 * r}; });
    s.method = 2;
    auto g = Load(s, "slow.lgr");
    double d[3] = {0, 0, 0};
    const double p[3] = {5.0, 5.0, 0};
    const CVT::ErrorC e = Caught([&] { g->GetInverseCorrection(p, d); });
    EXPECT_EQ(e.GetId(), 70u);
    EXPECT_EQ(Detail(e), "Lgrm inverse correction does not converge");
    // d = 0.5 (x, y) settles within the limit on x + d1(x) = 5.
    LgrmFileLayout fast = Layout(1, 12, 12, 2, [](double r, double c) { return std::vector<double>{0.5 * c, 0.5 * r}; });
    fast.method = 2;
    auto h = Load(fast, "fast.lgr");
    h->GetInverseCorrection(p, d);
    EXPECT_NEAR(p[0] - d[0], 5.0 / 1.5, 1e-9);
}

// A grid in degrees takes positions in radians as x * 180 / pi: a position made as
// degrees * pi / 180 on the grid's bounds lands on them exactly (19 and 29 degrees come back
// a unit in the last place off with the premultiplied factor 180 / pi).
TEST_F(LgrmTest, DegreeGridTakesBoundaryPositionsExactly) {
    constexpr double kPi = 3.141592653589793;
    LgrmFileLayout s;
    s.kind = 1;
    s.method = 3;
    s.grid = LgrmGrid(10, 10, {F64, F64}, [](uint32_t r, uint32_t c) { return std::vector<double>{r + 0.5, c + 0.25}; },
                      19.0, 20.0);
    auto g = Load(s, "degrees.lgr");
    struct CaseT {
        double lat, lon;  // degrees
        double d1, d2;
    };
    // On min1 (19) and on max2 (29): the node values, component 2 in d1.
    const CaseT cases[] = {{19.0, 24.0, 4.25, 0.5}, {23.0, 29.0, 9.25, 4.5}, {19.0, 29.0, 9.25, 0.5}};
    for (const CaseT& c : cases) {
        const double p[3] = {c.lat * kPi / 180, c.lon * kPi / 180, 0};
        EXPECT_EQ(g->CheckInside(p), 0u) << c.lat << " " << c.lon;
        double d[3] = {0, 0, 0};
        ASSERT_EQ(g->Interpolate(p, d), 0u) << c.lat << " " << c.lon;
        EXPECT_NEAR(d[0], c.d1, 1e-12);
        EXPECT_NEAR(d[1], c.d2, 1e-12);
    }
    const double lower[3] = {19.0 * kPi / 180, 20.0 * kPi / 180, 0}, upper[3] = {23.0 * kPi / 180, 29.0 * kPi / 180, 0};
    EXPECT_NO_THROW(g->LoadArea(lower, upper));
}

TEST_F(LgrmTest, Subgrids) {
    // Main grid 10 x 10 at spacing 1 with values (1, 1); one subgrid over rows and columns 3
    // to 6 at spacing 0.5 with values (2, 2) referenced by main nodes 3..6 x 3..6.
    LgrmFileLayout s;
    s.kind = 1;
    s.flags = 4;
    s.grid = LgrmGrid(10, 10, {F64, F64, I32}, [](uint32_t r, uint32_t c) {
        const bool in = r >= 3 && r <= 6 && c >= 3 && c <= 6;
        return std::vector<double>{1, 1, in ? 0.0 : 2147483647.0};
    });
    s.subgrids.push_back(LgrmGrid(7, 7, {F64, F64}, [](uint32_t r, uint32_t c) {
        return std::vector<double>{2, (r == 1 && c == 1) ? 1e100 : 2};
    }, 3, 3, 0.5, 0.5));
    auto g = Load(s);
    double d[3];
    auto at = [&](double x, double y) {
        const double p[3] = {x, y, 0};
        d[0] = d[1] = 0;
        g->GetCorrection(p, d);
        return d[0];
    };
    EXPECT_EQ(at(4.2, 4.4), 2.0);  // served by the subgrid
    EXPECT_EQ(g->GetSubgridCount(), 1u);
    EXPECT_EQ(at(7.5, 7.5), 1.0);  // reference 2147483647: the main grid
    EXPECT_EQ(at(6.0, 4.4), 1.0);  // on the subgrid's max1 (main point (5, 4) refers to it)
    EXPECT_EQ(at(3.6, 3.6), 1.0);  // an invalid subgrid node: falls back to the main grid

    // A subgrid header with more components than the main grid is refused.
    LgrmFileLayout wide = s;
    wide.subgrids[0].components.assign(4, F64);
    for (auto& p : wide.subgrids[0].points) p.assign(4, 2);
    auto w = Load(wide, "wide.lgr");
    const double p[3] = {4.2, 4.4, 0};
    const CVT::ErrorC e = Caught([&] { w->GetCorrection(p, d); });
    EXPECT_EQ(e.GetId(), 70u);
    EXPECT_EQ(Detail(e), "Wrong Lgrm Subgrid Components");
}

TEST_F(LgrmTest, FileUpdateResetsCaseBlindOnly) {
    auto layoutOf = [](double v) { return Layout(1, 10, 10, 2, [v](double, double) { return std::vector<double>{v, v}; }); };
    const std::string path = Write(layoutOf(1), "Grid.LGR");
    std::unique_ptr<CVT::LgrmImplC> g(CVT::CreateLgrmGridFromFile(path.c_str(), nullptr, nullptr));
    const double p[3] = {4, 4, 0};
    double d[3];
    g->GetCorrection(p, d);
    EXPECT_EQ(d[0], 1.0);
    Write(layoutOf(2), "Grid.LGR");
    CVT::SubjectC& subject = *CVT::ResidualsUpdateManagerImplC::Instance().GetSubject();
    subject.Notify(0, dir.Path("grid2.lgr").c_str());
    g->GetCorrection(p, d);
    EXPECT_EQ(d[0], 1.0);
    std::string lower = path;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    subject.Notify(0, lower.c_str());
    g->GetCorrection(p, d);
    EXPECT_EQ(d[0], 2.0);
}

TEST_F(LgrmTest, CartesianInverseThroughEllipsoidAndHelmert) {
    // Grid method 1 (degrees, Cartesian corrections), kind 2, global coordinates: the inverse
    // runs through a Bessel ellipsoid and a 3D Helmert transformation.
    LgrmFileLayout s;
    s.kind = 2;
    s.method = 1;
    s.coordinateType = 4;
    s.grid = LgrmGrid(12, 12, {F64, F64, F64}, [](uint32_t r, uint32_t c) {
        return Three(0.05 * r - 0.02 * c, 0.03 * c + 0.01 * r, -0.04 * r);
    }, 45, 7, 0.1, 0.1);
    const CVT::EllipsoidImplC bessel(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
    CVT::Helmert3dTrfParamImplC h;
    h.SetTranslationX(-582), h.SetTranslationY(-105), h.SetTranslationZ(-414);
    h.SetRotationX(1e-6), h.SetRotationY(0.35e-6), h.SetRotationZ(-3.1e-6);
    h.SetScaleFactor(1 + 8.3e-6);
    h.SetNoRotationCenter(1);
    CVT::TransformationImplC t;
    t.SetTransformationParam(&h);
    auto g = std::unique_ptr<CVT::LgrmImplC>(CVT::CreateLgrmGridFromFile(Write(s).c_str(), &bessel, &t));
    CVT::ConverterImplC c;
    c.SetEllipsoid(&bessel);
    c.SetTransformation1(&t);
    bool flag = false, valid = false;
    float n = 0;
    const double deg = M_PI / 180, geodetic[3] = {45.52 * deg, 7.43 * deg, 300};
    double p[3];
    c.ConvertWgs84GeodeticToLocalCartesian(geodetic, &flag, &n, &valid, p);
    double d[3];
    g->GetInverseCorrection(p, d);
    const double q[3] = {p[0] - d[0], p[1] - d[1], p[2] - d[2]};
    double qg[3], f[3];
    c.ConvertLocalCartesianToWgs84Geodetic(q, &flag, &n, &valid, qg);
    g->GetCorrection(qg, f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k] + f[k], p[k], 1e-4) << k;
    EXPECT_GT(std::fabs(d[0]), 1e-3);

    auto bare = std::unique_ptr<CVT::LgrmImplC>(CVT::CreateLgrmGridFromFile(Write(s, "bare.lgr").c_str(), nullptr, nullptr));
    EXPECT_EQ(Detail(Caught([&] { bare->GetInverseCorrection(p, d); })), "No ellipsoid is set!");
}

TEST_F(LgrmTest, ThroughTheConverterAtTheLocalEllipsoid) {
    // LGRM method 4 on a radian grid: added on the way to geodetic, removed on the way back.
    const double deg = M_PI / 180;
    LgrmFileLayout s;
    s.kind = 1;
    s.method = 4;
    s.grid = LgrmGrid(20, 20, {F64, F64}, [&](uint32_t r, uint32_t c) {
        return std::vector<double>{(1 + 0.1 * c) * 1e-7, (2 - 0.05 * r) * 1e-7};
    }, 46 * deg, 8 * deg, 0.05 * deg, 0.05 * deg);
    const std::string path = Write(s);
    const CVT::EllipsoidImplC bessel(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
    const CVT::LGRMModelImplC model(u"lgrm", path.c_str(), "", 4);
    CVT::ConverterImplC plain, corrected;
    plain.SetEllipsoid(&bessel);
    corrected.SetEllipsoid(&bessel);
    corrected.SetLGRMModel(&model);  // loads the grid of the model's file
    ASSERT_NE(corrected.GetLgrmGrid(), nullptr);
    const double geodetic[3] = {46.4 * deg, 8.3 * deg, 500};
    double xyz[3], a[3], b[3], back[3];
    bool flag = false, valid = false;
    float n = 0;
    plain.ConvertLocalGeodeticToCartesian(geodetic, &flag, &n, &valid, xyz);
    plain.ConvertLocalCartesianToGeodetic(xyz, &flag, &n, &valid, a);
    corrected.ConvertLocalCartesianToGeodetic(xyz, &flag, &n, &valid, b);
    double d[3];
    CVT::LgrmImplC* grid = static_cast<CVT::LgrmImplC*>(corrected.GetLgrmGrid());
    grid->GetCorrection(a, d);
    EXPECT_NEAR(b[0], a[0] + d[0], 1e-13);
    EXPECT_NEAR(b[1], a[1] + d[1], 1e-13);
    EXPECT_GT(std::fabs(b[0] - a[0]), 1e-8);
    corrected.ConvertLocalGeodeticToCartesian(b, &flag, &n, &valid, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], xyz[k], 1e-4) << k;
}

#ifdef CVT_HAVE_PROJ
TEST_F(LgrmTest, AgreesWithProjHgridshift) {
    const double deg = M_PI / 180, lat0 = 46, lon0 = 6, stepDeg = 0.25;
    const int rows = 12, cols = 14;
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> shift(-2e-5f, 2e-5f);
    std::vector<std::pair<float, float>> v;
    for (int k = 0; k < rows * cols; ++k) v.push_back({shift(gen), shift(gen)});
    const std::string ct2 = dir.Path("same.ct2");
    cvttest::WriteCtable2(ct2, lon0 * deg, lat0 * deg, stepDeg * deg, cols, rows, v);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, ("+proj=hgridshift +grids=" + ct2).c_str());
    ASSERT_NE(pj, nullptr);

    // Which sign PROJ gives the longitude shift: one point on a node tells.
    auto build = [&](uint8_t method, double unit, double sign) {
        LgrmFileLayout s;
        s.kind = 1;
        s.method = method;
        s.grid = LgrmGrid(rows, cols, {F64, F64}, [&](uint32_t r, uint32_t c) {
            const auto& n = v[r * cols + c];
            return std::vector<double>{sign * n.first, n.second};
        }, lat0 * unit, lon0 * unit, stepDeg * unit, stepDeg * unit);
        return s;
    };
    const PJ_COORD node = proj_trans(pj, PJ_FWD, proj_coord((lon0 + 1) * deg, (lat0 + 1) * deg, 0, 0));
    const double lonShift = node.lp.lam - (lon0 + 1) * deg;
    const double sign = (lonShift * v[4 * cols + 4].first) >= 0 ? 1.0 : -1.0;

    auto forward = Load(build(1, 1.0, sign), "deg.lgr");  // degree grid (method bit 0)
    auto inverse = Load(build(2, deg, sign), "rad.lgr");   // radian grid, tolerance 1e-10
    std::uniform_real_distribution<double> ulat(lat0 + 0.3, lat0 + (rows - 1) * stepDeg - 0.3),
        ulon(lon0 + 0.3, lon0 + (cols - 1) * stepDeg - 0.3);
    for (int k = 0; k < 300; ++k) {
        const double lat = ulat(gen) * deg, lon = ulon(gen) * deg;
        const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
        const double p[3] = {lat, lon, 0};
        double d[3];
        forward->GetCorrection(p, d);
        ASSERT_NEAR(lat + d[0], out.lp.phi, 1e-12);
        ASSERT_NEAR(lon + d[1], out.lp.lam, 1e-12);
        const PJ_COORD back = proj_trans(pj, PJ_INV, proj_coord(lon, lat, 0, 0));
        double e[3];
        inverse->GetInverseCorrection(p, e);
        // The inverse stops once any one component settles below the method's tolerance
        // (1e-10 for method 2): the other may still be that far from PROJ's tighter result.
        ASSERT_NEAR(lat - e[0], back.lp.phi, 1e-10);
        ASSERT_NEAR(lon - e[1], back.lp.lam, 1e-10);
    }
    proj_destroy(pj);
    proj_context_destroy(ctx);
}
#endif

}  // namespace

// A walk across a grid, as the converter makes along a track: the main window grows towards
// the positions and is read only when it changes (a few dozen times, not once for every
// position near its edge); every correction is the closed form of the linear values.
TEST_F(LgrmTest, AWalkReadsItsWindowOnlyWhenItChanges) {
    constexpr uint32_t rows = 60, columns = 80;
    auto g = Load(Layout(1, rows, columns, 2, [](double r, double c) { return std::vector<double>{1 + r, 10 + c}; }));
    constexpr int points = 2000;
    for (int k = 0; k < points; ++k) {
        const double f = 0.05 + 0.9 * k / double(points);
        const double p[3] = {f * (rows - 1), f * (columns - 1), 0};
        double d[3] = {0, 0, 0};
        g->GetCorrection(p, d);
        ASSERT_NEAR(d[0], 10 + p[1], 1e-9) << k;
        ASSERT_NEAR(d[1], 1 + p[0], 1e-9) << k;
    }
    EXPECT_LE(g->GetMainCache().GetWindowReads(), 60u);
}
