/*
 * Holds one database's summary record and exposes its fields as typed getters and setters. Each
 * access passes through rec(), which dereferences the checked pointer from GetImpl, so a wrapper
 * without a record fails there and not in the accessor. Text getters return pointers into the
 * record itself: a later setter or clear() changes what they show. Text setters and clear() share
 * copyBounded, which keeps the fields terminated.
 */
#include "ODM_DbDatabaseInfo.h"

#include <cstring>

#include "project/KS7_Projects.h"
#include "ODM_DbRefAny.h"

namespace ODM {

namespace {
// N is deduced from the array, so the limit follows the field's declared size, and one body serves
// char and char16_t. With a field of 4, "abcdef" is stored as a, b, c, NUL, and "a" as a followed
// by three NULs.
template <class Char, size_t N>
void copyBounded(Char (&field)[N], const Char* text) {
    size_t i = 0;
    // The test i + 1 < N keeps the last element free for the terminator; a null text skips the
    // loop and leaves i at 0, so the whole field is zeroed.
    if (text)
        for (; i + 1 < N && text[i]; ++i) field[i] = text[i];
    // Filling the whole rest, not just one NUL, removes the tail of a longer earlier text from the
    // record.
    for (; i < N; ++i) field[i] = 0;
}
}  // namespace

DbDatabaseInfoC::DbDatabaseInfoC() : API::BaseC(new DatabaseInfoC()) { ensureApiWrappersRegistered(); }
DbDatabaseInfoC::DbDatabaseInfoC(DatabaseInfoC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}
DbDatabaseInfoC::DbDatabaseInfoC(const DbDatabaseInfoC& other) : API::BaseC(other) {
    ensureApiWrappersRegistered();
    const DatabaseInfoC& from = other.rec();
    SetImpl(new DatabaseInfoC(from));
}

DbDatabaseInfoC& DbDatabaseInfoC::operator=(const DbDatabaseInfoC& other) {
    // Assigns into the existing record, so text pointers obtained earlier stay valid but show the
    // new contents.
    if (&other != this) rec() = other.rec();
    return *this;
}

DatabaseInfoC* DbDatabaseInfoC::GetImpl() const {
    return checkedImpl<DatabaseInfoC>(impl, SOURCE, __LINE__);
}

const char* DbDatabaseInfoC::getName() const { return rec().m_szDatabaseName; }
void DbDatabaseInfoC::setName(const char* name) { copyBounded(rec().m_szDatabaseName, name); }
const char16_t* DbDatabaseInfoC::getJobName() const { return rec().m_wszJobName; }
void DbDatabaseInfoC::setJobName(const char16_t* name) { copyBounded(rec().m_wszJobName, name); }
const char16_t* DbDatabaseInfoC::getCreator() const { return rec().m_wszCreator; }
void DbDatabaseInfoC::setCreator(const char16_t* c) { copyBounded(rec().m_wszCreator, c); }
const char16_t* DbDatabaseInfoC::getComment() const { return rec().m_wszComment; }
void DbDatabaseInfoC::setComment(const char16_t* c) { copyBounded(rec().m_wszComment, c); }
double DbDatabaseInfoC::getDate() const { return rec().m_dDate; }
void DbDatabaseInfoC::setDate(double date) { rec().m_dDate = date; }
int32_t DbDatabaseInfoC::getJobType() const { return static_cast<int32_t>(rec().m_ulNumber1); }
// The record keeps this word unsigned; the casts in the setter and getter carry negative values
// through, so -1 is held as 4294967295 and read back as -1.
void DbDatabaseInfoC::setJobType(int32_t t) { rec().m_ulNumber1 = static_cast<uint32_t>(t); }
int32_t DbDatabaseInfoC::getJobSubType() const { return static_cast<int32_t>(rec().m_ulNumber2); }
void DbDatabaseInfoC::setJobSubType(int32_t t) { rec().m_ulNumber2 = static_cast<uint32_t>(t); }
int32_t DbDatabaseInfoC::getSize() const { return static_cast<int32_t>(rec().m_ulNumber3); }
void DbDatabaseInfoC::setSize(int32_t s) { rec().m_ulNumber3 = static_cast<uint32_t>(s); }
uint8_t DbDatabaseInfoC::getFlag1() const { return rec().m_aucFlags[0]; }
void DbDatabaseInfoC::setFlag1(uint8_t f) { rec().m_aucFlags[0] = f; }
uint8_t DbDatabaseInfoC::getFlag2() const { return rec().m_aucFlags[1]; }
void DbDatabaseInfoC::setFlag2(uint8_t f) { rec().m_aucFlags[1] = f; }
uint8_t DbDatabaseInfoC::getFlag3() const { return rec().m_aucFlags[2]; }
void DbDatabaseInfoC::setFlag3(uint8_t f) { rec().m_aucFlags[2] = f; }
const char* DbDatabaseInfoC::getExtraText() const { return rec().m_szSubFolderName; }
void DbDatabaseInfoC::setExtraText(const char* t) { copyBounded(rec().m_szSubFolderName, t); }

void DbDatabaseInfoC::clear() {
    DatabaseInfoC& r = rec();
    // The casts are needed because Char is deduced from both arguments, and a bare nullptr has no
    // character type to deduce from.
    copyBounded(r.m_szDatabaseName, static_cast<const char*>(nullptr));
    copyBounded(r.m_wszJobName, static_cast<const char16_t*>(nullptr));
    copyBounded(r.m_wszCreator, static_cast<const char16_t*>(nullptr));
    copyBounded(r.m_wszComment, static_cast<const char16_t*>(nullptr));
    copyBounded(r.m_szSubFolderName, static_cast<const char*>(nullptr));
    r.m_dDate = 0;
    r.m_aucFlags[0] = 0;
    r.m_aucFlags[1] = 0;
    // A layout flag other than 1 is stored as 0, so this byte is 0 or 1 after clear().
    r.m_aucFlags[2] = KS7_GetProjectLayoutFlag() == 1 ? 1 : 0;
}

const char* DbDatabaseInfoC::getAttachmentFolderName(uint8_t kind) {
    return KS7_GetAttachmentFolderName(kind);
}

}  // namespace ODM
