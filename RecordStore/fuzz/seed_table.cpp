// Writes the seed tables of the table fuzzer into the folder given as the argument, through
// the record store itself: an empty table; records of every key type with a custom header,
// a record of several parts and a reused record number; trees split to two levels; a file
// with free blocks. The output is the same on every run.
#include "table_schema.h"

#include "table/KS7_Table.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace ks7fuzz;

namespace {

bool g_failed = false;

void Expect(bool ok, const std::string& file, const char* what, int32_t status) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s failed (%d)\n", file.c_str(), what, int(status));
    g_failed = true;
}

// A table handle over a new file, closed (and checked) at the end.
struct TableT {
    std::string path;
    KS7_TABLE t;
    uint8_t buf[8192];
    TableT(const std::string& dir, const char* name) : path(dir + "/" + name) {
        ::unlink(path.c_str());
        int32_t r = KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, IndexDefs());
        Expect(r == 0, path, "create", r);
        if (r == 0) KS7_TblSetWriteMode(&t, 0);
        t.growBlocks = 1;   // files end at their last block: small seeds
    }
    ~TableT() {
        KS7_CHECKREPORT rep;
        int32_t r = KS7_TblCheck(&t, &rep);
        Expect(r == 0, path, rep.message, r);
        r = KS7_TblClose(&t);
        Expect(r == 0, path, "close", r);
    }
    void insert(int32_t i, uint16_t blobLen) {
        RecordT rec;
        std::snprintf(rec.name, sizeof rec.name, "P%d", (i * 37) % 101);
        rec.code = i * 10 - 50;
        rec.value = i % 3 ? i * 0.25 : -i * 1.5;
        rec.tag = uint16_t(i % 7);
        rec.flag = uint8_t(i);
        for (uint16_t b = 0; b < blobLen; ++b) rec.blob[b] = uint8_t(b * 7 + i);
        FieldsT f(rec, blobLen);
        int32_t r = KS7_TblInsert(&t, f.f);
        Expect(r == 0, path, "insert", r);
    }
    void removeCode(int32_t code) {
        int32_t r = KS7_TblFind(&t, kCode, &code, 3, 1);
        Expect(r == 0, path, "find", r);
        RecordT rec;
        FieldsT f(rec, kBlobMax);
        if (r == 0) r = KS7_TblDelete(&t, f.f);
        Expect(r == 0, path, "delete", r);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    { TableT empty(dir, "empty.tbl"); }
    {
        TableT recs(dir, "records.tbl");
        const char custom[] = "job 7, surveyed 2024";
        int32_t r = KS7_TblSetCustomHeader(&recs.t, custom, sizeof custom);
        Expect(r == 0, recs.path, "custom header", r);
        for (int32_t i = 0; i < 12; ++i) recs.insert(i, uint16_t(i == 5 ? 2500 : 3 * i));
        recs.removeCode(20);      // its record number is reused by the next insert
        recs.insert(40, 0);
    }
    {
        TableT split(dir, "split.tbl");
        for (int32_t i = 0; i < 160; ++i) split.insert(i, uint16_t(i % 5 ? 8 : 40));
        Expect(split.t.treeHeight >= 2, split.path, "split", split.t.treeHeight);
    }
    {
        TableT freed(dir, "free.tbl");
        int32_t r = KS7_TblAssignKeyTree(&freed.t, kTag, 2);
        Expect(r == 0, freed.path, "assign tree", r);
        r = KS7_TblAssignKeyTree(&freed.t, kValue, 2);
        Expect(r == 0, freed.path, "assign tree", r);
        for (int32_t i = 0; i < 60; ++i) freed.insert(i, 4);
        for (int32_t i = 0; i < 60; i += 3) freed.removeCode(i * 10 - 50);
        r = KS7_TblDropTree(&freed.t, 2);
        Expect(r == 0 && freed.t.freeBlock >= 0, freed.path, "drop tree", r);
    }
    return g_failed ? 1 : 0;
}
