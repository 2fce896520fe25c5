// The API's entity table: one row per persistent class, joined by class id to the object
// layer's ODM_ENTITY_TABLE. Every name of a row's public classes is made from its stem:
//     ODM::<Stem>C         the object-layer entity
//     ODM::Db<Stem>C       the entity wrapper
//     ODM::Db<Stem>RefC    the typed reference wrapper
// Columns: class id, stem, source name of the entity wrapper (carried by its GetImpl error),
// whether the typed reference offers ptr().
#pragma once

#include <cstdint>
#include <string_view>

#include "ODM_EntityTable.h"

#define ODM_API_ENTITY_TABLE(X)                                                  \
    X(1, AbstractPoint, "ODM_DbAbstractPoint", false)                            \
    X(2, TechnicalPoint, "ODM_DbTechnicalPoint", false)                          \
    X(3, Application, "ODM_DbApplication", false)                                \
    X(4, Job, "ODM_DbJob", false)                                                \
    X(5, PointResult, "ODM_DbPointResult", false)                                \
    X(6, Vector, "ODM_DbVector", false)                                          \
    X(7, OTSMeasurement, "ODM_DbOTSMeasurement_EXP", false)                      \
    X(8, InstrumentInfo, "ODM_DbInstrumentInfo_EXP", false)                      \
    X(9, OTSInstrumentSetup, "ODM_DbOTSInstrumentSetup_EXP", false)              \
    X(10, OTSCalibration, "ODM_DbOTSCalibration", false)                         \
    X(11, OTSCorrection, "ODM_DbOTSCorrection_EXP", false)                       \
    X(12, Ellipsoid, "ODM_DbEllipsoid", true)                                    \
    X(13, GeoidModel, "ODM_DbGeoidModel", true)                                  \
    X(14, LGRMModel, "ODM_DbLGRMModel", true)                                    \
    X(15, ControlPointPair, "ODM_DbControlPointPair", true)                      \
    X(16, Transformation, "ODM_DbTransformation", true)                          \
    X(17, TransformationSet, "ODM_DbTransformationSet", true)                    \
    X(18, Projection, "ODM_DbProjection", true)                                  \
    X(19, Feature, "ODM_DbFeature", false)                                       \
    X(20, FeatureRelation, "ODM_DbFeatureRelation", false)                       \
    X(21, FeatureResult, "ODM_DbFeatureResult", false)                           \
    X(22, RoadStationing, "ODM_DbRoadStationing", false)                         \
    X(23, RoadStationEquation, "ODM_DbRoadStationEquation", false)               \
    X(24, RoadSuperElevation, "ODM_DbRoadSuperElevation", false)                 \
    X(25, RoadPathStation, "ODM_DbRoadPathStation", false)                       \
    X(26, ImgPanorama, "ODM_DbImgPanorama", false)                               \
    X(27, ImgChipWindow, "ODM_DbImgChipWindow", false)                           \
    X(28, ImgInteriorOrientation, "ODM_DbImgInteriorOrientation", false)         \
    X(29, ImgCameraCalibration, "ODM_DbImgCameraCalibration", false)             \
    X(30, ImgImage, "ODM_DbImgImage", false)                                     \
    X(31, ImgImageInstance, "ODM_DbImgImageInstance", false)                     \
    X(32, ImgPanoramaInstance, "ODM_DbImgPanoramaInstance", false)               \
    X(33, Scan, "ODM_DbScan", false)                                             \
    X(34, ScanDefinition, "ODM_DbScanDefinition", false)                         \
    X(35, CodeGroup, "ODM_DbCodeGroup", false)                                   \
    X(36, CodeDescriptor, "ODM_DbCodeDescriptor", false)                         \
    X(37, CodeInstance, "ODM_DbCodeInstance", false)                             \
    X(38, CodeAttributeDescriptor, "ODM_DbCodeAttributeDescriptor", false)       \
    X(39, CodeAttributeInstance, "ODM_DbCodeAttributeInstance", false)           \
    X(40, FreeCode, "ODM_DbFreeCode", false)                                     \
    X(41, GpsReferenceStation, "ODM_DbGpsReferenceStation", false)               \
    X(42, JobAttachment, "ODM_DbJobAttachment", true)

namespace ODM {

#define ODM_API_DECLARE(id, stem, source, ptr) \
    class Db##stem##C;                         \
    class Db##stem##RefC;
ODM_API_ENTITY_TABLE(ODM_API_DECLARE)
#undef ODM_API_DECLARE

struct ApiEntityRowT {
    uint32_t classId;
    const char* stem;
    const char* source;
    bool hasPtr;
};

inline constexpr ApiEntityRowT g_aApiEntityTable[] = {
#define ODM_API_ROW(id, stem, source, ptr) {id, #stem, source, ptr},
    ODM_API_ENTITY_TABLE(ODM_API_ROW)
#undef ODM_API_ROW
};
inline constexpr uint32_t API_ENTITY_COUNT =
    sizeof g_aApiEntityTable / sizeof g_aApiEntityTable[0];

// The join: same ids in the same order, and each stem names the object-layer class of its id.
static_assert(API_ENTITY_COUNT == ENTITY_COUNT);
constexpr bool apiRowsJoinEntityTable() {
    for (uint32_t i = 0; i < API_ENTITY_COUNT; ++i) {
        const std::string_view stem = g_aApiEntityTable[i].stem;
        const std::string_view name = g_aEntityTable[i].name;
        if (g_aApiEntityTable[i].classId != g_aEntityTable[i].classId) return false;
        if (name.size() != stem.size() + 1 || name.substr(0, stem.size()) != stem) return false;
    }
    return true;
}
static_assert(apiRowsJoinEntityTable());
#define ODM_API_ASSERT_ID(id, stem, source, ptr) \
    static_assert(EntityTraitsC<stem##C>::classId == id);
ODM_API_ENTITY_TABLE(ODM_API_ASSERT_ID)
#undef ODM_API_ASSERT_ID

constexpr const ApiEntityRowT& apiEntityRow(uint32_t classId) {
    return g_aApiEntityTable[classId - 1];
}

}  // namespace ODM
