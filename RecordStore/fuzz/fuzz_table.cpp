// Coverage-guided fuzzing of the table reader: the input is a whole table file. It is
// opened read-only (exclusive or shared) with index definitions that match its stored key types, walked along
// every key in both directions, searched, its records read through the seeds' record layout
// and its trees checked; then opened for writing, and two records inserted and deleted.
#include "table_schema.h"

#include "table/KS7_Table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace ks7fuzz;

namespace {

// The file each input is written to, removed when the fuzzer ends.
struct TempFileT {
    std::string path;
    TempFileT() {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/ks7fuzz-XXXXXX";
        int fd = ::mkstemp(path.data());
        if (fd >= 0) ::close(fd);
    }
    ~TempFileT() { ::unlink(path.c_str()); }
};

// Index definitions of keys 1..15 as the file's header states them (stored key types at
// offset 335), so that every table opens, whatever its keys; compound keys get the seeds'
// segments.
void DefsOfFile(const uint8_t* data, size_t size, KS7_INDEXDEF* defs) {
    int n = 0;
    for (uint8_t k = 1; k <= 15 && size_t(335) + k < size; ++k) {
        uint8_t type = data[335 + k];
        if (type == 0) continue;
        defs[n++] = {k, type, type == 8 ? CompoundSegments() : nullptr};
    }
    defs[n] = {0, 0, nullptr};
}

void Walk(KS7_TABLE& t, int32_t k) {
    char buf[2048];
    auto args = [&] {
        t.keyNo = k;
        t.dataPtr = buf;
        t.dataLen = sizeof buf;
    };
    int steps = 0;
    args();
    for (int32_t r = KS7_TblKeyFirst(&t); r == 0 && steps < 20000; ++steps) {
        args();
        r = KS7_TblKeyNext(&t);
    }
    args();
    for (int32_t r = KS7_TblKeyLast(&t); r == 0 && steps < 40000; ++steps) {
        args();
        r = KS7_TblKeyPrev(&t);
    }
}

// Reads records along key k through the seeds' layout (the field check is off, so images
// of any table are decoded).
void ReadRecords(KS7_TABLE& t, int32_t k, int32_t step) {
    RecordT rec;
    int n = 0;
    for (int32_t r = KS7_TblStep(&t, k, step == 1 ? 3 : 4); r == 0 && n < 300; ++n) {
        FieldsT f(rec, kBlobMax);
        KS7_TblReadCurrent(&t, f.f);
        r = KS7_TblStep(&t, k, step);
    }
}

void Read(const char* path, const KS7_INDEXDEF* defs, uint8_t sharing) {
    static uint8_t recBuf[KS7_MAX_RECORD + 256];
    KS7_TABLE t;
    if (KS7_TblOpenWithBuffer(&t, path, recBuf, sizeof recBuf, sharing, 1, defs) != 0) return;
    t.checkFields = 0;
    for (int32_t k : {1, 2, 3, 4, 5, 18, 19, 20}) Walk(t, k);
    ReadRecords(t, KS7_KEY_RECORDS, 1);
    ReadRecords(t, kName, 2);
    const char* names[] = {"", "P5", "P50", "zzz"};
    for (int32_t mode = 1; mode <= 5; ++mode)
        for (const char* name : names) KS7_TblFind(&t, kName, name, 24, mode);
    int32_t code = 40;
    KS7_TblFind(&t, kCode, &code, 3, 1);
    char custom[256];
    KS7_TblGetCustomHeader(&t, custom, sizeof custom);
    KS7_CHECKREPORT rep;
    KS7_TblCheck(&t, &rep);
    KS7_TblClose(&t);
}

void Write(const char* path, const KS7_INDEXDEF* defs) {
    static uint8_t recBuf[KS7_MAX_RECORD + 256];
    KS7_TABLE t;
    if (KS7_TblOpenWithBuffer(&t, path, recBuf, sizeof recBuf, 'E', 2, defs) != 0) return;
    KS7_TblSetWriteMode(&t, 0);
    t.checkFields = 0;
    RecordT rec;
    std::snprintf(rec.name, sizeof rec.name, "P50");
    rec.code = 12345;
    FieldsT f(rec, 300);
    // A second record just above the first on both keys: its one-part entries go in behind
    // the first one's, in the leaf bytes the first insert left.
    RecordT next;
    std::snprintf(next.name, sizeof next.name, "P51");
    next.code = 12346;
    FieldsT n(next, 20);
    if (KS7_TblInsert(&t, f.f) == 0) {
        if (KS7_TblInsert(&t, n.f) == 0) KS7_TblDelete(&t, n.f);
        KS7_TblDelete(&t, f.f);
    }
    int32_t code = 0;
    if (KS7_TblFind(&t, kCode, &code, 3, 1) == 0) {
        FieldsT g(rec, kBlobMax);
        if (KS7_TblReadCurrent(&t, g.f) == 0) KS7_TblDelete(&t, g.f);
    }
    KS7_TblClose(&t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TempFileT temp;
    const std::string& path = temp.path;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    KS7_INDEXDEF defs[16];
    DefsOfFile(data, size, defs);
    // Half the inputs are read as a shared table: header rereads, change checks and locks.
    Read(path.c_str(), defs, size % 2 ? 'S' : 'E');
    Write(path.c_str(), defs);
    return 0;
}
