// The output device interface: where the driver writes the lines of a run. A device writes
// the text it is handed without adding anything (line breaks are part of the text).
//
// open and writeLine answer 1 for success, 2 for a failure that the driver reports as run
// code 6, anything else for a failure reported as 1. close answers 1 when the device was
// open and everything it was handed has reached its target.
#pragma once

#include <cstdint>

namespace TBX {

class BasisOutputC {
public:
    virtual ~BasisOutputC() = default;
    virtual int32_t open() = 0;
    virtual int32_t writeLine(const char16_t* text) = 0;
    virtual int32_t close() = 0;
};

}  // namespace TBX
