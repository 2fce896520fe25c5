// Writes the seeds of the terrain fuzzer into the folder given as the argument: the record of
// the fuzzer's fixture terrain (versions 1.1 and 1.0) and triangle records, each behind the
// byte that picks its reader.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "terrain_probe.h"

namespace {

using namespace GMP;

bool Put(const std::string& path, uint8_t kind, std::vector<uint8_t> b) {
    b.insert(b.begin(), kind);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

std::vector<uint8_t> Saved(PersistStreamC& o) {
    StreamC s(4096);
    if (o.Save(s, true, true) < 0) return {};
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    char tmpl[] = "/tmp/gmpseed-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string path = std::string(tmpl) + "/terrain.gdf";
    bool ok = true;
    {
        DataFileC file;
        if (file.Create(path.c_str()) != S_OK) return 1;
        TerrainModelC t(&file);
        if (gmpfuzz::FillTerrain(t, 2, 40, gmpfuzz::GridTriangle) == 0) return 1;
        StreamC s(4096);
        if (t.SaveToDataFile(nullptr, &s) != S_OK) return 1;
        std::vector<uint8_t> rec(s.GetBuffer(), s.GetBuffer() + s.GetLength());
        ok &= Put(out + "/terrain_two_parts", 0, rec);
        // Version 1.0: the same record up to the end of the part table.
        std::vector<uint8_t> old(rec.begin(), rec.end() - 31);
        old[0] = 0x00;
        old[2] = static_cast<uint8_t>(old.size());
        ok &= Put(out + "/terrain_v10", 0, old);
        file.Close();
    }
    std::remove(path.c_str());
    ::rmdir(tmpl);
    TriangleC tri;
    gmpfuzz::GridTriangle(9, tri);
    std::vector<uint8_t> rec = Saved(tri);
    ok &= Put(out + "/triangle_v11", 1, rec);
    std::vector<uint8_t> old(rec.begin(), rec.end() - 17);
    old[0] = 0x00;
    old[2] = static_cast<uint8_t>(old.size());
    ok &= Put(out + "/triangle_v10", 1, old);
    VertexC a, b, c;
    a.SetXYZ(0, 0, 1);
    a.SetId(11);
    b.SetXYZ(0, 5, 2);
    b.SetId(12);
    c.SetXYZ(5, 0, 3);
    c.SetId(13);
    tri.SetVertices(a, b, c);
    ok &= Put(out + "/triangle_ids", 1, Saved(tri));
    return ok ? 0 : 1;
}
