// The message table of the database errors, entry by entry, and the raiser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ODM_DbError.h"

using namespace ODM;

namespace {

struct ExpectedT {
    int32_t code;
    const char* text;
};

// The table as the system's callers see it, in table order.
const ExpectedT kTable[] = {
    {0, "No Error has occured"},
    {10000, "A severe system failure has occured."},
    {10001, "Cannot allocate memory"},
    {10002, "There is no more disk space available."},
    {10003, "The database does not have the schema information about a class."},
    {10004, "Cannot generate new primary keys."},
    {10005, "Cannot put request to storage."},
    {19999, "A severe system failure has occured."},
    {20000, "A logical error has occured. Make sure that all parameters are correctly set."},
    {20001, "The requested functionality is not implemented in the current version."},
    {20002, "The database handle is missing or is invald."},
    {20003, "Got an unexpected null pointer."},
    {20004, "Input data required for processing."},
    {20005, "The type is invalid and cannot be safely converted to the requested type"},
    {20006, "An enumeration member variable has an invalid value."},
    {20007, "A string constant has an invalid value."},
    {20008, "The extent is invalid"},
    {20009, "The iterator is invalid"},
    {20010, "The iterator is exhausted"},
    {20011, "Cannot read because iterator was not initialized."},
    {20012, "Filtermask contains too many values."},
    {20013, "The reference is invalid and the database cannot resolve it."},
    {20014, "The reference is null."},
    {20015, "References (d_RefC<>) across different databases are not allowed. d_RefCs must belong to the same d_DatabaseC-instance."},
    {20016, "The key string is empty."},
    {20017, "Naming convention for key string hurt."},
    {20018, "The BLOB format of the BLOB tried to deserialize is not supported."},
    {20019, "The Db handle set by the new set variant object differs from internal Db handle."},
    {20020, "The variant tried to strore in the GenericResult is too big (BLOB size exceeded)."},
    {20023, "The integrity rules of filter list were hurt"},
    {20024, "A CoordinateReferenceSystem is used which is inappropriate here."},
    {20021, "The variant object hosts value of another type than the requested."},
    {20022, "The buffer for insert has too many characters."},
    {20025, "Cannot host this value as the type you want to store it."},
    {20026, "Cannot create lonely parent object. At least one child-object must refer to the parent."},
    {20027, "String value exceed the specified max size for the attribute."},
    {20028, "The passed name is not valid for a registered object."},
    {20029, "The specified size for an object is not valid."},
    {20030, "The index was either not specified or is wrong in this context."},
    {20031, "A position within a collection has been supplied that exceeds the range of the index"},
    {20032, "The physical storage was not initialized."},
    {20033, "The connection to the storage is invalid."},
    {20034, "The connection is already used by a different database."},
    {20035, "The connection was already connected to a specific storage."},
    {20036, "The specified address to connect to the storage has no valid format."},
    {20037, "Cannot connect to Storage."},
    {20038, "There is no connection to a physical storage."},
    {20039, "The database is closed; objects cannot be accessed."},
    {20040, "The storage holds an open database."},
    {20041, "The database was opened in Read-Only-Mode. Write-Access is not possible."},
    {20042, "The specified name of the database has no valid format."},
    {20043, "The requested access status was not accepted when trying to open the database."},
    {20044, "The database has an unknown data format. Conversion is probably necessary."},
    {20045, "The size of the job or the codelist cannot be read."},
    {20046, "Name of database file cannot be read."},
    {20047, "The transaction is not active."},
    {20048, "A transaction is already active."},
    {20049, "The active transaction was started in flag 'AllowDirtyReadOnly'. Write-Access is not possible."},
    {20050, "An internal error occured. Cannot handle transaction."},
    {20051, "The application type value is not allowed in this context"},
    {20052, "The feature type value is not allowed in this context"},
    {29999, "A logical error has occured. Make sure that all parameters are correctly set."},
    {30000, "A runtime error occured."},
    {30001, "No data was found."},
    {30002, "Cannot load persistent object from database. Object not found."},
    {30003, "The data object is corrupted and cannot be read."},
    {30004, "The data object has a string field that is uninitialized or badly formatted."},
    {30005, "The attempt to write an element to stream failed. A fatal error occured."},
    {30006, "The attempt to read an element from stream failed. A fatal error occured."},
    {30007, "The attempt to read an element from BLOB failed."},
    {30008, "Cannot set caching policy."},
    {30009, "The received character buffer cannot be converted from UTF8-Format to a wide character string."},
    {30010, "The requested shared resource could not be acquired within the specified time."},
    {30011, "The task holding the lock yielded execution to a concurrent task and could not regain the lock."},
    {30012, "The requested mutex could not be initialized."},
    {30013, "The requested storage cannot be found."},
    {30014, "Database already exist"},
    {30015, "Database not found"},
    {30016, "Database locked by another task"},
    {30017, "The database file is empty. No information can be retrieved."},
    {30018, "Cannot open the database"},
    {30019, "Cannot close the database"},
    {30020, "Cannot create the database."},
    {30021, "Cannot remove the database."},
    {30022, "Cannot get information about existing databases."},
    {30023, "The database name cannot be changed."},
    {30024, "Cannot open the database because its semantics version number differs from that of the KS7 library."},
    {39999, "A runtime error occured."},
    {40000, "A database constraint was violated. "},
    {40001, "Cannot create persistent object in database"},
    {40002, "Cannot modify persistent object in database"},
    {40003, "Cannot delete persistent object in database"},
    {40004, "A unique constraint was violated."},
    {40005, "The referential integrity was violated."},
    {40006, "Error on transaction commit"},
    {40007, "Error on transaction checkpoint"},
    {40008, "The internal state of a persistent object is not consistent."},
    {49999, "A database constraint was violated."},
};

}  // namespace

TEST(DbErrorTable, HoldsEveryEntryVerbatimInOrder) {
    constexpr size_t n = sizeof kTable / sizeof kTable[0];
    ASSERT_EQ(n, 98u);
    ASSERT_EQ(ERROR_TABLE_ENTRIES, 98u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kTable[i].code);
        EXPECT_EQ(g_aErrorTable[i].code, kTable[i].code);
        ASSERT_NE(g_aErrorTable[i].text, nullptr);
        EXPECT_STREQ(g_aErrorTable[i].text, kTable[i].text);
        EXPECT_STREQ(getErrorText(kTable[i].code), kTable[i].text);
        // Raising the code yields its kind by range and the table text.
        try {
            raiseError(kTable[i].code, "", "", "", 0);
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), kTable[i].code);
            EXPECT_STREQ(e.what(), kTable[i].text);
            const uint32_t u = static_cast<uint32_t>(kTable[i].code);
            if (u < 20000) EXPECT_NE(dynamic_cast<const SystemErrorC*>(&e), nullptr);
            else if (u < 30000) EXPECT_NE(dynamic_cast<const LogicalErrorC*>(&e), nullptr);
            else if (u < 40000) EXPECT_NE(dynamic_cast<const RuntimeErrorC*>(&e), nullptr);
            else EXPECT_NE(dynamic_cast<const ConstraintErrorC*>(&e), nullptr);
        }
    }
    EXPECT_EQ(g_aErrorTable[n].code, 50000);
    EXPECT_EQ(g_aErrorTable[n].text, nullptr);
    // The constraint base entry keeps its trailing blank; its closing entry has none.
    EXPECT_STREQ(getErrorText(40000), "A database constraint was violated. ");
    EXPECT_STREQ(getErrorText(49999), "A database constraint was violated.");
}

TEST(DbErrorTable, CodesWithoutEntryHaveNoText) {
    for (int32_t code : {20053, 50000, 60000, -1}) {
        EXPECT_EQ(getErrorText(code), nullptr) << code;
        DbErrorC e(code);
        EXPECT_EQ(e.getCode(), code);
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(DbError, RaiseChoosesKindByUnsignedRange) {
    struct CaseT {
        int32_t code;
        int kind;  // 0 system, 1 logical, 2 runtime, 3 constraint
    } cases[] = {{0, 0}, {9999, 0}, {19999, 0}, {20000, 1}, {29999, 1}, {30000, 2},
                 {39999, 2}, {40007, 3}, {60000, 3}, {-5, 3}};
    for (const auto& c : cases) {
        try {
            raiseError(c.code, nullptr, nullptr, nullptr, 0);
            FAIL();
        } catch (const SystemErrorC&) {
            EXPECT_EQ(c.kind, 0) << c.code;
        } catch (const LogicalErrorC&) {
            EXPECT_EQ(c.kind, 1) << c.code;
        } catch (const RuntimeErrorC&) {
            EXPECT_EQ(c.kind, 2) << c.code;
        } catch (const ConstraintErrorC&) {
            EXPECT_EQ(c.kind, 3) << c.code;
        }
    }
}

TEST(DbError, ContextLayout) {
    struct CaseT {
        int32_t code;
        const char* extra;
        const char* function;
        const char* file;
        uint32_t line;
        const char* expected;
    } cases[] = {
        {20047, "", "", "f.cpp", 120, "The transaction is not active.\nSource: f.cpp, line 120"},
        {20038, "The connection has no valid storage.\n", "", "f.cpp", 7,
         "There is no connection to a physical storage.\nThe connection has no valid storage.\n"
         "\nSource: f.cpp, line 7"},
        {30015, "x", "<unknown function>", "", 9, "Database not found\nx"},
        {30015, "", "open", nullptr, 9, "Database not found\nFunction: open"},
        {20053, "extra", "fn", "a.cpp", 4294967295u, "\nFunction: fn\nextra\nSource: a.cpp, line 4294967295"},
    };
    for (const auto& c : cases) {
        try {
            raiseError(c.code, c.extra, c.function, c.file, c.line);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
    // The std::string form forwards.
    try {
        raiseError(20003, std::string("s\n"), "", "", 0);
    } catch (const DbErrorC& e) {
        EXPECT_STREQ(e.what(), "Got an unexpected null pointer.\ns\n");
    }
}

TEST(DbError, DefaultSetCodeCopyAndAppends) {
    DbErrorC e;
    EXPECT_EQ(e.getCode(), 0);
    EXPECT_STREQ(e.what(), "No Error has occured");
    e.setCode(30015);
    EXPECT_STREQ(e.what(), "Database not found");
    e << ": " << 0.5f << ' ' << static_cast<uint16_t>(65535) << ' ' << static_cast<int16_t>(-1) << ' '
      << static_cast<int32_t>(-7) << ' ' << static_cast<uint32_t>(4000000000u) << ' ' << 1.5e20
      << std::string("!");
    EXPECT_STREQ(e.what(), "Database not found: 0.5 65535 -1 -7 4000000000 1.5E+20!");
    DbErrorC copy(e);
    EXPECT_EQ(copy.getCode(), 30015);
    EXPECT_STREQ(copy.what(), e.what());
    // A kind passed on as a plain error keeps code and text but not the kind.
    try {
        try {
            raiseError(40001, "", "", "", 0);
        } catch (const DbErrorC& k) {
            rethrowAsDbError(k);
        }
    } catch (const DbErrorC& p) {
        EXPECT_EQ(p.getCode(), 40001);
        EXPECT_EQ(dynamic_cast<const ConstraintErrorC*>(&p), nullptr);
        EXPECT_STREQ(p.what(), "Cannot create persistent object in database");
    }
}
