// Coverage-guided fuzzing of the geoid field-file reader and grid: the input is a whole
// field file; its header is read and undulations are asked at a few points of its area.
// Damaged files must end in id 60 or 61, never a crash, hang or huge allocation.
#include <cmath>
#include <cstdint>
#include <string>

#include "conversion/CVT_Error.h"
#include "fuzz_field_file.h"
#include "grids/CVT_Geoid.h"

namespace {

void Expect(const CVT::ErrorC& e) { cvtfuzz::Expect(e, 60, 61); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = cvtfuzz::WriteInput("cvtgeoidfuzz", data, size);
    if (path.empty()) return 0;

    CVT::GeoidImplC grid;
    grid.SetFileName(path.c_str(), "rb");
    try {
        grid.ReadHeader();
    } catch (const CVT::ErrorC& e) {
        Expect(e);
        return 0;
    }
    const CVT::GeoidFileAreaImplC& a = grid.GetFieldFile().GetBody().GetArea();
    const double fractions[][2] = {{0.5, 0.5}, {0.1, 0.9}, {0.0, 0.0}, {1.0, 1.0}, {0.73, 0.21}};
    for (const auto& q : fractions) {
        const double p[3] = {a.minX + q[0] * (a.maxX - a.minX), a.minY + q[1] * (a.maxY - a.minY),
                             100.0};
        for (bool orthometric : {false, true}) {
            try {
                float n = 0;
                grid.GetUndulation(orthometric, p, n);
            } catch (const CVT::ErrorC& e) {
                Expect(e);
            }
        }
    }
    return 0;
}
