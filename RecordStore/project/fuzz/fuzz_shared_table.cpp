// Fuzzing of the process-shared table's file: whatever bytes lie in it (a table a process
// left damaged, short or long), the store starts on it alone, reads it within its fields,
// purges the entries of processes that are gone and registers and finds an entry; the last
// one to leave removes the file. The runtime folder is a private one of the fuzzer's.
#include "project/KS7_SharedTable.h"
#include "records/KS7_Records.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A runtime folder of the fuzzer's own, removed when it ends (kept for the life of the
// process: the removal runs after static objects are gone).
const std::string& RuntimeFolder() {
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* t = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/tabrix_fuzz_table.XXXXXX");
        if (!::mkdtemp(t->data())) std::abort();
        ::setenv("XDG_RUNTIME_DIR", t->c_str(), 1);
        return t;
    }();
    static const bool removed = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
    }) == 0;
    (void)removed;
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RuntimeFolder();
    const std::string name = KS7_SharedTableName();
    if (name.empty()) std::abort();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0) std::abort();
        done += size_t(w);
    }
    ::close(fd);
    // Alone, any file of the user's at the name is a table or made one again.
    if (!KS7_InitProcess(true)) std::abort();
    const int32_t n = KS7_SharedTableCount();
    if (n < 0 || n > KS7_SHARED_MAX_ENTRIES) std::abort();
    // No other process lives: whatever entries the bytes held are gone.
    if (n != 0) std::abort();
    const KS7_SHAREDENTRY e = KS7_MakeSharedEntry("/fuzz/", "F", "F");
    if (KS7_RegisterOpenProject(e) != 0) std::abort();
    if (KS7_SharedTableOpenElsewhere("/fuzz/", "F", "F") != KS7_RC_ALREADY_OPEN) std::abort();
    KS7_UnregisterOpenProject(e);
    if (KS7_SharedTableCount() != 0) std::abort();
    KS7_InitProcess(false);
    if (::access(name.c_str(), F_OK) == 0) std::abort();   // the last to leave removes it
    return 0;
}
