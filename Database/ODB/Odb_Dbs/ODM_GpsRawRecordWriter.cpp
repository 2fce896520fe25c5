/*
 * Turns measurement data into a record and appends it to the project's raw file. store encodes
 * first, announces the change to the journal, appends, and fills in the request only after the
 * bytes are written and, outside a transaction, synced. putBody must mirror the reader's applyBody
 * field by field, since the layout has no lengths or tags inside the body. check runs the reader
 * over a stored record and keeps only the verdict, and install offers both functions to the record
 * store. The class keeps no state between calls.
 */
#include "ODM_GpsRawRecordWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "ODM_GpsRawRecordReader.h"
#include "access/KS7_MeasurementData.h"
#include "table/KS7_Journal.h"

namespace ODM {

namespace {

using namespace BSS::UTI;
using D = SDI::GPSMeasDataImplC;

// Makes a file's new entry in its folder durable (fsync of the folder).
bool syncFolderOf(const std::string& path) {
    // "a.GPS" gives ".", "/a.GPS" gives "/", and "/job/a.GPS" gives "/job".
    const size_t cut = path.rfind('/');
    return BSS::OS::SyncFolder(cut == std::string::npos ? std::string(".") : cut == 0 ? "/" : path.substr(0, cut));
}

// Counts at most limit - 1 units, leaving room for the terminator, and does not look beyond the
// limit when the text has none.
size_t unitsOf(const char16_t* text, size_t limit) {
    size_t n = 0;
    while (n + 1 < limit && text[n]) ++n;
    return n;
}
void putText(ByteVectorT& b, const char16_t* text, size_t limit) {
    // With limit 4, "ABCD" is written as A B C 0, which is the most the reader consumes for that
    // limit.
    const size_t n = unitsOf(text, limit);
    for (size_t i = 0; i < n; ++i) PutU16(b, static_cast<uint16_t>(text[i]));
    PutU16(b, 0);
}

// The body in the reader's block order; only what the data hold is written.
void putBody(ByteVectorT& b, const D& d) {
    PutI16(b, static_cast<int16_t>(d.m_oStartTime.GetWeek()));
    PutI32(b, static_cast<int32_t>(d.m_oStartTime.GetMs()));
    PutI32(b, static_cast<int32_t>(d.m_oDuration.GetMs()));
    const uint16_t v = d.m_usValidity;
    // Keeps the three system bits that block 0x1 can carry (0x8, 0x2, 0x1).
    const uint16_t systems = d.m_usSystem & 0xB;
    // g is worked out before f because block 0x2000 is written only when at least one of its
    // fields is. Fields without a validity bit count as present when they are not zero, so a zero
    // is not stored and the reader leaves its target's field unchanged.
    uint16_t g = 0;
    g |= d.m_ulNetworkSolution ? 0x1 : 0;
    g |= d.m_ulNetworkKind ? 0x2 : 0;
    g |= (v & D::VALID_RTK_FORMAT) ? 0x4 : 0;
    g |= d.m_wszText1[0] ? 0x8 : 0;
    g |= d.m_wszText2[0] ? 0x10 : 0;
    g |= d.m_ulRecordNumber ? 0x20 : 0;
    g |= d.m_wszText3[0] ? 0x40 : 0;
    g |= d.m_usSecondFlag ? 0x80 : 0;
    g |= d.m_wszText4[0] ? 0x100 : 0;
    g |= d.m_ucRecordByte ? 0x200 : 0;
    g |= d.m_ulRecordWord ? 0x400 : 0;
    g |= (v & D::VALID_VALUE_B) ? 0x800 : 0;
    g |= (v & D::VALID_VALUE_C) ? 0x1000 : 0;
    // A header without numbers is still written, with a count of 0.
    g |= (d.m_ucNumberListCount || d.m_usNumberListHeader) ? 0x2000 : 0;
    // Bits 0x2 and 0x20 are not set by this writer; the reader puts the first of those blocks into
    // its context and skips the other.
    uint16_t f = 0;
    f |= systems ? 0x1 : 0;
    f |= (v & D::VALID_ANTENNA_HEIGHT) ? 0x4 : 0;
    f |= d.m_ucRefStationCount ? 0x8 : 0;
    f |= (v & D::VALID_RECORD_VALUE) ? 0x10 : 0;
    f |= d.m_ucShortValueCount ? 0x40 : 0;
    f |= (v & D::VALID_DOPS) ? 0x80 : 0;
    f |= (v & D::VALID_TOTAL_SATELLITES) ? 0x100 : 0;
    f |= (v & D::VALID_VALUE_TRIPLE) ? 0x200 : 0;
    f |= (v & D::VALID_SYSTEM_SATELLITES) ? 0x1000 : 0;
    f |= g ? 0x2000 : 0;
    PutU16(b, f);
    // The reverse of the reader's mapping: systems 0x9 becomes a second byte of 0x2 and the word
    // 0x4000. The leading zeros fill the 6 bytes the reader skips and the byte it turns into a
    // context flag.
    if (f & 0x1) {
        for (int i = 0; i < 6; ++i) PutU8(b, 0);
        PutU8(b, 0);
        PutU8(b, static_cast<uint8_t>(((systems & 0x8) ? 0x2 : 0) | ((systems & 0x2) ? 0x4 : 0)));
        PutI32(b, (systems & 0x1) ? 0x4000 : 0);
    }
    if (f & 0x4) {
        float height = 0.0f;
        uint8_t kind = 0;
        d.m_oAntennaHeight.GetHeight(height, kind);
        PutF32(b, height);
        PutU8(b, kind == 1 ? 0 : 1);  // the reader's kind is 1 for any stored byte but 1
    }
    if (f & 0x8) {
        // The layout takes one station at most, so the count is written as 1 whatever non-zero
        // count the data hold.
        PutU8(b, 1);
        PutU16(b, static_cast<uint16_t>(d.m_oRefStation.ulNumber));
        PutI32(b, static_cast<int32_t>(d.m_oRefStation.ulKey));
    }
    if (f & 0x10) {
        PutU16(b, d.m_usRecordValue);
        // 26 zero bytes, the same number the reader steps over after the value.
        for (int i = 0; i < 2 + 3 * 8; ++i) PutU8(b, 0);
    }
    // Both values go out whatever the count, since the reader takes two and then sets the count to
    // 2.
    if (f & 0x40) {
        PutU8(b, 0);
        PutU16(b, d.m_ausShortValues[0]);
        PutU16(b, d.m_ausShortValues[1]);
    }
    if (f & 0x80) {
        PutU8(b, 0);
        PutU16(b, d.m_oDOPs.m_usHDOP);
        PutU16(b, d.m_oDOPs.m_usVDOP);
        PutU16(b, d.m_oDOPs.m_usTDOP);
    }
    if (f & 0x100) {
        PutU8(b, d.m_aucTotalSatellites[0]);
        PutU8(b, d.m_aucTotalSatellites[1]);
    }
    if (f & 0x200) {
        PutU8(b, 0);
        // Stored as 32-bit floats, so a double comes back with about seven significant digits.
        for (double value : d.m_adValueTriple) PutF32(b, static_cast<float>(value));
    }
    if (f & 0x1000) {
        const uint8_t bits[4] = {0x1, 0x2, 0x4, 0x10};
        // The mask is built from the system bits, not from the counts: slots 0 and 3 give 0x1 |
        // 0x10 = 0x11. The 1 before each pair tells the reader that the counts follow.
        uint8_t mask = 0;
        for (int slot = 0; slot < 4; ++slot)
            if (d.m_usSystem & (D::SYSTEM_FIRST << slot)) mask |= bits[slot];
        PutU8(b, mask);
        for (int slot = 0; slot < 4; ++slot) {
            if (!(mask & bits[slot])) continue;
            PutU8(b, 1);
            PutU8(b, d.m_aucSystemSatellites[slot][0]);
            PutU8(b, d.m_aucSystemSatellites[slot][1]);
        }
    }
    if (f & 0x2000) {
        PutU16(b, g);
        // The bit is set only for a non-zero flag, so the byte can be a constant 1.
        if (g & 0x1) PutU8(b, 1);
        if (g & 0x2) PutU8(b, static_cast<uint8_t>(d.m_ulNetworkKind));
        if (g & 0x4) PutU8(b, static_cast<uint8_t>(d.m_ulRtkFormat));
        if (g & 0x8) putText(b, d.m_wszText1, D::TEXT_SIZE);
        if (g & 0x10) putText(b, d.m_wszText2, D::TEXT_SIZE);
        if (g & 0x20) PutI32(b, static_cast<int32_t>(d.m_ulRecordNumber));
        if (g & 0x40) putText(b, d.m_wszText3, D::TEXT_SIZE);
        if (g & 0x80) PutU8(b, 1);
        if (g & 0x100) putText(b, d.m_wszText4, D::SHORT_TEXT_SIZE);
        if (g & 0x200) PutU8(b, d.m_ucRecordByte);
        if (g & 0x400) PutI32(b, static_cast<int32_t>(d.m_ulRecordWord));
        if (g & 0x800) PutI16(b, static_cast<int16_t>(d.m_usValueB));
        if (g & 0x1000) PutI16(b, static_cast<int16_t>(d.m_usValueC));
        if (g & 0x2000) {
            // Capped at 30 because the reader refuses a record with a longer list.
            const uint8_t m = std::min<uint8_t>(d.m_ucNumberListCount, GpsRawRecordReaderC::MAX_NUMBER_LIST);
            PutU16(b, d.m_usNumberListHeader);
            PutU8(b, m);
            for (uint8_t i = 0; i < m; ++i) PutU16(b, d.m_ausNumberList[i]);
        }
    }
}

// The result of fclose is lost here, which is why store flushes explicitly before it reports
// success.
struct FileCloserT {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool GpsRawRecordWriterC::encode(const D& data, std::vector<uint8_t>& record) {
    // Four placeholder bytes and the kind; the marker and the length are filled in afterwards, the
    // length once the body's size is known.
    ByteVectorT b = {0, 0, 0, 0, GpsRawRecordReaderC::KIND};
    EncodeU16(b.data(), GpsRawRecordReaderC::MARKER);
    putBody(b, data);
    // The size at this point is L, without the checksum; 498 is the largest accepted and gives a
    // 500-byte record. On refusal the caller's vector is untouched.
    if (b.size() > GpsRawRecordReaderC::MAX_LENGTH) return false;
    const auto length = static_cast<uint16_t>(b.size());
    EncodeU16(b.data() + 2, length);
    // The length must already be in place, because the checksum covers its two bytes.
    PutU16(b, GpsRawRecordReaderC::checksum(b.data(), length));
    record = std::move(b);
    return true;
}

int32_t GpsRawRecordWriterC::store(const void*, const void* data, KS7_MDBREQUEST* request) {
    if (!data || !request) return 1;
    std::vector<uint8_t> record;
    // Encoding comes before any file work, so data that do not fit leave the file and the journal
    // alone.
    if (!encode(*static_cast<const D*>(data), record)) return 1;
    char stem[sizeof request->stem] = {};
    if (KS7_BuildProjectStem(stem) != 0) return 1;
    const std::string path = BSS::OS::NativePath(BSS::OS::ResolveExisting(std::string(stem) + "." + EXTENSION));
    // Has to be asked before the fopen below, which creates a missing file.
    const bool created = ::access(path.c_str(), F_OK) != 0;
    // Inside a transaction the file is the journal's: it keeps the file's length first and
    // syncs the file with the commit that names the record.
    int32_t deferred = 0;
    if (KS7_JournalBeforeDirectChange(path, &deferred) != 0) return 1;
    std::unique_ptr<std::FILE, FileCloserT> file(std::fopen(path.c_str(), "ab"));
    // Where an append stream stands before its first write is not fixed by the C standard; the
    // seek makes ftell give the offset at which the record will start.
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return 1;
    const long offset = std::ftell(file.get());
    // The locator holds a 32-bit offset, so the record's end must stay within UINT32_MAX.
    if (offset < 0 || offset > static_cast<long>(UINT32_MAX - record.size())) return 1;
    // Otherwise written through to the disk before the point record names it, a new file's
    // folder entry too; a write cut short (disk full, file size limit) is cut off again, so no
    // partial record stays behind.
    const bool sync = deferred == 0;
    // The order matters: fflush hands the buffered bytes to the system, and only then can
    // fdatasync bring them to the disk. The folder is synced last, and only for a file created by
    // this call.
    if (std::fwrite(record.data(), 1, record.size(), file.get()) != record.size() || std::fflush(file.get()) != 0 ||
        (sync && ::fdatasync(::fileno(file.get())) != 0) || (sync && created && !syncFolderOf(path))) {
        std::clearerr(file.get());
        // Cuts back to the length found before the write. Inside a transaction the cut is not
        // synced here, as the journal looks after the file.
        if (::ftruncate(::fileno(file.get()), static_cast<off_t>(offset)) == 0 && sync) ::fdatasync(::fileno(file.get()));
        return 1;
    }
    // Clears what a longer earlier extension would leave behind the new one.
    std::memset(request->extension, 0, sizeof request->extension);
    std::memcpy(request->extension, EXTENSION, std::strlen(EXTENSION));
    request->offset = static_cast<uint32_t>(offset);
    return 0;
}

int32_t GpsRawRecordWriterC::check(void* output, const KS7_MDBREQUEST* request) {
    // A caller that passes an output wants data, which this callback does not deliver, so it is
    // refused.
    if (output || !request) return 1;
    D scratch;
    // A full read into a scratch object, checksum and blocks included; every result other than
    // READ becomes 1.
    return GpsRawRecordReaderC::instance().readRecord(&scratch, request) == GpsRawRecordReaderC::READ ? 0 : 1;
}

void GpsRawRecordWriterC::install(void** words) {
    // Only beside an installed reader: an empty reader word must stay installable.
    if (!words || !words[1]) return;
    // Words 0, 1 and 2 are store, reader and check. A word that is already taken is kept, so
    // calling this again changes nothing.
    if (!words[0]) words[0] = reinterpret_cast<void*>(&GpsRawRecordWriterC::store);
    if (!words[2]) words[2] = reinterpret_cast<void*>(&GpsRawRecordWriterC::check);
}

}  // namespace ODM
