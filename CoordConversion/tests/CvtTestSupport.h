// Helpers shared by the conversion tests: catching a conversion error and reading the
// detail behind its table text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "conversion/CVT_Error.h"

namespace cvttest {

// The error that f raises; a test failure (and a default error) when it raises none.
template <class F>
CVT::ErrorC Caught(F f) {
    try {
        f();
    } catch (const CVT::ErrorC& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return CVT::ErrorC();
}

// The text behind the table text of the error's id.
inline std::string Detail(const CVT::ErrorC& e) {
    return std::string(e.what()).substr(std::string(CVT::GetErrorText(e.GetId())).size());
}

}  // namespace cvttest
