/*
 * Keeps the folder layout of a device under one root and carries out its file-system calls on
 * paths written with "\". Calls through PathMap reach one process-wide mapper, which holds the
 * root, product, temp and USB names; the configuration root and key path are shared file-level
 * state that decides which devices count as enabled. Paths are converted to native form and
 * matched to existing entries before they are searched, measured or changed. A search runs from
 * FindFirst through FindNext to PathMap::FindClose, which the caller owes for every handle it
 * received.
 */
#include "Bss_Hal/BSS_HAL_PathMap.h"

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Os/BSS_OS_FsName.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_RegistryWrapper.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace BSS::UTI {
std::string DriveRoot(char letter) { return std::string(1, letter) + ":\\"; }
}  // namespace BSS::UTI

namespace BSS::HAL {

namespace {

const char kSource[] = "BSS_HAL_PathMapCommonWinPC";
const char kFacadeSource[] = "BSS_HAL_PathMap";

// The initial device root, read once when the mapper is built.
const char* const g_initialRoot = "C:\\System 7500\\QDV\\";

constexpr size_t kMaxPath = 260;  // longest path, in UTF-16 units, without the terminator

// Stored as given and not closed here, so the key must stay usable for as long as devices are
// queried or switched.
OS::HKEY g_configRoot = nullptr;
// Built on first use, so static initializers elsewhere can call SetDeviceConfiguration before
// main.
UTI::StringC& ConfigPath() {
    static UTI::StringC* path = new UTI::StringC();  // lives until exit
    return *path;
}

size_t WideLength(const char16_t* s) { return std::char_traits<char16_t>::length(s); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The configuration value of a device, or null where the device has none.
const char16_t* ConfigValueName(uint32_t device) {
    switch (device) {
    case DEVICE_CF_CARD: return u"CFCard";
    case DEVICE_SD_CARD: return u"SDCard";
    case DEVICE_USB: return u"USBDevice";
    case DEVICE_VOLATILE_RAM: return u"VolatileRam";
    default: return nullptr;
    }
}

// Takes each byte as one Latin-1 character. The cast through unsigned char prevents sign
// extension: byte 0xE9 becomes U+00E9, not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string w;
    for (const char* p = text; *p; ++p) w += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return w;
}

// tm counts years from 1900 and months from 0, hence the two offsets. A time that gmtime_r can't
// represent comes back with every field 0.
FileTimeT ToFileTime(const timespec& ts) {
    FileTimeT t;
    time_t sec = ts.tv_sec;
    tm parts{};
    if (!::gmtime_r(&sec, &parts)) return t;
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    t.second = static_cast<uint16_t>(parts.tm_sec);
    t.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    return t;
}

// fnmatch form of a Windows pattern: "*" and "?" keep their meaning, everything else is
// literal, "*.*" matches every name.
std::string ToFnmatch(const std::string& pattern) {
    // fnmatch would demand a dot in the name, while the Windows pattern also matches names without
    // one.
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        // These characters are special to fnmatch but plain in a Windows pattern: "a[1]*" becomes
        // "a\[1\]*".
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// True when the pattern has a "*" and exactly four characters other than "*" from its last dot on,
// the dot included. "*.frt" counts 4 and passes; "*.html" counts 5 and "*.f*" counts 2, so both
// fail.
bool ExtensionCheck(std::u16string_view last) {
    if (last.find(u'*') == std::u16string_view::npos) return false;
    size_t dot = last.rfind(u'.');
    if (dot == std::u16string_view::npos) return false;
    size_t count = 0;
    for (size_t i = dot; i < last.size(); ++i)
        if (last[i] != u'*') ++count;
    return count == 4;
}

}  // namespace

// An open directory search.
class FindSearchC {
public:
    // Owned by the search and closed in the destructor; null only if the folder could not be
    // opened.
    DIR* dir = nullptr;
    std::string folder;   // native, ends in "/"
    std::string pattern;  // fnmatch form
    uint64_t read = 0;    // entries read, capped
    ~FindSearchC() {
        if (dir) ::closedir(dir);
    }
    // The next matching entry; false at the end.
    bool Next(std::string& name) {
        // The cap of 16,777,216 covers the whole search and counts entries that don't match as
        // well, so even a folder that keeps growing ends the search. Needs an open dir, which
        // FindFirst checks before its first call.
        constexpr uint64_t kCap = 1ull << 24;
        while (dirent* e = ::readdir(dir)) {
            if (++read > kCap) return false;
            // Without FNM_PERIOD a "*" also matches names with a leading dot, so "." and ".." are
            // reported when the folder lists them.
            if (::fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) == 0) {
                name = e->d_name;
                return true;
            }
        }
        return false;
    }
    // Writes every field except extensionCheck, which keeps the value FindFirst gave it when the
    // caller passes the same record on to FindNext.
    void Fill(const std::string& name, FindDataC* out) const {
        std::u16string wide = OS::FsNameToWide(name);
        // wideName holds 260 units; cutting at 259 leaves room for the terminator that the copy
        // below takes along.
        if (wide.size() > 259) wide.resize(259);
        std::memcpy(out->wideName, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        UTI::WideToAnsi(out->wideName, out->name, sizeof out->name);
        out->name[sizeof out->name - 1] = '\0';
        std::string full = folder + name;
        struct stat st{};
        // stat follows a link to its target; lstat then covers a link whose target is gone. If
        // both fail, the zeroed record is reported as archive plus read-only (0x21) with size 0.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) st = {};
        out->attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
        // Read-only reflects the owner's write bit alone, the same bit MakeWritable sets.
        if (!(st.st_mode & S_IWUSR)) out->attributes |= kAttrReadOnly;
        // Sizes wrap at 4 GiB: a file of 5 GiB is reported as 1 GiB.
        out->size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
        out->lastWritten = ToFileTime(st.st_mtim);
        struct statx sx{};
        // The call can succeed on a file system that keeps no birth time, so the returned mask has
        // to be checked too.
        if (::statx(AT_FDCWD, full.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
            timespec birth{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
            out->created = ToFileTime(birth);
        } else {
            out->created = out->lastWritten;
        }
    }
};

// ---------------------------------------------------------------- mapper

PathMapCommonWinPC::PathMapCommonWinPC() : m_root(g_initialRoot) {}

// The first letter holds until a call with 0 clears it: after 'E', a call with 'F' changes
// nothing. Both real changes are also passed to SetDeviceEnabled for the configuration.
void PathMapCommonWinPC::SetUsbDrive(char letter) {
    if (letter != 0) {
        if (m_usbSet) return;
        m_usbSet = true;
        m_usbRoot = UTI::DriveRoot(letter);
        SetDeviceEnabled(DEVICE_USB, true);
    } else {
        m_usbSet = false;
        SetDeviceEnabled(DEVICE_USB, false);
    }
}

// Only devices with a configuration value can be switched; the internal device, the RAM disk and
// DEVICE_NONE run into the assertion. Without a configuration root the call has no effect.
void PathMapCommonWinPC::SetDeviceEnabled(uint32_t device, bool enabled) {
    const char16_t* value = ConfigValueName(device);
    if (!value) {
        BSS::ERR::Assert("!\"NO_DEVICE is not allowed !!!\"", 0, 0, kSource, __LINE__);
        return;
    }
    if (!g_configRoot) return;
    if (ConfigPath().GetLength() == 0) BSS::ERR::Assert("0 != strRegPath.GetLength()", 0, 0, kSource, __LINE__);
    UTI::StringC key = ConfigPath();
    key += u"\\Configuration";
    UTI::RegistryWrapperC::WriteBool(g_configRoot, key, value, &enabled);
}

// The three devices without a configuration value that are accepted here are enabled in any case.
// For the others, once a root is set, a false result from ReadBool means disabled.
bool PathMapCommonWinPC::IsDeviceEnabled(uint32_t device) {
    if (device == DEVICE_INTERNAL || device == DEVICE_RAM_DISK || device == DEVICE_NONE) return true;
    const char16_t* value = ConfigValueName(device);
    if (!value) {
        BSS::ERR::Assert("!\"NO_DEVICE is not allowed !!!\"", 0, 0, kSource, __LINE__);
        return false;
    }
    if (!g_configRoot) return true;
    if (ConfigPath().GetLength() == 0) BSS::ERR::Assert("0 != strRegPath.GetLength()", 0, 0, kSource, __LINE__);
    UTI::StringC key = ConfigPath();
    key += u"\\Configuration";
    bool enabled = false;
    return UTI::RegistryWrapperC::ReadBool(g_configRoot, key, value, &enabled) && enabled;
}

// Creates the standard folders at once, using the current product name, so SetProductName has to
// come first if its folder is to be among them.
void PathMapCommonWinPC::SetRootPath(const char* path) {
    if (!path || !*path) {
        BSS::ERR::Assert("false", 0, 0, kSource, __LINE__);
        return;
    }
    m_root = path;
    // GetApplicationPath and CreateStandardFolders append names directly to m_root and rely on
    // this final "\".
    if (m_root.back() != '\\') m_root += '\\';
    CreateStandardFolders();
}

// USB answers with a drive root such as "E:\" once a letter was set, the others with a bare folder
// name. An unknown device leaves out unchanged.
int32_t PathMapCommonWinPC::GetDeviceFolderName(uint32_t device, std::string& out) const {
    switch (device) {
    case DEVICE_INTERNAL: out = GetMakerName(); return kStatusOk;
    case DEVICE_CF_CARD: out = "CF Card"; return kStatusOk;
    case DEVICE_RAM_DISK: out = "RAM Disk"; return kStatusOk;
    case DEVICE_SD_CARD: out = "SD Card"; return kStatusOk;
    case DEVICE_USB: out = m_usbRoot; return kStatusOk;
    case DEVICE_VOLATILE_RAM: out = "Temp"; return kStatusOk;
    default: return kStatusNotAvailable;
    }
}

std::string& PathMapCommonWinPC::GetApplicationPath(std::string& out) const {
    out = m_root + GetMakerName() + "\\" + m_product + "\\";
    return out;
}

int32_t PathMapCommonWinPC::CreateDirectoryChain(const UTI::StringC& path) {
    return PathMap::CreateDirectoryChain(path.c_str());
}

// A null path or one without a drive is no error: it gives an empty string and success. path[1] is
// read only after a letter was found, so an empty path isn't read past its end.
int32_t PathMapCommonWinPC::GetDrive(const char* path, char* drive) const {
    if (!drive) return kStatusNullArgument;
    drive[0] = '\0';
    if (path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = ':';
        drive[2] = '\0';
    }
    return kStatusOk;
}

int32_t PathMapCommonWinPC::MakeWritable(const char16_t* path) {
    if (!path) return kStatusNullArgument;
    std::string native = OS::ResolveExisting(OS::NativeFsPath(path));
    struct stat st{};
    if (::stat(native.c_str(), &st) != 0) return kStatusRefused;
    // The mask drops the file type and keeps the other permissions: mode 0444 becomes 0644.
    if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return kStatusRefused;
    return kStatusOk;
}

int32_t PathMapCommonWinPC::MakeWritable(const char* path) {
    if (!path) return kStatusNullArgument;
    return MakeWritable(Widen(path).c_str());
}

int32_t PathMapCommonWinPC::FindFirst(const char16_t* pattern, FindHandleT* search, FindDataC* out) {
    // Cleared before the checks, so after any failure the caller holds a null handle, which
    // FindClose accepts.
    if (search) *search = kInvalidFindHandle;
    if (!pattern || !search || !out) return kStatusNullArgument;
    std::u16string_view all(pattern);
    // Only the part after the last separator acts as a pattern; the folder before it is taken
    // literally. "data\*.frt" splits into "data\" and "*.frt".
    size_t sep = all.find_last_of(u"\\/");
    std::u16string_view folder = sep == std::u16string_view::npos ? std::u16string_view() : all.substr(0, sep + 1);
    std::u16string_view last = sep == std::u16string_view::npos ? all : all.substr(sep + 1);
    out->extensionCheck = ExtensionCheck(last);

    auto* s = new FindSearchC();
    std::string nativeFolder = folder.empty() ? std::string("./") : OS::ResolveExisting(OS::NativeFsPath(folder));
    // Fill joins folder and entry name without a separator of its own.
    if (nativeFolder.empty() || nativeFolder.back() != '/') nativeFolder += '/';
    s->folder = nativeFolder;
    s->pattern = ToFnmatch(OS::WideToFsName(last));
    s->dir = ::opendir(nativeFolder.c_str());
    std::string name;
    // An unreadable folder and a folder without a match give the same status. The search is still
    // owned here and must be deleted; on success ownership passes to the caller.
    if (!s->dir || !s->Next(name)) {
        delete s;
        return kStatusRefused;
    }
    // No file system here keeps short (8.3) names, so no entry matches through one and
    // the extension check never skips an entry.
    s->Fill(name, out);
    *search = s;
    return kStatusOk;
}

int32_t PathMapCommonWinPC::FindFirst(const char* pattern, FindHandleT* search, FindDataC* out) {
    if (search) *search = kInvalidFindHandle;
    if (!pattern) return kStatusNullArgument;
    // A pattern that does not fit into 261 units is refused, not searched for cut.
    if (std::strlen(pattern) > kMaxPath) return kStatusRefused;
    return FindFirst(Widen(pattern).c_str(), search, out);
}

// At the end the status is kStatusRefused and out is left unchanged. The handle stays open until
// the caller closes it.
int32_t PathMapCommonWinPC::FindNext(FindHandleT* search, FindDataC* out) {
    if (!search || !*search || !out) return kStatusNullArgument;
    std::string name;
    if (!(*search)->Next(name)) return kStatusRefused;
    (*search)->Fill(name, out);
    return kStatusOk;
}

// 0 can also mean failure; GetDiskSpace tells the two apart by its status.
uint64_t PathMapCommonWinPC::GetTotalSpace(const char* path) {
    uint64_t total = 0;
    return GetDiskSpace(path, &total, nullptr) == kStatusOk ? total : 0;
}

uint64_t PathMapCommonWinPC::GetFreeSpace(const char* path) {
    uint64_t free = 0;
    return GetDiskSpace(path, nullptr, &free) == kStatusOk ? free : 0;
}

// Either result pointer may be null, and those given are zeroed before any check, so a failure
// never leaves old figures behind.
int32_t PathMapCommonWinPC::GetDiskSpace(const char* path, uint64_t* total, uint64_t* free) {
    if (total) *total = 0;
    if (free) *free = 0;
    if (!path) return kStatusNullArgument;
    std::u16string wide = Widen(path);
    if (wide.size() > 774) wide.resize(774);
    std::string native = OS::ResolveExisting(OS::NativeFsPath(wide));
    struct statvfs vfs{};
    if (native.empty() || ::statvfs(native.c_str(), &vfs) != 0) return kStatusNotAvailable;
    // The volume's free bytes, not the caller's quota.
    if (total) *total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    // f_bfree includes blocks reserved for privileged users, and both block counts are in units of
    // f_frsize. Widening first keeps the product in 64 bits.
    if (free) *free = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    return kStatusOk;
}

void PathMapCommonWinPC::SetProductName(const char* name) {
    if (!name || !*name) {
        BSS::ERR::Assert("false", 0, 0, kSource, __LINE__);
        return;
    }
    m_product = name;
}

// Unlike the product name, an empty name is accepted. Only GetTempName returns it; the "Temp"
// folder created below is fixed.
void PathMapCommonWinPC::SetTempName(const char* name) {
    if (!name) {
        BSS::ERR::Assert("false", 0, 0, kSource, __LINE__);
        return;
    }
    m_tempName = name;
}

// Must not be called from the constructor: the calls through PathMap would enter TheMapper again
// while its static object is still being built. Failures to create a folder are not reported.
void PathMapCommonWinPC::CreateStandardFolders() {
    auto make = [](const std::string& path) { PathMap::CreateDirectoryChain(Widen(path.c_str()).c_str()); };
    if (PathMap::IsDeviceEnabled(DEVICE_CF_CARD)) make(m_root + "CF Card\\System\\Config\\");
    std::string app;
    // The application path already ends in "\", so this gives a doubled separator, which
    // CreateDirectoryChain skips.
    make(GetApplicationPath(app) + "\\System\\");
    make(m_root + "RAM Disk\\");
    make(m_root + "Temp\\");
}

// ---------------------------------------------------------------- facade

namespace {
PathMapI* g_mapper = nullptr;
// The mapper belongs to this function; callers of getPathMapperInternal must not delete the
// pointer they get.
PathMapCommonWinPC& TheMapper() {
    static PathMapCommonWinPC mapper;
    return mapper;
}
// Built before main, as the system's mapper is.
const bool g_built = (TheMapper(), true);
}  // namespace

PathMapI* PathMap::getPathMapperInternal() {
    (void)g_built;
    if (!g_mapper) g_mapper = &TheMapper();
    return g_mapper;
}

bool PathMap::IsDeviceEnabled(uint32_t device) { return getPathMapperInternal()->IsDeviceEnabled(device); }

// A non-null root needs a non-empty key path, since both device functions assert on an empty one.
void PathMap::SetDeviceConfiguration(OS::HKEY root, const UTI::StringC& keyPath) {
    g_configRoot = root;
    ConfigPath() = keyPath;
}

// Also closes the directory. Null is allowed; the handle must not be used afterwards.
void PathMap::FindClose(FindHandleT search) { delete search; }

// Walks the path from the left and creates what is missing. "C:\Data\Logs\a.txt" drops "a.txt" and
// the drive, then handles "/Data" and "/Data/Logs". Folders made before a failure stay.
int32_t PathMap::CreateDirectoryChain(const char16_t* path) {
    if (!path) {
        BSS::ERR::Assert("!\"the given directory name string is NULL\"", 0, 0, kFacadeSource, __LINE__);
        return kStatusRefused;
    }
    const size_t length = WideLength(path);
    if (length == 0 || length > kMaxPath) {
        BSS::ERR::Assert("!\"given directory name is either 0 length or too long\"", 0, 0, kFacadeSource, __LINE__);
        return kStatusRefused;
    }
    // Split into drive, folder, name and extension.
    std::u16string_view all(path, length);
    std::u16string_view drive;
    // Units from 128 up are replaced by 0, which keeps the argument in isalpha's valid range.
    if (length >= 2 && all[1] == u':' && std::isalpha(static_cast<unsigned char>(all[0] < 128 ? all[0] : 0))) {
        drive = all.substr(0, 2);
        all.remove_prefix(2);
    }
    size_t sep = all.find_last_of(u"\\/");
    std::u16string_view folder = sep == std::u16string_view::npos ? std::u16string_view() : all.substr(0, sep + 1);
    std::u16string_view rest = sep == std::u16string_view::npos ? all : all.substr(sep + 1);
    // Any dot in the last component marks a file: "logs\v1.2" creates only "logs", while
    // "logs\v1.2\" creates both because nothing follows the last separator.
    size_t dot = rest.rfind(u'.');
    std::u16string_view name = dot == std::u16string_view::npos ? rest : rest.substr(0, dot);
    std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot);
    // A single name of 257 to 260 units passes the length check above but is refused here.
    if (folder.size() >= 775 || name.size() >= 257 || ext.size() >= 257) return kStatusRefused;

    // A last component with an extension is a file name: dropped.
    std::u16string chain;
    chain += drive;
    chain += folder;
    if (ext.empty()) chain += name;
    for (char16_t& c : chain)
        if (c == u'/') c = u'\\';
    // The loop creates a folder at each "\", so without a closing one the last folder would be
    // left out.
    if (!chain.empty() && !IsSeparator(chain.back())) chain += u'\\';
    size_t first = chain.find(u'\\');
    // Reached when nothing is left to create, as for the bare file name "a.txt".
    if (first == std::u16string::npos) return kStatusRefused;

    // The part before the first "\" is the drive; every later "\" ends a folder to create.
    // A relative path without drive starts with a folder, which is created as well.
    const bool relative = drive.empty() && first > 0;
    std::string done = relative ? std::string() : OS::NativeFsPath(std::u16string_view(chain).substr(0, first));
    // An empty done can mean the root or no component yet. This flag separates them, so that
    // relative "a\b" starts at "a" and not at "/a".
    bool started = !relative;
    size_t from = relative ? 0 : first + 1;
    for (size_t at = chain.find(u'\\', from); at != std::u16string::npos; from = at + 1, at = chain.find(u'\\', from)) {
        if (at == from) continue;  // a doubled separator
        std::string component = OS::WideToFsName(std::u16string_view(chain).substr(from, at - from));
        std::string candidate = started ? done + "/" + component : component;
        started = true;
        // An existing folder is found regardless of case; a new one keeps the composed name.
        std::string existing = OS::ResolveExisting(candidate);
        if (OS::IsDirectory(existing)) {
            done = existing;
            continue;
        }
        // An existing entry counts only when it is a folder: a file of that name is a failure.
        if (::mkdir(candidate.c_str(), 0777) != 0 && !(errno == EEXIST && OS::IsDirectory(candidate))) return kStatusRefused;
        done = candidate;
    }
    return kStatusOk;
}

}  // namespace BSS::HAL
