// Record structures and stored formats of the code-list types (code groups 14, code
// descriptors 15, code attribute descriptors 17, all in table 6 on one key 1 of key
// texts), free codes (33), code instances (49), code attribute instances (50), features
// (9, the KS7_FEATURE) and feature relations (11).
#pragma once

#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_Feature.h"
#include "records/KS7_Records.h"

#include <cstdint>

struct KS7_CODEGROUP {
    uint32_t key;
    char name[KS7_NAME_SIZE];
    uint8_t byte1;
};
struct KS7_CODEGROUP_BUFFER {
    KS7_CODEGROUP rec;
    char keyText[KS7_KEYTEXT_SIZE];   // "3" + name
};
KS7_BUFFER_OF(KS7_CODEGROUP_BUFFER, KS7_CODEGROUP);

struct KS7_CODEDESCRIPTOR {
    uint32_t key;
    uint32_t groupKey;
    uint32_t useKind;
    double value3;
    double value4;
    uint8_t codeKind;   // stored only in the key text
    uint16_t word16;
    char name[49];      // stored only in the key text
    char text5[KS7_NAME_SIZE];
    uint32_t field8;
    uint16_t field9, field10, field11, field12, field13, field14;
    uint32_t field15;
};
struct KS7_CODEDESCRIPTOR_BUFFER {
    KS7_CODEDESCRIPTOR rec;
    uint32_t field0;                  // always 0
    char keyText[KS7_KEYTEXT_SIZE];   // "4" + name + "\n" + group key + ('0' + code kind)
    uint8_t byte6;                    // 0
};
KS7_BUFFER_OF(KS7_CODEDESCRIPTOR_BUFFER, KS7_CODEDESCRIPTOR);

struct KS7_CODEATTRIBUTEDESCRIPTOR {
    uint32_t key;
    uint32_t descriptorKey;
    char name[KS7_NAME_SIZE];   // stored only in the key text
    uint16_t flags;
    uint16_t dataBlockLength;
    uint8_t* dataBlock;
};
struct KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER {
    KS7_CODEATTRIBUTEDESCRIPTOR rec;
    char keyText[KS7_KEYTEXT_SIZE];   // "5" + name
};
KS7_BUFFER_OF(KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, KS7_CODEATTRIBUTEDESCRIPTOR);

struct KS7_FREECODE {
    uint32_t key;
    uint32_t field0;   // application
    double time;
};

struct KS7_CODEINSTANCE {
    uint32_t key;
    uint8_t parentKind;   // 1 abstract point, 2 free code, 3 feature
    uint8_t byte1;
    uint32_t parentKey;
    uint32_t field3;      // code descriptor
    double value4;
};

struct KS7_CODEATTRIBUTEINSTANCE {
    uint32_t key;
    uint32_t field0;   // code instance
    uint32_t field1;   // code attribute descriptor
    uint16_t dataBlockLength;
    uint8_t* dataBlock;
};

struct KS7_FEATURERELATION {
    uint32_t key;
    uint32_t field0;
    uint32_t field1;
    uint32_t field2;
    uint32_t field4;
    uint16_t dataBlockLength;
    uint8_t* dataBlock;
};

extern const KS7_FORMATROW KS7_FORMAT_CODEGROUP[3];
extern const KS7_FORMATROW KS7_FORMAT_CODEDESCRIPTOR[18];
extern const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEDESCRIPTOR[5];
extern const KS7_FORMATROW KS7_FORMAT_FREECODE[4];
extern const KS7_FORMATROW KS7_FORMAT_CODEINSTANCE[6];
extern const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEINSTANCE[3];
extern const KS7_FORMATROW KS7_FORMAT_FEATURE[20];
extern const KS7_FORMATROW KS7_FORMAT_FEATURERELATION[6];

// Field of the feature format that carries the geometry buffer.
constexpr int32_t KS7_FEATURE_GEOMETRY_FIELD = 19;

// A code descriptor's key text against a search text (null: none) and a code kind: 0 on a
// match, else 3347. With a search text, the key text's part before its first line feed
// must equal it over that part's length (as C strings); then kind 0 matches and another
// kind matches the key text's last character minus '0'. Without a search text only a
// kind other than 0 can match, on the last character.
uint16_t KS7_MatchCodeKeyText(const char* search, uint8_t codeKind, const char* keyText);

// Record buffers of these types in the project context: X(type, buffer, member, format).
#define KS7_COORDSYS_BUFFERS(X)                                                      \
    X(20, KS7_TRANSFORMATIONSET_BUFFER, transformationSetRow, KS7_FORMAT_TRANSFORMATIONSET) \
    X(21, KS7_TRANSFORMATION, transformationRow, KS7_FORMAT_TRANSFORMATION)          \
    X(22, KS7_PROJECTION, projectionRow, KS7_FORMAT_TRANSFORMATION)                  \
    X(23, KS7_ELLIPSOID, ellipsoidRow, KS7_FORMAT_ELLIPSOID)                         \
    X(32, KS7_GEOIDMODEL, geoidModelRow, KS7_FORMAT_GEOIDMODEL)                      \
    X(36, KS7_CONTROLPOINTPAIR_BUFFER, controlPointPairRow, KS7_FORMAT_CONTROLPOINTPAIR) \
    X(40, KS7_LGRMMODEL, lgrmModelRow, KS7_FORMAT_LGRMMODEL)
#define KS7_CODE_BUFFERS(X)                                                          \
    X(9, KS7_FEATURE, feature, KS7_FORMAT_FEATURE)                                   \
    X(11, KS7_FEATURERELATION, featureRelationRow, KS7_FORMAT_FEATURERELATION)       \
    X(33, KS7_FREECODE, freeCodeRow, KS7_FORMAT_FREECODE)                            \
    X(49, KS7_CODEINSTANCE, codeInstanceRow, KS7_FORMAT_CODEINSTANCE)                \
    X(50, KS7_CODEATTRIBUTEINSTANCE, codeAttributeInstanceRow, KS7_FORMAT_CODEATTRIBUTEINSTANCE)
// The project's own code-list buffers; the lists bind to codeListBuffers[i] when set.
#define KS7_CODELIST_BUFFERS(X)                                                      \
    X(14, KS7_CODEGROUP_BUFFER, codeGroupRow, KS7_FORMAT_CODEGROUP)                  \
    X(15, KS7_CODEDESCRIPTOR_BUFFER, codeDescriptorRow, KS7_FORMAT_CODEDESCRIPTOR)   \
    X(17, KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, codeAttributeDescriptorRow, KS7_FORMAT_CODEATTRIBUTEDESCRIPTOR)
