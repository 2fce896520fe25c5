// The driver: one conversion run from the format file to the output device.
//
// run reads the format file, opens the device, writes the file header, the job block, the
// records of the job that the format asks for (grouped for the group headers and footers),
// the application records, the file footer, and closes the device. It answers the print
// engine's value requests (getVariableValue), converting units on the way.
//
// Results of run: 0 success; 1 the device did not open or a write or the final close failed
// (answer other than 2), or a line was to be written without a device; 3 the format could
// not be read or bound; 6 the device answered 2; 8 the device holder asks for database
// errors and a walk ended with one. Database errors raised inside the run pass to the caller.
// Every path after the device was opened closes it. A block the print engine cannot format
// (answers 12, 13, 19, 100) fails the run with 1: a line it leaves out would shorten the
// output without a word (the format reader refuses the widths and precisions behind 19).
// The lines a run writes are exactly those the engine answers 1 for (3 too for record and
// application lines); every other answer prints nothing, as before.
//
// One process-wide driver exists from a controller's creation to its destruction
// (instance, acquire; the controller's destroyDriver deletes it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TBX_ApplicationIteratorBase.h"
#include "TBX_BasisData.h"
#include "TBX_DriverOutput.h"
#include "TBX_FormatFile.h"
#include "TBX_FormatReader.h"
#include "TBX_PrintEngine.h"
#include "TBX_RecordBlocks.h"
#include "TBX_RecordIteratorBase.h"

namespace TBX {

class DriverC {
public:
    static constexpr size_t kMaxFileName = 239;
    static constexpr size_t kLineBuffer = CTabrixImpl::kLineBuffer;

    // Fills the job block's variables from the run's database (record type 13); by default
    // the job block (TBX_RecordBlocks.h).
    using JobFillT = std::function<void(ODM::DbDatabaseC*)>;

    DriverC();
    ~DriverC();
    DriverC(const DriverC&) = delete;
    DriverC& operator=(const DriverC&) = delete;

    // The process-wide driver, or null; acquire makes one when none exists.
    static DriverC* instance();
    static DriverC* acquire();
    // Deletes the process-wide driver (controller teardown).
    static void destroyInstance();

    // --- settings (controller, before a run) ---
    void setStopMonitor(StopMonitorI* monitor) { m_stopMonitor = monitor; }
    void setTransformationSet(const CVT::TransformationSetC* set) { m_set = set; }
    void setPointFilters(ODM::DbTechnicalPointFilterListC* list) { m_pointFilter = list; }
    void setLineFeatureFilters(ODM::DbFeatureFilterListC* list) { m_lineFilter = list; }
    void setAreaFeatureFilter(ODM::DbFeatureFilterListC* list) { m_areaFilter = list; }
    void setSetupOnly(uint8_t on) { m_setupOnly = on; }
    // Each copies at most kMaxFileName characters. The output name is the one the run was
    // given (empty without an output file), which the application headers print.
    void setFormatFileName(const char* name);
    const char* getFormatFileName() const { return m_formatFileName; }
    void setOutputFileName(const char* name);
    const char* getOutputFileName() const { return m_outputFileName; }
    // Registers the print engine's value callback; returns 0.
    int32_t setValueCallback(TabrixValueCallbackT callback);

    // The walks and the job block of the runs (tests put scripted ones in place).
    void setRecordWalk(std::unique_ptr<RecordWalkC> walk) { m_records = std::move(walk); }
    void setApplicationWalk(std::unique_ptr<ApplicationWalkC> walk) { m_applications = std::move(walk); }
    void setJobFill(JobFillT fill) { m_jobFill = std::move(fill); }
    RecordWalkC& recordWalk() { return *m_records; }
    ApplicationWalkC& applicationWalk() { return *m_applications; }

    // --- the run ---
    int32_t run(ODM::DbDatabaseC* database, uint32_t sortMode, BasisOutputC* device);
    uint32_t getRecordCount() const { return m_recordCount; }

    // The lines of one record: 0, 1 or 6.
    int32_t writeBlock(char16_t* line, uint32_t& previousType, uint32_t recordType,
                       int32_t lineFlag, uint8_t role, uint8_t groupBreak, bool final);
    // The lines of one application record: 0, 1 or 6.
    int32_t writeApplicationBlock(char16_t* line, uint32_t blockId);
    // A block {kind 1 below 1000, else 3; role 1; id; number 0} (role 7 counts for kind 1).
    bool hasBlock(uint32_t id);
    // False when the record continues the group of the previous type.
    static bool groupRule(uint32_t previousType, uint32_t type);

    // --- values for the print engine ---
    // 1 value delivered, 3 no value (the default text prints), 0 request not served.
    int32_t getVariableValue(CFormatItem* item, const void** value);
    // 1 converted or unchanged, 0 not converted (value untouched).
    int32_t convertSpecialUnits(const CFormatItem* item, double& value) const;

    // Reads the named format file into the run's format (the format reader's answer).
    int32_t readFormatFile(const char* name);
    CFormat& format() { return m_format; }
    // Why the last run's format file was refused: the line (counted from 1, 0 when nothing
    // was refused) and the reason.
    const FormatReaderC::RefusalT& getFormatRefusal() const { return m_reader.getRefusal(); }

    // Where the last run failed: the step, the format reader's answer (format), the device's
    // errno where it keeps one (open, write) and the database error that ended a walk.
    struct RunFailureT {
        enum StepT { kNone, kFormat, kOpen, kWrite, kEngine, kDatabase };
        StepT step = kNone;
        int32_t formatAnswer = 0;
        int32_t databaseCode = 0;
        std::string databaseText;
    };
    const RunFailureT& getRunFailure() const { return m_failure; }
    // Where the last run's format reading stopped (TBX_FormatReader.h).
    const FormatReaderC::StopT& getFormatStop() const { return m_reader.getStop(); }
    int getFormatReadError() const { return m_reader.getReadError(); }

private:
    // The device's answer to a line as a result: 0, 6 or 1.
    int32_t emit(const char16_t* text);
    // Prints a block: formats it (line flag 1) and writes it when formatting gives exactly 1.
    int32_t printBlock(CFormatBlock* block, char16_t* line);
    // Closes the device after a failure and returns the failure.
    int32_t fail(int32_t result);
    void setRecordSwitches();
    void setApplicationSwitches();

    StopMonitorI* m_stopMonitor = nullptr;
    char m_formatFileName[kMaxFileName + 1] = {};
    char m_outputFileName[kMaxFileName + 1] = {};
    ODM::DbTechnicalPointFilterListC* m_pointFilter = nullptr;
    ODM::DbFeatureFilterListC* m_lineFilter = nullptr;
    ODM::DbFeatureFilterListC* m_areaFilter = nullptr;
    const CVT::TransformationSetC* m_set = nullptr;
    BasisOutputC* m_device = nullptr;
    std::unique_ptr<BasisDataC> m_base;
    std::unique_ptr<JobDataC> m_jobBlock;
    JobFillT m_jobFill;
    std::unique_ptr<RecordWalkC> m_records;
    std::unique_ptr<ApplicationWalkC> m_applications;
    uint32_t m_recordCount = 0;
    RunFailureT m_failure;
    FormatReaderC m_reader;
    CFormat m_format;
    CTabrixImpl m_engine;
    uint8_t m_setupOnly = 0;
    uint8_t m_groupBreak = 0;
    CFormatBlock* m_heldFooter = nullptr;
    char16_t m_heldText[kLineBuffer] = {};
    uint32_t m_heldTextType = 0;
    uint32_t m_heldTextState = 0;  // 0 none, 1 held
    double m_value = 0.0;          // the delivered number (valid until the next request)
    char16_t m_line[kLineBuffer] = {};
};

}  // namespace TBX
