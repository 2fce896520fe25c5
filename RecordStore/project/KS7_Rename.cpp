// The marker of a rename of a job's files, and the undoing of a rename a kill interrupted
// (KS7_Rename.h).
#include "project/KS7_Rename.h"

#include "project/KS7_Context.h"
#include "project/KS7_JobLock.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "table/KS7_FileSys.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kHead = "tabrix job rename 1";

// The folder of a job below the work folder, as the store spells it.
std::string FolderOf(const std::string& root, const std::string& sub) {
    return sub.empty() ? root : root + sub + "\\";
}

// A native folder path ending in '/', as it resolves.
std::string NativeFolder(const std::string& folder) {
    std::string native = BSS::OS::ResolveExisting(BSS::OS::NativePath(folder));
    if (native.empty()) native = ".";
    if (native.back() != '/') native += '/';
    return native;
}

std::string EntryFileOf(const std::string& root, const std::string& sub, const std::string& base) {
    return BSS::OS::ResolveExisting(BSS::OS::NativePath(FolderOf(root, sub) + base + ".XCF"));
}

bool GoodName(const std::string& s, bool mayBeEmpty) {
    if (s.empty()) return mayBeEmpty;
    return BSS::OS::IsPlainName(s) && s.find_first_of("\t\n") == std::string::npos;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    out.clear();
    uint8_t buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > (1u << 20)) {   // no marker is that long
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool Exists(const std::string& path, struct stat* st = nullptr) {
    struct stat s {};
    const bool there = !path.empty() && ::lstat(path.c_str(), &s) == 0;
    if (st) *st = s;
    return there;
}

// The markers of the work folder: native path and plan (markers that do not decode are left
// where they are, tied to no job).
std::vector<std::pair<std::string, KS7_RENAMEPLAN>> Markers(const std::string& root) {
    std::vector<std::pair<std::string, KS7_RENAMEPLAN>> out;
    const std::string native = NativeFolder(root);
    DIR* d = ::opendir(native.c_str());
    if (!d) return out;
    const size_t k = std::strlen(KS7_RENAME_MARKER_EXTENSION);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= k || name[0] == '.' ||
            KS7_StrICmp(name.substr(name.size() - k).c_str(), KS7_RENAME_MARKER_EXTENSION) != 0)
            continue;
        std::vector<uint8_t> bytes;
        KS7_RENAMEPLAN plan;
        if (ReadWhole(native + name, bytes) && KS7_DecodeRenameMarker(bytes.data(), bytes.size(), plan))
            out.emplace_back(native + name, std::move(plan));
    }
    ::closedir(d);
    return out;
}

bool Names(const KS7_RENAMEPLAN& p, const std::string& base) {
    return base.empty() || KS7_StrICmp(p.oldBase.c_str(), base.c_str()) == 0 ||
           KS7_StrICmp(p.newBase.c_str(), base.c_str()) == 0;
}

// Undoes one rename under both jobs' writer's locks (see KS7_Rename.h); 0 when the marker is
// gone, KS7_RC_IN_USE when a job's lock is held (a live renamer), else the refusal's code.
uint16_t UndoOne(const std::string& root, const std::string& marker, const KS7_RENAMEPLAN& plan,
                 BSS::OS::BusyWaitC& wait) {
    const std::string oldXcf = EntryFileOf(root, plan.oldSub, plan.oldBase);
    if (!Exists(oldXcf)) {
        // Committed: the old entry file went, and only the marker is left.
        if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return 0;
        return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "the marker of a finished rename of the job's files cannot be "
                                                     "removed: " + marker + ": " + std::strerror(errno));
    }
    KS7_JOBLOCK oldLock, newLock;
    uint16_t r = KS7_JobLockTake(oldLock, oldXcf, KS7_JOBLOCK_WRITER, wait);
    if (r == KS7_RC_NOT_FOUND) return Exists(marker) ? UndoOne(root, marker, plan, wait) : 0;
    if (r != 0) return r;
    // Under the old job's lock the marker is nobody's live one; it may have gone meanwhile
    // (another process undid it).
    std::vector<uint8_t> bytes;
    KS7_RENAMEPLAN now;
    if (!ReadWhole(marker, bytes) || !KS7_DecodeRenameMarker(bytes.data(), bytes.size(), now)) return 0;
    const std::string newXcf = EntryFileOf(root, plan.newSub, plan.newBase);
    std::vector<uint8_t> held;
    // No file moves before the new entry file has its name, and the undoing removes that
    // file last: without it (or with another job's entry file there) nothing was moved.
    const bool ours = Exists(newXcf) && ReadWhole(newXcf, held) && held == plan.entry;
    if (!ours) {
        BSS::OS::RemoveDeadClaim(newXcf);   // the new name's claim, where a kill left one
        if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return 0;
        return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "the marker of an undone rename of the job's files cannot be "
                                                     "removed: " + marker + ": " + std::strerror(errno));
    }
    if ((r = KS7_JobLockTake(newLock, newXcf, KS7_JOBLOCK_WRITER, wait)) != 0) return r;
    const std::string oldDir = NativeFolder(FolderOf(root, plan.oldSub));
    const std::string newDir = NativeFolder(FolderOf(root, plan.newSub));
    std::string stuck;
    for (auto f = plan.files.rbegin(); f != plan.files.rend(); ++f) {
        const std::string from = newDir + f->second, to = oldDir + f->first;
        struct stat a {}, b {};
        if (!Exists(from, &a)) continue;   // never moved, or back already
        int err = 0;
        if (Exists(to, &b)) {
            // Both names: a move by a second link that was killed before it removed the
            // first name leaves one file under both. Another file under the new name is not
            // the job's: its file never moved (its moves never replace), and nobody makes a
            // file under the old name while the old entry file stands.
            if (a.st_dev == b.st_dev && a.st_ino == b.st_ino && ::unlink(from.c_str()) != 0) err = errno;
        } else {
            err = BSS::OS::RenameIfFree(from, to);
        }
        if (err != 0)
            stuck += (stuck.empty() ? "" : ", ") + to + " stands as " + from + " (" + std::strerror(err) + ")";
    }
    if (!stuck.empty())
        return KS7_NoteRefusal(KS7_RC_CREATE_FAILED,
                               "an interrupted rename of the job's files cannot be undone (" + marker + "): " + stuck);
    BSS::OS::SyncFolder(oldDir);
    if (newDir != oldDir) BSS::OS::SyncFolder(newDir);
    if (::unlink(newXcf.c_str()) != 0 && errno != ENOENT)
        return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "an interrupted rename of the job's files cannot be undone (" +
                                                         marker + "): " + newXcf + ": " + std::strerror(errno));
    if (newDir != oldDir) {
        BSS::OS::SyncFolder(newDir);
        ::rmdir(newDir.c_str());   // when empty: a folder the rename made
    }
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
        return KS7_NoteRefusal(KS7_RC_CREATE_FAILED, "the marker of an undone rename of the job's files cannot be "
                                                     "removed: " + marker + ": " + std::strerror(errno));
    BSS::OS::SyncFolder(NativeFolder(root));
    return 0;
}

}  // namespace

std::string KS7_RenameMarkerPath(const std::string& root, const std::string& oldBase) {
    return NativeFolder(root) + oldBase + KS7_RENAME_MARKER_EXTENSION;
}

std::vector<uint8_t> KS7_EncodeRenameMarker(const KS7_RENAMEPLAN& p) {
    static const char kHex[] = "0123456789abcdef";
    std::string s = std::string(kHead) + "\n";
    s += "old\t" + p.oldSub + "\t" + p.oldBase + "\n";
    s += "new\t" + p.newSub + "\t" + p.newBase + "\n";
    for (const auto& f : p.files) s += "file\t" + f.first + "\t" + f.second + "\n";
    s += "entry\t";
    for (uint8_t b : p.entry) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    s += "\nend\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool KS7_DecodeRenameMarker(const uint8_t* data, size_t size, KS7_RENAMEPLAN& p) {
    p = KS7_RENAMEPLAN{};
    if (!data) return false;
    const std::string s(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    while (at < s.size()) {
        const size_t nl = s.find('\n', at);
        if (nl == std::string::npos) return false;   // cut short
        std::vector<std::string> fields;
        for (size_t f = at;;) {
            const size_t tab = s.find('\t', f);
            if (tab == std::string::npos || tab > nl) {
                fields.push_back(s.substr(f, nl - f));
                break;
            }
            fields.push_back(s.substr(f, tab - f));
            f = tab + 1;
        }
        lines.push_back(std::move(fields));
        at = nl + 1;
    }
    if (lines.size() < 5 || lines.front() != std::vector<std::string>{kHead} ||
        lines.back() != std::vector<std::string>{"end"})
        return false;
    const auto& o = lines[1];
    const auto& n = lines[2];
    if (o.size() != 3 || o[0] != "old" || n.size() != 3 || n[0] != "new") return false;
    p.oldSub = o[1];
    p.oldBase = o[2];
    p.newSub = n[1];
    p.newBase = n[2];
    if (!GoodName(p.oldSub, true) || !GoodName(p.newSub, true) || !GoodName(p.oldBase, false) ||
        !GoodName(p.newBase, false))
        return false;
    size_t i = 3;
    for (; i + 2 < lines.size() && lines[i].size() == 3 && lines[i][0] == "file"; ++i) {
        if (!GoodName(lines[i][1], false) || !GoodName(lines[i][2], false)) return false;
        p.files.emplace_back(lines[i][1], lines[i][2]);
    }
    if (i + 2 != lines.size() || lines[i].size() != 2 || lines[i][0] != "entry") return false;
    const std::string& hex = lines[i][1];
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t k = 0; k < hex.size(); k += 2) {
        const int hi = nibble(hex[k]), lo = nibble(hex[k + 1]);
        if (hi < 0 || lo < 0) return false;
        p.entry.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

uint16_t KS7_UndoInterruptedRenames(const std::string& root, const std::string& base, BSS::OS::BusyWaitC* wait) {
    uint16_t result = 0;
    for (const auto& [marker, plan] : Markers(root)) {
        if (wait && !Names(plan, base)) continue;
        BSS::OS::BusyWaitC once(0);
        uint16_t r = UndoOne(root, marker, plan, wait ? *wait : once);
        if (r == KS7_RC_ACCESS_DENIED)
            r = KS7_NoteRefusal(r, "the job's files are in the middle of a rename that a kill interrupted, which only "
                                   "a process allowed to write the job can undo: " + marker);
        if (r != 0 && wait && result == 0) result = r;
    }
    return result;
}

bool KS7_RenameInFlight(const std::string& root, const std::string& base) {
    for (const auto& m : Markers(root))
        if (Names(m.second, base)) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> KS7_UncommittedRenameTargets(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [marker, plan] : Markers(root))
        if (Exists(EntryFileOf(root, plan.oldSub, plan.oldBase))) out.emplace_back(plan.newSub, plan.newBase);
    return out;
}
