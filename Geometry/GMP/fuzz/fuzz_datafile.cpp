// Coverage-guided fuzzing of the data-file reader: the input is a whole data file, which is
// opened, every object of a small id range loaded, and every link walked both ways.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "GMP_DataFile.h"

namespace {

std::string TempFile() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/gmpfuzz-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = TempFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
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
