// The code of the database error that a call raises, 0 when it raises none: how the object
// layer's tests compare failures.
#pragma once

#include <cstdint>
#include <functional>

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

}  // namespace ODM::TEST
