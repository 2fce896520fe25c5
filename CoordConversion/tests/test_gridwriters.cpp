// The geoid and LGRM writers against golden files built from the documented layout, their
// in-place updates and growth read back through the readers, refused and damaged files, and
// the residuals update manager with its notifications.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Bss_Tsk/BSS_TSK_Msg.h"
#include "CvtTestSupport.h"
#include "FieldFileBuilder.h"
#include "grids/CVT_Geoid.h"
#include "grids/CVT_GeoidWriter.h"
#include "grids/CVT_Lgrm.h"
#include "grids/CVT_LgrmWriter.h"
#include "grids/CVT_ResidualsUpdateManager.h"

using cvttest::Bytes;
using cvttest::Caught;
using cvttest::Detail;
using cvttest::ReadAll;

namespace {

// GoogleTest builds a new fixture for each test, so each test starts with its own directory. The
// tests that count directory entries depend on this: a file left by another test would spoil the
// count.
class WriterTest : public ::testing::Test {
protected:
    cvttest::TempDirC dir;
};

// The description of an empty 8 x 8 geoid grid of representation 4 and flags 8.
CVT::GeoidFieldFileImplC GeoidDescription(uint8_t flags = 8, uint8_t representation = 4) {
    // The minima keep their defaults, so 0 to 7 at spacing 1 gives 8 nodes each way. The area
    // holds columns and a total count but no row number here, so count must stay rows x columns: 8
    // x 8 = 64.
    CVT::GeoidFieldFileImplC f;
    CVT::GeoidFileBodyImplC b;
    b.SetFlags(flags);
    CVT::GeoidFileAreaImplC& a = b.GetArea();
    a.maxX = a.maxY = 7;
    a.rowSpacing = a.columnSpacing = 1;
    a.representation = representation;
    a.columns = 8;
    a.count = 64;
    f.SetBody(b);
    return f;
}

// This must describe the same grid as GeoidDescription() with its default arguments, because the
// new file is compared with it byte for byte. A new grid holds 9999.0 in all 64 samples, which the
// readers report as not valid.
cvttest::GeoidFileLayout GoldenGeoidLayout() {
    cvttest::GeoidFileLayout s;
    s.name = "";
    s.flags = 8;
    s.values.assign(64, 9999.0);
    return s;
}

TEST_F(WriterTest, NewGeoidFileIsTheDocumentedLayout) {
    const std::string path = dir.Path("new.gdf");
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(path.c_str(), GeoidDescription(), nullptr, 0));
    const Bytes bytes = ReadAll(path);
    // The samples start at byte 124 and take 4 bytes each, followed by a 4-byte trailer: 124 + 64
    // x 4 + 4 = 384.
    ASSERT_EQ(bytes.size(), 384u);
    // The stored length counts from its own position to the end of the file: 384 - 17 = 367.
    EXPECT_EQ(BSS::UTI::DecodeU32(bytes.data() + 17), 367u);
    EXPECT_EQ(Bytes(bytes.begin() + 124, bytes.begin() + 128), (Bytes{0x00, 0x3C, 0x1C, 0x46}));
    EXPECT_EQ(BSS::UTI::DecodeU32(bytes.data() + 380), cvttest::TrailerCrc(bytes, 15));
    // The spot checks above give a readable failure for the key fields; this comparison with a
    // separately built file covers the remaining bytes as well.
    EXPECT_EQ(bytes, cvttest::BuildGeoidFile(GoldenGeoidLayout()));

    // Never over an existing file: it stays byte for byte.
    const Bytes other = cvttest::BuildGeoidFile(cvttest::GeoidGrid(9, 9, 16, [](double, double) { return 3; }));
    // The existing file is a 9 x 9 grid of constant 3, so it differs from the 8 x 8 empty grid
    // that is requested and an overwrite could not pass unnoticed.
    const std::string existing = dir.Write("existing.gdf", other);
    EXPECT_FALSE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(existing.c_str(), GeoidDescription(), nullptr, 0));
    EXPECT_EQ(ReadAll(existing), other);
    // Flag 1 without an ellipsoid creates nothing.
    const std::string noEllipsoid = dir.Path("noell.gdf");
    // 9 is the usual flag value 8 with bit 1 added, while the ellipsoid argument stays null. The
    // refusal has to come before the file is created, as the next check shows.
    EXPECT_FALSE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(noEllipsoid.c_str(), GeoidDescription(9), nullptr, 0));
    EXPECT_FALSE(std::filesystem::exists(noEllipsoid));
    EXPECT_FALSE(CVT::GeoidWriterImplC::Instance().CreateFieldFile("", GeoidDescription(), nullptr, 0));
}

// A 4 x 4 block at (r0, c0) with N = 100 r + c + base.
struct GeoidBlock {
    CVT::GeoidFileAreaImplC area;
    CVT::GeoidRasterPntImplC points[16];
    // Rows run along x and columns along y. The offset goes into the area only and is not added to
    // the points, so applying it is left to the writer.
    GeoidBlock(double r0, double c0, float offset = 0) {
        area.minX = r0, area.maxX = r0 + 3, area.minY = c0, area.maxY = c0 + 3;
        area.rowSpacing = area.columnSpacing = 1;
        area.offset = offset;
        area.columns = 4;
        area.count = 16;
        // Points are stored row by row, with a base of 1. For example k = 6 is row 1, column 2 and
        // gives 100 + 2 + 1 = 103. Every value differs, so a shifted or transposed block shows up.
        for (int k = 0; k < 16; ++k) points[k].n = static_cast<float>(100 * (k / 4) + k % 4 + 1);
    }
};

// The three updates work on one file in turn, and the later checks rely on what the earlier
// updates left there. Changing one block's position or values can therefore alter the numbers
// expected further down.
TEST_F(WriterTest, GeoidUpdateInPlaceGrowAndOffset) {
    const std::string path = dir.Path("g.gdf");
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(path.c_str(), GeoidDescription(), nullptr, 0));
    const Bytes before = ReadAll(path);
    // The writer replaces the file with a draft, so the mode has to be carried over to the new
    // file. A mode set explicitly here makes its loss visible.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    GeoidBlock b(2, 3);
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), b.area, b.points));
    // The updated file keeps its permissions; no draft is left beside it.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                            std::filesystem::directory_iterator{}),
              1);
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    // The comparison goes in 4-byte words. Both the first sample at byte 124 and the trailer at
    // 380 are multiples of 4, so a changed sample counts exactly once however many of its bytes
    // differ.
    for (size_t k = 0; k < after.size(); k += 4)
        if (std::memcmp(before.data() + k, after.data() + k, 4) != 0) ++changed;
    EXPECT_EQ(changed, 17u);  // 16 samples and the trailer
    EXPECT_EQ(BSS::UTI::DecodeU32(after.data() + after.size() - 4), cvttest::TrailerCrc(after, 15));
    CVT::GeoidFieldFileImplC reader(path.c_str(), "rb");
    reader.ReadHeader();
    CVT::GeoidRasterPntImplC p;
    // The arguments are row, then column. The block starts at (2, 3), so (3, 5) is its row 1,
    // column 2: 100 + 2 + 1 = 103.
    reader.ReadRasterPoint(3, 5, p);
    EXPECT_EQ(p.n, 103.0f);
    EXPECT_TRUE(p.valid);
    // Row 1 lies just before the block's first row, so its sample must still be the empty value.
    reader.ReadRasterPoint(1, 5, p);
    EXPECT_FALSE(p.valid);

    // A block one row past max x adds one row of invalid samples at the end.
    GeoidBlock past(5, 0);
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), past.area, past.points));
    const Bytes grown = ReadAll(path);
    EXPECT_EQ(grown.size(), before.size() + 8 * 4);
    EXPECT_EQ(BSS::UTI::DecodeU32(grown.data() + grown.size() - 4), cvttest::TrailerCrc(grown, 15));
    CVT::GeoidFieldFileImplC again(path.c_str(), "rb");
    const CVT::GeoidFileBodyImplC& body = again.ReadHeader();
    EXPECT_EQ(body.GetArea().count, 72u);
    EXPECT_EQ(body.GetArea().maxX, 8.0);
    // Row 8 is new. Column 3 is the block's last point, 300 + 3 + 1 = 304, while column 7 lies
    // beyond the block and stays invalid.
    again.ReadRasterPoint(8, 3, p);
    EXPECT_EQ(p.n, 304.0f);
    again.ReadRasterPoint(8, 7, p);
    EXPECT_FALSE(p.valid);
    again.ReadRasterPoint(3, 5, p);
    EXPECT_EQ(p.n, 103.0f);  // the old samples kept their places

    // An offset 0.5 above the file's raises every N by 0.5.
    GeoidBlock raised(0, 0, 0.5f);
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), raised.area, raised.points));
    CVT::GeoidFieldFileImplC third(path.c_str(), "rb");
    third.ReadHeader();
    // Point (1, 2) is block row 1, column 2, so 103 becomes 103.5. The file keeps its own offset,
    // and the difference goes into the samples.
    third.ReadRasterPoint(1, 2, p);
    EXPECT_EQ(p.n, 103.5f);
}

TEST_F(WriterTest, GeoidUpdateRefusesWhatItCannotWrite) {
    GeoidBlock b(2, 2);
    // Each call writes its file afresh, so no case depends on the one before. The content is
    // compared whatever the result, which catches an update that returns false after it has
    // already touched the file.
    auto update = [&](const Bytes& file) {
        const std::string path = dir.Write("d.gdf", file);
        const bool ok = CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), b.area, b.points);
        EXPECT_EQ(ReadAll(path), file) << "a refused update leaves the file";
        return ok;
    };
    cvttest::GeoidFileLayout s = GoldenGeoidLayout();
    cvttest::GeoidFileLayout rep1 = s;
    rep1.representation = 1;
    EXPECT_FALSE(update(cvttest::BuildGeoidFile(rep1)));  // f32 values do not fit i16 samples
    cvttest::GeoidFileLayout spacing = s;
    // The block has spacing 1, so its nodes do not match those of a grid with row spacing 0.5.
    spacing.rowSpacing = 0.5;
    EXPECT_FALSE(update(cvttest::BuildGeoidFile(spacing)));
    cvttest::GeoidFileLayout moved = s;
    moved.junk = "xyz";
    EXPECT_FALSE(update(cvttest::BuildGeoidFile(moved)));  // marker not after the preamble
    Bytes truncated = cvttest::BuildGeoidFile(s);
    // The complete file has 384 bytes; at 300 bytes the raster is cut short and the trailer is
    // gone.
    truncated.resize(300);
    EXPECT_FALSE(update(truncated));
    cvttest::GeoidFileLayout huge = s;
    // The header now claims over four billion samples while only 64 follow. The count must be
    // checked against the real file size before it is used.
    huge.count = 0xFFFFFFF0u;
    EXPECT_FALSE(update(cvttest::BuildGeoidFile(huge)));
    cvttest::GeoidFileLayout nan = s;
    nan.columnSpacing = NAN;
    const std::string path = dir.Write("nan.gdf", cvttest::BuildGeoidFile(nan));
    // Failures come in two forms. A well-formed but unsuitable request returns false, whereas a
    // NaN spacing or a file that cannot be opened raises an ErrorC, so a caller has to handle
    // both.
    EXPECT_EQ(Caught([&] { CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), b.area, b.points); }).GetId(),
              60u);
    EXPECT_EQ(Detail(Caught([&] {
                  CVT::GeoidWriterImplC::Instance().UpdateFieldFile(dir.Path("none.gdf").c_str(), b.area, b.points);
              })),
              "The Field File can not be opened");
}

// --- LGRM ------------------------------------------------------------------------------------

CVT::LgrmFieldFileImplC LgrmDescription(uint32_t rows, uint32_t columns, uint16_t flags = 0) {
    CVT::LgrmFieldFileImplC f;
    CVT::LgrmFileBodyImplC& h = f.GetBody();
    h.method = 2;
    h.interpolationKind = 2;
    h.gridFlags = flags;
    // The minima stay at their defaults, so the maximum is the node count less one: 8 rows at
    // spacing 1 run from 0 to 7.
    h.area.max1 = rows - 1.0, h.area.max2 = columns - 1.0;
    h.area.sp1 = h.area.sp2 = 1;
    h.area.rows = rows, h.area.columns = columns, h.area.components = 3;
    // The number of base values must match area.components, here 3. Three components of type 8
    // take 8 bytes each, which makes 24 bytes per point.
    h.baseValues.resize(3);
    for (auto& b : h.baseValues) b.type = 8, b.base = 8.0;
    return f;
}

// The public writer takes the public reader and area; a wrapper made by its default
// constructor works on the one process-wide writer and leaves it alive when it goes.
TEST_F(WriterTest, GeoidWriterThroughItsPublicForms) {
    const std::string path = dir.Path("w.gdf");
    const CVT::GeoidFieldFileC description(new CVT::GeoidFieldFileImplC(GeoidDescription()));
    {
        CVT::GeoidWriterC writer;
        // The wrapper only refers to the shared writer. If its destructor deleted that object, the
        // calls made after this scope would work on a dead writer.
        EXPECT_EQ(writer.impl, &CVT::GeoidWriterImplC::Instance());
        ASSERT_TRUE(writer.CreateFieldFile(path.c_str(), description, nullptr, 0));
        EXPECT_FALSE(writer.CreateFieldFile(path.c_str(), description, nullptr, 0));  // never over a file
    }
    EXPECT_EQ(CVT::GeoidWriterImplC::Instance().GetApiObject(), &CVT::GeoidWriterC::GetInstance());
    GeoidBlock b(2, 3);
    const CVT::GeoidFileAreaC area(new CVT::GeoidFileAreaImplC(b.area));
    ASSERT_TRUE(CVT::GeoidWriterC::GetInstance().UpdateFieldFile(path.c_str(), area, b.points));
    CVT::GeoidFieldFileC reader(path.c_str(), "rb");
    reader.ReadHeader();
    CVT::GeoidRasterPntC p;
    reader.ReadRasterPoint(3, 5, p);
    // The same block and point as in the direct update test, so the public path has to give the
    // same 103.
    EXPECT_EQ(p.GetUndulation(), 103.0f);
}

TEST_F(WriterTest, NewLgrmFileIsTheDocumentedLayout) {
    const std::string path = dir.Path("new.lgr");
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(path.c_str(), LgrmDescription(2, 2), nullptr, 0));
    const Bytes bytes = ReadAll(path);
    // The points start at byte 300: 300 + 2 x 2 points x 24 bytes + 4 trailer bytes = 400. The
    // length at byte 16 again counts from its own position, 400 - 16 = 384.
    ASSERT_EQ(bytes.size(), 400u);
    EXPECT_EQ(BSS::UTI::DecodeU32(bytes.data() + 16), 384u);
    // 1e100 is the no-data value of an LGRM component, and a new grid is filled with it.
    EXPECT_EQ(BSS::UTI::DecodeF64(bytes.data() + 300), 1e100);
    EXPECT_EQ(BSS::UTI::DecodeU32(bytes.data() + 396), cvttest::TrailerCrc(bytes, 14));
    cvttest::LgrmFileLayout s;
    s.name = "";
    s.method = 2;
    s.kind = 2;
    // The two extreme doubles are the limits a new file carries for each component, so no finite
    // value falls outside them.
    cvttest::LgrmComponent c{8.0, -1.7976931348623157e308, 1.7976931348623157e308, 8};
    s.grid = cvttest::LgrmGrid(2, 2, {c, c, c}, [](uint32_t, uint32_t) { return std::vector<double>(3, 1e100); });
    s.grid.text = "";
    EXPECT_EQ(bytes, cvttest::BuildLgrmFile(s));
    CVT::LgrmFieldFileImplC reader(path.c_str(), "rb");
    reader.ReadHeader();
    EXPECT_EQ(reader.GetDataOffset(), 300u);
    // A 3 x 3 description would give a file of another size, so the byte comparison that follows
    // would show an overwrite at once.
    EXPECT_FALSE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(path.c_str(), LgrmDescription(3, 3), nullptr, 0));
    EXPECT_EQ(ReadAll(path), bytes);
}

struct LgrmBlock {
    CVT::LgrmFileAreaImplC area;
    CVT::LgrmFileBaseValueImplC bases[3];
    CVT::LgrmDiffValueImplC points[16];
    // Values are differences from the given base, k + 0.25 m for point k and component m, with k =
    // 4 row + column. The quarter steps tell the components apart: point 5, component 2 holds 5.5.
    LgrmBlock(double r0, double c0, double base) {
        area.min1 = r0, area.max1 = r0 + 3, area.min2 = c0, area.max2 = c0 + 3;
        area.sp1 = area.sp2 = 1;
        area.rows = area.columns = 4;
        area.components = 3;
        for (auto& b : bases) b.type = 8, b.base = base;
        for (int k = 0; k < 16; ++k) {
            points[k].byteSize = 24;
            for (int m = 0; m < 3; ++m) BSS::UTI::EncodeF64(points[k].bytes + 8 * m, k + 0.25 * m);
        }
    }
};

// The reader must be open already. The cache takes the column before the row, so the arguments are
// swapped here. The result is the stored difference without the base, and the offset 8 k holds
// only while the components before k are 8 bytes wide.
double StoredAt(CVT::LgrmDiffValueCacheImplC& c, int32_t row, int32_t column, int k) {
    CVT::LgrmRasterPntDiffValueImplC p;
    c.ReadRasterPoint(column, row, p);
    return BSS::UTI::DecodeF64(p.values.bytes + 8 * k);
}

// A write that fails part-way leaves the file as it was and no draft beside it (the writers
// write a private draft that takes the file's place only when complete): here a grid that
// must grow past a file-size limit, in a child process so that the limit binds it alone.
TEST_F(WriterTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string geoid = dir.Path("limit.gdf"), lgrm = dir.Path("limit.lgr");
    ASSERT_TRUE(CVT::GeoidWriterImplC::Instance().CreateFieldFile(geoid.c_str(), GeoidDescription(), nullptr, 0));
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(lgrm.c_str(), LgrmDescription(8, 8), nullptr, 0));
    // These copies must be taken before any child runs. The cases below hold references to them,
    // both for the size limit and for the final comparison.
    const Bytes geoidBefore = ReadAll(geoid), lgrmBefore = ReadAll(lgrm);
    const struct {
        const char* name;
        std::function<bool()> update;
        const Bytes& before;
        std::string path;
    } cases[] = {
        {"geoid", [&] {
             GeoidBlock far(30, 30);  // grows the 8 x 8 grid to 34 x 34
             return CVT::GeoidWriterImplC::Instance().UpdateFieldFile(geoid.c_str(), far.area, far.points);
         }, geoidBefore, geoid},
        {"LGRM", [&] {
             LgrmBlock far(30, 30, 8.0);
             return CVT::LGRMWriterImplC::Instance().UpdateFieldFile(lgrm.c_str(), far.area, far.bases, far.points, 0);
         }, lgrmBefore, lgrm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default SIGXFSZ ends the process when a write passes the limit. Once ignored, the
            // write fails with an error instead, and the writer gets the chance to report it and
            // clean up.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is 64 bytes above the old size. The geoid file may reach 384 + 64 = 448
            // bytes, but 34 x 34 samples alone need 4624.
            const rlimit limit{static_cast<rlim_t>(c.before.size() + 64), static_cast<rlim_t>(c.before.size() + 64)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            int code = 3;
            try {
                // The child passes its verdict through the exit code: 0 for a refusal or the
                // expected write error, 1 for an update that claims success, 2 for a different
                // error. Assertions made in the child would not reach the parent's results.
                code = c.update() ? 1 : 0;  // refused: 0
            } catch (const CVT::ErrorC& e) {
                code = Detail(e) == "Error in Write to file" ? 0 : 2;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // This must hold before the exit code is read, since a child ended by a signal has no exit
        // code.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadAll(c.path), c.before);
    }
    // Only the two grid files may remain; a third entry would be a leftover draft.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), std::filesystem::directory_iterator{}), 2);
}

TEST_F(WriterTest, LgrmWriterThroughItsPublicForms) {
    const std::string path = dir.Path("w.lgr");
    const CVT::LgrmFieldFileC description(new CVT::LgrmFieldFileImplC(LgrmDescription(8, 8)));
    {
        CVT::LGRMWriterC writer;
        EXPECT_EQ(writer.impl, &CVT::LGRMWriterImplC::Instance());
        ASSERT_TRUE(writer.CreateFieldFile(path.c_str(), description, nullptr, 0));
    }
    EXPECT_EQ(CVT::LGRMWriterImplC::Instance().GetApiObject(), &CVT::LGRMWriterC::GetInstance());
    LgrmBlock b(2, 3, 8.0);
    const CVT::LgrmFileAreaC area(new CVT::LgrmFileAreaImplC(b.area));
    ASSERT_TRUE(CVT::LGRMWriterC::GetInstance().UpdateFieldFile(path.c_str(), area, b.bases, b.points, 0));
    CVT::LgrmFieldFileC reader(path.c_str(), "rb");
    // The block covers rows 2 to 5 and columns 3 to 6, inside the 8 x 8 grid, so the row count
    // stays 8.
    EXPECT_EQ(reader.ReadHeader()->GetArea()->GetRows(), 8u);
}

TEST_F(WriterTest, LgrmUpdateRebaseGrowAndRefusals) {
    const std::string path = dir.Path("u.lgr");
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(path.c_str(), LgrmDescription(8, 8), nullptr, 0));
    const Bytes before = ReadAll(path);
    LgrmBlock b(2, 3, 10.0);  // base 10 against the file's 8: every value + 2
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().UpdateFieldFile(path.c_str(), b.area, b.bases, b.points, 0));
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    // Each step covers one whole 24-byte point. The raster ends at 300 + 64 x 24 = 1836, and the
    // condition stops there, so the 4-byte trailer is not counted as a point.
    for (size_t k = 300; k + 4 < after.size(); k += 24)
        if (std::memcmp(before.data() + k, after.data() + k, 24) != 0) ++changed;
    EXPECT_EQ(changed, 16u);
    EXPECT_EQ(BSS::UTI::DecodeU32(after.data() + after.size() - 4), cvttest::TrailerCrc(after, 14));
    CVT::LgrmDiffValueCacheImplC c;
    c.GetReader() = CVT::LgrmFieldFileImplC(path.c_str(), "rb");
    c.GetReader().ReadHeader();
    c.GetReader().Open();
    // Block point 0 has difference 0 from base 10. The file keeps base 8, so 0 + 10 - 8 = 2 is
    // stored.
    EXPECT_EQ(StoredAt(c, 2, 3, 0), 2.0);
    // Row 3, column 4 is block row 1, column 1, so k = 5; component 2 adds 0.5 and the change of
    // base adds 2.
    EXPECT_EQ(StoredAt(c, 3, 4, 2), 5.0 + 0.5 + 2.0);
    c.GetReader().Close();

    // Half outside: the grid grows; the new points are no-data but those of the block.
    LgrmBlock out(6, -2, 8.0);
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().UpdateFieldFile(path.c_str(), out.area, out.bases, out.points, 0));
    const Bytes grown = ReadAll(path);
    EXPECT_EQ(BSS::UTI::DecodeU32(grown.data() + grown.size() - 4), cvttest::TrailerCrc(grown, 14));
    CVT::LgrmDiffValueCacheImplC g;
    g.GetReader() = CVT::LgrmFieldFileImplC(path.c_str(), "rb");
    const CVT::LgrmFileBodyImplC& h = g.GetReader().ReadHeader();
    EXPECT_EQ(h.area.rows, 10u);
    EXPECT_EQ(h.area.columns, 10u);
    EXPECT_EQ(h.area.min2, -2.0);
    EXPECT_EQ(grown.size(), 300u + 100 * 24 + 4);
    g.GetReader().Open();
    // Indices count from the grid's minimum, so column 0 now means coordinate -2. The block's base
    // equals the file's, so point 12 is stored unchanged.
    EXPECT_EQ(StoredAt(g, 9, 0, 0), 12.0);     // block point (3, 0)
    EXPECT_EQ(StoredAt(g, 0, 0, 0), 1e100);     // new, outside the block
    EXPECT_EQ(StoredAt(g, 2, 5, 0), 2.0);       // the old block moved by two columns
    g.GetReader().Close();

    auto refused = [&](const Bytes& file, LgrmBlock& blk, uint8_t factors = 0) {
        const std::string p = dir.Write("r.lgr", file);
        EXPECT_FALSE(CVT::LGRMWriterImplC::Instance().UpdateFieldFile(p.c_str(), blk.area, blk.bases, blk.points, factors));
        EXPECT_EQ(ReadAll(p), file);
    };
    // This block fits the original 8 x 8 file. Each refusal below changes one thing in the block,
    // the flag or the file, so that the change alone explains the result.
    LgrmBlock ok(1, 1, 8.0);
    LgrmBlock spacing = ok;
    // Even a difference of one part in ten million counts as another spacing.
    spacing.area.sp1 = 1.0000001;
    refused(before, spacing);
    refused(before, ok, 1);  // factor flag differs from the file's
    LgrmBlock wrongType = ok;
    wrongType.bases[1].type = 4;
    refused(before, wrongType);
    LgrmBlock narrow = ok;
    // One narrow point among 16 is enough to refuse the whole block, so the sizes must be checked
    // for each point before anything is written.
    narrow.points[5].byteSize = 16;
    refused(before, narrow);
    Bytes cut = before;
    cut.resize(cut.size() - 40);
    refused(cut, ok);
    Bytes moved(before);
    moved.insert(moved.begin(), 'j');
    refused(moved, ok);
    Bytes huge(before);
    BSS::UTI::EncodeU32(huge.data() + 216, 0x7FFFFFFF);  // rows: far beyond the file's size
    refused(huge, ok);
    Bytes nan(before);
    BSS::UTI::EncodeF64(nan.data() + 200, NAN);  // sp1
    const std::string nanPath = dir.Write("nan.lgr", nan);
    // As in the geoid writer, a NaN spacing raises an error instead of returning false, here with
    // id 70.
    EXPECT_EQ(Caught([&] {
                  CVT::LGRMWriterImplC::Instance().UpdateFieldFile(nanPath.c_str(), ok.area, ok.bases, ok.points, 0);
              }).GetId(),
              70u);
    // Subgrids follow the raster: neither grown nor repaired over.
    const std::string sub = dir.Path("sub.lgr");
    CVT::LgrmFieldFileImplC withRefs = LgrmDescription(8, 8, 4);
    // Components of types 8, 8 and 2 take 8 + 8 + 4 = 20 bytes. The block below uses the same
    // types and size, so the refusal comes from flag 4 and not from a mismatch.
    withRefs.GetBody().baseValues[2].type = 2;
    ASSERT_TRUE(CVT::LGRMWriterImplC::Instance().CreateFieldFile(sub.c_str(), withRefs, nullptr, 0));
    LgrmBlock refs = ok;
    refs.bases[2].type = 2;
    for (auto& p : refs.points) p.byteSize = 20;
    refused(ReadAll(sub), refs);
}

// --- the manager -------------------------------------------------------------------------------

struct CountingObserver : BSS::TSK::ObserverC {
    void Notify(uint32_t, uint32_t, uint32_t) override { ++count; }
    int count = 0;
};

struct RecordingObserver : CVT::ObserverC {
    // The text is copied into a string, so the record stays usable after the notification returns.
    // The order of the entries shows the order in which the files were announced.
    void Update(uint32_t, const char* text) override { paths.push_back(text); }
    std::vector<std::string> paths;
};

CVT::ResidualUpdateRecord Record(double cx, double cy) {
    CVT::ResidualUpdateRecord r{};
    r.kindCode = 1;
    r.lgrmSupplied = r.geoidSupplied = 1;
    r.centreX = cx, r.centreY = cy;
    r.rowSpacing = r.columnSpacing = 1;
    r.lgrmBase1 = 0, r.lgrmBase2 = 0;
    r.geoidOffset = 0;
    // The two LGRM arrays have opposite signs, so exchanging them shows in the sign of the
    // correction. Each element has its own value, which makes the index it came from recognisable.
    for (int k = 0; k < 16; ++k) r.lgrm1[k] = 0.1 * k, r.lgrm2[k] = -0.1 * k, r.geoidN[k] = 40 + k;
    return r;
}

TEST_F(WriterTest, ManagerCreatesWritesNotifiesAndRemembers) {
    const std::string lgrm = dir.Path("m.lgr"), geoid = dir.Path("m.gdf");
    CVT::ResidualsUpdateManagerC manager;
    CountingObserver publicSeen;
    manager.GetSubject()->Attach(&publicSeen);
    RecordingObserver internalSeen;
    internalSeen.Attach(CVT::ResidualsUpdateManagerImplC::Instance().GetSubject());

    CVT::ResidualUpdateRecord r = Record(10, 20);
    ASSERT_TRUE(manager.Update("P1", lgrm.c_str(), geoid.c_str(), &r));
    // One update gives two notifications, one per file, with the LGRM file first.
    EXPECT_EQ(publicSeen.count, 2);
    EXPECT_EQ(internalSeen.paths, (std::vector<std::string>{lgrm, geoid}));

    // The block is in both files: N at block row 0, column 1 is element 13.
    auto grid = std::unique_ptr<CVT::GeoidImplC>(CVT::CreateGeoidGridFromFile(geoid.c_str()));
    // The block reaches 1.5 spacings either side of the centre (10, 20), so its first node is
    // (8.5, 18.5) and column 1 lies at 19.5. Element 13 gives N = 40 + 13 = 53.
    const double node[3] = {8.5, 19.5, 0};  // block row 0, column 1
    EXPECT_EQ(grid->GetUndulation(false, node), 53.0f);
    auto lg = std::unique_ptr<CVT::LgrmImplC>(CVT::CreateLgrmGridFromFile(lgrm.c_str(), nullptr, nullptr));
    double d[3];
    lg->GetCorrection(node, d);
    EXPECT_NEAR(d[0], -1.3, 1e-12);  // kind 1: d1 = component 2 = -0.1 x 13
    EXPECT_NEAR(d[1], 1.3, 1e-12);

    // The same key again is skipped, even with other values.
    CVT::ResidualUpdateRecord changed = r;
    // Element 13 is the one read at this node, so a second write would show in both grids. The
    // manager recognises a repeat by its key and does not compare the values.
    changed.geoidN[13] = 99;
    changed.lgrm2[13] = 5;
    ASSERT_TRUE(manager.Update("P1", lgrm.c_str(), geoid.c_str(), &changed));
    EXPECT_EQ(publicSeen.count, 2);
    EXPECT_EQ(grid->GetUndulation(false, node), 53.0f);
    lg->GetCorrection(node, d);
    EXPECT_NEAR(d[0], -1.3, 1e-12);

    // After 64 other requests (same files: centres inside the grid) the first is written again,
    // and the loaded grids see the new value after the notification.
    for (int k = 0; k < 64; ++k) {
        CVT::ResidualUpdateRecord other = Record(10, 20);
        other.rowSpacing = 1;
        ASSERT_TRUE(manager.Update(("Q" + std::to_string(k)).c_str(), lgrm.c_str(), geoid.c_str(), &other));
    }
    ASSERT_TRUE(manager.Update("P1", lgrm.c_str(), geoid.c_str(), &changed));
    // The test never reloads the grid objects, which were opened before this write. The value 99
    // can appear only if the notification made them drop what they had read.
    EXPECT_EQ(grid->GetUndulation(false, node), 99.0f);
    lg->GetCorrection(node, d);
    EXPECT_NEAR(d[0], 5.0, 1e-12);
    // The first request gave 2, the skipped repeat none, and the 64 others plus the rewritten P1
    // gave 2 each: 2 + 130 = 132.
    EXPECT_EQ(publicSeen.count, 2 + 2 * 65);

    // Geoid values not supplied: 9999.0, read back invalid.
    CVT::ResidualUpdateRecord none = Record(10, 20);
    none.geoidSupplied = 0;
    ASSERT_TRUE(manager.Update("P2", lgrm.c_str(), geoid.c_str(), &none));
    CVT::GeoidFieldFileImplC reader(geoid.c_str(), "rb");
    reader.ReadHeader();
    CVT::GeoidRasterPntImplC p;
    // The block starts at (2, 2) in a file the manager creates, so (3, 3) lies inside it. It held
    // a valid N from the earlier requests, which shows that missing values overwrite old ones.
    reader.ReadRasterPointLocked(3, 3, p);
    EXPECT_FALSE(p.valid);

    // A block within 1.5 spacings of the edge grows both files.
    CVT::ResidualUpdateRecord edge = Record(13.5, 20);
    ASSERT_TRUE(manager.Update("P3", lgrm.c_str(), geoid.c_str(), &edge));
    CVT::GeoidFieldFileImplC after(geoid.c_str(), "rb");
    // The centre 13.5 plus 1.5 spacings reaches 15, which becomes the new maximum.
    EXPECT_EQ(after.ReadHeader().GetArea().maxX, 15.0);
    // The subject belongs to the process-wide manager and outlives this local observer, so the
    // link is cut before the observer goes out of scope.
    internalSeen.Detach();
}

TEST_F(WriterTest, ManagerSelectorsAndOffsets) {
    CVT::ResidualsUpdateManagerC manager;
    CVT::ResidualUpdateRecord r = Record(0, 0);
    // This selector value makes the update return false, and that has to happen before the geoid
    // file is created.
    r.geoidSelector = 3;
    const std::string lgrm = dir.Path("s.lgr"), geoid = dir.Path("s.gdf");
    EXPECT_FALSE(manager.Update("S", lgrm.c_str(), geoid.c_str(), &r));
    EXPECT_FALSE(std::filesystem::exists(geoid));
    EXPECT_FALSE(manager.Update("S", "", geoid.c_str(), &r));

    // An existing geoid file of offset 0.25 and a record of offset 0.5: N raised by 0.25.
    CVT::ResidualUpdateRecord quarter = Record(0, 0);
    quarter.geoidOffset = 0.25f;
    const std::string g2 = dir.Path("o.gdf"), l2 = dir.Path("o.lgr");
    ASSERT_TRUE(manager.Update("O1", l2.c_str(), g2.c_str(), &quarter));
    CVT::ResidualUpdateRecord half = Record(0, 0);
    half.geoidOffset = 0.5f;
    // The key must differ from O1, or the manager would skip the request as a repeat and the file
    // would keep the first values.
    ASSERT_TRUE(manager.Update("O2", l2.c_str(), g2.c_str(), &half));
    CVT::GeoidFieldFileImplC reader(g2.c_str(), "rb");
    reader.ReadHeader();
    CVT::GeoidRasterPntImplC p;
    reader.ReadRasterPointLocked(2, 2, p);  // block row 0, column 0: element 12
    // Element 12 is 40 + 12 = 52. The stored sample is raised by 0.5 - 0.25, and reading adds the
    // file's own offset of 0.25, so the result is 52.5, the record's value with its own offset of
    // 0.5.
    EXPECT_EQ(p.n, 52.0f + 0.25f + 0.25f);
}

}  // namespace
