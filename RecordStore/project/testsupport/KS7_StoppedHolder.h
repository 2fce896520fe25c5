#pragma once
// Tests of a process stopped while it holds one of the runtime folder's named mutexes: the
// others must wait for it up to their busy time only and name it.

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_NamedMutex.h"

namespace ks7test {

// A child that takes the named mutex (of runtime as XDG_RUNTIME_DIR, or of this process's
// runtime folder when empty) and stops itself (SIGSTOP) holding it: its pid once stopped,
// else -1 (a child that could not take the mutex is reaped).
inline pid_t StoppedMutexHolder(const char* name, const std::string& runtime = "") {
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        BSS::OS::NamedMutexC m(name);
        if (!m.Lock()) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    if (holder < 0) return -1;
    int status = 0;
    if (::waitpid(holder, &status, WUNTRACED) != holder) return -1;
    return WIFSTOPPED(status) ? holder : -1;
}

}  // namespace ks7test
