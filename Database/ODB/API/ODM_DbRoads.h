// Accessor tables of the road wrappers: stationings, station equations, superelevations and
// path stations, each hung on line features. The values are stored and returned as given.
#pragma once

#include <cstdint>

#include "ODM_DbAccessorKinds.h"
#include "ODM_Roads.h"

// The object layer keeps the unsigned 32-bit attributes as signed words and the 16-bit ones
// as unsigned: the wrapper converts both ways, so every bit pattern comes back as set.
#define ODM_DB_ROAD_STATIONING_ACCESSORS(A)               \
    A(REF, Feature, FirstFeature, FirstFeature)           \
    A(REF, Feature, SecondFeature, SecondFeature)         \
    A(CAST, uint32_t, FirstAttribute, FirstAttribute)     \
    A(CAST, int16_t, SecondAttribute, SecondAttribute)    \
    A(CAST, uint32_t, ThirdAttribute, ThirdAttribute)     \
    A(CAST, uint32_t, FourthAttribute, FourthAttribute)

#define ODM_DB_ROAD_STATION_EQUATION_ACCESSORS(A)         \
    A(REF, Feature, Feature, Feature)                     \
    A(CAST, int16_t, FirstAttribute, FirstAttribute)      \
    A(CAST, uint32_t, SecondAttribute, SecondAttribute)   \
    A(CAST, uint32_t, ThirdAttribute, ThirdAttribute)

// Object-layer names: the four attributes are its First to Fourth values.
#define ODM_DB_ROAD_SUPER_ELEVATION_ACCESSORS(A)          \
    A(REF, Feature, Feature, Feature)                     \
    A(VAL, double, FirstAttribute, FirstValue)            \
    A(VAL, double, SecondAttribute, SecondValue)          \
    A(VAL, double, ThirdAttribute, ThirdValue)            \
    A(VAL, double, FourthAttribute, FourthValue)

#define ODM_DB_ROAD_PATH_STATION_ACCESSORS(A)             \
    A(REF, Feature, Feature, Feature)                     \
    A(CAST, uint32_t, Attribute, Attribute)               \
    A(VAL, double, FirstValue, FirstValue)                \
    A(VAL, double, SecondValue, SecondValue)
