#include "TabrixPC_Inputs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_Commit.h"
#include "project/KS7_Projects.h"

namespace TabrixInputs {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

std::string LeadsNowhere(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return {};
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
    const std::string target = n > 0 ? std::string(to, size_t(n)) : std::string("?");
    return "a link that leads nowhere (to " + target + ": " + std::strerror(ENOENT) + ")";
}

std::string Unreadable(const std::string& path) {
    struct stat st {};
    // A file gone since the folder was listed (a writer's journal, a replaced entry) is no
    // cause: what the job needs and lacks, the store names. A link left in its place that
    // leads nowhere is.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? LeadsNowhere(path) : std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file (") + KindOf(st.st_mode) + ")";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    ::close(fd);
    return {};
}

std::string UnsearchableFolder(const std::string& folder) {
    // A name that is not there is the store's to answer (a storage may not use folders).
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), R_OK | X_OK) != 0 && errno != ENOENT) return std::strerror(errno);
    return {};
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> paths;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return paths;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") paths.push_back(prefix + name);
    }
    ::closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string SameFileAmong(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    if (output.empty() || ::stat(BSS::OS::NativePath(output).c_str(), &out) != 0) return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        if (input.empty() || ::stat(BSS::OS::NativePath(input).c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
    }
    return {};
}

StoreNameT StoreName(const std::string& output, const std::string& jobFolder) {
    if (output.empty()) return {};
    // A name the store reads in the folder it lies in, judged on that folder as it
    // resolves: a link there is read through by the store as the file it leads to, so the
    // link's own name counts as well as its target's.
    auto storeName = [&](const std::string& path) -> StoreNameT {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const KS7_StoreFileT kind = KS7_StoreFileIn(parent, name, jobFolder);
        if (kind == KS7_StoreFileT::None) return {};
        return {path, kind == KS7_StoreFileT::RuntimeFolder};
    };
    // The output's name, each link it leads through (followed even where it leads to nothing
    // yet), and the file it is written to.
    std::string target = BSS::OS::NativePath(output);
    for (int hops = 0; hops < 40; ++hops) {
        if (StoreNameT named = storeName(target); !named.path.empty()) return named;
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
            return storeName(target);
        }
        char to[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), to, sizeof to - 1);
        if (n <= 0) break;
        to[n] = 0;
        const size_t slash = target.rfind('/');
        target = to[0] == '/' || slash == std::string::npos ? std::string(to) : target.substr(0, slash + 1) + to;
    }
    return storeName(target);
}

std::vector<std::string> FilesOfJob(const std::vector<std::string>& entries, const std::string& base) {
    std::vector<std::string> files;
    const std::string stem = Lower(base) + ".";
    for (const std::string& path : entries) {
        const std::string name = Lower(NameOf(path));
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.find('.', stem.size()) == std::string::npos)
            files.push_back(path);
    }
    return files;
}

RefusedFileT FirstUnreadableFileOfJob(const std::vector<std::string>& entries, const std::string& base) {
    for (const std::string& file : FilesOfJob(entries, base))
        if (std::string why = Unreadable(file); !why.empty()) return {file, std::move(why)};
    return {};
}

std::vector<UnlistedT> UnlistedEntryFiles(const std::vector<std::string>& entries,
                                          const std::vector<std::string>& listed) {
    std::vector<std::string> known;
    for (const std::string& name : listed) known.push_back(Lower(name));
    std::vector<UnlistedT> out;
    for (const std::string& path : entries) {
        const std::string name = Lower(NameOf(path));
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".xcf") != 0) continue;
        if (std::find(known.begin(), known.end(), name.substr(0, name.size() - 4)) != known.end()) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;   // gone since listed
        UnlistedT u;
        u.path = path;
        u.cause = Unreadable(path);
        u.unreadable = !u.cause.empty();
        if (!u.unreadable && name.size() - 4 > size_t(KS7_BASE_NAME_MAX)) {
            // The store lists no job of so long a base name, whatever the file holds.
            u.cause = "not listed: its base name is longer than " + std::to_string(KS7_BASE_NAME_MAX) +
                      " characters";
        } else if (const int err = u.unreadable ? 0 : KS7_ListingReadError(path.c_str()); err != 0) {
            // A read the system failed in the listing is that read error, whatever a read now
            // gives (and a read now would forget it).
            u.cause = std::string("read error (") + std::strerror(err) + ")";
        } else if (!u.unreadable) {
            // Read again now: an entry file made or replaced while the store listed the
            // folder (a writer creating or changing the job) holds a whole entry, and is no
            // damage. Entry files are replaced whole, never torn.
            KS7_JOB entry{};
            u.inUse = KS7_ReadProjectListEntry(path.c_str(), &entry) == 0;
            if (u.inUse) u.jobName = entry.name;
            // A read the system failed again now is that read error, not damage.
            const int again = u.inUse ? 0 : KS7_ListingReadError(path.c_str());
            u.cause = u.inUse      ? "in use: a writer made or replaced it while the folder was listed"
                      : again != 0 ? std::string("read error (") + std::strerror(again) + ")"
                                   : "damaged: it was read, and its bytes are not a job's entry";
        }
        out.push_back(std::move(u));
    }
    return out;
}

std::string TempFolderProblem(std::string& folder) {
    folder = BSS::OS::TempDir();
    std::string probe = folder + "/tabrix_probe_XXXXXX";
    if (!::mkdtemp(probe.data())) return std::strerror(errno);
    ::rmdir(probe.c_str());
    return {};
}

}  // namespace TabrixInputs
