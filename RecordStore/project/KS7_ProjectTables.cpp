// Project tables by number, file names, stored versions, table info, the version table
// and record counts.
#include "project/KS7_ProjectTables.h"

#include "project/KS7_Projects.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_DataFile.h"
#include "table/KS7_FileSys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace {

// The result is only good until another context is made current. Code that calls KS7_MakeCurrent
// or KS7_SelectProject has to ask again, as KS7_GetNumRec does.
KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }

// The work folder is joined without a separator, so workDbFolder must already end in one. Folder
// "W\", sub folder "S" and base name "B" give "W\S\B".
std::string ProjectStem(const KS7_PROJECT* c, bool sub) {
    std::string s = c->workDbFolder;
    if (sub) {
        s += c->subFolderName;
        s += '\\';
    }
    s += c->baseName;
    return s;
}

std::string NumberedName(const KS7_PROJECT* c, int32_t table) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".X%02d", table);
    // The number is padded to two digits: table 5 ends in ".X05", table 24 in ".X24". The sub
    // folder is part of the name only while subFolderFlag is 1.
    return ProjectStem(c, c->subFolderFlag == 1) + ext;
}

bool FileExists(const std::string& path) { return BSS::OS::IsRegularFile(path); }

// A file the project file lists as present (state closed or open) that is gone: the job
// lost it, which is damage (3334, naming the file), not a table that has no records yet. A
// table the project never had keeps the state missing and answers 3331. (A listed file that
// is there but cannot be opened, emptied or damaged, is damage of its own: OpenFailed.)
bool ListedButGone(uint8_t state, const std::string& path) {
    if (state != KS7_STATE_CLOSED && state != KS7_STATE_OPEN) return false;
    if (FileExists(path)) return false;
    if (BSS::OS::Exists(path))
        KS7_NoteDamagedFile(path.c_str());  // something else in the file's place
    else
        KS7_NoteMissingFile(path.c_str());
    return true;
}

// A project opened for reading shares its files with the readers of other processes (the
// project's lock keeps writers out): mode E becomes read-only mode D, which locks like E.
uint8_t SharingMode(const KS7_PROJECT* c, int32_t n, uint8_t mode) {
    return mode == 'E' && KS7_RefusesWrites(c, n) ? uint8_t('D') : mode;
}

// A failed open of a job file that is there names the file in the damage noted.
uint16_t OpenFailed(uint16_t r, const std::string& path) {
    // Only KS7_RC_INVALID counts as damage here; other results pass through and note no file.
    if (r != KS7_RC_INVALID) return r;
    // The open's failed read noted the file already, with the system's error, under the name
    // it was opened by (a geometry file's is native): that note and its cause stay.
    const bool noted = BSS::OS::NativePath(KS7_LastDamagedFile()) == BSS::OS::NativePath(path);
    KS7_NoteDamagedFile(noted ? nullptr : path.c_str());
    return r;
}

// Returns a reference into the current entry, so assigning to it changes what the next write-back
// stores. The project file holds 24 states, for tables 0 to 23; the state of table 24 is reached
// through KS7_GeometryFileState instead.
uint8_t& State(int32_t table) { return Ctx()->entry.tableStates[table]; }

bool IsOpen(const KS7_TABLE* t) { return t->state == 'O'; }

uint16_t WriteModeOf(const KS7_PROJECT* c) { return c->securityMode; }

// Reads n bytes at offset 0 of a file; false when it cannot be opened or is short.
bool ReadHead(const std::string& path, uint8_t* buf, uint32_t n) {
    KS7_FILE f = KS7_FileOpen(path.c_str(), "r");
    if (f == KS7_INVALID_FILE) return false;
    bool ok = KS7_FileRead(f, buf, n) == 0;
    KS7_FileClose(f);
    return ok;
}

uint16_t OpenWithRetry(int32_t n, KS7_TABLE* t, const std::string& name, uint8_t mode,
                       const KS7_INDEXDEF* defs) {
    // A project opened for reading opens its tables read-only: a read-write open begins an
    // update bracket, which counts in the file's header.
    const int32_t access = KS7_RefusesWrites(Ctx(), n) ? 1 : 2;
    int32_t r = KS7_OpenTableOfProject(n, t, name.c_str(), nullptr, 0, mode, access, defs);
    // Each failure comes back as KS7_RC_INVALID, the code OpenFailed looks for. An open that was
    // already read-only is not tried again.
    if (r == 0 || access == 1) return r == 0 ? 0 : KS7_RC_INVALID;
    if (r == 0) return 0;
    return KS7_RetryOpenReadOnly(n, name.c_str(), defs, KS7_RC_INVALID);
}

// The geometry storage's write mode for the project's table write mode (3, 1, 0).
uint32_t GmpMode(const KS7_PROJECT* c) { return c->securityMode == 3 ? 2 : c->securityMode == 1 ? 1 : 0; }

// Makes sure the context holds a data file object; false when none can be made.
bool HoldDataFile(GMP::DataFileC*& f) {
    // The pointer is taken by reference so that the new object stays in the context. It stays
    // there even if the open that follows fails, so a non-null pointer does not mean an open file
    // and callers must ask IsOpen too.
    if (f) return true;
    try {
        f = new GMP::DataFileC();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // This is the context's own reference to the object.
    f->AddRef();
    return true;
}

// Tables whose table info counts their record types (the others count records).
bool HasCountSlots(int32_t table) {
    switch (table) {
    case 3: case 4: case 5: case 7: case 10: case 12: case 14: case 15: case 16: case 20: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
std::string KS7_TableFileName(int32_t table) {
    KS7_PROJECT* c = Ctx();
    // Tables 19 and 21 do not depend on the project's base name: 19 has a fixed name in the work
    // folder and 21 has the registry path.
    if (table == 19) return std::string(c->workDbFolder) + "TRFSET.DAT";
    if (table == 21) return KS7_RegistryPath();
    // Table 16 has two files. This function names its geometry file, .X24; its records are in
    // .X16, which KS7_FeatureTableFileName gives. Code that opens table 16 itself has to use that
    // other name.
    if (table == 16) return NumberedName(c, 24);
    // Table 17 and numbers out of range give an empty name, which the open and create functions
    // turn into KS7_RC_BAD_PATH.
    if (table < 0 || table > 24 || table == 17) return {};
    return NumberedName(c, table);
}

std::string KS7_FeatureTableFileName() { return NumberedName(Ctx(), 16); }

uint16_t KS7_SetTableSecurityLevel(KS7_TABLE* t, int32_t level) {
    if (level < 0 || level > 2) return KS7_RC_RANGE;
    // Level 0 is the strictest and maps to write mode 3, level 1 to 1 and level 2 to 0.
    static constexpr int32_t kMode[3] = {3, 1, 0};
    return KS7_TblSetWriteMode(t, kMode[level]) == 0 ? 0 : KS7_RC_INVALID;
}

// Call it straight after the failed open, since it decides by the last I/O error and another file
// call could replace that. Only the three listed errors lead to a second try, in mode E with
// access 1. If that fails too, the caller gets its own result back, not a new one.
uint16_t KS7_RetryOpenReadOnly(int32_t table, const char* path, const KS7_INDEXDEF* defs,
                               uint16_t result) {
    uint32_t e = KS7_IoLastError();
    if (e != 5 && e != 19 && e != 112) return result;
    KS7_TABLE* t = &Ctx()->tables[table];
    return KS7_OpenTableOfProject(table, t, path, nullptr, 0, 'E', 1, defs) == 0 ? 0 : result;
}

// For callers to whom an absent table simply means nothing to look up: they choose the code for
// that case. Damage still comes through as an error.
uint16_t KS7_OpenTableForLookup(int32_t table, uint16_t none) {
    const uint16_t r = KS7_OpenTable(table);
    if (r == KS7_RC_NOT_FOUND) return none;
    // A table the project's entry does not list is not one of its tables.
    if (r == KS7_RC_INVALID && table >= 0 && table < 24 && State(table) == KS7_STATE_UNKNOWN) return none;
    return r;
}

// Tables 24 and 22 are data files and are finished in their own branches. Table 16 first needs the
// geometry file open and then goes on to its record table like an ordinary one. KS7_RC_NOT_FOUND
// means the table does not exist yet, while KS7_RC_INVALID stands for damage, a failed open or a
// table with no usable state.
uint16_t KS7_OpenTable(int32_t n) {
    KS7_PROJECT* c = Ctx();
    if (n < 0 || n > 24 || n == 17) return KS7_RC_BAD_PARAM;
    if (n == 16 || n == 24) {
        if (!HoldDataFile(c->geometryFile)) return KS7_RC_NO_MEMORY;
        if (!c->geometryFile->IsOpen()) {
            std::string x24 = NumberedName(c, 24);
            // Must be asked before the state is set to missing below. The other way round, a lost
            // file would be recorded as a table that never existed.
            if (ListedButGone(KS7_GeometryFileState(c->entry), x24)) return KS7_RC_INVALID;
            if (!FileExists(x24)) {
                KS7_GeometryFileState(c->entry) = KS7_STATE_MISSING;
                return KS7_RC_NOT_FOUND;
            }
            // A project opened for reading reads its geometry files without opening them
            // for writing.
            if (c->geometryFile->Open(BSS::OS::NativePath(x24).c_str(), KS7_RefusesWrites(c, 24)) != GMP::S_OK)
                return OpenFailed(KS7_RC_INVALID, x24);
            KS7_GeometryFileState(c->entry) = KS7_STATE_OPEN;
        }
        // Set on each call, even if the file was already open, so the file follows the project's
        // present write mode.
        c->geometryFile->SetWriteMode(GmpMode(c));
        if (n == 24) return 0;
    }
    if (n == 22) {
        // The object can exist without an open file after an earlier failed open, hence both
        // tests.
        if (c->spatialIndexFile && c->spatialIndexFile->IsOpen()) return 0;
        std::string x22 = NumberedName(c, 22);
        if (ListedButGone(State(22), x22)) return KS7_RC_INVALID;
        if (!FileExists(x22)) {
            State(22) = KS7_STATE_MISSING;
            return KS7_RC_NOT_FOUND;
        }
        // Made only once the file is known to exist, so a project without this table gets no
        // object for it.
        if (!HoldDataFile(c->spatialIndexFile)) return KS7_RC_NO_MEMORY;
        if (c->spatialIndexFile->Open(BSS::OS::NativePath(x22).c_str(), KS7_RefusesWrites(c, 22)) != GMP::S_OK)
            return OpenFailed(KS7_RC_INVALID, x22);
        State(22) = KS7_STATE_OPEN;
        c->spatialIndexFile->SetWriteMode(GmpMode(c));
        return 0;
    }
    KS7_TABLE* t = &c->tables[n];
    if (IsOpen(t)) return 0;
    std::string name = n == 16 ? KS7_FeatureTableFileName() : KS7_TableFileName(n);
    if (name.empty()) return KS7_RC_BAD_PATH;
    // The mode is settled in three steps: S for a project opened with S and for table 16,
    // otherwise E; then fixed values for tables 6, 19 and 21; last SharingMode, which may turn E
    // into D. SharingMode has to come last, or table 6 would miss that change.
    uint8_t mode = uint8_t(c->openMode == 'S' || n == 16 ? 'S' : 'E');
    // The tables of the work folder (6, 19, 21) take their state from the file system.
    if (n != 6 && n != 19 && n != 21 && ListedButGone(State(n), name)) return KS7_RC_INVALID;
    // An entry that does not know the state of table 16 gets it from the disk. For other project
    // tables an unknown state stays as it is and is refused below.
    if (n == 16 && State(16) == KS7_STATE_UNKNOWN)
        State(16) = FileExists(name) ? KS7_STATE_CLOSED : KS7_STATE_MISSING;
    if (n == 19 || n == 21 || n == 6) {
        State(n) = FileExists(name) ? KS7_STATE_CLOSED : KS7_STATE_MISSING;
        mode = n == 6 ? 'E' : 'S';
    }
    mode = SharingMode(c, n, mode);
    uint8_t s = State(n);
    if (s == KS7_STATE_MISSING) return KS7_RC_NOT_FOUND;
    // States other than missing, closed and open end here, above all the unknown state that
    // KS7_OpenTableForLookup checks for.
    if (s != KS7_STATE_CLOSED && s != KS7_STATE_OPEN) return KS7_RC_INVALID;
    uint16_t r;
    if (n == 19) {
        uint8_t v[KS7_VERSION_RECORD_SIZE];
        // The version is read from the file's head before the table is opened. If it cannot be
        // read the check is skipped, and the open itself decides.
        if (KS7_ReadStoredVersion(8, nullptr, nullptr, v) == 0) {
            const uint8_t* b = KS7_VersionRecord(3);
            // Bytes 2 and 3 form one test and byte 0 the other. Byte 0 is judged first, so a file
            // that differs in both answers KS7_RC_UNKNOWN_FORMAT. Byte 1 is not compared.
            bool major = v[2] != b[2] || v[3] != b[3];
            bool minor = v[0] != b[0];
            if (minor) return KS7_RC_UNKNOWN_FORMAT;
            if (major) return KS7_RC_OTHER_VERSION;
        }
    }
    // Which key definitions fit table 1 depends on the version stored inside it. So it is opened
    // once to read its table info, closed, and opened again with the matching definitions.
    if (n == 1) {
        r = OpenWithRetry(n, t, name, mode, KS7_IndexDefsTable1(false));
        if (r != 0) return OpenFailed(r, name);
        KS7_TABLEINFO info;
        // The result need not be tested: a failed read fills info from zero bytes, which makes
        // key5 false below.
        KS7_ReadTableInfo(t, &info, 1);
        KS7_TblClose(t);
        // Version bytes 2 and 3 of (2, 0) or (0, 1) give true, (1, 0) gives false. KS7_CreateTable
        // writes 2 into byte 2, so tables it creates come out true.
        bool key5 = info.version[2] >= 2 || info.version[3] != 0;
        r = OpenWithRetry(n, t, name, mode, KS7_IndexDefsTable1(key5));
    } else {
        r = OpenWithRetry(n, t, name, mode, KS7_IndexDefs(n));
    }
    if (r != 0) return OpenFailed(r, name);
    KS7_TblSetWriteMode(t, WriteModeOf(c));
    t->noRecordLocks = 1;
    State(n) = KS7_STATE_OPEN;
    // The project mode is derived from table 1, so it is worked out again whenever that table is
    // opened here, and likewise after its creation.
    if (n == 1) c->projectMode = KS7_DetermineProjectMode(t, nullptr);
    return 0;
}

// Creates a table that the project lists as missing. A record table that is already open is
// accepted as done, but one that exists closed is refused and must go through KS7_OpenTable. A new
// table gets its table info first, then its state is set to open, and then the project entry is
// written back.
uint16_t KS7_CreateTable(int32_t n) {
    KS7_PROJECT* c = Ctx();
    if (n < 0 || n > 24 || n == 17) return KS7_RC_BAD_PARAM;
    if (KS7_RefusesWrites(c, n)) return KS7_RC_CREATE_FAILED;
    // Tables 19 and 21 are left out because their files do not lie in the project's sub folder.
    if (c->subFolderFlag == 1 && n != 19 && n != 21) {
        std::string dir = std::string(c->workDbFolder) + c->subFolderName;
        if (!BSS::OS::IsDirectory(dir)) KS7_MakeDirs(dir.c_str());
    }
    if (n == 16 || n == 24) {
        if (!HoldDataFile(c->geometryFile)) return KS7_RC_NO_MEMORY;
        if (!c->geometryFile->IsOpen()) {
            std::string x24 = BSS::OS::NativePath(NumberedName(c, 24));
            // An X24 left without its X16 is opened, not created over.
            GMP::StatusT g = FileExists(x24) ? c->geometryFile->Open(x24.c_str())
                                             : c->geometryFile->Create(x24.c_str());
            if (g != GMP::S_OK) return KS7_RC_CREATE_FAILED;
            KS7_GeometryFileState(c->entry) = KS7_STATE_OPEN;
        }
        c->geometryFile->SetWriteMode(GmpMode(c));
        if (n == 24) return 0;
    }
    if (n == 22) {
        std::string x22 = NumberedName(c, 22);
        // Unlike the record tables, an existing .X22 is no error: it is left as it is, neither
        // opened nor given a new state, and only the entry is written back.
        if (!FileExists(x22)) {
            if (!HoldDataFile(c->spatialIndexFile)) return KS7_RC_NO_MEMORY;
            if (c->spatialIndexFile->Create(BSS::OS::NativePath(x22).c_str()) != GMP::S_OK)
                return KS7_RC_CREATE_FAILED;
            State(22) = KS7_STATE_OPEN;
            c->spatialIndexFile->SetWriteMode(GmpMode(c));
        }
        if (c->openFlag && KS7_WriteBackProjectEntry(&c->entry) != 0) return KS7_RC_INVALID;
        return 0;
    }
    KS7_TABLE* t = &c->tables[n];
    if (IsOpen(t)) return 0;
    std::string name = n == 16 ? KS7_FeatureTableFileName() : KS7_TableFileName(n);
    if (name.empty()) return KS7_RC_BAD_PATH;
    uint8_t mode = uint8_t(c->openMode == 'S' || n == 16 ? 'S' : 'E');
    mode = SharingMode(c, n, mode);
    if (n == 16 && State(16) == KS7_STATE_UNKNOWN)
        State(16) = FileExists(name) ? KS7_STATE_CLOSED : KS7_STATE_MISSING;
    if (n == 19 && !BSS::OS::IsDirectory(c->workDbFolder)) KS7_MakeDirs(c->workDbFolder);
    if (n == 19 || n == 21 || n == 6) {
        State(n) = FileExists(name) ? KS7_STATE_CLOSED : KS7_STATE_MISSING;
        mode = n == 6 ? 'E' : 'S';
    }
    uint8_t s = State(n);
    // Creating over a file that is there would lose its records, so only the state missing gets
    // past these two lines. A state that is neither missing, closed nor open is refused with a
    // different code.
    if (s == KS7_STATE_CLOSED || s == KS7_STATE_OPEN) return KS7_RC_CREATE_FAILED;
    if (s != KS7_STATE_MISSING) return KS7_RC_INVALID;
    // The definitions for true belong with the version byte set to 2 further down. Changing one
    // without the other would make KS7_OpenTable choose definitions that do not fit the table.
    const KS7_INDEXDEF* defs = n == 1 ? KS7_IndexDefsTable1(true) : KS7_IndexDefs(n);
    // The new table and its key trees are laid down under the project's write mode, as every
    // later write of the table is: at the lowest security level (write mode 0) they reach the
    // disk with the table's other changes at the close, not with a sync each.
    if (KS7_CreateTableOfProject(n, t, name.c_str(), nullptr, 0, mode, 1, defs, WriteModeOf(c) != 0) != 0)
        return KS7_RC_CREATE_FAILED;
    KS7_TblSetWriteMode(t, WriteModeOf(c));
    // The list of assignments ends at a pair whose first number is 0.
    for (auto* a = KS7_KeyTreeAssignments(n); (*a)[0] != 0; ++a)
        KS7_TblAssignKeyTree(t, (*a)[0], (*a)[1]);
    t->noRecordLocks = 1;
    uint16_t r;
    // Table 6 carries the code list form of the info (form 0), the other tables the general one
    // (form 1). The form passed on must match the struct.
    if (n == 6) {
        KS7_CODELISTINFO info;
        std::memcpy(info.version, KS7_VersionRecord(2), 4);
        info.created = KS7_GetLocalTimeMJD();
        r = KS7_WriteTableInfo(t, &info, 0);
    } else {
        KS7_TABLEINFO info;
        // Picks the version record: 3 for tables 18 and 19, 4 for table 21, 1 for the rest. Table
        // 19 belongs to the work folder and not to a project, so its project id is 0.
        int32_t rec = (n == 18 || n == 19) ? 3 : n == 21 ? 4 : 1;
        KS7_MakeTableInfo(rec, n == 19 ? 0 : c->entry.id, &info);
        if (n == 1) info.version[2] = 2;
        r = KS7_WriteTableInfo(t, &info, 1);
    }
    // Has to be set before the entry is written back, otherwise the stored project file would
    // still list the new table as missing.
    State(n) = KS7_STATE_OPEN;
    // The project entry keeps the table states: write it back while a project is open.
    if (c->openFlag && n != 19 && n != 21) {
        uint16_t w = KS7_WriteBackProjectEntry(&c->entry);
        // A failed write-back replaces the earlier result. If it succeeds, an error from writing
        // the table info is still returned. In both cases the table stays open.
        if (w != 0) r = w;
    }
    if (n == 1) c->projectMode = KS7_DetermineProjectMode(t, nullptr);
    return r;
}

// Zeroes the position block of each record type the table holds, so no position from before is
// carried on. The types array has room for eight, so no table may have more types than that.
void KS7_ClearTableBuffers(int32_t n) {
    KS7_PROJECT* c = Ctx();
    uint8_t types[8];
    int32_t k;
    // The tables now serving as coordinate system table and code list table are recognised by the
    // context's fields before the plain number is used. The latter takes the types of table 6
    // whatever its own number is.
    if (uint32_t(n) == c->coordTable) {
        static constexpr uint8_t kCs[7] = {20, 21, 22, 23, 32, 36, 40};
        std::copy(std::begin(kCs), std::end(kCs), types);
        k = 7;
    } else if (uint32_t(n) == c->codeListTable) {
        k = KS7_TypesOfTable(6, types);
    } else {
        k = KS7_TypesOfTable(n, types);
    }
    for (int32_t i = 0; i < k; ++i) std::memset(&c->positions[types[i]], 0, sizeof(KS7_POSITIONBLOCK));
}

uint16_t KS7_ReadStoredVersion(int32_t kind, const char* baseName, const char* subFolder,
                               uint8_t* version) {
    if (!version) return KS7_RC_NULL;
    // Cleared before the other checks, so after an error the caller finds zeros and not an old
    // version.
    std::memset(version, 0, KS7_VERSION_RECORD_SIZE);
    // Leaves kinds 0, 1, 5, 6, 7 and 8.
    if (kind < 0 || (kind >= 2 && kind <= 4) || kind > 8) return KS7_RC_BAD_PARAM;
    KS7_PROJECT* c = Ctx();
    std::string folder = c->workDbFolder;
    std::string base = baseName ? baseName : "";
    std::string sub = subFolder ? subFolder : "";
    // Names from callers or stored entries stay inside the work-database folder.
    if ((kind != 8 && !BSS::OS::IsPlainName(base)) || (!sub.empty() && !BSS::OS::IsPlainName(sub)))
        return KS7_RC_BAD_PATH;
    // Both layouts can apply at once; the flat path is then tried before the one in the sub
    // folder. If neither applies there are no candidates, and the answer is KS7_RC_NO_RECORD.
    bool flat = kind == 5 || kind == 8 || KS7_GetFlatLayoutFlag();
    bool subOk = kind != 5 && kind != 8 && KS7_GetProjectLayoutFlag() && !sub.empty();
    auto names = [&](const std::string& tail) {
        std::vector<std::string> v;
        if (flat) v.push_back(folder + tail);
        if (subOk) v.push_back(folder + sub + "\\" + tail);
        return v;
    };
    std::vector<std::string> candidates;
    auto ext = [](int32_t n) {
        char e[16];
        std::snprintf(e, sizeof e, ".X%02d", n);
        return std::string(e);
    };
    switch (kind) {
    case 0: candidates = names(base + ".XCF"); break;
    case 1:
        // Any of the project's tables will do for its version, so they are tried by rising number
        // and .X24 comes last. The numbers skipped are 5, 6, 7, 17, 18, 19 and 21.
        for (int32_t n = 0; n <= 23; ++n) {
            if ((n >= 5 && n <= 7) || n == 17 || n == 18 || n == 19 || n == 21) continue;
            for (auto& s : names(base + ext(n))) candidates.push_back(s);
        }
        for (auto& s : names(base + ext(24))) candidates.push_back(s);
        break;
    case 5: candidates.push_back(folder + base + ext(6)); break;
    case 6: candidates = names(base + ext(18)); break;
    // For this kind the base name is already the full file name, so no ending is added.
    case 7: candidates = names(base); break;
    default: candidates.push_back(folder + "TRFSET.DAT"); break;
    }
    for (const auto& path : candidates) {
        if (kind == 0) {
            uint8_t h[12];
            // A file that is absent or too short is no error; the next candidate is tried and the
            // first readable one decides.
            if (!ReadHead(path, h, sizeof h)) continue;
            std::memcpy(version, h + 4, 4);
            return 0;
        }
        uint8_t h[KS7_HEADER_SIZE];
        if (!ReadHead(path, h, sizeof h)) continue;
        // Kinds 5 and 7 take only the first four bytes of the record. The rest of the caller's
        // buffer keeps the zeros set at the start.
        std::memcpy(version, h + 92, (kind == 5 || kind == 7) ? 4 : KS7_VERSION_RECORD_SIZE);
        return 0;
    }
    return KS7_RC_NO_RECORD;
}

// The main table is not copied byte by byte: a new table with the same key types is created and
// the records are carried over. For kind 7 the other project files that exist are then copied as
// plain files.
uint16_t KS7_CopyDatabaseFiles(int32_t kind, const char* name, const char* targetFolder) {
    if (kind != 7 && kind != 8) return KS7_RC_NOT_PROVIDED;
    if (!targetFolder) return KS7_RC_NULL;
    auto withSep = [](std::string s) {
        if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
        return s;
    };
    std::string target = withSep(targetFolder);
    char wdb[KS7_FOLDER_MAX + 1];
    if (KS7_GetWorkDB(wdb) != 0) return KS7_RC_BAD_PATH;
    std::string source = withSep(wdb);
    std::string file;
    if (kind == 7) {
        if (!name || !BSS::OS::IsPlainName(name)) return KS7_RC_BAD_PATH;
        file = std::string(name) + ".x06";
    } else {
        file = "TRFSET.DAT";
    }
    KS7_TABLE src, dst;
    static const KS7_INDEXDEF kNone[1] = {{0, 0, nullptr}};
    if (KS7_TblOpen(&src, (source + file).c_str(), 'E', 2, kNone) != 0) return KS7_RC_NOT_FOUND;
    KS7_INDEXDEF defs[16];
    // The keys are taken from the open source table, numbers 1 to 15 into places 0 to 14. Place 15
    // holds the zero entry that ends the list, which is why the array has 16 places.
    for (int k = 1; k <= 15; ++k) defs[k - 1] = {uint8_t(k), src.keyTypes[k], nullptr};
    defs[15] = {0, 0, nullptr};
    uint16_t r = 0;
    if (KS7_TblCreate(&dst, (target + file).c_str(), 'E', 1, defs) != 0) {
        KS7_TblClose(&src);
        return KS7_RC_CREATE_FAILED;
    }
    if (KS7_CopyDatabase(&src, 0, &dst) != 0) r = KS7_RC_CREATE_FAILED;
    // Closing counts as part of the copy, because changes may reach the disk only then. Both
    // tables are closed even if the copy failed.
    if (KS7_TblClose(&dst) != 0) r = KS7_RC_CREATE_FAILED;
    if (KS7_TblClose(&src) != 0) r = KS7_RC_CREATE_FAILED;
    if (kind == 7 && name[0]) {
        std::vector<std::string> names = {std::string(name) + ".XCF"};
        for (int n = 0; n <= 23; ++n) {
            char e[16];
            std::snprintf(e, sizeof e, ".X%02d", n);
            names.push_back(std::string(name) + e);
        }
        for (const auto& f : names) {
            // The table has just been rebuilt as ".x06" while this list spells it ".X06".
            // Comparing without regard to case keeps the plain copy from overwriting it.
            if (KS7_UpperAscii(f) == KS7_UpperAscii(file)) continue;
            if (BSS::OS::Exists(source + f)) KS7_CopyFile((source + f).c_str(), (target + f).c_str());
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Table info.
namespace {

// Moves p by the real length plus the NUL and not by the field's size, so "abc" takes 4 bytes.
// What follows therefore has no fixed offset, and the caller must have counted the length
// beforehand.
void PutText(uint8_t*& p, const char* s, size_t field) {
    size_t n = strnlen(s, field - 1);
    std::memcpy(p, s, n);
    p[n] = 0;
    p += n + 1;
}

// Copies a text that ends at its NUL, at the end of the bytes, or at its field.
void TakeText(BSS::UTI::ByteReaderC& rd, char* out, size_t field) {
    size_t rem = rd.remaining();
    const uint8_t* p = rd.position();
    size_t len = 0;
    while (len < rem && p[len]) ++len;
    // With a field of 24 and 30 stored characters, 23 are kept and a NUL is added, but the reader
    // still skips all 31 bytes so that the next value is read from the right place.
    size_t n = std::min(len, field - 1);
    if (n) std::memcpy(out, p, n);
    out[n] = 0;
    rd.skip(len < rem ? len + 1 : len);
}

// Stores the bits of the double as two 32-bit words, the low one first. TakeMjd depends on this
// order.
void PutMjd(uint8_t*& p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    BSS::UTI::EncodeU32(p, uint32_t(u));
    BSS::UTI::EncodeU32(p + 4, uint32_t(u >> 32));
    p += 8;
}

double TakeMjd(BSS::UTI::ByteReaderC& rd) {
    // The two declarations are evaluated from left to right, so the low word is surely read first.
    // Joining both reads in one expression would leave their order open.
    uint64_t lo = rd.u32(), hi = rd.u32();
    uint64_t u = lo | (hi << 32);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

}  // namespace

int32_t KS7_EncodeTableInfo(const KS7_TABLEINFO& info, uint8_t* out, int32_t size) {
    // The fixed part is 4 for the version, 8 for the two words, 1 for the text's NUL, 8 for the
    // time, 2 for the project id and 7 * 4 for the counts, 51 together. A text of 5 characters
    // gives 56. A new field must be added to this sum too.
    int32_t len = int32_t(strnlen(info.text, sizeof info.text - 1)) + 51;
    if (len > size) return -1;
    std::memset(out, 0, size_t(len));
    uint8_t* p = out;
    std::memcpy(p, info.version, 4);
    p += 4;
    BSS::UTI::EncodeU32(p, info.word[0]);
    BSS::UTI::EncodeU32(p + 4, info.word[1]);
    p += 8;
    PutText(p, info.text, sizeof info.text);
    PutMjd(p, info.created);
    BSS::UTI::EncodeU16(p, info.projectId);
    p += 2;
    for (uint32_t c : info.counts) {
        BSS::UTI::EncodeU32(p, c);
        p += 4;
    }
    return len;
}

void KS7_DecodeTableInfo(const uint8_t* bytes, int32_t len, KS7_TABLEINFO* info) {
    *info = KS7_TABLEINFO{};
    // Null bytes are read as an empty input, and the length is held between 0 and KS7_CUSTOM_MAX,
    // so a negative one also counts as empty.
    BSS::UTI::ByteReaderC rd(bytes, bytes ? size_t(std::clamp(len, 0, KS7_CUSTOM_MAX)) : 0);
    rd.bytes(info->version, 4);
    info->word[0] = rd.u32();
    info->word[1] = rd.u32();
    TakeText(rd, info->text, sizeof info->text);
    info->created = TakeMjd(rd);
    info->projectId = rd.u16();
    for (auto& c : info->counts) c = rd.u32();
}

int32_t KS7_EncodeCodeListInfo(const KS7_CODELISTINFO& info, uint8_t* out, int32_t size) {
    // The fields need 42 bytes besides the texts: 4 for the version, 20 for five words, 8 for the
    // time, 2 for the NULs and 8 for the tail. The length counts 43, so the last byte stays zero
    // from the memset.
    int32_t len = int32_t(strnlen(info.text1, sizeof info.text1 - 1) +
                          strnlen(info.text2, sizeof info.text2 - 1)) + 43;
    if (len > size) return -1;
    std::memset(out, 0, size_t(len));
    uint8_t* p = out;
    std::memcpy(p, info.version, 4);
    p += 4;
    const uint32_t words[5] = {info.mark, info.word, info.counts[0], info.counts[1], info.counts[2]};
    for (uint32_t w : words) {
        BSS::UTI::EncodeU32(p, w);
        p += 4;
    }
    PutMjd(p, info.created);
    // Here the texts come after the time, unlike in the general table info, and the two tail words
    // start wherever the second text ends.
    PutText(p, info.text1, sizeof info.text1);
    PutText(p, info.text2, sizeof info.text2);
    BSS::UTI::EncodeU32(p, info.tail[0]);
    BSS::UTI::EncodeU32(p + 4, info.tail[1]);
    return len;
}

void KS7_DecodeCodeListInfo(const uint8_t* bytes, int32_t len, KS7_CODELISTINFO* info) {
    *info = KS7_CODELISTINFO{};
    info->mark = 0;
    BSS::UTI::ByteReaderC rd(bytes, bytes ? size_t(std::clamp(len, 0, KS7_CUSTOM_MAX)) : 0);
    rd.bytes(info->version, 4);
    info->mark = rd.u32();
    info->word = rd.u32();
    for (auto& c : info->counts) c = rd.u32();
    info->created = TakeMjd(rd);
    TakeText(rd, info->text1, sizeof info->text1);
    TakeText(rd, info->text2, sizeof info->text2);
    info->tail[0] = rd.u32();
    info->tail[1] = rd.u32();
}

void KS7_MakeTableInfo(int32_t versionRecord, uint16_t projectId, KS7_TABLEINFO* info) {
    *info = KS7_TABLEINFO{};
    const uint8_t* v = KS7_VersionRecord(versionRecord);
    // An unknown version record leaves the info in its initial state, without time or project id.
    if (!v) return;
    std::memcpy(info->version, v, 4);
    info->word[0] = BSS::UTI::DecodeU32(v + 8);
    info->word[1] = BSS::UTI::DecodeU32(v + 12);
    // The record's text has at most 12 bytes and need not end in a NUL, so its length is measured
    // with that bound.
    std::memcpy(info->text, v + 16, std::min<size_t>(strnlen(reinterpret_cast<const char*>(v + 16), 12), 23));
    info->created = KS7_GetLocalTimeMJD();
    info->projectId = projectId;
}

// The form tells which struct the untyped pointer leads to: 1 for KS7_TABLEINFO, 0 for
// KS7_CODELISTINFO. The compiler cannot check the pairing, so caller and form must agree. Any
// other form does nothing and returns 0.
uint16_t KS7_WriteTableInfo(KS7_TABLE* t, const void* info, int32_t form) {
    if (form != 0 && form != 1) return 0;
    if (!info) return KS7_RC_NULL;
    // Somewhat larger than the header allows, so an info that is a little too long can still be
    // encoded and is then refused by the length test below.
    uint8_t buf[KS7_CUSTOM_MAX + 64];
    int32_t len = form == 1
                      ? KS7_EncodeTableInfo(*static_cast<const KS7_TABLEINFO*>(info), buf, sizeof buf)
                      : KS7_EncodeCodeListInfo(*static_cast<const KS7_CODELISTINFO*>(info), buf, sizeof buf);
    if (len < 0 || len > KS7_CUSTOM_MAX) return KS7_RC_INVALID;
    return KS7_TblSetCustomHeader(t, buf, len) == 0 ? 0 : KS7_RC_INVALID;
}

uint16_t KS7_ReadTableInfo(KS7_TABLE* t, void* info, int32_t form) {
    if (form != 0 && form != 1) return 0;
    if (!info) return KS7_RC_NULL;
    uint8_t buf[KS7_CUSTOM_MAX] = {};
    int32_t r = KS7_TblGetCustomHeader(t, buf, sizeof buf);
    // After a failed read the info is decoded from zeros, so the caller's struct is filled in
    // either case while the error is still returned.
    if (r != 0) std::memset(buf, 0, sizeof buf);
    if (form == 1)
        KS7_DecodeTableInfo(buf, sizeof buf, static_cast<KS7_TABLEINFO*>(info));
    else
        KS7_DecodeCodeListInfo(buf, sizeof buf, static_cast<KS7_CODELISTINFO*>(info));
    return r == 0 ? 0 : KS7_RC_INVALID;
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_RegisterTypeVersion(int32_t type) {
    KS7_PROJECT* c = Ctx();
    if (type < 0 || type > 80) return KS7_RC_BAD_PARAM;
    // Registration is remembered per type in the context, so later calls return here without
    // touching the table.
    if (c->versionRegistered[type] == 1) return 0;
    // The work database (handle 0) is TRFSET.DAT alone: it keeps no version table, so its
    // coordinate-system records register nothing (a ".X23" without a project name would be
    // refused, and no insert could pass).
    if (c->handle == 0) return 0;
    // A project opened for reading keeps its files as they are: nothing is registered (as
    // for a row that cannot be inserted, which is not reported either).
    if (c->readOnly) return 0;
    int32_t rec = KS7_IsCodeListType(type) ? 2 : KS7_IsCoordSysType(type) ? 3 : 1;
    uint16_t r = KS7_OpenTable(23);
    if (r != 0) {
        r = KS7_CreateTable(23);
        // Creation can report an error although the table is open, for example when only the
        // write-back of the project entry failed. The row can still be written then, so only a
        // table that is not open ends the call.
        if (r != 0 && c->tables[23].state != 'O') return r;
    }
    KS7_TABLE* t = &c->tables[23];
    KS7_FIELD* list = KS7_FieldList(80);
    uint32_t key = uint32_t(type);
    if (KS7_TblFind(t, 1, &key, 5, 1) == 0) {
        KS7_TblReadCurrent(t, list);
        // Clears the two lowest bits and keeps the others: 7 becomes 4.
        c->typeFlags[type] &= uint8_t(~3u);
        // Set only when the row was found. After an insert the next call searches again, finds the
        // new row and sets the mark then.
        c->versionRegistered[type] = 1;
    } else {
        c->versionRow = KS7_TYPEVERSION{};
        c->versionRow.type = key;
        const uint8_t* v = KS7_VersionRecord(rec);
        // Only the first two bytes of the version record go into the row.
        c->versionRow.version[0] = v[0];
        c->versionRow.version[1] = v[1];
        KS7_TblInsert(t, list);
    }
    return 0;
}

uint16_t KS7_GetNumRec(uint16_t handle, int32_t type, uint32_t* count) {
    if (!count) return KS7_RC_NULL;
    *count = 0;
    if (type <= 0 || type > 80) return KS7_RC_BAD_PARAM;
    KS7_PROJECT* w = nullptr;
    uint16_t r = KS7_FindWorkDbContext(&w);
    if (r != 0) return r;
    // Changes the current context, and nothing here restores it: on return the work database or
    // the selected project is current.
    KS7_MakeCurrent(w);
    // Type 2 is counted from the list of projects in the work database, so the handle plays no
    // part.
    if (type == 2) {
        KS7_JOB* list = nullptr;
        uint32_t n = 0;
        r = KS7_LookupWorkDb(&list, &n);
        if (r == 0) *count = n;
        return r;
    }
    bool cs = KS7_IsCoordSysType(type);
    // Coordinate system records are in table 19 for the work database and in table 18 for a
    // project. The choice is stored in coordTable, which KS7_TableOfType gets below.
    if (cs && handle == 0) {
        w->coordTable = 19;
    } else {
        r = KS7_SelectProject(handle);
        if (r != 0) return r;
        if (cs) Ctx()->coordTable = 18;
    }
    // Asked again because KS7_SelectProject may have made another context current than w.
    KS7_PROJECT* c = Ctx();
    int32_t table = KS7_TableOfType(type, int32_t(c->coordTable));
    if (table == KS7_NO_TABLE) return KS7_RC_NOT_PROVIDED;
    // A table that cannot be opened counts as having no records: the count stays 0 and the call
    // succeeds.
    if (KS7_OpenTable(table) != 0) return 0;
    KS7_TABLE* t = &c->tables[table];
    uint8_t types[8];
    int32_t k = KS7_TypesOfTable(table, types);
    // The place of the type among its table's types is also the place of its count in the table
    // info. A type that is not found gives k, one past the last; the tests against 3 and 7 below
    // keep the index within the counts.
    int32_t slot = int32_t(std::find(types, types + k, uint8_t(type)) - types);
    if (table == 6) {
        KS7_CODELISTINFO info;
        if (KS7_ReadTableInfo(t, &info, 0) == 0 && slot < 3) *count = info.counts[slot];
    } else if (table == 18 || table == 19) {
        *count = 0;
    } else if (HasCountSlots(table)) {
        KS7_TABLEINFO info;
        if (KS7_ReadTableInfo(t, &info, 1) == 0 && slot < 7) *count = info.counts[slot];
    } else {
        // KS7_TblGetRecCount returns only a status; the number itself is then taken from the
        // table's recNo.
        if (KS7_TblGetRecCount(t) == 0 && t->recNo > 0) *count = uint32_t(t->recNo);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_DateTimeToMJD(const KS7_DATEFIELDS* f, double* mjd) {
    if (!mjd) return 0;
    *mjd = 0.0;
    // Without a date the result is the 0.0 just stored, and the call still returns 0, so a caller
    // cannot tell a missing date by the return value.
    if (!f) return 0;
    KS7_DateToMJD(f->year, f->month, f->day, f->hour, f->minute, f->second, f->hundredths, mjd);
    return 0;
}

uint16_t KS7_MJDToDateTimeFields(double mjd, KS7_DATEFIELDS* f) {
    if (!f) return 0;
    // Converted through a local KS7_DATETIME, since the caller's struct has 16-bit members and
    // needs the casts below.
    KS7_DATETIME d{};
    KS7_MJDToDateTime(mjd, &d);
    *f = KS7_DATEFIELDS{d.year, uint16_t(d.month), uint16_t(d.day), uint16_t(d.hour),
                        uint16_t(d.minute), uint16_t(d.second), uint16_t(d.hundredths)};
    return 0;
}

uint16_t KS7_TmToMJD(const struct tm* tm, double* mjd) {
    if (!mjd) return 0;
    *mjd = 0.0;
    if (!tm) return 0;
    // A struct tm counts years from 1900 and months from 0, so 124 and 0 become year 2024 and
    // month 1. It has no hundredths, hence the 0.
    KS7_DateToMJD(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                  tm->tm_sec, 0, mjd);
    return 0;
}
