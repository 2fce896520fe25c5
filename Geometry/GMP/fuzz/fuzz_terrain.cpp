// Coverage-guided fuzzing of the stored terrain records. The first byte picks the reader:
// 0 a terrain record, loaded against a good data file that holds a small terrain (built once
// per process in a private folder); 1 a triangle record.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "terrain_probe.h"

namespace {

GMP::DataFileC* FixtureFile() {
    static std::unique_ptr<GMP::DataFileC> file = []() -> std::unique_ptr<GMP::DataFileC> {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/gmpterrain-XXXXXX";
        if (!::mkdtemp(dir.data())) return nullptr;
        auto f = std::make_unique<GMP::DataFileC>();
        if (f->Create((dir + "/terrain.gdf").c_str()) != GMP::S_OK) return nullptr;
        GMP::TerrainModelC t(f.get());
        if (gmpfuzz::FillTerrain(t, 2, 40, gmpfuzz::GridTriangle) == 0) return nullptr;
        if (t.SaveToDataFile(nullptr, nullptr) != GMP::S_OK) return nullptr;
        return f;
    }();
    return file.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] == 0) {
        if (GMP::DataFileC* f = FixtureFile()) gmpfuzz::ProbeTerrainRecord(*f, data + 1, size - 1);
    } else {
        gmpfuzz::ProbeTriangleRecord(data + 1, size - 1);
    }
    return 0;
}
