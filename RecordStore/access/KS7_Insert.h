// Record store, record layer: primary-key reservation, the validators of callers' record
// structures, the transaction hooks, the common write worker, the reference check and the
// insert family.
//
// Every per-type difference comes from a table: the reservation's table, the validator's
// checks, the insert's version, uniqueness, block and count columns and the references
// a record must name.
#pragma once

#include "access/KS7_Access.h"
#include "access/KS7_Find.h"
#include "access/KS7_FindByName.h"
#include "project/KS7_Commit.h"
#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_Feature.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Primary keys. The reserved key is written into the structure's first member (u32).
// 0; 3367 no more keys (the member holds the refused number); 3353 a type without keys;
// the selection's failure; the table's opening or creation failure; a negative
// table-layer status when no number could be taken (nothing is handed out then).
int32_t KS7_ReserveKey(uint16_t handle, int32_t type, void* record);
// count consecutive keys of a type of the project's tables in one reservation: *first the
// first, the rest following it, as count reservations in a row would give them. 0; 3353
// for the types reserved one at a time (a technical point, the code-list and coordinate-
// system types) and those without keys; 3367 when the run would reach the last key
// (nothing is taken: single reservations tell which key is refused); the selection's,
// the table's or the counter's failure (nothing is handed out).
int32_t KS7_ReserveKeys(uint16_t handle, int32_t type, uint32_t count, uint32_t* first);

// The reservation of each type: X(name, type, structure); the types with reads here and
// these.
#define KS7_PRIMARY_KEY_OPERATIONS(X)                           \
    KS7_READ_OPERATIONS(X)                                      \
    X(AbstractPoint, 6, KS7_ABSTRACTPOINT)                      \
    X(TechPoint, 7, KS7_TECHPOINT)                              \
    X(Point, 28, KS7_POINTCOMBI)                                \
    X(Feature, 9, KS7_FEATURE)                                  \
    KS7_CODELIST_FINDS(X)                                       \
    KS7_COORDSYS_FINDS(X)
#define KS7_X_DECLARE_KEY(Name, type, Struct)                                   \
    inline int32_t KS7_GetPrimaryKey##Name(uint16_t handle, Struct* record) {   \
        return KS7_ReserveKey(handle, type, record);                            \
    }
KS7_PRIMARY_KEY_OPERATIONS(KS7_X_DECLARE_KEY)
#undef KS7_X_DECLARE_KEY

// The transaction hooks (KS7_OnStartTransaction ...) are the project layer's:
// project/KS7_Commit.h.

// The stored version of a project's files of a kind (1, 5, 6 the project; 8 the work
// database): 0, 3346, 3353 or the selection's failure.
uint16_t KS7_GetStoredVersion(uint16_t handle, uint32_t kind, uint8_t* version40);

// ---------------------------------------------------------------------------------------
// Validators: 0 or 3334 (3351 for a null structure). A string member passes only when its
// NUL lies inside the member's array; the structure is never changed.
uint16_t KS7_ValidateRecord(int32_t type, const void* record);
// For kind 3 or 4 a value of 0 answers 3334, otherwise 0.
uint16_t KS7_CheckKindValue(uint8_t value, uint8_t kind);

#define KS7_VALIDATORS(X)                                         \
    X(Feature, 9, KS7_FEATURE)                                    \
    X(FeatureResult, 12, KS7_FEATURERESULT)                       \
    X(CodeGroup, 14, KS7_CODEGROUP)                               \
    X(CodeDescriptor, 15, KS7_CODEDESCRIPTOR)                     \
    X(CodeAttributeDescriptor, 17, KS7_CODEATTRIBUTEDESCRIPTOR)   \
    X(TransformationSet, 20, KS7_TRANSFORMATIONSET)               \
    X(Transformation, 21, KS7_TRANSFORMATION)                     \
    X(Projection, 22, KS7_PROJECTION)                             \
    X(Ellipsoid, 23, KS7_ELLIPSOID)                               \
    X(GeoidModel, 32, KS7_GEOIDMODEL)                             \
    X(FreeCode, 33, KS7_FREECODE)                                 \
    X(ControlPointPair, 36, KS7_CONTROLPOINTPAIR)                 \
    X(LGRMModel, 40, KS7_LGRMMODEL)                               \
    X(PointResult, 41, KS7_POINTRESULT)                           \
    X(Application, 42, KS7_APPLICATION)                           \
    X(Vector, 43, KS7_VECTOR)                                     \
    X(OTSCorrection, 44, KS7_OTSCORRECTION)                       \
    X(InstrumentInfo, 45, KS7_INSTRUMENTINFO)                     \
    X(OTSInstrumentSetup, 46, KS7_OTSINSTRUMENTSETUP)             \
    X(OTSCalibration, 47, KS7_OTSCALIBRATION)                     \
    X(OTSMeasurement, 48, KS7_OTSMEASUREMENT)                     \
    X(CodeInstance, 49, KS7_CODEINSTANCE)                         \
    X(GpsReferenceStation, 54, KS7_GPSREFERENCESTATION)           \
    X(JobAttachment, 55, KS7_JOBATTACHMENT)                       \
    X(ImgPanorama, 60, KS7_IMGPANORAMA)                           \
    X(ImgImage, 64, KS7_IMGIMAGE)                                 \
    X(Scan, 67, KS7_SCAN)                                         \
    X(ScanDefinition, 68, KS7_SCANDEFINITION)
#define KS7_X_DECLARE_VALIDATE(Name, type, Struct) \
    inline uint16_t KS7_Validate##Name(const Struct* record) { return KS7_ValidateRecord(type, record); }
KS7_VALIDATORS(KS7_X_DECLARE_VALIDATE)
#undef KS7_X_DECLARE_VALIDATE

// ---------------------------------------------------------------------------------------
// Writes.

// The common write worker: inserts the record of list into table n of the current context.
// 0; 3335, 3348 (disk full), 3354 (no memory), 3340 (a unique value exists), another
// negative table-layer status, or the opening's failure. In project mode 5 a record of
// table 1 whose point-id entry cannot be written is removed again: a failed insert leaves
// nothing behind. Success stamps the project entry (time never going back, flag 1).
int32_t KS7_InsertRecord(int32_t table, KS7_FIELD* list);
// Adds or removes the point-id entry (key 5 of table 1, which the table layer does not
// keep) of record recNo: as a plain entry when the list's first field allows duplicates.
int32_t KS7_PointIdEntry(KS7_TABLE* t, const char* text, int32_t recNo, bool add, const KS7_FIELD* list);
// Takes the record lock of the current record when the table was opened for sharing
// ('S'): 0, or 3344 when the lock is refused; *locked tells whether one was taken.
int32_t KS7_LockForWrite(KS7_TABLE* t, bool* locked);
// The table-layer status of a write as a record-layer answer.
int32_t KS7_MapWriteStatus(int32_t status);

// 0 when every record the structure names exists with the right kind; 3347 when one is
// missing; 5 for a type of 1..80 without rules here; 3353 for other codes. Mode 1 makes
// the technical point's abstract point compulsory.
uint16_t KS7_CheckReferences(int32_t type, const void* record, uint8_t mode);

// The insert of one type (record: the type's caller structure). 0; 3334 invalid data or a
// key out of range; 3340 key or unique value taken; 3350 a referred record is missing; the
// selection's, table's and write worker's failures; the table info's failure after the
// record was written. 5 for a type without an insert here.
int32_t KS7_AddRecord(int32_t type, uint16_t handle, void* record);

// 0 when an attribute descriptor of the structure's code descriptor carries its name,
// 3347 otherwise; the code-list selection's failure.
int32_t KS7_FindCodeAttributeDescriptorByName(uint16_t handle, const KS7_CODEATTRIBUTEDESCRIPTOR* record);

// Stores a project information record (type 5) in table 0 with both counts 0; the
// structure's key takes the record number. 0; 3340 a name already stored; 3334 a record
// number beyond the 16-bit key (the record is removed again); the selection's, table's and
// write worker's failures.
int32_t KS7_AddProjectInfo(uint16_t handle, KS7_PROJECTINFO* record);

// The name-keyed types (code list, coordinate systems), and the inserts here: those and
// every type with a read here.
#define KS7_NAMED_OPERATIONS(X)                     \
    X(CodeGroup, 14, KS7_CODEGROUP)                 \
    X(CodeDescriptor, 15, KS7_CODEDESCRIPTOR)       \
    X(CodeAttributeDescriptor, 17, KS7_CODEATTRIBUTEDESCRIPTOR) \
    X(TransformationSet, 20, KS7_TRANSFORMATIONSET) \
    X(Transformation, 21, KS7_TRANSFORMATION)       \
    X(Projection, 22, KS7_PROJECTION)               \
    X(Ellipsoid, 23, KS7_ELLIPSOID)                 \
    X(ControlPointPair, 36, KS7_CONTROLPOINTPAIR)   \
    X(GeoidModel, 32, KS7_GEOIDMODEL)               \
    X(LGRMModel, 40, KS7_LGRMMODEL)
#define KS7_INSERT_OPERATIONS(X) \
    KS7_NAMED_OPERATIONS(X)      \
    KS7_READ_OPERATIONS(X)
#define KS7_X_DECLARE_ADD(Name, type, Struct) \
    inline int32_t KS7_Add##Name(uint16_t handle, Struct* record) { return KS7_AddRecord(type, handle, record); }
KS7_INSERT_OPERATIONS(KS7_X_DECLARE_ADD)
#undef KS7_X_DECLARE_ADD

// The insert table's facts the updates share: whether the type stores the caller's blocks
// (false for a type without an insert here), and the vector-id rule (0 free, 3340 another
// record than `self` holds the id).
bool KS7_StoresCallerBlocks(int32_t type);
// Whether the type's insert is built from the member table here (its update and delete
// follow the same rows).
bool KS7_HasInsertRow(int32_t type);
int32_t KS7_VectorIdTaken(KS7_TABLE* t, const KS7_VECTOR* v, uint32_t self);
// 0 when another record (another record number than the structure's key) of the type has
// the same linking values: feature relations (11) per pair of features, code instances (49)
// per parent kind, parent and code descriptor, code attribute instances (50) per code
// instance and attribute descriptor. 3347 none; 3353 another type.
int32_t KS7_FindDuplicateLink(int32_t type, const void* record);
// The uniqueness rule of the type's row (vector id, link): 3340 when another record than
// `self` holds the value, else 0. The link rule compares record numbers with the
// structure's key.
int32_t KS7_UniqueValueTaken(int32_t type, KS7_TABLE* t, const void* record, uint32_t self);
// Stamps the project entry after a successful write (time never going back, flag 1).
void KS7_StampProjectEntry();

// The references of the reference check that can name a record of `target`: the referring
// type, the u32 member and, for references chosen by an owner kind, the kind byte's offset
// and the kind that names `target` (kindOffset SIZE_MAX: none). The count written.
struct KS7_REFERRER {
    uint8_t type;
    size_t offset;
    size_t kindOffset;
    uint8_t kind;
    uint8_t width;   // bytes of the member: 4, or 2 for a u16 key
};
int32_t KS7_ReferrersOf(int32_t target, KS7_REFERRER* out, int32_t max);
// A name-keyed type's facts for its delete and update: code list or coordinate systems,
// the table-info count slot and the caller structure's size. False for other types.
struct KS7_NAMEDTYPE {
    bool codeList;
    int8_t count;
    size_t size;
};
bool KS7_NamedType(int32_t type, KS7_NAMEDTYPE* out);
// The update of a name-keyed type: the insert's checks with the record itself passing its
// own name and key, then a rewrite. 0; 3334; 3340; 3347 (coordinate systems: the find's
// answer); 3350; the write's failure.
int32_t KS7_UpdateNamed(int32_t type, uint16_t handle, void* record);
// The table-info count slot of a type with an insert here, -1 none.
int32_t KS7_CountSlotOfType(int32_t type);

// The project entry's time stamp (the time of the last write): 0 or the selection's failure.
uint16_t KS7_GetProjectTimeStamp(uint16_t handle, double* out);
// The current local time as a date double (tm: filled when given).
double KS7_Now(struct tm* tm);
