// Coverage-guided fuzzing of the table reader: the input is a whole table file, which is
// opened read-only, walked along every key in both directions, searched and checked.
#include "table/KS7_Table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string TempFile() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ks7fuzz-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return tmpl;
}

const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = TempFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    KS7_TABLE t;
    if (KS7_TblOpen(&t, path.c_str(), 'E', 1, kDefs) != 0 &&
        KS7_TblOpen(&t, path.c_str(), 'E', 1, nullptr) != 0)
        return 0;
    char buf[4096];
    for (int k : {1, 2, 19, 20}) {
        t.keyNo = k;
        t.dataPtr = buf;
        t.dataLen = sizeof buf;
        int steps = 0;
        for (int32_t r = KS7_TblKeyFirst(&t); r == 0 && steps < 100000; ++steps) {
            t.keyNo = k;
            t.dataPtr = buf;
            t.dataLen = sizeof buf;
            r = KS7_TblKeyNext(&t);
        }
        t.keyNo = k;
        for (int32_t r = KS7_TblKeyLast(&t); r == 0 && steps < 200000; ++steps) {
            t.keyNo = k;
            r = KS7_TblKeyPrev(&t);
        }
    }
    t.keyNo = 1;
    t.keyPtr = "P10";
    t.recNo = 0;
    KS7_TblKeyFind(&t);
    KS7_CHECKREPORT rep;
    KS7_TblCheck(&t, &rep);
    KS7_TblClose(&t);
    return 0;
}
