/*
 * Guards mapper operations by testing the storage's state and the object's id, and raises a
 * database error at the first condition that fails. A check that passes simply returns, and
 * nothing is kept between calls. The checks for add, update and delete start with the storage and
 * go on to the class and key, while the one for find looks at the id first. That order decides
 * which error is reported when several conditions fail at once.
 */
#include "ODM_MapperChecker.h"

#include <cstdio>

#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_Object.h"

namespace ODM {

namespace {

// A macro rather than a function, so that __LINE__ gives the line of the failing check.
#define RAISE(code, extra) raiseError((code), (extra), "", MapperCheckerC::SOURCE, __LINE__)

// Values above 2147483647 print as negative: 4294967295 becomes "-1 ", trailing space included.
std::string signedText(uint32_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%d ", static_cast<int32_t>(v));
    return b;
}

}  // namespace

std::string MapperCheckerC::keyText(const std::string& text, const ObjectIdC& id) {
    return text + "\nd_ObjectC::ObjectIdC.UniqueId   = " + signedText(id.getKey()) + "\n";
}

void MapperCheckerC::refuseCachedSize(const ObjectIdC& id, const char* source, int line, bool withKey) {
    const char* sentence = "The cache returned an object of wrong size.\n";
    raiseError(20005, withKey ? keyText("", id) + sentence : std::string(sentence), "", source, line);
}

void MapperCheckerC::checkWritable(const std::string& text, KS7StorageC& storage) {
    // The tests after this one only find the reason for a refusal.
    if (storage.isWritable()) return;
    const uint32_t access = storage.getOpenDatabaseHandle();
    if (access == 0) RAISE(20039, text);
    if (access == 1) RAISE(20041, text);
    if (!storage.getFlag()) RAISE(20047, text);
}

void MapperCheckerC::checkClass(const std::string& text, uint32_t classId, const ObjectIdC& id) {
    if (id.getClassId() == classId) return;
    RAISE(20005, text + "d_ObjectC::ObjectIdC.ClassID    = " + signedText(id.getClassId()) +
                     "\nd_ObjectC::ObjectIdC.UniqueId   = " + signedText(id.getKey()) + "\n");
}

void MapperCheckerC::checkKey(const std::string& text, const ObjectIdC& id) {
    if (id.getKey() == 0) RAISE(20014, keyText(text, id));
}

void MapperCheckerC::checkAdd(const std::string& text, KS7StorageC& storage, uint32_t classId,
                              const d_ObjectC* object) {
    checkWritable(text, storage);
    // Must come before the class check, which dereferences the object.
    if (!object) RAISE(20003, text);
    checkClass(text, classId, object->peekOid());
}

// Adding accepts key 0, updating does not. The null test inside checkAdd makes the dereference for
// the key check valid.
void MapperCheckerC::checkUpdate(const std::string& text, KS7StorageC& storage, uint32_t classId,
                                 const d_ObjectC* object) {
    checkAdd(text, storage, classId, object);
    checkKey(text, object->peekOid());
}

void MapperCheckerC::checkDelByKey(const std::string& text, KS7StorageC& storage, uint32_t classId,
                                   const ObjectIdC& id) {
    checkWritable(text, storage);
    checkClass(text, classId, id);
    checkKey(text, id);
}

// With a closed storage and an id of another class, this raises 20005, not 20039.
void MapperCheckerC::checkFind(const std::string& text, KS7StorageC& storage, uint32_t classId,
                               const ObjectIdC& id) {
    checkClass(text, classId, id);
    checkKey(text, id);
    if (storage.getOpenDatabaseHandle() == 0) RAISE(20039, keyText(text, id));
}

}  // namespace ODM
