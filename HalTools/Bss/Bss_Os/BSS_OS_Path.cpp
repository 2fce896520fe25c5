#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
            if (!found[k].empty() || ::strcasecmp(e->d_name, names[k].c_str()) != 0) continue;
            found[k] = e->d_name;
            --left;
        }
    }
    ::closedir(d);
    return found;
}

std::string ResolveExisting(std::string_view path) {
    std::string native = NativePath(path);
    struct stat st;
    if (native.empty() || StatPath(native, st)) return native;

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
            if (next < native.size()) out += '/';
        }
        pos = next + 1;
    }
    return out;
}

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
    return (t && *t) ? std::string(t) : std::string("/tmp");
}

std::string PrivateRuntimeDir() {
    std::string dir;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        dir = std::string(x) + "/tabrix";
    else
        dir = "/tmp/tabrix-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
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
    case ENOTDIR: return ErrorKindT::PathNotFound;
    case EIO:
    case ENXIO:
    case ENODEV: return ErrorKindT::NotReady;
    case EEXIST: return ErrorKindT::AlreadyExists;
    default: return ErrorKindT::Other;
    }
}

int ReplaceFile(const std::string& target, const void* data, size_t size, unsigned mode) {
    const size_t cut = target.rfind('/');
    const std::string dir = cut == std::string::npos ? std::string(".") : target.substr(0, cut + 1);
    std::string name = dir + (dir.back() == '/' ? "" : "/") + ".replace.XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno ? errno : EIO;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int err = 0;
    size_t done = 0;
    while (done < size && !err) {
        const ssize_t w = ::write(fd, bytes + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) err = w < 0 ? errno : EIO;
        else done += static_cast<size_t>(w);
    }
    if (!err && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(name.c_str(), target.c_str()) != 0) err = errno;
    if (err) ::unlink(name.c_str());
    return err;
}

}  // namespace BSS::OS
