// Iterating technical points through the storage extent, resolving each through the class
// mapper (the record cache answers) and reading its id, x and y, beside SQLite over the
// same rows: all points in key order (SQLite: ORDER BY rowid), and about a tenth of them
// (class 25, not deleted) in point-id order through the point filter block (SQLite: WHERE
// cls=25 AND status&1=0 ORDER BY point_id on an index (cls, point_id)). The job is written
// once through the record layer. BENCH_POINTS sets the number of points (100,000). The
// ratios (storage / SQLite) of records per second are printed at the end.
#include "../recordstore/bench_support.h"
#include "../bench_iterations.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ODM_Database.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7Storage.h"
#include "ODM_Points.h"
#include "ODM_TechPointFilters.h"
#include "ODM_Transaction.h"
#include "access/KS7_InsertPoint.h"

namespace {

using namespace ODM;

// An unset, non-numeric, zero or negative BENCH_POINTS gives the default. The variable is read
// again on each call, so it must stay unchanged while the job is filled, as both the loop bound
// and the point ids depend on it.
int pointCount() {
    const char* n = std::getenv("BENCH_POINTS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

// With 100,000 points, 10,000 match; 103 of them (i = 873, 1843, ... in steps of 970) are also
// deleted, so the class 25 query yields 9,897 rows.
bool isMatch(int i) { return i % 10 == 3; }    // class 25
bool isDeleted(int i) { return i % 97 == 0; }  // status bit 0x1

// One set of points held twice, in a storage job and in an SQLite file in the same temporary
// folder, so that both sides walk equal data.
struct JobT {
    std::string folder;
    ConnectionC connection;
    std::unique_ptr<d_DatabaseC> db;
    sqlite3* sql = nullptr;

    JobT() {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the X characters in place, hence the writable, null-terminated copy of
        // the template below.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/odbiter-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data())) folder = buf.data();
        {
            // The creating storage lives in a scope of its own, so it is gone before the
            // connection opens the job.
            KS7StorageC creator;
            creator.connect(folder.c_str());
            creator.createDatabase("Iter");
        }
        connection.selectStorage(nullptr);
        connection.connect(folder.c_str());
        db = std::make_unique<d_DatabaseC>("Iter");
        db->setConnection(&connection);
        db->open("Iter", 2);
        auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
        const auto handle = static_cast<uint16_t>(storage->getProjectHandle());
        sqlite3_open((folder + "/iter.db").c_str(), &sql);
        // The BEGIN stays open until the COMMIT after the loop, so all inserts share one
        // transaction.
        sqlite3_exec(sql,
                     "PRAGMA synchronous=NORMAL; CREATE TABLE p(id INTEGER PRIMARY KEY, point_id TEXT, cls INT, "
                     "status INT, x REAL, y REAL); BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO p VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
        for (int i = 0; i < pointCount(); ++i) {
            KS7_POINTCOMBI r{};
            // Scatters the ids against the key order, so that sorting by id differs from sorting
            // by key: i = 1 gives P7919, i = 13 gives P2947. With the default count each id occurs
            // once, as 7919 and 100,000 have no common factor.
            std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "P%d", (i * 7919) % pointCount());
            r.techPoint.classA = isMatch(i) ? 25 : 15;
            r.techPoint.status = isDeleted(i) ? 1 : 0;
            r.techPoint.positionType = 1;
            r.techPoint.coordY = i * 0.5;  // the position's x
            r.techPoint.coordX = i * 0.25;
            if (KS7_AddPointCombi(handle, &r, 0, 0) != 0) std::abort();
            // The record starts zeroed, so a key found here was filled in by the insert above.
            // Using it as the rowid makes ORDER BY id follow the storage's key order.
            sqlite3_bind_int64(insert, 1, r.techPoint.key ? r.techPoint.key : r.abstractPoint.key);
            sqlite3_bind_text(insert, 2, r.abstractPoint.pointId, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, r.techPoint.classA);
            sqlite3_bind_int(insert, 4, int(r.techPoint.status));
            // The y field goes into column x, matching the swap above, so both sides read the same
            // values.
            sqlite3_bind_double(insert, 5, r.techPoint.coordY);
            sqlite3_bind_double(insert, 6, r.techPoint.coordX);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The index is built once over the finished rows; it supplies the class 25 rows already in
        // point_id order.
        sqlite3_exec(sql, "COMMIT; CREATE INDEX p_cls ON p(cls, point_id)", nullptr, nullptr, nullptr);
    }
    ~JobT() {
        sqlite3_close(sql);
        // The database holds a pointer to the connection and has its files in the folder, so it
        // goes before either of them.
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Built on the first call and shared by all four benchmarks; the folder is removed when statics
// are destroyed at normal exit.
JobT& job() {
    static JobT j;
    return j;
}

// Carries the wanted order into the extent's select: the callers pass kind 0 for key order and 1
// for point-id order.
class CriterionC : public AnySortCriterionC {
public:
    CriterionC(uint32_t direction, uint32_t kind) : AnySortCriterionC(direction), m_kind(kind) {}
    uint32_t getSortKind() const override { return m_kind; }

private:
    uint32_t m_kind;
};

// Walks the extent; each point is loaded through the technical-point and abstract-point
// mappers (from the record cache) and dropped again.
int64_t walkPoints(const AnyFilterC* filter, uint32_t kind) {
    JobT& j = job();
    auto* storage = dynamic_cast<KS7StorageC*>(j.db->getStorage());
    d_TransactionC t;
    t.begin();
    ClassMapperI* points = storage->createClassMapper(2);
    ClassMapperI* abstract = storage->createClassMapper(1);
    std::unique_ptr<ExtentImplI> extent(points->createExtentImpl());
    CriterionC criterion(0, kind);
    IteratorImplI* raw = nullptr;
    extent->select(filter, &criterion, &raw, nullptr);
    // Takes ownership of the iterator that select handed out through the raw pointer.
    std::unique_ptr<IteratorImplI> it(raw);
    int64_t n = 0;
    double sum = 0;
    size_t idBytes = 0;
    for (; it->not_done(); it->advance()) {
        d_Ref_AnyC ref;
        it->get_element(ref);
        d_ObjectC* tp = points->Find(ref.peekOid());
        // The extent yields technical points only; the abstract point is found under the same key
        // with class 1 in place of 2.
        d_ObjectC* ap = abstract->Find(ObjectIdC(j.db->peekDbHandle(), 1, ref.peekOid().getKey()));
        const CoordinatePointC c = static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinatePoint();
        sum += c.getX() + c.getY();
        // Counts UTF-16 units where the SQLite side counts bytes; the ids are a P and digits, so
        // both give the same number.
        idBytes += std::char_traits<char16_t>::length(static_cast<AbstractPointC*>(ap)->getPointId());
        // Both objects are dropped at each step, after their values were read, so the walk doesn't
        // pile up loaded points.
        d_ObjectC::destroy(ap);
        d_ObjectC::destroy(tp);
        ++n;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(idBytes);
    // Releases the iterator while the transaction is still open; left to the end of the scope, it
    // would outlive the commit.
    it.reset();
    t.commit();
    return n;
}

// The query must select the id text, x and y in this order, with no NULL id. The statement is
// prepared on every pass, so that cost is part of the measured time.
int64_t walkSql(const char* query) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(job().sql, query, -1, &s, nullptr);
    int64_t n = 0;
    double sum = 0;
    size_t idBytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        idBytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sum += sqlite3_column_double(s, 1) + sqlite3_column_double(s, 2);
        ++n;
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(idBytes);
    return n;
}

void KS7_AllByKey(benchmark::State& state) {
    // Builds the job before the timed loop starts, so filling it isn't measured.
    job();
    // Adds the records actually delivered by each pass to the running total, so the rate rests on
    // the walk's own count.
    for (auto _ : state) state.SetItemsProcessed(state.items_processed() + walkPoints(nullptr, 0));
}
void SQLite_AllByKey(benchmark::State& state) {
    job();
    for (auto _ : state)
        state.SetItemsProcessed(state.items_processed() + walkSql("SELECT point_id, x, y FROM p ORDER BY id"));
}
void KS7_Class25ById(benchmark::State& state) {
    job();
    // One filter serves all passes; only the select and the walk are repeated.
    TechPointCoordinateClassFilterC cls25(0x08);  // code 25; deleted points left out by default
    for (auto _ : state) state.SetItemsProcessed(state.items_processed() + walkPoints(&cls25, 1));
}
void SQLite_Class25ById(benchmark::State& state) {
    job();
    // In SQLite & binds tighter than =, unlike in C, so the condition reads (status&1)=0.
    for (auto _ : state)
        state.SetItemsProcessed(state.items_processed() +
                                walkSql("SELECT point_id, x, y FROM p WHERE cls=25 AND status&1=0 ORDER BY point_id"));
}
// Both sides of each comparison run the same fixed number of passes.
BENCHMARK(KS7_AllByKey)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
BENCHMARK(SQLite_AllByKey)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
BENCHMARK(KS7_Class25ById)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
BENCHMARK(SQLite_Class25ById)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));

}  // namespace

// A ratio above 1 means that the storage delivers more records per second than SQLite.
int main(int argc, char** argv) { return benchsupport::Main(argc, argv, "records/s storage/SQLite"); }
