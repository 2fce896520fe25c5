// The job wrapper's table: the 39 attributes of the job as the API names them, mapped onto the
// object layer's accessors where the names differ (job type and subtype are numeric attributes
// 8 and 9, the code sort kind 14, the averaging points the point kinds, rectangles 1 to 3 the
// first to third, the extra text the last string). Date and numeric attribute 4 are marked by
// the wrapper: the object layer stores them unmarked for the storage's loading.
#pragma once

#include "ODM_DbAccessorKinds.h"
#include "ODM_Job.h"
#include "SDI_Position.h"

namespace ODM {
class DbDatabaseC;
class DbJobImportMementoC;
class DbApplicationFilterListC;
class DbTechnicalPointFilterListC;
class DbCodeDescriptorFilterListC;
class DbTransformationSetRefC;
}  // namespace ODM

#define ODM_DB_JOB_ACCESSORS(A)                              \
    A(WTEXT, , Name, Name)                                   \
    A(WTEXT, , Creator, Creator)                             \
    A(WTEXT, , FieldParty, FieldParty)                       \
    A(WTEXT, , Client, Client)                               \
    A(WTEXT, , Street, Street)                               \
    A(WTEXT, , MapReference, MapReference)                   \
    A(WTEXT, , Comment, Comment)                             \
    A(F32, , NumericAttribute1, NumericAttribute1)           \
    A(VAL, uint8_t, NumericAttribute2, NumericAttribute2)    \
    A(MARKED, double, Date, Date)                            \
    A(MARKED, double, NumericAttribute4, NumericAttribute4)  \
    A(F32, , NumericAttribute5, NumericAttribute5)           \
    A(F32, , NumericAttribute6, NumericAttribute6)           \
    A(VAL, double, NumericAttribute7, NumericAttribute7)     \
    A(VAL, uint32_t, JobType, NumericAttribute8)             \
    A(VAL, uint32_t, JobSubType, NumericAttribute9)          \
    A(VAL, uint32_t, NumericAttribute10, NumericAttribute10) \
    A(MASK16, uint32_t, NumericAttribute11, NumericAttribute11) \
    A(VAL, uint32_t, AveragingMode, AveragingMode)           \
    A(MASK8, uint32_t, AveragingPoints, PointKinds)          \
    A(VAL, uint32_t, CodeSortKind, NumericAttribute14)       \
    A(F32, , NumericAttribute15, NumericAttribute15)         \
    A(F32, , NumericAttribute16, NumericAttribute16)         \
    A(F32, , NumericAttribute17, NumericAttribute17)         \
    A(F32, , NumericAttribute18, NumericAttribute18)         \
    A(F32, , NumericAttribute19, NumericAttribute19)         \
    A(F32, , NumericAttribute20, NumericAttribute20)         \
    A(WTEXT, , CodelistName, CodelistName)                   \
    A(SDI, RectangleC, Rectangle1, FirstRectangle)           \
    A(SDI, RectangleC, Rectangle2, SecondRectangle)          \
    A(SDI, RectangleC, Rectangle3, ThirdRectangle)           \
    A(GET, , Flag1, FirstFlag)                               \
    A(GET, , Flag2, SecondFlag)                              \
    A(GET, , Flag3, ThirdFlag)                               \
    A(GET, , ExtraText, LastString)

// Kinds 0 to 3: the folder name, filled on first request; other kinds an empty text. The size
// of the job's database: 0 for a job without a database handle, 20039 when the database is
// closed or gone.
#define ODM_DB_JOB_EXTRA                                                                  \
    const char16_t* getAttachmentFolderName(uint32_t kind) const {                        \
        return GetImpl()->getAttachmentFolderName(kind);                                  \
    }                                                                                     \
    uint32_t getDatabaseSize() const { return GetImpl()->getSize(); }                     \
    /* Job import, one job's objects copied into another; both clear the memento. Each */ \
    /* import runs its own transactions (20048 inside one); a null filter takes all and */ \
    /* a non-zero option (code import with the objects) raises 20001. */                  \
    static void startImport(DbJobImportMementoC& memento);                                \
    static void finishImport(DbJobImportMementoC& memento);                               \
    static uint32_t importApplications(DbDatabaseC& source, DbDatabaseC& target,          \
                                       DbJobImportMementoC& memento,                      \
                                       DbApplicationFilterListC* filter, uint32_t options); \
    static uint32_t importPoints(DbDatabaseC& source, DbDatabaseC& target,                \
                                 DbJobImportMementoC& memento,                            \
                                 DbTechnicalPointFilterListC* filter, uint32_t options);  \
    /* copied / matched: code descriptors copied / taken from the target (may be null). */ \
    static uint32_t importCodes(DbDatabaseC& source, DbDatabaseC& target,                 \
                                DbJobImportMementoC& memento, uint32_t* copied,           \
                                uint32_t* matched, DbCodeDescriptorFilterListC* filter);  \
    static uint32_t importTransformationSet(const DbTransformationSetRefC& set,           \
                                            DbDatabaseC& target,                          \
                                            DbJobImportMementoC& memento);
