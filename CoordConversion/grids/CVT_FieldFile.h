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
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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
    // Reads up to n bytes at the absolute offset and returns how many it got (fewer only at
    // the end of the file); a failed seek raises "The Field File pointer can not moved".
    size_t ReadAt(uint64_t offset, void* buffer, size_t n);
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

// The raster bytes a reader has read, kept in segments of SEGMENT bytes (aligned on the
// file's offsets) up to a bound of bytes, the segment used longest ago making room: a
// sample is then one copy from memory, and a segment one seek and one read of the file.
// Shared by the copies of a reader (the LGRM windows copy their grid's reader), guarded by a
// mutex of its own. What it holds is the file's bytes as they were when they were read: the
// readers clear it whenever they read the header again.
class RasterStoreC {
public:
    static constexpr uint32_t SEGMENT = 4096;
    static constexpr uint64_t DEFAULT_BUDGET = 8u << 20;

    explicit RasterStoreC(uint64_t budget = DEFAULT_BUDGET) : m_ullBudget(budget) {}
    RasterStoreC(const RasterStoreC&) = delete;
    RasterStoreC& operator=(const RasterStoreC&) = delete;

    // Copies the n bytes at the offset when every segment holding them is in memory.
    bool Copy(uint64_t offset, void* dst, uint32_t n);
    // Reads the segments the n bytes at the offset lie in (the file must be open) and copies
    // the bytes; bytes beyond the end of the file raise "Error in Read from file".
    void Load(FieldFileIoC& io, uint64_t offset, void* dst, uint32_t n);
    void Clear();
    // At least one segment is kept whatever the bound.
    void SetBudget(uint64_t bytes);
    uint64_t GetBudget() const { return m_ullBudget; }

    // Costs a test can count: segments read from the file, bytes held.
    uint64_t GetSegmentReads() const { return m_ullSegmentReads; }
    uint64_t GetBytesHeld() const;

private:
    struct SegmentT {
        uint64_t index = 0;
        std::vector<uint8_t> bytes;  // shorter than SEGMENT at the end of the file
    };
    using ListT = std::list<SegmentT>;
    const SegmentT* Find(uint64_t index);
    const SegmentT& Fetch(FieldFileIoC& io, uint64_t index);

    mutable std::mutex m_oMutex;
    uint64_t m_ullBudget;
    uint64_t m_ullHeld = 0;
    ListT m_oSegments;  // most recently used first
    std::unordered_map<uint64_t, ListT::iterator> m_oIndex;
    uint64_t m_ullSegmentReads = 0;
};

// The reading side that both field-file kinds share: file name and open mode, the stream
// with the reader's own position counter, the header-read flag, the offset where the data
// begins, the container's record header (found, read and checked for the kind) and the
// raster bytes read so far. Each kind adds its body header on top and opens and closes the
// file with its own texts and log lines.
//
// A copy takes name, mode, header flag and data offset and starts closed: one stream never
// has two owners. It shares the raster bytes read (until either reads its header again).
class FieldFileReaderC {
public:
    static constexpr uint32_t PATH_SIZE = 256;  // 255 characters and the terminator
    static constexpr uint32_t MODE_SIZE = 5;

    FieldFileReaderC(uint32_t errorId, const RecordChecksT& checks);
    FieldFileReaderC(const FieldFileReaderC& o);
    FieldFileReaderC& operator=(const FieldFileReaderC& o);

    const char* GetPath() const { return m_szPath; }
    // False (and the name left empty) when the path does not fit the 255-character field:
    // a longer path is never cut to another one. A mode of more than 4 characters is left
    // empty in the same way, so that opening fails.
    bool SetPath(const char* path);
    void SetOpenMode(const char* mode);
    const char* GetOpenMode() const { return m_szMode; }
    bool IsOpen() const { return m_oIo.IsOpen(); }
    FILE* GetHandle() const { return m_oIo.Handle(); }
    uint64_t GetPosition() const { return m_oIo.Position(); }
    bool IsHeaderRead() const { return m_bHeaderRead; }
    void SetHeaderRead(bool b) { m_bHeaderRead = b; }
    uint64_t GetDataOffset() const { return m_ullDataOffset; }
    void SetDataOffset(uint64_t o) { m_ullDataOffset = o; }
    // Offset of the marker found by the last header read.
    uint64_t GetMarkerOffset() const { return m_oIo.MarkerOffset(); }

    void Read(size_t elemSize, size_t count, void* buffer, size_t* outCount = nullptr) {
        m_oIo.Read(elemSize, count, buffer, outCount);
    }
    void Seek(int64_t offset, uint8_t origin) { m_oIo.Seek(offset, origin); }

    // The raster bytes read so far; its bound is a setting.
    RasterStoreC& GetRasterStore() { return *m_poStore; }
    const RasterStoreC& GetRasterStore() const { return *m_poStore; }
    // The n bytes at the file offset when the raster store holds them (no file access).
    bool CopyRasterBytes(uint64_t offset, void* dst, uint32_t n) { return m_poStore->Copy(offset, dst, n); }
    // The n bytes at the file offset, read from the open file into the store when it lacks
    // them: one seek and one read per segment. A closed file raises "The Field File pointer
    // can not moved", bytes beyond the end "Error in Read from file".
    void ReadRasterBytes(uint64_t offset, void* dst, uint32_t n) {
        if (!m_poStore->Copy(offset, dst, n)) m_poStore->Load(m_oIo, offset, dst, n);
    }

protected:
    // Opens the stream with name and mode (the position starts at 0); false on failure.
    bool OpenStream() { return m_oIo.Open(m_szPath, m_szMode); }
    bool CloseStream() { return m_oIo.Close(); }
    FieldFileIoC& Io() { return m_oIo; }
    // Scans for the kind's marker and reads and checks the record header; the raster bytes
    // read before are forgotten, since the file may have changed.
    RecordHeaderT ReadRecordHeader();
private:
    FieldFileIoC m_oIo;
    RecordChecksT m_oChecks;
    char m_szPath[PATH_SIZE] = {};
    char m_szMode[MODE_SIZE] = "rb";
    bool m_bHeaderRead = false;
    uint64_t m_ullDataOffset = 0;
    std::shared_ptr<RasterStoreC> m_poStore = std::make_shared<RasterStoreC>();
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
