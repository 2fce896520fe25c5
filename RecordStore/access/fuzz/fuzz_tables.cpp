// Coverage-guided fuzzing of stored project tables through the record access layer: byte 0
// picks table 8, 10, 12, 1 or 14 (bit 6: the features' table 16; bit 7: 6 or 18) and
// switches filters on, the rest becomes that table's
// file in a project opened once. Every read mode of the table's types runs along the record-number
// index and the types' keys, then lookups by key; members handed out are released.
#include "access/KS7_FeatureRead.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_FindByName.h"
#include "access/KS7_PointRead.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_FeatureGeometry.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Filled once by Setup and passed to the access calls of every later input; the project behind it
// stays open between inputs.
uint16_t g_handle = 0;

// Builds a private temporary root, so that two fuzzing processes share neither run folder nor work
// folder. The first failing step answers false, and then no input is tried at all.
bool Setup() {
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the six X.
    char dir[] = "/tmp/ks7fzXXXXXX";
    if (!::mkdtemp(dir)) return false;
    std::string root = dir;
    std::string run = root + "/run", work = root + "/work";
    ::mkdir(run.c_str(), 0700);
    ::mkdir(work.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // Comes after setenv, so that whatever the process start takes from the environment already
    // points into the private root.
    if (!KS7_InitProcess(true) || KS7_SetWorkDB(work.c_str()) != 0) return false;
    KS7_JOB e{};
    std::strcpy(e.name, "FZ");
    std::strcpy(e.baseName, "FZ");
    e.attrB = 1;
    // The geometry data file, without which table 16 does not open.
    return KS7_Create(&e) == 0 && KS7_Open(&e, &g_handle, 'E') == 0 && KS7_CreateTable(24) == 0;
}

// A feature handed out: its geometry decoded (any answer), its block released.
void UseFeature(KS7_FEATURE& f) {
    // Holds the decoded geometry only until the end of the function. The answers are dropped on
    // purpose: fuzzed bytes may fail to decode, and only a crash counts.
    GMP::RefPtrC<GMP::GeometryC> g;
    (void)f.GetGeometryType();
    (void)f.GetGeometry(g);
    // Comes last, so that both getters see the feature as the read handed it out.
    KS7_FreeBlobFeature(g_handle, &f);
}

// Feature reads along the record numbers and the keys in both directions, then the finds
// of every selector in every mode.
void Features(const uint8_t* data, size_t size, uint32_t limit) {
    // Key 19 is the record-number index, the others are keys of the features. A walk begun with
    // mode 3 goes on with mode 1, one begun with 4 goes on with 2, hence first - 2 below.
    for (uint16_t key : {uint16_t(19), uint16_t(1), uint16_t(2), uint16_t(4), uint16_t(7)})
        for (uint32_t first : {3u, 4u}) {
            KS7_FEATURE f;
            KS7_POSITION pos{0, key};
            uint32_t r = KS7_ReadFeature(g_handle, &f, &pos, first, limit);
            // KS7_RC_SCAN_LIMIT is treated like 0: the walk goes on and the feature is released.
            // The bound of 40 ends a walk whose damaged index would never end by itself.
            for (int i = 0; (r == 0 || r == KS7_RC_SCAN_LIMIT) && i < 40; ++i) {
                UseFeature(f);
                // Every fifth read (i = 4, 9, 14 and so on) uses mode 0 in place of the step, so a
                // walk from 3 reads with 1, 1, 1, 1, 0 and then repeats.
                r = KS7_ReadFeature(g_handle, &f, &pos, i % 5 == 4 ? 0 : first - 2, limit);
            }
            // Reached with a good answer only when the bound of 40 ended the loop; the last
            // feature read has not been released yet.
            if (r == 0 || r == KS7_RC_SCAN_LIMIT) UseFeature(f);
        }
    for (uint32_t sel = 120; sel <= 125; ++sel)
        for (uint32_t mode = 1; mode <= 5; ++mode) {
            KS7_FEATURE f;
            // The id searched for comes from the same bytes as the start of the table file. The
            // caller guarantees size of 1 or more, so size - 1 does not wrap; with size 1 nothing
            // is copied.
            std::memcpy(f.id, data + 1, std::min<size_t>(size - 1, 48));
            f.id[48] = 0;
            // The mode serves as the number to look for as well, so the finds by number try 1 to
            // 5.
            f.key = mode;
            f.value1 = mode;
            KS7_POSITION pos{};
            uint32_t r = KS7_FindFeature(g_handle, &f, &pos, sel, mode, limit);
            if (r == 0 || r == KS7_RC_SCAN_LIMIT) UseFeature(f);
        }
}

// Walks one record type along one key from both ends, without knowing the type's structure: the
// buffer is raw memory, aligned to 16, and must be at least as large as the largest record of the
// types passed in.
void ReadType(int32_t type, uint16_t keyNo, uint32_t limit) {
    alignas(16) unsigned char rec[4096];
    for (uint32_t first : {3u, 4u}) {
        // Cleared for each direction, so that the second walk does not start with pointers left by
        // the first.
        std::memset(rec, 0, sizeof rec);
        KS7_POSITION pos{0, keyNo};
        uint32_t r = KS7_ReadRecord(type, g_handle, rec, &pos, first, limit);
        for (int i = 0; (r == 0 || r == KS7_RC_SCAN_LIMIT) && i < 40; ++i) {
            // Must come before the next read, which reuses rec and would overwrite the pointers to
            // the members still held.
            KS7_ReleaseMembersOfType(g_handle, type, rec, 0);
            r = KS7_ReadRecord(type, g_handle, rec, &pos, i % 5 == 4 ? 0 : first - 2, limit);
        }
        if (r == 0 || r == KS7_RC_SCAN_LIMIT) KS7_ReleaseMembersOfType(g_handle, type, rec, 0);
    }
}

}  // namespace

// The entry that libFuzzer calls for each input, many times in one process. Project, open tables
// and filters outlive a call, so the call first puts them back to a known state; otherwise a crash
// could depend on earlier inputs and would not repeat.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A function-local static, so Setup runs at the first input only and its answer is kept.
    static const bool ready = Setup();
    if (!ready || size < 1) return 0;
    // With bits 6 and 7 clear, byte 0 modulo 5 is the index: 0x03 picks table 1. The filter and
    // limit bits take part in the remainder, so 0x10 gives 16 % 5 = 1, which is table 10 with
    // filters on.
    static const int32_t kTables[5] = {8, 10, 12, 1, 14};
    // Bit 7 picks the code list (6) or the coordinate systems (18) instead.
    int32_t table = data[0] & 0x80 ? (data[0] & 1 ? 6 : 18) : data[0] & 0x40 ? 16 : kTables[data[0] % 5];
    // Needed before KS7_CurrentContext, which takes no handle and answers the selected project.
    if (KS7_SelectProject(g_handle) != 0) return 0;
    KS7_PROJECT* c = KS7_CurrentContext();
    // A table left open by an earlier input would go on with its old state while its file is
    // replaced below. All eight candidates are closed, not just the one picked now.
    for (int32_t n : kTables)
        if (c->tables[n].state == 'O') KS7_TblClose(&c->tables[n]);
    for (int32_t n : {6, 16, 18})
        if (c->tables[n].state == 'O') KS7_TblClose(&c->tables[n]);
    // Drops what the previous input set, so that bit 4 alone decides about the filters below.
    c->filters = KS7_FILTERS{};
    if (data[0] & 0x10) {
        KS7_APPLICATIONFILTER a;
        a.keyMode = 2;
        a.keyCount = 1;
        a.keys[0] = 1;
        KS7_SetFilterApplication(g_handle, &a);
        KS7_RESULTFILTER f;
        // One of the two role names the seed writer stores, so the filter can both pass and reject
        // seeded records.
        std::strcpy(f.roleName, "R");
        KS7_SetFilterPointResult(g_handle, &f);
        KS7_SetFilterFeatureResult(g_handle, &f);
    }
    std::string path = BSS::OS::NativePath(table == 16 ? KS7_FeatureTableFileName() : KS7_TableFileName(table));
    // Mode wb cuts the old file to nothing, so no tail of a longer earlier input remains. An input
    // of one byte leaves an empty file.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    c->entry.tableStates[table] = KS7_STATE_CLOSED;   // the file exists now
    if (table == 16) {
        if (data[0] & 0x10) {
            KS7_FEATUREFILTER f;
            f.geometryTypeMode = 2;
            f.geometryTypeCount = 1;
            f.geometryTypes[0] = 2;
            KS7_SetFilterFeature(g_handle, &f);
        }
        // Bit 5 becomes the scan limit: 0x40 reads without it, 0x60 with 1.
        Features(data, size, (data[0] >> 5) & 1);
        return 0;
    }
    if (table == 1) {
        // Point reads along the point-id keys, the time and the record numbers.
        for (int32_t type : {6, 7, 28})
            for (uint16_t key : {uint16_t(1), uint16_t(5), uint16_t(3), uint16_t(19)})
                for (uint32_t first : {3u, 4u}) {
                    KS7_POINTCOMBI rec;
                    KS7_POSITION pos{0, key};
                    // The limit is fixed at 1 here, since bit 5 chooses the class value of the
                    // point filter further down.
                    uint32_t r = KS7_ReadPoint(type, g_handle, &rec, &pos, first, 1);
                    for (int i = 0; (r == 0 || r == KS7_RC_SCAN_LIMIT) && i < 40; ++i) {
                        KS7_FreeBlobPointCombi(g_handle, &rec);
                        r = KS7_ReadPoint(type, g_handle, &rec, &pos, first - 2, 1);
                    }
                    if (r == 0 || r == KS7_RC_SCAN_LIMIT) KS7_FreeBlobPointCombi(g_handle, &rec);
                }
        // Walks along the point ids that choose points by the classes of the key texts (whose
        // entries are passed within the steps), one of them stopped by the scan limit.
        for (uint32_t limit : {0u, 1u}) {
            KS7_POINTFILTER pf;
            pf.classAMode = 1;
            pf.classACount = 1;
            pf.classA[0] = data[0] & 0x20 ? 25 : 0;
            pf.classBMode = 2;
            pf.classBCount = 1;
            pf.classB[0] = 3;
            // A refused filter skips both rounds; the comparison of the two ways of reading still
            // runs.
            if (KS7_SetFilterPoint(g_handle, &pf) != 0) break;
            KS7_POINTCOMBI rec;
            KS7_POSITION pos{0, 1};
            uint32_t r = KS7_ReadPointCombi(g_handle, &rec, &pos, 3, limit);
            for (int i = 0; (r == 0 || r == KS7_RC_SCAN_LIMIT) && i < 40; ++i) {
                KS7_FreeBlobPointCombi(g_handle, &rec);
                r = KS7_ReadPointCombi(g_handle, &rec, &pos, 1, limit);
            }
            if (r == 0 || r == KS7_RC_SCAN_LIMIT) KS7_FreeBlobPointCombi(g_handle, &rec);
            KS7_SetReadOptionTechPoint(g_handle, 0);
        }
        // Walks read ahead in runs deliver what the reads one by one deliver, and end alike.
        for (uint16_t key : {uint16_t(1), uint16_t(19)})
            for (uint32_t first : {3u, 4u}) {
                std::vector<std::string> one, inRuns;
                // Turns a point into text for the comparison: id, both keys, one coordinate and
                // the data block with its length. It must run before the block is released.
                // strnlen bounds the id, since a damaged record may lack the terminator.
                const auto shown = [](const KS7_POINTCOMBI& r) {
                    std::string s(r.abstractPoint.pointId, strnlen(r.abstractPoint.pointId, 54));
                    s += "/" + std::to_string(r.techPoint.key) + "/" + std::to_string(r.abstractPoint.key) + "/" +
                         std::to_string(r.techPoint.coordY) + "/" + std::to_string(r.techPoint.dataBlockLength);
                    if (r.techPoint.dataBlock) s.append(reinterpret_cast<const char*>(r.techPoint.dataBlock), r.techPoint.dataBlockLength);
                    return s;
                };
                KS7_POINTCOMBI rec;
                KS7_POSITION pos{0, key};
                uint32_t r = KS7_ReadPointCombi(g_handle, &rec, &pos, first, 0);
                while (r == 0 && one.size() < 40) {
                    one.push_back(shown(rec));
                    KS7_FreeBlobPointCombi(g_handle, &rec);
                    r = KS7_ReadPointCombi(g_handle, &rec, &pos, first - 2, 0);
                }
                if (r == 0) KS7_FreeBlobPointCombi(g_handle, &rec);
                // The answer that ended the single reads, or 0 if they stopped at 40 points.
                const uint32_t end = r;
                KS7_POINTCOMBI records[5];
                KS7_POSITION positions[5];
                pos = KS7_POSITION{0, key};
                r = KS7_ReadPointCombi(g_handle, &rec, &pos, first, 0);
                while (r == 0 && inRuns.size() < 40) {
                    inRuns.push_back(shown(rec));
                    KS7_FreeBlobPointCombi(g_handle, &rec);
                    KS7_POINTRUN run{records, positions, 5};
                    r = KS7_ReadPointCombiRun(g_handle, &rec, &pos, first - 2, 0, &run);
                    // With count 0 only rec was delivered, and the top of the loop records it. A
                    // failing answer ends the loop through its condition.
                    if (r != 0 || run.count == 0) continue;
                    for (uint32_t i = 0; i < run.count; ++i) {
                        // A run of count 3 fills rec and records[0] to records[2]. The first three
                        // points are recorded and released here, while records[2] is carried over.
                        // Points beyond 40 are not recorded but still released.
                        if (inRuns.size() < 40) inRuns.push_back(shown(i == 0 ? rec : records[i - 1]));
                        KS7_FreeBlobPointCombi(g_handle, i == 0 ? &rec : &records[i - 1]);
                    }
                    // The copy takes over the data block, so records[count - 1] must not be
                    // released too. Its position goes along, so that the next read continues from
                    // that point.
                    rec = records[run.count - 1];
                    pos = positions[run.count - 1];
                }
                if (r == 0) KS7_FreeBlobPointCombi(g_handle, &rec);
                inRuns.resize(std::min(inRuns.size(), size_t(40)));
                // The final answers are compared only if the single reads ended before 40 points;
                // at 40 neither walk has to have met its end. abort makes the fuzzer report the
                // difference as a crash.
                if (inRuns != one || (one.size() < 40 && r != end)) std::abort();
            }
        for (uint32_t key : {1u, 2u, 7u}) KS7_FindByKey(28, &key);
        for (int32_t type : {6, 7, 28})
            for (uint32_t sel : {6u, 7u, 41u, 74u})
                for (uint32_t mode = 1; mode <= 5; ++mode) {
                    KS7_POINTCOMBI rec;
                    std::memcpy(rec.abstractPoint.pointId, data + 1, std::min<size_t>(size - 1, 53));
                    rec.abstractPoint.pointId[53] = 0;
                    // Both keys are set, so a search by either one has a number from 1 to 5 to
                    // look for.
                    rec.abstractPoint.key = rec.techPoint.key = mode;
                    KS7_POSITION pos{};
                    uint32_t r = KS7_FindPoint(type, g_handle, &rec, &pos, sel, mode, 1);
                    if (r == 0 || r == KS7_RC_SCAN_LIMIT) KS7_FreeBlobPointCombi(g_handle, &rec);
                }
        return 0;
    }
    if (table == 18) {
        // Coordinate-system finds by number, name and name-and-stamp in every mode.
        uint8_t cs[8];
        int32_t m = KS7_TypesOfTable(18, cs);
        for (int32_t i = 0; i < m; ++i)
            for (uint32_t sel = 0; sel < 60; ++sel)
                for (uint32_t mode = 1; mode <= 5; ++mode) {
                    // Zeroed first, so the part of the record behind the copied input bytes is
                    // defined. Selectors 0 to 59 are passed without asking KS7_KeyOfSelector, so
                    // the find has to cope with unknown ones itself.
                    alignas(16) unsigned char rec[4096] = {};
                    std::memcpy(rec, data + 1, std::min<size_t>(size - 1, 128));
                    KS7_POSITION pos{};
                    KS7_FindCoordSys(cs[i], g_handle, rec, &pos, sel, mode);
                }
        return 0;
    }
    uint8_t types[8];
    // Tables 6, 8, 10, 12 and 14 arrive here; the others have returned above.
    int32_t n = KS7_TypesOfTable(table, types);
    const uint32_t limit = (data[0] >> 5) & 1;
    for (int32_t i = 0; i < n; ++i) {
        ReadType(types[i], 19, limit);
        for (uint16_t k = 1; k <= 3; ++k) ReadType(types[i], k, limit);
        // Finds in every selector of the type and every search mode.
        for (uint32_t sel = 0; sel < 200; ++sel) {
            // Skips numbers that have no key for this type, which keeps the 200 by 5 loop short.
            if (!KS7_KeyOfSelector(types[i], sel)) continue;
            for (uint32_t mode = 1; mode <= 5; ++mode) {
                alignas(16) unsigned char rec[4096] = {};
                std::memcpy(rec, data + 1, std::min<size_t>(size - 1, 64));
                KS7_POSITION pos{};
                uint32_t r = KS7_FindRecord(types[i], g_handle, rec, &pos, sel, mode, limit);
                if (r == 0 || r == KS7_RC_SCAN_LIMIT) KS7_ReleaseMembersOfType(g_handle, types[i], rec, 0);
            }
        }
        // 65537 is 65536 + 1 and would be taken for key 1 if cut to 16 bits; 0xFFFFFFFF is the
        // largest key and -1 when read as signed.
        for (uint32_t key : {0u, 1u, 2u, 3u, 7u, 65537u, 0xFFFFFFFFu}) {
            // KS7_FindByKey takes no handle and works on the selected project.
            KS7_SelectProject(g_handle);
            KS7_FindByKey(types[i], &key);
        }
    }
    return 0;
}
