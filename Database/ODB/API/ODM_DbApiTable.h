// The API's entity table: one row per persistent class, joined by class id to the object
// layer's ODM_ENTITY_TABLE. Every name of a row's public classes is made from its stem:
//     ODM::<Stem>C         the object-layer entity
//     ODM::Db<Stem>C       the entity wrapper
//     ODM::Db<Stem>RefC    the typed reference wrapper
//     ODM::Db<Stem>SortCriterionC  the sort-criterion wrapper (source ODM_Db<Stem>SortCriterion)
// Columns: class id, stem, source name of the entity wrapper (carried by its GetImpl error),
// whether the typed reference offers ptr(), number of sort kinds, and the sort-criterion
// wrapper: NOSORT none, SORT one, SORTGET one with getSortKind and getDirection.
#pragma once

#include <cstdint>
#include <string_view>

#include "ODM_EntityTable.h"

// Each row is expanded three times below: into forward declarations, into a constant table entry
// and into a check of the class id. Keep the rows in ascending id order without gaps, because
// apiEntityRow finds a row by its position. A new entity needs its row at the same place in the
// object layer's table too, or the assertions stop the build.
#define ODM_API_ENTITY_TABLE(X)                                                  \
    X(1, AbstractPoint, "ODM_DbAbstractPoint", false, 0, NOSORT)                            \
    X(2, TechnicalPoint, "ODM_DbTechnicalPoint", false, 5, SORTGET)                          \
    X(3, Application, "ODM_DbApplication", false, 3, SORT)                                \
    X(4, Job, "ODM_DbJob", false, 0, NOSORT)                                                \
    X(5, PointResult, "ODM_DbPointResult", false, 4, SORT)                                \
    X(6, Vector, "ODM_DbVector", false, 2, SORT)                                          \
    X(7, OTSMeasurement, "ODM_DbOTSMeasurement_EXP", false, 3, SORT)                      \
    X(8, InstrumentInfo, "ODM_DbInstrumentInfo_EXP", false, 1, SORT)                      \
    X(9, OTSInstrumentSetup, "ODM_DbOTSInstrumentSetup_EXP", false, 1, SORT)              \
    X(10, OTSCalibration, "ODM_DbOTSCalibration", false, 1, SORT)                         \
    X(11, OTSCorrection, "ODM_DbOTSCorrection_EXP", false, 1, SORT)                       \
    X(12, Ellipsoid, "ODM_DbEllipsoid", true, 2, SORT)                                    \
    X(13, GeoidModel, "ODM_DbGeoidModel", true, 2, SORT)                                  \
    X(14, LGRMModel, "ODM_DbLGRMModel", true, 2, SORT)                                    \
    X(15, ControlPointPair, "ODM_DbControlPointPair", true, 2, SORT)                      \
    X(16, Transformation, "ODM_DbTransformation", true, 2, SORT)                          \
    X(17, TransformationSet, "ODM_DbTransformationSet", true, 2, SORT)                    \
    X(18, Projection, "ODM_DbProjection", true, 2, SORT)                                  \
    X(19, Feature, "ODM_DbFeature", false, 7, SORTGET)                                       \
    X(20, FeatureRelation, "ODM_DbFeatureRelation", false, 3, SORT)                       \
    X(21, FeatureResult, "ODM_DbFeatureResult", false, 4, SORT)                           \
    X(22, RoadStationing, "ODM_DbRoadStationing", false, 3, SORT)                         \
    X(23, RoadStationEquation, "ODM_DbRoadStationEquation", false, 2, SORT)               \
    X(24, RoadSuperElevation, "ODM_DbRoadSuperElevation", false, 2, SORT)                 \
    X(25, RoadPathStation, "ODM_DbRoadPathStation", false, 2, SORT)                       \
    X(26, ImgPanorama, "ODM_DbImgPanorama", false, 2, SORT)                               \
    X(27, ImgChipWindow, "ODM_DbImgChipWindow", false, 1, SORT)                           \
    X(28, ImgInteriorOrientation, "ODM_DbImgInteriorOrientation", false, 2, SORT)         \
    X(29, ImgCameraCalibration, "ODM_DbImgCameraCalibration", false, 2, SORT)             \
    X(30, ImgImage, "ODM_DbImgImage", false, 3, SORT)                                     \
    X(31, ImgImageInstance, "ODM_DbImgImageInstance", false, 3, SORT)                     \
    X(32, ImgPanoramaInstance, "ODM_DbImgPanoramaInstance", false, 2, SORT)               \
    X(33, Scan, "ODM_DbScan", false, 6, SORT)                                             \
    X(34, ScanDefinition, "ODM_DbScanDefinition", false, 2, SORT)                         \
    X(35, CodeGroup, "ODM_DbCodeGroup", false, 2, SORT)                                   \
    X(36, CodeDescriptor, "ODM_DbCodeDescriptor", false, 6, SORT)                         \
    X(37, CodeInstance, "ODM_DbCodeInstance", false, 4, SORT)                             \
    X(38, CodeAttributeDescriptor, "ODM_DbCodeAttributeDescriptor", false, 2, SORT)       \
    X(39, CodeAttributeInstance, "ODM_DbCodeAttributeInstance", false, 2, SORT)           \
    X(40, FreeCode, "ODM_DbFreeCode", false, 3, SORT)                                     \
    X(41, GpsReferenceStation, "ODM_DbGpsReferenceStation", false, 2, SORT)               \
    X(42, JobAttachment, "ODM_DbJobAttachment", true, 2, SORT)

namespace ODM {

// Empty on purpose: an entity without sort kinds has no criterion class to declare. The sort
// column is pasted onto ODM_API_DECLARE_, so it must be one of the three words that have a macro
// here.
#define ODM_API_DECLARE_NOSORT(stem)
#define ODM_API_DECLARE_SORT(stem) class Db##stem##SortCriterionC;
// The two sorts differ only in the members of the criterion class, so the forward declaration is
// the same.
#define ODM_API_DECLARE_SORTGET(stem) ODM_API_DECLARE_SORT(stem)
// Row 4, Job with NOSORT, gives DbJobC and DbJobRefC; row 3, Application with SORT, also gives
// DbApplicationSortCriterionC. The last line has no semicolon because the pasted macro brings its
// own or expands to nothing.
#define ODM_API_DECLARE(id, stem, source, ptr, kinds, sort) \
    class Db##stem##C;                                      \
    class Db##stem##RefC;                                   \
    ODM_API_DECLARE_##sort(stem)
ODM_API_ENTITY_TABLE(ODM_API_DECLARE)
#undef ODM_API_DECLARE

enum class ApiSortT : uint32_t { NOSORT, SORT, SORTGET };

// One table row as data, for code that knows a class only by its id.
struct ApiEntityRowT {
    uint32_t classId;
    // Without the trailing C of the object-layer class: "Job" stands for JobC.
    const char* stem;
    const char* source;
    bool hasPtr;
    // Zero exactly when sort is NOSORT; apiRowsJoinEntityTable enforces this.
    int32_t sortKinds;
    ApiSortT sort;
};

// The sort word serves twice: pasted into a macro name above, and here as an enumerator of
// ApiSortT. A new word therefore needs both.
inline constexpr ApiEntityRowT g_aApiEntityTable[] = {
#define ODM_API_ROW(id, stem, source, ptr, kinds, sort) {id, #stem, source, ptr, kinds, ApiSortT::sort},
    ODM_API_ENTITY_TABLE(ODM_API_ROW)
#undef ODM_API_ROW
};
// Taken from the array, so it follows the table by itself; with ids 1 to 42 it is 42.
inline constexpr uint32_t API_ENTITY_COUNT =
    sizeof g_aApiEntityTable / sizeof g_aApiEntityTable[0];

// The join: same ids in the same order, and each stem names the object-layer class of its id.
static_assert(API_ENTITY_COUNT == ENTITY_COUNT);
// Compares the two tables position by position at compile time. The loop is bounded by this table
// alone, and the count assertion above ensures that the other one has a row for each index.
constexpr bool apiRowsJoinEntityTable() {
    for (uint32_t i = 0; i < API_ENTITY_COUNT; ++i) {
        const std::string_view stem = g_aApiEntityTable[i].stem;
        const std::string_view name = g_aEntityTable[i].name;
        if (g_aApiEntityTable[i].classId != g_aEntityTable[i].classId) return false;
        // The name must be the stem plus one character: for "Job" it has four characters and
        // starts with "Job". Which character follows is not compared here; ODM_API_ASSERT_ID names
        // the class with its C.
        if (name.size() != stem.size() + 1 || name.substr(0, stem.size()) != stem) return false;
        // A sort-criterion wrapper exactly where the entity has sort kinds, with as many kinds.
        if (g_aApiEntityTable[i].sortKinds != g_aEntityTable[i].sortKinds) return false;
        // Both sides are truth values that must agree. Three kinds with SORT give false on both
        // sides and pass; zero kinds with SORT give true against false and fail.
        if ((g_aApiEntityTable[i].sort == ApiSortT::NOSORT) != (g_aEntityTable[i].sortKinds == 0))
            return false;
    }
    return true;
}
static_assert(apiRowsJoinEntityTable());
// Ties the id to the real type and not just to the other table's text: row 4 compiles only if
// EntityTraitsC<JobC>::classId is 4.
#define ODM_API_ASSERT_ID(id, stem, source, ptr, kinds, sort) \
    static_assert(EntityTraitsC<stem##C>::classId == id);
ODM_API_ENTITY_TABLE(ODM_API_ASSERT_ID)
#undef ODM_API_ASSERT_ID

constexpr const ApiEntityRowT& apiEntityRow(uint32_t classId) {
    // Ids start at 1 and the array at 0, so id 4 reads index 3, the Job row. The caller must pass
    // an id from 1 to 42: the range is not checked, and 0 would wrap around to the largest
    // unsigned value.
    return g_aApiEntityTable[classId - 1];
}

}  // namespace ODM
