// Database errors of the object layer.
//
// Every failure of the database layers is a thrown DbErrorC kind: a signed 32-bit code and a
// narrow text that starts with the code's entry in one constant message table, optionally
// followed by context (function, extra text, source file and line). raiseError picks the kind
// from the code's range: below 20000 system, 20000-29999 logical, 30000-39999 runtime,
// 40000 and above constraint.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace ODM {

struct ErrorTableEntryT {
    int32_t code;
    const char* text;
};

// The message table, in table order, ended by the pair {50000, nullptr} (not an entry).
extern const ErrorTableEntryT g_aErrorTable[];
constexpr int32_t ERROR_TABLE_END = 50000;
constexpr uint32_t ERROR_TABLE_ENTRIES = 98;

// The table text of a code, or null when the table has no entry for it.
const char* getErrorText(int32_t code);

class DbErrorC : public std::exception {
public:
    DbErrorC();
    explicit DbErrorC(int32_t code);
    DbErrorC(const DbErrorC&) = default;
    DbErrorC& operator=(const DbErrorC&) = default;
    ~DbErrorC() override = default;

    const char* what() const noexcept override { return m_strText.c_str(); }
    int32_t getCode() const { return m_lCode; }
    const std::string& getText() const { return m_strText; }
    // Sets the code and replaces the text by the new code's table text.
    void setCode(int32_t code);

    void appendContext(const char* extra, const char* function, const char* file, uint32_t line);
    void appendContext(const std::string& extra, const char* function, const char* file,
                       uint32_t line) {
        appendContext(extra.c_str(), function, file, line);
    }

    DbErrorC& operator<<(const char* s);
    DbErrorC& operator<<(const std::string& s);
    DbErrorC& operator<<(char c);
    DbErrorC& operator<<(int16_t v);
    DbErrorC& operator<<(uint16_t v);
    DbErrorC& operator<<(int32_t v);
    DbErrorC& operator<<(uint32_t v);
    DbErrorC& operator<<(float v);
    DbErrorC& operator<<(double v);

private:
    int32_t m_lCode;
    std::string m_strText;
};

class SystemErrorC : public DbErrorC {
public:
    explicit SystemErrorC(int32_t code) : DbErrorC(code) {}
    SystemErrorC(const SystemErrorC&) = default;
};
class LogicalErrorC : public DbErrorC {
public:
    explicit LogicalErrorC(int32_t code) : DbErrorC(code) {}
    LogicalErrorC(const LogicalErrorC&) = default;
};
class RuntimeErrorC : public DbErrorC {
public:
    explicit RuntimeErrorC(int32_t code) : DbErrorC(code) {}
    RuntimeErrorC(const RuntimeErrorC&) = default;
};
class ConstraintErrorC : public DbErrorC {
public:
    explicit ConstraintErrorC(int32_t code) : DbErrorC(code) {}
    ConstraintErrorC(const ConstraintErrorC&) = default;
};

// Builds the error of the code's kind, appends the context and throws it.
[[noreturn]] void raiseError(int32_t code, const char* extra, const char* function,
                             const char* file, uint32_t line);
[[noreturn]] void raiseError(int32_t code, const std::string& extra, const char* function,
                             const char* file, uint32_t line);

// Throws a plain DbErrorC carrying the code and text of another error (used where a caught
// error passes on with its code and text).
[[noreturn]] void rethrowAsDbError(const DbErrorC& e);

}  // namespace ODM

// The object layer's raising sites pass an empty function name, their source from the table of
// ODM_ErrorSources.h (ODM_RAISE_FROM) and their line.
