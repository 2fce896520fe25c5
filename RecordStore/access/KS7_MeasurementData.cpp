// GNSS raw-data records and the free project name.
#include "access/KS7_MeasurementData.h"

#include "Bss_Os/BSS_OS_Path.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
// Borrowed, not copied: the array handed to KS7_SetCallbackWords must stay valid as long as
// callbacks may run. Null means none are registered.
void* const* g_words = nullptr;

// Asks only whether stat succeeds, so a directory of that name counts as existing too.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(BSS::OS::NativePath(path).c_str(), &st) == 0;
}
}  // namespace

void KS7_SetCallbackWords(void* const* words) { g_words = words; }
void* const* KS7_CallbackWords() { return g_words; }

// The buffer needs 240 bytes: at most 239 characters plus the zero, which ends just below the flag
// word at 240. It works on the current context, so a project must be selected first.
uint16_t KS7_BuildProjectStem(char* stem) {
    KS7_PROJECT* c = KS7_CurrentContext();
    std::string s = c->workDbFolder;
    if (c->subFolderFlag) s += std::string(c->subFolderName) + "\\";
    s += c->baseName;
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.size() > size_t(KS7_MDB_STEM_MAX)) return KS7_RC_NO_RECORD;
    std::memcpy(stem, s.c_str(), s.size() + 1);
    return 0;
}

// The output needs 7 bytes and is emptied first, so a refused extension leaves an empty string.
uint16_t KS7_CopyExtension(char* out, const char* stored, int32_t storedSize) {
    out[0] = 0;
    if (!stored || storedSize <= 0) return KS7_RC_NO_RECORD;
    int32_t n = 0;
    while (n < storedSize && stored[n]) ++n;
    // Only fields of 7 bytes or more must hold a terminator. A 4-byte field filled to its end
    // gives n = 4 and is accepted, and the bounded copy below adds the zero.
    if (n >= storedSize && storedSize >= 7) return KS7_RC_NO_RECORD;   // not terminated
    if (n > 6) return KS7_RC_NO_RECORD;
    std::string e(stored, size_t(n));
    if (e.find('/') != std::string::npos || e.find('\\') != std::string::npos || e.find("..") != std::string::npos)
        return KS7_RC_NO_RECORD;
    std::memcpy(out, e.c_str(), e.size() + 1);
    return 0;
}

namespace {
// The reserved part of a request: the record number, then the point id up to a line feed.
void FillReserved(KS7_MDBREQUEST& request, uint32_t recNo, const char* pointId) {
    // Lowest byte first whatever the machine's byte order: record 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) request.reserved[i] = uint8_t(recNo >> (8 * i));
    // 53 - 5 leaves 48 characters for the id after the 4 number bytes. The last byte is never
    // written, so the id stays terminated as long as the request came in zeroed.
    const size_t room = sizeof request.reserved - 5;
    size_t n = 0;
    while (pointId && n < room && pointId[n] && pointId[n] != '\n') ++n;
    if (n) std::memcpy(request.reserved + 4, pointId, n);
}
template <class T>
T Word(int index) {
    return g_words ? reinterpret_cast<T>(g_words[index]) : nullptr;
}
}  // namespace

int32_t KS7_StoreMeasurementData(const void* context, const void* data, uint32_t recNo, const char* pointId,
                                 KS7_TECHPOINT* tp) {
    auto store = Word<KS7_MDBWRITER>(0);
    if (!store || !tp) return KS7_RC_INVALID;
    // A project opened for reading keeps the files beside its tables too: the callback
    // would append the observations before the point's own write is refused.
    if (KS7_RefusesWrites(KS7_CurrentContext(), 1)) return KS7_RC_INVALID;
    KS7_MDBREQUEST request;
    FillReserved(request, recNo, pointId);
    // The rest of the stem stays empty here, unlike in the check and read requests, which carry
    // the project's stem.
    request.stem[KS7_MDB_FLAGS_OFFSET + 1] = tp->byte30 == 6 ? 5 : 0;
    if (store(context, data, &request) != 0) return KS7_RC_INVALID;
    // For this type the answered locator is ignored and the point keeps its old code33 and
    // value32.
    if (tp->byte30 == 6) return 0;
    // The answered extension must fit the record's four bytes.
    char extension[7] = {};
    // Three characters at most keep a zero in the four-byte field. Offset 0 is valid with an
    // extension, but offset 0 with an empty one counts as no locator.
    if (KS7_CopyExtension(extension, request.extension, int32_t(sizeof request.extension)) != 0 ||
        std::strlen(extension) > 3 || (request.offset == 0 && extension[0] == 0))
        return KS7_RC_INVALID;
    // Clears the whole field so that a shorter extension leaves no characters of the previous one
    // behind.
    std::memset(tp->code33, 0, sizeof tp->code33);
    std::memcpy(tp->code33, extension, std::strlen(extension));
    tp->value32 = request.offset;
    return 0;
}

int32_t KS7_CheckMeasurementLocator(uint32_t recNo, const char* pointId, const KS7_TECHPOINT& tp) {
    auto check = Word<KS7_MDBREADER>(2);
    if (!check) return KS7_RC_INVALID;
    KS7_MDBREQUEST request;
    FillReserved(request, recNo, pointId);
    if (KS7_BuildProjectStem(request.stem) != 0) return KS7_RC_INVALID;
    if (KS7_CopyExtension(request.extension, tp.code33, int32_t(sizeof tp.code33)) != 0) return KS7_RC_INVALID;
    request.offset = tp.value32;
    return check(nullptr, &request) == 0 ? 0 : int32_t(KS7_RC_INVALID);
}

uint16_t KS7_ReadMDBRecord(uint16_t handle, const KS7_MDBLOCATOR* locator, void* output) {
    KS7_MDBREQUEST request;
    // Must come before the stem is built, which reads the context selected here.
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (!locator) return KS7_RC_NO_RECORD;
    if (KS7_BuildProjectStem(request.stem) != 0) return KS7_RC_NO_RECORD;
    if (KS7_CopyExtension(request.extension, locator->extension, int32_t(sizeof locator->extension)) != 0)
        return KS7_RC_NO_RECORD;
    request.offset = locator->offset;
    auto reader = g_words ? reinterpret_cast<KS7_MDBREADER>(g_words[1]) : nullptr;
    if (!reader) return KS7_RC_NO_RECORD;
    // A read of the file that the system failed, which the reader notes (the file and its
    // errno, KS7_NoteFileReadError), is no absent record.
    const KS7_DamageWatchT damage;
    return reader(output, &request) == 0 ? uint16_t(0) : uint16_t(damage.miss(KS7_RC_NO_RECORD));
}

// Tries the names by writing them into the entry, so after a failed search baseName holds the last
// one tried. The name is only found, not reserved: no file is created here.
uint16_t KS7_FindFreeProjectName(KS7_JOB* entry) {
    if (!entry) return KS7_RC_NULL;
    KS7_PROJECT* ctx = nullptr;
    uint16_t r = KS7_FindWorkDbContext(&ctx);
    if (r != 0) return r;
    std::string folder = KS7_CurrentContext()->workDbFolder;
    if (entry->subFolderFlag == 1) {
        // The length is bounded by the field because a name that fills it has no terminator.
        std::string sub(entry->subFolderName, strnlen(entry->subFolderName, sizeof entry->subFolderName));
        if (!BSS::OS::IsPlainName(sub)) return KS7_RC_BAD_PATH;
        folder += sub + "\\";
    }
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(entry->baseName, sizeof entry->baseName, "PRJ%04d", n);
        if (!Exists(folder + entry->baseName + ".XCF")) return 0;
    }
    return KS7_RC_CREATE_FAILED;
}
