// Accessor tables and members of the point wrappers (abstract point, technical point, point
// result) and of every record that holds a generic result.
#pragma once

#include <cstdint>

#include "ODM_Applications.h"
#include "ODM_DbAccessorKinds.h"
#include "ODM_DbCodeInstanceSet.h"
#include "ODM_DbGenericResult.h"
#include "ODM_Points.h"
#include "ODM_Results.h"
#include "SDI_GPSMeasData.h"
#include "SDI_Position.h"

namespace ODM {
// The one wrapper of a generic result (made on first request, owned by the result); null
// for none.
DbGenericResultC* resultWrapperOf(GenericResultC* result);
}  // namespace ODM

// A generic result Name of a record: created on first use with the given type (marking the
// record), the same wrapper afterwards whatever the type; peek never creates or marks; a
// given result is taken over by the record (null changes nothing).
#define ODM_DB_NAMED_GENERIC_RESULT(Name)                                                \
    ::ODM::DbGenericResultC* get##Name(const char* resultType) {                         \
        return ::ODM::resultWrapperOf(GetImpl()->get##Name(resultType));                \
    }                                                                                    \
    ::ODM::DbGenericResultC* peek##Name() const {                                        \
        return ::ODM::resultWrapperOf(GetImpl()->peek##Name());                          \
    }                                                                                    \
    void set##Name(::ODM::DbGenericResultC* result) {                                    \
        if (!result) return;                                                             \
        GenericResultC* taken = result->GetImpl();                                       \
        GetImpl()->set##Name(taken);                                                     \
    }
#define ODM_DB_GENERIC_RESULT_EXTRA ODM_DB_NAMED_GENERIC_RESULT(GenericResult)

#define ODM_DB_ABSTRACT_POINT_ACCESSORS(A) \
    A(WTEXT, , PointId, PointId)           \
    A(MASK16, uint32_t, IntAttr, Status)

// The two technical-point lookups answer a null reference and load nothing. The code-instance
// set's wrapper belongs to the set.
#define ODM_DB_ABSTRACT_POINT_EXTRA                                                              \
    explicit DbAbstractPointC(const char16_t* pointId) : DbEntityT(new AbstractPointC(pointId)) {} \
    bool isEqual(const DbAbstractPointC& other) const {                                          \
        const AbstractPointC* o = other.GetImpl();                                               \
        return GetImpl()->isEqual(*o);                                                           \
    }                                                                                            \
    DbTechnicalPointRefC getTechnicalPoint(uint32_t, uint32_t) const {                           \
        GetImpl();                                                                               \
        return DbTechnicalPointRefC();                                                           \
    }                                                                                            \
    DbTechnicalPointRefC getTechnicalPoint(uint32_t) const {                                     \
        GetImpl();                                                                               \
        return DbTechnicalPointRefC();                                                           \
    }                                                                                            \
    DbCodeInstanceSetC* getCodeInstanceSet() const {                                             \
        return heldWrapperOf<DbCodeInstanceSetC>(&GetImpl()->getCodeInstanceSet());             \
    }

#define ODM_DB_TECHNICAL_POINT_ACCESSORS(A)                       \
    A(REF, AbstractPoint, AbstractPoint, AbstractPoint)           \
    A(SDI, PositionC, Position, Position)                         \
    A(VAL, uint32_t, CoordinateClass, CoordinateClass)            \
    A(VAL, double, DoubleAttr, Time)                              \
    A(REF, Application, Application, Application)                 \
    A(MASK32, uint32_t, IntAttr, Status)                          \
    A(MASK16, uint32_t, SecondIntAttr, Flags)

// Equality in the object layer's order (masks, references when asked, time within 2^-52,
// position); GNSS data: presence without copying for a null value.
#define ODM_DB_TECHNICAL_POINT_EXTRA                                                  \
    bool isEqual(const DbTechnicalPointC& other, bool withRefs) const {               \
        const TechnicalPointC* o = other.GetImpl();                                   \
        return GetImpl()->isEqual(*o, withRefs);                                      \
    }                                                                                 \
    bool hasGPSMeasData() const { return GetImpl()->hasGPSMeasData(); }               \
    void setGPSMeasData(const ::SDI::GPSMeasDataC& data) {                            \
        GetImpl()->setGPSMeasData(::ODM::sdiValueOf(data));                           \
    }                                                                                 \
    bool getGPSMeasData(::SDI::GPSMeasDataC* out) const {                             \
        return GetImpl()->getGPSMeasData(out ? out->GetImpl() : nullptr);             \
    }                                                                                 \
    ODM_DB_GENERIC_RESULT_EXTRA

// Object-layer names: the kind is its Status, the status mask its Flags.
#define ODM_DB_POINT_RESULT_ACCESSORS(A)                       \
    A(NTEXT, , RoleName, RoleName)                             \
    A(VAL, double, Time, Time)                                 \
    A(VAL, int32_t, Kind, Status)                              \
    A(REF, TechnicalPoint, TechnicalPoint, TechnicalPoint)     \
    A(REF, Application, Application, Application)              \
    A(MASK32, uint32_t, Status, Flags)

#define ODM_DB_POINT_RESULT_EXTRA ODM_DB_GENERIC_RESULT_EXTRA
