// The sources of the object layer's errors: the name a raising site gives as the source of its
// error (the text's "\nSource: <name>, line <n>"), one row per unit of the layer. Entity rows
// carry the entity's class id, filter rows the class id of the entity they filter, so that the
// entity frame and the filter templates find their source by class id; the core's rows carry
// neither.
//
// Columns: id, entity class id (0: none), filtered class id (0: none), source name.
#pragma once

#include <cstdint>
#include <string_view>

#include "ODM_DbError.h"
#include "ODM_EntityTable.h"

#define ODM_ERROR_SOURCES(X)                                                 \
    X(CONNECTION, 0, 0, "ODM_Connection")                                    \
    X(D_DATABASE, 0, 0, "ODM_d_Database")                                    \
    X(D_OBJECT, 0, 0, "ODM_d_Object")                                        \
    X(D_REF_ANY, 0, 0, "ODM_d_Ref_Any")                                      \
    X(D_TRANSACTION, 0, 0, "ODM_d_Transaction")                              \
    X(D_EXTENT_BASE, 0, 0, "ODM_d_Extent_Base")                              \
    X(D_EXTENT_EXP, 0, 0, "ODM_d_Extent_EXP")                                \
    X(D_ITERATOR, 0, 0, "ODM_d_Iterator")                                    \
    X(ALL_ITERATOR, 0, 0, "ODM_AllIterator")                                 \
    X(FILTER_BASE_EXP, 0, 0, "ODM_FilterBase_EXP")                           \
    X(VARIANT, 0, 0, "ODM_Variant")                                          \
    X(VARIANT_EXP, 0, 0, "ODM_Variant_EXP")                                  \
    X(GENERIC_RESULT, 0, 0, "ODM_GenericResult")                             \
    X(GENERIC_RESULT_ACCESSOR, 0, 0, "ODM_GenericResultAccessor")            \
    X(STREAM, 0, 0, "ODM_Stream")                                            \
    X(NAMED_MUTEX, 0, 0, "ODM_NamedMutex")                                   \
    X(JOB_FILE_ENUMERATOR, 0, 0, "ODM_JobFileEnumerator")                    \
    X(ABSTRACT_POINT, 1, 0, "ODM_AbstractPoint")                             \
    X(TECHNICAL_POINT, 2, 0, "ODM_TechnicalPoint")                           \
    X(APPLICATION, 3, 0, "ODM_Application")                                  \
    X(JOB, 4, 0, "ODM_Job")                                                  \
    X(POINT_RESULT, 5, 0, "ODM_PointResult")                                 \
    X(VECTOR, 6, 0, "ODM_Vector")                                            \
    X(OTS_MEASUREMENT, 7, 0, "ODM_OTSMeasurement_EXP")                       \
    X(INSTRUMENT_INFO, 8, 0, "ODM_InstrumentInfo")                           \
    X(OTS_INSTRUMENT_SETUP, 9, 0, "ODM_OTSInstrumentSetup_EXP")              \
    X(OTS_CALIBRATION, 10, 0, "ODM_OTSCalibration_EXP")                      \
    X(OTS_CORRECTION, 11, 0, "ODM_OTSCorrection")                            \
    X(ELLIPSOID, 12, 0, "ODM_Ellipsoid")                                     \
    X(GEOID_MODEL, 13, 0, "ODM_GeoidModel")                                  \
    X(LGRM_MODEL, 14, 0, "ODM_LGRMModel")                                    \
    X(CONTROL_POINT_PAIR, 15, 0, "ODM_ControlPointPair")                     \
    X(TRANSFORMATION, 16, 0, "ODM_Transformation")                           \
    X(TRANSFORMATION_SET, 17, 0, "ODM_TransformationSet")                    \
    X(PROJECTION, 18, 0, "ODM_Projection")                                   \
    X(FEATURE, 19, 0, "ODM_Feature")                                         \
    X(FEATURE_RELATION, 20, 0, "ODM_FeatureRelation")                        \
    X(FEATURE_RESULT, 21, 0, "ODM_FeatureResult")                            \
    X(ROAD_STATIONING, 22, 0, "ODM_RoadStationing")                          \
    X(ROAD_STATION_EQUATION, 23, 0, "ODM_RoadStationEquation")               \
    X(ROAD_SUPER_ELEVATION, 24, 0, "ODM_RoadSuperElevation")                 \
    X(ROAD_PATH_STATION, 25, 0, "ODM_RoadPathStation")                       \
    X(IMG_PANORAMA, 26, 0, "ODM_ImgPanorama")                                \
    X(IMG_CHIP_WINDOW, 27, 0, "ODM_ImgChipWindow")                           \
    X(IMG_INTERIOR_ORIENTATION, 28, 0, "ODM_ImgInteriorOrientation")         \
    X(IMG_CAMERA_CALIBRATION, 29, 0, "ODM_ImgCameraCalibration")             \
    X(IMG_IMAGE, 30, 0, "ODM_ImgImage")                                      \
    X(IMG_IMAGE_INSTANCE, 31, 0, "ODM_ImgImageInstance")                     \
    X(IMG_PANORAMA_INSTANCE, 32, 0, "ODM_ImgPanoramaInstance")               \
    X(SCAN, 33, 0, "ODM_Scan")                                               \
    X(SCAN_DEFINITION, 34, 0, "ODM_ScanDefinition")                          \
    X(CODE_GROUP, 35, 0, "ODM_CodeGroup")                                    \
    X(CODE_DESCRIPTOR, 36, 0, "ODM_CodeDescriptor")                          \
    X(CODE_INSTANCE, 37, 0, "ODM_CodeInstance")                              \
    X(CODE_ATTRIBUTE_DESCRIPTOR, 38, 0, "ODM_CodeAttributeDescriptor")       \
    X(CODE_ATTRIBUTE_INSTANCE, 39, 0, "ODM_CodeAttributeInstance")           \
    X(FREE_CODE, 40, 0, "ODM_FreeCode")                                      \
    X(GPS_REFERENCE_STATION, 41, 0, "ODM_GpsReferenceStation")               \
    X(JOB_ATTACHMENT, 42, 0, "ODM_JobAttachment")                            \
    X(TECHNICAL_POINT_FILTER, 0, 2, "ODM_TechnicalPointFilter")              \
    X(APPLICATION_FILTER, 0, 3, "ODM_ApplicationFilter")                     \
    X(POINT_RESULT_FILTER, 0, 5, "ODM_PointResultFilter")                    \
    X(OTS_MEASUREMENT_FILTER, 0, 7, "ODM_OTSMeasurementFilter")              \
    X(CONTROL_POINT_PAIR_FILTER, 0, 15, "ODM_ControlPointPairFilter")        \
    X(TRANSFORMATION_FILTER, 0, 16, "ODM_TransformationFilter")              \
    X(PROJECTION_FILTER, 0, 18, "ODM_ProjectionFilter")                      \
    X(FEATURE_FILTER, 0, 19, "ODM_FeatureFilter")                            \
    X(FEATURE_RELATION_FILTER, 0, 20, "ODM_FeatureRelationFilter")           \
    X(FEATURE_RESULT_FILTER, 0, 21, "ODM_FeatureResultFilter")               \
    X(IMG_IMAGE_FILTER, 0, 30, "ODM_ImgImageFilter")                         \
    X(IMG_IMAGE_INST_FILTER, 0, 31, "ODM_ImgImageInstFilter")                \
    X(SCAN_FILTER, 0, 33, "ODM_ScanFilter")                                  \
    X(SCAN_DEFINITION_FILTER, 0, 34, "ODM_ScanDefinitionFilter")             \
    X(CODE_DESCRIPTOR_FILTER, 0, 36, "ODM_CodeDescriptorFilter")             \
    X(CODE_INSTANCE_FILTER, 0, 37, "ODM_CodeInstanceFilter")                 \
    X(CODE_ATTRIBUTE_DESCRIPTOR_FILTER, 0, 38, "ODM_CodeAttributeDescriptorFilter") \
    X(CODE_ATTRIBUTE_INSTANCE_FILTER, 0, 39, "ODM_CodeAttributeInstanceFilter") \
    X(FREE_CODE_FILTER, 0, 40, "ODM_FreeCodeFilter")

namespace ODM {

enum class ErrorSourceT : uint32_t {
#define ODM_ERROR_SOURCE_ID(id, entity, filters, name) id,
    ODM_ERROR_SOURCES(ODM_ERROR_SOURCE_ID)
#undef ODM_ERROR_SOURCE_ID
};

struct ErrorSourceRowT {
    ErrorSourceT id;
    uint32_t entity;   // the class id of an entity row, else 0
    uint32_t filters;  // the class id a filter row's filters select, else 0
    const char* name;
};

inline constexpr ErrorSourceRowT g_aErrorSources[] = {
#define ODM_ERROR_SOURCE_ROW(id, entity, filters, name) {ErrorSourceT::id, entity, filters, name},
    ODM_ERROR_SOURCES(ODM_ERROR_SOURCE_ROW)
#undef ODM_ERROR_SOURCE_ROW
};
inline constexpr uint32_t ERROR_SOURCE_COUNT = sizeof g_aErrorSources / sizeof g_aErrorSources[0];

constexpr const char* errorSource(ErrorSourceT id) { return g_aErrorSources[static_cast<uint32_t>(id)].name; }

// The source of an entity, by class id; null for a class id without a row.
constexpr const char* entitySource(uint32_t classId) {
    for (const ErrorSourceRowT& r : g_aErrorSources)
        if (classId != 0 && r.entity == classId) return r.name;
    return nullptr;
}
// The source of the filters of an entity, by class id; null when the entity has no filters.
constexpr const char* filterSource(uint32_t classId) {
    for (const ErrorSourceRowT& r : g_aErrorSources)
        if (classId != 0 && r.filters == classId) return r.name;
    return nullptr;
}

namespace detail {
// The table's rules, checked when it is compiled: every entity has one entity row and every
// entity with filters one filter row; the ids stand in row order; names are unique and begin
// with "ODM_".
constexpr bool errorSourcesAreWellFormed() {
    for (uint32_t c = 1; c <= ENTITY_COUNT; ++c) {
        uint32_t entities = 0, filters = 0;
        for (const ErrorSourceRowT& r : g_aErrorSources) {
            entities += r.entity == c ? 1u : 0u;
            filters += r.filters == c ? 1u : 0u;
        }
        if (entities != 1 || filters != (entityRow(c).filterCode >= 0 ? 1u : 0u)) return false;
    }
    for (uint32_t i = 0; i < ERROR_SOURCE_COUNT; ++i) {
        const ErrorSourceRowT& r = g_aErrorSources[i];
        if (static_cast<uint32_t>(r.id) != i || (r.entity != 0 && r.filters != 0)) return false;
        if (std::string_view(r.name).substr(0, 4) != "ODM_") return false;
        for (uint32_t j = 0; j < i; ++j)
            if (std::string_view(g_aErrorSources[j].name) == r.name) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::errorSourcesAreWellFormed());

}  // namespace ODM

// Raises an object-layer error from a source of the table: an empty function name, the
// source's name and the raising line.
#define ODM_RAISE_FROM(source, code, extra) \
    ::ODM::raiseError((code), (extra), "", ::ODM::errorSource(::ODM::ErrorSourceT::source), __LINE__)
// The same with a source name looked up at the site (entity and filter templates).
#define ODM_RAISE_AT(sourceName, code, extra) ::ODM::raiseError((code), (extra), "", (sourceName), __LINE__)
