// Record store, record layer: keyed lookup, variable-length members, restoring a read
// position and the sequential reads, over the project contexts and the formats.
//
// Every per-type difference comes from one table (KS7_AccessType): the record buffer and
// its list, the caller's structure, the table and tag, the lookup's read kind, the members
// a read hands out and the types whose position blocks a read writes.
#pragma once

#include "project/KS7_Context.h"
#include "records/KS7_CodeRecords.h"
#include "records/KS7_Formats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------------------
// The access table.
enum class KS7_LOOKUP : uint8_t {
    NONE,           // the type has no lookup by key here
    FIELDS,         // fixed fields through the type's list
    MEMBERS,        // the member load without members
    WITH_MEMBERS,   // the member load with members
    POINT,          // the point record (type 28's buffer), flag-word check
};

struct KS7_ACCESSTYPE {
    uint8_t type;
    KS7_LOOKUP lookup;
    bool lookupTag;       // the lookup requires the type's tag
    bool readMembers;     // reads and finds hand the members to the caller
    bool registers;       // reads register the type's version row
    // The record buffer of the type in a context, its rows and the caller's structure.
    const KS7_FORMATROW* rows;
    int32_t n;
    void* (*buffer)(KS7_PROJECT* ctx);
    size_t callerSize;    // bytes of the buffer that the caller's structure covers
    void (*toCaller)(const void* buffer, void* record);
    void (*fromCaller)(const void* record, void* buffer);
    void (*setKey)(void* buffer, uint32_t key);
    uint32_t (*getKey)(const void* record);
};

// The row of a type, or nullptr when the type has no format here.
const KS7_ACCESSTYPE* KS7_AccessType(int32_t type);
// Table number of the type in the current context (KS7_NO_TABLE without one).
int32_t KS7_TableOfTypeInContext(int32_t type);
// The table handle of the type in the current context (nullptr without one).
KS7_TABLE* KS7_TableOfTypeHandle(int32_t type);

// ---------------------------------------------------------------------------------------
// Variable-length members.

// Loads the current record of the type's table into its record buffer; members that reach
// callers are allocated (malloc, exact length) when loadMembers is 1. 0, 3334, 3346, 3353,
// 3354 (allocation failed: no member is left set).
uint16_t KS7_LoadRecordBuffer(void* record, int32_t type, uint16_t loadMembers);
// The two halves of that load. The first decodes the fields and leaves the members out
// (their pointers cleared); lengths (room for KS7_MEMBER_ROWS_MAX, may be null) gets the
// stored length of each member row in row order. The second then allocates and decodes the
// members that reach callers of the same record alone, from those lengths.
constexpr size_t KS7_MEMBER_ROWS_MAX = 4;
constexpr int32_t KS7_FIELDS_MAX = 64;   // the most fields of a record format here
uint16_t KS7_LoadRecordFields(int32_t type, uint16_t* lengths);
uint16_t KS7_LoadRecordMembers(int32_t type, const uint16_t* lengths);
// For a record of the type whose fields a load decoded before and whose buffer the caller
// put back (a load kept): KS7_TblEntryKeyHeld of the type's list. 0, or 3334 (the record
// does not hold the key of the index entry the table stands on).
uint16_t KS7_KeptRecordHoldsEntryKey(int32_t type);
// The member rows of a type's load laid out for the load's tail, which a run of loads takes at
// every record: where each member's pointer and length lie in the buffer, and its descriptor
// in the type's list.
struct KS7_MEMBERSLOTS {
    struct MemberT {
        uint32_t pointer, length;
        KS7_FIELD* field;
    };
    MemberT at[KS7_MEMBER_ROWS_MAX];
    size_t count = 0;
    // The members' descriptors cleared (no value, no length), as a load starts them.
    void Clear() const {
        for (size_t k = 0; k < count; ++k) {
            at[k].field->value = nullptr;
            at[k].field->length = 0;
        }
    }
};
// KS7_LoadRecordFields of one type again and again, of the records a walk puts the type's
// table on in turn (a run of reads) while no other process writes the table and nothing
// between the loads changes the type's list: the load is set up for its context and the
// list checked once, at the first load. A type whose load looks its table or list up anew
// each time (a coordinate system, a code list) is loaded as KS7_LoadRecordFields loads it.
// inRead: the loads run within the caller's read bracket of the table (KS7_TblBeginStepReads),
// as nested reads of it where no other process writes it.
class KS7_FieldLoadsC {
public:
    explicit KS7_FieldLoadsC(int32_t type, bool inRead = false) : type_(type), inRead_(inRead) {}
    KS7_FieldLoadsC(const KS7_FieldLoadsC&) = delete;
    KS7_FieldLoadsC& operator=(const KS7_FieldLoadsC&) = delete;
    // As KS7_LoadRecordFields(type, lengths).
    uint16_t Load(uint16_t* lengths);

private:
    int32_t type_;
    bool inRead_;
    const KS7_PROJECT* context_ = nullptr;   // the context the load was set up for (none yet)
    const KS7_ACCESSTYPE* a_ = nullptr;
    KS7_TABLE* t_ = nullptr;
    KS7_FIELD* list_ = nullptr;
    KS7_MEMBERSLOTS slots_;                            // the member rows laid out (set up with the load)
    void* buf_ = nullptr;
    const KS7_DECODEPLAN* plan_ = nullptr;
    KS7_VIEWEDSTEPS checked_;
};
// A step of the type's table along key (mode as for KS7_TblStep) and KS7_LoadRecordFields of
// the record it delivers, in one read of the table (for a type without a tag, whose steps
// skip no records): *stepped tells whether the step delivered one; the status is then the
// load's. entryKey (256 bytes, may be null): gets the key of the entry the step delivered.
uint16_t KS7_StepAndLoadRecordFields(int32_t type, int32_t key, int32_t mode, uint16_t* lengths, bool* stepped,
                                     uint8_t* entryKey = nullptr);
// What a run of loads (KS7_StepAndLoadRecordRun) does with each record it loads.
class KS7_RecordRunI {
public:
    // Takes the record just loaded into the type's buffer (lengths: the stored lengths of its
    // members, not loaded): whether the run goes on.
    virtual bool Take(const uint16_t* lengths) = 0;
    // Where the next step puts the key of the entry it delivers (256 bytes), or null.
    virtual uint8_t* EntryKey() = 0;
    // The run ended at a record that stepped but did not load: what its load answered.
    virtual void Stopped(uint16_t status) = 0;

protected:
    ~KS7_RecordRunI() = default;
};
// KS7_StepAndLoadRecordFields again and again, in one read bracket of the type's table and
// with the type's load set up once, each record loaded handed to run.Take, until Take ends
// the run or a step or a load fails (which the run does not answer for; a failed load is
// told to run.Stopped). 0; 3353 for a type
// without a load and 3346 when the bracket could not be opened (nothing read); 3334 when it
// did not close cleanly, and what was taken must be dropped.
uint16_t KS7_StepAndLoadRecordRun(int32_t type, int32_t key, int32_t mode, KS7_RecordRunI& run);
// Releases the members of a caller's structure of the type (one of the family
// KS7_FreeBlob<E>); record may be the context's own buffer. 0 or 3334; the selection's
// result when handle selects no project.
uint16_t KS7_FreeBlobOfType(uint16_t handle, int32_t type, void* record);
// The release chosen by type, with or without the project selection.
int32_t KS7_ReleaseMembersOfType(uint16_t handle, int32_t type, void* record, uint16_t noSelect);

uint16_t KS7_FreeBlobTechPoint(uint16_t handle, KS7_TECHPOINT* record);
uint16_t KS7_FreeBlobPointCombi(uint16_t handle, KS7_POINTCOMBI* record);
uint16_t KS7_FreeBlobFeatureResult(uint16_t handle, KS7_FEATURERESULT* record);
uint16_t KS7_FreeBlobFeatureRelation(uint16_t handle, KS7_FEATURERELATION* record);
uint16_t KS7_FreeBlobCodeAttributeInstance(uint16_t handle, KS7_CODEATTRIBUTEINSTANCE* record);
uint16_t KS7_FreeBlobPointResult(uint16_t handle, KS7_POINTRESULT* record);
uint16_t KS7_FreeBlobApplication(uint16_t handle, KS7_APPLICATION* record);
uint16_t KS7_FreeBlobOTSCalibration(uint16_t handle, KS7_OTSCALIBRATION* record);
uint16_t KS7_FreeBlobOTSMeasurement(uint16_t handle, KS7_OTSMEASUREMENT* record);
uint16_t KS7_FreeBlobJobAttachment(uint16_t handle, KS7_JOBATTACHMENT* record);
uint16_t KS7_FreeBlobRoadSuperElevation(uint16_t handle, KS7_ROADSUPERELEVATION* record);
uint16_t KS7_FreeBlobRoadPathStation(uint16_t handle, KS7_ROADPATHSTATION* record);
uint16_t KS7_FreeBlobImgCameraCalibration(uint16_t handle, KS7_IMGCAMERACALIBRATION* record);
uint16_t KS7_FreeBlobImgImage(uint16_t handle, KS7_IMGIMAGE* record);
uint16_t KS7_FreeBlobScan(uint16_t handle, KS7_SCAN* record);
uint16_t KS7_FreeBlobScanDefinition(uint16_t handle, KS7_SCANDEFINITION* record);

// ---------------------------------------------------------------------------------------
// Lookup by primary key (on the current context). 0; 3347 not found or another type's
// record; 3346/3334 from the member load; 3353 for types 0 and above 80, 5 for 1 and 69..80.
uint16_t KS7_FindByKey(uint32_t type, const uint32_t* key);
// The same of a type whose lookup is the point record (3353 for another), with the stored
// length of each member row of the record found in lengths (room for KS7_MEMBER_ROWS_MAX),
// as KS7_LoadRecordFields gives them.
uint16_t KS7_FindPointByKey(uint32_t type, const uint32_t* key, uint16_t* lengths);

// ---------------------------------------------------------------------------------------
// Position blocks and restore.

// Puts the table's cursor of the record-number index on recNo and makes it the current
// record: 0, or -1 when there is no such record.
int32_t KS7_PutOnRecord(KS7_TABLE* t, int32_t recNo);
// Puts the cursor of index keyNo on the entry of key value `key` and record recNo (one
// descent) and makes it the current record: 0, or -1 when there is no such entry.
int32_t KS7_PutOnEntry(KS7_TABLE* t, int32_t keyNo, const void* key, int32_t recNo);
// Makes the entry that the cursor of index keyNo stands on the current one again, when it
// is the entry of record recNo: checked against its leaf, without a descent while the leaf
// is unchanged. 0, or -1 when the cursor stands elsewhere or the entry is gone.
int32_t KS7_PutOnCursor(KS7_TABLE* t, int32_t keyNo, int32_t recNo);
// The position block a type uses (shared blocks: points 28, coordinate systems 40, code
// list 14, code instances 49, road 52).
KS7_POSITIONBLOCK& KS7_PositionBlockOf(KS7_PROJECT* ctx, int32_t type);
// Writes record and key number into the blocks of every type of the type's table and sets
// their read keys to keyNo; withKey also copies the type's key value into them.
void KS7_ShareTablePosition(KS7_PROJECT* ctx, int32_t type, uint32_t recNo, uint16_t keyNo,
                            bool withKey, bool setReadKeys);
// 0 current or restored; 3347 a key the type does not feed; 3334 the record is gone; a
// load failure; 3353 a type without a format here.
uint32_t KS7_RestorePosition(uint32_t type, const void* record, const KS7_POSITION* pos);

// ---------------------------------------------------------------------------------------
// Sequential reads (mode 0 again, 1 next, 2 previous, 3 first, 4 last).
uint16_t KS7_StepRecordOfType(KS7_TABLE* t, int32_t mode, int32_t type);
// Puts the current entry of key back into the table's key buffer (the tag test of a shared
// table reads the record through the record-number index, which leaves its empty key there).
void KS7_RefreshKeyBuffer(KS7_TABLE* t, uint32_t key);
uint16_t KS7_SkipForeignRecords(KS7_TABLE* t, int32_t type, int32_t mode);
// Whether the current record of the type's table, of another kind than the type's (its kind
// as the last KS7_TblRefreshCurrent read it), fails to hold the key of the index entry that
// reached it (KS7_TblImageHoldsEntryKey by the list of the type of its kind): damage, which
// the table counts. A step or find that passes over the records of other kinds would
// otherwise take such an entry (a record-number byte changed) for another kind's.
bool KS7_ForeignRecordLacksEntryKey(KS7_TABLE* t, int32_t type);
// Whether an exact find of record recNo of type by its number, which did not reach a record of
// the type, met damage: a record there that fails its checks, has the type's kind after all,
// has a kind no type of the table has, or lacks an entry of its own kind's keys (a kind byte
// changed in its image); the table then counts the damage. False: no record has that number,
// or a sound record of another kind of the table has it.
bool KS7_NumberedMissIsDamage(KS7_TABLE* t, int32_t type, int32_t recNo);
uint16_t KS7_ReturnToRecord(KS7_TABLE* t, int32_t mode, int32_t type, int32_t recNo);

// The read of one type: record is the type's caller structure. Filter: none here (the
// filter tests join with their blocks); scanLimit is accepted and unused without filter.
uint32_t KS7_ReadRecord(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos,
                        uint32_t mode, uint32_t scanLimit);
uint16_t KS7_ReadProjectInfo(uint16_t handle, KS7_PROJECTINFO* record, uint32_t mode);
// What a read records once it delivered a record (record: the caller's structure): the
// type's position block (the mode as direction, record and key number, the record's key
// value; along key 9 the record number), the blocks and read keys of its table's types,
// and the caller's position.
void KS7_RecordReadPosition(int32_t type, const void* record, KS7_POSITION* pos, uint32_t mode, uint32_t recNo,
                            uint16_t keyNo);

// Named members of the family.
#define KS7_READ_OPERATIONS(X)                                \
    X(FeatureRelation, 11, KS7_FEATURERELATION)               \
    X(FeatureResult, 12, KS7_FEATURERESULT)                   \
    X(FreeCode, 33, KS7_FREECODE)                             \
    X(CodeInstance, 49, KS7_CODEINSTANCE)                     \
    X(CodeAttributeInstance, 50, KS7_CODEATTRIBUTEINSTANCE)   \
    X(PointResult, 41, KS7_POINTRESULT)                       \
    X(Application, 42, KS7_APPLICATION)                       \
    X(Vector, 43, KS7_VECTOR)                                 \
    X(OTSCorrection, 44, KS7_OTSCORRECTION)                   \
    X(InstrumentInfo, 45, KS7_INSTRUMENTINFO)                 \
    X(OTSInstrumentSetup, 46, KS7_OTSINSTRUMENTSETUP)         \
    X(OTSCalibration, 47, KS7_OTSCALIBRATION)                 \
    X(OTSMeasurement, 48, KS7_OTSMEASUREMENT)                 \
    X(RoadStationing, 52, KS7_ROADSTATIONING)                 \
    X(RoadStationEquation, 53, KS7_ROADSTATIONEQUATION)       \
    X(GpsReferenceStation, 54, KS7_GPSREFERENCESTATION)       \
    X(JobAttachment, 55, KS7_JOBATTACHMENT)                   \
    X(RoadSuperElevation, 56, KS7_ROADSUPERELEVATION)         \
    X(RoadPathStation, 57, KS7_ROADPATHSTATION)               \
    X(ImgPanorama, 60, KS7_IMGPANORAMA)                       \
    X(ImgChipWindow, 61, KS7_IMGCHIPWINDOW)                   \
    X(ImgInteriorOrientation, 62, KS7_IMGINTERIORORIENTATION) \
    X(ImgCameraCalibration, 63, KS7_IMGCAMERACALIBRATION)     \
    X(ImgImage, 64, KS7_IMGIMAGE)                             \
    X(ImgImageInstance, 65, KS7_IMGIMAGEINSTANCE)             \
    X(ImgPanoramaInstance, 66, KS7_IMGPANORAMAINSTANCE)       \
    X(Scan, 67, KS7_SCAN)                                     \
    X(ScanDefinition, 68, KS7_SCANDEFINITION)
#define KS7_X_DECLARE_READ(Name, type, Struct)                                          \
    inline uint32_t KS7_Read##Name(uint16_t handle, Struct* record, KS7_POSITION* pos,  \
                                   uint32_t mode, uint32_t scanLimit) {                 \
        return KS7_ReadRecord(type, handle, record, pos, mode, scanLimit);              \
    }
KS7_READ_OPERATIONS(KS7_X_DECLARE_READ)
#undef KS7_X_DECLARE_READ

// ---------------------------------------------------------------------------------------
// Id patterns: '*' any run, '?' one character, everything else itself (no escape).
// 0 match, 3347 no match, 3351 a null argument.
uint16_t KS7_MatchIdPattern(const char* pattern, const char* id);
