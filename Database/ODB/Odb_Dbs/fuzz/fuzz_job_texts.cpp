// libFuzzer target: bytes as the text fields of a project-list entry (base name, name,
// creator, comment, sub-folder name, each filling its whole field, unterminated when the
// input is long enough) through the storage's conversion into a database information.
#include <cstdint>
#include <cstring>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "project/KS7_Context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ODM::KS7StorageC* storage = new ODM::KS7StorageC();
    KS7_JOB job;
    KS7_ClearJob(&job);
    auto take = [&](char* field, size_t width) {
        const size_t n = size < width ? size : width;
        std::memcpy(field, data, n);
        data += n;
        size -= n;
    };
    take(job.baseName, sizeof job.baseName);
    take(job.name, sizeof job.name);
    take(job.creator, sizeof job.creator);
    take(job.comment, sizeof job.comment);
    take(job.subFolderName, sizeof job.subFolderName);
    ODM::DatabaseInfoC info;
    try {
        storage->fillDatabaseInfo(job, info);
    } catch (const ODM::DbErrorC& e) {
        if (e.getCode() != 20027 && e.getCode() != 30009) __builtin_trap();
    }
    return 0;
}
