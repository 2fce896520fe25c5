// The tables of the feature and scan-definition wrappers. Feature: the double attributes are
// the first and second value, the feature type the byte attribute, the kind the first kind,
// the status the flags, the numeric attribute the fixed number (all bits set once read from
// storage), the geometry type the geometry key (its setter does not mark: the storage sets it).
#pragma once

#include "GMP_RefCount.h"
#include "ODM_DbAccessorKinds.h"
#include "ODM_DbCodeInstanceSet.h"
#include "ODM_DbGenericResult.h"
#include "ODM_Features.h"
#include "ODM_Scans.h"
#include "SDI_DisplayAttributes.h"
#include "SDI_Scan.h"

namespace GMP {
class GeometryC;
}

#define ODM_DB_FEATURE_ACCESSORS(A)                              \
    A(WTEXT, , Id, Id)                                           \
    A(REF, Application, Application, Application)                \
    A(VAL, double, DoubleAttr1, FirstValue)                      \
    A(VAL, double, DoubleAttr2, SecondValue)                     \
    A(VAL, uint8_t, FeatureType, ByteAttribute)                  \
    A(VAL, uint32_t, Kind, FirstKind)                            \
    A(MASK32, uint32_t, Status, Flags)                           \
    A(SDI, DisplayAttributesC, DisplayAttributes, DisplayAttributes) \
    A(GET, , NumericAttribute, FixedNumber)                      \
    A(VAL, uint32_t, GeometryType, GeometryKey)

// The geometry as a counted reference of the caller's (the first call on a stored feature
// loads it inside the active transaction: 20047 otherwise); set from a pointer, null clears.
// The bag: created on request (marks), peeked, or replaced: after success the bag passed and
// its wrapper belong to the feature; on 20020 (a limit over 4096) they stay the caller's; null
// removes the held bag. The code-instance set's wrapper belongs to the set.
#define ODM_DB_FEATURE_EXTRA                                                     \
    GMP::RefPtrC<GMP::GeometryC> getGeometry() const;                           \
    void setGeometry(GMP::GeometryC* geometry) { GetImpl()->setGeometry(geometry); } \
    DbGenericResultC* getGenericResult(const char* resultType) {                \
        return heldWrapperOf<DbGenericResultC>(GetImpl()->getGenericResult(resultType)); \
    }                                                                           \
    DbGenericResultC* peekGenericResult() const {                               \
        return heldWrapperOf<DbGenericResultC>(GetImpl()->peekGenericResult()); \
    }                                                                           \
    void setGenericResult(DbGenericResultC* bag) {                              \
        GenericResultC* set = bag ? bag->GetImpl() : nullptr;                   \
        GetImpl()->setGenericResult(set);                                       \
    }                                                                           \
    DbCodeInstanceSetC* getCodeInstanceSet() const {                            \
        return heldWrapperOf<DbCodeInstanceSetC>(&GetImpl()->getCodeInstanceSet()); \
    }

// The held value is replaced by a copy of the one given when its own type is 1 to 4 and it is
// of that type's class; otherwise none is held and the definition type stays. The getter
// answers the held value's wrapper (owned by the value), or null.
#define ODM_DB_SCAN_DEFINITION_EXTRA                                               \
    void setScanDefinition(const SDI::ScanDefinitionC* definition) {               \
        ScanDefinitionC* object = GetImpl();                                       \
        object->setScanDefinition(definition ? definition->GetImpl() : nullptr);   \
    }                                                                              \
    const SDI::ScanDefinitionC* getScanDefinition() const {                        \
        SDI::ScanDefinitionImplC* held = GetImpl()->getScanDefinition();           \
        return held ? dynamic_cast<const SDI::ScanDefinitionC*>(held->GetApiObject()) : nullptr; \
    }
