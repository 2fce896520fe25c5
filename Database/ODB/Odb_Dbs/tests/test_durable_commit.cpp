// Commits through the object layer on real job files are all or nothing across a crash: a
// writer process is killed (SIGKILL) at seeded steps of one commit of new points (one with
// GNSS data, so the raw-record file grows), new features, updated and deleted points, a
// deleted feature and a changed transformation set; a fresh process then opens the job and
// finds, object by object, the state before the commit or the state after it. Also: the
// syncs of a commit do not grow with its objects, a failed commit leaves the job's files as
// they were, a second process gets the code it always got while the writer is inside its
// commit, and a damaged journal keeps the job from opening without changing a byte.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"
#include "ODM_Database.h"
#include "ODM_Features.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "ODM_Transformations.h"
#include "dbs_fixture.h"
#include "project/KS7_Projects.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

using namespace ODM;
namespace fs = std::filesystem;

namespace {

const char* const kJob = "Durable";
constexpr int kPoints = 60;

GMP::GeometryC* polyline(uint32_t n, double x0) {
    auto* p = new GMP::Polyline2DC();
    for (uint32_t i = 0; i < n; ++i) {
        GMP::RefPtrC<GMP::LineC> l(
            new GMP::LineC(GMP::Point3DC(x0 + i, i % 2, 0), GMP::Point3DC(x0 + i + 1, (i + 1) % 2, 0)));
        p->AppendSegment(l.Get());
    }
    p->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::GeographicCoordinateSystemC()));
    return p;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
}

TechnicalPointC* newPoint(d_DatabaseC* db, const std::string& id, double time) {
    auto* ap = new (db) AbstractPointC(wide(id).c_str());
    auto* tp = new (db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    tp->setTime(time);
    return tp;
}

FeatureC* newFeature(d_DatabaseC* db, const std::string& id, uint32_t segments, double x0) {
    auto* f = new (db) FeatureC();
    f->setId(wide(id).c_str());
    f->setFirstValue(x0);
    const GMP::RefPtrC<GMP::GeometryC> line(polyline(segments, x0));
    f->setGeometry(line.Get());
    return f;
}

// Keys as "class:key" words.
std::string keyList(const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
    std::string s;
    for (const auto& [c, k] : keys) s += std::to_string(c) + ":" + std::to_string(k) + " ";
    return s;
}
std::vector<std::pair<uint32_t, uint32_t>> parseKeys(const char* text) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    std::istringstream in(text ? text : "");
    std::string w;
    while (in >> w) {
        const size_t colon = w.find(':');
        if (colon == std::string::npos) continue;
        v.emplace_back(uint32_t(std::stoul(w.substr(0, colon))), uint32_t(std::stoul(w.substr(colon + 1))));
    }
    return v;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The job before the commit under test: points, features and a transformation set with
// its ellipsoid. Its keys, as the object layer gave them.
std::vector<std::pair<uint32_t, uint32_t>> makeJob(const std::string& folder) {
    {
        KS7StorageC s;
        dbs_test::connectStorage(s, folder);
        dbs_test::createJob(s, kJob);
    }
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    dbs_test::ObjectLayerDatabase db(folder.c_str(), kJob, 2);
    d_TransactionC t;
    t.begin();
    std::vector<d_ObjectC*> made;
    for (int i = 0; i < kPoints; ++i) {
        TechnicalPointC* tp = newPoint(db.database(), "P" + std::to_string(i), 100.0 + i);
        made.push_back(tp);
        made.push_back(tp->getAbstractPoint().ptr());
    }
    for (int i = 0; i < 4; ++i) made.push_back(newFeature(db.database(), "F" + std::to_string(i), 3 + i, 10.0 * i));
    auto* e = new (db.database()) EllipsoidC(u"WGS 1984", 6378137.0, 1 / 298.257223563, 0.0, 0);
    auto* set = new (db.database()) TransformationSetC(0x108, u"before", 0x1234, 0x107, 0.75, 0x321);
    set->setEllipsoid(d_RefC<EllipsoidC>(e));
    made.push_back(e);
    made.push_back(set);
    t.checkpoint();
    for (d_ObjectC* o : made) keys.emplace_back(o->peekOid().getClassId(), o->peekOid().getKey());
    t.commit();
    return keys;
}

// The transaction under test, on the job of makeJob (keys as it gave them): a checkpoint
// of everything, then a commit of one more change. before runs first (it arms the hooks
// that count or kill); afterCheckpoint gets the keys of what the transaction made.
void commitUnderTest(d_DatabaseC* db, const std::vector<std::pair<uint32_t, uint32_t>>& old, void (*before)(),
                     void (*afterCheckpoint)(const std::vector<std::pair<uint32_t, uint32_t>>&)) {
    d_TransactionC t;
    t.begin();
    std::vector<d_ObjectC*> made;
    for (int i = 0; i < 30; ++i) {
        TechnicalPointC* tp = newPoint(db, "N" + std::to_string(i), 500.0 + i);
        made.push_back(tp);
        made.push_back(tp->getAbstractPoint().ptr());
        if (i == 7) {
            SDI::GPSMeasDataImplC g;
            g.m_oAntennaHeight.SetHeight(1.75f, SDI::GPSAntHeightImplC::KIND_VERTICAL);
            g.m_usValidity |= SDI::GPSMeasDataImplC::VALID_ANTENNA_HEIGHT;
            tp->setGPSMeasData(g);
        }
    }
    for (int i = 0; i < 2; ++i) made.push_back(newFeature(db, "G" + std::to_string(i), 5 + i, 100.0 + i));
    int updated = 0, deleted = 0;
    for (const auto& [c, k] : old) {
        const ObjectIdC id(db->peekDbHandle(), c, k);
        if (c == 2 && k % 5 == 1 && updated < 10) {
            d_RefC<TechnicalPointC>(d_Ref_AnyC(id)).ptr()->setTime(900.0 + k);
            ++updated;
        } else if (c == 2 && k % 5 == 3 && deleted < 10) {
            const ObjectIdC abstractId = d_RefC<TechnicalPointC>(d_Ref_AnyC(id)).ptr()->getAbstractPoint().peekOid();
            d_Ref_AnyC(id).delete_object();
            d_Ref_AnyC(abstractId).delete_object();
            ++deleted;
        } else if (c == 17) {
            TransformationSetC* s = d_RefC<TransformationSetC>(d_Ref_AnyC(id)).ptr();
            s->setName(u"after");
            s->setValue(0.5);
        }
    }
    for (const auto& [c, k] : old)
        if (c == 19) {
            d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), c, k)).delete_object();
            break;
        }
    before();
    t.checkpoint();
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (d_ObjectC* o : made) keys.emplace_back(o->peekOid().getClassId(), o->peekOid().getKey());
    afterCheckpoint(keys);
    // One more change after the checkpoint, so that the commit writes as well.
    for (d_ObjectC* o : made)
        if (o->peekOid().getClassId() == 2) {
            static_cast<TechnicalPointC*>(o)->setTime(777.0);
            break;
        }
    t.commit();
}

// One object as text, or "missing".
std::string describe(d_DatabaseC* db, uint32_t c, uint32_t k) {
    const ObjectIdC id(db->peekDbHandle(), c, k);
    std::ostringstream o;
    o.precision(17);
    o << c << ":" << k << " ";
    try {
        switch (c) {
        case 1: {
            AbstractPointC* a = d_RefC<AbstractPointC>(d_Ref_AnyC(id)).ptr();
            if (!a) return o.str() + "missing";
            o << narrow(a->getPointId());
            break;
        }
        case 2: {
            TechnicalPointC* p = d_RefC<TechnicalPointC>(d_Ref_AnyC(id)).ptr();
            if (!p) return o.str() + "missing";
            SDI::GPSMeasDataImplC g;
            float antenna = -1.0f;
            uint8_t kind = 0;
            if (p->getGPSMeasData(&g)) g.m_oAntennaHeight.GetHeight(antenna, kind);
            o << p->getTime() << " " << p->getAbstractPoint().peekOid().getKey() << " gnss " << antenna;
            break;
        }
        case 12: {
            EllipsoidC* e = d_RefC<EllipsoidC>(d_Ref_AnyC(id)).ptr();
            if (!e) return o.str() + "missing";
            o << e->getSemiMajorAxis();
            break;
        }
        case 17: {
            TransformationSetC* s = d_RefC<TransformationSetC>(d_Ref_AnyC(id)).ptr();
            if (!s) return o.str() + "missing";
            o << narrow(s->getName()) << " " << s->getValue() << " " << s->getEllipsoid().peekOid().getKey();
            break;
        }
        case 19: {
            FeatureC* f = d_RefC<FeatureC>(d_Ref_AnyC(id)).ptr();
            if (!f) return o.str() + "missing";
            o << narrow(f->getId()) << " " << f->getFirstValue() << " " << f->getGeometryKey();
            const GMP::GeometryC* g = f->getGeometry();
            o << " " << (g ? int(g->GetType()) : -1);
            break;
        }
        default: o << "?";
        }
    } catch (const DbErrorC& e) {
        o << "error " << e.getCode();
    }
    return o.str();
}

// --- Helper processes

void killAt(uint64_t event) {
    static const uint64_t at = [] {
        const char* v = std::getenv("DBS_KILL_AT");
        return v ? std::strtoull(v, nullptr, 10) : 0;
    }();
    if (event == at) ::kill(::getpid(), SIGKILL);
}
uint64_t g_events = 0;
void countEvents(uint64_t event) { g_events = event; }
void armKill() { KS7_IoSetEventHook(std::getenv("DBS_KILL_AT") ? killAt : countEvents); }

// Hangs at the step named by DBS_PAUSE_AT after announcing it in DBS_PAUSED.
void pauseAt(uint64_t event) {
    static const uint64_t at = std::strtoull(std::getenv("DBS_PAUSE_AT"), nullptr, 10);
    if (event != at) return;
    std::ofstream(std::getenv("DBS_PAUSED")) << "paused\n";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
void armPause() { KS7_IoSetEventHook(pauseAt); }

}  // namespace

std::string g_made;
void keepKeys(const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
    g_made = keyList(keys);
    // Asked to end at the checkpoint: the job stays as the checkpoint left it.
    if (std::getenv("DBS_STOP_AFTER_CHECKPOINT")) {
        dbs_test::writeChildOutput(g_made + "\n0\n");
        std::_Exit(0);
    }
}

// The writer: the transaction under test, killed at step DBS_KILL_AT of its checkpoint and
// commit when given; writes the keys it made and the steps it took.
TEST(DurableChild, Commit) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    if (!dir) GTEST_SKIP() << "helper of the crash test";
    {
        dbs_test::ObjectLayerDatabase db(dir, kJob, 2);
        commitUnderTest(db.database(), parseKeys(std::getenv("DBS_CHILD_KEYS")),
                        std::getenv("DBS_PAUSE_AT") ? armPause : armKill, keepKeys);
        KS7_IoSetEventHook(nullptr);
    }
    dbs_test::writeChildOutput(g_made + "\n" + std::to_string(g_events) + "\n");
    std::_Exit(0);
}

// The reader: every object of DBS_CHILD_KEYS as text, one per line, or the open's error.
TEST(DurableChild, Dump) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    if (!dir) GTEST_SKIP() << "helper of the crash test";
    std::string text;
    try {
        dbs_test::ObjectLayerDatabase db(dir, kJob, 1);
        d_TransactionC t;
        t.begin();
        for (const auto& [c, k] : parseKeys(std::getenv("DBS_CHILD_KEYS"))) text += describe(db.database(), c, k) + "\n";
        t.abort();
    } catch (const DbErrorC& e) {
        text = "open failed " + std::to_string(e.getCode()) + " " + e.what();
    }
    dbs_test::writeChildOutput(text);
    std::_Exit(0);
}

namespace {

struct RunT {
    int status;
    std::string output;
};

RunT run(const std::string& test, const std::string& folder, std::vector<std::pair<std::string, std::string>> env,
         const std::string& out) {
    std::remove(out.c_str());
    env.emplace_back("DBS_CHILD_FOLDER", folder);
    env.emplace_back("DBS_OUT", out);
    const int status = dbs_test::waitChild(dbs_test::spawnSelf(test, env));
    return {status, readAll(out)};
}

void copyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

class DurableCommit : public ::testing::Test {
protected:
    void SetUp() override {
        origin = root.path() + "/origin";
        fs::create_directory(origin);
        setupKeys = makeJob(origin);
        // The commit once, whole, on a copy: what it makes and how many steps it takes.
        const std::string whole = root.path() + "/whole";
        copyFolder(origin, whole);
        RunT w = run("DurableChild.Commit", whole, {{"DBS_CHILD_KEYS", keyList(setupKeys)}}, out());
        ASSERT_EQ(w.status, 0);
        std::istringstream in(w.output);
        std::string made;
        std::getline(in, made);
        in >> steps;
        ASSERT_GT(steps, 100u);
        all = keyList(setupKeys) + made;
        // The job as the checkpoint leaves it.
        const std::string half = root.path() + "/checkpointed";
        copyFolder(origin, half);
        ASSERT_EQ(run("DurableChild.Commit", half,
                      {{"DBS_CHILD_KEYS", keyList(setupKeys)}, {"DBS_STOP_AFTER_CHECKPOINT", "1"}}, out())
                      .status,
                  0);
        before = dump(origin);
        checkpointed = dump(half);
        after = dump(whole);
        ASSERT_NE(before, after);
        ASSERT_NE(checkpointed, after);
        ASSERT_NE(checkpointed, before);
        ASSERT_EQ(before.find("open failed"), std::string::npos) << before;
        ASSERT_EQ(after.find("open failed"), std::string::npos) << after;
    }
    std::string out() const { return root.path() + "/out.txt"; }
    std::string dump(const std::string& folder) const {
        RunT r = run("DurableChild.Dump", folder, {{"DBS_CHILD_KEYS", all}}, out());
        EXPECT_EQ(r.status, 0);
        return r.output;
    }
    // A copy of the job that a writer killed at the step left behind.
    std::string killedAt(uint64_t step, const std::string& name) const {
        const std::string folder = root.path() + "/" + name;
        copyFolder(origin, folder);
        RunT r = run("DurableChild.Commit", folder,
                     {{"DBS_CHILD_KEYS", keyList(setupKeys)}, {"DBS_KILL_AT", std::to_string(step)}}, out());
        EXPECT_EQ(r.status, -SIGKILL) << "step " << step;
        return folder;
    }
    dbs_test::WorkFolder root;
    std::string origin, all, before, checkpointed, after;
    std::vector<std::pair<uint32_t, uint32_t>> setupKeys;
    uint64_t steps = 0;
};

std::string journalOf(const std::string& folder) { return folder + "/" + kJob + ".XJN"; }

}  // namespace

// The states a kill may leave: before the transaction, its checkpoint, its commit.
TEST_F(DurableCommit, AKillAtAnySeededStepLeavesTheLastCheckpointOrCommitWhole) {
    int seen[3] = {};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        std::mt19937 g(seed);
        // Half of the seeds anywhere in the checkpoint and the commit, half in the last
        // steps, where the store writes the journal and the files and removes the journal.
        const uint64_t last = std::min<uint64_t>(steps, 60);
        const uint64_t step = seed % 2 ? 1 + g() % steps : steps - g() % last;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", killed at step " << step << " of " << steps);
        const std::string folder = killedAt(step, "killed" + std::to_string(seed));
        const std::string state = dump(folder);
        const int which = state == before ? 0 : state == checkpointed ? 1 : state == after ? 2 : -1;
        EXPECT_GE(which, 0) << state;
        EXPECT_FALSE(fs::exists(journalOf(folder)));
        if (which >= 0) ++seen[which];
    }
    EXPECT_GT(seen[0], 0);
    RecordProperty("before", seen[0]);
    RecordProperty("checkpointed", seen[1]);
    RecordProperty("after", seen[2]);
}

TEST_F(DurableCommit, ASecondProcessGetsTheOpenErrorOfTodayWhileTheWriterIsInsideItsCommit) {
    for (uint64_t step : {uint64_t(5), steps - 3}) {
        SCOPED_TRACE(testing::Message() << "writer paused at step " << step << " of " << steps);
        const std::string folder = root.path() + "/paused" + std::to_string(step);
        copyFolder(origin, folder);
        const std::string paused = root.path() + "/paused.flag";
        std::remove(paused.c_str());
        const pid_t writer = dbs_test::spawnSelf(
            "DurableChild.Commit", {{"DBS_CHILD_FOLDER", folder},
                                    {"DBS_CHILD_KEYS", keyList(setupKeys)},
                                    {"DBS_PAUSE_AT", std::to_string(step)},
                                    {"DBS_PAUSED", paused},
                                    {"DBS_OUT", out()}});
        ASSERT_TRUE(dbs_test::waitForFile(paused, 60000));
        const std::string open = dump(folder);
        EXPECT_EQ(open.rfind("open failed 20040", 0), 0u) << open;
        ::kill(writer, SIGKILL);
        EXPECT_EQ(dbs_test::waitChild(writer), -SIGKILL);
        const std::string state = dump(folder);
        EXPECT_TRUE(state == before || state == checkpointed || state == after) << state;
    }
}

TEST_F(DurableCommit, ADamagedJournalKeepsTheJobClosedAndEveryFileAsItIs) {
    // A writer killed among its last steps with the journal still there.
    std::string folder;
    for (uint64_t back = 1; back < 60 && folder.empty(); ++back) {
        const std::string f = killedAt(steps - back, "hot" + std::to_string(back));
        if (fs::exists(journalOf(f)) && fs::file_size(journalOf(f)) > 2048) folder = f;
    }
    ASSERT_FALSE(folder.empty());
    const std::string good = readAll(journalOf(folder));
    std::string bad = good;
    bad[bad.size() - 10] ^= 0x21;
    std::ofstream(journalOf(folder), std::ios::binary | std::ios::trunc) << bad;
    const auto hashes = dbs_test::hashFolder(folder);
    const std::string refused = dump(folder);
    EXPECT_EQ(refused.rfind("open failed 30018", 0), 0u) << refused;
    EXPECT_NE(refused.find("journal of an interrupted commit"), std::string::npos) << refused;
    EXPECT_EQ(dbs_test::hashFolder(folder), hashes);
    // The journal as it was: the open puts the job back as the checkpoint left it.
    std::ofstream(journalOf(folder), std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(dump(folder), checkpointed);
    EXPECT_FALSE(fs::exists(journalOf(folder)));
}

// In-process: syncs of one commit through the object layer, counted by the store.
TEST(DurableCommitCost, SyncsOfACommitDoNotGrowWithItsObjects) {
    auto commitOf = [](int points, KS7_IOSTATS* stats) {
        dbs_test::WorkFolder folder;
        {
            KS7StorageC s;
            dbs_test::connectStorage(s, folder.path());
            dbs_test::createJob(s, kJob);
        }
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_TransactionC t;
        t.begin();
        for (int i = 0; i < points; ++i) newPoint(db.database(), "P" + std::to_string(i), i);
        KS7_IoStatsReset();
        t.commit();
        *stats = KS7_IoStats();
    };
    KS7_IOSTATS small, large;
    commitOf(10, &small);
    commitOf(1000, &large);
    EXPECT_EQ(small.fileSyncs + small.dirSyncs, large.fileSyncs + large.dirSyncs);
    EXPECT_LE(large.fileSyncs + large.dirSyncs, 16u);
    // Key reservation and record-number allocation flush nothing of their own.
    EXPECT_GT(large.deferredSyncs, 1000u);
    // Each changed block is written once: the writes do not grow with the points.
    EXPECT_LT(large.fileWrites, 60u);
    EXPECT_EQ(large.commits, 1u);
}

// A commit that fails in its middle (a geometry the store refuses, behind many points) is
// undone whole: every file of the job is as it was.
TEST(DurableCommitCost, AFailedCommitLeavesEveryFileAsItWas) {
    dbs_test::WorkFolder folder;
    makeJob(folder.path());
    const auto hashes = dbs_test::hashFolder(folder.path());
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_TransactionC t;
        t.begin();
        for (int i = 0; i < 300; ++i) newPoint(db.database(), "Q" + std::to_string(i), i);
        dbs_test::newRefusedFeature(db.database());
        EXPECT_THROW(t.commit(), DbErrorC);
    }
    EXPECT_EQ(dbs_test::hashFolder(folder.path()), hashes);
}

// A commit that changes every point of the job and then fails (a feature of the job given
// the refused geometry, whose rewrite follows the points') is undone whole too: the points'
// rewrites and their key changes went to the store before the failure, and every file of
// the job is as it was.
TEST(DurableCommitCost, AFailedCommitOfChangedPointsLeavesEveryFileAsItWas) {
    dbs_test::WorkFolder folder;
    const auto keys = makeJob(folder.path());
    const auto hashes = dbs_test::hashFolder(folder.path());
    const KS7_TREESTATS before = KS7_TreeCounters();
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), kJob, 2);
        d_TransactionC t;
        t.begin();
        for (const auto& [c, k] : keys)
            if (c == CID_TECHNICAL_POINT)
                d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db.database()->peekDbHandle(), c, k)))
                    .ptr()
                    ->setTime(2000.5 + k);
        const auto feature = std::find_if(keys.begin(), keys.end(), [](const auto& k) { return k.first == CID_FEATURE; });
        ASSERT_NE(feature, keys.end());
        FeatureC* f = d_RefC<FeatureC>(d_Ref_AnyC(ObjectIdC(db.database()->peekDbHandle(), feature->first,
                                                              feature->second)))
                          .ptr();
        dbs_test::giveRefusedGeometry(*f);
        EXPECT_THROW(t.commit(), DbErrorC);
    }
    EXPECT_GE(KS7_TreeCounters().recordsInPlace - before.recordsInPlace, uint64_t(kPoints));
    EXPECT_EQ(dbs_test::hashFolder(folder.path()), hashes);
}
