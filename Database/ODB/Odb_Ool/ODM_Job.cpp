/*
 * Fills a job from a full set of values, copies it, and answers two questions that lie outside its
 * attributes: the attachment folder names and the database size. Folder names are made on first
 * request and kept in the job. The size is fetched from the database through the handle in the
 * job's object id, so it depends on that database being open.
 */
#include "ODM_Job.h"

#include "ODM_Database.h"
#include "ODM_ErrorSources.h"

namespace ODM {

bool attributeEqual(const RectangleC& a, const RectangleC& b) {
    // First corner is compared with first and second with second, so rectangles that give the same
    // two corners in opposite order are unequal.
    return a.getCRS() == b.getCRS() && a.getFirstCorner() == b.getFirstCorner() &&
           a.getSecondCorner() == b.getSecondCorner();
}

JobC::JobC(const ObjectIdC& id, const char16_t* name, const char16_t* creator,
           const char16_t* fieldParty, const char16_t* client, const char16_t* street,
           const char16_t* mapReference, const char16_t* comment, float numericAttribute1,
           uint8_t numericAttribute2, double date, double numericAttribute4,
           float numericAttribute5, float numericAttribute6, double numericAttribute7,
           uint32_t numericAttribute8, uint32_t numericAttribute9, uint32_t numericAttribute10,
           uint32_t numericAttribute11, uint32_t averagingMode, uint32_t pointKinds,
           uint32_t numericAttribute14, float numericAttribute15, float numericAttribute16,
           float numericAttribute17, float numericAttribute18, float numericAttribute19,
           float numericAttribute20, const char16_t* codelistName,
           const RectangleC& firstRectangle, const RectangleC& secondRectangle,
           const RectangleC& thirdRectangle, uint8_t firstFlag, uint8_t secondFlag,
           uint8_t thirdFlag, const char16_t* lastString) {
    // The values are taken in parameter order. Many neighbours share a type, for instance
    // numericAttribute15 to numericAttribute20, so an argument in the wrong place still compiles.
    takeName(name);
    takeCreator(creator);
    takeFieldParty(fieldParty);
    takeClient(client);
    takeStreet(street);
    takeMapReference(mapReference);
    takeComment(comment);
    takeNumericAttribute1(numericAttribute1);
    takeNumericAttribute2(numericAttribute2);
    takeDate(date);
    takeNumericAttribute4(numericAttribute4);
    takeNumericAttribute5(numericAttribute5);
    takeNumericAttribute6(numericAttribute6);
    takeNumericAttribute7(numericAttribute7);
    takeNumericAttribute8(numericAttribute8);
    takeNumericAttribute9(numericAttribute9);
    takeNumericAttribute10(numericAttribute10);
    takeNumericAttribute11(numericAttribute11);
    takeAveragingMode(averagingMode);
    takePointKinds(pointKinds);
    takeNumericAttribute14(numericAttribute14);
    takeNumericAttribute15(numericAttribute15);
    takeNumericAttribute16(numericAttribute16);
    takeNumericAttribute17(numericAttribute17);
    takeNumericAttribute18(numericAttribute18);
    takeNumericAttribute19(numericAttribute19);
    takeNumericAttribute20(numericAttribute20);
    takeCodelistName(codelistName);
    takeFirstRectangle(firstRectangle);
    takeSecondRectangle(secondRectangle);
    takeThirdRectangle(thirdRectangle);
    takeFirstFlag(firstFlag);
    takeSecondFlag(secondFlag);
    takeThirdFlag(thirdFlag);
    takeLastString(lastString);
    takeStoredId(id);
}

JobC& JobC::operator=(const JobC& o) {
    if (this == &o) return *this;
    FrameT::operator=(o);
    // The names are a member of JobC outside the attribute list, so the base assignment above does
    // not reach them.
    for (uint32_t i = 0; i < ATTACHMENT_FOLDER_COUNT; ++i) m_awstrFolderNames[i] = o.m_awstrFolderNames[i];
    return *this;
}

const char16_t* JobC::getAttachmentFolderName(uint32_t type) const {
    // Static, so the pointer returned for an unknown type stays valid even after the job is gone.
    static const char16_t s_empty[1] = {0};
    if (type >= ATTACHMENT_FOLDER_COUNT) return s_empty;
    BSS::FixedWStringC<FOLDER_NAME_SIZE>& name = m_awstrFolderNames[type];
    // An empty entry means not yet filled. A first call with type 1 stores "Images" from the
    // table, and later calls return the same buffer; the array is mutable so that this const
    // method can write it.
    if (name.length() == 0) name = BSS::FixedWStringC<FOLDER_NAME_SIZE>(g_aAttachmentFolderNames[type]);
    return name.c_str();
}

uint32_t JobC::getSize() const {
    DbHandleC* h = peekOid().getDbHandle();  // counted: released by the hold on every path
    if (!h) return 0;
    DbHandleHoldC hold(h, true);
    // Has to come before the cast below: the key is the database object's address held as a
    // number, and it may be used only while the handle is open and the key is not 0.
    if (h->getState() != DbHandleC::STATE_OPEN || h->getKey() == 0) ODM_RAISE_FROM(JOB, 20039, "");
    return reinterpret_cast<d_DatabaseC*>(h->getKey())->getSize();
}

}  // namespace ODM
