/*
 * Supplies the values printed around an application's lines: date, version, output file name,
 * instrument, job and named results. The header's fill clears its flags, then runs
 * fillSetupHeaderValues for what the headers share and fillNamedResults for the keys tied to its
 * own id, looked up in a constexpr table. The footer's fill takes a shorter path, with job and
 * date only. References are tested for null before use, and what depends on a null one is left
 * out.
 */
#include "TBX_ApplicationHeaders.h"

#include <cstring>
#include <string>

#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "TBX_ApplicationBasis.h"
#include "TBX_Driver.h"

namespace TBX {
namespace {

using R = ResultReaderT;

// The named results each header id reads; `endsOnError`: a value of another kind ends the
// reading of the id's keys, else it skips only that key.
struct HeaderKeysT {
    uint32_t headerId;
    ResultSourceT source;
    bool endsOnError;
    std::span<const KeyReadRowT> rows;
};

constexpr KeyReadRowT k1110[] = {{"_Method", R::ByteText, 1241}};
constexpr KeyReadRowT k1800[] = {{"Traverse Id", R::ByteText, 79},
                                 {"Description", R::ByteText, 80},
                                 {"Operator", R::ByteText, 772},
                                 {"Status", R::ByteText, 2091}};
constexpr KeyReadRowT k1008[] = {{"_Task", R::Text, 1241}};
constexpr KeyReadRowT k1700[] = {{"_DTM_JobName", R::Text, 1468},
                                 {"_ProjectName", R::Text, 1466},
                                 {"_RoadJobName", R::Text, 1467},
                                 {"_RailJobName", R::Text, 1968}};
constexpr KeyReadRowT k1900[] = {{"_TaskName", R::ByteText, 1241},
                                 {"_StationX", R::Double, 1539},
                                 {"_StationY", R::Double, 1540},
                                 {"_StationZ", R::Double, 1541}};
constexpr KeyReadRowT k1916[] = {{"_S_V_SurfaceName", R::Text, 1851}};
// A table that checkKeyRows does not accept stops the build here; a new key table has to be added
// to this condition by hand.
static_assert(checkKeyRows(k1110) == 0 && checkKeyRows(k1800) == 0 && checkKeyRows(k1008) == 0 &&
              checkKeyRows(k1700) == 0 && checkKeyRows(k1900) == 0 && checkKeyRows(k1916) == 0);

// A header id without an entry here, such as 1200, reads no named results. An id needs one entry
// at most, because fillNamedResults stops at the first match.
constexpr HeaderKeysT kHeaderKeys[] = {
    {1110, ResultSourceT::First, true, k1110},  {1800, ResultSourceT::First, true, k1800},
    {1008, ResultSourceT::Second, true, k1008}, {1700, ResultSourceT::First, false, k1700},
    {1900, ResultSourceT::First, false, k1900}, {1916, ResultSourceT::First, true, k1916},
};

// The key reader of the headers: ApplicationBasisC's applier on a scratch block.
class KeyReaderC : public ApplicationBasisC {};

// The job of the database; a database without its job entry leaves the job variables out.
void fillJob(BasisDataC& block, ODM::DbDatabaseC* database) {
    if (!database) return;
    const ODM::DbJobRefC job = database->getJob();
    if (!job.is_null() && job.isResolvable()) block.fillJobHeader(job);
}

// strncpy writes no terminator when the text has 17 characters or more, so the last byte is set by
// hand and at most 16 characters remain. Null becomes "".
void copyText17(char* out, const char* text) {
    std::strncpy(out, text ? text : "", 17);
    out[16] = 0;
}

}  // namespace

void splitPath(const char* path, char* drive, char* directory, char* fileName, char* extension) {
    // Clearing comes before the checks, so each early return below leaves "" in every buffer that
    // was given.
    for (char* out : {drive, directory, fileName, extension})
        if (out) out[0] = 0;
    if (!path || !drive || !directory || !fileName || !extension) return;
    const size_t length = std::strlen(path);
    // The longest accepted path has 774 characters, which with its terminator just fills work.
    if (length == 0 || length >= kMaxSplitPath) return;
    char work[kMaxSplitPath];
    std::memcpy(work, path, length + 1);

    if (char* dot = std::strrchr(work, '.')) {
        // Each part is copied out before work is cut at that place. "C:\Data\out.txt" gives ".txt"
        // here, then cut = 8 gives "out", and the remaining "C:\Data\" splits into "C:" and
        // "\Data\".
        std::strcpy(extension, dot);
        *dot = 0;
    }
    // Becomes the index just past the last separator; it stays 0 when there is none, and the whole
    // rest is then the file name.
    size_t cut = 0;
    for (size_t i = std::strlen(work); i > 0; --i) {
        const char c = work[i - 1];
        if (c == '\\' || c == '/' || c == ':') {
            cut = i;
            break;
        }
    }
    std::strcpy(fileName, work + cut);
    work[cut] = 0;
    if (char* colon = std::strchr(work, ':')) {
        // The directory must be copied first, since the next line ends the string right after the
        // colon.
        std::strcpy(directory, colon + 1);
        colon[1] = 0;
        std::strcpy(drive, work);
    } else {
        std::strcpy(directory, work);
    }
}

void fillSetupHeaderValues(BasisDataC& block, const ODM::DbApplicationRefC& application,
                           ODM::DbDatabaseC* database) {
    if (application.is_null()) return;
    const ODM::DbApplicationC* a = application.operator->();
    // The version stays in the value record for the lines: some blocks compare it whatever
    // its validity byte says.
    const ApplicationVersionC version(a->getVersion());
    // The minor number counts as hundredths: major 3 with minor 5 gives 3.05, and minor 50 gives
    // 3.5.
    block.put<1226>(static_cast<double>(version.getMajor()) + static_cast<double>(version.getMinor()) / 100.0);
    block.putText<1225>(std::u16string_view(a->getApplId()));

    // The output file's name and extension ("" and valid without an output file).
    char drive[kMaxSplitPath], directory[kMaxSplitPath], name[kMaxSplitPath], extension[kMaxSplitPath];
    const DriverC* driver = DriverC::instance();
    splitPath(driver ? driver->getOutputFileName() : nullptr, drive, directory, name, extension);
    // Cut to the variable's 239 characters.
    block.putText<1224>(std::string_view(std::string(name) + extension));

    const ODM::DbOTSInstrumentSetupRefC setup = a->getOTSInstrumentSetup();
    if (!setup.is_null()) {
        block.put<88>(static_cast<double>(setup->getSetupData().GetInstrumentHeight()));
        const ODM::DbTechnicalPointRefC station = setup->getStationPoint();
        if (!station.is_null()) block.fillReferencePoint(station);
    }
    const ODM::DbInstrumentInfoRefC info = a->getInstrumentInfo();
    if (!info.is_null()) {
        const SDI::InstrumentInfoDataC data = info->getInstrumentInfoData();
        char text[17];
        copyText17(text, data.GetNarrowString3());
        block.putText<214>(std::string_view(text));
        copyText17(text, data.GetNarrowString1());
        block.putText<213>(std::string_view(text));
    }
    fillJob(block, database);
}

int32_t ApplicationHeaderC::fill(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database) {
    // The same header object is filled again for later applications, so flags from the one before
    // must go first.
    clearFlags();
    fillHeaderData(application, database);
    return 0;
}

void ApplicationHeaderC::fillHeaderData(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database) {
    if (application.is_null()) return;
    const ODM::DbApplicationC* a = application.operator->();
    m_time = a->getDoubleAttr();
    fillRecordDate(m_time);

    fillSetupHeaderValues(*this, application, database);
    fillNamedResults(application);
}

void ApplicationHeaderC::fillNamedResults(const ODM::DbApplicationRefC& application) {
    for (const HeaderKeysT& keys : kHeaderKeys) {
        if (keys.headerId != m_blockId) continue;
        ODM::DbGenericResultC* result = ApplicationBasisC::resultOf(application, keys.source);
        if (!result) return;
        KeyReaderC reader;
        for (const KeyReadRowT& row : keys.rows) {
            // Rows are read in table order. For 1800, a "Description" of another kind keeps
            // "Traverse Id" but leaves "Operator" and "Status" unread; 1700 would go on to its
            // next key.
            if (keys.endsOnError && ApplicationBasisC::probeKey(result, row) == KeyStateT::OtherKind) return;
            reader.applyKeyRow(row, result);
        }
        return;
    }
}

int32_t ApplicationFooterC::fill(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database) {
    // The job comes before the null test, so a footer gets it even without an application, whereas
    // the header then fills nothing. The stored time keeps its former value in that case.
    fillJob(*this, database);
    if (application.is_null()) return 0;
    m_time = application->getDoubleAttr();
    fillRecordDate(m_time);
    return 0;
}

}  // namespace TBX
