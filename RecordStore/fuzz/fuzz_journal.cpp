// Coverage-guided fuzzing of the journal reader: the input is a whole journal file. Its
// checks run on the bytes (KS7_JournalInspect); an input they accept is then recovered for
// real in a private folder beside a table file, which must come out whole or untouched.
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FolderT {
    std::string path;
    FolderT() {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/ks7journal-XXXXXX";
        if (!::mkdtemp(path.data())) path.clear();
    }
    ~FolderT() {
        for (const char* n : {"/F.XJN", "/F.X01", "/F.X02", "/F.XCF"}) ::unlink((path + n).c_str());
        ::rmdir(path.c_str());
    }
};

void Write(const std::string& p, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KS7_JOURNALINFO info;
    const int32_t r = KS7_JournalInspect(data, size, &info);
    if (r != 0 && r != 1 && r != KS7_ERR_JOURNAL_DAMAGED && r != KS7_ERR_JOURNAL_SHORT) std::abort();
    if (r != 0 || size > (1u << 20)) return 0;
    static FolderT folder;
    if (folder.path.empty()) return 0;
    static const uint8_t table[3072] = {};
    Write(folder.path + "/F.X01", table, sizeof table);
    Write(folder.path + "/F.XJN", data, size);
    const int32_t rec = KS7_JournalRecover(folder.path + "/F.XJN");
    if (rec != 0 && rec != 1 && rec != KS7_ERR_JOURNAL_DAMAGED && rec != KS7_ERR_JOURNAL_IO) std::abort();
    struct stat st;
    // An applied journal is gone; one that was refused stays.
    if (rec == 1 && ::stat((folder.path + "/F.XJN").c_str(), &st) == 0) std::abort();
    ::unlink((folder.path + "/F.XJN").c_str());
    return 0;
}
