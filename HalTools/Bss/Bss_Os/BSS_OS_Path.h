// File-system side of the platform layer. The system composes paths with "\"; every
// file-system call goes through NativePath first. Existing files are found regardless of
// case when the exact name is missing; new files keep the name as composed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BSS::OS {

// "\" becomes "/"; nothing else changes.
std::string NativePath(std::string_view path);

// The native path of an existing file or folder: the exact name when it exists, else the
// first entry matching each component without regard to ASCII case. When nothing matches,
// the native form of the path as given.
std::string ResolveExisting(std::string_view path);
// ResolveExisting of each path; missing names of one folder that is there as named are looked
// for in one read of it.
std::vector<std::string> ResolveExistingEach(const std::vector<std::string>& paths);

// For each name, the first entry of the folder dir ("" for the current one) whose name equals
// it without regard to ASCII case; "" where none does or the folder can't be read. The folder
// is read once for all names.
std::vector<std::string> FindCaseless(const std::string& dir, const std::vector<std::string>& names);

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
bool IsRegularFile(std::string_view path);

// True when a name taken from outside or from stored data stays inside its folder: not
// empty, no separator ("/" or "\"), not "." or "..", no NUL.
bool IsPlainName(std::string_view name);

// $TMPDIR, else /tmp.
std::string TempDir();
// A per-user folder (mode 0700) for fixed names the system keeps between processes:
// $XDG_RUNTIME_DIR/tabrix when set, else /tmp/tabrix-<uid>. Created on first use.
// Returns an empty string when it cannot be created, is not a folder owned by this user or
// cannot be written; `why` then says which folder and why (cleared when it can be used).
std::string PrivateRuntimeDir();
std::string PrivateRuntimeDir(std::string* why);

// Windows last-error categories, mapped from errno in one place.
enum class ErrorKindT : int32_t {
    None = 0,
    AccessDenied,
    WriteProtected,
    DiskFull,
    PathNotFound,
    NotReady,
    AlreadyExists,
    Other,
};
ErrorKindT MapErrno(int err);

}  // namespace BSS::OS
