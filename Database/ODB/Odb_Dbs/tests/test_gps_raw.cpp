// The GNSS raw-record reader over files written by an encoder of this test (its own layout
// and checksum), and the storage's measurement container.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_GpsRawRecordReader.h"
#include "ODM_GpsRawRecordWriter.h"
#include "ODM_Transaction.h"
#include "ODM_KS7GPSMeasDataContainer.h"
#include "access/KS7_MeasurementData.h"
#include "table/KS7_Table.h"
#include "dbs_fixture.h"

using namespace ODM;
using Data = SDI::GPSMeasDataImplC;

namespace {

// Little-endian record builder, independent of the reader.
struct BodyT {
    // The bytes collected so far. The methods append and return the builder itself, so a body is
    // written as one chain in the order of the file.
    std::vector<uint8_t> b;
    BodyT& u8(uint8_t v) { b.push_back(v); return *this; }
    // Low byte first: 0x1234 is appended as 34 12. u32 and f32 build on this, so the order is
    // decided here alone.
    BodyT& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    BodyT& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Copies the bit pattern without converting the value: 1.5f is 0x3FC00000 and is appended as
    // 00 00 C0 3F.
    BodyT& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
    BodyT& zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) b.push_back(0);
        return *this;
    }
    // Two bytes for each UTF-16 unit. Without the terminator a text can fill its field completely,
    // as the 80-unit case does.
    BodyT& text(const std::u16string& t, bool terminate = true) {
        for (char16_t c : t) u16(c);
        return terminate ? u16(0) : *this;
    }
};

// The two times, the flags, then the blocks.
BodyT head(uint16_t flags) { return BodyT().u16(2100).u32(123456).u32(5000).u16(flags); }

std::vector<uint8_t> record(const BodyT& body) {
    // The length counts the marker, the length field, the kind byte and the body, but not the two
    // checksum bytes. head() gives 12 bytes, so the smallest record has length 17, and the length
    // cases pad with 498 - 17 and 499 - 17 zeros to meet the limit from both sides.
    const size_t length = 5 + body.b.size();
    std::vector<uint8_t> r = {0x9C, 0xAE, uint8_t(length & 0xFF), uint8_t(length >> 8), 'q'};
    r.insert(r.end(), body.b.begin(), body.b.end());
    uint32_t sum = 0;
    // The sum starts after the two marker bytes and runs to the end of the body.
    for (size_t i = 2; i < length; ++i) sum += r[i];
    // The checksum makes the sum and itself add up to 0 modulo 65536. For head(0) the bytes sum to
    // 636, so the checksum is 64900, or 0xFD84, stored as 84 FD. A sum of 0 wraps to a checksum of
    // 0 in the cast.
    const uint16_t check = uint16_t(0x10000u - (sum & 0xFFFF));
    r.push_back(check & 0xFF);
    r.push_back(check >> 8);
    return r;
}

class GpsRawTest : public ::testing::Test {
protected:
    dbs_test::WorkFolder folder;
    std::string stem() const { return folder.path() + "/job"; }
    // Writes bytes at the offset of the file stem + "." + extension (zeros before it).
    void writeAt(const std::vector<uint8_t>& bytes, uint32_t offset, const std::string& ext = "GPS") {
        // The zeros put the record at a known offset, so a reader that ignores the offset finds no
        // marker.
        std::vector<uint8_t> all(offset, 0);
        all.insert(all.end(), bytes.begin(), bytes.end());
        std::FILE* f = std::fopen((stem() + "." + ext).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(all.data(), 1, all.size(), f);
        std::fclose(f);
    }
    // Calls the reader as the record store does, with a stem, an extension and an offset. The
    // cases below expect 0 for a record read, 1 for a file that cannot be used and 2 for a record
    // that is not valid.
    int32_t read(Data& d, uint32_t offset, const char* ext = "GPS") {
        KS7_MDBREQUEST req;
        std::snprintf(req.stem, sizeof req.stem, "%s", stem().c_str());
        std::snprintf(req.extension, sizeof req.extension, "%s", ext);
        req.offset = offset;
        return GpsRawRecordReaderC::entry(&d, &req);
    }
};

// One row of the table: the file bytes, the expected result of the reader, and a check of the data
// afterwards.
struct CaseT {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    int32_t result;
    std::function<void(const Data&)> check;
};

// A rejected record must leave the caller's data as constructed. Even where the times are readable
// and a later block is at fault, the week stays 0.
void unchanged(const Data& d) {
    EXPECT_EQ(0, d.m_oStartTime.GetWeek());
    EXPECT_EQ(0, d.m_usValidity);
}

const std::u16string k80(80, u'x');

// The flags in head() say which blocks follow, and the blocks stand in ascending order of their
// bits. Each row builds its bytes in a lambda that runs when the row is tested.
const CaseT kCases[] = {
    {"only the times", [] { return record(head(0)); }, 0,
     [](const Data& d) {
         EXPECT_EQ(2100, d.m_oStartTime.GetWeek());
         EXPECT_EQ(123456u, d.m_oStartTime.GetMs());
         EXPECT_EQ(5000u, d.m_oDuration.GetMs());
         EXPECT_EQ(0, d.m_usValidity);
         EXPECT_EQ(0, d.m_usSystem);
     }},
    {"block 0x1", [] { return record(head(0x1).zeros(6).u8(1).u8(0x6).u32(0x4000)); }, 0,
     [](const Data& d) { EXPECT_EQ(0x8 | 0x2 | 0x1, d.m_usSystem); }},
    {"block 0x2", [] { return record(head(0x2).text(std::u16string(16, u'n')).u32(9)); }, 0,
     [](const Data& d) { EXPECT_EQ(2100, d.m_oStartTime.GetWeek()); }},
    {"block 0x4", [] { return record(head(0x4).f32(1.5f).u8(0)); }, 0,
     [](const Data& d) {
         // The kind is stored inverted: the byte 0 reads back as kind 1, and the byte 1 in the row
         // with all blocks as kind 0.
         EXPECT_FLOAT_EQ(1.5f, d.m_oAntennaHeight.m_fHeight);
         EXPECT_EQ(1, d.m_oAntennaHeight.m_ucKind);
         EXPECT_EQ(Data::VALID_ANTENNA_HEIGHT, d.m_usValidity);
     }},
    {"block 0x8 n=1", [] { return record(head(0x8).u8(1).u16(7).u32(0xFFFFFFFE)); }, 0,
     [](const Data& d) {
         // A count byte is followed by that many pairs of number and key. Counts of 0 and 1 are
         // accepted, while 2 rejects the whole record even though its bytes are complete.
         EXPECT_EQ(1, d.m_ucRefStationCount);
         EXPECT_EQ(7u, d.m_oRefStation.ulNumber);
         EXPECT_EQ(0xFFFFFFFEu, d.m_oRefStation.ulKey);
     }},
    {"block 0x8 n=0", [] { return record(head(0x8).u8(0)); }, 0,
     [](const Data& d) { EXPECT_EQ(0, d.m_ucRefStationCount); }},
    {"block 0x8 n=2", [] { return record(head(0x8).u8(2).u16(1).u32(1).u16(2).u32(2)); }, 2, unchanged},
    {"block 0x10", [] { return record(head(0x10).u16(33).zeros(26)); }, 0,
     [](const Data& d) {
         EXPECT_EQ(33, d.m_usRecordValue);
         EXPECT_EQ(Data::VALID_RECORD_VALUE, d.m_usValidity);
     }},
    {"block 0x20", [] { return record(head(0x20).u8(0x5).u32(0).zeros(16)); }, 0,
     [](const Data& d) { EXPECT_EQ(0, d.m_usValidity); }},
    {"block 0x20 past the end", [] { return record(head(0x20).u8(0x7).u32(0).zeros(16)); }, 2, unchanged},
    {"block 0x40", [] { return record(head(0x40).u8(0).u16(4).u16(5)); }, 0,
     [](const Data& d) {
         // The leading byte is no count: it is 0 here, yet two values are read.
         EXPECT_EQ(2, d.m_ucShortValueCount);
         EXPECT_EQ(4, d.m_ausShortValues[0]);
         EXPECT_EQ(5, d.m_ausShortValues[1]);
     }},
    {"block 0x80", [] { return record(head(0x80).u8(0).u16(11).u16(12).u16(65535)); }, 0,
     [](const Data& d) {
         // The three values follow one leading byte. 65535 must come through as an unsigned 16-bit
         // value.
         EXPECT_EQ(11, d.m_oDOPs.m_usHDOP);
         EXPECT_EQ(12, d.m_oDOPs.m_usVDOP);
         EXPECT_EQ(65535, d.m_oDOPs.m_usTDOP);
         EXPECT_EQ(Data::VALID_DOPS, d.m_usValidity);
     }},
    {"block 0x100", [] { return record(head(0x100).u8(8).u8(9)); }, 0,
     [](const Data& d) {
         EXPECT_EQ(8, d.m_aucTotalSatellites[0]);
         EXPECT_EQ(Data::VALID_TOTAL_SATELLITES, d.m_usValidity);
     }},
    {"block 0x200", [] { return record(head(0x200).u8(0).f32(1).f32(2).f32(-3)); }, 0,
     [](const Data& d) {
         // The file holds 32-bit floats and the data doubles. -3 is exact in both, so the plain
         // comparison holds.
         EXPECT_EQ(-3.0, d.m_adValueTriple[2]);
         EXPECT_EQ(Data::VALID_VALUE_TRIPLE, d.m_usValidity);
     }},
    {"block 0x1000", [] { return record(head(0x1000).u8(0x1 | 0x10).u8(1).u8(3).u8(4).u8(1).u8(5).u8(6)); }, 0,
     [](const Data& d) {
         // A mask byte comes first, then three bytes for each system flagged in it, the last two
         // being the satellite counts. The mask bit 0x10 leads to index 3, so the index is not
         // simply the bit's position.
         EXPECT_EQ(3, d.m_aucSystemSatellites[0][0]);
         EXPECT_EQ(6, d.m_aucSystemSatellites[3][1]);
         EXPECT_EQ(Data::SYSTEM_FIRST | Data::SYSTEM_FOURTH, d.m_usSystem);
         EXPECT_EQ(Data::VALID_SYSTEM_SATELLITES, d.m_usValidity);
     }},
    {"an 80-unit text keeps 79", [] { return record(head(0x2000).u16(0x8).text(k80, false)); }, 0,
     [](const Data& d) { EXPECT_EQ(std::u16string(79, u'x'), std::u16string(d.m_wszText1)); }},
    {"sub-blocks", [] {
         // Flag 0x2000 brings a second 16-bit mask whose bits choose the sub-blocks, again in
         // ascending order: a byte, a byte, a text and a 16-bit value.
         return record(head(0x2000).u16(0x1 | 0x4 | 0x100 | 0x800).u8(2).u8(1).text(u"ab").u16(0xFFFF));
     }, 0,
     [](const Data& d) {
         // The stored byte 2 reads back as 1. This sub-block sets no validity bit, as the exact
         // comparison of m_usValidity below shows.
         EXPECT_EQ(1u, d.m_ulNetworkSolution);
         EXPECT_EQ(1u, d.m_ulRtkFormat);
         EXPECT_EQ(std::u16string(u"ab"), std::u16string(d.m_wszText4));
         EXPECT_EQ(0xFFFF, d.m_usValueB);
         EXPECT_EQ(Data::VALID_RTK_FORMAT | Data::VALID_VALUE_B, d.m_usValidity);
     }},
    {"value list of 30", [] {
         // The list has a 16-bit header value, a count byte and then the entries. 30 is the
         // largest count accepted, and the entries run from 1 to 30 so that the last one proves
         // its position.
         BodyT b = head(0x2000).u16(0x2000).u16(77).u8(30);
         for (int i = 0; i < 30; ++i) b.u16(uint16_t(i + 1));
         return record(b);
     }, 0,
     [](const Data& d) {
         EXPECT_EQ(30, d.m_ucNumberListCount);
         EXPECT_EQ(30, d.m_ausNumberList[29]);
         EXPECT_EQ(77, d.m_usNumberListHeader);
     }},
    {"value list of 31", [] {
         // One entry over the limit rejects the whole record; the list is not cut to 30.
         BodyT b = head(0x2000).u16(0x2000).u16(77).u8(31);
         for (int i = 0; i < 31; ++i) b.u16(1);
         return record(b);
     }, 2, unchanged},
    {"all blocks", [] {
         // 0x33FF sets the ten low bits, 0x1000 and 0x2000. A block read with the wrong size would
         // shift those after it, so the value 18 at the very end checks the sizes of the blocks
         // before it.
         return record(head(0x33FF)
                           .zeros(6).u8(0).u8(0).u32(0)
                           .text(std::u16string(16, u'n')).u32(1)
                           .f32(2.0f).u8(1)
                           .u8(1).u16(3).u32(4)
                           .u16(5).zeros(26)
                           .u8(0).u32(0)
                           .u8(0).u16(6).u16(7)
                           .u8(0).u16(8).u16(9).u16(10)
                           .u8(11).u8(12)
                           .u8(0).f32(13).f32(14).f32(15)
                           .u8(0x2).u8(1).u8(16).u8(17)
                           .u16(0x1000).u16(18));
     }, 0,
     [](const Data& d) {
         // An exact comparison: blocks 0x1, 0x2, 0x8, 0x20 and 0x40 are present as well but add no
         // validity bit here.
         EXPECT_EQ(Data::VALID_ANTENNA_HEIGHT | Data::VALID_DOPS | Data::VALID_TOTAL_SATELLITES |
                       Data::VALID_VALUE_TRIPLE | Data::VALID_RECORD_VALUE | Data::VALID_SYSTEM_SATELLITES |
                       Data::VALID_VALUE_C,
                   d.m_usValidity);
         EXPECT_EQ(0, d.m_oAntennaHeight.m_ucKind);
         // Block 0x1 is filled with zeros in this row, so the system comes from the mask 0x2 of
         // the satellite block alone.
         EXPECT_EQ(Data::SYSTEM_SECOND, d.m_usSystem);
         EXPECT_EQ(17, d.m_aucSystemSatellites[1][1]);
         EXPECT_EQ(18, d.m_usValueC);
     }},
    {"L = 498", [] { return record(head(0).zeros(498 - 17)); }, 0,
     [](const Data& d) { EXPECT_EQ(2100, d.m_oStartTime.GetWeek()); }},
    {"L = 499", [] { return record(head(0).zeros(499 - 17)); }, 2, unchanged},
    {"L below the fixed body", [] {
         // A length of 4 ends inside the five header bytes, far below the 17 that the times and
         // the flags need.
         auto r = record(head(0));
         r[2] = 4;  // L = 4: the checksum of 2 bytes
         r[3] = 0;
         return r;
     }, 2, unchanged},
    {"flipped checksum", [] {
         auto r = record(head(0x4).f32(1).u8(1));
         // One bit of the stored checksum changes while the body stays valid, so only the
         // comparison of the sums can reject the record.
         r.back() ^= 0x01;
         return r;
     }, 2, unchanged},
    {"wrong marker", [] {
         auto r = record(head(0));
         // The marker lies outside the checksum, which still matches here. The marker has to be
         // tested on its own.
         r[0] = 0;
         return r;
     }, 2, unchanged},
    {"wrong kind", [] {
         auto r = record(head(0));
         r[4] = 'p';
         return r;
     }, 2, unchanged},
    {"block past the end", [] { return record(head(0x80).u8(0).u16(1)); }, 2, unchanged},
    {"cut inside the record", [] {
         auto r = record(head(0x4).f32(1).u8(1));
         // Removes the checksum and the last body byte, while the length field still promises the
         // full record.
         r.erase(r.end() - 3, r.end());
         return r;
     }, 2, unchanged},
    {"cut inside the header", [] { return std::vector<uint8_t>{0x9C, 0xAE, 20}; }, 2, unchanged},
};

TEST_F(GpsRawTest, RecordsFromTheTable) {
    for (const CaseT& c : kCases) {
        SCOPED_TRACE(c.name);
        // The offset here and in the read below must agree.
        writeAt(c.bytes(), 37);
        // A new object for each row, since unchanged() expects the values of a freshly constructed
        // one.
        Data d;
        EXPECT_EQ(c.result, read(d, 37));
        c.check(d);
    }
}

TEST_F(GpsRawTest, FileAndExtension) {
    writeAt(record(head(0)), 0, "gps");
    Data d;
    EXPECT_EQ(0, read(d, 0, "GPS"));  // found without regard to case
    // An extension that contains a path separator or is ".." gives 1, so the file name built from
    // it stays beside the stem.
    for (const char* ext : {"../", "a/b", "a\\b", ".."}) EXPECT_EQ(1, read(d, 0, ext)) << ext;
    EXPECT_EQ(1, read(d, 0, "XYZ"));  // no such file
    EXPECT_EQ(1, GpsRawRecordReaderC::entry(nullptr, nullptr));
    // The file exists but ends before the offset. That counts as a bad record, 2, and not as an
    // absent file, 1.
    EXPECT_EQ(2, read(d, 1000));      // beyond the end
}

// Through the record store: its locator from the reference, its stem of the open job.
class GpsStoreTest : public dbs_test::StorageFixture {};

TEST_F(GpsStoreTest, RecordStoreReadsThroughTheInstalledReader) {
    dbs_test::createJob(*storage, "Gnss");
    dbs_test::openJob(*storage, "Gnss", 2);
    // KS7_ReadMDBRecord gets at the file through the installed reader, so this must come before
    // the first read.
    ConnectionC::installRawReader();
    // The job's files lie in the work folder under the job's base name.
    std::string job;
    for (const auto& [name, size] : dbs_test::fileSizes(folder.path())) {
        (void)size;
        // The base name is taken from the files on disk, as the text before the first dot, so the
        // test does not assume that it equals the job's name.
        if (job.empty() && name.find('.') != std::string::npos) job = name.substr(0, name.find('.'));
    }
    ASSERT_FALSE(job.empty());
    auto bytes = record(head(0x4).f32(2.5f).u8(1));
    // Twelve zeros put the record at the offset 12 that the locator names below.
    std::vector<uint8_t> all(12, 0);
    all.insert(all.end(), bytes.begin(), bytes.end());
    std::FILE* f = std::fopen((folder.path() + "/" + job + ".GPS").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);

    KS7_MDBLOCATOR loc;
    loc.offset = 12;
    // The extension is three characters copied without a terminator.
    std::memcpy(loc.extension, "GPS", 3);
    Data d;
    const uint16_t h = static_cast<uint16_t>(storage->getProjectHandle());
    ASSERT_EQ(0, KS7_ReadMDBRecord(h, &loc, &d));
    EXPECT_FLOAT_EQ(2.5f, d.m_oAntennaHeight.m_fHeight);
    // Offset 13 starts on the second marker byte, so no record is recognised and the store answers
    // 3346.
    loc.offset = 13;
    EXPECT_EQ(3346, KS7_ReadMDBRecord(h, &loc, &d));
    // A file the system fails to read (a folder in its place: EISDIR at the read) is no
    // absent record: 3334, with the file and the errno noted for the message.
    const std::string gps = folder.path() + "/" + job + ".GPS";
    // The file must go first, because mkdir fails while the name is taken.
    std::remove(gps.c_str());
    ASSERT_EQ(0, ::mkdir(gps.c_str(), 0700));
    // Clears an earlier note, so that the name and errno checked below come from this read.
    KS7_ClearLastDamagedFile();
    loc.offset = 12;
    EXPECT_EQ(3334, KS7_ReadMDBRecord(h, &loc, &d));
    EXPECT_NE(std::string(KS7_LastDamagedFile()).find(job + ".GPS"), std::string::npos) << KS7_LastDamagedFile();
    EXPECT_EQ(KS7_LastDamagedFileErrno(), EISDIR);
    ::rmdir(gps.c_str());
    // The note is cleared again so that it does not outlast this step.
    KS7_ClearLastDamagedFile();
    // No file at all: no data, as before.
    EXPECT_EQ(3346, KS7_ReadMDBRecord(h, &loc, &d));
}

TEST_F(GpsStoreTest, ContainerWithDataOrNullReferenceNeverLoads) {
    dbs_test::createJob(*storage, "Gnss");
    dbs_test::openJob(*storage, "Gnss", 2);
    Data given;
    given.m_usRecordValue = 44;
    // A container built from data answers from that data, and so does its clone, with no file
    // behind them.
    std::unique_ptr<GPSMeasDataContainerC> c(storage->newGpsMeasDataContainer(&given));
    Data out;
    EXPECT_TRUE(c->getData(&out));  // no transaction needed: nothing to load
    EXPECT_EQ(44, out.m_usRecordValue);
    std::unique_ptr<GPSMeasDataContainerC> copy(c->clone());
    EXPECT_TRUE(copy->getData(&out));

    GpsMeasReferenceT null;
    // A default reference means that there is no measurement. getData answers false and raises
    // nothing, even with a null handle and no transaction.
    KS7GPSMeasDataContainerC empty(nullptr, &null, nullptr);
    EXPECT_FALSE(empty.getData(&out));
    EXPECT_FALSE(empty.hasData());

    GpsMeasReferenceT ref;
    ref.offset = 8;
    std::memcpy(ref.extension, "GPS", 3);
    // The reference names a record this time, so a load is needed. The transaction is asked for
    // first: the error is 20047 although the handle is null.
    KS7GPSMeasDataContainerC pending(nullptr, &ref, nullptr);
    EXPECT_DB_ERROR(20047, pending.getData(&out));  // a load needs the caller's transaction
    // A refused load does not count as read, so a later call can still try.
    EXPECT_FALSE(pending.isRead());
}

}  // namespace

namespace {

// The container's load on an open job through the object layer: a transaction of the
// calling thread, the database's storage and the record store's reader.
TEST(GpsContainer, LoadsOnceInsideATransaction) {
    dbs_test::WorkFolder folder;
    ConnectionC connection;
    connection.selectStorage(nullptr);
    connection.connect(folder.path().c_str());
    connection.createDatabase("Gnss");
    // The database is deleted by hand at the end, after the block with the transaction has closed.
    auto* database = new d_DatabaseC("Gnss");
    database->setConnection(&connection);
    database->open("Gnss", 2);
    // getStorage answers a more general type, and getDbHandle below is called on the KS7 storage.
    auto* storage = dynamic_cast<KS7StorageC*>(database->getStorage());
    ASSERT_TRUE(storage);

    std::string job;
    for (const auto& [name, size] : dbs_test::fileSizes(folder.path())) {
        (void)size;
        if (job.empty() && name.find('.') != std::string::npos) job = name.substr(0, name.find('.'));
    }
    auto good = record(head(0x100).u8(21).u8(22));
    // The same record with its last checksum byte inverted, so the two differ in validity and not
    // in content.
    auto bad = good;
    bad.back() ^= 0xFF;
    std::vector<uint8_t> all(4, 0);
    all.insert(all.end(), good.begin(), good.end());
    // The good record takes 21 bytes, 19 up to the checksum and 2 for it, so the damaged one
    // starts at 4 + 21 = 25.
    const uint32_t badOffset = static_cast<uint32_t>(all.size());
    all.insert(all.end(), bad.begin(), bad.end());
    std::FILE* f = std::fopen((folder.path() + "/" + job + ".gps").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);

    DbHandleC* handle = storage->getDbHandle();
    GpsMeasReferenceT ref;
    ref.offset = 4;
    std::memcpy(ref.extension, "GPS", 3);
    KS7GPSMeasDataContainerC container(handle, &ref, nullptr);
    // The same reference object is reused for the second container. The first must hold its own
    // copy, since it reads offset 4 only later.
    ref.offset = badOffset;
    KS7GPSMeasDataContainerC damaged(handle, &ref, nullptr);
    // This function gives up its own hold on the handle only after both containers have been
    // constructed with it.
    if (handle) handle->release();
    Data out;
    // The same container loads successfully further down, so this failure must leave it able to
    // try again.
    EXPECT_DB_ERROR(20047, container.getData(&out));
    {
        d_TransactionC t;
        t.begin();
        ASSERT_TRUE(container.getData(&out));
        EXPECT_EQ(21, out.m_aucTotalSatellites[0]);
        EXPECT_TRUE(container.isRead());
        // A damaged record: the measurement is marked missing and the read raises.
        EXPECT_DB_ERROR(30001, damaged.getData(&out));
        EXPECT_FALSE(damaged.hasData());
        // Read once: without its file the container still answers what it read.
        std::remove((folder.path() + "/" + job + ".gps").c_str());
        // The file is gone by now, so a second load would fail. The answer has to come from the
        // data kept by the first read.
        EXPECT_TRUE(container.getData(&out));
        t.abort();
    }
    delete database;
}

}  // namespace

// The writer's records against this test's encoder, and back through the reader.
TEST(GpsRawWriter, RecordsAreTheTestEncodersAndReadBack) {
    Data d;
    d.m_oStartTime = BSS::TIM::WeekTimeC(2100, 123456);
    // A duration is a time with week 0; the record stores only its milliseconds, 5000.
    d.m_oDuration = BSS::TIM::WeekTimeC(0, 5000);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(GpsRawRecordWriterC::encode(d, bytes));
    EXPECT_EQ(record(head(0)), bytes);  // only the two times

    d.m_oAntennaHeight.SetHeight(1.625f, 1);
    // The height and the DOPs are set on their sub-objects, so their validity bits are set here by
    // hand. For the satellites, the RTK format and the text the setters of d itself are used.
    d.m_usValidity |= Data::VALID_ANTENNA_HEIGHT | Data::VALID_DOPS;
    d.m_oDOPs.SetHDOP(12);
    d.m_oDOPs.SetVDOP(34);
    d.m_oDOPs.SetTDOP(56);
    d.SetTotalSatellites(9, 3);
    d.SetRtkFormat(2);
    // No validity bit is set for the record number, yet the expected record contains it, as 0x20
    // in the second mask.
    d.m_ulRecordNumber = 77;
    d.SetText2(u"ab");
    // The same vector is used again, so encode must replace its contents and not append to them.
    ASSERT_TRUE(GpsRawRecordWriterC::encode(d, bytes));
    // The expected bytes are written out by hand: kind 1 becomes the byte 0, and the second mask
    // names the RTK format (0x4), the second text (0x10) and the record number (0x20), in that
    // order.
    const BodyT body = head(0x4 | 0x80 | 0x100 | 0x2000)
                           .f32(1.625f).u8(0)
                           .u8(0).u16(12).u16(34).u16(56)
                           .u8(9).u8(3)
                           .u16(0x4 | 0x10 | 0x20).u8(2).text(u"ab").u32(77);
    EXPECT_EQ(record(body), bytes);

    Data back;
    GpsRawContextT context;
    ASSERT_EQ(GpsRawRecordReaderC::READ, GpsRawRecordReaderC::parse(bytes.data(), bytes.size(), back, context));
    // Comparing the whole mask shows that writer and reader agree on which values are present,
    // beyond the few fields compared below.
    EXPECT_EQ(d.m_usValidity, back.m_usValidity);
    EXPECT_EQ(77u, back.m_ulRecordNumber);
    EXPECT_EQ(std::u16string(u"ab"), std::u16string(back.m_wszText2));
    EXPECT_EQ(34, back.m_oDOPs.m_usVDOP);

    // Texts that do not fit the record's length limit are refused, never cut.
    std::u16string longText(79, u'x');
    // Each text takes 79 units and a terminator, 160 bytes, so the three need 480. With the 17
    // fixed bytes and the 21 of the other blocks the length would be 518, over the limit of 498.
    d.SetText1(longText.c_str());
    d.SetText2(longText.c_str());
    d.SetText3(longText.c_str());
    EXPECT_FALSE(GpsRawRecordWriterC::encode(d, bytes));
}
