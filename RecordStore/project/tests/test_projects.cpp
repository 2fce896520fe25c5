// Projects: the project file against a transcription of its layout, damaged files, the
// project list and the id registry against a model, creation and its names, the
// work-database folder, code-list copies, and a creator killed mid-way.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "table/KS7_Table.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace prjtest;
namespace fs = std::filesystem;

namespace {

// The two directory members are built before the constructor body runs, so the folders are there
// when the process is initialised and the work database is set. The destructor body runs before
// they are destroyed, so the library shuts down while its folders still exist. The checks here are
// EXPECT because ASSERT returns, which a constructor does not allow.
struct StoreF : ::testing::Test {
    RuntimeDirC runtime;
    TempDirC work;
    StoreF() {
        EXPECT_TRUE(KS7_InitProcess(true));
        EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    }
    ~StoreF() override { KS7_InitProcess(false); }
};

// Gives the stored fields values that tell them apart, so a swapped pair, a wrong width or a wrong
// byte order shows up in the encoded bytes. The 16-bit values have two different bytes for that
// reason.
KS7_JOB Distinct() {
    KS7_JOB e{};
    e.attrA = 0x0102;
    e.attrB = 0x0304;
    e.attrC = 0x0506;
    std::strcpy(e.name, "Job name");
    std::strcpy(e.comment, "A comment");
    std::strcpy(e.creator, "Creator");
    std::strcpy(e.fieldParty, "Party");
    std::strcpy(e.client, "Client");
    std::strcpy(e.street, "Street 1");
    std::strcpy(e.mapReference, "Map 7");
    e.attrD = 0x0708;
    e.attrE = 1.5f;
    e.attrF = 9;
    e.otsPointCount = 10;
    e.gpsPointCount = 11;
    for (int i = 0; i < 8; ++i) e.attrG[i] = float(i) + 0.25f;
    e.attrH = 2.75;
    e.attrI = 0x11121314;
    std::strcpy(e.codeListName, "Codes");
    e.attrJ = -3.5;
    std::strcpy(e.baseName, "JOB1");
    e.attrK = 0x21222324;
    e.attrL = 0x31323334;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) e.rects[r].head[i] = uint8_t(r * 10 + i);
        for (int c = 0; c < 2; ++c) {
            // For r = 2 and c = 1 this gives x 2.5, y 1.25, z -2, n 201 and flag 2, so a corner
            // written in another's place changes the image.
            e.rects[r].corner[c] = {r + 0.5, c + 0.25, -1.0 * r, uint32_t(100 * r + c), uint8_t(c + 1)};
        }
    }
    e.timeStamp = 60000.5;
    for (int i = 0; i < 5; ++i) e.indexHeaderIds[i] = uint32_t(40 + i);
    for (int i = 0; i < 24; ++i) {
        // The states cycle through 0 to 3 while moreStates runs from 200 to 223. The ranges do not
        // meet, so the two 24-byte arrays cannot be exchanged unnoticed.
        e.tableStates[i] = uint8_t(i % 4);
        e.moreStates[i] = uint8_t(200 + i);
    }
    e.attrM = 0x4142;
    return e;
}

// The layout written out by hand.
std::vector<uint8_t> Golden(const KS7_JOB& e) {
    using namespace BSS::UTI;
    // The body is collected first because the header ends with its length.
    ByteVectorT b;
    // Strings take their length plus the NUL, not their array size, so every later offset depends
    // on the text before it.
    auto str = [&](const char* s) { PutBytes(b, s, std::strlen(s) + 1); };
    str(e.name);
    PutU16(b, e.attrA);
    PutU16(b, e.attrC);
    // The stored order is not the member order: C comes before B here, and J follows D further
    // down.
    PutU16(b, e.attrB);
    str(e.creator);
    str(e.client);
    str(e.street);
    str(e.mapReference);
    PutU16(b, e.attrD);
    PutF64(b, e.attrJ);
    str(e.fieldParty);
    str(e.comment);
    PutF32(b, e.attrE);
    PutU8(b, e.attrF);
    PutU8(b, e.otsPointCount);
    PutU8(b, e.gpsPointCount);
    for (float g : e.attrG) PutF32(b, g);
    PutF64(b, e.attrH);
    PutU32(b, e.attrI);
    PutU32(b, e.attrK);
    PutU32(b, e.attrL);
    str(e.codeListName);
    for (const auto& r : e.rects) {
        for (uint8_t h : r.head) PutU8(b, h);
        for (const auto& c : r.corner) {
            PutF64(b, c.x);
            PutF64(b, c.y);
            PutF64(b, c.z);
            PutU32(b, c.n);
            PutU8(b, c.flag);
        }
    }
    PutF64(b, e.timeStamp);
    for (uint32_t v : e.indexHeaderIds) PutU32(b, v);
    PutBytes(b, e.tableStates, 24);
    PutBytes(b, e.moreStates, 24);
    PutU16(b, e.attrM);
    // Two zero bytes close the body. They count towards its length but are not part of what
    // KS7_EncodeProjectTail returns.
    PutU16(b, 0);
    // Fourteen header bytes, completed to 16 by the body length. Bytes 12 and 13 hold 1 and 0, and
    // the damaged-file test changes each of them in turn.
    ByteVectorT f = {0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x00, 0x01, 0x00, 0, 0, 0, 0, 1, 0};
    PutU16(f, uint16_t(b.size()));
    PutBytes(f, b.data(), b.size());
    return f;
}

// Counts the eight stored strings without their NULs, which belong to the fixed part of the size.
// baseName is left out because the layout does not store it.
size_t StringSum(const KS7_JOB& e) {
    return std::strlen(e.name) + std::strlen(e.comment) + std::strlen(e.creator) +
           std::strlen(e.fieldParty) + std::strlen(e.client) + std::strlen(e.street) +
           std::strlen(e.mapReference) + std::strlen(e.codeListName);
}

// Returns the names in list order without sorting them, so a comparison with a literal vector also
// checks the order. The nodes are only read here and not freed.
std::vector<std::string> ListBases() {
    KS7_JOB* list = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(KS7_LookupWorkDb(&list, &n), 0);
    std::vector<std::string> v;
    for (KS7_JOB* j = list; j; j = j->next) v.push_back(j->baseName);
    EXPECT_EQ(v.size(), n);
    return v;
}

// attrB defaults to 1, which gives the flat layout, so the file is <base>.XCF directly in the work
// folder. Tests that build or remove that path rely on it. Names too long for their arrays are cut
// and still end in a NUL.
KS7_JOB Named(const std::string& base, uint16_t attrB = 1) {
    KS7_JOB e{};
    std::snprintf(e.name, sizeof e.name, "%s", base.c_str());
    std::snprintf(e.baseName, sizeof e.baseName, "%s", base.c_str());
    e.attrB = attrB;
    return e;
}

}  // namespace

TEST(ProjectFile, BytesFollowTheLayoutAndReadBack) {
    KS7_JOB e = Distinct();
    std::vector<uint8_t> want = Golden(e);
    // The strings of Distinct add up to 53, so the file has 16 + 53 + 346 = 415 bytes. The 346
    // include the eight NULs.
    ASSERT_EQ(want.size(), 16 + StringSum(e) + 346);
    EXPECT_EQ(KS7_EncodeProjectFile(e), want);
    size_t L = want.size() - 16;
    double t;
    // The timestamp starts the last 80 body bytes, so its file offset is 16 + L - 80 = L - 64.
    // With L = 399 that is 335. The bits go through an integer and memcpy because the offset need
    // not be aligned for a double.
    uint64_t u = BSS::UTI::DecodeU64(want.data() + L - 64);
    std::memcpy(&t, &u, 8);
    EXPECT_EQ(t, e.timeStamp);   // the tail lies at L - 64
    auto tail = KS7_EncodeProjectTail(e);
    ASSERT_EQ(tail.size(), 78u);
    // The tail's 78 bytes are the timestamp (8), five ids (20), two state arrays (48) and attrM
    // (2). They end two bytes before the end of the file.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), want.begin() + long(L) - 64));

    KS7_JOB back;
    ASSERT_EQ(KS7_DecodeProjectFile(want.data(), want.size(), &back), 0);
    KS7_JOB expect = e;
    expect.baseName[0] = 0;                       // not stored: the file name holds it
    // The expectation allows a stored 3 at index 21 to come back as 2. Distinct stores 21 % 4 = 1
    // there, so here the value is expected unchanged.
    expect.tableStates[21] = expect.tableStates[21] == 3 ? 2 : expect.tableStates[21];
    // Comparing encodings covers every stored field at once and leaves out members that have no
    // place in the file, such as the list link.
    EXPECT_EQ(KS7_EncodeProjectFile(back), KS7_EncodeProjectFile(expect));
    EXPECT_STREQ(back.comment, e.comment);
    EXPECT_EQ(back.attrG[7], e.attrG[7]);
    EXPECT_EQ(back.rects[2].corner[1].n, e.rects[2].corner[1].n);
    EXPECT_EQ(back.attrM, e.attrM);
}

TEST(ProjectFile, DamagedFilesAreRefusedWithoutReadingPastTheBody) {
    std::vector<uint8_t> good = KS7_EncodeProjectFile(Distinct());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Works on a copy, so each case differs from the good file in one byte only.
    auto patched = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    cases.push_back({"bad magic", patched(0, 0x0E)});
    cases.push_back({"byte 13", patched(13, 1)});
    cases.push_back({"entry format", patched(12, 2)});
    // The header still announces 399 body bytes, but only 84 follow it.
    cases.push_back({"short file", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)});
    {
        auto b = std::vector<uint8_t>(good.begin(), good.begin() + 16);
        // The length is set to the 20 bytes that really follow, so the missing NUL is the only
        // damage in this case.
        b[14] = 20;
        b[15] = 0;
        b.insert(b.end(), 20, 'x');   // a name with no NUL before the body's end
        cases.push_back({"missing NUL", b});
    }
    {
        auto b = good;
        // The text "Party" begins at body offset 55 and its NUL lies at offset 60, the first byte
        // outside the shortened body. The old bytes still follow in the buffer, so a decoder that
        // checked against the file size instead of the body length would read on and find that
        // NUL.
        b[14] = 60;   // the body ends inside a field
        b[15] = 0;
        cases.push_back({"short body", b});
    }
    for (const auto& c : cases) {
        // An exact-size copy, so that any over-read is caught.
        std::vector<uint8_t> exact(c.bytes);
        KS7_JOB e;
        EXPECT_EQ(KS7_DecodeProjectFile(exact.data(), exact.size(), &e), 3352) << c.what;
    }
}

TEST_F(StoreF, DamagedAndForeignFilesAreSkippedWhenTheListIsBuilt) {
    KS7_JOB e = Named("GOOD");
    ASSERT_EQ(KS7_Create(&e), 0);
    std::vector<uint8_t> good = ReadFile(work.Path("GOOD.XCF"));
    auto bad = good;
    // Same patch as the "byte 13" case above, this time met during a folder scan.
    bad[13] = 1;
    WriteFile(work.Path("BAD13.XCF"), bad);
    WriteFile(work.Path("SHORT.XCF"), std::vector<uint8_t>(good.begin(), good.begin() + 40));
    // baseName holds 64 characters and a NUL, so 65 do not fit. The contents are valid, which
    // leaves the name as the only reason to skip the file.
    WriteFile(work.Path(std::string(65, 'L') + ".XCF"), good);   // base name too long
    WriteFile(work.Path("A\\B.XCF"), good);                     // not a plain name
    fs::create_directories(work.Path("x\\y"));
    WriteFile(work.Path("x\\y/x\\y.XCF"), good);                 // sub-folder not plain
    fs::create_directories(work.Path("SUB"));
    // The sub-folder and the file in it have different names, and the bytes are those of GOOD. The
    // entry is still listed as INNER, so the base name comes from the file name and not from the
    // contents.
    WriteFile(work.Path("SUB/INNER.XCF"), good);
    // The files were written without the library's knowledge, so the list has to be rebuilt before
    // it is compared.
    ASSERT_EQ(KS7_RefreshProjectList(1), 0);
    EXPECT_EQ(ListBases(), (std::vector<std::string>{"GOOD", "INNER"}));
    KS7_JOB* list = nullptr;
    KS7_LookupWorkDb(&list, nullptr);
    // The second node is INNER, by the order compared just above.
    EXPECT_EQ(list->next->subFolderFlag, 1);
    EXPECT_STREQ(list->next->subFolderName, "SUB");
}

TEST_F(StoreF, CreationNamesAndLayouts) {
    // With an empty baseName the library picks the next PRJ number. The name "first" plays no part
    // in it.
    KS7_JOB e{};
    std::strcpy(e.name, "first");
    ASSERT_EQ(KS7_Create(&e), 0);
    EXPECT_STREQ(e.baseName, "PRJ0001");
    EXPECT_TRUE(FileExists(work.Path("PRJ0001/PRJ0001.XCF")));   // sub-folder layout
    // Uses up PRJ0002 and PRJ0003, so that the flat project below shows both layouts sharing one
    // numbering.
    for (int i = 2; i <= 3; ++i) {
        KS7_JOB f{};
        ASSERT_EQ(KS7_Create(&f), 0);
    }
    KS7_JOB g{};
    g.attrB = 1;
    ASSERT_EQ(KS7_Create(&g), 0);
    EXPECT_STREQ(g.baseName, "PRJ0004");
    EXPECT_TRUE(FileExists(work.Path("PRJ0004.XCF")));           // attribute B: flat

    KS7_JOB s = Named("SUBJOB", 0);
    s.subFolderFlag = 1;
    ASSERT_EQ(KS7_Create(&s), 0);
    EXPECT_TRUE(FileExists(work.Path("SUBJOB/SUBJOB.XCF")));
    // A non-zero attrB wins over subFolderFlag: the flag is set here and the file still lands
    // directly in the work folder.
    KS7_JOB f = Named("FLATJOB", 5);
    f.subFolderFlag = 1;
    ASSERT_EQ(KS7_Create(&f), 0);
    EXPECT_TRUE(FileExists(work.Path("FLATJOB.XCF")));

    // A taken name gives 3332 and the caller's entry is overwritten with the existing one, which
    // is why the comment "other" comes back empty.
    KS7_JOB again = Named("FLATJOB");
    std::strcpy(again.comment, "other");
    EXPECT_EQ(KS7_Create(&again), 3332);
    EXPECT_STREQ(again.comment, "");                             // the existing entry
    for (const char* bad : {"a/b", "..", "x\\y"}) {
        KS7_JOB b = Named(bad);
        EXPECT_EQ(KS7_Create(&b), 3343) << bad;
    }
    KS7_JOB longName = Named(std::string(65, 'Q'));
    // Named cuts the name to 64 characters and a NUL. Copying 65 characters over the array removes
    // that NUL and so produces the unterminated input wanted here.
    std::memcpy(longName.baseName, std::string(65, 'Q').c_str(), 65);   // no NUL in 65
    EXPECT_EQ(KS7_Create(&longName), 3334);
    // The refused creations above have left no entry behind.
    EXPECT_EQ(ListBases(), (std::vector<std::string>{"FLATJOB", "PRJ0001", "PRJ0002", "PRJ0003",
                                                     "PRJ0004", "SUBJOB"}));
}

TEST_F(StoreF, WorkDatabaseFolderLimits) {
    std::string base = work.Dir() + "/";
    // Builds a path of exactly len characters, the work folder included. The subtraction is
    // unsigned, so the work folder's path has to be shorter than len.
    auto folderOf = [&](size_t len) { return base + std::string(len - base.size(), 'f'); };
    EXPECT_EQ(KS7_SetWorkDB(folderOf(170).c_str()), 3343);   // no room for the separator
    EXPECT_EQ(KS7_SetWorkDB((folderOf(169) + "/").c_str()), 0);
    // 169 characters plus the separator added by the library make 170, the same stored path as the
    // call before, which brought its own separator.
    EXPECT_EQ(KS7_SetWorkDB(folderOf(169).c_str()), 0);
    // Room for the longest folder, 170 characters, and its NUL.
    char buf[171];
    ASSERT_EQ(KS7_GetWorkDB(buf), 0);
    EXPECT_EQ(std::strlen(buf), 170u);
    EXPECT_EQ(KS7_SetWorkDB((folderOf(170) + "/").c_str()), 3343);
    EXPECT_EQ(KS7_SetWorkDB(nullptr), 3343);
    EXPECT_EQ(KS7_GetWorkDB(nullptr), 3351);
}

TEST_F(StoreF, CodeListCopyChecksTheSourceFirst) {
    WriteFile(work.Path("T.X06"), {1, 2, 3});
    const std::string dir = work.Dir();
    // The arguments are target name and folder, then source name and folder. A missing source
    // gives 3331 and must leave the existing target as it was.
    EXPECT_EQ(KS7_CopyCodelist("T", dir.c_str(), "MISSING", dir.c_str()), 3331);
    EXPECT_EQ(ReadFile(work.Path("T.X06")), (std::vector<uint8_t>{1, 2, 3}));
    WriteFile(work.Path("S.X06"), {9, 8});
    EXPECT_EQ(KS7_CopyCodelist("T", dir.c_str(), "S", dir.c_str()), 0);
    // The old target had three bytes and the new one has two, so a leftover third byte would show.
    EXPECT_EQ(ReadFile(work.Path("T.X06")), (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(KS7_CopyCodelist("../T", dir.c_str(), "S", dir.c_str()), 3343);
    EXPECT_EQ(KS7_CopyCodelist("T", dir.c_str(), "..", dir.c_str()), 3343);
    EXPECT_EQ(KS7_CopyCodelist("T", (dir + "/nowhere").c_str(), "S", dir.c_str()), 3328);
}

namespace {

// Every project record of the registry: (work-database id, name) -> project id; and the
// work-database records: upper folder -> id.
struct RegistryT {
    std::map<std::pair<uint16_t, std::string>, uint16_t> projects;
    std::map<std::string, uint16_t> folders;
};

// Walks the registry through a table handle of its own. If the open fails the result is empty, and
// the caller's check for the folder records then fails.
RegistryT ReadRegistry() {
    RegistryT r;
    KS7_TABLE t;
    if (KS7_TblOpen(&t, KS7_RegistryPath(), 'S', 1, KS7_IndexDefs(21)) != 0) return r;
    // The step with 3 starts the walk, the steps with 1 move it on, and any non-zero answer ends
    // it.
    for (int s = KS7_TblStep(&t, 19, 3); s == 0; s = KS7_TblStep(&t, 19, 1)) {
        KS7_TblRefreshCurrent(&t);
        // The record kind has to be known before the read, because it decides which field list and
        // buffer receive the record.
        if (t.recKind == KS7_REGISTRY_KIND_FOLDER) {
            EXPECT_EQ(KS7_TblReadCurrent(&t, KS7_RegistryFolderList()), 0);
            // A folder record does not carry its id as a field: its record number is the id, and
            // project records refer to it by workDbId.
            r.folders[KS7_RegistryFolderBuffer()] = uint16_t(t.curRecord);
        } else {
            *KS7_RegistryEntryBuffer() = KS7_REGISTRYENTRY{};
            EXPECT_EQ(KS7_TblReadCurrent(&t, KS7_RegistryEntryList()), 0);
            const auto* e = KS7_RegistryEntryBuffer();
            EXPECT_EQ(e->kind, 1u);
            // emplace reports false for a key already present, so two records for one project in
            // one folder fail here.
            EXPECT_TRUE(r.projects.emplace(std::make_pair(e->workDbId, std::string(e->name)), e->projectId).second);
        }
    }
    KS7_TblClose(&t);
    return r;
}

std::string Upper(std::string s) {
    // toupper is undefined for negative char values, hence the cast.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST_F(StoreF, ProjectIdsFollowAModelAcrossCreatesDeletionsAndReloads) {
    TempDirC second;
    const std::string folders[2] = {work.Dir(), second.Dir()};
    struct ModelT {
        std::vector<std::string> list;            // the list in memory
        std::set<std::string> disk;               // project files on disk
        std::map<std::string, uint16_t> ids;      // registry: upper name -> id
    } m[2];
    // Models one id assignment. Listed projects keep their registry id, the others get the lowest
    // free one from 10000, and entries no longer listed are dropped. With alpha 10000, Beta 10001
    // and GAMMA 10002, deleting Beta's file and reloading frees 10001, which the next new project
    // receives.
    auto assign = [](ModelT& w) {
        std::set<uint16_t> held;
        std::map<std::string, uint16_t> now;
        for (const auto& b : w.list)
            if (w.ids.count(Upper(b))) held.insert(now[b] = w.ids[Upper(b)]);
        // Runs after all kept ids are in held. In a single pass a new project could take an id
        // that a project later in the list already owns.
        for (const auto& b : w.list) {
            if (now.count(b)) continue;
            uint16_t id = 10000;
            while (held.count(id)) ++id;
            held.insert(now[b] = id);
            w.ids[Upper(b)] = id;
        }
        for (auto it = w.ids.begin(); it != w.ids.end();) {
            bool listed = std::any_of(w.list.begin(), w.list.end(), [&](auto& b) { return Upper(b) == it->first; });
            it = listed ? std::next(it) : w.ids.erase(it);
        }
    };
    // Mixed case on purpose: the registry is keyed by upper-case names while the list sorts by the
    // bytes as written. No two of these names become equal in upper case.
    const char* pool[] = {"alpha", "Beta", "GAMMA", "delta", "Eps", "zeta", "Eta", "theta", "Iota", "kappa"};
    // The fixed seed repeats the same sequence on every run, so the step number in a failure
    // message can be traced again.
    std::mt19937 rng(7);
    int cur = 0;
    // Looks up both folders once, since the check after every step expects a registry record for
    // each of them, from step 0 on.
    for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(KS7_SetWorkDB(folders[w].c_str()), 0);
        ListBases();
    }
    ASSERT_EQ(KS7_SetWorkDB(folders[0].c_str()), 0);
    for (int step = 0; step < 120; ++step) {
        int op = int(rng() % 6);
        ModelT& w = m[cur];
        if (op <= 2) {
            std::string b = pool[rng() % 10];
            KS7_JOB e = Named(b);
            uint16_t r = KS7_Create(&e);
            // A deleted file frees its name only after a reload. Until then the list in memory
            // still holds it and creation is refused.
            bool taken = std::count(w.list.begin(), w.list.end(), b) || w.disk.count(b);
            if (taken) {
                EXPECT_EQ(r, 3332) << step;
            } else {
                ASSERT_EQ(r, 0) << step;
                w.list.push_back(b);
                w.disk.insert(b);
                assign(w);
                EXPECT_EQ(e.id, w.ids[Upper(b)]) << step;
            }
        } else if (op == 3 && !w.disk.empty()) {
            auto it = w.disk.begin();
            std::advance(it, long(rng() % w.disk.size()));
            // Removes the file behind the library's back. Only the model's disk set changes, and
            // the list keeps the entry until the next reload.
            fs::remove(folders[cur] + "/" + *it + ".XCF");
            w.disk.erase(it);
        } else if (op == 4) {
            ASSERT_EQ(KS7_RefreshProjectList(1), 0);
            w.list.assign(w.disk.begin(), w.disk.end());
            assign(w);
        } else {
            // Also reached by op 3 when no file is left. The model keeps each folder's list as it
            // was, so returning to a folder is expected to show deleted projects too until it is
            // reloaded.
            cur = 1 - cur;
            ASSERT_EQ(KS7_SetWorkDB(folders[cur].c_str()), 0);
        }
        // The list in use: sorted, and the ids of the model.
        KS7_JOB* list = nullptr;
        ASSERT_EQ(KS7_LookupWorkDb(&list, nullptr), 0);
        std::vector<std::string> bases;
        for (KS7_JOB* j = list; j; j = j->next) {
            bases.push_back(j->baseName);
            EXPECT_EQ(j->id, m[cur].ids[Upper(j->baseName)]) << step << " " << j->baseName;
        }
        EXPECT_TRUE(std::is_sorted(bases.begin(), bases.end())) << step;
        std::vector<std::string> want = m[cur].list;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(bases, want) << step;
        // The registry: one record per listed project of each work database.
        RegistryT reg = ReadRegistry();
        for (int k = 0; k < 2; ++k) {
            // The registry stores a folder in upper case with a closing backslash, so /tmp/ab
            // becomes /TMP/AB\.
            std::string folder = Upper(folders[k]) + "\\";
            ASSERT_TRUE(reg.folders.count(folder)) << folder;
            uint16_t wid = reg.folders[folder];
            std::map<std::string, uint16_t> got;
            for (const auto& [key, id] : reg.projects)
                if (key.first == wid) got[key.second] = id;
            // Both work databases are compared at every step, so an operation in one that touched
            // the other's records would be noticed.
            EXPECT_EQ(got, m[k].ids) << step << " work database " << k;
        }
    }
}

// An id assignment reads the registry under one read lock whatever the number of projects:
// the read brackets of a list reload do not grow with the list (they grew by a find and a
// step per project), and each project keeps the id the registry holds for it.
TEST_F(StoreF, AnIdAssignmentReadsTheRegistryUnderOneReadLock) {
    // Returns the read brackets opened by the refresh alone: the difference is taken before the
    // lookup, whose own reads are thus left out.
    auto reload = [](std::map<std::string, uint16_t>* ids) {
        const uint64_t before = KS7_TreeCounters().readBrackets;
        EXPECT_EQ(KS7_RefreshProjectList(1), 0);
        const uint64_t brackets = KS7_TreeCounters().readBrackets - before;
        KS7_JOB* list = nullptr;
        EXPECT_EQ(KS7_LookupWorkDb(&list, nullptr), 0);
        ids->clear();
        for (KS7_JOB* j = list; j; j = j->next) (*ids)[j->baseName] = j->id;
        return brackets;
    };
    std::map<std::string, uint16_t> created, ids;
    auto create = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            KS7_JOB e = Named("J" + std::to_string(i));
            ASSERT_EQ(KS7_Create(&e), 0) << i;
            created[e.baseName] = e.id;
        }
    };
    create(0, 2);
    const uint64_t few = reload(&ids);
    EXPECT_EQ(ids, created);
    // Grows the list from 2 to 14 projects, so any read bracket opened per project would make the
    // second count larger.
    create(2, 14);
    const uint64_t many = reload(&ids);
    EXPECT_EQ(ids, created);
    EXPECT_EQ(many, few) << "brackets of a reload of 2 and of 14 projects";
    std::set<uint16_t> distinct;
    for (const auto& [name, id] : ids) distinct.insert(id);
    EXPECT_EQ(distinct.size(), ids.size());
}

TEST_F(StoreF, AKilledCreatorLeavesAListThatLoads) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this loop normally. It ends by the signal or by _exit, which
        // skips the destructors and the test framework's shutdown that belong to the parent.
        for (int i = 0;; ++i) {
            KS7_JOB e{};
            e.attrB = 1;
            std::snprintf(e.name, sizeof e.name, "job %d", i);
            if (KS7_Create(&e) != 0) ::_exit(3);
            // Reports once, after the fourth successful creation, and then carries on creating.
            if (i == 3) {
                char c = '1';
                if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            }
        }
    }
    char c = 0;
    // Blocks until four projects exist. The short sleep after it lets the child go on, so that the
    // signal is likely to arrive in the middle of a creation.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::usleep(20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only if the signal ended the child. An exit after a failed creation would show here
    // instead.
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(KS7_RefreshProjectList(1), 0);
    KS7_JOB* list = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(KS7_LookupWorkDb(&list, &n), 0);
    // Four were finished before the byte was sent, and any number may have followed before the
    // signal.
    EXPECT_GE(n, 4u);
    std::set<uint16_t> ids;
    for (KS7_JOB* j = list; j; j = j->next) {
        KS7_JOB e;
        // Each listed file has to decode completely, so a half-written project may not appear in
        // the list.
        EXPECT_EQ(KS7_ReadProjectListEntry(work.Path(std::string(j->baseName) + ".XCF").c_str(), &e), 0);
        EXPECT_TRUE(ids.insert(j->id).second);
    }
    // A new project still gets a fresh name and id.
    KS7_JOB e{};
    e.attrB = 1;
    EXPECT_EQ(KS7_Create(&e), 0);
    EXPECT_FALSE(ids.count(e.id));
    ::close(ready[0]);
    ::close(ready[1]);
}
