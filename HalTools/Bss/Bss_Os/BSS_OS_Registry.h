// The registry of the platform layer: a small store of the project's own, one file per
// store, keys and values in the Windows sense (key paths separated by "\", names compared
// without regard to ASCII case, typed values of bytes).
//
// The per-user store lives in $XDG_CONFIG_HOME/tabrix/registry.dat (else
// ~/.config/tabrix/registry.dat); its folder is created with mode 0700 and the file with
// 0600. Every operation reads the file under a lock (a lock file beside it, held with
// flock) and every change writes it anew (a temporary file renamed over it), so that
// processes sharing the store see each other's changes. A store file that fails its
// checks is never written: reads find nothing, writes fail with kErrorBadDb.
//
// File layout, little-endian:
//   u32 magic "TRG1", u32 key count, then per key:
//     u32 path units, path (UTF-16), u32 value count, then per value:
//       u32 name units, name (UTF-16), u32 type, u32 data bytes, data.
#pragma once

#include <cstdint>
#include <string>

namespace BSS::OS {

// Status codes, as the Windows registry functions give them.
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorInvalidParameter = 87;
inline constexpr int32_t kErrorMoreData = 234;
inline constexpr int32_t kErrorBadDb = 1009;

// Value types.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

class RegistryStoreC;

// An open key: its store and its full path. A root key (empty path) stands for the store.
struct RegKeyC {
    RegistryStoreC* store = nullptr;
    std::u16string path;
    bool isRoot = false;
};
using HKEY = RegKeyC*;

class RegistryStoreC {
public:
    explicit RegistryStoreC(std::string file);
    RegistryStoreC(const RegistryStoreC&) = delete;
    RegistryStoreC& operator=(const RegistryStoreC&) = delete;

    // The per-user store (see above); its file is created on the first write.
    static RegistryStoreC& UserStore();
    static std::string UserStoreFile();

    const std::string& File() const { return m_file; }
    // The root key handle of this store; valid as long as the store.
    HKEY Root() { return &m_root; }

    // The operations behind the functions below.
    int32_t KeyExists(const std::u16string& path);
    int32_t CreateKey(const std::u16string& path);
    int32_t QueryValue(const std::u16string& path, const std::u16string& name, uint32_t* type,
                       void* data, uint32_t* size);
    int32_t SetValue(const std::u16string& path, const std::u16string& name, uint32_t type,
                     const void* data, uint32_t size);
    int32_t DeleteValue(const std::u16string& path, const std::u16string& name);

private:
    std::string m_file;
    RegKeyC m_root;
};

// Windows-style functions over the store. subKey is relative to the key given; "\" and "/"
// separate; empty components are ignored. Opened keys are closed with RegCloseKey.
int32_t RegOpenKeyEx(HKEY key, const char16_t* subKey, HKEY* result);
// Creates the key and any missing key above it.
int32_t RegCreateKeyEx(HKEY key, const char16_t* subKey, HKEY* result);
// data null: *size receives the size needed. *size too small: kErrorMoreData and the size
// needed. type may be null.
int32_t RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, void* data, uint32_t* size);
int32_t RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const void* data, uint32_t size);
int32_t RegDeleteValue(HKEY key, const char16_t* name);
// A root key is left open; any other key is freed.
int32_t RegCloseKey(HKEY key);

}  // namespace BSS::OS
