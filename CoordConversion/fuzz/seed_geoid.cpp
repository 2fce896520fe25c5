// Writes the seed files of the geoid fuzzer into the folder given as the argument, through
// the geoid writer itself: an empty bilinear 8 x 8 grid, a biquadratic grid with second
// values, and a spline grid with an ellipsoid block, each with a block of values written
// into it. The output is the same on every run.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "grids/CVT_GeoidWriter.h"
#include "projections/CVT_Ellipsoid.h"

namespace {

bool Seed(const std::string& dir, const char* name, uint8_t flags, uint32_t rows, uint32_t columns,
          bool block) {
    const std::string path = dir + "/" + name;
    ::unlink(path.c_str());
    CVT::GeoidFieldFileImplC file;
    CVT::GeoidFileBodyImplC body;
    body.SetName(u"seed");
    body.SetFlags(flags);
    CVT::GeoidFileAreaImplC& a = body.GetArea();
    if (flags & CVT::GEOID_FLAG_ELLIPSOID) {
        const CVT::EllipsoidImplC e(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
        a.SetEllipsoid(&e);
    }
    a.maxX = rows - 1.0, a.maxY = columns - 1.0;
    a.rowSpacing = a.columnSpacing = 1;
    a.representation = 4;
    a.secondScale = 0.001;
    a.columns = columns;
    a.count = rows * columns;
    file.SetBody(body);
    if (!CVT::GeoidWriterImplC::Instance().CreateFieldFile(path.c_str(), file, nullptr, 0)) return false;
    if (!block) return true;
    CVT::GeoidFileAreaImplC b;
    b.minX = 1, b.maxX = rows - 2.0, b.minY = 1, b.maxY = columns - 2.0;
    b.rowSpacing = b.columnSpacing = 1;
    b.secondScale = 0.001;
    b.columns = columns - 2;
    b.count = (rows - 2) * (columns - 2);
    std::vector<CVT::GeoidRasterPntImplC> points(b.count);
    for (uint32_t k = 0; k < b.count; ++k) {
        points[k].n = 40.0f + 0.25f * (k % b.columns) - 0.5f * (k / b.columns);
        points[k].second = 0.001 * (k % 7);
    }
    return CVT::GeoidWriterImplC::Instance().UpdateFieldFile(path.c_str(), b, points.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = Seed(dir, "bilinear_8x8", 8 | 16, 8, 8, false) &&
                    Seed(dir, "biquadratic_second_10x9", 4 | 8 | 64, 10, 9, true) &&
                    Seed(dir, "spline_ellipsoid_9x9", 1 | 8 | 32, 9, 9, true);
    return ok ? 0 : 1;
}
