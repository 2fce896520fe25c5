// Helpers shared by the conversion tests: catching a conversion error, reading the detail
// behind its table text, and the ground distance of two points near each other.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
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

// Metres on the ground between two geodetic points (radians) near each other, on the
// ellipsoid of semi-major axis a and flattening f: the meridian and prime-vertical radii at
// the mean latitude.
inline double Ground(double a, double f, double lat1, double lon1, double lat2, double lon2) {
    const double e2 = f * (2 - f), s = std::sin((lat1 + lat2) / 2), w = 1 - e2 * s * s;
    const double m = a * (1 - e2) / (w * std::sqrt(w)), n = a / std::sqrt(w);
    return std::hypot((lat1 - lat2) * m,
                      std::remainder(lon1 - lon2, 2 * 3.141592653589793) * n * std::cos((lat1 + lat2) / 2));
}

}  // namespace cvttest
