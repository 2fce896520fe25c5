/*
 * Carries field files between disk and memory in three ways that share one CRC-32 and one preamble
 * layout. Writing goes into a temporary file that takes over the target's name only after flush,
 * sync and close have succeeded. Reading goes through a stream wrapper that keeps its own byte
 * position and turns short reads and bad seeks into raised errors. Repair folds an existing file
 * again and rewrites its trailer. A draft must be begun before it is filled, and a commit attempt
 * closes its stream, so nothing can be written afterwards.
 */
#include "grids/CVT_FieldFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

// Each entry is the register left after eight shift steps on one byte value, which lets the update
// handle a byte with one lookup. For n = 128, seven shifts give 1, and the eighth finds the low
// bit set and yields 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Update(uint32_t reg, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The register is the only state, so data fed in several pieces gives the same result as one
    // pass.
    for (size_t i = 0; i < n; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
    return reg;
}

bool WriteStep(const void* data, size_t elemSize, size_t count, FILE* file, uint32_t* crc,
               uint32_t errorId) {
    if (!file) return false;
    if (std::fwrite(data, elemSize, count, file) != count)
        ThrowError(errorId, "Error in Write to file", 0);
    // Folded only after the write succeeded. FieldWriterT passes its whole buffer as one element,
    // so all of its bytes enter the CRC; with count 0 the CRC stays unchanged.
    if (crc && count > 0) *crc = Crc32Fold(*crc, data, elemSize);
    return true;
}

std::string FieldFilePreamble(uint16_t kind) {
    const bool geoid = kind == GEOID_FILE_KIND;
    const char* tag = geoid ? "Geoid" : "LGRM";
    // The stored tag includes its NUL: "Geoid" gives 6 and a preamble of 9 + 6 = 15 bytes, "LGRM"
    // gives 5 and 14. The 9 is four 16-bit fields plus the length byte.
    const auto tagLength = static_cast<uint8_t>(std::strlen(tag) + 1);
    BSS::UTI::ByteVectorT b;
    BSS::UTI::PutU16(b, static_cast<uint16_t>(9 + tagLength));
    BSS::UTI::PutU16(b, kind);
    BSS::UTI::PutU16(b, 1);
    BSS::UTI::PutU16(b, 1);
    BSS::UTI::PutU8(b, tagLength);
    BSS::UTI::PutBytes(b, tag, tagLength);
    return std::string(b.begin(), b.end());
}

FieldFileDraftC::~FieldFileDraftC() {
    if (m_file) std::fclose(m_file);
    // A successful commit empties m_temp, so this removes the draft only when it was never
    // committed or its commit failed.
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

bool FieldFileDraftC::Begin(const std::string& target) {
    m_target = BSS::OS::NativePath(target);
    // The temporary name extends the target path, which keeps both in one folder, as link and
    // rename need a single file system.
    std::string tmpl = m_target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // Recorded before the stream exists, so the destructor removes the file even if fdopen fails.
    m_temp = tmpl;
    // Field files are shared like any other file of the user: the umask decides, as it
    // would for a plain create.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    m_file = ::fdopen(fd, "w+b");
    // A failed fdopen leaves the descriptor open, and no stream owns it yet.
    if (!m_file) ::close(fd);
    return m_file != nullptr;
}

bool FieldFileDraftC::CopyFrom(FILE* source) {
    if (!m_file || !source || ::fseeko(source, 0, SEEK_SET) != 0) return false;
    // The draft replaces the file: it takes the file's permissions.
    struct stat st {};
    if (::fstat(::fileno(source), &st) == 0) ::fchmod(::fileno(m_file), st.st_mode & 07777);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, source)) > 0)
        if (std::fwrite(buf, 1, n, m_file) != n) return false;
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart. The
    // seek also flushes the copied bytes, so a late write failure shows up here.
    return !std::ferror(source) && ::fseeko(m_file, 0, SEEK_SET) == 0;
}

bool FieldFileDraftC::Finish() {
    if (!m_file) return false;
    // fflush hands the bytes to the system and fsync puts them on disk, both before the target
    // name can point to them.
    const bool ok = std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    const bool closed = std::fclose(m_file) == 0;
    // Cleared even on failure, since fclose ends the stream either way. A second commit therefore
    // returns false.
    m_file = nullptr;
    return ok && closed;
}

bool FieldFileDraftC::CommitNew() {
    if (!Finish()) return false;
    // link fails when the name exists: an existing file is never overwritten.
    if (::link(m_temp.c_str(), m_target.c_str()) != 0) return false;
    ::unlink(m_temp.c_str());
    // The temporary name is given up, so the destructor has nothing left to unlink.
    m_temp.clear();
    return true;
}

bool FieldFileDraftC::CommitReplace() {
    if (!Finish()) return false;
    // rename swaps the name in one step: the target is either the old file or the complete new
    // one.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    m_temp.clear();
    return true;
}

bool RepairCrc(FILE* file, uint32_t preambleLength, uint64_t dataEnd, uint32_t errorId) {
    if (!file || dataEnd < preambleLength + 2u || ::fseeko(file, 0, SEEK_SET) != 0) return false;
    uint32_t crc = 0;
    uint8_t buf[65536];
    if (std::fread(buf, 1, preambleLength + 2u, file) != preambleLength + 2u) return false;
    // The two marker bytes were read along with the preamble but are left out of the CRC, just as
    // FieldWriterT writes the marker unfolded.
    crc = Crc32Fold(crc, buf, preambleLength);
    // With a 15-byte preamble and dataEnd 100, 83 bytes (offsets 17 to 99) are folded here and the
    // trailer takes offsets 100 to 103.
    for (uint64_t left = dataEnd - preambleLength - 2; left > 0;) {
        const size_t n = left < sizeof buf ? static_cast<size_t>(left) : sizeof buf;
        if (std::fread(buf, 1, n, file) != n) return false;
        crc = Crc32Fold(crc, buf, n);
        left -= n;
    }
    // Besides positioning, this seek is required by C between reading and writing on the same
    // stream.
    if (::fseeko(file, static_cast<off_t>(dataEnd), SEEK_SET) != 0) return false;
    uint8_t trailer[4];
    BSS::UTI::EncodeU32(trailer, crc);
    if (std::fwrite(trailer, 1, 4, file) != 4) ThrowError(errorId, "Error in Write to file", 0);
    return true;
}

bool SameFieldFilePath(const char* a, const char* b) {
    if (!a || !b) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the shorter path, so both must end here: "a.gr" and "a.grd" differ. Only
    // the text is compared; no path is resolved.
    return *a == *b;
}

int64_t FieldFileSize(FILE* file) {
    struct stat st {};
    if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Bytes still in the stream's write buffer are not counted.
    return static_cast<int64_t>(st.st_size);
}

FieldFileIoC::~FieldFileIoC() {
    if (m_file) std::fclose(m_file);
}

bool FieldFileIoC::Open(const char* path, const char* mode) {
    if (m_file) Close();
    m_position = 0;
    if (!path || !*path || !mode || !*mode) return false;
    // Modes starting with 'r' need an existing file, so the name is resolved against what is
    // there; other modes may create it.
    const bool reading = mode[0] == 'r';
    const std::string native =
        reading ? BSS::OS::ResolveExisting(path) : BSS::OS::NativePath(path);
    m_file = std::fopen(native.c_str(), mode);
    if (m_file) {
        // Folders open for reading on Linux; a field file is always a regular file.
        struct stat st {};
        if (::fstat(::fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    return m_file != nullptr;
}

bool FieldFileIoC::Close() {
    if (!m_file) return true;
    if (std::fclose(m_file) != 0) {
        // The stream is gone whatever fclose reported; keeping it would close it twice.
        m_file = nullptr;
        m_position = 0;
        return false;
    }
    m_file = nullptr;
    m_position = 0;
    return true;
}

void FieldFileIoC::Fail(const char* detail) const { ThrowError(m_errorId, detail, 0); }

void FieldFileIoC::Read(size_t elemSize, size_t count, void* buffer, size_t* outCount) {
    // A closed stream counts as zero elements read, so it raises below unless count is 0.
    size_t got = m_file && elemSize > 0 ? std::fread(buffer, elemSize, count, m_file) : 0;
    // Only whole elements count. With 10 bytes left, asking for three 4-byte elements gives 2 and
    // advances the position by 8, then raises.
    m_position += static_cast<uint64_t>(elemSize) * got;
    if (outCount) *outCount = got;
    if (got < count) Fail("Error in Read from file");
}

void FieldFileIoC::Seek(int64_t offset, uint8_t origin) {
    int64_t target = 0;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        // Relative moves start from m_position, not from the stream's own offset, and become
        // absolute: position 100 with offset -120 gives -20, which is refused below.
        if (__builtin_add_overflow(static_cast<int64_t>(m_position), offset, &target))
            Fail("The Field File pointer can not moved");
    } else {
        Fail("The Field File pointer can not moved");
    }
    if (!m_file || target < 0 || ::fseeko(m_file, static_cast<off_t>(target), SEEK_SET) != 0)
        Fail("The Field File pointer can not moved");
    m_position = static_cast<uint64_t>(target);
}

uint8_t FieldFileIoC::ReadU8() {
    uint8_t b[1];
    // A short read raises, so this and the other value readers never decode a partly filled
    // buffer.
    Read(1, 1, b);
    return b[0];
}
uint16_t FieldFileIoC::ReadU16() {
    uint8_t b[2];
    Read(2, 1, b);
    return BSS::UTI::DecodeU16(b);
}
int16_t FieldFileIoC::ReadI16() { return static_cast<int16_t>(ReadU16()); }
uint32_t FieldFileIoC::ReadU32() {
    uint8_t b[4];
    Read(4, 1, b);
    return BSS::UTI::DecodeU32(b);
}
int32_t FieldFileIoC::ReadI32() { return static_cast<int32_t>(ReadU32()); }
float FieldFileIoC::ReadF32() {
    uint8_t b[4];
    Read(4, 1, b);
    return BSS::UTI::DecodeF32(b);
}
double FieldFileIoC::ReadF64() {
    uint8_t b[8];
    Read(8, 1, b);
    return BSS::UTI::DecodeF64(b);
}

void FieldFileIoC::ReadTextBytes(char* dst) {
    Read(1, FIELD_TEXT_SIZE, dst);
    dst[FIELD_TEXT_SIZE] = 0;
}

void FieldFileIoC::ReadText(char16_t* dst) {
    char raw[FIELD_TEXT_SIZE + 1];
    ReadTextBytes(raw);
    uint32_t i = 0;
    // Going through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; i < FIELD_TEXT_SIZE && raw[i] != 0; ++i)
        dst[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[i]));
    dst[i] = 0;
}

RecordHeaderT FieldFileIoC::ReadRecordHeader(const RecordChecksT& checks) {
    RecordHeaderT h;
    // The marker may sit at any byte offset: compare each pair of neighbouring bytes.
    {
        if (!m_file || ::fseeko(m_file, 0, SEEK_SET) != 0) Fail("Wrong ZB2 Header");
        m_position = 0;
        int prev = std::getc(m_file);
        if (prev == EOF) Fail("Wrong ZB2 Header");
        uint64_t k = 0;
        for (;;) {
            const int next = std::getc(m_file);
            if (next == EOF) Fail("Wrong ZB2 Header");
            // The earlier byte is the low one, so marker 40110 (0x9CAE) matches AE followed by 9C.
            // Keeping next as prev makes the pairs overlap, which finds markers at odd offsets
            // too.
            const auto value = static_cast<uint16_t>(prev | (next << 8));
            if (value == checks.marker) break;
            prev = next;
            ++k;
        }
        m_markerOffset = k;
        // getc bypasses Read, so the position is set by hand. A marker right after a 15-byte
        // preamble gives k = 15 and position 17, where the length field starts.
        m_position = k + 2;
        h.marker = checks.marker;
    }
    h.length = ReadU32();
    h.identifier = ReadU8();
    h.version = ReadU8();
    if (h.identifier != checks.identifier) Fail(checks.wrongIdentifier);
    if (h.version != 1) Fail(checks.wrongVersion);
    return h;
}

}  // namespace CVT
