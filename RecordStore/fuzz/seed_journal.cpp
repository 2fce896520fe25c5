// Writes the seed journals of the journal fuzzer into the folder given as the argument,
// through the store's own journal: a commit's journal as it stands before its pages are
// written (two tables changed, a third created, a plain file kept whole), and one whose
// epoch wrote its pages early (several segments). The output is the same on every run.
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 3, nullptr}, {0, 0, nullptr}};

std::vector<uint8_t> Read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool Insert(KS7_TABLE* t, int32_t from, int32_t n) {
    int32_t code = 0;
    char note[120] = {};
    KS7_FIELD f[3] = {{'I', 3, 'U', 0, 4, 1, 0, &code},
                      {'S', 'N', 'N', 0, sizeof note, 0, 0, note},
                      {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
    for (int32_t i = from; i < from + n; ++i) {
        code = i;
        std::memset(note, 'a' + i % 26, 60);
        if (KS7_TblInsert(t, f) != 0) return false;
    }
    return true;
}

// One epoch over a fresh folder; the journal as Prepare leaves it is copied to out.
bool Seed(const std::string& work, const std::string& out, int32_t records, uint32_t spill) {
    const std::string stem = work + "/S";
    for (const char* e : {".X01", ".X02", ".X03", ".XCF", ".XJN"}) ::unlink((stem + e).c_str());
    for (const char* e : {".X01", ".X02"}) {
        KS7_TABLE t;
        if (KS7_TblCreate(&t, (stem + e).c_str(), 'E', 1, kDefs) != 0 || !Insert(&t, 1, 20) || KS7_TblClose(&t) != 0)
            return false;
    }
    std::FILE* x = std::fopen((stem + ".XCF").c_str(), "wb");
    if (!x) return false;
    std::fputs("a project file kept whole", x);
    std::fclose(x);
    KS7_JournalSetSpillLimit(spill);
    KS7_JOURNAL* j = KS7_JournalOpen(stem + ".XJN", {{stem + ".X01"}, {stem + ".X02"}, {stem + ".X03"}, {stem + ".XCF", true}});
    bool ok = KS7_JournalBegin(j, KS7_SYNC_NONE) == 0;
    KS7_TABLE a, b, c;
    ok = ok && KS7_TblOpen(&a, (stem + ".X01").c_str(), 'E', 2, kDefs) == 0 && Insert(&a, 100, records);
    ok = ok && KS7_TblOpen(&b, (stem + ".X02").c_str(), 'E', 2, kDefs) == 0 && Insert(&b, 100, records);
    ok = ok && KS7_TblCreate(&c, (stem + ".X03").c_str(), 'E', 1, kDefs) == 0 && Insert(&c, 1, 3);
    ok = ok && KS7_TblClose(&a) == 0 && KS7_TblClose(&b) == 0 && KS7_TblClose(&c) == 0;
    ok = ok && KS7_JournalPrepare(j, KS7_SYNC_NONE) == 0;
    const std::vector<uint8_t> bytes = Read(stem + ".XJN");
    ok = ok && !bytes.empty() && KS7_JournalFinish(j, KS7_SYNC_NONE) == 0;
    KS7_JournalClose(j);
    KS7_JournalSetSpillLimit(32768);
    if (!ok) return false;
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return o.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    char tmpl[] = "/tmp/ks7seedjournal-XXXXXX";
    const char* work = ::mkdtemp(tmpl);
    if (!work) return 1;
    KS7_JournalSetNonce(0x5EED5EED5EED5EEDull);
    const bool ok = Seed(work, dir + "/commit.xjn", 30, 32768) && Seed(work, dir + "/spilled.xjn", 300, 8);
    for (const char* e : {"/S.X01", "/S.X02", "/S.X03", "/S.XCF", "/S.XJN"}) ::unlink((std::string(work) + e).c_str());
    ::rmdir(work);
    if (!ok) std::fprintf(stderr, "a seed journal could not be written\n");
    return ok ? 0 : 1;
}
