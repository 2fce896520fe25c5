// TabrixSampleJob [--points N | --apps | --polar] <folder>     (options before or after the folder)
// TabrixSampleJob -h | --help
//
// <folder> may be relative to the current folder and need not exist yet (it is made).
// Writes the sample job folder <folder>/JOX through the database API on the record-store
// storage "Vorla_StoreKS7", and <folder>/manifest.txt: one line per stored object and
// attribute ("<job> <kind> <index> <attribute> <value>", doubles as hex floats so a reader
// gets them back exactly, texts as they were stored). The content is the one table below.
//
// Jobs: "Sample" (the coordinate system of "Coords", grid points of classes 35 and 50, a hidden
// point, a code group with a descriptor, free codes), "Second" (plain and empty) and "Typed"
// (a job of another type, which the converter refuses) and "Coords" (a coordinate system and
// points in several reference systems, tools/sample/SampleCoords.h). With --points N, "Sample" gets N
// further plain points in ascending time, every tenth coded, committed every 10^4 objects. With --apps, the
// folder holds the one job "Apps" with the sample applications (tools/sample/SampleApps.h).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ODM_DbCodes.h"
#include "ODM_DbCollections.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbEntities.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"
#include "sample/SampleApps.h"
#include "sample/SampleCoords.h"
#include "sample/SampleFeatures.h"
#include "sample/SamplePolar.h"
#include "sample/SampleRich.h"
#include "table/KS7_Table.h"

namespace {

// The job's access modes: writing needs 2.
constexpr int32_t kWriteAccess = 2;
// Objects per transaction of a large job: the object layer keeps every object of a
// transaction until its end.
constexpr uint64_t kCommitEvery = 10000;
// The bound of the record store's clean block images for the run, half the default: the
// tool reads back little but the indexes' upper levels and the quad tree's sets, and the
// images it keeps are mostly of blocks it has just written and never reads again. At 10^6
// points the store then evicts some 3.5 % more images and the peak RSS is 16 MB lower.
constexpr uint64_t kImageStoreBytes = 16u << 20;

// One sample point: id, coordinate class, grid northing (X), easting (Y) and height, time
// (days), status mask (bit 1 hides the point).
struct SamplePointT {
    const char16_t* id;
    uint32_t coordinateClass;
    double north, east, height;
    double time;
    uint32_t status;
};

// Times a fraction of a second away from whole seconds; coordinates within 12 significant
// digits and away from rounding ties at 4 decimals, near 48.8 N 9.2 E in UTM zone 32.
const SamplePointT kPoints[] = {
    {u"1001", 35, 5401234.5678125, 512345.1234375, 312.3456875, 61010.37500115, 0},
    {u"1002", 35, 5401244.8765625, 512355.4321875, 313.1234375, 61010.37604283, 0},
    {u"1003", 50, 5401254.0001875, 512365.0009375, 314.0005625, 61010.37708451, 1},
    {u"2001", 35, 5401264.3333375, 512375.7777125, 315.5555625, 61010.37812619, 0},
};

struct FreeCodeT {
    double time;
};
// The second lies inside the time span of the line (tools/sample/SampleFeatures.cpp).
const FreeCodeT kFreeCodes[] = {{61010.37552199}, {61010.38780001}};

const char16_t* const kJobName = u"Sample";

// A text value on one manifest line: ASCII, with "\\" and "\n" for a backslash and a LF.
std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) {
        if (*s == u'\\') out += "\\\\";
        else if (*s == u'\n') out += "\\n";
        else out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    }
    return out;
}

class ManifestC {
public:
    explicit ManifestC(const std::string& path) : m_poFile(std::fopen(path.c_str(), "wb")) {
        if (!m_poFile) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    ~ManifestC() {
        if (m_poFile) std::fclose(m_poFile);
    }
    void text(const char* job, const char* kind, uint64_t index, const char* attr, const char16_t* value) {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %s\n", job, kind, index, attr, narrow(value).c_str());
    }
    void number(const char* job, const char* kind, uint64_t index, const char* attr, double value) {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %a\n", job, kind, index, attr, value);
    }
    void integer(const char* job, const char* kind, uint64_t index, const char* attr, uint64_t value) {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %" PRIu64 "\n", job, kind, index, attr, value);
    }
    template <class WriteT>
    void write(WriteT&& w) {
        w(m_poFile);
    }
    void close() {
        const bool ok = std::ferror(m_poFile) == 0;
        const bool closed = std::fclose(m_poFile) == 0;
        m_poFile = nullptr;
        if (!ok || !closed) throw std::runtime_error("manifest write failed");
    }

private:
    FILE* m_poFile;
};


ODM::DbAbstractPointC* writePoint(ODM::DbDatabaseC& db, ManifestC& manifest, uint64_t index, const char16_t* id,
                                  uint32_t coordinateClass, double north, double east, double height, double time,
                                  uint32_t status) {
    ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(db);
    a->setPointId(id);
    ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
    t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
    t->setPosition(SAMPLE::gridPosition(north, east, height));
    t->setDoubleAttr(time);
    t->setCoordinateClass(coordinateClass);
    if (status) t->setIntAttr(status, 0);
    manifest.text("Sample", "point", index, "id", id);
    manifest.integer("Sample", "point", index, "class", coordinateClass);
    manifest.number("Sample", "point", index, "north", north);
    manifest.number("Sample", "point", index, "east", east);
    manifest.number("Sample", "point", index, "height", height);
    manifest.number("Sample", "point", index, "time", time);
    manifest.integer("Sample", "point", index, "status", status);
    return a;
}

// The entry texts of "Sample": its job name, creator and a two-line comment.
const char16_t* const kCreator = u"Field crew 7";
const char16_t* const kComment = u"Sample survey\nsecond line";
const double kJobDate = 61010.36979283;

void writeSample(ODM::DbConnectionC& connection, ManifestC& manifest, uint64_t extraPoints) {
    connection.createDatabase("Sample");
    ODM::DbDatabaseC db;
    db.setConnection(&connection);
    db.open("Sample", kWriteAccess);
    auto transaction = std::make_unique<ODM::d_TransactionC>();
    transaction->begin();

    // The storage makes the job with its database; its texts are set on the job in the first
    // transaction, and the manifest records them as the job reads them back.
    const ODM::DbJobRefC job = db.getJob();
    if (job.is_null()) throw std::runtime_error("the new job has no job entry");
    job.operator->()->setName(kJobName);
    job.operator->()->setCreator(kCreator);
    job.operator->()->setComment(kComment);
    // Its modes ("Absolute Diffs", "OTS & GPS") and date.
    job.operator->()->setAveragingMode(1);
    job.operator->()->setAveragingPoints(3, 0);
    job.operator->()->setDate(kJobDate);
    manifest.text("Sample", "job", 0, "database", kJobName);
    manifest.text("Sample", "job", 0, "entryname", job.operator->()->getName());
    manifest.text("Sample", "job", 0, "creator", job.operator->()->getCreator());
    manifest.text("Sample", "job", 0, "comment", job.operator->()->getComment());
    manifest.integer("Sample", "job", 0, "averaging", job.operator->()->getAveragingMode());
    manifest.integer("Sample", "job", 0, "pointsource", job.operator->()->getAveragingPoints() & 0xFFu);
    manifest.number("Sample", "job", 0, "date", job.operator->()->getDate());

    ODM::DbCodeGroupC* group = ODM::DbCodeGroupC::create(db);
    group->setName(u"Topo");
    ODM::DbCodeDescriptorC* code = ODM::DbCodeDescriptorC::create(db);
    code->setCodeId(u"TREE");
    code->setDescription(u"Tree");
    code->setCodeGroup(ODM::DbCodeGroupRefC(group));
    manifest.text("Sample", "codegroup", 0, "name", u"Topo");
    manifest.text("Sample", "code", 0, "id", u"TREE");

    uint64_t index = 0;
    for (const SamplePointT& p : kPoints)
        writePoint(db, manifest, index++, p.id, p.coordinateClass, p.north, p.east, p.height,
                   p.time, p.status);
    manifest.write([&](std::FILE* file) {
        SAMPLE::writeUtm32System(db, file, "Sample");
        index = SAMPLE::writeSamplePointKinds(db, file, index, code, u"TREE");
        index = SAMPLE::writeSampleOts(db, file, index);
        index = SAMPLE::writeSampleFeatures(db, *transaction, file, index);
        index = SAMPLE::writeSampleGnss(db, file, index);
        SAMPLE::writeSampleAttachment(db, file);
    });
    // The code of every tenth further point by its key alone, so that it stays valid after
    // the commits that release the objects of a transaction.
    transaction->checkpoint();
    const ODM::DbCodeDescriptorRefC codeRef =
        ODM::DbCodeDescriptorExtentC(db, true).at(code->GetImpl()->getOid().getKey());
    uint64_t made = 0;
    for (uint64_t i = 0; i < extraPoints; ++i) {
        // The id "P<i + 1>".
        char16_t id[24] = {u'P'};
        size_t k = 1;
        for (char c : std::to_string(i + 1)) id[k++] = static_cast<char16_t>(c);
        id[k] = 0;
        // Northings in steps of 1/4 m (exact at four decimals) from 5,500,000 m, every 4*10^6
        // points again, eastings in steps of 1/2 m + 0.03013 m from 600,000 m, every 1000
        // points again (so that every point lies in UTM zone 32, from 49.6 to 58.7 N and 10.3
        // to 10.8 E), heights in steps of 0.0137 m, times of 1/8 s: away from rounding
        // ties at the printed decimals.
        const double north = 5500000.0 + static_cast<double>(i % 4000000) * 0.25 + 0.0625;
        const double east = 600000.0 + static_cast<double>(i % 1000) * 0.5 + 0.03013;
        const double time = 61011.0 + static_cast<double>(i) / 691200.0 + 1.0 / 1382400.0;
        ODM::DbAbstractPointC* a = writePoint(db, manifest, index, id, 35, north, east,
                                              100.00003 + 0.0137 * static_cast<double>(i % 64), time, 0);
        made += 2;
        // Every tenth point gets the code.
        if (i % 10 == 0) {
            ODM::DbCodeInstanceC* c = ODM::DbCodeInstanceC::create(db);
            c->setCodeDescriptor(codeRef);
            c->setParent(ODM::DbAbstractPointRefC(a));
            c->setTime(time);
            manifest.text("Sample", "point", index, "code", u"TREE");
            ++made;
        }
        ++index;
        if (made >= kCommitEvery) {
            transaction->commit();
            transaction = std::make_unique<ODM::d_TransactionC>();
            transaction->begin();
            made = 0;
        }
    }
    index = 0;
    for (const FreeCodeT& f : kFreeCodes) {
        ODM::DbFreeCodeC* c = ODM::DbFreeCodeC::create(db);
        c->setTime(f.time);
        manifest.number("Sample", "freecode", index++, "time", f.time);
    }
    transaction->commit();
    transaction.reset();
    db.close();
}

void writeEmpty(ODM::DbConnectionC& connection, ManifestC& manifest, const char* name,
                int32_t type) {
    ODM::DbDatabaseInfoC info;
    info.setName(name);
    if (type) info.setJobType(type);
    connection.createDatabase(info);
    manifest.integer(name, "job", 0, "type", static_cast<uint64_t>(type));
}

const char* const kUsage =
    "usage: TabrixSampleJob [--points N | --apps | --polar] <folder>\n"
    "Writes the sample job folder <folder>/JOX through the database API and <folder>/manifest.txt,\n"
    "a line for every stored object and attribute. <folder> is made when missing; <folder>/JOX\n"
    "must not exist yet. Options may stand before or after the folder.\n"
    "  (none)       the jobs \"Sample\", \"Second\", \"Typed\" and \"Coords\"\n"
    "  --points N   the same, \"Sample\" with N further points (every tenth coded)\n"
    "  --apps       the one job \"Apps\" of sample applications\n"
    "  --polar      the one job \"Polar\": grid points near the north pole on a shifted datum\n"
    "  -h, --help   print this text and exit\n";

// The usage on stderr after a wrong command line: exit code 2.
int usage(const char* what, const char* argument) {
    std::fprintf(stderr, "TabrixSampleJob: %s%s%s\n%s", what, argument ? " " : "", argument ? argument : "", kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // The heap's thresholds stay at glibc's defaults (128 KiB) for the whole run. Left to
    // themselves they rise with the first large block freed (a parsed quad tree, a journal
    // buffer, a leaf directory, each a few MB, freed at every commit), and later blocks of
    // that size then come from the heap and leave free but resident pages behind: about
    // 4 MB of the peak at 10^6 points, and the run-to-run scatter of the peak.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    // The tool writes and reads back little: the record store's clean block images get a
    // smaller bound for the whole run (kImageStoreBytes), set before any table opens.
    KS7_ImageStoreSetBound(kImageStoreBytes);
    // The command line: options before or after the one folder; "--" ends the options.
    uint64_t extra = 0;
    bool apps = false, points = false, polar = false, optionsEnded = false;
    const char* folderArgument = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!optionsEnded && a[0] == '-' && a[1] != 0) {
            if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (std::strcmp(a, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(a, "--apps") == 0) {
                apps = true;
            } else if (std::strcmp(a, "--polar") == 0) {
                polar = true;
            } else if (std::strcmp(a, "--points") == 0) {
                if (i + 1 >= argc) return usage("--points needs a number", nullptr);
                const char* n = argv[++i];
                char* end = nullptr;
                errno = 0;
                const unsigned long long v = std::strtoull(n, &end, 10);
                if (errno || end == n || *end || n[0] == '-' || n[0] == '+' || v > 100000000ULL)
                    return usage("--points takes a number from 0 to 100000000, not", n);
                extra = v;
                points = true;
            } else {
                return usage("unknown option", a);
            }
            continue;
        }
        if (folderArgument) return usage("one folder only, a second:", a);
        folderArgument = a;
    }
    if (!folderArgument) return usage("no folder given", nullptr);
    if (apps && points) return usage("--apps and --points exclude each other", nullptr);
    if (polar && (apps || points)) return usage("--polar excludes --apps and --points", nullptr);
    // A relative folder is taken from the current one (the store names its files
    // absolutely); a missing one is made, with the folders above it.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(folderArgument, ec);
    if (ec || folderArgument[0] == 0) {
        std::fprintf(stderr, "TabrixSampleJob: %s is not a folder\n", folderArgument);
        return 1;
    }
    const std::filesystem::path jobs = folder / "JOX";
    // Made already (by another writer too) is no error here: the job folder decides below.
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "TabrixSampleJob: %s is not a folder\n", folderArgument);
        return 1;
    }
    std::filesystem::create_directories(folder, ec);
    if (std::error_code ignored; !std::filesystem::is_directory(folder, ignored)) {
        std::fprintf(stderr, "TabrixSampleJob: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // The job folder is made here and nowhere else: of two writers started into one folder the
    // one whose mkdir fails finds it made by the other and stops before it writes a thing.
    if (::mkdir(jobs.c_str(), 0777) != 0) {
        const int error = errno;
        if (error == EEXIST)
            std::fprintf(stderr, "TabrixSampleJob: %s exists already (an earlier run, or another writer made it first)\n",
                         jobs.c_str());
        else
            std::fprintf(stderr, "TabrixSampleJob: cannot make %s: %s\n", jobs.c_str(), std::strerror(error));
        return 1;
    }
    try {
        ODM::ensureApiWrappersRegistered();
        ODM::KS7StorageFactoryC::ensureRegistered();
        ManifestC manifest((folder / "manifest.txt").string());
        ODM::DbConnectionC connection;
        if (!connection.selectStorage("Vorla_StoreKS7")) throw std::runtime_error("no storage");
        connection.connect(jobs.c_str());
        if (apps) {
            manifest.write([&](std::FILE* file) { SAMPLE::writeApplicationsJob(connection, file, "Apps"); });
        } else if (polar) {
            manifest.write([&](std::FILE* file) { SAMPLE::writePolarJob(connection, file); });
        } else {
            writeSample(connection, manifest, extra);
            writeEmpty(connection, manifest, "Second", 0);
            writeEmpty(connection, manifest, "Typed", 3);
            manifest.write([&](std::FILE* file) { SAMPLE::writeCoordsJob(connection, file); });
        }
        connection.disconnect();
        manifest.close();
    } catch (const ODM::DbErrorC& e) {
        std::fprintf(stderr, "TabrixSampleJob: database error %d %s\n", static_cast<int>(e.getCode()),
                     e.getText().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TabrixSampleJob: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", jobs.c_str());
    return 0;
}
