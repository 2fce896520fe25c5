// The job (class 4) as the job's entry in the record store's project list (KS7_JOB, the
// public 1,320 bytes). It is only found and updated: the storage creates and removes jobs
// with their databases, so the key reserve, Add and DelByKey answer 20001 (the frame's
// MAP_NO_KEYS). Find reads the entry by the storage's database name and takes numeric
// attribute 4 from the project's last-change time.
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"
#include "access/KS7_Find.h"
#include "access/KS7_Insert.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<4>;

// find copies exactly this many bytes from a cache entry into a KS7_JOB and refuses an entry of
// another size.
static_assert(KS7_JOB_PUBLIC_SIZE == 1320, "the job record is the entry's public prefix");
// The codec handles rectangles as plain bytes, so the structure must match its offsets: the first
// corner starts at 8, the second at 8 + 32 = 40.
static_assert(sizeof(KS7_RECTANGLE) == codec::RECTANGLE_BLOCK_SIZE && offsetof(KS7_RECTANGLE, corner) == 8 &&
                  sizeof(KS7_RECTCORNER) == 32,
              "the rectangle block: CRS, then corners at bytes 8 and 40");

constexpr codec::TextNameT kName{RowT::SOURCE, "JobC::m_wstrName"};
constexpr codec::TextNameT kComment{RowT::SOURCE, "JobC::m_wstrComment"};
constexpr codec::TextNameT kCreator{RowT::SOURCE, "JobC::m_wstrCreator"};
constexpr codec::TextNameT kFieldParty{RowT::SOURCE, "JobC::m_wstrFieldParty"};
constexpr codec::TextNameT kClient{RowT::SOURCE, "JobC::m_wstrClient"};
constexpr codec::TextNameT kStreet{RowT::SOURCE, "JobC::m_wstrStreet"};
constexpr codec::TextNameT kMapReference{RowT::SOURCE, "JobC::m_wstrMapReference"};
constexpr codec::TextNameT kCodelist{RowT::SOURCE, "JobC::m_wstrCodelistName"};
// The job's last string is what the record keeps as subFolderName; it has the long limit of 64
// characters.
constexpr codec::TextNameT kLastString{RowT::SOURCE, "JobC::m_wstrLastString"};

// These limits count characters, while the byte sizes of the buffers come from the record's
// fields.
constexpr uint32_t kShort = 32;  // characters of the short texts
constexpr uint32_t kLong = 64;   // comment and sub-folder name

// Gives the rectangle codec its byte view of the structure; the layout assertion above is what
// makes this cast usable.
uint8_t* blockOf(KS7_RECTANGLE& r) { return reinterpret_cast<uint8_t*>(&r); }
const uint8_t* blockOf(const KS7_RECTANGLE& r) { return reinterpret_cast<const uint8_t*>(&r); }

// The project name of the storage's open database: the key of the entry's lookup.
void putDatabaseName(KS7StorageC& storage, KS7_JOB& record) {
    // A storage without a database name yields an empty key instead of passing null to the copy.
    const char* name = storage.getDatabaseName();
    KS7_CopyBounded(record.baseName, sizeof record.baseName, name ? name : "");
}

}  // namespace

// Turns the job into its entry in two stages, texts into local buffers and then the record itself.
// It does not fill baseName: that comes from the storage, and update adds it afterwards.
void RowT::writeRecord(KS7StorageC&, JobC& job, KS7_JOB& record) {
    // Every text first: one that does not fit leaves the record and the store untouched.
    char name[sizeof record.name] = {};
    // Each buffer is as large as its record field and zeroed, so the later memcpy fills the field
    // completely, including the bytes after a short text.
    char comment[sizeof record.comment] = {};
    char creator[sizeof record.creator] = {};
    char fieldParty[sizeof record.fieldParty] = {};
    char client[sizeof record.client] = {};
    char street[sizeof record.street] = {};
    char mapReference[sizeof record.mapReference] = {};
    char codelist[sizeof record.codeListName] = {};
    char subFolder[sizeof record.subFolderName] = {};
    codec::putWText(name, job.getName(), kShort, kName);
    codec::putWText(comment, job.getComment(), kLong, kComment);
    codec::putWText(creator, job.getCreator(), kShort, kCreator);
    codec::putWText(fieldParty, job.getFieldParty(), kShort, kFieldParty);
    codec::putWText(client, job.getClient(), kShort, kClient);
    codec::putWText(street, job.getStreet(), kShort, kStreet);
    codec::putWText(mapReference, job.getMapReference(), kShort, kMapReference);
    codec::putWText(codelist, job.getCodelistName(), kShort, kCodelist);
    codec::putWText(subFolder, job.getLastString(), kLong, kLastString);

    // Must precede all assignments. Fields that are not set below keep the value this call gives
    // them.
    KS7_ClearJob(&record);
    codec::putInt(record.id, job.peekOid().getKey());
    // The attribute numbers do not follow the field letters: A, B and C hold attributes 11, 8 and
    // 9. readRecord has to keep the same pairing when it passes them on.
    codec::putInt(record.attrA, job.getNumericAttribute11());
    codec::putInt(record.attrB, job.getNumericAttribute8());
    codec::putInt(record.attrC, job.getNumericAttribute9());
    std::memcpy(record.name, name, sizeof name);
    std::memcpy(record.comment, comment, sizeof comment);
    std::memcpy(record.creator, creator, sizeof creator);
    std::memcpy(record.fieldParty, fieldParty, sizeof fieldParty);
    std::memcpy(record.client, client, sizeof client);
    std::memcpy(record.street, street, sizeof street);
    std::memcpy(record.mapReference, mapReference, sizeof mapReference);
    // attrD (the job's transformation-set key) stays 0.
    record.attrE = static_cast<float>(job.getNumericAttribute1());
    record.attrF = job.getNumericAttribute2();
    codec::putInt(record.otsPointCount, job.getAveragingMode());
    codec::putInt(record.gpsPointCount, job.getPointKinds());
    // The order fixes the slots of attrG: attributes 5 and 6 go to 0 and 1, attributes 15 to 20 to
    // slots 2 to 7. They are narrowed to float, so 0.1 reads back as about 0.1000000015.
    const double floats[8] = {job.getNumericAttribute5(),  job.getNumericAttribute6(),  job.getNumericAttribute15(),
                              job.getNumericAttribute16(), job.getNumericAttribute17(), job.getNumericAttribute18(),
                              job.getNumericAttribute19(), job.getNumericAttribute20()};
    for (int i = 0; i < 8; ++i) record.attrG[i] = static_cast<float>(floats[i]);
    record.attrH = job.getNumericAttribute7();
    // Stored as an index; readRecord converts it back with sortOrderOfIndex, so the two codec
    // functions must stay inverse to each other.
    record.attrI = codec::selectIndex(job.getNumericAttribute14());
    std::memcpy(record.codeListName, codelist, sizeof codelist);
    record.attrJ = job.getDate();
    record.attrK = job.getNumericAttribute10();
    // The slot number is the rectangle's only identity in the record: slots 0, 1 and 2 are the
    // first, second and third rectangle, and readRecord passes them in that order.
    codec::writeRectangleBlock(blockOf(record.rects[0]), job.getFirstRectangle());
    codec::writeRectangleBlock(blockOf(record.rects[1]), job.getSecondRectangle());
    codec::writeRectangleBlock(blockOf(record.rects[2]), job.getThirdRectangle());
    // The two flags without getters are written as 0.
    record.subFolderFlag = job.getThirdFlag() ? 1 : 0;
    std::memcpy(record.subFolderName, subFolder, sizeof subFolder);
}

// Builds a new job, which the caller receives, from the record alone. The texts are decoded into
// locals first because the constructor is given pointers into them.
JobC* RowT::readRecord(KS7StorageC&, const KS7_JOB& record, const ObjectIdC& id) {
    const auto name = codec::getWText<kShort>(record.name, kName);
    const auto comment = codec::getWText<kLong>(record.comment, kComment);
    const auto creator = codec::getWText<kShort>(record.creator, kCreator);
    const auto fieldParty = codec::getWText<kShort>(record.fieldParty, kFieldParty);
    const auto client = codec::getWText<kShort>(record.client, kClient);
    const auto street = codec::getWText<kShort>(record.street, kStreet);
    const auto mapReference = codec::getWText<kShort>(record.mapReference, kMapReference);
    const auto codelist = codec::getWText<kShort>(record.codeListName, kCodelist);
    const auto subFolder = codec::getWText<kLong>(record.subFolderName, kLastString);
    // Slots 0 and 1 are passed well before slots 2 to 7, matching the split in writeRecord between
    // attributes 5 and 6 and attributes 15 to 20.
    const float* g = record.attrG;
    // The literal 0.0 has no record field behind it; find sets numeric attribute 4 once the job
    // exists. Many neighbouring arguments are plain numbers, so the compiler would not notice two
    // of them being swapped.
    return new JobC(id, name.c_str(), creator.c_str(), fieldParty.c_str(), client.c_str(), street.c_str(),
                    mapReference.c_str(), comment.c_str(), record.attrE, record.attrF, record.attrJ, 0.0, g[0], g[1],
                    record.attrH, record.attrB, record.attrC, record.attrK, record.attrA, record.otsPointCount,
                    record.gpsPointCount, codec::sortOrderOfIndex(record.attrI), g[2], g[3], g[4], g[5], g[6], g[7],
                    codelist.c_str(), codec::readRectangleBlock(blockOf(record.rects[0])),
                    codec::readRectangleBlock(blockOf(record.rects[1])),
                    codec::readRectangleBlock(blockOf(record.rects[2])), record.formatDiffers != 0,
                    record.versionDiffers != 0, record.subFolderFlag != 0, subFolder.c_str());
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

// Takes the record from the cache if it is there and otherwise from the store, then both paths
// share the decoding and the time stamp. A failed store read raises an error carrying the id, so
// no null job is returned for it.
d_ObjectC* RowT::find(KS7StorageC& storage, const ObjectIdC& id) {
    KS7_JOB record;
    KS7_ClearJob(&record);
    const KS7StorageCacheEntryC* cached = storage.getCache().find(id);
    // Needed on the cached path too, because the time stamp below is asked for with the storage's
    // project handle.
    storage.selectWorkDatabase();
    if (cached) {
        // Has to precede the copy, whose length is fixed: it would read past the end of a shorter
        // entry.
        if (cached->getSize() != KS7_JOB_PUBLIC_SIZE) MapperCheckerC::refuseCachedSize(id, SOURCE, __LINE__);
        std::memcpy(static_cast<void*>(&record), cached->getData(), KS7_JOB_PUBLIC_SIZE);
    } else {
        // The id goes in as well, but the entry is looked up by the database name set next.
        codec::putInt(record.id, id.getKey());
        putDatabaseName(storage, record);
        const uint32_t rc = KS7_ReadJob(&record, 1, 1);
        if (rc != 0)
            KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc), "KS7_Find()", 30002, SOURCE, __LINE__, id);
    }
    JobC* job = nullptr;
    try {
        job = readRecord(storage, record, id);
    } catch (const DbErrorC& e) {
        throw DbErrorC(e);
    }
    double changed = 0;
    // Asked on each find, also for a cached record, so the job gets the project's present time and
    // not one from when the record was cached. A non-zero code is no error here: the job is
    // returned without this attribute being set.
    if (KS7_GetProjectTimeStamp(static_cast<uint16_t>(storage.getProjectHandle()), &changed) == 0)
        job->setNumericAttribute4(changed);
    return job;
}

// Replaces the whole entry with one built from the job; nothing of the stored entry is read first,
// so fields that writeRecord leaves cleared are passed on that way.
void RowT::update(KS7StorageC& storage, JobC& job) {
    KS7_JOB record;
    // Goes first for two reasons: a text that does not fit ends the update before the store is
    // called, and its KS7_ClearJob would undo a base name that was already set.
    writeRecord(storage, job, record);
    // The entry is found and its files named by the project name: the database's own, so
    // that the update never moves the project to another base name.
    putDatabaseName(storage, record);
    storage.selectWorkDatabase();
    // A failure is raised with the job's own id and 40002, where find uses 30002.
    const uint16_t rc = KS7_UpdateJob(&record);
    if (rc != 0) KS7ReturnCodeTextC::throwError(rc, "KS7_Update()", 40002, SOURCE, __LINE__, job.peekOid());
}

// Never reached: the frame answers 20001 for a row without keys.
void RowT::add(KS7StorageC&, JobC&) { raiseError(20001, "", "", SOURCE, __LINE__); }
void RowT::delByKey(KS7StorageC&, const ObjectIdC&) { raiseError(20001, "", "", SOURCE, __LINE__); }

}  // namespace ODM
