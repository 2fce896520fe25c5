// The checks that guard every class-mapper operation: the storage must be open, writable
// and in a transaction for writes, and an object id must be of the mapper's class with a
// key. Each check raises before any record is touched.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_ObjectId.h"

namespace ODM {

class KS7StorageC;
class d_ObjectC;

class MapperCheckerC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_MapperChecker";

    // 20039 not open, 20041 read-only, 20047 without an active transaction.
    static void checkWritable(const std::string& text, KS7StorageC& storage);
    // checkWritable, then 20005 for an object of another class.
    static void checkAdd(const std::string& text, KS7StorageC& storage, uint32_t classId, const d_ObjectC* object);
    // As checkAdd, then 20014 for key 0.
    static void checkUpdate(const std::string& text, KS7StorageC& storage, uint32_t classId, const d_ObjectC* object);
    static void checkDelByKey(const std::string& text, KS7StorageC& storage, uint32_t classId, const ObjectIdC& id);
    // 20005 another class, 20014 key 0, 20039 not open; neither transaction nor write access.
    static void checkFind(const std::string& text, KS7StorageC& storage, uint32_t classId, const ObjectIdC& id);

    // "\nd_ObjectC::ObjectIdC.UniqueId   = <key> \n" after the leading text.
    static std::string keyText(const std::string& text, const ObjectIdC& id);
    // 20005 for a cache entry of id of a size the mapper's record does not have: the key's
    // text (where withKey) and the sentence, raised as from source at line.
    [[noreturn, gnu::cold]] static void refuseCachedSize(const ObjectIdC& id, const char* source, int line,
                                                         bool withKey = true);

private:
    static void checkClass(const std::string& text, uint32_t classId, const ObjectIdC& id);
    static void checkKey(const std::string& text, const ObjectIdC& id);
};

}  // namespace ODM
