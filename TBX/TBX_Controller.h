// The controller: what the conversion of one job works with. It is made for the job,
// receives the job's coordinate system and the filters, runs the conversion through the
// process-wide driver into an output device and, when destroyed, tears down the driver and
// the process-wide records of the format variables.
//
// run answers the driver's code, or 1 when the database is not open, a transaction cannot be
// begun, the format file name is empty or a name has 240 or more characters (nothing is
// opened then). The file output is written to a temporary file beside the output and put in
// its place only when the driver answers 0: the output is the complete new file or untouched.
//
// The controller of one job creates the holder (replaceDeviceHolder) and, when destroyed,
// deletes it (deleteDeviceHolder) and tears down the process-wide objects in the order
// driver, value record, flag record, variable table, so that the next job starts from fresh
// state; the data blocks create the records again on first use. After a teardown every
// entry of the variable table is unbound: a lookup finds no value until the next binding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/shared_ptr.hpp>

#include "TBX_OutputDeviceHolder.h"

struct CFormatItem;

namespace CVT {
class TransformationSetC;
}
namespace ODM {
class DbDatabaseC;
class DbTechnicalPointFilterListC;
class DbFeatureFilterListC;
}  // namespace ODM

namespace TBX {

// The print engine's value callback: the process-wide driver's value (one is made when none
// exists). The requested type is in the item.
int32_t lookupVariableCallback(CFormatItem* item, const void** value, uint32_t requestedType);

class ControllerC {
public:
    static constexpr size_t kMaxName = 239;

    // Replaces the process-wide holder by one of these settings, makes the driver when none
    // exists and registers lookupVariableCallback.
    ControllerC(boost::shared_ptr<BridgeTargetI> target, uint8_t databaseErrorFlag,
                int32_t vertexLimit, int32_t textSwitch);
    // Deletes the holder, then tears down driver, value record, flag record and table.
    ~ControllerC();
    ControllerC(const ControllerC&) = delete;
    ControllerC& operator=(const ControllerC&) = delete;

    // Each returns 0.
    int32_t setTransformationSet(const CVT::TransformationSetC* set);
    int32_t setPointFilters(ODM::DbTechnicalPointFilterListC* list);
    int32_t setFeatureFilters(ODM::DbFeatureFilterListC* list);
    int32_t setSetupOnly(uint8_t on);

    // Names are narrowed (units above 255 become blanks). An empty output name writes to
    // the holder's target, else to the null device. Sort mode 1 database order, 2 time.
    int32_t run(ODM::DbDatabaseC* database, std::u16string_view formatFileName,
                std::u16string_view outputFileName, uint32_t sortMode);
    // Point records of the last successful run.
    uint32_t getRecordCount() const { return m_settings.recordCount; }
    // Why the last run refused its format file, as "line N: reason"; empty when it did not.
    std::string getFormatRefusal() const;

    // Why the last run failed, as the layer that met the failure tells it: what failed
    // ("format file", "output file", "database", "conversion"), the file or name it concerns
    // and the cause (the format reader's line, errno's text, the store's code and text).
    // Empty after a run that gave 0.
    struct RunFailureT {
        std::string what;
        std::string file;
        std::string cause;
        // The failure was in copying the old output (appending) or in putting the new
        // output in its place, not in the run itself.
        bool placing = false;
    };
    const RunFailureT& getRunFailure() const { return m_failure; }
    // Appending: the run's output follows the old content of the output file, copied into
    // the run's temporary file first (the output stays untouched until a complete run).
    int32_t setAppend(uint8_t on);

    // Deletes the process-wide driver.
    static void destroyDriver();

    // The process-wide holder; an empty one (no target, flag 0, limit -1, text switch set)
    // is made when none exists.
    static OutputDeviceHolderC* getDeviceHolder();
    // Replaces the process-wide holder (deleting one held before) by a new one of these
    // settings; the holder keeps a copy of the target pointer. Returns the new holder.
    static OutputDeviceHolderC* replaceDeviceHolder(boost::shared_ptr<BridgeTargetI> target,
                                                    uint8_t databaseErrorFlag,
                                                    int32_t vertexLimit, int32_t textSwitch);
    // Releases the holder's use of its target (the target goes with its last use), deletes
    // the holder and clears the process-wide pointer.
    static void deleteDeviceHolder();

    // Teardown of the format variables; each clears its process-wide pointer and does
    // nothing when the object does not exist.
    static void destroyValueRecord();
    static void destroyFlagRecord();
    static void destroyVariableTable();

private:
    struct SettingsT {
        uint32_t recordCount = 0;
        uint8_t setupOnly = 0;
        const CVT::TransformationSetC* set = nullptr;
        ODM::DbTechnicalPointFilterListC* pointFilters = nullptr;
        ODM::DbFeatureFilterListC* lineFilters = nullptr;
        ODM::DbFeatureFilterListC* areaFilters = nullptr;
    };
    SettingsT m_settings;
    RunFailureT m_failure;
    uint8_t m_append = 0;
};

// A database error's text (its lines, with the source lines of the layers it passed) as one
// line: the other lines joined by "; ".
std::string OneLineErrorText(const std::string& text);

}  // namespace TBX
