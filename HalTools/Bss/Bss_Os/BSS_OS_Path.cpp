/*
 * Turns paths composed in the Windows manner into ones that exist on a case-sensitive file system,
 * and picks the folders for temporary and runtime files. ResolveExistingEach first stats the
 * native form of each path; the misses go on, either to one FindCaseless read of a folder they
 * share or to Walk, which goes part by part. Exists and its two neighbours stat the resolved path
 * again, since resolving hands back a path even when nothing matches. Nothing is kept between
 * calls, so a result holds just as long as the files stay as they were.
 */
#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BSS::OS {

std::string NativePath(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

namespace {
// Follows symbolic links, so a link whose target is gone counts as missing.
bool StatPath(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }
}  // namespace

std::vector<std::string> FindCaseless(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found(names.size());
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return found;
    size_t left = names.size();
    while (left > 0) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        for (size_t k = 0; k < names.size(); ++k) {
            // A name that has its match is passed over, so the first entry in the folder's own
            // read order wins. Two names that differ just in case both get the same entry.
            if (!found[k].empty() || ::strcasecmp(e->d_name, names[k].c_str()) != 0) continue;
            found[k] = e->d_name;
            --left;
        }
    }
    ::closedir(d);
    return found;
}

namespace {
// Whether a folder ("" or ending in "/") has no empty, "." or ".." part: the form in which the
// walk of ResolveExisting keeps each part that exists as it is given.
bool PlainFolder(std::string_view folder) {
    if (folder.empty()) return true;
    if (folder.back() != '/') return false;
    // The final "/" checked above makes each find succeed. For "/a/b/" the parts are "a" (from 1
    // to 2) and "b" (from 3 to 4), then at reaches 5, the size. "/" alone has no part and passes.
    for (std::size_t at = folder[0] == '/' ? 1 : 0; at < folder.size();) {
        const std::size_t cut = folder.find('/', at);
        const std::string_view part = folder.substr(at, cut - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = cut + 1;
    }
    return true;
}

// The folder part of a native path, up to its last "/" ("" for a bare name).
std::string_view FolderPart(std::string_view p) {
    const std::size_t cut = p.rfind('/');
    return cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
}

// ResolveExisting's walk over the parts of a native path that is not there as named.
std::string Walk(const std::string& native);
}  // namespace

std::string ResolveExisting(std::string_view path) { return ResolveExistingEach({std::string(path)})[0]; }

std::vector<std::string> ResolveExistingEach(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    std::vector<std::size_t> absent;
    struct stat st;
    for (const std::string& p : paths) {
        out.push_back(NativePath(p));
        // An empty path stays empty and is never looked for.
        if (!out.back().empty() && !StatPath(out.back(), st)) absent.push_back(out.size() - 1);
    }
    if (absent.empty()) return out;
    // Missing names of one folder that is there as named (files about to be created, a
    // journal looked for) need that folder read once, not a stat of every part above it.
    const std::string_view folder = FolderPart(out[absent[0]]);
    // The short way must give what Walk would give. Walk drops a doubled "/", so a folder such as
    // "a//b/" has to go through it.
    bool shared = PlainFolder(folder) &&
                  (folder.empty() || (StatPath(std::string(folder), st) && S_ISDIR(st.st_mode)));
    std::vector<std::string> names;
    for (std::size_t i : absent) {
        const std::string_view name = std::string_view(out[i]).substr(folder.size());
        shared = shared && FolderPart(out[i]) == folder && !name.empty() && name != "." && name != "..";
        names.emplace_back(name);
    }
    if (!shared) {
        for (std::size_t i : absent) out[i] = Walk(out[i]);
        return out;
    }
    // A copy is needed: folder is a view into out[absent[0]], which the loop below may overwrite.
    const std::string dir(folder);
    const std::vector<std::string> found = FindCaseless(dir, names);
    for (std::size_t k = 0; k < absent.size(); ++k)
        if (!found[k].empty()) out[absent[k]] = dir + found[k];
    return out;
}

namespace {
// Builds the real path from the left and reads a folder just for a part whose exact name is
// missing. With "data" on disk, "/Data/x" goes from "/" to "/data/" and then on to "x". A part
// without a match gives back the whole native path, so corrections already made to the parts above
// it are dropped.
std::string Walk(const std::string& native) {
    struct stat st;
    std::string out;
    std::size_t pos = 0;
    if (native[0] == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= native.size()) {
        std::size_t next = native.find('/', pos);
        if (next == std::string::npos) next = native.size();
        std::string comp = native.substr(pos, next - pos);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (!StatPath(candidate, st)) {
                if (comp == "." || comp == "..") return native;
                const std::string found = FindCaseless(out, {comp})[0];
                if (found.empty()) return native;
                candidate = out + found;
            }
            out = candidate;
            // out must end in "/" before the next part is joined to it. Empty parts add nothing,
            // so "a//b" becomes "a/b".
            if (next < native.size()) out += '/';
        }
        pos = next + 1;
    }
    return out;
}
}  // namespace

bool Exists(std::string_view path) {
    struct stat st;
    return StatPath(ResolveExisting(path), st);
}

bool IsDirectory(std::string_view path) {
    struct stat st;
    return StatPath(ResolveExisting(path), st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::string_view path) {
    struct stat st;
    return StatPath(ResolveExisting(path), st) && S_ISREG(st.st_mode);
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

std::string TempDir() {
    const char* t = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return (t && *t) ? std::string(t) : std::string("/tmp");
}

std::string PrivateRuntimeDir() { return PrivateRuntimeDir(nullptr); }

std::string PrivateRuntimeDir(std::string* why) {
    std::string dir;
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    if (x && *x)
        dir = std::string(x) + "/tabrix";
    else
        dir = "/tmp/tabrix-" + std::to_string(::getuid());
    // Fills why when the caller wants it and returns the empty string that stands for failure; err
    // 0 means there is no system error to add.
    const auto refuse = [&](const std::string& reason, int err) {
        if (why) {
            *why = "the runtime folder " + dir + " " + reason;
            if (err != 0) *why += std::string(": ") + std::strerror(err);
            if (x && *x) *why += std::string(" (XDG_RUNTIME_DIR=") + x + ")";
        }
        return std::string();
    };
    // The folder is made only when it is not there yet; whatever is there is checked.
    struct stat st;
    // lstat does not follow links, so a symbolic link at this name is refused below, even when it
    // leads to a folder.
    if (::lstat(dir.c_str(), &st) != 0) {
        // EEXIST means that something else made the entry since the first lstat; the second one
        // fetches what the checks below look at.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return refuse("cannot be made", errno);
        if (::lstat(dir.c_str(), &st) != 0) return refuse("cannot be looked up", errno);
    }
    if (!S_ISDIR(st.st_mode)) return refuse("is not a folder", 0);
    // /tmp is open to all users, so the name may already be taken by someone else. This comes
    // before the chmod, which is meant for a folder of our own.
    if (st.st_uid != ::getuid())
        return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + ")", 0);
    // A folder of mode 0755 leaves 0055 under the mask and is set to 0700; one that is already
    // private is not touched.
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return refuse("cannot be made private (mode 0700)", errno);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return refuse("cannot be written", errno);
    if (why) why->clear();
    return dir;
}

ErrorKindT MapErrno(int err) {
    switch (err) {
    case 0: return ErrorKindT::None;
    case EACCES:
    case EPERM: return ErrorKindT::AccessDenied;
    case EROFS: return ErrorKindT::WriteProtected;
    case ENOSPC:
    case EDQUOT: return ErrorKindT::DiskFull;
    case ENOENT:
    // A part above the last one is not a folder, so nothing can exist at that path.
    case ENOTDIR: return ErrorKindT::PathNotFound;
    case EIO:
    case ENXIO:
    case ENODEV: return ErrorKindT::NotReady;
    case EEXIST: return ErrorKindT::AlreadyExists;
    default: return ErrorKindT::Other;
    }
}

}  // namespace BSS::OS
