#include "TBX_Controller.h"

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

int32_t lookupVariableCallback(CFormatItem* item, const void** value, uint32_t /*requestedType*/) {
    return DriverC::acquire()->getVariableValue(item, value);
}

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
            teardown();
        } catch (...) {
            BSS::ERR::Assert("false", 0, 0, "TBX_Controller", __LINE__);
        }
    }
}

int32_t ControllerC::setTransformationSet(const CVT::TransformationSetC* set) {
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

int32_t ControllerC::run(ODM::DbDatabaseC* database, std::u16string_view formatFileName,
                         std::u16string_view outputFileName, uint32_t sortMode) {
    // 1-3. The conversion runs inside the caller's transaction; one begun here only checks
    // that a transaction can be had, the iterators begin their own per step.
    {
        ODM::DbTransactionC transaction;
        bool begunHere = false;
        try {
            ODM::DbTransactionC* current = ODM::DbTransactionC::current();
            if (!current || !current->isActive()) {
                transaction.begin(false, true);
                begunHere = true;
            }
            if (!database || !database->isOpen()) {
                if (begunHere) transaction.abort();
                return 1;
            }
            if (begunHere) transaction.abort();
        } catch (const ODM::DbErrorC&) {
            if (begunHere && transaction.isActive()) transaction.abort();
            return 1;
        }
    }

    // 4. The driver and the settings.
    DriverC* driver = DriverC::acquire();
    driver->setTransformationSet(m_settings.set);
    driver->setStopMonitor(nullptr);
    driver->setPointFilters(m_settings.pointFilters);
    driver->setLineFeatureFilters(m_settings.lineFilters);
    driver->setAreaFeatureFilter(m_settings.areaFilters);
    driver->setSetupOnly(m_settings.setupOnly);

    // 5. The names. A name that does not fit would be cut and name another file: refused.
    if (outputFileName.size() > kMaxName || formatFileName.size() > kMaxName) return 1;
    char output[kMaxName + 1];
    char format[kMaxName + 1];
    toNarrow(output, outputFileName, sizeof output);
    toNarrow(format, formatFileName, sizeof format);
    if (format[0] == 0) return 1;
    driver->setOutputFileName(output);
    driver->setFormatFileName(format);

    // 6. The device.
    std::unique_ptr<BasisOutputC> device;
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
        f->setAppend(0);
        file = f.get();
        device = std::move(f);
    }

    // 7. The run; the file output takes the output's place only after a complete run.
    int32_t result = driver->run(database, sortMode, device.get());
    if (result == 0 && file && !file->commit()) result = 1;
    if (result == 0) m_settings.recordCount = driver->getRecordCount();
    // 8. The device (an uncommitted file device removes its temporary file).
    return result;
}

std::string ControllerC::getFormatRefusal() const {
    const DriverC* driver = DriverC::instance();
    if (!driver || driver->getFormatRefusal().line == 0) return {};
    return "line " + std::to_string(driver->getFormatRefusal().line) + ": " + driver->getFormatRefusal().reason;
}

void ControllerC::destroyDriver() { DriverC::destroyInstance(); }

void ControllerC::destroyValueRecord() { VariableValuesC::destroyInstance(); }
void ControllerC::destroyFlagRecord() { VariableFlagsC::destroyInstance(); }
void ControllerC::destroyVariableTable() { VariableIDC::destroyInstance(); }

}  // namespace TBX
