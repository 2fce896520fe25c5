#include "TabrixPC.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "ODM_DbCollections.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_DbTransaction.h"
#include "ODM_Features.h"
#include "ODM_TechPointFilters.h"
#include "TBX_Controller.h"
#include "TBX_CoordSys.h"
#include "TBX_Helpers.h"
#include "TBX_RefusedValues.h"
#include "TBX_StoreDamage.h"
#include "TabrixPC_Failure.h"
#include "TabrixPC_Inputs.h"
#include "conversion/CVT_ActiveCoordSys.h"
#include "UnitConv.h"
#include "conversion/CVT_Error.h"
#include "project/KS7_Context.h"
#include "project/KS7_Projects.h"
#include "table/KS7_Table.h"

namespace {

constexpr const char* kStorageName = "Vorla_StoreKS7";
// An output onto a name of a job folder that the store reads or removes would be taken for
// a file of a job (a journal, a table) or removed by the next open; one in the store's
// runtime folder would replace its registry, its table of open jobs or a lock. Refused with
// exit 3 before anything is written, whatever folder /p names.
bool RefusedAsStoreName(const char* what, const std::string& output, const std::string& jobFolder) {
    const TabrixInputs::StoreNameT named = TabrixInputs::StoreName(output, jobFolder);
    if (named.path.empty()) return false;
    TabrixFailure::Note(what, named.path,
                        named.runtimeFolder
                            ? "is a file of the record store's runtime folder: refused, nothing was written"
                            : "is a name the record store reads or removes in the job folder: refused, nothing "
                              "was written");
    return true;
}

// The names handed to the controller: each byte one character.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text ? text : ""; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// The job folder as the store connects to it: an existing relative folder taken from the
// current one (the store names its files absolutely).
std::string JobFolder(const char* location) {
    std::string native = BSS::OS::NativePath(location ? location : "");
    if (native.empty() || native[0] == '/' || !BSS::OS::IsDirectory(native)) return native;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(native, ec);
    return ec ? native : absolute.string();
}

// An entity filter wrapper over one filter of the object layer: the API has the filter
// lists but not yet a wrapper per filter kind (main point, point class, feature type,
// geometry type). The wrapper owns its filter.
template <class Base>
class FilterOverT final : public Base {
public:
    using Base::Base;
    ODM::DbAnyFilterC* clone() const override { return nullptr; }
};

// A database error as a cause: the store's code and text as the error carries them, on one
// line, without the source lines of the layers it passed.
std::string DatabaseCause(const ODM::DbErrorC& e) {
    const std::string text = TBX::OneLineErrorText(e.getText());
    return "error " + std::to_string(e.getCode()) + (text.empty() ? std::string() : ": " + text);
}

std::string Text(const char* text) { return text ? text : ""; }

// The values the run printed as missing because the conversion refused them: each cause
// once, with their number, whatever the run's end.
void ReportRefusedValues(const std::string& job) {
    for (const TBX::RefusedValuesT& r : TBX::TakeRefusedValues())
        TabrixFailure::Report("values left out", r.cause,
                              std::to_string(r.values) + (r.values == 1 ? " value" : " values") + " of job " + job);
}

// A database error met on the way to the job folder: a failed update of the store's id
// registry is the registry's, not the folder's.
void NoteFolderFailure(const std::string& folder, const ODM::DbErrorC& e, const char* what = "job folder") {
    if (KS7_RegistryFailure() != 0)
        TabrixFailure::Note("id registry", KS7_RegistryPath(), DatabaseCause(e));
    else
        TabrixFailure::Note(what, folder, DatabaseCause(e));
}

}  // namespace

std::string TabrixPC::storeFolder(const char* location) { return JobFolder(location); }

int32_t TabrixPC::findJob(const char* databaseLocation, const char* jobName, std::string& databaseName) {
    try {
        ODM::DbConnectionC connection;
        if (!connection.selectStorage(kStorageName)) {
            TabrixFailure::Note("database", kStorageName, "the storage is not registered");
            return 5;
        }
        connection.connect(JobFolder(databaseLocation).c_str());
        ODM::DbDatabaseInfoC info;
        std::vector<std::string> listedNames;
        for (bool more = connection.getFirstDatabaseInfo(info, false); more;
             more = connection.getNextDatabaseInfo(info)) {
            listedNames.push_back(info.getName() ? info.getName() : "");
            char name[33];
            TBX::toNarrow(name, info.getJobName(), sizeof name);
            // A listed job without a job name (the store's own create gives none) answers
            // to its database name.
            const std::string listed = name[0] ? std::string(name)
                                               : std::string(info.getName() ? info.getName() : "");
            if (listed != (jobName ? jobName : "")) continue;
            if (info.getJobType() != 0 || info.getJobSubType() != 0) {
                TabrixFailure::Note("job", listed,
                                    "not a plain job (job type " + std::to_string(info.getJobType()) +
                                        ", sub-type " + std::to_string(info.getJobSubType()) + ")");
                return 4;
            }
            databaseName = info.getName() ? info.getName() : "";
            return 15;
        }
        // An entry file the listing could not read may be the job's: that is no "not found".
        const std::string folder = JobFolder(databaseLocation);
        std::string damaged;
        for (const TabrixInputs::UnlistedT& u :
             TabrixInputs::UnlistedEntryFiles(TabrixInputs::FolderEntries(folder), listedNames)) {
            // The listing's read of it failed: a read error (exit 1), not damage.
            if (const int err = KS7_ListingReadError(u.path.c_str()); err != 0) {
                TabrixFailure::Note("job entry file", u.path,
                                    "read error (" + TabrixFailure::ErrnoText(err) + ") (job " + Text(jobName) +
                                        " may be the one it holds)");
                return 1;
            }
            if (u.unreadable) {
                TabrixFailure::Note("job entry file", u.path,
                                    u.cause + " (job " + Text(jobName) + " may be the one it holds)");
                return 5;
            }
            // The job itself, made by a writer while the folder was listed: in use.
            if (u.inUse && u.jobName == Text(jobName)) {
                TabrixFailure::Note("job", Text(jobName),
                                    "in use by another process: its entry file " + u.path +
                                        " was made or replaced while the folder was listed");
                return 5;
            }
            if (u.inUse) continue;
            if (damaged.empty()) damaged = "; the entry file " + u.path + " is " + u.cause;
        }
        TabrixFailure::Note("job", Text(jobName), "no job of this name in " + folder + damaged);
        return 10;
    } catch (const ODM::DbErrorC& e) {
        NoteFolderFailure(JobFolder(databaseLocation), e);
        return 5;
    }
}

int32_t TabrixPC::appendTempOutput(const char* tempFile, const char* outputFile) {
    // The old output and the temporary lines go, in pieces, into a private file beside the
    // output that replaces it when complete: memory stays flat in the output's size, and a
    // failure leaves the output as it was.
    const std::string output = BSS::OS::NativePath(outputFile ? outputFile : "");
    FILE* added = std::fopen(tempFile ? tempFile : "", "rb");
    FILE* old = added ? std::fopen(output.c_str(), "rb") : nullptr;
    auto fail = [&](const std::string& file, int err) {
        TabrixFailure::Note("output file", file, TabrixFailure::ErrnoText(err));
        if (old) std::fclose(old);
        if (added) std::fclose(added);
        return 3;
    };
    if (!added) return fail(Text(tempFile), errno);
    if (!old) return fail(output, errno);
    BSS::OS::ReplacementFileC all;
    if (!all.begin(output)) return fail(output, errno);
    char buf[1 << 15];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, old)) > 0)
        if (!all.write(buf, n)) return fail(output, errno);
    if (std::ferror(old)) return fail(output, EIO);
    // Every line of the temporary output, whole, with CR LF; an end without a line break
    // gets one. Nothing is added after a last line break.
    bool lineOpen = false;
    std::string piece;
    while ((n = std::fread(buf, 1, sizeof buf, added)) > 0) {
        piece.clear();
        for (size_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') continue;
            if (c == '\n') {
                piece.append("\r\n");
                lineOpen = false;
            } else {
                piece.push_back(c);
                lineOpen = true;
            }
        }
        if (!all.write(piece.data(), piece.size())) return fail(output, errno);
    }
    if (std::ferror(added)) return fail(Text(tempFile), EIO);
    if (lineOpen && !all.write("\r\n", 2)) return fail(output, errno);
    std::fclose(old);
    old = nullptr;
    std::fclose(added);
    added = nullptr;
    if (!all.close() || !all.commit()) return fail(output, errno);
    ::unlink(tempFile);
    return 0;
}

int32_t TabrixPC::convertJob(const char* jobName, const char* formatFile, const char* outputFile,
                             const char* databaseLocation, const char* geoidLocation,
                             const char* lgrmLocation, int16_t sorting, int16_t highestPointClass,
                             int16_t pointClassFilter, int16_t append, int16_t setupMeasurements) {
    // The state of an earlier conversion of this object does not carry over.
    m_useDefaults = false;

    // 1. The controller reports a database error that ends a walk (a damaged table), so
    // that the conversion fails instead of writing a truncated output.
    TBX::ControllerC controller(boost::shared_ptr<TBX::BridgeTargetI>(), 1, -1, 1);
    ODM::DbConnectionC connection;
    std::unique_ptr<ODM::DbDatabaseC> database = std::make_unique<ODM::DbDatabaseC>();
    ODM::DbTransactionC transaction;
    auto giveUp = [&](int32_t code) {
        try {
            if (transaction.isActive()) transaction.abort();
            if (database && database->isOpen()) database->close();
        } catch (const ODM::DbErrorC&) {
        }
        database.reset();
        return code;
    };
    const std::string folder = JobFolder(databaseLocation);
    const std::string job = Text(jobName);
    // A store that cannot be had (a writer holds the job, a journal that cannot be applied)
    // ends with 5; a damaged table or a failed read met on the way (the open, the coordinate
    // system and its common points) ends with 1, as it does during the run.
    auto databaseFailure = [&](const std::string& subject, const ODM::DbErrorC& e) {
        TabrixFailure::Note("database", subject, DatabaseCause(e));
        return giveUp(TBX::isStoreDamage(e) ? 1 : 5);
    };
    // A failed run: the cause the controller handed up. A format file the driver refused
    // also says why on the console before the failure's code is printed.
    auto runFailed = [&]() {
        const std::string why = controller.getFormatRefusal();
        if (!why.empty()) std::printf("Format file %s, %s\n", formatFile ? formatFile : "", why.c_str());
        const TBX::ControllerC::RunFailureT& f = controller.getRunFailure();
        std::string subject = f.file;
        if (f.what == "database" || subject.empty()) subject = "job " + job + " in " + folder;
        TabrixFailure::Note(f.what.empty() ? "conversion" : f.what, subject, f.cause);
        return giveUp(append == 1 && f.placing ? 3 : 1);
    };

    // Before anything is read or written: the folder can be listed, no file the conversion
    // reads is the output (nor a link to it), and the store has a temporary folder.
    if (const std::string why = TabrixInputs::UnsearchableFolder(folder); !why.empty()) {
        TabrixFailure::Note("job folder", folder, why);
        return giveUp(5);
    }
    const std::vector<std::string> entries = TabrixInputs::FolderEntries(folder);
    {
        std::vector<std::string> inputs = entries;
        for (const char* file : {formatFile, geoidLocation, lgrmLocation})
            if (file && file[0]) inputs.push_back(file);
        if (const std::string read = TabrixInputs::SameFileAmong(Text(outputFile), inputs); !read.empty()) {
            TabrixFailure::Note("output file", BSS::OS::NativePath(Text(outputFile)),
                                "is the file " + BSS::OS::NativePath(read) +
                                    ", which the conversion reads: refused, nothing was written");
            return giveUp(3);
        }
        if (RefusedAsStoreName("output file", Text(outputFile), folder)) return giveUp(3);
    }
    std::string tmp;
    if (const std::string why = TabrixInputs::TempFolderProblem(tmp); !why.empty()) {
        TabrixFailure::Note("temporary folder", tmp, "no private folder can be made in it (TMPDIR): " + why);
        return giveUp(1);
    }

    // The conversion only reads: the record store's clean block images get the streaming
    // bound for the run, so memory stays flat in the job's size; the bound of before comes
    // back on every way out.
    struct StreamingBoundT {
        uint64_t before = KS7_ImageStoreStats().bound;
        StreamingBoundT() { KS7_ImageStoreSetBound(KS7_IMAGE_STORE_STREAM_BYTES); }
        ~StreamingBoundT() { KS7_ImageStoreSetBound(before); }
    } streamingBound;
    // 2-6. Transaction, connection, the job and its database.
    try {
        transaction.begin(false, true);
    } catch (const ODM::DbErrorC& e) {
        return databaseFailure("transaction", e);
    }
    std::string databaseName;
    try {
        if (!connection.selectStorage(kStorageName)) {
            TabrixFailure::Note("database", kStorageName, "the storage is not registered");
            return giveUp(5);
        }
        connection.connect(folder.c_str());
        connection.initRawDataReader();
    } catch (const ODM::DbErrorC& e) {
        NoteFolderFailure(folder, e);
        return giveUp(5);
    }
    const int32_t found = findJob(databaseLocation, jobName, databaseName);
    if (found != 15) return giveUp(found);
    if (databaseName.empty()) {  // a damaged job folder: not "found"
        TabrixFailure::Note("job", job + " in " + folder, "the job's entry names no database");
        return giveUp(5);
    }
    // Every file of the job can be read as a file: a refusal of the system is named as such,
    // not taken for damage or for a missing object.
    if (const auto refused = TabrixInputs::FirstUnreadableFileOfJob(entries, databaseName); !refused.cause.empty()) {
        TabrixFailure::Note("job file", refused.path, refused.cause + " (job " + job + ")");
        return giveUp(5);
    }
    try {
        database->setConnection(&connection);
        database->open(databaseName.c_str(), 1);
    } catch (const ODM::DbErrorC& e) {
        return databaseFailure("job " + job + " (" + folder + "/" + databaseName + ")", e);
    }

    // 7-9. The coordinate system.
    try {
        ODM::DbTransformationSetExtentC extent(*database, true);
        const ODM::DbTransformationSetSortCriterionC sort(0u, 1);
        ODM::DbTransformationSetIteratorC sets;
        extent.select(&sort, sets);
        if (!sets.not_done()) {
            if (geoidLocation && geoidLocation[0]) {
                TabrixFailure::Note("geoid file", geoidLocation, "job " + job + " has no coordinate system");
                return giveUp(13);
            }
            if (lgrmLocation && lgrmLocation[0]) {
                TabrixFailure::Note("LGRM file", lgrmLocation, "job " + job + " has no coordinate system");
                return giveUp(14);
            }
            setDefaultTransformationSet();
        } else {
            const ODM::DbTransformationSetRefC first = sets.get_element();
            if (!first.is_null()) TBX::copyTransformationSet(*first.operator->(), m_coordSys);
            try {
                CVT::ActiveCoordSysC active;
                active.SetTransformationSet(CVT::TransformationSetC(m_coordSys));
            } catch (const CVT::ErrorC&) {
                // The conversion goes on without an installed system.
            }
            if (checkGeoidModel(geoidLocation) == 13) {
                TabrixFailure::Note("geoid file", Text(geoidLocation),
                                    m_coordSys.GetGeoidModel() ? "does not fit the geoid model of job " + job
                                                               : "job " + job + "'s coordinate system has no geoid model");
                return giveUp(13);
            }
            if (checkLgrmModel(lgrmLocation) == 14) {
                TabrixFailure::Note("LGRM file", Text(lgrmLocation),
                                    "does not fit the LGRM model of job " + job + ", or the job has none");
                return giveUp(14);
            }
            if (m_useDefaults) setDefaultTransformationSet();
        }
        controller.setTransformationSet(&m_coordSys);
    } catch (const ODM::DbErrorC& e) {
        // Database errors while querying or copying the set (a self-referring hybrid too).
        return databaseFailure("coordinate system of job " + job, e);
    } catch (const std::exception& e) {
        TabrixFailure::Note("coordinate system", "job " + job, e.what());
        return giveUp(1);
    } catch (...) {
        TabrixFailure::Note("coordinate system", "job " + job, "an unknown error");
        return giveUp(1);
    }

    // 10-16. Filters and the run.
    int32_t result = 1;
    try {
        // The filter wrappers own their filters; the lists hold them (not owned).
        FilterOverT<ODM::DbTechnicalPointFilterC> mainPoints(new ODM::TechPointMainPointFilterC());
        FilterOverT<ODM::DbTechnicalPointFilterC> classes(new ODM::TechPointCoordinateClassFilterC(0));
        ODM::DbTechnicalPointFilterListC pointFilters(false);
        if (highestPointClass != 1) {
            pointFilters.appendFilter(&mainPoints);
            controller.setPointFilters(&pointFilters);
        }
        if (pointClassFilter != -1) {
            static_cast<ODM::TechPointCoordinateClassFilterC*>(classes.GetImpl())
                ->setCoordinateClassMask(static_cast<uint32_t>(pointClassFilter));
            pointFilters.appendFilter(&classes);
            controller.setPointFilters(&pointFilters);
        }
        const uint32_t sortMode = sorting == 1 ? 1 : 2;
        FilterOverT<ODM::DbFeatureFilterC> featureType(new ODM::FeatureTypeFilterC(1, 0));
        FilterOverT<ODM::DbFeatureFilterC> geometryType(new ODM::FeatureGeometryTypeFilterC(48, 0));
        ODM::DbFeatureFilterListC featureFilters(false);
        featureFilters.appendFilter(&featureType);
        featureFilters.appendFilter(&geometryType);
        controller.setFeatureFilters(&featureFilters);
        controller.setSetupOnly(setupMeasurements == 1 ? 1 : 0);

        // Appending: the run's private temporary file beside the output takes a copy of the
        // old output first, then the run; it replaces the output only after a complete run.
        // A missing output is written anew. The device looks for the old output only once it
        // holds its turn on the output, so that concurrent appends queue.
        controller.setAppend(append == 1 ? 1 : 0);
        (void)TBX::TakeRefusedValues();
        result = controller.run(database.get(), Widen(formatFile), Widen(outputFile), sortMode);
        ReportRefusedValues(job);
    } catch (const ODM::DbErrorC& e) {
        TabrixFailure::Note("database", "job " + job + " in " + folder, DatabaseCause(e));
        return giveUp(1);
    } catch (const std::exception& e) {
        TabrixFailure::Note("conversion", "job " + job + " in " + folder, e.what());
        return giveUp(1);
    } catch (...) {
        TabrixFailure::Note("conversion", "job " + job + " in " + folder, "an unknown error");
        return giveUp(1);
    }
    if (result != 0) return runFailed();

    // 17. Nothing was written to the database.
    giveUp(0);
    return 0;
}

int32_t TabrixPC::readModelFileNames(std::string& geoidFile, std::string& lgrmFile,
                                     const char* databaseName, const char* jobFolder, std::string* cause) {
    ODM::DbConnectionC connection;
    if (!connection.selectStorage(kStorageName)) return 0;
    auto database = std::make_unique<ODM::DbDatabaseC>();
    ODM::DbTransactionC transaction;
    // Whatever fails on the way (the open, a damaged or unreadable table of the sets, a
    // self-referring set) is this job's cause alone: the caller lists the other jobs.
    auto failed = [&](const std::string& why) {
        if (cause) *cause = why;
        try {
            if (transaction.isActive()) transaction.abort();
            if (database->isOpen()) database->close();
        } catch (const ODM::DbErrorC&) {
        }
        geoidFile.clear();
        lgrmFile.clear();
        return 5;
    };
    try {
        connection.connect(JobFolder(jobFolder).c_str());
        // A locking read: the set is read while no other process writes the job.
        transaction.begin(true, false);
        database->setConnection(&connection);
        database->open(databaseName, 1);
        ODM::DbTransformationSetExtentC extent(*database, true);
        const ODM::DbTransformationSetSortCriterionC sort(0u, 1);
        ODM::DbTransformationSetIteratorC sets;
        extent.select(&sort, sets);
        if (sets.not_done()) {
            const ODM::DbTransformationSetRefC first = sets.get_element();
            if (!first.is_null()) {
                const ODM::DbTransformationSetC* set = first.operator->();
                if (const ODM::DbGeoidModelRefC g = set->getGeoidModel(); !g.is_null())
                    geoidFile = g->getFileName() ? g->getFileName() : "";
                if (const ODM::DbLGRMModelRefC l = set->getLGRMModel(); !l.is_null())
                    lgrmFile = l->getFileName() ? l->getFileName() : "";
            }
        }
        transaction.abort();
        database->close();
    } catch (const ODM::DbErrorC& e) {
        return failed(DatabaseCause(e));
    } catch (const CVT::ErrorC& e) {
        return failed(std::string("its coordinate system: ") + e.what());
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return 0;
}

namespace {

// One field of the job list: the text between double quotes and a semicolon.
void Field(std::string& line, std::string_view text) {
    line.push_back('"');
    line.append(text);
    line.append("\";");
}

std::string Narrowed(const char16_t* text, uint32_t size) {
    std::string buffer(size + 1, '\0');
    TBX::toNarrow(buffer.data(), text, size + 1);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// DD/MM/YYYY, empty for the year 0 (also a refused value).
std::string DateField(double date) {
    int32_t y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    UTL::DoubleToDateTime(date, y, m, d, h, mi, sec);
    if (y == 0) return {};
    char out[32];
    std::snprintf(out, sizeof out, "%02d/%02d/%d", d, m, y);
    return out;
}

// A description text as a field: the quote, the field separator and the line breaks would
// cut the line elsewhere when it is read back (the job skipped, or another field taken for
// its geoid or LGRM model), so they become blanks.
std::string DescriptionField(std::string text) {
    std::replace_if(text.begin(), text.end(),
                    [](char c) { return c == '"' || c == ';' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

}  // namespace

std::string TabrixPC::jobListLine(const ODM::DbDatabaseInfoC& info, const std::string& geoidFile,
                                  const std::string& lgrmFile) {
    const char* databaseName = info.getName() ? info.getName() : "";
    std::string jobName = Narrowed(info.getJobName(), 32);
    if (jobName.empty()) jobName = databaseName;  // as findJob answers to it
    std::string text2 = Narrowed(info.getComment(), 64);
    std::replace(text2.begin(), text2.end(), '\n', ' ');
    if (!text2.empty() && text2.back() == ' ') text2.pop_back();
    std::string line;
    Field(line, jobName);
    Field(line, DateField(info.getDate()));
    Field(line, DescriptionField(Narrowed(info.getCreator(), 32)));
    Field(line, DescriptionField(std::move(text2)));
    Field(line, geoidFile);
    Field(line, lgrmFile);
    Field(line, databaseName);
    line.append("\r\n");
    return line;
}

int32_t TabrixPC::writeJobList(const char* jobFolder, const char* jobListFile) {
    m_jobsNotRead = 0;
    if (!jobFolder || !BSS::OS::Exists(jobFolder)) {
        TabrixFailure::Note("job folder", Text(jobFolder), TabrixFailure::ErrnoText(ENOENT));
        return 7;
    }
    if (!BSS::OS::IsDirectory(JobFolder(jobFolder))) {
        TabrixFailure::Note("job folder", JobFolder(jobFolder), TabrixFailure::ErrnoText(ENOTDIR));
        return 1;
    }
    const std::string list = jobListFile ? jobListFile : "";
    // The folder of the list: the part before its last separator; a bare name lies in the
    // current folder.
    const size_t sep = list.find_last_of("\\/");
    const std::string listFolder =
        sep == std::string::npos ? std::string(list.empty() ? "" : ".") : list.substr(0, sep == 0 ? 1 : sep);
    if (listFolder.empty() || !BSS::OS::Exists(listFolder)) {
        TabrixFailure::Note("job-list folder", listFolder.empty() ? list : listFolder,
                            listFolder.empty() ? std::string("no job-list file named") : TabrixFailure::ErrnoText(ENOENT));
        return 9;
    }
    // The list is written into a private file beside it and put in place when complete: a
    // listing that fails part-way keeps the old list. It never replaces a file of the jobs.
    BSS::OS::ReplacementFileC out;
    const std::string native = BSS::OS::NativePath(list);
    const std::vector<std::string> entries = TabrixInputs::FolderEntries(JobFolder(jobFolder));
    if (const std::string read = TabrixInputs::SameFileAmong(native, entries); !read.empty()) {
        TabrixFailure::Note("job-list file", native,
                            "is the file " + read + " of the job folder: refused, nothing was written");
        return 3;
    }
    if (RefusedAsStoreName("job-list file", native, JobFolder(jobFolder))) return 3;
    if (!out.begin(native)) {
        TabrixFailure::Note("job-list file", native, "cannot be created: " + TabrixFailure::ErrnoText(errno));
        return 3;
    }

    ODM::DbConnectionC connection;
    try {
        connection.selectStorage(kStorageName);
        connection.connect(JobFolder(jobFolder).c_str());
    } catch (const ODM::DbErrorC&) {
        // As the listing finds: a folder the store cannot connect to lists no job.
    }
    int32_t result = 0;
    std::vector<std::string> listedNames;
    try {
        ODM::DbDatabaseInfoC info;
        bool more = connection.getFirstDatabaseInfo(info, false);
        if (!more) result = 16;
        for (; more; more = connection.getNextDatabaseInfo(info)) {
            listedNames.push_back(info.getName() ? info.getName() : "");
            if (info.getJobType() != 0 || info.getJobSubType() != 0) continue;
            std::string geoid, lgrm;
            // A job whose files the system refuses keeps its line, without the model files
            // that could not be read, and is named with the cause.
            const std::string databaseName = info.getName() ? info.getName() : "";
            const auto refused = TabrixInputs::FirstUnreadableFileOfJob(entries, databaseName);
            std::string why;
            if (!refused.cause.empty()) {
                why = "a file cannot be read: " + refused.path + ": " + refused.cause;
            } else if (readModelFileNames(geoid, lgrm, databaseName.c_str(), jobFolder, &why) != 0) {
                // A job that does not open (a writer has it, a damaged table) keeps its line
                // too, and is named with the cause, as a refused file is.
                geoid.clear();
                lgrm.clear();
                why = "the job does not open: " + (why.empty() ? std::string("failed") : why);
            }
            if (!why.empty()) {
                ++m_jobsNotRead;
                TabrixFailure::Report("job list", "job " + databaseName, "listed without its geoid and LGRM files, " + why);
            }
            const std::string line = jobListLine(info, geoid, lgrm);
            if (!out.write(line.data(), line.size())) {
                TabrixFailure::Note("job-list file", native, "cannot be written: " + TabrixFailure::ErrnoText(errno));
                result = 1;
                break;
            }
        }
    } catch (const ODM::DbErrorC& e) {
        NoteFolderFailure(JobFolder(jobFolder), e, "database");
        result = 1;
    } catch (const CVT::ErrorC& e) {
        TabrixFailure::Note("coordinate system", JobFolder(jobFolder), e.what());
        result = 1;
    }
    // An empty folder leaves an empty list (16); a failure leaves the old one.
    if (result == 1) return 1;
    // The list keeps its lines; each job it could not read is named on standard error.
    for (const TabrixInputs::UnlistedT& u : TabrixInputs::UnlistedEntryFiles(entries, listedNames)) {
        ++m_jobsNotRead;
        TabrixFailure::Report("job list", u.path,
                              u.cause.rfind("not listed", 0) == 0 ? u.cause : "not listed: " + u.cause);
    }
    if (!out.close() || !out.commit()) {
        TabrixFailure::Note("job-list file", native, "cannot be written: " + TabrixFailure::ErrnoText(errno));
        return 1;
    }
    if (result == 16) TabrixFailure::Note("job folder", JobFolder(jobFolder), "the folder holds no job");
    return result;
}

int32_t TabrixPC::checkGeoidModel(const char* geoidLocation) {
    return TBX::checkGeoidModel(m_coordSys, geoidLocation, m_useDefaults);
}

int32_t TabrixPC::checkLgrmModel(const char* lgrmLocation) {
    return TBX::checkLgrmModel(m_coordSys, lgrmLocation, m_useDefaults);
}

void TabrixPC::setDefaultTransformationSet() { TBX::setDefaultTransformationSet(m_coordSys); }
