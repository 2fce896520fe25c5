// File-system, time and copy helpers.
#include "table/KS7_FileSys.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "table/KS7_Journal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gate for the path arguments below: null, empty and names of 260 characters or more are refused,
// so 259 is the longest accepted.
bool NameOk(const char* p) { return p && p[0] && std::strlen(p) < 260; }

// Windows wildcard match ('*', '?'), ASCII case ignored; "*.*" matches every name.
bool Match(const char* pat, const char* name) {
    // "*.*" needs this shortcut because the loop below would demand a real dot and miss a name
    // such as "README".
    if (std::strcmp(pat, "*.*") == 0 || std::strcmp(pat, "*") == 0) return true;
    // Only the latest '*' is remembered, with the name position up to which it has swallowed
    // characters; earlier stars never need another try.
    const char* star = nullptr;
    const char* resume = nullptr;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || lower(*pat) == lower(*name)) {
            ++pat;
            ++name;
        } else if (star) {
            // On a mismatch the star swallows one more character and the rest of the pattern
            // starts again. With "a*b" and "acbab" the first 'b' fits but leaves "ab" over, so the
            // star grows until the last 'b' ends both.
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == 0;
}

// State of one running directory search. A null dir means that no search is open, which NextEntry
// reports as the end.
struct SearchT {
    DIR* dir = nullptr;
    std::string folder;
    std::string pattern;
    bool dirsOnly = false;
};
// Files and folders have separate cursors, so a folder walk can go on while files are being
// listed. Each cursor holds one search; starting another of the same kind closes the earlier one.
SearchT g_fileSearch, g_dirSearch;

void CloseSearch(SearchT& s) {
    if (s.dir) ::closedir(s.dir);
    s.dir = nullptr;
}

// Next entry of a search that matches; false at the end (the search is closed).
bool NextEntry(SearchT& s, std::string& name, bool& isFolder) {
    if (!s.dir) return false;
    // Upper bound on the entries examined per call; reaching it closes the search just as the real
    // end does.
    for (int guard = 0; guard < (1 << 24); ++guard) {
        dirent* e = ::readdir(s.dir);
        if (!e) break;
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        // A name that would not fit the caller's buffer is skipped, not cut short. A folder search
        // keeps one more character free for the backslash that KS7_FindNextDir appends.
        if (std::strlen(e->d_name) > size_t(KS7_FOUND_NAME_MAX - (s.dirsOnly ? 1 : 0))) continue;
        if (!Match(s.pattern.c_str(), e->d_name)) continue;
        struct stat st;
        std::string full = s.folder + "/" + e->d_name;
        // stat follows links, so a link to a folder counts as a folder. An entry whose stat fails
        // counts as a plain file: a file search still returns it, a folder search drops it.
        isFolder = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (s.dirsOnly && !isFolder) continue;
        name = e->d_name;
        return true;
    }
    CloseSearch(s);
    return false;
}

int32_t StartSearch(SearchT& s, const char* pattern, bool dirsOnly) {
    // The old search ends before the new pattern is checked, so a refused pattern also leaves the
    // cursor closed.
    CloseSearch(s);
    if (!NameOk(pattern)) return -1;
    std::string p = BSS::OS::NativePath(pattern);
    size_t cut = p.rfind('/');
    std::string folder(".");
    s.pattern = p;
    // Splits at the last slash: "data/x*.dat" gives folder "data" and pattern "x*.dat". Without a
    // slash the folder stays "."; a slash at position 0 leaves it empty, which the next step turns
    // into the root.
    if (cut != std::string::npos) {
        folder.assign(p, 0, cut);
        s.pattern.erase(0, cut + 1);
    }
    if (folder.empty()) folder.assign(1, '/');
    if (s.pattern.empty()) s.pattern.assign(1, '*');
    s.folder = BSS::OS::ResolveExisting(folder);
    s.dirsOnly = dirsOnly;
    s.dir = ::opendir(s.folder.c_str());
    return s.dir ? 0 : -1;
}

double Trunc(double v) { return std::trunc(v); }
// Rounds down rather than toward zero, so the result is never negative: -0.25 gives 0.75.
double Frac(double v) { return v - std::floor(v); }

// Next record number given out by the latest KS7_CopyDatabase; it lives across calls until
// KS7_CopyDatabaseResetCounter.
int64_t g_copyCounter = 0;

}  // namespace

// Modes are compared as whole strings, so "rb" or "a" yields KS7_INVALID_FILE.
KS7_FILE KS7_FileOpen(const char* path, const char* mode) {
    if (!mode || !NameOk(path)) return KS7_INVALID_FILE;
    // The old file is unlinked rather than emptied, so handles already open on it keep their old
    // contents. The unlink result is ignored because the file is often not there yet.
    if (!std::strcmp(mode, "w") || !std::strcmp(mode, "w+")) {
        ::unlink(BSS::OS::ResolveExisting(path).c_str());
        return KS7_IoCreate(nullptr, path);
    }
    if (!std::strcmp(mode, "r")) return KS7_IoOpenShared(nullptr, path, 1);
    if (!std::strcmp(mode, "r+")) return KS7_IoOpenShared(nullptr, path, 2);
    return KS7_INVALID_FILE;
}

// All or nothing for the caller: short reads are continued until n bytes have arrived, and
// reaching the end of the file earlier is a failure. The file position has moved even then.
int32_t KS7_FileRead(KS7_FILE f, void* buf, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::read(f, static_cast<uint8_t*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += uint32_t(r);
    }
    return 0;
}

int32_t KS7_FileWrite(KS7_FILE f, const void* buf, uint32_t n) {
    KS7_IoNoteChange();
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::write(f, static_cast<const uint8_t*>(buf) + done, n - done);
        // A signal may interrupt the call before anything is transferred; that is a retry, not an
        // error.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += uint32_t(r);
    }
    return 0;
}

int32_t KS7_FileSeek(KS7_FILE f, int64_t offset) {
    return ::lseek(f, off_t(offset), SEEK_SET) < 0 ? -1 : 0;
}

int32_t KS7_FileClose(KS7_FILE f) { return (f >= 0 && ::close(f) == 0) ? 0 : -1; }

// On a failure during the copy loop the destination stays behind, partly written; the caller has
// to deal with it.
int32_t KS7_CopyFile(const char* source, const char* destination) {
    if (!NameOk(source) || !NameOk(destination)) return -1;
    KS7_IoNoteChange();
    int in = ::open(BSS::OS::ResolveExisting(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return -1;
    }
    // Opened without O_TRUNC, since the destination may turn out to be the source; it is emptied
    // only after the check below. The source's permission bits apply only when the file is created
    // here.
    int out = ::open(BSS::OS::ResolveExisting(destination).c_str(),
                     O_WRONLY | O_CREAT | O_CLOEXEC, st.st_mode & 0777);
    // A destination that is the source itself would be emptied before it is read: the
    // copy fails and the file stays as it was.
    struct stat dt;
    // Device and inode together identify a file, so the same file reached through another spelling
    // or a link is caught too.
    if (out >= 0 && (::fstat(out, &dt) != 0 || (dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) ||
                     ::ftruncate(out, 0) != 0)) {
        ::close(out);
        out = -1;
    }
    if (out < 0) {
        ::close(in);
        return -1;
    }
    std::vector<uint8_t> buf(1 << 16);
    int32_t result = 0;
    for (;;) {
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            result = -1;
            break;
        }
        if (r == 0) break;
        if (KS7_FileWrite(out, buf.data(), uint32_t(r)) != 0) {
            result = -1;
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts toward success.
    if (::close(out) != 0) result = -1;
    return result;
}

int32_t KS7_RemoveFile(const char* path) {
    if (!NameOk(path)) return -1;
    KS7_IoNoteChange();
    return std::remove(BSS::OS::ResolveExisting(path).c_str());
}

int32_t KS7_RenameFile(const char* oldPath, const char* newPath) {
    if (!NameOk(oldPath) || !NameOk(newPath)) return -1;
    KS7_IoNoteChange();
    return std::rename(BSS::OS::ResolveExisting(oldPath).c_str(),
                       BSS::OS::NativePath(newPath).c_str()) == 0
               ? 0
               : -1;
}

namespace {
// Sizes are reported in 32 bits: 4294967295 bytes is the largest accepted, and one byte more fails
// instead of wrapping to 0.
int32_t SizeOf(const struct stat& st, uint32_t* size) {
    if (st.st_size < 0 || uint64_t(st.st_size) > 0xFFFFFFFFull) return -1;
    *size = uint32_t(st.st_size);
    return 0;
}
}  // namespace

int32_t KS7_FileSize(const char* path, uint32_t* size) {
    *size = 0;
    struct stat st;
    if (!NameOk(path) || ::stat(BSS::OS::ResolveExisting(path).c_str(), &st) != 0) return -1;
    return SizeOf(st, size);
}

int32_t KS7_FileSizeOpen(KS7_FILE f, uint32_t* size) {
    *size = 0;
    struct stat st;
    if (f < 0 || ::fstat(f, &st) != 0) return -1;
    return SizeOf(st, size);
}

int32_t KS7_FindFirstFile(const char* pattern, KS7_FOUNDFILE* found) {
    if (StartSearch(g_fileSearch, pattern, false) != 0) return -1;
    return KS7_FindNextFile(found);
}

// Continues the search begun by KS7_FindFirstFile. Folders are returned as well, marked by
// isFolder. At the end found is left untouched, and further calls keep returning -1.
int32_t KS7_FindNextFile(KS7_FOUNDFILE* found) {
    std::string name;
    bool folder = false;
    if (!NextEntry(g_fileSearch, name, folder)) return -1;
    std::snprintf(found->name, sizeof found->name, "%s", name.c_str());
    found->isFolder = folder ? 1 : 0;
    return 0;
}

int32_t KS7_FindFirstDir(char* folder, char* nameOut) {
    if (!folder) return -1;
    // The caller's buffer is changed: it needs room for three more characters and should end in a
    // separator. "DATA\" becomes "DATA\*.*", while "DATA" would become a pattern searched in the
    // parent folder.
    std::strcat(folder, "*.*");
    if (StartSearch(g_dirSearch, folder, true) != 0) return -1;
    return KS7_FindNextDir(nameOut);
}

int32_t KS7_FindNextDir(char* nameOut) {
    std::string name;
    bool folder = false;
    if (!NextEntry(g_dirSearch, name, folder)) return -1;
    // nameOut must hold KS7_FOUND_NAME_MAX + 1 bytes; NextEntry has already dropped names that
    // would leave no room for the backslash.
    std::snprintf(nameOut, KS7_FOUND_NAME_MAX + 1, "%s\\", name.c_str());
    return 0;
}

// Walks the path component by component, accepting both separators. With only DATA present,
// "DATA\NEW\SUB" resolves DATA, then creates NEW and SUB below it. An empty path succeeds without
// doing anything, and folders made before a failure remain.
int32_t KS7_MakeDirs(const char* path) {
    if (!path || std::strlen(path) >= 255) return -1;
    std::string p(path);
    std::string resolved;   // native path of the existing prefix
    size_t pos = 0;
    bool missing = false;
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
        resolved = "/";
        pos = 1;
    }
    while (pos <= p.size()) {
        size_t next = p.find_first_of("\\/", pos);
        if (next == std::string::npos) next = p.size();
        std::string comp = p.substr(pos, next - pos);
        pos = next + 1;
        // Doubled and trailing separators produce empty components.
        if (comp.empty()) continue;
        std::string candidate =
            resolved.empty() ? comp : (resolved.back() == '/' ? resolved + comp : resolved + "/" + comp);
        if (!missing) {
            std::string found = BSS::OS::ResolveExisting(candidate);
            if (::access(found.c_str(), F_OK) == 0) {
                resolved = found;
                continue;
            }
            // Below a missing folder nothing can exist, so the remaining components are created
            // without a lookup.
            missing = true;
        }
        // EEXIST is accepted because another process may have created the folder since the check.
        if (::mkdir(candidate.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        resolved = candidate;
    }
    return 0;
}

void KS7_DateToMJD(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int32_t hundredths, double* out) {
    double f = day + hour / 24.0 + minute / 1440.0 + second / 86400.0 + hundredths / 8640000.0;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (month == 1 || month == 2) {
        year -= 1;
        month += 12;
    }
    // Gregorian century correction. For 2000-01-01 the year is 1999 and the month 13, so a = 19
    // and b = -13; the sum 730134 + 428 + 1 - 13 - 679006 gives 51544.
    int32_t a = year / 100;
    int32_t b = 2 - a + a / 4;
    *out = Trunc(365.25 * year) + Trunc(30.6001 * (month + 1)) + f + b - 679006.0;
}

double KS7_GetLocalTimeMJD() {
    // Every record write stamps its project with the time, to the second: the second is read
    // as time() gives it (the clock's last tick, without reading the clock source itself), and
    // its local time is worked out once for the zone rules in force (tzset names them anew).
    const time_t now = ::time(nullptr);
    struct LastT {
        time_t second = -1;
        long zone = 0;
        const char* names[2] = {};
        double mjd = 0.0;
    };
    // One cache per thread, so no lock is needed.
    static thread_local LastT s_last;
    // The zone names are compared by address, not by text; a mismatch merely costs a new
    // calculation.
    if (now == s_last.second && ::timezone == s_last.zone && ::tzname[0] == s_last.names[0] &&
        ::tzname[1] == s_last.names[1])
        return s_last.mjd;
    struct tm lt;
    if (!::localtime_r(&now, &lt)) return 0.0;
    double m = 0.0;
    KS7_DateToMJD(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                  0, &m);
    s_last = LastT{now, ::timezone, {::tzname[0], ::tzname[1]}, m};
    return m;
}

void KS7_MJDToDateTime(double m, KS7_DATETIME* out) {
    *out = KS7_DATETIME{};
    // Written as a negation so that NaN also ends here, with the cleared result.
    if (!(m > 0.0)) return;
    double f = Frac(m);
    // Time of day in hundredths of a second, 8640000 to the day, with a half added so that the
    // later floor rounds to nearest.
    double t = f * 8640000.0;
    t += t < 0 ? -0.5 : 0.5;
    // The date is taken from the rounded value, so a time that rounds up to midnight moves to the
    // next day while the hour wraps to 0.
    double mm = std::floor(m) + t / 8640000.0;
    // J is the whole Julian day number. For 51544 it is 2451545, which gives c = 730563, year
    // 1999, d = 429 and e = 14: day 1 of month 13, which the adjustments below turn into January
    // 2000.
    double J = mm + 1.0 - Frac(mm) + 2400000.0;
    double g = std::floor((J - 1867216.25) / 36524.25);
    double c = J - 1720995.0 + 1.0 + g - std::floor(g / 4.0);
    double year = std::floor((c - 122.1) / 365.25);
    double x = year * 365.25;
    double d = Frac(x) + c - x;
    double e = std::floor(d / 30.6001);
    double day = d - std::floor(e * 30.6001) + Frac(mm);
    double month = e - 1.0;
    if (month > 12.0) month -= 12.0;
    if (month < 3.0) year += 1.0;
    out->year = uint16_t(year);
    out->month = uint32_t(month);
    out->day = uint32_t(std::floor(day));
    // 0 is Sunday: 51544 gives 51547 mod 7 = 6, a Saturday.
    out->weekday = uint32_t(std::floor(std::fmod(mm + 3.0, 7.0)));
    out->hundredths = uint32_t(std::floor(std::fmod(t, 100.0)));
    double s = std::floor(t / 100.0);
    out->second = uint32_t(std::fmod(s, 60.0));
    out->minute = uint32_t(std::fmod(std::floor(s / 60.0), 60.0));
    out->hour = uint32_t(std::fmod(std::floor(s / 3600.0), 24.0));
}

void KS7_CopyDatabaseResetCounter() { g_copyCounter = 0; }

// Copies the entries index by index, then the record counter, custom header and record count. A
// failure while copying entries returns at once; later ones are noted in the result and the
// remaining steps still run.
int32_t KS7_CopyDatabase(KS7_TABLE* src, int32_t, KS7_TABLE* dst) {
    int32_t r = KS7_TblSetWriteMode(dst, 0);
    if (r != 0) {
        std::printf("Error %d setting security level.\n", r);
        return -1;
    }
    std::vector<uint8_t> data(KS7_MAX_RECORD);
    uint8_t key[256];
    for (int32_t k = 1; k <= 20; ++k) {
        // The index of free record numbers is not carried over, which is why freeRecNos is set to
        // 0 in the destination at the end.
        if (k == KS7_KEY_FREE_RECNOS) continue;
        src->keyNo = k;
        src->dataPtr = data.data();
        src->dataLen = int32_t(data.size());
        int32_t s = KS7_TblKeyFirst(src);
        while (s == 0) {
            std::memcpy(key, src->keyBuf, sizeof key);
            dst->keyNo = k;
            dst->keyPtr = key;
            dst->recNo = src->recNo;
            dst->dataPtr = data.data();
            dst->dataLen = src->dataLen;
            r = KS7_TblAddKey(dst);
            if (r != 0) {
                std::printf("Error %d copying record # %ld\n", r, long(src->recNo));
                return -1;
            }
            // After a read dataLen holds the length of that record, so the full buffer size has to
            // be restored before the next one.
            src->keyNo = k;
            src->dataPtr = data.data();
            src->dataLen = int32_t(data.size());
            s = KS7_TblKeyNext(src);
        }
        // Not found is the normal end of an index, and also the answer for an empty one.
        if (s != KS7_ERR_NOT_FOUND) {
            std::printf("Error %d reading record in index %d\n", s, k);
            return -1;
        }
    }
    int32_t result = 0;
    // Keeps the next record numbers rising over successive copies. After a copy that set 500, a
    // source with 300 gets 501 and the warning, while a source with 800 gets 800.
    ++g_copyCounter;
    int32_t next;
    if (g_copyCounter > src->nextRecNo) {
        next = int32_t(g_copyCounter);
        std::printf("WARNING: next record number in output file set to %ld\n", long(next));
    } else {
        g_copyCounter = src->nextRecNo;
        next = src->nextRecNo;
    }
    r = KS7_TblSetNextRecNo(dst, next);
    if (r != 0) {
        std::printf("Error %d setting next record # in destination file %s\n", r, dst->fileName);
        result = -1;
    }
    uint8_t custom[KS7_CUSTOM_MAX];
    r = KS7_TblGetCustomHeader(src, custom, KS7_CUSTOM_MAX);
    if (r != 0) {
        std::printf("Error %d getting custom header info in input file \n", r);
        result = -1;
    } else if (src->dataRead > 0) {
        r = KS7_TblSetCustomHeader(dst, custom, src->dataRead);
        if (r != 0) {
            std::printf("Error %d setting custom header info in destination file %s\n", r,
                        dst->fileName);
            result = -1;
        }
    }
    dst->freeRecNos = 0;
    r = KS7_TblSetRecCount(dst, src->recCount);
    if (r != 0) result = -1;
    return result;
}

// The leading integer is ignored here and in the two functions below; the table is identified by t
// alone.
int32_t KS7_CreateTableOfProject(int32_t, KS7_TABLE* t, const char* name, uint8_t* buf,
                                 uint32_t size, uint8_t sharing, int32_t kind,
                                 const KS7_INDEXDEF* defs, bool synced) {
    return KS7_TblCreateWithBuffer(t, name, buf, size, sharing, kind, defs, synced);
}

int32_t KS7_OpenTableOfProject(int32_t, KS7_TABLE* t, const char* name, uint8_t* buf,
                               uint32_t size, uint8_t sharing, int32_t access,
                               const KS7_INDEXDEF* defs) {
    return KS7_TblOpenWithBuffer(t, name, buf, size, sharing, access, defs);
}

int32_t KS7_CloseTableOfProject(int32_t, KS7_TABLE* t) { return KS7_TblClose(t); }
