// Geoid field files through the container, the reader and the grid: CRC, marker scan,
// header checks, sample decoding and cache, the three interpolations against closed forms
// and PROJ, the height correction, and the update observers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "CvtTestSupport.h"
#include "FieldFileBuilder.h"
#include "grids/CVT_FieldFile.h"
#include "conversion/CVT_Converter.h"
#include "grids/CVT_Geoid.h"
#include "grids/CVT_GridModels.h"
#include "grids/CVT_ResidualsUpdateManager.h"
#include "grids/CVT_UpdateObserver.h"
#include "projections/CVT_Ellipsoid.h"

#ifdef __has_include
#if __has_include(<proj.h>)
#include <proj.h>
// Builds small geoid files from a GeoidFileLayout, writes them to a temporary directory and reads
// them back at three levels: the field file with its header and raster points, the grid that
// interpolates undulations, and the converter that loads a grid from a model. Expected values come
// from the function that filled the grid, so an interpolated value can be checked against a
// formula. A raster point can only be read after ReadHeader, whereas a loaded grid does this
// itself. The last tests cover the subjects and observers through which a rewritten file makes a
// grid drop its data.
#define CVT_HAVE_PROJ 1
#endif
#endif

using cvttest::Bytes;
using cvttest::BuildGeoidFile;
using cvttest::Caught;
using cvttest::Detail;
using cvttest::GeoidFileLayout;
using cvttest::GeoidGrid;

namespace {

TEST(FieldFileCrc, CheckValueTableAndChaining) {
    const char* text = "123456789";
    // 0xCBF43926 is the published check value of the common CRC-32 for the digits 1 to 9.
    EXPECT_EQ(CVT::Crc32Fold(0, text, 9), 0xCBF43926u);
    std::mt19937 gen(7);
    Bytes data(1000);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    const uint32_t whole = CVT::Crc32Fold(0, data.data(), data.size());
    EXPECT_EQ(whole, cvttest::BitwiseCrc32(data.data(), data.size()));
    uint32_t pieces = 0;
    // The comma expression advances by the old step before computing the next, giving pieces of 1,
    // 4, 13, 6, 2 and so on up to 17 bytes. Feeding each result into the next call must equal one
    // pass over the whole, whatever the split; std::min shortens the last piece.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 17 + 1)
        pieces = CVT::Crc32Fold(pieces, data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(pieces, whole);
}

class GeoidFileTest : public ::testing::Test {
protected:
    // Returns the path of the written file. Calls that keep the default name replace the previous
    // file of the same test, so two grids needed side by side must be given different names.
    std::string Write(const GeoidFileLayout& s, const std::string& name = "geoid.gdf") {
        return dir.Write(name, BuildGeoidFile(s));
    }
    // GoogleTest creates a new fixture object for each test, so files of one test are not seen by
    // the next.
    cvttest::TempDirC dir;
};

TEST_F(GeoidFileTest, HeaderFieldsAndMarkerAtOddOffset) {
    GeoidFileLayout s = GeoidGrid(8, 8, 1 + 16 + 32, [](double r, double c) { return r + c; });
    s.junk = std::string("\x01\x02\xAE", 3);  // odd junk that even holds half a marker
    s.name = std::string(31, 'N');
    s.headerValue = 42.5;
    CVT::GeoidFieldFileImplC f(Write(s).c_str(), "rb");
    const CVT::GeoidFileBodyImplC& b = f.ReadHeader();
    EXPECT_FALSE(f.IsOpen());  // closed again: it was closed before
    EXPECT_TRUE(f.IsHeaderRead());
    EXPECT_EQ(b.recordId, 100);
    EXPECT_EQ(b.headerValue, 42.5);
    EXPECT_EQ(std::u16string(b.GetName()), std::u16string(31, u'N'));
    EXPECT_EQ(f.GetInterpolationMethod(), CVT::GEOID_BILINEAR);  // 16 wins over 32
    ASSERT_NE(b.GetArea().GetEllipsoid(), nullptr);
    EXPECT_EQ(std::u16string(b.GetArea().GetEllipsoid()->GetName()), u"Bessel 1841");
    // The three junk bytes push the raster back: 3 + 171 = 174.
    EXPECT_EQ(f.GetRasterStart(), 3u + 171u);
    // The record length is that of the documented formula.
    EXPECT_EQ(b.recordLength, 64u * 4 + 50 + 108);

    // The stream of an open file stays open and positioned after the header.
    f.Open();
    // With the file already open, ReadHeader must neither close it nor leave the position
    // elsewhere, because raster reading continues from there.
    f.ReadHeader();
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetPosition(), f.GetRasterStart());
    // Its copy starts closed: one stream never has two owners.
    CVT::GeoidFieldFileImplC copy(f);
    EXPECT_FALSE(copy.IsOpen());
    // The copy takes over the header results although it has no stream of its own.
    EXPECT_EQ(copy.GetRasterStart(), f.GetRasterStart());
    f.Close();
}

TEST_F(GeoidFileTest, MethodFromFlags) {
    // Bit 16 decides first, then bit 32, and anything else falls to method 1: 48 = 16 + 32 gives
    // 0, while 0 and 64 both give 1.
    for (auto [flags, method] : {std::pair<int, int>{0, 1}, {16, 0}, {32, 2}, {64, 1}, {48, 0}}) {
        GeoidFileLayout s = GeoidGrid(8, 8, static_cast<uint8_t>(flags), [](double, double) { return 1; });
        CVT::GeoidFieldFileImplC f(Write(s).c_str(), "rb");
        f.ReadHeader();
        EXPECT_EQ(f.GetInterpolationMethod(), method) << flags;
    }
}

TEST_F(GeoidFileTest, HeaderErrorsInCheckOrder) {
    struct CaseT {
        // Used as the message of a failed check, and also compared in the loop to pick the two
        // cases that need their bytes edited.
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(GeoidFileLayout&);
        const char* detail;
    };
    // Cases that break two fields at once pin the order of the checks: identifier 101 with version
    // 2 must report the identifier, and flags 200 with representation 9 must report the flags.
    // Reordering the checks in the reader changes which detail is reported.
    const CaseT cases[] = {
        {"no marker", [](GeoidFileLayout& s) { s.junk = "x"; s.identifier = 0; }, nullptr},
        {"identifier before version", [](GeoidFileLayout& s) { s.identifier = 101; s.version = 2; },
         "Wrong record identifier from geoid file"},
        {"version", [](GeoidFileLayout& s) { s.version = 2; }, "Wrong version number of Geoid file"},
        {"flags 127", [](GeoidFileLayout& s) { s.flags = 127; }, "Wrong Coordinate Type"},
        {"flags before representation", [](GeoidFileLayout& s) { s.flags = 200; s.representation = 9; },
         "Wrong Coordinate Type"},
        {"representation 5", [](GeoidFileLayout& s) { s.representation = 5; },
         "Wrong Representation of Geoid-Ellipsoid Separations"},
        {"representation 0", [](GeoidFileLayout& s) { s.representation = 0; },
         "Wrong Representation of Geoid-Ellipsoid Separations"},
        {"bounds not finite", [](GeoidFileLayout& s) { s.maxY = HUGE_VAL; }, "Wrong Grid Bounds"},
        {"bounds NaN", [](GeoidFileLayout& s) { s.minX = NAN; }, "Wrong Grid Bounds"},
        {"spacing 0", [](GeoidFileLayout& s) { s.rowSpacing = 0; }, "Wrong Grid Spacing"},
        {"spacing negative", [](GeoidFileLayout& s) { s.columnSpacing = -1; }, "Wrong Grid Spacing"},
        {"spacing NaN", [](GeoidFileLayout& s) { s.rowSpacing = NAN; }, "Wrong Grid Spacing"},
        {"columns 0", [](GeoidFileLayout& s) { s.columns = 0; }, "Wrong Number of Grid Columns"},
        {"cut in the header", [](GeoidFileLayout& s) { s.withRaster = false; s.flags = 1 + 16; },
         nullptr},
    };
    for (const CaseT& c : cases) {
        // Each case starts from a fresh valid layout, so only its own change can cause the error.
        GeoidFileLayout s = GeoidGrid(8, 8, 16, [](double, double) { return 1; });
        c.change(s);
        Bytes bytes = BuildGeoidFile(s);
        std::string expected = c.detail ? c.detail : "";
        if (std::string(c.what) == "no marker") {
            bytes.erase(bytes.begin() + 16, bytes.begin() + 18);  // drop the marker
            expected = "Wrong ZB2 Header";
        }
        if (std::string(c.what) == "cut in the header") {
            // 100 bytes are fewer than the 171 that precede the raster, so the data ends inside
            // the header.
            bytes.resize(100);
            expected = "Error in Read from file";
        }
        const std::string path = dir.Write("bad.gdf", bytes);
        CVT::GeoidFieldFileImplC f(path.c_str(), "rb");
        const CVT::ErrorC e = Caught([&] { f.ReadHeader(); });
        EXPECT_EQ(e.GetId(), 60u) << c.what;
        EXPECT_EQ(Detail(e), expected) << c.what;
        // A failed read must not leave the header marked as read, or later raster reads would rely
        // on partly filled fields.
        EXPECT_FALSE(f.IsHeaderRead()) << c.what;
    }
    // An empty file and a lone first marker byte both have to end the scan with an error instead
    // of reading past the end.
    for (const Bytes& bytes : {Bytes{}, Bytes{0xAE}}) {
        CVT::GeoidFieldFileImplC f(dir.Write("short.gdf", bytes).c_str(), "rb");
        EXPECT_EQ(Detail(Caught([&] { f.ReadHeader(); })), "Wrong ZB2 Header");
    }
    CVT::GeoidFieldFileImplC missing(dir.Path("none.gdf").c_str(), "rb");
    // The constructor does not open the file, so a missing path is only reported by ReadHeader.
    EXPECT_EQ(Detail(Caught([&] { missing.ReadHeader(); })), "The Field File can not be opened");
    // A path longer than its field is refused, never cut to another path.
    const std::string longPath = dir.Path(std::string(300, 'a'));
    CVT::GeoidFieldFileImplC cut(longPath.c_str(), "rb");
    EXPECT_EQ(Detail(Caught([&] { cut.ReadHeader(); })), "The Field File can not be opened");
}

TEST_F(GeoidFileTest, SampleDecodingAndInvalidMarkers) {
    struct CaseT {
        uint8_t representation;
        double raw;
        float expected;
        bool valid;
    };
    // Representations 1 and 3 hold thousandths, 2 hundredths and 4 the value itself; the offset
    // 0.5 is added afterwards. So raw -1234 gives -1.234 + 0.5 = -0.734 in representation 1 and
    // -12.34 + 0.5 = -11.84 in 2. The markers 32767 and 9999.0 are still decoded like numbers, and
    // only the valid flag tells them apart.
    const CaseT cases[] = {
        {1, -1234, -1.234f + 0.5f, true}, {1, 32767, 32.767f + 0.5f, false},
        {3, 1500, 1.5f + 0.5f, true},     {2, -1234, -12.34f + 0.5f, true},
        {2, 32767, 327.67f + 0.5f, false}, {4, 31.25, 31.75f, true},
        {4, 9999.0, 9999.5f, false},
    };
    for (const CaseT& c : cases) {
        GeoidFileLayout s = GeoidGrid(8, 8, 16 + 4, [](double, double) { return 0; });
        s.representation = c.representation;
        s.offset = 0.5f;
        s.secondScale = 0.25;
        // Samples are stored row by row: row 1, column 1 of an eight-column grid is index 1 * 8 +
        // 1 = 9, the point read below.
        s.values[9] = c.raw;
        s.seconds.assign(64, 0);
        // Scaled by 0.25 this gives the -2.0 expected below; the offset is not applied to the
        // second value.
        s.seconds[9] = -8;
        CVT::GeoidFieldFileImplC f(Write(s).c_str(), "rb");
        f.ReadHeader();
        CVT::GeoidRasterPntImplC p;
        f.ReadRasterPointLocked(1, 1, p);
        EXPECT_FLOAT_EQ(p.n, c.expected) << int(c.representation) << " " << c.raw;
        EXPECT_EQ(p.valid != 0, c.valid);
        EXPECT_EQ(p.second, -2.0);
        EXPECT_EQ(p.x, 1.0);
        EXPECT_EQ(p.y, 1.0);
    }
}

TEST_F(GeoidFileTest, RasterBoundsAndCache) {
    GeoidFileLayout s = GeoidGrid(20, 20, 16, [](double r, double c) { return r * 100 + c; });
    const std::string path = Write(s);
    CVT::GeoidFieldFileImplC f(path.c_str(), "rb");
    f.ReadHeader();
    CVT::GeoidRasterPntImplC p;
    // Besides the first index past each end, two huge ones are tried: taken as signed 32-bit
    // numbers they are negative and would slip through a "less than 20" comparison.
    for (auto [r, c] : {std::pair<uint32_t, uint32_t>{20, 0}, {0, 20}, {0xFFFFFFFFu, 0}, {0, 0x80000000u}}) {
        // Structured bindings cannot be captured directly in C++17, hence the copies r = r and c =
        // c.
        const CVT::ErrorC e = Caught([&, r = r, c = c] { f.ReadRasterPoint(r, c, p); });
        EXPECT_EQ(e.GetId(), 61u);
        EXPECT_EQ(Detail(e), "Raster Point is outside of Geoid file");
    }
    // 256 distinct points fill the cache; the 257th replaces the first one read.
    for (uint32_t k = 0; k < 257; ++k) f.ReadRasterPoint(k / 20, k % 20, p);
    // All 257 points differ, so none could come from the cache and the counter equals the number
    // of requests.
    EXPECT_EQ(f.GetFileReads(), 257u);
    // Point (0, 2) was the third one read and has not been replaced, so the counter stays put.
    f.ReadRasterPoint(0, 2, p);  // still cached
    EXPECT_EQ(f.GetFileReads(), 257u);
    // Point (0, 0) was read first and gave way to the 257th, (12, 16), so it costs one more file
    // read.
    f.ReadRasterPoint(0, 0, p);  // replaced
    EXPECT_EQ(f.GetFileReads(), 258u);
    EXPECT_EQ(p.n, 0.0f);
    // A truncated raster is a read failure of that point.
    Bytes bytes = BuildGeoidFile(s);
    // The cut only affects the raster, so ReadHeader still succeeds and the error appears when the
    // last point is read.
    bytes.resize(bytes.size() - 400);
    CVT::GeoidFieldFileImplC cut(dir.Write("cut.gdf", bytes).c_str(), "rb");
    cut.ReadHeader();
    EXPECT_EQ(Detail(Caught([&] { cut.ReadRasterPoint(19, 19, p); })),
              "Error in Read raster point from file");
}

// --- the grid --------------------------------------------------------------------------------

std::unique_ptr<CVT::GeoidImplC> Load(const std::string& path) {
    // The factory returns an owning raw pointer; wrapping it at once frees the grid even when a
    // check ends the test early.
    return std::unique_ptr<CVT::GeoidImplC>(CVT::CreateGeoidGridFromFile(path.c_str()));
}

// Uses the overload that throws on failure, so a point without a value ends in an ErrorC for
// Caught. Here x runs along the rows and y along the columns, matching the f(r, c) functions that
// fill the grids.
float N(CVT::GeoidImplC& g, double x, double y, double z = 0, bool orthometric = false) {
    const double p[3] = {x, y, z};
    return g.GetUndulation(orthometric, p);
}

TEST_F(GeoidFileTest, BilinearNodesEdgesAndLastGridLine) {
    auto f = [](double r, double c) { return 10 + 2 * r - 3 * c; };
    auto g = Load(Write(GeoidGrid(12, 10, 16, f)));
    EXPECT_EQ(N(*g, 0, 0), 10.0f);  // on the minimum corner
    const CVT::GeoidGridI& grid = *g;
    EXPECT_EQ(grid.GetFlags(), 16);
    EXPECT_EQ(N(*g, 5, 4), static_cast<float>(f(5, 4)));
    // By hand: 10 + 2 * 10.5 - 3 * 8.25 = 6.25. The formula is linear in each direction, so
    // bilinear interpolation must reproduce it up to float rounding.
    EXPECT_NEAR(N(*g, 10.5, 8.25), f(10.5, 8.25), 1e-5);  // last cell
    // Points on the last grid lines are served by the cell before them.
    for (double x : {8.0, 9.0, 10.0, 11.0})
        for (double y : {6.0, 7.0, 8.5, 9.0}) EXPECT_NEAR(N(*g, x, y), f(x, y), 1e-5) << x << " " << y;
    // Outside, and NaN, are 61 with the table text alone.
    for (auto [x, y] : {std::pair<double, double>{-0.1, 1}, {1, 9.01}, {NAN, 1}, {1, NAN}}) {
        const CVT::ErrorC e = Caught([&, x = x, y = y] { N(*g, x, y); });
        EXPECT_EQ(e.GetId(), 61u);
        EXPECT_EQ(Detail(e), "");
        float out = -1;
        const double p[3] = {x, y, 0};
        // The overload with an output argument returns the error id instead of throwing, and
        // leaves the output untouched on failure, as the -1 shows.
        EXPECT_EQ(g->GetUndulation(false, p, out), 61u);
        EXPECT_EQ(out, -1.0f);
    }
    // A second request in the same block reads no file.
    const uint64_t reads = g->GetFieldFile().GetFileReads();
    N(*g, 11, 9);
    N(*g, 10.9, 8.9);
    EXPECT_EQ(g->GetFieldFile().GetFileReads(), reads);
}

TEST_F(GeoidFileTest, GridSmallerThanTheBlockServesNothing) {
    // Point (3, 3) lies well inside, but seven rows are too few for the block, and twelve columns
    // do not make up for that.
    auto g = Load(Write(GeoidGrid(7, 12, 16, [](double, double) { return 1; })));
    EXPECT_EQ(Caught([&] { N(*g, 3, 3); }).GetId(), 61u);
}

TEST_F(GeoidFileTest, BiquadraticAndSplineReproduceQuadratics) {
    // Tensor-product quadratic for the biquadratic method, any quadratic for the spline.
    auto tensor = [](double r, double c) {
        // A quadratic in r times a quadratic in c, so it contains terms up to r * r * c * c.
        return (1 + 0.3 * r - 0.05 * r * r) * (2 - 0.2 * c + 0.04 * c * c);
    };
    auto quadratic = [](double r, double c) {
        // The mixed term -0.03 * r * c also checks that the spline couples both directions instead
        // of treating them separately.
        return 5 + 0.4 * r - 0.3 * c + 0.02 * r * r - 0.03 * r * c + 0.01 * c * c;
    };
    // The names differ because a grid can go back to its file after loading; a shared name would
    // let the second file replace the first.
    auto bq = Load(Write(GeoidGrid(16, 16, 64, tensor), "bq.gdf"));
    auto sp = Load(Write(GeoidGrid(16, 16, 32, quadratic), "sp.gdf"));
    std::mt19937 gen(3);
    // The nodes run from 0 to 15. Staying between 1.01 and 13.99 avoids the first and last cells,
    // which the spline refuses, so both methods can share the points.
    std::uniform_real_distribution<double> u(1.01, 13.99);
    for (int k = 0; k < 200; ++k) {
        const double x = u(gen), y = u(gen);
        // The tolerance grows with the value because the result is a float: at (10, 10) the
        // function is -1 * 4 = -4, which allows 2e-6 * 4 + 1e-6 = 9e-6.
        EXPECT_NEAR(N(*bq, x, y), tensor(x, y), 2e-6 * std::fabs(tensor(x, y)) + 1e-6);
        EXPECT_NEAR(N(*sp, x, y), quadratic(x, y), 1e-5);
    }
    // Biquadratic within half a spacing of the first grid line: no block fits.
    EXPECT_EQ(Caught([&] { N(*bq, 0.5, 5); }).GetId(), 61u);
    // Just past half a spacing a point is served again, so 0.5 itself still counts as refused.
    EXPECT_NEAR(N(*bq, 0.51, 5), tensor(0.51, 5), 1e-5);
    // Spline in the first or the last cell: 61.
    EXPECT_EQ(Caught([&] { N(*sp, 0.5, 5); }).GetId(), 61u);
    EXPECT_EQ(Caught([&] { N(*sp, 5, 14.5); }).GetId(), 61u);
    // Biquadratic on the last grid line uses the stencil before it.
    EXPECT_NEAR(N(*bq, 15, 7.3), tensor(15, 7.3), 1e-5);
}

TEST_F(GeoidFileTest, InvalidStencilsAndSpread) {
    struct CaseT {
        uint8_t flags;
        double bad;
        const char* detail;
    };
    // The first three rows hit the invalid marker, one per method. The last uses a valid number
    // that lies too far from its neighbours, yet it reports the same text as the marker.
    const CaseT cases[] = {
        {16, 9999.0, "Invalid values inside bilinear interpolation"},
        {64, 9999.0, "Invalid values inside biquadrat interpolation"},
        {32, 9999.0, "Invalid Values inside spline interpolation"},
        {64, 50.5, "Invalid values inside biquadrat interpolation"},
    };
    for (const CaseT& c : cases) {
        GeoidFileLayout s = GeoidGrid(10, 10, c.flags, [](double, double) { return 0; });
        // Node (5, 5) is a corner of the cell containing (5.2, 5.2), so each method needs it.
        s.values[5 * 10 + 5] = c.bad;
        auto g = Load(Write(s));
        const CVT::ErrorC e = Caught([&] { N(*g, 5.2, 5.2); });
        EXPECT_EQ(e.GetId(), 60u);
        EXPECT_EQ(Detail(e), c.detail);
    }
    GeoidFileLayout s = GeoidGrid(10, 10, 64, [](double, double) { return 0; });
    // All other nodes are 0, so the spread equals this value: 50.0 is still accepted, while 50.5
    // above is refused.
    s.values[5 * 10 + 5] = 50.0;
    auto g = Load(Write(s));
    EXPECT_NO_THROW(N(*g, 5.2, 5.2));
}

TEST_F(GeoidFileTest, HeightCorrection) {
    GeoidFileLayout s = GeoidGrid(10, 10, 16 + 4, [](double, double) { return 30; });
    s.secondScale = 0.0001;
    s.seconds.assign(100, 10);  // A = 0.001
    auto g = Load(Write(s));
    // The correction is subtracted in proportion to the height: 30 - 0.001 * 100 = 29.9.
    EXPECT_NEAR(N(*g, 4.3, 4.6, 100, false), 29.9f, 1e-5);
    // For an orthometric height the correction depends on the undulation being sought, N = 30 -
    // 0.001 * (100 + N). Solved for N this is 130 / 1.001 - 100, about 29.870, slightly less than
    // the 29.9 above.
    EXPECT_NEAR(N(*g, 4.3, 4.6, 100, true), 130.0f / 1.001f - 100.0f, 1e-5);
    // Without a second value the height must have no influence, so both modes return exactly 30.
    s.seconds.assign(100, 0);
    auto zero = Load(Write(s, "zero.gdf"));
    EXPECT_EQ(N(*zero, 4.3, 4.6, 100, false), 30.0f);
    EXPECT_EQ(N(*zero, 4.3, 4.6, 100, true), 30.0f);
}

#ifdef CVT_HAVE_PROJ
// Compiled only where the PROJ header is found, this compares the bilinear method with an
// independent implementation on random values, where no closed form could hide a shared mistake.
TEST_F(GeoidFileTest, BilinearAgreesWithProjVgridshift) {
    const double deg = M_PI / 180, lat0 = 40, lon0 = 5, step = 0.5;
    const int rows = 15, cols = 13;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> h(30, 55);
    GeoidFileLayout s;
    s.flags = 16;
    s.minX = lat0 * deg, s.minY = lon0 * deg;
    s.rowSpacing = s.columnSpacing = step * deg;
    // Between n nodes lie n - 1 steps: 14 * 0.5 takes the latitude from 40 to 47 degrees, and 12 *
    // 0.5 the longitude from 5 to 11.
    s.maxX = s.minX + (rows - 1) * s.rowSpacing, s.maxY = s.minY + (cols - 1) * s.columnSpacing;
    s.columns = cols, s.count = rows * cols;
    // The heights are rounded to float first, so both files are filled from identical numbers and
    // any difference comes from the interpolation.
    std::vector<float> v;
    for (int k = 0; k < rows * cols; ++k) v.push_back(static_cast<float>(h(gen)));
    s.values.assign(v.begin(), v.end());
    auto g = Load(Write(s));
    const std::string gtx = dir.Path("same.gtx");
    // This file is described in degrees, whereas the geoid layout above was given in radians.
    cvttest::WriteGtx(gtx, lat0, lon0, step, rows, cols, v);

    PJ_CONTEXT* ctx = proj_context_create();
    // PROJ applies -1 by default in the forward direction; with 1 and an input height of 0 the
    // output height is the grid value itself.
    PJ* pj = proj_create(ctx, ("+proj=vgridshift +multiplier=1 +grids=" + gtx).c_str());
    ASSERT_NE(pj, nullptr);
    std::uniform_real_distribution<double> ulat(lat0 + 0.01, lat0 + (rows - 1) * step - 0.01),
        ulon(lon0 + 0.01, lon0 + (cols - 1) * step - 0.01);
    for (int k = 0; k < 1000; ++k) {
        const double lat = ulat(gen) * deg, lon = ulon(gen) * deg;
        // PROJ expects longitude before latitude, both in radians, while N takes the latitude
        // first.
        const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
        ASSERT_NEAR(N(*g, lat, lon), out.xyz.z, 1e-5) << lat / deg << " " << lon / deg;
    }
    // The transformation belongs to the context and has to be destroyed before it.
    proj_destroy(pj);
    proj_context_destroy(ctx);
}
#endif

TEST_F(GeoidFileTest, FileUpdateResetsCaseBlindOnly) {
    GeoidFileLayout s = GeoidGrid(10, 10, 16, [](double, double) { return 1; });
    const std::string path = Write(s, "Geoid.GDF");
    auto g = Load(path);
    EXPECT_EQ(N(*g, 4, 4), 1.0f);
    s = GeoidGrid(10, 10, 16, [](double, double) { return 2; });
    // The file changes under the loaded grid, which keeps its old value 1 until it is told about
    // the update.
    Write(s, "Geoid.GDF");
    // This subject is shared by the whole process. The grid is never attached here, so it must
    // have registered itself for the second Notify to reach it.
    CVT::SubjectC& subject = *CVT::ResidualsUpdateManagerImplC::Instance().GetSubject();
    subject.Notify(0, dir.Path("other.gdf").c_str());
    EXPECT_EQ(N(*g, 4, 4), 1.0f);  // another file: nothing dropped
    std::string upper = path;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Only the case of the path differs, so the comparison has to ignore it for the grid to react.
    g->OnFileUpdated(upper.c_str());
    // The update merely drops the data; the next request loads the file again and finds 2.
    EXPECT_FALSE(g->IsLoaded());
    EXPECT_EQ(N(*g, 4, 4), 2.0f);
    Write(GeoidGrid(10, 10, 16, [](double, double) { return 3; }), "Geoid.GDF");
    subject.Notify(0, path.c_str());
    EXPECT_EQ(N(*g, 4, 4), 3.0f);
}

TEST_F(GeoidFileTest, TheConverterLoadsTheGridOfItsModel) {
    auto f = [](double r, double c) { return 30 + 0.5 * r + 0.25 * c; };
    const std::string path = Write(GeoidGrid(12, 12, 16, f), "model.gdf");
    CVT::ConverterImplC converter;
    const CVT::GeoidModelImplC model(u"test geoid", path.c_str(), 2, 0);
    converter.SetGeoidModel(&model);
    ASSERT_NE(converter.GetGeoidGrid(), nullptr);
    const double p[3] = {4.5, 6.25, 0};
    // Expected by hand: 30 + 0.5 * 4.5 + 0.25 * 6.25 = 33.8125.
    EXPECT_NEAR(converter.GetGeoidGrid()->GetUndulation(false, p), f(4.5, 6.25), 1e-5);
    EXPECT_EQ(converter.GetGeoidGrid()->GetFlags(), 16);
    const CVT::GeoidModelImplC missing(u"missing", dir.Path("none.gdf").c_str(), 2, 0);
    EXPECT_EQ(Caught([&] { converter.SetGeoidModel(&missing); }).GetId(), 60u);
    // A failed change leaves no grid at all, so the converter cannot go on computing with the grid
    // of the previous model.
    EXPECT_EQ(converter.GetGeoidGrid(), nullptr);
}

// --- observers -------------------------------------------------------------------------------

struct RecordingObserver : CVT::ObserverC {
    // In the initialisers the name in brackets is the parameter and the one before it the member,
    // so log(log) is no self-assignment.
    RecordingObserver(std::string* log, char name) : log(log), name(name) {}
    // Each call adds one letter, which turns the order of notification into a string that can be
    // compared.
    void Update(uint32_t, const char*) override { *log += name; }
    // Not owned: the string must outlive the observer, which is why the test declares it first.
    std::string* log;
    char name;
};

TEST(UpdateObservers, OrderAttachTwiceAndLifetimes) {
    std::string log;
    CVT::SubjectC subject;
    RecordingObserver a(&log, 'A'), b(&log, 'B');
    {
        RecordingObserver c(&log, 'C');
        a.Attach(&subject);
        b.Attach(&subject);
        c.Attach(&subject);
        subject.Attach(&c);  // twice: once in the list
        // Attaching from either side leads to the same list, and a repeated attach adds no second
        // entry.
        EXPECT_EQ(subject.GetCount(), 3);
        subject.Notify(0, "x");
        // The observer attached last is called first.
        EXPECT_EQ(log, "CBA");
    }
    EXPECT_EQ(subject.GetCount(), 2);  // c detached itself
    log.clear();
    subject.Notify(0, "x");
    EXPECT_EQ(log, "BA");
    b.Detach();
    b.Detach();  // detaching a detached observer does nothing
    EXPECT_EQ(subject.GetCount(), 1);

    // Moving to another subject detaches from the first.
    CVT::SubjectC other;
    // An observer has one subject at a time. Since other is declared after a, it is destroyed
    // before it, so a also ends the test with a subject that went first.
    a.Attach(&other);
    EXPECT_EQ(subject.GetCount(), 0);
    EXPECT_EQ(other.GetCount(), 1);

    // A subject destroyed first: the observer outlives it and never calls it again.
    auto doomed = std::make_unique<CVT::SubjectC>();
    RecordingObserver d(&log, 'D');
    d.Attach(doomed.get());
    doomed.reset();
    // The dying subject has to clear this pointer; otherwise the destructor of d would try to
    // detach from freed memory.
    EXPECT_EQ(d.GetSubject(), nullptr);

    CVT::GeoidUpdateObserverC ownerless(nullptr);
    ownerless.Attach(&other);
    other.Notify(0, "x");  // ignored without owner
}

}  // namespace
