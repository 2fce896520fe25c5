// Record structures and stored formats of the coordinate-system record types: transformation
// sets (20), transformations (21), projections (22), ellipsoids (23), geoid models (32),
// control-point pairs (36) and LGRM models (40), kept in table 18 or 19.
//
// Each structure is what callers exchange; a *_BUFFER wraps it with the members that only
// the stored record has. Block rows have no member: the reads and writes point them at
// their own bytes; the reserved one-byte blocks point at the process-wide zero byte.
#pragma once

#include "records/KS7_FormatRows.h"
#include "records/KS7_Params.h"
#include "records/KS7_Records.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t KS7_NAME_SIZE = 97;        // names of at most 96 characters
constexpr int32_t KS7_FILENAME_SIZE = 241;   // file names of at most 240 characters
constexpr int32_t KS7_KEYTEXT_SIZE = 107;    // key texts of at most 106 characters

struct KS7_TRANSFORMATIONSET {
    uint32_t key;
    char name[KS7_NAME_SIZE];
    double stamp;
    uint8_t byte6, byte7, byte5;
    uint32_t refKey1;   // ellipsoid
    uint32_t refKey2;   // projection
    uint32_t refKey3;   // transformations 1 to 3
    uint32_t refKey4;
    uint32_t refKey5;
    uint8_t byte13;
    uint32_t refKey6;   // geoid model
    uint32_t refKey7;   // LGRM model
};
struct KS7_TRANSFORMATIONSET_BUFFER {
    KS7_TRANSFORMATIONSET rec;
    uint16_t dataBlockLength;
    uint8_t* dataBlock;
};
KS7_BUFFER_OF(KS7_TRANSFORMATIONSET_BUFFER, KS7_TRANSFORMATIONSET);

// Transformations and projections share one stored format; field 3 (the parameters, coded
// by kind) has no member.
struct KS7_TRANSFORMATION {
    uint32_t key;
    double stamp;
    uint8_t kind;
    uint8_t byte4;
    char name[KS7_NAME_SIZE];
    alignas(8) uint8_t parameters[KS7_TRANSFORMATION_PARAMS_SIZE];
};
struct KS7_PROJECTION {
    uint32_t key;
    double stamp;
    uint8_t kind;   // projection type
    uint8_t byte4;
    char name[KS7_NAME_SIZE];
    alignas(8) uint8_t parameters[KS7_PROJECTION_PARAMS_SIZE];
};
static_assert(offsetof(KS7_TRANSFORMATION, name) == offsetof(KS7_PROJECTION, name) &&
                  offsetof(KS7_TRANSFORMATION, byte4) == offsetof(KS7_PROJECTION, byte4) &&
                  offsetof(KS7_TRANSFORMATION, parameters) % 8 == 0 &&
                  offsetof(KS7_PROJECTION, parameters) % 8 == 0,
              "transformations and projections share one format");

struct KS7_ELLIPSOID {
    uint32_t key;
    double stamp;
    uint8_t flag;
    char name[KS7_NAME_SIZE];
    double semiMajorAxis;
    double flattening;   // f itself
};

struct KS7_GEOIDMODEL {
    uint32_t key;
    double stamp;
    uint8_t kind2, kind1, byte2;
    char name[KS7_NAME_SIZE];
    char fileName[KS7_FILENAME_SIZE];
};

// One control point of a pair.
struct KS7_CONTROLPOINT {
    char id[49];
    uint8_t byte1, byte2, byte3, byte4;
    double coord1, coord2, coord3;
    float value;
    uint8_t byte5;
    uint8_t byte6;
    float quality[7];
};
struct KS7_CONTROLPOINTPAIR {
    uint32_t key;
    uint32_t ownerKey;   // stored only as the "%d" text of keyText
    uint8_t status;
    KS7_CONTROLPOINT point1;
    KS7_CONTROLPOINT point2;
    double value22, value23, value24;
};
struct KS7_CONTROLPOINTPAIR_BUFFER {
    KS7_CONTROLPOINTPAIR rec;
    char keyText[KS7_KEYTEXT_SIZE];
    uint16_t dataBlockLength;
    uint8_t* dataBlock;
};
KS7_BUFFER_OF(KS7_CONTROLPOINTPAIR_BUFFER, KS7_CONTROLPOINTPAIR);

struct KS7_LGRMMODEL {
    uint32_t key;
    double stamp;
    char name[KS7_NAME_SIZE];
    char fileName[KS7_FILENAME_SIZE];
    char sourceFileName[KS7_FILENAME_SIZE];
    uint8_t byte3;
};

extern const KS7_FORMATROW KS7_FORMAT_TRANSFORMATIONSET[15];
extern const KS7_FORMATROW KS7_FORMAT_TRANSFORMATION[5];   // types 21 and 22
extern const KS7_FORMATROW KS7_FORMAT_ELLIPSOID[5];
extern const KS7_FORMATROW KS7_FORMAT_GEOIDMODEL[7];
extern const KS7_FORMATROW KS7_FORMAT_CONTROLPOINTPAIR[43];
extern const KS7_FORMATROW KS7_FORMAT_LGRMMODEL[6];

// The owner key of a control-point pair as its key text ("%d"), and back (0 for a text
// that is not a number of that form).
void KS7_OwnerKeyToText(uint32_t ownerKey, char (&keyText)[KS7_KEYTEXT_SIZE]);
uint32_t KS7_OwnerKeyFromText(const char* keyText);

// Points the reserved one-byte blocks of a bound list at the zero byte again with length
// 1 (a read may have stored another byte or count there); every write calls it first.
// The reserved descriptors of the last few lists are kept from one walk over the list to
// the list's next binding.
void KS7_ResetReservedBlocks(KS7_FIELD* list);
// Walks over a list's descriptors that KS7_ResetReservedBlocks made (a counter for tests).
uint64_t KS7_ReservedBlockWalks();
