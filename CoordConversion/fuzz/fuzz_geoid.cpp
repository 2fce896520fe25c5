// Coverage-guided fuzzing of the geoid field-file reader and grid: the input is a whole
// field file; its header is read and undulations are asked at a few points of its area.
// Damaged files must end in id 60 or 61, never a crash, hang or huge allocation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "conversion/CVT_Error.h"
#include "grids/CVT_Geoid.h"

namespace {

std::string TempFile() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvtgeoidfuzz-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return tmpl;
}

void Expect(const CVT::ErrorC& e) {
    if (e.GetId() != 60 && e.GetId() != 61) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = TempFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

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
