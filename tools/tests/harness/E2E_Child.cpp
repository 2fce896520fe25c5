/*
 * Forks, redirects the child's standard streams, applies the options and replaces the child with
 * the requested program, while the parent waits and turns the status into an exit code or a
 * signal. Set-up steps that are checked, and a failed start, end the child with code 127.
 */
#include "E2E_Child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace E2E {

ChildEndT runChild(const std::vector<std::string>& argv, const std::string& console,
                   const ChildOptionsT& options) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Comes after opening the console, so a relative console path refers to the caller's
        // directory.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        if (options.fileSizeLimit) {
            // As under a shell's "ulimit -f": a write past the limit raises SIGXFSZ, which
            // ends the program unless it ignores the signal itself.
            signal(SIGXFSZ, SIG_DFL);
            const rlimit lim{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // A pending alarm survives execv and so limits the program itself.
        alarm(options.seconds);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails; _exit skips the parent's static destructors.
        _exit(127);
    }
    ChildEndT end;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
        end.timedOut = end.signal == SIGALRM;
    }
    return end;
}

}  // namespace E2E
