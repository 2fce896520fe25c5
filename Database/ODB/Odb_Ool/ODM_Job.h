// The job (class id 4): the descriptive texts, date, settings, rectangles and flags of a job
// database, and the names of its attachment folders. It holds no references and no generic
// result. The import operations live with the job import.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"
#include "ODM_Position.h"

namespace ODM {

// Rectangles compare by reference system and both corners.
bool attributeEqual(const RectangleC& a, const RectangleC& b);

// The attachment folder of each attachment type (the record store's table).
inline constexpr uint32_t ATTACHMENT_FOLDER_COUNT = 4;
inline constexpr const char* g_aAttachmentFolderNames[ATTACHMENT_FOLDER_COUNT] = {
    "Map files", "Images", "Scans", "Surfaces"};

#define ODM_JOB_ATTRS(A)                                                                              \
    A(WTEXTNE, 32, m_wstrName, Name, {}, ATTR, "MAX_JOB_NAME_SIZE", "m_wstrName")                     \
    A(WTEXT, 32, m_wstrCreator, Creator, {}, ATTR, "MAX_CREATOR_SIZE", "m_wstrCreator")               \
    A(WTEXT, 32, m_wstrFieldParty, FieldParty, {}, ATTR, "MAX_FIELD_PARTY_SIZE", "m_wstrFieldParty")  \
    A(WTEXT, 32, m_wstrClient, Client, {}, ATTR, "MAX_CLIENT_SIZE", "m_wstrClient")                   \
    A(WTEXT, 32, m_wstrStreet, Street, {}, ATTR, "MAX_STREET_SIZE", "m_wstrStreet")                   \
    A(WTEXT, 32, m_wstrMapReference, MapReference, {}, ATTR, "MAX_MAP_REFERENCE_SIZE",                \
      "m_wstrMapReference")                                                                           \
    A(WTEXT, 64, m_wstrComment, Comment, {}, ATTR, "MAX_COMMENT_SIZE", "m_wstrComment")               \
    A(F32, float, m_fNumericAttribute1, NumericAttribute1, 0.0f, NONE, "", "")                        \
    A(VAL, uint8_t, m_ucNumericAttribute2, NumericAttribute2, 0, NONE, "", "")                        \
    A(VALNM, double, m_dDate, Date, 0.0, NONE, "", "")                                                \
    A(VALNM, double, m_dNumericAttribute4, NumericAttribute4, 0.0, NONE, "", "")                      \
    A(F32, float, m_fNumericAttribute5, NumericAttribute5, 0.05f, NONE, "", "")                       \
    A(F32, float, m_fNumericAttribute6, NumericAttribute6, 0.05f, NONE, "", "")                       \
    A(VAL, double, m_dNumericAttribute7, NumericAttribute7, 0.0, NONE, "", "")                        \
    A(VAL, uint32_t, m_ulNumericAttribute8, NumericAttribute8, 0, NONE, "", "")                       \
    A(VAL, uint32_t, m_ulNumericAttribute9, NumericAttribute9, 0, NONE, "", "")                       \
    A(VAL, uint32_t, m_ulNumericAttribute10, NumericAttribute10, 0, NONE, "", "")                     \
    A(FLAGS, uint32_t, m_ulNumericAttribute11, NumericAttribute11, 0, NONE, "", "")                   \
    A(VAL, uint32_t, m_ulAveragingMode, AveragingMode, 0, NONE, "", "")                               \
    A(FLAGS, uint32_t, m_ulPointKinds, PointKinds, 0, NONE, "", "")                                   \
    A(VAL, uint32_t, m_ulNumericAttribute14, NumericAttribute14, 0, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute15, NumericAttribute15, 0.07f, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute16, NumericAttribute16, 0.07f, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute17, NumericAttribute17, 0.07f, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute18, NumericAttribute18, 0.07f, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute19, NumericAttribute19, 0.07f, NONE, "", "")                     \
    A(F32, float, m_fNumericAttribute20, NumericAttribute20, 0.07f, NONE, "", "")                     \
    A(WTEXT, 32, m_wstrCodelistName, CodelistName, {}, ATTR, "MAX_JOB_NAME_SIZE", "m_wstrCodelistName") \
    A(VAL, RectangleC, m_oFirstRectangle, FirstRectangle, {}, NONE, "", "")                           \
    A(VAL, RectangleC, m_oSecondRectangle, SecondRectangle, {}, NONE, "", "")                         \
    A(VAL, RectangleC, m_oThirdRectangle, ThirdRectangle, {}, NONE, "", "")                           \
    A(RO, uint8_t, m_ucFirstFlag, FirstFlag, 0, NONE, "", "")                                         \
    A(RO, uint8_t, m_ucSecondFlag, SecondFlag, 0, NONE, "", "")                                       \
    A(RO, uint8_t, m_ucThirdFlag, ThirdFlag, 0, NONE, "", "")                                         \
    A(WTEXTRO, 64, m_wstrLastString, LastString, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(JobC, ODM_JOB_ATTRS)

class ApplicationC;
class CodeDescriptorC;
class TransformationSetC;
class JobImportMementoC;
class d_DatabaseC;
template <class T>
class FilterC;

class JobC : public EntityC<JobC, JobCAttrsT> {
    ODM_ENTITY_FRAME_BASE(JobC)
    ODM_ENTITY_ACCESSORS(ODM_JOB_ATTRS)

public:
    static constexpr uint32_t MAX_JOB_NAME_SIZE = 32;

    // Job import (each operation in its own local transactions; 20048 when the thread has one).
    static void resetImportMemento(JobImportMementoC* memento);
    static void clearImportMemento(JobImportMementoC* memento);
    // Copies the selected applications (all for a null filter) with everything recorded under
    // them but free codes. Returns the number of objects created.
    static uint32_t importApplications(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                       const FilterC<ApplicationC>* filter, bool importCodes);
    // Copies all code groups and the selected code descriptors (all for a null filter) with
    // their attribute descriptors; groups and descriptors the destination already holds (a
    // group of the same name, a descriptor of the same short cut or of the same code id and
    // intended use) are taken instead of copies. copied and matched count descriptors.
    // Returns the number of objects created.
    static uint32_t importCodes(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                uint32_t* copied, uint32_t* matched, const FilterC<CodeDescriptorC>* filter);
    // Copies the set with its models, projection, transformations and their control-point
    // pairs in one transaction; 20033 without a destination.
    static uint32_t importTransformationSet(const d_RefC<TransformationSetC>& set, d_DatabaseC* destination,
                                           JobImportMementoC* memento);
    // Copies the selected technical points (all for a null filter) with their abstract points;
    // their applications are only mapped. Returns the number of objects created.
    static uint32_t importTechnicalPoints(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                          const FilterC<TechnicalPointC>* filter, bool importCodes);
    static constexpr uint32_t MAX_CREATOR_SIZE = 32;
    static constexpr uint32_t MAX_FIELD_PARTY_SIZE = 32;
    static constexpr uint32_t MAX_CLIENT_SIZE = 32;
    static constexpr uint32_t MAX_STREET_SIZE = 32;
    static constexpr uint32_t MAX_MAP_REFERENCE_SIZE = 32;
    static constexpr uint32_t MAX_COMMENT_SIZE = 64;
    static constexpr uint32_t FOLDER_NAME_SIZE = 64;

    JobC() = default;
    // Checks nothing: a text longer than its capacity gives the empty text.
    JobC(const ObjectIdC& id, const char16_t* name, const char16_t* creator,
         const char16_t* fieldParty, const char16_t* client, const char16_t* street,
         const char16_t* mapReference, const char16_t* comment, float numericAttribute1,
         uint8_t numericAttribute2, double date, double numericAttribute4, float numericAttribute5,
         float numericAttribute6, double numericAttribute7, uint32_t numericAttribute8,
         uint32_t numericAttribute9, uint32_t numericAttribute10, uint32_t numericAttribute11,
         uint32_t averagingMode, uint32_t pointKinds, uint32_t numericAttribute14,
         float numericAttribute15, float numericAttribute16, float numericAttribute17,
         float numericAttribute18, float numericAttribute19, float numericAttribute20,
         const char16_t* codelistName, const RectangleC& firstRectangle,
         const RectangleC& secondRectangle, const RectangleC& thirdRectangle, uint8_t firstFlag,
         uint8_t secondFlag, uint8_t thirdFlag, const char16_t* lastString);
    // The copy's folder names start empty (they are filled again on request).
    JobC(const JobC& o) : FrameT(o) {}
    JobC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    // Copies the folder names too.
    JobC& operator=(const JobC& o);

    // Types 0 to 3: the folder name of the type, filled on first request; other types: an
    // empty text. Valid as long as the job.
    const char16_t* getAttachmentFolderName(uint32_t type) const;
    // The size of the job's database: 0 without one, 20039 when it is closed or gone.
    uint32_t getSize() const;

private:
    mutable BSS::FixedWStringC<FOLDER_NAME_SIZE> m_awstrFolderNames[ATTACHMENT_FOLDER_COUNT];
};

}  // namespace ODM
