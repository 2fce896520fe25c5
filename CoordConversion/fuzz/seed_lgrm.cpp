// Writes the seed files of the LGRM fuzzer into the folder given as the argument, through
// the LGRM writer itself: an empty 2 x 2 grid of f64 components, a bilinear grid of i16
// components with a block of values, and a cubic grid whose main raster refers to a denser
// subgrid written after it. The output is the same on every run.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "grids/CVT_LgrmWriter.h"

namespace {

CVT::LgrmFieldFileImplC Header(uint32_t kind, uint16_t flags, uint32_t rows, uint32_t columns,
                               std::vector<uint8_t> types) {
    CVT::LgrmFieldFileImplC f;
    CVT::LgrmFileBodyImplC& h = f.GetBody();
    h.method = 2;
    h.interpolationKind = kind;
    h.gridFlags = flags;
    h.area.max1 = rows - 1.0, h.area.max2 = columns - 1.0;
    h.area.sp1 = h.area.sp2 = 1;
    h.area.rows = rows, h.area.columns = columns;
    h.area.components = static_cast<uint8_t>(types.size());
    for (uint8_t t : types) {
        CVT::LgrmFileBaseValueImplC b;
        b.type = t;
        h.baseValues.push_back(b);
    }
    return f;
}

std::string Path(const std::string& dir, const char* name) {
    const std::string p = dir + "/" + name;
    ::unlink(p.c_str());
    return p;
}

bool Empty(const std::string& dir) {
    return CVT::LGRMWriterImplC::Instance().CreateFieldFile(Path(dir, "nodata_2x2_f64").c_str(),
                                                            Header(1, 0, 2, 2, {8, 8, 8}), nullptr, 0);
}

bool Bilinear(const std::string& dir) {
    const std::string path = Path(dir, "bilinear_10x10_i16");
    if (!CVT::LGRMWriterImplC::Instance().CreateFieldFile(path.c_str(), Header(1, 0, 10, 10, {1, 1}), nullptr, 0))
        return false;
    CVT::LgrmFileAreaImplC a;
    a.min1 = a.min2 = 2, a.max1 = a.max2 = 7, a.sp1 = a.sp2 = 1, a.rows = a.columns = 6, a.components = 2;
    CVT::LgrmFileBaseValueImplC bases[2];
    bases[0].type = bases[1].type = 1;
    std::vector<CVT::LgrmDiffValueImplC> points(36);
    for (uint32_t k = 0; k < 36; ++k) {
        points[k].byteSize = 4;
        BSS::UTI::EncodeI16(points[k].bytes, static_cast<int16_t>(10 * (k / 6) - k % 6));
        BSS::UTI::EncodeI16(points[k].bytes + 2, static_cast<int16_t>(5 * (k % 6)));
    }
    return CVT::LGRMWriterImplC::Instance().UpdateFieldFile(path.c_str(), a, bases, points.data(), 0);
}

// A 10 x 10 main grid (f64, f64, i32 reference) whose nodes 3..6 x 3..6 refer to a 7 x 7
// subgrid at spacing 0.5 from (3, 3), passed to the writer as raster bytes.
bool Subgrid(const std::string& dir) {
    using namespace BSS::UTI;
    const CVT::LgrmFieldFileImplC main = Header(4, 4, 10, 10, {8, 8, 2});
    const uint32_t subAt = 300 + 10 * 10 * 20;  // data offset (c + 9) x 25, then the raster
    ByteVectorT data;
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 10; ++c) {
            PutF64(data, 1.0);
            PutF64(data, 1.0);
            PutI32(data, (r >= 3 && r <= 6 && c >= 3 && c <= 6) ? int32_t(subAt) : 2147483647);
        }
    ByteVectorT text(32, 0);
    PutBytes(data, text.data(), 32);
    for (double v : {3.0, 3.0, 6.0, 6.0, 0.5, 0.5}) PutF64(data, v);
    PutU32(data, 7);
    PutU32(data, 7);
    PutU8(data, 2);
    for (int k = 0; k < 2; ++k) {
        PutF64(data, 0), PutF64(data, -1.7976931348623157e308), PutF64(data, 1.7976931348623157e308);
        PutU8(data, 8);
    }
    for (int k = 0; k < 49; ++k) PutF64(data, 2.0), PutF64(data, 2.0);
    return CVT::LGRMWriterImplC::Instance().CreateFieldFile(Path(dir, "subgrid_cubic").c_str(), main, data.data(),
                                                            static_cast<uint32_t>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    return Empty(dir) && Bilinear(dir) && Subgrid(dir) ? 0 : 1;
}
