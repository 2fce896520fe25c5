// The controller's process-wide parts: the output-device holder and the teardown of the
// format variables' table and records.
//
// The controller of one job creates the holder (replaceDeviceHolder) and, when destroyed,
// deletes it (deleteDeviceHolder) and tears down the process-wide objects in the order
// driver, value record, flag record, variable table, so that the next job starts from fresh
// state; the data blocks create the records again on first use. After a teardown every
// entry of the variable table is unbound: a lookup finds no value until the next binding.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "TBX_OutputDeviceHolder.h"

namespace TBX {

class ControllerC {
public:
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
};

}  // namespace TBX
