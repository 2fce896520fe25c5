// The values a run leaves out because the coordinate conversion refused them: the output
// prints them as the format's missing value ("-.-"), and the program names each distinct
// cause once at the end, with the number of values it left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/CVT_Error.h"

namespace TBX {

struct RefusedValuesT {
    std::string cause;     // the conversion's text, on one line
    uint64_t values = 0;   // the values it left out
};

// Notes a value left out: the position (x, y, z) the conversion refused, for the error's
// cause. The same position refused again at once for the same cause (in its other systems:
// grid, geodetic, Cartesian) is the same value. At most kMaxRefusalCauses causes are named:
// those past the first kMaxRefusalCauses - 1 are counted under one "other causes".
inline constexpr size_t kMaxRefusalCauses = 32;
void NoteRefusedValue(const CVT::ErrorC& error, double x, double y, double z);

// The causes noted since the last call, in the order first met; the count starts anew.
std::vector<RefusedValuesT> TakeRefusedValues();

}  // namespace TBX
