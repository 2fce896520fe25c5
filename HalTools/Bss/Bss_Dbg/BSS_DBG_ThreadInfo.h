// The thread fields of a log line prefix.
#pragma once

#include <cstdint>
#include <string>

namespace BSS::DBG {

struct ThreadInfoT {
    std::string name;  // the task's name, "Main Thread" or "UnknownThread"
    uint32_t id = 0;
    int32_t priority = 0;
};

ThreadInfoT CurrentThreadInfo();

}  // namespace BSS::DBG
