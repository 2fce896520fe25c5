// Record store, record layer: the filter blocks of the filtered record types and the read
// options, held by every project context. In-memory structures shared with the storage
// adapter (copied by assignment); lists given by pointer belong to the caller.
#pragma once

#include <cstdint>

// A criterion with a mode: 0 off, 1 include (passes only on a match), 2 exclude.
struct KS7_AREASLOT {
    uint8_t set = 0;
    uint8_t subKind = 0, kind = 0, third = 0;
    double x1 = 0, y1 = 0, z1 = 0;
    uint8_t spare1[8] = {};
    double x2 = 0, y2 = 0, z2 = 0;
    uint8_t spare2[8] = {};
};
struct KS7_REFERENCEAREA {
    uint8_t subKind = 0, kind = 0, third = 0;
    double x = 0, y = 0, z = 0;
    uint8_t spare[8] = {};
};

struct KS7_POINTFILTER {
    uint16_t selectionCount = 0;
    const uint32_t* selectionKeys = nullptr;
    const char (*selectionIds)[49] = nullptr;
    uint16_t idRangeCount = 0;
    const char (*idRanges)[2][49] = nullptr;
    // Used by the point reads and finds with an id range.
    uint16_t idRangeMode = 0;
    const char* idPointer = nullptr;
    uint16_t idRangeCheck = 0;
    char idPattern[52] = {};
    uint32_t groupCount = 0;
    const uint32_t* groupKeys = nullptr;
    uint32_t descriptorCount = 0;
    const uint32_t* descriptorKeys = nullptr;
    uint32_t flagsIncMode = 0;
    uint16_t flagsIncMask = 0;
    uint32_t flagsExcMode = 0;
    uint16_t flagsExcMask = 0;
    uint32_t flags9IncMode = 0;
    uint8_t flags9IncMask = 0;
    uint32_t flags9ExcMode = 0;
    uint8_t flags9ExcMask = 0;
    uint32_t statusIncMode = 0;
    uint32_t statusIncMask = 0;
    uint32_t statusExcMode = 0;
    uint32_t statusExcMask = 0;
    uint16_t mainPointOnly = 0;
    uint16_t bestPosition = 0;
    uint16_t classBCount = 0;
    uint32_t classBMode = 0;
    uint8_t classB[4] = {};
    uint32_t positionTypeMode = 0;
    uint16_t positionTypeCount = 0;
    uint8_t positionTypes[6] = {};
    uint32_t heightFlagMode = 0;
    uint16_t heightFlagCount = 0;
    uint8_t heightFlags[6] = {};
    uint32_t classAMode = 0;
    uint16_t classACount = 0;
    uint8_t classA[10] = {};
    uint32_t byte12Mode = 0;
    uint16_t byte12Count = 0;
    uint8_t byte12[10] = {};
    uint32_t byte30Mode = 0;
    uint16_t byte30Count = 0;
    uint8_t byte30[12] = {};
    uint16_t timeRangeCount = 0;
    const double (*timeRanges)[2] = nullptr;
    KS7_AREASLOT areas[3];
    KS7_REFERENCEAREA reference;
    uint16_t areaMode = 0;
};

struct KS7_APPLICATIONFILTER {
    uint32_t keyMode = 0;
    uint16_t keyCount = 0;
    uint32_t keys[64] = {};     // applKind
    uint32_t kindMode = 0;
    uint16_t kindCount = 0;
    uint8_t kinds[6] = {};      // domainKind
};

// Point results (type 41) and feature results (type 12).
struct KS7_RESULTFILTER {
    uint32_t applicationKey = 0;
    uint32_t ownerKey = 0;      // pointKey or featureKey
    char roleName[17] = {};
    uint32_t kindIncMode = 0;
    uint16_t kindIncMask = 0;
    uint32_t kindExcMode = 0;
    uint16_t kindExcMask = 0;
};

struct KS7_OTSMEASUREMENTFILTER {
    uint32_t field0 = 0;
    uint32_t field4 = 0;
    uint32_t statusIncMode = 0;
    uint32_t statusIncMask = 0;
    uint32_t statusExcMode = 0;
    uint32_t statusExcMask = 0;
};

struct KS7_CODEDESCRIPTORFILTER {
    uint32_t groupMode = 0;
    uint32_t groupCount = 0;
    const uint32_t* groupKeys = nullptr;
    uint32_t kindMode = 0;
    uint32_t kindCount = 0;
    uint8_t kinds[8] = {};
};

struct KS7_FEATUREFILTER {
    uint16_t selectionCount = 0;
    const uint32_t* selectionKeys = nullptr;
    const char (*selectionIds)[49] = nullptr;
    uint32_t groupCount = 0;
    const uint32_t* groupKeys = nullptr;
    uint32_t descriptorCount = 0;
    const uint32_t* descriptorKeys = nullptr;
    uint32_t flagsIncMode = 0;
    uint32_t flagsIncMask = 0;
    uint32_t flagsExcMode = 0;
    uint32_t flagsExcMask = 0;
    uint16_t geometryTypeCount = 0;
    uint32_t geometryTypes[20] = {};
    uint32_t geometryTypeMode = 0;
    uint16_t byteCount = 0;
    uint8_t bytes[18] = {};
    uint32_t byteMode = 0;
    KS7_AREASLOT areas[3];
    KS7_REFERENCEAREA reference;
    uint16_t areaMode = 0;
};

struct KS7_IMAGEFILTER {
    uint16_t field4Count = 0;
    uint16_t field4[3] = {};
    uint32_t field4Mode = 0;
    uint16_t field5Count = 0;
    uint16_t field5[5] = {};
    uint32_t field5Mode = 0;
    uint32_t instanceMode = 0;  // 1 only with an image instance, 2 only without
};

struct KS7_IMAGEINSTANCEFILTER {
    uint32_t field2 = 0;
    uint8_t field0 = 0;
};

struct KS7_SCANFILTER {
    uint32_t field0 = 0, field0Mode = 0;
    uint32_t field1 = 0, field1Mode = 0;
    uint32_t field11 = 0, field11Mode = 0;
};

struct KS7_SCANDEFINITIONFILTER {
    uint32_t field0 = 0, mode = 0;
};

// The filtered types: X(type, block struct, member of KS7_FILTERS, name).
#define KS7_FILTER_BLOCKS(X)                                            \
    X(7, KS7_POINTFILTER, point, Point)                                 \
    X(42, KS7_APPLICATIONFILTER, application, Application)              \
    X(41, KS7_RESULTFILTER, pointResult, PointResult)                   \
    X(48, KS7_OTSMEASUREMENTFILTER, otsMeasurement, OTSMeasurement)     \
    X(15, KS7_CODEDESCRIPTORFILTER, codeDescriptor, CodeDescriptor)     \
    X(9, KS7_FEATUREFILTER, feature, Feature)                           \
    X(12, KS7_RESULTFILTER, featureResult, FeatureResult)               \
    X(64, KS7_IMAGEFILTER, image, ImgImage)                             \
    X(65, KS7_IMAGEINSTANCEFILTER, imageInstance, ImgImageInstance)     \
    X(67, KS7_SCANFILTER, scan, Scan)                                   \
    X(68, KS7_SCANDEFINITIONFILTER, scanDefinition, ScanDefinition)

// The blocks and read options of one context.
struct KS7_FILTERS {
#define KS7_X_BLOCK(type, Block, member, Name) Block member;
    KS7_FILTER_BLOCKS(KS7_X_BLOCK)
#undef KS7_X_BLOCK
    uint16_t readOption[82] = {};   // by record type; the point types use type 7's
    // Counts the writes of the blocks and read options by the filter calls: while it stands,
    // they hold what they held.
    uint64_t changes = 0;
};
