/*
 * Turns numeric database error codes into thrown exceptions whose text can be read and extended.
 * raiseError picks the exception class from the code's range and hands over to throwWith, which
 * builds the object, adds the context and throws it. The constructors and setCode start the text
 * from the message table through getErrorText, while appendContext and the stream operators add to
 * its end, so setCode has to come before any added text that should survive. A code without a
 * table entry still makes an error: the code is kept and the text starts empty.
 */
#include "ODM_DbError.h"

#include <cstdio>

namespace ODM {

// The rows are not sorted by code (20023 and 20024 stand before 20021), so a lookup must scan and
// cannot use a binary search. New rows go before the ERROR_TABLE_END row, whose null text stops
// the scan, and ERROR_TABLE_ENTRIES in the header has to be raised with them. The extern
// declaration in the header is what gives this const array external linkage.
const ErrorTableEntryT g_aErrorTable[] = {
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
    {ERROR_TABLE_END, nullptr},
};

// Scans from the top and returns a pointer to a string literal, which the caller must not free.
// Were a code listed twice, the first row would win.
const char* getErrorText(int32_t code) {
    // The end mark is tested before the row is compared, so asking for 50000 itself yields null
    // like any other unlisted code.
    for (const ErrorTableEntryT* e = g_aErrorTable; e->code != ERROR_TABLE_END; ++e)
        if (e->code == code) return e->text;
    return nullptr;
}

namespace {
// Replaces the null of an unlisted code by an empty string, because building a std::string from a
// null pointer is undefined.
std::string tableText(int32_t code) {
    const char* t = getErrorText(code);
    return t ? std::string(t) : std::string();
}
// Formats one number through a stack buffer of 64 bytes, which is ample for the integer and %G
// conversions used below. The format must match the type of the argument after its cast, since
// snprintf cannot check it.
template <class... A>
std::string fmt(const char* f, A... a) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, f, a...);
    // A negative result reports an encoding failure and leaves no length to use, so nothing is
    // appended.
    if (n < 0) return std::string();
    // snprintf returns the length the full text would have had, not what it stored. A result of 70
    // is cut to 63, the characters that fit before the terminator; without this the string would
    // be read past the end of buf.
    if (static_cast<size_t>(n) >= sizeof buf) n = sizeof buf - 1;
    return std::string(buf, static_cast<size_t>(n));
}
}  // namespace

// Code 0 is in the table, so a default error reads "No Error has occured" rather than being empty.
DbErrorC::DbErrorC() : m_lCode(0), m_strText(tableText(0)) {}
DbErrorC::DbErrorC(int32_t code) : m_lCode(code), m_strText(tableText(code)) {}

// Discards everything appended so far, context included. The C++ class of the object stays as it
// was, even when the new code belongs to another range.
void DbErrorC::setCode(int32_t code) {
    m_lCode = code;
    m_strText = tableText(code);
}

void DbErrorC::appendContext(const char* extra, const char* function, const char* file,
                             uint32_t line) {
    // The placeholder "<unknown function>" counts as no name, so it does not reach the text.
    if (function && *function && std::string(function) != "<unknown function>") {
        m_strText += "\nFunction: ";
        m_strText += function;
    }
    if (extra && *extra) {
        m_strText += "\n";
        m_strText += extra;
    }
    // The line number is written only together with a file; without one it is dropped.
    if (file && *file) {
        m_strText += "\nSource: ";
        m_strText += file;
        m_strText += ", line ";
        m_strText += fmt("%lu", static_cast<unsigned long>(line));
    }
}

// A null pointer appends nothing, since std::string cannot take one. Like every append here, this
// may move the text's storage, so a pointer obtained earlier from what() must not be used
// afterwards.
DbErrorC& DbErrorC::operator<<(const char* s) {
    if (s) m_strText += s;
    return *this;
}
DbErrorC& DbErrorC::operator<<(const std::string& s) {
    m_strText += s;
    return *this;
}
// Appends the character itself: 'A' adds "A", whereas an int16_t of 65 adds "65".
DbErrorC& DbErrorC::operator<<(char c) {
    m_strText += c;
    return *this;
}
// The integer operators cast to the exact type their format names, because the type behind the
// fixed-width names differs between platforms and a mismatch in a variadic call is undefined.
DbErrorC& DbErrorC::operator<<(int16_t v) {
    m_strText += fmt("%d", static_cast<int>(v));
    return *this;
}
DbErrorC& DbErrorC::operator<<(uint16_t v) {
    m_strText += fmt("%u", static_cast<unsigned>(v));
    return *this;
}
DbErrorC& DbErrorC::operator<<(int32_t v) {
    m_strText += fmt("%ld", static_cast<long>(v));
    return *this;
}
DbErrorC& DbErrorC::operator<<(uint32_t v) {
    m_strText += fmt("%lu", static_cast<unsigned long>(v));
    return *this;
}
// %G keeps six significant digits, so 1234567 is appended as "1.23457E+06". Values that need full
// precision have to be formatted by the caller and appended as text.
DbErrorC& DbErrorC::operator<<(float v) {
    m_strText += fmt("%G", static_cast<double>(v));
    return *this;
}
DbErrorC& DbErrorC::operator<<(double v) {
    m_strText += fmt("%G", v);
    return *this;
}

namespace {
// E must be the concrete class, because a throw uses the static type of its operand: throwing
// through a DbErrorC reference would lose the kind and handlers for the derived class would not
// match.
template <class E>
[[noreturn]] void throwWith(int32_t code, const char* extra, const char* function,
                            const char* file, uint32_t line) {
    E e(code);
    e.appendContext(extra, function, file, line);
    throw e;
}
}  // namespace

// Each throwWith call leaves by exception, so the tests need no else and each one only has to
// check its upper bound. 10001 throws SystemErrorC, 20015 LogicalErrorC, 30015 RuntimeErrorC and
// 40004 ConstraintErrorC.
void raiseError(int32_t code, const char* extra, const char* function, const char* file,
                uint32_t line) {
    // The comparison is unsigned, so a negative code becomes a very large number and ends as a
    // ConstraintErrorC: -1 compares as 4294967295. The error itself still stores -1.
    const uint32_t u = static_cast<uint32_t>(code);
    if (u < 20000u) throwWith<SystemErrorC>(code, extra, function, file, line);
    if (u <= 29999u) throwWith<LogicalErrorC>(code, extra, function, file, line);
    if (u <= 39999u) throwWith<RuntimeErrorC>(code, extra, function, file, line);
    throwWith<ConstraintErrorC>(code, extra, function, file, line);
}

// Forwards to the const char* overload, so extra text is taken only up to its first embedded null
// character.
void raiseError(int32_t code, const std::string& extra, const char* function, const char* file,
                uint32_t line) {
    raiseError(code, extra.c_str(), function, file, line);
}

// After this, handlers for the derived kinds no longer match; only those for DbErrorC or
// std::exception do. The kind can still be told from the range of the code.
void rethrowAsDbError(const DbErrorC& e) {
    DbErrorC plain(e);  // sliced: the base kind with the same code and text
    throw plain;
}

}  // namespace ODM
