// Coverage-guided fuzzing of the stored quad-tree index: the input is a whole data file; each
// object of a small id range is tried as an index header, and a loaded index is searched by
// window and by nearness, then takes an insert and a remove of each item kind.
#include <cstdint>
#include <string>

#include "GMP_DataFile.h"
#include "fuzz_support.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace GMP;
    const std::string path = gmpfuzz::WriteInput(data, size);
    if (path.empty()) return 0;
    DataFileC file(path.c_str());
    if (file.Open() != S_OK) return 0;
    file.SetWriteMode(0);
    for (int32_t id = 1; id <= 16; ++id) {
        QuadTreeIndexC x;
        QuadTreeIndexC::Create(x, nullptr);
        if (x.Load(id, &file) != S_OK) continue;
        QuadTreeSearchC s;
        QuadTreeSearchC::Create(s);
        EnvelopeC w;
        w.Set2D(-1e3, -1e3, 1e3, 1e3);
        RefPtrC<QuadTreeObjectC> item;
        if (x.Search(31, w, s) == S_OK)
            for (int n = 0; n < 10000 && s.Next(item, 0, true) == S_OK; ++n) {
            }
        if (x.SearchNearest(1, EnvelopeC(), Point3DC(1, 2, kUndefined), s) == S_OK)
            for (int n = 0; n < 10000 && s.Next(item, 0, true) == S_OK; ++n) {
            }
        QuadTreePointC p(3, 4);
        x.Insert(p);
        x.Remove(p);
        QuadTreeRectC r(1, 1, 2, 2);
        x.Insert(r);
        x.Remove(r);
    }
    file.Close();
    return 0;
}
