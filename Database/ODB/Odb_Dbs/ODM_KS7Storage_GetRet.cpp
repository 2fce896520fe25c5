#include "ODM_KS7Storage_GetRet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ODM_DbError.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_Commit.h"
#include "project/KS7_Context.h"
#include "project/KS7_JobLock.h"
#include "project/KS7_SharedTable.h"
#include "table/KS7_Table.h"

namespace ODM {

namespace {

constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7Storage_GetRet";

struct ReturnCodeRowT {
    int32_t code;
    const char* text;
    int32_t error;
};

constexpr ReturnCodeRowT kRows[] = {
    {0, "(okay)\n", 0},
    {5, "(functionality not implemented)\n", 20001},
    {3328, "(the database file could not be created)\n", 30020},
    {3329, "(database is not open)\n", 20039},
    {3330, "(database is already open)\n", 20040},
    {3331, "(database file was not found)\n", 30015},
    {3332, "(database already exists)\n", 30014},
    {3333, "(database is empty)\n", 30017},
    {3334, "(found or got record with invalid data)\n", 30003},
    {3335, "(uninitialized or bad formatted string passed)\n", 30004},
    {3336, "(bad index information)\n", 20030},
    {3337, "(invalid key for the requested data structure)\n", 20013},
    {3339, "(values in invalid range)\n", 20031},
    {3340, "(a unique-constraint is violated; probably duplicate key)\n", 40004},
    {3341, "(record is incomplete)\n", 30003},
    {3342, "(invalid database id)\n", 20002},
    {3343, "(invalid path name)\n", 20036},
    {3346, "(no data found)\n", 30001},
    {3347, "(the specified object was not found)\n", 30002},
    {3348, "(no more disk space available)\n", 10002},
    {3349, "(could not close database due to a system error)\n", 30019},
    {3350, "(relations to existing other data are violated)\n", 40005},
    {3351, "(got an unexpected null pointer)\n", 20003},
    {3352, "(database has unknown data format; conversion necessary)\n", 20044},
    {3353, "(got an invalid input parameter)\n", 30003},
    {3354, "(no more (memory) space left)\n", 10001},
    {3356, "(system not initialized)\n", 20032},
    {3367, "(no more primary keys available)\n", 10004},
    {3369, "(the database version has a different semantic meaning)\n", 30024},
    {3371, "(the journal of an interrupted commit is damaged or cut short; the job's files are left as they are)\n",
     30018},
    {3372, "(in use by another process)\n", 30016},
};

std::string formatD(int32_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%d ", v);
    return b;
}

template <class E>
[[noreturn]] void throwKind(int32_t number, const std::string& context, const char* file, int32_t line) {
    E e(number);
    char ln[24];
    std::snprintf(ln, sizeof ln, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(line)));
    e << "\n" << context << "\n\t\tSource: " << (file ? file : "") << " (Ln:" << ln << ")\n";
    throw e;
}

std::string WriteFailureLine(int err, const std::string& file) {
    return "write error (" + std::string(std::strerror(err)) + ") in: " + file + "\n";
}

}  // namespace

void KS7ReturnCodeTextC::getText(int32_t code, std::string& text, int32_t& errorNumber,
                                 int32_t defaultNumber) {
    const char* t = "(unspecified error)\n";
    errorNumber = defaultNumber;
    for (const auto& r : kRows) {
        if (r.code == code) {
            t = r.text;
            errorNumber = r.error;
            break;
        }
    }
    // A write, sync or close the system failed is the cause of what the store answers then
    // (a failed create, update or close, and the record it could not finish writing): a full
    // disk is said as such, whatever code it surfaced as, and the file and the system's text
    // are named.
    int writeErr = 0;
    std::string writeFile;
    const bool writeFailed = (code == 3328 || code == 3334 || code == 3348 || code == 3349) &&
                             KS7_RegistryFailure() == 0 && KS7_LastWriteFailure(&writeErr, &writeFile) &&
                             !(code == 3334 && KS7_LastDamagedFile()[0]);
    if (writeFailed && (writeErr == ENOSPC || writeErr == EDQUOT)) {
        for (const auto& r : kRows) {
            if (r.code == 3348) {
                t = r.text;
                errorNumber = r.error;
            }
        }
    } else if (writeFailed && code == 3334) {
        // Not damaged data: what was to be written (or read back) is not there.
        t = "(a write of the store failed)\n";
        errorNumber = 30000;
    }
    // 3354 of a full table of open jobs is that limit, not a lack of memory: no memory text
    // comes before the limit.
    const bool tableFull = code == 3354 && KS7_SharedTableFoundFull();
    if (tableFull) {
        t = "(no free entry in the table of open jobs)\n";
        errorNumber = 30000;
    }
    // The store's process set-up failed (its shared table, its runtime folder): that is why
    // no job opens, not a lack of memory.
    const bool setUpFailed = !KS7_SharedTableView() && !KS7_SharedTableFailure().empty();
    if (setUpFailed && code == 3354) {
        t = "(the record store's process set-up failed)\n";
        errorNumber = 30000;
    }
    // A refusal whose cause the store knows (a file it may not write, a mutex of the runtime
    // folder held beyond the busy time): said, naming the file.
    const std::string refusal = KS7_JobLockRefusal(uint16_t(code));
    if (code == 3363 && !refusal.empty() && KS7_UnappliedJournal().empty()) t = "(access denied)\n";
    text += " returned ";
    text += formatD(code);
    // A job in use: the process that holds it, where the system says which.
    if (code == 3372 && KS7_JobLockHolder() > 0)
        text += "(in use by another process (pid " + std::to_string(KS7_JobLockHolder()) + "))\n";
    else if (code == 3363 && !KS7_UnappliedJournal().empty())
        text += "(the job holds a crashed writer's journal that only a process allowed to write the job can "
                "apply: " + KS7_UnappliedJournal() + ")\n";
    else
        text += t;
    if (!refusal.empty() && KS7_UnappliedJournal().empty()) text += refusal + "\n";
    if (setUpFailed && code == 3354) text += "the record store's process set-up failed: " + KS7_SharedTableFailure() + "\n";
    if (tableFull) {
        text += "the record store's shared table of open jobs is full: at most ";
        text += std::to_string(KS7_SHARED_MAX_ENTRIES);
        text += " jobs may be open at once in one runtime folder (";
        text += BSS::OS::PrivateRuntimeDir();
        text += ")\n";
    }
    // A failed update of the id registry: the registry, not the job folder it was for.
    if (code == 3328 && KS7_RegistryFailure() != 0) {
        text += "the id registry ";
        text += KS7_RegistryPath();
        text += " could not be updated: ";
        text += std::strerror(KS7_RegistryFailure());
        text += "\n";
    }
    // Damaged bytes, a read the system failed, or a listed file that is gone: the file.
    if (code == 3334 && KS7_LastDamagedFile()[0]) {
        if (const int err = KS7_LastDamagedFileErrno()) {
            text += "read error (";
            text += std::strerror(err);
            text += ") in table: ";
        } else {
            text += KS7_LastDamagedFileMissing() ? "missing table file (the job lists it): " : "damaged table: ";
        }
        text += KS7_LastDamagedFile();
        text += "\n";
    }
    if (writeFailed) text += WriteFailureLine(writeErr, writeFile);
}

std::string KS7ReturnCodeTextC::writeFailure() {
    int err = 0;
    std::string file;
    return KS7_LastWriteFailure(&err, &file) ? WriteFailureLine(err, file) : std::string();
}

void KS7ReturnCodeTextC::throwError(int32_t code, std::string context, int32_t defaultNumber,
                                    const char* sourceFile, int32_t line, ObjectIdC, int32_t) {
    int32_t number = defaultNumber;
    if (code != 0) getText(code, context, number, defaultNumber);
    if (number >= 10000 && number < 20000) throwKind<SystemErrorC>(number, context, sourceFile, line);
    if (number >= 20000 && number < 30000) throwKind<LogicalErrorC>(number, context, sourceFile, line);
    if (number >= 30000 && number < 40000) throwKind<RuntimeErrorC>(number, context, sourceFile, line);
    if (number >= 40000 && number < 50000) throwKind<ConstraintErrorC>(number, context, sourceFile, line);
    context += "Unknown ErrorKindT ";
    context += formatD(number);
    context += "\n";
    raiseError(10000, context, "", SOURCE, __LINE__);
}

void KS7ReturnCodeTextC::throwConstraintError(int32_t code, std::string context, int32_t defaultNumber,
                                              const char* sourceFile, int32_t line) {
    int32_t number = defaultNumber;
    getText(code, context, number, defaultNumber);
    ConstraintErrorC e(number);
    e.appendContext(context, "", sourceFile, static_cast<uint32_t>(line));
    throw e;
}

}  // namespace ODM
