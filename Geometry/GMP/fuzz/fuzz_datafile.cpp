// Coverage-guided fuzzing of the data-file reader: the input is a whole data file, which is
// opened, every object of a small id range loaded, and every link walked both ways.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GMP_DataFile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = gmpfuzz::WriteInput(data, size);
    if (path.empty()) return 0;
    GMP::DataFileC file(path.c_str());
    if (file.Open() != GMP::S_OK) return 0;
    for (int32_t id = 1; id <= 64; ++id) {
        GMP::DataObjectC o;
        if (o.Load(id, &file) != GMP::S_OK) continue;
        if (o.GetLength() > GMP::kDataObjectMaxSize) std::abort();
        GMP::DataObjectLinkIterC it;
        GMP::DataObjectC c;
        if (o.GetChildren(it) == GMP::S_OK)
            for (int n = 0; n < 1000 && it.Next(c) == GMP::S_OK; ++n) {
            }
        if (o.GetParents(it) == GMP::S_OK)
            for (int n = 0; n < 1000 && it.Next(c) == GMP::S_OK; ++n) {
            }
    }
    file.Close();
    return 0;
}
