/*
 * Runs a whole batch of conversions from a job list and keeps a log of what failed. Constructing
 * the object opens the log; convertAllJobs then settles the format files and the sorting and
 * filter pairs, reads the list line by line and hands each combination to convertAndLog.
 * parseJobListLine leaves the current job in members that convertAndLog reads, so a line must be
 * parsed before its runs start. The job list must already lie in the output folder. m_failed
 * gathers failures until the destructor decides how the log ends, and a null m_log means the batch
 * runs without one.
 */
#include "TabrixPC_Dev.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "TBX_CoordSys.h"
#include "TabrixPC_Failure.h"
#include "TabrixPC_Inputs.h"
#include "TabrixPC_Options.h"
#include "TabrixPC_Texts.h"

namespace {

const std::string kDashes(95, '-');

// Folds only A to Z, so the result does not depend on the locale: "List.FRT" passes,
// "List.frt.bak" does not.
bool EndsWithFrt(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return tail == ".frt";
}

// The name after the last separator, without its last four characters.
std::string FormatBase(const std::string& path) {
    // Both separators count, because collected paths are joined with "\" while a path given by the
    // caller may use "/". "P\Formats\List.frt" gives "List"; the four characters are cut without
    // looking at them, and a shorter name gives an empty base.
    const size_t sep = path.find_last_of("\\/");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

// The text between the quotes of a job-list field, or false when the field has none.
bool Unquote(std::string_view field, std::string& out) {
    // The length test keeps a lone quote from serving as both the opening and the closing one; two
    // quotes with nothing between them are a valid empty text.
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
    out.assign(field.substr(1, field.size() - 2));
    return true;
}

// The file of the store that the log's name leads to (a link of its name to a table, a
// store's name in a job folder or the runtime folder), or empty.
std::string StoreFileOfLog(const std::string& log, const std::string& jobFolder) {
    const std::string jobs = BSS::OS::NativePath(jobFolder);
    std::string refused = TabrixInputs::SameFileAmong(log, TabrixInputs::FolderEntries(jobs));
    if (refused.empty()) refused = TabrixInputs::StoreName(log, jobs).path;
    return refused;
}

}  // namespace

TabrixPCDev::TabrixPCDev(std::string outputFolder, std::string projectFolder)
    : m_projectFolder(std::move(projectFolder)), m_outputFolder(std::move(outputFolder)) {
    m_jobFolder = m_projectFolder + TabrixTexts::kJobFolder;
    // The log never replaces a file a job or the store reads (a link of its name to a
    // table, a store's name in a job folder or the runtime folder): it is not written.
    const std::string log = logFile();
    // Tested before the fopen below, since mode "wb" empties whatever file the name leads to.
    // After a refusal m_log stays null, and the later writers test for that.
    if (const std::string refused = StoreFileOfLog(log, m_jobFolder); !refused.empty()) {
        m_logRefused = true;
        TabrixFailure::Report("batch log", log,
                              "leads to " + refused + ", a file of the store: refused, nothing was written");
        return;
    }
    // Binary mode, so the CR LF pairs written by hand reach the file unchanged.
    m_log = std::fopen(log.c_str(), "wb");
    if (!m_log) {
        // The cause is taken at once, before another call can change errno.
        m_logOpenError = TabrixFailure::ErrnoText(errno);
        TabrixFailure::Report("batch log", log, "cannot be opened: " + m_logOpenError);
    }
}

std::string TabrixPCDev::LogFileIn(const std::string& outputFolder) {
    return BSS::OS::NativePath(outputFolder + "\\TabrixPC_overview.log");
}

std::string TabrixPCDev::logFile() const { return LogFileIn(m_outputFolder); }

std::string TabrixPCDev::LogOpenProblem(const std::string& outputFolder, const std::string& projectFolder) {
    const std::string log = LogFileIn(outputFolder);
    if (!BSS::OS::IsDirectory(BSS::OS::NativePath(outputFolder))) return {};
    // An empty answer here means only that there is no open error to tell; the constructor makes
    // the same test again and reports the refusal.
    if (!StoreFileOfLog(log, projectFolder + TabrixTexts::kJobFolder).empty()) return {};
    // Opened as the batch opens it, but not emptied: an old log stays as it was until the
    // batch begins. A pipe without a reader is refused, not waited for.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    // With O_NONBLOCK, opening a pipe that has no reader fails at once with ENXIO instead of
    // blocking, and so ends up here.
    if (fd < 0) return TabrixFailure::ErrnoText(errno);
    ::close(fd);
    return {};
}

void TabrixPCDev::logJobsNotRead(int32_t count) {
    // Set before the log is tested, so the failure is remembered even when there is no log to
    // write to.
    m_failed = true;
    if (!m_log) return;
    const std::string block = kDashes + "\r\n" + "Joblist:         " + std::to_string(count) +
                              (count == 1 ? " job" : " jobs") + " could not be read (see standard error)\r\n" +
                              kDashes + "\r\n";
    std::fwrite(block.data(), 1, block.size(), m_log);
    std::fflush(m_log);
}

TabrixPCDev::~TabrixPCDev() {
    if (!m_log) return;
    // Blocks are written only after m_failed is set, so this sentence, when written, is the whole
    // content of the log.
    if (!m_failed) std::fputs("No Error occured!", m_log);
    std::fclose(m_log);
}

void TabrixPCDev::collectFormatFiles() {
    const std::string folder = m_projectFolder + TabrixTexts::kFormatFolder;
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overload turns a folder that cannot be opened into an empty listing instead
    // of an exception; the batch then has no format files and makes no runs.
    for (const auto& e : std::filesystem::directory_iterator(BSS::OS::ResolveExisting(folder), ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && EndsWithFrt(name)) names.push_back(name);
    }
    // A directory listing has no order of its own.
    std::sort(names.begin(), names.end());
    // Appends without clearing, and keeps the folder as the project spells it rather than the
    // resolved path used for the listing.
    for (const std::string& n : names) m_formatFiles.push_back(folder + "\\" + n);
}

int32_t TabrixPCDev::parseJobListLine(const std::string& line) {
    // Seven quoted fields, each ended by ";".
    std::vector<std::string> fields;
    // The fields are gathered locally first, so a rejected line leaves the members of the previous
    // job as they were. Text after the seventh ";" is ignored. For example,
    // "J1";"01/02/2020";"";"";"g.bin";"";"D1"; gives job J1, a geoid path ending in \g.bin and an
    // empty LGRM path.
    size_t begin = 0;
    while (fields.size() < 7) {
        const size_t semi = line.find(';', begin);
        if (semi == std::string::npos) return 1;
        std::string text;
        if (!Unquote(std::string_view(line).substr(begin, semi - begin), text)) return 1;
        fields.push_back(std::move(text));
        begin = semi + 1;
    }
    m_jobName = fields[0];
    // The first bad name in the order job, geoid, LGRM decides the code: with both model names bad
    // it is 11, not 12. The path of a bad name is still built below, but convertAndLog looks at
    // m_badName before it touches any path.
    m_badName = 0;
    m_geoidFile.clear();
    m_lgrmFile.clear();
    if (!TBX::isPlainFieldFileName(m_jobName)) m_badName = 8;
    if (!fields[4].empty()) {
        if (!TBX::isPlainFieldFileName(fields[4]) && m_badName == 0) m_badName = 11;
        m_geoidFile = m_projectFolder + TabrixTexts::kGeoidFolder + "\\" + fields[4];
    }
    if (!fields[5].empty()) {
        if (!TBX::isPlainFieldFileName(fields[5]) && m_badName == 0) m_badName = 12;
        m_lgrmFile = m_projectFolder + TabrixTexts::kLgrmFolder + "\\" + fields[5];
    }
    return 0;
}

int32_t TabrixPCDev::convertAllJobs(const char* formatFile, int16_t sorting,
                                    int16_t highestPointClass, int16_t pointClassFilter,
                                    int16_t setupMeasurements) {
    if (formatFile && formatFile[0])
        m_formatFiles.push_back(formatFile);
    else
        collectFormatFiles();

    // Any value other than 0 or 1 leaves that setting open, and both of its values are run.
    const bool sGiven = sorting == 0 || sorting == 1;
    const bool rGiven = highestPointClass == 0 || highestPointClass == 1;
    // Pairs of sorting and highest point class, run in the order given. Sorting 1 with an open
    // class gives (1,0) and (1,1), that is ID/Main and ID/ALL; with both open there are four runs
    // for each job and format file.
    std::vector<std::pair<int16_t, int16_t>> runs;
    if (sGiven && rGiven)
        runs = {{sorting, highestPointClass}};
    else if (rGiven)
        runs = {{0, highestPointClass}, {1, highestPointClass}};
    else if (sGiven)
        runs = {{sorting, 0}, {sorting, 1}};
    else
        runs = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

    const std::string listFile = BSS::OS::NativePath(m_outputFolder + TabrixTexts::kJobListFile);
    std::ifstream list(listFile, std::ios::binary);
    std::string line;
    int32_t failed = 0;
    if (!list) {
        TabrixFailure::Report("batch", listFile, "the job list cannot be read back: " + TabrixFailure::ErrnoText(errno));
        // An unreadable list counts as one failure, so the caller does not get 0 for a batch that
        // converted nothing.
        ++failed;
    }
    // Whole lines; a last line without a line break is not processed.
    while (list && std::getline(list, line) && !list.eof()) {
        // getline removes only the LF; the CR of the list's line ends has to go as well.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (parseJobListLine(line) != 0) continue;
        // Two format files and two pairs make four runs per job. The comparison is evaluated
        // before the addition, so each failed run adds one, whatever its exit code.
        for (const std::string& format : m_formatFiles)
            for (const auto& [s, r] : runs)
                failed += convertAndLog(format, s, r, pointClassFilter, setupMeasurements) != 0;
    }
    // Emptied so that a second call on the same object does not repeat the format files of this
    // one.
    m_formatFiles.clear();
    return failed;
}

int32_t TabrixPCDev::convertAndLog(const std::string& formatFile, int16_t sorting,
                                   int16_t highestPointClass, int16_t pointClassFilter,
                                   int16_t setupMeasurements) {
    const std::string filter = highestPointClass == 1 ? "ALL" : "Main";
    const std::string sort = sorting == 1 ? "ID" : "Time";
    const std::string setup = setupMeasurements == 1 ? "SUOnly" : "SUAll";
    const std::string base = FormatBase(formatFile);
    // Filter, sorting and setup are part of the name, so the runs of one job and format file do
    // not replace each other's output: J1_List_ALL_ID_SUOnly.txt lies beside
    // J1_List_Main_ID_SUOnly.txt.
    const std::string output = m_outputFolder + "\\" + m_jobName + "_" + base + "_" + filter +
                               "_" + sort + "_" + setup + ".txt";
    printText("\nConvert Job: " + m_jobName + "\n Formatfile: " + base + "\n     Filter: " +
              filter + "\n    Sorting: " + sort + "\n  SetupMeas: " + setup + "\n");

    int32_t result = 0;
    // Without this, a run that notes no cause would be reported with the cause of an earlier one.
    TabrixFailure::Clear();
    // The order matters: a bad name ends the run before its path is looked up on disk. An empty
    // model path means the job names no such file and skips the existence test.
    if (m_badName != 0) {
        result = m_badName;
        TabrixFailure::Note("job list", m_jobName, "a name of the job's line would leave its folder");
    } else if (!m_geoidFile.empty() && !BSS::OS::Exists(m_geoidFile)) {
        result = 11;
        TabrixFailure::Note("geoid file", m_geoidFile, TabrixFailure::ErrnoText(ENOENT));
    } else if (!m_lgrmFile.empty() && !BSS::OS::Exists(m_lgrmFile)) {
        result = 12;
        TabrixFailure::Note("LGRM file", m_lgrmFile, TabrixFailure::ErrnoText(ENOENT));
    } else {
        // The 0 before the last argument is the append flag: each run writes its output anew.
        result = convertJob(m_jobName.c_str(), formatFile.c_str(), output.c_str(),
                            m_jobFolder.c_str(), m_geoidFile.c_str(), m_lgrmFile.c_str(), sorting,
                            highestPointClass, pointClassFilter, 0, setupMeasurements);
    }
    printText(exitCodeText(result) + "\n");
    if (result == 0) return 0;
    m_failed = true;
    // The run's cause, with the run it belongs to, while the batch goes on.
    const TabrixFailure::NoteT& note = TabrixFailure::Last();
    TabrixFailure::Report("batch run", m_jobName + " with " + base + " (" + filter + ", " + sort + ", " + setup + ")",
                          "exit code " + std::to_string(result) +
                              (note.what.empty() ? std::string() : "; " + TabrixFailure::Describe(note)));
    // Without a log the failure has still been reported above, and its code still reaches the
    // count.
    if (!m_log) return result;
    const std::string block = kDashes + "\r\n" + "Jobname:         " + m_jobName + "\r\n" +
                              "Formatfile:      " + formatFile + "\r\n" + "Outfilename:     " +
                              output + "\r\n" + "JOXFolder:       " + m_jobFolder + "\r\n" +
                              "Geoidfile:       " + m_geoidFile + "\r\n" + "LGRMFile:        " +
                              m_lgrmFile + "\r\n" + "SortCrit:        " + sort + "\r\n" +
                              "PointMainFilter: " + filter + "\r\n" + "SetupMeas:       " + setup +
                              "\r\n" + exitCodeText(result) + "\r\n" + kDashes + "\r\n";
    std::fwrite(block.data(), 1, block.size(), m_log);
    // Flushed after each block, so the failures so far can be read while the batch runs and stay
    // in the file if the process ends early.
    std::fflush(m_log);
    return result;
}
