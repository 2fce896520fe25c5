// Writes the seeds of the quad-tree fuzzer into the folder given as the argument: one data
// file with a point index and one with a rectangle index, each split at a small capacity.
#include <string>

#include "GMP_DataFile.h"
#include "GMP_QuadTreeIndex.h"

namespace {

template <class Fill>
int Write(const std::string& path, Fill fill) {
    using namespace GMP;
    DataFileC f;
    if (f.Create(path.c_str()) < 0) return 1;
    f.SetWriteMode(0);
    QuadTreeIndexC x;
    QuadTreeIndexC::Create(x, &f);
    fill(x);
    if (x.Save(nullptr, nullptr) < 0) return 1;
    return f.Close() < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace GMP;
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    int r = Write(dir + "/seed_points.gdf", [](QuadTreeIndexC& x) {
        x.SetCapacity(1, 2);
        for (int i = 0; i < 5; ++i) {
            QuadTreePointC p(i * 1.5, 2.0 - i);
            p.m_ulKey1 = uint32_t(i + 1);
            x.Insert(p);
        }
    });
    r |= Write(dir + "/seed_rects.gdf", [](QuadTreeIndexC& x) {
        x.SetCapacity(30, 2);
        for (int i = 0; i < 4; ++i) {
            QuadTreeRectC q(i, i, i + 2.0, i + 1.0);
            q.m_ulKey1 = uint32_t(i + 1);
            x.Insert(q);
        }
    });
    return r;
}
