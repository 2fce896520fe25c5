/*
 * Runs a conversion from a database and a format file into an output file, a bridge target or a
 * null device, and turns a failed run into a record of what failed, where and why. The setters
 * only store their values; run hands them to the process-wide driver, picks the device, lets the
 * driver print, and commits a file output once the driver has answered 0. If the driver fails, its
 * own records and those of the file device are read afterwards to word the cause. The device
 * holder and the driver are shared by the whole process, and the destructor removes both.
 */
#include "TBX_Controller.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbError.h"
#include "ODM_DbTransaction.h"
#include "TBX_ControllerDevices.h"
#include "TBX_Driver.h"
#include "TBX_Helpers.h"
#include "TBX_Variables.h"
#include "Bss_Os/BSS_OS_Path.h"

namespace TBX {
namespace {
// Owned through this plain pointer: null until a holder is first asked for or installed, and null
// again after deleteDeviceHolder.
OutputDeviceHolderC* g_holder = nullptr;

// The format reader's answer as a cause.
std::string FormatCause(const DriverC& driver, const char* format) {
    const DriverC::RunFailureT& f = driver.getRunFailure();
    const FormatReaderC::RefusalT& refusal = driver.getFormatRefusal();
    // The most exact cause wins: first an errno from reading, then a refusal with its line and
    // reason, then the reader's answer code, and last the line where it stopped. A line number of
    // 0 means that nothing was recorded.
    if (const int err = driver.getFormatReadError(); err != 0) return std::string("read error (") + std::strerror(err) + ")";
    if (refusal.line != 0) return "line " + std::to_string(refusal.line) + ": " + refusal.reason;
    switch (f.formatAnswer) {
        case 4: {
            // Answer 4 comes without an errno here, so the path is looked at again after the run
            // and the cause is inferred from what is there now. An existing regular file leaves
            // only the access error.
            if (!BSS::OS::Exists(format)) return std::strerror(ENOENT);
            if (BSS::OS::IsDirectory(format)) return std::strerror(EISDIR);
            if (!BSS::OS::IsRegularFile(format)) return "not a regular file";
            return std::string("cannot be read: ") + std::strerror(EACCES);
        }
        case 19: return "line 1: not a format file (the first line begins neither with \"@t:FRT\" nor with \"@frt_orig\")";
        case 20: return "line 8: not a product line, or an instrument line missing";
        default: break;
    }
    const FormatReaderC::StopT& stop = driver.getFormatStop();
    // Answers 30, 31 and 32 stand for letters, factors and defaults in that order. They are tested
    // before the stop line, which would otherwise give the vaguer message.
    if (stop.answer >= 30 && stop.answer <= 32)
        return std::string("incomplete: the unit ") +
               (stop.answer == 30 ? "letters" : stop.answer == 31 ? "factors" : "defaults") +
               " (\"#\", \"&\" or \"@D\" lines) are not all given";
    if (stop.line != 0)
        return "line " + std::to_string(stop.line) + ": a line the format reader does not take (answer " +
               std::to_string(stop.answer) + ")";
    return "the format could not be read (answer " + std::to_string(f.formatAnswer) + ")";
}

// An errno of 0 would be worded as success, so it is reported as a general input/output error.
std::string ErrnoText(int err) { return std::strerror(err != 0 ? err : EIO); }

}  // namespace

// The database error's text as one line: its lines joined by "; ", without the source
// lines of the layers it passed.
std::string OneLineErrorText(const std::string& text) {
    // For example, "No lock\nSource: a.cpp\n\n  code 5 \r" becomes "No lock; code 5": the source
    // line and the empty line are dropped, and the blanks around the last line are trimmed.
    std::string out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        const size_t first = line.find_first_not_of(" \t\r");
        line = first == std::string::npos ? std::string() : line.substr(first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // The search is tied to position 0, so it tests for a prefix. Leading blanks are already
        // gone, which lets an indented source line be recognised too, while "Source:" further
        // along a line does not drop it.
        if (!line.empty() && line.rfind("Source:", 0) != 0) {
            if (!out.empty()) out += "; ";
            out += line;
        }
        // After a last line without a line break, this goes one past the size, which ends the
        // loop.
        begin = end + 1;
    }
    return out;
}

OutputDeviceHolderC* ControllerC::getDeviceHolder() {
    if (!g_holder) g_holder = new OutputDeviceHolderC;
    return g_holder;
}

OutputDeviceHolderC* ControllerC::replaceDeviceHolder(boost::shared_ptr<BridgeTargetI> target,
                                                      uint8_t databaseErrorFlag,
                                                      int32_t vertexLimit, int32_t textSwitch) {
    // The new holder is built before the old one is deleted, so an exception from its construction
    // leaves the old one installed.
    auto* fresh = new OutputDeviceHolderC(std::move(target), databaseErrorFlag, vertexLimit,
                                          textSwitch);
    deleteDeviceHolder();
    g_holder = fresh;
    return g_holder;
}

void ControllerC::deleteDeviceHolder() {
    OutputDeviceHolderC* h = g_holder;
    // The shared pointer is cleared before the target is released, so that code reached from the
    // release cannot pick up a holder that is being taken apart.
    g_holder = nullptr;
    if (!h) return;
    h->releaseTarget();
    delete h;
}

int32_t lookupVariableCallback(CFormatItem* item, const void** value, uint32_t /*requestedType*/) {
    // The callback receives no context argument, so the driver can only be reached through the
    // process-wide instance.
    return DriverC::acquire()->getVariableValue(item, value);
}

// Controllers must not overlap in time: a second one replaces the holder of the first, and
// whichever is destroyed first takes the holder and the driver away from the other.
ControllerC::ControllerC(boost::shared_ptr<BridgeTargetI> target, uint8_t databaseErrorFlag,
                         int32_t vertexLimit, int32_t textSwitch) {
    replaceDeviceHolder(std::move(target), databaseErrorFlag, vertexLimit, textSwitch);
    DriverC::acquire()->setValueCallback(&lookupVariableCallback);
}

ControllerC::~ControllerC() {
    deleteDeviceHolder();
    // Each teardown on its own: one that fails does not keep the others from running.
    for (void (*teardown)() : {&ControllerC::destroyDriver, &ControllerC::destroyValueRecord,
                               &ControllerC::destroyFlagRecord,
                               &ControllerC::destroyVariableTable}) {
        try {
            // A destructor is noexcept by default, so an exception that left this loop would end
            // the process.
            teardown();
        } catch (...) {
            BSS::ERR::Assert("false", 0, 0, "TBX_Controller", __LINE__);
        }
    }
}

int32_t ControllerC::setTransformationSet(const CVT::TransformationSetC* set) {
    // Only the pointer is kept, as with the filter lists below. The caller keeps ownership and
    // must keep the object alive through run, which is where the driver receives it.
    m_settings.set = set;
    return 0;
}
int32_t ControllerC::setPointFilters(ODM::DbTechnicalPointFilterListC* list) {
    m_settings.pointFilters = list;
    return 0;
}
int32_t ControllerC::setFeatureFilters(ODM::DbFeatureFilterListC* list) {
    m_settings.lineFilters = list;
    return 0;
}
int32_t ControllerC::setSetupOnly(uint8_t on) {
    m_settings.setupOnly = on;
    return 0;
}
int32_t ControllerC::setAppend(uint8_t on) {
    m_append = on;
    return 0;
}

int32_t ControllerC::run(ODM::DbDatabaseC* database, std::u16string_view formatFileName,
                         std::u16string_view outputFileName, uint32_t sortMode) {
    // Cleared first because the reporting step further down fills the record only when it is still
    // empty; a leftover would hide the new cause.
    m_failure = RunFailureT{};
    // 1-3. The conversion runs inside the caller's transaction; one begun here only checks
    // that a transaction can be had, the iterators begin their own per step.
    {
        ODM::DbTransactionC transaction;
        bool begunHere = false;
        try {
            ODM::DbTransactionC* current = ODM::DbTransactionC::current();
            // An active transaction of the caller is used as it is and never aborted here. Only
            // one begun in this block is ended again, on each way out of it.
            if (!current || !current->isActive()) {
                transaction.begin(false, true);
                begunHere = true;
            }
            if (!database || !database->isOpen()) {
                if (begunHere) transaction.abort();
                m_failure = {"database", "", "the job's database is not open"};
                return 1;
            }
            if (begunHere) transaction.abort();
        } catch (const ODM::DbErrorC& e) {
            // The abort itself may be what threw, so the transaction is asked whether it is still
            // active before it is aborted.
            if (begunHere && transaction.isActive()) transaction.abort();
            m_failure = {"database", "", "no transaction: " + OneLineErrorText(e.getText())};
            return 1;
        }
    }

    // 4. The driver and the settings.
    DriverC* driver = DriverC::acquire();
    // The driver can outlive a run and still hold the values of the previous one, so every setting
    // is passed again, null pointers included.
    driver->setTransformationSet(m_settings.set);
    driver->setStopMonitor(nullptr);
    driver->setPointFilters(m_settings.pointFilters);
    driver->setLineFeatureFilters(m_settings.lineFilters);
    driver->setAreaFeatureFilter(m_settings.areaFilters);
    driver->setSetupOnly(m_settings.setupOnly);

    // 5. The names. A name that does not fit would be cut and name another file: refused.
    auto tooLong = [this](const char* what, std::u16string_view name) {
        // Builds the failure with the whole name, not a cut one. Units above 255 stay the blanks
        // the string was filled with. It returns 1 so that the caller can return its result
        // directly.
        std::string narrow(name.size(), ' ');
        for (size_t i = 0; i < name.size(); ++i)
            if (name[i] <= 255) narrow[i] = static_cast<char>(name[i]);
        m_failure = {what, narrow,
                     "the name has " + std::to_string(name.size()) + " characters, more than " +
                         std::to_string(kMaxName)};
        return 1;
    };
    // 239 characters pass and 240 are refused: the buffers below hold kMaxName + 1 = 240 bytes,
    // the last one for the terminating zero. The test must come before the narrowing.
    if (outputFileName.size() > kMaxName) return tooLong("output file", outputFileName);
    if (formatFileName.size() > kMaxName) return tooLong("format file", formatFileName);
    char output[kMaxName + 1];
    char format[kMaxName + 1];
    toNarrow(output, outputFileName, sizeof output);
    toNarrow(format, formatFileName, sizeof format);
    if (format[0] == 0) {
        m_failure = {"format file", "", "no format file named"};
        return 1;
    }
    driver->setOutputFileName(output);
    driver->setFormatFileName(format);

    // 6. The device.
    std::unique_ptr<BasisOutputC> device;
    // A second, non-owning view of the device, set only for a file output. It stays null for the
    // bridge and the null device, which have nothing to commit and no errno to report.
    FileOutputC* file = nullptr;
    if (output[0] == 0) {
        OutputDeviceHolderC* holder = getDeviceHolder();
        if (holder->hasTarget())
            device = std::make_unique<OutputBridgeC>(holder->getTarget());
        else
            device = std::make_unique<NullDeviceOutputC>();
    } else {
        auto f = std::make_unique<FileOutputC>();
        f->setFileName(output);
        f->setAppend(m_append);
        file = f.get();
        device = std::move(f);
    }

    // 7. The run; the file output takes the output's place only after a complete run.
    int32_t result = driver->run(database, sortMode, device.get());
    // A failed commit turns a successful run into a failed one. If the file was already placed,
    // the new output is there and only the sync of its folder failed; otherwise it never reached
    // its name.
    if (result == 0 && file && !file->commit()) {
        result = 1;
        m_failure = {"output file", output,
                     file->placed() ? "written, but its folder could not be synced (the new output may not "
                                      "survive a crash): " + ErrnoText(file->getErrno())
                                    : "cannot be put in place: " + ErrnoText(file->getErrno()),
                     true};
    }
    // A failed run leaves the count of the last successful one in place.
    if (result == 0) m_settings.recordCount = driver->getRecordCount();
    // A failed commit has already written its own cause, which must not be replaced by one drawn
    // from the driver.
    if (result != 0 && m_failure.what.empty()) {
        const DriverC::RunFailureT& f = driver->getRunFailure();
        const std::string target = output[0] ? std::string(output) : std::string("the output device");
        switch (f.step) {
            case DriverC::RunFailureT::kFormat: m_failure = {"format file", format, FormatCause(*driver, format)}; break;
            case DriverC::RunFailureT::kOpen:
            case DriverC::RunFailureT::kWrite:
                // Directories are left out of this case on purpose of the wording: they fall
                // through to the next branch, which reports the errno if the file device noted
                // one.
                if (f.step == DriverC::RunFailureT::kOpen && BSS::OS::Exists(output) &&
                    !BSS::OS::IsRegularFile(output) && !BSS::OS::IsDirectory(output)) {
                    // The output is written beside its name and renamed over it: a device or
                    // a pipe cannot be replaced so.
                    m_failure = {"output file", target,
                                 "not a regular file (a device or a pipe): the output is written beside it and "
                                 "renamed into its place"};
                } else if (file && file->getErrno() != 0) {
                    // Trouble with reading the old output is named first, whatever step the driver
                    // reports, because an appending run copies that file while it opens the
                    // device. The placing flag then tells the caller that the conversion itself
                    // was not at fault.
                    m_failure = {"output file", target,
                                 std::string(file->failedReadingOld() ? "cannot read the old output: "
                                             : f.step == DriverC::RunFailureT::kOpen ? "cannot be created: "
                                                                                     : "cannot be written: ") +
                                     ErrnoText(file->getErrno())};
                    m_failure.placing = file->failedReadingOld();
                } else
                    m_failure = {"output file", target,
                                 f.step == DriverC::RunFailureT::kOpen ? "the device did not open"
                                                                       : "the device refused a line"};
                break;
            case DriverC::RunFailureT::kDatabase:
                m_failure = {"database", "", "a walk ended with error " + std::to_string(f.databaseCode) + ": " +
                                                 OneLineErrorText(f.databaseText)};
                break;
            // Any other step is blamed on the format, so the format's name is given and not the
            // output's.
            default: m_failure = {"conversion", format, "a block of the format could not be printed"}; break;
        }
    }
    // 8. The device (an uncommitted file device removes its temporary file).
    return result;
}

std::string ControllerC::getFormatRefusal() const {
    // Uses instance and not acquire, so that a mere question does not create a driver. The answer
    // comes from the driver's own record and is lost once the driver is destroyed.
    const DriverC* driver = DriverC::instance();
    if (!driver || driver->getFormatRefusal().line == 0) return {};
    return "line " + std::to_string(driver->getFormatRefusal().line) + ": " + driver->getFormatRefusal().reason;
}

// This and the three functions below share one signature without arguments, which lets the
// destructor call them in order from a list of function pointers.
void ControllerC::destroyDriver() { DriverC::destroyInstance(); }

void ControllerC::destroyValueRecord() { VariableValuesC::destroyInstance(); }
void ControllerC::destroyFlagRecord() { VariableFlagsC::destroyInstance(); }
void ControllerC::destroyVariableTable() { VariableIDC::destroyInstance(); }

}  // namespace TBX
