// The code of the database error that a call raises, 0 when it raises none: how the object
// layer's tests compare failures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ODM_DbError.h"

namespace ODM::TEST {

inline int32_t codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        return e.getCode();
    }
    return 0;
}

// The error a call raises; a default error (code 0) when it raises none.
inline DbErrorC errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        return e;
    }
    return DbErrorC();
}

// What a raised error's text says before its source line: the table text, the function
// line and the extra text.
inline std::string textBeforeSource(const DbErrorC& e) {
    const std::string& t = e.getText();
    return t.substr(0, t.rfind("\nSource: "));
}

// The source a raised error names: the text between "\nSource: " and ", line " (empty when
// it names none).
inline std::string sourceOf(const DbErrorC& e) {
    const std::string& t = e.getText();
    const size_t at = t.rfind("\nSource: ");
    if (at == std::string::npos) return std::string();
    const size_t from = at + 9, to = t.find(", line ", from);
    return t.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace ODM::TEST
