// The container shared by geoid and LGRM field files: a preamble naming the file kind, one
// record opened by a 16-bit marker (length, identifier, version, the kind's header and data)
// and a CRC-32 trailer that no reader checks.
//
// FieldFileIoC is the reading side: a C stream with the reader's own position counter, whose
// reads and seeks raise the kind's error id. The writers' side is WriteStep and the CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace CVT {

// Reflected CRC-32 (polynomial 0xEDB88320, the CRC of IEEE 802.3) over the bytes, starting
// from and returning the raw register (no pre- or post-inversion).
uint32_t Crc32Update(uint32_t reg, const void* data, size_t n);
// Folds a piece into a running CRC value that started at 0: NOT(update(NOT value, piece)).
// The result is the CRC-32 of all pieces folded so far, in order.
inline uint32_t Crc32Fold(uint32_t value, const void* data, size_t n) {
    return ~Crc32Update(~value, data, n);
}

// Writes count elements of elemSize bytes; a short write raises "Error in Write to file"
// under errorId. With a CRC pointer the first element's bytes are folded into it. False only
// when no file is given.
bool WriteStep(const void* data, size_t elemSize, size_t count, FILE* file, uint32_t* crc,
               uint32_t errorId);

// The two record markers and the preamble of each kind.
constexpr uint16_t GEOID_RECORD_MARKER = 40110;
constexpr uint16_t LGRM_RECORD_MARKER = 44700;
constexpr uint16_t GEOID_PREAMBLE_LENGTH = 15;
constexpr uint16_t LGRM_PREAMBLE_LENGTH = 14;
constexpr uint16_t GEOID_FILE_KIND = 102;
constexpr uint16_t LGRM_FILE_KIND = 113;
constexpr uint8_t GEOID_RECORD_ID = 100;
constexpr uint8_t LGRM_RECORD_ID = 113;
// Text fields of both kinds are 31 bytes, NUL-padded.
constexpr uint32_t FIELD_TEXT_SIZE = 31;

// The preamble bytes of a kind (length P = 9 + tag length).
std::string FieldFilePreamble(uint16_t kind);

// The record header as read: length (not checked), identifier, version.
struct RecordHeaderT {
    uint16_t marker = 0;
    uint32_t length = 0;
    uint8_t identifier = 0;
    uint8_t version = 0;
};

// Texts of the header checks, per kind.
struct RecordChecksT {
    uint16_t marker;
    uint8_t identifier;
    const char* wrongIdentifier;
    const char* wrongVersion;
};

class FieldFileIoC {
public:
    explicit FieldFileIoC(uint32_t errorId) : m_errorId(errorId) {}
    FieldFileIoC(const FieldFileIoC&) = delete;
    FieldFileIoC& operator=(const FieldFileIoC&) = delete;
    ~FieldFileIoC();

    // Opens the path (its native, case-resolved form) in the mode; false on failure. A
    // stream that is open is closed first. The position restarts at 0.
    bool Open(const char* path, const char* mode);
    // False when closing fails (the handle is kept then).
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    FILE* Handle() const { return m_file; }
    uint64_t Position() const { return m_position; }
    uint32_t ErrorId() const { return m_errorId; }

    // Reads count elements; fewer raise "Error in Read from file". The position advances by
    // the bytes read; outCount (optional) receives the elements read.
    void Read(size_t elemSize, size_t count, void* buffer, size_t* outCount = nullptr);
    // Origin 0 absolute, 1 relative to the position; other origins and failed seeks raise
    // "The Field File pointer can not moved".
    void Seek(int64_t offset, uint8_t origin);

    uint8_t ReadU8();
    uint16_t ReadU16();
    int16_t ReadI16();
    uint32_t ReadU32();
    int32_t ReadI32();
    float ReadF32();
    double ReadF64();
    // A 31-byte text field widened byte by byte up to its first NUL, terminated (dst holds
    // at least 32 units).
    void ReadText(char16_t* dst);
    // The raw 31 bytes of a text field and a terminator (dst holds at least 32 bytes).
    void ReadTextBytes(char* dst);

    // Scans from offset 0, one byte at a time, for the marker; any failure raises
    // "Wrong ZB2 Header". Then reads length, identifier and version and checks identifier,
    // then version. The position ends right after the record header.
    RecordHeaderT ReadRecordHeader(const RecordChecksT& checks);
    // Offset of the marker found by the last ReadRecordHeader.
    uint64_t MarkerOffset() const { return m_markerOffset; }

private:
    [[noreturn]] void Fail(const char* detail) const;

    uint32_t m_errorId;
    FILE* m_file = nullptr;
    uint64_t m_position = 0;
    uint64_t m_markerOffset = 0;
};

// A field file being written: a private temporary file beside the target, which becomes the
// target only when the whole file is written. Unless committed it is removed, so that a
// failed write never leaves a half-written field file.
class FieldFileDraftC {
public:
    FieldFileDraftC() = default;
    FieldFileDraftC(const FieldFileDraftC&) = delete;
    FieldFileDraftC& operator=(const FieldFileDraftC&) = delete;
    ~FieldFileDraftC();

    // Creates the temporary file in the target's folder; false when it cannot be made.
    bool Begin(const std::string& target);
    // Copies the bytes and permissions of an existing file into the draft and rewinds; false
    // on failure.
    bool CopyFrom(FILE* source);
    FILE* File() const { return m_file; }
    // Links the draft to the target only when no file of that name exists (false then).
    bool CommitNew();
    // Puts the draft in place of the target.
    bool CommitReplace();

private:
    bool Finish();

    std::string m_target;
    std::string m_temp;
    FILE* m_file = nullptr;
};

// Recomputes the CRC-32 trailer of a field file after an in-place change (both writers'
// repair): the preamble of the given length and bytes P+2 to dataEnd (where the record data
// ends) folded, the trailer written at dataEnd. False on a short read or failed seek (trailer left as it was); a short write
// raises "Error in Write to file" under errorId.
bool RepairCrc(FILE* file, uint32_t preambleLength, uint64_t dataEnd, uint32_t errorId);

// Whether two field-file paths name the same file: equal after ASCII lower-casing.
bool SameFieldFilePath(const char* a, const char* b);

// Length of a regular file, or -1 when it cannot be determined.
int64_t FieldFileSize(FILE* file);

}  // namespace CVT
