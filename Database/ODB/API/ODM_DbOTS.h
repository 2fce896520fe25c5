// Accessor tables of the total-station wrappers (station set-up, calibration, correction set,
// measurement) and the measurement set of an application.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ODM_ApplicationResultSets.h"
#include "ODM_DbObject.h"
#include "ODM_DbPoints.h"
#include "ODM_DbSets.h"
#include "ODM_OTS.h"
#include "SDI_OTSData.h"

// The set-up's double attribute is the object's value.
#define ODM_DB_OTS_INSTRUMENT_SETUP_ACCESSORS(A)              \
    A(SDI, OTSSetupDataC, SetupData, SetupData)               \
    A(VAL, double, DoubleAttr, Value)                         \
    A(REF, TechnicalPoint, StationPoint, StationPoint)        \
    A(REF, TechnicalPoint, SecondPoint, SecondPoint)          \
    A(REF, TechnicalPoint, ThirdPoint, ThirdPoint)            \
    A(REF, InstrumentInfo, InstrumentInfo, InstrumentInfo)

#define ODM_DB_OTS_CALIBRATION_ACCESSORS(A)                   \
    A(SDI, OTSCalibrationDataC, CalibrationData, CalibrationData) \
    A(REF, InstrumentInfo, InstrumentInfo, InstrumentInfo)

#define ODM_DB_OTS_CORRECTION_ACCESSORS(A)                    \
    A(SDI, OTSCorrectionDataC, CorrectionData, CorrectionData) \
    A(VAL, double, Time, Time)

// The target point is the object's technical point; the status a plain word (the store keeps
// its low byte).
#define ODM_DB_OTS_MEASUREMENT_ACCESSORS(A)                           \
    A(REF, TechnicalPoint, TargetPoint, TechnicalPoint)               \
    A(REF, OTSInstrumentSetup, OTSInstrumentSetup, OTSInstrumentSetup) \
    A(REF, OTSCalibration, OTSCalibration, OTSCalibration)            \
    A(REF, Application, Application, Application)                     \
    A(REF, OTSCorrection, OTSCorrection, OTSCorrection)               \
    A(SDI, OTSMeasDataC, MeasData, MeasData)                          \
    A(VAL, uint32_t, Status, Status)

#define ODM_DB_OTS_MEASUREMENT_EXTRA ODM_DB_GENERIC_RESULT_EXTRA

namespace ODM {

// The measurement wrapper has no assignment.
template <>
inline constexpr bool apiEntityAssignable<OTSMeasurementC> = false;

class DbOTSMeasurementFilterC;
class DbOTSMeasurementIteratorC;
class DbOTSMeasurementSortCriterionC;

// The measurements of an application. The filtered forms take one filter or a list (a
// caller's parent filter raises 20023) and order by kind 2 when no criterion is given; a null
// filter restricts nothing.
class DbOTSMeasurementSetC final
    : public DbSetT<DbOTSMeasurementSetC, OTSMeasurementSetC, int32_t, DbOTSMeasurementIteratorC,
                    DbOTSMeasurementSortCriterionC> {
public:
    static constexpr const char* SOURCE = "ODM_DbOTSMeasurementSet";
    using DbSetT::DbSetT;
    using DbSetT::count;
    using DbSetT::select;
    // (Templates only so that the wrapper types may be incomplete here.)
    template <class Filter = DbOTSMeasurementFilterC, class Sort = DbOTSMeasurementSortCriterionC,
              class Iter = DbOTSMeasurementIteratorC>
    void select(std::type_identity_t<const Filter*> filter, std::type_identity_t<const Sort*> sort,
                std::type_identity_t<Iter&> iterator) {
        const auto* f = filter ? filter->GetImpl() : nullptr;
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        auto* it = iterator.GetImpl();
        GetImpl()->select(f, criterion, *it);
    }
    template <class Filter = DbOTSMeasurementFilterC>
    int32_t count(std::type_identity_t<const Filter*> filter) {
        const auto* f = filter ? filter->GetImpl() : nullptr;
        return static_cast<int32_t>(GetImpl()->count(f));
    }
    DbObjectC* getParent() const { return parent(); }
};

}  // namespace ODM
