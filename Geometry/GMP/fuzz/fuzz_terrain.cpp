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

// The fixture's data file in its private folder; both go when the process ends.
struct FixtureT {
    std::string dir;
    std::unique_ptr<GMP::DataFileC> file;
    FixtureT() {
        const char* base = std::getenv("TMPDIR");
        std::string d = std::string(base && *base ? base : "/tmp") + "/gmpterrain-XXXXXX";
        if (!::mkdtemp(d.data())) return;
        dir = d;
        auto f = std::make_unique<GMP::DataFileC>();
        if (f->Create(Path().c_str()) != GMP::S_OK) return;
        GMP::TerrainModelC t(f.get());
        if (gmpfuzz::FillTerrain(t, 2, 40, gmpfuzz::GridTriangle) == 0) return;
        if (t.SaveToDataFile(nullptr, nullptr) != GMP::S_OK) return;
        file = std::move(f);
    }
    ~FixtureT() {
        file.reset();
        if (dir.empty()) return;
        ::unlink(Path().c_str());
        ::rmdir(dir.c_str());
    }
    std::string Path() const { return dir + "/terrain.gdf"; }
};

GMP::DataFileC* FixtureFile() {
    static FixtureT fixture;
    return fixture.file.get();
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
