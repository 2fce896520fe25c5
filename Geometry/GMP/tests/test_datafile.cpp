// Data files and data objects: growth steps and stream bounds, ids equal to record numbers
// (checked through the table engine itself), links and recursive deletes with cycles, a
// seeded model run across reopening, read-only files, a killed writer and damaged files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GMP_DataFile.h"
#include "storage_test_util.h"
#include "table/KS7_Table.h"

using namespace GMP;
using gmptest::TempDirC;

namespace {

// The stored table definition, written out independently of the library.
const KS7_INDEXDEF kDefs[] = {{1, 5, nullptr}, {2, 5, nullptr}, {3, 5, nullptr}, {0, 0, nullptr}};

struct ObjRecT {
    int32_t id = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> content;
    int32_t recNo = 0;
};
struct LinkRecT {
    int32_t parent = 0, child = 0, recNo = 0;
};

// Reads every record of a data file through the table engine (file closed by the caller).
struct TableDumpT {
    std::vector<ObjRecT> objects;
    std::vector<LinkRecT> links;
    std::vector<int32_t> index1, index2, index3;  // record numbers in index order
    bool ok = false;
};

TableDumpT Dump(const std::string& path) {
    TableDumpT d;
    KS7_TABLE t;
    uint8_t buf[31124];
    if (KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kDefs) != 0) return d;
    // Object records along index 1, link records along index 2.
    for (int r = KS7_TblStep(&t, 1, 3); r == 0; r = KS7_TblStep(&t, 1, 1)) {
        ObjRecT o;
        o.recNo = t.curRecord;
        // A content that is not stored (empty) leaves the descriptor as it was: probe first.
        KS7_FIELD f[4] = {{'L', 5, 'U', 0, 4, 1, 0, &o.id},
                          {'L', 'N', 'N', 0, 4, 0, 0, &o.tag},
                          {'B', 'N', 'N', 0, 0, 0, 0, nullptr},
                          {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        if (KS7_TblReadCurrent(&t, f) != 0) return d;
        o.content.resize(f[2].length);
        f[2].value = o.content.empty() ? nullptr : o.content.data();
        if (KS7_TblReadCurrent(&t, f) != 0) return d;
        d.objects.push_back(o);
        d.index1.push_back(o.recNo);
    }
    for (int r = KS7_TblStep(&t, 2, 3); r == 0; r = KS7_TblStep(&t, 2, 1)) {
        LinkRecT l;
        l.recNo = t.curRecord;
        KS7_FIELD g[4] = {{'L', 5, 'D', 0, 4, 2, 0, &l.parent},
                          {'L', 5, 'D', 0, 4, 3, 0, &l.child},
                          {'B', 'N', 'N', 0, 0, 0, 0, nullptr},
                          {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        if (KS7_TblReadCurrent(&t, g) != 0) return d;
        d.links.push_back(l);
        d.index2.push_back(l.recNo);
    }
    for (int r = KS7_TblStep(&t, 3, 3); r == 0; r = KS7_TblStep(&t, 3, 1)) d.index3.push_back(t.curRecord);
    int32_t records = 0;
    for (int r = KS7_TblStep(&t, 19, 3); r == 0; r = KS7_TblStep(&t, 19, 1)) ++records;
    d.ok = KS7_TblClose(&t) == 0 && size_t(records) == d.objects.size() + d.links.size();
    return d;
}

std::vector<uint8_t> Bytes(const DataObjectC& o) {
    return o.GetData() ? std::vector<uint8_t>(o.GetData(), o.GetData() + o.GetLength())
                       : std::vector<uint8_t>{};
}

void Fill(DataObjectC& o, const std::vector<uint8_t>& v) {
    o.Clear();
    if (!v.empty()) {
        ASSERT_EQ(o.Write(v.data(), uint32_t(v.size())), S_OK);
    }
}

std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
    return v;
}

class DataFileTest : public ::testing::Test {
protected:
    TempDirC dir;
    std::string path = dir.Path("data.gdf");
};

}  // namespace

TEST(DataObject, GrowthStepsAndBounds) {
    struct Case {
        uint32_t write;
        StatusT hr;
        uint32_t allocated;
    } cases[] = {
        {7499, S_OK, 7500}, {7500, S_OK, 15000}, {22500, S_OK, 30000},
        {29999, S_OK, 30000}, {30000, S_OK, 37500}, {30001, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        DataObjectC o;
        std::vector<uint8_t> v(c.write, 0x5A);
        EXPECT_EQ(o.Write(v.data(), c.write), c.hr) << c.write;
        EXPECT_EQ(o.GetAllocated(), c.allocated) << c.write;
    }
    // Filling the last step exactly, then one byte past the maximum.
    DataObjectC o;
    std::vector<uint8_t> v(30000, 1);
    ASSERT_EQ(o.Write(v.data(), 22500), S_OK);
    ASSERT_EQ(o.Write(v.data(), 7500), S_OK);
    EXPECT_EQ(o.GetAllocated(), 30000u);
    EXPECT_EQ(o.GetFreeSize(), 0u);
    EXPECT_EQ(o.Write(v.data(), 1), E_FAIL);
    EXPECT_EQ(o.GetLength(), 30000u);
    // Overwriting inside the content is always allowed.
    ASSERT_NE(o.Seek(10, 0), nullptr);
    EXPECT_EQ(o.Write(v.data(), 100), S_OK);

    DataObjectC p;
    ASSERT_NE(p.SetLength(29995, 0), nullptr);
    EXPECT_EQ(p.SetLength(10, 2), nullptr);
    EXPECT_EQ(p.GetLength(), 29995u);
    EXPECT_EQ(p.SetLength(-1, 0), nullptr);
    EXPECT_EQ(p.SetLength(0, 3), nullptr);
    EXPECT_EQ(p.Seek(1, 2), nullptr);
    EXPECT_EQ(p.Read(nullptr, 1), E_POINTER);
    EXPECT_EQ(p.SetMaxSize(5), E_FAIL);
    EXPECT_EQ(p.InsertSpace(1), E_FAIL);
    DataObjectC q;
    uint8_t b;
    EXPECT_EQ(q.Read(&b, 1), E_UNEXPECTED);
    EXPECT_EQ(q.Write(nullptr, 1), E_POINTER);
    EXPECT_EQ(q.WriteTo(p), E_FAIL);
}

TEST(DataObject, CopyReadFromWriteTo) {
    DataObjectC a;
    auto v = Pattern(1000, 3);
    Fill(a, v);
    a.Seek(17, 0);
    a.SetTag(9);
    a.SetId(4);
    DataObjectC b(a);
    EXPECT_EQ(Bytes(b), v);
    EXPECT_EQ(b.GetAllocated(), 1000u);
    EXPECT_EQ(b.GetPosition(), 17u);
    EXPECT_EQ(b.GetTag(), 9u);
    EXPECT_EQ(b.GetId(), 4);
    StreamC s(50000);
    ASSERT_EQ(a.WriteTo(s), S_OK);
    EXPECT_EQ(s.GetLength(), 1000u);
    DataObjectC c;
    ASSERT_EQ(c.ReadFrom(s), S_OK);
    EXPECT_EQ(Bytes(c), v);
    StreamC big(40000);
    std::vector<uint8_t> w(30001, 1);
    big.Write(w.data(), 30001);
    EXPECT_EQ(c.ReadFrom(big), E_FAIL);
}

TEST_F(DataFileTest, PathOpenAndCreateRules) {
    DataFileC f;
    EXPECT_EQ(f.SetPath(nullptr), E_POINTER);
    EXPECT_EQ(f.SetPath(""), E_INVALIDARG);
    EXPECT_EQ(f.SetPath(std::string(260, 'a').c_str()), E_INVALIDARG);
    EXPECT_EQ(f.SetPath(std::string(259, 'a').c_str()), S_OK);
    EXPECT_EQ(f.Create(""), E_INVALIDARG);
    EXPECT_EQ(f.Open(std::string(260, 'a').c_str()), E_INVALIDARG);
    EXPECT_EQ(f.Open(), E_FAIL);  // no such file
    ASSERT_EQ(f.Create(path.c_str()), S_OK);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.SetPath(path.c_str()), E_FAIL);
    EXPECT_EQ(f.Create(), E_FAIL);
    EXPECT_EQ(f.Open(), S_OK);
    EXPECT_EQ(f.Open(path.c_str()), S_OK);
    EXPECT_EQ(f.Open(dir.Path("other.gdf").c_str()), E_FAIL);
    EXPECT_EQ(f.SetWriteMode(7), E_FAIL);
    EXPECT_EQ(f.GetWriteMode(), 7u);
    for (uint32_t m : {0u, 1u, 2u}) EXPECT_EQ(f.SetWriteMode(m), S_OK);
    EXPECT_EQ(f.Close(), S_OK);
    EXPECT_FALSE(f.IsOpen());
    DataFileC g(path.c_str()), h;
    EXPECT_TRUE(f == g);
    EXPECT_TRUE(f != h);
    EXPECT_TRUE(h == DataFileC());
}

TEST_F(DataFileTest, IdsAreRecordNumbersAndRecordsReadBack) {
    {
        DataFileC f;
        ASSERT_EQ(f.Create(path.c_str()), S_OK);
        std::vector<int32_t> ids;
        for (int i = 0; i < 4; ++i) {
            DataObjectC o(&f);
            Fill(o, Pattern(10 + i, i));
            o.SetTag(100 + i);
            ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
            ids.push_back(o.GetId());
        }
        EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
        // The highest-numbered object goes; new objects still get their record numbers.
        DataObjectC last(&f, 4);
        ASSERT_EQ(last.Load(0, nullptr), S_OK);
        ASSERT_EQ(last.Delete(false), S_OK);
        DataObjectC parent(&f, 1);
        ASSERT_EQ(parent.Load(0, nullptr), S_OK);
        for (int i = 0; i < 2; ++i) {
            DataObjectC o(&f);
            Fill(o, Pattern(5, 50 + i));
            ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
            ASSERT_EQ(parent.AddChild(o.GetId()), S_OK);
            ids.push_back(o.GetId());
        }
        // Children of 1 (ids 5 and 7: the first link took record number 6).
        DataObjectLinkIterC it;
        ASSERT_EQ(parent.GetChildren(it), S_OK);
        DataObjectC c;
        std::vector<int32_t> kids;
        while (it.Next(c) == S_OK) {
            kids.push_back(c.GetId());
            EXPECT_EQ(Bytes(c), Pattern(5, 50 + int(kids.size()) - 1));
        }
        EXPECT_EQ(kids, (std::vector<int32_t>{5, 7}));
        EXPECT_EQ(it.Next(c), E_FAIL);
        DataObjectLinkIterC up;
        DataObjectC child(&f, 7);
        ASSERT_EQ(child.Load(0, nullptr), S_OK);
        ASSERT_EQ(child.GetParents(up), S_OK);
        ASSERT_EQ(up.Next(c), S_OK);
        EXPECT_EQ(c.GetId(), 1);
        EXPECT_EQ(up.Next(c), E_FAIL);
        // An empty object with tag 0 is saved as an id alone and reads back empty.
        DataObjectC e(&f);
        ASSERT_EQ(e.Save(nullptr, nullptr), S_OK);
        DataObjectC r(&f);
        r.SetTag(77);
        Fill(r, Pattern(40, 1));
        ASSERT_EQ(r.Load(e.GetId(), nullptr), S_OK);
        EXPECT_EQ(r.GetLength(), 0u);
        EXPECT_EQ(r.GetTag(), 0u);
        ASSERT_EQ(f.Close(), S_OK);
    }
    TableDumpT d = Dump(path);
    ASSERT_TRUE(d.ok);
    std::set<int32_t> objIds;
    for (const ObjRecT& o : d.objects) {
        EXPECT_EQ(o.id, o.recNo);
        objIds.insert(o.id);
        if (o.id <= 3) {
            EXPECT_EQ(o.tag, 100u + uint32_t(o.id) - 1);
            EXPECT_EQ(o.content, Pattern(10 + o.id - 1, o.id - 1));
        }
    }
    EXPECT_EQ(objIds, (std::set<int32_t>{1, 2, 3, 5, 7, 9}));
    ASSERT_EQ(d.links.size(), 2u);
    EXPECT_EQ(d.links[0].parent, 1);
    EXPECT_EQ(d.links[0].child, 5);
    EXPECT_EQ(d.index1.size(), 6u);
    EXPECT_EQ(d.index2.size(), 2u);
    EXPECT_EQ(d.index3.size(), 2u);
}

TEST_F(DataFileTest, SaveLoadAttachAndEdgeCases) {
    DataFileC f, g;
    ASSERT_EQ(f.Create(path.c_str()), S_OK);
    ASSERT_EQ(g.Create(dir.Path("g.gdf").c_str()), S_OK);
    DataObjectC o(&f);
    Fill(o, Pattern(100, 1));
    EXPECT_EQ(o.Save(&g, nullptr), E_INVALIDARG);
    ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
    EXPECT_TRUE(o.IsStored());
    EXPECT_EQ(o.AttachFile(&g), E_FAIL);
    EXPECT_EQ(o.GetFile(), &f);
    // Rewrite in place, then load into a fresh object.
    Fill(o, Pattern(200, 2));
    ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
    DataObjectC r;
    EXPECT_EQ(r.Load(1, nullptr), E_FAIL);
    ASSERT_EQ(r.Load(1, &f), S_OK);
    EXPECT_EQ(Bytes(r), Pattern(200, 2));
    EXPECT_EQ(r.Load(99, &f), E_FAIL);
    // Into another file with an explicit id pointer 0: a new record there, same id.
    const int32_t zero = 0;
    ASSERT_EQ(o.Save(&g, &zero), S_OK);
    DataObjectC s2;
    ASSERT_EQ(s2.Load(1, &g), S_OK);
    EXPECT_EQ(Bytes(s2), Pattern(200, 2));
    // Delete without and with the recursive flag.
    DataObjectC kid(&f);
    ASSERT_EQ(kid.Save(nullptr, nullptr), S_OK);
    ASSERT_EQ(o.AddChild(kid.GetId()), S_OK);
    ASSERT_EQ(o.AddChild(kid.GetId()), S_OK);
    EXPECT_EQ(o.AddChild(0), E_FAIL);
    EXPECT_EQ(o.Delete(false), E_FAIL);
    EXPECT_EQ(r.Load(1, &f), S_OK);
    EXPECT_EQ(o.RemoveChild(kid.GetId()), S_OK);
    EXPECT_EQ(o.RemoveChild(kid.GetId()), E_FAIL);
    ASSERT_EQ(o.AddChild(kid.GetId()), S_OK);
    ASSERT_EQ(o.Delete(true), S_OK);
    EXPECT_EQ(r.Load(1, &f), E_FAIL);
    EXPECT_EQ(r.Load(kid.GetId(), &f), E_FAIL);
    DataObjectLinkIterC it;
    EXPECT_EQ(it.Init(nullptr, 3, 1), E_INVALIDARG);
    EXPECT_EQ(it.Init(f.GetState(), 4, 1), E_INVALIDARG);
    EXPECT_EQ(it.Init(f.GetState(), 3, 1), E_FAIL);
    EXPECT_EQ(it.Next(r), E_FAIL);
    ASSERT_EQ(f.Close(), S_OK);
    ASSERT_EQ(g.Close(), S_OK);
    TableDumpT d = Dump(path);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.objects.empty());
    EXPECT_TRUE(d.links.empty());
}

TEST_F(DataFileTest, ChildrenInLinkOrderAndDeleteEndsOnCycles) {
    DataFileC f;
    ASSERT_EQ(f.Create(path.c_str()), S_OK);
    auto make = [&](int n) {
        std::vector<DataObjectC> v;
        for (int i = 0; i < n; ++i) {
            v.emplace_back(&f);
            Fill(v.back(), Pattern(8, i));
            EXPECT_EQ(v.back().Save(nullptr, nullptr), S_OK);
        }
        return v;
    };
    auto a = make(4);
    for (int i : {3, 1, 2}) ASSERT_EQ(a[0].AddChild(a[i].GetId()), S_OK);
    DataObjectLinkIterC it;
    ASSERT_EQ(a[0].GetChildren(it), S_OK);
    DataObjectC c;
    std::vector<int32_t> got;
    while (it.Next(c) == S_OK) got.push_back(c.GetId());
    EXPECT_EQ(got, (std::vector<int32_t>{a[3].GetId(), a[1].GetId(), a[2].GetId()}));
    EXPECT_EQ(it.Next(c), E_FAIL);
    EXPECT_EQ(it.Next(c), E_FAIL);

    // A self-link, and a 3-cycle with a tail: both deletes end and remove everything.
    auto self = make(1);
    ASSERT_EQ(self[0].AddChild(self[0].GetId()), S_OK);
    ASSERT_EQ(self[0].Delete(true), S_OK);
    auto cyc = make(4);
    ASSERT_EQ(cyc[0].AddChild(cyc[1].GetId()), S_OK);
    ASSERT_EQ(cyc[1].AddChild(cyc[2].GetId()), S_OK);
    ASSERT_EQ(cyc[2].AddChild(cyc[0].GetId()), S_OK);
    ASSERT_EQ(cyc[2].AddChild(cyc[3].GetId()), S_OK);
    ASSERT_EQ(cyc[1].Delete(true), S_OK);
    DataObjectC r;
    for (auto* v : {&self, &cyc})
        for (auto& o : *v) EXPECT_EQ(r.Load(o.GetId(), &f), E_FAIL) << o.GetId();
    ASSERT_EQ(a[0].Delete(true), S_OK);
    ASSERT_EQ(f.Close(), S_OK);
    TableDumpT d = Dump(path);
    EXPECT_TRUE(d.objects.empty());
    EXPECT_TRUE(d.links.empty());
    EXPECT_TRUE(d.index2.empty() && d.index3.empty());
}

TEST_F(DataFileTest, StoredContentAboveMaximumIsRefused) {
    {
        KS7_TABLE t;
        uint8_t buf[31124];
        ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kDefs), 0);
        int32_t id = 1;
        uint32_t tag = 0;
        std::vector<uint8_t> big(30001, 7);
        KS7_FIELD f[4] = {{'L', 5, 'U', 0, 4, 1, 0, &id},
                          {'L', 'N', 'N', 0, 4, 0, 0, &tag},
                          {'B', 'N', 'N', 0, 30001, 0, 0, big.data()},
                          {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        ASSERT_EQ(KS7_TblInsert(&t, f), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
    DataFileC f(path.c_str());
    DataObjectC o;
    EXPECT_EQ(o.Load(1, &f), E_FAIL);
    EXPECT_LE(o.GetLength(), kDataObjectMaxSize);
}

TEST_F(DataFileTest, SeededModelSurvivesReopen) {
    std::map<int32_t, std::pair<uint32_t, std::vector<uint8_t>>> model;
    std::multimap<int32_t, int32_t> links;  // parent -> child
    std::mt19937 rng(20261215);
    auto check = [&](DataFileC& f) {
        for (const auto& [id, v] : model) {
            DataObjectC o;
            ASSERT_EQ(o.Load(id, &f), S_OK) << id;
            EXPECT_EQ(o.GetTag(), v.first);
            EXPECT_EQ(Bytes(o), v.second);
            DataObjectLinkIterC it;
            std::multiset<int32_t> kids, want;
            for (auto [b, e] = links.equal_range(id); b != e; ++b) want.insert(b->second);
            if (o.GetChildren(it) == S_OK) {
                DataObjectC c;
                while (it.Next(c) == S_OK) kids.insert(c.GetId());
            }
            EXPECT_EQ(kids, want) << id;
        }
    };
    {
        DataFileC f;
        ASSERT_EQ(f.Create(path.c_str()), S_OK);
        for (int step = 0; step < 400; ++step) {
            const int op = int(rng() % 10);
            auto pick = [&] {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                return it->first;
            };
            if (op < 4 || model.size() < 3) {
                DataObjectC o(&f);
                auto v = Pattern(rng() % 3000, rng());
                Fill(o, v);
                o.SetTag(rng());
                ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
                ASSERT_EQ(model.count(o.GetId()), 0u);
                model[o.GetId()] = {o.GetTag(), v};
            } else if (op < 6) {
                const int32_t id = pick();
                DataObjectC o(&f, id);
                auto v = Pattern(rng() % 3000, rng());
                Fill(o, v);
                o.SetTag(model[id].first);
                ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
                model[id].second = v;
            } else if (op < 8) {
                const int32_t p = pick(), c = pick();
                DataObjectC o(&f, p);
                ASSERT_EQ(o.AddChild(c), S_OK);
                bool have = false;
                for (auto [b, e] = links.equal_range(p); b != e; ++b) have |= b->second == c;
                if (!have) links.emplace(p, c);
            } else {
                // A leaf object (no children) goes, with the links that name it as child.
                const int32_t id = pick();
                if (links.count(id)) continue;
                DataObjectC o(&f, id);
                ASSERT_EQ(o.Delete(false), S_OK);
                model.erase(id);
                for (auto it = links.begin(); it != links.end();)
                    it = it->second == id ? links.erase(it) : std::next(it);
            }
        }
        check(f);
        ASSERT_EQ(f.Close(), S_OK);
    }
    DataFileC f(path.c_str());
    check(f);
    TableDumpT d;
    f.Close();
    d = Dump(path);
    for (const ObjRecT& o : d.objects) EXPECT_EQ(o.id, o.recNo);
    EXPECT_EQ(d.objects.size(), model.size());
    EXPECT_EQ(d.links.size(), links.size());
}

TEST_F(DataFileTest, ReadOnlyFileOpensAndStaysUnchanged) {
    {
        DataFileC f;
        ASSERT_EQ(f.Create(path.c_str()), S_OK);
        DataObjectC o(&f);
        Fill(o, Pattern(500, 5));
        ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
        ASSERT_EQ(f.Close(), S_OK);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const auto before = gmptest::ReadFile(path);
    {
        DataFileC f(path.c_str());
        ASSERT_EQ(f.Open(), S_OK);
        DataObjectC o;
        ASSERT_EQ(o.Load(1, &f), S_OK);
        EXPECT_EQ(Bytes(o), Pattern(500, 5));
        if (::geteuid() != 0) {
            // Opened read-only: writes are refused.
            EXPECT_EQ(o.Save(nullptr, nullptr), E_FAIL);
        }
        ASSERT_EQ(f.Close(), S_OK);
    }
    EXPECT_EQ(gmptest::ReadFile(path), before);
}

// A TMPDIR of the test's own for the scratch tests: made, set and emptied; the old one back
// at the end.
struct ScratchTmpDirT {
    explicit ScratchTmpDirT(const std::string& path) : tmp(path) {
        if (const char* old = std::getenv("TMPDIR")) saved = old, had = true;
        ok = ::mkdir(tmp.c_str(), 0700) == 0;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~ScratchTmpDirT() {
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        if (had) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    }
    int Entries() const {
        DIR* d = ::opendir(tmp.c_str());
        if (!d) return -1;
        int n = 0;
        while (dirent* e = ::readdir(d)) n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
        ::closedir(d);
        return n;
    }
    bool Exists(const std::string& name) const {
        struct stat st {};
        return ::stat((tmp + "/" + name).c_str(), &st) == 0;
    }
    std::string tmp, saved;
    bool had = false, ok = false;
};

// Another process that holds a lock (flock's how) on a folder until it is destroyed; ok once
// it reported the lock taken.
struct ForeignLockT {
    ForeignLockT(const std::string& folder, int how) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(stop) != 0) {
            ::close(ready[0]), ::close(ready[1]);
            return;
        }
        holder = ::fork();
        if (holder == 0) {
            ::close(stop[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char taken = fd >= 0 && ::flock(fd, how) == 0 ? 'y' : 'n';
            if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
            char c;
            (void)!::read(stop[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        char taken = 0;
        ok = holder > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 'y';
        ::close(ready[0]);
    }
    ~ForeignLockT() {
        if (stop[1] >= 0) ::close(stop[1]);  // the holder's read ends: it exits, its lock goes
        int st = 0;
        if (holder > 0) ::waitpid(holder, &st, 0);
    }
    ForeignLockT(const ForeignLockT&) = delete;
    ForeignLockT& operator=(const ForeignLockT&) = delete;
    int stop[2] = {-1, -1};
    pid_t holder = -1;
    bool ok = false;
};

// The scratch file is made in a private folder of TMPDIR and both are gone from it at once:
// the open file serves the process, a kill leaves nothing; once closed it is made anew.
TEST_F(DataFileTest, ScratchFileIsReusedAndLeavesNothingInTmpdir) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    DataFileC* first = GetScratchDataFile(false);
    ASSERT_NE(first, nullptr);
    first->Close();
    for (int round = 0; round < 2; ++round) {
        DataFileC* f = GetScratchDataFile(true);
        ASSERT_EQ(f, first);
        ASSERT_TRUE(f->IsOpen());
        EXPECT_EQ(std::string(f->GetPath()).rfind(tmp.tmp + "/gmpscratch.", 0), 0u);
        EXPECT_EQ(tmp.Entries(), 0);
        DataObjectC o(f);
        Fill(o, Pattern(300, round));
        ASSERT_EQ(o.Save(nullptr, nullptr), S_OK);
        DataObjectC back(f);
        ASSERT_EQ(back.Load(o.GetId(), nullptr), S_OK);
        EXPECT_EQ(Bytes(back), Pattern(300, round));
        EXPECT_EQ(GetScratchDataFile(true), f);
        f->Close();
        EXPECT_EQ(tmp.Entries(), 0);
    }
}

// A maker holds the temporary folder shared from before it makes its folder until it holds
// the folder's lock: while one does, a sweep removes nothing (an unlocked folder may be the
// maker's, not locked yet); with none, unlocked folders go, empty or not.
TEST_F(DataFileTest, NoSweepWhileAMakerClaimsItsFolder) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    for (const char* name : {"gmpscratch.AAAAA1", "gmpscratch.AAAAA2"})
        ASSERT_EQ(::mkdir((tmp.tmp + "/" + name).c_str(), 0700), 0);
    gmptest::WriteFile(tmp.tmp + "/gmpscratch.AAAAA2/scratch.gdf", std::vector<uint8_t>(10, 1));
    const int claim = ::open(tmp.tmp.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(claim, 0);
    ASSERT_EQ(::flock(claim, LOCK_SH), 0);
    RemoveAbandonedScratchFolders();
    EXPECT_TRUE(tmp.Exists("gmpscratch.AAAAA1")) << "removed while a maker held its claim";
    EXPECT_TRUE(tmp.Exists("gmpscratch.AAAAA2"));
    ::close(claim);
    RemoveAbandonedScratchFolders();
    EXPECT_FALSE(tmp.Exists("gmpscratch.AAAAA1"));
    EXPECT_FALSE(tmp.Exists("gmpscratch.AAAAA2"));
}

// Any process that may read the temporary folder can lock it (another user's in a shared
// /tmp, any program): one that keeps it locked, shared or exclusively, neither stops a maker
// nor lets a sweep remove a folder that is not abandoned.
TEST_F(DataFileTest, AForeignLockOnTheTemporaryFolderStopsNoMaker) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    for (const int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        const ForeignLockT holder(tmp.tmp, how);
        ASSERT_TRUE(holder.ok) << "the other process could not lock the temporary folder";
        // A maker in another process, held at its folder's lock by the test.
        ASSERT_EQ(::mkdir((tmp.tmp + "/gmpscratch.KEPT01").c_str(), 0700), 0);
        const int held = ::open((tmp.tmp + "/gmpscratch.KEPT01").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        for (int i = 0; i < 3; ++i) {
            DataFileC* f = GetScratchDataFile(true);
            ASSERT_NE(f, nullptr) << "no scratch file beside a foreign lock";
            EXPECT_TRUE(f->IsOpen());
            f->Close();
        }
        EXPECT_TRUE(tmp.Exists("gmpscratch.KEPT01"));
        ::close(held);
        ASSERT_EQ(::rmdir((tmp.tmp + "/gmpscratch.KEPT01").c_str()), 0);
        EXPECT_EQ(tmp.Entries(), 0) << "left in TMPDIR";
    }
}

// Another process (of any user) that keeps the temporary folder locked, shared or exclusively:
// a scratch file costs a bounded number of tries at that lock (the sweep one, the maker at
// most three), and the sweep still takes an unlocked folder that has not changed for a while
// (abandoned: no maker can be claiming it), never one made moments ago (a maker may be between
// making and locking it).
TEST_F(DataFileTest, AForeignLockOnTheTemporaryFolderBoundsTheTriesAndKeepsTheSweep) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    for (const int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        const ForeignLockT holder(tmp.tmp, how);
        ASSERT_TRUE(holder.ok) << "the other process could not lock the temporary folder";
        // An abandoned folder with its file, last changed a minute ago, and one just made.
        const std::string old = tmp.tmp + "/gmpscratch.OLD001";
        ASSERT_EQ(::mkdir(old.c_str(), 0700), 0);
        gmptest::WriteFile(old + "/scratch.gdf", std::vector<uint8_t>(10, 1));
        const struct timespec aged[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), aged, 0), 0);
        ASSERT_EQ(::mkdir((tmp.tmp + "/gmpscratch.NEW001").c_str(), 0700), 0);
        const int before = ScratchRootLockTries();
        DataFileC* f = GetScratchDataFile(true);
        ASSERT_NE(f, nullptr);
        const int tries = ScratchRootLockTries() - before;
        EXPECT_GE(tries, 2);   // the sweep's and the maker's
        EXPECT_LE(tries, 4) << "the tries at a held temporary folder are not bounded";
        f->Close();
        EXPECT_FALSE(tmp.Exists("gmpscratch.OLD001")) << "an abandoned folder stayed";
        EXPECT_TRUE(tmp.Exists("gmpscratch.NEW001")) << "a folder just made was swept";
        ASSERT_EQ(::rmdir((tmp.tmp + "/gmpscratch.NEW001").c_str()), 0);
        EXPECT_EQ(tmp.Entries(), 0) << "left in TMPDIR";
    }
}

// Processes that make their scratch files in one TMPDIR at once, each sweeping the folders
// of the others as it starts, all get their files and leave nothing behind. Rounds:
// TABRIX_SCRATCH_ROUNDS (default 20).
TEST_F(DataFileTest, ConcurrentScratchMakersNeverRemoveEachOther) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    const char* env = std::getenv("TABRIX_SCRATCH_ROUNDS");
    const int rounds = env && *env ? std::atoi(env) : 20;
    constexpr int kMakers = 6;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<pid_t> kids;
        for (int k = 0; k < kMakers; ++k) {
            const pid_t p = ::fork();
            if (p == 0) {
                int bad = 0;
                for (int i = 0; i < 20 && !bad; ++i) {
                    DataFileC* f = GetScratchDataFile(true);
                    if (!f || !f->IsOpen()) bad = 1;
                    else f->Close();
                }
                ::_exit(bad);
            }
            kids.push_back(p);
        }
        for (pid_t p : kids) {
            int st = 0;
            ::waitpid(p, &st, 0);
            failed += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
    }
    EXPECT_EQ(failed, 0) << "makers that lost their scratch file";
    EXPECT_EQ(tmp.Entries(), 0) << "left in TMPDIR";
}

// A scratch folder whose maker was killed before it removed it goes; one whose maker still
// holds it, or one of another name, stays.
TEST_F(DataFileTest, AbandonedScratchFoldersGoAndHeldOnesStay) {
    const ScratchTmpDirT tmp(dir.Dir() + "/tmp");
    ASSERT_TRUE(tmp.ok);
    for (const char* name : {"gmpscratch.AAAAAA", "gmpscratch.BBBBBB", "gmpscratch.other", "other.CCCCCC"}) {
        ASSERT_EQ(::mkdir((tmp.tmp + "/" + name).c_str(), 0700), 0);
        gmptest::WriteFile(tmp.tmp + "/" + name + "/scratch.gdf", std::vector<uint8_t>(100, 1));
    }
    const int held = ::open((tmp.tmp + "/gmpscratch.BBBBBB").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RemoveAbandonedScratchFolders();   // flock excludes by open file description
    EXPECT_FALSE(tmp.Exists("gmpscratch.AAAAAA"));
    EXPECT_TRUE(tmp.Exists("gmpscratch.BBBBBB/scratch.gdf"));
    EXPECT_TRUE(tmp.Exists("gmpscratch.other"));
    EXPECT_TRUE(tmp.Exists("other.CCCCCC"));
    ::close(held);
}

TEST_F(DataFileTest, KilledWriterLeavesSavedContents) {
    {
        DataFileC f;
        ASSERT_EQ(f.Create(path.c_str()), S_OK);
        ASSERT_EQ(f.Close(), S_OK);
    }
    // Object k holds Pattern(64 + k, version) for one of the versions the writer saved.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        DataFileC f(path.c_str());
        if (f.Open() < 0) ::_exit(1);
        std::vector<DataObjectC> objs;
        for (uint32_t k = 0; k < 20; ++k) {
            objs.emplace_back(&f);
            Fill(objs.back(), Pattern(64 + k, 0));
            if (objs.back().Save(nullptr, nullptr) < 0) ::_exit(2);
        }
        for (uint32_t v = 1;; ++v) {
            for (uint32_t k = 0; k < 20; ++k) {
                Fill(objs[k], Pattern(64 + k, v % 50));
                if (objs[k].Save(nullptr, nullptr) < 0) ::_exit(3);
            }
            if (v == 3 && ::write(fds[1], "x", 1) != 1) ::_exit(4);
        }
    }
    ::close(fds[1]);
    char ch;
    ASSERT_EQ(::read(fds[0], &ch, 1), 1);
    ::usleep(20000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    DataFileC f(path.c_str());
    const StatusT hr = f.Open();
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    if (hr != S_OK) return;
    for (int32_t id = 1; id <= 20; ++id) {
        DataObjectC o;
        if (o.Load(id, &f) != S_OK) continue;
        bool matches = false;
        for (uint32_t v = 0; v < 50 && !matches; ++v) matches = Bytes(o) == Pattern(64 + id - 1, v);
        EXPECT_TRUE(matches) << id;
    }
}

// Damaged data files: open, load every object, walk every link. Status codes only.
TEST_F(DataFileTest, SeededMutationsEndInStatusCodes) {
    {
        DataFileC f;
        ASSERT_EQ(f.Create(path.c_str()), S_OK);
        std::vector<DataObjectC> v;
        for (int i = 0; i < 12; ++i) {
            v.emplace_back(&f);
            Fill(v.back(), Pattern(300 + 97 * i, i));
            ASSERT_EQ(v.back().Save(nullptr, nullptr), S_OK);
        }
        for (int i = 1; i < 12; ++i) ASSERT_EQ(v[i / 3].AddChild(v[i].GetId()), S_OK);
        ASSERT_EQ(v[5].AddChild(v[0].GetId()), S_OK);
        ASSERT_EQ(f.Close(), S_OK);
    }
    const auto good = gmptest::ReadFile(path);
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        auto bad = good;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        const std::string p = dir.Path("bad" + std::to_string(round) + ".gdf");
        gmptest::WriteFile(p, bad);
        DataFileC f(p.c_str());
        if (f.Open() != S_OK) continue;
        for (int32_t id = 0; id <= 40; ++id) {
            DataObjectC o;
            if (o.Load(id, &f) != S_OK) continue;
            EXPECT_LE(o.GetLength(), kDataObjectMaxSize);
            for (auto get : {&DataObjectC::GetChildren, &DataObjectC::GetParents}) {
                DataObjectLinkIterC it;
                if ((o.*get)(it) != S_OK) continue;
                DataObjectC c;
                for (int n = 0; n < 100 && it.Next(c) == S_OK; ++n) {
                }
            }
        }
        DataObjectC root;
        if (root.Load(1, &f) == S_OK) root.Delete(true);
        f.Close();
    }
}
