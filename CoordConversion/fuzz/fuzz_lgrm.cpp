// Coverage-guided fuzzing of the LGRM field-file reader, window cache and grid: the input is
// a whole field file; its header is read, a window is loaded around the area's centre, the
// first subgrid it references is read, and forward and inverse corrections are asked at a
// few points of the area. Damaged files must end in id 70 or 71, never a crash, hang or huge
// allocation.
#include <cstdint>
#include <string>

#include "conversion/CVT_Error.h"
#include "fuzz_field_file.h"
#include "grids/CVT_Lgrm.h"

namespace {

void Expect(const CVT::ErrorC& e) { cvtfuzz::Expect(e, 70, 71); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = cvtfuzz::WriteInput("cvtlgrmfuzz", data, size);
    if (path.empty()) return 0;

    CVT::LgrmFieldFileImplC reader(path.c_str(), "rb");
    try {
        reader.ReadHeader();
    } catch (const CVT::ErrorC& e) {
        Expect(e);
        return 0;
    }
    const CVT::LgrmFileAreaImplC a = reader.GetBody().area;
    try {
        CVT::LgrmDiffValueCacheImplC cache;
        cache.GetReader() = reader;
        cache.SetQuery((a.min1 + a.max1) / 2, (a.min2 + a.max2) / 2);
        cache.LoadAround();
        if (cache.HasWindow() && (reader.GetBody().gridFlags & CVT::LGRM_FLAG_SUBGRIDS)) {
            for (uint32_t i = 0; i < cache.GetWindowRows(); ++i)
                for (uint32_t j = 0; j < cache.GetWindowColumns(); ++j)
                    if (cache.At(i, j).referenceValid) {
                        CVT::LgrmFieldFileImplC sub = reader;
                        sub.SetSubgridPosition(cache.At(i, j).reference);
                        sub.ReadSubgridHeader();
                        i = cache.GetWindowRows() - 1;
                        break;
                    }
        }
    } catch (const CVT::ErrorC& e) {
        Expect(e);
    }

    CVT::LgrmImplC grid;
    grid.SetFieldFile(path.c_str(), "rb");
    try {
        grid.ReadHeader();
    } catch (const CVT::ErrorC& e) {
        Expect(e);
        return 0;
    }
    const double toRadians = (reader.GetBody().method & 1) ? 3.141592653589793 / 180 : 1.0;
    const double fractions[][2] = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}, {0.3, 0.8}};
    for (const auto& q : fractions) {
        const double p[3] = {(a.min1 + q[0] * (a.max1 - a.min1)) * toRadians,
                             (a.min2 + q[1] * (a.max2 - a.min2)) * toRadians, 10.0};
        double d[3];
        for (bool inverse : {false, true}) {
            try {
                if (inverse)
                    grid.GetInverseCorrection(p, d);
                else
                    grid.GetCorrection(p, d);
            } catch (const CVT::ErrorC& e) {
                Expect(e);
            }
        }
    }
    return 0;
}
