/*
 * Turns a database's job into output lines laid out by a format file, and serves the print engine
 * the values for those lines. A run reads the format first, because the format's blocks decide
 * which record and application switches are set before each walk starts. Every record then goes
 * through writeBlock, which keeps one group footer back until it is known that the group has
 * ended. Previous type, held footer and held text carry over from record to record, so calls must
 * follow walk order. Values come back through getVariableValue, where unit conversion happens.
 */
#include "TBX_Driver.h"

#include <bitset>
#include <cstring>
#include <numbers>
#include <vector>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "TBX_ApplicationIterator.h"
#include "TBX_Controller.h"
#include "TBX_RecordIterator.h"
#include "UTL_UnitConfig.h"
#include "UnitConv.h"

namespace TBX {
namespace {

DriverC* g_driver = nullptr;

// Shared by open, writeLine and close, so all three report alike: answer 1 becomes 0, 2 becomes 6,
// and any other answer, 0 included, becomes 1.
int32_t WriteAnswer(int32_t answer) { return answer == 1 ? 0 : (answer == 2 ? 6 : 1); }

// The print engine's answers that say it could not format the block at all (not a missing
// value, nor a request the value source does not serve): the run fails on them.
bool EngineFault(int32_t formatted) {
    return formatted == 12 || formatted == 13 || formatted == 19 || formatted == 100;
}

// The three types of a family count as one group in groupRule: going from 37 to 142 opens nothing,
// going from 37 to 72 does. Type 75 is in neither family and gets its own treatment in writeBlock.
bool InLineFamily(uint32_t t) { return t == 37 || t == 142 || t == 143; }
bool InAreaFamily(uint32_t t) { return t == 72 || t == 144 || t == 145; }

// Record block ids and the switch each turns on (role-7 blocks count).
struct RecordSwitchRowT {
    // Both ends belong to the range, and one block found anywhere in it turns the switch on.
    uint32_t first;
    uint32_t last;
    void (RecordWalkC::*enable)(uint8_t);
};
// A record type without a row here never has its switch set by the driver, whatever blocks the
// format holds. The row 121 to 133 shares one switch among thirteen ids.
constexpr RecordSwitchRowT kRecordSwitches[] = {
    {11, 11, &RecordWalkC::enableRecord11},     {74, 74, &RecordWalkC::enableRecord74},
    {78, 78, &RecordWalkC::enableRecord78},     {14, 14, &RecordWalkC::enableRecord14},
    {140, 140, &RecordWalkC::enableRecord140},  {141, 141, &RecordWalkC::enableRecord141},
    {34, 34, &RecordWalkC::enableRecord34},     {35, 35, &RecordWalkC::enableRecord35},
    {75, 75, &RecordWalkC::enableRecord75},     {72, 72, &RecordWalkC::enableRecord72},
    {144, 144, &RecordWalkC::enableRecord144},  {145, 145, &RecordWalkC::enableRecord145},
    {37, 37, &RecordWalkC::enableRecord37},     {142, 142, &RecordWalkC::enableRecord142},
    {143, 143, &RecordWalkC::enableRecord143},  {71, 71, &RecordWalkC::enableRecord71},
    {70, 70, &RecordWalkC::enableRecord70},     {161, 161, &RecordWalkC::enableRecord161},
    {162, 162, &RecordWalkC::enableRecord162},  {163, 163, &RecordWalkC::enableRecord163},
    {121, 133, &RecordWalkC::enableRecords121To133},
    {134, 134, &RecordWalkC::enableRecord134},
};

// Areas and volumes: converted by their own rows for requests of a double.
bool IsAreaVariable(uint32_t n) {
    // These numbers are tested before the item's unit category, so an area listed here is never
    // treated as a length or an angle, even if its item says so.
    return n == 600 || n == 1835 || n == 1836 || n == 1868 || n == 1871 || n == 1872 ||
           (n >= 1962 && n <= 1966);
}
bool IsVolumeVariable(uint32_t n) { return n == 1862 || n == 1869 || n == 1870; }

using ConvertT = double (*)(double);
double Same(double v) { return v; }
double Kilometres(double v) { return v * 0.001; }

// The job's area unit (0 .. 5) and volume unit (0 .. 3) as conversions; null: not converted.
constexpr ConvertT kAreaByJobUnit[] = {Same, UTL::SqMetreToAcre, UTL::SqMetreToUsAcre,
                                       UTL::SqMetreToHectare, UTL::SqMetreToSqFoot,
                                       UTL::SqMetreToUsSqFoot};
// The job's volume unit is the index, so the order of the entries is fixed: unit 3 takes the
// fourth entry, cubic yards. ByUnitCode checks the index against the table's size first.
constexpr ConvertT kVolumeByJobUnit[] = {Same, UTL::CubicMetreToCubicFoot,
                                         UTL::CubicMetreToUsCubicFoot,
                                         UTL::CubicMetreToUsCubicYard};

// Areas and volumes by unit code: 0 and 20 unchanged, 21 and 22 feet, 1 the job's unit.
ConvertT ByUnitCode(uint32_t code, ConvertT foot, ConvertT usFoot,
                    std::span<const ConvertT> byJob, uint32_t jobUnit) {
    // Codes 21 and 22 ignore the job's setting; only code 1 looks into the table. With the four
    // volume entries, job unit 3 finds a conversion while 4 gives null, which leaves the value
    // unconverted.
    switch (code) {
        case 0:
        case 20: return Same;
        case 21: return foot;
        case 22: return usFoot;
        case 1: return jobUnit < byJob.size() ? byJob[jobUnit] : nullptr;
        default: return nullptr;
    }
}

// Takes radians. Code 1 is first replaced by the explicit code of the job's angle unit, so both
// ways share the second switch. A right angle, pi/2, becomes 100 with code 11, 90 with 13 and 1600
// with 14. A job unit outside 0 to 3 falls back to code 10, plain radians.
ConvertT AngleConversion(uint32_t code) {
    if (code == 1) {
        switch (UTL::UnitConfigC::Instance().GetAngleUnit()) {
            case 0: code = 11; break;
            case 1: code = 12; break;
            case 2: code = 13; break;
            case 3: code = 14; break;
            default: code = 10; break;
        }
    }
    switch (code) {
        case 0:
        case 10: return Same;
        case 11: return [](double v) { return v * 200.0 / std::numbers::pi; };
        case 12: return [](double v) { return UTL::RadToPackedDMS(v, -1); };
        case 13: return [](double v) { return v * 180.0 / std::numbers::pi; };
        case 14: return [](double v) { return v * 3200.0 / std::numbers::pi; };
        default: return nullptr;
    }
}

// Takes metres. With code 1 the job's distance unit decides: units 1 and 2 share one foot
// conversion, 3 and 4 the other, and 5 turns 1500 into 1.5. An unlisted job unit keeps metres,
// whereas an unlisted code gives null and so counts as not converted.
ConvertT LengthConversion(uint32_t code) {
    switch (code) {
        case 0:
        case 20: return Same;
        case 21: return UTL::MetreToFoot;
        case 22: return UTL::MetreToUsFoot;
        case 1:
            switch (UTL::UnitConfigC::Instance().GetDistanceUnit()) {
                case 1:
                case 2: return UTL::MetreToFoot;
                case 3:
                case 4: return UTL::MetreToUsFoot;
                case 5: return Kilometres;
                case 6: return UTL::MetreToUsMile;
                default: return Same;
            }
        default: return nullptr;
    }
}

}  // namespace

// The walks and the job block start with the standard ones; setRecordWalk, setApplicationWalk and
// setJobFill can replace them before a run.
DriverC::DriverC()
    : m_base(std::make_unique<BasisDataC>()),
      m_jobBlock(std::make_unique<JobDataC>()),
      m_records(std::make_unique<PFIteratorC>()),
      m_applications(std::make_unique<APIteratorC>()) {}

DriverC::~DriverC() = default;

DriverC* DriverC::instance() { return g_driver; }

DriverC* DriverC::acquire() {
    if (!g_driver) g_driver = new DriverC;
    return g_driver;
}

// The pointer is cleared before the delete, so that instance() called while the driver is being
// torn down returns null and not a half-destroyed object. Calling this without a driver does
// nothing.
void DriverC::destroyInstance() {
    DriverC* d = g_driver;
    g_driver = nullptr;
    delete d;
}

namespace {
// The buffer is zeroed in full and at most 239 of its 240 bytes are copied, so the name ends in a
// zero even when it is cut. A null name leaves an empty string.
void CopyName(char (&to)[DriverC::kMaxFileName + 1], const char* name) {
    std::memset(to, 0, sizeof to);
    if (name) std::strncpy(to, name, DriverC::kMaxFileName);
}
}  // namespace

void DriverC::setFormatFileName(const char* name) { CopyName(m_formatFileName, name); }
void DriverC::setOutputFileName(const char* name) { CopyName(m_outputFileName, name); }

int32_t DriverC::setValueCallback(TabrixValueCallbackT callback) {
    // The callback belongs to the engine class, not to this driver's m_engine, so registering
    // another one replaces it for every engine.
    CTabrixImpl::setValueCallback(callback);
    return 0;
}

int32_t DriverC::readFormatFile(const char* name) { return ReadFormatFile(m_reader, name); }

// Gives only the type's part of the decision: even when this says false, writeBlock can still open
// a group for a part break or an image state of 2.
bool DriverC::groupRule(uint32_t previousType, uint32_t type) {
    if (previousType == type) return false;
    if (InLineFamily(previousType) && InLineFamily(type)) return false;
    if (InAreaFamily(previousType) && InAreaFamily(type)) return false;
    return true;
}

// For ids from 1000 up, kind and role are those writeApplicationBlock searches with, so a switch
// is turned on for blocks that can really be printed.
bool DriverC::hasBlock(uint32_t id) {
    CFormatBlockKey key;
    key.kind = id < 1000 ? 1 : 3;
    key.role = 1;
    key.id = id;
    key.number = 0;
    CFormatBlock* block = nullptr;
    return m_format.findBlock(block, key, -1) == 1 && block;
}

int32_t DriverC::emit(const char16_t* text) {
    if (!m_device) {
        BSS::ERR::Assert("false", 0, 0, "TBX_Driver", __LINE__);
        return 1;
    }
    const int32_t result = WriteAnswer(m_device->writeLine(text));
    // Only the first failure of a run is recorded; a later one must not hide where the trouble
    // began.
    if (result != 0 && m_failure.step == RunFailureT::kNone) m_failure.step = RunFailureT::kWrite;
    return result;
}

// A null block counts as nothing to print and gives 0. Unlike the record and application lines,
// answer 3 is not written here, so headers and footers need exactly 1.
int32_t DriverC::printBlock(CFormatBlock* block, char16_t* line) {
    if (!block) return 0;
    const int32_t formatted = m_engine.formatLine(block, line, 1);
    if (EngineFault(formatted)) return 1;
    return formatted == 1 ? emit(line) : 0;
}

// A step already recorded by emit or by the opening of the device is kept. Otherwise the result
// decides: 8 means the database, and what remains can only come from the engine. The answer to
// this close is ignored, since the run has failed already.
int32_t DriverC::fail(int32_t result) {
    if (m_failure.step == RunFailureT::kNone)
        m_failure.step = result == 8 ? RunFailureT::kDatabase : RunFailureT::kEngine;
    if (m_device) m_device->close();
    return result;
}

// Each switch is set to 1 or 0, so one left on by an earlier run with another format is turned off
// again. Must come before the walk's start. For the row 121 to 133, a format with only block 127
// ends the search at 127 and gives 1.
void DriverC::setRecordSwitches() {
    for (const RecordSwitchRowT& row : kRecordSwitches) {
        bool found = false;
        for (uint32_t id = row.first; id <= row.last && !found; ++id) {
            CFormatBlockKey key;
            key.id = id;
            CFormatBlock* block = nullptr;
            found = m_format.findBlock(block, key, -1) == 1 && block;
        }
        ((*m_records).*row.enable)(found ? 1 : 0);
    }
}

void DriverC::setApplicationSwitches() {
    // Each application id is looked up once, although several rows share ids.
    constexpr size_t kIds = kLastApplicationId - kFirstApplicationId + 1;
    // Both sets are indexed by id minus kFirstApplicationId, so every id in kApplicationRows must
    // lie between the first and last application id; an id outside would index past the sets.
    std::bitset<kIds> looked;
    std::bitset<kIds> found;
    for (const ApplicationRowT& row : kApplicationRows) {
        bool on = false;
        for (const IdRangeT& range : row.ids) {
            for (uint32_t id = range.first; id <= range.last; ++id) {
                const size_t i = id - kFirstApplicationId;
                if (!looked[i]) {
                    looked[i] = true;
                    found[i] = hasBlock(id);
                }
                on = on || found[i];
            }
        }
        if (on) m_applications->enable(row.sw);
    }
}

int32_t DriverC::run(ODM::DbDatabaseC* database, uint32_t sortMode, BasisOutputC* device) {
    // 1. Run state and the blocks' job context.
    m_heldFooter = nullptr;
    // A run that fails inside writeBlock can return with a footer or its text still held. Without
    // this reset the next run would print that leftover at its first group change.
    m_heldTextState = 0;
    m_heldTextType = 0;
    m_groupBreak = 0;
    m_device = device;
    m_failure = RunFailureT{};
    BasisDataC::resetCounters();
    BasisDataC::setJob(m_set);
    BasisDataC::setDatabase(database);

    // 2. The format.
    m_failure.step = RunFailureT::kFormat;
    // The step is set to kFormat ahead of the work, so each early return with 3 already carries
    // the right reason. These returns bypass fail because the device is not open yet and has
    // nothing to close.
    if (m_format.init() != 1) return 3;
    // A fresh reader drops the refusal and stop position of the previous run, which the getters
    // would otherwise still report.
    m_reader = FormatReaderC{};
    m_reader.setFormat(&m_format);
    m_reader.setInitialised(true);
    m_failure.formatAnswer = readFormatFile(m_formatFileName);
    if (m_failure.formatAnswer != 1) return 3;
    if (m_engine.setHandle(&m_format) != 1) return 3;
    m_failure.step = RunFailureT::kNone;
    // The fills of this run compute only what the format can print; after the run, again
    // every value.
    std::vector<uint16_t> printed;
    for (int32_t i = 0; i < m_format.getBlockCount(); ++i)
        if (const CFormatBlock* b = m_format.getBlockAt(i))
            for (const CFormatItem& item : b->getItems()) printed.push_back(item.variable);
    BasisDataC::setPrintedVariables(&printed);
    // Declared after the vector and therefore destroyed before it: the address handed to
    // BasisDataC is withdrawn while the vector still exists, on every way out of the run.
    const struct PrintedGuardT {
        ~PrintedGuardT() { BasisDataC::setPrintedVariables(nullptr); }
    } printedGuard;

    // 3. The device.
    if (!m_device) {
        BSS::ERR::Assert("false", 0, 0, "TBX_Driver", __LINE__);
        return 1;
    }
    if (const int32_t answer = m_device->open(); answer != 1) {
        // Set before fail, which would otherwise record an engine failure.
        m_failure.step = RunFailureT::kOpen;
        return fail(WriteAnswer(answer));
    }

    char16_t* line = m_line;
    CFormatBlock* block = nullptr;

    // 4. File header.
    if (m_format.findFileHeader(block) == 1)
        if (const int32_t r = printBlock(block, line); r != 0) return fail(r);

    // 5. Job.
    uint32_t previousType = 0;
    // A job fill that was set replaces the standard block entirely and is called even with a null
    // database; the standard block needs a database.
    if (m_jobFill)
        m_jobFill(database);
    else if (database)
        m_jobBlock->fill(*database);
    // The group break of 1 forces the job's group open. If the format has no block 13,
    // previousType stays 0 and the first printed record opens the first group.
    if (const int32_t r = writeBlock(line, previousType, 13, 1, 1, 1, false); r != 0)
        return fail(r);

    // 6. Record walk set-up.
    RecordWalkC& records = *m_records;
    records.setPointFilter(m_pointFilter);
    records.setLineFeatureFilter(m_lineFilter);
    records.setAreaFeatureFilter(m_areaFilter);
    // Filters, switches and limits are all in place before start, which sets the walk off with
    // them.
    setRecordSwitches();
    records.setSetupOnly(m_setupOnly);
    records.setStopMonitor(m_stopMonitor);
    // The limit is read by the start only: handed over before it, so that the holder's
    // limit (none in a conversion) holds instead of the iterator's 125,000.
    records.setVertexLimit(ControllerC::getDeviceHolder()->getVertexLimit());
    records.start(database, sortMode);

    // 7. Record loop.
    uint32_t type = 0;
    while (records.isValid()) {
        type = records.getRecordType();
        // Type 0 means that this position has nothing to print; the walk just moves on.
        if (type != 0) {
            const bool feature = InLineFamily(type) || InAreaFamily(type) || type == 75;
            // Only line, area and type 75 records are asked for a part break. For the others it is
            // set to 0, so that a break of an earlier feature cannot split their group.
            m_groupBreak = feature ? records.hasPartBreak() : 0;
            if (const int32_t r = writeBlock(line, previousType, type, records.isFirstVertex(), 1,
                                             m_groupBreak, false);
                r != 0)
                return fail(r);
        }
        records.next();
    }
    type = records.getRecordType();

    // 8. A walk that ended with a database error.
    if (ControllerC::getDeviceHolder()->getDatabaseErrorFlag()) {
        ODM::DbErrorC error;
        records.getLastError(error);
        if (error.getCode() != 0) {
            // The whole failure is replaced, step included, so fail finds kDatabase set and leaves
            // it.
            m_failure = RunFailureT{RunFailureT::kDatabase, 0, error.getCode(), error.getText()};
            return fail(8);
        }
    }

    // 9. Final call: the held group footer and the block of record code 00.
    if (const int32_t r = writeBlock(line, previousType, type, 1, 1, m_groupBreak, true); r != 0)
        return fail(r);

    // 10.
    m_recordCount = records.getPointCount();

    // 11. Application walk set-up.
    ApplicationWalkC& applications = *m_applications;
    applications.setStopMonitor(m_stopMonitor);
    setApplicationSwitches();
    applications.start(database);

    // 12. Application loop.
    bool headerDue = false;
    // headerDue turns true at the first application record and stays so: the application header is
    // printed once, just before that record, and the footer later only if there was one. Without
    // application records neither appears.
    while (applications.isValid()) {
        if (const uint32_t id = applications.getCurrentBlockId(); id != 0) {
            if (!headerDue) {
                headerDue = true;
                if (m_format.findApplicationHeader(block) == 1)
                    if (const int32_t r = printBlock(block, line); r != 0) return fail(r);
            }
            if (const int32_t r = writeApplicationBlock(line, id); r != 0) return fail(r);
        }
        applications.next();
    }

    // 13.
    if (ControllerC::getDeviceHolder()->getDatabaseErrorFlag()) {
        ODM::DbErrorC error;
        error.setCode(0);
        applications.getLastError(error);
        if (error.getCode() != 0) {
            m_failure = RunFailureT{RunFailureT::kDatabase, 0, error.getCode(), error.getText()};
            return fail(8);
        }
    }

    // 14. Application footer and file footer.
    if (headerDue && m_format.findApplicationFooter(block) == 1)
        if (const int32_t r = printBlock(block, line); r != 0) return fail(r);
    if (m_format.findFileFooter(block) == 1)
        if (const int32_t r = printBlock(block, line); r != 0) return fail(r);

    // 15. The close decides too: a tail that cannot be written is a failed run.
    const int32_t closed = WriteAnswer(m_device->close());
    if (closed != 0) m_failure.step = RunFailureT::kWrite;
    return closed;
}

int32_t DriverC::writeBlock(char16_t* line, uint32_t& previousType, uint32_t recordType,
                            int32_t lineFlag, uint8_t role, uint8_t groupBreak, bool final) {
    int32_t result = 0;
    CFormatBlockKey key;
    key.kind = 1;
    key.role = role;
    key.id = recordType;
    CFormatBlock* block = nullptr;

    // A type the format does not print changes nothing: previousType and the held footer stay.
    // With blocks for 11 but none for 74, the sequence 11, 74, 11 remains one group with one
    // header and one footer.
    if (m_format.findBlock(block, key, -1) == 1 && block) {
        // The image group state is asked at most once: asking resets a closed group.
        bool asked = false;
        uint32_t imageState = 0;
        auto imageGroupState = [&]() {
            if (!asked) {
                asked = true;
                imageState = m_records->getImageGroupState(recordType);
            }
            return imageState;
        };

        // 2. Does the record open a group?
        bool opens;
        // A part break wins over the types, so two line features in a row get separate groups.
        // Without it, a type 75 record after a line or area stays in that feature's group, and a
        // record that continues its group opens a new one only for image state 2.
        if (groupBreak) {
            opens = true;
        } else if (groupRule(previousType, recordType)) {
            opens = !(recordType == 75 &&
                      (InLineFamily(previousType) || InAreaFamily(previousType)));
        } else {
            opens = imageGroupState() == 2;
        }

        // 3. Open the group.
        if (opens) {
            bool dropped = false;
            if (m_heldFooter) {
                // The footer of the group now ending is formatted before the new header, using the
                // shared line buffer; it has to be written or copied away before that buffer is
                // used again.
                const int32_t formatted = m_engine.formatLine(m_heldFooter, line, 1);
                if (EngineFault(formatted)) return 1;
                if (imageGroupState() == 1) {
                    // The image belongs to the record before it: its footer waits.
                    if (formatted == 1) {
                        std::memcpy(m_heldText, line, sizeof m_heldText);
                        m_heldTextType = m_heldFooter->getKey().id;
                        m_heldTextState = 1;
                    }
                } else {
                    if (formatted == 1) result = emit(line);
                    // Example: a group of type 11 is interrupted by an image with state 1, so its
                    // footer text is held under id 11. When the next group opens, the image's
                    // footer is written first. If that group is again 11, the held text is
                    // discarded and no second header is printed; if it is 14, the held text is
                    // written and then the header of 14.
                    if (m_heldTextState == 1) {
                        if (m_heldTextType == recordType) {
                            dropped = true;  // the interrupted group goes on
                        } else if (result == 0) {
                            result = emit(m_heldText);
                        }
                        m_heldTextState = 0;
                    }
                }
                m_heldFooter = nullptr;
            }
            // Changes only when a group opens. After 37 followed by 142 it is still 37, which is
            // enough for the family test.
            previousType = recordType;
            if (!dropped && result == 0) {
                CFormatBlock* header = nullptr;
                if (m_format.findGroupHeader(header, recordType, true) == 1)
                    result = printBlock(header, line);
            }
        }

        // 4. Hold the group footer of the record's type.
        CFormatBlock* footer = nullptr;
        // Renewed with every printed record, not just when a group opens, so the footer that waits
        // is the one found for the latest record. It points into m_format and is valid only as
        // long as the format is not read anew.
        m_heldFooter = m_format.findGroupFooter(footer, recordType, true) == 1 ? footer : nullptr;

        // 5. The record lines (the lookups above ended their searches, so search again).
        if (result == 0) {
            CFormatBlock* rec = nullptr;
            // Several blocks can share the key, and each gives its own line, in the order the
            // search finds them. Answer 3 is written here as well as 1; the first failed write
            // ends the loop.
            for (int32_t found = m_format.findBlock(rec, key, -1); found == 1 && rec;
                 found = m_format.findNextBlock(rec)) {
                const int32_t formatted = m_engine.formatLine(rec, line, lineFlag);
                if (EngineFault(formatted)) return 1;
                if (formatted == 1 || formatted == 3) {
                    result = emit(line);
                    if (result != 0) break;
                }
            }
        }
    }

    // 6. The final call writes a held footer (and a footer text held behind images).
    if (final && m_heldFooter) {
        // After an earlier failure nothing more is formatted or written, but the held state is
        // still cleared. The footer goes out before the text held behind it, the same order as at
        // a group change.
        const int32_t formatted = result == 0 ? m_engine.formatLine(m_heldFooter, line, 1) : 0;
        if (EngineFault(formatted)) {
            result = 1;
        } else if (formatted == 1) {
            result = emit(line);
            if (result == 0 && m_heldTextState == 1) result = emit(m_heldText);
        }
        m_heldTextState = 0;
        m_heldFooter = nullptr;
    }
    return result;
}

// Writes header, record lines and trailer for one id. A failed header skips the record lines.
int32_t DriverC::writeApplicationBlock(char16_t* line, uint32_t blockId) {
    int32_t result = 0;
    auto put = [&](CFormatBlock* block) {
        const int32_t formatted = m_engine.formatLine(block, line, 1);
        if (EngineFault(formatted)) return 1;
        return (formatted == 1 || formatted == 3) ? emit(line) : 0;
    };

    CFormatBlock* block = nullptr;
    if (m_format.findApplicationRecordHeader(block, blockId) == 1 && block) result = put(block);

    if (result == 0) {
        CFormatBlockKey key;
        key.kind = 3;
        key.role = 1;
        key.id = blockId;
        for (int32_t found = m_format.findBlock(block, key, -1); found == 1 && block;
             found = m_format.findNextBlock(block)) {
            result = put(block);
            if (result != 0) break;
        }
    }

    // The trailer is tried after a failure too; its own failure decides the result.
    if (m_format.findApplicationRecordTrailer(block, blockId) == 1 && block)
        if (const int32_t r = put(block); r != 0) result = r;
    return result;
}

int32_t DriverC::getVariableValue(CFormatItem* item, const void** value) {
    if (!item || !value) return 0;
    const uint16_t number = item->variable;
    const uint32_t requested = item->valueType;
    // 8 asks for a number and 11 for a text; any other request is answered 0 before anything is
    // fetched or counted.
    if (requested != 8 && requested != 11) return 0;

    int32_t answer = 3;
    if (m_base->fetchVariable(&number) == 0) {
        const VariableEntryT* entry = findVariableEntry(number);
        const bool isText =
            entry && (entry->type == kTypeText || entry->type == kTypeTextAlias);
        // A request of the other kind than the variable's finds no value: a text address
        // read as a number (or the reverse) would print garbage or crash.
        if (requested == 8 && !isText) {
            m_value = BasisDataC::getFetchedNumber();
            // The unit factor is applied only after a conversion that was served. With an unknown
            // unit code the number is delivered as fetched, neither converted nor scaled, and the
            // answer is still 1.
            if (convertSpecialUnits(item, m_value) == 1 && (item->flags & kItemScale))
                m_value *= m_format.getUnitFactor(item->unitCategory);
            *value = &m_value;
            answer = 1;
        } else if (requested == 11 && isText) {
            *value = BasisDataC::getFetchedText();
            answer = 1;
        }
    }
    // Advanced after the fetch, so this request sees the count before the step and the next one
    // sees the new count. It moves even when the request found no value.
    if (number == 311) m_base->advanceRecordCounter();
    return answer;
}

int32_t DriverC::convertSpecialUnits(const CFormatItem* item, double& value) const {
    if (!item) return 0;
    const uint32_t code = item->unitCode;
    ConvertT convert = nullptr;
    // Area and volume numbers take their rows first; only the rest go by category, where 0 passes
    // unchanged, 1 is an angle and 2 a length. Any other category gives 0 and leaves the value
    // alone.
    if (IsAreaVariable(item->variable)) {
        convert = ByUnitCode(code, UTL::SqMetreToSqFoot, UTL::SqMetreToUsSqFoot, kAreaByJobUnit,
                             UTL::UnitConfigC::Instance().GetAreaUnit());
    } else if (IsVolumeVariable(item->variable)) {
        convert = ByUnitCode(code, UTL::CubicMetreToCubicFoot, UTL::CubicMetreToUsCubicFoot,
                             kVolumeByJobUnit, UTL::UnitConfigC::Instance().GetVolumeUnit());
    } else {
        switch (item->unitCategory) {
            case 0: convert = Same; break;
            case 1: convert = AngleConversion(code); break;
            case 2: convert = LengthConversion(code); break;
            default: convert = nullptr; break;
        }
    }
    if (!convert) return 0;
    value = convert(value);
    return 1;
}

}  // namespace TBX
