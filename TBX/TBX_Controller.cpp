#include "TBX_Controller.h"

#include <utility>

#include "TBX_Variables.h"

namespace TBX {
namespace {
OutputDeviceHolderC* g_holder = nullptr;
}  // namespace

OutputDeviceHolderC* ControllerC::getDeviceHolder() {
    if (!g_holder) g_holder = new OutputDeviceHolderC;
    return g_holder;
}

OutputDeviceHolderC* ControllerC::replaceDeviceHolder(boost::shared_ptr<BridgeTargetI> target,
                                                      uint8_t databaseErrorFlag,
                                                      int32_t vertexLimit, int32_t textSwitch) {
    auto* fresh = new OutputDeviceHolderC(std::move(target), databaseErrorFlag, vertexLimit,
                                          textSwitch);
    deleteDeviceHolder();
    g_holder = fresh;
    return g_holder;
}

void ControllerC::deleteDeviceHolder() {
    OutputDeviceHolderC* h = g_holder;
    g_holder = nullptr;
    if (!h) return;
    h->releaseTarget();
    delete h;
}

void ControllerC::destroyValueRecord() { VariableValuesC::destroyInstance(); }
void ControllerC::destroyFlagRecord() { VariableFlagsC::destroyInstance(); }
void ControllerC::destroyVariableTable() { VariableIDC::destroyInstance(); }

}  // namespace TBX
