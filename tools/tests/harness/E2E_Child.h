// Runs a program of the project as a child for the end-to-end tests: stdin from /dev/null,
// stdout and stderr into one file, under a time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace E2E {

struct ChildOptionsT {
    std::string cwd;            // empty: the test's own
    unsigned seconds = 120;     // a hang ends with SIGALRM
    rlim_t fileSizeLimit = 0;   // > 0 caps the files it writes (SIGXFSZ as by default)
    std::vector<std::pair<std::string, std::string>> env;
};

// How the child ended: its exit code (-1 when it did not exit), or the signal that ended it.
struct ChildEndT {
    int code = -1;
    int signal = 0;
    bool timedOut = false;
};

ChildEndT runChild(const std::vector<std::string>& argv, const std::string& console,
                   const ChildOptionsT& options = {});

}  // namespace E2E
