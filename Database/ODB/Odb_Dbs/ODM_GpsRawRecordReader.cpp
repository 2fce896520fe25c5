/*
 * Loads one stored measurement record into the caller's data object. The static entry passes the
 * request to the single shared instance, whose readRecord builds the path, reads the 5 header
 * bytes and then the rest of the record at the request's offset, and gives the buffer to parse.
 * There the frame and checksum are checked before applyBody walks the optional blocks, working on
 * copies that replace the caller's objects only when the whole body was accepted. Blocks carry no
 * lengths of their own, so each one must be consumed exactly for the next to be found.
 */
#include "ODM_GpsRawRecordReader.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Tim/BSS_TIM_Time.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "access/KS7_MeasurementData.h"
#include "table/KS7_Table.h"

namespace ODM {

namespace {

using BSS::UTI::ByteReaderC;

// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloserT {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileT = std::unique_ptr<std::FILE, FileCloserT>;

// Units up to a 0 unit or the limit; the last unit taken always becomes the terminator, so a
// text that reaches the limit keeps limit - 1 units.
bool readText(ByteReaderC& r, char16_t* out, size_t limit) {
    // The limit must be at least 1, or the final store would land before the buffer. With limit 4
    // and units A B C D, all four are consumed, D is overwritten and "ABC" remains; the next field
    // is read from directly after D.
    size_t n = 0;
    while (n < limit) {
        const char16_t unit = static_cast<char16_t>(r.u16());
        if (!r.ok()) return false;
        out[n++] = unit;
        if (unit == 0) break;
    }
    out[n - 1] = 0;
    return true;
}

// Applies the body (after the header) to the data; false when it runs past its end or holds
// what the data cannot take.
bool applyBody(ByteReaderC& r, SDI::GPSMeasDataImplC& d, GpsRawContextT& ctx) {
    using D = SDI::GPSMeasDataImplC;
    // These four fields are the 12 fixed bytes (2 + 4 + 4 + 2) that MIN_LENGTH counts on top of
    // the 5-byte header.
    const int16_t week = r.i16();
    const int32_t ms = r.i32();
    const int32_t second = r.i32();
    const uint16_t f = r.u16();
    if (!r.ok()) return false;
    d.m_oStartTime = BSS::TIM::WeekTimeC(static_cast<uint16_t>(week), static_cast<uint32_t>(ms));
    // The stored number is the millisecond part of the duration; its week is 0.
    d.m_oDuration = BSS::TIM::WeekTimeC(0, static_cast<uint32_t>(second));

    // The system bits are ORed into those the data already hold. A b of 0x6 with v 0 adds 0x8 and
    // 0x2; a v with 0x4000 set adds 0x1.
    if (f & 0x1) {
        r.skip(6);
        const uint8_t a = r.u8();
        const uint8_t b = r.u8();
        const int32_t v = r.i32();
        if (!r.ok()) return false;
        ctx.flags |= a == 0 ? 0x1 : 0x2;
        if (b & 0x2) d.m_usSystem |= 0x8;
        if (b & 0x4) d.m_usSystem |= 0x2;
        if (v & 0x4000) d.m_usSystem |= 0x1;
    }
    // Fills only the context, not the measurement data. The array's 18th unit stays 0 and so ends
    // a name that uses all 17.
    if (f & 0x2) {
        char16_t name[18] = {};
        if (!r.utf16(name, 17)) return false;
        const int32_t value = r.i32();
        if (!r.ok()) return false;
        BSS::FixedWStringC<17>(name).toUtf8(ctx.text, sizeof ctx.text);
        ctx.value = static_cast<uint32_t>(value);
    }
    if (f & 0x4) {
        const float height = r.f32();
        const uint8_t kind = r.u8();
        if (!r.ok()) return false;
        // The kind byte is inverted on the way in: 1 gives 0, while 0 or 5 gives 1.
        d.m_oAntennaHeight.SetHeight(height, kind != 1 ? 1 : 0);
        d.m_usValidity |= D::VALID_ANTENNA_HEIGHT;
    }
    if (f & 0x8) {
        const uint8_t n = r.u8();
        // The data have room for one reference station, so a count of 2 or more refuses the
        // record. A count of 0 is accepted and leaves the station as it was.
        if (!r.ok() || n > 1) return false;
        for (uint8_t i = 0; i < n; ++i) {
            const uint16_t number = r.u16();
            const int32_t key = r.i32();
            if (!r.ok()) return false;
            d.m_ucRefStationCount = n;
            d.m_oRefStation.ulNumber = number;
            d.m_oRefStation.ulKey = static_cast<uint32_t>(key);
        }
    }
    if (f & 0x10) {
        const uint16_t value = r.u16();
        // Steps over 26 bytes; the value is stored only once they are known to be there.
        if (!r.skip(2 + 3 * 8)) return false;
        d.m_usRecordValue = value;
        d.m_usValidity |= D::VALID_RECORD_VALUE;
    }
    // Nothing here is kept, but its length must be worked out to reach the next block: mask 0x5
    // has two of its low three bits set, so 4 + 8 * 2 = 20 bytes follow the mask.
    if (f & 0x20) {
        const uint8_t mask = r.u8();
        if (!r.skip(4 + 8 * static_cast<size_t>(std::popcount(static_cast<unsigned>(mask & 0x7))))) return false;
    }
    if (f & 0x40) {
        r.skip(1);
        // A braced list is evaluated left to right, so the first value in the record lands in slot
        // 0. As arguments of a function call the two reads would have no fixed order.
        const uint16_t values[2] = {r.u16(), r.u16()};
        if (!r.ok()) return false;
        d.m_ausShortValues[0] = values[0];
        d.m_ausShortValues[1] = values[1];
        d.m_ucShortValueCount = 2;
    }
    if (f & 0x80) {
        r.skip(1);
        const uint16_t h = r.u16(), v = r.u16(), t = r.u16();
        if (!r.ok()) return false;
        d.m_oDOPs.SetHDOP(h);
        d.m_oDOPs.SetVDOP(v);
        d.m_oDOPs.SetTDOP(t);
        d.m_usValidity |= D::VALID_DOPS;
    }
    if (f & 0x100) {
        const uint8_t a = r.u8(), b = r.u8();
        if (!r.ok()) return false;
        d.SetTotalSatellites(a, b);
    }
    if (f & 0x200) {
        r.skip(1);
        const float a = r.f32(), b = r.f32(), c = r.f32();
        if (!r.ok()) return false;
        d.m_adValueTriple[0] = a;
        d.m_adValueTriple[1] = b;
        d.m_adValueTriple[2] = c;
        d.m_usValidity |= D::VALID_VALUE_TRIPLE;
    }
    // Mask bits 0x1, 0x2, 0x4 and 0x10 stand for slots 0 to 3; 0x8 belongs to no slot. A chosen
    // slot has one byte, and two counts follow only if that byte has bit 0 set. Mask 0x11 with
    // bytes 1, 5, 4, 0 gives slot 0 the counts 5 and 4 and leaves slot 3 alone.
    if (f & 0x1000) {
        const uint8_t mask = r.u8();
        if (!r.ok()) return false;
        const uint8_t bits[4] = {0x1, 0x2, 0x4, 0x10};
        for (int slot = 0; slot < 4; ++slot) {
            if (!(mask & bits[slot])) continue;
            const uint8_t v = r.u8();
            if (!r.ok()) return false;
            if (!(v & 0x1)) continue;
            const uint8_t a = r.u8(), b = r.u8();
            if (!r.ok()) return false;
            d.m_aucSystemSatellites[slot][0] = a;
            d.m_aucSystemSatellites[slot][1] = b;
            d.m_usValidity |= D::VALID_SYSTEM_SATELLITES;
            d.m_usSystem |= static_cast<uint16_t>(D::SYSTEM_FIRST << slot);
        }
    }
    // A second flag word selects the fields of this block, again in ascending bit order. Several
    // are stored before the reader's state is checked; that is harmless because d is parse's copy,
    // dropped when the check at the end of the block fails.
    if (f & 0x2000) {
        const uint16_t g = r.u16();
        if (!r.ok()) return false;
        char16_t text[D::TEXT_SIZE];
        if (g & 0x1) d.m_ulNetworkSolution = r.u8() != 0;
        if (g & 0x2) d.m_ulNetworkKind = r.u8();
        if (g & 0x4) {
            const uint8_t v = r.u8();
            if (!r.ok()) return false;
            d.SetRtkFormat(v);
        }
        if (g & 0x8) {
            if (!readText(r, text, D::TEXT_SIZE)) return false;
            d.SetText1(text);
        }
        if (g & 0x10) {
            if (!readText(r, text, D::TEXT_SIZE)) return false;
            d.SetText2(text);
        }
        if (g & 0x20) d.m_ulRecordNumber = static_cast<uint32_t>(r.i32());
        if (g & 0x40) {
            if (!readText(r, text, D::TEXT_SIZE)) return false;
            d.SetText3(text);
        }
        if (g & 0x80) d.m_usSecondFlag = r.u8() != 0;
        if (g & 0x100) {
            // Shares the buffer of the longer texts, so SHORT_TEXT_SIZE must not exceed TEXT_SIZE.
            if (!readText(r, text, D::SHORT_TEXT_SIZE)) return false;
            d.SetText4(text);
        }
        if (g & 0x200) d.m_ucRecordByte = r.u8();
        if (g & 0x400) d.m_ulRecordWord = static_cast<uint32_t>(r.i32());
        if (g & 0x800) {
            d.m_usValueB = static_cast<uint16_t>(r.i16());
            d.m_usValidity |= D::VALID_VALUE_B;
        }
        if (g & 0x1000) {
            d.m_usValueC = static_cast<uint16_t>(r.i16());
            d.m_usValidity |= D::VALID_VALUE_C;
        }
        if (g & 0x2000) {
            const uint16_t header = r.u16();
            const uint8_t m = r.u8();
            // The count is checked before the loop because it bounds the writes into values: 30 is
            // accepted, 31 refuses the whole record.
            if (!r.ok() || m > GpsRawRecordReaderC::MAX_NUMBER_LIST) return false;
            uint16_t values[GpsRawRecordReaderC::MAX_NUMBER_LIST] = {};
            for (uint8_t i = 0; i < m; ++i) values[i] = r.u16();
            if (!r.ok()) return false;
            d.m_usNumberListHeader = header;
            d.m_ucNumberListCount = m;
            // Only the first m entries are replaced; the count tells which ones belong to this
            // record.
            std::memcpy(d.m_ausNumberList, values, sizeof(uint16_t) * m);
        }
        if (!r.ok()) return false;
    }
    // Bytes left over after the last block do not refuse the record.
    return r.ok();
}

}  // namespace

GpsRawRecordReaderC& GpsRawRecordReaderC::instance() {
    // Built on the first call; the language makes that initialisation thread-safe, and all callers
    // then share one mutex.
    static GpsRawRecordReaderC s_oReader;
    return s_oReader;
}

int32_t GpsRawRecordReaderC::entry(void* output, const KS7_MDBREQUEST* request) {
    return instance().readRecord(output, request);
}

// The marker is left out of the sum, while the length and kind bytes are in it. Bytes adding up to
// 0x0123 give 0xFEDD, so sum and checksum together are 0 modulo 65536. The caller must have
// `length` readable bytes.
uint16_t GpsRawRecordReaderC::checksum(const uint8_t* record, uint16_t length) {
    if (length <= 2) return 0;
    uint16_t sum = 0;
    for (uint16_t i = 2; i < length; ++i) sum = static_cast<uint16_t>(sum + record[i]);
    return static_cast<uint16_t>(0u - sum);
}

int32_t GpsRawRecordReaderC::parse(const uint8_t* record, size_t size, SDI::GPSMeasDataImplC& data,
                                   GpsRawContextT& context) {
    // Five bytes are the least that lets the marker, length and kind be read below.
    if (!record || size < 5) return DAMAGED;
    const uint16_t length = BSS::UTI::DecodeU16(record + 2);
    if (BSS::UTI::DecodeU16(record) != MARKER || record[4] != KIND || length > MAX_LENGTH || length < MIN_LENGTH)
        return DAMAGED;
    // Must come before the checksum is fetched at offset L: a length of 17 needs 19 bytes.
    if (size < static_cast<size_t>(length) + 2) return DAMAGED;
    if (BSS::UTI::DecodeU16(record + length) != checksum(record, length)) return DAMAGED;
    // The copies start from the caller's values, so fields whose blocks are absent keep what they
    // held.
    SDI::GPSMeasDataImplC d = data;
    GpsRawContextT ctx = context;
    // The body runs from offset 5 up to the checksum. The MIN_LENGTH test keeps the subtraction
    // from wrapping; the shortest record leaves exactly the 12 fixed bytes.
    ByteReaderC body(record + 5, length - 5u);
    if (!applyBody(body, d, ctx)) return DAMAGED;
    data = d;
    context = ctx;
    return READ;
}

int32_t GpsRawRecordReaderC::readRecord(void* output, const KS7_MDBREQUEST* request) {
    if (!output || !request) return NO_FILE;
    // The file name first, from the bounded fields of the request.
    const std::string extension(request->extension, strnlen(request->extension, sizeof request->extension));
    // The extension may only be a suffix of the stem; a separator or ".." could make the path name
    // a file in another folder.
    if (extension.find_first_of("/\\") != std::string::npos || extension.find("..") != std::string::npos)
        return NO_FILE;
    const std::string stem(request->stem, strnlen(request->stem, KS7_MDB_STEM_MAX));
    const std::string path = BSS::OS::ResolveExisting(stem + "." + extension);

    // Held until parse has returned. The file handle is declared later and is therefore closed
    // before the mutex is released.
    std::lock_guard<std::mutex> guard(m_oMutex);
    // A file the system refuses or fails to read (anything but its absence) is noted with its
    // errno for the record store's caller, never taken for a record that is not there.
    const auto failed = [&path](int err) {
        // An errno of 0 is replaced by EIO, so a failure is never noted as "no error".
        KS7_NoteFileReadError(path.c_str(), err ? err : EIO);
        return READ_FAILED;
    };
    FileT file(std::fopen(path.c_str(), "rb"));
    if (!file) return errno == ENOENT || errno == ENOTDIR ? NO_FILE : failed(errno);
    // Seeking past the end of a file succeeds; such an offset shows up as a short read below and
    // is answered with DAMAGED.
    if (std::fseek(file.get(), static_cast<long>(request->offset), SEEK_SET) != 0) return failed(errno);
    uint8_t buffer[BUFFER_SIZE] = {};
    if (std::fread(buffer, 1, 5, file.get()) != 5)
        return std::ferror(file.get()) ? failed(errno) : DAMAGED;  // cut short: no data
    const uint16_t length = BSS::UTI::DecodeU16(buffer + 2);
    // The length has to be checked before it sizes the second read: at most 498, it makes a record
    // of 500 bytes, which just fills the buffer.
    if (BSS::UTI::DecodeU16(buffer) != MARKER || buffer[4] != KIND || length > MAX_LENGTH || length < MIN_LENGTH)
        return DAMAGED;
    // L + 2 bytes in all, less the 5 already read: a length of 17 leaves 14, the 12 body bytes and
    // the checksum.
    const size_t rest = static_cast<size_t>(length) - 3;
    if (std::fread(buffer + 5, 1, rest, file.get()) != rest) return std::ferror(file.get()) ? failed(errno) : DAMAGED;
    GpsRawContextT context;
    // The context is local and dropped here; only direct callers of parse get to see it.
    return parse(buffer, static_cast<size_t>(length) + 2, *static_cast<SDI::GPSMeasDataImplC*>(output), context);
}

}  // namespace ODM
