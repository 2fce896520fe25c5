#pragma once
// Tests that run a program as another user: root reads every file, so a test of unreadable
// files or of another user's process starts its child as "nobody". That user must reach
// what the child runs and reads; a checkout in a folder closed to others (root's home, a
// mode-700 temporary folder) holds the built programs and the sample formats out of its
// reach. Such a file is placed where the user reaches it: a copy in a folder of TMPDIR
// that every user may search but not list. A test that cannot have it skips with the
// reason.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks7test {

// The user (and group) a test's child of dropped rights runs as.
constexpr uid_t kNobody = 65534;

// Whether the user can reach the file with the access of access(2)'s `mode` (R_OK, X_OK),
// asked in a child that has given up root's rights for the user's (its groups too).
inline bool UserReaches(uid_t uid, const std::string& path, int mode) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(::access(path.c_str(), mode) == 0 ? 0 : 1);
    }
    if (pid < 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files a user's child is given, as that user reaches them. One per test program
// (ForUser): the copies stay for its whole run and go when it ends; a forked child that
// ends through exit() leaves them to the process that made them.
class PlacedForUserC {
public:
    explicit PlacedForUserC(uid_t uid) : m_uid(uid) {}
    ~PlacedForUserC() {
        if (m_folder.empty() || ::getpid() != m_owner) return;
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    PlacedForUserC(const PlacedForUserC&) = delete;
    PlacedForUserC& operator=(const PlacedForUserC&) = delete;

    // The file itself when the user can read it (and run it, for a program), else a copy of
    // it the user can; empty when neither can be had, and why() says why. Call it before a
    // test starts threads: the look is made in a forked child.
    const std::string& place(const std::string& path, bool program) {
        const auto known = m_placed.find(path);
        if (known != m_placed.end()) return known->second;
        std::string& placed = m_placed[path];
        if (UserReaches(m_uid, path, program ? R_OK | X_OK : R_OK)) return placed = path;
        if (!makeFolder()) return placed;
        // Under its own name, in a folder of its own (a program may name itself by it).
        const std::string own = m_folder + "/" + std::to_string(m_placed.size());
        const std::string copy = own + "/" + std::filesystem::path(path).filename().string();
        std::error_code ec;
        if (::mkdir(own.c_str(), 0711) != 0 || ::chmod(own.c_str(), 0711) != 0)
            ec = std::error_code(errno, std::generic_category());
        if (!ec) std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || ::chmod(copy.c_str(), program ? 0755 : 0644) != 0) {
            m_why = "no copy of " + path + " could be made in " + m_folder + ": " +
                    (ec ? ec.message() : std::string(std::strerror(errno)));
            return placed;
        }
        if (!UserReaches(m_uid, copy, program ? R_OK | X_OK : R_OK)) {
            m_why = "user " + std::to_string(m_uid) + " reaches neither " + path + " nor its copy " + copy +
                    " (TMPDIR closed to it?)";
            return placed;
        }
        return placed = copy;
    }
    const std::string& why() const { return m_why; }
    // Why the user cannot search one of the folders (the first such), or empty.
    std::string unsearchable(const std::vector<std::string>& folders) const {
        for (const std::string& f : folders)
            if (!UserReaches(m_uid, f, X_OK))
                return "user " + std::to_string(m_uid) + " cannot reach the folder " + f;
        return {};
    }

private:
    bool makeFolder() {
        if (!m_folder.empty()) return true;
        std::string p = (std::filesystem::temp_directory_path() / "tabrix_other_user_XXXXXX").string();
        if (!::mkdtemp(p.data()) || ::chmod(p.c_str(), 0711) != 0) {
            m_why = "no folder for copies can be made in TMPDIR: " + std::string(std::strerror(errno));
            return false;
        }
        m_folder = p;
        m_owner = ::getpid();
        return true;
    }

    uid_t m_uid;
    pid_t m_owner = 0;
    std::string m_folder, m_why;
    std::map<std::string, std::string> m_placed;
};

// The program's one placement for each user.
inline PlacedForUserC& ForUser(uid_t uid) {
    static std::map<uid_t, PlacedForUserC> placed;
    return placed.try_emplace(uid, uid).first->second;
}

}  // namespace ks7test
