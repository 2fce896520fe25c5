// The entity table: one row per persistent class, the single source of the numbers that the
// typed references, extents, iterators, sort criteria and filter lists are generated from.
//
// Columns: class id, class name, number of sort kinds (0: no sort criterion), extent,
// iterator, filter-list entity code (-1: no filter list).
#pragma once

#include <cstdint>

// Rows must stay in class id order without gaps, because entityRow finds a row by position. The
// name column is used both as a C++ type and, stringified, as text. Filter code 0 is a real code,
// so test for >= 0 and not for nonzero. The code does not identify a class either: rows 30 and 31
// share 1500. A new row also needs its entity row in ODM_ErrorSources.h, plus a filter row there
// if its code is not negative.
#define ODM_ENTITY_TABLE(X)                                 \
    X(1, AbstractPointC, 0, false, false, -1)               \
    X(2, TechnicalPointC, 5, true, true, 0)                 \
    X(3, ApplicationC, 3, true, true, 100)                  \
    X(4, JobC, 0, false, false, -1)                         \
    X(5, PointResultC, 4, true, true, 200)                  \
    X(6, VectorC, 2, true, true, -1)                        \
    X(7, OTSMeasurementC, 3, true, true, 300)               \
    X(8, InstrumentInfoC, 1, true, true, -1)                \
    X(9, OTSInstrumentSetupC, 1, true, true, -1)            \
    X(10, OTSCalibrationC, 1, true, true, -1)               \
    X(11, OTSCorrectionC, 1, true, true, -1)                \
    X(12, EllipsoidC, 2, true, true, -1)                    \
    X(13, GeoidModelC, 2, true, true, -1)                   \
    X(14, LGRMModelC, 2, true, true, -1)                    \
    X(15, ControlPointPairC, 2, true, true, 400)            \
    X(16, TransformationC, 2, true, true, 500)              \
    X(17, TransformationSetC, 2, true, true, -1)            \
    X(18, ProjectionC, 2, true, true, 600)                  \
    X(19, FeatureC, 7, true, true, 1200)                    \
    X(20, FeatureRelationC, 3, true, true, 1300)            \
    X(21, FeatureResultC, 4, true, true, 1400)              \
    X(22, RoadStationingC, 3, true, true, -1)               \
    X(23, RoadStationEquationC, 2, true, true, -1)          \
    X(24, RoadSuperElevationC, 2, true, true, -1)           \
    X(25, RoadPathStationC, 2, true, true, -1)              \
    X(26, ImgPanoramaC, 2, true, true, -1)                  \
    X(27, ImgChipWindowC, 1, true, true, -1)                \
    X(28, ImgInteriorOrientationC, 2, true, true, -1)       \
    X(29, ImgCameraCalibrationC, 2, true, true, -1)         \
    X(30, ImgImageC, 3, true, true, 1500)                   \
    X(31, ImgImageInstanceC, 3, true, true, 1500)           \
    X(32, ImgPanoramaInstanceC, 2, true, true, -1)          \
    X(33, ScanC, 6, true, true, 1600)                       \
    X(34, ScanDefinitionC, 2, false, true, 1700)            \
    X(35, CodeGroupC, 2, true, true, -1)                    \
    X(36, CodeDescriptorC, 6, true, true, 700)              \
    X(37, CodeInstanceC, 4, true, true, 900)                \
    X(38, CodeAttributeDescriptorC, 2, true, true, 800)     \
    X(39, CodeAttributeInstanceC, 2, true, true, 1000)      \
    X(40, FreeCodeC, 3, true, true, 1100)                   \
    X(41, GpsReferenceStationC, 2, true, true, -1)          \
    X(42, JobAttachmentC, 2, true, true, -1)

namespace ODM {

// Forward declarations are enough for the traits below, which only name the classes, so this
// header does not depend on the entity headers.
#define ODM_DECLARE_ENTITY(id, name, kinds, ext, it, code) class name;
ODM_ENTITY_TABLE(ODM_DECLARE_ENTITY)
#undef ODM_DECLARE_ENTITY

struct EntityRowT {
    // The member order must match the column order of the table, since the rows are filled by
    // position.
    uint32_t classId;
    const char* name;
    int32_t sortKinds;
    bool hasExtent;
    bool hasIterator;
    int32_t filterCode;
};

// inline gives all translation units one shared table, and constexpr lets the templates read it
// while compiling.
inline constexpr EntityRowT g_aEntityTable[] = {
#define ODM_ENTITY_ROW(id, name, kinds, ext, it, code) {id, #name, kinds, ext, it, code},
    ODM_ENTITY_TABLE(ODM_ENTITY_ROW)
#undef ODM_ENTITY_ROW
};
inline constexpr uint32_t ENTITY_COUNT = sizeof g_aEntityTable / sizeof g_aEntityTable[0];
// Stops the build when a row is added or removed, so the new count has to be confirmed here.
static_assert(ENTITY_COUNT == 42);

// classId must lie in 1 to ENTITY_COUNT; nothing is checked here. Id 34 reads element 33,
// ScanDefinitionC, while id 0 would wrap around to an index far outside the array.
constexpr const EntityRowT& entityRow(uint32_t classId) { return g_aEntityTable[classId - 1]; }

// The numbers of one row, by class id.
template <uint32_t CID>
struct EntityRowTraitsC {
    // Rejects a bad id with a clear message point before the members below index the table with
    // it.
    static_assert(CID >= 1 && CID <= ENTITY_COUNT);
    static constexpr uint32_t classId = CID;
    static constexpr int32_t sortKinds = entityRow(CID).sortKinds;
    static constexpr bool hasExtent = entityRow(CID).hasExtent;
    static constexpr bool hasIterator = entityRow(CID).hasIterator;
    static constexpr int32_t filterCode = entityRow(CID).filterCode;
    static constexpr const char* name() { return entityRow(CID).name; }
};

// The traits of an entity class: specialised for each entity of the table (and for test
// classes, which borrow a row by class id).
template <class T>
struct EntityTraitsC;

// Each specialisation inherits the numbers of its row, so EntityTraitsC<JobC>::classId is 4 and
// its hasExtent is false.
#define ODM_ENTITY_TRAITS(id, name, kinds, ext, it, code) \
    template <>                                           \
    struct EntityTraitsC<name> : EntityRowTraitsC<id> {};
// The general template is only declared, so using the traits of a class that has no specialisation
// fails to compile instead of yielding some default.
ODM_ENTITY_TABLE(ODM_ENTITY_TRAITS)
#undef ODM_ENTITY_TRAITS

template <class T>
constexpr uint32_t classIdOf() {
    // Needs only the traits, so T may still be an incomplete type here.
    return EntityTraitsC<T>::classId;
}

}  // namespace ODM
