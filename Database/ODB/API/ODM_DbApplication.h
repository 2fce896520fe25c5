// Accessor tables and members of the application wrapper (one run of a field program) and of
// the instrument information it names.
#pragma once

#include <cstdint>

#include "ODM_Applications.h"
#include "ODM_DbFeatureLinks.h"
#include "ODM_DbOTS.h"
#include "ODM_DbPoints.h"
#include "ODM_DbResultSets.h"
#include "ODM_OTS.h"
#include "SDI_OTSData.h"

namespace ODM {
class DbAllIteratorC;
}

// Object-layer names: the version is the application number, the second mask its Flags.
#define ODM_DB_APPLICATION_ACCESSORS(A)                               \
    A(WTEXT, , ApplId, ApplId)                                        \
    A(VAL, uint32_t, Version, ApplNumber)                             \
    A(VAL, uint32_t, DomainKind, DomainKind)                          \
    A(GET, , ApplicationType, ApplType)                               \
    A(MASK32, uint32_t, Status, Status)                               \
    A(MASK32, uint32_t, SecondMask, Flags)                            \
    A(VAL, double, DoubleAttr, Time)                                  \
    A(VAL, double, SecondDoubleAttr, SecondTime)                      \
    A(REF, InstrumentInfo, InstrumentInfo, InstrumentInfo)            \
    A(REF, OTSInstrumentSetup, OTSInstrumentSetup, OTSInstrumentSetup)

// Constructors check the id (20027 over 32 units) before the type (20051 from 65536). A type
// changes only from 0 or from 15000 up, to 15000..65535 (20051 otherwise, the type kept).
// isEqual is the object layer's and not symmetric: a generic result only the other holds is
// not looked at. The embedded sets' wrappers belong to the application; the existence tests
// count through the storage (false, reading nothing, for an application not stored).
#define ODM_DB_APPLICATION_EXTRA                                                              \
    DbApplicationC(uint32_t domainKind, uint32_t applicationType)                             \
        : DbEntityT(new ApplicationC(domainKind, applicationType)) {}                          \
    DbApplicationC(const char16_t* applId, uint32_t domainKind, uint32_t applicationType)     \
        : DbEntityT(new ApplicationC(applId, domainKind, applicationType)) {}                  \
    void setApplicationType(uint32_t applicationType) { GetImpl()->setApplType(applicationType); } \
    bool isEqual(const DbApplicationC& other, bool withRefs) const {                          \
        const ApplicationC* o = other.GetImpl();                                              \
        return GetImpl()->isEqual(*o, withRefs);                                              \
    }                                                                                         \
    ODM_DB_NAMED_GENERIC_RESULT(GenericResult)                                                \
    ODM_DB_NAMED_GENERIC_RESULT(SecondGenericResult)                                          \
    DbPointResultSetC* getPointResultSet() const {                                            \
        return ::ODM::embeddedSetWrapperOf<DbPointResultSetC>(GetImpl()->getPointResultSet()); \
    }                                                                                         \
    DbFeatureResultSetC* getFeatureResultSet() const {                                        \
        return ::ODM::embeddedSetWrapperOf<DbFeatureResultSetC>(GetImpl()->getFeatureResultSet()); \
    }                                                                                         \
    DbOTSMeasurementSetC* getOTSMeasurementSet() const {                                      \
        return ::ODM::embeddedSetWrapperOf<DbOTSMeasurementSetC>(GetImpl()->getOTSMeasurementSet()); \
    }                                                                                         \
    bool hasPointResults() const { return GetImpl()->hasPointResults(); }                     \
    bool hasFeatureResults() const { return GetImpl()->hasFeatureResults(); }                 \
    bool hasMeasData() const { return GetImpl()->hasOTSMeasurements(); }                     \
    /* Fills the all-objects iterator over this application; 20033 without an open database. */ \
    void selectAll(DbAllIteratorC& iterator, uint32_t kindMask, StorageHookI* cancel = nullptr) const;

// The integer attribute is the object's number; the data are copied both ways (the setter
// marks, then assigns every member).
#define ODM_DB_INSTRUMENT_INFO_ACCESSORS(A)                            \
    A(SDI, InstrumentInfoDataC, InstrumentInfoData, InstrumentInfoData) \
    A(VAL, uint32_t, IntAttr, Number)
