// Ellipsoids, geoid models and LGRM models: the data-only entities of a job's local
// coordinate system (class ids 12, 13 and 14). They hold no references, owned parts or
// generic results. The coordinate conversion reads them through their public wrappers.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// EllipsoidC: name, semi-major axis a (m), flattening f (not 1/f), a third value kept for
// its owner, status word.
#define ODM_ELLIPSOID_ATTRS(A)                                                           \
    A(WTEXT, 32, m_wstrName, Name, {}, ATTR, "MAX_ELLIPSOID_NAME_SIZE", "m_wstrName")    \
    A(VAL, double, m_dSemiMajorAxis, SemiMajorAxis, 0.0, NONE, "", "")                   \
    A(VAL, double, m_dFlattening, Flattening, 0.0, NONE, "", "")                         \
    A(VAL, double, m_dThirdValue, ThirdValue, 0.0, NONE, "", "")                         \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(EllipsoidC, ODM_ELLIPSOID_ATTRS)

class EllipsoidC : public EntityC<EllipsoidC, EllipsoidCAttrsT> {
    ODM_ENTITY_FRAME(EllipsoidC)
    ODM_ENTITY_ACCESSORS(ODM_ELLIPSOID_ATTRS)

public:
    static constexpr uint32_t MAX_ELLIPSOID_NAME_SIZE = 32;

    EllipsoidC() = default;
    EllipsoidC(const char16_t* name, double semiMajorAxis, double flattening, double thirdValue,
               uint32_t status);
    EllipsoidC(const ObjectIdC& id, const char16_t* name, double semiMajorAxis,
               double flattening, double thirdValue, uint32_t status);
};

// ---------------------------------------------------------------------------------------
// GeoidModelC: name, geoid field file, coordinate type and datum kind of the grid (system
// kind 2 geodetic by default, datum kind 0 global), a further value.
#define ODM_GEOID_MODEL_ATTRS(A)                                                           \
    A(WTEXT, 32, m_wstrName, Name, {}, ATTR, "MAX_GEOIDMODEL_NAME_SIZE", "m_wstrName")     \
    A(NTEXT, 240, m_strFileName, FileName, {}, ATTR, "MAX_FILE_NAME_SIZE", "m_strFileName") \
    A(VAL, uint32_t, m_ulCoordinateType, CoordinateType, 2, NONE, "", "")                  \
    A(VAL, uint32_t, m_ulDatumKind, DatumKind, 0, NONE, "", "")                            \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(GeoidModelC, ODM_GEOID_MODEL_ATTRS)

class GeoidModelC : public EntityC<GeoidModelC, GeoidModelCAttrsT> {
    ODM_ENTITY_FRAME(GeoidModelC)
    ODM_ENTITY_ACCESSORS(ODM_GEOID_MODEL_ATTRS)

public:
    static constexpr uint32_t MAX_GEOIDMODEL_NAME_SIZE = 32;
    static constexpr uint32_t MAX_FILE_NAME_SIZE = 240;

    GeoidModelC() = default;
    GeoidModelC(const char16_t* name, const char* fileName, uint32_t coordinateType,
                uint32_t datumKind, double value);
    // The file name is taken without a check; at most 240 bytes of it are kept.
    GeoidModelC(const ObjectIdC& id, const char16_t* name, const char* fileName,
                uint32_t coordinateType, uint32_t datumKind, double value);
};

// ---------------------------------------------------------------------------------------
// LGRMModelC: name, LGRM field file, the file it was made from, method code, a further value.
#define ODM_LGRM_MODEL_ATTRS(A)                                                              \
    A(WTEXT, 32, m_wstrName, Name, {}, ATTR, "MAX_LGRMMODEL_NAME_SIZE", "m_wstrName")        \
    A(NTEXT, 240, m_strFileName, FileName, {}, ATTR, "MAX_FILE_NAME_SIZE", "m_strFileName")  \
    A(NTEXT, 240, m_strOriginalFileName, OriginalFileName, {}, ATTR, "MAX_FILE_NAME_SIZE",   \
      "m_strOriginalFileName")                                                               \
    A(VAL, uint32_t, m_ulMethod, Method, 0, NONE, "", "")                                    \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(LGRMModelC, ODM_LGRM_MODEL_ATTRS)

class LGRMModelC : public EntityC<LGRMModelC, LGRMModelCAttrsT> {
    ODM_ENTITY_FRAME(LGRMModelC)
    ODM_ENTITY_ACCESSORS(ODM_LGRM_MODEL_ATTRS)

public:
    static constexpr uint32_t MAX_LGRMMODEL_NAME_SIZE = 32;
    static constexpr uint32_t MAX_FILE_NAME_SIZE = 240;

    LGRMModelC() = default;
    LGRMModelC(const char16_t* name, const char* fileName, const char* originalFileName,
               uint32_t method, double value);
    // Both file names are taken without a check; at most 240 bytes of each are kept.
    LGRMModelC(const ObjectIdC& id, const char16_t* name, const char* fileName,
               const char* originalFileName, uint32_t method, double value);
};

}  // namespace ODM
