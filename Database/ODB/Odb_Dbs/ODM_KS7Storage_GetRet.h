// Record-store return codes as database errors.
//
// Every record-store call answers a 16-bit code: 0 success, 5 not implemented, 3328-3369
// failures. getText appends the code and its text to a context and looks up the database
// error number it stands for; throwError turns a code into the error of its number's kind.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_ObjectId.h"

namespace ODM {

class KS7ReturnCodeTextC {
public:
    // Appends " returned ", the code ("%d ") and its text; sets the error number from the
    // table, or to the default for a code without a row.
    static void getText(int32_t code, std::string& text, int32_t& errorNumber, int32_t defaultNumber);
    // Never returns. The object id and the last value take no part in the error.
    [[noreturn]] static void throwError(int32_t code, std::string context, int32_t defaultNumber,
                                        const char* sourceFile, int32_t line, ObjectIdC id = ObjectIdC(),
                                        int32_t value = 0);
    // Never returns: a ConstraintErrorC with the table's number (or the default) whatever
    // its range, the code's text after the context as its extra text, no function name.
    [[noreturn]] static void throwConstraintError(int32_t code, std::string context, int32_t defaultNumber,
                                                  const char* sourceFile, int32_t line);
    // "write error (<the system's text>) in: <file>" and a line break for the last write,
    // sync or close the store met failing (KS7_LastWriteFailure); empty when none failed.
    static std::string writeFailure();
};

}  // namespace ODM
