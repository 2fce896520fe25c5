// The all-objects iterator wrapper: one time-ordered walk over what one application recorded
// (instrument information, set-up, calibration, correction, measurements, point results, free
// codes, feature results). Filled by DbApplicationC::selectAll; the sequence is the object
// layer's. Callers read getStateWord and take the element with the accessor of that kind.
#pragma once

#include <cstdint>

#include "ODM_AllIterator.h"
#include "ODM_DbCollections.h"
#include "ODM_DbRefs.h"

namespace ODM {

class DbAllIteratorC : public DbIterator_Ref_BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbAllIterator";

    DbAllIteratorC() : DbIterator_Ref_BaseC(new AllIteratorC()) {}
    explicit DbAllIteratorC(AllIteratorC* impl) : DbIterator_Ref_BaseC(impl) {}
    // Independent, at the same position; 20003 when the other was never filled.
    DbAllIteratorC(const DbAllIteratorC& other);
    DbAllIteratorC& operator=(const DbAllIteratorC& other);

    // The walked application; a null reference before any fill. Never raises beyond GetImpl.
    DbApplicationRefC getApplication() const;
    uint32_t getKindMask() const { return GetImpl()->getKindMask(); }
    // mask = (mask | set) & ~clear, from the next step on.
    void setKindMask(uint32_t set, uint32_t clear) { GetImpl()->setKindMask(set, clear); }
    // The kind of the element the iterator stands on (0: none).
    uint32_t getStateWord() const { return GetImpl()->getKind(); }

    // 20010 when standing on no element.
    DbInstrumentInfoRefC getInstrumentInfo() const;
    DbOTSInstrumentSetupRefC getOTSInstrumentSetup() const;
    DbOTSCalibrationRefC getOTSCalibration() const;
    DbOTSCorrectionRefC getOTSCorrection() const;
    DbOTSMeasurementRefC getOTSMeasurement() const;
    DbPointResultRefC getPointResult() const;
    DbFreeCodeRefC getFreeCode() const;
    DbFeatureResultRefC getFeatureResult() const;

    // Restarts the walk; returns the first element's kind (0: none), 20014 without application.
    uint32_t reset(uint8_t flag = 0);
    bool not_done() { return GetImpl()->not_done(); }
    void advance() { GetImpl()->advance(); }
    // The walk has no way back: always 20001.
    void retreat() { GetImpl()->stepBack(); }

    AllIteratorC* GetImpl() const { return checkedImpl<AllIteratorC>(impl, SOURCE, __LINE__); }
};

}  // namespace ODM
