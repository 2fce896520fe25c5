/*
 * Keeps a registry in one file and offers it through Windows-style functions. A Reg function
 * checks the handle, joins the key's path with the subkey where there is one, and calls the store.
 * The store opens a SessionC for the single operation, which takes the locks and decodes the whole
 * file into a tree; a change edits the tree and must call Write before the session ends, or it is
 * lost. An open key holds just a store pointer and a path, no lock and no data, so each call sees
 * the file as it is then.
 */
#include "Bss_Os/BSS_OS_Registry.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "Bss_Uti/BSS_UTI_Codec.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BSS::OS {

namespace {

constexpr uint32_t kMagic = 0x31475254u;  // "TRG1"
constexpr uint32_t kMaxUnits = 32768;      // longest key path or value name read back
constexpr uint32_t kMaxData = 1u << 20;    // largest value read back

// Makes the map keys, so that "Run" and "RUN" meet in one entry. Only A to Z are folded; other
// letters with case, such as "Ä" and "ä", stay distinct. The spelling to show is kept apart, in
// KeyT::path and ValueT::name.
std::u16string Fold(const std::u16string& s) {
    std::u16string f(s);
    for (char16_t& c : f)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return f;
}

// Joins and normalises: components separated by one "\", empty ones dropped.
std::u16string JoinPath(const std::u16string& base, const char16_t* sub) {
    std::u16string all = base;
    all += u'\\';
    if (sub) all += sub;
    std::u16string out, part;
    // The extra "\" at the end flushes the last part. Base "Soft" with sub "\A//B" gives
    // "Soft\A\B"; a null or empty sub gives the base itself.
    for (char16_t c : all + u'\\') {
        if (c == u'\\' || c == u'/') {
            if (!part.empty()) {
                if (!out.empty()) out += u'\\';
                out += part;
                part.clear();
            }
        } else {
            part += c;
        }
    }
    return out;
}

struct ValueT {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};
struct KeyT {
    std::u16string path;
    std::map<std::u16string, ValueT> values;  // by folded name
};
using TreeT = std::map<std::u16string, KeyT>;  // by folded path

// The count is in UTF-16 units, not bytes: "Run" is written as 3 and then 6 bytes.
void PutText(UTI::ByteVectorT& b, const std::u16string& s) {
    UTI::PutU32(b, static_cast<uint32_t>(s.size()));
    UTI::PutUtf16(b, s.data(), s.size());
}

bool GetText(UTI::ByteReaderC& r, std::u16string& s) {
    uint32_t n = r.u32();
    // Checked before the resize, so that a damaged count cannot ask for a huge buffer. The product
    // is taken in 64 bits because n * 2 could wrap in 32.
    if (!r.ok() || n > kMaxUnits || static_cast<uint64_t>(n) * 2 > r.remaining()) return false;
    s.resize(n);
    return r.utf16(s.data(), n);
}

// The reverse of Encode; the two must change together. On false the tree may hold the keys read so
// far, and the caller has to clear it. Of two entries whose names fold alike, the later one
// replaces the earlier.
bool Decode(const UTI::ByteVectorT& bytes, TreeT& tree) {
    UTI::ByteReaderC r(bytes);
    if (r.u32() != kMagic) return false;
    uint32_t keys = r.u32();
    // Each key takes at least 8 bytes.
    if (!r.ok() || static_cast<uint64_t>(keys) * 8 > r.remaining()) return false;
    for (uint32_t k = 0; k < keys; ++k) {
        KeyT key;
        if (!GetText(r, key.path)) return false;
        uint32_t values = r.u32();
        // A value takes at least 12 bytes: name count, type and data size, 4 each. With 30 bytes
        // left, a count of 2 passes (24) and 3 fails (36).
        if (!r.ok() || static_cast<uint64_t>(values) * 12 > r.remaining()) return false;
        for (uint32_t v = 0; v < values; ++v) {
            ValueT value;
            if (!GetText(r, value.name)) return false;
            value.type = r.u32();
            uint32_t size = r.u32();
            if (!r.ok() || size > kMaxData || size > r.remaining()) return false;
            value.data.resize(size);
            if (!r.bytes(value.data.data(), size)) return false;
            key.values[Fold(value.name)] = std::move(value);
        }
        tree[Fold(key.path)] = std::move(key);
    }
    // Bytes left over after the last value also make the file invalid.
    return r.ok() && r.remaining() == 0;
}

// The maps are ordered by folded name, so equal trees give equal bytes whatever the order of the
// changes.
UTI::ByteVectorT Encode(const TreeT& tree) {
    UTI::ByteVectorT b;
    UTI::PutU32(b, kMagic);
    UTI::PutU32(b, static_cast<uint32_t>(tree.size()));
    for (const auto& [folded, key] : tree) {
        PutText(b, key.path);
        UTI::PutU32(b, static_cast<uint32_t>(key.values.size()));
        for (const auto& [vf, value] : key.values) {
            PutText(b, value.name);
            UTI::PutU32(b, value.type);
            UTI::PutU32(b, static_cast<uint32_t>(value.data.size()));
            UTI::PutBytes(b, value.data.data(), value.data.size());
        }
    }
    return b;
}

// Makes each folder from the top down: "/a/b" gives "/a", then "/a/b". A part that is already
// there is fine, and the stat at the end tells whether the result really is a folder.
bool MakeFolders(const std::string& dir) {
    std::string path;
    size_t pos = 0;
    int cap = 4096;
    while (pos != std::string::npos && --cap > 0) {
        size_t next = dir.find('/', pos + 1);
        path = dir.substr(0, next);
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = next;
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A bare file name lies in the current folder.
std::string FolderOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// One operation on a store: the lock, the tree as read, and a write when it changed.
class SessionC {
public:
    // The order matters: the mutex for the threads of this process, then the folder, which the
    // lock file needs, then the file lock, and the read last, so that a writer changes the newest
    // state. The mutex is shared by all stores and is not recursive: a thread that opens a second
    // session while it holds one would wait for itself.
    SessionC(const std::string& file, bool forWrite) : m_file(file) {
        static std::mutex inProcess;  // flock does not exclude threads of one process
        m_guard = std::unique_lock<std::mutex>(inProcess);
        if (forWrite && !MakeFolders(FolderOf(file))) {
            m_status = kErrorAccessDenied;
            return;
        }
        // The lock has a file of its own because a write puts a new file in the store's place; a
        // lock on the old one would not stop a process that opens the new one.
        std::string lock = file + ".lock";
        // A reader does not create the lock file, so looking into a store that was never written
        // leaves nothing behind.
        m_lockFd = ::open(lock.c_str(), (forWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
        if (m_lockFd >= 0) ::flock(m_lockFd, forWrite ? LOCK_EX : LOCK_SH);
        Read();
    }
    ~SessionC() {
        // Closing the descriptor gives up the flock. The mutex is released after it, when the
        // member m_guard is destroyed.
        if (m_lockFd >= 0) ::close(m_lockFd);
    }
    int32_t Status() const { return m_status; }
    TreeT& Tree() { return m_tree; }

    int32_t Write() {
        // After a failed read the tree is empty, and writing it would wipe out the store on disk.
        if (m_status != kErrorSuccess) return m_status;
        UTI::ByteVectorT bytes = Encode(m_tree);
        if (ReplaceFile(m_file, bytes.data(), bytes.size(), 0600) != 0) return kErrorAccessDenied;
        return kErrorSuccess;
    }

private:
    void Read() {
        int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file is an empty store, not an error; the first write creates it.
            if (errno != ENOENT) m_status = kErrorAccessDenied;
            return;
        }
        UTI::ByteVectorT bytes;
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.insert(bytes.end(), buf, buf + n);
            if (bytes.size() > (64u << 20)) break;  // far beyond any store of ours
        }
        ::close(fd);
        if (!Decode(bytes, m_tree)) {
            // Drops what Decode had read before it failed, so that reads find nothing, while the
            // status blocks writes.
            m_tree.clear();
            m_status = kErrorBadDb;
        }
    }

    std::string m_file;
    std::unique_lock<std::mutex> m_guard;
    int m_lockFd = -1;
    int32_t m_status = kErrorSuccess;
    TreeT m_tree;
};

}  // namespace

RegistryStoreC::RegistryStoreC(std::string file) : m_file(std::move(file)) {
    // The root key points back at this object, so the store must stay at its address.
    m_root.store = this;
    m_root.isRoot = true;
}

std::string RegistryStoreC::UserStoreFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as it would make the store depend on the current
    // folder.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.config";
    }
    return base + "/tabrix/registry.dat";
}

RegistryStoreC& RegistryStoreC::UserStore() {
    // The environment is looked at on the first call; a later change to it does not move the
    // store.
    static RegistryStoreC* store = new RegistryStoreC(UserStoreFile());  // lives until exit
    return *store;
}

int32_t RegistryStoreC::KeyExists(const std::u16string& path) {
    // The reading operations do not ask for the session's status: a store that cannot be read
    // looks like one without keys.
    SessionC s(m_file, false);
    if (path.empty()) return kErrorSuccess;
    return s.Tree().count(Fold(path)) ? kErrorSuccess : kErrorFileNotFound;
}

int32_t RegistryStoreC::CreateKey(const std::u16string& path) {
    if (path.empty()) return kErrorSuccess;
    SessionC s(m_file, true);
    if (s.Status() != kErrorSuccess) return s.Status();
    bool changed = false;
    // The key and every key above it.
    for (size_t end = 0; end != std::u16string::npos;) {
        // For "A\B\C" end takes 1, 3 and npos, which gives "A", "A\B" and the whole path. This
        // counts on a path as JoinPath builds it, without a leading or doubled "\".
        end = path.find(u'\\', end + 1);
        std::u16string prefix = path.substr(0, end);
        // A key that is already there keeps its first spelling. When nothing was inserted, the
        // file is not written.
        auto [it, inserted] = s.Tree().try_emplace(Fold(prefix));
        if (inserted) {
            it->second.path = prefix;
            changed = true;
        }
    }
    return changed ? s.Write() : kErrorSuccess;
}

int32_t RegistryStoreC::QueryValue(const std::u16string& path, const std::u16string& name,
                                   uint32_t* type, void* data, uint32_t* size) {
    // Without a size there is no telling how much fits into data.
    if (!size && data) return kErrorInvalidParameter;
    SessionC s(m_file, false);
    auto key = s.Tree().find(Fold(path));
    if (key == s.Tree().end()) return kErrorFileNotFound;
    auto value = key->second.values.find(Fold(name));
    if (value == key->second.values.end()) return kErrorFileNotFound;
    const auto& bytes = value->second.data;
    if (type) *type = value->second.type;
    if (!size) return kErrorSuccess;
    const uint32_t needed = static_cast<uint32_t>(bytes.size());
    // With 6 bytes stored and room for 4, *size becomes 6 and data is left alone, so the caller
    // can try again with a larger buffer. The type has been handed out by then.
    if (data && *size < needed) {
        *size = needed;
        return kErrorMoreData;
    }
    if (data && needed) std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
    *size = needed;
    return kErrorSuccess;
}

int32_t RegistryStoreC::SetValue(const std::u16string& path, const std::u16string& name, uint32_t type,
                                 const void* data, uint32_t size) {
    if (!data && size) return kErrorInvalidParameter;
    // Decode refuses larger values, and with them the whole file, so one such write would make the
    // store unreadable.
    if (size > kMaxData) return kErrorInvalidParameter;
    SessionC s(m_file, true);
    if (s.Status() != kErrorSuccess) return s.Status();
    auto key = s.Tree().find(Fold(path));
    if (key == s.Tree().end()) {
        // Keys are not created on the way, except the root: CreateKey never adds an entry for it,
        // so its first value does.
        if (!path.empty()) return kErrorFileNotFound;
        key = s.Tree().try_emplace(std::u16string()).first;
    }
    // Adds the value or overwrites the one whose name folds alike. The name takes the newest
    // spelling, unlike a key's path.
    ValueT& value = key->second.values[Fold(name)];
    value.name = name;
    value.type = type;
    const auto* p = static_cast<const uint8_t*>(data);
    value.data.assign(p, p + size);
    return s.Write();
}

int32_t RegistryStoreC::DeleteValue(const std::u16string& path, const std::u16string& name) {
    SessionC s(m_file, true);
    if (s.Status() != kErrorSuccess) return s.Status();
    auto key = s.Tree().find(Fold(path));
    // erase returns 0 when there was no such value, and then nothing is written. The key stays,
    // even without values.
    if (key == s.Tree().end() || key->second.values.erase(Fold(name)) == 0) return kErrorFileNotFound;
    return s.Write();
}

int32_t RegOpenKeyEx(HKEY key, const char16_t* subKey, HKEY* result) {
    if (!result) return kErrorInvalidParameter;
    *result = nullptr;
    if (!key || !key->store) return kErrorInvalidHandle;
    std::u16string path = JoinPath(key->path, subKey);
    // The path is checked once, here; the handle does not keep the key in being.
    int32_t rc = key->store->KeyExists(path);
    if (rc != kErrorSuccess) return rc;
    *result = new RegKeyC{key->store, path, false};
    return kErrorSuccess;
}

// Succeeds for a key that already exists, too, and does not tell the two cases apart. The caller
// owns the new handle.
int32_t RegCreateKeyEx(HKEY key, const char16_t* subKey, HKEY* result) {
    if (!result) return kErrorInvalidParameter;
    *result = nullptr;
    if (!key || !key->store) return kErrorInvalidHandle;
    std::u16string path = JoinPath(key->path, subKey);
    int32_t rc = key->store->CreateKey(path);
    if (rc != kErrorSuccess) return rc;
    *result = new RegKeyC{key->store, path, false};
    return kErrorSuccess;
}

int32_t RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, void* data, uint32_t* size) {
    if (!key || !key->store) return kErrorInvalidHandle;
    // A null name means the value with the empty name, as in Windows; setting and deleting treat
    // it the same way.
    return key->store->QueryValue(key->path, name ? name : u"", type, data, size);
}

int32_t RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const void* data, uint32_t size) {
    if (!key || !key->store) return kErrorInvalidHandle;
    return key->store->SetValue(key->path, name ? name : u"", type, data, size);
}

int32_t RegDeleteValue(HKEY key, const char16_t* name) {
    if (!key || !key->store) return kErrorInvalidHandle;
    return key->store->DeleteValue(key->path, name ? name : u"");
}

int32_t RegCloseKey(HKEY key) {
    if (!key) return kErrorInvalidHandle;
    // The root key is a member of its store and must not be deleted. Other handles were made with
    // new by the open and create functions, even one whose path is empty, and may be closed just
    // once.
    if (!key->isRoot) delete key;
    return kErrorSuccess;
}

}  // namespace BSS::OS
