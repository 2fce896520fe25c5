// The GNSS raw-observation record reader: one process-wide object whose entry function the
// record store calls (through the connection's reader callback) to load the measurement
// data of a technical point from the raw-record file beside the job's tables.
//
// A record: u16 marker 0xAE9C, u16 length L (bytes from offset 2 up to the checksum, below
// 499), kind 'q', the body (two times, block flags, the optional blocks in bit order) and a
// u16 checksum at offset L. Records come from files: every field is bounds-checked and a
// record that does not hold what its flags promise is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "SDI_GPSMeasData.h"

struct KS7_MDBREQUEST;

namespace ODM {

// What a record leaves besides the data: the name and value of block 0x1's neighbour 0x2
// and the flag slot of block 0x1.
struct GpsRawContextT {
    uint32_t value = 0;
    char text[49] = {};
    uint8_t flags = 0;
};

class GpsRawRecordReaderC {
public:
    static constexpr uint16_t MARKER = 0xAE9C;
    static constexpr uint8_t KIND = 'q';
    static constexpr uint16_t MAX_LENGTH = 498;    // L; the record is L + 2 bytes
    static constexpr uint16_t MIN_LENGTH = 5 + 12;  // header and the fixed body
    static constexpr size_t BUFFER_SIZE = 500;
    static constexpr uint8_t MAX_NUMBER_LIST = 30;

    // Results: 0 read and applied; 1 no data object, a bad extension or no file; 2 a record
    // that cannot be read (position, header, checksum, cut short, blocks past its end); 3 a
    // file the system refused or failed to read, noted with its errno for the record store
    // (KS7_NoteFileReadError), whose read then answers 3334.
    enum : int32_t { READ = 0, NO_FILE = 1, DAMAGED = 2, READ_FAILED = 3 };

    static GpsRawRecordReaderC& instance();
    // The callback the record store calls: output is an SDI::GPSMeasDataImplC.
    static int32_t entry(void* output, const KS7_MDBREQUEST* request);

    int32_t readRecord(void* output, const KS7_MDBREQUEST* request);

    // The 16-bit sum of bytes 2 .. L-1, negated (0 for L <= 2).
    static uint16_t checksum(const uint8_t* record, uint16_t length);
    // Parses a whole record of `size` bytes; on success (0) the data and the context are
    // updated, on failure (2) neither changes.
    static int32_t parse(const uint8_t* record, size_t size, SDI::GPSMeasDataImplC& data, GpsRawContextT& context);

private:
    GpsRawRecordReaderC() = default;
    std::mutex m_oMutex;  // one read at a time
};

}  // namespace ODM
