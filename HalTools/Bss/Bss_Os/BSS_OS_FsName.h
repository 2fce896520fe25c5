// File-system names: the system's wide (UTF-16) names are UTF-8 on the file system.
#pragma once

#include <string>
#include <string_view>

namespace BSS::OS {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToFsName(std::u16string_view text);
// UTF-8 to UTF-16; a byte that starts no valid sequence stands for itself (Latin-1).
std::u16string FsNameToWide(std::string_view name);

// The native form of a system path: a leading drive ("C:") is dropped, "\" becomes "/".
std::string NativeFsPath(std::u16string_view path);

}  // namespace BSS::OS
