// Road entities: stationings (22), station equations (23), superelevations (24) and path
// stations (25), hung on features. Numbers only stored and returned; no departures from the
// entity conventions.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"

namespace ODM {

// The only road entity with two feature references. The row order is also the parameter order of
// the storage constructor, which is written out separately below and in the source file; a new row
// needs all three places changed. The second attribute is 16 bits wide, the others 32.
#define ODM_ROAD_STATIONING_ATTRS(A)                                              \
    A(REF, FeatureC, m_oFirstFeature, FirstFeature, {}, NONE, "", "")             \
    A(REF, FeatureC, m_oSecondFeature, SecondFeature, {}, NONE, "", "")           \
    A(VAL, int32_t, m_lFirstAttribute, FirstAttribute, 0, NONE, "", "")           \
    A(VAL, uint16_t, m_usSecondAttribute, SecondAttribute, 0, NONE, "", "")       \
    A(VAL, int32_t, m_lThirdAttribute, ThirdAttribute, 0, NONE, "", "")           \
    A(VAL, int32_t, m_lFourthAttribute, FourthAttribute, 0, NONE, "", "")

// One feature and three numbers, of which the first is the 16-bit one: a value above 65535 passed
// for it would be cut to its low 16 bits.
#define ODM_ROAD_STATION_EQUATION_ATTRS(A)                                        \
    A(REF, FeatureC, m_oFeature, Feature, {}, NONE, "", "")                       \
    A(VAL, uint16_t, m_usFirstAttribute, FirstAttribute, 0, NONE, "", "")         \
    A(VAL, int32_t, m_lSecondAttribute, SecondAttribute, 0, NONE, "", "")         \
    A(VAL, int32_t, m_lThirdAttribute, ThirdAttribute, 0, NONE, "", "")

// Four doubles, each 0.0 by default, so an unset value cannot be told from a stored zero.
#define ODM_ROAD_SUPER_ELEVATION_ATTRS(A)                                         \
    A(REF, FeatureC, m_oFeature, Feature, {}, NONE, "", "")                       \
    A(VAL, double, m_dFirstValue, FirstValue, 0.0, NONE, "", "")                  \
    A(VAL, double, m_dSecondValue, SecondValue, 0.0, NONE, "", "")                \
    A(VAL, double, m_dThirdValue, ThirdValue, 0.0, NONE, "", "")                  \
    A(VAL, double, m_dFourthValue, FourthValue, 0.0, NONE, "", "")

// One 32-bit number ahead of two doubles; the constructor keeps this order.
#define ODM_ROAD_PATH_STATION_ATTRS(A)                                            \
    A(REF, FeatureC, m_oFeature, Feature, {}, NONE, "", "")                       \
    A(VAL, int32_t, m_lAttribute, Attribute, 0, NONE, "", "")                     \
    A(VAL, double, m_dFirstValue, FirstValue, 0.0, NONE, "", "")                  \
    A(VAL, double, m_dSecondValue, SecondValue, 0.0, NONE, "", "")

// The frame of the four classes; each adds only its storage constructor.
#define ODM_ROAD_ENTITY(X, TABLE, ...)                     \
    ODM_ENTITY_ATTRIBUTES(X, TABLE)                        \
    class X : public EntityC<X, X##AttrsT> {               \
        ODM_ENTITY_FRAME(X)                                \
        ODM_ENTITY_ACCESSORS(TABLE)                        \
                                                           \
    public:                                                \
        X() = default;                                     \
        X(const ObjectIdC& id, __VA_ARGS__);               \
    };

// The arguments after the table become the constructor parameters that follow the id, commas
// included: this use declares RoadStationingC(const ObjectIdC& id, first, second, a1, a2, a3, a4).
// The table is passed by name and expanded only inside the entity macros. Each parameter list must
// match the definition in the source file, or the constructor will not build.
ODM_ROAD_ENTITY(RoadStationingC, ODM_ROAD_STATIONING_ATTRS, const d_RefC<FeatureC>& first,
                const d_RefC<FeatureC>& second, int32_t a1, uint16_t a2, int32_t a3, int32_t a4)
ODM_ROAD_ENTITY(RoadStationEquationC, ODM_ROAD_STATION_EQUATION_ATTRS, const d_RefC<FeatureC>& feature,
                uint16_t a1, int32_t a2, int32_t a3)
ODM_ROAD_ENTITY(RoadSuperElevationC, ODM_ROAD_SUPER_ELEVATION_ATTRS, const d_RefC<FeatureC>& feature,
                double v1, double v2, double v3, double v4)
ODM_ROAD_ENTITY(RoadPathStationC, ODM_ROAD_PATH_STATION_ATTRS, const d_RefC<FeatureC>& feature,
                int32_t attribute, double v1, double v2)
#undef ODM_ROAD_ENTITY

}  // namespace ODM
