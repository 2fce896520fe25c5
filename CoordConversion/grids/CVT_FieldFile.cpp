#include "grids/CVT_FieldFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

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
    for (size_t i = 0; i < n; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
    return reg;
}

bool WriteStep(const void* data, size_t elemSize, size_t count, FILE* file, uint32_t* crc,
               uint32_t errorId) {
    if (!file) return false;
    if (std::fwrite(data, elemSize, count, file) != count)
        ThrowError(errorId, "Error in Write to file", 0);
    if (crc && count > 0) *crc = Crc32Fold(*crc, data, elemSize);
    return true;
}

std::string FieldFilePreamble(uint16_t kind) {
    const bool geoid = kind == GEOID_FILE_KIND;
    const char* tag = geoid ? "Geoid" : "LGRM";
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

bool SameFieldFilePath(const char* a, const char* b) {
    if (!a || !b) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

int64_t FieldFileSize(FILE* file) {
    struct stat st {};
    if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

FieldFileIoC::~FieldFileIoC() {
    if (m_file) std::fclose(m_file);
}

bool FieldFileIoC::Open(const char* path, const char* mode) {
    if (m_file) Close();
    m_position = 0;
    if (!path || !*path || !mode || !*mode) return false;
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
    size_t got = m_file && elemSize > 0 ? std::fread(buffer, elemSize, count, m_file) : 0;
    m_position += static_cast<uint64_t>(elemSize) * got;
    if (outCount) *outCount = got;
    if (got < count) Fail("Error in Read from file");
}

void FieldFileIoC::Seek(int64_t offset, uint8_t origin) {
    int64_t target = 0;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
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
            const auto value = static_cast<uint16_t>(prev | (next << 8));
            if (value == checks.marker) break;
            prev = next;
            ++k;
        }
        m_markerOffset = k;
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
